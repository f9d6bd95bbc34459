#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "grid/CellStore.h"
#include "grid/StringGrid.h"

using namespace sorvelin::grid;

namespace {
std::u16string Text(int i, size_t len = 8) {
    const std::string digits = std::to_string(i);
    std::u16string t = u"t" + std::u16string(digits.begin(), digits.end());
    t.resize(std::max(len, t.size()), u'x');
    return t;
}

// A row's texts taken at once are those Get gives cell by cell, from the first column and from the
// second, past the row's end and in rows past the store's.
void ExpectRowViewsAsGet(const TCellStore& store, int32_t rows, int32_t cols) {
    std::vector<std::u16string_view> views(static_cast<size_t>(cols) + 2);
    for (int32_t r = 0; r <= rows; ++r)
        for (int32_t from : {0, 1}) {
            store.RowViews(r, from, cols + 2 - from, views.data());
            for (int32_t c = from; c < cols + 2; ++c)
                ASSERT_EQ(views[static_cast<size_t>(c - from)], store.Get(c, r)) << c << "," << r;
        }
}
} // namespace

TEST(CellStoreShare, CopiesOutliveTheirSourceAndItsChanges) {
    const std::u16string big(70000, u'b'); // kept per store, not in the arena
    auto src = std::make_unique<TCellStore>();
    src->Set(0, 0, u"shared text");
    src->Set(1, 0, u"ab"); // inline
    src->Set(2, 0, big);
    TCellStore dst;
    for (int c = 0; c < 4; ++c)
        dst.CopyCell(c, 5, *src, c, 0);

    src->Set(0, 0, u"overwritten");
    src->Set(2, 0, u"small now");
    src->Clear();
    src->Set(0, 0, u"a new arena");
    src.reset();
    EXPECT_EQ(dst.Get(0, 5), u"shared text");
    EXPECT_EQ(dst.Get(1, 5), u"ab");
    EXPECT_EQ(dst.Get(2, 5), big);
    EXPECT_EQ(dst.Get(3, 5), u"");

    // Copies of the store, moves and a copy within the store keep every text.
    TCellStore copy(dst);
    TCellStore moved(std::move(dst));
    EXPECT_EQ(moved.Get(0, 5), u"shared text");
    EXPECT_EQ(moved.Get(2, 5), big);
    EXPECT_EQ(dst.Get(0, 5), u""); // the moved-from store is empty and usable
    dst.Set(0, 0, u"again");
    EXPECT_EQ(dst.Get(0, 0), u"again");
    copy.CopyCell(7, 0, copy, 2, 5);
    copy.CopyCell(8, 0, copy, 0, 5);
    EXPECT_EQ(copy.Get(7, 0), big);
    EXPECT_EQ(copy.Get(8, 0), u"shared text");
    moved = copy;
    EXPECT_EQ(moved.Get(8, 0), u"shared text");
}

TEST(CellStoreShare, CompactionKeepsSharedAndOwnTexts) {
    TCellStore src;
    for (int r = 0; r < 100; ++r)
        src.Set(0, r, Text(r));
    TCellStore dst;
    for (int r = 0; r < 100; ++r)
        dst.CopyCell(0, r, src, 0, r);
    // Rewriting its own cells many times leaves dead text that makes the store compact itself.
    const size_t before = dst.ArenaUnits();
    for (int round = 0; round < 40; ++round)
        for (int r = 0; r < 100; ++r)
            dst.Set(1, r, Text(round * 1000 + r, 400));
    EXPECT_LT(dst.ArenaUnits(), before + 40 * 100 * 400);
    for (int r = 0; r < 100; ++r) {
        EXPECT_EQ(dst.Get(0, r), Text(r));
        EXPECT_EQ(dst.Get(1, r), Text(39000 + r, 400));
    }
}

