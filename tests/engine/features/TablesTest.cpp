// Tables and pivot tables read from files other programs wrote, saved and read back by those
// programs; the workbook's register of table names; tables following inserted and deleted rows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/features/PivotRecords.h"
#include "engine/features/XlsxPivot.h"
#include "engine/features/XlsxTableList.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Formula.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/SeriesData.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const sorvelin::testing::TFixtureFolder Fixture("engine/tables");

std::u16string U16(const fs::path& path) {
    return ToUtf16(path.string());
}

TSheetTables* TablesOf(TXlsFile& file, std::int32_t sheet) {
    return dynamic_cast<TSheetTables*>(
        sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(sheet - 1).Tables());
}

// LibreOffice's csv of the first sheet of a saved file, its formulas computed by LibreOffice: it takes the
// results an xlsx stores as they are (those of an xls it computes again), so an xlsx goes to it without them.
fs::path LibreOfficeComputedCsv(const fs::path& saved) {
    fs::path file = saved;
    if (saved.extension() == ".xlsx") {
        file = saved.parent_path() / "bare" / saved.filename();
        fs::create_directories(file.parent_path());
        sorvelin::testing::PythonReadBack("TablesTest/WithoutStoredResults.py", saved, file);
    }
    return sorvelin::testing::LibreOfficeConversion(file, "csv");
}

double NumberAt(TXlsFile& file, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    const TCellValue value = file.GetCellValue(row, col, xf);
    if (value.IsFormula()) return value.AsFormula().Result.AsNumber();
    return value.IsNumber() ? value.AsNumber() : -1;
}

std::u16string FormulaAt(TXlsFile& file, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    const TCellValue value = file.GetCellValue(row, col, xf);
    return value.IsFormula() ? value.AsFormula().Text : u"(none)";
}

TEST(Tables, XlsxwriterTableKeepsColumnsTotalsAndFormulasThroughASave) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "totals.xlsx";
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("totals.xlsx")));
    file.SaveFileDefault(U16(saved));
    const std::string original = sorvelin::testing::PythonReadBack("TablesTest/ReadTables.py", Fixture("totals.xlsx"));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReadTables.py", saved), original);
    EXPECT_NE(original.find("Table1 A1:D5 1 TableStyleMedium2 True"), std::string::npos) << original;
    EXPECT_NE(original.find("Net None None Table1[[#This Row],[Sales]]-Table1[[#This Row],[Cost]]"), std::string::npos)
        << original;
}

TEST(Tables, StructuredReferencesEvaluate) {
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("totals.xlsx")));
    file.SetActiveSheetIndex(1);
    // Data rows only: the totals row holds the sum again.
    file.SetCellValue(9, 2, TCellValue(TFormula::Create(u"=SUM(Table1[Sales])")), 0);
    file.SetCellValue(10, 2, TCellValue(TFormula::Create(u"=SUM(Table1[[#Totals],[Sales]])")), 0);
    file.SetCellValue(11, 2, TCellValue(TFormula::Create(u"=COUNTA(Table1[#All])")), 0);
    file.SetCellValue(12, 2, TCellValue(TFormula::Create(u"=SUM(Table1[[Sales]:[Cost]])")), 0);
    file.SetCellValue(13, 2, TCellValue(TFormula::Create(u"=ROWS(Table1[#Headers])")), 0);
    file.Recalc(true);
    EXPECT_EQ(NumberAt(file, 9, 2), 150);
    EXPECT_EQ(NumberAt(file, 10, 2), 150);
    EXPECT_EQ(NumberAt(file, 11, 2), 19); // the totals cell of Net is empty
    EXPECT_EQ(NumberAt(file, 12, 2), 205);
    EXPECT_EQ(NumberAt(file, 13, 2), 1);
    // The calculated column: each row's Sales less its Cost.
    EXPECT_EQ(NumberAt(file, 2, 4), 20);
    EXPECT_EQ(NumberAt(file, 4, 4), 45);
    EXPECT_EQ(NumberAt(file, 1, 6), 150);
}

TEST(Tables, DeletingADefinedNameKeepsStructuredReferences) {
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("totals.xlsx")));
    file.SetActiveSheetIndex(1);
    const std::int32_t index = file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Spare", 0, 0, u"=Sales!$A$1"));
    file.DeleteNamedRange(index);
    EXPECT_EQ(FormulaAt(file, 1, 6), u"=SUM(Table1[Sales])");
}

TEST(Tables, RowsInsertedOrDeletedMoveResizeOrDropTables) {
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("totals.xlsx")));
    file.SetActiveSheetIndex(1);
    TXlsxTable& table = TablesOf(file, 1)->Tables.GetItem(0);
    // Two rows inside the data grow the table; rows above it move it.
    file.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 4, 16384), 3, 1, 1, 2, 0, nullptr, 0, false);
    EXPECT_EQ(table.GetRange(), TXlsCellRange::Create(0, 0, 6, 3));
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 16384), 1, 1, 1, 2, 0, nullptr, 0, false);
    EXPECT_EQ(table.GetRange(), TXlsCellRange::Create(1, 0, 7, 3));
    file.DeleteRange(TXlsCellRange::Create(3, 1, 3, 16384), 2);
    EXPECT_EQ(table.GetRange(), TXlsCellRange::Create(1, 0, 6, 3));
    // Rows holding the whole table delete it and free its name.
    file.DeleteRange(TXlsCellRange::Create(1, 1, 10, 16384), 2);
    EXPECT_EQ(TablesOf(file, 1)->Tables.Count(), 0);
    EXPECT_FALSE(TablesOf(file, 1)->Workbook->Cache.Contains(u"table1"));
    EXPECT_TRUE(TablesOf(file, 1)->Workbook->Cache.Contains(u"Sales"));
}

// A copied block holding a table gets its own table, and copied formulas name that copy; a copied sheet
// copies its tables. Read back by openpyxl.
TEST(Tables, CopiedCellsAndSheetsCopyTheirTables) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("totals.xlsx")));
    file.SetActiveSheetIndex(1);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 16384), 10, 1, 1, 2, 0, nullptr, 0, false);
    ASSERT_EQ(TablesOf(file, 1)->Tables.Count(), 2);
    const TXlsxTable& copy = TablesOf(file, 1)->Tables.GetItem(1);
    EXPECT_EQ(copy.DisplayName, u"Table2");
    EXPECT_EQ(copy.GetRange(), TXlsCellRange::Create(9, 0, 13, 3));
    EXPECT_EQ(FormulaAt(file, 10, 6), u"=SUM(Table2[Sales])");
    EXPECT_EQ(FormulaAt(file, 1, 6), u"=SUM(Table1[Sales])");
    // A copied sheet gets copies of its tables under new names.
    file.InsertAndCopySheets(1, 3, 1, nullptr);
    ASSERT_EQ(TablesOf(file, 3)->Tables.Count(), 2);
    TempFolder folder;
    const fs::path saved = folder.Path / "copied.xlsx";
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/CopiedCellsAndSheetsCopyTheirTables.py", saved),
              "[('Other', 'Sales', 'B2:C4'), ('Sales', 'Table1', 'A1:D5'), ('Sales', 'Table2', 'A10:D14'), "
              "('Sheet3', 'Table3', 'A1:D5'), ('Sheet3', 'Table4', 'A10:D14')]\n");
}

// A sheet copied from another workbook brings its table's number format with it: the copied
// column's differential format is the destination's copy of it, not whatever the destination had
// at that index (its red conditional format). The source goes first; the copy still evaluates and saves.
TEST(Tables, TableCopiedFromAnotherWorkbookTakesItsFormatsAlong) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    auto source = std::make_unique<TXlsFile>();
    source->OpenFileDefault(U16(Fixture("copy_dxf_source.xlsx")));
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("copy_dxf_dest.xlsx")));
    const std::int32_t sheets[] = {1};
    file.CopySheetsFromFile(sheets, 2, source.get());
    source.reset();

    ASSERT_EQ(TablesOf(file, 2)->Tables.Count(), 1);
    const TXlsxTable& copy = TablesOf(file, 2)->Tables.GetItem(0);
    const std::int32_t dxf = copy.Columns.GetItem(1).DataDxfId;
    ASSERT_GE(dxf, 1);
    file.SetActiveSheetIndex(2);
    file.SetCellValue(2, 2, TCellValue(4.44), -1);
    file.Recalc(true);
    EXPECT_DOUBLE_EQ(NumberAt(file, 2, 3), 4.4);

    TempFolder folder;
    const fs::path saved = folder.Path / "copied.xlsx";
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("TablesTest/TableCopiedFromAnotherWorkbookTakesItsFormatsAlong.py", saved),
        "0.000 True None\n=ROUND(Prices[[#This Row],[Price]],1)\n");
}

