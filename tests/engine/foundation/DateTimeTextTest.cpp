/*
 * Pins the text that date values turn into, through explicit patterns and through the settings'
 * own date and time formats. At builds a value from calendar fields, and the formatters receive it
 * with invariant, altered or German settings. Both tests compare whole strings, so separators
 * count too.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DateTimeText.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Utf16.h"

using namespace sorvelin::engine;

namespace {

// Plain addition suits dates from day 0 on. Before that the fraction counts away from zero: day -1
// at 06:00 is -1.25, not -0.75.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(TryEncodeDate(y, mo, d, date));
    EXPECT_TRUE(TryEncodeTime(h, mi, s, ms, time));
    return date + time;
}

} // namespace

TEST(DateTimeText, PatternTokens) {
    const TFormatSettings inv = TFormatSettings::Invariant();
    const TDateTime v = At(2019, 3, 12, 13, 5, 7, 250); // a Tuesday
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
    } cases[] = {
        {u"d/m/yy", u"12/3/19"},
        {u"dd.MM.yyyy", u"12.03.2019"},
        {u"ddd dddd", u"Tue Tuesday"},
        {u"mmm mmmm", u"Mar March"},
        {u"hh:mm:ss.zzz", u"13:05:07.250"}, // m right after an hour is minutes
        {u"h:nn AM/PM", u"1:05 PM"},
        {u"h a/p", u"1 p"},
        {u"hh ampm", u"01 PM"},
        {u"\"at\" h 'o''clock'", u"at 13 oclock"},
        {u"ddddd", u"03/12/2019"},
        {u"t | tt", u"13:05 | 13:05:07"},
        {u"c", u"03/12/2019 13:05:07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTimePattern(c.pattern, v, inv), c.text) << ToUtf8(c.pattern);
    // On the 12-hour clock hour 0 prints as 12, not 0.
    EXPECT_EQ(FormatDateTimePattern(u"h AM/PM", At(2019, 3, 12, 0, 0, 0, 0), inv), u"12 AM");
    EXPECT_EQ(FormatDateTimePattern(u"yyyy", 1e9, inv), u""); // no calendar date
}

TEST(DateTimeText, ShortDateAndLongTimeWithoutAMidnightTime) {
    TFormatSettings us = TFormatSettings::Invariant();
    us.ShortDateFormat = u"M/d/yy";
    us.LongTimeFormat = u"h:nn:ss AMPM";
    EXPECT_EQ(DateTimeToStr(At(2019, 3, 12, 13, 30, 5, 0), us), u"3/12/19 1:30:05 PM");
    // A zero fraction drops the time and the space before it.
    EXPECT_EQ(DateTimeToStr(At(2019, 3, 12, 0, 0, 0, 0), us), u"3/12/19");
    TFormatSettings de;
    ASSERT_TRUE(TFormatSettings::TryCreate(u"de-DE", de));
    EXPECT_EQ(DateTimeToStr(At(2019, 3, 12, 13, 30, 5, 0), de), u"12.03.19 13:30:05");
}
