// Saving 1,000,000 cells (100,000 rows of 5 numbers and 5 texts) as xlsx,
// side by side with libxlsxwriter writing the same cells when the build found
// it (scripts/deps.sh --bench installs it). With --compare the program runs
// both a few times and prints the best times and their ratio; without it,
// Google Benchmark times our save alone.
#include "bench/BenchMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/EngineStartup.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/XlsxRecordWriter.h"

#ifdef SORVELIN_HAVE_LIBXLSXWRITER
#include <xlsxwriter.h>
#endif

using namespace sorvelin::engine;

namespace {

constexpr int Rows = 100000;
constexpr int Cols = 10;

double NumberAt(int row, int col) {
    return row * 0.25 + col;
}
std::string TextAt(int row, int col) {
    return "text " + std::to_string((row * 7 + col) % 5000);
}

// The workbook model holding the cells: numbers in the even columns, texts in the odd ones.
std::unique_ptr<TXlsFile> MakeWorkbook() {
    auto file = std::make_unique<TXlsFile>(1, true);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Cols; ++c) {
            if (c % 2 == 0)
                file->SetCellValue(r + 1, c + 1, TCellValue(NumberAt(r, c)), -1);
            else
                file->SetCellValue(r + 1, c + 1, TCellValue(ToUtf16(TextAt(r, c))), -1);
        }
    return file;
}

double SaveOurs(TXlsFile& file, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    {
        TFileStream out(ToUtf16(path), TFileMode::Create);
        TXlsxSaveOptions options;
        options.WorkbookObject = &sorvelin::engine::TXlsFileInside::CellWorkbook(file);
        SaveXlsxWorkbook(out, sorvelin::engine::TXlsFileInside::Workbook(file),
                         &sorvelin::engine::TXlsFileInside::FileProps(file), options);
    }
    return sorvelin::bench::SecondsSince(start);
}

#ifdef SORVELIN_HAVE_LIBXLSXWRITER
// From the first cell written to the closed file.
double SaveLibxlsxwriter(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Cols; ++c) {
            if (c % 2 == 0)
                worksheet_write_number(sheet, r, static_cast<lxw_col_t>(c), NumberAt(r, c), nullptr);
            else
                worksheet_write_string(sheet, r, static_cast<lxw_col_t>(c), TextAt(r, c).c_str(), nullptr);
        }
    workbook_close(workbook);
    return sorvelin::bench::SecondsSince(start);
}
#endif

void BM_SaveXlsx(benchmark::State& state) {
    auto file = MakeWorkbook();
    const std::string path = "/tmp/sorvelin_bench_save.xlsx";
    for (auto _ : state)
        SaveOurs(*file, path);
    state.SetItemsProcessed(state.iterations() * Rows * Cols);
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

int Compare(const std::string& folder, int runs) {
    auto file = MakeWorkbook();
    double ours = 1e9, theirs = 1e9;
    for (int i = 0; i < runs; ++i) {
        ours = std::min(ours, SaveOurs(*file, folder + "/sorvelin.xlsx"));
#ifdef SORVELIN_HAVE_LIBXLSXWRITER
        theirs = std::min(theirs, SaveLibxlsxwriter(folder + "/libxlsxwriter.xlsx"));
#endif
    }
    std::printf("cells %d\nsorvelin save %.3f s\n", Rows * Cols, ours);
#ifdef SORVELIN_HAVE_LIBXLSXWRITER
    std::printf("libxlsxwriter %.3f s\nratio %.2f\n", theirs, ours / theirs);
#else
    std::printf("libxlsxwriter not built in (scripts/deps.sh --bench, then reconfigure)\n");
#endif
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return sorvelin::bench::BenchmarkMain(argc, argv, "--compare", [](int count, char** args) {
        return Compare(args[2], count >= 4 ? std::max(1, std::atoi(args[3])) : 3);
    });
}