// xls has no tables: a table of an xlsx saved as xls leaves its cells and header row, and
// formulas name the cells their table references stand for (a "this row" reference its column,
// which the cell meets in its own row). LibreOffice reads the xls and calculates them.
TEST(Tables, TableReferencesSavedAsXlsAreTheCellsTheyStandFor) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "table.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("table_as_xls.xlsx")));
        file.SaveFileDefault(U16(saved));
    }
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/TableReferencesSavedAsXlsAreTheCellsTheyStandFor.py",
                                                sorvelin::testing::LibreOfficeConversion(saved, "xlsx")),
              "E2 =SUM(Sheet1!$B$2:$B$9) 98\n"
              "E3 =COUNTA(Sheet1!$A$1:$A$9) 9\n"
              "E4 =MAX(Sheet1!$C$2:$C$9) 46\n"
              "C3 =Sheet1!$B$2:$B$9*2 10\n"
              "Item Double\n");
}

// The table's AutoFilter becomes the xls sheet's filter, and table references in a defined name, a
// data validation and a conditional format are written as the cells they stand for. The model keeps
// its table and no sheet filter once the save is done. LibreOffice reads the xls back.
TEST(Tables, TableFilterAndReferencesOutsideCellsSavedAsXls) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "refs.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("table_refs_as_xls.xlsx")));
        const std::int32_t names = file.GetNamedRangeCount();
        file.SaveFileDefault(U16(saved));
        EXPECT_FALSE(file.HasAutoFilter());
        EXPECT_EQ(file.GetNamedRangeCount(), names);
        EXPECT_EQ(TablesOf(file, 1)->Tables.Count(), 1);
    }
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/TableFilterAndReferencesOutsideCellsSavedAsXls.py",
                                                sorvelin::testing::LibreOfficeConversion(saved, "xlsx")),
              "B2:C7\n"
              "SUM(Data!$C$3:$C$7)\n"
              "['$B$3:$B$7']\n"
              "[['C3<AVERAGE($C$3:$C$7)']]\n"
              "89\n");
}

// Formulas naming a table of another sheet, saved as xls and read back by LibreOffice: a cell formula
// takes the table's sheet; a conditional format cannot refer to another sheet in xls, so its rule is
// left out (as Excel does), and a validation's list keeps its place with #N/A; those naming the
// sheet's own table stand on its cells. The model keeps both rules.
TEST(Tables, TableOfAnotherSheetInXlsFormulasKeepsItsSheet) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "others.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("table_refs_other_sheet.xlsx")));
        const std::int32_t formats = file.GetConditionalFormatCount();
        file.SaveFileDefault(U16(saved));
        EXPECT_EQ(file.GetConditionalFormatCount(), formats);
    }
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/TableOfAnotherSheetInXlsFormulasKeepsItsSheet.py",
                                                sorvelin::testing::LibreOfficeConversion(saved, "xlsx")),
              "[['B2=MAX($B$2:$B$4)']]\n"
              "[('D2', 'NA()'), ('D3', '$A$2:$A$4')]\n"
              "=SUM(Lists!$C$3:$C$7)\n");
}

// xlsxwriter writes the references of a totals row and of a calculated column without the table's name
// (SUBTOTAL(109,[Qty]), [[#This Row],Price]*[[#This Row],Qty]): they mean the table that holds the cell.
// Saved as xls they are the cells they stand for, and LibreOffice reads the xls with the values of the
// table's rows and totals (xlsxwriter stores 0 for each, which LibreOffice shows as they are in the xlsx).
// The model keeps the formulas as they were.
TEST(Tables, ReferencesWithoutTheTablesNameSavedAsXls) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "inside.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("table_refs_inside.xlsx")));
        file.SaveFileDefault(U16(saved));
        EXPECT_EQ(FormulaAt(file, 6, 5), u"=SUBTOTAL(109,[Amount])");
    }
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReferencesWithoutTheTablesNameSavedAsXls.py",
                                                sorvelin::testing::LibreOfficeConversion(saved, "xlsx")),
              "=Orders!$C$3:$C$5*Orders!$D$3:$D$5 =SUBTOTAL(104,Orders!$C$3:$C$5) "
              "=SUBTOTAL(109,Orders!$E$3:$E$5)\n"
              "[10, 7.5, 3.75, 2.5, 17, 21.25]\n");
}

// A table's sort state is kept as read through an xlsx save, and the sorted cells are its own: a table
// that grows by inserted rows no longer has it. Read back by openpyxl.
TEST(Tables, SortStateIsKeptWhileTheTableStays) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("table_refs_inside.xlsx")));
    file.SaveFileDefault(U16(folder.Path / "kept.xlsx"));
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("TablesTest/SortStateIsKeptWhileTheTableStays.py", folder.Path / "kept.xlsx"),
        "B2:E6 B3:E5 [('E3:E5', True)]\n");
    file.InsertAndCopyRange(TXlsCellRange::Create(4, 1, 4, 16384), 4, 1, 1, 2, 0, nullptr, 0, false);
    file.SaveFileDefault(U16(folder.Path / "grown.xlsx"));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/SortStateIsKeptWhileTheTableStays.py",
                                                folder.Path / "grown.xlsx"),
              "B2:E7 None None\n");
}

// The criteria of each filter, as openpyxl reads them from a table's or (with "sheet") a sheet's filter.
// SUBTOTAL 9, 102 and 4 of the rows a filter shows (D1:D3 of a sheet), and the SUM of all (D4).
struct TFilteredSubtotals {
    const char* Sheet;
    double Sum, Count, Max;
};

void ExpectFilteredSubtotals(TXlsFile& file, const TFilteredSubtotals& c) {
    SCOPED_TRACE(c.Sheet);
    file.SetActiveSheetIndex(file.GetSheetIndex(ToUtf16(c.Sheet), true));
    EXPECT_EQ(NumberAt(file, 1, 4), c.Sum);
    EXPECT_EQ(NumberAt(file, 2, 4), c.Count);
    EXPECT_EQ(NumberAt(file, 3, 4), c.Max);
    EXPECT_EQ(NumberAt(file, 4, 4), 98);
}

// A table's filter criteria of every kind: an xlsx save writes them back as read; SUBTOTAL over the table
// leaves out the rows they hide, whatever the function number; an xls save makes them the sheet filter's
// criteria, which LibreOffice reads back (the average and the top items as the bounds the file found).
TEST(Tables, FilterCriteriaHideRowsFromSubtotalsAndSurviveSaves) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    const TFilteredSubtotals cases[] = {
        {"Values", 18, 2, 13},  {"Custom", 48, 4, 17},   {"Top", 59, 3, 23},
        {"Dynamic", 72, 4, 23}, {"Wildcard", 46, 4, 23},
    };
    TempFolder folder;
    const fs::path xlsx = folder.Path / "filtered.xlsx", xls = folder.Path / "filtered.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("filtered_tables.xlsx")));
        file.Recalc(true);
        for (const auto& c : cases)
            ExpectFilteredSubtotals(file, c);
        file.SaveFileDefault(U16(xlsx));
        file.SaveFileDefault(U16(xls));
        // The save into xls leaves the model's filters as they were: tables' only.
        EXPECT_FALSE(file.HasAutoFilter());
        EXPECT_EQ(TablesOf(file, 1)->Tables.GetItem(0).AutoFilter->FilterColumns.size(), 1u);
    }
    const std::string original =
        sorvelin::testing::PythonReadBack("TablesTest/ReadFilterCriteria.py", Fixture("filtered_tables.xlsx"));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReadFilterCriteria.py", xlsx), original);
    EXPECT_EQ(original, "Values 0 values ['fig', 'lime'] None\n"
                        "Custom 1 custom True [('greaterThan', '5'), ('lessThanOrEqual', '17')]\n"
                        "Top 1 top10 True None 3.0\n"
                        "Dynamic 1 dynamic aboveAverage 12.25\n"
                        "Wildcard 0 custom False [('notEqual', '*e*')]\n");
    SORVELIN_NEED_ORACLE("soffice-calc");
    const std::string back = sorvelin::testing::PythonReadBack(
        "TablesTest/ReadFilterCriteria.py", sorvelin::testing::LibreOfficeConversion(xls, "xlsx"), "sheet");
    for (const char* line :
         {"Values 0 values ['fig', 'lime'] None\n",
          "Custom 1 custom True [('greaterThan', '5'), ('lessThanOrEqual', '17')]\n", "Top 1 top10 True False 3.0\n"})
        EXPECT_NE(back.find(line), std::string::npos) << line << back;
}

