/*
 * Holds a drawing colour as one of six kinds plus an ordered list of transforms, and resolves it
 * to a UI colour. The factory methods fill the fields of the other kinds with neutral values, and
 * the readers raise when asked for a kind the colour does not have. ToUIColor finds the base
 * colour by kind, asking the workbook for theme colours, and then runs the transforms in list
 * order. Preset and system colours come from two fixed tables whose row position is the colour's
 * number. Finding a preset by name goes through the map in PresetNames, which is built and freed
 * by the last two functions.
 */
#include "engine/foundation/DrawingColor.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StartupTable.h"
#include "engine/foundation/StringHash.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

namespace {

// A preset's name and its colour as 0xRRGGBB without alpha. Names are unique but colours are not:
// aqua and cyan are both 0x00FFFF, so a colour cannot be traced back to one name. Moving a row
// changes the number of every preset it passes.
struct TPresetEntry {
    const char16_t* Name;
    std::uint32_t Rgb;
};

// Index + 1 is the preset number.
constexpr TPresetEntry PresetColors[140] = {
    {u"aliceBlue", 0xF0F8FF},      {u"antiqueWhite", 0xFAEBD7},
    {u"aqua", 0x00FFFF},           {u"aquamarine", 0x7FFFD4},
    {u"azure", 0xF0FFFF},          {u"beige", 0xF5F5DC},
    {u"bisque", 0xFFE4C4},         {u"black", 0x000000},
    {u"blanchedAlmond", 0xFFEBCD}, {u"blue", 0x0000FF},
    {u"blueViolet", 0x8A2BE2},     {u"brown", 0xA52A2A},
    {u"burlyWood", 0xDEB887},      {u"cadetBlue", 0x5F9EA0},
    {u"chartreuse", 0x7FFF00},     {u"chocolate", 0xD2691E},
    {u"coral", 0xFF7F50},          {u"cornflowerBlue", 0x6495ED},
    {u"cornsilk", 0xFFF8DC},       {u"crimson", 0xDC143C},
    {u"cyan", 0x00FFFF},           {u"deepPink", 0xFF1493},
    {u"deepSkyBlue", 0x00BFFF},    {u"dimGray", 0x696969},
    {u"dkBlue", 0x00008B},         {u"dkCyan", 0x008B8B},
    {u"dkGoldenrod", 0xB8860B},    {u"dkGray", 0xA9A9A9},
    {u"dkGreen", 0x006400},        {u"dkKhaki", 0xBDB76B},
    {u"dkMagenta", 0x8B008B},      {u"dkOliveGreen", 0x556B2F},
    {u"dkOrange", 0xFF8C00},       {u"dkOrchid", 0x9932CC},
    {u"dkRed", 0x8B0000},          {u"dkSalmon", 0xE9967A},
    {u"dkSeaGreen", 0x8FBC8F},     {u"dkSlateBlue", 0x483D8B},
    {u"dkSlateGray", 0x2F4F4F},    {u"dkTurquoise", 0x00CED1},
    {u"dkViolet", 0x9400D3},       {u"dodgerBlue", 0x1E90FF},
    {u"firebrick", 0xB22222},      {u"floralWhite", 0xFFFAF0},
    {u"forestGreen", 0x228B22},    {u"fuchsia", 0xFF00FF},
    {u"gainsboro", 0xDCDCDC},      {u"ghostWhite", 0xF8F8FF},
    {u"gold", 0xFFD700},           {u"goldenrod", 0xDAA520},
    {u"gray", 0x808080},           {u"green", 0x008000},
    {u"greenYellow", 0xADFF2F},    {u"honeydew", 0xF0FFF0},
    {u"hotPink", 0xFF69B4},        {u"indianRed", 0xCD5C5C},
    {u"indigo", 0x4B0082},         {u"ivory", 0xFFFFF0},
    {u"khaki", 0xF0E68C},          {u"lavender", 0xE6E6FA},
    {u"lavenderBlush", 0xFFF0F5},  {u"lawnGreen", 0x7CFC00},
    {u"lemonChiffon", 0xFFFACD},   {u"lime", 0x00FF00},
    {u"limeGreen", 0x32CD32},      {u"linen", 0xFAF0E6},
    {u"ltBlue", 0xADD8E6},         {u"ltCoral", 0xF08080},
    {u"ltCyan", 0xE0FFFF},         {u"ltGoldenrodYellow", 0xFAFAD2},
    {u"ltGray", 0xD3D3D3},         {u"ltGreen", 0x90EE90},
    {u"ltPink", 0xFFB6C1},         {u"ltSalmon", 0xFFA07A},
    {u"ltSeaGreen", 0x20B2AA},     {u"ltSkyBlue", 0x87CEFA},
    {u"ltSlateGray", 0x778899},    {u"ltSteelBlue", 0xB0C4DE},
    {u"ltYellow", 0xFFFFE0},       {u"magenta", 0xFF00FF},
    {u"maroon", 0x800000},         {u"medAquamarine", 0x66CDAA},
    {u"medBlue", 0x0000CD},        {u"medOrchid", 0xBA55D3},
    {u"medPurple", 0x9370DB},      {u"medSeaGreen", 0x3CB371},
    {u"medSlateBlue", 0x7B68EE},   {u"medSpringGreen", 0x00FA9A},
    {u"medTurquoise", 0x48D1CC},   {u"medVioletRed", 0xC71585},
    {u"midnightBlue", 0x191970},   {u"mintCream", 0xF5FFFA},
    {u"mistyRose", 0xFFE4E1},      {u"moccasin", 0xFFE4B5},
    {u"navajoWhite", 0xFFDEAD},    {u"navy", 0x000080},
    {u"oldLace", 0xFDF5E6},        {u"olive", 0x808000},
    {u"oliveDrab", 0x6B8E23},      {u"orange", 0xFFA500},
    {u"orangeRed", 0xFF4500},      {u"orchid", 0xDA70D6},
    {u"paleGoldenrod", 0xEEE8AA},  {u"paleGreen", 0x98FB98},
    {u"paleTurquoise", 0xAFEEEE},  {u"paleVioletRed", 0xDB7093},
    {u"papayaWhip", 0xFFEFD5},     {u"peachPuff", 0xFFDAB9},
    {u"peru", 0xCD853F},           {u"pink", 0xFFC0CB},
    {u"plum", 0xDDA0DD},           {u"powderBlue", 0xB0E0E6},
    {u"purple", 0x800080},         {u"red", 0xFF0000},
    {u"rosyBrown", 0xBC8F8F},      {u"royalBlue", 0x4169E1},
    {u"saddleBrown", 0x8B4513},    {u"salmon", 0xFA8072},
    {u"sandyBrown", 0xF4A460},     {u"seaGreen", 0x2E8B57},
    {u"seaShell", 0xFFF5EE},       {u"sienna", 0xA0522D},
    {u"silver", 0xC0C0C0},         {u"skyBlue", 0x87CEEB},
    {u"slateBlue", 0x6A5ACD},      {u"slateGray", 0x708090},
    {u"snow", 0xFFFAFA},           {u"springGreen", 0x00FF7F},
    {u"steelBlue", 0x4682B4},      {u"tan", 0xD2B48C},
    {u"teal", 0x008080},           {u"thistle", 0xD8BFD8},
    {u"tomato", 0xFF6347},         {u"turquoise", 0x40E0D0},
    {u"violet", 0xEE82EE},         {u"wheat", 0xF5DEB3},
    {u"white", 0xFFFFFF},          {u"whiteSmoke", 0xF5F5F5},
    {u"yellow", 0xFFFF00},         {u"yellowGreen", 0x9ACD32},
};

// A system colour with a fixed value; nothing is asked of the running system. As with the presets,
// the row's position is its number, and FromSystemColorIndex relies on it with literal numbers
// such as 7 and 27.
struct TSystemEntry {
    std::uint32_t Rgb;
    const char16_t* LegacyName; // empty: none
    // Holds one index for each colour, while FromSystemColorIndex accepts several for some. An
    // index read from a file can therefore come back from SystemColorToIndex as a different one.
    std::int32_t LegacyNumber;  // -1: none
};

// Index + 1 is the system colour number.
constexpr TSystemEntry SystemColors[30] = {
    {0xA0A0A0, u"threeDDarkShadow", -1},    // 3dDkShadow
    {0xE3E3E3, u"threeDFace", -1},          // 3dLight
    {0xB4B4B4, u"activeBorder", -1},        // activeBorder
    {0x99B4D1, u"activeCaption", -1},       // activeCaption
    {0xABABAB, u"appWorkspace", -1},        // appWorkspace
    {0xF0F0F0, u"background", -1},          // background
    {0xF0F0F0, u"buttonFace", 67},          // btnFace
    {0xFFFFFF, u"buttonHighlight", 69},     // btnHighlight
    {0xA0A0A0, u"buttonShadow", 70},        // btnShadow
    {0x000000, u"buttonText", 68},          // btnText
    {0x000000, u"captionText", -1},         // captionText
    {0xB9D1EA, u"", -1},                    // gradientActiveCaption
    {0xD7E4F2, u"", -1},                    // gradientInactiveCaption
    {0x6D6D6D, u"grayText", -1},            // grayText
    {0x3399FF, u"highlight", 71},           // highlight
    {0xFFFFFF, u"highlightText", -1},       // highlightText
    {0xE3E3E3, u"threeDHighlight", -1},     // hotLight
    {0xF4F7FC, u"inactiveBorder", -1},      // inactiveBorder
    {0xBFCDDB, u"inactiveCaption", -1},     // inactiveCaption
    {0x434E54, u"inactiveCaptionText", -1}, // inactiveCaptionText
    {0xFFFFE1, u"infoBackground", 80},      // infoBk
    {0x000000, u"infoText", -1},            // infoText
    {0xF0F0F0, u"menu", -1},                // menu
    {0xF0F0F0, u"", -1},                    // menuBar
    {0x3399FF, u"", -1},                    // menuHighlight
    {0x000000, u"menuText", -1},            // menuText
    {0xC8C8C8, u"scrollbar", 73},           // scrollBar
    {0xFFFFFF, u"window", 65},              // window
    {0x646464, u"windowFrame", 66},         // windowFrame
    {0x000000, u"windowText", 64},          // windowText
};

// TypeName indexes this with the enum's value, so the order must follow TDrawingColorType.
const char16_t* const TypeNames[] = {u"HSL", u"Preset", u"RGB", u"scRGB", u"System", u"Theme"};

// A value outside the table gives the empty text; a negative one turns into a huge index in the
// cast and ends there too.
std::u16string TypeName(TDrawingColorType type) {
    const auto i = static_cast<std::size_t>(type);
    return i < std::size(TypeNames) ? TypeNames[i] : u"";
}

// Guards the readers below. The error carries the property asked for, the type the colour has and
// the type the property needs, in that order.
void CheckType(const TDrawingColor& c, TDrawingColorType expected, const char16_t* property) {
    if (c.ColorType != expected)
        Raise(TEngineError::ColorPropertyKindMismatch,
              {std::u16string(u"TDrawingColor.") + property, TypeName(c.ColorType), TypeName(expected)});
}

// The fields that do not belong to the colour's type.
TDrawingColor Blank(TDrawingColorType type) {
    // Each factory starts from this and sets its own field, so colours of one kind agree in all
    // the unused ones. The 0 for Preset and System is below both tables' first number, and -1 lies
    // outside the unsigned 32-bit range of ARGB values.
    TDrawingColor c;
    c.ColorType = type;
    c.HSL = THSLColor::FromUIColor(TUIColor::Empty());
    c.ScRGB = TScRGBColor::FromUIColor(TUIColor::Empty());
    c.RGB = -1;
    c.Preset = 0;
    c.System = 0;
    c.Theme = TThemeColor::None;
    return c;
}

using TPresetNameMap = std::unordered_map<std::u16string_view, TPresetColor>;

// The keys are views of the literals in PresetColors, which live as long as the program, so the
// map copies no text. The values are the numbers from 1 to 140, which leaves 0 free to mean "not
// found".
std::unique_ptr<const TPresetNameMap> BuildPresetNames() {
    auto map = std::make_unique<TPresetNameMap>();
    for (std::size_t i = 0; i < std::size(PresetColors); ++i)
        map->emplace(PresetColors[i].Name, static_cast<TPresetColor>(i + 1));
    return map;
}

// constinit makes the compiler reject any run-time initialisation here, so the object is ready
// before other static objects are constructed.
constinit TStartupTable<TPresetNameMap> PresetNames(&BuildPresetNames);

// Clamps before the cast, because converting a double outside 0..255 to a byte is undefined: 300
// gives 255 and -5 gives 0. A NaN passes through clamp, so it has to be dealt with before the
// call.
std::uint8_t RoundAlpha(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0));
}

