/*
 * Checks how workbook, window, name, chart and sheet records turn settings into bytes and bytes
 * back into settings. Most tests either build a body by hand and ask its accessors, or save a
 * record into a memory stream and look at the result. A saved record starts with a 4-byte header,
 * so body offsets appear as 4 + n and a body is read back from begin() + 4. Steps inside a test
 * often build on the state left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/NameRecord.h"
#include "engine/xls/RawRecords.h"
#include "engine/xls/SettingsRecords.h"
#include "engine/xls/SheetRecords.h"
#include "engine/xls/WindowRecords.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TMemoryDataStream;

TEST(SettingsRecords, AccessorsCreateAndRemoveTheirRecords) {
    TWorkbookSettings settings;
    // Without a record the getter answers with the default, true. The stored bit has the opposite
    // sense, so setting false creates the record with bit 0 set.
    EXPECT_TRUE(settings.GetSaveExternalLinkValues());
    settings.SetSaveExternalLinkValues(false);
    ASSERT_NE(settings.BookBool, nullptr);
    EXPECT_EQ(settings.BookBool->Data, (TBytes{1, 0}));
    settings.SetUpdateLinks(2);
    EXPECT_EQ(settings.GetUpdateLinks(), 2);
    settings.SetUpdateLinks(3); // not a value the record holds: unchanged
    EXPECT_EQ(settings.GetUpdateLinks(), 2);
    // This flag shares its word with the two settings above: 0x100 is the lowest bit of the second
    // byte, so setters must change only their own bits.
    settings.SetHideBorders(true);
    EXPECT_TRUE(settings.GetHideBorders());
    EXPECT_EQ(settings.BookBool->GetWord(0) & 0x100, 0x100);

    // -1 stands for a missing record, and setting -1 removes it again. 0 is a value of its own
    // that keeps the record, and counts above 1024 are cut to 1024.
    EXPECT_EQ(settings.GetThreadCount(), -1);
    settings.SetThreadCount(4);
    EXPECT_EQ(settings.GetThreadCount(), 4);
    EXPECT_EQ(settings.MTRSettings->GetCardinal(12), 1u);
    EXPECT_EQ(settings.MTRSettings->GetCardinal(16), 1u);
    settings.SetThreadCount(5000);
    EXPECT_EQ(settings.GetThreadCount(), 1024);
    settings.SetThreadCount(0);
    EXPECT_EQ(settings.GetThreadCount(), 0);
    settings.SetThreadCount(-1);
    EXPECT_EQ(settings.MTRSettings, nullptr);
    EXPECT_EQ(settings.GetThreadCount(), -1);
    // A count of 0 read from a file is 1.
    TBytes body(24, 0);
    // The body has the cardinals at 12 and 16 set to 1, as the setter leaves them for a count of
    // 4, and zeros elsewhere.
    body[12] = body[16] = 1;
    EXPECT_EQ(TMTRSettingsRecord(0x89A, body).GetThreadCount(), 1);

    settings.SetCheckCompatibility(false);
    EXPECT_FALSE(settings.GetCheckCompatibility());
    settings.SetCheckCompatibility(true);
    // Checking is the default, so turning it back on drops the record instead of storing a true
    // value.
    EXPECT_EQ(settings.Compat12, nullptr);
    settings.SetForceFullCalculation(true);
    EXPECT_TRUE(settings.GetForceFullCalculation());
    EXPECT_EQ(settings.ForceFullCalculation->Data.size(), 16u);
    settings.SetForceFullCalculation(false);
    EXPECT_EQ(settings.ForceFullCalculation, nullptr);
    settings.SetAutoCompressPictures(true);
    EXPECT_TRUE(settings.GetAutoCompressPictures());

    // A BOOKEXT of 20 bytes has no byte 20: reads false, ignores the setter.
    TBookExtRecord shortExt(0x863, TBytes(20, 0));
    shortExt.SetByteFlag(20, 2, true);
    EXPECT_FALSE(shortExt.GetByteFlag(20, 2));
    EXPECT_EQ(shortExt.Data.size(), 20u);
    // The default body is long enough to hold byte 20 and has this flag set.
    EXPECT_TRUE(TBookExtRecord::CreateDefault()->GetByteFlag(20, 2));

    settings.SetHasMacros(true);
    ASSERT_NE(settings.ObProj, nullptr);
    // Placed by hand so that turning macros off can be seen to clear both records, not just the
    // one the setter made.
    settings.ObNoMacros = std::make_unique<TxBaseRecord>(0x1BD, TBytes());
    settings.SetHasMacros(false);
    EXPECT_EQ(settings.ObProj, nullptr);
    EXPECT_EQ(settings.ObNoMacros, nullptr);

    EXPECT_EQ(TCodeNameRecord::CreateWithText(u"Sheet1")->GetText(), u"Sheet1");
    // An empty body is replaced by this two-byte one.
    EXPECT_EQ(TInterfaceHdrRecord::CreateFromBody({})->Data, (TBytes{0xB0, 0x04}));
}

TEST(SettingsRecords, RecalcIdByTheSetting) {
    // With setting 1 and no loaded record nothing is written, and the size function must agree by
    // returning 0.
    TMemoryDataStream none;
    WriteRecalcId(none, TSaveData(), 1, nullptr);
    EXPECT_TRUE(none.Bytes.empty());
    EXPECT_EQ(RecalcIdSize(1, nullptr), 0);
    // Setting 4 writes a record even though none was loaded: 4 header bytes and a body of 8, whose
    // build number is read back below.
    TMemoryDataStream fresh;
    WriteRecalcId(fresh, TSaveData(), 4, nullptr);
    ASSERT_EQ(fresh.Bytes.size(), 12u);
    EXPECT_EQ(TRecalcIdRecord(0x1C1, TBytes(fresh.Bytes.begin() + 4, fresh.Bytes.end())).GetBuild(), 125725u);
    // A loaded record is written out even under setting 1, which wrote nothing without one.
    auto loaded = TRecalcIdRecord::CreateWithBuild(77);
    TMemoryDataStream kept;
    WriteRecalcId(kept, TSaveData(), 1, loaded.get());
    EXPECT_EQ(kept.Bytes.size(), 12u);
    EXPECT_EQ(RecalcBuildFor(8), 179021u);
    // There is no build number for setting 9, and asking for one throws rather than falling back
    // to another.
    EXPECT_THROW(RecalcBuildFor(9), EDevuRerCoreException);
    // A body of 6 bytes is shorter than the 8 that are written; it must read as 0 and not throw.
    EXPECT_EQ(TRecalcIdRecord(0x1C1, TBytes(6, 0)).GetBuild(), 0u);
}

TEST(WindowRecords, ZoomGutsWindow1AndSync) {
    struct Zoom {
        std::uint16_t num, den;
        std::int32_t zoom;
    };
    // The zoom is the fraction as a percentage, rounded with halves going to the even number:
    // 1/200 is 0.5 and gives 0, 3/200 is 1.5 and gives 2. A zero denominator reads as 100.
    for (const Zoom& z :
         {Zoom{3, 4, 75}, Zoom{1, 3, 33}, Zoom{2, 3, 67}, Zoom{5, 0, 100}, Zoom{1, 200, 0}, Zoom{3, 200, 2}}) {
        const TSCLRecord scl(0xA0, TBytes{static_cast<std::uint8_t>(z.num), 0, static_cast<std::uint8_t>(z.den), 0});
        EXPECT_EQ(scl.GetZoom(), z.zoom) << z.num << "/" << z.den;
    }
    // A zoom of 0 is raised to 10, stored as the fraction 10/100.
    EXPECT_EQ(TSCLRecord::CreateWithZoom(0)->Data, (TBytes{10, 0, 100, 0}));

    struct Level {
        std::int32_t level, width, stored;
    };
    // The stored count is the level plus one, and level 9 is held at a count of 8. These widths
    // grow by 12 per count, 17 + 12 * 4 = 65 and 17 + 12 * 8 = 113, while level 0 stores 0 for
    // both.
    for (const Level& l : {Level{0, 0, 0}, Level{3, 65, 4}, Level{9, 113, 8}}) {
        auto guts = TGutsRecord::CreateEmpty();
        guts->SetRowLevel(l.level);
        EXPECT_EQ(guts->GetWord(0), l.width);
        EXPECT_EQ(guts->GetRowLevels(), l.stored);
    }

    // A WINDOW1 read with width 0 is written with width 1 and the options' high byte cleared.
    TBytes body(18, 0);
    // Bytes 8 and 9 form the options word. Only the high one, 0xFF, must be cleared on saving.
    body[8] = 0x38;
    body[9] = 0xFF;
    TXlsWindow1Record window(0x3D, body);
    EXPECT_EQ(window.GetWidth(), 1);
    TMemoryDataStream out;
    window.SaveToStream(out, TSaveData(), 0);
    ASSERT_EQ(out.Bytes.size(), 22u);
    EXPECT_EQ(out.Bytes[4 + 4], 1);
    EXPECT_EQ(out.Bytes[4 + 9], 0);
    window.SetActiveSheet(2);
    EXPECT_EQ(window.GetActiveSheet(), 2);
    // Choosing the active sheet must not scroll the tabs.
    EXPECT_EQ(window.GetFirstVisibleTab(), 0);
    EXPECT_EQ(TXlsWindow1Record::CreateDefault()->GetTabRatio(), 600);

    // 70000 does not fit in 16 bits. The object can still be built, and the error comes only when
    // it is saved.
    TSyncRecord sync(70000, 3);
    TMemoryDataStream ignored;
    EXPECT_THROW(sync.SaveToStream(ignored, TSaveData(), 0), EDevuRerXlsAdapterException);
    EXPECT_THROW(TSyncRecord::CreateFromBody({1, 0}), EDevuRerXlsAdapterException);
}

TEST(NameRecord, BodyFieldsBuiltInNamesAndComments) {
    // A print area of sheet 2: code 6, built-in option, scope stored as 2.
    auto printArea = TXlsNameRecord::CreateEmptyName(std::u16string(1, u'\x06'), 1);
    // The sheet index is zero-based in memory and one-based in the body, so index 1 is stored as 2
    // in byte 8 and comes back as 1. That leaves 0 free for names that belong to the whole
    // workbook.
    printArea->Options = 0x20;
    printArea->Shortcut = u"1";
    TMemoryDataStream out;
    printArea->SaveToStream(out, TSaveData(), 0);
    ASSERT_GE(out.Bytes.size(), 20u);
    const TBytes body(out.Bytes.begin() + 4, out.Bytes.end());
    EXPECT_EQ(body[0], 0x20);
    EXPECT_EQ(body[2], 0); // a digit is no shortcut
    EXPECT_EQ(body[3], 1);
    EXPECT_EQ(body[8], 2);
    // TotalSize counts the 4 header bytes as well, so it must equal everything that was saved.
    EXPECT_EQ(static_cast<std::int32_t>(out.Bytes.size()), printArea->TotalSize());
    std::unique_ptr<TContinueRecord> none;
    auto back = TXlsNameRecord::CreateFromBody(nullptr, nullptr, body, 0x18, none);
    EXPECT_EQ(back->Name, std::u16string(1, u'\x06'));
    // Name keeps the one-character code, while GetName translates it into the readable built-in
    // name.
    EXPECT_EQ(back->GetName(), u"_xlnm.Print_Area");
    EXPECT_EQ(back->Sheet, 1);
    EXPECT_TRUE(back->IsBuiltIn());

    auto total = TXlsNameRecord::CreateEmptyName(u"Total", -1);
    // A change of letter case alone is ignored, so the first spelling stays.
    total->SetName(u"TOTAL");
    EXPECT_EQ(total->Name, u"Total");
    total->SetName(u"Sum");
    EXPECT_EQ(total->Name, u"Sum");

    // A comment of 10 characters follows as NAMECMT of 16 + (1 + 3) + 11 bytes.
    total->Shortcut = u"k";
    total->Comment = u"0123456789";
    TMemoryDataStream withComment;
    total->SaveToStream(withComment, TSaveData(), 0);
    EXPECT_EQ(withComment.Bytes[4 + 2], 0x6B);
    // 4 header bytes, 14 fixed body bytes, then a flag byte and the three characters of "Sum". The
    // comment record begins right after these 22 bytes.
    const std::size_t nameSize = 4 + 14 + 4;
    ASSERT_EQ(withComment.Bytes.size(), nameSize + 4 + 16 + 4 + 11);
    EXPECT_EQ(withComment.Bytes[nameSize], 0x94);
    // The size covers both records, the name and the comment that follows it.
    EXPECT_EQ(static_cast<std::int32_t>(withComment.Bytes.size()), total->TotalSize());
    const TNameCmtRecord comment =
        TNameCmtRecord::CreateFromBody(TBytes(withComment.Bytes.begin() + nameSize + 4, withComment.Bytes.end()));
    EXPECT_EQ(comment.Name, u"Sum");
    EXPECT_EQ(comment.Comment, u"0123456789");

    // 256 characters are one more than a one-byte length can state, so saving must fail rather
    // than store a wrapped length.
    total->Menu = std::u16string(256, u'm');
    TMemoryDataStream tooLong;
    EXPECT_THROW(total->SaveToStream(tooLong, TSaveData(), 0), EDevuRerCoreException);
    // The second argument marks an add-in function, which has a formula from the start; the other
    // kind has none.
    EXPECT_TRUE(TXlsNameRecord::CreateFunctionName(u"MYFUNC", true)->IsAddinFunction());
    EXPECT_TRUE(TXlsNameRecord::CreateFunctionName(u"MYFUNC", true)->HasFormula());
    EXPECT_FALSE(TXlsNameRecord::CreateFunctionName(u"Proc", false)->HasFormula());
    // Inserted sheets move sheet names at or after the insertion point only.
    auto global = TXlsNameRecord::CreateEmptyName(u"G", -1);
    auto onThree = TXlsNameRecord::CreateEmptyName(u"S", 3);
    auto onOne = TXlsNameRecord::CreateEmptyName(u"T", 1);
    // Two sheets are inserted at index 2: the name on sheet 3 moves to 5, the one on sheet 1
    // stays, and -1, the workbook scope, is never shifted.
    for (auto* name : {global.get(), onThree.get(), onOne.get()})
        name->ArrangeInsertSheets(2, 2);
    EXPECT_EQ(global->Sheet, -1);
    EXPECT_EQ(onThree->Sheet, 5);
    EXPECT_EQ(onOne->Sheet, 1);
    // The name is on sheet 5 by now, and 5 + 65530 = 65535 would be stored one-based as 65536,
    // which needs more than 16 bits.
    EXPECT_THROW(onThree->ArrangeInsertSheets(0, 65530), EDevuRerXlsAdapterException);
    auto addin = TXlsNameRecord::CreateFunctionName(u"F", true);
    addin->Comment = u"c";
    // The copy keeps the comment but loses the formula, and the source must still have its own
    // afterwards.
    const auto bare = addin->CopyWithoutFormula();
    EXPECT_FALSE(bare->HasFormula());
    EXPECT_EQ(bare->Comment, u"c");
    EXPECT_TRUE(addin->HasFormula());

    // A name whose text runs past the body.
    TBytes cut = body;
    // Byte 3 is the length of the name: it claims 9 characters where one is stored.
    cut[3] = 9;
    EXPECT_THROW(TXlsNameRecord::CreateFromBody(nullptr, nullptr, cut, 0x18, none), EDevuRerXlsAdapterException);
}

TEST(RawRecords, LayoutKindsPointStylesAndReadOnlyRecords) {
    TBytes layout(26, 0);
    // The kind sits above the lowest bit of this byte: 6 >> 1 = 3. A height mode set as well turns
    // kind 3 into 7.
    layout[16] = 0x06;
    EXPECT_EQ(TCrtLayout12Record(0x89D, layout).GetLayoutKind(), 3);
    layout[22] = 1; // height mode
    EXPECT_EQ(TCrtLayout12Record(0x89D, layout).GetLayoutKind(), 7);
    TBytes frt(30, 0);
    frt[18] = 19;
    frt[22] = 34;
    frt[24] = 36;
    EXPECT_EQ(TCrtMlFrtRecord(0x89E, frt).GetPointStyle(-1), 2);
    // 45 has no point style, so the call returns the -1 that was passed in, where 36 gave 2.
    frt[24] = 45;
    EXPECT_EQ(TCrtMlFrtRecord(0x89E, frt).GetPointStyle(-1), -1);
    EXPECT_TRUE(IsQueryTableRecordId(0x0895));
    EXPECT_FALSE(IsQueryTableRecordId(0x0808));
    std::unique_ptr<TContinueRecord> none;
    // Chart records start just above 0x1000: 0x1001 becomes one and 0x1000 does not.
    EXPECT_NE(dynamic_cast<TxChartBaseRecord*>(CreateRawRecord(0x1001, none, {}).get()), nullptr);
    EXPECT_EQ(dynamic_cast<TxChartBaseRecord*>(CreateRawRecord(0x1000, none, {}).get()), nullptr);
    TNotStorableRecord end;
    // Such a record has no stored form, so even asking for its size throws.
    EXPECT_THROW(end.TotalSize(), EDevuRerCoreException);
    // One byte is too short for the 16-bit width and reads as 0.
    EXPECT_EQ(ReadDefColWidth({1}), 0);
}

TEST(SheetRecords, TabColourBackgroundAndMergedRanges) {
    TBytes shortExt(20, 0);
    // The short form ends after the colour index at offset 16. The fields it lacks get defaults, 1
    // and 0 below, and saving writes the long form: 4 + 40 = 44 bytes.
    shortExt[16] = 10;
    auto ext = TSheetExtRecord::CreateFromBody(shortExt);
    EXPECT_EQ(ext->GetColor().ColorType, TColorType::Indexed);
    EXPECT_EQ(ext->CondFmtCalc, 1);
    EXPECT_EQ(ext->NotPublished, 0);
    TMemoryDataStream saved;
    ext->SaveToStream(saved, TSaveData(), 0);
    EXPECT_EQ(saved.Bytes.size(), 44u);
    EXPECT_EQ(static_cast<std::int32_t>(saved.Bytes.size()), ext->TotalSize());

    ext->SetColor(TExcelColor::FromArgbValue(0xFF112233));
    TMemoryDataStream rgb;
    ext->SaveToStream(rgb, TSaveData(), 0);
    // Byte 24 of the body holds the colour type, 2 for a full colour, and bytes 28 to 31 hold red,
    // green, blue and alpha in that order.
    EXPECT_EQ(rgb.Bytes[4 + 24], 2);
    EXPECT_EQ(TBytes(rgb.Bytes.begin() + 4 + 28, rgb.Bytes.begin() + 4 + 32), (TBytes{0x11, 0x22, 0x33, 0xFF}));
    // Read back, the full colour wins when both indexes agree.
    const auto back = TSheetExtRecord::CreateFromBody(TBytes(rgb.Bytes.begin() + 4, rgb.Bytes.end()));
    EXPECT_EQ(back->GetColor().ColorType, TColorType::RGB);
    // The mask drops the alpha byte so that only the colour itself is compared.
    EXPECT_EQ(back->GetColor().RGB & 0xFFFFFF, 0x112233);
    EXPECT_THROW(TSheetExtRecord::CreateFromBody(TBytes(12, 0)), EDevuRerXlsAdapterException);

    // 20000 bytes: one BITMAP of 8220, CONTINUEs of 8212 and 3568.
    TBgPicRecord picture(TBytes(20000, 7));
    TMemoryDataStream pic;
    picture.SaveToStream(pic, TSaveData(), 0);
    EXPECT_EQ(pic.Bytes[0], 0xE9);
    EXPECT_EQ(pic.Bytes[2] | (pic.Bytes[3] << 8), 8220);
    // Each piece has its own 4-byte header, which the offsets must step over. The bodies add up to
    // 20000, so the whole output is 20012 bytes.
    const std::size_t second = 4 + 8220;
    EXPECT_EQ(pic.Bytes[second], 0x3C);
    EXPECT_EQ(pic.Bytes[second + 2] | (pic.Bytes[second + 3] << 8), 8212);
    const std::size_t third = second + 4 + 8212;
    EXPECT_EQ(pic.Bytes[third + 2] | (pic.Bytes[third + 3] << 8), 3568);
    EXPECT_EQ(static_cast<std::int32_t>(pic.Bytes.size()), picture.TotalSize());
    // Read back from the record and its continuations: the size field decides the length.
    TBytes head = {9, 0, 1, 0, 0x10, 0, 0, 0};
    // The size field at offset 4 says 16: 4 bytes here and 12 in the continuation. With the 8
    // bytes of the head that makes the 24 expected below.
    head.insert(head.end(), 4, 1);
    TxBaseRecord bitmap(0xE9, head);
    bitmap.AddContinue(std::make_unique<TContinueRecord>(0x3C, TBytes(12, 2)));
    EXPECT_EQ(TBgPicRecord::CreateFromBody(bitmap)->Bytes().size(), 24u);
    // Claims 65535 bytes with nothing behind the head, which must be refused.
    TxBaseRecord claimsMore(0xE9, TBytes{9, 0, 1, 0, 0xFF, 0xFF, 0, 0});
    EXPECT_THROW(TBgPicRecord::CreateFromBody(claimsMore), EDevuRerXlsAdapterException);

    // 1100 merged ranges continued in a CONTINUE record all load.
    TBytes all;
    // The list starts with its count, low byte first, followed by 8 bytes per range.
    all.push_back(static_cast<std::uint8_t>(1100 & 0xFF));
    all.push_back(static_cast<std::uint8_t>(1100 >> 8));
    for (int i = 0; i < 1100; ++i) {
        // Using every second row keeps the ranges from touching or overlapping, so each counts as
        // one of its own.
        const std::uint16_t row = static_cast<std::uint16_t>(2 * i);
        for (std::uint16_t v : {row, row, std::uint16_t(0), std::uint16_t(1)}) {
            all.push_back(static_cast<std::uint8_t>(v));
            all.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    // 8202 = 2 + 1025 * 8, so the cut falls between two ranges and the continuation carries the
    // other 75 without a count of its own.
    TxBaseRecord merged(0xE5, TBytes(all.begin(), all.begin() + 8202));
    merged.AddContinue(std::make_unique<TContinueRecord>(0x3C, TBytes(all.begin() + 8202, all.end())));
    TMergedCellList list;
    LoadMergedCells(merged, list);
    EXPECT_EQ(list.GetCount(), 1100);
}