TEST(CellStoreShare, ManySourcesAndRowEdits) {
    // More sources than a store can point into: the rest are copied.
    std::vector<TCellStore> sources(300);
    TCellStore dst;
    for (int i = 0; i < 300; ++i) {
        sources[static_cast<size_t>(i)].Set(0, 0, Text(i));
        dst.CopyCell(i % 7, i, sources[static_cast<size_t>(i)], 0, 0);
    }
    sources.clear();
    // Rows and columns move with their shared texts.
    dst.DeleteRows(0, 10);
    dst.InsertRows(0, 2);
    dst.DeleteCols(0, 1);
    dst.InsertCols(0, 3);
    for (int i = 10; i < 300; ++i) {
        const int col = i % 7;
        if (col == 0) {
            EXPECT_EQ(dst.Get(3 - 1, i - 8), u"") << i;
            continue;
        }
        EXPECT_EQ(dst.Get(col - 1 + 3, i - 8), Text(i)) << i;
    }
    dst.Truncate(4, 100);
    EXPECT_EQ(dst.StoredRows(), 100);
    EXPECT_EQ(dst.Get(3, 7), Text(15)); // column 1 of row 15 moved to column 3 of row 7
    EXPECT_EQ(dst.Get(4, 8), u"");      // cut
}

TEST(CellStoreShare, AssignTakesWhatSaveCellGivesAndOutlivesTheSource) {
    const std::u16string rtf = u"{\\rtf1\\ansi plain words}";
    // Assign from a source emptied next (the rvalue one) may take the source's store, but only
    // where that gives the same cells.
    for (bool take : {false, true}) {
        for (int variant = 0; variant < 6; ++variant) {
            TStringGrid source;
            source.SetColCount(3);
            source.SetRowCount(2);
            source.SetCells(0, 0, u"two\r\nlines");
            source.SetCells(0, 1, u"a long shared text");
            source.SetCells(1, 1, variant >= 3 ? u"plain" : rtf);
            source.SetCells(2, 1, u"<b>bold</b>");
            if (variant < 3) source.SetCells(2, 0, u"{\\i"); // RTF as well, held in the cell's slot
            if (variant == 1) source.SaveWithHTML = false;   // HTML reduced to its text
            if (variant == 2)
                source.OnSaveCell = [](TStringGrid&, int32_t, int32_t, std::u16string& t) {
                    if (!t.empty()) t += u"!";
                };
            if (variant == 4) source.HideColumn(1);
            TStringGrid target;
            target.Multilinecells = true;
            source.Multilinecells = variant != 5; // Assign copies the setting: a single-line grid cuts at CR
            std::vector<std::u16string> want;
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < source.ColCount(); ++c) {
                    std::u16string t = source.SaveCell(source.RealColIndex(c), r);
                    if (!source.Multilinecells) t.resize(std::min(t.size(), t.find(u'\r')));
                    want.push_back(t);
                }
            if (take)
                target.Assign(std::move(source));
            else
                target.Assign(source);
            if (take && variant == 3) EXPECT_TRUE(source.CellView(0, 1).empty()); // the store was taken
            source.ClearAll();
            source.SetCells(0, 1, u"changed afterwards");
            ASSERT_EQ(target.ColCount() * target.RowCount(), static_cast<int>(want.size())) << variant;
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < target.ColCount(); ++c)
                    EXPECT_EQ(target.Cells(c, r), want[static_cast<size_t>(r * target.ColCount() + c)])
                        << take << " " << variant << " " << c << "," << r;
        }
    }
}

TEST(CellStoreShare, CopyCellsOfARowKeepTargetsOfEmptySources) {
    const std::u16string big(70000, u'q');
    TCellStore src;
    src.Set(1, 3, u"one two");
    src.Set(2, 3, u"ab");
    src.Set(4, 3, big);
    TCellStore dst;
    for (int c = 0; c < 8; ++c)
        dst.Set(c, 0, u"old" + std::u16string(1, char16_t(u'0' + c)));
    dst.CopyCells(2, 0, src, 0, 3, 6); // source columns 0..5 into 2..7
    const std::u16string want[] = {u"old0", u"old1", u"old2", u"one two", u"ab", u"old5", big, u"old7"};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(dst.Get(c, 0), want[c]) << c;
    // A row with nothing to copy changes nothing, and a new row is made only for texts.
    dst.CopyCells(0, 9, src, 0, 0, 5);
    EXPECT_EQ(dst.StoredRows(), 1);
    src.Clear();
    EXPECT_EQ(dst.Get(3, 0), u"one two");
    EXPECT_EQ(dst.Get(6, 0), big);
}