TUIColor WithAlpha(TUIColor color, std::uint8_t alpha) {
    return TUIColor::FromAlphaAndColor(alpha, color);
}

} // namespace

// ---- transforms ----

int TColorTransform::CompareTo(const TColorTransform& a, const TColorTransform& b) {
    // Orders by transform type first; the value decides only between two transforms of the same
    // type.
    if (int c = CompareInt(static_cast<std::int32_t>(a.ColorTransformType),
                           static_cast<std::int32_t>(b.ColorTransformType)))
        return c;
    return CompareDouble(a.Value, b.Value);
}

// Applies one transform to a finished UI colour. The result of each step is again a UI colour with
// byte channels, so a chain rounds at every step, and the order of its transforms matters.
TUIColor TColorTransform::Apply(const TColorTransform& transform, TUIColor color) {
    const double v = transform.Value;
    // Kept aside and put back after each change of colour, so that only the three Alpha transforms
    // alter the opacity.
    const std::uint8_t alpha = color.A();
    // Runs a change on the scRGB channels, which are linear light and not the bytes of the UI
    // colour. Halving red here is therefore not the same as halving its byte.
    auto linear = [&](auto change) {
        TScRGBColor s = TScRGBColor::FromUIColor(color);
        change(s);
        return WithAlpha(s.ToUIColor(), alpha);
    };
    // Runs a change on hue, saturation and luminance. The three are taken out as plain numbers and
    // a new colour is made with Create, so no change writes into an existing THSLColor.
    auto hsl = [&](auto change) {
        const THSLColor h = THSLColor::FromUIColor(color);
        double hue = h.Hue, sat = h.Sat, lum = h.Lum;
        change(hue, sat, lum);
        return WithAlpha(THSLColor::Create(hue, sat, lum).ToUIColor(), alpha);
    };
    auto eachLinear = [&](auto f) {
        return linear([&](TScRGBColor& s) {
            s.R = f(s.R);
            s.G = f(s.G);
            s.B = f(s.B);
        });
    };
    switch (transform.ColorTransformType) {
    // Moves each linear channel toward white: v = 1 keeps the colour and v = 0 gives white. With v
    // = 0.25 a channel of 0.2 becomes 0.05 + 0.75 = 0.8.
    case TColorTransformType::Tint:
        return eachLinear([&](double x) { return x * v + 1 - v; });
    // The counterpart of Tint, toward black: v = 1 keeps the colour and v = 0 gives black.
    case TColorTransformType::Shade:
        return eachLinear([&](double x) { return x * v; });
    case TColorTransformType::Inverse:
        return eachLinear([&](double x) { return 1 - x; });
    case TColorTransformType::Complement:
        return hsl([&](double& h, double&, double&) { h += 180; });
    case TColorTransformType::Gray:
        return hsl([&](double&, double& s, double&) { s = 0; });
    case TColorTransformType::Hue:
        return hsl([&](double& h, double&, double&) { h = v; });
    // Stops at the ends of the circle and does not wrap: 300 plus 90 gives 360, not 30. NaN is
    // tested apart because clamp would hand it on; it becomes 0.
    case TColorTransformType::HueOff:
        return hsl([&](double& h, double&, double&) { h = std::isnan(h + v) ? 0 : std::clamp(h + v, 0.0, 360.0); });
    case TColorTransformType::HueMod:
        return hsl([&](double& h, double&, double&) { h *= v; });
    case TColorTransformType::Sat:
        return hsl([&](double&, double& s, double&) { s = v; });
    case TColorTransformType::SatOff:
        return hsl([&](double&, double& s, double&) { s += v; });
    case TColorTransformType::SatMod:
        return hsl([&](double&, double& s, double&) { s *= v; });
    case TColorTransformType::Lum:
        return hsl([&](double&, double&, double& l) { l = v; });
    case TColorTransformType::LumOff:
        return hsl([&](double&, double&, double& l) { l += v; });
    case TColorTransformType::LumMod:
        return hsl([&](double&, double&, double& l) { l *= v; });
    // A NaN makes the colour fully transparent here, while AlphaOff and AlphaMod keep the present
    // alpha for it. A value of 0.5 gives 127.5, rounded to 128.
    case TColorTransformType::Alpha:
        return WithAlpha(color, std::isnan(v) ? 0 : RoundAlpha(v * 255));
    // The offset is a fraction of full opacity and not of the present alpha: 128 with -0.25 gives
    // about 64.25, so 64. AlphaMod scales the present alpha instead.
    case TColorTransformType::AlphaOff:
        return WithAlpha(color, std::isnan(v) ? alpha : RoundAlpha((alpha / 255.0 + v) * 255));
    case TColorTransformType::AlphaMod:
        return WithAlpha(color, std::isnan(v) ? alpha : RoundAlpha(alpha * v));
    case TColorTransformType::Red:
        return linear([&](TScRGBColor& s) { s.R = v; });
    case TColorTransformType::RedOff:
        return linear([&](TScRGBColor& s) { s.R += v; });
    case TColorTransformType::RedMod:
        return linear([&](TScRGBColor& s) { s.R *= v; });
    case TColorTransformType::Green:
        return linear([&](TScRGBColor& s) { s.G = v; });
    case TColorTransformType::GreenOff:
        return linear([&](TScRGBColor& s) { s.G += v; });
    case TColorTransformType::GreenMod:
        return linear([&](TScRGBColor& s) { s.G *= v; });
    case TColorTransformType::Blue:
        return linear([&](TScRGBColor& s) { s.B = v; });
    case TColorTransformType::BlueOff:
        return linear([&](TScRGBColor& s) { s.B += v; });
    case TColorTransformType::BlueMod:
        return linear([&](TScRGBColor& s) { s.B *= v; });
    // Takes the bytes as if they were linear and puts the sRGB curve on them, with no scRGB
    // conversion around it. That brightens the middle tones and leaves black and white alone;
    // InvGamma goes the other way.
    case TColorTransformType::Gamma:
        return TUIColor::FromArgb(alpha, UnitToByte(LinearToSrgb(color.R() / 255.0)),
                                  UnitToByte(LinearToSrgb(color.G() / 255.0)),
                                  UnitToByte(LinearToSrgb(color.B() / 255.0)));
    case TColorTransformType::InvGamma:
        return TUIColor::FromArgb(alpha, UnitToByte(SrgbToLinear(color.R() / 255.0)),
                                  UnitToByte(SrgbToLinear(color.G() / 255.0)),
                                  UnitToByte(SrgbToLinear(color.B() / 255.0)));
    }
    // Reached only by a type without a case above; the colour stays as it was.
    return color;
}

