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
    const TLabColor target = TLabColor::FromUIColor(color);
    // The first entry of the smallest distance, among the entries `take` accepts; 0 when none.
    auto nearest = [&](auto take, double& distance) {
        std::int32_t best = 0;
        for (std::int32_t i = 1; i <= ColorPaletteCount(); ++i) {
            if (!take(i)) continue;
            const double d = TLabColor::Distance(target, TLabColor::FromUIColor(GetColorPalette(i)));
            if (best == 0 || d < distance) {
                best = i;
                distance = d;
            }
            if (d == 0) break;
        }
        return best;
    };
    double distance = 0;
    const std::int32_t overall = nearest([](std::int32_t) { return true; }, distance);
    if (used.empty()) return overall;
    for (std::size_t i = 0; i < 3 && i < used.size(); ++i)
        used[i] = true;
    auto flag = [&](std::int32_t i) {
        if (static_cast<std::size_t>(i) < used.size()) used[static_cast<std::size_t>(i)] = true;
        return i;
    };
    if (distance == 0) return flag(overall);
    double freeDistance = 0;
    const std::int32_t free = nearest(
        [&](std::int32_t i) { return static_cast<std::size_t>(i) < used.size() && !used[static_cast<std::size_t>(i)]; },
        freeDistance);
    if (free == 0) return flag(overall);
    if (freeDistance != 0) SetColorPalette(free, color);
    return flag(free);
}

} // namespace sorvelin::engine
