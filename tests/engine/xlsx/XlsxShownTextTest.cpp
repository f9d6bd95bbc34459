// The displayed text of loaded cells against LibreOffice's CSV export with
// the text as shown: the styles fixture cell by cell, and the public corpus
// as an agreement figure. The engine API does not read displayed text yet, so
// these tests go through the loaded model and the number formatter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/xlsx/XlsxWorkbookModel.h"
#include "tests/support/FixtureCsv.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;
using Grid = std::vector<std::vector<std::string>>;
using sorvelin::engine::fixtures::ParseCsv;

// Binary mode hands the bytes to the CSV parser without changing line ends. A file that cannot be
// opened gives an empty text, not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// CSV rows can differ in length and the sheet can reach beyond them; a position outside the grid
// counts as a cell that shows nothing.
std::string At(const Grid& grid, std::size_t r, std::size_t c) {
    return r < grid.size() && c < grid[r].size() ? grid[r][c] : std::string();
}

// The corpus test fills one of these for each file and adds the two counts to a total. The samples
// stay with the file, at most three of them, for its line in the report.
struct TAgreement {
    std::int64_t Cells = 0;
    std::int64_t Agree = 0;
    std::vector<std::string> Samples;
};

// Cells where either side shows something; a cell agrees when both show the
// same text. Only the cells that exist on either side are visited.
void Compare(TXlsxWorkbookModel& model, std::int32_t sheet, const Grid& csv, TAgreement& result) {
    TCellList& cells = model.Sheet(sheet).Cells();
    // The larger of the two row counts, so rows that only one side has are compared too.
    const std::size_t rows = std::max<std::size_t>(csv.size(), static_cast<std::size_t>(cells.GetCount()));
    std::vector<std::int32_t> columns;
    for (std::size_t r = 0; r < rows; ++r) {
        columns.clear();
        // Empty CSV fields are only separators between filled ones, so they add no column.
        if (r < csv.size())
            for (std::size_t c = 0; c < csv[r].size(); ++c)
                if (!csv[r][c].empty()) columns.push_back(static_cast<std::int32_t>(c));
        if (r < static_cast<std::size_t>(cells.GetCount()))
            if (TCellAndRowRecordList* row = cells.GetRowList(static_cast<std::int32_t>(r)))
                for (std::int32_t i = 0; i < row->Count(); ++i)
                    columns.push_back(row->GetCell(i).GetCol());
        // A column filled on both sides is in the list twice and must count once. unique removes
        // only neighbouring duplicates, so the sort has to come first: 0, 2 from the CSV and 0, 1
        // from the model become 0, 1, 2.
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        for (std::int32_t c : columns) {
            const std::string expected = At(csv, r, static_cast<std::size_t>(c));
            const std::string shown = ToUtf8(model.GetDisplayText(sheet, static_cast<std::int32_t>(r), c));
            // A stored cell may show nothing, for example when it only carries a format. Counting
            // such pairs as agreeing would raise the figure without comparing any text.
            if (expected.empty() && shown.empty()) continue;
            ++result.Cells;
            if (expected == shown) {
                ++result.Agree;
            } else if (result.Samples.size() < 3) {
                // Row and column count from 1 here; the engine's text comes first and
                // LibreOffice's second.
                result.Samples.push_back("R" + std::to_string(r + 1) + "C" + std::to_string(c + 1) + " '" + shown +
                                         "' vs '" + expected + "'");
            }
        }
    }
}

TEST(XlsxShownText, StylesFixtureMatchesLibreOffice) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    xlsxtest::TScratchDir dir("shown");
    const fs::path source = xlsxtest::Fixture("styles_shown.xlsx");
    const sorvelin::testing::TProgramRun converted = sorvelin::testing::SofficeConvert(
        dir.Path() / "profile", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true", dir.Path(), {source});
    // Stops here with the program's output, since without the CSV the checks below would have
    // nothing to compare.
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    const Grid csv = ParseCsv(ReadText(dir.Path() / "styles_shown.csv"));
    ASSERT_FALSE(csv.empty());

    TMemoryStream stream(xlsxtest::ReadFileBytes(source));
    TXlsxWorkbookModel model;
    model.Load(stream, TXlsxLoadOptions{});
    TAgreement result;
    Compare(model, 0, csv, result);
    // A lower bound on the cells that show something, so an almost empty fixture or export cannot
    // pass.
    EXPECT_GT(result.Cells, 100);
    // Unlike Compare, this visits empty CSV fields as well: where LibreOffice shows nothing, the
    // engine must show nothing, and each difference is reported with its position.
    for (std::size_t r = 0; r < csv.size(); ++r)
        for (std::size_t c = 0; c < csv[r].size(); ++c)
            EXPECT_EQ(ToUtf8(model.GetDisplayText(0, static_cast<std::int32_t>(r), static_cast<std::int32_t>(c))),
                      csv[r][c])
                << "row " << r + 1 << " column " << c + 1;
}

