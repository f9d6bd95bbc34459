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

namespace {

// The AUTOFILTER record's column entry; -1 for a record too short to hold one.
std::int32_t AutoFilterRecordEntry(const TBaseRecord* record) {
    const auto* raw = dynamic_cast<const TxBaseRecord*>(record);
    return raw && raw->DataSize() >= 2 ? raw->GetWord(0) : -1;
}

} // namespace

void TAutoFilter::LoadFilterRecord(TRecordPtr record) {
    const auto* raw = dynamic_cast<const TxBaseRecord*>(record.get());
    std::unique_ptr<TXlsxFilterColumn> column = raw ? TXlsxFilterColumn::FromAutoFilterRecord(raw->Data) : nullptr;
    if (column) {
        const bool same = !raw->Continue && column->AutoFilterRecordData(column->ColId) == raw->Data;
        FilterColumns.push_back(std::move(column));
        if (same) return;
    }
    FFilters->Add(std::move(record));
}

void TAutoFilter::MoveColumns(std::int32_t oldLeft, const TXlsCellRange& newRange, std::int32_t at,
                              std::int64_t count) {
    MoveFilterColumns(FilterColumns, oldLeft, newRange, at, count);
    const std::int32_t width = newRange.Right - newRange.Left + 1;
    for (std::int32_t i = FFilters->GetCount() - 1; i >= 0; --i) {
        auto* raw = dynamic_cast<TxBaseRecord*>(FFilters->GetItem(i));
        if (!raw || raw->Id != AutoFilterRecordId) continue;
        const std::int64_t id =
            MovedFilterColumnId(AutoFilterRecordEntry(raw), oldLeft, newRange.Left, width, at, count);
        if (id < 0)
            FFilters->Delete(i);
        else
            raw->SetWord(0, static_cast<std::uint16_t>(id));
    }
}

std::vector<std::vector<std::uint8_t>> TAutoFilter::ColumnRecords() const {
    std::vector<std::vector<std::uint8_t>> records;
    // A column the file's own record keeps is written as that record.
    std::vector<std::int32_t> kept;
    for (std::int32_t i = 0; i < FFilters->GetCount(); ++i)
        kept.push_back(AutoFilterRecordEntry(FFilters->GetItem(i)));
    for (const auto& column : FilterColumns) {
        if (!column->HasCriteria() || column->ColId < 0 || (DropDownCount > 0 && column->ColId >= DropDownCount))
            continue;
        if (std::find(kept.begin(), kept.end(), column->ColId) != kept.end()) continue;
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
