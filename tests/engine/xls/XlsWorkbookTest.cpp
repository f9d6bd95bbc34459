#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Autofit.h"
#include "engine/model/CellList.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "tests/engine/xls/XlsWorkbookSupport.h"
#include "tests/support/BiffStreamSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/EscherBytes.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"

using namespace sorvelin::engine;
using namespace sorvelin::testing::biff;
using namespace sorvelin::testing::xls;

using sorvelin::engine::test::AdapterError;

namespace {

const sorvelin::testing::TFixtureFolder WorkbookFixture("engine/xls");

Bytes WorkbookBOFBody(std::uint16_t type) {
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
    AddRecord(s, 0x0809, WorkbookBOFBody(5));
    for (const auto& name : names)
        AddRecord(s, 0x0085, BoundSheetBody(name));
    AddRecord(s, 0x000A, {});
    for (std::size_t i = 0; i < names.size(); ++i) {
        AddRecord(s, 0x0809, WorkbookBOFBody(0x10));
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

// What another program reads from the file (tests/engine/xls/xls_read_back.py).
std::string WorkbookReadBack(const std::string& tool, const std::filesystem::path& file) {
    const std::filesystem::path script =
        std::filesystem::path(SORVELIN_SOURCE_DIR) / "tests/engine/xls/xls_read_back.py";
    return sorvelin::testing::RunProgram({sorvelin::testing::kPython3, script.string(), tool, file.string()});
}

// A scratch folder removed with the object.
struct TScratch {
    TScratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "xlsbookXXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
        Path = pattern;
    }
    ~TScratch() { std::filesystem::remove_all(Path); }
    std::filesystem::path Path;
};

} // namespace

// Files of other writers load, save and load again with the same sheets,
// values and formula texts; every BOUNDSHEET offset of our stream points at its sheet.
TEST(XlsWorkbook, FilesOfOtherWritersSurviveARoundTrip) {
    for (const char* name : {"lo.xls", "gnumeric.xls", "xlwt.xls", "lo_filled.xls"}) {
        SCOPED_TRACE(name);
        TXlsBook first(ReadFileBytes(WorkbookFixture(name)));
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

// Writers may leave out ROW records: the rows of the cells read get them on
// save, so no cell is lost.
TEST(XlsWorkbook, CellsOfRowsWithoutRowRecordsAreSaved) {
    TXlsBook first(CompoundFileWith(BookStream({"A", "B"})));
    TXlsBook second(first.Save());
    EXPECT_EQ(CellText(second.Sheet(0), 0, 0), u"0");
    EXPECT_EQ(CellText(second.Sheet(1), 1, 0), u"0");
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
    EXPECT_EQ(AdapterError([&] { TXlsBook book(CompoundFileWith(between)); }), TEngineError::FileInvalid);
    EXPECT_EQ(AdapterError([&] { TXlsBook book(CompoundFileWith(Bytes(16, 0))); }), TEngineError::FileInvalid);
    // Globals whose only sheet the stream does not hold: no sheet at all is damage too.
    Bytes noSheet = BookStream({"A"});
    noSheet.resize(noSheet.size() - (4 + 16) - (4 + 14) - 4);
    EXPECT_EQ(AdapterError([&] { TXlsBook book(CompoundFileWith(noSheet)); }), TEngineError::FileInvalid);
}

TEST(XlsWorkbook, SavingChecksTheVisibleSheets) {
    TXlsBook book(CompoundFileWith(BookStream({"A", "B", "C"})));
    TWorkbookGlobals& g = book.Book.Globals();
    // A hidden sheet that is selected cannot be saved; nothing is written.
    g.SetSheetVisible(1, 0);
    book.Sheet(1).SetSelected(true);
    EXPECT_EQ(AdapterError([&] { book.Save(); }), TEngineError::SelectedSheetHidden);
    book.Sheet(1).SetSelected(false);
    // The first visible tab moves to the first sheet that is visible.
    g.SetSheetVisible(0, 0);
    g.SetFirstVisibleTab(0);
    book.Book.PrepareToSave();
    EXPECT_EQ(g.GetFirstVisibleTab(), 2);
    g.SetSheetVisible(2, 1);
    EXPECT_EQ(AdapterError([&] { book.Book.PrepareToSave(); }), TEngineError::NoVisibleSheets);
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

// Three-sheet workbooks of LibreOffice, Gnumeric and xlwt saved by us read the
// same in xlrd, in LibreOffice and in Gnumeric as the files we read.
TEST(XlsWorkbook, OtherProgramsReadOurSaveAsTheFileItCameFrom) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("ssconvert");
    TScratch scratch;
    for (const char* name : {"lo3.xls", "gnumeric3.xls", "xlwt3.xls"}) {
        SCOPED_TRACE(name);
        TXlsBook book(ReadFileBytes(WorkbookFixture(name)));
        ASSERT_EQ(book.Book.Sheets().Count(), 3);
        EXPECT_EQ(book.Book.Globals().GetSheetName(0), u"Numbers");
        EXPECT_EQ(book.Book.Globals().GetSheetName(2), u"Mixed");
        const std::filesystem::path ours = scratch.Path / (std::string("ours_") + name);
        const Bytes saved = book.Save();
        std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(saved.data()), saved.size());
        for (const char* tool : {"xlrd", "soffice", "ssconvert"}) {
            SCOPED_TRACE(tool);
            const std::string expected = WorkbookReadBack(tool, WorkbookFixture(name));
            EXPECT_NE(expected.find("alpha"), std::string::npos) << expected;
            EXPECT_EQ(WorkbookReadBack(tool, ours), expected);
        }
    }
}

// Every BIFF8 workbook of the corpus that loads is saved and loaded again:
// the same sheets, cell values and formula texts. The files that differ are
// listed with the first difference.
TEST(XlsWorkbook, CorpusWorkbooksSurviveARoundTrip) {
    const std::filesystem::path dir = std::filesystem::path(SORVELIN_CORPUS) / "files";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "corpus missing";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".xls") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::int32_t loaded = 0, same = 0;
    for (const auto& path : files) {
        const Bytes bytes = ReadFileBytes(path);
        std::unique_ptr<TXlsBook> first;
        try {
            if (WorkbookStream(bytes).size() < 8 || WorkbookStream(bytes)[0] != 0x09) continue;
            first = std::make_unique<TXlsBook>(bytes);
        } catch (const Exception&) {
            continue; // not BIFF8, or stops on load (counted by the load test)
        }
        ++loaded;
        std::string difference;
        try {
            const Bytes saved = first->Save();
            ExpectOffsetsPointAtWorksheets(WorkbookStream(saved), first->Book.Sheets().Count());
            TXlsBook second(saved);
            if (second.Book.Sheets().Count() != first->Book.Sheets().Count()) difference = "sheet count";
            for (std::int32_t i = 0; difference.empty() && i < first->Book.Sheets().Count(); ++i) {
                if (second.Book.Globals().GetSheetName(i) != first->Book.Globals().GetSheetName(i)) {
                    difference = "sheet name " + std::to_string(i);
                    break;
                }
                const auto a = SheetTexts(first->Sheet(i));
                const auto b = SheetTexts(second.Sheet(i));
                if (a == b) continue;
                for (const auto& [place, text] : a) {
                    const auto other = b.find(place);
                    if (other == b.end() || other->second != text) {
                        const std::u16string now = other == b.end() ? u"(none)" : other->second;
                        difference = "sheet " + std::to_string(i) + " R" + std::to_string(place.first + 1) + "C" +
                                     std::to_string(place.second + 1) + " '" + ToUtf8(text) + "' then '" + ToUtf8(now) +
                                     "'";
                        break;
                    }
                }
                if (difference.empty()) difference = "sheet " + std::to_string(i) + ": cells added";
            }
        } catch (const Exception& e) {
            difference = std::string("save or reload: ") + e.what();
        }
        if (difference.empty())
            ++same;
        else
            std::printf("  differs: %s: %s\n", path.filename().string().c_str(), difference.c_str());
    }
    std::printf("BIFF8 workbooks loaded: %d, the same after a round trip: %d\n", loaded, same);
    EXPECT_GT(loaded, 100);
}

// ---- workbook-wide operations ----

TEST(XlsWorkbook, CopiesOfASheetInsertedBeforeItCopyTheSheetItWas) {
    TXlsBook book(CompoundFileWith(BookStream({"A", "B", "C", "D"})));
    TWorkbook& w = book.Book;
    // Sheet i holds one cell, in row i.
    w.InsertAndCopySheets(false, 3, nullptr, 2, 1);
    ASSERT_EQ(w.Sheets().Count(), 6);
    ASSERT_EQ(w.Globals().GetSheetCount(), 6);
    for (const std::int32_t copy : {1, 2}) {
        const auto texts = SheetTexts(book.Sheet(copy));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts.begin()->first, std::make_pair(3, 0));
    }
    EXPECT_EQ(w.Globals().GetSheetName(5), u"D");
    EXPECT_NE(w.Globals().GetSheetName(1), w.Globals().GetSheetName(2));
    // New empty worksheets, and the index checks.
    w.InsertAndCopySheets(false, -1, nullptr, 1, 6);
    EXPECT_EQ(SheetTexts(book.Sheet(6)).size(), 0u);
    EXPECT_EQ(AdapterError([&] { w.InsertAndCopySheets(false, 7, nullptr, 1, 0); }), TEngineError::SheetNumberInvalid);
    EXPECT_EQ(AdapterError([&] { w.InsertAndCopySheets(false, 0, nullptr, 1, 8); }), TEngineError::SheetNumberInvalid);
    // The copies save and load again.
    TXlsBook again(book.Save());
    EXPECT_EQ(again.Book.Sheets().Count(), 7);
    EXPECT_EQ(CellText(again.Sheet(2), 3, 0), u"0");
}

