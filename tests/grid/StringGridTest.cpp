#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "grid/GridWorkbook.h"
#include "grid/StringGrid.h"

using namespace sorvelin::grid;

TEST(CellStore, KeepsTextsOfEveryLengthAndSurvivesRewrites) {
    TCellStore s;
    const std::u16string lengths[] = {
        u"", u"a", u"abc", u"abcd", std::u16string(70000, u'x'), std::u16string(500, u'y')};
    for (int round = 0; round < 40; ++round)
        for (int r = 0; r < 50; ++r)
            for (int c = 0; c < 6; ++c)
                s.Set(c, r, lengths[(c + r + round) % 6] + (round % 2 ? u"" : u"\r\n\t\x01"));
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(s.Get(c, r), lengths[(c + r + 39) % 6]);
    // Dead text gets compacted instead of growing without bound.
    EXPECT_LT(s.ArenaUnits(), 8u * (1u << 18));
}

TEST(CellStore, DeletesAndInsertsRowsAndColumns) {
    TCellStore s;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s.Set(c, r, std::u16string(1, u'a' + r) + std::u16string(1, u'0' + c) + u"..");
    s.DeleteRows(1, 2);
    s.DeleteCols(0, 1);
    EXPECT_EQ(s.Get(0, 0), u"a1..");
    EXPECT_EQ(s.Get(2, 1), u"d3..");
    EXPECT_EQ(s.Get(0, 2), u"");
    s.InsertRows(1, 1);
    s.InsertCols(0, 2);
    EXPECT_EQ(s.Get(2, 0), u"a1..");
    EXPECT_EQ(s.Get(4, 2), u"d3..");
    TCellStore copy(s);
    s.Clear();
    EXPECT_EQ(copy.Get(4, 2), u"d3..");
}

TEST(StringGrid, FixedRowsFollowTheRowCount) {
    TStringGrid g;
    g.SetRowCount(1);
    EXPECT_EQ(g.FixedRows(), 0); // lowered to one less than the rows
    EXPECT_THROW(g.SetFixedRows(1), EGridError);
    try {
        g.SetFixedRows(1);
    } catch (const EGridError& e) {
        EXPECT_EQ(e.Message(), u"Fixed row count must be less than row count");
    }
    g.SetRowCount(3);
    g.SetFixedRows(1);
    EXPECT_EQ(g.FixedRows(), 1);
}

// Merged ranges are found through an index of row blocks: ranges across block edges, a range
// taller than the index files by block, a merge replacing those it overlaps, and lookups after
// rows are inserted.
TEST(StringGrid, MergedRangesAreFoundAcrossRowBlocks) {
    TStringGrid g;
    g.SetColCount(10);
    g.SetRowCount(40000);
    g.MergeCells(1, 60, 2, 10);   // B61:C70, across the first block edge
    g.MergeCells(0, 0, 1, 30000); // A1:A30000, a tall range
    g.MergeCells(4, 100, 1, 1);   // one cell: no range
    g.MergeCells(5, 200, 2, 1);   // F201:G201
    EXPECT_TRUE(g.IsMergedCell(2, 69));
    EXPECT_TRUE(g.IsYMergedCell(1, 64));
    EXPECT_FALSE(g.IsMergedCell(3, 64));
    EXPECT_TRUE(g.IsYMergedCell(0, 29999));
    EXPECT_FALSE(g.IsMergedCell(0, 30000));
    EXPECT_FALSE(g.IsMergedCell(4, 100));
    // A merge over C65:F201 replaces the two ranges it touches.
    g.MergeCells(2, 64, 4, 137);
    EXPECT_EQ(g.MergedRanges().size(), 2u);
    EXPECT_FALSE(g.IsXMergedCell(6, 200));
    EXPECT_TRUE(g.IsBaseCell(2, 64));
    EXPECT_FALSE(g.IsMergedCell(1, 60));
    // And one over the tall range replaces it.
    g.MergeCells(0, 20000, 2, 1);
    EXPECT_FALSE(g.IsMergedCell(0, 5));
    EXPECT_TRUE(g.IsXMergedCell(1, 20000));
    g.InsertRows(0, 100);
    EXPECT_TRUE(g.IsBaseCell(2, 164));
    EXPECT_TRUE(g.IsYMergedCell(3, 300));
    EXPECT_FALSE(g.IsMergedCell(2, 64));
}

