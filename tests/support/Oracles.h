// The outside programs the tests compare with, called by absolute path (another Python
// may come first on PATH). A test that needs one starts with SORVELIN_NEED_ORACLE("name");
// a test that needs one for a part only runs that part when HaveOracle("name") is true.
// Where the oracle is missing the test is reported skipped, or failed when the environment
// says CI=true. scripts/deps.sh installs them all; tests/support/oracles.sh is the same for
// the shell tests.
//
//   python3            the interpreter with its standard library
//   python3-MODULE     the interpreter and its module MODULE (openpyxl, xlrd, xlsxwriter,
//                      olefile, lxml, msoffcrypto)
//   soffice-calc       LibreOffice with Calc (it reads and writes workbooks)
//   soffice-writer     LibreOffice with Writer (it reads and writes RTF and text documents)
//   xmllint            libxml2's checker
//   ssconvert          Gnumeric's converter
//   unzip              Info-ZIP's unzip
//   strace             the system-call tracer
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <unistd.h>

#include "tests/support/Programs.h"

namespace sorvelin::testing {

inline constexpr const char* kPython3 = "/usr/bin/python3";
// Conversions go to one office kept running for the whole run (tests/support/office/soffice);
// whether LibreOffice is installed is asked of the real program.
inline constexpr const char* kSofficeProgram = "/usr/bin/soffice";
#ifdef SORVELIN_SOURCE_DIR
inline constexpr const char* kSoffice = SORVELIN_SOURCE_DIR "/tests/support/office/soffice";
#else
inline constexpr const char* kSoffice = kSofficeProgram;
#endif
inline constexpr const char* kXmllint = "/usr/bin/xmllint";
inline constexpr const char* kSsconvert = "/usr/bin/ssconvert";
inline constexpr const char* kUnzip = "/usr/bin/unzip";
inline constexpr const char* kStrace = "/usr/bin/strace";

namespace detail {
inline bool Executable(const char* path) {
    return std::filesystem::is_regular_file(path) && ::access(path, X_OK) == 0;
}

// LibreOffice's program with one of its components: the component's library and the
// registry file that makes the program offer it.
inline bool HaveLibreOffice(std::string_view library, std::string_view registry) {
    const std::filesystem::path root = "/usr/lib/libreoffice";
    return Executable(kSofficeProgram) && std::filesystem::is_regular_file(root / "program" / library) &&
           std::filesystem::is_regular_file(root / "share" / ".registry" / registry);
}

inline bool Check(const std::string& name) {
    if (name == "python3") return Executable(kPython3);
    if (name.starts_with("python3-")) {
        const std::string module = name.substr(8);
        if (module.empty() ||
            module.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                std::string::npos)
            return false;
        return Executable(kPython3) && RunProgramToEnd({kPython3, "-c", "import " + module}).ExitCode == 0;
    }
    if (name == "soffice-calc") return HaveLibreOffice("libsclo.so", "calc.xcd");
    if (name == "soffice-writer") return HaveLibreOffice("libswlo.so", "writer.xcd");
    if (name == "xmllint") return Executable(kXmllint);
    if (name == "ssconvert") return Executable(kSsconvert);
    if (name == "unzip") return Executable(kUnzip);
    if (name == "strace") return Executable(kStrace);
    ADD_FAILURE() << "no such oracle: " << name;
    return false;
}
} // namespace detail

// Whether the oracle is installed; asked once a run, and silent.
inline bool OracleInstalled(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard guard(lock);
    const auto found = known.find(name);
    if (found != known.end()) return found->second;
    return known[name] = detail::Check(name);
}

// CI=true: every oracle must be there.
inline bool OraclesRequired() {
    const char* ci = std::getenv("CI");
    return ci && (std::string_view(ci) == "true" || std::string_view(ci) == "1");
}

// Whether the oracle is installed. When it is not, the running test is marked skipped (or
// failed under CI=true) and goes on without what needs the oracle.
inline bool HaveOracle(const std::string& name) {
    if (OracleInstalled(name)) return true;
    if (OraclesRequired())
        ADD_FAILURE() << name << " is not installed (scripts/deps.sh installs it; CI=true needs it)";
    else
        [&] { GTEST_SKIP() << name << " is not installed (scripts/deps.sh installs it)"; }();
    return false;
}

} // namespace sorvelin::testing

// Leaves the test (void function) when the oracle is missing: skipped, or failed under CI=true.
#define SORVELIN_NEED_ORACLE(name)                                                                                     \
    do {                                                                                                               \
        if (!::sorvelin::testing::HaveOracle(name)) return;                                                            \
    } while (0)
