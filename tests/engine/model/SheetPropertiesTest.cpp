// A sheet's column and default-row accessors, its AutoFilter and the
// reference passes that reach its formulas.
#include <gtest/gtest.h>

#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/BoundSheetRecord.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/SeriesData.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/Window.h"
#include "tests/support/CellWorkbookStub.h"
#include "tests/support/FormulaTextHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Sheet is built on Book.Globals and points into it. Members are destroyed in reverse order, so
// Book has to stay declared first to outlive the sheet.
struct TSheetPropertiesFixture {
    TCellWorkbookStub Book;
    std::unique_ptr<TWorkSheet> Sheet = TWorkSheet::CreateEmpty(&Book.Globals);
};

} // namespace

TEST(SheetColumns, HiddenWidthFormatAndOutline) {
    TSheetPropertiesFixture f;
    TSheet& s = *f.Sheet;
    const std::int32_t defaultWidth = s.Columns().GetDefaultColWidth();
    EXPECT_EQ(s.GetColWidth(4, false), defaultWidth);
    // -1 means the column has no format of its own, which differs from format 0.
    EXPECT_EQ(s.GetColXF(4), -1);

    // Hiding a column without information makes a run; showing clears the hidden bit only.
    s.SetColHidden(4, true);
    // The new run takes the default width and is marked as having a custom width. That is why the
    // width can still be read while the column is hidden.
    EXPECT_EQ(s.GetColOptions(4), TColOptions::Hidden | TColOptions::CustomWidth);
    EXPECT_EQ(s.GetColWidth(4, true), 0);
    EXPECT_EQ(s.GetColWidth(4, false), defaultWidth);
    s.SetColHidden(4, false);
    EXPECT_FALSE(s.GetColHidden(4));
    // Showing a column that has no run changes nothing, so no run is made for it.
    s.SetColHidden(5, false);
    EXPECT_FALSE(s.HasColInfo(5));

    // A hidden column stored with width 0 reports the default width unless asked for 0.
    s.Columns().AddRun(std::make_unique<TColInfo>(6, 6, 0, 0, TColOptions::Hidden, true));
    EXPECT_EQ(s.GetColWidth(6, false), defaultWidth);
    EXPECT_EQ(s.GetColWidth(6, true), 0);

    s.SetColWidth(7, 3000);
    EXPECT_EQ(s.GetColWidth(7, false), 3000);
    // Setting a width also sets the custom width bit, the same one that hiding sets.
    EXPECT_EQ(s.GetColOptions(7), TColOptions::CustomWidth);
    s.SetColXF(7, 15, false);
    EXPECT_EQ(s.GetColXF(7), 15);
    EXPECT_EQ(s.GetColWidth(7, false), 3000) << "the width stays with a new XF";
    s.SetColXF(8, -1, false);
    EXPECT_FALSE(s.HasColInfo(8)) << "a negative XF creates no run";
    // On a column that already has a run, a negative XF resets the format to 0 and keeps the run,
    // so the answer is 0 here and not -1.
    s.SetColXF(7, -1, false);
    EXPECT_EQ(s.GetColXF(7), 0);

    // Applying a column format to cells reaches only that column's cells.
    s.Cells().SetValue(2, 9, 0, TCellValue(1.0));
    s.Cells().SetValue(2, 10, 0, TCellValue(2.0));
    s.SetColXFRange(9, 9, 15, true);
    EXPECT_EQ(s.Cells().GetRowList(2)->GetCell(0).GetXF(), 15);
    EXPECT_EQ(s.Cells().GetRowList(2)->GetCell(1).GetXF(), 0);

    // Outline level 2 makes the next save write 3 column levels and a gutter of 53.
    s.SetColOutlineLevel(1, 3, 2);
    EXPECT_EQ(s.GetColOutlineLevel(2), 2);
    // Setting an outline level makes sure the gutter record exists and marks it for recomputing.
    // Its numbers are checked after UpdateGuts has run.
    ASSERT_NE(s.SheetGlobals().Guts(), nullptr);
    EXPECT_TRUE(s.SheetGlobals().Guts()->Recompute);
    s.UpdateGuts();
    EXPECT_EQ(s.SheetGlobals().Guts()->GetColLevels(), 3);
    EXPECT_EQ(s.SheetGlobals().Guts()->GetWord(2), 53);

    // Collapsing to level 1 hides the level-2 columns; expanding to 3 shows them again.
    s.CollapseColumn(2, 1, 1, true);
    EXPECT_TRUE(s.GetColHidden(2));
    EXPECT_TRUE(s.GetColOptions(2) & TColOptions::Collapsed);
    // Showing up to level 3 includes the level 2 columns, so they become visible again, but the
    // collapsed flag does not go away with the hidden bit.
    s.CollapseColumn(2, 3, 0, true);
    EXPECT_FALSE(s.GetColHidden(2));
    EXPECT_TRUE(s.GetColOptions(2) & TColOptions::Collapsed) << "level is exactly one more: flag kept";
    s.CollapseColumn(0, 1, 1, true); // no outline: nothing
    EXPECT_FALSE(s.HasColInfo(0));
}

