#pragma once
// Where a drawing object sits on its sheet: a first and a last cell, each with
// an offset inside it (1/1024 of the column width across, 1/255 of the row
// height down), how the object follows its cells, and for a grouped object its
// rectangle as fractions of the group. Rows and columns are 1-based in the
// conversions here; the Office Art records keep them 0-based.
#include <cstdint>

namespace sorvelin::engine {

class IRowColSize;

// The flag values of the binary client anchor; other values read from a file pass through.
namespace TDvrAnchorType {
constexpr std::int32_t MoveAndResize = 0;
constexpr std::int32_t MoveAndDontResize = 2;
constexpr std::int32_t DontMoveAndDontResize = 3;
} // namespace TDvrAnchorType

// Which xlsx anchor element represents the object.
namespace TCellAnchorType {
constexpr std::int32_t Absolute = 0;
constexpr std::int32_t OneCell = 1;
constexpr std::int32_t TwoCell = 2;
} // namespace TCellAnchorType

struct TChildAnchor {
    bool IsSet = false;
    double X1 = 0;
    double Y1 = 0;
    double X2 = 0;
    double Y2 = 0;

    static TChildAnchor Create(double x1, double y1, double x2, double y2) {
        return TChildAnchor{true, x1, y1, x2, y2};
    }
    bool IsEmpty() const { return !IsSet; }
    bool IsNotEmpty() const { return IsSet; }
    static bool Equals(const TChildAnchor& a, const TChildAnchor& b) {
        return a.IsSet == b.IsSet && a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2;
    }
};

// A rectangle in pixels or points.
struct TAnchorRect {
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;
};

struct TClientAnchor {
    // The byte size of a client anchor inside an Office Art record.
    static constexpr std::int32_t RecordSize = 18;

    bool InChartSheet = false;
    std::int32_t AnchorType = TDvrAnchorType::MoveAndResize;
    std::int32_t Col1 = 0;
    std::int32_t Row1 = 0;
    std::int32_t Col2 = 0;
    std::int32_t Row2 = 0;
    bool IsSet = false;
    std::int32_t AnchorKind = TCellAnchorType::Absolute;
    TChildAnchor ChildAnchor;

    // ---- constructors ----
    static TClientAnchor Clear() { return TClientAnchor(); }
    static TClientAnchor CreateDefault();
    // InvalidRowIndex or InvalidColumnIndex for a row or column outside the sheet.
    static TClientAnchor Create(std::int32_t anchorType, std::int32_t row1, std::int32_t dy1, std::int32_t col1,
                                std::int32_t dx1, std::int32_t row2, std::int32_t dy2, std::int32_t col2,
                                std::int32_t dx2);
    static TClientAnchor CreateFull(bool inChartSheet, std::int32_t anchorType, std::int32_t row1, std::int32_t dy1,
                                    std::int32_t col1, std::int32_t dx1, std::int32_t row2, std::int32_t dy2,
                                    std::int32_t col2, std::int32_t dx2);
    // Starts at (row, y pixels, col, x pixels) and covers height x width pixels;
    // pushed up or left when it would end past the sheet. NoOpenFile without sizes.
    static TClientAnchor CreateFromSize(std::int32_t anchorType, std::int32_t row1, std::int32_t y, std::int32_t col1,
                                        std::int32_t x, std::int32_t height, std::int32_t width, IRowColSize* sizes);
    static TClientAnchor CreateFromPixels(std::int32_t anchorType, std::int32_t row1, std::int32_t y1,
                                          std::int32_t col1, std::int32_t x1, std::int32_t row2, std::int32_t y2,
                                          std::int32_t col2, std::int32_t x2, IRowColSize* sizes, bool normalize);
    // What an object without anchor reports: empty, rows and columns -1.
    static TClientAnchor CreateInvalid();

    // ---- queries ----
    bool IsEmpty() const { return !IsSet; }
    bool IsNotEmpty() const { return IsSet; }
    // The kind of xlsx element is not compared.
    static bool Equals(const TClientAnchor& a, const TClientAnchor& b);
    bool Equals(const TClientAnchor& other) const { return Equals(*this, other); }
    TClientAnchor Clone() const { return *this; }
    TClientAnchor ToOneBased() const;
    TClientAnchor ToZeroBased() const;

    // Offsets clamp on the way in and out: 0..1024 across, 0..255 down.
    std::int32_t GetDx1() const { return ClampDx(FDx1); }
    void SetDx1(std::int32_t value) { FDx1 = ClampDx(value); }
    std::int32_t GetDy1() const { return ClampDy(FDy1); }
    void SetDy1(std::int32_t value) { FDy1 = ClampDy(value); }
    std::int32_t GetDx2() const { return ClampDx(FDx2); }
    void SetDx2(std::int32_t value) { FDx2 = ClampDx(value); }
    std::int32_t GetDy2() const { return ClampDy(FDy2); }
    void SetDy2(std::int32_t value) { FDy2 = ClampDy(value); }

    bool Contains(const TClientAnchor& other) const;
    // Top, left, height, width in pixels, not rounded.
    void GetBoundsInPixels(IRowColSize& sizes, double& top, double& left, double& height, double& width) const;
    void GetSizeInPixels(IRowColSize& sizes, double& height, double& width) const;
    static void CalcSizeInPixels(IRowColSize& sizes, std::int32_t row1, std::int32_t dy1, std::int32_t col1,
                                 std::int32_t dx1, std::int32_t row2, std::int32_t dy2, std::int32_t col2,
                                 std::int32_t dx2, double& height, double& width);
    void GetSizeInPoints(IRowColSize& sizes, double& height, double& width) const;
    double GetHeightInTwips(IRowColSize& sizes) const;
    std::int32_t Dx1Pix(IRowColSize& sizes) const;
    std::int32_t Dy1Pix(IRowColSize& sizes) const;
    std::int32_t Dx2Pix(IRowColSize& sizes) const;
    std::int32_t Dy2Pix(IRowColSize& sizes) const;
    double Dx1Points(IRowColSize& sizes) const;
    double Dy1Points(IRowColSize& sizes) const;
    // The rectangle of a grouped object inside its group's rectangle.
    TAnchorRect ApplyChildAnchor(double x, double y, double width, double height) const;

    // Fixes a pixel point into its cell: the adjusted cell and pixels, and the offsets.
    static void CalcCellOffsets(IRowColSize& sizes, std::int32_t& row, double& y, std::int32_t& col, double& x,
                                bool normalize, std::int32_t& dy, std::int32_t& dx);

    // ---- cell sizes as the conversions see them ----
    static double RowHeightInTwips(IRowColSize& sizes, std::int32_t row);
    static double RowHeightInPixels(IRowColSize& sizes, std::int32_t row);
    static double ColWidthInPixels(IRowColSize& sizes, std::int32_t col);
    static double RowHeightInPoints(IRowColSize& sizes, std::int32_t row);
    static double ColWidthInPoints(IRowColSize& sizes, std::int32_t col);

private:
    static std::int32_t ClampDx(std::int32_t v) { return v < 0 ? 0 : v > 1024 ? 1024 : v; }
    static std::int32_t ClampDy(std::int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

    std::int32_t FDx1 = 0;
    std::int32_t FDy1 = 0;
    std::int32_t FDx2 = 0;
    std::int32_t FDy2 = 0;
};

// Rounds to the nearest integer, ties to even; RangeCheck when it does not fit 32 bits.
std::int32_t RoundToInt32(double value);

} // namespace sorvelin::engine
