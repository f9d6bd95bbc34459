/*
 * Builds the locale settings the engine formats with and keeps the process-wide current culture.
 * TryCreate checks a culture name against the id table and ICU, starts from the invariant settings
 * and lets FillFromIcu replace what ICU knows, translating ICU's date patterns into the engine's
 * own pattern letters on the way. SetCurrentCulture stores such settings in a list under a mutex
 * and publishes them through an atomic pointer, which Current reads without locking. Two lookups
 * over one sorted table map Windows locale ids to names and back.
 */
#include "engine/foundation/FormatSettings.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sorvelin::engine {

namespace {

// One table row. Name points to a string literal, so rows own nothing and the whole table can be
// constexpr.
struct LcidName {
    std::uint16_t Lcid;
    const char16_t* Name;
};

// Windows locale ids and their culture names, ordered by id.
constexpr LcidName kLcidNames[] = {
    {0x0401, u"ar-SA"},       {0x0402, u"bg-BG"},      {0x0403, u"ca-ES"},       {0x0404, u"zh-TW"},
    {0x0405, u"cs-CZ"},       {0x0406, u"da-DK"},      {0x0407, u"de-DE"},       {0x0408, u"el-GR"},
    {0x0409, u"en-US"},       {0x040A, u"es-ES"},      {0x040B, u"fi-FI"},       {0x040C, u"fr-FR"},
    {0x040D, u"he-IL"},       {0x040E, u"hu-HU"},      {0x040F, u"is-IS"},       {0x0410, u"it-IT"},
    {0x0411, u"ja-JP"},       {0x0412, u"ko-KR"},      {0x0413, u"nl-NL"},       {0x0414, u"nb-NO"},
    {0x0415, u"pl-PL"},       {0x0416, u"pt-BR"},      {0x0417, u"rm-CH"},       {0x0418, u"ro-RO"},
    {0x0419, u"ru-RU"},       {0x041A, u"hr-HR"},      {0x041B, u"sk-SK"},       {0x041C, u"sq-AL"},
    {0x041D, u"sv-SE"},       {0x041E, u"th-TH"},      {0x041F, u"tr-TR"},       {0x0420, u"ur-PK"},
    {0x0421, u"id-ID"},       {0x0422, u"uk-UA"},      {0x0423, u"be-BY"},       {0x0424, u"sl-SI"},
    {0x0425, u"et-EE"},       {0x0426, u"lv-LV"},      {0x0427, u"lt-LT"},       {0x0428, u"tg-Cyrl-TJ"},
    {0x0429, u"fa-IR"},       {0x042A, u"vi-VN"},      {0x042B, u"hy-AM"},       {0x042C, u"az-Latn-AZ"},
    {0x042D, u"eu-ES"},       {0x042E, u"hsb-DE"},     {0x042F, u"mk-MK"},       {0x0432, u"tn-ZA"},
    {0x0434, u"xh-ZA"},       {0x0435, u"zu-ZA"},      {0x0436, u"af-ZA"},       {0x0437, u"ka-GE"},
    {0x0438, u"fo-FO"},       {0x0439, u"hi-IN"},      {0x043A, u"mt-MT"},       {0x043B, u"se-NO"},
    {0x043E, u"ms-MY"},       {0x043F, u"kk-KZ"},      {0x0440, u"ky-KG"},       {0x0441, u"sw-KE"},
    {0x0442, u"tk-TM"},       {0x0443, u"uz-Latn-UZ"}, {0x0444, u"tt-RU"},       {0x0445, u"bn-IN"},
    {0x0446, u"pa-IN"},       {0x0447, u"gu-IN"},      {0x0448, u"or-IN"},       {0x0449, u"ta-IN"},
    {0x044A, u"te-IN"},       {0x044B, u"kn-IN"},      {0x044C, u"ml-IN"},       {0x044D, u"as-IN"},
    {0x044E, u"mr-IN"},       {0x044F, u"sa-IN"},      {0x0450, u"mn-MN"},       {0x0451, u"bo-CN"},
    {0x0452, u"cy-GB"},       {0x0453, u"km-KH"},      {0x0454, u"lo-LA"},       {0x0456, u"gl-ES"},
    {0x0457, u"kok-IN"},      {0x045A, u"syr-SY"},     {0x045B, u"si-LK"},       {0x045D, u"iu-Cans-CA"},
    {0x045E, u"am-ET"},       {0x0461, u"ne-NP"},      {0x0462, u"fy-NL"},       {0x0463, u"ps-AF"},
    {0x0464, u"fil-PH"},      {0x0465, u"dv-MV"},      {0x0468, u"ha-Latn-NG"},  {0x046A, u"yo-NG"},
    {0x046B, u"quz-BO"},      {0x046C, u"nso-ZA"},     {0x046D, u"ba-RU"},       {0x046E, u"lb-LU"},
    {0x046F, u"kl-GL"},       {0x0470, u"ig-NG"},      {0x0478, u"ii-CN"},       {0x047A, u"arn-CL"},
    {0x047C, u"moh-CA"},      {0x047E, u"br-FR"},      {0x0480, u"ug-CN"},       {0x0481, u"mi-NZ"},
    {0x0482, u"oc-FR"},       {0x0483, u"co-FR"},      {0x0484, u"gsw-FR"},      {0x0485, u"sah-RU"},
    {0x0486, u"quc-Latn-GT"}, {0x0487, u"rw-RW"},      {0x0488, u"wo-SN"},       {0x048C, u"prs-AF"},
    {0x0801, u"ar-IQ"},       {0x0804, u"zh-CN"},      {0x0807, u"de-CH"},       {0x0809, u"en-GB"},
    {0x080A, u"es-MX"},       {0x080C, u"fr-BE"},      {0x0810, u"it-CH"},       {0x0813, u"nl-BE"},
    {0x0814, u"nn-NO"},       {0x0816, u"pt-PT"},      {0x081A, u"sr-Latn-CS"},  {0x081D, u"sv-FI"},
    {0x082C, u"az-Cyrl-AZ"},  {0x083C, u"ga-IE"},      {0x083E, u"ms-BN"},       {0x0843, u"uz-Cyrl-UZ"},
    {0x0845, u"bn-BD"},       {0x0850, u"mn-Mong-CN"}, {0x085F, u"tzm-Latn-DZ"}, {0x086B, u"quz-EC"},
    {0x0C01, u"ar-EG"},       {0x0C04, u"zh-HK"},      {0x0C07, u"de-AT"},       {0x0C09, u"en-AU"},
    {0x0C0A, u"es-ES"},       {0x0C0C, u"fr-CA"},      {0x0C1A, u"sr-Cyrl-CS"},  {0x0C6B, u"quz-PE"},
    {0x1001, u"ar-LY"},       {0x1004, u"zh-SG"},      {0x1007, u"de-LU"},       {0x1009, u"en-CA"},
    {0x100A, u"es-GT"},       {0x100C, u"fr-CH"},      {0x101A, u"hr-BA"},       {0x1401, u"ar-DZ"},
    {0x1404, u"zh-MO"},       {0x1407, u"de-LI"},      {0x1409, u"en-NZ"},       {0x140A, u"es-CR"},
    {0x140C, u"fr-LU"},       {0x141A, u"bs-Latn-BA"}, {0x1801, u"ar-MA"},       {0x1809, u"en-IE"},
    {0x180A, u"es-PA"},       {0x180C, u"fr-MC"},      {0x1C01, u"ar-TN"},       {0x1C09, u"en-ZA"},
    {0x1C0A, u"es-DO"},       {0x2001, u"ar-OM"},      {0x2009, u"en-JM"},       {0x200A, u"es-VE"},
    {0x2401, u"ar-YE"},       {0x2409, u"en-029"},     {0x240A, u"es-CO"},       {0x2801, u"ar-SY"},
    {0x2809, u"en-BZ"},       {0x280A, u"es-PE"},      {0x2C01, u"ar-JO"},       {0x2C09, u"en-TT"},
    {0x2C0A, u"es-AR"},       {0x3001, u"ar-LB"},      {0x3009, u"en-ZW"},       {0x300A, u"es-EC"},
    {0x3401, u"ar-KW"},       {0x3409, u"en-PH"},      {0x340A, u"es-CL"},       {0x3801, u"ar-AE"},
    {0x380A, u"es-UY"},       {0x3C01, u"ar-BH"},      {0x3C0A, u"es-PY"},       {0x4001, u"ar-QA"},
    {0x4009, u"en-IN"},       {0x400A, u"es-BO"},      {0x4409, u"en-MY"},       {0x440A, u"es-SV"},
    {0x4809, u"en-SG"},       {0x480A, u"es-HN"},      {0x4C0A, u"es-NI"},       {0x500A, u"es-PR"},
    {0x540A, u"es-US"},
};
// Catches a row lost or added by accident; change the number together with the table. It does not
// check the order, which the binary search in CultureNameFromLcid depends on.
static_assert(std::size(kLcidNames) == 193);

// The id that stands for the empty culture name. It has no row in the table, so
// CultureNameFromLcid finds nothing for it and returns the empty name, which maps back to this id.
constexpr std::int32_t kInvariantLcid = 0x007F;

// Folds only A to Z, so the result does not depend on any locale's case rules: "EN-us" equals
// "en-US". Lengths must agree, so "de" does not match "de-DE".
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// ---- culture data from ICU ----

std::string IcuLocaleId(std::u16string_view cultureName) {
    // Turns a culture name into an ICU locale id, "en-US" into "en_US". An empty result means the
    // name was refused. Language tags are pure ASCII, so any other character ends the attempt
    // before the narrowing cast could alter it.
    std::string tag;
    for (char16_t c : cultureName) {
        if (c > 0x7F) return {};
        tag.push_back(static_cast<char>(c));
    }
    char id[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    int32_t parsed = 0;
    uloc_forLanguageTag(tag.c_str(), id, sizeof id, &parsed, &status);
    // ICU may succeed after reading just the valid start of a tag. Comparing the parsed length
    // with the full length refuses a name with a malformed tail, or with an embedded zero
    // character, instead of quietly loading the culture of its first part.
    if (U_FAILURE(status) || parsed != static_cast<int32_t>(tag.size())) return {};
    return id;
}

// ICU only reports data it has; a locale it falls back from is not a culture we know.
bool IcuHasLocale(const std::string& id) {
    // Compares the language part alone, so a known language with an unlisted region passes.
    // TryCreate asks this only for names that are not in the id table.
    char lang[ULOC_LANG_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(id.c_str(), lang, sizeof lang, &status);
    // An id can lack a language: the tag "und-US" becomes "_US". There is then nothing to look up.
    if (U_FAILURE(status) || lang[0] == 0) return false;
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        if (std::string_view(uloc_getAvailable(i)) == lang) return true;
    }
    return false;
}

// Takes the length explicitly because ICU leaves out the terminating zero when a text fills its
// buffer exactly. The cast covers ICU builds whose UChar is another 16-bit type than char16_t.
std::u16string FromIcu(const UChar* s, int32_t n) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), static_cast<size_t>(n));
}

