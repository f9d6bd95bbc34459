#pragma once
// The inside of a workbook object: its model and what goes with it, for the engine's own code that
// works beside TXlsFile (its charts, its formula workbook, its recalculation) and for the engine's
// tests of those inner parts. Callers of the engine never include this header.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/RecalcEntry.h"
#include "engine/api/XlsFile.h"
#include "engine/api/inside/XlsFormulaWorkbook.h"
#include "engine/drawing/DrawingWorkbook.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/CellAddressRange.h"
#include "engine/foundation/DvrApplyFormat.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/RangeSort.h"
#include "engine/foundation/ThemeFontScheme.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/Autofit.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/ProtectionRecords.h"

namespace sorvelin::engine {

class ICellList;
class TBinRecordLoader;
class TCellList;
class TDefaultRowHeightRecord;
class TModelCalculation;
class TOle2File;
class TOle2Properties;
class TSheet;
class TWindow;
class TWindow2Record;
class TWorkbook;
class TWorkbookGlobals;
struct TRangeSnapshot;
struct TSheetInfo;
struct TSheetOptions;
struct TXlsxLoadedParts;
struct TXlsxStreamedSheet;

struct TXlsFile::TImpl {
    // The workbook object as its cell store, its drawing objects and its theme users see it. It is also
    // the value workbook they are given, so that one of them can ask it for the others.
    class TCallbacks final : public IValueWorkbook,
                             public IThemeWorkbook,
                             public ICellWorkbook,
                             public IDrawingWorkbook {
    public:
        explicit TCallbacks(TXlsFile& file) : FFile(file) {}
        TXlsFile& File() const { return FFile; }

        std::int32_t AddFont(const TDvrFont& font) override { return FFile.AddFont(font); }
        TDvrFont GetFont(std::int32_t index) override { return FFile.GetFont(index); }
        std::u16string GetSheetName(std::int32_t sheetIndex) override { return FFile.GetSheetName(sheetIndex); }
        TUIColor GetColorPalette(std::int32_t index) override { return FFile.GetColorPalette(index); }
        std::int32_t NearestColorIndex(TUIColor color) override { return FFile.NearestColorIndex(color); }
        std::int32_t PaletteVersion() override { return FFile.PaletteVersion(); }
        TDrawingColor GetColorTheme(TThemeColor themeColor) override { return FFile.GetColorTheme(themeColor); }

        const TThemeFont* GetThemeFont(std::int32_t fontKind) override { return FFile.GetThemeFont(fontKind); }

        IValueWorkbook* GetValueWorkbook() override { return this; }
        IFormulaWorkbook* GetFormulaWorkbook() override;
        bool GetKeepEmptyStrings() override;
        bool GetRecoveryMode() override { return FFile.RecoveryMode; }
        std::uint8_t GetErrorActions() override { return FFile.ErrorActions; }
        bool GetMissingPartCheckOff() override { return FFile.MissingPartCheckOff; }
        std::int32_t GetFormulaReferenceStyle() override { return FFile.GetFormulaReferenceStyle(); }
        std::unique_ptr<TParsedTokenList> ParseFormulaText(const std::u16string& text, std::int32_t row,
                                                           std::int32_t col) override {
            return FFile.FImpl->ParseFormulaText(text, row, col);
        }
        std::u16string GetFormulaText(const TParsedTokenList& tokens, std::int32_t row, std::int32_t col,
                                      ICellList* cells, std::int32_t referenceStyle) override {
            return FFile.FImpl->GetFormulaText(tokens, row, col, cells, referenceStyle);
        }
        TDvrFormat GetCellFormat(std::int32_t xf) override { return FFile.FImpl->GetCellFormat(xf); }
        bool TryGetStyleFormat(const std::u16string& name, TDvrFormat& format) override {
            return FFile.FImpl->TryGetStyleFormat(name, format);
        }
        void SetStyleFormat(const std::u16string& name, const TDvrFormat& format) override {
            FFile.FImpl->SetStyleFormat(name, format);
        }
        std::int32_t FindOrAddCellFormat(const TDvrFormat& format) override { return FFile.AddFormat(format); }

        TDvrFont GetNormalStyleFont() override { return FFile.GetDefaultFont(); }
        IValueWorkbook* GetDrawingValueWorkbook() override { return this; }
        IThemeWorkbook* GetDrawingThemeWorkbook() override { return this; }
        std::int32_t GetDrawingActiveSheet() override { return FFile.GetActiveSheetIndex(); }
        TXlsCellRange GetDrawingMergedBounds(std::int32_t row, std::int32_t col) override {
            return FFile.GetCellMergedBounds(row, col);
        }
        std::unique_ptr<IRowColSize> CreateDrawingRowColSize() override {
            return FFile.FImpl->CreateDrawingRowColSize();
        }
        TShapeDefinitionReader GetShapeDefinitionReader() override { return FFile.FImpl->GetShapeDefinitionReader(); }
        bool WriteWorkbookPicture(std::int32_t number, const std::u16string& name,
                                  std::vector<std::uint8_t>& out) override {
            return FFile.FImpl->WriteWorkbookPicture(number, name, out);
        }

    private:
        TXlsFile& FFile;
    };

