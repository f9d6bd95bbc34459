// The public helpers: every kind of cell value under a number format.
#include "engine/formats/NumberFormat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/FormatSettings.h"
#include "tests/support/FormatWorkbookStub.h"

using namespace sorvelin::engine;

namespace {

const std::u16string kNumberFormatHashes(19, u'#');

// Gives the text two runs: the default font from character 0 and a second font from character 2,
// so "Bold" is split into "Bo" and "ld". The text needs at least three characters for the second
// run to cover anything.
TRichString WithRuns(std::u16string text) {
    TDvrFont bold;
    bold.Style = 1;
    const TRTFRun runs[] = {TRTFRun::Create(0, TDvrFont()), TRTFRun::Create(2, bold)};
    return TRichString::CreateWithRuns(std::move(text), runs);
}

// The result of TryEncodeDate is not looked at, so pass only real calendar dates.
TDateTime Date(int y, int m, int d) {
    TDateTime v = 0;
    TryEncodeDate(y, m, d, v);
    return v;
}

} // namespace

TEST(NumberFormat, EveryKindOfValue) {
    struct Case {
        TCellValue Value;
        const char16_t* Format;
        const char16_t* Expected;
    };
    // Booleans and errors ignore the format, a formula shows its stored result, and a formula
    // without a result shows nothing. Strings use only the text section: in "[Red]\[@_)" the
    // colour adds no text, the escaped bracket is literal and "_)" becomes one space, which gives
    // "[abc ". A text section without "@" replaces the string altogether, as the row that shows
    // "x" proves.
    const Case cases[] = {
        {TCellValue(), u"0.00", u""},
        {TCellValue(1.5), u"0.00", u"1.50"},
        {TCellValue(true), u"0.00", u"TRUE"},
        {TCellValue(false), u"", u"FALSE"},
        {TCellValue::CreateError(7), u"0.00", u"#DIV/0!"},
        {TCellValue::CreateError(42), u"", u"#N/A"},
        {TCellValue(u"abc"), u"0.00", u"abc"},
        {TCellValue(u"abc"), u"@", u"abc"},
        {TCellValue(u"abc"), u"", u"abc"},
        {TCellValue(u"abc"), u"0;0;0;\"<\"@\">\"", u"<abc>"},
        {TCellValue(u"abc"), u"0;0;0;[Red]\\[@_)", u"[abc "},
        {TCellValue(u"abc"), u"0;0;0;[$€-407]@", u"€abc"},
        {TCellValue(u"abc"), u"0;0;0;@ text", u"abc"}, // a token the text section cannot show
        {TCellValue(u"abc"), u"0;0;0;\"x\"", u"x"},
        {TCellValue(u"abc"), u"\"Name: \"@", u"Name: abc"},
        {TCellValue(TFormula::CreateWithResult(u"=1+1", TSingleFormulaValue::CreateNumber(2))), u"0.0", u"2.0"},
        {TCellValue(TFormula::CreateWithResult(u"=A1", TSingleFormulaValue::CreateString(u"t"))), u"\"<\"@", u"<t"},
        {TCellValue(TFormula::CreateWithResult(u"=1/0", TSingleFormulaValue::CreateError(7))), u"0", u"#DIV/0!"},
        {TCellValue(TFormula::Create(u"=X")), u"0", u""},
        // Dates by their serial in the workbook's date system.
        {TCellValue::CreateDateTime(Date(2020, 1, 1)), u"d/m/yyyy", u"1/1/2020"},
        {TCellValue::CreateDateTime(Date(2020, 1, 1) + 0.75), u"0.00", u"43831.75"},
        {TCellValue::CreateDateTime(Date(1900, 2, 28)), u"0", u"59"},
        {TCellValue::CreateDateTime(Date(1899, 12, 29)), u"0",
         kNumberFormatHashes.c_str()},                                     // negative in the 1900 system
        {TCellValue::CreateDateTime(Date(2020, 1, 1)), u"@", u"1/1/2020"}, // General shows its text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(c.Value, c.Format, nullptr), c.Expected)
            << ::testing::PrintToString(c.Format) << " value " << ::testing::PrintToString(c.Value.ToString());
    }
}

