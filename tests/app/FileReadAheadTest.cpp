#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/FileReadAhead.h"
#include "platform/Processors.h"
#include "tests/support/FakeUserInterface.h"

using namespace sorvelin;

namespace {

using Clock = std::chrono::steady_clock;

// What a load kept to be freed: freeing it waits (two seconds at most) until Ready, and notes
// whether it was.
struct TLeftover {
    std::function<bool()> Ready;
    std::atomic<int>& Freed; // 0 not yet, 1 once ready, 2 without
    ~TLeftover() {
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (!Ready() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Freed = Ready() ? 1 : 2;
    }
};

class TKeepingLoad : public grid::TFileLoad {
public:
    TKeepingLoad(std::u16string name, std::function<bool()> ready, std::atomic<int>& freed)
        : TFileLoad(std::move(name)), FReady(std::move(ready)), FFreed(freed) {}
    void Read(std::string&) noexcept override { FKept.reset(new TLeftover{FReady, FFreed}); }
    void TakeInto(grid::TStringGrid&) override {}
    std::shared_ptr<void> TakeLeftover() noexcept override { return std::move(FKept); }

private:
    std::function<bool()> FReady;
    std::atomic<int>& FFreed;
    std::shared_ptr<TLeftover> FKept;
};

class TCountingUI : public sorvelin::testing::TFakeUI {
public:
    std::atomic<int> Pumps{0};
    void ProcessMessages() override { ++Pumps; }
};

// Loads that note how many of them are read and not taken yet at once, and how many are being read.
struct TAhead {
    std::atomic<int> Held{0}, MostHeld{0}, Reads{0};
    std::atomic<int> Reading{0}, MostReading{0};
    int Threads = 1;                        // each load's ThreadsUsed
    int64_t HeldBytes = -1;                 // each load's HeldBytes
    std::u16string Folder;                  // where the files named are, when they are real files
    std::atomic<int> HeldWhenRead[16] = {}; // by file, 0 while not read
};

class TCountedLoad : public grid::TFileLoad {
public:
    TCountedLoad(size_t index, TAhead& ahead) : TFileLoad(ahead.Folder + Name(index)), FIndex(index), FAhead(ahead) {}
    static std::u16string Name(size_t i) { return u"f" + std::u16string(1, static_cast<char16_t>(u'a' + i)); }
    void Read(std::string&) noexcept override {
        ++FAhead.Reads;
        const int reading = ++FAhead.Reading;
        NoteMost(FAhead.MostReading, reading);
        const int held = ++FAhead.Held;
        NoteMost(FAhead.MostHeld, held);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --FAhead.Reading;
        FAhead.HeldWhenRead[FIndex] = held;
    }
    void TakeInto(grid::TStringGrid&) override {}
    int ThreadsUsed() const override { return FAhead.Threads; }
    int64_t HeldBytes() const override { return FAhead.HeldBytes; }
    static void NoteMost(std::atomic<int>& most, int now) {
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }

private:
    size_t FIndex;
    TAhead& FAhead;
};

std::vector<std::unique_ptr<grid::TFileLoad>> CountedLoads(size_t n, TAhead& ahead) {
    std::vector<std::unique_ptr<grid::TFileLoad>> loads;
    for (size_t i = 0; i < n; ++i)
        loads.push_back(std::make_unique<TCountedLoad>(i, ahead));
    return loads;
}

// Takes file i as the open flow does, slowly enough for the workers to run ahead; how many files
// were held when it was read. The file is counted out as the read-ahead counts it: once read, as
// it is taken.
int TakeSlowly(app::TFileReadAhead& readAhead, TAhead& ahead, size_t i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (ahead.HeldWhenRead[i] == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const int held = ahead.HeldWhenRead[i];
    EXPECT_GT(held, 0) << i << " not read";
    --ahead.Held;
    auto load = readAhead.Take(ahead.Folder + TCountedLoad::Name(i));
    EXPECT_NE(load, nullptr) << i;
    if (load) EXPECT_EQ(load->FileName(), ahead.Folder + TCountedLoad::Name(i));
    return held;
}

std::vector<std::unique_ptr<grid::TFileLoad>> OneLoad(std::function<bool()> ready, std::atomic<int>& freed) {
    std::vector<std::unique_ptr<grid::TFileLoad>> loads;
    loads.push_back(std::make_unique<TKeepingLoad>(u"a.xlsx", std::move(ready), freed));
    return loads;
}

} // namespace

// The flow gets a file read ahead without waiting for what its reading kept to be freed; that is
// freed on the reading thread all the same, at the latest when the read-ahead ends.
TEST(FileReadAhead, LeftoversAreFreedAfterTheFileIsTaken) {
    sorvelin::testing::TFakeUI ui;
    std::atomic<bool> taken{false};
    std::atomic<int> freed{0};
    {
        app::TFileReadAhead ahead(OneLoad([&] { return taken.load(); }, freed));
        const auto start = Clock::now();
        auto load = ahead.Take(u"a.xlsx");
        ASSERT_NE(load, nullptr);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
        taken = true;
    }
    EXPECT_EQ(freed, 1);
}

// Ending the read-ahead on the window's thread while a leftover is still being freed lets the
// window's messages through meanwhile.
TEST(FileReadAhead, EndingWhileALeftoverIsFreedKeepsTheWindowAlive) {
    TCountingUI ui;
    std::atomic<int> freed{0};
    auto ahead = std::make_unique<app::TFileReadAhead>(OneLoad([&] { return ui.Pumps >= 3; }, freed));
    ASSERT_NE(ahead->Take(u"a.xlsx"), nullptr);
    const auto start = Clock::now();
    ahead.reset();
    EXPECT_EQ(freed, 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

// Files are started only as their costs fit the budget beside the files read and not taken yet,
// and still arrive in order. A file costing more than the budget is read alone, as is every
// file when the budget is smaller than any; a budget for all lets the workers run ahead.
TEST(FileReadAhead, FilesReadAndNotTakenFitTheBudget) {
    struct TCase {
        std::vector<int64_t> Costs;
        int64_t Budget;
        int MostHeld;
    };
    const TCase cases[] = {
        {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 25, 2},
        {{10, 10, 100, 10, 10, 10}, 30, 3}, // the big one alone: held 1 while it is read
        {{100, 100, 100, 100}, 10, 1},
        {{0, 0, 0, 0, 0, 0}, 0, 6},
    };
    for (const TCase& c : cases) {
        sorvelin::testing::TFakeUI ui;
        TAhead ahead;
        auto loads = CountedLoads(c.Costs.size(), ahead);
        std::vector<int64_t> costs = c.Costs;
        const auto cost = [&](const grid::TFileLoad& load) { return costs[load.FileName()[1] - u'a']; };
        {
            app::TFileReadAhead readAhead(std::move(loads), c.Budget, cost);
            for (size_t i = 0; i < c.Costs.size(); ++i) {
                const int held = TakeSlowly(readAhead, ahead, i);
                if (c.Costs[i] > c.Budget && c.Budget > 0) EXPECT_EQ(held, 1) << i;
            }
            EXPECT_EQ(readAhead.Take(TCountedLoad::Name(0)), nullptr);
        }
        EXPECT_EQ(ahead.Reads, static_cast<int>(c.Costs.size()));
        if (c.Budget > 0)
            EXPECT_LE(ahead.MostHeld, c.MostHeld) << c.Budget;
        else
            EXPECT_GE(ahead.MostHeld, 2) << "free files run ahead";
    }
}

// Files are read side by side as the processors take them: a load that keeps two threads busy
// counts twice, and one that wants more than the machine has is read alone, but read.
TEST(FileReadAhead, FilesReadAtOnceFitTheProcessors) {
    const int processors = static_cast<int>(platform::UsableProcessors());
    for (const int threads : {1, 2, processors + 1}) {
        sorvelin::testing::TFakeUI ui;
        TAhead ahead;
        ahead.Threads = threads;
        const auto cost = [](const grid::TFileLoad&) { return int64_t{0}; };
        {
            app::TFileReadAhead readAhead(CountedLoads(12, ahead), 0, cost);
            for (size_t i = 0; i < 12; ++i)
                TakeSlowly(readAhead, ahead, i);
        }
        EXPECT_EQ(ahead.Reads, 12) << threads;
        EXPECT_LE(ahead.MostReading, std::max(processors / threads, 1)) << threads;
        if (threads == 1 && processors > 1) EXPECT_GE(ahead.MostReading, 2) << "free processors read ahead";
    }
}

// The flow may ask for a file not started yet while the budget holds only one: the files before
// it are given up (those not started are never read) and it comes all the same. Ending the
// read-ahead while workers wait for room gives the rest up without reading them.
TEST(FileReadAhead, GivingUpAndStoppingWhileFilesWaitForRoom) {
    sorvelin::testing::TFakeUI ui;
    TAhead ahead;
    const auto cost = [](const grid::TFileLoad&) { return int64_t{10}; };
    {
        app::TFileReadAhead readAhead(CountedLoads(12, ahead), 10, cost);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (size_t i : {5, 6, 7}) {
            auto load = readAhead.Take(TCountedLoad::Name(i));
            ASSERT_NE(load, nullptr) << i;
            EXPECT_EQ(load->FileName(), TCountedLoad::Name(i));
            EXPECT_GT(ahead.HeldWhenRead[i], 0) << i;
        }
        for (size_t i : {1, 2, 3, 4})
            EXPECT_EQ(ahead.HeldWhenRead[i], 0) << i << " was given up before it was started";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Of files 8 to 11 one at most was read ahead (the budget's room), the others never.
    EXPECT_LE(ahead.Reads, 5);
}

// Without costs given, a file's cost is estimated from the file until it is read; then what its
// read counts replaces the estimate, and the files still waiting are estimated by it: a read that
// held far less than thought lets the files after it run ahead.
TEST(FileReadAhead, MeasuredCostsReplaceTheEstimates) {
    sorvelin::testing::TFakeUI ui;
    const auto dir = std::filesystem::temp_directory_path() / ("sorvelin_measured_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    TAhead ahead;
    ahead.Folder = dir.u16string() + u"/";
    for (size_t i = 0; i < 8; ++i)
        std::ofstream(std::filesystem::path(ahead.Folder + TCountedLoad::Name(i)), std::ios::binary)
            << std::string(1000, 'x');
    const int64_t each = app::TFileReadAhead::EstimatedCost(ahead.Folder + TCountedLoad::Name(0));
    ASSERT_GT(each, 0);
    for (const int64_t held : {int64_t{-1}, each / 10}) {
        ahead.HeldBytes = held;
        ahead.MostHeld = 0;
        ahead.Reads = 0;
        for (auto& h : ahead.HeldWhenRead)
            h = 0;
        {
            app::TFileReadAhead readAhead(CountedLoads(8, ahead), each + each / 2);
            for (size_t i = 0; i < 8; ++i)
                TakeSlowly(readAhead, ahead, i);
        }
        EXPECT_EQ(ahead.Reads, 8);
        if (held < 0)
            EXPECT_EQ(ahead.MostHeld, 1) << "estimated, one file fits";
        else if (platform::UsableProcessors() > 1)
            EXPECT_GE(ahead.MostHeld, 2) << "measured, several fit";
    }
    std::filesystem::remove_all(dir);
}

// The estimate goes by the file's content and size, not its name alone; a file that is not
// there costs nothing. The budget is a share of the machine's memory, never under 128 MB.
TEST(FileReadAhead, CostsAreEstimatedFromTheFiles) {
    const auto dir = std::filesystem::temp_directory_path() / ("sorvelin_ahead_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, const std::string& head) {
        std::ofstream(dir / name, std::ios::binary) << head << std::string(1000 - head.size(), 'x');
        return (dir / name).u16string();
    };
    const std::string zip("PK\3\4", 4), ole("\xD0\xCF\x11\xE0", 4);
    const int64_t text = app::TFileReadAhead::EstimatedCost(write("a.csv", "a,b\r\n"));
    EXPECT_GE(text, 1000);
    EXPECT_EQ(app::TFileReadAhead::EstimatedCost(write("b.CSV", zip)), text); // a CSV file is text
    EXPECT_EQ(app::TFileReadAhead::EstimatedCost(write("c.xls", ole)), text);
    const int64_t packed = app::TFileReadAhead::EstimatedCost(write("d.xlsx", zip));
    EXPECT_GT(packed, text);
    EXPECT_EQ(app::TFileReadAhead::EstimatedCost(write("e.xls", zip)), packed);
    EXPECT_EQ(app::TFileReadAhead::EstimatedCost(write("f.xlsx", "short")), text);
    EXPECT_EQ(app::TFileReadAhead::EstimatedCost((dir / "missing.xlsx").u16string()), 0);
    std::filesystem::remove_all(dir);
    EXPECT_GE(app::TFileReadAhead::DefaultBudget(), 128 * 1024 * 1024);
}

// The file the flow waits for may wait itself for room, until what the file before it kept is
// freed: the window's messages go through meanwhile, and the file comes.
TEST(FileReadAhead, WaitingForRoomKeepsTheWindowAlive) {
    TCountingUI ui;
    std::atomic<int> freed{0};
    auto loads = OneLoad([&] { return ui.Pumps >= 3; }, freed);
    TAhead ahead;
    loads.push_back(std::make_unique<TCountedLoad>(1, ahead));
    const auto cost = [](const grid::TFileLoad&) { return int64_t{10}; };
    app::TFileReadAhead readAhead(std::move(loads), 10, cost);
    ASSERT_NE(readAhead.Take(u"a.xlsx"), nullptr);
    const auto start = Clock::now();
    auto load = readAhead.Take(TCountedLoad::Name(1));
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(ahead.HeldWhenRead[1], 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}
