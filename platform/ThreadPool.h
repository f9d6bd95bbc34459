#pragma once

#include <functional>
#include <memory>

namespace sorvelin::platform {

// The program's one pool of threads for work done beside the window or side by side. Its threads
// start as work comes and stay for the next work; they are joined when the pool is shut down (by
// ShutDownPool, or at the latest when the program ends): no task outlives the program's objects.
//
// Two kinds of work go to it:
// - helping work (RunOnPool): pieces that whoever hands them out also does itself, so that a piece
//   no thread takes in time is done anyway. Such a task waits for nothing and raises nothing. At
//   most one fewer thread than the usable processors (at least one) help at a time; a piece that
//   has not started when the pool shuts down is dropped.
// - work beside its starter (StartOnPool): it starts at once on a free thread of the pool, or on a
//   new one when none is free, so a task may wait for another it started (a reader feeding a
//   consumer, say) however many tasks run: the pool is never too full to start it.

// Hands a helping piece to the pool.
void RunOnPool(std::function<void()> task);

// A task started beside its starter. The handle waits for it: the task never outlives its handle.
class TPoolTask {
public:
    struct TState;

    TPoolTask() = default;
    TPoolTask(TPoolTask&&) noexcept = default;
    // Waits for the task held before.
    TPoolTask& operator=(TPoolTask&& other) noexcept;
    // A task that has not started is dropped; a task that runs is waited for. What it raised is
    // left unsaid here: whoever wants it calls Wait.
    ~TPoolTask();
    TPoolTask(const TPoolTask&) = delete;
    TPoolTask& operator=(const TPoolTask&) = delete;

    // It has ended (or was dropped).
    bool Finished() const;
    // Until the task has ended; a task that no thread has taken yet runs here. Raises what the task
    // raised (once).
    void Wait();

private:
    friend TPoolTask StartOnPool(std::function<void()> task);
    void Drop() noexcept;
    std::shared_ptr<TState> FState;
};

// Starts the task on a free thread of the pool, or a new one. Raises std::system_error when no
// thread is free and none can be made (the starter then does without, or does the work itself).
TPoolTask StartOnPool(std::function<void()> task);

// True while the pool shuts down: a long task that can stop early checks it now and then.
bool PoolStopping();

// Until no task runs or waits to run.
void WaitForPool();

// Drops the helping pieces not started, lets every running task end (PoolStopping() is true
// meanwhile) and joins every thread of the pool. Work given later starts new threads. Not from a
// task of the pool.
void ShutDownPool();

} // namespace sorvelin::platform
