/*
 * Reads VML drawing parts into shape records, edits the XML of single shapes and writes the markup
 * of note shapes. Both part readers use one recursive walk that enters groups, carries the group's
 * coordinate space down and hands each shape to a callback; one callback fills a record, the other
 * keeps the shape's XML with its pictures. Shape types count only for shapes after them, as they
 * are gathered during the walk. The text helpers splice markup by position and copy the rest
 * unchanged. When writing, the part start comes first and leaves the root open for the shapes.
 */
#include "engine/xlsx/XlsxVml.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XmlBoolean.h"
#include "engine/foundation/XmlEscape.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

// Lists past this many items are no list box a file can hold.
constexpr std::int32_t MaxMultiSelItems = 32767;

// Folds ASCII letters only, so the result does not depend on a locale; other characters come back
// as they are.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The value 0 to 15, or -1 for a character that is no hex digit; callers have to test for the
// negative value before they shift it in.
std::int32_t HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    c = Lower(c);
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Compares the namespace URI and not the prefix, so a part that binds VML to another prefix than
// "v" reads the same.
bool IsVml(const TOpenXmlReader& reader, std::u16string_view local) {
    return reader.GetLocalName() == local && reader.GetNamespaceUri() == VmlNs;
}

bool IsExcel(const TOpenXmlReader& reader) {
    return reader.GetNamespaceUri() == VmlExcelNs;
}

// A ClientData child of a form control.
void ReadControlSetting(const std::u16string& local, const std::u16string& text, TXlsxVmlShape& shape) {
    // Parsed once for all numeric settings. Where the text is no number, isNumber is false and the
    // setting's field keeps the value it had.
    std::int32_t number = 0;
    const bool isNumber = TryStrToIntInv(TrimText(text), number);
    // The first scroll setting met brings the others' defaults.
    auto scroll = [&](std::int32_t& field) {
        // Set even when the text is no number: the element alone says that the control scrolls,
        // and the field then stays at its default.
        shape.HasScroll = true;
        if (isNumber) field = number;
    };
    if (local == u"Checked") {
        // Numbers other than 1 and 2 leave the field as it was.
        if (isNumber && (number == 1 || number == 2)) shape.Checked = number;
    } else if (local == u"FmlaLink" || local == u"FmlaTxbx") {
        // Two element names share this field, so if a shape has both, the later one stays.
        shape.FmlaLink = TrimText(text);
    } else if (local == u"FmlaRange") {
        shape.FmlaRange = TrimText(text);
    } else if (local == u"FmlaMacro") {
        shape.FmlaMacro = TrimText(text);
    } else if (local == u"Val") {
        scroll(shape.Val);
    } else if (local == u"Min") {
        scroll(shape.Min);
    } else if (local == u"Max") {
        scroll(shape.Max);
    } else if (local == u"Inc") {
        scroll(shape.Inc);
    } else if (local == u"Page") {
        scroll(shape.Page);
    } else if (local == u"Dx") {
        scroll(shape.Dx);
    } else if (local == u"Horiz") {
        // The presence of the element is enough; its text is not looked at.
        shape.Horizontal = true;
    } else if (local == u"NoThreeD" || local == u"NoThreeD2") {
        shape.NoThreeD = ParseVmlElementBool(text);
    } else if (local == u"LockText") {
        shape.LockText = ParseVmlElementBool(text);
    } else if (local == u"Locked") {
        shape.Locked = ParseVmlElementBool(text);
    } else if (local == u"PrintObject") {
        shape.Print = ParseVmlElementBool(text);
    } else if (local == u"Disabled") {
        shape.Disabled = ParseVmlElementBool(text);
    } else if (local == u"FirstButton") {
        shape.FirstButton = ParseVmlElementBool(text);
    } else if (local == u"Sel") {
        if (isNumber) shape.Sel = number;
    } else if (local == u"DropLines") {
        if (isNumber) shape.DropLines = number;
    } else if (local == u"SelType") {
        const std::u16string_view type = TrimText(text);
        // The comparison is case-sensitive, and a type other than these two becomes 0.
        shape.SelType = type == u"Multi" ? 1 : type == u"Extend" ? 2 : 0;
    } else if (local == u"MultiSel") {
        // Kept as text, because the size of the list that bounds the item numbers is not known
        // here. ParseVmlMultiSel turns such text into flags.
        shape.MultiSel = TrimText(text);
    }
}

// Fills the shape from its client data. The object type is looked at first, since it decides
// whether the children are read at all.
void ReadClientData(TOpenXmlReader& reader, TXlsxVmlShape& shape) {
    shape.Kind = VmlObjectKind(reader.GetAttribute(u"ObjectType"));
    // An unknown object type leaves Kind at -1 and the rest of the client data unread. The element
    // still has to be skipped, so that the caller's loop over the shape's children goes on behind
    // it.
    if (shape.Kind < 0) {
        reader.SkipTag();
        return;
    }
    // Remembers a MoveWithCells so that a SizeWithCells after it does not lower the kind. Move
    // then size gives 3 and stays 3; size then move gives 2, then 3; size alone gives 2. With
    // neither, AnchorKind is not touched.
    bool moveWithCells = false;
    reader.ForEachChild([&] {
        if (!IsExcel(reader)) {
            reader.SkipTag();
            return;
        }
        // The name is copied before the text is read, as reading the text moves the reader past
        // the element.
        const std::u16string local = reader.GetLocalName();
        const std::u16string text = reader.ReadElementText();
        if (local == u"Anchor") {
            // AnchorGiven is set even when ParseVmlAnchor finds no eight numbers, which keeps an
            // unreadable anchor apart from a shape that has none.
            shape.Anchor = ParseVmlAnchor(text);
            shape.AnchorGiven = true;
        } else if (local == u"MoveWithCells") {
            if (ParseVmlElementBool(text)) {
                moveWithCells = true;
                shape.AnchorKind = 3;
            }
        } else if (local == u"SizeWithCells") {
            if (ParseVmlElementBool(text)) shape.AnchorKind = moveWithCells ? 3 : 2;
        } else if (local == u"Row" || local == u"Column") {
            std::int32_t value = -1;
            // A negative number or other text leaves the row or column at the value it had.
            if (TryStrToIntInv(TrimText(text), value) && value >= 0) (local == u"Row" ? shape.Row : shape.Col) = value;
        } else {
            ReadControlSetting(local, text, shape);
        }
    });
}

// Where the shapes of a group lie: a point (x, y) of the group's coordinate space is at
// (X + x * ScaleX, Y + y * ScaleY) points from the sheet's top left corner.
struct TVmlSpace {
    // These defaults are the identity space, in points from the sheet's corner. GroupSpace takes
    // it as the parent of a group at the top of the part.
    double X = 0, Y = 0, ScaleX = 1, ScaleY = 1;
    // The number of the group at the top of the part that holds the space.
    std::int32_t Group = -1;
};

// Groups nested deeper than this are passed over with their shapes.
constexpr std::int32_t MaxVmlGroupDepth = 32;
// Lengths past this many points are cut to it.
constexpr double MaxVmlLength = 1e9;

