// Saving a workbook as an xlsx package: the parts in their order, the
// relationship numbering, the workbook, shared strings, styles, theme and
// document property parts, read back by our loader and by other readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/LabelRecord.h"
#include "engine/formats/SST.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/CellList.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/ModelSheetsFixture.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/XlsFileFixture.h"
#include "tests/support/XlsxLoaderTestSupport.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed afterwards.
class SaveTempFolder {
public:
    // mkdtemp puts the unique letters into the buffer it is given, in place of the six X, so the
    // pattern has to be a writable string of its own and end in them. It returns a pointer into
    // that same buffer, and Path copies the text before pattern goes out of scope.
    SaveTempFolder() {
        std::string pattern = (fs::temp_directory_path() / "sorvelin-xlsxsave-XXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    // Takes the folder away with everything in it, the LibreOffice profile included. The tests
    // declare the folder ahead of the workbooks that use it, so it is destroyed after them.
    ~SaveTempFolder() { fs::remove_all(Path); }
    fs::path Path;
};

// Saves through the package writer and returns the bytes of the package, without going through a
// file. The options come by value, so the change below stays in this call and a test can use one
// set of options again.
std::vector<std::uint8_t> Save(TXlsFile& file, TXlsxSaveOptions options = {}) {
    // Set on every call, over whatever the caller had there. A test therefore gives just the
    // options it is about, such as Strict or RowBlockCells.
    options.WorkbookObject = &sorvelin::engine::TXlsFileInside::CellWorkbook(file);
    TMemoryStream out;
    SaveXlsxWorkbook(out, sorvelin::engine::TXlsFileInside::Workbook(file),
                     &sorvelin::engine::TXlsFileInside::FileProps(file), options);
    return out.Data();
}

// The stream is a temporary that ends with the statement, so the file is flushed and closed when
// the function returns and another program can open it at once. Binary mode keeps the zip bytes
// from being changed as line ends.
void SaveWriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns the unpacked text of one part, named from the package root with a leading slash. A part
// the package does not have gives the same empty text as an empty part, so to ask whether a part
// exists use HasPart, as the test of the external links does.
std::string SavedPartText(const std::vector<std::uint8_t>& package, std::u16string_view name) {
    TMemoryStream stream(package);
    TPackageReader reader(stream);
    auto part = reader.OpenPart(name);
    if (!part) return {};
    std::string text;
    std::uint8_t buffer[4096];
    for (;;) {
        // A read may give fewer bytes than the buffer holds, so only a count of 0 ends the loop
        // and only the n bytes just read are appended. With 5000 bytes, for example, at least two
        // reads bring data and one more returns 0.
        const std::size_t n = part->Stream().Read(buffer, sizeof buffer);
        if (n == 0) break;
        text.append(reinterpret_cast<const char*>(buffer), n);
    }
    return text;
}

class XlsxSave : public ::testing::Test {
protected:
    // Tests type dates as plain text, which is read by the current culture. Under en-US "3/4/2024"
    // is 4 March, serial 45355; with the day first it would be 3 April, serial 45385, and the
    // dates expected below would not match.
    void SetUp() override { SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent()); }
};

// The relationship numbers follow from the sheet count: two sheets take rId1 and rId2, the styles
// rId4 and the theme rId5. The styles do not move down to rId3 when no shared strings are written,
// so the later numbers do not depend on whether the workbook has text.
TEST_F(XlsxSave, TwoSheetsWithoutStringsNumberTheirRelationships) {
    TXlsFile file;
    sorvelin::engine::test::LoadModelSheets(file, 2);
    // A number on purpose: a text cell would bring in the shared strings part, whose relationship
    // the test expects to be absent.
    file.SetCellValue(1, 1, TCellValue(1.5), -1);
    const auto package = Save(file);
    const std::string rels = SavedPartText(package, u"/xl/_rels/workbook.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                        "worksheet\" Target=\"worksheets/sheet1.xml\""),
              std::string::npos)
        << rels;
    EXPECT_NE(rels.find("Id=\"rId2\""), std::string::npos);
    EXPECT_EQ(rels.find("sharedStrings"), std::string::npos);
    EXPECT_NE(rels.find("Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                        "styles\""),
              std::string::npos)
        << rels;
    EXPECT_NE(rels.find("Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                        "theme\""),
              std::string::npos)
        << rels;
}

// A workbook of named sheets with a few formats of its own; returns their XFs.
std::vector<std::int32_t> AddFormats(TXlsFile& file) {
    // Each format starts as a copy of format 0 and changes some fields, so what a reader shows for
    // the other fields comes from the default. The scheme is cleared together with the name,
    // because a font tied to a theme scheme stands for the theme's font and not for the name
    // written beside it.
    TDvrFormat bold = file.GetFormat(0);
    bold.Font.Name = u"Arial";
    bold.Font.Scheme = TFontScheme::None;
    // The size is in twentieths of a point: 240 / 20 = 12, which openpyxl shows as 12.0.
    bold.Font.Size20 = 240;
    bold.Font.Style = 0x01;
    bold.Font.Color = TExcelColor::FromArgbValue(0xFFFF0000);
    bold.Format = u"0.00%";
    TDvrFormat filled = file.GetFormat(0);
    // In a solid fill the foreground colour is the one that covers the cell, so the yellow goes to
    // FgColor.
    filled.FillPattern.Pattern = TDvrPatternStyle::Solid;
    filled.FillPattern.FgColor = TExcelColor::FromArgbValue(0xFFFFFF00);
    filled.Borders.SetAll(TDvrBorderStyle::Thin, TExcelColor::FromArgbValue(0xFF0000FF));
    filled.HAlignment = THDvrAlignment::Center;
    filled.WrapText = true;
    filled.Format = u"yyyy-mm-dd";
    TDvrFormat underlined = file.GetFormat(0);
    underlined.Font.Underline = TDvrUnderline::Double;
    // Two flags together: openpyxl reads this style back as italic and superscript. The double
    // underline is a field of its own and not a bit of Style.
    underlined.Font.Style = 0x02 | 0x08;
    underlined.Font.Color = TExcelColor::FromTheme(TThemeColor::Accent2);
    underlined.Rotation = 45;
    underlined.Indent = 2;
    // The indexes come back in the order bold, filled, underlined. CellFormatsReadBackTheSame
    // relies on the first being the percent format.
    return {file.AddFormat(bold), file.AddFormat(filled), file.AddFormat(underlined)};
}

// Compares the whole XF table of the two workbooks, not just the three formats added, so a change
// to how default or loaded formats are written shows up here too.
TEST_F(XlsxSave, CellFormatsReadBackTheSame) {
    TXlsFile file;
    sorvelin::engine::test::LoadModelSheets(file, 1);
    const std::vector<std::int32_t> xfs = AddFormats(file);
    auto package = Save(file);
    TMemoryStream stream(package);
    TXlsFile back;
    back.OpenStreamDefault(stream);
    const std::int32_t count = sorvelin::engine::TXlsFileInside::Workbook(file).Globals().GetCellXF().Count();
    // The loop uses one index for both tables, so the counts must agree before it starts. An XF
    // dropped or merged in the save would otherwise shift all later ones and give a long list of
    // differences that hide the cause.
    ASSERT_EQ(sorvelin::engine::TXlsFileInside::Workbook(back).Globals().GetCellXF().Count(), count);
    for (std::int32_t xf = 0; xf < count; ++xf) {
        SCOPED_TRACE(xf);
        const TDvrFormat a = file.GetFormat(xf), b = back.GetFormat(xf);
        EXPECT_EQ(a.Format, b.Format);
        EXPECT_EQ(a.Font.Name, b.Font.Name);
        EXPECT_EQ(a.Font.Size20, b.Font.Size20);
        EXPECT_EQ(a.Font.Style, b.Font.Style);
        EXPECT_EQ(a.Font.Underline, b.Font.Underline);
        EXPECT_TRUE(TExcelColor::Equals(a.Font.Color, b.Font.Color));
        EXPECT_TRUE(TDvrFillPattern::Equals(a.FillPattern, b.FillPattern));
        EXPECT_TRUE(TDvrBorders::Equals(a.Borders, b.Borders));
        EXPECT_EQ(a.HAlignment, b.HAlignment);
        EXPECT_EQ(a.WrapText, b.WrapText);
        EXPECT_EQ(a.Rotation, b.Rotation);
        EXPECT_EQ(a.Indent, b.Indent);
        EXPECT_EQ(a.Locked, b.Locked);
        EXPECT_TRUE(TLinkedStyle::Equals(a.LinkedStyle, b.LinkedStyle));
    }
    // The loop sets the two workbooks against each other only, and would also pass if both had
    // lost the format. This line ties one of them to a literal.
    EXPECT_EQ(back.GetFormat(xfs[0]).Format, u"0.00%");
}

