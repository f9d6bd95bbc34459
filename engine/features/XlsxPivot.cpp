/*
 * Keeps the ranges and names stored in pivot caches and tables in step with changes to a
 * workbook's cells, sheets and defined names. A list hands each change to the records of its
 * items; a record kind without a range ignores it through the empty base methods, while cache
 * sources and table locations adjust their Ref with the shared Follow helpers. Cache sources are
 * matched by sheet name, locations by the change's OwnSheet flag. For a save, PrepareForSave has
 * to run on the table lists first, since it sets the Used flags that PurgeUnused reads and clears.
 */
#include "engine/features/XlsxPivot.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/DeletedRanges.h"
#include "engine/model/NameRecordList.h"

namespace sorvelin::engine {

namespace {

// Both limits are 0-based, so the errors raised below report them plus 1.
constexpr std::int32_t LastRowIndex = 1048575;
constexpr std::int32_t LastColIndex = 16383;

// Rows (or columns) of a range following cells inserted or deleted in a block of `size` from `first`.
void FollowInsert(std::int32_t& low, std::int32_t& high, std::int32_t first, std::int32_t last, std::int64_t count,
                  std::int32_t limit, std::int32_t minimum, TEngineError error) {
    // A start at or behind the block's first row moves by count, but a deletion does not pull it
    // in front of the block. Rows 10 to 20 with rows 8 to 12 deleted (count -5): low would be 5
    // and becomes 8, high becomes 15, which are the eight rows left.
    if (low >= first) {
        const std::int64_t moved = low + count;
        if (moved > limit) Raise(error, {static_cast<std::int32_t>(moved + 1), limit + 1});
        low = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::max<std::int64_t>(moved, first)));
    }
    // An end that already lies on the grid's limit stays there on an insertion, so a source
    // reaching to the last row still does.
    if (high >= last && !(high == limit && count > 0))
        high = static_cast<std::int32_t>(std::clamp<std::int64_t>(high + count, 0, limit));
    // Stops a range from vanishing. If rows 8 to 12 are deleted whole, low stays 8 and high drops
    // to 7; a minimum of 0 lifts it back to 8, a minimum of 1 to 9.
    high = std::max(high, std::min(low + minimum, limit));
}

void FollowInsertRange(TXlsCellRange& r, const TXlsCellRange& b, std::int32_t rowCount, std::int32_t colCount,
                       std::int32_t minimum) {
    // Rows move only if the block spans the full width of the range, as otherwise part of its
    // cells would stay behind. The count is in blocks: -1 with a block of three rows deletes
    // three.
    if (rowCount != 0 && r.Left >= b.Left && r.Right <= b.Right)
        FollowInsert(r.Top, r.Bottom, b.Top, b.Bottom, static_cast<std::int64_t>(rowCount) * (b.Bottom - b.Top + 1),
                     LastRowIndex, minimum, TEngineError::TooManyRows);
    if (colCount != 0 && r.Top >= b.Top && r.Bottom <= b.Bottom)
        FollowInsert(r.Left, r.Right, b.Left, b.Right, static_cast<std::int64_t>(colCount) * (b.Right - b.Left + 1),
                     LastColIndex, minimum, TEngineError::TooManyColumns);
}

void FollowMove(TXlsCellRange& r, const TXlsCellRange& b, std::int32_t row, std::int32_t col) {
    // A range that sticks out of the moved block on any side stays where it is.
    if (r.Top < b.Top || r.Bottom > b.Bottom || r.Left < b.Left || r.Right > b.Right) return;
    const std::int64_t dr = static_cast<std::int64_t>(row) - b.Top, dc = static_cast<std::int64_t>(col) - b.Left;
    // Both checks come before the first assignment, so a raised error leaves the range as it was.
    if (r.Bottom + dr > LastRowIndex || r.Top + dr < 0)
        Raise(TEngineError::TooManyRows, {static_cast<std::int32_t>(r.Bottom + dr + 1), LastRowIndex + 1});
    if (r.Right + dc > LastColIndex || r.Left + dc < 0)
        Raise(TEngineError::TooManyColumns, {static_cast<std::int32_t>(r.Right + dc + 1), LastColIndex + 1});
    r.Top += static_cast<std::int32_t>(dr);
    r.Bottom += static_cast<std::int32_t>(dr);
    r.Left += static_cast<std::int32_t>(dc);
    r.Right += static_cast<std::int32_t>(dc);
}

} // namespace

// ---- cache source ----