// A value repeated down a column is kept once, whatever comes between its repeats; the cells that
// share it change, clear and survive the store's rebuilding of its texts one by one.
TEST(CellStoreShare, ValuesRepeatedDownAColumnAreKeptOnce) {
    const std::u16string cities[] = {u"Paris", u"Lima", u"Quito", u"Accra"};
    TCellStore store;
    constexpr int kRows = 20000;
    for (int r = 0; r < kRows; ++r) {
        store.Set(0, r, cities[(r * 7) % 4]);
        store.Set(1, r, Text(r)); // distinct: each kept
    }
    const size_t distinct = kRows * Text(kRows).size();
    EXPECT_LT(store.ArenaUnits(), distinct + 64) << "the repeats are kept once";
    store.Set(0, 3, u"Oslo");
    store.Set(0, 4, u"");
    for (int r = 0; r < kRows; ++r)
        if (r != 3 && r != 4) ASSERT_EQ(store.Get(0, r), cities[(r * 7) % 4]) << r;
    EXPECT_EQ(store.Get(0, 3), u"Oslo");
    EXPECT_EQ(store.Get(0, 4), u"");
    // Rewriting the distinct column over and over leaves dead text behind until the store rebuilds;
    // the shared city texts come through that as they were, and still shared.
    for (int round = 0; round < 8; ++round)
        for (int r = 0; r < kRows; ++r)
            store.Set(1, r, Text(r + round * kRows));
    for (int r = 5; r < kRows; ++r)
        ASSERT_EQ(store.Get(0, r), cities[(r * 7) % 4]) << r;
    EXPECT_LT(store.ArenaUnits(), 4 * distinct);
}

// A value that comes back only after hundreds of others (a day of the year, an amount) is kept once
// as well in the first columns of a table; columns past them keep every text right all the same.
TEST(CellStoreShare, ValuesComingBackAfterHundredsOfOthersAreKeptOnce) {
    constexpr int kRows = 20000, kDays = 336;
    const auto day = [](int r) { return u"2024-" + Text((r * 7919) % kDays, 5); }; // 10 units
    for (const int col : {0, 9, 40}) {
        TCellStore store;
        for (int r = 0; r < kRows; ++r)
            store.Set(col, r, day(r));
        for (int r = 0; r < kRows; ++r)
            ASSERT_EQ(store.Get(col, r), day(r)) << col << " " << r;
        if (col < 16) EXPECT_LT(store.ArenaUnits(), size_t(kRows) * 10 / 8) << col;
        // A store moved on keeps its texts; setting more in it works as before.
        TCellStore moved(std::move(store));
        moved.Set(col, kRows, day(1));
        EXPECT_EQ(moved.Get(col, kRows), day(1));
        EXPECT_EQ(moved.Get(col, 5), day(5));
    }
}

