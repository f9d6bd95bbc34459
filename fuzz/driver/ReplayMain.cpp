// Replays a fuzz target's regression inputs (its seeds and past findings) through its entry
// point, in the normal build: `fuzz_replay NAME fuzz/corpus/NAME` runs every file of the
// folder once, in name order, and names each file before running it so that a crash points
// at the input. A missing or empty folder fails: every target keeps its inputs. The targets
// are all linked in, their entry points renamed per target (TargetTable.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TargetTable.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TARGET CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    const sorvelin::fuzz::TFuzzTarget* target = sorvelin::fuzz::FindFuzzTarget(argv[1]);
    if (!target) {
        std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
        return 2;
    }
    const char* folder = argv[2];
    if (target->Initialize) {
        // The target sees the command line a fuzzer of its own would have had.
        int targetArgc = argc - 1;
        char** targetArgv = argv + 1;
        targetArgv[0] = argv[0];
        target->Initialize(&targetArgc, &targetArgv);
    }
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    if (ec || files.empty()) {
        std::fprintf(stderr, "no regression inputs in %s\n", folder);
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::printf("%s\n", file.filename().c_str());
        std::fflush(stdout);
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        // A copy of exactly the input's size, so that reading past its end is caught by
        // the sanitizers as it would be under the fuzzer.
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        target->Run(data.empty() ? nullptr : data.data(), data.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