TEST(SheetColumns, DefaultRowHeightFromItsRecord) {
    TSheetPropertiesFixture f;
    TSheet& s = *f.Sheet;
    // Nothing has been stored yet, so the height comes from the default font.
    EXPECT_EQ(s.GetDefaultRowHeightForRows(false), 255);
    s.SetDefaultRowHeight(400);
    EXPECT_EQ(s.GetDefaultRowHeightForRows(false), 400);
    // Row 12 has no height of its own and takes the sheet's default.
    EXPECT_EQ(s.GetRowHeight(12, false), 400);
    // Automatic follows the default font unless option bit 0 says the height is custom.
    EXPECT_EQ(s.GetDefaultRowHeightForRows(true), 255);
    s.SetDefaultRowOptions(1);
    EXPECT_EQ(s.GetDefaultRowHeightForRows(true), 400);
    // Rows hidden by default have height 0, whatever is stored.
    s.SetDefaultRowOptions(2);
    EXPECT_EQ(s.GetDefaultRowOptions(), 2);
    EXPECT_EQ(s.GetDefaultRowHeightForRows(false), 0);
}

TEST(SheetAutoFilter, HeaderBlocksNameAndColumnChanges) {
    TSheetPropertiesFixture f;
    TSheet& s = *f.Sheet;
    // The workbook needs an entry for this sheet, because the filter calls and the name lookup
    // below refer to it by index 0.
    f.Book.Globals.AddBoundSheet(TBoundSheetRecord::Create(0, u"Sheet1", 0));
    // The merge comes before the filter, so the filter is set on a header that holds a merged
    // block.
    s.MergeCells(0, 1, 0, 2, false); // B1:C1
    EXPECT_FALSE(s.HasAutoFilter());
    EXPECT_TRUE(s.GetAutoFilterRange(0).IsNull());

    s.SetAutoFilter(0, 0, 1, 3); // B1:D1
    EXPECT_TRUE(s.HasAutoFilter());
    // The count is of columns, not of merged blocks: columns 1 to 3 give 3 although B1:C1 is a
    // single block.
    EXPECT_EQ(s.SortAndFilter().AutoFilter().DropDownCount, 3);
    const TXlsCellRange r = s.GetAutoFilterRange(0);
    EXPECT_EQ(r.Top, 0);
    EXPECT_EQ(r.Left, 1);
    EXPECT_EQ(r.Right, 3);
    EXPECT_TRUE(s.IsCellInAutoFilter(0, 0, 2));
    // Row 1 lies just below the header: only the header row counts as part of the filter.
    EXPECT_FALSE(s.IsCellInAutoFilter(0, 1, 2));
    ASSERT_NE(f.Book.Globals.Names().FindName(0, std::u16string(1, u'\x0D')), nullptr);

    // Rows changed below the header leave it; columns changed inside rebuild it.
    s.UpdateAutoFilter(0, 5, 9, 0, MaxColIndex(), false);
    EXPECT_EQ(s.SortAndFilter().AutoFilter().DropDownCount, 3);
    // Column 2 lies inside the filter, so the header is rebuilt. No column was added or removed,
    // and the count has to come out as 3 again.
    s.UpdateAutoFilter(0, 0, MaxRowIndex(), 2, 2, true);
    EXPECT_EQ(s.SortAndFilter().AutoFilter().DropDownCount, 3);

    s.RemoveAutoFilter();
    EXPECT_FALSE(s.HasAutoFilter());
    // The range is null although the name is still in the workbook, so finding the name does not
    // prove that the sheet has a filter.
    EXPECT_TRUE(s.GetAutoFilterRange(0).IsNull());
    EXPECT_NE(f.Book.Globals.Names().FindName(0, std::u16string(1, u'\x0D')), nullptr) << "the name stays";
    EXPECT_EQ(s.GetAutoFilterForView(TGuid()), &s.SortAndFilter().AutoFilter());
}

