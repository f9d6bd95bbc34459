// Reads what the RTF writer wrote back through LibreOffice: the cell texts, merged
// spans and characters above U+00FF must come out as they went in. Needs LibreOffice
// Writer (tests/support/Oracles.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "grid/GridRTFIO.h"
#include "grid/RTFEngine.h"
#include "platform/TextCodec.h"
#include "tests/support/GridTestSupport.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"

using namespace sorvelin::grid;
namespace platform = sorvelin::platform;
namespace fs = std::filesystem;

namespace {
using sorvelin::testing::Count;
using sorvelin::testing::ReadFile;

// One LibreOffice profile for the whole run: making one costs more than a conversion.
const fs::path& Profile() {
    static const struct TProfile {
        fs::path Dir = sorvelin::testing::TempPath("rtf-lo-profile", "");
        ~TProfile() {
            std::error_code ec;
            fs::remove_all(Dir, ec);
        }
    } profile;
    return profile.Dir;
}

class LibreOfficeRead : public ::testing::Test {
protected:
    void SetUp() override {
        SORVELIN_NEED_ORACLE("soffice-writer");
        FDir = sorvelin::testing::TempPath("rtf-lo-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(FDir);
    }
    void TearDown() override {
        std::error_code ec;
        if (!FDir.empty()) fs::remove_all(FDir, ec);
    }

    // Converts doc.rtf with LibreOffice (a private profile, so that other runs do not meet this one).
    std::string Convert(const std::string& filter, const std::string& ext) {
        const sorvelin::testing::TProgramRun run =
            sorvelin::testing::SofficeConvert(Profile(), filter, FDir, {FDir / "doc.rtf"}, 300);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        return ReadFile(FDir / ("doc." + ext));
    }

    // The non-empty lines of the text export, without byte-order mark, line ends and outer blanks.
    std::vector<std::string> TextLines() {
        std::string text = Convert("txt:Text", "txt");
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            while (!line.empty() && line.front() == ' ')
                line.erase(0, 1);
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }

    std::u16string RtfName() const { return platform::Utf8ToUtf16((FDir / "doc.rtf").string()); }

    fs::path FDir;
};
} // namespace

TEST_F(LibreOfficeRead, ExportedGridComesBackWithItsTextsAndSpans) {
    TStringGrid grid;
    grid.SetColCount(3);
    grid.SetRowCount(5);
    const char* texts[5][3] = {
        {"Name", "City", "Note"},
        {"Zo\xC3\xAB",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC \xED\x95\x9C",
         "a{b}\\c"},
        {"merged over two", "", "<B>bold</B> &amp; more<UL><LI>x<LI>y</UL>"},
        {"http://x.org/}a\\b", "\xE2\x82\xAC 5", "last"},
        {"tab\there", "line one\r\nline two", "end"},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            grid.SetCells(c, r, platform::Utf8ToUtf16(texts[r][c]));
    grid.MergeCells(0, 2, 2, 1);
    grid.URLShow = true;

    TGridRTFIO io;
    io.SetStringGrid(&grid);
    io.SetGridStartRow(0); // as the export dialog sets them
    io.SetGridStartCol(0);
    ASSERT_TRUE(io.ExportRTF(RtfName()));

    const auto lines = TextLines();
    const char* expected[] = {"Name",
                              "City",
                              "Note",
                              "Zo\xC3\xAB",
                              "\xC5\x81\xC3\xB3"
                              "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC \xED\x95\x9C",
                              "a{b}\\c",
                              "merged over two",
                              "http://x.org/}a\\b",
                              "\xE2\x82\xAC 5",
                              "last",
                              "tab\there",
                              "bold & more",
                              "line one",
                              "line two",
                              "end"};
    for (const char* e : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << "missing: " << e;

    // Table structure: 3 + 3 + 2 + 3 + 3 cells, the merged one spanning two columns, the list inside its cell.
    std::string html = Convert("html", "html");
    // Lines are wrapped at will: compare with runs of blanks as one space.
    for (size_t i = 0; i < html.size(); ++i) {
        if (html[i] != '\n' && html[i] != '\r' && html[i] != '\t') continue;
        size_t j = i;
        while (j < html.size() && (html[j] == '\n' || html[j] == '\r' || html[j] == '\t' || html[j] == ' '))
            ++j;
        html.replace(i, j - i, " ");
    }
    EXPECT_EQ(Count(html, "<td"), 14u);
    const size_t span = html.find("colspan=\"2\"");
    ASSERT_NE(span, std::string::npos);
    EXPECT_LT(html.find("merged over two", span), html.find("</td>", span));
    EXPECT_NE(html.find("bold"), std::string::npos);
    EXPECT_EQ(Count(html, "<li>"), 2u);
}

TEST_F(LibreOfficeRead, CellRtfFromAnotherWriterKeepsItsText) {
    const std::string cell = ReadFile(fs::path(SORVELIN_FIXTURES) / "rtf" / "cell-from-writer.rtf");
    ASSERT_FALSE(cell.empty());
    TRTFEngine e;
    e.StartTable(TAlignment::taCenter, true);
    e.AddColumn(3000);
    e.AddColumn(1000);
    e.StartRow();
    e.AddRTF(platform::Cp1252ToUtf16(cell));
    e.NextCell();
    e.AddText(u"after");
    e.NextCell();
    e.EndRow();
    e.EndTable();
    e.SaveToFile(RtfName());

    const auto lines = TextLines();
    const std::vector<std::string> expected = {
        "Caf\xC3\xA9 bold \xE2\x82\xAC 5",
        "Next line \xC5\x81\xC3\xB3"
        "d\xC5\xBA {x} back\\slash",
        "after",
    };
    EXPECT_EQ(lines, expected);
}

// A grid wider than the page: LibreOffice lays the table out at the left margin and inside the
// page's text width, every column on the page.
TEST_F(LibreOfficeRead, AWideTableFitsThePageAtItsLeftMargin) {
    TStringGrid grid;
    grid.SetColCount(14);
    grid.SetRowCount(3);
    for (int32_t c = 0; c < 14; ++c) {
        grid.SetColWidths(c, 150);
        for (int32_t r = 0; r < 3; ++r)
            grid.SetCells(c, r, u"cell " + std::u16string(1, char16_t(u'a' + c)));
    }
    TGridRTFIO io;
    io.SetStringGrid(&grid);
    io.SetGridStartRow(0);
    io.SetGridStartCol(0);
    ASSERT_TRUE(io.ExportRTF(RtfName()));
    const std::string odt = Convert("fodt", "fodt");
    // In inches: the page's width and margins, the table's width, left margin and alignment.
    const auto inches = [&](const std::string& tag, const std::string& attribute) {
        const size_t at = odt.find(tag);
        if (at == std::string::npos) return -1000.0;
        const size_t value = odt.find(attribute + "=\"", at);
        if (value == std::string::npos || value > odt.find('>', at)) return -1000.0;
        return std::strtod(odt.c_str() + value + attribute.size() + 2, nullptr);
    };
    const std::string page = "<style:page-layout-properties fo:page-width",
                      table = "<style:table-properties style:width";
    const double text =
        inches(page, "fo:page-width") - inches(page, "fo:margin-left") - inches(page, "fo:margin-right");
    ASSERT_GT(text, 0);
    EXPECT_LE(inches(table, "style:width"), text);
    EXPECT_GE(inches(table, "fo:margin-left"), -0.2) << "the table starts at the margin, its cell gap aside";
    const size_t props = odt.find(table);
    ASSERT_NE(props, std::string::npos);
    EXPECT_NE(odt.substr(props, odt.find('>', props) - props).find("table:align=\"left\""), std::string::npos);
    EXPECT_EQ(Count(odt, "cell n"), 3u) << "the last column is there";
}
