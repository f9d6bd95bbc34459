// Pictures, comments, check boxes, hyperlinks and hidden rows between the grid and workbooks:
// a workbook another program wrote imported with them, a grid holding them exported and read
// back by other programs and by the import, raw numbers, and the export's events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bridge/CellPictures.h"
#include "bridge/GridExcelExport.h"
#include "bridge/GridExcelImport.h"
#include "engine/api/Objects.h"
#include "engine/api/TextMeasure.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/ObjectProperties.h"
#include "grid/StringGrid.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin;
using bridge::TGridExcelExport;
using bridge::TGridExcelImport;

namespace {

class GridExcelObjects : public ::testing::Test {
protected:
    void SetUp() override {
        engine::SetCurrentCulture(u"en-US", engine::TFormatSettings::DefaultCurrent());
        engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    }
    void TearDown() override { engine::SetCurrentGraphicsFactory(nullptr); }
};

const sorvelin::testing::TFixtureFolder Fixture("bridge");

void ImportAt00(TGridExcelImport& importer, grid::TStringGrid& grid) {
    importer.SetStringGrid(&grid);
    importer.LocationOptions.SetGridStartRow(0);
    importer.LocationOptions.SetGridStartCol(0);
}

platform::TBitmap Square(int32_t size, uint32_t color) {
    platform::TBitmap b;
    b.Width = b.Height = size;
    b.Pixels.assign(static_cast<size_t>(size) * size, color);
    return b;
}

// A grid of 4 x 6 cells without fixed parts holding one of each object, row 4 hidden.
void FillObjectGrid(grid::TStringGrid& g) {
    g.SetColCount(4);
    g.SetRowCount(6);
    g.SetFixedRows(0);
    g.SetFixedCols(0);
    g.SetCells(0, 0, u"Noted");
    g.AddComment(0, 0, u"Line one\r\nline two");
    g.SetCells(1, 0, u"<a href = \"https://example.com/html\">Html link</a>");
    g.SetCells(2, 0, u"https://example.com/plain");
    g.CellPropertiesForWrite(0, 2).Picture = std::make_shared<platform::TBitmap>(Square(20, 0xFF00FF00));
    g.CellPropertiesForWrite(2, 2).CellType = grid::TCellType::ctCheckBox;
    g.CellPropertiesForWrite(2, 2).CheckState = grid::TCheckState::csChecked;
    g.SetCells(0, 4, u"hidden");
    g.HideRow(4);
    g.SetCells(0, 5, u"last");
}

} // namespace

// A workbook xlsxwriter wrote, and LibreOffice's xls copy of it: the picture, both comments, both
// links, the red first run, and raw numbers, dates and formulas as the options ask.
TEST_F(GridExcelObjects, ImportsTheObjectsOfAnotherProgramsWorkbook) {
    for (const char* name : {"objects.xlsx", "objects.xls"}) {
        SCOPED_TRACE(name);
        grid::TStringGrid g;
        TGridExcelImport importer;
        ImportAt00(importer, g);
        importer.ImportFile(Fixture(name).u16string());
        EXPECT_EQ(g.GetComment(0, 0), u"First note");
        EXPECT_EQ(g.GetComment(3, 2), u"Second note");
        EXPECT_EQ(g.Cells(2, 0), u"<a href = \"https://example.com/a\">Site A</a>");
        EXPECT_EQ(g.Cells(3, 0), u"<a href = \"https://example.com/b\">Site B</a>");
        EXPECT_EQ(g.CellProperties(0, 1).FontColor, platform::TColor(0x0000FF)); // red as blue-green-red
        const auto picture = g.GetPicture(1, 3);
        ASSERT_TRUE(picture) << "no picture at B4";
        EXPECT_GT(picture->Width, 1);
        EXPECT_GT(picture->Height, 1);

        // Formulas on: the formula stays a formula even with raw numbers; off: its result goes raw.
        grid::TStringGrid raw;
        TGridExcelImport rawImporter;
        ImportAt00(rawImporter, raw);
        rawImporter.ImportOptions.IgnoreNumericFormat = true;
        raw.FloatFormat = u"%g";
        rawImporter.ImportFile(Fixture(name).u16string());
        EXPECT_EQ(raw.Cells(0, 2), u"1234.5");
        EXPECT_EQ(raw.Cells(1, 2), u"1/1/2024");
        EXPECT_EQ(raw.Cells(2, 2), u"=A3*2");
        rawImporter.ImportOptions.Formulas = false;
        rawImporter.ImportFile(Fixture(name).u16string());
        EXPECT_EQ(raw.Cells(2, 2), u"2469");
    }
}

