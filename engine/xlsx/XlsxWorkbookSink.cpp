#include "engine/xlsx/XlsxWorkbookSink.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/model/FeatHdrRecord.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetProtection.h"

namespace sorvelin::engine {

TXlsxSheetTarget TXlsxWorkbookSink::AddSheet(std::int32_t index, const TXlsxSheetEntry& entry) {
    auto sheet = std::make_unique<TWorkSheet>(&FWorkbook.Globals(), false, false, NewSheetGuid());
    TSheet& added = FWorkbook.Sheets().GetItem(FWorkbook.Sheets().Add(std::move(sheet)));
    FSettings.push_back(std::make_unique<TXlsxSheetSettings>());
    TXlsxSheetTarget target;
    target.Cells = &added.Cells();
    target.Columns = &added.Columns();
    target.MergedCells = &added.MergedCells();
    target.Window = &added.Window();
    target.SheetGlobals = &added.SheetGlobals();
    target.Settings = FSettings.back().get();
    return target;
}

namespace {

TRecordPtr WordRecord(std::uint16_t id, std::uint16_t value) {
    return TRecordPtr(
        new TxBaseRecord(id, TBytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}));
}

void ApplyProtection(const TXlsxSheetSettings& s, TSheetProtection& protection) {
    if (!s.Protection[0]) return;
    protection.SetProtect(WordRecord(TSheetProtection::ProtectId, 1));
    if (s.Protection[1]) protection.SetObjProtect(WordRecord(TSheetProtection::ObjProtectId, 1));
    if (s.Protection[2]) protection.SetScenProtect(WordRecord(TSheetProtection::ScenProtectId, 1));
    if (s.LegacyPassword != 0)
        protection.SetPassword(WordRecord(TSheetProtection::PasswordId, static_cast<std::uint16_t>(s.LegacyPassword)));
    // The feature flags say what stays allowed: editing objects and
    // scenarios unless they are protected, then the actions in order.
    auto feature = TSheetProtectRecord::CreateNew();
    feature->SetFlag(0, !s.Protection[1]);
    feature->SetFlag(1, !s.Protection[2]);
    for (std::int32_t i = 3; i < 16; ++i)
        feature->SetFlag(i - 1, s.Protection[static_cast<std::size_t>(i)]);
    protection.SetSheetProtect(TRecordPtr(feature.release()));
}

} // namespace

void TXlsxWorkbookSink::EndSheet(std::int32_t index) {
    TSheet& sheet = FWorkbook.Sheets().GetItem(index);
    const TXlsxSheetSettings& s = Settings(index);
    TSheetOptions& options = sheet.SheetGlobals().SheetOptions;
    options.ShowAutoBreaks = s.AutoPageBreaks;
    options.Dialog = s.Kind == 2;
    options.ApplyStyles = s.ApplyStyles;
    options.RowSumsBelow = s.SummaryBelow;
    options.ColSumsRight = s.SummaryRight;
    options.FitToPage = s.FitToPage;
    options.ShowOutlineSymbols = s.ShowOutlineSymbols;
    options.SyncHoriz = s.SyncHorizontal;
    options.SyncVert = s.SyncVertical;
    options.AltExprEval = s.TransitionEvaluation;
    options.AltFormulaEntry = s.TransitionEntry;
    if (!s.CodeName.empty()) sheet.SetCodeName(s.CodeName);
    sheet.SortAndFilter().FilterMode = s.FilterMode;
    ApplyProtection(s, sheet.Protection());
}

TXlsxSheetSettings& TXlsxWorkbookSink::Settings(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(FSettings.size())) throw EArgumentOutOfRangeException();
    return *FSettings[static_cast<std::size_t>(index)];
}

} // namespace sorvelin::engine
