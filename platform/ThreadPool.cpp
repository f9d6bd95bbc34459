/*
 * Runs tasks on threads that are made as needed and kept for later tasks. Helping pieces and tasks
 * with a handle wait in two queues under one lock, and every thread loops taking from them, tasks
 * with a handle first. The state of such a task is shared by its handle and the queue: whichever
 * of a pool thread and a waiting handle finds it Waiting first runs it, and the other leaves it
 * alone. Shutting down empties the queues, joins the threads and leaves the pool ready for new
 * work.
 */
#include "platform/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Processors.h"

namespace sorvelin::platform {

// Phase only goes forward: Waiting, Running, Ended, or straight from Waiting to Ended when the
// handle drops the task. Lock guards the fields once the state is queued.
struct TPoolTask::TState {
    enum class TPhase { Waiting, Running, Ended };
    std::mutex Lock;
    std::condition_variable Changed;
    TPhase Phase = TPhase::Waiting;
    std::function<void()> Work;
    std::exception_ptr Error;

    // Runs the work unless another thread took it (or it was dropped).
    void Run() {
        std::function<void()> work;
        {
            std::lock_guard lock(Lock);
            if (Phase != TPhase::Waiting) return;
            Phase = TPhase::Running;
            work = std::move(Work);
        }
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Whatever the work held goes before its waiter goes on.
        work = nullptr;
        {
            std::lock_guard lock(Lock);
            // Set under one lock with Error, so a waiter that sees Ended also sees what was
            // raised.
            Phase = TPhase::Ended;
            Error = error;
        }
        Changed.notify_all();
    }
};

namespace {

std::atomic<bool> gStopping{false};

class TThreadPool {
public:
    // One processor is left to the giver of the pieces: 8 usable ones give 7 helpers, 1 still
    // gives 1.
    TThreadPool() : FHelpers(std::max<std::size_t>(UsableProcessors(), 2) - 1) {}
    ~TThreadPool() { ShutDown(); }
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    void Help(std::function<void()> task) {
        {
            std::lock_guard lock(FLock);
            if (gStopping.load()) return;
            // Threads free for it: the idle ones that other queued work has not claimed.
            const std::size_t claimed = FBeside.size() + FHelping.size();
            // A woken thread counts as idle until it has the lock again, so queued work is set
            // against FIdle. With 2 idle and 2 queued both are spoken for, and a new thread starts
            // if the helpers, running and queued, are fewer than FHelpers.
            if (FIdle <= claimed && FHelpingNow + FHelping.size() < FHelpers) {
                try {
                    FThreads.emplace_back([this] { Serve(); });
                } catch (const std::system_error&) {
                    // The piece waits for a thread; its giver does it meanwhile.
                }
            }
            FHelping.push_back(std::move(task));
        }
        FWake.notify_one();
    }

    void Start(const std::shared_ptr<TPoolTask::TState>& state) {
        {
            std::lock_guard lock(FLock);
            // Idle threads take the work beside first: each waiting one has a thread of its own.
            if (FIdle <= FBeside.size()) FThreads.emplace_back([this] { Serve(); });
            // Queued only after a thread is sure: if making one throws, the queue is unchanged.
            FBeside.push_back(state);
        }
        FWake.notify_one();
    }

    void WaitQuiet() {
        // A task of the pool must not wait here: it counts in FBusy itself, so the pool would
        // never be quiet.
        std::unique_lock lock(FLock);
        FQuiet.wait(lock, [this] { return Quiet(); });
    }

    void ShutDown() {
        std::vector<std::thread> threads;
        {
            std::unique_lock lock(FLock);
            gStopping = true;
            FHelping.clear();
            // Work beside still starts: a running task may be waiting for what it started.
            FQuiet.wait(lock, [this] { return Quiet(); });
            // Set only once quiet, because Serve leaves on FEnding without looking at the queues.
            FEnding = true;
            threads.swap(FThreads);
        }
        FWake.notify_all();
        // Joined without FLock, which each thread needs to wake and leave.
        for (std::thread& t : threads)
            t.join();
        std::lock_guard lock(FLock);
        FEnding = false;
        gStopping = false;
    }

private:
    bool Quiet() const { return FBusy == 0 && FBeside.empty() && FHelping.empty(); }

