// Sheets with drawings copied between workbooks through the workbook object, saved, and read back
// by other programs: the shapes, pictures and notes arrive, and their colours stay the colours the
// source showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
using sorvelin::testing::OfficeArtReadBack;

namespace {

const sorvelin::testing::TFixtureFolder SheetCopyFixture("engine/drawing");

// The property sets of the shapes of one sheet, sorted, without the shape ids (a copy draws new ones)
// and the picture's place in the blip store (the destination's store orders the pictures its own way;
// "placed" checks each shape shows the same picture).
std::vector<std::string> PropertySets(const std::string& opts, int sheet) {
    std::vector<std::string> sets;
    std::istringstream lines(opts);
    const std::string prefix = "sheet " + std::to_string(sheet) + " drawing ";
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(prefix)) continue;
        std::string set = line.substr(line.find(' ', prefix.size()));
        const std::size_t blip = set.find("(260, True, False, ");
        if (blip != std::string::npos) set.erase(blip, set.find(')', blip) + 1 - blip);
        sets.push_back(set);
    }
    std::sort(sets.begin(), sets.end());
    return sets;
}

// Each line of a read-back with "sheet N" made "sheet M".
std::string OnSheet(const std::string& text, int from, int to) {
    std::istringstream lines(text);
    std::string out;
    const std::string prefix = "sheet " + std::to_string(from) + " ";
    for (std::string line; std::getline(lines, line);)
        out +=
            (line.starts_with(prefix) ? "sheet " + std::to_string(to) + " " + line.substr(prefix.size()) : line) + "\n";
    return out;
}

} // namespace

// LibreOffice's sheets of shapes and of pictures with a note, copied into a new workbook, keep every
// shape's property set, their pictures and the note; LibreOffice shows the pictures of the copy.
TEST(SheetCopyDrawing, SheetsCopiedFromAnotherFileKeepShapesPicturesAndNotes) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TXlsFile shapes;
    shapes.OpenFileDefault(ToUtf16(SheetCopyFixture("lo_shapes.xls").string()));
    TXlsFile objects;
    objects.OpenFileDefault(ToUtf16(SheetCopyFixture("lo_objects.xls").string()));
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "copied.xls";
    {
        TXlsFile file;
        file.NewFileDefault();
        file.SetActiveSheetName(u"Start");
        const std::int32_t first[] = {1};
        file.CopySheetsFromFile(first, 1, &shapes);
        file.CopySheetsFromFile(first, 2, &objects);
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    const std::vector<std::string> shapeSets =
        PropertySets(OfficeArtReadBack("opts", {SheetCopyFixture("lo_shapes.xls")}), 1);
    const std::vector<std::string> objectSets =
        PropertySets(OfficeArtReadBack("opts", {SheetCopyFixture("lo_objects.xls")}), 1);
    ASSERT_FALSE(shapeSets.empty());
    ASSERT_FALSE(objectSets.empty());
    const std::string after = OfficeArtReadBack("opts", {saved});
    EXPECT_EQ(PropertySets(after, 1), shapeSets) << after;
    EXPECT_EQ(PropertySets(after, 2), objectSets) << after;
    EXPECT_EQ(OfficeArtReadBack("shapeids", {saved}).rfind("shapes ", 0), 0u) << OfficeArtReadBack("shapeids", {saved});
    const std::string pictures = OfficeArtReadBack("placed", {SheetCopyFixture("lo_objects.xls")});
    ASSERT_NE(pictures.find("png"), std::string::npos) << pictures;
    EXPECT_EQ(OfficeArtReadBack("placed", {saved}), OnSheet(pictures, 1, 2));

    // The note, on the second sheet now.
    std::string notes = OfficeArtReadBack("notes", {SheetCopyFixture("lo_objects.xls")});
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(OfficeArtReadBack("notes", {saved}), "1" + notes.substr(1));

    // LibreOffice's hyperlinks of every kind, with their screen tip, come along too: xlrd reads them as
    // from a plain save of their file.
    TXlsFile links;
    links.OpenFileDefault(ToUtf16(SheetCopyFixture("links.xls").string()));
    const std::filesystem::path plain = folder.Path / "plain.xls";
    links.SaveFileDefault(ToUtf16(plain.string()));
    const std::filesystem::path linked = folder.Path / "links.xls";
    {
        TXlsFile file;
        file.NewFileDefault();
        file.SetActiveSheetName(u"Start");
        const std::int32_t first[] = {1};
        file.CopySheetsFromFile(first, 1, &links);
        file.SaveFileDefault(ToUtf16(linked.string()));
    }
    const std::string expected = sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3,
         sorvelin::testing::ArgText(SORVELIN_SOURCE_DIR) + "/tests/engine/drawing/hyperlink_read_back.py",
         plain.string()});
    ASSERT_NE(expected.find("local file"), std::string::npos) << expected;
    EXPECT_EQ(sorvelin::testing::RunProgram(
                  {sorvelin::testing::kPython3,
                   sorvelin::testing::ArgText(SORVELIN_SOURCE_DIR) + "/tests/engine/drawing/hyperlink_read_back.py",
                   linked.string()}),
              expected);

    // LibreOffice shows the three pictures of the copy.
    if (sorvelin::testing::OracleInstalled("soffice-calc"))
        EXPECT_EQ(OfficeArtReadBack("lopictures", {folder.Path, saved}), "3\n");
}

