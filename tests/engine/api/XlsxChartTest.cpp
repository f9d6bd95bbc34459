// Charts of an xlsx file xlsxwriter wrote, seen through the chart view: groups and
// series read as stored, and series added or deleted through it are what other
// readers find in the saved file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/XlsChart.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "tests/engine/api/SavedFileCheck.h"
#include "tests/support/Oracles.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::RunCommand;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

fs::path Fixture(const char* name) {
    return fs::path(SORVELIN_FIXTURES) / "engine" / "charts" / name;
}

void Open(TXlsFile& file, const fs::path& path) {
    file.OpenFileDefault(ToUtf16(path.string()));
    file.SetActiveSheetIndex(1);
}

std::string Formulas(const IChartSeries& s) {
    return ToUtf8(s->TitleFormula + u" | " + s->CategoriesFormula + u" | " + s->ValuesFormula);
}

TEST(XlsxChart, AChartSheetShowsItsSeries) {
    TXlsFile file;
    Open(file, Fixture("xlsx_charts.xlsx"));
    file.SetActiveSheetIndex(2);
    IExcelChart column = file.GetChart(0, u"");
    ASSERT_TRUE(column);
    ASSERT_EQ(column->GetSeriesCount(), 1);
    EXPECT_EQ(Formulas(column->GetSeries(1, true, false, false)), "Data!$B$1 | Data!$A$2:$A$5 | Data!$B$2:$B$5");
}

TEST(XlsxChart, GroupsAndSeriesReadFromTheChartPart) {
    TXlsFile file;
    Open(file, Fixture("xlsx_charts.xlsx"));
    IExcelChart bar = file.GetChart(1, u"");
    ASSERT_TRUE(bar);
    const std::vector<IChartOptions> groups = bar->GetChartOptions();
    ASSERT_EQ(groups.size(), 1u);
    auto* options = dynamic_cast<TBarChartOptions*>(groups[0].get());
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->Horizontal);
    EXPECT_FALSE(bar->Get3DOptions());
    ASSERT_EQ(bar->GetSeriesCount(), 2);
    const IChartSeries costs = bar->GetSeries(2, true, true, false);
    EXPECT_EQ(Formulas(costs), "Data!$C$1 | Data!$A$2:$A$5 | Data!$C$2:$C$5");
    EXPECT_EQ(costs->PlotOrder, 1);
    EXPECT_EQ(ToUtf8(costs->TitleValue.ToString()), "Costs");
    ASSERT_EQ(costs->Values.size(), 4u);
    EXPECT_EQ(costs->Values[1].AsNumber(), 7.25);
    ASSERT_EQ(costs->Categories.size(), 4u);
    EXPECT_EQ(ToUtf8(costs->Categories[3].ToString()), "West");
    EXPECT_THROW(bar->GetSeries(3, true, true, false), Exception);
    EXPECT_THROW(bar->DeleteSeries(0), Exception);

    // A scatter series has x and y values in place of categories and values.
    IExcelChart scatter = file.GetChart(4, u"");
    ASSERT_EQ(scatter->GetChartOptions()[0]->GetChartType(), TChartType::Scatter);
    EXPECT_EQ(Formulas(scatter->GetSeries(1, true, false, false)), " | Data!$B$2:$B$5 | Data!$C$2:$C$5");
}

TEST(XlsxChart, SeriesAddedAndDeletedAreWhatOtherReadersFind) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const fs::path saved = folder.Path / "series.xlsx";
    {
        TXlsFile file;
        Open(file, Fixture("xlsx_charts.xlsx"));
        IExcelChart bar = file.GetChart(1, u"");
        bar->DeleteSeries(1);
        // Numbers as categories make a number reference; a title without sheet is on the chart's sheet.
        EXPECT_EQ(bar->AddSeries(CreateChartSeriesFrom(u"$A$1", u"Data!$B$2:$B$5", u"Data!$C$2:$C$5", 0, 0, 0)), 1);
        EXPECT_EQ(Formulas(bar->GetSeries(2, true, false, false)), "Data!$A$1 | Data!$C$2:$C$5 | Data!$B$2:$B$5");
        // Without a title; into a scatter chart, as x and y values.
        IExcelChart scatter = file.GetChart(4, u"");
        EXPECT_EQ(scatter->AddSeries(CreateChartSeriesFrom(u"", u"Data!$B$2:$B$5", u"Data!$B$2:$B$5", 0, 0, 0)), 1);
        // The chart sheet's chart.
        file.SetActiveSheetIndex(2);
        IExcelChart column = file.GetChart(0, u"");
        ASSERT_TRUE(column);
        column->DeleteSeries(1);
        EXPECT_EQ(column->GetSeriesCount(), 0);
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    const std::string refs = RunCommand(std::string(sorvelin::testing::kPython3) + " '" +
                                        Fixture("xlsx_chart_check.py").string() + "' refs '" + saved.string() + "'");
    EXPECT_EQ(refs, "Data BarChart\n"
                    "   ['Data!$C$1', 'Data!$A$2:$A$5', 'Data!$C$2:$C$5']\n"
                    "   ['Data!$A$1', 'Data!$C$2:$C$5', 'Data!$B$2:$B$5']\n"
                    "Data LineChart\n"
                    "   ['Data!$B$1', 'Data!$A$2:$A$5', 'Data!$B$2:$B$5']\n"
                    "Data PieChart\n"
                    "   ['Data!$C$1', 'Data!$A$2:$A$5', 'Data!$C$2:$C$5']\n"
                    "Data ScatterChart\n"
                    "   ['Data!$B$2:$B$5', 'Data!$C$2:$C$5']\n"
                    "   ['Data!$B$2:$B$5', 'Data!$B$2:$B$5']\n"
                    "Chart BarChart\n");
    // Series idx and order stay unique: readers drop a chart with duplicates.
    const std::string caches =
        RunCommand(std::string(sorvelin::testing::kPython3) + " '" + Fixture("xlsx_chart_check.py").string() +
                   "' caches '" + saved.string() + "'");
    EXPECT_NE(caches.find("Data!$C$2:$C$5 4 [('0', '4.5')"), std::string::npos) << caches;

    TXlsFile again;
    Open(again, saved);
    EXPECT_EQ(again.GetChart(1, u"")->GetSeriesCount(), 2);
}

TEST(XlsxChart, LibreOfficeOpensTheEditedCharts) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const fs::path saved = folder.Path / "edited.xlsx";
    {
        TXlsFile file;
        Open(file, Fixture("xlsx_charts.xlsx"));
        IExcelChart line = file.GetChart(2, u"");
        line->AddSeries(CreateChartSeriesFrom(u"Data!$C$1", u"Data!$C$2:$C$5", u"Data!$A$2:$A$5", 0, 0, 0));
        line->DeleteSeries(1);
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    RunCommand(std::string(sorvelin::testing::kSoffice) + " -env:UserInstallation=file://" + folder.Path.string() +
               "/profile --headless --convert-to pdf --outdir '" + folder.Path.string() + "' '" + saved.string() + "'");
    EXPECT_TRUE(fs::exists(folder.Path / "edited.pdf"));
}

} // namespace