TEST(NumberFormat, WorkbookSettings) {
    test::TFormatWorkbookStub book;
    book.HideZeros = true;
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(0.0), u"0.00", &book), u"");
    // Hiding zeros goes by the kind of value and not by its look: the string "0" stays, while a
    // formula whose result is the number 0 is hidden like a plain zero.
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(u"0"), u"0.00", &book), u"0");
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(
                  TCellValue(TFormula::CreateWithResult(u"=0", TSingleFormulaValue::CreateNumber(0))), u"0", &book),
              u"");
    book.HideZeros = false;
    book.Dates1904 = true;
    // The same day has serial 43831 in the 1900 system; the two systems lie 1462 days apart, and
    // 43831 - 1462 = 42369.
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue::CreateDateTime(Date(2020, 1, 1)), u"0", &book), u"42369");
    // Before the 1904 epoch: the date of the absolute serial with a minus.
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue::CreateDateTime(Date(1903, 12, 31)), u"0", &book), u"-1");
    // Serial 0 is 1904-01-01, so the absolute serial 1 is 1904-01-02, and the minus goes in front
    // of the whole date. In the 1900 system a negative date shows hashes instead.
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(-1.0), u"yyyy-mm-dd", &book), u"-1904-01-02");
}

TEST(NumberFormat, RichTextKeepsItsRunsOnlyWithoutADecoratingTextSection) {
    const TCellValue rich(WithRuns(u"Bold"));
    TUIColor color;
    // None of these formats adds text to a string, so the value comes back with both runs. Once a
    // text section adds characters, as "Name: " does below, the text is rebuilt and the runs are
    // gone.
    for (const char16_t* format : {u"@", u"", u"0.00", u"0;0;0;@", u"[Red]General"}) {
        const TRichString r = TDvrNumberFormat::FormatValueRich(rich, format, color, nullptr);
        EXPECT_EQ(r.RunCount(), 2) << ::testing::PrintToString(format);
        EXPECT_EQ(r.Value(), u"Bold");
    }
    // The last format of the loop is "[Red]General", so a colour set for it would still be here. A
    // string without runs does turn red under that format, as ColoursOfStrings shows.
    EXPECT_TRUE(color.IsEmpty()); // returned as it is: no colour either
    const TRichString r = TDvrNumberFormat::FormatValueRich(rich, u"\"Name: \"@", color, nullptr);
    EXPECT_EQ(r.RunCount(), 0);
    EXPECT_EQ(r.Value(), u"Name: Bold");
}

TEST(NumberFormat, ColoursOfStrings) {
    struct Case {
        const char16_t* Format;
        std::uint32_t Argb; // 0: none
    };
    // A string takes its colour from the section that shows it. "[Red]0" is for numbers only and
    // gives none, and in "[Blue]0;0;0;@" the blue belongs to the first section, not to the text
    // section. A section with just a colour, or with General in any case, does apply to strings.
    const Case cases[] = {
        {u"[Red]General", 0xFFFF0000}, {u"[Red]general", 0xFFFF0000},  {u"[Red]", 0xFFFF0000}, {u"[Red]0", 0},
        {u"[Red]@", 0xFFFF0000},       {u"0;0;0;[Blue]@", 0xFF0000FF}, {u"[Blue]0;0;0;@", 0},
    };
    for (const Case& c : cases) {
        TUIColor color;
        TDvrNumberFormat::FormatValueRich(TCellValue(u"t"), c.Format, color, nullptr);
        if (c.Argb == 0) {
            EXPECT_TRUE(color.IsEmpty()) << ::testing::PrintToString(c.Format);
        } else {
            EXPECT_EQ(color, TUIColor(c.Argb)) << ::testing::PrintToString(c.Format);
        }
    }
    TUIColor color;
    EXPECT_EQ(TDvrNumberFormat::FormatValueRich(TCellValue(-1.0), u"[Red]General", color, nullptr).Value(), u"-1");
    EXPECT_EQ(color, TUIColor(0xFFFF0000u));
}

