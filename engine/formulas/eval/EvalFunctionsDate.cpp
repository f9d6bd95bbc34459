// Date and time functions on serial numbers of the workbook's date system.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "engine/formulas/eval/EvalFunctions.h"
#include "engine/formulas/eval/EvalHelpers.h"
#include "engine/foundation/NumberParse.h"

namespace sorvelin::engine {
using namespace evalfn;

namespace {

// Computes the date and time functions on serials, whose whole part is the day and whose fraction
// is the time of day. A function reads its arguments through TArgs and gives back g.Fail() when
// one cannot be used; it then splits serials with Parts, calculates on year, month and day, and
// goes back through DateToSerial. The date system is asked from the context at each conversion, so
// the same code serves 1900 and 1904 workbooks. The workday functions also share a sorted holiday
// list and a weekend mask. RegisterDateFunctions enters them all by id or add-in name.
#define FN(name) TEvalValue name(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n)

bool D1904(TFormulaEvaluator& ev) {
    return ev.Context().Dates1904();
}

// Follows the Gregorian rule, by which 2000 has a 29 February and 2100 has none; month is expected
// in 1 to 12.
int DaysInMonthOf(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[(month - 1) % 12];
}

// A serial date argument: numbers, or texts read as dates.
bool DateArg(TArgs& g, std::int32_t i, double& serial) {
    if (!g.Number(i, serial)) return false;
    // This is the range SerialToDate accepts, which is why functions such as Days360 can leave the
    // result of Parts unread after it.
    if (serial < 0 || serial >= 2958466) {
        g.Error = TEvalError::Num;
        return false;
    }
    return true;
}

bool Parts(TFormulaEvaluator& ev, double serial, int& y, int& m, int& d) {
    return SerialToDate(serial, D1904(ev), y, m, d);
}

FN(Date) {
    TArgs g{ev, a, n};
    double y = 0, m = 0, d = 0;
    if (!g.Number(0, y) || !g.Number(1, m) || !g.Number(2, d)) return g.Fail();
    y = std::trunc(y);
    if (y < 0 || y >= 10000) return Err(TEvalError::Num);
    // Years below 1900 are counted from 1900: 108 gives 2008, and 1899 gives 3799.
    if (y < 1900) y += 1900;
    // Month and day may lie outside their usual range and roll over: DATE(2024,14,1) is 1 February
    // 2025. Only the finished serial is tested against the calendar.
    const double serial = DateToSerial(static_cast<int>(y), ClampInt(m), ClampInt(d), D1904(ev));
    if (serial < 0 || serial >= 2958466) return Err(TEvalError::Num);
    return Num(serial);
}
FN(Time) {
    TArgs g{ev, a, n};
    double h = 0, m = 0, s = 0;
    if (!g.Number(0, h) || !g.Number(1, m) || !g.Number(2, s)) return g.Fail();
    // Each part is cut to a whole number on its own, and a negative one is accepted while the
    // total is not below 0: TIME(1,-10,0) is 3000 seconds, or 0:50.
    const double secs = std::trunc(h) * 3600 + std::trunc(m) * 60 + std::trunc(s);
    if (secs < 0 || std::trunc(h) > 32767) return Err(TEvalError::Num);
    // Whole days are dropped, so TIME(27,0,0) gives 3:00, which is 0.125.
    return Num(std::fmod(secs, 86400) / 86400);
}
// Which selects the part: 0 year, 1 month, anything else the day. Serial 0 of the 1900 system
// gives day 0.
TEvalValue DatePart(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, int which) {
    TArgs g{ev, a, n};
    double serial = 0;
    if (!DateArg(g, 0, serial)) return g.Fail();
    int y = 0, m = 0, d = 0;
    if (!Parts(ev, serial, y, m, d)) return Err(TEvalError::Num);
    return Num(which == 0 ? y : which == 1 ? m : d);
}
FN(Year) {
    return DatePart(ev, a, n, 0);
}
FN(Month) {
    return DatePart(ev, a, n, 1);
}
FN(Day) {
    return DatePart(ev, a, n, 2);
}
TEvalValue TimePart(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, int which) {
    TArgs g{ev, a, n};
    double serial = 0;
    if (!DateArg(g, 0, serial)) return g.Fail();
    // The time of day to the millisecond; hours and minutes are whole ones
    // begun, seconds the nearest whole second.
    const double ms = std::round((serial - std::floor(serial)) * 86400000);
    // The rounding to milliseconds comes first so that a serial a hair below 0.25 still gives hour
    // 6 and not 5.
    if (which == 0) return Num(std::floor(ms / 3600000));
    if (which == 1) return Num(std::fmod(std::floor(ms / 60000), 60));
    // 59.6 seconds round to 60, which the remainder turns into 0.
    return Num(std::fmod(std::round(ms / 1000), 60));
}
FN(Hour) {
    return TimePart(ev, a, n, 0);
}
FN(Minute) {
    return TimePart(ev, a, n, 1);
}
FN(Second) {
    return TimePart(ev, a, n, 2);
}
// 0 Sunday .. 6 Saturday.
int DayOfWeek(TFormulaEvaluator& ev, double serial) {
    // 1904-01-01 is serial 1462 in the 1900 system, so the shift brings both systems to one count.
    // Adding 7 keeps the remainder from going negative: serial 0 gives 6, a Saturday.
    const std::int64_t k = static_cast<std::int64_t>(std::floor(serial)) + (D1904(ev) ? 1462 : 0);
    // Serial 1 (1900-01-01) is taken as a Sunday, as the 1900 system counts it.
    return static_cast<int>(((k - 1) % 7 + 7) % 7);
}
FN(Weekday) {
    TArgs g{ev, a, n};
    double serial = 0, type = 1;
    if (!DateArg(g, 0, serial) || !g.Number(1, type, 1)) return g.Fail();
    const int dow = DayOfWeek(ev, serial); // 0 Sunday
    const int t = ClampInt(type);
    switch (t) {
    case 1:
    case 17:
        return Num(dow + 1);
    case 2:
    case 11:
        // Moves Sunday from first to last: Monday (1) becomes 1 and Sunday (0) becomes 7.
        return Num((dow + 6) % 7 + 1);
    case 3:
        return Num((dow + 6) % 7);
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
        // Here t - 10 is the first day of the week, from Tuesday for 12 to Saturday for 16. With
        // 16 a Saturday gives 1 and a Friday (5 - 6 + 7) % 7 + 1 = 7.
        return Num((dow - (t - 10) + 7) % 7 + 1);
    default:
        return Err(TEvalError::Num);
    }
}
FN(WeekNum) {
    TArgs g{ev, a, n};
    double serial = 0, type = 1;
    if (!DateArg(g, 0, serial) || !g.Number(1, type, 1)) return g.Fail();
    const int t = ClampInt(type);
    int y = 0, m = 0, d = 0;
    if (!Parts(ev, serial, y, m, d)) return Err(TEvalError::Num);
    if (t == 21) {
        // ISO week.
        const int dow = (DayOfWeek(ev, serial) + 6) % 7; // 0 Monday
        // An ISO week belongs to the year its Thursday falls in. For Friday 2021-01-01, serial
        // 44197, the Thursday is 44196 in 2020; it lies 365 days after 1 January 2020, which gives
        // week 53.
        const double thursday = std::floor(serial) - dow + 3;
        int ty = 0, tm = 0, td = 0;
        Parts(ev, thursday, ty, tm, td);
        const double jan1 = DateToSerial(ty, 1, 1, D1904(ev));
        return Num(std::floor((thursday - jan1) / 7) + 1);
    }
    int start = 0; // first day of the week, 0 Sunday
    if (t == 1 || t == 17)
        start = 0;
    else if (t == 2 || t == 11)
        start = 1;
    else if (t >= 12 && t <= 16)
        start = t - 10;
    else
        return Err(TEvalError::Num);
    const double jan1 = DateToSerial(y, 1, 1, D1904(ev));
    // Counts how far 1 January lies into its week, so that week 1 is the one holding it, however
    // short. In 2024 that day is a Monday; with weeks from Sunday this is 1, and Sunday 7 January
    // gives (6 + 1) / 7 + 1 = week 2.
    const int jan1dow = (DayOfWeek(ev, jan1) - start + 7) % 7;
    return Num(std::floor((std::floor(serial) - jan1 + jan1dow) / 7) + 1);
}
FN(IsoWeekNum) {
    // Type 21 selects the ISO branch of WeekNum, so both functions share one calculation.
    TEvalValue args[2] = {a[0], TEvalValue::Number(21)};
    return WeekNum(ev, args, 2);
}
double NowSerial(TFormulaEvaluator& ev, bool withTime) {
    // The clock is read once for both date and time; two readings could straddle midnight and
    // combine the old day with the new time. The result is in the machine's local time, to the
    // second.
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    double s = DateToSerial(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, D1904(ev));
    if (withTime) s += (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    return s;
}
FN(Now) {
    return Num(NowSerial(ev, true));
}
FN(Today) {
    return Num(NowSerial(ev, false));
}
FN(DateValue) {
    TArgs g{ev, a, n};
    std::u16string s;
    const TEvalValue v = g.Scalar(0);
    if (v.IsError()) return v;
    if (v.Kind != TEvalKind::Text) return Err(TEvalError::Value);
    TDateTime dt = 0;
    if (!TryTextToDateTime(v.Str, dt)) return Err(TEvalError::Value);
    double serial = std::floor(dt);
    // The adjustments bring a day count from 1899-12-30 to the workbook's system: 1904-01-01 lies
    // 1462 days after that date, and in the 1900 system the days before 1 March 1900 move back by
    // one, so 1900-01-01 goes from 2 to 1.
    if (D1904(ev))
        serial -= 1462;
    else if (serial < 61)
        serial -= 1;
    // A date before the first day of the system gives #VALUE!, not the #NUM! of the functions that
    // take serials.
    if (serial < 0) return Err(TEvalError::Value);
    return Num(serial);
}
FN(TimeValue) {
    TArgs g{ev, a, n};
    const TEvalValue v = g.Scalar(0);
    if (v.IsError()) return v;
    if (v.Kind != TEvalKind::Text) return Err(TEvalError::Value);
    TDateTime dt = 0;
    if (!TryTextToDateTime(v.Str, dt)) return Err(TEvalError::Value);
    // A date written in front of the time is dropped; only the fraction of the day remains.
    return Num(dt - std::floor(dt));
}
FN(Days) {
    TArgs g{ev, a, n};
    double e = 0, s = 0;
    if (!DateArg(g, 0, e) || !DateArg(g, 1, s)) return g.Fail();
    // The end date is the first argument. Times are cut off before subtracting, so the result is a
    // whole number, negative when the end comes first.
    return Num(std::floor(e) - std::floor(s));
}
FN(Days360) {
    TArgs g{ev, a, n};
    double s = 0, e = 0;
    bool european = false;
    if (!DateArg(g, 0, s) || !DateArg(g, 1, e) || !g.Bool(2, european, false)) return g.Fail();
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    Parts(ev, s, y1, m1, d1);
    Parts(ev, e, y2, m2, d2);
    if (european) {
        if (d1 == 31) d1 = 30;
        if (d2 == 31) d2 = 30;
    } else {
        const bool lastFeb1 = m1 == 2 && d1 == DaysInMonthOf(y1, 2);
        // The start must be settled before the end, as the next line tests the changed day. From
        // 31 January to 31 March both days become 30 and the result is 60; from 15 January the end
        // stays at 31 and it is 76.
        if (d1 == 31 || lastFeb1) d1 = 30;
        if (d2 == 31 && d1 >= 30) d2 = 30;
    }
    return Num((y2 - y1) * 360.0 + (m2 - m1) * 30.0 + (d2 - d1));
}
FN(DateDif) {
    TArgs g{ev, a, n};
    double s = 0, e = 0;
    std::u16string unit;
    if (!DateArg(g, 0, s) || !DateArg(g, 1, e) || !g.Text(2, unit)) return g.Fail();
    s = std::floor(s);
    e = std::floor(e);
    if (s > e) return Err(TEvalError::Num);
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    Parts(ev, s, y1, m1, d1);
    Parts(ev, e, y2, m2, d2);
    const std::u16string u = [&] {
        std::u16string r;
        for (char16_t c : unit)
            r += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
        return r;
    }();
    int months = (y2 - y1) * 12 + (m2 - m1);
    // A month counts only once its day is reached: 31 January to 28 February 2023 is 0 months. As
    // the start is not after the end, the count cannot go below 0 and the division and remainder
    // below are plain.
    if (d2 < d1) --months;
    if (u == u"D") return Num(e - s);
    if (u == u"M") return Num(months);
    if (u == u"Y") return Num(months / 12);
    if (u == u"YM") return Num(months % 12);
    if (u == u"MD") {
        if (d2 >= d1) return Num(d2 - d1);
        // Days from the same day of the month before the end date.
        int py = y2, pm = m2 - 1;
        if (pm < 1) {
            pm = 12;
            --py;
        }
        // For a start on day 15 and an end on 10 March 2023, it counts from 15 February and gives
        // 23. An end in January counts from December of the year before.
        return Num(e - DateToSerial(py, pm, d1, D1904(ev)));
    }
    if (u == u"YD") {
        int yy = y2;
        // Picks the last anniversary of the start that is not after the end. From 2020-10-15 to
        // 2023-03-01 that is 2022-10-15, which gives 137 days.
        if (m2 < m1 || (m2 == m1 && d2 < d1)) --yy;
        return Num(e - DateToSerial(yy, m1, d1, D1904(ev)));
    }
    return Err(TEvalError::Num);
}
// Returns -1 when the target lies outside the calendar's years; EDate and EOMonth turn any
// negative result into #NUM!. The time of day is dropped.
double AddMonths(TFormulaEvaluator& ev, double serial, int months, bool endOfMonth) {
    int y = 0, m = 0, d = 0;
    Parts(ev, serial, y, m, d);
    // Beyond the calendar's years either way.
    if (months > 120000 || months < -120000) return -1;
    // Counts months from year 0 so that one division finds year and month. For 31 January 2024
    // plus one month it is 24289, which is year 2024, remainder 1, February; the day is then held
    // to 29.
    const int total = y * 12 + (m - 1) + months;
    if (total < 0) return -1;
    const int ny = total / 12, nm = total % 12 + 1;
    const int last = DaysInMonthOf(ny, nm);
    return DateToSerial(ny, nm, endOfMonth ? last : std::min(d, last), D1904(ev));
}
FN(EDate) {
    TArgs g{ev, a, n};
    double s = 0, m = 0;
    if (!DateArg(g, 0, s) || !g.Number(1, m)) return g.Fail();
    const double r = AddMonths(ev, s, ClampInt(m), false);
    return r < 0 ? Err(TEvalError::Num) : Num(r);
}
FN(EOMonth) {
    TArgs g{ev, a, n};
    double s = 0, m = 0;
    if (!DateArg(g, 0, s) || !g.Number(1, m)) return g.Fail();
    const double r = AddMonths(ev, s, ClampInt(m), true);
    return r < 0 ? Err(TEvalError::Num) : Num(r);
}
// An absent argument leaves the list empty and still succeeds. The days are cut to whole numbers
// and sorted because IsWorkday searches them with a binary search, which needs exact matches and
// ascending order.
bool Holidays(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, std::int32_t i, std::vector<double>& out,
              std::uint8_t& err) {
    if (IsMissing(a, n, i)) return true;
    if (!CollectNumbers(ev, &a[i], 1, out, err)) return false;
    for (double& h : out)
        h = std::floor(h);
    std::sort(out.begin(), out.end());
    return true;
}
// Weekend days as a mask by day of the week (bit 0 Sunday .. bit 6 Saturday).
using TWeekend = std::uint8_t;
constexpr TWeekend SaturdaySunday = 0x41;

// The weekend argument of the .INTL forms: 1..7 two days (1 Saturday and Sunday,
// 2 Sunday and Monday, ... 7 Friday and Saturday), 11..17 one day (11 Sunday ..
// 17 Saturday), or seven "0"/"1" characters from Monday. False when invalid.
bool WeekendArg(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, std::int32_t i, TWeekend& mask) {
    mask = SaturdaySunday;
    if (IsMissing(a, n, i)) return true;
    const TEvalValue v = ev.ToScalar(a[i]);
    if (v.Kind == TEvalKind::Text) {
        if (v.Str.size() != 7) return false;
        mask = 0;
        for (std::size_t k = 0; k < 7; ++k) {
            if (v.Str[k] != u'0' && v.Str[k] != u'1') return false;
            // The text starts on Monday while bit 0 is Sunday, hence the shift by one. "0000011"
            // sets bits 6 and 0, which is 0x41, the same as the default.
            if (v.Str[k] == u'1') mask |= static_cast<TWeekend>(1u << ((k + 1) % 7));
        }
        // A week without a workday is refused; WorkDayFn would otherwise step to the end of the
        // calendar without finding one.
        return mask != 0x7F;
    }
    if (v.Kind != TEvalKind::Number) return false;
    const int w = ClampInt(v.Num);
    if (w >= 1 && w <= 7) {
        // Day w + 5 and w + 6 counted from Sunday as 0 (1 gives Saturday and Sunday).
        mask = static_cast<TWeekend>((1u << ((w + 5) % 7)) | (1u << ((w + 6) % 7)));
        return true;
    }
    if (w >= 11 && w <= 17) {
        // 11 sets bit 0 for Sunday, 17 sets bit 6 for Saturday.
        mask = static_cast<TWeekend>(1u << (w - 11));
        return true;
    }
    return false;
}
// The day must be a whole serial and the holidays sorted, as Holidays leaves them.
bool IsWorkday(TFormulaEvaluator& ev, double day, const std::vector<double>& holidays, TWeekend weekend) {
    if (weekend & (1u << DayOfWeek(ev, day))) return false;
    return !std::binary_search(holidays.begin(), holidays.end(), day);
}
TEvalValue NetworkDaysFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool intl) {
    TArgs g{ev, a, n};
    double s = 0, e = 0;
    if (!DateArg(g, 0, s) || !DateArg(g, 1, e)) return g.Fail();
    TWeekend weekend = SaturdaySunday;
    if (intl && !WeekendArg(ev, a, n, 2, weekend)) return Err(TEvalError::Value);
    std::vector<double> hol;
    std::uint8_t err = TEvalError::None;
    if (!Holidays(ev, a, n, intl ? 3 : 2, hol, err)) return Err(err);
    s = std::floor(s);
    e = std::floor(e);
    // Reversed dates are swapped and counted the same way, then the sign is put back. Both ends
    // count: Monday to Friday of one week is 5, and Friday back to Monday is -5.
    const double sign = e < s ? -1 : 1;
    if (e < s) std::swap(s, e);
    double count = 0;
    for (double d = s; d <= e; ++d)
        if (IsWorkday(ev, d, hol, weekend)) ++count;
    return Num(sign * count);
}
FN(NetworkDays) {
    return NetworkDaysFn(ev, a, n, false);
}
FN(NetworkDaysIntl) {
    return NetworkDaysFn(ev, a, n, true);
}
TEvalValue WorkDayFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool intl) {
    TArgs g{ev, a, n};
    double s = 0, days = 0;
    if (!DateArg(g, 0, s) || !g.Number(1, days)) return g.Fail();
    TWeekend weekend = SaturdaySunday;
    if (intl && !WeekendArg(ev, a, n, 2, weekend)) return Err(TEvalError::Value);
    std::vector<double> hol;
    std::uint8_t err = TEvalError::None;
    if (!Holidays(ev, a, n, intl ? 3 : 2, hol, err)) return Err(err);
    double d = std::floor(s);
    days = std::trunc(days);
    const double step = days < 0 ? -1 : 1;
    // The start day itself is not counted, so one day after a Friday is the Monday when neither is
    // a holiday. A count of 0 skips the loop and returns the start even on a weekend.
    for (double left = std::fabs(days); left > 0;) {
        d += step;
        // Tested at every step, so a very large count ends at the edge of the calendar with #NUM!.
        if (d < 0 || d >= 2958466) return Err(TEvalError::Num);
        if (IsWorkday(ev, d, hol, weekend)) --left;
    }
    return Num(d);
}
FN(WorkDay) {
    return WorkDayFn(ev, a, n, false);
}
FN(WorkDayIntl) {
    return WorkDayFn(ev, a, n, true);
}
FN(YearFrac) {
    TArgs g{ev, a, n};
    double s = 0, e = 0, basis = 0;
    if (!DateArg(g, 0, s) || !DateArg(g, 1, e) || !g.Number(2, basis, 0)) return g.Fail();
    s = std::floor(s);
    e = std::floor(e);
    // The order of the dates does not matter; the fraction is never negative.
    if (s > e) std::swap(s, e);
    const int b = ClampInt(basis);
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    Parts(ev, s, y1, m1, d1);
    Parts(ev, e, y2, m2, d2);
    switch (b) {
    case 0: {
        if (d1 == 31) d1 = 30;
        // This test runs before the February rule below, so only a start on day 30 or 31 pulls an
        // end of 31 back. From 28 February to 31 March 2023 the end stays at 31 and the result is
        // 31 / 360.
        if (d2 == 31 && d1 == 30) d2 = 30;
        if (m1 == 2 && d1 == DaysInMonthOf(y1, 2)) {
            d1 = 30;
            // Two February month ends count as whole years apart: 28 February 2023 to 29 February
            // 2024 is exactly 1.
            if (m2 == 2 && d2 == DaysInMonthOf(y2, 2)) d2 = 30;
        }
        return Num(((y2 - y1) * 360.0 + (m2 - m1) * 30.0 + (d2 - d1)) / 360);
    }
    case 1: {
        double yearDays;
        if (y1 == y2) {
            yearDays = DaysInMonthOf(y1, 2) == 29 ? 366 : 365;
        } else if (e - s <= 366 && (y2 == y1 + 1) && (m2 < m1 || (m2 == m1 && d2 <= d1))) {
            // For spans of up to a year across a New Year, the year has 366 days when a 29
            // February falls within the span. From 1 July 2023 to 1 March 2024 it does, giving 244
            // / 366.
            const bool leap = (DaysInMonthOf(y1, 2) == 29 && (m1 < 3)) ||
                              (DaysInMonthOf(y2, 2) == 29 && (m2 > 2 || (m2 == 2 && d2 == 29)));
            yearDays = leap ? 366 : 365;
        } else {
            // Longer spans divide by the mean length of the calendar years they touch: for 2020 to
            // 2023 that is (366 + 3 * 365) / 4 = 365.25.
            double total = 0;
            for (int y = y1; y <= y2; ++y)
                total += DaysInMonthOf(y, 2) == 29 ? 366 : 365;
            yearDays = total / (y2 - y1 + 1);
        }
        return Num((e - s) / yearDays);
    }
    case 2:
        return Num((e - s) / 360);
    case 3:
        return Num((e - s) / 365);
    case 4: {
        // Each end is adjusted on its own here, without regard to the other or to the end of
        // February.
        if (d1 == 31) d1 = 30;
        if (d2 == 31) d2 = 30;
        return Num(((y2 - y1) * 360.0 + (m2 - m1) * 30.0 + (d2 - d1)) / 360);
    }
    default:
        return Err(TEvalError::Num);
    }
}

} // namespace

