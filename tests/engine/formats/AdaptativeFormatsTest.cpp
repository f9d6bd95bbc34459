/*
 * Checks the spacing characters and fill position kept beside a formatted text, each tied to an
 * offset in that text. Edits to the text must be mirrored by shifts and deletions here, because
 * ApplySpacing at the end writes the characters back by offset alone.
 */
#include "engine/formats/AdaptativeFormats.h"

#include <gtest/gtest.h>

using namespace sorvelin::engine;

namespace {
std::vector<TCharAndPos> AdaptativeEntries(std::initializer_list<std::pair<int, const char16_t*>> list) {
    std::vector<TCharAndPos> r;
    for (auto& [pos, chars] : list)
        r.push_back(TCharAndPos{pos, chars});
    return r;
}
} // namespace

TEST(AdaptativeFormats, SpacingStaysOrderedAndUnique) {
    TAdaptativeFormats a;
    EXPECT_TRUE(a.IsEmpty());
    a.SetSpacing(u"b", 5);
    a.SetSpacing(u"a", 2);
    a.SetSpacing(u"c", 5);              // replaces
    a.AddSpacing(u"x\U0001F600", 1, 9); // a surrogate pair is kept whole
    a.AddSpacing(u"xy", 7, 1);          // outside the text: nothing
    EXPECT_EQ(a.Spacing, AdaptativeEntries({{2, u"a"}, {5, u"c"}, {9, u"\U0001F600"}}));
    EXPECT_FALSE(a.IsEmpty());
}

// Offsets after a removed stretch move back by its length. Delete(3, 2) takes out 3 and 4, so the
// fill at 4 becomes -1, meaning none, and the bracket at 6 lands on 4.
TEST(AdaptativeFormats, ShiftsFollowInsertionsAndDeletions) {
    TAdaptativeFormats a;
    a.FillPos = 4;
    a.SetSpacing(u"(", 0);
    a.SetSpacing(u")", 6);
    a.InsertShift(0); // a leading minus
    EXPECT_EQ(a.FillPos, 5);
    EXPECT_EQ(a.Spacing, AdaptativeEntries({{1, u"("}, {7, u")"}}));

    a.Delete(1, 1); // the entry at the removed position goes
    EXPECT_EQ(a.Spacing, AdaptativeEntries({{6, u")"}}));
    EXPECT_EQ(a.FillPos, 4);
    a.Delete(3, 2); // the fill character itself goes
    EXPECT_EQ(a.FillPos, -1);
    EXPECT_EQ(a.Spacing, AdaptativeEntries({{4, u")"}}));
    a.Delete(4, 1);
    EXPECT_TRUE(a.IsEmpty());
}

TEST(AdaptativeFormats, AppendSubRangeAndApply) {
    TAdaptativeFormats a;
    a.SetSpacing(u"(", 0);
    TAdaptativeFormats b;
    b.FillPos = 1;
    b.SetSpacing(u")", 2);
    a.Append(b, 3);
    EXPECT_EQ(a.FillPos, 4);
    EXPECT_EQ(a.Spacing, AdaptativeEntries({{0, u"("}, {5, u")"}}));
    TAdaptativeFormats c;
    c.FillPos = 0;
    a.Append(c, 10); // the first fill wins
    EXPECT_EQ(a.FillPos, 4);

    // The range covers 3 to 5 and is rebased to its start: fill 4 becomes 1 and the bracket at 5
    // becomes 2.
    const TAdaptativeFormats sub = a.SubRange(3, 3);
    EXPECT_EQ(sub.FillPos, 1);
    EXPECT_EQ(sub.Spacing, AdaptativeEntries({{2, u")"}}));
    EXPECT_TRUE(TAdaptativeFormats().SubRange(0, 5).IsEmpty());
    EXPECT_EQ(a.SubRange(1, 2).FillPos, -1);

    // Entry 5 overwrites whatever stands there, here the digit 3, so the length stays the same.
    EXPECT_EQ(a.ApplySpacing(u" 12* 3 "), u"(12* ) ");
    EXPECT_EQ(TAdaptativeFormats().ApplySpacing(u" 1 "), u" 1 ");
    TAdaptativeFormats wide;
    wide.SetSpacing(u"\U0001F600", 0);
    EXPECT_EQ(wide.ApplySpacing(u" 5"), u"\U0001F6005"); // the digit after the blank stays
}
