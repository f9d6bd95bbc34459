// The open reads each file and fills its tab beside the window, sharing and moving cells where
// it can, taking a workbook's cells while the rest of it is still read and measuring a CSV
// file's texts as it reads them. Every tab must end as reading the file straight into the
// view's grid leaves it: the work grid filled (a workbook read whole and then imported, a CSV
// file by the grid's own reading) and sized, its cells copied into the new sheet with Assign,
// the header fixed, the columns sized again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/Form1.h"
#include "engine/api/XlsFile.h"
#include "grid/GridWorkbook.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/FakeUserInterface.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin;
namespace fs = std::filesystem;

namespace {

// A font in which letters differ in width, so that no text's width follows from its length.
int32_t ProportionalWidth(std::u16string_view text, bool bold) {
    int32_t widest = 0, line = 0;
    for (char16_t c : text) {
        if (c == u'\r' || c == u'\n') {
            line = 0;
            continue;
        }
        line += 3 + c % 7 + (bold ? 1 : 0);
        widest = std::max(widest, line);
    }
    return widest + 4;
}

void ApplyDesign(grid::TStringGrid& g) {
    g.SetDefaultRowHeight(22);
    g.SetDefaultColWidth(64);
    g.FixedFontBold = true;
    g.Multilinecells = true;
}

struct TReadInPlace {
    grid::TGridWorkbook View;
    grid::TStringGrid Work;
    bridge::TGridExcelImport Importer;

    TReadInPlace() {
        View.AddSheet(u"design");
        ApplyDesign(View.Grid());
        View.Grid().EditingAllowed = true;
        ApplyDesign(Work);
        Work.SetFixedCols(0);
        Importer.SetStringGrid(&Work);
        app::SetMainWindowImportOptions(Importer);
        View.RemoveSheet(0);
    }
    // False when the file cannot be read.
    bool Read(const fs::path& file) {
        // Emptied as the open leaves it for each file: no text and no size of the file before.
        Work.ClearAll();
        Work.SetColCount(1);
        Work.SetRowCount(1);
        Work.SetDefaultColWidth(Work.DefaultColWidth());
        Work.SetDefaultRowHeight(Work.DefaultRowHeight());
        try {
            if (app::UpperFileExt(file.u16string()) == u".CSV")
                Work.LoadFromCSV(file.u16string(), -1, -1);
            else
                ImportWhole(file);
        } catch (const std::exception&) {
            return false;
        }
        View.AddSheet(file.filename().u16string());
        Work.AutoSizeColumns(true, 5);
        View.Grid().Assign(Work);
        View.Grid().CopyMergedRanges(Work);
        View.Grid().SetFixedCols(0);
        if (View.Grid().RowCount() > 1) View.Grid().SetFixedRows(1);
        View.Grid().AutoSizeColumns(true, 5);
        return true;
    }
    // The workbook read to its end, then imported as the import component does it.
    void ImportWhole(const fs::path& file) {
        engine::TXlsFile xls;
        xls.RecoveryMode = true;
        xls.OpenFileDefault(file.u16string());
        xls.Recalc(false);
        Importer.Import(xls);
    }
};

std::string Differences(const grid::TStringGrid& want, const grid::TStringGrid& got) {
    std::ostringstream out;
    if (want.RowCount() != got.RowCount() || want.ColCount() != got.ColCount())
        out << "size " << want.ColCount() << "x" << want.RowCount() << " vs " << got.ColCount() << "x" << got.RowCount()
            << "; ";
    if (want.FixedRows() != got.FixedRows() || want.FixedCols() != got.FixedCols()) out << "fixed parts; ";
    if (want.MergedRanges() != got.MergedRanges()) out << "merged ranges; ";
    if (want.DefaultColWidth() != got.DefaultColWidth() || want.DefaultRowHeight() != got.DefaultRowHeight())
        out << "default sizes; ";
    for (int32_t c = 0; c < std::min(want.ColCount(), got.ColCount()); ++c)
        if (want.ColWidths(c) != got.ColWidths(c))
            out << "width of column " << c << ": " << want.ColWidths(c) << " vs " << got.ColWidths(c) << "; ";
    for (int32_t r = 0; r < std::min(want.RowCount(), got.RowCount()); ++r)
        for (int32_t c = 0; c < std::min(want.ColCount(), got.ColCount()); ++c)
            if (want.CellView(c, r) != got.CellView(c, r)) {
                out << "cell " << c << "," << r << "; ";
                return out.str();
            }
    return out.str();
}

// Opens the files in one open of the window, with the text measure installed now.
void ExpectTabsAsReadInPlaceNow(const std::vector<fs::path>& files) {
    TReadInPlace old;
    std::vector<int32_t> oldTab; // the old way's tab of each file, -1 for one it could not read
    for (const auto& f : files)
        oldTab.push_back(old.Read(f) ? old.View.SheetCount() - 1 : -1);

    sorvelin::testing::TFakeUI ui;
    app::TForm1 form;
    std::vector<std::u16string> chosen;
    for (const auto& f : files)
        chosen.push_back(f.u16string());
    ui.OpenAnswers.push_back(chosen);
    ASSERT_TRUE(sorvelin::testing::Click(form.bbtOpen));
    ASSERT_EQ(form.GridWorkbook.SheetCount(), old.View.SheetCount());
    EXPECT_EQ(ui.Errors.size(), static_cast<size_t>(std::count(oldTab.begin(), oldTab.end(), -1)));
    for (size_t i = 0; i < files.size(); ++i) {
        if (oldTab[i] < 0) continue;
        old.View.SetActiveSheet(oldTab[i]);
        form.GridWorkbook.SetActiveSheet(oldTab[i]);
        EXPECT_EQ(form.GridWorkbook.SheetName(oldTab[i]), old.View.SheetName(oldTab[i]));
        EXPECT_EQ(Differences(old.View.Grid(), form.GridWorkbookGrid()), "") << files[i];
    }
}

// The same in a font whose letters differ in width and under the fixed metric: the widths measured
// as the files are read are those sizing the read grid gives.
void ExpectTabsAsReadInPlace(const std::vector<fs::path>& files) {
    for (const bool proportional : {true, false}) {
        SCOPED_TRACE(proportional ? "proportional font" : "fixed metric");
        grid::TStringGrid::SetTextMeasure(proportional ? grid::TStringGrid::TTextMeasure(ProportionalWidth) : nullptr);
        struct TRestore {
            ~TRestore() { grid::TStringGrid::SetTextMeasure(nullptr); }
        } restore;
        ExpectTabsAsReadInPlaceNow(files);
    }
}

// The files of the folder whose names end so (upper-cased), in name order.
std::vector<fs::path> FilesIn(const fs::path& folder, bool (*wanted)(const std::u16string& ext)) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (wanted(app::UpperFileExt(e.path().u16string()))) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool IsCSV(const std::u16string& ext) {
    return ext == u".CSV";
}

bool IsCSVOrWorkbook(const std::u16string& ext) {
    return IsCSV(ext) || app::IsWorkbookFileExt(ext);
}

} // namespace

