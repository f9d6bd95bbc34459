/*
 * Reads and edits solver rules directly in their raw body bytes, with no decoded copy beside them.
 * Field and SetField do the indexing for the typed accessors, and RemoveShapeRef zeroes ids
 * through them and tells the caller whether the rule must be deleted. Copies start detached, with
 * null parent and caches, and then take the base state and the body.
 */
#include "engine/drawing/EscherRuleRecords.h"

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::uint32_t TRuleRecord::Field(std::int32_t index) const {
    const std::size_t at = 4 * static_cast<std::size_t>(index);
    // The sign test is needed as well as the size test: index -1 makes at + 4 wrap to 0, which
    // would pass any size check.
    if (index < 0 || FData.size() < at + 4) return 0;
    return BytesToUInt32(FData, at);
}

void TRuleRecord::SetField(std::int32_t index, std::uint32_t value) {
    const std::size_t at = 4 * static_cast<std::size_t>(index);
    // Never grows the body, so a value for a missing field is dropped.
    if (index < 0 || FData.size() < at + 4) return;
    for (std::size_t i = 0; i < 4; ++i)
        FData[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool TEscherConnectorRuleRecord::RemoveShapeRef(std::uint32_t shapeId) {
    // 0 marks an untied end, so it must not match as a shape.
    if (shapeId == 0) return false;
    bool connectorGone = false;
    for (std::int32_t i = 0; i < 3; ++i) {
        // Keeps looking after a match, since one shape may be at both ends.
        if (GetShapeIdAt(i) != shapeId) continue;
        SetShapeIdAt(i, 0);
        if (i == 2) connectorGone = true;
    }
    return connectorGone;
}

bool TRuleRecord::ForgetOwnShape(std::uint32_t shapeId) {
    if (shapeId == 0 || Field(1) != shapeId) return false;
    SetField(1, 0);
    return true;
}

bool TEscherArcRuleRecord::RemoveShapeRef(std::uint32_t shapeId) {
    return ForgetOwnShape(shapeId);
}

bool TEscherCallOutRuleRecord::RemoveShapeRef(std::uint32_t shapeId) {
    return ForgetOwnShape(shapeId);
}

std::unique_ptr<TEscherRecord> TEscherConnectorRuleRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherConnectorRuleRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherArcRuleRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherArcRuleRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherCallOutRuleRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherCallOutRuleRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherAlignRuleRecord::DoCopy() const {
    Raise(TEngineError::RecordNotImplemented, {u"Align Rule"});
}

std::unique_ptr<TEscherRecord> TEscherAlignRuleRecord::CopyTo(const TEscherCopyContext&) {
    Raise(TEngineError::RecordNotImplemented, {u"Align Rule"});
}

} // namespace sorvelin::engine
