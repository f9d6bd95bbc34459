/*
 * Checks the bookkeeping that renumbers defined names: deletions are recorded by index, and a
 * name's new index is its old one less the deletions counted up to it.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/DeletedRanges.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

TEST(DeletedRangesTest, RenumbersNamesAfterDeletedOnes) {
    TDeletedRanges d(5, nullptr, nullptr);
    EXPECT_FALSE(d.AnyDeleted());
    d.AddDeletedName(1);
    d.AddDeletedName(3);
    d.AddDeletedName(7); // past the names: nothing
    // Names 1 and 3 are deleted, and the count includes the name itself, so index 4 becomes 4 - 2
    // = 2.
    const int expected[] = {0, 1, 1, 2, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d.GetDeletedUpTo(i), expected[i]);
    EXPECT_EQ(4 - d.GetDeletedUpTo(4), 2);
    EXPECT_EQ(2 - d.GetDeletedUpTo(2), 1);
    EXPECT_TRUE(d.AnyDeleted());
    d.SetReferenced(2);
    EXPECT_TRUE(d.IsReferenced(2));
    EXPECT_FALSE(d.IsReferenced(0));
    EXPECT_ENGINE_ERROR(d.IsReferenced(5), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(d.AddDeletedName(-1), TEngineError::RangeCheck);

    TDeletedRanges none(0, nullptr, nullptr);
    EXPECT_FALSE(none.AnyDeleted());
}
