// Every xls of the public corpus that another reader (xlrd) opens opens here too, and every
// one that opens saves as xls, opens again, and is read by xlrd with as many sheets.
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
#include "tests/engine/api/SavedFileCheck.h"
#include "tests/support/Oracles.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

// "name sheets" of every file of the list that xlrd reads, one a line.
constexpr const char* XlrdSheetCounts = "import sys,xlrd\n"
                                        "for p in open(sys.argv[1]).read().split('\\n'):\n"
                                        "    if not p: continue\n"
                                        "    try:\n"
                                        "        print(p, xlrd.open_workbook(p, on_demand=True).nsheets)\n"
                                        "    except Exception:\n"
                                        "        pass\n";

std::map<std::string, int> ReadByXlrd(const fs::path& folder, const std::vector<fs::path>& files) {
    const fs::path list = folder / "list.txt";
    {
        std::ofstream out(list);
        for (const fs::path& file : files)
            out << file.string() << '\n';
    }
    std::map<std::string, int> counts;
    std::istringstream lines(test::Python(XlrdSheetCounts, list));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t blank = line.rfind(' ');
        if (blank == std::string::npos) continue;
        counts[line.substr(0, blank)] = std::atoi(line.c_str() + blank + 1);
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
    std::map<std::string, int> sheetsSaved;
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
            sheetsSaved[target.string()] = again.GetSheetCount();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not saved or not opened again: " << e.what();
            continue;
        }
        saved.push_back(target);
    }
    const std::map<std::string, int> readBack = ReadByXlrd(folder.Path, saved);
    for (const auto& [path, sheets] : sheetsSaved) {
        SCOPED_TRACE(path);
        const auto read = readBack.find(path);
        if (read == readBack.end()) {
            ADD_FAILURE() << "xlrd cannot read the saved file";
            continue;
        }
        EXPECT_EQ(read->second, sheets);
    }
}

} // namespace
} // namespace sorvelin::engine
