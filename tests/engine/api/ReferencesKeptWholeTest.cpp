// Edits keep every reference whole: moves whose cells travel in pieces, sheet copies, AutoFilters after
// column and row edits, names with texts, external books by path, rows filled by moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/CompoundFileBuilder.h"
#include "engine/api/TextMeasure.h"
#include "engine/foundation/AutofitOptions.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/CellList.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

constexpr std::int32_t NoneDown = 0, NoneRight = 1, ShiftRowsDown = 2, ShiftColsRight = 3, ShiftCellsDown = 4,
                       ShiftCellsRight = 5;

const sorvelin::testing::TFixtureFolder WholeRefsFixture("engine/api/whole_refs");

std::u16string Path16(const fs::path& path) {
    return ToUtf16(path.string());
}

std::u16string WholeFormulaAt(TXlsFile& file, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    const TCellValue value = file.GetCellValue(row, col, xf);
    return value.IsFormula() ? value.AsFormula().Text : u"(not a formula)";
}

// The number a cell shows, a formula's result included; NaN for anything else.
double WholeValueAt(TXlsFile& file, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    TCellValue value = file.GetCellValue(row, col, xf);
    if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.FormulaResult());
    return value.IsNumber() ? value.AsNumber() : std::nan("");
}

std::vector<std::uint8_t> WholeReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WholeWriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- moves whose cells travel in pieces ----

// Blocks of xlsxwriter's file moved so that the room opened at the destination pushes on part of them:
// the sum over the block, the reference to its first cell, the name over it and a merged range inside it
// all land with it. openpyxl reads the saved formulas, names and merged ranges.
TEST(WholeRangeMoves, SplitMovesTakeReferencesNamesAndMergedRangesAlong) {
    struct TCase {
        const char* Sheet;
        TXlsCellRange Range;
        std::int32_t Row, Col, Mode;
        double Sum;
        const char* Block; // where the block lands, as formulas write it
        const char* First;
        const char* Merged; // the merged range after the move, or ""
    };
    const TCase cases[] = {
        {"Move1", TXlsCellRange::Create(1, 3, 2, 5), 2, 1, ShiftCellsDown, 21, "A2:C3", "A2", ""},
        {"Move2", TXlsCellRange::Create(3, 1, 5, 2), 1, 2, ShiftCellsRight, 21, "B1:C3", "B1", ""},
        {"Move3", TXlsCellRange::Create(3, 2, 4, 3), 1, 1, ShiftCellsDown, 10, "A1:B2", "A1", ""},
        {"Merged", TXlsCellRange::Create(1, 3, 2, 5), 2, 1, ShiftCellsDown, 19, "A2:C3", "", "A2:B2"},
    };
    TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sheet);
        TXlsFile file;
        file.OpenFileDefault(Path16(WholeRefsFixture("split_moves.xlsx")));
        file.SetActiveSheetIndex(file.GetSheetIndex(ToUtf16(c.Sheet), true));
        file.MoveRange(c.Range, c.Row, c.Col, c.Mode, false);
        file.Recalc(true);
        const std::string block = c.Block;
        EXPECT_EQ(WholeFormulaAt(file, 20, 20), u"=SUM(" + ToUtf16(block) + u")");
        EXPECT_EQ(WholeValueAt(file, 20, 20), c.Sum);
        if (*c.First) {
            EXPECT_EQ(WholeFormulaAt(file, 21, 20), u"=" + ToUtf16(c.First));
            EXPECT_EQ(WholeValueAt(file, 21, 20), 1);
            EXPECT_EQ(WholeValueAt(file, 22, 20), c.Sum);
        }
        if (!::sorvelin::testing::HaveOracle("python3-openpyxl")) continue;
        const fs::path saved = folder.Path / (std::string(c.Sheet) + ".xlsx");
        file.SaveFileDefault(Path16(saved));
        std::string dollars;
        for (std::size_t i = 0; i < block.size(); ++i) {
            const bool letterStarts = std::isalpha(static_cast<unsigned char>(block[i])) &&
                                      (i == 0 || !std::isalpha(static_cast<unsigned char>(block[i - 1])));
            const bool digitStarts = std::isdigit(static_cast<unsigned char>(block[i])) && i > 0 &&
                                     std::isalpha(static_cast<unsigned char>(block[i - 1]));
            if (letterStarts || digitStarts) dollars += '$';
            dollars += block[i];
        }
        const std::string merged = *c.Merged ? "['" + std::string(c.Merged) + "']" : "[]";
        const std::string name = *c.First ? std::string(c.Sheet) + "!" + dollars : "None";
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "ReferencesKeptWholeTest/SplitMovesTakeReferencesNamesAndMergedRangesAlong.py", saved, c.Sheet,
                      c.Sheet),
                  "=SUM(" + block + ")\n" + merged + "\n" + name + "\n");
    }
}

