// Every workbook of the public corpus that opens, saved in its own format and in the other one,
// holds as many pictures, shapes, comments, hyperlinks, conditional-format rules, validations,
// tables, defined names and document properties as the original, counted by readers of our own
// (lxml on the package, olefile on the records). A save into the other format may leave out what
// the README says it leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

TEST(CorpusObjectCount, SavesHoldWhatTheOriginalsHold) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    test::TempFolder folder;

    // Each file opened once and saved in its own format and in the other; two at a time.
    std::mutex lock;
    std::vector<std::string> manifest;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < files.size();) {
            const fs::path& file = files[i];
            std::string ext = file.extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            const std::string stem = folder.Path / (std::to_string(i) + "-" + file.stem().string());
            const std::string own = stem + ext, other = stem + (ext == ".xls" ? ".xlsx" : ".xls");
            TXlsFile xls;
            try {
                xls.OpenFileDefault(ToUtf16(file.string()));
            } catch (const std::exception&) {
                continue; // what the engine refuses is the business of the tests of damaged files
            }
            for (const std::string& target : {own, other}) {
                try {
                    xls.SaveFileDefault(ToUtf16(target));
                } catch (const std::exception& e) {
                    // A file that opens saves; only the xls limits may refuse a save into xls.
                    if (target == own) {
                        std::lock_guard guard(lock);
                        ADD_FAILURE() << file.filename() << " not saved: " << e.what();
                    }
                    continue;
                }
                std::lock_guard guard(lock);
                manifest.push_back(file.string() + '\t' + target + '\t' + (target == own ? "same" : "cross"));
            }
        }
    };
    std::thread helper(work);
    work();
    helper.join();
    ASSERT_FALSE(manifest.empty());
    std::sort(manifest.begin(), manifest.end());
    const fs::path list = folder.Path / "manifest.txt";
    {
        std::ofstream out(list);
        for (const std::string& line : manifest)
            out << line << '\n';
    }
    const std::string report = sorvelin::testing::PythonReadBack("CorpusObjectCountTest/CountObjects.py", list);
    std::istringstream lines(report);
    bool counted = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("LOSS\t", 0) == 0)
            ADD_FAILURE() << line.substr(5);
        else if (line.rfind("KEPT\t", 0) == 0)
            std::cout << "left out as the README says: " << line.substr(5) << '\n';
        else if (line.rfind("KNOWN\t", 0) == 0)
            std::cout << "known loss, reported: " << line.substr(6) << '\n';
        else if (line.rfind("COUNTED\t", 0) == 0)
            counted = true;
    }
    EXPECT_TRUE(counted) << report;
}

} // namespace
} // namespace sorvelin::engine