TEST(StringGrid, RemoveRowsAndColsKeepsMergesPropertiesAndSizes) {
    TStringGrid g;
    g.SetColCount(4);
    g.SetRowCount(6);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
            g.SetCells(c, r, std::u16string(1, u'A' + c) + std::u16string(1, u'0' + r));
    g.MergeCells(2, 4, 2, 2);
    g.CellPropertiesForWrite(3, 5).FontBold = true;
    g.SetColWidths(3, 99);

    g.RemoveRows(1, 2);
    g.RemoveRows(10, 1); // past the last row: nothing
    g.RemoveRows(1, 0);
    EXPECT_EQ(g.RowCount(), 4);
    EXPECT_EQ(g.Cells(0, 1), u"A3");
    g.RemoveCols(0, 1);
    g.RemoveCols(2, 50); // cut to the columns that exist
    EXPECT_EQ(g.ColCount(), 2);
    EXPECT_EQ(g.Cells(0, 0), u"B0");
    EXPECT_EQ(g.Cells(1, 3), u"C5");
    ASSERT_EQ(g.MergedRanges().size(), 1u);
    EXPECT_EQ(g.MergedRanges()[0], (TGridRect{1, 2, 1, 3}));
    EXPECT_FALSE(g.HasCellProperties(2, 3));
}

// Looks shared by blocks of cells: the last block set wins, a cell's own properties win over any
// block and start from its block's look, a merge hides them but in its first cell, and rows and
// columns inserted, removed or cut away move, split or cut the blocks as they do the cells.
TEST(StringGrid, BlockLooksFollowTheCellsTheyCover) {
    const auto look = [](TColor brush) {
        auto p = std::make_shared<TCellProperties>();
        p->BrushColor = brush;
        return p;
    };
    TStringGrid g;
    g.SetColCount(10);
    g.SetRowCount(1000);
    g.SetBlockProperties({0, 0, 9, 999}, look(1));
    g.SetBlockProperties({2, 0, 3, 999}, look(2));   // a run of columns
    g.SetBlockProperties({0, 5, 9, 5}, look(3));     // a row over the columns
    g.SetBlockProperties({0, 300, 9, 700}, look(4)); // a run of rows over several blocks of rows
    g.MergeCells(6, 8, 2, 2);
    const auto brush = [&g](int32_t c, int32_t r) {
        return g.HasCellProperties(c, r) ? g.CellProperties(c, r).BrushColor : TColor(-1);
    };
    EXPECT_EQ(brush(0, 0), 1);
    EXPECT_EQ(brush(3, 999), 2);
    EXPECT_EQ(brush(3, 5), 3);
    EXPECT_EQ(brush(9, 5), 3);
    EXPECT_EQ(brush(2, 650), 4);
    EXPECT_EQ(brush(6, 8), 1);  // a merge's first cell
    EXPECT_EQ(brush(7, 9), -1); // covered by it
    g.CellPropertiesForWrite(4, 5).FontBold = true;
    EXPECT_EQ(brush(4, 5), 3);
    EXPECT_TRUE(g.CellProperties(4, 5).FontBold);
    EXPECT_FALSE(g.CellProperties(5, 5).FontBold);
    EXPECT_EQ(g.CellsWithProperties(), (std::vector<std::pair<int32_t, int32_t>>{{4, 5}}));

    g.InsertRows(5, 2); // the row moves to 7; the new rows 5 and 6 show no block's look but the tall ones'
    EXPECT_EQ(brush(9, 7), 3);
    EXPECT_EQ(brush(9, 5), -1);
    EXPECT_EQ(brush(2, 6), -1);
    EXPECT_EQ(brush(2, 4), 2);
    EXPECT_EQ(brush(2, 8), 2);
    g.RemoveRows(0, 7); // the row is now the first
    EXPECT_EQ(brush(9, 0), 3);
    EXPECT_EQ(brush(2, 1), 2);
    g.InsertCols(3, 1); // splits the run of columns 2-3 around the new column 3
    EXPECT_EQ(brush(2, 1), 2);
    EXPECT_EQ(brush(3, 1), -1);
    EXPECT_EQ(brush(4, 1), 2);
    EXPECT_EQ(brush(3, 0), -1); // the row's block split too
    EXPECT_EQ(brush(4, 0), 3);
    g.RemoveCols(0, 3);
    EXPECT_EQ(brush(0, 1), -1);
    EXPECT_EQ(brush(1, 1), 2);
    g.SetRowCount(2);
    g.SetRowCount(5);
    EXPECT_EQ(brush(1, 1), 2);
    EXPECT_EQ(brush(1, 3), -1);
    g.ClearAll();
    EXPECT_FALSE(g.HasAnyCellProperties());
}