// Criteria an xls AUTOFILTER record cannot hold (three ticked items, a fill colour, an icon) are written as
// a filter without criteria for their column, the rows they hide staying hidden, and stay the filter's own:
// an xlsx save of the same workbook afterwards writes them as read.
TEST(Tables, FilterCriteriaBeyondXlsStayTheFiltersOwn) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path xls = folder.Path / "beyond.xls", xlsx = folder.Path / "beyond.xlsx";
    {
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("filters_beyond_xls.xlsx")));
        file.SaveFileDefault(U16(xls));
        file.SaveFileDefault(U16(xlsx));
    }
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/FilterCriteriaBeyondXlsStayTheFiltersOwn.py", xlsx),
              sorvelin::testing::PythonReadBack("TablesTest/FilterCriteriaBeyondXlsStayTheFiltersOwn.py",
                                                Fixture("filters_beyond_xls.xlsx")));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/FilterCriteriaBeyondXlsStayTheFiltersOwn.py", xlsx),
              "Fruit 0 ['fig', 'kiwi', 'sloe'] None None\n"
              "Fruit 1 None True None\n"
              "Scores 0 None None 3Arrows\n");
    SORVELIN_NEED_ORACLE("soffice-calc");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/FilterCriteriaBeyondXlsStayTheFiltersOwn_2.py",
                                                sorvelin::testing::LibreOfficeConversion(xls, "xlsx")),
              "Fruit A1:B9 0 [2, 4, 6, 7, 9]\n"
              "Scores A1:A9 0 [2, 3, 4, 5, 6]\n");
}

// A sheet's own filter keeps its criteria as the same columns a table's filter does: SUBTOTAL leaves out the
// rows they hide, an xlsx save writes them from those columns, and an xls save makes them the AUTOFILTER
// records LibreOffice reads back.
TEST(Tables, SheetFilterCriteriaAreColumnsAsTableOnesAre) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    const TFilteredSubtotals cases[] = {
        {"Values", 18, 2, 13},  {"Custom", 48, 4, 17}, {"Top", 59, 3, 23},
        {"Dynamic", 72, 4, 23}, {"Many", 35, 3, 19},   {"Period", 0, 0, 0},
    };
    TempFolder folder;
    const fs::path xlsx = folder.Path / "sheets.xlsx", xls = folder.Path / "sheets.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("filtered_sheets.xlsx")));
        file.Recalc(true);
        for (const auto& c : cases) {
            ExpectFilteredSubtotals(file, c);
            const std::int32_t sheet = file.GetSheetIndex(ToUtf16(c.Sheet), true);
            const TAutoFilter& filter = sorvelin::engine::TXlsFileInside::Workbook(file)
                                            .Sheets()
                                            .GetItem(sheet - 1)
                                            .SortAndFilter()
                                            .AutoFilter();
            ASSERT_EQ(filter.FilterColumns.size(), 1u);
            EXPECT_TRUE(filter.FilterColumns[0]->HasCriteria());
        }
        file.SaveFileDefault(U16(xlsx));
        file.SaveFileDefault(U16(xls));
    }
    const std::string original =
        sorvelin::testing::PythonReadBack("TablesTest/ReadFilterCriteria.py", Fixture("filtered_sheets.xlsx"), "sheet");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReadFilterCriteria.py", xlsx, "sheet"), original);
    EXPECT_EQ(original, "Values 0 values ['fig', 'lime'] None\n"
                        "Custom 1 custom True [('greaterThan', '5'), ('lessThanOrEqual', '17')]\n"
                        "Top 1 top10 True None 3.0\n"
                        "Dynamic 1 dynamic aboveAverage 12.25\n"
                        "Many 0 values ['fig', 'kiwi', 'sloe'] None\n"
                        "Period 1 dynamic thisMonth None\n");
    SORVELIN_NEED_ORACLE("soffice-calc");
    const std::string back = sorvelin::testing::PythonReadBack(
        "TablesTest/ReadFilterCriteria.py", sorvelin::testing::LibreOfficeConversion(xls, "xlsx"), "sheet");
    // A period without its bounds goes in as this month's days.
    int year = 0, month = 0, day = 0;
    ASSERT_TRUE(TryDecodeDate(static_cast<std::int64_t>(Today()), year, month, day));
    double from = 0, to = 0;
    ASSERT_TRUE(TryEncodeDate(year, month, 1, from) && TryEncodeDate(year + month / 12, month % 12 + 1, 1, to));
    const std::string period = "Period 1 custom True [('greaterThanOrEqual', '" + std::to_string(std::lround(from)) +
                               "'), ('lessThan', '" + std::to_string(std::lround(to)) + "')]\n";
    for (const std::string& line :
         {std::string("Values 0 values ['fig', 'lime'] None\n"),
          std::string("Custom 1 custom True [('greaterThan', '5'), ('lessThanOrEqual', '17')]\n"),
          std::string("Top 1 top10 True False 3.0\n"), period})
        EXPECT_NE(back.find(line), std::string::npos) << line << back;
}

// A table's filter criteria stay with their column when columns are inserted into or deleted from the table, and
// go with a deleted column; openpyxl reads the saved id.
TEST(Tables, FilterColumnIdsFollowInsertedAndDeletedColumns) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("filtered_tables.xlsx")));
    // Custom alone, whose table filters Qty (B).
    file.SetActiveSheetIndex(3);
    file.DeleteSheets(3);
    file.SetActiveSheetIndex(1);
    file.DeleteSheets(1);
    ASSERT_EQ(file.GetSheetCount(), 1);
    const auto filterIds = [&] {
        std::string ids;
        for (const auto& c : TablesOf(file, 1)->Tables.GetItem(0).AutoFilter->FilterColumns)
            ids += std::to_string(c->ColId) + " ";
        return ids;
    };
    constexpr std::int32_t ShiftColsRight = 3;
    const auto column = [](std::int32_t col) { return TXlsCellRange::Create(1, col, 1, col); };
    // A column inserted before Qty inside the table moves the criteria to C, deleting Item brings them to B.
    file.InsertAndCopyRange(column(2), 1, 2, 1, ShiftColsRight, 0, nullptr, 0, false);
    EXPECT_EQ(filterIds(), "2 ");
    file.DeleteRange(column(1), ShiftColsRight);
    EXPECT_EQ(filterIds(), "1 ");
    TempFolder folder;
    const fs::path saved = folder.Path / "moved.xlsx";
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReadFilterCriteria.py", saved),
              "Custom 1 custom True [('greaterThan', '5'), ('lessThanOrEqual', '17')]\n");
    // Deleting Qty deletes its criteria.
    file.DeleteRange(column(2), ShiftColsRight);
    EXPECT_EQ(filterIds(), "");
}

// An xls file's own AutoFilter criteria (LibreOffice's xls of the filtered sheets: one value, two conditions,
// top 3) become the sheet filter's columns: SUBTOTAL leaves out what they hide, an xlsx save writes them as
// LibreOffice itself reads that xls (its values filter with the one value it kept), and an xls save writes the
// file's records as they were.
TEST(Tables, XlsFilterCriteriaReachAnXlsxSave) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path xlsx = folder.Path / "from_xls.xlsx", xls = folder.Path / "again.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("filtered_sheets.xls")));
        file.Recalc(true);
        for (const TFilteredSubtotals& c :
             {TFilteredSubtotals{"Custom", 48, 4, 17}, TFilteredSubtotals{"Top", 59, 3, 23}})
            ExpectFilteredSubtotals(file, c);
        file.SaveFileDefault(U16(xlsx));
        file.SaveFileDefault(U16(xls));
    }
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReadFilterCriteria.py", xlsx, "sheet"),
              "Values 0 values ['fig'] None\n"
              "Custom 1 custom True [('greaterThan', '5'), ('lessThanOrEqual', '17')]\n"
              "Top 1 top10 True None 3.0\n"
              "Many 0 values ['fig'] None\n");
    SORVELIN_NEED_ORACLE("python3-olefile");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReadAutoFilterRecords.py", xls),
              sorvelin::testing::PythonReadBack("TablesTest/ReadAutoFilterRecords.py", Fixture("filtered_sheets.xls")));
}

