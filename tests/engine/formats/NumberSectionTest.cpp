#include "engine/formats/NumberFormat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/formats/DateTimeSection.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/FormatSettings.h"
#include "tests/support/FormatWorkbookStub.h"

using namespace sorvelin::engine;

namespace {

struct Shown {
    std::u16string Text;
    TUIColor Color;
    bool HasDate = false, HasTime = false;
    TAdaptativeFormats Adapt;
};

Shown Format(std::u16string_view format, double x, const IFormatWorkbook* workbook = nullptr) {
    Shown r;
    r.Text = TDvrNumberFormat::FormatNumber(x, format, r.Color, workbook, r.HasDate, r.HasTime, r.Adapt);
    return r;
}

struct Case {
    const char16_t* Format;
    double X;
    const char16_t* Expected;
};

void ExpectAll(std::initializer_list<Case> cases, const IFormatWorkbook* workbook = nullptr) {
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.Format, c.X, workbook).Text, c.Expected)
            << "format " << ::testing::PrintToString(c.Format) << " x " << c.X;
    }
}

std::vector<TCharAndPos> Entries(std::initializer_list<std::pair<int, const char16_t*>> list) {
    std::vector<TCharAndPos> r;
    for (auto& [pos, chars] : list)
        r.push_back(TCharAndPos{pos, chars});
    return r;
}

struct RestoreCulture {
    ~RestoreCulture() { SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent()); }
};

const std::u16string kHashes(19, u'#');

} // namespace

TEST(NumberSection, DigitsThousandsScalingPercentExponents) {
    ExpectAll({
        {u"0.00", 1234.567, u"1234.57"},
        {u"0.00", -0.001, u"0.00"}, // every digit is zero: no minus
        {u"0.00", -0.005, u"-0.01"},
        {u"0", 0.5, u"1"}, // halves away from zero
        {u"0", -2.5, u"-3"},
        {u"0", 1234, u"1234"},
        {u"0", 1e20, u"100000000000000000000"},
        {u"000", 7, u"007"},
        {u"#", 0, u""},
        {u"#,##0.00", 1234567.891, u"1,234,567.89"},
        {u"#,##0", 1234567, u"1,234,567"},
        {u"#,##0", 999, u"999"},
        {u"0,0", 1234, u"1,234"},
        {u"#,##0,", 1234567, u"1,235"},
        {u"0.0,,", 123456789, u"123.5"},
        {u"0,", 1500, u"2"},
        {u"0%", 0.256, u"26%"},
        {u"0.0%", -0.0123, u"-1.2%"},
        {u"0.00E+00", 12345, u"1.23E+04"},
        {u"0.00E+00", 0.00012, u"1.20E-04"},
        {u"0.00E+00", 0, u"0.00E+00"},
        {u"0.00E+00", -12345, u"-1.23E+04"},
        {u"0.0E-0", 12345, u"1.2E4"},
        {u"0.0E-0", 0.012345, u"1.2E-2"},
        {u"##0.0E+0", 12345, u"12.3E+3"},
        {u"##0.0E+0", 0.00012, u"120.0E-6"},
        {u"0.0E+0", 9.999, u"1.0E+1"}, // a mantissa that rounds up to 10 takes the next exponent
        {u"##0.0E+0", 999.96, u"1.0E+3"},
        {u"##0.0E+0", 0, u"0.0E+0"}, // zero pads no integer digits
        {u"0.00E+00", 0.0, u"0.00E+00"},
        {u"0.00E+00%", 12345, u"1.23E+04%"}, // neither percent nor scaling change a scientific number
        // Literal text between the "E" and its sign stays there; the sign and digits follow it.
        {u"0\"|\"E\"|\"+0", 12345, u"1|E|+4"},
        {u"0.0E\\ -00", 0.00012, u"1.2E -04"},
        {u"#.##", 0.5, u".5"},
        {u"#.##", 1, u"1."},
        {u"#.##", 0, u"."},
        {u"0.0#", 1.5, u"1.5"},
        {u"0.0#", 1.25, u"1.25"},
        {u".00", 12.5, u"12.50"},
        {u"0.00", 1e-320, u"0.00"},
        {u"0.000000000000000000", 1.0 / 3, u"0.333333333333333000"}, // at most 15 significant digits
        {u"#,##0.00", 123456789012345678.0, u"123,456,789,012,346,000.00"},
        {u"0.00", 2.675, u"2.68"}, // taken to 15 digits first, then rounded
        {u"0.0", 0.95, u"1.0"},
        {u"0.0", -0.95, u"-1.0"},
        {u"0.000", 1.0005, u"1.001"},
        {u"0.00", 0.1 + 0.2, u"0.30"},
        {u"0", 1000000000000000.5, u"1000000000000000"}, // 16 digits: the 16th is rounded away
        // The shortest text ends in 5 after 15 digits while the double lies just
        // below it: the text decides, so these round up.
        {u"0.000000000000", 330.0846720580675, u"330.084672058068"},
        {u"0.000000000000000", 0.1467054710960725, u"0.146705471096073"},
        {u"#,##0.0000000000", 43488.16551678195, u"43,488.1655167820"},
    });
}

