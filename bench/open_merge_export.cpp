// Open, merge and export: the main window's flow on many CSV files.
//
//   bench_open_merge_export                      Google Benchmark runs on files it writes itself
//   bench_open_merge_export --flow DIR OUT.csv   one run over every *.csv of DIR (sorted), the
//                                                merged grid exported to OUT.csv; phase times on stderr
//
// bench/open_merge_export.sh compares the flow with another CSV tool on the same files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Form1.h"
#include "platform/UserInterface.h"

using namespace sorvelin;
namespace fs = std::filesystem;

namespace {

// Answers the open dialog with the given files and everything else as the headless default.
class TBenchUI final : public platform::IUserInterface {
public:
    // Set by RunFlow before the open button is clicked.
    std::vector<std::u16string> Files;
    // Answers at once, so a message during a run can't stop it to wait for a user.
    platform::TModalResult MessageDlg(std::u16string_view, platform::TMsgDlgType, uint32_t) override {
        return platform::TModalResult::mrOk;
    }
    // Replaces the caller's list and reports the dialog as accepted.
    bool OpenFileDialog(const platform::TFileDialogOptions&, std::vector<std::u16string>& files) override {
        files = Files;
        return true;
    }
    // Reports a cancelled dialog, so an export can't go through here; RunFlow calls the grid's
    // writer itself.
    bool SaveFileDialog(const platform::TFileDialogOptions&, std::u16string&) override { return false; }
    // Stores the result in the form as well as returning it, so code that looks at either sees the
    // same cancel.
    platform::TModalResult ShowModal(platform::TModalForm& form) override {
        return form.ModalResult = platform::TModalResult::mrCancel;
    }
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}
    bool ShellOpen(std::u16string_view) override { return false; }
};

// Writes files of rows by 10 columns like bench/make_open_merge_data.py does.
std::vector<std::u16string> MakeFiles(const fs::path& dir, int files, int rows) {
    static const char* kFirst[] = {"Ann", "Bob", "Cyril", "Dora", "Emil", "Fanny", "Gus", "Hanna"};
    static const char* kLast[] = {"Smith", "Moreau", "Novak", "Kowalczyk", "Andersson", "Dubois"};
    static const char* kCity[] = {"Paris", "Bergen", "Zagreb", "Lisbon", "Munich", "Seville"};
    static const char* kStatus[] = {"open", "paid", "closed", "sent"};
    fs::create_directories(dir);
    // The seed is fixed, so repeated runs of one build work on the same data.
    std::mt19937 rnd(7);
    std::vector<std::u16string> names;
    for (int n = 0; n < files; ++n) {
        const fs::path path = dir / ("part" + std::to_string(n) + ".csv");
        // Binary mode keeps the \r\n line ends exactly as written.
        std::ofstream f(path, std::ios::binary);
        f << "id,first,last,city,code,qty,price,status,day,note\r\n";
        char line[256];
        for (int i = 0; i < rows; ++i) {
            // Of 100 draws about 5 give a quoted note with a comma inside, 45 a plain note and 50
            // an empty field, so the reader meets all three forms.
            const unsigned k = rnd() % 100;
            const char* note = k < 5 ? "\"late, call\"" : k < 50 ? "checked twice" : "";
            // Ids run on across the files: with 25,000 rows each, the second file starts at 25001.
            // Prices are drawn in cents, and days stop at 28 so that each date exists in every
            // month.
            std::snprintf(line, sizeof line, "%d,%s,%s,%s,PRD-%05u,%u,%.2f,%s,2024-%02u-%02u,%s\r\n", n * rows + i + 1,
                          kFirst[rnd() % 8], kLast[rnd() % 6], kCity[rnd() % 6], unsigned(rnd() % 100000),
                          unsigned(rnd() % 9999 + 1), (rnd() % 500000) / 100.0, kStatus[rnd() % 4],
                          unsigned(rnd() % 12 + 1), unsigned(rnd() % 28 + 1), note);
            f << line;
        }
        names.push_back(path.u16string());
    }
    return names;
}

// The phase times are in seconds.
struct TFlowTimes {
    double Open = 0, Merge = 0, Export = 0;
    long OpenMB = 0, MergeMB = 0, ExportMB = 0; // resident memory after each phase
};

// The process's resident memory in MB (0 where /proc is missing).
long ResidentMB() {
    // The line gives kilobytes, such as "VmRSS:   204800 kB". The number is read after the six
    // characters of the label, stol skips the blanks and stops at the unit, and dividing by 1024
    // gives 200.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0;
}

// Runs the three phases on one form, each working on what the phase before left in it. A failed
// phase is reported on stderr and the run goes on, so check stderr before relying on the times.
TFlowTimes RunFlow(const std::vector<std::u16string>& files, const std::u16string& out) {
    TBenchUI ui;
    ui.Files = files;
    // The application gets a pointer to a local object, so it has to be taken back before this
    // function returns.
    platform::SetUserInterface(&ui);
    TFlowTimes t;
    {
        // The inner block ends the form's life while the bench interface is still installed, so
        // its destructor can still reach it.
        app::TForm1 form;
        using clock = std::chrono::steady_clock;
        auto t0 = clock::now();
        if (!platform::RunAction([&] { form.bbtOpen.Click(); })) std::fprintf(stderr, "open failed\n");
        auto t1 = clock::now();
        // Memory is read after the clock is stopped for the phase, so the reading falls into the
        // time of the next one.
        t.OpenMB = ResidentMB();
        if (!platform::RunAction([&] { form.bbtMerge.Click(); })) std::fprintf(stderr, "merge failed\n");
        auto t2 = clock::now();
        t.MergeMB = ResidentMB();
        // What the export dialog does for CSV: the output grid's writer, Unicode output.
        form.StringGrid.SaveToCSV(out, true);
        auto t3 = clock::now();
        t.ExportMB = ResidentMB();
        t.Open = std::chrono::duration<double>(t1 - t0).count();
        t.Merge = std::chrono::duration<double>(t2 - t1).count();
        t.Export = std::chrono::duration<double>(t3 - t2).count();
    }
    // Comes after the form is gone and before ui is destroyed; otherwise a dangling pointer would
    // stay registered.
    platform::SetUserInterface(nullptr);
    return t;
}