// A custom condition of equality is written with the operator left out (its default), never as an empty
// operator, which is no operator at all.
TEST(Tables, AnEqualCustomConditionIsWrittenWithItsDefaultOperator) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path source = folder.Path / "equal.xlsx", saved = folder.Path / "saved.xlsx";
    sorvelin::testing::PythonReadBack("TablesTest/AnEqualCustomConditionIsWrittenWithItsDefaultOperator.py", source);
    {
        TXlsFile file;
        file.OpenFileDefault(U16(source));
        file.SaveFileDefault(U16(saved));
    }
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/AnEqualCustomConditionIsWrittenWithItsDefaultOperator_2.py",
                                                saved),
              "False [('equal', 'f*')]\n");
}

// A sheet filter's criteria stay with their column when columns are inserted or deleted across the filter, as a
// table's do, whether an xlsx gave them (written to xls from the columns) or an xls record (whose entry moves):
// openpyxl reads the xlsx saves, olefile the xls records' entries.
TEST(Tables, SheetFilterColumnIdsFollowInsertedAndDeletedColumns) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-olefile");
    constexpr std::int32_t ShiftColsRight = 3, NoCopy = 2;
    const auto column = [](std::int32_t col) { return TXlsCellRange::Create(1, col, 1, col); };
    TempFolder folder;
    for (const char* name : {"filtered_sheets.xlsx", "filtered_sheets.xls"}) {
        SCOPED_TRACE(name);
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture(name)));
        // Custom alone, whose filter on A1:B9 holds Qty's (B) criteria.
        while (file.GetSheetCount() > 1) {
            file.SetActiveSheetIndex(file.GetSheetName(1) == u"Custom" ? 2 : 1);
            file.DeleteSheets(1);
        }
        file.SetActiveSheetIndex(1);
        const TAutoFilter& filter =
            sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).SortAndFilter().AutoFilter();
        const auto ids = [&] {
            std::string text;
            for (const auto& c : filter.FilterColumns)
                text += std::to_string(c->ColId) + " ";
            return text;
        };
        // A column inserted between Item and Qty: the filter is A1:C9, Qty's criteria at C; then Item deleted.
        file.InsertAndCopyRange(column(2), 1, 2, 1, ShiftColsRight, NoCopy, nullptr, 0, false);
        EXPECT_EQ(file.GetAutoFilterRange(), TXlsCellRange::Create(1, 1, 9, 3));
        EXPECT_EQ(ids(), "2 ");
        file.DeleteRange(column(1), ShiftColsRight);
        EXPECT_EQ(ids(), "1 ");
        const fs::path xlsx = folder.Path / (std::string(name) + ".moved.xlsx"),
                       xls = folder.Path / (std::string(name) + ".moved.xls");
        file.SaveFileDefault(U16(xlsx));
        file.SaveFileDefault(U16(xls));
        EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReadFilterCriteria.py", xlsx, "sheet"),
                  "Custom 1 custom True [('greaterThan', '5'), ('lessThanOrEqual', '17')]\n");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReadAutoFilterRecords.py", xls).substr(0, 6), "1 0100");
        // Deleting Qty deletes its criteria, and its record.
        file.DeleteRange(column(2), ShiftColsRight);
        EXPECT_EQ(ids(), "");
        const fs::path gone = folder.Path / (std::string(name) + ".gone.xls");
        file.SaveFileDefault(U16(gone));
        EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ReadAutoFilterRecords.py", gone), "");
    }
}

// A block copied over cells of its own sheet without inserting takes its table and its merged ranges along,
// once per copy; openpyxl and LibreOffice read both back.
TEST(Tables, BlockCopiedWithinItsSheetCopiesTablesAndMergedRanges) {
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("totals.xlsx")));
    file.SetActiveSheetIndex(1);
    file.MergeCells(2, 7, 3, 8);
    // Two copies of A1:H5 at A10 and A15, and one to the right at J1.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 8), 10, 1, 2, 0, 0, nullptr, 0, false);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 8), 1, 10, 1, 1, 0, nullptr, 0, false);
    EXPECT_EQ(file.GetCellMergedBounds(12, 8), TXlsCellRange::Create(11, 7, 12, 8));
    EXPECT_EQ(file.GetCellMergedBounds(16, 7), TXlsCellRange::Create(16, 7, 17, 8));
    EXPECT_EQ(file.GetCellMergedBounds(2, 16), TXlsCellRange::Create(2, 16, 3, 17));
    ASSERT_EQ(TablesOf(file, 1)->Tables.Count(), 4);
    EXPECT_EQ(FormulaAt(file, 1, 6), u"=SUM(Table1[Sales])");
    // Copy mode 2 copies no table, and a block copied over itself puts no table on top of its own.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 8), 30, 1, 1, 0, 2, nullptr, 0, false);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 8), 3, 1, 1, 0, 0, nullptr, 0, false);
    EXPECT_EQ(TablesOf(file, 1)->Tables.Count(), 4);

    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "blocks.xlsx";
    file.SaveFileDefault(U16(saved));
    const std::string expected =
        "['A10:D14', 'A15:D19', 'A1:D5', 'J1:M5']\n['G11:H12', 'G16:H17', 'G2:H3', 'G4:H5', 'P2:Q3']\n";
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("TablesTest/BlockCopiedWithinItsSheetCopiesTablesAndMergedRanges.py", saved),
        expected);
    SORVELIN_NEED_ORACLE("soffice-calc");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/BlockCopiedWithinItsSheetCopiesTablesAndMergedRanges_2.py",
                                                sorvelin::testing::LibreOfficeConversion(saved, "xlsx")),
              expected);
}

// Formulas copied with a block over cells of their sheet name the copy of the table the block carries, below,
// right of and above the source, and down-left and up-right of it; openpyxl reads the saved formulas and
// LibreOffice computes them (from a file without cached results, so the sums are its own).
TEST(Tables, FormulasCopiedWithinTheSheetNameTheCopiedTable) {
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("totals.xlsx")));
    file.SetActiveSheetIndex(1);
    const TXlsCellRange block = TXlsCellRange::Create(1, 1, 5, 6);
    file.InsertAndCopyRange(block, 20, 1, 1, 0, 0, nullptr, 0, false);                               // Table2 at A20
    file.InsertAndCopyRange(TXlsCellRange::Create(20, 1, 24, 6), 10, 1, 1, 0, 0, nullptr, 0, false); // up: Table3
    file.InsertAndCopyRange(block, 1, 10, 1, 1, 0, nullptr, 0, false); // right: Table4 at J1
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 10, 5, 15), 30, 1, 1, 0, 0, nullptr, 0, false);  // Table5 at A30
    file.InsertAndCopyRange(TXlsCellRange::Create(20, 1, 24, 6), 10, 17, 1, 1, 0, nullptr, 0, false); // Table6, Q10
    struct TCase {
        std::int32_t Row, Col;
        const char16_t* Table;
    };
    const TCase cases[] = {{1, 6, u"Table1"},  {20, 6, u"Table2"}, {10, 6, u"Table3"},
                           {1, 15, u"Table4"}, {30, 6, u"Table5"}, {10, 22, u"Table6"}};
    ASSERT_EQ(TablesOf(file, 1)->Tables.Count(), 6);
    EXPECT_EQ(TablesOf(file, 1)->Tables.GetItem(4).GetRange(), TXlsCellRange::Create(29, 0, 33, 3));
    EXPECT_EQ(TablesOf(file, 1)->Tables.GetItem(5).GetRange(), TXlsCellRange::Create(9, 16, 13, 19));
    for (const TCase& c : cases) {
        EXPECT_EQ(FormulaAt(file, c.Row, c.Col), u"=SUM(" + std::u16string(c.Table) + u"[Sales])") << c.Row;
        EXPECT_EQ(FormulaAt(file, c.Row + 1, c.Col - 2),
                  u"=" + std::u16string(c.Table) + u"[@[Sales]]-" + c.Table + u"[@[Cost]]")
            << c.Row;
    }
    // Each copy's first Sales value differs, so each sum tells which table it reads.
    for (std::int32_t i = 0; i < 6; ++i)
        file.SetCellValue(cases[i].Row + 1, cases[i].Col - 4, TCellValue(100.0 * (i + 1)), -1);

    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "copies.xlsx";
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/FormulasCopiedWithinTheSheetNameTheCopiedTable.py", saved),
              "['=SUM(Table1[Sales])', '=SUM(Table2[Sales])', '=SUM(Table3[Sales])', '=SUM(Table4[Sales])', "
              "'=SUM(Table5[Sales])', '=SUM(Table6[Sales])']\n[('Table5', 'A30:D34'), ('Table6', 'Q10:T14')]\n");
    SORVELIN_NEED_ORACLE("soffice-calc");
    // Sales 30, 50 and 70, with the first replaced by 100, 200... in each copy.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/FormulasCopiedWithinTheSheetNameTheCopiedTable_2.py",
                                                LibreOfficeComputedCsv(saved)),
              "['220', '320', '420', '520', '620', '720']\n");
}

