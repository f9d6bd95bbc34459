// The workbook-to-grid import and the grid-to-workbook export over in-memory workbooks:
// where cells land, unit conversions, the look of exported cells, page header codes,
// typed values, merges, sizes and outlines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "bridge/GridExcelExport.h"
#include "bridge/GridExcelImport.h"
#include "bridge/GridExcelUnits.h"
#include "engine/api/CellFormats.h"
#include "engine/api/TextMeasure.h"
#include "engine/api/XlsFile.h"
#include "engine/formats/NumberFormat.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "grid/GridWorkbook.h"
#include "grid/StringGrid.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin;
using bridge::TGridExcelExport;
using bridge::TGridExcelImport;
using bridge::TLocationOptions;
using engine::TCellValue;
using engine::TCellValueKind;
using engine::TDvrFormat;
using engine::TXlsFile;

namespace {

std::u16string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const grid::EGridError& e) {
        return e.Message();
    } catch (const engine::Exception& e) {
        return e.Message();
    }
    return u"(nothing raised)";
}

// A workbook of one empty sheet, made in memory as a loader leaves it.
struct TBlankWorkbook : TXlsFile {
    TBlankWorkbook() { engine::test::LoadSheets(*this, 1); }
};

class GridExcel : public ::testing::Test {
protected:
    void SetUp() override {
        engine::SetCurrentCulture(u"en-US", engine::TFormatSettings::DefaultCurrent());
        engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    }
    void TearDown() override { engine::SetCurrentGraphicsFactory(nullptr); }
};

} // namespace

TEST(GridExcelLocation, SettersMappingAndAssign) {
    TLocationOptions o;
    EXPECT_EQ(o.GridStartRow(), 1);
    EXPECT_EQ(o.GridRow(1), 1); // defaults: workbook row r is grid row r
    o.SetGridStartRow(-5);
    EXPECT_EQ(o.GridStartRow(), 1);
    o.SetGridStartRow(0);
    EXPECT_EQ(o.GridStartRow(), 0);
    EXPECT_EQ(o.GridRow(1), 0);
    o.SetXlsStartCol(0);
    EXPECT_EQ(o.XlsStartCol(), 1);
    o.SetGridStartCol(3);
    o.SetXlsStartCol(2);
    EXPECT_EQ(o.GridCol(2), 3);
    EXPECT_EQ(o.XlsCol(3), 2);

    TLocationOptions copy;
    copy.Assign(o);
    EXPECT_EQ(copy.GridStartRow(), 0);
    EXPECT_EQ(copy.GridStartCol(), 3);
    EXPECT_EQ(copy.XlsStartCol(), 2);
    // Arithmetic past the integer range raises instead of wrapping.
    o.SetGridStartRow(INT32_MAX);
    EXPECT_ENGINE_ERROR(o.GridRow(2), engine::TEngineError::ArithmeticOverflow);
}

TEST(GridExcelLocation, SettingOneTargetClearsTheOther) {
    grid::TStringGrid g;
    grid::TGridWorkbook view;
    TGridExcelImport import;
    import.SetGridWorkbook(&view);
    import.SetStringGrid(&g);
    EXPECT_EQ(import.GridWorkbook(), nullptr);
    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    exporter.SetGridWorkbook(&view);
    EXPECT_EQ(exporter.StringGrid(), nullptr);
    import.SetZoom(5);
    EXPECT_EQ(import.Zoom(), 0);
    import.SetZoom(150);
    EXPECT_EQ(import.Zoom(), 150);
}

TEST_F(GridExcel, NeedsAGrid) {
    TBlankWorkbook xls;
    EXPECT_EQ(MessageOf([&] { TGridExcelImport().Import(xls); }), u"There is no StringGrid attached.");
    EXPECT_EQ(MessageOf([&] { TGridExcelExport().Export(xls); }), u"There is no StringGrid attached.");
}

TEST_F(GridExcel, UnitConversions) {
    TBlankWorkbook xls;
    const bridge::TGridExcelUnits units(xls);
    grid::TStringGrid g;
    g.XYOffset = {2, 2};
    // Arial 10 or Calibri 11: "0" is 7 pixels wide.
    EXPECT_DOUBLE_EQ(units.ColMult(), 256.0 / 7);
    EXPECT_EQ(units.ColWidthToPixels(2340, 1, g), 66);
    EXPECT_EQ(units.PixelsToRowHeight(20, 0, 1.0f), 297);
    EXPECT_EQ(units.PixelsToRowHeight(20, 2, 1.0f), 267);
    EXPECT_EQ(units.PixelsToColWidth(0, 2, 1.0f), 0); // below 1 is 0
    // A column sized to one word of megabytes is as wide as a sheet's column can be, a row as high.
    EXPECT_EQ(units.PixelsToColWidth(8 << 23, 0, 1.0f), 255 * 256);
    EXPECT_EQ(units.PixelsToColWidth(INT32_MAX, 0, 0.5f), 255 * 256);
    EXPECT_EQ(units.PixelsToRowHeight(INT32_MAX, 0, 1.0f), 8190);
    EXPECT_EQ(units.RowHeightToPixels(300, 2, g), 42);
    g.DPIScale = 2.0f;
    EXPECT_EQ(units.RowHeightToPixels(300, 1, g), 2 * (20 + 2));
    EXPECT_EQ(bridge::PixelsAt96Dpi(130, 2.0f), 65);
}

TEST(GridExcelHeaderFooter, SectionsAndFontCodes) {
    using grid::TPrintPosition;
    grid::TStringGrid g;
    auto& ps = g.PrintSettings;
    ps.PageNr = TPrintPosition::ppBottomCenter;
    auto hf = TGridExcelExport::HeaderFooter(g);
    EXPECT_EQ(hf.Header, u"");
    EXPECT_EQ(hf.Footer, u"&C&8&\"Tahoma\" &P ");

    ps.PageNumSep = u"/";
    ps.PagePrefix = u"Page";
    ps.Time = TPrintPosition::ppTopLeft;
    ps.Date = TPrintPosition::ppTopLeft;
    ps.Title = TPrintPosition::ppTopRight;
    ps.TitleText = u"R&D";
    ps.TitleLines = {u"skipped", u"", u"second"};
    ps.HeaderFont.Bold = ps.HeaderFont.Italic = ps.HeaderFont.Underline = true;
    ps.HeaderFont.Color = platform::clRed;
    ps.HeaderFont.Size = 10;
    g.DPIScale = 1.5f;
    hf = TGridExcelExport::HeaderFooter(g);
    const std::u16string codes = u"&15&\"Tahoma,Bold Italic\"&U&KFF0000";
    EXPECT_EQ(hf.Header, u"&L" + codes + u"&T &D&R" + codes + u"R&&D\nsecond");
    EXPECT_EQ(hf.Footer, u"&C&12&\"Tahoma\"Page &P/&N ");
}

