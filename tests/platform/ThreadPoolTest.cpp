#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/Processors.h"
#include "platform/ThreadPool.h"

namespace sorvelin {
namespace {

using namespace std::chrono_literals;

// The threads of this process.
std::size_t ThreadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Opens once; waiting for it gives up after a long while, so that a deadlock fails the test
// instead of holding the run.
class TGate {
public:
    void Open() {
        {
            std::lock_guard lock(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    bool Pass() {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, 60s, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

// A queue of one item, as a reader hands rows to whoever shows them.
class TOneSlot {
public:
    bool Put(int value) {
        std::unique_lock lock(FLock);
        if (!FChanged.wait_for(lock, 60s, [this] { return FItems.empty(); })) return false;
        FItems.push_back(value);
        FChanged.notify_all();
        return true;
    }
    bool Take(int& value) {
        std::unique_lock lock(FLock);
        if (!FChanged.wait_for(lock, 60s, [this] { return !FItems.empty(); })) return false;
        value = FItems.front();
        FItems.pop_front();
        FChanged.notify_all();
        return true;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<int> FItems;
};

TEST(ThreadPool, ErrorsOfATaskReachItsWaiterOnce) {
    struct TCase {
        std::function<void()> Work;
        std::function<void(platform::TPoolTask&)> Check;
    };
    const TCase cases[] = {
        {[] { throw std::runtime_error("reading failed"); },
         [](platform::TPoolTask& t) { EXPECT_THROW(t.Wait(), std::runtime_error); }},
        {[] { throw std::bad_alloc(); }, [](platform::TPoolTask& t) { EXPECT_THROW(t.Wait(), std::bad_alloc); }},
        {[] {}, [](platform::TPoolTask& t) { EXPECT_NO_THROW(t.Wait()); }},
    };
    for (const TCase& c : cases) {
        platform::TPoolTask task = platform::StartOnPool(c.Work);
        c.Check(task);
        EXPECT_TRUE(task.Finished());
        EXPECT_NO_THROW(task.Wait()); // the error was handed over
    }
    // A handle let go without a wait still waits for its task.
    std::atomic<int> ran{0};
    {
        TGate gate;
        platform::TPoolTask task = platform::StartOnPool([&] {
            gate.Open();
            std::this_thread::sleep_for(20ms);
            ++ran;
        });
        EXPECT_TRUE(gate.Pass());
    }
    EXPECT_EQ(ran.load(), 1);
}

// Many more tasks than processors, each waiting for one it starts that feeds it through a queue of
// one, and all waiting until every one runs: each needs a thread of its own at once.
TEST(ThreadPool, TasksWaitingForTasksTheyStartNeverDeadlock) {
    const int count = static_cast<int>(4 * platform::UsableProcessors() + 4);
    // The helping threads are all taken by pieces that wait too.
    TGate release;
    std::atomic<int> helping{0};
    for (std::size_t i = 0; i < platform::UsableProcessors(); ++i)
        platform::RunOnPool([&] {
            ++helping;
            release.Pass();
        });
    std::mutex lock;
    std::condition_variable allIn;
    int in = 0;
    std::atomic<int> sums{0};
    std::vector<platform::TPoolTask> consumers;
    for (int i = 0; i < count; ++i)
        consumers.push_back(platform::StartOnPool([&] {
            {
                std::unique_lock guard(lock);
                ++in;
                allIn.notify_all();
                if (!allIn.wait_for(guard, 60s, [&] { return in == count; }))
                    throw std::runtime_error("a task did not start");
            }
            TOneSlot slot;
            platform::TPoolTask producer = platform::StartOnPool([&] {
                for (int v = 1; v <= 100; ++v)
                    if (!slot.Put(v)) throw std::runtime_error("nobody takes");
            });
            int sum = 0, v = 0;
            for (int k = 0; k < 100; ++k) {
                if (!slot.Take(v)) throw std::runtime_error("nobody gives");
                sum += v;
            }
            producer.Wait();
            if (sum == 5050) ++sums;
        }));
    for (auto& c : consumers)
        EXPECT_NO_THROW(c.Wait());
    EXPECT_EQ(sums.load(), count);
    release.Open();
    platform::WaitForPool();
    EXPECT_GE(helping.load(), 1);
}

TEST(ThreadPool, ShuttingDownJoinsEveryThreadAndDropsPiecesNotStarted) {
    platform::ShutDownPool();
    const std::size_t before = ThreadCount();
    // A long task that stops when asked, and helping pieces queued behind blocked ones.
    std::atomic<bool> stopped{false};
    TGate started;
    platform::TPoolTask longTask = platform::StartOnPool([&] {
        started.Open();
        while (!platform::PoolStopping())
            std::this_thread::sleep_for(1ms);
        stopped = true;
    });
    EXPECT_TRUE(started.Pass());
    TGate release;
    std::atomic<int> pieces{0};
    const int given = static_cast<int>(4 * platform::UsableProcessors());
    for (int i = 0; i < given; ++i)
        platform::RunOnPool([&] {
            release.Pass();
            ++pieces;
        });
    EXPECT_GT(ThreadCount(), before);
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        release.Open();
    });
    platform::ShutDownPool();
    opener.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_TRUE(longTask.Finished());
    EXPECT_LT(pieces.load(), given); // the pieces no thread had taken were dropped
    EXPECT_EQ(ThreadCount(), before);
    // The pool serves again afterwards.
    std::atomic<bool> ran{false};
    platform::StartOnPool([&] { ran = true; }).Wait();
    EXPECT_TRUE(ran.load());
    platform::ShutDownPool();
    EXPECT_EQ(ThreadCount(), before);
}

} // namespace
} // namespace sorvelin
