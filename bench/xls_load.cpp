// Loading an xls of 65,000 rows by 15 columns (numbers and shared strings,
// written by LibreOffice) into the workbook model and reading every value.
// bench/xls_load.py makes the file and runs this program (--load FILE) beside
// python3-xlrd. Without --load, Google Benchmark times the load of the file
// named by SORVELIN_XLS_BENCH_FILE.
#include "bench/BenchMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/EngineStartup.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/model/CellList.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/XlsRecordLoader.h"

using namespace sorvelin::engine;

namespace {

struct TResult {
    std::int64_t Cells = 0;
    std::int64_t Numbers = 0;
    std::int64_t Chars = 0;
    double LoadSeconds = 0;
    // Loading and reading every value; the rest of the run frees the workbook.
    double ReadSeconds = 0;
};

// Loads the file and reads every cell's value, row by row.
TResult LoadAndRead(const char* path) {
    TResult result;
    const auto start = std::chrono::steady_clock::now();
    // Read from the file as the workbook object opens one.
    TFileStream stream(ToUtf16(path), TFileMode::OpenRead);
    auto file = TOle2File::Create(stream);
    file->SelectStream(u"Workbook");
    TXlsRecordLoader loader(*file, nullptr);
    TWorkbook book(nullptr, nullptr);
    book.LoadBiff(loader);
    result.LoadSeconds = sorvelin::bench::SecondsSince(start);
    for (std::int32_t s = 0; s < book.Sheets().Count(); ++s) {
        TCellList& cells = book.Sheets().GetItem(s).Cells();
        for (std::int32_t r = 0; r < cells.GetCount(); ++r) {
            TCellAndRowRecordList* row = cells.GetRowList(r);
            if (!row) continue;
            for (std::int32_t i = 0; i < row->Count(); ++i) {
                std::int32_t xf = 0;
                TCellValue value;
                // By position in the row, as a reader walking the row does.
                cells.GetValue(r, 0, i, xf, value);
                if (value.IsNumber())
                    ++result.Numbers;
                else if (value.IsString())
                    result.Chars += static_cast<std::int64_t>(value.StringValueText().size());
                ++result.Cells;
            }
        }
    }
    result.ReadSeconds = sorvelin::bench::SecondsSince(start);
    return result;
}

void BM_LoadXls(benchmark::State& state) {
    sorvelin::bench::TimeLoadOfFileIn(state, "SORVELIN_XLS_BENCH_FILE", LoadAndRead);
}
BENCHMARK(BM_LoadXls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return sorvelin::bench::BenchmarkMain(argc, argv, "--load", [](int, char** args) {
        const auto start = std::chrono::steady_clock::now();
        const TResult r = LoadAndRead(args[2]);
        std::printf("%lld cells %lld numbers %lld chars %.3f s (load %.3f s, read %.3f s)\n",
                    static_cast<long long>(r.Cells), static_cast<long long>(r.Numbers), static_cast<long long>(r.Chars),
                    sorvelin::bench::SecondsSince(start), r.LoadSeconds, r.ReadSeconds - r.LoadSeconds);
        return 0;
    });
}