TEST(NumberSection, LiteralsFallbacksAndMinus) {
    ExpectAll({
        {u"0 \"kg\"", 5, u"5 kg"},
        {u"\"Total\"", -5, u"-Total"},
        {u"abc", -5, u"5"}, // nothing reads it: the plain number, no minus
        {u"abc", 1.0 / 3, u"0.333333333333333"},
        {u"\\x0", 5, u"x5"},
        {u"$#,##0.00", -1234.5, u"-$1,234.50"},
        {u"(0)", 5, u"(5)"},
        {u"0 !^&'~{}=<>", 1, u"1 !^&'~{}=<>"},
        {u"0[$€-407]", 5, u"5€"},
        {u"[$€-407] 0.00", 5, u"€ 5.00"},
        {u"[$USD] 0", 5, u"USD 5"},
        {u"[Red]General;[Blue]-General", -2.5, u"-2.5"},
        {u"General \"x\"", 1.5, u"1.5 x"},
        {u"@ \"units\"", 3, u"3"}, // a text section: numbers show in General
        {u"0 \"@\"", 3, u"3 @"},   // a quoted or escaped "@" is a literal
        {u"\\@0", 5, u"@5"},
        {u"0\\@", 5, u"5@"},
        {u"0[Red]", 1, u"1"}, // a bracket is never shown as text
        {u"[<0][Red]0", -1, u"1"},
        {u"0\\", 1, u"1"},
        {u"\"unterminated", 1, u"unterminated"},
    });
}

TEST(NumberSection, Fractions) {
    ExpectAll({
        {u"# ?/?", 3.25, u"3 1/4"},
        {u"# ?/?", 3, u"3    "}, // a whole number keeps the room of the fraction
        {u"# ?/?", 0, u"0    "},
        {u"# ?/?", 0.01, u"0    "},
        {u"# ?/?", -0.01, u"0    "}, // nothing but zero: no minus
        {u"# ?/?", 0.96, u"1    "},
        {u"# ??/??", 0.1, u"  1/10"},
        {u"# ??/??", 0.2, u"  1/5 "},
        {u"?/?", 0.2, u"1/5"},
        {u"?/?", 0.6, u"3/5"},
        {u"?/?", 0.3, u"2/7"},
        {u"?/?", 0, u"0/1"},
        {u"?/8", 0, u"0/8"},
        {u"??/8", 0, u" 0/8"},
        {u"# ??/100", 2, u"2    "},
        {u"# ?/?", -3.25, u"-3 1/4"},
        {u"?/?", 3.25, u"13/4"},
        {u"?/?", 0.5, u"1/2"},
        {u"?/??", 0.5, u"1/2 "}, // a missing denominator digit becomes a trailing blank
        {u"?/8", 0.3, u"2/8"},
        {u"# ??/100", 0.5, u" 50/100"},
        {u"# ?/4 \"in\"", 1.5, u"1 2/4 in"},
        {u"# ?/4", 1.9, u"2   "}, // the numerator rounds up to a whole
        {u"# ??/??", 3.14159265, u"3 14/99"},
        {u"# ???/???", 3.14159265, u"3  16/113"},
        {u"0/", 5, u"5/"}, // no denominator: no fraction
        {u"# ?/?", 1e20, u"100000000000000000000    "},
    });
    const Shown q = Format(u"???.??", 1.5);
    EXPECT_EQ(q.Text, u"  1.5 ");
    EXPECT_EQ(q.Adapt.Spacing, Entries({{0, u"0"}, {1, u"0"}, {5, u"0"}}));
}