TEST_F(GridExcel, CellLook) {
    TBlankWorkbook xls;
    grid::TStringGrid g;
    g.SetColCount(4);
    g.SetRowCount(4);
    g.SetFixedRows(1);
    g.SetFixedCols(1);
    g.Color = platform::clWhite;
    g.FixedColor = platform::clSilver;
    TGridExcelExport exporter;
    bridge::TUsedPaletteColors used{};
    bridge::TRowBorderArray borders(static_cast<size_t>(g.ColCount()) + 2);
    const auto look = [&](int32_t col, int32_t row, const std::u16string& text = {}) {
        TDvrFormat f = xls.GetFormat(0);
        exporter.ExportCellLook(xls, g, col, row, text, used, 0, borders, f);
        return f;
    };
    // Only the fixed row and column take the fixed look.
    EXPECT_EQ(look(0, 2).FillPattern.Pattern, engine::TDvrPatternStyle::Solid);
    EXPECT_EQ(look(2, 0).FillPattern.Pattern, engine::TDvrPatternStyle::Solid);
    const TDvrFormat plain = look(2, 1);
    EXPECT_EQ(plain.FillPattern.Pattern, engine::TDvrPatternStyle::None);
    EXPECT_EQ(plain.Font.Name, u"Tahoma");
    EXPECT_EQ(plain.Font.Size20, 165); // 8 points drawn 11 pixels high at 96 dpi
    EXPECT_EQ(plain.HAlignment, engine::THDvrAlignment::Left);
    EXPECT_FALSE(plain.WrapText);
    EXPECT_TRUE(look(2, 1, u"two\nlines").WrapText);

    auto& p = g.CellPropertiesForWrite(2, 2);
    p.BrushColor = platform::clRed;
    p.ColorTo = 0x00FFFF; // yellow
    TDvrFormat f = look(2, 2);
    const auto* gradient = dynamic_cast<const engine::TExcelLinearGradient*>(f.FillPattern.GetGradient().get());
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->GetStops().size(), 2u);
    EXPECT_EQ(gradient->GetAngle(), 90);
    p.GradientHorizontal = true;
    f = look(2, 2);
    EXPECT_EQ(dynamic_cast<const engine::TExcelLinearGradient&>(*f.FillPattern.GetGradient()).GetAngle(), 0);

    struct Case {
        int32_t Angle;
        int Rotation;
    };
    for (const Case c : {Case{-45, 135}, Case{45, 45}, Case{200, 0}, Case{-360, 90}, Case{300, 150}}) {
        auto& q = g.CellPropertiesForWrite(3, 3);
        q.Rotated = true;
        q.Angle = c.Angle;
        EXPECT_EQ(look(3, 3).Rotation, c.Rotation) << c.Angle;
    }

    // A bottom border shows on the cell below as its top; a cell without one ends the carry.
    g.CellPropertiesForWrite(1, 1).Borders = grid::TCellBorder::cbBottom;
    g.CellPropertiesForWrite(1, 1).BorderColor = platform::clBlue;
    look(1, 1);
    f = look(1, 2);
    EXPECT_EQ(f.Borders.Top.Style, static_cast<int32_t>(engine::TDvrBorderStyle::Thin));
    EXPECT_EQ(f.Borders.Top.Color, engine::TExcelColor::FromTColor(platform::clBlue));
    EXPECT_EQ(look(1, 3).Borders.Top.Style, 0);
}

TEST_F(GridExcel, ExportTypesCellsMergesAndSizes) {
    grid::TStringGrid g;
    g.SetColCount(6);
    g.SetRowCount(4);
    g.SetFixedRows(0);
    g.SetFixedCols(0);
    const char16_t* texts[] = {u"12.5", u"TRUE", u"2024-03-01", u"=A1+1", u"<b>x</b>", u"hidden"};
    for (int32_t c = 0; c < 6; ++c)
        g.SetCells(c, 0, texts[c]);
    g.SetCells(0, 1, u"merged");
    g.MergeCells(0, 1, 3, 2);
    g.SetCells(1, 1, u"covered");
    g.SetCells(4, 1, u"after");
    g.HideColumn(3);
    g.SetRowHeights(3, 20);

    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    exporter.LocationOptions.SetGridStartRow(0);
    exporter.LocationOptions.SetGridStartCol(0);
    TBlankWorkbook xls;
    exporter.Export(xls);

    const auto value = [&](int32_t r, int32_t c) { return xls.GetCellValueNoXF(r, c); };
    EXPECT_EQ(value(1, 1).Kind(), TCellValueKind::Number);
    EXPECT_EQ(value(1, 1).AsNumber(), 12.5);
    EXPECT_EQ(value(1, 2).Kind(), TCellValueKind::Boolean);
    EXPECT_EQ(value(1, 3).Kind(), TCellValueKind::Number);
    EXPECT_TRUE(engine::TDvrNumberFormat::FormatHasDateOrTime(xls.GetXFNumberFormat(xls.GetCellXF(1, 3))));
    // The hidden column (the formula's) is left out: the next one takes its place.
    ASSERT_EQ(value(1, 4).Kind(), TCellValueKind::StringValue);
    EXPECT_EQ(value(1, 4).AsStringValue().ToString(), u"x");
    EXPECT_EQ(value(1, 4).AsStringValue().RunCount(), 1);
    EXPECT_EQ(value(1, 5).AsStringValue().ToString(), u"hidden");
    EXPECT_EQ(xls.GetFormattedCellText(2, 1), u"merged");
    EXPECT_TRUE(value(2, 2).IsEmpty()); // covered by the merge
    EXPECT_EQ(xls.GetCellMergedBounds(2, 1).Right, 3);
    EXPECT_EQ(xls.GetCellMergedBounds(2, 1).Bottom, 3);
    EXPECT_EQ(xls.GetRowHeight(4), 297);
}

TEST_F(GridExcel, ExportFormulaAndHtmlByOption) {
    grid::TStringGrid g;
    g.SetColCount(2);
    g.SetRowCount(1);
    g.SetFixedRows(0);
    g.SetFixedCols(0);
    g.SetCells(0, 0, u"1");
    g.SetCells(1, 0, u"=A1+1");
    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    exporter.LocationOptions.SetGridStartRow(0);
    exporter.LocationOptions.SetGridStartCol(0);
    struct Case {
        bool Formulas, CellsAsStrings;
        TCellValueKind Kind;
    };
    for (const Case c : {Case{true, false, TCellValueKind::Formula}, Case{false, false, TCellValueKind::Formula},
                         Case{false, true, TCellValueKind::StringValue}}) {
        exporter.ExportOptions.Formulas = c.Formulas;
        exporter.ExportOptions.CellsAsStrings = c.CellsAsStrings;
        TBlankWorkbook xls;
        exporter.Export(xls);
        EXPECT_EQ(xls.GetCellValueNoXF(1, 2).Kind(), c.Kind) << c.Formulas << c.CellsAsStrings;
    }
    // A text that is no formula a workbook holds is saved as the text it is, and the export goes on.
    exporter.ExportOptions.Formulas = true;
    exporter.ExportOptions.CellsAsStrings = false;
    for (const std::u16string text : {u"=SUM(", u"=====", u"=cmd|' /C calc'!A0", u"=two\r\nlines)("}) {
        g.SetCells(1, 0, text);
        TBlankWorkbook xls;
        exporter.Export(xls);
        const TCellValue saved = xls.GetCellValueNoXF(1, 2);
        ASSERT_EQ(saved.Kind(), TCellValueKind::StringValue) << engine::ToUtf8(text);
        EXPECT_EQ(saved.AsStringValue().ToString(), bridge::ToLfLineBreaks(text));
        EXPECT_EQ(xls.GetFormat(xls.GetCellXF(1, 2)).WrapText, text.find(u'\n') != std::u16string::npos);
        EXPECT_EQ(xls.GetCellValueNoXF(1, 1).AsNumber(), 1);
    }
}