std::u16string NumberSymbol(UNumberFormat* fmt, UNumberFormatSymbol symbol) {
    UChar buf[64];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = unum_getSymbol(fmt, symbol, buf, 64, &status);
    // A symbol longer than the buffer makes ICU report an overflow failure, so it comes back
    // empty, not cut short. Callers therefore have to cope with an empty string.
    return U_SUCCESS(status) ? FromIcu(buf, std::min<int32_t>(n, 64)) : std::u16string();
}

// The meaning of the index depends on the symbol type: months count from 0, weekdays from 1, and
// AM and PM are 0 and 1.
std::u16string DateSymbol(UDateFormat* fmt, UDateFormatSymbolType type, int32_t index) {
    UChar buf[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = udat_getSymbols(fmt, type, index, buf, 128, &status);
    return U_SUCCESS(status) ? FromIcu(buf, std::min<int32_t>(n, 128)) : std::u16string();
}

// Returns ICU's raw pattern for a time style, a date style or both; UDAT_NONE leaves a part out.
// The time style comes first, as in udat_open, and both have the same type, so the compiler would
// not notice a swap.
std::u16string IcuPattern(const char* locale, UDateFormatStyle timeStyle, UDateFormatStyle dateStyle) {
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* fmt = udat_open(timeStyle, dateStyle, locale, nullptr, 0, nullptr, 0, &status);
    if (U_FAILURE(status)) return {};
    UChar buf[256];
    status = U_ZERO_ERROR;
    const int32_t n = udat_toPattern(fmt, false, buf, 256, &status);
    // Closed before the status is examined, so that the formatter is released on failure too.
    udat_close(fmt);
    return U_SUCCESS(status) ? FromIcu(buf, std::min<int32_t>(n, 256)) : std::u16string();
}

// ICU date patterns into the engine's date pattern language (letters
// case-insensitive): "M" month, "n" minutes, "AMPM" the AM/PM string. ICU's
// "m" is minutes, so it becomes "n"; "t" would mean a whole time pattern.
std::u16string ConvertIcuPattern(std::u16string_view p) {
    std::u16string out;
    size_t i = 0;
    while (i < p.size()) {
        const char16_t c = p[i];
        if (c == u'\'') {
            const size_t end = p.find(u'\'', i + 1);
            // The stop lies just past the closing quote, or at the end of the pattern when the
            // quote is never closed, so the loop always advances.
            const size_t stop = end == std::u16string_view::npos ? p.size() : end + 1;
            if (stop == i + 2) {
                out.append(u"\"'\""); // '' is a quote character
            } else {
                // Literal text is copied with its quotes, which keeps its letters from being taken
                // for fields: in "d 'de' MMMM" the "de" stays text.
                out.append(p.substr(i, stop - i));
            }
            i = stop;
            continue;
        }
        // A field is a run of one repeated letter, and its length selects the form. "EEEE, MMMM d,
        // y" becomes "dddd, MMMM d, yyyy", and "h:mm a" becomes "h:nn AMPM".
        size_t run = 1;
        while (i + run < p.size() && p[i + run] == c)
            ++run;
        switch (c) {
        case u'E':
        case u'c':
        case u'e':
            // Weekdays turn into "d" runs of three or four, while the day of the month is capped
            // at two below, so the two cannot be confused in the result.
            out.append(run >= 4 ? u"dddd" : u"ddd");
            break;
        case u'M':
        case u'L':
            // Capped at the full name; ICU's five-letter run, the narrow one-letter month, also
            // becomes "MMMM".
            out.append(std::min<size_t>(run, 4), u'M');
            break;
        case u'd':
            out.append(std::min<size_t>(run, 2), u'd');
            break;
        case u'y':
        case u'u':
            // In ICU a single "y" means the year in full, so only a run of exactly two gives the
            // short year.
            out.append(run == 2 ? u"yy" : u"yyyy");
            break;
        case u'H':
        case u'k':
            out.append(std::min<size_t>(run, 2), u'H');
            break;
        case u'h':
        case u'K':
            out.append(std::min<size_t>(run, 2), u'h');
            break;
        case u'm':
            out.append(std::min<size_t>(run, 2), u'n');
            break;
        case u's':
            out.append(std::min<size_t>(run, 2), u's');
            break;
        case u'S':
            out.append(std::min<size_t>(run, 3), u'z');
            break;
        case u'a':
        case u'b':
        case u'B':
            out.append(u"AMPM");
            break;
        default:
            // Eras, time zones and other fields the engine does not show are dropped;
            // separators and spaces stay.
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) out.append(run, c);
        }
        i += run;
    }
    // Dropping a field can leave blanks or a comma at an end.
    auto blankOrComma = [](char16_t c) { return c == u' ' || c == u',' || c == 0x202F || c == 0xA0; };
    // For example "HH:mm:ss z" loses its zone and becomes "HH:nn:ss " with a trailing blank, which
    // goes here. The set includes the no-break spaces U+00A0 and U+202F, which ICU patterns use as
    // well. Quoted text at an end stays whole, since its quote stops the trimming.
    while (!out.empty() && blankOrComma(out.back()))
        out.pop_back();
    size_t lead = 0;
    while (lead < out.size() && blankOrComma(out[lead]))
        ++lead;
    return out.substr(lead);
}

