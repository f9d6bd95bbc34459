// A sheet's rows, its half of the range operations (the order in which its
// parts hear of an insertion, deletion or move), merged-cell entry points and
// the AutoFilter's column blocks.
#include <algorithm>
#include <optional>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/FeatHdrRecord.h"
#include "engine/model/HLinkList.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/PageBreakList.h"
#include "engine/model/RowRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/SheetKeptDrawing.h"
#include "engine/model/SheetProtection.h"
#include "engine/model/Window.h"

namespace sorvelin::engine {

namespace {

// Only the columns are tested, so any number of rows passes, a single one included.
bool SheetRangesCoversWholeRows(const TXlsCellRange& r) {
    return r.Left <= 0 && r.Right >= MaxColIndex();
}

// The counterpart for columns: only the rows are tested.
bool CoversWholeCols(const TXlsCellRange& r) {
    return r.Top <= 0 && r.Bottom >= MaxRowIndex();
}

// Frozen panes follow whole rows or columns inserted (negative: deleted) above
// or left of the split.
void AdjustFrozenPanes(TWindow& window, const TXlsCellRange& area, std::int32_t rowCount, std::int32_t colCount) {
    TPaneRecord* pane = window.Pane();
    // Only in a frozen window are the pane's positions counts of rows and columns; in a merely
    // split one they are measures that no insertion changes.
    if (!pane || !window.Window2() || !window.Window2()->GetFrozen()) return;
    // Rows put in exactly at the split open below it and leave the frozen part as it is.
    if (rowCount != 0 && SheetRangesCoversWholeRows(area) && area.Top < pane->GetY()) {
        // Two copies of a 3-row area above a split at 5 move it to 5 + 6 = 11. The product is
        // taken in 64 bits, since both factors can be large.
        const std::int64_t split = pane->GetY() + static_cast<std::int64_t>(rowCount) * area.RowCount();
        // A deletion that reaches past the split leaves the rows before the area frozen: with a
        // split at 5 and rows 3 to 8 deleted, 5 - 6 = -1 is raised to 3.
        const auto value = static_cast<std::int32_t>(std::max<std::int64_t>(split, area.Top));
        pane->SetY(value);
        // The scrolling part starts right at the new split; an older position could show frozen
        // rows twice or skip rows.
        pane->SetFirstVisibleRow(value);
    }
    // The same rule for columns, with the split held at area.Left or beyond.
    if (colCount != 0 && CoversWholeCols(area) && area.Left < pane->GetX()) {
        const std::int64_t split = pane->GetX() + static_cast<std::int64_t>(colCount) * area.ColCount();
        const auto value = static_cast<std::int32_t>(std::max<std::int64_t>(split, area.Left));
        pane->SetX(value);
        pane->SetFirstVisibleCol(value);
    }
}

} // namespace

// ---- charts ----

void TSheet::ForEachChart(const std::function<void(ISheetChart&)>& action) {
    // A chart can live in three places: as the sheet itself on a chart sheet, in the drawing, or
    // in the list of xlsx charts. The range and reference operations reach charts through here, so
    // one held anywhere else would miss the edits. The entries of XlsxCharts must not be null.
    if (ISheetChart* own = OwnChart()) action(*own);
    if (FDrawing) FDrawing->ForEachChart(action);
    for (const auto& chart : XlsxCharts)
        action(*chart);
}

// ---- rows ----

std::int32_t TSheet::GetRowHeight(std::int32_t row, bool hiddenIsZero) const {
    const std::int32_t height = FCells->GetRowHeight(row, hiddenIsZero);
    // A row without its own record takes the sheet's default, 0 where rows are hidden by default.
    return height == -1 ? GetDefaultRowHeightForRows(false) : height;
}

void TSheet::SetRowHeight(std::int32_t row, std::int32_t height) {
    FCells->SetRowHeight(row, height);
}

std::int32_t TSheet::GetRowOptions(std::int32_t row) const {
    // A row without a record has no options set; asking creates none.
    return FCells->HasRowRecord(row) ? FCells->GetRowOptions(row) : 0;
}

void TSheet::SetRowOptions(std::int32_t row, std::int32_t options) {
    FCells->SetRowOptions(row, options);
}

bool TSheet::GetRowHidden(std::int32_t row) const {
    const TRowRecord* record = FCells->GetRowRecord(row);
    return record && record->IsHidden();
}

void TSheet::SetRowHidden(std::int32_t row, bool hidden) {
    // Creates the row's record when it has none, also when hidden is false.
    FCells->EnsureRowRecord(row).SetHidden(hidden);
}

std::int32_t TSheet::GetRowXF(std::int32_t row) const {
    const TRowRecord* record = FCells->GetRowRecord(row);
    // A record may be there for its height or options alone; its format number counts only when
    // HasFormat says so, and -1 stands for no format.
    return record && record->HasFormat() ? record->GetXF() : -1;
}

void TSheet::SetRowXF(std::int32_t row, std::int32_t xf, bool applyToCells) {
    // Taking the format away from a row without a record does nothing, and its cells keep theirs
    // even with applyToCells. A row with a record goes to format 0.
    if (xf < 0) {
        if (!FCells->HasRowRecord(row)) return;
        xf = 0;
    }
    FCells->EnsureRowRecord(row).SetXF(xf);
    if (!applyToCells) return;
    TCellAndRowRecordList* cells = FCells->GetRowList(row);
    if (!cells) return;
    // From the end back, so that deleting a cell does not shift the ones still to come.
    for (std::int32_t i = cells->Count() - 1; i >= 0; --i) {
        const TCell& cell = cells->GetCell(i);
        // A blank cell holds nothing but a format. When its column has the new format too, the row
        // and column already say all it would, and it goes; any other cell takes the format
        // itself.
        if (cell.IsBlank() && GetColumnXF(cell.GetCol()) == xf)
            cells->Delete(i);
        else
            cells->SetXFAt(i, xf);
    }
}

std::int32_t TSheet::GetRowOutlineLevel(std::int32_t row) const {
    // The level is the lowest three bits of the options, so 0 to 7.
    return GetRowOptions(row) & 7;
}

void TSheet::SetRowOutlineLevel(std::int32_t row, std::int32_t level) {
    // A row without a record is at level 0 already, so none is created to say so.
    if (level <= 0 && !FCells->HasRowRecord(row)) return;
    FSheetGlobals->GutsChanged();
    FCells->EnsureRowRecord(row).SetOutlineLevel(level);
}

// Sums the rows from firstRow up to but not including endRow, each height taken 255 times. Rows 2
// to 5 give rows 2, 3 and 4; 5 to 2 gives the same sum negated, so the result works as a signed
// distance.
std::int64_t TSheet::SumRowHeights255(std::int32_t firstRow, std::int32_t endRow) const {
    const std::int32_t from = std::min(firstRow, endRow);
    const std::int32_t to = std::max(firstRow, endRow);
    // Rows without a record of their own take the default height, found once (it looks up the
    // workbook's normal style); past the last row the list holds there are only such rows, summed at once.
    std::int64_t byDefault = -1;
    const auto defaultHeight = [&] {
        if (byDefault < 0) byDefault = GetDefaultRowHeightForRows(false);
        return byDefault;
    };
    // Splits the rows into those the list may hold and those past it. With 10 rows listed, 4 to
    // 100 goes through rows 4 to 9 one by one and takes 90 at the default. When the start is past
    // the list already, listed equals from and the loop does not run.
    const std::int32_t listed = std::min(to, std::max(from, FCells->GetCount()));
    std::int64_t sum = 0;
    for (std::int32_t row = from; row < listed; ++row) {
        // Hidden rows come back as 0 and add nothing; -1 marks a row without a record.
        const std::int32_t height = FCells->GetRowHeight(row, true);
        sum += 255 * (height == -1 ? defaultHeight() : static_cast<std::int64_t>(height));
    }
    // The test keeps the default height from being looked up when no row needs it.
    if (to > listed) sum += 255 * static_cast<std::int64_t>(to - listed) * defaultHeight();
    return endRow >= firstRow ? sum : -sum;
}

// ---- range operations ----

TXlsCellRange CopySourceAfterInsert(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                    std::int32_t rowCount, std::int32_t colCount) {
    // Rows 10 to 12 with room for two copies at row 5 move on by 2 * 3 = 6, to 16 to 18. Room at
    // row 10 itself moves them too. A block whose top lies before destRow stays where it is.
    TXlsCellRange shifted = source;
    if (rowCount > 0 && source.Top >= destRow) {
        const std::int64_t rows = static_cast<std::int64_t>(rowCount) * source.RowCount();
        // The sum is taken in 64 bits and held at the last row, so the result cannot overflow or
        // leave the sheet.
        shifted.Top = static_cast<std::int32_t>(std::min<std::int64_t>(source.Top + rows, MaxRowIndex()));
        shifted.Bottom = static_cast<std::int32_t>(std::min<std::int64_t>(source.Bottom + rows, MaxRowIndex()));
    }
    // Columns follow the same rule, held at the last column.
    if (colCount > 0 && source.Left >= destCol) {
        const std::int64_t cols = static_cast<std::int64_t>(colCount) * source.ColCount();
        shifted.Left = static_cast<std::int32_t>(std::min<std::int64_t>(source.Left + cols, MaxColIndex()));
        shifted.Right = static_cast<std::int32_t>(std::min<std::int64_t>(source.Right + cols, MaxColIndex()));
    }
    return shifted;
}

namespace {
// The kept xlsx objects on the source block are copied with its cells, each copy where the
// drawing puts the copies of its own objects.
void CopyKeptObjectsWithRange(TSheet& sheet, const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                              std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode) {
    // Nothing to copy without kept parts, when the mode leaves objects out, or when no copies are
    // asked for.
    if (!sheet.XlsxKeptParts || copyMode == TRangeCopyMode::None ||
        copyMode == TRangeCopyMode::OnlyFormulasAndNoObjects || (rowCount <= 0 && colCount <= 0))
        return;
    // The kept objects have followed the insertion by now, so the source is looked for where it
    // lies after it.
    const TXlsCellRange shifted = CopySourceAfterInsert(source, destRow, destCol, rowCount, colCount);
    std::vector<std::pair<std::int32_t, std::int32_t>> offsets;
    // Offsets count from the moved source. For rows 10 to 12 copied twice to row 5 it now starts
    // at 16, so the copies go by 5 - 16 = -11 and 8 - 16 = -8. Rows opened move no columns, so the
    // column offset is taken from the source as given.
    for (std::int32_t k = 0; k < rowCount; ++k)
        offsets.emplace_back(destRow + k * source.RowCount() - shifted.Top, destCol - source.Left);
    // The same with rows and columns swapped: the copies lie side by side from destCol, one source
    // width apart.
    for (std::int32_t k = 0; k < colCount; ++k)
        offsets.emplace_back(destRow - source.Top, destCol + k * source.ColCount() - shifted.Left);
    CopyXlsxKeptObjects(sheet.XlsxKeptParts, sheet, shifted, offsets,
                        copyMode == TRangeCopyMode::AllIncludingDontMoveAndSizeObjects);
}
} // namespace

void TSheet::InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                std::int32_t insertMode, const TSheetInfo* sheetInfo) {
    // One call opens rows or columns, not both; the parts below rely on at least one count being
    // 0.
    if (rowCount != 0 && colCount != 0) Raise(TEngineError::InternalError);
    // Before the cells: copied formulas look for the copies of the tables copied with them.
    if (FTables)
        FTables->InsertAndCopyRange(source, destRow, destCol, rowCount, colCount, copyMode, insertMode,
                                    sheetInfo ? *sheetInfo : TSheetInfo());
    // The parts do not agree on the order of insertMode and copyMode: cells, links and notes take
    // insertMode first, the others copyMode first. Both are plain integers, so the compiler does
    // not notice a swap.
    FCells->InsertAndCopyRange(source, insertMode, destRow, destCol, rowCount, colCount, copyMode, sheetInfo);
    // Rows that cells shifted or were copied into carry row records as rows written directly do.
    FCells->EnsureRowRecordsFrom(destRow);
    FMergedCells->InsertAndCopyRange(source, destRow, destCol, rowCount, colCount, copyMode, insertMode, sheetInfo);
    FDataValidations->InsertAndCopyRange(source, destRow, destCol, rowCount, colCount, copyMode, insertMode, sheetInfo);
    FHLinks->InsertAndCopyRange(source, destRow, destCol, rowCount, colCount, insertMode, copyMode, sheetInfo);
    FNotes->InsertAndCopyRange(source, destRow, destCol, rowCount, colCount, insertMode, copyMode);
    // Modes 0 and 1 copy over the cells without opening room.
    if (insertMode >= 2)
        FProtection->ProtectedRanges().ArrangeInsertRange(source.OffsetForInsertMode(destRow, destCol, insertMode),
                                                          rowCount, colCount);
    if (FConditionalFormats)
        FConditionalFormats->InsertAndCopyRange(source, destRow, destCol, rowCount, colCount, copyMode, insertMode,
                                                sheetInfo);
    // The panes follow the place where the room opens, not the source block.
    AdjustFrozenPanes(*FWindow, source.OffsetForInsertMode(destRow, destCol, insertMode), rowCount, colCount);
    if (FDrawing)
        FDrawing->InsertAndCopyRange(source, destRow, destCol, rowCount, colCount, copyMode, insertMode, sheetInfo);
    // The parts below know nothing of source and mode; they get the inserted block and the counts.
    const TXlsCellRange inserted = source.OffsetForInsertMode(destRow, destCol, insertMode);
    // Arranged gives a new object and leaves the old one as it was, so a holder of the old pointer
    // still sees the state before the edit. Null means no object moved, and the pointer must then
    // stay, not be cleared.
    if (XlsxKeptDrawing && (rowCount > 0 || colCount > 0))
        if (auto moved = XlsxKeptDrawing->Arranged(inserted, rowCount, colCount)) XlsxKeptDrawing = std::move(moved);
    // Arranged is declared to return the base type. The cast down is right because the parts'
    // operations give content of their own kind again.
    if (XlsxKeptParts && (rowCount > 0 || colCount > 0))
        if (auto moved = XlsxKeptParts->Arranged(inserted, rowCount, colCount))
            XlsxKeptParts = std::static_pointer_cast<const TXlsxKeptSheetParts>(std::move(moved));
    // Has to come after Arranged above: it looks for the source objects at their moved place, and
    // copies made earlier would be moved on along with the rest.
    CopyKeptObjectsWithRange(*this, source, destRow, destCol, rowCount, colCount, copyMode);
    ForEachChart([&](ISheetChart& chart) { chart.ArrangeInsertRange(inserted, rowCount, colCount, sheetInfo); });
    // Manual breaks belong to whole rows, so they shift only when the block spans all columns. Two
    // copies of a 3-row block shift the breaks from destRow on by 6.
    if (rowCount > 0 && source.Left < 1 && source.Right >= MaxColIndex())
        FSheetGlobals->HPageBreaks().InsertPositions(
            destRow, static_cast<std::int32_t>(static_cast<std::int64_t>(rowCount) * source.RowCount()));
    // Likewise for vertical breaks, with a block that spans all rows.
    if (colCount > 0 && source.Top < 1 && source.Bottom >= MaxRowIndex())
        FSheetGlobals->VPageBreaks().InsertPositions(
            destCol, static_cast<std::int32_t>(static_cast<std::int64_t>(colCount) * source.ColCount()));
}

