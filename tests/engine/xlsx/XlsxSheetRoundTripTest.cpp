// Saving loaded workbooks as xlsx and loading them again: every cell shows
// the same text; other programs read the sheet settings and print settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/model/CellList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/Sheet.h"
#include "engine/model/Window.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxWorkbookModel.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/XlsxLoaderTestSupport.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using namespace xlsxtest;

// The fixed file name is the one SaveModel uses too, so no text can differ between two loads
// because of the name. An exception from Load passes to the caller, which decides whether it means
// a file to skip or a failure.
std::unique_ptr<TXlsxWorkbookModel> LoadBytes(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    auto model = std::make_unique<TXlsxWorkbookModel>();
    TXlsxLoadOptions options;
    options.FileName = u"book.xlsx";
    model->Load(stream, options);
    return model;
}

std::vector<std::uint8_t> SaveModel(TXlsxWorkbookModel& model) {
    TMemoryStream out;
    TXlsxSaveOptions options;
    options.FileName = u"book.xlsx";
    SaveXlsxWorkbook(out, model.Workbook(), nullptr, options);
    return out.Data();
}

// The first cell whose shown text differs between the two workbooks, as
// "sheet!cell: before | after"; empty when every cell agrees.
std::string FirstDifference(TXlsxWorkbookModel& before, TXlsxWorkbookModel& after) {
    // Both workbooks are indexed with the same sheet number below, so unequal counts have to end
    // the comparison first.
    if (before.SheetCount() != after.SheetCount()) return "sheet count";
    for (std::int32_t s = 0; s < before.SheetCount(); ++s) {
        // The cells stored in the first workbook decide which positions are compared. The second
        // workbook is asked by sheet, row and column.
        TCellList& cells = before.Sheet(s).Cells();
        for (std::int32_t r = 0; r < cells.GetCount(); ++r) {
            const TCellAndRowRecordList* row = cells.GetRowList(r);
            // A row without a record list gives null and is passed over. The index i counts stored
            // cells, not columns, so the column has to come from the cell itself.
            for (std::int32_t i = 0; row && i < row->Count(); ++i) {
                const std::int32_t c = row->GetCell(i).GetCol();
                const std::u16string a = before.GetDisplayText(s, r, c);
                const std::u16string b = after.GetDisplayText(s, r, c);
                // Indexes count from 0 and the report from 1: sheet 0, row 2, column 1 is reported
                // as 1!B3.
                if (a != b)
                    return std::to_string(s + 1) + "!" + ToUtf8(TCellAddress::EncodeColumn(c + 1)) +
                           std::to_string(r + 1) + ": " + ToUtf8(a) + " | " + ToUtf8(b);
            }
        }
    }
    return {};
}

TEST(XlsxSheetRoundTrip, FixtureShowsTheSameTexts) {
    for (const char* name : {"styles_shown.xlsx", "lo_book.xlsx", "workbook_settings.xlsx"}) {
        auto before = LoadBytes(ReadFileBytes(Fixture(name)));
        auto after = LoadBytes(SaveModel(*before));
        EXPECT_EQ(FirstDifference(*before, *after), "") << name;
    }
}

