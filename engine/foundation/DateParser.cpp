/*
 * Turns text into date-time values by trying patterns on it until one fits. The settings become a
 * DateTimeFormatInfo, whose order of day, month and year selects a pattern table; TMatcher then
 * walks one pattern, or two in a row, along the text, collects the fields in TParts and assembles
 * the value. TryParseCore drives the loose matching over the tables, while TryParseDateTimeExact
 * tries just the caller's formats in exact mode. Text typed by a user must first pass
 * TTypedDateShape, because the loose patterns accept more than a person would call a date. The
 * first pattern that both matches and assembles wins, so the order inside the tables decides how
 * ambiguous text is read.
 */
#include "engine/foundation/DateParser.h"

#include <algorithm>
#include <optional>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view MsgNotValid = u"String was not recognized as a valid DateTime.";
constexpr std::u16string_view MsgNoFormat = u"There is no valid date time format.";
// Ends in a space because the short date pattern is appended to it.
constexpr std::u16string_view MsgOrder = u"Order of month and date is not defined by ";

// ---- pattern tables ("/" is the culture's date separator) ----

using TPatterns = std::vector<std::u16string>;

// Built on first use, so the order of start-up does not matter.
const TPatterns& YearMonthDayPatterns() {
    // Outside exact mode "MMMM" reads a number or a name, "MMM" a name alone, and "yyyy" wants at
    // least three digits. So "26/5/3" slips past the "yyyy" entries and is read by "yy/MMMM/d" as
    // 3 May 2026.
    static const TPatterns patterns = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d",
                                       u"yyyy/d/MMM", u"MMMM/d/yyyy", u"d/MMM/yyyy",        u"MMMM/yyyy/d",
                                       u"d/yyyy/MMM", u"yy/MMMM/d",   u"yy/d/MMM",          u"MMM/yy/d"};
    return patterns;
}
// Built on first use, so the order of start-up does not matter.
const TPatterns& YearDayMonthPatterns() {
    // Here "yyyy/d/MMMM" takes the number after the year as the day: "2026/3/5" is 3 May, where
    // the year-month-day table gives 5 March.
    static const TPatterns patterns = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/d/MMMM",
                                       u"yyyy/MMM/d", u"d/MMMM/yyyy", u"MMM/d/yyyy",        u"d/yyyy/MMMM",
                                       u"MMM/yyyy/d", u"yy/d/M"};
    return patterns;
}
// Built on first use, so the order of start-up does not matter.
const TPatterns& DayMonthYearPatterns() {
    // "3/5/2026" fails each entry that wants the year first or second, since "3" and "5" are too
    // short for "yyyy", and reaches "d/MMMM/yyyy" as 3 May 2026.
    static const TPatterns patterns = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d",
                                       u"yyyy/d/MMM", u"d/MMMM/yyyy", u"MMM/d/yyyy",        u"MMMM/yyyy/d",
                                       u"d/yyyy/MMM", u"d/MMMM/yy",   u"yy/MMM/d",          u"d/yy/MMM",
                                       u"yy/d/MMM",   u"MMM/d/yy",    u"MMM/yy/d"};
    return patterns;
}
// Built on first use, so the order of start-up does not matter.
const TPatterns& MonthDayYearPatterns() {
    // "3/5/2026" is read by "MMMM/d/yyyy" as 5 March. The "MMM" entries with the day first still
    // accept "3 May 2026", because a name there leaves no doubt about the order.
    static const TPatterns patterns = {u"yyyy/M/dT",  u"M/yyyy/dT",   u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d",
                                       u"yyyy/d/MMM", u"MMMM/d/yyyy", u"d/MMM/yyyy",        u"MMMM/yyyy/d",
                                       u"d/yyyy/MMM", u"MMMM/d/yy",   u"MMM/yy/d",          u"d/MMM/yy",
                                       u"yy/MMM/d",   u"d/yy/MMM",    u"yy/d/MMM"};
    return patterns;
}
// Built on first use, so the order of start-up does not matter.
const TPatterns& OtherOrderPatterns() {
    // Serves cultures whose pattern lacks a day, month or year letter or has them in an order
    // without a table of its own. The entries keep to forms with a four-letter year in first or
    // second place, and none has the day before the month.
    static const TPatterns patterns = {u"yyyy/M/dT",         u"yyyy/M/d",      u"M/yyyy/dT",   u"M/yyyy/d",
                                       u"yyyy'年'M'月'd'日", u"yyyy'-'M'-'dT", u"yyyy'-'M'-'d"};
    return patterns;
}
// Built on first use, so the order of start-up does not matter.
const TPatterns& TimePatterns() {
    // Longer fractions stand before shorter ones because an f field skips the digits beyond its
    // count: "H:m:s.f" tried early would read ".256" as ".2" and still match.
    static const TPatterns patterns = {
        u"H:m:s.fff zzz", u"H:m:s.fffffffzzz", u"H:m:s.fffffff", u"H:m:s.ffffff", u"H:m:s.ffffffzzz", u"H:m:s.fffff",
        u"H:m:s.ffff",    u"H:m:s.fff",        u"H:m:s.ff",      u"H:m:s.f",      u"H:m:s tt zzz",    u"H:m:szzz",
        u"H:m:s",         u"H:mzzz",           u"H:m",           u"H tt",         u"H'時'm'分's'秒'"};
    return patterns;
}
// Built on first use, so the order of start-up does not matter.
const TPatterns& DayFirstMonthForms() {
    // "5/3" is 5 March through "d/MMMM". "MMM/yy" needs a month name, so it cannot take two plain
    // numbers away from the day and month reading.
    static const TPatterns patterns = {u"d/MMMM", u"MMM/yy", u"yyyy/MMMM"};
    return patterns;
}
// Built on first use, so the order of start-up does not matter.
const TPatterns& MonthFirstMonthForms() {
    // "3/5" is 5 March through "MMMM/d", and "5 March" falls to "d/MMM", where the month has to be
    // a name.
    static const TPatterns patterns = {u"MMMM/d", u"d/MMM", u"yyyy/MMMM"};
    return patterns;
}

// A user's text that no pattern above reads where the day comes before the month, read as a
// spreadsheet there does: a month name and its day ("May 5"), then a month and a year of two
// digits ("12/13", there being no 13th month). Where the month comes first the forms above read
// both already.
const TPatterns& DayFirstTypedTextForms() {
    static const TPatterns patterns = {u"MMM/d", u"MMMM/yy"};
    return patterns;
}

// Built on first use, so the order of start-up does not matter.
const TPatterns& Iso8601Formats() {
    // Used in exact mode, where the field widths are strict and "-" and "T" must stand in the text
    // as they are here. The closing K takes "Z", an offset or nothing. Fractions run from long to
    // short so that no written digit is dropped by a shorter form.
    static const TPatterns patterns = {u"yyyy-MM-ddTHH:mm:ss.fffffffK",
                                       u"yyyy-MM-ddTHH:mm:ss.ffffffK",
                                       u"yyyy-MM-ddTHH:mm:ss.fffffK",
                                       u"yyyy-MM-ddTHH:mm:ss.ffffK",
                                       u"yyyy-MM-ddTHH:mm:ss.fffK",
                                       u"yyyy-MM-ddTHH:mm:ss.ffK",
                                       u"yyyy-MM-ddTHH:mm:ss.fK",
                                       u"yyyy-MM-ddTHH:mm:ssK",
                                       u"yyyy-MM-ddTHH:mmK",
                                       u"yyyy-MM-dd"};
    return patterns;
}

// ---- characters ----

