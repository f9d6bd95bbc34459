#pragma once
// Text conversions at the edges of the program: UTF-8 for file names and the
// OS, Windows-1252 as the system ANSI code page, UTF-16 everywhere inside.
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::platform {

// Invalid UTF-8 sequences decode to U+FFFD, one per offending byte.
std::u16string Utf8ToUtf16(std::string_view s);
// Lone surrogates encode as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// Appends the UTF-8 bytes of s to out (lone surrogates as U+FFFD).
void AppendUtf8(std::string& out, std::u16string_view s);

// Windows-1252: every byte decodes; the five undefined bytes map to the C1 controls.
char16_t Cp1252ToUnicode(unsigned char b);
std::u16string Cp1252ToUtf16(std::string_view s);
// Returns false when c has no Windows-1252 byte; b is then '?'.
bool UnicodeToCp1252(char16_t c, unsigned char& b);
std::string Utf16ToCp1252(std::u16string_view s, char replacement = '?');

// Plain ASCII widening and narrowing for literals and numbers.
std::u16string AsciiToUtf16(std::string_view s);

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
constexpr int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

} // namespace sorvelin::platform
