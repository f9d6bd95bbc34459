// Tables, custom table styles, data connections and the palette's fit through
// the workbook object, over workbooks xlsxwriter, openpyxl and LibreOffice wrote.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/api/XlsFile.h"
#include "engine/features/TableStyleFormat.h"
#include "engine/foundation/DataConnection.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/TableDefinition.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::TempFolder;

namespace {

// Opens or creates a workbook, changes it in memory and checks the result through the getters;
// several tests then save to a temporary folder and compare what a Python script reads there with
// an exact text. The read back runs only where HaveOracle finds the Python package, so elsewhere
// the in-memory checks stand alone. The tests share this folder path but no workbook. Table, style
// and sheet numbers count from 1, the items of a data connection list from 0.
const std::filesystem::path Tables = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "tables";

void OpenTables(TXlsFile& file, const char* name) {
    file.OpenFileDefault(ToUtf16((Tables / name).string()));
}

} // namespace

// totals.xlsx: Table1 over A1:D5 of "Sales", and a table named Sales over B2:C4 of "Other".
TEST(XlsFileTables, FoundByNameAndCellAndDeleted) {
    TXlsFile file;
    OpenTables(file, "totals.xlsx");
    // GetTableCountInWorkbook covers both sheets, GetTableCount just the active one, hence 2
    // against 1.
    EXPECT_EQ(file.GetTableCountInWorkbook(), 2);
    EXPECT_EQ(file.GetTableCount(), 1);
    EXPECT_TRUE(file.HasTable(u"table1"));
    // An unknown name gives sheet 0, which is no valid sheet number, instead of an error.
    EXPECT_EQ(file.GetTableSheet(u"Sales"), 2);
    EXPECT_EQ(file.GetTableSheet(u"Nothing"), 0);
    // Row 5, column 4 is D5, the last cell of A1:D5, so the range's far corner counts as inside;
    // A1 of the second sheet lies outside B2:C4 and gives an empty name.
    EXPECT_EQ(file.GetTableNameAt(1, 5, 4), u"Table1");
    EXPECT_EQ(file.GetTableNameAt(2, 1, 1), u"");
    ExpectEngineError([&] { file.DeleteTable(u"Nothing"); }, TEngineError::TableNotFound,
                      u"Table \"Nothing\" doesn't exist.");

    file.DeleteTable(u"Sales");
    EXPECT_FALSE(file.HasTable(u"Sales"));
    EXPECT_EQ(file.GetTableCountInWorkbook(), 1);
    TempFolder folder;
    const auto saved = folder.Path / "tables.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileTablesTest/FoundByNameAndCellAndDeleted.py", saved),
                  "[('Sales', ['Table1']), ('Other', [])]\n");
    // Runs after the save, so the file read back above still holds Table1.
    file.ClearTables();
    EXPECT_EQ(file.GetTableCountInWorkbook(), 0);
}

// Reads from the active sheet. A cell without a formula gives the marker (none), so AsFormula is
// called only on a formula and a failed comparison shows what was missing.
std::u16string FormulaAt(TXlsFile& file, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    const TCellValue value = file.GetCellValue(row, col, xf);
    return value.IsFormula() ? value.AsFormula().Text : u"(none)";
}

