// Sheet model edits through the workbook object on files xlsxwriter and LibreOffice wrote (see
// tests/fixtures/engine/model/make_model_fixtures.py), read back by outside readers.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/RowColSize.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

const std::filesystem::path Model = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "model";

void Open(TXlsFile& file, const char* name) {
    file.OpenFileDefault(ToUtf16((Model / name).string()));
}

std::filesystem::path SavedSheetModel(TXlsFile& file, const TempFolder& folder, const char* name) {
    const std::filesystem::path path = folder.Path / name;
    file.SaveFileDefault(ToUtf16(path.string()));
    return path;
}

} // namespace

// Column B (30 wide, hidden, bold) moved as a whole column to D takes its width, format and
// hidden state along and leaves B a plain column; C keeps its own width.
TEST(XlsFileSheetModel, WholeColumnsMoveWithTheirSettings) {
    TXlsFile file;
    Open(file, "columns.xlsx");
    const std::int32_t width = file.GetColWidth(2);
    const std::int32_t xf = file.GetColXF(2);
    const std::int32_t widthC = file.GetColWidth(3);
    ASSERT_TRUE(file.GetColHidden(2));
    file.MoveRange(TXlsCellRange::Create(1, 2, 1048576, 2), 1, 4, 0, true);
    EXPECT_EQ(file.GetColWidth(4), width);
    EXPECT_EQ(file.GetColXF(4), xf);
    EXPECT_TRUE(file.GetColHidden(4));
    EXPECT_FALSE(file.GetColHidden(2));
    EXPECT_TRUE(file.IsNotFormattedCol(2));
    EXPECT_EQ(file.GetColWidth(3), widthC);

    TempFolder folder;
    const auto xlsx = SavedSheetModel(file, folder, "moved.xlsx");
    const auto xls = SavedSheetModel(file, folder, "moved.xls");
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileSheetModelTest/WholeColumnsMoveWithTheirSettings.py", xlsx),
                  "False 30.71 True b None\n");
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileSheetModelTest/WholeColumnsMoveWithTheirSettings_2.py", xls),
            "False " + std::to_string(width) + " 1\n");
}

// Rows hidden by default: a row without its own record measures 0 for the sheet, for the sums that
// place drawing objects and for the workbook object alike.
TEST(XlsFileSheetModel, RowsHiddenByDefaultMeasureZero) {
    TXlsFile file;
    Open(file, "hidden_rows.xlsx");
    const TSheet& sheet = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0);
    std::int64_t sum = 0;
    for (std::int32_t row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(sheet.GetRowHeight(row, true), file.GetRowHeight(row + 1));
        EXPECT_EQ(sheet.GetRowHeight(row, false), file.GetRowHeight(row + 1));
        sum += file.GetRowHeight(row + 1);
    }
    EXPECT_EQ(file.GetRowHeight(5), 0);
    EXPECT_EQ(file.GetRowHeight(2), 600);
    EXPECT_EQ(sheet.SumRowHeights255(0, 12), 255 * sum);
}

// A selection below the xls sheet's last row is clipped there: the save goes on and the file opens.
TEST(XlsFileSheetModel, SelectionBelowTheXlsSheetIsClippedOnSave) {
    TXlsFile file;
    Open(file, "far_selection.xlsx");
    TempFolder folder;
    const auto xls = SavedSheetModel(file, folder, "far.xls");
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileSheetModelTest/SelectionBelowTheXlsSheetIsClippedOnSave.py", xls),
            "Far near\n");
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    const std::vector<TXlsCellRange> ranges = back.GetSelection();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].Top, 65536);
    EXPECT_EQ(ranges[0].Left, 1);
    EXPECT_EQ(ranges[0].Right, 2);
}

