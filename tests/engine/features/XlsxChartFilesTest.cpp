// Charts of xlsx files another program wrote: opened and saved, their chart parts come
// back with the same chart element, their references follow the cells, and their caches
// show the cells as they are when the file is saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsCellRange.h"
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

const sorvelin::testing::TFixtureFolder XlsxChartFilesFixture("engine/charts");

std::string CheckXlsxChart(const char* what, const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, XlsxChartFilesFixture("xlsx_chart_check.py").string(), what, file.string()});
}

fs::path Save(TXlsFile& file, const fs::path& to) {
    file.SaveFileDefault(ToUtf16(to.string()));
    return to;
}

fs::path XlsxChartFilesResave(const fs::path& from, const fs::path& to) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(from.string()));
    return Save(file, to);
}

// The cache line of the formula in a "caches" listing.
std::string CacheOf(const std::string& listing, const std::string& formula) {
    const std::size_t at = listing.find(formula + " ");
    if (at == std::string::npos) return {};
    return listing.substr(at, listing.find('\n', at) - at);
}

TEST(XlsxChartFiles, ChartsComeBackWithTheirSeriesAndChartElement) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const fs::path saved = XlsxChartFilesResave(XlsxChartFilesFixture("xlsx_charts.xlsx"), folder.Path / "saved.xlsx");
    const std::string refs = CheckXlsxChart("refs", XlsxChartFilesFixture("xlsx_charts.xlsx"));
    ASSERT_NE(refs.find("ScatterChart"), std::string::npos) << refs;
    EXPECT_EQ(CheckXlsxChart("refs", saved), refs);
    EXPECT_EQ(CheckXlsxChart("canon", saved), CheckXlsxChart("canon", XlsxChartFilesFixture("xlsx_charts.xlsx")));
    // The chart sheet stays a chart sheet.
    EXPECT_EQ(CheckXlsxChart("sheets", saved), "Data Worksheet\nChart Chartsheet\n");
    // Caches of unchanged cells hold what the cells hold.
    const std::string caches = CheckXlsxChart("caches", saved);
    EXPECT_EQ(CacheOf(caches, "Data!$A$2:$A$5"),
              "Data!$A$2:$A$5 4 [('0', 'North'), ('1', 'South'), ('2', 'East'), ('3', 'West')]")
        << caches;
    EXPECT_EQ(CacheOf(caches, "Data!$B$2:$B$5"),
              "Data!$B$2:$B$5 4 [('0', '10'), ('1', '20'), ('2', '30'), ('3', '40')]")
        << caches;
}

TEST(XlsxChartFiles, LibreOfficeReadsTheSavedCharts) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = XlsxChartFilesResave(XlsxChartFilesFixture("xlsx_charts.xlsx"), folder.Path / "saved.xlsx");
    sorvelin::testing::SofficeConvert(folder.Path / "profile", "xlsx", folder.Path / "lo", {saved});
    // LibreOffice has no chart sheets: the chart sheet's chart lands on a sheet of the same name.
    EXPECT_EQ(CheckXlsxChart("counts", folder.Path / "lo" / "saved.xlsx"), "Chart 1\nData 4\n");
}

TEST(XlsxChartFiles, AChartSheetSavedAsXlsKeepsItsPlace) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(XlsxChartFilesFixture("xlsx_charts.xlsx").string()));
    const fs::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsxChartFilesTest/AChartSheetSavedAsXlsKeepsItsPlace.py", saved.string()),
        "['Data', 'Chart']\n");
}

// xlsxwriter's protected chart sheet keeps its protection (its chart and its objects) in an xlsx save, as
// openpyxl reads it.
TEST(XlsxChartFiles, AProtectedChartSheetStaysProtected) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path source = fs::path(SORVELIN_CASES) / "made" / "chartsheet_protected.xlsx";
    const std::string expected =
        sorvelin::testing::PythonReadBack("XlsxChartFilesTest/ChartSheetProtection.py", source.string());
    ASSERT_EQ(expected, "CS True True\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxChartFilesTest/ChartSheetProtection.py",
                                                XlsxChartFilesResave(source, folder.Path / "saved.xlsx").string()),
              expected);
}

TEST(XlsxChartFiles, ReferencesFollowInsertedColumnsAndCachesFollowTheCells) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(XlsxChartFilesFixture("xlsx_charts.xlsx").string()));
    file.SetActiveSheetIndex(1);
    // A column before the data, and a new value in what becomes C3.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1048576, 1), 1, 1, 1, 3, 0, nullptr, 0, false);
    file.SetCellValue(3, 3, TCellValue(99.5), 0);
    const fs::path saved = Save(file, folder.Path / "inserted.xlsx");
    const std::string refs = CheckXlsxChart("refs", saved);
    EXPECT_NE(refs.find("['Data!$C$1', 'Data!$B$2:$B$5', 'Data!$C$2:$C$5']"), std::string::npos) << refs;
    EXPECT_EQ(refs.find("$A$2"), std::string::npos) << refs;
    const std::string caches = CheckXlsxChart("caches", saved);
    EXPECT_EQ(CacheOf(caches, "Data!$C$2:$C$5"),
              "Data!$C$2:$C$5 4 [('0', '10'), ('1', '99.5'), ('2', '30'), ('3', '40')]")
        << caches;
}

