#pragma once
// Escaping of text for XML element content and attribute values, as every xlsx
// part is written: the markup characters as entities, a line feed in an
// attribute as a character reference, other control characters and look-alikes
// of the "_xHHHH_" escape as that escape, so that a reader gives the text back.
#include <cstddef>
#include <string>
#include <string_view>

namespace sorvelin::engine {

// "_x" + four hexadecimal digits + "_" starts at i.
bool IsXmlEscapePattern(std::u16string_view text, std::size_t i);
// Whether the character at i must be written escaped; underscore asks to escape
// the "_" of an escape look-alike.
bool XmlNeedsEscapeAt(std::u16string_view text, std::size_t i, bool attribute, bool underscore);
std::u16string EscapeXml(std::u16string_view text, bool attribute, bool underscore = true);
// An attribute value with its look-alikes escaped.
inline std::u16string EscapeXmlAttribute(std::u16string_view text) {
    return EscapeXml(text, true, true);
}

} // namespace sorvelin::engine
