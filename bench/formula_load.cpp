// Workbooks with a formula column: opening one through the workbook object (xlsx or xls, the
// files bench/make_formula_data.py writes), then a full recalculation of its formulas.
// bench/formula_load.py runs the driver on the same files beside openpyxl, readxl and xlrd;
// this program times the engine's side alone: --load FILE prints the open's and the
// recalculation's seconds; --load FILE OUT... saves the workbook as opened to each OUT (the
// format by its extension), for comparing the bytes two builds save. Without --load, Google Benchmark times the open of
// the files named by SORVELIN_FORMULA_XLSX and SORVELIN_FORMULA_XLS and the recalculation after it.
#include "bench/BenchMain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"

using namespace sorvelin::engine;

namespace {

std::unique_ptr<TXlsFile> OpenBook(const char* path) {
    auto xls = std::make_unique<TXlsFile>();
    xls->OpenFileDefault(ToUtf16(path));
    return xls;
}

void BM_OpenWithFormulas(benchmark::State& state, const char* variable) {
    const char* path = std::getenv(variable);
    if (!path) {
        state.SkipWithError((std::string(variable) + " names no file").c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenBook(path));
}
BENCHMARK_CAPTURE(BM_OpenWithFormulas, xlsx, "SORVELIN_FORMULA_XLSX")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithFormulas, xls, "SORVELIN_FORMULA_XLS")->Unit(benchmark::kMillisecond);

// The first full recalculation after an open: every formula gets its tokens and is evaluated.
void BM_RecalcAfterOpen(benchmark::State& state, const char* variable) {
    const char* path = std::getenv(variable);
    if (!path) {
        state.SkipWithError((std::string(variable) + " names no file").c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TXlsFile> xls = OpenBook(path);
        state.ResumeTiming();
        xls->Recalc(true);
        state.PauseTiming();
        xls.reset();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_RecalcAfterOpen, xlsx, "SORVELIN_FORMULA_XLSX")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecalcAfterOpen, xls, "SORVELIN_FORMULA_XLS")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return sorvelin::bench::BenchmarkMain(argc, argv, "--load", [](int count, char** args) {
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<TXlsFile> xls = OpenBook(args[2]);
        if (count > 3) {
            for (int i = 3; i < count; ++i)
                xls->SaveFileDefault(ToUtf16(args[i]));
            return 0;
        }
        const double open = sorvelin::bench::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        xls->Recalc(true);
        const double recalc = sorvelin::bench::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        xls->Recalc(true);
        std::printf("open %.3f s, first recalculation %.3f s, second %.3f s\n", open, recalc,
                    sorvelin::bench::SecondsSince(start));
        return 0;
    });
}
