/*
 * Turns a workbook's default font into the character widths and factors used to convert row
 * heights and column widths. Functions that need a width call DefaultCharWidth or SpaceWidth,
 * which take the measurement cached at the IRowColSize provider or measure a UI font and store the
 * result back. The cache remembers the font and scaling it was made for, so a change of either
 * leads to a new measurement without an explicit reset. The remaining functions convert default
 * column widths, pick default row heights and translate between engine fonts and UI fonts.
 */
#include "engine/foundation/ExcelMetrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/NumberText.h"

namespace sorvelin::engine {

namespace {

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Truncates toward zero. The negated range test also catches NaN, for which both comparisons are
// false, so the cast never sees a value that int32 cannot hold.
std::int32_t ToInt(double value) {
    const double t = std::trunc(value);
    if (!(t >= std::numeric_limits<std::int32_t>::min() && t <= std::numeric_limits<std::int32_t>::max()))
        throw EDevuRerException(TEngineError::RangeCheck);
    return static_cast<std::int32_t>(t);
}

// Measures the default font and stores the result in the provider's cache.
TCachedFontWidth Measure(IRowColSize& provider, const TDvrFont& font) {
    const std::int32_t scaling = provider.GetScreenScaling();
    // Scaling is a percentage of 96 dpi: 100 gives 96 and 150 gives 144.
    const double dpi = std::trunc(RoundValue(scaling * 0.96));
    auto ui = CreateUIFontWithFallback(font.Name, ExcelMetrics::UIFontStyle(font), font.Size20 / 20.0);
    // The space width stays unrounded, while both digit widths are rounded to whole pixels.
    const double space = ui->StringWidth(u" ", dpi);
    const double digit96 = RoundValue(ui->StringWidth(u"0", 96));
    const double digitScreen = dpi == 96 ? digit96 : RoundValue(ui->StringWidth(u"0", dpi));
    TCachedFontWidth cache;
    cache.Set(font, scaling, digit96, digitScreen, space);
    provider.SetCachedFontWidth(cache);
    return cache;
}

// A cache that was never filled has font size 0 and scaling 0, so it does not match a real font
// and a measurement follows.
TCachedFontWidth CachedOrMeasured(IRowColSize& provider, const TDvrFont& font) {
    TCachedFontWidth cache;
    provider.GetCachedFontWidth(cache);
    if (cache.Matches(font, provider.GetScreenScaling())) return cache;
    return Measure(provider, font);
}

// Halving the units per pixel makes a column take twice the pixels while formulas are shown.
double ShowFormulasFactor(IRowColSize& provider) {
    return provider.GetShowFormulas() ? 0.5 : 1.0;
}

} // namespace

void TCachedFontWidth::Set(const TDvrFont& font, std::int32_t scaling, double digit96, double digitScreen,
                           double spaceScreen) {
    DigitWidth96 = digit96;
    DigitWidthScreen = digitScreen;
    SpaceWidthScreen = spaceScreen;
    FontName = font.Name;
    FontSize = font.Size20;
    FontStyle = font.Style;
    ScreenScaling = scaling;
}

bool TCachedFontWidth::Matches(const TDvrFont& font, std::int32_t scaling) const {
    return SameTextAscii(FontName, font.Name) && FontSize == font.Size20 && FontStyle == font.Style &&
           ScreenScaling == scaling;
}

namespace ExcelMetrics {

double DefaultCharWidth(IRowColSize& provider, bool useScreenScaling) {
    const double scale = useScreenScaling ? provider.GetScreenScaling() / 100.0 : 1.0;
    TDvrFont font;
    provider.GetDefaultFont(font);
    // Regular Arial at 10 points (200 twentieths) and Calibri at 11 points (220) skip the cache
    // and the UI font. Without useScreenScaling the scale is 1 whatever the provider's scaling is.
    if (scale == 1.0 && font.Style == 0 &&
        ((SameTextAscii(font.Name, u"ARIAL") && font.Size20 == 200) ||
         (SameTextAscii(font.Name, u"CALIBRI") && font.Size20 == 220)))
        return 7 * scale;
    const TCachedFontWidth cache = CachedOrMeasured(provider, font);
    return useScreenScaling ? cache.DigitWidthScreen : cache.DigitWidth96;
}

double SpaceWidth(IRowColSize& provider) {
    TDvrFont font;
    provider.GetDefaultFont(font);
    return CachedOrMeasured(provider, font).SpaceWidthScreen;
}

double RowMultDisplay(IRowColSize& provider) {
    return provider.GetHeightCorrection() * 14.83;
}

double ColMultDisplay(IRowColSize& provider) {
    // With a 7 pixel digit this is 256 / 7, about 36.57 units a pixel, or 18.29 while formulas are
    // shown.
    return ShowFormulasFactor(provider) * 256.0 / DefaultCharWidth(provider, false);
}

double ColMult(IRowColSize& provider) {
    return ShowFormulasFactor(provider) * 33.358 * 7 / DefaultCharWidth(provider, false) *
           provider.GetWidthCorrection();
}

std::int32_t DefColWidthToWidth(std::int32_t chars) {
    // The counts 8 and 10 have fixed widths that the formula would miss: for 8 it gives 2352, not
    // 2340. A count of 9 gives 9.43 * 256 * 1.09, rounded to 2631.
    if (chars == 8) return 2340;
    if (chars == 10) return 2925;
    return ToInt(RoundValue((chars + 0.43) * 256 * 1.09));
}

std::int32_t WidthToDefColWidth(std::int32_t width) {
    if (width == 2340) return 8;
    if (width == 2925) return 10;
    return ToInt(RoundValue(width / 256.0 / 1.09 - 0.43));
}

std::int32_t DefaultRowHeightForFont(const TDvrFont& font) {
    if (font.Size20 < 160) {
        static constexpr std::array<std::int32_t, 9> heights{105, 105, 105, 120, 135, 165, 165, 180, 180};
        // Sizes just under 8 points can round up to 8, hence nine entries: size 158 is 7.9 points
        // and uses the last one. The clamp keeps negative sizes inside the table.
        const std::int32_t p = ToInt(RoundValue(font.Size20 / 20.0));
        return heights[static_cast<std::size_t>(std::clamp(p, 0, 8))];
    }
    if (font.Size20 == 200 && font.Style == 0 &&
        (SameTextAscii(font.Name, u"ARIAL") || SameTextAscii(font.Name, u"TIMES NEW ROMAN")))
        return 255;
    auto ui = CreateUIFontWithFallback(font.Name, UIFontStyle(font), font.Size20 / 20.0);
    return ToInt(ui->Height(75) * 20.87 + 5);
}

std::uint32_t UIFontStyle(const TDvrFont& font) {
    return font.Style & 3u;
}

void UnderlineAndStrikeStyle(const TDvrFont& font, std::uint32_t& style) {
    // The caller's flags are overwritten, not merged. Accounting underlines become plain ones, so
    // they do not survive a round trip through DvrFontFromUIFont.
    style = 0;
    switch (font.Underline) {
    case TDvrUnderline::Single:
    case TDvrUnderline::SingleAccounting:
        style |= TUIFontStyle::Underline;
        break;
    case TDvrUnderline::Double:
    case TDvrUnderline::DoubleAccounting:
        style |= TUIFontStyle::DoubleUnderline;
        break;
    default:
        break;
    }
    if (font.Style & TDvrFontStyle::StrikeOut) style |= TUIFontStyle::Strikeout;
}

// Bold and italic come from the UI font, but strikeout and underline only from underlineAndStrike,
// in the form UnderlineAndStrikeStyle produces. Double underline wins when both underline flags
// are set. An 11 point font at zoom 0.5 gets size 110.
void DvrFontFromUIFont(const TUIFont& font, const TExcelColor& color, std::uint32_t underlineAndStrike, double zoom,
                       TDvrFont& result) {
    result = TDvrFont();
    result.Name = font.Name();
    result.Size20 = ToInt(RoundValue(font.SizeInPoints() * 20 * zoom));
    const std::uint32_t style = font.Style();
    if (style & TUIFontStyle::Italic) result.Style |= TDvrFontStyle::Italic;
    if (style & TUIFontStyle::Bold) result.Style |= TDvrFontStyle::Bold;
    if (underlineAndStrike & TUIFontStyle::Strikeout) result.Style |= TDvrFontStyle::StrikeOut;
    result.Color = color;
    result.Underline = (underlineAndStrike & TUIFontStyle::DoubleUnderline) ? TDvrUnderline::Double
                       : (underlineAndStrike & TUIFontStyle::Underline)     ? TDvrUnderline::Single
                                                                            : TDvrUnderline::None;
}

} // namespace ExcelMetrics

} // namespace sorvelin::engine
