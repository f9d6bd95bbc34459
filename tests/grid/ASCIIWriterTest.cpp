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

std::u16string AsciiTempFile(const std::string& name) {
    return sorvelin::testing::TempFile("sorvelin_ascii_", name);
}

std::string Ansi(const char16_t* s) {
    return platform::Utf16ToCp1252(s);
}

std::string SavedASCII(TStringGrid& g, bool unicode = false) {
    const std::u16string f = AsciiTempFile("out.txt");
    g.SaveToASCII(f, unicode);
    return ReadFileBytes(f);
}

} // namespace

TEST(ASCIIWriter, ColumnsArePaddedToTheirWidestLinePlusOne) {
    TStringGrid g;
    Fill(g, {{u"x", u"long title"}, {u"ab", u"1"}, {u"abcd", u""}});
    // Column 0 is 4 wide, column 1 is 10 wide; every column ends in at least one space.
    EXPECT_EQ(SavedASCII(g), "x    long title \r\n"
                             "ab   1          \r\n"
                             "abcd            \r\n");
}

TEST(ASCIIWriter, CellsAreAlignedAsTheGridShowsThem) {
    struct Case {
        const char16_t* widest;
        const char16_t* text;
        TAlignment align;
        const char* line; // the text's line
    } cases[] = {
        {u"abc", u"7", TAlignment::taRightJustify, "  7 "}, {u"abcde", u"ab", TAlignment::taCenter, " ab   "},
        {u"abcd", u"ab", TAlignment::taCenter, " ab  "},    {u"abcd", u"a", TAlignment::taCenter, " a   "},
        {u"abc", u"ab", TAlignment::taLeftJustify, "ab  "},
    };
    for (const auto& c : cases) {
        TStringGrid g;
        Fill(g, {{c.widest}, {c.text}});
        g.CellPropertiesForWrite(0, 1).Alignment = c.align;
        g.CellPropertiesForWrite(0, 1).HasAlignment = true;
        const std::string out = SavedASCII(g);
        EXPECT_EQ(out.substr(out.find("\r\n") + 2), std::string(c.line) + "\r\n") << Ansi(c.text);
    }
    // Without a cell setting the column's alignment applies.
    TStringGrid g;
    Fill(g, {{u"abc"}, {u"7"}});
    g.SetColumnAlignment(0, TAlignment::taRightJustify);
    EXPECT_EQ(SavedASCII(g), "abc \r\n  7 \r\n");
}

TEST(ASCIIWriter, AnEmojiIsOneCharacterInWidthsAndAlignment) {
    TStringGrid g;
    g.Multilinecells = true;
    Fill(g, {{u"abc", u"x"}, {u"\U0001F600", u"\U0001F389\U0001F389\r\nab"}});
    g.SetColumnAlignment(0, TAlignment::taRightJustify);
    // Column 0 is 3 wide, column 1 is 2 wide: the right-aligned emoji gets two spaces in front.
    EXPECT_EQ(SavedASCII(g, true), "\xEF\xBB\xBF"
                                   "abc x  \r\n"
                                   "  \xF0\x9F\x98\x80 \xF0\x9F\x8E\x89\xF0\x9F\x8E\x89 \r\n"
                                   "    ab\r\n");
}

TEST(ASCIIWriter, AWideColumnKeepsItsFullWidth) {
    TStringGrid g;
    Fill(g, {{std::u16string(300, u'w'), u"b"}, {u"a", u"c"}});
    const std::string out = SavedASCII(g);
    EXPECT_EQ(out, std::string(300, 'w') + " b \r\na" + std::string(300, ' ') + "c \r\n");
}

TEST(ASCIIWriter, MultiLineCellsUseContinuationLinesUnderTheirColumn) {
    TStringGrid g;
    Fill(g, {{u"h1", u"head2", u"h3"}, {u"a\r\nb", u"x", u"p\r\nq\r\nr"}});
    // Single-line grid: only the first line of each cell.
    EXPECT_EQ(SavedASCII(g), "h1 head2 h3 \r\n"
                             "a  x     p  \r\n");
    g.Multilinecells = true;
    EXPECT_EQ(SavedASCII(g), "h1 head2 h3 \r\n"
                             "a  x     p  \r\n"
                             "b        q\r\n"
                             "         r\r\n");
    // A continuation piece is aligned like the cell.
    g.CellPropertiesForWrite(2, 1).Alignment = TAlignment::taRightJustify;
    g.CellPropertiesForWrite(2, 1).HasAlignment = true;
    g.SetCells(2, 0, u"h3h");
    EXPECT_EQ(SavedASCII(g), "h1 head2 h3h \r\n"
                             "a  x       p \r\n"
                             "b          q\r\n"
                             "           r\r\n");
}

