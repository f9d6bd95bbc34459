// Range insertion, deletion, moves and clearing on a row container. Cells
// move between rows by being taken out and put back, so the rows' add and
// delete hooks (the sheet's formula list) stay in step. References are
// adjusted while every cell is still at its old place: the formula arrangers
// judge whether a formula moves from the cell's position before the change.
#include <algorithm>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/BaseRowColList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace {

// Tests with <= and >= rather than equality, so a range running past either edge of the sheet
// still counts as whole rows. The answer decides between moving complete row lists, row records
// included, and moving cells column by column.
bool CoversWholeRows(const TXlsCellRange& r) {
    return r.Left <= 0 && r.Right >= MaxColIndex();
}

// Mode 2 copies no cell, modes 1 and 3 let through just the cells that answer true to
// CopiedWithFormulasOnly, and every other value copies all. Mode 5 also passes here; CopyForRange
// then turns its cell records into blanks.
bool CopyAllowed(const TCell& cell, std::int32_t copyMode) {
    switch (copyMode) {
    case 2:
        return false;
    case 1:
    case 3:
        return cell.CopiedWithFormulasOnly();
    default:
        return true;
    }
}

// A copy of the cell at the column, its references offset for the copy.
TCell CopyForRange(const TCell& cell, std::int32_t col, std::int32_t copyMode, const TXlsCellRange& source,
                   std::int32_t sourceRow, std::int32_t rowOffset, std::int32_t colOffset,
                   const TSheetInfo* sheetInfo) {
    // Mode 5 keeps the look and drops the content: a cell record becomes a blank with the same XF.
    // Entries that are not cell records fall through and are cloned in full.
    if (copyMode == 5 && cell.IsCellRecord()) return TCell::CreateBlank(col, cell.GetXF());
    TCell copy = cell.CloneAtCol(col, sheetInfo);
    // The clone is told the position of its source, not its own, before its references are
    // arranged. Since col is the target column, col - colOffset gives back the source column: a
    // copy at column 7 with offset 4 comes from column 3.
    if (TFormulaRecord* formula = copy.AsFormulaRecord()) {
        formula->Row = sourceRow;
        formula->Col = col - colOffset;
    }
    if (TBaseRowColRecord* record = copy.GetRecord())
        record->ArrangeCopyRange(source, sourceRow, rowOffset, colOffset, sheetInfo);
    return copy;
}

// Takes the entry out of its row with the row's delete hook; the record stays alive.
TCell TakeOut(TBaseRowColRecordList& row, std::int32_t index) {
    // The hook runs first because it needs the entry still at its index; after ExtractAt that
    // index names the next entry.
    row.OnDelete(row.GetCell(index), index);
    return row.ExtractAt(index);
}

// Puts the cell into the row; with keepExisting a cell already in its column
// wins and the new one is freed.
void PutIn(TBaseRowColRecordList& row, const TCell& cell, bool keepExisting) {
    // When the column is not found, Find leaves the index at the insertion point, which keeps the
    // row sorted by column.
    std::int32_t index = 0;
    if (row.Find(cell.GetCol(), index)) {
        if (keepExisting) {
            // The cell has already left its old row, so no row owns its record any more and it
            // must be freed here.
            cell.FreeRecord();
            return;
        }
        row.ReplaceAt(index, cell);
    } else {
        row.InsertAt(index, cell);
    }
}

// The cells of the row inside the columns, taken out.
std::vector<TCell> TakeOutColumns(TBaseRowColRecordList& row, std::int32_t first, std::int32_t last) {
    // The index never advances, because each removal brings the next entry to the same place.
    // Entries are returned in column order, and the row may be refilled while the caller works
    // through them.
    std::vector<TCell> taken;
    std::int32_t index = 0;
    row.Find(first, index);
    while (index < row.Count() && row.GetCell(index).GetCol() <= last)
        taken.push_back(TakeOut(row, index));
    return taken;
}

// Deletes the entries for good, unlike TakeOutColumns. Nothing closes the gap: entries right of
// the last column keep their columns.
void DeleteColumns(TBaseRowColRecordList& row, std::int32_t first, std::int32_t last) {
    std::int32_t index = 0;
    row.Find(first, index);
    while (index < row.Count() && row.GetCell(index).GetCol() <= last)
        row.Delete(index);
}

} // namespace

