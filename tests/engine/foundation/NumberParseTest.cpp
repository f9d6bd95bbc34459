/*
 * Checks how typed text becomes numbers, elapsed times and dates. The scan for percent, currency
 * and exponent marks is tested by itself; the other tests go through the parsing calls, with times
 * and dates compared as serial day numbers. Some results depend on the current culture, so tests
 * that need certain separators or a certain date order install it through a guard object whose
 * destructor puts the former one back. Several outputs start from a value that would be wrong, so
 * a call that leaves them untouched is noticed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberParse.h"

using namespace sorvelin::engine;

namespace {

std::string NumberParseNarrow(std::u16string_view s) {
    return std::string(s.begin(), s.end());
}

// Makes a culture current for one test and puts the former one back.
class CurrentCulture {
public:
    // Members are initialized before the body runs, so the former name and settings are saved
    // before SetCurrentCulture replaces them. The destructor then restores them even when an
    // ASSERT leaves the test early.
    explicit CurrentCulture(const TFormatSettings& settings)
        : FName(TDevuRerFormatSettings::Current().LocaleName()), FSettings(GetCurrentFormatSettings()) {
        SetCurrentCulture(u"test", settings);
    }
    ~CurrentCulture() { SetCurrentCulture(FName, FSettings); }

private:
    std::u16string FName;
    TFormatSettings FSettings;
};

// False gives serials of the 1900 date system, in which 3 December 2019 is 43802. The part after
// the point is the time as a fraction of a day.
double Serial(TDateTime v) {
    return DvrDateTime::ToOADate(false, v);
}

} // namespace

TEST(NumberParse, PercentCurrencyAndExponentFlags) {
    TFormatSettings s = TFormatSettings::Invariant();
    s.CurrencyString = u"$";
    const TDevuRerFormatSettings dollars(u"test", s);
    struct Case {
        std::u16string text;
        bool percent, currency, exponent;
    } cases[] = {
        {u"50%", true, false, false},  {u" %50 ", true, false, false},  {u"$12", false, true, false},
        {u"-$12", false, true, false}, {u"($12", false, true, false},   {u"12$", false, true, false},
        {u"12$-", false, true, false}, {u"12$)", false, true, false},   {u"abc$", false, true, false},
        {u"1$2", false, false, false}, {u"--($1", false, false, false}, {u"1$2)", false, false, false},
        {u"1e5", false, false, true},  {u"e5", false, false, false},    {u"1E5%", true, false, true},
        {u"$5%", true, false, false},
    };
    for (const auto& c : cases) {
        std::u16string toParse;
        TNumberTextFlags flags;
        // Set beforehand so that the cases without currency pass only if PrepareNumberText clears
        // the flag itself. A sign between digits, as in 1$2, does not count, and for $5% only the
        // percent is reported.
        flags.HasCurrency = true;
        PrepareNumberText(c.text, dollars, toParse, flags);
        EXPECT_EQ(flags.HasPercent, c.percent) << NumberParseNarrow(c.text);
        EXPECT_EQ(flags.HasCurrency, c.currency) << NumberParseNarrow(c.text);
        EXPECT_EQ(flags.HasExponent, c.exponent) << NumberParseNarrow(c.text);
    }
}

TEST(NumberParse, TypedNumbers) {
    struct Case {
        std::u16string text;
        bool ok;
        double value = 0;
    } cases[] = {
        {u"50%", true, 0.5},   {u"%50", true, 0.5}, {u"1e5", true, 100000}, {u"1,234,567.89", true, 1234567.89},
        {u"-2.5", true, -2.5}, {u"12,34.5", false}, {u"\u00A412", false},   {u"abc", false},
        {u"", false},          {u"%", false},
    };
    for (const auto& c : cases) {
        double v = 0;
        TNumberTextFlags flags;
        ASSERT_EQ(TryTextToNumberEx(c.text, false, v, flags), c.ok) << NumberParseNarrow(c.text);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << NumberParseNarrow(c.text);
        }
    }

    // The current settings' separators.
    TFormatSettings s = TFormatSettings::Invariant();
    s.DecimalSeparator = u',';
    s.ThousandSeparator = u'.';
    CurrentCulture german(s);
    double v = 0;
    ASSERT_TRUE(TryTextToNumber(u"1.234,5", true, v));
    EXPECT_DOUBLE_EQ(v, 1234.5);
    // With false the current settings are not used: the point is then the decimal separator, and a
    // comma after it cannot start a group, so the text is refused.
    EXPECT_FALSE(TryTextToNumber(u"1.234,5", false, v));
}

TEST(NumberParse, ElapsedTimes) {
    struct Case {
        std::u16string text;
        bool ok;
        double serial = 0;
    } cases[] = {
        {u"30:15", true, 30.0 / 24 + 15.0 / 1440},
        {u"10:20:30", true, 10.0 / 24 + 20.0 / 1440 + 30.0 / 86400},
        {u"12:30.5", true, 12.0 / 1440 + 30.5 / 86400}, // minutes and seconds
        {u"0:90", true, 90.0 / 1440},
        {u"9999:00", true, 9999.0 / 24},
        {u"10000:00", false},
        {u"9999:60", false},
        {u"007:10", false},
        {u"07:10", true, 7.0 / 24 + 10.0 / 1440},
        {u"-1:10", false},
        {u":30", false},
        {u"10::30", false},
        {u"10:.5", false},
        {u"10:a", false},
        {u"10:", true, 10.0 / 24},
    };
    // The limit holds for the total and not for one field: 0:90 passes as an hour and a half,
    // while 9999:60 is refused because it adds up to 10000 hours. One leading zero is accepted, as
    // in 07:10, but two are not.
    for (const auto& c : cases) {
        TDateTime v = 1;
        ASSERT_EQ(TryTextToElapsedTime(c.text, v), c.ok) << NumberParseNarrow(c.text);
        if (c.ok)
            EXPECT_NEAR(Serial(v), c.serial, 1e-12) << NumberParseNarrow(c.text);
        else
            EXPECT_EQ(v, 0);
    }
    std::int64_t i = 5;
    EXPECT_FALSE(TryParseTimeInteger(u"007", i));
    EXPECT_EQ(i, 0);
    double d = 5;
    // Empty text counts as zero, in keeping with "10:" being read as ten hours sharp in the table
    // above.
    EXPECT_TRUE(TryParseTimeNumber(u"", d));
    EXPECT_EQ(d, 0);
    EXPECT_FALSE(TryParseTimeNumber(u"0012.5", d));
}

TEST(NumberParse, TypedDatesInTheCurrentCulture) {
    TFormatSettings s = TFormatSettings::Invariant();
    s.ShortDateFormat = u"M/d/yyyy";
    CurrentCulture us(s);
    TDateTime date = 0;
    TryEncodeDate(2019, 12, 3, date);
    struct Case {
        std::u16string text;
        std::vector<std::u16string> formats;
        bool ok;
        double serial = 0;
    } cases[] = {
        {u"12/03/2019", {}, true, 43802},
        {u"12/03/2019", {u"dd/MM/yyyy"}, true, 43536},
        {u"12/03/2019", {u"yyyy-MM-dd"}, false},
        {u"14:05", {}, true, 14.0 / 24 + 5.0 / 1440},
        {u"30:15", {}, true, 30.0 / 24 + 15.0 / 1440},
        // Valid dates that only the 1900 system can hold.
        {u"1/1/0101", {}, false},
        {u"abc", {}, false},
        {u"", {}, false},
        {u"", {u"dd/MM/yyyy"}, false},
    };
    // By the month-first current format 12/03/2019 is 3 December, serial 43802, but with
    // dd/MM/yyyy passed it is 12 March, serial 43536. Passed formats replace the culture's own:
    // with yyyy-MM-dd the same text is refused instead of falling back.
    for (const auto& c : cases) {
        TDateTime v = 1;
        ASSERT_EQ(TryTextToDateTime(c.text, c.formats, v), c.ok) << NumberParseNarrow(c.text);
        if (c.ok)
            EXPECT_NEAR(Serial(v), c.serial, 1e-9) << NumberParseNarrow(c.text);
        else
            EXPECT_EQ(v, 0);
    }
    TDateTime v = 0;
    EXPECT_TRUE(TryTextToDateTime(u"12/03/2019", v));
    EXPECT_DOUBLE_EQ(v, date);
}