// A table added over cells of "Other" in totals.xlsx is saved with its name, range, style and the
// header cells as column names; names taken by a table or a defined name are made unique.
TEST(XlsFileTables, AddedTablesAreSavedAndFound) {
    TXlsFile file;
    OpenTables(file, "table_names.xlsx"); // Table1 on "Data"; defined names total and Values
    // The definition below lists no columns, so the header texts have to be in E1 and F1 before
    // AddTable for the saved columns to be called Name and Qty.
    file.SetCellValue(1, 5, TCellValue(u"Name"), 0);
    file.SetCellValue(1, 6, TCellValue(u"Qty"), 0);
    file.SetCellValue(2, 5, TCellValue(u"a"), 0);
    file.SetCellValue(2, 6, TCellValue(1.0), 0);
    file.SetCellValue(3, 5, TCellValue(u"b"), 0);
    file.SetCellValue(3, 6, TCellValue(2.0), 0);
    TTableDefinition stock;
    stock.Name = u"Stock";
    stock.Range = TXlsCellRange::Create(1, 5, 3, 6);
    stock.Style.Name = u"TableStyleLight9";
    stock.Style.ShowRowStripes = true;
    stock.HasHeaderRow = true;
    stock.HasAutoFilter = true;
    file.AddTable(stock);

    ASSERT_EQ(file.GetTableCount(), 2);
    EXPECT_EQ(file.GetTable(2)->Name, u"Stock");
    // With two tables on the sheet, 3 is the first number past the end and raises an error, where
    // a search by name or cell gives null.
    EXPECT_ENGINE_ERROR(file.GetTable(3), TEngineError::IndexOutOfBounds);
    ASSERT_NE(file.GetTableByName(u"stock"), nullptr);
    const TXlsCellRange range = file.GetTableByName(u"stock")->Range;
    EXPECT_EQ((std::vector<std::int32_t>{range.Top, range.Left, range.Bottom, range.Right}),
              (std::vector<std::int32_t>{1, 5, 3, 6}));
    EXPECT_EQ(file.GetTableByName(u"Nothing"), nullptr);
    ASSERT_NE(file.GetTableAt(1, 3, 6), nullptr);
    EXPECT_EQ(file.GetTableAt(1, 3, 6)->Name, u"Stock");
    EXPECT_EQ(file.GetTableAt(1, 4, 6), nullptr);
    EXPECT_ENGINE_ERROR(file.GetTableAt(2, 1, 1), TEngineError::SheetNumberInvalid);

    // Taken names, by a table and by a defined name; a text that is no name is refused and leaves nothing.
    file.SetCellValue(10, 5, TCellValue(u"H1"), 0);
    file.SetCellValue(10, 6, TCellValue(u"H2"), 0);
    // Both rounds use E10:F11, so the table added is deleted at the end of each, which leaves the
    // place free for the next one and lets the count of 2 further down hold.
    for (const char16_t* name : {u"Table1", u"total"}) {
        TTableDefinition clash = stock;
        clash.Name = name;
        clash.Range = TXlsCellRange::Create(10, 5, 11, 6);
        file.AddTable(clash);
        // The name may have been changed on adding, so it is looked up through E10, the table's
        // top left cell.
        const std::u16string given = file.GetTableNameAt(1, 10, 5);
        EXPECT_NE(given, name);
        EXPECT_TRUE(file.HasTable(given)) << ToUtf8(given);
        file.DeleteTable(given);
    }
    TTableDefinition bad = stock;
    bad.Name = u"1 bad";
    EXPECT_ENGINE_ERROR(file.AddTable(bad), TEngineError::TableNameInvalid);
    EXPECT_EQ(file.GetTableCountInWorkbook(), 2);

    // Changed in place: no totals, another style.
    stock.Style.Name = u"TableStyleMedium4";
    // SetTable finds its target by the definition's Name, so that stays Stock while the range
    // shrinks from E1:F3 to E1:F2, the range the saved file must show.
    stock.Range = TXlsCellRange::Create(1, 5, 2, 6);
    file.SetTable(stock);
    TTableDefinition unknown = stock;
    unknown.Name = u"Nothing";
    ExpectEngineError([&] { file.SetTable(unknown); }, TEngineError::TableNotFound,
                      u"Table \"Nothing\" doesn't exist.");

    TempFolder folder;
    const auto saved = folder.Path / "added.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileTablesTest/AddedTablesAreSavedAndFound.py", saved),
                  "E1:F2 TableStyleMedium4 True ['Name', 'Qty'] True\n");
}

