#pragma once
// What the value records and the rich-text code ask of a workbook: its fonts, its
// palette and its sheet names. The workbook object (IValueWorkbook) implements it, so
// this folder never reaches up to it.
#include <cstdint>
#include <string>

#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/DvrFont.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

class IValueWorkbook {
public:
    virtual ~IValueWorkbook() = default;

    // Index of a font equal to font in the workbook's font list, the font being added
    // when there is none. Indexes count the BIFF way: 4 is never used.
    virtual int32_t AddFont(const TDvrFont& font) = 0;
    // The font with a BIFF font index; 4, a negative index or one past the list gives
    // font 0, an empty list the default font.
    virtual TDvrFont GetFont(int32_t index) = 0;
    // The name of a sheet, 1-based.
    virtual std::u16string GetSheetName(int32_t sheetIndex) = 0;

    // The workbook's palette colour at a 1-based index (1 to 56). The rich-text
    // code asks for it; until workbooks have a palette this answers the empty colour.
    virtual TUIColor GetColorPalette(int32_t index) { return TUIColor::Empty(); }
    // 1-based index of the palette entry nearest to the colour in L*a*b*; the
    // first of equally near entries wins.
    virtual int32_t NearestColorIndex(TUIColor color);
    // Grows with every change of the palette; 0 without a palette of its own.
    virtual int32_t PaletteVersion() { return 0; }
    // The theme's definition of a theme colour; by default the built-in scheme's.
    virtual TDrawingColor GetColorTheme(TThemeColor themeColor);
};

} // namespace sorvelin::engine