    void Serve() {
        std::unique_lock lock(FLock);
        for (;;) {
            ++FIdle;
            FWake.wait(lock, [this] { return FEnding || !FBeside.empty() || !FHelping.empty(); });
            --FIdle;
            if (FEnding) return;
            // Counted under the same lock that takes the task from its queue, so Quiet sees it
            // either queued or running.
            ++FBusy;
            if (!FBeside.empty()) {
                const std::shared_ptr<TPoolTask::TState> state = std::move(FBeside.front());
                FBeside.pop_front();
                lock.unlock();
                state->Run();
                lock.lock();
            } else {
                std::function<void()> task = std::move(FHelping.front());
                FHelping.pop_front();
                ++FHelpingNow;
                lock.unlock();
                // A helping piece keeps its own errors for whoever gave it.
                task();
                // Frees what the piece held before FLock is taken, as its destructors could call
                // the pool.
                task = nullptr;
                lock.lock();
                --FHelpingNow;
            }
            --FBusy;
            if (Quiet()) FQuiet.notify_all();
        }
    }

    const std::size_t FHelpers;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FQuiet;
    std::deque<std::shared_ptr<TPoolTask::TState>> FBeside;
    std::deque<std::function<void()>> FHelping;
    std::size_t FIdle = 0;       // threads waiting for work
    std::size_t FBusy = 0;       // threads running a task
    std::size_t FHelpingNow = 0; // of them, running a helping piece
    bool FEnding = false;
    std::vector<std::thread> FThreads;
};

TThreadPool& Pool() {
    static TThreadPool pool;
    return pool;
}

} // namespace

void RunOnPool(std::function<void()> task) {
    Pool().Help(std::move(task));
}

TPoolTask StartOnPool(std::function<void()> task) {
    TPoolTask handle;
    handle.FState = std::make_shared<TPoolTask::TState>();
    handle.FState->Work = std::move(task);
    // If this throws, the handle's destructor drops the task, which is still Waiting, and does not
    // block.
    Pool().Start(handle.FState);
    return handle;
}

TPoolTask& TPoolTask::operator=(TPoolTask&& other) noexcept {
    if (this != &other) {
        Drop();
        FState = std::move(other.FState);
    }
    return *this;
}

TPoolTask::~TPoolTask() {
    Drop();
}

void TPoolTask::Drop() noexcept {
    if (!FState) return;
    std::unique_lock lock(FState->Lock);
    if (FState->Phase == TState::TPhase::Waiting) {
        FState->Phase = TState::TPhase::Ended;
        FState->Work = nullptr;
    }
    // True at once for a dropped task. Its state may still be queued; Run then finds it Ended and
    // returns.
    FState->Changed.wait(lock, [this] { return FState->Phase == TState::TPhase::Ended; });
    // Unlocked first, since the reset may destroy the state and the mutex with it.
    lock.unlock();
    FState.reset();
}

bool TPoolTask::Finished() const {
    if (!FState) return true;
    std::lock_guard lock(FState->Lock);
    return FState->Phase == TState::TPhase::Ended;
}

void TPoolTask::Wait() {
    if (!FState) return;
    // Not taken yet: waiting for a thread would gain nothing.
    FState->Run();
    std::exception_ptr error;
    {
        std::unique_lock lock(FState->Lock);
        FState->Changed.wait(lock, [this] { return FState->Phase == TState::TPhase::Ended; });
        error = std::exchange(FState->Error, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

bool PoolStopping() {
    return gStopping.load(std::memory_order_relaxed);
}

void WaitForPool() {
    Pool().WaitQuiet();
}

void ShutDownPool() {
    Pool().ShutDown();
}

} // namespace sorvelin::platform
