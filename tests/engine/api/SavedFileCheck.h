#pragma once
// Checking a saved file with another program: a folder of its own for each
// test, and what a Python program prints about a file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Oracles.h"

namespace sorvelin::engine::test {

// What a shell command prints, its errors included.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// What a Python program prints about the file given as its argument.
inline std::string Python(const std::string& program, const std::filesystem::path& file) {
    return RunCommand(std::string(sorvelin::testing::kPython3) + " -c \"" + program + "\" '" + file.string() + "'");
}

// A folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvelin-api-XXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(Path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Path))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::filesystem::path Path;
};

} // namespace sorvelin::engine::test
