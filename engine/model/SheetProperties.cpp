// A sheet's column, default-row, window and page-setup accessors, its
// AutoFilter, the reference passes other sheets' edits reach it through, and
// the fix-ups before a save.
#include <algorithm>
#include <cstdlib>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/References.h"
#include "engine/model/SeriesData.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

// The one-character text of the built-in filter-database name.
const std::u16string FilterDatabaseName(1, u'\x0D');
// 0x01 is the hidden bit and 0x20 the built-in bit; the second makes the one-character text above
// count as a built-in name and not as a user's name.
constexpr std::int32_t FilterNameOptions = 0x21; // hidden, built-in

} // namespace

// ---- columns ----

std::int32_t TSheet::GetColWidth(std::int32_t col, bool hiddenIsZero) const {
    // A column without a run of its own has the default width. So has a hidden run stored with
    // width 0 when the caller asks for the width behind the hiding: with hiddenIsZero it answers
    // 0, without it the default width, so that showing the column again has something to work
    // with.
    if (const TColInfo* run = FColumns->FindRun(col)) {
        if (hiddenIsZero && run->IsHidden()) return 0;
        if (!run->IsDefaultWidth() && !(run->Width == 0 && run->IsHidden())) return run->Width;
    }
    return FColumns->GetDefaultColWidth();
}

// Gives this one column a run of its own, with the format and options of the run that covered it.
// When that run already has the width nothing is written, and its CustomWidth bit stays as it was.
void TSheet::SetColWidth(std::int32_t col, std::int32_t width) {
    if (const TColInfo* run = FColumns->FindRun(col)) {
        if (run->Width == width) return;
        // The new run is built from the old run's fields before AddRun changes the list. The
        // pointer run must not be read after this call.
        FColumns->AddRun(
            std::make_unique<TColInfo>(col, col, width, run->XF, run->Options | TColOptions::CustomWidth, true));
        return;
    }
    FColumns->AddRun(std::make_unique<TColInfo>(col, col, width, 0, TColOptions::CustomWidth, true));
}

void TSheet::SetColWidthRange(std::int32_t firstCol, std::int32_t lastCol, std::int32_t width) {
    FColumns->SetColWidth(firstCol, lastCol, width);
}

// A column without a run is visible.
bool TSheet::GetColHidden(std::int32_t col) const {
    const TColInfo* run = FColumns->FindRun(col);
    return run && run->IsHidden();
}

void TSheet::SetColHidden(std::int32_t col, bool hidden) {
    const TColInfo* run = FColumns->FindRun(col);
    if (run && run->IsHidden() == hidden) return;
    // Showing a column that has no run changes nothing, so no run is created for it.
    if (!run && !hidden) return;
    // One column through the range rule: it keeps the mask and width rules in one place.
    FColumns->SetColHidden(col, col, hidden);
}

void TSheet::SetColHiddenRange(std::int32_t firstCol, std::int32_t lastCol, bool hidden) {
    FColumns->SetColHidden(firstCol, lastCol, hidden);
}

// Gives -1 for a column without a run, which keeps "no format of its own" apart from format 0.
std::int32_t TSheet::GetColXF(std::int32_t col) const {
    const TColInfo* run = FColumns->FindRun(col);
    return run ? run->XF : -1;
}

namespace {

// Gives the format to the cells that exist in the columns, row by row; it creates no blank cells,
// so an empty position keeps taking its look from the column or row. Rows without a list are
// skipped.
void ApplyXFToColumnCells(TCellList& cells, std::int32_t firstCol, std::int32_t lastCol, std::int32_t xf) {
    for (std::int32_t row = 0; row < cells.GetCount(); ++row) {
        TCellAndRowRecordList* list = cells.GetRowList(row);
        if (!list) continue;
        std::int32_t index = 0;
        // The result of Find is not needed: index is used as the place of the first cell at or
        // after firstCol, whether or not firstCol itself has a cell. The loop then relies on the
        // cells being in column order to stop after lastCol.
        list->Find(firstCol, index);
        for (; index < list->Count() && list->GetCell(index).GetCol() <= lastCol; ++index)
            list->SetXFAt(index, xf);
    }
}

} // namespace

