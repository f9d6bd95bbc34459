#pragma once
// Reads the "Book" stream of an Excel 5/95 workbook (BIFF5/BIFF7): every record
// is turned into its BIFF8 shape (8-bit strings decoded by the file's code
// page or the cell font's character set, formulas rewritten into BIFF8
// tokens) and then read by the same dispatch as a BIFF8 workbook.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/formulas/Biff5FormulaConverter.h"
#include "engine/xls/XlsRecordLoader.h"

namespace sorvelin::engine {

class TEncoding;

// The character set of the font of each XF read, by the XF's index in the file.
class TFontCodepageCache : public TDevuRerObject {
public:
    void AddFont(std::uint8_t charset) { FFontCharsets.push_back(charset); }
    void AddXF(std::uint16_t font) { FXFFonts.push_back(font); }
    // 0 for an index outside what was read.
    std::int32_t GetCharset(std::int32_t storedXF) const;
    // The encoding kept for the charset when it is the last one asked for, else null.
    const TEncoding* TryGetEncoding(std::int32_t charset) const;
    const TEncoding* SetEncoding(std::int32_t charset, std::unique_ptr<TEncoding> encoding);

private:
    std::vector<std::uint8_t> FFontCharsets;
    std::vector<std::uint16_t> FXFFonts;
    std::int32_t FLastCharset = -1;
    std::unique_ptr<TEncoding> FLastEncoding;
};

class TXls95RecordLoader : public TXlsRecordLoader {
public:
    // The file with the "Book" stream selected, not owned. With an encoding (the
    // caller's, not owned) every 8-bit string is read in it and CODEPAGE records
    // change nothing; without, strings start in Windows-1252.
    TXls95RecordLoader(TOle2File& file, std::unique_ptr<TEncryptionData> encryption, const TEncoding* encoding);
    ~TXls95RecordLoader() override;

    bool IsBiff8() const override { return false; }
    std::unique_ptr<TBOFRecord> LoadBOF() override;
    // Only BOF and EOF records are kept, in the BIFF8 form: an unknown BIFF5 substream has nothing to write back.
    void ReadRawRecordInto(std::vector<TRecordPtr>& records, std::int32_t& nesting) override;
    void BeginGlobals(TWorkbookGlobals& globals, TWorkbookLoader& state) override;
    void BeginSheet(TSheet& sheet) override;
    void EndSheet(TSheet& sheet) override;
    // The sheets the converted formulas point to join the workbook's references.
    void AfterLoad() override;

    // The code page of a Windows font character set; 0 for one that has none of its own.
    static std::int32_t CodePageOfCharset(std::int32_t charset);
    const TExternSheetList& ExternSheets() const { return FExternSheets; }

    // A sheet's note as BIFF5 stores it: text only, in NOTE records of its own.
    struct TSheetNote {
        TSheet* Sheet = nullptr;
        std::int32_t Row = 0;
        std::int32_t Col = 0;
        std::u16string Text;
    };
    // The notes read, their texts decoded; the sheet adds their comment shapes after the load.
    std::vector<TSheetNote> TakeNotes();

protected:
    bool ConvertRecord(std::int32_t& id, std::unique_ptr<TContinueRecord>& chain, TBytes& data) override;

private:
    // The workbook's encoding; null once a BIFF8 globals BOF said strings are BIFF8 strings.
    const TEncoding* Encoding() const { return FCallerEncoding ? FCallerEncoding : FOwnEncoding.get(); }
    // The encoding of the strings of a cell whose stored XF index is at offset 4.
    const TEncoding* CellEncoding(const TBytes& data);
    const TEncoding* CellEncodingOf(std::int32_t storedXF);
    void ApplyCodePage(const TBytes& data);
    // The formula whose 16-bit size stands at the position; what follows it moves with it.
    void ConvertFormulaAt(TBytes& data, std::size_t position, const TEncoding* encoding);
    void ConvertName(TBytes& data);
    void ConvertRString(TBytes& data, const TEncoding* encoding);
    void ConvertPageBreaks(TBytes& data, bool vertical);
    // Replaces data[at..) with the 8-bit string there (1- or 2-byte count) as a BIFF8 string with a 2-byte count.
    void ConvertString(TBytes& data, std::size_t at, bool wideCount, bool outWideCount, const TEncoding* encoding,
                       std::size_t maxChars = 0xFFFF);
    // Skips a substream from the BOF about to be read to its matching EOF.
    void SkipSubstream();
    // The BIFF2 NUMBER (3) and LABEL (4) records a chart's data sheet stores, in their BIFF8 form.
    bool ConvertChartDataCell(std::int32_t& id, TBytes& data);
    void AddXF(const TBytes& data);
    // Adds the extern sheets not yet in the workbook's references.
    void RegisterExternSheets();

    void AddNoteText(const TBytes& data);

    struct TPendingNote {
        TSheet* Sheet = nullptr;
        std::int32_t Row = 0;
        std::int32_t Col = 0;
        std::size_t Length = 0; // the text's declared length in bytes
        TBytes Text;
        const TEncoding* Encoding = nullptr;
    };
    std::vector<TPendingNote> FNotes;
    const TEncoding* FCallerEncoding;
    std::unique_ptr<TEncoding> FOwnEncoding;
    TFontCodepageCache FFontCodepages;
    TExternSheetList FExternSheets;
    std::int32_t FRegisteredSheets = 0;
    TWorkbookGlobals* FGlobals = nullptr;
    TWorkbookLoader* FLoadState = nullptr;
    // Set while the load loop reads a BOF or a raw record: nothing is converted.
    bool FRawRead = false;
    // Stored XF of the last FORMULA: its cached text result is in the cell's code page.
    std::int32_t FLastFormulaXF = -1;
    // Set while a chart substream is read as the worksheet of its data cells.
    bool FChartData = false;
    std::int32_t FBoundSheetsRead = 0;
    // The sheet being read.
    TSheet* FSheet = nullptr;
};

// Adds the entries of an extern-sheet list from `registered` on to the workbook's references. The
// converted formulas hold the entries' positions, so each must land at its own index (message 0
// otherwise). Nothing happens before the globals are known.
void RegisterExternSheetList(TWorkbookGlobals* globals, const TExternSheetList& list, std::int32_t& registered);

} // namespace sorvelin::engine