TEST_F(XlsxSave, OtherReadersSeeTheFormatsFontsAndFills) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SaveTempFolder folder;
    TXlsFile file;
    sorvelin::engine::test::LoadModelSheets(file, 1);
    AddFormats(file);
    const fs::path target = folder.Path / "styles.xlsx";
    SaveWriteFile(target, Save(file));
    // With SORVELIN_KEEP set to a file path, the saved workbook is copied there before the folder
    // is removed, so that it can be opened by hand. A file already at that path is overwritten.
    if (std::getenv("SORVELIN_KEEP"))
        fs::copy_file(target, std::getenv("SORVELIN_KEEP"), fs::copy_options::overwrite_existing);
    // One line for each added format, in the order AddFormats makes them. A theme colour prints as
    // a pair: Accent2 is theme index 5, and the 1 in the second line is the text colour that the
    // filled format kept from format 0.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxSaveTest/OtherReadersSeeTheFormatsFontsAndFills.py", target),
              "0.00% Arial 12.0 True False None None FFFF0000 None None None None\n"
              "yyyy-mm-dd Calibri 11.0 False False None None ('theme', 1) solid FFFFFF00 thin FF0000FF\n"
              "General Calibri 11.0 False True double superscript ('theme', 5) None None None None\n");
}

TEST_F(XlsxSave, DocumentPropertiesCountTheVisibleSheets) {
    TXlsFile file;
    sorvelin::engine::test::LoadModelSheets(file, 3);
    // The model counts sheets from 0, so index 1 is Sheet2, and the value 0 hides it. The API
    // calls in the tests further down count sheets from 1.
    sorvelin::engine::TXlsFileInside::Workbook(file).Globals().SetSheetVisible(1, 0);
    const auto package = Save(file);
    const std::string core = SavedPartText(package, u"/docProps/core.xml");
    // The times are those of the save and differ on each run, so only their form is checked: both
    // dates are there, one right after the other, in whole seconds and in UTC as the final Z says.
    const std::regex stamp("<dcterms:created xsi:type=\"dcterms:W3CDTF\">\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
                           "\\d\\dZ</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">\\d{4}-\\d\\d-"
                           "\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</dcterms:modified>");
    EXPECT_TRUE(std::regex_search(core, stamp)) << core;
    const std::string app = SavedPartText(package, u"/docProps/app.xml");
    // The document properties give 2 worksheets and name Sheet1 and Sheet3. The count and the size
    // of the name vector must agree, as readers pair the headings with the names by these numbers.
    EXPECT_NE(app.find("<vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>2</vt:i4>"), std::string::npos)
        << app;
    EXPECT_NE(
        app.find("<vt:vector baseType=\"lpstr\" size=\"2\"><vt:lpstr>Sheet1</vt:lpstr><vt:lpstr>Sheet3</vt:lpstr>"),
        std::string::npos)
        << app;
    const std::string workbook = SavedPartText(package, u"/xl/workbook.xml");
    // Hiding takes the sheet out of the document properties only. The workbook part still lists it
    // with its own sheetId and relationship, so rId3 stays with Sheet3.
    EXPECT_NE(workbook.find("<sheet name=\"Sheet2\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\" />"),
              std::string::npos)
        << workbook;
}

// Parts at the document properties' names that the package relates under other types are kept as unknown
// parts: the save writes the properties of its own and the kept parts under names of their own, never two zip
// entries of one name (which no reader takes).
TEST_F(XlsxSave, KeptPartsNeverTakeTheNameOfAPartTheSaveWrites) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SaveTempFolder folder;
    const fs::path source = folder.Path / "odd_types.xlsx", saved = folder.Path / "saved.xlsx";
    // The script builds the package with the odd relationship types and prints nothing, so any
    // text here is an error of the script and the rest would test the wrong file.
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsxSaveTest/KeptPartsNeverTakeTheNameOfAPartTheSaveWrites.py", source), "");
    {
        // The braces end the workbook before Python opens the saved file, so nothing the object
        // may hold open or unwritten can affect what is read.
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    // The listing has each name once. Where a name is already in use, a number goes before the
    // extension, so app1.xml stands beside app.xml and core1.xml beside core.xml.
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsxSaveTest/KeptPartsNeverTakeTheNameOfAPartTheSaveWrites_2.py", saved),
        "[]\n['docProps/app.xml', 'docProps/app1.xml', 'docProps/core.xml', 'docProps/core1.xml']\nkept\n");
}

// The check for a hidden selected sheet has to come before the first write. A save refused later
// would leave the caller's stream with the start of a package that no reader can open.
TEST_F(XlsxSave, AHiddenSelectedSheetFailsBeforeAnyPart) {
    TXlsFile file;
    sorvelin::engine::test::LoadModelSheets(file, 2);
    sorvelin::engine::TXlsFileInside::Workbook(file).Globals().SetSheetVisible(0, 0);
    TMemoryStream out;
    TXlsxSaveOptions options;
    try {
        // Calls the writer directly and not through Save, whose stream is local and would be lost
        // with the exception. Here the stream outlives the throw and can be examined.
        SaveXlsxWorkbook(out, sorvelin::engine::TXlsFileInside::Workbook(file),
                         &sorvelin::engine::TXlsFileInside::FileProps(file), options);
        // ADD_FAILURE marks the test as failed but lets it go on, so the check of the stream below
        // still runs when no error was thrown.
        ADD_FAILURE() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::SelectedSheetHidden);
    }
    EXPECT_TRUE(out.Data().empty());
}

TEST_F(XlsxSave, PartsComeInTheirOrder) {
    SORVELIN_NEED_ORACLE("unzip");
    SaveTempFolder folder;
    TXlsFile file;
    sorvelin::engine::test::LoadModelSheets(file, 2);
    // The text is what makes the save write xl/sharedStrings.xml; with numbers alone the listing
    // would be one line shorter.
    file.SetCellValue(1, 1, TCellValue(u"text"), -1);
    const fs::path target = folder.Path / "order.xlsx";
    SaveWriteFile(target, Save(file));
    // The option -Z1 prints bare entry names, one on each line, in the order of the archive's
    // directory. The whole listing is compared, so an added part fails the test as much as one out
    // of place. The order is not that of the relationship numbers: the theme comes before the
    // styles here but is numbered after them.
    std::string listing = sorvelin::testing::RunProgram({sorvelin::testing::kUnzip, "-Z1", target.string()});
    // The relationship parts and the content types follow the parts they describe.
    EXPECT_EQ(listing, "xl/workbook.xml\n"
                       "xl/sharedStrings.xml\n"
                       "xl/theme/theme1.xml\n"
                       "xl/styles.xml\n"
                       "xl/worksheets/sheet1.xml\n"
                       "xl/worksheets/sheet2.xml\n"
                       "docProps/core.xml\n"
                       "docProps/app.xml\n"
                       "_rels/.rels\n"
                       "xl/_rels/workbook.xml.rels\n"
                       "[Content_Types].xml\n");
}

} // namespace