// Finds the first character outside single quotes that is no letter, blank or invisible direction
// mark: "/" in "M/d/yy", "." in "d. M. yyyy". An empty pattern, left by a failed ICU call, gives
// the fallback.
char16_t SeparatorIn(std::u16string_view pattern, char16_t fallback) {
    bool quoted = false;
    for (char16_t c : pattern) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool blankOrMark = c == u' ' || c == 0x202F || c == 0xA0 || c == 0x200E || c == 0x200F || c == 0x061C;
        if (!letter && !blankOrMark) return c;
    }
    return fallback;
}

bool FillFromIcu(const std::string& id, TFormatSettings& s) {
    // The engine's dates are Gregorian whatever calendar the culture prefers.
    char withCalendar[ULOC_FULLNAME_CAPACITY];
    // The settings passed in must already hold usable values, because whatever ICU cannot supply
    // keeps them in several fields. On false they may be partly overwritten; TryCreate passes a
    // local copy for that reason.
    UErrorCode status = U_ZERO_ERROR;
    // uloc_setKeywordValue edits the id in place, hence the writable copy: "de_DE" becomes
    // "de_DE@calendar=gregorian". If that fails, the plain id is used.
    std::snprintf(withCalendar, sizeof withCalendar, "%s", id.c_str());
    uloc_setKeywordValue("calendar", "gregorian", withCalendar, sizeof withCalendar, &status);
    const std::string locale = U_SUCCESS(status) ? std::string(withCalendar) : id;
    status = U_ZERO_ERROR;
    UNumberFormat* num = unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status);
    if (U_FAILURE(status)) return false;
    const std::u16string decimal = NumberSymbol(num, UNUM_DECIMAL_SEPARATOR_SYMBOL);
    const std::u16string grouping = NumberSymbol(num, UNUM_GROUPING_SEPARATOR_SYMBOL);
    unum_close(num);
    // The field holds one character, so an empty or longer ICU symbol leaves the earlier
    // separator. For the thousands separator below, the same case stores 0 instead.
    if (decimal.size() == 1) s.DecimalSeparator = decimal[0];
    s.ThousandSeparator = grouping.size() == 1 ? grouping[0] : 0;
    // Derived, not read from ICU: where the comma is the decimal separator, as in German, lists
    // need the semicolon to stay unambiguous.
    s.ListSeparator = s.DecimalSeparator == u',' ? u';' : u',';

    status = U_ZERO_ERROR;
    UNumberFormat* cur = unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status);
    // Currency data is optional. When the formatter cannot be opened, the currency fields keep
    // their earlier values and filling goes on, unlike a failure of the number or date formatter.
    if (U_SUCCESS(status)) {
        s.CurrencyString = NumberSymbol(cur, UNUM_CURRENCY_SYMBOL);
        s.CurrencyDecimals = static_cast<std::uint8_t>(unum_getAttribute(cur, UNUM_MAX_FRACTION_DIGITS));
        UChar buf[128];
        status = U_ZERO_ERROR;
        // The false asks for the unlocalized pattern, in which digits are written as "#" and "0"
        // in every locale; the searches below rely on that.
        const int32_t n = unum_toPattern(cur, false, buf, 128, &status);
        const std::u16string pattern = U_SUCCESS(status) ? FromIcu(buf, std::min<int32_t>(n, 128)) : u"";
        // The first currency sign and the first digit place belong to the positive half of the
        // pattern, which comes before any ";" and negative half.
        const size_t sign = pattern.find(u'\u00A4');
        const size_t digit = pattern.find_first_of(u"#0");
        if (sign != std::u16string::npos && digit != std::u16string::npos) {
            const bool after = sign > digit;
            const std::u16string_view between = after ? std::u16string_view(pattern).substr(digit, sign - digit)
                                                      : std::u16string_view(pattern).substr(sign + 1, digit - sign - 1);
            const bool spaced = between.find_first_of(u" \u00A0\u202F") != std::u16string_view::npos;
            // Adds 1 for a sign after the number and 2 for a blank between them: 0 "$1", 1 "1$", 2
            // "$ 1", 3 "1 $". In "#,##0.00 ¤" the digit is at 0 and the sign at 9, with the blank
            // between, which gives 3 and the negative form 8.
            s.CurrencyFormat = static_cast<std::uint8_t>((after ? 1 : 0) + (spaced ? 2 : 0));
            static constexpr std::uint8_t kNegative[4] = {1, 5, 9, 8}; // "-$1", "-1$", "-$ 1", "-1 $"
            s.NegCurrFormat = kNegative[s.CurrencyFormat];
        }
        unum_close(cur);
    }

    status = U_ZERO_ERROR;
    // This formatter is opened just for its names; its short styles do not affect them. The
    // patterns come from separate formatters below.
    UDateFormat* dat = udat_open(UDAT_SHORT, UDAT_SHORT, locale.c_str(), nullptr, 0, nullptr, 0, &status);
    if (U_FAILURE(status)) return false;
    // The names as they stand alone (nominative), not inflected for use inside a date.
    for (int i = 0; i < 12; ++i) {
        s.LongMonthNames[i] = DateSymbol(dat, UDAT_STANDALONE_MONTHS, i);
        s.ShortMonthNames[i] = DateSymbol(dat, UDAT_STANDALONE_SHORT_MONTHS, i);
    }
    for (int i = 0; i < 7; ++i) { // ICU counts weekdays from 1 = Sunday
        s.LongDayNames[i] = DateSymbol(dat, UDAT_STANDALONE_WEEKDAYS, i + 1);
        s.ShortDayNames[i] = DateSymbol(dat, UDAT_STANDALONE_SHORT_WEEKDAYS, i + 1);
    }
    s.TimeAMString = DateSymbol(dat, UDAT_AM_PMS, 0);
    s.TimePMString = DateSymbol(dat, UDAT_AM_PMS, 1);
    udat_close(dat);

    s.ShortDateFormat = ConvertIcuPattern(IcuPattern(locale.c_str(), UDAT_NONE, UDAT_SHORT));
    s.LongDateFormat = ConvertIcuPattern(IcuPattern(locale.c_str(), UDAT_NONE, UDAT_FULL));
    s.ShortTimeFormat = ConvertIcuPattern(IcuPattern(locale.c_str(), UDAT_SHORT, UDAT_NONE));
    // The medium style shows seconds but no time zone.
    s.LongTimeFormat = ConvertIcuPattern(IcuPattern(locale.c_str(), UDAT_MEDIUM, UDAT_NONE));
    // Read from the converted patterns, so this has to follow the assignments above.
    s.DateSeparator = SeparatorIn(s.ShortDateFormat, u'/');
    s.TimeSeparator = SeparatorIn(s.ShortTimeFormat, u':');
    return true;
}

} // namespace