TEST(NumberSection, SpacingAndFillPositions) {
    Shown r = Format(u"_(#,##0_)", 1234);
    EXPECT_EQ(r.Text, u" 1,234 ");
    EXPECT_EQ(r.Adapt.Spacing, Entries({{0, u"("}, {6, u")"}}));
    EXPECT_EQ(r.Adapt.FillPos, -1);

    r = Format(u"_(0_)", 5);
    EXPECT_EQ(r.Text, u" 5 ");
    EXPECT_EQ(r.Adapt.Spacing, Entries({{0, u"("}, {2, u")"}}));
    r = Format(u"_(0_)", -5); // the minus moves every entry
    EXPECT_EQ(r.Text, u"- 5 ");
    EXPECT_EQ(r.Adapt.Spacing, Entries({{1, u"("}, {3, u")"}}));

    r = Format(u"* 0", 5);
    EXPECT_EQ(r.Text, u" 5");
    EXPECT_EQ(r.Adapt.FillPos, 0);
    r = Format(u"0* ", 55);
    EXPECT_EQ(r.Text, u"55 ");
    EXPECT_EQ(r.Adapt.FillPos, 2);
    r = Format(u"_-* #,##0.00_-", -1234.5);
    EXPECT_EQ(r.Text, u"-  1,234.50 ");
    EXPECT_EQ(r.Adapt.FillPos, 2);
    EXPECT_EQ(r.Adapt.Spacing, Entries({{1, u"-"}, {11, u"-"}}));

    // A removed "#" takes the spacing after it along.
    r = Format(u"#_)#", 5);
    EXPECT_EQ(r.Text, u" 5");
    EXPECT_EQ(r.Adapt.Spacing, Entries({{0, u")"}}));
    // "_" with a character outside the basic plane keeps the pair.
    r = Format(u"0_\U0001F600", 1);
    EXPECT_EQ(r.Text, u"1 ");
    EXPECT_EQ(r.Adapt.Spacing, Entries({{1, u"\U0001F600"}}));
    // Thousands separators inserted after the spacing code shift it.
    r = Format(u"#,##0_)", 1234567);
    EXPECT_EQ(r.Text, u"1,234,567 ");
    EXPECT_EQ(r.Adapt.Spacing, Entries({{9, u")"}}));
    EXPECT_TRUE(Format(u"0.00", 1).Adapt.IsEmpty());
}