TEST(NumberFormat, FlagsAndPositionsThroughTheHelpers) {
    TUIColor color;
    // hasTime starts true so that the check below proves the call clears it. The flags follow the
    // format and not the value: 43831.5 has a time of day, but "yyyy-mm-dd" shows only the date.
    bool hasDate = false, hasTime = true;
    const TRichString d = TDvrNumberFormat::FormatValueRichWithFlags(TCellValue(43831.5), u"yyyy-mm-dd", color, nullptr,
                                                                     hasDate, hasTime);
    EXPECT_EQ(d.Value(), u"2020-01-01");
    EXPECT_TRUE(hasDate);
    EXPECT_FALSE(hasTime);
    // hasDate is still true from the call before, so this also checks that a string resets the
    // flags and does not just leave them.
    TDvrNumberFormat::FormatValueRichWithFlags(TCellValue(u"x"), u"h:mm", color, nullptr, hasDate, hasTime);
    EXPECT_FALSE(hasDate || hasTime); // a string sets neither
    // This format has no h, m or s to go by, and still has to count as a time.
    TDvrNumberFormat::FormatValueRichWithFlags(TCellValue::CreateDateTime(0.5), u"[$-F400]", color, nullptr, hasDate,
                                               hasTime);
    EXPECT_TRUE(hasTime);

    TAdaptativeFormats adapt;
    const TRichString text = TDvrNumberFormat::FormatValueAdaptative(TCellValue(u"ab"), u"0;0;0;_(@_)", color, nullptr,
                                                                     hasDate, hasTime, adapt);
    EXPECT_EQ(text.Value(), u" ab ");
    ASSERT_EQ(adapt.Spacing.size(), 2u);
    // Positions index the shown text: in " ab " the first space is 0, the letters are 1 and 2, and
    // the space made by "_)" is 3.
    EXPECT_EQ(adapt.Spacing[1].Pos, 3);
    TDvrNumberFormat::FormatValueAdaptative(TCellValue(5.0), u"* 0", color, nullptr, hasDate, hasTime, adapt);
    EXPECT_EQ(adapt.FillPos, 0);
    // adapt still holds the fill position of the call before. A plain "0" has neither spacing nor
    // fill, so only a reset inside the call can leave it empty.
    TDvrNumberFormat::FormatValueAdaptative(TCellValue(5.0), u"0", color, nullptr, hasDate, hasTime, adapt);
    EXPECT_TRUE(adapt.IsEmpty()); // each call starts empty
}