std::unique_ptr<TXlsxPivotRecord> TCacheSourceRecord::ClonePivot() const {
    // The nested parts are owned through unique_ptr, so they are copied one by one; a field added
    // to the record has to be added here too.
    auto copy = std::make_unique<TCacheSourceRecord>();
    copy->SourceType = SourceType;
    copy->ConnectionId = ConnectionId;
    if (WorksheetSource) copy->WorksheetSource = std::make_unique<TWorksheetSource>(*WorksheetSource);
    if (Consolidation) copy->Consolidation = std::make_unique<TConsolidation>(*Consolidation);
    copy->KeptElements = CloneFutureStorage(KeptElements.get());
    return copy;
}

// Either part may be null. As a template defined here, it can only be used by code in this source
// file.
template <typename F> void TCacheSourceRecord::ForEachSource(F&& f) {
    if (WorksheetSource) f(*WorksheetSource);
    if (Consolidation)
        for (TRangeSet& set : Consolidation->RangeSets)
            f(set.Source);
}

// Unlike a table's location, a source may lie on any sheet, so OwnSheet is not asked. Sources
// without a valid Ref, such as those given by a name, are passed over.
void TCacheSourceRecord::ArrangeInsertRange(const TPivotChange& change, std::int32_t rowCount, std::int32_t colCount) {
    ForEachSource([&](TWorksheetSource& source) {
        if (source.Ref.Valid && StringEquals(source.Sheet, change.SheetName, 5))
            FollowInsertRange(source.Ref, change.Block, rowCount, colCount, 0);
    });
}

void TCacheSourceRecord::ArrangeMoveRange(const TPivotChange& change, std::int32_t row, std::int32_t col) {
    ForEachSource([&](TWorksheetSource& source) {
        if (source.Ref.Valid && StringEquals(source.Sheet, change.SheetName, 5))
            FollowMove(source.Ref, change.Block, row, col);
    });
}

void TCacheSourceRecord::RenameName(std::u16string_view oldName, std::u16string_view newName) {
    ForEachSource([&](TWorksheetSource& source) {
        // The test for empty keeps a source without a name from matching an empty old name.
        if (!source.Name.empty() && StringEquals(source.Name, oldName, 5)) source.Name = std::u16string(newName);
    });
}

void TCacheSourceRecord::RenameSheet(std::u16string_view oldName, std::u16string_view newName) {
    ForEachSource([&](TWorksheetSource& source) {
        if (!source.Sheet.empty() && StringEquals(source.Sheet, oldName, 5)) source.Sheet = std::u16string(newName);
    });
}

void TCacheSourceRecord::UpdateDeletedRanges(TDeletedRanges& deleted) {
    // Acts only in the pass that collects references, not in the one that updates, and only for a
    // source given by name. Marking that name as referenced tells the collector that a cache still
    // needs it.
    if (!WorksheetSource || WorksheetSource->Name.empty() || deleted.Update() || !deleted.Names()) return;
    const std::int32_t index = deleted.IndexOfName(WorksheetSource->Name);
    if (index >= 0 && index < deleted.NameCount() && !deleted.IsReferenced(index)) deleted.SetReferenced(index);
}

// ---- location ----

std::unique_ptr<TXlsxPivotRecord> TXlsxPivotLocationRecord::ClonePivot() const {
    // The fields declared here are plain values, so the copy constructor suffices; an owning
    // pointer would call for a copy by hand as in the cache source.
    return std::make_unique<TXlsxPivotLocationRecord>(*this);
}

void TXlsxPivotLocationRecord::ArrangeInsertRange(const TPivotChange& change, std::int32_t rowCount,
                                                  std::int32_t colCount) {
    // The minimum of 1 keeps two rows or columns of the location on the axis that changed.
    if (change.OwnSheet) FollowInsertRange(Ref, change.Block, rowCount, colCount, 1);
}

void TXlsxPivotLocationRecord::ArrangeMoveRange(const TPivotChange& change, std::int32_t row, std::int32_t col) {
    if (change.OwnSheet) FollowMove(Ref, change.Block, row, col);
}

// ---- caches and tables ----

void TXlsxPivot::CopyInto(TXlsxPivot& copy) const {
    // Records are appended, so the target should be a fresh object. ClonePivot is virtual and
    // keeps the real type of each record.
    copy.HasAttributes = HasAttributes;
    copy.Attributes = Attributes;
    for (const auto& record : Records)
        copy.Records.push_back(record->ClonePivot());
}

std::unique_ptr<TXlsxPivotCache> TXlsxPivotCache::Clone() const {
    auto copy = std::make_unique<TXlsxPivotCache>();
    CopyInto(*copy);
    copy->CacheId = CacheId;
    copy->Used = Used;
    copy->Loaded = Loaded;
    copy->KeepAlways = KeepAlways;
    copy->InPivotCaches = InPivotCaches;
    copy->ForTimelines = ForTimelines;
    return copy;
}

