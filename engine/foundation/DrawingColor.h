#pragma once
// The colour of drawings and themes as it was defined: HSL, preset name, RGB,
// scRGB, system colour or theme colour, followed by a list of colour transforms
// (tint, shade, alpha, luminance modulation ...). Kept as defined so that it is
// written back the same, and resolved to a screen colour against a workbook.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

class IValueWorkbook;

enum class TDrawingColorType : std::int32_t { HSL = 0, Preset = 1, RGB = 2, scRGB = 3, System = 4, Theme = 5 };

enum class TColorTransformType : std::int32_t {
    Tint = 0,
    Shade = 1,
    Complement = 2,
    Inverse = 3,
    Gray = 4,
    Alpha = 5,
    AlphaOff = 6,
    AlphaMod = 7,
    Hue = 8,
    HueOff = 9,
    HueMod = 10,
    Sat = 11,
    SatOff = 12,
    SatMod = 13,
    Lum = 14,
    LumOff = 15,
    LumMod = 16,
    Red = 17,
    RedOff = 18,
    RedMod = 19,
    Green = 20,
    GreenOff = 21,
    GreenMod = 22,
    Blue = 23,
    BlueOff = 24,
    BlueMod = 25,
    Gamma = 26,
    InvGamma = 27
};

// 0 none; 1..140 the preset colours in alphabetical order of their names.
using TPresetColor = std::int32_t;
// 0 none; 1..30 the system colours in alphabetical order of their names.
using TSystemColor = std::int32_t;

namespace TSystemColors {
constexpr TSystemColor InfoText = 22;
constexpr TSystemColor Window = 28;
constexpr TSystemColor WindowFrame = 29;
constexpr TSystemColor WindowText = 30;
} // namespace TSystemColors

constexpr bool IsValidPresetColor(std::int32_t value) {
    return value >= 0 && value <= 140;
}
constexpr bool IsValidSystemColor(std::int32_t value) {
    return value >= 0 && value <= 30;
}

// Fractions for percentages (1.0 is 100 %), degrees for hues.
struct TColorTransform {
    TColorTransformType ColorTransformType = TColorTransformType::Tint;
    double Value = 0;

    static TColorTransform Create(TColorTransformType type, double value) { return TColorTransform{type, value}; }
    static TUIColor Apply(const TColorTransform& transform, TUIColor color);
    static int CompareTo(const TColorTransform& a, const TColorTransform& b);
    void Clear() { *this = TColorTransform(); }
};

using TColorTransformArray = std::vector<TColorTransform>;
// Transform lists are shared between copies and never changed in place.
using TColorTransformList = std::shared_ptr<const TColorTransformArray>;

// An empty or absent list sorts first; then length, then element by element.
int CompareColorTransforms(const TColorTransformList& x, const TColorTransformList& y);

struct TDrawingColor {
    TDrawingColorType ColorType = TDrawingColorType::HSL;
    THSLColor HSL;
    std::int64_t RGB = 0; // ARGB in the low 32 bits
    TScRGBColor ScRGB;
    TPresetColor Preset = 0;
    TSystemColor System = 0;
    // -1: the placeholder colour of a style.
    TThemeColor Theme = TThemeColor::Background1;
    TColorTransformList ColorTransforms;

    // Preset or system colours outside their range raise ColorEnumInvalid.
    static TDrawingColor Init(TDrawingColorType type, const THSLColor& hsl, const TScRGBColor& scRgb,
                              TColorTransformList transforms, TThemeColor theme, TSystemColor system,
                              TPresetColor preset, std::int64_t rgb);
    static TDrawingColor FromHsl(const THSLColor& hsl);
    static TDrawingColor FromPreset(TPresetColor preset);
    static TDrawingColor FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    static TDrawingColor FromScRgb(const TScRGBColor& scRgb);
    static TDrawingColor FromSystem(TSystemColor system);
    static TDrawingColor FromTheme(TThemeColor theme);
    // RGB with the colour's value made opaque.
    static TDrawingColor FromUIColor(TUIColor color);
    static TDrawingColor ImplicitFromUIColor(TUIColor color) { return FromUIColor(color); }
    // Black with alpha 0.
    static TDrawingColor Transparent();
    // The colour with a copy of the given transforms in place of its own.
    static TDrawingColor WithTransforms(const TDrawingColor& color, const TColorTransformArray& transforms);
    // A placeholder becomes the replacement with its transforms followed by the placeholder's.
    static TDrawingColor ReplacePlaceholder(const TDrawingColor& color, const TDrawingColor& replacement);
    // Legacy drawing colour numbers (64 window text, 80 info background ...).
    static TDrawingColor FromSystemColorIndex(std::int32_t index);
    static std::int32_t SystemColorToIndex(TSystemColor system);
    void Clear() { *this = TDrawingColor(); }

    // ColorPropertyKindMismatch when the colour is of another type.
    THSLColor GetHsl() const;
    std::int64_t GetRgb() const;
    TScRGBColor GetScRgb() const;
    TPresetColor GetPreset() const;
    TSystemColor GetSystem() const;
    TThemeColor GetTheme() const;
    // A copy of the transforms (empty when there are none).
    TColorTransformArray GetTransforms() const;
    bool IsPlaceholder() const { return ColorType == TDrawingColorType::Theme && Theme == TThemeColor::None; }

    static int CompareTo(const TDrawingColor& a, const TDrawingColor& b);
    static bool Equals(const TDrawingColor& a, const TDrawingColor& b) { return CompareTo(a, b) == 0; }
    static bool EqualsOperator(const TDrawingColor& a, const TDrawingColor& b) { return Equals(a, b); }
    static bool NotEquals(const TDrawingColor& a, const TDrawingColor& b) { return !Equals(a, b); }
    friend bool operator==(const TDrawingColor& a, const TDrawingColor& b) { return Equals(a, b); }
    // Type and value; the transforms take no part.
    std::uint32_t GetHashCode() const;

    // Theme colours are looked up in the workbook; without one they give the empty colour.
    static TUIColor ToUIColor(const TDrawingColor& color, IValueWorkbook* workbook);
    static TUIColor ApplyTransforms(const TDrawingColor& color, TUIColor uiColor);
    static void ToRgbBytes(const TDrawingColor& color, IValueWorkbook* workbook, std::uint8_t& red, std::uint8_t& green,
                           std::uint8_t& blue);
};

// Empty for 0 and values outside the tables.
TUIColor PresetColorToUIColor(TPresetColor preset);
TUIColor SystemColorToUIColor(TSystemColor system);
// The legacy drawing name of a system colour, empty when it has none.
std::u16string SystemColorName(TSystemColor system);
// The standard's name of a preset colour ("aliceBlue", "dkBlue" ...), empty for 0.
std::u16string PresetColorName(TPresetColor preset);
// The preset colour of a standard name (exact case), 0 when there is none.
TPresetColor PresetColorFromName(std::u16string_view name);

// The engine start-up builds the name lookup once and frees it at the end.
void BuildDrawingColorNames();
void FreeDrawingColorNames();

} // namespace sorvelin::engine
