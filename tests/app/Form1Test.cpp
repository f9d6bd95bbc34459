#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <set>

#include <unistd.h>

#include "app/Application.h"
#include "app/Form1.h"
#include "engine/api/TextMeasure.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/FakeUserInterface.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"

using namespace sorvelin;
using namespace sorvelin::app;
using sorvelin::testing::TFakeUI;

namespace {

using sorvelin::testing::Click;
using sorvelin::testing::FillCells;
using sorvelin::testing::Rows;
using sorvelin::testing::TTable;

// The main window with in-memory files standing in for the readers not built yet;
// any other name goes through the window's own choice of reader.
class TTestForm : public TForm1 {
public:
    std::map<std::u16string, TTable> Files;
    std::set<std::u16string> Failing;
    // Files whose reader raises something other than the program's own errors.
    std::set<std::u16string> Strange;
    // The work grid cannot be emptied for want of memory at this reset (counted from 1), once.
    size_t NoMemoryAtReset = 0;

protected:
    void ResetWorkGrid() override {
        if (++FResets == NoMemoryAtReset) throw std::bad_alloc();
        TForm1::ResetWorkGrid();
    }
    bool LoadIntoWorkGrid(const std::u16string& name) override {
        if (Failing.count(name)) throw grid::EGridError(u"File is empty");
        if (Strange.count(name)) throw 42;
        auto it = Files.find(name);
        if (it == Files.end()) return TForm1::LoadIntoWorkGrid(name);
        FillCells(StringGridTemp, it->second);
        return true;
    }

private:
    size_t FResets = 0;
};

std::vector<std::u16string> TabNames(TForm1& f) {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < f.GridWorkbook.SheetCount(); ++i)
        names.push_back(f.GridWorkbook.SheetName(i));
    return names;
}

struct TButtons {
    bool Open, Remove, Merge, SaveExcel, Export, About, Close;
    bool operator==(const TButtons&) const = default;
};
TButtons Enabled(const TForm1& f) {
    return {f.bbtOpen.Enabled, f.bbtRemove.Enabled, f.bbtMerge.Enabled, f.bbtSaveExcel.Enabled,
            f.bbtSave.Enabled, f.BitBtn1.Enabled,   f.bbtClose.Enabled};
}

} // namespace

