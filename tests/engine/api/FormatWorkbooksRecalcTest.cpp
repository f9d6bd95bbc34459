// Workbooks whose formula cells hold the results the spreadsheet gave: after a full
// recalculation every formula cell holds that result again. Excel wrote the TEXT workbooks,
// each row a TEXT(value, format) with its result (the displayed text of a cell comes from the
// same renderer, so these are also what the grid shows); cell_arguments.xlsx was written by
// make_cell_arguments.py with the spreadsheet's results as the cached values, every argument
// read from a cell (lookups, criteria, reference forms, names and array formulas among them),
// and cell_arguments_rc4.xls is LibreOffice's password-encrypted xls of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Utf16.h"
#include "engine/xls/Protection.h"
#include "tests/support/DescribeValue.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

// Numbers agree to 15 digits, or, with `close`, to nine (sums and regressions whose last bits
// are the arithmetic's order).
bool SameStored(const TCellValue& stored, const TCellValue& ours, bool close = false) {
    if (stored.IsString() && ours.IsString()) return stored.ToString() == ours.ToString();
    if (close && stored.IsNumber() && ours.IsNumber()) {
        const double a = stored.AsNumber(), b = ours.AsNumber();
        return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
    }
    return test::DescribeValue(stored) == test::DescribeValue(ours);
}

struct TFormulaCell {
    TCellValue Stored, Ours;
    std::string Text;
};

// Every formula cell of the workbook by "Sheet!A1": the result the file stored and the one a
// full recalculation gives.
std::map<std::string, TFormulaCell> Recalculated(TXlsFile& xls) {
    std::map<std::string, TFormulaCell> cells;
    struct TAt {
        std::int32_t Sheet, Row, Col;
    };
    std::vector<std::pair<std::string, TAt>> at;
    for (std::int32_t sheet = 1; sheet <= xls.GetSheetCount(); ++sheet)
        for (std::int32_t row = 1; row <= xls.GetRowCountOnSheet(sheet); ++row)
            for (std::int32_t i = 1; i <= xls.ColCountInRowOnSheet(sheet, row); ++i) {
                std::int32_t xf = -1;
                const TCellValue v = xls.GetCellValueIndexedOnSheet(sheet, row, i, xf);
                if (!v.IsFormula()) continue;
                const std::int32_t col = xls.ColFromIndexOnSheet(sheet, row, i);
                const std::string where =
                    ToUtf8(xls.GetSheetName(sheet)) + "!" + ToUtf8(TCellAddress::Create(row, col).CellRef());
                cells[where] = {TCellValue::FromSingleFormulaValue(v.FormulaResult()), {}, ToUtf8(v.FormulaText())};
                at.push_back({where, {sheet, row, col}});
            }
    xls.Recalc(true);
    for (const auto& [where, c] : at) {
        std::int32_t xf = -1;
        cells[where].Ours =
            TCellValue::FromSingleFormulaValue(xls.GetCellValueOnSheet(c.Sheet, c.Row, c.Col, xf).FormulaResult());
    }
    return cells;
}

std::map<std::string, TFormulaCell> Recalculated(const fs::path& path, const std::u16string& password = {}) {
    SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
    TXlsFile xls;
    xls.Protection().OpenPassword = password;
    xls.OpenFileDefault(ToUtf16(path.string()));
    return Recalculated(xls);
}

