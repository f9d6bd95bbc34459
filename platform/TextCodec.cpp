/*
 * Converts between UTF-8, UTF-16 and Windows-1252 without ever failing: input that has no
 * counterpart becomes a replacement character. The UTF-8 decoder checks each sequence before
 * emitting it, and the encoder copies ASCII runs in bulk and joins surrogate pairs. The
 * Windows-1252 functions share one table for the 32 bytes that differ from Latin-1, read forwards
 * to decode and searched to encode.
 */
#include "platform/TextCodec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace sorvelin::platform {

namespace {
// 0x80..0x9F of Windows-1252; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined and keep their C1 value.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points from 0x10000 up become a surrogate pair. For U+1F600 the remainder is 0xF600: its
// top ten bits give 0xD83D and its low ten give 0xDE00. The caller has already ruled out
// surrogates and values above 0x10FFFF.
void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}
} // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        // The smallest value that needs this length; anything below it is an overlong form and is
        // refused.
        char32_t minimum;
        if ((c & 0xE0) == 0xC0) {
            // The lead byte gives the number of continuation bytes and the top bits of the value.
            // E2 82 AC starts with 2, then grows to 0x82 and to 0x20AC.
            extra = 1, cp = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, minimum = 0x10000;
        } else {
            // A continuation byte with no lead, or a byte from 0xF8 up, which starts no sequence.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // i + extra is the index of the sequence's last byte, so this catches text that ends too
        // early.
        if (i + extra >= n) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Skips only the lead byte, so the bytes after it are examined afresh and a valid
            // character among them is not lost. C0 80 therefore gives two U+FFFD.
            ++i;
            continue;
        }
        AppendCodePoint(out, cp);
        i += extra + 1;
    }
    return out;
}

void AppendUtf8(std::string& out, std::u16string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII are the common case; find their end four units at a time and copy them
        // without further tests.
        size_t j = i;
        // The mask covers bits 7 to 15 of each unit, so a nonzero result means one of the four is
        // not ASCII. It works in either byte order, as the pattern is the same for each unit.
        for (uint64_t w; j + 4 <= n; j += 4) {
            std::memcpy(&w, s.data() + j, 8);
            if (w & 0xFF80FF80FF80FF80u) break;
        }
        // Finds the exact end within the group that stopped the loop above, or in the last few
        // units.
        while (j < n && s[j] < 0x80)
            ++j;
        if (j > i) {
            const size_t at = out.size();
            out.resize(at + (j - i));
            char* d = out.data() + at;
            for (size_t k = i; k < j; ++k)
                *d++ = static_cast<char>(s[k]);
            i = j;
            continue;
        }
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Reverses the split into surrogates: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i passes the low surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        ++i;
        // ASCII was dealt with above, so the shortest form here is two bytes: U+00E9 becomes C3
        // A9.
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    // Exact for ASCII; other text needs more bytes and may make the string grow.
    out.reserve(s.size());
    AppendUtf8(out, s);
    return out;
}

char16_t Cp1252ToUnicode(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return kCp1252High[b - 0x80];
    return b;
}

std::u16string Cp1252ToUtf16(std::string_view s) {
    std::u16string out(s.size(), u'\0');
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = Cp1252ToUnicode(static_cast<unsigned char>(s[i]));
    return out;
}

bool UnicodeToCp1252(char16_t c, unsigned char& b) {
    // Outside 0x80 to 0x9F the byte and the code point are equal.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        b = static_cast<unsigned char>(c);
        return true;
    }
    // The index found gives the byte, so U+20AC at index 0 becomes 0x80. The five undefined bytes
    // stand in the table as themselves and so survive a round trip, but U+0080 is not in it and is
    // refused.
    for (size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == c) {
            b = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    b = '?';
    return false;
}

std::string Utf16ToCp1252(std::u16string_view s, char replacement) {
    std::string out(s.size(), '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char b;
        // Works unit by unit, so a surrogate pair gives two replacements.
        out[i] = UnicodeToCp1252(s[i], b) ? static_cast<char>(b) : replacement;
    }
    return out;
}

std::u16string AsciiToUtf16(std::string_view s) {
    std::u16string out(s.size(), u'\0');
    // The cast to unsigned keeps a byte from 0x80 up from being sign-extended; it would become the
    // code point of the same value.
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<unsigned char>(s[i]);
    return out;
}

} // namespace sorvelin::platform
