#include "engine/xlsx/XlsxVml.h"

#include <algorithm>

#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

namespace {

// Lists past this many items are no list box a file can hold.
constexpr std::int32_t MaxMultiSelItems = 32767;

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::int32_t HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    c = Lower(c);
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

bool IsVml(const TOpenXmlReader& reader, std::u16string_view local) {
    return reader.GetLocalName() == local && reader.GetNamespaceUri() == VmlNs;
}

bool IsExcel(const TOpenXmlReader& reader) {
    return reader.GetNamespaceUri() == VmlExcelNs;
}

void ReadClientData(TOpenXmlReader& reader, TXlsxVmlShape& shape) {
    shape.Kind = VmlObjectKind(reader.GetAttribute(u"ObjectType"));
    if (shape.Kind < 0) {
        reader.SkipTag();
        return;
    }
    bool moveWithCells = false;
    reader.ForEachChild([&] {
        if (!IsExcel(reader)) {
            reader.SkipTag();
            return;
        }
        const std::u16string local = reader.GetLocalName();
        const std::u16string text = reader.ReadElementText();
        if (local == u"Anchor") {
            shape.Anchor = ParseVmlAnchor(text);
        } else if (local == u"MoveWithCells") {
            if (ParseVmlElementBool(text)) {
                moveWithCells = true;
                shape.AnchorKind = 3;
            }
        } else if (local == u"SizeWithCells") {
            if (ParseVmlElementBool(text)) shape.AnchorKind = moveWithCells ? 3 : 2;
        } else if (local == u"Row" || local == u"Column") {
            std::int32_t value = -1;
            if (TryStrToIntInv(TrimText(text), value) && value >= 0) (local == u"Row" ? shape.Row : shape.Col) = value;
        }
    });
}

void ReadShape(TOpenXmlReader& reader, TXlsxVmlShape& shape, const std::vector<std::pair<std::int32_t, bool>>& types) {
    shape.Id = reader.GetAttribute(u"id");
    shape.SpId = reader.GetAttributeNs(u"spid", VmlOfficeNs);
    // A shape type defined before may leave its shapes unfilled.
    const std::u16string type = reader.GetAttribute(u"type");
    // "#_x0000_t" and a number, its escape decoded or not.
    std::u16string_view typeNumber;
    for (std::u16string_view prefix : {std::u16string_view(u"#\u0000t", 3), std::u16string_view(u"#_x0000_t")})
        if (type.size() > prefix.size() && std::u16string_view(type).substr(0, prefix.size()) == prefix)
            typeNumber = std::u16string_view(type).substr(prefix.size());
    if (!typeNumber.empty()) {
        std::int32_t number = 0;
        if (TryStrToIntInv(typeNumber, number))
            for (const auto& [spt, filled] : types)
                if (spt == number) shape.Filled = filled;
    }
    if (const std::u16string* filled = reader.FindAttribute(u"filled")) shape.Filled = ParseVmlBool(*filled);
    shape.FillColor = ParseVmlColor(reader.GetAttribute(u"fillcolor"));
    shape.Hidden = VmlStyleIsHidden(reader.GetAttribute(u"style"));
    reader.ForEachChild([&] {
        if (reader.GetLocalName() == u"ClientData" && IsExcel(reader))
            ReadClientData(reader, shape);
        else
            reader.SkipTag();
    });
}

} // namespace

std::int32_t VmlObjectKind(std::u16string_view name) {
    struct TKind {
        std::u16string_view Name;
        std::int32_t Kind;
    };
    static constexpr TKind kinds[] = {{u"Button", 7}, {u"Pict", 8},  {u"Checkbox", 11}, {u"Radio", 12},
                                      {u"Label", 14}, {u"Spin", 16}, {u"Scroll", 17},   {u"List", 18},
                                      {u"GBox", 19},  {u"Drop", 20}, {u"Note", 25}};
    for (const TKind& kind : kinds)
        if (kind.Name == name) return kind.Kind;
    return -1;
}

bool ParseVmlBool(std::u16string_view text) {
    return text == u"t" || text == u"T" || text == u"true" || text == u"True";
}

bool ParseVmlElementBool(std::u16string_view text) {
    text = TrimText(text);
    return !(text == u"false" || text == u"f" || text == u"False");
}

