// Opening an xlsx or xls file reads the cells of the sheet it opens on into the grid while the
// rest of the workbook is still being read. The grid must end as importing the finished workbook leaves
// it, also where the file holds what only the finished workbook can show (merged cells, formulas,
// texts with runs, rows out of order), and a damaged file leaves the grid as it was. Under a real
// font the texts are measured meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/GridExcelImport.h"
#include "bridge/WorkbookFileLoad.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/model/CellList.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetRowsRead.h"
#include "engine/model/Workbook.h"
#include "grid/FileLoad.h"
#include "grid/FixedMetric.h"
#include "grid/StringGrid.h"
#include "tests/engine/api/SavedFileCheck.h"
#include "tests/support/Oracles.h"

using namespace sorvelin;

namespace {

// The grid as the window's open sets it up: one column and one row, the import's usual options.
void ReadInto(grid::TStringGrid& g, bridge::TGridExcelImport& import) {
    g.SetColCount(1);
    g.SetRowCount(1);
    import.SetStringGrid(&g);
    import.ImportOptions.CellFormatting = false;
    import.ImportOptions.Comments = false;
    import.ImportOptions.Images = false;
}

void ExpectSameGrids(const grid::TStringGrid& expected, const grid::TStringGrid& actual) {
    ASSERT_EQ(expected.RowCount(), actual.RowCount());
    ASSERT_EQ(expected.AllColCount(), actual.AllColCount());
    int32_t texts = 0;
    for (int32_t r = 0; r < expected.RowCount(); ++r)
        for (int32_t c = 0; c < expected.AllColCount(); ++c) {
            if (expected.Cells(c, r) != actual.Cells(c, r)) {
                ADD_FAILURE() << "cell " << c << ", " << r;
                return;
            }
            if (!expected.Cells(c, r).empty()) ++texts;
        }
    EXPECT_GT(texts, 0);
    EXPECT_EQ(expected.MergedRanges(), actual.MergedRanges());
    for (int32_t c = 0; c < expected.AllColCount(); ++c)
        EXPECT_EQ(expected.ColWidths(c), actual.ColWidths(c)) << "column " << c;
}

// Python lines (single quotes only) that write a sheet of some thousand rows into ws: numbers,
// texts repeated down a column, dates, zeros and blanks with formats.
constexpr const char* kRows = "for i in range(3000):\n"
                              "    ws.write_number(i, 0, i * 1.5)\n"
                              "    ws.write_string(i, 1, 'item %d' % (i % 40))\n"
                              "    ws.write_number(i, 2, 40000 + i, day)\n"
                              "    ws.write_number(i, 3, 0 if i % 3 else -i, two)\n"
                              "    if i % 7 == 0: ws.write_blank(i, 4, None, two)\n"
                              "    if i % 11 == 0: ws.write_string(i, 5, '  padded\\nline  ')\n";

std::string Workbook(const std::string& options, const std::string& extra) {
    return "import sys, xlsxwriter\n"
           "wb = xlsxwriter.Workbook(sys.argv[1]" +
           options +
           ")\n"
           "ws = wb.add_worksheet()\n"
           "day = wb.add_format({'num_format': 'yyyy-mm-dd'})\n"
           "two = wb.add_format({'num_format': '0.00'})\n" +
           std::string(kRows) + extra + "wb.close()\n";
}

// The xlsx file as the engine writes it in xls.
std::filesystem::path SavedAsXls(const std::filesystem::path& xlsx) {
    engine::TXlsFile xls;
    xls.OpenFileDefault(xlsx.u16string());
    std::filesystem::path out = xlsx;
    out.replace_extension(".xls");
    xls.SaveFileDefault(out.u16string());
    std::filesystem::remove(xlsx);
    return out;
}

// Python lines that move, in the xls file's first sheet, the first cell of the fifth row after
// the last cell of the tenth (the stream keeps its size: the sheets stay where they are).
constexpr const char* kXlsRowOutOfOrder =
    "import sys, olefile, struct\n"
    "ole = olefile.OleFileIO(sys.argv[1], write_mode=True)\n"
    "data = bytearray(ole.openstream('Workbook').read())\n"
    "recs = []; p = 0\n"
    "while p + 4 <= len(data):\n"
    "    rid, size = struct.unpack_from('<HH', data, p); recs.append((p, rid, size)); p += 4 + size\n"
    "bofs = [r for r in recs if r[1] == 0x809]\n"
    "sheet = [r for r in recs if r[0] > bofs[1][0]]\n"
    "cells = [r for r in sheet if r[1] in (0x203, 0xFD, 0x27E, 0x201, 0xBD, 0xBE)]\n"
    "row = lambda r: struct.unpack_from('<H', data, r[0] + 4)[0]\n"
    "moved = [r for r in cells if row(r) == 4][0]; after = [r for r in cells if row(r) == 9][-1]\n"
    "a, b = moved[0], moved[0] + 4 + moved[2]; end = after[0] + 4 + after[2]\n"
    "data[a:end] = data[b:end] + data[a:b]\n"
    "ole.write_stream('Workbook', bytes(data)); ole.close(); print('moved')\n";

// A thread that reads the rows the load publishes to `watch`, in order, as the import does, and
// gives each to `onRow` while the row may be read.
std::thread ReadPublishedRows(engine::TSheetRowsRead& watch,
                              std::function<void(const engine::TCellAndRowRecordList*)> onRow) {
    return std::thread([&watch, onRow = std::move(onRow)] {
        int32_t next = 0;
        for (bool more = true; more;) {
            const int32_t published = watch.Wait(next, more);
            const engine::TSheetRowsRead::TReading reading(watch);
            for (; reading.Valid() && next < published; ++next)
                onRow(watch.Row(next));
        }
    });
}

// Opens the file on this thread while another reads the rows the load publishes (as the import
// does); whether the load published the sheet's rows unspoiled, each the one the finished sheet
// holds.
bool PublishedRowsAreTheSheets(const std::filesystem::path& file) {
    engine::TSheetRowsRead watch;
    std::vector<const engine::TCellAndRowRecordList*> rows;
    std::vector<int32_t> counts;
    std::thread reader = ReadPublishedRows(watch, [&](const engine::TCellAndRowRecordList* row) {
        rows.push_back(row);
        counts.push_back(row ? row->Count() : 0);
    });
    engine::TXlsFile xls;
    xls.RecoveryMode = true;
    {
        const engine::TSheetRowsRead::TScope scope(watch);
        try {
            xls.OpenFileDefault(file.u16string());
        } catch (...) {
            watch.End();
            reader.join();
            throw;
        }
    }
    watch.End();
    reader.join();
    if (!watch.Began() || watch.Spoiled() || watch.BeganSheet() + 1 != xls.GetActiveSheetIndex()) return false;
    engine::TCellList& cells = xls.Workbook().Sheets().GetItem(watch.BeganSheet()).Cells();
    EXPECT_EQ(static_cast<int32_t>(rows.size()), cells.GetCount());
    for (size_t r = 0; r < rows.size(); ++r) {
        const engine::TCellAndRowRecordList* now = cells.GetRowList(static_cast<int32_t>(r));
        if (rows[r] != now || counts[r] != (now ? now->Count() : 0)) {
            ADD_FAILURE() << "row " << r;
            return false;
        }
    }
    return true;
}

} // namespace

