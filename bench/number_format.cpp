// One million numbers through the number formatter, as an import of a large
// sheet would show them.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/formats/NumberFormat.h"
#include "engine/foundation/CellValue.h"

using namespace sorvelin::engine;

namespace {

constexpr int kCount = 1000000;

const std::vector<TCellValue>& Values(bool dates) {
    static const auto make = [](bool asDates) {
        std::mt19937_64 rng(20240601);
        std::uniform_real_distribution<double> amounts(-1e7, 1e7);
        std::uniform_real_distribution<double> serials(1, 60000); // 1900 .. 2064
        std::vector<TCellValue> v;
        v.reserve(kCount);
        for (int i = 0; i < kCount; ++i)
            v.emplace_back(asDates ? serials(rng) : amounts(rng));
        return v;
    };
    static const std::vector<TCellValue> numbers = make(false);
    static const std::vector<TCellValue> dateSerials = make(true);
    return dates ? dateSerials : numbers;
}

void FormatMillion(benchmark::State& state, const char16_t* format, bool dates) {
    const auto& values = Values(dates);
    std::size_t chars = 0;
    for (auto _ : state) {
        for (const TCellValue& v : values) {
            const std::u16string text = TDvrNumberFormat::FormatValueAsText(v, format, nullptr);
            chars += text.size();
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Thousands(benchmark::State& state) {
    FormatMillion(state, u"#,##0.00", false);
}
void BM_DateTime(benchmark::State& state) {
    FormatMillion(state, u"yyyy-mm-dd hh:mm", true);
}

} // namespace

BENCHMARK(BM_Thousands)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DateTime)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
