/*
 * Tests how a format string is cut into sections, how a number picks one of them, and what text
 * and colour come out. The first two tests ask TFormatSections directly about its split and its
 * conditions. The others run whole formats through TDvrNumberFormat::FormatNumber, with Show
 * returning the text and ColorOf the colour. Where a result depends on workbook settings a
 * TFormatWorkbookStub is passed; without one the tests expect visible zeros and the 1900 date
 * system.
 */
#include "engine/formats/FormatSections.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/formats/NumberFormat.h"
#include "tests/support/FormatWorkbookStub.h"

using namespace sorvelin::engine;

namespace {

std::u16string Show(std::u16string_view format, double x, const IFormatWorkbook* workbook = nullptr) {
    TUIColor color;
    bool hasDate = false, hasTime = false;
    TAdaptativeFormats adapt;
    return TDvrNumberFormat::FormatNumber(x, format, color, workbook, hasDate, hasTime, adapt);
}

TUIColor ColorOf(std::u16string_view format, double x, const IFormatWorkbook* workbook = nullptr) {
    TUIColor color;
    bool hasDate = false, hasTime = false;
    TAdaptativeFormats adapt;
    TDvrNumberFormat::FormatNumber(x, format, color, workbook, hasDate, hasTime, adapt);
    return color;
}

const std::u16string kSectionsHashes(19, u'#');

} // namespace

TEST(FormatSections, SplitsSectionsAndMovesTheTextSection) {
    const TFormatSections two(u"0.00;@");
    // Two sections are written, yet the count is 4: the "@" section goes to index 3, and 1 and 2
    // stay undefined. So -3 under this format falls back to the first section and shows -3.00 in
    // SectionChoiceAndGeneral.
    EXPECT_EQ(two.SectionCount, 4);
    EXPECT_EQ(two.Sections[0].Text, u"0.00");
    EXPECT_EQ(two.Sections[3].Text, u"@");
    EXPECT_EQ((std::array<bool, 4>{true, false, false, true}), two.Defined);
    EXPECT_FALSE(two.HasDecoratingTextSection());

    const TFormatSections textOnly(u"@");
    EXPECT_EQ((std::array<bool, 4>{false, false, false, true}), textOnly.Defined);

    // A fourth section stays undefined for numbers; quotes, escapes and brackets hide ";".
    const TFormatSections four(u"0;\"a;b\"0;\\;0;\"Name: \"@;ignored");
    EXPECT_EQ(four.SectionCount, 4);
    EXPECT_EQ(four.Sections[1].Text, u"\"a;b\"0");
    EXPECT_EQ(four.Sections[2].Text, u"\\;0");
    EXPECT_EQ(four.Sections[3].Text, u"\"Name: \"@");
    // Defined[3] does not tell whether a text section exists: it is true for the moved "@" above
    // and false here, although Sections[3] holds one.
    EXPECT_EQ((std::array<bool, 4>{true, true, true, false}), four.Defined);
    EXPECT_TRUE(four.HasDecoratingTextSection());

    // Empty sections count; an empty format has none.
    EXPECT_EQ(TFormatSections(u"0;").SectionCount, 2);
    EXPECT_EQ(TFormatSections(u"0;;").SectionCount, 3);
    EXPECT_EQ(TFormatSections(u"").SectionCount, 0);

    // Conditions: the position after "["; a later valid one replaces an earlier one.
    const TFormatSections cond(u"[Red][>=100]0;[<5%][=1]0");
    // Positions count from the start of the whole format, not of the section. "[Red]" takes 0 to
    // 4, so the ">" after the next bracket is at 6; in the second section "[=1]" opens at 19,
    // which gives 20.
    EXPECT_EQ(cond.Sections[0].ConditionPos, 6);
    EXPECT_EQ(cond.Sections[1].ConditionPos, 20);
    // 0 stands for no condition. It cannot clash with a real position, since a "[" comes before
    // the operator.
    EXPECT_EQ(TFormatSections(u"[>abc]0").Sections[0].ConditionPos, 0);
    EXPECT_EQ(TFormatSections(u"[>1").Sections[0].ConditionPos, 0);
}

