#pragma once
// Small holders of sheet and chart records: the cached series values of a
// chart (SIINDEX records with their cells) and the AutoFilter records of a sheet.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/BaseRecordList.h"
#include "engine/model/BaseRowColList.h"

namespace sorvelin::engine {

constexpr std::int32_t SIIndexRecordId = 0x1065;
constexpr std::int32_t AutoFilterInfoRecordId = 0x009D;

// SIINDEX: which series part (1 values, 2 categories, 3 bubble sizes) the cells that follow hold.
class TChartSIIndexRecord : public TBaseRecord {
public:
    explicit TChartSIIndexRecord(std::int32_t index) : FIndex(index) {}

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return SIIndexRecordId; }
    // The record, then its cells.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override { return 2; }

    std::int32_t GetIndex() const { return FIndex; }
    TChartCellList& Cells() { return FCells; }

private:
    std::int32_t FIndex;
    TChartCellList FCells;
};

class TSeriesData : public TDevuRerObject {
public:
    explicit TSeriesData(const TXlsCellRange& dimensions) : FDimensions(dimensions) {}

    void AddSIIndex(std::unique_ptr<TChartSIIndexRecord> record) { FRecords.push_back(std::move(record)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FRecords.size()); }
    TChartSIIndexRecord& GetSIIndex(std::int32_t index) const;
    const TXlsCellRange& GetDimensions() const { return FDimensions; }

    std::unique_ptr<TSeriesData> Clone(const TSheetInfo* sheetInfo) const;
    // DIMENSIONS, then every SIINDEX record.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData);
    std::int64_t TotalSize();
    // A null dimension becomes the zero range; indexes 1, 2 and 3 get a record
    // each when fewer than three records exist.
    void EnsureRequired();
    // n is 1-based: that column of every SIINDEX's cells goes, the cells right of it move left.
    void DeleteSeriesColumn(std::int32_t n);

private:
    std::vector<std::unique_ptr<TChartSIIndexRecord>> FRecords;
    TXlsCellRange FDimensions;
};

class TAutoFilter : public TDevuRerObject {
public:
    // AUTOFILTERINFO's drop-down count; -1 when there is no such record.
    std::int32_t DropDownCount = -1;
    // The criteria and sort state an xlsx file gave the filter (its autoFilter element's children as
    // read), written back with it; an xls file keeps its own in the records above.
    std::u16string XlsxChildren;

    TMiscRecordList& GetFilters() const { return *FFilters; }
    TMiscRecordList& GetFilters12() const { return *FFilters12; }

    std::unique_ptr<TAutoFilter> Clone(const TSheetInfo* sheetInfo) const;
    // A holder sharing this one's lists.
    std::unique_ptr<TAutoFilter> ShallowCopy() const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData);
    std::int64_t TotalSize();

private:
    std::shared_ptr<TMiscRecordList> FFilters = std::make_shared<TMiscRecordList>();
    std::shared_ptr<TMiscRecordList> FFilters12 = std::make_shared<TMiscRecordList>();
};

// The DIMENSIONS record of a rectangle: each bound clamped to the xls grid.
void WriteDimensions(IDataStream& stream, const TXlsCellRange& dims);

} // namespace sorvelin::engine
