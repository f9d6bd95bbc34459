// Charts of an xls file LibreOffice wrote, seen through the chart view: what it
// reads equals what the file holds, and series added or deleted through it are
// what another reader finds in the saved file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/api/Objects.h"
#include "engine/api/Pictures.h"
#include "engine/api/XlsFile.h"
#include "engine/api/inside/XlsChart.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder ChartFixture("engine/charts");

std::string ChartDump(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, ChartFixture("chart_dump.py").string(), "charts", file.string()});
}

void OpenChartSheet(TXlsFile& file, std::int32_t sheet) {
    file.OpenFileDefault(ToUtf16(ChartFixture("charts.xls").string()));
    file.SetActiveSheetIndex(sheet);
}

std::string ChartText(const std::u16string& text) {
    return ToUtf8(text);
}

TEST(XlsChart, GroupsSeriesAxesAndLegendReadAsStored) {
    TXlsFile file;
    OpenChartSheet(file, 1);
    struct Case {
        std::int32_t Object;
        std::int32_t Type;
        std::int32_t SeriesCount;
        const char* Values;
    };
    for (const Case& c :
         {Case{1, TChartType::Bar, 2, "Data!$B$2:$B$6"}, Case{2, TChartType::Line, 1, "Data!$C$2:$C$6"}}) {
        IExcelChart chart = file.GetChart(c.Object, u"");
        ASSERT_TRUE(chart) << c.Object;
        const std::vector<IChartOptions> groups = chart->GetChartOptions();
        ASSERT_EQ(groups.size(), 1u) << c.Object;
        EXPECT_EQ(groups[0]->GetChartType(), c.Type) << c.Object;
        ASSERT_EQ(chart->GetSeriesCount(), c.SeriesCount) << c.Object;
        IChartSeries series = chart->GetSeries(1, true, true, true);
        EXPECT_EQ(ChartText(series->ValuesFormula), c.Values) << c.Object;
        EXPECT_EQ(ChartText(series->CategoriesFormula), "Data!$A$2:$A$6") << c.Object;
    }

    IExcelChart column = file.GetChart(1, u"");
    auto bars = std::dynamic_pointer_cast<TBarChartOptions>(column->GetChartOptions()[0]);
    ASSERT_TRUE(bars);
    EXPECT_FALSE(bars->Horizontal);
    EXPECT_EQ(bars->StackedMode, 0);
    // The cached values are the cells' values; the title is the name cell's text.
    IChartSeries south = column->GetSeries(2, true, true, false);
    EXPECT_EQ(ChartText(south->TitleFormula), "Data!$C$1");
    EXPECT_EQ(ChartText(south->TitleValue.ToString()), "South");
    ASSERT_EQ(south->Values.size(), 5u);
    EXPECT_EQ(south->Values[3].AsNumber(), 11);
    ASSERT_EQ(south->Categories.size(), 5u);
    EXPECT_EQ(ChartText(south->Categories[0].ToString()), "Jan");

    // One axis group: a category axis and a value axis.
    const std::vector<IChartAxis> axes = column->GetChartAxis();
    ASSERT_EQ(axes.size(), 1u);
    EXPECT_EQ(axes[0]->AxisGroup, 0);
    EXPECT_EQ(axes[0]->Position.X, 194);
    EXPECT_EQ(axes[0]->Position.Height, 2701);
    EXPECT_TRUE(dynamic_cast<TCategoryAxis*>(axes[0]->XAxis.get()));
    ASSERT_TRUE(axes[0]->YAxis->TickOptions);

    IChartLegend legend = column->GetChartLegend();
    ASSERT_TRUE(legend);
    EXPECT_EQ(legend->Placement, 3); // right, where the chart was made with it
    EXPECT_FALSE(legend->Overlay);
}

TEST(XlsChart, AChartSheetShowsItsOwnChart) {
    // LibreOffice writes no chart sheets to xls; this public file has one as its fourth sheet.
    const fs::path book = fs::path(SORVELIN_CORPUS) / "files" / "cal__any_sheets.xls";
    if (!fs::exists(book)) GTEST_SKIP() << "no corpus";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(book.string()));
    file.SetActiveSheetIndex(4);
    IExcelChart chart = file.GetChart(0, u"");
    ASSERT_TRUE(chart);
    EXPECT_NE(chart->GetChartOptions()[0]->GetChartType(), TChartType::Unknown);
    ASSERT_GT(chart->GetSeriesCount(), 0);
    EXPECT_FALSE(chart->GetSeries(1, true, false, false)->ValuesFormula.empty());
}

