// A sheet's rows, its range operations as its parts hear them, and the
// AutoFilter's column blocks.
#include <gtest/gtest.h>

#include "engine/foundation/EngineLimits.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/FeatHdrRecord.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/PageBreakList.h"
#include "engine/model/RowRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/SheetProtection.h"
#include "engine/model/Window.h"
#include "tests/support/CellWorkbookStub.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Book comes first because Sheet and Info both hold pointers to its globals; it is built before
// them and destroyed after them.
struct TSheetFixture {
    TCellWorkbookStub Book;
    std::unique_ptr<TWorkSheet> Sheet = TWorkSheet::CreateEmpty(&Book.Globals);
    TSheetInfo Info{0, 0, 0, &Book.Globals, &Book.Globals, nullptr, nullptr, false};
};

} // namespace

TEST(SheetRows, RowsWithoutRecordReportDefaults) {
    TSheetFixture f;
    TSheet& s = *f.Sheet;
    EXPECT_EQ(s.GetRowHeight(7, false), s.GetDefaultRowHeight());
    EXPECT_FALSE(s.GetRowHidden(7));
    EXPECT_EQ(s.GetRowXF(7), -1);
    EXPECT_EQ(s.GetRowOptions(7), 0);
    EXPECT_EQ(s.GetRowOutlineLevel(7), 0);

    s.SetRowXF(7, -1, false); // nothing to clear: no record made
    EXPECT_FALSE(s.Cells().HasRowRecord(7));
    // Level 0 is what a row without a record already reports, so storing it makes no record
    // either.
    s.SetRowOutlineLevel(7, 0);
    EXPECT_FALSE(s.Cells().HasRowRecord(7));
    s.SetRowHidden(7, true);
    EXPECT_TRUE(s.GetRowHidden(7));
    // With true the height counts hiding and gives 0 for a hidden row.
    EXPECT_EQ(s.GetRowHeight(7, true), 0);
    // Hiding gave the row a record, so clearing the format now stores 0; without a record the
    // answer was -1.
    s.SetRowXF(7, -1, false);
    EXPECT_EQ(s.GetRowXF(7), 0);
    s.SetRowOutlineLevel(7, 3);
    EXPECT_EQ(s.GetRowOutlineLevel(7), 3);
    ASSERT_NE(s.SheetGlobals().Guts(), nullptr);
    EXPECT_TRUE(s.SheetGlobals().Guts()->Recompute);

    s.SetRowHeight(3, 400);
    s.SetRowHeight(4, 500);
    // The end row is left out: rows 3 and 4 give 400 + 500 = 900, and the sum is held multiplied
    // by 255.
    const std::int64_t down = s.SumRowHeights255(3, 5);
    EXPECT_EQ(down, 255 * 900);
    // Swapping the ends gives the same distance with a minus sign, and equal ends give 0.
    EXPECT_EQ(s.SumRowHeights255(5, 3), -down);
    EXPECT_EQ(s.SumRowHeights255(4, 4), 0);
    // Past the last row with a record of its own every row takes the default height, however many
    // (row 7, hidden, measures 0).
    const std::int64_t byDefault = s.GetRowHeight(900000, true);
    ASSERT_GT(byDefault, 0);
    // Rows 3 to 999999 are 999997 rows. Rows 3 and 4 have their own heights and row 7 counts 0,
    // which leaves 999994 at the default height.
    EXPECT_EQ(s.SumRowHeights255(3, 1000000), 255 * (900 + (1000000 - 5 - 1) * byDefault));
    EXPECT_EQ(s.SumRowHeights255(1000000, 999000), -255 * 1000 * byDefault);
}

TEST(SheetRows, RowFormatAppliedToCells) {
    TSheetFixture f;
    TSheet& s = *f.Sheet;
    s.Columns().SetColFormat(1, 1, 5);
    s.Cells().SetValue(0, 0, 2, TCellValue(1.0));
    s.Cells().SetValue(0, 1, 3, TCellValue()); // blank; its column's XF is 5
    s.Cells().SetValue(0, 2, 3, TCellValue());
    s.SetRowXF(0, 5, true);
    EXPECT_EQ(s.GetRowXF(0), 5);
    TCellAndRowRecordList* row = s.Cells().GetRowList(0);
    // The blank cell in column 1 is gone, since its column already has XF 5. The blank in column 2
    // has no such column format and stays, now with XF 5.
    ASSERT_EQ(row->Count(), 2);
    EXPECT_EQ(row->GetCell(0).GetXF(), 5);
    EXPECT_EQ(row->GetCell(1).GetCol(), 2);
    EXPECT_EQ(row->GetCell(1).GetXF(), 5);
}