// Here the counts of removed copies of the range are positive. Parts that share one routine for
// inserting and deleting get them negated, so one deleted copy of the rows reaches the protected
// ranges, tables, panes, kept drawings and charts as -1.
void TSheet::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                         const TSheetInfo* sheetInfo) {
    FCells->DeleteRange(range, rowCount, colCount, sheetInfo);
    // The rows that moved up from below need row records in their new places.
    if (rowCount > 0) FCells->EnsureRowRecordsFrom(range.Top);
    FMergedCells->DeleteRange(range, rowCount, colCount, sheetInfo);
    FDataValidations->DeleteRange(range, rowCount, colCount, sheetInfo);
    // The sheet info stands between the two counts in this call, unlike in its neighbours.
    FHLinks->DeleteRange(range, rowCount, sheetInfo, colCount);
    FNotes->DeleteRange(range, rowCount, colCount);
    FProtection->ProtectedRanges().ArrangeInsertRange(range, -rowCount, -colCount);
    if (FConditionalFormats) FConditionalFormats->DeleteRange(range, rowCount, colCount, sheetInfo);
    if (FTables) FTables->ArrangeInsertRange(range, -rowCount, -colCount, sheetInfo ? *sheetInfo : TSheetInfo());
    AdjustFrozenPanes(*FWindow, range, -rowCount, -colCount);
    if (FDrawing) FDrawing->DeleteRange(range, rowCount, colCount, sheetInfo);
    if (XlsxKeptDrawing && (rowCount > 0 || colCount > 0))
        if (auto moved = XlsxKeptDrawing->Arranged(range, -rowCount, -colCount)) XlsxKeptDrawing = std::move(moved);
    if (XlsxKeptParts && (rowCount > 0 || colCount > 0))
        if (auto moved = XlsxKeptParts->Arranged(range, -rowCount, -colCount))
            XlsxKeptParts = std::static_pointer_cast<const TXlsxKeptSheetParts>(std::move(moved));
    ForEachChart([&](ISheetChart& chart) { chart.ArrangeInsertRange(range, -rowCount, -colCount, sheetInfo); });
    // DeletePositions takes the number of rows removed as a positive count, so there is no change
    // of sign here.
    if (rowCount > 0 && range.Left < 1 && range.Right >= MaxColIndex())
        FSheetGlobals->HPageBreaks().DeletePositions(
            range.Top, static_cast<std::int32_t>(static_cast<std::int64_t>(rowCount) * range.RowCount()));
    if (colCount > 0 && range.Top < 1 && range.Bottom >= MaxRowIndex())
        FSheetGlobals->VPageBreaks().DeletePositions(
            range.Left, static_cast<std::int32_t>(static_cast<std::int64_t>(colCount) * range.ColCount()));
}