// An embedded pie on a sheet of its own.
TEST(XlsChart, APieReadsItsSlices) {
    TXlsFile file;
    OpenChartSheet(file, 2);
    IExcelChart chart = file.GetChart(1, u"");
    ASSERT_TRUE(chart);
    auto pie = std::dynamic_pointer_cast<TPieChartOptions>(chart->GetChartOptions()[0]);
    ASSERT_TRUE(pie);
    EXPECT_EQ(pie->DonutHoleSize, 0);
    IChartSeries series = chart->GetSeries(1, true, true, false);
    EXPECT_EQ(ChartText(series->ValuesFormula), "Data!$B$2:$B$6");
    ASSERT_EQ(series->Values.size(), 5u);
    EXPECT_EQ(series->Values[0].AsNumber(), 10);
    EXPECT_FALSE(chart->Get3DOptions());
}

TEST(XlsChart, IndexesOutOfRangeAreRefused) {
    TXlsFile file;
    OpenChartSheet(file, 1);
    auto codeOf = [](auto&& call) -> std::optional<TEngineError> {
        try {
            call();
        } catch (const EDevuRerException& e) {
            return e.Error();
        }
        return std::nullopt;
    };
    EXPECT_EQ(codeOf([&] { file.GetChart(3, u""); }), TEngineError::ParameterOutOfRange);
    IExcelChart chart = file.GetChart(1, u"");
    EXPECT_EQ(codeOf([&] { chart->GetSeries(0, true, true, true); }), TEngineError::ParameterOutOfRange);
    EXPECT_EQ(codeOf([&] { chart->DeleteSeries(3); }), TEngineError::ParameterOutOfRange);
}

TEST(XlsChart, SeriesAddedAndDeletedAreWhatLibreOfficeFinds) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "series.xls";
    {
        TXlsFile file;
        OpenChartSheet(file, 1);
        IExcelChart column = file.GetChart(1, u"");
        // North goes; a copy of South on the same cells, named by the month header, comes.
        column->DeleteSeries(1);
        IChartSeries added = CreateChartSeriesFrom(u"Data!$A$1", u"Data!$B$2:$B$6", u"Data!$A$2:$A$6", 1, 1, 0);
        EXPECT_EQ(column->AddSeries(added), 1);
        ASSERT_EQ(column->GetSeriesCount(), 2);
        EXPECT_EQ(ChartText(column->GetSeries(2, true, false, false)->ValuesFormula), "Data!$B$2:$B$6");
        // The line chart loses its only series' legend.
        file.GetChart(2, u"")->DeleteLegend();
        EXPECT_FALSE(file.GetChart(2, u"")->GetChartLegend());
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    EXPECT_EQ(ChartDump(saved), "sheet Data Worksheet\n"
                                "  chart barChart\n"
                                "    series tx=Data!$C$1 cat=Data!$A$2:$A$6 val=Data!$C$2:$C$6\n"
                                "    series tx=Data!$A$1 cat=Data!$A$2:$A$6 val=Data!$B$2:$B$6\n"
                                "  chart lineChart\n"
                                "    series tx=Data!$C$1 cat=Data!$A$2:$A$6 val=Data!$C$2:$C$6\n"
                                "sheet PieSheet Worksheet\n"
                                "  chart pieChart\n"
                                "    series tx=None cat=Data!$A$2:$A$6 val=Data!$B$2:$B$6\n");
}

// Deleting a series takes only what belongs to it: the chart titles LibreOffice wrote stay, and in
// an Excel-written chart the series' cached values go while the next series' values move into its column.
TEST(XlsChart, DeletedSeriesTakesOnlyItsOwnTextsAndCachedValues) {
    const fs::path excel = fs::path(SORVELIN_CORPUS) / "files" / "cal__xls_cross_sheet_chart.xls";
    if (!fs::is_regular_file(excel)) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    const fs::path titled = folder.Path / "titled.xls", cached = folder.Path / "cached.xls";
    {
        TXlsFile file;
        OpenChartSheet(file, 1);
        file.GetChart(1, u"")->DeleteSeries(1);
        file.SaveFileDefault(ToUtf16(titled.string()));
        TXlsFile other;
        other.OpenFileDefault(ToUtf16(excel.string()));
        other.SetActiveSheetIndex(1);
        IExcelChart chart = other.GetChart(1, u"");
        ASSERT_EQ(chart->GetSeriesCount(), 2);
        chart->DeleteSeries(1);
        EXPECT_EQ(chart->GetSeriesCount(), 1);
        other.SaveFileDefault(ToUtf16(cached.string()));
    }
    auto lines = [](const fs::path& file, const std::string& prefix) {
        const std::string all = sorvelin::testing::RunProgram(
            {sorvelin::testing::kPython3, ChartFixture("chart_dump.py").string(), "records", file.string()});
        std::string found;
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t end = std::min(all.find('\n', at), all.size());
            if (all.compare(at, prefix.size(), prefix) == 0) found += all.substr(at, end - at) + "\n";
            at = end + 1;
        }
        return found;
    };
    // Three charts, three titles (ObjectLink of kind 1), as before the deletion.
    EXPECT_EQ(lines(titled, "1027 0100"), lines(ChartFixture("charts.xls"), "1027 0100"));
    EXPECT_EQ(lines(titled, "1027 0100"), "1027 010000000000\n1027 010000000000\n1027 010000000000\n");
    // The second series' eight values (1.75, 3.25, ...) are now column 0; the first series' are gone.
    const std::string numbers = lines(cached, "0203");
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), '\n'), 8) << numbers;
    EXPECT_EQ(numbers.substr(0, 34), "0203 000000000000000000000000fc3f\n");
    for (std::size_t at = 0; at < numbers.size(); at = numbers.find('\n', at) + 1)
        EXPECT_EQ(numbers.substr(at + 9, 4), "0000") << numbers; // the column
}

