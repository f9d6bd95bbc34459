#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "FakeUserInterface.h"
#include "app/FileReadAhead.h"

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