void TSheet::MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                       const TSheetInfo* sheetInfo, bool adjustReferences) {
    // A move opens and closes no rows or columns, so frozen panes and page breaks are not told of
    // it.
    FCells->MoveRange(range, newRow, newCol, sheetInfo, adjustReferences);
    FCells->EnsureRowRecordsFrom(newRow);
    // Whole columns take their widths, formats and hidden state along.
    if (range.Top <= 0 && range.Bottom >= MaxRowIndex()) FColumns->MoveColumns(range, newCol, sheetInfo);
    FMergedCells->MoveRange(range, newRow, newCol, sheetInfo);
    FDataValidations->MoveRange(range, newRow, newCol, sheetInfo);
    FHLinks->MoveRange(range, newRow, newCol, sheetInfo);
    FNotes->MoveRange(range, newRow, newCol);
    if (FDrawing) FDrawing->MoveRange(range, newRow, newCol, sheetInfo);
    if (XlsxKeptDrawing)
        if (auto moved = XlsxKeptDrawing->Moved(range, newRow, newCol)) XlsxKeptDrawing = std::move(moved);
    if (XlsxKeptParts)
        if (auto moved = XlsxKeptParts->Moved(range, newRow, newCol))
            XlsxKeptParts = std::static_pointer_cast<const TXlsxKeptSheetParts>(std::move(moved));
    if (FConditionalFormats) FConditionalFormats->MoveRange(range, newRow, newCol, sheetInfo);
    if (FTables) FTables->ArrangeMoveRange(range, newRow, newCol, sheetInfo ? *sheetInfo : TSheetInfo());
    // Up to here the cells and objects themselves have moved. What follows changes the references
    // to them in the drawing and the charts, which then keep pointing at the old place when
    // adjustReferences is false.
    if (!adjustReferences) return;
    if (FDrawing) FDrawing->AdjustRefsForMove(range, newRow, newCol, sheetInfo);
    ForEachChart([&](ISheetChart& chart) { chart.ArrangeMoveRange(range, newRow, newCol, sheetInfo); });
}

