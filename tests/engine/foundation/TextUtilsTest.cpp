/*
 * Exercises the text helpers on UTF-16 strings: classifying and casing characters, searching,
 * comparing, editing and splitting. Many helpers take an integer mode that decides how letters
 * match. In the comparison cases 4 is exact, 5 ignores case in ASCII alone, 3 ignores it for
 * accented letters too, and 2 follows the order of the locale. Positions count code units, and a
 * start outside the text raises a range error in the cases tried here.
 */
#include "engine/foundation/TextUtils.h"

#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

using Parts = std::vector<std::u16string>;

TEST(TextUtils, Characters) {
    EXPECT_TRUE(IsLetterChar(u'\u00e9'));
    EXPECT_TRUE(IsLetterChar(u'\u4e2d'));
    EXPECT_FALSE(IsLetterChar(u'1'));
    EXPECT_TRUE(IsDigitChar(u'\u0663'));  // Arabic-Indic three
    EXPECT_FALSE(IsDigitChar(u'\u00b2')); // superscript two is no decimal digit
    EXPECT_TRUE(IsLetterOrDigitChar(u'7'));
    for (char16_t c : {u'\t', u'\r', u' ', u'\u0085', u'\u00a0', u'\u2028', u'\u3000'})
        EXPECT_TRUE(IsWhiteSpaceChar(c));
    EXPECT_FALSE(IsWhiteSpaceChar(u'\u200b'));
    // 13 is the last value accepted; 14 is already outside, although it is a control character as
    // well.
    EXPECT_TRUE(IsLowControlChar(13));
    EXPECT_FALSE(IsLowControlChar(14));
    EXPECT_EQ(UpperChar(u'\u00e9'), u'\u00c9');
    EXPECT_EQ(LowerCharLoc(u'\u0130', 0x41F), u'i');

    // Three code units: the letter at 0, the lead surrogate at 1 and the trail at 2. Reading a
    // code point at 1 therefore takes two units, and position 3 is past the end.
    const std::u16string text = u"a\U0001F600";
    EXPECT_TRUE(IsSurrogatePairAt(text, 1));
    EXPECT_FALSE(IsSurrogatePairAt(text, 2));
    EXPECT_EQ(CodePointAt(text, 1), U'\U0001F600');
    EXPECT_ENGINE_ERROR(CodePointAt(text, 2), TEngineError::RangeCheck); // a lone trail surrogate
    EXPECT_ENGINE_ERROR(CodePointAt(text, 3), TEngineError::RangeCheck);
    EXPECT_EQ(CodePointToText(U'\U0001F600'), u"\U0001F600");
}

TEST(TextUtils, CaseMapping) {
    // With true, one letter may grow into two, so the result can be longer than the input; with
    // false the sharp s stays as it is.
    EXPECT_EQ(ToUpperStr(u"stra\u00dfe", true), u"STRASSE");
    EXPECT_EQ(ToUpperStr(u"stra\u00dfe", false), u"STRA\u00dfE");
    // Lower-cases the ASCII letter and leaves the accented capital alone.
    EXPECT_EQ(ToLowerInv(u"\u00c9A"), u"\u00c9a");
    // These mode numbers are not those of the comparisons: 0 raises ASCII letters, 1 raises
    // accented ones too, and an unknown mode returns the text unchanged.
    EXPECT_EQ(ToUpperMode(u"\u00e9a", 0), u"\u00e9A");
    EXPECT_EQ(ToUpperMode(u"\u00e9a", 1), u"\u00c9A");
    EXPECT_EQ(ToUpperMode(u"\u00e9a", 7), u"\u00e9a");
}

