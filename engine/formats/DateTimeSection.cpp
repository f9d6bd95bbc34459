/*
 * Turns date and time sections of number formats into text. ReadDateTimeRun translates a run of
 * section text into a date pattern, CompileDatePattern breaks it into pieces and FixedDateLayout
 * adds a ready-made text when every field has a fixed width. RenderDateTimeRun later splits a
 * serial's ticks into date parts, fills the fixed layout or else walks the pieces, and appends
 * fractional seconds. Elapsed times such as "[h]" have their own reader and renderer. Rendering
 * appends to the caller's string and returns false for values it cannot show. The last functions
 * derive built-in formats from the current locale's patterns.
 */
#include "engine/formats/DateTimeSection.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/formats/DigitPairs.h"
#include "engine/formats/NumberSection.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/FormatSettings.h"

namespace sorvelin::engine {

namespace {

char16_t UpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}
char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
// The word must be given in upper case, since only the text is folded before comparing. A word
// that would run past the end of the text does not match.
bool StartsWithUpper(std::u16string_view text, size_t at, std::u16string_view upperWord) {
    if (at + upperWord.size() > text.size()) return false;
    for (size_t k = 0; k < upperWord.size(); ++k) {
        if (UpperAscii(text[at + k]) != upperWord[k]) return false;
    }
    return true;
}
bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// The digits of value, at least minDigits of them (up to 95), written back to
// front so that they end at end; returns where they start.
char16_t* NumberDigits(char16_t* end, std::int64_t value, int minDigits) {
    char16_t* at = end;
    const bool negative = value < 0;
    // Negating after the cast to unsigned keeps the lowest 64-bit value well defined; negating it
    // as a signed number would overflow.
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        *--at = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v > 0);
    // The cap leaves room for a minus sign in the 96-character buffer of AppendNumber.
    minDigits = std::min(minDigits, 95);
    while (end - at < minDigits)
        *--at = u'0';
    // The sign comes after the zero padding and does not count as a digit: -5 with minDigits 3
    // gives "-005".
    if (negative) *--at = u'-';
    return at;
}

void AppendNumber(std::u16string& out, std::int64_t value, int minDigits) {
    char16_t buf[96];
    const char16_t* start = NumberDigits(buf + 96, value, minDigits);
    out.append(start, static_cast<size_t>(buf + 96 - start));
}

// Text gathered on the stack and appended at once: this runs for every part of every date shown.
class TDateWriter {
public:
    // The writer has no destructor that flushes, so whoever uses it must call Flush at the end or
    // lose the last buffered text. It keeps a reference to the output string, which must outlive
    // it.
    explicit TDateWriter(std::u16string& out) : FOut(out) {}
    void Put(std::u16string_view text) {
        // Text that does not fit the rest of the buffer forces out what is already there first, so
        // the order of the output is kept. Text longer than the whole buffer then bypasses it.
        if (text.size() > kSize - FCount) {
            Flush();
            if (text.size() > kSize) {
                FOut.append(text);
                return;
            }
        }
        if (text.size() == 1) {
            // Mostly a separator: cheaper than a call to copy.
            FBuf[FCount++] = text[0];
            return;
        }
        std::copy(text.begin(), text.end(), FBuf + FCount);
        FCount += text.size();
    }
    // A part of a date: a small number, at most 4 digits wanted.
    void Number(int value, int minDigits) {
        // The direct writes below do no bounds checks of their own; they rely on these 16 free
        // places.
        if (kSize - FCount < 16) Flush();
        // The common case of days, months, hours and the like: 7 gives "07" with minDigits 2 and
        // "7" with 1, while 12 gives "12" either way.
        if (value >= 0 && value < 100 && minDigits <= 2) {
            if (value >= 10 || minDigits == 2) FBuf[FCount++] = static_cast<char16_t>(u'0' + value / 10);
            FBuf[FCount++] = static_cast<char16_t>(u'0' + value % 10);
            return;
        }
        if (value >= 1000 && value < 10000 && minDigits <= 4) {
            // A year.
            FBuf[FCount++] = static_cast<char16_t>(u'0' + value / 1000);
            FBuf[FCount++] = static_cast<char16_t>(u'0' + value / 100 % 10);
            FBuf[FCount++] = static_cast<char16_t>(u'0' + value / 10 % 10);
            FBuf[FCount++] = static_cast<char16_t>(u'0' + value % 10);
            return;
        }
        // What is left are values such as year 900 shown as "0900" or 45 milliseconds shown as
        // "045". Sixteen characters hold any 32-bit int with its sign.
        char16_t digits[16];
        const char16_t* start = NumberDigits(digits + 16, value, std::min(minDigits, 4));
        Put(std::u16string_view(start, static_cast<size_t>(digits + 16 - start)));
    }
    void Flush() {
        FOut.append(FBuf, FCount);
        FCount = 0;
    }

private:
    static constexpr size_t kSize = 64;
    std::u16string& FOut;
    char16_t FBuf[kSize];
    size_t FCount = 0;
};

// ---- the date pattern language ----

// Stands for the first letter of the long month name in a pattern ("mmmmm");
// the same character from a section is always quoted.
constexpr char16_t kMonthLetter = u'\uE000';
// Stands for an hour of the 12-hour clock whose AM/PM lies past the run being compiled
// (after fractional seconds, which end a run).
constexpr char16_t kHour12Letter = u'\uE001';

// Whether the first hour or "a" letter after `from`, outside quotes, starts an AM/PM token.
bool AmPmFollows(std::u16string_view p, size_t from) {
    // Scanning stops at the next hour because that hour decides for itself whether an AM/PM token
    // belongs to it. A quote without its end hides the rest of the pattern, so nothing can follow.
    size_t i = from;
    while (i < p.size()) {
        const char16_t c = p[i];
        if (c == u'"' || c == u'\'') {
            const size_t close = p.find(c, i + 1);
            if (close == std::u16string_view::npos) return false;
            i = close + 1;
            continue;
        }
        const char16_t u = UpperAscii(c);
        if (u == u'H') return false;
        if (u == u'A') {
            return StartsWithUpper(p, i, u"AM/PM") || StartsWithUpper(p, i, u"A/P") || StartsWithUpper(p, i, u"AMPM");
        }
        ++i;
    }
    return false;
}

