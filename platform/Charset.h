#pragma once
// Decoding text from any character set the system's conversion library knows, by name.
#include <cstddef>
#include <string>
#include <string_view>

namespace sorvelin::platform {

enum class TCharsetResult { crOk, crUnknownCharset, crInvalidBytes };

// Decodes bytes in the named character set ("windows-1250", "ISO-8859-15", "Shift_JIS", ...)
// into out. Bytes the character set cannot hold are never replaced: the result is
// crInvalidBytes with errorOffset at the first of them (out then holds the text before it).
TCharsetResult DecodeCharset(std::string_view bytes, std::string_view charset, std::u16string& out,
                             size_t& errorOffset);

// The offset of the first byte that is not part of well-formed UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included); bytes.size() when there is none.
size_t FirstInvalidUtf8(std::string_view bytes);

} // namespace sorvelin::platform