TFormatSettings TFormatSettings::Invariant() {
    TFormatSettings s;
    s.CurrencyString = u"\u00A4";
    s.CurrencyFormat = 0;
    s.CurrencyDecimals = 2;
    s.DateSeparator = u'/';
    s.TimeSeparator = u':';
    s.ListSeparator = u',';
    s.ShortDateFormat = u"MM/dd/yyyy";
    s.LongDateFormat = u"dddd, dd MMMMM yyyy HH:mm:ss";
    s.TimeAMString = u"AM";
    s.TimePMString = u"PM";
    s.ShortTimeFormat = u"HH:mm";
    s.LongTimeFormat = u"HH:mm:ss";
    s.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                        u"July",    u"August",   u"September", u"October", u"November", u"December"};
    s.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    s.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    s.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    s.ThousandSeparator = u',';
    s.DecimalSeparator = u'.';
    s.TwoDigitYearCenturyWindow = 50;
    s.NegCurrFormat = 0;
    return s;
}

bool TFormatSettings::TryCreate(std::u16string_view cultureName, TFormatSettings& settings) {
    // The empty name is the invariant culture and needs no ICU data.
    if (cultureName.empty()) {
        settings = Invariant();
        return true;
    }
    const std::string id = IcuLocaleId(cultureName);
    // A name in the id table is accepted without asking ICU for its language; any other name needs
    // a language ICU lists. So "de", which has no row, can still succeed.
    if (id.empty() || (LcidFromCultureName(cultureName) == 0 && !IcuHasLocale(id))) return false;
    // Filled in a local copy, so the caller's settings stay untouched when ICU fails halfway.
    // Fields ICU does not provide, such as the two-digit year window, keep their invariant values.
    TFormatSettings s = Invariant();
    if (!FillFromIcu(id, s)) return false;
    settings = std::move(s);
    return true;
}

