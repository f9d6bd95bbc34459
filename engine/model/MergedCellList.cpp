/*
 * Keeps a sheet's merged ranges as a list, FRanges, and finds them by area through FSpatialIndex,
 * a tree of pointers to the same cells. The tree is rebuilt lazily: methods that change the list
 * set FIndexDirty, and those that search by area call EnsureIndex first. A cell's Index is its
 * position in the list and can be relied on just while the tree is up to date. Where cells are to
 * be deleted or shifted, the tree is cleared beforehand so that it does not keep pointers to them.
 */
#include "engine/model/MergedCellList.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {
// The two insert modes that do not shift cells.
constexpr std::int32_t MergedCellListInsertModeNoneDown = 0;
constexpr std::int32_t MergedCellListInsertModeNoneRight = 1;
constexpr std::int32_t MergedCellListCopyModeNone = 2;
} // namespace

TMergedCellList::TMergedCellList()
    : FRanges(std::make_unique<TRangeValuesList>(RangesPerRecord, false, false, false, false)) {}

TMergedCellList::~TMergedCellList() = default;

// Makes no check for overlaps and leaves the tree for later, so adding many cells in a row costs
// one rebuild at the next search.
void TMergedCellList::Add(std::unique_ptr<TMergedCell> cell) {
    FRanges->Add(std::move(cell));
    FIndexDirty = true;
}

// Ranges that are reversed, outside the sheet or just one cell are dropped silently. Overlaps with
// existing merges are not looked for; MergeCells with absorb does that.
void TMergedCellList::AddMerged(const TXlsCellRange& range) {
    if (range.Top < 0 || range.Top > range.Bottom || range.Bottom > MaxRowIndex()) return;
    if (range.Left < 0 || range.Left > range.Right || range.Right > MaxColIndex()) return;
    if (range.IsOneCell()) return;
    Add(std::make_unique<TMergedCell>(range.Top, range.Left, range.Bottom, range.Right));
}

void TMergedCellList::EnsureIndex() {
    if (!FIndexDirty) return;
    FSpatialIndex.Clear();
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        TMergedCell& cell = Entry(i);
        // Search callbacks receive a cell and not its place in the list; Index lets them note
        // which positions to delete.
        cell.Index = i;
        FSpatialIndex.Add(&cell);
    }
    FIndexDirty = false;
}

TXlsCellRange TMergedCellList::CellMergedBounds(std::int32_t row, std::int32_t col) {
    EnsureIndex();
    // A cell outside any merge is its own bounds, so this stays the result when the query finds
    // nothing. With a merge over rows 1 to 2 and columns 1 to 2, asking for (2, 2) gives that
    // whole block.
    TXlsCellRange result = TXlsCellRange::Create(row, col, row, col);
    FSpatialIndex.Query(row, col, row, col, false, [&](const TMergedCell* cell) {
        result = TXlsCellRange::Create(cell->FirstRow, cell->FirstCol, cell->LastRow, cell->LastCol);
    });
    return result;
}

TXlsCellRange TMergedCellList::GetMergedCell(std::int32_t index) const {
    return FRanges->GetRange(index).ToCellRange(true);
}

// Start with position at 0 and call again until a null range comes back. position moves on with
// each range returned and stays put at the end.
TXlsCellRange TMergedCellList::GetNextMergedCell(std::int32_t& position) const {
    if (position < 0 || position >= GetCount()) return TXlsCellRange::CreateNull();
    return GetMergedCell(position++);
}

void TMergedCellList::Clear() {
    FSpatialIndex.Clear();
    FRanges->Clear();
    FIndexDirty = true;
}

void TMergedCellList::CopyFrom(const TMergedCellList& other) {
    // Copying a list onto itself is refused before anything changes.
    if (&other == this) Raise(TEngineError::AdapterInternalError);
    FRanges->CopyFrom(other.FRanges.get());
    FIndexDirty = true;
}

// Deletes from the highest position down, so that one deletion does not shift those still to come:
// {5, 2, 5} becomes {2, 5}, then 5 goes before 2. Repeated positions must be dropped first, or a
// second delete would hit another cell. The caller's vector is changed.
void TMergedCellList::DeletePositions(std::vector<std::int32_t>& positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        FRanges->Delete(*it);
}

