#pragma once
// The value of one shape option: empty, a number, a picture of the blip store,
// complex data (bytes, possibly text), or an empty picture reference.
#include <cstdint>
#include <string>
#include <vector>

namespace sorvelin::engine {

class TEscherBSERecord;

struct TEscherSubRecordValue {
    enum TKind : std::int32_t { Empty = 0, Number = 1, BSE = 2, ComplexData = 3, EmptyBlip = 4 };

    TKind Kind = Empty;
    // The number; for complex data whether the bytes are text.
    std::int32_t NumberValue = 0;
    std::vector<std::uint8_t> Complex;
    // Not owned.
    TEscherBSERecord* Blip = nullptr;

    static TEscherSubRecordValue CreateEmpty(bool isBlip) { return TEscherSubRecordValue{isBlip ? EmptyBlip : Empty}; }
    static TEscherSubRecordValue CreateEmptyBlip() { return CreateEmpty(true); }
    static TEscherSubRecordValue CreateNumber(std::int32_t value) { return TEscherSubRecordValue{Number, value}; }
    static TEscherSubRecordValue CreateBlip(TEscherBSERecord* blip) { return TEscherSubRecordValue{BSE, 0, {}, blip}; }
    static TEscherSubRecordValue CreateComplex(std::vector<std::uint8_t> bytes, bool isText) {
        return TEscherSubRecordValue{ComplexData, isText ? 1 : 0, std::move(bytes)};
    }

    bool IsEmpty() const { return Kind == Empty; }
    bool IsNumber() const { return Kind == Number; }
    bool IsBlip() const { return Kind == BSE; }
    bool IsComplex() const { return Kind == ComplexData; }
    bool IsEmptyBlip() const { return Kind == EmptyBlip; }

    // Core error 192 when the value is of another kind.
    std::int32_t GetNumber() const;
    TEscherBSERecord* GetBlip() const;
    const std::vector<std::uint8_t>& GetComplexData() const;
    bool IsComplexText() const;
    TEscherSubRecordValue Copy() const { return *this; }

    static std::u16string KindName(TKind kind);
    void CheckKind(TKind expected) const;
};

} // namespace sorvelin::engine
