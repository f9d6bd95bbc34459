#pragma once
// Text-file encodings shared by every writer and reader: the system ANSI code
// page (Windows-1252, no byte-order mark) and the Unicode forms with theirs.
#include <cstddef>
#include <string>
#include <string_view>

namespace sorvelin::platform {

enum class Encoding { ANSI, UTF8, UTF16LE, UTF16BE };

// The byte-order mark written before text in this encoding (empty for ANSI).
std::string_view Preamble(Encoding e);

// Appends the text's bytes without a byte-order mark. ANSI writes '?' for a
// character Windows-1252 cannot hold; UTF-8 writes U+FFFD for a lone surrogate.
void AppendEncoded(std::string& out, std::u16string_view text, Encoding e);
std::string EncodeText(std::u16string_view text, Encoding e, bool withPreamble = true);

// Appends the decoded text; the bytes carry no byte-order mark. Invalid UTF-8
// gives U+FFFD per offending byte, a trailing odd byte of UTF-16 one U+FFFD.
void AppendDecoded(std::u16string& out, std::string_view bytes, Encoding e);
std::u16string DecodeText(std::string_view bytes, Encoding e);

// The encoding named by a leading byte-order mark (UTF-8, UTF-16 LE or BE), else
// ANSI; preambleLength receives the size of the mark (0 without one).
Encoding DetectEncoding(std::string_view bytes, size_t& preambleLength);
// What text files are read with: the byte-order mark; without one, UTF-8 when the
// bytes hold non-ASCII text that is valid UTF-8 throughout (most files written
// today; Windows-1252 text practically never is), else ANSI.
Encoding DetectTextEncoding(std::string_view bytes, size_t& preambleLength);
// True when every multi-byte sequence is well-formed UTF-8 and there is at least one.
bool LooksLikeUtf8(std::string_view bytes);
// Decodes by DetectTextEncoding; the mark is not part of the text.
std::u16string DecodeWithPreamble(std::string_view bytes);

} // namespace sorvelin::platform