int CompareColorTransforms(const TColorTransformList& x, const TColorTransformList& y) {
    // A null list and an empty one both mean "no transforms" and compare equal; either sorts
    // before a list that has some.
    const bool xEmpty = !x || x->empty(), yEmpty = !y || y->empty();
    if (xEmpty || yEmpty) return xEmpty == yEmpty ? 0 : (xEmpty ? -1 : 1);
    // The shorter list sorts first, whatever it holds. From here on the sizes are equal, which
    // lets the loop index y by the size of x.
    if (int c = CompareInt(static_cast<std::int64_t>(x->size()), static_cast<std::int64_t>(y->size()))) return c;
    for (std::size_t i = 0; i < x->size(); ++i)
        if (int c = TColorTransform::CompareTo((*x)[i], (*y)[i])) return c;
    return 0;
}

// ---- construction ----

TDrawingColor TDrawingColor::Init(TDrawingColorType type, const THSLColor& hsl, const TScRGBColor& scRgb,
                                  TColorTransformList transforms, TThemeColor theme, TSystemColor system,
                                  TPresetColor preset, std::int64_t rgb) {
    // Preset and system numbers are checked because they index the tables. Each is checked only
    // for its own kind, so the 0 that Blank leaves in the other field passes.
    if (type == TDrawingColorType::Preset && (preset < 1 || preset > 140))
        Raise(TEngineError::ColorEnumInvalid, {u"Preset"});
    if (type == TDrawingColorType::System && (system < 1 || system > 30))
        Raise(TEngineError::ColorEnumInvalid, {u"System"});
    TDrawingColor c;
    c.ColorType = type;
    c.HSL = hsl;
    c.ScRGB = scRgb;
    c.ColorTransforms = std::move(transforms);
    c.Theme = theme;
    c.System = system;
    c.Preset = preset;
    c.RGB = rgb;
    return c;
}

