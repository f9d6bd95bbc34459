#include "grid/CSVText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvelin::grid {

void AppendDoubledQuotes(std::u16string& out, std::u16string_view s) {
    for (char16_t c : s) {
        out.push_back(c);
        if (c == u'"') out.push_back(c);
    }
}

void AppendUndoubled(std::u16string& out, char16_t ch, std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] == ch && i + 1 < s.size() && s[i + 1] == ch) ++i;
    }
}

size_t FindClosingQuote(char16_t q, std::u16string_view s) {
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == q) {
            if (i + 1 == s.size()) return i + 1;
            ++run;
        } else {
            if (run % 2 == 1) return i; // 1-based position of the run's last quote
            run = 0;
        }
    }
    return 0;
}

namespace {
constexpr std::array<char16_t, 10> kCandidates = {u',', u';', u'#', u'\t', u'|', u'@', u'*', u'-', u'+', u'&'};

struct TCounts {
    std::array<size_t, kCandidates.size()> Outside{}, All{};
};

// Both counts of every candidate in one pass over the line.
template <class Ch> TCounts CountCandidates(std::basic_string_view<Ch> line) {
    std::array<int8_t, 128> index;
    index.fill(-1);
    for (size_t k = 0; k < kCandidates.size(); ++k)
        index[kCandidates[k]] = static_cast<int8_t>(k);
    TCounts c;
    char16_t open = 0; // the quote of the quoted part we are in
    for (const Ch unit : line) {
        const auto ch = static_cast<std::make_unsigned_t<Ch>>(unit);
        if (ch >= 128) continue;
        if (ch == u'"' || ch == u'\'') {
            if (!open)
                open = ch;
            else if (ch == open)
                open = 0;
            continue;
        }
        const int k = index[ch];
        if (k < 0) continue;
        ++c.All[static_cast<size_t>(k)];
        if (!open) ++c.Outside[static_cast<size_t>(k)];
    }
    if (open) c.Outside = c.All; // ends inside a quoted part: everything counts
    return c;
}

bool IsUsualSeparator(char16_t c) {
    return c == u',' || c == u';' || c == u'\t' || c == u'|';
}

// Whether the line's first character other than a space is c.
template <class Ch> bool LineStartsWith(std::basic_string_view<Ch> line, char16_t c) {
    const size_t at = line.find_first_not_of(Ch(' '));
    return at != line.npos && static_cast<std::make_unsigned_t<Ch>>(line[at]) == c;
}

// Whether c stands between two digits somewhere in the line: in a date, a range or a phone
// number it joins, it does not separate.
template <class Ch> bool BetweenDigits(std::basic_string_view<Ch> line, char16_t c) {
    auto digit = [](Ch u) { return u >= Ch('0') && u <= Ch('9'); };
    for (size_t i = 1; i + 1 < line.size(); ++i)
        if (static_cast<std::make_unsigned_t<Ch>>(line[i]) == c && digit(line[i - 1]) && digit(line[i + 1]))
            return true;
    return false;
}

template <class Ch> char16_t DetectSeparator(std::basic_string_view<Ch> line1, std::basic_string_view<Ch> line2) {
    const TCounts a = CountCandidates(line1), b = CountCandidates(line2);
    using TMember = std::array<size_t, kCandidates.size()> TCounts::*;
    // The usual separators: where either line holds one outside quotes, the separator is one
    // of them. The other candidates are common inside texts (signs, dates, codes, e-mail
    // addresses, error values), so they never win over these.
    bool usual = false;
    for (size_t k = 0; k < kCandidates.size(); ++k)
        usual |= IsUsualSeparator(kCandidates[k]) && (a.Outside[k] > 0 || b.Outside[k] > 0);
    char16_t sep = 0;
    size_t best = 0;
    for (TMember counts : {&TCounts::Outside, &TCounts::All}) {
        for (size_t k = 0; k < kCandidates.size(); ++k) {
            const char16_t c = kCandidates[k];
            if (IsUsualSeparator(c) != usual) continue;
            // One of the others separates only where both lines hold it alike, neither
            // starting with it (a sign, an error value or a bullet is no separator) nor
            // holding it between digits (ISO dates, ranges).
            if (!usual && (LineStartsWith(line1, c) || LineStartsWith(line2, c) || BetweenDigits(line1, c) ||
                           BetweenDigits(line2, c)))
                continue;
            const size_t n = (a.*counts)[k];
            if (n == (b.*counts)[k] && n > best) {
                sep = c;
                best = n;
            }
        }
        if (best) return sep;
    }
    if (!usual) return 0; // one column
    for (size_t k = 0; k < kCandidates.size(); ++k) {
        if (!IsUsualSeparator(kCandidates[k])) continue;
        const size_t x = a.All[k], y = b.All[k];
        if (x > best || y > best) {
            sep = kCandidates[k];
            best = std::max(x, y);
        }
    }
    return sep;
}
} // namespace

char16_t DetectCSVSeparator(std::u16string_view line1, std::u16string_view line2) {
    return DetectSeparator(line1, line2);
}

char16_t DetectCSVSeparator(std::string_view line1, std::string_view line2) {
    return DetectSeparator(line1, line2);
}