// The workbook a program builds through the workbook object: two sheets with
// text, numbers, a date, a formula, a merge, sizes and page settings, saved by
// the object's own save and read by the other programs.
TEST_F(XlsxSave, ApiWorkbookReadsBackInOtherPrograms) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SaveTempFolder folder;
    const fs::path target = folder.Path / "api.xlsx";
    TXlsFile file(2, true);
    // Sheets, rows and columns count from 1 in these calls, unlike in the model, and cell calls go
    // to the active sheet. Each block of settings therefore has to follow the change of sheet it
    // belongs to.
    file.SetActiveSheetIndex(1);
    file.SetCellValue(1, 1, TCellValue(u"Name"), -1);
    file.SetCellValue(1, 2, TCellValue(21.5), -1);
    // The text is parsed as if typed into the cell: it becomes the date's serial number with a
    // date format, which openpyxl reports as a datetime. The next line becomes a formula because
    // of its leading equals sign.
    file.SetCellFromPlainText(2, 1, u"3/4/2024", {});
    file.SetCellFromPlainText(2, 2, u"=B1*2", {});
    // First row and column, then last row and column: rows 4 to 5 and columns 1 to 3 are A4:C5.
    // The text set next goes to the top left cell, the one whose value a merged range shows.
    file.MergeCells(4, 1, 5, 3);
    file.SetCellValue(4, 1, TCellValue(u"merged"), -1);
    // Widths are in 256ths of a character and heights in twentieths of a point: 5000 / 256 is
    // 19.53 and 600 / 20 is 30.0, as the expected text gives them.
    file.SetColWidth(1, 5000);
    file.SetRowHeight(2, 600);
    file.SetPrintPaperSize(9);
    file.SetPrintLandscape(true);
    file.SetPrintMargins(TXlsMargins{0.5, 1, 0.75, 1.25, 0.3, 0.2});
    file.SetActiveSheetIndex(2);
    file.SetCellValue(1, 1, TCellValue(u"second"), -1);
    file.SetCellValue(2, 1, TCellValue(-7), -1);
    file.SetActiveSheetIndex(1);
    file.SaveFileDefault(ToUtf16(target.string()));

    // The last line is the stored result of B2, 21.5 * 2 = 43. openpyxl does not calculate
    // formulas, so the save must have written the value beside the formula. The format mm-dd-yy is
    // openpyxl's name for the built-in short date.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxSaveTest/ApiWorkbookReadsBackInOtherPrograms.py", target),
              "A1 'Name' General\n"
              "B1 21.5 General\n"
              "A2 datetime.datetime(2024, 3, 4, 0, 0) mm-dd-yy\n"
              "B2 '=B1*2' General\n"
              "A4 'merged' General\n"
              "['A4:C5']\n"
              "19.53 30.0\n"
              "9 landscape 0.5 1.0 0.75 1.25 0.3 0.2\n"
              "['Sheet1', 'Sheet2'] 'second' -7\n"
              "43\n");

    // Asked for only here, so that the openpyxl checks above have already run on a machine that
    // has no LibreOffice.
    SORVELIN_NEED_ORACLE("soffice-calc");
    // Every sheet to its own CSV (file-SheetName.csv).
    sorvelin::testing::SofficeConvert(folder.Path / "profile",
                                      "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                                      folder.Path, {folder.Path / "api.xlsx"}, 120);
    // Read in binary mode so that the line ends are compared exactly as LibreOffice wrote them.
    auto text = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Row 3 is empty but lies inside the used area, so it still gives its comma. The merged cell
    // shows its text once, and column C is absent because no cell in it has content.
    EXPECT_EQ(text(folder.Path / "api-Sheet1.csv"), "Name,21.5\n03/04/2024,43\n,\nmerged,\n");
    EXPECT_EQ(text(folder.Path / "api-Sheet2.csv"), "second\n-7\n");
}

// Names of every kind come back from the saved file as they were set:
// workbook-level and sheet-level names of one text, a hidden name, a comment,
// a constant and a built-in print area.
TEST_F(XlsxSave, NamesReadBack) {
    SaveTempFolder folder;
    const fs::path target = folder.Path / "names.xlsx";
    TXlsFile file(2, true);
    // A name is found by its text and its scope together: 0 is the whole workbook and 2 the second
    // sheet, which the file counts from 0, so openpyxl prints 1. The print area is a built-in
    // name, whose text is the single character TBuiltInName::Print_Area.
    const std::vector<TXlsNamedRange> names = {
        TXlsNamedRange::CreateFormula(u"Sales", 0, 0, u"=Sheet1!$A$1:$B$2"),
        TXlsNamedRange::CreateFormula(u"Sales", 2, 0, u"=Sheet2!$C$3"),
        TXlsNamedRange::CreateFormula(u"Secret", 0, TNameOptions::Hidden, u"=Sheet1!$D$4*2"),
        TXlsNamedRange::CreateWithComment(u"Rate", 1, 0, 1, 1, 1, 1, 0, u"=0.05", u"yearly"),
        TXlsNamedRange::CreateFormula(std::u16string(1, TBuiltInName::Print_Area), 1, 0, u"=Sheet1!$A$1:$C$9"),
    };
    // The order matters: the comment below is set on item 3 of the model, counted from 0, which
    // has to be the fourth name, Rate. A name put in before it would move the comment to another
    // one.
    for (const TXlsNamedRange& name : names)
        file.SetNamedRange(name);
    // The workbook object does not take a name's comment; the model holds it.
    sorvelin::engine::TXlsFileInside::Workbook(file).Globals().Names().GetItem(3)->SetComment(u"yearly");
    file.SaveFileDefault(ToUtf16(target.string()));

    TXlsFile back;
    back.OpenFileDefault(ToUtf16(target.string()));
    ASSERT_EQ(back.GetNamedRangeCount(), static_cast<std::int32_t>(names.size()));
    for (const TXlsNamedRange& name : names) {
        SCOPED_TRACE(ToUtf8(name.Name));
        // The text alone would not do, as Sales occurs at both levels. Indexes count from 1, and
        // one that is not above 0 stops the test before it is used to fetch the name.
        const std::int32_t index = back.FindNamedRange(name.Name, name.NameSheetIndex);
        ASSERT_GT(index, 0);
        const TXlsNamedRange read = back.GetNamedRange(index);
        EXPECT_EQ(read.RangeFormula, name.RangeFormula);
        // Only the Hidden bit is compared. The other option bits are outside this check, so a
        // difference in them does not fail it.
        EXPECT_EQ(read.OptionFlags & TNameOptions::Hidden, name.OptionFlags & TNameOptions::Hidden);
        EXPECT_EQ(read.Comment, name.Comment);
    }

    SORVELIN_NEED_ORACLE("python3-openpyxl");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxSaveTest/NamesReadBack.py", target),
              "Sales None None None Sheet1!$A$1:$B$2\n"
              "Sales 1 None None Sheet2!$C$3\n"
              "Secret None True None Sheet1!$D$4*2\n"
              "Rate None None yearly 0.05\n"
              "['$A$1:$C$9']\n");
}

