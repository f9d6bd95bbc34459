/*
 * Checks the workbook font list and the stored form of a font record. The list tests go through
 * AddFont, GetFont and SetFont and pin down the index rules, above all the gap at 4. The record
 * tests save with BodyOf and look at fixed offsets, or build a record from a raw body and compare.
 * A stored font is 16 fixed bytes followed by its name.
 */
#include <gtest/gtest.h>

#include "engine/formats/FontRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

// Starts from the default font; a height of 200 twentieths of a point is 10 points.
TDvrFont Font(const char16_t* name, int32_t size20 = 200) {
    TDvrFont f = TDvrFont::InitDefault();
    f.Name = name;
    f.Size20 = size20;
    return f;
}

// The workbook is there for fonts with a palette colour; the other tests leave it null.
TBytes BodyOf(TFontRecord& record, IValueWorkbook* workbook = nullptr) {
    TMemoryDataStream stream;
    TSaveData save;
    save.ValueWorkbook = workbook;
    record.SaveToStream(stream, save, 0);
    EXPECT_EQ(static_cast<int32_t>(stream.Bytes.size()), record.TotalSize());
    return SplitRecords(stream.Bytes).at(0).Body;
}

// BIFF font numbering skips 4, so the fifth font gets index 5 and the sixth 6.
TEST(FontRecordList, IndexFourDoesNotExist) {
    TFontRecordList list;
    const char16_t* names[] = {u"A", u"B", u"C", u"D", u"E"};
    std::vector<int32_t> indexes;
    for (const char16_t* n : names)
        indexes.push_back(list.AddFont(Font(n)));
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(list.GetFont(5).Name, u"E");
    // The missing 4, an index past the end and a negative one fall back to the first font instead
    // of raising.
    EXPECT_EQ(list.GetFont(4).Name, u"A");
    EXPECT_EQ(list.GetFont(6).Name, u"A");
    EXPECT_EQ(list.GetFont(-1).Name, u"A");
    EXPECT_EQ(list.AddFont(Font(u"E")), 5);
    EXPECT_EQ(list.AddFont(Font(u"F")), 6);
    // Writes to indexes without a font are ignored, and must not land on the fallback font at 0.
    list.SetFont(4, Font(u"X"));
    list.SetFont(60, Font(u"X"));
    EXPECT_EQ(list.GetFont(0).Name, u"A");
    list.SetFont(5, Font(u"Z"));
    EXPECT_EQ(list.GetFont(5).Name, u"Z");
    // Replacing a font must also update the lookup, or Z would be added a second time at 7.
    EXPECT_EQ(list.AddFont(Font(u"Z")), 5);
    EXPECT_EQ(TFontRecordList().GetFont(3).Name, TDvrFont::InitDefault().Name);
}

TEST(FontRecordList, LowestEqualFontWinsAndUnshareableFontsAreNeverHandedOut) {
    TFontRecordList list;
    // The false flag bars this record from sharing, so the equal font at 0 is passed over. Of the
    // two left, at 2 and 3, the lower index is returned and nothing is added.
    list.Add(TFontRecord::CreateFromFontWithFlag(Font(u"Same"), false));
    list.Add(TFontRecord::CreateFromFont(Font(u"Other")));
    list.Add(TFontRecord::CreateFromFont(Font(u"Same")));
    list.Add(TFontRecord::CreateFromFont(Font(u"Same")));
    EXPECT_EQ(list.AddFont(Font(u"Same")), 2);
    EXPECT_EQ(list.Count(), 4);
}