bool VmlStyleIsHidden(std::u16string_view style) {
    while (!style.empty()) {
        const std::size_t end = style.find(u';');
        const std::u16string_view declaration = style.substr(0, end);
        style = end == std::u16string_view::npos ? std::u16string_view() : style.substr(end + 1);
        const std::size_t colon = declaration.find(u':');
        if (colon == std::u16string_view::npos || colon == 0 || colon + 1 == declaration.size()) continue;
        if (TrimText(declaration.substr(0, colon)) == u"visibility" &&
            TrimText(declaration.substr(colon + 1)) == u"hidden")
            return true;
    }
    return false;
}

std::optional<std::uint32_t> ParseVmlColor(std::u16string_view text) {
    text = TrimText(text);
    const std::size_t bracket = text.find(u'[');
    if (bracket != std::u16string_view::npos) {
        // A system colour with its index: the name decides; what the comment boxes use is known.
        if (text.find(u']', bracket) == std::u16string_view::npos) return std::nullopt;
        const std::u16string_view name = TrimText(text.substr(0, bracket));
        if (SameNoCase(name, u"infoBackground")) return 0xFFFFE1;
        if (SameNoCase(name, u"infoText") || SameNoCase(name, u"windowText") || SameNoCase(name, u"buttonText"))
            return 0x000000;
        if (SameNoCase(name, u"window")) return 0xFFFFFF;
        if (SameNoCase(name, u"buttonFace")) return 0xF0F0F0;
        if (auto named = ParseVmlColor(name)) return named;
        return std::nullopt;
    }
    if (!text.empty() && text[0] == u'#') {
        std::u16string_view hex = text.substr(1);
        std::u16string expanded;
        if (hex.size() == 3) {
            for (char16_t c : hex) {
                expanded += c;
                expanded += c;
            }
            hex = expanded;
        }
        if (hex.size() != 6) return std::nullopt;
        std::uint32_t value = 0;
        for (char16_t c : hex) {
            const std::int32_t d = HexDigit(c);
            if (d < 0) return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(d);
        }
        return value;
    }
    struct TNamed {
        std::u16string_view Name;
        std::uint32_t Rgb;
    };
    static constexpr TNamed names[] = {{u"black", 0x000000}, {u"white", 0xFFFFFF},  {u"red", 0xFF0000},
                                       {u"green", 0x008000}, {u"blue", 0x0000FF},   {u"yellow", 0xFFFF00},
                                       {u"lime", 0x00FF00},  {u"silver", 0xC0C0C0}, {u"gray", 0x808080},
                                       {u"navy", 0x000080},  {u"aqua", 0x00FFFF},   {u"fuchsia", 0xFF00FF}};
    for (const TNamed& named : names)
        if (SameNoCase(named.Name, text)) return named.Rgb;
    return std::nullopt;
}

std::vector<bool> ParseVmlMultiSel(std::u16string_view text, std::int32_t listSize) {
    std::vector<bool> flags;
    const std::int32_t limit = listSize >= 0 ? std::min(listSize, MaxMultiSelItems) : MaxMultiSelItems;
    while (!text.empty()) {
        const std::size_t comma = text.find(u',');
        std::int32_t item = 0;
        if (TryStrToIntInv(TrimText(text.substr(0, comma)), item) && item >= 1 && item <= limit) {
            if (static_cast<std::size_t>(item) > flags.size()) flags.resize(static_cast<std::size_t>(item), false);
            flags[static_cast<std::size_t>(item) - 1] = true;
        }
        text = comma == std::u16string_view::npos ? std::u16string_view() : text.substr(comma + 1);
    }
    return flags;
}

std::optional<std::array<std::int32_t, 8>> ParseVmlAnchor(std::u16string_view text) {
    std::array<std::int32_t, 8> values{};
    std::size_t count = 0;
    while (true) {
        const std::size_t comma = text.find(u',');
        if (count == values.size()) return std::nullopt;
        if (!TryStrToIntInv(TrimText(text.substr(0, comma)), values[count])) return std::nullopt;
        ++count;
        if (comma == std::u16string_view::npos) break;
        text = text.substr(comma + 1);
    }
    if (count != values.size()) return std::nullopt;
    return values;
}