TEST(XlsWorkbook, DeletingSheetsChecksTheIndexAndClampsTheCount) {
    TXlsBook book(CompoundFileWith(BookStream({"A", "B", "C"})));
    TWorkbook& w = book.Book;
    w.DeleteSheets(3, 1); // the sheet count itself passes and deletes nothing
    EXPECT_EQ(w.Sheets().Count(), 3);
    EXPECT_EQ(AdapterError([&] { w.DeleteSheets(4, 1); }), TEngineError::SheetNumberInvalid);
    w.DeleteSheets(1, 10);
    ASSERT_EQ(w.Sheets().Count(), 1);
    EXPECT_EQ(w.Globals().GetSheetCount(), 1);
    EXPECT_EQ(w.Globals().GetSheetName(0), u"A");
    // A workbook with macros keeps its sheets.
    w.InsertAndCopySheets(false, -1, nullptr, 1, 1);
    w.Globals().SetHasMacros(true);
    EXPECT_EQ(AdapterError([&] { w.DeleteSheets(1, 1); }), TEngineError::MacroFileSheetDelete);
    EXPECT_EQ(w.Sheets().Count(), 2);
}

TEST(XlsWorkbook, RangeOperationsCheckTheirArgumentsFirst) {
    TXlsBook book(CompoundFileWith(BookStream({"A", "B"})));
    TWorkbook& w = book.Book;
    const TXlsCellRange rows2to5 = TXlsCellRange::Create(2, 0, 5, MaxColIndex());
    // Copies into the middle of their own source are refused; a plain insertion is not.
    EXPECT_EQ(AdapterError([&] { w.InsertAndCopyRange(1, rows2to5, 4, 0, 1, 0, 0, 0); }),
              TEngineError::InsertRowCountInvalid);
    w.InsertAndCopyRange(1, rows2to5, 4, 0, 1, 0, 2, 0);
    EXPECT_EQ(CellText(book.Sheet(1), 1, 0), u"0");
    // Ten copies of 200000 rows do not fit: the message names the row count.
    const TXlsCellRange tall = TXlsCellRange::Create(0, 0, 199999, 2);
    try {
        w.InsertAndCopyRange(0, tall, 0, 0, 10, 0, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::InsertRowCountInvalid);
        EXPECT_NE(std::string(e.what()).find("1048576"), std::string::npos) << e.what();
    }
    EXPECT_EQ(
        AdapterError([&] { w.InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 0, 16000), 0, 5000, 0, 1, 0, 0); }),
        TEngineError::InsertColumnCountInvalid);
    EXPECT_EQ(AdapterError([&] { w.InsertAndCopyRange(2, rows2to5, 8, 0, 1, 0, 0, 0); }),
              TEngineError::SheetNumberInvalid);
    EXPECT_EQ(AdapterError([&] { w.MoveRange(0, TXlsCellRange::Create(0, 0, 9, 0), MaxRowIndex() - 8, 0, true); }),
              TEngineError::MoveRangeArguments);
    EXPECT_EQ(AdapterError([&] { w.DeleteRange(5, rows2to5, false, 2); }), TEngineError::SheetNumberInvalid);
    // Rows deleted shifting up, and a move: the cells follow.
    w.DeleteRange(0, TXlsCellRange::Create(0, 0, 0, MaxColIndex()), false, 2);
    EXPECT_EQ(CellText(book.Sheet(0), 0, 0), u"");
    w.MoveRange(1, TXlsCellRange::Create(1, 0, 1, 0), 7, 3, true);
    EXPECT_EQ(CellText(book.Sheet(1), 7, 3), u"0");
}

