/*
 * Checks the conversions between numbers and text, together with rounding and comparison helpers.
 * Formatting tests compare whole strings, so digit count, exponent form and separators are all
 * pinned down. A leading 0 or 1 in several calls chooses between invariant separators and those of
 * the current settings, which one test replaces and sets again at its end. Parsing either reports
 * failure through its result or raises an engine error, and both ways are tried with texts at the
 * edges of what is accepted.
 */
#include "engine/foundation/NumberText.h"

#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"

#include "tests/support/EngineErrors.h"
#include <cmath>
#include <limits>
#include <string>

using namespace sorvelin::engine;

namespace {

std::u16string RepeatedText(std::u16string_view text, std::size_t count) {
    std::u16string out;
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}
std::string NumberTextNarrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}
} // namespace

TEST(NumberText, FormatDoubleTextAtTheDigitAndExponentBoundaries) {
    struct Case {
        double x;
        const char16_t* text;
    } cases[] = {
        {0, u"0"},
        {-2.5, u"-2.5"},
        {0.5, u"0.5"},
        {100, u"100"},
        {1.0 / 3, u"0.333333333333333"},
        {0.001, u"1E-03"}, // the lower bound itself takes the exponent form
        {-0.001, u"-1E-03"},
        {0.0011, u"0.0011"},
        {0.0005, u"5E-04"},
        {99999999999999, u"99999999999999"},
        {1e14, u"1E+14"}, // so does the upper one
        {-1e14, u"-1E+14"},
        {1.5e20, u"1.5E+20"},
        {123456789012345678.0, u"1.23456789012346E+17"},
        {1e100, u"1E+100"},
        {5e-324, u"4.94065645841247E-324"},
        {123456789012345.6, u"1.23456789012346E+14"},
        {12345678901234.56, u"12345678901234.6"}, // 15 significant digits, fixed
        {99999999999999.99, u"100000000000000"},  // below 1e14, rounds up in 15 digits
        {0.1 + 0.2, u"0.3"},
        {1234567.125, u"1234567.125"},
    };
    // The choice between fixed and exponent form looks at the value before rounding.
    // 99999999999999.99 is below 1e14, so it stays fixed although its 15 digits round up to
    // 100000000000000, while 1e14 itself becomes 1E+14.
    for (const auto& c : cases)
        EXPECT_EQ(FormatDoubleText(0, c.x), c.text) << c.x;
    EXPECT_EQ(DoubleToStrInv(0.25), u"0.25");
    EXPECT_EQ(FormatDoubleText(std::numeric_limits<double>::infinity()), u"INF");
    EXPECT_EQ(FormatDoubleText(std::nan("")), u"NAN");
}

// Fifteen digits are kept if they read back as the same double; otherwise the text goes to 17. So
// 0.1 stays short, but 1.0 / 3 needs the longer form, since 0.333333333333333 is a different
// double.
TEST(NumberText, RoundTripAddsDigitsOnlyWhenNeeded) {
    EXPECT_EQ(FormatDoubleRoundTrip(0, 0.1), u"0.1");
    EXPECT_EQ(FormatDoubleRoundTrip(0, 1.0 / 3), u"0.33333333333333331");
    EXPECT_EQ(FormatDoubleRoundTrip(0, 0.1 + 0.2), u"0.30000000000000004");
    EXPECT_EQ(FormatDoubleRoundTrip(0, 1.0 / 3 * 1e-5), u"3.3333333333333333E-06");
    EXPECT_EQ(FormatDoubleRoundTrip(0, 1e300 / 3), u"3.3333333333333335E+299");
    // Exact equality is meant here: the text must give back the very same double, even for the
    // subnormal -7e-310.
    for (double x : {0.1, 1.0 / 3, 2.0 / 3 * 1e-7, 123456789.123456789, 1e14 + 1.5, -7e-310}) {
        EXPECT_EQ(StrToDoubleInv(FormatDoubleRoundTrip(0, x)), x) << x;
    }
}

TEST(NumberText, CurrentSettingsGiveTheDecimalSeparator) {
    TFormatSettings comma = TFormatSettings::Invariant();
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u'.';
    SetCurrentCulture(u"de-DE", comma);
    EXPECT_EQ(FormatDoubleText(1, 1234.5), u"1234,5");
    EXPECT_EQ(FormatDoubleText(1, 0.0005), u"5E-04");
    EXPECT_EQ(FormatDoubleText(1, 2.5e-4), u"2,5E-04");
    EXPECT_EQ(FormatDoubleText(0, 1234.5), u"1234.5");
    EXPECT_EQ(FormatDoubleRoundTrip(1, 1.0 / 3), u"0,33333333333333331");
    EXPECT_EQ(StrToDoubleFmt(u"1234,5", 1), 1234.5);
    EXPECT_ENGINE_ERROR(StrToDoubleFmt(u"1234.5", 1), TEngineError::NotAFloat);
    // The settings stay current after the test ends, so the comma has to be replaced before other
    // tests format or parse with argument 1.
    SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
}