TFormatSettings TFormatSettings::DefaultCurrent() {
    // US settings written out by hand, without ICU, so the initial culture does not depend on ICU
    // data.
    TFormatSettings s = Invariant();
    s.CurrencyString = u"$";
    s.ShortDateFormat = u"M/d/yyyy";
    s.LongDateFormat = u"dddd, MMMM d, yyyy";
    s.ShortTimeFormat = u"h:nn AMPM";
    s.LongTimeFormat = u"h:nn:ss AMPM";
    return s;
}

TDevuRerFormatSettings::TDevuRerFormatSettings(std::u16string_view localeName, const TFormatSettings& settings)
    : FLocaleName(localeName), FLocaleId(LcidFromCultureName(localeName)), FSettingsCopy(settings) {}

const TDevuRerFormatSettings& TDevuRerFormatSettings::Invariant() {
    // Built at first use and kept until the program ends, so the returned reference stays valid.
    static const TDevuRerFormatSettings invariant(u"", TFormatSettings::Invariant());
    return invariant;
}

namespace {

// Every instance that was ever current, kept so that references handed out stay
// valid; an equal culture set again reuses its instance, so this stays small.
struct TCurrentSettings {
    // Guards All and the order of changes. Readers of Current do not take it.
    std::mutex Lock;
    // Held by pointer, so a growing vector moves the pointers but never the instances that
    // references point to. Nothing may be erased from it.
    std::vector<std::unique_ptr<const TDevuRerFormatSettings>> All;
    std::atomic<const TDevuRerFormatSettings*> Current{nullptr};

