#pragma once
// Checking a saved file with another program: a folder of its own for each
// test, and LibreOffice's flat document of a file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/CompoundFileBuilder.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"

namespace sorvelin::engine::test {

// The names of the streams right below the root of a compound file in memory.
inline std::set<std::u16string> StreamNames(const std::vector<std::uint8_t>& compound) {
    std::set<std::u16string> names;
    for (const sorvelin::engine::TCompoundStream& stream : sorvelin::engine::ReadCompoundStreams(compound))
        if (stream.Path.size() == 1) names.insert(stream.Path.front());
    return names;
}

// LibreOffice's conversion of the file of that name in the folder to a flat document, put in the
// folder's "lo" folder (with a profile of the folder's own); false when the conversion fails.
inline bool LibreOfficeFods(const std::filesystem::path& folder, const std::string& name, std::string& document) {
    if (sorvelin::testing::SofficeConvert(folder / "profile", "fods", folder / "lo", {folder / name}).ExitCode != 0)
        return false;
    std::ifstream in(folder / "lo" / std::filesystem::path(name).replace_extension(".fods"));
    document.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// How many times the text holds the part.
inline std::size_t Occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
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