// Hyperlinks, pictures, text boxes and comments over blocks of xlsxwriter's file that travel in pieces
// land where the cells they covered land (before, a link or an object across two pieces stayed
// behind). From the xlsx save openpyxl reads the comments, lxml the links and the drawing part's anchors.
TEST(WholeRangeMoves, SplitMovesTakeLinksCommentsAndObjectsAlong) {
    if (!::sorvelin::testing::HaveOracle("python3-openpyxl")) GTEST_SKIP() << "no openpyxl";
    struct TCase {
        const char* Sheet;
        TXlsCellRange Range;
        std::int32_t Row, Col, Mode;
        const char* Expected;    // links, comments, anchors of pictures and text boxes
        const char* ExpectedXls; // also the anchors of the comment boxes, which follow their cells
    };
    const TCase cases[] = {
        {"Move1", TXlsCellRange::Create(1, 3, 2, 5), 2, 1, ShiftCellsDown, "['A2:B3'] ['A3', 'C2'] ['A2:B3', 'A2:B3']",
         "['A2:B3'] ['A3', 'C2'] ['A2:B3', 'A2:B3', 'B2:D6', 'D2:F5']"},
        {"Move2", TXlsCellRange::Create(3, 1, 5, 2), 1, 2, ShiftCellsRight, "['B1:C2'] ['B3', 'C1'] ['B1:C3', 'B1:C3']",
         "['B1:C2'] ['B3', 'C1'] ['B1:C3', 'B1:C3', 'C2:E6', 'D1:F4']"},
        {"Move3", TXlsCellRange::Create(3, 2, 4, 3), 1, 1, ShiftCellsDown, "['A1:B2'] ['A2', 'B1'] ['A1:B2', 'A1:B2']",
         "['A1:B2'] ['A2', 'B1'] ['A1:B2', 'A1:B2', 'B1:D5', 'C1:E4']"},
    };
    const bool xlrd =
        ::sorvelin::testing::HaveOracle("python3-xlrd") && ::sorvelin::testing::HaveOracle("python3-olefile");
    TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sheet);
        TXlsFile file;
        file.OpenFileDefault(Path16(WholeRefsFixture("split_objects.xlsx")));
        file.SetActiveSheetIndex(file.GetSheetIndex(ToUtf16(c.Sheet), true));
        file.MoveRange(c.Range, c.Row, c.Col, c.Mode, false);
        for (const char* extension : {".xlsx", ".xls"}) {
            const bool xls = std::string(extension) == ".xls";
            if (xls && !xlrd) continue;
            const fs::path saved = folder.Path / (std::string(c.Sheet) + extension);
            file.SaveFileDefault(Path16(saved));
            std::string lines = sorvelin::testing::PythonReadBack(
                            xls ? "ReferencesKeptWholeTest/SplitMovesLinksCommentsAnchorsXls.py"
                                : "ReferencesKeptWholeTest/SplitMovesLinksCommentsAnchors.py",
                            saved),
                        line;
            for (std::size_t at = 0; at < lines.size();) {
                const std::size_t end = lines.find('\n', at);
                const std::string one = lines.substr(at, end - at);
                if (one.rfind(std::string(c.Sheet) + " ", 0) == 0) line = one.substr(std::string(c.Sheet).size() + 1);
                at = end == std::string::npos ? lines.size() : end + 1;
            }
            EXPECT_EQ(line, xls ? c.ExpectedXls : c.Expected) << extension << "\n" << lines;
        }
    }
}

