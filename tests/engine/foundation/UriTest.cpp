/*
 * Pins down three low-level helpers: URI text and path handling, GUID text forms, and the names,
 * preambles and byte conversions of encodings. The cases work through free functions and value
 * types and share no state, so they can run in any order. Most compare a result with an exact
 * text, which makes letter case part of what is checked. The file deletion test is the one that
 * touches the disk, with a file in the test framework's temporary folder.
 */
#include "engine/foundation/Uri.h"

#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/Guid.h"

#include "tests/support/EngineErrors.h"
#include <filesystem>
#include <fstream>

using namespace sorvelin::engine;

// Escaping works on the UTF-8 bytes, so U+00E9 becomes the two escapes %C3 and %A9, and it also
// turns a backslash into a slash. A percent sign passes through as it is, so text that already
// holds escapes is not escaped twice.
TEST(Uri, EscapeAndUnescape) {
    EXPECT_EQ(EscapeUriText(u"a b\\c.xml"), u"a%20b/c.xml");
    EXPECT_EQ(EscapeUriText(u"\u00e9"), u"%C3%A9");
    EXPECT_EQ(EscapeUriText(u"100%!#$&'()*+,/:;=?@[]_~"), u"100%!#$&'()*+,/:;=?@[]_~");
    EXPECT_EQ(EscapeUriText(u"\"<>^{|}`\x7f\x01"), u"%22%3C%3E%5E%7B%7C%7D`%7F%01");
    EXPECT_EQ(UnescapeUriText(u"a%20b"), u"a b");
    EXPECT_EQ(UnescapeUriText(u"%C3%A9"), u"\u00c3\u00a9"); // one character per escape
    EXPECT_EQ(UnescapeUriText(u"plain"), u"plain");
    // An escape needs two hex digits after the percent sign: here the text ends too early, and in
    // the next case G is no hex digit. Both throw instead of keeping the text as it came.
    EXPECT_ENGINE_ERROR(UnescapeUriText(u"50%"), TEngineError::UriEscapeInvalid);
    EXPECT_ENGINE_ERROR(UnescapeUriText(u"%G1"), TEngineError::UriEscapeInvalid);
    const TUri uri = TUri::Create(u"a b", 1);
    EXPECT_EQ(uri.Escaped(), u"a%20b");
    EXPECT_TRUE(uri.IsNotEmpty());
}

// The last segment of the base is a file name and does not count as a folder. From xl/a/b/c.xml to
// xl/d.xml the shared folder is xl, and leaving b and a gives two "../" steps. A leading slash on
// either side makes no difference, and an empty base returns the target whole.
TEST(Uri, RelativePaths) {
    struct Case {
        const char16_t *base, *target, *relative;
    } cases[] = {
        {u"xl/workbook.xml", u"xl/worksheets/sheet1.xml", u"worksheets/sheet1.xml"},
        {u"xl/drawings/drawing1.xml", u"xl/media/image1.png", u"../media/image1.png"},
        {u"xl/worksheets/sheet1.xml", u"xl/worksheets/sheet2.xml", u"sheet2.xml"},
        {u"xl/a/b/c.xml", u"xl/d.xml", u"../../d.xml"},
        {u"/xl/workbook.xml", u"/docProps/app.xml", u"../docProps/app.xml"},
        {u"workbook.xml", u"/xl/styles.xml", u"xl/styles.xml"},
        {u"", u"xl/workbook.xml", u"xl/workbook.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeRelativePath(c.base, c.target), c.relative);
}

TEST(Uri, DeleteFileIfExists) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "sorvelin \u00e9 delete.tmp";
    // The stream is a temporary that closes at the end of this statement, so the file is written
    // and no longer open when it is deleted.
    std::ofstream(path) << "x";
    EXPECT_TRUE(DeleteFileIfExists(u"" + std::u16string(path.u16string())));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The second call finds no file and reports false without throwing.
    EXPECT_FALSE(DeleteFileIfExists(path.u16string()));
}

TEST(Guid, TextForms) {
    EXPECT_EQ(GuidToText(TGuid{}), u"00000000-0000-0000-0000-000000000000");
    // The first three fields print as numbers, highest digit first, and the eight single bytes in
    // array order, with a dash after the second of them.
    const TGuid g{0x0f8fad5b, 0xd9cb, 0x469f, {0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e}};
    EXPECT_EQ(GuidToText(g), u"0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(GuidToBracedText(g), u"{0f8fad5b-d9cb-469f-a165-70867728950e}");
    EXPECT_EQ(GuidToHexText(g), u"0F8FAD5BD9CB469FA16570867728950E");
    EXPECT_FALSE(GuidEquals(g, TGuid{}));
}

TEST(Encoding, NamesAndPreambles) {
    struct Case {
        std::int32_t codePage;
        const char16_t *web, *mime;
    } cases[] = {
        {65001, u"utf-8", u"utf-8"},
        {1252, u"Windows-1252", u"Windows-1252"},
        {1145, u"IBM01145", u"IBM01145"},
        {28595, u"iso-8859-5", u"iso-8859-5"},
        {57011, u"x-iscii-pa", u"x-iscii-pa"},
        {932, u"shift_jis", u"iso-2022-jp"},
        {50221, u"csISO2022JP", u"iso-2022-jp"},
        {50225, u"iso-2022-kr", u"euc-kr"},
        {1256, u"windows-1256", u"windows-1256"},
        {42, u"", u""},
    };
    // Web and MIME names are looked up apart: 932 gives shift_jis for one and iso-2022-jp for the
    // other. A code page without a name, such as 42, gives empty text in both.
    for (const auto& c : cases) {
        EXPECT_EQ(EncodingToWebName(c.codePage), c.web) << c.codePage;
        EXPECT_EQ(EncodingToMimeName(c.codePage), c.mime) << c.codePage;
    }
    EXPECT_EQ(TEncoding::UTF8().GetPreamble().size(), 3u);
    EXPECT_TRUE(TUTF8EncodingNoBom().GetPreamble().empty());
    EXPECT_TRUE(TUnicodeEncodingNoBom().GetPreamble().empty());
    EXPECT_EQ(EncodingToWebName(TUnicodeEncodingNoBom()), u"utf-16");
    EXPECT_EQ(TUnicodeEncodingNoBom().GetBytes(u"A\u20ac"), (std::vector<std::uint8_t>{0x41, 0, 0xAC, 0x20}));
    // The default encoding has the euro sign at 0x80 and no place for U+4E2D, which becomes a
    // question mark.
    EXPECT_EQ(TEncoding::Default().GetBytes(u"\u20ac\u4e2d"), (std::vector<std::uint8_t>{0x80, '?'}));
    EXPECT_EQ(TEncoding::UTF8().GetString(std::vector<std::uint8_t>{0xC3, 0xA9}), u"\u00e9");
}
