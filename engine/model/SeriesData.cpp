#include "engine/model/SeriesData.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"

namespace sorvelin::engine {

void WriteDimensions(IDataStream& stream, const TXlsCellRange& dims) {
    auto clamp = [](std::int64_t v, std::int64_t max) { return std::clamp<std::int64_t>(v, 0, max); };
    stream.WriteHeader(0x0200, 14);
    stream.WriteCardinal(static_cast<std::uint32_t>(clamp(dims.Top, 0xFFFF)));
    stream.WriteCardinal(static_cast<std::uint32_t>(clamp(static_cast<std::int64_t>(dims.Bottom) + 1, 0x10000)));
    stream.WriteWord(static_cast<std::uint16_t>(clamp(dims.Left, 255)));
    stream.WriteWord(static_cast<std::uint16_t>(clamp(static_cast<std::int64_t>(dims.Right) + 1, 256)));
    stream.WriteWord(0);
}

// ---- TChartSIIndexRecord ----

TRecordPtr TChartSIIndexRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    auto copy = std::make_unique<TChartSIIndexRecord>(FIndex);
    copy->FCells.CopyFrom(FCells, sheetInfo);
    return TRecordPtr(copy.release());
}

TRecordPtr TChartSIIndexRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TChartSIIndexRecord>(FIndex).release());
}

void TChartSIIndexRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    stream.WriteHeader(SIIndexRecordId, 2);
    stream.WriteWord(static_cast<std::uint16_t>(FIndex));
    FCells.SaveToStream(stream, saveData, TXlsCellRange::CreateNull());
}

std::int32_t TChartSIIndexRecord::TotalSize() {
    const std::int64_t total = 6 + FCells.TotalSize();
    if (total > INT32_MAX) throw EOverflowError(u"Arithmetic overflow");
    return static_cast<std::int32_t>(total);
}

// ---- TSeriesData ----

TChartSIIndexRecord& TSeriesData::GetSIIndex(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FRecords[static_cast<std::size_t>(index)];
}

std::unique_ptr<TSeriesData> TSeriesData::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TSeriesData>(FDimensions.IsNull() ? TXlsCellRange::CreateZero() : FDimensions);
    for (const auto& r : FRecords) {
        TRecordPtr c = r->DoCopyTo(sheetInfo);
        copy->FRecords.emplace_back(static_cast<TChartSIIndexRecord*>(c.release()));
    }
    return copy;
}

void TSeriesData::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    WriteDimensions(stream, FDimensions);
    for (auto& r : FRecords)
        r->SaveToStream(stream, saveData, 0);
}

std::int64_t TSeriesData::TotalSize() {
    std::int64_t total = 18;
    for (auto& r : FRecords)
        total += r->TotalSize();
    return total;
}

void TSeriesData::EnsureRequired() {
    if (FDimensions.IsNull()) FDimensions = TXlsCellRange::CreateZero();
    if (Count() >= 3) return;
    for (std::int32_t index = 1; index <= 3; ++index)
        if (std::none_of(FRecords.begin(), FRecords.end(), [&](const auto& r) { return r->GetIndex() == index; }))
            FRecords.push_back(std::make_unique<TChartSIIndexRecord>(index));
}

void TSeriesData::DeleteSeriesColumn(std::int32_t n) {
    const std::int32_t col = n - 1;
    for (auto& r : FRecords) {
        TChartCellList& cells = r->Cells();
        for (std::int32_t row = 0; row < cells.GetCount(); ++row) {
            TBaseRowColRecordList* list = cells.TryGetRow(row);
            if (!list) continue;
            std::int32_t index = 0;
            if (list->Find(col, index)) list->Delete(index);
            for (std::int32_t i = index; i < list->Count(); ++i)
                list->DecColAt(i);
        }
    }
}

// ---- TAutoFilter ----

std::unique_ptr<TAutoFilter> TAutoFilter::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TAutoFilter>();
    copy->DropDownCount = DropDownCount;
    copy->XlsxChildren = XlsxChildren;
    copy->FFilters->CopyFrom(FFilters.get(), sheetInfo);
    copy->FFilters12->CopyFrom(FFilters12.get(), sheetInfo);
    return copy;
}

std::unique_ptr<TAutoFilter> TAutoFilter::ShallowCopy() const {
    auto copy = std::make_unique<TAutoFilter>();
    copy->DropDownCount = DropDownCount;
    copy->XlsxChildren = XlsxChildren;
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
    FFilters12->SaveToStream(stream, saveData);
}

std::int64_t TAutoFilter::TotalSize() {
    return (DropDownCount > 0 ? 6 : 0) + FFilters->TotalSize() + FFilters12->TotalSize();
}

} // namespace sorvelin::engine