// Random moves in every mode over a sheet of numbers, formulas, names and merged ranges: every formula
// that pointed at cells still points at the same cells, so its value recomputed after the move is the
// one it had before (each formula carries its own number, 1000 times k, to be found again). Formulas on
// a cell the move overwrites, or pointing at one, are not judged.
TEST(WholeRangeMoves, RandomMovesKeepWhatEveryReferenceNames) {
    constexpr std::int32_t Rows = 12, Cols = 8;
    std::mt19937 random(20261216);
    const auto pick = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    std::int32_t tried = 0;
    for (std::int32_t round = 0; round < 300; ++round) {
        const std::int32_t mode = round % 6;
        const std::int32_t top = pick(1, Rows), left = pick(1, Cols);
        const TXlsCellRange range =
            TXlsCellRange::Create(top, left, std::min(Rows, top + pick(0, 3)), std::min(Cols, left + pick(0, 2)));
        std::int32_t destRow = pick(1, Rows), destCol = pick(1, Cols);
        if (mode == ShiftRowsDown) destCol = 1;
        if (mode == ShiftColsRight) destRow = 1;
        TXlsCellRange moved = range;
        if (mode == ShiftRowsDown) moved = TXlsCellRange::Create(range.Top, 1, range.Bottom, 16384);
        if (mode == ShiftColsRight) moved = TXlsCellRange::Create(1, range.Left, 1048576, range.Right);
        if (mode >= ShiftRowsDown && moved.HasRow(destRow) && moved.HasCol(destCol)) continue;
        if (destRow == range.Top && destCol == range.Left) continue;
        SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode) + " range " +
                     std::to_string(range.Top) + "," + std::to_string(range.Left) + ":" + std::to_string(range.Bottom) +
                     "," + std::to_string(range.Right) + " to " + std::to_string(destRow) + "," +
                     std::to_string(destCol));
        ++tried;
        TXlsFile file;
        test::LoadSheets(file, 2);
        for (std::int32_t row = 1; row <= Rows; ++row)
            for (std::int32_t col = 1; col <= Cols; ++col)
                file.SetCellNumber(row, col, row * 100 + col, -1);
        // Formulas in column 10 and on the other sheet: single cells, and areas inside the moved range.
        std::int32_t k = 0;
        std::vector<std::pair<std::int32_t, std::int32_t>> formulaCells;
        const auto add = [&](std::int32_t sheet, const std::u16string& ref) {
            ++k;
            file.SetActiveSheetIndex(sheet);
            const std::int32_t row = k, col = sheet == 1 ? 10 : 1;
            file.SetCellFromPlainText(row, col, u"=SUM(" + ref + u")+1000*" + ToUtf16(std::to_string(k)), {});
            formulaCells.emplace_back(sheet, row);
        };
        const auto cell = [](std::int32_t row, std::int32_t col) {
            return ToUtf16(std::string(1, static_cast<char>('A' + col - 1)) + std::to_string(row));
        };
        for (std::int32_t i = 0; i < 6; ++i)
            add(1 + i % 2, (i % 2 ? u"Sheet1!" : u"") + cell(pick(1, Rows), pick(1, Cols)));
        const std::u16string inside = cell(range.Top, range.Left) + u":" + cell(range.Bottom, range.Right);
        add(1, inside);
        add(2, u"Sheet1!" + inside);
        file.SetActiveSheetIndex(1);
        file.SetNamedRange(
            TXlsNamedRange::Create(u"Block", 1, range.Top, range.Left, range.Bottom, range.Right, 0, u""));
        add(1, u"Block");
        if (range.ColCount() > 1) file.MergeCells(range.Top, range.Left, range.Top, range.Left + 1);
        file.Recalc(true);
        std::map<std::int32_t, double> before;
        for (const auto& [sheet, row] : formulaCells) {
            file.SetActiveSheetIndex(sheet);
            before[row] = WholeValueAt(file, row, sheet == 1 ? 10 : 1);
        }

        file.SetActiveSheetIndex(1);
        file.MoveRange(range, destRow, destCol, mode, true);
        file.Recalc(true);
        std::map<std::int32_t, double> after;
        for (std::int32_t sheet = 1; sheet <= 2; ++sheet) {
            file.SetActiveSheetIndex(sheet);
            for (std::int32_t row = 1; row <= 40; ++row)
                for (std::int32_t col = 1; col <= 30; ++col) {
                    const std::u16string text = WholeFormulaAt(file, row, col);
                    static const std::regex tag(R"(\)\+1000\*([0-9]+)$)");
                    std::smatch match;
                    const std::string narrow = ToUtf8(text);
                    if (!std::regex_search(narrow, match, tag)) continue;
                    after[std::stoi(match[1])] = WholeValueAt(file, row, col);
                }
        }
        for (const auto& [id, value] : before) {
            // In modes 0 and 1 a formula that stood, or pointed, where the block lands is gone or #REF!.
            if (mode <= NoneRight && (!after.count(id) || std::isnan(after[id]))) continue;
            ASSERT_TRUE(after.count(id)) << "formula " << id << " is gone";
            EXPECT_EQ(after[id], value) << "formula " << id;
        }
        // The merged range inside the block lands with it.
        file.SetActiveSheetIndex(1);
        if (range.ColCount() > 1 && mode >= ShiftRowsDown) {
            bool found = false;
            for (std::int32_t i = 1; i <= file.GetMergedCellCount(); ++i) {
                const TXlsCellRange m = file.GetMergedCell(i);
                found = found || (m.RowCount() == 1 && m.ColCount() == 2 &&
                                  WholeValueAt(file, m.Top, m.Left) == range.Top * 100 + range.Left);
            }
            EXPECT_TRUE(found) << "merged range lost";
        }
    }
    EXPECT_GT(tried, 200);
}