// Whole rows stacked into an empty store (as a merge does) share their slots with the source; each
// side's later changes stay its own, and the shared rows outlive the source and survive every edit.
TEST(CellStoreShare, StackedRowsShareSlotsUntilEitherSideChanges) {
    const std::u16string big(70000, u'z');
    auto tab = std::make_unique<TCellStore>();
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 4; ++c)
            tab->Set(c, r, c == 3 ? u"ab" : Text(r * 10 + c));
    tab->Set(2, 7, big); // a row with a long text is copied, not shared
    auto want = [&](int c, int r) -> std::u16string {
        return c == 3 ? u"ab" : c == 2 && r == 7 ? big : Text(r * 10 + c);
    };
    TCellStore merged;
    for (int r = 0; r < 50; ++r)
        merged.CopyCells(0, r, *tab, 0, r, 3 + (r & 1)); // odd rows whole, even rows without the last column
    // A third store stacks rows of the merged one: rows shared from a share.
    TCellStore again;
    for (int r = 0; r < 50; ++r)
        again.CopyCells(0, r, merged, 0, r, 4);

    // The source changes its rows in every way; the copies keep what they took.
    tab->Set(0, 1, u"changed in the tab");
    tab->Set(1, 2, u"");
    tab->DeleteCols(0, 1);
    tab->InsertCols(0, 2);
    tab->Set(9, 3, u"wider");
    tab->DeleteRows(10, 5);
    tab->Truncate(3, 40);
    // The copies change theirs in their own ways.
    merged.Set(0, 4, u"changed in the merge");
    merged.Set(1, 5, u"");
    merged.Set(6, 6, u"past the end");
    merged.DeleteCols(3, 1);
    merged.InsertRows(0, 1);
    tab.reset();
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 4; ++c) {
            const std::u16string expect = c == 3 && !(r & 1) ? u"" : want(c, r);
            ASSERT_EQ(again.Get(c, r), expect) << c << "," << r;
            const std::u16string inMerged = r == 4 && c == 0   ? u"changed in the merge"
                                            : r == 5 && c == 1 ? u""
                                            : c == 3           ? u""
                                                               : want(c, r);
            ASSERT_EQ(merged.Get(c, r + 1), inMerged) << c << "," << r;
        }
    EXPECT_EQ(merged.Get(5, 7), u"past the end"); // column 6 moved left by the deleted column
    ExpectRowViewsAsGet(again, 50, 6);
    ExpectRowViewsAsGet(merged, 51, 6);

    // Copies, compaction and single-cell copies read shared rows through their origin.
    TCellStore copy(again);
    again.Clear();
    for (int round = 0; round < 10; ++round)
        for (int r = 0; r < 50; ++r)
            copy.Set(5, r, Text(round * 100 + r, 3000)); // dead text enough to rebuild the arena
    TCellStore single;
    single.CopyCell(0, 0, copy, 1, 9);
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(copy.Get(c, r), want(c, r)) << c << "," << r;
    EXPECT_EQ(single.Get(0, 0), want(1, 9));
    ExpectRowViewsAsGet(copy, 50, 6);
}

// A text kept by SetKept is shared from where it is kept only by a text whose units it holds there:
// texts alike but in one unit, or at both ends, or of another length stay texts of their own, and a
// place that is void (past the texts written, after the store let go of its texts) shares nothing.
TEST(CellStoreShare, KeptTextsAreSharedOnlyByTheSameText) {
    TCellStore store;
    const uint32_t at = store.SetKept(0, 0, u"PRD-09494");
    const size_t units = store.ArenaUnits();
    EXPECT_TRUE(store.ShareKept(0, 1, at, u"PRD-09494"));
    EXPECT_EQ(store.Get(0, 1), u"PRD-09494");
    EXPECT_EQ(store.ArenaUnits(), units) << "shared, not stored again";
    const std::u16string others[] = {u"PRD-01494", u"QRD-09494",
                                     u"PRD-09495", u"PRD-094940",
                                     u"prd-09494", u"PRD-09494 and a good deal more text than was kept here"};
    int row = 2;
    for (const auto& t : others) {
        if (!store.ShareKept(0, row, at, t)) store.SetKept(0, row, t);
        EXPECT_EQ(store.Get(0, row), t);
        ++row;
    }
    // Places no text was kept at.
    for (const uint32_t bad : {~uint32_t(0), uint32_t(1) << 18, at + 100000, uint32_t(4090), uint32_t(262140)})
        EXPECT_FALSE(store.ShareKept(0, 50, bad, u"PRD-09494")) << bad;
    EXPECT_TRUE(store.IsEmpty(0, 50));
    // The cells that share a text keep it whatever becomes of the one it was kept for.
    store.Set(0, 0, u"changed");
    EXPECT_EQ(store.Get(0, 1), u"PRD-09494");
    const uint64_t era = store.TextsEra();
    store.Clear();
    EXPECT_NE(store.TextsEra(), era);
    EXPECT_FALSE(store.ShareKept(0, 0, at, u"PRD-09494"));
    store.SetKept(0, 0, u"abcd");
    EXPECT_NE(store.TextsEra(), era) << "a new arena is a new era";
}

