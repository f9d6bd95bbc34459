/*
 * Forwards the UTF-8, ASCII and code page conversions to the platform codec and does the
 * byte-level ones itself, where a UTF-16 unit is two bytes with the low one first.
 */
#include "engine/foundation/Utf16.h"

#include "engine/foundation/ByteUtilsLe.h"
#include "platform/TextCodec.h"

namespace sorvelin::engine {

std::u16string ToUtf16(std::string_view utf8) {
    return platform::Utf8ToUtf16(utf8);
}

std::string ToUtf8(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

std::u16string AnsiToUtf16(std::string_view ansi) {
    return platform::Cp1252ToUtf16(ansi);
}

std::string Utf16ToAnsi(std::u16string_view text, char replacement) {
    return platform::Utf16ToCp1252(text, replacement);
}

std::u16string AsciiToUtf16(std::string_view ascii) {
    return platform::AsciiToUtf16(ascii);
}

// Bytes 0x80 to 0x9F keep their codes here, unlike in AnsiToUtf16, where Windows-1252 makes 0x80
// the euro sign.
std::u16string Latin1ToUtf16(const std::uint8_t* bytes, std::size_t count) {
    return std::u16string(bytes, bytes + count);
}

std::u16string Utf16LeBytesToText(const std::uint8_t* bytes, std::size_t byteCount) {
    std::u16string out(byteCount / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char16_t>(LoadLittleEndian<std::uint16_t>(bytes + 2 * i));
    }
    return out;
}

// Works unit by unit without a byte order mark or terminator: U+20AC becomes AC 20, and a
// surrogate pair takes four bytes.
std::vector<std::uint8_t> TextToUtf16LeBytes(std::u16string_view text) {
    std::vector<std::uint8_t> out(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return out;
}

} // namespace sorvelin::engine
