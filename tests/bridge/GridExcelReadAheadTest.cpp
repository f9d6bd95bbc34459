// Opening an xlsx or xls file reads the cells of the sheet it opens on into the grid while the
// rest of the workbook is still being read. The grid must end as importing the finished workbook
// leaves it (its texts and the values kept beside them for saving), also where the file holds what
// only the finished workbook can show (merged cells, formulas, texts with runs, rows out of order),
// and a damaged file leaves the grid as it was. Under a real font the texts are measured meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/GridExcelImport.h"
#include "bridge/WorkbookFileLoad.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "grid/FileLoad.h"
#include "grid/FixedMetric.h"
#include "grid/StringGrid.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadAheadSheets.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin;
using sorvelin::engine::test::SavedAsXls;
using sorvelin::engine::test::Workbook;
using sorvelin::engine::test::XlsRowOutOfOrder;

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

// The value a cell holds beside its text (what saving the grid writes for it), the same in both.
bool SameValues(const grid::TStringGrid& expected, const grid::TStringGrid& actual, int32_t c, int32_t r) {
    grid::TCellNumber a, b;
    const std::u16string_view text = expected.CellView(c, r);
    const bool hasA = expected.CellValues().Get(c, r, text, a), hasB = actual.CellValues().Get(c, r, text, b);
    if (hasA != hasB) return false;
    return !hasA || (a.Kind == b.Kind && a.Format == b.Format && a.Number == b.Number);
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
            if (!SameValues(expected, actual, c, r)) {
                ADD_FAILURE() << "value of cell " << c << ", " << r;
                return;
            }
            if (!expected.Cells(c, r).empty()) ++texts;
        }
    EXPECT_GT(texts, 0);
    EXPECT_EQ(expected.MergedRanges(), actual.MergedRanges());
    for (int32_t c = 0; c < expected.AllColCount(); ++c)
        EXPECT_EQ(expected.ColWidths(c), actual.ColWidths(c)) << "column " << c;
}

} // namespace