TEST(TextUtils, SearchesUnderModes) {
    // An empty search text is found at the place where the search starts, even in an empty string.
    EXPECT_EQ(IndexOfStr(u"abc", u"", 4), 0);
    EXPECT_EQ(IndexOfStr(u"", u"", 4), 0);
    EXPECT_EQ(IndexOfStr(u"Sheet1!A1", u"!", 4), 6);
    EXPECT_EQ(IndexOfStr(u"Sheet1", u"SHEET", 4), -1);
    EXPECT_EQ(IndexOfStr(u"Sheet1", u"SHEET", 5), 0);
    EXPECT_EQ(IndexOfStr(u"caf\u00e9", u"\u00c9", 5), -1); // ASCII case only
    EXPECT_EQ(IndexOfStr(u"caf\u00e9", u"\u00c9", 3), 3);
    EXPECT_EQ(IndexOfStrFrom(u"abab", u"ab", 1, 4), 2);
    EXPECT_EQ(IndexOfStrFrom(u"abab", u"", 3, 4), 3);
    // The range covers units 1 and 2, "ba"; the match at 2 would need unit 3 and does not count.
    EXPECT_EQ(IndexOfStrRange(u"abab", u"ab", 1, 2, 4), -1);
    EXPECT_ENGINE_ERROR(IndexOfStrFrom(u"ab", u"a", 3, 4), TEngineError::RangeCheck);
    EXPECT_EQ(LastIndexOfStr(u"abab", u"ab", 4), 2);
    EXPECT_EQ(LastIndexOfStr(u"abab", u"AB", 5), 2);
    // A match at 2 would reach past position 2, so the one at 0 is returned.
    EXPECT_EQ(LastIndexOfStrFrom(u"abab", u"ab", 2, 4), 0);
    EXPECT_EQ(LastIndexOfStr(u"abab", u"x", 4), -1);

    EXPECT_EQ(IndexOfAnyChar(u"a:b;c", u";:", 0), 1);
    EXPECT_EQ(IndexOfAnyChar(u"a:b;c", u";:", 2), 3);
    EXPECT_EQ(IndexOfAnyChar(u"a\u013Ab", u":"), -1); // same low byte, other character
    // This one finds the last match. With -1 the whole text is searched; with 3 the ";" at index 3
    // is left out, which leaves the ":" at 1.
    EXPECT_EQ(IndexOfAnyCharRange(u"a:b;c", u";:", -1), 3);
    EXPECT_EQ(IndexOfAnyCharRange(u"a:b;c", u";:", 3), 1);
    EXPECT_EQ(IndexOfAnyCharRange(u"abc", u";", -1), -1);

    EXPECT_TRUE(StartsWithCmp(u"_xlnm.Print_Area", u"_XLNM.", 5));
    EXPECT_FALSE(StartsWithCmp(u"_xlnm.Print_Area", u"_XLNM.", 4));
    EXPECT_TRUE(EndsWithCmp(u"image1.PNG", u".png", 1));
    EXPECT_FALSE(EndsWithStr(u"image1.PNG", u".png"));
}

TEST(TextUtils, EqualityAndOrderUnderModes) {
    struct Case {
        const char16_t *a, *b;
        int mode;
        bool equal;
        int order;
    } cases[] = {
        {u"abc", u"ABC", 0, false, 1},        {u"abc", u"ABC", 4, false, 1},
        {u"abc", u"ABC", 1, true, 0},         {u"abc", u"ABC", 5, true, 0},
        {u"\u00e9", u"\u00c9", 5, false, 1},  {u"\u00e9", u"\u00c9", 3, true, 0},
        {u"\u00e9", u"\u00c9", 2, false, -1}, // the locale orders lower case first
        {u"b", u"\u00e1", 2, false, 1},       // and accented letters by their base letter
        {u"b", u"\u00e1", 0, false, -1},      {u"ab", u"abc", 4, false, -1},
        {u"abc", u"abc", 9, false, 0}, // unknown mode
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringEquals(c.a, c.b, c.mode), c.equal) << c.mode;
        // Under an unknown mode the order is 0 while equality is false, so an order of 0 alone
        // does not prove that two texts are equal.
        EXPECT_EQ(CompareStrCmp(c.a, c.b, c.mode), c.order) << c.mode;
    }
    // Compares five units, starting at 2 in the first text and at 0 in the second; what lies
    // around them has no influence.
    EXPECT_EQ(CompareSubstr(u"xxSheet", 2, u"SHEETyy", 0, 5, 5), 0);
    EXPECT_EQ(CompareSubstr(u"ab", 1, u"b", 0, 10, 4), 0); // length clipped to both texts
    EXPECT_ENGINE_ERROR(CompareSubstr(u"ab", 3, u"b", 0, 1, 4), TEngineError::RangeCheck);
    EXPECT_EQ(CompareStringArrays(Parts{u"a", u"b"}, Parts{u"a", u"c"}), -1);
    // The shorter array comes first whatever it contains; elements are compared when the lengths
    // agree.
    EXPECT_EQ(CompareStringArrays(Parts{u"z"}, Parts{u"a", u"b"}), -1);
}

