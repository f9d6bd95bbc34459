/*
 * Converts colours between platform values, ARGB, HSL and linear scRGB, and does the arithmetic
 * for tints and colour distance. TUIColor is the hub: the HSL and scRGB forms can be made from its
 * bytes. Fractions return to bytes through UnitToByte, which clamps first, so a NaN or
 * out-of-range input still yields a valid byte.
 */
#include "engine/foundation/UIColor.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/NumberText.h"
#include "engine/foundation/StringHash.h"
#include "platform/Color.h"

namespace sorvelin::engine {

namespace {

double Clamp01(double v) {
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

constexpr std::uint32_t kLastSystemColorIndex = 30;

} // namespace

TUIColor TUIColor::FromTColor(std::uint32_t color) {
    if (color == platform::clNone) return Empty();
    // The platform value holds red in its low byte, so 0x0000FF becomes 0xFFFF0000, opaque red.
    if ((color & 0xFF000000u) == 0) return TUIColor(0xFF000000u | SwapRedAndBlue(color));
    // The desktop colours come from one fixed table, never from the running desktop.
    if ((color & 0xFFFFFF00u) == platform::clSystemColor && (color & 0xFFu) <= kLastSystemColorIndex) {
        return TUIColor(0xFF000000u | SwapRedAndBlue(platform::SystemColorRGB(color & 0xFFu)));
    }
    return TUIColor(0xFFFFFFFFu);
}

std::uint32_t TUIColor::ToTColor() const {
    return IsEmpty() ? platform::clNone : SwapRedAndBlue(Argb);
}

std::uint8_t UnitToByte(double value) {
    // Halfway values follow the current rounding mode, by default to even: 0.5 gives 127.5 and so
    // 128.
    return static_cast<std::uint8_t>(std::nearbyint(Clamp01(value) * 255.0));
}

// ---- HSL ----

THSLColor THSLColor::FromUIColor(TUIColor color) {
    THSLColor h;
    h.R = color.R();
    h.G = color.G();
    h.B = color.B();
    const double r = h.R / 255.0, g = h.G / 255.0, b = h.B / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double delta = mx - mn;
    h.Lum = (mx + mn) / 2;
    // A grey has no spread between channels; returning here avoids dividing by zero below.
    if (delta < 1e-323) return h;
    h.Sat = h.Lum < 0.5 ? delta / (mx + mn) : delta / (2 - mx - mn);
    if (mx == r) {
        // Blue above green makes the first term negative: 255, 0, 255 gives -60 + 360 = 300. The
        // fmod turns 360 for pure red into 0.
        h.Hue = std::fmod((g - b) * 60 / delta + 360, 360.0);
    } else if (mx == g) {
        h.Hue = (b - r) * 60 / delta + 120;
    } else {
        h.Hue = (r - g) * 60 / delta + 240;
    }
    return h;
}

THSLColor THSLColor::Create(double hue, double saturation, double luminance) {
    THSLColor h;
    if (!std::isfinite(hue)) hue = 0;
    // Same as adding 360 while negative, without looping on huge values.
    if (hue < 0) hue = std::fmod(hue, 360.0) + 360;
    h.Hue = std::fmod(hue, 360.0);
    h.Sat = Clamp01(saturation);
    h.Lum = Clamp01(luminance);
    const double l = h.Lum, s = h.Sat;
    // q and p are the highest and lowest channel levels; the lambda reads the channels off the hue
    // circle a third of a turn apart. Hue 0, saturation 1, luminance 0.5 gives q 1, p 0 and bytes
    // 255, 0, 0.
    const double q = l >= 0.5 ? l + s - l * s : l * (1 + s);
    const double p = 2 * l - q;
    auto channel = [&](double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    const double t = h.Hue / 360;
    h.R = UnitToByte(channel(t + 1.0 / 3));
    h.G = UnitToByte(channel(t));
    h.B = UnitToByte(channel(t - 1.0 / 3));
    return h;
}

int THSLColor::CompareTo(const THSLColor& other) const {
    if (int c = CompareDouble(Hue, other.Hue)) return c;
    if (int c = CompareDouble(Sat, other.Sat)) return c;
    return CompareDouble(Lum, other.Lum);
}

std::uint32_t THSLColor::GetHashCode() const {
    return HashValues(Hue, Sat, Lum);
}

double ApplyTintToLuminance(double luminance, double tint) {
    const double l = Clamp01(luminance);
    const double t = std::isnan(tint) ? 0.0 : std::clamp(tint, -1.0, 1.0);
    // Negative tints scale towards black, positive ones towards white: 0.8 with -0.25 gives 0.6,
    // 0.5 with 0.4 gives 0.7.
    return t < 0 ? l * (1 + t) : l + t * (1 - l);
}

double TintBetweenLuminances(double from, double to) {
    from = Clamp01(from);
    to = Clamp01(to);
    if (from == to) return 0;
    // Inverts ApplyTintToLuminance: from 0.5 to 0.7 is 0.2 / 0.5 = 0.4.
    if (to > from) return 1 - from == 0 ? 0 : (to - from) / (1 - from);
    return from == 0 ? 0 : to / from - 1;
}

double HueSaturationDistance(double hue1, double saturation1, double hue2, double saturation2) {
    constexpr double kPi = 3.14159265358979323846;
    // No wrap is needed at 360, since 340 and 20 degrees give the same cosine and a sine that is
    // squared later.
    const double delta = std::fabs(hue1 - hue2) * kPi / 180;
    const double a = std::pow(saturation2, 0.1);
    const double b = std::pow(saturation1, 0.1);
    const double x = a * std::sin(delta);
    const double y = b - a * std::cos(delta);
    // Squared, weighted distance: offsets across the first colour's hue direction weigh about
    // three times those along it, so swapping the colours can change the result.
    return 100 * x * x + 32 * y * y;
}

// ---- scRGB ----

double SrgbToLinear(double c) {
    c = Clamp01(c);
    // The straight piece near zero and the power curve are undone by LinearToSrgb; 0.5 maps to
    // about 0.214.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double c) {
    c = Clamp01(c);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

TScRGBColor TScRGBColor::FromUIColor(TUIColor color) {
    return TScRGBColor{SrgbToLinear(color.R() / 255.0), SrgbToLinear(color.G() / 255.0),
                       SrgbToLinear(color.B() / 255.0)};
}

std::uint8_t TScRGBColor::RedByte() const {
    return UnitToByte(LinearToSrgb(R));
}
std::uint8_t TScRGBColor::GreenByte() const {
    return UnitToByte(LinearToSrgb(G));
}
std::uint8_t TScRGBColor::BlueByte() const {
    return UnitToByte(LinearToSrgb(B));
}

TUIColor TScRGBColor::ToUIColor() const {
    return TUIColor::FromRgb(RedByte(), GreenByte(), BlueByte());
}

int TScRGBColor::CompareTo(const TScRGBColor& other) const {
    if (int c = CompareDouble(R, other.R)) return c;
    if (int c = CompareDouble(G, other.G)) return c;
    return CompareDouble(B, other.B);
}

std::uint32_t TScRGBColor::GetHashCode() const {
    return HashValues(R, G, B);
}

} // namespace sorvelin::engine
