/*
 * Builds text encodings from Windows code page numbers and converts between bytes and UTF-16 with
 * them. The factory at the end answers 1252, 1200 and the two ASCII numbers with small classes
 * defined here and tries iconv for other numbers. An iconv-backed object holds two open
 * descriptors for its whole life, one per direction, and a conversion resets its descriptor before
 * using it. The ASCII and iconv classes replace what they cannot convert and carry on with the
 * rest.
 */
#include "engine/foundation/CodePageEncoding.h"

#include <cerrno>
#include <iconv.h>
#include <string>

#include "engine/foundation/Utf16.h"

namespace sorvelin::engine {

namespace {

// One UTF-16 unit gives one byte and the reverse, so lengths match; values from 0x80 up become a
// question mark. A character stored as a surrogate pair therefore yields two question marks.
class TAsciiEncoding : public TEncoding {
public:
    std::int32_t CodePage() const override { return 20127; }
    std::vector<std::uint8_t> GetPreamble() const override { return {}; }
    std::vector<std::uint8_t> GetBytes(std::u16string_view text) const override {
        std::vector<std::uint8_t> out;
        out.reserve(text.size());
        for (char16_t c : text)
            out.push_back(c < 0x80 ? static_cast<std::uint8_t>(c) : '?');
        return out;
    }
    std::u16string GetString(std::span<const std::uint8_t> bytes) const override {
        std::u16string out;
        out.reserve(bytes.size());
        for (std::uint8_t b : bytes)
            out.push_back(b < 0x80 ? static_cast<char16_t>(b) : u'?');
        return out;
    }
};

// A code page the C library converts; a byte it cannot convert reads as U+FFFD.
class TIconvEncoding : public TEncoding {
public:
    // Takes ownership of both descriptors, which must already be open; the destructor closes them.
    TIconvEncoding(std::int32_t codePage, iconv_t decoder, iconv_t encoder)
        : FCodePage(codePage), FDecoder(decoder), FEncoder(encoder) {}
    ~TIconvEncoding() override {
        iconv_close(FDecoder);
        iconv_close(FEncoder);
    }
    // A copy would close the same descriptors a second time.
    TIconvEncoding(const TIconvEncoding&) = delete;
    TIconvEncoding& operator=(const TIconvEncoding&) = delete;

    std::int32_t CodePage() const override { return FCodePage; }
    std::vector<std::uint8_t> GetPreamble() const override { return {}; }

    std::u16string GetString(std::span<const std::uint8_t> bytes) const override {
        std::u16string out;
        if (bytes.empty()) return out;
        // Clears the shift state an earlier call may have left. The descriptor changes even though
        // the method is const, so one object must not convert on two threads at once.
        iconv(FDecoder, nullptr, nullptr, nullptr, nullptr);
        std::string in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        char* src = in.data();
        std::size_t left = in.size();
        std::u16string buffer(in.size() * 2 + 8, u'\0');
        while (left > 0) {
            char* dst = reinterpret_cast<char*>(buffer.data());
            std::size_t room = buffer.size() * 2;
            const std::size_t result = iconv(FDecoder, &src, &left, &dst, &room);
            // room counts down in bytes: 3 input bytes give a buffer of 14 units or 28 bytes, and
            // if 22 remain, 6 bytes or 3 units were written. This comes before the result test
            // because a failed call can also have produced output.
            out.append(buffer.data(), (buffer.size() * 2 - room) / 2);
            if (result != static_cast<std::size_t>(-1)) break;
            // src and left have already moved past the converted part, so the next pass resumes
            // there with the buffer free again.
            if (errno == E2BIG) continue;
            // An invalid or cut sequence: one replacement character per byte skipped.
            out.push_back(u'\uFFFD');
            ++src;
            --left;
            iconv(FDecoder, nullptr, nullptr, nullptr, nullptr);
        }
        // A code page that combines characters holds the last one back until told the text ended.
        char* dst = reinterpret_cast<char*>(buffer.data());
        std::size_t room = buffer.size() * 2;
        iconv(FDecoder, nullptr, nullptr, &dst, &room);
        out.append(buffer.data(), (buffer.size() * 2 - room) / 2);
        return out;
    }

    std::vector<std::uint8_t> GetBytes(std::u16string_view text) const override {
        std::vector<std::uint8_t> out;
        if (text.empty()) return out;
        iconv(FEncoder, nullptr, nullptr, nullptr, nullptr);
        std::u16string in(text);
        char* src = reinterpret_cast<char*>(in.data());
        std::size_t left = in.size() * 2;
        std::string buffer(in.size() * 4 + 8, '\0');
        while (left > 0) {
            char* dst = buffer.data();
            std::size_t room = buffer.size();
            const std::size_t result = iconv(FEncoder, &src, &left, &dst, &room);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - room));
            if (result != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) continue;
            out.push_back('?');
            // Skips one UTF-16 unit, so a surrogate pair the code page lacks gives two question
            // marks.
            src += 2;
            left = left >= 2 ? left - 2 : 0;
            iconv(FEncoder, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    std::int32_t FCodePage;
    iconv_t FDecoder;
    iconv_t FEncoder;
};

class TUnicodeCopy : public TUnicodeEncodingNoBom {};

// Gives the caller an object of its own while TEncoding::Default() does both conversions.
class TAnsiCopy : public TEncoding {
public:
    std::int32_t CodePage() const override { return 1252; }
    std::vector<std::uint8_t> GetPreamble() const override { return {}; }
    std::vector<std::uint8_t> GetBytes(std::u16string_view text) const override {
        return TEncoding::Default().GetBytes(text);
    }
    std::u16string GetString(std::span<const std::uint8_t> bytes) const override {
        return TEncoding::Default().GetString(bytes);
    }
};

std::string IconvName(std::int32_t codePage) {
    if (codePage == 10000) return "MACINTOSH";
    return "CP" + std::to_string(codePage);
}

} // namespace

std::unique_ptr<TEncoding> CreateCodePageEncoding(std::int32_t codePage) {
    switch (codePage) {
    case 1252:
        return std::make_unique<TAnsiCopy>();
    case 1200:
        return std::make_unique<TUnicodeCopy>();
    case 367:
    case 20127:
        return std::make_unique<TAsciiEncoding>();
    default:
        break;
    }
    if (codePage > 0 && codePage < 65536) {
        const std::string name = IconvName(codePage);
        // iconv_open takes the target first. Naming the LE form keeps a byte order mark out of the
        // output and matches char16_t in memory on a little-endian machine.
        iconv_t decoder = iconv_open("UTF-16LE", name.c_str());
        if (decoder != reinterpret_cast<iconv_t>(-1)) {
            iconv_t encoder = iconv_open(name.c_str(), "UTF-16LE");
            if (encoder != reinterpret_cast<iconv_t>(-1))
                return std::make_unique<TIconvEncoding>(codePage, decoder, encoder);
            // No object owns the decoder yet, so it has to be closed here.
            iconv_close(decoder);
        }
    }
    // Numbers outside 1 to 65535 end here too. The result then reports 1252 from CodePage(), not
    // the number asked for.
    return std::make_unique<TAnsiCopy>();
}

} // namespace sorvelin::engine
