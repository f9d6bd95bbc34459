#pragma once
// Typed cell text read as a number or a date-time: with a percent sign, with
// the currency symbol around it, as a date of the current culture, or as an
// elapsed time beyond 24 hours ("30:15").
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/DateTimeUtils.h"

namespace sorvelin::engine {

class TDevuRerFormatSettings;

// What the number text carried besides the number; the caller picks a number
// format from it.
struct TNumberTextFlags {
    bool HasPercent = false;  // "%" at the start or end (the value was divided by 100)
    bool HasCurrency = false; // the currency symbol at the start or end
    bool HasExponent = false; // an "e" after the first character
    void Clear() { *this = TNumberTextFlags{}; }
};

// useCurrent selects the current format settings, else the invariant ones.
bool TryTextToNumber(std::u16string_view text, bool useCurrent, double& value);
bool TryTextToNumberEx(std::u16string_view text, bool useCurrent, double& value, TNumberTextFlags& flags);
// Fills the flags and the text the number parser gets (the percent sign taken
// off; a currency symbol stays, so such text does not read as a number).
void PrepareNumberText(std::u16string_view text, const TDevuRerFormatSettings& settings, std::u16string& textToParse,
                       TNumberTextFlags& flags);

// A date or time in the current culture, or an elapsed time; with formats,
// only those formats, matched exactly. The value must convert to a serial in
// both date systems. 0 and false on failure.
bool TryTextToDateTime(std::u16string_view text, TDateTime& value);
bool TryTextToDateTime(std::u16string_view text, const std::vector<std::u16string>& formats, TDateTime& value);
// hours:minutes[:seconds] with hours up to 9999, or minutes:seconds when the
// minutes part holds a decimal ("12:30.5"); the current settings' separators.
bool TryTextToElapsedTime(std::u16string_view text, TDateTime& value);
// Parts of an elapsed time; 0 and false on failure.
bool TryParseTimeInteger(std::u16string_view text, std::int64_t& value);
bool TryParseTimeNumber(std::u16string_view text, double& value);

} // namespace sorvelin::engine
