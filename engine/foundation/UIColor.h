#pragma once
// The concrete colour every engine colour resolves to: one ARGB value, or the
// empty colour (no colour at all, distinct from transparent black). Also the
// colour-space arithmetic the colour records rely on: HSL with the tint rule of
// cell colours, and linear scRGB.
#include <cstdint>

namespace sorvelin::engine {

struct TUIColor {
    // Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
    std::uint32_t Argb = 0xFFFFFFFFu;
    // 0 for every real colour; the empty colour has both words all ones.
    std::int32_t EmptyFlag = -1;

    // A default-constructed colour is the empty one.
    constexpr TUIColor() = default;
    constexpr TUIColor(std::uint32_t argb) : Argb(argb), EmptyFlag(0) {}
    constexpr TUIColor(std::int32_t argb) : Argb(static_cast<std::uint32_t>(argb)), EmptyFlag(0) {}

    static constexpr TUIColor Create(std::uint32_t argb) { return TUIColor(argb); }
    static constexpr TUIColor FromArgbValue(std::uint32_t argb) { return TUIColor(argb); }
    static constexpr TUIColor FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        return FromArgb(255, red, green, blue);
    }
    static constexpr TUIColor FromArgb(std::uint8_t alpha, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        return TUIColor((std::uint32_t(alpha) << 24) | (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) |
                        std::uint32_t(blue));
    }
    static constexpr TUIColor FromAlphaAndColor(std::uint8_t alpha, TUIColor color) {
        return TUIColor((std::uint32_t(alpha) << 24) | (color.ToArgb() & 0x00FFFFFFu));
    }
    static constexpr TUIColor Empty() { return TUIColor(); }
    constexpr bool IsEmpty() const { return Argb == 0xFFFFFFFFu && EmptyFlag == -1; }

    // The empty colour reads as white with alpha 0.
    constexpr std::uint32_t ToArgb() const { return IsEmpty() ? 0x00FFFFFFu : Argb; }
    constexpr std::int32_t ToInt32() const { return static_cast<std::int32_t>(ToArgb()); }
    constexpr std::int64_t ToInt64() const { return ToInt32(); }
    constexpr std::uint64_t ToUInt64() const { return ToArgb(); }

    constexpr std::uint8_t A() const { return static_cast<std::uint8_t>(ToArgb() >> 24); }
    constexpr std::uint8_t R() const { return static_cast<std::uint8_t>(ToArgb() >> 16); }
    constexpr std::uint8_t G() const { return static_cast<std::uint8_t>(ToArgb() >> 8); }
    constexpr std::uint8_t B() const { return static_cast<std::uint8_t>(ToArgb()); }
    double RedFraction() const { return R() / 255.0; }
    double GreenFraction() const { return G() / 255.0; }
    double BlueFraction() const { return B() / 255.0; }

    static constexpr bool Equals(TUIColor a, TUIColor b) { return a.Argb == b.Argb && a.EmptyFlag == b.EmptyFlag; }
    static constexpr bool NotEquals(TUIColor a, TUIColor b) { return !Equals(a, b); }
    friend constexpr bool operator==(TUIColor a, TUIColor b) { return Equals(a, b); }

    // From a platform colour (0x00BBGGRR, system colour 0xFF0000nn through the
    // fixed desktop table, "no colour" 0x1FFFFFFF). Unknown values give opaque white.
    static TUIColor FromTColor(std::uint32_t color);
    // "No colour" for the empty colour, else the RGB in platform byte order.
    std::uint32_t ToTColor() const;
};

// 0xAARRGGBB to 0x00BBGGRR and back (the top byte is dropped).
constexpr std::uint32_t SwapRedAndBlue(std::uint32_t value) {
    return ((value & 0xFFu) << 16) | (value & 0xFF00u) | ((value >> 16) & 0xFFu);
}

// A unit value (clamped to 0..1) as a byte, rounded with halves to even.
std::uint8_t UnitToByte(double value);

struct THSLColor {
    double Hue = 0; // degrees, 0 <= Hue < 360
    double Sat = 0; // 0..1
    double Lum = 0; // 0..1
    std::uint8_t R = 0, G = 0, B = 0;

    static THSLColor FromUIColor(TUIColor color);
    // The hue is brought into 0..360, saturation and luminance are clamped.
    static THSLColor Create(double hue, double saturation, double luminance);
    TUIColor ToUIColor() const { return TUIColor::FromRgb(R, G, B); }
    void Clear() { *this = THSLColor(); }
    int CompareTo(const THSLColor& other) const;
    std::uint32_t GetHashCode() const;
};

// The cell-colour tint rule: darker for a negative tint, lighter for a positive one.
double ApplyTintToLuminance(double luminance, double tint);
// The tint that turns one luminance into the other.
double TintBetweenLuminances(double from, double to);
// Distance of two colours by hue and saturation only (luminance is left to a tint).
double HueSaturationDistance(double hue1, double saturation1, double hue2, double saturation2);

// Linear-light colour; components are not clamped when stored.
struct TScRGBColor {
    double R = 0, G = 0, B = 0;

    static TScRGBColor FromUIColor(TUIColor color);
    static TScRGBColor Create(double r, double g, double b) { return TScRGBColor{r, g, b}; }
    TUIColor ToUIColor() const;
    std::uint8_t RedByte() const;
    std::uint8_t GreenByte() const;
    std::uint8_t BlueByte() const;
    void Clear() { *this = TScRGBColor(); }
    int CompareTo(const TScRGBColor& other) const;
    std::uint32_t GetHashCode() const;
};

double SrgbToLinear(double c);
double LinearToSrgb(double c);

} // namespace sorvelin::engine