// ---- sheet copies ----

// A copy of a sheet made in the same workbook refers to itself wherever the original referred to itself:
// formulas naming the sheet, the name of the sheet's own, the chart's series, the validation and the
// conditional format. The copy's numbers are changed after the copy, so LibreOffice, reading our xlsx
// and xls, finds each of them on the copy, and the original's formulas still on the original.
TEST(WholeSheetCopies, ACopiedSheetRefersToItself) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-lxml");
    for (const char* fixture : {"sheet_copy.xlsx", "sheet_copy.xls"}) {
        SCOPED_TRACE(fixture);
        TXlsFile file;
        file.OpenFileDefault(Path16(WholeRefsFixture(fixture)));
        file.InsertAndCopySheets(1, 2, 1, nullptr);
        file.SetActiveSheetIndex(2);
        file.SetActiveSheetName(u"Copy");
        for (std::int32_t row = 1; row <= 6; ++row)
            file.SetCellNumber(row, 2, 100 * row, -1);
        file.Recalc(true);
        EXPECT_EQ(WholeFormulaAt(file, 1, 3), u"=Copy!B1*2");
        EXPECT_EQ(WholeValueAt(file, 1, 3), 200);
        EXPECT_EQ(WholeValueAt(file, 3, 3), 2100);
        file.SetActiveSheetIndex(1);
        EXPECT_EQ(WholeValueAt(file, 1, 3), 2);
        EXPECT_EQ(WholeValueAt(file, 3, 3), 21);

        TempFolder folder;
        const std::string saved = fs::path(fixture).extension() == ".xls" ? "copied.xls" : "copied.xlsx";
        file.SaveFileDefault(Path16(folder.Path / saved));
        std::string document;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, saved, document));
        const std::string read =
            sorvelin::testing::PythonReadBack("ReferencesKeptWholeTest/CopyReferencesPython.py",
                                              folder.Path / "lo" / fs::path(saved).replace_extension(".fods"));
        SCOPED_TRACE(read);
        // Every sheet reference of the copy names the copy; the chart's series, the validation, the
        // conditional format, the name and the formulas all do.
        EXPECT_EQ(read.find("Data"), std::string::npos);
        EXPECT_GE(test::Occurrences(read, "Copy"), 5u);
    }
}

