#include "engine/api/XlsFile.h"

#include <cmath>

#include "engine/formats/FontRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/LabColor.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

TUIColor TXlsFile::GetColorPalette(std::int32_t index) {
    if (index < 1 || index > ColorPaletteCount()) RaiseAdapterError(31, {index, u"Palette Color Index", 1, 56});
    if (!FWorkbook) return TExcelFile::GetColorPalette(index);
    return BoundGlobals().GetPaletteColor(index - 1);
}

void TXlsFile::SetColorPalette(std::int32_t index, TUIColor color) {
    CheckWorkbookOpen();
    if (index < 1 || index > ColorPaletteCount()) RaiseAdapterError(31, {index, u"Palette Color Index", 1, 56});
    BoundGlobals().SetPaletteColor(index - 1, color);
}

std::int32_t TXlsFile::GetNearestColorIndex(TUIColor color, std::span<bool> used) {
    const std::int32_t overall = NearestColorIndex(color);
    if (used.empty()) return overall;
    for (std::size_t i = 0; i < 3 && i < used.size(); ++i)
        used[i] = true;
    auto flag = [&](std::int32_t i) {
        if (static_cast<std::size_t>(i) < used.size()) used[static_cast<std::size_t>(i)] = true;
        return i;
    };
    const TLabColor target = ColorToLab(color);
    auto distance = [&](std::int32_t i) { return LabDistance(target, ColorToLab(GetColorPalette(i))); };
    if (distance(overall) == 0) return flag(overall);
    // The nearest entry not yet used, the first of equals.
    std::int32_t free = 0;
    double freeDistance = 0;
    for (std::int32_t i = 1; i <= ColorPaletteCount() && static_cast<std::size_t>(i) < used.size(); ++i) {
        if (used[static_cast<std::size_t>(i)]) continue;
        const double d = distance(i);
        if (free == 0 || d < freeDistance) {
            free = i;
            freeDistance = d;
        }
        if (d == 0) break;
    }
    if (free == 0) return flag(overall);
    if (freeDistance != 0) SetColorPalette(free, color);
    return flag(free);
}

bool TXlsFile::PaletteContainsColor(const TExcelColor& color) {
    const std::int64_t rgb = color.GetRgb();
    if (!FWorkbook) return false;
    return BoundGlobals().PaletteContainsColor(TUIColor::FromArgbValue(0xFF000000u | static_cast<std::uint32_t>(rgb)));
}

std::int32_t TXlsFile::GetPaletteEntryCount() {
    return FWorkbook && BoundGlobals().Palette() ? ColorPaletteCount() : 0;
}

// A theme changed through the workbook object: a copy of it takes the change,
// so that workbooks sharing the theme keep theirs, and the record is marked changed.
static void ChangeTheme(TWorkbookGlobals& globals, const std::function<void(TTheme&)>& change) {
    TThemeRef copy = globals.GetTheme()->Clone();
    change(*copy);
    globals.ThemeRecord().SetTheme(std::move(copy));
    globals.ThemeRecord().ThemeChanged();
}

void TXlsFile::SetColorTheme(TThemeColor themeColor, const TDrawingColor& color) {
    CheckWorkbookOpen();
    ChangeTheme(BoundGlobals(),
                [&](TTheme& theme) { theme.GetElements().GetColorScheme().SetColor(themeColor, color); });
}

void TXlsFile::SetThemeFont(std::int32_t fontKind, const TThemeFont& font) {
    if (fontKind != 1 && fontKind != 2) return;
    CheckWorkbookOpen();
    ChangeTheme(BoundGlobals(), [&](TTheme& theme) {
        if (fontKind == 2)
            theme.GetElements().GetFontScheme().SetMajorFont(font.Clone());
        else
            theme.GetElements().GetFontScheme().SetMinorFont(font.Clone());
    });
}

const TTheme& TXlsFile::GetTheme() {
    CheckWorkbookOpen();
    return *BoundGlobals().GetTheme();
}

std::shared_ptr<TTheme> TXlsFile::GetThemeCopy() {
    return GetTheme().Clone();
}

void TXlsFile::SetTheme(const TTheme& theme) {
    CheckWorkbookOpen();
    BoundGlobals().ThemeRecord().SetTheme(theme.Clone());
    BoundGlobals().ThemeRecord().ThemeChanged();
}

void TXlsFile::SetDefaultFont(const TDvrFont& font) {
    CheckWorkbookOpen();
    TWorkbookGlobals& globals = BoundGlobals();
    // The font the Normal style's format uses, as GetDefaultFont reads it.
    std::int32_t index = 0;
    if (globals.GetStyleXF().Count() > 0) {
        std::int32_t xf = globals.GetStyles().IndexOfStyle(u"Normal");
        if (xf < 0 || xf >= globals.GetStyleXF().Count()) xf = 0;
        index = globals.GetStyleXF().GetItem(xf)->FontIndex();
    }
    globals.GetFonts().SetFont(index, font);
    SetCachedFontWidth(TCachedFontWidth());
}

void TXlsFile::FitPaletteToUsedColors() {
    TWorkbookGlobals& globals = BoundGlobals();
    globals.GetCellXF().FillFreePaletteEntries(ColorPaletteCount() + 1, globals, this,
                                               [&globals](std::int32_t entry, std::uint32_t argb) {
                                                   globals.SetPaletteColor(entry, TUIColor::FromArgbValue(argb));
                                               });
}

TThemeColor TXlsFile::NearestColorTheme(TUIColor color, double& tint) {
    CheckWorkbookOpen();
    const THSLColor wanted = THSLColor::FromUIColor(color);
    TThemeColor best = TThemeColor::Background1;
    double bestDistance = 0, bestTint = 0;
    bool found = false;
    for (std::int32_t i = 0; i <= static_cast<std::int32_t>(TThemeColor::FollowedHyperLink); ++i) {
        const auto theme = static_cast<TThemeColor>(i);
        const THSLColor candidate = THSLColor::FromUIColor(TDrawingColor::ToUIColor(GetColorTheme(theme), this));
        // Theme colours weigh saturation by its fifth root, the shared distance by its tenth:
        // squared saturations make the one the other.
        const double distance =
            HueSaturationDistance(candidate.Hue, candidate.Sat * candidate.Sat, wanted.Hue, wanted.Sat * wanted.Sat);
        // The tint turns the theme colour's luminance into the wanted one.
        const double t = TintBetweenLuminances(candidate.Lum, wanted.Lum);
        if (!found || distance < bestDistance || (distance == bestDistance && std::fabs(t) < std::fabs(bestTint))) {
            found = true;
            best = theme;
            bestDistance = distance;
            bestTint = t;
        }
        if (distance == 0 && t == 0) break;
    }
    tint = bestTint;
    return best;
}

} // namespace sorvelin::engine
