
/*
 * Reads and edits the workbook's palette, theme and default font, and matches arbitrary colours to
 * a palette entry or a theme colour. Palette indexes count from 1 in the workbook object's methods
 * and from 0 in the workbook globals, so calls between the two shift by one. A colour the palette
 * lacks gets in by overwriting an entry that nothing has claimed, tracked in flag tables indexed
 * from 1. Theme edits install a fresh copy in the theme record and then mark that record changed.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/TXO.h"
#include "engine/formats/BorderList.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/PaletteRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FirstError.h"
#include "engine/foundation/LabColor.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

// With no workbook the base class answers; otherwise index 1 reads entry 0 of the globals.
TUIColor TXlsFile::GetColorPalette(std::int32_t index) {
    if (index < 1 || index > ColorPaletteCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {index, u"Palette Color Index", 1, 56});
    if (!FImpl->HasWorkbook()) return TExcelFile::GetColorPalette(index);
    return FImpl->BoundGlobals().GetPaletteColor(index - 1);
}

void TXlsFile::SetColorPalette(std::int32_t index, TUIColor color) {
    CheckWorkbookOpen();
    if (index < 1 || index > ColorPaletteCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {index, u"Palette Color Index", 1, 56});
    FImpl->BoundGlobals().SetPaletteColor(index - 1, color);
}

// Without flags this is a plain lookup and the palette stays as it is. With flags the call may
// rewrite an entry: the flags are indexed like the palette, from 1, so 56 colours need 57 of them,
// and the returned index is flagged so that the next call with the same span leaves it alone.
std::int32_t TXlsFile::GetNearestColorIndex(TUIColor color, std::span<bool> used) {
    const std::int32_t overall = NearestColorIndex(color);
    if (used.empty()) return overall;
    // Slot 0 is no entry; flagging 1 and 2 keeps the first two colours from being overwritten.
    // They can still be returned when they match.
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
    // Entries beyond the end of a short span are not candidates, since they could not be flagged.
    for (std::int32_t i = 1; i <= ColorPaletteCount() && static_cast<std::size_t>(i) < used.size(); ++i) {
        if (used[static_cast<std::size_t>(i)]) continue;
        const double d = distance(i);
        if (free == 0 || d < freeDistance) {
            free = i;
            freeDistance = d;
        }
        if (d == 0) break;
    }
    // With every candidate taken, the nearest existing colour has to do and the palette is not
    // changed.
    if (free == 0) return flag(overall);
    // For example, with 3 to 8 flagged and entry 9 the nearest of the rest, entry 9 becomes the
    // wanted colour and 9 is returned.
    if (freeDistance != 0) SetColorPalette(free, color);
    return flag(free);
}

bool TXlsFile::PaletteContainsColor(const TExcelColor& color) {
    const std::int64_t rgb = color.GetRgb();
    if (!FImpl->HasWorkbook()) return false;
    // The alpha byte is forced to opaque before comparing, so 0x00FF0000 is looked up as
    // 0xFFFF0000.
    return FImpl->BoundGlobals().PaletteContainsColor(
        TUIColor::FromArgbValue(0xFF000000u | static_cast<std::uint32_t>(rgb)));
}

// Gives 0 when the globals hold no palette object, even though single colours can still be asked
// for by index.
std::int32_t TXlsFile::GetPaletteEntryCount() {
    return FImpl->HasWorkbook() && FImpl->BoundGlobals().Palette() ? ColorPaletteCount() : 0;
}

// A theme changed through the workbook object: a copy of it takes the change,
// so that workbooks sharing the theme keep theirs, and the record is marked changed.
static void ChangeTheme(TWorkbookGlobals& globals, const std::function<void(TTheme&)>& change) {
    TThemeRef copy = globals.GetTheme()->Clone();
    // The change runs before the copy is installed, so if it throws, the workbook keeps its old
    // theme.
    change(*copy);
    globals.ThemeRecord().SetTheme(std::move(copy));
    globals.ThemeRecord().ThemeChanged();
}

void TXlsFile::SetColorTheme(TThemeColor themeColor, const TDrawingColor& color) {
    CheckWorkbookOpen();
    ChangeTheme(FImpl->BoundGlobals(),
                [&](TTheme& theme) { theme.GetElements().GetColorScheme().SetColor(themeColor, color); });
}

// Kind 2 sets the major font and kind 1 the minor one; other kinds return silently, even before
// the check for an open workbook.
void TXlsFile::SetThemeFont(std::int32_t fontKind, const TThemeFont& font) {
    if (fontKind != 1 && fontKind != 2) return;
    CheckWorkbookOpen();
    ChangeTheme(FImpl->BoundGlobals(), [&](TTheme& theme) {
        if (fontKind == 2)
            theme.GetElements().GetFontScheme().SetMajorFont(font.Clone());
        else
            theme.GetElements().GetFontScheme().SetMinorFont(font.Clone());
    });
}

// The reference is to the theme held now. A later theme change installs another object, so callers
// that need a lasting theme should take GetThemeCopy.
const TTheme& TXlsFile::GetTheme() {
    CheckWorkbookOpen();
    return *FImpl->BoundGlobals().GetTheme();
}

std::shared_ptr<TTheme> TXlsFile::GetThemeCopy() {
    return GetTheme().Clone();
}

void TXlsFile::SetTheme(const TTheme& theme) {
    CheckWorkbookOpen();
    FImpl->BoundGlobals().ThemeRecord().SetTheme(theme.Clone());
    FImpl->BoundGlobals().ThemeRecord().ThemeChanged();
}

void TXlsFile::SetDefaultFont(const TDvrFont& font) {
    CheckWorkbookOpen();
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    // The font the Normal style's format uses, as GetDefaultFont reads it.
    std::int32_t index = 0;
    if (globals.GetStyleXF().Count() > 0) {
        std::int32_t xf = globals.GetStyles().IndexOfStyle(u"Normal");
        // A missing Normal style, or an index past the style formats, falls back to format 0; with
        // no style formats at all, font 0 is replaced.
        if (xf < 0 || xf >= globals.GetStyleXF().Count()) xf = 0;
        index = globals.GetStyleXF().GetItem(xf)->FontIndex();
    }
    globals.GetFonts().SetFont(index, font);
    // The cached width belongs to the previous font, so it is reset.
    SetCachedFontWidth(TCachedFontWidth());
}

void TXlsFile::FitPaletteToUsedColors() {
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    globals.GetCellXF().FillFreePaletteEntries(ColorPaletteCount() + 1, globals, this,
                                               [&globals](std::int32_t entry, std::uint32_t argb) {
                                                   globals.SetPaletteColor(entry, TUIColor::FromArgbValue(argb));
                                               });
}

// Gives the object texts' missing colours palette entries that cells and fonts do not need, and
// adds a step to undo that puts the palette back. The step holds the globals by reference, so it
// must run while the workbook still exists.
void FitObjectTextColorsInPalette(TXlsFile& file, TUndoSteps& undo) {
    TWorkbook& workbook = TXlsFileInside::Workbook(file);
    TWorkbookGlobals& globals = workbook.Globals();
    // The colours of object texts the palette does not hold, in the order the sheets show them.
    std::vector<std::uint32_t> wanted;
    for (std::int32_t i = 0; i < workbook.Sheets().Count(); ++i) {
        const auto* drawing = dynamic_cast<const TDrawing*>(workbook.Sheets().GetItem(i).Drawing());
        if (!drawing) continue;
        drawing->ForEachClientData([&](TBaseClientData& data) {
            const auto* txo = dynamic_cast<const TTXO*>(&data);
            if (!txo) return;
            txo->ForEachFont([&](const TDvrFont& font) {
                if (font.Color.IsAutomatic() || font.Color.ColorType == TColorType::Indexed) return;
                // Made opaque, so that colours differing only in alpha ask for one entry between
                // them.
                const std::uint32_t argb = 0xFF000000u | TExcelColor::ToUIColor(font.Color, &file).ToArgb();
                if (globals.PaletteContainsColor(TUIColor::FromArgbValue(argb))) return;
                if (std::find(wanted.begin(), wanted.end(), argb) == wanted.end()) wanted.push_back(argb);
            });
        });
    }
    if (wanted.empty()) return;

    // Entries that anything of the cells points at, or that their colours come nearest to, stay as they are.
    const std::int32_t count = file.ColorPaletteCount();
    // Indexed from 1 like the palette, hence the extra slot.
    std::vector<bool> used(static_cast<std::size_t>(count) + 1, false);
    TUsedColorDictionary colors;
    for (const TXFRecordList* list : {&globals.GetStyleXF(), &globals.GetCellXF()})
        for (std::int32_t i = 0; i < list->Count(); ++i)
            list->GetItem(i)->CollectUsedColors(used, globals.GetFonts(), &file, &colors, globals.GetPatterns(),
                                                globals.GetBorders());
    const TFontRecordList& fonts = globals.GetFonts();
    for (std::int32_t i = 0; i < fonts.Count(); ++i) {
        const TExcelColor& color = fonts.GetItem(i)->Color();
        if (color.ColorType == TColorType::Indexed) {
            const std::int32_t index = color.GetIndex();
            if (index >= 1 && index <= count) used[static_cast<std::size_t>(index)] = true;
        } else if (!color.IsAutomatic()) {
            colors.Add(TExcelColor::ToUIColor(color, &file).ToArgb());
        }
    }
    // Non-indexed colours claim the entry they now come nearest to; overwriting it would shift how
    // they look when matched to the palette.
    for (const std::uint32_t argb : colors.Values())
        used[static_cast<std::size_t>(file.NearestColorIndex(TUIColor::FromArgbValue(0xFF000000u | argb)))] = true;

    // Free entries are taken from the end of the palette: charts take their automatic colours from its middle.
    const bool hadPalette = globals.Palette() != nullptr;
    std::vector<std::pair<std::int32_t, TUIColor>> before;
    std::size_t next = 0;
    // Entries 1 and 2 are never taken, and wanted colours left over when the free entries run out
    // get none. With 56 and 54 used and two colours wanted, 55 takes the first and 53 the second,
    // saved as entries 54 and 52.
    for (std::int32_t index = count; index >= 3 && next < wanted.size(); --index) {
        if (used[static_cast<std::size_t>(index)]) continue;
        before.emplace_back(index - 1, globals.GetPaletteColor(index - 1));
        globals.SetPaletteColor(index - 1, TUIColor::FromArgbValue(wanted[next++]));
    }
    undo.Add([&globals, hadPalette, before = std::move(before)] {
        // Where there was no palette before, undoing removes it whole instead of restoring single
        // entries.
        if (!hadPalette) {
            globals.SetPalette(nullptr);
            return;
        }
        for (const auto& [entry, color] : before)
            globals.SetPaletteColor(entry, color);
    });
}

// Returns the theme colour closest in hue and saturation, with the tint that brings its luminance
// to the wanted one. Luminance does not count in the distance; it only settles ties.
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
        // Between equal distances the smaller tint wins, so tints of 0.4 and -0.1 pick the second;
        // if those match in size too, the earlier theme colour stays.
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
