// The fuzz build links every target into one libFuzzer program, fuzz_targets, and gives each
// target a link to it, bin/fuzz_<name>: the name the program is started under chooses the target.
// One program instead of one per target keeps the build small (each sanitized link is some
// 80 MB) and quick (one link instead of sixty).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TargetTable.h"

namespace {

const sorvelin::fuzz::TFuzzTarget* Chosen = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* path = (*argc > 0) ? (*argv)[0] : "";
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    constexpr char prefix[] = "fuzz_";
    if (std::strncmp(name, prefix, sizeof prefix - 1) == 0)
        Chosen = sorvelin::fuzz::FindFuzzTarget(name + sizeof prefix - 1);
    if (!Chosen) {
        std::fprintf(stderr, "%s: start it as bin/fuzz_<target>; the targets:", path);
        for (const sorvelin::fuzz::TFuzzTarget& t : sorvelin::fuzz::FuzzTargets)
            std::fprintf(stderr, " %s", t.Name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    return Chosen->Initialize ? Chosen->Initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Chosen->Run(data, size);
}
