// Array formulas and what-if data tables of xls files LibreOffice wrote
// (tests/fixtures/engine/xls/blocks, made by make_blocks.py): they read as
// formulas, recalculate, follow inserted rows into the saved ARRAY record, and
// data tables give LibreOffice's values with their input cells substituted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

const sorvelin::testing::TFixtureFolder BlocksFixture("engine/xls/blocks");

void OpenBlocks(TXlsFile& file, const char* name) {
    file.OpenFileDefault(ToUtf16(BlocksFixture(name).string()));
}

TCellValue Result(TXlsFile& file, std::int32_t row, std::int32_t col) {
    const TCellValue v = file.GetCellValueNoXF(row, col);
    return v.IsFormula() ? TCellValue::FromSingleFormulaValue(v.AsFormula().Result) : v;
}

std::u16string BlocksFormulaText(TXlsFile& file, std::int32_t row, std::int32_t col) {
    const TCellValue v = file.GetCellValueNoXF(row, col);
    return v.IsFormula() ? v.AsFormula().Text : u"(no formula)";
}

} // namespace

TEST(XlsBlocks, ArrayFormulaFromLibreOfficeRecalculatesAndFollowsInsertedRows) {
    TXlsFile file;
    OpenBlocks(file, "lo_array.xls");
    // Before, the block read as "= <Ref> " and a recalculation made it #N/A.
    EXPECT_EQ(BlocksFormulaText(file, 1, 2), u"{=A1:A3*2}");
    EXPECT_EQ(BlocksFormulaText(file, 3, 2), u"{=A1:A3*2}");
    EXPECT_EQ(BlocksFormulaText(file, 2, 5), u"{=A1:A2*{1,10}}");

    file.SetCellValue(1, 1, TCellValue(10.0), -1);
    file.Recalc(false);
    const double column[] = {20, 4, 6};
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Result(file, 1 + i, 2).AsNumber(), column[i]) << "B" << 1 + i;
    // A 2 x 1 range times a 1 x 2 constant: both repeat into a 2 x 2 block.
    EXPECT_EQ(Result(file, 1, 4).AsNumber(), 10);
    EXPECT_EQ(Result(file, 1, 5).AsNumber(), 100);
    EXPECT_EQ(Result(file, 2, 4).AsNumber(), 2);
    EXPECT_EQ(Result(file, 2, 5).AsNumber(), 20);

    // Two whole rows above: the block and its formula move down together.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, 2, 2, nullptr, 0, false);
    EXPECT_EQ(BlocksFormulaText(file, 3, 2), u"{=A3:A5*2}");
    file.SetCellValue(4, 1, TCellValue(7.0), -1);
    file.Recalc(false);
    EXPECT_EQ(Result(file, 4, 2).AsNumber(), 14);

    TempFolder folder;
    const auto saved = folder.Path / "moved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    if (!sorvelin::testing::HaveOracle("python3-olefile")) return;
    // Block rows 2..4 in column B, its formula on A3:A5 (0-based); the second block likewise.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsBlocksTest/ArrayRecords.py", saved),
              "array 2 4 1 1 area 05 2 4 0 0\n"
              "array 2 3 3 4 area 05 2 3 0 0\n");
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    // LibreOffice computes an xls's formulas again as it reads them.
    std::ifstream converted(sorvelin::testing::LibreOfficeConversion(
        saved, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false"));
    const std::string csv(std::istreambuf_iterator<char>(converted), {});
    EXPECT_NE(csv.find("10,20,,10,100\n7,14,,7,70\n3,6,,,\n"), std::string::npos) << csv;

    // Written as xlsx, the blocks are array formulas there too.
    const auto xlsx = folder.Path / "moved.xlsx";
    file.SaveFileDefault(ToUtf16(xlsx.string()));
    if (!sorvelin::testing::HaveOracle("python3-openpyxl")) return;
    EXPECT_EQ(sorvelin::testing::PythonReadBack(
                  "XlsBlocksTest/ArrayFormulaFromLibreOfficeRecalculatesAndFollowsInsertedRows_2.py", xlsx),
              "[('B3', {'t': 'array', 'ref': 'B3:B5'}), ('D3', {'t': 'array', 'ref': 'D3:E4'})] =A3:A5*2 "
              "=A3:A4*{1,10}\n");
}

TEST(XlsBlocks, DataTablesFromLibreOfficeGiveItsValues) {
    // case -> (row, col) -> LibreOffice's value, 0-based.
    std::map<std::string, std::map<std::pair<std::int32_t, std::int32_t>, double>> expected;
    std::ifstream in(BlocksFixture("tables.txt"));
    ASSERT_TRUE(in);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string which;
        std::int32_t row = 0, col = 0;
        double value = 0;
        fields >> which >> row >> col >> value;
        expected[which][{row, col}] = value;
    }
    ASSERT_EQ(expected.size(), 2u);

    TXlsFile file;
    OpenBlocks(file, "lo_tables.xls");
    auto check = [&](const std::string& which) {
        for (const auto& [cell, value] : expected[which]) {
            const TCellValue ours = Result(file, cell.first + 1, cell.second + 1);
            EXPECT_EQ(ours.Kind(), TCellValueKind::Number) << which << " " << cell.first << "," << cell.second;
            if (ours.Kind() == TCellValueKind::Number)
                EXPECT_DOUBLE_EQ(ours.AsNumber(), value) << which << " " << cell.first << "," << cell.second;
        }
    };
    // A recalculation (as before every save) keeps the tables' values: before, they became #N/A.
    file.Recalc(true);
    check("given");
    EXPECT_EQ(BlocksFormulaText(file, 2, 2), u"{=TABLE(,A1)}");
    // The constant the tables' formulas use changes: every cell of every table follows.
    file.SetCellValue(1, 14, TCellValue(7.0), -1);
    file.Recalc(false);
    check("n1=7");
    // The input cells themselves keep their values once the tables are done.
    EXPECT_EQ(Result(file, 1, 1).AsNumber(), 5);
    EXPECT_EQ(Result(file, 1, 2).AsNumber(), 57);
    EXPECT_EQ(Result(file, 6, 5).AsNumber(), 4);

    // Saved and read again, the tables still stand with their values.
    TempFolder folder;
    const auto saved = folder.Path / "tables.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(BlocksFormulaText(again, 4, 12), u"{=TABLE(K1,J1)}");
    EXPECT_EQ(Result(again, 5, 13).AsNumber(), 67);
    // And as xlsx, data tables with their inputs.
    const auto xlsx = folder.Path / "tables.xlsx";
    file.SaveFileDefault(ToUtf16(xlsx.string()));
    if (!sorvelin::testing::HaveOracle("python3")) return;
    const std::string sheet =
        sorvelin::testing::PythonReadBack("XlsBlocksTest/DataTablesFromLibreOfficeGiveItsValues.py", xlsx);
    EXPECT_NE(sheet.find("<f t=\"dataTable\" ref=\"B2:B4\" r1=\"A1\""), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<f t=\"dataTable\" ref=\"K4:M5\" dt2D=\"1\" r1=\"K1\" r2=\"J1\""), std::string::npos);
}