TEST(SheetRows, FrozenPanesAndPageBreaksFollowWholeRows) {
    struct Case {
        bool Frozen;
        bool WholeRows;
        int ExpectedSplit;
        int ExpectedBreak;
    };
    // Two rows are inserted at row 1. A frozen split moves from 3 to 5 only when whole rows are
    // inserted, and so does the page break from 10 to 12. An unfrozen split stays at 3 in either
    // case.
    for (const Case c : {Case{true, true, 5, 12}, Case{true, false, 3, 10}, Case{false, true, 3, 12}}) {
        TSheetFixture f;
        TSheet& s = *f.Sheet;
        if (c.Frozen)
            s.Window().FreezePanes(3, 0);
        else
            s.Window().SplitWindow(0, 3);
        s.SheetGlobals().HPageBreaks().AddBreak(10, false);
        const TXlsCellRange source =
            c.WholeRows ? TXlsCellRange::Create(1, 0, 1, MaxColIndex()) : TXlsCellRange::Create(1, 0, 1, 4);
        s.InsertAndCopyRange(source, 1, 0, 2, 0, 2, c.WholeRows ? 2 : 4, &f.Info);
        EXPECT_EQ(s.Window().Pane()->GetY(), c.ExpectedSplit);
        EXPECT_EQ(s.SheetGlobals().HPageBreaks().GetItem(0).GetPosition(), c.ExpectedBreak);
        if (c.Frozen && c.WholeRows) {
            EXPECT_EQ(s.Window().Pane()->GetFirstVisibleRow(), 5);
            // This removes the four rows 0 to 3, so the split goes from 5 to 1.
            s.DeleteRange(TXlsCellRange::Create(0, 0, 3, MaxColIndex()), 1, 0, &f.Info);
            EXPECT_EQ(s.Window().Pane()->GetY(), 1); // max(split - 4, top)
        }
    }
    TSheetFixture f;
    // This call asks for one row and one column at once, while the inserts above pass 0 for the
    // columns.
    EXPECT_ENGINE_ERROR(f.Sheet->InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, 1, 0, 4, &f.Info),
                        TEngineError::InternalError);
}

TEST(SheetRows, RangeOperationsReachMergedCells) {
    TSheetFixture f;
    TSheet& s = *f.Sheet;
    s.MergeCells(3, 3, 2, 1, false); // corners in any order
    EXPECT_EQ(s.CellMergedBounds(2, 2), TXlsCellRange::Create(2, 1, 3, 3));
    // Two rows inserted at the top push the merged rows 2 and 3 down to 4 and 5; the columns stay.
    s.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 0, MaxColIndex()), 0, 0, 2, 0, 2, 2, &f.Info);
    EXPECT_EQ(s.CellMergedBounds(4, 2), TXlsCellRange::Create(4, 1, 5, 3));
    // The block is 2 rows by 3 columns and keeps that size: with its corner at row 10, column 1 it
    // ends at row 11, column 3.
    s.MoveRange(TXlsCellRange::Create(4, 1, 5, 3), 10, 1, &f.Info, true);
    EXPECT_EQ(s.CellMergedBounds(10, 2), TXlsCellRange::Create(10, 1, 11, 3));
}

TEST(SheetRows, AutoFilterBlocksCountEachMergedHeaderOnce) {
    TSheetFixture f;
    TSheet& s = *f.Sheet;
    s.MergeCells(0, 1, 0, 2, false); // B1:C1
    using Blocks = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // The merged B1:C1 is one block from 1 to 2, and column 3 is a block by itself.
    EXPECT_EQ(s.GetAutoFilterColumnBlocks(0, 1, 3), (Blocks{{1, 2}, {3, 3}}));
    // A merged block that starts left of the first column is skipped.
    EXPECT_EQ(s.GetAutoFilterColumnBlocks(0, 2, 3), (Blocks{{3, 3}}));
    // The merge is in row 0, so in row 1 each column is its own block.
    EXPECT_EQ(s.GetAutoFilterColumnBlocks(1, 0, 1), (Blocks{{0, 0}, {1, 1}}));
}

TEST(SheetRows, ProtectionOptionsRoundTripThroughTheirRecords) {
    TSheetFixture f;
    TSheet& s = *f.Sheet;
    std::array<bool, 16> defaults{};
    defaults[1] = defaults[2] = true; // no OBJPROTECT or SCENPROTECT: on
    // These two match flags 10 and 14, which a new protection record has set.
    defaults[11] = defaults[15] = true;
    EXPECT_EQ(s.GetProtectionOptions(), defaults);

    std::array<bool, 16> options{};
    options[0] = true;  // contents
    options[2] = true;  // scenarios
    options[5] = true;  // formatRows
    options[13] = true; // autoFilter
    s.SetProtectionOptions(options);
    EXPECT_EQ(s.GetProtectionOptions(), options);
    // The record is read directly because a matching round trip would also hide a mistake made the
    // same way in both directions. Option n is kept in flag n - 1, so option 5 is flag 4 and
    // option 13 is flag 12. Objects and scenarios are stored inverted: protecting scenarios clears
    // flag 1.
    const auto* sp = dynamic_cast<const TSheetProtectRecord*>(s.Protection().SheetProtect());
    ASSERT_NE(sp, nullptr);
    EXPECT_TRUE(sp->GetFlag(0));  // objects not protected
    EXPECT_FALSE(sp->GetFlag(1)); // scenarios protected
    EXPECT_TRUE(sp->GetFlag(4));
    EXPECT_TRUE(sp->GetFlag(12));
    EXPECT_FALSE(sp->GetFlag(10)); // select locked cells now off
}