// Throws when a cell in columns left..right at or below destRow would be pushed past the last row.
// It changes nothing, so it has to run before the first edit of an insertion.
void TBaseRowColList::CheckShiftedCellsFit(std::int32_t destRow, std::int32_t left, std::int32_t right,
                                           std::int64_t pushed) const {
    // Goes upwards from the last row and stops at the first row that still fits after the push, as
    // the rows above it fit too. The 64-bit row keeps row + pushed from overflowing.
    for (std::int64_t row = GetCount() - 1; pushed > 0 && row >= destRow && row + pushed > MaxRowIndex(); --row)
        if (const TBaseRowColRecordList* list = TryGetRow(static_cast<std::int32_t>(row))) {
            // Find gives the first entry at or right of the left column, so comparing that one
            // entry with the right column settles the whole row.
            std::int32_t at = 0;
            list->Find(left, at);
            if (at < list->Count() && list->GetCell(at).GetCol() <= right)
                Raise(TEngineError::TooManyRows, {row + pushed + 1, MaxRowIndex() + 1});
        }
}

// Inserts rowCount copies of the source downwards or colCount copies to the right. Rows are built
// one by one and inserted whole; for a partial-width source, ShiftCellsBack then brings the cells
// beside the block back up. Columns are filled cell by cell.
void TBaseRowColList::InsertAndCopyRange(const TXlsCellRange& source, std::int32_t insertMode, std::int32_t destRow,
                                         std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                         std::int32_t copyMode, const TSheetInfo* sheetInfo) {
    const TXlsCellRange inserted = source.OffsetForInsertMode(destRow, destCol, insertMode);
    const std::int32_t height = source.RowCount();
    const std::int32_t width = source.ColCount();
    const bool wholeRows = CoversWholeRows(source);
    // A source at or below the insertion point slides down as rows go in above it, so its rows
    // must be looked up at a moving index.
    const bool sourceBelow = source.Top >= destRow;
    // Cells shifted down push on only the cells of their own columns: one of those pushed off the sheet fails the
    // edit before anything changes.
    if (!wholeRows)
        CheckShiftedCellsFit(destRow, destCol, destCol + width - 1,
                             static_cast<std::int64_t>(std::max(rowCount, 0)) * height);
    // Must come after the fit check, which may throw, and before rows are inserted, as formulas
    // are judged by their old positions.
    AdjustRefsForInsert(inserted, rowCount, colCount, sheetInfo);

    if (rowCount > 0) {
        // Counts the rows inserted so far when the source lies below. With source rows 5..6 and
        // destRow 2, the first new row reads row 5; that pushes old row 6 to 7, and the second
        // reads 6 + 1 = 7.
        std::int32_t shift = 0;
        std::int32_t d = destRow;
        for (std::int32_t copy = 0; copy < rowCount; ++copy) {
            for (std::int32_t s = source.Top; s <= source.Bottom; ++s) {
                const std::int32_t sourceRow = s + shift;
                const bool sourceExists = sourceRow < GetCount();
                // Both conditions are needed: a missing source row above the end of the list must
                // still insert an empty row, or the rows below would not move down.
                if (!sourceExists && d >= GetCount()) {
                    // Nothing left to copy in this pass: the rest of the copy is empty rows past the end.
                    const std::int32_t left = source.Bottom - s + 1;
                    d += left;
                    if (sourceBelow) shift += left;
                    break;
                }
                TBaseRowColRecordList* from = sourceExists ? TryGetRow(sourceRow) : nullptr;
                auto rowList = NewRowList(from ? from->Count() : 0);
                if (from && copyMode != 2) {
                    // Row records go along just for whole rows; a partial-width copy must not
                    // bring the source row's height or format to its neighbours.
                    if (wholeRows) rowList->CopyRowRecordFrom(*from, sheetInfo, true);
                    const std::int64_t k = static_cast<std::int64_t>(rowCount) * height;
                    for (std::int32_t i = 0; i < from->Count(); ++i) {
                        const TCell& cell = from->GetCell(i);
                        const std::int32_t col = cell.GetCol();
                        // Entries are sorted by column, so those left of the source are skipped
                        // and the first one right of it ends the row.
                        if (col < source.Left) continue;
                        if (col > source.Right) break;
                        if (!CopyAllowed(cell, copyMode)) continue;
                        const std::int32_t newCol = col + (destCol - source.Left);
                        // A copy of whole rows placed right of column A loses what would pass the last column.
                        if (newCol > MaxColIndex()) break;
                        // The offset is measured from where the source row ends up after the whole
                        // insertion, since references were already adjusted for it. With source
                        // rows 5..6, destRow 2 and one copy, k is 2, so the first row has base 7
                        // and offset 2 - 7 = -5.
                        const std::int64_t base = s + (sourceBelow && inserted.HasCol(newCol) ? k : 0);
                        const auto rowOffset = static_cast<std::int32_t>(d - base);
                        rowList->InsertAt(rowList->Count(), CopyForRange(cell, newCol, copyMode, source, sourceRow,
                                                                         rowOffset, destCol - source.Left, sheetInfo));
                    }
                }
                // An empty row past the end is not stored. Once a later row has data, the loop
                // below adds the skipped rows so that the new one lands exactly at d.
                if (rowList->HasData() || d < GetCount()) {
                    while (GetCount() < d)
                        AddRow(NewRowList(0));
                    // Cells beside the inserted ones come back up below, so the rows may run past the last one
                    // meanwhile (what stays down was checked above).
                    if (wholeRows)
                        InsertRowAt(d, std::move(rowList));
                    else
                        FRows.insert(FRows.begin() + d, std::move(rowList));
                }
                ++d;
                if (sourceBelow) ++shift;
            }
        }
        // Whole rows were inserted even for a narrow block, so the cells outside its columns now
        // sit rowCount * height rows too low.
        if (!wholeRows)
            ShiftCellsBack(destRow, destCol, static_cast<std::int32_t>(static_cast<std::int64_t>(rowCount) * height),
                           destCol + width - 1);
    }

    if (colCount > 0) {
        // This block opens no gap itself: it expects the columns to have been shifted already and
        // reads a source at or right of destCol from its shifted place. With Left 4, destCol 2,
        // two copies and width 3, the shift is 6 and column 4 is read at 10.
        const std::int32_t shift =
            source.Left >= destCol ? static_cast<std::int32_t>(static_cast<std::int64_t>(colCount) * width) : 0;
        std::int32_t c = destCol;
        for (std::int32_t copy = 0; copy < colCount; ++copy) {
            for (std::int32_t g = source.Left; g <= source.Right; ++g, ++c) {
                if (copyMode == 2) continue;
                // Clamped to the rows present, as a source of whole columns reaches far below the
                // last stored row.
                const std::int32_t last = std::min(source.Bottom, GetCount() - 1);
                for (std::int32_t i = source.Top; i <= last; ++i) {
                    // The same below the last row for whole columns placed under row 1.
                    if (static_cast<std::int64_t>(destRow) + (i - source.Top) > MaxRowIndex()) break;
                    TBaseRowColRecordList* from = TryGetRow(i);
                    std::int32_t index = 0;
                    if (!from || !from->Find(g + shift, index)) continue;
                    const TCell& cell = from->GetCell(index);
                    if (!CopyAllowed(cell, copyMode)) continue;
                    // The copy is complete before EnsureRow may add rows, so the reference into
                    // the source row is no longer needed by then.
                    const TCell copied =
                        CopyForRange(cell, c, copyMode, source, i, destRow - source.Top, c - (g + shift), sheetInfo);
                    PutIn(EnsureRow(destRow + (i - source.Top)), copied, false);
                }
            }
        }
    }
}

