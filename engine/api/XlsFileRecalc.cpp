// The workbook object's recalculation entry over its model.
#include "engine/api/RecalcEntry.h"
#include "engine/api/XlsFile.h"
#include "engine/model/CellList.h"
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
    // The model's formula cells and the sheet walk that calculates them come
    // with the recalculation driver; until then a recalculation that has
    // formulas to evaluate reports that it cannot run.
    void ResetCalcState() override {}
    void CalcAllSheets(TUnsupportedFormulaList*, TDropoutStack*) override {
        TSheetList& sheets = FFile.Workbook().Sheets();
        for (std::int32_t i = 0; i < sheets.Count(); ++i)
            if (sheets.GetItem(i).Cells().GetFormulaCache().First()) RaiseNotBuilt(u"CalcAllSheets");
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