// Builds the piece list for a pattern, calling itself through Sub for the patterns that settings
// supply. TwelveHour and Fence are state carried between tokens: the first decides how later hours
// are shown, the second which text pieces may still grow.
struct TPatternCompiler {
    const TFormatSettings& Settings;
    TDatePieces& Pieces;
    bool TwelveHour = false;
    // Text pieces before this index stay apart (a piece that shows only with a time ends there).
    size_t Fence = 0;

    void Text(std::u16string_view text) {
        if (text.empty()) return;
        // Joining neighbouring text saves pieces at render time, but text must not be joined to a
        // piece before the fence, which may belong to a time part that is skipped at midnight.
        if (Pieces.size() > Fence && Pieces.back().Kind == TDatePieceKind::Text) {
            Pieces.back().Text.append(text);
            return;
        }
        TDatePiece piece;
        piece.Text = std::u16string(text);
        Pieces.push_back(std::move(piece));
    }
    void Add(TDatePieceKind kind, TDateField field = TDateField::Day, int digits = 0) {
        TDatePiece piece;
        piece.Kind = kind;
        piece.Field = field;
        piece.Digits = digits;
        Pieces.push_back(std::move(piece));
    }
    void AmPm(std::u16string_view am, std::u16string_view pm) {
        TDatePiece piece;
        piece.Kind = TDatePieceKind::AmPm;
        piece.Text = std::u16string(am);
        piece.Alt = std::u16string(pm);
        Pieces.push_back(std::move(piece));
        // An hour that comes after the AM/PM token is also shown on the 12-hour clock; hours
        // before it are found by AmPmFollows.
        TwelveHour = true;
    }
    void Sub(std::u16string_view pattern, int depth) {
        // Settings patterns may name each other ("c" inside a date pattern); stop the recursion.
        if (depth >= 3) return;
        // A whole pattern switches to 12-hour form for itself only.
        const bool twelveHour = TwelveHour;
        TwelveHour = false;
        Compile(pattern, depth + 1);
        TwelveHour = twelveHour;
    }
    void Compile(std::u16string_view p, int depth);
};

void TPatternCompiler::Compile(std::u16string_view p, int depth) {
    const TFormatSettings& s = Settings;
    // The last letter token read. Separators, quoted text and other characters leave it alone, so
    // in "h:mm" the "mm" still sees the hour; any other letter token replaces it.
    char16_t lastLetter = 0;
    size_t i = 0;
    while (i < p.size()) {
        const char16_t c = p[i];
        // Both quote characters open a literal, closed only by the same character. Without a
        // closing quote, the rest of the pattern is literal text.
        if (c == u'"' || c == u'\'') {
            const size_t close = p.find(c, i + 1);
            const size_t end = close == std::u16string_view::npos ? p.size() : close;
            Text(p.substr(i + 1, end - i - 1));
            i = close == std::u16string_view::npos ? p.size() : close + 1;
            continue;
        }
        // The separators come from the settings, so "/" and ":" are not shown as written. A
        // separator of 0 shows nothing.
        if (c == u'/') {
            if (s.DateSeparator != 0) Text(std::u16string_view(&s.DateSeparator, 1));
            ++i;
            continue;
        }
        if (c == u':') {
            if (s.TimeSeparator != 0) Text(std::u16string_view(&s.TimeSeparator, 1));
            ++i;
            continue;
        }
        if (c == kMonthLetter) {
            Add(TDatePieceKind::MonthLetter);
            ++i;
            continue;
        }
        // The reader has already decided on the 12-hour clock for this run of letters, so
        // AmPmFollows is not asked. Recording an hour as the last letter keeps a following "m"
        // meaning minutes.
        if (c == kHour12Letter) {
            size_t n = 1;
            while (i + n < p.size() && p[i + n] == kHour12Letter)
                ++n;
            Add(TDatePieceKind::Number, TDateField::Hour12, n >= 2 ? 2 : 1);
            lastLetter = u'H';
            i += n;
            continue;
        }
        if (!IsAsciiLetter(c)) {
            Text(p.substr(i, 1));
            ++i;
            continue;
        }
        const char16_t u = UpperAscii(c);
        size_t n = 1;
        while (i + n < p.size() && UpperAscii(p[i + n]) == u)
            ++n;
        const int digits = n >= 2 ? 2 : 1;
        switch (u) {
        case u'D':
            if (n == 1 || n == 2) {
                Add(TDatePieceKind::Number, TDateField::Day, static_cast<int>(n));
            } else if (n == 3) {
                Add(TDatePieceKind::ShortDayName);
            } else if (n == 4) {
                Add(TDatePieceKind::LongDayName);
            } else {
                // Five letters stand for the short date pattern of the settings and six or more
                // for the long one.
                Sub(n == 5 ? s.ShortDateFormat : s.LongDateFormat, depth);
            }
            break;
        case u'M':
            // "m" right after an hour means minutes.
            if (n <= 2) {
                Add(TDatePieceKind::Number, lastLetter == u'H' ? TDateField::Minute : TDateField::Month,
                    static_cast<int>(n));
            } else {
                Add(n == 3 ? TDatePieceKind::ShortMonthName : TDatePieceKind::LongMonthName);
            }
            break;
        case u'N':
            Add(TDatePieceKind::Number, TDateField::Minute, digits);
            break;
        case u'Y':
            if (n <= 2) {
                Add(TDatePieceKind::Number, TDateField::YearOfCentury, 2);
            } else {
                Add(TDatePieceKind::Number, TDateField::Year, 4);
            }
            break;
        case u'H':
            // The 12-hour clock has to be known before the hour piece is added, hence the look
            // ahead. Once set, it also holds for later hours of the same pattern.
            if (AmPmFollows(p, i + n)) TwelveHour = true;
            Add(TDatePieceKind::Number, TwelveHour ? TDateField::Hour12 : TDateField::Hour, digits);
            break;
        case u'S':
            Add(TDatePieceKind::Number, TDateField::Second, digits);
            break;
        case u'A':
            if (StartsWithUpper(p, i, u"AM/PM")) {
                // The halves are taken from the pattern itself, so their letter case is shown as
                // written. Only "ampm" without a slash takes the strings of the settings.
                AmPm(p.substr(i, 2), p.substr(i + 3, 2));
                n = 5;
            } else if (StartsWithUpper(p, i, u"A/P")) {
                AmPm(p.substr(i, 1), p.substr(i + 2, 1));
                n = 3;
            } else if (StartsWithUpper(p, i, u"AMPM")) {
                AmPm(s.TimeAMString, s.TimePMString);
                n = 4;
            } else if (n >= 4) {
                // Without an AM/PM token, three letters "a" give the short day name and four or
                // more the long one; one or two are plain text.
                Add(TDatePieceKind::LongDayName);
            } else if (n == 3) {
                Add(TDatePieceKind::ShortDayName);
            } else {
                Text(p.substr(i, n));
            }
            break;
        case u'C': {
            // Each "c" is a token of its own, so only one letter is consumed even when several
            // follow each other.
            n = 1;
            Sub(s.ShortDateFormat, depth);
            // The time follows only when there is one.
            const size_t open = Pieces.size();
            Add(TDatePieceKind::TimeOnly);
            // The space and the time pieces must stay separate from everything around them,
            // because the renderer skips them as a block. With a time of "h:mm" they are the
            // space, hour, separator and minute.
            Fence = Pieces.size();
            Text(u" ");
            Sub(s.LongTimeFormat, depth);
            // Digits here is not a width but the number of pieces after the TimeOnly piece that
            // belong to it, four in the example of "h:mm". The piece is found again by index
            // because the list has grown since.
            Pieces[open].Digits = static_cast<int>(Pieces.size() - open - 1);
            // Text that follows the time must start a new piece; joined to the last time piece, it
            // would vanish along with the time at midnight.
            Fence = Pieces.size();
            break;
        }
        case u'E':
            // No alternative calendar here: the year of the calendar in use is the whole
            // Gregorian year, however many letters ask for it ("ee-mm-dd" shows 1977-07-07).
            Add(TDatePieceKind::Number, TDateField::Year, 4);
            break;
        case u'G':
            break; // no era names for the Gregorian calendar
        case u'Z':
            // The digits are a minimum: 45 milliseconds show as "045" for three letters and as
            // "45" for fewer.
            Add(TDatePieceKind::Number, TDateField::MilliSecond, n >= 3 ? 3 : 1);
            break;
        case u'T':
            Sub(n >= 2 ? s.LongTimeFormat : s.ShortTimeFormat, depth);
            break;
        default:
            Text(p.substr(i, n));
            break;
        }
        lastLetter = u;
        i += n;
    }
}

