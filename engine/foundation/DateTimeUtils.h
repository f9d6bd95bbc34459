#pragma once
// The engine's date-time value: days since 1899-12-30 as a double, the time of
// day as the fraction. Before 1899-12-30 the integral part is still the date and
// the fraction, read without its sign, the time of day (-1.25 is 1899-12-29 06:00).
#include <cstdint>

namespace sorvelin::engine {

using TDateTime = double;

inline constexpr std::int64_t MSecsPerDay = 86400000;

struct TDateTimeParts {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MilliSecond = 0;
};

bool IsLeapYear(int year);
// Days of a month of the proleptic Gregorian calendar; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// Years 1..9999; false for any part out of range.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// Hours 0..23, minutes and seconds 0..59, milliseconds 0..999.
bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& time);
// Joins a date and a time of day so that the time keeps its meaning before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Whole milliseconds on a straight time line from 1899-12-30 00:00 and back;
// the value is rounded to the millisecond (halves to even).
std::int64_t DateTimeToLinearMSecs(TDateTime value);
TDateTime LinearMSecsToDateTime(std::int64_t msecs);

// Parts of a value rounded to the millisecond; false for a value that is not
// finite or whose year falls outside 1..9999.
bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts);
// The date of a whole count of days from 1899-12-30; false when its year falls
// outside 1..9999.
bool TryDecodeDate(std::int64_t days, int& year, int& month, int& day);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime value);

// The local date, midnight.
TDateTime Today();

} // namespace sorvelin::engine
