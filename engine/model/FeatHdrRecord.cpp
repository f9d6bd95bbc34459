/*
 * Reads, completes and edits FEATHDR bodies. CreateFeatHdrRecord picks the class by the feature
 * type, and the protection record then widens a short body so that the flag word is there to read.
 * Flags are not kept apart: GetFlag and SetFlag work on the record's own bytes.
 */
#include "engine/model/FeatHdrRecord.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

namespace {
constexpr std::size_t FeatureTypeOffset = 12;
// The flag word takes bytes 19 and 20, low byte first.
constexpr std::size_t FlagsOffset = 19;
// Selecting locked and unlocked cells (bits 10 and 14): what a sheet without the record allows.
constexpr std::uint16_t DefaultFlags = 0x4400;
} // namespace

TRecordPtr TFeatHdrRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TFeatHdrRecord>(Id, Data).release());
}

TSheetProtectRecord::TSheetProtectRecord(std::int32_t id, TBytes data) : TFeatHdrRecord(id, std::move(data)) {
    // The defaults go in first and the loaded bytes over them: a body of 21 bytes keeps its own
    // flags, one of 14 bytes gets 0x4400.
    if (Data.size() < BodySize) {
        TBytes full(BodySize, 0);
        full[FlagsOffset + 1] = static_cast<std::uint8_t>(DefaultFlags >> 8);
        std::copy(Data.begin(), Data.end(), full.begin());
        Data = std::move(full);
        InitHeader();
    }
}

std::unique_ptr<TSheetProtectRecord> TSheetProtectRecord::CreateNew() {
    TBytes body(BodySize, 0);
    body[FlagsOffset + 1] = static_cast<std::uint8_t>(DefaultFlags >> 8);
    auto record = std::make_unique<TSheetProtectRecord>(RecordId, std::move(body));
    record->InitHeader();
    return record;
}

TRecordPtr TSheetProtectRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TSheetProtectRecord>(Id, Data).release());
}

// Rewrites bytes 0 to 18 and leaves the flag word behind them alone, so flags copied from a short
// body survive. Data must already have its full size.
void TSheetProtectRecord::InitHeader() {
    // The record type repeated, no flags, 8 reserved bytes, the feature type,
    // one reserved byte of 1 and the size word of no feature data.
    std::fill(Data.begin(), Data.begin() + FlagsOffset, 0);
    SetWord(0, RecordId);
    SetWord(FeatureTypeOffset, ProtectionFeature);
    Data[14] = 1;
    SetCardinal(15, 0xFFFFFFFFu);
}

bool TSheetProtectRecord::GetFlag(std::int32_t bit) const {
    // Bit 15 of the word is refused, as is a negative bit, before the shift is made.
    if (bit < 0 || bit > 14) throw EDevuRerException(TEngineError::RangeCheck);
    return (GetWord(FlagsOffset) & (1u << bit)) != 0;
}

void TSheetProtectRecord::SetFlag(std::int32_t bit, bool on) {
    if (bit < 0 || bit > 14) throw EDevuRerException(TEngineError::RangeCheck);
    const std::uint16_t word = GetWord(FlagsOffset);
    SetWord(FlagsOffset, static_cast<std::uint16_t>(on ? word | (1u << bit) : word & ~(1u << bit)));
}

std::unique_ptr<TFeatHdrRecord> CreateFeatHdrRecord(std::int32_t id, TBytes body) {
    // At least 14 bytes are required, so that the whole feature type word is present.
    if (body.size() > FeatureTypeOffset + 1 && body[FeatureTypeOffset] == TSheetProtectRecord::ProtectionFeature)
        return std::make_unique<TSheetProtectRecord>(id, std::move(body));
    return std::make_unique<TFeatHdrRecord>(id, std::move(body));
}

} // namespace sorvelin::engine
