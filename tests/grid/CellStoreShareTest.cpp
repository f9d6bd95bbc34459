#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "grid/CellStore.h"

using namespace sorvelin::grid;

namespace {
std::u16string Text(int i, size_t len = 8) {
    const std::string digits = std::to_string(i);
    std::u16string t = u"t" + std::u16string(digits.begin(), digits.end());
    t.resize(std::max(len, t.size()), u'x');
    return t;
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