// Undoes a whole-row insertion of n rows at firstRow for everything outside firstCol..lastCol.
// Going from top to bottom matters: each target row is either a new one or has already given up
// its own outside cells.
void TBaseRowColList::ShiftCellsBack(std::int32_t firstRow, std::int32_t firstCol, std::int32_t n,
                                     std::int32_t lastCol) {
    if (n <= 0) return;
    // An empty row list stands in for a missing source row, so the target takes over the absence
    // of a row record instead of keeping a stale one.
    auto none = NewRowList(0);
    for (std::int32_t r = firstRow + n; r < GetCount(); ++r) {
        TBaseRowColRecordList* from = TryGetRow(r);
        TBaseRowColRecordList* to = TryGetRow(r - n);
        if (!to && !(from && from->HasData())) continue;
        if (!to) to = &EnsureRow(r - n);
        to->TakeRowRecordFrom(from ? *from : *none);
        if (!from) continue;
        // The index moves on just for cells that stay; taking one out brings the next to the same
        // index.
        for (std::int32_t i = 0; i < from->Count();) {
            const std::int32_t col = from->GetCell(i).GetCol();
            if (col >= firstCol && col <= lastCol) {
                ++i;
                continue;
            }
            PutIn(*to, TakeOut(*from, i), true);
        }
    }
    // The last rows may have handed everything up, so trailing rows without data are dropped and
    // the row count does not keep the inserted height.
    while (GetCount() > 0) {
        TBaseRowColRecordList* last = TryGetRow(GetCount() - 1);
        if (last && last->HasData()) break;
        FRows.pop_back();
    }
}

