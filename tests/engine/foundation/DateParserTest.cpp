/*
 * Checks four ways of reading dates from text: by a culture's short date pattern, by ISO 8601, by
 * exact formats, and by the stricter rules for what a user types into a cell. The helpers build
 * settings for a culture, run the parser and write the outcome as an ISO-like text, so the tables
 * hold plain strings with "fail" for a refusal. Two tests read their cases from CSV fixtures. The
 * user-text test sets the current culture instead of passing settings. Texts without a year take
 * the current one, so those expectations are worked out from today's date.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/DateParser.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "tests/support/DateTestSupport.h"
#include "tests/support/FixtureCsv.h"
#include "tests/support/ValueTestHelpers.h"

using namespace sorvelin::engine;

namespace {

using fixtures::Make;

// Gives milliseconds in full, so two outcomes can be compared as strings; a value that can't be
// decoded shows as "invalid" instead of failing the test here.
std::string Show(TDateTime v) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(v, p)) return "invalid";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second, p.MilliSecond);
    return buf;
}

// Casts each UTF-16 unit to one char, which keeps ASCII only. It serves fixture fields, numbers
// and failure messages, not the German names.
std::string Narrow(std::u16string_view s) {
    return std::string(s.begin(), s.end());
}

// English names and designators with the given short date pattern and separators.
TDevuRerFormatSettings Culture(std::u16string_view shortDate, char16_t dateSep = u'/', char16_t timeSep = u':') {
    // Starting from the invariant settings keeps every name and designator English, so a case
    // depends on just the pattern and the two separators set here.
    TFormatSettings s = TFormatSettings::Invariant();
    s.ShortDateFormat = shortDate;
    s.DateSeparator = dateSep;
    s.TimeSeparator = timeSep;
    return TDevuRerFormatSettings(u"test", s);
}

// Built on the first call and kept for the whole run: the case tables store the address of the
// returned settings, so it must not be a temporary.
const TDevuRerFormatSettings& DayMonthYear() {
    static const TDevuRerFormatSettings s = Culture(u"dd/MM/yyyy");
    return s;
}
const TDevuRerFormatSettings& MonthDayYear() {
    static const TDevuRerFormatSettings s = Culture(u"M/d/yyyy");
    return s;
}
// The date separator here is "-", yet the typed dates below expect "2019/03/12" to be read under
// it as well.
const TDevuRerFormatSettings& YearMonthDay() {
    static const TDevuRerFormatSettings s = Culture(u"yyyy-MM-dd", u'-');
    return s;
}

// The default style puts a bare time on 1899-12-30, day 0 of TDateTime, so "14:05" gives the same
// text on whatever day the test runs.
std::string Parse(std::u16string_view text, const TDevuRerFormatSettings& settings,
                  int styles = DtsNoCurrentDateDefault) {
    TDateTime v = 0;
    if (!TryParseDateTime(text, settings, styles, v)) {
        // A failed parse must also leave the invalid marker in the result, which is checked here
        // for every case expected to fail.
        EXPECT_EQ(v, InvalidDateTimeValue);
        return "fail";
    }
    return Show(v);
}

} // namespace

TEST(DateParser, CultureOrderedDatesMatchPython) {
    const auto rows = fixtures::ReadFixtureCsv("culture_dates.csv");
    // An empty or cut-off fixture would let the loop pass without checking anything.
    ASSERT_GT(rows.size(), 100u);
    for (const auto& row : rows) {
        // The columns are the order key, the text and the expected date; a key other than "dmy" or
        // "mdy" is read as year-month-day.
        const auto& settings = row[0] == u"dmy" ? DayMonthYear() : row[0] == u"mdy" ? MonthDayYear() : YearMonthDay();
        EXPECT_EQ(Parse(row[1], settings), Narrow(row[2]) + "T00:00:00.000") << Narrow(row[0]) << " " << Narrow(row[1]);
    }
}

TEST(DateParser, TypedDatesAndTimes) {
    // Two-digit years split between centuries: 19 becomes 2019 and 31 becomes 1931. A month with
    // one number is ambiguous: under day-month-year "12 March" is a day in the current year, but
    // "Mar 19" is March 2019 and gives its first day. On the 12-hour clock 2:05 PM adds twelve
    // hours and 12:30 AM is 00:30. A weekday name must agree with the date, or the whole text is
    // refused.
    struct Case {
        const TDevuRerFormatSettings* settings;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {&DayMonthYear(), u"12/03/2019", "2019-03-12T00:00:00.000"},
        {&DayMonthYear(), u"12/03/19", "2019-03-12T00:00:00.000"},
        {&DayMonthYear(), u"12/03/31", "1931-03-12T00:00:00.000"},
        {&DayMonthYear(), u"12-3-2019", "2019-03-12T00:00:00.000"},
        {&MonthDayYear(), u"12/03/2019", "2019-12-03T00:00:00.000"},
        {&YearMonthDay(), u"2019/03/12", "2019-03-12T00:00:00.000"},
        {&DayMonthYear(), u"3 March 2019 14:05", "2019-03-03T14:05:00.000"},
        {&DayMonthYear(), u"12/03/2019 14:05:06.25", "2019-03-12T14:05:06.250"},
        {&DayMonthYear(), u"2019-03-12T14:05", "2019-03-12T14:05:00.000"},
        {&DayMonthYear(), u"Tuesday, 12 March 2019", "2019-03-12T00:00:00.000"},
        {&DayMonthYear(), u"tue 12 mar 2019", "2019-03-12T00:00:00.000"},
        {&DayMonthYear(), u"Monday, 12 March 2019", "fail"}, // 2019-03-12 was a Tuesday
        {&DayMonthYear(), u"31/02/2019", "fail"},
        {&DayMonthYear(), u"12 March", "day-month"}, // the current year, checked below
        {&MonthDayYear(), u"2019 March", "2019-03-01T00:00:00.000"},
        {&DayMonthYear(), u"Mar 19", "2019-03-01T00:00:00.000"},
        {&MonthDayYear(), u"14:05", "1899-12-30T14:05:00.000"},
        {&MonthDayYear(), u"14:05:06", "1899-12-30T14:05:06.000"},
        {&MonthDayYear(), u"14:05 GMT", "1899-12-30T14:05:00.000"},
        {&MonthDayYear(), u"2 PM", "1899-12-30T14:00:00.000"},
        {&MonthDayYear(), u"2:05 PM", "1899-12-30T14:05:00.000"},
        {&MonthDayYear(), u"2:05:06 pm", "1899-12-30T14:05:06.000"},
        {&MonthDayYear(), u"12:30 AM", "1899-12-30T00:30:00.000"},
        {&MonthDayYear(), u"PM 2:05", "1899-12-30T14:05:00.000"},
        {&MonthDayYear(), u"14:05 ", "1899-12-30T14:05:00.000"},
        {&MonthDayYear(), u"3/12/2019 2:05 PM", "2019-03-12T14:05:00.000"},
        {&MonthDayYear(), u"25:00", "fail"},
        {&MonthDayYear(), u"14:60", "fail"},
        {&MonthDayYear(), u"12/03/2019x", "fail"},
        {&MonthDayYear(), u"abc", "fail"},
        // names and designators alone are no date or time
        {&MonthDayYear(), u"March", "fail"},
        {&MonthDayYear(), u"Monday, March PM", "fail"},
        {&DayMonthYear(), u"GMT Z", "fail"},
        {&MonthDayYear(), u"", "fail"},
        // codes with numbers in them; words that may lead a date still do
        {&MonthDayYear(), u"PRD-09494", "fail"},
        {&MonthDayYear(), u"Paris 12", "fail"},
        {&MonthDayYear(), u"#12/03/2019", "fail"},
        {&MonthDayYear(), u" , Z 3/12/2019", "2019-03-12T00:00:00.000"},
        {&MonthDayYear(), u"GMT 14:05", "1899-12-30T14:05:00.000"},
        {&MonthDayYear(), u"Tue, Mar 12, 2019", "2019-03-12T00:00:00.000"},
        {&MonthDayYear(), u"pm2:05", "1899-12-30T14:05:00.000"},
    };
    for (const auto& c : cases) {
        const std::string got = Parse(c.text, *c.settings);
        // The marker stands for 12 March of the current year, which can't be written into the
        // table as a fixed text.
        if (c.expected == "day-month") {
            TDateTimeParts today;
            TryDecodeDateTime(Today(), today);
            EXPECT_EQ(got, Show(Make(today.Year, 3, 12)));
            continue;
        }
        EXPECT_EQ(got, c.expected) << Narrow(c.text);
    }

    // Without style 8 a bare time falls on today.
    TDateTime v = 0;
    ASSERT_TRUE(TryParseDateTime(u"14:05", MonthDayYear(), DtsNone, v));
    // A time is a fraction of a day: 14 hours are 14/24 and 5 minutes are 5/1440.
    EXPECT_EQ(Show(v), Show(Today() + 14.0 / 24 + 5.0 / 1440));
}

TEST(DateParser, CultureNamesAndSeparators) {
    TFormatSettings s = TFormatSettings::Invariant();
    s.ShortDateFormat = u"dd.MM.yyyy";
    s.DateSeparator = u'.';
    // The name lists start at 0, so index 2 is March; the day names start with Sunday, so index 2
    // there is Tuesday.
    s.LongMonthNames[2] = u"M\u00E4rz";
    s.ShortMonthNames[2] = u"M\u00E4r";
    s.LongDayNames[2] = u"Dienstag";
    // With both designators empty, the "PM" read further down can only come from the invariant
    // names.
    s.TimeAMString = u"";
    s.TimePMString = u"";
    const TDevuRerFormatSettings german(u"test-de", s);
    EXPECT_EQ(Parse(u"12.03.2019", german), "2019-03-12T00:00:00.000");
    EXPECT_EQ(Parse(u"12. M\u00E4rz 2019", german), "2019-03-12T00:00:00.000");
    EXPECT_EQ(Parse(u"Dienstag, 12. M\u00E4rz 2019", german), "2019-03-12T00:00:00.000");
    // The invariant names are read besides the culture's.
    EXPECT_EQ(Parse(u"12 March 2019", german), "2019-03-12T00:00:00.000");
    // An hour already past 12 stays as it is with PM: 14:05 PM is 14:05 and not an error.
    EXPECT_EQ(Parse(u"14:05 PM", german), "1899-12-30T14:05:00.000");

    // A culture whose time separator is "." reads "14.05" as a time.
    EXPECT_EQ(Parse(u"14.05", Culture(u"d/M/yyyy", u'/', u'.')), "1899-12-30T14:05:00.000");
}

TEST(DateParser, FailuresRaiseWithTheirReason) {
    // Returns the message of the exception, or "no exception" when the text was read, so a parse
    // that wrongly succeeds shows up as a plain text mismatch.
    auto message = [](std::u16string_view text, const TDevuRerFormatSettings& settings) {
        try {
            ParseDateTime(text, settings, DtsNoCurrentDateDefault);
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::DateTextInvalid);
            return e.Message();
        }
        return std::u16string(u"no exception");
    };
    EXPECT_EQ(message(u"", MonthDayYear()), u"String was not recognized as a valid DateTime.");
    EXPECT_EQ(message(u"31/02/2019", DayMonthYear()), u"String was not recognized as a valid DateTime.");
    // Without day and month in the short date the time patterns are never reached.
    EXPECT_EQ(message(u"14:05", Culture(u"yyyy")), u"Order of month and date is not defined by yyyy");
    // The pattern is judged before the text: even a text that is no date under any culture gets
    // the message about the pattern.
    EXPECT_EQ(message(u"PRD-09494", Culture(u"yyyy")), u"Order of month and date is not defined by yyyy");
    EXPECT_DOUBLE_EQ(ParseDateTime(u"12/03/2019", DayMonthYear(), DtsNoCurrentDateDefault), Make(2019, 3, 12));
    // This call takes the month first, so "03/12/2019" means the same 12 March as the day-first
    // "12/03/2019" above it.
    EXPECT_DOUBLE_EQ(StrToDateTimeFmt(u"03/12/2019", 0), Make(2019, 3, 12));
}

TEST(DateParser, Iso8601TextsMatchPython) {
    const auto rows = fixtures::ReadFixtureCsv("iso8601.csv");
    ASSERT_GT(rows.size(), 200u);
    // Seven whole numbers follow the text, from the year down to a fraction a thousand times finer
    // than a millisecond. The integer division cuts it, so 123456 becomes 123, in line with the
    // parser, which cuts fractions up to .999 too.
    for (const auto& row : rows) {
        int f[7];
        for (int i = 0; i < 7; ++i)
            f[i] = std::stoi(Narrow(row[1 + i]));
        EXPECT_EQ(Show(ParseIso8601Date(row[0])), Show(Make(f[0], f[1], f[2], f[3], f[4], f[5], f[6] / 1000)))
            << Narrow(row[0]);
    }
}

TEST(DateParser, Iso8601EdgeCases) {
    // The trailing Z is accepted and moves nothing: the hour stays 14.
    EXPECT_EQ(Show(ParseIso8601Date(u"2019-03-12T14:05:06.5Z")), "2019-03-12T14:05:06.500");
    EXPECT_EQ(Show(ParseIso8601Date(u"2019-03-12")), "2019-03-12T00:00:00.000");
    // Fractions up to .999 truncate to the millisecond, above they round.
    EXPECT_EQ(Show(ParseIso8601Date(u"2019-03-12T14:05:06.9989")), "2019-03-12T14:05:06.998");
    EXPECT_EQ(Show(ParseIso8601Date(u"2019-03-12T14:05:06.9994")), "2019-03-12T14:05:06.999");
    EXPECT_EQ(Show(ParseIso8601Date(u"2019-03-12T14:05:06.9995")), "2019-03-12T14:05:07.000");
    // Rounding up carries through every field, here from the last second of 2019 into the new
    // year.
    EXPECT_EQ(Show(ParseIso8601Date(u"2019-12-31T23:59:59.9996")), "2020-01-01T00:00:00.000");
    EXPECT_EQ(Show(ParseIso8601Date(u"2019-03-12T14:05:06.12345678")), "2019-03-12T14:05:06.123");

    // Each text breaks one rule: field order, two-digit months, a T without a time, an hour
    // without minutes, a leap day in a common year, hour 24, a space instead of the T, an offset
    // without a colon, and no text at all.
    for (const char16_t* bad : {u"12.03.2019", u"2019-3-12", u"2019-03-12T", u"2019-03-12T14", u"2019-02-29",
                                u"2019-03-12T24:00", u"2019-03-12 14:05", u"2019-03-12T14:05+0100", u""}) {
        try {
            ParseIso8601Date(bad);
            // Reached only when nothing was raised; it records the failure and lets the remaining
            // texts run.
            ADD_FAILURE() << Narrow(bad);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"Can't parse the ISO8601 Date \"" + std::u16string(bad) + u"\"");
        }
    }
}

TEST(DateParser, ExactFormats) {
    // Formats are tried in turn and blank ones are passed over, so the first case succeeds with
    // its third format; an empty list matches nothing. Style 8 keeps bare times on 1899-12-30, and
    // further styles are added to it as bits. Inner white space also lets "5/03/2019" match "dd".
    // With "hh" the designator decides the half of the day, while with "HH" it must agree with the
    // hour, so 02:05 PM fails. "FFF" is optional together with its point.
    struct Case {
        std::vector<std::u16string> formats;
        std::u16string text;
        int styles;
        std::string expected;
    } cases[] = {
        {{u"", u"  ", u"dd/MM/yyyy"}, u"12/03/2019", 8, "2019-03-12T00:00:00.000"},
        {{u"dd/MM/yyyy"}, u"12-03-2019", 8, "fail"}, // "/" is the culture's separator only
        {{u"dd/MM/yyyy"}, u"5/03/2019", 8, "fail"},
        {{u"dd/MM/yyyy"}, u"5/03/2019", 8 | DtsAllowInnerWhite, "2019-03-05T00:00:00.000"},
        {{u"d MMM yyyy"}, u"5 mar 2019", 8, "2019-03-05T00:00:00.000"},
        {{u"d MMMM yyyy"}, u"5 March 2019", 8, "2019-03-05T00:00:00.000"},
        {{u"d MMMM yyyy"}, u"5  March 2019", 8, "fail"},
        {{u"d MMMM yyyy"}, u"5  March 2019", 8 | DtsAllowInnerWhite, "2019-03-05T00:00:00.000"},
        {{u"yy-M-d"}, u"19-3-5", 8, "2019-03-05T00:00:00.000"},
        {{u"hh:mm tt"}, u"02:05 PM", 8, "1899-12-30T14:05:00.000"},
        {{u"hh:mm tt"}, u"12:05 AM", 8, "1899-12-30T00:05:00.000"},
        {{u"HH:mm tt"}, u"02:05 PM", 8, "fail"},
        {{u"HH:mm tt"}, u"14:05 AM", 8, "fail"},
        {{u"HH:mm:ss.FFF"}, u"14:05:06", 8, "1899-12-30T14:05:06.000"},
        {{u"HH:mm:ss.FFF"}, u"14:05:06.2", 8, "1899-12-30T14:05:06.200"},
        {{u"HH'h'mm"}, u"14h05", 8, "1899-12-30T14:05:00.000"},
        {{u"dddd d MMMM yyyy"}, u"Tuesday 12 March 2019", 8, "2019-03-12T00:00:00.000"},
        {{u"dddd d MMMM yyyy"}, u"Monday 12 March 2019", 8, "fail"},
        {{u"d/M/yyyy"}, u" 5/3/2019 ", 8, "fail"},
        {{u"d/M/yyyy"}, u" 5/3/2019 ", 8 | DtsTrimLeading | DtsTrimTrailing, "2019-03-05T00:00:00.000"},
        {{}, u"5/3/2019", 8, "fail"},
    };
    for (const auto& c : cases) {
        TDateTime v = 0;
        const bool ok = TryParseDateTimeExact(c.text, c.formats, TDevuRerFormatSettings::Invariant(), v, c.styles);
        EXPECT_EQ(ok ? Show(v) : "fail", c.expected) << Narrow(c.text);
        if (!ok) {
            EXPECT_EQ(v, InvalidDateTimeValue);
        }
    }
}

// A user's text is a date only where it is written as one: the texts of a spreadsheet user's
// table, under a month-first and a day-first culture. "date" is any date or time, "text" none.
TEST(DateParser, UserTextIsADateOnlyWhereWrittenAsOne) {
    // Each text has one expectation per culture. "12/13" shows the difference: month first it is
    // 13 December, but day first there is no month 13, so it is read as December 2013 and gives
    // the first of that month. Numbers joined by the wrong or by mixed separators, as in
    // "3.5.2026" or "5/3-2026", stay text.
    struct Case {
        const char16_t* text;
        const char* us;
        const char* gb;
    } cases[] = {
        // operators, bare spaces between numbers, points where dates are not written with them
        {u"5 > 3", "text", "text"},
        {u"31 > 12", "text", "text"},
        {u"5 < 3", "text", "text"},
        {u"5 + 3", "text", "text"},
        {u"5 = 3", "text", "text"},
        {u"5 & 3", "text", "text"},
        {u"1 - 2", "text", "text"},
        {u"5 3", "text", "text"},
        {u"13 12", "text", "text"},
        {u"24 7", "text", "text"},
        {u"10 20", "text", "text"},
        {u"220 02", "text", "text"},
        {u"590 10", "text", "text"},
        {u"2026 07 24", "text", "text"},
        {u"3.5.2026", "text", "text"},
        {u"02.06.24", "text", "text"},
        {u"1,5", "text", "text"},
        {u"9:30-10:00", "text", "text"},
        {u"5/3-2026", "text", "text"},
        {u"1/2/3/4", "text", "text"},
        {u"May 5 - 7", "text", "text"},
        {u"5 May May", "text", "text"},
        {u"Q1 2026", "text", "text"},
        {u"Monday 14:05", "text", "text"},
        // what a user writes as a date or a time
        {u"5/3", "2026-05-03", "2026-03-05"},
        {u"3-4", "2026-03-04", "2026-04-03"},
        {u"12/13", "2026-12-13", "2013-12-01"},
        {u"1-5988", "text", "text"}, // a case number, no year 5988
        {u"1/2/2026", "2026-01-02", "2026-02-01"},
        {u"2026-07-24", "2026-07-24", "2026-07-24"},
        {u"May 5", "2026-05-05", "2026-05-05"},
        {u"5 May", "2026-05-05", "2026-05-05"},
        {u"5 May 2026", "2026-05-05", "2026-05-05"},
        {u"May 5, 2026", "2026-05-05", "2026-05-05"},
        {u"5-May-2026", "2026-05-05", "2026-05-05"},
        {u"Tuesday, 12 March 2019", "2019-03-12", "2019-03-12"},
        {u"1:30 PM", "1899-12-30T13:30", "1899-12-30T13:30"},
        {u"14:05:06.25", "1899-12-30T14:05:06.250", "1899-12-30T14:05:06.250"},
        {u"3 PM", "1899-12-30T15:00", "1899-12-30T15:00"},
        {u"1/2/2026 14:05", "2026-01-02T14:05", "2026-02-01T14:05"},
        {u"2026-07-24T10:00", "2026-07-24T10:00", "2026-07-24T10:00"},
    };
    TDateTimeParts today;
    TryDecodeDateTime(Today(), today);
    // Run in 2031, "5/3" with the wanted "2026-05-03" becomes "2031-05-03". "1/2/2026" names its
    // year and is left alone, and so is a wanted "2013-12-01", which doesn't start with 2026.
    const auto expected = [&](std::string want, std::u16string_view text) {
        // The current year stands for 2026 where a text gives none.
        if (want.starts_with("2026") && text.find(u"2026") == std::u16string_view::npos)
            want.replace(0, 4, std::to_string(today.Year));
        return want;
    };
    for (const char16_t* culture : {u"en-US", u"en-GB"}) {
        test::TCultureScope scope(culture);
        ASSERT_TRUE(scope.Ok());
        for (const Case& c : cases) {
            // Going through a string view compares the characters; two bare pointers would be
            // compared by address.
            std::string want = culture == std::u16string_view(u"en-US") ? c.us : c.gb;
            TDateTime v = 0;
            // No settings are passed, so the outcome depends on the culture set by the scope
            // above.
            const bool date = TryStrToDateTimeCurrent(c.text, v);
            const std::string what = Narrow(c.text) + " under " + Narrow(culture);
            if (want == "text") {
                EXPECT_FALSE(date) << what << " gave " << Show(v);
                EXPECT_EQ(v, InvalidDateTimeValue) << what;
                continue;
            }
            ASSERT_TRUE(date) << what;
            if (want == "date") continue;
            want = expected(want, c.text);
            // Only as much is compared as the table gives: "1899-12-30T13:30" is checked to the
            // minute, "2026-01-02" to the day.
            EXPECT_EQ(Show(v).substr(0, want.size()), want) << what;
        }
    }
}