namespace {

// The General text of x at `precision` digits, slow and plain, to check the
// formatter by: the shortest text that reads back as x, rounded half away from
// zero to 15 digits and then to `precision`.
std::u16string ReferenceGeneral(double x, int precision) {
    if (x == 0) return u"0";
    char buf[64];
    // x must be finite: "inf" and "nan" have no 'e', so the exponent could not be found below. The
    // sign is left out here and put back when the text is built. to_chars writes no terminator,
    // which is why the end pointer is kept.
    const char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific).ptr;
    std::string digits;
    const char* p = buf;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') digits += *p;
    }
    int exponent = std::atoi(std::string(p + 1, end).c_str());
    // The order of the two roundings matters. The digits 12345678904999996 become 123456789050000
    // at 15 digits and then 1234567891 at ten; cut straight to ten they would give 1234567890.
    for (const int keep : {15, precision}) {
        if (digits.size() <= static_cast<size_t>(keep)) continue;
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        int k = keep - 1;
        // Carries the rounding to the left: trailing nines turn into zeros until k reaches a digit
        // that can be raised, or falls below 0 when all of them were nines.
        for (; up && k >= 0 && digits[static_cast<size_t>(k)] == '9'; --k)
            digits[static_cast<size_t>(k)] = '0';
        // All nines: 99999999995 kept to ten digits leaves ten zeros, so a 1 goes in front, the
        // last zero is dropped to keep the length, and the exponent rises from 9 to 10. This is
        // how 9999999999.5 ends as 1E+10.
        if (up && k < 0) {
            digits = "1" + digits;
            digits.pop_back();
            ++exponent;
        } else if (up) {
            ++digits[static_cast<size_t>(k)];
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text = x < 0 ? "-" : "";
    const int intDigits = exponent + 1;
    // The choice uses the exponent after rounding, so a carry can change the form. 0.0001 has
    // intDigits -3 and stays plain; 0.00001 has -4 and becomes 1E-05.
    if (intDigits > precision || intDigits < -3) {
        text += digits.substr(0, 1);
        if (digits.size() > 1) text += "." + digits.substr(1);
        char e[16];
        // Writes the sign and at least two exponent digits: E-05, E+11, E+308.
        std::snprintf(e, sizeof e, "E%+03d", exponent);
        text += e;
    } else if (intDigits <= 0) {
        text += "0." + std::string(static_cast<size_t>(-intDigits), '0') + digits;
    } else if (digits.size() <= static_cast<size_t>(intDigits)) {
        // The digits lost their trailing zeros above, so whole numbers get them back here: 100000
        // arrives as "1" with intDigits 6 and takes five zeros.
        text += digits + std::string(static_cast<size_t>(intDigits) - digits.size(), '0');
    } else {
        text += digits.substr(0, static_cast<size_t>(intDigits)) + "." + digits.substr(static_cast<size_t>(intDigits));
    }
    // Copying char by char is enough because the text holds only ASCII digits, signs, the point
    // and 'E'.
    return std::u16string(text.begin(), text.end());
}

double MixedDouble(std::mt19937_64& rng) {
    // The low three bits of r choose the kind of number. The cases that test r % 16 use the fourth
    // bit to pick between two variants, so each kind splits evenly. Every result is finite, which
    // ReferenceGeneral and Reference15 need.
    const std::uint64_t r = rng();
    switch (r % 8) {
    case 0: { // any bit pattern
        double x = 0;
        const std::uint64_t bits = rng();
        std::memcpy(&x, &bits, sizeof x);
        // Infinity and NaN can come out of random bits and are replaced, because the reference
        // functions cannot read their text.
        return std::isfinite(x) ? x : 1.0;
    }
    case 1:
        return static_cast<double>(rng() % 100000000000000000ULL); // whole numbers up to 17 digits
    case 2:
        return static_cast<double>(rng() % 100000) / 1000; // typed amounts
    case 3: { // the double nearest a midpoint of the 10th or the 15th digit
        const std::uint64_t digits =
            r % 16 < 8 ? 1000000000ULL + rng() % 9000000000ULL : 100000000000000ULL + rng() % 900000000000000ULL;
        // Appending a 5 to ten or fifteen digits puts the value on the edge between rounding up
        // and down. The exponent runs from -25 to 14; the cast to int comes before the
        // subtraction, since the unsigned result of rng() would wrap below zero.
        const std::string text = std::to_string(digits) + "5e" + std::to_string(static_cast<int>(rng() % 40) - 25);
        return std::strtod(text.c_str(), nullptr);
    }
    case 4: // halves and quarters beside the last digit shown
        // The divisor is 1, 2, 4 or 8, so the division is exact and the decimal text really ends
        // in a half, a quarter or a smaller binary fraction.
        return (static_cast<double>(rng() % 1000000000000000ULL) + 0.5) / static_cast<double>(1 << (rng() % 4));
    case 5: { // next to a power of ten
        const double p = std::pow(10.0, static_cast<double>(static_cast<int>(rng() % 50) - 25));
        // One double below a power of ten has a long row of nines and tests the carry into a new
        // digit; one double above it must round back to the power itself.
        return r % 16 < 8 ? std::nextafter(p, 0.0) : std::nextafter(p, 1e300);
    }
    case 6:
        // The engine gives the same sequence everywhere, but the standard leaves the method of
        // this distribution to the library, so these values can differ between platforms.
        return std::uniform_real_distribution<double>(-1e7, 1e7)(rng);
    default:
        return std::uniform_real_distribution<double>(-1, 1)(rng) *
               std::pow(10.0, static_cast<double>(static_cast<int>(rng() % 60) - 30));
    }
}

} // namespace

