// Virtual mode: the cells of a binary workbook go to the read event instead of
// the sheets, and the handler chooses the sheets and stops the reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/VirtualCellEvents.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

std::u16string FixturePath(const char* folder, const char* name) {
    return ToUtf16((fs::path(SORVELIN_FIXTURES) / "engine" / "xls" / folder / name).string());
}

// sheet:row:col=value, the value of a formula as its text and cached result.
std::string DescribeVirtualCell(std::int32_t sheet, std::int32_t row, std::int32_t col, const TCellValue& value) {
    std::string text = ToUtf8(CellValueToString(value));
    if (value.IsFormula()) text = ToUtf8(value.FormulaText()) + " -> " + ToUtf8(value.FormulaResult().ToString());
    return std::to_string(sheet) + ":" + std::to_string(row) + ":" + std::to_string(col) + "=" + text;
}

// Every cell of a full load, sheet by sheet, row by row.
std::vector<std::string> FullLoad(const std::u16string& path) {
    TXlsFile file;
    file.OpenFileDefault(path);
    std::vector<std::string> cells;
    for (std::int32_t s = 1; s <= file.GetSheetCount(); ++s)
        for (std::int32_t r = 1; r <= 20; ++r)
            for (std::int32_t c = 1; c <= 10; ++c) {
                std::int32_t xf = -1;
                const TCellValue value = file.GetCellValueOnSheet(s, r, c, xf);
                if (!value.IsEmpty()) cells.push_back(DescribeVirtualCell(s, r, c, value));
            }
    return cells;
}

struct TVirtualRun {
    std::vector<std::string> Cells;
    std::vector<std::string> Proposals;
    std::int32_t Sheets = 0;
    std::int32_t Ends = 0;
};

TVirtualRun Read(const std::u16string& path,
                 const std::function<void(TVirtualCellReadEventArgs&, TVirtualRun&)>& onRead = {},
                 const std::function<void(TVirtualCellStartReadingEventArgs&)>& onStart = {}) {
    TVirtualRun run;
    TXlsFile file;
    file.VirtualMode = true;
    file.OnVirtualCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& e) {
        run.Cells.push_back(DescribeVirtualCell(e.Cell.Sheet, e.Cell.Row, e.Cell.Col, e.Cell.Value));
        run.Proposals.push_back(ToUtf8(e.SheetName));
        if (onRead) onRead(e, run);
    };
    file.OnVirtualCellStartReading = [&](TExcelFile&, TVirtualCellStartReadingEventArgs& e) {
        if (onStart) onStart(e);
    };
    file.OnVirtualCellEndReading = [&](TExcelFile&, TVirtualCellEndReadingEventArgs&) { ++run.Ends; };
    file.OpenFileDefault(path);
    run.Sheets = file.GetSheetCount();
    // Nothing was kept.
    for (std::int32_t s = 1; s <= run.Sheets; ++s) {
        std::int32_t xf = -1;
        EXPECT_TRUE(file.GetCellValueOnSheet(s, 1, 1, xf).IsEmpty());
    }
    return run;
}

TEST(XlsFileVirtualMode, ReportsTheCellsOfAFullLoad) {
    for (const auto& path :
         {FixturePath("biff5", "formulas.xls"), FixturePath("", "lo3.xls"), FixturePath("", "lo3.xlsx")}) {
        const TVirtualRun run = Read(path);
        EXPECT_EQ(run.Cells, FullLoad(path)) << ToUtf8(path);
        EXPECT_EQ(run.Sheets, 3);
        EXPECT_EQ(run.Ends, 1);
    }
    // A formula with a text result comes with that text.
    const TVirtualRun run = Read(FixturePath("biff5", "formulas.xls"));
    EXPECT_NE(std::find(run.Cells.begin(), run.Cells.end(), "1:5:1==IF(A2>1,\"big\",\"small\") -> big"),
              run.Cells.end());
    // A sheet's cells propose that sheet; only its last cell, reported when it ends, the next one.
    ASSERT_FALSE(run.Proposals.empty());
    EXPECT_EQ(run.Proposals.front(), "First");
    std::size_t lastOfFirst = 0;
    while (lastOfFirst + 1 < run.Cells.size() && run.Cells[lastOfFirst + 1].starts_with("1:"))
        ++lastOfFirst;
    EXPECT_EQ(run.Proposals[lastOfFirst], "Second");
    if (lastOfFirst > 0) EXPECT_EQ(run.Proposals[lastOfFirst - 1], "First");
    EXPECT_EQ(run.Proposals.back(), "");
}