TEST(XlsxShownText, CorpusAgreesWithLibreOffice) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS);
    if (!fs::is_directory(corpus / "files")) GTEST_SKIP() << "no corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus / "files")) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".xlsx" || ext == ".xlsm") files.push_back(entry.path());
    }
    // Keeps the lines of the report in the same order on each run.
    std::sort(files.begin(), files.end());
    TAgreement total;
    std::int32_t loaded = 0, failed = 0;
    std::vector<std::string> below;
    for (const fs::path& file : files) {
        const std::string stem = file.stem().string();
        TXlsxWorkbookModel model;
        try {
            TMemoryStream stream(xlsxtest::ReadFileBytes(file));
            TXlsxLoadOptions options;
            options.FileName = ToUtf16(file.filename().string());
            model.Load(stream, options);
            ++loaded;
        } catch (const Exception& e) {
            // Damaged files must fail cleanly; those LibreOffice reads count as disagreeing.
            ++failed;
            // Exports are named by file stem, a hyphen and the sheet name. rfind with position 0
            // tests whether the name starts with the stem and hyphen, so the export of any sheet
            // will do.
            bool hasCsv = false;
            for (const auto& entry : fs::directory_iterator(corpus / "lo"))
                if (entry.path().filename().string().rfind(stem + "-", 0) == 0) hasCsv = true;
            if (hasCsv) below.push_back(stem + ": not loaded (" + e.what() + ")");
            continue;
        }
        TAgreement fileResult;
        for (std::int32_t s = 0; s < model.SheetCount(); ++s) {
            const fs::path csvPath = corpus / "lo" / (stem + "-" + ToUtf8(model.Globals().GetSheetName(s)) + ".csv");
            // A sheet without an export has nothing to be compared with and leaves both counts
            // unchanged.
            if (!fs::exists(csvPath)) continue;
            Compare(model, s, ParseCsv(ReadText(csvPath)), fileResult);
        }
        total.Cells += fileResult.Cells;
        total.Agree += fileResult.Agree;
        // The 98 percent limit in whole numbers: 97 of 100 gives 9700 < 9800 and is listed, 98 of
        // 100 is not.
        if (fileResult.Cells > 0 && fileResult.Agree * 100 < fileResult.Cells * 98) {
            std::string line = stem + ": " + std::to_string(fileResult.Agree) + "/" + std::to_string(fileResult.Cells);
            for (const std::string& s : fileResult.Samples)
                line += "; " + s;
            below.push_back(line);
        }
    }
    // Each cell weighs the same, so files with many cells move the figure most. With no cells
    // compared it is 0, which avoids a division by zero and fails the check at the end.
    const double agreement =
        total.Cells ? 100.0 * static_cast<double>(total.Agree) / static_cast<double>(total.Cells) : 0;
    // The casts match %lld, because std::int64_t is plain long on some platforms.
    std::printf("xlsx corpus: %zu files, %d loaded, %d refused; %lld of %lld shown cells agree (%.2f%%)\n",
                files.size(), loaded, failed, static_cast<long long>(total.Agree), static_cast<long long>(total.Cells),
                agreement);
    // Printed whether or not the test passes: a single file below the limit does not fail it, only
    // the total does.
    for (const std::string& line : below)
        std::printf("  below 98%%: %s\n", line.c_str());
    // The figure reached when this test was last brought up to date (99.48%).
    EXPECT_GE(agreement, 99.45);
}

} // namespace
} // namespace sorvelin::engine