std::unique_ptr<TXlsxPivotTable> TXlsxPivotTable::Clone() const {
    auto copy = std::make_unique<TXlsxPivotTable>();
    CopyInto(*copy);
    // The clone points to the same cache object and does not own it, so that cache must outlive
    // both tables.
    copy->Cache = Cache;
    return copy;
}

void TXlsxPivotCacheList::Add(std::unique_ptr<TXlsxPivotCache> cache) {
    // The pointer must be taken before the move empties cache. It stays good when FItems grows, as
    // the caches live on the heap. With a repeated id the lookup finds the one added last.
    FById[cache->CacheId] = cache.get();
    FItems.push_back(std::move(cache));
}

TXlsxPivotCache* TXlsxPivotCacheList::GetCacheById(std::int64_t id) const {
    const auto it = FById.find(id);
    return it == FById.end() ? nullptr : it->second;
}

// Used is cleared on the caches that stay, so the flags have to be set anew before each call; a
// second call without that would drop all but the KeepAlways ones. Running backwards keeps the
// indexes still to visit right after an erase.
void TXlsxPivotCacheList::PurgeUnused() {
    for (std::size_t i = FItems.size(); i-- > 0;) {
        TXlsxPivotCache& cache = *FItems[i];
        if (cache.Used || cache.KeepAlways) {
            cache.Used = false;
            continue;
        }
        const auto it = FById.find(cache.CacheId);
        // With a repeated id the map entry may belong to another cache, which must stay findable.
        // This has to happen before the erase below destroys the cache.
        if (it != FById.end() && it->second == &cache) FById.erase(it);
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TXlsxPivotCacheList::ArrangeInsertRange(const TPivotChange& change, std::int32_t rowCount, std::int32_t colCount) {
    for (const auto& cache : FItems)
        for (const auto& record : cache->Records)
            record->ArrangeInsertRange(change, rowCount, colCount);
}

void TXlsxPivotCacheList::ArrangeMoveRange(const TPivotChange& change, std::int32_t row, std::int32_t col) {
    for (const auto& cache : FItems)
        for (const auto& record : cache->Records)
            record->ArrangeMoveRange(change, row, col);
}

void TXlsxPivotCacheList::RenameName(std::u16string_view oldName, std::u16string_view newName) {
    for (const auto& cache : FItems)
        for (const auto& record : cache->Records)
            record->RenameName(oldName, newName);
}

void TXlsxPivotCacheList::RenameSheet(std::u16string_view oldName, std::u16string_view newName) {
    for (const auto& cache : FItems)
        for (const auto& record : cache->Records)
            record->RenameSheet(oldName, newName);
}

void TXlsxPivotCacheList::UpdateDeletedRanges(TDeletedRanges& deleted) {
    for (const auto& cache : FItems)
        for (const auto& record : cache->Records)
            record->UpdateDeletedRanges(deleted);
}

TXlsxPivotTable& TXlsxPivotTableList::AddNew() {
    // The table starts with a null Cache; unless the caller links one, PrepareForSave drops it.
    // The returned reference survives later additions, as the list holds pointers.
    FItems.push_back(std::make_unique<TXlsxPivotTable>());
    return *FItems.back();
}

void TXlsxPivotTableList::PrepareForSave() {
    for (std::size_t i = FItems.size(); i-- > 0;) {
        if (FItems[i]->Cache)
            FItems[i]->Cache->Used = true;
        else
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// One OwnSheet flag serves all tables of the list, so the list should hold the tables of a single
// sheet.
void TXlsxPivotTableList::ArrangeInsertRange(const TPivotChange& change, std::int32_t rowCount, std::int32_t colCount) {
    for (const auto& table : FItems)
        for (const auto& record : table->Records)
            record->ArrangeInsertRange(change, rowCount, colCount);
}

void TXlsxPivotTableList::ArrangeMoveRange(const TPivotChange& change, std::int32_t row, std::int32_t col) {
    for (const auto& table : FItems)
        for (const auto& record : table->Records)
            record->ArrangeMoveRange(change, row, col);
}

void TXlsxPivotTableList::RenameName(std::u16string_view oldName, std::u16string_view newName) {
    for (const auto& table : FItems)
        for (const auto& record : table->Records)
            record->RenameName(oldName, newName);
}

void TXlsxPivotTableList::CopyTo(TXlsxPivotTableList& destination) const {
    // Clones are added behind the tables already there and share their caches with the originals.
    for (const auto& table : FItems)
        destination.FItems.push_back(table->Clone());
}

TTimeline& TTimelineList::GetItem(std::int32_t index) const {
    // The cache and table lists use at() instead, which throws std::out_of_range for a bad index.
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

} // namespace sorvelin::engine
