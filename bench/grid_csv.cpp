// Speed of the grid's CSV reader and writer and of the copy stream.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "grid/CSVFileLoad.h"
#include "grid/FixedMetric.h"
#include "grid/StringGrid.h"

using sorvelin::grid::TStringGrid;
namespace fs = std::filesystem;

namespace {
constexpr int kRows = 100000, kCols = 10; // 1,000,000 cells

// Widens each byte to one UTF-16 unit, so the input has to be ASCII.
std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Created on the first call and then reused. The process id in the name keeps runs going on at the
// same time from writing over each other's files.
fs::path BenchDir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("sorvelin_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Cells like those of exported tables: words, numbers, dates, now and then a
// quoted field with a separator, a quote or a line break.
std::string Cell(int r, int c) {
    // Adding the column shifts the pattern by one in each row, so every column gets all seven
    // kinds. Row 8, column 2 gives 10 % 7 = 3 and the text x2.
    switch ((r + c) % 7) {
    case 0:
        return "Name " + std::to_string(r);
    case 1:
        // The remainder keeps the whole part below 100000: row 3, column 5 gives 111.5.
        return std::to_string(r * 37 % 100000) + "." + std::to_string(c);
    case 2:
        // The month stays within 1 to 9 and the day within 10 to 19, so the date is valid: row 12,
        // column 4 gives 2024-04-14.
        return "2024-0" + std::to_string(1 + r % 9) + "-1" + std::to_string(c % 10);
    case 3:
        return r % 50 ? "x" + std::to_string(c) : "\"Smith, John\"";
    case 4:
        // In rows divisible by 100 the field holds a line break, so the file has more text lines
        // than rows and a reader cannot split on line ends alone.
        return r % 100 ? "plain text" : "\"two\r\nlines\"";
    case 5:
        return "";
    default:
        // Doubled quotes inside a quoted field: it reads as say "hi".
        return "\"say \"\"hi\"\"\"";
    }
}

const fs::path& CsvFile() {
    // Written once, on first use. The stream is destroyed as the lambda returns, so the file is
    // flushed and closed before a caller gets its path. Binary mode keeps the line ends exactly as
    // written.
    static const fs::path path = [] {
        const fs::path p = BenchDir() / "cells.csv";
        std::ofstream out(p, std::ios::binary);
        // The UTF-8 byte order mark.
        out << "\xEF\xBB\xBF";
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c)
                out << (c ? "," : "") << Cell(r, c);
            out << "\r\n";
        }
        return p;
    }();
    return path;
}

// Brings a grid to one cell with no fixed rows or columns, so that each load starts from the same
// small state.
void Fresh(TStringGrid& g) {
    g.SetFixedRows(0);
    g.SetFixedCols(0);
    g.SetColCount(1);
    g.SetRowCount(1);
}

