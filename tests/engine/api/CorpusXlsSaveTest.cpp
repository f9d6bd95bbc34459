// Every xls of the public corpus that another reader (xlrd) opens opens here too, and every
// one that opens saves as xls and opens again; xlrd reads what was saved with as many sheets
// as it read in the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

// The sheet counts of the files xlrd reads; why it refuses the others goes to refusals.
std::map<std::string, int> ReadByXlrd(const fs::path& folder, const std::vector<fs::path>& files,
                                      std::map<std::string, std::string>* refusals = nullptr) {
    const fs::path list = folder / "list.txt";
    {
        std::ofstream out(list);
        for (const fs::path& file : files)
            out << file.string() << '\n';
    }
    std::map<std::string, int> counts;
    std::istringstream lines(sorvelin::testing::PythonReadBack("CorpusXlsSaveTest/XlrdSheetCounts.py", list));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab + 1 >= line.size()) continue;
        if (line[tab + 1] != '-')
            counts[line.substr(0, tab)] = std::atoi(line.c_str() + tab + 1);
        else if (refusals)
            (*refusals)[line.substr(0, tab)] = line.substr(tab + 2);
    }
    return counts;
}

TEST(CorpusXlsSave, EveryFileOtherReadersOpenOpensSavesAndOpensAgain) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    SORVELIN_NEED_ORACLE("python3-xlrd");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".xls") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    test::TempFolder folder;
    const std::map<std::string, int> originals = ReadByXlrd(folder.Path, files);
    ASSERT_FALSE(originals.empty()) << "xlrd read none of the corpus";

    std::vector<fs::path> saved;
    std::map<std::string, std::string> savedFrom;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const bool otherReads = originals.count(file.string()) > 0;
        TXlsFile xls;
        try {
            xls.OpenFileDefault(ToUtf16(file.string()));
        } catch (const std::exception& e) {
            EXPECT_FALSE(otherReads) << "refused: " << e.what();
            continue;
        }
        const fs::path target = folder.Path / (file.filename().string() + ".xls");
        try {
            xls.SaveFileDefault(ToUtf16(target.string()));
            TXlsFile again;
            again.OpenFileDefault(ToUtf16(target.string()));
            savedFrom[target.string()] = file.string();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not saved or not opened again: " << e.what();
            continue;
        }
        saved.push_back(target);
    }
    std::map<std::string, std::string> refusals;
    const std::map<std::string, int> readBack = ReadByXlrd(folder.Path, saved, &refusals);
    for (const auto& [path, original] : savedFrom) {
        SCOPED_TRACE(path);
        const auto before = originals.find(original);
        if (before == originals.end()) continue; // xlrd did not read the original either
        const auto read = readBack.find(path);
        if (read == readBack.end()) {
            ADD_FAILURE() << "xlrd cannot read the saved file: " << refusals[path];
            continue;
        }
        EXPECT_EQ(read->second, before->second);
    }
}

// A formula Excel stored with a natural-language reference ("Dec Profit": a column label
// intersected with a name) opens, and calculates what Excel stored for it.
TEST(CorpusXlsSave, NaturalLanguageReferencesCalculateWhatExcelStored) {
    const fs::path path = fs::path(SORVELIN_CORPUS) / "files" / "xlrd__samples__namesdemo.xls";
    if (!fs::exists(path)) GTEST_SKIP() << "no corpus";
    TXlsFile xls;
    xls.OpenFileDefault(ToUtf16(path.string()));
    xls.SetActiveSheetIndex(3);
    const TCellValue stored = xls.GetCellValueNoXF(6, 1);
    ASSERT_TRUE(stored.IsFormula());
    EXPECT_EQ(stored.AsFormula().Result.Number(), 4321);
    xls.Recalc(true);
    EXPECT_EQ(xls.GetCellValueNoXF(6, 1).AsFormula().Result.Number(), 4321);
}

} // namespace
} // namespace sorvelin::engine