// Every workbook of the public corpus, and the files SORVELIN_OPEN_COMPARE names (separated by
// colons; the benchmarks' full-size files, say), in one open.
TEST(OpenSameAsReadingInPlace, EveryTabOfTheCorpusAndTheGivenFiles) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    std::vector<fs::path> files = FilesIn(corpus, app::IsWorkbookFileExt);
    if (const char* extra = std::getenv("SORVELIN_OPEN_COMPARE")) {
        std::stringstream list(extra);
        for (std::string f; std::getline(list, f, ':');)
            if (!f.empty()) files.emplace_back(f);
    }
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    ExpectTabsAsReadInPlace(files);
}

// The sheets of the corpus as another program wrote them to CSV: quoted texts with line breaks,
// numbers as shown, rows of differing lengths, texts in many scripts.
TEST(OpenSameAsReadingInPlace, EveryCSVFileOfTheCorpus) {
    const fs::path folder = fs::path(SORVELIN_CORPUS) / "lo";
    const std::vector<fs::path> files = FilesIn(folder, IsCSV);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << folder;
    ExpectTabsAsReadInPlace(files);
}

// The benchmarks' input files, made small: the xlsx of numbers and shared strings, the xls
// LibreOffice writes from a CSV file, the workbooks and the CSV files of the open, merge and
// save benchmarks.
TEST(OpenSameAsReadingInPlace, TheBenchmarksFilesMadeSmall) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    engine::test::TempFolder dir;
    const std::string bench = SORVELIN_SOURCE_DIR "/bench";
    const auto made = [](const sorvelin::testing::TProgramRun& run) {
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        return run.ExitCode == 0;
    };
    // The load benchmarks' books, of 3,000 rows where they have 100,000 and 65,000.
    ASSERT_TRUE(made(sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3,
         sorvelin::testing::ReadBackProgram("OpenSameAsReadingInPlaceTest/SmallBook.py").string(), bench,
         dir.Path.string(), "xlsx_load"})));
    if (sorvelin::testing::HaveOracle("soffice-calc"))
        ASSERT_TRUE(made(sorvelin::testing::RunProgramToEnd(
            {sorvelin::testing::kPython3,
             sorvelin::testing::ReadBackProgram("OpenSameAsReadingInPlaceTest/SmallBook.py").string(), bench,
             dir.Path.string(), "xls_load"})));
    for (const char* maker : {"/make_workbook_data.py", "/make_open_merge_data.py"})
        ASSERT_TRUE(made(sorvelin::testing::RunProgramToEnd(
            {sorvelin::testing::kPython3, bench + maker, dir.Path.string(), "3", "2000"})));
    const std::vector<fs::path> files = FilesIn(dir.Path, IsCSVOrWorkbook);
    ASSERT_GE(files.size(), 7u);
    ExpectTabsAsReadInPlace(files);
}
