#pragma once
// Row heights and column widths between grid pixels and the engine's units (twips for
// rows, 1/256 of the default font's "0" for columns), for one workbook.
#include <cstdint>

namespace sorvelin::engine {
class TXlsFile;
}
namespace sorvelin::grid {
class TStringGrid;
}

namespace sorvelin::bridge {

// The highest row (twips) and the widest column (1/256 of a "0", 255 characters) a sheet holds.
constexpr int32_t kWidestRowHeight = 8190;
constexpr int32_t kWidestColWidth = 255 * 256;

class TGridExcelUnits {
public:
    // Measures the workbook's default font once; the workbook must be open.
    explicit TGridExcelUnits(engine::TXlsFile& xls);

    double RowMult() const { return FRowMult; } // twips per screen pixel
    double ColMult() const { return FColMult; } // width units per screen pixel

    // Workbook to grid at zoom z, with the grid's text offset and screen scale.
    int32_t RowHeightToPixels(int32_t twips, double zoom, const grid::TStringGrid& grid) const;
    int32_t ColWidthToPixels(int32_t units, double zoom, const grid::TStringGrid& grid) const;
    // Grid to workbook: offset is the text offset taken off the pixels (0 keeps the margins);
    // a result below 1 gives 0, one past what a sheet holds gives the sheet's limit.
    int32_t PixelsToRowHeight(int32_t pixels, int32_t offset, float dpiScale) const;
    int32_t PixelsToColWidth(int32_t pixels, int32_t offset, float dpiScale) const;

private:
    double FRowMult;
    double FColMult;
};

// Pixels summed over grid sizes, at 96 dpi.
int32_t PixelsAt96Dpi(int64_t pixels, float dpiScale);
// Nearest integer, halves to even, as 64 bits; a value no integer of 64 bits holds raises.
int64_t RoundToInt64(double value);
// The same, for a result that must fit 32 bits.
int32_t RoundToInt32(double value);

} // namespace sorvelin::bridge