TEST(NumberText, GeneralFormats) {
    const TFormatSettings inv = TFormatSettings::Invariant();
    struct Case {
        int precision, digits;
        double x;
        const char16_t* general;
        const char16_t* withPlus;
    } cases[] = {
        {15, 0, 1e15, u"1E15", u"1E+15"},
        {15, 0, 1e14, u"100000000000000", u"100000000000000"},
        {15, 0, 0.0001, u"0.0001", u"0.0001"},
        {15, 0, 0.00001, u"1E-5", u"1E-5"},
        {15, 2, 1e20, u"1E20", u"1E+20"},
        {15, 4, 1.5e20, u"1.5E0020", u"1.5E+0020"},
        {15, 5, 1e20, u"1E20", u"1E+20"}, // no minimum width over 4
        {3, 0, 1234, u"1.23E3", u"1.23E+3"},
        {3, 0, 123, u"123", u"123"},
        {15, 0, -0.5, u"-0.5", u"-0.5"},
        // Rounded to 15 digits where the shortest exact form has more, and in the subnormal range.
        {15, 0, 0.1 + 0.2, u"0.3", u"0.3"},
        {15, 0, 717.906, u"717.906", u"717.906"},
        {15, 0, 999999999999999.9, u"1E15", u"1E+15"},
        {15, 0, 123456789012345.6, u"123456789012346", u"123456789012346"},
        {15, 0, 1.7976931348623157e308, u"1.79769313486232E308", u"1.79769313486232E+308"},
        {15, 0, 4.8665650620520162e-310, u"4.86656506205202E-310", u"4.86656506205202E-310"},
    };
    // Here the form is chosen after rounding: 999999999999999.9 becomes 1E15 at 15 digits. The
    // digits column is a minimum exponent width, so 4 pads the exponent of 1.5e20 to 0020, while 5
    // acts like no width. The plus sign goes with positive exponents alone, so 1E-5 is the same in
    // both columns.
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStrGeneral(c.x, c.precision, c.digits, inv), c.general) << c.x;
        EXPECT_EQ(FloatToStrGeneralExp(c.precision, c.digits, inv, c.x), c.withPlus) << c.x;
    }
}

TEST(NumberText, FloatPatterns) {
    const TFormatSettings inv = TFormatSettings::Invariant();
    struct Case {
        const char16_t* pattern;
        double x;
        const char16_t* text;
    } cases[] = {
        {u"0.00", 1234.5, u"1234.50"},
        {u"#,##0", 1234567, u"1,234,567"},
        {u"#,##0.##", 1234.5, u"1,234.5"},
        {u"#,##0", 5, u"5"},
        {u"#.##", 0.5, u".5"},
        {u"0.##", 2, u"2"},
        {u"000", 7, u"007"},
        {u"0.00", -0.001, u"0.00"},
        {u"0.0", -1.25, u"-1.2"},
        {u"#.##############E+00", 123456789012345678.0, u"1.23456789012346E+17"},
        {u"0.00E-0", 0.000125, u"1.25E-4"},
        {u"0.00E-0", 12500, u"1.25E4"},
        {u"0;(0);zero", -5, u"(5)"},
        {u"0;(0);zero", 0, u"zero"},
        {u"'#'0", 5, u"#5"},
        {u"0 \"kg\"", 12, u"12 kg"},
    };
    // A value that rounds to zero loses its minus, as -0.001 does under 0.00. An exact tie goes to
    // the even digit, so -1.25 gives -1.2. With sections, the negative one supplies its own marks,
    // which is why -5 shows as (5) without a minus.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloatPattern(c.pattern, c.x, inv), c.text) << NumberTextNarrow(c.pattern);
}

