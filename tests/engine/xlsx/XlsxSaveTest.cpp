// Saving a workbook as an xlsx package: the parts in their order, the
// relationship numbering, the workbook, shared strings, styles, theme and
// document property parts, read back by our loader and by other readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/api/XlsFile.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/SST.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "tests/engine/api/XlsFileFixture.h"
#include "tests/support/Oracles.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "sorvelin-xlsxsave-XXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(Path); }
    fs::path Path;
};

std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

std::string Python(const std::string& program, const fs::path& file) {
    const fs::path script = file.parent_path() / "check.py";
    std::ofstream(script) << program;
    return RunCommand(std::string(sorvelin::testing::kPython3) + " '" + script.string() + "' '" + file.string() + "'");
}

std::vector<std::uint8_t> Save(TXlsFile& file, TXlsxSaveOptions options = {}) {
    options.WorkbookObject = &file;
    TMemoryStream out;
    SaveXlsxWorkbook(out, file.Workbook(), &file.FileProps(), options);
    return out.Data();
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string PartText(const std::vector<std::uint8_t>& package, std::u16string_view name) {
    TMemoryStream stream(package);
    TPackageReader reader(stream);
    auto part = reader.OpenPart(name);
    if (!part) return {};
    std::string text;
    std::uint8_t buffer[4096];
    for (;;) {
        const std::size_t n = part->Stream().Read(buffer, sizeof buffer);
        if (n == 0) break;
        text.append(reinterpret_cast<const char*>(buffer), n);
    }
    return text;
}

class XlsxSave : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent()); }
};

TEST_F(XlsxSave, TwoSheetsWithoutStringsNumberTheirRelationships) {
    TXlsFile file;
    sorvelin::engine::test::LoadSheets(file, 2);
    file.SetCellValue(1, 1, TCellValue(1.5), -1);
    const auto package = Save(file);
    const std::string rels = PartText(package, u"/xl/_rels/workbook.xml.rels");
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
    TDvrFormat bold = file.GetCellFormat(0);
    bold.Font.Name = u"Arial";
    bold.Font.Scheme = TFontScheme::None;
    bold.Font.Size20 = 240;
    bold.Font.Style = 0x01;
    bold.Font.Color = TExcelColor::FromArgbValue(0xFFFF0000);
    bold.Format = u"0.00%";
    TDvrFormat filled = file.GetCellFormat(0);
    filled.FillPattern.Pattern = TDvrPatternStyle::Solid;
    filled.FillPattern.FgColor = TExcelColor::FromArgbValue(0xFFFFFF00);
    filled.Borders.SetAll(TDvrBorderStyle::Thin, TExcelColor::FromArgbValue(0xFF0000FF));
    filled.HAlignment = THDvrAlignment::Center;
    filled.WrapText = true;
    filled.Format = u"yyyy-mm-dd";
    TDvrFormat underlined = file.GetCellFormat(0);
    underlined.Font.Underline = TDvrUnderline::Double;
    underlined.Font.Style = 0x02 | 0x08;
    underlined.Font.Color = TExcelColor::FromTheme(TThemeColor::Accent2);
    underlined.Rotation = 45;
    underlined.Indent = 2;
    return {file.AddFormat(bold), file.AddFormat(filled), file.AddFormat(underlined)};
}

