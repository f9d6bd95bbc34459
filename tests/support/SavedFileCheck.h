#pragma once
// Checking a saved file with another program: a folder of its own for each
// test, and what a Python program prints about a file.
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

// The names of the streams right below the root of a compound file in memory.
inline std::set<std::u16string> StreamNames(const std::vector<std::uint8_t>& compound) {
    std::set<std::u16string> names;
    for (const sorvelin::engine::TCompoundStream& stream : sorvelin::engine::ReadCompoundStreams(compound))
        if (stream.Path.size() == 1) names.insert(stream.Path.front());
    return names;
}

// What a Python program given as text prints about the file given as its argument, run through
// the shell (a quote in the program or the path breaks it). Kept while some tests still build their
// programs from values; a program of its own goes to tests/support/readback/ and runs by PythonReadBack
// (tests/support/ReadBack.h).
inline std::string Python(const std::string& program, const std::filesystem::path& file) {
    return RunCommand(std::string(sorvelin::testing::kPython3) + " -c \"" + program + "\" '" + file.string() + "'");
}

// Python lines that read an xlsx package opened as z (a zipfile.ZipFile; posixpath and lxml's etree
// imported): names, the part names; ctype(part), its content type; rels(part), its relationships by
// id; resolve(part, rid), the part a relationship names (which must exist and have a content type) and
// its type's last word; linked(part, kind), the parts its relationships of that type name, in order.
// use(package) reads another package (a zipfile.ZipFile) as z from then on.
inline constexpr const char* kPackagePartsPython = R"(
def use(package):
    global z, names, over, ext
    z = package
    names = set(z.namelist())
    ct = etree.fromstring(z.read('[Content_Types].xml'))
    over = dict((o.get('PartName'), o.get('ContentType')) for o in ct if o.tag.endswith('Override'))
    ext = dict((d.get('Extension').lower(), d.get('ContentType')) for d in ct if d.tag.endswith('Default'))
use(z)
def ctype(t):
    return over.get('/' + t) or ext.get(t.rsplit('.', 1)[-1].lower())
def rels(part):
    d, b = posixpath.split(part)
    p = d + '/_rels/' + b + '.rels'
    return dict((r.get('Id'), r) for r in etree.fromstring(z.read(p))) if p in names else {}
def resolve(part, rid):
    r = rels(part)[rid]
    t = r.get('Target')
    t = t[1:] if t.startswith('/') else posixpath.normpath(posixpath.join(posixpath.dirname(part), t))
    assert t in names, t
    assert ctype(t), t
    return t, r.get('Type').rsplit('/', 1)[-1]
def linked(part, kind):
    return [resolve(part, i)[0] for i, r in rels(part).items() if r.get('Type').rsplit('/', 1)[-1] == kind]
)";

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
