/*
 * Keeps the cells of one row in an array of slots sorted by column, and measures and writes them
 * as records. An edit looks up its place with Find and then inserts, replaces or deletes there;
 * these steps call OnAdd and OnDelete, through which cell rows enter formulas in FFormulas or take
 * them out. Dropping a slot and releasing its record are separate acts, so the methods differ in
 * whether a record is freed, handed to the caller or left alone. Cell rows are measured and saved
 * by the same routine, SaveRange, which keeps the two in agreement. A sheet row also holds a ROW
 * record, which moves and copies by its own methods and is not written with the cells.
 */
#include "engine/model/BaseRowColRecordList.h"

#include <algorithm>
#include <memory>

#include "engine/foundation/CellMemory.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/MulRKRecord.h"
#include "engine/model/RowRecord.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace {

TXlsCellRange FullGrid() {
    return TXlsCellRange::Create(0, 0, MaxRowIndex(), MaxColIndex());
}

// 1 an inline RK value, 2 a blank, 0 anything else: runs join equal kinds only.
std::int32_t RunKind(const TCell& cell) {
    if (cell.IsRK()) return 1;
    if (cell.IsBlank()) return 2;
    return 0;
}

} // namespace

// ---- TBaseRowColRecordList ----

TBaseRowColRecordList::TBaseRowColRecordList(std::int32_t capacity) {
    EnsureCapacity(capacity);
}

// Records are released, but OnDelete does not run, so the formula list is not told. Where it must
// be, ClearAll has to come first. After Clear there is nothing left to release, only the slots.
TBaseRowColRecordList::~TBaseRowColRecordList() {
    ReleaseAll();
    FreeSlots(FSlots, FCapacity);
}

void* TBaseRowColRecordList::operator new(std::size_t bytes) {
    return AllocateCellMemory(bytes);
}

// The free needs the size of the object really created. The virtual destructor supplies it even
// when a derived row is deleted through a base pointer.
void TBaseRowColRecordList::operator delete(void* list, std::size_t bytes) noexcept {
    FreeCellMemory(list, bytes);
}

void TBaseRowColRecordList::RaiseIndexOutOfBounds() {
    throw EDevuRerException(TEngineError::IndexOutOfBounds);
}

void TBaseRowColRecordList::EnsureCapacity(std::int32_t n) {
    if (n <= FCapacity) return;
    Reallocate(n);
}

// An empty row gives up its slot array altogether and is back at capacity 0.
void TBaseRowColRecordList::TrimCapacity() {
    if (FCapacity == FCount) return;
    Reallocate(FCount);
}

// The fields change only after the new slots are filled, so a failed allocation leaves the row as
// it was. A capacity below FCount would overrun the new array. References got from GetCell are
// stale afterwards.
void TBaseRowColRecordList::Reallocate(std::int32_t capacity) {
    TCell* slots = nullptr;
    if (capacity > 0) {
        slots = static_cast<TCell*>(AllocateCellMemory(sizeof(TCell) * static_cast<std::size_t>(capacity)));
        std::uninitialized_copy(FSlots, FSlots + FCount, slots);
        std::uninitialized_value_construct(slots + FCount, slots + capacity);
    }
    FreeSlots(FSlots, FCapacity);
    FSlots = slots;
    FCapacity = capacity;
}

// Gives back memory only; the records stay with the copied slots or were released before. The
// capacity must be the one the slots were allocated with, since the free is told the size.
void TBaseRowColRecordList::FreeSlots(TCell* slots, std::int32_t capacity) {
    FreeCellMemory(slots, sizeof(TCell) * static_cast<std::size_t>(capacity));
}

// Called when the row is full, so FCount equals the capacity: 4, 8, 16 and so on to 512 and 1024,
// then steps of 1000, as in 2024.
void TBaseRowColRecordList::Grow() {
    std::int32_t capacity;
    if (FCapacity == 0)
        capacity = 4;
    else if (FCount < 1000)
        capacity = FCount * 2;
    else
        capacity = FCount + 1000;
    EnsureCapacity(capacity);
}

