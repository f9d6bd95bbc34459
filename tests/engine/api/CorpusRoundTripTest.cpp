// Every workbook of the public corpus that opens is saved as xlsx (an xls one also as xls),
// and other programs read what was saved: LibreOffice's CSV of each sheet against its CSV of
// the original, openpyxl and xlrd open each file, and the properties, tab colours, hyperlinks
// and defined names they read equal the original's (tests/support/corpus_round_trip.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// key=value pairs of the script's last line.
std::map<std::string, long long> Figures(const std::string& output) {
    std::map<std::string, long long> figures;
    const std::size_t at = output.rfind("FIGURES ");
    if (at == std::string::npos) return figures;
    std::istringstream line(output.substr(at + 8));
    std::string pair;
    while (line >> pair) {
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos) figures[pair.substr(0, eq)] = std::stoll(pair.substr(eq + 1));
    }
    return figures;
}

TEST(CorpusRoundTrip, SavedFilesReadInOtherProgramsAsTheOriginals) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS);
    if (!fs::is_directory(corpus / "files")) GTEST_SKIP() << "no corpus";
    SORVELIN_NEED_ORACLE("soffice-calc");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-olefile");

    // SORVELIN_CORPUS_FILES, a list of file names separated by commas, checks those files alone
    // and prints their figures without judging them.
    const char* chosen = std::getenv("SORVELIN_CORPUS_FILES");
    const std::string only = chosen ? "," + std::string(chosen) + "," : "";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus / "files")) {
        const std::string ext = Lower(entry.path().extension().string());
        if (!only.empty() && only.find("," + entry.path().filename().string() + ",") == std::string::npos) continue;
        if (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    // SORVELIN_CORPUS_WORK names a folder that keeps the saved files and their CSVs for a look.
    test::TempFolder temporary;
    struct {
        fs::path Path;
    } work{std::getenv("SORVELIN_CORPUS_WORK") ? fs::path(std::getenv("SORVELIN_CORPUS_WORK")) : temporary.Path};
    fs::create_directories(work.Path / "xlsx");
    fs::create_directories(work.Path / "xls");
    std::ofstream manifest(work.Path / "manifest.txt");
    int opened = 0, refused = 0, saveFailed = 0;
    for (const fs::path& file : files) {
        TXlsFile xls;
        try {
            xls.OpenFileDefault(ToUtf16(file.string()));
        } catch (const std::exception&) {
            ++refused; // damaged and hostile files of the corpus fail cleanly
            continue;
        }
        ++opened;
        const bool fromXls = Lower(file.extension().string()) == ".xls";
        // Named after the whole original name: a corpus may hold one name as xls and as xlsx.
        const std::string name = file.filename().string();
        std::vector<fs::path> targets{work.Path / "xlsx" / (name + ".xlsx")};
        if (fromXls) targets.push_back(work.Path / "xls" / (name + ".xls"));
        for (const fs::path& target : targets) {
            try {
                xls.SaveFileDefault(ToUtf16(target.string()));
                manifest << file.string() << '\t' << target.string() << '\n';
            } catch (const std::exception& e) {
                ++saveFailed;
                std::printf("  not saved: %s as %s: %s\n", file.filename().string().c_str(),
                            target.extension().string().c_str(), e.what());
            }
        }
    }
    manifest.close();

    const std::string output = sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, SORVELIN_SOURCE_DIR "/tests/support/corpus_round_trip.py",
         (work.Path / "manifest.txt").string(), corpus.string(), work.Path.string()});
    std::printf("%s", output.c_str());
    const std::map<std::string, long long> figures = Figures(output);
    ASSERT_TRUE(figures.count("cells")) << "the checking script gave no figures";
    const double agreement =
        figures.at("cells") ? 100.0 * static_cast<double>(figures.at("agree")) / figures.at("cells") : 0;
    std::printf("corpus round trip: %zu files, %d opened, %d refused, %d saves failed; %lld of %lld cells agree "
                "(%.3f%%); %lld saved files unreadable, %lld with other facts\n",
                files.size(), opened, refused, saveFailed, figures.at("agree"), figures.at("cells"), agreement,
                figures.at("unreadable"), figures.at("facts_differ"));
    if (!only.empty()) return;
    // The figures reached when this test was last brought up to date (the goal is 99.9% of the
    // cells, every file saved and read, and no fact lost).
    EXPECT_LE(saveFailed, 0);
    EXPECT_GE(agreement, 99.99);
    EXPECT_LE(figures.at("unreadable"), 0);
    EXPECT_LE(figures.at("facts_differ"), 0);
}

} // namespace
} // namespace sorvelin::engine