void TSheet::ClearRange(const TXlsCellRange& range) {
    // Clears cells, links and objects; merged cells, notes, data validations and conditional
    // formats are not told of it.
    FCells->ClearRange(range);
    FHLinks->ClearRange(range);
    if (FDrawing) FDrawing->ClearRange(range);
    // Cleared already returns the parts' own type, so no cast is needed; null again means that
    // nothing changed.
    if (XlsxKeptParts)
        if (auto kept = XlsxKeptParts->Cleared(range)) XlsxKeptParts = std::move(kept);
}

void TSheet::ClearRangeValues(const TXlsCellRange& range) {
    FCells->ClearRangeValues(range);
}

void TSheet::ClearRangeFormats(const TXlsCellRange& range) {
    FCells->ClearRangeFormats(range);
}

void TSheet::AdjustRefsForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                 const TSheetInfo* sheetInfo) {
    // Changes references only; this sheet's own cells and objects stay in place.
    // InsertAndCopyRange and DeleteRange already pass their edit to the charts, so calling this
    // for the same edit on the same sheet would shift the chart references twice.
    FCells->AdjustRefsForInsert(range, rowCount, colCount, sheetInfo);
    if (FDrawing) FDrawing->AdjustRefsForInsert(range, rowCount, colCount, sheetInfo);
    ForEachChart([&](ISheetChart& chart) { chart.ArrangeInsertRange(range, rowCount, colCount, sheetInfo); });
}

