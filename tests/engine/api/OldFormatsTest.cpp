// Excel 2, 3 and 4 worksheets (tests/fixtures/engine/xls/old_biff, written by
// make_old_biff.py, which proves each readable by xlrd and keeps LibreOffice's
// CSV of it) and Pocket Excel files: what opens, and the damaged files refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;

namespace {

const sorvelin::testing::TFixtureFolder OldFormatsFixture("engine/xls/old_biff");

std::vector<std::vector<std::string>> ReadCsv(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, ','))
            cells.push_back(cell);
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        rows.push_back(cells);
    }
    return rows;
}

// The cell as LibreOffice's CSV writes it: numbers in their shortest form, booleans as 1 and 0.
std::string Plain(TXlsFile& file, std::int32_t row, std::int32_t col) {
    TCellValue v = file.GetCellValueNoXF(row, col);
    if (v.IsFormula()) v = TCellValue::FromSingleFormulaValue(v.AsFormula().Result);
    if (v.IsString()) return ToUtf8(v.StringValueText());
    if (v.IsBoolean()) return v.AsBoolean() ? "1" : "0";
    if (v.IsNumber()) {
        std::ostringstream s;
        s << v.AsNumber();
        return s.str();
    }
    return "";
}

std::optional<TEngineError> OpenError(TXlsFile& file, const std::vector<std::uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    try {
        file.OpenStreamDefault(stream);
    } catch (const EDevuRerException& e) {
        return e.Error();
    }
    return std::nullopt;
}

void Put16(std::vector<std::uint8_t>& out, std::int32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A version-1 Pocket Excel file written by hand: two custom formats, a font, two
// cell formats (the second using the second custom format), one sheet "Data" with
// a text, a number in the second format and a row 20 pixels high.
std::vector<std::uint8_t> HandMadeVersion1() {
    std::vector<std::uint8_t> f;
    const auto bof = [&](std::int32_t type) {
        f.push_back(9);
        Put16(f, 9);
        Put16(f, type);
    };
    bof(5);
    for (const char* text : {"0.0", "0.000"}) {
        f.push_back(30);
        f.push_back(static_cast<std::uint8_t>(std::strlen(text)));
        f.insert(f.end(), text, text + std::strlen(text));
    }
    f.push_back(49); // font: 10 points, automatic colour, "Tahoma"
    Put16(f, 200);
    Put16(f, 0);
    f.push_back(0x80);
    f.push_back(0);
    Put16(f, 400);
    for (int i = 0; i < 6; ++i)
        f.push_back(0);
    f.push_back(6);
    f.insert(f.end(), {'T', 'a', 'h', 'o', 'm', 'a'});
    for (std::int32_t format : {0, 234}) {
        f.push_back(224);
        std::vector<std::uint8_t> xf(22, 0);
        xf[4] = static_cast<std::uint8_t>(format);
        xf[5] = static_cast<std::uint8_t>(format >> 8);
        xf[14] = 255;
        f.insert(f.end(), xf.begin(), xf.end());
    }
    f.push_back(133);
    f.push_back(0);
    f.push_back(4);
    f.insert(f.end(), {'D', 'a', 't', 'a'});
    f.push_back(10);
    bof(16);
    f.push_back(8); // row 1: 20 pixels
    Put16(f, 0);
    Put16(f, 20);
    Put16(f, 0);
    Put16(f, 0);
    f.push_back(4); // A1 "Hi there"
    Put16(f, 0);
    f.push_back(0);
    Put16(f, 0);
    Put16(f, 8);
    f.insert(f.end(), {'H', 'i', ' ', 't', 'h', 'e', 'r', 'e'});
    f.push_back(3); // B1 2.5 in the second cell format
    Put16(f, 0);
    f.push_back(1);
    Put16(f, 1);
    const double number = 2.5;
    std::uint8_t raw[8];
    std::memcpy(raw, &number, 8);
    f.insert(f.end(), raw, raw + 8);
    f.push_back(10);
    return f;
}

} // namespace

class OldBiffFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(OldBiffFixture, OpensWithTheValuesOtherProgramsRead) {
    const std::string name = GetParam();
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(OldFormatsFixture(name + ".xls").string()));
    ASSERT_EQ(file.GetSheetCount(), 1);
    EXPECT_EQ(ToUtf8(file.GetSheetName(1)), name);
    const auto rows = ReadCsv(OldFormatsFixture(name + ".lo.csv"));
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(Plain(file, static_cast<std::int32_t>(r + 1), static_cast<std::int32_t>(c + 1)), rows[r][c])
                << name << " row " << r + 1 << " column " << c + 1;
    EXPECT_EQ(ToUtf8(file.GetCellValueNoXF(3, 1).AsFormula().Text), "=A1+A2");
    EXPECT_EQ(ToUtf8(file.GetCellValueNoXF(4, 1).AsFormula().Text), "=SUM(A1:A2)");
    std::int32_t xf = 0;
    (void)file.GetCellValue(1, 3, xf);
    EXPECT_EQ(ToUtf8(file.GetFormat(xf).Format), "0.000");
    EXPECT_EQ(ToUtf8(file.GetFormattedCellText(1, 3)), "3.142");
    EXPECT_EQ(file.GetRowHeight(1), 500);
    EXPECT_EQ(file.GetLastFileFormat(), TFileFormats::Xls);

    // Saved as an Excel 97 workbook, another reader finds the same cells.
    SORVELIN_NEED_ORACLE("python3-xlrd");
    sorvelin::engine::test::TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("OldFormatsTest/OpensWithTheValuesOtherProgramsRead.py", saved),
              name + " [[1.5, 'Hello', 3.14159], [2.0, 1, ''], [3.5, '', ''], [3.5, '', '']]\n");
}

INSTANTIATE_TEST_SUITE_P(Versions, OldBiffFixture, ::testing::Values("biff2", "biff3", "biff4"));

// An Excel 4 workbook of two sheets, each with fonts, number formats and cell formats of its own.
// An Excel 5 chart object stored as a compound file of its own (make_biff5_chart_object.py): a "Book"
// stream whose chart substream comes first and whose data sheet holds 9 cells, beside the object's
// presentation streams. The data sheet reads as LibreOffice reads it and an xls and xlsx save keep it.
TEST(OldFormats, Excel5ChartObjectKeepsItsDataSheet) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(OldFormatsFixture("biff5_chart_object.xls").string()));
    ASSERT_EQ(file.GetSheetCount(), 2);
    EXPECT_EQ(ToUtf8(file.GetSheetName(2)), "Sheet1");
    file.SetActiveSheetIndex(2);
    const auto rows = ReadCsv(OldFormatsFixture("biff5_chart_object.lo.csv"));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(Plain(file, static_cast<std::int32_t>(r + 1), static_cast<std::int32_t>(c + 1)), rows[r][c])
                << "row " << r + 1 << " column " << c + 1;

    SORVELIN_NEED_ORACLE("python3-openpyxl");
    sorvelin::engine::test::TempFolder folder;
    const std::filesystem::path xls = folder.Path / "saved.xls", xlsx = folder.Path / "saved.xlsx";
    file.SaveFileDefault(ToUtf16(xls.string()));
    file.SaveFileDefault(ToUtf16(xlsx.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("OldFormatsTest/Excel5ChartObjectKeepsItsDataSheet.py", xls.string(),
                                                xlsx.string()),
              "[['Item', 'Q1', 'Q2'], ['Pears', 12.0, 14.5], ['Plums', 7.0, -3.0]]\n"
              "[['Item', 'Q1', 'Q2'], ['Pears', 12, 14.5], ['Plums', 7, -3]]\n");
}

