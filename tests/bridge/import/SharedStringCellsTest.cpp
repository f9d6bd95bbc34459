// The first grid cell of each shared string (by string and XF), which later cells of the same
// string copy instead of reading its text again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bridge/import/SharedStringCells.h"

namespace sorvelin {
namespace {

using bridge::TSharedStringCells;

TEST(SharedStringCells, FirstCellOfAStringAndXfIsKeptAndNumbered) {
    TSharedStringCells cells(true);
    const int a = 0, b = 0; // two strings: their addresses are their identities
    EXPECT_FALSE(cells.Knows(&a, 5));
    EXPECT_EQ(cells.Add(&a, 5, 3, 10), 0);
    EXPECT_EQ(cells.Add(&b, 5, 4, 10), 1);
    // Known once, and only with its own XF.
    EXPECT_EQ(cells.Add(&a, 5, 7, 11), -1);
    ASSERT_TRUE(cells.Knows(&a, 5));
    const TSharedStringCells::TFirstCell first = cells.Cell(&a, 5);
    EXPECT_EQ(first.Col, 3);
    EXPECT_EQ(first.Row, 10);
    EXPECT_EQ(first.Number, 0);
    EXPECT_FALSE(cells.Knows(&a, 6));
    ASSERT_TRUE(cells.Knows(&b, 5));
    EXPECT_EQ(cells.Cell(&b, 5).Col, 4);
}

TEST(SharedStringCells, AStringMetInARowIsKnownUntilTheRowEndsWithoutItsCell) {
    TSharedStringCells cells(true);
    const int s = 0, t = 0;
    cells.Met(&s, 1);
    cells.Met(&t, 1);
    // Noted: the later cells of the row copy it, once the grid takes its first cell.
    ASSERT_TRUE(cells.Knows(&s, 1));
    EXPECT_EQ(cells.Cell(&s, 1).Col, TSharedStringCells::kNoCell);
    EXPECT_EQ(cells.Add(&s, 1, 2, 1), 0);
    EXPECT_EQ(cells.Cell(&s, 1).Col, 2);
    // t's cell was never taken (past the grid's last column): the next row reads it again.
    cells.EndRow();
    EXPECT_TRUE(cells.Knows(&s, 1));
    EXPECT_FALSE(cells.Knows(&t, 1));
    EXPECT_EQ(cells.Add(&t, 1, 1, 2), 1);
    EXPECT_TRUE(cells.Knows(&t, 1));

    // Where the grid leaves out columns on the left, a row's first cell of a string may not be
    // taken: nothing is noted ahead.
    TSharedStringCells notWithin(false);
    notWithin.Met(&s, 1);
    EXPECT_FALSE(notWithin.Knows(&s, 1));
}

TEST(SharedStringCells, TheTableGrowsKeepingEveryString) {
    TSharedStringCells cells(true);
    std::vector<char> strings(5000);
    for (size_t i = 0; i < strings.size(); ++i)
        ASSERT_EQ(cells.Add(&strings[i], 0, 1, static_cast<int32_t>(i)), static_cast<int32_t>(i));
    for (size_t i = 0; i < strings.size(); ++i) {
        ASSERT_TRUE(cells.Knows(&strings[i], 0));
        EXPECT_EQ(cells.Cell(&strings[i], 0).Row, static_cast<int32_t>(i));
    }
}

} // namespace
} // namespace sorvelin
