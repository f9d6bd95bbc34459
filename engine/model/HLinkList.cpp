/*
 * Keeps a sheet's hyperlinks in an owning list and adjusts their ranges as cells are inserted,
 * deleted, moved or cleared. Methods that change the list or its ranges mark the spatial index
 * stale, and the next range query rebuilds it. Insertion shifts the existing links first and then
 * adds copies; deletion erases the covered links first and then shifts the rest. Copies are
 * gathered in a separate vector before they are added, so the list does not grow while it is being
 * walked.
 */
#include "engine/model/HLinkList.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace {

// An edit without sheet info is taken to concern this list's sheet.
bool OnThisSheet(const TSheetInfo* sheetInfo) {
    return !sheetInfo || sheetInfo->InsSheet == sheetInfo->SourceFormulaSheet;
}

// Applies the floor first and then checks the sheet limits. The error reports one-based numbers:
// if the last valid row index were 99, a value of 100 would raise with 101 and 100.
std::int32_t Shifted(std::int64_t value, std::int64_t floor, bool rows) {
    value = std::max(value, floor);
    const std::int32_t max = rows ? MaxRowIndex() : MaxColIndex();
    if (value < 0 || value > max) {
        if (rows) Raise(TEngineError::TooManyRows, {value + 1, std::int64_t(max) + 1});
        Raise(TEngineError::TooManyColumns, {value + 1, std::int64_t(max) + 1});
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

THLinkList::THLinkList() = default;
THLinkList::~THLinkList() = default;

// The list keeps ownership. Changing a range through the returned reference does not mark the
// index stale; SetItemRange does.
THLinkRecord& THLinkList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

void THLinkList::Add(std::unique_ptr<THLinkRecord> link) {
    FItems.push_back(std::move(link));
    FIndexStale = true;
}

void THLinkList::Delete(std::int32_t index) {
    // Called for its bounds check alone, so a bad index throws before anything is erased.
    GetItem(index);
    FItems.erase(FItems.begin() + index);
    FIndexStale = true;
}

void THLinkList::SetItemRange(std::int32_t index, const TXlsCellRange& range) {
    THLinkRecord& link = GetItem(index);
    link.FirstRow = range.Top;
    link.FirstCol = range.Left;
    link.LastRow = range.Bottom;
    link.LastCol = range.Right;
    FIndexStale = true;
}

void THLinkList::Sort() {
    // Stable, so links that compare equal keep their relative order.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) { return a->CompareTo(*b) < 0; });
    FIndexStale = true;
}

void THLinkList::Clear() {
    FItems.clear();
    FIndexStale = true;
}

void THLinkList::CopyFrom(const THLinkList& other, const TSheetInfo* sheetInfo) {
    // Adding to the vector being iterated would invalidate the loop's iterators.
    if (&other == this) Raise(TEngineError::InternalError);
    for (const auto& link : other.FItems)
        Add(link->CopyTo(sheetInfo));
}

// The index holds bare pointers to records owned by FItems. After an erase some of them dangle, so
// every lookup must pass through here first.
void THLinkList::EnsureIndex() const {
    if (!FIndexStale) return;
    FIndex.Clear();
    for (const auto& link : FItems)
        FIndex.Add(link.get());
    // Cleared last, so a rebuild that throws is tried again at the next query.
    FIndexStale = false;
}

// A null test accepts every link the query yields. The action must not delete links, since the
// query is still working on pointers to them.
void THLinkList::ForEachInRange(const TXlsCellRange& range, const std::function<bool(const THLinkRecord&)>& test,
                                const std::function<void(THLinkRecord&)>& action) const {
    EnsureIndex();
    FIndex.Query(range.Top, range.Left, range.Bottom, range.Right, true, [&](THLinkRecord* link) {
        if (!test || test(*link)) action(*link);
    });
}

void THLinkList::CopyObjectsFrom(const THLinkList& source, const TXlsCellRange& range, const TSheetInfo* sheetInfo,
                                 std::int32_t rowOffset, std::int32_t colOffset) {
    std::vector<const THLinkRecord*> found;
    source.ForEachInRange(range, nullptr, [&](THLinkRecord& link) { found.push_back(&link); });
    // The index visits in tree order; copies keep the list's order.
    std::vector<std::unique_ptr<THLinkRecord>> copies;
    for (const auto& link : source.FItems)
        if (std::find(found.begin(), found.end(), link.get()) != found.end()) {
            auto copy = link->CopyTo(sheetInfo);
            copy->Offset(rowOffset, colOffset);
            copies.push_back(std::move(copy));
        }
    // Added only now, which lets source be this same list.
    for (auto& copy : copies)
        Add(std::move(copy));
}

void THLinkList::SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) {
    // In cell order, leaving the list's own order (which an xlsx save writes) as it is.
    std::vector<THLinkRecord*> sorted;
    sorted.reserve(FItems.size());
    for (const auto& link : FItems)
        sorted.push_back(link.get());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->CompareTo(*b) < 0; });
    for (THLinkRecord* link : sorted) {
        if (range.IsNull())
            link->SaveToStream(stream, saveData);
        else
            link->SaveRangeToStream(stream, saveData, range);
    }
}

