#pragma once
// The last BIFF colour index computed for a colour against one workbook, kept
// by records that write the same colour many times (fonts, cell formats).
#include <cstdint>

#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/ExcelColor.h"

namespace sorvelin::engine {

struct TColorIndexCache {
    TExcelColor Color;
    std::uint32_t Argb = 0;
    // The theme's colour when Color is a theme colour.
    TDrawingColor ThemeColor;
    // BIFF index - 7.
    std::int32_t PaletteIndex = 0;
    std::int32_t PaletteVersion = 0;

    // Valid only while the workbook's palette version, the colour, the theme's
    // colour and the palette entry's exact value are all as cached.
    static bool TryGetIndex(const TColorIndexCache& cache, const TExcelColor& color, IValueWorkbook* workbook,
                            std::int32_t& index);
};

} // namespace sorvelin::engine
