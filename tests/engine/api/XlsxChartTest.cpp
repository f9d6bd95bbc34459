// Charts of xlsx files xlsxwriter wrote, reached through the workbook's chart accessor:
// the chart frames of a drawing and a chart sheet's own chart. Their chart parts are kept
// as XML, so the view finds one chart group of unknown type and no series in them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/api/XlsChart.h"
#include "engine/api/XlsFile.h"
#include "engine/api/XlsxChart.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

fs::path Fixture(const char* name) {
    return fs::path(SORVELIN_FIXTURES) / "engine" / "charts" / name;
}

void Open(TXlsFile& file, const char* name) {
    file.OpenFileDefault(ToUtf16(Fixture(name).string()));
    file.SetActiveSheetIndex(1);
}

std::int32_t CoreErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDevuRerCoreException& e) {
        return e.ErrorCode();
    }
    return -1;
}

TEST(XlsxChart, FramesAndTheChartSheetAreReachedAsXlsxCharts) {
    TXlsFile file;
    Open(file, "xlsx_charts.xlsx");
    // Bar, line, pie and scatter, in the drawing's order.
    for (std::int32_t i = 1; i <= 4; ++i) {
        IExcelChart chart = file.GetChart(i, u"");
        ASSERT_TRUE(chart) << i;
        EXPECT_NE(dynamic_cast<TXlsxChart*>(chart.get()), nullptr) << i;
    }
    EXPECT_EQ(CoreErrorOf([&] { file.GetChart(5, u""); }), 5);
    EXPECT_EQ(CoreErrorOf([&] { file.GetChart(0, u""); }), 5);

    file.SetActiveSheetIndex(2);
    EXPECT_EQ(file.GetActiveSheetType(), TSheetType::Chart);
    IExcelChart own = file.GetChart(0, u"");
    ASSERT_TRUE(own);
    EXPECT_NE(dynamic_cast<TXlsxChart*>(own.get()), nullptr);
}

TEST(XlsxChart, TheViewFindsNoRecordsInAChartKeptAsXml) {
    TXlsFile file;
    Open(file, "xlsx_charts.xlsx");
    IExcelChart bar = file.GetChart(1, u"");
    const std::vector<IChartOptions> groups = bar->GetChartOptions();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->GetChartType(), TChartType::Unknown);
    EXPECT_FALSE(bar->Get3DOptions());
    EXPECT_EQ(bar->GetSeriesCount(), 0);
    EXPECT_TRUE(bar->GetChartAxis().empty());
    EXPECT_FALSE(bar->GetChartLegend());
    EXPECT_TRUE(bar->GetDataLabels().empty());
    EXPECT_EQ(ToUtf8(bar->GetDefaultFont().Font.Name), "Arial");
    // No series to read or delete: the empty-list error.
    EXPECT_EQ(CoreErrorOf([&] { bar->GetSeries(1, true, true, false); }), 6);
    EXPECT_EQ(CoreErrorOf([&] { bar->DeleteSeries(1); }), 6);
}

TEST(XlsxChart, ObjectNumbersCountPicturesAndChartFramesInDrawingOrder) {
    TXlsFile file;
    Open(file, "chart_and_picture.xlsx");
    // The picture comes first and holds no chart; the chart frame is the second object.
    EXPECT_FALSE(file.GetChart(1, u""));
    EXPECT_TRUE(file.GetChart(2, u""));
    EXPECT_EQ(CoreErrorOf([&] { file.GetChart(3, u""); }), 5);
}

} // namespace