TEST_F(GridExcel, ImportShowsTextsMergesAndLook) {
    TBlankWorkbook xls;
    TDvrFormat money = xls.GetFormat(0);
    money.Format = u"#,##0.00";
    money.Rotation = 135;
    money.HAlignment = engine::THDvrAlignment::General;
    const int32_t xf = xls.AddFormat(money);
    xls.SetCellValue(1, 1, TCellValue(1234.5), xf);
    xls.SetCellValue(1, 2, TCellValue(std::u16string(u"  text  ")), 0);
    xls.SetCellValue(2, 1, TCellValue::CreateFormula(engine::TFormula::CreateWithResult(u"=A1*2", 2469.0)), 0);
    xls.SetCellValue(2, 3, TCellValue(true), 0);
    xls.MergeCells(3, 1, 4, 2);
    xls.SetCellValue(3, 1, TCellValue(std::u16string(u"a\nb")), 0);
    xls.SetCellValue(4, 2, TCellValue(std::u16string(u"hidden by the merge")), 0);

    grid::TStringGrid g;
    g.SetCells(1, 1, u"kept");
    TGridExcelImport import;
    import.SetStringGrid(&g);
    import.LocationOptions.SetGridStartRow(0);
    import.LocationOptions.SetGridStartCol(0);
    import.ImportOptions.Formulas = false;
    import.ImportOptions.ClearCells = false;
    import.Import(xls);

    EXPECT_EQ(g.Cells(0, 0), u"1,234.50");
    EXPECT_EQ(g.Cells(1, 0), u"text");
    EXPECT_EQ(g.Cells(0, 1), u"2469");
    EXPECT_EQ(g.Cells(0, 2), u"a\r\nb");
    EXPECT_EQ(g.Cells(1, 3), u"");
    EXPECT_TRUE(g.IsMergedCell(1, 3));
    EXPECT_EQ(g.Cells(1, 1), u"kept"); // an empty cell keeps the grid's text
    const grid::TCellProperties& p = g.CellProperties(0, 0);
    EXPECT_TRUE(p.Rotated);
    EXPECT_EQ(p.Angle, -45);
    EXPECT_EQ(p.Alignment, grid::TAlignment::taRightJustify);
    EXPECT_EQ(g.CellProperties(0, 1).Alignment, grid::TAlignment::taRightJustify); // the result's kind
    EXPECT_EQ(g.CellProperties(2, 1).Alignment, grid::TAlignment::taCenter);
    EXPECT_EQ(g.CellProperties(1, 0).Alignment, grid::TAlignment::taLeftJustify);

    import.ImportOptions.Formulas = true;
    import.Import(xls);
    EXPECT_EQ(g.Cells(0, 1), u"=A1*2");
}

// The grid shows a cell's look as the file's readers show it: the table's style with the conditional
// formats that hold over it (xlsxwriter wrote the file).
TEST_F(GridExcel, ImportShowsTableStylesAndConditionalFormats) {
    engine::TXlsFile xls;
    xls.OpenFileDefault(engine::ToUtf16(
        (std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "tables" / "visible_format.xlsx").string()));
    grid::TStringGrid g;
    TGridExcelImport import;
    import.SetStringGrid(&g);
    import.LocationOptions.SetGridStartRow(0);
    import.LocationOptions.SetGridStartCol(0);
    import.Import(xls);
    EXPECT_EQ(g.Cells(1, 2), u"7");
    EXPECT_EQ(g.CellProperties(1, 2).BrushColor, platform::clRed); // above 5
    EXPECT_TRUE(g.CellProperties(1, 2).FontBold);
    EXPECT_EQ(g.CellProperties(1, 3).BrushColor, platform::clBlue);                  // above 10
    EXPECT_TRUE(g.CellProperties(1, 0).FontBold);                                    // the table's header
    EXPECT_NE(g.CellProperties(1, 1).BrushColor, platform::clWhite);                 // its first row stripe
    EXPECT_EQ(g.CellProperties(0, 3).BrushColor, g.CellProperties(1, 1).BrushColor); // and its third
    EXPECT_EQ(g.CellProperties(1, 4).BrushColor, platform::clWhite);                 // the second: none
}

// Writers that leave calculating to the reader store no results (openpyxl) or zeros with a
// request to calculate on load (xlsxwriter); a file with its results keeps them as stored.
TEST_F(GridExcel, ImportCalculatesFormulasTheFileHoldsNoResultsFor) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    engine::test::TempFolder dir;
    struct TCase {
        const char* Name;
        const char* Program; // the read-back program that writes it
        const char16_t* Sum; // what the grid shows for =A1+A2 with 2 and 3
    };
    const TCase cases[] = {
        {"openpyxl.xlsx", "GridExcelTest/CalculatedByOpenpyxl.py", u"5"},
        {"xlsxwriter.xlsx", "GridExcelTest/CalculatedByXlsxwriter.py", u"5"},
        // A stored result, even one the formula would not give now, is what the file shows.
        {"cached.xlsx", "GridExcelTest/CalculatedResultsStored.py", u"7"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto file = dir.Path / c.Name;
        EXPECT_EQ(sorvelin::testing::PythonReadBack(c.Program, file), "");
        grid::TStringGrid g;
        TGridExcelImport import;
        import.SetStringGrid(&g);
        import.LocationOptions.SetGridStartRow(0);
        import.LocationOptions.SetGridStartCol(0);
        import.ImportOptions.Formulas = false;
        import.ImportFile(file.u16string(), u"");
        EXPECT_EQ(g.Cells(0, 2), c.Sum);
        EXPECT_EQ(g.Cells(0, 3), u"x2");
    }
}