TDrawingColor TDrawingColor::FromHsl(const THSLColor& hsl) {
    TDrawingColor c = Blank(TDrawingColorType::HSL);
    c.HSL = hsl;
    return c;
}

TDrawingColor TDrawingColor::FromPreset(TPresetColor preset) {
    // Goes through Init, unlike most of the factories, to get its range check: preset 0 or 141
    // raises here and not later when the colour is resolved. The nullptr stands for no transforms.
    const TDrawingColor b = Blank(TDrawingColorType::Preset);
    return Init(b.ColorType, b.HSL, b.ScRGB, nullptr, b.Theme, b.System, preset, b.RGB);
}

TDrawingColor TDrawingColor::FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    TDrawingColor c = Blank(TDrawingColorType::RGB);
    c.RGB = TUIColor::FromRgb(red, green, blue).ToArgb();
    return c;
}

TDrawingColor TDrawingColor::FromScRgb(const TScRGBColor& scRgb) {
    TDrawingColor c = Blank(TDrawingColorType::scRGB);
    c.ScRGB = scRgb;
    return c;
}

TDrawingColor TDrawingColor::FromSystem(TSystemColor system) {
    const TDrawingColor b = Blank(TDrawingColorType::System);
    return Init(b.ColorType, b.HSL, b.ScRGB, nullptr, b.Theme, system, b.Preset, b.RGB);
}