    TCurrentSettings() {
        // Starting with one entry means Current is never null, and TDevuRerFormatSettings::Current
        // can dereference it unchecked.
        All.push_back(std::make_unique<const TDevuRerFormatSettings>(u"en-US", TFormatSettings::DefaultCurrent()));
        Current.store(All.back().get(), std::memory_order_release);
    }
};

TCurrentSettings& CurrentSettings() {
    // A local static is constructed on first call, in a thread-safe way, so it also works when
    // other static objects ask for the culture during start-up.
    static TCurrentSettings current;
    return current;
}

} // namespace

const TDevuRerFormatSettings& TDevuRerFormatSettings::Current() {
    // The acquire pairs with the release stores, so a thread that sees a new pointer also sees the
    // finished instance behind it. A later culture change leaves the returned reference valid but
    // no longer current.
    return *CurrentSettings().Current.load(std::memory_order_acquire);
}

void SetCurrentCulture(std::u16string_view cultureName, const TFormatSettings& settings) {
    TCurrentSettings& current = CurrentSettings();
    std::lock_guard guard(current.Lock);
    for (const auto& known : current.All) {
        // Both must match, since one name can come with different settings: "en-US" starts with
        // the hand-written ones and may be set again with ICU's.
        if (known->LocaleName() == cultureName && known->Settings() == settings) {
            current.Current.store(known.get(), std::memory_order_release);
            return;
        }
    }
    current.All.push_back(std::make_unique<const TDevuRerFormatSettings>(cultureName, settings));
    // Published only after the list owns the instance; if creating or adding it throws, the former
    // culture stays current.
    current.Current.store(current.All.back().get(), std::memory_order_release);
}

