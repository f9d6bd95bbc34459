// Kept OLE objects, ActiveX controls and other kept VML shapes follow inserted,
// deleted and moved rows and columns. Their anchors live in kept text: the
// "anchor" of "objectPr"/"controlPr" (cells and EMU offsets) and the VML
// shape's "x:Anchor" (cells and pixel offsets). Only the cell numbers change,
// and an offset whose cell is gone, by the rules of the drawing's anchors.
#include <algorithm>
#include <array>
#include <optional>

#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/XmlBoolean.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxKeptPlace.h"
#include "engine/xlsx/XlsxPackageParts.h"

namespace sorvelin::engine {

namespace {

// An element of the text by local name, whatever its prefix.
struct TElementAt {
    std::size_t TagStart = 0;
    // After the start tag's ">" and at the end tag's "<"; equal for an empty element.
    std::size_t ContentStart = 0, ContentEnd = 0;
    bool Empty = false;
};

bool NameChar(char16_t c) {
    return c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != u'/' && c != u'>';
}

std::optional<TElementAt> FindElement(const std::u16string& xml, std::size_t from, std::size_t to,
                                      std::u16string_view local) {
    for (std::size_t at = xml.find(u'<', from); at != std::u16string::npos && at < to; at = xml.find(u'<', at + 1)) {
        std::size_t end = at + 1;
        while (end < to && NameChar(xml[end]))
            ++end;
        const std::u16string_view name(xml.data() + at + 1, end - at - 1);
        if (name.empty() || name[0] == u'/' || name[0] == u'?' || name[0] == u'!') continue;
        const std::size_t colon = name.find(u':');
        if (name.substr(colon == std::u16string_view::npos ? 0 : colon + 1) != local) continue;
        // The start tag's end, past quoted values.
        char16_t quote = 0;
        std::size_t close = end;
        for (; close < to; ++close) {
            const char16_t c = xml[close];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
        }
        if (close >= to) return std::nullopt;
        TElementAt element;
        element.TagStart = at;
        element.ContentStart = close + 1;
        if (xml[close - 1] == u'/') {
            element.Empty = true;
            element.ContentEnd = element.ContentStart;
            return element;
        }
        const std::u16string endTag = u"</" + std::u16string(name) + u">";
        const std::size_t endAt = xml.find(endTag, element.ContentStart);
        if (endAt == std::u16string::npos || endAt > to) return std::nullopt;
        element.ContentEnd = endAt;
        return element;
    }
    return std::nullopt;
}

// The attribute's value in the start tag at the element; nullopt when absent.
std::optional<std::u16string> AttributeOf(const std::u16string& xml, const TElementAt& element,
                                          std::u16string_view name) {
    std::size_t at = element.TagStart;
    const std::size_t tagEnd = element.ContentStart;
    while ((at = xml.find(name, at + 1)) != std::u16string::npos && at < tagEnd) {
        const char16_t before = xml[at - 1];
        if (before != u' ' && before != u'\t' && before != u'\r' && before != u'\n') continue;
        std::size_t p = at + name.size();
        while (p < tagEnd && xml[p] == u' ')
            ++p;
        if (p >= tagEnd || xml[p] != u'=') continue;
        ++p;
        while (p < tagEnd && xml[p] == u' ')
            ++p;
        if (p >= tagEnd || (xml[p] != u'"' && xml[p] != u'\'')) return std::nullopt;
        const std::size_t close = xml.find(xml[p], p + 1);
        if (close == std::u16string::npos || close >= tagEnd) return std::nullopt;
        return xml.substr(p + 1, close - p - 1);
    }
    return std::nullopt;
}

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() &&
           (text.front() == u' ' || text.front() == u'\t' || text.front() == u'\r' || text.front() == u'\n'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' || text.back() == u'\n'))
        text.remove_suffix(1);
    return text;
}

// A number of the anchor: where its digits stand in the text.
struct TNumberSpan {
    std::size_t Start = 0, Length = 0;
    std::int64_t Value = 0;
};

bool ReadSpan(const std::u16string& xml, std::size_t from, std::size_t to, TNumberSpan& span) {
    std::u16string_view text(xml.data() + from, to - from);
    const std::u16string_view digits = Trimmed(text);
    if (digits.empty() || !TryStrToInt64Inv(digits, span.Value)) return false;
    span.Start = from + static_cast<std::size_t>(digits.data() - text.data());
    span.Length = digits.size();
    return true;
}

// Column, column offset, row, row offset of the first corner, then of the second; how the object
// follows its cells: 0 move and size, 2 move only, 3 neither.
struct TKeptAnchor {
    std::array<TNumberSpan, 8> Numbers;
    std::int32_t Kind = 0;
};

// "anchor" of "objectPr" or "controlPr": "from" and "to" with "col", "colOff", "row", "rowOff".
std::optional<TKeptAnchor> ReadPropertiesAnchor(const std::u16string& xml) {
    const auto anchor = FindElement(xml, 0, xml.size(), u"anchor");
    if (!anchor || anchor->Empty) return std::nullopt;
    auto flag = [&](std::u16string_view name) {
        const auto value = AttributeOf(xml, *anchor, name);
        return value && ParseXmlBoolean(*value).value_or(false);
    };
    const bool move = flag(u"moveWithCells"), size = flag(u"sizeWithCells");
    TKeptAnchor result;
    result.Kind = move && size ? 0 : move ? 2 : 3;
    const std::u16string_view corners[] = {u"from", u"to"};
    const std::u16string_view names[] = {u"col", u"colOff", u"row", u"rowOff"};
    for (std::size_t c = 0; c < 2; ++c) {
        const auto corner = FindElement(xml, anchor->ContentStart, anchor->ContentEnd, corners[c]);
        if (!corner || corner->Empty) return std::nullopt;
        for (std::size_t n = 0; n < 4; ++n) {
            const auto number = FindElement(xml, corner->ContentStart, corner->ContentEnd, names[n]);
            if (!number || !ReadSpan(xml, number->ContentStart, number->ContentEnd, result.Numbers[c * 4 + n]))
                return std::nullopt;
        }
    }
    return result;
}

// The "x:Anchor" of a VML shape: eight numbers split by commas. "x:MoveWithCells" and
// "x:SizeWithCells" say what the object does not do (an element whose text is false says nothing).
std::optional<TKeptAnchor> ReadVmlAnchor(const std::u16string& xml) {
    const auto data = FindElement(xml, 0, xml.size(), u"ClientData");
    if (!data || data->Empty) return std::nullopt;
    const auto anchor = FindElement(xml, data->ContentStart, data->ContentEnd, u"Anchor");
    if (!anchor || anchor->Empty) return std::nullopt;
    TKeptAnchor result;
    std::size_t from = anchor->ContentStart;
    for (std::size_t n = 0; n < 8; ++n) {
        std::size_t end = n < 7 ? xml.find(u',', from) : anchor->ContentEnd;
        if (end == std::u16string::npos || end > anchor->ContentEnd) return std::nullopt;
        if (!ReadSpan(xml, from, end, result.Numbers[n])) return std::nullopt;
        from = end + 1;
    }
    auto flag = [&](std::u16string_view name) {
        const auto element = FindElement(xml, data->ContentStart, data->ContentEnd, name);
        if (!element) return false;
        const std::u16string_view text(xml.data() + element->ContentStart, element->ContentEnd - element->ContentStart);
        const std::u16string_view v = Trimmed(text);
        return v != u"false" && v != u"f" && v != u"False";
    };
    result.Kind = flag(u"MoveWithCells") ? 3 : flag(u"SizeWithCells") ? 2 : 0;
    return result;
}

std::optional<TKeptAnchor> ReadKeptAnchor(const std::u16string& xml, bool vml) {
    return vml ? ReadVmlAnchor(xml) : ReadPropertiesAnchor(xml);
}

// The numbers that differ put into the text, from the end so that earlier places stay right.
std::u16string WithNumbers(const std::u16string& xml, const TKeptAnchor& anchor,
                           const std::array<std::int64_t, 8>& values) {
    std::array<std::size_t, 8> order{0, 1, 2, 3, 4, 5, 6, 7};
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return anchor.Numbers[a].Start > anchor.Numbers[b].Start; });
    std::u16string result = xml;
    for (const std::size_t i : order)
        if (values[i] != anchor.Numbers[i].Value)
            result.replace(anchor.Numbers[i].Start, anchor.Numbers[i].Length, IntToStrInv(values[i]));
    return result;
}

