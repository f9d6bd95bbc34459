/*
 * Converts between the engine's day count, the date serials of the 1900 and 1904 systems, XML and
 * ISO text, and file times. Serial conversions pass through IsOutOfRange first; the Try forms
 * report failure by their result, while ToOADate and FromOADate raise. Text output decodes the
 * engine value into parts and appends them with fixed widths.
 */
#include "engine/foundation/DvrDateTime.h"

#include <cmath>

#include "engine/foundation/DateParser.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

constexpr double RangeSlack = 2924.0;
// 1904-01-01 in the engine's count.
constexpr double Offset1904 = 1462.0;

[[noreturn]] void RaiseDateOutOfRange(double value) {
    Raise(TEngineError::ParameterOutOfRange, {u"Date", value, DvrDateTime::MinDate, DvrDateTime::MaxDate});
}

char16_t Digit(int v) {
    return static_cast<char16_t>(u'0' + v);
}

// Pads with zeros on the left, so 7 at width 2 gives "07"; digits beyond the width are dropped.
// The width must not exceed the buffer's 8 characters.
void DvrDateTimeAppendNumber(std::u16string& out, int value, int width) {
    char16_t buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = Digit(value % 10);
        value /= 10;
    }
    out.append(buf, static_cast<std::size_t>(width));
}

void AppendDate(std::u16string& out, const TDateTimeParts& p) {
    DvrDateTimeAppendNumber(out, p.Year, 4);
    out += u'-';
    DvrDateTimeAppendNumber(out, p.Month, 2);
    out += u'-';
    DvrDateTimeAppendNumber(out, p.Day, 2);
}

void AppendTime(std::u16string& out, const TDateTimeParts& p, bool milliseconds) {
    DvrDateTimeAppendNumber(out, p.Hour, 2);
    out += u':';
    DvrDateTimeAppendNumber(out, p.Minute, 2);
    out += u':';
    DvrDateTimeAppendNumber(out, p.Second, 2);
    if (milliseconds) {
        out += u'.';
        DvrDateTimeAppendNumber(out, p.MilliSecond, 3);
    }
}

TDateTimeParts DecodeOrRaise(TDateTime value) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(value, p)) throw EDevuRerException(TEngineError::DateTimeInvalid);
    return p;
}

std::int64_t FileTimeEpochMSecs() {
    TDateTime epoch = 0;
    TryEncodeDate(1601, 1, 1, epoch);
    return DateTimeToLinearMSecs(epoch);
}

} // namespace

// The direction is 1 when value is a serial and -1 when it is an engine date. The first bounds are
// loose because value is not shifted yet; the exact test follows the shift and excludes both
// limits.
bool DvrDateTime::IsOutOfRange(bool is1904, int direction, double value) {
    if (std::isnan(value)) return true;
    if (value > MaxDate + RangeSlack || value < MinDate - RangeSlack) return true;
    if (is1904)
        value += direction * Offset1904;
    else if (value < 60)
        value += direction;
    return !(value > MinDate && value < MaxDate);
}

bool DvrDateTime::TryToOADate(bool is1904, TDateTime dateTime, double& serial) {
    // The serial is written even when the result is false, so callers must check the result before
    // using it.
    const bool ok = !IsOutOfRange(is1904, -1, dateTime);
    if (is1904)
        serial = dateTime - Offset1904;
    else if (dateTime >= 1 && dateTime < 61)
        // 1899-12-31 to 1900-02-28 sit one day later in the engine's count than
        // in the 1900 system, which also counts a 1900-02-29 at serial 60.
        serial = dateTime - 1;
    else
        serial = dateTime;
    return ok;
}

double DvrDateTime::ToOADate(bool is1904, TDateTime dateTime) {
    double serial = 0;
    if (!TryToOADate(is1904, dateTime, serial)) RaiseDateOutOfRange(dateTime);
    return serial;
}

bool DvrDateTime::TryFromOADate(bool is1904, double serial, TDateTime& dateTime) {
    if (IsOutOfRange(is1904, 1, serial)) {
        dateTime = 0;
        return false;
    }
    if (is1904)
        dateTime = serial + Offset1904;
    else if (serial < 60)
        dateTime = serial + 1;
    else
        dateTime = serial; // serial 60, the 1900-02-29 that never was, reads as 1900-02-28
    return true;
}

TDateTime DvrDateTime::FromOADate(bool is1904, double serial) {
    TDateTime dateTime = 0;
    if (!TryFromOADate(is1904, serial, dateTime)) RaiseDateOutOfRange(serial);
    return dateTime;
}

bool DvrDateTime::IsValidOADate(bool is1904, double serial) {
    return !IsOutOfRange(is1904, 1, serial);
}

std::u16string DvrDateTime::ToXmlText(bool is1904, double serial) {
    const TDateTimeParts p = DecodeOrRaise(FromOADate(is1904, serial));
    std::u16string out;
    // The form follows the serial, not the converted date: 0.25 gives "06:00:00.000", 2.5 gives
    // "1900-01-02T12:00:00.000" and 2 the date alone. Serial 0 is whole but still written as a
    // time.
    if (serial >= 0 && serial < 1) {
        AppendTime(out, p, true);
    } else if (serial != std::floor(serial)) {
        AppendDate(out, p);
        out += u'T';
        AppendTime(out, p, true);
    } else {
        AppendDate(out, p);
    }
    return out;
}

double DvrDateTime::FromText(std::u16string_view text, bool is1904) {
    if (text.empty()) return 0;
    const TDateTime value = StrToDateTimeFmt(text, 0);
    const double serial = ToOADate(is1904, value);
    // A dash is taken as the sign of a date and keeps the whole serial. Without one only the
    // fraction remains: a parsed 0.5 is -1461.5 in the 1904 system, and subtracting its floor,
    // -1462, gives 0.5 again.
    if (text.find(u'-') != std::u16string_view::npos) return serial;
    // A time of day; in the 1904 system its serial is negative, the time still
    // the part after the last whole day.
    return serial - std::floor(serial);
}

TDateTime FileTimeToDateTime(std::int64_t fileTime) {
    // File times count 100-nanosecond steps from 1601, 10000 to the millisecond; the division
    // drops anything finer.
    return LinearMSecsToDateTime(FileTimeEpochMSecs() + fileTime / 10000);
}

std::int64_t DateTimeToFileTime(TDateTime dateTime) {
    // Far beyond any file time; keeps the millisecond count itself in range.
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 1.0e9) throw EDevuRerException(TEngineError::IntegerOverflow);
    const std::int64_t ms = DateTimeToLinearMSecs(dateTime) - FileTimeEpochMSecs();
    std::int64_t result = 0;
    // The limit above is not enough for this step: a billion days are about 8.64e16 milliseconds,
    // which fit in 64 bits, but 10000 times that does not.
    if (__builtin_mul_overflow(ms, std::int64_t{10000}, &result))
        throw EDevuRerException(TEngineError::IntegerOverflow);
    return result;
}

// No time zone is applied: the value must already be in UTC, as "Z" is simply appended.
// Milliseconds are left out, not rounded into the seconds.
std::u16string DateTimeToIsoUtcText(TDateTime dateTime) {
    const TDateTimeParts p = DecodeOrRaise(dateTime);
    std::u16string out;
    AppendDate(out, p);
    out += u'T';
    AppendTime(out, p, false);
    out += u'Z';
    return out;
}

} // namespace sorvelin::engine