TDrawingColor TDrawingColor::FromTheme(TThemeColor theme) {
    TDrawingColor c = Blank(TDrawingColorType::Theme);
    c.Theme = theme;
    return c;
}

TDrawingColor TDrawingColor::FromUIColor(TUIColor color) {
    TDrawingColor c = Blank(TDrawingColorType::RGB);
    // Forces full opacity, so the alpha of a translucent colour is lost: 0x80FF0000 is stored as
    // 0xFFFF0000. Opacity has to be given as a transform.
    c.RGB = color.ToArgb() | 0xFF000000u;
    return c;
}

// Black with an Alpha transform of 0. The transform is needed because ToUIColor makes every RGB
// base opaque before it applies the list.
TDrawingColor TDrawingColor::Transparent() {
    TDrawingColor c = FromRgb(0, 0, 0);
    c.ColorTransforms = std::make_shared<const TColorTransformArray>(
        TColorTransformArray{TColorTransform::Create(TColorTransformType::Alpha, 0)});
    return c;
}

TDrawingColor TDrawingColor::WithTransforms(const TDrawingColor& color, const TColorTransformArray& transforms) {
    TDrawingColor c = color;
    // Replaces the colour's list and does not add to it. An empty array is stored as null, and the
    // new list is const, so copies of the colour can share it.
    c.ColorTransforms = transforms.empty() ? nullptr : std::make_shared<const TColorTransformArray>(transforms);
    return c;
}