TEST(Form1, ButtonStatesFollowOpenAndMerge) {
    TFakeUI ui;
    Application().Title = kDisplayTitle;
    TTestForm f;
    f.Files[u"/d/a.csv"] = {{u"h1", u"h2"}, {u"1", u"2"}};
    f.Files[u"/d/B.XLSX"] = {{u"h1", u"h2"}, {u"3", u"4"}};

    EXPECT_EQ(f.Caption, u"Sorvelin");
    EXPECT_EQ(f.PageControl.ActivePage(), &f.tshIn);
    EXPECT_EQ(TabNames(f), (std::vector<std::u16string>{u"Sheet 1", u"Sheet 2", u"Sheet 3"}));
    EXPECT_EQ(Enabled(f), (TButtons{true, false, false, false, false, true, true}));

    // Cancelling the dialog changes nothing.
    EXPECT_TRUE(Click(f.bbtOpen));
    EXPECT_EQ(ui.OpenDialogs, 1);
    EXPECT_EQ(f.GridWorkbook.SheetCount(), 3);
    EXPECT_TRUE(ui.Messages.empty());

    // Disabled buttons do nothing when clicked.
    EXPECT_TRUE(Click(f.bbtMerge));
    EXPECT_TRUE(ui.Messages.empty());

    ui.OpenAnswers.push_back({u"/d/a.csv", u"/d/B.XLSX", u"/d/c.txt"});
    EXPECT_TRUE(Click(f.bbtOpen));
    EXPECT_EQ(TabNames(f), (std::vector<std::u16string>{u"a.csv", u"B.XLSX"}));
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::u16string>{u"Files are loaded\n\nc.txt: not a type the program reads"});
    EXPECT_EQ(ui.Messages[0].Type, platform::TMsgDlgType::mtInformation);
    EXPECT_EQ(Enabled(f), (TButtons{true, true, true, false, false, true, true}));
    EXPECT_TRUE(f.bbtMerge.Focused());
    EXPECT_EQ(ui.MaxBusyDepth, 1);
    EXPECT_EQ(ui.BusyDepth, 0);

    EXPECT_TRUE(Click(f.bbtMerge));
    EXPECT_EQ(ui.MessageTexts().back(), u"Merge is done.");
    EXPECT_EQ(Enabled(f), (TButtons{true, true, true, true, true, true, true}));
    EXPECT_TRUE(f.bbtSave.Focused());
    EXPECT_FALSE(f.bbtMerge.Focused());
    EXPECT_EQ(f.PageControl.ActivePage(), &f.tshOut);
    EXPECT_EQ(Rows(f.StringGrid), (TTable{{u"h1", u"h2"}, {u"1", u"2"}, {u"3", u"4"}}));
    EXPECT_EQ(f.FColumns.size(), 2u);

    // A second open keeps Save Excel and Export enabled and the output as it was; the
    // column descriptions are emptied until the next merge.
    ui.OpenAnswers.push_back({u"/d/a.csv"});
    EXPECT_TRUE(Click(f.bbtOpen));
    EXPECT_EQ(TabNames(f), std::vector<std::u16string>{u"a.csv"});
    EXPECT_EQ(Enabled(f), (TButtons{true, true, true, true, true, true, true}));
    EXPECT_EQ(Rows(f.StringGrid), (TTable{{u"h1", u"h2"}, {u"1", u"2"}, {u"3", u"4"}}));
    EXPECT_TRUE(f.FColumns.empty());
    EXPECT_TRUE(ui.Errors.empty());
}

TEST(Form1, OpenMakesEachFileATabWithAFixedHeaderRow) {
    TFakeUI ui;
    TTestForm f;
    f.Files[u"/x/data.Csv"] = {{u"name", u"a much longer header"}, {u"x", u"y"}, {u"z", u""}};
    ui.OpenAnswers.push_back({u"/x/data.Csv"});
    ASSERT_TRUE(Click(f.bbtOpen));

    auto& g = f.GridWorkbookGrid();
    EXPECT_EQ(f.GridWorkbook.ActiveSheet(), 0);
    EXPECT_EQ(Rows(g), (TTable{{u"name", u"a much longer header"}, {u"x", u"y"}, {u"z", u""}}));
    EXPECT_EQ(g.FixedRows(), 1);
    EXPECT_EQ(g.FixedCols(), 0);
    EXPECT_EQ(g.DefaultRowHeight(), 22);
    // The tab's cells are edited in place: the copy of the work grid does not switch that off.
    EXPECT_TRUE(g.EditingAllowed);
    // Columns sized to their widest text, so the long header gets the wider column.
    EXPECT_GT(g.ColWidths(1), g.ColWidths(0));
}

TEST(Form1, WorkbookTabsKeepTheirMergedRanges) {
    TFakeUI ui;
    TForm1 f;
    // Twice: a tab takes the work grid's cells, or (the last file) copies them.
    const std::u16string merged = (std::filesystem::path(SORVELIN_FIXTURES) / "open" / "merged.xlsx").u16string();
    ui.OpenAnswers.push_back({merged, merged});
    ASSERT_TRUE(Click(f.bbtOpen));
    ASSERT_EQ(f.GridWorkbook.SheetCount(), 2);
    for (int32_t tab : {0, 1}) {
        f.GridWorkbook.SetActiveSheet(tab);
        EXPECT_EQ(f.GridWorkbookGrid().MergedRanges(), (std::vector<grid::TGridRect>{{1, 1, 3, 1}})) << tab;
        EXPECT_EQ(f.GridWorkbookGrid().Cells(1, 1), u"m");
    }
}