// A length of a style or a coordinate: a number, then a unit. Outside any group (units true) the
// length is in points, and a number without a unit counts pixels; inside a group the number is in
// the group's coordinate space whatever unit follows it. None for other text.
std::optional<double> VmlLength(std::u16string_view text, bool units) {
    // Parsed by hand: sign, digits, an optional fraction, then the unit. "-1.5in" gives -1.5 and
    // the unit "in", so -108 points; ".5" is a number too, while "." and "auto" have no digit and
    // give none.
    text = TrimText(text);
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ++i;
    double value = 0;
    bool digits = false;
    // The cut is made at each digit, so a very long run of digits stays at MaxVmlLength and cannot
    // grow to infinity.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, digits = true)
        value = std::min(value * 10 + (text[i] - u'0'), MaxVmlLength);
    if (i < text.size() && text[i] == u'.') {
        double place = 0.1;
        for (++i; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, digits = true, place /= 10)
            value += (text[i] - u'0') * place;
    }
    if (!digits) return std::nullopt;
    if (negative) value = -value;
    // Inside a group the function returns before it looks at the unit, so "10pt" and "10" are both
    // 10 units of the group's space.
    if (!units) return value;
    const std::u16string_view unit = TrimText(text.substr(i));
    // A pixel is 1/96 inch and a point 1/72, hence the 0.75: "100px" and "100" are both 75 points.
    if (unit.empty() || SameNoCase(unit, u"px")) return value * 0.75;
    if (SameNoCase(unit, u"pt")) return value;
    if (SameNoCase(unit, u"in")) return value * 72;
    if (SameNoCase(unit, u"cm")) return value * 72 / 2.54;
    if (SameNoCase(unit, u"mm")) return value * 72 / 25.4;
    if (SameNoCase(unit, u"pc")) return value * 12;
    // Units such as "em" or "%" cannot be turned into points here, so the declaration counts as
    // giving no length.
    return std::nullopt;
}

// Calls f(name, value) for each declaration of a style, both trimmed.
template <typename F> void ForEachDeclaration(std::u16string_view style, F f) {
    // Splits at semicolons, then at the first colon, so a value may hold colons of its own. A
    // piece without a colon is passed over. The name can be blank, as in ":1", which PlacedStyle
    // has to check for.
    while (!style.empty()) {
        const std::size_t end = style.find(u';');
        const std::u16string_view declaration = style.substr(0, end);
        style = end == std::u16string_view::npos ? std::u16string_view() : style.substr(end + 1);
        const std::size_t colon = declaration.find(u':');
        if (colon == std::u16string_view::npos) continue;
        f(TrimText(declaration.substr(0, colon)), TrimText(declaration.substr(colon + 1)));
    }
}

// The declarations that PlacedStyle replaces by its own. One missing here would be copied behind
// the new position and could override it.
bool IsBoxDeclaration(std::u16string_view name) {
    for (std::u16string_view box : {u"position", u"left", u"top", u"margin-left", u"margin-top", u"width", u"height"})
        if (SameNoCase(name, box)) return true;
    return false;
}

// Left, top, width and height a style gives ("margin-left" and "left" add up, as do the tops).
std::array<double, 4> VmlStyleBox(std::u16string_view style, bool units) {
    // Starts at zero, so a side the style does not give is 0. Values that are no length, such as
    // that of "position:absolute", fall out at VmlLength.
    std::array<double, 4> box{};
    ForEachDeclaration(style, [&](std::u16string_view name, std::u16string_view value) {
        const std::optional<double> length = VmlLength(value, units);
        if (!length) return;
        // "margin-left:10pt;left:5pt" gives a left of 15 points. Width and height are set and not
        // added, so the last one given stays.
        if (SameNoCase(name, u"left") || SameNoCase(name, u"margin-left"))
            box[0] += *length;
        else if (SameNoCase(name, u"top") || SameNoCase(name, u"margin-top"))
            box[1] += *length;
        else if (SameNoCase(name, u"width"))
            box[2] = *length;
        else if (SameNoCase(name, u"height"))
            box[3] = *length;
    });
    // Each length is cut already, but added lefts or tops can pass the limit again.
    for (double& value : box)
        value = std::clamp(value, -MaxVmlLength, MaxVmlLength);
    return box;
}

// "x,y" of coordorigin or coordsize; a missing or unreadable number keeps its default.
std::array<double, 2> VmlPair(std::u16string_view text, double first, double second) {
    // Without a comma the whole text is the first number: "500" gives 500 and the second default.
    // In ",500" the first part is blank, so it is the other way round.
    const std::size_t comma = text.find(u',');
    const std::optional<double> x = VmlLength(text.substr(0, comma), false);
    const std::optional<double> y =
        comma == std::u16string_view::npos ? std::nullopt : VmlLength(text.substr(comma + 1), false);
    return {x ? *x : first, y ? *y : second};
}

// The coordinate space of the group the reader stands on, inside the space of its parent group
// (none for a group at the top of the part).
TVmlSpace GroupSpace(const TOpenXmlReader& reader, const TVmlSpace* outer) {
    // Only a group at the top has a box in points. A nested group's box is in the units of its
    // parent, which is why units is false once there is an outer space.
    const std::array<double, 4> box = VmlStyleBox(reader.GetAttribute(u"style"), outer == nullptr);
    const std::array<double, 2> origin = VmlPair(reader.GetAttribute(u"coordorigin"), 0, 0);
    std::array<double, 2> size = VmlPair(reader.GetAttribute(u"coordsize"), 1000, 1000);
    // A space of no size is the default one.
    for (double& extent : size)
        if (!(extent > 0)) extent = 1000;
    const TVmlSpace parent = outer ? *outer : TVmlSpace();
    TVmlSpace space;
    // A nested group takes over the number of the top group around it. For a top group this is -1
    // until ForEachVmlShape numbers it.
    space.Group = parent.Group;
    // Points per unit of the group; the sizes are above zero at this point, so the division is
    // defined.
    const double sx = box[2] / size[0], sy = box[3] / size[1];
    space.ScaleX = parent.ScaleX * sx;
    space.ScaleY = parent.ScaleY * sy;
    // The origin is the coordinate that lies on the group's left edge. With a left of 100 points,
    // a width of 200, an origin of 1000 and a size of 2000, sx is 0.1 and X is 100 - 1000 * 0.1 =
    // 0, so x = 1500 lies at 150 points, a quarter of the way across.
    space.X = parent.X + parent.ScaleX * (box[0] - origin[0] * sx);
    space.Y = parent.Y + parent.ScaleY * (box[1] - origin[1] * sy);
    return space;
}