// A negative xf takes the format away: an existing run goes to format 0, and a column without a
// run gets none. With applyToCells the cells go to format 0 in both cases, so SetColXF(3, -1,
// true) on a column without a run changes its cells only.
void TSheet::SetColXF(std::int32_t col, std::int32_t xf, bool applyToCells) {
    const TColInfo* run = FColumns->FindRun(col);
    const std::int32_t stored = std::max(xf, 0);
    if (run) {
        if (run->XF != stored)
            FColumns->AddRun(std::make_unique<TColInfo>(col, col, run->Width, stored, run->Options, true));
    } else if (xf >= 0) {
        // A run must hold a width, so the new one takes the current default; its options are 0,
        // which leaves CustomWidth unset.
        FColumns->AddRun(std::make_unique<TColInfo>(col, col, FColumns->GetDefaultColWidth(), xf, 0, true));
    }
    if (applyToCells) ApplyXFToColumnCells(*FCells, col, col, stored);
}

// The column list gets xf as it came, negative included, while the cells need a real format and
// get at least 0.
void TSheet::SetColXFRange(std::int32_t firstCol, std::int32_t lastCol, std::int32_t xf, bool applyToCells) {
    FColumns->SetColFormat(firstCol, lastCol, xf);
    if (applyToCells) ApplyXFToColumnCells(*FCells, firstCol, lastCol, std::max(xf, 0));
}

std::int32_t TSheet::GetColOptions(std::int32_t col) const {
    return FColumns->GetColOptions(col);
}

void TSheet::SetColOptions(std::int32_t col, std::int32_t options) {
    FColumns->SetColOptions(col, options);
}

bool TSheet::HasColInfo(std::int32_t col) const {
    return FColumns->HasColInfo(col);
}

// The level lies in the option bits from bit 8 up, so masked bits of 0x0200 give level 2. A column
// at level 0 is in no group.
std::int32_t TSheet::GetColOutlineLevel(std::int32_t col) const {
    return (GetColOptions(col) & TColOptions::OutlineMask) >> 8;
}

void TSheet::SetColOutlineLevel(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level) {
    // The gutter sizes depend on the outline levels, so the sheet globals are told of the change
    // here; UpdateGuts works the sizes out from the columns and the deepest row level.
    FSheetGlobals->GutsChanged();
    FColumns->SetColOutlineLevel(firstCol, lastCol, level);
}

// Shows the columns whose level is below the given level and hides those at or above it. With
// level 2, a column at level 1 is shown and columns at levels 2 and 3 are hidden. Columns outside
// any group are left alone.
void TSheet::CollapseColumn(std::int32_t col, std::int32_t level, std::int32_t mode, bool setCollapsedFlag) {
    const std::int32_t current = GetColOutlineLevel(col);
    if (current == 0) return;
    const std::int32_t old = GetColOptions(col);
    std::int32_t options = old;
    if (current < level) {
        options &= ~(TColOptions::Hidden | TColOptions::Collapsed);
        // Only the level just outside the hidden ones carries the mark: with level 3 a column at
        // level 2 gets Collapsed, and one at level 1 has it cleared.
        if (setCollapsedFlag && level == current + 1) options |= TColOptions::Collapsed;
    } else {
        // Among the hidden columns, mode 1 sets the mark and mode 2 clears it; with another mode,
        // or without setCollapsedFlag, the mark stays as it was.
        if (setCollapsedFlag && mode == 1) options |= TColOptions::Collapsed;
        if (setCollapsedFlag && mode == 2) options &= ~TColOptions::Collapsed;
        options |= TColOptions::Hidden;
    }
    if (options != old) FColumns->SetColOptions(col, options);
}

void TSheet::CollapseRows(std::int32_t row, std::int32_t level, std::int32_t mode, bool collapse) {
    FCells->CollapseRows(row, level, mode, collapse);
}

// ---- default row height and outline gutters ----

void TSheet::SetDefaultRowHeight(std::int32_t twips) {
    // The record must be made before it is used, since a sheet may have none; reading the options
    // below makes none and answers 0 instead.
    FSheetGlobals->EnsureRequiredRecords();
    FSheetGlobals->DefaultRowHeight()->SetHeight(twips);
}

std::int32_t TSheet::GetDefaultRowOptions() const {
    const TDefaultRowHeightRecord* record = FSheetGlobals ? FSheetGlobals->DefaultRowHeight() : nullptr;
    return record ? record->GetOptions() : 0;
}

void TSheet::SetDefaultRowOptions(std::int32_t options) {
    FSheetGlobals->EnsureRequiredRecords();
    FSheetGlobals->DefaultRowHeight()->SetOptions(options);
}

