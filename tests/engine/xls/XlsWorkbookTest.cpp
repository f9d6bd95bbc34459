#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "tests/engine/xls/BiffStreamSupport.h"
#include "tests/engine/xls/XlsWorkbookSupport.h"

using namespace sorvelin::engine;
using namespace sorvelin::testing::biff;
using namespace sorvelin::testing::xls;

namespace {

int AdapterCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDevuRerXlsAdapterException& e) {
        return e.ErrorCode();
    }
    return -1;
}

std::filesystem::path Fixture(const char* name) {
    return std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "xls" / name;
}

Bytes BOFBody(std::uint16_t type) {
    return {0x00, 0x06, static_cast<std::uint8_t>(type), 0, 0xAA, 0x1F, 0xCD, 0x07, 0xC9, 0x00, 0x01, 0x00, 0x06, 0x04,
            0x00, 0x00};
}

Bytes BoundSheetBody(const std::string& name, std::uint8_t visibility = 0) {
    Bytes b = {0, 0, 0, 0, visibility, 0, static_cast<std::uint8_t>(name.size()), 0};
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// A workbook stream with one BOUNDSHEET and one worksheet per name.
Bytes BookStream(const std::vector<std::string>& names, const Bytes& afterLastSheet = {}) {
    Bytes s;
    AddRecord(s, 0x0809, BOFBody(5));
    for (const auto& name : names)
        AddRecord(s, 0x0085, BoundSheetBody(name));
    AddRecord(s, 0x000A, {});
    for (std::size_t i = 0; i < names.size(); ++i) {
        AddRecord(s, 0x0809, BOFBody(0x10));
        Bytes number = {static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0};
        number.resize(14, 0);
        AddRecord(s, 0x0203, number);
        AddRecord(s, 0x000A, {});
    }
    s.insert(s.end(), afterLastSheet.begin(), afterLastSheet.end());
    return s;
}

// Every BOUNDSHEET of a written stream and the BOF its offset points at.
void ExpectOffsetsPointAtWorksheets(const Bytes& stream, std::int32_t sheetCount) {
    std::int32_t found = 0;
    for (std::size_t p = 0; p + 4 <= stream.size();) {
        const std::uint16_t id = stream[p] | (stream[p + 1] << 8);
        const std::size_t size = stream[p + 2] | (stream[p + 3] << 8);
        if (id == 0x000A) break; // end of the globals
        if (id == 0x0085) {
            ++found;
            const std::size_t offset = stream[p + 4] | (stream[p + 5] << 8) | (stream[p + 6] << 16) |
                                       (static_cast<std::size_t>(stream[p + 7]) << 24);
            ASSERT_LE(offset + 8, stream.size());
            EXPECT_EQ(stream[offset] | (stream[offset + 1] << 8), 0x0809) << found;
            // A worksheet's BOF for a worksheet's BOUNDSHEET.
            if (stream[p + 9] == 0) EXPECT_EQ(stream[offset + 6] | (stream[offset + 7] << 8), 0x0010) << found;
        }
        p += 4 + size;
    }
    EXPECT_EQ(found, sheetCount);
}

} // namespace

// Files of other writers load, save and load again with the same sheets,
// values and formula texts; every BOUNDSHEET offset of our stream points at its sheet.
TEST(XlsWorkbook, FilesOfOtherWritersSurviveARoundTrip) {
    for (const char* name : {"lo.xls", "gnumeric.xls", "xlwt.xls", "lo_filled.xls"}) {
        SCOPED_TRACE(name);
        TXlsBook first(ReadFileBytes(Fixture(name)));
        ASSERT_GT(first.Book.Sheets().Count(), 0);
        const Bytes saved = first.Save();
        ExpectOffsetsPointAtWorksheets(WorkbookStream(saved), first.Book.Sheets().Count());
        TXlsBook second(saved);
        ASSERT_EQ(second.Book.Sheets().Count(), first.Book.Sheets().Count());
        for (std::int32_t i = 0; i < first.Book.Sheets().Count(); ++i) {
            EXPECT_EQ(second.Book.Globals().GetSheetName(i), first.Book.Globals().GetSheetName(i));
            const auto before = SheetTexts(first.Sheet(i));
            EXPECT_FALSE(before.empty());
            EXPECT_EQ(SheetTexts(second.Sheet(i)), before) << i;
        }
    }
}