bool DateParserIsAsciiDigit(char16_t c) {
    // Numbers are computed as c - '0', so ASCII digits are the only ones that may enter them.
    // IsDigit serves the boundary and separator tests instead.
    return c >= u'0' && c <= u'9';
}
bool IsDigit(char16_t c) {
    return IsDigitChar(c);
}
bool IsLetter(char16_t c) {
    return IsLetterChar(c);
}
bool IsWhite(char16_t c) {
    return IsWhiteSpaceChar(c);
}
// Folds A to Z and nothing else: letters outside ASCII have to match in the case in which the
// names are stored.
char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// A date pattern with this ending expects a time straight after it. Run then skips no names
// between the two, and TryParseCore leaves such a pattern out where the date comes last.
bool EndsWithT(std::u16string_view pattern) {
    return !pattern.empty() && pattern.back() == u'T';
}

std::u16string_view TrimWhite(std::u16string_view s, bool leading, bool trailing) {
    std::size_t a = 0, b = s.size();
    if (leading)
        while (a < b && IsWhite(s[a]))
            ++a;
    if (trailing)
        while (b > a && IsWhite(s[b - 1]))
            --b;
    return s.substr(a, b - a);
}

// A zero character means that the settings have no separator. The empty string it gives is tested
// before its first character is read, and then matches nothing.
std::u16string CharText(char16_t c) {
    return c == 0 ? std::u16string() : std::u16string(1, c);
}

// ---- one match of a pattern (and an optional continuation) against the text ----

enum class TMatch { Match, Fail, RanOut };

// The first letters (ASCII-lowered) of the names a matcher may read, so that names are tried only
// where one can start: day names and designators (skipped before a pattern), and month and day
// names (read by name fields).
class TNameStarts {
public:
    // Both the culture's and the invariant names go in, because loose matching tries both. Month
    // names are left out of FSkipped, since SkipWords passes over day names and designators but
    // must leave a month for the pattern to read.
    TNameStarts(const DateTimeFormatInfo& info, const DateTimeFormatInfo& inv) {
        for (const DateTimeFormatInfo* i : {&info, &inv}) {
            FSkipped.Add(i->AMDesignator);
            FSkipped.Add(i->PMDesignator);
            FSkipped.AddAll(i->DayNames);
            FSkipped.AddAll(i->AbbreviatedDayNames);
            FFields.AddAll(i->DayNames);
            FFields.AddAll(i->AbbreviatedDayNames);
            FFields.AddAll(i->MonthNames);
            FFields.AddAll(i->AbbreviatedMonthNames);
        }
    }
    bool MaySkip(char16_t lowered) const { return FSkipped.Has(lowered); }
    bool MayName(char16_t lowered) const { return FFields.Has(lowered); }

private:
    // A small set without a bounds check in Add. The fuller one, FFields, takes at most 2 x (7 + 7
    // + 12 + 12) = 76 first letters from seven days and twelve months, which fits in 80. Feeding
    // it further name lists would call for a larger array.
    struct TSet {
        char16_t First[80] = {};
        int Count = 0;
        bool Has(char16_t c) const { return std::find(First, First + Count, c) != First + Count; }
        void Add(const std::u16string& name) {
            if (name.empty()) return;
            // Folded the same way as AsciiLower, because Has is asked about characters that went
            // through that function. A different folding here would make matchers skip names that
            // are in the text.
            const char16_t c = name[0] >= u'A' && name[0] <= u'Z' ? static_cast<char16_t>(name[0] + 32) : name[0];
            if (!Has(c)) First[Count++] = c;
        }
        template <std::size_t N> void AddAll(const std::array<std::u16string, N>& names) {
            for (const std::u16string& n : names)
                Add(n);
        }
    };
    TSet FSkipped;
    TSet FFields;
};

// What one run has read so far. The numbers start at -1 rather than 0 because 0 is a real hour,
// minute or second; Assemble fills in those still negative.
struct TParts {
    int Year = -1;
    // Kept apart from Year so that "26" can be given a century while a year written "0026" stays
    // as it is.
    int YearDigits = 0;
    int Month = -1;
    int Day = -1;
    int Hour = -1;
    int Minute = -1;
    int Second = -1;
    bool HourIs24 = false; // read by an H field
    bool FractionSet = false;
    std::int64_t Fraction = 0; // FractionDigits decimal digits
    int FractionDigits = 0;
    int Designator = 0; // 1 AM, 2 PM
    int DayOfWeek = 0;  // 1 Sunday .. 7 Saturday
};

// Matches one text against one pattern or a pair. Run resets the position and the parts, so an
// object may be used again, and Assemble is meaningful after a Run that returned Match. The format
// info and name starts are held by reference or pointer and must outlive the matcher.
class TMatcher {
public:
    TMatcher(const DateTimeFormatInfo& info, bool exact, int styles, const TNameStarts* starts = nullptr)
        : FInfo(info), FInv(InvariantDateTimeFormatInfo()), FExact(exact), FStyles(styles), FStarts(starts) {}

    TMatch Run(std::u16string_view text, std::u16string_view first, std::u16string_view second, bool hasSecond);
    bool Assemble(TDateTime& value) const;
    // False when no pattern can match the text: every pattern begins with a field that reads a
    // number or a name, so after the words skipped before any pattern the text must go on with an
    // ASCII digit or a name's first letter. Outside exact mode, with the name starts known.
    bool MayMatchSomePattern(std::u16string_view text);

private:
    const DateTimeFormatInfo& FInfo;
    const DateTimeFormatInfo& FInv;
    bool FExact;
    int FStyles;
    const TNameStarts* FStarts; // null: every name is tried everywhere
    std::u16string_view FText;
    std::size_t FPos = 0;
    TParts FParts;

    bool AtEnd() const { return FPos >= FText.size(); }
    bool NonLetterAt(std::size_t i) const { return i >= FText.size() || !IsLetter(FText[i]); }
    bool StartsWithNoCase(std::u16string_view name) const;
    bool SkipWords(bool allowNames);
    bool ReadNumber(int minDigits, int maxDigits, int& value, int& digits);
    int ReadName(const std::u16string* cul, const std::u16string* inv, int count);
    int ReadDayName(bool full);
    int ReadMonthName(bool full);
    bool ReadDesignator(bool firstCharOnly);
    bool ReadOffset(int count);
    bool ReadField(char16_t letter, int count);
    bool DateSeparatorMatches(char16_t c) const;
    bool TimeSeparatorMatches(char16_t c) const;
    // Refuses a second value for the same field, even an equal one, so a date and a time pattern
    // that together read a month or an hour twice cannot match.
    static bool SetOnce(int& field, int value) {
        if (field >= 0) return false;
        field = value;
        return true;
    }
    // A repeated designator is allowed if it agrees with the first, as one can be skipped as a
    // word and another read by a "t" field. AM together with PM fails the match.
    bool SetDesignator(int value) {
        if (FParts.Designator != 0 && FParts.Designator != value) return false;
        FParts.Designator = value;
        return true;
    }
    bool SetDayOfWeek(int value) {
        if (FParts.DayOfWeek != 0 && FParts.DayOfWeek != value) return false;
        FParts.DayOfWeek = value;
        return true;
    }
    static bool RestIsOptional(std::u16string_view pattern, std::size_t pp);
};

