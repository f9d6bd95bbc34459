// Pictures' colour settings and kept blip children, and the fills and lines of shapes, in files other
// programs wrote: saved as xlsx they read back (lxml) as the source gave them, saved as xls LibreOffice finds
// them, and what the API sets reaches both formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder DrawingFixture("engine/drawing");

// What a read-back script of the drawing fixtures prints about a file.
std::string ReadBack(const char* script, const fs::path& file, const std::string& options = "") {
    std::vector<std::string> command = {sorvelin::testing::kPython3, DrawingFixture(script).string()};
    if (!options.empty()) command.push_back(options);
    command.push_back(file.string());
    return sorvelin::testing::RunProgram(command);
}

// The lines of a read-back that begin with the name.
std::string LineOf(const std::string& lines, const std::string& name) {
    std::istringstream in(lines);
    std::string result;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ":")) result += line + "\n";
    return result;
}

// The 1-based image number of each picture of the active sheet, by name.
std::map<std::string, std::int32_t> ImagesByName(TXlsFile& file) {
    std::map<std::string, std::int32_t> result;
    for (std::int32_t i = 1; i <= file.GetImageCount(); ++i)
        result[ToUtf8(file.GetImageName(i))] = i;
    return result;
}

fs::path SaveInFormat(TXlsFile& file, const fs::path& path, TFileFormats format) {
    file.SaveFileWithFormat(ToUtf16(path.string()), format, u'\t');
    return path;
}

// LibreOffice's pictures in grey shades, faded, brighter and with more contrast, and one whose blip names an SVG
// form of its image: the model holds the grey shades, brightness and contrast, the rest is kept, and the saved
// xlsx gives every blip child, the SVG part and the border as the source did. Through xls LibreOffice still finds
// the grey shades and the border.
TEST(XlsxPictureEffects, BlipChildrenSurviveBothFormats) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    const fs::path source = DrawingFixture("lo_picture_effects.xlsx");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    auto images = ImagesByName(file);
    ASSERT_EQ(images.size(), 5u);
    const IImageProperties gray = file.GetImageProperties(images["Gray"]);
    EXPECT_TRUE(gray->Grayscale);
    const IImageProperties bright = file.GetImageProperties(images["Bright"]);
    EXPECT_EQ(bright->Brightness, 6554); // 20 % of 32768
    EXPECT_EQ(bright->Contrast, 93623);  // 65536 / (1 - 30 %)
    EXPECT_FALSE(file.GetImageProperties(images["Faded"])->Grayscale);

    const std::string expected = ReadBack("picture_effects.py", source);
    ASSERT_NE(LineOf(expected, "Vector").find("svgBlip image/svg+xml:"), std::string::npos) << expected;
    EXPECT_EQ(ReadBack("picture_effects.py", SaveInFormat(file, temp.Path / "saved.xlsx", TFileFormats::Xlsx)),
              expected);

    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    SaveInFormat(file, temp.Path / "saved.xls", TFileFormats::Xls);
    const std::string theirs =
        ReadBack("picture_effects.py", sorvelin::testing::LibreOfficeXlsx(temp.Path, "saved.xls"));
    EXPECT_EQ(LineOf(theirs, "Gray"), "Gray: grayscl | none\n") << theirs;
    EXPECT_EQ(LineOf(theirs, "Bordered"), "Bordered: - | 38160 FF0000\n") << theirs;
}

// LibreOffice's own xls of those pictures: its grey shades and border reach the xlsx.
TEST(XlsxPictureEffects, XlsPictureSettingsReachXlsx) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(DrawingFixture("lo_picture_effects.xls").string()));
    const std::string saved =
        ReadBack("picture_effects.py", SaveInFormat(file, temp.Path / "saved.xlsx", TFileFormats::Xlsx));
    EXPECT_EQ(LineOf(saved, "Gray"), "Gray: grayscl | none\n") << saved;
    EXPECT_EQ(LineOf(saved, "Bordered"), "Bordered: - | 38160 FF0000\n") << saved;
}