TEST(XlsWorkbook, LoadingStopsAtAZeroIdAndAfterTheLastListedSheet) {
    // Zero padding, then bytes that would not load: the loop never reaches them.
    Bytes padded = BookStream({"A", "B"});
    AddRecord(padded, 0x0000, Bytes(12, 0));
    AddRecord(padded, 0x0203, Bytes(3, 0));
    // Records after the last listed sheet's EOF are not read either.
    Bytes trailing = BookStream({"A", "B", "C"});
    AddRecord(trailing, 0x0203, Bytes(3, 0));
    for (const Bytes& stream : {padded, trailing}) {
        TXlsBook book(CompoundFileWith(stream));
        EXPECT_TRUE(book.Book.Loaded());
        ASSERT_EQ(book.Book.Sheets().Count(), book.Book.Globals().GetSheetCount());
        EXPECT_EQ(CellText(book.Sheet(1), 1, 0), u"0");
    }
    // A record between sections, or a stream without sections, is a damaged file.
    Bytes between = BookStream({"A", "B"});
    between.resize(between.size() - (4 + 16) - (4 + 14) - 4); // drop the last sheet
    AddRecord(between, 0x0203, Bytes(14, 0));
    EXPECT_EQ(AdapterCode([&] { TXlsBook book(CompoundFileWith(between)); }), 4);
    EXPECT_EQ(AdapterCode([&] { TXlsBook book(CompoundFileWith(Bytes(16, 0))); }), 4);
}

TEST(XlsWorkbook, SavingChecksTheVisibleSheets) {
    TXlsBook book(CompoundFileWith(BookStream({"A", "B", "C"})));
    TWorkbookGlobals& g = book.Book.Globals();
    // A hidden sheet that is selected cannot be saved; nothing is written.
    g.SetSheetVisible(1, 0);
    book.Sheet(1).SetSelected(true);
    EXPECT_EQ(AdapterCode([&] { book.Save(); }), 41);
    book.Sheet(1).SetSelected(false);
    // The first visible tab moves to the first sheet that is visible.
    g.SetSheetVisible(0, 0);
    g.SetFirstVisibleTab(0);
    book.Book.PrepareToSave();
    EXPECT_EQ(g.GetFirstVisibleTab(), 2);
    g.SetSheetVisible(2, 1);
    EXPECT_EQ(AdapterCode([&] { book.Book.PrepareToSave(); }), 42);
}

TEST(XlsWorkbook, SheetsOfAWorkbookWithMacrosGetCodeNamesNoOtherHas) {
    TXlsBook book(CompoundFileWith(BookStream({"Sheet1", "Report", "Sheet2", "Sheet9"})));
    TWorkbookGlobals& g = book.Book.Globals();
    book.Book.EnsureUniqueCodeNames();
    EXPECT_EQ(book.Sheet(0).GetCodeName(), u""); // without macros nothing changes
    g.SetHasMacros(true);
    book.Sheet(2).SetCodeName(u"Sheet1");
    book.Sheet(3).SetCodeName(u"REPORT");
    book.Book.EnsureUniqueCodeNames();
    EXPECT_EQ(book.Sheet(0).GetCodeName(), u"Sheet2");
    EXPECT_EQ(book.Sheet(1).GetCodeName(), u"Report1");
    EXPECT_EQ(book.Sheet(2).GetCodeName(), u"Sheet1");
    EXPECT_EQ(book.Sheet(3).GetCodeName(), u"REPORT");
}