TEST(Form1, OpenKeepsHeaderOnlyFilesAndGoesOn) {
    TFakeUI ui;
    TTestForm f;
    f.Files[u"/h.csv"] = {{u"only", u"header"}};
    f.Files[u"/empty.csv"] = {};
    f.Files[u"/rest.csv"] = {{u"k"}, {u"v"}};
    ui.OpenAnswers.push_back({u"/h.csv", u"/empty.csv", u"/rest.csv"});
    ASSERT_TRUE(Click(f.bbtOpen));

    EXPECT_EQ(TabNames(f), (std::vector<std::u16string>{u"h.csv", u"empty.csv", u"rest.csv"}));
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Files are loaded"});
    f.GridWorkbook.SetActiveSheet(0);
    EXPECT_EQ(Rows(f.GridWorkbookGrid()), (TTable{{u"only", u"header"}}));
    EXPECT_EQ(f.GridWorkbookGrid().FixedRows(), 0);
    f.GridWorkbook.SetActiveSheet(2);
    EXPECT_EQ(f.GridWorkbookGrid().FixedRows(), 1);
}

TEST(Form1, AFailingFileIsNamedAndTheOthersAreRead) {
    TFakeUI ui;
    TTestForm f;
    f.Files[u"/a.csv"] = {{u"h"}, {u"1"}};
    f.Files[u"/c.csv"] = {{u"h"}, {u"2"}};
    f.Failing.insert(u"/d/b.csv");
    f.Failing.insert(u"/e.csv");

    // Only failures: nothing was loaded, so no success and the buttons stay as they were.
    ui.OpenAnswers.push_back({u"/d/b.csv", u"/e.csv"});
    EXPECT_TRUE(Click(f.bbtOpen));
    EXPECT_EQ(TabNames(f), std::vector<std::u16string>{});
    EXPECT_EQ(ui.Errors, (std::vector<std::u16string>{u"b.csv: File is empty", u"e.csv: File is empty"}));
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_FALSE(f.bbtMerge.Enabled);

    ui.Errors.clear();
    ui.OpenAnswers.push_back({u"/a.csv", u"/d/b.csv", u"/c.csv"});
    EXPECT_TRUE(Click(f.bbtOpen));
    EXPECT_EQ(TabNames(f), (std::vector<std::u16string>{u"a.csv", u"c.csv"}));
    EXPECT_EQ(ui.Errors, std::vector<std::u16string>{u"b.csv: File is empty"});
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Files are loaded"});
    EXPECT_TRUE(f.bbtMerge.Enabled);
    EXPECT_EQ(ui.BusyDepth, 0);
    f.GridWorkbook.SetActiveSheet(1);
    EXPECT_EQ(Rows(f.GridWorkbookGrid()), (TTable{{u"h"}, {u"2"}}));
}

