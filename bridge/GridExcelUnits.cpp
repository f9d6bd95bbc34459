/*
 * Turns workbook sizes and positions into grid ones and back. The TGridExcelUnits constructor
 * reads the workbook through a TWorkbookSizes adapter and keeps two multipliers, which the const
 * conversions then share without touching the workbook again. Sizes going to the grid pass through
 * RoundToInt64 and RoundToInt32, which raise when a result does not fit; sizes going to the sheet
 * pass through SheetSize, which clamps instead. The TLocationOptions methods shift row and column
 * numbers between the two start cells and raise on overflow.
 */
#include "bridge/GridExcelUnits.h"

#include <cmath>
#include <limits>

#include "bridge/GridExcelOptions.h"
#include "engine/api/CellFormats.h"
#include "engine/api/Units.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "grid/StringGrid.h"

namespace sorvelin::bridge {

using engine::TXlsFile;

namespace {

// Takes the sum already formed in 64 bits, so that it cannot wrap before it is tested; a result
// outside 32 bits raises instead of becoming a wrong row or column.
int32_t Checked(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw engine::EDevuRerException(engine::TEngineError::ArithmeticOverflow);
    return static_cast<int32_t>(value);
}

// What the unit conversions read of the workbook: its default font and correction factors.
class TWorkbookSizes final : public engine::IRowColSize {
public:
    explicit TWorkbookSizes(TXlsFile& xls) : FXls(xls) {}
    // The row and column size queries answer with constants, and the setters for the default width
    // and the formula display do nothing, so measuring leaves these settings of the workbook
    // alone. The correction and scaling setters further down do write through to it.
    std::int32_t DefaultRowHeight(bool) override { return 255; }
    bool IsEmptyRow(std::int32_t) override { return true; }
    std::int32_t GetRowHeight(std::int32_t, bool) override { return 255; }
    std::int32_t GetColWidth(std::int32_t, bool) override { return 2340; }
    // The cached width is kept in this adapter and goes with it when the TGridExcelUnits
    // constructor ends.
    void GetCachedFontWidth(engine::TCachedFontWidth& value) override { value = FCache; }
    void SetCachedFontWidth(const engine::TCachedFontWidth& value) override { FCache = value; }
    std::int32_t GetDefaultColWidth() override { return 2340; }
    void SetDefaultColWidth(std::int32_t) override {}
    bool GetShowFormulas() override { return false; }
    void SetShowFormulas(bool) override {}
    void GetDefaultFont(engine::TDvrFont& font) override { font = FXls.GetFormat(0).Font; }
    double GetWidthCorrection() override { return FXls.GetWidthCorrection(); }
    void SetWidthCorrection(double value) override { FXls.SetWidthCorrection(value); }
    double GetHeightCorrection() override { return FXls.GetHeightCorrection(); }
    void SetHeightCorrection(double value) override { FXls.SetHeightCorrection(value); }
    std::int32_t GetScreenScaling() override { return FXls.GetScreenScaling(); }
    void SetScreenScaling(std::int32_t value) override { FXls.SetScreenScaling(value); }

private:
    TXlsFile& FXls;
    engine::TCachedFontWidth FCache;
};

} // namespace

int64_t RoundToInt64(double value) {
    const double r = std::nearbyint(value);
    // The bounds are -2^63 and 2^63. The upper one is excluded because the largest 64-bit integer,
    // 2^63 - 1, has no exact double. The test is negated so that NaN, which fails both
    // comparisons, raises as well.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
        throw engine::EDevuRerException(engine::TEngineError::RangeCheck);
    return static_cast<int64_t>(r);
}

int32_t RoundToInt32(double value) {
    const int64_t r = RoundToInt64(value);
    if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
        throw engine::EDevuRerException(engine::TEngineError::RangeCheck);
    return static_cast<int32_t>(r);
}

int32_t PixelsAt96Dpi(int64_t pixels, float dpiScale) {
    // 150 pixels at scale 1.5 give 100. A scale of 0 makes the quotient infinite or NaN, which
    // raises.
    return RoundToInt32(static_cast<double>(pixels) / dpiScale);
}

TGridExcelUnits::TGridExcelUnits(TXlsFile& xls) {
    TWorkbookSizes sizes(xls);
    FRowMult = engine::ExcelMetrics::RowMultDisplay(sizes);
    FColMult = engine::ExcelMetrics::ColMultDisplay(sizes);
}

int32_t TGridExcelUnits::RowHeightToPixels(int32_t twips, double zoom, const grid::TStringGrid& grid) const {
    // The zoomed size is rounded to whole pixels before the offset is added, and the offset itself
    // is not zoomed. With FRowMult 15, 300 twips at zoom 1 give 20, an offset of 2 makes 22, and
    // scale 1.5 gives 33.
    const int64_t inner = RoundToInt64(twips / FRowMult * zoom) + grid.XYOffset.Y;
    return RoundToInt32(grid.DPIScale * static_cast<double>(inner));
}

int32_t TGridExcelUnits::ColWidthToPixels(int32_t units, double zoom, const grid::TStringGrid& grid) const {
    const int64_t inner = RoundToInt64(units / FColMult * zoom) + grid.XYOffset.X;
    return RoundToInt32(grid.DPIScale * static_cast<double>(inner));
}

namespace {

// A size in the engine's units, 0 below 1 and at most `widest`: a grid row or column sized to a huge
// text (one word of megabytes) is as high or as wide as a sheet's can be.
int32_t SheetSize(double pixels, double mult, float dpiScale, int32_t widest) {
    // The product is rounded before the scale is divided out, then the quotient is rounded: 30
    // pixels at 15 units each are 450, and at scale 1.5 that is 300.
    const double size = std::nearbyint(std::nearbyint(pixels * mult) / dpiScale);
    // Negated so that NaN gives 0, as does an offset larger than the pixels.
    if (!(size >= 1)) return 0;
    // Compared as a double, so a size beyond 32 bits is replaced by the limit before any cast.
    return size >= widest ? widest : static_cast<int32_t>(size);
}

} // namespace

int32_t TGridExcelUnits::PixelsToRowHeight(int32_t pixels, int32_t offset, float dpiScale) const {
    // Converted to double first, so that taking off the offset cannot overflow 32 bits.
    return SheetSize(static_cast<double>(pixels) - offset, FRowMult, dpiScale, kWidestRowHeight);
}

int32_t TGridExcelUnits::PixelsToColWidth(int32_t pixels, int32_t offset, float dpiScale) const {
    return SheetSize(static_cast<double>(pixels) - offset, FColMult, dpiScale, kWidestColWidth);
}

// ---- TLocationOptions ----

int32_t TLocationOptions::GridRow(int32_t xlsRow) const {
    // With sheet start row 3 and grid start row 1, sheet row 5 is grid row 3. Whether the grid has
    // that row is not checked here.
    return Checked(static_cast<int64_t>(xlsRow) - FXlsStartRow + FGridStartRow);
}

int32_t TLocationOptions::GridCol(int32_t xlsCol) const {
    return Checked(static_cast<int64_t>(xlsCol) - FXlsStartCol + FGridStartCol);
}

int32_t TLocationOptions::XlsRow(int32_t gridRow) const {
    // The inverse of GridRow: with the same start rows, grid row 3 gives sheet row 5 again.
    return Checked(static_cast<int64_t>(gridRow) - FGridStartRow + FXlsStartRow);
}

int32_t TLocationOptions::XlsCol(int32_t gridCol) const {
    return Checked(static_cast<int64_t>(gridCol) - FGridStartCol + FXlsStartCol);
}

} // namespace sorvelin::bridge