// An empty name never matches. Without that rule an empty designator would count as found in
// SkipWords without moving FPos, and its loop would not end. The subtraction relies on FPos never
// passing the end of the text.
bool TMatcher::StartsWithNoCase(std::u16string_view name) const {
    if (name.empty() || FText.size() - FPos < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (AsciiLower(FText[FPos + i]) != AsciiLower(name[i])) return false;
    return true;
}

// Outside exact mode "/" stands for any character that is no digit, letter or time separator, so
// "5.3.2026" and "5-3-2026" fit the same pattern. The time separator is kept out so that "5:30" is
// not taken for a date.
bool TMatcher::DateSeparatorMatches(char16_t c) const {
    if (IsDigit(c) || IsLetter(c)) return false;
    if (!FInfo.TimeSeparator.empty() && c == FInfo.TimeSeparator[0]) return false;
    return !FExact || (!FInfo.DateSeparator.empty() && c == FInfo.DateSeparator[0]);
}

// A colon is accepted outside exact mode whatever the culture's own separator is.
bool TMatcher::TimeSeparatorMatches(char16_t c) const {
    return (!FInfo.TimeSeparator.empty() && c == FInfo.TimeSeparator[0]) || (!FExact && c == u':');
}

// Before a pattern (outside exact mode): white space, commas, zone signs, and
// unless right after a date ending in "T", AM/PM designators and day names.
bool TMatcher::SkipWords(bool allowNames) {
    while (!AtEnd()) {
        const char16_t c = FText[FPos];
        if (IsWhite(c) || c == u',') {
            ++FPos;
            continue;
        }
        // "GMT" and "Z" must be in capitals and end at a non-letter, so a word that merely begins
        // with them is left alone. They are passed over without shifting the time.
        if (FText.substr(FPos, 3) == u"GMT" && NonLetterAt(FPos + 3)) {
            FPos += 3;
            continue;
        }
        if (c == u'Z' && NonLetterAt(FPos + 1)) {
            ++FPos;
            continue;
        }
        // The letter test is just a shortcut that avoids comparing every name at every word. A
        // wrong guess costs nothing: "May" passes it because of "Monday", matches no day name and
        // ends the loop below.
        if (!allowNames || (FStarts != nullptr && !FStarts->MaySkip(AsciiLower(c)))) break;
        const std::u16string* designators[4] = {&FInv.PMDesignator, &FInfo.PMDesignator, &FInv.AMDesignator,
                                                &FInfo.AMDesignator};
        bool found = false;
        for (int i = 0; i < 4 && !found; ++i) {
            const std::u16string& d = *designators[i];
            if (StartsWithNoCase(d) && NonLetterAt(FPos + d.size())) {
                // The first two entries are the PM designators, hence 2 for them and 1 for AM. A
                // clash with one read earlier fails the whole match instead of ending the
                // skipping.
                if (!SetDesignator(i < 2 ? 2 : 1)) return false;
                FPos += d.size();
                found = true;
            }
        }
        if (found) continue;
        const std::array<std::u16string, 7>* lists[4] = {&FInfo.DayNames, &FInv.DayNames, &FInfo.AbbreviatedDayNames,
                                                         &FInv.AbbreviatedDayNames};
        for (int l = 0; l < 4 && !found; ++l)
            for (int d = 6; d >= 0 && !found; --d) {
                const std::u16string& name = (*lists[l])[d];
                // The name has to fill the whole word, so "Sun" is not taken out of "Sunday" or
                // "Sunset".
                if (StartsWithNoCase(name) && NonLetterAt(FPos + name.size())) {
                    // Index 0 is Sunday, stored as 1 because 0 means that no day was named. Two
                    // different day names in one text make it fail.
                    if (!SetDayOfWeek(d + 1)) return false;
                    FPos += name.size();
                    found = true;
                }
            }
        if (!found) break;
    }
    return true;
}

// Stops at maxDigits even if more digits follow: with a limit of 2, "2026" gives 20 and leaves
// "26" for the next pattern step, which normally fails there. Callers ask for four digits at most,
// so value cannot overflow. After a failure FPos may already have moved.
bool TMatcher::ReadNumber(int minDigits, int maxDigits, int& value, int& digits) {
    value = 0;
    digits = 0;
    while (digits < maxDigits && !AtEnd() && DateParserIsAsciiDigit(FText[FPos])) {
        value = value * 10 + (FText[FPos] - u'0');
        ++digits;
        ++FPos;
    }
    return digits >= minDigits;
}

// Names are tried from the last to the first; outside exact mode the
// invariant name as well, the longer of the two first.
int TMatcher::ReadName(const std::u16string* cul, const std::u16string* inv, int count) {
    if (AtEnd() || (FStarts != nullptr && !FStarts->MayName(AsciiLower(FText[FPos])))) return -1;
    // Going backwards keeps a short name from hiding a longer one after it: with months named
    // "Tháng 1" to "Tháng 12", the text "Tháng 12" must not stop at the first.
    for (int i = count - 1; i >= 0; --i) {
        const std::u16string* a = &cul[i];
        const std::u16string* b = FExact ? nullptr : &inv[i];
        if (b != nullptr && b->size() > a->size()) std::swap(a, b);
        for (const std::u16string* name : {a, b}) {
            // No word boundary is asked for here, so "Mayor" yields May and leaves "or" to the
            // rest of the pattern or to the boundary test in Run.
            if (name != nullptr && StartsWithNoCase(*name)) {
                FPos += name->size();
                return i;
            }
        }
    }
    return -1;
}

int TMatcher::ReadDayName(bool full) {
    return full ? ReadName(FInfo.DayNames.data(), FInv.DayNames.data(), 7)
                : ReadName(FInfo.AbbreviatedDayNames.data(), FInv.AbbreviatedDayNames.data(), 7);
}

int TMatcher::ReadMonthName(bool full) {
    return full ? ReadName(FInfo.MonthNames.data(), FInv.MonthNames.data(), 12)
                : ReadName(FInfo.AbbreviatedMonthNames.data(), FInv.AbbreviatedMonthNames.data(), 12);
}

// Returns false when nothing fits, and also when the designator found contradicts one read or
// skipped earlier.
bool TMatcher::ReadDesignator(bool firstCharOnly) {
    // PM before AM; outside exact mode the invariant designator before the culture's.
    struct TTry {
        const std::u16string* Text;
        int Value;
    };
    TTry tries[4];
    int n = 0;
    if (!FExact) tries[n++] = {&FInv.PMDesignator, 2};
    tries[n++] = {&FInfo.PMDesignator, 2};
    if (!FExact) tries[n++] = {&FInv.AMDesignator, 1};
    tries[n++] = {&FInfo.AMDesignator, 1};
    for (int i = 0; i < n; ++i) {
        const std::u16string& d = *tries[i].Text;
        if (d.empty()) continue;
        // A single "t" compares just the first character, so "P" is enough for "PM" and the rest
        // of the word stays unread.
        const std::u16string_view part = firstCharOnly ? std::u16string_view(d).substr(0, 1) : std::u16string_view(d);
        if (StartsWithNoCase(part)) {
            FPos += part.size();
            return SetDesignator(tries[i].Value);
        }
    }
    // In a culture without an AM designator its absence counts as AM, provided no letter stands
    // here. Nothing is consumed.
    if (FInfo.AMDesignator.empty() && NonLetterAt(FPos)) return SetDesignator(1);
    return false;
}

// "+" or "-" and hours; with count 3 also the time separator and minutes.
bool TMatcher::ReadOffset(int count) {
    // The offset is checked for its form and then dropped: v is not kept, so "10:00+02:00" stays
    // 10:00. Callers that need the zone have to read it themselves.
    if (AtEnd() || (FText[FPos] != u'+' && FText[FPos] != u'-')) return false;
    ++FPos;
    const bool loose = (FStyles & DtsAllowInnerWhite) != 0;
    int v = 0, digits = 0;
    if (!ReadNumber(count == 1 || loose ? 1 : 2, 2, v, digits)) return false;
    if (count < 3) return true;
    if (AtEnd() || !TimeSeparatorMatches(FText[FPos])) return false;
    ++FPos;
    return ReadNumber(loose ? 1 : 2, 2, v, digits);
}

bool TMatcher::ReadField(char16_t letter, int count) {
    // This flag follows the style alone and governs digit counts. It is narrower than the one of
    // the same name in Run, which is also set whenever matching is not exact.
    const bool loose = (FStyles & DtsAllowInnerWhite) != 0;
    // Width of a one-or-two-digit field: one letter 1..2 digits, more exactly 2.
    const int twoMin = count == 1 || loose ? 1 : 2;
    int v = 0, digits = 0;
    switch (letter) {
    case u'd':
        if (count <= 2) return ReadNumber(twoMin, 2, v, digits) && SetOnce(FParts.Day, v);
        v = ReadDayName(count > 3);
        return v >= 0 && SetDayOfWeek(v + 1);
    case u'M':
        if (count == 1) return ReadNumber(1, 2, v, digits) && SetOnce(FParts.Month, v);
        // Two letters match in exact mode alone. The tables for loose matching therefore use one,
        // three or four.
        if (count == 2) return FExact && ReadNumber(loose ? 1 : 2, 2, v, digits) && SetOnce(FParts.Month, v);
        if (FExact) {
            v = ReadMonthName(count > 3);
            return v >= 0 && SetOnce(FParts.Month, v + 1);
        }
        // Loose "MMMM" tries a number first and then a full or abbreviated name, so one table
        // entry covers "5/3/2026" and "May 3, 2026". Three letters go straight to the names.
        if (count > 3) {
            const std::size_t start = FPos;
            if (ReadNumber(1, 2, v, digits)) return SetOnce(FParts.Month, v);
            FPos = start;
        }
        v = ReadMonthName(true);
        if (v < 0) v = ReadMonthName(false);
        return v >= 0 && SetOnce(FParts.Month, v + 1);
    case u'y': {
        int minDigits = 1, maxDigits = 2;
        if (count == 2 || count == 3)
            minDigits = loose ? 1 : 2;
        else if (count >= 4) {
            // The minimum of three digits keeps a two-digit year away from "yyyy", so that "yy"
            // entries or entries with another order can claim the text.
            minDigits = loose ? 1 : (FExact ? 4 : 3);
            maxDigits = 4;
        }
        if (!ReadNumber(minDigits, maxDigits, v, digits) || !SetOnce(FParts.Year, v)) return false;
        FParts.YearDigits = digits;
        return true;
    }
    case u'h':
    case u'H':
        if (!ReadNumber(twoMin, 2, v, digits)) return false;
        if (letter == u'h') {
            if (v >= 13) return false;
            // On the 12-hour clock 12 is the hour before 1, so it becomes 0 and Assemble adds 12
            // for PM: "12:30 PM" goes from 0 to 12 and "12:30 AM" stays 0.
            if (v == 12) v = 0;
        } else {
            if (v >= 24) return false;
            // In exact mode a designator before a 24-hour field is refused here. One that follows
            // the field is judged in Assemble, once both are known.
            if (FExact && FParts.Designator != 0) return false;
            FParts.HourIs24 = true;
        }
        return SetOnce(FParts.Hour, v);
    case u'm':
        return ReadNumber(twoMin, 2, v, digits) && SetOnce(FParts.Minute, v);
    case u's':
        return ReadNumber(twoMin, 2, v, digits) && SetOnce(FParts.Second, v);
    case u'f':
    case u'F': {
        if (count > 7) return false;
        std::int64_t fraction = 0;
        int n = 0;
        while (n < count && !AtEnd() && DateParserIsAsciiDigit(FText[FPos])) {
            fraction = fraction * 10 + (FText[FPos] - u'0');
            ++n;
            ++FPos;
        }
        // "f" demands every digit it asks for unless inner white space is allowed, while "F"
        // accepts fewer or none.
        if (letter == u'f' && n < (loose ? 1 : count)) return false;
        // Digits beyond the field's width are passed over, so a longer fraction is cut and not
        // refused.
        while (!AtEnd() && DateParserIsAsciiDigit(FText[FPos]))
            ++FPos;
        if (n == 0) return true;
        if (FParts.FractionSet) return false;
        FParts.FractionSet = true;
        // Kept as a whole number with its digit count, because ".25" and ".025" both give 25 and
        // differ only in the 2 or 3 digits read.
        FParts.Fraction = fraction;
        FParts.FractionDigits = n;
        return true;
    }
    case u't':
        return ReadDesignator(count == 1);
    case u'z':
        return ReadOffset(std::min(count, 3));
    // Takes "Z" or a full offset such as "+02:00". Text that ends before K never gets here, as
    // RestIsOptional accepts that case.
    case u'K':
        if (!AtEnd() && FText[FPos] == u'Z') {
            ++FPos;
            return true;
        }
        return ReadOffset(3);
    default:
        return false;
    }
}

// Must name the same letters as the switch in ReadField. Any other letter, such as the "T" between
// date and time, is compared with the text as it stands.
bool IsFieldLetter(char16_t c) {
    switch (c) {
    case u'd':
    case u'M':
    case u'y':
    case u'h':
    case u'H':
    case u'm':
    case u's':
    case u'f':
    case u'F':
    case u't':
    case u'z':
    case u'K':
        return true;
    default:
        return false;
    }
}

// At the end of the text only "K" letters and ".F..." groups may remain.
bool TMatcher::RestIsOptional(std::u16string_view pattern, std::size_t pp) {
    while (pp < pattern.size()) {
        const char16_t c = pattern[pp];
        if (c == u'K' || c == u'F') {
            ++pp;
        } else if (c == u'.' && pp + 1 < pattern.size() && pattern[pp + 1] == u'F') {
            ++pp;
        } else {
            return false;
        }
    }
    return true;
}

bool TMatcher::MayMatchSomePattern(std::u16string_view text) {
    // The same start as Run's: the words skipped before a pattern do not depend on the pattern.
    FText = TrimWhite(text, (FStyles & DtsTrimLeading) != 0, (FStyles & DtsTrimTrailing) != 0);
    FPos = 0;
    FParts = TParts{};
    // Conflicting designators or day names refuse the text here too, since each pattern would meet
    // the same conflict in Run.
    if (!SkipWords(true) || AtEnd()) return false;
    const char16_t c = FText[FPos];
    // For "PRD-09494" the "P" may begin "PM" but no such word is there, and with English names no
    // month or day starts with it, so the answer is false. FStarts is used without a null test:
    // callers must have passed it.
    return DateParserIsAsciiDigit(c) || FStarts->MayName(AsciiLower(c));
}

// Walks text and pattern side by side in a single pass, without going back to try another reading.
// With hasSecond the second pattern starts where the first one ended, and the fields of both
// gather in the same FParts. Match means that text and pattern fit to the end, though the values
// may still be impossible, such as month 13; Assemble finds that out.
TMatch TMatcher::Run(std::u16string_view text, std::u16string_view first, std::u16string_view second, bool hasSecond) {
    const bool trimLeading = (FStyles & DtsTrimLeading) != 0;
    const bool trimTrailing = (FStyles & DtsTrimTrailing) != 0;
    FText = TrimWhite(text, trimLeading, trimTrailing);
    first = TrimWhite(first, trimLeading, trimTrailing);
    second = TrimWhite(second, trimLeading, trimTrailing);
    FPos = 0;
    FParts = TParts{};
    const bool loose = !FExact || (FStyles & DtsAllowInnerWhite) != 0;

    std::u16string_view pattern = first;
    bool onSecond = false;
    std::size_t pp = 0;
    if (!FExact && !SkipWords(true)) return TMatch::Fail;
    while (true) {
        if (pp >= pattern.size()) {
            // Tested before the switch to the second pattern, so a text that ends with the first
            // one counts as a match. TryParseCore asks for a pair only after RanOut, when some
            // text is known to be left.
            if (AtEnd()) return TMatch::Match;
            if (hasSecond && !onSecond) {
                pattern = second;
                onSecond = true;
                pp = 0;
                // Passes over the space in "2026-07-24 14:05" before "H:m" takes over. After a
                // pattern ending in "T" the time must follow without a day name or designator in
                // between.
                if (!FExact && !SkipWords(!EndsWithT(first))) return TMatch::Fail;
                continue;
            }
            // Saved because SkipWords may move FPos and still not reach the end. The boundary test
            // below has to look at the place where the pattern stopped.
            const std::size_t stop = FPos;
            // Words that may lead a text may also end it ("2:05 PM", "14:05 GMT").
            if (!FExact && SkipWords(!EndsWithT(pattern)) && AtEnd()) return TMatch::Match;
            // With "2026/5/312" the day field takes "31" and leaves "2". Calling that RanOut would
            // let a time pattern read the stray digit as an hour, so a cut inside a number or word
            // is a failure.
            const bool inNumber = stop > 0 && IsDigit(FText[stop - 1]) && IsDigit(FText[stop]);
            const bool inWord = stop > 0 && IsLetter(FText[stop - 1]) && IsLetter(FText[stop]);
            return inNumber || inWord ? TMatch::Fail : TMatch::RanOut;
        }
        if (AtEnd()) {
            // The text ended inside the first pattern, so nothing is left for the second, which
            // needs text of its own.
            if (hasSecond && !onSecond) return TMatch::Fail;
            return RestIsOptional(pattern, pp) ? TMatch::Match : TMatch::Fail;
        }
        const char16_t tc = FText[FPos];
        const char16_t pc = pattern[pp];

        // Gaps: white space in the text, or a comma where the pattern has white space.
        if (IsWhite(tc) || (tc == u',' && (IsWhite(pc) || (!FExact && pc == u'/')))) {
            ++FPos;
            if (loose) {
                while (!AtEnd() && (IsWhite(FText[FPos]) || FText[FPos] == u','))
                    ++FPos;
                while (pp < pattern.size() && (IsWhite(pattern[pp]) || pattern[pp] == u','))
                    ++pp;
                // A gap can take the place of the date separator, and a real separator after it is
                // absorbed as well. That is how "May 5, 2026" and "5 / 3 / 2026" fit patterns
                // written with "/".
                if (!FExact && pp < pattern.size() && pattern[pp] == u'/') {
                    if (!AtEnd() && DateSeparatorMatches(FText[FPos])) ++FPos;
                    ++pp;
                }
            } else {
                // Without looseness each gap character in the text needs one white space character
                // of the pattern opposite it.
                if (!IsWhite(pc)) return TMatch::Fail;
                ++pp;
            }
            continue;
        }

        switch (pc) {
        case u'\'':
        case u'"': {
            // Quoted text is compared exactly, including case, and a pattern with an unclosed
            // quote matches nothing.
            const std::size_t close = pattern.find(pc, pp + 1);
            if (close == std::u16string_view::npos) return TMatch::Fail;
            const std::u16string_view literal = pattern.substr(pp + 1, close - pp - 1);
            if (FText.substr(FPos, literal.size()) != literal) return TMatch::Fail;
            FPos += literal.size();
            pp = close + 1;
            break;
        }
        case u'\\':
            if (pp + 1 >= pattern.size() || tc != pattern[pp + 1]) return TMatch::Fail;
            ++FPos;
            pp += 2;
            break;
        // Takes no text: the sign merely marks that a single letter after it is a field.
        case u'%':
            ++pp;
            break;
        case u'/':
            if (!DateSeparatorMatches(tc)) return TMatch::Fail;
            ++FPos;
            ++pp;
            break;
        case u':':
            if (!TimeSeparatorMatches(tc)) return TMatch::Fail;
            ++FPos;
            ++pp;
            break;
        case u'.':
            if (tc == u'.') {
                // Otherwise a missing point is allowed where the pattern goes on with "F": the
                // point and its F letters are then skipped together, so "s.FFF" also reads whole
                // seconds.
                ++FPos;
                ++pp;
            } else if (pp + 1 < pattern.size() && pattern[pp + 1] == u'F') {
                ++pp;
                while (pp < pattern.size() && pattern[pp] == u'F')
                    ++pp;
            } else {
                return TMatch::Fail;
            }
            break;
        default:
            if (IsFieldLetter(pc)) {
                // A run of equal letters is one field and its length chooses the width. The cap of
                // 64 keeps the conversion to int in range and lies beyond every width that
                // ReadField tells apart.
                std::size_t end = pp;
                while (end < pattern.size() && pattern[end] == pc)
                    ++end;
                const int count = static_cast<int>(std::min<std::size_t>(end - pp, 64));
                pp = end;
                if (!ReadField(pc, count)) return TMatch::Fail;
            } else {
                if (tc != pc) return TMatch::Fail;
                ++FPos;
                ++pp;
            }
            break;
        }
    }
}

// Fills in missing parts, applies the designator, checks the ranges and adds the fraction last. It
// works on a copy of FParts and writes value only on success, which callers rely on when they go
// on to the next pattern.
bool TMatcher::Assemble(TDateTime& value) const {
    TParts p = FParts;
    int hour = p.Hour < 0 ? 0 : p.Hour;
    const int minute = p.Minute < 0 ? 0 : p.Minute;
    const int second = p.Second < 0 ? 0 : p.Second;
    // A time without a date belongs to today, or to day zero when the style forbids the current
    // date, so that just the time of day remains.
    if (p.Day < 0 && p.Month < 0 && p.Year < 0) {
        TDateTimeParts d;
        TryDecodeDateTime((FStyles & DtsNoCurrentDateDefault) != 0 ? 0.0 : Today(), d);
        p.Year = d.Year;
        p.Month = d.Month;
        p.Day = d.Day;
    } else {
        // "May 2026" becomes 1 May 2026, and a year alone would become 1 January.
        if (p.Day < 0) p.Day = 1;
        if (p.Month < 0) p.Month = 1;
        if (p.Year < 0) {
            TDateTimeParts d;
            // The current year is used here whatever the styles say: DtsNoCurrentDateDefault
            // affects times without any date, not "5 May".
            TryDecodeDateTime(Today(), d);
            p.Year = d.Year;
        } else if (p.YearDigits <= 2) {
            // Two-digit years below 30 belong to this century: 29 is 2029 and 30 is 1930.
            p.Year += p.Year < 30 ? 2000 : 1900;
        }
    }
    if (p.Designator == 1) {
        // Exact mode rejects a 24-hour field that disagrees with AM. Loose matching ignores the
        // designator instead, so "14:05 AM" stays 14:05.
        if (FExact && p.HourIs24 && hour > 11) return false;
        if (hour == 12) hour = 0;
    } else if (p.Designator == 2 && hour < 12) {
        if (FExact && p.HourIs24) return false;
        // 12 PM and later hours are left as they are, so "2 PM" is 14 while "12 PM" stays 12 and
        // "14:05 PM" stays 14.
        hour += 12;
    }
    TDateTime date = 0, time = 0;
    // Impossible values are caught here: the fields accept any two digits, so month 13, 30
    // February or minute 60 get this far.
    if (!TryEncodeDate(p.Year, p.Month, p.Day, date) || !TryEncodeTime(hour, minute, second, 0, time)) return false;
    std::int64_t ms = 0;
    if (p.FractionSet) {
        std::int64_t scale = 1;
        for (int i = 0; i < p.FractionDigits; ++i)
            scale *= 10;
        // ".25" holds 25 with two digits, so 25 x 1000 / 100 gives 250 ms. Seven digits times 1000
        // no longer fit in 32 bits.
        const std::int64_t num = p.Fraction * 1000;
        ms = num / scale;
        // Up to 0.999 the milliseconds are truncated, above they are rounded (halves to even).
        if (num > 999 * scale) {
            const std::int64_t rest = num % scale;
            if (2 * rest > scale || (2 * rest == scale && (ms & 1) != 0)) ++ms;
        }
    }
    // A day name has to agree with the date: "Monday, 12 March 2019" is refused, since that day
    // was a Tuesday.
    if (p.DayOfWeek != 0 && DayOfWeek(date) != p.DayOfWeek) return false;
    // The milliseconds are added on a linear count, so a fraction rounded up to 1000 carries into
    // the second, and if need be into the minute, hour and day.
    value = LinearMSecsToDateTime(DateTimeToLinearMSecs(ComposeDateTime(date, time)) + ms);
    return true;
}

bool TryMatch(const DateTimeFormatInfo& info, bool exact, int styles, std::u16string_view text,
              std::u16string_view first, TDateTime& value, TMatch* result = nullptr,
              const TNameStarts* starts = nullptr) {
    TMatcher m(info, exact, styles, starts);
    // One pattern with no continuation. A text that matches but holds an impossible date returns
    // false while result says Match, so the caller does not go on to try a time after it.
    const TMatch r = m.Run(text, first, {}, false);
    if (result) *result = r;
    return r == TMatch::Match && m.Assemble(value);
}

bool TryMatch2(const DateTimeFormatInfo& info, const TNameStarts& starts, int styles, std::u16string_view text,
               std::u16string_view first, std::u16string_view second, TDateTime& value) {
    // Always loose, and it reads the first pattern again from the start, since nothing is kept
    // from the run that ended in RanOut.
    TMatcher m(info, false, styles, &starts);
    return m.Run(text, first, second, true) == TMatch::Match && m.Assemble(value);
}

// ---- the shapes a user types a date or a time in ----

// Reads a text the way a spreadsheet user writes a date or a time: numbers joined by one date
// separator ("5/3", "2026-07-24"), a month name with its day or year or both ("May 5, 2026",
// "5-May-2026"), a time with its separator or its designator ("1:30 PM", "14:05", "3 PM"), a date
// and a time side by side, a day name before a date. Anything else ("5 > 3", "220 02", "9:30-10:00",
// "3.5.2026" where dates are not written with points) is no date, whatever the looser matching of
// the patterns would make of it.
class TTypedDateShape {
public:
    TTypedDateShape(std::u16string_view text, const DateTimeFormatInfo& info)
        : FText(TrimWhite(text, true, true)), FInfo(info), FInv(InvariantDateTimeFormatInfo()) {}

    // Judges the form alone, not the values: "45/99" passes here and is refused later by the
    // matcher. The order is a date with an optional time, then a time with an optional date, and
    // the whole text must be used up.
    bool Holds() {
        const bool dayName = SkipDayName();
        const std::size_t start = FPos;
        // A date of three parts first, then of two, where a time follows the second.
        for (const int most : {3, 2}) {
            // "May 5 14:05" read with three parts swallows the 14 as a year and is stuck at ":05".
            // The second round stops after "May 5" and leaves "14:05" for ReadTime.
            FPos = start;
            if (!ReadDate(most)) continue;
            if (AtEnd()) return true;
            const std::size_t afterDate = FPos;
            // An ISO date runs into its time with a "T".
            if (FNumericDate && FText[FPos] == u'T') {
                ++FPos;
                if (ReadTime() && AtEnd()) return true;
            }
            FPos = afterDate;
            if (SkipGap() && ReadTime() && AtEnd()) return true;
        }
        // A day name commits the text to a date, so "Monday 14:05" is refused here.
        if (dayName) return false;
        FPos = start;
        if (!ReadTime()) return false;
        if (AtEnd()) return true;
        // Without a gap the rest cannot be a date: in "9:30-10:00" the "-" after "9:30" ends the
        // attempt.
        if (!SkipGap()) return false;
        const std::size_t afterTime = FPos;
        for (const int most : {3, 2}) {
            FPos = afterTime;
            if (ReadDate(most) && AtEnd()) return true;
        }
        return false;
    }

private:
    std::u16string_view FText;
    const DateTimeFormatInfo& FInfo;
    const DateTimeFormatInfo& FInv;
    std::size_t FPos = 0;
    // Tells whether the last ReadDate found plain numbers with separators, the one form after
    // which Holds accepts a "T" before the time.
    bool FNumericDate = false;

    bool AtEnd() const { return FPos >= FText.size(); }
    bool DigitAt(std::size_t i) const { return i < FText.size() && DateParserIsAsciiDigit(FText[i]); }

    // Any length is accepted, as the matcher limits the digits later.
    bool ReadNumber() {
        if (!DigitAt(FPos)) return false;
        while (DigitAt(FPos))
            ++FPos;
        return true;
    }

    // Spaces and commas between the parts.
    bool SkipGap() {
        const std::size_t from = FPos;
        while (!AtEnd() && (IsWhite(FText[FPos]) || FText[FPos] == u','))
            ++FPos;
        // False when nothing was skipped, so callers can insist on a visible break between two
        // parts.
        return FPos > from;
    }

    bool IsDateSeparator(char16_t c) const {
        // "/" and "-" count in every culture, a point only where it is the culture's separator.
        return c == u'/' || c == u'-' || (!FInfo.DateSeparator.empty() && c == FInfo.DateSeparator[0]);
    }
    bool IsTimeSeparator(char16_t c) const {
        return c == u':' || (!FInfo.TimeSeparator.empty() && c == FInfo.TimeSeparator[0]);
    }

    // The letters from here to the next non-letter.
    std::u16string_view Word() const {
        std::size_t end = FPos;
        while (end < FText.size() && IsLetter(FText[end]))
            ++end;
        return FText.substr(FPos, end - FPos);
    }
    static bool SameNoCase(std::u16string_view a, std::u16string_view b) {
        // Whole words are compared, and an empty word equals nothing, so a missing designator in
        // the settings is not found where the text has no letters.
        if (a.empty() || a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
        return true;
    }
    template <std::size_t N> static bool InNames(std::u16string_view word, const std::array<std::u16string, N>& names) {
        return std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return SameNoCase(word, n); });
    }
    bool ReadName(bool month) {
        const std::u16string_view word = Word();
        const bool found = month ? InNames(word, FInfo.MonthNames) || InNames(word, FInfo.AbbreviatedMonthNames) ||
                                       InNames(word, FInv.MonthNames) || InNames(word, FInv.AbbreviatedMonthNames)
                                 : InNames(word, FInfo.DayNames) || InNames(word, FInfo.AbbreviatedDayNames) ||
                                       InNames(word, FInv.DayNames) || InNames(word, FInv.AbbreviatedDayNames);
        // Moves on only if the word is known, so a caller may try ReadNumber at the same place
        // next.
        if (found) FPos += word.size();
        return found;
    }
    bool ReadDesignator() {
        const std::u16string_view word = Word();
        for (const std::u16string* d :
             {&FInfo.AMDesignator, &FInfo.PMDesignator, &FInv.AMDesignator, &FInv.PMDesignator})
            if (SameNoCase(word, *d)) {
                FPos += word.size();
                return true;
            }
        return false;
    }
    bool ReadLiteral(char16_t c) {
        if (AtEnd() || FText[FPos] != c) return false;
        ++FPos;
        return true;
    }

    // "Tuesday, 12 March 2019": a day name is read only before a date.
    bool SkipDayName() {
        const std::size_t from = FPos;
        // The gap is required, and without it the position goes back to the start so that the word
        // can be tried as something else.
        if (ReadName(false) && SkipGap()) return true;
        FPos = from;
        return false;
    }

    bool ReadDate(int mostParts) {
        const std::size_t from = FPos;
        // Cleared for each attempt, since a retry or the date after a time must not inherit the
        // flag. Each form below starts again from the same place, because a failed one may have
        // consumed a number. The limit on parts matters to named dates alone.
        FNumericDate = false;
        if (ReadNumericDate()) return true;
        FPos = from;
        if (ReadCJKDate()) return true;
        FPos = from;
        if (ReadNamedDate(mostParts)) return true;
        FPos = from;
        return false;
    }

    // Two or three numbers joined by one and the same date separator.
    bool ReadNumericDate() {
        if (!ReadNumber() || AtEnd() || !IsDateSeparator(FText[FPos])) return false;
        const char16_t sep = FText[FPos++];
        if (!ReadNumber()) return false;
        // The third number needs the same separator and a digit behind it. "5/3-2026" therefore
        // stops after "5/3", and the rest, being neither gap nor time, makes Holds refuse the
        // text.
        if (!AtEnd() && FText[FPos] == sep && DigitAt(FPos + 1)) {
            ++FPos;
            ReadNumber();
        }
        FNumericDate = true;
        return true;
    }

    bool ReadCJKDate() {
        return ReadNumber() && ReadLiteral(u'年') && ReadNumber() && ReadLiteral(u'月') && ReadNumber() &&
               ReadLiteral(u'日');
    }

    bool MonthNameAt() {
        const std::size_t from = FPos;
        const bool found = ReadName(true);
        FPos = from;
        return found;
    }

    // A month name with one or two numbers (its day, its year): parts parted by spaces and commas,
    // or by one date separator.
    bool ReadNamedDate(int mostParts) {
        // "5-May-2026" counts three parts and one month. Plain numbers such as "220 02" reach the
        // end with no month and are refused, as are texts with two month names.
        int parts = 0, months = 0;
        for (;;) {
            if (ReadName(true))
                ++months;
            else if (!ReadNumber())
                return false;
            if (++parts == mostParts || AtEnd()) break;
            const std::size_t afterPart = FPos;
            if (IsDateSeparator(FText[FPos])) {
                ++FPos;
            } else if (!SkipGap()) {
                break;
            }
            if (!DigitAt(FPos) && !MonthNameAt()) {
                // What follows the gap belongs to no date, so the gap is given back too and the
                // caller finds the text right behind the last part.
                FPos = afterPart;
                break;
            }
        }
        return months == 1 && parts >= 2;
    }

    // "14:05", "1:30 PM", "14:05:30.25", "3 PM", and the CJK form.
    bool ReadTime() {
        const std::size_t from = FPos;
        if (!ReadNumber()) return false;
        if (!AtEnd() && IsTimeSeparator(FText[FPos])) {
            const char16_t sep = FText[FPos++];
            if (!ReadNumber()) return false;
            // Seconds need the same separator as the minutes, and a fraction is looked for only
            // after seconds: "14:05.5" stops at the point and is refused by Holds.
            if (!AtEnd() && FText[FPos] == sep && DigitAt(FPos + 1)) {
                ++FPos;
                ReadNumber();
                if (!AtEnd() && FText[FPos] == u'.' && DigitAt(FPos + 1)) {
                    ++FPos;
                    ReadNumber();
                }
            }
            ReadTrailingDesignator();
            return true;
        }
        if (ReadLiteral(u'時')) {
            if (!ReadNumber() || !ReadLiteral(u'分')) return false;
            const std::size_t seconds = FPos;
            // The seconds are optional here. Digits without their closing sign are given back, so
            // the caller sees text left over.
            if (!(ReadNumber() && ReadLiteral(u'秒'))) FPos = seconds;
            return true;
        }
        // A bare hour needs its designator.
        const std::size_t afterHour = FPos;
        ReadTrailingDesignator();
        // An unmoved position means that no designator was found, which leaves just a number, and
        // a number by itself is not a time.
        if (FPos == afterHour) {
            FPos = from;
            return false;
        }
        return true;
    }

    void ReadTrailingDesignator() {
        const std::size_t from = FPos;
        while (!AtEnd() && IsWhite(FText[FPos]))
            ++FPos;
        // The spaces are given back when no designator follows, because in "14:05 5/3/2026" Holds
        // needs that gap to accept the date behind the time.
        if (!ReadDesignator()) FPos = from;
    }
};