TEST(StringGrid, CopiedMergedRangesReplaceOwnAndAreCutToTheCounts) {
    TStringGrid source;
    source.SetColCount(8);
    source.SetRowCount(8);
    source.MergeCells(1, 0, 3, 1); // B1:D1, whole in the target
    source.MergeCells(2, 2, 4, 2); // C3:F4, cut at the target's last column
    source.MergeCells(5, 6, 2, 2); // past the target's columns: dropped
    TStringGrid target;
    target.SetColCount(4);
    target.SetRowCount(4);
    target.MergeCells(0, 3, 2, 1); // the target's own
    target.CopyMergedRanges(source);
    EXPECT_EQ(target.MergedRanges(), (std::vector<TGridRect>{{1, 0, 3, 0}, {2, 2, 3, 3}}));
}

TEST(StringGrid, HiddenColumnsMapDisplayToStored) {
    TStringGrid g;
    g.SetColCount(5);
    g.HideColumn(1);
    g.HideColumn(3);
    EXPECT_EQ(g.ColCount(), 3);
    EXPECT_EQ(g.AllColCount(), 5);
    const int expected[] = {0, 2, 4};
    for (int d = 0; d < 3; ++d)
        EXPECT_EQ(g.RealColIndex(d), expected[d]);
    EXPECT_EQ(g.RealColIndex(7), 7);
    EXPECT_EQ(g.DisplColIndex(4), 2);
    EXPECT_EQ(g.DisplColIndex(3), -1);
}

TEST(GridWorkbook, EachSheetKeepsItsCells) {
    TGridWorkbook wb;
    int changes = 0;
    wb.OnSheetChange = [&](TGridWorkbook&) { ++changes; };
    wb.AddSheet(u"a.csv");
    wb.Grid().SetColCount(2);
    wb.Grid().SetCells(1, 0, u"first");
    wb.AddSheet(u"b.csv");
    EXPECT_EQ(wb.Grid().Cells(1, 0), u"");
    EXPECT_EQ(wb.Grid().ColCount(), 1);
    wb.Grid().SetCells(0, 0, u"second");
    wb.SetActiveSheet(0);
    EXPECT_EQ(wb.Grid().Cells(1, 0), u"first");
    wb.RemoveSheet(0);
    EXPECT_EQ(wb.SheetCount(), 1);
    EXPECT_EQ(wb.ActiveSheet(), 0);
    EXPECT_EQ(wb.Grid().Cells(0, 0), u"second");
    wb.RemoveSheet(0);
    EXPECT_EQ(wb.ActiveSheet(), -1);
    EXPECT_EQ(changes, 5);
}

TEST(CellStore, RowsWiderThanTheFirstBlockAndReuseAfterClear) {
    TCellStore s;
    for (int round = 0; round < 2; ++round) {
        // Widths around the store's block sizes: the first row is wider than the first block.
        const int widths[] = {10000, 3, 70000, 8192, 8193, 300, 65536};
        for (int r = 0; r < 7; ++r)
            s.Set(widths[r] - 1, r, u"last");
        for (int r = 0; r < 7; ++r) {
            EXPECT_EQ(s.Get(widths[r] - 1, r), u"last");
            EXPECT_EQ(s.Get(0, r), u"");
        }
        s.Clear();
    }
}