// Every cell of an array formula comes with the array's formula and its own result: in xls
// each cell stores a pointer to the first, in xlsx (LibreOffice's) only the first stores the formula.
TEST(XlsFileVirtualMode, ArrayFormulasComeWithTheirTextInEveryCell) {
    for (const auto& path : {FixturePath("blocks", "lo_array.xls"), FixturePath("blocks", "lo_array.xlsx")}) {
        SCOPED_TRACE(ToUtf8(path));
        const TVirtualRun run = Read(path);
        EXPECT_EQ(run.Cells, FullLoad(path));
        for (const char* cell : {"1:1:2={=A1:A3*2} -> 2", "1:3:2={=A1:A3*2} -> 6", "1:1:5={=A1:A2*{1,10}} -> 10",
                                 "1:2:5={=A1:A2*{1,10}} -> 20"})
            EXPECT_NE(std::find(run.Cells.begin(), run.Cells.end(), cell), run.Cells.end()) << cell;
    }
}

// The handler's choices, for a workbook of three sheets with cells on each.
void ChooseAndStopSheets(const std::u16string& path, const std::u16string (&names)[3]) {
    SCOPED_TRACE(ToUtf8(path));
    const std::vector<std::string> all = FullLoad(path);
    const auto onSheet = [&](const char* prefix) {
        std::vector<std::string> cells;
        for (const std::string& c : all)
            if (c.starts_with(prefix)) cells.push_back(c);
        return cells;
    };
    // Cancel on the first cell naming the third sheet: the second is there, empty.
    TVirtualRun skip = Read(path, [&](TVirtualCellReadEventArgs& e, TVirtualRun&) {
        if (e.Cell.Sheet == 1) {
            e.Stop = true;
            e.SheetName = names[2];
        }
    });
    std::vector<std::string> expected = {all.front()};
    for (const std::string& c : onSheet("3:"))
        expected.push_back(c);
    EXPECT_EQ(skip.Cells, expected);
    EXPECT_EQ(skip.Sheets, 3);

    // Cancel with no next sheet: the reading ends after that cell.
    TVirtualRun stop = Read(path, [](TVirtualCellReadEventArgs& e, TVirtualRun&) {
        e.Stop = true;
        e.SheetName.clear();
    });
    EXPECT_EQ(stop.Cells, std::vector<std::string>{all.front()});
    EXPECT_EQ(stop.Sheets, 3);

    // The start event choosing no sheet: every sheet there, empty, no read event.
    TVirtualRun none = Read(path, {}, [](TVirtualCellStartReadingEventArgs& e) { e.SheetToRead.clear(); });
    EXPECT_TRUE(none.Cells.empty());
    EXPECT_EQ(none.Sheets, 3);

    // Starting at the second sheet, then asking for the first, already passed.
    const auto code =
        [&](const std::function<void(TVirtualCellReadEventArgs&, TVirtualRun&)>& onRead,
            const std::function<void(TVirtualCellStartReadingEventArgs&)>& onStart) -> std::optional<TEngineError> {
        try {
            Read(path, onRead, onStart);
        } catch (const EDevuRerException& e) {
            return e.Error();
        }
        return std::nullopt;
    };
    EXPECT_EQ(code(
                  [&](TVirtualCellReadEventArgs& e, TVirtualRun&) {
                      e.Stop = true;
                      e.SheetName = names[0];
                  },
                  [&](TVirtualCellStartReadingEventArgs& e) { e.SheetToRead = names[1]; }),
              TEngineError::SheetAlreadyProcessed);
    // Cancel leaving the sheet being read as the next one: it cannot be read again.
    EXPECT_EQ(code([](TVirtualCellReadEventArgs& e, TVirtualRun&) { e.Stop = true; }, {}),
              TEngineError::SheetAlreadyProcessed);
    // A name that is no sheet.
    EXPECT_EQ(code({}, [](TVirtualCellStartReadingEventArgs& e) { e.SheetToRead = u"Nowhere"; }),
              TEngineError::SheetAlreadyProcessed);
}