// ---- AutoFilters after edits ----

std::string FilterRecords(const fs::path& xls) {
    return sorvelin::testing::PythonReadBack("ReferencesKeptWholeTest/FilterRecordsPython.py", xls);
}

// LibreOffice's xls filtered on B1:E5: a column inserted inside the filter gives it five drop-downs on
// B..F, a column deleted from it three on B..D, as olefile reads the saved files.
TEST(AutoFilterEdits, ColumnEditsInsideTheFilterRebuildItsDropDowns) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    ASSERT_EQ(FilterRecords(WholeRefsFixture("filtered.xls")),
              "info [4] combos 4 anchors [(0, 1), (0, 2), (0, 3), (0, 4)] criteria 0 names 1\n");
    const auto column = [](std::int32_t col) { return TXlsCellRange::Create(1, col, 1048576, col); };
    struct TCase {
        const char* Name;
        std::function<void(TXlsFile&)> Edit;
        const char* Records;
        TXlsCellRange Range;
    };
    const TCase cases[] = {
        {"insert C",
         [&](TXlsFile& f) {
             f.InsertAndCopyRange(column(3), 1, 3, 1, ShiftColsRight, TRangeCopyMode::None, nullptr, 0, false);
         },
         "info [5] combos 5 anchors [(0, 1), (0, 2), (0, 3), (0, 4), (0, 5)] criteria 0 names 1\n",
         TXlsCellRange::Create(1, 2, 5, 6)},
        {"delete C", [&](TXlsFile& f) { f.DeleteRange(column(3), ShiftColsRight); },
         "info [3] combos 3 anchors [(0, 1), (0, 2), (0, 3)] criteria 0 names 1\n", TXlsCellRange::Create(1, 2, 5, 4)},
        {"insert G, right of the filter",
         [&](TXlsFile& f) {
             f.InsertAndCopyRange(column(7), 1, 7, 1, ShiftColsRight, TRangeCopyMode::None, nullptr, 0, false);
         },
         "info [4] combos 4 anchors [(0, 1), (0, 2), (0, 3), (0, 4)] criteria 0 names 1\n",
         TXlsCellRange::Create(1, 2, 5, 5)},
    };
    TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(Path16(WholeRefsFixture("filtered.xls")));
        c.Edit(file);
        const TXlsCellRange range = file.GetAutoFilterRange();
        EXPECT_EQ(range.Left, c.Range.Left);
        EXPECT_EQ(range.Right, c.Range.Right);
        const fs::path saved = folder.Path / (std::string(c.Name) + ".xls");
        file.SaveFileDefault(Path16(saved));
        EXPECT_EQ(FilterRecords(saved), c.Records);
    }
}

// Deleting every row the filter stands on removes the filter: no filter records or filter database
// name in the xls, no autoFilter and no _FilterDatabase name (as Data!#REF!) in the xlsx.
TEST(AutoFilterEdits, DeletingEveryFilteredRowRemovesTheFilter) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile file;
    file.OpenFileDefault(Path16(WholeRefsFixture("filtered.xls")));
    file.DeleteRange(TXlsCellRange::Create(1, 1, 5, 16384), ShiftRowsDown);
    EXPECT_FALSE(file.HasAutoFilter());
    TempFolder folder;
    file.SaveFileDefault(Path16(folder.Path / "deleted.xls"));
    file.SaveFileDefault(Path16(folder.Path / "deleted.xlsx"));
    EXPECT_EQ(FilterRecords(folder.Path / "deleted.xls"), "info [] combos 0 anchors [] criteria 0 names 0\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("ReferencesKeptWholeTest/DeletingEveryFilteredRowRemovesTheFilter.py",
                                                folder.Path / "deleted.xlsx"),
              "None ['Rate']\n");
}

