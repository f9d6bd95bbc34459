/*
 * Holds a named list of theme colours and compares it with a fixed built-in set that
 * DefaultThemeColor supplies. Construction goes through Reset, so a new scheme is already the
 * built-in one. GetColor and SetColor both pass CheckIndex before touching the vector, because
 * SetColors and the mutable GetColors can leave it with any length.
 */
#include "engine/foundation/ThemeColorScheme.h"

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t ThemeColorCount = 12;

TDrawingColor Rgb(std::uint32_t rgb) {
    // The casts keep the low eight bits, so 0x1F497D splits into 0x1F red, 0x49 green and 0x7D
    // blue.
    return TDrawingColor::FromRgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                  static_cast<std::uint8_t>(rgb));
}

} // namespace

TDrawingColor DefaultThemeColor(TThemeColor index) {
    switch (index) {
    case TThemeColor::Background1:
        // This first pair refers to system colours instead of holding RGB values like the other
        // ten.
        return TDrawingColor::FromSystem(TSystemColors::Window);
    case TThemeColor::Foreground1:
        return TDrawingColor::FromSystem(TSystemColors::WindowText);
    case TThemeColor::Background2:
        return Rgb(0xEEECE1);
    case TThemeColor::Foreground2:
        return Rgb(0x1F497D);
    case TThemeColor::Accent1:
        return Rgb(0x4F81BD);
    case TThemeColor::Accent2:
        return Rgb(0xC0504D);
    case TThemeColor::Accent3:
        return Rgb(0x9BBB59);
    case TThemeColor::Accent4:
        return Rgb(0x8064A2);
    case TThemeColor::Accent5:
        return Rgb(0x4BACC6);
    case TThemeColor::Accent6:
        return Rgb(0xF79646);
    case TThemeColor::HyperLink:
        return Rgb(0x0000FF);
    case TThemeColor::FollowedHyperLink:
        return Rgb(0x800080);
    default:
        Raise(TEngineError::ColorEnumInvalid, {u"Theme"});
    }
}

TThemeColorScheme::TThemeColorScheme() {
    Reset();
}

void TThemeColorScheme::Reset() {
    FName = u"Office";
    FColors.clear();
    for (std::int32_t i = 0; i < ThemeColorCount; ++i)
        FColors.push_back(DefaultThemeColor(static_cast<TThemeColor>(i)));
}

TThemeColorSchemeRef TThemeColorScheme::Clone() const {
    auto copy = std::make_shared<TThemeColorScheme>();
    copy->FName = FName;
    copy->FColors = FColors;
    return copy;
}

bool TThemeColorScheme::IsStandard() const {
    // The length test comes first because the loop indexes twelve entries without further checks.
    if (FName != u"Office" || FColors.size() != ThemeColorCount) return false;
    for (std::int32_t i = 0; i < ThemeColorCount; ++i)
        if (!TDrawingColor::Equals(FColors[static_cast<std::size_t>(i)],
                                   DefaultThemeColor(static_cast<TThemeColor>(i))))
            return false;
    return true;
}

std::size_t TThemeColorScheme::CheckIndex(TThemeColor index) const {
    const auto i = static_cast<std::int32_t>(index);
    // Two bounds apply: index 11 passes the first but fails the second when SetColors left only
    // eight colours.
    if (i < 0 || i >= ThemeColorCount || static_cast<std::size_t>(i) >= FColors.size())
        Raise(TEngineError::ColorEnumInvalid, {u"Theme"});
    return static_cast<std::size_t>(i);
}

TDrawingColor TThemeColorScheme::GetColor(TThemeColor index) const {
    return FColors[CheckIndex(index)];
}

void TThemeColorScheme::SetColor(TThemeColor index, const TDrawingColor& color) {
    const std::size_t i = CheckIndex(index);
    // An entry that was itself a theme colour would point back into a scheme instead of giving a
    // colour.
    if (color.ColorType == TDrawingColorType::Theme) Raise(TEngineError::ThemeColorThemed);
    FColors[i] = color;
}

TThemeColorSchemeRef CreateDefaultColorScheme() {
    return std::make_shared<TThemeColorScheme>();
}

} // namespace sorvelin::engine
