// The record classes the workbook globals and the sheets load and write:
// settings, RECALCID, WINDOW1, NAME with its NAMECMT, the background picture
// and merged ranges.
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/BgPicRecord.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/SettingsRecords.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TMemoryDataStream;

namespace {

// The body of the record the globals hold for id, as they would write it.
TBytes Written(TWorkbookGlobals& globals, std::uint16_t id) {
    // Has to run before saving: it brings the records in line with the settings, so what is
    // written below reflects the setters called so far.
    globals.EnsureRequiredRecords(true);
    TMemoryDataStream out;
    TSaveData saveData;
    globals.SaveSections(out, saveData, -1);
    std::size_t at = 0;
    // Each record is a two-byte id and a two-byte size, low byte first, followed by the body. The
    // condition makes sure a whole header is left before it is read.
    while (at + 4 <= out.Bytes.size()) {
        const std::uint16_t recordId = static_cast<std::uint16_t>(out.Bytes[at] | (out.Bytes[at + 1] << 8));
        const std::size_t size = out.Bytes[at + 2] | (out.Bytes[at + 3] << 8);
        if (recordId == id) return TBytes(out.Bytes.begin() + at + 4, out.Bytes.begin() + at + 4 + size);
        // Moves past the header and the body. The size doesn't include the header, hence the extra
        // 4.
        at += 4 + size;
    }
    // An empty result means no such record was written; the tests below use it to show that a
    // setting removed its record.
    return {};
}

} // namespace

TEST(SettingsRecords, GlobalsSettingsCreateAndRemoveTheirRecords) {
    TWorkbookGlobals globals;
    EXPECT_TRUE(globals.GetSaveExternalLinkValues());
    globals.SetSaveExternalLinkValues(false);
    globals.SetUpdateLinks(2);
    EXPECT_EQ(globals.GetUpdateLinks(), 2);
    globals.SetUpdateLinks(3); // not a value the record holds: unchanged
    EXPECT_EQ(globals.GetUpdateLinks(), 2);
    globals.SetHideBordersOfUnselectedTables(true);
    EXPECT_TRUE(globals.GetHideBordersOfUnselectedTables());

    EXPECT_EQ(globals.GetMultithreadRecalc(), -1);
    globals.SetMultithreadRecalc(4);
    EXPECT_EQ(globals.GetMultithreadRecalc(), 4);
    globals.SetMultithreadRecalc(5000);
    // Counts above 1024 are cut to 1024, while 0 and -1 keep their own meaning and come back
    // unchanged.
    EXPECT_EQ(globals.GetMultithreadRecalc(), 1024);
    globals.SetMultithreadRecalc(0);
    EXPECT_EQ(globals.GetMultithreadRecalc(), 0);
    globals.SetMultithreadRecalc(-1);
    EXPECT_EQ(globals.GetMultithreadRecalc(), -1);
    // A count of 0 read from a file is 1; enabled without a count of the user's is automatic.
    TBytes body(24, 0);
    // Bytes 12 and 16 are the two switches, enabled and count set by the user. The count itself is
    // left at 0, which reads as 1.
    body[12] = body[16] = 1;
    EXPECT_EQ(TMTRSettingsRecord(0x89A, body).GetThreadCount(), 1);
    body[16] = 0;
    auto automatic = std::make_unique<TxBaseRecord>(0x89A, body);
    globals.LoadRecord(automatic);
    EXPECT_EQ(globals.GetMultithreadRecalc(), -1);

    // COMPAT12 set means no compatibility check.
    globals.SetCheckCompatibility(false);
    EXPECT_FALSE(globals.GetCheckCompatibility());
    // The record holds the opposite of the setting: turning the check off writes a true flag, and
    // turning it on again removes the record.
    EXPECT_EQ(TFlagSettingsRecord(0x88C, Written(globals, 0x88C)).GetFlag(), true);
    globals.SetCheckCompatibility(true);
    EXPECT_TRUE(Written(globals, 0x88C).empty());
    globals.SetForceFullCalculation(true);
    EXPECT_TRUE(globals.GetForceFullCalculation());
    EXPECT_EQ(Written(globals, 0x8A3).size(), 16u);
    globals.SetForceFullCalculation(false);
    EXPECT_TRUE(Written(globals, 0x8A3).empty());
    globals.SetCompressPictures(true);
    EXPECT_TRUE(globals.GetCompressPictures());
    // Low byte first this is 0x0141: 0x01 for link values not saved, 0x40 for update links 2 and
    // 0x100 for hidden borders, all set earlier in this test.
    EXPECT_EQ(Written(globals, 0xDA), (TBytes{0x41, 0x01}));

    // A BOOKEXT of 20 bytes has no byte 20: reads false, ignores the setter.
    TBookExtRecord shortExt(0x863, TBytes(20, 0));
    shortExt.SetByteFlag(20, 2, true);
    EXPECT_FALSE(shortExt.GetByteFlag(20, 2));
    EXPECT_EQ(shortExt.Data.size(), 20u);
    EXPECT_TRUE(TBookExtRecord::CreateDefault()->GetByteFlag(20, 2));

    globals.SetCodeName(u"ThisWorkbook");
    EXPECT_EQ(globals.GetCodeName(), u"ThisWorkbook");
    EXPECT_EQ(TCodeNameRecord::CreateWithText(u"Sheet1")->GetText(), u"Sheet1");
    // An empty body is filled with the default word 0x04B0, which is 1200.
    EXPECT_EQ(TInterfaceHdrRecord::CreateFromBody({})->Data, (TBytes{0xB0, 0x04}));
}