// A failure anywhere in reading a file, emptying the work grid before it included, is that file's:
// out of memory says so and the files after it are read; a real file that does not read gives the
// engine's message under its name. What is no error of the program's ends the open with a message.
TEST(Form1, EveryFailureOfTheOpenReachesTheUser) {
    TFakeUI ui;
    TTestForm f;
    f.Files[u"/a.csv"] = {{u"h"}, {u"1"}};
    f.Files[u"/c.csv"] = {{u"h"}, {u"2"}};
    f.NoMemoryAtReset = 2; // b.csv's
    // A real workbook cut short.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sorvelin-open-fail-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path damaged = dir / "cut.xlsx";
    {
        std::ifstream in(SORVELIN_CORPUS "/files/cal__date.xlsx", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 1000u);
        std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    ui.OpenAnswers.push_back({u"/a.csv", u"/b.csv", platform::Utf8ToUtf16(damaged.string()), u"/c.csv"});
    ASSERT_TRUE(Click(f.bbtOpen));
    std::filesystem::remove_all(dir);
    EXPECT_EQ(TabNames(f), (std::vector<std::u16string>{u"a.csv", u"c.csv"}));
    ASSERT_EQ(ui.Errors.size(), 2u);
    EXPECT_EQ(ui.Errors[0], u"b.csv: There is not enough memory to read it.");
    EXPECT_EQ(ui.Errors[1], u"cut.xlsx: Invalid zip file.");
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Files are loaded"});

    ui.Errors.clear();
    ui.Messages.clear();
    f.Strange.insert(u"/c.csv");
    ui.OpenAnswers.push_back({u"/c.csv", u"/a.csv"});
    ASSERT_TRUE(Click(f.bbtOpen));
    EXPECT_EQ(ui.Errors, std::vector<std::u16string>{u"Unknown error"});
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_EQ(ui.BusyDepth, 0);
}

// A workbook that opens without something it held (a damaged formula here, from a real file) is
// named with what it lost under the message that ends the open.
TEST(Form1, WhatAWorkbookLostIsNamedWhenTheOpenEnds) {
    TFakeUI ui;
    TTestForm f;
    f.Files[u"/a.csv"] = {{u"h"}, {u"1"}};
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sorvelin-open-lost-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path damaged = dir / "poi__x.xlsx";
    const sorvelin::testing::TProgramRun made = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3, SORVELIN_SOURCE_DIR "/tests/support/damage_part.py",
         SORVELIN_CORPUS "/files/poi__bug60858.xlsx", damaged.string(), "xl/worksheets/sheet1.xml", "<f>[^<]*</f>",
         "<f>SUM((</f>"});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    ui.OpenAnswers.push_back({u"/a.csv", platform::Utf8ToUtf16(damaged.string())});
    ASSERT_TRUE(Click(f.bbtOpen));
    std::filesystem::remove_all(dir);
    EXPECT_EQ(TabNames(f), (std::vector<std::u16string>{u"a.csv", u"poi__x.xlsx"}));
    EXPECT_TRUE(ui.Errors.empty());
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::u16string>{u"Files are loaded\n\npoi__x.xlsx: 1 formula could not be read"});
}

// A part whose CRC-32 does not match is read as it stands, and the message that ends the open
// names the file and the damaged part.
TEST(Form1, APartWithAWrongChecksumIsNamedWhenTheOpenEnds) {
    TFakeUI ui;
    TTestForm f;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sorvelin-open-crc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path damaged = dir / "poi__x.xlsx";
    const sorvelin::testing::TProgramRun made = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3, SORVELIN_SOURCE_DIR "/tests/support/wrong_crc.py",
         SORVELIN_CORPUS "/files/poi__bug60858.xlsx", damaged.string(), "xl/worksheets/sheet1.xml"});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    ui.OpenAnswers.push_back({platform::Utf8ToUtf16(damaged.string())});
    ASSERT_TRUE(Click(f.bbtOpen));
    std::filesystem::remove_all(dir);
    EXPECT_EQ(TabNames(f), (std::vector<std::u16string>{u"poi__x.xlsx"}));
    EXPECT_TRUE(ui.Errors.empty());
    EXPECT_EQ(
        ui.MessageTexts(),
        std::vector<std::u16string>{u"Files are loaded\n\npoi__x.xlsx: the part /xl/worksheets/sheet1.xml is damaged"});
}

// Every name given that does not become a tab is named in the message that ends the open, with
// its reason, in the order given; a name that names no file is not found whatever its extension.
TEST(Form1, NamesThatBecomeNoTabAreNamedWithTheirReason) {
    TFakeUI ui;
    TTestForm f;
    f.Files[u"/a.csv"] = {{u"h"}, {u"1"}};
    f.Failing.insert(u"/bad.csv");
    ui.OpenAnswers.push_back({u"/a.csv", u"/nosuch/report.xlsx", u"/data.txt", u"/gone.csv"});
    ASSERT_TRUE(Click(f.bbtOpen));
    EXPECT_EQ(TabNames(f), std::vector<std::u16string>{u"a.csv"});
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Files are loaded\n\nreport.xlsx: not found\ndata.txt: "
                                                             u"not a type the program reads\ngone.csv: not found"});
    EXPECT_TRUE(ui.Errors.empty());

    // With no file read at all the names are still given, and the failed one's error stands alone.
    ui.Messages.clear();
    ui.OpenAnswers.push_back({u"/bad.csv", u"/gone.xml"});
    ASSERT_TRUE(Click(f.bbtOpen));
    EXPECT_EQ(ui.Errors, std::vector<std::u16string>{u"bad.csv: File is empty"});
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, u"gone.xml: not found");
    EXPECT_EQ(ui.Messages[0].Type, platform::TMsgDlgType::mtWarning);
}