std::array<std::int64_t, 8> ValuesOf(const TKeptAnchor& anchor) {
    std::array<std::int64_t, 8> values{};
    for (std::size_t i = 0; i < 8; ++i)
        values[i] = anchor.Numbers[i].Value;
    return values;
}

bool Inside(const std::array<std::int64_t, 8>& v, std::int64_t top, std::int64_t left, std::int64_t bottom,
            std::int64_t right) {
    return v[2] >= top && v[6] <= bottom && v[0] >= left && v[4] <= right;
}

// The kept shape with its anchor changed by change (empty: the object goes).
template <class Change>
std::shared_ptr<const ISheetKeptDrawing> ChangedCopy(const TXlsxKeptLegacyParts& parts, Change change) {
    std::shared_ptr<TXlsxKeptLegacyParts> copy;
    auto own = [&]() -> TXlsxKeptLegacyParts& {
        if (!copy) copy = std::make_shared<TXlsxKeptLegacyParts>(parts);
        return *copy;
    };
    std::vector<bool> goneObjects(parts.Objects.size()), goneShapes(parts.VmlShapes.size());
    for (std::size_t i = 0; i < parts.Objects.size(); ++i) {
        const TXlsxKeptObject& object = parts.Objects[i];
        // The properties' anchor decides whether the object goes; without one, its shape's does.
        const bool byProperties = ReadKeptAnchor(object.Properties, false).has_value();
        std::u16string properties = change(object.Properties, false);
        std::u16string shape = change(object.Shape.Xml, true);
        if (byProperties ? properties.empty() : (shape.empty() && !object.Shape.Xml.empty())) {
            goneObjects[i] = true;
            own();
            continue;
        }
        if (properties.empty()) properties = object.Properties;
        if (shape.empty()) shape = object.Shape.Xml;
        if (properties != object.Properties) own().Objects[i].Properties = std::move(properties);
        if (shape != object.Shape.Xml) own().Objects[i].Shape.Xml = std::move(shape);
    }
    for (std::size_t i = 0; i < parts.VmlShapes.size(); ++i) {
        std::u16string shape = change(parts.VmlShapes[i].Xml, true);
        if (shape.empty()) {
            goneShapes[i] = true;
            own();
        } else if (shape != parts.VmlShapes[i].Xml) {
            own().VmlShapes[i].Xml = std::move(shape);
        }
    }
    if (!copy) return nullptr;
    // Dropped from the end so that the indexes stay right.
    for (std::size_t i = goneObjects.size(); i-- > 0;)
        if (goneObjects[i]) copy->Objects.erase(copy->Objects.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t i = goneShapes.size(); i-- > 0;)
        if (goneShapes[i]) copy->VmlShapes.erase(copy->VmlShapes.begin() + static_cast<std::ptrdiff_t>(i));
    return copy;
}

} // namespace