TEST(NumberSection, DatesAndTimes) {
    ExpectAll({
        {u"d/m/yyyy", 43831, u"1/1/2020"},
        {u"dd-mmm-yy", 43831, u"01-Jan-20"},
        {u"mmmmm", 43831, u"J"},
        {u"mmmm", 43831, u"January"},
        {u"dddd, mmmm d, yyyy", 45000, u"Wednesday, March 15, 2023"},
        {u"ddd dd", 45000, u"Wed 15"},
        {u"yyyy-mm-dd hh:mm", 45000.5, u"2023-03-15 12:00"},
        {u"h:mm AM/PM", 0.75, u"6:00 PM"},
        {u"h:mm am/pm", 0.25, u"6:00 AM"}, // the AM/PM case of the locale
        {u"h:mm A/P", 0.75, u"6:00 P"},
        {u"h:mm a/p", 0.2, u"4:48 a"}, // "a/p" keeps its case
        {u"hh:mm", 0.75, u"18:00"},
        {u"h AM/PM h", 0.75, u"6 PM 6"},
        {u"h:mm:ss", 0.999999, u"0:00:00"}, // times round to the second shown
        {u"yyyy-mm-dd hh:mm:ss", 45291.999999, u"2024-01-01 00:00:00"},
        {u"h:mm", 0.999999, u"0:00"}, // taken to the second first: 23:59:59.9 is midnight
        {u"hh:mm:ss.00", 0.99999999999, u"00:00:00.00"},
        {u"mm", 43831, u"01"},
        {u"mm:ss", 0.5 + 61.0 / 86400, u"01:01"},
        {u"hh:mm", 0.5 + 61.0 / 86400, u"12:01"},
        {u"d mm yy", 43831, u"1 01 20"},
        {u"[h]:mm:ss", 1.5, u"36:00:00"},
        {u"[h]:mm:ss", 1.999999999, u"48:00:00"}, // rounds to the next day
        {u"[h]:mm:ss", 1.99999999, u"48:00:00"},
        {u"[mm]:ss", 0.0123, u"17:43"},
        {u"[ss]", 0.0001, u"09"},
        {u"[h]:mm", 1.9999, u"47:59"},
        {u"[mm]", 0.5, u"720"},
        {u"[mm]:ss", 0.5, u"720:00"},
        {u"[ss]", 0.5, u"43200"},
        {u"[hhh]", 0.5, u"012"},
        {u"[h]", -0.5, u"-12"},
        {u"[h] mm", 43831.5, u"1051956 01"}, // not right after the bracket: a month
        {u"mm:ss.00", 0.5 + 1.5 / 86400, u"00:01.50"},
        {u"mm:ss.0000", 0.5 + 1.5 / 86400, u"00:01.500"}, // digits after the third are dropped
        {u"yyyy", -1, kHashes.c_str()},
        {u"yyyy", 3e6, kHashes.c_str()},
        {u"yyyy \\y", 43831, u"2020 y"},
        {u"yyyy \"year\"", 43831, u"2020 year"},
        {u"[$-409]mmmm", 43831, u"January"},
        {u"[$-F800]", 43831, u"Wednesday, January 1, 2020"}, // the current long date, en-US
        {u"[$-F800]dddd, mmmm dd, yyyy", 45000.75, u"Wednesday, March 15, 2023"},
        {u"[$-F400]h:mm:ss AM/PM", 45000.75, u"6:00:00 PM"},
        // The 1900 system as spreadsheets count it: a day 0, a 1900-02-29, serial 1 a Sunday.
        {u"m/d/yyyy", 0, u"1/0/1900"},
        {u"m/d/yyyy", 60, u"2/29/1900"},
        {u"m/d/yyyy", 61, u"3/1/1900"},
        {u"dddd", 1, u"Sunday"},
        {u"dddd", 60, u"Wednesday"},
        {u"dddd", 61, u"Thursday"},
        {u"[$-F400]", 0.25, u"6:00:00 AM"},
        {u"[$-F800]", -700000, kHashes.c_str()},
        {u"[Red]d", 43831, u"1"},
    });
    const double serial1904 = 43831 - 1462;
    test::TFormatWorkbookStub book;
    book.Dates1904 = true;
    ExpectAll(
        {
            {u"d/m/yyyy", serial1904, u"1/1/2020"},
            {u"yyyy-mm-dd", -1, u"-1904-01-02"},
            {u"[h]", -0.5, u"-12"},
            {u"[h]", 0.5, u"12"},
        },
        &book);
}

TEST(NumberSection, DateAndTimeFlags) {
    struct FlagCase {
        const char16_t* Format;
        bool HasDate, HasTime;
    };
    const FlagCase cases[] = {
        {u"d", true, false},     {u"yy", true, false},      {u"mmm", true, false},      {u"[h]", false, true},
        {u"h:mm", false, true},  {u"ss", false, true},      {u"[$-F800]", true, false}, {u"[$-f400]", false, true},
        {u"0.00", false, false}, {u"\"d\"0", false, false}, {u"General", false, false}, {u"@", false, false},
        {u"0;d", false, false}, // zero takes the first section
    };
    for (const FlagCase& c : cases) {
        const Shown r = Format(c.Format, 0);
        EXPECT_EQ(r.HasDate, c.HasDate) << ::testing::PrintToString(c.Format);
        EXPECT_EQ(r.HasTime, c.HasTime) << ::testing::PrintToString(c.Format);
        EXPECT_EQ(TDvrNumberFormat::FormatHasDateOrTime(c.Format), c.HasDate || c.HasTime);
    }
}

