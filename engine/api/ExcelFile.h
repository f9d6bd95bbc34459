#pragma once
// The engine's public workbook object. TExcelFile is the abstract interface;
// TXlsFile (XlsFile.h) implements it over the workbook model. Sheets, rows and
// columns count from 1 here. Operations whose implementation has not been
// built yet raise an engine error naming the operation.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/ApiArguments.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/ExcelFileFormat.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

class TProtection;
class TDocumentProperties;
class TEncoding;
class TStream;
class TVirtualCellReadEventArgs;
class TVirtualCellStartReadingEventArgs;
class TVirtualCellEndReadingEventArgs;
class TLinkedWorkbookSet;

// The formats open and save know.
enum class TFileFormats : std::int32_t { Automatic = 0, Xls = 1, Text = 2, Pxl = 3, Xlsx = 4, Xlsm = 5 };

// Arguments named by the shared range check.
enum class TArgumentId : std::int32_t {
#define SORVELIN_ARGUMENT_ID(name) name,
    SORVELIN_API_ARGUMENTS(SORVELIN_ARGUMENT_ID)
#undef SORVELIN_ARGUMENT_ID
};

// Raises an engine error saying that the operation is not available yet.
[[noreturn]] void RaiseNotBuilt(const char16_t* operation);

class TCoreExcelFile : public TDevuRerObject {};

// The fonts, palette and sheet names the value and rich-text code ask for come
// through IValueWorkbook.
class TExcelFile : public TCoreExcelFile, public IValueWorkbook {
public:
    using TVirtualCellReadEvent = std::function<void(TExcelFile& sender, TVirtualCellReadEventArgs& e)>;
    using TVirtualCellStartReadingEvent = std::function<void(TExcelFile& sender, TVirtualCellStartReadingEventArgs& e)>;
    using TVirtualCellEndReadingEvent = std::function<void(TExcelFile& sender, TVirtualCellEndReadingEventArgs& e)>;

    TExcelFile();
    ~TExcelFile() override;
    TExcelFile(const TExcelFile&) = delete;
    TExcelFile& operator=(const TExcelFile&) = delete;

