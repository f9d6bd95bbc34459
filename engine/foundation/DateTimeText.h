#pragma once
// Date-times as text with a date pattern of the format settings, as cell texts
// and formula results show them.
#include <string>
#include <string_view>

#include "engine/foundation/DateTimeUtils.h"

namespace sorvelin::engine {

struct TFormatSettings;

// The pattern language of the format settings (letters in either case): d dd
// (day), ddd dddd (day names), ddddd dddddd (short, long date), m mm (month, or
// minutes right after an hour), mmm mmmm (month names), yy yyyy, h hh, n nn,
// s ss, z zzz, t tt (short, long time), c (short date and long time), am/pm a/p
// ampm (12-hour clock), "/" and ":" the separators, text in quotes as it stands.
// A value without a calendar date (not finite, or outside the years 1..9999)
// gives the empty text.
std::u16string FormatDateTimePattern(std::u16string_view pattern, TDateTime value, const TFormatSettings& settings);
std::u16string FormatShortDate(const TFormatSettings& settings, TDateTime value);
std::u16string FormatShortTime(const TFormatSettings& settings, TDateTime value);
// The short date, a space and the long time; the time is left out at midnight.
std::u16string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

} // namespace sorvelin::engine
