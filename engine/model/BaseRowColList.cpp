/*
 * Holds a sheet's rows as a vector indexed by row number, where a slot may be null for a row with
 * no content. Loops over the rows skip null slots, and EnsureRow creates a list when one is first
 * needed. Additions are checked against MaxRowIndex(), so the row count stays within MaxRowIndex()
 * + 1. Saving, sizing and shifting are passed on to the row lists.
 */
#include "engine/model/BaseRowColList.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

TBaseRowColList::~TBaseRowColList() = default;

// Throws for a row past the end, but returns null for an empty slot, so callers must test the
// result.
TBaseRowColRecordList* TBaseRowColList::GetRow(std::int32_t row) const {
    if (row < 0 || row >= GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FRows[static_cast<std::size_t>(row)].get();
}

std::int32_t TBaseRowColList::GetRowCellCount(std::int32_t row) const {
    const TBaseRowColRecordList* r = TryGetRow(row);
    return r ? r->Count() : 0;
}

// Guesses that a new row will be about as full as the one above: after a row of 12 cells the hint
// is 12.
std::int32_t TBaseRowColList::GetCapacityHint(std::int32_t row) const {
    return row <= 0 ? 0 : GetRowCellCount(row - 1);
}

void TBaseRowColList::AddRow(std::unique_ptr<TBaseRowColRecordList> rowList) {
    // The new row's index equals the current count, so a list of MaxRowIndex() + 1 rows is full.
    if (GetCount() > MaxRowIndex()) Raise(TEngineError::TooManyRows, {GetCount() + 1, MaxRowIndex() + 1});
    FRows.push_back(std::move(rowList));
}

void TBaseRowColList::ReserveRows(std::int64_t count) {
    // Clamped so that a negative or oversized count cannot cause a bad reservation.
    FRows.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, MaxRowIndex() + 1)));
}

void TBaseRowColList::PutRowAt(std::unique_ptr<TBaseRowColRecordList> rowList, std::int32_t row) {
    if (row < 0 || row > MaxRowIndex()) Raise(TEngineError::InvalidRow, {row});
    // Fills the gap with real, empty row lists: putting row 5 into a list of 2 rows first adds
    // rows 2, 3 and 4.
    while (GetCount() < row)
        FRows.push_back(NewRowList(0));
    if (GetCount() == row)
        FRows.push_back(std::move(rowList));
    else
        FRows[static_cast<std::size_t>(row)] = std::move(rowList);
}

void TBaseRowColList::InsertRowAt(std::int32_t row, std::unique_ptr<TBaseRowColRecordList> rowList) {
    if (row < 0 || row > GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    if (GetCount() + 1 > MaxRowIndex() + 1) Raise(TEngineError::TooManyRows, {GetCount() + 1, MaxRowIndex() + 1});
    FRows.insert(FRows.begin() + row, std::move(rowList));
}

// Tells the row about each cell's removal, last to first, while the cells still exist; the rows
// below then move up by one.
void TBaseRowColList::RemoveRowAt(std::int32_t row) {
    TBaseRowColRecordList* r = GetRow(row);
    if (r)
        for (std::int32_t i = r->Count() - 1; i >= 0; --i)
            r->OnDelete(r->GetCell(i), i);
    FRows.erase(FRows.begin() + row);
}

// Hands the row to the caller and leaves a null slot, so later rows keep their index. Unlike
// RemoveRowAt it does not call OnDelete.
std::unique_ptr<TBaseRowColRecordList> TBaseRowColList::ClearRowAt(std::int32_t row) {
    // Called for its bounds check alone.
    GetRow(row);
    return std::move(FRows[static_cast<std::size_t>(row)]);
}

TBaseRowColRecordList& TBaseRowColList::EnsureRow(std::int32_t row) {
    if (row < 0 || row > MaxRowIndex()) Raise(TEngineError::InvalidRow, {row});
    // The rows between stay empty slots: a cell at the last row costs one row, not a million, and a
    // row handed on as empty stays so.
    if (GetCount() <= row) FRows.resize(static_cast<std::size_t>(row) + 1);
    auto& slot = FRows[static_cast<std::size_t>(row)];
    if (!slot) slot = NewRowList(GetCapacityHint(row));
    return *slot;
}

// Appends after the rows already here, so the copies keep their row numbers only if this list
// starts empty. Copying from itself is refused, since the loop would walk a vector that is
// growing.
void TBaseRowColList::CopyFrom(const TBaseRowColList& other, const TSheetInfo* sheetInfo) {
    if (&other == this) Raise(TEngineError::AdapterInternalError);
    for (const auto& row : other.FRows) {
        // An empty slot in the source becomes an empty row list here, not a null one.
        auto copy = NewRowList(row ? row->GetCapacity() : 0);
        if (row) copy->CopyFrom(row.get(), sheetInfo);
        AddRow(std::move(copy));
    }
}

// A null range stands for the whole list, as it does in SaveToStream.
std::int64_t TBaseRowColList::Size(const TXlsCellRange& range) {
    return range.IsNull() ? TotalSize() : TotalRangeSize(range);
}

void TBaseRowColList::Clear() {
    FRows.clear();
}

void TBaseRowColList::SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) {
    for (std::int32_t row = 0; row < GetCount(); ++row) {
        TBaseRowColRecordList* r = FRows[static_cast<std::size_t>(row)].get();
        if (!r) continue;
        if (range.IsNull())
            r->SaveToStream(stream, saveData, row);
        else
            r->SaveRangeToStream(stream, saveData, range, row);
    }
}

std::int64_t TBaseRowColList::TotalSize() {
    std::int64_t total = 0;
    for (const auto& r : FRows)
        if (r) total += r->TotalSize();
    return total;
}

std::int64_t TBaseRowColList::TotalRangeSize(const TXlsCellRange& range) {
    std::int64_t total = 0;
    // Limited to the rows present: a range of rows 5 to 20 over 10 rows visits 5 to 9.
    const std::int32_t last = std::min(range.Bottom, GetCount() - 1);
    for (std::int32_t row = std::max(range.Top, 0); row <= last; ++row)
        if (TBaseRowColRecordList* r = FRows[static_cast<std::size_t>(row)].get()) total += r->TotalRangeSize(range);
    return total;
}

void TBaseRowColList::AdjustRefsForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                          const TSheetInfo* sheetInfo) {
    AdjustEntriesForInsert(range, rowCount, colCount, sheetInfo);
    ShiftColsForArea(range, colCount, sheetInfo);
}

// Does nothing unless the insertion is on this same sheet and moves columns; only rows inside the
// range are shifted.
void TBaseRowColList::ShiftColsForArea(const TXlsCellRange& range, std::int32_t colCount, const TSheetInfo* sheetInfo) {
    if (!sheetInfo || !sheetInfo->IsSameSheet() || colCount == 0) return;
    const std::int32_t last = std::min(range.Bottom, GetCount() - 1);
    for (std::int32_t row = std::max(range.Top, 0); row <= last; ++row)
        if (TBaseRowColRecordList* r = FRows[static_cast<std::size_t>(row)].get())
            r->ShiftColsForInsert(row, range, colCount, sheetInfo);
}

} // namespace sorvelin::engine
