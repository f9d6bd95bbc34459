// Every corpus xlsx with drawing objects, saved as xls here and by LibreOffice: the shapes, pictures,
// groups and connectors LibreOffice's own xls keeps, and the text runs of its shapes with their bold,
// italic, size and colour, are in ours too, as LibreOffice reads both xls files back (as xlsx, and as ods
// for the OLE objects its xlsx leaves out). It prints the counts per file and in total, and a "short" line
// for each kind ours keeps fewer of; the comparing script says what it does not count and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/CorpusDrawings.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

// LibreOffice converts every file of the list into the folder, in one run.
void ConvertAll(const std::vector<fs::path>& files, const fs::path& folder, const char* format,
                const fs::path& profile) {
    fs::create_directories(folder);
    sorvelin::testing::SofficeConvert(profile, format, folder, files);
}

std::vector<fs::path> FilesIn(const fs::path& folder, const char* extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    return files;
}

} // namespace

TEST(CorpusDrawingsXls, ObjectsLibreOfficeKeepsInXlsAreKeptInOurs) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    if (!sorvelin::testing::HaveOracle("soffice-calc")) GTEST_SKIP() << "needs LibreOffice";
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder temp;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string extension = entry.path().extension().string();
        if ((extension == ".xlsx" || extension == ".xlsm") && sorvelin::testing::HoldsDrawingObjects(entry.path()))
            sources.push_back(entry.path());
    }
    ASSERT_FALSE(sources.empty());
    const fs::path profile = temp.Path / "profile";
    ConvertAll(sources, temp.Path / "their_xls", "xls", profile);
    fs::create_directories(temp.Path / "our_xls");
    for (const fs::path& source : sources) {
        const fs::path xls = temp.Path / "our_xls" / (source.stem().string() + ".xls");
        try {
            TXlsFile file;
            file.OpenFileDefault(ToUtf16(source.string()));
            file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
        } catch (const Exception& e) {
            ADD_FAILURE() << source.filename() << ": " << ToUtf8(e.Message());
        }
    }
    for (const char* side : {"their", "our"}) {
        const std::vector<fs::path> saved = FilesIn(temp.Path / (std::string(side) + "_xls"), ".xls");
        ConvertAll(saved, temp.Path / (std::string(side) + "s"), "xlsx", profile);
        ConvertAll(saved, temp.Path / (std::string(side) + "s_ods"), "ods", profile);
    }
    std::vector<std::string> command = {
        sorvelin::testing::kPython3,
        (fs::path(SORVELIN_FIXTURES) / "engine/drawing/corpus_drawings_compare.py").string()};
    for (const fs::path& folder :
         {temp.Path / "theirs", temp.Path / "ours", temp.Path / "theirs_ods", temp.Path / "ours_ods", corpus})
        command.push_back(folder.string());
    const std::string report = sorvelin::testing::RunProgram(command);
    std::cout << report;
    ASSERT_NE(report.find("total "), std::string::npos) << report;
    EXPECT_EQ(report.find("\nshort "), std::string::npos) << report;
}
