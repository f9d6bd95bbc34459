#pragma once
// Escaping of text for XML element content and attribute values, the one rule
// every xlsx part is written with, by the XML writer or by hand: the markup
// characters as entities, a tab or line feed in an attribute as a character
// reference, other control characters and look-alikes of the "_xHHHH_" escape
// as that escape, so that a reader gives the text back. Attribute values are
// always written in double quotes.
#include <cstddef>
#include <string>
#include <string_view>

namespace sorvelin::engine {

// "_x" + four hexadecimal digits + "_" starts at i.
bool IsXmlEscapePattern(std::u16string_view text, std::size_t i);
// Whether the character at i must be written escaped.
bool XmlNeedsEscapeAt(std::u16string_view text, std::size_t i, bool attribute);
std::u16string EscapeXml(std::u16string_view text, bool attribute);
inline std::u16string EscapeXmlAttribute(std::u16string_view text) {
    return EscapeXml(text, true);
}
// Appends ' name="value"' with the value escaped.
void AppendXmlAttribute(std::u16string& out, std::u16string_view name, std::u16string_view value);

} // namespace sorvelin::engine