// ---- names with texts ----

// The four optional texts of a NAME record (menu, description, help topic, status text), narrow and
// wide, written by hand after the formula of the name Rate in LibreOffice's xls. A row inserted above
// the name's cell moves its formula and keeps the texts byte for byte, as olefile reads them back.
TEST(NamesWithTexts, TextsSurviveAnEditOfTheNamesFormula) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    std::vector<TCompoundStream> streams = ReadCompoundStreams(WholeReadBytes(WholeRefsFixture("filtered.xls")));
    auto book = std::find_if(streams.begin(), streams.end(), [](const TCompoundStream& s) {
        return s.Path == std::vector<std::u16string>{u"Workbook"};
    });
    ASSERT_NE(book, streams.end());
    std::vector<std::uint8_t>& data = book->Data;
    const auto word = [&](std::size_t at) { return static_cast<std::size_t>(data[at] | (data[at + 1] << 8)); };
    // Narrow "Menu", wide "Descr", narrow "Help", wide "Status!".
    std::vector<std::uint8_t> texts = {0, 'M', 'e', 'n', 'u', 1};
    for (char ch : std::string("Descr"))
        texts.insert(texts.end(), {static_cast<std::uint8_t>(ch), 0});
    texts.insert(texts.end(), {0, 'H', 'e', 'l', 'p', 1});
    for (char ch : std::string("Status!"))
        texts.insert(texts.end(), {static_cast<std::uint8_t>(ch), 0});
    std::size_t pos = 0, added = 0;
    while (pos + 4 <= data.size()) {
        const std::size_t id = word(pos), size = word(pos + 2);
        if (id == 0x18 && size > 16 && data[pos + 4 + 3] == 4 &&
            std::string(data.begin() + static_cast<std::ptrdiff_t>(pos + 19),
                        data.begin() + static_cast<std::ptrdiff_t>(pos + 23)) == "Rate") {
            const std::uint8_t lengths[] = {4, 5, 4, 7};
            std::copy(std::begin(lengths), std::end(lengths), data.begin() + static_cast<std::ptrdiff_t>(pos + 14));
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(pos + 4 + size), texts.begin(), texts.end());
            data[pos + 2] = static_cast<std::uint8_t>(size + texts.size());
            data[pos + 3] = static_cast<std::uint8_t>((size + texts.size()) >> 8);
            added = texts.size();
        }
        // The sheets' substreams lie after the texts: their BOUNDSHEET positions move with them.
        if (id == 0x85) {
            const std::size_t at = word(pos + 4) | (word(pos + 6) << 16);
            const std::size_t moved = at + texts.size();
            for (std::size_t i = 0; i < 4; ++i)
                data[pos + 4 + i] = static_cast<std::uint8_t>(moved >> (8 * i));
        }
        pos += 4 + word(pos + 2);
        if (id == 0x0A) break;
    }
    ASSERT_EQ(added, texts.size());
    TempFolder folder;
    WholeWriteBytes(folder.Path / "texts.xls", BuildCompoundFile(streams, {}));

    const std::string original = sorvelin::testing::PythonReadBack(
        "ReferencesKeptWholeTest/TextsSurviveAnEditOfTheNamesFormula.py", folder.Path / "texts.xls");
    ASSERT_NE(original.find("04050407"), std::string::npos) << original;
    ASSERT_NE(original.find("(0, 1, 0, 1, 7, 8)"), std::string::npos) << original;

    TXlsFile file;
    file.OpenFileDefault(Path16(folder.Path / "texts.xls"));
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 16384), 1, 1, 1, ShiftRowsDown, TRangeCopyMode::None,
                            nullptr, 0, false);
    EXPECT_EQ(file.GetNamedRange(u"Rate", 0).RangeFormula, u"=Data!$H$2");
    file.SaveFileDefault(Path16(folder.Path / "saved.xls"));
    std::string expected = original;
    expected.replace(expected.find("(0, 1, 0, 1, 7, 8)"), 18, "(0, 1, 1, 2, 7, 8)");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("ReferencesKeptWholeTest/TextsSurviveAnEditOfTheNamesFormula.py",
                                                folder.Path / "saved.xls"),
              expected);
}

