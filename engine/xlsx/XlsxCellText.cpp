/*
 * Formats cell values as UTF-8 bytes in one memory block, so that numbers and column letters need
 * no string in between. With a writer attached, a block that runs full is flushed to it; without
 * one, the block grows and keeps the whole text. The appending methods check for room before they
 * copy, and MakeRoom decides between flushing and growing. AppendNumber and XlsxCellNumberText
 * share NumberText, so a value reads the same through either.
 */
#include "engine/xlsx/XlsxCellText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/foundation/XmlEscape.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "platform/TextCodec.h"

namespace sorvelin::engine {

namespace {

constexpr std::size_t BlockSize = 32768;

bool IsWhite(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Significant digits of a finite, non-zero |value| rounded to `precision`
// digits, without trailing zeros, and the decimal exponent of the first one.
std::size_t Digits(double value, int precision, char* digits, int& exponent) {
    char buffer[64];
    // Scientific form puts one digit before the point, hence precision - 1; precision 0 asks for
    // the shortest digits that read back. 123.45 gives "1.2345e+02", from which the loops below
    // take the digits "12345" and the exponent 2.
    const auto result =
        precision > 0
            ? std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, precision - 1)
            : std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    const char* p = buffer;
    const char* end = result.ptr;
    std::size_t n = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits[n++] = *p;
    exponent = 0;
    if (p < end) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        for (; p < end; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    // Stops at one digit, so the callers can rely on digits[0].
    while (n > 1 && digits[n - 1] == '0')
        --n;
    return n;
}

// General text of significant digits, exponent form for very small or very
// large magnitudes ("1E+20", "1.5E-05"). Returns the length.
std::size_t LayOutDigits(bool negative, double magnitude, const char* digits, std::size_t count, int exponent,
                         char* out) {
    std::size_t n = 0;
    if (negative) out[n++] = '-';
    // Both bounds belong to the exponent form: 0.001 gives "1E-03" and 1e14 gives "1E+14", while
    // 0.0015 stays "0.0015".
    if (magnitude <= 0.001 || magnitude >= 1e14) {
        out[n++] = digits[0];
        if (count > 1) {
            out[n++] = '.';
            for (std::size_t i = 1; i < count; ++i)
                out[n++] = digits[i];
        }
        out[n++] = 'E';
        out[n++] = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        // The exponent has at least two digits, and a third just from 100 on: "1E-05", "1E+100".
        if (e >= 100) out[n++] = static_cast<char>('0' + e / 100);
        out[n++] = static_cast<char>('0' + (e / 10) % 10);
        out[n++] = static_cast<char>('0' + e % 10);
        return n;
    }
    if (exponent < 0) {
        out[n++] = '0';
        out[n++] = '.';
        // Writes one zero fewer than the exponent's size: 0.0015 has exponent -3 and digits "15",
        // so two zeros follow the point.
        for (int i = -1; i > exponent; --i)
            out[n++] = '0';
        for (std::size_t i = 0; i < count; ++i)
            out[n++] = digits[i];
        return n;
    }
    // An exponent of 1 means two digits before the point, so "125" becomes "12.5". When the digits
    // run out, zeros fill the rest: 3000000000 arrives as the single digit "3" with exponent 9.
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    for (std::size_t i = 0; i < whole; ++i)
        out[n++] = i < count ? digits[i] : '0';
    if (count > whole) {
        out[n++] = '.';
        for (std::size_t i = whole; i < count; ++i)
            out[n++] = digits[i];
    }
    return n;
}

// General text with `precision` significant digits. Returns the length.
std::size_t GeneralText(double value, int precision, char* out) {
    char digits[32];
    int exponent = 0;
    const double magnitude = std::fabs(value);
    const std::size_t count = Digits(magnitude, precision, digits, exponent);
    return LayOutDigits(value < 0, magnitude, digits, count, exponent, out);
}

// The cell number text in ASCII; returns the length. `out` holds 40 bytes.
std::size_t NumberText(double value, char* out) {
    // Whole numbers strictly inside the 32-bit range skip the digit work. Zero ends here too,
    // which Digits relies on, and minus zero comes out as "0". Larger whole numbers take the path
    // below.
    if (value == std::trunc(value) && value > -2147483648.0 && value < 2147483647.0) {
        const auto result = std::to_chars(out, out + 40, static_cast<std::int64_t>(value));
        return static_cast<std::size_t>(result.ptr - out);
    }
    if (!std::isfinite(value)) {
        // Never a cell value; written as the engine writes such numbers elsewhere.
        const std::u16string text = XlsxDoubleText(value);
        std::size_t n = 0;
        for (char16_t c : text)
            if (n < 39) out[n++] = static_cast<char>(c);
        return n;
    }
    // Shortest digits that read back, when 15 or fewer, are those that rounding to 15 digits gives:
    // the value lies within half a unit of its last bit of them, far less than half a unit of the
    // 15th digit. Not so below the normal range, where the last bit weighs more.
    const double magnitude = std::fabs(value);
    if (std::isnormal(value)) {
        char digits[32];
        int exponent = 0;
        const std::size_t count = Digits(magnitude, 0, digits, exponent);
        // 0.1 has one shortest digit and is laid out at once. One third needs 16, so it is
        // formatted again with 17 digits, as "0.33333333333333331".
        if (count <= 15) return LayOutDigits(value < 0, magnitude, digits, count, exponent, out);
        // More digits: 15 do not read back.
        return GeneralText(value, 17, out);
    }
    // Subnormal values try 15 digits and parse the result. If that does not give back exactly the
    // same value, 17 digits are used, which are enough for a double.
    std::size_t n = GeneralText(value, 15, out);
    double back = 0;
    const auto parsed = std::from_chars(out, out + n, back);
    if (parsed.ec != std::errc() || parsed.ptr != out + n || back != value) n = GeneralText(value, 17, out);
    return n;
}

} // namespace

TXlsxCellText::TXlsxCellText(TOpenXmlWriter& writer)
    : FWriter(&writer), FBlock(new char[BlockSize]), FCapacity(BlockSize) {}

TXlsxCellText::TXlsxCellText() : FBlock(new char[BlockSize]), FCapacity(BlockSize) {}

// Makes sure n more bytes fit. With a writer, flushing usually suffices and the check returns
// early; the block grows when there is no writer or when n exceeds the whole capacity.
void TXlsxCellText::MakeRoom(std::size_t n) {
    if (FWriter) Flush();
    if (FUsed + n <= FCapacity) return;
    // Doubling keeps repeated small appends cheap, and the second term covers a large one: with
    // 32768 bytes used and 100000 wanted, the new capacity is 132768.
    const std::size_t capacity = std::max(FCapacity * 2, FUsed + n);
    std::unique_ptr<char[]> block(new char[capacity]);
    std::memcpy(block.get(), FBlock.get(), FUsed);
    FBlock = std::move(block);
    FCapacity = capacity;
}

void TXlsxCellText::Flush() {
    // Without a writer the bytes stay in the block, which is then the sole place that holds them.
    if (FUsed == 0 || !FWriter) return;
    FWriter->WriteRawUtf8(std::string_view(FBlock.get(), FUsed));
    FUsed = 0;
}

void TXlsxCellText::AppendBytes(std::string_view bytes) {
    // Bytes that would fill the block anyway go to the writer directly; flushing first keeps them
    // behind what was appended earlier.
    if (FWriter && bytes.size() >= FCapacity) {
        Flush();
        FWriter->WriteRawUtf8(bytes);
        return;
    }
    if (FUsed + bytes.size() > FCapacity) MakeRoom(bytes.size());
    std::memcpy(FBlock.get() + FUsed, bytes.data(), bytes.size());
    FUsed += bytes.size();
}

void TXlsxCellText::AppendUInt(std::uint64_t value) {
    char digits[24];
    std::size_t n = 0;
    // The digits come out lowest first and are copied back in reverse. Testing at the end of the
    // loop lets 0 produce one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (FUsed + n > FCapacity) MakeRoom(n);
    while (n > 0)
        FBlock[FUsed++] = digits[--n];
}

void TXlsxCellText::AppendInt(std::int64_t value) {
    if (value < 0) {
        Append('-');
        // Negating the smallest 64-bit value would overflow, so one is added before the negation
        // and again after it, unsigned: -5 goes through 4 to 5.
        AppendUInt(static_cast<std::uint64_t>(-(value + 1)) + 1);
    } else {
        AppendUInt(static_cast<std::uint64_t>(value));
    }
}

void TXlsxCellText::AppendColumn(std::int32_t col) {
    char letters[4];
    std::size_t n = 0;
    // Zero-based column to letters, without a zero digit, hence c - 1 in each step: 0 gives "A",
    // 25 gives "Z", and 26 starts as 27, yields 'A', leaves 1 and yields 'A' again for "AA".
    // Column -1 appends nothing.
    std::int32_t c = col + 1;
    while (c > 0 && n < 4) {
        const std::int32_t r = (c - 1) % 26;
        letters[n++] = static_cast<char>('A' + r);
        c = (c - 1) / 26;
    }
    if (FUsed + n > FCapacity) MakeRoom(n);
    while (n > 0)
        FBlock[FUsed++] = letters[--n];
}

void TXlsxCellText::AppendNumber(double value) {
    char text[40];
    const std::size_t n = NumberText(value, text);
    AppendBytes(std::string_view(text, n));
}

void TXlsxCellText::AppendEscaped(std::u16string_view text) {
    bool ascii = true;
    for (char16_t c : text) {
        // One such character sends the whole text through EscapeXml. The upper bound also catches
        // surrogates, so the two shorter paths below deal with single-unit characters.
        if (c < 0x20 || c == u'&' || c == u'<' || c == u'>' || c == u'_' || c > 0xD7FF) {
            // Escaped as all element text is, then encoded.
            std::string bytes;
            platform::AppendUtf8(bytes, EscapeXml(text, false));
            AppendBytes(bytes);
            return;
        }
        if (c >= 0x80) ascii = false;
    }
    if (!ascii) {
        std::string bytes;
        platform::AppendUtf8(bytes, text);
        AppendBytes(bytes);
        return;
    }
    // Here the text is plain ASCII, so its length in characters is also its length in bytes and
    // each one can be narrowed directly.
    if (FUsed + text.size() > FCapacity) MakeRoom(text.size());
    for (char16_t c : text)
        FBlock[FUsed++] = static_cast<char>(c);
}

std::u16string XlsxCellNumberText(double value) {
    char text[40];
    const std::size_t n = NumberText(value, text);
    return std::u16string(text, text + n);
}

// True for white space at either end or two such characters in a row: " a" and "a  b" need it, "a
// b" does not. Empty text is answered first because front and back require a character.
bool XlsxTextNeedsPreserve(std::u16string_view text) {
    if (text.empty()) return false;
    if (IsWhite(text.front()) || IsWhite(text.back())) return true;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (IsWhite(text[i]) && IsWhite(text[i - 1])) return true;
    return false;
}

} // namespace sorvelin::engine
