#include "engine/model/SeriesData.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"

namespace sorvelin::engine {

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