// Chooses between whole and ranged size by the same null test as SaveToStream. The two must stay
// in step for the total to match what is written.
std::int64_t THLinkList::TotalSize(const TXlsCellRange& range) const {
    std::int64_t total = 0;
    for (const auto& link : FItems)
        total += range.IsNull() ? link->TotalSize() : link->TotalRangeSize(range);
    return total;
}

// Moves the ends of a link separately, so one that straddles the block's top grows or shrinks.
// Inserting a two-row block at row 5 twice shifts by 4: rows 5-7 become 9-11, rows 3-7 become
// 3-11, and rows 3-4 stay. Links reaching outside the block's columns are not shifted by rows, and
// likewise for the other direction.
void THLinkList::ShiftFor(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) {
    if (!OnThisSheet(sheetInfo)) return;
    for (const auto& link : FItems) {
        if (rowCount != 0 && link->FirstCol >= block.Left && link->LastCol <= block.Right) {
            const std::int64_t shift = std::int64_t(rowCount) * block.RowCount();
            // A deletion must not pull a start above the block, nor an end above the row before
            // it. Deleting rows 3-5 turns a link on rows 4-8 into 3-5: its start would be 1 and is
            // raised to 3. Insertions need no floor; INT64_MIN is halved so that floor - 1 cannot
            // overflow.
            const std::int64_t floor = rowCount < 0 ? block.Top : INT64_MIN / 2;
            if (link->FirstRow >= block.Top) link->FirstRow = Shifted(link->FirstRow + shift, floor, true);
            if (link->LastRow >= block.Top) link->LastRow = Shifted(link->LastRow + shift, floor - 1, true);
        }
        if (colCount != 0 && link->FirstRow >= block.Top && link->LastRow <= block.Bottom) {
            const std::int64_t shift = std::int64_t(colCount) * block.ColCount();
            const std::int64_t floor = colCount < 0 ? block.Left : INT64_MIN / 2;
            if (link->FirstCol >= block.Left) link->FirstCol = Shifted(link->FirstCol + shift, floor, false);
            if (link->LastCol >= block.Left) link->LastCol = Shifted(link->LastCol + shift, floor - 1, false);
        }
    }
}