// known: the name starts of info, where the caller keeps them from text to text.
bool TryParseCore(std::u16string_view text, const DateTimeFormatInfo& info, int styles, TDateTime& value,
                  std::u16string& error, const TNameStarts* known = nullptr) {
    // Set up front so that every refusal below leaves the invalid value and a message behind.
    // Failed matches do not touch value, and paths with a more specific reason replace the
    // message.
    value = InvalidDateTimeValue;
    error = MsgNotValid;
    if (text.empty()) return false;
    // Every pattern here needs at least one number (names alone never make a date or a time), so
    // a text without an ASCII digit is refused before trying dozens of patterns on it.
    if (std::none_of(text.begin(), text.end(), DateParserIsAsciiDigit)) return false;
    // Built only when the caller keeps none, as gathering the letters for each text would be
    // wasted work. The reference below points into it, so it has to live until the function
    // returns.
    const std::optional<TNameStarts> made =
        known ? std::nullopt : std::optional<TNameStarts>(std::in_place, info, InvariantDateTimeFormatInfo());
    const TNameStarts& starts = known ? *known : *made;
    const TPatterns& dates = ChooseDatePatterns(info);
    if (dates.empty()) {
        error = MsgNoFormat;
        return false;
    }
    const std::size_t dPos = info.ShortDatePattern.find(u'd');
    std::size_t mPos = info.ShortDatePattern.find(u'M');
    // Some settings write the month with a small "m", which is searched for only when no capital
    // one is found.
    if (mPos == std::u16string::npos) mPos = info.ShortDatePattern.find(u'm');
    const bool orderKnown = dPos != std::u16string::npos && mPos != std::u16string::npos;
    // Codes and names with a number in them ("PRD-09494") fail every pattern at their first letter:
    // they are told so once rather than by each of the patterns.
    if (!TMatcher(info, false, styles, &starts).MayMatchSomePattern(text)) {
        if (!orderKnown) error = std::u16string(MsgOrder) + info.ShortDatePattern;
        return false;
    }
    TMatch r;
    // Dates come first, alone or with a time behind them. For "2026-07-24 14:05" the pattern
    // "yyyy/MMMM/d" ends in RanOut before the space, and the pair with "H:m" then reads it all.
    // Time patterns are tried only after RanOut, which spares dozens of hopeless runs for each
    // date pattern.
    for (const auto& p : dates) {
        if (TryMatch(info, false, styles, text, p, value, &r, &starts)) return true;
        if (r == TMatch::RanOut)
            for (const auto& t : TimePatterns())
                if (TryMatch2(info, starts, styles, text, p, t, value)) return true;
    }
    // Without a known order "5/3" cannot be decided, so the search ends here. Times on their own
    // are not tried either in such a culture.
    if (!orderKnown) {
        value = InvalidDateTimeValue;
        error = std::u16string(MsgOrder) + info.ShortDatePattern;
        return false;
    }
    const TPatterns& forms = dPos < mPos ? DayFirstMonthForms() : MonthFirstMonthForms();
    for (const auto& f : forms)
        if (TryMatch(info, false, styles, text, f, value, nullptr, &starts)) return true;
    // Times last: alone, or followed by a short or a full date as in "14:05 5/3". Patterns ending
    // in "T" are left out of the pairs, as no time could follow them.
    for (const auto& t : TimePatterns()) {
        if (TryMatch(info, false, styles, text, t, value, &r, &starts)) return true;
        if (r != TMatch::RanOut) continue;
        for (const auto& f : forms)
            if (TryMatch2(info, starts, styles, text, t, f, value)) return true;
        for (const auto& p : dates)
            if (!EndsWithT(p) && TryMatch2(info, starts, styles, text, t, p, value)) return true;
    }
    value = InvalidDateTimeValue;
    return false;
}

} // namespace

