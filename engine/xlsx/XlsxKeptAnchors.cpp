// Kept drawing anchors (shapes, groups, connectors, graphic frames the model
// does not hold) follow inserted, deleted and moved rows and columns: their cell
// numbers are changed in the kept XML by the rules the drawing's own anchors
// use, their offsets left as they were unless the cell they were in is gone.
#include <algorithm>
#include <map>
#include <optional>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/features/ChartDef.h"
#include "engine/features/DvrChart.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/NumberText.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetInfo.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxKeptPlace.h"
#include "engine/xlsx/XlsxShapeProperties.h"

namespace sorvelin::engine {

namespace {

// One number element (<p:col>12</p:col>) inside the anchor text.
struct TNumberAt {
    std::size_t Start = 0; // of the digits
    std::size_t Length = 0;
    std::int64_t Value = 0;
};

std::optional<TNumberAt> FindNumber(const std::u16string& xml, std::size_t from, std::size_t to,
                                    const std::u16string& tag) {
    const std::u16string open = u"<" + tag + u">";
    const std::size_t at = xml.find(open, from);
    if (at == std::u16string::npos || at >= to) return std::nullopt;
    TNumberAt n;
    n.Start = at + open.size();
    const std::size_t end = xml.find(u'<', n.Start);
    if (end == std::u16string::npos || end > to) return std::nullopt;
    n.Length = end - n.Start;
    std::u16string_view text(xml.data() + n.Start, n.Length);
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    if (!TryStrToInt64Inv(text, n.Value)) return std::nullopt;
    return n;
}

struct TAnchorCell {
    std::optional<TNumberAt> Col, ColOff, Row, RowOff;
    bool Valid() const { return Col && ColOff && Row && RowOff; }
};

TAnchorCell FindCell(const std::u16string& xml, const std::u16string& prefix, const std::u16string& name) {
    TAnchorCell cell;
    const std::u16string open = u"<" + prefix + name + u">";
    const std::size_t at = xml.find(open);
    if (at == std::u16string::npos) return cell;
    const std::size_t end = xml.find(u"</" + prefix + name + u">", at);
    if (end == std::u16string::npos) return cell;
    cell.Col = FindNumber(xml, at, end, prefix + u"col");
    cell.ColOff = FindNumber(xml, at, end, prefix + u"colOff");
    cell.Row = FindNumber(xml, at, end, prefix + u"row");
    cell.RowOff = FindNumber(xml, at, end, prefix + u"rowOff");
    return cell;
}

// The attribute's value in the start tag, empty when absent.
std::u16string StartTagAttribute(const std::u16string& xml, std::size_t tagEnd, std::u16string_view name) {
    std::size_t at = 0;
    while ((at = xml.find(name, at)) != std::u16string::npos && at < tagEnd) {
        const bool wordStart = at > 0 && (xml[at - 1] == u' ' || xml[at - 1] == u'\t' || xml[at - 1] == u'\n');
        std::size_t p = at + name.size();
        while (p < tagEnd && xml[p] == u' ')
            ++p;
        if (wordStart && p < tagEnd && xml[p] == u'=') {
            ++p;
            while (p < tagEnd && xml[p] == u' ')
                ++p;
            if (p >= tagEnd || (xml[p] != u'"' && xml[p] != u'\'')) return {};
            const std::size_t close = xml.find(xml[p], p + 1);
            if (close == std::u16string::npos || close > tagEnd) return {};
            return xml.substr(p + 1, close - p - 1);
        }
        at += name.size();
    }
    return {};
}

} // namespace

bool ArrangeKeptPlace(TKeptPlace& p, bool resize, const TXlsCellRange& range, std::int32_t rowCount,
                      std::int32_t colCount) {
    if (p.Row2 < range.Top || p.Col2 < range.Left) return false;
    const std::int64_t rowShift = static_cast<std::int64_t>(range.RowCount()) * rowCount;
    const std::int64_t colShift = static_cast<std::int64_t>(range.ColCount()) * colCount;
    const std::int64_t lastRow = MaxRowIndex(), lastCol = MaxColIndex();
    auto limited = [](std::int64_t v, std::int64_t low, std::int64_t high) {
        return std::clamp<std::int64_t>(v, low, std::max(low, high));
    };
    const TKeptPlace before = p;
    const bool colInRange = range.Left <= p.Col1 && p.Col1 <= range.Right;
    if (resize) {
        if (p.Row1 >= range.Top && colInRange) {
            if (p.Row1 + rowShift < range.Top) p.ZeroRowOff1 = true;
            p.Row1 = limited(p.Row1 + rowShift, range.Top, lastRow);
        }
        if (colInRange) {
            if (p.Row2 + rowShift < range.Top) p.ZeroRowOff2 = true;
            p.Row2 = limited(p.Row2 + rowShift, range.Top, lastRow);
        }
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
            p.Row2 = limited(p.Row2 + (p.Row1 - old), p.Row1, lastRow);
        }
        if (p.Col1 >= range.Left && range.Top <= p.Row1 && p.Row1 <= range.Bottom) {
            const std::int64_t old = p.Col1;
            p.Col1 = limited(p.Col1 + colShift, range.Left, lastCol);
            p.Col2 = limited(p.Col2 + (p.Col1 - old), p.Col1, lastCol);
        }
    }
    return p.Row1 != before.Row1 || p.Col1 != before.Col1 || p.Row2 != before.Row2 || p.Col2 != before.Col2 ||
           p.ZeroRowOff1 || p.ZeroColOff1 || p.ZeroRowOff2 || p.ZeroColOff2;
}

