/*
 * Checks how a cell value of each kind (empty, number, text, boolean, error, date-time, formula)
 * is ordered, compared, hashed, turned into text and converted to dates and formula values. Tables
 * of cases drive the ordering, equality and text checks, and a failing ordering or equality row
 * prints its left value. Formula cells are built with a given result, so no calculation runs here.
 * The text and date checks expect a month-first current culture, until the text test switches to
 * German for its last lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ValueTestHelpers.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::MessageOf;
using sorvelin::engine::test::NamedFont;

namespace {

// The result is handed in and need not follow from the text: "=A1" is paired with 1.0 in one case
// and with "other" in another.
TCellValue FormulaWithResult(const char16_t* text, const TSingleFormulaValue& result) {
    return TCellValue::CreateFormula(TFormula::CreateWithResult(text, result));
}

} // namespace

TEST(CellValue, ComparisonOrdersNumberTextBooleanErrorEmpty) {
    // Shuffled on purpose; sorting must give the order of the kinds.
    std::vector<TCellValue> values = {
        TCellValue(),    TCellValue::CreateError(42), TCellValue(true), TCellValue(u"b text"),     TCellValue(false),
        TCellValue(5.0), TCellValue(u"A text"),       TCellValue(-1.0), TCellValue::CreateError(7)};
    // Sorting needs a consistent order from the comparison, and date-times compare as equal to
    // other kinds from their side, so the list holds none.
    std::stable_sort(values.begin(), values.end(),
                     [](const TCellValue& a, const TCellValue& b) { return CompareCellValues(a, b) < 0; });
    // Within a kind the order goes on: -1 before 5, "A text" before "b text", FALSE before TRUE,
    // and error 7 (#DIV/0!) before error 42 (#N/A). The empty value comes last and shows as the
    // empty text.
    const std::vector<std::u16string> expected = {u"-1",   u"5",       u"A text", u"b text", u"FALSE",
                                                  u"TRUE", u"#DIV/0!", u"#N/A",   u""};
    std::vector<std::u16string> got;
    for (const auto& v : values)
        got.push_back(v.ToString());
    EXPECT_EQ(got, expected);

    // Numbers compare with a relative tolerance: 1e20 and 1e20 * (1 + 1e-13) lie about 1e7 apart
    // and still count as equal, while 1 and 1 + 1e-9 do not. A formula takes part with its result,
    // so "=1+2" holding 3 equals the number 3 and comes before any text.
    struct Case {
        TCellValue a, b;
        int32_t expected;
    } cases[] = {
        {TCellValue(u"abc"), TCellValue(u"ABC"), 0},
        {TCellValue(1.0), TCellValue(1.0 + 1e-13), 0},
        {TCellValue(1.0), TCellValue(1.0 + 1e-9), -1},
        {TCellValue(1e20), TCellValue(1e20 * (1 + 1e-13)), 0},
        {FormulaWithResult(u"=1+2", 3.0), TCellValue(3.0), 0},
        {FormulaWithResult(u"=1+2", 3.0), TCellValue(u"x"), -1},
        {TCellValue(), TCellValue(), 0},
        {TCellValue(true), TCellValue::CreateDateTime(1), 0},
        {TCellValue::CreateDateTime(1), TCellValue(1.0), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareCellValues(c.a, c.b), c.expected) << ToUtf8(c.a.ToString());
        // Date-times compare as equal to everything from their side only.
        if (!c.a.IsDateTime() && !c.b.IsDateTime()) {
            // Swapping the sides must flip the sign: 1.0 against 1.0 + 1e-9 gives -1, and the
            // other way round 1.
            EXPECT_EQ(CompareCellValues(c.b, c.a), -c.expected);
        }
    }
}

TEST(CellValue, EqualityAndHashing) {
    const TRTFRun runs[] = {TRTFRun::Create(1, NamedFont(u"Bold"))};
    // Equality is stricter than the comparison: a date-time of 1 compares as 0 with the number 1
    // but is not equal to it, and formatting runs make "ab" differ from plain "ab". Formulas are
    // equal by their text alone, so the two "=A1" cells match although their results differ.
    struct Case {
        TCellValue a, b;
        bool equal;
    } cases[] = {
        {TCellValue(1.0), TCellValue::CreateDateTime(1), false},
        {TCellValue(1.0), TCellValue(int64_t{1}), true},
        {FormulaWithResult(u"=A1", 1.0), FormulaWithResult(u"=A1", u"other"), true},
        {FormulaWithResult(u"=A1", 1.0), FormulaWithResult(u"=A2", 1.0), false},
        {TCellValue(TRichString::CreateWithRuns(u"ab", runs)), TCellValue(u"ab"), false},
        {TCellValue(TRichString::CreateWithRuns(u"ab", runs)), TCellValue(TRichString::CreateWithRuns(u"ab", runs)),
         true},
        {TCellValue(true), TCellValue(true), true},
        {TCellValue::CreateError(7), TCellValue::CreateError(7), true},
        {TCellValue::CreateError(7), TCellValue(7.0), false},
        {TCellValue(), TCellValue::Empty(), true},
        {TCellValue(0.0), TCellValue(-0.0), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << ToUtf8(c.a.ToString());
        if (c.equal) {
            // Equal values must share a hash or hashed containers would miss them. So the hash has
            // to leave out a formula's result, and give 0.0 and -0.0 the same code although their
            // bits differ. Unequal values may collide, so nothing is asked of them.
            EXPECT_EQ(c.a.GetHashCode(), c.b.GetHashCode());
        }
    }
    EXPECT_EQ(TCellValue().GetHashCode(), 17);
}

TEST(CellValue, AccessorsRaiseForAnotherKind) {
    EXPECT_ENGINE_ERROR(TCellValue(u"x").AsNumber(), TEngineError::CellValueKindMismatch);
    // The message names both the kind held and the kind asked for, and its wording is pinned
    // exactly, "a Empty" included.
    EXPECT_EQ(MessageOf([] { TCellValue(u"x").AsNumber(); }),
              u"The TCellValue contains a StringValue and it can't be automatically converted to Number");
    EXPECT_EQ(MessageOf([] { TCellValue().AsFormula(); }),
              u"The TCellValue contains a Empty and it can't be automatically converted to Formula");
    EXPECT_EQ(TCellValue(2.5).AsNumber(), 2.5);
    EXPECT_EQ(TCellValue::CreateError(29).AsError(), 29);
    EXPECT_EQ(TCellValue(u"t").StringValueText(), u"t");
    const TFormula f = FormulaWithResult(u"=B2", 4.0).AsFormula();
    EXPECT_EQ(f.Text, u"=B2");
    EXPECT_EQ(f.Result.AsNumber(), 4);
}

TEST(CellValue, TextForms) {
    // Error codes without a text of their own differ: 3 gives an empty text, 50 gives #N/A. The
    // sum 0.1 + 0.2 is stored as 0.30000000000000004 and must still show as 0.3. A formula shows
    // its result, never its own text.
    struct Case {
        TCellValue value;
        const char16_t* text;
    } cases[] = {
        {TCellValue(), u""},
        {TCellValue(true), u"TRUE"},
        {TCellValue(false), u"FALSE"},
        {TCellValue::CreateError(7), u"#DIV/0!"},
        {TCellValue::CreateError(3), u""},
        {TCellValue::CreateError(50), u"#N/A"},
        {TCellValue(0.1 + 0.2), u"0.3"},
        {TCellValue(1234567.5), u"1234567.5"},
        {TCellValue(u"plain"), u"plain"},
        {FormulaWithResult(u"=1/0", TSingleFormulaValue::CreateError(7)), u"#DIV/0!"},
        {FormulaWithResult(u"=1", 1.5), u"1.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.ToString(), c.text);
        EXPECT_EQ(CellValueToText(c.value), c.text);
    }
    const TRTFRun runs[] = {TRTFRun::Create(1, NamedFont(u"Bold"))};
    // Rich text keeps its runs on the way out, while a number becomes text with no runs at all.
    EXPECT_EQ(TCellValue(TRichString::CreateWithRuns(u"ab", runs)).ToRichString().RunCount(), 1);
    EXPECT_EQ(TCellValue(1.5).ToRichString().RunCount(), 0);

    TDateTime date = 0, time = 0;
    ASSERT_TRUE(TryEncodeDate(2019, 3, 12, date));
    ASSERT_TRUE(TryEncodeTime(13, 30, 5, 0, time));
    EXPECT_EQ(TCellValue::CreateDateTime(date + time).ToString(), u"3/12/2019 1:30:05 PM");
    // A date-time at midnight shows the date alone; the line above has a time part and shows both.
    EXPECT_EQ(TCellValue::CreateDateTime(date).ToString(), u"3/12/2019");

    // The current culture is German from here on, so checks that rely on the month-first default
    // have to stand above this line.
    sorvelin::engine::test::TCultureScope de(u"de-DE");
    ASSERT_TRUE(de.Ok());
    EXPECT_EQ(TCellValue(1.5).ToString(), u"1,5");
    // The invariant form ignores the current culture: the decimal point stays a point, and dates
    // keep the month first, with two digits and a 24-hour clock.
    EXPECT_EQ(TCellValue(1.5).ToRichStringInvariant().Value(), u"1.5");
    EXPECT_EQ(TCellValue::CreateDateTime(date + time).ToString(), u"12.03.19 13:30:05");
    EXPECT_EQ(TCellValue::CreateDateTime(date + time).ToRichStringInvariant().Value(), u"03/12/2019 13:30:05");
}

TEST(CellValue, FormulaResultsBothWays) {
    // A missing argument and an average have no counterpart among cell values and become empty
    // cells, whereas the address in row 3, column 2 becomes the text "B3".
    TSingleFormulaValue missing;
    missing.SetMissingArg();
    EXPECT_TRUE(TCellValue::FromSingleFormulaValue(missing).IsEmpty());
    EXPECT_TRUE(TCellValue::FromSingleFormulaValue(TSingleFormulaValue::CreateAverage({1, 1})).IsEmpty());
    EXPECT_EQ(
        TCellValue::FromSingleFormulaValue(TSingleFormulaValue::CreateCellAddress(TAddress::Create(nullptr, 1, 3, 2))),
        TCellValue(u"B3"));
    EXPECT_EQ(TCellValue::FromSingleFormulaValue(TSingleFormulaValue::CreateError(23)), TCellValue::CreateError(23));

    const TRTFRun runs[] = {TRTFRun::Create(1, NamedFont(u"Bold"))};
    // Formula values carry no formatting, so the runs are dropped and only "ab" remains; a formula
    // cell likewise passes on just its result.
    const TSingleFormulaValue s = TCellValue(TRichString::CreateWithRuns(u"ab", runs)).ToSingleFormulaValue();
    EXPECT_EQ(s, TSingleFormulaValue::CreateString(u"ab"));
    EXPECT_EQ(FormulaWithResult(u"=1", 9.0).ToSingleFormulaValue(), TSingleFormulaValue::CreateNumber(9));
    EXPECT_EQ(TCellValue(u"t").ToFormulaValue().Kind(), TFormulaValue::KindBoxed);
    EXPECT_EQ(TCellValue::FromFormulaValue(TFormulaValue(true)), TCellValue(true));
    EXPECT_TRUE(TCellValue::FromFormulaValue(TFormulaValue()).IsEmpty());
}

TEST(CellValue, ToDateTimeNeverRaises) {
    TDateTime march1 = 0;
    ASSERT_TRUE(TryEncodeDate(1900, 3, 1, march1));
    // Serial 61 is 1 March 1900, since the spreadsheet calendar counts a 29 February 1900 as
    // serial 60.
    EXPECT_EQ(TCellValue(61.0).ToDateTime(false), march1);
    // With the flag set, serials count from 1904, which is 1462 days later: 61 - 1462 = -1401 has
    // to land on the same day.
    EXPECT_EQ(TCellValue(61.0 - 1462).ToDateTime(true), march1);
    // Numbers out of range, texts that are no date and booleans give 0 instead of raising.
    EXPECT_EQ(TCellValue(1e12).ToDateTime(false), 0);
    // A value that already is a date-time comes back unchanged, whatever the flag says.
    EXPECT_EQ(TCellValue::CreateDateTime(march1).ToDateTime(true), march1);
    EXPECT_EQ(TCellValue(u"3/1/1900").ToDateTime(false), march1);
    EXPECT_EQ(TCellValue(u"no date").ToDateTime(false), 0);
    EXPECT_EQ(FormulaWithResult(u"=A1", 61.0).ToDateTime(false), march1);
    EXPECT_EQ(TCellValue(true).ToDateTime(false), 0);
}

TEST(CellValue, TextToBool) {
    // The accepted spellings are a fixed list and not a comparison without case: "True" is read,
    // while "TRUE" and "On" are refused below.
    struct Case {
        const char16_t* text;
        bool value;
    } cases[] = {{u"1", true},    {u"true", true}, {u"on", true},   {u"0", false},        {u"false", false},
                 {u"off", false}, {u" 1", true},   {u"True", true}, {u"\tfalse\n", false}};
    // The schema's boolean collapses white space around the word.
    for (const auto& c : cases)
        EXPECT_EQ(TextToBool(c.text), c.value);
    for (const char16_t* bad : {u"TRUE", u"On", u"yes", u""}) {
        EXPECT_ENGINE_ERROR(TextToBool(bad), TEngineError::InvalidCellValue);
    }
    EXPECT_EQ(MessageOf([] { TextToBool(u"TRUE"); }), u"Invalid cell value: \"TRUE\"");
}
