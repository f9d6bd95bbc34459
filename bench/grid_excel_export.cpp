// "Save Excel" of a big merged table, on the main thread's side: a grid of 200,000 rows by the
// 10 columns of bench/make_open_merge_data.py (numbers, names from short lists, codes, prices,
// dates, notes) written into a new workbook by the grid export, and that workbook saved as
// xlsx into memory. CPU times are the benchmark thread's: the work the main thread waits for.
#include "bench/BenchMain.h"

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "bridge/GridExcelExport.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/Stream.h"
#include "grid/StringGrid.h"

using namespace sorvelin;

namespace {

constexpr int kRows = 200000;
constexpr int kNotFormulaRows = 50000;

std::u16string Text(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

void FillGrid(grid::TStringGrid& grid) {
    static const char* kFirst[] = {"Ann", "Bob", "Cyril", "Dora", "Emil", "Fanny", "Gus", "Hanna", "Ivo", "Jana"};
    static const char* kLast[] = {"Smith", "Moreau", "Novak", "Rossi", "Kowalczyk", "Andersson", "Dubois"};
    static const char* kCity[] = {"Paris", "Bergen", "Zagreb", "Lisbon", "Munich", "Vienna", "Seville"};
    static const char* kStatus[] = {"open", "paid", "closed", "sent"};
    static const char* kHeader[] = {"id", "first", "last", "city", "code", "qty", "price", "status", "day", "note"};
    grid.SetColCount(10);
    grid.SetRowCount(kRows + 1);
    for (int c = 0; c < 10; ++c)
        grid.SetCells(c, 0, Text(kHeader[c]));
    std::mt19937 rnd(7);
    char buffer[32];
    for (int r = 1; r <= kRows; ++r) {
        const unsigned k = rnd() % 100;
        grid.SetCells(0, r, Text(std::to_string(r)));
        grid.SetCells(1, r, Text(kFirst[rnd() % 10]));
        grid.SetCells(2, r, Text(kLast[rnd() % 7]));
        grid.SetCells(3, r, Text(kCity[rnd() % 7]));
        std::snprintf(buffer, sizeof buffer, "PRD-%05u", static_cast<unsigned>(rnd() % 100000));
        grid.SetCells(4, r, Text(buffer));
        grid.SetCells(5, r, Text(std::to_string(1 + rnd() % 9999)));
        std::snprintf(buffer, sizeof buffer, "%.2f", (rnd() % 500000) / 100.0);
        grid.SetCells(6, r, Text(buffer));
        grid.SetCells(7, r, Text(kStatus[rnd() % 4]));
        std::snprintf(buffer, sizeof buffer, "2024-%02u-%02u", 1 + static_cast<unsigned>(rnd() % 12),
                      1 + static_cast<unsigned>(rnd() % 28));
        grid.SetCells(8, r, Text(buffer));
        grid.SetCells(9, r, k < 5 ? u"late, call" : (k < 50 ? u"checked twice" : u""));
    }
}

grid::TStringGrid& BenchGrid() {
    static grid::TStringGrid grid;
    static const bool filled = (FillGrid(grid), true);
    (void)filled;
    return grid;
}

// Texts that begin with "=" but are no formulas, as notes and headings often do: each is asked whether it
// is one and goes as text. The row number keeps each text its own.
void FillNotFormulaGrid(grid::TStringGrid& grid) {
    static const char* kText[] = {"=== part %d ===", "= see note %d", "=N/A %d",     "=-",
                                  "=Total: %d",      "=SUM(1,%d",     "=Sheet9!A%d", "=(%d"};
    constexpr int kCols = 8;
    grid.SetColCount(kCols);
    grid.SetRowCount(kNotFormulaRows);
    char buffer[48];
    for (int r = 0; r < kNotFormulaRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            std::snprintf(buffer, sizeof buffer, kText[c], r + 1);
            grid.SetCells(c, r, Text(buffer));
        }
}

grid::TStringGrid& NotFormulaGrid() {
    static grid::TStringGrid grid;
    static const bool filled = (FillNotFormulaGrid(grid), true);
    (void)filled;
    return grid;
}

// A new workbook with the grid exported into it; the last run's workbook is freed outside the timing.
engine::TXlsFile& ExportAgain(benchmark::State& state, std::unique_ptr<engine::TXlsFile>& xls,
                              grid::TStringGrid& grid = BenchGrid()) {
    state.PauseTiming();
    xls.reset();
    state.ResumeTiming();
    xls = std::make_unique<engine::TXlsFile>(1, true);
    bridge::TGridExcelExport exporter;
    exporter.SetStringGrid(&grid);
    exporter.Export(*xls);
    return *xls;
}

void BM_ExportGrid(benchmark::State& state) {
    BenchGrid();
    std::unique_ptr<engine::TXlsFile> xls;
    for (auto _ : state)
        ExportAgain(state, xls);
    state.SetItemsProcessed(state.iterations() * kRows * 10);
}
BENCHMARK(BM_ExportGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportGridAndSaveXlsx(benchmark::State& state) {
    BenchGrid();
    std::unique_ptr<engine::TXlsFile> xls;
    for (auto _ : state) {
        engine::TMemoryStream out;
        ExportAgain(state, xls).SaveStream(out, engine::TFileFormats::Xlsx, u',', engine::TEncoding::UTF8());
    }
    state.SetItemsProcessed(state.iterations() * kRows * 10);
}
BENCHMARK(BM_ExportGridAndSaveXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveExcelOfTextsThatAreNoFormulas(benchmark::State& state) {
    NotFormulaGrid();
    std::unique_ptr<engine::TXlsFile> xls;
    for (auto _ : state) {
        engine::TMemoryStream out;
        ExportAgain(state, xls, NotFormulaGrid())
            .SaveStream(out, engine::TFileFormats::Xlsx, u',', engine::TEncoding::UTF8());
    }
    state.SetItemsProcessed(state.iterations() * kNotFormulaRows * 8);
}
BENCHMARK(BM_SaveExcelOfTextsThatAreNoFormulas)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return sorvelin::bench::GridBenchmarkMain(argc, argv);
}