TEST(XlsxChartFiles, ChartSpaceSettingsAreWrittenInTheirOwnForm) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const fs::path saved = XlsxChartFilesResave(XlsxChartFilesFixture("chart_space.xlsx"), folder.Path / "saved.xlsx");
    const std::string part = sorvelin::testing::PythonReadBack(
        "XlsxChartFilesTest/ChartSpaceSettingsAreWrittenInTheirOwnForm.py", saved.string());
    // Style 2 and an empty lang are not written; date1904 and roundedCorners always are.
    EXPECT_EQ(part.find("<c:style"), std::string::npos) << part;
    EXPECT_EQ(part.find("<c:lang"), std::string::npos) << part;
    EXPECT_NE(part.find("<c:date1904 val=\"0\"/>"), std::string::npos) << part;
    EXPECT_NE(part.find("<c:roundedCorners val=\"0\"/>"), std::string::npos) << part;
    // An empty pivotSource is dropped, so is externalData; protection flags start false and
    // a child without val sets its flag.
    EXPECT_EQ(part.find("pivotSource"), std::string::npos) << part;
    EXPECT_EQ(part.find("externalData"), std::string::npos) << part;
    EXPECT_NE(part.find("<c:protection><c:chartObject val=\"0\"/><c:data val=\"0\"/><c:formatting val=\"0\"/>"
                        "<c:selection/><c:userInterface val=\"0\"/></c:protection>"),
              std::string::npos)
        << part;
    // A name over an empty cell: the point is counted, not written.
    EXPECT_EQ(CacheOf(CheckXlsxChart("caches", saved), "Data!$F$1"), "Data!$F$1 1 []");
}

TEST(XlsxChartFiles, DamagedChartParts) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    // A frame whose chart part is missing is left out; the other charts stay.
    EXPECT_EQ(CheckXlsxChart("refs", XlsxChartFilesResave(XlsxChartFilesFixture("missing_chart.xlsx"),
                                                          folder.Path / "missing.xlsx")),
              "Data LineChart\n"
              "   ['Data!$B$1', 'Data!$A$2:$A$5', 'Data!$B$2:$B$5']\n"
              "Data PieChart\n"
              "   ['Data!$C$1', 'Data!$A$2:$A$5', 'Data!$C$2:$C$5']\n"
              "Data ScatterChart\n"
              "   ['Data!$B$2:$B$5', 'Data!$C$2:$C$5']\n"
              "Chart BarChart\n"
              "   ['Data!$B$1', 'Data!$A$2:$A$5', 'Data!$B$2:$B$5']\n");

    // A formula that does not parse ends the load; in recovery mode it is kept as its text,
    // with the cache it came with.
    {
        TXlsFile file;
        EXPECT_ENGINE_ERROR(file.OpenFileDefault(ToUtf16(XlsxChartFilesFixture("bad_formula.xlsx").string())),
                            TEngineError::FormulaUnexpectedChar);
    }
    {
        TXlsFile file;
        file.RecoveryMode = true;
        file.OpenFileDefault(ToUtf16(XlsxChartFilesFixture("bad_formula.xlsx").string()));
        const std::string caches = CheckXlsxChart("caches", Save(file, folder.Path / "recovered.xlsx"));
        EXPECT_EQ(CacheOf(caches, "Data!$B$2:$B$5)("),
                  "Data!$B$2:$B$5)( 4 [('0', '10'), ('1', '20'), ('2', '30'), ('3', '40')]")
            << caches;
    }

    // A cache with more points than it declares is written again from the cells.
    const std::string caches = CheckXlsxChart(
        "caches", XlsxChartFilesResave(XlsxChartFilesFixture("long_cache.xlsx"), folder.Path / "long.xlsx"));
    EXPECT_EQ(CacheOf(caches, "Data!$B$2:$B$5"),
              "Data!$B$2:$B$5 4 [('0', '10'), ('1', '20'), ('2', '30'), ('3', '40')]")
        << caches;
}

