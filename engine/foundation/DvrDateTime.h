#pragma once
// Serial dates of a workbook: days from the start of the 1900 or the 1904 date
// system, the time of day as the fraction, converted to and from the engine's
// date-time values (days since 1899-12-30). The 1900 system counts a
// 1900-02-29 that never was (serial 60); dates before 1900-03-01 are one day
// off the engine's count.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/DateTimeUtils.h"

namespace sorvelin::engine {

class DvrDateTime {
public:
    static constexpr double MinDate = -657435.0;
    static constexpr double MaxDate = 2958466.0;

    // Raise ParameterOutOfRange when out of range.
    static double ToOADate(bool is1904, TDateTime dateTime);
    static TDateTime FromOADate(bool is1904, double serial);
    // The serial is computed even when false is returned.
    static bool TryToOADate(bool is1904, TDateTime dateTime, double& serial);
    // False and 0 when out of range.
    static bool TryFromOADate(bool is1904, double serial, TDateTime& dateTime);
    static bool IsValidOADate(bool is1904, double serial);
    // direction -1 checks a date-time about to become a serial, +1 a serial about
    // to become a date-time.
    static bool IsOutOfRange(bool is1904, int direction, double value);

    // "13:30:00.000" for 0 <= serial < 1, "2019-03-12T13:30:00.000" with a time,
    // "2019-03-12" for a whole serial. Raises ParameterOutOfRange out of range.
    static std::u16string ToXmlText(bool is1904, double serial);
    // A date ("2019-03-12", with or without a time) or a time of day ("12:00")
    // in invariant notation; a text without "-" gives only the time of day.
    // The empty text gives 0; other text no date reads raises DateTextInvalid.
    static double FromText(std::u16string_view text, bool is1904);
};

// Windows file times: 100-ns units since 1601-01-01 00:00.
TDateTime FileTimeToDateTime(std::int64_t fileTime);
// Raises IntegerOverflow when the result does not fit.
std::int64_t DateTimeToFileTime(TDateTime dateTime);

// "2019-03-12T13:30:05Z": the value as it stands, no time-zone conversion.
std::u16string DateTimeToIsoUtcText(TDateTime dateTime);

} // namespace sorvelin::engine