TEST(OldFormats, Excel4WorkbookOpensEverySheet) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(OldFormatsFixture("biff4_workbook.xls").string()));
    ASSERT_EQ(file.GetSheetCount(), 2);
    EXPECT_EQ(ToUtf8(file.GetSheetName(1)), "Prices");
    EXPECT_EQ(ToUtf8(file.GetSheetName(2)), "Stock");
    for (std::int32_t sheet = 1; sheet <= 2; ++sheet) {
        file.SetActiveSheetIndex(sheet);
        const auto rows = ReadCsv(OldFormatsFixture("biff4_workbook.Sheet" + std::to_string(sheet) + ".lo.csv"));
        ASSERT_FALSE(rows.empty());
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                EXPECT_EQ(Plain(file, static_cast<std::int32_t>(r + 1), static_cast<std::int32_t>(c + 1)), rows[r][c])
                    << "sheet " << sheet << " row " << r + 1 << " column " << c + 1;
    }
    EXPECT_EQ(ToUtf8(file.GetCellValueNoXF(2, 2).AsFormula().Text), "=B1*3");
    // The second sheet's bold font and "0.00" come through its own lists.
    std::int32_t xf = 0;
    (void)file.GetCellValue(1, 2, xf);
    const TDvrFormat number = file.GetFormat(xf);
    EXPECT_EQ(ToUtf8(number.Format), "0.00");
    EXPECT_EQ(ToUtf8(number.Font.Name), "Times New Roman");
    EXPECT_EQ(ToUtf8(file.GetFormattedCellText(1, 2)), "12.00");
    (void)file.GetCellValue(1, 1, xf);
    EXPECT_EQ(ToUtf8(file.GetFormat(xf).Format), "General");
    file.SetActiveSheetIndex(1);
    (void)file.GetCellValue(1, 1, xf);
    EXPECT_EQ(ToUtf8(file.GetFormat(xf).Font.Name), "Arial");
    EXPECT_EQ(ToUtf8(file.GetCellValueNoXF(4, 1).AsFormula().Text), "=SUM(A1:A2)");

    SORVELIN_NEED_ORACLE("python3-xlrd");
    sorvelin::engine::test::TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("OldFormatsTest/Excel4WorkbookOpensEverySheet.py", saved),
              "[('Prices', [[1.5, 'Apple'], [2.0, ''], [3.5, ''], [3.5, '']]), ('Stock', [['Pears', 12.0], ['', "
              "36.0]])]\n");
}

// Each sheet of an Excel 4 workbook numbers its own names from 1, and a name's references are to the sheet that
// defines it. LibreOffice reads the first sheet's formulas and names as written (biff4_names.lo.txt) but takes
// the second sheet's names for the first sheet's, and computes no formula with a name; so the second sheet is
// checked by its results and by xlrd on the saved file.
TEST(OldFormats, Excel4WorkbookNamesBelongToTheirSheets) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(OldFormatsFixture("biff4_names.xls").string()));
    file.Recalc(true);
    std::ifstream lo(OldFormatsFixture("biff4_names.lo.txt"));
    std::vector<std::string> loLines;
    for (std::string line; std::getline(lo, line);)
        loLines.push_back(line);
    ASSERT_GE(loLines.size(), 2u);
    const struct {
        std::int32_t Sheet, Row, Col;
        const char* Text;
        double Value;
    } cases[] = {
        {1, 3, 1, "=Price*2", 3}, {1, 4, 1, "=SUM(Both)", 3.5}, {2, 1, 1, "=Count+1", 13}, {2, 2, 1, "=SUM(Span)", 42}};
    for (const auto& c : cases) {
        file.SetActiveSheetIndex(c.Sheet);
        const TCellValue value = file.GetCellValueNoXF(c.Row, c.Col);
        ASSERT_TRUE(value.IsFormula()) << c.Text;
        EXPECT_EQ(ToUtf8(value.AsFormula().Text), c.Text);
        EXPECT_EQ(value.AsFormula().Result.Number(), c.Value) << c.Text;
        if (c.Sheet == 1) {
            EXPECT_EQ("of:" + std::string(c.Text), loLines[c.Row - 3]);
        }
    }

    SORVELIN_NEED_ORACLE("python3-xlrd");
    sorvelin::engine::test::TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("OldFormatsTest/Excel4WorkbookNamesBelongToTheirSheets.py", saved),
              "[('Both', 'Prices', (0, 2, 0, 1)), ('Count', 'Stock', (0, 1, 1, 2)), ('Price', 'Prices', (0, 1, 0, 1)), "
              "('Span', 'Stock', (0, 2, 1, 2))]\n[[1.5, 2.0, 3.0, 3.5], [13.0, 42.0]]\n");
}