// Without formats to apply only the cells each row stores are read; the grid must get what the
// cell-by-cell reading gives (locked cells as read-only forces that) and each cell's shown text.
TEST_F(GridExcel, ImportOfStoredCellsMatchesTheCellByCellImport) {
    TBlankWorkbook xls;
    TDvrFormat f = xls.GetFormat(0);
    f.Format = u"yyyy-mm-dd";
    const int32_t day = xls.AddFormat(f);
    f.Format = u"0.00;-0.00;";
    const int32_t noZero = xls.AddFormat(f);
    f.Format = u"0;-0;0;\"<\"@\">\"";
    const int32_t quoted = xls.AddFormat(f);
    engine::TDvrFont bold = xls.GetDefaultFont();
    bold.Style = engine::TDvrFontStyle::Bold;
    const engine::TRTFRun runs[] = {engine::TRTFRun::Create(2, bold)};
    xls.SetCellValue(1, 1, TCellValue(u"  lead and trail \t"), 0);
    xls.SetCellValue(1, 4, TCellValue(45000.0), day);
    xls.SetCellValue(1, 6, TCellValue(u"a\nb\r\nc\u2028d\re"), 0);
    xls.SetCellValue(3, 2, TCellValue::CreateFormula(engine::TFormula::CreateWithResult(u"=D1+1", 45001.0)), day);
    xls.SetCellValue(3, 3, TCellValue(0.0), noZero); // shows as nothing
    xls.SetCellValue(3, 5, TCellValue(), day);       // a blank cell with a format
    xls.SetCellValue(4, 1, TCellValue(engine::TRichString::CreateWithRuns(u"rich text", runs)), 0);
    xls.SetCellValue(4, 6, TCellValue(-2.5), noZero);
    // Strings shown again further on, under the same format and under another one.
    xls.SetCellValue(2, 1, TCellValue(u"  lead and trail \t"), 0);
    xls.SetCellValue(2, 2, TCellValue(u"twice"), quoted);
    xls.SetCellValue(2, 3, TCellValue(u"twice"), 0);
    xls.SetCellValue(4, 2, TCellValue(u"twice"), 0);
    xls.SetCellValue(4, 3, TCellValue(u"twice"), quoted);
    xls.SetCellValue(5, 3, TCellValue(u"twice"), quoted); // next to the merged range of the merge cases

    struct TCase {
        bool Formulas;
        int32_t XlsStartRow, XlsStartCol, GridStart;
        bool Merge; // the rows a merged range meets are read cell by cell, the others not
        bool Big;   // rows enough to be read on another thread while the grid takes them
    };
    for (const TCase& c :
         {TCase{false, 1, 1, 0, false, false}, TCase{true, 1, 1, 0, false, false}, TCase{false, 2, 3, 1, false, false},
          TCase{false, 1, 1, 0, false, true}, TCase{true, 2, 3, 1, false, true}, TCase{false, 1, 1, 0, true, true},
          TCase{false, 2, 3, 1, true, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.Formulas << " " << c.XlsStartRow << " " << c.XlsStartCol << " " << c.Merge << " " << c.Big);
        if (c.Big && xls.GetRowCount() < 10) {
            // Strings repeated down the columns under two formats, numbers, line breaks, an empty row.
            for (int32_t row = 10; row <= 5000; ++row) {
                if (row == 2100) continue;
                xls.SetCellValue(row, 1, TCellValue(row * 1.5), row % 4 == 0 ? noZero : 0);
                xls.SetCellValue(row, 2, TCellValue(u"word " + std::u16string(1, u'a' + row % 7)),
                                 row % 3 == 0 ? quoted : 0);
                xls.SetCellValue(row, 3, TCellValue(row % 11 == 0 ? u" two\nlines " : u"  pad "), 0);
                if (row % 13 == 0)
                    xls.SetCellValue(row, 5,
                                     TCellValue::CreateFormula(engine::TFormula::CreateWithResult(u"=A10*2", 30.0)), 0);
            }
        }
        if (c.Merge) {
            xls.SetCellValue(7, 4, TCellValue(u"hidden by the merge"), 0);
            xls.MergeCells(6, 3, 7, 4); // its first cell is empty
        }
        const auto gridCol = [&](int32_t col) { return col - c.XlsStartCol + c.GridStart; };
        const auto gridRow = [&](int32_t row) { return row - c.XlsStartRow + c.GridStart; };
        grid::TStringGrid stored, byCell;
        for (grid::TStringGrid* g : {&stored, &byCell}) {
            g->SetCells(gridCol(5), gridRow(3), u"kept"); // under the blank cell
            TGridExcelImport import;
            import.SetStringGrid(g);
            import.ImportOptions.Formulas = c.Formulas;
            import.ImportOptions.CellFormatting = false;
            import.ImportOptions.Comments = false;
            import.ImportOptions.ClearCells = false;
            import.ImportOptions.LockedCellsAsReadonly = g == &byCell;
            import.LocationOptions.SetGridStartRow(c.GridStart);
            import.LocationOptions.SetGridStartCol(c.GridStart);
            import.LocationOptions.SetXlsStartRow(c.XlsStartRow);
            import.LocationOptions.SetXlsStartCol(c.XlsStartCol);
            import.Import(xls);
        }
        ASSERT_EQ(stored.RowCount(), byCell.RowCount());
        ASSERT_EQ(stored.ColCount(), byCell.ColCount());
        for (int32_t r = 0; r < stored.RowCount(); ++r)
            for (int32_t col = 0; col < stored.ColCount(); ++col)
                EXPECT_TRUE(stored.Cells(col, r) == byCell.Cells(col, r) &&
                            stored.IsMergedCell(col, r) == byCell.IsMergedCell(col, r))
                    << col << "," << r;
        const auto at = [&](int32_t row, int32_t col) { return stored.Cells(gridCol(col), gridRow(row)); };
        EXPECT_EQ(at(3, 5), u"kept");
        EXPECT_EQ(at(4, 6), u"-2.50");
        if (c.Big) {
            EXPECT_EQ(stored.RowCount(), gridRow(5000) + 1);
            EXPECT_EQ(at(4992, 5), c.Formulas ? u"=A10*2" : u"30");
            if (c.XlsStartCol == 1) {
                EXPECT_EQ(at(2100, 1), u"");
                EXPECT_EQ(at(4400, 1), u"6600.00");
                EXPECT_EQ(at(3003, 2), u"<word a>");
                EXPECT_EQ(at(3004, 2), u"word b");
                EXPECT_EQ(at(4411, 3), u"two\r\nlines");
                EXPECT_EQ(at(4412, 3), u"pad");
            }
        }
        EXPECT_EQ(stored.IsMergedCell(gridCol(4), gridRow(7)), c.Merge);
        EXPECT_EQ(at(7, 4), u"");
        EXPECT_EQ(at(4, 3), u"<twice>");
        EXPECT_EQ(at(5, 3), u"<twice>");
        if (c.XlsStartCol > 1) continue;
        EXPECT_EQ(at(4, 2), u"twice");
        EXPECT_EQ(at(3, 2), c.Formulas ? u"=D1+1" : u"2023-03-16");
        EXPECT_EQ(at(4, 1), u"rich text");
        if (c.XlsStartRow > 1) continue;
        EXPECT_EQ(at(1, 1), u"lead and trail");
        EXPECT_EQ(at(2, 1), u"lead and trail");
        EXPECT_EQ(at(2, 2), u"<twice>");
        EXPECT_EQ(at(2, 3), u"twice");
        EXPECT_EQ(at(1, 4), u"2023-03-15");
        EXPECT_EQ(at(1, 6), u"a\r\nb\r\nc\r\nd\r\ne");
    }
}

// A merged range down every row of a wide sheet (a damaged file's shape) is read by the cells the
// rows store and the ranges that start in them, not column by column over the whole width: the
// import ends well within its bound and shows what the file holds.
TEST_F(GridExcel, ImportOfAMergeDownAWideSheetIsBoundedByWhatTheSheetHolds) {
    const sorvelin::testing::TChildOutcome outcome = sorvelin::testing::RunBounded(
        [] {
            TBlankWorkbook xls;
            xls.SetCellValue(1, 1, TCellValue(u"top"), 0);
            xls.SetCellValue(30000, 3, TCellValue(u"low"), 0);
            xls.SetCellValue(30000, 16000, TCellValue(u"far"), 0);
            xls.MergeCells(1, 1, 30000, 2);
            grid::TStringGrid g;
            TGridExcelImport import;
            import.SetStringGrid(&g);
            import.ImportOptions.CellFormatting = false;
            import.ImportOptions.Comments = false;
            import.LocationOptions.SetGridStartRow(0);
            import.LocationOptions.SetGridStartCol(0);
            import.Import(xls);
            if (g.Cells(0, 0) != u"top") return 1;
            if (g.Cells(2, 29999) != u"low") return 2;
            if (g.Cells(15999, 29999) != u"far") return 3;
            if (!g.IsMergedCell(1, 29999)) return 4;
            if (g.IsMergedCell(2, 29999)) return 5;
            return 0;
        },
        4096, 15);
    EXPECT_TRUE(outcome.InTime) << outcome.Seconds << " s";
    EXPECT_EQ(outcome.ExitCode, 0);
}

// A file whose used range is the whole sheet while it stores a few cells, one formatted row and
// column and the sheet's last row formatted (openpyxl wrote it): imported with the cells' looks
// and locked cells read-only, every cell shows its look (a stored cell its own, an empty one its
// row's, else its column's, else the default one, locked as that format says), within a bound set
// by what the file holds rather than by the million rows and sixteen thousand columns it spans.
TEST_F(GridExcel, ImportWithLooksOfAFarUsedRangeIsBoundedByWhatTheFileHolds) {
    const std::string path = (std::filesystem::path(SORVELIN_FIXTURES) / "bridge" / "far_used_range.xlsx").string();
    const sorvelin::testing::TChildOutcome outcome = sorvelin::testing::RunBounded(
        [&path] {
            grid::TStringGrid g;
            TGridExcelImport import;
            import.SetStringGrid(&g);
            import.ImportOptions.LockedCellsAsReadonly = true;
            import.LocationOptions.SetGridStartRow(0);
            import.LocationOptions.SetGridStartCol(0);
            import.ImportFile(engine::ToUtf16(path));
            constexpr platform::TColor yellow = 0x00FFFF, red = 0x0000FF, blue = 0xFF0000;
            const auto look = [&g](int32_t col, int32_t row) { return g.CellProperties(col - 1, row - 1); };
            struct TCase {
                int32_t Col, Row;
                platform::TColor Brush;
                bool ReadOnly;
            };
            const TCase cases[] = {
                {1, 1, platform::clWhite, true},          // stored, default format
                {5, 10, platform::clWhite, true},         // empty, default format: locked
                {3, 10, red, false},                      // empty in the unlocked red column
                {3, 3, yellow, true},                     // the row's format before the column's
                {10, 3, platform::clWhite, true},         // stored empty (its comment's): its own format
                {500, 3, yellow, true},                   // an empty one far along the row
                {16000, 1048576, blue, true},             // the sheet's last row
                {3, 1048575, red, false},                 // the column down to the end
                {16384, 1048576, platform::clWhite, true} // stored: its own format, not the row's
            };
            int code = 10;
            for (const TCase& c : cases) {
                ++code;
                const grid::TCellProperties p = look(c.Col, c.Row);
                if (!g.HasCellProperties(c.Col - 1, c.Row - 1) || p.BrushColor != c.Brush || p.ReadOnly != c.ReadOnly)
                    return code;
            }
            if (g.RowCount() != 1048576 || g.ColCount() != 16384) return 1;
            if (g.Cells(0, 0) != u"first" || !look(1, 1).FontBold) return 2;
            if (g.Cells(16383, 1048575) != u"last") return 3;
            if (look(1, 2).FontBold || look(1, 2).FontName.empty()) return 4;
            // The merge hides the looks of the cells it covers but its first.
            if (g.Cells(1, 4) != u"merged" || g.HasCellProperties(2, 4) || g.HasCellProperties(1, 5)) return 5;
            if (!g.IsComment(9, 2)) return 6;
            // A look written over one cell leaves the others of its block as they were.
            g.CellPropertiesForWrite(499, 2).FontItalic = true;
            if (!look(500, 3).FontItalic || look(501, 3).FontItalic || look(500, 3).BrushColor != yellow) return 7;
            return 0;
        },
        4096, 60);
    EXPECT_TRUE(outcome.InTime) << outcome.Seconds << " s";
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_LT(outcome.MaxRssMb, 1024);
}

TEST_F(GridExcel, ImportFitsOrClipsTheGrid) {
    TBlankWorkbook xls;
    for (int32_t r = 1; r <= 5; ++r)
        xls.SetCellValue(r, 3, TCellValue(r), 0);
    grid::TStringGrid g;
    TGridExcelImport import;
    import.SetStringGrid(&g);
    import.Import(xls); // defaults: workbook A1 is grid cell (1, 1)
    EXPECT_EQ(g.RowCount(), 6);
    EXPECT_EQ(g.ColCount(), 4);
    EXPECT_EQ(g.Cells(3, 5), u"5");
    import.ImportOptions.ResizeGrid = false;
    g.SetRowCount(3);
    import.Import(xls);
    EXPECT_EQ(g.RowCount(), 3);
    EXPECT_EQ(g.Cells(3, 2), u"2");
}

TEST_F(GridExcel, OutlinesRoundTrip) {
    TBlankWorkbook xls;
    for (int32_t r = 1; r <= 6; ++r)
        xls.SetCellValue(r, 1, TCellValue(r), 0);
    xls.SetRowOutlineLevel(2, 5, 1);
    xls.SetRowOutlineLevel(3, 4, 2);
    grid::TStringGrid g;
    TGridExcelImport import;
    import.SetStringGrid(&g);
    import.LocationOptions.SetGridStartRow(0);
    import.LocationOptions.SetGridStartCol(0);
    import.Import(xls);
    EXPECT_EQ(g.GetNodeLevel(0), 1);
    EXPECT_EQ(g.GetNodeSpan(0), 5);
    EXPECT_EQ(g.GetNodeLevel(1), 2);
    EXPECT_EQ(g.GetNodeSpan(1), 3);
    EXPECT_EQ(g.GetNodeLevel(2), -1);

    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    exporter.LocationOptions.SetGridStartRow(0);
    exporter.LocationOptions.SetGridStartCol(0);
    TBlankWorkbook out;
    exporter.Export(out);
    for (int32_t r = 1; r <= 6; ++r)
        EXPECT_EQ(out.GetRowOutlineLevel(r), xls.GetRowOutlineLevel(r)) << r;
}

TEST_F(GridExcel, TabsExportInOrderWithoutNameClash) {
    grid::TGridWorkbook view;
    view.AddSheet(u"Sheet2");
    view.Grid().SetCells(0, 0, u"two");
    view.AddSheet(u"Sheet1");
    view.Grid().SetCells(0, 0, u"one");
    TGridExcelExport exporter;
    exporter.SetGridWorkbook(&view);
    exporter.LocationOptions.SetGridStartRow(0);
    exporter.LocationOptions.SetGridStartCol(0);
    TBlankWorkbook xls;
    exporter.Export(xls);
    ASSERT_EQ(xls.GetSheetCount(), 2);
    EXPECT_EQ(xls.GetSheetName(1), u"Sheet2");
    EXPECT_EQ(xls.GetSheetName(2), u"Sheet1");
    xls.SetActiveSheetIndex(1);
    EXPECT_EQ(xls.GetFormattedCellText(1, 1), u"two");
    xls.SetActiveSheetIndex(2);
    EXPECT_EQ(xls.GetFormattedCellText(1, 1), u"one");
    EXPECT_EQ(view.ActiveSheet(), 1); // the view's active tab is restored
}

TEST_F(GridExcel, SavedTypedCellsReadByOpenpyxl) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    grid::TStringGrid g;
    g.SetColCount(7);
    g.SetRowCount(4);
    g.SetFixedRows(0);
    g.SetFixedCols(0);
    const char16_t* texts[] = {u"12.5", u"TRUE", u"2024-03-01", u"=A1+1", u"<b>x</b>", u"x", u"y"};
    for (int32_t c = 0; c < 7; ++c)
        g.SetCells(c, 0, texts[c]);
    g.MergeCells(0, 1, 3, 2);
    g.HideColumn(5);
    g.SetRowHeights(3, 20);
    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    exporter.LocationOptions.SetGridStartRow(0);
    exporter.LocationOptions.SetGridStartCol(0);
    engine::test::TempFolder dir;
    const auto file = dir.Path / "typed.xlsx";
    exporter.ExportFile(file.u16string());
    const std::string out = sorvelin::testing::PythonReadBack("GridExcelTest/SavedTypedCellsReadByOpenpyxl.py", file);
    // openpyxl marks a number with a date format as type d.
    EXPECT_EQ(out, "n b d f True =A1+1\n['A2:C3'] 14.85\nTrue\n");
}

