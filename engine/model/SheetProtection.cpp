#include "engine/model/SheetProtection.h"

#include "engine/foundation/DevuRerErrorInfo.h"

namespace sorvelin::engine {

namespace {

// A range whose only password is a named-algorithm hash: xls holds a 16-bit verifier only, so
// written there the range would open without a password. It stays out of the file and its cells
// stay locked under the sheet's protection.
bool HasOnlyHashedPassword(const TProtectedRange& range) {
    return !range.HashValue.empty() && range.PasswordHash.empty();
}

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
    // As for the protected ranges: the sheet stays protected, and the hash it cannot hold is traced.
    if (TBaseProtectRecord::IsOn(FProtect.get()) && FPassword && FPassword->GetHash() == 0 &&
        !FPassword->HashValue.empty() && TraceEnabled())
        TraceError(std::make_unique<TSaveLeftOutError>(
            u"A sheet's password is left out of the xls file, which cannot hold its hashed form; the sheet stays "
            u"protected without a password.",
            u"sheet password"));
    ForWritten(dialogForm, [&](TBaseRecord& r) { r.SaveToStream(stream, saveData, 0); });
}

std::int64_t TSheetProtection::TotalSize(bool dialogForm) const {
    std::int64_t size = 0;
    ForWritten(dialogForm, [&](TBaseRecord& r) { size += r.TotalSize(); });
    return size;
}

void TSheetProtection::SaveFeatures(IDataStream& stream, const TSaveData& saveData) const {
    if (FSheetProtect) FSheetProtect->SaveToStream(stream, saveData, 0);
    for (std::int32_t i = 0; i < FProtectedRanges->Count(); ++i) {
        const TProtectedRange range = FProtectedRanges->GetItem(i);
        if (!HasOnlyHashedPassword(range)) {
            WriteProtectedRangeFeat(stream, range);
            continue;
        }
        if (TraceEnabled())
            TraceError(std::make_unique<TSaveLeftOutError>(
                u"The protected range \"" + range.Name +
                    u"\" is left out of the xls file, which cannot hold its hashed password; its cells stay locked.",
                range.Name));
    }
}

std::int64_t TSheetProtection::FeaturesTotalSize() const {
    std::int64_t size = FSheetProtect ? FSheetProtect->TotalSize() : 0;
    for (std::int32_t i = 0; i < FProtectedRanges->Count(); ++i) {
        const TProtectedRange range = FProtectedRanges->GetItem(i);
        if (!HasOnlyHashedPassword(range)) size += ProtectedRangeFeatSize(range);
    }
    return size;
}

} // namespace sorvelin::engine
