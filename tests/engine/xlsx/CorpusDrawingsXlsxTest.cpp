// Every corpus xlsx with drawing objects, opened and saved as xlsx here: each picture's and shape's spPr and a
// picture's blipFill hold what the original's do, as lxml reads both (relationship ids and the order the schema
// leaves free aside; tests/support/corpus_drawing_properties.py says how they compare). It prints a line for each
// object that differs and the figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/CorpusDrawings.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

// key=value pairs of the script's last line.
std::map<std::string, long> DrawingFigures(const std::string& output) {
    std::map<std::string, long> figures;
    const std::size_t at = output.rfind("FIGURES ");
    if (at == std::string::npos) return figures;
    std::istringstream line(output.substr(at + 8));
    for (std::string pair; line >> pair;)
        if (const std::size_t eq = pair.find('='); eq != std::string::npos)
            figures[pair.substr(0, eq)] = std::stol(pair.substr(eq + 1));
    return figures;
}

} // namespace

TEST(CorpusDrawingsXlsx, ShapePropertiesOfPicturesAndShapesAreKept) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string extension = entry.path().extension().string();
        if ((extension == ".xlsx" || extension == ".xlsm") && sorvelin::testing::HoldsDrawingObjects(entry.path()))
            sources.push_back(entry.path());
    }
    ASSERT_FALSE(sources.empty());
    std::ofstream manifest(temp.Path / "manifest.txt");
    for (const fs::path& source : sources) {
        const fs::path saved = temp.Path / (source.stem().string() + ".xlsx");
        try {
            TXlsFile file;
            file.OpenFileDefault(ToUtf16(source.string()));
            file.SaveFileWithFormat(ToUtf16(saved.string()), TFileFormats::Xlsx, u'\t');
            manifest << source.string() << '\t' << saved.string() << '\n';
        } catch (const Exception& e) {
            ADD_FAILURE() << source.filename() << ": " << ToUtf8(e.Message());
        }
    }
    manifest.close();
    const std::string report = sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, SORVELIN_SOURCE_DIR "/tests/support/corpus_drawing_properties.py",
         (temp.Path / "manifest.txt").string()});
    std::cout << report;
    const std::map<std::string, long> figures = DrawingFigures(report);
    ASSERT_TRUE(figures.count("objects")) << report;
    EXPECT_GT(figures.at("objects"), 0);
    EXPECT_EQ(figures.at("missing"), 0);
    // Nothing differs, the hidden shapes standing for legacy controls and OLE objects ("standin") included: they
    // come back with the zero transform and the bare rectangle Excel gives them.
    EXPECT_EQ(figures.at("differ"), 0);
    EXPECT_EQ(figures.at("standin"), 0);
}

// The metafiles of an xlsx come back as they were: a WMF with its own placeable header (1000 units an inch here,
// which the picture store does not hold), the EMFs byte for byte.
TEST(CorpusDrawingsXlsx, MetafilePicturesKeepTheirBytes) {
    const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / "poi__WithDrawing.xlsx";
    if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
    SORVELIN_NEED_ORACLE("python3");
    test::TempFolder temp;
    const fs::path saved = temp.Path / "saved.xlsx";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    file.SaveFileWithFormat(ToUtf16(saved.string()), TFileFormats::Xlsx, u'\t');
    EXPECT_EQ(sorvelin::testing::PythonReadBack("CorpusDrawingsXlsxTest/Metafiles.py", source, saved),
              "image2.emf kept\nimage4.emf kept\nimage5.wmf kept\n");
}
