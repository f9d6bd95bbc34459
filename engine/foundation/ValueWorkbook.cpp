/*
 * Supplies a workbook's default colour lookups: a linear search of the 56 palette entries by
 * L*a*b* distance, and a fixed theme table. The search reads the palette through the virtual
 * GetColorPalette, so overriding that changes its answers.
 */
#include "engine/foundation/ValueWorkbook.h"

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/LabColor.h"

namespace sorvelin::engine {

int32_t IValueWorkbook::NearestColorIndex(TUIColor color) {
    const TLabColor target = ColorToLab(color);
    int32_t best = 1;
    double bestDistance = 0;
    for (int32_t i = 1; i <= 56; ++i) {
        const double d = LabDistance(target, ColorToLab(GetColorPalette(i)));
        // Nothing can be nearer than distance 0, so the search ends here.
        if (d == 0) return i;
        // A later entry must be strictly nearer.
        if (i == 1 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

TDrawingColor IValueWorkbook::GetColorTheme(TThemeColor themeColor) {
    // The built-in colour scheme, in the engine's order (light before dark).
    static constexpr uint32_t BuiltIn[] = {0,        0,        0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
                                           0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};
    const auto i = static_cast<int32_t>(themeColor);
    // The check guards the twelve-entry table; its first two entries are placeholders, since those
    // indexes return system colours before it is read.
    if (i < 0 || i > 11) Raise(TEngineError::ColorEnumInvalid, {u"Theme"});
    if (i == 0) return TDrawingColor::FromSystem(TSystemColors::Window);
    if (i == 1) return TDrawingColor::FromSystem(TSystemColors::WindowText);
    const uint32_t rgb = BuiltIn[i];
    return TDrawingColor::FromRgb(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                  static_cast<uint8_t>(rgb));
}

} // namespace sorvelin::engine
