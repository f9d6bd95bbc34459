// The workbook object's recalculation entry over its model.
#include "engine/api/RecalcEntry.h"
#include "engine/api/XlsFile.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {

namespace {

class TXlsRecalcHost : public IRecalcHost {
public:
    explicit TXlsRecalcHost(TXlsFile& file) : FFile(file) {}
    void CheckActiveSheet() override { FFile.CheckActiveSheet(); }
    std::int32_t WorkbookSheetCount() override {
        return FFile.Workbook().Loaded() ? FFile.Workbook().Globals().GetSheetCount() : 0;
    }
    std::u16string ActiveFileName() override { return FFile.GetActiveFileName(); }
    std::mutex& RecalcLock() override { return FFile.RecalcLock(); }
    // Every recalculation starts from formulas not calculated (the driver clears them).
    void ResetCalcState() override {}
    void CalcAllSheets(TUnsupportedFormulaList*, TDropoutStack*) override {
        TWorkbook& book = FFile.Workbook();
        if (!book.Loaded()) return;
        TRecalcEntry& entry = FFile.Recalculation();
        TWorkbook::TCalcHooks hooks;
        hooks.CollectingUnsupported = entry.GetCollectingUnsupportedFormulas();
        hooks.OnUnsupported = [&entry](std::int32_t kind, std::u16string_view name) {
            entry.AddUnsupportedFormula(kind, name);
        };
        hooks.OnCurrentCell = [&](std::int32_t sheet, std::int32_t row, std::int32_t col) {
            TCellAddress cell;
            cell.Sheet = book.Globals().GetSheetName(sheet - 1);
            cell.Row = row;
            cell.Col = col;
            cell.IsSet = true;
            entry.SetCurrentCalcCell(cell);
        };
        book.CalcAllSheets(hooks);
    }
    // Sheets keep no evaluated conditional-format results yet.
    void InvalidateConditionalFormats() override {}
    std::int32_t& RecalcModeSetting() override { return FFile.RecalcMode; }
    bool& NeedsRecalcSetting() override { return FFile.NeedsRecalc; }
    bool& RecalculatingSetting() override { return FFile.Recalculating; }
    TCustomFormulaList& FileFunctions() override { return FFile.CustomFormulas(); }

private:
    TXlsFile& FFile;
};

} // namespace

TRecalcEntry& TXlsFile::Recalculation() {
    if (!FRecalcEntry) {
        FRecalcHost = std::make_unique<TXlsRecalcHost>(*this);
        FRecalcEntry = std::make_unique<TRecalcEntry>(*FRecalcHost);
    }
    return *FRecalcEntry;
}

void TXlsFile::Recalc(bool forced) {
    Recalculation().Recalc(forced);
}

bool TXlsFile::GetUserDefinedFunctionLocation(const std::u16string& name, std::int32_t& location) {
    return Recalculation().GetUserDefinedFunctionLocation(name, location);
}

} // namespace sorvelin::engine
