#include <gtest/gtest.h>

#include "engine/foundation/RTFRun.h"
#include "engine/foundation/RichString.h"
#include "tests/support/ValueTestHelpers.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::NamedFont;
using sorvelin::engine::test::TFontTableStub;

TEST(RTFRun, RecordsAreSortedWithOneRunPerCharacter) {
    TFontTableStub wb;
    const TDvrFont a = NamedFont(u"A"), b = NamedFont(u"B"), c = NamedFont(u"C");
    const TRTFRun runs[] = {TRTFRun::Create(5, a), TRTFRun::Create(0, b), TRTFRun::Create(5, c)};
    const std::vector<uint8_t> bytes = TRichString::RunsForWorkbook(wb, runs);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0);
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 5);
    // The fonts went into the workbook's table and the records name them.
    EXPECT_EQ(wb.GetFont(bytes[2] | bytes[3] << 8), b);
    const TDvrFont at5 = wb.GetFont(bytes[6] | bytes[7] << 8);
    EXPECT_TRUE(at5 == a || at5 == c);

    EXPECT_TRUE(TRichString::RunsForWorkbook(wb, {}).empty());
}

// The first character is stored in 16 bits: a run starting past that is left out (the run before it
// goes on), never wrapped to a place near the text's start.
TEST(RTFRun, FirstCharIsStoredInSixteenBits) {
    TFontTableStub wb;
    const TRTFRun runs[] = {TRTFRun::Create(65535, NamedFont(u"A")), TRTFRun::Create(70000, NamedFont(u"B"))};
    const std::vector<uint8_t> bytes = TRichString::RunsForWorkbook(wb, runs);
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 65535);
}

TEST(RTFRun, RunsFromRecordsKeepRecordOrderAndIgnoreAPartialRecord) {
    TFontTableStub wb;
    for (const char16_t* name : {u"F0", u"F1", u"F2", u"F3", u"F5", u"F6"})
        wb.Fonts.push_back(NamedFont(name));
    const uint8_t records[] = {0, 0, 1, 0, 3, 0, 5, 0};
    const TRTFRunArray runs = RunsFromWorkbookRecords(wb, records);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].FirstChar, 0);
    EXPECT_EQ(runs[0].Font.Name, u"F1");
    EXPECT_EQ(runs[1].FirstChar, 3);
    EXPECT_EQ(runs[1].Font.Name, u"F5"); // BIFF index 5 is the fifth font

    EXPECT_EQ(RunsFromWorkbookRecords(wb, std::span(records, 7)).size(), 1u);

    // Written and read back, runs survive.
    const TRichString s = TRichString::CreateFromRuns(u"abcdef", records, wb);
    const std::vector<uint8_t> again = TRichString::RunsForWorkbook(wb, s.GetRTFRuns());
    EXPECT_EQ(again, std::vector<uint8_t>(std::begin(records), std::end(records)));
}

TEST(RTFRun, FontStackPopsInReverseAndIgnoresAnEmptyStack) {
    TFontState state;
    state.Push(NamedFont(u"A"));
    state.Push(NamedFont(u"B"));
    TDvrFont f = NamedFont(u"unchanged");
    state.Pop(f);
    EXPECT_EQ(f.Name, u"B");
    state.Pop(f);
    EXPECT_EQ(f.Name, u"A");
    state.Pop(f);
    EXPECT_EQ(f.Name, u"A");
    EXPECT_EQ(state.Count(), 0);
}
