#pragma once
// The engine's workbook object as the rest of the engine sees it. Only the
// operations other engine parts already call are declared so far; the workbook
// implementation (TXlsFile) overrides them.
#include <cstdint>
#include <string>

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

    // The workbook's palette colour at a 1-based index (1 to 56). The rich-text
    // code asks for it; until workbooks have a palette this answers the empty colour.
    virtual TUIColor GetColorPalette(int32_t index) { return TUIColor::Empty(); }
};

} // namespace sorvelin::engine