    explicit TImpl(TXlsFile& file);
    ~TImpl();

    // A shallow copy's inside shares the model and takes the settings.
    void ShareInto(TImpl& copy) const;

    // The model and the active sheet (1-based; 0 and null without an open workbook).
    bool HasWorkbook() const { return FWorkbook != nullptr; }
    TXlsFormulaWorkbook* FormulaWorkbook() const { return FFormulaWorkbook.get(); }
    std::int32_t ActiveSheetIndex() const { return FActiveSheetIndex; }
    TSheet* ActiveSheet() const { return FActiveSheet; }
    void SelectSheet(std::int32_t sheet);
    TCallbacks& Callbacks() { return FCallbacks; }
    const std::u16string& ActiveFileName() const { return FActiveFileName; }
    void SetActiveFileName(std::u16string name) { FActiveFileName = std::move(name); }
    const TXlsxLoadedParts* XlsxParts() const { return FXlsxParts.get(); }
    // The recalculation entry, null until StartRecalcEntry makes it over its host.
    TRecalcEntry* RecalcEntry() const { return FRecalcEntry.get(); }
    TRecalcEntry& StartRecalcEntry(std::unique_ptr<IRecalcHost> host);
    // The recalculation settings, as the recalculation entry keeps them.
    std::int32_t& RecalcModeSetting() { return FRecalcMode; }
    bool& NeedsRecalcSetting() { return FNeedsRecalc; }
    bool& RecalculatingSetting() { return FRecalculating; }
    // The parsed property sets of the kept storage go; they are parsed again on next use.
    void ForgetKeptPropertySets();

    // Settings: callers read and change them through the workbook object's accessors.
    const std::vector<std::uint8_t>& KeptStorage() const { return FKeptStorage; }
    void SetKeptStorage(std::vector<std::uint8_t> bytes) { FKeptStorage = std::move(bytes); }
    const std::vector<std::uint8_t>& MacroStorage() const { return FMacroStorage; }
    void SetMacroStorage(std::vector<std::uint8_t> bytes) { FMacroStorage = std::move(bytes); }
    const std::vector<std::uint8_t>& RepeatableBuffer1() const { return FRepeatableBuffer1; }
    const std::vector<std::uint8_t>& RepeatableBuffer2() const { return FRepeatableBuffer2; }
    std::int32_t CalcIdChoice() const { return FCalcIdChoice; }
    void SetCalcIdChoice(std::int32_t value) { FCalcIdChoice = value; }
    double RowHeightCorrection() const { return FRowHeightCorrection; }
    void SetRowHeightCorrection(double value) { FRowHeightCorrection = value; }
    double ColWidthCorrection() const { return FColWidthCorrection; }
    void SetColWidthCorrection(double value) { FColWidthCorrection = value; }
    std::int32_t ScreenScaling() const { return FScreenScaling; }
    void SetScreenScaling(std::int32_t value) { FScreenScaling = value; }
    bool AllowEmptyStringCells() const { return FAllowEmptyStringCells; }
    void SetAllowEmptyStringCells(bool value) { FAllowEmptyStringCells = value; }
    bool AllowUnknownNamesInFormulas() const { return FAllowUnknownNamesInFormulas; }
    void SetAllowUnknownNamesInFormulas(bool value) { FAllowUnknownNamesInFormulas = value; }
    TFileFormats LastFileFormat() const { return FLastFileFormat; }
    bool RelationshipIdPrefix() const { return FRelationshipIdPrefix; }
    void SetRelationshipIdPrefix(bool value) { FRelationshipIdPrefix = value; }
    bool StrictXml() const { return FStrictXml; }
    void SetStrictXml(bool value) { FStrictXml = value; }
    bool FullCalcOnLoad() const { return FFullCalcOnLoad; }
    std::int32_t FullCalcOnLoadPolicy() const { return FFullCalcOnLoadPolicy; }
    void SetFullCalcOnLoadPolicy(std::int32_t value) { FFullCalcOnLoadPolicy = value; }

