// The computed parts of the chart options: error-bar amounts, the pie's first
// slice angle, text extents and the order of chart groups.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/features/ChartOptions.h"

using namespace sorvelin::engine;

namespace {

TChartErrorBars Bars(std::int32_t valueType, double amount, std::int32_t include = 1) {
    TChartErrorBars bars;
    bars.ValueType = valueType;
    bars.Amount = amount;
    bars.Include = include;
    return bars;
}

TEST(ChartOptions, ErrorBarAmountsFollowTheirKind) {
    const std::vector<double> points{2, 4, 4, 4, 5, 5, 7, 9};
    auto valid = [&](std::int32_t, std::int32_t i) { return i < static_cast<std::int32_t>(points.size()); };
    auto value = [&](std::int32_t, std::int32_t i) { return points[static_cast<std::size_t>(i)]; };
    const std::int32_t n = static_cast<std::int32_t>(points.size());
    struct Case {
        std::int32_t Type;
        double Amount;
        double AtPoint1;
    };
    // Sample deviation of the points is sqrt(32/7).
    for (const Case& c : {Case{1, 50, 2}, Case{2, 1.5, 1.5}, Case{3, 2, 2 * std::sqrt(32.0 / 7)},
                          Case{5, 99, std::sqrt(32.0 / 7 / 8)}}) {
        TChartErrorBars bars = Bars(c.Type, c.Amount);
        bars.ComputeAmounts(n, 0, valid, value);
        ASSERT_TRUE(bars.PlusAmounts) << c.Type;
        EXPECT_NEAR((*bars.PlusAmounts)[1], c.AtPoint1, 1e-12) << c.Type;
        EXPECT_EQ(bars.MinusAmounts, bars.PlusAmounts) << c.Type;
    }
    // One valid point has no spread; no points have mean 0.
    TChartErrorBars single = Bars(3, 1);
    single.ComputeAmounts(1, 0, valid, value);
    EXPECT_EQ((*single.PlusAmounts)[0], 0);
    TChartErrorBars none = Bars(3, 1);
    none.ComputeAmounts(0, 0, valid, value);
    EXPECT_EQ(none.Mean, 0);
}

TEST(ChartOptions, CustomErrorBarsAndTheSidesTheyApplyTo) {
    TChartErrorBars bars = Bars(4, 0, 3);
    bars.PlusValues = std::make_shared<std::vector<TCellValue>>(std::vector<TCellValue>{TCellValue(2.5)});
    bars.MinusValues =
        std::make_shared<std::vector<TCellValue>>(std::vector<TCellValue>{TCellValue(1.0), TCellValue(u"x")});
    bars.ComputeAmounts(3, 0, nullptr, nullptr);
    // A single custom value serves every point; a text or a missing entry counts 0.
    EXPECT_EQ(*bars.PlusAmounts, (std::vector<double>{2.5, 2.5, 2.5}));
    EXPECT_EQ(*bars.MinusAmounts, (std::vector<double>{1, 0, 0}));
    // Minus-only bars leave the plus side alone.
    EXPECT_EQ(bars.ApplyPlus(0, 10), 10);
    EXPECT_EQ(bars.ApplyMinus(0, 10), 9);
}

TEST(ChartOptions, AnglesExtentsAndGroupOrder) {
    TPieChartOptions pie;
    for (auto [set, kept] : {std::pair{400, 40}, std::pair{-30, -30}, std::pair{-400, -40}}) {
        pie.SetFirstSliceAngle(set);
        EXPECT_EQ(pie.GetFirstSliceAngle(), kept) << set;
    }
    EXPECT_EQ(TChartTextOptions::Clamp(-20), 0);
    EXPECT_EQ(TChartTextOptions::Clamp(5000), 4000);
    EXPECT_EQ(ChartLineWidth(5), 1);
    EXPECT_EQ(ChartLineWidth(-1), 0.25);

    std::vector<IChartOptions> groups{std::make_shared<TBarChartOptions>(), std::make_shared<TPieChartOptions>()};
    groups[0]->ZOrder = 2;
    groups[1]->ZOrder = 0;
    SortChartOptions(groups);
    EXPECT_EQ(groups[0]->GetChartType(), TChartType::Pie);
    EXPECT_EQ(groups[1]->GetChartType(), TChartType::Bar);
}

} // namespace
