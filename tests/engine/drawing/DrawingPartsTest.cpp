// Shape settings of files other programs wrote (the case files, LibreOffice's and xlsxwriter's), saved through
// TXlsFile: what each shape's fill, line, text body and non-visual properties hold comes back from an xlsx save
// and through an xls, as lxml, olefile and LibreOffice read the saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DrawingRichString.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/PackageParts.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

fs::path Case(const char* name) {
    return fs::path(SORVELIN_CASES) / "made" / name;
}

fs::path SaveAs(TXlsFile& file, const fs::path& path, TFileFormats format) {
    file.SaveFileWithFormat(ToUtf16(path.string()), format, u'\t');
    return path;
}

// Opens the file and saves it in the format.
fs::path Resave(const fs::path& source, const fs::path& path, TFileFormats format) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    return SaveAs(file, path, format);
}

std::string Shapes(const fs::path& book) {
    return sorvelin::testing::PythonReadBack("DrawingPartsTest/Shapes.py", book);
}

// The read-back line of the named object, without its name.
std::string LineOf(const std::string& lines, const std::string& name) {
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    return "(none)";
}

// The word of a read-back line that starts with the key ("fill=").
std::string Field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key);
    if (at == std::string::npos) return "(none)";
    const std::size_t start = at + 1 + key.size();
    // A value may hold blanks inside parentheses: fill=blip(tile 1234abcd).
    std::size_t end = start;
    for (int depth = 0; end < line.size() && (depth > 0 || line[end] != ' '); ++end)
        depth += line[end] == '(' ? 1 : line[end] == ')' ? -1 : 0;
    return line.substr(start, end - start);
}

} // namespace

// Shapes filled with a picture, tiled and stretched (the case file's, and LibreOffice's xlsx of our fills.xls):
// saved as xlsx they keep their fill with the same image, and LibreOffice's conversion of our save shows it so.
TEST(DrawingParts, PictureFillsReachAnXlsxSave) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    test::TempFolder temp;
    const std::string source = Shapes(Case("pics.xlsx"));
    ASSERT_EQ(Field(LineOf(source, "TileFill"), "fill=").substr(0, 10), "blip(tile ") << source;
    const fs::path ours = Resave(Case("pics.xlsx"), temp.Path / "ours.xlsx", TFileFormats::Xlsx);
    const std::string saved = Shapes(ours);
    const std::string theirs = Shapes(sorvelin::testing::LibreOfficeXlsx(temp.Path, "ours.xlsx"));
    for (const char* name : {"TileFill", "StretchFill"}) {
        const std::string want = Field(LineOf(source, name), "fill=");
        EXPECT_EQ(Field(LineOf(saved, name), "fill="), want) << name << "\n" << saved;
        EXPECT_EQ(Field(LineOf(theirs, name), "fill="), want) << name << "\n" << theirs;
    }

    fs::create_directories(temp.Path / "fills");
    fs::copy_file(fs::path(SORVELIN_FIXTURES) / "engine/drawing/fills.xls", temp.Path / "fills" / "fills.xls");
    const fs::path lo = sorvelin::testing::LibreOfficeXlsx(temp.Path / "fills", "fills.xls");
    const std::string want = Field(LineOf(Shapes(lo), "TextBox 5"), "fill=");
    ASSERT_EQ(want.substr(0, 10), "blip(tile ");
    EXPECT_EQ(Field(LineOf(Shapes(Resave(lo, temp.Path / "lo_saved.xlsx", TFileFormats::Xlsx)), "TextBox 5"), "fill="),
              want);
}

