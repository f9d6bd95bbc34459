#include "engine/api/XlsFile.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/LabColor.h"
#include "engine/model/Workbook.h"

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

} // namespace sorvelin::engine