// Every picture setting given through SetImageProperties reads back, reaches the blip and the client data of the
// xlsx beside what the picture kept, and comes back from our xls.
TEST(XlsxPictureEffects, SetImagePropertiesAppliesEverySetting) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(DrawingFixture("lo_picture_effects.xlsx").string()));
    const std::int32_t vector = ImagesByName(file)["Vector"];
    IImageProperties given = file.GetImageProperties(vector);
    given->Grayscale = true;
    given->TransparentColor = 0x0000FF; // red, held red first
    given->Brightness = -8192;          // 25 % darker
    given->Contrast = 32768;            // half the contrast
    given->Gamma = 3;
    given->Lock = false;
    given->Print = false;
    given->PreferRelativeResize = false;
    given->SetCropArea(TCropArea::Create(6554, 0, 0, 13107));
    file.SetImageProperties(vector, *given);

    auto check = [&](TXlsFile& f, const std::string& where) {
        SCOPED_TRACE(where);
        const IImageProperties read = f.GetImageProperties(ImagesByName(f)["Vector"]);
        EXPECT_TRUE(read->Grayscale);
        EXPECT_EQ(read->TransparentColor, 0x0000FF);
        EXPECT_EQ(read->Brightness, -8192);
        EXPECT_EQ(read->Contrast, 32768);
        EXPECT_FALSE(read->Lock);
        EXPECT_FALSE(read->Print);
        EXPECT_FALSE(read->PreferRelativeResize);
        EXPECT_EQ(read->GetCropArea().CropFromTop, 6554);
        EXPECT_EQ(read->GetCropArea().CropFromRight, 13107);
    };
    check(file, "set");
    EXPECT_EQ(file.GetImageProperties(vector)->Gamma, 3);

    const fs::path xlsx = SaveInFormat(file, temp.Path / "set.xlsx", TFileFormats::Xlsx);
    const std::string line = LineOf(ReadBack("picture_effects.py", xlsx), "Vector");
    for (const char* part : {"clrChange(clrFrom(srgbClr val=FF0000),clrTo(srgbClr val=FF0000(alpha val=0)))", "grayscl",
                             "lum bright=-25000 contrast=-50000", "svgBlip image/svg+xml:"})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    TXlsFile fromXlsx;
    fromXlsx.OpenFileDefault(ToUtf16(xlsx.string()));
    check(fromXlsx, "xlsx");

    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(SaveInFormat(file, temp.Path / "set.xls", TFileFormats::Xls).string()));
    check(fromXls, "xls");
}

// xlsxwriter's gradients at 90, 180, 45 and 270 degrees and a pattern fill, saved as xls and read again: the
// saved xlsx gives each gradient's angle and stops and the pattern with its colours as the source did. The xls
// holds the pattern as Office Art does (a pattern fill of its two colours), as olefile reads it.
TEST(XlsxShapeFills, GradientsAndPatternsComeBackFromOurXls) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    test::TempFolder temp;
    const fs::path source = DrawingFixture("fills.xlsx");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    const fs::path xls = SaveInFormat(file, temp.Path / "fills.xls", TFileFormats::Xls);
    const std::string opts = sorvelin::testing::OfficeArtReadBack("opts", {xls});
    // Fill type 1 (a pattern), foreground red and background yellow, held red first.
    bool pattern = false;
    std::istringstream lines(opts);
    for (std::string line; std::getline(lines, line);)
        pattern = pattern || (line.find("(384, False, False, 1)") != std::string::npos &&
                              line.find("(385, False, False, 255)") != std::string::npos &&
                              line.find("(387, False, False, 65535)") != std::string::npos);
    EXPECT_TRUE(pattern) << opts;

    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    const std::string expected = ReadBack("fills.py", source);
    const std::string saved = ReadBack("fills.py", SaveInFormat(back, temp.Path / "back.xlsx", TFileFormats::Xlsx));
    for (const char* name : {"TextBox 1", "TextBox 2", "TextBox 3", "TextBox 4", "TextBox 5"}) {
        const std::string want = LineOf(expected, name), got = LineOf(saved, name);
        EXPECT_EQ(got.substr(0, got.find('|')), want.substr(0, want.find('|'))) << saved;
    }
}

// LibreOffice's xls of the same shapes: each gradient reads as the shade LibreOffice itself reads from it, and
// the pattern it stored as a picture fill reaches the xlsx as that picture.
TEST(XlsxShapeFills, LibreOfficeXlsFillsReadAsLibreOfficeReadsThem) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    test::TempFolder temp;
    fs::copy_file(DrawingFixture("fills.xls"), temp.Path / "fills.xls");
    const std::string theirs =
        ReadBack("fills.py", sorvelin::testing::LibreOfficeXlsx(temp.Path, "fills.xls"), "--turned-alike");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(DrawingFixture("fills.xls").string()));
    const std::string ours =
        ReadBack("fills.py", SaveInFormat(file, temp.Path / "ours.xlsx", TFileFormats::Xlsx), "--turned-alike");
    for (const char* name : {"TextBox 1", "TextBox 2", "TextBox 3", "TextBox 4", "TextBox 5"}) {
        const std::string want = LineOf(theirs, name), got = LineOf(ours, name);
        EXPECT_EQ(got.substr(0, got.find('|')), want.substr(0, want.find('|'))) << ours << theirs;
    }
    EXPECT_NE(LineOf(ours, "TextBox 5").find("picture "), std::string::npos) << ours;
}

// xlsxwriter's text boxes give no insets (the defaults, 91440 and 45720 EMU): through our xls they come back
// with the same margins, not the automatic ones of the shape template.
TEST(XlsxShapeFills, TextBoxInsetsComeBackFromOurXls) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    auto insets = [](const fs::path& book) {
        return sorvelin::testing::PythonReadBack("XlsxPictureEffectsTest/TextBoxInsetsComeBackFromOurXls.py",
                                                 book.string());
    };
    const fs::path source = DrawingFixture("fills.xlsx");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(SaveInFormat(file, temp.Path / "fills.xls", TFileFormats::Xls).string()));
    const std::string expected = insets(source);
    EXPECT_EQ(expected.substr(0, 24), "91440/45720/91440/45720 ");
    EXPECT_EQ(insets(SaveInFormat(back, temp.Path / "back.xlsx", TFileFormats::Xlsx)), expected);
}