// The value of each field, in the order of TDateField.
std::array<int, 9> FieldValues(const TDateTimeParts& t) {
    // The order must match the enumeration, since both renderers index this array with the field's
    // value. On the 12-hour clock, hours 0 and 12 both give 12, and 13 gives 1.
    return {t.Day,    t.Month,      t.Minute, t.Year, t.Year % 100, t.Hour, t.Hour % 12 == 0 ? 12 : t.Hour % 12,
            t.Second, t.MilliSecond};
}

// Expects a month from 1 to 12 and a day of the week from 1 for Sunday to 7 for Saturday, since
// both index the name tables without a check. FormatDatePattern and SerialParts see to the day of
// the week.
void RenderDatePieces(const TDatePieces& pieces, const TFormatSettings& s, const TDateTimeParts& t, int dayOfWeek,
                      std::u16string& result) {
    TDateWriter out(result);
    const std::array<int, 9> fields = FieldValues(t);
    const size_t count = pieces.size();
    for (size_t k = 0; k < count; ++k) {
        const TDatePiece& piece = pieces[k];
        switch (piece.Kind) {
        case TDatePieceKind::Text:
            out.Put(piece.Text);
            break;
        case TDatePieceKind::Number:
            out.Number(fields[static_cast<size_t>(piece.Field)], piece.Digits);
            break;
        case TDatePieceKind::ShortDayName:
            out.Put(s.ShortDayNames[dayOfWeek - 1]);
            break;
        case TDatePieceKind::LongDayName:
            out.Put(s.LongDayNames[dayOfWeek - 1]);
            break;
        case TDatePieceKind::ShortMonthName:
            out.Put(s.ShortMonthNames[t.Month - 1]);
            break;
        case TDatePieceKind::LongMonthName:
            out.Put(s.LongMonthNames[t.Month - 1]);
            break;
        case TDatePieceKind::MonthLetter: {
            const std::u16string& name = s.LongMonthNames[t.Month - 1];
            // A name that starts with a surrogate pair needs both units; one alone would be
            // invalid text.
            if (!name.empty()) out.Put(std::u16string_view(name).substr(0, IsHighSurrogate(name[0]) ? 2 : 1));
            break;
        }
        case TDatePieceKind::AmPm:
            out.Put(t.Hour >= 12 ? piece.Alt : piece.Text);
            break;
        case TDatePieceKind::TimeOnly:
            // At exactly midnight the counted pieces are stepped over and the loop's own increment
            // moves to the piece after them. One millisecond is enough to show the time.
            if (t.Hour == 0 && t.Minute == 0 && t.Second == 0 && t.MilliSecond == 0) k += piece.Digits;
            break;
        }
    }
    out.Flush();
}

