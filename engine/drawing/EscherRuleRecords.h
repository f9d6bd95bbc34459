#pragma once
// The rules of a solver container that tie connectors, arcs and callouts to
// their shapes: a rule id and the shape ids (and connection sites) they hold.
// The align rule is kept as read; copying it is refused.
#include <cstdint>
#include <memory>

#include "engine/drawing/EscherRecord.h"

namespace sorvelin::engine {

class TRuleRecord : public TEscherDataRecord {
public:
    using TEscherDataRecord::TEscherDataRecord;
    std::uint32_t GetRuleId() const { return Field(0); }
    void SetRuleId(std::uint32_t value) { SetField(0, value); }
    // A shape of the drawing is going: every reference to its id becomes 0. True when the rule was
    // about that shape and must go with it.
    virtual bool RemoveShapeRef(std::uint32_t shapeId) { return false; }

protected:
    // A 32-bit field of the body; 0 past its end.
    std::uint32_t Field(std::int32_t index) const;
    void SetField(std::int32_t index, std::uint32_t value);
    // Arc and callout rules: the one shape they are about (field 1).
    bool ForgetOwnShape(std::uint32_t shapeId);
};

// ruid, spidA, spidB, spidC (the connector), cptiA, cptiB.
class TEscherConnectorRuleRecord : public TRuleRecord {
public:
    static constexpr std::uint16_t RecType = 0xF012;
    using TRuleRecord::TRuleRecord;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    // 0 the start shape, 1 the end shape, 2 the connector.
    std::uint32_t GetShapeIdAt(std::int32_t index) const { return index >= 0 && index < 3 ? Field(1 + index) : 0; }
    void SetShapeIdAt(std::int32_t index, std::uint32_t value) {
        if (index >= 0 && index < 3) SetField(1 + index, value);
    }
    std::uint32_t GetSiteA() const { return Field(4); }
    void SetSiteA(std::uint32_t value) { SetField(4, value); }
    std::uint32_t GetSiteB() const { return Field(5); }
    void SetSiteB(std::uint32_t value) { SetField(5, value); }
    // Goes with its connector; losing an end only unties that end.
    bool RemoveShapeRef(std::uint32_t shapeId) override;
};

// ruid, spid: the arc or the callout shape.
class TEscherArcRuleRecord : public TRuleRecord {
public:
    static constexpr std::uint16_t RecType = 0xF014;
    using TRuleRecord::TRuleRecord;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    std::uint32_t GetShapeId() const { return Field(1); }
    void SetShapeId(std::uint32_t value) { SetField(1, value); }
    bool RemoveShapeRef(std::uint32_t shapeId) override;
};

class TEscherCallOutRuleRecord : public TRuleRecord {
public:
    static constexpr std::uint16_t RecType = 0xF017;
    using TRuleRecord::TRuleRecord;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    std::uint32_t GetShapeId() const { return Field(1); }
    void SetShapeId(std::uint32_t value) { SetField(1, value); }
    bool RemoveShapeRef(std::uint32_t shapeId) override;
};

class TEscherAlignRuleRecord : public TRuleRecord {
public:
    static constexpr std::uint16_t RecType = 0xF013;
    using TRuleRecord::TRuleRecord;
    // RecordNotImplemented, "Align Rule".
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
};

} // namespace sorvelin::engine