// A shape coloured by palette reference keeps its colour when its sheet goes to a workbook whose palette
// holds another colour there: the copy stores the colour itself. A reference both palettes agree on stays
// a reference, and so does every reference of a copy into a workbook with the same palette.
TEST(SheetCopyDrawing, PaletteColoursOfShapesSurviveCopiesToOtherPalettes) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TXlsFile source;
    source.OpenFileDefault(ToUtf16(SheetCopyFixture("palette_shapes.xls").string()));
    TempFolder folder;
    const std::filesystem::path other = folder.Path / "other_palette.xls";
    const std::filesystem::path same = folder.Path / "same_palette.xls";
    const std::int32_t first[] = {1};
    for (const auto& [path, recolour] : {std::pair{other, true}, std::pair{same, false}}) {
        TXlsFile file;
        file.NewFileDefault();
        // The palette's third colour, red by default, becomes green.
        if (recolour) file.SetColorPalette(3, TUIColor::FromRgb(0, 0xFF, 0));
        file.CopySheetsFromFile(first, 1, &source);
        file.SaveFileDefault(ToUtf16(path.string()));
    }
    const std::string recoloured = OfficeArtReadBack("opts", {other});
    // Red as a plain colour; blue still the palette's fifth colour.
    EXPECT_NE(recoloured.find("(385, False, False, 255)"), std::string::npos) << recoloured;
    EXPECT_NE(recoloured.find("(448, False, False, 134217740)"), std::string::npos) << recoloured;
    const std::string kept = OfficeArtReadBack("opts", {same});
    EXPECT_NE(kept.find("(385, False, False, 134217738)"), std::string::npos) << kept;

    if (sorvelin::testing::OracleInstalled("soffice-calc")) {
        // LibreOffice shows the copy red and blue, as it shows the source.
        sorvelin::testing::SofficeConvert(folder.Path / "profile", "xlsx", folder.Path, {other});
        const std::string fills = sorvelin::testing::PythonReadBack("SheetCopyDrawingTest/DrawingColours.py",
                                                                    folder.Path / "other_palette.xlsx");
        EXPECT_EQ(fills, "srgbClr val=\"ff0000\"\nsrgbClr val=\"0000ff\"\nsrgbClr val=\"00ff00\"\n");
    }
}

// Shapes of an xlsx file that take their fill and line from the theme's styles are saved in xls with the
// colours of the workbook's own theme, as LibreOffice converts the same file: the second fill style red,
// the first fill and second line style in the theme's accent2 (123456), the line 2 pt wide. A sheet copy
// into a workbook with the built-in theme keeps them.
TEST(SheetCopyDrawing, ThemeStylesColourShapesWithTheWorkbookTheme) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(SheetCopyFixture("theme_shapes.xlsx").string()));
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "theme_shapes.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    const std::filesystem::path copied = folder.Path / "copied.xls";
    {
        TXlsFile other;
        other.NewFileDefault();
        const std::int32_t first[] = {1};
        other.CopySheetsFromFile(first, 1, &file);
        other.SaveFileDefault(ToUtf16(copied.string()));
    }
    for (const auto& path : {saved, copied}) {
        const std::string opts = OfficeArtReadBack("opts", {path});
        std::istringstream lines(opts);
        std::string themed, accent;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("T\\x00e\\x00x\\x00t\\x00B\\x00o\\x00x\\x00 \\x001") != std::string::npos) themed = line;
            if (line.find("T\\x00e\\x00x\\x00t\\x00B\\x00o\\x00x\\x00 \\x002") != std::string::npos) accent = line;
        }
        ASSERT_FALSE(themed.empty()) << opts;
        ASSERT_FALSE(accent.empty()) << opts;
        EXPECT_NE(themed.find("(385, False, False, 255)"), std::string::npos) << themed;
        EXPECT_EQ(themed.find("(384, False, False, 7)"), std::string::npos) << themed;
        EXPECT_NE(accent.find("(385, False, False, 5649426)"), std::string::npos) << accent;
        EXPECT_NE(accent.find("(448, False, False, 5649426)"), std::string::npos) << accent;
        EXPECT_NE(accent.find("(459, False, False, 25400)"), std::string::npos) << accent;
    }
}