// A copy of the block A8:D15 of copy_features.xlsx (rows 8 to 15 with its table, conditional formats and
// validations): inserted at the destination that many times in the insert mode, then saved. The file holds
// a table more for each copy, and openpyxl reads the saved ranges of its tables, conditional formats and
// validations as Read.
struct TBlockCopy {
    const char* Name;
    std::int32_t DestRow, DestCol, Count, InsertMode;
    const char* Read;
};

void ExpectBlockCopies(std::initializer_list<TBlockCopy> cases) {
    TempFolder folder;
    for (const TBlockCopy& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("copy_features.xlsx")));
        file.InsertAndCopyRange(TXlsCellRange::Create(8, 1, 15, 4), c.DestRow, c.DestCol, c.Count, c.InsertMode, 0,
                                nullptr, 0, false);
        EXPECT_EQ(TablesOf(file, 1)->Tables.Count(), c.Count + 1);
        const fs::path saved = folder.Path / (std::string(c.Name) + ".xlsx");
        file.SaveFileDefault(U16(saved));
        SORVELIN_NEED_ORACLE("python3-openpyxl");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/CopiedFeaturesPython.py", saved), c.Read);
    }
}

// Copies of a block over cells of its own sheet, one down from within the block (twice) and one up onto it,
// take the block's table, conditional formats and validations as they were before the first copy: a second
// copy never repeats what the first put inside the block, and a copy above the block finds the block where it
// stands.
TEST(Tables, CopiesOverTheirBlockTakeItsFeaturesAsTheyWere) {
    ExpectBlockCopies({
        {"down", 11, 1, 2, 0,
         "['A10:B12', 'A13:B15', 'A21:B23']\n"
         "[(['C11:C12', 'C14:C15', 'C22:C23'], 'cellIs'), (['D10:D11', 'D13:D14', 'D21:D22'], 'colorScale')]\n"
         "[['A13:C13', 'A16:C16', 'A24:C24'], ['C14:F14', 'C17:D17', 'C25:D25']]\n"},
        // The rule that depends on all its cells gets a format of its own for the copy.
        {"up", 2, 1, 1, 0,
         "['A10:B12', 'A4:B6']\n"
         "[(['C11:C12', 'C5:C6'], 'cellIs'), (['D10:D11'], 'colorScale'), (['D4:D5'], 'colorScale')]\n"
         "[['A13:C13', 'A7:C7'], ['C14:F14', 'C8:D8']]\n"},
    });
}

// Room inserted for copies of a block that moves some of its cells on and leaves the others (cells shifted
// down from its third column, or right from its fourth row): each copy still takes the block's table,
// conditional formats and validations as they were, at their places in the copy.
TEST(Tables, InsertedCopiesTheirRoomTearsApartTakeTheBlocksFeatures) {
    ExpectBlockCopies({
        {"down", 8, 3, 1, 4,
         "['A10:B12', 'C10:D12']\n"
         "[(['C19:C20', 'E11:E12'], 'cellIs'), (['D18:D19'], 'colorScale'), (['F10:F11'], 'colorScale')]\n"
         "[['A13:E13', 'C21'], ['C22:F22', 'E14:F14']]\n"},
        {"right", 11, 1, 1, 5,
         "['A10:B12', 'A13:B15']\n"
         "[(['C14:C15', 'G11:G12'], 'cellIs'), (['D10', 'H11'], 'colorScale'), (['D13:D14'], 'colorScale')]\n"
         "[['A16:C16', 'E13:G13'], ['C17:D17', 'G14:J14']]\n"},
    });
}

// Copies of the block over cells at the last rows or columns of the sheet: as the cells past the edge, the
// conditional formats and validations that would fall there are left out, and the parts inside stay (a
// rule never lands on the last row or column in place of the row or column it was copied for).
TEST(Tables, CopiesAtTheSheetsEdgeLeaveOutWhatFallsPastIt) {
    ExpectBlockCopies({
        {"last rows", MaxRowCount() - 5, 1, 1, 0,
         "['A1048573:B1048575', 'A10:B12']\n"
         "[(['C1048574:C1048575', 'C11:C12'], 'cellIs'), (['D1048573:D1048574'], 'colorScale'), (['D10:D11'], "
         "'colorScale')]\n"
         "[['A1048576:C1048576', 'A13:C13'], ['C14:F14']]\n"},
        {"last columns", 30, MaxColCount() - 2, 1, 0,
         "['A10:B12', 'XFB32:XFC34']\n"
         "[(['C11:C12', 'XFD33:XFD34'], 'cellIs'), (['D10:D11'], 'colorScale')]\n"
         "[['A13:C13', 'XFB35:XFD35'], ['C14:F14', 'XFD36']]\n"},
    });
}

// Whole rows inserted and copied with the destination in column C: the copy stands two columns right, as a
// copy from another workbook pasted there does, its table with its cells, and what would pass the last column
// is left out (it wrapped round to column A). openpyxl reads the saved file.
TEST(Tables, WholeRowsCopiedRightOfColumnAKeepToTheSheet) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("copy_features.xlsx")));
    file.SetCellValue(11, MaxColCount() - 1, TCellValue(8.0), -1);
    file.SetCellValue(11, MaxColCount(), TCellValue(9.0), -1);
    file.InsertAndCopyRange(TXlsCellRange::Create(10, 1, 12, 2), 20, 3, 1, 2, 0, nullptr, 0, false);
    TempFolder folder;
    const fs::path saved = folder.Path / "rows.xlsx";
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/WholeRowsCopiedRightOfColumnAKeepToTheSheet.py", saved),
              "['A10:B12', 'C20:D22']\n"
              "[('C20', 'Item'), ('D20', 'Qty'), ('F20', 1), ('C21', 'x'), ('D21', 1), ('E21', 7), ('F21', 2), "
              "('C22', 'y'), ('D22', 2), ('E22', 3)]\n");
}

TEST(Tables, NamesStayUniqueInTheWorkbook) {
    TXlsxTableCache cache;
    TXlsxTable t1, t3, copy, sales, data, mixed;
    t1.DisplayName = u"Table1";
    t3.DisplayName = u"Table3";
    copy.DisplayName = u"Table1";
    sales.DisplayName = u"Sales";
    cache.Add(t1, nullptr);
    cache.Add(t3, nullptr);
    cache.Add(copy, nullptr);
    cache.Add(sales, nullptr);
    EXPECT_EQ(copy.DisplayName, u"Table4");
    EXPECT_EQ(copy.Name, u"Table4");
    EXPECT_EQ(cache.GetUniqueName(u"Sales", nullptr), u"Sales2");
    // A name only a defined name takes gets a digit.
    const TTableNameChecker definedNames = [](std::u16string_view name) { return name == u"Data" || name == u"Data1"; };
    data.DisplayName = u"Data";
    cache.Add(data, definedNames);
    EXPECT_EQ(data.DisplayName, u"Data2");
    // Case is ignored: TABLE1 is taken.
    mixed.DisplayName = u"TABLE1";
    cache.Add(mixed, nullptr);
    EXPECT_EQ(mixed.DisplayName, u"TABLE5");
    std::u16string renamed = u"sales";
    cache.Rename(u"Sales", renamed, nullptr);
    EXPECT_EQ(renamed, u"sales");
    EXPECT_ENGINE_ERROR(cache.Remove(u"Nothing"), TEngineError::IndexOutOfBounds);
}

