/*
 * Checks the conversions between UTF-16 and UTF-8, ANSI, Latin-1 and raw little-endian bytes at
 * the points where data can be lost.
 */
#include "engine/foundation/Utf16.h"

#include <gtest/gtest.h>

using namespace sorvelin::engine;

TEST(Utf16, ConversionsAtTheEdges) {
    // These characters take one, two, three and four bytes in UTF-8, and the last is a surrogate
    // pair in UTF-16.
    const std::u16string text = u"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(ToUtf16(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(AnsiToUtf16("\x80\xE9"), u"\u20ac\u00e9");
    EXPECT_EQ(Utf16ToAnsi(u"\u20ac\u4e2d", '_'), "\x80_");
    EXPECT_EQ(AsciiToUtf16("Sheet1"), u"Sheet1");

    const std::uint8_t latin1[] = {0x41, 0x80, 0xE9};
    EXPECT_EQ(Latin1ToUtf16(latin1, 3), u"A\u0080\u00e9"); // codes as they are, no code page
    EXPECT_EQ(Latin1ToUtf16(nullptr, 0), u"");

    const auto le = TextToUtf16LeBytes(u"A\u20ac");
    EXPECT_EQ(le, (std::vector<std::uint8_t>{0x41, 0x00, 0xAC, 0x20}));
    EXPECT_EQ(Utf16LeBytesToText(le.data(), le.size()), u"A\u20ac");
    EXPECT_EQ(Utf16LeBytesToText(le.data(), 3), u"A"); // an odd last byte is no character
}
