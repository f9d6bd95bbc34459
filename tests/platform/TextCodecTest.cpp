/*
 * Checks the conversions between UTF-16 and both UTF-8 and Windows-1252, including what stands in
 * for input that has no valid counterpart.
 */
#include <gtest/gtest.h>

#include "platform/TextCodec.h"

using namespace sorvelin::platform;

TEST(TextCodec, Utf8RoundTripsAndRepairsInvalidInput) {
    const std::u16string text = u"a\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    // Each bad byte here gives its own U+FFFD: two for the overlong pair, three for the encoded
    // surrogate.
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xC3", u"\uFFFD"},                     // truncated
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xFF"
         "a",
         u"\uFFFDa"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(TextCodec, Windows1252BothWays) {
    EXPECT_EQ(Cp1252ToUtf16("\x80\x9F\xE9\x81"), u"\u20ac\u0178\u00e9\u0081");
    // U+4E2D has no Windows-1252 byte, so it becomes a question mark.
    EXPECT_EQ(Utf16ToCp1252(u"\u20ac\u00e9\u4e2d"), "\x80\xE9?");
}