TEST_F(GridExcel, BigGridsTypeTheirCellsAheadAsOneAtATime) {
    // Past the size where texts are read and typed on worker threads: every cell must come out as
    // when a handler watches the export (which types each cell on its own). The last column's
    // texts differ from row to row, numbers and texts in turn, so texts met before are typed
    // again after others took their place.
    grid::TStringGrid g;
    g.SetColCount(8);
    g.SetRowCount(6000);
    g.SetFixedRows(0);
    g.SetFixedCols(0);
    const char16_t* texts[] = {u"12.5",
                               u"TRUE",
                               u"2024-03-01",
                               u"3/4/2024 10:30",
                               u"12%",
                               u"$1,234.50",
                               u"plain",
                               u"=A1+1",
                               u"<b>x</b>",
                               u"two\r\nlines",
                               u"",
                               u"PRD-00042",
                               u"1E5",
                               u"10:30",
                               u"007",
                               u"0",
                               u"123456789012345",
                               u"1234567890123456",
                               u"www.example.com",
                               u"see <a href=\"http://example.com/a\">a</a>"};
    const int32_t kinds = static_cast<int32_t>(std::size(texts));
    const auto ascii = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
    for (int32_t r = 0; r < g.RowCount(); ++r)
        for (int32_t c = 0; c < g.ColCount(); ++c)
            g.SetCells(c, r,
                       c == 7 ? std::u16string(r % 2 ? u"n" : u"") + ascii(std::to_string(r % 5000))
                              : std::u16string(texts[(r * 3 + c) % kinds]));
    g.MergeCells(1, 1200, 2, 2);

    auto exportWith = [&](bool watched, TXlsFile& xls) {
        TGridExcelExport exporter;
        exporter.SetStringGrid(&g);
        exporter.LocationOptions.SetGridStartRow(0);
        exporter.LocationOptions.SetGridStartCol(0);
        if (watched) exporter.OnExportCell = [](grid::TStringGrid&, bridge::TExportCellEventArgs&) {};
        exporter.Export(xls);
    };
    TBlankWorkbook ahead, single;
    exportWith(false, ahead);
    exportWith(true, single);
    int32_t differences = 0;
    for (int32_t r = 1; r <= g.RowCount(); ++r)
        for (int32_t c = 1; c <= g.ColCount(); ++c) {
            const TCellValue a = ahead.GetCellValueNoXF(r, c), b = single.GetCellValueNoXF(r, c);
            const bool same =
                a.Kind() == b.Kind() && a.ToString() == b.ToString() &&
                ahead.GetXFNumberFormat(ahead.GetCellXF(r, c)) == single.GetXFNumberFormat(single.GetCellXF(r, c)) &&
                ahead.GetFormat(ahead.GetCellXF(r, c)).WrapsText() ==
                    single.GetFormat(single.GetCellXF(r, c)).WrapsText();
            if (!same && ++differences <= 5) ADD_FAILURE() << "row " << r << " col " << c;
        }
    EXPECT_EQ(differences, 0);
    // The texts that hold a link give it, read ahead or not.
    ASSERT_GT(single.GetHyperLinkCount(), 1000);
    ASSERT_EQ(ahead.GetHyperLinkCount(), single.GetHyperLinkCount());
    for (int32_t i = 1; i <= single.GetHyperLinkCount(); i += 97) {
        EXPECT_EQ(ahead.GetHyperLinkCellRange(i).Top, single.GetHyperLinkCellRange(i).Top);
        EXPECT_EQ(ahead.GetHyperLink(i).Address, single.GetHyperLink(i).Address);
    }
    EXPECT_EQ(ahead.GetCellValueNoXF(1, 1).AsNumber(), 12.5);
    EXPECT_EQ(ahead.GetCellMergedBounds(1201, 2).Bottom, 1202);
}

