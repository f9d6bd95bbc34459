#pragma once
// The inside of a workbook object: its model and what goes with it, for the engine's own code that
// works beside TXlsFile (its charts, its formula workbook, its recalculation) and for the engine's
// tests of those inner parts. Callers of the engine never include this header.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/api/RecalcEntry.h"
#include "engine/api/XlsFile.h"
#include "engine/api/inside/XlsFormulaWorkbook.h"
#include "engine/drawing/CellAddressRange.h"
#include "engine/drawing/DrawingWorkbook.h"
#include "engine/formats/DvrApplyFormat.h"
#include "engine/formats/ThemeFontScheme.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/formulas/XlsNamedRange.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/model/Autofit.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/FileProps.h"
#include "engine/model/PageSetup.h"
#include "engine/model/ProtectionRecords.h"
#include "engine/model/RangeSort.h"

namespace sorvelin::engine {

class TOle2Properties;
struct TXlsxLoadedParts;

// The workbook object as its cell store, its drawing objects and its theme users see it. It is also
// the value workbook they are given, so that one of them can ask it for the others.
class TXlsFile::TCallbacks final : public IValueWorkbook,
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
        return FFile.ParseFormulaText(text, row, col);
    }
    std::u16string GetFormulaText(const TParsedTokenList& tokens, std::int32_t row, std::int32_t col, ICellList* cells,
                                  std::int32_t referenceStyle) override {
        return FFile.GetFormulaText(tokens, row, col, cells, referenceStyle);
    }
    TDvrFormat GetCellFormat(std::int32_t xf) override { return FFile.GetCellFormat(xf); }
    bool TryGetStyleFormat(const std::u16string& name, TDvrFormat& format) override {
        return FFile.TryGetStyleFormat(name, format);
    }
    void SetStyleFormat(const std::u16string& name, const TDvrFormat& format) override {
        FFile.SetStyleFormat(name, format);
    }
    std::int32_t FindOrAddCellFormat(const TDvrFormat& format) override { return FFile.AddFormat(format); }

    TDvrFont GetNormalStyleFont() override { return FFile.GetDefaultFont(); }
    IValueWorkbook* GetDrawingValueWorkbook() override { return this; }
    IThemeWorkbook* GetDrawingThemeWorkbook() override { return this; }
    std::int32_t GetDrawingActiveSheet() override { return FFile.GetActiveSheetIndex(); }
    TXlsCellRange GetDrawingMergedBounds(std::int32_t row, std::int32_t col) override {
        return FFile.GetCellMergedBounds(row, col);
    }
    std::unique_ptr<IRowColSize> CreateDrawingRowColSize() override { return FFile.CreateDrawingRowColSize(); }
    TShapeDefinitionReader GetShapeDefinitionReader() override { return FFile.GetShapeDefinitionReader(); }
    bool WriteWorkbookPicture(std::int32_t number, const std::u16string& name,
                              std::vector<std::uint8_t>& out) override {
        return FFile.WriteWorkbookPicture(number, name, out);
    }

private:
    TXlsFile& FFile;
};

struct TXlsFile::TImpl {
    explicit TImpl(TXlsFile& file);
    ~TImpl();

    // First: the workbook is made with it.
    TCallbacks Callbacks;

    // Settings: callers read and change them through the workbook object's accessors.
    std::vector<std::uint8_t> KeptStorage;  // every stream of the opened xls file but "Workbook"
    std::vector<std::uint8_t> MacroStorage; // a macro project given through SetMacroStorage
    std::vector<std::uint8_t> RepeatableBuffer1;
    std::vector<std::uint8_t> RepeatableBuffer2;
    std::int32_t RecalcMode = 0;
    bool NeedsRecalc = false;
    bool Recalculating = false;
    std::int32_t CalcIdChoice = 0;
    double RowHeightCorrection = 1.0;
    double ColWidthCorrection = 1.0;
    std::int32_t ScreenScaling = 100;
    double RenderScaleX = 1.0;
    double RenderScaleY = 1.0;
    std::int32_t RenderMode = 0;
    double RenderOffsetX = 0.0;
    double RenderOffsetY = 0.0;
    bool AllowEmptyStringCells = false;
    bool AllowUnknownNamesInFormulas = false;
    TFileFormats LastFileFormat = TFileFormats::Xls;
    bool RelationshipIdPrefix = false;
    bool StrictXml = false;
    // The full-calculation-on-load request of the file opened.
    bool FullCalcOnLoad = false;
    std::int32_t FullCalcOnLoadPolicy = 0;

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

inline IFormulaWorkbook* TXlsFile::TCallbacks::GetFormulaWorkbook() {
    return FFile.FImpl->FFormulaWorkbook.get();
}
inline bool TXlsFile::TCallbacks::GetKeepEmptyStrings() {
    return FFile.FImpl->AllowEmptyStringCells;
}

class TXlsFileInside {
public:
    static TWorkbook& Workbook(TXlsFile& file) { return file.Workbook(); }
    static TFileProps& FileProps(TXlsFile& file) { return file.FileProps(); }
    static TCustomFormulaList& CustomFormulas(TXlsFile& file) { return file.CustomFormulas(); }
    static std::recursive_mutex& RecalcLock(TXlsFile& file) { return file.RecalcLock(); }
    // What the last open kept and read, for tests that stand in for an open.
    static std::vector<std::uint8_t>& KeptStorage(TXlsFile& file) { return file.FImpl->KeptStorage; }
    static TFileFormats& LastFileFormat(TXlsFile& file) { return file.FImpl->LastFileFormat; }
    // The recalculation settings, as the recalculation entry keeps them.
    static std::int32_t& RecalcModeSetting(TXlsFile& file) { return file.FImpl->RecalcMode; }
    static bool& NeedsRecalcSetting(TXlsFile& file) { return file.FImpl->NeedsRecalc; }
    static bool& RecalculatingSetting(TXlsFile& file) { return file.FImpl->Recalculating; }
    // What the cell store and drawing objects ask of the workbook object.
    static ICellWorkbook& CellWorkbook(TXlsFile& file) { return file.FImpl->Callbacks; }
    static IDrawingWorkbook& DrawingWorkbook(TXlsFile& file) { return file.FImpl->Callbacks; }
    static IThemeWorkbook& ThemeWorkbook(TXlsFile& file) { return file.FImpl->Callbacks; }
    // The workbook object a cell store or drawing callback stands for; null for any other.
    static TXlsFile* FromCellWorkbook(ICellWorkbook* workbook) {
        auto* callbacks = dynamic_cast<TXlsFile::TCallbacks*>(workbook);
        return callbacks ? &callbacks->File() : nullptr;
    }
    // SaveFileDefault with a worksheet whose cells come from the caller's rows (engine/api/StreamedSave.h).
    static void SaveFileStreamed(TXlsFile& file, const std::u16string& fileName, const TXlsxStreamedSheet& streamed);
};

} // namespace sorvelin::engine