// No format: the ten-digit rounding, beside the places where the form changes.
TEST(GeneralNumber, PlainFormsMatchTheTenDigitRounding) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.5,
                                  0.001,
                                  0.00099999,
                                  0.0001234,
                                  607.7569999999999,
                                  9999999999.0,
                                  9999999999.5,
                                  9999999999.4,
                                  1e10,
                                  123456789.0123,
                                  -0.0625,
                                  2.5e-3,
                                  1.0 / 3.0,
                                  2.0 / 3.0,
                                  1e-320,
                                  5e9 + 0.5};
    // Start of a xorshift sequence, fixed so that each run tests the same numbers. It must not be
    // 0, because shifts and xors of 0 stay 0.
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits divided by 2 to the 53rd give an exact fraction from 0 up to, but not
        // including, 1. The scale runs from -5 to 11.
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
        const int scale = static_cast<int>(state % 17) - 5;
        double x = unit * std::pow(10.0, scale);
        // Every third number is rounded to three decimals, like a typed amount, and every fifth is
        // made whole and up to 100000 times larger, which takes some of them past 1E11 to the
        // six-digit form. Odd positions are negated, so a truncated zero can also arrive as -0.0.
        if (i % 3 == 0) x = std::round(x * 1000) / 1000;
        if (i % 5 == 0) x = std::trunc(x * 100000);
        values.push_back(i % 2 ? -x : x);
    }
    for (const double x : values) {
        const double a = std::fabs(x);
        // The precision depends on the size before rounding: 9999999999.5 is still below 1E10, so
        // it is rounded at ten digits and not at eleven.
        EXPECT_EQ(TDvrNumberFormat::FormatGeneralNumber(x), ReferenceGeneral(x, a < 1e10 ? 10 : (a < 1e11 ? 11 : 6)))
            << x;
    }
    EXPECT_EQ(TDvrNumberFormat::FormatGeneralNumber(9999999999.7), u"1E+10");
    EXPECT_EQ(TDvrNumberFormat::FormatGeneralNumber(0.0000123), u"1.23E-05");
}

// No format shows 10 significant digits (11 from 1E10, 6 from 1E11); the word
// General shows what fits in eleven characters besides the sign, as the
// spreadsheet's stored TEXT results are (below 1: nine places, or the exponent form
// when it shows more digits). Both take the number to 15 digits first and then
// round half away from zero, as every number is shown.
TEST(GeneralNumber, EdgesOfBothPrecisions) {
    struct Case {
        double Value;
        const char16_t* NoFormat;
        const char16_t* Word;
    };
    // The two columns part where characters and digits count differently. The largest double has
    // six digits without a format, but 1.79769E+308 is twelve characters long, so the word General
    // drops one digit to 1.7977E+308. The sign is not counted: -0.666666667 keeps as many places
    // as 0.333333333.
    const Case cases[] = {
        {0.0, u"0", u"0"},
        {-0.0, u"0", u"0"},
        {-1.0, u"-1", u"-1"},
        {0.1 + 0.2, u"0.3", u"0.3"},
        {1.0 / 3.0, u"0.3333333333", u"0.333333333"},
        {-2.0 / 3.0, u"-0.6666666667", u"-0.666666667"},
        {0.1234567890123456, u"0.123456789", u"0.123456789"},
        {1234567890.5, u"1234567891", u"1234567891"}, // halves away from zero
        {-12345678.125, u"-12345678.13", u"-12345678.13"},
        {1234567890.0, u"1234567890", u"1234567890"},
        {9999999999.5, u"1E+10", u"1E+10"}, // ten digits round up to 11
        {12345678901.0, u"12345678901", u"12345678901"},
        {123456789012.0, u"1.23457E+11", u"1.23457E+11"},
        {999999999999999.0, u"1E+15", u"1E+15"},
        {1e15, u"1E+15", u"1E+15"},
        {9007199254740992.0, u"9.0072E+15", u"9.0072E+15"},
        {123456789012344.5, u"1.23457E+14", u"1.23457E+14"},
        {99999.999999999985, u"100000", u"100000"},
        {0.0001, u"0.0001", u"0.0001"},
        {9.99999999999999e-5, u"0.0001", u"0.0001"},
        {0.00001, u"1E-05", u"0.00001"},
        {1e-7, u"1E-07", u"0.0000001"},
        {1e-9, u"1E-09", u"0.000000001"},
        {1.5e-9, u"1.5E-09", u"1.5E-09"}, // the exponent form shows more digits
        {-1.5e-10, u"-1.5E-10", u"-1.5E-10"},
        {1e100, u"1E+100", u"1E+100"},
        {std::numeric_limits<double>::max(), u"1.79769E+308", u"1.7977E+308"},
        {std::numeric_limits<double>::min(), u"2.225073859E-308", u"2.2251E-308"},
        {std::numeric_limits<double>::denorm_min(), u"5E-324", u"5E-324"}, // its shortest text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(c.Value), u"", nullptr), c.NoFormat) << c.Value;
        EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(c.Value), u"General", nullptr), c.Word) << c.Value;
    }
    // The word among other text, and the plain number of a section nothing else can show
    // (its exponent bare).
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(-1e21), u"[Red]General \\k", nullptr), u"-1E+21 k");
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(-1e21), u"abc", nullptr), u"1E21");
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(2.5e-7), u"abc", nullptr), u"2.5E-7");
    // The culture's decimal separator.
    struct TRestore {
        // The culture outlives this test, and other tests expect a decimal point. A destructor
        // puts it back even if something below throws. It sets en-US with the default settings,
        // not whatever was current before.
        ~TRestore() { SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent()); }
    } restore;
    TFormatSettings comma = TFormatSettings::DefaultCurrent();
    // Only the separator differs from the defaults, so the comma in the two texts below can come
    // from nowhere else.
    comma.DecimalSeparator = u',';
    SetCurrentCulture(u"de-DE", comma);
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(-1234.5), u"", nullptr), u"-1234,5");
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(1.25e20), u"General", nullptr), u"1,25E+20");
}