TEST_F(GridExcel, BigGridSavedAsXlsxGivesTheFileOfTheStoredCells) {
    // A big grid saved as xlsx goes to the sheet part without the workbook holding its cells: every
    // part of the file must be the one storing the cells gives (the properties' save time aside).
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    grid::TStringGrid g;
    g.SetColCount(9);
    g.SetRowCount(5000);
    g.SetFixedRows(1);
    g.SetFixedCols(0);
    const char16_t* texts[] = {u"12.5",
                               u"TRUE",
                               u"2024-03-01",
                               u"3/4/2024 10:30",
                               u"12%",
                               u"FALSE",
                               u"$1,234.50",
                               u"plain",
                               u"two\r\nlines",
                               u"",
                               u"PRD-00042",
                               u"1E5",
                               u"10:30",
                               u"-7",
                               u"a\nb",
                               u" padded ",
                               u"www.example.com",
                               u"0",
                               u"007",
                               u"4294967295",
                               u"4294967296",
                               u"123456789012345678",
                               u"0.1",
                               u"1234.56"};
    const int32_t kinds = static_cast<int32_t>(std::size(texts));
    const auto ascii = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
    for (int32_t r = 0; r < g.RowCount(); ++r)
        for (int32_t c = 0; c < g.ColCount(); ++c)
            g.SetCells(c, r,
                       c == 8 ? (r % 7 == 0 ? std::u16string() : ascii("t" + std::to_string(r % 3001)))
                              : std::u16string(texts[(r * 5 + c) % kinds]));
    g.MergeCells(1, 1200, 2, 2);
    g.SetRowHeights(40, 30);
    g.HideColumn(6);
    struct TCase {
        int32_t GridRow, GridCol, SheetRow, SheetCol;
    };
    for (const TCase& at : {TCase{1, 1, 1, 1}, TCase{0, 0, 3, 2}}) {
        SCOPED_TRACE(at.SheetRow);
        TGridExcelExport exporter;
        exporter.SetStringGrid(&g);
        exporter.LocationOptions.SetGridStartRow(at.GridRow);
        exporter.LocationOptions.SetGridStartCol(at.GridCol);
        exporter.LocationOptions.SetXlsStartRow(at.SheetRow);
        exporter.LocationOptions.SetXlsStartCol(at.SheetCol);
        engine::test::TempFolder dir;
        exporter.ExportFile((dir.Path / "streamed.xlsx").u16string());
        // From the template an xlsx export starts from.
        TXlsFile stored(1, true);
        stored.NewFile(1, engine::TExcelFileFormat::v2010);
        exporter.Export(stored);
        stored.SaveFileDefault((dir.Path / "stored.xlsx").u16string());
        const std::string out = sorvelin::testing::PythonReadBack(
            "GridExcelTest/BigGridSavedAsXlsxGivesTheFileOfTheStoredCells.py", dir.Path);
        EXPECT_EQ(out.substr(0, out.rfind('\n', out.size() - 2) + 1), "True\n[]\n") << out;
        EXPECT_GT(std::stoi(out.substr(out.rfind('\n', out.size() - 2) + 1)), 30000) << out;
    }
}