// Columns strictly increase, so two entries are never further apart in index than in column. Each
// miss therefore jumps by the column difference, clamped to what is left between lo and hi.
// Looking for 5 in columns 2, 5, 9: the guess 5 is clamped to index 2 (column 9), the next lands
// on index 0 (column 2), the third on index 1, a hit.
bool TBaseRowColRecordList::Find(std::int32_t col, std::int32_t& index) const {
    // The column is the first guess: a row filled from column 0 has each cell at its column.
    std::int32_t lo = 0;
    std::int32_t hi = FCount - 1;
    std::int64_t pos = col;
    for (;;) {
        if (pos > hi) pos = hi;
        if (pos < lo) pos = lo;
        // Nothing is left to search. The second clamp has just set pos to lo, the insertion point:
        // looking for 4 in columns 2, 5, 9 ends with 1, and an empty row gives 0.
        if (lo > hi) {
            index = static_cast<std::int32_t>(pos);
            return false;
        }
        const std::int32_t c = FSlots[static_cast<std::size_t>(pos)].GetCol();
        if (c == col) {
            index = static_cast<std::int32_t>(pos);
            return true;
        }
        if (col < c)
            hi = static_cast<std::int32_t>(pos) - 1;
        else
            lo = static_cast<std::int32_t>(pos) + 1;
        pos += static_cast<std::int64_t>(col) - c;
    }
}

void TBaseRowColRecordList::AddOrReplace(const TCell& cell, bool noFormula) {
    std::int32_t index = 0;
    if (Find(cell.GetCol(), index))
        ReplaceAt(index, cell, noFormula);
    else
        InsertAt(index, cell, noFormula);
}

// The index must be the insertion point Find gave for the cell's column; only its range is
// checked, not the order of columns. The cell must not be a reference into this row's own slots,
// which may move before it is copied.
void TBaseRowColRecordList::InsertAt(std::int32_t index, const TCell& cell, bool noFormula) {
    if (index < 0 || index > FCount) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    if (FCount == FCapacity) Grow();
    TCell* slots = FSlots;
    // Source and target overlap, so the move runs from the end. The slots pointer is read after
    // Grow, which may have replaced the array.
    std::move_backward(slots + index, slots + FCount, slots + FCount + 1);
    slots[index] = cell;
    ++FCount;
    if (!noFormula) OnAdd(cell, index);
}

void TBaseRowColRecordList::Append(const TCell& cell) {
    if (FCount == FCapacity) Grow();
    FSlots[static_cast<std::size_t>(FCount++)] = cell;
}

// The old cell is copied out first because its slot is overwritten. Its hook runs while the record
// is still alive, and the record is freed last. noFormula speaks of the new cell only, so OnDelete
// runs regardless.
void TBaseRowColRecordList::ReplaceAt(std::int32_t index, const TCell& cell, bool noFormula) {
    const TCell old = GetCell(index);
    OnDelete(old, index);
    FSlots[static_cast<std::size_t>(index)] = cell;
    old.FreeRecord();
    if (!noFormula) OnAdd(cell, index);
}

void TBaseRowColRecordList::Delete(std::int32_t index) {
    const TCell old = GetCell(index);
    OnDelete(old, index);
    ExtractAt(index);
    old.FreeRecord();
}

// No hook runs here; Delete calls OnDelete itself before coming here.
TCell TBaseRowColRecordList::ExtractAt(std::int32_t index) {
    const TCell old = GetCell(index);
    TCell* slots = FSlots;
    std::move(slots + index + 1, slots + FCount, slots + index);
    --FCount;
    // The last slot still holds a copy of the entry that moved down, so it is emptied.
    slots[FCount] = TCell();
    return old;
}

// All hooks run before any record is released, because OnDelete looks into the records.
void TBaseRowColRecordList::ClearAll() {
    for (std::int32_t i = FCount - 1; i >= 0; --i)
        OnDelete(FSlots[static_cast<std::size_t>(i)], i);
    ReleaseAll();
    std::fill(FSlots, FSlots + FCount, TCell());
    FCount = 0;
}

// Slots and count stay as they are and still refer to the released records. The caller must empty
// or free the slots next, or a second release would hit the same records.
void TBaseRowColRecordList::ReleaseAll() {
    for (std::int32_t i = 0; i < FCount; ++i)
        FSlots[static_cast<std::size_t>(i)].FreeRecord();
}

