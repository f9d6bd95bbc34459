// Conditional formats written by other programs, opened and saved again: the
// rules another reader finds afterwards are the rules it found before.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "tests/engine/api/SavedFileCheck.h"
#include "tests/support/Oracles.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

fs::path Fixture(const char* name) {
    return fs::path(SORVELIN_FIXTURES) / "engine" / "features" / name;
}

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The rules openpyxl reads from the file, one a line in priority order.
std::string Dump(const fs::path& file) {
    return Run(std::string(sorvelin::testing::kPython3) + " '" + Fixture("cf_dump.py").string() + "' '" +
               file.string() + "'");
}

void Resave(const fs::path& from, const fs::path& to) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(from.string()));
    file.SaveFileDefault(ToUtf16(to.string()));
}

TEST(ConditionalFormatFiles, EveryRuleKindSurvivesAnXlsxRoundTrip) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    Resave(Fixture("cf_rules.xlsx"), saved);
    const std::string before = Dump(Fixture("cf_rules.xlsx"));
    ASSERT_NE(before.find("25 H1:H10 H12:H20 cellIs"), std::string::npos) << before;
    EXPECT_EQ(Dump(saved), before);
}

} // namespace
