// The Qt program's "Open" of the files given, on the offscreen platform, through the main
// window's real button: the time from the chosen files to "Files are loaded" with every tab in
// place, and the longest pause of the event loop meanwhile (a 10 ms timer notes late ticks).
// Beside it, in the same process, the open as the scripted driver runs it (every step on the
// calling thread, text widths by the fixed metric), and the ratio of the two.
//
// Noise from other work on the machine weighs on opens this short: both ways are timed over
// several rounds (SORVELIN_BENCH_ROUNDS, 3 by default), each round's ratio printed, then the
// medians.
//
// Each way's processor time (every thread of the process) is printed beside its wall time: under
// load it swings far less. Each round also gives each way's page faults, kernel time, waits and
// preemptions, and the memory on huge pages: what tells a slower round's cause. SORVELIN_BENCH_ONLY=driver or =program
// times that way alone, for a profiler.
//
// usage: bench_gui_open --open FILE... (QT_QPA_PLATFORM=offscreen is set when unset)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/Form1.h"
#include "bench/BenchMain.h"
#include "grid/StringGrid.h"
#include "gui/MainWindow.h"
#include "gui/QtGraphicsFactory.h"
#include "gui/QtUserInterface.h"
#include "gui/TextMeasure.h"
#include "platform/ThreadPool.h"

using namespace sorvelin;

namespace {

// Seconds of processor time every thread of the process has used.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// A number the system counts for the whole machine in /proc/vmstat (0 when it does not).
long MachineCount(const char* name) {
    long value = 0;
    if (FILE* f = std::fopen("/proc/vmstat", "r")) {
        char key[64];
        long v;
        while (std::fscanf(f, "%63s %ld", key, &v) == 2)
            if (std::strcmp(key, name) == 0) value = v;
        std::fclose(f);
    }
    return value;
}

// Kilobytes of the process's memory backed by huge pages now (reading it walks every mapping:
// never inside a timed section).
long HugePagesKb() {
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/smaps_rollup", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "AnonHugePages: %ld", &kb) == 1) break;
        std::fclose(f);
    }
    return kb;
}

// What the process as a whole (every thread) has counted so far: page faults and the times a
// thread gave up its processor (waiting) or was made to (preempted).
struct TCounts {
    long Faults = 0, Waits = 0, Preempted = 0;
    double System = 0; // seconds of processor time spent in the kernel
    // Faults the machine met that asked for a huge page: given one, or given small pages instead.
    long HugeFaults = 0, HugeFallbacks = 0;
    long HugeKb = 0; // not a count: kilobytes on huge pages at the end, filled in after the timing
    static TCounts Now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return {u.ru_minflt + u.ru_majflt,
                u.ru_nvcsw,
                u.ru_nivcsw,
                u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6,
                MachineCount("thp_fault_alloc"),
                MachineCount("thp_fault_fallback")};
    }
    TCounts operator-(const TCounts& o) const {
        return {Faults - o.Faults, Waits - o.Waits,           Preempted - o.Preempted,
                System - o.System, HugeFaults - o.HugeFaults, HugeFallbacks - o.HugeFallbacks};
    }
};

class TAnsweringUI final : public gui::TQtUserInterface {
public:
    std::vector<std::u16string> Files;
    std::vector<std::u16string> Messages;
    // Notes when the open reports its end, on the clock of the open.
    const QElapsedTimer* Clock = nullptr;
    double LoadedAt = -1, LoadedCpu = -1;
    TCounts LoadedCounts;

    bool OpenFileDialog(const platform::TFileDialogOptions&, std::vector<std::u16string>& files) override {
        files = Files;
        return true;
    }
    platform::TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType, uint32_t) override {
        if (Clock && text == u"Files are loaded") {
            LoadedAt = Clock->nsecsElapsed() / 1e9;
            LoadedCpu = ProcessCpuSeconds();
            LoadedCounts = TCounts::Now();
            LoadedCounts.HugeKb = HugePagesKb();
        }
        Messages.emplace_back(text);
        return platform::TModalResult::mrOk;
    }
    void ShowException(std::u16string_view message) override { Messages.emplace_back(message); }
};