// A strict save writes the parts of a transitional one, with the strict
// namespaces and relationship types, and dates as date text; it reads back.
TEST_F(XlsxSave, StrictSaveWritesTheSamePartsInStrictNamespaces) {
    SORVELIN_NEED_ORACLE("unzip");
    SaveTempFolder folder;
    TXlsFile file;
    sorvelin::engine::test::LoadModelSheets(file, 2);
    file.SetCellValue(1, 1, TCellValue(u"text"), -1);
    file.SetCellFromPlainText(2, 1, u"3/4/2024", {});
    TXlsxSaveOptions strict;
    strict.Strict = true;
    // Both packages come from the same workbook object with only Strict changed, so any difference
    // between them is due to that option.
    const auto strictPackage = Save(file, strict);
    const auto plainPackage = Save(file);
    SaveWriteFile(folder.Path / "strict.xlsx", strictPackage);
    SaveWriteFile(folder.Path / "plain.xlsx", plainPackage);
    // The listings are compared with each other and not with a literal, so a part added to every
    // save needs no change here, while one written in only one of the two forms is found.
    EXPECT_EQ(sorvelin::testing::RunProgram({sorvelin::testing::kUnzip, "-Z1", (folder.Path / "strict.xlsx").string()}),
              sorvelin::testing::RunProgram({sorvelin::testing::kUnzip, "-Z1", (folder.Path / "plain.xlsx").string()}));

    const std::string workbook = SavedPartText(strictPackage, u"/xl/workbook.xml");
    EXPECT_NE(workbook.find("xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\""), std::string::npos) << workbook;
    EXPECT_NE(workbook.find("conformance=\"strict\""), std::string::npos);
    // The strict namespace being there does not rule out a transitional one beside it, for example
    // on a prefix, so the old host name must not occur anywhere in the part.
    EXPECT_EQ(workbook.find("schemas.openxmlformats.org"), std::string::npos) << workbook;
    const std::string rels = SavedPartText(strictPackage, u"/xl/_rels/workbook.xml.rels");
    EXPECT_NE(rels.find("Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet\""),
              std::string::npos)
        << rels;
    EXPECT_NE(SavedPartText(strictPackage, u"/xl/worksheets/sheet1.xml").find("t=\"d\"><v>2024-03-04</v>"),
              std::string::npos);
    // The transitional form keeps the date as a serial number, with the format alone making it a
    // date. The date type belongs to the strict save.
    EXPECT_EQ(SavedPartText(plainPackage, u"/xl/worksheets/sheet1.xml").find("t=\"d\""), std::string::npos);

    TMemoryStream stream(strictPackage);
    TXlsFile back;
    back.OpenStreamDefault(stream);
    EXPECT_EQ(back.GetCellValueNoXF(1, 1).StringValueText(), u"text");
    // The loader turns the date text back into the serial number: 2024-03-04 is day 45355. A cell
    // that stayed text would fail here even though the file is well formed.
    EXPECT_DOUBLE_EQ(back.GetCellValueNoXF(2, 1).AsNumber(), 45355);
}

