/*
 * Orders, compares and hashes cell values with the case of strings ignored. Values of different
 * kinds are never equal and sort by the number of their kind. Equals and GetHashCode belong
 * together: the hash upper-cases text so that strings differing only in case meet in one bucket. A
 * separate function turns an API argument id into its name.
 */
#include "engine/model/ObjectCaseInsensitiveComparer.h"

#include <array>

#include "engine/foundation/ApiArguments.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {
constexpr int OrdinalIgnoreCase = 5;

template <class T> std::int32_t Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

const TObjectCaseInsensitiveComparer& TObjectCaseInsensitiveComparer::Instance() {
    static const TObjectCaseInsensitiveComparer instance;
    return instance;
}

std::int32_t TObjectCaseInsensitiveComparer::Compare(const TCellValue& a, const TCellValue& b) const {
    // The contents are not looked at here, so the number 5 and the text "5" are never a tie.
    if (a.Kind() != b.Kind()) return Sign(static_cast<std::int32_t>(a.Kind()), static_cast<std::int32_t>(b.Kind()));
    switch (a.Kind()) {
    case TCellValueKind::Number:
        return Sign(a.AsNumber(), b.AsNumber());
    case TCellValueKind::DateTime:
        return Sign(a.AsDateTime(), b.AsDateTime());
    case TCellValueKind::StringValue:
        return CompareStrCmp(a.StringValueText(), b.StringValueText(), OrdinalIgnoreCase);
    case TCellValueKind::Boolean:
        return Sign(a.AsBoolean(), b.AsBoolean());
    case TCellValueKind::Error:
        return Sign(a.AsError(), b.AsError());
    // Two empty values tie here, and so do any two formulas. Only Equals looks into formulas, so a
    // result of 0 does not prove equality.
    default:
        return 0;
    }
}

bool TObjectCaseInsensitiveComparer::Equals(const TCellValue& a, const TCellValue& b) const {
    if (a.Kind() != b.Kind()) return false;
    switch (a.Kind()) {
    case TCellValueKind::Empty:
        return true;
    case TCellValueKind::Number:
        return a.AsNumber() == b.AsNumber();
    case TCellValueKind::DateTime:
        return a.AsDateTime() == b.AsDateTime();
    case TCellValueKind::StringValue:
        return StringEquals(a.StringValueText(), b.StringValueText(), OrdinalIgnoreCase);
    case TCellValueKind::Boolean:
        return a.AsBoolean() == b.AsBoolean();
    case TCellValueKind::Error:
        return a.AsError() == b.AsError();
    case TCellValueKind::Formula:
        return a.AsFormula().Equals(b.AsFormula());
    }
    return false;
}

std::int32_t TObjectCaseInsensitiveComparer::GetHashCode(const TCellValue& v) const {
    if (v.IsString()) return static_cast<std::int32_t>(MurmurHashText(ToUpperInv(v.StringValueText())));
    return v.GetHashCode();
}

std::u16string ApiArgumentName(std::int32_t id) {
    // The names follow the order of the macro list, so an id is a position in it, and inserting an
    // entry shifts the ids after it.
    static constexpr std::array names = {
#define SORVELIN_ARGUMENT_NAME(name) u"" #name,
        SORVELIN_API_ARGUMENTS(SORVELIN_ARGUMENT_NAME)
#undef SORVELIN_ARGUMENT_NAME
    };
    // An id outside the list gives an empty text rather than an error.
    if (id < 0 || id >= static_cast<std::int32_t>(names.size())) return {};
    return names[static_cast<std::size_t>(id)];
}

} // namespace sorvelin::engine