// Answers the dialog and nothing else, running every step at once, as the driver's interface does.
class TScriptLikeUI final : public platform::IUserInterface {
public:
    std::vector<std::u16string> Files;
    std::vector<std::u16string> Messages;
    platform::TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType, uint32_t) override {
        Messages.emplace_back(text);
        return platform::TModalResult::mrOk;
    }
    void ShowException(std::u16string_view message) override { Messages.emplace_back(message); }
    bool OpenFileDialog(const platform::TFileDialogOptions&, std::vector<std::u16string>& files) override {
        files = Files;
        return true;
    }
    bool SaveFileDialog(const platform::TFileDialogOptions&, std::u16string&) override { return false; }
    platform::TModalResult ShowModal(platform::TModalForm&) override { return platform::TModalResult::mrCancel; }
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}
    bool ShellOpen(std::u16string_view) override { return false; }
};

// Milliseconds the calling thread has spent ready to run while other work held the processors.
// The file stays open: looking it up again at every tick cost the window's thread more than the
// rest of its ticks did, and that time is taken from the threads doing the open.
double RunQueueWaitMs() {
    thread_local const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t n = file < 0 ? -1 : ::pread(file, text, sizeof text - 1, 0);
    if (n <= 0) return 0.0;
    text[n] = 0;
    char* end = nullptr;
    std::strtoull(text, &end, 10); // time spent running
    const unsigned long long waiting = std::strtoull(end, nullptr, 10);
    return waiting / 1e6;
}

struct TOpenTime {
    double Seconds = 0, Cpu = 0;
    TCounts Counts;
};

TOpenTime DriverOpen(const std::vector<std::u16string>& files) {
    TScriptLikeUI ui;
    ui.Files = files;
    platform::SetUserInterface(&ui);
    QElapsedTimer clock;
    TOpenTime time;
    {
        app::TForm1 form;
        const TCounts counts = TCounts::Now();
        clock.start();
        const double cpu = ProcessCpuSeconds();
        platform::RunAction([&] { form.bbtOpen.Click(); });
        time.Seconds = clock.nsecsElapsed() / 1e9;
        time.Cpu = ProcessCpuSeconds() - cpu;
        time.Counts = TCounts::Now() - counts;
        time.Counts.HugeKb = HugePagesKb();
    }
    platform::SetUserInterface(nullptr);
    return time;
}

struct TProgramOpen {
    double Seconds = 0, Cpu = 0, Longest = 0, LongestOwn = 0;
    TCounts Counts;
    std::vector<std::u16string> Messages;
};

// The program's open through the main window, its font measure installed as the program
// installs it on starting, the click coming once the window is shown and idle.
TProgramOpen ProgramOpen(const std::vector<std::u16string>& files) {
    gui::InstallTextMeasure(QApplication::font());
    engine::SetCurrentGraphicsFactory(gui::CreateQtGraphicsFactory());
    TAnsweringUI ui;
    ui.Files = files;
    platform::SetUserInterface(&ui);
    TProgramOpen result;
    double waitedBefore = 0;
    {
        app::TForm1 form;
        gui::TMainWindow window(form);
        ui.SetParent(&window);
        ui.SetProgressSink([&window](const QString& text) { window.ShowProgress(text); });
        window.show();
        QPushButton* open = nullptr;
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == "Open") open = b;
        QEventLoop loop;
        QElapsedTimer clock, sinceTick;
        double cpuBefore = 0;
        TCounts countsBefore;
        bool started = false;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double gap = sinceTick.nsecsElapsed() / 1e6, waited = RunQueueWaitMs();
            if (started) {
                result.Longest = std::max(result.Longest, gap);
                result.LongestOwn = std::max(result.LongestOwn, gap - (waited - waitedBefore));
            }
            waitedBefore = waited;
            sinceTick.restart();
            if (started && !form.ActionRunning()) {
                // Every tab is in place when the end is reported: the tick only finds it later.
                result.Seconds = ui.LoadedAt >= 0 ? ui.LoadedAt : clock.nsecsElapsed() / 1e9;
                result.Cpu = (ui.LoadedCpu >= 0 ? ui.LoadedCpu : ProcessCpuSeconds()) - cpuBefore;
                result.Counts = (ui.LoadedAt >= 0 ? ui.LoadedCounts : TCounts::Now()) - countsBefore;
                result.Counts.HugeKb = ui.LoadedAt >= 0 ? ui.LoadedCounts.HugeKb : HugePagesKb();
                loop.quit();
            }
        });
        tick.start();
        QTimer::singleShot(100, [&] {
            // What the program does on starting beside the window (the font's measures) is done
            // by the time a user has picked files.
            platform::WaitForPool();
            started = true;
            waitedBefore = RunQueueWaitMs();
            sinceTick.restart();
            clock.start();
            cpuBefore = ProcessCpuSeconds();
            countsBefore = TCounts::Now();
            ui.Clock = &clock;
            open->click();
        });
        loop.exec();
        ui.Clock = nullptr;
        ui.SetProgressSink(nullptr);
        ui.SetParent(nullptr);
    }
    platform::SetUserInterface(nullptr);
    // The driver measures texts by the fixed metric, as the program starts out.
    engine::SetCurrentGraphicsFactory(std::make_unique<engine::TFixedMetricGraphicsFactory>());
    grid::TStringGrid::SetTextMeasure(nullptr);
    result.Messages = std::move(ui.Messages);
    return result;
}

