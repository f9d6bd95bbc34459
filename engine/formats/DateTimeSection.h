#pragma once
// Date, time and elapsed-time tokens of number-format sections, the date
// pattern language they are rendered through, and the built-in date formats
// that follow the locale. A section is read once into steps (the pattern of a
// run, the unit of an elapsed time) and rendered from them for every value.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/DateTimeUtils.h"

namespace sorvelin::engine {

struct TFormatSettings;
struct TSectionState;

// A date pattern read once: what each piece shows.
enum class TDatePieceKind : std::uint8_t {
    Text,   // Text as it is
    Number, // Field with at least Digits digits
    ShortDayName,
    LongDayName,
    ShortMonthName,
    LongMonthName,
    MonthLetter, // the first letter of the long month name
    AmPm,        // Text before noon, Alt from noon on
    TimeOnly,    // the next Digits pieces show only when the time is not midnight
};
enum class TDateField : std::uint8_t { Day, Month, Minute, Year, YearOfCentury, Hour, Hour12, Second, MilliSecond };
struct TDatePiece {
    TDatePieceKind Kind = TDatePieceKind::Text;
    TDateField Field = TDateField::Day;
    int Digits = 0;
    std::u16string Text, Alt;
};
using TDatePieces = std::vector<TDatePiece>;
// The pieces of a pattern of the pattern language (see FormatDatePattern).
TDatePieces CompileDatePattern(std::u16string_view pattern, const TFormatSettings& settings);

// Pieces that always show the same number of characters (literal text,
// two-digit fields, a four-digit year, three-digit milliseconds), read once
// into their text with the fields' places in it.
struct TFixedDateField {
    std::uint16_t At = 0;    // where its digits start in Text
    std::uint8_t Digits = 0; // 2, 3 or 4
    TDateField Field = TDateField::Day;
};
struct TFixedDateLayout {
    bool Usable = false; // false when a piece's width depends on the value
    std::u16string Text; // the literal text, zeros where the fields go
    std::vector<TFixedDateField> Fields;
};
TFixedDateLayout FixedDateLayout(const TDatePieces& pieces);

// A date and time run read from a section: the pattern it formats and the
// settings the section had there.
struct TDateRunStep {
    std::u16string Pattern;
    TDatePieces Pieces; // the pattern read for Settings
    TFixedDateLayout Fixed;
    const TFormatSettings* Settings = nullptr;
    std::shared_ptr<const TFormatSettings> OwnSettings; // keeps Settings alive when the run made its own
    int FracDigits = 0;                                 // fractional-second digits, 0..3
    bool ShowsSeconds = false;
};

// A serial prepared for the time steps of one section: rounded to the smallest
// unit of time the section shows, counted in whole ticks.
struct TTimeValue {
    double Serial = 0;
    bool HasTicks = false;  // false for serials too large to count
    std::int64_t Ticks = 0; // Serial in ticks, signed
    std::int64_t PerSecond = 1000;
};
// a rounded to the nearest whole number, halves away from zero, for |a| < 2^63
// (exact: a less its integral part is a double of its own).
inline std::int64_t RoundHalfAway(double a) {
    const auto whole = static_cast<std::int64_t>(a);
    const double rest = a - static_cast<double>(whole);
    return whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
}
// roundDigits: -1 when the section shows no seconds (times then count from the
// millisecond and lower units are cut), else the fractional-second digits shown.
// Inline: it runs for every date and time shown.
inline TTimeValue PrepareTimeValue(double x, int roundDigits) {
    TTimeValue t;
    t.Serial = x;
    t.PerSecond = roundDigits < 0 ? 1000
                                  : (roundDigits == 0   ? 1
                                     : roundDigits == 1 ? 10
                                     : roundDigits == 2 ? 100
                                                        : 1000);
    // Beyond any date and any countable elapsed time: no ticks.
    if (!(x < 1e10 && x > -1e10)) return t;
    t.HasTicks = true;
    t.Ticks = RoundHalfAway(x * 86400.0 * static_cast<double>(t.PerSecond));
    if (roundDigits >= 0) t.Serial = static_cast<double>(t.Ticks) / (86400.0 * static_cast<double>(t.PerSecond));
    return t;
}

// "[h]", "[mm]", "[ss]" at the position: the unit ('H', 'M', 'S') and digits;
// sets hasTime; after an hour bracket hourEnd is the position after it.
bool ReadElapsedTime(TSectionState& st, std::int32_t& hourEnd, char16_t& unit, int& digits);
// Appends the elapsed count; false when it cannot be shown.
bool RenderElapsedTime(char16_t unit, int digits, bool dates1904, const TTimeValue& time, std::u16string& out);

// The date and time tokens from the position on; false (and the position stays)
// when there are none. afterHour: the run starts right after an hour bracket,
// so "m" means minutes.
bool ReadDateTimeRun(TSectionState& st, bool afterHour, TDateRunStep& step);
// Appends the run for the value; false when the value is no date.
bool RenderDateTimeRun(const TDateRunStep& step, bool dates1904, const TTimeValue& time, std::u16string& out);

// A date-time in the pattern language of format settings ("dd/MM/yyyy HH:nn",
// "AMPM", quoted literals, "ddddd" and "c" for whole patterns). False when the
// value is no date.
bool FormatDatePattern(std::u16string_view pattern, const TFormatSettings& settings, TDateTime value,
                       std::u16string& out);
// The same, with the pattern read (CompileDatePattern), for a serial of a
// workbook's date system, counted as spreadsheets count it (serial 0 is
// 1900-01-00, serial 60 the 1900-02-29 that never was).
bool FormatSerialPattern(const TDatePieces& pattern, const TFormatSettings& settings, bool dates1904,
                         const TTimeValue& time, std::u16string& out);

// Number-format strings for the built-in formats that follow the current
// locale: the short date ("m/d/yyyy") and the short date with time ("m/d/yyyy h:mm").
std::u16string ShortDateFormatString();
std::u16string ShortDateTimeFormatString();

} // namespace sorvelin::engine
