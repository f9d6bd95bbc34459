/*
 * Orders, matches and hashes texts for the comparers, and holds the instances the rest of the
 * engine shares. The ordinal comparer folds both texts first unless it is case-sensitive, then
 * works on the folded copies; the other one folds ASCII letters while it walks the texts. In both,
 * equality and hash must follow the same folding, or a dictionary would miss keys it holds.
 */
#include "engine/foundation/StringComparers.h"

#include "engine/foundation/StringHash.h"
#include "engine/foundation/TextUtils.h"

#include <algorithm>
#include <string>

namespace sorvelin::engine {

namespace {

// The first differing code unit decides, its low byte before its high byte. So U+0100 sorts before
// "a" (U+0061): the low bytes 0x00 and 0x61 give -97, though the code unit itself is larger.
std::int32_t ByteOrderCompare(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const int lowA = a[i] & 0xFF, lowB = b[i] & 0xFF;
        if (lowA != lowB) return lowA - lowB;
        return (a[i] >> 8) - (b[i] >> 8);
    }
    // With one text a prefix of the other, the shorter comes first; 0 means the same length and
    // units.
    return static_cast<std::int32_t>(a.size()) - static_cast<std::int32_t>(b.size());
}

char16_t StringComparersAsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

} // namespace

std::int32_t TDvrOrdinalStringComparer::Compare(std::u16string_view left, std::u16string_view right) const {
    if (FCaseSensitive) return ByteOrderCompare(left, right);
    return ByteOrderCompare(ToLowerStr(left, true), ToLowerStr(right, true));
}

bool TDvrOrdinalStringComparer::Equals(std::u16string_view left, std::u16string_view right) const {
    if (FCaseSensitive) return left == right;
    return ToLowerStr(left, true) == ToLowerStr(right, true);
}

// Hashes the same folded form that Equals compares, so texts that are equal get equal hashes.
std::int32_t TDvrOrdinalStringComparer::GetHashCode(std::u16string_view value) const {
    if (FCaseSensitive) return static_cast<std::int32_t>(MurmurHashText(value));
    return static_cast<std::int32_t>(MurmurHashText(ToLowerStr(value, true)));
}

std::int32_t TCaseInsensitiveStringComparer::Compare(std::u16string_view left, std::u16string_view right) const {
    const size_t n = std::min(left.size(), right.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t a = StringComparersAsciiUpper(left[i]), b = StringComparersAsciiUpper(right[i]);
        if (a != b) return static_cast<std::int32_t>(a) - static_cast<std::int32_t>(b);
    }
    return static_cast<std::int32_t>(left.size()) - static_cast<std::int32_t>(right.size());
}

// Texts of different length cannot be equal under a unit-by-unit folding, so the length test
// spares the walk.
bool TCaseInsensitiveStringComparer::Equals(std::u16string_view left, std::u16string_view right) const {
    return left.size() == right.size() && Compare(left, right) == 0;
}

std::int32_t TCaseInsensitiveStringComparer::GetHashCode(std::u16string_view value) const {
    return static_cast<std::int32_t>(MurmurHashText(ToUpperInv(value)));
}

// Built on the first call, so it can be used while other static objects are still being
// initialised.
const TDvrOrdinalStringComparer& GetOrdinalComparer() {
    static const TDvrOrdinalStringComparer comparer(false);
    return comparer;
}
const TDvrOrdinalStringComparer& GetDefaultStringComparer() {
    return GetOrdinalComparer();
}

const TDvrOrdinalStringComparer& GetStringComparer() {
    static const TDvrOrdinalStringComparer comparer(true);
    return comparer;
}
const TDvrOrdinalStringComparer& GetStringComparerInstance() {
    return GetStringComparer();
}

const TCaseInsensitiveStringComparer& GetCaseInsensitiveComparer() {
    static const TCaseInsensitiveStringComparer comparer;
    return comparer;
}

} // namespace sorvelin::engine
