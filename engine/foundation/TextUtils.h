#pragma once
// Character and text utilities. Positions are 0-based and a search that finds
// nothing returns -1. Comparison modes:
//   0 exact / code-unit order          1 ASCII case ignored
//   2 user locale, case counts         3 user locale, case ignored
//   4 ordinal (as 0)                   5 as 1
// Any other mode: equality false, ordering 0. The user locale is that of the
// current format settings.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

// ---- characters (one UTF-16 code unit) ----
bool IsLetterChar(char16_t c); // Unicode letter categories
bool IsDigitChar(char16_t c);  // Unicode decimal digit
bool IsLetterOrDigitChar(char16_t c);
bool IsWhiteSpaceChar(char16_t c);        // tab..CR, space, U+0085, U+00A0, Unicode separators
bool IsLowControlChar(std::int32_t code); // 0..13
char16_t LowerChar(char16_t c);
char16_t UpperChar(char16_t c);
char16_t LowerCharLoc(char16_t c, std::int32_t locale); // the locale is ignored
char16_t UpperCharLoc(char16_t c, std::int32_t locale);
// Surrogates: whether text[index], text[index + 1] form a pair; the code point
// at an index (RangeCheck on a lone surrogate or a bad index); a code point as text.
bool IsSurrogatePairAt(std::u16string_view text, std::int32_t index);
char32_t CodePointAt(std::u16string_view text, std::int32_t index);
std::u16string CodePointToText(char32_t codePoint);

// ---- case of whole texts ----
// User-locale mapping with the flag set (every character), else ASCII only.
std::u16string ToLowerStr(std::u16string_view text, bool userLocale);
std::u16string ToUpperStr(std::u16string_view text, bool userLocale);
std::u16string ToLowerInv(std::u16string_view text);
std::u16string ToUpperInv(std::u16string_view text);
// Mode 0 ASCII, 1 user locale, any other mode leaves the text unchanged.
std::u16string ToUpperMode(std::u16string_view text, int mode);

// ---- texts ----
bool IsEmptyStr(std::u16string_view text);
// The text without leading and trailing characters at or below a space.
std::u16string_view TrimText(std::u16string_view text);
std::u16string PadLeftChar(std::u16string_view text, std::int32_t width, char16_t ch);
std::u16string StrReplaceAll(std::u16string_view text, std::u16string_view oldText, std::u16string_view newText);
// Index and count are checked (RangeCheck).
void StrRemove(std::u16string& text, std::int32_t index, std::int32_t count);
void StrInsert(std::u16string& text, std::int32_t index, std::u16string_view value);
std::u16string SubstringCount(std::u16string_view text, std::int32_t index, std::int32_t count);
std::u16string SubstringFrom(std::u16string_view text, std::int32_t index);
std::u16string CharArrayToStr(std::span<const char16_t> chars);

std::int32_t IndexOfStr(std::u16string_view text, std::u16string_view sub, int mode);
std::int32_t IndexOfStrFrom(std::u16string_view text, std::u16string_view sub, std::int32_t start, int mode);
std::int32_t IndexOfStrRange(std::u16string_view text, std::u16string_view sub, std::int32_t start, std::int32_t count,
                             int mode);
std::int32_t LastIndexOfStr(std::u16string_view text, std::u16string_view sub, int mode);
// The last match that ends at or before `start`.
std::int32_t LastIndexOfStrFrom(std::u16string_view text, std::u16string_view sub, std::int32_t start, int mode);
std::int32_t IndexOfAnyChar(std::u16string_view text, std::u16string_view chars, std::int32_t start);
std::int32_t IndexOfAnyChar(std::u16string_view text, std::u16string_view chars);
// Backwards from position count - 1 (the last character when count < 0).
std::int32_t IndexOfAnyCharRange(std::u16string_view text, std::u16string_view chars, std::int32_t count);

// Splits at every separator character, keeping empty parts.
std::vector<std::u16string> SplitString(std::u16string_view text, std::u16string_view separators);
// With removeEmpty, runs of separators (of white space when none are given)
// make one break and empty parts are dropped.
std::vector<std::u16string> SplitStringOpt(std::u16string_view text, std::u16string_view separators, bool removeEmpty);

bool StartsWithStr(std::u16string_view text, std::u16string_view prefix);
bool EndsWithStr(std::u16string_view text, std::u16string_view suffix);
bool StartsWithCmp(std::u16string_view text, std::u16string_view prefix, int mode);
bool EndsWithCmp(std::u16string_view text, std::u16string_view suffix, int mode);
bool StringEquals(std::u16string_view a, std::u16string_view b, int mode);
// -1, 0 or 1.
int CompareStrCmp(std::u16string_view a, std::u16string_view b, int mode);
int CompareSubstr(std::u16string_view a, std::int32_t indexA, std::u16string_view b, std::int32_t indexB,
                  std::int32_t length, int mode);
int CompareStringArrays(std::span<const std::u16string> a, std::span<const std::u16string> b);

// Low bytes of up to the first 8 characters packed into an integer, the first
// character highest ("cm" is 0x636D), for switching on short keywords.
std::int32_t PackStrCode(std::u16string_view text);

} // namespace sorvelin::engine