// One shape per edge case of the case file, saved as xlsx and through our xls: each keeps what its name says.
TEST(DrawingParts, EdgeShapesKeepTheirSettingsInBothFormats) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    const fs::path xlsx = Resave(Case("edges.xlsx"), temp.Path / "edges.xlsx", TFileFormats::Xlsx);
    const fs::path xls = Resave(Case("edges.xlsx"), temp.Path / "edges.xls", TFileFormats::Xls);
    const fs::path back = Resave(xls, temp.Path / "back.xlsx", TFileFormats::Xlsx);
    // What the xlsx save and the xls read back give; a pattern without a preset is written back as read, and
    // reaches the xls as the cross it stands for. The xls holds no title.
    const struct {
        const char* Name;
        const char* Key;
        const char* Xlsx;
        const char* Back;
    } cases[] = {
        {"TwoExt", "pub=", "1", "1"},
        {"Insets", "locks=", "0", "0"},
        {"Insets", "body=", "none/fit/ctr", "none/fit/ctr"},
        {"Insets", "title=", "Title", "-"}, // the title "Title insets", up to its blank
        {"PattNoPrst", "fill=", "patt(None)", "patt(cross)"},
        {"BwGray", "bw=", "gray", "gray"},
        {"ShadowObs", "obscured=", "1", "1"},
        {"TextBox 1", "pub=", "-", "-"},
        {"TextBox 1", "locks=", "-", "-"},
    };
    for (const fs::path& saved : {xlsx, back}) {
        const std::string lines = Shapes(saved);
        for (const auto& c : cases)
            EXPECT_EQ(Field(LineOf(lines, c.Name), c.Key), saved == xlsx ? c.Xlsx : c.Back)
                << saved.filename() << " " << c.Name << "\n"
                << lines;
    }
    // The xls holds them as the Office Art options say them: black-and-white mode 2 (grey) and the obscured
    // shadow's flag with its use bit.
    const std::string opts = sorvelin::testing::OfficeArtReadBack("opts", {xls});
    EXPECT_NE(opts.find("(772, False, False, 2)"), std::string::npos) << opts;
    bool obscured = false;
    const std::regex shadowFlags(R"(\(575, False, False, (\d+)\))");
    for (std::sregex_iterator it(opts.begin(), opts.end(), shadowFlags), end; it != end; ++it)
        obscured = obscured || (std::stoul((*it)[1].str()) & 0x10001) == 0x10001;
    EXPECT_TRUE(obscured) << opts;
}

// LibreOffice reads our xls of the text box that does not wrap, fits the shape to its text and is anchored in its
// middle as it reads its own xls of it.
TEST(DrawingParts, LibreOfficeReadsOurXlsTextBodyAsItsOwn) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    test::TempFolder temp;
    fs::create_directories(temp.Path / "theirs");
    fs::copy_file(Case("edges.xlsx"), temp.Path / "theirs" / "edges.xlsx");
    sorvelin::testing::SofficeConvert(temp.Path / "profile", "xls", temp.Path / "theirs",
                                      {temp.Path / "theirs" / "edges.xlsx"});
    fs::create_directories(temp.Path / "ours");
    Resave(Case("edges.xlsx"), temp.Path / "ours" / "edges.xls", TFileFormats::Xls);
    const std::string theirs =
        Field(LineOf(Shapes(sorvelin::testing::LibreOfficeXlsx(temp.Path / "theirs", "edges.xls")), "Insets"), "body=");
    EXPECT_EQ(theirs, "none/fit/ctr");
    EXPECT_EQ(
        Field(LineOf(Shapes(sorvelin::testing::LibreOfficeXlsx(temp.Path / "ours", "edges.xls")), "Insets"), "body="),
        theirs);
}

// A text box that the API gives a body that does not wrap is written so.
TEST(DrawingParts, BodyWithoutWrapIsWrittenSo) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TObjectProperties box;
    box.ShapeProperties = CreateShapeProperties();
    box.ShapeProperties->ShapeType = 1;
    box.ShapeName = u"NoWrap";
    box.Text = TDrawingRichString::FromString(u"no wrap");
    box.SetAnchor(TClientAnchor::Create(0, 2, 0, 2, 0, 6, 0, 5, 0));
    box.BodyPr = std::make_unique<TBodyPr>();
    box.BodyPr->Wrap = false;
    file.AddObject(box);
    for (TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
        fs::path saved = SaveAs(file, temp.Path / (format == TFileFormats::Xls ? "api.xls" : "api.xlsx"), format);
        if (format == TFileFormats::Xls) saved = Resave(saved, temp.Path / "back.xlsx", TFileFormats::Xlsx);
        EXPECT_EQ(Field(LineOf(Shapes(saved), "NoWrap"), "body=").substr(0, 5), "none/") << Shapes(saved);
    }
}

// xlsxwriter's path gradient from yellow in the middle to green at the edge, through our xls: the same stops in the
// same order. Lines of an xls with no arrow ends are written with no ends.
TEST(DrawingParts, PathGradientsAndLineEndsComeThroughXls) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    test::TempFolder temp;
    const fs::path source = temp.Path / "radial.xlsx";
    sorvelin::testing::PythonReadBack("DrawingPartsTest/MakePathGradient.py", source);
    const std::string want = Field(LineOf(Shapes(source), "TextBox 1"), "fill=");
    ASSERT_EQ(want, "grad(0%:FFFF00 100%:00FF00)");
    const fs::path xls = Resave(source, temp.Path / "radial.xls", TFileFormats::Xls);
    EXPECT_EQ(Field(LineOf(Shapes(Resave(xls, temp.Path / "back.xlsx", TFileFormats::Xlsx)), "TextBox 1"), "fill="),
              want);

    const std::string lines = Shapes(Resave(fs::path(SORVELIN_FIXTURES) / "engine/drawing/lo_shapes.xls",
                                            temp.Path / "lines.xlsx", TFileFormats::Xlsx));
    EXPECT_NE(lines.find("ends="), std::string::npos) << lines;
    EXPECT_EQ(lines.find("End:none"), std::string::npos) << lines;
}

