#include "engine/model/SheetProtection.h"

namespace sorvelin::engine {

namespace {

template <class T> std::unique_ptr<T> CopyOf(const std::unique_ptr<T>& record) {
    if (!record) return nullptr;
    TRecordPtr copy = record->ShallowClone();
    return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

} // namespace

TSheetProtection::TSheetProtection() : FProtectedRanges(std::make_unique<TProtectedRangeList>()) {}

TSheetProtection::~TSheetProtection() = default;

std::unique_ptr<TSheetProtection> TSheetProtection::Clone(const TSheetInfo* sheetInfo) const {
    auto result = std::make_unique<TSheetProtection>();
    result->FProtect = CopyOf(FProtect);
    result->FScenProtect = CopyOf(FScenProtect);
    result->FObjProtect = CopyOf(FObjProtect);
    result->FPassword = CopyOf(FPassword);
    result->FSheetProtect = TBaseRecord::CopyTo(FSheetProtect.get(), sheetInfo);
    result->FProtectedRanges = FProtectedRanges->Clone();
    return result;
}

template <class F> void TSheetProtection::ForWritten(bool dialogForm, F&& action) const {
    if (TBaseProtectRecord::IsOn(FProtect.get())) action(*FProtect);
    if (!dialogForm && FScenProtect) action(*FScenProtect);
    if (!dialogForm && TBaseProtectRecord::IsOn(FObjProtect.get())) action(*FObjProtect);
    // A hash an xlsx file held has no xls form.
    if (FPassword && FPassword->GetHash() != 0) action(*FPassword);
}

void TSheetProtection::SaveToStream(IDataStream& stream, const TSaveData& saveData, bool dialogForm) const {
    ForWritten(dialogForm, [&](TBaseRecord& r) { r.SaveToStream(stream, saveData, 0); });
}

std::int64_t TSheetProtection::TotalSize(bool dialogForm) const {
    std::int64_t size = 0;
    ForWritten(dialogForm, [&](TBaseRecord& r) { size += r.TotalSize(); });
    return size;
}

void TSheetProtection::SaveFeatures(IDataStream& stream, const TSaveData& saveData) const {
    if (FSheetProtect) FSheetProtect->SaveToStream(stream, saveData, 0);
    for (std::int32_t i = 0; i < FProtectedRanges->Count(); ++i)
        WriteProtectedRangeFeat(stream, FProtectedRanges->GetItem(i));
}

std::int64_t TSheetProtection::FeaturesTotalSize() const {
    std::int64_t size = FSheetProtect ? FSheetProtect->TotalSize() : 0;
    for (std::int32_t i = 0; i < FProtectedRanges->Count(); ++i)
        size += ProtectedRangeFeatSize(FProtectedRanges->GetItem(i));
    return size;
}

} // namespace sorvelin::engine