// A large grid is sized in bands of rows side by side: the widest text of any band, wherever it
// lies, sets its column (7 a unit of the longest line under the fixed metric).
TEST(StringGrid, AutoSizeColumnsOfALargeGridFindsTheWidestOfEveryBand) {
    TStringGrid g;
    g.SetColCount(4);
    g.SetRowCount(150000);
    g.SetFixedCols(1);
    for (int32_t r = 0; r < g.RowCount(); ++r)
        for (int32_t c = 0; c < 4; ++c)
            g.SetCells(c, r, u"abcd");
    g.SetCells(0, 149999, u"0123456789");      // last band, a fixed column
    g.SetCells(1, 1, u"abcdefghijkl");         // first band
    g.SetCells(2, 75000, u"abcdefgh\r\nab");   // a middle band; the longest line counts
    g.SetCells(3, 149998, u"abcdefghijklmno"); // last band
    g.AutoSizeColumns(false, 5);
    EXPECT_EQ(g.ColWidths(0), g.DefaultColWidth()); // fixed columns left alone
    EXPECT_EQ(g.ColWidths(1), 12 * 7 + 5);
    EXPECT_EQ(g.ColWidths(2), 8 * 7 + 5);
    EXPECT_EQ(g.ColWidths(3), 15 * 7 + 5);
    g.AutoSizeColumns(true, 5);
    EXPECT_EQ(g.ColWidths(0), 10 * 7 + 5);
}

// With a measure of its own, a grid of many distinct and repeated texts over several bands takes
// each column's widest measure, however the texts it has measured before are kept.
TEST(StringGrid, AutoSizeColumnsWithAMeasureTakesTheWidestOfManyDistinctTexts) {
    TStringGrid::SetTextMeasure([](std::u16string_view text, bool) {
        return static_cast<int32_t>(text.size() * 3 + std::count(text.begin(), text.end(), u'w'));
    });
    TStringGrid g;
    g.SetColCount(2);
    g.SetRowCount(100000);
    for (int32_t r = 0; r < g.RowCount(); ++r) {
        const std::string n = std::to_string(r % 20000);
        g.SetCells(0, r, u"v" + std::u16string(n.begin(), n.end()));
        g.SetCells(1, r, u"same");
    }
    g.SetCells(0, 77777, u"wwwww"); // 15 + 5, one cell of a late band
    g.SetCells(1, 3, u"samew");     // 15 + 1
    g.AutoSizeColumns(true, 0);
    TStringGrid::SetTextMeasure(nullptr);
    EXPECT_EQ(g.ColWidths(0), 20);
    EXPECT_EQ(g.ColWidths(1), 16);
}

// A measure that fails in any band, on whichever thread measures it, fails the sizing on the
// calling thread once no band is under way, and leaves the widths as they were.
TEST(StringGrid, AutoSizeColumnsRaisesAMeasuresErrorFromAnyBand) {
    TStringGrid::SetTextMeasure([](std::u16string_view text, bool) -> int32_t {
        if (text == u"bad") throw std::runtime_error("cannot measure");
        return static_cast<int32_t>(text.size());
    });
    for (int32_t badRow : {0, 50000, 99999}) {
        TStringGrid g;
        g.SetColCount(2);
        g.SetRowCount(100000);
        for (int32_t r = 0; r < g.RowCount(); ++r)
            g.SetCells(r % 2, r, u"text");
        g.SetCells(1, badRow, u"bad");
        EXPECT_THROW(g.AutoSizeColumns(true, 0), std::runtime_error) << badRow;
        EXPECT_EQ(g.ColWidths(0), g.DefaultColWidth());
    }
    TStringGrid::SetTextMeasure(nullptr);
}