TEST(XlsWorkbook, ActiveSheetTemplateAndReferenceStyle) {
    TXlsBook book(CompoundFileWith(BookStream({"A", "B", "C"})));
    TWorkbook& w = book.Book;
    w.SetActiveSheet(2);
    EXPECT_EQ(w.GetActiveSheet(), 2);
    EXPECT_TRUE(book.Sheet(2).GetSelected());
    EXPECT_FALSE(book.Sheet(0).GetSelected());
    std::int32_t index = -1;
    EXPECT_TRUE(w.FindSheet(u"b", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(w.FindSheet(u"D", index));
    EXPECT_TRUE(w.IsWorksheet(0));
    w.SetIsTemplate(true);
    w.SetR1C1(true);
    EXPECT_TRUE(w.GetR1C1());
    // Every sheet writes REFMODE 0 (R1C1); the template flag comes back.
    const Bytes stream = WorkbookStream(book.Save());
    std::int32_t refModes = 0;
    for (std::size_t p = 0; p + 4 <= stream.size();) {
        const std::uint16_t id = stream[p] | (stream[p + 1] << 8);
        const std::size_t size = stream[p + 2] | (stream[p + 3] << 8);
        if (id == 0) break;
        if (id == 0x000F) {
            ++refModes;
            EXPECT_EQ(stream[p + 4] | (stream[p + 5] << 8), 0);
        }
        p += 4 + size;
    }
    EXPECT_EQ(refModes, 3);
    TXlsBook again(book.Save());
    EXPECT_TRUE(again.Book.GetR1C1());
    EXPECT_TRUE(again.Book.GetIsTemplate());
}

namespace {

// The "Workbook" stream of a compound file written by `write` over the file
// the book was read from.
Bytes WrittenStream(TXlsBook& book, const std::function<void(IDataStream&, TSaveData&)>& write) {
    TMemoryStream source(book.Memory.Data());
    auto target = TOle2File::Create(source);
    TMemoryStream output;
    target->PrepareForWrite(output, u"Workbook");
    TSaveData saveData;
    book.Book.InitSaveData(saveData);
    write(*target, saveData);
    target->FinishWrite();
    return output.Data();
}

} // namespace

// One sheet, or a range of it, saved with the globals it needs: a workbook of
// that sheet alone, as other programs and our loader read it.
TEST(XlsWorkbook, OneSheetSavedAloneIsAWorkbookOfThatSheet) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TScratch scratch;
    TXlsBook book(ReadFileBytes(WorkbookFixture("lo3.xls")));
    const auto texts = SheetTexts(book.Sheet(1));
    std::int64_t size = 0;
    const Bytes file = WrittenStream(book, [&](IDataStream& stream, TSaveData& saveData) {
        size = book.Book.TotalRangeSize(1, TXlsCellRange::CreateNull(), saveData);
        book.Book.SaveSheetToStream(stream, saveData, TXlsCellRange::CreateNull(), 1);
    });
    // The compound file pads a small stream with zeros.
    const Bytes stream = WorkbookStream(file);
    ASSERT_GE(static_cast<std::int64_t>(stream.size()), size);
    EXPECT_TRUE(std::all_of(stream.begin() + size, stream.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_NE(stream[size - 4], 0); // the sheet's EOF ends the size
    ExpectOffsetsPointAtWorksheets(stream, 1);

    TXlsBook alone(file);
    ASSERT_EQ(alone.Book.Sheets().Count(), 1);
    EXPECT_EQ(alone.Book.Globals().GetSheetName(0), u"Texts");
    EXPECT_EQ(SheetTexts(alone.Sheet(0)), texts);
    const std::filesystem::path ours = scratch.Path / "texts.xls";
    std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    const std::string read = WorkbookReadBack("xlrd", ours);
    EXPECT_EQ(read.rfind("sheet Texts 3x2\n", 0), 0u) << read;
    EXPECT_NE(read.find("alpha"), std::string::npos) << read;

    // A range keeps the cells inside it only.
    const TXlsCellRange second = TXlsCellRange::Create(1, 0, 1, 1); // row 2
    const Bytes rangeFile = WrittenStream(book, [&](IDataStream& stream, TSaveData& saveData) {
        book.Book.SaveSheetToStream(stream, saveData, second, 1);
    });
    TXlsBook range(rangeFile);
    auto expected = texts;
    std::erase_if(expected, [](const auto& cell) { return cell.first.first != 1; });
    EXPECT_EQ(SheetTexts(range.Sheet(0)), expected);

    EXPECT_EQ(AdapterError([&] {
                  WrittenStream(book, [&](IDataStream& stream, TSaveData& saveData) {
                      book.Book.SaveSheetToStream(stream, saveData, TXlsCellRange::CreateNull(), 3);
                  });
              }),
              TEngineError::SheetNumberInvalid);
}

// Recalculating every sheet, then turning formulas into their results.
TEST(XlsWorkbook, FormulasRecalculateAndTurnIntoTheirResults) {
    TXlsBook book(ReadFileBytes(WorkbookFixture("lo3.xls")));
    TCellList& mixed = book.Sheet(2).Cells();
    auto valueAt = [&](std::int32_t row, std::int32_t col) {
        std::int32_t xf = 0;
        TCellValue value;
        mixed.GetValue(row, col, -1, xf, value);
        return value;
    };
    // Mixed!A1 is SUM(Numbers!A1:C1) = 1 + 2.5 - 3.
    ASSERT_TRUE(valueAt(0, 0).IsFormula());
    EXPECT_DOUBLE_EQ(valueAt(0, 0).AsFormula().Result.AsNumber(), 0.5);
    book.Sheet(0).Cells().SetValue(0, 0, book.Sheet(0).Cells().GetCellXF(0, 0, -1), TCellValue(10.0));
    book.Book.CalcAllSheets({});
    EXPECT_DOUBLE_EQ(valueAt(0, 0).AsFormula().Result.AsNumber(), 9.5);

    // No formula of this file refers to another workbook.
    book.Book.ConvertFormulasToValues(2, true);
    EXPECT_TRUE(valueAt(0, 0).IsFormula());

    std::map<std::pair<std::int32_t, std::int32_t>, std::pair<std::int32_t, std::u16string>> before;
    for (std::int32_t row = 0; row < mixed.GetCount(); ++row)
        for (std::int32_t col = 0; col < 3; ++col) {
            std::int32_t xf = 0;
            TCellValue value;
            mixed.GetValue(row, col, -1, xf, value);
            if (value.IsFormula())
                before[{row, col}] = {xf, TCellValue::FromSingleFormulaValue(value.AsFormula().Result).ToString()};
        }
    ASSERT_EQ(before.size(), 5u);
    book.Book.ConvertFormulasToValues(2, false);
    for (const auto& [cell, was] : before) {
        std::int32_t xf = 0;
        TCellValue value;
        mixed.GetValue(cell.first, cell.second, -1, xf, value);
        EXPECT_FALSE(value.IsFormula());
        EXPECT_EQ(xf, was.first);
        EXPECT_EQ(value.ToString(), was.second);
    }
    EXPECT_EQ(AdapterError([&] { book.Book.ConvertFormulasToValues(3, false); }), TEngineError::SheetNumberInvalid);
}

// Names that point into another workbook go; the others stay. In this file
// extern sheet 1 is of an external book (as xlrd lists its SUPBOOKs), and 17
// of its 35 names are 3-D references through it.
TEST(XlsWorkbook, NamesIntoOtherWorkbooksAreDeleted) {
    const std::filesystem::path file = std::filesystem::path(SORVELIN_CORPUS) / "files" / "poi__57074.xls";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus not present";
    TXlsBook book(ReadFileBytes(file));
    TNameRecordList& names = book.Book.Globals().Names();
    ASSERT_EQ(names.GetCount(), 35);
    book.Book.DeleteExternalNames();
    ASSERT_EQ(names.GetCount(), 18);
    EXPECT_EQ(names.GetItem(0)->GetName(), u"FSGRegionAmounts");
    EXPECT_EQ(names.GetItem(17)->GetName(), u"FSGRegionReportTitle");
    for (std::int32_t i = 0; i < names.GetCount(); ++i)
        EXPECT_EQ(names.GetItem(i)->GetName().rfind(u"FSGRegion", 0), 0u) << i;
}

// Every sheet's rows autofitted with the measurer of that sheet.
TEST(XlsWorkbook, AutofitReachesEverySheet) {
    class TFixedHeight : public IAutofitMeasurer {
    public:
        explicit TFixedHeight(std::int32_t height) : FHeight(height) {}
        std::int32_t EmptyRowHeight(std::int32_t, std::int32_t) override { return 255; }
        std::int32_t CellHeight(std::int32_t, std::int32_t, std::int32_t) override { return FHeight; }
        std::int32_t CellWidth(std::int32_t, std::int32_t, std::int32_t, bool) override { return -1; }
        std::vector<TMultipleCellAutofit> MultipleCells() override { return {}; }

    private:
        std::int32_t FHeight;
    };
    TXlsBook book(ReadFileBytes(WorkbookFixture("lo3.xls")));
    book.Book.AutofitAllSheets([](std::int32_t sheet) { return std::make_unique<TFixedHeight>(600 + 100 * sheet); },
                               TAutofitOptions());
    for (std::int32_t sheet = 0; sheet < 3; ++sheet)
        for (std::int32_t row = 0; row < 3; ++row)
            EXPECT_EQ(book.Sheet(sheet).Cells().GetRowHeight(row, false), 600 + 100 * sheet) << sheet << " " << row;
}

// Pictures of the drawing group's store and of the header-picture group.
TEST(XlsWorkbook, BlipCountCountsThePictureStores) {
    auto header = [](Bytes& b, std::uint16_t verInstance, std::uint16_t type, std::uint32_t length) {
        Bytes h = {static_cast<std::uint8_t>(verInstance),  static_cast<std::uint8_t>(verInstance >> 8),
                   static_cast<std::uint8_t>(type),         static_cast<std::uint8_t>(type >> 8),
                   static_cast<std::uint8_t>(length),       static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
        b.insert(b.end(), h.begin(), h.end());
    };
    // A drawing group container: a 16-byte DGG, then a store of `pictures` BSEs of 36 bytes.
    auto group = [&](std::int32_t pictures, std::uint32_t storeLengthCut = 0) {
        Bytes b;
        const std::uint32_t store = static_cast<std::uint32_t>(pictures) * 44;
        header(b, 0x000F, 0xF000, 24 + 8 + store);
        header(b, 0x0000, 0xF006, 16);
        b.resize(b.size() + 16, 0);
        header(b, static_cast<std::uint16_t>(0x000F | (pictures << 4)), 0xF001, store + storeLengthCut);
        for (std::int32_t i = 0; i < pictures; ++i) {
            header(b, 0x0002, 0xF007, 36);
            b.resize(b.size() + 36, 0);
        }
        return b;
    };
    // Reads records through a loader into the globals' group of that record id.
    auto load = [](TWorkbook& book, std::uint16_t id, const Bytes& first, const Bytes& continued) {
        Bytes stream;
        test::AppendBiff(stream, id, first);
        if (!continued.empty()) test::AppendBiff(stream, 0x003C, continued);
        test::AppendBiff(stream, 0x000A, {});
        test::TMemoryRecordLoader loader(stream);
        DrawingGroupFor(book.Globals(), id).LoadFromStream(loader, loader.LoadRawRecord(), false);
    };
    TWorkbook book(nullptr, nullptr);
    EXPECT_EQ(book.BlipCount(), 0);
    // The group split over the record and a CONTINUE record.
    const Bytes three = group(3);
    load(book, 0x00EB, Bytes(three.begin(), three.begin() + 50), Bytes(three.begin() + 50, three.end()));
    EXPECT_EQ(book.BlipCount(), 3);
    Bytes headerPictures = {0x66, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    const Bytes two = group(2);
    headerPictures.insert(headerPictures.end(), two.begin(), two.end());
    load(book, 0x0866, headerPictures, {});
    EXPECT_EQ(book.BlipCount(), 5);

    // A store whose length runs past its group is a damaged file.
    TWorkbook damaged(nullptr, nullptr);
    EXPECT_ENGINE_ERROR(load(damaged, 0x00EB, group(2, 1000), {}), TEngineError::FileInvalid);
}
