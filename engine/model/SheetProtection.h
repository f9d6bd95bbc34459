#pragma once
// A sheet's protection records: PROTECT, SCENPROTECT, OBJPROTECT, PASSWORD,
// the sheet-protection feature header and the protected ranges. They are kept
// as read and written back by the sheet in their places.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/BaseRecord.h"
#include "engine/model/BaseRecordList.h"

namespace sorvelin::engine {

class IDataStream;
struct TSaveData;
struct TSheetInfo;

class TSheetProtection : public TDevuRerObject {
public:
    static constexpr std::uint16_t ProtectId = 0x12;
    static constexpr std::uint16_t PasswordId = 0x13;
    static constexpr std::uint16_t ObjProtectId = 0x63;
    static constexpr std::uint16_t ScenProtectId = 0xDD;

    TSheetProtection();
    ~TSheetProtection() override;
    std::unique_ptr<TSheetProtection> Clone(const TSheetInfo* sheetInfo) const;

    // Each replaces the record held before.
    void SetProtect(TRecordPtr record) { FProtect = std::move(record); }
    void SetScenProtect(TRecordPtr record) { FScenProtect = std::move(record); }
    void SetObjProtect(TRecordPtr record) { FObjProtect = std::move(record); }
    void SetPassword(TRecordPtr record) { FPassword = std::move(record); }
    // The FEATHDR of sheet protection.
    void SetSheetProtect(TRecordPtr record) { FSheetProtect = std::move(record); }
    TBaseRecord* Protect() const { return FProtect.get(); }
    TBaseRecord* ScenProtect() const { return FScenProtect.get(); }
    TBaseRecord* ObjProtect() const { return FObjProtect.get(); }
    TBaseRecord* SheetProtect() const { return FSheetProtect.get(); }
    // The PASSWORD record (the legacy hash), or null.
    TBaseRecord* Password() const { return FPassword.get(); }
    // FEAT records of protected ranges.
    TMiscRecordList& ProtectedRanges() const { return *FProtectedRanges; }
    // A password an xlsx file stores as a salted hash (no record carries it); empty hash when none.
    struct THashedPassword {
        std::u16string AlgorithmName, HashValue, SaltValue;
        std::int32_t SpinCount = 0;
    } HashedPassword;

    // Worksheets: PROTECT when on, SCENPROTECT when present, OBJPROTECT when on,
    // PASSWORD when its verifier is not 0. Dialog and chart sheets: PROTECT and PASSWORD only.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, bool dialogForm) const;
    std::int64_t TotalSize(bool dialogForm) const;
    // The sheet-protection feature header, then one FEAT per protected range.
    void SaveFeatures(IDataStream& stream, const TSaveData& saveData) const;
    std::int64_t FeaturesTotalSize() const;

private:
    static bool IsOn(const TBaseRecord* record);
    template <class F> void ForWritten(bool dialogForm, F&& action) const;

    TRecordPtr FProtect;
    TRecordPtr FScenProtect;
    TRecordPtr FObjProtect;
    TRecordPtr FPassword;
    TRecordPtr FSheetProtect;
    std::unique_ptr<TMiscRecordList> FProtectedRanges;
};

} // namespace sorvelin::engine