TEST_F(GridExcel, PrintTitlesAndPaletteFollowTheGrid) {
    grid::TStringGrid g;
    g.SetColCount(3);
    g.SetRowCount(5);
    g.SetFixedRows(2);
    g.SetFixedCols(1);
    g.PrintSettings.RepeatFixedRows = true;
    g.PrintSettings.RepeatFixedCols = true;
    const platform::TColor odd = 0x123456; // in no palette
    g.CellPropertiesForWrite(2, 3).BrushColor = odd;
    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    exporter.ExportOptions.UseExcelStandardColorPalette = false;
    TBlankWorkbook xls;
    exporter.Export(xls);

    const engine::TXlsNamedRange titles = xls.GetNamedRange(engine::GetBuiltInName(7), 1);
    EXPECT_EQ(TGridExcelExport::PrintTitles(g), u"=$1:$2, $A:$A");
    EXPECT_EQ(titles.RangeFormula, u"=Sheet1!$1:$2, Sheet1!$A:$A");
    // The grid's colour took a free palette entry; the standard palette stays with the option on.
    bool found = false;
    for (int32_t i = 1; i <= 56; ++i)
        found = found || xls.GetColorPalette(i) == engine::TUIColor::FromTColor(odd);
    EXPECT_TRUE(found);
    TBlankWorkbook standard;
    exporter.ExportOptions.UseExcelStandardColorPalette = true;
    exporter.Export(standard);
    for (int32_t i = 1; i <= 56; ++i)
        EXPECT_NE(standard.GetColorPalette(i), engine::TUIColor::FromTColor(odd));
}

// "Save Excel" starts the workbook from the template of the format chosen: an Open XML file gets
// Calibri 11 and the Office theme (openpyxl reads both), an xls file the binary format's Arial 10
// (xlrd reads it).
TEST_F(GridExcel, SavedWorkbookHasTheDefaultFontOfItsFormat) {
    grid::TStringGrid g;
    g.SetColCount(2);
    g.SetRowCount(2);
    g.SetCells(0, 0, u"a");
    g.SetCells(1, 1, u"b");
    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    engine::test::TempFolder dir;
    exporter.ExportFile((dir.Path / "out.xlsx").u16string());
    exporter.ExportFile((dir.Path / "out.xls").u16string());
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("GridExcelTest/SavedWorkbookHasTheDefaultFontOfItsFormat.py",
                                                    dir.Path / "out.xlsx"),
                  "Calibri 11.0 Office Theme Calibri\n");
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("GridExcelTest/SavedWorkbookHasTheDefaultFontOfItsFormat_2.py",
                                                    dir.Path / "out.xls"),
                  "Arial 200\n");
}