// Every xlsx of the public corpus that loads: saved and loaded again, each
// cell shows what it showed. Files that differ are listed with the first cell.
TEST(XlsxSheetRoundTrip, CorpusShowsTheSameTexts) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    // GTEST_SKIP returns from the test, so nothing below runs without the corpus directory.
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus))
        if (entry.path().extension() == ".xlsx") files.push_back(entry.path());
    // A directory is listed in no fixed order; sorting keeps the f-numbers of the saved files and
    // the order of the report the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<std::string> differing;
    std::int32_t compared = 0;
    // Declared outside the loop because LibreOffice reads the saved files after the loop has
    // ended.
    const TScratchDir scratch("corpus");
    std::vector<std::string> saved;
    for (const fs::path& file : files) {
        std::unique_ptr<TXlsxWorkbookModel> before;
        // The two try blocks treat errors differently: a file that does not load is skipped, while
        // one that loads and then fails to save or load again is listed as differing. Both catch
        // only the engine's Exception.
        try {
            before = LoadBytes(ReadFileBytes(file));
        } catch (const Exception&) {
            continue; // not a file the loader takes: nothing to save
        }
        ++compared;
        try {
            const std::vector<std::uint8_t> bytes = SaveModel(*before);
            // The number is that of the loaded file, so names are unique whatever the corpus files
            // are called. If the third file fails to save, f3.xlsx is simply absent.
            const std::string name = "f" + std::to_string(compared) + ".xlsx";
            WriteFileBytes(scratch.Path() / name, bytes);
            // Recorded before the reload, so a file the engine cannot read back still goes to
            // LibreOffice.
            saved.push_back(name);
            auto after = LoadBytes(bytes);
            const std::string difference = FirstDifference(*before, *after);
            if (!difference.empty()) differing.push_back(file.filename().string() + " " + difference);
        } catch (const Exception& e) {
            differing.push_back(file.filename().string() + " raised " + ToUtf8(e.Message()));
        }
    }
    for (const std::string& d : differing)
        std::printf("round trip differs: %s\n", d.c_str());
    std::printf("round trip: %d files compared, %zu differ\n", compared, differing.size());
    // The lower bound keeps the test from passing with few or no files compared, when the list of
    // differences would be empty as well.
    EXPECT_GT(compared, 150);
    EXPECT_TRUE(differing.empty());

    // LibreOffice opens every saved file (one conversion run over all of them).
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    std::vector<fs::path> savedFiles;
    for (const std::string& name : saved)
        savedFiles.push_back(scratch.Path() / name);
    // The exit state of this run is not looked at; the check below finds each file whose csv is
    // absent and names it.
    sorvelin::testing::SofficeConvert(scratch.Path() / "profile", "csv", scratch.Path(), savedFiles, 900);
    for (const std::string& name : saved) {
        // Five characters are the length of ".xlsx": f12.xlsx becomes f12.csv.
        const fs::path csv = scratch.Path() / (name.substr(0, name.size() - 5) + ".csv");
        EXPECT_TRUE(fs::exists(csv)) << "LibreOffice did not open " << name;
    }
}

TEST(XlsxSheetRoundTrip, OtherProgramsReadSheetAndPrintSettings) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TTestPackage package;
    package.Sheets.push_back(TTestPackage::SheetXml("<row r=\"1\"><c r=\"A1\"><v>1.5</v></c><c r=\"B1\"><v>3</v></c>"
                                                    "</row><row r=\"3\"><c r=\"C3\"><v>1E+20</v></c></row>"));
    auto model = LoadBytes(package.Build());
    TSheet& sheet = model->Sheet(0);
    // Rows and columns count from 0, first cell and then last: rows 3 to 4 and columns 0 to 1 are
    // A4:B5.
    sheet.MergeCells(3, 0, 4, 1, false);
    // Two rows and one column stay fixed, so the first cell that scrolls is B3, the first word of
    // the expected output.
    sheet.Window().FreezePanes(2, 1);
    TPageSetup& setup = sheet.PageSetup();
    setup.Setup()->SetPaperSize(9);
    setup.Setup()->SetLandscape(true);
    // Six different values, so that two margins exchanged on the way to the file show up in the
    // output.
    setup.SetMargins(TXlsMargins{0.25, 1.5, 0.5, 1.25, 0.2, 0.1});
    const TScratchDir scratch("sheet");
    const fs::path file = scratch.Path() / "book.xlsx";
    WriteFileBytes(file, SaveModel(*model));
    const sorvelin::testing::TProgramRun read = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3,
         sorvelin::testing::ReadBackProgram("XlsxSheetRoundTripTest/SheetAndPrintSettings.py").string(),
         file.string()});
    ASSERT_EQ(read.ExitCode, 0) << read.Output;
    const std::string& out = read.Output;
    // In order: the first scrolling cell, the merged ranges, paper size and orientation, the six
    // margins, then the values of A1, B1 and C3 in Python's number text.
    EXPECT_EQ(out, "B3 ['A4:B5'] 9 landscape 0.25 1.5 0.5 1.25 0.2 0.1 1.5 3 1e+20\n");

    SORVELIN_NEED_ORACLE("soffice-calc");
    const fs::path& dir = scratch.Path();
    const sorvelin::testing::TProgramRun converted = sorvelin::testing::SofficeConvert(
        dir / "profile", "csv:Text - txt - csv (StarCalc):44,34,76", dir, {file}, 120);
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    // The export ends at the last row with content, row 3, so the merged but empty A4:B5 adds no
    // lines. Row 2 is empty and leaves only its two separators.
    EXPECT_EQ(Text(ReadFileBytes(dir / "book.csv")), "1.5,3,\n,,\n,,1E+020\n");
}

} // namespace
} // namespace sorvelin::engine
