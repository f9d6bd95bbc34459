#pragma once
// Legacy VML drawing parts: the boxes of a sheet's comments and its legacy
// form controls, stored as "v:shape" elements with an "x:ClientData" child.
// Reading gives each shape's settings; a shape that is not a comment box is
// also kept as its XML text, so that a save writes it back as it was.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xlsx/XlsxPackageParts.h"

namespace sorvelin::engine {

class TOpenXmlReader;
class TOpenXmlWriter;
class TXmlWriter;

inline constexpr std::u16string_view VmlNs = u"urn:schemas-microsoft-com:vml";
inline constexpr std::u16string_view VmlOfficeNs = u"urn:schemas-microsoft-com:office:office";
inline constexpr std::u16string_view VmlExcelNs = u"urn:schemas-microsoft-com:office:excel";
inline constexpr std::u16string_view VmlDrawingRel =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";
inline constexpr std::u16string_view VmlDrawingContentType =
    u"application/vnd.openxmlformats-officedocument.vmlDrawing";

// The object kind of an ObjectType name ("Note" 25, "Button" 7 ...); -1 for other names.
std::int32_t VmlObjectKind(std::u16string_view name);
// A VML boolean attribute: text that is not a boolean reads as false.
bool ParseVmlBool(std::u16string_view text);
// A ClientData element's text: true unless it reads as false (an empty element is true).
bool ParseVmlElementBool(std::u16string_view text);
// "visibility:hidden" among the declarations of a style.
bool VmlStyleIsHidden(std::u16string_view style);
// A colour text as RGB: "#RRGGBB", "#RGB", a few HTML names, and the system
// colours Excel writes for comment boxes ("infoBackground [80]"). None when
// the text names no colour.
std::optional<std::uint32_t> ParseVmlColor(std::u16string_view text);
// A colour text as a drawing shape stores its colour: RGB red first, or 0x08000000 plus the index
// of a colour given by index ("infoBackground [80]" is 0x08000050: the system colour of index 80;
// an index below 64 is a palette colour). None when the text names no colour ("none", a "[" with
// no closing "]", brackets that hold no index).
std::optional<std::uint32_t> ParseVmlShapeColor(std::u16string_view text);
// The text of such a colour: an indexed system colour by its name and index, any other as
// "#rrggbb" (a palette index as the default palette's colour).
std::u16string VmlShapeColorText(std::uint32_t color);
// "1,3" gives true, false, true; numbers below 1 are ignored, and numbers
// past the list (listSize, when not negative) too.
std::vector<bool> ParseVmlMultiSel(std::u16string_view text, std::int32_t listSize = -1);
// Eight comma-separated integers: column, x offset, row, y offset of the
// first corner, then of the last; none when the text has another count.
std::optional<std::array<std::int32_t, 8>> ParseVmlAnchor(std::u16string_view text);

struct TXlsxVmlShape {
    std::int32_t Kind = -1; // ObjectType, -1 without ClientData
    std::u16string Id;      // "id" as read (a U+0000 first for "_x0000_s..." ids)
    std::u16string SpId;    // "o:spid"
    bool Hidden = false;
    // Colours as ParseVmlShapeColor gives them.
    std::optional<std::uint32_t> FillColor, StrokeColor;
    bool Filled = true, Stroked = true;
    std::optional<std::array<std::int32_t, 8>> Anchor;
    // Whether ClientData had an "Anchor" element, even one that did not parse.
    bool AnchorGiven = false;
    // 0 move and size with cells, 2 move only, 3 neither.
    std::int32_t AnchorKind = 0;
    // The note's cell, 0-based; -1 when not given.
    std::int32_t Row = -1, Col = -1;
    // A shape inside a group: its box on the sheet in points (left, top, width, height), from the
    // groups' positions and coordinate spaces.
    std::optional<std::array<double, 4>> GroupBox;
    // The number of the group at the top of the part that holds the shape (nested groups count as the one they
    // lie in), from 0 in the part's order; -1 outside groups.
    std::int32_t Group = -1;
    // The shape as written in the part, for shapes other than comment boxes.
    std::u16string Xml;