    // The workbook object's helpers: what its operations share, and the answers of its callbacks.
    TWorkbook& Workbook();
    TFileProps& FileProps();
    TCustomFormulaList& CustomFormulas();
    std::recursive_mutex& RecalcLock();

    // Answers of the callbacks that need more than a setting.
    std::unique_ptr<TParsedTokenList> ParseFormulaText(const std::u16string& text, std::int32_t row, std::int32_t col);
    // Whether ParseFormulaText would take the text; never raises for a text that is no formula.
    bool IsFormulaText(const std::u16string& text, std::int32_t row, std::int32_t col);
    std::u16string GetFormulaText(const TParsedTokenList& tokens, std::int32_t row, std::int32_t col, ICellList* cells,
                                  std::int32_t referenceStyle);
    TDvrFormat GetCellFormat(std::int32_t xf);
    bool TryGetStyleFormat(const std::u16string& name, TDvrFormat& format);
    void SetStyleFormat(const std::u16string& name, const TDvrFormat& format);

    std::unique_ptr<IRowColSize> CreateDrawingRowColSize();
    TShapeDefinitionReader GetShapeDefinitionReader();
    bool WriteWorkbookPicture(std::int32_t number, const std::u16string& name, std::vector<std::uint8_t>& out);

    // The globals, bound to this object (a load replaces them).
    TWorkbookGlobals& BoundGlobals();
    // NoOpenFile without an open workbook, then the row and column, then the sheet.
    TCellList& CheckedCells(std::int32_t sheet, std::int32_t row, std::int32_t col);
    TCellList& SheetCells(std::int32_t sheet);
    // The cell format with another number format, added when it differs.
    std::int32_t WithNumberFormat(std::int32_t xf, const std::u16string& numberFormat,
                                  TTypedTextFormats* formats = nullptr);
    // formatId: the built-in format the text's separators give, when already read (0: read it here).
    std::int32_t ChooseDateFormat(const std::u16string& text, TDateTime value, std::int32_t xf,
                                  TTypedTextFormats* formats = nullptr, std::int32_t formatId = 0);
    TCellValue TypedTextValue(TRichString text, const TTypedText& typed, std::int32_t& xf,
                              TTypedTextFormats* formats = nullptr);
    bool StoreImportedField(std::int32_t row, std::int32_t col, const std::u16string& text, std::int32_t kind,
                            std::span<const std::u16string> dateFormats, std::u16string& sheetName);
    TXlsCellRange UsedRangeOrGiven(const TXlsCellRange& range);
    // One copy of a range of another workbook object's sheet at the destination of the active sheet; a copy
    // of the active sheet onto its own cells reads what the snapshot took before the destinations were cleared.
    void CopyRangeFromWorkbook(TXlsFile& source, std::int32_t sourceSheet, const TXlsCellRange& range,
                               std::int32_t destRow, std::int32_t destCol, std::int32_t insertMode,
                               std::int32_t copyMode, TRangeSnapshot* snapshot = nullptr);
    // Inserts count empty sheets at the 0-based position; names local to later sheets follow.
    void InsertEmptySheetsAt(std::int32_t position, std::int32_t count, bool arrangeNames);
    // The empty sheet at the 0-based position becomes a copy of another workbook object's sheet.
    void ReplaceSheetWithCopy(TXlsFile& source, std::int32_t copyFrom, std::int32_t position);
    bool ColHidden(std::int32_t col);

    // The active sheet's window, with its WINDOW2 made when missing; NoOpenFile without a sheet.
    TWindow& ActiveWindow();
    TWindow2Record& ActiveWindow2();

