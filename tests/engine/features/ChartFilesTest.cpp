// Charts of xls files another program wrote, embedded and on chart sheets: opened and
// saved, their records come back as they were, and their series follow moved cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsCellRange.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder ChartFilesFixture("engine/charts");

// What chart_dump.py prints of the files.
std::string Dump(const char* what, const std::vector<fs::path>& files) {
    std::vector<std::string> command = {sorvelin::testing::kPython3, ChartFilesFixture("chart_dump.py").string(), what};
    for (const fs::path& file : files)
        command.push_back(file.string());
    return sorvelin::testing::RunProgram(command);
}

std::string Dump(const char* what, const fs::path& file) {
    return Dump(what, std::vector<fs::path>{file});
}

fs::path ChartFilesResave(const fs::path& from, const fs::path& to) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(from.string()));
    file.SaveFileDefault(ToUtf16(to.string()));
    return to;
}

TEST(ChartFiles, ChartSubstreamsComeBackRecordForRecord) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const std::string before = Dump("records", ChartFilesFixture("charts.xls"));
    // Two embedded charts and one chart sheet, each closed by its EOF.
    ASSERT_EQ(std::count(before.begin(), before.end(), '-'), 6) << before;
    EXPECT_EQ(Dump("records", ChartFilesResave(ChartFilesFixture("charts.xls"), folder.Path / "saved.xls")), before);
}

TEST(ChartFiles, AChartSheetStaysAChartSheet) {
    // LibreOffice writes no chart sheets to xls; this public file has one as its fourth sheet.
    const fs::path book = fs::path(SORVELIN_CORPUS) / "files" / "cal__any_sheets.xls";
    if (!fs::exists(book)) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(book.string()));
    ASSERT_EQ(file.GetSheetCount(), 4);
    for (std::int32_t sheet = 1; sheet <= 4; ++sheet) {
        file.SetActiveSheetIndex(sheet);
        EXPECT_EQ(file.GetActiveSheetIsChart(), sheet == 4) << sheet;
    }
    // Saved as xlsx it is a chart sheet still, never an empty worksheet.
    const fs::path saved = folder.Path / "saved.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    SORVELIN_NEED_ORACLE("python3");
    // The workbook's fourth sheet relationship goes to a chart sheet part.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("ChartFilesTest/AChartSheetStaysAChartSheet.py", saved.string()),
              "['chartsheets', 'theme', 'worksheets', 'worksheets', 'worksheets']\n");
}

TEST(ChartFiles, AnotherReaderFindsTheSameChartsAndSeries) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const std::string before = Dump("charts", ChartFilesFixture("charts.xls"));
    ASSERT_NE(before.find("val=Data!$B$2:$B$6"), std::string::npos) << before;
    EXPECT_EQ(Dump("charts", ChartFilesResave(ChartFilesFixture("charts.xls"), folder.Path / "saved.xls")), before);
}

TEST(ChartFiles, SeriesFollowRowsInsertedAboveTheirCells) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "inserted.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ChartFilesFixture("charts.xls").string()));
        file.SetActiveSheetIndex(1);
        // Two rows above the table: every reference moves down by two, on both sheets.
        file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 16384), 1, 1, 1, 2, 0, nullptr, 0, false);
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    const std::string after = Dump("charts", saved);
    EXPECT_EQ(after, "sheet Data Worksheet\n"
                     "  chart barChart\n"
                     "    series tx=Data!$B$3 cat=Data!$A$4:$A$8 val=Data!$B$4:$B$8\n"
                     "    series tx=Data!$C$3 cat=Data!$A$4:$A$8 val=Data!$C$4:$C$8\n"
                     "  chart lineChart\n"
                     "    series tx=Data!$C$3 cat=Data!$A$4:$A$8 val=Data!$C$4:$C$8\n"
                     "sheet PieSheet Worksheet\n"
                     "  chart pieChart\n"
                     "    series tx=None cat=Data!$A$4:$A$8 val=Data!$B$4:$B$8\n");
}

// Sheets copied into another workbook, among sheets of its own, bring their charts whose series
// still show the copied cells, an xls file's charts saved as xls and an xlsx file's as xlsx.
TEST(ChartFiles, ChartsCopiedIntoAnotherWorkbookShowTheirCells) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    struct Case {
        const char* source;
        const char* saved;
    };
    for (const Case& c : {Case{"charts.xls", "copied.xls"}, Case{"xlsx_charts.xlsx", "copied.xlsx"}}) {
        TXlsFile source;
        source.OpenFileDefault(ToUtf16(ChartFilesFixture(c.source).string()));
        TXlsFile file;
        file.NewFile(3, TExcelFileFormat::v2019);
        const std::int32_t sheets[] = {1, 2};
        file.CopySheetsFromFile(sheets, 2, &source);
        const fs::path saved = folder.Path / c.saved;
        file.SaveFileDefault(ToUtf16(saved.string()));
        const std::string before = Dump("values", ChartFilesFixture(c.source));
        ASSERT_NE(before.find("[10.0, "), std::string::npos) << before;
        EXPECT_EQ(Dump("values", saved), before) << c.saved;
    }
}