DateTimeFormatInfo BuildDateTimeFormatInfo(const TDevuRerFormatSettings& settings) {
    const TFormatSettings& s = settings.Settings();
    DateTimeFormatInfo info;
    info.ShortDatePattern = s.ShortDateFormat;
    // Takes the short format as well, so the table chosen from the long pattern and the day and
    // month order read from the short one always agree.
    info.LongDatePattern = s.ShortDateFormat;
    info.AMDesignator = s.TimeAMString;
    info.PMDesignator = s.TimePMString;
    info.TimeSeparator = CharText(s.TimeSeparator);
    info.DateSeparator = CharText(s.DateSeparator);
    info.MonthNames = s.LongMonthNames;
    info.AbbreviatedMonthNames = s.ShortMonthNames;
    info.DayNames = s.LongDayNames;
    info.AbbreviatedDayNames = s.ShortDayNames;
    return info;
}

const DateTimeFormatInfo& InvariantDateTimeFormatInfo() {
    // Built once and kept for the life of the program, so matchers may hold a reference to it.
    static const DateTimeFormatInfo info = BuildDateTimeFormatInfo(TDevuRerFormatSettings::Invariant());
    return info;
}

// Compares where the first day, month and year letters stand: "dd/mm/yyyy" has them at 0, 3 and 6
// and gets the day-month-year table. The tables are static, so the returned reference stays valid.
const std::vector<std::u16string>& ChooseDatePatterns(const DateTimeFormatInfo& info) {
    const std::u16string& p = info.LongDatePattern;
    const std::size_t d = p.find(u'd');
    std::size_t m = p.find(u'M');
    if (m == std::u16string::npos) m = p.find(u'm');
    const std::size_t y = p.find(u'y');
    constexpr auto none = std::u16string::npos;
    if (d == none || m == none || y == none) return OtherOrderPatterns();
    if (y < m && m < d) return YearMonthDayPatterns();
    if (y < d && d < m) return YearDayMonthPatterns();
    if (d < m && m < y) return DayMonthYearPatterns();
    if (m < d && d < y) return MonthDayYearPatterns();
    return OtherOrderPatterns();
}

