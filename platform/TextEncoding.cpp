/*
 * Encodes and decodes whole texts in four encodings and works out which one a run of bytes uses.
 * Reading goes from detection, by byte-order mark and then by a strict UTF-8 check, to skipping
 * the mark and decoding the rest. The append functions do the conversion, and the others reserve
 * room and call them. ASCII runs are found eight bytes at a time, both when decoding UTF-8 and
 * when checking it.
 */
#include "platform/TextEncoding.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/TextCodec.h"

namespace sorvelin::platform {

namespace {
// Filled once at start-up, so that decoding ANSI is one lookup per byte. The table it is built
// from is a compile-time constant, so the order of initialisation does not matter.
const std::array<char16_t, 256> kCp1252Table = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[static_cast<size_t>(b)] = Cp1252ToUnicode(static_cast<unsigned char>(b));
    return t;
}();

// The end of the run of ASCII bytes from i on, eight bytes at a time.
size_t AsciiRunEnd(const unsigned char* p, size_t i, size_t n) {
    constexpr uint64_t kHigh = 0x8080808080808080u;
    // Any byte from 0x80 up has its high bit set, which stops the loop; the byte loop below then
    // finds its exact place.
    for (uint64_t w; i + 8 <= n; i += 8) {
        std::memcpy(&w, p + i, 8);
        if (w & kHigh) break;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

void AppendUtf8Decoded(std::u16string& out, std::string_view s) {
    const size_t n = s.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0;
    while (i < n) {
        size_t j = AsciiRunEnd(bytes, i, n);
        if (j > i) {
            const size_t at = out.size();
            out.resize(at + (j - i));
            char16_t* d = out.data() + at;
            for (size_t k = i; k < j; ++k)
                *d++ = static_cast<unsigned char>(s[k]);
            i = j;
            continue;
        }
        // A run of non-ASCII bytes: no valid sequence holds an ASCII byte, so
        // decoding the run alone gives what decoding the whole text would.
        while (j < n && static_cast<unsigned char>(s[j]) >= 0x80)
            ++j;
        // Malformed bytes are dealt with in this call, so the replacement rules are the same as
        // for a direct conversion.
        out += Utf8ToUtf16(s.substr(i, j - i));
        i = j;
    }
}
} // namespace

// The lengths are given explicitly, and the views point at string literals, so they stay valid for
// the whole run.
std::string_view Preamble(Encoding e) {
    switch (e) {
    case Encoding::UTF8:
        return {"\xEF\xBB\xBF", 3};
    case Encoding::UTF16LE:
        return {"\xFF\xFE", 2};
    case Encoding::UTF16BE:
        return {"\xFE\xFF", 2};
    default:
        return {};
    }
}

void AppendEncoded(std::string& out, std::u16string_view text, Encoding e) {
    switch (e) {
    case Encoding::UTF8:
        AppendUtf8(out, text);
        break;
    case Encoding::UTF16LE:
    // Units are written as they stand, with no check for lone surrogates. Splitting by value makes
    // the result independent of the machine's byte order: U+20AC gives AC 20 in little-endian and
    // 20 AC in big-endian.
    case Encoding::UTF16BE: {
        const size_t at = out.size();
        out.resize(at + 2 * text.size());
        char* d = out.data() + at;
        const bool le = e == Encoding::UTF16LE;
        for (char16_t c : text) {
            const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
            *d++ = le ? lo : hi;
            *d++ = le ? hi : lo;
        }
        break;
    }
    default: {
        const size_t at = out.size();
        out.resize(at + text.size());
        char* d = out.data() + at;
        for (char16_t c : text) {
            if (c < 0x80) {
                *d++ = static_cast<char>(c);
            } else {
                unsigned char b;
                UnicodeToCp1252(c, b);
                *d++ = static_cast<char>(b);
            }
        }
        break;
    }
    }
}

std::string EncodeText(std::u16string_view text, Encoding e, bool withPreamble) {
    std::string out;
    // The spare 4 bytes leave room for the longest mark, which has 3.
    out.reserve(text.size() + 4);
    if (withPreamble) out += Preamble(e);
    AppendEncoded(out, text, e);
    return out;
}

void AppendDecoded(std::u16string& out, std::string_view bytes, Encoding e) {
    switch (e) {
    case Encoding::UTF8:
        AppendUtf8Decoded(out, bytes);
        break;
    case Encoding::UTF16LE:
    case Encoding::UTF16BE: {
        const size_t units = bytes.size() / 2;
        const size_t at = out.size();
        out.resize(at + units);
        char16_t* d = out.data() + at;
        // The place of the high byte within each pair. For the little-endian bytes AC 20 it is 1,
        // so h is 0x20, l is 0xAC and the unit is 0x20AC.
        const int hi = e == Encoding::UTF16LE ? 1 : 0;
        for (size_t i = 0; i < units; ++i) {
            const auto h = static_cast<unsigned char>(bytes[2 * i + static_cast<size_t>(hi)]);
            const auto l = static_cast<unsigned char>(bytes[2 * i + static_cast<size_t>(1 - hi)]);
            d[i] = static_cast<char16_t>((h << 8) | l);
        }
        // Five bytes give two units and then this one for the byte left over.
        if (bytes.size() % 2) out.push_back(0xFFFD);
        break;
    }
    default: {
        const size_t at = out.size();
        out.resize(at + bytes.size());
        char16_t* d = out.data() + at;
        for (char b : bytes)
            *d++ = kCp1252Table[static_cast<unsigned char>(b)];
        break;
    }
    }
}

std::u16string DecodeText(std::string_view bytes, Encoding e) {
    std::u16string out;
    // The extra unit is for the U+FFFD of an odd last byte. In the other encodings, no byte gives
    // more than one unit.
    out.reserve(e == Encoding::UTF16LE || e == Encoding::UTF16BE ? bytes.size() / 2 + 1 : bytes.size());
    AppendDecoded(out, bytes, e);
    return out;
}

Encoding DetectEncoding(std::string_view bytes, size_t& preambleLength) {
    // No mark is the start of another, so the order of the tests does not affect the result.
    for (Encoding e : {Encoding::UTF8, Encoding::UTF16LE, Encoding::UTF16BE}) {
        if (bytes.starts_with(Preamble(e))) {
            preambleLength = Preamble(e).size();
            return e;
        }
    }
    preambleLength = 0;
    return Encoding::ANSI;
}

bool LooksLikeUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    bool multiByte = false;
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            // Moves on by at least one byte, since c itself is ASCII.
            i = AsciiRunEnd(p, i, n);
            continue;
        }
        size_t extra;
        char32_t cp;
        // C0 and C1 could only start overlong forms, and bytes from F5 up would exceed 0x10FFFF,
        // so the lead byte alone rules them out.
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3, cp = c & 0x07;
        else
            return false;
        if (i + extra >= n) return false; // cut short at the end
        for (size_t k = 1; k <= extra; ++k) {
            // This is where typical Windows-1252 text fails: E9 followed by a space and another
            // byte looks like a three-byte lead, but 0x20 is no continuation byte.
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values out of range; E0 80 80, for one, gives 0.
        // Two-byte forms need no test, as a lead of C2 already means at least 0x80.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        multiByte = true;
        i += extra + 1;
    }
    // False for empty or pure ASCII input, which then counts as ANSI and decodes to the same text
    // either way.
    return multiByte;
}

Encoding DetectTextEncoding(std::string_view bytes, size_t& preambleLength) {
    const Encoding e = DetectEncoding(bytes, preambleLength);
    // The UTF-8 check runs only without a mark, so a mark settles the matter whatever bytes follow
    // it.
    if (preambleLength == 0 && LooksLikeUtf8(bytes)) return Encoding::UTF8;
    return e;
}

std::u16string DecodeWithPreamble(std::string_view bytes) {
    size_t skip = 0;
    const Encoding e = DetectTextEncoding(bytes, skip);
    // skip is 0 or the length of a mark found at the start, so it cannot pass the end of the
    // bytes.
    return DecodeText(bytes.substr(skip), e);
}

} // namespace sorvelin::platform