// What a loaded xlsx had of file sharing, protection, windows, the
// calculation id and the styleSheet parts the style tables do not hold is
// written back.
TEST_F(XlsxSave, LoadedWorkbookSettingsAndKeptStylesAreWrittenBack) {
    using sorvelin::engine::xlsxtest::MainNs;
    // Settings is put into the workbook part ahead of the views, and each entry of Written must be
    // found in the saved part as it stands. The entries follow the writer's own attribute order
    // and spacing: the source has userName before reservationPassword, the saved part has it
    // after.
    struct TCase {
        const char* Name;
        std::string Settings; // fileSharing, workbookPr and workbookProtection
        std::vector<std::string> Written;
    };
    // The view selects tab 1, which counts from 0 and so is sheet B; the package needs its second
    // sheet for this. The second view differs in each size and adds firstSheet, so a save that
    // repeated the first view, or kept only one, would be noticed.
    const std::string view1 = "<workbookView xWindow=\"-120\" yWindow=\"45\" windowWidth=\"28800\" "
                              "windowHeight=\"12300\" tabRatio=\"750\" activeTab=\"1\"/>";
    const std::string view2 = "<workbookView xWindow=\"300\" yWindow=\"600\" windowWidth=\"9000\" "
                              "windowHeight=\"8000\" firstSheet=\"1\" activeTab=\"1\"/>";
    // The two cases cover the two forms of workbook protection, a short password hash and a named
    // algorithm with hash, salt and spin count. The second also has a file sharing element with a
    // user name alone, which must be written without an empty password attribute.
    const std::vector<TCase> cases = {
        {"legacy password, reserved file",
         "<fileSharing readOnlyRecommended=\"1\" userName=\"Ann\" reservationPassword=\"CC1A\"/><workbookPr/>"
         "<workbookProtection workbookPassword=\"CC1A\" lockStructure=\"1\" lockWindows=\"1\"/>",
         {"<fileSharing readOnlyRecommended=\"1\" reservationPassword=\"CC1A\" userName=\"Ann\" />",
          "<workbookProtection workbookPassword=\"CC1A\" lockStructure=\"1\" lockWindows=\"1\" />"}},
        {"hashed password, no reservation",
         "<fileSharing userName=\"Bo\"/><workbookPr/><workbookProtection workbookAlgorithmName=\"SHA-512\" "
         "workbookHashValue=\"aGFzaA==\" workbookSaltValue=\"c2FsdA==\" workbookSpinCount=\"100000\" "
         "lockStructure=\"1\"/>",
         {"<fileSharing userName=\"Bo\" />",
          "<workbookProtection workbookAlgorithmName=\"SHA-512\" workbookHashValue=\"aGFzaA==\" "
          "workbookSaltValue=\"c2FsdA==\" workbookSpinCount=\"100000\" lockStructure=\"1\" />"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        sorvelin::engine::xlsxtest::TTestPackage package;
        package.Workbook = "<workbook xmlns=\"" + MainNs + "\" xmlns:r=\"" + sorvelin::engine::xlsxtest::RelNs + "\">" +
                           c.Settings + "<bookViews>" + view1 + view2 +
                           "</bookViews><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
                           "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/></sheets><calcPr calcId=\"191029\"/>"
                           "</workbook>";
        package.Sheets = {sorvelin::engine::xlsxtest::TTestPackage::SheetXml(
                              "<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>", "",
                              "<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
                              "operator=\"greaterThan\"><formula>1</formula></cfRule></conditionalFormatting>"),
                          sorvelin::engine::xlsxtest::TTestPackage::SheetXml("")};
        package.Styles = "<styleSheet xmlns=\"" + MainNs +
                         "\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
                         "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                         "<cellXfs count=\"1\"><xf/></cellXfs>"
                         "<dxfs count=\"1\"><dxf><font><b/><color rgb=\"FF9C0006\"/></font></dxf></dxfs>"
                         "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\"/>"
                         "<colors><mruColors><color rgb=\"FF00B050\"/></mruColors></colors>"
                         "<extLst><ext uri=\"{EB79DEF2-80B8-43e5-95BD-54CBDDF9020C}\"><x14:slicerStyles "
                         "defaultSlicerStyle=\"SlicerStyleLight1\"/></ext></extLst></styleSheet>";
        // The conditional format on the first sheet points to dxfId 0, so the differential format
        // in the styles is really in use and its colour has to reach the saved part.
        TXlsFile file;
        TMemoryStream in(package.Build());
        file.OpenStreamDefault(in);
        const auto saved = Save(file);
        // Used for the first save and for the save of what was read back from it, so a setting
        // that we write but do not read again fails the second time.
        auto check = [&](const std::string& workbook) {
            for (const std::string& expected : c.Written)
                EXPECT_NE(workbook.find(expected), std::string::npos) << expected << "\n" << workbook;
            EXPECT_NE(workbook.find("<bookViews><workbookView xWindow=\"-120\" yWindow=\"45\" windowWidth=\"28800\" "
                                    "windowHeight=\"12300\" tabRatio=\"750\" activeTab=\"1\" /><workbookView "
                                    "xWindow=\"300\" yWindow=\"600\" windowWidth=\"9000\" windowHeight=\"8000\" "
                                    "firstSheet=\"1\" activeTab=\"1\" /></bookViews>"),
                      std::string::npos)
                << workbook;
            EXPECT_NE(workbook.find("<calcPr calcId=\"191029\""), std::string::npos) << workbook;
            // The schema order: sharing, properties, protection, views.
            EXPECT_LT(workbook.find("<fileSharing"), workbook.find("<workbookPr"));
            // find gives npos, the largest value, for an element that is not there. A lost
            // workbookPr would therefore pass the comparison above as the right side, but it fails
            // here as the left one.
            EXPECT_LT(workbook.find("<workbookPr"), workbook.find("<workbookProtection"));
            EXPECT_LT(workbook.find("<workbookProtection"), workbook.find("<bookViews"));
        };
        check(SavedPartText(saved, u"/xl/workbook.xml"));

        const std::string styles = SavedPartText(saved, u"/xl/styles.xml");
        const std::size_t dxfs = styles.find("<dxfs"), tables = styles.find("<tableStyles"),
                          colors = styles.find("<colors"), ext = styles.find("<extLst");
        // Each position must be below the next, which also proves that the first four are present,
        // since npos is below nothing. Only the last one can still be npos, so it is tested by
        // itself. The styleSheet schema fixes this order, and strict readers refuse another.
        EXPECT_TRUE(styles.find("</cellStyles>") < dxfs && dxfs < tables && tables < colors && colors < ext &&
                    ext != std::string::npos)
            << styles;
        EXPECT_NE(styles.find("FF9C0006"), std::string::npos);
        // The slicer styles sit in an extension of a later namespace, inside extLst. Finding their
        // attribute shows that the content of the extension was kept and not just an empty
        // element.
        EXPECT_NE(styles.find("defaultSlicerStyle=\"SlicerStyleLight1\""), std::string::npos);

        // Read again, saved again: the same settings.
        TMemoryStream again(saved);
        TXlsFile back;
        back.OpenStreamDefault(again);
        check(SavedPartText(Save(back), u"/xl/workbook.xml"));
    }

    // Another reader sees the conditional format's bold red font and the protection.
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SaveTempFolder folder;
    const fs::path target = folder.Path / "kept.xlsx";
    {
        // A smaller package, built anew because the one in the loop belongs to each case. It has
        // the short password hash, which openpyxl prints back as CC1A, and one rule whose format
        // is bold and red.
        sorvelin::engine::xlsxtest::TTestPackage package;
        package.Sheets = {sorvelin::engine::xlsxtest::TTestPackage::SheetXml(
            "<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>", "",
            "<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
            "operator=\"greaterThan\"><formula>1</formula></cfRule></conditionalFormatting>")};
        package.Workbook = "<workbook xmlns=\"" + MainNs + "\" xmlns:r=\"" + sorvelin::engine::xlsxtest::RelNs +
                           "\"><workbookPr/><workbookProtection workbookPassword=\"CC1A\" lockStructure=\"1\"/>"
                           "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
        package.Styles = "<styleSheet xmlns=\"" + MainNs +
                         "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                         "<cellXfs count=\"1\"><xf/></cellXfs><dxfs count=\"1\"><dxf><font><b/><color "
                         "rgb=\"FF9C0006\"/></font></dxf></dxfs></styleSheet>";
        TXlsFile file;
        TMemoryStream in(package.Build());
        file.OpenStreamDefault(in);
        SaveWriteFile(target, Save(file));
    }
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsxSaveTest/LoadedWorkbookSettingsAndKeptStylesAreWrittenBack.py", target),
        "A1 True FF9C0006\nTrue CC1A\n");
}

// Books, DDE and OLE links a loaded file refers to are written back as
// external link parts that formulas name by number, and read again the same.
TEST_F(XlsxSave, ExternalLinksAreWrittenBack) {
    namespace xt = sorvelin::engine::xlsxtest;
    xt::TTestPackage package;
    package.Workbook = "<workbook xmlns=\"" + xt::MainNs + "\" xmlns:r=\"" + xt::RelNs +
                       "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets><externalReferences>"
                       "<externalReference r:id=\"rIdL1\"/><externalReference r:id=\"rIdL2\"/>"
                       "<externalReference r:id=\"rIdL3\"/></externalReferences>"
                       "<definedNames><definedName name=\"Far\">[1]Data!$B$2</definedName></definedNames></workbook>";
    // The opening tag shared by the three links, two books with a DDE link between them. A formula
    // names a link by its place in externalReferences, counted from 1, so [3] is the second book.
    const std::string link = "<externalLink xmlns=\"" + xt::MainNs + "\" xmlns:r=\"" + xt::RelNs + "\">";
    package.ExternalLinks = {
        link + "<externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Sheet1\"/><sheetName val=\"Data\"/>"
               "</sheetNames><definedNames><definedName name=\"Rate\" sheetId=\"0\"/><definedName name=\"Total\"/>"
               "</definedNames></externalBook><extLst><ext uri=\"x\"/></extLst></externalLink>",
        link + "<ddeLink ddeService=\"Excel\" ddeTopic=\"Prices\"><ddeItems><ddeItem name=\"R1C1\" advise=\"1\"/>"
               "</ddeItems></ddeLink></externalLink>",
        link + "<externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"S\"/></sheetNames></externalBook>"
               "</externalLink>"};
    package.ExternalTargets = {"file:///C:/Data/My%20Book.xlsx", "", "sub/b%23.xlsx"};
    package.Sheets.push_back(
        xt::TTestPackage::SheetXml("<row r=\"1\"><c r=\"A1\"><f>[1]Sheet1!A1+1</f><v>2</v></c>"
                                   "<c r=\"B1\"><f>[1]!Total*2+[3]S!A1+Far</f><v>0</v></c></row>"));
    TXlsFile file;
    TMemoryStream in(package.Build());
    file.OpenStreamDefault(in);
    const auto saved = Save(file);

    // One sheet: the links of books 0, 1 and 2 are rId5, rId6 and rId7.
    const std::string workbook = SavedPartText(saved, u"/xl/workbook.xml");
    // One sheet takes rId1, and the next three numbers belong to shared strings, styles and theme,
    // so the links start at the sheet count plus 4. The element also has to stand between the
    // sheets and the defined names.
    EXPECT_NE(workbook.find("</sheets><externalReferences><externalReference r:id=\"rId5\" /><externalReference "
                            "r:id=\"rId6\" /><externalReference r:id=\"rId7\" /></externalReferences><definedNames>"),
              std::string::npos)
        << workbook;
    const std::string rels = SavedPartText(saved, u"/xl/_rels/workbook.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId6\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                        "externalLink\" Target=\"externalLinks/externalLink2.xml\""),
              std::string::npos)
        << rels;
    // The elements we write end in a space and a slash, while the ext element has none: the
    // extension is copied as text. It gets its own xmlns because, cut out of its part, it no
    // longer has the declaration of the root to rely on.
    EXPECT_NE(SavedPartText(saved, u"/xl/externalLinks/externalLink1.xml")
                  .find("<externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Sheet1\" /><sheetName val=\"Data\" "
                        "/></sheetNames><definedNames><definedName name=\"Rate\" sheetId=\"0\" /><definedName "
                        "name=\"Total\" /></definedNames></externalBook><extLst xmlns=\"" +
                        xt::MainNs + "\"><ext uri=\"x\"/></extLst></externalLink>"),
              std::string::npos)
        << SavedPartText(saved, u"/xl/externalLinks/externalLink1.xml");
    // The path of a file address comes back with backslashes although the source had slashes,
    // while the escape %20 stays as it was.
    EXPECT_NE(SavedPartText(saved, u"/xl/externalLinks/_rels/externalLink1.xml.rels")
                  .find("Target=\"file:///C:\\Data\\My%20Book.xlsx\" TargetMode=\"External\""),
              std::string::npos);
    // A relative target is kept as it is, without backslashes. The %23 must stay escaped, since a
    // bare # would start a fragment and cut the file name short.
    EXPECT_NE(SavedPartText(saved, u"/xl/externalLinks/_rels/externalLink3.xml.rels")
                  .find("Target=\"sub/b%23.xlsx\" TargetMode=\"External\""),
              std::string::npos)
        << SavedPartText(saved, u"/xl/externalLinks/_rels/externalLink3.xml.rels");
    EXPECT_NE(SavedPartText(saved, u"/xl/externalLinks/externalLink2.xml")
                  .find("<ddeLink ddeService=\"Excel\" ddeTopic=\"Prices\"><ddeItems><ddeItem name=\"R1C1\" "
                        "advise=\"1\" /></ddeItems></ddeLink>"),
              std::string::npos)
        << SavedPartText(saved, u"/xl/externalLinks/externalLink2.xml");
    // The DDE link names no other part, and has no relationships part (an empty one reads as a link whose
    // target is missing).
    {
        // Asks the package itself, because the text of a part that does not exist and that of an
        // empty one look the same through SavedPartText.
        TMemoryStream stream(saved);
        EXPECT_FALSE(TPackageReader(stream).HasPart(u"/xl/externalLinks/_rels/externalLink2.xml.rels"));
    }
    const std::string sheet = SavedPartText(saved, u"/xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<f>[1]Sheet1!A1+1</f>"), std::string::npos) << sheet;
    // These are the harder references: a name of a book without a sheet, a book after the DDE link
    // and a name of this workbook that itself points to a book. Were the DDE link left out of the
    // count, [3] would come back as [2].
    EXPECT_NE(sheet.find("<f>[1]!Total*2+[3]S!A1+Far</f>"), std::string::npos) << sheet;

    // Read again: the formulas name the same books.
    TMemoryStream again(saved);
    TXlsFile back;
    back.OpenStreamDefault(again);
    for (std::int32_t col = 1; col <= 2; ++col) {
        // GetCellValue needs somewhere to put the cell's format index. The index itself is not
        // compared here.
        std::int32_t xf = 0;
        EXPECT_EQ(back.GetCellValue(1, col, xf).AsFormula().Text, file.GetCellValue(1, col, xf).AsFormula().Text);
    }
    EXPECT_EQ(back.GetNamedRange(1).RangeFormula, file.GetNamedRange(1).RangeFormula);

    // Another reader finds the books (it cannot read a DDE link, so the
    // workbook it gets has none).
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SaveTempFolder folder;
    package.ExternalLinks.erase(package.ExternalLinks.begin() + 1);
    package.ExternalTargets.erase(package.ExternalTargets.begin() + 1);
    // With the DDE link gone there are two links, related as rIdL1 and rIdL2, so the third
    // reference would point to nothing. The link that was third is now second, which is why the
    // new formula says [2]S.
    const std::string third = "<externalReference r:id=\"rIdL3\"/>";
    package.Workbook.erase(package.Workbook.find(third), third.size());
    package.Sheets[0] = xt::TTestPackage::SheetXml("<row r=\"1\"><c r=\"A1\"><f>[2]S!A1</f><v>2</v></c></row>");
    TXlsFile books;
    TMemoryStream booksIn(package.Build());
    books.OpenStreamDefault(booksIn);
    SaveWriteFile(folder.Path / "links.xlsx", Save(books));
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsxSaveTest/ExternalLinksAreWrittenBack.py", folder.Path / "links.xlsx"),
        "file:///C:\\Data\\My%20Book.xlsx ['Sheet1', 'Data']\nsub/b%23.xlsx ['S']\n=[2]S!A1\n");
}