// ---- external books ----

fs::path WholeCaseFile(const char* name) {
    return fs::path(SORVELIN_CASES) / name;
}

// Excel's poi__46535.xlsx: names refer to other workbooks by a path with folders. Writing each name's own
// formula text back changes nothing: the saved file links the same books (before, the text lost the bracket
// before the file name and a link to a book that does not exist was added).
TEST(ExternalBooks, NamesWrittenBackKeepTheirBooks) {
    SORVELIN_NEED_ORACLE("python3");
    const std::string original = sorvelin::testing::PythonReadBack(
        "ReferencesKeptWholeTest/NamesWrittenBackKeepTheirBooks.py", WholeCaseFile("poi__46535.xlsx"));
    TXlsFile file;
    file.OpenFileDefault(Path16(WholeCaseFile("poi__46535.xlsx")));
    std::map<std::pair<std::u16string, std::int32_t>, std::u16string> before;
    for (std::int32_t i = 1; i <= file.GetNamedRangeCount(); ++i) {
        const TXlsNamedRange name = file.GetNamedRange(i);
        if (name.RangeFormula.find(u"[") == std::u16string::npos) continue;
        before[{name.Name, name.NameSheetIndex}] = name.RangeFormula;
        file.ModifyNamedRange(i, name);
    }
    ASSERT_TRUE(before.count({u"Airport", 5}));
    EXPECT_NE((before[{u"Airport", 5}].find(u"\\[Korchina_HSI_Prototype_v1.0.xls]Codelist'!")), std::u16string::npos);
    for (std::int32_t i = 1; i <= file.GetNamedRangeCount(); ++i) {
        const TXlsNamedRange name = file.GetNamedRange(i);
        if (before.count({name.Name, name.NameSheetIndex})) {
            EXPECT_EQ(name.RangeFormula, (before[{name.Name, name.NameSheetIndex}]));
        }
    }
    TempFolder folder;
    file.SaveFileDefault(Path16(folder.Path / "names.xlsx"));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("ReferencesKeptWholeTest/NamesWrittenBackKeepTheirBooks.py",
                                                folder.Path / "names.xlsx"),
              original);
}

// A formula naming an external book the file does not list ([4] in a file of three links) opens as a
// reference to nothing (#REF!) keeping its stored result; before, the whole open stopped. With
// error-action bit 8 the open fails with the damaged-file error (FileInvalid), in recovery mode it goes on.
TEST(ExternalBooks, ABookNumberTheFileLacks) {
    SORVELIN_NEED_ORACLE("python3");
    TempFolder folder;
    const fs::path patched = folder.Path / "missing_book.xlsx";
    sorvelin::testing::PythonReadBack("ReferencesKeptWholeTest/ABookNumberTheFileLacks.py",
                                      WholeCaseFile("poi__46535.xlsx").string(), patched.string());
    ASSERT_TRUE(fs::exists(patched));
    struct TCase {
        std::uint8_t ErrorActions;
        bool Recovering;
        bool CheckOff;                     // the missing-part check off
        std::optional<TEngineError> Error; // the error the open fails with, none when it opens
    };
    for (const TCase& c :
         {TCase{0x10, false, false, std::nullopt}, TCase{0x18, false, false, TEngineError::FileInvalid},
          TCase{0x18, true, false, std::nullopt}, TCase{0x18, false, true, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.ErrorActions) + (c.Recovering ? " recovering" : "") +
                     (c.CheckOff ? " check off" : ""));
        TXlsFile file;
        file.ErrorActions = c.ErrorActions;
        file.RecoveryMode = c.Recovering;
        file.MissingPartCheckOff = c.CheckOff;
        std::optional<TEngineError> error;
        try {
            file.OpenFileDefault(Path16(patched));
        } catch (const EDevuRerException& e) {
            error = e.Error();
        }
        EXPECT_EQ(error, c.Error);
        if (error) continue;
        file.SetActiveSheetIndex(1);
        EXPECT_EQ(WholeFormulaAt(file, 900, 1), u"=#REF!+1");
        EXPECT_EQ(WholeValueAt(file, 900, 1), 7);
    }
}

