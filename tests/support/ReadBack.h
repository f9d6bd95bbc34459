#pragma once
// Running an outside program without a shell, and the read-back programs in
// tests/support/readback/ that print what another reader sees in a saved file. Paths and
// values reach a program as its arguments, so no quote or space in them can break it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Oracles.h"

extern char** environ;

namespace sorvelin::testing {

// What the program prints, its errors included, run by absolute path with these arguments
// (arguments[0] is the program); empty when it cannot be started.
inline std::string RunProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {};
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string out;
    if (started == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
            if (got > 0)
                out.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pipe[0]);
    return out;
}

// One argument of a program as text.
inline std::string ArgText(const std::filesystem::path& path) {
    return path.string();
}
inline std::string ArgText(const std::string& text) {
    return text;
}
inline std::string ArgText(std::string_view text) {
    return std::string(text);
}
inline std::string ArgText(const char* text) {
    return text;
}
inline std::string ArgText(std::integral auto number) {
    return std::to_string(number);
}

// The read-back program of that name under tests/support/readback/.
inline std::filesystem::path ReadBackProgram(std::string_view name) {
    return std::filesystem::path(SORVELIN_SOURCE_DIR) / "tests" / "support" / "readback" / name;
}

// What the read-back program of that name ("XlsxSaveTest/Hyperlinks.py") prints, run by
// Python with the arguments given (paths, texts or numbers).
template <typename... Arguments> std::string PythonReadBack(std::string_view name, const Arguments&... arguments) {
    return RunProgram({kPython3, ReadBackProgram(name).string(), ArgText(arguments)...});
}

} // namespace sorvelin::testing
