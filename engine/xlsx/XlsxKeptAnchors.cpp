// Kept drawing anchors (shapes, groups, connectors, graphic frames the model
// does not hold) follow inserted, deleted and moved rows and columns: their place,
// parsed from the kept XML, changes by the rules the drawing's own anchors use
// (offsets left as they were unless the cell they were in is gone), and the XML's
// from and to elements are written again from it.
#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/features/ChartDef.h"
#include "engine/features/DvrChart.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetInfo.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxKeptAnchorsXml.h"
#include "engine/xlsx/XlsxKeptPlace.h"
#include "engine/xlsx/XlsxShapeProperties.h"

namespace sorvelin::engine {

namespace {

bool IsKeptXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Runs in step with the pointer array in CellField: the same index has to mean the same field in
// both.
constexpr const char* CellNames[] = {"col", "colOff", "row", "rowOff"};

// The array is local, but its pointers lead into the caller's cell, so the result is valid as long
// as the cell is. The index has to be below 4.
std::int64_t* CellField(TKeptAnchorCell& cell, std::size_t i) {
    std::int64_t* fields[] = {&cell.Col, &cell.ColOff, &cell.Row, &cell.RowOff};
    return fields[i];
}

// Collects what pugixml saves; the output may come in several pieces, so each is appended.
struct TStringWriter : pugi::xml_writer {
    std::string Text;
    void write(const void* data, std::size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

} // namespace

TKeptAnchorXml::TKeptAnchorXml(std::u16string_view xml) {
    // The anchor's own start tag declares the prefixes it uses, and names are told by their local
    // part, so the text parses as a fragment of its own.
    const std::string text = ToUtf8(xml);
    // The flags keep the text as close to the source as possible. Entities, line ends and white
    // space in attributes are not converted, and comments, processing instructions and white space
    // between elements stay. Written counts on the unexpanded entities, because it saves without
    // escaping: with parse_escapes left on, "&amp;" would come out as a bare "&".
    const unsigned raw =
        (pugi::parse_default & ~(pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute)) |
        pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata | pugi::parse_fragment;
    // After a failed parse the document is emptied, so that no half-read tree is used.
    if (!FDocument.load_buffer(text.data(), text.size(), raw)) FDocument.reset();
}

std::u16string TKeptAnchorXml::Written() {
    // Attribute values are written between double quotes: one read between single quotes may hold them.
    const pugi::xml_node root = Root();
    // Walks the tree in document order without recursion: down to the first child, else to the
    // next sibling, else up to the nearest ancestor that has one.
    for (pugi::xml_node node = root; node;) {
        for (pugi::xml_attribute attribute : node.attributes())
            if (std::string value = attribute.value(); value.find('"') != std::string::npos) {
                // "&quot;" is six characters long, so the search goes on behind the replacement:
                // in a"b the quote is found at 1 and the search resumes at 7, on the b.
                for (std::size_t at = 0; (at = value.find('"', at)) != std::string::npos; at += 6)
                    value.replace(at, 1, "&quot;");
                attribute.set_value(value.c_str());
            }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbing stops at the root, so the walk ends there and does not go on to nodes beside
        // it.
        while (node && node != root && !node.next_sibling())
            node = node.parent();
        node = node == root ? pugi::xml_node() : node.next_sibling();
    }
    TStringWriter out;
    // No escaping, as values still hold the source's own entities, and raw format, as indentation
    // would add white space to the kept text.
    FDocument.save(out, "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_escapes,
                   pugi::encoding_utf8);
    return ToUtf16(out.Text);
}

// Cuts off the prefix, so "xdr:from" gives "from"; the namespace itself is not checked. The view
// points into the document's memory and must not outlive the node.
std::string_view TKeptAnchorXml::LocalName(pugi::xml_node node) {
    const std::string_view full(node.name());
    const std::size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// Looks at direct children only and returns the first match, or a null node. A null parent has no
// children, so calls can be nested without checks in between.
pugi::xml_node TKeptAnchorXml::Child(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && LocalName(child) == local) return child;
    return {};
}

std::string_view TKeptAnchorXml::Trimmed(std::string_view text) {
    while (!text.empty() && IsKeptXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsKeptXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

pugi::xml_node TKeptAnchorXml::FirstText(pugi::xml_node element) {
    // White space and comments may come before it.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) && !Trimmed(child.value()).empty())
            return child;
    return {};
}

// Empty when there is no text, since a null node has an empty value. The view points into the
// document.
std::string_view TKeptAnchorXml::TrimmedText(pugi::xml_node element) {
    return Trimmed(FirstText(element).value());
}

// False for a missing element, an empty text or one that is no 64-bit whole number.
bool TKeptAnchorXml::ReadNumber(pugi::xml_node element, std::int64_t& value) {
    const std::string_view text = TrimmedText(element);
    return element && !text.empty() && TryStrToInt64Inv(ToUtf16(text), value);
}

// All four numbers have to be there. On false some fields may already be filled, so the caller has
// to drop the cell.
bool TKeptAnchorXml::ReadCell(pugi::xml_node anchor, std::string_view edge, TKeptAnchorCell& cell) {
    const pugi::xml_node at = Child(anchor, edge);
    if (!at) return false;
    for (std::size_t i = 0; i < std::size(CellNames); ++i)
        if (!ReadNumber(Child(at, CellNames[i]), *CellField(cell, i))) return false;
    return true;
}

// Changes only numbers that exist and differ; missing elements are not added, and the rest of the
// anchor's XML is left alone.
void TKeptAnchorXml::WriteCell(pugi::xml_node anchor, std::string_view edge, const TKeptAnchorCell& cell) {
    const pugi::xml_node at = Child(anchor, edge);
    // A copy, because CellField hands out pointers for writing and takes no const cell.
    TKeptAnchorCell wanted = cell;
    for (std::size_t i = 0; i < std::size(CellNames); ++i) {
        pugi::xml_node number = Child(at, CellNames[i]);
        std::int64_t now = 0;
        // Compared as numbers and not as texts, so an unchanged value keeps its own spacing and
        // spelling.
        if (!number || (ReadNumber(number, now) && now == *CellField(wanted, i))) continue;
        while (number.first_child())
            number.remove_child(number.first_child());
        // Takes the place of all former content, comments included. Digits and a minus sign need
        // no escaping, which matters because Written does none.
        number.append_child(pugi::node_pcdata).set_value(std::to_string(*CellField(wanted, i)).c_str());
    }
}

// Gives nothing for anchors that do not follow cells or whose numbers cannot be read. EditedPlaces
// leaves anchors without a place untouched.
std::optional<TKeptAnchorPlace> ReadKeptAnchorPlace(std::u16string_view xml) {
    const TKeptAnchorXml parsed(xml);
    const pugi::xml_node anchor = parsed.Root();
    TKeptAnchorPlace place;
    const std::string_view kind = TKeptAnchorXml::LocalName(anchor);
    if (kind == "twoCellAnchor") {
        place.TwoCell = true;
        const std::string_view editAs = anchor.attribute("editAs").value();
        // A missing editAs means twoCell, the format's default.
        place.EditAs = editAs.empty() ? u"twoCell" : ToUtf16(editAs);
        // Absolute anchors stay where they are.
        if (place.EditAs == u"absolute") return std::nullopt;
    } else if (kind == "oneCellAnchor") {
        place.EditAs = u"oneCell";
    } else {
        return std::nullopt;
    }
    if (!TKeptAnchorXml::ReadCell(anchor, "from", place.From)) return std::nullopt;
    if (place.TwoCell && !TKeptAnchorXml::ReadCell(anchor, "to", place.To)) return std::nullopt;
    // A one-cell anchor gets its start cell as its end too, so the range tests further down need
    // no special case.
    if (!place.TwoCell) place.To = place.From;
    return place;
}

// The text comes back unchanged when there is no from element, which includes a text that did not
// parse.
std::u16string WriteKeptAnchorPlace(std::u16string_view xml, const TKeptAnchorPlace& place) {
    TKeptAnchorXml parsed(xml);
    const pugi::xml_node anchor = parsed.Root();
    if (!TKeptAnchorXml::Child(anchor, "from")) return std::u16string(xml);
    TKeptAnchorXml::WriteCell(anchor, "from", place.From);
    if (place.TwoCell && TKeptAnchorXml::Child(anchor, "to")) TKeptAnchorXml::WriteCell(anchor, "to", place.To);
    return parsed.Written();
}

// Shifts the two corner cells for inserted or deleted rows and columns and tells whether anything
// changed. The counts are multiples of the range's size: a range of 3 rows with a rowCount of 2
// shifts by 6, with -1 by -3. With resize each corner moves by itself, so the place may stretch or
// shrink; without it the place moves as a block and keeps its size up to the sheet's edge.
bool ArrangeKeptPlace(TKeptPlace& p, bool resize, const TXlsCellRange& range, std::int32_t rowCount,
                      std::int32_t colCount) {
    // A place that ends above or to the left of the range is not touched by the edit.
    if (p.Row2 < range.Top || p.Col2 < range.Left) return false;
    const std::int64_t rowShift = static_cast<std::int64_t>(range.RowCount()) * rowCount;
    const std::int64_t colShift = static_cast<std::int64_t>(range.ColCount()) * colCount;
    const std::int64_t lastRow = MaxRowIndex(), lastCol = MaxColIndex();
    // std::clamp needs low not above high; when the range starts beyond the last index, low wins.
    auto limited = [](std::int64_t v, std::int64_t low, std::int64_t high) {
        return std::clamp<std::int64_t>(v, low, std::max(low, high));
    };
    const TKeptPlace before = p;
    const bool colInRange = range.Left <= p.Col1 && p.Col1 <= range.Right;
    if (resize) {
        if (p.Row1 >= range.Top && colInRange) {
            // A shift to above the range's top means that the corner's own row was deleted. With
            // Top 5 and a shift of -3, row 6 would land on 3, so it becomes 5 and loses its
            // offset, while row 9 becomes 6 and keeps it.
            if (p.Row1 + rowShift < range.Top) p.ZeroRowOff1 = true;
            p.Row1 = limited(p.Row1 + rowShift, range.Top, lastRow);
        }
        // The end row needs no test against Top, as the early return has made sure of it. A place
        // that starts above the range moves only its end: rows 2 to 9 with 3 rows inserted at 5
        // become 2 to 12. The column test uses the start column for both corners.
        if (colInRange) {
            if (p.Row2 + rowShift < range.Top) p.ZeroRowOff2 = true;
            p.Row2 = limited(p.Row2 + rowShift, range.Top, lastRow);
        }
        // Tested with Row1 as the row step left it, so the order of the two steps matters when
        // both counts are given.
        const bool rowInRange = range.Top <= p.Row1 && p.Row1 <= range.Bottom;
        if (p.Col1 >= range.Left && rowInRange) {
            if (p.Col1 + colShift < range.Left) p.ZeroColOff1 = true;
            p.Col1 = limited(p.Col1 + colShift, range.Left, lastCol);
        }
        if (rowInRange) {
            if (p.Col2 + colShift < range.Left) p.ZeroColOff2 = true;
            p.Col2 = limited(p.Col2 + colShift, range.Left, lastCol);
        }
    } else {
        if (p.Row1 >= range.Top && colInRange) {
            const std::int64_t old = p.Row1;
            p.Row1 = limited(p.Row1 + rowShift, range.Top, lastRow);
            // The end follows by as much as the start really moved after limiting. With Top 5 and
            // a shift of -3, rows 6 to 8 become 5 to 7: the start moved by 1 only, and so does the
            // end.
            p.Row2 = limited(p.Row2 + (p.Row1 - old), p.Row1, lastRow);
        }
        if (p.Col1 >= range.Left && range.Top <= p.Row1 && p.Row1 <= range.Bottom) {
            const std::int64_t old = p.Col1;
            p.Col1 = limited(p.Col1 + colShift, range.Left, lastCol);
            p.Col2 = limited(p.Col2 + (p.Col1 - old), p.Col1, lastCol);
        }
    }
    // The flags count as a change of their own: with Top 5 and a shift of -3, a corner in row 5
    // ends up in row 5 again, yet its offset has to be cleared.
    return p.Row1 != before.Row1 || p.Col1 != before.Col1 || p.Row2 != before.Row2 || p.Col2 != before.Col2 ||
           p.ZeroRowOff1 || p.ZeroColOff1 || p.ZeroRowOff2 || p.ZeroColOff2;
}

namespace {

// Takes over cells only; the rules decide on rows and columns and report lost offsets through
// flags.
TKeptPlace KeptPlaceOf(const TKeptAnchorPlace& place) {
    TKeptPlace p;
    p.Row1 = place.From.Row;
    p.Col1 = place.From.Col;
    p.Row2 = place.To.Row;
    p.Col2 = place.To.Col;
    return p;
}

// The anchor moved with the range when its cells lie inside it; gone (false) when they lie inside
// the place the range moves to (the move overwrites it).
bool MoveKeptAnchorPlace(TKeptAnchorPlace& place, const TXlsCellRange& range, std::int32_t newRow,
                         std::int32_t newCol) {
    const std::int64_t row1 = place.From.Row, col1 = place.From.Col, row2 = place.To.Row, col2 = place.To.Col;
    auto inside = [&](std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right) {
        return row1 >= top && row2 <= bottom && col1 >= left && col2 <= right;
    };
    // Distance from the range's corner to its new one: a range with Top 2 moved to row 10 shifts
    // by 8, and an anchor in row 3 goes to 11.
    const std::int64_t rowShift = static_cast<std::int64_t>(newRow) - range.Top;
    const std::int64_t colShift = static_cast<std::int64_t>(newCol) - range.Left;
    // The source is tested first, so with overlapping places an anchor inside both moves along and
    // does not vanish. One inside neither stays as it is.
    if (!inside(range.Top, range.Left, range.Bottom, range.Right))
        return !inside(range.Top + rowShift, range.Left + colShift, range.Bottom + rowShift, range.Right + colShift);
    place.From.Row = std::clamp<std::int64_t>(row1 + rowShift, 0, MaxRowIndex());
    place.From.Col = std::clamp<std::int64_t>(col1 + colShift, 0, MaxColIndex());
    if (place.TwoCell) {
        place.To.Row = std::clamp<std::int64_t>(row2 + rowShift, 0, MaxRowIndex());
        place.To.Col = std::clamp<std::int64_t>(col2 + colShift, 0, MaxColIndex());
    } else {
        place.To = place.From;
    }
    return true;
}

// The anchor moved for the inserted (counts above 0) or deleted rows or columns; gone (false) when
// its cells are all deleted, as the drawing's own objects go.
bool ArrangeKeptAnchorPlace(TKeptAnchorPlace& place, const TXlsCellRange& range, std::int32_t rowCount,
                            std::int32_t colCount) {
    if (rowCount < 0 || colCount < 0) {
        // Last deleted row, from the same multiple as in ArrangeKeptPlace: Top 5, a range of 3
        // rows and a rowCount of -2 delete rows 5 to 10. The multiplication is done in 64 bits to
        // avoid overflow.
        const std::int64_t goneBottom = range.Top + static_cast<std::int64_t>(range.RowCount()) * -rowCount - 1;
        const std::int64_t goneRight = range.Left + static_cast<std::int64_t>(range.ColCount()) * -colCount - 1;
        // In a direction where nothing is deleted, the range's own edge is the limit, so an anchor
        // reaching beyond the range sideways is kept.
        const std::int64_t bottom = rowCount < 0 ? goneBottom : range.Bottom;
        const std::int64_t right = colCount < 0 ? goneRight : range.Right;
        if (place.From.Row >= range.Top && place.To.Row <= bottom && place.From.Col >= range.Left &&
            place.To.Col <= right)
            return false;
    }
    TKeptPlace p = KeptPlaceOf(place);
    // Only a two-cell anchor that is not set to oneCell changes its size with the cells; others
    // just move. False from ArrangeKeptPlace means unchanged, and the anchor stays.
    if (!ArrangeKeptPlace(p, place.TwoCell && place.EditAs != u"oneCell", range, rowCount, colCount)) return true;
    place.From.Row = p.Row1;
    place.From.Col = p.Col1;
    // An offset measured inside a deleted cell has no meaning in the cell that takes its place, so
    // the corner goes to that cell's start.
    if (p.ZeroRowOff1) place.From.RowOff = 0;
    if (p.ZeroColOff1) place.From.ColOff = 0;
    if (place.TwoCell) {
        place.To.Row = p.Row2;
        place.To.Col = p.Col2;
        if (p.ZeroRowOff2) place.To.RowOff = 0;
        if (p.ZeroColOff2) place.To.ColOff = 0;
    } else {
        place.To = place.From;
    }
    return true;
}

// Compares cells and offsets only, as the edits do not change TwoCell or EditAs.
bool SamePlace(const TKeptAnchorPlace& a, const TKeptAnchorPlace& b) {
    auto same = [](const TKeptAnchorCell& x, const TKeptAnchorCell& y) {
        return x.Col == y.Col && x.ColOff == y.ColOff && x.Row == y.Row && x.RowOff == y.RowOff;
    };
    return same(a.From, b.From) && same(a.To, b.To);
}

// The drawing with each kept anchor that has a place changed by the edit: its place and XML
// written anew, or the anchor gone; nothing when no anchor changed.
template <typename Edit>
std::shared_ptr<const ISheetKeptDrawing> EditedPlaces(const TXlsxKeptDrawing& drawing, Edit edit) {
    // Made at the first real change, so an edit that touches no anchor costs no copy, and the
    // drawing passed in stays as it was.
    std::shared_ptr<TXlsxKeptDrawing> copy;
    for (std::size_t i = 0; i < drawing.Anchors.size(); ++i) {
        const TXlsxKeptAnchor& anchor = drawing.Anchors[i];
        if (!anchor.Place) continue;
        // The edit works on this copy and returns false when the anchor is to go.
        TKeptAnchorPlace place = *anchor.Place;
        const bool stays = edit(place);
        if (stays && SamePlace(place, *anchor.Place)) continue;
        if (!copy) copy = std::make_shared<TXlsxKeptDrawing>(drawing);
        TXlsxKeptAnchor& changed = copy->Anchors[i];
        if (!stays) {
            // An empty Xml marks the anchor for removal. Erasing waits until after the loop,
            // because index i has to mean the same anchor in both lists.
            changed.Xml.clear();
            continue;
        }
        // Starts from the XML as kept so far, so everything but the changed numbers carries over.
        changed.Xml = WriteKeptAnchorPlace(anchor.Xml, place);
        changed.Place = place;
    }
    if (!copy) return nullptr;
    std::erase_if(copy->Anchors, [](const TXlsxKeptAnchor& a) { return a.Xml.empty(); });
    return copy;
}

} // namespace

std::shared_ptr<const ISheetKeptDrawing> TXlsxKeptDrawing::Moved(const TXlsCellRange& range, std::int32_t newRow,
                                                                 std::int32_t newCol) const {
    return EditedPlaces(*this,
                        [&](TKeptAnchorPlace& place) { return MoveKeptAnchorPlace(place, range, newRow, newCol); });
}

std::shared_ptr<const ISheetKeptDrawing> TXlsxKeptDrawing::Arranged(const TXlsCellRange& range, std::int32_t rowCount,
                                                                    std::int32_t colCount) const {
    return EditedPlaces(
        *this, [&](TKeptAnchorPlace& place) { return ArrangeKeptAnchorPlace(place, range, rowCount, colCount); });
}

namespace {

// The shape ids of the drawing's shapes (groups' own shapes too), in the order of its records.
void CollectDrawingShapeIds(const TEscherRecord& record, std::vector<std::int64_t>& ids) {
    if (!record.IsContainer()) return;
    const auto& container = static_cast<const TEscherContainerRecord&>(record);
    // A container's own id goes in before those of its children. The order has to be the same on
    // each walk, because CopiedShapeIds pairs the ids by position.
    if (const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(&container); shape && shape->Sp())
        ids.push_back(shape->Sp()->GetShapeId());
    for (std::int32_t i = 0; i < container.Children().Count(); ++i)
        CollectDrawingShapeIds(*container.Children().GetItem(i), ids);
}

std::vector<std::int64_t> DrawingShapeIds(const TSheet& sheet) {
    std::vector<std::int64_t> ids;
    // A sheet whose drawing is missing or of another type gives an empty list.
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    if (drawing && drawing->DgContainer()) CollectDrawingShapeIds(*drawing->DgContainer(), ids);
    return ids;
}

// Each shape id of source's drawing with the id of its copy in dest's (copied from it, so alike record for
// record); nothing when the two drawings differ.
std::map<std::int64_t, std::int64_t> CopiedShapeIds(const TSheet& source, const TSheet& dest) {
    const std::vector<std::int64_t> from = DrawingShapeIds(source), to = DrawingShapeIds(dest);
    std::map<std::int64_t, std::int64_t> result;
    // Different counts mean that positions cannot be paired. The map stays empty, and CloneFor
    // then drops what is tied to a shape id.
    if (from.size() != to.size()) return result;
    for (std::size_t i = 0; i < from.size(); ++i)
        result.emplace(from[i], to[i]);
    return result;
}

} // namespace

// Copies the kept drawing for a copied sheet and points its shape ids and charts at the copy's
// objects. The dest sheet's drawing has to be filled before the call, as the ids are looked up
// there. The charts list is both input and output: it comes in with the source's charts and leaves
// with their clones.
std::shared_ptr<const ISheetKeptDrawing>
TXlsxKeptDrawing::CloneFor(const TSheet& source, const TSheet& dest, const TSheetInfo* sheetInfo,
                           std::vector<std::shared_ptr<ISheetChart>>& charts) const {
    // Copies members only; the Shapes and the links' charts still point to the source's objects
    // until they are replaced below.
    auto copy = std::make_shared<TXlsxKeptDrawing>(*this);
    // Kept settings of objects go to the objects' copies, and with none, they go.
    const std::map<std::int64_t, std::int64_t> ids = CopiedShapeIds(source, dest);
    auto copiedId = [&](std::int64_t id) {
        const auto found = ids.find(id);
        // -1 stands for no copy, and the removals below test for ids under 0.
        return found == ids.end() ? std::int64_t{-1} : found->second;
    };
    for (TXlsxPictureAnchor& picture : copy->Pictures)
        picture.ShapeId = copiedId(picture.ShapeId);
    std::erase_if(copy->Pictures, [](const TXlsxPictureAnchor& picture) { return picture.ShapeId < 0; });
    // A hidden shape that stands for a control names the control's copy; with none, it goes.
    auto copyMembers = [&](std::vector<TXlsxLegacyMember>& members) {
        // Only ids above 0 are mapped. A member with 0 names no control and stays.
        for (TXlsxLegacyMember& member : members)
            if (member.ControlShapeId > 0) member.ControlShapeId = copiedId(member.ControlShapeId);
        std::erase_if(members, [](const TXlsxLegacyMember& member) { return member.ControlShapeId < 0; });
    };
    std::vector<std::shared_ptr<TXlsxShapeKept>> shapes;
    for (const std::shared_ptr<TXlsxShapeKept>& shape : copy->Shapes)
        if (shape && copiedId(shape->ShapeId) >= 0) {
            // Each shape gets an object of its own, as writing the new id into the shared one
            // would change the source drawing too.
            shapes.push_back(std::make_shared<TXlsxShapeKept>(*shape));
            shapes.back()->ShapeId = copiedId(shape->ShapeId);
            copyMembers(shapes.back()->LegacyMembers);
        }
    copy->Shapes = std::move(shapes);
    copyMembers(copy->LegacyShapes);
    // A chart frame goes with its object's copy.
    for (TXlsxKeptAnchor& anchor : copy->Anchors)
        if (anchor.FrameShapeId >= 0 && (anchor.FrameShapeId = copiedId(anchor.FrameShapeId)) < 0) anchor.Xml.clear();
    // Removes the anchors just emptied. One whose FrameShapeId was below 0 from the start names no
    // frame and stays.
    std::erase_if(copy->Anchors, [](const TXlsxKeptAnchor& anchor) { return anchor.Xml.empty(); });
    // Pairs each source chart with its clone, so a chart linked more than once is cloned once and
    // its links share the clone again. The raw pointers stay valid because this drawing still
    // holds the originals.
    std::vector<std::pair<const TDvrChart*, std::shared_ptr<TDvrChart>>> copied;
    for (TXlsxKeptAnchor& anchor : copy->Anchors)
        for (TXlsxKeptLink& link : anchor.Links) {
            if (!link.Chart) continue;
            auto done = std::find_if(copied.begin(), copied.end(),
                                     [&](const auto& pair) { return pair.first == link.Chart.get(); });
            if (done == copied.end()) {
                // The chart is a sheet of its own, not the sheet being made.
                TSheetInfo info = sheetInfo ? *sheetInfo : TSheetInfo();
                info.DestSheet = nullptr;
                // The cast counts on a chart's Clone giving a TDvrChart; release hands the
                // ownership over to the shared pointer.
                std::shared_ptr<TDvrChart> chart(static_cast<TDvrChart*>(link.Chart->Clone(info).release()));
                done = copied.insert(copied.end(), {link.Chart.get(), std::move(chart)});
            }
            link.Chart = done->second;
        }
    std::vector<std::shared_ptr<ISheetChart>> result;
    // Keeps the order of the incoming list and drops charts that no kept anchor links to. The
    // pointers made here share ownership with the whole TDvrChart while pointing to its ChartDef,
    // so the clone lives as long as either is held.
    for (const std::shared_ptr<ISheetChart>& source : charts)
        for (const auto& [from, to] : copied)
            if (source.get() == &from->ChartDef()) result.push_back(std::shared_ptr<ISheetChart>(to, &to->ChartDef()));
    charts = std::move(result);
    return copy;
}

// Null when the anchor links no chart or more than one. The link keeps the ownership, so the
// result is valid only as long as the link holds its chart.
TDvrChart* TXlsxKeptDrawing::ChartOf(const TXlsxKeptAnchor& anchor) {
    // A group of several charts is kept whole; none of them stands for the anchor.
    TDvrChart* found = nullptr;
    for (const TXlsxKeptLink& link : anchor.Links)
        if (link.Chart) {
            if (found) return nullptr;
            found = link.Chart.get();
        }
    return found;
}

// The cast is unchecked, so the sheet's XlsxKeptDrawing has to be a TXlsxKeptDrawing or null; null
// comes back as null.
const TXlsxKeptDrawing* XlsxKeptDrawingOf(const TSheet& sheet) {
    return static_cast<const TXlsxKeptDrawing*>(sheet.XlsxKeptDrawing.get());
}

} // namespace sorvelin::engine