std::u16string MoveKeptAnchorXml(const std::u16string& xml, const TXlsCellRange& range, std::int32_t newRow,
                                 std::int32_t newCol) {
    if (xml.size() < 2 || xml[0] != u'<') return xml;
    const std::size_t tagEnd = xml.find(u'>');
    if (tagEnd == std::u16string::npos) return xml;
    const std::size_t nameEnd = std::min(xml.find_first_of(u" \t\r\n/>", 1), tagEnd);
    const std::u16string name = xml.substr(1, nameEnd - 1);
    const std::size_t colon = name.find(u':');
    const std::u16string prefix = colon == std::u16string::npos ? std::u16string() : name.substr(0, colon + 1);
    const std::u16string local = name.substr(prefix.size());
    if (local != u"twoCellAnchor" && local != u"oneCellAnchor") return xml;
    const bool twoCell = local == u"twoCellAnchor";
    if (twoCell && StartTagAttribute(xml, tagEnd, u"editAs") == u"absolute") return xml;
    const TAnchorCell from = FindCell(xml, prefix, u"from");
    const TAnchorCell to = twoCell ? FindCell(xml, prefix, u"to") : TAnchorCell();
    if (!from.Valid() || (twoCell && !to.Valid())) return xml;
    const std::int64_t row1 = from.Row->Value, col1 = from.Col->Value;
    const std::int64_t row2 = twoCell ? to.Row->Value : row1, col2 = twoCell ? to.Col->Value : col1;
    auto inside = [&](std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right) {
        return row1 >= top && row2 <= bottom && col1 >= left && col2 <= right;
    };
    const std::int64_t rowShift = static_cast<std::int64_t>(newRow) - range.Top;
    const std::int64_t colShift = static_cast<std::int64_t>(newCol) - range.Left;
    if (!inside(range.Top, range.Left, range.Bottom, range.Right)) {
        if (inside(range.Top + rowShift, range.Left + colShift, range.Bottom + rowShift, range.Right + colShift))
            return {};
        return xml;
    }
    if (rowShift == 0 && colShift == 0) return xml;
    std::vector<std::pair<TNumberAt, std::int64_t>> edits;
    edits.emplace_back(*from.Row, std::clamp<std::int64_t>(row1 + rowShift, 0, MaxRowIndex()));
    edits.emplace_back(*from.Col, std::clamp<std::int64_t>(col1 + colShift, 0, MaxColIndex()));
    if (twoCell) {
        edits.emplace_back(*to.Row, std::clamp<std::int64_t>(row2 + rowShift, 0, MaxRowIndex()));
        edits.emplace_back(*to.Col, std::clamp<std::int64_t>(col2 + colShift, 0, MaxColIndex()));
    }
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first.Start > b.first.Start; });
    std::u16string result = xml;
    for (const auto& [at, value] : edits)
        result.replace(at.Start, at.Length, IntToStrInv(value));
    return result;
}

std::shared_ptr<const ISheetKeptDrawing> TXlsxKeptDrawing::Moved(const TXlsCellRange& range, std::int32_t newRow,
                                                                 std::int32_t newCol) const {
    std::shared_ptr<TXlsxKeptDrawing> copy;
    for (std::size_t i = 0; i < Anchors.size(); ++i) {
        std::u16string moved = MoveKeptAnchorXml(Anchors[i].Xml, range, newRow, newCol);
        if (moved == Anchors[i].Xml) continue;
        if (!copy) copy = std::make_shared<TXlsxKeptDrawing>(*this);
        copy->Anchors[i].Xml = std::move(moved);
    }
    if (!copy) return nullptr;
    std::erase_if(copy->Anchors, [](const TXlsxKeptAnchor& a) { return a.Xml.empty(); });
    return copy;
}