TEST(GridExcelReadAhead, GridEndsAsImportingTheFinishedWorkbook) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    engine::SetCurrentCulture(u"en-US", engine::TFormatSettings::DefaultCurrent());
    engine::test::TempFolder dir;
    // Rewrites the first sheet's part: its fifth row moves after its tenth.
    const std::string rowsOutOfOrder =
        "import zipfile, re\n"
        "src = zipfile.ZipFile(sys.argv[1]); items = [(i, src.read(i.filename)) "
        "for i in src.infolist()]; src.close()\n"
        "out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
        "for i, data in items:\n"
        "    if i.filename == 'xl/worksheets/sheet1.xml':\n"
        "        rows = re.findall(rb'<row r=.5. .*?</row>', data)\n"
        "        data = data.replace(rows[0], b'', 1)\n"
        "        end = data.index(b'</row>', data.index(b'<row r=' + b'\\x2210\\x22')) + 6\n"
        "        data = data[:end] + rows[0] + data[end:]\n"
        "    out.writestr(i, data)\n"
        "out.close()\n";
    struct TCase {
        const char* Name;
        std::string Program;
        int32_t XlsStartRow = 1, XlsStartCol = 1;
        // xls: the engine saves the xlsx as xls, then the program (if any) changes that.
        std::string XlsProgram = {};
        // The load publishes every row of the sheet the workbook opens on (xls only).
        bool Publishes = false;
    };
    const TCase cases[] = {
        {"plain.xlsx", Workbook("", "")},
        {"zeros hidden.xlsx", Workbook("", "ws.hide_zero()\n")},
        {"1904.xlsx", Workbook(", {'date_1904': True}", "")},
        {"from C4.xlsx", Workbook("", ""), 4, 3},
        {"second sheet opens.xlsx",
         Workbook("", "ws2 = wb.add_worksheet()\nfor i in range(900): ws2.write_string(i, 2, 'other %d' % i)\n"
                      "ws2.activate()\n")},
        {"merged.xlsx", Workbook("", "ws.merge_range('B5:C6', 'merged')\n")},
        {"formula.xlsx", Workbook("", "ws.write_formula(2000, 6, '=A1+A2', None, 1.5)\n")},
        {"runs.xlsx", Workbook("", "ws.write_rich_string(1000, 6, 'a', wb.add_format({'bold': 1}), 'b')\n")},
        {"rows out of order.xlsx", Workbook("", "") + rowsOutOfOrder},
        {"plain.xls", Workbook("", ""), 1, 1, "", true},
        {"zeros hidden.xls", Workbook("", "ws.hide_zero()\n")},
        {"1904.xls", Workbook(", {'date_1904': True}", ""), 1, 1, "", true},
        {"from C4.xls", Workbook("", ""), 4, 3, "", true},
        {"second sheet opens.xls",
         Workbook("", "ws2 = wb.add_worksheet()\nfor i in range(900): ws2.write_string(i, 2, 'other %d' % i)\n"
                      "ws2.activate()\n"),
         1, 1, "", true},
        {"merged.xls", Workbook("", "ws.merge_range('B5:C6', 'merged')\n"), 1, 1, "", true},
        {"formula.xls", Workbook("", "ws.write_formula(2000, 6, '=A1+A2', None, 1.5)\n"), 1, 1, "", true},
        {"runs.xls", Workbook("", "ws.write_rich_string(1000, 6, 'a', wb.add_format({'bold': 1}), 'b')\n"), 1, 1, "",
         true},
        {"rows out of order.xls", Workbook("", ""), 1, 1, kXlsRowOutOfOrder},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto file = dir.Path / c.Name;
        const bool xlsCase = file.extension() == ".xls";
        if (xlsCase) {
            engine::test::Python(c.Program, file.replace_extension(".xlsx"));
            file = SavedAsXls(file);
            if (!c.XlsProgram.empty()) {
                EXPECT_EQ(engine::test::Python(c.XlsProgram, file), "moved\n");
            }
            EXPECT_EQ(PublishedRowsAreTheSheets(file), c.Publishes);
        } else {
            engine::test::Python(c.Program, file);
        }
        grid::TStringGrid opened, imported;
        bridge::TGridExcelImport openImport, finishedImport;
        for (bridge::TGridExcelImport* import : {&openImport, &finishedImport}) {
            import->LocationOptions.SetXlsStartRow(c.XlsStartRow);
            import->LocationOptions.SetXlsStartCol(c.XlsStartCol);
        }
        ReadInto(opened, openImport);
        openImport.ImportFile(file.u16string(), u"");
        ReadInto(imported, finishedImport);
        engine::TXlsFile xls;
        xls.RecoveryMode = true;
        xls.OpenFileDefault(file.u16string());
        xls.Recalc(false);
        finishedImport.Import(xls);
        ExpectSameGrids(imported, opened);
    }
}