// The box on the sheet, in points, of a shape of the style inside a group's space.
std::array<double, 4> BoxInSpace(std::u16string_view style, const TVmlSpace& space) {
    // The style is read in the group's units and then scaled. With a ScaleX of 0.1 and an X of 0,
    // a left of 1500 and a width of 500 become 150 and 50 points.
    const std::array<double, 4> box = VmlStyleBox(style, false);
    std::array<double, 4> result{space.X + space.ScaleX * box[0], space.Y + space.ScaleY * box[1],
                                 space.ScaleX * box[2], space.ScaleY * box[3]};
    // The scales of nested groups multiply and can overflow to infinity, or to NaN when infinity
    // meets zero. Such values become 0 here, since clamp cannot mend a NaN and PointsText needs a
    // number in range to round.
    for (double& value : result)
        value = std::isfinite(value) ? std::clamp(value, -MaxVmlLength, MaxVmlLength) : 0;
    return result;
}

// Calls shape(space) with the reader on each "v:shape" of the current element, groups entered
// (nested too), in document order; space is null outside groups. Other elements outside groups go
// to other(), those inside groups are passed over. The groups at the top are numbered from groups on.
template <typename FShape, typename FOther>
void ForEachVmlShape(TOpenXmlReader& reader, const TVmlSpace* space, std::int32_t depth, FShape& shape, FOther& other,
                     std::int32_t* groups = nullptr) {
    // Each child has to be read to its end by the branch that takes it, and so also by the shape
    // and other callbacks; the loop counts on the reader standing behind the element afterwards.
    reader.ForEachChild([&] {
        if (IsVml(reader, u"shape")) {
            shape(space);
        } else if (IsVml(reader, u"group") && depth < MaxVmlGroupDepth) {
            // Worked out while the reader still stands on the group's start tag, since the style
            // and coordinate attributes are out of reach once its children are read.
            TVmlSpace inner = GroupSpace(reader, space);
            // Only a top group takes a number. The recursive call passes no counter, so nested
            // groups keep the number GroupSpace copied from their parent; a caller without a
            // counter gets -1 throughout.
            if (!space && groups) inner.Group = (*groups)++;
            ForEachVmlShape(reader, &inner, depth + 1, shape, other);
        } else if (!space) {
            other();
        } else {
            // A group below the depth limit ends here too, as it has a space around it. This
            // bounds the recursion for deeply nested input.
            reader.SkipTag();
        }
    });
}

// Text of a number of points, to two places.
std::u16string PointsText(double points) {
    // Rounding to whole hundredths before the split lets the carry reach the integer part: 1.999
    // becomes 200 and is written "2pt". The boxes passed in are cut to MaxVmlLength, so the
    // product fits 64 bits.
    const auto hundredths = static_cast<std::int64_t>(std::llround(points * 100));
    // The sign is taken off first and written by itself, as -0.5 has a whole part of 0 that would
    // lose it: -50 gives "-", "0", ".5" and so "-0.5pt".
    const std::int64_t whole = (hundredths < 0 ? -hundredths : hundredths);
    std::u16string text = hundredths < 0 ? u"-" : u"";
    text += Int64ToStrInv(whole / 100);
    if (whole % 100 != 0) {
        text += u'.';
        text += static_cast<char16_t>(u'0' + whole % 100 / 10);
        // A last digit of zero is dropped, while 305 keeps both places as "3.05pt".
        if (whole % 10 != 0) text += static_cast<char16_t>(u'0' + whole % 10);
    }
    return text + u"pt";
}

// The style of a shape taken out of its group: placed on the sheet by the box, its other
// declarations kept.
std::u16string PlacedStyle(std::u16string_view style, const std::array<double, 4>& box) {
    // The box comes first, then the rest of the old style in its order. A style
    // "left:10;z-index:3" with a box at 150 points keeps "z-index:3" and has its left replaced by
    // "margin-left:150pt".
    std::u16string result = u"position:absolute;margin-left:" + PointsText(box[0]) + u";margin-top:" +
                            PointsText(box[1]) + u";width:" + PointsText(box[2]) + u";height:" + PointsText(box[3]);
    ForEachDeclaration(style, [&](std::u16string_view name, std::u16string_view value) {
        if (name.empty() || IsBoxDeclaration(name)) return;
        result += u';';
        result += name;
        result += u':';
        result += value;
    });
    return result;
}

// Where the start tag that begins at `from` ends (its '>'), quotes passed over; npos when it does not.
std::size_t StartTagEnd(std::u16string_view xml, std::size_t from) {
    // XML allows a bare '>' inside an attribute value, so a plain search for it could stop in the
    // middle of the tag.
    char16_t quote = 0;
    for (std::size_t i = from; i < xml.size(); ++i) {
        if (quote) {
            if (xml[i] == quote) quote = 0;
        } else if (xml[i] == u'"' || xml[i] == u'\'') {
            quote = xml[i];
        } else if (xml[i] == u'>') {
            return i;
        }
    }
    return std::u16string_view::npos;
}

// The element's XML with the "style" attribute of its start tag set to the style.
std::u16string WithStyle(std::u16string_view xml, std::u16string_view style) {
    // Text that does not begin with a complete start tag is given back unchanged.
    const std::size_t tagEnd = StartTagEnd(xml, 0);
    if (xml.empty() || xml[0] != u'<' || tagEnd == std::u16string_view::npos) return std::u16string(xml);
    // Escaped for either quote.
    std::u16string value;
    // The quotes already around the value are kept, and they may be single ones, so the apostrophe
    // has to be escaped as well.
    for (char16_t c : EscapeXmlAttribute(style))
        value += c == u'\'' ? std::u16string(u"&apos;") : std::u16string(1, c);
    char16_t quote = 0;
    // Walks the start tag with quoted values passed over, so the word "style" inside another
    // attribute's value is not taken for the attribute.
    for (std::size_t i = 1; i < tagEnd; ++i) {
        if (quote) {
            if (xml[i] == quote) quote = 0;
            continue;
        }
        if (xml[i] == u'"' || xml[i] == u'\'') {
            quote = xml[i];
            continue;
        }
        constexpr std::u16string_view name = u"style";
        const bool spaceBefore =
            xml[i - 1] == u' ' || xml[i - 1] == u'\t' || xml[i - 1] == u'\n' || xml[i - 1] == u'\r';
        // The space before rules out prefixed names such as "o:style", and the search for '='
        // below rules out longer names that begin with "style".
        if (!spaceBefore || xml.substr(i, name.size()) != name) continue;
        std::size_t at = i + name.size();
        while (at < tagEnd && (xml[at] == u' ' || xml[at] == u'\n' || xml[at] == u'\t' || xml[at] == u'\r'))
            ++at;
        if (at >= tagEnd || xml[at] != u'=') continue;
        ++at;
        while (at < tagEnd && (xml[at] == u' ' || xml[at] == u'\n' || xml[at] == u'\t' || xml[at] == u'\r'))
            ++at;
        if (at >= tagEnd || (xml[at] != u'"' && xml[at] != u'\'')) break;
        const std::size_t end = xml.find(xml[at], at + 1);
        if (end == std::u16string_view::npos || end > tagEnd) break;
        // Only the text between the quotes changes; both quotes and the rest of the element are
        // copied.
        return std::u16string(xml.substr(0, at + 1)) + value + std::u16string(xml.substr(end));
    }
    // No style yet: one after the element's name.
    std::size_t nameEnd = 1;
    // Stops at a '/' too, so "<v:shape/>" becomes "<v:shape style=.../>" and stays an empty
    // element.
    while (nameEnd < tagEnd && xml[nameEnd] != u' ' && xml[nameEnd] != u'/' && xml[nameEnd] != u'\n' &&
           xml[nameEnd] != u'\t' && xml[nameEnd] != u'\r')
        ++nameEnd;
    return std::u16string(xml.substr(0, nameEnd)) + u" style=\"" + value + u"\"" + std::u16string(xml.substr(nameEnd));
}

