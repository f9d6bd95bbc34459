/*
 * Sorts the lines of a sheet range in two phases: key values are read into items and merge-sorted
 * in memory, then the sheet's lines are permuted to match. After the first phase the item at
 * position p holds in Index the line whose cells belong at p. The cycle loop sets Index to p once
 * they have arrived, so Index == p marks a finished position. Recalculation has to come before the
 * keys are read.
 */
#include "engine/foundation/RangeSort.h"

#include <algorithm>

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

void MergeSort(std::vector<TKeyItem>& items, std::vector<TKeyItem>& work, std::size_t lo, std::size_t hi,
               const std::vector<TSortOrder>& orders, const TCellValueComparer& comparer) {
    if (hi - lo < 2) return;
    // The range is half-open, [lo, hi), and work must be at least as long as items, since both use
    // the same positions.
    const std::size_t mid = lo + (hi - lo) / 2;
    MergeSort(items, work, lo, mid, orders, comparer);
    MergeSort(items, work, mid, hi, orders, comparer);
    std::size_t i = lo, j = mid, k = lo;
    while (i < mid && j < hi) {
        // The right item goes first only when the left one is greater: equal items keep their order.
        if (CompareKeyItems(items[i], items[j], orders, comparer) > 0)
            work[k++] = std::move(items[j++]);
        else
            work[k++] = std::move(items[i++]);
    }
    while (i < mid)
        work[k++] = std::move(items[i++]);
    while (j < hi)
        work[k++] = std::move(items[j++]);
    for (std::size_t n = lo; n < hi; ++n)
        items[n] = std::move(work[n]);
}

} // namespace

std::int32_t CompareKeyItems(const TKeyItem& a, const TKeyItem& b, const std::vector<TSortOrder>& orders,
                             const TCellValueComparer& comparer) {
    if (a.KeyValues.size() < b.KeyValues.size()) return -1;
    if (a.KeyValues.size() > b.KeyValues.size()) return 1;
    for (std::size_t k = 0; k < a.KeyValues.size(); ++k) {
        const TCellValue& x = a.KeyValues[k];
        const TCellValue& y = b.KeyValues[k];
        std::int32_t c = comparer ? comparer(x, y) : CompareCellValues(x, y);
        // The sign is turned only between two non-empty values, so an empty one keeps its place in
        // both directions.
        if (!x.IsEmpty() && !y.IsEmpty() && k < orders.size() && orders[k] == TSortOrder::Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

void SortKeyItems(std::vector<TKeyItem>& items, const std::vector<TSortOrder>& orders,
                  const TCellValueComparer& comparer) {
    std::vector<TKeyItem> work(items.size());
    MergeSort(items, work, 0, items.size(), orders, comparer);
}

void SortRangeLines(ISortSheet& sheet, const TXlsCellRange& range, bool byRows, const TCellValueComparer& comparer,
                    const std::vector<TSortOrder>& orders, const std::vector<std::int32_t>& keys) {
    sheet.RecalcIfNeeded();
    // Work on rows; sorting columns is the same on the transposed range.
    const TXlsCellRange lines = byRows ? range : range.Transpose();
    // For columns, lines is the transposed range, so the two coordinates are swapped back here
    // before the sheet is asked.
    auto value = [&](std::int32_t line, std::int32_t across) {
        return byRows ? sheet.GetCellValue(line, across) : sheet.GetCellValue(across, line);
    };
    std::vector<std::int32_t> keyColumns = keys;
    // A range over columns 3 to 20 without keys is sorted by columns 3 to 10.
    if (keyColumns.empty())
        for (std::int32_t c = lines.Left; c <= lines.Right && c < lines.Left + 8; ++c)
            keyColumns.push_back(c);

    std::vector<TKeyItem> items;
    for (std::int32_t line = lines.Top; line <= lines.Bottom; ++line) {
        TKeyItem item;
        item.Index = line;
        for (std::int32_t key : keyColumns)
            item.KeyValues.push_back(value(line, key));
        items.push_back(std::move(item));
    }
    SortKeyItems(items, orders, comparer);

    const std::int32_t top = lines.Top;
    const std::int32_t bottom = lines.Bottom;
    // The temporary line lies just below the range, so inserting it shifts none of the positions
    // top to bottom.
    const std::int32_t temp = bottom + 1;
    auto itemAt = [&](std::int32_t position) -> TKeyItem& { return items[static_cast<std::size_t>(position - top)]; };
    auto nextUnsorted = [&](std::int32_t from) {
        for (std::int32_t p = from; p <= bottom; ++p)
            if (itemAt(p).Index != p) return p;
        return bottom + 1;
    };

    std::int32_t s = nextUnsorted(top);
    // Lines already in order leave the sheet untouched, without even the temporary line.
    if (s > bottom) return;
    sheet.InsertLine(range, byRows, temp);
    while (s <= bottom) {
        // One cycle: line s waits in the temporary line while the others rotate into place.
        sheet.MoveLine(range, byRows, s, temp);
        std::int32_t free = s;
        for (;;) {
            TKeyItem& item = itemAt(free);
            const std::int32_t h = item.Index;
            const bool fromTemp = h == s;
            // A source line that is already finished means the indexes are no permutation, and
            // moving it would lose cells.
            if (!fromTemp && itemAt(h).Index == h) Raise(TEngineError::InternalError);
            sheet.MoveLine(range, byRows, fromTemp ? temp : h, free);
            item.Index = free;
            if (fromTemp) break;
            free = h;
        }
        const std::int32_t next = nextUnsorted(s);
        if (next == s) Raise(TEngineError::InternalError);
        s = next;
    }
    sheet.DeleteLine(range, byRows, temp);
}

} // namespace sorvelin::engine
