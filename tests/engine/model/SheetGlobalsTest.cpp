/*
 * Checks sheet-level records and options apart from the cells. Several tests save an object to a
 * memory stream, split the bytes back into records and compare ids, body words and sizes. The size
 * functions are called separately from the writing, so comparing them with the bytes written
 * catches one changing without the other. The remaining tests look at decoded values, copies,
 * event arguments and the kind of record a factory returns. Each test builds its own objects, so
 * the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/FeatHdrRecord.h"
#include "engine/model/SeriesData.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/VirtualCellEvents.h"
#include "engine/model/Window.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Size20 counts twentieths of a point, so 200 is 10 points. The automatic height of 255 expected
// below follows from this font.
TDvrFont Arial10() {
    TDvrFont font;
    font.Name = u"Arial";
    font.Size20 = 200;
    return font;
}

// Reads two bytes, low byte first: {0xC1, 0x04} gives 0x04C1. There is no bounds check, so the
// body must hold at least at + 2 bytes.
uint16_t Word(const TBytes& body, size_t at) {
    return static_cast<uint16_t>(body[at] | (body[at + 1] << 8));
}

} // namespace

TEST(SheetGlobalsTest, DefaultRowHeight) {
    TSheetGlobals g;
    EXPECT_EQ(g.GetDefaultRowHeight(Arial10(), true), 255);
    // The height can be asked for without this call, but DefaultRowHeight() is dereferenced below,
    // so the required records have to be in place first.
    g.EnsureRequiredRecords();
    g.DefaultRowHeight()->SetHeight(300);
    EXPECT_EQ(g.GetDefaultRowHeight(Arial10(), false), 300);
    EXPECT_EQ(g.GetDefaultRowHeight(Arial10(), true), 255) << "automatic follows the default font";
    g.DefaultRowHeight()->SetOptions(1);
    EXPECT_EQ(g.GetDefaultRowHeight(Arial10(), true), 300);
    // SetOptions replaces the whole value, so bit 0 set above is gone. Bit 1 gives height 0
    // although 300 is still stored.
    g.DefaultRowHeight()->SetOptions(2);
    EXPECT_EQ(g.GetDefaultRowHeight(Arial10(), false), 0);
}

TEST(SheetGlobalsTest, NewSheetRecordsAndGutters) {
    TSheetGlobals g;
    g.EnsureRequiredRecords();
    TColInfoList columns(nullptr, true);
    columns.SetColOutlineLevel(3, 4, 2);
    // Tells the globals that the outline levels changed, so that the save works out the gutters
    // again from the columns: level 2 is written as 2 + 1 = 3 levels, and the row levels stay 0.
    g.GutsChanged();
    TMemoryDataStream stream;
    g.SaveToStream(0, columns, stream, TSaveData{}, TXlsCellRange::CreateNull());
    EXPECT_EQ(g.TotalRangeSize(TXlsCellRange::CreateNull()), static_cast<int64_t>(stream.Bytes.size()));
    const auto records = SplitRecords(stream.Bytes);
    // The checks below index up to records[5], so a shorter result has to end the test here.
    ASSERT_GE(records.size(), 6u);
    EXPECT_EQ(records[0].Id, 0x2A);
    EXPECT_EQ(Word(records[0].Body, 0), 0);
    EXPECT_EQ(records[1].Id, 0x2B);
    EXPECT_EQ(Word(records[1].Body, 0), 0);
    EXPECT_EQ(records[2].Id, 0x82);
    EXPECT_EQ(Word(records[2].Body, 0), 1);
    EXPECT_EQ(records[3].Id, 0x80);
    EXPECT_EQ(Word(records[3].Body, 2), 53) << "column gutter for level 2";
    EXPECT_EQ(Word(records[3].Body, 6), 3);
    EXPECT_EQ(Word(records[3].Body, 4), 0);
    EXPECT_EQ(records[5].Id, 0x81);
    // This is the same word that EncodeWsBool gives for default options in the next test.
    EXPECT_EQ(Word(records[5].Body, 0), 0x04C1);
}

TEST(SheetFeaturesTest, WsBoolAndCalcOptions) {
    // Low byte first this is 0x0800. Decoding accepts bit 11 for the outline symbols but encoding
    // writes bit 10, so the word comes back as 0x0400.
    const uint8_t onlyBit11[] = {0x00, 0x08};
    const TSheetOptions o = DecodeWsBool(onlyBit11);
    EXPECT_TRUE(o.ShowOutlineSymbols);
    EXPECT_FALSE(o.ShowAutoBreaks);
    EXPECT_EQ(EncodeWsBool(o), 0x0400);
    EXPECT_EQ(EncodeWsBool(TSheetOptions{}), 0x04C1);
    // One byte cannot hold the two-byte word, so decoding raises an error instead of reading past
    // the end.
    const uint8_t shortBody[] = {1};
    EXPECT_ENGINE_ERROR(DecodeWsBool(shortBody), TEngineError::FileInvalid);

    TMemoryDataStream stream;
    TCalcOptions().SaveToStream(stream);
    EXPECT_EQ(static_cast<int64_t>(stream.Bytes.size()), TCalcOptions::TotalSize());
    const auto records = SplitRecords(stream.Bytes);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(Word(records[0].Body, 0), 1);
    EXPECT_EQ(Word(records[1].Body, 0), 100);
    // This body is an eight-byte double, which Word could not read.
    EXPECT_DOUBLE_EQ(BytesToDouble(records[4].Body, 0), 0.001);
}

TEST(SheetFeaturesTest, CustomViewsAndHolders) {
    TCustomViewList views;
    EXPECT_EQ(views.TotalSize(TXlsCellRange::CreateNull()), 0);
    TBytes body(16, 0);
    body[0] = 7;
    // The list takes over the record and returns a reference to the view it now holds, so changes
    // made through it show up in the save below.
    TCustomView& view = views.AddFromRecord(std::make_unique<TxBaseRecord>(0x1AA, body));
    view.Selection().SetPaneSelection(3, {TXlsCellRange::Create(1, 1, 2, 2)}, -1, -1, 0);
    TMemoryDataStream stream;
    views.SaveToStream(stream, TSaveData{}, TXlsCellRange::CreateNull());
    EXPECT_EQ(views.TotalSize(TXlsCellRange::CreateNull()), static_cast<int64_t>(stream.Bytes.size()));
    const auto records = SplitRecords(stream.Bytes);
    for (const auto& r : records)
        EXPECT_NE(r.Id, 0x1D) << "a view writes no selection";
    EXPECT_EQ(records.back().Id, 0x1AB);
    EXPECT_EQ(Word(records.back().Body, 0), 1);

    // The clone finds its view by the same guid but at another address, so the two lists do not
    // share view objects.
    auto copy = views.Clone(nullptr);
    TCustomView* found = nullptr;
    EXPECT_TRUE(copy->TryGetView(view.Guid(), found));
    EXPECT_NE(found, &view);
    EXPECT_FALSE(copy->TryGetView(TGuid{}, found));

    TSortAndFilter filter;
    filter.FilterMode = true;
    // The flag leaves out one record with an empty body, which is just its 4-byte header.
    EXPECT_EQ(filter.TotalSize(false) - filter.TotalSize(true), 4);

    TDConn conn;
    conn.Records().Add(TRecordPtr(TxBaseRecord::CreateFromData(0x51, TBytes{1, 2}).release()));
    EXPECT_EQ(conn.TotalSize(), 0) << "no DCON, nothing written";
    TScenarios scenarios;
    scenarios.Records().Add(TRecordPtr(TxBaseRecord::CreateFromData(0xAF, TBytes{1, 2}).release()));
    // A 4-byte header and 2 bytes of body make 6.
    EXPECT_EQ(scenarios.TotalSize(), 6);
}

TEST(SheetFeaturesTest, XlsxAutoFilterCloneOffset) {
    TXlsxAutoFilter filter;
    filter.Range = TXlsCellRange::Create(0, 0, 9, 2);
    filter.FilterColumns.push_back(std::make_unique<TXlsxFilterColumn>());
    filter.FilterColumns.push_back(std::make_unique<TXlsxFilterColumn>());
    // Rows move by 3 and columns by 2, so rows 0 to 9 become 3 to 12 and columns 0 to 2 become 2
    // to 4.
    const auto copy = filter.CloneOffset(3, 2);
    EXPECT_EQ(copy->Range, TXlsCellRange::Create(3, 2, 12, 4));
    EXPECT_EQ(copy->FilterColumns.size(), 2u);
    EXPECT_FALSE(copy->SortState);
    EXPECT_FALSE(TXlsxAutoFilter().CloneOffset(1, 1)->Range.Valid);
}

TEST(VirtualCellEventsTest, SheetNameFollowsTheSheet) {
    TVirtualCellReadEventArgs args;
    args.SetSheetNames({u"One", u"Two"});
    args.Update(1, 1, 0, 0, TCellValue(1.0), 1);
    EXPECT_EQ(args.SheetName, u"One");
    args.SheetName = u"changed by the handler";
    args.Stop = true;
    args.Update(1, 2, 0, 0, TCellValue(2.0), 1);
    EXPECT_EQ(args.SheetName, u"changed by the handler") << "same sheet: not looked up again";
    EXPECT_FALSE(args.Stop);
    args.Update(2, 1, 1, 0, TCellValue(3.0), 1);
    EXPECT_EQ(args.SheetName, u"Two");
    // Only two names were given, so a third sheet gets an empty name rather than an error.
    args.Update(3, 1, 2, 0, TCellValue(3.0), 1);
    EXPECT_EQ(args.SheetName, u"");
}

TEST(SheetFeaturesTest, FeatureHeaderRecords) {
    // The kind is read from the feature type at offset 12: 13 bytes cannot hold it.
    TBytes body(13, 0);
    body[12] = 2;
    auto plain = CreateFeatHdrRecord(0x867, body);
    EXPECT_EQ(dynamic_cast<TSheetProtectRecord*>(plain.get()), nullptr);
    EXPECT_EQ(plain->Data, body);
    body.push_back(0);
    auto protection = CreateFeatHdrRecord(0x867, body);
    auto* sheet = dynamic_cast<TSheetProtectRecord*>(protection.get());
    ASSERT_NE(sheet, nullptr);
    // The record made above has its own bytes: its type stays 2 in the comparison below although
    // body now says 3.
    body[12] = 3;
    EXPECT_EQ(dynamic_cast<TSheetProtectRecord*>(CreateFeatHdrRecord(0x867, body).get()), nullptr);

    // A short protection body is widened with its header and the default flags,
    // the same bytes a new record has.
    const TBytes expected{0x67, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x44, 0, 0};
    EXPECT_EQ(sheet->Data, expected);
    EXPECT_EQ(TSheetProtectRecord::CreateNew()->Data, expected);
    // The flags are the word at offset 19. Its bytes 0 and 0x44 give 0x4400, which is bits 10 and
    // 14.
    EXPECT_TRUE(sheet->GetFlag(10) && sheet->GetFlag(14));
    EXPECT_FALSE(sheet->GetFlag(2));
    sheet->SetFlag(2, true);
    sheet->SetFlag(14, false);
    // Setting bit 2 and clearing bit 14 turns 0x4400 into 0x0404, with bit 10 untouched.
    EXPECT_EQ(Word(sheet->Data, 19), 0x0404);
    EXPECT_ENGINE_ERROR(sheet->GetFlag(15), TEngineError::RangeCheck);
    // Copies keep the kind.
    EXPECT_NE(dynamic_cast<TSheetProtectRecord*>(sheet->ShallowClone().get()), nullptr);
}