TEST(OldFormats, NotesAndColumnFormatsOfAnExcel2Sheet) {
    // make_old_extras.py; LibreOffice finds the two notes and the column formats too.
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(OldFormatsFixture("biff2_extras.xls").string()));
    const auto rows = ReadCsv(OldFormatsFixture("biff2_extras.lo.csv"));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(Plain(file, static_cast<std::int32_t>(r + 1), static_cast<std::int32_t>(c + 1)), rows[r][c]);
    const std::string longNote = "Long note " + std::string(2080, 'y') + " end";
    EXPECT_EQ(ToUtf8(file.GetComment(1, 1).ToString()), "Short note");
    // Its text goes on in a second NOTE record.
    EXPECT_EQ(ToUtf8(file.GetComment(2, 2).ToString()), longNote);
    for (std::int32_t col : {2, 3})
        EXPECT_EQ(ToUtf8(file.GetFormat(file.GetColXF(col)).Format), "0.000") << col;
    EXPECT_NE(ToUtf8(file.GetFormat(file.GetColXF(4)).Format), "0.000");
    // A cell with a format of its own keeps it.
    EXPECT_EQ(ToUtf8(file.GetFormattedCellText(1, 3)), "2");

    SORVELIN_NEED_ORACLE("python3-xlrd");
    sorvelin::engine::test::TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("OldFormatsTest/NotesAndColumnFormatsOfAnExcel2Sheet.py", saved),
              "[((0, 0), 10, 'Short note'), ((1, 1), " + std::to_string(longNote.size()) + ", 'Long note ')]\n");
}

TEST(OldFormats, PictureOfAnExcel3Sheet) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    sorvelin::engine::test::TempFolder folder;
    const std::filesystem::path saved = folder.Path / "saved.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(OldFormatsFixture("biff3_picture.xls").string()));
        ASSERT_EQ(file.GetImageCount(), 1);
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    // Saved as BIFF8: the bitmap as a PNG in the blip store, the shape at the object's anchor (B2:D5),
    // not moving with the cells, as LibreOffice reads the original.
    const std::string pictures = sorvelin::testing::PythonReadBack("OldFormatsTest/PictureOfAnExcel3Sheet.py", saved);
    EXPECT_NE(pictures.find("png 2 2"), std::string::npos) << pictures;
    EXPECT_NE(pictures.find("anchor (3, 1, 0, 1, 0, 3, 0, 4, 0)"), std::string::npos) << pictures;
}

TEST(OldFormats, HandMadePocketExcelVersion1) {
    TXlsFile file;
    TMemoryStream stream(HandMadeVersion1());
    file.OpenStreamDefault(stream);
    EXPECT_EQ(file.GetLastFileFormat(), TFileFormats::Pxl);
    ASSERT_EQ(file.GetSheetCount(), 1);
    EXPECT_EQ(ToUtf8(file.GetSheetName(1)), "Data");
    EXPECT_EQ(ToUtf8(file.GetCellValueNoXF(1, 1).StringValueText()), "Hi there");
    EXPECT_EQ(file.GetRowHeight(1), 300);
    std::int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(1, 2, xf).AsNumber(), 2.5);
    // The first format record is number 233, so 234 is the second.
    EXPECT_EQ(ToUtf8(file.GetFormat(xf).Format), "0.000");
    EXPECT_EQ(ToUtf8(file.GetFormat(xf).Font.Name), "Tahoma");
}

