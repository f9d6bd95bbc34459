/*
 * Rewrites text so that it can stand in XML content or in a double-quoted attribute. One predicate
 * decides whether a character needs escaping and EscapeXml then picks the form, so a character
 * added to the predicate without its own case there ends up in the _xHHHH_ form.
 */
#include "engine/foundation/XmlEscape.h"

namespace sorvelin::engine {

namespace {

bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Writes the code as four upper-case digits, highest four bits first: U+000B gives _x000B_.
void AppendHexEscape(std::u16string& out, char16_t c) {
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    out += u"_x";
    out += Digits[(c >> 12) & 0xF];
    out += Digits[(c >> 8) & 0xF];
    out += Digits[(c >> 4) & 0xF];
    out += Digits[c & 0xF];
    out += u'_';
}

} // namespace

bool IsXmlEscapePattern(std::u16string_view text, std::size_t i) {
    // The length test comes first because the pattern spans seven characters, i to i + 6, and the
    // reads after it rely on that.
    return i + 6 < text.size() && text[i] == u'_' && text[i + 1] == u'x' && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
           IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == u'_';
}

bool XmlNeedsEscapeAt(std::u16string_view text, std::size_t i, bool attribute) {
    const char16_t c = text[i];
    switch (c) {
    case u'&':
    case u'<':
    case u'>':
    case u'"':
        return true;
    case u'\t':
    case u'\n':
        // A reader turns a tab or line feed of an attribute value into a space.
        return attribute;
    case u'_':
        return IsXmlEscapePattern(text, i);
    default:
        // A carriage return lands here, so it is escaped in content as well as in attributes.
        return c < 0x20 || c == 0xFFFE || c == 0xFFFF;
    }
}

std::u16string EscapeXml(std::u16string_view text, bool attribute) {
    std::size_t first = 0;
    // Text with nothing to escape is returned as a plain copy; otherwise the part before the first
    // hit is copied whole and the loop below starts there.
    while (first < text.size() && !XmlNeedsEscapeAt(text, first, attribute))
        ++first;
    if (first == text.size()) return std::u16string(text);
    std::u16string out(text.substr(0, first));
    out.reserve(text.size() + 16);
    for (std::size_t i = first; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!XmlNeedsEscapeAt(text, i, attribute)) {
            out += c;
            continue;
        }
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\t':
            out += u"&#x9;";
            break;
        case u'\n':
            out += u"&#xA;";
            break;
        default: // control characters, U+FFFE, U+FFFF, and the "_" of an escape look-alike
            // Escaping the first underscore alone is enough to break a look-alike: "_x0041_"
            // becomes "_x005F_x0041_".
            AppendHexEscape(out, c);
            break;
        }
    }
    return out;
}

void AppendXmlAttribute(std::u16string& out, std::u16string_view name, std::u16string_view value) {
    out += u' ';
    out += name;
    out += u"=\"";
    out += EscapeXml(value, true);
    out += u'"';
}

} // namespace sorvelin::engine