void THLinkList::InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                    std::int32_t rowCount, std::int32_t colCount, std::int32_t insertMode,
                                    std::int32_t copyMode, const TSheetInfo* sheetInfo) {
    FIndexStale = true;
    ShiftFor(source.OffsetForInsertMode(destRow, destCol, insertMode), rowCount, colCount, sheetInfo);
    // This mode only makes room; no links are copied.
    if (copyMode == 2) return;
    // The shift may have pushed the source itself along, so its links are looked for where they
    // are now. With source rows 2-3 inserted twice at row 1, they sit on rows 6-7.
    TXlsCellRange moved = source;
    if (rowCount > 0 && moved.Top >= destRow) {
        const std::int32_t by = rowCount * source.RowCount();
        moved.Top += by;
        moved.Bottom += by;
    }
    if (colCount > 0 && moved.Left >= destCol) {
        const std::int32_t by = colCount * source.ColCount();
        moved.Left += by;
        moved.Right += by;
    }
    if (rowCount <= 0 && colCount <= 0) return;
    std::vector<const THLinkRecord*> inside;
    for (const auto& link : FItems)
        if (link->InsideRange(moved)) inside.push_back(link.get());
    std::vector<std::unique_ptr<THLinkRecord>> copies;
    for (const THLinkRecord* link : inside) {
        for (std::int32_t i = 0; i < rowCount; ++i) {
            auto copy = link->CopyTo(sheetInfo);
            // Continuing that example, the offsets are -5 and -3, so a link now on row 6 is copied
            // to rows 1 and 3.
            copy->Offset(destRow - moved.Top + i * source.RowCount(), destCol - moved.Left);
            copies.push_back(std::move(copy));
        }
        for (std::int32_t j = 0; j < colCount; ++j) {
            auto copy = link->CopyTo(sheetInfo);
            copy->Offset(destRow - moved.Top, destCol - moved.Left + j * source.ColCount());
            copies.push_back(std::move(copy));
        }
    }
    for (auto& copy : copies)
        Add(std::move(copy));
}

void THLinkList::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, const TSheetInfo* sheetInfo,
                             std::int32_t colCount) {
    FIndexStale = true;
    // The whole deleted area, with the range repeated count times: rows 3-4 with a count of 3
    // reach down to row 8. A count of zero still covers the range once, and the sum is capped to
    // fit 32 bits.
    TXlsCellRange area = range;
    area.Bottom = static_cast<std::int32_t>(
        std::min<std::int64_t>(INT32_MAX, area.Bottom + std::int64_t(std::max(rowCount, 1) - 1) * range.RowCount()));
    area.Right = static_cast<std::int32_t>(
        std::min<std::int64_t>(INT32_MAX, area.Right + std::int64_t(std::max(colCount, 1) - 1) * range.ColCount()));
    // Covered links must go before the shift. In a deletion from row 0 their last row would come
    // out as -1, which Shifted rejects with an error. Walking backwards keeps the remaining
    // indices valid after an erase.
    for (std::int32_t i = Count() - 1; i >= 0; --i)
        if (FItems[static_cast<std::size_t>(i)]->InsideRange(area)) FItems.erase(FItems.begin() + i);
    // Passes the single range, not the area, because ShiftFor multiplies by the count itself.
    ShiftFor(range, -rowCount, -colCount, sheetInfo);
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
        const THLinkRecord& link = *FItems[static_cast<std::size_t>(i)];
        // An end that fell before its start means the shift left the link no cells.
        if (link.LastRow < link.FirstRow || link.LastCol < link.FirstCol) FItems.erase(FItems.begin() + i);
    }
}

void THLinkList::MoveRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                           const TSheetInfo* sheetInfo) {
    FIndexStale = true;
    if (!OnThisSheet(sheetInfo)) return;
    const TXlsCellRange dest = source.OffsetTo(destRow, destCol);
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
        THLinkRecord& link = *FItems[static_cast<std::size_t>(i)];
        // The source is tested first, so where source and destination overlap a link is moved
        // rather than erased. Moving rows 2-4 to row 3 takes a link on row 4 to row 5, although
        // row 4 is also in the destination.
        if (link.InsideRange(source))
            link.Offset(destRow - source.Top, destCol - source.Left);
        else if (link.InsideRange(dest))
            FItems.erase(FItems.begin() + i);
    }
}

// Links that InsideRange does not accept stay whole; nothing is trimmed.
void THLinkList::ClearRange(const TXlsCellRange& range) {
    FIndexStale = true;
    for (std::int32_t i = Count() - 1; i >= 0; --i)
        if (FItems[static_cast<std::size_t>(i)]->InsideRange(range)) FItems.erase(FItems.begin() + i);
}

} // namespace sorvelin::engine