TEST(SettingsRecords, RecalcIdByTheSetting) {
    TMemoryDataStream none;
    // Setting 1 only passes on a record that was loaded. Without one nothing is written, and the
    // size must be 0 too so that it agrees with the stream.
    WriteRecalcId(none, TSaveData(), 1, nullptr);
    EXPECT_TRUE(none.Bytes.empty());
    EXPECT_EQ(RecalcIdSize(1, nullptr), 0);
    TMemoryDataStream fresh;
    WriteRecalcId(fresh, TSaveData(), 4, nullptr);
    // Four header bytes and a body of eight, with the build number in the last four.
    ASSERT_EQ(fresh.Bytes.size(), 12u);
    EXPECT_EQ(TRecalcIdRecord(0x1C1, TBytes(fresh.Bytes.begin() + 4, fresh.Bytes.end())).GetBuild(), 125725u);
    auto loaded = TRecalcIdRecord::CreateWithBuild(77);
    TMemoryDataStream kept;
    WriteRecalcId(kept, TSaveData(), 1, loaded.get());
    // The same setting 1 as at the start, but now with a loaded record, so it is written.
    EXPECT_EQ(kept.Bytes.size(), 12u);
    EXPECT_EQ(RecalcBuildFor(8), 179021u);
    EXPECT_ENGINE_ERROR(RecalcBuildFor(9), TEngineError::InternalError);
    // Six bytes end before the build number is complete, so it reads as 0 and raises no error.
    EXPECT_EQ(TRecalcIdRecord(0x1C1, TBytes(6, 0)).GetBuild(), 0u);
}

TEST(WindowRecords, ZoomGutsAndWindow1) {
    struct Zoom {
        std::uint16_t num, den;
        std::int32_t zoom;
    };
    // 2/3 is 66.7 and rounds to 67. Exact halves go to the even number: 1/200 is 0.5 and gives 0,
    // 3/200 is 1.5 and gives 2. A zero denominator gives 100 instead of dividing.
    for (const Zoom& z :
         {Zoom{3, 4, 75}, Zoom{1, 3, 33}, Zoom{2, 3, 67}, Zoom{5, 0, 100}, Zoom{1, 200, 0}, Zoom{3, 200, 2}}) {
        // Each number is a two-byte word; the high bytes can be 0 because no test value is above
        // 255.
        const TSCLRecord scl(0xA0, TBytes{static_cast<std::uint8_t>(z.num), 0, static_cast<std::uint8_t>(z.den), 0});
        EXPECT_EQ(scl.GetZoom(), z.zoom) << z.num << "/" << z.den;
    }
    // A zoom of 0 is raised to 10 and stored as 10/100.
    EXPECT_EQ(TSCLRecord::CreateWithZoom(0)->Data, (TBytes{10, 0, 100, 0}));

    struct Level {
        std::int32_t level, width, stored;
    };
    // The stored count is one more than the level, except that no levels stay 0: level 3 is stored
    // as 4. Level 9 is held at 8. The width follows the stored count, with 65 for 4 and 113 for 8,
    // or 12 for each level.
    for (const Level& l : {Level{0, 0, 0}, Level{3, 65, 4}, Level{9, 113, 8}}) {
        auto guts = TGutsRecord::CreateEmpty();
        guts->SetRowLevel(l.level);
        EXPECT_EQ(guts->GetWord(0), l.width);
        EXPECT_EQ(guts->GetRowLevels(), l.stored);
    }

    // A WINDOW1 read with width 0 is written with width 1 and the options' high byte cleared.
    TBytes body(18, 0);
    body[8] = 0x38;
    body[9] = 0xFF;
    auto read = std::make_unique<TxBaseRecord>(0x3D, body);
    TWorkbookGlobals globals;
    globals.LoadRecord(read);
    const TWindow1Record& window = *globals.GetWindow1(0);
    EXPECT_EQ(window.GetWidth(), 1);
    const TBytes written = Written(globals, 0x3D);
    ASSERT_EQ(written.size(), 18u);
    // Byte 4 is the low byte of the width and byte 9 the high byte of the options, which was 0xFF
    // when read.
    EXPECT_EQ(written[4], 1);
    EXPECT_EQ(written[9], 0);
    // A repeatable save that asks for it leaves the windows out.
    TMemoryDataStream repeatable;
    TSaveData saveData;
    saveData.Repeatable = true;
    saveData.RepeatableOptions = 4;
    TWindow1Record(0x3D, body).SaveToStream(repeatable, saveData, 0);
    EXPECT_TRUE(repeatable.Bytes.empty());
    globals.SetActiveSheet(2);
    EXPECT_EQ(globals.GetActiveSheet(), 2);
    EXPECT_EQ(globals.GetFirstVisibleTab(), 0);
    EXPECT_EQ(TWindow1Record::CreateDefault()->GetTabRatio(), 600);
}