// ---------------------------------------------------------------- scanning
// Sixteen units at a time where SSE2 is there (always on x86-64), one at a time
// otherwise and for the last few units of a text.

namespace {
template <class Ch> void ScanTail(const Ch* p, const Ch* end, const Ch* base, TLineScan& r) {
    for (; p < end; ++p) {
        const Ch c = *p;
        if (c == '\r' || c == '\n') break;
        if (c == '"') {
            r.OddQuotes = !r.OddQuotes;
            r.Quotes = true;
        }
        if constexpr (sizeof(Ch) == 1) r.High |= static_cast<unsigned char>(c) >= 0x80;
    }
    r.End = static_cast<size_t>(p - base);
}

#if defined(__SSE2__)
// Masks of the breaks, quotes and high units among the sixteen units at p.
inline void BlockMasks(const char* p, unsigned& breaks, unsigned& quotes, unsigned& high) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i brk = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    breaks = static_cast<unsigned>(_mm_movemask_epi8(brk));
    quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    high = static_cast<unsigned>(_mm_movemask_epi8(v));
}

inline void BlockMasks(const char16_t* p, unsigned& breaks, unsigned& quotes, unsigned& high) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i cr = _mm_set1_epi16('\r'), lf = _mm_set1_epi16('\n'), qu = _mm_set1_epi16('"');
    const __m128i breakA = _mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(a, lf));
    const __m128i breakB = _mm_or_si128(_mm_cmpeq_epi16(b, cr), _mm_cmpeq_epi16(b, lf));
    breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(breakA, breakB)));
    quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, qu), _mm_cmpeq_epi16(b, qu))));
    high = 0; // not asked of UTF-16
}
#endif

template <class Ch> TLineScan ScanLineOf(std::basic_string_view<Ch> text, size_t from) {
    TLineScan r;
    const Ch* p = text.data() + from;
    const Ch* const end = text.data() + text.size();
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        unsigned breaks, quotes, high;
        BlockMasks(p, breaks, quotes, high);
        // Only the units before the first break count.
        const unsigned before = breaks ? (breaks & (0u - breaks)) - 1 : 0xFFFFu;
        quotes &= before;
        r.OddQuotes ^= __builtin_parity(quotes);
        r.Quotes |= quotes != 0;
        r.High |= (high & before) != 0;
        if (breaks) {
            r.End = static_cast<size_t>(p - text.data()) + static_cast<unsigned>(__builtin_ctz(breaks));
            return r;
        }
    }
#endif
    ScanTail(p, end, text.data(), r);
    return r;
}
} // namespace

TLineScan ScanLine(std::string_view text, size_t from) {
    return ScanLineOf(text, from);
}

TLineScan ScanLine(std::u16string_view text, size_t from) {
    return ScanLineOf(text, from);
}

void AppendAscii(std::u16string& out, std::string_view ascii) {
    const size_t at = out.size(), n = ascii.size();
    out.resize(at + n);
    char16_t* d = out.data() + at;
    const char* s = ascii.data();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < n; ++i)
        d[i] = static_cast<unsigned char>(s[i]);
}

namespace {
// The marks set among n units.
size_t CountMarked(const uint64_t* bits, size_t n) {
    size_t count = 0;
    for (size_t w = 0; w < (n + 63) / 64; ++w) {
        // The bits set in a word, without needing the processor's own count.
        uint64_t x = bits[w];
        x -= (x >> 1) & 0x5555555555555555u;
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        count += static_cast<size_t>((x * 0x0101010101010101u) >> 56);
    }
    return count;
}
} // namespace

size_t MarkUnits(uint64_t* bits, std::u16string_view s, char16_t ch) {
    const size_t n = s.size();
    const char16_t* p = s.data();
    if (n == 0) return 0; // bits may then be null
    std::memset(bits, 0, (n + 63) / 64 * sizeof *bits);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi16(static_cast<short>(ch));
    for (; n - i >= 16; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        const auto m =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, c), _mm_cmpeq_epi16(b, c))));
        bits[i / 64] |= uint64_t(m) << (i % 64);
    }
#endif
    for (; i < n; ++i)
        bits[i / 64] |= uint64_t(p[i] == ch) << (i % 64);
    return CountMarked(bits, n);
}

size_t MarkUnits(uint64_t* bits, std::string_view s, char ch) {
    const size_t n = s.size();
    const char* p = s.data();
    if (n == 0) return 0;
    std::memset(bits, 0, (n + 63) / 64 * sizeof *bits);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi8(ch);
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)));
        bits[i / 64] |= uint64_t(m) << (i % 64);
    }
#endif
    for (; i < n; ++i)
        bits[i / 64] |= uint64_t(p[i] == ch) << (i % 64);
    return CountMarked(bits, n);
}

size_t FindClosingMarked(const uint64_t* bits, size_t n, size_t from) {
    // Runs of quotes from the position on: one that reaches the end closes with the last unit,
    // else the first of odd length closes with its last quote.
    for (size_t at = from;;) {
        const size_t run = NextMarked(bits, n, at);
        if (run >= n) return 0;
        const size_t end = NextUnmarked(bits, n, run);
        if (end >= n || (end - run) % 2) return end - from;
        at = end;
    }
}

} // namespace sorvelin::grid
