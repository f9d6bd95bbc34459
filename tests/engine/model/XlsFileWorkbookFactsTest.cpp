// What the workbook object tells about a workbook beyond its cells: the kept
// objects of a sheet, the palette colours in use, the measured default font,
// the printed page, and displayed values that follow the sheet's window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formats/FontRecord.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/CellList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadSheets;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder Fixture("engine/api");

TEST(XlsFileWorkbookFacts, KeptObjectsOfASheetAreCounted) {
    // Two hyperlinks, a conditional format, a picture, a text box and a comment,
    // written by another program.
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Fixture("objects.xls").string()));
    EXPECT_EQ(file.GetHyperLinkCount(), 2);
    EXPECT_EQ(file.GetConditionalFormatCount(), 1);
    EXPECT_EQ(file.GetImageCount(), 1);
    // The comment's box is not an object of its own.
    EXPECT_EQ(file.GetObjectCount(), 2);

    TXlsFile empty(1, true);
    EXPECT_EQ(empty.GetHyperLinkCount(), 0);
    EXPECT_EQ(empty.GetConditionalFormatCount(), 0);
    EXPECT_EQ(empty.GetImageCount(), 0);
    EXPECT_EQ(empty.GetObjectCount(), 0);
    TXlsFile none;
    ExpectEngineError([&] { none.GetObjectCount(); }, TEngineError::NoOpenFile, u"There is no open file.");
}

TEST(XlsFileWorkbookFacts, UsedPaletteColoursComeFromFormatsAndFonts) {
    TXlsFile file(1, true);
    TDvrFormat format = file.GetFormat(0);
    format.Font.Color = TExcelColor::FromIndex(10);
    format.FillPattern.Pattern = TDvrPatternStyle::Solid;
    format.FillPattern.FgColor = TExcelColor::FromIndex(20);
    file.SetCellNumber(1, 1, 5, file.AddFormat(format));
    // A font only rich text uses.
    TDvrFont runFont = file.GetFormat(0).Font;
    runFont.Color = TExcelColor::FromIndex(33);
    file.AddFont(runFont);

    const std::vector<bool> used = file.GetUsedPaletteColors();
    ASSERT_EQ(used.size(), 57u);
    EXPECT_TRUE(used[10]);
    EXPECT_TRUE(used[20]);
    EXPECT_TRUE(used[33]);
    EXPECT_FALSE(used[30]);
    EXPECT_FALSE(used[56]);
}

TEST(XlsFileWorkbookFacts, CachedFontWidthBelongsToTheWorkbook) {
    TXlsFile file(1, true);
    TCachedFontWidth cache;
    cache.Set(file.GetDefaultFont(), 100, 7, 7, 3);
    file.SetCachedFontWidth(cache);
    std::unique_ptr<TExcelFile> view = file.CreateShallowCopy();
    EXPECT_TRUE(static_cast<TXlsFile&>(*view).GetCachedFontWidth().Matches(file.GetDefaultFont(), 100));
    // A workbook made anew has measured nothing.
    file.NewFile(1, TExcelFileFormat::v2003);
    EXPECT_FALSE(file.GetCachedFontWidth().Matches(file.GetDefaultFont(), 100));
}

TEST(XlsFileWorkbookFacts, DisplayedZerosFollowTheSheetsWindow) {
    TXlsFile file(2, true);
    file.SetActiveSheetIndex(2);
    file.SetCellNumber(1, 1, 0, -1);
    file.SetActiveSheetIndex(1);
    file.SetCellNumber(1, 1, 0, -1);
    file.SetCellNumber(2, 1, 5, -1);
    file.SetHideZeroValues(true);
    EXPECT_EQ(file.GetFormattedCellText(1, 1), u"");
    EXPECT_EQ(file.GetFormattedCellText(2, 1), u"5");
    EXPECT_EQ(file.GetCellAsHtml(1, 1, THtmlVersion::Html4, false), u"");
    // The other sheet shows its zeros.
    TUIColor color;
    EXPECT_EQ(file.GetFormattedCellTextOnSheet(2, 1, 1, color), u"0");
    file.SetHideZeroValues(false);
    EXPECT_EQ(file.GetFormattedCellText(1, 1), u"0");
}