    TPageSetup& ActivePageSetup();
    TSetupRecord& ActiveSetup();
    TSheetOptions& ActiveSheetOptions();
    TDefaultRowHeightRecord& ActiveDefaultRowHeight();
    TCoreFileProps& CorePropsFromKeptSets();
    // Core and extended properties built from the kept property sets when missing.
    void EnsureStandardPropertyParts();
    // The parsed set, null when the kept storage lacks it.
    const TOle2Properties* KeptPropertySet(bool documentSummary);
    // The custom part from the kept DocumentSummaryInformation when there is none.
    void LoadCustomProperties();

    // Open and save.
    bool OpenXlsStream(TStream& stream, bool quiet, const TEncoding* encoding, bool fromNewFile);
    bool OpenXlsxStream(TStream& stream, bool quiet);
    bool OpenPxlStream(TStream& stream);
    // The active sheet of a loaded workbook, and the property caches of the file before.
    void FinishOpen(TFileFormats lastFormat);
    // After an open in manual recalculation: every formula keeps the result read.
    void AfterLoadFormulas();
    void SaveXls(TStream& stream);
    // SaveFile and SaveStream with a worksheet whose cells an xlsx save takes from the caller's rows
    // (null: none).
    void SaveFileWith(const std::u16string& fileName, TFileFormats format, char16_t delimiter,
                      const TEncoding& encoding, const TXlsxStreamedSheet* streamed);
    void SaveStreamWith(TStream& stream, TFileFormats format, char16_t delimiter, const TEncoding& encoding,
                        const TXlsxStreamedSheet* streamed);
    void SaveXlsx(TStream& stream, bool macros, const TXlsxStreamedSheet* streamed);
    void SaveDelimitedText(TStream& stream, char16_t delimiter, const TEncoding& encoding);
    // The kept storage with the macro project given through SetMacroStorage in place of its own.
    std::vector<std::uint8_t> KeptStorageWithMacros() const;
    // The BIFF8 workbook stream selected in the file into the cleared workbook.
    void LoadBiff8Workbook(TOle2File& file);
    // An Excel 5/95 workbook from the "Book" stream; encoding: the caller's for its 8-bit strings, or null.
    void LoadBiff5Workbook(TOle2File& file, const TEncoding* encoding);
    // An Excel 2, 3 or 4 worksheet (a raw record stream) as a one-sheet workbook named after the file.
    void LoadBiff2To4Workbook(TStream& stream, const TEncoding* encoding);
    // A note read from an old file (0-based cell of the sheet) as a comment whose box fits its text.
    void AddNoteAsComment(TSheet& sheet, std::int32_t row, std::int32_t col, const std::u16string& text);
    void SavePxl(TStream& stream);
    // The records through the model's load loop; in virtual mode to the read event.
    void LoadBiffRecords(TBinRecordLoader& loader);
    // The workbook as BIFF8 records into the compound file being written.
    void SaveBiff8Workbook(TOle2File& file);

private:
    friend class TXlsFileInside;

    // The workbook object this is the inside of.
    TXlsFile& File;
    // Before the model: the workbook is made with it.
    TCallbacks FCallbacks;

    // Settings, read and changed through the accessors above.
    std::vector<std::uint8_t> FKeptStorage;  // every stream of the opened xls file but "Workbook"
    std::vector<std::uint8_t> FMacroStorage; // a macro project given through SetMacroStorage
    std::vector<std::uint8_t> FRepeatableBuffer1;
    std::vector<std::uint8_t> FRepeatableBuffer2;
    std::int32_t FRecalcMode = 0;
    bool FNeedsRecalc = false;
    bool FRecalculating = false;
    std::int32_t FCalcIdChoice = 0;
    double FRowHeightCorrection = 1.0;
    double FColWidthCorrection = 1.0;
    std::int32_t FScreenScaling = 100;
    double FRenderScaleX = 1.0;
    double FRenderScaleY = 1.0;
    std::int32_t FRenderMode = 0;
    double FRenderOffsetX = 0.0;
    double FRenderOffsetY = 0.0;
    bool FAllowEmptyStringCells = false;
    bool FAllowUnknownNamesInFormulas = false;
    TFileFormats FLastFileFormat = TFileFormats::Xls;
    bool FRelationshipIdPrefix = false;
    bool FStrictXml = false;
    // The full-calculation-on-load request of the file opened.
    bool FFullCalcOnLoad = false;
    std::int32_t FFullCalcOnLoadPolicy = 0;