// Closes the gap left by a deleted partial-width block: with firstRow 3 and n 2, the cells of row
// 5 go to row 3. Row records stay where they are. The caller must have emptied the gap, because a
// cell still there wins over the one moving up.
void TBaseRowColList::ShiftCellsUp(std::int32_t firstRow, std::int32_t firstCol, std::int32_t n, std::int32_t lastCol) {
    if (n <= 0) return;
    for (std::int32_t r = firstRow + n; r < GetCount(); ++r) {
        TBaseRowColRecordList* from = TryGetRow(r);
        if (!from) continue;
        std::vector<TCell> moving = TakeOutColumns(*from, firstCol, lastCol);
        if (moving.empty()) continue;
        TBaseRowColRecordList& to = EnsureRow(r - n);
        for (const TCell& cell : moving)
            PutIn(to, cell, true);
    }
}

void TBaseRowColList::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  const TSheetInfo* sheetInfo) {
    // Formulas judge their own position before anything moves.
    AdjustEntriesForInsert(range, -rowCount, -colCount, sheetInfo);
    const std::int32_t height = range.RowCount();
    const std::int32_t width = range.ColCount();
    const bool wholeRows = CoversWholeRows(range);
    if (rowCount > 0) {
        // Computed in 64 bits and cut to the stored rows. With Top 2, height 2, two copies and 5
        // stored rows, end is min(5, 6) = 5 and rows 4, 3 and 2 go. A range below the last row
        // gives last < Top and empty loops.
        const std::int64_t end =
            std::min<std::int64_t>(GetCount(), range.Top + static_cast<std::int64_t>(rowCount) * height);
        const auto last = static_cast<std::int32_t>(end - 1);
        if (wholeRows) {
            if (last >= range.Top) DeleteRows(range.Top, last - range.Top + 1);
            // Removing from the bottom keeps the smaller indexes valid for the rows still to go.
            for (std::int32_t r = last; r >= range.Top; --r)
                RemoveRowAt(r);
        } else {
            for (std::int32_t r = last; r >= range.Top; --r)
                if (TBaseRowColRecordList* row = TryGetRow(r)) DeleteColumns(*row, range.Left, range.Right);
        }
    }
    if (colCount > 0) {
        const std::int32_t last = std::min(range.Bottom, GetCount() - 1);
        for (std::int32_t r = std::max(range.Top, 0); r <= last; ++r)
            if (TBaseRowColRecordList* row = TryGetRow(r)) DeleteColumns(*row, range.Left, range.Right);
        ShiftColsForArea(range, -colCount, sheetInfo);
    }
    // Runs last, when the block's columns are empty; whole rows need no shift, since removing them
    // already closed the gap.
    if (rowCount > 0 && !wholeRows)
        ShiftCellsUp(range.Top, range.Left, static_cast<std::int32_t>(static_cast<std::int64_t>(rowCount) * height),
                     range.Right);
    (void)width;
}