TEST(OldFormats, DamagedFilesGiveTheirMessages) {
    const std::vector<std::uint8_t> good = HandMadeVersion1();
    std::vector<std::uint8_t> filePass(good.begin(), good.begin() + 5);
    filePass.push_back(47);
    filePass.insert(filePass.end(), 14, 0);
    filePass.insert(filePass.end(), good.begin() + 5, good.end());
    std::vector<std::uint8_t> unknown(good.begin(), good.begin() + 5);
    unknown.push_back(0x77);
    unknown.insert(unknown.end(), good.begin() + 5, good.end());
    const std::vector<std::uint8_t> cut(good.begin(), good.end() - 4);
    // Cut at the end of a record half way: the sheet's BOF is there, its cells and EOF are not.
    const std::uint8_t sheetBof[] = {9, 9, 0, 16, 0};
    const auto at = std::search(good.begin(), good.end(), std::begin(sheetBof), std::end(sheetBof));
    const std::vector<std::uint8_t> half(good.begin(), at + 5), noEof(good.begin(), good.end() - 1);
    // A BIFF2 sheet with a FILEPASS, and one whose record runs past the end.
    const std::vector<std::uint8_t> biff2Head = {0x09, 0, 4, 0, 2, 0, 0x10, 0};
    std::vector<std::uint8_t> biff2Pass = biff2Head;
    biff2Pass.insert(biff2Pass.end(), {0x2F, 0, 4, 0, 1, 2, 3, 4});
    std::vector<std::uint8_t> biff2Cut = biff2Head;
    biff2Cut.insert(biff2Cut.end(), {0x03, 0, 15, 0, 0, 0, 0});
    struct TCase {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        TEngineError Error;
    } cases[] = {
        {"pxl with a password", filePass, TEngineError::FilePasswordProtected},
        {"pxl with an unknown record", unknown, TEngineError::PxlTokenUnknown},
        {"pxl cut short", cut, TEngineError::FileInvalid},
        {"pxl cut after the sheet's BOF", half, TEngineError::FileInvalid},
        {"pxl without the sheet's EOF", noEof, TEngineError::FileInvalid},
        {"BIFF2 with a password", biff2Pass, TEngineError::EncryptionUnsupported},
        {"BIFF2 record past the end", biff2Cut, TEngineError::FileInvalid},
        // A chart is no worksheet: no format takes it.
        {"BIFF3 chart", {0x09, 0x02, 6, 0, 0, 3, 0x20, 0, 0, 0, 0x0A, 0, 0, 0}, TEngineError::FileFormatUnsupported},
        // An Excel 4 workbook without a worksheet, and one whose sheet runs past the end.
        {"BIFF4 workbook without sheets",
         {0x09, 0x04, 6, 0, 0, 4, 0, 1, 0, 0, 0x0A, 0, 0, 0},
         TEngineError::FileInvalid},
        {"BIFF4 workbook sheet cut",
         {0x09, 0x04, 6, 0, 0, 4, 0, 1, 0, 0, 0x09, 0x04, 6, 0, 0, 4, 0x10, 0, 0, 0, 0x03, 0x02, 14, 0, 0, 0},
         TEngineError::FileInvalid},
    };
    for (const TCase& c : cases) {
        TXlsFile file;
        EXPECT_EQ(OpenError(file, c.Bytes), c.Error) << c.What;
    }
}