// ---- rows filled by edits ----

// A three-line cell of xlsxwriter's file moved from A1 to A20, or pushed there by rows inserted above it,
// autofits to three lines as one written there does: the rows a move or an insertion fills have rows of
// their own. openpyxl reads the saved height.
TEST(FilledRows, RowsAMoveOrAnInsertionFillsAutofit) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    TempFolder folder;
    const fs::path source = folder.Path / "lines.xlsx";
    sorvelin::testing::PythonReadBack("ReferencesKeptWholeTest/RowsAMoveOrAnInsertionFillsAutofit.py", source);
    ASSERT_TRUE(fs::exists(source));
    TXlsFile direct;
    direct.OpenFileDefault(Path16(source));
    direct.AutofitRows(1, 30, TAutofitOptions());
    const std::int32_t threeLines = direct.GetRowHeight(1);
    ASSERT_GT(threeLines, 2 * direct.GetRowHeight(5));
    struct TCase {
        const char* Name;
        std::function<void(TXlsFile&)> Edit;
    };
    const TCase cases[] = {
        {"moved", [](TXlsFile& f) { f.MoveRange(TXlsCellRange::Create(1, 1, 1, 1), 20, 1, NoneDown, false); }},
        {"pushed",
         [](TXlsFile& f) {
             f.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 19, 1), 1, 1, 1, ShiftCellsDown, TRangeCopyMode::None,
                                  nullptr, 0, false);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(Path16(source));
        c.Edit(file);
        file.AutofitRows(1, 30, TAutofitOptions());
        EXPECT_EQ(file.GetRowHeight(20), threeLines);
        const fs::path saved = folder.Path / (std::string(c.Name) + ".xlsx");
        file.SaveFileDefault(Path16(saved));
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("ReferencesKeptWholeTest/RowsAMoveOrAnInsertionFillsAutofit_2.py", saved),
            std::to_string(threeLines) + "\n");
    }
}

// ---- tables copied with a block ----

// openpyxl's table with a totals formula of its own, copied eight rows down with its block: the copy's
// totals formula moves its relative references as a copied cell's formula does and keeps its absolute
// one, as openpyxl reads the saved file.
TEST(TableCopies, TotalsFormulasMoveWithTheCopy) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile file;
    file.OpenFileDefault(Path16(WholeRefsFixture("totals.xlsx")));
    file.InsertAndCopyRange(TXlsCellRange::Create(2, 2, 5, 3), 10, 2, 1, NoneDown, TRangeCopyMode::All, nullptr, 0,
                            false);
    EXPECT_EQ(WholeFormulaAt(file, 13, 3), u"=SUM(C11:C12)+E9+$E$1");
    TempFolder folder;
    file.SaveFileDefault(Path16(folder.Path / "copied.xlsx"));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("ReferencesKeptWholeTest/TotalsFormulasMoveWithTheCopy.py",
                                                folder.Path / "copied.xlsx"),
              "B10:C13 SUM(C11:C12)+E9+$E$1\nB2:C5 SUM(C3:C4)+E1+$E$1\n");
}

} // namespace
