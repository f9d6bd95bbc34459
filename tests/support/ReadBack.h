#pragma once
// The read-back programs in tests/support/readback/ that print what another reader sees in a
// saved file, run without a shell (tests/support/Programs.h). Paths and values reach a program
// as its arguments, so no quote or space in them can break it.
#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"

namespace sorvelin::testing {

// One argument of a program as text.
inline std::string ArgText(const std::filesystem::path& path) {
    return path.string();
}
inline std::string ArgText(const std::string& text) {
    return text;
}
inline std::string ArgText(std::string_view text) {
    return std::string(text);
}
inline std::string ArgText(const char* text) {
    return text;
}
inline std::string ArgText(std::integral auto number) {
    return std::to_string(number);
}

// The read-back program of that name under tests/support/readback/.
inline std::filesystem::path ReadBackProgram(std::string_view name) {
    return std::filesystem::path(SORVELIN_SOURCE_DIR) / "tests" / "support" / "readback" / name;
}

// What the read-back program of that name ("XlsxSaveTest/Hyperlinks.py") prints, run by
// Python with the arguments given (paths, texts or numbers).
template <typename... Arguments> std::string PythonReadBack(std::string_view name, const Arguments&... arguments) {
    return RunProgram({kPython3, ReadBackProgram(name).string(), ArgText(arguments)...});
}

// What the Office Art read-back program of the drawing tests prints in that mode ("opts", "placed",
// "notes" ...) of the files (and folders) given.
inline std::string OfficeArtReadBack(std::string_view mode, const std::vector<std::filesystem::path>& arguments) {
    std::vector<std::string> command = {
        kPython3,
        (std::filesystem::path(SORVELIN_SOURCE_DIR) / "tests/engine/drawing/office_art_read_back.py").string(),
        std::string(mode)};
    for (const std::filesystem::path& argument : arguments)
        command.push_back(argument.string());
    return RunProgram(command);
}

} // namespace sorvelin::testing