// The fixed layout's text with the fields written in; false (nothing written)
// when a year does not have four digits.
bool RenderFixedDate(const TFixedDateLayout& layout, const TDateTimeParts& t, std::u16string& out) {
    if (t.Year < 1000) return false;
    const std::array<int, 9> fields = FieldValues(t);
    const size_t at = out.size();
    out.append(layout.Text);
    // The pointer is taken only after the append, which may move the string's storage. From here
    // on, the placeholder zeros are overwritten in place and the length no longer changes.
    char16_t* const w = out.data() + at;
    for (const TFixedDateField& f : layout.Fields) {
        // For "yyyy-mm-dd" the layout text is "0000-00-00" with fields at 0, 5 and 8. For
        // 1977-07-07 the year is written as the pairs 19 and 77, the others as 07.
        const auto v = static_cast<unsigned>(fields[static_cast<size_t>(f.Field)]);
        char16_t* const d = w + f.At;
        switch (f.Digits) {
        case 2:
            WriteDigitPair(d, v);
            break;
        case 3:
            d[0] = static_cast<char16_t>(u'0' + v / 100);
            WriteDigitPair(d + 1, v % 100);
            break;
        default:
            WriteDigitPair(d, v / 100);
            WriteDigitPair(d + 2, v % 100);
            break;
        }
    }
    return true;
}

// ---- helpers of the date and time run ----

// "m" or "mm" ending at q is minutes when a seconds token follows before any other date or time token.
bool IsMinuteToken(std::u16string_view upper, size_t q, size_t n) {
    // Three or more letters name a month, so only one or two can be minutes. In "mm:ss" the search
    // reaches the "s" and answers yes; in "mm/dd ss" it meets the "d" first and answers no.
    if (n != 1 && n != 2) return false;
    size_t i = q;
    while (i < upper.size()) {
        const char16_t c = upper[i];
        switch (c) {
        case u'S':
            return true;
        case u'[':
        case u']':
        case u'D':
        case u'M':
        case u'Y':
        case u'H':
            return false;
        case u'"': {
            const size_t close = upper.find(u'"', i + 1);
            if (close == std::u16string_view::npos) return false;
            i = close + 1;
            continue;
        }
        case u'\\':
            // The escaped character is skipped with its backslash, so an escaped "s" is not taken
            // for seconds. Going past the end is harmless, as the loop tests the position first.
            i += 2;
            continue;
        default:
            ++i;
        }
    }
    return false;
}

// -1 lower, 1 upper, 0 when the text has no such letter.
int CaseOfLetter(std::u16string_view text, char16_t upperLetter) {
    // The first occurrence in either case decides, so "a.m." gives -1 for the letter A.
    for (char16_t c : text) {
        if (c == upperLetter) return 1;
        if (c == LowerAscii(upperLetter)) return -1;
    }
    return 0;
}

char16_t ApplyCase(int letterCase, char16_t c) {
    if (letterCase > 0) return UpperAscii(c);
    if (letterCase < 0) return LowerAscii(c);
    return c;
}