TEST(Tables, HeaderCellsMustNameTheColumns) {
    struct TCase {
        const char16_t* Header1;
        const char16_t* Header2;
        std::int32_t Error;
        const char* Text;
    };
    const TCase cases[] = {
        {u"Qty", u"qty", 97, "The cells A1 and B1 have the same value"},
        {u"Qty", nullptr, 96, "\"B1\" must be a string"},
    };
    for (const TCase& c : cases) {
        TXlsFile file;
        file.NewFile(1, TExcelFileFormat::v2019);
        file.SetCellValue(1, 1, TCellValue(TRichString(c.Header1)), 0);
        if (c.Header2)
            file.SetCellValue(1, 2, TCellValue(TRichString(c.Header2)), 0);
        else
            file.SetCellValue(1, 2, TCellValue(5.0), 0);
        auto definition = CreateTableDefinition();
        definition->Name = u"T";
        definition->Range = TXlsCellRange::Create(1, 1, 3, 2);
        definition->HasHeaderRow = true;
        try {
            TXlsxTable::CreateFromDefinition(
                *definition, 1, TGuid(), sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells());
            ADD_FAILURE() << c.Text;
        } catch (const EDevuRerException& e) {
            EXPECT_TRUE(IsEngineMessage(e.Error()));
            EXPECT_NE(ToUtf8(ToUtf16(e.what())).find(c.Text), std::string::npos) << e.what();
        }
    }
    // Without header row the definition must name every column of the range.
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    auto definition = CreateTableDefinition();
    definition->Name = u"T";
    definition->Range = TXlsCellRange::Create(1, 1, 3, 2);
    definition->AddColumn({u"A", 1});
    EXPECT_ENGINE_ERROR(
        TXlsxTable::CreateFromDefinition(*definition, 1, TGuid(),
                                         sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells()),
        TEngineError::TableColumnCountMismatch);
    definition->Name = u"A1";
    definition->AddColumn({u"B", 2});
    EXPECT_ENGINE_ERROR(
        TXlsxTable::CreateFromDefinition(*definition, 1, TGuid(),
                                         sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells()),
        TEngineError::TableNameInvalid);
}

TEST(Tables, TotalsCellsGiveTheirFunction) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    file.SetCellValue(1, 1, TCellValue(TRichString(u"Sales")), 0);
    file.SetCellValue(1, 2, TCellValue(TRichString(u"Other")), 0);
    auto definition = CreateTableDefinition();
    definition->Name = u"T";
    definition->Range = TXlsCellRange::Create(1, 1, 4, 2);
    definition->HasHeaderRow = true;
    TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells();
    auto table = TXlsxTable::CreateFromDefinition(
        *definition, 1, sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).GetGuid(), cells);
    table->TotalsRowCount = 1;
    table->TotalsRowShown = true;
    struct TCase {
        const char16_t* Formula;
        std::int32_t Function;
        bool Kept;
    };
    const TCase cases[] = {{u"=SUBTOTAL(109,T[Sales])", 1, false},
                           {u"=SUBTOTAL(101,T[Sales])", 4, false},
                           {u"=SUBTOTAL(106,T[Sales])", 9, true},
                           {u"=SUBTOTAL(109,T[Other])", 9, true},
                           {u"=SUM(T[Sales])", 9, true}};
    for (const TCase& c : cases) {
        // The table is registered while its totals formula is typed, so the reference parses.
        auto& workbookTables = EnsureWorkbookTables(sorvelin::engine::TXlsFileInside::Workbook(file).Globals().Tables);
        auto sheetTables = std::make_unique<TSheetTables>(&workbookTables);
        TXlsxTable& kept = *table;
        sheetTables->Tables.Add(table->Copy(0, 0));
        workbookTables.Cache.Add(sheetTables->Tables.GetItem(0), nullptr);
        sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).SetTables(std::move(sheetTables));
        file.SetCellValue(4, 1, TCellValue(TFormula::Create(c.Formula)), 0);
        kept.Columns.LoadFromSheet(kept, nullptr, false, cells);
        EXPECT_EQ(kept.Columns.GetItem(0).TotalsRowFunction, c.Function) << ToUtf8(c.Formula);
        EXPECT_EQ(kept.Columns.GetItem(0).TotalsRowFormula != nullptr, c.Kept) << ToUtf8(c.Formula);
        workbookTables.Cache.Remove(u"T");
    }
    // A text in the totals row is its label.
    file.SetCellValue(4, 1, TCellValue(TRichString(u"Total")), 0);
    table->Columns.LoadFromSheet(*table, nullptr, false, cells);
    EXPECT_EQ(table->Columns.GetItem(0).TotalsRowLabel, u"Total");
    EXPECT_EQ(table->Columns.GetItem(0).TotalsRowFunction, 0);
}

TEST(Tables, InsertedColumnsTakeDefaultNamesAndFreeIds) {
    TXlsxTable table;
    table.SetRange(TXlsCellRange::Create(0, 0, 5, 2));
    for (std::int32_t id = 1; id <= 3; ++id) {
        auto column = std::make_unique<TXlsxTableColumn>();
        column->Id = id;
        column->Name = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + id));
        table.AddColumn(std::move(column));
    }
    table.ArrangeInsertRange(TXlsCellRange::Create(0, 1, 1048575, 1), 0, 2);
    ASSERT_EQ(table.Columns.Count(), 5);
    EXPECT_EQ(table.Columns.GetItem(1).Name, u"Column4");
    EXPECT_EQ(table.Columns.GetItem(2).Id, 5);
    EXPECT_EQ(table.Columns.GetItem(3).Name, u"c2");
    table.Columns.GetItem(4).Name = u"Column7";
    EXPECT_EQ(table.Columns.NextColumnId(), 8);
}

// ---- pivot tables ----

TEST(PivotTables, LocationsFollowDeletedInsertedAndMovedCells) {
    TXlsxPivotLocationRecord location;
    location.Ref = TXlsCellRange::Create(1, 2, 9, 5); // C2:F10
    TPivotChange change;
    change.OwnSheet = true;
    change.Block = TXlsCellRange::Create(0, 0, 2, 16383); // rows 1-3
    location.ArrangeInsertRange(change, -1, 0);
    EXPECT_EQ(location.Ref, TXlsCellRange::Create(0, 2, 6, 5));
    // Rows inserted above a table that ends on the last row keep its end there.
    location.Ref = TXlsCellRange::Create(10, 2, 1048575, 5);
    change.Block = TXlsCellRange::Create(0, 0, 4, 16383);
    location.ArrangeInsertRange(change, 1, 0);
    EXPECT_EQ(location.Ref, TXlsCellRange::Create(15, 2, 1048575, 5));
    location.Ref = TXlsCellRange::Create(4, 2, 19, 5); // C5:F20 inside A1:Z100 moved to A201
    change.Block = TXlsCellRange::Create(0, 0, 99, 25);
    location.ArrangeMoveRange(change, 200, 0);
    EXPECT_EQ(location.Ref, TXlsCellRange::Create(204, 2, 219, 5));
}

TEST(PivotTables, UnusedCachesAndTablesWithoutCacheAreDropped) {
    TXlsxPivotCacheList caches;
    for (std::int64_t id : {3, 7, 9}) {
        auto cache = std::make_unique<TXlsxPivotCache>();
        cache->CacheId = id;
        cache->KeepAlways = id == 9;
        caches.Add(std::move(cache));
    }
    TXlsxPivotTableList tables;
    tables.AddNew().Cache = caches.GetCacheById(7);
    tables.AddNew();
    tables.PrepareForSave();
    caches.PurgeUnused();
    EXPECT_EQ(tables.Count(), 1);
    ASSERT_EQ(caches.Count(), 2);
    EXPECT_EQ(caches.GetItem(0).CacheId, 7);
    EXPECT_EQ(caches.GetCacheById(3), nullptr);
    EXPECT_EQ(tables.GetItem(0).GetId(), 7);
}

// The caches take their data from a sheet without pivot tables of its own: inserted and deleted rows
// there and its new name reach them; openpyxl and LibreOffice read the saved file.
TEST(PivotTables, CacheSourcesFollowEditsAndRenamesOfTheirDataSheet) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("lo_pivot.xlsx")));
    file.SetActiveSheetIndex(5); // DataSheet, A1:J11
    file.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 5, 16384), 3, 1, 1, 2, 2, nullptr, 0, false);
    file.DeleteRange(TXlsCellRange::Create(2, 1, 2, 16384), 2);
    file.SetActiveSheetName(u"Data");
    TempFolder folder;
    const fs::path saved = folder.Path / "moved.xlsx";
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("TablesTest/CacheSourcesFollowEditsAndRenamesOfTheirDataSheet.py", saved),
        "[('Data', 'A1:J13'), ('DataSheet2', 'A1:J11')]\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/CacheSourcesFollowEditsAndRenamesOfTheirDataSheet_2.py",
                                                sorvelin::testing::LibreOfficeConversion(saved, "xlsx")),
              "5\n");
}