TEST(GridExcelReadAhead, DamagedFileRaisesAndLeavesTheGridAsItWas) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    engine::test::TempFolder dir;
    const auto file = dir.Path / "whole.xlsx";
    engine::test::Python(Workbook("", ""), file);
    // Cut in the middle of the sheet's part.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto cut = dir.Path / "cut.xlsx";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    grid::TStringGrid g;
    bridge::TGridExcelImport import;
    ReadInto(g, import);
    g.SetCells(0, 0, u"kept");
    EXPECT_THROW(import.ImportFile(cut.u16string(), u""), engine::Exception);
    EXPECT_EQ(g.Cells(0, 0), u"kept");
    EXPECT_EQ(g.RowCount(), 1);
    EXPECT_EQ(g.StoredRows(), 1);
}

// The load hands a row on as read to the end and the other side reads it from then on: the row's
// cells must stay where they were found. A row gets room for as many cells as the row before it
// holds, and one holding fewer is trimmed to its cells: here every other row. The last of them is
// followed by thousands of rows without cells, which give the reading side ample time to find it
// before the next cell comes. A row trimmed only then, after it was handed on, would have been read
// from freed memory (in a big file, a wrong or empty cell now and then).
TEST(GridExcelReadAhead, PublishedRowsStayWhereTheyWereRead) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    engine::test::TempFolder dir;
    const std::string program = "import sys, xlsxwriter\n"
                                "wb = xlsxwriter.Workbook(sys.argv[1])\n"
                                "ws = wb.add_worksheet()\n"
                                "for i in range(300):\n"
                                "    ws.write_number(i, 0, i)\n"
                                "    ws.write_string(i, 1, 'item %d' % (i % 40))\n"
                                "    if i % 2 == 0: ws.write_number(i, 3, 1)\n"
                                "for i in range(300, 30300): ws.set_row(i, 30)\n"
                                "ws.write_number(30300, 0, 1)\n"
                                "wb.close()\n";
    const auto xlsx = dir.Path / "spans.xlsx";
    engine::test::Python(program, xlsx);
    auto copy = dir.Path / "spans copy.xlsx";
    std::filesystem::copy_file(xlsx, copy);
    const std::filesystem::path xls = SavedAsXls(copy);
    for (const auto& file : {xlsx, xls}) {
        SCOPED_TRACE(file.filename().string());
        engine::TSheetRowsRead watch;
        std::vector<const void*> seen; // by row: its first cell where it was read
        std::thread reader = ReadPublishedRows(watch, [&](const engine::TCellAndRowRecordList* row) {
            seen.push_back(row && row->Count() > 0 ? &row->GetCell(0) : nullptr);
        });
        engine::TXlsFile book;
        {
            const engine::TSheetRowsRead::TScope scope(watch);
            book.OpenFileDefault(file.u16string());
        }
        watch.End();
        reader.join();
        ASSERT_TRUE(watch.Began());
        ASSERT_FALSE(watch.Spoiled());
        engine::TCellList& cells = book.Workbook().Sheets().GetItem(watch.BeganSheet()).Cells();
        ASSERT_EQ(static_cast<int32_t>(seen.size()), cells.GetCount());
        for (size_t r = 0; r < seen.size(); ++r) {
            const engine::TCellAndRowRecordList* row = cells.GetRowList(static_cast<int32_t>(r));
            ASSERT_EQ(seen[r], row && row->Count() > 0 ? &row->GetCell(0) : nullptr) << "row " << r;
        }
    }
}