// A control's linked cell that names a defined name follows the names removed before it, and keeps
// the name it uses from being removed (list_boxes.xlsx: two list boxes of openpyxl's workbook).
TEST(XlsFileSheetModel, ControlFormulasFollowDeletedNames) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine/xlsx/list_boxes.xlsx").string()));
    const std::int32_t before = file.GetNamedRangeCount();
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Unused", 0, 0, u"=Lists!$B$1"));
    const std::int32_t picked = file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Picked", 0, 0, u"=Lists!$B$2"));
    file.SetObjectLinkedCell(1, u"", u"Picked");
    ASSERT_EQ(file.GetObjectLinkedCell(1), u"Picked");

    file.DeleteNamedRange(picked - 1); // "Unused": later names move back one place
    EXPECT_EQ(file.GetNamedRangeCount(), before + 1);
    EXPECT_EQ(file.GetObjectLinkedCell(1), u"Picked");
    file.DeleteNamedRange(before + 1); // "Picked" is used: it stays, emptied
    EXPECT_EQ(file.GetNamedRangeCount(), before + 1);

    TempFolder folder;
    const auto xlsx = SavedSheetModel(file, folder, "lists.xlsx");
    if (sorvelin::testing::HaveOracle("python3"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileSheetModelTest/ControlFormulasFollowDeletedNames.py", xlsx),
                  "['Picked']\n");
}

// Every target version starts from its own template: Arial 10 before the 2007 version, Calibri 11
// from it on, with the built-in Office theme; the version is the one the template says it was last
// saved by. openpyxl reads the default font and theme of the xlsx saved from each, xlrd the
// default font of the xls.
TEST(XlsFileSheetModel, NewWorkbooksStartFromTheTemplateOfTheirVersion) {
    struct TCase {
        TExcelFileFormat Version;
        const char* Name;
        const char16_t* Font;
        std::int32_t Size20;
    };
    const TCase cases[] = {
        {TExcelFileFormat::v2003, "v2003", u"Arial", 200},   {TExcelFileFormat::v2007, "v2007", u"Calibri", 220},
        {TExcelFileFormat::v2010, "v2010", u"Calibri", 220}, {TExcelFileFormat::v2013, "v2013", u"Calibri", 220},
        {TExcelFileFormat::v2016, "v2016", u"Calibri", 220}, {TExcelFileFormat::v2019, "v2019", u"Calibri", 220}};
    TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.NewFile(2, c.Version);
        EXPECT_EQ(file.GetSheetCount(), 2);
        EXPECT_EQ(file.GetDefaultFont().Name, c.Font);
        EXPECT_EQ(file.GetDefaultFont().Size20, c.Size20);
        EXPECT_EQ(file.GetLastSavedVersion(), c.Version);
        file.SetCellValue(1, 1, TCellValue::CreateString(u"x"), 0);
        SavedSheetModel(file, folder, (std::string(c.Name) + ".xlsx").c_str());
        SavedSheetModel(file, folder, (std::string(c.Name) + ".xls").c_str());
    }
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileSheetModelTest/NewWorkbooksStartFromTheTemplateOfTheirVersion.py", folder.Path),
                  "v2003 Arial 10.0 Office Theme Cambria Calibri\n"
                  "v2007 Calibri 11.0 Office Theme Cambria Calibri\n"
                  "v2010 Calibri 11.0 Office Theme Cambria Calibri\n"
                  "v2013 Calibri 11.0 Office Theme Cambria Calibri\n"
                  "v2016 Calibri 11.0 Office Theme Cambria Calibri\n"
                  "v2019 Calibri 11.0 Office Theme Cambria Calibri\n");
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileSheetModelTest/NewWorkbooksStartFromTheTemplateOfTheirVersion_2.py", folder.Path),
                  "v2003 Arial 200 x\nv2007 Calibri 220 x\nv2010 Calibri 220 x\nv2013 Calibri 220 x\n"
                  "v2016 Calibri 220 x\nv2019 Calibri 220 x\n");
}

