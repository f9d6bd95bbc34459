// Strings in byte arrays: the BIFF8 form read for what it holds when a writer cut it
// short, and the code-page strings of the older formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/ByteStrings.h"
#include "engine/foundation/CodePageEncoding.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"

namespace sorvelin::engine {
namespace {

TEST(ByteStrings, Biff8StringsReadForWhatTheyHold) {
    struct TCase {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        bool WideCount;
        std::u16string Text;
        std::size_t Size;
    };
    const TCase cases[] = {
        {"whole", {0x03, 0x00, 0x00, 'a', 'b', 'c'}, true, u"abc", 6},
        {"one-byte count", {0x02, 0x00, 'a', 'b'}, false, u"ab", 4},
        {"wide characters", {0x02, 0x00, 0x01, 0x3B, 0x04, 'x', 0x00}, true, u"\u043Bx", 7},
        {"one character short", {0x04, 0x00, 0x00, 'a', 'b', 'c'}, true, u"abc", 7},
        {"half a wide character left", {0x02, 0x00, 0x01, 'a', 0x00, 'b'}, true, u"a", 7},
        {"count with nothing behind it", {0x05, 0x00}, true, u"", 2},
        {"count cut short", {0x05}, true, u"", 2},
        // 1 run (4 bytes) and a phonetic block of 3 bytes after the characters.
        {"runs and phonetic block",
         {0x02, 0x00, 0x0C, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 'h', 'i', 0, 0, 1, 0, 9, 9, 9},
         true,
         u"hi",
         18},
        // The run-count field itself is missing: the string ends after its option byte.
        {"run count missing", {0x01, 0x00, 0x08}, true, u"", 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::u16string text = u"stale";
        EXPECT_EQ(ReadExcelStringFromBytes(c.WideCount, c.Bytes, 0, text), c.Size);
        EXPECT_EQ(text, c.Text);
        EXPECT_EQ(ExcelStringByteSize(c.WideCount, c.Bytes, 0), c.Size);
    }
    // A count given by the record: no count field.
    std::u16string text;
    const std::vector<std::uint8_t> given = {0x00, 'o', 'k'};
    EXPECT_EQ(ReadExcelStringFromBytes(true, given, 0, text, 2), 3u);
    EXPECT_EQ(text, u"ok");
}

TEST(ByteStrings, CodePageStringsAndTheirBiff8Form) {
    const auto cyrillic = CreateCodePageEncoding(1251);
    const std::vector<std::uint8_t> body = {0xFF, 0x02, 0xEF, 0xF0, 0x01, 0x00, 'z'};
    std::size_t size = 0;
    EXPECT_EQ(ReadByteString(false, body, 1, *cyrillic, &size), u"\u043F\u0440");
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(ReadByteString(true, body, 4, *cyrillic, &size), u"z");
    EXPECT_EQ(size, 3u);
    TBytes out;
    AppendByteStringAsBiff8(out, false, body, 1, *cyrillic);
    EXPECT_EQ(out, (TBytes{0x02, 0x00, 0x01, 0x3F, 0x04, 0x40, 0x04}));
    out.clear();
    AppendBiff8Chars(out, u"\u00e9a");
    EXPECT_EQ(out, (TBytes{0x00, 0xE9, 'a'}));
    // A count past the bytes, or no room for the count itself, is a damaged record.
    for (const std::size_t at : {std::size_t{5}, std::size_t{6}, std::size_t{9}}) {
        SCOPED_TRACE(at);
        try {
            ReadByteString(at != 9, body, at, *cyrillic);
            ADD_FAILURE() << "read past the bytes";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::FileInvalid);
        }
    }
}

} // namespace
} // namespace sorvelin::engine
