/*
 * Places drawing objects on a sheet by converting between pixel positions and anchors, which name
 * a start and an end cell plus an offset inside each. Offsets are fractions of the cell: 255ths of
 * the row height and 1024ths of the column width, so they depend on the sizes the caller's
 * IRowColSize reports. Creating an anchor from a size first settles the start cell, then walks
 * rows and columns until the size is used up, and pushes the object back if it passes the sheet's
 * end. The measuring methods go the other way, adding up whole cells and the two partial ones.
 * Measuring counts rows and columns from 1.
 */
#include "engine/foundation/ClientAnchor.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/NumberText.h"

namespace sorvelin::engine {

std::int32_t RoundToInt32(double value) {
    const double rounded = RoundValue(value);
    // Written as a negated range test so that NaN, which fails every comparison, raises as well;
    // casting it or an out-of-range value to an integer would be undefined.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) throw EDevuRerException(TEngineError::RangeCheck);
    return static_cast<std::int32_t>(rounded);
}

namespace {

// Walks stop a little past the sheet so an object may end beyond the last row before it is pushed back.
constexpr std::int32_t RowWalkLimit = MaxRowIndex() + 2;
constexpr std::int32_t ColWalkLimit = MaxColIndex() + 2;

// Accepts 0 as well as the last index plus one, so zero-based and one-based positions both pass.
void ValidateRow(std::int32_t row) {
    if (row < 0 || row > MaxRowIndex() + 1) Raise(TEngineError::InvalidRowIndex, {row});
}
void ValidateCol(std::int32_t col) {
    if (col < 0 || col > MaxColIndex() + 1) Raise(TEngineError::InvalidColumnIndex, {col});
}

// Turns a missing size provider into the "no open file" error before anything is measured.
IRowColSize& Need(IRowColSize* sizes) {
    if (!sizes) Raise(TEngineError::NoOpenFile);
    return *sizes;
}

// Row2 and Dy2 of an object starting y pixels into row1 and height pixels high.
void CalcEndRow(IRowColSize& sizes, std::int32_t row1, double height, double y, std::int32_t& row2, std::int32_t& dy2) {
    // The running total is the distance from the object's top to the bottom of the current row.
    // With 20-pixel rows, y = 5 and height = 30 it starts at 15, and one more row makes it 35,
    // which is enough.
    double acc = TClientAnchor::RowHeightInPixels(sizes, row1) - y;
    std::int32_t row = row1;
    // An object that ends exactly on a row's bottom edge stays in that row with the full offset
    // 255, instead of moving to offset 0 of the next. The row limit ends the walk when the heights
    // never add up.
    while (acc < height && row <= RowWalkLimit) {
        ++row;
        acc += TClientAnchor::RowHeightInPixels(sizes, row);
    }
    row2 = row;
    const double h2 = TClientAnchor::RowHeightInPixels(sizes, row);
    // The total overshoots the height by the part of the last row below the object. In the example
    // above that is 5 of 20 pixels, so the offset is 15 / 20 * 255 = 191.25, rounded to 191. A row
    // of no height gets 0, avoiding a division by zero.
    dy2 = h2 == 0 ? 0 : RoundToInt32((h2 - (acc - height)) / h2 * 255);
}

void CalcEndCol(IRowColSize& sizes, std::int32_t col1, double width, double x, std::int32_t& col2, std::int32_t& dx2) {
    double acc = TClientAnchor::ColWidthInPixels(sizes, col1) - x;
    std::int32_t col = col1;
    // Same walk as for rows, in 1024ths. With 64-pixel columns, x = 16 and width = 80, the total
    // goes from 48 to 112, 32 too many, so the offset is 32 / 64 * 1024 = 512 in the next column.
    while (acc < width && col <= ColWalkLimit) {
        ++col;
        acc += TClientAnchor::ColWidthInPixels(sizes, col);
    }
    col2 = col;
    const double w2 = TClientAnchor::ColWidthInPixels(sizes, col);
    dx2 = w2 == 0 ? 0 : RoundToInt32((w2 - (acc - width)) / w2 * 1024);
}

// Sum of f(i) for i = from .. to - 1.
template <typename F> double SumRange(std::int32_t from, std::int32_t to, F f) {
    // An empty or reversed range adds nothing, which the size methods rely on when start and end
    // are the same cell or neighbours.
    double sum = 0;
    for (std::int32_t i = from; i < to; ++i)
        sum += f(i);
    return sum;
}

} // namespace

// Takes one-based rows. A row outside the sheet gets the default height, so walks that run past
// the last row still have something to add.
double TClientAnchor::RowHeightInTwips(IRowColSize& sizes, std::int32_t row) {
    // The provider answers the default height for rows without a record of their own.
    if (row >= 1 && row <= MaxRowIndex() + 1) return sizes.GetRowHeight(row, true);
    return sizes.DefaultRowHeight(false);
}

double TClientAnchor::RowHeightInPixels(IRowColSize& sizes, std::int32_t row) {
    // A twip is 1/1440 inch, which makes 15 of them a pixel at 96 pixels per inch: a row of 300
    // twips is 20 pixels high.
    return RowHeightInTwips(sizes, row) / 15.0;
}

namespace {
// Width in the provider's own units; the callers divide by the factor for pixels or points.
// Columns outside the sheet get the default width, as rows do.
double ColWidthUnits(IRowColSize& sizes, std::int32_t col) {
    if (col >= 1 && col <= MaxColIndex() + 1) return sizes.GetColWidth(col, true);
    return sizes.GetDefaultColWidth();
}
} // namespace

double TClientAnchor::ColWidthInPixels(IRowColSize& sizes, std::int32_t col) {
    return ColWidthUnits(sizes, col) / ExcelMetrics::ColMultDisplay(sizes);
}

double TClientAnchor::RowHeightInPoints(IRowColSize& sizes, std::int32_t row) {
    // The divisor comes from ExcelMetrics and not from the fixed 15 of the pixel height, so don't
    // derive one height from the other.
    return RowHeightInTwips(sizes, row) / (ExcelMetrics::RowMultDisplay(sizes) * 100 / 72);
}

double TClientAnchor::ColWidthInPoints(IRowColSize& sizes, std::int32_t col) {
    return ColWidthUnits(sizes, col) / (ExcelMetrics::ColMult(sizes) * 100 / 72);
}

TClientAnchor TClientAnchor::CreateDefault() {
    TClientAnchor result;
    result.IsSet = true;
    result.AnchorKind = TCellAnchorType::TwoCell;
    return result;
}

TClientAnchor TClientAnchor::Create(std::int32_t anchorType, std::int32_t row1, std::int32_t dy1, std::int32_t col1,
                                    std::int32_t dx1, std::int32_t row2, std::int32_t dy2, std::int32_t col2,
                                    std::int32_t dx2) {
    return CreateFull(false, anchorType, row1, dy1, col1, dx1, row2, dy2, col2, dx2);
}

TClientAnchor TClientAnchor::CreateFull(bool inChartSheet, std::int32_t anchorType, std::int32_t row1, std::int32_t dy1,
                                        std::int32_t col1, std::int32_t dx1, std::int32_t row2, std::int32_t dy2,
                                        std::int32_t col2, std::int32_t dx2) {
    // Positions in a chart sheet are not checked against the row and column limits of a worksheet.
    if (!inChartSheet) {
        ValidateRow(row1);
        ValidateRow(row2);
        ValidateCol(col1);
        ValidateCol(col2);
    }
    TClientAnchor result = CreateDefault();
    result.InChartSheet = inChartSheet;
    result.AnchorType = anchorType;
    result.Row1 = row1;
    result.Col1 = col1;
    result.Row2 = row2;
    result.Col2 = col2;
    result.SetDy1(dy1);
    result.SetDx1(dx1);
    result.SetDy2(dy2);
    result.SetDx2(dx2);
    return result;
}

TClientAnchor TClientAnchor::CreateInvalid() {
    TClientAnchor result;
    result.AnchorKind = TCellAnchorType::TwoCell;
    // The cells are -1, which CreateFull would refuse for a worksheet, and IsSet is not switched
    // on as CreateDefault does.
    result.Row1 = result.Col1 = result.Row2 = result.Col2 = -1;
    return result;
}

// Turns a cell and a pixel distance from its corner into a cell and a fractional offset. The row,
// column and distances are changed in place, and CreateFromSize goes on with the changed values.
// With normalize, column 2, x = 100 and 64-pixel columns become column 3, x = 36 and dx = 1024 *
// 36 / 64 = 576.
void TClientAnchor::CalcCellOffsets(IRowColSize& sizes, std::int32_t& row, double& y, std::int32_t& col, double& x,
                                    bool normalize, std::int32_t& dy, std::int32_t& dx) {
    if (normalize) {
        // The strict comparison leaves a distance equal to the width in its column, at offset
        // 1024, in line with how CalcEndCol ends.
        while (ColWidthInPixels(sizes, col) < x && col <= ColWalkLimit) {
            x -= ColWidthInPixels(sizes, col);
            ++col;
        }
        // A negative distance moves left, gaining each passed column's width, until it is no
        // longer negative or column 1 is reached.
        while (col > 1 && x < 0) {
            --col;
            x += ColWidthInPixels(sizes, col);
        }
        while (RowHeightInPixels(sizes, row) < y && row <= RowWalkLimit) {
            y -= RowHeightInPixels(sizes, row);
            ++row;
        }
        while (row > 1 && y < 0) {
            --row;
            y += RowHeightInPixels(sizes, row);
        }
    }
    // After normalizing, a distance can still be negative when the first row is reached; the
    // position then becomes the sheet's top edge. Columns are treated alike below.
    if (row < 1 || y < 0) {
        row = 1;
        y = 0;
    }
    if (col < 1 || x < 0) {
        col = 1;
        x = 0;
    }
    const double w = ColWidthInPixels(sizes, col);
    // Keeps the offset within the cell, at 1024 or less, for a distance that was not normalized or
    // that ran past the walk limit.
    x = std::min(x, w);
    // A hidden column has no width to take a fraction of, so its offset is 0.
    dx = w == 0 ? 0 : RoundToInt32(1024 * x / w);
    const double h = RowHeightInPixels(sizes, row);
    y = std::min(y, h);
    dy = h == 0 ? 0 : RoundToInt32(255 * y / h);
}

TClientAnchor TClientAnchor::CreateFromSize(std::int32_t anchorType, std::int32_t row1, std::int32_t y,
                                            std::int32_t col1, std::int32_t x, std::int32_t height, std::int32_t width,
                                            IRowColSize* sizesPtr) {
    TClientAnchor result = CreateDefault();
    result.AnchorType = anchorType;
    IRowColSize& sizes = Need(sizesPtr);
    double fy = y, fx = x;
    std::int32_t dy1 = 0, dx1 = 0;
    // Must come before the end is calculated: it moves the start to the cell that really holds it
    // and leaves in fy and fx the pixels remaining inside that cell.
    CalcCellOffsets(sizes, row1, fy, col1, fx, true, dy1, dx1);
    result.Row1 = row1;
    result.Col1 = col1;
    result.SetDy1(dy1);
    result.SetDx1(dx1);
    std::int32_t dy2 = 0, dx2 = 0;
    // Uses the remaining pixels and not the stored offset, so the rounding of the start to 255ths
    // does not shift the end.
    CalcEndRow(sizes, result.Row1, height, fy, result.Row2, dy2);
    CalcEndCol(sizes, result.Col1, width, fx, result.Col2, dx2);
    result.SetDy2(dy2);
    result.SetDx2(dx2);

    // An object that would end past the sheet is pushed back so that it ends in the last row or column.
    if (result.Row2 > MaxRowIndex() + 1) {
        // Walks up from the last row, using up the height. With 20-pixel rows and height 45, the
        // remainder goes 25, 5, -15 over three rows, so the object starts 15 pixels below the top
        // of the third row from the end.
        std::int32_t row = MaxRowIndex() + 1;
        double r = height;
        while (row > 0 && r > 0) {
            r -= RowHeightInPixels(sizes, row);
            --row;
        }
        // The loop steps past the row it has just subtracted, so this returns to it; when the rows
        // ran out, it gives row 1.
        ++row;
        const double h = RowHeightInPixels(sizes, row);
        result.Row1 = row;
        // A remainder of zero or less is the unused upper part of the row: 255 * 15 / 20 = 191.25
        // gives 191 in the example. If it is still positive, the object is taller than the sheet
        // and starts at the top of row 1.
        result.SetDy1(h == 0 || r > 0 ? 0 : RoundToInt32(-255 * r / h));
        result.Row2 = MaxRowIndex() + 1;
        // One step short of 255, so the end stays just inside the last row.
        result.SetDy2(254);
    }
    if (result.Col2 > MaxColIndex() + 1) {
        std::int32_t col = MaxColIndex() + 1;
        double r = width;
        // Same for columns: width 100 with 64-pixel columns leaves 36, then -28, so the object
        // starts in the last column but one at 1024 * 28 / 64 = 448.
        while (col > 0 && r > 0) {
            r -= ColWidthInPixels(sizes, col);
            --col;
        }
        ++col;
        const double w = ColWidthInPixels(sizes, col);
        result.Col1 = col;
        result.SetDx1(w == 0 || r > 0 ? 0 : RoundToInt32(-1024 * r / w));
        result.Col2 = MaxColIndex() + 1;
        result.SetDx2(1023);
    }
    result.Col1 = std::max(result.Col1, 1);
    result.Row1 = std::max(result.Row1, 1);
    return result;
}

// Converts the two corners independently, each from its own cell and pixel distance. Without
// normalize the distances don't carry over into following cells; one larger than its cell is cut
// to the cell's far edge.
TClientAnchor TClientAnchor::CreateFromPixels(std::int32_t anchorType, std::int32_t row1, std::int32_t y1,
                                              std::int32_t col1, std::int32_t x1, std::int32_t row2, std::int32_t y2,
                                              std::int32_t col2, std::int32_t x2, IRowColSize* sizesPtr,
                                              bool normalize) {
    IRowColSize& sizes = Need(sizesPtr);
    TClientAnchor result = CreateDefault();
    result.AnchorType = anchorType;
    double fy = y1, fx = x1;
    std::int32_t dy = 0, dx = 0;
    CalcCellOffsets(sizes, row1, fy, col1, fx, normalize, dy, dx);
    result.Row1 = std::max(row1, 1);
    result.Col1 = std::max(col1, 1);
    // Has to be stored before the second CalcCellOffsets call, which reuses dy and dx for the end
    // corner.
    result.SetDy1(dy);
    result.SetDx1(dx);
    fy = y2;
    fx = x2;
    CalcCellOffsets(sizes, row2, fy, col2, fx, normalize, dy, dx);
    result.Row2 = row2;
    result.Col2 = col2;
    result.SetDy2(dy);
    result.SetDx2(dx);
    // An end past the sheet is cut to the last row here, whereas CreateFromSize moves the start
    // back to keep the size.
    if (result.Row2 > MaxRowIndex() + 1) {
        result.Row2 = MaxRowIndex() + 1;
        result.SetDy2(254);
    }
    if (result.Col2 > MaxColIndex() + 1) {
        result.Col2 = MaxColIndex() + 1;
        result.SetDx2(1023);
    }
    return result;
}

// Compares cells and offsets as stored, not the place they describe: offset 255 in row 3 and
// offset 0 in row 4 mark the same edge but are not equal.
bool TClientAnchor::Equals(const TClientAnchor& a, const TClientAnchor& b) {
    return a.IsSet == b.IsSet && a.InChartSheet == b.InChartSheet && a.AnchorType == b.AnchorType && a.Row1 == b.Row1 &&
           a.Col1 == b.Col1 && a.Row2 == b.Row2 && a.Col2 == b.Col2 && a.GetDx1() == b.GetDx1() &&
           a.GetDy1() == b.GetDy1() && a.GetDx2() == b.GetDx2() && a.GetDy2() == b.GetDy2() &&
           TChildAnchor::Equals(a.ChildAnchor, b.ChildAnchor);
}

// Shifts the four cell positions and leaves the offsets alone. Nothing records which base an
// anchor uses, so calling it twice shifts twice.
TClientAnchor TClientAnchor::ToOneBased() const {
    TClientAnchor result = *this;
    ++result.Row1;
    ++result.Col1;
    ++result.Row2;
    ++result.Col2;
    return result;
}

TClientAnchor TClientAnchor::ToZeroBased() const {
    TClientAnchor result = *this;
    --result.Row1;
    --result.Col1;
    --result.Row2;
    --result.Col2;
    return result;
}

// Cells decide first; an offset matters only where both anchors have that edge in the same row or
// column. Shared edges count as inside, so an anchor contains itself.
bool TClientAnchor::Contains(const TClientAnchor& other) const {
    if (other.Row1 < Row1 || other.Col1 < Col1 || other.Row2 > Row2 || other.Col2 > Col2) return false;
    if (other.Row1 == Row1 && other.GetDy1() < GetDy1()) return false;
    if (other.Row2 == Row2 && other.GetDy2() > GetDy2()) return false;
    if (other.Col1 == Col1 && other.GetDx1() < GetDx1()) return false;
    if (other.Col2 == Col2 && other.GetDx2() > GetDx2()) return false;
    return true;
}

void TClientAnchor::CalcSizeInPixels(IRowColSize& sizes, std::int32_t row1, std::int32_t dy1, std::int32_t col1,
                                     std::int32_t dx1, std::int32_t row2, std::int32_t dy2, std::int32_t col2,
                                     std::int32_t dx2, double& height, double& width) {
    height = 0;
    if (row2 >= row1) {
        // Rows strictly between the two ends count in full; the first row then adds its part below
        // dy1.
        height = SumRange(row1 + 1, row2, [&](std::int32_t r) { return RowHeightInPixels(sizes, r); });
        height += RowHeightInPixels(sizes, row1) * (255 - dy1) / 255;
        // Within a single row, the part below the end was counted with the first row and is taken
        // off again. For a 25-pixel row with dy1 = 51 and dy2 = 204, that is 20 - 5 = 15 pixels.
        // An end row above the start row leaves the height 0.
        if (row2 == row1)
            height -= RowHeightInPixels(sizes, row2) * (255 - dy2) / 255;
        else
            height += RowHeightInPixels(sizes, row2) * dy2 / 255;
    }
    width = 0;
    if (col2 >= col1) {
        width = SumRange(col1 + 1, col2, [&](std::int32_t c) { return ColWidthInPixels(sizes, c); });
        width += ColWidthInPixels(sizes, col1) * (1024 - dx1) / 1024;
        if (col2 == col1)
            width -= ColWidthInPixels(sizes, col2) * (1024 - dx2) / 1024;
        else
            width += ColWidthInPixels(sizes, col2) * dx2 / 1024;
    }
}

void TClientAnchor::GetSizeInPixels(IRowColSize& sizes, double& height, double& width) const {
    CalcSizeInPixels(sizes, Row1, GetDy1(), Col1, GetDx1(), Row2, GetDy2(), Col2, GetDx2(), height, width);
}

void TClientAnchor::GetBoundsInPixels(IRowColSize& sizes, double& top, double& left, double& height,
                                      double& width) const {
    // Adds up every row above the object, so Row1 must be one-based, and the cost grows with the
    // distance from the top of the sheet.
    top = SumRange(1, Row1, [&](std::int32_t r) { return RowHeightInPixels(sizes, r); }) +
          GetDy1() * RowHeightInPixels(sizes, Row1) / 255;
    left = SumRange(1, Col1, [&](std::int32_t c) { return ColWidthInPixels(sizes, c); }) +
           GetDx1() * ColWidthInPixels(sizes, Col1) / 1024;
    GetSizeInPixels(sizes, height, width);
}

namespace {
// A length along rows or columns in any unit: no guard for an end before the start.
template <typename F>
double SpanLength(std::int32_t first, std::int32_t d1, std::int32_t last, std::int32_t d2, double steps, F size) {
    // An empty span is answered without asking for any size.
    if (first == last && d1 == d2) return 0;
    // The span must run forward: with the end before the start, no cells in between are summed but
    // both partial cells still count.
    double length = SumRange(first + 1, last, size);
    length += size(first) * (steps - d1) / steps;
    if (last == first)
        length -= size(last) * (steps - d2) / steps;
    else
        length += size(last) * d2 / steps;
    return length;
}
} // namespace

void TClientAnchor::GetSizeInPoints(IRowColSize& sizes, double& height, double& width) const {
    height =
        SpanLength(Row1, GetDy1(), Row2, GetDy2(), 255, [&](std::int32_t r) { return RowHeightInPoints(sizes, r); });
    width =
        SpanLength(Col1, GetDx1(), Col2, GetDx2(), 1024, [&](std::int32_t c) { return ColWidthInPoints(sizes, c); });
}

// Stays in the unit the provider reports, so no pixel or point factor enters the result.
double TClientAnchor::GetHeightInTwips(IRowColSize& sizes) const {
    return SpanLength(Row1, GetDy1(), Row2, GetDy2(), 255, [&](std::int32_t r) { return RowHeightInTwips(sizes, r); });
}

// Rounded to whole pixels, unlike the point versions: offset 512 in a 64-pixel column gives 32.
std::int32_t TClientAnchor::Dx1Pix(IRowColSize& sizes) const {
    return RoundToInt32(GetDx1() * ColWidthInPixels(sizes, Col1) / 1024);
}
std::int32_t TClientAnchor::Dy1Pix(IRowColSize& sizes) const {
    return RoundToInt32(GetDy1() * RowHeightInPixels(sizes, Row1) / 255);
}
std::int32_t TClientAnchor::Dx2Pix(IRowColSize& sizes) const {
    return RoundToInt32(GetDx2() * ColWidthInPixels(sizes, Col2) / 1024);
}
std::int32_t TClientAnchor::Dy2Pix(IRowColSize& sizes) const {
    return RoundToInt32(GetDy2() * RowHeightInPixels(sizes, Row2) / 255);
}
double TClientAnchor::Dx1Points(IRowColSize& sizes) const {
    return GetDx1() * ColWidthInPoints(sizes, Col1) / 1024;
}
double TClientAnchor::Dy1Points(IRowColSize& sizes) const {
    return GetDy1() * RowHeightInPoints(sizes, Row1) / 255;
}

// The child's coordinates are fractions of the parent rectangle. With x = 100, width = 200, X1 =
// 0.25 and X2 = 0.75, the child starts at 150 and is 100 wide. An empty child anchor returns the
// parent rectangle unchanged.
TAnchorRect TClientAnchor::ApplyChildAnchor(double x, double y, double width, double height) const {
    if (ChildAnchor.IsEmpty()) return TAnchorRect{x, y, width, height};
    return TAnchorRect{x + width * ChildAnchor.X1, y + height * ChildAnchor.Y1,
                       width * (ChildAnchor.X2 - ChildAnchor.X1), height * (ChildAnchor.Y2 - ChildAnchor.Y1)};
}

} // namespace sorvelin::engine