// totals.xlsx: F1 =SUM(Table1[Sales]) and the calculated column Net name Table1.
// A defined name may not take a table's name, at any scope and in any case; the list stays as it was.
TEST(XlsFileTables, DefinedNameEqualToATableIsRefused) {
    TXlsFile file;
    OpenTables(file, "table_names.xlsx"); // Table1 on "Data"; defined names total and Values
    // Taken before the refused calls: the count must be unchanged after them, and the name
    // accepted at the end comes in at names + 1.
    const std::int32_t names = file.GetNamedRangeCount();
    for (std::int32_t scope : {0, 1}) {
        SCOPED_TRACE(scope);
        ExpectEngineError(
            [&] { file.SetNamedRange(TXlsNamedRange::CreateFormula(u"TABLE1", scope, 0, u"=Data!$A$1")); },
            TEngineError::NameIsTableName,
            u"The name \"TABLE1\" references an existing table in Excel. Defined names can't have the same name as "
            u"a table.");
    }
    ExpectEngineError(
        [&] { file.ModifyNamedRange(1, TXlsNamedRange::CreateFormula(u"Table1", 0, 0, u"=Data!$A$1")); },
        TEngineError::NameIsTableName,
        u"The name \"Table1\" references an existing table in Excel. Defined names can't have the same name as a "
        u"table.");
    EXPECT_EQ(file.GetNamedRangeCount(), names);
    // Once the table is gone the name is free.
    file.DeleteTable(u"Table1");
    EXPECT_EQ(file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Table1", 0, 0, u"=Data!$A$1")), names + 1);
}

// In F1 the rename must replace the table name before the bracket and leave the column name
// [Sales] alone, although the workbook also has a table called Sales.
TEST(XlsFileTables, RenamedTableIsFollowedByFormulas) {
    TXlsFile file;
    OpenTables(file, "totals.xlsx");
    ExpectEngineError([&] { file.RenameTable(u"Nothing", u"Other"); }, TEngineError::TableNotFound,
                      u"Table \"Nothing\" doesn't exist.");
    EXPECT_EQ(file.RenameTable(u"Table1", u"Table1"), u"Table1");
    EXPECT_ENGINE_ERROR(file.RenameTable(u"Table1", u"no good"), TEngineError::TableNameInvalid);
    EXPECT_TRUE(file.HasTable(u"Table1"));
    // A taken name is not refused but altered, so the caller has to go on with the returned name;
    // the formula check below and the next rename both use it.
    const std::u16string taken = file.RenameTable(u"Table1", u"Sales");
    EXPECT_NE(taken, u"Sales") << "the other sheet's table keeps its name";
    EXPECT_EQ(FormulaAt(file, 1, 6), u"=SUM(" + taken + u"[Sales])");

    EXPECT_EQ(file.RenameTable(taken, u"Revenue"), u"Revenue");
    EXPECT_FALSE(file.HasTable(u"Table1"));
    EXPECT_EQ(FormulaAt(file, 1, 6), u"=SUM(Revenue[Sales])");
    TempFolder folder;
    const auto saved = folder.Path / "renamed.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileTablesTest/RenamedTableIsFollowedByFormulas.py", saved),
                  "['Revenue'] =SUM(Revenue[Sales]) =Revenue[[#This Row],[Sales]]-Revenue[[#This Row],[Cost]]\n");
}