// The grid's picture, comment, check box and two links go out to xlsx and xls; the hidden row goes
// out hidden; openpyxl, xlrd and LibreOffice find them, and the import brings them back.
TEST_F(GridExcelObjects, ExportedObjectsReadByOtherProgramsAndImportedBack) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    grid::TStringGrid g;
    FillObjectGrid(g);
    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    exporter.LocationOptions.SetGridStartRow(0);
    exporter.LocationOptions.SetGridStartCol(0);
    exporter.ExportOptions.HiddenRows = true;
    engine::test::TempFolder dir;
    const auto xlsx = dir.Path / "objects.xlsx";
    const auto xls = dir.Path / "objects.xls";
    exporter.ExportFile(xlsx.u16string());
    exporter.ExportFile(xls.u16string());

    EXPECT_EQ(sorvelin::testing::PythonReadBack(
                  "GridExcelObjectsTest/ExportedObjectsReadByOtherProgramsAndImportedBack.py", xlsx),
              "1 2 0 'Line one\\nline two'\nhttps://example.com/html https://example.com/plain hidden True\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack(
                  "GridExcelObjectsTest/ExportedObjectsReadByOtherProgramsAndImportedBack_2.py", xls),
              "'Line one\\nline two' ['https://example.com/html', 'https://example.com/plain']\n1 hidden\n");

    // Both files keep the check box, ticked; LibreOffice reads the xls's picture and check box: its
    // xlsx copy holds both.
    for (const auto& file : {xls, xlsx}) {
        SCOPED_TRACE(file.string());
        engine::TXlsFile saved;
        saved.OpenFileDefault(file.u16string());
        ASSERT_EQ(saved.GetObjectCount(), 2);
        EXPECT_EQ(saved.GetCheckBoxState(saved.ImageIndexToObjectIndex(1) == 1 ? 2 : 1), 1);
    }
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        sorvelin::testing::SofficeConvert(dir.Path / "profile", "xlsx:Calc MS Excel 2007 XML", dir.Path / "lo",
                                          {dir.Path / "objects.xls"});
        EXPECT_EQ(sorvelin::testing::PythonReadBack("GridExcelObjectsTest/LibreOfficeKeepsPictureAndControl.py",
                                                    dir.Path / "lo" / "objects.xlsx"),
                  "True True\n");
    }

    for (const auto& file : {xlsx, xls}) {
        SCOPED_TRACE(file.string());
        grid::TStringGrid back;
        TGridExcelImport importer;
        ImportAt00(importer, back);
        importer.ImportFile(file.u16string());
        EXPECT_EQ(back.GetComment(0, 0), u"Line one\nline two");
        EXPECT_EQ(back.Cells(1, 0), u"<a href = \"https://example.com/html\">Html link</a>");
        EXPECT_EQ(back.Cells(2, 0), u"<a href = \"https://example.com/plain\">https://example.com/plain</a>");
        const auto picture = back.GetPicture(0, 2);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Pixel(picture->Width / 2, picture->Height / 2), 0xFF00FF00u);
    }
}

// Without HiddenRows a hidden row is left out and the rows below move up; with the option off the
// objects stay out too.
TEST_F(GridExcelObjects, OptionsOffLeaveObjectsAndHiddenRowsOut) {
    grid::TStringGrid g;
    FillObjectGrid(g);
    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    exporter.LocationOptions.SetGridStartRow(0);
    exporter.LocationOptions.SetGridStartCol(0);
    auto& o = exporter.ExportOptions;
    o.Images = o.Comments = o.Checkboxes = false;
    o.Hyperlinks = bridge::THyperlinkExportMode::None;
    engine::TXlsFile xls(1, true);
    exporter.Export(xls);
    EXPECT_EQ(xls.GetImageCount(), 0);
    EXPECT_EQ(xls.GetObjectCount(), 0);
    EXPECT_EQ(xls.GetCommentRowCount(), 0);
    EXPECT_EQ(xls.GetHyperLinkCount(), 0);
    EXPECT_EQ(xls.GetFormattedCellText(5, 1), u"last");
    EXPECT_FALSE(xls.GetRowHidden(5));
}

