// Opening a big xlsx file into the string grid as the main window does it: a workbook of 50,000
// rows by 10 columns (bench/make_workbook_data.py, SORVELIN_BENCH_XLSX names it, default
// /tmp/sorvelin-workbooks/part00.xlsx) read and its sheet imported with the window's options,
// timed as a whole and the import alone.
#include "bench/BenchMain.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "app/Form1.h"
#include "bridge/GridExcelImport.h"
#include "engine/api/XlsFile.h"
#include "grid/StringGrid.h"

using namespace sorvelin;

namespace {

std::u16string FileName() {
    const char* path = std::getenv("SORVELIN_BENCH_XLSX");
    const std::string s = path ? path : "/tmp/sorvelin-workbooks/part00.xlsx";
    return std::u16string(s.begin(), s.end());
}

// The importer with the main window's options.
bridge::TGridExcelImport Importer(grid::TStringGrid& grid) {
    bridge::TGridExcelImport importer;
    app::SetMainWindowImportOptions(importer);
    importer.SetStringGrid(&grid);
    return importer;
}

// Times run (an import into a fresh grid of the main window's settings) over fresh grids; each
// run's grid is freed outside the timing.
template <class Run> void TimeImports(benchmark::State& state, Run run) {
    std::unique_ptr<grid::TStringGrid> grid;
    std::int64_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grid = std::make_unique<grid::TStringGrid>();
        grid->SetFixedCols(0);
        state.ResumeTiming();
        bridge::TGridExcelImport importer = Importer(*grid);
        run(importer);
        cells = static_cast<std::int64_t>(grid->RowCount()) * grid->ColCount();
    }
    state.SetItemsProcessed(state.iterations() * cells);
}

void BM_OpenAndImport(benchmark::State& state) {
    const std::u16string file = FileName();
    TimeImports(state, [&](bridge::TGridExcelImport& importer) { importer.ImportFile(file); });
}
BENCHMARK(BM_OpenAndImport)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Import(benchmark::State& state) {
    engine::TXlsFile xls;
    xls.OpenFileDefault(FileName());
    TimeImports(state, [&](bridge::TGridExcelImport& importer) { importer.Import(xls); });
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return sorvelin::bench::GridBenchmarkMain(argc, argv);
}