std::int32_t TSheet::GetDefaultRowHeightForRows(bool automatic) const {
    // Sheets without globals have no record to ask and answer this fixed height.
    if (!FSheetGlobals) return 255;
    // The default font (a style lookup by name) matters only for a height taken from it.
    if (!automatic) return FSheetGlobals->GetDefaultRowHeight(TDvrFont(), false);
    return FSheetGlobals->GetDefaultRowHeight(FGlobals ? FGlobals->GetDefaultFont() : TDvrFont(), automatic);
}

// Rows and columns both take part: the cells give the deepest row level, and the column runs are
// passed on for theirs.
void TSheet::UpdateGuts() {
    FSheetGlobals->UpdateGuts(FCells->GetMaxOutlineLevel(), *FColumns);
}

// ---- window ----

void TSheet::FreezePanes(std::int32_t rows, std::int32_t cols) {
    FWindow->FreezePanes(rows, cols);
}

void TSheet::SplitWindow(std::int32_t x, std::int32_t y) {
    FWindow->SplitWindow(x, y);
}

TCellAddress TSheet::GetFrozenPanes() const {
    return FWindow->GetFrozenPanes();
}

void TSheet::GetSplitWindow(std::int32_t& x, std::int32_t& y) const {
    FWindow->GetSplitWindow(x, y);
}

std::int32_t TSheet::GetActivePane() const {
    return FWindow->GetActivePane();
}

void TSheet::EnsurePane(bool needed) {
    FWindow->EnsurePane(needed);
}

void TSheet::SetFirstVisibleCell(std::int32_t pane, std::int32_t row, std::int32_t col) {
    FWindow->SetFirstVisibleCell(pane, row, col);
}

TCellAddress TSheet::GetFirstVisibleCell(std::int32_t pane) const {
    return FWindow->GetFirstVisibleCell(pane);
}

std::int32_t TSheet::GetZoom() const {
    return FWindow->GetZoom();
}

void TSheet::SetZoom(std::int32_t zoom) {
    FWindow->SetZoom(zoom);
}

TSheetView TSheet::GetSheetView() const {
    return FWindow->GetSheetView();
}

void TSheet::SetSheetView(const TSheetView& view) {
    FWindow->SetSheetView(view);
}

// ---- page setup ----

TXlsMargins TSheet::GetMargins() const {
    return FPageSetup->GetMargins();
}

void TSheet::SetMargins(const TXlsMargins& margins) {
    FPageSetup->SetMargins(margins);
}

TBytes TSheet::GetPrinterDriverSettings() const {
    return FPageSetup->GetPrinterDriverSettings();
}

void TSheet::SetPrinterDriverSettings(const TBytes& bytes) {
    FPageSetup->SetPrinterDriverSettings(bytes);
}

std::int32_t TSheet::GetPrintOptions() {
    return FPageSetup->GetPrintOptions();
}

void TSheet::SetPrintOptions(std::int32_t value) {
    FPageSetup->SetPrintOptions(value);
}

bool TSheet::GetPrintLandscape() const {
    // Without a setup record a chart sheet is landscape and any other sheet portrait. Reading
    // creates no record, while the setter below has to.
    const TSetupRecord* setup = FPageSetup->Setup();
    return setup ? setup->GetLandscape(IsChart()) : IsChart();
}

void TSheet::SetPrintLandscape(bool landscape) {
    FPageSetup->EnsureRequiredRecords();
    FPageSetup->Setup()->SetLandscape(landscape);
}

void TSheet::PrepareXlsxPageSetup() {
    FPageSetup->PrepareXlsxPageSetup();
}

// A default-constructed GUID asks for the sheet's own settings, another one for those of the
// custom view with that GUID; null when there is no such view. The sheet or its view owns the
// result, so callers must not free it.
TPageSetup* TSheet::GetPageSetupForView(const TGuid& viewGuid) const {
    if (viewGuid == TGuid()) return FPageSetup.get();
    TCustomView* view = nullptr;
    return FCustomViews && FCustomViews->TryGetView(viewGuid, view) ? &view->PageSetup() : nullptr;
}

TAutoFilter* TSheet::GetAutoFilterForView(const TGuid& viewGuid) const {
    if (viewGuid == TGuid()) return &FSortAndFilter->AutoFilter();
    TCustomView* view = nullptr;
    return FCustomViews && FCustomViews->TryGetView(viewGuid, view) ? &view->AutoFilter() : nullptr;
}