void TSheet::AdjustRefsForMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                               const TSheetInfo* sheetInfo) {
    // The counterpart for a move, with the same limit: a MoveRange with adjustReferences has
    // adjusted this sheet's drawing and charts already.
    FCells->AdjustRefsForMove(range, newRow, newCol, sheetInfo);
    if (FDrawing) FDrawing->AdjustRefsForMove(range, newRow, newCol, sheetInfo);
    ForEachChart([&](ISheetChart& chart) { chart.ArrangeMoveRange(range, newRow, newCol, sheetInfo); });
}

// ---- merged cells ----

TXlsCellRange TSheet::CellMergedBounds(std::int32_t row, std::int32_t col) {
    return FMergedCells->CellMergedBounds(row, col);
}

// The corners may come in any order: (5, 3) and (2, 1) give rows 2 to 5 and columns 1 to 3. The
// two unmerge methods below sort theirs in the same way.
void TSheet::MergeCells(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2, bool absorb) {
    FMergedCells->MergeCells(std::min(row1, row2), std::min(col1, col2), std::max(row1, row2), std::max(col1, col2),
                             absorb);
}

void TSheet::UnmergeCells(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
    FMergedCells->UnmergeCells(std::min(row1, row2), std::min(col1, col2), std::max(row1, row2), std::max(col1, col2));
}

