/*
 * Converts GUID values to and from UTF-16 text and draws random ones. The text functions differ
 * only in the hyphen and case switches they pass to one shared formatter, with braces added around
 * its result. Parsing goes the other way in two steps: it gathers 32 digit values first, then cuts
 * them into the fields.
 */
#include "engine/foundation/Guid.h"

#include <random>

namespace sorvelin::engine {

namespace {

// Writes the low 4 * digits bits of v, highest digit first, padded with zeros: 0x2AB with 4 digits
// gives "02AB".
void AppendHex(std::u16string& out, std::uint64_t v, int digits, bool upper) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i)
        out.push_back(hex[(v >> (4 * i)) & 15]);
}

std::u16string Format(const TGuid& g, bool hyphens, bool upper) {
    std::u16string out;
    AppendHex(out, g.D1, 8, upper);
    if (hyphens) out.push_back(u'-');
    AppendHex(out, g.D2, 4, upper);
    if (hyphens) out.push_back(u'-');
    AppendHex(out, g.D3, 4, upper);
    if (hyphens) out.push_back(u'-');
    for (int i = 0; i < 8; ++i) {
        // The hyphen before the third byte splits D4 into the last two groups, 4 and 12 digits
        // long.
        if (hyphens && i == 2) out.push_back(u'-');
        AppendHex(out, g.D4[i], 2, upper);
    }
    return out;
}

} // namespace

bool GuidEquals(const TGuid& a, const TGuid& b) {
    return a == b;
}
std::u16string GuidToText(const TGuid& g) {
    return Format(g, true, false);
}
std::u16string GuidToBracedText(const TGuid& g) {
    return u"{" + GuidToText(g) + u"}";
}
std::u16string GuidToUpperBracedText(const TGuid& g) {
    return u"{" + Format(g, true, true) + u"}";
}
std::u16string GuidToHexText(const TGuid& g) {
    return Format(g, false, true);
}

// Braces and hyphens are skipped wherever they stand; the digits alone decide. The target is
// written only after all 32 are read, so a failed parse leaves it unchanged.
bool ParseGuid(std::u16string_view text, TGuid& guid) {
    std::uint8_t digits[32];
    std::size_t count = 0;
    for (const char16_t c : text) {
        if (c == u'{' || c == u'}' || c == u'-') continue;
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        // The count test comes before the store and keeps a 33rd digit out of the array.
        if (digit < 0 || count == 32) return false;
        digits[count++] = static_cast<std::uint8_t>(digit);
    }
    if (count != 32) return false;
    auto value = [&](std::size_t from, std::size_t length) {
        std::uint32_t v = 0;
        for (std::size_t i = from; i < from + length; ++i)
            v = v * 16 + digits[i];
        return v;
    };
    guid.D1 = value(0, 8);
    guid.D2 = static_cast<std::uint16_t>(value(8, 4));
    guid.D3 = static_cast<std::uint16_t>(value(12, 4));
    for (std::size_t i = 0; i < 8; ++i)
        guid.D4[i] = static_cast<std::uint8_t>(value(16 + 2 * i, 2));
    return true;
}

TGuid NewRandomGuid() {
    // Each thread seeds its own engine on its first call, so no lock is needed.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    TGuid g;
    const std::uint64_t a = engine();
    const std::uint64_t b = engine();
    g.D1 = static_cast<std::uint32_t>(a);
    g.D2 = static_cast<std::uint16_t>(a >> 32);
    // Version 4, variant 10.
    g.D3 = static_cast<std::uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
    for (std::size_t i = 0; i < 8; ++i)
        g.D4[i] = static_cast<std::uint8_t>(b >> (8 * i));
    // Keeps the low six bits and forces the top two to 10: 0xFF becomes 0xBF.
    g.D4[0] = static_cast<std::uint8_t>((g.D4[0] & 0x3F) | 0x80);
    return g;
}

} // namespace sorvelin::engine