TDrawingColor TDrawingColor::ReplacePlaceholder(const TDrawingColor& color, const TDrawingColor& replacement) {
    if (!color.IsPlaceholder()) return color;
    // The replacement's transforms come first and the placeholder's own after them, since the
    // placeholder modifies the finished replacement. A replacement with LumMod and a placeholder
    // with Tint give LumMod, then Tint.
    TColorTransformArray all = replacement.GetTransforms();
    const TColorTransformArray own = color.GetTransforms();
    all.insert(all.end(), own.begin(), own.end());
    return WithTransforms(replacement, all);
}

// Several indexes share one colour: 64, 72 and 77 all give the window text. The literal numbers
// below are positions in SystemColors counted from 1, so they must change with that table.
TDrawingColor TDrawingColor::FromSystemColorIndex(std::int32_t index) {
    switch (index) {
    case 64:
    case 72:
    case 77:
        return FromSystem(TSystemColors::WindowText);
    case 65:
    case 75:
    case 78:
        return FromSystem(TSystemColors::Window);
    case 66:
    case 76:
        return FromSystem(TSystemColors::WindowFrame);
    case 67:
        return FromSystem(7); // btnFace
    case 68:
        return FromSystem(10); // btnText
    case 69:
        return FromSystem(8); // btnHighlight
    case 70:
        return FromSystem(9); // btnShadow
    case 71:
        return FromSystem(15); // highlight
    case 73:
        return FromSystem(27); // scrollBar
    case 80:
        return FromSystem(21); // infoBk
    default:
        // An unknown index, negative ones included, is no error and gives the transparent colour.
        return Transparent();
    }
}

std::int32_t TDrawingColor::SystemColorToIndex(TSystemColor system) {
    // The result -1 covers two cases: a number outside the table, and a colour such as 1 that has
    // no index.
    if (system < 1 || system > 30) return -1;
    return SystemColors[system - 1].LegacyNumber;
}