// Pictures: the modelled blip effects come back in the order read; a picture without a description of its own is
// described by its file name, as the API reports; a picture's title reaches the API and the saved file.
TEST(DrawingParts, PictureDescriptionsTitlesAndEffects) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (fs::exists(corpus / "poi__57181.xlsm")) {
        const std::string source = Shapes(corpus / "poi__57181.xlsm");
        const std::string saved =
            Shapes(Resave(corpus / "poi__57181.xlsm", temp.Path / "57181.xlsx", TFileFormats::Xlsx));
        EXPECT_NE(source.find("effects=clrChange,lum,grayscl,biLevel,extLst"), std::string::npos) << source;
        std::istringstream in(source);
        for (std::string line; std::getline(in, line);) {
            const std::string name = line.substr(0, line.find(": "));
            EXPECT_EQ(Field(LineOf(saved, name), "effects="), Field(line.substr(name.size()), "effects=")) << name;
        }
    }
    if (fs::exists(corpus / "poi__SimpleWithImages.xls")) {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16((corpus / "poi__SimpleWithImages.xls").string()));
        ASSERT_GE(file.GetImageCount(), 1);
        const std::string alt = ToUtf8(file.GetImageProperties(1)->AltText);
        ASSERT_EQ(alt, "clock");
        const std::string saved = Shapes(SaveAs(file, temp.Path / "images.xlsx", TFileFormats::Xlsx));
        EXPECT_NE(saved.find("descr=clock "), std::string::npos) << saved;
    }

    sorvelin::testing::PythonReadBack("DrawingPartsTest/WithTitleAndEmptyChartDrawing.py",
                                      fs::path(SORVELIN_CASES) / "made", temp.Path);
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((temp.Path / "pics.xlsx").string()));
    std::int32_t titled = 0;
    for (std::int32_t i = 1; i <= file.GetImageCount(); ++i)
        if (file.GetImageName(i) == u"Picture 1") titled = i;
    ASSERT_GT(titled, 0);
    EXPECT_EQ(ToUtf8(file.GetImageProperties(titled)->Title), "PicTitle");
    EXPECT_EQ(Field(LineOf(Shapes(SaveAs(file, temp.Path / "titled.xlsx", TFileFormats::Xlsx)), "Picture 1"), "title="),
              "PicTitle");
}

// A chart whose chart drawing holds no shape is saved without naming a chart drawing; one with shapes names it.
TEST(DrawingParts, ChartsNameTheirChartDrawingOnlyWithShapes) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    sorvelin::testing::PythonReadBack("DrawingPartsTest/WithTitleAndEmptyChartDrawing.py",
                                      fs::path(SORVELIN_CASES) / "made", temp.Path);
    const std::string empty = sorvelin::testing::PythonReadBack(
        "DrawingPartsTest/ChartParts.py",
        Resave(temp.Path / "chart_shapes.xlsx", temp.Path / "empty.xlsx", TFileFormats::Xlsx));
    EXPECT_NE(empty.find("chart1.xml userShapes=False"), std::string::npos) << empty;
    const std::string shapes = sorvelin::testing::PythonReadBack(
        "DrawingPartsTest/ChartParts.py",
        Resave(Case("chart_shapes.xlsx"), temp.Path / "shapes.xlsx", TFileFormats::Xlsx));
    EXPECT_NE(shapes.find("chart1.xml userShapes=True anchors=2"), std::string::npos) << shapes;
}

// The chart frame of an xlsx drawing is an object like any other: counted and named, moved and deleted through the
// object API, and an xls save (which holds no xlsx chart) leaves it out without harm.
TEST(DrawingParts, ChartFramesAreDrawingObjects) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Case("chart_shapes.xlsx").string()));
    ASSERT_EQ(file.GetObjectCount(), 1);
    EXPECT_EQ(file.GetObjectName(1), u"Chart 1");
    EXPECT_NE(file.GetChart(1, u""), nullptr);
    auto chartParts = [&](const char* name) {
        return sorvelin::testing::PythonReadBack("DrawingPartsTest/ChartParts.py",
                                                 SaveAs(file, temp.Path / name, TFileFormats::Xlsx));
    };
    EXPECT_EQ(chartParts("read.xlsx"), "xl/charts/chart1.xml userShapes=True anchors=2\nframe Chart 1 at 1,3\n");

    file.SetObjectAnchor(1, u"", TClientAnchor::Create(TDvrAnchorType::MoveAndResize, 20, 0, 2, 0, 34, 0, 9, 0));
    EXPECT_EQ(chartParts("moved.xlsx"), "xl/charts/chart1.xml userShapes=True anchors=2\nframe Chart 1 at 19,1\n");

    const fs::path xls = SaveAs(file, temp.Path / "frame.xls", TFileFormats::Xls);
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(back.GetObjectCount(), 0);

    file.DeleteObject(1);
    EXPECT_EQ(file.GetObjectCount(), 0);
    EXPECT_EQ(chartParts("deleted.xlsx"), "");
}

