/*
 * Case mapping, searching, comparing, slicing and splitting of UTF-16 text. An integer mode picks
 * the rule: searches first map both texts through ForSearch and then match code units, while
 * StringEquals and CompareStrCmp go to an ordinal, ASCII or collator comparison. The locale-aware
 * paths share one cache per thread, which CurrentLocale refreshes whenever the current format
 * settings name another culture. Slicing functions check their indexes through CheckRange before
 * touching the text, so bad positions surface as RangeCheck errors.
 */
#include "engine/foundation/TextUtils.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bitset>
#include <memory>

namespace sorvelin::engine {

namespace {

char16_t TextUtilsAsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}
char16_t TextUtilsAsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool IsAscii(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

// The ICU locale id of the current culture, kept per thread while the culture stays.
struct LocaleCache {
    std::u16string Name;
    std::string IcuId;
    // Only Turkish, Azerbaijani and Lithuanian fill this. Under "tr", for example, "i" uppercases
    // to U+0130, so even pure ASCII text must go through ICU there.
    std::string CaseId; // "" unless the language has its own case rules
    // Slot 0 counts case, slot 1 ignores it. Both are opened on first use by Collator and closed
    // by the cache.
    std::unique_ptr<UCollator, void (*)(UCollator*)> Collators[2] = {{nullptr, ucol_close}, {nullptr, ucol_close}};
};

// The reference stays valid for the life of the thread, but its contents are rewritten by the
// first call after a culture change, so don't hold on to strings or collators taken from it across
// such a change.
LocaleCache& CurrentLocale() {
    thread_local LocaleCache cache;
    thread_local bool filled = false;
    const std::u16string& name = TDevuRerFormatSettings::Current().LocaleName();
    if (!filled || cache.Name != name) {
        cache.Name = name;
        std::string tag;
        // The ICU call takes a narrow tag, so a character outside ASCII becomes an underscore
        // instead of being cut to its low byte.
        for (char16_t c : name)
            tag.push_back(c < 0x80 ? static_cast<char>(c) : '_');
        char id[ULOC_FULLNAME_CAPACITY] = "";
        UErrorCode status = U_ZERO_ERROR;
        uloc_forLanguageTag(tag.c_str(), id, sizeof id, nullptr, &status);
        cache.IcuId = U_SUCCESS(status) ? id : "";
        char lang[ULOC_LANG_CAPACITY] = "";
        status = U_ZERO_ERROR;
        uloc_getLanguage(cache.IcuId.c_str(), lang, sizeof lang, &status);
        const std::string_view l(lang);
        cache.CaseId = (l == "tr" || l == "az" || l == "lt") ? std::string(l) : std::string();
        // The open collators belong to the previous culture; without the reset, Collator would go
        // on handing them out.
        cache.Collators[0].reset();
        cache.Collators[1].reset();
        filled = true;
    }
    return cache;
}

// Returns a collator that the cache owns; callers must not close it. It can be null when neither
// open succeeds, and the next call then tries again.
UCollator* Collator(bool ignoreCase) {
    LocaleCache& loc = CurrentLocale();
    auto& slot = loc.Collators[ignoreCase ? 1 : 0];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open(loc.IcuId.c_str(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
        }
        // Secondary strength drops case differences but keeps accents: "a" equals "A" and still
        // differs from "á".
        if (c && ignoreCase) ucol_setStrength(c, UCOL_SECONDARY);
        slot.reset(c);
    }
    return slot.get();
}

// Without a collator the order falls back to plain code units, where case counts even if
// ignoreCase is set. Lengths are passed explicitly because a view need not end in a null
// character.
int LocaleCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    UCollator* c = Collator(ignoreCase);
    if (!c) return a < b ? -1 : (a > b ? 1 : 0);
    const UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                            reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// Maps the whole text by the rules of the user's language. ASCII text takes a shortcut unless
// CaseId is set, and a failing ICU call gives the text back unchanged.
std::u16string IcuCase(std::u16string_view text, bool upper) {
    const std::string& locale = CurrentLocale().CaseId;
    if (locale.empty() && IsAscii(text)) {
        std::u16string out(text);
        for (char16_t& c : out)
            c = upper ? TextUtilsAsciiUpper(c) : TextUtilsAsciiLower(c);
        return out;
    }
    // Mapping can lengthen a text, so there is some slack and one retry. Nine "ß" uppercase to 18
    // units, but the first buffer holds 17; ICU reports the needed 18 and the second pass fits
    // exactly. The missing terminator then is only a warning, which U_FAILURE does not count.
    std::u16string out(text.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        auto* dest = reinterpret_cast<UChar*>(out.data());
        const auto* src = reinterpret_cast<const UChar*>(text.data());
        const int32_t cap = static_cast<int32_t>(out.size());
        const int32_t n =
            upper ? u_strToUpper(dest, cap, src, static_cast<int32_t>(text.size()), locale.c_str(), &status)
                  : u_strToLower(dest, cap, src, static_cast<int32_t>(text.size()), locale.c_str(), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return std::u16string(text);
        out.resize(static_cast<size_t>(n));
        return out;
    }
    return std::u16string(text);
}

std::u16string AsciiCase(std::u16string_view text, bool upper) {
    std::u16string out(text);
    for (char16_t& c : out)
        c = upper ? TextUtilsAsciiUpper(c) : TextUtilsAsciiLower(c);
    return out;
}

// The standard compare promises only a sign, while callers here rely on exactly -1, 0 or 1.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int OrdinalCompare(std::u16string_view a, std::u16string_view b) {
    return Sign(a.compare(b));
}

// Folding goes to upper case, which decides where the characters between "Z" and "a" sort: "a"
// becomes 0x41 and so comes before "_" (0x5F), although its own code 0x61 is higher. When one text
// is a prefix of the other, the shorter comes first.
int AsciiCaseCompare(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = TextUtilsAsciiUpper(a[i]), y = TextUtilsAsciiUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Both texts as a search compares them under a mode.
std::u16string ForSearch(std::u16string_view s, int mode) {
    switch (mode) {
    case 1:
    case 5:
        return AsciiCase(s, true);
    case 3:
        return IcuCase(s, true);
    // Mode 2 lands here too: a search in that mode matches exact code units, whereas StringEquals
    // in mode 2 asks the collator.
    default:
        return std::u16string(s);
    }
}

bool IgnoresCase(int mode) {
    return mode == 1 || mode == 3 || mode == 5;
}

// The 64-bit parameters keep index + count from overflowing when both come from 32-bit values. An
// index equal to the size passes with count 0, which lets StrInsert append and SubstringFrom
// return an empty text.
void CheckRange(std::int64_t index, std::int64_t count, std::size_t size) {
    if (index < 0 || count < 0 || index + count > static_cast<std::int64_t>(size))
        throw EDevuRerException(TEngineError::RangeCheck);
}

} // namespace

// ---- characters ----

bool IsLetterChar(char16_t c) {
    return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}
bool IsDigitChar(char16_t c) {
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}
bool IsLetterOrDigitChar(char16_t c) {
    return IsLetterChar(c) || IsDigitChar(c);
}

bool IsWhiteSpaceChar(char16_t c) {
    // Tab to CR and U+0085 are control characters in Unicode, not separators, so the category test
    // below would miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0) return true;
    return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

bool IsLowControlChar(std::int32_t code) {
    return code >= 0 && code <= 13;
}

// Uses the one-to-one mapping, so the length never changes. A result that does not fit one code
// unit leaves the character as it was.
char16_t LowerChar(char16_t c) {
    const UChar32 r = u_tolower(c);
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}
char16_t UpperChar(char16_t c) {
    const UChar32 r = u_toupper(c);
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}
char16_t LowerCharLoc(char16_t c, std::int32_t) {
    return LowerChar(c);
}
char16_t UpperCharLoc(char16_t c, std::int32_t) {
    return UpperChar(c);
}

bool IsSurrogatePairAt(std::u16string_view text, std::int32_t index) {
    // Adding 1 to the index, rather than subtracting 1 from the size, keeps an empty text from
    // wrapping around.
    if (index < 0 || static_cast<size_t>(index) + 1 >= text.size()) return false;
    return U16_IS_LEAD(text[index]) && U16_IS_TRAIL(text[index + 1]);
}

char32_t CodePointAt(std::u16string_view text, std::int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= text.size()) throw EDevuRerException(TEngineError::RangeCheck);
    const char16_t c = text[index];
    if (!U16_IS_SURROGATE(c)) return c;
    // The index must be at the leading half. For U+1F600, stored as D83D DE00, index 0 gives the
    // code point and index 1 throws.
    if (!IsSurrogatePairAt(text, index)) throw EDevuRerException(TEngineError::RangeCheck);
    return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(c, text[index + 1]));
}

std::u16string CodePointToText(char32_t cp) {
    if (cp > 0x10FFFF) throw EDevuRerException(TEngineError::RangeCheck);
    if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
    return {static_cast<char16_t>(U16_LEAD(cp)), static_cast<char16_t>(U16_TRAIL(cp))};
}

// ---- case ----

std::u16string ToLowerStr(std::u16string_view text, bool userLocale) {
    return userLocale ? IcuCase(text, false) : AsciiCase(text, false);
}
std::u16string ToUpperStr(std::u16string_view text, bool userLocale) {
    return userLocale ? IcuCase(text, true) : AsciiCase(text, true);
}
std::u16string ToLowerInv(std::u16string_view text) {
    return AsciiCase(text, false);
}
std::u16string ToUpperInv(std::u16string_view text) {
    return AsciiCase(text, true);
}

// These mode numbers are not the comparison modes: 1 means the user locale here, but ASCII case
// folding in searches and comparisons.
std::u16string ToUpperMode(std::u16string_view text, int mode) {
    if (mode == 0) return AsciiCase(text, true);
    if (mode == 1) return IcuCase(text, true);
    return std::u16string(text);
}

// ---- texts ----

bool IsEmptyStr(std::u16string_view text) {
    return text.empty();
}

// Width counts code units. "42" padded to 5 with "0" gives "00042"; a text already that wide is
// returned whole, never cut.
std::u16string PadLeftChar(std::u16string_view text, std::int32_t width, char16_t ch) {
    std::u16string out;
    if (width > static_cast<std::int32_t>(text.size())) out.assign(static_cast<size_t>(width) - text.size(), ch);
    out.append(text);
    return out;
}

// Scans left to right without overlaps and never looks inside inserted text: replacing "aa" by "b"
// in "aaa" gives "ba".
std::u16string StrReplaceAll(std::u16string_view text, std::u16string_view oldText, std::u16string_view newText) {
    // An empty search text would match at every position without moving forward, and the loop
    // would not end.
    if (oldText.empty()) return std::u16string(text);
    std::u16string out;
    size_t pos = 0;
    while (true) {
        const size_t hit = text.find(oldText, pos);
        if (hit == std::u16string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(newText);
        pos = hit + oldText.size();
    }
    out.append(text.substr(pos));
    return out;
}

void StrRemove(std::u16string& text, std::int32_t index, std::int32_t count) {
    CheckRange(index, count, text.size());
    text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
}

void StrInsert(std::u16string& text, std::int32_t index, std::u16string_view value) {
    CheckRange(index, 0, text.size());
    text.insert(static_cast<size_t>(index), value);
}

std::u16string SubstringCount(std::u16string_view text, std::int32_t index, std::int32_t count) {
    // A count running past the end throws, where substr alone would quietly shorten it: index 1
    // and count 3 on "abc" is an error.
    CheckRange(index, count, text.size());
    return std::u16string(text.substr(static_cast<size_t>(index), static_cast<size_t>(count)));
}

std::u16string SubstringFrom(std::u16string_view text, std::int32_t index) {
    CheckRange(index, 0, text.size());
    return std::u16string(text.substr(static_cast<size_t>(index)));
}

std::u16string CharArrayToStr(std::span<const char16_t> chars) {
    return std::u16string(chars.begin(), chars.end());
}

// A match must lie wholly inside the window, yet the result counts from the start of the full
// text. Searching "abcabc" for "bc" with start 2 and count 4 looks at "cabc", hits at 2 and
// returns 4.
std::int32_t IndexOfStrRange(std::u16string_view text, std::u16string_view sub, std::int32_t start, std::int32_t count,
                             int mode) {
    CheckRange(start, count, text.size());
    if (sub.empty()) return start;
    const std::u16string t = ForSearch(text.substr(static_cast<size_t>(start), static_cast<size_t>(count)), mode);
    const std::u16string s = ForSearch(sub, mode);
    const size_t hit = t.find(s);
    // Case mapping can change lengths only outside ASCII under mode 3; positions
    // are those of the mapped text then, as for any caller comparing mapped texts.
    return hit == std::u16string::npos ? -1 : start + static_cast<std::int32_t>(hit);
}

std::int32_t IndexOfStrFrom(std::u16string_view text, std::u16string_view sub, std::int32_t start, int mode) {
    CheckRange(start, 0, text.size());
    return IndexOfStrRange(text, sub, start, static_cast<std::int32_t>(text.size()) - start, mode);
}

std::int32_t IndexOfStr(std::u16string_view text, std::u16string_view sub, int mode) {
    return IndexOfStrFrom(text, sub, 0, mode);
}

std::int32_t LastIndexOfStrFrom(std::u16string_view text, std::u16string_view sub, std::int32_t start, int mode) {
    // Answered before the range check, because no start is valid in an empty text.
    if (text.empty()) return sub.empty() ? 0 : -1;
    if (start < 0 || static_cast<size_t>(start) >= text.size()) throw EDevuRerException(TEngineError::RangeCheck);
    if (sub.empty()) return start;
    // Start is the last position a match may cover, hence the + 1. For "abc" in "abcabc", start 4
    // searches "abcab" and gives 0, while start 5 gives 3.
    const std::u16string t = ForSearch(text.substr(0, static_cast<size_t>(start) + 1), mode);
    const std::u16string s = ForSearch(sub, mode);
    const size_t hit = t.rfind(s);
    return hit == std::u16string::npos ? -1 : static_cast<std::int32_t>(hit);
}

std::int32_t LastIndexOfStr(std::u16string_view text, std::u16string_view sub, int mode) {
    // An empty search text is found one past the last character here, whereas LastIndexOfStrFrom
    // returns its start.
    if (sub.empty()) return static_cast<std::int32_t>(text.size());
    if (text.empty()) return -1;
    return LastIndexOfStrFrom(text, sub, static_cast<std::int32_t>(text.size()) - 1, mode);
}

namespace {
// A first test on the low byte of each character, then the full code unit.
struct CharSet {
    std::bitset<256> Low;
    // Only a view, so the characters passed in must outlive the set.
    std::u16string_view Chars;
    explicit CharSet(std::u16string_view chars) : Chars(chars) {
        for (char16_t c : chars)
            Low.set(c & 0xFF);
    }
    // Characters can share a low byte, as "A" (0x0041) and U+0141 do, so a hit in the bitset must
    // be confirmed; a miss is final.
    bool Has(char16_t c) const { return Low.test(c & 0xFF) && Chars.find(c) != std::u16string_view::npos; }
};
} // namespace

// Does not throw on odd positions: a negative start counts as 0, and one past the end finds
// nothing.
std::int32_t IndexOfAnyChar(std::u16string_view text, std::u16string_view chars, std::int32_t start) {
    if (start < 0) start = 0;
    const CharSet set(chars);
    for (size_t i = static_cast<size_t>(start); i < text.size(); ++i) {
        if (set.Has(text[i])) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t IndexOfAnyChar(std::u16string_view text, std::u16string_view chars) {
    return IndexOfAnyChar(text, chars, 0);
}

std::int32_t IndexOfAnyCharRange(std::u16string_view text, std::u16string_view chars, std::int32_t count) {
    const CharSet set(chars);
    // Signed, so the loop can step down to -1 and stop. A count beyond the text is clamped, and 0
    // searches nothing. With "/" in "a/b/c" and count 3, the scan begins at "b" and returns 1.
    std::int64_t i = count < 0 ? static_cast<std::int64_t>(text.size()) - 1
                               : std::min<std::int64_t>(count, static_cast<std::int64_t>(text.size())) - 1;
    for (; i >= 0; --i) {
        if (set.Has(text[static_cast<size_t>(i)])) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Gives one part more than there are separators: "a;;b" yields "a", "" and "b", and an empty text
// yields a single empty part.
std::vector<std::u16string> SplitString(std::u16string_view text, std::u16string_view separators) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (separators.find(text[i]) != std::u16string_view::npos) {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

std::vector<std::u16string> SplitStringOpt(std::u16string_view text, std::u16string_view separators, bool removeEmpty) {
    // The white-space default does not apply on this path; with no separators given, the text
    // comes back as one part.
    if (!removeEmpty) return SplitString(text, separators);
    auto isSeparator = [&](char16_t c) {
        return separators.empty() ? IsWhiteSpaceChar(c) : separators.find(c) != std::u16string_view::npos;
    };
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !isSeparator(text[i]))
            ++i;
        // After trailing separators nothing is left between start and i, and this test keeps that
        // empty part out. A text made only of separators gives an empty list.
        if (i > start) parts.emplace_back(text.substr(start, i - start));
    }
    return parts;
}

bool StartsWithStr(std::u16string_view text, std::u16string_view prefix) {
    return text.starts_with(prefix);
}
bool EndsWithStr(std::u16string_view text, std::u16string_view suffix) {
    return text.ends_with(suffix);
}

bool StartsWithCmp(std::u16string_view text, std::u16string_view prefix, int mode) {
    if (!IgnoresCase(mode)) return text.starts_with(prefix);
    // ASCII folding keeps lengths, so a longer prefix can't match. Mode 3 can lengthen the text:
    // "ß" becomes "SS" and does start with "SS", so the shortcut is not taken there.
    if (prefix.size() > text.size() && mode != 3) return false;
    // The view refers to a temporary string, which lives until the end of this statement; don't
    // split it into a stored view.
    return std::u16string_view(ForSearch(text, mode)).starts_with(ForSearch(prefix, mode));
}

bool EndsWithCmp(std::u16string_view text, std::u16string_view suffix, int mode) {
    if (!IgnoresCase(mode)) return text.ends_with(suffix);
    if (suffix.size() > text.size() && mode != 3) return false;
    return std::u16string_view(ForSearch(text, mode)).ends_with(ForSearch(suffix, mode));
}

bool StringEquals(std::u16string_view a, std::u16string_view b, int mode) {
    switch (mode) {
    case 0:
    case 4:
        return a == b;
    case 1:
    case 5:
        return a.size() == b.size() && AsciiCaseCompare(a, b) == 0;
    // No length test for the locale modes: a collator can find texts of different length equal,
    // such as "é" as one character and as "e" followed by a combining accent.
    case 2:
        return LocaleCompare(a, b, false) == 0;
    case 3:
        return LocaleCompare(a, b, true) == 0;
    default:
        return false;
    }
}

int CompareStrCmp(std::u16string_view a, std::u16string_view b, int mode) {
    switch (mode) {
    case 0:
    case 4:
        return OrdinalCompare(a, b);
    case 1:
    case 5:
        return AsciiCaseCompare(a, b);
    case 2:
        return LocaleCompare(a, b, false);
    case 3:
        return LocaleCompare(a, b, true);
    default:
        return 0;
    }
}

// Only the start positions are checked strictly. The length is an upper limit that substr shortens
// at the end of each text, so "abc" from 1 with length 10 compares "bc".
int CompareSubstr(std::u16string_view a, std::int32_t indexA, std::u16string_view b, std::int32_t indexB,
                  std::int32_t length, int mode) {
    if (indexA < 0 || indexB < 0 || length < 0 || static_cast<size_t>(indexA) > a.size() ||
        static_cast<size_t>(indexB) > b.size()) {
        throw EDevuRerException(TEngineError::RangeCheck);
    }
    return CompareStrCmp(a.substr(static_cast<size_t>(indexA), static_cast<size_t>(length)),
                         b.substr(static_cast<size_t>(indexB), static_cast<size_t>(length)), mode);
}

// The number of elements decides first, whatever the texts say: {"z"} sorts before {"a", "b"}.
int CompareStringArrays(std::span<const std::u16string> a, std::span<const std::u16string> b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        const int c = OrdinalCompare(a[i], b[i]);
        if (c != 0) return c;
    }
    return 0;
}

std::int32_t PackStrCode(std::u16string_view text) {
    const size_t n = std::min<size_t>(text.size(), 8);
    std::uint32_t code = 0;
    for (size_t i = 1; i <= n; ++i) {
        // The remainder keeps the shift below the 32-bit width, as a larger one would be
        // undefined. Up to four characters get a byte each; with eight, the fifth is added onto
        // the first at shift 24, so longer texts can share a code.
        code += static_cast<std::uint32_t>(text[i - 1] & 0xFF) << ((8 * (n - i)) % 32);
    }
    return static_cast<std::int32_t>(code);
}

// Returns a view into the caller's text, which must stay alive. U+00A0 lies above a space and is
// kept, though IsWhiteSpaceChar accepts it.
std::u16string_view TrimText(std::u16string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && text[a] <= u' ')
        ++a;
    while (b > a && text[b - 1] <= u' ')
        --b;
    return text.substr(a, b - a);
}

} // namespace sorvelin::engine
