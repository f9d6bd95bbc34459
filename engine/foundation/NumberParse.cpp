/*
 * Turns typed text into a number or a date-time, returning false on failure. For numbers,
 * PrepareNumberText first records what surrounds the digits and strips a percent sign, and the
 * parsed value is then scaled. For dates, the given formats or the culture's own parser come
 * first, and an elapsed time is tried only when no formats were given and the culture's parser
 * refused. Elapsed times take their separators from the current settings on each call.
 */
#include "engine/foundation/NumberParse.h"
#include "engine/foundation/TextUtils.h"

#include "engine/foundation/DateParser.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberText.h"

namespace sorvelin::engine {

namespace {

bool AllOf(std::u16string_view text, char16_t a, char16_t b) {
    for (char16_t c : text)
        if (c != a && c != b) return false;
    return true;
}

const TFormatSettings& NumberParseCurrentSettings() {
    return TDevuRerFormatSettings::Current().Settings();
}

} // namespace

void PrepareNumberText(std::u16string_view text, const TDevuRerFormatSettings& settings, std::u16string& textToParse,
                       TNumberTextFlags& flags) {
    flags.Clear();
    // Searched in the untrimmed text without looking at what follows, so a word such as Hello sets
    // the flag too; it tells of a number only once the parse has succeeded.
    const std::size_t e = text.find_first_of(u"eE");
    flags.HasExponent = e != std::u16string_view::npos && e > 0;

    const std::u16string_view trimmed = TrimText(text);
    if (!trimmed.empty() && trimmed.front() == u'%') {
        textToParse = trimmed.substr(1);
        flags.HasPercent = true;
    } else if (!trimmed.empty() && trimmed.back() == u'%') {
        textToParse = trimmed.substr(0, trimmed.size() - 1);
        flags.HasPercent = true;
    } else {
        textToParse = text;
    }
    // A percent sign ends the work here, so HasPercent and HasCurrency are never both set.
    if (flags.HasPercent) return;

    const std::u16string& symbol = settings.Settings().CurrencyString;
    if (symbol.empty()) return;
    const std::size_t at = trimmed.find(symbol);
    if (at == std::u16string_view::npos) return;
    const std::u16string_view before = trimmed.substr(0, at);
    const std::u16string_view after = trimmed.substr(at + symbol.size());
    // AllOf is true for empty text, so a symbol at the very start or end counts. With $ as the
    // symbol, -($5) passes by what stands before it and (5$) by what follows, while 1$2 fails both
    // tests.
    flags.HasCurrency = (at <= 2 && AllOf(before, u'-', u'(')) || (after.size() <= 2 && AllOf(after, u'-', u')'));
}

bool TryTextToNumberEx(std::u16string_view text, bool useCurrent, double& value, TNumberTextFlags& flags) {
    const TDevuRerFormatSettings& settings =
        useCurrent ? TDevuRerFormatSettings::Current() : TDevuRerFormatSettings::Invariant();
    std::u16string toParse;
    PrepareNumberText(text, settings, toParse, flags);
    // The flags are already filled when this fails, so they can be set on a false result.
    if (!TryStrToDoubleFmt(toParse, value, settings.Settings())) return false;
    if (flags.HasPercent) value /= 100;
    return true;
}

bool TryTextToNumber(std::u16string_view text, bool useCurrent, double& value) {
    TNumberTextFlags flags;
    return TryTextToNumberEx(text, useCurrent, value, flags);
}

bool TryParseTimeInteger(std::u16string_view text, std::int64_t& value) {
    value = 0;
    // Lets 7, 07 and 00 through but refuses 007.
    if (text.size() > 2 && text[0] == u'0') return false;
    if (!TryStrToInt64Inv(text, value)) {
        value = 0;
        return false;
    }
    return true;
}

bool TryParseTimeNumber(std::u16string_view text, double& value) {
    value = 0;
    // An empty part counts as zero, which lets "12:" stand for twelve hours.
    if (text.empty()) return true;
    const char16_t decimal = NumberParseCurrentSettings().DecimalSeparator;
    const std::size_t at = decimal == 0 ? std::u16string_view::npos : text.find(decimal);
    if (at == 0) return false;
    // Here at is the count of characters before the separator: 07.5 may pass, 007.5 may not.
    if (at != std::u16string_view::npos && at > 2 && text[0] == u'0') return false;
    if (!TryStrToDoubleFmt(text, value, NumberParseCurrentSettings())) {
        value = 0;
        return false;
    }
    return true;
}

bool TryTextToElapsedTime(std::u16string_view text, TDateTime& value) {
    value = 0;
    const TFormatSettings& s = NumberParseCurrentSettings();
    const char16_t sep = s.TimeSeparator;
    if (sep == 0) return false;
    const std::size_t first = text.find(sep);
    if (first == std::u16string_view::npos || first == 0) return false;
    std::int64_t hours = 0;
    if (!TryParseTimeInteger(text.substr(0, first), hours) || hours < 0 || hours >= 10000) return false;
    double h = static_cast<double>(hours), minutes = 0, seconds = 0;
    const std::u16string_view rest = text.substr(first + 1);
    const std::size_t second = rest.find(sep);
    if (second != std::u16string_view::npos && second > 0) {
        if (!TryParseTimeNumber(rest.substr(second + 1), seconds) || seconds < 0 || seconds >= 10000) return false;
        std::int64_t m = 0;
        if (!TryParseTimeInteger(rest.substr(0, second), m)) return false;
        minutes = static_cast<double>(m);
    } else {
        if (!TryParseTimeNumber(rest, minutes)) return false;
        const std::size_t dec = s.DecimalSeparator == 0 ? std::u16string_view::npos : rest.find(s.DecimalSeparator);
        // A decimal separator with nothing after it, as in "12:30.", does not trigger the shift,
        // so the parts stay hours and minutes.
        if (dec != std::u16string_view::npos && dec > 0 && dec + 1 < rest.size()) {
            // "12:30.5" is minutes and seconds.
            seconds = minutes;
            minutes = h;
            h = 0;
        }
    }
    // The sum is tested as well as the parts, since 9999:60 has hours in range yet comes to 10000.
    if (minutes < 0 || minutes >= 10000 || h + minutes / 60 + seconds / 3600 >= 10000) return false;
    // The parts are added up in days: 30:15 is 30/24 + 15/1440, about 1.2604.
    return DvrDateTime::TryFromOADate(false, h / 24 + minutes / 1440 + seconds / 86400, value);
}

bool TryTextToDateTime(std::u16string_view text, const std::vector<std::u16string>& formats, TDateTime& value) {
    value = 0;
    TDateTime parsed = 0;
    bool ok = false;
    if (!formats.empty()) {
        ok = !text.empty() && TryParseDateTimeExactCurrent(text, formats, parsed);
    } else {
        if (text.empty()) return false;
        ok = TryStrToDateTimeCurrent(text, parsed);
        const char16_t sep = NumberParseCurrentSettings().TimeSeparator;
        if (!ok && sep != 0 && text.find(sep) != std::u16string_view::npos) ok = TryTextToElapsedTime(text, parsed);
    }
    double serial = 0;
    // The result keeps its 0 until both conversions pass; serial itself is discarded.
    if (!ok || !DvrDateTime::TryToOADate(false, parsed, serial) || !DvrDateTime::TryToOADate(true, parsed, serial))
        return false;
    value = parsed;
    return true;
}

bool TryTextToDateTime(std::u16string_view text, TDateTime& value) {
    return TryTextToDateTime(text, {}, value);
}

} // namespace sorvelin::engine