// The engine's culture follows the user's locale, by its POSIX name.
TEST(Form1, CultureOfTheUserLocale) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"en_GB.UTF-8", u"en-GB"}, {"de_DE@euro", u"de-DE"}, {"fr_CA", u"fr-CA"}, {"C", u""}, {"POSIX", u""}, {"", u""},
        {"C.UTF-8", u""}};
    for (const auto& [locale, culture] : cases)
        EXPECT_EQ(CultureNameOfLocale(locale), culture) << locale;
}

TEST(Form1, ReaderIsChosenByTheExactExtension) {
    TFakeUI ui;
    TForm1 f; // the window's own readers
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "sorvelin_form1_readers";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "dir.v2");
    const auto file = [&](const std::string& name) {
        std::ofstream(dir / name, std::ios::binary) << "not a workbook";
        return (dir / name).u16string();
    };
    ui.OpenAnswers.push_back({file("u.xlsb"), file("v.txt"), file("noext")});
    ASSERT_TRUE(Click(f.bbtOpen));
    // Skipped files still end in "Files are loaded", with every earlier tab gone; each is named
    // there with its reason.
    EXPECT_EQ(f.GridWorkbook.SheetCount(), 0);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Files are loaded\n\nu.xlsb: not a type the program "
                                                             u"reads\nv.txt: not a type the program reads\nnoext: "
                                                             u"not a type the program reads"});
    EXPECT_TRUE(f.bbtRemove.Enabled && f.bbtMerge.Enabled);
    EXPECT_TRUE(ui.Errors.empty());

    // Every workbook extension goes to the import component (none is skipped): these files are
    // no workbooks, so each one is reported under its name.
    const std::vector<std::u16string> workbooks = {file("dir.v2/Book.XlSx"), file("a.xls"),  file("b.xlt"),
                                                   file("c.XLSM"),           file("d.xltx"), file("e.xltm")};
    ui.OpenAnswers.push_back(workbooks);
    EXPECT_TRUE(Click(f.bbtOpen));
    ASSERT_EQ(ui.Errors.size(), workbooks.size());
    for (size_t i = 0; i < workbooks.size(); ++i) {
        const std::u16string name = ExtractFileName(workbooks[i]);
        EXPECT_EQ(ui.Errors[i].substr(0, name.size() + 2), name + u": ");
    }
    EXPECT_EQ(f.GridWorkbook.SheetCount(), 0);
    std::filesystem::remove_all(dir);

    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"a.Csv", u".CSV"}, {u"/p.q/file", u""}, {u"b.tar.xlsx", u".XLSX"}, {u"/x/.hidden", u".HIDDEN"}};
    for (const auto& [path, ext] : cases)
        EXPECT_EQ(UpperFileExt(path), ext);
}

namespace {
// Builds the tabs directly, as an open would leave them.
void MakeTabs(TForm1& f, const std::vector<TTable>& tabs) {
    while (f.GridWorkbook.SheetCount() > 0)
        f.GridWorkbook.RemoveSheet(0);
    for (size_t i = 0; i < tabs.size(); ++i) {
        f.GridWorkbook.AddSheet(u"tab" + std::u16string(1, char16_t(u'0' + i)));
        FillCells(f.GridWorkbookGrid(), tabs[i]);
    }
    f.bbtMerge.Enabled = true;
}
} // namespace