void TBaseRowColRecordList::SetXFAt(std::int32_t index, std::int32_t xf) {
    // Called only for its bounds check.
    GetCell(index);
    FSlots[static_cast<std::size_t>(index)] = FSlots[static_cast<std::size_t>(index)].WithXF(xf);
}

// The entry keeps its index, so the caller must choose a column that leaves the row strictly
// increasing; Find depends on it.
void TBaseRowColRecordList::SetColAt(std::int32_t index, std::int32_t col) {
    GetCell(index);
    FSlots[static_cast<std::size_t>(index)] = FSlots[static_cast<std::size_t>(index)].WithCol(col);
}

void TBaseRowColRecordList::DecColAt(std::int32_t index) {
    SetColAt(index, GetCell(index).GetCol() - 1);
}

// With a range three columns wide starting at column 2 and n = 2, the shift is 6: an entry at
// column 5 goes to 11, one at column 1 stays. A negative n moves entries left, and the columns
// they land on must already be free.
void TBaseRowColRecordList::ShiftColsForInsert(std::int32_t row, const TXlsCellRange& range, std::int32_t n,
                                               const TSheetInfo* sheetInfo) {
    if (!sheetInfo || !sheetInfo->IsSameSheet() || !range.HasRow(row) || n == 0) return;
    const std::int64_t shift = static_cast<std::int64_t>(n) * range.ColCount();
    // From the right, the loop can stop at the first entry left of the range. For a positive shift
    // the furthest entry is also tested first, so an error comes before anything has moved.
    for (std::int32_t i = FCount - 1; i >= 0; --i) {
        const std::int32_t col = FSlots[static_cast<std::size_t>(i)].GetCol();
        if (col < range.Left) break;
        const std::int64_t moved = col + shift;
        if (moved < 0 || moved > MaxColIndex())
            Raise(TEngineError::TooManyColumns, {moved + 1, static_cast<std::int64_t>(MaxColIndex()) + 1});
        SetColAt(i, static_cast<std::int32_t>(moved));
    }
}

// Neither hooks nor releases happen, so the records must already belong to someone else. The
// capacity is kept.
void TBaseRowColRecordList::Clear() {
    std::fill(FSlots, FSlots + FCount, TCell());
    FCount = 0;
}

std::int64_t TBaseRowColRecordList::TotalSize() {
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < FCount; ++i)
        total += FSlots[static_cast<std::size_t>(i)].TotalSize();
    return total;
}

std::int64_t TBaseRowColRecordList::TotalRangeSize(const TXlsCellRange& range) {
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < FCount; ++i) {
        const TCell& c = FSlots[static_cast<std::size_t>(i)];
        if (range.HasCol(c.GetCol())) total += c.TotalSize();
    }
    return total;
}

void TBaseRowColRecordList::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t row) {
    for (std::int32_t i = 0; i < FCount; ++i)
        FSlots[static_cast<std::size_t>(i)].SaveToStream(stream, saveData, row, XFSaveMode());
}

void TBaseRowColRecordList::SaveRangeToStream(IDataStream& stream, const TSaveData& saveData,
                                              const TXlsCellRange& range, std::int32_t row) {
    if (!range.HasRow(row)) return;
    for (std::int32_t i = 0; i < FCount; ++i) {
        const TCell& c = FSlots[static_cast<std::size_t>(i)];
        if (range.HasCol(c.GetCol())) c.SaveToStream(stream, saveData, row, XFSaveMode());
    }
}

// The clones go behind the entries already here without sorting, so this row must be empty or end
// before the other's first column. Append runs no hooks, hence the OnAdd call for each clone.
void TBaseRowColRecordList::CopyFrom(const TBaseRowColRecordList* other, const TSheetInfo* sheetInfo) {
    if (other == this) Raise(TEngineError::AdapterInternalError);
    if (!other) return;
    EnsureCapacity(FCount + other->FCount);
    for (std::int32_t i = 0; i < other->FCount; ++i) {
        Append(other->FSlots[static_cast<std::size_t>(i)].Clone(sheetInfo));
        OnAdd(FSlots[static_cast<std::size_t>(FCount - 1)], FCount - 1);
    }
}

// ---- TCellRecordList ----

