/*
 * Checks how the string-carrying cell records decode their raw bytes and hand the text on to the
 * shared string table. Bodies are built by hand, decoded through GetValue, and the result is put
 * in a TSST or compared directly. Damaged bodies have to raise a read error. The last test goes
 * one level down, to the string reader that follows a text from a record into its continuation.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/formats/LabelRecord.h"
#include "engine/formats/SST.h"
#include "engine/foundation/DevuRerException.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

// Cell part (row 1, column 2, XF 15) and a string with a 16-bit count.
TBytes LabelBody(const std::u16string& text, bool wide = false) {
    // Two-byte fields are stored low byte first. The text starts at offset 9, after six bytes of
    // cell part, the count and the option byte, where 1 means two bytes per character.
    TBytes body{1,
                0,
                2,
                0,
                15,
                0,
                static_cast<uint8_t>(text.size()),
                static_cast<uint8_t>(text.size() >> 8),
                static_cast<uint8_t>(wide ? 1 : 0)};
    // A narrow body keeps just the low byte of a character, so text above 0xFF needs wide set.
    for (char16_t c : text) {
        body.push_back(static_cast<uint8_t>(c));
        if (wide) body.push_back(static_cast<uint8_t>(c >> 8));
    }
    return body;
}

TEST(StringRecordsTest, LabelLoadsAsASharedString) {
    TFontTableStub book;
    TSST sst;
    TLabelRecord label(LabelBody(u"Total"));
    const TSSTEntryRef cell = sst.AddCellValue(&book, label.GetValue(&book));
    EXPECT_EQ(u"Total", cell->GetValue(&book).AsStringValue().Value());
    EXPECT_EQ(LabelSSTRecordId, cell->GetId());
    // Adding the same text again must return the very same entry, which is why pointers are
    // compared and not strings.
    EXPECT_EQ(cell.Get(), sst.AddString(u"Total", &book).Get());

    TMemoryDataStream stream;
    label.SaveToStream(stream, TSaveData(), 0);
    // The label writes what follows its six-byte cell part, yet its size covers the whole body:
    // for "Total" that is 8 bytes written and a size of 14.
    EXPECT_EQ(TBytes(label.Data.begin() + 6, label.Data.end()), stream.Bytes);
    EXPECT_EQ(static_cast<int32_t>(label.Data.size()), label.TotalSizeNoHeaders());
    EXPECT_EQ(u"\u4E00x", TLabelRecord(LabelBody(u"\u4E00x", true)).GetValue(nullptr).AsStringValue().Value());
    // An empty string that closes an 8-byte body has no option byte.
    EXPECT_EQ(u"", TLabelRecord(TBytes{0, 0, 0, 0, 0, 0, 0, 0}).GetValue(nullptr).AsStringValue().Value());
}

TEST(StringRecordsTest, RStringKeepsItsRuns) {
    TFontTableStub book;
    book.Fonts = {NamedFont(u"Arial"), NamedFont(u"Courier")};
    TBytes body = LabelBody(u"abcd");
    // A run count of 2, then pairs of first character and font index: (0, 0) and (2, 1). Index 1
    // picks Courier from the book's fonts.
    body.insert(body.end(), {2, 0, 0, 0, 0, 0, 2, 0, 1, 0});
    const TRichString value = TRStringRecord(body).GetValue(&book).AsStringValue();
    ASSERT_EQ(2, value.RunCount());
    EXPECT_EQ(2, value.GetRTFRun(1).FirstChar);
    EXPECT_EQ(u"Courier", value.GetRTFRun(1).Font.Name);

    TSST sst;
    const TSSTEntryRef entry = sst.AddString(value, &book);
    EXPECT_TRUE(entry->Value.HasRichText());
    EXPECT_EQ(TRStringRecord(body).GetId(), RStringRecordId);
}

TEST(StringRecordsTest, DamagedBodiesRaiseReadErrors) {
    TBytes runsCut = LabelBody(u"ab");
    // Three runs are announced but the bytes of one follow.
    runsCut.insert(runsCut.end(), {3, 0, 0, 0, 0, 0});
    EXPECT_EQ(TEngineError::RecordReadError, AdapterError([&] { TRStringRecord(runsCut).GetValue(nullptr); }));
    EXPECT_EQ(TEngineError::RecordReadError, AdapterError([] { TLabelRecord(TBytes{1, 0, 2, 0}).GetValue(nullptr); }));
    TBytes textCut = LabelBody(u"abcdef");
    // The count still says six characters while four are left.
    textCut.resize(textCut.size() - 2);
    EXPECT_EQ(TEngineError::RecordReadError, AdapterError([&] { TLabelRecord(textCut).GetValue(nullptr); }));
}

TEST(StringRecordsTest, XlsxLabelIsNeverSaved) {
    TxLabelRecord label(u"kept");
    TMemoryDataStream stream;
    try {
        label.SaveToStream(stream, TSaveData(), 0);
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::InternalError);
    }
    EXPECT_EQ(u"kept", label.GetValue(nullptr).AsStringValue().Value());
    // Six bytes is the cell part alone; the text adds nothing to the size.
    EXPECT_EQ(6, label.TotalSizeNoHeaders());
}

TEST(StringRecordsTest, ExcelStringSizesAndCountLimits) {
    TFontTableStub book;
    const TRTFRun run = TRTFRun::Create(1, NamedFont(u"Arial"));
    // Two bytes of count, one option byte and three characters make 6; a run adds its two-byte
    // count and four bytes, giving 12. With a one-byte count the longest text is 255 characters.
    EXPECT_EQ(6, TExcelString::Create(nullptr, 2, u"abc", false).TotalSize());
    EXPECT_EQ(12, TExcelString::Create(&book, 2, u"abc", false, std::span(&run, 1)).TotalSize());
    EXPECT_EQ(TEngineError::InvalidString,
              AdapterError([] { TExcelString::Create(nullptr, 1, std::u16string(256, u'a'), false); }));

    // A 300-character string, 100 characters in the record and 200 wide ones in
    // the continuation, is read whole and kept wide.
    TBytes head{0x2C, 0x01, 0};
    head.insert(head.end(), 100, 'a');
    // The continuation opens with an option byte of its own, so the character width can change in
    // the middle of a string.
    TBytes tail{1};
    for (int i = 0; i < 200; ++i)
        tail.insert(tail.end(), {0x00, 0x4E});
    TxBaseRecord record(SSTRecordId, head);
    record.AddContinue(std::make_unique<TContinueRecord>(ContinueRecordId, tail));
    const TxBaseRecord* at = &record;
    int32_t position = 0;
    TExcelString s;
    // Load moves both the record pointer and the position, so afterwards the pointer stands on the
    // continuation where the text ended.
    TExcelString::Load(2, at, position, s);
    EXPECT_EQ(std::u16string(100, u'a') + std::u16string(200, u'\u4E00'), s.Text);
    EXPECT_EQ(2, s.CharSize());
    EXPECT_EQ(at, record.Continue.get());
}

} // namespace
} // namespace sorvelin::engine::test