TEST(NameRecord, BodyFieldsBuiltInNamesAndComments) {
    // A print area of sheet 2: code 6, built-in option, scope stored as 2.
    auto printArea = TNameRecord::Create(std::u16string(1, u'\x06'), 1, 0x20, {}, 0);
    TMemoryDataStream out;
    printArea->SaveToStream(out, TSaveData(), 0);
    ASSERT_GE(out.Bytes.size(), 20u);
    const TBytes body(out.Bytes.begin() + 4, out.Bytes.end());
    EXPECT_EQ(body[0], 0x20);
    // The length of the name in characters, 1 for the single code.
    EXPECT_EQ(body[3], 1);
    // The scope is stored one higher than the sheet index: 1 is written as 2 and reads back as 1
    // below.
    EXPECT_EQ(body[8], 2);
    EXPECT_EQ(static_cast<std::int32_t>(out.Bytes.size()), printArea->TotalSize());
    const TNameRecord back(0x18, body);
    EXPECT_EQ(back.GetName(), std::u16string(1, u'\x06'));
    EXPECT_EQ(back.GetScope(), 1);
    EXPECT_TRUE(back.IsBuiltIn());

    auto total = TNameRecord::Create(u"Total", -1, 0, {}, 0);
    // A name that differs only in case counts as the same, so the old spelling stays; "Sum" below
    // is a real change.
    total->SetName(u"TOTAL");
    EXPECT_EQ(total->GetName(), u"Total");
    total->SetName(u"Sum");
    EXPECT_EQ(total->GetName(), u"Sum");

    // A comment of 10 characters follows as NAMECMT of 16 + (1 + 3) + (1 + 10) bytes,
    // which the name list reads back into the name.
    total->SetComment(u"0123456789");
    TMemoryDataStream withComment;
    total->SaveToStream(withComment, TSaveData(), 0);
    // Four header bytes, 14 fixed bytes, and "Sum" as one flag byte with three characters.
    const std::size_t nameSize = 4 + 14 + 4;
    ASSERT_EQ(withComment.Bytes.size(), nameSize + 4 + 16 + 4 + 11);
    // The low byte of the id 0x894, right where the name record ends.
    EXPECT_EQ(withComment.Bytes[nameSize], 0x94);
    EXPECT_EQ(static_cast<std::int32_t>(withComment.Bytes.size()), total->TotalSize());
    TNameRecordList names;
    // The list needs its own pointer type, so release hands the name over and the new item pointer
    // owns it from here on.
    names.Add(TNameRecordList::TItemPtr(TNameRecord::Create(u"Sum", -1, 0, {}, 0).release()));
    // The comment finds its name by the text "Sum" inside it, so that name must be in the list
    // first. The record's four header bytes are skipped.
    names.AddComment(TxBaseRecord(0x894, TBytes(withComment.Bytes.begin() + nameSize + 4, withComment.Bytes.end())));
    EXPECT_EQ(names.GetItem(0)->GetComment(), u"0123456789");
    EXPECT_EQ(total->EmptiedCopy()->GetComment(), u"0123456789");

    // Inserted sheets move sheet names at or after the insertion point only.
    auto global = TNameRecord::Create(u"G", -1, 0, {}, 0);
    auto onThree = TNameRecord::Create(u"S", 3, 0, {}, 0);
    auto onOne = TNameRecord::Create(u"T", 1, 0, {}, 0);
    for (auto* name : {global.get(), onThree.get(), onOne.get()})
        name->ArrangeInsertSheets(2, 2);
    EXPECT_EQ(global->GetScope(), -1);
    // Two sheets put in at index 2 move index 3 to 5. Index 1 lies before them, and -1 is no sheet
    // at all, so both stay.
    EXPECT_EQ(onThree->GetScope(), 5);
    EXPECT_EQ(onOne->GetScope(), 1);
    // The scope is 5 by now, and 5 + 65530 would be more sheets than allowed.
    EXPECT_ENGINE_ERROR(onThree->ArrangeInsertSheets(0, 65530), TEngineError::TooManySheets);

    // A name whose text runs past the body.
    TBytes cut = body;
    // Byte 3 now claims nine characters, but the body has only one.
    cut[3] = 9;
    EXPECT_ENGINE_ERROR(TNameRecord(0x18, cut), TEngineError::FileInvalid);
}

