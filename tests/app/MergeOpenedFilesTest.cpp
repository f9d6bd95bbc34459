#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/Form1.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/FakeUserInterface.h"

using namespace sorvelin;
using namespace sorvelin::app;
namespace fs = std::filesystem;

namespace {

using sorvelin::testing::Click;
using sorvelin::testing::Rows;
using sorvelin::testing::TTable;

class MergeOpenedFiles : public sorvelin::testing::TTempFolderTest {
protected:
    MergeOpenedFiles() : TTempFolderTest("sorvelin_open_") {}
    std::u16string File(const char* name, const std::string& bytes) const {
        WriteBytes(name, bytes);
        return Path(name);
    }
};

} // namespace

TEST_F(MergeOpenedFiles, HeaderOnlyCSVIsATabAndTheNextFilesAreRead) {
    sorvelin::testing::TFakeUI ui;
    TForm1 f;
    ui.OpenAnswers.push_back({
        File("only.csv", "k1,k2\r\n"),
        File("b.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<L>\r\n"
                      "<R><a>A</a><b>B</b></R>\r\n<R><a>caf\xe9</a><b>a much longer text</b></R>\r\n</L>\r\n"),
        File("c.CSV", "x,y\r\n1,2\r\n"),
    });
    ASSERT_TRUE(Click(f.bbtOpen));
    EXPECT_TRUE(ui.Errors.empty());
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Files are loaded"});
    ASSERT_EQ(f.GridWorkbook.SheetCount(), 3);

    f.GridWorkbook.SetActiveSheet(0);
    EXPECT_EQ(Rows(f.GridWorkbookGrid()), (TTable{{u"k1", u"k2"}}));
    EXPECT_EQ(f.GridWorkbookGrid().FixedRows(), 0);

    // The XML file's first record is its header row; the columns are sized to their texts.
    f.GridWorkbook.SetActiveSheet(1);
    const auto& xml = f.GridWorkbookGrid();
    EXPECT_EQ(Rows(xml), (TTable{{u"A", u"B"}, {u"caf\u00e9", u"a much longer text"}}));
    EXPECT_EQ(xml.FixedRows(), 1);
    EXPECT_EQ(xml.FixedCols(), 0);
    EXPECT_GT(xml.ColWidths(1), xml.ColWidths(0));

    ASSERT_TRUE(Click(f.bbtMerge));
    EXPECT_EQ(Rows(f.StringGrid), (TTable{{u"k1", u"k2"}, {u"caf\u00e9", u"a much longer text"}, {u"1", u"2"}}));
    EXPECT_EQ(f.FColumns[1].TextMaxWidth, 18);
}

// One very wide header over many one-cell rows: opening and merging stay proportional to the
// texts, not to rows times columns (this took minutes and gigabytes before).
TEST_F(MergeOpenedFiles, OneWideRowDoesNotWidenTheOthers) {
    std::string bytes;
    for (int c = 0; c < 20000; ++c)
        bytes += (c ? ",h" : "h") + std::to_string(c);
    bytes += "\n";
    for (int r = 0; r < 20000; ++r)
        bytes += std::to_string(r) + "\n";
    sorvelin::testing::TFakeUI ui;
    TForm1 f;
    ui.OpenAnswers.push_back({File("wide.csv", bytes)});
    ASSERT_TRUE(platform::RunAction([&] { f.bbtOpen.Click(); }));
    ASSERT_TRUE(platform::RunAction([&] { f.bbtMerge.Click(); }));
    EXPECT_EQ(f.StringGrid.ColCount(), 20000);
    EXPECT_EQ(f.StringGrid.RowCount(), 20001);
    EXPECT_EQ(f.StringGrid.Cells(0, 20000), u"19999");
    EXPECT_EQ(f.StringGrid.Cells(19999, 0), u"h19999");
    EXPECT_EQ(f.FColumns[0].TextMaxWidth, 5);
    EXPECT_EQ(f.FColumns[1].TextMaxWidth, 0);
}

