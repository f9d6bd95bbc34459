/*
 * Edits rich strings and checks that their formatting runs stay attached to the right characters.
 * WithRuns names each font after the position where its run began, so after an operation Starts
 * shows where the runs went and FontNames shows which source runs they were. Substring, replace,
 * trim and concatenation are covered this way. The remaining tests deal with run lookup, equality,
 * range checks and the storage that copies share.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/RichString.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ValueTestHelpers.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::NamedFont;

namespace {

// Runs at the given characters, each with a font named after its position.
TRichString WithRuns(const char16_t* text, std::initializer_list<int32_t> starts) {
    std::vector<TRTFRun> runs;
    for (int32_t s : starts) {
        std::u16string name = u"F";
        // Adds one character to '0', so the name is a readable digit for positions 0 to 9 only.
        name += static_cast<char16_t>(u'0' + s);
        runs.push_back(TRTFRun::Create(s, NamedFont(name.c_str())));
    }
    return TRichString::CreateWithRuns(text, runs);
}

std::vector<int32_t> Starts(const TRichString& s) {
    std::vector<int32_t> out;
    for (const TRTFRun& r : s.GetRTFRuns())
        out.push_back(r.FirstChar);
    return out;
}

std::vector<std::u16string> FontNames(const TRichString& s) {
    std::vector<std::u16string> out;
    for (const TRTFRun& r : s.GetRTFRuns())
        out.push_back(r.Font.Name);
    return out;
}

} // namespace

TEST(RichString, SubstringMovesTheRunsWithTheText) {
    const TRichString s = WithRuns(u"abcdefg", {0, 4, 5, 6});
    // Cuts out characters 2 to 4. The run from 0 covers the cut's first character and is moved to
    // its start, the run at 4 becomes 2, and the run at 5, right at the end of the cut, is kept as
    // 3.
    const TRichString sub = s.Substring(2, 3);
    EXPECT_EQ(sub.Value(), u"cde");
    EXPECT_EQ(Starts(sub), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(FontNames(sub), (std::vector<std::u16string>{u"F0", u"F4", u"F5"}));

    // A run at the start is taken as it is, not doubled.
    EXPECT_EQ(Starts(s.Substring(4, 2)), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(s.SubstringFrom(5).Value(), u"fg");
    // Subtracting 5 from the runs at 5 and 6 gives 0 and 1; no earlier run is added, because one
    // starts exactly at the cut.
    EXPECT_EQ(Starts(s.SubstringFrom(5)), (std::vector<int32_t>{0, 1}));
    // Bounds outside the text are clipped.
    EXPECT_EQ(s.Substring(5, 100).Value(), u"fg");
    EXPECT_EQ(s.Substring(100, 1).Value(), u"");
    // The source never changes.
    EXPECT_EQ(Starts(s), (std::vector<int32_t>{0, 4, 5, 6}));
}

// A run at the start of an occurrence stays with it and moves by the changes made before it. In
// the first case each "b" grows by 2: the run at 1 stays, while the run at 3 has one replacement
// before it and lands at 5.
TEST(RichString, ReplaceMovesRunsByTheLengthChange) {
    struct Case {
        const char16_t* text;
        std::initializer_list<int32_t> runs;
        const char16_t* oldText;
        const char16_t* newText;
        const char16_t* expectedText;
        std::vector<int32_t> expectedRuns;
    } cases[] = {
        {u"abab", {0, 1, 3}, u"b", u"xyz", u"axyzaxyz", {0, 1, 5}},
        // A run inside a replaced occurrence is dropped.
        {u"abcd", {0, 2}, u"bc", u"X", u"aXd", {0}},
        // Shrinking to nothing: runs that meet at one place keep the later one.
        {u"axb", {0, 1, 2}, u"x", u"", u"ab", {0, 1}},
        // Runs of the tail follow only when text is left after the last occurrence.
        {u"ab", {0, 2}, u"b", u"cc", u"acc", {0}},
        {u"abc", {0, 2}, u"a", u"", u"bc", {0, 1}},
        {u"nothing", {0, 3}, u"z", u"y", u"nothing", {0, 3}},
    };
    for (const auto& c : cases) {
        const TRichString r = WithRuns(c.text, c.runs).Replace(c.oldText, c.newText);
        EXPECT_EQ(r.Value(), c.expectedText);
        EXPECT_EQ(Starts(r), c.expectedRuns) << std::string(c.expectedText, c.expectedText + r.Length());
    }
}

TEST(RichString, ReplaceIgnoringCaseKeepsTheSourceCharacters) {
    const TRichString r = TRichString(u"One one ONE").ReplaceFrom(u"one", u"1", true);
    EXPECT_EQ(r.Value(), u"1 1 1");
    // Without a match the text comes back with its own capitals, so ignoring case affects the
    // search and not the result.
    EXPECT_EQ(TRichString(u"aAa").ReplaceFrom(u"x", u"y", true).Value(), u"aAa");
    // Replace compares exactly, so only the capital in the middle is replaced.
    EXPECT_EQ(TRichString(u"aAa").Replace(u"A", u"b").Value(), u"aba");
    EXPECT_TRUE(TRichString().Replace(u"a", u"b").IsEmpty());
}

TEST(RichString, RightTrimAndRunLookup) {
    EXPECT_TRUE(TRichString(u"   ").RightTrim().IsEmpty());
    // The trimmed text has length 1. The run at 1 sits right at the new end and is kept, the one
    // at 2 lies beyond it and is dropped.
    const TRichString t = WithRuns(u"a  ", {0, 1, 2}).RightTrim();
    EXPECT_EQ(t.Value(), u"a");
    EXPECT_EQ(Starts(t), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(TRichString(u"a\t").RightTrim().Value(), u"a\t"); // only U+0020 is trimmed

    // The lookup returns the index of the last run that starts at or before the character, or -1
    // before the first run. For character 5 that is index 1, the run at 4. A position past the
    // text gives the last run instead of an error.
    const TRichString s = WithRuns(u"abcdefgh", {2, 4, 6});
    EXPECT_EQ(s.RunIndexAt(1), -1);
    EXPECT_EQ(s.RunIndexAt(2), 0);
    EXPECT_EQ(s.RunIndexAt(5), 1);
    EXPECT_EQ(s.RunIndexAt(7), 2);
    EXPECT_EQ(s.RunIndexAt(100), 2);
    EXPECT_EQ(TRichString(u"x").RunIndexAt(0), -1);
}

TEST(RichString, ConcatShiftsTheOtherRuns) {
    const TRichString a = WithRuns(u"ab", {1});
    const TRichString b = WithRuns(u"cd", {0, 1});
    // The second string's runs move by the first one's length of 2, so 0 and 1 become 2 and 3.
    const TRichString c = a.Concat(b);
    EXPECT_EQ(c.Value(), u"abcd");
    EXPECT_EQ(Starts(c), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(TRichString().Concat(b), b);
    EXPECT_EQ(a.Concat(TRichString()), a);
}

TEST(RichString, EqualityCountsRunsAndAccessorsAreRangeChecked) {
    EXPECT_EQ(TRichString(u"ab"), TRichString(u"ab"));
    EXPECT_FALSE(TRichString(u"ab") == TRichString(u"aB"));
    EXPECT_FALSE(WithRuns(u"ab", {0}) == TRichString(u"ab"));
    // These two differ in the font as well as in the start, since WithRuns derives the font name
    // from the position.
    EXPECT_FALSE(WithRuns(u"ab", {0}) == WithRuns(u"ab", {1}));
    EXPECT_EQ(WithRuns(u"ab", {0, 1}), WithRuns(u"ab", {0, 1}));
    EXPECT_TRUE(TRichString(u"").IsEmpty());

    const TRichString s = WithRuns(u"ab", {0});
    EXPECT_EQ(s.CharAt(1), u'b');
    // Valid positions run from 0 to one less than the length; the length itself raises an error
    // and does not yield a terminator.
    EXPECT_ENGINE_ERROR(s.CharAt(2), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(s.CharAt(-1), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(s.GetRTFRun(1), TEngineError::RangeCheck);
}

TEST(RichString, CopiesShareTheirStorage) {
    const TRichString s = WithRuns(u"a long enough text to live on the heap", {0, 3});
    const TRichString copy = s;
    // Compares addresses, not contents: a copy has to refer to the same text object and, below,
    // the same run list.
    EXPECT_EQ(&copy.Value(), &s.Value());
    EXPECT_EQ(copy.SharedRuns(), s.SharedRuns());
    TRichString changed = copy;
    // Changing one copy must detach it first; otherwise the source would lose its text and both
    // runs through the shared storage.
    changed.SetPlain(u"other");
    EXPECT_EQ(s.Value(), u"a long enough text to live on the heap");
    EXPECT_EQ(s.RunCount(), 2);
}