TEST(FormatSections, Conditions) {
    struct Case {
        const char16_t* Text;
        double X;
        // SuppressNeg goes with the section whose condition holds, SuppressNegComp with the one
        // taken when it fails. "[>100]" has both false, because 50 and -50 both fail it and only
        // the minus tells them apart.
        bool Met, SuppressNeg, SuppressNegComp;
    };
    const Case cases[] = {
        {u"[=5]", 5, true, true, false},     {u"[<0]", -1, true, true, true},
        {u"[<10]", 20, false, false, true},  {u"[<=-1]", -1, true, true, true},
        {u"[<>0]", 0, false, false, true},   {u"[>0]", 1, true, false, true},
        {u"[>100]", 1, false, false, false}, {u"[>=1e2]", 100, true, false, false},
        {u"[<50%]", 0.4, true, false, true}, // a trailing percent divides by 100
    };
    for (const Case& c : cases) {
        TResultCondition r;
        // The 1 is the position just after the bracket, the same kind that ConditionPos holds.
        // ASSERT ends the test when parsing fails, so r is not read without a result.
        ASSERT_TRUE(TFormatSections::EvaluateCondition(c.Text, 1, c.X, r)) << ::testing::PrintToString(c.Text);
        EXPECT_EQ(!r.Complement, c.Met) << ::testing::PrintToString(c.Text);
        EXPECT_EQ(r.SuppressNeg, c.SuppressNeg) << ::testing::PrintToString(c.Text);
        EXPECT_EQ(r.SuppressNegComp, c.SuppressNegComp) << ::testing::PrintToString(c.Text);
    }
    TResultCondition r;
    for (const char16_t* bad : {u"[Red]", u"[=]", u"[>x1]", u"[=1", u"[="})
        EXPECT_FALSE(TFormatSections::EvaluateCondition(bad, 1, 0, r)) << ::testing::PrintToString(bad);
}

