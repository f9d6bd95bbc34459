#pragma once
// Text to date-time, the way a user types a date or a time into a cell
// ("12/03/2019", "3 March 2019 14:05", "14:05"), and ISO 8601 texts of XML
// files. The culture's names, separators, designators and the order of day,
// month and year come from a format-settings object; a fixed sequence of
// patterns is tried until one matches the whole text.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/DateTimeUtils.h"

namespace sorvelin::engine {

class TDevuRerFormatSettings;

// What the parser reads of a format-settings object.
struct DateTimeFormatInfo {
    std::u16string ShortDatePattern;
    std::u16string LongDatePattern; // the short date pattern as well
    std::u16string AMDesignator;
    std::u16string PMDesignator;
    std::u16string TimeSeparator; // one character, or empty
    std::u16string DateSeparator;
    std::array<std::u16string, 12> MonthNames;
    std::array<std::u16string, 12> AbbreviatedMonthNames;
    std::array<std::u16string, 7> DayNames; // Sunday first
    std::array<std::u16string, 7> AbbreviatedDayNames;
};

// Style flags.
enum TDateTimeStyles : int {
    DtsNone = 0,
    DtsTrimLeading = 1,
    DtsTrimTrailing = 2,
    // White space inside the text where the pattern has none; numbers of any
    // digit count up to their field's maximum.
    DtsAllowInnerWhite = 4,
    // A text with no date part gets 1899-12-30 instead of today.
    DtsNoCurrentDateDefault = 8,
    DtsAssumeLocal = 16, // accepted and ignored
};

// What the trying forms leave in their output on failure.
inline constexpr double InvalidDateTimeValue = -657434.0;

DateTimeFormatInfo BuildDateTimeFormatInfo(const TDevuRerFormatSettings& settings);
// Built once from the invariant settings; its names and designators are
// accepted besides a culture's own.
const DateTimeFormatInfo& InvariantDateTimeFormatInfo();
// The date patterns for the order of day, month and year in the info's pattern.
const std::vector<std::u16string>& ChooseDatePatterns(const DateTimeFormatInfo& info);

// Raises DateTextInvalid with the reason on failure.
TDateTime ParseDateTime(std::u16string_view text, const TDevuRerFormatSettings& settings, int styles);
bool TryParseDateTime(std::u16string_view text, const TDevuRerFormatSettings& settings, int styles, TDateTime& value);
// Each format in turn, matched exactly; formats that are blank are skipped.
bool TryParseDateTimeExact(std::u16string_view text, const std::vector<std::u16string>& formats,
                           const TDevuRerFormatSettings& settings, TDateTime& value, int styles);

// ParseDateTime with the current (settingsFlag 1) or the invariant settings, style 8.
TDateTime StrToDateTimeFmt(std::u16string_view text, int settingsFlag);
// A text a user typed, read with the current settings and style 8, and only where it is written
// the way a spreadsheet user writes a date or a time: numbers joined by one date separator (the
// culture's, "/" or "-"), a month name with its day or year, a time with its separator or AM/PM,
// a date and a time side by side. "5 > 3", "220 02" and, where dates are not written with
// points, "3.5.2026" stay text.
bool TryStrToDateTimeCurrent(std::u16string_view text, TDateTime& value);
bool TryParseDateTimeExactCurrent(std::u16string_view text, const std::vector<std::u16string>& formats,
                                  TDateTime& value);

// "2019-03-12T14:05:06.5Z", "2019-03-12T14:05", "2019-03-12"; a zone is read
// and ignored. Raises Exception on failure.
TDateTime ParseIso8601Date(std::u16string_view text);

} // namespace sorvelin::engine