bool SetCurrentCulture(std::u16string_view cultureName) {
    TFormatSettings settings;
    // An unknown culture leaves the current one in place.
    if (!TFormatSettings::TryCreate(cultureName, settings)) return false;
    SetCurrentCulture(cultureName, settings);
    return true;
}

TFormatSettings GetCurrentFormatSettings() {
    // Returns a copy, so later culture changes do not affect what the caller holds.
    return TDevuRerFormatSettings::Current().Settings();
}
TFormatSettings GetInvariantFormatSettings() {
    return TDevuRerFormatSettings::Invariant().Settings();
}

std::u16string CultureNameFromLcid(std::int32_t lcid) {
    // Keeps the language id in the low 16 bits and drops the sort order above it: 0x00010407 is
    // looked up as 0x0407 and gives "de-DE".
    const auto id = static_cast<std::uint16_t>(lcid & 0xFFFF);
    const auto it = std::lower_bound(std::begin(kLcidNames), std::end(kLcidNames), id,
                                     [](const LcidName& e, std::uint16_t v) { return e.Lcid < v; });
    // lower_bound returns the first id not below the wanted one, which may be a different id or
    // the end. Unknown ids give an empty name.
    if (it == std::end(kLcidNames) || it->Lcid != id) return {};
    return it->Name;
}

std::int32_t LcidFromCultureName(std::u16string_view cultureName) {
    if (cultureName.empty()) return kInvariantLcid;
    // es-ES appears twice, for the traditional (0x040A) and the modern sort (0x0C0A);
    // the modern one is the culture's default, so the last match wins.
    std::int32_t found = 0;
    // The table is ordered by id, not by name, so every row is compared. The result 0 means
    // unknown, which TryCreate relies on.
    for (const auto& e : kLcidNames) {
        if (SameNameIgnoringCase(e.Name, cultureName)) found = e.Lcid;
    }
    return found;
}

} // namespace sorvelin::engine
