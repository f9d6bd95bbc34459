#pragma once
// The cached series values of a chart, and the AutoFilter records of a sheet.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/BaseRecordList.h"
#include "engine/model/BaseRowColList.h"

namespace sorvelin::engine {

constexpr std::int32_t AutoFilterInfoRecordId = 0x009D;
constexpr std::int32_t SIIndexRecordId = 0x1065;

class TxBaseRecord;

// SIINDEX: which of a chart's caches follows (1 values, 2 categories, 3 bubble sizes) and the
// cells of that cache, a column a series, a row a point. Written as single cell records, XF 0.
class TChartSIIndexRecord : public TBaseRecord {
public:
    explicit TChartSIIndexRecord(std::int32_t index) : FIndex(index) {}

    std::int32_t Index() const { return FIndex; }
    TChartCellList& Cells() { return FCells; }
    const TChartCellList& Cells() const { return FCells; }

    // The cell records that may follow SIINDEX: BLANK, NUMBER, LABEL, BOOLERR, and RK.
    static bool IsChartCacheCellId(std::int32_t id);
    // One such record goes to the cells at its row and column; a body too short for its cell, or a
    // cell outside the xls grid, raises the damaged-file error.
    void LoadCell(std::int32_t id, std::span<const std::uint8_t> body);
    // The cells of the 0-based column go; the cells right of it move one column left.
    void DeleteSeriesColumn(std::int32_t col);

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return SIIndexRecordId; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    // The record and its cells.
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override { return 2; }

private:
    std::int32_t FIndex;
    TChartCellList FCells;
};

// A chart's cached series data: the DIMENSIONS of its cells and its SIINDEX records with their cells.
class TSeriesData : public TDevuRerObject {
public:
    // Null while the chart has no DIMENSIONS record.
    TXlsCellRange Dimensions = TXlsCellRange::CreateNull();

    std::int32_t Count() const { return static_cast<std::int32_t>(FSIIndexes.size()); }
    TChartSIIndexRecord& GetItem(std::int32_t index) const;
    void AddSIIndex(std::unique_ptr<TChartSIIndexRecord> record);
    bool IsEmpty() const { return Dimensions.IsNull() && FSIIndexes.empty(); }

    // A record of the chart substream read in order: DIMENSIONS, SIINDEX and the cells that follow
    // SIINDEX are taken (true); any other record, or a cell that follows none, is not (false) and
    // ends the cells of the last SIINDEX.
    bool LoadRecord(const TxBaseRecord& record);
    // Series n (1-based) leaves every cache: its column goes, later columns move one left.
    void DeleteSeriesColumn(std::int32_t n);
    // A null dimension becomes the zero range; with fewer than three SIINDEX records, one empty record
    // is added for each of the indexes 1, 2 and 3 that none holds.
    void EnsureRequired();

    std::unique_ptr<TSeriesData> Clone(const TSheetInfo* sheetInfo) const;
    // DIMENSIONS (when set), then every SIINDEX record with its cells.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData);
    std::int64_t TotalSize();

private:
    std::vector<std::unique_ptr<TChartSIIndexRecord>> FSIIndexes;
    // The last SIINDEX takes the cell records that follow it.
    bool FCellsOpen = false;
};

class TXlsxFilterColumn;

class TAutoFilter : public TDevuRerObject {
public:
    // AUTOFILTERINFO's drop-down count; -1 when there is no such record.
    std::int32_t DropDownCount = -1;
    // The criteria an xlsx file gave the filter's columns, written back to xlsx and, where the
    // records above hold none, to xls; an xls file keeps its own in those records.
    std::vector<std::unique_ptr<TXlsxFilterColumn>> FilterColumns;
    // The autoFilter element's other children (sort state, extensions) as read, written back with it.
    std::u16string XlsxKept;

    TAutoFilter();
    ~TAutoFilter() override;
    // Whether any column hides rows by its criteria.
    bool HasColumnCriteria() const;

    // An AUTOFILTER record of the file: its criteria become the column's; the record stays only where
    // writing the column back would not give its bytes again (numbers, blanks the column reads otherwise).
    void LoadFilterRecord(TRecordPtr record);
    // The columns' criteria and the kept records follow columns inserted (count > 0) or deleted (count < 0) at
    // `at`, the filter now over `newRange` (from `oldLeft` before); a deleted column's criteria go.
    void MoveColumns(std::int32_t oldLeft, const TXlsCellRange& newRange, std::int32_t at, std::int64_t count);

    TMiscRecordList& GetFilters() const { return *FFilters; }
    TMiscRecordList& GetFilters12() const { return *FFilters12; }

    std::unique_ptr<TAutoFilter> Clone(const TSheetInfo* sheetInfo) const;
    // A holder sharing this one's lists.
    std::unique_ptr<TAutoFilter> ShallowCopy() const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData);
    std::int64_t TotalSize();

private:
    // The AUTOFILTER records the columns' criteria make when the file gave no records of its own.
    std::vector<std::vector<std::uint8_t>> ColumnRecords() const;
    void CopyColumnsTo(TAutoFilter& copy) const;

    std::shared_ptr<TMiscRecordList> FFilters = std::make_shared<TMiscRecordList>();
    std::shared_ptr<TMiscRecordList> FFilters12 = std::make_shared<TMiscRecordList>();
};

} // namespace sorvelin::engine