// ---- merged cells by position ----

TXlsCellRange TSheet::GetMergedCell(std::int32_t index) const {
    return FMergedCells->GetMergedCell(index);
}

std::int32_t TSheet::MergedCellCount() const {
    return FMergedCells->GetCount();
}

TXlsCellRange TSheet::GetNextMergedCell(std::int32_t& position) const {
    return FMergedCells->GetNextMergedCell(position);
}

// ---- AutoFilter ----

TXlsCellRange TSheet::GetAutoFilterRange(std::int32_t sheetIndex) const {
    // The filter itself does not hold its place: DropDownCount tells whether there is a filter,
    // and the filter-database name local to sheetIndex tells where. Callers must pass this sheet's
    // own current index, or they get another sheet's range.
    const TXlsCellRange none = TXlsCellRange::CreateNull();
    if (!HasAutoFilter() || !FGlobals) return none;
    const TNameRecord* name = FGlobals->Names().FindName(sheetIndex, FilterDatabaseName);
    if (!name) return none;
    // The name is one 3-D area or cell of the header row.
    const TBytes formula = name->GetFormulaBytes();
    const std::int32_t size = name->GetTokenSize();
    // Once the bytes reach the token size, the two size checks below keep the reads inside the
    // array: the last word of an 11-byte area starts at 9, that of a 7-byte cell at 5.
    if (formula.empty() || static_cast<std::int32_t>(formula.size()) < size) return none;
    // The mask drops the token's class bits, so 0x3B, 0x5B and 0x7B are all taken as 0x1B.
    const std::uint8_t base = formula[0] & 0x1F;
    auto word = [&](std::size_t at) { return static_cast<std::int32_t>(BytesToUInt16(formula, at)); };
    // The sheet reference is at 1, the rows at 3 and 5, the columns at 7 and 9. The two top bits
    // of a column word are relative flags and are cut off: 0xC002 is column 2.
    if (base == 0x1B && size == 11) return TXlsCellRange::Create(word(3), word(7) & 0x3FFF, word(5), word(9) & 0x3FFF);
    // A single cell has one row and one column word, which serve as both corners.
    if (base == 0x1A && size == 7) return TXlsCellRange::Create(word(3), word(5) & 0x3FFF, word(3), word(5) & 0x3FFF);
    return none;
}

// The range is the header row alone; a caller that knows the data rows uses SetAutoFilterRange.
void TSheet::SetAutoFilter(std::int32_t sheetIndex, std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) {
    SetAutoFilterRange(sheetIndex, TXlsCellRange::Create(row, firstCol, row, lastCol));
}