TEST(SheetRecords, BackgroundPictureAndMergedRanges) {
    // 20000 bytes: one BITMAP of 8220, CONTINUEs of 8212 and 3568.
    TBgPicRecord picture(TBytes(20000, 7));
    TMemoryDataStream pic;
    picture.SaveToStream(pic, TSaveData(), 0);
    EXPECT_EQ(pic.Bytes[0], 0xE9);
    EXPECT_EQ(pic.Bytes[2] | (pic.Bytes[3] << 8), 8220);
    // The second record starts after the first one's header and body. The three bodies hold 8220 +
    // 8212 + 3568 = 20000 bytes, so the picture is split with nothing added but the headers.
    const std::size_t second = 4 + 8220;
    EXPECT_EQ(pic.Bytes[second], 0x3C);
    EXPECT_EQ(pic.Bytes[second + 2] | (pic.Bytes[second + 3] << 8), 8212);
    const std::size_t third = second + 4 + 8212;
    EXPECT_EQ(pic.Bytes[third + 2] | (pic.Bytes[third + 3] << 8), 3568);
    EXPECT_EQ(static_cast<std::int32_t>(pic.Bytes.size()), picture.TotalSize());
    // Read back from the record and its continuations: the size field decides the length.
    TBytes head = {9, 0, 1, 0, 0x10, 0, 0, 0};
    head.insert(head.end(), 4, 1);
    TxBaseRecord bitmap(0xE9, head);
    bitmap.AddContinue(std::make_unique<TContinueRecord>(0x3C, TBytes(12, 2)));
    EXPECT_EQ(TBgPicRecord::CreateFromBody(bitmap)->Bytes().size(), 24u);
    // Claims 65535 bytes with none behind it, which is an error and not a shorter picture.
    TxBaseRecord claimsMore(0xE9, TBytes{9, 0, 1, 0, 0xFF, 0xFF, 0, 0});
    EXPECT_ENGINE_ERROR(TBgPicRecord::CreateFromBody(claimsMore), TEngineError::FileInvalid);

    // 1100 merged ranges continued in a CONTINUE record all load into the sheet.
    TBytes all;
    all.push_back(static_cast<std::uint8_t>(1100 & 0xFF));
    all.push_back(static_cast<std::uint8_t>(1100 >> 8));
    for (int i = 0; i < 1100; ++i) {
        // Every second row is used, so no two ranges touch or overlap; each covers columns 0 and 1
        // of a single row.
        const std::uint16_t row = static_cast<std::uint16_t>(2 * i);
        for (std::uint16_t v : {row, row, std::uint16_t(0), std::uint16_t(1)}) {
            all.push_back(static_cast<std::uint8_t>(v));
            all.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    // 8202 is 2 bytes of count and 1025 ranges of 8 bytes, so the cut falls between two ranges.
    // The CONTINUE record holds the other 75.
    auto merged = std::make_unique<TxBaseRecord>(0xE5, TBytes(all.begin(), all.begin() + 8202));
    merged->AddContinue(std::make_unique<TContinueRecord>(0x3C, TBytes(all.begin() + 8202, all.end())));
    TWorkbookGlobals globals;
    auto sheet = TWorkSheet::CreateEmpty(&globals);
    sheet->LoadRecord(merged);
    EXPECT_EQ(sheet->MergedCells().GetCount(), 1100);
}
