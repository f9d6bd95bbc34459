// Object anchors: their empty states and clamped offsets, and the conversions
// between anchors and pixels at the sheet's edges.
#include <gtest/gtest.h>

#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/GraphicsFactory.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

namespace {
// Cell sizes measured with the fixed test metrics.
struct TMetricsScope {
    TMetricsScope() { SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>()); }
    ~TMetricsScope() { SetCurrentGraphicsFactory(nullptr); }
};
} // namespace

namespace {

// Rows of 20 pixels (300 twips), columns of the default width; row 3 and column 3 hidden.
class TFixedSizes : public IRowColSize {
public:
    std::int32_t DefaultRowHeight(bool) override { return 300; }
    bool IsEmptyRow(std::int32_t) override { return true; }
    std::int32_t GetRowHeight(std::int32_t row, bool) override { return row == 3 ? 0 : 300; }
    std::int32_t GetColWidth(std::int32_t col, bool) override { return col == 3 ? 0 : 2340; }
    void GetCachedFontWidth(TCachedFontWidth& value) override { value = FCache; }
    void SetCachedFontWidth(const TCachedFontWidth& value) override { FCache = value; }
    std::int32_t GetDefaultColWidth() override { return 2340; }
    void SetDefaultColWidth(std::int32_t) override {}
    bool GetShowFormulas() override { return false; }
    void SetShowFormulas(bool) override {}
    void GetDefaultFont(TDvrFont& font) override { font = TDvrFont::InitDefault(); }
    double GetWidthCorrection() override { return 1; }
    void SetWidthCorrection(double) override {}
    double GetHeightCorrection() override { return 1; }
    void SetHeightCorrection(double) override {}
    std::int32_t GetScreenScaling() override { return 100; }
    void SetScreenScaling(std::int32_t) override {}

private:
    TCachedFontWidth FCache;
};

} // namespace

TEST(ClientAnchor, EmptyStatesClampingAndEquality) {
    EXPECT_TRUE(TClientAnchor().IsEmpty());
    EXPECT_TRUE(TClientAnchor::CreateDefault().IsNotEmpty());
    const TClientAnchor invalid = TClientAnchor::CreateInvalid();
    EXPECT_TRUE(invalid.IsEmpty());
    EXPECT_EQ(invalid.Row1, -1);
    EXPECT_EQ(invalid.Col2, -1);

    TClientAnchor a = TClientAnchor::Create(0, 1, 0, 1, 0, 2, 0, 2, 0);
    a.SetDx1(2000);
    a.SetDy1(-5);
    a.SetDy2(300);
    EXPECT_EQ(a.GetDx1(), 1024);
    EXPECT_EQ(a.GetDy1(), 0);
    EXPECT_EQ(a.GetDy2(), 255);

    TClientAnchor b = a;
    b.AnchorKind = TCellAnchorType::OneCell;
    EXPECT_TRUE(a.Equals(b));
    b.ChildAnchor = TChildAnchor::Create(0, 0, 1, 1);
    EXPECT_FALSE(a.Equals(b));
    EXPECT_EQ(a.ToOneBased().ToZeroBased().Row1, a.Row1);

    // Rows and columns outside the sheet are refused unless the anchor is on a chart sheet.
    EXPECT_ENGINE_ERROR(TClientAnchor::Create(0, MaxRowIndex() + 2, 0, 1, 0, 1, 0, 1, 0),
                        TEngineError::InvalidRowIndex);
    EXPECT_ENGINE_ERROR(TClientAnchor::Create(0, 1, 0, 1, 0, 1, 0, -1, 0), TEngineError::InvalidColumnIndex);
    EXPECT_NO_THROW(TClientAnchor::CreateFull(true, 0, -50, 0, 4100, 0, 1, 0, 1, 0));
    EXPECT_ENGINE_ERROR(TClientAnchor::CreateFromSize(0, 1, 0, 1, 0, 10, 10, nullptr), TEngineError::NoOpenFile);
}

TEST(ClientAnchor, PixelConversionsAtEdgesAndHiddenLines) {
    TMetricsScope metrics;
    TFixedSizes sizes;
    const double w = TClientAnchor::ColWidthInPixels(sizes, 1);
    ASSERT_GT(w, 10);

    // A picture 50 pixels high at the top of the last row is pushed up to end in it.
    const std::int32_t last = MaxRowIndex() + 1;
    TClientAnchor pushed = TClientAnchor::CreateFromSize(0, last, 0, 1, 0, 50, 10, &sizes);
    EXPECT_EQ(pushed.Row2, last);
    EXPECT_EQ(pushed.GetDy2(), 254);
    EXPECT_EQ(pushed.Row1, last - 2);
    EXPECT_EQ(pushed.GetDy1(), 128); // 127.5 rounds to the even 128

    // A point on a column's right edge stays in it; one pixel further is in the next one.
    std::int32_t row = 1, col = 1, dy = 0, dx = 0;
    double y = 0, x = w;
    TClientAnchor::CalcCellOffsets(sizes, row, y, col, x, true, dy, dx);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(dx, 1024);
    col = 1;
    x = w + 1;
    TClientAnchor::CalcCellOffsets(sizes, row, y, col, x, true, dy, dx);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(dx, RoundToInt32(1024 / w));

    // Hidden lines give offset 0 inside them.
    row = 3;
    col = 3;
    y = 5;
    x = 5;
    TClientAnchor::CalcCellOffsets(sizes, row, y, col, x, false, dy, dx);
    EXPECT_EQ(dy, 0);
    EXPECT_EQ(dx, 0);

    // An end above the start has no height in pixels; the point measure has no such guard.
    const TClientAnchor upside = TClientAnchor::Create(0, 5, 0, 1, 0, 4, 0, 2, 0);
    double height = 1, width = 0;
    upside.GetSizeInPixels(sizes, height, width);
    EXPECT_EQ(height, 0);
    upside.GetSizeInPoints(sizes, height, width);
    EXPECT_NE(height, 0);

    const TClientAnchor box = TClientAnchor::CreateFromSize(0, 2, 8, 4, 14, 75, 130, &sizes);
    box.GetSizeInPixels(sizes, height, width);
    EXPECT_NEAR(height, 75, 0.1);
    EXPECT_NEAR(width, 130, 1);

    TClientAnchor grouped = TClientAnchor::CreateDefault();
    grouped.ChildAnchor = TChildAnchor::Create(0.25, 0, 0.75, 1);
    const TAnchorRect r = grouped.ApplyChildAnchor(100, 10, 400, 50);
    EXPECT_EQ(r.X, 200);
    EXPECT_EQ(r.Width, 200);
}

TEST(ClientAnchor, Contains) {
    const TClientAnchor outer = TClientAnchor::Create(0, 2, 100, 2, 100, 10, 100, 10, 100);
    struct TCase {
        std::int32_t Row1, Dy1, Row2, Dy2;
        bool Inside;
    } cases[] = {{2, 100, 10, 100, true}, {2, 99, 10, 100, false}, {3, 0, 10, 101, false}, {1, 0, 5, 0, false}};
    for (const TCase& c : cases)
        EXPECT_EQ(outer.Contains(TClientAnchor::Create(0, c.Row1, c.Dy1, 3, 0, c.Row2, c.Dy2, 4, 0)), c.Inside)
            << c.Row1 << " " << c.Dy1;
}
