// The geometry of xlsx shapes across an xls save: custom outlines with guides and arcs and preset adjust values
// that Office Art cannot hold go into the xls beside the shape's options and come back into xlsx as they were
// read; the engine reports the geometry of a custom outline; a straight line with no height or width gets the
// options other programs look for to keep it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/ShapeGeom.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

using test::TempFolder;

const sorvelin::testing::TFixtureFolder GeometryFixture("engine/drawing");

fs::path SavedAs(TXlsFile& file, const fs::path& path, TFileFormats format) {
    file.SaveFileWithFormat(ToUtf16(path.string()), format, u'\t');
    return path;
}

std::string Geometries(const fs::path& file) {
    return sorvelin::testing::PythonReadBack("XlsxGeometryXlsTest/Geometries.py", file);
}

} // namespace

// A custom outline with guides given by formulas and an arc (xlsxwriter's workbook given Excel's DrawingML), a
// custom outline with an arc in a path of its own size and a rounded rectangle whose adjust value Office Art
// units cannot hold (LibreOffice's xlsx): the xls keeps each shape's DrawingML beside its options (olefile reads
// the geometries there), and the xls saved as xlsx has the geometries of the source, where before its vertices
// came back as curves and the adjust value one less.
TEST(XlsxGeometryXls, GeometryComesBackFromXlsAsRead) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    for (const char* name : {"arc_shapes.xlsx", "lo_outlines.xlsx"}) {
        SCOPED_TRACE(name);
        TempFolder temp;
        const std::string source = Geometries(GeometryFixture(name));
        ASSERT_NE(source.find("custGeom"), std::string::npos) << source;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(GeometryFixture(name).string()));
        const fs::path xls = SavedAs(file, temp.Path / "saved.xls", TFileFormats::Xls);
        // Only what the options cannot hold is kept beside them: the custom outlines and the rounded rectangle.
        const std::string kept = Geometries(xls);
        std::size_t keptCount = 0;
        for (std::size_t at = 0, end; (end = source.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = source.substr(at, end - at);
            if (line.find("custGeom") == std::string::npos && line.rfind("Rounded ", 0) != 0) continue;
            ++keptCount;
            EXPECT_NE(kept.find(line + "\n"), std::string::npos) << line << "\n" << kept;
        }
        EXPECT_EQ(keptCount, 2u);
        EXPECT_EQ(kept.find("TextBox 1 "), std::string::npos) << kept;
        EXPECT_EQ(kept.find("Level "), std::string::npos) << kept;

        TXlsFile fromXls;
        fromXls.OpenFileDefault(ToUtf16(xls.string()));
        EXPECT_EQ(Geometries(SavedAs(fromXls, temp.Path / "back.xlsx", TFileFormats::Xlsx)), source);
    }
}

// The engine reports the geometry of a custom outline (Office Art shape type 0, which a group's own shape has
// too) as it was read: from the xlsx, and from the xls saved of it.
TEST(XlsxGeometryXls, CustomOutlineGeometryIsReported) {
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(GeometryFixture("arc_shapes.xlsx").string()));
    auto check = [](TXlsFile& book) {
        const auto shape = book.GetObjectProperties(2, u"");
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->Name, u"Half disc");
        EXPECT_EQ(shape->ShapeType, 0);
        ASSERT_TRUE(shape->Geometry);
        const TShapeGeom& geometry = *shape->Geometry;
        EXPECT_EQ(geometry.GetName(), u"");
        EXPECT_EQ(geometry.GetGdList().Count(), 2);
        ASSERT_TRUE(geometry.GetGdList().FindByName(u"rx"));
        ASSERT_EQ(geometry.GetPaths().size(), 1u);
        const auto& actions = geometry.GetPaths()[0]->Actions;
        ASSERT_EQ(actions.size(), 3u);
        EXPECT_EQ(actions[1]->Kind, TShapeActionKind::ArcTo);
    };
    check(file);
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(SavedAs(file, temp.Path / "saved.xls", TFileFormats::Xls).string()));
    check(fromXls);
}

// Straight connectors with no height and with no width (xlsxwriter's workbook given Excel's DrawingML) and
// LibreOffice's level line: in the xls each is a line object with the path kind, geometry flags and line flag
// LibreOffice's own xls gives such a line (olefile reads the options), and LibreOffice reads the lines from it,
// level and upright, where before it dropped them.
TEST(XlsxGeometryXls, FlatLinesKeepTheirOptionsInXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder temp;
    std::string levels;
    for (const char* name : {"level_lines.xlsx", "lo_outlines.xlsx"}) {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(GeometryFixture(name).string()));
        const fs::path xls = SavedAs(file, temp.Path / (fs::path(name).stem().string() + ".xls"), TFileFormats::Xls);
        // Each named shape's options 0x144, 0x17F and 0x1FF ("-" when absent).
        const std::string options =
            sorvelin::testing::PythonReadBack("XlsxGeometryXlsTest/FlatLinesKeepTheirOptionsInXls.py", xls.string());
        levels += options;
        if (sorvelin::testing::HaveOracle("soffice-calc")) {
            // LibreOffice's xlsx of our xls: each line, level or upright (LibreOffice gives it a width of a few EMU).
            sorvelin::testing::SofficeConvert(temp.Path / "profile", "xlsx", temp.Path / "lo", {xls});
            levels += sorvelin::testing::PythonReadBack("XlsxGeometryXlsTest/FlatLinesKeepTheirOptionsInXls_2.py",
                                                        temp.Path / "lo" / (fs::path(name).stem().string() + ".xlsx"));
        }
    }
    for (const char* line :
         {"Level line 0x4 0x1001 0x80008\n", "Plumb line 0x4 0x1001 0x80008\n", "Level 0x4 0x1001 0x80008\n"})
        EXPECT_NE(levels.find(line), std::string::npos) << line << levels;
    // The text box and the outlines are no lines.
    EXPECT_NE(levels.find("TextBox 1 - - "), std::string::npos) << levels;
    EXPECT_NE(levels.find("Arch - "), std::string::npos) << levels;
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    for (const char* line : {"lo Level line level\n", "lo Plumb line upright\n", "lo Level level\n"})
        EXPECT_NE(levels.find(line), std::string::npos) << line << levels;
}