void TSheet::UnmergeAllInRange(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                               bool containedOnly) {
    FMergedCells->UnmergeAllInRange(std::min(row1, row2), std::min(col1, col2), std::max(row1, row2),
                                    std::max(col1, col2), containedOnly);
}

// Splits the columns of a header row into the blocks that carry one button each, a merged cell
// being one block. Columns 1 to 5 with 2 and 3 merged give (1,1), (2,3), (4,4) and (5,5). The
// result is empty when lastCol is before firstCol.
std::vector<std::pair<std::int32_t, std::int32_t>>
TSheet::GetAutoFilterColumnBlocks(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) {
    std::vector<std::pair<std::int32_t, std::int32_t>> blocks;
    std::int32_t c = firstCol;
    while (c <= lastCol) {
        TXlsCellRange merged = CellMergedBounds(row, c);
        if (merged.IsNull()) merged = TXlsCellRange::Create(row, c, row, c);
        // A merged cell that starts left of firstCol is passed over, since its first column is not
        // in the range. One that runs past lastCol is taken whole, so a block can end beyond it.
        if (merged.Left == c) blocks.emplace_back(merged.Left, merged.Right);
        // A damaged range that ends left of c must not stall the walk.
        c = std::max(merged.Right, c) + 1;
    }
    return blocks;
}

} // namespace sorvelin::engine