std::u16string ArrangeKeptAnchorXml(const std::u16string& xml, const TXlsCellRange& range, std::int32_t rowCount,
                                    std::int32_t colCount) {
    if (xml.size() < 2 || xml[0] != u'<') return xml;
    const std::size_t tagEnd = xml.find(u'>');
    if (tagEnd == std::u16string::npos) return xml;
    const std::size_t nameEnd = std::min(xml.find_first_of(u" \t\r\n/>", 1), tagEnd);
    const std::u16string name = xml.substr(1, nameEnd - 1);
    const std::size_t colon = name.find(u':');
    const std::u16string prefix = colon == std::u16string::npos ? std::u16string() : name.substr(0, colon + 1);
    const std::u16string local = name.substr(prefix.size());
    // Absolute anchors, and two-cell ones that neither move nor size, stay where they are.
    if (local != u"twoCellAnchor" && local != u"oneCellAnchor") return xml;
    const bool twoCell = local == u"twoCellAnchor";
    const std::u16string editAs = twoCell ? StartTagAttribute(xml, tagEnd, u"editAs") : u"oneCell";
    if (editAs == u"absolute") return xml;

    const TAnchorCell from = FindCell(xml, prefix, u"from");
    const TAnchorCell to = twoCell ? FindCell(xml, prefix, u"to") : TAnchorCell();
    if (!from.Valid() || (twoCell && !to.Valid())) return xml;
    TKeptPlace place;
    place.Row1 = from.Row->Value;
    place.Col1 = from.Col->Value;
    // A one-cell anchor has no far edge: its start stands for it.
    place.Row2 = twoCell ? to.Row->Value : place.Row1;
    place.Col2 = twoCell ? to.Col->Value : place.Col1;
    // Deleting every cell the object covers deletes the object, as the drawing does.
    if (rowCount < 0 || colCount < 0) {
        const std::int64_t goneBottom = range.Top + static_cast<std::int64_t>(range.RowCount()) * -rowCount - 1;
        const std::int64_t goneRight = range.Left + static_cast<std::int64_t>(range.ColCount()) * -colCount - 1;
        const std::int64_t bottom = rowCount < 0 ? goneBottom : range.Bottom;
        const std::int64_t right = colCount < 0 ? goneRight : range.Right;
        const std::int64_t row2 = twoCell ? to.Row->Value : from.Row->Value;
        const std::int64_t col2 = twoCell ? to.Col->Value : from.Col->Value;
        if (from.Row->Value >= range.Top && row2 <= bottom && from.Col->Value >= range.Left && col2 <= right) return {};
    }

    if (!ArrangeKeptPlace(place, twoCell && editAs != u"oneCell", range, rowCount, colCount)) return xml;

    // Replaced from the end so that earlier positions stay right.
    std::vector<std::pair<TNumberAt, std::int64_t>> edits;
    edits.emplace_back(*from.Row, place.Row1);
    edits.emplace_back(*from.Col, place.Col1);
    if (place.ZeroRowOff1) edits.emplace_back(*from.RowOff, 0);
    if (place.ZeroColOff1) edits.emplace_back(*from.ColOff, 0);
    if (twoCell) {
        edits.emplace_back(*to.Row, place.Row2);
        edits.emplace_back(*to.Col, place.Col2);
        if (place.ZeroRowOff2) edits.emplace_back(*to.RowOff, 0);
        if (place.ZeroColOff2) edits.emplace_back(*to.ColOff, 0);
    }
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first.Start > b.first.Start; });
    std::u16string result = xml;
    for (const auto& [at, value] : edits)
        result.replace(at.Start, at.Length, IntToStrInv(value));
    return result;
}

std::shared_ptr<const ISheetKeptDrawing> TXlsxKeptDrawing::Arranged(const TXlsCellRange& range, std::int32_t rowCount,
                                                                    std::int32_t colCount) const {
    std::shared_ptr<TXlsxKeptDrawing> copy;
    for (std::size_t i = 0; i < Anchors.size(); ++i) {
        std::u16string moved = ArrangeKeptAnchorXml(Anchors[i].Xml, range, rowCount, colCount);
        if (moved == Anchors[i].Xml) continue;
        if (!copy) copy = std::make_shared<TXlsxKeptDrawing>(*this);
        copy->Anchors[i].Xml = std::move(moved);
    }
    if (!copy) return nullptr;
    std::erase_if(copy->Anchors, [](const TXlsxKeptAnchor& a) { return a.Xml.empty(); });
    return copy;
}