// Every xls workbook of the public corpus that opens: read with the file, its grid ends as
// importing the finished workbook leaves it.
TEST(GridExcelReadAhead, CorpusXlsGridsEndAsImportingTheFinishedWorkbooks) {
    const std::filesystem::path corpus = std::filesystem::path(SORVELIN_CORPUS) / "files";
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    engine::SetCurrentCulture(u"en-US", engine::TFormatSettings::DefaultCurrent());
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (ext == ".xls") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        // Too big to be read twice here.
        if (std::filesystem::file_size(file) > 4'000'000) continue;
        grid::TStringGrid opened, imported;
        bridge::TGridExcelImport openImport, finishedImport;
        ReadInto(opened, openImport);
        try {
            openImport.ImportFile(file.u16string(), u"");
        } catch (const std::exception&) {
            continue;
        }
        ReadInto(imported, finishedImport);
        engine::TXlsFile xls;
        xls.RecoveryMode = true;
        xls.OpenFileDefault(file.u16string());
        xls.Recalc(false);
        finishedImport.Import(xls);
        ASSERT_EQ(imported.RowCount(), opened.RowCount());
        ASSERT_EQ(imported.AllColCount(), opened.AllColCount());
        for (int32_t r = 0; r < imported.RowCount(); ++r)
            for (int32_t c = 0; c < imported.AllColCount(); ++c)
                if (imported.Cells(c, r) != opened.Cells(c, r)) {
                    ADD_FAILURE() << "cell " << c << ", " << r;
                    r = imported.RowCount();
                    break;
                }
        EXPECT_EQ(imported.MergedRanges(), opened.MergedRanges());
    }
}

