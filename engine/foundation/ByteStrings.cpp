/*
 * Measures and decodes BIFF8 strings leniently, reads code-page strings strictly, and rewrites the
 * second kind as the first. One header parse feeds both the size and the text of a BIFF8 string,
 * so the two answers agree on where the characters start. The size comes from what the header
 * declares and can reach past the end of the array when the string is cut short. The code-page
 * readers raise the file-invalid error instead of shortening. Nothing is kept between calls.
 */
#include "engine/foundation/ByteStrings.h"

#include <algorithm>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"

namespace sorvelin::engine {

namespace {

// The count, option byte and header fields of a BIFF8 string in a byte array, as far as the bytes go.
struct TByteStringHead {
    // Counts characters, not bytes: a wide string takes two bytes for each.
    std::size_t Count = 0;
    std::size_t Chars = 0; // where the characters start
    std::uint8_t Options = 0;
    // Already in bytes, four for each formatting run, so it adds straight into the size.
    std::size_t Runs = 0;
    std::size_t FarEast = 0;
    bool HasOptions = false;
};

// Moves past the count field even if its bytes are absent, so Chars can lie beyond the array;
// callers must look at HasOptions before touching the characters.
TByteStringHead ReadByteStringHead(bool wideCount, std::span<const std::uint8_t> bytes, std::size_t position,
                                   std::int32_t givenCount) {
    TByteStringHead head;
    std::size_t at = position;
    if (givenCount >= 0) {
        head.Count = static_cast<std::size_t>(givenCount);
    } else if (wideCount) {
        // With a single byte left the count stays 0, yet the position still moves by 2. That puts
        // it past the end, and the parse stops before the option byte.
        if (at + 2 <= bytes.size()) head.Count = LoadLittleEndian<std::uint16_t>(bytes.data() + at);
        at += 2;
    } else {
        if (at < bytes.size()) head.Count = bytes[at];
        at += 1;
    }
    if (at >= bytes.size()) {
        head.Chars = at;
        return head;
    }
    head.HasOptions = true;
    head.Options = bytes[at++];
    // The run count stands before the phonetic size, and both stand before the characters, so the
    // order of these two steps matters. A field that is cut short does not move the position.
    if ((head.Options & 0x08) && at + 2 <= bytes.size()) {
        head.Runs = 4 * static_cast<std::size_t>(LoadLittleEndian<std::uint16_t>(bytes.data() + at));
        at += 2;
    }
    if ((head.Options & 0x04) && at + 4 <= bytes.size()) {
        head.FarEast = static_cast<std::size_t>(bytes[at]) | (static_cast<std::size_t>(bytes[at + 1]) << 8) |
                       (static_cast<std::size_t>(bytes[at + 2]) << 16) |
                       (static_cast<std::size_t>(bytes[at + 3]) << 24);
        at += 4;
    }
    head.Chars = at;
    return head;
}

// With a 2-byte count of 3, options 0x09 and 2 runs, the characters start 5 bytes in, and the size
// is 5 + 3 * 2 + 8 = 19. Without an option byte only the count field is counted, whatever the
// count says.
std::size_t ByteStringSize(const TByteStringHead& head, std::size_t position) {
    if (!head.HasOptions) return head.Chars - position;
    return head.Chars - position + head.Count * ((head.Options & 0x01) ? 2 : 1) + head.Runs + head.FarEast;
}

} // namespace

std::size_t ExcelStringByteSize(bool wideCount, std::span<const std::uint8_t> bytes, std::size_t position,
                                std::int32_t givenCount) {
    return ByteStringSize(ReadByteStringHead(wideCount, bytes, position, givenCount), position);
}

std::size_t ReadExcelStringFromBytes(bool wideCount, std::span<const std::uint8_t> bytes, std::size_t position,
                                     std::u16string& text, std::int32_t givenCount) {
    const TByteStringHead head = ReadByteStringHead(wideCount, bytes, position, givenCount);
    text.clear();
    if (head.HasOptions) {
        const bool wide = (head.Options & 0x01) != 0;
        const std::size_t left = bytes.size() - std::min(head.Chars, bytes.size());
        // Division drops an odd last byte of a wide string: 5 bytes left give 2 characters.
        const std::size_t shown = std::min(head.Count, left / (wide ? 2 : 1));
        text.resize(shown);
        const std::uint8_t* at = bytes.data() + head.Chars;
        for (std::size_t i = 0; i < shown; ++i)
            text[i] = wide ? static_cast<char16_t>(LoadLittleEndian<std::uint16_t>(at + 2 * i)) : at[i];
    }
    return ByteStringSize(head, position);
}

std::u16string ReadByteStringN(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t count,
                               const TEncoding& encoding) {
    // Comparing against what is left, rather than adding position and count, keeps a huge count
    // from wrapping round and passing.
    if (position > bytes.size() || count > bytes.size() - position) RaiseFileInvalid();
    return encoding.GetString(bytes.subspan(position, count));
}

std::u16string ReadByteString(bool wideCount, std::span<const std::uint8_t> bytes, std::size_t position,
                              const TEncoding& encoding, std::size_t* size) {
    const std::size_t field = wideCount ? 2 : 1;
    if (position > bytes.size() || field > bytes.size() - position) RaiseFileInvalid();
    const std::size_t count = wideCount ? LoadLittleEndian<std::uint16_t>(bytes.data() + position) : bytes[position];
    // Set before the characters are checked, so the caller's variable has changed even if the read
    // then raises.
    if (size) *size = field + count;
    return ReadByteStringN(bytes, position + field, count, encoding);
}

void AppendBiff8Chars(TBytes& out, std::u16string_view text) {
    // The width is chosen once for the whole text: a single character that needs two bytes makes
    // them all take two.
    const bool wide = NeedsWideChars(text);
    out.push_back(wide ? 1 : 0);
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        if (wide) out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

void AppendByteStringAsBiff8(TBytes& out, bool wideCount, std::span<const std::uint8_t> bytes, std::size_t position,
                             const TEncoding& encoding) {
    // Decoded before anything is appended, so a string that runs past the array leaves the output
    // as it was.
    const std::u16string text = ReadByteString(wideCount, bytes, position, encoding);
    // The count is that of the decoded UTF-16 units, low byte first, and not the source's byte
    // count, which can differ in a multi-byte code page.
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    AppendBiff8Chars(out, text);
}

} // namespace sorvelin::engine