// ---- reading ----

THSLColor TDrawingColor::GetHsl() const {
    // This reader and the five after it raise for a colour of another kind and never hand out the
    // neutral value of Blank. Test ColorType before calling one.
    CheckType(*this, TDrawingColorType::HSL, u"HSL");
    return HSL;
}
std::int64_t TDrawingColor::GetRgb() const {
    CheckType(*this, TDrawingColorType::RGB, u"RGB");
    return RGB;
}
TScRGBColor TDrawingColor::GetScRgb() const {
    CheckType(*this, TDrawingColorType::scRGB, u"ScRGB");
    return ScRGB;
}
TPresetColor TDrawingColor::GetPreset() const {
    CheckType(*this, TDrawingColorType::Preset, u"Preset");
    return Preset;
}
TSystemColor TDrawingColor::GetSystem() const {
    CheckType(*this, TDrawingColorType::System, u"System");
    return System;
}
TThemeColor TDrawingColor::GetTheme() const {
    CheckType(*this, TDrawingColorType::Theme, u"Theme");
    return Theme;
}

TColorTransformArray TDrawingColor::GetTransforms() const {
    // Returns a copy, so changing it leaves the colour as it is; WithTransforms makes a colour
    // with the changed list. Null comes back as an empty array.
    return ColorTransforms ? *ColorTransforms : TColorTransformArray();
}

// ---- comparison ----

int TDrawingColor::CompareTo(const TDrawingColor& a, const TDrawingColor& b) {
    // Compares the kind, then the transforms, then the value, without resolving anything. Red as
    // RGB and red as a preset are therefore different colours here.
    if (int c = CompareInt(static_cast<std::int32_t>(a.ColorType), static_cast<std::int32_t>(b.ColorType))) return c;
    if (int c = CompareColorTransforms(a.ColorTransforms, b.ColorTransforms)) return c;
    // Both colours have the same type by now, so the field read from b is the one that carries its
    // value.
    switch (a.ColorType) {
    case TDrawingColorType::HSL:
        return a.HSL.CompareTo(b.HSL);
    case TDrawingColorType::Preset:
        return CompareInt(a.Preset, b.Preset);
    case TDrawingColorType::RGB:
        return CompareInt(a.RGB, b.RGB);
    case TDrawingColorType::scRGB:
        return a.ScRGB.CompareTo(b.ScRGB);
    case TDrawingColorType::System:
        return CompareInt(a.System, b.System);
    case TDrawingColorType::Theme:
        return CompareInt(static_cast<std::int32_t>(a.Theme), static_cast<std::int32_t>(b.Theme));
    }
    return 0;
}

// Leaves the transforms out. Colours that CompareTo finds equal still get equal hashes, while
// those that differ only in transforms share one and must be told apart by comparison.
std::uint32_t TDrawingColor::GetHashCode() const {
    const auto type = static_cast<std::int32_t>(ColorType);
    switch (ColorType) {
    case TDrawingColorType::HSL:
        return HashValues(type, HSL.GetHashCode());
    case TDrawingColorType::Preset:
        return HashValues(type, Preset);
    case TDrawingColorType::RGB:
        return HashValues(type, RGB);
    case TDrawingColorType::scRGB:
        return HashValues(type, ScRGB.GetHashCode());
    case TDrawingColorType::System:
        return HashValues(type, System);
    case TDrawingColorType::Theme:
        return HashValues(type, static_cast<std::int32_t>(Theme));
    }
    return HashValues(type);
}

// ---- resolution ----

TUIColor TDrawingColor::ToUIColor(const TDrawingColor& color, IValueWorkbook* workbook) {
    TUIColor result;
    switch (color.ColorType) {
    case TDrawingColorType::HSL:
        result = color.HSL.ToUIColor();
        break;
    case TDrawingColorType::Preset:
        result = PresetColorToUIColor(color.Preset);
        break;
    case TDrawingColorType::RGB:
        // Whatever alpha the stored value has, the base is opaque; transparency comes only from
        // the transforms applied at the end.
        result = TUIColor(static_cast<std::uint32_t>(color.RGB) | 0xFF000000u);
        break;
    case TDrawingColorType::scRGB:
        result = color.ScRGB.ToUIColor();
        break;
    case TDrawingColorType::System:
        result = SystemColorToUIColor(color.System);
        break;
    case TDrawingColorType::Theme: {
        // Without a workbook a theme colour cannot be looked up. The empty colour returns at once,
        // before any transform could turn it into something visible.
        if (!workbook) return TUIColor::Empty();
        const TDrawingColor themeColor = workbook->GetColorTheme(color.Theme);
        // A scheme colour defined by another scheme colour could loop forever.
        if (themeColor.ColorType == TDrawingColorType::Theme) Raise(TEngineError::InternalError);
        // The inner call applies the transforms of the theme's own colour, and the return below
        // adds those of this colour. The check above keeps the recursion to one level.
        result = ToUIColor(themeColor, workbook);
        break;
    }
    default:
        return TUIColor::Empty();
    }
    return ApplyTransforms(color, result);
}