TEST(FormatSections, SectionChoiceAndGeneral) {
    struct Case {
        const char16_t* Format;
        double X;
        const char16_t* Expected;
    };
    // Without conditions, a second section must carry the sign itself: -3 under "0;-0;0;@" shows
    // -3 through the literal minus, while -1 under "0;0;0;@;0" shows 1. Zero takes the first
    // section when there are two, and the third when there is one.
    const Case cases[] = {
        // The second section is empty but defined; the third hides zeros.
        {u"0;", -5, u""},
        {u"0;", 5, u"5"},
        {u"0;;", 0, u""},
        {u"0;(0)", -5, u"(5)"},
        {u"0;(0)", 0, u"0"},
        {u"0;0;\"zero\"", 0, u"zero"},
        // Two sections, the first with a positive bound: the minus stays.
        {u"[>100]0.0;0", 50, u"50"},
        {u"[>100]0.0;0", -50, u"-50"},
        {u"[>100]0.0;0", 150, u"150.0"},
        {u"[<0]0;0", -5, u"5"},
        {u"[<=0]\"neg \"0;0", -5, u"neg 5"},
        {u"[=1]\"one\";[=2]\"two\";0", 2, u"two"},
        {u"[=1]\"one\";[=2]\"two\";0", 3, u"3"},
        {u"[<>0]0.0;\"z\"", 0, u"z"},
        // Neither condition holds and both sections carry one.
        {u"[>10]0;[<-10]0", 5, kSectionsHashes.c_str()},
        {u"[>10]0;[<-10]0", -50, u"50"},
        {u"0.00;@", -3, u"-3.00"},
        {u"0;-0;0;@", -3, u"-3"},
        {u"0;0;0;@;0", -1, u"1"},
        {u"@", 5, u"5"},
        {u"@", -2.5, u"-2.5"},
        {u"\"Name: \"@", 12345678901.0, u"12345678901"},
        // General, with the current decimal separator.
        {u"", 1234567890, u"1234567890"},
        {u"", 12345678901.0, u"12345678901"},
        {u"", 123456789012.0, u"1.23457E+11"},
        {u"", 0.0001, u"0.0001"},
        {u"", 0.00001, u"1E-05"}, // exponents as spreadsheets show them
        {u"", 1e16, u"1E+16"},
        {u"", -1.5, u"-1.5"},
        {u"", 1.0 / 3, u"0.3333333333"},
        {u"", 0, u"0"},
        {u"", 1e-300, u"1E-300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(c.Format, c.X), c.Expected) << "format " << ::testing::PrintToString(c.Format) << " x " << c.X;
}

TEST(FormatSections, WorkbookHidesZerosAndChoosesTheDateSystem) {
    test::TFormatWorkbookStub book;
    book.HideZeros = true;
    EXPECT_EQ(Show(u"0.00", 0, &book), u"");
    EXPECT_EQ(Show(u"0.00", 1, &book), u"1.00");
    book.HideZeros = false;
    EXPECT_EQ(Show(u"0.00", 0, &book), u"0.00");

    EXPECT_EQ(Show(u"yyyy-mm-dd", 0), u"1900-01-00"); // day 0 of the 1900 system
    book.Dates1904 = true;
    EXPECT_EQ(Show(u"yyyy-mm-dd", 0, &book), u"1904-01-01");
}

TEST(FormatSections, ColourBrackets) {
    test::TFormatWorkbookStub book;
    struct Case {
        const char16_t* Format;
        double X;
        // "[ColorN]" needs the workbook and sets nothing without one. With the stub, 10 gives
        // 0xFF00000A and 56 gives 0xFF000038, the index itself in the low byte; 0 and 57 are out
        // of range and set no colour.
        bool WithBook;
        std::uint32_t Argb; // 0: no colour
    };
    const Case cases[] = {
        {u"[Red]0", 1, false, 0xFFFF0000},
        {u"[red]0", 1, false, 0xFFFF0000},
        {u"[BLACK]0", 1, false, 0xFF000000},
        {u"[Cyan]0", 1, false, 0xFF00FFFF},
        {u"[Blue]0", 1, false, 0xFF0000FF},
        {u"[Green]0", 1, false, 0xFF008000},
        {u"[Magenta]0", 1, false, 0xFFFF00FF},
        {u"[White]0", 1, false, 0xFFFFFFFF},
        {u"[Yellow]0", 1, false, 0xFFFFFF00},
        {u"0;[Red]0", -1, false, 0xFFFF0000},
        {u"0;[Red]0", 1, false, 0},
        {u"[Red]General;[Blue]-General", -2.5, false, 0xFF0000FF},
        // Only a bracket that opens the section counts.
        {u"[<0][Red]0", -1, false, 0},
        {u"0[Red]", 1, false, 0},
        {u"[Color10]0", 1, true, 0xFF00000A},
        {u"[color56]0", 1, true, 0xFF000038},
        {u"[Color10]0", 1, false, 0},
        {u"[Color57]0", 1, true, 0},
        {u"[Color0]0", 1, true, 0},
        {u"[Color1x]0", 1, true, 0},
        {u"[Color]0", 1, true, 0},
    };
    for (const Case& c : cases) {
        const TUIColor color = ColorOf(c.Format, c.X, c.WithBook ? &book : nullptr);
        if (c.Argb == 0) {
            EXPECT_TRUE(color.IsEmpty()) << ::testing::PrintToString(c.Format);
        } else {
            EXPECT_EQ(color, TUIColor(c.Argb)) << ::testing::PrintToString(c.Format);
        }
    }
    // The text is the same with and without a recognised colour.
    EXPECT_EQ(Show(u"[<0][Red]0", -1), u"1");
    EXPECT_EQ(Show(u"[Color10]0.0", 1), u"1.0");
    // -2.5 takes the second section, where the minus is literal and General adds no sign of its
    // own, so one minus is shown and not two.
    EXPECT_EQ(Show(u"[Red]General;[Blue]-General", -2.5), u"-2.5");

    // A colour that no section names leaves the incoming one.
    TUIColor color(0xFF123456u);
    bool d = false, t = false;
    TAdaptativeFormats adapt;
    TDvrNumberFormat::FormatNumber(1, u"0", color, nullptr, d, t, adapt);
    EXPECT_EQ(color, TUIColor(0xFF123456u));
}

TEST(FormatSections, NotFiniteValuesNeverThrow) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The formats cover fixed places, fractions, exponents, dates, elapsed hours and General. Only
    // infinity has its text pinned below; for NaN the test asks no more than that nothing is
    // thrown.
    for (const char16_t* f : {u"0.00", u"# ?/?", u"0.00E+00", u"yyyy", u"[h]:mm", u"General", u""}) {
        EXPECT_NO_THROW(Show(f, inf)) << ::testing::PrintToString(f);
        EXPECT_NO_THROW(Show(f, nan)) << ::testing::PrintToString(f);
    }
    EXPECT_EQ(Show(u"0.00", inf), u"#NUM!");
    EXPECT_EQ(Show(u"yyyy", inf), kSectionsHashes);
}