// A million numbers of every magnitude, both forms, against the slow way.
TEST(GeneralNumber, RandomNumbersShowTheirRoundedDigits) {
    // A fixed seed lets a failing run be repeated. The loop stops after five failures, so that one
    // fault does not print a million messages.
    std::mt19937_64 rng(4817);
    int failures = 0;
    for (int i = 0; i < 1000000 && failures < 5; ++i) {
        const double x = MixedDouble(rng);
        const double a = std::fabs(x);
        const std::u16string noFormat = TDvrNumberFormat::FormatValueAsText(TCellValue(x), u"", nullptr);
        const std::u16string word = TDvrNumberFormat::FormatValueAsText(TCellValue(x), u"General", nullptr);
        const std::u16string expectNoFormat = ReferenceGeneral(x, a < 1e10 ? 10 : (a < 1e11 ? 11 : 6));
        // From 1 up the word's eleven characters are the same digits, with a shorter mantissa past E+99.
        const std::u16string expectWord = a >= 1 ? ReferenceGeneral(x, a < 1e10    ? 10
                                                                       : a < 1e11  ? 11
                                                                       : a < 1e100 ? 6
                                                                                   : 5)
                                                 : word;
        // Below 1 expectWord is word itself, so only the text without a format is judged there:
        // the word's limit of nine places is not what ReferenceGeneral computes.
        // EdgesOfBothPrecisions pins that range with fixed texts.
        if (noFormat != expectNoFormat || word != expectWord) {
            ++failures;
            char value[32];
            // 17 significant digits are enough to read back the exact double that failed.
            std::snprintf(value, sizeof value, "%.17g", x);
            ADD_FAILURE() << value << " shows " << ::testing::PrintToString(noFormat) << " and "
                          << ::testing::PrintToString(word) << ", not " << ::testing::PrintToString(expectNoFormat)
                          << " and " << ::testing::PrintToString(expectWord);
        }
    }
}

namespace {

// x (finite, not 0) taken to 15 significant digits as "d.dddddddddddddd" and its power of ten,
// from the shortest text that reads back as x, rounded half away from zero.
std::pair<std::string, int> Reference15(double x) {
    // Gets the digits and carries like ReferenceGeneral, but rounds once and keeps the trailing
    // zeros. It does not handle the sign; the caller adds it.
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific).ptr;
    std::string digits;
    const char* p = buf;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    int exponent = std::atoi(std::string(p + 1, end).c_str());
    if (digits.size() > 15) {
        const bool up = digits[15] >= '5';
        digits.resize(15);
        int k = 14;
        for (; up && k >= 0 && digits[static_cast<size_t>(k)] == '9'; --k)
            digits[static_cast<size_t>(k)] = '0';
        // With fifteen nines the carry runs out on the left: 9.999999999999999E+04 becomes
        // 1.00000000000000 with exponent 5.
        if (up && k < 0) {
            digits = "1" + digits.substr(0, 14);
            ++exponent;
        } else if (up) {
            ++digits[static_cast<size_t>(k)];
        }
    }
    // Pads short numbers to the fourteen decimals the format below writes: 0.5 gives
    // "5.00000000000000" and -1.
    digits.resize(15, '0');
    return {digits.substr(0, 1) + "." + digits.substr(1), exponent};
}

} // namespace

