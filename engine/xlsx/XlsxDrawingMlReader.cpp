/*
 * Reads DrawingML colours, fills and lines from the current element of a TOpenXmlReader into the
 * model's colour and style objects. ReadDrawingMlLine uses ReadDrawingMlFill for its fill, which
 * in turn reads its colours through ReadDrawingMlColorIn, and all of them pass one exact flag
 * along. That flag is only ever cleared here, when the model cannot give back the XML as it stood,
 * so the caller must set it to true before the first call. Names are turned into enumeration
 * values by their position in a table. Unknown elements are passed over, except in a line, which
 * keeps them as XML.
 */
#include "engine/xlsx/XlsxDrawingMlReader.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "engine/foundation/NumberText.h"
#include "engine/foundation/XmlBoolean.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxDrawingMlNames.h"

namespace sorvelin::engine {

// The position plus one is the TSystemColor value, so the order is fixed, and the 30 must match
// the loop in DrawingMlSystemColorFromName.
const std::u16string_view DrawingMlSystemColorNames[30] = {u"3dDkShadow",
                                                           u"3dLight",
                                                           u"activeBorder",
                                                           u"activeCaption",
                                                           u"appWorkspace",
                                                           u"background",
                                                           u"btnFace",
                                                           u"btnHighlight",
                                                           u"btnShadow",
                                                           u"btnText",
                                                           u"captionText",
                                                           u"gradientActiveCaption",
                                                           u"gradientInactiveCaption",
                                                           u"grayText",
                                                           u"highlight",
                                                           u"highlightText",
                                                           u"hotLight",
                                                           u"inactiveBorder",
                                                           u"inactiveCaption",
                                                           u"inactiveCaptionText",
                                                           u"infoBk",
                                                           u"infoText",
                                                           u"menu",
                                                           u"menuBar",
                                                           u"menuHighlight",
                                                           u"menuText",
                                                           u"scrollBar",
                                                           u"window",
                                                           u"windowFrame",
                                                           u"windowText"};

TSystemColor DrawingMlSystemColorFromName(std::u16string_view name) {
    // 0 is kept for an unknown name, so values start at 1: 3dDkShadow gives 1 and windowText gives
    // 30. The comparison respects case.
    for (std::int32_t i = 0; i < 30; ++i)
        if (DrawingMlSystemColorNames[i] == name) return i + 1;
    return 0;
}

namespace {

// The position of cross in DrawingMlPatternNames, counted from 0; it has to follow if that table
// changes.
constexpr std::int32_t CrossPattern = 22;

// Whether every attribute of the current element is one of the names (namespace
// declarations aside).
bool OnlyAttributes(TOpenXmlReader& reader, std::initializer_list<std::u16string_view> names) {
    // Callers use this to notice attributes the model would lose. An attribute with a prefix fails
    // even if its local name is in the list, since it belongs to another namespace. With an empty
    // list, only namespace declarations pass.
    for (const TXlsxAttribute& a : reader.GetAttributes()) {
        if (a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns")) continue;
        if (!a.Prefix.empty() || std::find(names.begin(), names.end(), a.LocalName) == names.end()) return false;
    }
    return true;
}

// The position is cast straight to an enumeration by the callers, so the tables must keep the
// order of the enumerators. -1 means not found and has to be tested before the cast.
template <std::size_t N>
std::int32_t DrawingMlReaderIndexOf(const std::u16string_view (&names)[N], std::u16string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<std::int32_t>(i);
    return -1;
}

// Takes exactly six hex digits in either case, without a leading sign. Each digit moves the
// earlier ones up by four bits, so 4472C4 becomes 0x4472C4. After false the value in rgb has no
// meaning.
bool HexRgb(const std::u16string& text, std::uint32_t& rgb) {
    if (text.size() != 6) return false;
    rgb = 0;
    for (char16_t c : text) {
        const std::int32_t digit = c >= u'0' && c <= u'9'   ? c - u'0'
                                   : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                   : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                            : -1;
        if (digit < 0) return false;
        rgb = rgb * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// The casts keep the low eight bits, so 0x4472C4 splits into 0x44, 0x72 and 0xC4.
TDrawingColor FromRgbValue(std::uint32_t rgb) {
    return TDrawingColor::FromRgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                  static_cast<std::uint8_t>(rgb));
}

// Scheme colour names; the dk/lt aliases read to the same colours, marked so that they are written back as read.
bool SchemeColorOf(std::u16string_view name, TThemeColor& theme, bool& alias) {
    alias = false;
    // The regular names are tried first; bg1 and lt1 both end as theme colour 0, and only lt1 sets
    // the alias flag.
    const std::int32_t index = DrawingMlReaderIndexOf(DrawingMlSchemeColorNames, name);
    if (index >= 0) {
        theme = static_cast<TThemeColor>(index);
        return true;
    }
    // The placeholder colour of a style, filled in by whoever uses the style; the model holds it
    // as a theme colour of None.
    if (name == u"phClr") {
        theme = TThemeColor::None;
        return true;
    }
    const std::int32_t aliasIndex = DrawingMlReaderIndexOf(DrawingMlSchemeColorAliases, name);
    if (aliasIndex < 0) return false;
    theme = static_cast<TThemeColor>(aliasIndex);
    alias = true;
    return true;
}

// The transforms inside a colour element, in order; the reader stands on the colour element.
TColorTransformArray ReadTransforms(TOpenXmlReader& reader, bool& exact) {
    TColorTransformArray transforms;
    reader.ForEachChild([&] {
        // The order of the transforms is kept because they are applied one after another, and a
        // different order can give a different colour.
        const std::int32_t type = DrawingMlReaderIndexOf(DrawingMlTransformNames, reader.GetLocalName());
        if (type < 0) {
            exact = false;
            reader.SkipTag();
            return;
        }
        const auto kind = static_cast<TColorTransformType>(type);
        // These five kinds are written without a val attribute; every other kind needs one.
        const bool valueless = kind == TColorTransformType::Complement || kind == TColorTransformType::Inverse ||
                               kind == TColorTransformType::Gray || kind == TColorTransformType::Gamma ||
                               kind == TColorTransformType::InvGamma;
        double value = 0;
        if (valueless) {
            if (!OnlyAttributes(reader, {})) exact = false;
        } else if (const auto v = AttributeInt(reader, u"val")) {
            const bool angle = kind == TColorTransformType::Hue || kind == TColorTransformType::HueOff;
            // Angles are stored in 60000ths of a degree, the rest in 1000ths of a percent: hue
            // 5400000 becomes 90, lumMod 75000 becomes 0.75.
            value = *v / (angle ? 60000.0 : 100000.0);
            if (!OnlyAttributes(reader, {u"val"})) exact = false;
        } else {
            // Without a readable value the transform is dropped, not taken as 0, which could
            // change the colour completely.
            exact = false;
            reader.SkipTag();
            return;
        }
        transforms.push_back(TColorTransform::Create(kind, value));
        reader.SkipTag();
    });
    return transforms;
}

// A start tag handled by a reader that must pass the element either way.
struct TSkipGuard {
    TOpenXmlReader& Reader;
    bool Done = false;
    void Skip() {
        if (!Done) Reader.SkipTag();
        Done = true;
    }
};

// The colour of a colour element and its transforms apart; false (the element passed) for an unknown one.
bool ReadColorAndTransforms(TOpenXmlReader& reader, TDrawingColor& base, TColorTransformArray& transforms,
                            bool& exact) {
    // Each branch reads the attributes of the colour element and sets known; the transforms come
    // last, because reading them moves the reader off those attributes. Extra attributes clear
    // exact but do not make the colour unknown.
    const std::u16string local = reader.GetLocalName();
    bool known = true;
    if (local == u"srgbClr") {
        std::uint32_t rgb = 0;
        known = HexRgb(reader.GetAttribute(u"val"), rgb);
        // Extra attributes (a legacy palette index of the 2010 drawing extensions) leave the colour as it is.
        if (!OnlyAttributes(reader, {u"val"})) exact = false;
        base = FromRgbValue(rgb);
    } else if (local == u"sysClr") {
        // 0 stands for an unknown name, and the colour is then given up even if lastClr holds a
        // usable value.
        const TSystemColor system = DrawingMlSystemColorFromName(reader.GetAttribute(u"val"));
        known = system != 0;
        if (!OnlyAttributes(reader, {u"val", u"lastClr"})) exact = false;
        if (known) {
            base = TDrawingColor::FromSystem(system);
            // The colour last seen on the writing machine rides along in the unused RGB slot.
            std::uint32_t last = 0;
            // The top byte is set to full opacity, and the number is widened from an unsigned one,
            // so it stays positive: lastClr FFFFFF is held as 0xFFFFFFFF. A missing or unreadable
            // lastClr leaves the slot alone and clears exact.
            if (HexRgb(reader.GetAttribute(u"lastClr"), last))
                base.RGB = static_cast<std::int64_t>(0xFF000000u | last);
            else
                exact = false;
        }
    } else if (local == u"schemeClr") {
        TThemeColor theme = TThemeColor::None;
        bool alias = false;
        known = SchemeColorOf(reader.GetAttribute(u"val"), theme, alias);
        if (!OnlyAttributes(reader, {u"val"})) exact = false;
        base = TDrawingColor::FromTheme(theme);
        // The unused RGB slot notes the name the file gave.
        if (alias) base.RGB = DrawingMlSchemeAliasMark;
    } else if (local == u"prstClr") {
        const TPresetColor preset = PresetColorFromName(reader.GetAttribute(u"val"));
        known = preset != 0;
        if (!OnlyAttributes(reader, {u"val"})) exact = false;
        if (known) base = TDrawingColor::FromPreset(preset);
    } else if (local == u"hslClr") {
        // All three parts are needed; a single missing or unreadable one makes the colour unknown.
        // Hue 14400000 becomes 240 degrees, sat 50000 becomes 0.5.
        const auto hue = AttributeInt(reader, u"hue"), sat = AttributeInt(reader, u"sat"),
                   lum = AttributeInt(reader, u"lum");
        known = hue && sat && lum;
        if (!OnlyAttributes(reader, {u"hue", u"sat", u"lum"})) exact = false;
        if (known) {
            base = TDrawingColor::FromHsl(THSLColor::Create(*hue / 60000.0, *sat / 100000.0, *lum / 100000.0));
        }
    } else if (local == u"scrgbClr") {
        const auto r = AttributeInt(reader, u"r"), g = AttributeInt(reader, u"g"), b = AttributeInt(reader, u"b");
        known = r && g && b;
        if (!OnlyAttributes(reader, {u"r", u"g", u"b"})) exact = false;
        if (known) {
            // Parts are 1000ths of a percent, so r="50000" becomes 0.5.
            base = TDrawingColor::FromScRgb(TScRGBColor::Create(*r / 100000.0, *g / 100000.0, *b / 100000.0));
        }
    } else {
        known = false;
    }
    // The element is passed here, so callers must not skip it again after false.
    if (!known) {
        exact = false;
        reader.SkipTag();
        return false;
    }
    transforms = ReadTransforms(reader, exact);
    return true;
}

} // namespace

// Works on the colour element itself, where ReadDrawingMlColorIn works on the element around it.
// After false, color is unchanged and the element has been passed.
bool ReadDrawingMlColor(TOpenXmlReader& reader, TDrawingColor& color, bool& exact) {
    TDrawingColor base;
    TColorTransformArray transforms;
    if (!ReadColorAndTransforms(reader, base, transforms, exact)) return false;
    // A colour without transforms stays the plain base, with no wrapping around it.
    color = transforms.empty() ? base : TDrawingColor::WithTransforms(base, transforms);
    return true;
}

// Of several colours in one element the last one counts, with the transforms of all of them in order.
bool ReadDrawingMlColorIn(TOpenXmlReader& reader, TDrawingColor& color, bool& exact) {
    bool found = false;
    TDrawingColor base;
    TColorTransformArray transforms;
    reader.ForEachChild([&] {
        TDrawingColor next;
        TColorTransformArray more;
        // An unknown child has already been passed and has cleared exact; the search goes on, so a
        // known colour after it still counts.
        if (!ReadColorAndTransforms(reader, next, more, exact)) return;
        // Written back, such a colour is one colour element.
        if (found) exact = false;
        found = true;
        base = next;
        // Added to those collected so far, not put in their place: a first colour with tint and a
        // second with shade give the second colour with tint, then shade.
        transforms.insert(transforms.end(), more.begin(), more.end());
    });
    if (!found) {
        exact = false;
        return false;
    }
    color = transforms.empty() ? base : TDrawingColor::WithTransforms(base, transforms);
    return true;
}

// Used to recognise the fill child of a line; a name listed here need not give a fill, since
// ReadDrawingMlFill returns null for blipFill.
bool IsDrawingMlFill(std::u16string_view localName) {
    return localName == u"noFill" || localName == u"solidFill" || localName == u"gradFill" ||
           localName == u"pattFill" || localName == u"grpFill" || localName == u"blipFill";
}

namespace {

// fillToRect and tileRect: the writer leaves out edges of 0, so one written as 0 is not exact.
std::optional<TDrawingRelativeRect> ReadRelativeRect(TOpenXmlReader& reader, bool& exact) {
    if (!OnlyAttributes(reader, {u"l", u"t", u"r", u"b"})) exact = false;
    double edges[4] = {0, 0, 0, 0};
    static constexpr std::u16string_view names[4] = {u"l", u"t", u"r", u"b"};
    for (std::int32_t i = 0; i < 4; ++i) {
        const std::u16string* text = reader.FindAttribute(names[i]);
        // An edge left out is 0 and remains exact, as the writer leaves it out too.
        if (!text) continue;
        std::int32_t value = 0;
        if (!TryStrToIntInv(*text, value) || value == 0) exact = false;
        // Edges are 1000ths of a percent of the shape's size: l="50000" gives 0.5, and negative
        // values are allowed.
        edges[i] = value / 100000.0;
    }
    // SkipTag would drop any content without a trace, so exact is cleared first.
    if (!reader.IsEmptyElement()) exact = false;
    reader.SkipTag();
    return TDrawingRelativeRect::Create(edges[0], edges[1], edges[2], edges[3]);
}

TFillStyleRef ReadGradient(TOpenXmlReader& reader, bool& exact) {
    if (!OnlyAttributes(reader, {u"rotWithShape", u"flip"})) exact = false;
    const std::u16string* rotate = reader.FindAttribute(u"rotWithShape");
    // Besides a missing attribute, true and false also clear exact: they are understood below, but
    // only the digits count as the written form.
    if (!rotate || (*rotate != u"1" && *rotate != u"0")) exact = false;
    // Left out, the gradient turns with the shape.
    const bool rotateWithShape = !rotate || (*rotate != u"0" && *rotate != u"false");
    TFlipMode flip = TFlipMode::None;
    if (const std::u16string* f = reader.FindAttribute(u"flip")) {
        flip = *f == u"x" ? TFlipMode::X : *f == u"y" ? TFlipMode::Y : *f == u"xy" ? TFlipMode::XY : TFlipMode::None;
        // An explicit none is cleared as well, since the model cannot tell it from an attribute
        // left out.
        if (flip == TFlipMode::None) exact = false;
    }
    TDrawingGradientStops stops;
    std::unique_ptr<TDrawingGradientDef> def;
    TOptionalRelativeRect tileRect;
    std::int32_t order = 0; // gsLst, then lin or path, then tileRect
    // The order variable holds how far the sequence has come. A child that comes too late or a
    // second time is skipped and clears exact: after lin sets it to 2, a path is ignored, and so
    // is another lin.
    reader.ForEachChild([&] {
        const std::u16string local = reader.GetLocalName();
        if (local == u"gsLst" && order == 0) {
            order = 1;
            reader.ForEachChild([&] {
                if (reader.GetLocalName() != u"gs") {
                    exact = false;
                    reader.SkipTag();
                    return;
                }
                const auto pos = AttributeInt(reader, u"pos");
                if (!pos || !OnlyAttributes(reader, {u"pos"})) exact = false;
                TDrawingColor color;
                // A stop without a readable colour is left out of the list. Positions are 1000ths
                // of a percent, so pos="35000" gives 0.35; a missing position counts as 0.
                if (ReadDrawingMlColorIn(reader, color, exact))
                    stops.push_back(TDrawingGradientStop::Create(pos.value_or(0) / 100000.0, color));
            });
        } else if (local == u"lin" && order <= 1) {
            order = 2;
            const auto angle = AttributeInt(reader, u"ang");
            const std::u16string* scaled = reader.FindAttribute(u"scaled");
            if (!angle || !scaled || (*scaled != u"1" && *scaled != u"0") ||
                !OnlyAttributes(reader, {u"ang", u"scaled"}) || !reader.IsEmptyElement())
                exact = false;
            // The angle is in 60000ths of a degree: ang="5400000" gives 90. A missing angle counts
            // as 0 and a missing or unreadable scaled as false; both clear exact.
            def = std::make_unique<TDrawingLinearGradient>(scaled && ParseXmlBoolean(*scaled).value_or(false),
                                                           angle.value_or(0) / 60000.0);
            reader.SkipTag();
        } else if (local == u"path" && order <= 1) {
            order = 2;
            const std::u16string kind = reader.GetAttribute(u"path");
            // An unknown or missing kind falls back to Shape and clears exact.
            const TPathShadeType path = kind == u"circle" ? TPathShadeType::Circle
                                        : kind == u"rect" ? TPathShadeType::Rect
                                                          : TPathShadeType::Shape;
            if (kind != u"circle" && kind != u"rect" && kind != u"shape") exact = false;
            if (!OnlyAttributes(reader, {u"path"})) exact = false;
            TOptionalRelativeRect fillTo;
            reader.ForEachChild([&] {
                // Only the first fillToRect is taken; without one, fillTo stays empty, which
                // differs from a rectangle of zeros.
                if (reader.GetLocalName() == u"fillToRect" && !fillTo) {
                    fillTo = ReadRelativeRect(reader, exact);
                } else {
                    exact = false;
                    reader.SkipTag();
                }
            });
            def = std::make_unique<TDrawingPathGradient>(fillTo, path);
        } else if (local == u"tileRect" && order <= 2) {
            order = 3;
            tileRect = ReadRelativeRect(reader, exact);
        } else {
            exact = false;
            reader.SkipTag();
        }
    });
    if (order == 0) exact = false; // the writer always writes the stop list
    // Without lin or path, def is null and the fill has stops but no direction.
    return CreateGradientFill(tileRect, rotateWithShape, flip, std::move(def), stops);
}

} // namespace

// The reader must stand on the fill element, which is passed whatever the result. Null means no
// fill could be made, and exact is then cleared, so a caller can tell it from noFill, which gives
// an object of its own.
TFillStyleRef ReadDrawingMlFill(TOpenXmlReader& reader, bool& exact) {
    // Held in its own string, since it is compared again after SkipTag has moved the reader on.
    const std::u16string local = reader.GetLocalName();
    if (local == u"noFill" || local == u"grpFill") {
        if (!reader.IsEmptyElement() || !OnlyAttributes(reader, {})) exact = false;
        reader.SkipTag();
        return local == u"noFill" ? CreateNoFill() : CreateGroupFill();
    }
    if (local == u"solidFill") {
        if (!OnlyAttributes(reader, {})) exact = false;
        TDrawingColor color;
        // ReadDrawingMlColorIn has already cleared exact in this case.
        if (!ReadDrawingMlColorIn(reader, color, exact)) return nullptr;
        return CreateSolidFill(color);
    }
    if (local == u"gradFill") return ReadGradient(reader, exact);
    if (local == u"pattFill") {
        // A pattern without a name (or one unknown) is the cross readers show for it.
        const std::u16string* name = reader.FindAttribute(u"prst");
        std::int32_t pattern = name ? DrawingMlReaderIndexOf(DrawingMlPatternNames, *name) : CrossPattern;
        if (pattern < 0 || !OnlyAttributes(reader, {u"prst"})) exact = false;
        // Has to follow the exact test above, which would no longer see the -1 of an unknown name.
        if (pattern < 0) pattern = CrossPattern;
        std::optional<TDrawingColor> fore, back;
        reader.ForEachChild([&] {
            const std::u16string child = reader.GetLocalName();
            TDrawingColor color;
            // The foreground is accepted only before the background and only once; anything else
            // is skipped and clears exact. A colour element without a readable colour leaves its
            // optional empty.
            if (child == u"fgClr" && !fore && !back) {
                if (ReadDrawingMlColorIn(reader, color, exact)) fore = color;
            } else if (child == u"bgClr" && !back) {
                if (ReadDrawingMlColorIn(reader, color, exact)) back = color;
            } else {
                exact = false;
                reader.SkipTag();
            }
        });
        // The writer writes both colours; one left out is black, as readers take it.
        if (!fore || !back) exact = false;
        return CreatePatternFill(fore.value_or(TDrawingColor::FromRgb(0, 0, 0)),
                                 back.value_or(TDrawingColor::FromRgb(255, 255, 255)),
                                 static_cast<TDrawingPattern>(pattern));
    }
    // Picture fills point into the package: the model of a style list cannot hold them.
    exact = false;
    reader.SkipTag();
    return nullptr;
}

// Attributes are read first, before the loop over the children moves the reader. What the file
// leaves out stays an empty optional, so that the style can tell a property not given from one
// given with its default value.
TLineStyleRef ReadDrawingMlLine(TOpenXmlReader& reader, bool& exact) {
    if (!OnlyAttributes(reader, {u"w", u"cap", u"cmpd", u"algn"})) exact = false;
    std::optional<std::int32_t> width = AttributeInt(reader, u"w");
    // A width given that does not read as a number (even an empty one) is the thinnest line, 0.75 pt.
    const auto& attributes = reader.GetAttributes();
    // A missing attribute and an unreadable one look the same from AttributeInt, so the list is
    // searched: a missing width stays empty and exact, an unreadable one becomes 9525 EMU, which
    // at 12700 EMU per point is 0.75 pt.
    if (!width && std::any_of(attributes.begin(), attributes.end(),
                              [](const TXlsxAttribute& a) { return a.Prefix.empty() && a.LocalName == u"w"; })) {
        width = 9525;
        exact = false;
    }
    // Sets the optional to the enumerator at the position of the text in names, so each list below
    // must be in the order of its enumeration: cmpd="dbl" gives value 1. An unknown text leaves
    // the optional empty and clears exact; an absent attribute changes nothing.
    auto named = [&](std::u16string_view attribute, std::initializer_list<std::u16string_view> names, auto& target) {
        const std::u16string* text = reader.FindAttribute(attribute);
        if (!text) return;
        std::int32_t i = 0;
        for (std::u16string_view name : names) {
            if (name == *text) {
                target = static_cast<typename std::remove_reference_t<decltype(target)>::value_type>(i);
                return;
            }
            ++i;
        }
        exact = false;
    };
    std::optional<TLineCap> cap;
    std::optional<TCompoundLineType> compound;
    std::optional<TPenAlignment> alignment;
    named(u"cap", {u"rnd", u"sq", u"flat"}, cap);
    named(u"cmpd", {u"sng", u"dbl", u"thickThin", u"thinThick", u"tri"}, compound);
    named(u"algn", {u"ctr", u"in"}, alignment);

    TFillStyleRef fill;
    std::optional<TLineDashing> dashing;
    std::optional<TLineJoin> join;
    std::optional<TLineArrow> head, tail;
    std::vector<std::u16string> extra;
    // The writer's order: fill, dash, join, head end, tail end, then the kept XML.
    std::int32_t order = 0;
    auto step = [&](std::int32_t next) {
        if (next <= order || !extra.empty()) exact = false;
        order = std::max(order, next);
    };
    auto arrow = [&]() {
        static constexpr std::u16string_view styles[] = {u"none",    u"triangle", u"stealth",
                                                         u"diamond", u"oval",     u"arrow"};
        static constexpr std::u16string_view sizes[] = {u"sm", u"med", u"lg"};
        const std::int32_t style = DrawingMlReaderIndexOf(styles, reader.GetAttribute(u"type"));
        const std::int32_t w = DrawingMlReaderIndexOf(sizes, reader.GetAttribute(u"w"));
        const std::int32_t len = DrawingMlReaderIndexOf(sizes, reader.GetAttribute(u"len"));
        // An end of no arrow is not written: one the file gave stays as read.
        if (style <= 0 || w < 0 || len < 0 || !OnlyAttributes(reader, {u"type", u"w", u"len"})) exact = false;
        reader.SkipTag();
        // Create takes the length before the width, the reverse of the order they are read in. An
        // unknown or missing size becomes 1, which is med, and an unknown style becomes 0, no
        // arrow.
        return TLineArrow::Create(static_cast<TArrowStyle>(std::max(0, style)),
                                  static_cast<TArrowLen>(len < 0 ? 1 : len), static_cast<TArrowWidth>(w < 0 ? 1 : w));
    };
    reader.ForEachChild([&] {
        const std::u16string local = reader.GetLocalName();
        // Each branch tests that its place in the order has not been passed. A child that fails
        // the test is not lost: a second fill, or a dash after a join, falls through to the last
        // branch and is kept as XML.
        if (IsDrawingMlFill(local) && order < 1) {
            step(1);
            fill = ReadDrawingMlFill(reader, exact);
        } else if (local == u"prstDash" && order < 2) {
            step(2);
            const std::int32_t dash = DrawingMlReaderIndexOf(DrawingMlDashNames, reader.GetAttribute(u"val"));
            if (dash < 0 || !OnlyAttributes(reader, {u"val"})) exact = false;
            // An unknown dash leaves dashing empty; the name is not kept, only exact is cleared.
            if (dash >= 0) dashing = static_cast<TLineDashing>(dash);
            reader.SkipTag();
        } else if ((local == u"round" || local == u"bevel" || local == u"miter") && order < 3 &&
                   reader.GetAttributes().empty()) {
            step(3);
            join = local == u"round" ? TLineJoin::Round : local == u"bevel" ? TLineJoin::Bevel : TLineJoin::Miter;
            reader.SkipTag();
        } else if (local == u"headEnd" && order < 4) {
            step(4);
            head = arrow();
        } else if (local == u"tailEnd" && order < 5) {
            step(5);
            tail = arrow();
        } else {
            // A miter with its limit, a custom dash, extensions: kept as they were, written after the rest.
            order = 6;
            extra.push_back(reader.ReadOuterXml());
        }
    });
    return CreateLineStyleWithXml(fill, width, alignment, cap, compound, dashing, join, head, tail, std::move(extra));
}

} // namespace sorvelin::engine
