/*
 * Checks wildcard matching over a whole text, wildcard search inside a text, and the keyword
 * switches that map exact texts to numbers. Matching and searching take the same patterns and a
 * comparison mode, where 3 ignores case and 0 does not. The switches give 0 for a text they do not
 * know.
 */
#include <gtest/gtest.h>

#include "engine/foundation/StringSwitch.h"
#include "engine/foundation/Wildcard.h"

using namespace sorvelin::engine;

TEST(Wildcard, WholeTextMatching) {
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        // A tilde before a star or question mark makes it literal even without this flag. With the
        // flag a tilde also vanishes before other characters, so a~b matches ab and ~~ matches a
        // single tilde.
        bool tilde;
        bool expected;
    } cases[] = {
        {u"a*c", u"abc", false, true},    {u"a*c", u"ac", false, true},  {u"a*c", u"abcd", false, false},
        {u"a?c", u"abc", false, true},    {u"a?c", u"ac", false, false}, {u"~*", u"*", false, true},
        {u"~*", u"x", false, false},      {u"~?", u"?", false, true},    {u"~?", u"x", false, false},
        {u"~~", u"~", true, true},        {u"~~", u"~~", false, true},   {u"a~b", u"a~b", false, true},
        {u"a~b", u"ab", true, true},      {u"ab~", u"ab", true, true}, // a final tilde is dropped in tilde mode
        {u"A*C", u"abc", false, true},    {u"*", u"", false, true},      {u"", u"", false, true},
        {u"", u"a", false, false},        {u"*b*", u"abc", false, true}, {u"a*b*c", u"aXbYbc", false, true},
        {u"a*bc", u"abcbc", false, true}, // the last segment ends the text
        {u"?", u"", false, false},        {u"*?", u"", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text, 3, c.tilde), c.expected)
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)) << " vs "
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

TEST(Wildcard, CaseCountsOnlyUnderAnExactMode) {
    EXPECT_TRUE(WildcardMatch(u"\u00c9T*", u"\u00e9t\u00e9", 3, false));
    EXPECT_FALSE(WildcardMatch(u"A*C", u"abc", 0, false));
}

TEST(Wildcard, IndexOfSearchesFromTheStart) {
    EXPECT_EQ(WildcardIndexOf(u"b?d", u"abcde", 0, 3), 1);
    // The only match begins at 1, before the start index 2, so nothing is found.
    EXPECT_EQ(WildcardIndexOf(u"b?d", u"abcde", 2, 3), -1);
    EXPECT_EQ(WildcardIndexOf(u"*d", u"abcde", 0, 3), 0);
    EXPECT_EQ(WildcardIndexOf(u"*d", u"abcde", 2, 3), 0); // a leading star reports 0
    EXPECT_EQ(WildcardIndexOf(u"*x", u"abcde", 0, 3), -1);
    EXPECT_EQ(WildcardIndexOf(u"", u"abc", 0, 3), 0);
    EXPECT_EQ(WildcardIndexOf(u"c*", u"abcde", 0, 3), 2);
    EXPECT_EQ(WildcardIndexOf(u"D", u"abcde", 1, 3), 3);
    EXPECT_EQ(WildcardIndexOf(u"~*", u"a*b", 0, 3), 1);
    // A start index past the end of the text gives -1 and no error.
    EXPECT_EQ(WildcardIndexOf(u"?", u"abc", 9, 3), -1);
}

// Keywords are compared exactly: a capital letter or a trailing space is enough to get 0. Callers
// that want case ignored must bring the text into the keyword's own form first.
TEST(StringSwitch, KeywordsGiveTheirNumbersAndOtherTextsZero) {
    EXPECT_EQ(StructRefKeywordId(u"#this row"), 24);
    EXPECT_EQ(StructRefKeywordId(u"#This Row"), 0);
    EXPECT_EQ(FontAttributeId(u"point-size"), 71);
    EXPECT_EQ(CellInfoTypeId(u"contents"), 51);
    EXPECT_EQ(HtmlColorNameId(u"fuchsia"), 56);
    EXPECT_EQ(HtmlTagId(u"/h3"), 11);
    EXPECT_EQ(HtmlTagId(u"h3"), 61);
    EXPECT_EQ(HtmlTagId(u"s"), 77);
    EXPECT_EQ(HtmlTagId(u"B"), 0);
    EXPECT_EQ(HtmlTagId(u"b "), 0);
    EXPECT_EQ(BuiltInNameId(u"_xlnm.Print_Area"), 39);
    EXPECT_EQ(BuiltInNameId(u"_xlnm.print_area"), 0);
    EXPECT_EQ(BoolTextId(u"off"), 69);
    EXPECT_EQ(BoolTextId(u""), 0);
    // One numbering: a keyword of one switch is no keyword of another.
    EXPECT_EQ(HtmlColorNameId(u"b"), 0);
    EXPECT_EQ(FontAttributeId(u"red"), 0);
}