// openpyxl's pictures in GIF and TIFF are pictures of the workbook as its PNG one is: all three are counted, the
// xls shows each image (converted to PNG, which an xls file holds) where the source placed it, and the xlsx names an
// image part for each, as the source held it (openpyxl writes the TIFF as PNG, and keeps the GIF).
TEST(XlsxPictureEffects, GifAndTiffPicturesReachBothFormats) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-PIL");
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    const fs::path source = temp.Path / "kinds.xlsx";
    sorvelin::testing::PythonReadBack("XlsxPictureEffectsTest/GifAndTiffPicturesReachBothFormats.py", source);
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    EXPECT_EQ(file.GetImageCount(), 3);
    const fs::path xls = SaveInFormat(file, temp.Path / "kinds.xls", TFileFormats::Xls);
    const std::string placed = sorvelin::testing::OfficeArtReadBack("placed", {xls});
    for (const char* picture : {"(2, 1, 0, 1, 0, 1, 320, 1, 128) png 20 10 (200, 30, 40)",
                                "(2, 1, 0, 9, 0, 1, 320, 9, 128) png 20 10 (30, 160, 40)",
                                "(2, 1, 0, 17, 0, 1, 320, 17, 128) png 20 10 (30, 40, 200)"})
        EXPECT_NE(placed.find(picture), std::string::npos) << picture << "\n" << placed;
    const fs::path xlsx = SaveInFormat(file, temp.Path / "kinds_saved.xlsx", TFileFormats::Xlsx);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxPictureEffectsTest/GifAndTiffPicturesReachBothFormats_2.py", xlsx),
              "['47494638', '89504e47', '89504e47']\n");
}

// xlsxwriter's picture with the row of its anchor's end taken out: the picture is read, placed by its start cell
// and the size its own xfrm gives, so it is counted, reaches the xls and is saved as a one-cell anchor of that size.
TEST(XlsxPictureEffects, TwoCellAnchorWithoutEndRowIsReadByItsSize) {
    SORVELIN_NEED_ORACLE("python3-xlsxwriter");
    SORVELIN_NEED_ORACLE("python3-PIL");
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    const fs::path source = temp.Path / "lost_end.xlsx";
    sorvelin::testing::PythonReadBack("XlsxPictureEffectsTest/TwoCellAnchorWithoutEndRowIsReadByItsSize.py", source);
    const std::string read = sorvelin::testing::PythonReadBack(
        "XlsxPictureEffectsTest/TwoCellAnchorWithoutEndRowIsReadByItsSize_2.py", source);
    ASSERT_EQ(read.substr(0, 20), "twoCellAnchor 2 2 Fa") << read;
    const std::string size = read.substr(read.rfind('('));
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    EXPECT_EQ(file.GetImageCount(), 1);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxPictureEffectsTest/TwoCellAnchorWithoutEndRowIsReadByItsSize_2.py",
                                                SaveInFormat(file, temp.Path / "saved.xlsx", TFileFormats::Xlsx)),
              "oneCellAnchor 2 2 " + size.substr(0, size.size() - 1) + " " + size);
    const std::string placed = sorvelin::testing::OfficeArtReadBack(
        "placed", {SaveInFormat(file, temp.Path / "saved.xls", TFileFormats::Xls)});
    EXPECT_NE(placed.find("png 40 20 (200, 30, 40)"), std::string::npos) << placed;
}

// LibreOffice's xlsx of its own xls shapes holds TextBox 5's fill as a tiled picture: read as a shape with that
// fill, it reaches our xls as a textured fill with its image, and from there our xlsx gives the same picture.
TEST(XlsxShapeFills, LibreOfficePictureFillReachesXls) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("soffice-calc");
    test::TempFolder temp;
    fs::copy_file(DrawingFixture("fills.xls"), temp.Path / "fills.xls");
    const fs::path theirs = sorvelin::testing::LibreOfficeXlsx(temp.Path, "fills.xls");
    const std::string expected = LineOf(ReadBack("fills.py", theirs), "TextBox 5");
    ASSERT_NE(expected.find("picture "), std::string::npos) << expected;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(theirs.string()));
    const fs::path xls = SaveInFormat(file, temp.Path / "ours.xls", TFileFormats::Xls);
    const std::string opts = sorvelin::testing::OfficeArtReadBack("opts", {xls});
    // Fill type 2 (a texture) with a blip of the store.
    EXPECT_NE(opts.find("(384, False, False, 2)"), std::string::npos) << opts;
    EXPECT_NE(opts.find("(390, True, False, 1)"), std::string::npos) << opts;
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    const std::string got =
        LineOf(ReadBack("fills.py", SaveInFormat(back, temp.Path / "back.xlsx", TFileFormats::Xlsx)), "TextBox 5");
    EXPECT_EQ(got.substr(0, got.find('|')), expected.substr(0, expected.find('|')));
}

} // namespace