// A shape type's number and whether its shapes are filled and stroked.
struct TVmlShapeType {
    // The number in the type's "spt" attribute, which a shape refers to through the end of its own
    // "type" attribute.
    std::int32_t Spt = 0;
    bool Filled = true, Stroked = true;
};

// Fills the record in an order that matters: the defaults of the shape type, then the shape's own
// attributes over them, then the children. Attributes have to be read before the children, because
// those move the reader off the start tag.
void ReadShape(TOpenXmlReader& reader, TXlsxVmlShape& shape, const std::vector<TVmlShapeType>& types) {
    shape.Id = reader.GetAttribute(u"id");
    shape.SpId = reader.GetAttributeNs(u"spid", VmlOfficeNs);
    // A shape type defined before may leave its shapes unfilled.
    const std::u16string type = reader.GetAttribute(u"type");
    // "#_x0000_t" and a number, its escape decoded or not.
    std::u16string_view typeNumber;
    // The length 3 is given because the literal holds a null character, at which a view made from
    // the pointer alone would end.
    for (std::u16string_view prefix : {std::u16string_view(u"#\u0000t", 3), std::u16string_view(u"#_x0000_t")})
        if (type.size() > prefix.size() && std::u16string_view(type).substr(0, prefix.size()) == prefix)
            typeNumber = std::u16string_view(type).substr(prefix.size());
    if (!typeNumber.empty()) {
        std::int32_t number = 0;
        // "#_x0000_t75" looks for type 75. The loop does not stop at a match, so of two types with
        // the same number the later one counts.
        if (TryStrToIntInv(typeNumber, number))
            for (const TVmlShapeType& defined : types)
                if (defined.Spt == number) {
                    shape.Filled = defined.Filled;
                    shape.Stroked = defined.Stroked;
                }
    }
    // An attribute that is present overrides the type even when its text is no boolean, which
    // ParseVmlBool takes as false. An absent one leaves the type's value.
    if (const std::u16string* filled = reader.FindAttribute(u"filled")) shape.Filled = ParseVmlBool(*filled);
    if (const std::u16string* stroked = reader.FindAttribute(u"stroked")) shape.Stroked = ParseVmlBool(*stroked);
    shape.FillColor = ParseVmlShapeColor(reader.GetAttribute(u"fillcolor"));
    shape.StrokeColor = ParseVmlShapeColor(reader.GetAttribute(u"strokecolor"));
    // The style is used for visibility only; the place of a grouped shape was worked out by the
    // caller before this method ran.
    shape.Hidden = VmlStyleIsHidden(reader.GetAttribute(u"style"));
    reader.ForEachChild([&] {
        if (reader.GetLocalName() == u"ClientData" && IsExcel(reader))
            ReadClientData(reader, shape);
        else if (IsVml(reader, u"textbox"))
            shape.Text = VmlTextBoxText(reader.ReadInnerXml());
        else
            reader.SkipTag();
    });
}

} // namespace

// Exact, case-sensitive lookup. ReadClientData relies on the -1 for an unknown name to pass over
// the element.
std::int32_t VmlObjectKind(std::u16string_view name) {
    struct TKind {
        std::u16string_view Name;
        std::int32_t Kind;
    };
    // A dialog sheet's frame is kind 15.
    static constexpr TKind kinds[] = {{u"Button", 7}, {u"Pict", 8},    {u"Checkbox", 11}, {u"Radio", 12},
                                      {u"Label", 14}, {u"Dialog", 15}, {u"Spin", 16},     {u"Scroll", 17},
                                      {u"List", 18},  {u"GBox", 19},   {u"Drop", 20},     {u"Note", 25}};
    for (const TKind& kind : kinds)
        if (kind.Name == name) return kind.Kind;
    return -1;
}

// Takes plain text out of the HTML-like content of a text box. It scans tags, entities and runs of
// text without a parser, so markup that is not well formed still gives the text that can be found.
std::u16string VmlTextBoxText(std::u16string_view xml) {
    std::u16string text;
    bool pendingBreak = false;
    auto put = [&](std::u16string_view piece) {
        // The break of a closed paragraph waits for more text, so "<div>A</div><div>B</div>" gives
        // "A", a line feed and "B" with none at the end. Empty paragraphs at the start add
        // nothing, and several in a row add one break.
        if (pendingBreak && !text.empty()) text += u'\n';
        pendingBreak = false;
        text += piece;
    };
    std::size_t i = 0;
    while (i < xml.size()) {
        if (xml[i] == u'<') {
            const std::size_t end = xml.find(u'>', i);
            // A tag that never ends stops the scan; the text gathered so far is the result.
            if (end == std::u16string_view::npos) break;
            std::u16string_view tag = xml.substr(i + 1, end - i - 1);
            const bool closing = !tag.empty() && tag[0] == u'/';
            if (closing) tag.remove_prefix(1);
            std::size_t nameEnd = 0;
            while (nameEnd < tag.size() && tag[nameEnd] != u' ' && tag[nameEnd] != u'/' && tag[nameEnd] != u'\t' &&
                   tag[nameEnd] != u'\n' && tag[nameEnd] != u'\r')
                ++nameEnd;
            std::u16string_view name = tag.substr(0, nameEnd);
            if (const std::size_t colon = name.find(u':'); colon != std::u16string_view::npos)
                name.remove_prefix(colon + 1);
            // Case and prefix do not matter, and the name ends at a '/', so "<BR/>" is a line
            // break as well.
            if (SameNoCase(name, u"br"))
                put(u"\n");
            else if (closing && (SameNoCase(name, u"div") || SameNoCase(name, u"p")))
                pendingBreak = true;
            i = end + 1;
        } else if (xml[i] == u'&') {
            // Without a semicolon the entity is blank, matches no name below and ends up as a
            // plain ampersand.
            const std::size_t end = xml.find(u';', i);
            const std::u16string_view entity =
                end == std::u16string_view::npos ? std::u16string_view() : xml.substr(i + 1, end - i - 1);
            char32_t c = 0;
            if (entity == u"lt")
                c = u'<';
            else if (entity == u"gt")
                c = u'>';
            else if (entity == u"amp")
                c = u'&';
            else if (entity == u"quot")
                c = u'"';
            else if (entity == u"apos")
                c = u'\'';
            else if (entity.size() > 1 && entity[0] == u'#') {
                std::int64_t value = 0;
                bool ok = entity.size() > 1;
                const bool hex = entity.size() > 2 && (entity[1] == u'x' || entity[1] == u'X');
                for (std::size_t k = hex ? 2 : 1; ok && k < entity.size(); ++k) {
                    const std::int32_t d =
                        hex ? HexDigit(entity[k]) : (entity[k] >= u'0' && entity[k] <= u'9' ? entity[k] - u'0' : -1);
                    // The range is tested before the next digit is added, so a reference with many
                    // digits fails long before the 64-bit value could overflow.
                    if (d < 0 || value > 0x10FFFF)
                        ok = false;
                    else
                        value = value * (hex ? 16 : 10) + d;
                }
                // Zero, the surrogate range and values past 0x10FFFF are no characters, so c stays
                // 0 and the reference is kept as text.
                if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                    c = static_cast<char32_t>(value);
            }
            // Only the ampersand is used up here; the rest comes by as ordinary text, so an
            // unknown "&nbsp;" appears in the result as it was written.
            if (c == 0) {
                put(u"&");
                ++i;
                continue;
            }
            // Characters past 0xFFFF need two UTF-16 units. For 0x1F600 the offset is 0xF600,
            // which gives 0xD800 + 0x3D and 0xDC00 + 0x200, so 0xD83D and 0xDE00.
            if (c >= 0x10000) {
                const char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                          static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
                put(std::u16string_view(pair, 2));
            } else {
                const char16_t one = static_cast<char16_t>(c);
                put(std::u16string_view(&one, 1));
            }
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < xml.size() && xml[end] != u'<' && xml[end] != u'&')
                ++end;
            // Line breaks and indentation of the XML itself are no text.
            std::u16string_view run = xml.substr(i, end - i);
            bool blank = true;
            for (char16_t c : run)
                if (c != u' ' && c != u'\n' && c != u'\r' && c != u'\t') blank = false;
            // A run with one other character is kept whole, its outer spaces included; put is not
            // called for a blank run, so a waiting break goes on waiting.
            if (!blank) put(run);
            i = end;
        }
    }
    return text;
}

