// Read-back programs get paths and values as they are: no quote, space or shell character in
// them is taken as syntax.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadBack, PathsAndValuesReachTheProgramUnchanged) {
    SORVELIN_NEED_ORACLE("python3");
    std::string pattern = (fs::temp_directory_path() / "sorvelin-readback-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = fs::path(pattern) / "it's \"quoted\" $HOME `x` \\ dir";
    fs::create_directories(folder);
    const fs::path file = folder / "a b's.txt";
    std::ofstream(file) << "text";
    const std::string out = sorvelin::testing::PythonReadBack("ReadBackTest/Arguments.py", file, "'; echo no", "", 42);
    fs::remove_all(pattern);
    EXPECT_EQ(out, "[" + file.string() + "]\n['; echo no]\n[]\n[42]\ntext\n");
}

TEST(ReadBack, AProgramThatCannotStartGivesNothing) {
    EXPECT_EQ(sorvelin::testing::RunProgram({"/nonexistent/program", "x"}), "");
    EXPECT_EQ(sorvelin::testing::RunProgram({}), "");
}

} // namespace
