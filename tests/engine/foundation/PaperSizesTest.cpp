/*
 * Checks the lookup that turns a paper size code into a name and a width and height in hundredths
 * of an inch. Known codes are compared row by row, and codes without a row must still give a
 * result with zero sizes. The conversion to points is checked on Letter.
 */
#include "engine/foundation/PaperSizes.h"

#include <gtest/gtest.h>

using namespace sorvelin::engine;

TEST(PaperSizes, NamesAndSizes) {
    struct TCase {
        int Code;
        const char16_t* Name;
        double Width, Height;
    };
    // Hundredths of an inch in one millimetre, so the 210 mm of A4 are about 826.77.
    const double mm = 100 / 25.4;
    const TCase cases[] = {
        {0, u"Undefined", 0, 0},
        {1, u"Letter", 850, 1100},
        {9, u"A4", 210 * mm, 297 * mm},
        {19, u"Envelope9", 387.5, 887.5},
        {47, u"EnvelopeInvite", 220 * mm, 220 * mm},
        {50, u"LetterExtra", 950, 1200},
        {52, u"TabloidExtra", 1168.75, 1800},
        // Rotated and transverse codes keep width and height as listed.
        {54, u"LetterTransverse", 850, 1100},
        {69, u"DblJapanesePostcard", 200 * mm, 148 * mm},
        {70, u"A6", 105 * mm, 148 * mm},
        {75, u"LetterRotated", 1100, 850},
        {83, u"A6Rotated", 148 * mm, 105 * mm},
        {88, u"B6_JIS", 128 * mm, 182 * mm},
        {90, u"s12x11", 1200, 1100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(GetPaperSizeName(c.Code), c.Name);
        const TPaperDimensions d = GetPaperDimensions(c.Code);
        EXPECT_EQ(d.PaperName, c.Name);
        EXPECT_DOUBLE_EQ(d.Width, c.Width);
        EXPECT_DOUBLE_EQ(d.Height, c.Height);
    }
    EXPECT_NEAR(GetPaperDimensions(9).Width, 826.77, 0.01);
    EXPECT_NEAR(GetPaperDimensions(9).Height, 1169.29, 0.01);
}

TEST(PaperSizes, CodesWithoutARowAreUndefined) {
    for (int code : {-1, 48, 49, 71, 74, 84, 87, 91, 256}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(GetPaperSizeName(code), u"");
        const TPaperDimensions d = GetPaperDimensions(code);
        EXPECT_EQ(d.PaperName, u"Undefined");
        EXPECT_EQ(d.Width, 0);
        EXPECT_EQ(d.Height, 0);
        // The two lookups differ for a code without a row: the name alone is empty, but the
        // dimensions carry the name Undefined and do not count as empty, unlike those from Init.
        EXPECT_FALSE(d.IsEmpty());
    }
    EXPECT_TRUE(TPaperDimensions::Init().IsEmpty());
}

TEST(PaperSizes, SizeInPoints) {
    const auto letter = GetPaperDimensions(1).SizeInPoints();
    // 850 hundredths are 8.5 inches, and at 72 points to the inch that makes 612.
    EXPECT_DOUBLE_EQ(letter.Width, 612);
    EXPECT_DOUBLE_EQ(letter.Height, 792);
}
