#pragma once
// The files under tests/fixtures/, named by their folder there and their own name.
#include <filesystem>
#include <string_view>

namespace sorvelin::testing {

// The fixtures of one folder under tests/fixtures/: with Fixture = TFixtureFolder("engine/drawing"),
// Fixture("shapes.xls") is that file's path.
class TFixtureFolder {
public:
    explicit constexpr TFixtureFolder(std::string_view folder) : FFolder(folder) {}
    std::filesystem::path operator()(std::string_view name) const {
        return std::filesystem::path(SORVELIN_FIXTURES) / FFolder / name;
    }

private:
    std::string_view FFolder;
};

} // namespace sorvelin::testing
