#pragma once
// The engine's text conversions. Engine text is UTF-16 (std::u16string)
// because lengths, positions and hashes are defined on UTF-16 code units;
// these helpers convert at the edges: UTF-8 for file names and the OS,
// Windows-1252 as the ANSI code page, Latin-1 and UTF-16 LE bytes of files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

// UTF-8 to UTF-16; each invalid byte becomes U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

// Windows-1252, the ANSI code page. Characters it cannot hold become `replacement`.
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view text, char replacement = '?');

// Plain ASCII widening, for literals and numbers built with char.
std::u16string AsciiToUtf16(std::string_view ascii);

// Bytes taken as character codes 0..255 (compressed 8-bit file strings).
std::u16string Latin1ToUtf16(const std::uint8_t* bytes, std::size_t count);

// UTF-16 little-endian bytes; an odd trailing byte is ignored.
std::u16string Utf16LeBytesToText(const std::uint8_t* bytes, std::size_t byteCount);
std::vector<std::uint8_t> TextToUtf16LeBytes(std::u16string_view text);

} // namespace sorvelin::engine