    // ---- the shared argument checks ----
    // ParameterListEmpty when maximum < minimum, else ParameterOutOfRange when value lies outside.
    static void CheckRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum, TArgumentId argument);
    static void CheckRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum, std::int32_t argument);
    // CheckRange unless the text starts with "\", "@" or "|" (a path, not a number).
    static void CheckRangeUnlessPath(std::u16string_view text, std::int32_t value, std::int32_t minimum,
                                     std::int32_t maximum, TArgumentId argument);
    // InvalidRowIndex or InvalidColumnIndex for a row outside 1..1048576 or a column outside 1..16384; the row first.
    static void CheckRowAndCol(std::int32_t row, std::int32_t col);

    // ---- virtual-mode events ----
    virtual void DoVirtualCellRead(TExcelFile& sender, TVirtualCellReadEventArgs& e);
    virtual void DoVirtualCellStartReading(TExcelFile& sender, TVirtualCellStartReadingEventArgs& e);
    virtual void DoVirtualCellEndReading(TExcelFile& sender, TVirtualCellEndReadingEventArgs& e);
    TVirtualCellReadEvent OnVirtualCellRead;
    TVirtualCellStartReadingEvent OnVirtualCellStartReading;
    TVirtualCellEndReadingEvent OnVirtualCellEndReading;

    // A new object of the same class sharing this one's workbook, protection and properties.
    virtual std::unique_ptr<TExcelFile> CreateShallowCopy();

    // ---- settings and counts ----
    virtual std::int32_t GetActiveSheetIndex();
    virtual void SetActiveSheetIndex(std::int32_t sheet);
    void SetActiveSheetByName(const std::u16string& name) { SetActiveSheetIndex(GetSheetIndexOrRaise(name)); }
    virtual std::u16string GetActiveFileName();
    virtual void SetActiveFileName(std::u16string name);
    virtual std::int32_t GetSheetCount();

    // ---- open and save ----
    virtual void NewFile(std::int32_t sheetCount, TExcelFileFormat version);
    virtual void OpenFile(const std::u16string& fileName, TFileFormats format, char16_t delimiter,
                          std::int32_t firstRow, std::int32_t firstCol, std::span<const std::int32_t> columnFormats,
                          std::span<const std::u16string> dateFormats, const TEncoding* encoding, bool detectBom);
    virtual void OpenStream(TStream& stream, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                            std::int32_t firstCol, std::span<const std::int32_t> columnFormats,
                            std::span<const std::u16string> dateFormats, const TEncoding* encoding, bool detectBom);
    virtual void SaveFile(const std::u16string& fileName, TFileFormats format, char16_t delimiter,
                          const TEncoding& encoding);
    virtual void SaveStream(TStream& stream, TFileFormats format, char16_t delimiter, const TEncoding& encoding);

    // ---- sheets and page breaks ----
    // 1-based index of a sheet by name; 0, or WorksheetNameToken when asked to raise, for none.
    virtual std::int32_t GetSheetIndex(const std::u16string& name, bool raiseWhenMissing);
    virtual void InsertAndCopySheets(std::int32_t copyFrom, std::int32_t before, std::int32_t count,
                                     TExcelFile* sourceFile);
    virtual void InsertHPageBreak(std::int32_t row, bool goesAfter);
    virtual void InsertVPageBreak(std::int32_t col, bool goesAfter);

    // ---- cells ----
    virtual TCellValue GetCellValue(std::int32_t row, std::int32_t col, std::int32_t& xf);
    virtual TCellValue GetCellValueIndexed(std::int32_t row, std::int32_t index, std::int32_t& xf);
    virtual void SetCellFromString(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t xf,
                                   std::span<const std::u16string> dateFormats);
    virtual std::u16string GetFormattedCellTextOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                                       TUIColor& color);
    virtual std::int32_t GetCellXF(std::int32_t row, std::int32_t col);
    virtual std::int32_t GetRowXF(std::int32_t row);
    virtual std::int32_t GetColXF(std::int32_t col);
    virtual std::int32_t GetCellXFOnSheet(std::int32_t sheet, std::int32_t row, std::int32_t col);
    virtual std::int32_t GetRowXFOnSheet(std::int32_t sheet, std::int32_t row);
    virtual std::int32_t GetColXFOnSheet(std::int32_t sheet, std::int32_t col);
    virtual void SetRowXF(std::int32_t row, std::int32_t xf, bool resetCells);

    // ---- rows ----
    virtual bool GetRowHidden(std::int32_t row);
    virtual std::int32_t GetRowHeight(std::int32_t row);

    // ---- calculation ----
    virtual void Recalc(bool forced);
    virtual bool GetUserDefinedFunctionLocation(const std::u16string& name, std::int32_t& location);

    // ---- convenience operations: defaults filled, one virtual operation called ----
    void NewFileDefault() { NewFile(3, TExcelFileFormat::v2003); }
    void NewFileWithSheets(std::int32_t count) { NewFile(count, TExcelFileFormat::v2003); }
    void OpenFileDefault(const std::u16string& fileName);
    void OpenStreamDefault(TStream& stream);
    void OpenFileWithFormat(const std::u16string& fileName, TFileFormats format, char16_t delimiter,
                            std::int32_t firstRow, std::int32_t firstCol, std::span<const std::int32_t> columnFormats);
    void OpenStreamWithFormat(TStream& stream, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                              std::int32_t firstCol, std::span<const std::int32_t> columnFormats);
    void OpenFileFull(const std::u16string& fileName, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                      std::int32_t firstCol, std::span<const std::int32_t> columnFormats, const TEncoding* encoding,
                      bool detectBom);
    void OpenStreamFull(TStream& stream, TFileFormats format, char16_t delimiter, std::int32_t firstRow,
                        std::int32_t firstCol, std::span<const std::int32_t> columnFormats, const TEncoding* encoding,
                        bool detectBom);
    static const TEncoding& EncodingOrUtf8(const TEncoding* encoding);
    void SaveFileDefault(const std::u16string& fileName) { SaveFileWithFormat(fileName, TFileFormats::Automatic, 9); }
    void SaveFileWithFormat(const std::u16string& fileName, TFileFormats format, char16_t delimiter);
    std::int32_t GetSheetIndexOrRaise(const std::u16string& name) { return GetSheetIndex(name, true); }
    void InsertEmptySheets(std::int32_t copyFrom, std::int32_t before, std::int32_t count) {
        InsertAndCopySheets(copyFrom, before, count, nullptr);
    }
    void AddHPageBreak(std::int32_t row) { InsertHPageBreak(row, false); }
    void AddVPageBreak(std::int32_t col) { InsertVPageBreak(col, false); }
    TCellValue GetCellValueNoXF(std::int32_t row, std::int32_t col) {
        std::int32_t xf = 0;
        return GetCellValue(row, col, xf);
    }
    TCellValue GetCellValueAndXF(std::int32_t row, std::int32_t index, std::int32_t& xf) {
        return GetCellValueIndexed(row, index, xf);
    }
    void SetCellFromPlainText(std::int32_t row, std::int32_t col, const std::u16string& text,
                              std::span<const std::u16string> dateFormats) {
        SetCellFromString(row, col, TRichString::Create(text), -1, dateFormats);
    }
    void SetCellFromRichText(std::int32_t row, std::int32_t col, const TRichString& text,
                             std::span<const std::u16string> dateFormats) {
        SetCellFromString(row, col, text, -1, dateFormats);
    }
    void SetCellFromRichTextWithXF(std::int32_t row, std::int32_t col, const TRichString& text, std::int32_t xf,
                                   std::span<const std::u16string> dateFormats) {
        SetCellFromString(row, col, text, xf, dateFormats);
    }
    std::u16string GetFormattedCellText(std::int32_t row, std::int32_t col);
    std::u16string GetFormattedCellTextWithColor(std::int32_t row, std::int32_t col, TUIColor& color) {
        return GetFormattedCellTextOnSheet(GetActiveSheetIndex(), row, col, color);
    }
    // The cell's XF, else the row's, else the column's, else the default.
    std::int32_t GetEffectiveCellXF(std::int32_t row, std::int32_t col);
    std::int32_t GetEffectiveCellXFInSheet(std::int32_t sheet, std::int32_t row, std::int32_t col);
    std::int32_t GetDefaultXF() const { return 0; }
    std::int32_t ColorPaletteCount() const { return 56; }
    // The default palette until the workbook has one of its own; PropertyIndexOutOfRange outside 1..56.
    TUIColor GetColorPalette(std::int32_t index) override;
    TUIColor GetPaletteColorOrDefault(std::int32_t index, const TUIColor& fallback) {
        return index >= 1 && index <= ColorPaletteCount() ? GetColorPalette(index) : fallback;
    }
    std::int32_t GetRowHeightOrZero(std::int32_t row, bool hiddenIsZero) {
        return hiddenIsZero && GetRowHidden(row) ? 0 : GetRowHeight(row);
    }
    void RecalcForced() { Recalc(true); }
    std::int32_t GetFormulaReferenceStyle() const { return FReferenceStyle; }
    void SetFormulaReferenceStyle(std::int32_t style) { FReferenceStyle = style; }
    void SetRowXFResettingCells(std::int32_t row, std::int32_t xf) { SetRowXF(row, xf, true); }
    bool IsUserDefinedFunction(const std::u16string& name) {
        std::int32_t location = 0;
        return GetUserDefinedFunctionLocation(name, location);
    }

    // ---- settings kept by the object ----
    bool AllowOverwritingFiles = false;
    // Bit 0x10: a missing xlsx part raises; bit 0x08: an xlsx defined name whose formula does not
    // parse raises (else it refers to #REF!); bit 0x01: too many page breaks for xls raise;
    // bit 0x40: an xlsx hyperlink without r:id raises (else it has no target).
    std::uint8_t ErrorActions = 0x10;
    bool MissingPartCheckOff = false;
    // Opening passes over what it cannot read instead of failing: a formula that does not
    // parse keeps its stored result, an unreadable name becomes #REF!, an over-long number
    // format is kept. A damaged container or a wrong password still fails.
    bool RecoveryMode = false;
    bool SheetCopyOption = false;
    TFileFormats DefaultSaveFormat = TFileFormats::Automatic;
    std::int32_t LoaderOption = 0;
    bool VirtualMode = false;
    std::int32_t CalcChainDepth = 512;
    bool NamesWithoutText = false;
    TLinkedWorkbookSet* LinkedWorkbooks = nullptr; // not owned

    TProtection& Protection() { return *FProtection; }
    TDocumentProperties& DocumentProperties() { return *FDocumentProperties; }
    bool IsShallowCopy() const { return FShallowCopy; }

protected:
    // Shares the protection and properties of another object.
    void ShareFrom(const TExcelFile& other);

    std::shared_ptr<TProtection> FProtection;
    std::shared_ptr<TDocumentProperties> FDocumentProperties;
    bool FShallowCopy = false;
    std::int32_t FReferenceStyle = 0; // 0 A1, 1 R1C1
};

} // namespace sorvelin::engine