const fs::path& BenchDir() {
    // The process id keeps two runs at the same time out of each other's files. The path is fixed
    // at the first call, so main removes the same folder the benchmarks wrote to.
    static const fs::path dir = fs::temp_directory_path() / ("sorvelin_bench_" + std::to_string(::getpid()));
    return dir;
}

void BM_OpenMergeExport(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
    // The input is written before timing, into a folder named after its size, such as in4x25000,
    // so runs of different sizes don't mix their files.
    const auto names = MakeFiles(BenchDir() / ("in" + std::to_string(files) + "x" + std::to_string(rows)), files, rows);
    const std::u16string out = (BenchDir() / "out.csv").u16string();
    TFlowTimes total;
    for (auto _ : state) {
        // The benchmark's own time also covers creating and destroying the form; the counters
        // below hold just the three phases.
        const TFlowTimes t = RunFlow(names, out);
        total.Open += t.Open;
        total.Merge += t.Merge;
        total.Export += t.Export;
    }
    // The phase sums are divided by the iterations, so the counters are averages for one run.
    const double n = static_cast<double>(state.iterations());
    state.counters["open_s"] = total.Open / n;
    state.counters["merge_s"] = total.Merge / n;
    state.counters["export_s"] = total.Export / n;
    // An item is one data row: 4 files of 25,000 make 100,000 per iteration. The cast widens the
    // product before it is multiplied out.
    state.SetItemsProcessed(state.iterations() * int64_t(files) * rows);
}
BENCHMARK(BM_OpenMergeExport)->Args({4, 25000})->Unit(benchmark::kMillisecond);

void BM_ReadCSV(benchmark::State& state) {
    const auto names = MakeFiles(BenchDir() / "read", 1, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        grid::TStringGrid g;
        // The same starting shape, one cell and no fixed rows, is used for the loads in the two
        // benchmarks below, so all three read the file alike.
        g.SetFixedRows(0);
        g.SetColCount(1);
        g.SetRowCount(1);
        g.LoadFromCSV(names[0], -1, -1);
        benchmark::DoNotOptimize(g.RowCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadCSV)->Arg(100000)->Unit(benchmark::kMillisecond);

// The source is loaded once outside the loop. Each iteration copies it into a new grid, so the
// sizing of columns always starts from a fresh copy.
void BM_AssignAndAutoSize(benchmark::State& state) {
    const auto names = MakeFiles(BenchDir() / "assign", 1, static_cast<int>(state.range(0)));
    grid::TStringGrid src;
    src.SetFixedRows(0);
    src.SetColCount(1);
    src.SetRowCount(1);
    src.LoadFromCSV(names[0], -1, -1);
    for (auto _ : state) {
        grid::TStringGrid dst;
        dst.Assign(src);
        dst.AutoSizeColumns(true, 5);
        benchmark::DoNotOptimize(dst.RowCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AssignAndAutoSize)->Arg(100000)->Unit(benchmark::kMillisecond);

// Loading is kept out of the timing; the loop does nothing but write the same grid to the same
// path.
void BM_SaveToCSV(benchmark::State& state) {
    const auto names = MakeFiles(BenchDir() / "save", 1, static_cast<int>(state.range(0)));
    grid::TStringGrid g;
    g.SetFixedRows(0);
    g.SetColCount(1);
    g.SetRowCount(1);
    g.LoadFromCSV(names[0], -1, -1);
    const std::u16string out = (BenchDir() / "save.csv").u16string();
    for (auto _ : state)
        g.SaveToCSV(out, true);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveToCSV)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// Both modes need the application initialized first, as the flow creates the main form. Only an
// exact --flow DIR OUT call takes the first branch; with a missing argument the options go to
// Google Benchmark, which rejects --flow as unknown.
int main(int argc, char** argv) {
    app::InitializeApplication();
    int status = 0;
    if (argc == 4 && std::strcmp(argv[1], "--flow") == 0) {
        std::vector<std::u16string> files;
        // Looks at the folder itself and not at subfolders, and compares the extension exactly, so
        // a name ending in .CSV is passed over.
        for (const auto& e : fs::directory_iterator(argv[2]))
            if (e.path().extension() == ".csv") files.push_back(e.path().u16string());
        // Directory order is unspecified, and the order of the files decides the order of the
        // merge input. Sorting is by characters, so part10.csv comes before part2.csv.
        std::sort(files.begin(), files.end());
        const TFlowTimes t = RunFlow(files, fs::path(argv[3]).u16string());
        std::fprintf(stderr, "resident after open %ld MB, merge %ld MB, export %ld MB\n", t.OpenMB, t.MergeMB,
                     t.ExportMB);
        std::fprintf(stderr, "files %zu  open %.3f s  merge %.3f s  export %.3f s  total %.3f s\n", files.size(),
                     t.Open, t.Merge, t.Export, t.Open + t.Merge + t.Export);
    } else {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Removes the generated inputs and outputs once all benchmarks are done; the flow mode
        // never creates this folder.
        fs::remove_all(BenchDir());
    }
    app::FinalizeApplication();
    return status;
}