TEST(NumberSection, LocaleTagsSwitchNamesButNotSeparators) {
    RestoreCulture restore;
    ASSERT_TRUE(SetCurrentCulture(u"de-DE"));
    ExpectAll({
        {u"mmmm", 43831, u"Januar"},
        {u"[$-409]mmmm", 43831, u"January"},
        {u"[$-409]d mmm", 43831, u"1 Jan"},
        {u"[$-40C]dddd", 43831, u"mercredi"},
        {u"[$-12345678]mmmm", 43831, u"Januar"}, // an id not in the table changes nothing
        {u"[$-409]#,##0.00", 1234.5, u"1.234,50"},
        {u"0.00", 1.5, u"1,50"},
        {u"mm:ss.00", 0.5 + 1.5 / 86400, u"00:01,50"},
        {u"d/m/yyyy", 43831, u"1.1.2020"},
    });
    EXPECT_EQ(Format(u"", 1.5).Text, u"1,5");
}

TEST(NumberSection, LocaleDateFormats) {
    RestoreCulture restore;
    TFormatSettings us = TFormatSettings::Invariant();
    us.ShortDateFormat = u"M/d/yyyy";
    us.LongTimeFormat = u"h:mm:ss AMPM";
    SetCurrentCulture(u"en-US", us);
    EXPECT_EQ(ShortDateFormatString(), u"m/d/yyyy");
    EXPECT_EQ(ShortDateTimeFormatString(), u"m/d/yyyy h:mm");

    TFormatSettings other = us;
    other.ShortDateFormat = u"dd.MM.yy";
    other.LongTimeFormat = u"HH.nn.ss";
    SetCurrentCulture(u"de-DE", other);
    EXPECT_EQ(ShortDateFormatString(), u"dd\\.mm\\.yy");
    EXPECT_EQ(ShortDateTimeFormatString(), u"dd\\.mm\\.yy hh\\.mm");
    EXPECT_EQ(Format(ShortDateTimeFormatString(), 43831.75).Text, u"01.01.20 18.00");

    other.ShortDateFormat = u"yyyy-MM-dd";
    other.LongTimeFormat = u"Hmm";
    SetCurrentCulture(u"sv-SE", other);
    EXPECT_EQ(ShortDateTimeFormatString(), u"yyyy\\-mm\\-dd hmm");
    other.ShortDateFormat = u"";
    other.LongTimeFormat = u"nn:ss";
    SetCurrentCulture(u"sv-SE", other);
    EXPECT_EQ(ShortDateTimeFormatString(), u"mm/dd/yyyy hhmm");
}

TEST(NumberSection, DatePatternLanguage) {
    TFormatSettings s = TFormatSettings::Invariant();
    s.ShortDateFormat = u"M/d/yyyy";
    s.LongTimeFormat = u"h:nn:ss AMPM";
    s.ShortTimeFormat = u"h:nn";
    struct PatternCase {
        const char16_t* Pattern;
        const char16_t* Expected;
    };
    const PatternCase cases[] = {
        {u"ddddd", u"1/1/2020"},
        {u"dddddd", u"Wednesday, 01 January 2020 18:30:05"},
        {u"c", u"1/1/2020 6:30:05 PM"},
        {u"t|tt", u"18:30|6:30:05 PM"}, // the 12-hour form of a whole pattern stays inside it
        {u"aaa aaaa", u"Wed Wednesday"},
        {u"'it''s' \"q\"", u"its q"},
        {u"HH:mm", u"18:30"},                // "m" right after an hour is minutes
        {u"e ee eee g", u"2020 2020 2020 "}, // the whole Gregorian year, as Excel shows "ee"
        {u"s.z zzz", u"5.7 007"},
        {u"hh AMPM", u"06 PM"},
        {u"yy/mm", u"20/01"},
    };
    for (const PatternCase& c : cases) {
        std::u16string out;
        ASSERT_TRUE(FormatDatePattern(c.Pattern, s, 43831 + (18.5 * 3600 + 5.007) / 86400, out));
        EXPECT_EQ(out, c.Expected) << ::testing::PrintToString(c.Pattern);
    }
    std::u16string out;
    EXPECT_FALSE(FormatDatePattern(u"yyyy", s, 1e9, out));
    // "c" shows the time only when there is one; what follows it shows either way.
    s.LongTimeFormat = u"h:nn'h'";
    out.clear();
    FormatDatePattern(u"c|", s, 43831, out);
    EXPECT_EQ(out, u"1/1/2020|");
    out.clear();
    FormatDatePattern(u"c|", s, 43831.75, out);
    EXPECT_EQ(out, u"1/1/2020 18:00h|");
    s.DateSeparator = 0;
    out.clear();
    FormatDatePattern(u"d/m", s, 43831, out);
    EXPECT_EQ(out, u"11");
}