TEST(ASCIIWriter, ALoneLFOrCRBreaksALineAsCRLFDoes) {
    TStringGrid g;
    // Written into the line, a lone LF or CR would split the row in the file.
    Fill(g, {{u"h1", u"h2"}, {u"ab\ncd", u"x\ry"}});
    EXPECT_EQ(SavedASCII(g), "h1 h2 \r\n"
                             "ab x  \r\n");
    g.Multilinecells = true;
    EXPECT_EQ(SavedASCII(g), "h1 h2 \r\n"
                             "ab x  \r\n"
                             "cd y\r\n");
}

TEST(ASCIIWriter, FixedAndHiddenColumnsFollowTheSaveFlags) {
    TStringGrid g;
    Fill(g, {{u"H", u"a", u"hidden", u"b"}, {u"F", u"1", u"secret", u"2"}});
    g.SetFixedCols(1);
    g.SetFixedRows(1);
    g.HideColumn(2);
    EXPECT_EQ(SavedASCII(g), "H a b \r\nF 1 2 \r\n");
    g.SaveFixedCells = false;
    EXPECT_EQ(SavedASCII(g), "1 2 \r\n");
    g.SaveFixedRows = true;
    EXPECT_EQ(SavedASCII(g), "a b \r\n1 2 \r\n");
    g.SaveHiddenCells = true;
    EXPECT_EQ(SavedASCII(g), "a hidden b \r\n1 secret 2 \r\n");
    EXPECT_EQ(g.ColCount(), 3); // the grid's column count is left as it was
}

TEST(ASCIIWriter, EncodingAppendAndNotifications) {
    TStringGrid g;
    Fill(g, {{u"é€"}, {u"✓"}});
    // ANSI: Windows-1252 bytes, a character it lacks as "?"; Unicode: the grid's encoding with its mark.
    EXPECT_EQ(SavedASCII(g, false), "\xE9\x80 \r\n?  \r\n");
    EXPECT_EQ(SavedASCII(g, true), "\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC \r\n\xE2\x9C\x93  \r\n");

    const std::u16string f = AsciiTempFile("append.txt");
    WriteFileBytes(f, "first line\r\nsecond\r\n");
    Fill(g, {{u"a"}, {u"b"}});
    struct TNotify : TStringGrid {
        std::vector<std::pair<int, int>> calls;
        void ExportNotification(TGridExportState s, int32_t row) override { calls.emplace_back(s, row); }
    } n;
    Fill(n, {{u"a"}, {u"b"}});
    n.AppendToASCII(f, false);
    EXPECT_EQ(ReadFileBytes(f), "first line\r\nsecond\r\na \r\nb \r\n");
    using S = TStringGrid;
    EXPECT_EQ(n.calls,
              (std::vector<std::pair<int, int>>{
                  {S::esExportStart, 0}, {S::esExportNextRow, 0}, {S::esExportNextRow, 1}, {S::esExportDone, -1}}));
    // Appending to a file that does not exist writes just the grid.
    const std::u16string fresh = AsciiTempFile("fresh.txt");
    g.AppendToASCII(fresh, false);
    EXPECT_EQ(ReadFileBytes(fresh), "a \r\nb \r\n");
}

TEST(ASCIIWriter, ABigFileIsWrittenInPiecesWithoutCuttingACharacter) {
    // Lines of 5 UTF-16 units: pieces of any fixed size would cut a surrogate pair somewhere.
    TStringGrid g;
    g.SetColCount(1);
    g.SetRowCount(200000);
    for (int32_t r = 0; r < g.RowCount(); ++r)
        g.SetCells(0, r, u"\U0001F600");
    std::string lines;
    for (int32_t r = 0; r < g.RowCount(); ++r)
        lines += "\xF0\x9F\x98\x80 \r\n";
    const std::u16string f = AsciiTempFile("big.txt");
    g.SaveToASCII(f, true);
    EXPECT_EQ(ReadFileBytes(f), "\xEF\xBB\xBF" + lines);
    g.AppendToASCII(f, true); // the old lines go through in pieces too
    EXPECT_EQ(ReadFileBytes(f), "\xEF\xBB\xBF" + lines + lines);
    std::filesystem::remove(platform::Utf16ToUtf8(f));
}
