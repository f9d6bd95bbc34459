/*
 * Keeps one visible grid object and swaps cell contents in and out of it as sheets change. The
 * active sheet's cells sit in FGrid, while its own Stored holds the spare content that FGrid had
 * before. AddSheet and RemoveSheet both switch through SetActiveSheet, so the swaps stay paired.
 */
#include "grid/GridWorkbook.h"

namespace sorvelin::grid {

namespace {
std::unique_ptr<TStringGrid> EmptySheetGrid() {
    auto g = std::make_unique<TStringGrid>();
    g->SetFixedRows(0);
    g->SetFixedCols(0);
    g->SetColCount(1);
    g->SetRowCount(1);
    return g;
}
} // namespace

TGridWorkbook::TGridWorkbook() : FGrid(std::make_unique<TStringGrid>()) {}
TGridWorkbook::~TGridWorkbook() = default;

const std::u16string& TGridWorkbook::SheetName(int32_t index) const {
    if (index < 0 || index >= SheetCount()) throw EGridError(u"Sheet index out of bounds");
    return FSheets[static_cast<size_t>(index)].Name;
}

void TGridWorkbook::SetSheetName(int32_t index, const std::u16string& name) {
    if (index < 0 || index >= SheetCount()) throw EGridError(u"Sheet index out of bounds");
    FSheets[static_cast<size_t>(index)].Name = name;
}

int32_t TGridWorkbook::AddSheet(const std::u16string& name) {
    FSheets.push_back({name, EmptySheetGrid()});
    const int32_t index = SheetCount() - 1;
    SetActiveSheet(index);
    return index;
}

void TGridWorkbook::RemoveSheet(int32_t index) {
    if (index < 0 || index >= SheetCount()) throw EGridError(u"Sheet index out of bounds");
    if (index == FActive) {
        // The visible grid holds this sheet's cells: drop them with the sheet.
        auto empty = EmptySheetGrid();
        FGrid->SwapContent(*empty);
        FSheets.erase(FSheets.begin() + index);
        // Cleared first, so SetActiveSheet neither returns early on an equal index nor swaps into
        // the erased slot. With three sheets, removing active sheet 2 activates sheet 1.
        FActive = -1;
        if (!FSheets.empty())
            SetActiveSheet(std::min(index, SheetCount() - 1));
        else if (OnSheetChange)
            OnSheetChange(*this);
        return;
    }
    FSheets.erase(FSheets.begin() + index);
    // With sheet 2 active, removing sheet 0 makes it sheet 1; its cells stay visible and no event
    // fires.
    if (index < FActive) --FActive;
}

TStringGrid& TGridWorkbook::SheetGrid(int32_t index) {
    if (index < 0 || index >= SheetCount()) throw EGridError(u"Sheet index out of bounds");
    // For the active sheet this is the visible grid itself, so a kept reference shows other cells
    // after a switch.
    return index == FActive ? *FGrid : *FSheets[static_cast<size_t>(index)].Stored;
}

const TStringGrid& TGridWorkbook::SheetGrid(int32_t index) const {
    return const_cast<TGridWorkbook*>(this)->SheetGrid(index);
}

void TGridWorkbook::SetActiveSheet(int32_t index) {
    if (index < 0 || index >= SheetCount()) throw EGridError(u"Sheet index out of bounds");
    if (index == FActive) return;
    // This must come first: it returns the old sheet's cells to their store and leaves the spare
    // content in FGrid for the next swap.
    if (FActive >= 0) FGrid->SwapContent(*FSheets[static_cast<size_t>(FActive)].Stored);
    FGrid->SwapContent(*FSheets[static_cast<size_t>(index)].Stored);
    FActive = index;
    if (OnSheetChange) OnSheetChange(*this);
}

} // namespace sorvelin::grid
