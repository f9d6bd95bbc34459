/*
 * Builds worksheets, macro sheets and dialog sheets record by record and checks what loading,
 * saving, sizing and cloning make of them. Populate fills a sheet through Load, Save turns it into
 * bytes, and those bytes are held against the size the sheet reports and the save order in
 * OrderRows. Other tests put together a raw record stream, let a sheet or the template factory
 * read it, and check which records were kept, added or left for the next reader. Sheets are given
 * a pointer to the TWorkbookGlobals, so the tests declare it first and it outlives them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/SheetProtection.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/XlsRecordLoader.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/EscherBytes.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/MemoryRecordLoader.h"
#include "tests/support/RecordOrder.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

TBytes Body(std::size_t size, std::uint8_t fill = 0) {
    return TBytes(size, fill);
}

// Low byte first, as xls records store their numbers: 0x1234 becomes 0x34, 0x12.
TBytes SheetWord(std::uint16_t w) {
    return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)};
}

// A feature header or feature of the given type: 12-byte future header, then the type.
TBytes Feature(std::uint16_t type) {
    // Byte 13, the high half of the type, stays 0, so this works for types below 256 only.
    TBytes b = Body(20);
    b[12] = static_cast<std::uint8_t>(type);
    return b;
}

// The result starts with the 4-byte record header (id and length), so it can go into a stream as
// it is.
TBytes BofBytes(std::int32_t kind) {
    TMemoryDataStream out;
    CreateSheetBOF(kind)->SaveToStream(out, TSaveData(), 0);
    return out.Bytes;
}

// Drops the 4 header bytes, for callers that pass the body to AppendRecord along with the id
// 0x809.
TBytes BofBody(std::int32_t kind) {
    const TBytes bytes = BofBytes(kind);
    return TBytes(bytes.begin() + 4, bytes.end());
}

// LoadRecord gets the pointer by reference: when it returns false the record is still ours, and it
// goes to the unknown records, so nothing given to this helper is lost.
void Load(TSheet& sheet, std::uint16_t id, TBytes body) {
    auto record = std::make_unique<TxBaseRecord>(id, std::move(body));
    if (!sheet.LoadRecord(record)) sheet.UnknownRecords().Add(TMiscRecordList::TItemPtr(record.release()));
}

// Every part of a worksheet holds something, each through the path a loader takes.
void Populate(TSheet& sheet) {
    Load(sheet, 0x2A, SheetWord(1));                                    // PRINTHEADERS
    Load(sheet, 0x97, {1, 0, 2, 0});                                    // SYNC
    // One break: the count 1, then row 5 with columns 0 to 255.
    Load(sheet, 0x1B, {1, 0, 5, 0, 0, 0, 255, 0});                      // HORIZONTALPAGEBREAKS
    Load(sheet, TPageSetup::HeaderId, {1, 0, 0, 'H'});                  // HEADER
    Load(sheet, TPageSetup::LeftMarginId, Body(8));                     // LEFTMARGIN
    // The length field (2, 0, 0, 0) has to agree with the two bytes that follow it.
    Load(sheet, TSheetRecordId::BgPic, {9, 0, 1, 0, 2, 0, 0, 0, 7, 7}); // BGPIC: its header and 2 bytes
    Load(sheet, TSheetRecordId::BigName, Body(6, 1));                   // BIGNAME
    Load(sheet, TSheetProtection::ProtectId, SheetWord(1));             // PROTECT
    Load(sheet, TSheetProtection::ScenProtectId, SheetWord(1));
    Load(sheet, TSheetProtection::ObjProtectId, SheetWord(1));
    Load(sheet, TSheetProtection::PasswordId, SheetWord(0x1234));
    // Columns 1 to 2, width 0x0900 = 2304, XF 15. CloneWithoutCells is later expected to drop this
    // entry.
    Load(sheet, TColInfoList::ColInfoId, {1, 0, 2, 0, 0, 9, 15, 0, 0, 0, 2, 0});
    Load(sheet, 0xAE, Body(8));      // SCENMAN
    Load(sheet, 0x90, Body(6));      // SORT
    Load(sheet, 0x9D, SheetWord(2)); // AUTOFILTERINFO
    Load(sheet, 0x9E, Body(12));     // AUTOFILTER
    // Row 2, column 1 is the cell the clone test looks up again, so keep the position and the
    // value in step with it.
    sheet.Cells().SetNumberValue(2, 1, 0, 1.5);
    sheet.SetDrawing(test::LoadDrawing(*sheet.Globals(), test::PictureDrawingStream(1)));
    // A picture in the header carries 14 bytes before its drawing data: the 12-byte future header,
    // which repeats the record id 0x0866, and two bytes of flags.
    test::TEscherBytes header = {0x66, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    header = test::Concat({header, test::DgContainer(test::ShapeContainer(1025, false))});
    test::TEscherBytes headerStream;
    test::AppendBiff(headerStream, TSheetRecordId::HFPicture, header);
    sheet.SetHeaderImages(test::LoadDrawing(*sheet.Globals(), headerStream, TSheetRecordId::HFPicture));
    // Row 1, column 2, no flags, object id 6, then the author as a string of length 1.
    Load(sheet, TSheetRecordId::Note, {1, 0, 2, 0, 0, 0, 6, 0, 1, 0, 0, 'a', 0}); // NOTE by "a"
    Load(sheet, 0xB0, Body(20));                                                  // SXVIEW
    Load(sheet, 0x50, Body(8));                                                   // DCON
    Load(sheet, TPlvRecord::RecordId, Body(16));
    Load(sheet, TSCLRecord::RecordId, {3, 0, 4, 0});
    // Gives the window a pane, so that its row of the save order has more to write than WINDOW2.
    sheet.Window().FreezePanes(1, 1);
    // This record, the SELECTION and the end record below form one custom view and must stay in
    // this order. The SELECTION belongs to the view because it comes between begin and end; the id
    // 0x1D also occurs among the window's own records.
    TBytes view = Body(64);
    view[0] = 0x11;
    Load(sheet, TCustomView::UserSViewBeginId, view);
    Load(sheet, TSheetSelection::SelectionId, {3, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1});
    Load(sheet, TCustomView::UserSViewEndId, SheetWord(1));
    Load(sheet, TSheetRecordId::RRSort, Body(4));
    // A width for the whole sheet, separate from the COLINFO above: a clone without cells keeps
    // this one and loses the other.
    sheet.Columns().LoadStandardWidth(2000);
    // Rows 4 to 5 by columns 4 to 5, the single merge that the clone test counts.
    sheet.MergedCells().MergeCells(4, 4, 5, 5, false);
    Load(sheet, TSheetRecordId::Lrng, Body(4));
    Load(sheet, 0x1AD, Body(10)); // QSI
    Load(sheet, TSheetRecordId::Phonetic, Body(6));
    Load(sheet, TSheetRecordId::CondFmt, Body(22));
    Load(sheet, TSheetRecordId::HLink, Body(32));
    // Length 2, a zero byte for 8-bit characters, then the name. ClonesAndRecreation depends on it
    // being "CN".
    Load(sheet, TSheetRecordId::CodeName, {2, 0, 0, 'C', 'N'});
    Load(sheet, TSheetRecordId::WebPub, Body(8));
    // Added to its list directly, because Load would put a refused record among the unknown ones,
    // and those are saved in a later row than this id.
    sheet.FurtherRecords().Add(TMiscRecordList::TItemPtr(new TxBaseRecord(0x1234, Body(2))));
    Load(sheet, TSheetRecordId::SheetExt, Body(20));
    // Two feature types, 2 and 3, are loaded because the ids 0x867 and 0x868 stand in two
    // neighbouring rows of the save order and both rows must have something to write.
    Load(sheet, TSheetRecordId::FeatHdr, Feature(2));
    Load(sheet, TSheetRecordId::Feat, Feature(2));
    Load(sheet, TSheetRecordId::FeatHdr, Feature(3));
    Load(sheet, TSheetRecordId::FeatHdr11, Body(20));
    Load(sheet, 0x4321, Body(3)); // nobody's record
    // No BOF or EOF was loaded above. Without this call saving would end in SectionNotLoaded, as
    // it does for the bare sheet in DamagedRecordsRaiseTheFileError.
    sheet.EnsureRequiredRecords();
}

// The record ids each row of the sheet's save order may write.
const std::vector<std::set<std::uint16_t>>& OrderRows() {
    // An id may stand in more than one row: 0x1B is a page break of the sheet in row 3 and of a
    // custom view in row 15. The id alone therefore does not tell the row; its place among the
    // other records does. The tests use the row numbers, counted from 0, so a new row shifts those
    // after it.
    static const std::vector<std::set<std::uint16_t>> rows = {
        {0x809},
        {0x61},
        {0x0D, 0x0C, 0x0F, 0x11, 0x10, 0x5F},
        {0x2A, 0x2B, 0x82, 0x80, 0x225, 0x81, 0x97, 0x98, 0x1B, 0x1A},
        {0x14, 0x15, 0x83, 0x84, 0x26, 0x27, 0x28, 0x29, 0x4D, 0xA1, 0x33, 0x89C},
        {0xE9},
        {0x418},
        {0x12, 0xDD, 0x63, 0x13, 0x55, 0x7D},
        {0xAE, 0xAF},
        {0x90, 0x895, 0x9B, 0x874, 0x9D, 0x9E},
        {0x200, 0x208, 0x203, 0x27E, 0xFD, 0x201, 0x205, 0x06},
        {0xEC, 0x5D, 0x866, 0x1C},
        {0xB0},
        {0x50, 0x51},
        {0x23E, 0x88B, 0xA0, 0x41, 0x1D},
        {0x1AA, 0x1D, 0x1B, 0x1A, 0x14, 0x15, 0x83, 0x84, 0x26, 0x27, 0x28, 0x29, 0x4D, 0xA1, 0x33, 0x89C, 0x9D, 0x9E,
         0x1AB},
        {0x13F, 0x99, 0xE5, 0x15F, 0x1AD, 0xEF, 0x1B0, 0x1B8, 0x1B2, 0x1BE},
        {0x1BA},
        {0x801},
        {0x1234},
        {0x862},
        {0x867, 0x868},
        {0x867, 0x868, 0x871, 0x872, 0x4321},
        {0x0A},
    };
    return rows;
}

// GetValue answers through its last two arguments; xf is there only because the call needs it.
TCellValue SheetValueAt(TSheet& sheet, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    TCellValue value;
    sheet.Cells().GetValue(row, col, -1, xf, value);
    return value;
}

// A null range stands for the whole sheet, so the default result is to be compared with TotalSize,
// and that of a real range with TotalRangeSize.
TBytes Save(TSheet& sheet, const TXlsCellRange& range = TXlsCellRange::CreateNull()) {
    TMemoryDataStream out;
    sheet.SaveRangeToStream(out, TSaveData(), range);
    return out.Bytes;
}

} // namespace

// Covers size and order together: a part that is counted but not written, or written but not
// counted, breaks the first check, and a part written in the wrong place breaks the second.
TEST(Sheet, FullyPopulatedWorksheetSavesInOrderWithExactSize) {
    TWorkbookGlobals globals;
    TWorkSheet sheet(&globals, false, false, NewSheetGuid());
    Populate(sheet);
    const TBytes bytes = Save(sheet);
    EXPECT_EQ(sheet.TotalSize(), static_cast<std::int64_t>(bytes.size()));

    // The rows expected are 0, 2, 3 and so on up to 23, so each of them has to write something. A
    // row added to OrderRows needs a matching record in Populate.
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < OrderRows().size(); ++i)
        if (i != 1) expected.push_back(i); // no INTL on a worksheet
    EXPECT_EQ(RowsOf(OrderRows(), RecordIds(bytes)), expected);
}

// The kind of sheet is set after Populate, so the sheets hold parts that their kind does not save.
// Leaving them out is the work of saving, and the size has to leave out the same ones.
TEST(Sheet, DialogAndMacroSheetsLeaveOutTheirRecords) {
    TWorkbookGlobals globals;
    TWorkSheet dialog(&globals, false, false, NewSheetGuid());
    Populate(dialog);
    dialog.SheetGlobals().SheetOptions.Dialog = true;
    // The object is still a TWorkSheet; the Dialog option alone changes the type it reports.
    EXPECT_EQ(dialog.GetSheetType(), TSheetType::Dialog);
    const TBytes bytes = Save(dialog);
    EXPECT_EQ(dialog.TotalSize(), static_cast<std::int64_t>(bytes.size()));
    const auto ids = RecordIds(bytes);
    const std::set<std::uint16_t> present(ids.begin(), ids.end());
    // These ids are in the sheet's lists but must not reach the file.
    for (std::uint16_t id : {0xE9,   0x7D, 0x90, 0x9E, 0x50, 0x88B, 0xA0,  0x13F, 0x99,  0xE5, 0xEF,
                             0x1234, 0xAE, 0xDD, 0x63, 0xB0, 0x1B0, 0x1B8, 0x801, 0x15F, 0x1AD})
        EXPECT_FALSE(present.count(id)) << std::hex << id;
    // Guards against leaving out too much: protection, window, drawing, code name and unknown
    // records remain.
    for (std::uint16_t id : {0x55, 0x12, 0x13, 0x23E, 0xEC, 0x1BA, 0x862, 0x4321})
        EXPECT_TRUE(present.count(id)) << std::hex << id;

    TMacroSheet macro(&globals, false, false, NewSheetGuid());
    Populate(macro);
    macro.SetMacroOption(true);
    const TBytes macroBytes = Save(macro);
    EXPECT_EQ(macro.TotalSize(), static_cast<std::int64_t>(macroBytes.size()));
    const auto macroIds = RecordIds(macroBytes);
    // Protects the index in the next check, which expects INTL directly after the BOF.
    ASSERT_GE(macroIds.size(), 2u);
    EXPECT_EQ(macroIds[1], TSheetRecordId::Intl);
    for (std::uint16_t id : {0xAE, 0xB0, 0xE5, 0x1B0, 0x1B8, 0x801})
        EXPECT_EQ(std::count(macroIds.begin(), macroIds.end(), id), 0) << std::hex << id;
}

TEST(Sheet, SizeEqualsBytesWrittenForAnyRange) {
    TWorkbookGlobals globals;
    // A fixed seed gives the same sequence of numbers on each run.
    std::mt19937 random(26);
    for (int round = 0; round < 40; ++round) {
        std::unique_ptr<TSheet> sheet;
        // Rounds take turns between worksheet, macro sheet and dialog. Null ranges come in rounds
        // 0, 4, 8 and so on, and since 4 and 3 share no factor, all three kinds meet them: 0 is a
        // worksheet, 4 a macro sheet, 8 a dialog.
        switch (round % 3) {
        case 0:
            sheet = std::make_unique<TWorkSheet>(&globals, false, false, NewSheetGuid());
            break;
        case 1:
            sheet = std::make_unique<TMacroSheet>(&globals, false, false, NewSheetGuid());
            // Alternates over the macro sheets: round 1 has the option off, round 4 has it on.
            sheet->SetMacroOption(round % 2 == 0);
            break;
        default:
            sheet = std::make_unique<TWorkSheet>(&globals, false, false, NewSheetGuid());
            sheet->SheetGlobals().SheetOptions.Dialog = true;
            break;
        }
        Populate(*sheet);
        for (int i = 0; i < 30; ++i)
            sheet->Cells().SetNumberValue(random() % 200, random() % 40, 0, random() % 1000 / 7.0);
        for (int i = 0; i < 5; ++i) {
            // Each merge asked for is two to four rows high and two columns wide, and it may
            // overlap an earlier one.
            const std::int32_t r = random() % 150, c = random() % 30;
            sheet->MergedCells().MergeCells(r, c, r + 1 + random() % 3, c + 1, true);
        }
        // The far corner adds numbers from 0 upwards to the near one, so the range is never
        // inverted; with both at 0 it is a single cell.
        const std::int32_t top = random() % 100, left = random() % 20;
        const TXlsCellRange range = round % 4 == 0
                                        ? TXlsCellRange::CreateNull()
                                        : TXlsCellRange::Create(top, left, top + random() % 100, left + random() % 20);
        const TBytes bytes = Save(*sheet, range);
        EXPECT_EQ(sheet->TotalRangeSize(range), static_cast<std::int64_t>(bytes.size())) << round;
        // Drawing records go out with the whole sheet only; a save of part of it must contain none
        // of them.
        if (!range.IsNull()) {
            const auto ids = RecordIds(bytes);
            for (std::uint16_t id : {0xEC, 0x5D, 0x866, 0x1C})
                EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << std::hex << id;
        }
    }
}

// The stream has no WINDOW2, SETUP, GUTS or default row height, so the ones found afterwards were
// added by loading.
TEST(Sheet, LoadedSubstreamGetsItsRequiredRecords) {
    TBytes stream;
    AppendRecord(stream, 0x2A, SheetWord(1));
    AppendRecord(stream, TSheetRecordId::MsoDrawing, Body(4, 1));
    // A substream nested in the sheet stays with the records nobody takes and its EOF does not end the sheet.
    AppendRecord(stream, 0x809, BofBody(1));
    AppendRecord(stream, 0x1002, Body(4));
    AppendRecord(stream, 0x0A, {});
    AppendRecord(stream, 0x4321, Body(2, 9));
    AppendRecord(stream, 0x0A, {});
    AppendRecord(stream, 0x99, SheetWord(7)); // after the EOF: not the sheet's

    TWorkbookGlobals globals;
    TWorkSheet sheet(&globals, false, false, NewSheetGuid());
    TMemoryRecordLoader loader(stream);
    // The BOF is handed over separately, which is why the stream begins with the record after it.
    sheet.LoadFromStream(loader, TRecordPtr(CreateSheetBOF(0).release()));

    EXPECT_NE(sheet.Window().Window2(), nullptr);
    EXPECT_NE(sheet.PageSetup().Setup(), nullptr);
    EXPECT_NE(sheet.SheetGlobals().Guts(), nullptr);
    EXPECT_NE(sheet.SheetGlobals().DefaultRowHeight(), nullptr);
    EXPECT_TRUE(sheet.SheetGlobals().PrintHeaders);
    // The MSODRAWING, the three records of the nested substream and 0x4321 make 1 + 3 + 1 = 5;
    // PRINTHEADERS was taken by the sheet.
    EXPECT_EQ(sheet.UnknownRecords().GetCount(), 5);
    // The loader already stands on the header after the sheet's EOF, ready for whoever reads next.
    EXPECT_EQ(loader.RecordHeader.Id, 0x99);
    const TBytes bytes = Save(sheet);
    EXPECT_EQ(sheet.TotalSize(), static_cast<std::int64_t>(bytes.size()));
}

TEST(Sheet, DamagedRecordsRaiseTheFileError) {
    TWorkbookGlobals globals;
    TWorkSheet sheet(&globals, false, false, NewSheetGuid());
    // One byte is too short for these records. The cast on 0x10 keeps the braced list to one
    // element type, without which the loop would not compile.
    for (std::uint16_t id : {TWindow2Record::RecordId, TPaneRecord::RecordId, TSCLRecord::RecordId,
                             TPlvRecord::RecordId, TGutsRecord::RecordId, std::uint16_t(0x10)}) {
        auto record = std::make_unique<TxBaseRecord>(id, Body(1));
        EXPECT_ENGINE_ERROR(sheet.LoadRecord(record), TEngineError::FileInvalid) << std::hex << id;
    }
    // Nothing was loaded and no required records were added, so both saving and sizing must
    // refuse, and saving must do so before its first byte.
    TWorkSheet bare(&globals, false, false, NewSheetGuid());
    TMemoryDataStream out;
    EXPECT_ENGINE_ERROR(bare.SaveToStream(out, TSaveData()), TEngineError::SectionNotLoaded);
    EXPECT_ENGINE_ERROR(bare.TotalSize(), TEngineError::SectionNotLoaded);
    EXPECT_TRUE(out.Bytes.empty());
}

TEST(Sheet, UnsupportedSubstreamWrittenBackByteForByte) {
    // Nesting goes two levels deep: the BOFs raise the depth to 1 and 2, the first two EOFs bring
    // it back to 0, and only the third EOF ends the sheet. Stopping at an earlier one would lose
    // the 0x3C record.
    TBytes after;
    AppendRecord(after, 0x1001, Body(5, 1));
    AppendRecord(after, 0x809, BofBody(1));
    AppendRecord(after, 0x1002, Body(3, 2));
    AppendRecord(after, 0x809, BofBody(0));
    AppendRecord(after, 0x0A, {});
    AppendRecord(after, 0x0A, {});
    AppendRecord(after, 0x3C, Body(2, 3));
    AppendRecord(after, 0x0A, {});
    TBytes stream = after;
    AppendRecord(stream, 0x99, SheetWord(1)); // the next substream

    TWorkbookGlobals globals;
    TDvrUnsupportedSheet sheet(&globals, false, false, NewSheetGuid());
    TMemoryRecordLoader loader(stream);
    sheet.LoadFromStream(loader, TRecordPtr(CreateSheetBOF(3).release()));
    EXPECT_EQ(loader.RecordHeader.Id, 0x99);

    TMemoryDataStream out;
    sheet.SaveToStream(out, TSaveData());
    const TBytes bof = BofBytes(3);
    // Keeps the iterator below within the buffer. The sheet's own BOF is skipped there, as it was
    // not part of the bytes in after.
    ASSERT_GE(out.Bytes.size(), bof.size());
    EXPECT_EQ(TBytes(out.Bytes.begin() + static_cast<std::ptrdiff_t>(bof.size()), out.Bytes.end()), after);
    EXPECT_EQ(sheet.TotalSize(), static_cast<std::int64_t>(out.Bytes.size()));
}

TEST(Sheet, ClonesAndRecreation) {
    TWorkbookGlobals globals;
    TWorkSheet sheet(&globals, false, false, NewSheetGuid());
    Populate(sheet);
    // Selected on purpose, so that the clone can be seen to start unselected.
    sheet.SetSelected(true);
    ASSERT_EQ(sheet.GetCodeName(), u"CN");

    // No destination is given here; Clone fills in DestSheet with the sheet it makes.
    TSheetInfo info(-1, 0, 1, &globals, &globals, &sheet, nullptr, false);
    std::unique_ptr<TSheet> copy = sheet.Clone(info);
    EXPECT_EQ(info.DestSheet, copy.get());
    EXPECT_FALSE(copy->GetGuid() == sheet.GetGuid());
    EXPECT_EQ(copy->GetCodeName(), u"");
    EXPECT_FALSE(copy->GetSelected());
    EXPECT_EQ(SheetValueAt(*copy, 2, 1).AsNumber(), 1.5);
    EXPECT_EQ(copy->MergedCells().GetCount(), 1);
    ASSERT_NE(copy->Drawing(), nullptr);
    ASSERT_NE(copy->HeaderImages(), nullptr);
    // The clone must own a drawing of its own, not point to the one in the source.
    EXPECT_NE(copy->Drawing(), sheet.Drawing());
    // Same records as the source but the code name; the window's selected flag differs.
    copy->SetSelected(true);
    copy->SetCodeName(u"CN");
    // The strictest check of the copy: after the two known differences are undone, the saved bytes
    // are equal.
    EXPECT_EQ(Save(*copy), Save(sheet));

    // A new info, because Clone has already written its result into the first one.
    TSheetInfo lightInfo(-1, 0, 1, &globals, &globals, &sheet, nullptr, false);
    std::unique_ptr<TSheet> light = sheet.CloneWithoutCells(lightInfo);
    EXPECT_EQ(SheetValueAt(*light, 2, 1).IsEmpty(), true);
    EXPECT_EQ(light->MergedCells().GetCount(), 0);
    // Sheet-wide settings survive in the light copy, while cells, merges and single columns do
    // not.
    EXPECT_EQ(light->Columns().StandardWidth(), 2000);
    EXPECT_EQ(light->Columns().GetCount(), 0);
    EXPECT_TRUE(light->SheetGlobals().PrintHeaders);

    // Taken before the call, so the comparison does not depend on what the source holds
    // afterwards.
    const TGuid guid = sheet.GetGuid();
    std::unique_ptr<TSheet> fresh = sheet.RecreateEmpty();
    EXPECT_TRUE(fresh->GetGuid() == guid);
    EXPECT_EQ(fresh->GetCodeName(), u"CN");
    EXPECT_TRUE(SheetValueAt(*fresh, 2, 1).IsEmpty());
    EXPECT_NE(fresh->Window().Window2(), nullptr);
    EXPECT_EQ(fresh->TotalSize(), static_cast<std::int64_t>(Save(*fresh).size()));
}

TEST(Sheet, TemplateSheetFromAWorkbookStream) {
    // Globals substream, then the sheet: the globals are skipped.
    TBytes stream = BofBytes(4);
    AppendRecord(stream, 0x42, SheetWord(1200));
    AppendRecord(stream, 0x0A, {});
    // Inserted as raw bytes, since BofBytes already includes the record header that AppendRecord
    // would write a second time.
    const TBytes bof = BofBytes(0);
    stream.insert(stream.end(), bof.begin(), bof.end());
    AppendRecord(stream, TSetupRecord::RecordId, Body(34));
    AppendRecord(stream, TPageSetup::PlsId, Body(30, 1));
    // The flags are 0x06B6, which includes 0x0200, the selected bit of WINDOW2. The sheet made
    // from the template must have it cleared.
    AppendRecord(stream, TWindow2Record::RecordId, {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    AppendRecord(stream, 0x0A, {});

    TWorkbookGlobals globals;
    TMemoryRecordLoader loader(stream);
    std::unique_ptr<TWorkSheet> sheet = TWorkSheet::CreateFromTemplate(&globals, loader);
    // Printer data belongs to the printer of whoever saved the template: PLS is dropped and SETUP
    // is marked so that its printer fields do not count.
    EXPECT_EQ(sheet->PageSetup().Pls(), nullptr);
    EXPECT_TRUE(sheet->PageSetup().Setup()->HasInvalidPrinterSettings());
    EXPECT_FALSE(sheet->GetSelected());
    // The stream has no standard width record, so this flag comes from creating the sheet and not
    // from the data.
    EXPECT_TRUE(sheet->Columns().ExplicitStandardWidth());
}

TEST(Sheet, EmptyWorkbookTemplateGivesTheFirstSheet) {
    const std::filesystem::path path =
        std::filesystem::path(SORVELIN_SOURCE_DIR) / "resources" / "templates" / "EmptyWorkbook.xls";
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened yields no
    // bytes here and no error of its own.
    TMemoryStream file(TBytes(std::istreambuf_iterator<char>(in), {}));
    auto ole = TOle2File::Create(file);
    ole->SelectStream(u"Workbook");
    TXlsRecordLoader loader(*ole, nullptr);
    // The first record header is read before the loader is handed on.
    loader.ReadHeader();

    TWorkbookGlobals globals;
    std::unique_ptr<TWorkSheet> sheet = TWorkSheet::CreateFromTemplate(&globals, loader);
    // Fatal checks, because the lines below go through these pointers.
    ASSERT_NE(sheet->Window().Window2(), nullptr);
    ASSERT_NE(sheet->PageSetup().Setup(), nullptr);
    EXPECT_TRUE(sheet->PageSetup().Setup()->HasInvalidPrinterSettings());
    EXPECT_EQ(sheet->PageSetup().Pls(), nullptr);
    EXPECT_FALSE(sheet->GetSelected());
    // Each record of the template's sheet has to find a place; one that does not is counted here.
    EXPECT_EQ(sheet->UnknownRecords().GetCount(), 0);
    EXPECT_EQ(sheet->TotalSize(), static_cast<std::int64_t>(Save(*sheet).size()));
}