// Runs inside the table set-up of Registry and must not look functions up itself. Functions marked
// true are called once for each element of an array argument.
void RegisterDateFunctions() {
    RegisterEvalFunction(65, Date, true);
    RegisterEvalFunction(66, Time, true);
    RegisterEvalFunction(69, Year, true);
    RegisterEvalFunction(68, Month, true);
    RegisterEvalFunction(67, Day, true);
    RegisterEvalFunction(71, Hour, true);
    RegisterEvalFunction(72, Minute, true);
    RegisterEvalFunction(73, Second, true);
    RegisterEvalFunction(70, Weekday, true);
    RegisterEvalFunction(559, IsoWeekNum, true);
    // Now and Today read no arguments, so there is nothing to repeat over.
    RegisterEvalFunction(74, Now, false);
    RegisterEvalFunction(221, Today, false);
    RegisterEvalFunction(140, DateValue, true);
    RegisterEvalFunction(141, TimeValue, true);
    RegisterEvalFunction(558, Days, true);
    RegisterEvalFunction(220, Days360, true);
    RegisterEvalFunction(351, DateDif, true);
    RegisterAddInFunction(u"EDATE", EDate, true);
    RegisterAddInFunction(u"EOMONTH", EOMonth, true);
    // The workday functions are not lifted because their holidays argument has to arrive as a
    // whole range or array; lifting would repeat the call for each holiday.
    RegisterAddInFunction(u"NETWORKDAYS", NetworkDays, false);
    RegisterAddInFunction(u"WORKDAY", WorkDay, false);
    RegisterAddInFunction(u"NETWORKDAYS.INTL", NetworkDaysIntl, false);
    RegisterAddInFunction(u"WORKDAY.INTL", WorkDayIntl, false);
    RegisterAddInFunction(u"WEEKNUM", WeekNum, true);
    RegisterAddInFunction(u"YEARFRAC", YearFrac, true);
}

} // namespace sorvelin::engine
