// Merged ranges, sizes, print titles and moved formulas as other programs read
// them from a saved file.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/api/RecalcEntry.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

// The second merge shares C3 with the first, so the two become one block, B2:D4. xlrd counts from
// zero and gives ends one past the last, so rows 2 to 4 and columns B to D come back as (1, 4, 1,
// 4).
TEST(XlsFileSavedStructure, XlsReadByXlrd) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const std::filesystem::path target = folder.Path / "s.xls";
    TXlsFile file(1, true);
    file.MergeCells(2, 2, 3, 3);
    file.MergeCells(3, 3, 4, 4);
    file.SetRowHeight(6, 600);
    file.SetColWidth(3, 5000);
    file.SetColHidden(5, true);
    // The built-in name is stored as a single character, not as the words Print_Titles. Rows 1 to
    // 3 read back as (0, 3), again from zero with an exclusive end.
    file.SetNamedRange(
        TXlsNamedRange::CreateFormula(std::u16string(1, TBuiltInName::Print_Titles), 1, 0, u"=Sheet1!$1:$3"));
    file.SaveFileDefault(ToUtf16(target.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileSavedStructureTest/XlsReadByXlrd.py", target),
              "[(1, 4, 1, 4)]\n600 5000 1\nPrint_Titles 0 (0, 3)\n");
}

TEST(XlsFileSavedStructure, DeletedRowsMoveFormulasInTheSavedXls) {
    TempFolder folder;
    const std::filesystem::path target = folder.Path / "d.xls";
    // The formula's text is what counts here, not its value.
    TXlsFile file;
    file.Recalculation().SetRecalcMode(TRecalcMode::Manual);
    file.NewFile(1, TExcelFileFormat::v2003);
    file.SetCellNumber(7, 1, 3, -1);
    file.SetCellFromPlainText(10, 2, u"=A7", {});
    // The range covers only column A, yet the formula in B10 moves as well: mode 2 takes out rows
    // 5 and 6 whole. B10 becomes B8, and its reference to A7 follows the value to A5.
    file.DeleteRange(TXlsCellRange::Create(5, 1, 6, 1), 2);
    file.SaveFileDefault(ToUtf16(target.string()));
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(target.string()));
    std::int32_t xf = 0;
    EXPECT_EQ(back.GetCellValue(8, 2, xf).AsFormula().Text, u"=A5");
}

TEST(XlsFileSavedStructure, XlsxReadByOpenpyxl) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const std::filesystem::path target = folder.Path / "s.xlsx";
    TXlsFile file;
    file.Recalculation().SetRecalcMode(TRecalcMode::Manual);
    file.NewFile(1, TExcelFileFormat::v2003);
    file.MergeCells(2, 2, 3, 3);
    file.MergeCells(3, 3, 4, 4);
    file.SetNamedRange(
        TXlsNamedRange::CreateFormula(std::u16string(1, TBuiltInName::Print_Titles), 1, 0, u"=Sheet1!$1:$3"));
    file.SetCellNumber(7, 1, 3, -1);
    file.SetCellFromPlainText(10, 2, u"=A7", {});
    // The merged block ends at row 4 and the print titles at row 3, both above the deleted rows,
    // so they must come through unchanged while the formula's reference drops from A7 to A5.
    file.DeleteRange(TXlsCellRange::Create(5, 1, 6, 1), 2);
    file.SaveFileDefault(ToUtf16(target.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileSavedStructureTest/XlsxReadByOpenpyxl.py", target),
              "{'B2:D4'} $1:$3 =A5\n"); // print titles are stored absolute, as "Sheet1!$1:$3"
}

} // namespace