// A cache whose data comes from a defined name follows the name's new name, and the name it uses
// is kept (emptied, not removed) when it is deleted.
TEST(PivotTables, CacheSourcesFollowTheirDefinedName) {
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("lo_pivot.xlsx")));
    const std::int32_t index =
        file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Src", 0, 0, u"=DataSheet2!$A$1:$J$11"));
    auto* tables =
        dynamic_cast<TWorkbookTables*>(sorvelin::engine::TXlsFileInside::Workbook(file).Globals().Tables.get());
    ASSERT_NE(tables, nullptr);
    TCacheSourceRecord* source = nullptr;
    for (const auto& record : tables->PivotCaches.GetItem(1).Records)
        if (auto* s = dynamic_cast<TCacheSourceRecord*>(record.get())) source = s;
    ASSERT_TRUE(source && source->WorksheetSource);
    *source->WorksheetSource = TWorksheetSource();
    source->WorksheetSource->Name = u"Src";
    file.ModifyNamedRange(index, TXlsNamedRange::CreateFormula(u"Data2", 0, 0, u"=DataSheet2!$A$1:$J$11"));
    EXPECT_EQ(source->WorksheetSource->Name, u"Data2");
    const std::int32_t count = file.GetNamedRangeCount();
    file.DeleteNamedRange(index);
    EXPECT_EQ(file.GetNamedRangeCount(), count);
}

// The pivot table parts of a LibreOffice file are equal under canonical XML after a round trip, the
// cache definitions too but for the refresh marks our save adds, and LibreOffice reopens the file
// with its pivot tables.
TEST(PivotTables, LibreOfficePivotsSurviveARoundTrip) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("lo_pivot.xlsx")));
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/LibreOfficePivotsSurviveARoundTrip.py", saved,
                                                Fixture("lo_pivot.xlsx").string()),
              "7 7 []\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/CacheSourcesFollowEditsAndRenamesOfTheirDataSheet_2.py",
                                                sorvelin::testing::LibreOfficeConversion(saved, "xlsx")),
              "5\n");
}

// The pivot records of an xls file LibreOffice wrote are read as their pivot classes (views and
// their fields into the sheet's pivot view list, cache records into the workbook's), and come
// back byte for byte: the same pivot records in the same order after a save.
TEST(PivotTables, XlsPivotRecordsKeepTheirClassesAndBytes) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xls";
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("lo_pivot.xls")));
    TPivotViewList& views = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).PivotViews();
    ASSERT_GT(views.Records().GetCount(), 0);
    EXPECT_NE(dynamic_cast<TSxViewRecord*>(views.Records().GetItem(0)), nullptr);
    for (std::int32_t i = 1; i < views.Records().GetCount(); ++i)
        EXPECT_NE(dynamic_cast<TPivotTableRecord*>(views.Records().GetItem(i)), nullptr) << i;
    TMiscRecordList& caches = sorvelin::engine::TXlsFileInside::Workbook(file).Globals().PivotCacheRecords();
    std::int32_t cacheRecords = 0;
    for (std::int32_t i = 0; i < caches.GetCount(); ++i)
        if (dynamic_cast<TPivotCacheRecord*>(caches.GetItem(i))) ++cacheRecords;
    EXPECT_EQ(cacheRecords, 4); // two SXSTREAMID and two SXVS
    file.SaveFileDefault(U16(saved));
    const std::string before = sorvelin::testing::PythonReadBack(
        "TablesTest/XlsPivotRecordsKeepTheirClassesAndBytes.py", Fixture("lo_pivot.xls"));
    ASSERT_EQ(before.substr(0, 4), "536 ") << before;
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/XlsPivotRecordsKeepTheirClassesAndBytes.py", saved),
              before);
}

// Slicers and timelines with their caches: every part stays, the workbook's and the sheet's
// extLst name them through relationships that lead to them, and openpyxl reads the file.
TEST(PivotTables, SlicersAndTimelinesKeepTheirCaches) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("slicer_timeline.xlsx")));
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/SlicersAndTimelinesKeepTheirCaches.py", saved,
                                                Fixture("slicer_timeline.xlsx").string()),
              "[] ['xl/slicerCaches/slicerCache.xml'] ['xl/timelineCaches/timelineCache.xml'] "
              "['xl/slicers/slicer.xml'] ['xl/timelines/timeline.xml']\n4 True PivotSheet1\n");
}

// Pivot caches the workbook's extLst lists (the 2010 and 2013 lists, the list of the caches
// timelines use) are read into their lists and written back in them, each with a relationship
// to its part, which stays equal under canonical XML; openpyxl and LibreOffice open the file.
TEST(PivotTables, CachesOfTheExtensionListsStayInTheirLists) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("ext_pivot_caches.xlsx")));
    auto* tables =
        dynamic_cast<TWorkbookTables*>(sorvelin::engine::TXlsFileInside::Workbook(file).Globals().Tables.get());
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(tables->PivotCaches2010.Count(), 1);
    EXPECT_EQ(tables->PivotCaches2010.GetItem(0).CacheId, 21);
    ASSERT_EQ(tables->PivotCaches2013.Count(), 1);
    EXPECT_EQ(tables->PivotCaches2013.GetItem(0).CacheId, 31);
    const TXlsxPivotCache* timeline = tables->PivotCaches.GetCacheById(41);
    ASSERT_NE(timeline, nullptr);
    EXPECT_TRUE(timeline->ForTimelines && !timeline->InPivotCaches);
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/CachesOfTheExtensionListsStayInTheirLists.py", saved,
                                                Fixture("ext_pivot_caches.xlsx").string()),
              "[('1', 'pivotCaches'), ('2', 'pivotCaches'), ('21', 'pivotCaches{876F7934'), "
              "('31', 'pivotCaches{841E416B'), ('41', 'timelineCachePivotCaches{A2CB5862')] [] "
              "6\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/CacheSourcesFollowEditsAndRenamesOfTheirDataSheet_2.py",
                                                sorvelin::testing::LibreOfficeConversion(saved, "xlsx")),
              "5\n");
}

} // namespace
} // namespace sorvelin::engine

namespace sorvelin::engine {
namespace {

std::string ReadTotals(const fs::path& file) {
    return sorvelin::testing::PythonReadBack("TablesTest/ReadTotals.py", file);
}

// A custom totals formula keeps naming the cells its totals cell names when rows are inserted
// above and the cells it sums are moved.
TEST(Tables, TotalsFormulasFollowInsertedAndMovedCells) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("table_names.xlsx")));
    file.SetActiveSheetIndex(1);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 16384), 1, 1, 1, 2, 2, nullptr, 0, false);
    file.MoveRange(TXlsCellRange::Create(3, 4, 4, 4), 3, 8, 0, false);
    EXPECT_EQ(FormulaAt(file, 6, 2), u"=SUM(H3:H4)");
    TempFolder folder;
    const fs::path saved = folder.Path / "moved.xlsx";
    file.SaveFileDefault(U16(saved));
    EXPECT_NE(ReadTotals(saved).find("A3:B6 ['SUM(H3:H4)']"), std::string::npos) << ReadTotals(saved);
}

// A defined name that refers to a table keeps the table reference in xlsx and gets the cells it
// covers in xls, following rows inserted into the table.
TEST(Tables, DefinedNamesKeepTableReferences) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("table_names.xlsx")));
    file.SetActiveSheetIndex(1);
    // Values = Table1[c]: the data of column c (the table is A1:B4 with a totals row).
    file.SetCellValue(1, 4, TCellValue(TFormula::Create(u"=SUM(Values)")), -1);
    file.SetCellValue(2, 2, TCellValue(5.0), -1);
    file.SetCellValue(3, 2, TCellValue(7.0), -1);
    file.Recalc(true);
    EXPECT_EQ(NumberAt(file, 1, 4), 12);
    file.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 3, 16384), 3, 1, 1, 2, 2, nullptr, 0, false);
    file.SetCellValue(3, 2, TCellValue(100.0), -1);
    file.Recalc(true);
    EXPECT_EQ(NumberAt(file, 1, 4), 112);

    TempFolder folder;
    const fs::path xlsx = folder.Path / "names.xlsx", xls = folder.Path / "names.xls";
    file.SaveFileDefault(U16(xlsx));
    file.SaveFileDefault(U16(xls));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/DefinedNamesKeepTableReferences.py", xlsx),
              "[('Values', 'Table1[c]'), ('total', 'SUM(Table1[c])')]\n");
    // xlrd: (sheet, first row, row after, first col, col after) of each name's area, 0-based.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/DefinedNamesKeepTableReferences_2.py", xls),
              "(1, 4, 1, 2)\n");
}