void TCellRecordList::OnAdd(const TCell& cell, std::int32_t index) {
    // A row without a formula list, such as a chart's, has nothing to keep in step.
    if (!FFormulas) return;
    if (TFormulaRecord* f = cell.AsFormulaRecord()) FFormulas->Add(f);
}

void TCellRecordList::OnDelete(const TCell& cell, std::int32_t index) {
    if (!FFormulas) return;
    if (TFormulaRecord* f = cell.AsFormulaRecord()) FFormulas->Remove(f);
}

// FFormulas changes only after the loop, which still needs the old list to take formulas off it.
// Either list may be null.
void TCellRecordList::SetFormulaCache(TFormulaCache* formulas) {
    for (std::int32_t i = 0; i < FCount; ++i)
        if (TFormulaRecord* f = FSlots[static_cast<std::size_t>(i)].AsFormulaRecord()) {
            if (FFormulas) FFormulas->Remove(f);
            if (formulas) formulas->Add(f);
        }
    FFormulas = formulas;
}

std::int64_t TCellRecordList::TotalSize() {
    // With no stream nothing is written. The row number does not affect the size, so 0 serves as
    // one inside the grid.
    return SaveRange(nullptr, TSaveData(), FullGrid(), 0);
}

std::int64_t TCellRecordList::TotalRangeSize(const TXlsCellRange& range) {
    // Only the columns count here; the caller picks the rows.
    return SaveRange(nullptr, TSaveData(), TXlsCellRange::Create(0, range.Left, MaxRowIndex(), range.Right), 0);
}

void TCellRecordList::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t row) {
    SaveRange(&stream, saveData, FullGrid(), row);
}

void TCellRecordList::SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range,
                                        std::int32_t row) {
    SaveRange(&stream, saveData, range, row);
}

// Neighbouring cells of equal kind become one packed record if CanPackRuns allows; a cell on its
// own keeps its own record. RK numbers in columns 3, 4 and 6 give one packed record for 3 and 4
// and a single one for 6.
std::int64_t TCellRecordList::SaveRange(IDataStream* stream, const TSaveData& saveData, const TXlsCellRange& range,
                                        std::int32_t row) {
    if (!range.HasRow(row) || FCount == 0) return 0;
    std::int64_t total = 0;
    std::int32_t i = 0;
    // The result is ignored: on a miss, i is the first entry right of the left edge, which is just
    // where saving starts.
    Find(std::max(range.Left, 0), i);
    const bool pack = CanPackRuns();
    const std::int32_t xfMode = XFSaveMode();
    while (i < FCount) {
        const TCell& c = FSlots[static_cast<std::size_t>(i)];
        if (c.GetCol() > range.Right) break;
        const std::int32_t kind = pack ? RunKind(c) : 0;
        std::int32_t last = i;
        if (kind != 0) {
            while (last + 1 < FCount) {
                const TCell& next = FSlots[static_cast<std::size_t>(last + 1)];
                const TCell& cur = FSlots[static_cast<std::size_t>(last)];
                // A packed record stores only its first and last column, so a gap, a change of
                // kind or the range's edge must end the run.
                if (next.GetCol() != cur.GetCol() + 1 || next.GetCol() > range.Right || RunKind(next) != kind) break;
                ++last;
            }
        }
        if (last == i) {
            total += c.TotalSize();
            if (stream) c.SaveToStream(*stream, saveData, row, xfMode);
            ++i;
            continue;
        }
        const std::int32_t n = last - i + 1;
        // Each RK cell takes an XF word and a four-byte number, each blank only the XF word. The
        // other 10 bytes are the four-byte header, the row, and the first and last column. Three
        // RK cells make 28 bytes, of which the header's length field counts 24.
        const std::int32_t perCell = kind == 1 ? 6 : 2;
        total += 10 + static_cast<std::int64_t>(perCell) * n;
        if (stream) {
            // Row and columns are checked before the header goes out, ahead of any byte of this
            // record.
            CheckXlsRow(row);
            for (std::int32_t k = i; k <= last; ++k)
                CheckXlsCol(FSlots[static_cast<std::size_t>(k)].GetCol());
            stream->WriteHeader(kind == 1 ? MulRKRecordId : MulBlankRecordId,
                                static_cast<std::uint16_t>(6 + perCell * n));
            stream->WriteRow(row);
            stream->WriteCol(c.GetCol());
            for (std::int32_t k = i; k <= last; ++k) {
                const TCell& e = FSlots[static_cast<std::size_t>(k)];
                // The XF word is written in every mode, since the size counts it; only mode 1
                // gives it a mapped value.
                stream->WriteWord(xfMode == 1 ? static_cast<std::uint16_t>(MapXFForSave(saveData, e.GetXF()))
                                              : std::uint16_t(0));
                if (kind == 1) stream->WriteCardinal(e.GetRK());
            }
            stream->WriteCol(FSlots[static_cast<std::size_t>(last)].GetCol());
        }
        i = last + 1;
    }
    return total;
}

