#include "engine/foundation/Guid.h"

namespace sorvelin::engine {

namespace {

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
std::u16string GuidToHexText(const TGuid& g) {
    return Format(g, false, true);
}

} // namespace sorvelin::engine
