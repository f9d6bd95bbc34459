#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "grid/FileStringList.h"
#include "grid/StringGrid.h"
#include "platform/TextCodec.h"
#include "tests/support/GridTestSupport.h"

using namespace sorvelin;
using namespace sorvelin::grid;
using sorvelin::testing::Fill;

namespace {

std::u16string FixedWidthTempFile(const std::string& name) {
    return sorvelin::testing::TempFile("sorvelin_fixed_", name);
}

std::string SavedFixed(TStringGrid& g, std::vector<int32_t>& positions) {
    const std::u16string f = FixedWidthTempFile("out.txt");
    g.SaveToFixed(f, positions);
    return ReadFileBytes(f);
}

} // namespace

TEST(FixedWidthWriter, CellsAreCutOrPaddedToTheirColumnWidth) {
    TStringGrid g;
    Fill(g, {{u"abcdef", u"xy"}, {u"a", u"b"}, {u"", u"long"}});
    std::vector<int32_t> widths{3, 2};
    EXPECT_EQ(SavedFixed(g, widths), "abcxy\r\na  b \r\n   lo\r\n");
    EXPECT_EQ(widths, (std::vector<int32_t>{3, 2}));
}

TEST(FixedWidthWriter, MissingWidthsAreTheWidestLinePlusOne) {
    TStringGrid g;
    Fill(g, {{u"abc", u"x", u"12345"}, {u"a", u"xyz", u""}});
    std::vector<int32_t> none;
    EXPECT_EQ(SavedFixed(g, none), "abc x   12345 \r\na   xyz       \r\n");
    EXPECT_EQ(none, (std::vector<int32_t>{4, 4, 6}));
    std::vector<int32_t> some{2};
    EXPECT_EQ(SavedFixed(g, some), "abx   12345 \r\na xyz       \r\n");
    EXPECT_EQ(some, (std::vector<int32_t>{2, 4, 6}));
}

TEST(FixedWidthWriter, MissingWidthOfAColumnBehindAHiddenOneIsMeasuredOnTheColumnWritten) {
    TStringGrid g;
    Fill(g, {{u"a", u"a much longer hidden text", u"abcdefgh"}});
    g.HideColumn(1);
    std::vector<int32_t> widths;
    EXPECT_EQ(SavedFixed(g, widths), "a abcdefgh \r\n");
    EXPECT_EQ(widths, (std::vector<int32_t>{2, 9}));
}

TEST(FixedWidthWriter, ExportRangeFollowsTheSaveFlags) {
    TStringGrid g;
    Fill(g, {{u"#", u"A", u"B", u"R"}, {u"1", u"a", u"b", u"r"}, {u"S", u"s", u"t", u"u"}});
    g.SetFixedRows(1);
    g.SetFixedCols(1);
    g.SetFixedRightCols(1);
    g.SetFixedFooters(1);
    std::vector<int32_t> widths{1, 1, 1, 1};
    EXPECT_EQ(SavedFixed(g, widths), "#ABR\r\n1abr\r\nSstu\r\n");
    g.SaveFixedCells = false;
    std::vector<int32_t> inner{1, 1};
    EXPECT_EQ(SavedFixed(g, inner), "ab\r\n");
}

TEST(FixedWidthWriter, WritesWindows1252OrUtf8AndNeverSplitsASurrogatePair) {
    // Texts Windows-1252 holds: its bytes, no mark.
    TStringGrid g;
    Fill(g, {{u"é€x", u"ab"}, {u"l1\r\nl2", u"zz"}});
    std::vector<int32_t> widths{6, 2};
    EXPECT_EQ(SavedFixed(g, widths), "\xE9\x80x   ab\r\n"
                                     // A record stays one line: a single-line grid writes a cell's first line.
                                     "l1    zz\r\n");
    // A character it cannot hold (the check mark, U+1F600 as a surrogate pair) makes the whole file
    // UTF-8 with its mark; widths count characters, a pair one, and a pair is never split.
    Fill(g, {{u"é€x", u"a\U0001F600b", u"✓"}, {u"l1", u"zz", u""}});
    std::vector<int32_t> narrow{6, 2, 2};
    EXPECT_EQ(SavedFixed(g, narrow), "\xEF\xBB\xBF"
                                     "\xC3\xA9\xE2\x82\xACx   a\xF0\x9F\x98\x80\xE2\x9C\x93 \r\nl1    zz  \r\n");
    std::vector<int32_t> wider{6, 4, 2};
    EXPECT_NE(SavedFixed(g, wider).find("a\xF0\x9F\x98\x80"
                                        "b \xE2\x9C\x93"),
              std::string::npos);
}

TEST(FixedWidthWriter, AnEmojiIsOneCharacterInEveryLine) {
    // Proposed widths and padding count characters: every line is as long as the others, and a
    // reader by character position finds each field where the header has it.
    TStringGrid g;
    g.Multilinecells = true;
    Fill(g, {{u"name", u"note"}, {u"\U0001F600\U0001F389", u"na"}, {u"a", u"\U0001F600 b\r\n\U0001F389"}});
    std::vector<int32_t> widths;
    EXPECT_EQ(SavedFixed(g, widths), "\xEF\xBB\xBF"
                                     "name note \r\n"
                                     "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89   na   \r\n"
                                     "a    \xF0\x9F\x98\x80 b  \r\n"
                                     "     \xF0\x9F\x8E\x89    \r\n");
    EXPECT_EQ(widths, (std::vector<int32_t>{5, 5}));
}

TEST(FixedWidthWriter, FurtherLinesOfACellGoOnContinuationLinesUnderItsColumn) {
    TStringGrid g;
    g.Multilinecells = true;
    // CR LF, a lone LF and a lone CR all break a cell's lines; none breaks the record.
    Fill(g, {{u"id", u"city", u"n"}, {u"1", u"New\r\nYork", u"a\nb\rc"}});
    std::vector<int32_t> widths{3, 5, 2};
    EXPECT_EQ(SavedFixed(g, widths), "id city n \r\n"
                                     "1  New  a \r\n"
                                     "   York b \r\n"
                                     "        c \r\n");
}

TEST(FixedWidthWriter, UncreatableFileRaisesTheGridError) {
    TStringGrid g;
    Fill(g, {{u"a"}});
    const std::u16string bad = FixedWidthTempFile("no-such-folder") + u"/out.txt";
    std::vector<int32_t> widths;
    try {
        g.SaveToFixed(bad, widths);
        FAIL() << "no error";
    } catch (const EGridError& e) {
        EXPECT_EQ(e.Message(), u"Cannot Create file " + bad + u": No such file or directory");
    }
}
