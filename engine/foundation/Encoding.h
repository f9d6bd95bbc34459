#pragma once
// Text encodings of the engine: UTF-8, UTF-16 LE and Windows-1252 (the ANSI
// code page), each with its byte-order preamble; the NoBom forms write none.
// Also the web and MIME names of code pages.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

class TEncoding {
public:
    virtual ~TEncoding() = default;
    virtual std::int32_t CodePage() const = 0;
    // The byte-order mark written before text in this encoding.
    virtual std::vector<std::uint8_t> GetPreamble() const = 0;
    virtual std::vector<std::uint8_t> GetBytes(std::u16string_view text) const = 0;
    virtual std::u16string GetString(std::span<const std::uint8_t> bytes) const = 0;

    static const TEncoding& UTF8();    // preamble EF BB BF
    static const TEncoding& Unicode(); // UTF-16 LE, preamble FF FE
    static const TEncoding& Default(); // Windows-1252, no preamble
};

class TUTF8Encoding : public TEncoding {
public:
    std::int32_t CodePage() const override { return 65001; }
    std::vector<std::uint8_t> GetPreamble() const override { return {0xEF, 0xBB, 0xBF}; }
    std::vector<std::uint8_t> GetBytes(std::u16string_view text) const override;
    std::u16string GetString(std::span<const std::uint8_t> bytes) const override;
};

class TUnicodeEncoding : public TEncoding {
public:
    std::int32_t CodePage() const override { return 1200; }
    std::vector<std::uint8_t> GetPreamble() const override { return {0xFF, 0xFE}; }
    std::vector<std::uint8_t> GetBytes(std::u16string_view text) const override;
    std::u16string GetString(std::span<const std::uint8_t> bytes) const override;
};

class TUTF8EncodingNoBom : public TUTF8Encoding {
public:
    std::vector<std::uint8_t> GetPreamble() const override { return {}; }
};

class TUnicodeEncodingNoBom : public TUnicodeEncoding {
public:
    std::vector<std::uint8_t> GetPreamble() const override { return {}; }
};

// The web name of a code page ("utf-8" for 65001); empty for a code page the table does not hold.
std::u16string EncodingToWebName(std::int32_t codePage);
std::u16string EncodingToWebName(const TEncoding& encoding);
// As the web name, except 932 and 50221 ("iso-2022-jp") and 50225 ("euc-kr").
std::u16string EncodingToMimeName(std::int32_t codePage);
std::u16string EncodingToMimeName(const TEncoding& encoding);

} // namespace sorvelin::engine