// A book whose file was missing when it was linked keeps its relationship type, and a cache whose
// last update failed keeps saying so: other programs show the references into it as errors.
TEST_F(XlsxSave, MissingBooksAndFailedCachesAreWrittenBack) {
    namespace xt = sorvelin::engine::xlsxtest;
    // This relationship type is all that marks the book as not found; its target, Feuil8, is an
    // ordinary relative name. A save that wrote the usual type would turn it into a normal link.
    const std::string missing =
        "http://schemas.microsoft.com/office/2006/relationships/xlExternalLinkPath/xlPathMissing";
    xt::TTestPackage package;
    package.Workbook = "<workbook xmlns=\"" + xt::MainNs + "\" xmlns:r=\"" + xt::RelNs +
                       "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets><externalReferences>"
                       "<externalReference r:id=\"rIdL1\"/><externalReference r:id=\"rIdL2\"/>"
                       "</externalReferences></workbook>";
    const std::string link = "<externalLink xmlns=\"" + xt::MainNs + "\" xmlns:r=\"" + xt::RelNs + "\">";
    package.ExternalLinks = {link + "<externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Feuil8\"/></sheetNames>"
                                    "<sheetDataSet><sheetData sheetId=\"0\" refreshError=\"1\"/></sheetDataSet>"
                                    "</externalBook></externalLink>",
                             link + "<externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"S\"/></sheetNames>"
                                    "<sheetDataSet><sheetData sheetId=\"0\"><row r=\"1\"><cell r=\"A1\"><v>4</v>"
                                    "</cell></row></sheetData></sheetDataSet></externalBook></externalLink>"};
    package.ExternalTargets = {"Feuil8", "b.xlsx"};
    package.ExternalTypes = {missing};
    package.Sheets.push_back(xt::TTestPackage::SheetXml(
        "<row r=\"1\"><c r=\"A1\"><f>[1]Feuil8!A1</f><v>0</v></c><c r=\"B1\"><f>[2]S!A1</f><v>4</v></c></row>"));
    // ExternalTypes has one entry for two links, so only the first has the special type and the
    // second is related as an ordinary book. The two together show that neither mark spreads to
    // the other link.
    TXlsFile file;
    TMemoryStream in(package.Build());
    file.OpenStreamDefault(in);
    const auto saved = Save(file);
    const std::string rels1 = SavedPartText(saved, u"/xl/externalLinks/_rels/externalLink1.xml.rels");
    const std::string link1 = SavedPartText(saved, u"/xl/externalLinks/externalLink1.xml");
    EXPECT_NE(rels1.find("Type=\"" + missing + "\" Target=\"Feuil8\" TargetMode=\"External\""), std::string::npos)
        << rels1;
    // The cache has no rows, only the flag, so the sheetData element must be written even though
    // it has no content.
    EXPECT_NE(link1.find("<sheetData sheetId=\"0\" refreshError=\"1\" />"), std::string::npos) << link1;
    // The other book is an ordinary link, its cache updated.
    EXPECT_EQ(SavedPartText(saved, u"/xl/externalLinks/_rels/externalLink2.xml.rels").find("xlPathMissing"),
              std::string::npos);
    EXPECT_EQ(SavedPartText(saved, u"/xl/externalLinks/externalLink2.xml").find("refreshError"), std::string::npos);
    // Read and saved again, both stay.
    TMemoryStream again(saved);
    TXlsFile back;
    back.OpenStreamDefault(again);
    const auto second = Save(back);
    // The second save is compared with the first as whole text and not by fragments, so anything
    // that grows or changes with each round of loading and saving is found.
    EXPECT_EQ(SavedPartText(second, u"/xl/externalLinks/_rels/externalLink1.xml.rels"), rels1);
    EXPECT_EQ(SavedPartText(second, u"/xl/externalLinks/externalLink1.xml"), link1);
}

