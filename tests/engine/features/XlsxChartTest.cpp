// Charts of xlsx files xlsxwriter wrote, reached through the workbook's chart accessor:
// the chart frames of a drawing and a chart sheet's own chart. Their chart parts are kept
// as XML, so the view finds one chart group of unknown type and no series in them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/api/inside/XlsChart.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsxChart.h"
#include "engine/drawing/Drawing.h"
#include "engine/features/ChartDef.h"
#include "engine/features/DvrChart.h"
#include "engine/features/XlsxChartSpace.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder XlsxChartFixture("engine/charts");

void Open(TXlsFile& file, const char* name) {
    file.OpenFileDefault(ToUtf16(XlsxChartFixture(name).string()));
    file.SetActiveSheetIndex(1);
}

std::optional<TEngineError> CoreErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDevuRerException& e) {
        return e.Error();
    }
    return std::nullopt;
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
    EXPECT_EQ(CoreErrorOf([&] { file.GetChart(5, u""); }), TEngineError::ParameterOutOfRange);
    EXPECT_EQ(CoreErrorOf([&] { file.GetChart(0, u""); }), TEngineError::ParameterOutOfRange);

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
    EXPECT_EQ(CoreErrorOf([&] { bar->GetSeries(1, true, true, false); }), TEngineError::ParameterListEmpty);
    EXPECT_EQ(CoreErrorOf([&] { bar->DeleteSeries(1); }), TEngineError::ParameterListEmpty);
}

TEST(XlsxChart, ObjectNumbersCountPicturesAndChartFramesInDrawingOrder) {
    TXlsFile file;
    Open(file, "chart_and_picture.xlsx");
    // The picture comes first and holds no chart; the chart frame is the second object.
    EXPECT_FALSE(file.GetChart(1, u""));
    EXPECT_TRUE(file.GetChart(2, u""));
    EXPECT_EQ(CoreErrorOf([&] { file.GetChart(3, u""); }), TEngineError::ParameterOutOfRange);
}

// The shapes drawn on a chart (its drawing part) are read into the drawing of the chart that holds them: the
// frame's chart on a worksheet, and the chart sheet's own. Saved again they come from the model, so lxml,
// openpyxl and LibreOffice find them as they were, with the text's bold, size and colour.
TEST(XlsxChart, ShapesDrawnOnAChartAreReadIntoItsDrawingAndWrittenBack) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TXlsFile file;
    Open(file, "chart_user_shapes.xlsx");
    const TSheet& data = TXlsFileInside::Workbook(file).Sheets().GetItem(0);
    ASSERT_EQ(data.XlsxCharts.size(), 1u);
    const auto* frameChart = dynamic_cast<const TChartDef*>(data.XlsxCharts[0].get());
    const auto* chartSheet = dynamic_cast<const TDvrChart*>(&TXlsFileInside::Workbook(file).Sheets().GetItem(1));
    ASSERT_TRUE(frameChart && chartSheet);
    for (const TChartDef* def : {frameChart, static_cast<const TChartDef*>(&chartSheet->ChartDef())}) {
        ASSERT_TRUE(def->ChartSpace() && def->ChartSpace()->UserShapes);
        const TChartShapePropsList& shapes = *def->ChartSpace()->UserShapes;
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_FALSE(shapes[0].IsAbsolute);
        EXPECT_EQ(std::vector<double>({shapes[0].FromX, shapes[0].FromY, shapes[0].ToX, shapes[0].ToY}),
                  std::vector<double>({0.125, 0.1, 0.5, 0.25}));
        EXPECT_TRUE(shapes[1].IsAbsolute);
        EXPECT_EQ(shapes[1].ExtentX, 914400);
        EXPECT_EQ(shapes[1].ExtentY, 457200);
    }
    // The chart sheet's chart keeps its shapes in the drawing of the chart read, not in the sheet's own drawing,
    // which an xls file would show on the worksheet that stands for the chart sheet.
    EXPECT_FALSE(chartSheet->Drawing() && dynamic_cast<const TDrawing*>(chartSheet->Drawing())->ObjectCount() > 0);
    const std::shared_ptr<TSheet>& holder = chartSheet->ChartDef().ChartSpace()->UserShapesSheet;
    ASSERT_TRUE(holder);
    const auto* drawing = dynamic_cast<const TDrawing*>(holder->Drawing());
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->ObjectCount(), 2);

    test::TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    const std::string expected =
        sorvelin::testing::RunProgram({sorvelin::testing::kPython3, XlsxChartFixture("user_shapes_check.py").string(),
                                       XlsxChartFixture("chart_user_shapes.xlsx").string()});
    ASSERT_NE(expected.find("Peak month"), std::string::npos) << expected;
    EXPECT_EQ(sorvelin::testing::RunProgram(
                  {sorvelin::testing::kPython3, XlsxChartFixture("user_shapes_check.py").string(), saved.string()}),
              expected);

    // An xls file holds no chart read from xlsx: the chart sheet is saved as an empty worksheet.
    const fs::path xls = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    if (sorvelin::testing::HaveOracle("python3-xlrd")) {
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsxChartTest/ShapesDrawnOnAChartAreReadIntoItsDrawingAndWrittenBack.py", xls),
                  "[('Data', 4), ('Pie', 0)]\n");
    }
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(again.GetSheetCount(), 2);

    // LibreOffice shows the saved shapes as it shows those of the file read.
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    fs::copy_file(XlsxChartFixture("chart_user_shapes.xlsx"), folder.Path / "read.xlsx");
    std::string read, written;
    ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "read.xlsx", read));
    ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", written));
    for (const char* shown : {"Peak month", "Share", "draw:name=\"Oval 3\"", "draw:name=\"TextBox 2\""}) {
        EXPECT_GT(test::Occurrences(read, shown), 0u) << shown;
        EXPECT_EQ(test::Occurrences(written, shown), test::Occurrences(read, shown)) << shown;
    }
}

} // namespace
