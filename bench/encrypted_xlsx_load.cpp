// Opening a password-encrypted xlsx against opening the same package plain.
// `--compare FILE [ROUNDS]` saves FILE (bench/xlsx_load.py makes a
// 1,000,000-cell one) through the workbook object twice, plain and with a
// password, then times opening each through the workbook object and prints
// the best times and their ratio. Without --compare, Google Benchmark times the
// two opens of SORVELIN_XLSX_BENCH_FILE saved so.
#include "bench/BenchMain.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/Utf16.h"
#include "engine/xls/Protection.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

namespace {

struct TPair {
    fs::path Plain, Encrypted;
};

TPair SaveBoth(const char* source) {
    const fs::path folder = fs::temp_directory_path() / "sorvelin-encrypted-bench";
    fs::create_directories(folder);
    TPair pair{folder / "plain.xlsx", folder / "encrypted.xlsx"};
    fs::remove(pair.Plain);
    fs::remove(pair.Encrypted);
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source));
    file.SaveFileDefault(ToUtf16(pair.Plain.string()));
    file.Protection().OpenPassword = u"bench";
    file.SaveFileDefault(ToUtf16(pair.Encrypted.string()));
    return pair;
}

double Open(const fs::path& path, const std::u16string& password) {
    const auto start = std::chrono::steady_clock::now();
    TXlsFile file;
    file.Protection().OpenPassword = password;
    file.OpenFileDefault(ToUtf16(path.string()));
    return sorvelin::bench::SecondsSince(start);
}

void BM_OpenPlain(benchmark::State& state) {
    const char* source = std::getenv("SORVELIN_XLSX_BENCH_FILE");
    if (!source) return state.SkipWithError("SORVELIN_XLSX_BENCH_FILE names no file");
    static const TPair pair = SaveBoth(source);
    for (auto _ : state)
        Open(pair.Plain, u"");
}
BENCHMARK(BM_OpenPlain)->Unit(benchmark::kMillisecond);

void BM_OpenEncrypted(benchmark::State& state) {
    const char* source = std::getenv("SORVELIN_XLSX_BENCH_FILE");
    if (!source) return state.SkipWithError("SORVELIN_XLSX_BENCH_FILE names no file");
    static const TPair pair = SaveBoth(source);
    for (auto _ : state)
        Open(pair.Encrypted, u"bench");
}
BENCHMARK(BM_OpenEncrypted)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return sorvelin::bench::BenchmarkMain(argc, argv, "--compare", [](int count, char** args) {
        const int rounds = count > 3 ? std::max(1, std::atoi(args[3])) : 3;
        const TPair pair = SaveBoth(args[2]);
        double plain = 1e300, encrypted = 1e300;
        for (int i = 0; i < rounds; ++i) {
            plain = std::min(plain, Open(pair.Plain, u""));
            encrypted = std::min(encrypted, Open(pair.Encrypted, u"bench"));
        }
        std::printf("plain %.3f s, encrypted %.3f s, ratio %.3f (best of %d; packages %lld and %lld bytes)\n", plain,
                    encrypted, encrypted / plain, rounds, static_cast<long long>(fs::file_size(pair.Plain)),
                    static_cast<long long>(fs::file_size(pair.Encrypted)));
        return 0;
    });
}
