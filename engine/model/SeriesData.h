#pragma once
// The AutoFilter records of a sheet. (A chart's cached series values stay the records
// they were read as, beside its chart block.)
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/BaseRecordList.h"

namespace sorvelin::engine {

constexpr std::int32_t AutoFilterInfoRecordId = 0x009D;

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
