// A grid cell's text read and typed on a worker thread ahead of the export: what the export would
// find itself (text, type, typing, line break, held value), and the distinct texts of a block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/export/PreparedCells.h"
#include "grid/StringGrid.h"

namespace sorvelin {
namespace {

using bridge::TPreparedCell;

// Only plain digits count: a sign, a letter or an empty text is refused, and so is a leading zero,
// though "0" alone passes. The length limit lies between fifteen digits, which a double holds
// exactly, and sixteen, where whole numbers begin to pass 2^53.
TEST(PreparedCells, CountsAreReadAtOnceOtherTextsAreLeftToTyping) {
    const struct {
        std::u16string Text;
        bool Count;
        double Number;
    } cases[] = {
        {u"0", true, 0},     {u"123456789012345", true, 123456789012345.0},
        {u"0123", false, 0}, {u"1234567890123456", false, 0},
        {u"12a", false, 0},  {u"-5", false, 0},
        {u"", false, 0},
    };
    for (const auto& c : cases) {
        engine::TTypedText typed;
        // The message narrows each UTF-16 unit to a char, which loses nothing while the cases stay
        // ASCII.
        ASSERT_EQ(bridge::ReadCount(c.Text, typed), c.Count) << std::string(c.Text.begin(), c.Text.end());
        if (c.Count) EXPECT_EQ(typed.Number, c.Number);
    }
}

TEST(PreparedCells, ACellIsPreparedAsTheExportWritesIt) {
    grid::TStringGrid grid;
    grid.SetColCount(8);
    grid.SetRowCount(2);
    grid.SetCells(1, 1, u"2024");
    grid.SetCells(2, 1, u"two\r\nlines");
    grid.SetCells(3, 1, u"=A1+1");
    grid.SetCells(4, 1, u"<b>bold</b>");
    grid.SetCells(5, 1, u"007");
    // Held as Text beside the same text in the cell, so the cell must come out as a String with
    // its zeros, not as the number 7.
    grid.CellValues().Set(5, 1, {0, 0, grid::TCellNumber::TKind::Text}, u"007");
    grid.SetCells(6, 1, u"http://example.org");
    grid.SetCells(7, 1, u"two\r\nlines");
    bridge::TExportOptions options;
    options.Formulas = true;
    options.Hyperlinks = bridge::THyperlinkExportMode::FirstLink;
    // A bare address may give a link only with this on; column 6 relies on it.
    grid.URLShow = true;
    bridge::TTypingMemo memo;
    // The entries are sized before the first PrepareCell, and one memo serves all seven cells, so
    // column 7 can meet what column 2 left.
    memo.Entries.resize(bridge::TTypingMemo::kEntries);
    // Indexed by grid column: slot 0 is never prepared, and the positions Collect gives below are
    // column numbers.
    std::vector<TPreparedCell> cells(8);
    for (int32_t c = 1; c <= 7; ++c)
        bridge::PrepareCell(grid, c, 1, cells[static_cast<size_t>(c)], memo, options, {});

    EXPECT_EQ(cells[1].Type, bridge::TExportType::Typed);
    EXPECT_EQ(cells[1].Typed.Kind, engine::TTypedText::TKind::Number);
    EXPECT_EQ(cells[2].Text, u"two\nlines");
    EXPECT_TRUE(cells[2].LineBreak);
    EXPECT_TRUE(cells[2].SharedText);
    EXPECT_EQ(cells[3].Type, bridge::TExportType::Formula);
    EXPECT_EQ(cells[4].Type, bridge::TExportType::Html);
    EXPECT_TRUE(cells[4].MayHoldLink == false);
    EXPECT_TRUE(cells[5].Held);
    EXPECT_EQ(cells[5].Type, bridge::TExportType::String);
    EXPECT_TRUE(cells[6].MayHoldLink);
    // The same text again takes the typing met before.
    EXPECT_EQ(cells[7].Hash, cells[2].Hash);
    EXPECT_EQ(cells[7].Typed.Kind, cells[2].Typed.Kind);

    // The block's distinct shared texts, each by the first cell that holds it.
    bridge::TBlockTexts texts;
    texts.Collect(cells);
    // Column 7 repeats column 2 and adds no entry; the number, the formula, the HTML cell and the
    // unprepared slot 0 give none either.
    EXPECT_EQ(texts.First, (std::vector<uint32_t>{2, 5, 6})); // "two\nlines", "007", the link
    EXPECT_EQ(cells[7].BlockText, cells[2].BlockText);
    EXPECT_NE(cells[5].BlockText, cells[2].BlockText);
}

// The flag decides for bare addresses alone: an anchor tag counts without it, while other markup
// or a scheme's bare name does not count even with it.
TEST(PreparedCells, OnlyTextsThatMayGiveALinkAreKeptForOne) {
    const struct {
        std::u16string Text;
        bool UrlShow, Link;
    } cases[] = {
        {u"HTTP://x.org", true, true},
        {u"www.x.org", true, true},
        {u"mailto:a@b", true, true},
        {u"www.x.org", false, false},
        {u"<a href=\"x\">x</a>", false, true},
        {u"<b>x</b>", true, false},
        {u"ftp", true, false},
        {u"plain text", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge::MayHoldLink(c.Text, c.UrlShow), c.Link) << std::string(c.Text.begin(), c.Text.end());
}

} // namespace
} // namespace sorvelin