TDateTime ParseDateTime(std::u16string_view text, const TDevuRerFormatSettings& settings, int styles) {
    TDateTime value = 0;
    std::u16string error;
    // Every failure becomes one exception whose text tells an unreadable date from a culture with
    // an unknown order.
    if (!TryParseCore(text, BuildDateTimeFormatInfo(settings), styles, value, error))
        throw EDevuRerException(TEngineError::DateTextInvalid, error);
    return value;
}

bool TryParseDateTime(std::u16string_view text, const TDevuRerFormatSettings& settings, int styles, TDateTime& value) {
    std::u16string error;
    // The message is dropped; on failure value holds InvalidDateTimeValue.
    return TryParseCore(text, BuildDateTimeFormatInfo(settings), styles, value, error);
}

bool TryParseDateTimeExact(std::u16string_view text, const std::vector<std::u16string>& formats,
                           const TDevuRerFormatSettings& settings, TDateTime& value, int styles) {
    const DateTimeFormatInfo info = BuildDateTimeFormatInfo(settings);
    for (const auto& f : formats) {
        // A blank format has no fields and would match an empty text, giving the default date as
        // if it had been read.
        if (TrimWhite(f, true, true).empty()) continue;
        // Formats are tried in the caller's order and each must cover the whole text, so RanOut
        // counts as a failure. No name starts are passed, which means that names are compared
        // wherever a field asks for one.
        if (TryMatch(info, true, styles, text, f, value)) return true;
    }
    value = InvalidDateTimeValue;
    return false;
}