// For attributes: text that is no boolean counts as false. ParseVmlElementBool takes the same text
// as true, so the two must not be swapped.
bool ParseVmlBool(std::u16string_view text) {
    return ParseXmlBoolean(text).value_or(false);
}

// For child elements of the client data, where the element being there already says yes; only text
// that reads as false turns it off.
bool ParseVmlElementBool(std::u16string_view text) {
    return ParseXmlBoolean(text).value_or(true);
}

// Name and value are compared with case. The first "visibility:hidden" decides, and declarations
// after it are not looked at.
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

// Gives the colour as 0xRRGGBB, red in the high byte. ParseVmlShapeColor turns it round for the
// shape records. None means that the text names no colour known here.
std::optional<std::uint32_t> ParseVmlColor(std::u16string_view text) {
    text = TrimText(text);
    const std::size_t bracket = text.find(u'[');
    if (bracket != std::u16string_view::npos) {
        // A system colour with its index: the name decides; what the comment boxes use is known.
        if (text.find(u']', bracket) == std::u16string_view::npos) return std::nullopt;
        // The index in the brackets is not used: "infoBackground [80]" is looked up as
        // "infoBackground" and gives 0xFFFFE1.
        const std::u16string_view name = TrimText(text.substr(0, bracket));
        if (SameNoCase(name, u"infoBackground")) return 0xFFFFE1;
        if (SameNoCase(name, u"infoText") || SameNoCase(name, u"windowText") || SameNoCase(name, u"buttonText"))
            return 0x000000;
        if (SameNoCase(name, u"window")) return 0xFFFFFF;
        if (SameNoCase(name, u"buttonFace")) return 0xF0F0F0;
        // The name was cut before the first bracket, so the call cannot come back to this branch
        // and goes one level deep.
        if (auto named = ParseVmlColor(name)) return named;
        return std::nullopt;
    }
    if (!text.empty() && text[0] == u'#') {
        std::u16string_view hex = text.substr(1);
        // Declared outside the branch below because hex becomes a view into it and is still read
        // after the branch.
        std::u16string expanded;
        // The short form doubles each digit: "#f80" is read as "ff8800".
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
    static constexpr TNamed names[] = {
        {u"black", 0x000000},  {u"white", 0xFFFFFF},  {u"red", 0xFF0000},    {u"green", 0x008000},
        {u"blue", 0x0000FF},   {u"yellow", 0xFFFF00}, {u"lime", 0x00FF00},   {u"silver", 0xC0C0C0},
        {u"gray", 0x808080},   {u"navy", 0x000080},   {u"aqua", 0x00FFFF},   {u"fuchsia", 0xFF00FF},
        {u"maroon", 0x800000}, {u"olive", 0x808000},  {u"purple", 0x800080}, {u"teal", 0x008080}};
    for (const TNamed& named : names)
        if (SameNoCase(named.Name, text)) return named.Rgb;
    return std::nullopt;
}

namespace {

// The system colour a legacy name stands for, with its legacy index; -1 for other names.
std::int32_t VmlSystemColorIndex(std::u16string_view name) {
    // Blank names are passed over, so a blank text does not match a system colour that has no
    // name.
    for (TSystemColor system = 1; system <= 30; ++system)
        if (const std::u16string known = SystemColorName(system); !known.empty() && SameNoCase(known, name))
            return TDrawingColor::SystemColorToIndex(system);
    return -1;
}

// Swaps red and blue and leaves green: 0xFF8000 becomes 0x0080FF. Applied twice it gives the first
// value back, so reading and writing share it.
std::uint32_t RedFirst(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

} // namespace

// The result has two forms: a plain colour with red in the low byte, so "red" is 0x0000FF, or
// 0x08000000 with a system colour index in the low 16 bits. VmlShapeColorText tells them apart by
// the high byte.
std::optional<std::uint32_t> ParseVmlShapeColor(std::u16string_view text) {
    text = TrimText(text);
    const std::size_t bracket = text.find(u'[');
    if (bracket == std::u16string_view::npos) {
        const std::optional<std::uint32_t> rgb = ParseVmlColor(text);
        return rgb ? std::optional<std::uint32_t>(RedFirst(*rgb)) : std::nullopt;
    }
    // With a bracket the index has to be readable, even if the name decides in the end. The limit
    // of 0xFFFF keeps it in the low 16 bits, clear of the mark in the high byte.
    const std::size_t close = text.find(u']', bracket);
    std::int32_t index = -1;
    if (close == std::u16string_view::npos ||
        !TryStrToIntInv(TrimText(text.substr(bracket + 1, close - bracket - 1)), index) || index < 0 || index > 0xFFFF)
        return std::nullopt;
    const std::u16string_view name = TrimText(text.substr(0, bracket));
    // A colour by its own name wins over the index; a system colour's name over an index that is no system one.
    if (const std::optional<std::uint32_t> named = ParseVmlColor(name); named && VmlSystemColorIndex(name) < 0)
        return RedFirst(*named);
    // An index of 64 or more is kept as given, so 80 results in 0x08000050; a smaller one gives
    // way to the index of the system colour named.
    if (const std::int32_t system = VmlSystemColorIndex(name); system >= 0 && index < 64) index = system;
    return 0x08000000u | static_cast<std::uint32_t>(index);
}

// The way back from ParseVmlShapeColor. A marked index is written as a name with the index in
// brackets, the form that method reads.
std::u16string VmlShapeColorText(std::uint32_t color) {
    if ((color & 0xFF000000u) == 0x08000000u) {
        const std::int32_t index = static_cast<std::int32_t>(color & 0xFFFF);
        const TDrawingColor system = TDrawingColor::FromSystemColorIndex(index);
        if (system.ColorType == TDrawingColorType::System)
            if (const std::u16string name = SystemColorName(system.System); !name.empty())
                return name + u" [" + IntToStrInv(index) + u"]";
        // An index that leads to no named system colour is written as black.
        return u"#000000";
    }
    static constexpr char16_t digits[] = u"0123456789abcdef";
    const std::uint32_t rgb = RedFirst(color & 0xFFFFFF);
    std::u16string text = u"#";
    // Six digits from the highest down, so leading zeros stay: 0x0000FF is turned to 0xFF0000 and
    // written "#ff0000", and 0 is written "#000000".
    for (std::int32_t shift = 20; shift >= 0; shift -= 4)
        text += digits[(rgb >> shift) & 0xF];
    return text;
}

// Item numbers count from 1 and the flags from 0: "2, 4" gives false, true, false, true. The
// result is only as long as the highest item chosen, so callers have to take items past its end as
// not selected.
std::vector<bool> ParseVmlMultiSel(std::u16string_view text, std::int32_t listSize) {
    std::vector<bool> flags;
    // A negative list size means that the size is not known; then only the general limit holds.
    const std::int32_t limit = listSize >= 0 ? std::min(listSize, MaxMultiSelItems) : MaxMultiSelItems;
    while (!text.empty()) {
        const std::size_t comma = text.find(u',');
        std::int32_t item = 0;
        // Unreadable numbers and numbers out of range are passed over and the others still count.
        // The test comes before the resize, so a huge number cannot make the vector grow.
        if (TryStrToIntInv(TrimText(text.substr(0, comma)), item) && item >= 1 && item <= limit) {
            if (static_cast<std::size_t>(item) > flags.size()) flags.resize(static_cast<std::size_t>(item), false);
            flags[static_cast<std::size_t>(item) - 1] = true;
        }
        text = comma == std::u16string_view::npos ? std::u16string_view() : text.substr(comma + 1);
    }
    return flags;
}

// Exactly eight whole numbers parted by commas, or none. One that cannot be read makes the whole
// anchor unreadable, as the numbers have meaning only by position.
std::optional<std::array<std::int32_t, 8>> ParseVmlAnchor(std::u16string_view text) {
    std::array<std::int32_t, 8> values{};
    std::size_t count = 0;
    while (true) {
        const std::size_t comma = text.find(u',');
        // Tested before the number is stored, as a ninth one would go past the array. A comma
        // after the eighth number leads here as well and gives none.
        if (count == values.size()) return std::nullopt;
        if (!TryStrToIntInv(TrimText(text.substr(0, comma)), values[count])) return std::nullopt;
        ++count;
        if (comma == std::u16string_view::npos) break;
        text = text.substr(comma + 1);
    }
    if (count != values.size()) return std::nullopt;
    return values;
}

// Adds the shapes of the part to its list in document order, those out of groups among the others.
// Root elements with another local name than "xml" are skipped.
void ReadXlsxVmlPart(TOpenXmlReader& reader, TXlsxVmlPart& part) {
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"xml") {
            reader.SkipTag();
            return;
        }
        // Shape types by number: whether their shapes are filled and stroked.
        std::vector<TVmlShapeType> types;
        auto onShape = [&](const TVmlSpace* space) {
            TXlsxVmlShape shape;
            if (space) {
                // The box needs the shape's style attribute, so it is worked out before ReadShape
                // takes the reader past the element.
                shape.GroupBox = BoxInSpace(reader.GetAttribute(u"style"), *space);
                shape.Group = space->Group;
            }
            // Sees the types gathered so far; a shape whose type is defined further on gets the
            // defaults of the record.
            ReadShape(reader, shape, types);
            part.Shapes.push_back(std::move(shape));
        };
        auto onOther = [&] {
            if (IsVml(reader, u"shapetype")) {
                std::int32_t spt = 0;
                // A type without a readable number could not be found by a shape, so it is not
                // kept.
                if (TryStrToIntInv(reader.GetAttributeNs(u"spt", VmlOfficeNs), spt)) {
                    const std::u16string* filled = reader.FindAttribute(u"filled");
                    const std::u16string* stroked = reader.FindAttribute(u"stroked");
                    // Without the attributes a type is filled and stroked, in line with the
                    // defaults of TVmlShapeType.
                    types.push_back(
                        {spt, filled ? ParseVmlBool(*filled) : true, stroked ? ParseVmlBool(*stroked) : true});
                }
                reader.SkipTag();
            } else if (reader.GetLocalName() == u"shapelayout" && reader.GetNamespaceUri() == VmlOfficeNs) {
                reader.ForEachChild([&] {
                    if (reader.GetLocalName() == u"idmap") part.IdMap = reader.GetAttribute(u"data");
                    reader.SkipTag();
                });
            } else {
                reader.SkipTag();
            }
        };
        // A part of several roots numbers its groups on from the root before.
        ForEachVmlShape(reader, nullptr, 0, onShape, onOther, &part.Groups);
    });
}

