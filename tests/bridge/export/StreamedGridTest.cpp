// The cells of a big grid noted for the sheet part instead of stored: each cell's look a byte (more
// once the looks outgrow one), each distinct text once with the count of its cells, and the rows
// given back to the writer with their values read again from the grid.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bridge/export/StreamedGrid.h"
#include "engine/api/XlsFile.h"
#include "grid/StringGrid.h"

namespace sorvelin {
namespace {

using bridge::TStreamedGrid;
using TKind = TStreamedGrid::TKind;

std::vector<std::pair<std::u16string, int64_t>> SharedStringsOf(const TStreamedGrid& stream) {
    std::vector<std::pair<std::u16string, int64_t>> out;
    stream.SharedStrings([&](std::u16string_view text, int64_t uses) { out.emplace_back(text, uses); });
    return out;
}

uint32_t Hash(std::u16string_view text) {
    return engine::TXlsFile::SharedStringHash(text);
}

TEST(StreamedGrid, EachTextIsKeptOnceWithTheCountOfItsCells) {
    TStreamedGrid stream;
    stream.GridCols = {1};
    stream.SheetCols = {0};
    stream.AssignCells(8);
    stream.NoteString(0, u"north", Hash(u"north"));
    stream.NoteString(1, u"south", Hash(u"south"));
    stream.NoteString(2, u"north", Hash(u"north"));
    // A block's cells of one text are counted beside it and added at the block's end.
    bridge::TKnownText known;
    stream.NoteString(3, u"south", Hash(u"south"), &known);
    stream.NoteString(4, u"south", Hash(u"south"), &known);
    EXPECT_EQ(known.Id, 1u);
    stream.AddUses(std::span(&known, 1));
    EXPECT_EQ(known.Uses, 0u);
    using TUses = std::vector<std::pair<std::u16string, int64_t>>;
    EXPECT_EQ(SharedStringsOf(stream), (TUses{{u"north", 2}, {u"south", 3}}));

    // The table of texts grows past its first size, every text still found.
    for (int i = 0; i < 3000; ++i) {
        const std::u16string text = u"text " + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(0x100 + i);
        stream.NoteString(5, text, Hash(text));
    }
    for (int i = 0; i < 3000; ++i) {
        const std::u16string text = u"text " + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(0x100 + i);
        EXPECT_EQ(stream.Find(text, Hash(text)), static_cast<uint32_t>(i + 2));
    }
    EXPECT_EQ(stream.Find(u"never noted", Hash(u"never noted")), UINT32_MAX);
}

TEST(StreamedGrid, RowsComeBackWithTheirLooksAndTheGridsValues) {
    grid::TStringGrid grid;
    grid.SetColCount(3);
    grid.SetRowCount(400);
    TStreamedGrid stream;
    stream.Grid = &grid;
    stream.FirstGridRow = 1;
    stream.GridRows = 399;
    stream.FirstSheetRow = 0;
    stream.GridCols = {1, 2};
    stream.SheetCols = {0, 1};
    stream.AssignCells(2 * 399);
    // Row 1: a number typed from its text, and a text of two lines (CR LF in the grid).
    grid.SetCells(1, 1, u"42.5");
    grid.SetCells(2, 1, u"one\r\ntwo");
    stream.Note(0, 20, TKind::Number, 0);
    stream.Note(1, 21, TKind::SharedString, 1);
    stream.NoteString(1, u"one\ntwo", Hash(u"one\ntwo"));
    // More looks than a byte holds: the cells noted before keep theirs.
    for (int32_t i = 0; i < 300; ++i)
        stream.Note(static_cast<size_t>(2 + 2 * i), 100 + i, TKind::Blank, 0);
    std::vector<engine::TXlsxStreamedCell> cells;
    std::vector<size_t> rowEnds;
    stream.GetRows(0, 2, cells, rowEnds);
    ASSERT_EQ(rowEnds, (std::vector<size_t>{2, 3}));
    EXPECT_EQ(cells[0].XF, 20);
    EXPECT_EQ(cells[0].Kind, TKind::Number);
    EXPECT_EQ(cells[0].Number, 42.5);
    EXPECT_EQ(cells[1].XF, 21);
    EXPECT_EQ(cells[1].Col, 1);
    EXPECT_EQ(cells[1].String, 0u);
    EXPECT_EQ(cells[2].XF, 100);
    EXPECT_EQ(stream.LastRow(), 300);
    cells.clear();
    rowEnds.clear();
    stream.GetRows(300, 301, cells, rowEnds);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].XF, 399);
}

TEST(StreamedGrid, AnErrorValueCannotBeStreamed) {
    TStreamedGrid stream;
    stream.GridCols = {1};
    stream.SheetCols = {0};
    stream.AssignCells(1);
    EXPECT_THROW(stream.NoteHeld(0, 0, 0, {7, 0, grid::TCellNumber::TKind::Error}, u"#DIV/0!", nullptr, nullptr),
                 std::logic_error);
}

} // namespace
} // namespace sorvelin