TEST(OldFormats, PocketExcelSavedAndOpenedAgain) {
    TXlsFile file(2, true);
    TDvrFormat percent = file.GetFormat(0);
    percent.Format = u"0.0%";
    const std::int32_t percentXF = file.AddFormat(percent);
    TDvrFormat custom = file.GetFormat(0);
    custom.Format = u"#,##0.000 \"kg\"";
    custom.Font.Style = TDvrFontStyle::Bold;
    custom.HAlignment = THDvrAlignment::Center;
    // Palette colours by their BIFF index: red, yellow, blue.
    custom.Font.Color = TExcelColor::FromBiff8Index(10);
    custom.FillPattern.Pattern = TDvrPatternStyle::Solid;
    custom.FillPattern.FgColor = TExcelColor::FromBiff8Index(13);
    custom.Borders.Top = MakeBorder(TDvrBorderStyle::Thin, TExcelColor::FromBiff8Index(12));
    custom.Borders.Bottom = MakeBorder(TDvrBorderStyle::Thin, TExcelColor::FromBiff8Index(10));
    const std::int32_t customXF = file.AddFormat(custom);
    file.SetCellValue(1, 1, TCellValue::CreateNumber(0.25), percentXF);
    file.SetCellValue(1, 2, TCellValue::CreateString(u"Text \u00e9\u4e2d"), 0);
    file.SetCellValue(2, 1, TCellValue::CreateNumber(1234.5), customXF);
    file.SetCellValue(2, 2, TCellValue::CreateBoolean(true), 0);
    file.SetCellFromString(3, 1, TRichString(u"=A2*2"), 0, {});
    file.SetRowHeight(2, 600);
    // A text result goes after its formula; a hidden row stays hidden; past column 256 nothing is written.
    file.SetCellFromString(3, 2, TRichString(u"=\"x\"&B1"), 0, {});
    file.Recalc(true);
    file.SetCellValue(4, 1, TCellValue::CreateNumber(4), 0);
    file.SetRowHidden(4, true);
    file.SetCellValue(1, 300, TCellValue::CreateNumber(9), 0);
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Weight", 0, 0, u"=Sheet1!$A$2"));
    file.SetActiveSheetIndex(2);
    file.SetCellValue(5, 3, TCellValue::CreateNumber(7), 0);
    file.SetActiveSheetIndex(1);
    TMemoryStream saved;
    file.SaveStream(saved, TFileFormats::Pxl, u',', TEncoding::Default());

    saved.SetPosition(0);
    TXlsFile again;
    again.OpenStreamDefault(saved);
    ASSERT_EQ(again.GetSheetCount(), 2);
    EXPECT_EQ(again.GetSheetName(1), file.GetSheetName(1));
    for (std::int32_t row = 1; row <= 3; ++row)
        for (std::int32_t col = 1; col <= 2; ++col)
            EXPECT_EQ(again.GetFormattedCellText(row, col), file.GetFormattedCellText(row, col))
                << "row " << row << " column " << col;
    std::int32_t xf = 0;
    (void)again.GetCellValue(2, 1, xf);
    const TDvrFormat read = again.GetFormat(xf);
    EXPECT_EQ(read.Format, custom.Format);
    EXPECT_TRUE(read.Font.Style & TDvrFontStyle::Bold);
    EXPECT_EQ(read.HAlignment, THDvrAlignment::Center);
    const auto palette = [&](const TExcelColor& c) { return TExcelColor::GetPaletteIndex(c, &again); };
    EXPECT_EQ(palette(read.Font.Color), 2);
    EXPECT_EQ(read.FillPattern.Pattern, TDvrPatternStyle::Solid);
    EXPECT_EQ(palette(read.FillPattern.FgColor), 5);
    EXPECT_EQ(read.Borders.Top.Style, 1);
    EXPECT_EQ(palette(read.Borders.Top.Color), 4);
    EXPECT_EQ(read.Borders.Bottom.Style, 1);
    EXPECT_EQ(palette(read.Borders.Bottom.Color), 2);
    EXPECT_EQ(read.Borders.Left.Style, 0);
    EXPECT_EQ(read.Borders.Right.Style, 0);
    // A cell format without a fill or borders stays without them.
    (void)again.GetCellValue(1, 2, xf);
    EXPECT_EQ(again.GetFormat(xf).FillPattern.Pattern, TDvrPatternStyle::None);
    EXPECT_EQ(again.GetFormat(xf).Borders.Top.Style, 0);
    (void)again.GetCellValue(1, 1, xf);
    EXPECT_EQ(again.GetFormat(xf).Format, u"0.0%");
    EXPECT_EQ(again.GetRowHeight(2), 600);
    EXPECT_EQ(ToUtf8(again.GetCellValueNoXF(3, 1).AsFormula().Text), "=A2*2");
    EXPECT_EQ(again.GetCellValueNoXF(3, 2).AsFormula().Result.Text(), u"xText \u00e9\u4e2d");
    EXPECT_TRUE(again.GetRowHidden(4));
    EXPECT_EQ(again.GetCellValueNoXF(4, 1).AsNumber(), 4);
    EXPECT_EQ(again.ColCountInRow(1), 2);
    ASSERT_EQ(again.GetNamedRangeCount(), 1);
    EXPECT_EQ(ToUtf8(again.GetNamedRange(1).RangeFormula), "=Sheet1!$A$2");
    again.SetActiveSheetIndex(2);
    EXPECT_EQ(again.GetCellValueNoXF(5, 3).AsNumber(), 7);
}

