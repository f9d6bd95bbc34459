#pragma once
// The XML of a kept anchor as a parsed document: its elements told by local name, whatever prefix
// the file gave them, its numbers read and changed in the parsed tree, and the text written again
// with all the rest as it was read. Both the drawing's kept anchors and the anchors of kept OLE
// objects and controls go through it.
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "engine/xlsx/XlsxKeptPlace.h"

namespace sorvelin::engine {

class TKeptAnchorXml {
public:
    // Parsed raw (no entities decoded, no line ends or attribute spaces changed, comments kept), so
    // that a text written again differs from the one read only in what was changed.
    explicit TKeptAnchorXml(std::u16string_view xml);

    // The outer element; null when the text is not XML.
    pugi::xml_node Root() const { return FDocument.document_element(); }
    // The text with what was changed: elements, attributes, text and comments as read otherwise.
    std::u16string Written();

    // The first child element of that local name; null without one.
    static pugi::xml_node Child(pugi::xml_node parent, std::string_view local);
    static std::string_view LocalName(pugi::xml_node node);
    // The element's first text that is not white space alone; null without one.
    static pugi::xml_node FirstText(pugi::xml_node element);
    static std::string_view Trimmed(std::string_view text);
    // That text without the white space around it.
    static std::string_view TrimmedText(pugi::xml_node element);
    // False when the element's text is not a whole number.
    static bool ReadNumber(pugi::xml_node element, std::int64_t& value);
    // The from or to element of a cell anchor ("col", "colOff", "row", "rowOff"); false when one
    // is missing or not a number.
    static bool ReadCell(pugi::xml_node anchor, std::string_view edge, TKeptAnchorCell& cell);
    // Writes the numbers of the cell that differ from those read (the others stay as written).
    static void WriteCell(pugi::xml_node anchor, std::string_view edge, const TKeptAnchorCell& cell);

private:
    pugi::xml_document FDocument;
};

} // namespace sorvelin::engine
