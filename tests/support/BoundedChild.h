#pragma once
// Runs part of a test in a child process under an address-space limit and a deadline, so that a
// fault which would take all the machine's memory or never end fails the test instead of the run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <new>
#include <thread>

namespace sorvelin::testing {

struct TChildOutcome {
    bool InTime = false; // ended before the deadline
    int ExitCode = -1;   // the body's result; ChildOutOfMemory or ChildFailed when it threw
    double Seconds = 0;  // wall time until it ended (or was stopped)
    long MaxRssMb = 0;   // the child's peak resident memory
};

inline constexpr int ChildOutOfMemory = 90;
inline constexpr int ChildFailed = 91;

// The body's return value becomes the exit code (0-89); std::bad_alloc gives ChildOutOfMemory, any
// other exception ChildFailed. The child is killed at the deadline.
inline TChildOutcome RunBounded(const std::function<int()>& body, long addressSpaceMb, int seconds) {
    TChildOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return outcome;
    if (child == 0) {
        const rlimit limit{static_cast<rlim_t>(addressSpaceMb) << 20, static_cast<rlim_t>(addressSpaceMb) << 20};
        setrlimit(RLIMIT_AS, &limit);
        int code = ChildFailed;
        try {
            code = body();
        } catch (const std::bad_alloc&) {
            code = ChildOutOfMemory;
        } catch (...) {
            code = ChildFailed;
        }
        _exit(code);
    }
    int status = 0;
    rusage usage{};
    const auto deadline = start + std::chrono::seconds(seconds);
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) {
            outcome.InTime = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.MaxRssMb = usage.ru_maxrss / 1024;
    if (outcome.InTime && WIFEXITED(status)) outcome.ExitCode = WEXITSTATUS(status);
    return outcome;
}

} // namespace sorvelin::testing
