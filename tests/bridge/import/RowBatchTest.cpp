// A row's stored cells into a batch as the grid takes them, and a batch into the grid: each cell's
// text as a grid cell holds it, the later cells of a shared string copies of its first cell, and an
// error of the reading side raised once the rows before it are in the grid.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/import/RowBatch.h"
#include "grid/StringGrid.h"

namespace sorvelin {
namespace {

using bridge::TRowBatch;
using engine::TCellValue;
using engine::TXlsFile;

TXlsFile::TRowCell Stored(int32_t col, std::u16string text, const void* shared = nullptr) {
    TXlsFile::TRowCell cell;
    cell.Col = col;
    cell.XF = 15;
    cell.Value = TCellValue::CreateString(text);
    cell.Text = std::move(text);
    cell.SharedString = shared;
    return cell;
}

TEST(RowBatch, GridCellTextTrimsAndWritesEveryLineBreakAsCrLf) {
    const struct {
        std::u16string In, Out;
    } cases[] = {
        {u"  plain\t", u"plain"},
        {u"a\nb", u"a\r\nb"},
        {u"a\r\nb\rc", u"a\r\nb\r\nc"},
        {u"a\u2028b\u0085c", u"a\r\nb\r\nc"},
        {u"\r\n", u""},
    };
    for (const auto& c : cases) {
        std::u16string out;
        EXPECT_EQ(bridge::GridCellText(c.In, out), c.Out);
    }
}

TEST(RowBatch, ARowOfTextsAndSharedStringsFillsTheGrid) {
    bridge::TLocationOptions lo; // sheet (1, 1) at grid (1, 1)
    lo.SetXlsStartCol(2);        // the sheet's first column is left out
    bridge::TSharedStringCells known(false);
    const int shared = 0;
    std::vector<TXlsFile::TRowCell> row = {Stored(1, u"left out"), Stored(2, u" a\nb "), Stored(3, u"same", &shared)};
    TRowBatch batch;
    batch.Clear(1);
    EXPECT_EQ(bridge::BatchRow(batch, row, 3, 1, lo, 10, &known,
                               [](const TXlsFile::TRowCell&) -> const std::u16string* { return nullptr; }),
              3);
    // The second row: the string read before is a copy, a cell past the last column is not taken.
    TXlsFile::TRowCell copy;
    copy.Col = 2;
    copy.XF = 15;
    copy.SharedString = &shared;
    copy.Known = true;
    row = {copy, Stored(11, u"past the last column")};
    EXPECT_EQ(bridge::BatchRow(batch, row, 2, 2, lo, 10, &known,
                               [](const TXlsFile::TRowCell&) -> const std::u16string* { return nullptr; }),
              2);
    ASSERT_EQ(batch.RowEnds, (std::vector<size_t>{2, 3}));
    EXPECT_EQ(batch.Cells[1].Shared, 0);
    EXPECT_EQ(batch.Cells[2].Shared, 0);
    EXPECT_EQ(batch.Cells[0].Kind, engine::TCellValueKind::StringValue);
    EXPECT_EQ(batch.Cells[0].XF, 15);

    grid::TStringGrid grid;
    grid.SetColCount(12);
    grid.SetRowCount(4);
    std::vector<int32_t> done;
    bridge::FillRows(grid, batch, lo, [&](int32_t r) { done.push_back(r); });
    EXPECT_EQ(grid.CellView(1, 1), u"a\r\nb");
    EXPECT_EQ(grid.CellView(2, 1), u"same");
    EXPECT_EQ(grid.CellView(1, 2), u"same");
    EXPECT_EQ(grid.CellView(10, 2), u"");
    EXPECT_EQ(done, (std::vector<int32_t>{1, 2}));
}

TEST(RowBatch, AReadingErrorIsRaisedAfterTheRowsBeforeIt) {
    bridge::TLocationOptions lo;
    TRowBatch batch;
    batch.Clear(5);
    std::vector<TXlsFile::TRowCell> row = {Stored(1, u"whole")};
    bridge::BatchRow(batch, row, 1, 5, lo, 10, nullptr, [](const TXlsFile::TRowCell&) { return nullptr; });
    // The next row raised after its first cell: that cell goes in, the row is not done.
    row = {Stored(1, u"part")};
    bridge::BatchRow(batch, row, 1, 6, lo, 10, nullptr, [](const TXlsFile::TRowCell&) { return nullptr; });
    batch.LastPartial = true;
    batch.Error = std::make_exception_ptr(std::runtime_error("damaged row"));

    grid::TStringGrid grid;
    grid.SetColCount(3);
    grid.SetRowCount(8);
    std::vector<int32_t> done;
    EXPECT_THROW(bridge::FillRows(grid, batch, lo, [&](int32_t r) { done.push_back(r); }), std::runtime_error);
    EXPECT_EQ(grid.CellView(1, 5), u"whole");
    EXPECT_EQ(grid.CellView(1, 6), u"part");
    EXPECT_EQ(done, (std::vector<int32_t>{5}));
}

} // namespace
} // namespace sorvelin
