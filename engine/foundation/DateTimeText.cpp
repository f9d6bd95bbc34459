/*
 * Turns a date-time into text by walking a format pattern from left to right. The public functions
 * choose a pattern, decode the value into its calendar and clock parts once, and pass both to a
 * writer that appends to one output string. The writer takes a run of equal letters as one field,
 * copies quoted text and unknown characters as they are, and draws names, separators and nested
 * patterns from the settings. Short date, short time and the general form differ just in the
 * pattern they hand over.
 */
#include "engine/foundation/DateTimeText.h"

#include "engine/foundation/FormatSettings.h"

namespace sorvelin::engine {

namespace {

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Folds the text but not the word, so the word must be passed in lower case. Folding covers A to Z
// alone.
bool StartsWithNoCase(std::u16string_view text, size_t pos, std::u16string_view word) {
    if (pos + word.size() > text.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (Lower(text[pos + i]) != word[i]) return false;
    return true;
}

// The width is a minimum: 5 with width 2 gives "05", while 123 with width 2 stays "123". The loop
// runs at least once, so 0 still yields a digit. The value must not be negative.
void AppendNumber(std::u16string& out, int value, size_t width) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    if (digits.size() < width) out.append(width - digits.size(), u'0');
    out += digits;
}

// Whether the pattern holds an am/pm marker outside quotes: hours are then 12-hour.
bool UsesTwelveHours(std::u16string_view p) {
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == u'"' || p[i] == u'\'') {
            const size_t end = p.find(p[i], i + 1);
            // An unclosed quote makes the rest of the pattern literal, just as Write treats it, so
            // no marker can follow.
            if (end == std::u16string_view::npos) return false;
            i = end;
        } else if (StartsWithNoCase(p, i, u"am/pm") || StartsWithNoCase(p, i, u"a/p") ||
                   StartsWithNoCase(p, i, u"ampm")) {
            return true;
        }
    }
    return false;
}

class TDateTimeWriter {
public:
    TDateTimeWriter(const TDateTimeParts& parts, TDateTime value, const TFormatSettings& settings)
        : FParts(parts), FValue(value), FSettings(settings) {}