// ---- TCellAndRowRecordList ----

TCellAndRowRecordList::TCellAndRowRecordList(TFormulaCache* formulas, std::int32_t capacity)
    : TCellRecordList(formulas, capacity) {}

TCellAndRowRecordList::~TCellAndRowRecordList() = default;

// The contents are moved into the row and the passed object is freed on return. Null removes the
// ROW record. A pointer got earlier from GetRowRecord must not be used afterwards.
void TCellAndRowRecordList::SetRowRecord(std::unique_ptr<TRowRecord> record) {
    if (record)
        FRowRecord.emplace(std::move(*record));
    else
        FRowRecord.reset();
}

std::unique_ptr<TRowRecord> TCellAndRowRecordList::ExtractRowRecord() {
    if (!FRowRecord) return nullptr;
    auto record = std::make_unique<TRowRecord>(std::move(*FRowRecord));
    // Moving from the optional leaves it engaged, so without the reset HasData would still report
    // a ROW record.
    FRowRecord.reset();
    return record;
}

namespace {
std::unique_ptr<TRowRecord> CopyRowRecord(TRowRecord* record, const TSheetInfo* sheetInfo) {
    if (!record) return nullptr;
    TRecordPtr copy = TBaseRecord::CopyTo(record, sheetInfo);
    // The cast relies on CopyTo returning a record of the same class as its source.
    return std::unique_ptr<TRowRecord>(static_cast<TRowRecord*>(copy.release()));
}
} // namespace

// The ROW record counts in full whatever the columns. The inherited TotalSize counts cells alone.
std::int64_t TCellAndRowRecordList::TotalRangeSize(const TXlsCellRange& range) {
    std::int64_t total = TCellRecordList::TotalRangeSize(range);
    if (FRowRecord) total += FRowRecord->TotalSize();
    return total;
}

// This row's present ROW record is dropped even when there is nothing to copy: without wholeRows,
// or when the other row has none.
void TCellAndRowRecordList::CopyRowRecordFrom(TBaseRowColRecordList& other, const TSheetInfo* sheetInfo,
                                              bool wholeRows) {
    auto* o = dynamic_cast<TCellAndRowRecordList*>(&other);
    SetRowRecord(wholeRows && o ? CopyRowRecord(o->GetRowRecord(), sheetInfo) : nullptr);
}

void TCellAndRowRecordList::TakeRowRecordFrom(TBaseRowColRecordList& other) {
    auto* o = dynamic_cast<TCellAndRowRecordList*>(&other);
    SetRowRecord(o ? o->ExtractRowRecord() : nullptr);
}

void TCellAndRowRecordList::CopyFrom(const TBaseRowColRecordList* other, const TSheetInfo* sheetInfo) {
    // The base call comes first, as it rejects copying from itself. Unlike CopyRowRecordFrom, a
    // source without a ROW record leaves the present one in place.
    TCellRecordList::CopyFrom(other, sheetInfo);
    if (const auto* o = dynamic_cast<const TCellAndRowRecordList*>(other); o && o->GetRowRecord())
        SetRowRecord(CopyRowRecord(o->GetRowRecord(), sheetInfo));
}

// Cells go out one by one, with no packing of runs, and the ROW record is not included.
void TBaseRowColRecordList::SaveToPxl(TPxlStream& stream, std::int32_t row, const TPxlSaveData& saveData) const {
    for (std::int32_t i = 0; i < Count(); ++i)
        GetCell(i).SaveToPxl(stream, row, saveData);
}

} // namespace sorvelin::engine