TEST(TextUtils, EditingAndSplitting) {
    EXPECT_EQ(PadLeftChar(u"7", 3, u'0'), u"007");
    EXPECT_EQ(PadLeftChar(u"1234", 3, u'0'), u"1234");
    EXPECT_EQ(StrReplaceAll(u"a.b.c", u".", u"::"), u"a::b::c");
    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // third remains.
    EXPECT_EQ(StrReplaceAll(u"aaa", u"aa", u"b"), u"ba");
    std::u16string s = u"abcdef";
    StrRemove(s, 1, 2);
    EXPECT_EQ(s, u"adef");
    // Inserting at the length of the text, here 4, appends.
    StrInsert(s, 4, u"!");
    EXPECT_EQ(s, u"adef!");
    // The text now has five units, and removing two from index 4 would need a sixth. The call
    // raises an error and does not remove less.
    EXPECT_ENGINE_ERROR(StrRemove(s, 4, 2), TEngineError::RangeCheck);
    EXPECT_EQ(SubstringCount(u"Sheet1", 5, 1), u"1");
    // A start equal to the length is allowed and yields empty text; a count that runs past the end
    // raises an error.
    EXPECT_EQ(SubstringFrom(u"Sheet1", 6), u"");
    EXPECT_ENGINE_ERROR(SubstringCount(u"Sheet1", 5, 2), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(SubstringFrom(u"Sheet1", -1), TEngineError::RangeCheck);

    EXPECT_EQ(SplitString(u"", u","), Parts{u""});
    EXPECT_EQ(SplitString(u"a,,b", u","), (Parts{u"a", u"", u"b"}));
    // Each character of the separator text splits on its own; it is not searched for as one
    // string.
    EXPECT_EQ(SplitString(u"a:b;c", u":;"), (Parts{u"a", u"b", u"c"}));
    EXPECT_EQ(SplitString(u"a,b", u""), Parts{u"a,b"});
    EXPECT_EQ(SplitStringOpt(u",a,,b,", u",", false), (Parts{u"", u"a", u"", u"b", u""}));
    EXPECT_EQ(SplitStringOpt(u",a,,b,", u",", true), (Parts{u"a", u"b"}));
    // No separators means splitting at white space here, whereas SplitString above returns the
    // text whole.
    EXPECT_EQ(SplitStringOpt(u"  a \t b\r\n", u"", true), (Parts{u"a", u"b"}));

    // Characters are packed as bytes with the last one lowest: "cm" is 99 * 256 + 109 = 25453.
    EXPECT_EQ(PackStrCode(u"cm"), 25453);
    EXPECT_EQ(PackStrCode(u"in"), 26990);
    EXPECT_EQ(PackStrCode(u""), 0);
    EXPECT_EQ(PackStrCode(u"abcd"), 0x61626364);
    // Past four characters the shifts wrap and the bytes add up.
    EXPECT_EQ(PackStrCode(u"\u0101\u0101\u0101\u0101\u0101"), static_cast<std::int32_t>(0x01010101u + 1u));
    EXPECT_EQ(CharArrayToStr(std::u16string_view(u"xyz")), u"xyz");
}