TEST_F(MergeOpenedFiles, MultiLineCellsStayWholeAndHeadersAreMeasuredBold) {
    sorvelin::testing::TFakeUI ui;
    // A measure where bold text is wider, as the view paints the header row.
    grid::TStringGrid::SetTextMeasure([](std::u16string_view text, bool bold) {
        size_t widest = 0, line = 0;
        for (char16_t c : text) {
            line = c == u'\r' || c == u'\n' ? 0 : line + 1;
            widest = std::max(widest, line);
        }
        return static_cast<int32_t>(widest) * (bold ? 10 : 7);
    });
    struct TRestore {
        ~TRestore() { grid::TStringGrid::SetTextMeasure(nullptr); }
    } restore;
    TForm1 f;
    ui.OpenAnswers.push_back({
        File("a.csv", "city,Amount\r\n\"New\r\nYork\",1\r\n"),
        File("b.xml", "<?xml version=\"1.0\"?>\n<L><R><a>a</a><b>b</b></R><R><a>Oslo&#13;\nNorth</a><b>2</b></R></L>"),
    });
    ASSERT_TRUE(Click(f.bbtOpen));
    f.GridWorkbook.SetActiveSheet(0);
    EXPECT_EQ(f.GridWorkbookGrid().Cells(0, 1), u"New\r\nYork");
    EXPECT_EQ(f.GridWorkbookGrid().ColWidths(1), 6 * 10 + 5); // "Amount" in bold, plus the padding
    ASSERT_TRUE(Click(f.bbtMerge));
    EXPECT_EQ(Rows(f.StringGrid), (TTable{{u"city", u"Amount"}, {u"New\r\nYork", u"1"}, {u"Oslo\r\nNorth", u"2"}}));
    EXPECT_EQ(f.StringGrid.ColWidths(1), 6 * 10 + 5);
    // "city" in bold is wider than the widest line of the data cells ("North").
    EXPECT_EQ(f.StringGrid.ColWidths(0), 4 * 10 + 5);
}

// Under the fixed metric the merge sizes its columns from the lengths it reads: the widths are
// those a full sizing of the merged grid gives, the widest line of a multi-line text counting.
TEST_F(MergeOpenedFiles, MergedWidthsUnderTheFixedMetricAreThoseOfAFullSizing) {
    sorvelin::testing::TFakeUI ui;
    TForm1 f;
    ui.OpenAnswers.push_back({
        File("a.csv", "id,a rather long header,,x\r\n1,\"two\r\nlines here\",,7\r\n,,,\r\n"),
        File("b.csv", "k,h,,y\r\n12345678901234,s,,\"ab\r\nabcdefghijkl\r\nc\"\r\n"),
    });
    ASSERT_TRUE(Click(f.bbtOpen));
    ASSERT_TRUE(Click(f.bbtMerge));
    auto& g = f.StringGrid;
    ASSERT_EQ(g.RowCount(), 3);
    std::vector<int32_t> merged;
    for (int32_t c = 0; c < g.ColCount(); ++c)
        merged.push_back(g.ColWidths(c));
    EXPECT_EQ(merged[0], 14 * 7 + 5);
    EXPECT_EQ(merged[1], 20 * 7 + 5); // the header is wider than both lines below it
    EXPECT_EQ(merged[3], 12 * 7 + 5); // the widest line, not the whole text
    g.AutoSizeColumns(true, 5);
    for (int32_t c = 0; c < g.ColCount(); ++c)
        EXPECT_EQ(g.ColWidths(c), merged[static_cast<size_t>(c)]) << "column " << c;
}