namespace {

// The shape ids of the drawing's shapes (groups' own shapes too), in the order of its records.
void CollectDrawingShapeIds(const TEscherRecord& record, std::vector<std::int64_t>& ids) {
    if (!record.IsContainer()) return;
    const auto& container = static_cast<const TEscherContainerRecord&>(record);
    if (const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(&container); shape && shape->Sp())
        ids.push_back(shape->Sp()->GetShapeId());
    for (std::int32_t i = 0; i < container.Children().Count(); ++i)
        CollectDrawingShapeIds(*container.Children().GetItem(i), ids);
}

std::vector<std::int64_t> DrawingShapeIds(const TSheet& sheet) {
    std::vector<std::int64_t> ids;
    const auto* drawing = dynamic_cast<const TDrawing*>(sheet.Drawing());
    if (drawing && drawing->DgContainer()) CollectDrawingShapeIds(*drawing->DgContainer(), ids);
    return ids;
}

// Each shape id of source's drawing with the id of its copy in dest's (copied from it, so alike record for
// record); nothing when the two drawings differ.
std::map<std::int64_t, std::int64_t> CopiedShapeIds(const TSheet& source, const TSheet& dest) {
    const std::vector<std::int64_t> from = DrawingShapeIds(source), to = DrawingShapeIds(dest);
    std::map<std::int64_t, std::int64_t> result;
    if (from.size() != to.size()) return result;
    for (std::size_t i = 0; i < from.size(); ++i)
        result.emplace(from[i], to[i]);
    return result;
}

} // namespace

std::shared_ptr<const ISheetKeptDrawing>
TXlsxKeptDrawing::CloneFor(const TSheet& source, const TSheet& dest, const TSheetInfo* sheetInfo,
                           std::vector<std::shared_ptr<ISheetChart>>& charts) const {
    auto copy = std::make_shared<TXlsxKeptDrawing>(*this);
    // Kept settings of objects go to the objects' copies, and with none, they go.
    const std::map<std::int64_t, std::int64_t> ids = CopiedShapeIds(source, dest);
    auto copiedId = [&](std::int64_t id) {
        const auto found = ids.find(id);
        return found == ids.end() ? std::int64_t{-1} : found->second;
    };
    for (TXlsxPictureAnchor& picture : copy->Pictures)
        picture.ShapeId = copiedId(picture.ShapeId);
    std::erase_if(copy->Pictures, [](const TXlsxPictureAnchor& picture) { return picture.ShapeId < 0; });
    // A hidden shape that stands for a control names the control's copy; with none, it goes.
    auto copyMembers = [&](std::vector<TXlsxLegacyMember>& members) {
        for (TXlsxLegacyMember& member : members)
            if (member.ControlShapeId > 0) member.ControlShapeId = copiedId(member.ControlShapeId);
        std::erase_if(members, [](const TXlsxLegacyMember& member) { return member.ControlShapeId < 0; });
    };
    std::vector<std::shared_ptr<TXlsxShapeKept>> shapes;
    for (const std::shared_ptr<TXlsxShapeKept>& shape : copy->Shapes)
        if (shape && copiedId(shape->ShapeId) >= 0) {
            shapes.push_back(std::make_shared<TXlsxShapeKept>(*shape));
            shapes.back()->ShapeId = copiedId(shape->ShapeId);
            copyMembers(shapes.back()->LegacyMembers);
        }
    copy->Shapes = std::move(shapes);
    copyMembers(copy->LegacyShapes);
    // A chart frame goes with its object's copy.
    for (TXlsxKeptAnchor& anchor : copy->Anchors)
        if (anchor.FrameShapeId >= 0 && (anchor.FrameShapeId = copiedId(anchor.FrameShapeId)) < 0) anchor.Xml.clear();
    std::erase_if(copy->Anchors, [](const TXlsxKeptAnchor& anchor) { return anchor.Xml.empty(); });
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
                std::shared_ptr<TDvrChart> chart(static_cast<TDvrChart*>(link.Chart->Clone(info).release()));
                done = copied.insert(copied.end(), {link.Chart.get(), std::move(chart)});
            }
            link.Chart = done->second;
        }
    std::vector<std::shared_ptr<ISheetChart>> result;
    for (const std::shared_ptr<ISheetChart>& source : charts)
        for (const auto& [from, to] : copied)
            if (source.get() == &from->ChartDef()) result.push_back(std::shared_ptr<ISheetChart>(to, &to->ChartDef()));
    charts = std::move(result);
    return copy;
}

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

const TXlsxKeptDrawing* XlsxKeptDrawingOf(const TSheet& sheet) {
    return static_cast<const TXlsxKeptDrawing*>(sheet.XlsxKeptDrawing.get());
}

} // namespace sorvelin::engine
