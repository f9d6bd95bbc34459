#pragma once
// FEATHDR records: the shared-feature headers of a sheet or workbook. The one
// of the sheet-protection kind carries the enhanced protection flags; every
// other kind is kept as read.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TFeatHdrRecord : public TxBaseRecord {
public:
    static constexpr std::uint16_t RecordId = 0x867;
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;
};

class TSheetProtectRecord : public TFeatHdrRecord {
public:
    static constexpr std::size_t BodySize = 23;
    static constexpr std::uint16_t ProtectionFeature = 2;

    // A loaded body shorter than the full record is widened and its header rewritten.
    TSheetProtectRecord(std::int32_t id, TBytes data);
    // The header and the default flags: selecting locked and unlocked cells allowed.
    static std::unique_ptr<TSheetProtectRecord> CreateNew();
    TRecordPtr ShallowClone() const override;

    // Bits 0..14 of the flag word; a set bit allows the action.
    bool GetFlag(std::int32_t bit) const;
    void SetFlag(std::int32_t bit, bool on);

private:
    void InitHeader();
};

// The record object for a FEATHDR body: the sheet-protection record when the
// body holds the feature type and it is protection, a plain header otherwise.
std::unique_ptr<TFeatHdrRecord> CreateFeatHdrRecord(std::int32_t id, TBytes body);

} // namespace sorvelin::engine
