#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "FakeUserInterface.h"
#include "app/FileReadAhead.h"

using namespace sorvelin;

namespace {

// What a load kept to be freed: freeing it waits (a while at most) until the flow has the load,
// and notes whether it had.
struct TLeftover {
    const std::atomic<bool>& Taken;
    std::atomic<int>& Freed; // 0 not yet, 1 after the take, 2 before it
    ~TLeftover() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!Taken && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Freed = Taken ? 1 : 2;
    }
};

class TKeepingLoad : public grid::TFileLoad {
public:
    TKeepingLoad(std::u16string name, const std::atomic<bool>& taken, std::atomic<int>& freed)
        : TFileLoad(std::move(name)), FTaken(taken), FFreed(freed) {}
    void Read(std::string&) noexcept override { FKept.reset(new TLeftover{FTaken, FFreed}); }
    void TakeInto(grid::TStringGrid&) override {}
    std::shared_ptr<void> TakeLeftover() noexcept override { return std::move(FKept); }

private:
    const std::atomic<bool>& FTaken;
    std::atomic<int>& FFreed;
    std::shared_ptr<TLeftover> FKept;
};

} // namespace

// The flow gets a file read ahead without waiting for what its reading kept to be freed; that is
// freed on the reading thread all the same, at the latest when the read-ahead ends.
TEST(FileReadAhead, LeftoversAreFreedAfterTheFileIsTaken) {
    sorvelin::testing::TFakeUI ui;
    std::atomic<bool> taken{false};
    std::atomic<int> freed{0};
    {
        std::vector<std::unique_ptr<grid::TFileLoad>> loads;
        loads.push_back(std::make_unique<TKeepingLoad>(u"a.xlsx", taken, freed));
        app::TFileReadAhead ahead(std::move(loads));
        const auto start = std::chrono::steady_clock::now();
        auto load = ahead.Take(u"a.xlsx");
        ASSERT_NE(load, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        taken = true;
    }
    EXPECT_EQ(freed, 1);
}
