#pragma once
// The workbook object over the engine's workbook model.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/api/ExcelFile.h"
#include "engine/api/RecalcEntry.h"
#include "engine/formats/ThemeFontScheme.h"
#include "engine/foundation/HLinkFactory.h"

namespace sorvelin::engine {

class TWorkbook;
class TSheet;
class TFileProps;
class TCustomFormulaList;

class TXlsFile : public TExcelFile, public IThemeWorkbook {
public:
    // No workbook: most operations raise "There is no open file." until one is opened or made.
    TXlsFile();
    // A new file of sheetCount sheets (format v2003).
    TXlsFile(std::int32_t sheetCount, bool allowOverwritingFiles);
    ~TXlsFile() override;

    std::unique_ptr<TExcelFile> CreateShallowCopy() override;

    std::int32_t GetActiveSheetIndex() override { return FActiveSheetIndex; }
    void SetActiveSheetIndex(std::int32_t sheet) override;
    std::u16string GetActiveFileName() override { return FActiveFileName; }
    void SetActiveFileName(std::u16string name) override { FActiveFileName = std::move(name); }
    std::int32_t GetSheetCount() override;
    std::u16string GetSheetName(std::int32_t sheetIndex) override;

    std::int32_t AddFont(const TDvrFont& font) override;
    TDvrFont GetFont(std::int32_t index) override;

    TCellValue GetCellValue(std::int32_t row, std::int32_t col, std::int32_t& xf) override;

    void Recalc(bool forced) override;
    bool GetUserDefinedFunctionLocation(const std::u16string& name, std::int32_t& location) override;
    // Recalculation modes and flags, unsupported formulas, user-defined functions.
    TRecalcEntry& Recalculation();

    // From the workbook's theme.
    TDrawingColor GetColorTheme(TThemeColor themeColor) override;
    // 1 minor, 2 major; null for another kind.
    const TThemeFont* GetThemeFont(std::int32_t fontKind) override;

    // Adapter message 34 for a sheet outside 1..sheet count.
    void CheckSheetIndex(std::int32_t sheet);
    // Core message 2 unless a sheet is active.
    void CheckActiveSheet() const;
    // Core message 2 unless a workbook is loaded.
    void CheckWorkbookOpen() const;

    TWorkbook& Workbook() { return *FWorkbook; }
    TFileProps& FileProps() { return *FFileProps; }
    TCustomFormulaList& CustomFormulas() { return *FCustomFormulas; }
    std::mutex& RecalcLock() { return *FRecalcLock; }

    // ---- settings ----
    std::vector<std::uint8_t> KeptStorage; // every stream of the opened xls file but "Workbook"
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

private:
    std::shared_ptr<TFileProps> FFileProps;
    std::shared_ptr<TWorkbook> FWorkbook;
    std::shared_ptr<TCustomFormulaList> FCustomFormulas;
    std::shared_ptr<std::mutex> FRecalcLock;
    std::unique_ptr<IRecalcHost> FRecalcHost;
    std::unique_ptr<TRecalcEntry> FRecalcEntry;
    std::int32_t FActiveSheetIndex = 0;
    TSheet* FActiveSheet = nullptr;
    std::u16string FActiveFileName;
};

// The hyperlink factory of the workbook object's layer.
class THLinkFactoryImpl : public THLinkFactory {
public:
    THyperLink CreateHyperLink(std::span<const std::uint8_t> hlinkRecordBody) override;
    std::uint16_t PasswordVerifier(const std::u16string& password) override;
    // Registers a new instance as the engine's factory.
    static void Register();
};

} // namespace sorvelin::engine