namespace {

// Where the value of each "relid" attribute of a shape's XML starts and ends.
template <typename F> void ForEachRelIdValue(std::u16string_view xml, F f) {
    // Searches the raw text and hands over positions, not the value, so that
    // VmlShapeWithPictureIds can cut new ids in at the same places. The end is the position of the
    // closing quote.
    constexpr std::u16string_view name = u"relid";
    for (std::size_t at = xml.find(name); at != std::u16string_view::npos; at = xml.find(name, at + name.size())) {
        // An attribute name: after a prefix's colon or a space.
        if (at == 0 || (xml[at - 1] != u':' && xml[at - 1] != u' ')) continue;
        std::size_t i = at + name.size();
        while (i < xml.size() && xml[i] == u' ')
            ++i;
        // No '=' behind the word means that it is not an attribute, so the search goes on with the
        // next place.
        if (i >= xml.size() || xml[i] != u'=') continue;
        ++i;
        while (i < xml.size() && xml[i] == u' ')
            ++i;
        if (i >= xml.size() || (xml[i] != u'"' && xml[i] != u'\'')) continue;
        const std::size_t end = xml.find(xml[i], i + 1);
        // Without a closing quote there can be no complete value further on, so the search ends.
        if (end == std::u16string_view::npos) return;
        f(i + 1, end);
        at = end;
    }
}

} // namespace

