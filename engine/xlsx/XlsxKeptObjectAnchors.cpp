// Kept OLE objects, ActiveX controls and other kept VML shapes follow inserted,
// deleted and moved rows and columns. Their anchors live in kept text: the
// "anchor" of "objectPr"/"controlPr" (cells and EMU offsets) and the VML
// shape's "x:Anchor" (cells and pixel offsets). The text is parsed, its
// elements told by local name whatever their prefix, and only the numbers that
// change are written again: the cells, and an offset whose cell is gone, by the
// rules of the drawing's anchors.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XmlBoolean.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/XlsxComments.h"
#include "engine/xlsx/XlsxKeptAnchorsXml.h"
#include "engine/xlsx/XlsxKeptPlace.h"
#include "engine/xlsx/XlsxPackageParts.h"

namespace sorvelin::engine {

namespace {

// Column, column offset, row, row offset of the first corner, then of the second; how the object
// follows its cells: 0 move and size, 2 move only, 3 neither.
struct TKeptAnchor {
    std::array<std::int64_t, 8> Values{};
    std::int32_t Kind = 0;
};

// The anchor of a kept text, parsed: the "anchor" of "objectPr" or "controlPr" ("from" and "to"
// with "col", "colOff", "row", "rowOff"), or the "x:Anchor" of a VML shape's client data (eight
// numbers split by commas).
class TParsedObjectAnchor {
public:
    TParsedObjectAnchor(std::u16string_view xml, bool vml) : FText(xml), FXml(xml), FVml(vml) {
        FAnchor = vml ? ReadVml() : ReadProperties();
    }
    // None when the text has no anchor that reads.
    const std::optional<TKeptAnchor>& Anchor() const { return FAnchor; }

    // The text with the anchor's numbers set to the values; as it was when none differs.
    std::u16string With(const std::array<std::int64_t, 8>& values) {
        if (!FAnchor || values == FAnchor->Values) return std::u16string(FText);
        if (FVml) {
            // Only the numbers that differ are written, from the end so that earlier places stay right.
            std::string text = FVmlText.value();
            for (std::size_t n = 8; n-- > 0;)
                if (values[n] != FAnchor->Values[n])
                    text.replace(FSpans[n].first, FSpans[n].second, std::to_string(values[n]));
            FVmlText.set_value(text.c_str());
        } else {
            const auto cell = [&](std::size_t at) {
                return TKeptAnchorCell{values[at], values[at + 1], values[at + 2], values[at + 3]};
            };
            TKeptAnchorXml::WriteCell(FPropertiesAnchor, "from", cell(0));
            TKeptAnchorXml::WriteCell(FPropertiesAnchor, "to", cell(4));
        }
        return FXml.Written();
    }

private:
    std::optional<TKeptAnchor> ReadProperties() {
        FPropertiesAnchor = TKeptAnchorXml::Child(FXml.Root(), "anchor");
        if (!FPropertiesAnchor) return std::nullopt;
        const auto flag = [&](const char* name) {
            const pugi::xml_attribute attribute = FPropertiesAnchor.attribute(name);
            return attribute && ParseXmlBoolean(ToUtf16(attribute.value())).value_or(false);
        };
        const bool move = flag("moveWithCells"), size = flag("sizeWithCells");
        TKeptAnchor result;
        result.Kind = move && size ? 0 : move ? 2 : 3;
        TKeptAnchorCell from, to;
        if (!TKeptAnchorXml::ReadCell(FPropertiesAnchor, "from", from) ||
            !TKeptAnchorXml::ReadCell(FPropertiesAnchor, "to", to))
            return std::nullopt;
        result.Values = {from.Col, from.ColOff, from.Row, from.RowOff, to.Col, to.ColOff, to.Row, to.RowOff};
        return result;
    }