TEST(Form1, MergeStacksDataRowsUnderTheFirstHeader) {
    TFakeUI ui;
    TForm1 f;
    MakeTabs(f, {
                    {{u"h1", u"h2"}, {u"x", u"y"}, {u"", u""}, {u"  ", u""}},
                    {{u"k1", u"k2", u"k3"}, {u"p", u"q", u"r"}, {u"", u"", u"only past the output"}},
                    {{u"c1"}, {u"zzz"}, {u""}},
                });
    ASSERT_TRUE(Click(f.bbtMerge));

    // Empty rows dropped, a row of spaces kept, the wider tab cut, the narrower one padded.
    EXPECT_EQ(Rows(f.StringGrid), (TTable{{u"h1", u"h2"}, {u"x", u"y"}, {u"  ", u""}, {u"p", u"q"}, {u"zzz", u""}}));
    EXPECT_EQ(f.StringGrid.FixedRows(), 1);
    EXPECT_EQ(f.StringGrid.FixedCols(), 0);
    ASSERT_EQ(f.FColumns.size(), 2u);
    EXPECT_EQ(f.FColumns[0].Title, u"h1");
    EXPECT_EQ(f.FColumns[0].FieldDescr, u"h1");
    EXPECT_EQ(f.FColumns[0].TextMaxWidth, 3);
    EXPECT_EQ(f.FColumns[1].Title, u"h2");
    EXPECT_EQ(f.FColumns[1].TextMaxWidth, 1);
    for (const auto& c : f.FColumns) {
        EXPECT_FALSE(c.Hidden);
        EXPECT_EQ(c.HAlign, grid::TAlignment::taRightJustify);
    }
    // Every tab was visited in order; the last stays active, the tabs keep their cells.
    EXPECT_EQ(f.GridWorkbook.ActiveSheet(), 2);
    f.GridWorkbook.SetActiveSheet(1);
    EXPECT_EQ(f.GridWorkbookGrid().Cells(2, 2), u"only past the output");
}

TEST(Form1, MergeOfHeadersOnlyGivesAHeaderRowAndSucceeds) {
    TFakeUI ui;
    TForm1 f;
    MakeTabs(f, {{{u"a", u"b"}, {u"", u""}}, {{u"c"}}});
    ASSERT_TRUE(Click(f.bbtMerge));
    EXPECT_EQ(Rows(f.StringGrid), (TTable{{u"a", u"b"}}));
    EXPECT_EQ(f.StringGrid.FixedRows(), 0);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::u16string>{u"Merge is done."});
    EXPECT_TRUE(f.bbtSave.Enabled && f.bbtSaveExcel.Enabled);

    // A later merge with data fixes the header row again.
    MakeTabs(f, {{{u"a"}, {u"1"}}});
    ASSERT_TRUE(Click(f.bbtMerge));
    EXPECT_EQ(Rows(f.StringGrid), (TTable{{u"a"}, {u"1"}}));
    EXPECT_EQ(f.StringGrid.FixedRows(), 1);
}

TEST(Form1, MergeWithoutTabsEmptiesTheOutputAndKeepsItsCounts) {
    TFakeUI ui;
    TForm1 f;
    MakeTabs(f, {{{u"a", u"b", u"c"}, {u"1", u"2", u"3"}, {u"4", u"5", u"6"}}});
    ASSERT_TRUE(Click(f.bbtMerge));
    MakeTabs(f, {});
    ASSERT_TRUE(Click(f.bbtMerge));
    EXPECT_EQ(Rows(f.StringGrid), (TTable(3, std::vector<std::u16string>(3))));
    EXPECT_TRUE(f.FColumns.empty());
    EXPECT_EQ(ui.MessageTexts().back(), u"Merge is done.");
}