// Underlines of every kind stay what they are through an open of files xlsxwriter and LibreOffice
// wrote and a save in either format, read back by openpyxl and xlrd (LibreOffice's xls holds the
// accounting kinds as plain single and double ones).
TEST(XlsFileSheetModel, UnderlineKindsSurviveOpenAndSave) {
    struct TCase {
        const char* Fixture;
        std::vector<TDvrUnderline> Kinds;
        const char* Openpyxl;
        const char* Xlrd;
    };
    const TCase cases[] = {{"underlines.xlsx",
                            {TDvrUnderline::None, TDvrUnderline::Single, TDvrUnderline::Double,
                             TDvrUnderline::SingleAccounting, TDvrUnderline::DoubleAccounting},
                            "None single double singleAccounting doubleAccounting\n",
                            "0 1 2 33 34\n"},
                           {"underlines.xls",
                            {TDvrUnderline::None, TDvrUnderline::Single, TDvrUnderline::Double, TDvrUnderline::Single,
                             TDvrUnderline::Double},
                            "None single double single double\n",
                            "0 1 2 1 2\n"}};
    TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fixture);
        TXlsFile file;
        Open(file, c.Fixture);
        for (std::int32_t row = 1; row <= 5; ++row)
            EXPECT_EQ(file.GetFormat(file.GetCellXF(row, 1)).Font.Underline, c.Kinds[row - 1]) << row;
        const auto xlsx = SavedSheetModel(file, folder, (std::string(c.Fixture) + ".xlsx").c_str());
        const auto xls = SavedSheetModel(file, folder, (std::string(c.Fixture) + ".xls").c_str());
        if (sorvelin::testing::HaveOracle("python3-openpyxl"))
            EXPECT_EQ(
                sorvelin::testing::PythonReadBack("XlsFileSheetModelTest/UnderlineKindsSurviveOpenAndSave.py", xlsx),
                c.Openpyxl);
        if (sorvelin::testing::HaveOracle("python3-xlrd"))
            EXPECT_EQ(
                sorvelin::testing::PythonReadBack("XlsFileSheetModelTest/UnderlineKindsSurviveOpenAndSave_2.py", xls),
                c.Xlrd);
    }
}

// The size object of one sheet reads the sheet's own rows and columns (hidden ones as zero when
// asked), keeps the corrections and scaling it was made with, and writes the show-formulas flag
// into the sheet's window, which doubles the displayed column widths.
TEST(XlsFileSheetModel, SheetSizeObjectReadsAndWritesItsSheet) {
    TXlsFile rows;
    Open(rows, "hidden_rows.xlsx");
    RowColSize rowSizes(150, 1.25, 0.8, sorvelin::engine::TXlsFileInside::Workbook(rows).Sheets().GetItem(0));
    for (std::int32_t row = 1; row <= 12; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rowSizes.GetRowHeight(row, true), rows.GetRowHeight(row));
        EXPECT_EQ(rowSizes.IsEmptyRow(row), row > 3);
    }
    EXPECT_EQ(rowSizes.DefaultRowHeight(false), rows.GetSheetDefaultRowHeight(false));
    EXPECT_DOUBLE_EQ(ExcelMetrics::RowMultDisplay(rowSizes), 1.25 * 14.83);
    EXPECT_EQ(rowSizes.GetScreenScaling(), 150);
    EXPECT_DOUBLE_EQ(rowSizes.GetWidthCorrection(), 0.8);

    TXlsFile cols;
    Open(cols, "columns.xlsx");
    RowColSize colSizes(100, 1, 1, sorvelin::engine::TXlsFileInside::Workbook(cols).Sheets().GetItem(0));
    EXPECT_EQ(colSizes.GetColWidth(2, true), 0);
    EXPECT_EQ(colSizes.GetColWidth(2, false), cols.GetColWidth(2));
    EXPECT_EQ(colSizes.GetColWidth(3, true), cols.GetColWidth(3));
    EXPECT_EQ(colSizes.GetColWidth(9, true), cols.GetDefaultColWidth());
    const double shown = ExcelMetrics::ColMultDisplay(colSizes);
    EXPECT_FALSE(colSizes.GetShowFormulas());
    colSizes.SetShowFormulas(true);
    EXPECT_TRUE(cols.GetShowFormulaText());
    EXPECT_DOUBLE_EQ(ExcelMetrics::ColMultDisplay(colSizes), shown / 2);
}