// Rounded seconds carry over, fractions take the nearest value their digits hold, an apostrophe
// is a literal, and an elapsed time too large to count shows hashes.
TEST(NumberSection, CarriesFractionsLiteralsAndOverflow) {
    ExpectAll({
        // Fractional seconds carry into the seconds instead of showing three digits.
        {u"ss.00", 1.999 / 86400, u"02.00"},
        {u"h:mm:ss.0", (3600 * 1 + 59 * 60 + 59.96) / 86400, u"2:00:00.0"},
        {u"ss.00", 1.994 / 86400, u"01.99"},
        // The nearest fraction within the digits, not only the last convergent.
        {u"?/?", 0.1, u"1/9"},
        {u"# ??/??", 0.14159265, u" 14/99"},
        {u"# ?/?", 3.999, u"4    "},
        // An apostrophe is a literal, not the start of quoted text.
        {u"mmm 'yy", 43831, u"Jan '20"},
        // An elapsed time too large to count shows it cannot be shown.
        {u"[ss]", 1e300, kHashes.c_str()},
        {u"[h]:mm", 1e12, kHashes.c_str()},
    });
}

namespace {

std::u16string Widen(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// x's shortest text that reads back as x, taken to 15 significant digits half
// away from zero, as "d.dddddddddddddd" with the exponent in "E+00" form.
std::u16string FifteenDigits(double x) {
    char buf[40];
    const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific).ptr;
    std::string digits;
    const char* p = buf;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') digits += *p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    digits.resize(16, '0');
    const bool up = digits[15] >= '5';
    digits.resize(15);
    if (up) {
        int k = 14;
        while (k >= 0 && digits[k] == '9')
            digits[k--] = '0';
        if (k < 0) {
            digits[0] = '1';
            ++exponent;
        } else {
            ++digits[k];
        }
    }
    std::string shown = x < 0 ? "-" : "";
    shown += digits.substr(0, 1) + "." + digits.substr(1) + (exponent < 0 ? "E-" : "E+");
    const std::string power = std::to_string(std::abs(exponent));
    shown += (power.size() < 2 ? "0" : "") + power;
    return Widen(shown);
}

// Random doubles of the kinds sheets hold: amounts, cents, halves of the last
// decimals, decimal midpoints of the 15th digit, any magnitude.
double RandomNumber(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> kind(0, 5);
    switch (kind(rng)) {
    case 0:
        return std::uniform_real_distribution<double>(-1e7, 1e7)(rng);
    case 1:
        return static_cast<double>(static_cast<std::int64_t>(rng() % 2000000001) - 1000000000) / 100;
    case 2:
        return (static_cast<double>(rng() % 100000) + 0.5) / std::pow(10.0, static_cast<double>(rng() % 8));
    case 3: {
        // Fifteen digits and a 5: the doubles nearest to a midpoint.
        const std::string text = std::to_string(100000000000000ULL + rng() % 900000000000000ULL) + "5e" +
                                 std::to_string(static_cast<int>(rng() % 30) - 22);
        return std::strtod(text.c_str(), nullptr);
    }
    case 4:
        return std::uniform_real_distribution<double>(-1, 1)(rng) *
               std::pow(10.0, static_cast<double>(rng() % 40) - 20);
    default:
        return std::round(std::uniform_real_distribution<double>(-1e6, 1e6)(rng)) / 8;
    }
}

} // namespace