TEST(XlsFileWorkbookFacts, ArrayFormulaTextBecomesAnArrayFormula) {
    TXlsFile file(1, true);
    file.SetCellNumber(1, 2, 1, -1);
    file.SetCellNumber(2, 2, 2, -1);
    file.SetCellValue(1, 1, TCellValue(TFormula::Create(u"{=SUM(B1:B2*2)}")), -1);
    file.SetCellValue(2, 1, TCellValue(TFormula::Create(u"=SUM(B1:B2)")), -1);
    TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells();
    const TFormulaRecord* array = cells.GetCell(0, 0).AsFormulaRecord();
    ASSERT_NE(array, nullptr);
    EXPECT_NE(array->GetArrayRecord(), nullptr);
    const TFormulaRecord* plain = cells.GetCell(1, 0).AsFormulaRecord();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetArrayRecord(), nullptr);
    file.Recalc(true);
    EXPECT_DOUBLE_EQ(file.GetCellValueNoXF(1, 1).AsFormula().Result.AsNumber(), 6);
}

// ---- the printed page ----

// Printer-driver data: two zero bytes, then a device mode whose fields word,
// paper code, length and width (tenths of a millimetre) are set.
TPrinterDriverSettings DriverData(std::uint16_t fields, std::uint16_t paper, std::int16_t length, std::int16_t width) {
    TPrinterDriverSettings settings;
    settings.Data.assign(160, 0);
    auto put = [&](std::size_t at, std::uint16_t value) {
        settings.Data[at] = static_cast<std::uint8_t>(value);
        settings.Data[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    settings.Data[2] = 'P';
    put(74, fields);
    put(80, paper);
    put(82, static_cast<std::uint16_t>(length));
    put(84, static_cast<std::uint16_t>(width));
    return settings;
}

TEST(XlsFileWorkbookFacts, PaperDimensionsFromTheTableOrThePrinterDriver) {
    const double a4Width = 21000 / 25.4, a4Height = 29700 / 25.4;
    struct Case {
        const char* What;
        std::int32_t Code;
        TPrinterDriverSettings Driver;
        std::u16string Name;
        double Width, Height;
    };
    const Case cases[] = {
        {"a code the table knows", 9, {}, u"A4", a4Width, a4Height},
        {"unknown code, no driver data", 200, {}, u"", 0, 0},
        {"unknown code, the driver names A4", 200, DriverData(0x2, 9, 0, 0), u"A4", a4Width, a4Height},
        {"unknown code, the driver names an unknown one", 200, DriverData(0x2, 201, 0, 0), u"", 0, 0},
        {"unknown code, custom size", 200, DriverData(0x2 | 0x4 | 0x8, 9, 1000, 500), u"Custom", 5000 / 25.4,
         10000 / 25.4},
        {"unknown code, a width that is not positive", 200, DriverData(0x2 | 0x8, 9, 0, -5), u"", 0, 0},
        {"driver data without its leading zeros", 200,
         [] {
             TPrinterDriverSettings s = DriverData(0x2, 9, 0, 0);
             s.Data[0] = 1;
             return s;
         }(),
         u"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TXlsFile file(1, true);
        file.SetPrintPaperSize(c.Code);
        if (!c.Driver.Data.empty()) file.SetPrinterDriverSettings(c.Driver);
        const TPaperDimensions paper = file.GetPrintPaperDimensions();
        EXPECT_EQ(paper.PaperName, c.Name);
        EXPECT_NEAR(paper.Width, c.Width, 0.01);
        EXPECT_NEAR(paper.Height, c.Height, 0.01);
    }
}

TEST(XlsFileWorkbookFacts, PrintFitScalesThePartOfTheSheetToThePage) {
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    TXlsFile file(1, true);
    ExpectEngineError([&] { file.CalcPrintFit(101, 100); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"PercentOfUsedSheet\": 101 is not on the range 0 - 100");
    ExpectEngineError([&] { file.CalcPrintFit(100, 49); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"PageScale\": 49 is not on the range 50 - 100");
    // Nothing used, or a little that fits: no reduction.
    EXPECT_EQ(file.CalcPrintFit(100, 100), 100);
    file.SetCellNumber(3, 3, 1, -1);
    EXPECT_EQ(file.CalcPrintFit(100, 100), 100);

    // Twenty columns of the default width on Letter inside the default margins
    // (the template's default font, Arial 10, measures 7 pixels a digit).
    file.SetCellNumber(20, 20, 1, -1);
    const std::int32_t whole = file.CalcPrintFit(100, 100);
    EXPECT_EQ(whole, 47);
    EXPECT_EQ(file.CalcPrintFit(100, 50), 23);
    EXPECT_EQ(file.CalcPrintFit(50, 100), 95);
    EXPECT_EQ(file.CalcPrintFitArea(TXlsCellRange::Create(1, 1, 20, 5), 100, 100), 100);
    // Hidden columns take no room; landscape gives more.
    file.SetColHiddenRange(11, 20, true);
    EXPECT_EQ(file.CalcPrintFit(100, 100), 95);
    file.SetColHiddenRange(11, 20, false);
    file.SetPrintLandscape(true);
    EXPECT_GT(file.CalcPrintFit(100, 100), whole);
    // Rows count too: a long sheet is scaled to fit down the page.
    file.SetPrintLandscape(false);
    file.SetCellNumber(1000, 1, 1, -1);
    EXPECT_EQ(file.CalcPrintFit(100, 100), 10);
}

} // namespace

namespace {

using namespace sorvelin::engine;
namespace fs = std::filesystem;
using sorvelin::engine::test::TempFolder;

fs::path MadeCase(const char* name) {
    return fs::path(SORVELIN_CASES) / "made" / name;
}

// openpyxl writes no fileVersion, which stands for the first xlsx version: a sheet inserted into its
// workbook is made from the xlsx template, whose rows openpyxl reads as 15 points high.
TEST(XlsFileFactsFromOtherWriters, ASheetInsertedIntoAnXlsxTakesTheXlsxTemplate) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(MadeCase("dxfbold.xlsx").string()));
    EXPECT_EQ(file.GetLastSavedVersion(), TExcelFileFormat::v2007);
    file.InsertAndCopySheets(0, 2, 1, nullptr);
    TempFolder folder;
    file.SaveFileDefault(ToUtf16((folder.Path / "inserted.xlsx").string()));
    EXPECT_EQ(
        sorvelin::testing::RunProgram({sorvelin::testing::kPython3, "-c",
                                       "import openpyxl,sys; print(openpyxl.load_workbook(sys.argv[1]).worksheets[1]"
                                       ".sheet_format.defaultRowHeight)",
                                       (folder.Path / "inserted.xlsx").string()}),
        "15.0\n");
}

// A sheet and a workbook protected with SHA-512 hashes (openpyxl) stay protected in an xls, which
// holds no such hash; each password left out is traced.
TEST(XlsFileFactsFromOtherWriters, HashedPasswordsLeftOutOfAnXlsAreTracedAndProtectionStays) {
    std::vector<std::u16string> leftOut;
    SetOnTrace([&](const TDevuRerErrorInfo& info) {
        if (info.ErrorKind == TErrorKind::SaveLeftOut)
            leftOut.push_back(static_cast<const TSaveLeftOutError&>(info).What);
    });
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(MadeCase("hashprot.xlsx").string()));
    TempFolder folder;
    file.SaveFileDefault(ToUtf16((folder.Path / "protected.xls").string()));
    SetOnTrace(nullptr);
    EXPECT_EQ(leftOut, (std::vector<std::u16string>{u"workbook password", u"sheet password"}));
    TXlsFile xls;
    xls.OpenFileDefault(ToUtf16((folder.Path / "protected.xls").string()));
    EXPECT_TRUE(xls.GetSheetProtectionOptions().Contents);
}

// A validation over a block that moves in two pieces lands as one range again.
TEST(XlsFileFactsFromOtherWriters, AValidationMovedInPiecesIsJoinedAgain) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TDataValidationInfo info;
    info.ValidationType = 1;
    info.FirstFormula = u"=1";
    info.SecondFormula = u"=10";
    file.AddDataValidation(TXlsCellRange::Create(1, 1, 3, 3), info);
    file.MoveRange(TXlsCellRange::Create(1, 1, 3, 3), 5, 2, 4, false);
    const std::vector<TXlsCellRange> ranges = file.GetDataValidationRanges(1);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].RowCount(), 3);
    EXPECT_EQ(ranges[0].ColCount(), 3);
}

} // namespace
