#pragma once
// Text operations of the CSV writer and reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::grid {

// Appends s with every double quote doubled.
void AppendDoubledQuotes(std::u16string& out, std::u16string_view s);
// Appends s with every pair of ch reduced to one ch (scanning left to right).
void AppendUndoubled(std::u16string& out, char16_t ch, std::u16string_view s);

// 1-based position of the quote that closes a quoted field whose opening quote
// is already dropped: a q that is the last character of s at once, else the
// last q of the first run of q of odd length followed by another character;
// 0 when there is none.
size_t FindClosingQuote(char16_t q, std::u16string_view s);

// The field separator of a file from its first two lines; 0 when none is found (every
// line is one field). Where either line holds , ; TAB or | outside quoted parts (opened
// by a double or single quote), the separator is one of those four: first the count
// outside quoted parts that is equal on both lines and greatest, then the same with
// plain counts, then the greatest count on either line. Otherwise # @ * - + & may
// separate, only with equal counts on both lines and where neither line starts with it
// nor holds it between two digits.
char16_t DetectCSVSeparator(std::u16string_view line1, std::u16string_view line2);
// The same on the bytes of 8-bit text (Windows-1252 or UTF-8): every candidate is ASCII, and no
// byte of a longer character is one.
char16_t DetectCSVSeparator(std::string_view line1, std::string_view line2);

// A line of text from a position: where it ends (its first CR or LF, else the
// text's end) and what it holds.
struct TLineScan {
    size_t End = 0;
    bool OddQuotes = false; // an odd number of double quotes
    bool Quotes = false;    // any double quote
    bool High = false;      // any unit of 0x80 or more (told for 8-bit text only)
};
TLineScan ScanLine(std::string_view text, size_t from);
TLineScan ScanLine(std::u16string_view text, size_t from);

// Appends bytes of 0x00-0x7F as the UTF-16 units of the same values.
void AppendAscii(std::u16string& out, std::string_view ascii);

// Sets bit i % 64 of bits[i / 64] when s[i] is ch, clears it otherwise; bits
// holds (s.size() + 63) / 64 words. Returns the number of units that are ch.
size_t MarkUnits(uint64_t* bits, std::u16string_view s, char16_t ch);
size_t MarkUnits(uint64_t* bits, std::string_view s, char ch);

// On units marked by MarkUnits (n of them): the first at or after from that is
// marked (flip 0) or unmarked (flip all ones); n when there is none.
inline size_t NextWithMark(const uint64_t* bits, size_t n, size_t from, uint64_t flip) {
    if (from >= n) return n;
    const size_t words = (n + 63) / 64;
    size_t w = from / 64;
    uint64_t word = (bits[w] ^ flip) & (~uint64_t(0) << (from % 64));
    while (!word) {
        if (++w == words) return n;
        word = bits[w] ^ flip;
    }
    // The last word's bits past n are unmarked.
    const size_t at = w * 64 + static_cast<size_t>(__builtin_ctzll(word));
    return at < n ? at : n;
}
inline size_t NextMarked(const uint64_t* bits, size_t n, size_t from) {
    return NextWithMark(bits, n, from, 0);
}
inline size_t NextUnmarked(const uint64_t* bits, size_t n, size_t from) {
    return NextWithMark(bits, n, from, ~uint64_t(0));
}
// FindClosingQuote (q, s.substr (from)) from the marks of q in s (n units).
size_t FindClosingMarked(const uint64_t* bits, size_t n, size_t from);

} // namespace sorvelin::grid