TEST(GridExcelReadAhead, GridEndsAsImportingTheFinishedWorkbook) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    engine::SetCurrentCulture(u"en-US", engine::TFormatSettings::DefaultCurrent());
    engine::test::TempFolder dir;
    struct TCase {
        const char* Name;
        // The workbook's kind (Workbook).
        const char* Kind;
        int32_t XlsStartRow = 1, XlsStartCol = 1;
        // xls: the engine saves the xlsx as xls, which then may get a row out of order.
        bool XlsRowOutOfOrder = false;
        // Formulas show their results, as the window shows them (else their texts).
        bool Results = false;
    };
    const TCase cases[] = {
        {"plain.xlsx", ""},
        {"zeros hidden.xlsx", "zeros hidden"},
        {"1904.xlsx", "1904"},
        {"from C4.xlsx", "", 4, 3},
        {"second sheet opens.xlsx", "second sheet opens"},
        {"merged.xlsx", "merged"},
        {"formula.xlsx", "formula"},
        // Calculated once read: the stale results' cells show and hold what the calculation gives.
        {"formula results.xlsx", "formula results", 1, 1, false, true},
        {"formula results 1904.xlsx", "formula results 1904", 1, 1, false, true},
        {"runs.xlsx", "runs"},
        {"rows out of order.xlsx", "rows out of order"},
        {"plain.xls", ""},
        {"zeros hidden.xls", "zeros hidden"},
        {"1904.xls", "1904"},
        {"from C4.xls", "", 4, 3},
        {"second sheet opens.xls", "second sheet opens"},
        {"merged.xls", "merged"},
        {"formula.xls", "formula"},
        {"runs.xls", "runs"},
        {"rows out of order.xls", "", 1, 1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto file = dir.Path / c.Name;
        const bool xlsCase = file.extension() == ".xls";
        if (xlsCase) {
            EXPECT_EQ(Workbook(file.replace_extension(".xlsx"), c.Kind), "");
            file = SavedAsXls(file);
            if (c.XlsRowOutOfOrder) {
                EXPECT_EQ(XlsRowOutOfOrder(file), "moved\n");
            }
        } else {
            EXPECT_EQ(Workbook(file, c.Kind), "");
        }
        grid::TStringGrid opened, imported;
        bridge::TGridExcelImport openImport, finishedImport;
        ReadInto(opened, openImport);
        ReadInto(imported, finishedImport);
        for (bridge::TGridExcelImport* import : {&openImport, &finishedImport}) {
            import->LocationOptions.SetXlsStartRow(c.XlsStartRow);
            import->LocationOptions.SetXlsStartCol(c.XlsStartCol);
            import->ImportOptions.Formulas = !c.Results;
        }
        openImport.ImportFile(file.u16string(), u"");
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
    ASSERT_EQ(Workbook(file), "");
    // Cut in the middle of the sheet's part.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto cut = dir.Path / "cut.xlsx";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    grid::TStringGrid g;
    bridge::TGridExcelImport import;
    ReadInto(g, import);
    g.SetCells(0, 0, u"kept");
    EXPECT_ENGINE_ERROR(import.ImportFile(cut.u16string(), u""), engine::TEngineError::ContainerZipInvalid);
    EXPECT_EQ(g.Cells(0, 0), u"kept");
    EXPECT_EQ(g.RowCount(), 1);
    EXPECT_EQ(g.StoredRows(), 1);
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
                if (imported.Cells(c, r) != opened.Cells(c, r) || !SameValues(imported, opened, c, r)) {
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
    struct TCase {
        const char* Name;
        const char* Kind; // of the sheet (GridExcelReadAheadTest/MeasuredSheet.py)
        bool Measured;
    };
    const TCase cases[] = {
        {"plain.xlsx", "", true},
        {"plain.xls", "", true},
        // The cells are read from the finished workbook: whoever takes them sizes the columns.
        {"merged.xls", "merged", false},
    };
    for (const bool bounded : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (bounded ? " bounded" : ""));
            grid::TStringGrid::SetTextMeasure(width);
            if (bounded)
                grid::SetTextWidthBound([&](std::u16string_view text, bool) { return chars.Widest(text); },
                                        [&](bool bold) { return bold ? nullptr : &chars; });
            auto file = dir.Path / ((bounded ? "bounded-" : "") + std::string(c.Name));
            const bool xls = file.extension() == ".xls";
            if (xls) file.replace_extension(".xlsx");
            EXPECT_EQ(sorvelin::testing::PythonReadBack("GridExcelReadAheadTest/MeasuredSheet.py", file, c.Kind), "");
            if (xls) file = SavedAsXls(file);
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

// LibreOffice saves each formula of an xls whole, with its result. Opened as the window opens it
// (formulas showing their results), the rows are read with the file, and the values kept beside
// the texts for saving are those importing the finished workbook keeps: results of every kind,
// texts that typing would read as numbers, and dates of a 1904 workbook.
TEST(GridExcelReadAhead, LibreOfficeXlsFormulaResultsKeepTheirValues) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("soffice-calc");
    engine::SetCurrentCulture(u"en-US", engine::TFormatSettings::DefaultCurrent());
    struct TRestore {
        ~TRestore() { grid::TStringGrid::SetTextMeasure(nullptr); }
    } restore;
    // A real font: the import then says whether it measured the texts as it read them.
    grid::TStringGrid::SetTextMeasure([](std::u16string_view text, bool) { return 4 + 5 * int32_t(text.size()); });
    engine::test::TempFolder dir;
    for (const bool dates1904 : {false, true}) {
        SCOPED_TRACE(dates1904 ? "1904" : "1900");
        const std::string name = dates1904 ? "formulas1904" : "formulas";
        ASSERT_EQ(Workbook(dir.Path / (name + ".xlsx"), dates1904 ? "formula results 1904" : "formula results"), "");
        ASSERT_EQ(sorvelin::testing::SofficeConvert(dir.Path / "profile", "xls:MS Excel 97", dir.Path / "lo",
                                                    {dir.Path / (name + ".xlsx")})
                      .ExitCode,
                  0);
        const auto file = dir.Path / "lo" / (name + ".xls");
        ASSERT_TRUE(std::filesystem::exists(file));

        grid::TStringGrid opened, imported;
        bridge::TGridExcelImport openImport, finishedImport;
        for (auto [g, import] : {std::pair{&opened, &openImport}, std::pair{&imported, &finishedImport}}) {
            ReadInto(*g, *import);
            import->ImportOptions.Formulas = false;
            // The sheet's first cell in the grid's first, as the window reads it.
            import->LocationOptions.SetGridStartRow(0);
            import->LocationOptions.SetGridStartCol(0);
        }
        bridge::TWorkbookFileLoad load(openImport, opened, file.u16string());
        std::string buffer;
        load.Read(buffer);
        load.TakeInto(opened);
        // Measured as read: the rows came with the file.
        EXPECT_NE(load.MeasuredWidths(), nullptr);
        engine::TXlsFile xls;
        xls.RecoveryMode = true;
        xls.OpenFileDefault(file.u16string());
        xls.Recalc(false);
        finishedImport.Import(xls);
        ExpectSameGrids(imported, opened);
        using TKind = grid::TCellNumber::TKind;
        for (const TKind kind : {TKind::Number, TKind::Text, TKind::Boolean, TKind::Error})
            EXPECT_TRUE(opened.CellValues().Holds(kind)) << int(kind);
        // The date formula's result (C2 + 1) as the 1900 system's serial of its day.
        grid::TCellNumber date;
        ASSERT_TRUE(opened.CellValues().Get(2, 3001, opened.CellView(2, 3001), date));
        EXPECT_EQ(date.Number, dates1904 ? 40002 + 1462 : 40002);
    }
}
