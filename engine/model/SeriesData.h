#pragma once
// The AutoFilter records of a sheet. (A chart's cached series values stay the records
// they were read as, beside its chart block.)
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/model/BaseRecordList.h"

namespace sorvelin::engine {

constexpr std::int32_t AutoFilterInfoRecordId = 0x009D;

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

} // namespace sorvelin::engine