// Each id appears once, in the order of its first use, so a picture shown twice by a shape is
// loaded once.
std::vector<std::u16string> VmlShapePictureIds(std::u16string_view xml) {
    std::vector<std::u16string> ids;
    ForEachRelIdValue(xml, [&](std::size_t from, std::size_t end) {
        std::u16string id(xml.substr(from, end - from));
        if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    });
    return ids;
}

// The lists go by position: an id found at ids[i] is replaced by now[i]. One that is not in ids,
// or has no partner in now, stays as it is.
std::u16string VmlShapeWithPictureIds(std::u16string_view xml, const std::vector<std::u16string>& ids,
                                      const std::vector<std::u16string>& now) {
    std::u16string result;
    std::size_t copied = 0;
    ForEachRelIdValue(xml, [&](std::size_t from, std::size_t end) {
        const auto found = std::find(ids.begin(), ids.end(), xml.substr(from, end - from));
        if (found == ids.end() || static_cast<std::size_t>(found - ids.begin()) >= now.size()) return;
        // Copies the text since the last replacement, then the new id. As the source is read once
        // and replaced ids are not searched again, "rId1" and "rId2" can change places without
        // clashing.
        result.append(xml.substr(copied, from - copied));
        result += now[found - ids.begin()];
        copied = end;
    });
    result.append(xml.substr(copied));
    return result;
}

// Keeps each shape as XML, with the part trees of its pictures, for writing it back. It walks the
// part as ReadXlsxVmlPart does, so both give the shapes in the same order.
std::vector<TXlsxKeptVmlShape> ReadXlsxVmlShapeTexts(TOpenXmlReader& reader) {
    std::vector<TXlsxKeptVmlShape> shapes;
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"xml") {
            reader.SkipTag();
            return;
        }
        auto onShape = [&](const TVmlSpace* space) {
            TXlsxKeptVmlShape shape;
            // Taken before ReadOuterXml, which moves the reader past the shape and its attributes.
            // Outside groups the style in the XML is right already and is not needed.
            const std::u16string style = space ? reader.GetAttribute(u"style") : std::u16string();
            shape.Xml = reader.ReadOuterXml();
            // A shape out of a group is placed on the sheet by itself.
            if (space) shape.Xml = WithStyle(shape.Xml, PlacedStyle(style, BoxInSpace(style, *space)));
            // The pictures the shape shows go with it. An id the part does not relate, or a picture part
            // the package lacks, is reported as a missing part (the latter raises when the error action
            // asks for it); the shape, which would be written back broken, is then not kept.
            for (std::u16string& id : VmlShapePictureIds(shape.Xml)) {
                try {
                    // Called for its exception only: an id without a relationship is reported and
                    // passed over here, before a load is tried.
                    reader.GetRelationshipTarget(id);
                } catch (const Exception&) {
                    reader.ReportMissingPart(id, false);
                    continue;
                }
                std::unique_ptr<TPartsAndRelationships> tree = reader.LoadPartTreeById(id);
                if (!tree || !tree->Data) continue;
                // Id and tree are added together, so the same index in both lists means the same
                // picture.
                shape.PictureIds.push_back(std::move(id));
                shape.Pictures.push_back(std::move(tree));
            }
            shapes.push_back(std::move(shape));
        };
        auto onOther = [&] { reader.SkipTag(); };
        ForEachVmlShape(reader, nullptr, 0, onShape, onOther);
    });
    return shapes;
}

// Puts an Anchor element in as the first child of the shape's ClientData and copies all else. The
// scan counts open elements by hand and gives the text back unchanged if it finds no such place.
std::u16string VmlShapeWithAnchor(std::u16string_view xml, const std::array<std::int32_t, 8>& anchor) {
    constexpr std::u16string_view name = u"ClientData";
    // Only the shape's own client data, a child of its element, takes the anchor: damaged markup can
    // hold other shapes' client data deeper inside, which the reader does not take for this shape's.
    std::size_t depth = 0;
    for (std::size_t at = xml.find(u'<'); at != std::u16string_view::npos; at = xml.find(u'<', at + 1)) {
        const std::u16string_view rest = xml.substr(at);
        auto skipTo = [&](std::u16string_view close) {
            // Gives the position of the last character of the closing mark, from which the loop
            // goes on. Without a closing mark it is the end of the text, and the loop stops.
            const std::size_t found = xml.find(close, at);
            return found == std::u16string_view::npos ? xml.size() : found + close.size() - 1;
        };
        // Comments and CDATA are tested before the general "<!" case, because a '>' inside them
        // would end that one too early, and tags in them would be counted.
        if (rest.starts_with(u"<!--")) {
            at = skipTo(u"-->");
            continue;
        }
        if (rest.starts_with(u"<![CDATA[")) {
            at = skipTo(u"]]>");
            continue;
        }
        if (rest.starts_with(u"<?") || rest.starts_with(u"<!")) {
            at = skipTo(u">");
            continue;
        }
        if (rest.starts_with(u"</")) {
            // A stray end tag must not take the unsigned depth below zero, where it would wrap to
            // a huge number.
            if (depth > 0) --depth;
            at = skipTo(u">");
            continue;
        }
        const std::size_t tagEnd = StartTagEnd(xml, at + 1);
        if (tagEnd == std::u16string_view::npos) break;
        const bool empty = xml[tagEnd - 1] == u'/';
        // The element's name, and its prefix with the colon.
        std::size_t nameEnd = at + 1;
        while (nameEnd < tagEnd && xml[nameEnd] != u' ' && xml[nameEnd] != u'/' && xml[nameEnd] != u'\n' &&
               xml[nameEnd] != u'\t' && xml[nameEnd] != u'\r')
            ++nameEnd;
        const std::u16string_view qualified = xml.substr(at + 1, nameEnd - at - 1);
        const std::size_t colon = qualified.rfind(u':');
        const std::u16string_view local = colon == std::u16string_view::npos ? qualified : qualified.substr(colon + 1);
        // The shape's own start tag has raised the depth from 0 to 1, so 1 means a direct child of
        // the shape.
        if (depth == 1 && local == name) {
            // The prefix is taken over with its colon, which puts the new element in the namespace
            // of its parent: "x:ClientData" gets an "x:Anchor", and without a prefix neither has
            // one.
            const std::u16string prefix(colon == std::u16string_view::npos ? std::u16string_view()
                                                                           : qualified.substr(0, colon + 1));
            std::u16string text = u"<" + prefix + u"Anchor>";
            // Eight numbers parted by a comma and a space, which ParseVmlAnchor reads back since
            // it trims each one.
            for (std::size_t i = 0; i < anchor.size(); ++i)
                text += (i ? u", " : u"") + IntToStrInv(anchor[i]);
            text += u"</" + prefix + u"Anchor>";
            // An empty element has to be opened first: the '/' before tagEnd is dropped, and an
            // end tag of the same name follows the anchor.
            if (empty)
                return std::u16string(xml.substr(0, tagEnd - 1)) + u">" + text + u"</" + prefix + std::u16string(name) +
                       u">" + std::u16string(xml.substr(tagEnd + 1));
            return std::u16string(xml.substr(0, tagEnd + 1)) + text + std::u16string(xml.substr(tagEnd + 1));
        }
        // An empty element has no end tag that would lower the depth again.
        if (!empty) ++depth;
        at = tagEnd;
    }
    return std::u16string(xml);
}