TEST_F(XlsxSave, CellFormatsReadBackTheSame) {
    TXlsFile file;
    sorvelin::engine::test::LoadSheets(file, 1);
    const std::vector<std::int32_t> xfs = AddFormats(file);
    auto package = Save(file);
    TMemoryStream stream(package);
    TXlsFile back;
    back.OpenStreamDefault(stream);
    const std::int32_t count = file.Workbook().Globals().GetCellXF().Count();
    ASSERT_EQ(back.Workbook().Globals().GetCellXF().Count(), count);
    for (std::int32_t xf = 0; xf < count; ++xf) {
        SCOPED_TRACE(xf);
        const TDvrFormat a = file.GetCellFormat(xf), b = back.GetCellFormat(xf);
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
    EXPECT_EQ(back.GetCellFormat(xfs[0]).Format, u"0.00%");
}

TEST_F(XlsxSave, OtherReadersSeeTheFormatsFontsAndFills) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    TXlsFile file;
    sorvelin::engine::test::LoadSheets(file, 1);
    AddFormats(file);
    const fs::path target = folder.Path / "styles.xlsx";
    WriteFile(target, Save(file));
    if (std::getenv("SORVELIN_KEEP"))
        fs::copy_file(target, std::getenv("SORVELIN_KEEP"), fs::copy_options::overwrite_existing);
    EXPECT_EQ(Python("import sys, openpyxl\n"
                     "wb = openpyxl.load_workbook(sys.argv[1])\n"
                     "xfs = wb._cell_styles\n"
                     "from openpyxl.styles.numbers import BUILTIN_FORMATS\n"
                     "fmt = lambda x: wb._number_formats[x.numFmtId - 164] if x.numFmtId >= 164 else "
                     "BUILTIN_FORMATS[x.numFmtId]\n"
                     "for x in xfs[-3:]:\n"
                     "    f = wb._fonts[x.fontId]; p = wb._fills[x.fillId]; b = wb._borders[x.borderId]\n"
                     "    print(fmt(x), f.name, f.sz, f.b, f.i, f.u, f.vertAlign, f.color.rgb if f.color.type == 'rgb' "
                     "else ('theme', f.color.theme), p.patternType, p.fgColor.rgb if p.patternType else None, "
                     "b.left.style, b.left.color.rgb if b.left.style else None)\n",
                     target),
              "0.00% Arial 12.0 True False None None FFFF0000 None None None None\n"
              "yyyy-mm-dd Calibri 11.0 False False None None ('theme', 1) solid FFFFFF00 thin FF0000FF\n"
              "General Calibri 11.0 False True double superscript ('theme', 5) None None None None\n");
}

TEST_F(XlsxSave, DocumentPropertiesCountTheVisibleSheets) {
    TXlsFile file;
    sorvelin::engine::test::LoadSheets(file, 3);
    file.Workbook().Globals().SetSheetVisible(1, 0);
    const auto package = Save(file);
    const std::string core = PartText(package, u"/docProps/core.xml");
    const std::regex stamp("<dcterms:created xsi:type=\"dcterms:W3CDTF\">\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
                           "\\d\\dZ</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">\\d{4}-\\d\\d-"
                           "\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</dcterms:modified>");
    EXPECT_TRUE(std::regex_search(core, stamp)) << core;
    const std::string app = PartText(package, u"/docProps/app.xml");
    EXPECT_NE(app.find("<vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>2</vt:i4>"), std::string::npos)
        << app;
    EXPECT_NE(
        app.find("<vt:vector baseType=\"lpstr\" size=\"2\"><vt:lpstr>Sheet1</vt:lpstr><vt:lpstr>Sheet3</vt:lpstr>"),
        std::string::npos)
        << app;
    const std::string workbook = PartText(package, u"/xl/workbook.xml");
    EXPECT_NE(workbook.find("<sheet name=\"Sheet2\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\" />"),
              std::string::npos)
        << workbook;
}

TEST_F(XlsxSave, AHiddenSelectedSheetFailsBeforeAnyPart) {
    TXlsFile file;
    sorvelin::engine::test::LoadSheets(file, 2);
    file.Workbook().Globals().SetSheetVisible(0, 0);
    TMemoryStream out;
    TXlsxSaveOptions options;
    try {
        SaveXlsxWorkbook(out, file.Workbook(), &file.FileProps(), options);
        ADD_FAILURE() << "no error";
    } catch (const EDevuRerXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 41);
    }
    EXPECT_TRUE(out.Data().empty());
}

TEST_F(XlsxSave, PartsComeInTheirOrder) {
    SORVELIN_NEED_ORACLE("unzip");
    TempFolder folder;
    TXlsFile file;
    sorvelin::engine::test::LoadSheets(file, 2);
    file.SetCellValue(1, 1, TCellValue(u"text"), -1);
    const fs::path target = folder.Path / "order.xlsx";
    WriteFile(target, Save(file));
    std::string listing = RunCommand(std::string(sorvelin::testing::kUnzip) + " -Z1 '" + target.string() + "'");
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
