#pragma once
// The engine's workbook object as the rest of the engine sees it. Only the
// operations other engine parts already call are declared so far; the workbook
// implementation (TXlsFile) overrides them.
#include <cstdint>
#include <string>

#include "engine/formats/DrawingColor.h"
#include "engine/formats/DvrFont.h"
#include "engine/formats/UIColor.h"

namespace sorvelin::engine {

class TExcelFile {
public:
    virtual ~TExcelFile() = default;

    // Index of a font equal to font in the workbook's font list, the font being added
    // when there is none. Indexes count the BIFF way: 4 is never used.
    virtual int32_t AddFont(const TDvrFont& font) = 0;
    // The font with a BIFF font index; 4, a negative index or one past the list gives
    // font 0, an empty list the default font.
    virtual TDvrFont GetFont(int32_t index) = 0;
    // The name of a sheet, 1-based.
    virtual std::u16string GetSheetName(int32_t sheetIndex) = 0;

    // Palette entries and theme colours. The defaults answer for a workbook that
    // keeps the default palette and the built-in theme.

    static constexpr int32_t ColorPaletteCount() { return 56; }
    // The palette colour at a 1-based index; adapter error 31 outside 1..56.
    virtual TUIColor GetColorPalette(int32_t index);
    // 1-based index of the palette entry nearest to the colour in L*a*b*; the
    // first of equally near entries wins.
    virtual int32_t NearestColorIndex(TUIColor color);
    // Grows with every change of the palette; 0 without a palette of its own.
    virtual int32_t PaletteVersion() { return 0; }
    // The theme's definition of a theme colour.
    virtual TDrawingColor GetColorTheme(TThemeColor themeColor);
};

} // namespace sorvelin::engine