std::u16string ArrangeKeptObjectAnchor(const std::u16string& xml, bool vml, const TXlsCellRange& range,
                                       std::int32_t rowCount, std::int32_t colCount) {
    const std::optional<TKeptAnchor> anchor = ReadKeptAnchor(xml, vml);
    // An object that neither moves nor sizes stays where it is, and stays when its cells go.
    if (!anchor || anchor->Kind == 3) return xml;
    std::array<std::int64_t, 8> v = ValuesOf(*anchor);
    if (rowCount < 0 || colCount < 0) {
        // Deleting every cell the object covers deletes the object, as the drawing does.
        const std::int64_t bottom =
            rowCount < 0 ? range.Top + static_cast<std::int64_t>(range.RowCount()) * -rowCount - 1 : range.Bottom;
        const std::int64_t right =
            colCount < 0 ? range.Left + static_cast<std::int64_t>(range.ColCount()) * -colCount - 1 : range.Right;
        if (Inside(v, range.Top, range.Left, bottom, right)) return {};
    }
    TKeptPlace place;
    place.Col1 = v[0];
    place.Row1 = v[2];
    place.Col2 = v[4];
    place.Row2 = v[6];
    if (!ArrangeKeptPlace(place, anchor->Kind == 0, range, rowCount, colCount)) return xml;
    v[0] = place.Col1;
    v[2] = place.Row1;
    v[4] = place.Col2;
    v[6] = place.Row2;
    if (place.ZeroColOff1) v[1] = 0;
    if (place.ZeroRowOff1) v[3] = 0;
    if (place.ZeroColOff2) v[5] = 0;
    if (place.ZeroRowOff2) v[7] = 0;
    return WithNumbers(xml, *anchor, v);
}