// chart_extras.xls is charts.xls with a legend placed by hand (CRTLAYOUT12) and a series symbol
// set by the extension record (CRTMLFRT) in the line chart; both are read, and kept by a save.
TEST(XlsChart, LegendLayoutAndPointSymbolsFromTheNewerRecords) {
    TempFolder folder;
    const fs::path saved = folder.Path / "extras.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ChartFixture("chart_extras.xls").string()));
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    struct Case {
        fs::path File;
        std::int32_t Placement;
        std::int32_t Symbol;
    };
    for (const Case& c :
         {Case{ChartFixture("charts.xls"), 3, 0}, Case{ChartFixture("chart_extras.xls"), 7, 5}, Case{saved, 7, 5}}) {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(c.File.string()));
        file.SetActiveSheetIndex(1);
        IExcelChart line = file.GetChart(2, u"");
        ASSERT_TRUE(line) << c.File;
        IChartLegend legend = line->GetChartLegend();
        ASSERT_TRUE(legend) << c.File;
        EXPECT_EQ(legend->Placement, c.Placement) << c.File;
        IChartSeries series = line->GetSeries(1, false, false, true);
        const TChartSeriesOptions* options = series->Options.Get(-1);
        ASSERT_TRUE(options && options->Marker) << c.File;
        EXPECT_EQ(options->Marker->MarkerType, c.Symbol) << c.File;
    }
}

// An Excel 2007 or later xls chart keeps DrawingML shape properties and Office Art gel frames beside
// the older records, which hold only the nearest of their colours. The series fills come from the
// gel frames, as LibreOffice shows them (read from its xlsx conversion); the lines from the shape
// properties, theme colours resolved through the workbook's theme.
TEST(XlsChart, NewerChartsReportTheirShapePropertyColours) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    const fs::path book = fs::path(SORVELIN_CORPUS) / "files" / "cal__any_sheets.xls";
    if (!fs::exists(book)) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    sorvelin::testing::SofficeConvert(folder.Path / "profile", "xlsx", folder.Path, {book});
    const std::string shown = sorvelin::testing::PythonReadBack(
        "XlsChartTest/NewerChartsReportTheirShapePropertyColours.py", folder.Path / "cal__any_sheets.xlsx");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(book.string()));
    file.SetActiveSheetIndex(4);
    IExcelChart chart = file.GetChart(0, u"");
    ASSERT_TRUE(chart);
    std::string ours;
    for (std::int32_t i = 1; i <= chart->GetSeriesCount(); ++i) {
        IChartSeries series = chart->GetSeries(i, false, false, true);
        const TChartSeriesOptions* options = series->Options.Get(-1);
        ASSERT_TRUE(options && options->ShapeOptions && options->Line) << i;
        // Office Art colours hold red in the low byte.
        const std::int64_t color = options->ShapeOptions->GetNumber(TShapeOption::fillColor, 0);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", unsigned(color & 0xFF), unsigned((color >> 8) & 0xFF),
                      unsigned((color >> 16) & 0xFF));
        ours += std::string(hex) + "\n";
        EXPECT_TRUE(options->HasShapeProperties) << i;
        // The series has a line element without fill: no automatic line, and no line drawn.
        EXPECT_FALSE(options->Line->Automatic) << i;
        EXPECT_EQ(options->Line->Style, 5) << i;
    }
    EXPECT_EQ(ours, shown);
    EXPECT_EQ(ours, "5b9bd5\ned7d31\n");
    // The chart area: a white fill, and a 0.75 pt border of the text colour lightened to 85 %, where
    // the older line record has the palette's nearest grey.
    IChartFrameOptions background = chart->GetBackground();
    ASSERT_TRUE(background && background->Fill && background->Line);
    EXPECT_EQ(background->Fill->ForegroundColor, TUIColor::FromRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(background->Line->Color, TUIColor::FromRgb(0xD9, 0xD9, 0xD9));
    EXPECT_DOUBLE_EQ(background->Line->Width, 0.75);
}

