#pragma once
// The parts of a saved xlsx package as text, for the tests that look inside what was written.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/Stream.h"
#include "engine/xlsx/PackageReader.h"

namespace sorvelin::engine::test {

// The text of the package's part of that name; empty when the package has no such part.
inline std::string PartText(const std::vector<std::uint8_t>& package, std::u16string_view name) {
    TMemoryStream stream(package);
    TPackageReader reader(stream);
    if (!reader.HasPart(name)) return {};
    auto part = reader.OpenPart(name);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = part->Stream().Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    return text;
}

inline std::string PartText(const std::filesystem::path& package, std::u16string_view name) {
    std::ifstream in(package, std::ios::binary);
    return PartText(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), name);
}

} // namespace sorvelin::engine::test