// More CSV files than the worker threads that read them ahead, with a workbook-less XML file
// between them: the tabs come in the order chosen, each with its own file's cells and sizes.
// A file that cannot be read is reported under its name and the files after it still arrive.
TEST_F(MergeOpenedFiles, FilesReadAheadArriveInTheOrderChosen) {
    std::vector<std::u16string> files;
    std::vector<TTable> want;
    for (int i = 0; i < 24; ++i) {
        if (i == 7) {
            files.push_back(File("x.xml", "<?xml version=\"1.0\"?>\n<L><R><h>h</h></R><R><h>xml</h></R></L>"));
            want.push_back({{u"h"}, {u"xml"}});
            continue;
        }
        const std::string n = std::to_string(i);
        std::string bytes = "head" + n + ",h\r\n";
        std::u16string un(n.begin(), n.end());
        TTable table{{u"head" + un, u"h"}};
        for (int r = 0; r <= i; ++r) {
            bytes += "v" + n + "," + std::string(static_cast<size_t>(r), 'w') + "\r\n";
            table.push_back({u"v" + un, std::u16string(static_cast<size_t>(r), u'w')});
        }
        files.push_back(File(("f" + n + ".csv").c_str(), bytes));
        want.push_back(table);
    }
    for (bool failing : {false, true}) {
        sorvelin::testing::TFakeUI ui;
        TForm1 f;
        auto chosen = files;
        if (failing) chosen.insert(chosen.begin() + 12, File("bom.csv", "\xEF\xBB\xBF"));
        ui.OpenAnswers.push_back(chosen);
        EXPECT_TRUE(platform::RunAction([&] { f.bbtOpen.Click(); }));
        EXPECT_EQ(ui.Errors,
                  failing ? std::vector<std::u16string>{u"bom.csv: File is empty"} : std::vector<std::u16string>{});
        EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Files are loaded"});
        ASSERT_EQ(f.GridWorkbook.SheetCount(), static_cast<int32_t>(files.size()));
        for (size_t i = 0; i < files.size(); ++i) {
            f.GridWorkbook.SetActiveSheet(static_cast<int32_t>(i));
            EXPECT_EQ(f.GridWorkbook.SheetName(static_cast<int32_t>(i)), ExtractFileName(files[i]));
            EXPECT_EQ(Rows(f.GridWorkbookGrid()), want[i]) << i;
            EXPECT_EQ(f.GridWorkbookGrid().FixedRows(), 1) << i;
            // The longest text of the second column is its header ("h") or the last row's.
            if (i != 7)
                EXPECT_EQ(f.GridWorkbookGrid().ColWidths(1), std::max<int>(static_cast<int>(i), 1) * 7 + 5) << i;
        }
        // The work grid keeps the last file read.
        EXPECT_EQ(Rows(f.StringGridTemp), want.back());
    }
}

// More tabs than are gone over at a time, with rows holding no text between runs of rows that do
// (also rows whose only text lies past the first tab's columns), narrower and wider tabs, and a
// row with a text too long to share: the merged rows are the rows with text in the order chosen,
// and each column's longest text is that of its rows.
TEST_F(MergeOpenedFiles, ManyTabsMergeTheirRowsWithTextInOrder) {
    sorvelin::testing::TFakeUI ui;
    TForm1 f;
    const std::string longText(70000, 'w');
    std::vector<std::u16string> files;
    TTable want = {{u"a", u"b", u"c"}};
    size_t longest[3] = {0, 0, 0};
    for (int t = 0; t < 14; ++t) {
        const int cols = t % 5 == 1 ? 2 : t % 5 == 2 ? 4 : 3;
        std::string bytes = cols == 2 ? "a,b\r\n" : cols == 4 ? "a,b,c,d\r\n" : "a,b,c\r\n";
        for (int r = 0; r < 30; ++r) {
            std::vector<std::string> cells;
            for (int c = 0; c < cols; ++c)
                cells.push_back(r % 4 == 2 ? "" : std::to_string(t) + "." + std::to_string(r) + std::string(c, 'x'));
            if (r % 4 == 3 && cols == 4) cells = {"", "", "", "past"}; // no text within the merged columns
            if (t == 6 && r == 9) cells[1] = longText;
            for (int c = 0; c < cols; ++c)
                bytes += (c ? "," : "") + cells[static_cast<size_t>(c)];
            bytes += "\r\n";
            std::vector<std::u16string> row(3);
            bool text = false;
            for (int c = 0; c < std::min(cols, 3); ++c) {
                const std::string& s = cells[static_cast<size_t>(c)];
                row[static_cast<size_t>(c)] = std::u16string(s.begin(), s.end());
                text = text || !s.empty();
                longest[c] = std::max(longest[c], s.size());
            }
            if (text) want.push_back(row);
        }
        const std::string name = "t" + std::to_string(t) + ".csv";
        files.push_back(File(name.c_str(), bytes));
    }
    ui.OpenAnswers.push_back(files);
    ASSERT_TRUE(Click(f.bbtOpen));
    ASSERT_TRUE(Click(f.bbtMerge));
    EXPECT_EQ(ui.MessageTexts().back(), u"Merge is done.");
    ASSERT_EQ(Rows(f.StringGrid), want);
    ASSERT_EQ(f.FColumns.size(), 3u);
    for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(f.FColumns[c].TextMaxWidth, static_cast<int32_t>(longest[c])) << c;
}