    std::shared_ptr<TFileProps> FFileProps;
    // Before the workbook: its cells hold tokens of the formula workbook's cache.
    std::unique_ptr<TXlsFormulaWorkbook> FFormulaWorkbook;
    std::shared_ptr<TWorkbook> FWorkbook;
    std::shared_ptr<TCustomFormulaList> FCustomFormulas;
    std::shared_ptr<std::recursive_mutex> FRecalcLock;
    std::unique_ptr<IRecalcHost> FRecalcHost;
    std::unique_ptr<TRecalcEntry> FRecalcEntry;
    std::int32_t FActiveSheetIndex = 0;
    TSheet* FActiveSheet = nullptr;
    std::u16string FActiveFileName;
    // The property sets of the kept storage, parsed on first use.
    std::unique_ptr<TOle2Properties> FSummaryInformation;
    std::unique_ptr<TOle2Properties> FDocumentSummaryInformation;
    // What the last xlsx open read beside the model; null after any other open.
    std::shared_ptr<TXlsxLoadedParts> FXlsxParts;
};

inline IFormulaWorkbook* TXlsFile::TImpl::TCallbacks::GetFormulaWorkbook() {
    return FFile.FImpl->FormulaWorkbook();
}
inline bool TXlsFile::TImpl::TCallbacks::GetKeepEmptyStrings() {
    return FFile.FImpl->AllowEmptyStringCells();
}

class TXlsFileInside {
public:
    static TWorkbook& Workbook(TXlsFile& file) { return file.FImpl->Workbook(); }
    static TFileProps& FileProps(TXlsFile& file) { return file.FImpl->FileProps(); }
    static TCustomFormulaList& CustomFormulas(TXlsFile& file) { return file.FImpl->CustomFormulas(); }
    static std::recursive_mutex& RecalcLock(TXlsFile& file) { return file.FImpl->RecalcLock(); }
    // A calculation over the workbook's sheets that reports to its recalculation entry and reads the
    // workbooks linked to it.
    static std::unique_ptr<TModelCalculation> NewCalculation(TXlsFile& file);
    // The workbook part's settings, kept styles and sheet settings of the xlsx file opened last; null
    // when the workbook came from anything else.
    static const TXlsxLoadedParts* LoadedXlsxParts(const TXlsFile& file) { return file.FImpl->XlsxParts(); }
    // What the last open kept and read, for tests that stand in for an open.
    static std::vector<std::uint8_t>& KeptStorage(TXlsFile& file) { return file.FImpl->FKeptStorage; }
    static TFileFormats& LastFileFormat(TXlsFile& file) { return file.FImpl->FLastFileFormat; }
    // The recalculation settings, as the recalculation entry keeps them.
    static std::int32_t& RecalcModeSetting(TXlsFile& file) { return file.FImpl->RecalcModeSetting(); }
    static bool& NeedsRecalcSetting(TXlsFile& file) { return file.FImpl->NeedsRecalcSetting(); }
    static bool& RecalculatingSetting(TXlsFile& file) { return file.FImpl->RecalculatingSetting(); }
    // What the cell store and drawing objects ask of the workbook object.
    static ICellWorkbook& CellWorkbook(TXlsFile& file) { return file.FImpl->Callbacks(); }
    static IDrawingWorkbook& DrawingWorkbook(TXlsFile& file) { return file.FImpl->Callbacks(); }
    static IThemeWorkbook& ThemeWorkbook(TXlsFile& file) { return file.FImpl->Callbacks(); }
    // The workbook object a cell store or drawing callback stands for; null for any other.
    static TXlsFile* FromCellWorkbook(ICellWorkbook* workbook) {
        auto* callbacks = dynamic_cast<TXlsFile::TImpl::TCallbacks*>(workbook);
        return callbacks ? &callbacks->File() : nullptr;
    }
    // SaveFileDefault with a worksheet whose cells come from the caller's rows (engine/api/StreamedSave.h).
    static void SaveFileStreamed(TXlsFile& file, const std::u16string& fileName, const TXlsxStreamedSheet& streamed);
};

} // namespace sorvelin::engine
