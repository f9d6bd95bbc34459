#pragma once
// Text operations of the CSV writer and reader.
#include <cstddef>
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

// The field separator of a file from its first two lines; 0 when none is found.
// Candidates in order: , ; # TAB | @ * - + &. First the count outside quoted
// parts (opened by a double or single quote) that is equal on both lines and
// greatest, then the same with plain counts, then the greatest count on either line.
char16_t DetectCSVSeparator(std::u16string_view line1, std::u16string_view line2);

} // namespace sorvelin::grid