// A label of a binary file with font runs keeps its runs as "r" elements.
TEST_F(XlsxSave, RichLabelKeepsItsRuns) {
    TXlsFile file;
    sorvelin::engine::test::LoadModelSheets(file, 1);
    TWorkbookGlobals& globals = sorvelin::engine::TXlsFileInside::Workbook(file).Globals();
    TDvrFont bold = globals.GetFonts().GetFont(0);
    bold.Style = 0x01;
    bold.Color = TExcelColor::FromArgbValue(0xFFFF0000);
    // The index goes into the record below as one byte with a zero high byte, so this layout holds
    // only while the font table has fewer than 256 fonts.
    const std::int32_t boldIndex = globals.GetFonts().AddFont(bold);
    // Row, column, XF; "Bold plain" with one-byte characters; two runs:
    // characters 0-3 bold, from 4 on font 0.
    TBytes body = {0, 0, 0, 0, 0, 0, 10, 0, 0};
    // The ten characters must match the count in the header above, as the runs are looked for
    // right after them. The zero byte that ends the header says that each character takes one
    // byte.
    for (char c : std::string("Bold plain"))
        body.push_back(static_cast<std::uint8_t>(c));
    // All numbers are two bytes, low byte first: the count 2, then pairs of first character and
    // font, (0, boldIndex) and (4, 0). The second run starts at the space after "Bold".
    body.insert(body.end(), {2, 0, 0, 0, static_cast<std::uint8_t>(boldIndex), 0, 4, 0, 0, 0});
    // The record goes straight into the cell list, as the loader of a binary file would leave it.
    // Setting a rich value through the API could store it in another form and would miss the
    // writer's path for labels.
    sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells().AddRecord(
        TCell::Create(0, 0, TRecordPtr(new TRStringRecord(std::move(body)))), 0);
    const auto saved = Save(file);
    const std::string sheet = SavedPartText(saved, u"/xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b /><sz val=\"11\" /><color rgb=\"FFFF0000\" "
                         "/><rFont val=\"Calibri\" /><family val=\"2\" /><scheme val=\"minor\" /></rPr><t>Bold</t>"
                         "</r><r><rPr>"),
              std::string::npos)
        << sheet;
    // The second run begins with a space, which XML readers may drop unless the element says to
    // preserve it. The first run has no such space and so no attribute.
    EXPECT_NE(sheet.find("<t xml:space=\"preserve\"> plain</t></r></is></c>"), std::string::npos) << sheet;

    TMemoryStream stream(saved);
    TXlsFile back;
    back.OpenStreamDefault(stream);
    std::int32_t xf = 0;
    const TRichString rich = back.GetCellValue(1, 1, xf).RichStringValue();
    EXPECT_EQ(rich.Value(), u"Bold plain");
    // Stops the test if the count is wrong, because the next lines index both runs.
    ASSERT_EQ(rich.RunCount(), 2);
    EXPECT_EQ(rich.GetRTFRuns()[1].FirstChar, 4);
    EXPECT_EQ(rich.GetRTFRuns()[0].Font.Style & 0x01, 1);
    EXPECT_EQ(rich.GetRTFRuns()[1].Font.Style & 0x01, 0);
}

// The rows of a big sheet rendered in blocks on worker threads give the same
// sheet part as rows written one by one: cells of every kind, rows holding
// cells only the writer can write (formulas, labels with runs) scattered and
// in runs longer than a block, rows of properties alone and missing rows.
TEST_F(XlsxSave, RowsRenderedInBlocksGiveTheSameSheet) {
    std::string rows;
    // The remainder of r by 8 chooses the kind of row, so each kind comes 200 times and
    // neighbouring rows differ. Blocks of any size thus begin and end at different kinds.
    for (int r = 1; r <= 1600; ++r) {
        const std::string n = std::to_string(r);
        auto cell = [&](const char* col, const std::string& attributes, const std::string& content) {
            return "<c r=\"" + std::string(col) + n + "\"" + attributes + ">" + content + "</c>";
        };
        std::string row = "<row r=\"" + n + "\">";
        switch (r % 8) {
        case 0:
            row += cell("A", "", "<v>" + n + "</v>") + cell("B", " s=\"1\"", "<v>" + n + ".0123456789</v>") +
                   cell("C", "", "<v>-1.5E-300</v>");
            break;
        case 1:
            // Column style 2 is a date and time format. Beside an ordinary date there are a
            // negative number, which is no date, and a time without a day, the values where the
            // strict date text is hardest to get right.
            row += cell("A", " s=\"2\"", "<v>43831.5</v>") + cell("B", " s=\"2\"", "<v>-1</v>") +
                   cell("C", " s=\"2\"", "<v>0.75</v>") + cell("D", " s=\"1\"", "");
            break;
        case 2:
            row += cell("A", " t=\"b\"", "<v>1</v>") + cell("B", " t=\"b\"", "<v>0</v>") +
                   cell("C", " t=\"e\"", "<v>#DIV/0!</v>") + cell("D", " t=\"e\"", "<v>#N/A</v>");
            break;
        case 3:
            // The number is taken modulo 50, so the same texts occur again and again, far apart.
            // Shared string indexes must come out the same whether the rows are written in turn or
            // in blocks.
            row += cell("A", " t=\"inlineStr\"", "<is><t>item " + std::to_string(r % 50) + "</t></is>") +
                   cell("B", " t=\"inlineStr\"", "<is><t xml:space=\"preserve\"> été  &amp; &lt;x&gt;</t></is>");
            break;
        case 4:
            // The text holds an escaped underscore, so it reads as the literal _x0041_ and must be
            // escaped again in the save. The last character needs two UTF-16 units.
            row += cell("A", " t=\"str\"", "<v xml:space=\"preserve\">a  b é</v>") +
                   cell("B", " t=\"str\"", "<v>\"q\" _x005F_x0041_ &amp; € 𝄞</v>");
            break;
        case 5:
            row += cell("A", "", "<v>" + n + "</v>") + cell("B", "", "<f>A" + n + "*2</f><v>1</v>") +
                   cell("C", " t=\"str\"", "<f>\"x\"&amp;A" + n + "</f><v>x</v>") +
                   cell("D", " t=\"e\"", "<f>1/0</f><v>#DIV/0!</v>");
            break;
        case 6:
            // Replaces the row start made above, so that the row has its properties as well as a
            // cell.
            row = "<row r=\"" + n +
                  "\" s=\"1\" customFormat=\"1\" ht=\"30\" customHeight=\"1\" hidden=\"1\" outlineLevel=\"2\" "
                  "collapsed=\"1\" thickTop=\"1\" thickBot=\"1\" ph=\"1\">" +
                  cell("A", "", "<v>0.1</v>");
            break;
        default:
            // Half of these rows, 7, 23 and so on, are hidden rows without cells of their own. The
            // others, such as 15, stay bare and are left out below unless one of the following
            // lines adds a cell.
            if (r % 16 == 7) row = "<row r=\"" + n + "\" hidden=\"1\">";
            break;
        }
        // A shared formula over four rows in every hundred: row 110 holds the text with the range
        // F110:F113 and the number 1, and rows 111 to 113 refer to that number. r / 100 is the
        // same for all four, which keeps the group together.
        if (r % 100 == 10)
            row += cell("F", "",
                        "<f t=\"shared\" ref=\"F" + n + ":F" + std::to_string(r + 3) + "\" si=\"" +
                            std::to_string(r / 100) + "\">A" + n + "+1</f><v>1</v>");
        if (r % 100 > 10 && r % 100 <= 13)
            row += cell("F", "", "<f t=\"shared\" si=\"" + std::to_string(r / 100) + "\"/><v>1</v>");
        if (r % 100 == 50)
            row += cell("G", "",
                        "<f t=\"array\" ref=\"G" + n + ":G" + std::to_string(r + 2) + "\">A" + n + ":A" +
                            std::to_string(r + 2) + "*2</f><v>1</v>");
        // A hundred rows in a row that each hold a formula, many more cells than the 40 of a
        // block, so whole blocks consist of rows that cannot be rendered on a worker.
        if (r >= 700 && r < 800) row += cell("H", "", "<f>1+1</f><v>2</v>");
        // A row still equal to its bare start has neither cells nor properties and is left out,
        // which gives the gaps in the row numbers.
        if (row != "<row r=\"" + n + "\">") rows += row + "</row>";
    }
    xlsxtest::TTestPackage package;
    package.Sheets.push_back(xlsxtest::TTestPackage::SheetXml(rows));
    package.Styles = "<styleSheet xmlns=\"" + xlsxtest::MainNs +
                     "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills "
                     "count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills><borders count=\"1\">"
                     "<border/></borders><cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"2\"/>"
                     "<xf numFmtId=\"22\"/></cellXfs></styleSheet>";
    TMemoryStream stream(package.Build());
    TXlsFile file;
    file.OpenStreamDefault(stream);
    TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells();
    // A label with runs (from character 2 on font 0) and labels needing escapes.
    const TBytes rich = {0, 0, 0, 0, 0, 0, 4, 0, 0, 'r', 'u', 'n', 's', 1, 0, 2, 0, 0, 0};
    // Rows count from 0 here, and column 9 lies beyond the columns used above, so no cell is
    // replaced. The step of 37 shares no factor with the 8 kinds of row, so the labels fall on
    // each kind in turn.
    for (int row = 0; row < 1600; row += 37)
        cells.AddRecord(TCell::Create(9, 0, TRecordPtr(new TRStringRecord(rich))), row);
    // The text joins a control character, half a surrogate pair, something that looks like an
    // escape and a carriage return. It must come out as a_x0001_, the replacement character,
    // _x005F_x0041_ and _x000D_.
    for (int row = 5; row < 1600; row += 41)
        cells.AddRecord(TCell::Create(10, 1, TRecordPtr(new TxLabelRecord(u"a\x01\xD800_x0041_\r"))), row);

    for (const bool strict : {false, true}) {
        TXlsxSaveOptions inTurn, inBlocks;
        inTurn.Strict = inBlocks.Strict = strict;
        // 0 writes the rows one by one and serves as the reference. With 20 cells in every eight
        // rows the sheet has over 4000, so a block of 40 cells splits it many times.
        inTurn.RowBlockCells = 0;
        inBlocks.RowBlockCells = 40;
        const std::string expected = SavedPartText(Save(file, inTurn), u"/xl/worksheets/sheet1.xml");
        EXPECT_EQ(SavedPartText(Save(file, inBlocks), u"/xl/worksheets/sheet1.xml"), expected);
        // Equal texts prove little if both ways lost the same kind of cell, so a sample of each
        // kind is looked for in the reference.
        for (const char* kind : {"t=\"s\"", "t=\"b\"", "t=\"e\"", "<f>A5*2</f>", "t=\"array\"", "<r><rPr>",
                                 "a_x0001_\xEF\xBF\xBD_x005F_x0041__x000D_", "\" thickTop=\"1\" thickBot=\"1\">",
                                 "<row r=\"7\" hidden=\"1\"/>"})
            EXPECT_NE(expected.find(kind), std::string::npos) << kind;
        // A str cell without formula is read as a shared string.
        EXPECT_NE(SavedPartText(Save(file, inTurn), u"/xl/sharedStrings.xml")
                      .find("<t xml:space=\"preserve\">a  b \xC3\xA9</t>"),
                  std::string::npos);
        // 43831 is 1 January 2020 and the half day is noon, so the strict text has both date and
        // time.
        if (strict) EXPECT_NE(expected.find("t=\"d\"><v>2020-01-01T12:00:00.000</v>"), std::string::npos);
    }
}