void ReadCSV(benchmark::State& state) {
    const std::u16string name = U(CsvFile().string());
    for (auto _ : state) {
        TStringGrid g;
        Fresh(g);
        g.LoadFromCSV(name);
        // Column first, then row: the last cell of the file, so the load must have reached the
        // end.
        benchmark::DoNotOptimize(g.CellView(9, kRows - 1));
    }
    state.counters["cells/s"] =
        benchmark::Counter(double(kRows) * kCols * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReadCSV)->Unit(benchmark::kMillisecond);

// The read beside the window: with no text measure installed, then with a measure whose bounds
// go by characters alone (as the program's font gives them), the columns sized as the rows are
// read. SORVELIN_BENCH_CSV names the file (the benchmark's own cells by default).
void ReadCSVBeside(benchmark::State& state) {
    const char* file = std::getenv("SORVELIN_BENCH_CSV");
    const std::u16string name = file ? U(file) : U(CsvFile().string());
    // Static because the lambdas below capture nothing and one hands out its address, which has to
    // stay valid after this function returns.
    static sorvelin::grid::TCharWidthBounds chars = [] {
        sorvelin::grid::TCharWidthBounds b;
        b.Units.fill(sorvelin::grid::TCharWidthBounds::kOther);
        b.Units[u'\r'] = b.Units[u'\n'] = sorvelin::grid::TCharWidthBounds::kBreak;
        // Gives the printable ASCII characters differing widths: 'A' (65) gets 256 * 4 + 2 = 1026
        // and 'B' (66) gets 256 * 5 + 3 = 1283.
        for (char16_t c = 32; c < 127; ++c)
            b.Units[c] = 256 * (4 + c % 5) + c % 7;
        b.Margin = 5;
        b.Prepare();
        return b;
    }();
    if (state.range(0)) {
        // The measure and the bound both come from chars.Widest, so the two agree for any text.
        TStringGrid::SetTextMeasure([](std::u16string_view text, bool) { return chars.Widest(text); });
        sorvelin::grid::SetTextWidthBound([](std::u16string_view text, bool) { return chars.Widest(text); },
                                          [](bool) { return &chars; });
    }
    // Declared outside the loop so that later iterations can reuse its storage.
    std::string buffer;
    for (auto _ : state) {
        TStringGrid g;
        Fresh(g);
        sorvelin::grid::TCSVFileLoad load(g, name);
        load.Read(buffer);
        load.TakeInto(g);
        benchmark::DoNotOptimize(g.RowCount());
    }
    // The measure belongs to the class, not to one grid, so it is removed for the benchmarks that
    // run afterwards.
    TStringGrid::SetTextMeasure(nullptr);
}
BENCHMARK(ReadCSVBeside)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The grid is loaded before the loop, so only the saving is timed; each iteration writes the same
// file again.
void WriteCSV(benchmark::State& state) {
    TStringGrid g;
    Fresh(g);
    g.LoadFromCSV(U(CsvFile().string()));
    const std::u16string out = U((BenchDir() / "written.csv").string());
    for (auto _ : state)
        g.SaveToCSV(out, true);
    state.counters["cells/s"] =
        benchmark::Counter(double(kRows) * kCols * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(WriteCSV)->Unit(benchmark::kMillisecond);

void AssignGrid(benchmark::State& state) {
    TStringGrid g;
    Fresh(g);
    g.LoadFromCSV(U(CsvFile().string()));
    for (auto _ : state) {
        // Made and destroyed inside the loop, so the time covers freeing the copy as well as
        // filling it.
        TStringGrid copy;
        copy.Assign(g);
        benchmark::DoNotOptimize(copy.CellView(9, kRows - 1));
    }
    state.counters["cells/s"] =
        benchmark::Counter(double(kRows) * kCols * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(AssignGrid)->Unit(benchmark::kMillisecond);

// Twenty files of 50,000 rows by 10 columns opened, each copied into its own
// grid as a sheet tab would be, stacked under one header and written out.
void OpenMergeExport20Files(benchmark::State& state) {
    std::vector<std::u16string> files;
    for (int f = 0; f < 20; ++f) {
        const fs::path p = BenchDir() / ("part" + std::to_string(f) + ".csv");
        // A further call in the same process finds the parts already there and skips writing them.
        if (!fs::exists(p)) {
            std::ofstream out(p, std::ios::binary);
            for (int c = 0; c < kCols; ++c)
                out << (c ? "," : "") << "col" << c;
            out << "\r\n";
            for (int r = 0; r < 50000; ++r) {
                // Adding f shifts the cells by one row per file, so the parts differ: part 1
                // begins with what is part 0's second data row.
                for (int c = 0; c < kCols; ++c)
                    out << (c ? "," : "") << Cell(r + f, c);
                out << "\r\n";
            }
        }
        files.push_back(U(p.string()));
    }
    const std::u16string out = U((BenchDir() / "merged.csv").string());
    for (auto _ : state) {
        std::vector<std::unique_ptr<TStringGrid>> tabs;
        for (const auto& f : files) {
            TStringGrid work;
            Fresh(work);
            work.LoadFromCSV(f);
            tabs.push_back(std::make_unique<TStringGrid>());
            tabs.back()->Assign(work);
        }
        TStringGrid merged;
        Fresh(merged);
        merged.SetColCount(kCols);
        // One header and 20 * 50000 data rows, 1,000,001 in all, sized up front so that the
        // copying below never has to add a row.
        merged.SetRowCount(1 + 20 * 50000);
        int row = 1;
        for (int c = 0; c < kCols; ++c)
            merged.SetCells(c, 0, tabs[0]->CellView(c, 0));
        // Starts at row 1 to leave out each tab's header, while row runs on across the tabs: the
        // first fills 1 to 50000 and the second begins at 50001.
        for (auto& t : tabs)
            for (int r = 1; r < t->RowCount(); ++r, ++row)
                for (int c = 0; c < kCols; ++c)
                    merged.SetCells(c, row, t->CellView(c, r));
        merged.SaveToCSV(out, true);
    }
}
// The count is fixed at three because one iteration already reads, copies and writes 10,000,000
// cells.
BENCHMARK(OpenMergeExport20Files)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