namespace sorvelin::engine {

namespace {

// PROTECT, OBJPROTECT and SCENPROTECT: on, off, or not there.
std::optional<bool> WordFlag(const TBaseProtectRecord* record) {
    // A missing record is not the same as one that says off: the caller picks a different default
    // for each kind.
    if (!record) return std::nullopt;
    return record->IsProtected();
}

} // namespace

// Index 0 is the sheet's protection, 1 its objects and 2 its scenarios; 3 to 15 are what the user
// may still do. Without records the sheet is unprotected, but objects and scenarios count as
// covered.
std::array<bool, 16> TSheet::GetProtectionOptions() const {
    std::array<bool, 16> options{};
    options[0] = WordFlag(FProtection->Protect()).value_or(false);
    options[1] = WordFlag(FProtection->ObjProtect()).value_or(true);
    options[2] = WordFlag(FProtection->ScenProtect()).value_or(true);
    // The feature header, when there is one, has the last word on objects and scenarios. The cast
    // gives null for a missing header and for a record of another kind, and both take the defaults
    // below.
    if (const auto* sp = dynamic_cast<const TSheetProtectRecord*>(FProtection->SheetProtect())) {
        // The header's flags say what is allowed, the first options what is protected, hence the
        // negation.
        options[1] = !sp->GetFlag(0);
        options[2] = !sp->GetFlag(1);
        // The flags lag one behind the options, as index 0 has no flag: option 3 is flag 2 and
        // option 15 is flag 14.
        for (std::int32_t i = 3; i < 16; ++i)
            options[static_cast<std::size_t>(i)] = sp->GetFlag(i - 1);
    } else {
        options[11] = true; // select locked cells
        options[15] = true; // select unlocked cells
    }
    return options;
}

void TSheet::SetProtectionOptions(const std::array<bool, 16>& options) {
    // The three records are replaced even when the option is off, so each then exists with a
    // definite value. The password is not touched.
    FProtection->SetProtect(std::make_unique<TBaseProtectRecord>(TSheetProtection::ProtectId, options[0]));
    FProtection->SetScenProtect(std::make_unique<TBaseProtectRecord>(TSheetProtection::ScenProtectId, options[2]));
    FProtection->SetObjProtect(std::make_unique<TBaseProtectRecord>(TSheetProtection::ObjProtectId, options[1]));
    // An existing header is changed in place, which keeps whatever else it holds.
    auto* sp = dynamic_cast<TSheetProtectRecord*>(FProtection->SheetProtect());
    if (!sp) {
        auto created = TSheetProtectRecord::CreateNew();
        sp = created.get();
        // Ownership passes to the protection, while sp keeps pointing at the same object for the
        // lines below.
        FProtection->SetSheetProtect(TRecordPtr(created.release()));
    }
    // The reverse of the mapping in GetProtectionOptions, so the options read back are those set
    // here: true for objects clears flag 0, which is read as true again. A change to one must be
    // made in both.
    sp->SetFlag(0, !options[1]);
    sp->SetFlag(1, !options[2]);
    for (std::int32_t i = 3; i < 16; ++i)
        sp->SetFlag(i - 1, options[static_cast<std::size_t>(i)]);
}

} // namespace sorvelin::engine