// Pictures run macros as shapes do: the case file's picture macro and the 21 of the corpus file's second drawing
// come back from an xlsx save; one set through the API reaches an xlsx (lxml) and an xls (its OBJ record's macro
// formula naming a defined name, read with olefile and xlrd).
TEST(DrawingParts, PictureMacrosComeBackInBothFormats) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    test::TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Case("picmacro.xlsx").string()));
    ASSERT_EQ(file.GetObjectName(1), u"Picture 1");
    EXPECT_EQ(file.GetObjectMacro(1), u"Macro1");
    const std::string saved = Shapes(SaveAs(file, temp.Path / "read.xlsx", TFileFormats::Xlsx));
    EXPECT_EQ(Field(LineOf(saved, "Picture 1"), "macro="), "Macro1") << saved;
    EXPECT_EQ(Field(LineOf(saved, "ShapeMacro"), "macro="), "Macro1") << saved;
    EXPECT_EQ(Field(LineOf(saved, "ShapeExtMacro"), "macro="), "[0]!Other") << saved;

    file.SetObjectMacro(1, u"", u"Other");
    EXPECT_EQ(Field(LineOf(Shapes(SaveAs(file, temp.Path / "set.xlsx", TFileFormats::Xlsx)), "Picture 1"), "macro="),
              "Other");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("DrawingPartsTest/XlsPictureMacros.py",
                                                SaveAs(file, temp.Path / "set.xls", TFileFormats::Xls)),
              "Other\n");

    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files" / "poi__57181.xlsm";
    if (!fs::exists(corpus)) return;
    const std::string source = Shapes(corpus);
    const std::string again = Shapes(Resave(corpus, temp.Path / "57181.xlsx", TFileFormats::Xlsx));
    std::istringstream in(source);
    std::int32_t macros = 0;
    for (std::string line; std::getline(in, line);) {
        const std::string name = line.substr(0, line.find(": "));
        const std::string macro = Field(line.substr(name.size()), "macro=");
        if (macro == "-") continue;
        ++macros;
        EXPECT_EQ(Field(LineOf(again, name), "macro="), macro) << name;
    }
    EXPECT_EQ(macros, 21);
}

// Of two colours in one colour element the later counts, with the transforms of both: the case file's red at 50%
// then blue is blue at 50% in our xls, as LibreOffice reads it. A line width given empty is the thinnest line.
TEST(DrawingParts, LaterColoursAndEmptyLineWidthsAreReadAsMeant) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    test::TempFolder temp;
    fs::create_directories(temp.Path / "ours");
    Resave(Case("colours.xlsx"), temp.Path / "ours" / "colours.xls", TFileFormats::Xls);
    const std::string theirs = Shapes(sorvelin::testing::LibreOfficeXlsx(temp.Path / "ours", "colours.xls"));
    EXPECT_EQ(Field(LineOf(theirs, "TwoColours"), "colour="), "0000FF/alpha:50000") << theirs;

    // The line of the shape LnEmptyW as the case file writes it, read as the drawing reader reads it.
    const std::string part = test::PartText(Case("edges.xlsx"), u"/xl/drawings/drawing1.xml");
    const std::size_t shape = part.find("name=\"LnEmptyW\"");
    ASSERT_NE(shape, std::string::npos);
    const std::size_t start = part.find("<a:ln w=\"\">", shape), end = part.find("</a:ln>", shape);
    ASSERT_LT(start, end);
    const std::string line = "<a:ln xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"" +
                             part.substr(start + 5, end + 7 - start - 5);
    TMemoryStream stream(std::vector<std::uint8_t>(line.begin(), line.end()));
    TOpenXmlReader reader(stream, false);
    ASSERT_TRUE(reader.NextTag());
    bool exact = true;
    const TLineStyleRef read = ReadDrawingMlLine(reader, exact);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetWidth(), std::optional<std::int32_t>(9525));
}