// Writes the shape type for pictures, which shapes refer to as "#_x0000_t75". It has to stand
// before those shapes, as ReadShape knows only the types already met.
void WriteXlsxVmlPictureShapeType(TXmlWriter& xml) {
    xml.WriteStartElement(u"v:shapetype");
    xml.WriteAttributeRaw(u"id", u"_x0000_t75");
    xml.WriteAttributeString(u"coordsize", u"21600,21600");
    xml.WriteAttributeString(u"o:spt", u"75");
    xml.WriteAttributeString(u"o:preferrelative", u"t");
    xml.WriteAttributeString(u"path", u"m@4@5l@4@11@9@11@9@5xe");
    // Shapes of this type are neither filled nor stroked unless their own attributes say so.
    xml.WriteAttributeString(u"filled", u"f");
    xml.WriteAttributeString(u"stroked", u"f");
    xml.WriteEmptyElement(u"v:stroke", {{u"joinstyle", u"miter"}});
    xml.WriteStartElement(u"v:formulas");
    // The path and the later equations refer to a result by its place, counted from 0, so "@4" is
    // the fifth equation. Adding or moving one would change what these references mean.
    for (const char16_t* equation :
         {u"if lineDrawn pixelLineWidth 0", u"sum @0 1 0", u"sum 0 0 @1", u"prod @2 1 2", u"prod @3 21600 pixelWidth",
          u"prod @3 21600 pixelHeight", u"sum @0 0 1", u"prod @6 1 2", u"prod @7 21600 pixelWidth", u"sum @8 21600 0",
          u"prod @7 21600 pixelHeight", u"sum @10 21600 0"}) {
        xml.WriteEmptyElement(u"v:f", {{u"eqn", equation}});
    }
    xml.WriteEndElement();
    xml.WriteEmptyElement(u"v:path",
                          {{u"o:extrusionok", u"f"}, {u"gradientshapeok", u"t"}, {u"o:connecttype", u"rect"}});
    xml.WriteEmptyElement(u"o:lock", {{u"v:ext", u"edit"}, {u"aspectratio", u"t"}});
    xml.WriteEndElement();
}

// The elements match what ReadClientData makes of them: kind 2 writes only SizeWithCells and is
// read back as 2, kind 3 writes both and is read back as 3, and kind 0 writes neither.
void WriteXlsxVmlAnchor(TXmlWriter& xml, std::int32_t anchorKind, const std::array<std::int32_t, 8>& anchor) {
    if (anchorKind != 0 && anchorKind != 2) xml.WriteElementString(u"x:MoveWithCells", u"");
    if (anchorKind != 0) xml.WriteElementString(u"x:SizeWithCells", u"");
    std::u16string text;
    for (std::size_t i = 0; i < anchor.size(); ++i)
        text += (i > 0 ? u", " : u"") + IntToStrInv(anchor[i]);
    xml.WriteElementString(u"x:Anchor", text);
}

// Has to be called before the shapes, as it binds the prefixes "v", "o" and "x" they use. The root
// element stays open, so the caller ends it after the last shape.
void WriteXlsxVmlPartStart(TXmlWriter& xml, std::u16string_view idMap) {
    xml.WriteStartElement(u"xml");
    xml.WriteAttributeString(u"xmlns:v", VmlNs);
    xml.WriteAttributeString(u"xmlns:o", VmlOfficeNs);
    xml.WriteAttributeString(u"xmlns:x", VmlExcelNs);
    xml.WriteStartElement(u"o:shapelayout");
    xml.WriteAttributeString(u"v:ext", u"edit");
    // ReadXlsxVmlPart reads this attribute back into IdMap.
    xml.WriteEmptyElement(u"o:idmap", {{u"v:ext", u"edit"}, {u"data", idMap}});
    xml.WriteEndElement();
}

// Expects the root from WriteXlsxVmlPartStart to be open. Each note becomes one shape whose client
// data names its cell and its anchor.
void WriteXlsxVmlNotes(TXmlWriter& xml, const std::vector<TXlsxVmlNote>& notes) {
    for (const TXlsxVmlNote& note : notes) {
        xml.WriteStartElement(u"v:shape");
        xml.WriteAttributeRaw(u"id", u"_x0000_s" + Int64ToStrInv(note.ShapeId));
        xml.WriteAttributeString(u"fillcolor", VmlShapeColorText(note.FillColor));
        // Written only when false, since a shape without the attribute is read as filled; the same
        // goes for "stroked" below.
        if (!note.Filled) xml.WriteAttributeString(u"filled", u"f");
        if (note.StrokeColor) xml.WriteAttributeString(u"strokecolor", VmlShapeColorText(*note.StrokeColor));
        if (!note.Stroked) xml.WriteAttributeString(u"stroked", u"f");
        // VmlStyleIsHidden looks for exactly this declaration. The style gives no box, as the
        // place comes from the anchor in the client data.
        xml.WriteAttributeString(u"style", note.Hidden ? u"position:absolute;visibility:hidden" : u"position:absolute");
        xml.WriteAttributeString(u"coordsize", u"21600,21600");
        xml.WriteAttributeString(u"path", u"m,l,21600r21600,l21600,xe");
        xml.WriteAttributeString(u"o:spt", u"202");
        xml.WriteAttributeString(u"o:insetmode", u"auto");
        xml.WriteEmptyElement(u"v:stroke", {{u"joinstyle", u"miter"}});
        xml.WriteEmptyElement(u"v:shadow", {{u"on", u"t"}, {u"color", u"black"}, {u"obscured", u"t"}});
        xml.WriteEmptyElement(u"v:path", {{u"gradientshapeok", u"t"}, {u"o:connecttype", u"none"}});
        xml.WriteStartElement(u"v:textbox");
        xml.WriteAttributeString(u"style", u"mso-direction-alt:auto");
        xml.WriteStartElement(u"div");
        xml.WriteAttributeString(u"style", u"text-align:left");
        xml.WriteRaw(u"");
        xml.WriteEndElement();
        xml.WriteEndElement();
        xml.WriteStartElement(u"x:ClientData");
        // VmlObjectKind maps this name to kind 25; with a name it does not know, the reader would
        // pass over the anchor, row and column.
        xml.WriteAttributeString(u"ObjectType", u"Note");
        WriteXlsxVmlAnchor(xml, note.AnchorKind, note.Anchor);
        xml.WriteElementString(u"x:Row", IntToStrInv(note.Row));
        xml.WriteElementString(u"x:Column", IntToStrInv(note.Col));
        xml.WriteEndElement();
        xml.WriteEndElement();
    }
}

} // namespace sorvelin::engine