// A chart title whose characters take different fonts keeps them as runs of its text. xlrd reads
// font 8 of the file as 12 pt bold underlined Arial and font 5 as the same without the underline.
TEST(XlsChart, TitleRunsKeepTheirFonts) {
    const fs::path book = fs::path(SORVELIN_CORPUS) / "files" / "poi__WithFormattedGraphTitle.xls";
    if (!fs::exists(book)) GTEST_SKIP() << "no corpus";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(book.string()));
    file.SetActiveSheetIndex(1);
    IExcelChart chart = file.GetChart(1, u"");
    ASSERT_TRUE(chart);
    const std::vector<IDataLabel> labels = chart->GetDataLabels();
    const auto title = std::find_if(labels.begin(), labels.end(), [](const IDataLabel& l) { return l->LinkKind == 1; });
    ASSERT_NE(title, labels.end());
    ASSERT_EQ((*title)->LabelValues.size(), 1u);
    ASSERT_TRUE((*title)->LabelValues[0].IsString());
    const TRichString text = (*title)->LabelValues[0].AsStringValue();
    EXPECT_EQ(ChartText(text.ToString()), "Favorite Fruits");
    ASSERT_EQ(text.RunCount(), 2);
    EXPECT_EQ(text.GetRTFRun(0).FirstChar, 0);
    EXPECT_EQ(text.GetRTFRun(1).FirstChar, 8);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(text.GetRTFRun(i).Font.Size20, 240) << i;
        EXPECT_NE(text.GetRTFRun(i).Font.Style & TDvrFontStyle::Bold, 0) << i;
        EXPECT_EQ(text.GetRTFRun(i).Font.Underline != TDvrUnderline::None, i == 0) << i;
    }
}

// Shapes placed on a chart through the chart view: added with a text, read back, retexted and
// deleted by number. The saved chart substream carries the shape's drawing, object and text
// records, and LibreOffice still finds every chart of the file.
TEST(XlsChart, ShapesOnAChartAreAddedTextedAndDeleted) {
    TempFolder folder;
    const fs::path saved = folder.Path / "shapes.xls";
    {
        TXlsFile file;
        OpenChartSheet(file, 1);
        IExcelChart chart = file.GetChart(1, u"");
        ASSERT_TRUE(chart);
        ASSERT_EQ(chart->GetObjectCount(), 0);
        EXPECT_ENGINE_ERROR(chart->DeleteObject(1), TEngineError::ParameterListEmpty);
        TObjectProperties box;
        box.SetAnchor(TClientAnchor::Create(0, 1, 0, 1, 0, 3, 0, 3, 0));
        box.ShapeName = u"Note";
        box.ShapeProperties = CreateShapeProperties();
        box.ShapeProperties->ShapeType = 1;
        box.Text = TDrawingRichString::FromString(u"first");
        EXPECT_EQ(chart->AddShape(box), 1);
        box.ShapeName = u"Gone";
        EXPECT_EQ(chart->AddShape(box), 2);
        ASSERT_EQ(chart->GetObjectCount(), 2);
        EXPECT_EQ(ChartText(chart->GetObjectProperties(1, false)->Text.ToString()), "first");
        chart->SetObjectText(1, u"", u"Peak month");
        chart->SetObjectText(0, u"@Gone", u"by name");
        EXPECT_EQ(ChartText(chart->GetObjectProperties(2, true)->Text.ToString()), "by name");
        chart->DeleteObject(2);
        EXPECT_EQ(chart->GetObjectCount(), 1);
        EXPECT_ENGINE_ERROR(chart->GetObjectProperties(2, false), TEngineError::ParameterOutOfRange);
        TMemoryStream picture;
        EXPECT_EQ(chart->GetImage(1, u"", true, picture), TXlsImgType::Unknown);
        EXPECT_TRUE(picture.Data().empty());
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    reopened.SetActiveSheetIndex(1);
    IExcelChart chart = reopened.GetChart(1, u"");
    ASSERT_EQ(chart->GetObjectCount(), 1);
    EXPECT_EQ(ChartText(chart->GetObjectProperties(1, false)->Text.ToString()), "Peak month");

    const std::string records = sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, ChartFixture("chart_dump.py").string(), "records", saved.string()});
    // MSODRAWING, OBJ and TXO in the first chart's substream; the text in the TXO's continuation.
    for (const char* id : {"\n00EC ", "\n005D ", "\n01B6 "})
        EXPECT_NE(records.find(id), std::string::npos) << id;
    EXPECT_NE(records.find("005065616b206d6f6e7468"), std::string::npos); // "Peak month", 8-bit
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    EXPECT_EQ(sorvelin::testing::RunProgram(
                  {sorvelin::testing::kPython3, ChartFixture("chart_dump.py").string(), "count", saved.string()}),
              "shapes.xls 3\n");
}

} // namespace
