/*
 * Checks the workbook-level records of an xls file: that they are saved in a fixed order whatever
 * order they were read in, that the computed sizes match the bytes written, and that the sheet
 * offsets derived from those sizes are right. LoadMaximal fills a globals object from a
 * deliberately shuffled stream and adds by hand the parts that the stream leaves out; three of the
 * tests use it. GlobalsRows is the expected order, and the saved record ids are compared with it.
 * The last test works on an empty object and covers defaults, limits and simple setters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/formats/DXFRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/GlobalRecordSaver.h"
#include "engine/formats/PaletteRecord.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/XlsxTableStyleRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/EscherBytes.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/MemoryRecordLoader.h"
#include "tests/support/RecordOrder.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Builds a 16-byte body that repeats the record's own id in its first two bytes, low byte first,
// so 0x897 starts with 97 08. The value sits at byte 12, after the 12-byte header that future
// records share. The id must match the one given to the record around it.
TBytes Frt(std::uint16_t id, std::uint8_t value = 1) {
    TBytes body(16, 0);
    body[0] = static_cast<std::uint8_t>(id);
    body[1] = static_cast<std::uint8_t>(id >> 8);
    body[12] = value;
    return body;
}

// A globals substream holding one record of every kind the globals keep,
// each in a different place from where it is written.
TBytes MaximalGlobalsStream() {
    TBytes s;
    auto add = [&](std::uint16_t id, TBytes body) { AppendRecord(s, id, body); };
    // Must be kept and written back just before EOF, the last place but one in GlobalsRows.
    add(0x4444, {1, 2, 3});                                        // nobody's record
    add(0x897, Frt(0x897));                                        // GUIDTYPELIB
    add(0x88C, Frt(0x88C, 0));                                     // COMPAT12
    add(0x89B, Frt(0x89B));                                        // COMPRESSPICTURES
    add(0x876, Frt(0x876));                                        // DCONN
    add(0x867, Frt(0x867));                                        // FEATHDR
    add(0x863, Frt(0x863));                                        // BOOKEXT
    add(0x80B, Frt(0x80B));                                        // WOPT
    add(0x801, Frt(0x801));                                        // WEBPUB
    add(0x1C1, {0xC1, 0x01, 0, 0, 0x4D, 0xBB, 0x02, 0});           // RECALCID
    add(0x813, Frt(0x813));                                        // RTD
    add(0x18, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'N'}); // NAME
    add(0x1AE, {1, 0, 1, 4});                                      // SUPBOOK (local)
    add(0x17, {1, 0, 0, 0, 0, 0, 0, 0});                           // EXTERNSHEET
    add(0x8C, {1, 0, 0x2C, 0});                                    // COUNTRY
    add(0x8A3, Frt(0x8A3));                                        // FORCEFULLCALCULATION
    add(0x89A, TBytes(24, 0));                                     // MTRSETTINGS
    // There are two sheets and, further down, two WINDOW1 records, so that the one-sheet save can
    // show that it writes just one of each. The number of sheets also matters to the offsets test,
    // which adds exactly two.
    add(0x85, {0, 0, 0, 0, 0, 0, 2, 0, 'S', '1'});                 // BOUNDSHEET
    add(0x85, {0, 0, 0, 0, 0, 0, 2, 0, 'S', '2'});
    add(0x884, Frt(0x884));    // METADATA
    add(0x160, {1, 0});        // USESELFS
    add(0x1A9, TBytes(8, 0));  // USERBVIEW
    add(0xB8, TBytes(4, 0));   // DOCROUTE
    add(0xD5, TBytes(4, 0));   // pivot cache stream id
    add(0x105C, TBytes(8, 0)); // CLRTCLIENT
    add(0x92, {0, 0});         // PALETTE
    add(0xDA, {1, 0});         // BOOKBOOL
    add(0x22, {1, 0});         // DATE1904
    add(0x3D, TBytes(18, 0));  // WINDOW1
    add(0x3D, TBytes(18, 0));
    add(0x1BC, {1, 0});           // PROT4REVPASS
    add(0x1AF, {1, 0});           // PROT4REV
    add(0x13, {1, 0});            // PASSWORD
    add(0x12, {1, 0});            // PROTECT
    add(0x19, {1, 0});            // WINDOWPROTECT
    add(0xDE, TBytes(8, 0));      // OLESIZE
    add(0x9C, {1, 0});            // FNGROUPCOUNT
    add(0x1BA, {1, 0, 0, 'W'});   // CODENAME
    add(0x1BD, {});               // OBNOMACROS
    add(0xD3, {});                // OBPROJ
    add(0x13D, {1, 0, 2, 0});     // TABID
    add(0x1C0, {});               // EXCEL9FILE
    add(0x161, {0, 0});           // DSF
    add(0x1B9, TBytes(4, 0));     // LEL
    add(0x42, {0xB0, 0x04});      // CODEPAGE
    add(0x5B, TBytes(6, 0));      // FILESHARING
    add(0x5C, TBytes(112, 0x20)); // WRITEACCESS
    // This record and INTERFACEEND only bound the block. The one between them is what gets stored,
    // so the interface list has a count of 1 after loading.
    add(0xE1, {0xB0, 0x04});      // INTERFACEHDR
    add(0xC1, {0, 0});            // MMS, kept in the interface block
    add(0xE2, {});                // INTERFACEEND
    add(0x60, {});                // TEMPLATE
    add(0x86, {});                // WRITEPROT
    // EOF closes the substream and has to stay last. There is no BOF at the front because the
    // loader takes that as a separate argument.
    add(0x0A, {});
    return s;
}

// Each set is one position in the saved file, and ids in the same set share that position. A new
// kind of globals record needs its id here and a sample in LoadMaximal, since the order test
// expects every row to be hit. The table is static, so the returned reference stays valid.
const std::vector<std::set<std::uint16_t>>& GlobalsRows() {
    static const std::vector<std::set<std::uint16_t>> rows = {
        {0x809},
        {0x86},
        {0x2F},
        {0x60},
        {0xC1, 0x5C, 0x5B},
        {0x42},
        {0x1B9},
        {0x161},
        {0x1C0},
        {0x13D},
        {0xD3, 0x1BD},
        {0x1BA},
        {0x9A, 0x9C, 0x898},
        {0xDE},
        {0x19, 0x12, 0x13, 0x1AF, 0x1BC},
        {0x3D},
        {0x40, 0x8D, 0x22, 0x0E, 0x1B7},
        {0xDA},
        {0x31},
        {0x41E},
        {0xE0, 0x87C, 0x87D},
        {0x88D},
        {0x293, 0x892},
        {0x88E, 0x88F, 0x890},
        {0x92},
        {0x105C},
        {0xD5},
        {0xB8, 0xB9},
        {0x1A9},
        {0x160},
        {0x85, 0x884},
        {0x89A},
        {0x8A3},
        {0x8C},
        {0x1AE, 0x23, 0x17},
        {0x18},
        {0x813},
        {0x1C1},
        {0x866, 0xEB},
        {0xFC, 0xFF},
        {0x801},
        {0x80B},
        {0x863},
        {0x867},
        {0x876},
        {0x896},
        {0x89B},
        {0x88C},
        {0x897},
        {0x4444},
        {0x0A},
    };
    return rows;
}

void LoadMaximal(TWorkbookGlobals& globals) {
    const TBytes stream = MaximalGlobalsStream();
    TMemoryRecordLoader loader(stream);
    // The BOF record has been read by the caller in a real load, so it is made here and its
    // ownership handed to the globals.
    globals.LoadFromStream(loader, TRecordPtr(CreateBOFRecord(4, 0).release()));
    // What the file loader reads itself: number formats, a DXF, a table style.
    globals.GetFormats().AddFormat(u"0.000");
    // Supplies the 0x88D row of the expected order; the table style on the next line supplies the
    // 0x88E one.
    globals.GetDXF().Add(std::make_unique<TDXFRecord>());
    globals.GetTableStyles().Add(std::make_unique<TxBaseRecord>(0x88E, Frt(0x88E)));
    // Held for the workbook's life, as a cell would hold it.
    static_cast<void>(globals.GetSST().AddString(TRichString(u"text"), nullptr).Detach());
    globals.SetThemeRecord(TThemeRecord::CreateFromRecord(Frt(0x896), nullptr, nullptr));
    // The drawing groups, as the BIFF8 loader reads them.
    for (std::uint16_t id : {std::uint16_t(0xEB), std::uint16_t(0x866)}) {
        // Each group gets a small stream of its own. Id 0x866 has a 14-byte header, starting with
        // its own id, before the drawing data, while 0xEB starts with the drawing data at once.
        TBytes records;
        TBytes body = id == 0x866 ? TBytes{0x66, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0} : TBytes();
        // A drawing group container, 0xF000, around a single 0xF006 atom of 16 zero bytes. The F
        // in 0x000F is what marks a container.
        const TBytes group = test::EscherRecord(0x000F, 0xF000, test::EscherRecord(0x0000, 0xF006, TBytes(16, 0)));
        body.insert(body.end(), group.begin(), group.end());
        test::AppendBiff(records, id, body);
        test::AppendBiff(records, 0x0A, {});
        TMemoryRecordLoader groupLoader(records);
        // The first record is read here and passed in, and the loader object goes along so that
        // the group can read on from there. The EOF appended above is what follows the group's
        // data.
        DrawingGroupFor(globals, id).LoadFromStream(groupLoader, groupLoader.LoadRawRecord(), false);
    }
}

} // namespace

TEST(WorkbookGlobals, MaximalGlobalsSaveInOrderWithExactSize) {
    TWorkbookGlobals globals;
    LoadMaximal(globals);
    // Only the 0xC1 record counts; the two records that bound the block do not.
    EXPECT_EQ(globals.InterfaceRecords().GetCount(), 1);
    EXPECT_EQ(globals.OtherRecords().GetCount(), 1);
    EXPECT_TRUE(globals.IsTemplate());
    EXPECT_TRUE(globals.HasMacros());
    EXPECT_EQ(globals.GetCodeName(), u"W");

    // A complete raw record, header included: id 0x2F, length 2, two bytes of data. It fills the
    // 0x2F row, which the loaded stream does not provide.
    globals.FilePassRecord = {0x2F, 0, 2, 0, 0, 0};
    TMemoryDataStream out;
    globals.SaveToStream(out, TSaveData());
    // TotalSize has to include the FILEPASS bytes as well, since they are still set at this point.
    EXPECT_EQ(globals.TotalSize(), static_cast<std::int64_t>(out.Bytes.size()));
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < GlobalsRows().size(); ++i)
        expected.push_back(i);
    // The expected list is simply 0, 1, 2 and so on, so a missing row, or one out of place, fails.
    EXPECT_EQ(RowsOf(GlobalsRows(), RecordIds(out.Bytes)), expected);

    // Written, read and written again: the same records. The style tables,
    // shared strings and drawing groups are the file loader's to read, and the interface block is
    // written without its bounds, so these stay out of the comparison.
    globals.FilePassRecord.clear();
    globals.InterfaceRecords().Clear();
    TMemoryDataStream first;
    globals.SaveToStream(first, TSaveData());
    TWorkbookGlobals again;
    // Skips the BOF record, 4 bytes of header and 16 of body, because LoadFromStream receives its
    // BOF separately.
    TMemoryRecordLoader loader(TBytes(first.Bytes.begin() + 20, first.Bytes.end()));
    again.LoadFromStream(loader, TRecordPtr(CreateBOFRecord(4, 0).release()));
    TMemoryDataStream second;
    again.SaveToStream(second, TSaveData());
    const std::set<std::uint16_t> styles = {0x31,  0x41E, 0xE0,  0x87C, 0x87D, 0x88D, 0x293, 0x892,
                                            0x88E, 0x88F, 0x890, 0xFC,  0xFF,  0xEB,  0x866};
    // Both sides go through the same filter, so what remains is compared by id, number and order,
    // but not by content.
    auto kept = [&](const TBytes& bytes) {
        std::vector<std::uint16_t> ids = RecordIds(bytes);
        std::erase_if(ids, [&](std::uint16_t id) { return styles.count(id) > 0; });
        return ids;
    };
    EXPECT_EQ(kept(second.Bytes), kept(first.Bytes));
}

TEST(WorkbookGlobals, OneSheetSaveAndMissingSections) {
    TWorkbookGlobals globals;
    LoadMaximal(globals);
    TMemoryDataStream out;
    TSaveData saveData;
    // The last argument is a zero-based sheet index: with two sheets loaded, 0 and 1 are valid,
    // and 2 and -1 are refused below. The result holds the globals for that one sheet, with a
    // single WINDOW1 and a single BOUNDSHEET, and without the TABID, METADATA and drawing group
    // records.
    globals.SaveSections(out, saveData, 1);
    // The size for one sheet is computed on a separate path from the whole-workbook size, so it
    // needs its own comparison with the bytes.
    EXPECT_EQ(globals.TotalRangeSize(TSaveData(), 1), static_cast<std::int64_t>(out.Bytes.size()));
    const auto ids = RecordIds(out.Bytes);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x3D), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x85), 1);
    for (std::uint16_t id : {0x13D, 0x884, 0xEB, 0x866})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << std::hex << id;
    EXPECT_ENGINE_ERROR(globals.SaveSections(out, saveData, 2), TEngineError::SheetNumberInvalid);
    EXPECT_ENGINE_ERROR(globals.TotalRangeSize(TSaveData(), -1), TEngineError::SheetNumberInvalid);

    // A stream with neither font, WINDOW1 nor EOF gets them; COUNTRY defaults to 8 bytes.
    TWorkbookGlobals bare;
    // A lone CODEPAGE record: id 0x42, length 2, value 0x04B0. The loader must cope with the data
    // ending right after it, and with the null BOF passed below.
    const TBytes nothing = {0x42, 0, 2, 0, 0xB0, 0x04};
    TMemoryRecordLoader loader(nothing);
    bare.LoadFromStream(loader, nullptr);
    EXPECT_NE(bare.GetBOF(), nullptr);
    EXPECT_NE(bare.GetEOF(), nullptr);
    EXPECT_EQ(bare.Window1Count(), 1);
    TMemoryDataStream plain;
    bare.SaveToStream(plain, TSaveData());
    EXPECT_EQ(bare.TotalSize(), static_cast<std::int64_t>(plain.Bytes.size()));
    const auto bareIds = RecordIds(plain.Bytes);
    EXPECT_EQ(std::count(bareIds.begin(), bareIds.end(), 0x31), 1);
    // Four bytes of header and two 16-bit fields, both 1. The globals were never given a COUNTRY
    // record, so this comes from the save itself.
    const TBytes country = {0x8C, 0, 4, 0, 1, 0, 1, 0};
    EXPECT_NE(std::search(plain.Bytes.begin(), plain.Bytes.end(), country.begin(), country.end()), plain.Bytes.end());

    // Globals that were neither loaded nor created have no size to report and throw; they do not
    // return 0.
    TWorkbookGlobals empty;
    EXPECT_ENGINE_ERROR(empty.TotalSize(), TEngineError::SectionNotLoaded);
}

TEST(WorkbookGlobals, BoundSheetOffsetsFollowTheSizes) {
    TWorkbook workbook(nullptr, nullptr);
    TWorkbookGlobals& globals = workbook.Globals();
    LoadMaximal(globals);
    for (std::int32_t i = 0; i < 2; ++i) {
        auto sheet = TWorkSheet::CreateEmpty(&globals);
        // The sheets get 10 and 20 rows, so their sizes differ and an offset computed from the
        // wrong sheet would show.
        for (std::int32_t r = 0; r < 10 * (i + 1); ++r)
            sheet->Cells().SetNumberValue(r, i, 0, r * 1.5);
        workbook.Sheets().Add(std::move(sheet));
    }
    // Has to run before the globals are saved, because the BOUNDSHEET records written with them
    // carry these offsets. It must also use the same save options as the two saves, or the sizes
    // would not match the bytes.
    workbook.ComputeSheetOffsets(TSaveData());

    TMemoryDataStream out;
    globals.SaveToStream(out, TSaveData());
    for (std::int32_t i = 0; i < 2; ++i)
        workbook.Sheets().GetItem(i).SaveToStream(out, TSaveData());

    // The first sheet starts where the globals end, and each later one starts after the size of
    // the sheet before it. After the loop the sum must equal the whole output.
    std::int64_t expected = globals.TotalSize();
    for (std::int32_t i = 0; i < 2; ++i) {
        const std::uint32_t offset = globals.BoundSheets().Records().Record(i).GetOffset();
        EXPECT_EQ(offset, static_cast<std::uint32_t>(expected));
        // Stops the test before the reads below could run past the buffer.
        ASSERT_LT(offset + 4, out.Bytes.size());
        // A sheet starts with its BOF record, id 0x0809, stored as 09 08.
        EXPECT_EQ(out.Bytes[offset], 0x09);
        EXPECT_EQ(out.Bytes[offset + 1], 0x08);
        expected += workbook.Sheets().GetItem(i).TotalSize();
    }
    EXPECT_EQ(expected, static_cast<std::int64_t>(out.Bytes.size()));

    // This removes the second sheet but leaves its BOUNDSHEET record in the globals, so one sheet
    // stands against two records, and computing offsets must fail, not leave a stale one.
    workbook.Sheets().DeleteSheets(1, 1);
    EXPECT_ENGINE_ERROR(workbook.ComputeSheetOffsets(TSaveData()), TEngineError::FileInvalid);
}

TEST(WorkbookGlobals, FlagsPaletteAndWindow) {
    TWorkbookGlobals globals;
    // Palette indexes run from 0 to 55. One outside that range returns the fallback given as the
    // second argument.
    EXPECT_EQ(globals.GetPaletteColorRgb(56, 7), 7u);
    EXPECT_EQ(globals.GetPaletteColorRgb(-1, 7), 7u);
    // Reading a colour must not create a palette record. The value is kept to check later that
    // creating one, by changing colour 0, leaves colour 1 at its default.
    const std::uint32_t second = globals.GetPaletteColorRgb(1, 0);
    EXPECT_EQ(globals.Palette(), nullptr);
    globals.SetPaletteColor(0, TUIColor::FromArgbValue(0xFF123456));
    ASSERT_NE(globals.Palette(), nullptr);
    // A 2-byte count and 56 colours of 4 bytes: 226 bytes. Setting one colour creates the full
    // table.
    EXPECT_EQ(globals.Palette()->DataSize(), 2 + 56 * 4);
    EXPECT_EQ(globals.GetPaletteColorRgb(1, 0), second);

    globals.SetMultithreadRecalc(4);
    EXPECT_EQ(globals.GetMultithreadRecalc(), 4);
    // Any negative thread count given here reads back as -1: -5 is not stored as it is.
    globals.SetMultithreadRecalc(-5);
    EXPECT_EQ(globals.GetMultithreadRecalc(), -1);
    EXPECT_TRUE(globals.GetCheckCompatibility());
    globals.SetCheckCompatibility(false);
    EXPECT_FALSE(globals.GetCheckCompatibility());
    globals.SetCheckCompatibility(true);
    EXPECT_TRUE(globals.GetCheckCompatibility());
    globals.SetCodeName(u"Book");
    EXPECT_EQ(globals.GetCodeName(), u"Book");
    globals.SetCodeName(u"");
    EXPECT_EQ(globals.GetCodeName(), u"");
    EXPECT_TRUE(globals.GetSaveExternalLinkValues());
    // Both settings are changed before either is read back, so a setter that overwrote the other
    // one's value would be noticed.
    globals.SetSaveExternalLinkValues(false);
    globals.SetUpdateLinks(2);
    EXPECT_FALSE(globals.GetSaveExternalLinkValues());
    EXPECT_EQ(globals.GetUpdateLinks(), 2);
    globals.SetForceFullCalculation(true);
    EXPECT_TRUE(globals.GetForceFullCalculation());
    globals.SetForceFullCalculation(false);
    EXPECT_FALSE(globals.GetForceFullCalculation());

    // Formats of XF indexes outside the lists read XF 0; the default font is the Normal style's.
    globals.EnsureRequiredRecords(true);
    // Count() is one past the last valid index, which makes it the smallest index that falls back
    // to XF 0; -1 tests the other end for styles.
    EXPECT_EQ(globals.GetCellFormat(globals.GetCellXF().Count()).Font, globals.GetCellFormat(0).Font);
    EXPECT_EQ(globals.GetStyleFormat(-1).Font, globals.GetStyleFormat(0).Font);
    EXPECT_EQ(globals.GetDefaultFont(), globals.GetStyleFormat(0).Font);

    // The index is accepted although no sheets exist, and the first visible tab stays as it was.
    globals.SetActiveSheet(3);
    EXPECT_EQ(globals.GetActiveSheet(), 3);
    EXPECT_EQ(globals.GetFirstVisibleTab(), 0);
    globals.SetWorkbookWindowOptions(0xFF);
    // Only the bits in 0x3B are stored: of 0xFF, the bits 0x04, 0x40 and 0x80 are dropped.
    EXPECT_EQ(globals.GetWorkbookWindowOptions(), 0x3B);
}