std::u16string MoveKeptObjectAnchor(const std::u16string& xml, bool vml, const TXlsCellRange& range,
                                    std::int32_t newRow, std::int32_t newCol) {
    const std::optional<TKeptAnchor> anchor = ReadKeptAnchor(xml, vml);
    if (!anchor || anchor->Kind == 3) return xml;
    std::array<std::int64_t, 8> v = ValuesOf(*anchor);
    const std::int64_t rowShift = static_cast<std::int64_t>(newRow) - range.Top;
    const std::int64_t colShift = static_cast<std::int64_t>(newCol) - range.Left;
    // Cells moved onto themselves leave the anchor as it was read, out-of-range numbers and all.
    if (rowShift == 0 && colShift == 0) return xml;
    if (!Inside(v, range.Top, range.Left, range.Bottom, range.Right)) {
        // An object where the cells land is overwritten with them.
        if (Inside(v, range.Top + rowShift, range.Left + colShift, range.Bottom + rowShift, range.Right + colShift))
            return {};
        return xml;
    }
    for (const std::size_t i : {0, 4})
        v[i] = std::clamp<std::int64_t>(v[i] + colShift, 0, MaxColIndex());
    for (const std::size_t i : {2, 6})
        v[i] = std::clamp<std::int64_t>(v[i] + rowShift, 0, MaxRowIndex());
    return WithNumbers(xml, *anchor, v);
}

std::shared_ptr<const ISheetKeptDrawing>
TXlsxKeptLegacyParts::Arranged(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount) const {
    return ChangedCopy(*this, [&](const std::u16string& xml, bool vml) {
        return ArrangeKeptObjectAnchor(xml, vml, range, rowCount, colCount);
    });
}

std::shared_ptr<const ISheetKeptDrawing> TXlsxKeptLegacyParts::Moved(const TXlsCellRange& range, std::int32_t newRow,
                                                                     std::int32_t newCol) const {
    return ChangedCopy(*this, [&](const std::u16string& xml, bool vml) {
        return MoveKeptObjectAnchor(xml, vml, range, newRow, newCol);
    });
}

std::shared_ptr<const TXlsxKeptSheetParts> TXlsxKeptLegacyParts::Cleared(const TXlsCellRange& range) const {
    // As the drawing clears its objects: one that neither moves nor sizes stays.
    return std::static_pointer_cast<const TXlsxKeptSheetParts>(
        ChangedCopy(*this, [&](const std::u16string& xml, bool vml) -> std::u16string {
            const std::optional<TKeptAnchor> anchor = ReadKeptAnchor(xml, vml);
            if (!anchor || anchor->Kind == 3 ||
                !Inside(ValuesOf(*anchor), range.Top, range.Left, range.Bottom, range.Right))
                return xml;
            return {};
        }));
}

