#pragma once
// Reads the worksheet files of Excel 2, 3 and 4: a raw BIFF2, BIFF3 or BIFF4
// record stream outside any compound file, holding one worksheet. Each
// record is rewritten into its BIFF8 shape; the fonts, formats, cell formats
// and names the file keeps beside its cells go to the workbook globals.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/xls/RebuiltStreamLoader.h"

namespace sorvelin::engine {

class TEncoding;
class TStream;

class TXls2_4RecordLoader : public TRebuiltStreamLoader {
public:
    // Whether the stream starts with the BOF of a BIFF2-4 worksheet; the position stays.
    static bool IsBiff2To4(TStream& stream);
    // The version (2, 3, 4, or a BIFF5+ BOF's own) of a worksheet BOF at the start of bytes; 0 for none.
    static std::int32_t SniffVersion(std::span<const std::uint8_t> bytes);

    // Reads the rest of the stream. With an encoding (the caller's) every
    // 8-bit text is read in it and CODEPAGE records change nothing; else texts
    // start in Windows-1252. The only sheet gets the name given.
    static std::unique_ptr<TXls2_4RecordLoader> Create(TStream& stream, const TEncoding* encoding,
                                                       const std::u16string& sheetName,
                                                       std::unique_ptr<TEncryptionData> encryption);
    // The workbook stream the bytes become.
    static TBytes Rewrite(std::span<const std::uint8_t> bytes, const TEncoding* encoding,
                          const std::u16string& sheetName, TExternSheetList& externSheets);

    using TRebuiltStreamLoader::TRebuiltStreamLoader;
};

} // namespace sorvelin::engine
