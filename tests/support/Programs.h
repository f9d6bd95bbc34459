#pragma once
// Running an outside program without a shell: the program by absolute path, each path or value
// one argument of its own, so that no quote, space or shell character in them is taken as syntax.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace sorvelin::testing {

// What became of a program run.
struct TProgramRun {
    int ExitCode = -1;  // -1 when it could not be started or did not end by itself
    std::string Output; // what it printed
};

// Where a program's errors go: into its output, to the test's own error stream, or nowhere.
enum class TProgramErrors { Joined, Shown, Dropped };

// Runs the program arguments[0] (an absolute path) with the other arguments and waits for it.
inline TProgramRun RunProgramToEnd(const std::vector<std::string>& arguments,
                                   TProgramErrors errors = TProgramErrors::Joined) {
    TProgramRun run;
    if (arguments.empty()) return run;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    if (errors == TProgramErrors::Joined)
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    else if (errors == TProgramErrors::Dropped)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (started == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
            if (got > 0)
                run.Output.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
    }
    ::close(pipe[0]);
    return run;
}

// What the program prints, its errors included; empty when it cannot be started.
inline std::string RunProgram(const std::vector<std::string>& arguments) {
    return RunProgramToEnd(arguments).Output;
}

} // namespace sorvelin::testing