namespace {
// The anchor moved by whole cells; the text as it is without an anchor.
std::u16string OffsetKeptAnchor(const std::u16string& xml, bool vml, std::int32_t rows, std::int32_t cols) {
    const std::optional<TKeptAnchor> anchor = ReadKeptAnchor(xml, vml);
    if (!anchor) return xml;
    std::array<std::int64_t, 8> v = ValuesOf(*anchor);
    for (const std::size_t i : {0, 4})
        v[i] = std::clamp<std::int64_t>(v[i] + cols, 0, MaxColIndex());
    for (const std::size_t i : {2, 6})
        v[i] = std::clamp<std::int64_t>(v[i] + rows, 0, MaxRowIndex());
    return WithNumbers(xml, *anchor, v);
}
} // namespace

std::shared_ptr<const TXlsxKeptSheetParts>
TXlsxKeptLegacyParts::WithCopies(const TXlsxKeptSheetParts* into, const TXlsCellRange& range,
                                 const std::vector<std::pair<std::int32_t, std::int32_t>>& offsets,
                                 bool copyFixed) const {
    std::vector<const TXlsxKeptObject*> copied;
    for (const TXlsxKeptObject& object : Objects) {
        // The properties' anchor says where the object is; without one, its shape's does.
        std::optional<TKeptAnchor> anchor = ReadKeptAnchor(object.Properties, false);
        if (!anchor) anchor = ReadKeptAnchor(object.Shape.Xml, true);
        if (!anchor || (anchor->Kind == 3 && !copyFixed)) continue;
        if (Inside(ValuesOf(*anchor), range.Top, range.Left, range.Bottom, range.Right)) copied.push_back(&object);
    }
    if (copied.empty() || offsets.empty()) return nullptr;
    // The xlsx reader is the only maker of such content.
    auto result = into ? std::make_shared<TXlsxKeptLegacyParts>(*static_cast<const TXlsxKeptLegacyParts*>(into))
                       : std::make_shared<TXlsxKeptLegacyParts>();
    for (const auto& [rows, cols] : offsets)
        for (const TXlsxKeptObject* object : copied) {
            // A save gives the copy a shape id of its own, and its own parts.
            TXlsxKeptObject copy = *object;
            copy.Properties = OffsetKeptAnchor(object->Properties, false, rows, cols);
            copy.Shape.Xml = OffsetKeptAnchor(object->Shape.Xml, true, rows, cols);
            copy.FromXlsShape = nullptr;
            result->Objects.push_back(std::move(copy));
        }
    return result;
}

std::shared_ptr<const ISheetKeptDrawing>
TXlsxKeptLegacyParts::CloneFor(const TSheet&, const TSheet&, const TSheetInfo*,
                               std::vector<std::shared_ptr<ISheetChart>>& charts) const {
    charts.clear();
    return std::make_shared<TXlsxKeptLegacyParts>(*this);
}

const TXlsxKeptLegacyParts* XlsxKeptSheetPartsOf(const TSheet& sheet) {
    // The xlsx reader is the only maker of a sheet's kept legacy content.
    return static_cast<const TXlsxKeptLegacyParts*>(sheet.XlsxKeptParts.get());
}

bool XlsxKeptObjectAnchor(const TSheet& sheet, const TXlsxKeptObject& object, TClientAnchor& anchor) {
    // The shape's anchor counts offsets in pixels, the properties' in EMU.
    bool vml = true;
    std::optional<TKeptAnchor> kept = ReadVmlAnchor(object.Shape.Xml);
    if (!kept) {
        kept = ReadPropertiesAnchor(object.Properties);
        vml = false;
    }
    if (!kept) return false;
    std::array<std::int32_t, 8> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int64_t v = kept->Numbers[i].Value;
        if (!vml && i % 2 == 1) v /= 9525;
        values[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, MaxColCount() + MaxRowCount()));
    }
    anchor = XlsxVmlAnchorToModel(sheet, values, kept->Kind);
    return true;
}

} // namespace sorvelin::engine