// Moves the cells of the range to a new top left corner, overwriting what was there. With
// adjustAll the references are adjusted once beforehand; without it, just the moved entries are
// arranged, each after it is placed and with its old row.
void TBaseRowColList::MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                const TSheetInfo* sheetInfo, bool adjustAll) {
    if (adjustAll) AdjustRefsForMove(range, newRow, newCol, sheetInfo);
    const std::int32_t rowOffset = newRow - range.Top;
    const std::int32_t colOffset = newCol - range.Left;
    const TXlsCellRange dest = range.OffsetTo(newRow, newCol);
    // Moving down starts at the bottom row so that no source row is overwritten before it is read:
    // rows 2..4 moved to 3 go as 4 to 5, 3 to 4, 2 to 3. Otherwise the order is top to bottom.
    const bool down = range.Top < newRow;
    const std::int32_t first = down ? range.Bottom : range.Top;
    const std::int32_t step = down ? -1 : 1;
    const std::int32_t stop = (down ? range.Top : range.Bottom) + step;

    // Whole rows that keep their columns move as complete lists, so the row record travels along
    // and no cell is handled singly.
    if (CoversWholeRows(range) && newCol == 0) {
        for (std::int32_t e = first; e != stop; e += step) {
            const std::int32_t d = e + rowOffset;
            std::unique_ptr<TBaseRowColRecordList> moving;
            if (e < GetCount()) {
                moving = ClearRowAt(e);
                // An empty list fills the slot, as the row indexes of the list must not change
                // during the move.
                FRows[static_cast<std::size_t>(e)] = NewRowList(0);
            }
            // A source row that does not exist still empties an existing target row; past the end
            // there is nothing to move or clear.
            if (!moving && d >= GetCount()) continue;
            if (TBaseRowColRecordList* old = TryGetRow(d)) old->ClearAll();
            if (!moving) moving = NewRowList(0);
            TBaseRowColRecordList* placed = moving.get();
            PutRowAt(std::move(moving), d);
            if (!adjustAll)
                for (std::int32_t i = 0; i < placed->Count(); ++i)
                    ArrangeMovedEntry(placed->GetCell(i), e, range, newRow, newCol, sheetInfo);
        }
        return;
    }

    for (std::int32_t e = first; e != stop; e += step) {
        const std::int32_t d = e + rowOffset;
        TBaseRowColRecordList* from = TryGetRow(e);
        TBaseRowColRecordList* to = TryGetRow(d);
        if (!to) {
            if (e >= GetCount()) continue;
            to = &EnsureRow(d);
            // Fetched again because EnsureRow may have changed the list since the first lookup.
            from = TryGetRow(e);
        }
        // Cells in the way go, except those of the source that move anyway.
        std::int32_t index = 0;
        to->Find(dest.Left, index);
        while (index < to->Count() && to->GetCell(index).GetCol() <= dest.Right) {
            // Matters when the block moves sideways within its own rows: columns 1..3 moved to
            // 2..4 keep the cells in 2 and 3, which are about to be taken out, and delete the one
            // in 4.
            if (range.HasCell(d, to->GetCell(index).GetCol()))
                ++index;
            else
                to->Delete(index);
        }
        if (!from) continue;
        // All source cells leave the row before the first is put back, so overlapping columns
        // cannot overwrite a cell not yet moved.
        for (const TCell& cell : TakeOutColumns(*from, range.Left, range.Right)) {
            const TCell moved = cell.WithCol(cell.GetCol() + colOffset);
            PutIn(*to, moved, false);
            if (!adjustAll) ArrangeMovedEntry(moved, e, range, newRow, newCol, sheetInfo);
        }
    }
}

void TBaseRowColList::ClearRange(const TXlsCellRange& range) {
    for (std::int32_t r = std::min(range.Bottom, GetCount() - 1); r >= std::max(range.Top, 0); --r)
        if (TBaseRowColRecordList* row = TryGetRow(r)) DeleteColumns(*row, range.Left, range.Right);
}

// Turns each filled cell into a blank with the same XF. Entries are replaced and not removed, so
// the index advances every time and formats survive.
void TBaseRowColList::ClearRangeValues(const TXlsCellRange& range) {
    for (std::int32_t r = std::min(range.Bottom, GetCount() - 1); r >= std::max(range.Top, 0); --r) {
        TBaseRowColRecordList* row = TryGetRow(r);
        if (!row) continue;
        std::int32_t index = 0;
        row->Find(range.Left, index);
        for (; index < row->Count() && row->GetCell(index).GetCol() <= range.Right; ++index) {
            const TCell& cell = row->GetCell(index);
            if (!cell.IsBlank()) row->ReplaceAt(index, TCell::CreateBlank(cell.GetCol(), cell.GetXF()));
        }
    }
}

// The counterpart of ClearRangeValues: content stays and the format goes back to XF 0. A blank
// holds nothing but its format, so it is deleted, and the index then stays for the entry that
// follows.
void TBaseRowColList::ClearRangeFormats(const TXlsCellRange& range) {
    for (std::int32_t r = std::min(range.Bottom, GetCount() - 1); r >= std::max(range.Top, 0); --r) {
        TBaseRowColRecordList* row = TryGetRow(r);
        if (!row) continue;
        std::int32_t index = 0;
        row->Find(range.Left, index);
        while (index < row->Count() && row->GetCell(index).GetCol() <= range.Right) {
            if (row->GetCell(index).IsBlank()) {
                row->Delete(index);
                continue;
            }
            if (row->GetCell(index).IsCellRecord()) row->SetXFAt(index, 0);
            ++index;
        }
    }
}

} // namespace sorvelin::engine