// The processors of a virtual machine need not be equally fast: the host places them, and for
// minutes at a time some run the same open at 0.6 of the others' speed (memory-bound work, far
// from the memory or beside a busy neighbour), which no setting of the process changes. An open
// does most of its work on one thread, the reader, so it takes 0.06 s or 0.10 s depending on
// where that thread lands, and a round's two ways may land apart. So the driver's open is first
// timed on each processor the process may use (the faster of two opens), and where they are
// unlike the rounds run on those within 15% of the fastest (at least two: the program's open
// reads and measures on two threads at once), as on a machine of like processors, where a user
// works. SORVELIN_BENCH_PROCESSORS=all keeps every processor (and the swing).
class TProcessors {
public:
    TProcessors() {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set)) FAllowed.push_back(cpu);
    }
    // Says what was found, and what was chosen when choose is set.
    std::string Check(const std::function<double()>& open, bool choose) {
        if (FAllowed.size() < 2) return {};
        std::vector<std::pair<double, int>> times;
        std::string text;
        for (int cpu : FAllowed) {
            if (!Pin({cpu})) continue;
            const double first = open();
            times.emplace_back(std::min(first, open()), cpu);
            text += (text.empty() ? "" : ", ") + std::to_string(cpu) + ": " +
                    QString::number(times.back().first, 'f', 3).toStdString() + " s";
        }
        Pin(FAllowed);
        if (times.empty()) return {};
        std::sort(times.begin(), times.end());
        const bool equal = times.back().first <= times.front().first * 1.15;
        std::string result = "the driver's open on each processor alone: " + text +
                             (equal ? " (alike)" : " (unlike: the rounds below swing with where the reader lands)");
        if (!choose || equal) return result;
        std::vector<int> chosen;
        for (size_t i = 0; i < times.size(); ++i)
            if (i < 2 || times[i].first <= times.front().first * 1.15) chosen.push_back(times[i].second);
        std::sort(chosen.begin(), chosen.end());
        if (!Pin(chosen)) {
            Pin(FAllowed);
            return result + "\nevery processor kept: they could not be chosen";
        }
        std::string used;
        for (int cpu : chosen)
            used += (used.empty() ? "" : ",") + std::to_string(cpu);
        const bool alike = times[std::min<size_t>(chosen.size(), times.size()) - 1].first <= times.front().first * 1.15;
        return result + "\nthe rounds run on processors " + used +
               (alike ? "" : " (only one is fast: the rounds still swing; another time may find more)");
    }

