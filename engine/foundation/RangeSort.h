#pragma once
// Sorting the rows (or columns) of a range by key columns (or rows): a stable
// merge sort over one key item per line, then whole lines moved through one
// temporary line so that formats, formulas and references travel with them.
// The sheet is reached through ISortSheet, which the workbook object
// implements with its own range operations.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

enum class TSortOrder : std::int32_t { Ascending = 0, Descending = 1 };

using TCellValueComparer = std::function<std::int32_t(const TCellValue&, const TCellValue&)>;

// Lines are rows (sorting rows) or columns; positions 1-based as the range.
class ISortSheet {
public:
    virtual ~ISortSheet() = default;
    // Formula results used as keys must be current.
    virtual void RecalcIfNeeded() {}
    virtual TCellValue GetCellValue(std::int32_t row, std::int32_t col) = 0;
    // One empty line inserted at position over the range's other extent (the
    // range's columns for rows), and deleted again.
    virtual void InsertLine(const TXlsCellRange& range, bool byRows, std::int32_t position) = 0;
    virtual void DeleteLine(const TXlsCellRange& range, bool byRows, std::int32_t position) = 0;
    // The line at from, over the range's other extent, overwrites the line at to.
    virtual void MoveLine(const TXlsCellRange& range, bool byRows, std::int32_t from, std::int32_t to) = 0;
};

struct TKeyItem {
    // Where this line's cells are now.
    std::int32_t Index = 0;
    std::vector<TCellValue> KeyValues;
};

// Key by key; Descending negates unless a key is empty, so empties stay last.
std::int32_t CompareKeyItems(const TKeyItem& a, const TKeyItem& b, const std::vector<TSortOrder>& orders,
                             const TCellValueComparer& comparer);
// Stable top-down merge sort.
void SortKeyItems(std::vector<TKeyItem>& items, const std::vector<TSortOrder>& orders,
                  const TCellValueComparer& comparer);

// keys: 1-based columns (rows when sorting columns); none means the first
// eight of the range. orders may be shorter than keys (the rest ascending).
// An empty comparer compares cell values the engine's way.
void SortRangeLines(ISortSheet& sheet, const TXlsCellRange& range, bool byRows, const TCellValueComparer& comparer,
                    const std::vector<TSortOrder>& orders, const std::vector<std::int32_t>& keys);

} // namespace sorvelin::engine