void TSheet::SetAutoFilterRange(std::int32_t sheetIndex, const TXlsCellRange& range) {
    const std::int32_t row = range.Top, firstCol = range.Left, lastCol = range.Right;
    // A bottom above the top counts as a range of the header row only.
    const std::int32_t lastRow = std::max(range.Top, range.Bottom);
    // No block means no column can carry a button: lastCol lies before firstCol, or one merged
    // cell that starts left of firstCol covers them all. The old filter then goes.
    if (GetAutoFilterColumnBlocks(row, firstCol, lastCol).empty()) {
        RemoveAutoFilter();
        return;
    }
    // Counts columns and not blocks, so 2 to 5 gives 4 even when some are merged. A count of 0 or
    // more is what HasAutoFilter takes as a filter being there.
    FSortAndFilter->AutoFilter().DropDownCount = std::abs(lastCol - firstCol + 1);
    // Outside a workbook there is no name list to hold the range, so GetAutoFilterRange answers
    // null for such a filter.
    if (!FGlobals) return;
    // An absolute 3-D area on this sheet from the header row down.
    const std::int32_t ref = FGlobals->References().GetOrAddLocalSheetRef1(FGlobals->GetSheetCount(), sheetIndex);
    // Same layout as GetAutoFilterRange reads, each word with its low byte first. The column words
    // go in without relative flags, which makes the area absolute.
    TBytes formula(11);
    auto put = [&](std::size_t at, std::int32_t value) {
        formula[at] = static_cast<std::uint8_t>(value);
        formula[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    formula[0] = 0x3B;
    put(1, ref);
    put(3, row);
    put(5, lastRow);
    put(7, firstCol);
    put(9, lastCol);
    FGlobals->Names().AddName(FilterDatabaseName, sheetIndex, FilterNameOptions, formula, 11);
}

// Brings the filter in line after an edit of the given block, with the range read back from the
// name. The name must therefore have followed the edit before this is called.
void TSheet::UpdateAutoFilter(std::int32_t sheetIndex, std::int32_t firstRow, std::int32_t lastRow,
                              std::int32_t firstCol, std::int32_t lastCol, bool columnsChanged) {
    const TXlsCellRange r = GetAutoFilterRange(sheetIndex);
    // A name that is gone or no longer gives an area has lost its header row, so the filter goes
    // too.
    if (r.IsNull() || r.Top < 0) {
        RemoveAutoFilter();
        return;
    }
    // The drop-downs are set anew only when columns changed and the block meets the filter's
    // columns and holds its header row. With a header in row 4, columns 1 to 3, a block of rows 0
    // to 10 in column 2 does; one of rows 5 to 10 does not.
    if (lastCol >= r.Left && r.Right >= firstCol && lastRow >= r.Top && r.Top >= firstRow && columnsChanged)
        SetAutoFilterRange(sheetIndex, r);
}

// The filter-database name stays in the workbook. It does no harm there, as GetAutoFilterRange
// asks HasAutoFilter first and the count of -1 answers no.
void TSheet::RemoveAutoFilter() {
    TAutoFilter& filter = FSortAndFilter->AutoFilter();
    filter.DropDownCount = -1;
    filter.FilterColumns.clear();
    filter.XlsxKept.clear();
    filter.GetFilters().Clear();
    filter.GetFilters12().Clear();
    FSortAndFilter->FilterMode = false;
}

bool TSheet::HasAutoFilter() const {
    return FSortAndFilter && FSortAndFilter->AutoFilter().DropDownCount >= 0;
}

// Data rows count as well as the header when the name's area takes them in.
bool TSheet::IsCellInAutoFilter(std::int32_t sheetIndex, std::int32_t row, std::int32_t col) const {
    if (!HasAutoFilter()) return false;
    const TXlsCellRange r = GetAutoFilterRange(sheetIndex);
    return !r.IsNull() && r.HasRow(row) && r.HasCol(col);
}

// ---- references ----

void TSheet::RenameSheetRefs(std::u16string_view oldName, std::u16string_view newName) {
    FCells->RenameTable(oldName, newName);
    ForEachChart([&](ISheetChart& chart) { chart.RenameTable(oldName, newName); });
}

void TSheet::AdjustRefsForInsertedSheets(const TSheetInfo* sheetInfo) {
    FCells->ArrangeInsertSheets(sheetInfo);
    ForEachChart([&](ISheetChart& chart) { chart.ArrangeInsertSheets(sheetInfo); });
}

void TSheet::AdjustRefsForDeletedNames(IDeletedRanges& deleted) {
    // The same deleted object passes through the parts in turn, cells first and charts last. Parts
    // a sheet may lack are asked only when they are there.
    FCells->UpdateDeletedRanges(deleted);
    if (FDataValidations) FDataValidations->UpdateDeletedRanges(deleted);
    if (FConditionalFormats) FConditionalFormats->UpdateDeletedRanges(deleted);
    if (FTables) FTables->UpdateDeletedNames(deleted);
    if (FDrawing) FDrawing->UpdateDeletedNames(deleted);
    ForEachChart([&](ISheetChart& chart) { chart.UpdateDeletedNames(deleted); });
}

// ---- before saving ----

void TSheet::FixRowRecords() {
    FCells->FixRowRecords(GetDefaultRowHeight(), GetDefaultRowOptions());
}

// Replaces the default height, columns, rows, window records and selection; other parts, such as
// merged cells and the drawing, are not touched. The other sheet gives up its rows and so is not
// left whole. It must not be this sheet: clearing the columns would empty the source before it is
// copied.
void TSheet::TakeContentsFrom(TSheet& other) {
    FSheetGlobals->MoveDefaultRowHeightFrom(*other.FSheetGlobals);
    FColumns->Clear();
    FColumns->CopyFrom(*other.FColumns);
    FCells->MoveAllRowsFrom(*other.FCells);
    FWindow->TakeRecordsFrom(*other.FWindow);
    FWindow->TakeSelectionFrom(*other.FWindow);
}

} // namespace sorvelin::engine
