// Outer shadows as Office Art shadow options.
#include "engine/drawing/EscherShadow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/drawing/EscherOPTRecord.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t ShadowType = 0x0200;
constexpr std::int32_t EmbossOrEngrave = 5;
constexpr std::int32_t EscherShadowColor = 0x0201;
constexpr std::uint32_t DefaultShadowColor = 0x808080;
constexpr std::int32_t EscherShadowOpacity = 0x0204;
constexpr std::int32_t ShadowOffsetX = 0x0205;
constexpr std::int32_t ShadowOffsetY = 0x0206;
constexpr std::int32_t DefaultOffset = 25400; // 2 points
// The shadow's flag group: bit 1 fShadow, its use bit 17.
constexpr std::int32_t ShadowFlags = 0x023F;
constexpr std::uint32_t ShadowOn = 0x00020002;
constexpr std::uint32_t ShadowBit = 0x2;

// Clamps before rounding, because a double outside the 32-bit range has no defined conversion to
// int32.
std::int32_t ClampedLength(double value) {
    return static_cast<std::int32_t>(std::lround(std::clamp(value, -2147483647.0, 2147483647.0)));
}

// The shadow's opacity as the fraction of fewest decimals (at most five, as many as a DrawingML alpha holds)
// that is stored as the same 16.16 value: a shadow of 40% read back from the options is 40% again, not 39.999%.
double StoredOpacity(const TEscherOPTRecord& options) {
    const double stored = std::clamp(options.GetFixed(EscherShadowOpacity, 1), 0.0, 1.0);
    // 40% is stored as 26214/65536 = 0.39999; rounded to two decimals it is 0.4, which encodes to
    // 26214 again, so 0.4 is returned.
    const std::uint32_t fixed = TEscherOPTRecord::ToFixed(stored);
    for (const double scale : {100.0, 1000.0, 10000.0, 100000.0})
        if (const double rounded = std::round(stored * scale) / scale; TEscherOPTRecord::ToFixed(rounded) == fixed)
            return rounded;
    return stored;
}

} // namespace

double ColorAlpha(const TDrawingColor& color) {
    double alpha = 1;
    // A missing list counts as no transforms. The loop does not stop at a match, so a later alpha
    // replaces an earlier one.
    if (color.ColorTransforms)
        for (const TColorTransform& t : *color.ColorTransforms)
            if (t.ColorTransformType == TColorTransformType::Alpha) alpha = t.Value;
    return alpha;
}

// Must stay in step with SetOuterShadowOptions: an option written there has to be listed here too.
const std::int32_t OuterShadowOptionIds[5] = {EscherShadowColor, EscherShadowOpacity, ShadowOffsetX, ShadowOffsetY,
                                              ShadowFlags};

// Converts the polar offset to x and y. Distance 25400 at 90 degrees gives x 0 and y 25400, so
// positive y points down.
void SetOuterShadowOptions(TEscherOPTRecord& options, const TOuterShadow& shadow, IValueWorkbook* workbook) {
    const double radians = shadow.Direction * std::numbers::pi / 180;
    const double distance = static_cast<double>(shadow.Distance);
    options.SetColor(workbook, EscherShadowColor, shadow.Color, 0);
    options.SetFixed(EscherShadowOpacity, 1.0, std::clamp(ColorAlpha(shadow.Color), 0.0, 1.0));
    // The cast keeps negative offsets as two's complement: -25400 is stored as 0xFFFF9CC8.
    options.SetIntAlways(ShadowOffsetX, static_cast<std::uint32_t>(ClampedLength(distance * std::cos(radians))));
    options.SetIntAlways(ShadowOffsetY, static_cast<std::uint32_t>(ClampedLength(distance * std::sin(radians))));
    // Sets the flag together with its use bit; GetOuterShadowOptions tests the flag through
    // ShadowBit.
    options.SetBits(ShadowFlags, ShadowOn, true, false);
}

bool GetOuterShadowOptions(const TEscherOPTRecord& options, IValueWorkbook* workbook, TOuterShadow& shadow) {
    // On false the caller's shadow is left untouched.
    if (!options.GetBool(ShadowFlags, ShadowBit, false) || options.GetInt(ShadowType, 0) == EmbossOrEngrave)
        return false;
    // With both offsets missing, the defaults give distance 35921 and direction 45.
    const double x = options.GetInt(ShadowOffsetX, DefaultOffset), y = options.GetInt(ShadowOffsetY, DefaultOffset);
    shadow.Distance = std::llround(std::hypot(x, y));
    shadow.Direction = std::atan2(y, x) * 180 / std::numbers::pi;
    // atan2 yields -180 to 180, so an upward shadow at -90 becomes 270.
    if (shadow.Direction < 0) shadow.Direction += 360;
    shadow.Color = options.GetColor(EscherShadowColor, DefaultShadowColor, true, workbook, StoredOpacity(options));
    return true;
}

} // namespace sorvelin::engine
