// Opening an xlsx file reads the cells of the sheet it opens on into the grid while the rest of
// the workbook is still being read. The grid must end as importing the finished workbook leaves
// it, also where the file holds what only the finished workbook can show (merged cells, formulas,
// texts with runs, rows out of order), and a damaged file leaves the grid as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/GridExcelImport.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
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
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto file = dir.Path / c.Name;
        engine::test::Python(c.Program, file);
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
