// Sheet model edits through the workbook object on files xlsxwriter wrote (see
// tests/fixtures/engine/model/make_model_fixtures.py), read back by outside readers.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "tests/engine/api/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::Python;
using sorvelin::engine::test::TempFolder;

namespace {

const std::filesystem::path Model = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "model";

void Open(TXlsFile& file, const char* name) {
    file.OpenFileDefault(ToUtf16((Model / name).string()));
}

std::filesystem::path Saved(TXlsFile& file, const TempFolder& folder, const char* name) {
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
    const auto xlsx = Saved(file, folder, "moved.xlsx");
    const auto xls = Saved(file, folder, "moved.xls");
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(Python("import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;d=s.column_dimensions;"
                         "print(d['B'].hidden, round(d['D'].width,2), d['D'].hidden, s['D1'].value, s['B1'].value)",
                         xlsx),
                  "False 30.71 True b None\n");
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(Python("import xlrd,sys;s=xlrd.open_workbook(sys.argv[1],formatting_info=True).sheet_by_index(0);"
                         "m=s.colinfo_map;print(1 in m and m[1].hidden, m[3].width, m[3].hidden)",
                         xls),
                  "False " + std::to_string(width) + " 1\n");
}

// Rows hidden by default: a row without its own record measures 0 for the sheet, for the sums that
// place drawing objects and for the workbook object alike.
TEST(XlsFileSheetModel, RowsHiddenByDefaultMeasureZero) {
    TXlsFile file;
    Open(file, "hidden_rows.xlsx");
    const TSheet& sheet = file.Workbook().Sheets().GetItem(0);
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
    const auto xls = Saved(file, folder, "far.xls");
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(Python("import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);print(s.name, "
                         "s.cell_value(0,0))",
                         xls),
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
    const auto xlsx = Saved(file, folder, "lists.xlsx");
    if (sorvelin::testing::HaveOracle("python3"))
        EXPECT_EQ(Python("import zipfile,sys,re;z=zipfile.ZipFile(sys.argv[1]);"
                         "print(re.findall(r'fmlaLink=\\\"([^\\\"]*)',z.read('xl/ctrlProps/ctrlProp1.xml').decode()))",
                         xlsx),
                  "['Picked']\n");
}