// Texts with carriage returns that formulas of xls files give (their cached results, in "v" of a "str" cell) read
// back the same from the saved xlsx: openpyxl finds each as xlrd finds it in the original, and LibreOffice shows
// them with their carriage returns.
TEST_F(XlsxSave, FormulaTextsWithCarriageReturnsReadBackTheSame) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    for (const char* name : {"sjs__crlf__crlf.xls", "sjs__crlf__CRLFR9.XLS"}) {
        const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / name;
        // Skipping leaves the whole test at once, so the corpus is expected to be there in full or
        // not at all.
        if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(name);
        // A new folder for each file, since both are saved as saved.xlsx and converted to
        // saved.csv.
        SaveTempFolder folder;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        const fs::path saved = folder.Path / "saved.xlsx";
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxSaveTest/FormulaTextsWithCarriageReturnsReadBackTheSame.py",
                                                    saved.string(), source.string()),
                  "B2 True\n");
        // Goes on to the next file instead of skipping the test, so that openpyxl still checks
        // both files where LibreOffice is not installed.
        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        sorvelin::testing::SofficeConvert(folder.Path / "profile", "csv", folder.Path, {saved}, 120);
        std::ifstream in(folder.Path / "saved.csv", std::ios::binary);
        const std::string shown(std::istreambuf_iterator<char>(in), {});
        // The carriage return and line feed stand inside the quoted field, while the lines of the
        // CSV end in a line feed alone. Only a file read in binary mode keeps the two apart.
        EXPECT_NE(shown.find("\nFormula,\"abc\r\ndef\"\n"), std::string::npos) << shown;
    }
}

// The connections part of a loaded file is written back unchanged, related
// after the external links' numbers.
TEST_F(XlsxSave, ConnectionsAreWrittenBack) {
    namespace xt = sorvelin::engine::xlsxtest;
    xt::TTestPackage package;
    package.Sheets.push_back(xt::TTestPackage::SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    package.Connections = "<connections xmlns=\"" + xt::MainNs +
                          "\"><connection id=\"1\" name=\"Query\" type=\"5\" refreshedVersion=\"6\"><dbPr "
                          "connection=\"Provider=X;Data Source=a &amp; b\" command=\"SELECT 1\"/></connection>"
                          "</connections>";
    TXlsFile file;
    TMemoryStream in(package.Build());
    file.OpenStreamDefault(in);
    const auto saved = Save(file);
    const std::string text = SavedPartText(saved, u"/xl/connections.xml");
    EXPECT_NE(text.find("<connection id=\"1\" name=\"Query\""), std::string::npos) << text;
    // The ampersand must still be escaped exactly once: unescaped it would break the XML, and
    // escaped twice it would change the connection string.
    EXPECT_NE(text.find("Data Source=a &amp; b"), std::string::npos) << text;
    const std::string rels = SavedPartText(saved, u"/xl/_rels/workbook.xml.rels");
    // With one sheet the theme has rId4 and the workbook has no external links, yet the
    // connections take rId8 and not the next number, rId5.
    EXPECT_NE(rels.find("Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                        "connections\" Target=\"connections.xml\""),
              std::string::npos)
        << rels;
    EXPECT_NE(SavedPartText(saved, u"/[Content_Types].xml").find("spreadsheetml.connections+xml"), std::string::npos);

    TMemoryStream again(saved);
    TXlsFile back;
    back.OpenStreamDefault(again);
    EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(back).Globals().KeptConnections,
              sorvelin::engine::TXlsFileInside::Workbook(file).Globals().KeptConnections);
    // Two empty texts would also be equal, so the comparison above counts only if something was
    // kept.
    EXPECT_FALSE(sorvelin::engine::TXlsFileInside::Workbook(back).Globals().KeptConnections.empty());
}