    // ---- form controls ----
    std::u16string Text; // the text box's text, lines joined by LF
    std::optional<std::int32_t> Checked;
    std::u16string FmlaLink, FmlaRange, FmlaMacro;
    bool HasScroll = false;
    std::int32_t Val = 0, Min = 0, Max = 100, Inc = 1, Page = 10, Dx = 16;
    bool Horizontal = false;
    std::optional<bool> NoThreeD, LockText, Locked, Print, Disabled;
    bool FirstButton = false;
    // List boxes and drop-downs: selected item, drop lines, selection type (0 single, 1 multi,
    // 2 extend) and the selected items' numbers ("1,3").
    std::optional<std::int32_t> Sel, DropLines;
    std::int32_t SelType = 0;
    std::u16string MultiSel;
};

struct TXlsxVmlPart {
    std::vector<TXlsxVmlShape> Shapes;
    // The "data" of "o:idmap": the shape-id clusters the part's ids come from.
    std::u16string IdMap;
    // How many groups lie at the top of the part.
    std::int32_t Groups = 0;
};

// The text of a text box's inner XML: tags dropped, entities decoded, a "br"
// element and the end of a "div" or "p" that more text follows make a line break.
std::u16string VmlTextBoxText(std::u16string_view innerXml);

// Reads the current VML part (the reader stands before its root). Shapes and
// ClientData that do not parse are passed over.
void ReadXlsxVmlPart(TOpenXmlReader& reader, TXlsxVmlPart& part);

// The XML text of every "v:shape" of the current VML part, in order, each with the picture parts
// its "relid" attributes link. Shapes inside groups come in the same order as ReadXlsxVmlPart gives
// them, each with its style placing it on the sheet by itself, so that it can be written outside its group.
std::vector<TXlsxKeptVmlShape> ReadXlsxVmlShapeTexts(TOpenXmlReader& reader);
// The shape's XML with an "Anchor" put first in its ClientData (unchanged when it has no ClientData).
std::u16string VmlShapeWithAnchor(std::u16string_view xml, const std::array<std::int32_t, 8>& anchor);
// Whether the shape's XML, read by itself, is one shape out of any group with that anchor. Damaged markup
// can hide where its client data lies; a shape whose anchor could not be put in is then not kept as read.
bool VmlShapeReadsWithAnchor(std::u16string_view xml, const std::array<std::int32_t, 8>& anchor);
// The relationship ids the "relid" attributes of a shape's XML name, in order, each once.
std::vector<std::u16string> VmlShapePictureIds(std::u16string_view xml);
// The XML with each "relid" value ids[i] replaced by now[i].
std::u16string VmlShapeWithPictureIds(std::u16string_view xml, const std::vector<std::u16string>& ids,
                                      const std::vector<std::u16string>& now);
// The picture shape type ("_x0000_t75") that picture shapes refer to.
void WriteXlsxVmlPictureShapeType(TXmlWriter& xml);
// A shape's "x:MoveWithCells" and "x:SizeWithCells" by its anchor kind (XlsxVmlAnchorKind), then its "x:Anchor".
void WriteXlsxVmlAnchor(TXmlWriter& xml, std::int32_t anchorKind, const std::array<std::int32_t, 8>& anchor);

// A comment box as a VML part writes it.
struct TXlsxVmlNote {
    std::int64_t ShapeId = 0;
    std::int32_t Row = 0, Col = 0;        // the note's cell, 0-based
    std::array<std::int32_t, 8> Anchor{}; // as ParseVmlAnchor reads it
    std::int32_t AnchorKind = 3;
    bool Hidden = true;
    // As ParseVmlShapeColor gives them; no stroke colour leaves the line black.
    std::uint32_t FillColor = 0x08000050;
    std::optional<std::uint32_t> StrokeColor;
    bool Filled = true, Stroked = true;
};

// The root of a VML part with the shape layout naming the id clusters; the caller writes the
// shapes and ends the root.
void WriteXlsxVmlPartStart(TXmlWriter& xml, std::u16string_view idMap);
void WriteXlsxVmlNotes(TXmlWriter& xml, const std::vector<TXlsxVmlNote>& notes);

} // namespace sorvelin::engine
