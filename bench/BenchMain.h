#pragma once
// What the benchmark programs share: the engine started around the run, a mode of the program's own
// chosen by its first argument (what the side-by-side scripts call), else Google Benchmark's run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/api/TextMeasure.h"
#include "engine/foundation/EngineStartup.h"

namespace sorvelin::bench {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `own` runs when the first of at least two arguments is `flag`; its result is the exit status.
inline int BenchmarkMain(int argc, char** argv, const char* flag, const std::function<int(int, char**)>& own) {
    engine::InitializeEngine();
    int result = 0;
    if (argc >= 3 && std::strcmp(argv[1], flag) == 0) {
        result = own(argc, argv);
    } else {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    engine::FinalizeEngine();
    return result;
}

// Google Benchmark alone, with text widths measured as the headless program measures them (what
// the grid benchmarks need).
inline int GridBenchmarkMain(int argc, char** argv) {
    engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    const int result = BenchmarkMain(argc, argv, "--none", [](int, char**) { return 0; });
    engine::SetCurrentGraphicsFactory(nullptr);
    return result;
}

// Times `load` (a file's path -> a result with its Cells) on the file the environment variable names.
template <class Load> void TimeLoadOfFileIn(benchmark::State& state, const char* variable, Load load) {
    const char* path = std::getenv(variable);
    if (!path) {
        state.SkipWithError((std::string(variable) + " names no file").c_str());
        return;
    }
    std::int64_t cells = 0;
    for (auto _ : state)
        cells = load(path).Cells;
    state.SetItemsProcessed(state.iterations() * cells);
}

} // namespace sorvelin::bench
