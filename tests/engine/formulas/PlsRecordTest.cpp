// Printer settings from xlsx become a PLS record with a CONTINUE chain.
#include <gtest/gtest.h>

#include "engine/formulas/PlsRecord.h"
#include "tests/support/RecordTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

TEST(PlsRecordTest, ChunksOf8224Bytes) {
    struct Case {
        size_t Size;
        // The sizes lie on both sides of the limit: 8224 bytes still fit one record, one byte more
        // opens a second, and 20000 leaves 20000 - 2 * 8224 = 3552 for the third.
        std::vector<size_t> Bodies;
    } cases[] = {{1, {1}}, {8224, {8224}}, {8225, {8224, 1}}, {20000, {8224, 8224, 3552}}};
    for (const Case& c : cases) {
        TBytes data(c.Size);
        // The pattern repeats after 256 bytes and 8224 is no multiple of that, so swapped chunks
        // would show in the joined data.
        for (size_t i = 0; i < c.Size; ++i)
            data[i] = static_cast<uint8_t>(i * 13);
        const auto pls = CreatePlsRecord(data);

        TMemoryDataStream stream;
        pls->SaveToStream(stream, TSaveData(), 0);
        // TotalSize counts the 4-byte headers too: 20000 bytes in three records make 20012.
        EXPECT_EQ(stream.Bytes.size(), static_cast<size_t>(pls->TotalSize()));
        const std::vector<TRawRecord> records = SplitRecords(stream.Bytes);
        ASSERT_EQ(records.size(), c.Bodies.size()) << c.Size;
        TBytes joined;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].Id, i == 0 ? 0x004D : 0x003C);
            EXPECT_EQ(records[i].Body.size(), c.Bodies[i]);
            joined.insert(joined.end(), records[i].Body.begin(), records[i].Body.end());
        }
        EXPECT_EQ(joined, data);
    }
    // The headers as a BIFF8 file shows them.
    const auto pls = CreatePlsRecord(TBytes(20000));
    TMemoryDataStream stream;
    pls->SaveToStream(stream, TSaveData(), 0);
    const std::vector<TRawRecord> records = SplitRecords(stream.Bytes);
    auto header = [&](size_t i) {
        return TBytes(stream.Bytes.begin() + records[i].Offset, stream.Bytes.begin() + records[i].Offset + 4);
    };
    // Id and body length are little-endian 16-bit numbers: 0x2020 is 8224 and 0x0DE0 is 3552.
    EXPECT_EQ(header(0), (TBytes{0x4D, 0, 0x20, 0x20}));
    EXPECT_EQ(header(1), (TBytes{0x3C, 0, 0x20, 0x20}));
    EXPECT_EQ(header(2), (TBytes{0x3C, 0, 0xE0, 0x0D}));
}

} // namespace
} // namespace sorvelin::engine::test
