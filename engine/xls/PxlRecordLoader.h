#pragma once
// Reads Pocket Excel files: a raw stream of short records whose bodies have
// a fixed size per record type (and file version), texts and formula tokens
// following the bodies. Each record is rewritten into its BIFF8 shape and the
// result read by the BIFF8 dispatch.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/xls/RebuiltStreamLoader.h"

namespace sorvelin::engine {

class TStream;

class TPxlRecordLoader : public TRebuiltStreamLoader {
public:
    // Whether the stream starts with the BOF of a Pocket Excel workbook; the position stays.
    static bool IsPocketExcel(TStream& stream);
    static bool IsPocketExcel(std::span<const std::uint8_t> bytes);
    // Reads the rest of the stream.
    static std::unique_ptr<TPxlRecordLoader> Create(TStream& stream, std::unique_ptr<TEncryptionData> encryption);
    // The workbook stream the bytes become; columnUnitsPerPixel turns the
    // pixel widths of version-1 files into 1/256 of a character.
    static TBytes Rewrite(std::span<const std::uint8_t> bytes, TExternSheetList& externSheets,
                          double columnUnitsPerPixel);

    using TRebuiltStreamLoader::TRebuiltStreamLoader;
};

} // namespace sorvelin::engine