TEST(OldFormats, PocketExcelRecordsOfBothVersions) {
    for (const char* name : {"version1.pxl", "version2.pxl"}) {
        SCOPED_TRACE(name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(OldFormatsFixture(name).string()));
        EXPECT_EQ(file.GetCellValueNoXF(1, 1).AsNumber(), 0.5);
        EXPECT_EQ(ToUtf8(file.GetFormattedCellText(1, 1)), "50.00%");
        EXPECT_EQ(ToUtf8(file.GetCellValueNoXF(1, 2).StringValueText()), "abc");
        EXPECT_TRUE(file.GetCellValueNoXF(1, 3).AsBoolean());
        EXPECT_EQ(ToUtf8(file.GetCellValueNoXF(2, 2).AsFormula().Text), "=A1*2");
        EXPECT_EQ(file.GetRowHeight(1), 300 + (std::string(name) == "version2.pxl" ? 100 : 0));
        ASSERT_EQ(file.GetNamedRangeCount(), 1);
        EXPECT_EQ(ToUtf8(file.GetNamedRange(1).Name), "Half");
        EXPECT_EQ(ToUtf8(file.GetNamedRange(1).RangeFormula), "=A1*2");
    }
}

static std::vector<std::uint8_t> SavedPxl(TXlsFile& file) {
    TMemoryStream saved;
    file.SaveStream(saved, TFileFormats::Pxl, u',', TEncoding::Default());
    return saved.Data();
}

// The sheet window reaches the file: the first visible cell and frozen panes.
TEST(OldFormats, PocketExcelKeepsTheSheetWindow) {
    TXlsFile file(1, true);
    file.SetCellValue(1, 1, TCellValue::CreateNumber(1), 0);
    file.ScrollWindow(3, 40, 5);
    TMemoryStream scrolled(SavedPxl(file));
    TXlsFile again;
    again.OpenStreamDefault(scrolled);
    EXPECT_EQ(again.GetWindowScroll(3).Row, 40);
    EXPECT_EQ(again.GetWindowScroll(3).Col, 5);

    file.FreezePanes(TCellAddress::Create(3, 2));
    TMemoryStream frozen(SavedPxl(file));
    TXlsFile thawed;
    thawed.OpenStreamDefault(frozen);
    EXPECT_EQ(thawed.GetFrozenPanes().Row, 3);
    EXPECT_EQ(thawed.GetFrozenPanes().Col, 2);
}

// The selection keeps its active cell; one whose active cell lies past Pocket
// Excel's rows is not written at all (the file ends with the window and EOF).
TEST(OldFormats, PocketExcelSelection) {
    std::vector<std::uint8_t> bytes = HandMadeVersion1();
    bytes.pop_back();
    bytes.insert(bytes.end(), {62, 0, 0, 0});                       // window at A1
    bytes.insert(bytes.end(), {29, 0, 0, 0, 4, 0, 2, 2, 0, 1, 10}); // A1:C5, active B3
    TMemoryStream stream(bytes);
    TXlsFile file;
    file.OpenStreamDefault(stream);
    const std::vector<std::uint8_t> saved = SavedPxl(file);
    ASSERT_GE(saved.size(), 11u);
    EXPECT_EQ(std::vector<std::uint8_t>(saved.end() - 11, saved.end()),
              (std::vector<std::uint8_t>{29, 0, 0, 0, 4, 0, 2, 2, 0, 1, 10}));

    const TXlsCellRange far = TXlsCellRange::Create(20000, 1, 20000, 1);
    file.SetSelection(std::span<const TXlsCellRange>(&far, 1));
    const std::vector<std::uint8_t> none = SavedPxl(file);
    ASSERT_GE(none.size(), 7u);
    EXPECT_EQ(none[none.size() - 7], 62);
}

// Workbooks other programs wrote with frozen and scrolled sheets keep both through a Pocket Excel file.
TEST(OldFormats, PocketExcelKeepsFrozenPanesOfOtherPrograms) {
    for (const char* name : {"sjs__freeze.xls", "sjs__freeze.xlsx"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = std::filesystem::path(SORVELIN_CORPUS) / "files" / name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not present";
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(path.string()));
        TMemoryStream saved(SavedPxl(file));
        TXlsFile again;
        again.OpenStreamDefault(saved);
        ASSERT_EQ(again.GetSheetCount(), file.GetSheetCount());
        bool anyFrozen = false;
        for (std::int32_t sheet = 1; sheet <= file.GetSheetCount(); ++sheet) {
            file.SetActiveSheetIndex(sheet);
            again.SetActiveSheetIndex(sheet);
            anyFrozen = anyFrozen || file.GetFrozenPanes().Row > 1 || file.GetFrozenPanes().Col > 1;
            EXPECT_EQ(again.GetFrozenPanes().Row, file.GetFrozenPanes().Row) << "sheet " << sheet;
            EXPECT_EQ(again.GetFrozenPanes().Col, file.GetFrozenPanes().Col) << "sheet " << sheet;
            EXPECT_EQ(again.GetWindowScroll(3).Row, file.GetWindowScroll(3).Row) << "sheet " << sheet;
            EXPECT_EQ(again.GetWindowScroll(3).Col, file.GetWindowScroll(3).Col) << "sheet " << sheet;
        }
        EXPECT_TRUE(anyFrozen);
    }
}

