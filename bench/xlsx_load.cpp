// Loading a 1,000,000-cell xlsx (numbers and shared strings) and reading the
// displayed text of every cell. bench/xlsx_load.py makes the file with
// xlsxwriter and runs this program (--load FILE) beside openpyxl and the npm package xlsx.
// Without --load, Google Benchmark times the load of the file named by
// SORVELIN_XLSX_BENCH_FILE.
#include "bench/BenchMain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/foundation/EngineStartup.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/model/CellList.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/XlsxWorkbookModel.h"

using namespace sorvelin::engine;

namespace {

struct TResult {
    std::int64_t Cells = 0;
    std::int64_t Chars = 0;
    double LoadSeconds = 0;
};

// Loads the file (read from the disk as the workbook opens it) and reads every
// cell's displayed text, row by row.
TResult LoadAndRead(const char* path) {
    TResult result;
    TXlsxWorkbookModel model;
    const auto start = std::chrono::steady_clock::now();
    {
        TFileStream stream(ToUtf16(path), TFileMode::OpenRead);
        model.Load(stream, TXlsxLoadOptions{});
    }
    result.LoadSeconds = sorvelin::bench::SecondsSince(start);
    for (std::int32_t s = 0; s < model.SheetCount(); ++s) {
        TCellList& cells = model.Sheet(s).Cells();
        for (std::int32_t r = 0; r < cells.GetCount(); ++r) {
            TCellAndRowRecordList* row = cells.GetRowList(r);
            if (!row) continue;
            for (std::int32_t i = 0; i < row->Count(); ++i) {
                const std::int32_t col = row->GetCell(i).GetCol();
                result.Chars += static_cast<std::int64_t>(model.GetDisplayText(s, r, col).size());
                ++result.Cells;
            }
        }
    }
    return result;
}

void BM_LoadXlsx(benchmark::State& state) {
    sorvelin::bench::TimeLoadOfFileIn(state, "SORVELIN_XLSX_BENCH_FILE", LoadAndRead);
}
BENCHMARK(BM_LoadXlsx)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return sorvelin::bench::BenchmarkMain(argc, argv, "--load", [](int, char** args) {
        const auto start = std::chrono::steady_clock::now();
        const TResult r = LoadAndRead(args[2]);
        std::printf("%lld cells %lld chars %.3f s (load %.3f s)\n", static_cast<long long>(r.Cells),
                    static_cast<long long>(r.Chars), sorvelin::bench::SecondsSince(start), r.LoadSeconds);
        return 0;
    });
}