TEST(SheetReferences, PassesReachCellAndArrayFormulas) {
    TFormulaBook book; // owns function tokens: it outlives the sheet
    TSheetPropertiesFixture f;
    TSheet& s = *f.Sheet;
    s.Cells().SetValue(0, 0, ParseText(&book, u"=SUM(Table1[Col2])"), 0, TCellValue());
    // The array formula differs from the text of its cell, which has *2 at the end, so the checks
    // below can tell which of the two token lists was renamed.
    auto array = ParseText(&book, u"=Table1[Col1]");
    s.Cells().SetValue(1, 0, ParseText(&book, u"=Table1[Col1]*2"), 0, TCellValue());
    // The array record hangs on the cell's formula record and covers only A2. It takes over the
    // tokens, so array is empty afterwards.
    s.Cells().GetRowList(1)->GetCell(0).AsFormulaRecord()->SetArrayRecord(
        TArrayRecord::CreateWithTokens(ArrayRecordId, std::move(array), TXlsCellRange::Create(1, 0, 1, 0)));

    // One pass has to reach three token lists: the plain formula, the formula of the array cell
    // and the array record itself. The column names inside the brackets stay as they are.
    s.RenameSheetRefs(u"Table1", u"Sales");
    EXPECT_EQ(WriteText(*s.Cells().GetRowList(0)->GetCell(0).GetFormulaTokens(), &book), u"=SUM(Sales[Col2])");
    const TFormulaRecord* f2 = s.Cells().GetRowList(1)->GetCell(0).AsFormulaRecord();
    EXPECT_EQ(WriteText(*f2->GetTokens(), &book), u"=Sales[Col1]*2");
    EXPECT_EQ(WriteText(*f2->GetArrayRecord()->GetTokens(), &book), u"=Sales[Col1]");
}

TEST(SheetReferences, TakeContentsFromMovesRowsColumnsAndWindow) {
    TSheetPropertiesFixture f;
    // Both sheets are built on the same workbook globals, so the contents move within one
    // workbook.
    auto other = TWorkSheet::CreateEmpty(&f.Book.Globals);
    other->Cells().SetValue(3, 1, 0, TCellValue(7.0));
    other->SetColWidth(2, 5000);
    other->SetDefaultRowHeight(300);
    other->FreezePanes(1, 0);
    f.Sheet->TakeContentsFrom(*other);
    EXPECT_EQ(f.Sheet->GetColWidth(2, false), 5000);
    EXPECT_EQ(f.Sheet->GetDefaultRowHeight(), 300);
    EXPECT_EQ(f.Sheet->GetFrozenPanes().Row, 1);
    ASSERT_NE(f.Sheet->Cells().GetRowList(3), nullptr);
    // The rows were moved and not copied: the source no longer has row 3. Code that calls
    // TakeContentsFrom must not expect to find the cells in the source afterwards.
    EXPECT_EQ(other->Cells().GetRowList(3), nullptr);
}
