/*
 * Picks the temporary folder and creates uniquely named files in it. Both public file functions go
 * through one helper, which builds a template, lets mkstemps fill it in and closes the descriptor,
 * so callers receive only a path.
 */
#include "platform/TempFiles.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvelin::platform {

namespace {
// mkstemps rewrites the six X before the suffix in place; it needs a writable, NUL-terminated buffer.
std::string MakeUnique(std::string_view prefix, std::string_view suffix, bool keep) {
    // A slash would place the file in some other folder, so such names fail with an empty result.
    if (prefix.find('/') != std::string_view::npos || suffix.find('/') != std::string_view::npos) return {};
    std::string path = GetTempFolder();
    path += '/';
    path += prefix;
    path += "XXXXXX";
    path += suffix;
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    // The suffix length tells mkstemps how far from the end the six X stand.
    const int fd = mkstemps(buf.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    close(fd);
    std::string result(buf.data());
    if (!keep) unlink(result.c_str());
    return result;
}
} // namespace

std::string GetTempFolder() {
    if (const char* env = std::getenv("TMPDIR"); env && *env) {
        std::string dir(env);
        // Stops at one character, so "/" itself survives.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        struct stat st {};
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
    return "/tmp";
}

std::string GetTempFileNameIn(std::string_view prefix, bool keep) {
    return MakeUnique(prefix, {}, keep);
}

std::string GetTempFileWithExt(std::string_view ext) {
    return MakeUnique({}, ext, true);
}

} // namespace sorvelin::platform