// Recalculates the workbook and checks every formula cell against its stored result; `known`
// lists the cells ("Sheet!A1") that still differ, each with the reason.
void CheckStoredResults(const fs::path& path, const std::map<std::string, std::string>& known, bool close = false) {
    const std::map<std::string, TFormulaCell> cells = Recalculated(path);
    ASSERT_FALSE(cells.empty()) << path;
    int agree = 0, listed = 0;
    for (const auto& [where, c] : cells) {
        if (SameStored(c.Stored, c.Ours, close)) {
            ++agree;
            EXPECT_EQ(known.count(where), 0u) << path.filename() << " " << where << " agrees now: take it off the list";
            continue;
        }
        if (known.count(where)) {
            ++listed;
            continue;
        }
        ADD_FAILURE() << path.filename() << " " << where << " " << c.Text << ": stored "
                      << test::DescribeValue(c.Stored) << ", ours " << test::DescribeValue(c.Ours);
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

// Excel's own test workbooks: lookups, arrays, operand classes, names and functions whose
// arguments come in the forms a hand-made table did not hold. Every formula cell recalculates to
// the result Excel stored, save the cells listed with their reason.
struct TExcelCase {
    const char* File;
    std::map<std::string, std::string> Known;
};

const TExcelCase ExcelCases[] = {
    // MATCH with the match type in a cell, over ascending, descending and unsorted columns.
    {"poi__MatchFunctionTestCaseData.xls", {}},
    // VLOOKUP, HLOOKUP and LOOKUP with every argument from cells, odd arguments among them.
    // An Excel in Germany (COUNTRY 49) calculated it: there a column index given as the
    // text "0.9" or "29.9e-1" is no number (#REF!); the engine reads such texts in the
    // invariant culture, as 0.9 (#VALUE!) and 2.99 (column 2).
    {"poi__LookupFunctionsTestCaseData.xls",
     {{"VL-oddArgs!B13", "the text \"0.9\" is a number in en-US, not in Germany"},
      {"VL-oddArgs!B15", "the text \"29.9e-1\" is a number in en-US, not in Germany"}}},
    // INDEX over a defined name, positions past it among them.
    {"poi__IndexFunctionTestCaseData.xls", {}},
    // COUNTIF with the criteria in cells.
    {"poi__countifExamples.xls", {}},
    {"poi__TwoOperandNumericFunctionTestCaseData.xls", {}},
    {"poi__testRVA.xls",
     {{"Sheet1!A73", "VLOOKUP written as giving one value takes the first of an array of lookup values outside "
                     "an array formula; the evaluator still looks up each"}}},
    {"poi__61116.xls", {}},
    {"poi__XRefCalc.xls", {}},
    {"poi__Trend.xls", {}},
    {"poi__58616.xlsx", {}}, // encrypted with the default password
};

class ExcelWorkbooksRecalc : public ::testing::TestWithParam<TExcelCase> {};

TEST_P(ExcelWorkbooksRecalc, EveryFormulaGivesExcelsStoredResult) {
    const fs::path path = CaseFile(GetParam().File);
    if (!fs::exists(path)) GTEST_SKIP() << "no cases";
    CheckStoredResults(path, GetParam().Known, true);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExcelWorkbooksRecalc, ::testing::ValuesIn(ExcelCases),
                         [](const ::testing::TestParamInfo<TExcelCase>& info) {
                             std::string name = info.param.File;
                             name = name.substr(0, name.find('.'));
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The encrypted xlsx saved as xls, without a password and with one, recalculates to the results
// Excel stored: MATCH over INDIRECT(...):INDIRECT(...) inside IFERROR among them.
TEST(FormatWorkbooksRecalc, ExcelWorkbookSavedAsXlsKeepsItsResults) {
    const fs::path source = CaseFile("poi__58616.xlsx");
    if (!fs::exists(source)) GTEST_SKIP() << "no cases";
    std::string pattern = (fs::temp_directory_path() / "sorvelin-recalc-XXXXXX").string();
    const fs::path temp = ::mkdtemp(pattern.data());
    for (const std::u16string password : {u"", u"abc"}) {
        const fs::path saved = temp / (password.empty() ? "plain.xls" : "password.xls");
        {
            TXlsFile xls;
            xls.OpenFileDefault(ToUtf16(source.string()));
            xls.Protection().OpenPassword = password;
            xls.SaveFileDefault(ToUtf16(saved.string()));
        }
        SCOPED_TRACE(saved.filename().string());
        const std::map<std::string, TFormulaCell> cells = Recalculated(saved, password);
        ASSERT_FALSE(cells.empty());
        int agree = 0;
        for (const auto& [where, c] : cells) {
            if (SameStored(c.Stored, c.Ours, true))
                ++agree;
            else
                ADD_FAILURE() << where << " " << c.Text << ": stored " << test::DescribeValue(c.Stored) << ", ours "
                              << test::DescribeValue(c.Ours);
        }
        std::printf("%s: %d of %zu formula cells agree\n", saved.filename().string().c_str(), agree, cells.size());
    }
    fs::remove_all(temp);
}

TEST(FormatWorkbooksRecalc, ArgumentsFromCellsGiveTheSpreadsheetsResults) {
    CheckStoredResults(fs::path(SORVELIN_FIXTURES) / "engine" / "formulas" / "cell_arguments" / "cell_arguments.xlsx",
                       {});
}

// The same workbook as an encrypted xls, LibreOffice's (RC4) and one we save with a password,
// recalculates every formula to what the xlsx gives; IF over INDIRECT ranges among them.
TEST(FormatWorkbooksRecalc, EncryptedXlsRecalculatesAsTheXlsx) {
    const fs::path folder = fs::path(SORVELIN_FIXTURES) / "engine" / "formulas" / "cell_arguments";
    const std::map<std::string, TFormulaCell> xlsx = Recalculated(folder / "cell_arguments.xlsx");
    std::string pattern = (fs::temp_directory_path() / "sorvelin-recalc-XXXXXX").string();
    const fs::path temp = ::mkdtemp(pattern.data());
    const fs::path saved = temp / "saved.xls";
    {
        TXlsFile xls;
        xls.OpenFileDefault(ToUtf16((folder / "cell_arguments.xlsx").string()));
        xls.Protection().OpenPassword = u"abc"; // RC4, the xls default
        xls.SaveFileDefault(ToUtf16(saved.string()));
    }
    for (const fs::path& path : {folder / "cell_arguments_rc4.xls", saved}) {
        SCOPED_TRACE(path.filename().string());
        const std::map<std::string, TFormulaCell> xls = Recalculated(path, u"abc");
        for (const auto& [where, c] : xlsx) {
            const auto found = xls.find(where);
            if (found == xls.end()) {
                ADD_FAILURE() << where << " " << c.Text << " is no formula in the xls";
                continue;
            }
            EXPECT_EQ(test::DescribeValue(found->second.Ours), test::DescribeValue(c.Ours))
                << where << " " << c.Text << " (xls: " << found->second.Text << ")";
        }
    }
    fs::remove_all(temp);
}

} // namespace
} // namespace sorvelin::engine