// Public files with charts, as other programs wrote them.
const char* const kCorpusWithCharts[] = {
    "cal__any_sheets.xls",
    "cal__xls_cross_sheet_chart.xls",
    "poi__44861.xls",
    "poi__45538_classic_Footer.xls",
    "poi__46137.xls",
    "poi__49096.xls",
    "poi__EmbeddedChartHeaderTest.xls",
    "poi__SimpleChart.xls",
    "poi__WithFormattedGraphTitle.xls",
    "poi__WithTwoCharts.xls",
    "xlrd__samples__Formate.xls",
};

std::string WithoutHeaderFooter(const std::string& dump) {
    std::string out;
    for (std::size_t at = 0; at < dump.size();) {
        const std::size_t end = std::min(dump.find('\n', at), dump.size());
        if (dump.compare(at, 5, "089C ") != 0) out.append(dump, at, end + 1 - at);
        at = end + 1;
    }
    return out;
}

TEST(ChartFiles, CorpusFilesKeepTheirCharts) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::exists(corpus / kCorpusWithCharts[0])) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    std::vector<fs::path> originals, saved;
    for (const char* name : kCorpusWithCharts) {
        const fs::path copy = ChartFilesResave(corpus / name, folder.Path / name);
        // A chart sheet's HEADERFOOTER moves into its page setup (ChartSheetsAreWrittenInTheirRecordOrder).
        EXPECT_EQ(WithoutHeaderFooter(Dump("records", copy)), WithoutHeaderFooter(Dump("records", corpus / name)))
            << name;
        originals.push_back(corpus / name);
        saved.push_back(copy);
    }
    if (!sorvelin::testing::HaveOracle("soffice-calc") || !sorvelin::testing::HaveOracle("python3-openpyxl")) return;
    // LibreOffice finds as many charts in each saved file as in its original.
    const std::string before = Dump("count", originals);
    ASSERT_NE(before.find("poi__WithTwoCharts.xls 2"), std::string::npos) << before;
    EXPECT_EQ(Dump("count", saved), before);
}

// Where a record of a chart sheet outside its chart block is written: one rank per group,
// in the order a chart sheet is saved; -1 for records kept wherever they were read.
int ChartSheetRank(unsigned id) {
    switch (id) {
    case 0x0809:
        return 0; // BOF
    case 0x0086:
        return 1; // WRITEPROT
    case 0x0862:
        return 2; // SHEETEXT
    case 0x0866:
        return 3; // HFPICTURE
    case 0x0850:
        return 4; // FRTINFO
    case 0x0014:
    case 0x0015:
    case 0x0083:
    case 0x0084:
    case 0x0026:
    case 0x0027:
    case 0x0028:
    case 0x0029:
    case 0x004D:
    case 0x00A1:
    case 0x0033:
    case 0x089C:
        return 5; // page setup
    case 0x00E9:
        return 6; // background picture
    case 0x105C:
        return 7; // CLRTCLIENT
    case 0x0012:
    case 0x00DD:
    case 0x0063:
    case 0x0013:
        return 8; // protection
    case 0x0092:
        return 9; // PALETTE
    case 0x0858:
        return 10; // SXVIEWLINK
    case 0x0859:
        return 11; // PIVOTCHARTBITS
    case 0x1048:
        return 12; // SBASEREF
    case 0x00EC:
    case 0x005D:
    case 0x01B6:
    case 0x003C:
        return 13; // shapes on the chart
    case 0x1001:
        return 14; // UNITS
    case 0x1002:
        return 15; // the chart block
    case 0x0200:
    case 0x1065:
    case 0x0201:
    case 0x0203:
    case 0x0204:
    case 0x0205:
    case 0x00FD:
    case 0x027E:
        return 16; // series data
    case 0x023E:
    case 0x088B:
    case 0x00A0:
    case 0x0041:
    case 0x001D:
        return 17; // window
    case 0x01BA:
        return 19; // CODENAME
    case 0x089E:
        return 20; // CRTMLFRT
    case 0x000A:
        return 21; // EOF
    default:
        return -1;
    }
}

TEST(ChartFiles, ChartSheetsAreWrittenInTheirRecordOrder) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    // Chart sheets as other programs wrote them: one keeps its HEADERFOOTER after its CODENAME.
    const char* const books[] = {"poi__ex42570-20305.xls", "cal__any_sheets.xls"};
    if (!fs::exists(corpus / books[0])) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    for (const char* name : books) {
        const std::string before = Dump("sheets", corpus / name);
        const std::string after = Dump("sheets", ChartFilesResave(corpus / name, folder.Path / name));
        ASSERT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << name << "\n" << after;
        int last = 0;
        std::set<std::string> written;
        for (std::size_t at = 0; at + 4 <= after.size(); at += 5) {
            const std::string id = after.substr(at, 4);
            written.insert(id);
            const int rank = ChartSheetRank(static_cast<unsigned>(std::stoul(id, nullptr, 16)));
            EXPECT_GE(rank, last) << name << ": " << id << " out of order in\n" << after;
            last = std::max(rank, last);
        }
        // Nothing is lost on the way but a HEADERFOOTER that says nothing beyond the defaults.
        for (std::size_t at = 0; at + 4 <= before.size(); at += 5) {
            const std::string id = before.substr(at, 4);
            if (id != "089C") {
                EXPECT_TRUE(written.count(id)) << name << ": " << id << " lost\n" << after;
            }
        }
    }
}

} // namespace