// The 15 digits a number shows are those of its shortest text, rounded; the
// doubles beside a midpoint of the 15th digit are told apart without that text.
TEST(NumberSection, FifteenDigitsOfRandomNumbersAreThoseOfTheirShortestText) {
    std::mt19937_64 rng(17);
    int failures = 0;
    for (int i = 0; i < 200000 && failures < 5; ++i) {
        const double x = RandomNumber(rng);
        if (x == 0) continue;
        const std::u16string shown = Format(u"0.00000000000000E+00", x).Text;
        if (shown != FifteenDigits(x)) {
            ++failures;
            ADD_FAILURE() << "x " << ::testing::PrintToString(x) << " shows " << ::testing::PrintToString(shown)
                          << " not " << ::testing::PrintToString(FifteenDigits(x));
        }
    }
}

// Templates of placeholders, separators and literals take a way of their own; a
// blank ("_)") at the end sends the same template the general way, which must
// show the same text and the blank.
TEST(NumberSection, PlainTemplatesShowWhatTheGeneralWayShows) {
    const char16_t* const templates[] = {
        u"0",
        u"0.00",
        u"#,##0",
        u"#,##0.00",
        u"0%",
        u"0.0%",
        u"#,##0,",
        u"0.0,,",
        u"#.##",
        u"0.0#",
        u"#,###.###",
        u"000-00",
        u"$#,##0",
        u"\"$\"#,##0.00",
        u".0",
        u"#",
        u"0.000%%",
        u"#,##0.00 \"kr\"",
        u"0.00000000000",
        u"#,##0.0000000000",
        u"00000000000000000000",
        u"0,000.00#",
    };
    std::mt19937_64 rng(2024);
    int failures = 0;
    for (const char16_t* t : templates) {
        const std::u16string plain(t);
        const std::u16string general = plain + u"_)";
        for (int i = 0; i < 20000 && failures < 5; ++i) {
            const double x = i == 0 ? 0.0 : RandomNumber(rng);
            const std::u16string a = Format(plain, x).Text + u" ";
            const std::u16string b = Format(general, x).Text;
            if (a != b) {
                ++failures;
                ADD_FAILURE() << "format " << ::testing::PrintToString(plain) << " x " << ::testing::PrintToString(x)
                              << ": " << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
            }
        }
    }
}

// Every day from 1900-03-01 to 9999-12-31 shows the date of the engine's
// calendar, with its time to the second; the day after cannot be shown.
TEST(NumberSection, EveryDayOfTheSerialRange) {
    int failures = 0;
    char16_t expected[19];
    auto put = [&](int at, int value, int digits) {
        for (int k = digits - 1; k >= 0; --k, value /= 10)
            expected[at + k] = static_cast<char16_t>(u'0' + value % 10);
    };
    for (std::int64_t day = 61; day <= 2958465 && failures < 5; ++day) {
        int year = 0, month = 0, dayOfMonth = 0;
        ASSERT_TRUE(TryDecodeDate(day, year, month, dayOfMonth));
        const int second = static_cast<int>(day * 7919 % 86400);
        put(0, year, 4);
        expected[4] = expected[7] = u'-';
        put(5, month, 2);
        put(8, dayOfMonth, 2);
        expected[10] = u' ';
        put(11, second / 3600, 2);
        expected[13] = expected[16] = u':';
        put(14, second / 60 % 60, 2);
        put(17, second % 60, 2);
        const double serial = static_cast<double>(day) + second / 86400.0;
        const std::u16string shown =
            TDvrNumberFormat::FormatValueAsText(TCellValue(serial), u"yyyy-mm-dd hh:mm:ss", nullptr);
        if (shown != std::u16string_view(expected, 19)) {
            ++failures;
            ADD_FAILURE() << "serial " << serial << " shows " << ::testing::PrintToString(shown);
        }
    }
    EXPECT_EQ(Format(u"yyyy-mm-dd", 2958466).Text, kHashes);
    EXPECT_EQ(Format(u"d-mmm-yy", 2958465.99999).Text, u"31-Dec-99");
}
