#pragma once
// Date, time and elapsed-time tokens of number-format sections, the date
// pattern language they are rendered through, and the built-in date formats
// that follow the locale.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/DateTimeUtils.h"

namespace sorvelin::engine {

struct TFormatSettings;
struct TSectionState;

// "[h]", "[mm]", "[ss]" at the position: appends the elapsed hours, minutes or
// seconds and sets hasTime; after an hour bracket hourEnd is the position after it.
bool FormatElapsedTime(TSectionState& st, std::int32_t& hourEnd, bool dates1904, double x);
// The date and time tokens from the position on; nothing is written (and the
// position stays) when there are none. afterHour: the run starts right after an
// hour bracket, so "m" means minutes.
bool FormatDateTimeRun(TSectionState& st, bool afterHour, bool dates1904, double x);

// A date-time in the pattern language of format settings ("dd/MM/yyyy HH:nn",
// "AMPM", quoted literals, "ddddd" and "c" for whole patterns). False when the
// value is no date.
bool FormatDatePattern(std::u16string_view pattern, const TFormatSettings& settings, TDateTime value,
                       std::u16string& out);

// Number-format strings for the built-in formats that follow the current
// locale: the short date ("m/d/yyyy") and the short date with time ("m/d/yyyy h:mm").
std::u16string ShortDateFormatString();
std::u16string ShortDateTimeFormatString();

} // namespace sorvelin::engine
