#pragma once
// Everything of a sheet addressed by row and column is kept in rows: a list
// indexed by row number whose entries are row lists of packed slots. A row
// that was never created is a null entry.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/model/BaseRowColRecordList.h"

namespace sorvelin::engine {

class TBaseRowColList : public TDevuRerObject {
public:
    TBaseRowColList() = default;
    ~TBaseRowColList() override;
    TBaseRowColList(const TBaseRowColList&) = delete;
    TBaseRowColList& operator=(const TBaseRowColList&) = delete;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(FRows.size()); }
    // "Index out of bounds" outside the list; null for a row never created.
    TBaseRowColRecordList* GetRow(std::int32_t row) const;
    // Null outside the list.
    TBaseRowColRecordList* TryGetRow(std::int32_t row) const {
        if (row < 0 || row >= GetCount()) return nullptr;
        return FRows[static_cast<std::size_t>(row)].get();
    }
    // 0 outside the list.
    std::int32_t GetRowCellCount(std::int32_t row) const;
    // The cell count of the row above (0 for row 0), the first capacity of a new row.
    std::int32_t GetCapacityHint(std::int32_t row) const;

    void AddRow(std::unique_ptr<TBaseRowColRecordList> rowList);
    // Room for rows up to count (capped at the grid's rows), before a load adds them.
    void ReserveRows(std::int64_t count);
    // Empty rows are appended until the row exists; then the row list goes at
    // the row (a row list already there is replaced).
    void PutRowAt(std::unique_ptr<TBaseRowColRecordList> rowList, std::int32_t row);
    // Rows below move down one; TooManyRows past the last row of the grid.
    void InsertRowAt(std::int32_t row, std::unique_ptr<TBaseRowColRecordList> rowList);
    // Delete hooks for every entry, then the row is freed and the rows below move up.
    void RemoveRowAt(std::int32_t row);
    // The row entry becomes null; the row list is handed to the caller.
    std::unique_ptr<TBaseRowColRecordList> ClearRowAt(std::int32_t row);
    // Creates missing rows up to the row, each with the capacity hint.
    TBaseRowColRecordList& EnsureRow(std::int32_t row);

    // Appends a copy of every row of the other list; AdapterInternalError for itself.
    void CopyFrom(const TBaseRowColList& other, const TSheetInfo* sheetInfo);
    std::int64_t Size(const TXlsCellRange& range);

    virtual std::unique_ptr<TBaseRowColRecordList> NewRowList(std::int32_t capacity) = 0;
    virtual void Clear();
    // The null range saves every row; another range the part of each row inside it.
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range);
    virtual std::int64_t TotalSize();
    virtual std::int64_t TotalRangeSize(const TXlsCellRange& range);
    virtual void DeleteRows(std::int32_t first, std::int32_t count) {}
    virtual void AdjustRefsForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                     const TSheetInfo* sheetInfo);
    // The entries' own references follow inserted (negative: deleted) rows or
    // columns; cells are still where they were before the change.
    virtual void AdjustEntriesForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                        const TSheetInfo* sheetInfo) {}
    // References held by the entries follow a moved range (cells still at their old places).
    virtual void AdjustRefsForMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                   const TSheetInfo* sheetInfo) {}

    // ---- range operations (0-based; see RowColRanges.cpp) ----
    // Cells of columns left..right shifted down by pushed rows from destRow push on only the cells of those
    // columns: raises 49 when one of them would pass the last row. Only the last rows are looked at.
    void CheckShiftedCellsFit(std::int32_t destRow, std::int32_t left, std::int32_t right, std::int64_t pushed) const;
    // rowCount copies of the range's height inserted as rows at destRow, or
    // colCount copies of its width as columns at destCol, filled with copies.
    void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t insertMode, std::int32_t destRow,
                            std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            const TSheetInfo* sheetInfo);
    void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                     const TSheetInfo* sheetInfo);
    // With adjustAll every reference of the list follows; else only the moved entries'.
    void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo,
                   bool adjustAll);
    void ClearRange(const TXlsCellRange& range);
    // Values go, formats stay.
    void ClearRangeValues(const TXlsCellRange& range);
    // Formats go (XF 0), values stay; blanks go.
    void ClearRangeFormats(const TXlsCellRange& range);
    // Closing a gap of n rows inside columns firstCol..lastCol: cells below move up.
    void ShiftCellsUp(std::int32_t firstRow, std::int32_t firstCol, std::int32_t n, std::int32_t lastCol);
    // After n whole rows were inserted at firstRow, the cells outside firstCol..lastCol
    // (and the ROW records) go back up where they were.
    void ShiftCellsBack(std::int32_t firstRow, std::int32_t firstCol, std::int32_t n, std::int32_t lastCol);

protected:
    // The entries of the area's rows at or right of its left edge move by colCount widths.
    void ShiftColsForArea(const TXlsCellRange& range, std::int32_t colCount, const TSheetInfo* sheetInfo);
    // A moved entry, already at its new place, offsets its own references.
    virtual void ArrangeMovedEntry(const TCell& cell, std::int32_t sourceRow, const TXlsCellRange& range,
                                   std::int32_t newRow, std::int32_t newCol, const TSheetInfo* sheetInfo) {}

    std::vector<std::unique_ptr<TBaseRowColRecordList>> FRows;
};

// The cached cells of a chart.
class TChartCellList : public TBaseRowColList {
public:
    std::unique_ptr<TBaseRowColRecordList> NewRowList(std::int32_t capacity) override {
        return std::make_unique<TChartCellRecordList>(capacity);
    }
    void AddCell(const TCell& cell, std::int32_t row) { EnsureRow(row).AddOrReplace(cell); }
};

} // namespace sorvelin::engine
