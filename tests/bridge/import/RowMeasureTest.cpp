// The widths of the texts read with the file, measured row by row as the batches are made: a copy
// of a shared text measures as its text, and a row that cannot be measured so (a copy of a text
// not kept, more texts than are kept) leaves the widths to be found from the grid afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/import/RowMeasure.h"

namespace sorvelin {
namespace {

using bridge::TRowBatch;

// A cell with its own text (kept for copies when shared >= 0).
void Text(TRowBatch& batch, int32_t col, std::u16string_view text, int32_t shared = -1) {
    TRowBatch::TCellOut& out = batch.Cells.emplace_back();
    out.Col = col;
    out.Start = static_cast<uint32_t>(batch.Chars.size());
    out.Length = static_cast<uint32_t>(text.size());
    out.Shared = shared;
    batch.Chars.append(text);
}

// A copy of the cell (fromCol, fromRow) that holds shared text number `shared`.
void Copy(TRowBatch& batch, int32_t col, int32_t fromCol, int32_t fromRow, int32_t shared) {
    TRowBatch::TCellOut& out = batch.Cells.emplace_back();
    out.Col = col;
    out.FromCol = fromCol;
    out.FromRow = fromRow;
    out.Shared = shared;
}

TEST(RowMeasure, ACopyMeasuresAsTheTextItCopies) {
    grid::TColumnWidths widths(1);
    bridge::TRowMeasure measure(widths);
    TRowBatch batch;
    batch.Clear(1);
    Text(batch, 1, u"a rather long text", 0);
    Text(batch, 2, u"x");
    measure.Row(batch, 0, 0, 1);
    const size_t firstCell = batch.Cells.size(), firstChar = batch.Chars.size();
    Copy(batch, 3, 1, 1, 0);
    measure.Row(batch, firstCell, firstChar, 2);
    EXPECT_TRUE(measure.Measured());
    ASSERT_GE(widths.Widest().size(), 4u);
    EXPECT_GT(widths.Widest()[1], widths.Widest()[2]);
    EXPECT_EQ(widths.Widest()[3], widths.Widest()[1]);
}

TEST(RowMeasure, RowsThatCannotBeMeasuredAsTheyComeStopTheMeasuring) {
    const struct {
        const char* Name;
        size_t MostKeptChars;
        void (*Fill)(TRowBatch&);
    } cases[] = {
        {"copy of a text never kept", bridge::TRowMeasure::kMostKeptChars,
         [](TRowBatch& b) {
             Text(b, 1, u"kept", 0);
             Copy(b, 2, 9, 9, 1);
         }},
        {"more texts than are kept", 6,
         [](TRowBatch& b) {
             Text(b, 1, u"four", 0);
             Text(b, 2, u"four", 1);
         }},
        {"texts kept out of their order", bridge::TRowMeasure::kMostKeptChars,
         [](TRowBatch& b) { Text(b, 1, u"second", 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        grid::TColumnWidths widths(1);
        bridge::TRowMeasure measure(widths, c.MostKeptChars);
        TRowBatch batch;
        batch.Clear(1);
        c.Fill(batch);
        measure.Row(batch, 0, 0, 1);
        EXPECT_FALSE(measure.Measured());
        // Later rows change nothing: the widths are found from the grid.
        TRowBatch next;
        next.Clear(2);
        Text(next, 1, u"a text far wider than any before it");
        const std::vector<int32_t> before = widths.Widest();
        measure.Row(next, 0, 0, 2);
        EXPECT_EQ(widths.Widest(), before);
        EXPECT_FALSE(measure.Measured());
    }
}

} // namespace
} // namespace sorvelin
