/*
 * Guards reads of an option value by its kind: each getter first runs CheckKind, which raises core
 * error 192 with the names of the kind held and the kind wanted.
 */
#include "engine/drawing/EscherSubRecordValue.h"

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::u16string TEscherSubRecordValue::KindName(TKind kind) {
    switch (kind) {
    case Number:
        return u"Number";
    case BSE:
        return u"BSE";
    case ComplexData:
        return u"ComplexData";
    case EmptyBlip:
        return u"EmptyBlip";
    default:
        return u"Empty";
    }
}

void TEscherSubRecordValue::CheckKind(TKind expected) const {
    if (Kind != expected) RaiseCoreError(192, {KindName(Kind), KindName(expected)});
}

std::int32_t TEscherSubRecordValue::GetNumber() const {
    CheckKind(Number);
    return NumberValue;
}

TEscherBSERecord* TEscherSubRecordValue::GetBlip() const {
    CheckKind(BSE);
    return Blip;
}

const std::vector<std::uint8_t>& TEscherSubRecordValue::GetComplexData() const {
    CheckKind(ComplexData);
    return Complex;
}

// CreateComplex puts 1 or 0 in NumberValue, the field GetNumber reads for plain numbers, so the
// kind check must come first.
bool TEscherSubRecordValue::IsComplexText() const {
    CheckKind(ComplexData);
    return NumberValue != 0;
}

} // namespace sorvelin::engine
