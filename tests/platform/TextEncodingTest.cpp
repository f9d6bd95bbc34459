/*
 * Checks that text survives encoding, detection and decoding, and that damaged bytes give
 * replacement characters. EncodeText puts a preamble in front unless its third argument is false;
 * detection names the encoding and reports in skip how long that preamble is, and
 * DecodeWithPreamble does both steps at once.
 */
#include <gtest/gtest.h>

#include "platform/TextEncoding.h"

using namespace sorvelin::platform;

TEST(TextEncoding, RoundTripsEveryUnicodeFormWithItsPreamble) {
    const std::u16string text = u"a\u00e9\u20ac\U0001F600\r\n\0z";
    for (Encoding e : {Encoding::UTF8, Encoding::UTF16LE, Encoding::UTF16BE}) {
        const std::string bytes = EncodeText(text, e);
        // Starts at a value no preamble length matches, so the check fails if detection leaves
        // skip unset.
        size_t skip = 99;
        EXPECT_EQ(DetectEncoding(bytes, skip), e);
        EXPECT_EQ(skip, Preamble(e).size());
        EXPECT_EQ(DecodeWithPreamble(bytes), text);
        EXPECT_EQ(DecodeText(EncodeText(text, e, false), e), text);
    }
}

TEST(TextEncoding, AnsiAndDamagedInput) {
    EXPECT_EQ(EncodeText(u"\u00e9\u20ac\u4e2d", Encoding::ANSI), "\xE9\x80?");
    size_t skip = 99;
    // Two of the three bytes of the UTF-8 mark are no mark, so nothing is skipped and both decode
    // as ANSI characters.
    EXPECT_EQ(DetectEncoding("\xEF\xBB", skip), Encoding::ANSI);
    EXPECT_EQ(skip, 0u);
    EXPECT_EQ(DecodeWithPreamble("\xEF\xBB"), u"\u00ef\u00bb");
    // The bracket after 0xC3 is kept, not swallowed as its second byte; the cut-off 0xE2 0x82
    // gives one U+FFFD per byte.
    EXPECT_EQ(DecodeText("a\xC3(b\xE2\x82", Encoding::UTF8), u"a\uFFFD(b\uFFFD\uFFFD");
    // Three bytes make one UTF-16 unit and a left-over byte, which becomes U+FFFD.
    EXPECT_EQ(DecodeText(std::string("a\0b", 3), Encoding::UTF16LE), u"a\uFFFD");
    EXPECT_EQ(EncodeText(u"\xD800x", Encoding::UTF8, false), "\xEF\xBF\xBDx");
}

TEST(TextEncoding, TextWithoutAMarkIsUtf8OnlyWhenItLooksLikeIt) {
    struct Case {
        std::string bytes;
        Encoding expected;
    } cases[] = {
        {"plain ascii", Encoding::ANSI},
        {"caf\xC3\xA9", Encoding::UTF8},
        {"caf\xE9", Encoding::ANSI},
        {"\xE2\x82\xAC 5", Encoding::UTF8},
        {"\xE2\x82", Encoding::ANSI},         // cut short
        {"\xC0\xAF", Encoding::ANSI},         // overlong
        {"\xED\xA0\x80", Encoding::ANSI},     // surrogate
        {"\xF4\x90\x80\x80", Encoding::ANSI}, // past U+10FFFF
        {"\xEF\xBB\xBF"
         "abc",
         Encoding::UTF8}, // the mark decides
        {"\xFF\xFE"
         "a\0",
         Encoding::UTF16LE},
    };
    for (const auto& c : cases) {
        size_t skip = 0;
        EXPECT_EQ(DetectTextEncoding(c.bytes, skip), c.expected) << c.bytes;
    }
}

// ASCII runs are skipped several bytes at a time: a character beyond ASCII at every place around
// the steps of that skip is still seen, decoded and encoded.
TEST(TextEncoding, CharactersPastAsciiAtEveryPlaceOfALongRun) {
    for (size_t at = 0; at < 20; ++at) {
        std::u16string text(20, u'a');
        text.insert(at, u"\u00e9");
        const std::string utf8 = EncodeText(text, Encoding::UTF8, false);
        // Twenty ASCII bytes plus two for U+00E9.
        EXPECT_EQ(utf8.size(), 22u) << at;
        size_t skip = 0;
        EXPECT_EQ(DetectTextEncoding(utf8, skip), Encoding::UTF8) << at;
        EXPECT_EQ(DecodeText(utf8, Encoding::UTF8), text) << at;
        // The same byte alone is no UTF-8.
        std::string latin(20, 'a');
        // 0xE9 opens a three-byte sequence, but an 'a' follows at every position tried, so the
        // sequence is invalid.
        latin.insert(at, "\xE9");
        EXPECT_EQ(DetectTextEncoding(latin, skip), Encoding::ANSI) << at;
    }
}
