// Objects of xlsx files another program wrote, saved as xls: where their boxes lie when their columns are
// hidden, and the colours of their texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

// The client anchor (flags, col1, dx1, row1, dy1, col2, dx2, row2, dy2) of every shape of the first
// sheet's drawing, read by olefile, one line each in file order.
std::string ShapeAnchors(const fs::path& xls) {
    return sorvelin::testing::PythonReadBack("ObjectsForXlsTest/ShapeAnchors.py", xls.string());
}

} // namespace

// An xlsxwriter button and a comment box whose legacy anchors lie in hidden columns, each beside the same
// object in shown columns of the same width: in xls their offsets are the same shares of the columns as the
// other's, so they keep their place and size when the columns are shown again (before, an offset in a hidden
// column became 0, and a comment box moved to the next shown column), and an xlsx save writes the anchors as
// read.
TEST(ObjectsForXls, LegacyAnchorsInHiddenColumnsKeepTheirOffsets) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    for (const char* fixture : {"hidden_column_objects.xlsx", "hidden_column_comments.xlsx"}) {
        SCOPED_TRACE(fixture);
        test::TempFolder temp;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(std::string(SORVELIN_FIXTURES) + "/engine/xlsx/" + fixture));
        const fs::path xls = temp.Path / "saved.xls";
        file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
        const std::string anchors = ShapeAnchors(xls);
        // Columns D:F are hidden, I:K shown: the hidden object's columns are 5 less than the other's.
        std::vector<std::vector<int>> found;
        const std::regex anchor(R"(\((\d+), (\d+), (\d+), (\d+), (\d+), (\d+), (\d+), (\d+), (\d+)\))");
        for (auto it = std::sregex_iterator(anchors.begin(), anchors.end(), anchor); it != std::sregex_iterator();
             ++it) {
            found.emplace_back();
            for (std::size_t i = 1; i <= 9; ++i)
                found.back().push_back(std::stoi((*it)[i]));
        }
        ASSERT_EQ(found.size(), 2u) << anchors;
        EXPECT_EQ(found[0][1], 3) << anchors;
        EXPECT_EQ(found[1][1], 8) << anchors;
        EXPECT_EQ(found[0][5], 5) << anchors;
        EXPECT_EQ(found[0][2], found[1][2]) << anchors; // dx1
        EXPECT_EQ(found[0][6], found[1][6]) << anchors; // dx2
        EXPECT_GT(found[0][2], 0) << anchors;

        const fs::path xlsx = temp.Path / "saved.xlsx";
        file.SaveFileWithFormat(ToUtf16(xlsx.string()), TFileFormats::Xlsx, u'\t');
        const std::string vml = sorvelin::testing::PythonReadBack(
            "ObjectsForXlsTest/LegacyAnchorsInHiddenColumnsKeepTheirOffsets.py", xlsx);
        EXPECT_NE(vml.find("3, 20, 0, 5, 5, 20, 3, 19"), std::string::npos) << vml;
    }
}

// An Excel file whose text boxes write in 0066FF, a colour the palette lacks: the xls gives the colour a
// palette entry of its own for the save, so LibreOffice reads the texts in 0066FF (before, the nearest
// entry, 3366FF); the workbook's palette is as it was once the save is done.
TEST(ObjectsForXls, ObjectTextColoursThePaletteLacksKeepTheirColour) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-lxml");
    const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / "poi__ConditionalFormattingSamples.xlsx";
    if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
    test::TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    std::vector<std::uint32_t> palette;
    for (std::int32_t i = 1; i <= file.ColorPaletteCount(); ++i)
        palette.push_back(file.GetColorPalette(i).ToArgb());
    file.SaveFileWithFormat(ToUtf16((temp.Path / "saved.xls").string()), TFileFormats::Xls, u'\t');
    for (std::int32_t i = 1; i <= file.ColorPaletteCount(); ++i)
        EXPECT_EQ(file.GetColorPalette(i).ToArgb(), palette[static_cast<std::size_t>(i - 1)]) << i;
    sorvelin::testing::SofficeConvert(temp.Path / "profile", "xlsx", temp.Path / "lo", {temp.Path / "saved.xls"});
    const fs::path back = temp.Path / "lo" / "saved.xlsx";
    const std::string colours =
        sorvelin::testing::PythonReadBack("ObjectsForXlsTest/ObjectTextColoursThePaletteLacksKeepTheirColour.py", back);
    EXPECT_NE(colours.find("b'0066ff'"), std::string::npos) << colours;
    EXPECT_EQ(colours.find("b'3366ff'"), std::string::npos) << colours;
}