// A copied sheet keeps its charts and the copy of a chart sheet its frame. The copies' charts are
// their own and plot the copy's cells: a column inserted before the data moves the original's
// references once and leaves the copy's. A copy into another file keeps them too.
TEST(XlsxChartFiles, CopiedSheetsKeepTheirOwnCharts) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(XlsxChartFilesFixture("xlsx_charts.xlsx").string()));
    file.InsertAndCopySheets(1, 3, 1, nullptr);
    file.InsertAndCopySheets(2, 4, 1, nullptr);
    file.SetActiveSheetIndex(1);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1048576, 1), 1, 1, 1, 3, 0, nullptr, 0, false);
    const fs::path saved = Save(file, folder.Path / "copied.xlsx");
    EXPECT_EQ(CheckXlsxChart("counts", saved), "Chart 1\nData 4\nSheet3 4\nSheet4 1\n");
    const std::string bar = "BarChart\n"
                            "   ['Data!$C$1', 'Data!$B$2:$B$5', 'Data!$C$2:$C$5']\n"
                            "   ['Data!$D$1', 'Data!$B$2:$B$5', 'Data!$D$2:$D$5']\n";
    const std::string line = "LineChart\n   ['Data!$C$1', 'Data!$B$2:$B$5', 'Data!$C$2:$C$5']\n";
    const std::string pie = "PieChart\n   ['Data!$D$1', 'Data!$B$2:$B$5', 'Data!$D$2:$D$5']\n";
    const std::string scatter = "ScatterChart\n   ['Data!$C$2:$C$5', 'Data!$D$2:$D$5']\n";
    const std::string sheetChart = "BarChart\n   ['Data!$C$1', 'Data!$B$2:$B$5', 'Data!$C$2:$C$5']\n";
    // The copy's charts plot the copy, which the column inserted into Data leaves as it was.
    const std::string copyBar = "BarChart\n"
                                "   ['Sheet3!$B$1', 'Sheet3!$A$2:$A$5', 'Sheet3!$B$2:$B$5']\n"
                                "   ['Sheet3!$C$1', 'Sheet3!$A$2:$A$5', 'Sheet3!$C$2:$C$5']\n";
    const std::string copyLine = "LineChart\n   ['Sheet3!$B$1', 'Sheet3!$A$2:$A$5', 'Sheet3!$B$2:$B$5']\n";
    const std::string copyPie = "PieChart\n   ['Sheet3!$C$1', 'Sheet3!$A$2:$A$5', 'Sheet3!$C$2:$C$5']\n";
    const std::string copyScatter = "ScatterChart\n   ['Sheet3!$B$2:$B$5', 'Sheet3!$C$2:$C$5']\n";
    EXPECT_EQ(CheckXlsxChart("refs", saved), "Data " + bar + "Data " + line + "Data " + pie + "Data " + scatter +
                                                 "Sheet3 " + copyBar + "Sheet3 " + copyLine + "Sheet3 " + copyPie +
                                                 "Sheet3 " + copyScatter + "Chart " + sheetChart + "Sheet4 " +
                                                 sheetChart);

    TXlsFile other;
    other.NewFile(1, TExcelFileFormat::v2019);
    const std::int32_t sheets[] = {1, 2};
    other.CopySheetsFromFile(sheets, 1, &file);
    EXPECT_EQ(CheckXlsxChart("counts", Save(other, folder.Path / "other.xlsx")), "Chart 1\nData 4\nSheet1 0\n");

    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        sorvelin::testing::SofficeConvert(folder.Path / "profile", "xlsx", folder.Path / "lo", {saved});
        EXPECT_EQ(CheckXlsxChart("counts", folder.Path / "lo" / "copied.xlsx"),
                  "Chart 1\nData 4\nSheet3 4\nSheet4 1\n");
    }
}

// Public xlsx files with charts, as other programs wrote them.
const char* const kXlsxCorpusWithCharts[] = {
    "cal__any_sheets.xlsx",
    "cal__issue252.xlsx",
    "cal__issue438.xlsx",
    "poi__45540_classic_Footer.xlsx",
    "poi__StructuredRefs-lots-with-lookups.xlsx",
    "poi__WithThreeCharts.xlsx",
    "poi__chartTitle_noTitle.xlsx",
    "poi__chartTitle_withTitleFormula.xlsx",
    "poi__chart_sheet.xlsx",
    "poi__clone_sheet.xlsx",
    "poi__57181.xlsm",
    "sjs__pivot_table_test.xlsm",
};

TEST(XlsxChartFiles, CorpusFilesKeepTheirCharts) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    for (const char* name : kXlsxCorpusWithCharts) {
        const fs::path book = fs::path(SORVELIN_CORPUS) / "files" / name;
        if (!fs::exists(book)) GTEST_SKIP() << "no corpus";
        TXlsFile file;
        // As the program opens workbooks.
        file.RecoveryMode = true;
        try {
            file.OpenFileDefault(ToUtf16(book.string()));
        } catch (const EDevuRerException& e) {
            // A damaged container is not this check's matter.
            if (!IsEngineMessage(e.Error())) throw;
            continue;
        }
        const fs::path saved = Save(file, folder.Path / (std::string(name) + ".saved" + book.extension().string()));
        EXPECT_EQ(CheckXlsxChart("counts", saved), CheckXlsxChart("counts", book)) << name;
    }
}

} // namespace
