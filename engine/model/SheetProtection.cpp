#include "engine/model/SheetProtection.h"

namespace sorvelin::engine {

TSheetProtection::TSheetProtection() : FProtectedRanges(std::make_unique<TMiscRecordList>()) {}

TSheetProtection::~TSheetProtection() = default;

std::unique_ptr<TSheetProtection> TSheetProtection::Clone(const TSheetInfo* sheetInfo) const {
    auto result = std::make_unique<TSheetProtection>();
    result->FProtect = TBaseRecord::CopyTo(FProtect.get(), sheetInfo);
    result->FScenProtect = TBaseRecord::CopyTo(FScenProtect.get(), sheetInfo);
    result->FObjProtect = TBaseRecord::CopyTo(FObjProtect.get(), sheetInfo);
    result->FPassword = TBaseRecord::CopyTo(FPassword.get(), sheetInfo);
    result->FSheetProtect = TBaseRecord::CopyTo(FSheetProtect.get(), sheetInfo);
    result->FProtectedRanges->CopyFrom(FProtectedRanges.get(), sheetInfo);
    result->HashedPassword = HashedPassword;
    return result;
}

// A protection flag or verifier record reads its first word; a short body counts as 0.
bool TSheetProtection::IsOn(const TBaseRecord* record) {
    const auto* x = dynamic_cast<const TxBaseRecord*>(record);
    return x && x->DataSize() >= 2 && x->GetWord(0) != 0;
}

template <class F> void TSheetProtection::ForWritten(bool dialogForm, F&& action) const {
    if (IsOn(FProtect.get())) action(*FProtect);
    if (!dialogForm && FScenProtect) action(*FScenProtect);
    if (!dialogForm && IsOn(FObjProtect.get())) action(*FObjProtect);
    if (IsOn(FPassword.get())) action(*FPassword);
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
    FProtectedRanges->SaveToStream(stream, saveData);
}

std::int64_t TSheetProtection::FeaturesTotalSize() const {
    return (FSheetProtect ? FSheetProtect->TotalSize() : 0) + FProtectedRanges->TotalSize();
}

} // namespace sorvelin::engine