// Deleting a table turns the references to it into the cells it covered, in names and in cell
// formulas (a reference to the row a cell stands in covers no cells outside the table: #REF!):
// the saved file refers to no table that is gone, and its formulas still compute.
TEST(Tables, DeletedTableLeavesItsCellsInNamesAndFormulas) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("table_names.xlsx")));
    file.SetActiveSheetIndex(1);
    file.SetCellValue(1, 4, TCellValue(TFormula::Create(u"=SUM(Values)")), -1);
    file.SetCellValue(2, 3, TCellValue(TFormula::Create(u"=SUM(Table1[c])*2")), -1);
    file.SetCellValue(3, 3, TCellValue(TFormula::Create(u"=Table1[[#This Row],[c]]")), -1);
    file.SetCellValue(2, 2, TCellValue(5.0), -1);
    file.SetCellValue(3, 2, TCellValue(7.0), -1);
    file.DeleteTable(u"Table1");
    file.Recalc(true);
    EXPECT_EQ(NumberAt(file, 1, 4), 12);
    EXPECT_EQ(NumberAt(file, 2, 3), 24);
    TempFolder folder;
    const fs::path xlsx = folder.Path / "names.xlsx";
    file.SaveFileDefault(U16(xlsx));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/DeletedTableLeavesItsCellsInNamesAndFormulas.py", xlsx),
              "[('Values', 'Data!$B$2:$B$3'), ('total', 'SUM(Data!$B$2:$B$3)')] 0 =SUM(Data!$B$2:$B$3)*2 =#REF!\n");
}

// Names with table references keep them when an earlier name goes (the later names move back by one)
// and follow a renamed table; openpyxl reads the names and LibreOffice computes them.
TEST(Tables, DefinedNamesKeepTableReferencesThroughNameAndTableEdits) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("soffice-calc");
    struct TCase {
        bool DeleteFirst;
        const char16_t* Table;
        const char* Names;
    };
    const TCase cases[] = {
        {true, u"Table1", "[('Later', 'Data!$D$2'), ('Values', 'Table1[c]'), ('total', 'SUM(Table1[c])+Later')]"},
        {false, u"Stock",
         "[('First', 'Data!$D$1'), ('Later', 'Data!$D$2'), ('Values', 'Stock[c]'), ('total', 'SUM(Stock[c])+Later')]"},
        {true, u"Stock", "[('Later', 'Data!$D$2'), ('Values', 'Stock[c]'), ('total', 'SUM(Stock[c])+Later')]"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Names));
        TXlsFile file;
        file.OpenFileDefault(U16(Fixture("name_chain.xlsx")));
        file.SetActiveSheetIndex(1);
        if (c.DeleteFirst) file.DeleteNamedRange(file.FindNamedRange(u"First", 0));
        if (std::u16string(c.Table) != u"Table1") file.RenameTable(u"Table1", c.Table);
        file.SetCellValue(1, 6, TCellValue(TFormula::Create(u"=total")), -1);
        file.SetCellValue(2, 6, TCellValue(TFormula::Create(u"=SUM(Values)")), -1);
        TempFolder folder;
        const fs::path saved = folder.Path / "names.xlsx";
        file.SaveFileDefault(U16(saved));
        EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/DefinedNamesKeepTableReferences.py", saved),
                  std::string(c.Names) + "\n");
        // Column c holds 1 and 2, Later is 20; one LibreOffice run, on the file with both edits, is enough.
        if (c.DeleteFirst && std::u16string(c.Table) != u"Table1") {
            EXPECT_EQ(sorvelin::testing::PythonReadBack(
                          "TablesTest/DefinedNamesKeepTableReferencesThroughNameAndTableEdits.py",
                          sorvelin::testing::LibreOfficeConversion(saved, "csv")),
                      "['23', '3']\n");
        }
    }
}

// A cache fed by several ranges keeps its range sets, which follow rows inserted on their sheet.
TEST(PivotTables, ConsolidationRangesAreReadWrittenAndFollowEdits) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile file;
    file.OpenFileDefault(U16(Fixture("consolidation.xlsx")));
    file.SetActiveSheetIndex(5); // DataSheet
    file.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 4, 16384), 3, 1, 1, 2, 2, nullptr, 0, false);
    TempFolder folder;
    const fs::path saved = folder.Path / "consolidation.xlsx";
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/ConsolidationRangesAreReadWrittenAndFollowEdits.py", saved),
              "[((None, 'DataSheet', 'A1:B7'), (0, 'DataSheet', 'D1:E7'))]\n");
}

// A DDE link relates no part and gets no relationships part: an empty one is read as a link whose
// target is missing. (openpyxl wants a target for every external link, so it reads such a workbook only
// leaving its links aside, as it reads Excel's own.)
TEST(ExternalLinks, DdeLinksAreKeptInXlsx) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / "poi__49219.xls";
    if (!fs::is_regular_file(source)) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    const fs::path saved = folder.Path / "dde.xlsx";
    TXlsFile file;
    file.OpenFileDefault(U16(source));
    file.SaveFileDefault(U16(saved));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("TablesTest/DdeLinksAreKeptInXlsx.py", saved),
              "['<ddeLink ddeService=\"IDT\" ddeTopic=\"IMKB\">', '<ddeLink ddeService=\"MTX\" ddeTopic=\"DATA\">']\n"
              "[]\nTrue\n");
}

} // namespace
} // namespace sorvelin::engine

namespace sorvelin::engine {
namespace {

// The table Tb of made/move_table.xlsx (openpyxl; C1:E3 with the columns A, B, C) under =SUM(Tb[B]) in
// T20: moving C1:E3 in every mode, in one piece or in two, takes the table with its cells, and the sum
// stays 7, for us and for LibreOffice reading our xlsx and xls.
TEST(Tables, ATableGoesWithTheRangeThatMoves) {
    const struct {
        std::int32_t Mode, Row, Col;
        const char* Name;
    } moves[] = {{0, 5, 8, "over"},  {2, 10, 1, "rows"}, {3, 1, 10, "columns"},  {4, 10, 3, "down"},
                 {4, 5, 4, "split"}, {5, 1, 8, "right"}, {5, 2, 8, "splitright"}};
    TempFolder folder;
    std::vector<fs::path> saved;
    for (const auto& move : moves) {
        SCOPED_TRACE(move.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16((fs::path(SORVELIN_CASES) / "made" / "move_table.xlsx").string()));
        file.MoveRange(TXlsCellRange::Create(1, 3, 3, 5), move.Row, move.Col, move.Mode, false);
        ASSERT_EQ(file.GetTableCount(), 1);
        const TXlsCellRange r = file.GetTableRange(1);
        EXPECT_EQ(r.RowCount(), 3);
        EXPECT_EQ(r.ColCount(), 3);
        std::int32_t xf = 0;
        EXPECT_EQ(file.GetCellValue(r.Top, r.Left, xf).ToString(), u"A");
        EXPECT_EQ(file.GetCellValue(r.Bottom, r.Right, xf).ToString(), u"6");
        file.Recalc(true);
        EXPECT_EQ(file.GetCellValue(20, 20, xf).ToString(), u"7");
        for (const char* extension : {".xlsx", ".xls"}) {
            saved.push_back(folder.Path / (std::string(move.Name) + extension));
            file.SaveFileDefault(ToUtf16(saved.back().string()));
        }
    }
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    std::vector<std::string> command = {
        sorvelin::testing::kPython3, sorvelin::testing::ReadBackProgram("TablesTest/TableSumsAfterMoves.py").string()};
    std::string expected;
    for (const fs::path& path : saved) {
        command.push_back(path.filename().string());
        command.push_back(LibreOfficeComputedCsv(path).string());
        expected += path.filename().string() + " 7\n";
    }
    EXPECT_EQ(sorvelin::testing::RunProgram(command), expected);
}

} // namespace
} // namespace sorvelin::engine