// The comment handler changes the text and the box; the border handler adds a side; the picture sits
// ImageMargin from the cell's corner; progress comes after every cell.
TEST_F(GridExcelObjects, ExportEventsAndImageMargin) {
    grid::TStringGrid g;
    FillObjectGrid(g);
    TGridExcelExport exporter;
    exporter.SetStringGrid(&g);
    exporter.LocationOptions.SetGridStartRow(0);
    exporter.LocationOptions.SetGridStartCol(0);
    exporter.ImageMargin = {7, 0};
    exporter.OnExportComment = [](grid::TStringGrid&, bridge::TExportCommentEventArgs& e) {
        e.Comment = engine::TRichString(u"changed at " + std::u16string(1, char16_t(u'0' + e.XlsRow)));
        e.Properties->SetAnchor(engine::TClientAnchor::Create(0, 10, 0, 5, 0, 12, 0, 7, 0));
    };
    exporter.OnGetCellBorderProp = [](const grid::TStringGrid&, int32_t row, int32_t col, bridge::TCellBorderPen&,
                                      bridge::TCellBorderPen& top, bridge::TCellBorderPen&, bridge::TCellBorderPen&) {
        if (row == 5 && col == 0) top = {true, platform::TColor(0x0000FF)};
    };
    int32_t calls = 0;
    exporter.OnProgress = [&](void*, bridge::TExportProgressEventArgs& a) {
        ++calls;
        EXPECT_EQ(a.FRowTot, 5);
    };
    engine::TXlsFile xls(1, true);
    exporter.Export(xls);
    EXPECT_EQ(xls.GetComment(1, 1).Value(), u"changed at 1");
    EXPECT_EQ(xls.GetCommentProperties(1, 1)->GetAnchor().Row1, 10);
    EXPECT_EQ(xls.GetEffectiveCellFormat(5, 1).Borders.Top.Style, static_cast<int32_t>(engine::TDvrBorderStyle::Thin));
    EXPECT_EQ(xls.GetEffectiveCellFormat(5, 2).Borders.Top.Style, 0);
    // After every cell but the covered ones of a merge: 4 columns x 5 shown rows (the hidden one is left out).
    EXPECT_EQ(calls, 20);
    const engine::TClientAnchor anchor = xls.GetImageProperties(1)->GetAnchor();
    EXPECT_EQ(anchor.Row1, 3); // A3
    EXPECT_EQ(anchor.Col1, 1);
    EXPECT_GT(anchor.GetDx1(), 0);
    EXPECT_EQ(anchor.GetDy1(), 0);
}

// Hidden rows and comments follow rows removed and inserted above them.
TEST(GridHiddenRowsAndComments, FollowRemovedAndInsertedRows) {
    grid::TStringGrid g;
    g.SetRowCount(10);
    g.HideRow(5);
    g.AddComment(1, 6, u"note");
    g.RemoveRows(2, 2);
    EXPECT_TRUE(g.IsHiddenRow(3));
    EXPECT_FALSE(g.IsHiddenRow(5));
    EXPECT_EQ(g.GetComment(1, 4), u"note");
    g.InsertRows(0, 1);
    EXPECT_TRUE(g.IsHiddenRow(4));
    EXPECT_EQ(g.GetComment(1, 5), u"note");
    g.AddComment(1, 5, u"");
    EXPECT_FALSE(g.IsComment(1, 5));
    g.SetRowCount(3);
    EXPECT_EQ(g.NumHiddenRows(), 0);
}

// Pictures in and out: PNG round trip, a JPEG read, damaged or unknown data refused.
TEST(CellPictures, DecodeEncodeAndRefuse) {
    platform::TBitmap square = Square(5, 0x80FF0000);
    platform::TBitmap back;
    ASSERT_TRUE(bridge::DecodePicture(bridge::EncodeBitmapAsPng(square), engine::TXlsImgType::Png, back));
    EXPECT_EQ(back.Width, 5);
    EXPECT_EQ(back.Pixels, square.Pixels);

    std::ifstream in(std::filesystem::path(SORVELIN_FIXTURES) / "engine/images/picture.jpg", std::ios::binary);
    const std::vector<uint8_t> jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_TRUE(bridge::DecodePicture(jpeg, engine::TXlsImgType::Jpeg, back));
    EXPECT_GT(back.Width, 0);

    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 3));
    EXPECT_FALSE(bridge::DecodePicture(cut, engine::TXlsImgType::Png, back));
    EXPECT_FALSE(bridge::DecodePicture(jpeg, engine::TXlsImgType::Emf, back)); // a metafile type is not drawn here
    EXPECT_FALSE(bridge::DecodePicture({}, engine::TXlsImgType::Jpeg, back));
    EXPECT_TRUE(bridge::StretchBitmap(square, 1 << 13, 1 << 13).Empty()); // past the limit
    EXPECT_EQ(bridge::StretchBitmap(square, 10, 2).Pixel(9, 1), 0x80FF0000u);
}
