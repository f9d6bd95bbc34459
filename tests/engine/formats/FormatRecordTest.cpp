/*
 * Checks how number formats get their indexes and how their records are stored. A format list
 * finds known text at its built-in or stored index and numbers new text from 164 upwards or after
 * the highest stored index. The record tests save and reload bodies, including ones at the length
 * and index limits or cut short. The last test covers the separate numbering used for Pocket
 * Excel.
 */
#include <gtest/gtest.h>

#include "engine/formats/FormatRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

TEST(FormatRecordList, BuiltInStringsAndNewFormatsFrom164) {
    TFormatRecordList list;
    EXPECT_EQ(list.AddFormat(u"0.00%"), 10);
    EXPECT_EQ(list.AddFormat(u"0.000"), 164);
    EXPECT_EQ(list.AddFormat(u"0.0000"), 165);
    EXPECT_EQ(list.AddFormat(u"0.000"), 164);
    EXPECT_EQ(list.AddFormat(u""), 0);
    EXPECT_EQ(list.AddFormat(u"m/d/yyyy"), 14);
    EXPECT_EQ(list.GetFormatString(14), u"m/d/yyyy");
    // An index without a format, be it a gap such as 23 or far past the end, reads as empty text
    // instead of raising.
    EXPECT_EQ(list.GetFormatString(23), u"");
    EXPECT_EQ(list.GetFormatString(165), u"0.0000");
    EXPECT_EQ(list.GetFormatString(9999), u"");
}

TEST(FormatRecordList, StoredRecordsKeepTheirIndexesAndWriteBack) {
    TFormatRecordList list;
    list.AddRecord(std::make_unique<TFormatRecord>(u"00.0", u"", false, 200));
    list.AddRecord(std::make_unique<TFormatRecord>(u"#,##0.000", u"", false, 5));
    // Count is the highest index plus one, not the number of records: two records give 201. The
    // next new format therefore takes 201.
    EXPECT_EQ(list.Count(), 201);
    EXPECT_EQ(list.AddFormat(u"0.0;(0.0)"), 201);
    EXPECT_EQ(list.GetFormatString(5), u"#,##0.000");

    TMemoryDataStream stream;
    list.SaveToStream(stream, TSaveData());
    EXPECT_EQ(static_cast<int64_t>(stream.Bytes.size()), list.TotalSize());
    const auto records = SplitRecords(stream.Bytes);
    // Built-in formats are not written: these are the two stored records and the one added by
    // AddFormat.
    ASSERT_EQ(records.size(), 3u);
    TFormatRecordList back;
    for (const TRawRecord& r : records) {
        EXPECT_EQ(r.Id, FormatRecordId);
        back.AddRecord(TFormatRecord::CreateFromBytes(r.Body));
    }
    for (int32_t i : {5, 200, 201})
        EXPECT_EQ(back.GetFormatString(i), list.GetFormatString(i)) << i;
    // Records come out by index, not in the order they were added: 200 went in first, but 5 is
    // written first.
    EXPECT_EQ(records[0].Body[0], 5);
}

TEST(FormatRecordList, ReplacingAStoredIndexForgetsTheOldString) {
    TFormatRecordList list;
    list.AddRecord(std::make_unique<TFormatRecord>(u"0.0", u"", false, 170));
    list.AddRecord(std::make_unique<TFormatRecord>(u"0.00000", u"", false, 170));
    // Index 170 now holds the second text, so the first counts as new and goes after the highest
    // index, to 171.
    EXPECT_EQ(list.AddFormat(u"0.0"), 171);
    EXPECT_EQ(list.AddFormat(u"0.00000"), 170);
}

TEST(FormatRecord, LengthAndIndexLimits) {
    const std::u16string max(255, u'0'), tooLong(256, u'0');
    TFormatRecord ok(max, u"", false, 164);
    TMemoryDataStream stream;
    ok.SaveToStream(stream, TSaveData(), 0);
    EXPECT_EQ(static_cast<int32_t>(stream.Bytes.size()), ok.TotalSize());
    EXPECT_EQ(AdapterError([&] { TFormatRecord(tooLong, u"", false, 164); }), TEngineError::FormatStringTooLong);
    EXPECT_EQ(AdapterError([&] { TFormatRecord(u"0", u"", false, -1); }), TEngineError::TooManyNumberFormats);
    // Only a file written as BIFF8 is limited to 382.
    TFormatRecord high(u"0.0", u"", false, 383);
    // The index is checked before anything is written, so a refused record must leave this stream
    // empty.
    TMemoryDataStream none;
    EXPECT_EQ(AdapterError([&] { high.SaveToStream(none, TSaveData(), 0); }), TEngineError::TooManyNumberFormats);
    EXPECT_TRUE(none.Bytes.empty());
}

// Some writers cut a format's text short (a corpus file by a character): what the body holds
// is the format, read without passing its end; a body without an index is damaged.
TEST(FormatRecord, TruncatedBodiesKeepWhatTheyHold) {
    const TBytes full = {0xA4, 0x00, 0x03, 0x00, 0x00, '0', '.', '0'};
    // Text expected for cuts of 2 to 8 bytes, hence read[n - 1] for a cut of n + 1. Index,
    // character count and flag take 2 + 2 + 1 bytes, so text begins with the sixth byte.
    const std::u16string read[] = {u"", u"", u"", u"", u"0", u"0.", u"0.0"};
    for (size_t n = 0; n < full.size(); ++n) {
        const TBytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n + 1));
        if (n == 0)
            EXPECT_ENGINE_ERROR(TFormatRecord::CreateFromBytes(cut), TEngineError::FileInvalid);
        else
            EXPECT_EQ(TFormatRecord::CreateFromBytes(cut)->FormatText(), read[n - 1]) << n + 1;
    }
    EXPECT_ENGINE_ERROR(TFormatRecord::CreateFromBytes(TBytes()), TEngineError::FileInvalid);
}

TEST(FormatRecordList, PocketExcelNumbering) {
    TFormatRecordList list;
    for (const auto& [index, text] : {std::pair{164, u"a0"}, {166, u"b0"}, {170, u"c0"}})
        list.AddRecord(std::make_unique<TFormatRecord>(text, u"", false, index));
    // The Pocket Excel index is not the stored one: c0 is kept at 170 but gets 235. Text found
    // nowhere gives 0.
    EXPECT_EQ(list.GetPxlFormatIndex(u"c0"), 235);
    EXPECT_EQ(list.GetPxlFormatIndex(u"d/m/yy"), 66);
    EXPECT_EQ(list.GetPxlFormatIndex(u"unknown"), 0);
    // Reading by index uses another mapping too: 156 gives the text that AddFormat finds at 14,
    // while 166 gives the record stored at 166.
    EXPECT_EQ(list.GetPxlFormatString(156), u"m/d/yyyy");
    EXPECT_EQ(list.GetPxlFormatString(166), u"b0");
    EXPECT_EQ(TFormatRecordList::GetDxfBuiltInFormatString(31), u"[h]:mm:ss");
}

} // namespace
} // namespace sorvelin::engine::test
