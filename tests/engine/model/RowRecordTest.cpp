/*
 * Checks how a row record reads, changes and writes its fields, and how the cell list of one row
 * finds, adds and saves cells. Record bodies are built by hand as bytes, or written to a memory
 * stream and read back at fixed offsets, where a four-byte header comes before the body. The list
 * tests append cells in rising column order, since looking up a column depends on that order.
 * Failing input is checked by the kind of engine error it raises.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/model/RowRecord.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

TEST(RowRecord, ReadsTheStoredBody) {
    TBytes body(16, 0);
    body[6] = 0xFF;
    body[7] = 0x80; // height word 0x80FF
    body[10] = 0x34;
    // 0xA5 is 0x80 + 0x20 + 5: the format flag, the hidden flag, and the level in the low three
    // bits.
    body[12] = 0xA5; // level 5, hidden, has format
    body[14] = 0x07;
    // With byte 14 this makes the word 0x3007: XF 7 in the low bits, 0x1000 for thick top and
    // 0x2000 for thick bottom.
    body[15] = 0x30; // XF 7, thick top and bottom
    auto row = TRowRecord::CreateFromData(body, nullptr);
    EXPECT_EQ(row->GetHeight(), 0xFF);
    EXPECT_EQ(row->GetOutlineLevel(), 5);
    EXPECT_TRUE(row->IsHidden());
    EXPECT_EQ(row->GetXF(), 7);
    EXPECT_TRUE(row->GetThickTop());
    EXPECT_TRUE(row->GetThickBottom());
    EXPECT_EQ(row->GetReserved(), 0x34);
    EXPECT_ENGINE_ERROR(TRowRecord::CreateFromData(TBytes(15, 0), nullptr), TEngineError::FileInvalid);
}

TEST(RowRecord, Collapse) {
    struct Case {
        int Options, Level, Mode;
        bool Collapse;
        int Expected;
    };
    // Level 5 above 3 stays hidden (0x20) and gains 0x10; below 6 it loses 0x20. Mode 2 adds no
    // 0x10, and a row of level 0 is left as it was.
    const Case cases[] = {{0x25, 3, 1, true, 0x35},
                          {0x25, 6, 1, true, 0x15},
                          {0x25, 3, 2, true, 0x25},
                          {0x35, 7, 1, false, 0x05},
                          {0x20, 1, 1, true, 0x20}};
    for (const Case& c : cases) {
        TRowRecord row(255);
        row.SetOptions(c.Options);
        row.CollapseToLevel(c.Level, c.Mode, c.Collapse);
        // GetOptions also returns bit 256, which the cases leave out.
        EXPECT_EQ(row.GetOptions() - 256, c.Expected) << c.Options << " " << c.Level;
    }
}

TEST(RowRecord, SavesWithItsClippedSpan) {
    TRowRecord row(300);
    row.SetThickTop(true);
    TMemoryDataStream stream;
    row.SaveWithSpan(stream, TSaveData(), 11, 2, 4, 7, 5);
    const TBytes& b = stream.Bytes;
    ASSERT_EQ(b.size(), 20u);
    EXPECT_EQ(BytesToUInt16(b, 6), 5); // first column
    EXPECT_EQ(BytesToUInt16(b, 8), 8); // last column + 1
    EXPECT_EQ(BytesToUInt16(b, 10), 300);
    EXPECT_EQ(BytesToUInt16(b, 16), 256);
    // No XF was set, so 15 is written, plus 0x1000 for the thick top.
    EXPECT_EQ(BytesToUInt16(b, 18), 15 + 0x1000);

    TRowRecord formatted(255);
    formatted.SetXF(4000);
    // SetXF accepts 4000; the limit is checked only on saving.
    EXPECT_ENGINE_ERROR(formatted.SaveWithSpan(stream, TSaveData(), 1, 0, 0, 255, 0), TEngineError::TooManyCellFormats);
    EXPECT_ENGINE_ERROR(row.SaveToStream(stream, TSaveData(), 0), TEngineError::InternalError);
}

TEST(RowRecord, CopiesAreIndependent) {
    TRowRecord row(255);
    row.SetAutofitOptions(10, 2, 3, 1.5);
    TRecordPtr copy = row.ShallowClone();
    row.SetAutofitOptions(0, 0, 0, 0);
    EXPECT_EQ(static_cast<TRowRecord&>(*copy).GetAutofitMax(), 10);
    EXPECT_EQ(TRowRecord::CreateWithValues(9, false, false, false, 0, false, false, false, 9000, false)->GetXF(), 0);
    EXPECT_EQ(TRowRecord::CreateWithValues(9, false, false, false, 0, false, false, false, 9000, true)->GetHeight(),
              MaxRowHeight);
}

TEST(RowSlots, FindGuessesTheIndexFromTheColumn) {
    TCellAndRowRecordList dense(nullptr, 0);
    for (int c = 0; c < 10; ++c)
        dense.Append(TCell::CreateInline(c, 0, 2));
    std::int32_t index = -1;
    EXPECT_TRUE(dense.Find(7, index));
    EXPECT_EQ(index, 7);
    TCellAndRowRecordList sparse(nullptr, 0);
    for (int c : {3, 50, 900})
        sparse.Append(TCell::CreateInline(c, 0, 2));
    EXPECT_FALSE(sparse.Find(100, index));
    // On a miss the index is where the column would be inserted: 100 goes between 50 and 900, so
    // 2.
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(sparse.Find(0, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(sparse.Find(16000, index));
    EXPECT_EQ(index, 3);
}

TEST(RowSlots, Growth) {
    // Capacity starts at 4 and doubles up to 1024, but from 1024 it grows by 1000.
    const std::pair<int, int> cases[] = {{0, 4}, {4, 8}, {512, 1024}, {1024, 2024}};
    for (auto [full, grown] : cases) {
        TCellAndRowRecordList row(nullptr, full);
        for (int c = 0; c < full; ++c)
            row.Append(TCell::CreateInline(c, 0, 2));
        row.Append(TCell::CreateInline(full, 0, 2));
        EXPECT_EQ(row.GetCapacity(), grown) << full;
    }
    TCellAndRowRecordList row(nullptr, 0);
    EXPECT_ENGINE_ERROR(row.GetCell(0), TEngineError::IndexOutOfBounds);
    EXPECT_ENGINE_ERROR(row.CopyFrom(&row, nullptr), TEngineError::AdapterInternalError);
}

TEST(RowSlots, ChartCellsSaveXFZero) {
    TChartCellRecordList row;
    row.AddOrReplace(TCell::CreateInline(1, 9, 0x3FF00000u));
    TMemoryDataStream stream;
    row.SaveToStream(stream, TSaveData(), 2);
    // The cell has XF 9, yet the XF word after header, row and column is 0.
    EXPECT_EQ(BytesToUInt16(stream.Bytes, 8), 0);
}