    void Write(std::u16string_view p, std::u16string& out, int depth) {
        // Nested date and time patterns are followed one level deep only.
        const bool twelve = UsesTwelveHours(p);
        // Decides whether "m" means minute or month. An hour sets it, and separators, quoted text
        // and am/pm markers leave it set, so "h:mm" gives minutes. Other fields clear it, so in
        // "h:ss mm" the last field is the month.
        bool afterHour = false;
        size_t i = 0;
        while (i < p.size()) {
            const char16_t c = p[i];
            const char16_t l = Lower(c);
            size_t run = 1;
            // Case is ignored, so "Dd" is one field of length two.
            while (i + run < p.size() && Lower(p[i + run]) == l)
                ++run;
            switch (l) {
            case u'"':
            case u'\'': {
                const size_t end = p.find(c, i + 1);
                // Only the same quote character closes the text, so "'" may stand inside double
                // quotes. Without a closing quote, everything up to the end is copied.
                const size_t stop = end == std::u16string_view::npos ? p.size() : end;
                out.append(p.substr(i + 1, stop - i - 1));
                i = stop == p.size() ? stop : stop + 1;
                continue;
            }
            case u'd':
                afterHour = false;
                if (run <= 2) {
                    AppendNumber(out, FParts.Day, run);
                } else if (run == 3) {
                    // DayOfWeek counts from 1, the name arrays from 0.
                    out += FSettings.ShortDayNames[static_cast<size_t>(DayOfWeek(FValue) - 1)];
                } else if (run == 4) {
                    out += FSettings.LongDayNames[static_cast<size_t>(DayOfWeek(FValue) - 1)];
                } else if (depth == 0) {
                    // The depth test keeps a short date pattern that itself contains "ddddd" from
                    // calling itself without end; at depth 1 such a run writes nothing.
                    Write(run == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat, out, depth + 1);
                }
                i += run;
                continue;
            case u'm':
                if (afterHour) {
                    AppendNumber(out, FParts.Minute, run >= 2 ? 2 : 1);
                } else if (run <= 2) {
                    AppendNumber(out, FParts.Month, run);
                } else {
                    const auto& names = run == 3 ? FSettings.ShortMonthNames : FSettings.LongMonthNames;
                    out += names[static_cast<size_t>(FParts.Month - 1)];
                }
                afterHour = false;
                i += run;
                continue;
            case u'y':
                afterHour = false;
                if (run <= 2) {
                    // One "y" also gives two digits: 2005 becomes "05".
                    AppendNumber(out, FParts.Year % 100, 2);
                } else {
                    AppendNumber(out, FParts.Year, 4);
                }
                i += run;
                continue;
            case u'h': {
                int hour = FParts.Hour;
                // Midnight and noon both show as 12, and 13 becomes 1. Each nested pattern is
                // scanned for its own marker, so an outer am/pm does not change its hours.
                if (twelve) hour = hour % 12 == 0 ? 12 : hour % 12;
                AppendNumber(out, hour, run >= 2 ? 2 : 1);
                afterHour = true;
                i += run;
                continue;
            }
            case u'n':
                AppendNumber(out, FParts.Minute, run >= 2 ? 2 : 1);
                afterHour = false;
                i += run;
                continue;
            case u's':
                AppendNumber(out, FParts.Second, run >= 2 ? 2 : 1);
                afterHour = false;
                i += run;
                continue;
            case u'z':
                // 7 milliseconds give "7" for "z" or "zz" and "007" from "zzz" on.
                AppendNumber(out, FParts.MilliSecond, run >= 3 ? 3 : 1);
                afterHour = false;
                i += run;
                continue;
            case u't':
                if (depth == 0) Write(run == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, out, depth + 1);
                afterHour = false;
                i += run;
                continue;
            case u'c':
                if (depth == 0) {
                    Write(FSettings.ShortDateFormat, out, depth + 1);
                    // At exactly midnight the general form is the date alone, with no trailing
                    // space.
                    if (HasTime()) {
                        out += u' ';
                        Write(FSettings.LongTimeFormat, out, depth + 1);
                    }
                }
                afterHour = false;
                i += run;
                continue;
            case u'a':
                if (StartsWithNoCase(p, i, u"am/pm")) {
                    // The case of the pattern's first letter sets the case of the whole marker;
                    // "ampm" below takes the settings' own strings instead.
                    const bool upper = p[i] == u'A';
                    out += FParts.Hour < 12 ? (upper ? u"AM" : u"am") : (upper ? u"PM" : u"pm");
                    i += 5;
                } else if (StartsWithNoCase(p, i, u"a/p")) {
                    const bool upper = p[i] == u'A';
                    out += FParts.Hour < 12 ? (upper ? u'A' : u'a') : (upper ? u'P' : u'p');
                    i += 3;
                } else if (StartsWithNoCase(p, i, u"ampm")) {
                    out += FParts.Hour < 12 ? FSettings.TimeAMString : FSettings.TimePMString;
                    i += 4;
                } else {
                    out += c;
                    ++i;
                }
                continue;
            case u'/':
                // A zero separator means none is set, and nothing is written rather than a null
                // character.
                if (FSettings.DateSeparator != 0) out += FSettings.DateSeparator;
                ++i;
                continue;
            case u':':
                if (FSettings.TimeSeparator != 0) out += FSettings.TimeSeparator;
                ++i;
                continue;
            default:
                out += c;
                ++i;
                continue;
            }
        }
    }

    bool HasTime() const {
        // Milliseconds count too, so half a second past midnight still shows a time.
        return FParts.Hour != 0 || FParts.Minute != 0 || FParts.Second != 0 || FParts.MilliSecond != 0;
    }

private:
    // Parts and settings are held by reference and must outlive the writer. The raw value is kept
    // beside them for the day of the week.
    const TDateTimeParts& FParts;
    TDateTime FValue;
    const TFormatSettings& FSettings;
};

} // namespace

std::u16string FormatDateTimePattern(std::u16string_view pattern, TDateTime value, const TFormatSettings& settings) {
    TDateTimeParts parts;
    // A value that cannot be decoded gives an empty string, which callers cannot tell from the
    // result of an empty pattern.
    if (!TryDecodeDateTime(value, parts)) return {};
    std::u16string out;
    TDateTimeWriter(parts, value, settings).Write(pattern, out, 0);
    return out;
}

std::u16string FormatShortDate(const TFormatSettings& settings, TDateTime value) {
    return FormatDateTimePattern(settings.ShortDateFormat, value, settings);
}

std::u16string FormatShortTime(const TFormatSettings& settings, TDateTime value) {
    return FormatDateTimePattern(settings.ShortTimeFormat, value, settings);
}

std::u16string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTimePattern(u"c", value, settings);
}

} // namespace sorvelin::engine