// Formatting into a caller's buffer gives what the section-by-section way gives, whatever the
// buffer held; digits shown to their 15th agree with the shortest text rounded there.
TEST(NumberFormat, TextIntoABufferIsTheTextOfEveryWay) {
    std::vector<double> values = {0.1 + 0.2,
                                  0.3,
                                  1e15,
                                  1e15 - 1,
                                  999999999999999.4,
                                  1e-7,
                                  1e-7 * 3,
                                  9.99999999999999e-8,
                                  -0.0,
                                  0.0,
                                  1.0,
                                  -1.0,
                                  100000.0,
                                  123.456,
                                  -987.654,
                                  0.000123456,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  0.1234567890123456,
                                  0.12345678901234566,
                                  1234567890.12345,
                                  9999999999.5,
                                  99999999999.5,
                                  43831.5,
                                  43831.999999999,
                                  2958465.0,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity()};
    std::mt19937_64 rng(9026);
    for (int i = 0; i < 200000; ++i)
        values.push_back(MixedDouble(rng));
    const char16_t* formats[] = {
        u"",   u"General", u"0.00", u"#,##0.000", u"0.00E+00", u"yyyy-mm-dd hh:mm:ss", u"[Red]0.0;(0.0)",
        u"0%", u"# ?/?",   u"@"};
    int failures = 0;
    // The one buffer serves every value and format, so each call finds the text of the one before.
    // A call that appended, or kept a longer old tail, would show up as a difference.
    std::u16string into = u"a longer text the buffer held before, which must go";
    for (const double x : values) {
        for (const char16_t* format : formats) {
            TUIColor color;
            // The section-by-section way, the one every caller of the rich forms takes.
            const std::u16string expected =
                TDvrNumberFormat::FormatValueRich(TCellValue(x), format, color, nullptr).Value();
            TDvrNumberFormat::FormatValueInto(TCellValue(x), format, nullptr, into);
            // The counter moves only when the texts differ, because && stops before it otherwise.
            // All differences are counted, but at most five are printed, shared with the 15-digit
            // check below.
            if (into != expected && failures++ < 5)
                ADD_FAILURE() << x << " under " << ::testing::PrintToString(std::u16string(format)) << ": "
                              << ::testing::PrintToString(into) << " vs " << ::testing::PrintToString(expected);
        }
        const double a = std::fabs(x);
        // Written as a negation so that NaN, which fails both comparisons, is skipped as well. It
        // also keeps out zero and infinity, which Reference15 does not accept, and the extremes of
        // the range.
        if (!(a >= 1e-300 && a <= 1e300)) continue;
        const auto [mantissa, exponent] = Reference15(x);
        char e[16];
        std::snprintf(e, sizeof e, "E%+03d", exponent);
        const std::string text = (x < 0 ? "-" : "") + mantissa + e;
        TDvrNumberFormat::FormatValueInto(TCellValue(x), u"0.00000000000000E+00", nullptr, into);
        if (into != std::u16string(text.begin(), text.end()) && failures++ < 5)
            ADD_FAILURE() << x << " to 15 digits: " << ::testing::PrintToString(into) << " vs " << text;
    }
    EXPECT_EQ(failures, 0);
    // Texts and other values replace what the buffer held too.
    TDvrNumberFormat::FormatValueInto(TCellValue(u"abc"), u"", nullptr, into);
    EXPECT_EQ(into, u"abc");
    TDvrNumberFormat::FormatValueInto(TCellValue(true), u"General", nullptr, into);
    EXPECT_EQ(into, u"TRUE");
    TDvrNumberFormat::FormatValueInto(TCellValue(), u"0.00", nullptr, into);
    EXPECT_EQ(into, u"");
    sorvelin::engine::test::TFormatWorkbookStub hidesZeros;
    hidesZeros.HideZeros = true;
    // The call before left the buffer empty, so without this text the check would pass even if a
    // hidden zero wrote nothing at all.
    into = u"x";
    TDvrNumberFormat::FormatValueInto(TCellValue(0.0), u"General", &hidesZeros, into);
    EXPECT_EQ(into, u"");
}