TDateTime StrToDateTimeFmt(std::u16string_view text, int settingsFlag) {
    // Any flag other than 1 selects the invariant settings. A time alone lands on day zero, not on
    // today.
    return ParseDateTime(text,
                         settingsFlag == 1 ? TDevuRerFormatSettings::Current() : TDevuRerFormatSettings::Invariant(),
                         DtsNoCurrentDateDefault);
}

bool TryStrToDateTimeCurrent(std::u16string_view text, TDateTime& value) {
    // The current settings object of a culture is kept for the program's life and never changes, so
    // the info built for it stays right while it is current.
    const TDevuRerFormatSettings& settings = TDevuRerFormatSettings::Current();
    // One set per thread, so no lock is needed. The address of the settings object tells whether
    // the cached info still belongs to the current culture.
    thread_local const TDevuRerFormatSettings* builtFor = nullptr;
    thread_local DateTimeFormatInfo info;
    thread_local std::optional<TNameStarts> starts;
    if (builtFor != &settings) {
        info = BuildDateTimeFormatInfo(settings);
        starts.emplace(info, InvariantDateTimeFormatInfo());
        // Set last: if building the info or the name starts throws, the next call sees the old
        // address and builds both again.
        builtFor = &settings;
    }
    // A user's text: only what is written as a date or a time is read as one.
    if (!TTypedDateShape(text, info).Holds()) {
        value = InvalidDateTimeValue;
        return false;
    }
    thread_local std::u16string error; // its room is kept from text to text
    if (TryParseCore(text, info, DtsNoCurrentDateDefault, value, error, &*starts)) return true;
    const std::size_t d = info.ShortDatePattern.find(u'd');
    std::size_t m = info.ShortDatePattern.find(u'M');
    if (m == std::u16string::npos) m = info.ShortDatePattern.find(u'm');
    // Only cultures with the day first go on to the extra forms.
    if (d == std::u16string::npos || m == std::u16string::npos || d > m) return false;
    TMatch r;
    for (const auto& f : DayFirstTypedTextForms()) {
        // With the day first, "12/13" has failed as day 12 of month 13; "MMMM/yy" now reads it as
        // 1 December 2013. "May 5 14:05" runs out after "MMM/d" and is finished by "H:m" in the
        // loop below.
        if (TryMatch(info, false, DtsNoCurrentDateDefault, text, f, value, &r, &*starts)) return true;
        if (r == TMatch::RanOut)
            for (const auto& t : TimePatterns())
                if (TryMatch2(info, *starts, DtsNoCurrentDateDefault, text, f, t, value)) return true;
    }
    value = InvalidDateTimeValue;
    return false;
}

bool TryParseDateTimeExactCurrent(std::u16string_view text, const std::vector<std::u16string>& formats,
                                  TDateTime& value) {
    return TryParseDateTimeExact(text, formats, TDevuRerFormatSettings::Current(), value, DtsNoCurrentDateDefault);
}

TDateTime ParseIso8601Date(std::u16string_view text) {
    TDateTime value = 0;
    // The invariant settings keep the result independent of the user's culture. No trimming style
    // is passed, so white space around the text is refused, and any offset is accepted without
    // shifting the time.
    if (!TryParseDateTimeExact(text, Iso8601Formats(), TDevuRerFormatSettings::Invariant(), value,
                               DtsNoCurrentDateDefault))
        throw Exception(TEngineError::IsoDateInvalid,
                        FormatMessage(TEngineError::IsoDateInvalid, {std::u16string(text)}));
    return value;
}

} // namespace sorvelin::engine