    // "x:MoveWithCells" and "x:SizeWithCells" say what the object does not do (an element whose
    // text is false says nothing).
    std::optional<TKeptAnchor> ReadVml() {
        const pugi::xml_node data = TKeptAnchorXml::Child(FXml.Root(), "ClientData");
        FVmlText = TKeptAnchorXml::FirstText(TKeptAnchorXml::Child(data, "Anchor"));
        if (!FVmlText) return std::nullopt;
        const std::string_view text = FVmlText.value();
        TKeptAnchor result;
        std::size_t from = 0;
        for (std::size_t n = 0; n < 8; ++n) {
            const std::size_t end = n < 7 ? text.find(',', from) : text.size();
            if (end == std::string_view::npos) return std::nullopt;
            const std::string_view part = text.substr(from, end - from);
            const std::string_view digits = TKeptAnchorXml::Trimmed(part);
            if (digits.empty() || !TryStrToInt64Inv(ToUtf16(digits), result.Values[n])) return std::nullopt;
            FSpans[n] = {from + static_cast<std::size_t>(digits.data() - part.data()), digits.size()};
            from = end + 1;
        }
        const auto flag = [&](std::string_view name) {
            const pugi::xml_node element = TKeptAnchorXml::Child(data, name);
            if (!element) return false;
            const std::string_view v = TKeptAnchorXml::TrimmedText(element);
            return v != "false" && v != "f" && v != "False";
        };
        result.Kind = flag("MoveWithCells") ? 3 : flag("SizeWithCells") ? 2 : 0;
        return result;
    }

    std::u16string_view FText;
    TKeptAnchorXml FXml;
    bool FVml;
    pugi::xml_node FPropertiesAnchor, FVmlText;
    // Where each number of the VML anchor stands in its text.
    std::array<std::pair<std::size_t, std::size_t>, 8> FSpans{};
    std::optional<TKeptAnchor> FAnchor;
};

std::optional<TKeptAnchor> ReadKeptAnchor(std::u16string_view xml, bool vml) {
    return TParsedObjectAnchor(xml, vml).Anchor();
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
    TParsedObjectAnchor parsed(xml, vml);
    const std::optional<TKeptAnchor>& anchor = parsed.Anchor();
    // An object that neither moves nor sizes stays where it is, and stays when its cells go.
    if (!anchor || anchor->Kind == 3) return xml;
    std::array<std::int64_t, 8> v = anchor->Values;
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
    return parsed.With(v);
}

std::u16string MoveKeptObjectAnchor(const std::u16string& xml, bool vml, const TXlsCellRange& range,
                                    std::int32_t newRow, std::int32_t newCol) {
    TParsedObjectAnchor parsed(xml, vml);
    const std::optional<TKeptAnchor>& anchor = parsed.Anchor();
    if (!anchor || anchor->Kind == 3) return xml;
    std::array<std::int64_t, 8> v = anchor->Values;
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
    return parsed.With(v);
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
                !Inside(anchor->Values, range.Top, range.Left, range.Bottom, range.Right))
                return xml;
            return {};
        }));
}

namespace {
// The anchor moved by whole cells; the text as it is without an anchor.
std::u16string OffsetKeptAnchor(const std::u16string& xml, bool vml, std::int32_t rows, std::int32_t cols) {
    TParsedObjectAnchor parsed(xml, vml);
    const std::optional<TKeptAnchor>& anchor = parsed.Anchor();
    if (!anchor) return xml;
    std::array<std::int64_t, 8> v = anchor->Values;
    for (const std::size_t i : {0, 4})
        v[i] = std::clamp<std::int64_t>(v[i] + cols, 0, MaxColIndex());
    for (const std::size_t i : {2, 6})
        v[i] = std::clamp<std::int64_t>(v[i] + rows, 0, MaxRowIndex());
    return parsed.With(v);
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
        if (Inside(anchor->Values, range.Top, range.Left, range.Bottom, range.Right)) copied.push_back(&object);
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
    std::optional<TKeptAnchor> kept = ReadKeptAnchor(object.Shape.Xml, true);
    if (!kept) {
        kept = ReadKeptAnchor(object.Properties, false);
        vml = false;
    }
    if (!kept) return false;
    std::array<std::int32_t, 8> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int64_t v = kept->Values[i];
        if (!vml && i % 2 == 1) v /= 9525;
        values[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, MaxColCount() + MaxRowCount()));
    }
    anchor = XlsxVmlAnchorToModel(sheet, values, kept->Kind);
    return true;
}

} // namespace sorvelin::engine