TEST(FontRecord, StoredBodyRoundTrips) {
    TPaletteBookStub book;
    TDvrFont f = Font(u"Zebra\u4E2D", 280);
    f.Color = TExcelColor::FromIndex(3);
    f.Style = TDvrFontStyle::Bold | TDvrFontStyle::Italic | TDvrFontStyle::StrikeOut | TDvrFontStyle::Outline |
              TDvrFontStyle::Shadow | TDvrFontStyle::Condense | TDvrFontStyle::Extend | TDvrFontStyle::Superscript;
    f.Underline = TDvrUnderline::DoubleAccounting;
    f.Family = 2;
    f.CharSet = 1;
    TFontRecord record(f);
    const TBytes body = BodyOf(record, &book);
    // Six characters at two bytes each follow the fixed part, 28 bytes in all.
    EXPECT_EQ(body.size(), 16u + 2 * 6);
    TFontRecord back(FontRecordId, nullptr, body);
    EXPECT_TRUE(back.Equals(record));
    EXPECT_EQ(BytesToUInt16(body, 4), 10); // palette entry 3
}

TEST(FontRecord, UnderlineWeightAndEscapementAsStored) {
    struct Case {
        TDvrUnderline Underline;
        uint16_t Options;
        uint8_t Byte;
    };
    // Single underline is stored twice, as option bit 0x0004 and in the byte at offset 10; the
    // other two kinds use the byte alone.
    for (const Case c : {Case{TDvrUnderline::Single, 0x0004, 0x01}, Case{TDvrUnderline::Double, 0, 0x02},
                         Case{TDvrUnderline::SingleAccounting, 0, 0x21}}) {
        TDvrFont f = Font(u"U");
        f.Underline = c.Underline;
        TFontRecord record(f);
        const TBytes body = BodyOf(record);
        EXPECT_EQ(BytesToUInt16(body, 2), c.Options);
        EXPECT_EQ(body[10], c.Byte);
    }
    // Weight 800, an unknown underline and both script bits normalise on writing.
    TBytes odd = {200, 0, 1, 0, 0xFF, 0x7F, 0x20, 0x03, 1, 0, 0x05, 0, 0, 0x77, 1, 0, 'N'};
    TFontRecord read(FontRecordId, nullptr, odd);
    TDvrFont f = read.GetFont();
    // Weight 0x0320 is 800, yet bold is not set, and underline byte 5 falls back to none.
    EXPECT_EQ(f.Style, TDvrFontStyle::Superscript);
    EXPECT_EQ(f.Underline, TDvrUnderline::None);
    f.Style |= TDvrFontStyle::Subscript;
    TFontRecord both(f);
    // Saves the record as read, not the edited copy in f, since the checks below are about bytes
    // kept from reading.
    const TBytes written = BodyOf(read);
    EXPECT_EQ(BytesToUInt16(written, 6), 400);
    EXPECT_EQ(written[13], 0x77);                 // the reserved byte is kept
    EXPECT_EQ(BytesToUInt16(written, 2) & 1, 1);  // and so is option bit 0
    EXPECT_EQ(BytesToUInt16(BodyOf(both), 8), 2); // subscript wins
}

TEST(FontRecord, NameLimits) {
    // 255 characters is the limit. Even plain ASCII is written at two bytes a character, giving
    // 510.
    TFontRecord longest(Font(std::u16string(255, u'n').c_str()));
    EXPECT_EQ(BodyOf(longest).size(), 16u + 510);
    // Construction accepts the long name; the error comes on saving.
    TFontRecord tooLong(Font(std::u16string(256, u'n').c_str()));
    try {
        BodyOf(tooLong);
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::InvalidString);
    }
}

TEST(FontRecord, TruncatedBodiesRaise) {
    const TBytes full = {200, 0, 0, 0, 8, 0, 144, 1, 0, 0, 0, 0, 0, 0, 2, 0, 'A', 'b'};
    EXPECT_EQ(TFontRecord(FontRecordId, nullptr, full).GetFont().Name, u"Ab");
    // Every shorter prefix must raise, up to 17 bytes, where the name announces two characters and
    // holds one.
    for (size_t n = 0; n < full.size(); ++n) {
        const TBytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_ENGINE_ERROR(TFontRecord(FontRecordId, nullptr, cut), TEngineError::RecordReadError) << n;
    }
}

} // namespace
} // namespace sorvelin::engine::test