// Under a real font the texts of a sheet read with the file are measured as they are read: the
// widths are those of the grid's texts, the first row apart in both weights, also for a shared
// string that another column or the first row showed first, and for padded texts of several lines;
// the same with the measure's bounds by characters installed, which spare measuring most texts.
TEST(GridExcelReadAhead, TextsAreMeasuredAsTheyAreRead) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    const auto width = [](std::u16string_view text, bool bold) {
        int32_t widest = 0, line = 0;
        for (char16_t c : text) {
            line = c == u'\r' || c == u'\n' ? 0 : line + 3 + c % 7 + (bold ? 1 : 0);
            widest = std::max(widest, line);
        }
        return widest + 4;
    };
    // The measure's own bounds: each printable ASCII character at most its advance, CR and LF
    // ending a line.
    grid::TCharWidthBounds chars;
    for (size_t c = 0; c < chars.Units.size(); ++c)
        chars.Units[c] = c == '\r' || c == '\n' ? grid::TCharWidthBounds::kBreak
                         : c >= ' ' && c < 127  ? (3 + static_cast<int32_t>(c % 7)) * grid::TCharWidthBounds::kUnit
                                                : grid::TCharWidthBounds::kOther;
    chars.Margin = 4;
    chars.Prepare();
    struct TRestore {
        ~TRestore() { grid::TStringGrid::SetTextMeasure(nullptr); }
    } restore;
    engine::test::TempFolder dir;
    const std::string sheet =
        "import sys, xlsxwriter\n"
        "wb = xlsxwriter.Workbook(sys.argv[1])\n"
        "ws = wb.add_worksheet()\n"
        "ws.write_row(0, 0, ['name', 'w3', 'name', 'a longer header', '  x\\ry  ', 'wide header'])\n"
        "for i in range(1, 3000):\n"
        "    ws.write_string(i, 0, 'w%d' % (i % 50))\n"
        "    ws.write_string(i, 1, 'w%d' % ((i * 7) % 60) + 'mmmm' * (i == 2900))\n"
        "    ws.write_string(i, 2, 'name' if i % 5 else 'a longer header')\n"
        "    ws.write_number(i, 3, i * 1.25)\n"
        "    if i % 11 == 0: ws.write_string(i, 4, '  padded\\nline of text  ')\n"
        "    ws.write_string(i, 5, 'z' if i % 100 else 'wide header')\n"
        // The widest of its column, first read in another column below the first row.
        "    ws.write_string(i, 6, 'w20mmmm' if i == 2950 else 'mmmmm')\n"
        "EXTRA"
        "wb.close()\n";
    struct TCase {
        const char* Name;
        std::string Extra;
        bool Measured;
    };
    const TCase cases[] = {
        {"plain.xlsx", "", true},
        {"plain.xls", "", true},
        // The cells are read from the finished workbook: whoever takes them sizes the columns.
        {"merged.xls", "ws.merge_range('B5:C6', 'merged')\n", false},
    };
    for (const bool bounded : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (bounded ? " bounded" : ""));
            grid::TStringGrid::SetTextMeasure(width);
            if (bounded)
                grid::SetTextWidthBound([&](std::u16string_view text, bool) { return chars.Widest(text); },
                                        [&](bool bold) { return bold ? nullptr : &chars; });
            std::string program = sheet;
            program.replace(program.find("EXTRA"), 5, c.Extra);
            auto file = dir.Path / ((bounded ? "bounded-" : "") + std::string(c.Name));
            if (file.extension() == ".xls") {
                engine::test::Python(program, file.replace_extension(".xlsx"));
                file = SavedAsXls(file);
            } else {
                engine::test::Python(program, file);
            }
            grid::TStringGrid g;
            bridge::TGridExcelImport import;
            ReadInto(g, import);
            // The sheet's first row in the grid's first, as the window reads it.
            import.LocationOptions.SetGridStartRow(0);
            import.LocationOptions.SetGridStartCol(0);
            bridge::TWorkbookFileLoad load(import, g, file.u16string());
            std::string buffer;
            load.Read(buffer);
            load.TakeInto(g);
            const grid::TMeasuredWidths* measured = load.MeasuredWidths();
            ASSERT_EQ(measured != nullptr, c.Measured);
            if (!measured) continue;
            ASSERT_EQ(g.RowCount(), 3000);
            const auto at = [](const std::vector<int32_t>& widths, int32_t col) {
                return static_cast<size_t>(col) < widths.size() ? widths[static_cast<size_t>(col)] : -1;
            };
            for (int32_t col = 0; col < g.AllColCount(); ++col) {
                int32_t below = -1;
                for (int32_t r = 1; r < g.RowCount(); ++r)
                    if (const std::u16string_view text = g.CellView(col, r); !text.empty())
                        below = std::max(below, width(text, false));
                EXPECT_EQ(at(measured->Below, col), below) << "column " << col;
                const std::u16string_view header = g.CellView(col, 0);
                for (bool bold : {false, true})
                    EXPECT_EQ(at(measured->First[bold], col), header.empty() ? -1 : width(header, bold))
                        << "column " << col << (bold ? " bold" : "");
            }
            // The texts measured are the grid's: trimmed, each line break a CR LF.
            EXPECT_EQ(g.Cells(4, 0), u"x\r\ny");
            EXPECT_EQ(g.Cells(4, 11), u"padded\r\nline of text");
        }
}