TUIColor TDrawingColor::ApplyTransforms(const TDrawingColor& color, TUIColor uiColor) {
    // Each result feeds the next transform, so order counts. A linear channel of 1 with Shade 0.5
    // and then Tint 0.5 goes to 0.5 and 0.75; the other way round it ends at 0.5.
    if (color.ColorTransforms)
        for (const TColorTransform& t : *color.ColorTransforms)
            uiColor = TColorTransform::Apply(t, uiColor);
    return uiColor;
}

void TDrawingColor::ToRgbBytes(const TDrawingColor& color, IValueWorkbook* workbook, std::uint8_t& red,
                               std::uint8_t& green, std::uint8_t& blue) {
    // Alpha is dropped, so Transparent() comes out as plain black 0, 0, 0.
    const TUIColor c = ToUIColor(color, workbook);
    red = c.R();
    green = c.G();
    blue = c.B();
}

TUIColor PresetColorToUIColor(TPresetColor preset) {
    // Numbers outside the table, such as the 0 PresetColorFromName gives for an unknown name,
    // resolve to the empty colour without an error.
    if (preset < 1 || preset > 140) return TUIColor::Empty();
    return TUIColor(0xFF000000u | PresetColors[preset - 1].Rgb);
}

TUIColor SystemColorToUIColor(TSystemColor system) {
    if (system < 1 || system > 30) return TUIColor::Empty();
    return TUIColor(0xFF000000u | SystemColors[system - 1].Rgb);
}

std::u16string SystemColorName(TSystemColor system) {
    // The empty text means a number outside the table or a row without a name, such as 12.
    if (system < 1 || system > 30) return std::u16string();
    return SystemColors[system - 1].LegacyName;
}

std::u16string PresetColorName(TPresetColor preset) {
    if (preset < 1 || preset > 140) return std::u16string();
    return PresetColors[preset - 1].Name;
}

TPresetColor PresetColorFromName(std::u16string_view name) {
    const TPresetNameMap& map = PresetNames.Get();
    // The exact spelling is tried first and is case-sensitive; only a miss pays for the copy and
    // the rewriting below.
    if (const auto it = map.find(name); it != map.end()) return it->second;
    // The long forms ("darkBlue", "lightGray", "mediumOrchid") and "Grey" for "Gray" name the same colours.
    std::u16string shortName(name);
    static constexpr std::pair<std::u16string_view, std::u16string_view> prefixes[] = {
        {u"dark", u"dk"}, {u"light", u"lt"}, {u"medium", u"med"}};
    for (const auto& [longPrefix, shortPrefix] : prefixes)
        if (shortName.starts_with(longPrefix) && shortName.size() > longPrefix.size()) {
            shortName.replace(0, longPrefix.size(), shortPrefix);
            break;
        }
    // The vowel sits two places into "Grey", so one character is changed in place: "darkSlateGrey"
    // is "dkSlateGrey" after the prefix step and "dkSlateGray" here, which the table has.
    for (std::u16string_view grey : {std::u16string_view(u"Grey"), std::u16string_view(u"grey")})
        if (const std::size_t at = shortName.find(grey); at != std::u16string::npos) shortName[at + 2] = u'a';
    const auto it = map.find(shortName);
    // 0 means no such name. Test for it before calling FromPreset, which raises on 0.
    return it == map.end() ? 0 : it->second;
}

void BuildDrawingColorNames() {
    PresetNames.Build();
}

// PresetColorFromName works on a reference to the map, so no lookup may be running on another
// thread during this call.
void FreeDrawingColorNames() {
    PresetNames.Free();
}

} // namespace sorvelin::engine