// The AM/PM token in the letter case of the locale's AM and PM strings.
std::u16string MatchAmPmCase(std::u16string_view token, std::u16string_view am, std::u16string_view pm) {
    const int a = CaseOfLetter(am, u'A');
    const int p = CaseOfLetter(pm, u'P');
    std::u16string out;
    // The case in force for letters other than A and P, taken from the half they stand in: with
    // "am" and "PM" as the locale's strings, "AM/PM" becomes "am/PM". A half whose letter the
    // locale's string lacks stays as written.
    int part = 0;
    for (char16_t c : token) {
        const char16_t u = UpperAscii(c);
        if (u == u'A') {
            part = a;
            out += ApplyCase(a, c);
        } else if (u == u'P') {
            part = p;
            out += ApplyCase(p, c);
        } else if (IsAsciiLetter(c)) {
            out += ApplyCase(part, c);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

TDatePieces CompileDatePattern(std::u16string_view pattern, const TFormatSettings& settings) {
    TDatePieces pieces;
    TPatternCompiler compiler{settings, pieces};
    compiler.Compile(pattern, 0);
    return pieces;
}

// Both checks come before rendering, so the output is untouched when the value cannot be decoded.
bool FormatDatePattern(std::u16string_view pattern, const TFormatSettings& settings, TDateTime value,
                       std::u16string& out) {
    TDateTimeParts parts;
    if (!TryDecodeDateTime(value, parts)) return false;
    const int dayOfWeek = DayOfWeek(value);
    if (dayOfWeek < 1 || dayOfWeek > 7) return false;
    RenderDatePieces(CompileDatePattern(pattern, settings), settings, parts, dayOfWeek, out);
    return true;
}

namespace {

// The whole days of a non-negative tick count, and its time of day in parts.
// Ticks per second as a constant: a division by a constant costs far less than
// one by a variable, and this runs for every date shown.
template <std::int64_t PerSecond>
std::int64_t SplitTicks(std::int64_t ticks, TDateTimeParts& parts, std::int64_t& subTicks) {
    constexpr std::int64_t perDay = 86400 * PerSecond;
    // With 10 ticks per second, 1728375 ticks are 2 whole days and 375 ticks more: 37 seconds and
    // 5 sub-ticks, which make 500 milliseconds. The sub-ticks are also handed back raw for the
    // fractional digits.
    const std::int64_t day = ticks / perDay;
    std::int64_t rest = ticks % perDay;
    subTicks = rest % PerSecond;
    rest /= PerSecond;
    parts.MilliSecond = static_cast<int>(subTicks * 1000 / PerSecond);
    parts.Second = static_cast<int>(rest % 60);
    parts.Minute = static_cast<int>(rest / 60 % 60);
    parts.Hour = static_cast<int>(rest / 3600);
    return day;
}

// Day counts from 1899-12-30 that CivilDate takes: far past the year 9999.
constexpr std::int64_t kCivilDaysEnd = 4000000;

// The year, month and day of a day count from 1899-12-30 up to kCivilDaysEnd,
// in a few multiplications and no division by a variable (Neri and Schneider's
// Euclidean affine form of the Gregorian calendar).
void CivilDate(std::uint32_t days, TDateTimeParts& parts) {
    // Counted from 1 March of year 0, the leap day ending each year.
    constexpr std::uint32_t kFromMarchYear0 = 693899;
    // Day 0 shows the steps: century 18, year 99 of it, day 304 of a year starting in March, then
    // month 12 and day 30, which is 1899-12-30. The limit kCivilDaysEnd keeps this product well
    // within 32 bits.
    const std::uint32_t n1 = 4 * (days + kFromMarchYear0) + 3;
    const std::uint32_t century = n1 / 146097;
    const std::uint32_t n2 = (n1 % 146097) | 3;
    const std::uint64_t p2 = std::uint64_t{2939745} * n2;
    const auto yearOfCentury = static_cast<std::uint32_t>(p2 >> 32);
    const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p2) / 2939745 / 4;
    const std::uint32_t n3 = 2141 * dayOfYear + 197913;
    const std::uint32_t month = n3 >> 16;
    // March to December have 306 days, so from day 306 on the date lies in January or February,
    // numbered 13 and 14 here. They become months 1 and 2 of the next calendar year.
    const bool afterDecember = dayOfYear >= 306;
    parts.Year = static_cast<int>(100 * century + yearOfCentury + (afterDecember ? 1 : 0));
    parts.Month = static_cast<int>(afterDecember ? month - 12 : month);
    parts.Day = static_cast<int>((n3 & 0xFFFF) / 2141 + 1);
}

// The parts of a serial that is a valid date of its system (ticks of the time value).
bool SerialParts(bool dates1904, const TTimeValue& time, TDateTimeParts& parts, int& dayOfWeek,
                 std::int64_t& subTicks) {
    // Only the size of the value counts for the splitting, which needs a non-negative count. The
    // callers let a negative value through only in the 1904 system.
    const std::int64_t ticks = time.Ticks < 0 ? -time.Ticks : time.Ticks;
    std::int64_t day = 0;
    switch (time.PerSecond) {
    case 1:
        day = SplitTicks<1>(ticks, parts, subTicks);
        break;
    case 10:
        day = SplitTicks<10>(ticks, parts, subTicks);
        break;
    case 100:
        day = SplitTicks<100>(ticks, parts, subTicks);
        break;
    case 1000:
        day = SplitTicks<1000>(ticks, parts, subTicks);
        break;
    default: {
        // The same steps as SplitTicks for a tick rate without a constant of its own; a change to
        // one must be made to the other. The rate must not be 0.
        const std::int64_t perDay = 86400 * time.PerSecond;
        day = ticks / perDay;
        std::int64_t rest = ticks % perDay;
        subTicks = rest % time.PerSecond;
        rest /= time.PerSecond;
        parts.MilliSecond = static_cast<int>(subTicks * 1000 / time.PerSecond);
        parts.Second = static_cast<int>(rest % 60);
        parts.Minute = static_cast<int>(rest / 60 % 60);
        parts.Hour = static_cast<int>(rest / 3600);
        break;
    }
    }
    if (!dates1904 && day < 61) {
        // Spreadsheets count the 1900 system from a day 0 of January and a
        // 1900-02-29 that never was; serial 1 is a Sunday.
        parts.Year = 1900;
        parts.Month = day <= 31 ? 1 : 2;
        // Serial 0 shows as day 0 of January, 31 as January 31, 32 as February 1 and 60 as
        // February 29. From 61 on, counting from 1899-12-30 gives the right date, starting with
        // 1900-03-01, so the general way below takes over.
        parts.Day = static_cast<int>(day <= 31 ? day : day - 31);
        dayOfWeek = static_cast<int>((day + 6) % 7) + 1;
        return true;
    }
    // Day 0 of the 1904 system is 1904-01-01, which is 1462 days after 1899-12-30.
    const std::int64_t date = day + (dates1904 ? 1462 : 0);
    if (date > kCivilDaysEnd) {
        if (!TryDecodeDate(date, parts.Year, parts.Month, parts.Day)) return false;
    } else {
        CivilDate(static_cast<std::uint32_t>(date), parts);
        if (parts.Year > 9999) return false;
    }
    // 1899-12-30 was a Saturday.
    dayOfWeek = static_cast<int>((date + 6) % 7) + 1;
    return true;
}

} // namespace

bool FormatSerialPattern(const TDatePieces& pattern, const TFormatSettings& settings, bool dates1904,
                         const TTimeValue& time, std::u16string& out) {
    // The checks come before any output, so a refused value leaves the string as it was. A
    // negative value is accepted only in the 1904 system, where it shows the date of its absolute
    // value.
    if (!time.HasTicks || (time.Ticks < 0 && !dates1904)) return false;
    if (!DvrDateTime::IsValidOADate(dates1904, std::fabs(time.Serial))) return false;
    TDateTimeParts parts;
    int dayOfWeek = 0;
    std::int64_t subTicks = 0;
    if (!SerialParts(dates1904, time, parts, dayOfWeek, subTicks)) return false;
    RenderDatePieces(pattern, settings, parts, dayOfWeek, out);
    return true;
}

// Succeeds only when every piece is text or a number whose width cannot vary, so "yyyy-mm-dd" has
// a layout and "d/m/yyyy" or a month name has none. Without one, the caller renders the pieces.
TFixedDateLayout FixedDateLayout(const TDatePieces& pieces) {
    TFixedDateLayout layout;
    for (const TDatePiece& piece : pieces) {
        int digits = 0;
        if (piece.Kind == TDatePieceKind::Text) {
            layout.Text += piece.Text;
            continue;
        }
        if (piece.Kind != TDatePieceKind::Number) return {};
        switch (piece.Field) {
        case TDateField::Year:
            // Four digits for the years 1000 on; earlier ones take the pieces' way.
            digits = piece.Digits == 4 ? 4 : 0;
            break;
        case TDateField::MilliSecond:
            digits = piece.Digits == 3 ? 3 : 0;
            break;
        default:
            // Every other field stays below 100.
            digits = piece.Digits == 2 ? 2 : 0;
            break;
        }
        if (digits == 0) return {};
        layout.Fields.push_back(TFixedDateField{static_cast<std::uint16_t>(layout.Text.size()),
                                                static_cast<std::uint8_t>(digits), piece.Field});
        // Zeros hold the place of the field, so the position of whatever follows is already final.
        layout.Text.append(static_cast<size_t>(digits), u'0');
    }
    // Field positions are stored in 16 bits. Any that were cut short above are thrown away here
    // with the whole layout.
    if (layout.Text.size() > 0xFFFF) return {};
    layout.Usable = true;
    return layout;
}

// Accepts brackets that hold one letter h, m or s repeated, such as "[h]" or "[mm]", in either
// case. On any other text it returns false with the state unchanged, so another reader can try the
// same position.
bool ReadElapsedTime(TSectionState& st, std::int32_t& hourEnd, char16_t& unit, int& digits) {
    if (st.AtEnd() || st.Text[st.Pos] != u'[') return false;
    const size_t close = st.Text.find(u']', static_cast<size_t>(st.Pos + 1));
    if (close == std::u16string_view::npos) return false;
    const std::u16string_view inner = std::u16string_view(st.Upper).substr(st.Pos + 1, close - st.Pos - 1);
    if (inner.empty()) return false;
    const char16_t kind = inner[0];
    if (kind != u'H' && kind != u'M' && kind != u'S') return false;
    for (char16_t c : inner) {
        if (c != kind) return false;
    }
    st.HasTime = true;
    unit = kind;
    // The number of letters is the least number of digits shown; the cap keeps it within what
    // AppendNumber can pad.
    digits = static_cast<int>(std::min<size_t>(inner.size(), 64));
    st.Pos = static_cast<std::int32_t>(close + 1);
    // Marks where an hour token ended; minutes and seconds leave the caller's value alone.
    if (kind == u'H') hourEnd = st.Pos;
    return true;
}

bool RenderElapsedTime(char16_t unit, int digits, bool dates1904, const TTimeValue& time, std::u16string& out) {
    const double x = time.Serial;
    double v = x * (unit == u'H' ? 24.0 : unit == u'M' ? 1440.0 : 86400.0);
    if (time.HasTicks && time.PerSecond != 1000) {
        // Rounded to what the section shows: count whole units of the ticks.
        const std::int64_t perUnit = (unit == u'H' ? 3600 : unit == u'M' ? 60 : 1) * time.PerSecond;
        std::int64_t shown = (time.Ticks < 0 ? -time.Ticks : time.Ticks) / perUnit;
        // Only the 1900 system shows the minus sign; the 1904 system shows the bare count.
        if (!dates1904 && time.Ticks < 0) shown = -shown;
        AppendNumber(out, shown, digits);
        return true;
    }
    if (unit != u'S') {
        // A time that rounds up to a whole hour or minute shows the next one.
        const double w = std::copysign(std::fabs(v) + 1.0 / 86400, v);
        if (std::trunc(w) != std::trunc(v)) {
            TDateTime date = 0;
            TDateTimeParts parts;
            if (!DvrDateTime::TryFromOADate(false, x, date) || !TryDecodeDateTime(date, parts)) return false;
            if ((unit == u'H' ? parts.Minute : parts.Second) == 0) v = w;
        }
    }
    const double whole = std::floor(std::fabs(v));
    // Beyond 15 digits the count is no longer exact; the cell shows it cannot be shown.
    if (!std::isfinite(whole) || whole >= 1e15) return false;
    auto shown = static_cast<std::int64_t>(whole);
    if (!dates1904 && v < 0) shown = -shown;
    AppendNumber(out, shown, digits);
    return true;
}

// On success the step holds all that rendering needs and the position moves past the run. If no
// token was read, the position and both flags are as before and the step is untouched, so the
// caller can treat the text differently.
bool ReadDateTimeRun(TSectionState& st, bool afterHour, TDateRunStep& step) {
    const std::u16string_view text = st.Text;
    const std::u16string_view upper = st.Upper;
    const std::int32_t n = st.Length();
    std::int32_t i = st.Pos;
    // Every token starts with one of these letters, or is fractional seconds after one.
    if (!st.HasDate && !st.HasTime &&
        upper.find_first_of(u"DYMHSA", static_cast<size_t>(i)) == std::u16string_view::npos) {
        return false;
    }
    std::u16string pattern;
    bool tokenRead = false;
    int fracDigits = 0;
    bool seconds = false;
    bool afterSeconds = false;
    // Kept because the loop sets the flags before it is known whether the run counts.
    const bool hadDate = st.HasDate, hadTime = st.HasTime;

    while (i < n) {
        if (ReadLocaleTag(st, i, pattern, true)) continue;
        const char16_t c = upper[i];
        if (c == u'D' || c == u'Y') st.HasDate = true;
        // After an hour, "m" stands for minutes and marks a time; otherwise it marks a date.
        if (c == u'M') (afterHour ? st.HasTime : st.HasDate) = true;
        if (c == u'H' || c == u'S') st.HasTime = true;
        if (c == u'H') afterHour = true;
        // Only a time separator may stand between the seconds and such minutes.
        if (c != u'S' && c != u'M' && c != u':') afterSeconds = false;

        if (c == u'M') {
            size_t count = 1;
            while (i + count < static_cast<size_t>(n) && upper[i + count] == u'M')
                ++count;
            // Right after seconds too, "m" is minutes ("s:m").
            if (!afterHour && !(afterSeconds && count <= 2) && !IsMinuteToken(upper, i + count, count)) {
                if (count == 5) {
                    pattern += kMonthLetter;
                } else {
                    pattern.append(count, u'm');
                }
            } else {
                // Minutes are written as "n", which the pattern language reads as minutes wherever
                // it stands, so the compiler need not repeat the decision made here. Clearing
                // afterHour lets a second "m" in "h:mm m" be a month again.
                pattern.append(count, u'n');
                afterHour = false;
            }
            tokenRead = true;
            afterSeconds = false;
            i += static_cast<std::int32_t>(count);
            continue;
        }
        if (StartsWithUpper(upper, i, u"AM/PM")) {
            const TFormatSettings& s = st.Settings.Get();
            pattern += MatchAmPmCase(text.substr(i, 5), s.TimeAMString, s.TimePMString);
            tokenRead = true;
            i += 5;
            continue;
        }
        if (StartsWithUpper(upper, i, u"A/P")) {
            // "a/p" shows its letters as written.
            pattern.append(text.substr(i, 3));
            tokenRead = true;
            i += 3;
            continue;
        }
        bool endRun = false;
        switch (c) {
        case u'H': {
            std::int32_t end = i;
            while (end < n && upper[end] == u'H')
                ++end;
            // The run ends at fractional seconds, so in "h:mm:ss.00 AM/PM" the compiler would not
            // see the AM/PM. Looking ahead in the full section and writing the special letter
            // carries that knowledge over.
            pattern.append(static_cast<size_t>(end - i),
                           AmPmFollows(upper, static_cast<size_t>(end)) ? kHour12Letter : u'H');
            tokenRead = true;
            i = end;
            break;
        }
        case u'F':
        case u'Z':
        case u'T':
        case u'G':
            // These are plain characters in this section, but "z", "t" and "g" would be compiled
            // as tokens if they were passed on bare.
            AppendPatternLiteral(pattern, text.substr(i, 1));
            ++i;
            break;
        case u'S':
            seconds = true;
            afterSeconds = true;
            [[fallthrough]];
        case u'D':
        case u'Y':
            // Letters are added one by one, so a run such as "yyyy" builds up again in the pattern
            // and the compiler counts its length.
            pattern += LowerAscii(c);
            tokenRead = true;
            ++i;
            break;
        case u'\\':
            if (i + 1 < n) {
                // An escaped character outside the basic plane takes two units, which must stay
                // together.
                const std::int32_t units = IsHighSurrogate(text[i + 1]) && i + 2 < n ? 2 : 1;
                AppendPatternLiteral(pattern, text.substr(i + 1, units));
                i += 1 + units;
            } else {
                ++i;
            }
            break;
        case u'"': {
            const size_t close = text.find(u'"', static_cast<size_t>(i + 1));
            if (close == std::u16string_view::npos) {
                pattern.append(text.substr(i));
                // The missing end quote is added so that the pattern stays well formed when
                // compiled.
                pattern += u'"';
                i = n;
            } else {
                pattern.append(text.substr(i, close - i + 1));
                i = static_cast<std::int32_t>(close + 1);
            }
            break;
        }
        case u'[':
            // Locale tags were already tried at the top of the loop, so this bracket is something
            // else. The position stays on it for the caller.
            endRun = true;
            break;
        case u'.':
            // Fractional seconds; a point no "0" follows is a plain separator ("hh.mm" shows minutes).
            if ((st.HasDate || st.HasTime) && i + 1 < n && text[i + 1] == u'0') {
                const char16_t sep = TDevuRerFormatSettings::Current().Settings().DecimalSeparator;
                AppendPatternLiteral(pattern, std::u16string(1, sep));
                ++i;
                while (i < n && text[i] == u'0') {
                    // All zeros are consumed, but no more than three digits are kept, as many as
                    // milliseconds have.
                    if (fracDigits < 3) ++fracDigits;
                    ++i;
                }
                tokenRead = true;
                // The fraction is not part of the pattern: RenderDateTimeRun appends it after the
                // pieces, so nothing else may follow in this run.
                endRun = true;
            } else {
                pattern += u'.';
                ++i;
            }
            break;
        case u'_':
            // The underscore and the character after it are replaced by one space. The limit to n
            // covers an underscore at the very end.
            pattern += u' ';
            i = std::min(i + 2, n);
            break;
        case u'*':
            // The character to repeat is shown just once.
            if (i + 1 < n) AppendPatternLiteral(pattern, text.substr(i + 1, 1));
            i = std::min(i + 2, n);
            break;
        case u'\'':
            // A literal in number formats, but a quote in the pattern language.
            AppendPatternLiteral(pattern, u"'");
            ++i;
            break;
        default:
            if (text[i] == kMonthLetter) {
                AppendPatternLiteral(pattern, text.substr(i, 1));
            } else {
                pattern += text[i];
            }
            ++i;
            break;
        }
        if (endRun) break;
    }
    // Literals alone do not make a date run.
    if (!tokenRead) {
        st.HasDate = hadDate;
        st.HasTime = hadTime;
        return false;
    }
    step.Pattern = std::move(pattern);
    step.FracDigits = fracDigits;
    step.ShowsSeconds = seconds || fracDigits > 0;
    const TFormatSettings& s = st.Settings.Get();
    step.Settings = &s;
    // Shared ownership keeps the settings alive as long as the step, which otherwise holds only a
    // plain pointer to them.
    step.OwnSettings = st.Settings.Shared();
    if (s.TimeAMString.empty() || s.TimePMString.empty()) {
        auto withAmPm = std::make_shared<TFormatSettings>(s);
        if (withAmPm->TimeAMString.empty()) withAmPm->TimeAMString = u"AM";
        if (withAmPm->TimePMString.empty()) withAmPm->TimePMString = u"PM";
        // The pointer must be taken before the move on the next line, which leaves withAmPm empty.
        step.Settings = withAmPm.get();
        step.OwnSettings = std::move(withAmPm);
    }
    // Compiling comes after the settings are final, because the pieces copy strings such as
    // separators and AM/PM texts out of them.
    step.Pieces = CompileDatePattern(step.Pattern, *step.Settings);
    step.Fixed = FixedDateLayout(step.Pieces);
    st.Pos = i;
    return true;
}

bool RenderDateTimeRun(const TDateRunStep& step, bool dates1904, const TTimeValue& time, std::u16string& out) {
    if (!time.HasTicks || (time.Ticks < 0 && !dates1904)) return false;
    if (!DvrDateTime::IsValidOADate(dates1904, std::fabs(time.Serial))) return false;
    TDateTimeParts parts;
    int dayOfWeek = 0;
    std::int64_t subTicks = 0;
    if (!SerialParts(dates1904, time, parts, dayOfWeek, subTicks)) return false;
    // RenderFixedDate writes nothing when it refuses a year below 1000, so the pieces can start
    // afresh without doubling text.
    if (!step.Fixed.Usable || !RenderFixedDate(step.Fixed, parts, out)) {
        RenderDatePieces(step.Pieces, *step.Settings, parts, dayOfWeek, out);
    }
    if (step.FracDigits > 0) {
        // The ticks count at least as many digits as this run shows.
        std::int64_t per = 1;
        for (int k = 0; k < step.FracDigits; ++k)
            per *= 10;
        // Digits are cut, not rounded: with 1000 ticks per second, 456 sub-ticks and two digits,
        // the divisor is 10 and the result 45. The padding in AppendNumber keeps leading zeros, so
        // 7 of 100 shows as "07".
        const std::int64_t digits = time.PerSecond >= per ? subTicks / (time.PerSecond / per) : subTicks;
        AppendNumber(out, digits, step.FracDigits);
    }
    return true;
}

// ---- built-in formats that follow the locale ----

namespace {

bool IsDateLetter(char16_t c) {
    const char16_t u = UpperAscii(c);
    return u == u'D' || u == u'M' || u == u'Y';
}

// Takes the one character after the first group of date letters. "dd.MM.yyyy" gives an escaped
// point; a slash, or no separator at all, gives a bare "/", which follows the date separator of
// the settings when shown.
std::u16string DateSeparatorFromPattern(std::u16string_view pattern) {
    size_t i = 0;
    while (i < pattern.size() && !IsDateLetter(pattern[i]))
        ++i;
    while (i < pattern.size() && IsDateLetter(pattern[i]))
        ++i;
    if (i >= pattern.size() || pattern[i] == u'/') return u"/";
    return std::u16string(u"\\") + pattern[i];
}

// "HH:mm" answers yes and "h:mm" no. A pattern without any hour counts as two digits.
bool HoursHaveTwoDigits(std::u16string_view pattern) {
    size_t h = 0;
    while (h < pattern.size() && UpperAscii(pattern[h]) != u'H')
        ++h;
    if (h >= pattern.size()) return true;
    if (h + 1 >= pattern.size()) return false;
    return UpperAscii(pattern[h + 1]) == u'H';
}

// "HH:mm" gives a bare colon and "HH.mm" an escaped point. When a time letter follows the hours
// directly, or nothing does, the hours and minutes are joined without a separator.
std::u16string TimeSeparatorFromPattern(std::u16string_view pattern) {
    size_t i = 0;
    while (i < pattern.size() && UpperAscii(pattern[i]) != u'H')
        ++i;
    if (i >= pattern.size()) return u"";
    while (i < pattern.size() && UpperAscii(pattern[i]) == u'H')
        ++i;
    if (i >= pattern.size()) return u"";
    const char16_t u = UpperAscii(pattern[i]);
    if (u == u'H' || u == u'M' || u == u'S' || u == u'T') return u"";
    if (pattern[i] == u':') return u":";
    return std::u16string(u"\\") + pattern[i];
}

} // namespace

// Rebuilds the current short date pattern in number format syntax, keeping only its order,
// separator and digit counts. "d.M.yyyy" has first letter D, one day and one month letter and four
// year letters, so it becomes "d\.m\.yyyy".
std::u16string ShortDateFormatString() {
    const std::u16string pattern = TDevuRerFormatSettings::Current().Settings().ShortDateFormat;
    const std::u16string sep = DateSeparatorFromPattern(pattern);
    int years = 0, months = 0, days = 0;
    char16_t first = 0;
    for (char16_t c : pattern) {
        const char16_t u = UpperAscii(c);
        if (u == u'Y') {
            ++years;
        } else if (u == u'M') {
            ++months;
        } else if (u == u'D') {
            ++days;
        } else {
            continue;
        }
        if (first == 0) first = u;
    }
    // Without any date letter there is no order to follow, so a fixed format is returned.
    if (first == 0) return u"mm/dd/yyyy";
    const std::u16string y = years < 4 ? u"yy" : u"yyyy";
    const std::u16string m = months < 2 ? u"m" : u"mm";
    const std::u16string d = days < 2 ? u"d" : u"dd";
    if (first == u'D') return d + sep + m + sep + y;
    if (first == u'M') return m + sep + d + sep + y;
    // Only the first letter is looked at, so a pattern that starts with the year always gives
    // year, month, day.
    return y + sep + m + sep + d;
}

// Only the hour width and the first separator come from the long time pattern; seconds and AM/PM
// are left out. With "HH:mm:ss" and the date "d.M.yyyy", the result is "d\.m\.yyyy hh:mm".
std::u16string ShortDateTimeFormatString() {
    const std::u16string longTime = TDevuRerFormatSettings::Current().Settings().LongTimeFormat;
    return ShortDateFormatString() + u" " + (HoursHaveTwoDigits(longTime) ? u"hh" : u"h") +
           TimeSeparatorFromPattern(longTime) + u"mm";
}

} // namespace sorvelin::engine
