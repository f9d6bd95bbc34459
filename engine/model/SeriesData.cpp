#include "engine/model/SeriesData.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/model/SheetFeatures.h"

namespace sorvelin::engine {

// ---- TAutoFilter ----

TAutoFilter::TAutoFilter() = default;
TAutoFilter::~TAutoFilter() = default;

bool TAutoFilter::HasColumnCriteria() const {
    return std::any_of(FilterColumns.begin(), FilterColumns.end(), [](const auto& c) { return c->HasCriteria(); });
}

void TAutoFilter::CopyColumnsTo(TAutoFilter& copy) const {
    copy.DropDownCount = DropDownCount;
    copy.XlsxKept = XlsxKept;
    for (const auto& column : FilterColumns)
        copy.FilterColumns.push_back(std::make_unique<TXlsxFilterColumn>(*column));
}

std::vector<std::vector<std::uint8_t>> TAutoFilter::ColumnRecords() const {
    std::vector<std::vector<std::uint8_t>> records;
    if (FFilters->GetCount() > 0) return records;
    for (const auto& column : FilterColumns) {
        if (!column->HasCriteria() || column->ColId < 0 || (DropDownCount > 0 && column->ColId >= DropDownCount))
            continue;
        std::vector<std::uint8_t> data = column->AutoFilterRecordData(column->ColId);
        if (!data.empty()) records.push_back(std::move(data));
    }
    return records;
}

std::unique_ptr<TAutoFilter> TAutoFilter::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TAutoFilter>();
    CopyColumnsTo(*copy);
    copy->FFilters->CopyFrom(FFilters.get(), sheetInfo);
    copy->FFilters12->CopyFrom(FFilters12.get(), sheetInfo);
    return copy;
}

std::unique_ptr<TAutoFilter> TAutoFilter::ShallowCopy() const {
    auto copy = std::make_unique<TAutoFilter>();
    CopyColumnsTo(*copy);
    copy->FFilters = FFilters;
    copy->FFilters12 = FFilters12;
    return copy;
}

void TAutoFilter::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    if (DropDownCount > 0) {
        stream.WriteHeader(AutoFilterInfoRecordId, 2);
        stream.WriteWord(static_cast<std::uint16_t>(DropDownCount));
    }
    FFilters->SaveToStream(stream, saveData);
    for (const std::vector<std::uint8_t>& data : ColumnRecords()) {
        stream.WriteHeader(AutoFilterRecordId, static_cast<std::uint16_t>(data.size()));
        stream.WriteMem(data.data(), static_cast<std::int32_t>(data.size()));
    }
    FFilters12->SaveToStream(stream, saveData);
}

std::int64_t TAutoFilter::TotalSize() {
    std::int64_t size = (DropDownCount > 0 ? 6 : 0) + FFilters->TotalSize() + FFilters12->TotalSize();
    for (const std::vector<std::uint8_t>& data : ColumnRecords())
        size += 4 + static_cast<std::int64_t>(data.size());
    return size;
}

} // namespace sorvelin::engine