TEST(NumberText, ParsingNumbers) {
    const TFormatSettings inv = TFormatSettings::Invariant();
    double v = 0;
    EXPECT_TRUE(TryStrToDoubleFmt(u"1,234,567.89", v, inv));
    EXPECT_EQ(v, 1234567.89);
    EXPECT_FALSE(TryStrToDoubleFmt(u"12,34.5", v, inv));
    EXPECT_TRUE(TryStrToDoubleFmt(u"-1,234", v, inv));
    EXPECT_EQ(v, -1234);
    EXPECT_FALSE(TryStrToDoubleFmt(u",123", v, inv)); // never at the first position
    // Separators go at the group positions only, counted from the decimal separator or the end.
    const struct {
        std::u16string Text;
        bool Ok;
        double Value;
    } groups[] = {{u"1,234", true, 1234},
                  {u"12,345.25", true, 12345.25},
                  {u"123,456", true, 123456},
                  {u"1234,567", true, 1234567},
                  {u"1,2345", false, 0},
                  {u"1,234.5,6", false, 0},
                  {u"12,3456,789", false, 0},
                  // Long texts are looked at whole up to what a cell holds; longer ones are never numbers.
                  {u"0" + RepeatedText(u",000", 8000) + u".5", true, 0.5},
                  {u"0" + RepeatedText(u",000", 8192) + u".5", false, 0}};
    // The two long texts have 32003 and 32771 characters, so the limit on length lies between
    // them.
    for (const auto& c : groups) {
        v = -1;
        EXPECT_EQ(TryStrToDoubleFmt(c.Text, v, inv), c.Ok) << c.Text.size();
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text.size();
        }
    }
    // 1e999 fails because it is beyond the range of a double, whereas 1e-400 further down is too
    // small but still accepted, as 0.
    for (const char16_t* bad : {u"", u" ", u"-", u"1e", u"1e+", u"1.2.3", u"inf", u"nan", u"0x10", u"1,5", u"1e999"}) {
        EXPECT_FALSE(TryStrToFloat(bad, v, inv)) << NumberTextNarrow(bad);
    }
    EXPECT_TRUE(TryStrToFloat(u" +1.5e3 ", v, inv));
    EXPECT_EQ(v, 1500);
    EXPECT_TRUE(TryStrToFloat(u"1e-400", v, inv));
    EXPECT_EQ(v, 0);
    EXPECT_ENGINE_ERROR(StrToDoubleInv(u"abc"), TEngineError::NotAFloat);

    EXPECT_EQ(ParseInt(u"-2147483648"), INT32_MIN);
    EXPECT_ENGINE_ERROR(ParseInt(u"2147483648"), TEngineError::NotAnInteger);
    EXPECT_ENGINE_ERROR(ParseInt(u"12a"), TEngineError::NotAnInteger);
    EXPECT_EQ(ParseInt64(u"9223372036854775807"), INT64_MAX);
    std::int32_t i = 0;
    EXPECT_FALSE(TryStrToIntInv(u"", i));
    EXPECT_TRUE(TryStrToIntInv(u"+42", i));
    EXPECT_EQ(i, 42);
    // Eight digits are taken as the 32 bits of a signed integer, so FFFFFFFF is -1 and not an
    // overflow. Nine digits raise an error.
    EXPECT_EQ(HexToInt(u"FFFFFFFF"), -1);
    EXPECT_EQ(HexToInt(u"1a"), 26);
    EXPECT_ENGINE_ERROR(HexToInt(u"1g"), TEngineError::NotAnInteger);
    EXPECT_ENGINE_ERROR(HexToInt(u"123456789"), TEngineError::NotAnInteger);
    EXPECT_EQ(IntToStrInv(-42), u"-42");
}

TEST(NumberText, RoundingAndComparison) {
    // Despite the name the value is rounded, with ties to even: 2.5 gives 2 and 3.5 gives 4. So
    // 2147483647.6 below would become 2147483648, one above the largest 32-bit integer, and raises
    // a range error.
    EXPECT_EQ(TruncToInt32(2.5), 2);
    EXPECT_EQ(TruncToInt32(3.5), 4);
    EXPECT_EQ(TruncToInt32(-2.5), -2);
    EXPECT_ENGINE_ERROR(TruncToInt32(2147483647.6), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(TruncToInt32(std::nan("")), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(TruncToInt64(1e19), TEngineError::RangeCheck);
    EXPECT_EQ(RoundValue(0.5), 0);
    EXPECT_EQ(RoundValueHalfUp(0.5, true), 1);
    // The flag decides ties: false rounds 2.5 to the even 2, while true moves a tie towards
    // positive infinity, so -2.5 becomes -2 and not -3.
    EXPECT_EQ(RoundValueHalfUp(2.5, false), 2);
    EXPECT_EQ(RoundValueHalfUp(-2.5, true), -2);
    EXPECT_EQ(RoundToDigits(2, 1.125), 1.12);
    EXPECT_ENGINE_ERROR(RoundToDigits(21, 1), TEngineError::RangeCheck);
    EXPECT_EQ(RoundTo8Digits(0.123456789), 0.12345679);
    EXPECT_EQ(FloorValue(-1.5), -2);
    EXPECT_EQ(CeilingValue(-1.5), -1);
    EXPECT_EQ(TruncValue(-1.5), -1);
    // The divisor comes first: this is 10 modulo 4. The next call is -1 modulo 3, which comes out
    // as 2 where fmod would give -1.
    EXPECT_DOUBLE_EQ(FloatRemainder(4, 10), 2);
    EXPECT_EQ(FloatModPositive(3, -1), 2);
    EXPECT_TRUE(std::isinf(BoundedExp(710)));
    EXPECT_EQ(BoundedExp(-746), 0);
    EXPECT_EQ(DayDifference(10, 8), -2);
    EXPECT_EQ(TicksToMilliseconds(25000), 2.5);

    EXPECT_EQ(CompareDouble(1, 1 + 1e-13), 0);
    // The tolerance cannot be purely relative, or 1e-13 would differ from 0. At 1e20 a relative
    // gap of 1e-11 is already enough to count as less.
    EXPECT_EQ(CompareDouble(1e-13, 0), 0);
    EXPECT_EQ(CompareDouble(1, 1.000001), -1);
    EXPECT_EQ(CompareDouble(1e20, 1e20 * (1 + 1e-11)), -1);
    EXPECT_EQ(CompareInt(5, 3), 1);
    EXPECT_EQ(CompareByte(3, 3), 0);
    EXPECT_EQ(CompareChar(u'a', u'b'), -1);
}
