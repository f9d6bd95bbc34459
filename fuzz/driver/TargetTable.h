// The fuzz targets linked into one program, each under entry-point names of its own
// (SorvelinFuzz_<name>, SorvelinFuzzInit_<name>: fuzz/CMakeLists.txt renames them), found by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define SORVELIN_FUZZ_TARGET(name)                                                                                     \
    extern "C" int SorvelinFuzz_##name(const std::uint8_t* data, std::size_t size);                                    \
    extern "C" __attribute__((weak)) int SorvelinFuzzInit_##name(int* argc, char*** argv);
#include "FuzzTargets.inc"
#undef SORVELIN_FUZZ_TARGET

namespace sorvelin::fuzz {

struct TFuzzTarget {
    const char* Name;
    int (*Run)(const std::uint8_t* data, std::size_t size);
    int (*Initialize)(int* argc, char*** argv); // null where the target has none
};

inline const TFuzzTarget FuzzTargets[] = {
#define SORVELIN_FUZZ_TARGET(name) {#name, SorvelinFuzz_##name, SorvelinFuzzInit_##name},
#include "FuzzTargets.inc"
#undef SORVELIN_FUZZ_TARGET
};

// The target of that name, or null.
inline const TFuzzTarget* FindFuzzTarget(const char* name) {
    for (const TFuzzTarget& t : FuzzTargets)
        if (std::strcmp(t.Name, name) == 0) return &t;
    return nullptr;
}

} // namespace sorvelin::fuzz