TEST(XlsBlocks, DataTableFollowsInsertedRowsAndRefusesPartialMoves) {
    TXlsFile file;
    OpenBlocks(file, "lo_tables.xls");
    // Three rows above the sheet: the column-input table B2:B4 and its input A1 move down.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 3, 1), 1, 1, 1, 2, 2, nullptr, 0, false);
    EXPECT_EQ(BlocksFormulaText(file, 5, 2), u"{=TABLE(,A4)}");
    file.SetCellValue(4, 14, TCellValue(2.0), -1);
    file.Recalc(false);
    EXPECT_EQ(Result(file, 6, 2).AsNumber(), 22); // A6 = 2 in place of A4: 2 * 10 + 2
    // Moving cells that share rows with the table but lie beside it would tear it.
    EXPECT_ENGINE_ERROR(file.MoveRange(TXlsCellRange::Create(5, 3, 6, 3), 20, 3, 0, false),
                        TEngineError::TablePartChange);
}

// Bytes 8-11 of ARRAY are kept while the array is as read and written as zeros once it was
// calculated (olefile reads the saved records).
TEST(XlsBlocks, AnArrayCalculatedSinceReadingDropsTheBytesItWasReadWith) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    for (const bool recalc : {false, true}) {
        SCOPED_TRACE(recalc ? "recalculated" : "as read");
        TXlsFile file;
        OpenBlocks(file, "lo_array_kept.xls");
        if (recalc) file.Recalc(true);
        const auto saved = folder.Path / (recalc ? "recalc.xls" : "kept.xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsBlocksTest/AnArrayCalculatedSinceReadingDropsTheBytesItWasReadWith.py", saved),
                  recalc ? "00000000\n00000000\n" : "01020304\n01020304\n");
    }
}