private:
    // Every thread of the process: the threads an open starts take the set of the thread starting them.
    static bool Pin(const std::vector<int>& cpus) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus)
            CPU_SET(cpu, &set);
        bool all = sched_setaffinity(0, sizeof set, &set) == 0;
        if (DIR* dir = opendir("/proc/self/task")) {
            while (const dirent* e = readdir(dir))
                if (e->d_name[0] != '.' && sched_setaffinity(std::atoi(e->d_name), sizeof set, &set) != 0) all = false;
            closedir(dir);
        }
        return all;
    }
    std::vector<int> FAllowed;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Run(int argc, char** argv) {
    std::vector<std::u16string> files;
    for (int i = 2; i < argc; ++i)
        files.push_back(QString::fromLocal8Bit(argv[i]).toStdU16String());
    const char* roundsText = std::getenv("SORVELIN_BENCH_ROUNDS");
    const int rounds = std::max(roundsText ? std::atoi(roundsText) : 3, 1);

    const char* onlyText = std::getenv("SORVELIN_BENCH_ONLY");
    const std::string only = onlyText ? onlyText : "";
    const bool driverWay = only != "program", programWay = only != "driver";

    // Both ways read the same files from the page cache: one untimed open reads them first.
    // SORVELIN_BENCH_WARM=0 leaves it out, so that a single round in a fresh process is a user's
    // first open after starting the program (bench/gui_open_first.sh; the files must be in the
    // page cache already).
    // The program's first open in the process also pays for what the window does once (its
    // first showing, its first measures of texts, 500-700 page faults against 50-300 later): one
    // untimed open of each way comes first, so that every round times both ways alike.
    const char* warmText = std::getenv("SORVELIN_BENCH_WARM");
    if (!warmText || std::string(warmText) != "0") {
        DriverOpen(files);
        if (programWay) ProgramOpen(files);
    }
    // SORVELIN_BENCH_PROCESSORS=same leaves the check out (a single round of the fresh-process
    // script, which the check would warm).
    const char* processorsText = std::getenv("SORVELIN_BENCH_PROCESSORS");
    const std::string processors = processorsText ? processorsText : "";
    if (driverWay && processors != "same") {
        const std::string found = TProcessors().Check([&] { return DriverOpen(files).Seconds; }, processors != "all");
        if (!found.empty()) std::printf("%s\n", found.c_str());
    }
    // Each round times both ways one after the other, the driver first in one round and last in
    // the next, so that neither always follows the other's freed memory.
    std::vector<double> drivers, programs, ratios, driverCpus, programCpus, cpuRatios;
    double longest = 0, longestOwn = 0;
    TProgramOpen last;
    for (int round = 0; round < rounds; ++round) {
        TOpenTime driver;
        if (driverWay && round % 2 == 0) driver = DriverOpen(files);
        if (programWay) last = ProgramOpen(files);

        if (driverWay && round % 2 == 1) driver = DriverOpen(files);

        drivers.push_back(driver.Seconds);
        driverCpus.push_back(driver.Cpu);
        programs.push_back(last.Seconds);
        programCpus.push_back(last.Cpu);
        ratios.push_back(last.Seconds / driver.Seconds);
        cpuRatios.push_back(last.Cpu / driver.Cpu);
        longest = std::max(longest, last.Longest);
        longestOwn = std::max(longestOwn, last.LongestOwn);
        std::printf("round %d: driver open %.3f s (processors %.3f s) | Qt program open to tabs shown %.3f s "
                    "(processors %.3f s) | ratio %.2f (processors %.2f)\n",
                    round + 1, driver.Seconds, driver.Cpu, last.Seconds, last.Cpu, ratios.back(), cpuRatios.back());
        for (const auto& [way, c] : {std::pair{"driver", driver.Counts}, std::pair{"Qt program", last.Counts}})
            std::printf("  %s: page faults %ld (huge %ld, small instead %ld), kernel %.3f s, waits %ld, "
                        "preemptions %ld, on huge pages %ld MB\n",
                        way, c.Faults, c.HugeFaults, c.HugeFallbacks, c.System, c.Waits, c.Preempted, c.HugeKb / 1024);
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("files: %zu; rounds: %d; load average %.1f %.1f %.1f\n", files.size(), rounds, load[0], load[1],
                load[2]);
    std::printf("median driver open %.3f s | median Qt program open %.3f s | median ratio %.2f, highest %.2f (target "
                "at most 1.3)\n",
                Median(drivers), Median(programs), Median(ratios), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("median processor time: driver %.3f s | Qt program %.3f s | median ratio %.2f, highest %.2f\n",
                Median(driverCpus), Median(programCpus), Median(cpuRatios),
                *std::max_element(cpuRatios.begin(), cpuRatios.end()));
    // The machine only ever slows an open down (a busy neighbour, a slower processor for a while):
    // each way's fastest round is the open itself, and steady from run to run where the rounds
    // above swing.
    const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("fastest round: driver %.3f s | Qt program %.3f s | ratio %.2f; processor time: driver %.3f s | Qt "
                "program %.3f s | ratio %.2f\n",
                fastest(drivers), fastest(programs), fastest(programs) / fastest(drivers), fastest(driverCpus),
                fastest(programCpus), fastest(programCpus) / fastest(driverCpus));
    std::printf("longest pause of the event loop: %.0f ms, %.0f ms of it held by the program rather than waiting "
                "for a processor (target under 100)\n",
                longest, longestOwn);
    for (const auto& m : last.Messages)
        std::printf("message: %s\n", QString::fromStdU16String(m).toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    app::InitializeApplication();
    const int status = bench::BenchmarkMain(argc, argv, "--open", Run);
    app::FinalizeApplication();
    return status;
}
