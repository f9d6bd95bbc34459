#include <gtest/gtest.h>

#include "platform/TextEncoding.h"

using namespace sorvelin::platform;

TEST(TextEncoding, RoundTripsEveryUnicodeFormWithItsPreamble) {
    const std::u16string text = u"a\u00e9\u20ac\U0001F600\r\n\0z";
    for (Encoding e : {Encoding::UTF8, Encoding::UTF16LE, Encoding::UTF16BE}) {
        const std::string bytes = EncodeText(text, e);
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
    EXPECT_EQ(DetectEncoding("\xEF\xBB", skip), Encoding::ANSI);
    EXPECT_EQ(skip, 0u);
    EXPECT_EQ(DecodeWithPreamble("\xEF\xBB"), u"\u00ef\u00bb");
    EXPECT_EQ(DecodeText("a\xC3(b\xE2\x82", Encoding::UTF8), u"a\uFFFD(b\uFFFD\uFFFD");
    EXPECT_EQ(DecodeText(std::string("a\0b", 3), Encoding::UTF16LE), u"a\uFFFD");
    EXPECT_EQ(EncodeText(u"\xD800x", Encoding::UTF8, false), "\xEF\xBF\xBDx");
}
