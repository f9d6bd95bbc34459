// The values of the cells read with the file, recorded from the batches before the workbook is
// finished and given their formats once it is: the same values an import of the finished workbook
// holds, or none at all when the batches do not pair with the rows.
#include <gtest/gtest.h>

#include <string>

#include "bridge/import/ReadValues.h"
#include "engine/api/CellFormats.h"
#include "engine/api/XlsFile.h"

namespace sorvelin {
namespace {

using bridge::TRowBatch;
using engine::TCellValueKind;
using TKind = grid::TCellNumber::TKind;

void Cell(TRowBatch& batch, int32_t col, std::u16string_view text, TCellValueKind kind, double number, int32_t xf,
          int32_t shared = -1) {
    TRowBatch::TCellOut& out = batch.Cells.emplace_back();
    out.Col = col;
    out.Start = static_cast<uint32_t>(batch.Chars.size());
    out.Length = static_cast<uint32_t>(text.size());
    out.Kind = kind;
    out.Number = number;
    out.XF = xf;
    out.Shared = shared;
    batch.Chars.append(text);
}

TEST(ReadValues, RecordedValuesTakeTheFormatsOfTheFinishedWorkbook) {
    engine::TXlsFile xls;
    xls.NewFile(1, engine::TExcelFileFormat::v2010);
    xls.SetDates1904(true);
    engine::TDvrFormat dateFormat = xls.GetFormat(0);
    dateFormat.Format = u"d/m/yyyy";
    const int32_t dateXf = xls.AddFormat(dateFormat);

    bridge::TReadValues values;
    TRowBatch batch;
    batch.Clear(1);
    Cell(batch, 1, u"10/4/1904", TCellValueKind::Number, 100, dateXf);
    Cell(batch, 2, u"12", TCellValueKind::Number, 12, 0);
    Cell(batch, 3, u"#N/A", TCellValueKind::Error, 42, 0);
    Cell(batch, 4, u"1e3", TCellValueKind::StringValue, 0, 0, 0);
    batch.RowEnds.push_back(batch.Cells.size());
    // The next row copies the shared text of column 4.
    TRowBatch::TCellOut& copy = batch.Cells.emplace_back();
    copy.Col = 1;
    copy.FromCol = 4;
    copy.FromRow = 1;
    copy.Shared = 0;
    batch.RowEnds.push_back(batch.Cells.size());
    values.Row(batch, 0, batch.RowEnds[0], 1);
    values.Row(batch, batch.RowEnds[0], batch.RowEnds[1], 2);
    ASSERT_TRUE(values.Recorded());

    const grid::TCellValues taken = values.Take(xls);
    grid::TCellNumber n;
    ASSERT_TRUE(taken.Get(1, 1, u"10/4/1904", n));
    EXPECT_EQ(n.Number, 100 + 1462);
    EXPECT_EQ(n.Format, grid::CellNumberFormatId(u"d/m/yyyy", xls.IsOwnNumberFormat(dateXf)));
    EXPECT_FALSE(taken.Get(2, 1, u"12", n));
    ASSERT_TRUE(taken.Get(3, 1, u"#N/A", n));
    EXPECT_EQ(n.Kind, TKind::Error);
    EXPECT_EQ(n.Number, 42);
    ASSERT_TRUE(taken.Get(4, 1, u"1e3", n));
    EXPECT_EQ(n.Kind, TKind::Text);
    ASSERT_TRUE(taken.Get(1, 2, u"1e3", n));
    EXPECT_EQ(n.Kind, TKind::Text);
}

TEST(ReadValues, CellsThatDoNotPairWithTheRowAreNotRecorded) {
    bridge::TReadValues values;
    TRowBatch batch;
    batch.Clear(1);
    Cell(batch, 1, u"1.5", TCellValueKind::Number, 1.5, 0);
    values.Row(batch, 0, 1, 1);
    EXPECT_TRUE(values.Recorded());
    values.Row(batch, 1, 3, 2); // past the batch's cells
    EXPECT_FALSE(values.Recorded());

    bridge::TReadValues givenUp;
    givenUp.Row(batch, 0, 1, 1);
    givenUp.GiveUp();
    EXPECT_FALSE(givenUp.Recorded());
}

} // namespace
} // namespace sorvelin
