#include "platform/TextEncoding.h"

#include <array>

#include "platform/TextCodec.h"

namespace sorvelin::platform {

namespace {
const std::array<char16_t, 256> kCp1252Table = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[static_cast<size_t>(b)] = Cp1252ToUnicode(static_cast<unsigned char>(b));
    return t;
}();

void AppendUtf8(std::string& out, std::u16string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII are the common case; copy them without further tests.
        size_t j = i;
        while (j < n && s[j] < 0x80)
            ++j;
        if (j > i) {
            const size_t at = out.size();
            out.resize(at + (j - i));
            char* d = out.data() + at;
            for (size_t k = i; k < j; ++k)
                *d++ = static_cast<char>(s[k]);
            i = j;
            continue;
        }
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        ++i;
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

void AppendUtf8Decoded(std::u16string& out, std::string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        while (j < n && static_cast<unsigned char>(s[j]) < 0x80)
            ++j;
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
        out += Utf8ToUtf16(s.substr(i, j - i));
        i = j;
    }
}
} // namespace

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
        const int hi = e == Encoding::UTF16LE ? 1 : 0;
        for (size_t i = 0; i < units; ++i) {
            const auto h = static_cast<unsigned char>(bytes[2 * i + static_cast<size_t>(hi)]);
            const auto l = static_cast<unsigned char>(bytes[2 * i + static_cast<size_t>(1 - hi)]);
            d[i] = static_cast<char16_t>((h << 8) | l);
        }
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
    out.reserve(e == Encoding::UTF16LE || e == Encoding::UTF16BE ? bytes.size() / 2 + 1 : bytes.size());
    AppendDecoded(out, bytes, e);
    return out;
}

Encoding DetectEncoding(std::string_view bytes, size_t& preambleLength) {
    for (Encoding e : {Encoding::UTF8, Encoding::UTF16LE, Encoding::UTF16BE}) {
        if (bytes.starts_with(Preamble(e))) {
            preambleLength = Preamble(e).size();
            return e;
        }
    }
    preambleLength = 0;
    return Encoding::ANSI;
}

std::u16string DecodeWithPreamble(std::string_view bytes) {
    size_t skip = 0;
    const Encoding e = DetectEncoding(bytes, skip);
    return DecodeText(bytes.substr(skip), e);
}

} // namespace sorvelin::platform