// A megabyte of text shown by thousands of cells must be held once: every way a cell takes a long
// text of another cell (a copy in the store, from another store, a row copied, the store copied, the
// same text set again) shares its characters, and changing one cell leaves the others as they were.
TEST(CellStoreShare, ALongTextIsHeldOnceByEveryCellThatTakesIt) {
    const std::u16string big(300000, u'm');
    TCellStore src;
    src.Set(0, 0, big);
    const char16_t* held = src.Get(0, 0).data();
    src.CopyCell(1, 0, src, 0, 0);
    src.Set(2, 0, big);
    src.Set(0, 1, std::u16string(big)); // the same characters from elsewhere
    TCellStore other;
    other.CopyCell(0, 0, src, 0, 0);
    other.CopyCells(0, 1, src, 0, 0, 3);
    const TCellStore copied(other);
    for (const auto& [store, col, row] : std::vector<std::tuple<const TCellStore*, int, int>>{
             {&src, 1, 0}, {&src, 2, 0}, {&src, 0, 1}, {&other, 0, 0}, {&other, 2, 1}, {&copied, 1, 1}}) {
        EXPECT_EQ(store->Get(col, row).data(), held) << col << "," << row;
        EXPECT_EQ(store->Length(col, row), big.size());
    }
    src.Set(0, 0, u"changed");
    src.Clear();
    EXPECT_EQ(other.Get(0, 0), big);
    EXPECT_EQ(copied.Get(2, 1), big);
}

// Rows stacked a run at a time hold what the same rows stacked one by one hold, whatever the rows:
// empty ones, ones ending in empty cells, one with a long text, ones shared from a third store, rows
// cut at fewer columns, and runs into rows the target holds already; and they keep it when the
// source changes or goes.
TEST(CellStoreShare, RowsStackedAtOnceHoldWhatRowByRowCopiesHold) {
    const std::u16string big(70000, u'z');
    TCellStore third;
    for (int r = 0; r < 10; ++r)
        third.Set(1, r, Text(900 + r));
    auto tab = std::make_unique<TCellStore>();
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 4; ++c)
            if (r % 7 != 3 && !(c == 3 && r % 3 == 0)) tab->Set(c, r, Text(r * 10 + c, c == 2 ? 2 : 8));
    tab->Set(2, 12, big);
    for (int r = 20; r < 30; ++r)
        tab->CopyCells(0, r, third, 0, r - 20, 2); // rows shared from the third store
    struct TCase {
        int32_t Row, SrcRow, Count, Cols;
        bool Filled; // the target holds rows there already
    };
    const TCase cases[] = {
        {1, 0, 40, 4, false}, {1, 5, 30, 2, false}, {0, 10, 20, 4, true}, {3, 0, 40, 3, true}, {1, 39, 1, 4, false},
    };
    for (const TCase& k : cases) {
        TCellStore atOnce, oneByOne;
        for (TCellStore* s : {&atOnce, &oneByOne}) {
            s->Set(0, 0, u"header");
            if (k.Filled)
                for (int r = 0; r < 50; ++r)
                    s->Set(3, r, u"kept");
        }
        atOnce.CopyRows(k.Row, *tab, k.SrcRow, k.Count, k.Cols);
        for (int32_t i = 0; i < k.Count; ++i)
            oneByOne.CopyCells(0, k.Row + i, *tab, 0, k.SrcRow + i, k.Cols);
        ASSERT_EQ(atOnce.StoredRows(), oneByOne.StoredRows()) << k.Row << "," << k.SrcRow;
        for (int32_t r = 0; r < oneByOne.StoredRows(); ++r) {
            ASSERT_EQ(atOnce.RowWidth(r), oneByOne.RowWidth(r)) << r;
            for (int c = 0; c < 5; ++c)
                ASSERT_EQ(atOnce.Get(c, r), oneByOne.Get(c, r)) << c << "," << r;
        }
    }
    // Into itself, rows below its own.
    TCellStore self(*tab);
    self.CopyRows(40, self, 0, 40, 4);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(self.Get(c, r + 40), tab->Get(c, r)) << c << "," << r;

    TCellStore merged;
    merged.CopyRows(0, *tab, 0, 40, 4);
    std::vector<std::u16string> before;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 4; ++c)
            before.emplace_back(tab->Get(c, r));
    tab->Set(0, 1, u"changed in the tab");
    tab->DeleteCols(0, 1);
    tab->Set(1, 2, u"");
    tab.reset();
    third.Clear();
    size_t i = 0;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(merged.Get(c, r), before[i++]) << c << "," << r;
    ExpectRowViewsAsGet(merged, 40, 4);
}
