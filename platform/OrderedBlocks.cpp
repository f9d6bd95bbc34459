/*
 * Runs a two-stage pipeline over numbered blocks: pool workers claim blocks in rising order and
 * prepare them in parallel, while the calling thread consumes them strictly in turn. A ring of
 * slots links the two sides, and block i uses slot i % window. One mutex guards the counters, the
 * stop flag and the hand-over of slots, and one condition variable signals each change.
 */
#include "platform/OrderedBlocks.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Processors.h"
#include "platform/ThreadPool.h"

namespace sorvelin::platform {

namespace {

std::size_t WorkerCount() {
    // At least one worker even on a single processor, and at most 8, which also limits the slots
    // to 10.
    return std::clamp<std::size_t>(UsableProcessors(), 1, 8);
}

} // namespace

std::size_t OrderedBlockSlots() {
    // With every worker busy on a block, two slots are left for blocks that are ready or being
    // consumed.
    return WorkerCount() + 2;
}

void RunOrderedBlocks(std::size_t count, const std::function<void(std::size_t, std::size_t)>& prepare,
                      const std::function<void(std::size_t, std::size_t)>& consume) {
    const std::size_t window = OrderedBlockSlots();
    struct TSlot {
        bool Done = false;
        std::exception_ptr Error;
    };
    std::vector<TSlot> ring(window);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0, consumed = 0;
    bool stop = false;
    auto work = [&] {
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(mutex);
                // A block may be claimed only while it is less than a window ahead of the consumed
                // ones, so no two blocks in flight share a slot. With 3 workers the window is 5:
                // block 5 needs slot 0 and waits until block 0 is consumed.
                changed.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
                if (stop || next >= count) return;
                i = next++;
            }
            std::exception_ptr error;
            try {
                prepare(i, i % window);
            } catch (...) {
                // Kept in the slot rather than thrown in the worker; the calling thread rethrows
                // it when it reaches this block.
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                ring[i % window].Done = true;
                ring[i % window].Error = error;
            }
            // Workers and the calling thread wait on the same variable, so waking just one could
            // wake the wrong side.
            changed.notify_all();
        }
    };
    // The workers are tasks of the program's pool.
    std::vector<TPoolTask> workers;
    // However this ends, the workers stop before what they use goes away.
    struct TJoin {
        std::vector<TPoolTask>& Workers;
        std::mutex& Mutex;
        std::condition_variable& Changed;
        bool& Stop;
        ~TJoin() {
            {
                std::lock_guard lock(Mutex);
                Stop = true;
            }
            Changed.notify_all();
            // Each waits for its task, or drops one that has not started.
            Workers.clear();
        }
    } join{workers, mutex, changed, stop};
    for (std::size_t t = 0; t < WorkerCount(); ++t) {
        try {
            workers.push_back(StartOnPool(work));
        } catch (const std::system_error&) {
            // No thread to be had: fewer workers do, but at least one must.
            if (workers.empty()) throw;
            break;
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        TSlot& slot = ring[i % window];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return slot.Done; });
        }
        // Read without the lock: the worker stored it before setting Done, and the slot has no new
        // owner until consumed advances.
        if (slot.Error) std::rethrow_exception(slot.Error);
        consume(i, i % window);
        {
            std::lock_guard lock(mutex);
            // Done is cleared in the same locked step that frees the slot. Were the slot freed
            // first, a worker could finish a later block and have its Done wiped, leaving this
            // thread waiting forever.
            slot.Done = false;
            consumed = i + 1;
        }
        changed.notify_all();
    }
}

} // namespace sorvelin::platform