TEST_F(GridExcel, NumbersReadFromAWorkbookAreSavedAsTheyWereRead) {
    // Workbooks openpyxl wrote, in the 1900 and the 1904 date systems, big enough that saving the
    // grid streams its cells: the dates show day first and with their times, the numbers rounded
    // or with separators. Saved, every value is the one the source holds (a date of the 1904
    // system as the same day), in the format it was shown with; a cell whose text was edited is
    // typed anew.
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    engine::test::TempFolder dir;
    ASSERT_EQ(
        sorvelin::testing::PythonReadBack("GridExcelTest/NumbersReadFromAWorkbookAreSavedAsTheyWereRead.py", dir.Path),
        "ok\n");
    for (const char* name : {"d1900", "d1904"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path source = dir.Path / (std::string(name) + ".xlsx");
        grid::TStringGrid g;
        TGridExcelImport importer;
        auto& io = importer.ImportOptions;
        io.Formulas = io.Images = io.Comments = io.CellFormatting = false;
        io.CellSizes = io.PrintOptions = io.Outlines = io.Hyperlinks = false;
        io.ActiveSheet = true;
        importer.LocationOptions.SetGridStartRow(0);
        importer.LocationOptions.SetGridStartCol(0);
        importer.SetStringGrid(&g);
        importer.ImportFile(source.u16string(), u"");
        ASSERT_EQ(g.Cells(0, 2), u"02/01/2024");
        EXPECT_EQ(g.Cells(1, 2), u"2024-01-15 14:31");
        EXPECT_EQ(g.Cells(4, 1), u"1.2");
        g.SetCells(0, 3, u"05/01/2024"); // typed month first (en-US): 1 May
        TGridExcelExport exporter;
        exporter.SetStringGrid(&g);
        exporter.LocationOptions.SetGridStartRow(0);
        exporter.LocationOptions.SetGridStartCol(0);
        const std::filesystem::path saved = dir.Path / (std::string(name) + "_saved.xlsx");
        exporter.ExportFile(saved.u16string());
        const std::string out = sorvelin::testing::PythonReadBack(
            "GridExcelTest/NumbersReadFromAWorkbookAreSavedAsTheyWereRead_2.py", dir.Path, name, name);
        EXPECT_EQ(out, "True [] 2024-05-01 00:00:00\n");
    }
}

// A grid reaching past the last row or column of the format's sheets is refused with what the
// format holds, before its sizes or cells are written, whether its cells would go cell by cell or
// streamed into an xlsx; the file the user chose keeps what it held (before, the sizes came first
// and the engine said "Invalid row index: 1048577", "Invalid column index: 16385" or "Range check
// error"). The last row and column each format holds are saved, as xlrd reads them.
TEST_F(GridExcel, AGridPastTheSheetLimitsSaysWhatTheFormatHolds) {
    struct TCase {
        const char* File;
        int32_t Rows, Cols, SheetRow, SheetCol;
        const char16_t* Message;
    };
    const TCase cases[] = {
        {"rows.xlsx", 2, 1, 1048576, 1,
         u"Too many rows (1048577): The maximum number of rows supported by this file format is 1048576."},
        {"cols.xlsx", 1, 2, 1, 16384,
         u"Too many columns (16385): The maximum number of columns supported by this file format is 16384."},
        {"rows.xls", 3, 1, 65535, 1,
         u"Too many rows (65537): The maximum number of rows supported by this file format is 65536."},
        {"cols.xls", 1, 257, 1, 1,
         u"Too many columns (257): The maximum number of columns supported by this file format is 256."},
        // Big enough for the streamed xlsx save and for the read-ahead of the cells.
        {"many_rows.xlsx", 40000, 1, 1048576 - 39998, 1,
         u"Too many rows (1048577): The maximum number of rows supported by this file format is 1048576."},
        {"many_cols.xlsx", 40, 16385, 1, 1,
         u"Too many columns (16385): The maximum number of columns supported by this file format is 16384."},
        {"many_rows.xls", 65537, 2, 1, 1,
         u"Too many rows (65537): The maximum number of rows supported by this file format is 65536."},
    };
    engine::test::TempFolder dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::filesystem::path target = dir.Path / c.File;
        {
            std::ofstream old(target, std::ios::binary);
            old << "what the file held";
        }
        grid::TStringGrid g;
        g.SetColCount(c.Cols);
        g.SetRowCount(c.Rows);
        g.SetCells(0, 0, u"first");
        g.SetCells(c.Cols - 1, c.Rows - 1, u"last");
        g.SetColWidths(c.Cols - 1, 100);
        g.SetRowHeights(c.Rows - 1, 40);
        TGridExcelExport exporter;
        exporter.SetStringGrid(&g);
        exporter.LocationOptions.SetGridStartRow(0);
        exporter.LocationOptions.SetGridStartCol(0);
        exporter.LocationOptions.SetXlsStartRow(c.SheetRow);
        exporter.LocationOptions.SetXlsStartCol(c.SheetCol);
        EXPECT_EQ(MessageOf([&] { exporter.ExportFile(target.u16string()); }), c.Message);
        std::ifstream in(target, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "what the file held");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), &c - cases + 1)
            << "nothing is left beside the file";
    }
    for (const char* name : {"corner.xls", "corner.xlsx"}) {
        SCOPED_TRACE(name);
        const bool xls = std::string(name).ends_with(".xls");
        grid::TStringGrid g;
        g.SetColCount(1);
        g.SetRowCount(1);
        g.SetCells(0, 0, u"corner");
        TGridExcelExport exporter;
        exporter.SetStringGrid(&g);
        exporter.LocationOptions.SetGridStartRow(0);
        exporter.LocationOptions.SetGridStartCol(0);
        exporter.LocationOptions.SetXlsStartRow(xls ? 65536 : 1048576);
        exporter.LocationOptions.SetXlsStartCol(xls ? 256 : 16384);
        exporter.ExportFile((dir.Path / name).u16string());
        if (::sorvelin::testing::HaveOracle(xls ? "python3-xlrd" : "python3-openpyxl"))
            EXPECT_EQ(sorvelin::testing::PythonReadBack(
                          xls ? "GridExcelTest/CornerXls.py" : "GridExcelTest/CornerXlsx.py", dir.Path / name),
                      xls ? "65536 256 corner\n" : "1048576 16384 corner\n");
    }
}

TEST_F(GridExcel, TextsBooleansAndErrorsReadFromAWorkbookAreSavedAsTheyWereRead) {
    // Workbooks openpyxl wrote, big enough (8000 rows of 5 cells) that saving the grid streams its
    // cells unless a cell holds an error: texts that typing would read as numbers, dates, Booleans or formulas stay
    // texts, Booleans and errors stay what they are. A cell whose text was edited is typed anew.
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    engine::test::TempFolder dir;
    ASSERT_EQ(sorvelin::testing::PythonReadBack("GridExcelTest/TextsBooleansAndErrorsWorkbooks.py", dir.Path), "ok\n");
    for (const char* name : {"streamed", "stored"}) {
        SCOPED_TRACE(name);
        grid::TStringGrid g;
        TGridExcelImport importer;
        auto& io = importer.ImportOptions;
        io.Formulas = io.Images = io.Comments = io.CellFormatting = false;
        io.CellSizes = io.PrintOptions = io.Outlines = io.Hyperlinks = false;
        io.ActiveSheet = true;
        importer.LocationOptions.SetGridStartRow(0);
        importer.LocationOptions.SetGridStartCol(0);
        importer.SetStringGrid(&g);
        importer.ImportFile((dir.Path / (std::string(name) + ".xlsx")).u16string(), u"");
        ASSERT_EQ(g.Cells(0, 3), u"00002");
        g.SetCells(0, 3, u"00007"); // edited: typed as the number 7
        TGridExcelExport exporter;
        exporter.SetStringGrid(&g);
        exporter.LocationOptions.SetGridStartRow(0);
        exporter.LocationOptions.SetGridStartCol(0);
        exporter.ExportFile((dir.Path / (std::string(name) + "_saved.xlsx")).u16string());
        const std::string out = sorvelin::testing::PythonReadBack("GridExcelTest/TextsBooleansAndErrorsCompared.py",
                                                                  dir.Path / (std::string(name) + ".xlsx"),
                                                                  dir.Path / (std::string(name) + "_saved.xlsx"));
        EXPECT_EQ(out, "True [] n 7\n");
    }
}