void TMergedCellList::MergeCells(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2, bool absorb) {
    EnsureIndex();
    std::vector<std::int32_t> noted;
    if (absorb) {
        bool changed;
        // Grows the rectangle until no merge it touches sticks out. Take a request for (0,0)-(1,0)
        // with merges (1,0)-(2,1) and (0,1)-(0,3): the first stretches it to (0,0)-(2,1), which
        // now touches the second, and the result is (0,0)-(2,3). One pass would not be enough.
        do {
            changed = false;
            FSpatialIndex.Query(r1, c1, r2, c2, false, [&](const TMergedCell* cell) {
                if (cell->FirstRow < r1) r1 = cell->FirstRow, changed = true;
                if (cell->FirstCol < c1) c1 = cell->FirstCol, changed = true;
                if (cell->LastRow > r2) r2 = cell->LastRow, changed = true;
                if (cell->LastCol > c2) c2 = cell->LastCol, changed = true;
                // Further passes meet the same cells again, so a position can be noted several
                // times; DeletePositions removes the repeats.
                noted.push_back(cell->Index);
            });
        } while (changed);
    }
    auto cell = std::make_unique<TMergedCell>(r1, c1, r2, c2);
    // The count before the addition is the new cell's position at the end of the list, so the
    // positions already noted still hold after it is added.
    cell->Index = GetCount();
    TMergedCell* added = cell.get();
    FRanges->Add(std::move(cell));
    // With nothing to absorb, the tree is still right for the other cells and takes the new one
    // directly, with no rebuild. Without absorb this is the path taken, and overlaps are not
    // looked for.
    if (noted.empty()) {
        FSpatialIndex.Add(added);
        return;
    }
    FSpatialIndex.Clear();
    FIndexDirty = true;
    DeletePositions(noted);
}

void TMergedCellList::UnmergeCells(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2) {
    bool removed = false;
    // Removes merges with exactly these corners, not those that just overlap. Going backwards
    // means a deletion does not make the loop pass over a cell, and reading the list itself needs
    // no tree.
    for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
        const TMergedCell& cell = Entry(i);
        if (cell.FirstRow == r1 && cell.FirstCol == c1 && cell.LastRow == r2 && cell.LastCol == c2) {
            FRanges->Delete(i);
            removed = true;
        }
    }
    // When nothing matched, the tree remains valid and is kept.
    if (removed) {
        FSpatialIndex.Clear();
        FIndexDirty = true;
    }
}

void TMergedCellList::UnmergeAllInRange(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2,
                                        bool containedOnly) {
    EnsureIndex();
    std::vector<std::int32_t> noted;
    // Positions are gathered first and deleted after the walk, since deleting inside the callback
    // would free cells the query is still visiting.
    FSpatialIndex.Query(r1, c1, r2, c2, containedOnly, [&](const TMergedCell* cell) { noted.push_back(cell->Index); });
    if (noted.empty()) return;
    FSpatialIndex.Clear();
    FIndexDirty = true;
    DeletePositions(noted);
}

void TMergedCellList::MergeRange(TMergedCellList& source, const TXlsCellRange& sourceRange, std::int32_t destRow,
                                 std::int32_t destCol) {
    source.EnsureIndex();
    // The shift from source to destination: a source range starting at row 2 copied to row 10
    // gives dr = 8.
    const std::int32_t dr = destRow - sourceRange.Top;
    const std::int32_t dc = destCol - sourceRange.Left;
    std::vector<TExcelRange> found;
    source.FSpatialIndex.Query(
        sourceRange.Top, sourceRange.Left, sourceRange.Bottom, sourceRange.Right, false, [&](const TMergedCell* cell) {
            // Clips each merge to the source range before shifting. A merge over rows 1 to 4 with
            // a source range of rows 2 to 3 is cut to 2 to 3 and lands on 10 to 11. If the
            // clipping leaves a single cell, there is nothing to merge.
            TExcelRange r(std::max(cell->FirstRow, sourceRange.Top), std::max(cell->FirstCol, sourceRange.Left),
                          std::min(cell->LastRow, sourceRange.Bottom), std::min(cell->LastCol, sourceRange.Right));
            if (r.IsSingleCell()) return;
            found.emplace_back(r.FirstRow + dr, r.FirstCol + dc, r.LastRow + dr, r.LastCol + dc);
        });
    // Collected first in every case: merging while the query walks the same
    // tree would change it under the walk.
    for (const TExcelRange& r : found)
        MergeCells(r.FirstRow, r.FirstCol, r.LastRow, r.LastCol, true);
}