// Formulas with jumps (IF, CHOOSE), names, unions and 3-D references stay formulas in
// a Pocket Excel file: the jumps and memory tokens are dropped, the names follow the
// names the file holds. Only what has no form there (another workbook) becomes its value.
TEST(OldFormats, PocketExcelKeepsFormulasWithJumpsAndNames) {
    // A workbook Gnumeric wrote: a name, IF, 3-D references over one sheet and a range of sheets.
    const std::u16string gnumeric =
        ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "xls" / "biff5" / "formulas.xls").string());
    TXlsFile written;
    written.OpenFileDefault(gnumeric);
    TMemoryStream fromGnumeric(SavedPxl(written));
    TXlsFile gnumericBack;
    gnumericBack.OpenStreamDefault(fromGnumeric);
    std::int32_t formulas = 0;
    for (std::int32_t row = 1; row <= 5; ++row)
        for (std::int32_t col = 1; col <= 2; ++col) {
            const TCellValue before = written.GetCellValueNoXF(row, col);
            if (!before.IsFormula()) continue;
            ++formulas;
            const TCellValue after = gnumericBack.GetCellValueNoXF(row, col);
            ASSERT_TRUE(after.IsFormula()) << ToUtf8(before.AsFormula().Text);
            EXPECT_EQ(ToUtf8(after.AsFormula().Text), ToUtf8(before.AsFormula().Text));
            EXPECT_EQ(gnumericBack.GetFormattedCellText(row, col), written.GetFormattedCellText(row, col));
        }
    EXPECT_EQ(formulas, 7);

    // The first name has no Pocket Excel form (another workbook): "Weight" moves up to the first place.
    TXlsFile file(2, true);
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Outside", 0, 0, u"=[other.xls]Sheet1!$A$1"));
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Weight", 0, 0, u"=Sheet1!$A$2"));
    file.SetCellValue(1, 1, TCellValue::CreateNumber(3), 0);
    file.SetCellValue(2, 1, TCellValue::CreateNumber(4), 0);
    struct TCase {
        const char16_t* Formula;
        bool Kept;
    };
    const TCase cases[] = {
        {u"=IF(A1>1,\"big\",\"small\")", true},
        {u"=CHOOSE(2,A1,A2,5)", true},
        {u"=Weight*2", true},
        {u"=SUM((A1,A2))", true},
        {u"=SUM(Sheet2!A1:A2)+IF(A1,1,2)", true},
        {u"=Outside+1", false},
    };
    for (std::int32_t i = 0; i < std::ssize(cases); ++i)
        file.SetCellFromString(3 + i, 2, TRichString(cases[i].Formula), 0, {});
    file.Recalc(true);
    TMemoryStream saved(SavedPxl(file));
    TXlsFile again;
    again.OpenStreamDefault(saved);
    ASSERT_EQ(again.GetNamedRangeCount(), 1);
    EXPECT_EQ(ToUtf8(again.GetNamedRange(1).Name), "Weight");
    again.Recalc(true);
    for (std::int32_t i = 0; i < std::ssize(cases); ++i) {
        SCOPED_TRACE(ToUtf8(cases[i].Formula));
        const TCellValue value = again.GetCellValueNoXF(3 + i, 2);
        EXPECT_EQ(value.IsFormula(), cases[i].Kept);
        if (cases[i].Kept) EXPECT_EQ(ToUtf8(value.AsFormula().Text), ToUtf8(cases[i].Formula));
        EXPECT_EQ(again.GetFormattedCellText(3 + i, 2), file.GetFormattedCellText(3 + i, 2));
    }
}
