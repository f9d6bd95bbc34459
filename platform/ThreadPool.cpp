#include "platform/ThreadPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Processors.h"

namespace sorvelin::platform {

namespace {

class TThreadPool {
public:
    TThreadPool() {
        const std::size_t count = std::max<std::size_t>(UsableProcessors(), 2) - 1;
        for (std::size_t i = 0; i < count; ++i) {
            try {
                FThreads.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                break; // fewer threads: the callers do the rest of their work themselves
            }
        }
    }

    ~TThreadPool() {
        {
            std::lock_guard lock(FLock);
            FEnding = true;
            FTasks.clear();
        }
        FWake.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }

    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    void Add(std::function<void()> task) {
        {
            std::lock_guard lock(FLock);
            if (FEnding || FThreads.empty()) return;
            FTasks.push_back(std::move(task));
        }
        FWake.notify_one();
    }

private:
    void Serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(FLock);
                FWake.wait(lock, [this] { return FEnding || !FTasks.empty(); });
                if (FEnding) return;
                task = std::move(FTasks.front());
                FTasks.pop_front();
            }
            // A task keeps its own errors for whoever waits for it.
            task();
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FTasks;
    bool FEnding = false;
    std::vector<std::thread> FThreads;
};

} // namespace

void RunOnPool(std::function<void()> task) {
    static TThreadPool pool;
    pool.Add(std::move(task));
}

} // namespace sorvelin::platform
