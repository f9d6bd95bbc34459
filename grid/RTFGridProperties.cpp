// The grid's visual answers that the RTF writer asks for: fixed cells, a cell's
// font, background and alignment, its graphic and its picture.
#include "grid/StringGrid.h"

namespace sorvelin::grid {

// Right columns and footers count back from the end: with FAllColCount 10 and FFixedRightCols 2,
// columns 8 and 9 are fixed.
bool TStringGrid::IsFixed(int32_t col, int32_t row) const {
    return col < FFixedCols || row < FFixedRows || (FFixedRightCols > 0 && col >= FAllColCount - FFixedRightCols) ||
           (FFixedFooters > 0 && row >= FRowCount - FFixedFooters);
}

// font and ha are overwritten whatever they held, but brush changes only when the cell names a
// colour, so the caller must put its default there first.
void TStringGrid::GetVisualProperties(int32_t col, int32_t row, bool remap, TColor& brush, TFont& font,
                                      TAlignment& ha) const {
    const int32_t c = remap ? RealColIndex(col) : col;
    font = Font;
    if (FixedFontBold && IsFixed(c, row)) font.Bold = true;
    ha = ColumnAlignment(c);
    if (!HasCellProperties(c, row)) return;
    const TCellProperties& p = CellProperties(c, row);
    if (p.BrushColor != platform::clNone) brush = p.BrushColor;
    if (p.FontColor != platform::clNone) font.Color = p.FontColor;
    // Styles are or-ed: a cell can add bold or italic to the grid's font but cannot take it away,
    // and a fixed cell made bold above stays bold.
    font.Bold = font.Bold || p.FontBold;
    font.Italic = font.Italic || p.FontItalic;
    font.Underline = font.Underline || p.FontUnderline;
    font.StrikeOut = font.StrikeOut || p.FontStrikeOut;
    if (!p.FontName.empty()) font.Name = p.FontName;
    if (p.FontSize > 0) font.Size = p.FontSize;
    if (p.HasAlignment) ha = p.Alignment;
}

TStringGrid::TCellGraphic TStringGrid::GetCellGraphic(int32_t col, int32_t row) const {
    TCellGraphic g;
    if (!HasCellProperties(col, row)) return g;
    const TCellProperties& p = CellProperties(col, row);
    switch (p.CellType) {
    case TCellType::ctCheckBox:
    case TCellType::ctDataCheckBox:
    case TCellType::ctTriStateCheckBox:
        g.CellType = p.CellType;
        g.CellBoolean = p.CheckState == TCheckState::csChecked;
        break;
    case TCellType::ctBitmap:
    case TCellType::ctIcon:
        // Without a picture g keeps its default type, so the caller is not told of a bitmap that
        // is not there.
        if (p.Picture) {
            g.CellType = p.CellType;
            g.Bitmap = p.Picture;
        }
        break;
    default:
        break;
    }
    return g;
}

std::shared_ptr<const platform::TBitmap> TStringGrid::GetPicture(int32_t col, int32_t row) const {
    if (!HasCellProperties(col, row)) return nullptr;
    const TCellProperties& p = CellProperties(col, row);
    // Pictures of ctBitmap and ctIcon cells come from GetCellGraphic; answering for ctNone alone
    // keeps one picture from being reported by both methods.
    return p.CellType == TCellType::ctNone ? p.Picture : nullptr;
}

} // namespace sorvelin::grid