TEST(Form1, SaveExcelCancelledDoesNothing) {
    TFakeUI ui;
    TForm1 f;
    f.bbtSaveExcel.Enabled = true;
    const sorvelin::testing::TScratchDir scratch;
    const std::filesystem::path dir = scratch.Path();

    ASSERT_TRUE(Click(f.bbtSaveExcel));
    EXPECT_EQ(ui.SaveDialogs, 1);
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    // A chosen file goes to the export component, which writes it; nothing is shown on the way.
    // (Writing measures the workbook's font, as the program's start-up sets up.)
    engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    ui.SaveAnswers.push_back((dir / "out.xls").u16string());
    EXPECT_TRUE(Click(f.bbtSaveExcel));
    EXPECT_EQ(ui.Errors, std::vector<std::u16string>{});
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out.xls"));
    EXPECT_TRUE(ui.Messages.empty());
    engine::SetCurrentGraphicsFactory(nullptr);
}

// A name without an extension is saved with the default kind's; one with an extension as it is.
TEST(Form1, SaveExcelGivesANameWithoutExtensionTheDefaultOne) {
    TFakeUI ui;
    TForm1 f;
    f.bbtSaveExcel.Enabled = true;
    const sorvelin::testing::TScratchDir scratch;
    const std::filesystem::path dir = scratch.Path();
    engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    const struct {
        const char* Chosen;
        const char* Written;
        const char* Magic;
    } cases[] = {{"noext", "noext.xlsx", "PK"},
                 {"dotted.v2/noext", "dotted.v2/noext.xlsx", "PK"},
                 {"old.xls", "old.xls", "\xD0\xCF"}};
    std::filesystem::create_directory(dir / "dotted.v2");
    for (const auto& c : cases) {
        ui.SaveAnswers.push_back((dir / c.Chosen).u16string());
        EXPECT_TRUE(Click(f.bbtSaveExcel));
        std::ifstream in(dir / c.Written, std::ios::binary);
        std::string magic(2, '\0');
        in.read(magic.data(), 2);
        EXPECT_EQ(magic, c.Magic) << c.Written;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "noext"));
    EXPECT_TRUE(ui.Errors.empty());
    engine::SetCurrentGraphicsFactory(nullptr);
}

TEST(Form1, SaveExcelErrorNamesTheChosenFile) {
    TFakeUI ui;
    TForm1 f;
    f.bbtSaveExcel.Enabled = true;
    const sorvelin::testing::TScratchDir scratch;
    const std::u16string target = (std::filesystem::path(scratch.Path()) / "no such folder" / "out.xlsx").u16string();
    engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    ui.SaveAnswers.push_back(target);
    // The save runs beside the window; its error is shown when it ends, and the action ends with it.
    Click(f.bbtSaveExcel);
    EXPECT_FALSE(f.ActionRunning());
    ASSERT_EQ(ui.Errors.size(), 1u);
    EXPECT_NE(ui.Errors[0].find(target), std::u16string::npos) << platform::Utf16ToUtf8(ui.Errors[0]);
    EXPECT_EQ(ui.Errors[0].find(u".tmp"), std::u16string::npos) << platform::Utf16ToUtf8(ui.Errors[0]);
    EXPECT_TRUE(ui.Messages.empty());
    engine::SetCurrentGraphicsFactory(nullptr);
}

TEST(Form1, CloseAsksTheWindowToClose) {
    TFakeUI ui;
    TForm1 f;
    int closes = 0;
    f.OnClose = [&] { ++closes; };
    EXPECT_TRUE(Click(f.bbtClose));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(f.CloseRequested());
    EXPECT_TRUE(ui.Messages.empty());
}

TEST(RunAction, ShowsTheMessageAndKeepsGoing) {
    TFakeUI ui;
    int done = 0;
    EXPECT_FALSE(platform::RunAction([&] {
        ++done;
        throw grid::EGridError(u"Fixed row count must be less than row count \u00e9");
    }));
    EXPECT_FALSE(platform::RunAction([] { throw 42; }));
    EXPECT_TRUE(platform::RunAction([&] { ++done; }));
    EXPECT_EQ(done, 2);
    EXPECT_EQ(ui.Errors,
              (std::vector<std::u16string>{u"Fixed row count must be less than row count \u00e9", u"Unknown error"}));
}