// custom_style.xlsx: the workbook's own table style MyStyle.
TEST(XlsFileTables, CustomTableStylesRenamedAndDeleted) {
    TXlsFile file;
    OpenTables(file, "custom_style.xlsx");
    ASSERT_EQ(file.GetTableStyleCount(), 1);
    EXPECT_TRUE(file.HasTableStyle(u"MyStyle"));
    ASSERT_NE(file.GetTableStyle(u"MyStyle"), nullptr);
    ExpectEngineError([&] { file.GetTableStyleByIndex(2); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"Index\": 2 is not on the range 1 - 1");
    // Held across the rename, this object keeps the name MyStyle, so setting it again adds a
    // second style beside Other instead of replacing it.
    const std::shared_ptr<TCustomTableStyle> style = file.GetTableStyleByIndex(1);
    file.RenameTableStyle(u"MyStyle", u"Other");
    EXPECT_FALSE(file.HasTableStyle(u"MyStyle"));
    EXPECT_TRUE(file.HasTableStyle(u"Other"));
    file.SetTableStyle(*style);
    EXPECT_EQ(file.GetTableStyleCount(), 2) << "a style of another name is added";
    // The renamed style is still at index 1, so this removes Other and the next call finds
    // MyStyle; the count goes 2, 1, 0.
    file.DeleteTableStyleByIndex(1);
    file.DeleteTableStyle(u"MyStyle");
    EXPECT_EQ(file.GetTableStyleCount(), 0);
}

TEST(XlsFileTables, DataConnectionsReadAndWrittenBack) {
    TXlsFile file;
    OpenTables(file, "connections.xlsx");
    std::shared_ptr<IDataConnections> connections = file.GetDataConnections();
    ASSERT_NE(connections, nullptr);
    ASSERT_GE(connections->Count(), 2);
    EXPECT_EQ(connections->GetItem(0).Name, u"Query - Sales");
    connections->Delete(0);
    // Hands the shortened list back to the workbook; the check that follows fetches it anew
    // instead of looking at the local pointer.
    file.SetDataConnections(connections.get());
    EXPECT_EQ(file.GetDataConnections()->GetItem(0).Name, u"Web");
    TempFolder folder;
    const auto saved = folder.Path / "connections.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    if (sorvelin::testing::HaveOracle("python3-lxml"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileTablesTest/DataConnectionsReadAndWrittenBack.py", saved),
                  "['Web']\n");
}

TEST(XlsFileTables, PivotTablesCounted) {
    TXlsFile file;
    OpenTables(file, "lo_pivot.xlsx");
    // GetPivotTableCount looks at the active sheet, so the loop activates sheets 1 to
    // GetSheetCount in turn and adds up.
    std::int32_t pivots = 0;
    for (std::int32_t sheet = 1; sheet <= file.GetSheetCount(); ++sheet) {
        file.SetActiveSheetIndex(sheet);
        pivots += file.GetPivotTableCount();
    }
    EXPECT_GT(pivots, 0);
}

TEST(XlsFilePalette, FitsUsedColoursAndFindsNearestThemeColour) {
    TXlsFile file(1, true);
    // Starts away from the expected 0, so the first check fails if the call leaves tint unset.
    double tint = 1;
    // The theme's Accent1 itself, and a lighter shade of it.
    const TUIColor accent = TDrawingColor::ToUIColor(file.GetColorTheme(TThemeColor::Accent1), &file);
    EXPECT_EQ(file.NearestColorTheme(accent, tint), TThemeColor::Accent1);
    EXPECT_NEAR(tint, 0, 1e-9);
    const THSLColor hsl = THSLColor::FromUIColor(accent);
    // Moves the luminance half the way to white: 0.4 would become 0.4 + 0.6 / 2 = 0.7. That is a
    // tint of 0.5, and the tolerance of 0.02 allows for rounding on the way through a TUIColor.
    const THSLColor lighter = THSLColor::Create(hsl.Hue, hsl.Sat, hsl.Lum + (1 - hsl.Lum) / 2);
    EXPECT_EQ(file.NearestColorTheme(lighter.ToUIColor(), tint), TThemeColor::Accent1);
    EXPECT_NEAR(tint, 0.5, 0.02);
    TXlsFile none;
    ExpectEngineError([&] { none.NearestColorTheme(TUIColor::FromArgbValue(0xFF000000), tint); },
                      TEngineError::NoOpenFile, u"There is no open file.");

    // A colour no palette entry has, used by a cell format, takes an entry no format uses.
    const TUIColor odd = TUIColor::FromArgbValue(0xFF123457);
    // A changed copy of format 0; its colour counts as used once AddFormat has stored it and a
    // cell carries the number returned.
    TDvrFormat format = file.GetFormat(0);
    format.Font.Color = TExcelColor::FromUIColor(odd);
    file.SetCellValue(1, 1, TCellValue(1.0), file.AddFormat(format));
    // Adding the format does not touch the palette; the colour gets its entry when
    // FitPaletteToUsedColors runs.
    EXPECT_FALSE(file.PaletteContainsColor(TExcelColor::FromUIColor(odd)));
    file.FitPaletteToUsedColors();
    EXPECT_TRUE(file.PaletteContainsColor(TExcelColor::FromUIColor(odd)));
}
