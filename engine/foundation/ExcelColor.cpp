#include "engine/foundation/ExcelColor.h"

#include <cmath>

#include "engine/foundation/NumberText.h"

namespace sorvelin::engine {

namespace {

double ClampTint(double tint) {
    if (std::isnan(tint) || tint < -1) return -1;
    return tint > 1 ? 1 : tint;
}

// The fields that do not belong to the colour's type hold these values.
TExcelColor Blank(TColorType type) {
    TExcelColor c;
    c.ColorType = type;
    c.RGB = 0xFFFFFFFF;
    c.Index = -9;
    c.Theme = TThemeColor::None;
    return c;
}

} // namespace

TExcelColor TExcelColor::FromAutomatic(TAutomaticColor kind) {
    TExcelColor c = Blank(TColorType::Automatic);
    c.AutomaticKind = kind;
    return c;
}

TExcelColor TExcelColor::FromArgbValue(uint32_t argb) {
    return FromArgbWithTint(argb, 0);
}

TExcelColor TExcelColor::FromArgbWithTint(uint32_t argb, double tint) {
    TExcelColor c = Blank(TColorType::RGB);
    c.RGB = argb;
    c.Tint = ClampTint(tint);
    return c;
}

TExcelColor TExcelColor::FromRgb(uint8_t red, uint8_t green, uint8_t blue, double tint) {
    return FromArgbWithTint(0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue,
                            tint);
}

int32_t TExcelColor::CompareTo(const TExcelColor& a, const TExcelColor& b) {
    if (a.ColorType != b.ColorType)
        return CompareInt(static_cast<int32_t>(a.ColorType), static_cast<int32_t>(b.ColorType));
    const int tint = CompareDouble(RoundTo8Digits(a.Tint), RoundTo8Digits(b.Tint));
    if (tint != 0) return tint;
    switch (a.ColorType) {
    case TColorType::Automatic:
        return CompareInt(static_cast<int32_t>(a.AutomaticKind), static_cast<int32_t>(b.AutomaticKind));
    case TColorType::RGB:
        return CompareInt(a.RGB, b.RGB);
    case TColorType::Theme:
        return CompareInt(static_cast<int32_t>(a.Theme), static_cast<int32_t>(b.Theme));
    case TColorType::Indexed:
        return CompareInt(a.Index, b.Index);
    }
    return 0;
}

} // namespace sorvelin::engine