void ReadXlsxVmlPart(TOpenXmlReader& reader, TXlsxVmlPart& part) {
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"xml") {
            reader.SkipTag();
            return;
        }
        // Shape types by number: whether their shapes are filled.
        std::vector<std::pair<std::int32_t, bool>> types;
        reader.ForEachChild([&] {
            if (IsVml(reader, u"shapetype")) {
                std::int32_t spt = 0;
                if (TryStrToIntInv(reader.GetAttributeNs(u"spt", VmlOfficeNs), spt)) {
                    const std::u16string* filled = reader.FindAttribute(u"filled");
                    types.emplace_back(spt, filled ? ParseVmlBool(*filled) : true);
                }
                reader.SkipTag();
            } else if (IsVml(reader, u"shape")) {
                TXlsxVmlShape shape;
                ReadShape(reader, shape, types);
                part.Shapes.push_back(std::move(shape));
            } else if (reader.GetLocalName() == u"shapelayout" && reader.GetNamespaceUri() == VmlOfficeNs) {
                reader.ForEachChild([&] {
                    if (reader.GetLocalName() == u"idmap") part.IdMap = reader.GetAttribute(u"data");
                    reader.SkipTag();
                });
            } else {
                reader.SkipTag();
            }
        });
    });
}

std::vector<std::u16string> ReadXlsxVmlShapeTexts(TOpenXmlReader& reader) {
    std::vector<std::u16string> texts;
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"xml") {
            reader.SkipTag();
            return;
        }
        reader.ForEachChild([&] {
            if (IsVml(reader, u"shape"))
                texts.push_back(reader.ReadOuterXml());
            else
                reader.SkipTag();
        });
    });
    return texts;
}

namespace {

std::u16string Num(std::int64_t value) {
    return Int64ToStrInv(value);
}

std::u16string HexColor(std::uint32_t rgb) {
    static constexpr char16_t digits[] = u"0123456789abcdef";
    std::u16string text = u"#";
    for (std::int32_t shift = 20; shift >= 0; shift -= 4)
        text += digits[(rgb >> shift) & 0xF];
    return text;
}

} // namespace

std::u16string XlsxVmlPartText(std::u16string_view idMap, const std::vector<TXlsxVmlNote>& notes,
                               const std::vector<std::u16string>& keptShapes) {
    std::u16string x = u"<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                       u"xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                       u"xmlns:x=\"urn:schemas-microsoft-com:office:excel\">";
    x += u"<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"";
    x += idMap;
    x += u"\" /></o:shapelayout>";
    for (const TXlsxVmlNote& note : notes) {
        x += u"<v:shape id=\"_x0000_s" + Num(note.ShapeId) + u"\"";
        x += u" fillcolor=\"" + HexColor(note.FillColor) + u"\"";
        x += u" style=\"position:absolute";
        if (note.Hidden) x += u";visibility:hidden";
        x += u"\" coordsize=\"21600,21600\" path=\"m,l,21600r21600,l21600,xe\" o:spt=\"202\" "
             u"o:insetmode=\"auto\">";
        x += u"<v:stroke joinstyle=\"miter\" /><v:shadow on=\"t\" color=\"black\" obscured=\"t\" />"
             u"<v:path gradientshapeok=\"t\" o:connecttype=\"none\" />"
             u"<v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox>";
        x += u"<x:ClientData ObjectType=\"Note\">";
        if (note.AnchorKind != 0 && note.AnchorKind != 2) x += u"<x:MoveWithCells />";
        if (note.AnchorKind != 0) x += u"<x:SizeWithCells />";
        x += u"<x:Anchor>";
        for (std::size_t i = 0; i < note.Anchor.size(); ++i) {
            if (i > 0) x += u", ";
            x += Num(note.Anchor[i]);
        }
        x += u"</x:Anchor>";
        x += u"<x:Row>" + Num(note.Row) + u"</x:Row><x:Column>" + Num(note.Col) + u"</x:Column>";
        x += u"</x:ClientData></v:shape>";
    }
    for (const std::u16string& shape : keptShapes)
        x += shape;
    x += u"</xml>";
    return x;
}

} // namespace sorvelin::engine