void TMergedCellList::ExtendDimensions(TXlsCellRange& range) const {
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TMergedCell& cell = Entry(i);
        // A Left of -1 means no column has been seen yet; without that test it would stay below
        // any real column. Right is raised to one past the last column, while Bottom is raised to
        // the last row itself.
        if (range.Left == -1 || range.Left > cell.FirstCol) range.Left = cell.FirstCol;
        range.Right = std::max(range.Right, cell.LastCol + 1);
        range.Top = std::min(range.Top, cell.FirstRow);
        range.Bottom = std::max(range.Bottom, cell.LastRow);
    }
}

void TMergedCellList::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  const TSheetInfo* sheetInfo) {
    FSpatialIndex.Clear();
    FIndexDirty = true;
    // A deletion is passed on as an insertion with negative counts, so both go through the same
    // shifting code.
    FRanges->ArrangeInsertRange(range, -rowCount, -colCount, sheetInfo);
}

void TMergedCellList::InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                         std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                         std::int32_t insertMode, const TSheetInfo* sheetInfo) {
    FSpatialIndex.Clear();
    FIndexDirty = true;
    // The cells are shifted first and the copies added after, so the shift does not move the new
    // copies. The two modes tested here leave existing merges where they are.
    if (insertMode != MergedCellListInsertModeNoneDown && insertMode != MergedCellListInsertModeNoneRight)
        FRanges->ArrangeInsertRange(range.OffsetForInsertMode(destRow, destCol, insertMode), rowCount, colCount,
                                    sheetInfo);
    if (copyMode != MergedCellListCopyModeNone)
        FRanges->CopyRangesForInsert(range, destRow, destCol, rowCount, colCount);
}

void TMergedCellList::MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                const TSheetInfo* sheetInfo) {
    FSpatialIndex.Clear();
    FIndexDirty = true;
    FRanges->MoveRange(range, destRow, destCol, sheetInfo);
}

// Passes true to the query, as SaveRangeToStream does, so the count agrees with the cells written
// there. It also brings the tree up to date, which that method relies on.
std::int32_t TMergedCellList::CountRangeRecords(const TXlsCellRange& range) {
    EnsureIndex();
    std::int32_t n = 0;
    FSpatialIndex.Query(range.Top, range.Left, range.Bottom, range.Right, true, [&](const TMergedCell*) { ++n; });
    return n;
}

std::int64_t TMergedCellList::TotalSize(const TXlsCellRange& range) {
    // A null range stands for the whole list, as in SaveToStream.
    const std::int32_t count = range.IsNull() ? GetCount() : CountRangeRecords(range);
    if (count == 0) return 0;
    return FRanges->TotalSize(count, 0);
}

void TMergedCellList::SaveToStream(IDataStream& stream, const TXlsCellRange& range) {
    if (!range.IsNull()) {
        SaveRangeToStream(stream, range);
        return;
    }
    const std::int32_t count = GetCount();
    // With no merges no record is written, which matches the 0 from TotalSize.
    if (count == 0) return;
    for (std::int32_t k = 0; k < FRanges->RecordCount(count); ++k) {
        stream.WriteHeader(MergedCellsId, static_cast<std::uint16_t>(FRanges->RecordDataSize(k, count, 0)));
        FRanges->SaveRecord(stream, k);
    }
}

void TMergedCellList::SaveRangeToStream(IDataStream& stream, const TXlsCellRange& range) {
    // The total is needed before the first write, because the size and range count at the head of
    // a record depend on how many cells remain for it.
    const std::int32_t count = CountRangeRecords(range);
    if (count == 0) return;
    std::int32_t written = 0;
    std::uint8_t bytes[TExcelRange::RefSize];
    FSpatialIndex.Query(range.Top, range.Left, range.Bottom, range.Right, true, [&](const TMergedCell* cell) {
        // Opens a new record whenever the previous one is full. If RangesPerRecord were 3 and
        // count 7, headers would come at written = 0, 3 and 6, with k = 0, 1 and 2, and the last
        // record would hold one range.
        if (written % RangesPerRecord == 0) {
            const std::int32_t k = written / RangesPerRecord;
            stream.WriteHeader(MergedCellsId, static_cast<std::uint16_t>(FRanges->RecordDataSize(k, count, 0)));
            stream.WriteWord(static_cast<std::uint16_t>(FRanges->RangesInRecord(k, count)));
        }
        cell->SaveToBytes(false, bytes, 0);
        stream.Write(bytes, TExcelRange::RefSize);
        ++written;
    });
}

} // namespace sorvelin::engine
