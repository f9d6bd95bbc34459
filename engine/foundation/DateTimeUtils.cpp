/*
 * Converts between day-count values and calendar parts, working in whole milliseconds. Decoding
 * runs through SplitDateTime, which rounds once and separates the day from the time of day, and
 * then through CivilFromDays. Encoding runs through DaysFromCivil, with ComposeDateTime joining
 * date and time. EpochShift links the two day counts in use: values count from 1899-12-30, the
 * civil functions from 1970-01-01. Today reads the clock unless a TTodayOverride is active on the
 * calling thread.
 */
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/TodayOverride.h"

#include <cmath>
#include <ctime>

namespace sorvelin::engine {

namespace {

// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t EpochShift = -25569;
// Far enough for every year in 1..9999 and not near the int64 edges.
constexpr double MaxLinearMSecs = 4.0e17;

// Days since 1970-01-01 of a proleptic Gregorian date (works for any year).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // The year starts in March here, which puts the leap day at its very end; January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // March is month 0. For 1970-01-01 y is 1969 and the month index 10, so doy is 306, yoe 369
    // and doe 135080; with era 4 the sum is 719468, and the result 0.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    if (z >= 0 && z <= 0xFFFFFFFFLL) {
        // The same in 32-bit unsigned arithmetic, cheaper for every date from year 0 on.
        const auto u = static_cast<std::uint32_t>(z);
        const std::uint32_t era = u / 146097;
        const std::uint32_t doe = u - era * 146097;
        // The corrections take out leap days, so the last day of a cycle does not open a new year:
        // doe 146096 gives 145999 / 365 = 399, not 400.
        const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const std::uint32_t mp = (5 * doy + 2) / 153;
        d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        y = static_cast<std::int64_t>(yoe) + static_cast<std::int64_t>(era) * 400 + (m <= 2);
        return;
    }
    // Division truncates toward zero, so a negative count is shifted first to get the floor: z =
    // -1 gives era -1 and doe 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Calendar day and time of day in milliseconds, as the value reads them.
bool SplitDateTime(TDateTime value, std::int64_t& day, std::int64_t& timeMs) {
    if (!std::isfinite(value)) return false;
    // Rounding comes before the split, so 1.9999999999 reads as day 2 at 00:00 and not as day 1 at
    // 24:00.
    const double scaled = std::nearbyint(value * static_cast<double>(MSecsPerDay));
    if (std::fabs(scaled) > MaxLinearMSecs) return false;
    const auto total = static_cast<std::int64_t>(scaled);
    day = total / MSecsPerDay; // toward zero: the integral part is the date
    // -1.25 is -108000000 ms: day -1, and 21600000 ms, which is 06:00.
    timeMs = (total < 0 ? -total : total) % MSecsPerDay;
    return true;
}

} // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    date = static_cast<double>(DaysFromCivil(year, month, day) - EpochShift);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& time) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || milliSecond < 0 ||
        milliSecond > 999)
        return false;
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + milliSecond;
    time = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
    return true;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // Date -1 and time 0.25 give -1.25; a plain sum of -0.75 would read as 1899-12-30 18:00.
    return date < 0 ? date - time : date + time;
}

std::int64_t DateTimeToLinearMSecs(TDateTime value) {
    std::int64_t day = 0, timeMs = 0;
    if (!SplitDateTime(value, day, timeMs)) return 0;
    // A negative value whose date part is 0 (-0.25) still lies on 1899-12-30.
    return day * MSecsPerDay + timeMs;
}

TDateTime LinearMSecsToDateTime(std::int64_t msecs) {
    std::int64_t day = msecs / MSecsPerDay;
    std::int64_t timeMs = msecs % MSecsPerDay;
    // The remainder takes the sign of msecs, so a day is borrowed: -64800000 becomes day -1 and
    // 21600000 ms, composed to -1.25.
    if (timeMs < 0) {
        timeMs += MSecsPerDay;
        --day;
    }
    return ComposeDateTime(static_cast<double>(day), static_cast<double>(timeMs) / static_cast<double>(MSecsPerDay));
}

bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts) {
    std::int64_t day = 0, timeMs = 0;
    if (!SplitDateTime(value, day, timeMs)) return false;
    std::int64_t year = 0;
    // Month and Day are written before the year is checked, so they may have changed when the
    // result is false.
    CivilFromDays(day + EpochShift, year, parts.Month, parts.Day);
    if (year < 1 || year > 9999) return false;
    parts.Year = static_cast<int>(year);
    parts.MilliSecond = static_cast<int>(timeMs % 1000);
    timeMs /= 1000;
    parts.Second = static_cast<int>(timeMs % 60);
    timeMs /= 60;
    parts.Minute = static_cast<int>(timeMs % 60);
    parts.Hour = static_cast<int>(timeMs / 60);
    return true;
}

bool TryDecodeDate(std::int64_t days, int& year, int& month, int& day) {
    // Far outside 1..9999 either way; keeps the arithmetic below in range.
    if (days < -1000000000 || days > 1000000000) return false;
    std::int64_t y = 0;
    CivilFromDays(days + EpochShift, y, month, day);
    if (y < 1 || y > 9999) return false;
    year = static_cast<int>(y);
    return true;
}

int DayOfWeek(TDateTime value) {
    std::int64_t day = 0, timeMs = 0;
    if (!SplitDateTime(value, day, timeMs)) return 0;
    // 1899-12-30 was a Saturday.
    std::int64_t w = (day + 6) % 7;
    // Day -7 leaves a remainder of -1, which becomes 6 and so 7, Saturday again.
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}

namespace {
thread_local bool GTodayOverridden = false;
thread_local TDateTime GTodayOverride = 0;
} // namespace

// Remembers the state it finds, so overrides can nest; they must end in reverse order on the same
// thread. The floor keeps Today at midnight.
TTodayOverride::TTodayOverride(double date) : FHadPrevious(GTodayOverridden), FPrevious(GTodayOverride) {
    GTodayOverridden = true;
    GTodayOverride = std::floor(date);
}

TTodayOverride::~TTodayOverride() {
    GTodayOverridden = FHadPrevious;
    GTodayOverride = FPrevious;
}

TDateTime Today() {
    if (GTodayOverridden) return GTodayOverride;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    TDateTime date = 0;
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    return date;
}

} // namespace sorvelin::engine
