// Workbooks whose formula cells hold the results the spreadsheet gave: after a full
// recalculation every formula cell holds that result again. Excel wrote the TEXT workbooks,
// each row a TEXT(value, format) with its result (the displayed text of a cell comes from the
// same renderer, so these are also what the grid shows); cell_arguments.xlsx was written by
// make_cell_arguments.py with the spreadsheet's results as the cached values, every argument
// read from a cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Utf16.h"
#include "tests/engine/formulas/DescribeValue.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

bool SameStored(const TCellValue& stored, const TCellValue& ours) {
    if (stored.IsString() && ours.IsString()) return stored.ToString() == ours.ToString();
    return test::DescribeValue(stored) == test::DescribeValue(ours);
}

// Recalculates the workbook and checks every formula cell against its stored result; `known`
// lists the cells ("Sheet!A1") that still differ, each with the reason.
void CheckStoredResults(const fs::path& path, const std::map<std::string, std::string>& known) {
    SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
    TXlsFile xls;
    xls.OpenFileDefault(ToUtf16(path.string()));
    struct TCell {
        std::int32_t Sheet, Row, Col;
        TCellValue Stored;
        std::string Text;
    };
    std::vector<TCell> cells;
    for (std::int32_t sheet = 1; sheet <= xls.GetSheetCount(); ++sheet)
        for (std::int32_t row = 1; row <= xls.GetRowCountOnSheet(sheet); ++row)
            for (std::int32_t i = 1; i <= xls.ColCountInRowOnSheet(sheet, row); ++i) {
                std::int32_t xf = -1;
                const TCellValue v = xls.GetCellValueIndexedOnSheet(sheet, row, i, xf);
                if (v.IsFormula())
                    cells.push_back({sheet, row, xls.ColFromIndexOnSheet(sheet, row, i),
                                     TCellValue::FromSingleFormulaValue(v.FormulaResult()), ToUtf8(v.FormulaText())});
            }
    ASSERT_FALSE(cells.empty()) << path;
    xls.Recalc(true);
    int agree = 0, listed = 0;
    for (const TCell& c : cells) {
        std::int32_t xf = -1;
        const TCellValue ours =
            TCellValue::FromSingleFormulaValue(xls.GetCellValueOnSheet(c.Sheet, c.Row, c.Col, xf).FormulaResult());
        const std::string where =
            ToUtf8(xls.GetSheetName(c.Sheet)) + "!" + ToUtf8(TCellAddress::Create(c.Row, c.Col).CellRef());
        if (SameStored(c.Stored, ours)) {
            ++agree;
            EXPECT_EQ(known.count(where), 0u) << path.filename() << " " << where << " agrees now: take it off the list";
            continue;
        }
        if (known.count(where)) {
            ++listed;
            continue;
        }
        ADD_FAILURE() << path.filename() << " " << where << " " << c.Text << ": stored "
                      << test::DescribeValue(c.Stored) << ", ours " << test::DescribeValue(ours);
    }
    std::printf("%s: %d of %zu formula cells agree, %d listed as differing\n", path.filename().string().c_str(), agree,
                cells.size(), listed);
}

fs::path CaseFile(const char* name) {
    return fs::path(SORVELIN_CASES) / name;
}

TEST(FormatWorkbooksRecalc, NumberFormatsRenderAsExcelStoredThem) {
    if (!fs::exists(CaseFile("poi__NumberFormatTests.xlsx"))) GTEST_SKIP() << "no cases";
    CheckStoredResults(CaseFile("poi__NumberFormatTests.xlsx"), {});
    CheckStoredResults(CaseFile("poi__NumberFormatApproxTests.xlsx"), {});
}

TEST(FormatWorkbooksRecalc, ElapsedTimesRenderAsExcelStoredThem) {
    if (!fs::exists(CaseFile("poi__ElapsedFormatTests.xlsx"))) GTEST_SKIP() << "no cases";
    CheckStoredResults(CaseFile("poi__ElapsedFormatTests.xlsx"), {});
}

TEST(FormatWorkbooksRecalc, ConditionsAndTextSectionsChooseAsExcelDid) {
    if (!fs::exists(CaseFile("poi__FormatConditionTests.xlsx"))) GTEST_SKIP() << "no cases";
    CheckStoredResults(CaseFile("poi__FormatConditionTests.xlsx"), {});
    CheckStoredResults(CaseFile("poi__FormatChoiceTests.xlsx"), {});
    CheckStoredResults(CaseFile("poi__TextFormatTests.xlsx"), {});
}

TEST(FormatWorkbooksRecalc, ArgumentsFromCellsGiveTheSpreadsheetsResults) {
    CheckStoredResults(fs::path(SORVELIN_FIXTURES) / "engine" / "formulas" / "cell_arguments" / "cell_arguments.xlsx",
                       {});
}

} // namespace
} // namespace sorvelin::engine
