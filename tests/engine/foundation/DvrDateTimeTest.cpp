/*
 * Checks conversions between day-number date values and calendar parts, sheet serials in the 1900
 * and 1904 systems, XML text, file times and ISO text, with range errors along the way. Most
 * decoding checks go through Parts and ShowDateTime, which turn a floating-point value into text
 * exact to the millisecond. Serial conversions are also compared with rows of a fixture file. The
 * last test covers a formula's row and column span.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/FormulaSpan.h"
#include "tests/support/DateTestSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FixtureCsv.h"

using namespace sorvelin::engine;

namespace {

using fixtures::Make;

// A failed decode is recorded with the value but does not stop the test; the parts are returned
// either way.
TDateTimeParts Parts(TDateTime v) {
    TDateTimeParts p;
    EXPECT_TRUE(TryDecodeDateTime(v, p)) << v;
    return p;
}

// Fixed widths and three millisecond digits give the same shape as the ISO column of the fixture,
// so the strings compare directly.
std::string ShowDateTime(const TDateTimeParts& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second, p.MilliSecond);
    return buf;
}

// Each UTF-16 unit is cut to one char, so this suits ASCII text only, such as numbers and ISO
// dates.
std::string DateTimeNarrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

} // namespace

TEST(DateTimeUtils, DatesBeforeTheEpochKeepTheTimeOfDay) {
    // The integral part is the date, the fraction without its sign the time.
    EXPECT_EQ(ShowDateTime(Parts(-1.25)), "1899-12-29T06:00:00.000");
    // With day 0 the sign carries no date, so -0.25 and 0.25 both read as 06:00 on 1899-12-30.
    EXPECT_EQ(ShowDateTime(Parts(-0.25)), "1899-12-30T06:00:00.000");
    EXPECT_DOUBLE_EQ(Make(1899, 12, 29, 6), -1.25);
    EXPECT_EQ(ShowDateTime(Parts(Make(1, 1, 1, 23, 59, 59, 999))), "0001-01-01T23:59:59.999");
    // Adding an hour to -1.25 itself gives about -1.2083, which reads as 05:00. On the linear
    // millisecond scale time runs forward before the epoch too.
    EXPECT_EQ(ShowDateTime(Parts(LinearMSecsToDateTime(DateTimeToLinearMSecs(-1.25) + 3600000))),
              "1899-12-29T07:00:00.000");
    // Rounding to the millisecond carries into the next day.
    EXPECT_EQ(ShowDateTime(Parts(43536.9999999999)), "2019-03-13T00:00:00.000");
    // Sunday counts as 1. The next case has a negative day number, where a plain remainder would
    // go wrong.
    EXPECT_EQ(DayOfWeek(Make(2019, 3, 12)), 3); // a Tuesday
    EXPECT_EQ(DayOfWeek(Make(1899, 12, 24)), 1);
    TDateTime v = 0;
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
    TDateTimeParts p;
    EXPECT_FALSE(TryDecodeDateTime(NAN, p));
    // Day 2958465 is 9999-12-31, so 3000000 lies past the last date that can be decoded.
    EXPECT_FALSE(TryDecodeDateTime(3000000, p));
}

TEST(DvrDateTime, SerialsMatchOpenpyxlInBothSystems) {
    const auto rows = fixtures::ReadFixtureCsv("serials.csv");
    // Guards against a missing or short fixture, with which the loop would pass without checking
    // much.
    ASSERT_GT(rows.size(), 300u);
    for (const auto& row : rows) {
        const std::string iso = DateTimeNarrow(row[0]);
        int y, mo, d, h, mi, s, ms;
        // All seven fields must be read; the assertion leaves the test before an unset variable is
        // used.
        ASSERT_EQ(std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms), 7);
        const TDateTime value = Make(y, mo, d, h, mi, s, ms);
        for (int system = 0; system < 2; ++system) {
            // Column 1 holds the 1900 serial and column 2 the 1904 one. An empty cell means there
            // is nothing to compare for that system.
            const std::u16string& text = row[1 + system];
            if (text.empty()) continue;
            const double serial = std::stod(DateTimeNarrow(text));
            const bool is1904 = system == 1;
            // The tolerance of 1e-8 days is just under a millisecond; the way back is compared as
            // exact text.
            EXPECT_NEAR(DvrDateTime::ToOADate(is1904, value), serial, 1e-8) << iso << " 1904=" << is1904;
            EXPECT_EQ(ShowDateTime(Parts(DvrDateTime::FromOADate(is1904, serial))), iso)
                << serial << " 1904=" << is1904;
        }
    }
}

// Serial 1 is 1900-01-01, but that date is day 2 as a date value, so the two scales run one apart
// until serial 60, the leap day that 1900 never had. Serials 59 and 60 both become February 28
// (day 60), and from 61, March 1, the numbers agree. The way back from February 28 gives 59, so
// serial 60 does not survive a round trip.
TEST(DvrDateTime, TheFirstMonthsOf1900RoundTrip) {
    struct Case {
        double serial;
        TDateTime value;
    } fromSerial[] = {
        {0.5, Make(1899, 12, 31, 12)}, {1, Make(1900, 1, 1)},  {59, Make(1900, 2, 28)},
        {60, Make(1900, 2, 28)},       {61, Make(1900, 3, 1)}, {0.25, Make(1899, 12, 31, 6)},
    };
    for (const auto& c : fromSerial)
        EXPECT_DOUBLE_EQ(DvrDateTime::FromOADate(false, c.serial), c.value) << c.serial;

    // Day 1 at noon, 1.5, goes back to 0.5, while a value below 1 such as 0.25 is kept as it is.
    struct Back {
        TDateTime value;
        double serial;
    } toSerial[] = {
        {Make(1900, 3, 1), 61},        {Make(1900, 1, 1), 1}, {Make(1900, 2, 28), 59},    {Make(1899, 12, 31), 0},
        {Make(1899, 12, 31, 12), 0.5}, {0.25, 0.25},          {Make(2019, 3, 12), 43536},
    };
    for (const auto& c : toSerial)
        EXPECT_DOUBLE_EQ(DvrDateTime::ToOADate(false, c.value), c.serial) << c.value;

    EXPECT_DOUBLE_EQ(DvrDateTime::ToOADate(true, Make(1904, 1, 1)), 0);
    EXPECT_DOUBLE_EQ(DvrDateTime::FromOADate(true, 0), Make(1904, 1, 1));
}

TEST(DvrDateTime, RangeChecks) {
    double serial = 0;
    // 2958466 would be 10000-01-01, so noon on that day is out of range, while noon on the day
    // before passes below.
    EXPECT_FALSE(DvrDateTime::TryToOADate(false, 2958466.5, serial));
    EXPECT_DOUBLE_EQ(serial, 2958466.5); // computed all the same
    TDateTime value = 7;
    EXPECT_FALSE(DvrDateTime::TryFromOADate(false, -700000, value));
    // Failure overwrites the 7 with 0, so a caller cannot rely on its earlier value.
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(DvrDateTime::IsValidOADate(false, 2958465.5));
    EXPECT_FALSE(DvrDateTime::IsValidOADate(false, NAN));
    // The 1904 serial is 1462 lower for the same day, so this one again stands for 2958466.5.
    EXPECT_FALSE(DvrDateTime::IsValidOADate(true, 2958466 - 1462 + 0.5));
    EXPECT_TRUE(DvrDateTime::IsOutOfRange(false, -1, -657434.5));

    // Caught by hand because the message is checked as well as the error code; without the
    // explicit failure a call that returned normally would pass.
    try {
        DvrDateTime::ToOADate(false, 3000000);
        ADD_FAILURE() << "no exception";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::ParameterOutOfRange);
        EXPECT_EQ(e.Message(), u"Invalid value for parameter \"Date\": 3000000 is not on the range -657435 - 2958466");
    }
    EXPECT_ENGINE_ERROR(DvrDateTime::FromOADate(true, -700000), TEngineError::ParameterOutOfRange);
}

TEST(DvrDateTime, XmlTextAndTextBack) {
    // A whole serial gives only a date, one between 0 and 1 only a time, and others both: 0.5625
    // of a day is 13:30.
    EXPECT_EQ(DvrDateTime::ToXmlText(false, 43536), u"2019-03-12");
    EXPECT_EQ(DvrDateTime::ToXmlText(false, 0.5), u"12:00:00.000");
    EXPECT_EQ(DvrDateTime::ToXmlText(false, 43536.5625), u"2019-03-12T13:30:00.000");
    EXPECT_EQ(DvrDateTime::ToXmlText(true, 42074.5625), u"2019-03-12T13:30:00.000");
    EXPECT_EQ(DvrDateTime::ToXmlText(false, 60), u"1900-02-28");

    EXPECT_DOUBLE_EQ(DvrDateTime::FromText(u"12:00", false), 0.5);
    // A time of day stays a time of day in the 1904 system too.
    EXPECT_DOUBLE_EQ(DvrDateTime::FromText(u"12:00", true), 0.5);
    // Empty text gives 0 without an error, unlike text that cannot be parsed.
    EXPECT_DOUBLE_EQ(DvrDateTime::FromText(u"", true), 0);
    EXPECT_DOUBLE_EQ(DvrDateTime::FromText(u"2019-03-12", false), 43536);
    EXPECT_DOUBLE_EQ(DvrDateTime::FromText(u"2019-03-12T13:30", false), 43536.5625);
    // 43536 less the 1462 days between the systems.
    EXPECT_DOUBLE_EQ(DvrDateTime::FromText(u"2019-03-12", true), 42074);
    EXPECT_ENGINE_ERROR(DvrDateTime::FromText(u"not a date", false), TEngineError::DateTextInvalid);
}

TEST(DvrDateTime, FileTimesAndIsoUtcText) {
    // File times count 100-nanosecond units from 1601: 134774 days of 864000000000 units each.
    constexpr std::int64_t UnixEpoch = 116444736000000000; // 1970-01-01 as a file time
    EXPECT_EQ(DateTimeToFileTime(Make(1970, 1, 1)), UnixEpoch);
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(UnixEpoch), Make(1970, 1, 1));
    EXPECT_EQ(ShowDateTime(Parts(FileTimeToDateTime(0))), "1601-01-01T00:00:00.000");
    // Units below a millisecond are dropped.
    EXPECT_EQ(ShowDateTime(Parts(FileTimeToDateTime(UnixEpoch + 9999))), "1970-01-01T00:00:00.000");
    const TDateTime v = Make(2019, 3, 12, 13, 30, 5, 123);
    EXPECT_EQ(ShowDateTime(Parts(FileTimeToDateTime(DateTimeToFileTime(v)))), "2019-03-12T13:30:05.123");
    EXPECT_LT(DateTimeToFileTime(Make(1600, 12, 31)), 0);
    // Neither value fits a 64-bit integer, and both are reported as overflow instead of being
    // cast.
    EXPECT_ENGINE_ERROR(DateTimeToFileTime(1e300), TEngineError::IntegerOverflow);
    EXPECT_ENGINE_ERROR(DateTimeToFileTime(NAN), TEngineError::IntegerOverflow);

    EXPECT_EQ(DateTimeToIsoUtcText(Make(2019, 3, 12, 13, 30, 5)), u"2019-03-12T13:30:05Z");
    // The year is padded to four digits, and Z is added without shifting the hour.
    EXPECT_EQ(DateTimeToIsoUtcText(Make(812, 1, 2, 3, 4, 5)), u"0812-01-02T03:04:05Z");
}

// Starts from a span that differs from the default in all three parts, so the reset by Init shows.
// Sizes of zero or less are accepted by Create and still count as one cell.
TEST(FormulaSpan, TheZeroRecordIsTheDefaultSpan) {
    TFormulaSpan span = TFormulaSpan::Create(3, 2, false);
    EXPECT_EQ(span.GetRowSpan(), 3);
    EXPECT_EQ(span.GetColSpan(), 2);
    EXPECT_FALSE(span.GetIsTopLeft());
    EXPECT_FALSE(span.IsOneCell());
    span.Init();
    EXPECT_EQ(span.GetRowSpan(), 1);
    EXPECT_EQ(span.GetColSpan(), 1);
    EXPECT_TRUE(span.GetIsTopLeft());
    EXPECT_TRUE(span.IsOneCell());
    EXPECT_EQ(span, TFormulaSpan::CreateDefault());
    EXPECT_EQ(TFormulaSpan::Create(1, 1, true), TFormulaSpan::CreateDefault());
    EXPECT_TRUE(TFormulaSpan::Create(0, -5, true).IsOneCell());
    EXPECT_EQ(TFormulaSpan::Create(INT32_MAX, 1, true).GetRowSpan(), INT32_MAX);
    EXPECT_ENGINE_ERROR(span.SetColSpan(INT32_MIN), TEngineError::IntegerOverflow);
}