TEST(XlsFileVirtualMode, TheHandlerChoosesAndStopsSheets) {
    ChooseAndStopSheets(FixturePath("biff5", "formulas.xls"), {u"First", u"Second", u"Third"});
    ChooseAndStopSheets(FixturePath("", "lo3.xlsx"), {u"Numbers", u"Texts", u"Mixed"});
}

TEST(XlsFileVirtualMode, TheTextsReadStayOutOfTheWorkbook) {
    for (const auto& path : {FixturePath("", "lo3.xls"), FixturePath("", "lo3.xlsx")}) {
        test::TempFolder folder;
        const fs::path saved = folder.Path / "after.xlsx";
        {
            TXlsFile file;
            file.VirtualMode = true;
            file.OnVirtualCellRead = [](TExcelFile&, TVirtualCellReadEventArgs&) {};
            file.OpenFileDefault(path);
            file.VirtualMode = false;
            file.SetCellValue(1, 1, TCellValue(u"only"), -1);
            file.SaveFileDefault(ToUtf16(saved.string()));
        }
        // The saved shared strings are the one text set after the reading.
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileVirtualModeTest/TheTextsReadStayOutOfTheWorkbook.py", saved),
            "['only']\n")
            << ToUtf8(path);
    }
}

// A damaged file whose BOUNDSHEET offsets point two bytes before its sheets: read in order, as a
// full load reads it, the sheets come whatever the offsets say.
TEST(XlsFileVirtualMode, ReadsADamagedFileAsAFullLoadDoes) {
    const std::u16string path = ToUtf16(
        (fs::path(SORVELIN_CASES) / "poi__clusterfuzz-testcase-minimized-POIHSSFFuzzer-4657005060816896.xls").string());
    const std::vector<std::string> all = FullLoad(path);
    ASSERT_FALSE(all.empty());
    // The formatted blank cells come too, which a full load shows as empty; FullLoad looks at
    // 20 rows and 10 columns.
    std::vector<std::string> cells = Read(path).Cells;
    std::erase_if(cells, [](const std::string& cell) {
        int sheet = 0, row = 0, col = 0;
        std::sscanf(cell.c_str(), "%d:%d:%d=", &sheet, &row, &col);
        return cell.ends_with("=") || row > 20 || col > 10;
    });
    EXPECT_EQ(cells, all);
}

// An xlsx data table stores its formula in its first cell only (Excel's layout, written here with
// openpyxl); every other cell of it comes as a member of the table, as in a full load.
TEST(XlsFileVirtualMode, DataTableMembersComeAsTheTable) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    test::TempFolder folder;
    const fs::path path = folder.Path / "table.xlsx";
    sorvelin::testing::PythonReadBack("XlsFileVirtualModeTest/DataTableMembersComeAsTheTable.py", path);
    const std::u16string name = ToUtf16(path.string());
    const std::vector<std::string> all = FullLoad(name);
    for (const char* cell : {"1:3:2={=TABLE(,C1)} -> 10", "1:4:2={=TABLE(,C1)} -> 20", "1:5:2={=TABLE(,C1)} -> 30"})
        EXPECT_NE(std::find(all.begin(), all.end(), cell), all.end()) << cell;
    EXPECT_EQ(Read(name).Cells, all);
}

} // namespace
} // namespace sorvelin::engine
