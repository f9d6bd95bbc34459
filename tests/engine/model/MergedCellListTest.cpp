/*
 * Checks a quadtree of cell rectangles against a plain scan, then the merged-cell list through
 * lookups, merges, sheet edits and saving. The quadtree test feeds identical random rectangles to
 * the tree and to a vector, and the two must agree on each query. The list tests build their
 * ranges through public calls and compare the whole content in index order, so a stray, missing or
 * reordered range fails. Rows and columns are zero-based with inclusive ends, so B2:C3 is (1, 1,
 * 2, 2).
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/model/MergedCellList.h"
#include "engine/model/QuadTree.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

TXlsCellRange MergedRange(int r1, int c1, int r2, int c2) {
    return TXlsCellRange::Create(r1, c1, r2, c2);
}

std::vector<TXlsCellRange> All(const TMergedCellList& list) {
    std::vector<TXlsCellRange> result;
    for (int i = 0; i < list.GetCount(); ++i)
        result.push_back(list.GetMergedCell(i).ToZeroBased());
    return result;
}

} // namespace

TEST(QuadTreeTest, QueriesAndCandidatesAgreeWithABruteForceScan) {
    // The fixed seed and the plain modulo give the same rectangles on each run, so a failure can
    // be reproduced.
    std::mt19937 rng(25);
    // The vector owns the rectangles and the tree gets raw pointers, so it is declared first and
    // destroyed last.
    std::vector<std::unique_ptr<TExcelRange>> items;
    TQuadTree<TExcelRange> tree(false);
    auto coord = [&](int max) { return static_cast<int>(rng() % static_cast<unsigned>(max)); };
    for (int i = 0; i < 20000; ++i) {
        // Mostly small rectangles, some long rows and columns, a few large ones.
        const int r = coord(3000), c = coord(500);
        const int kind = coord(10);
        // Kinds 0 to 6 extend at most 3 rows and columns; kind 7 reaches up to 399 rows by 299
        // columns; kinds 8 and 9 are tall but at most 3 columns wide.
        const int h = kind < 7 ? coord(4) : kind < 9 ? coord(400) : coord(3000);
        const int w = kind < 7 ? coord(4) : kind < 8 ? coord(300) : coord(3);
        items.push_back(std::make_unique<TExcelRange>(r, c, r + h, c + w));
        tree.Add(items.back().get());
    }
    for (int q = 0; q < 400; ++q) {
        const int r1 = coord(3500), c1 = coord(800);
        // coord(1) is always 0, so each fourth query is a single cell.
        const int r2 = r1 + coord(q % 4 == 0 ? 1 : 60), c2 = c1 + coord(q % 4 == 0 ? 1 : 30);
        for (bool contained : {false, true}) {
            std::set<const TExcelRange*> expected, found;
            for (const auto& it : items)
                if (it->Matches(r1, c1, r2, c2, contained)) expected.insert(it.get());
            // The set hides repeats, so a separate counter shows an item reported twice.
            std::size_t calls = 0;
            tree.Query(r1, c1, r2, c2, contained, [&](const TExcelRange* it) {
                found.insert(it);
                ++calls;
            });
            ASSERT_EQ(found, expected) << r1 << "," << c1 << ":" << r2 << "," << c2 << " " << contained;
            EXPECT_EQ(calls, found.size()) << "an item was reported twice";
        }
        std::vector<TExcelRange*> candidates;
        TExcelRange region;
        if (!tree.FindCandidates(r1, c1, candidates, region)) continue;
        ASSERT_TRUE(region.ContainsCell(r1, c1));
        const std::set<const TExcelRange*> cand(candidates.begin(), candidates.end());
        // The check runs one way: extra candidates are allowed, but an item touching the returned
        // region must not be missing, wherever in the region it lies.
        for (const auto& it : items)
            if (it->Intersects(region)) ASSERT_TRUE(cand.count(it.get())) << "candidate missing for the region";
    }
}

TEST(MergedCellListTest, LookupsMergingAndUnmerging) {
    TMergedCellList list;
    // A cell outside all merges reports itself as a valid one-cell range.
    EXPECT_EQ(list.CellMergedBounds(5, 7), MergedRange(5, 7, 5, 7));
    EXPECT_TRUE(list.CellMergedBounds(5, 7).Valid);

    list.MergeCells(1, 1, 2, 2, true); // B2:C3
    // Overlaps the first range at B3:C3, so both collapse into their bounding box B2:D4.
    list.MergeCells(2, 1, 3, 3, true); // B3:D4
    EXPECT_EQ(All(list), std::vector{MergedRange(1, 1, 3, 3)});
    EXPECT_EQ(list.CellMergedBounds(3, 3), MergedRange(1, 1, 3, 3));

    TMergedCellList chain;
    chain.MergeCells(0, 0, 1, 0, true);
    chain.MergeCells(0, 1, 1, 1, true);
    // A1:B1 touches both vertical pairs, so all three become A1:B2.
    chain.MergeCells(0, 0, 0, 1, true);
    EXPECT_EQ(All(chain), std::vector{MergedRange(0, 0, 1, 1)});

    // An overlapping rectangle unmerges only through UnmergeAllInRange, and not when containedOnly.
    list.UnmergeCells(0, 0, 2, 2);
    EXPECT_EQ(list.GetCount(), 1);
    list.UnmergeAllInRange(0, 0, 2, 2, true);
    EXPECT_EQ(list.GetCount(), 1);
    list.UnmergeAllInRange(0, 0, 2, 2, false);
    EXPECT_TRUE(list.IsEmpty());

    // Ten ranges split the root leaf; ranges crossing the middle lines are still found.
    TMergedCellList many;
    // Rows step by 3 and each range is 2 high, so none overlap although their columns do: i = 1
    // covers rows 3 to 4, columns 2 to 6.
    for (int i = 0; i < 10; ++i)
        many.MergeCells(i * 3, i * 2, i * 3 + 1, i * 2 + 4, false);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(many.CellMergedBounds(i * 3 + 1, i * 2 + 4), MergedRange(i * 3, i * 2, i * 3 + 1, i * 2 + 4));

    int pos = 0, n = 0;
    // The call advances pos itself, and an invalid range marks the end; asking again stays
    // invalid.
    while (many.GetNextMergedCell(pos).Valid)
        ++n;
    EXPECT_EQ(n, 10);
    EXPECT_FALSE(many.GetNextMergedCell(pos).Valid);
}

TEST(MergedCellListTest, AddMergedDropsInvalidAndSingleCells) {
    TMergedCellList list;
    list.AddMerged(MergedRange(0, 0, 0, 0));
    list.AddMerged(MergedRange(-1, 0, 2, 2));
    list.AddMerged(MergedRange(3, 0, 2, 2));
    // Row 1048576 is one past the last row, so the range is dropped; the next one ends on the last
    // row and stays.
    list.AddMerged(MergedRange(0, 0, 1048576, 1));
    list.AddMerged(MergedRange(0, 0, 1048575, 1));
    EXPECT_EQ(All(list), std::vector{MergedRange(0, 0, 1048575, 1)});
    EXPECT_ENGINE_ERROR(list.CopyFrom(list), TEngineError::AdapterInternalError);
}

TEST(MergedCellListTest, SheetEditsFollowRowsAndColumns) {
    TMergedCellList list;
    list.MergeCells(0, 1, 0, 2, true); // B1:C1
    list.MergeCells(5, 0, 6, 1, true); // A6:B7
    // Removing column C shrinks B1:C1 to the single cell B1, which is no longer a merge and
    // disappears.
    list.DeleteRange(MergedRange(0, 2, 1048575, 2), 0, 1, nullptr);
    EXPECT_EQ(All(list), std::vector{MergedRange(5, 0, 6, 1)});
    // Two whole rows go in at the top, moving rows 5 to 6 down to 7 to 8.
    list.InsertAndCopyRange(MergedRange(0, 0, 0, 16383), 0, 0, 2, 0, 0, 2, nullptr);
    EXPECT_EQ(All(list), std::vector{MergedRange(7, 0, 8, 1)});
    EXPECT_EQ(list.CellMergedBounds(8, 1), MergedRange(7, 0, 8, 1));

    TMergedCellList dest;
    dest.MergeRange(list, MergedRange(7, 0, 7, 1), 20, 20); // clipped to one row, still two cells
    EXPECT_EQ(All(dest), std::vector{MergedRange(20, 20, 20, 21)});
    TXlsCellRange dims = MergedRange(10, -1, 10, 0);
    list.ExtendDimensions(dims);
    // The right bound becomes 2, one past the last merged column 1, while the -1 on the left gives
    // way to 0.
    EXPECT_EQ(dims, MergedRange(7, 0, 10, 2));
}

TEST(MergedCellListTest, SavesRecordsOf513References) {
    TMergedCellList list;
    for (int i = 0; i < 514; ++i)
        list.MergeCells(i * 2, 0, i * 2 + 1, 0, false);
    TMemoryDataStream stream;
    list.SaveToStream(stream, TXlsCellRange::CreateNull());
    const auto records = SplitRecords(stream.Bytes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Id, 0xE5);
    // A full record holds a 2-byte count and 513 references of 8 bytes: 2 + 513 * 8 = 4106. The
    // 514th goes into a second record of 2 + 8 = 10 bytes.
    EXPECT_EQ(records[0].Body.size(), 4106u);
    EXPECT_EQ(records[1].Body.size(), 10u);
    EXPECT_EQ(list.TotalSize(TXlsCellRange::CreateNull()), static_cast<std::int64_t>(stream.Bytes.size()));

    // Part of the sheet: only whole ranges inside it.
    const TXlsCellRange part = MergedRange(0, 0, 600, 0);
    TMemoryDataStream partStream;
    list.SaveToStream(partStream, part);
    EXPECT_EQ(list.TotalSize(part), static_cast<std::int64_t>(partStream.Bytes.size()));
    // Range 299 ends at row 599 and fits; range 300 covers rows 600 to 601 and is left out, giving
    // 300.
    EXPECT_EQ(SplitRecords(partStream.Bytes).at(0).Body.size(), 2u + 300 * 8);

    // Rows 1 to 2 cut through the first two ranges and contain neither, so not even an empty
    // record is written.
    const TXlsCellRange none = MergedRange(1, 0, 2, 0);
    TMemoryDataStream empty;
    list.SaveToStream(empty, none);
    EXPECT_TRUE(empty.Bytes.empty());
    EXPECT_EQ(list.TotalSize(none), 0);
}
