#pragma once
// A sheet's protection records: PROTECT, SCENPROTECT, OBJPROTECT, PASSWORD,
// the sheet-protection feature header and the protected ranges. They are kept
// as read and written back by the sheet in their places.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/BaseRecord.h"
#include "engine/model/ProtectionRecords.h"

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
    void SetProtect(std::unique_ptr<TBaseProtectRecord> record) { FProtect = std::move(record); }
    void SetScenProtect(std::unique_ptr<TBaseProtectRecord> record) { FScenProtect = std::move(record); }
    void SetObjProtect(std::unique_ptr<TBaseProtectRecord> record) { FObjProtect = std::move(record); }
    void SetPassword(std::unique_ptr<TPasswordRecord> record) { FPassword = std::move(record); }
    // The FEATHDR of sheet protection.
    void SetSheetProtect(TRecordPtr record) { FSheetProtect = std::move(record); }
    TBaseProtectRecord* Protect() const { return FProtect.get(); }
    TBaseProtectRecord* ScenProtect() const { return FScenProtect.get(); }
    TBaseProtectRecord* ObjProtect() const { return FObjProtect.get(); }
    TBaseRecord* SheetProtect() const { return FSheetProtect.get(); }
    // The PASSWORD record (the verifier, or the hash an xlsx file held), or null.
    TPasswordRecord* Password() const { return FPassword.get(); }
    TProtectedRangeList& ProtectedRanges() const { return *FProtectedRanges; }

    // Worksheets: PROTECT when on, SCENPROTECT when present, OBJPROTECT when on,
    // PASSWORD when its verifier is not 0. Dialog and chart sheets: PROTECT and PASSWORD only.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, bool dialogForm) const;
    std::int64_t TotalSize(bool dialogForm) const;
    // The sheet-protection feature header, then one FEAT per protected range.
    void SaveFeatures(IDataStream& stream, const TSaveData& saveData) const;
    std::int64_t FeaturesTotalSize() const;

private:
    template <class F> void ForWritten(bool dialogForm, F&& action) const;

    std::unique_ptr<TBaseProtectRecord> FProtect;
    std::unique_ptr<TBaseProtectRecord> FScenProtect;
    std::unique_ptr<TBaseProtectRecord> FObjProtect;
    std::unique_ptr<TPasswordRecord> FPassword;
    TRecordPtr FSheetProtect;
    std::unique_ptr<TProtectedRangeList> FProtectedRanges;
};

} // namespace sorvelin::engine
