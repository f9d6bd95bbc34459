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

enum class TValues { Amounts, Dates, Typed };

std::vector<TCellValue> MakeValues(TValues kind) {
    std::mt19937_64 rng(20240601);
    std::uniform_real_distribution<double> amounts(-1e7, 1e7);
    std::uniform_real_distribution<double> serials(1, 60000); // 1900 .. 2064
    std::uniform_int_distribution<int> whole(0, 99999);
    std::vector<TCellValue> v;
    v.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        switch (kind) {
        case TValues::Amounts:
            v.emplace_back(amounts(rng));
            break;
        case TValues::Dates:
            v.emplace_back(serials(rng));
            break;
        case TValues::Typed:
            // What a sheet typed by hand holds: whole numbers and amounts with three decimals.
            v.emplace_back(i % 2 ? static_cast<double>(whole(rng)) : whole(rng) / 1000.0);
            break;
        }
    }
    return v;
}

const std::vector<TCellValue>& Values(TValues kind) {
    static const std::vector<TCellValue> sets[] = {MakeValues(TValues::Amounts), MakeValues(TValues::Dates),
                                                   MakeValues(TValues::Typed)};
    return sets[static_cast<int>(kind)];
}

void FormatMillion(benchmark::State& state, const char16_t* format, TValues kind) {
    const auto& values = Values(kind);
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
    FormatMillion(state, u"#,##0.00", TValues::Amounts);
}
void BM_DateTime(benchmark::State& state) {
    FormatMillion(state, u"yyyy-mm-dd hh:mm", TValues::Dates);
}
// The format some writers store for General: the word itself.
void BM_GeneralWordTyped(benchmark::State& state) {
    FormatMillion(state, u"General", TValues::Typed);
}
void BM_GeneralWordAmounts(benchmark::State& state) {
    FormatMillion(state, u"General", TValues::Amounts);
}
// No format at all.
void BM_NoFormatTyped(benchmark::State& state) {
    FormatMillion(state, u"", TValues::Typed);
}
void BM_NoFormatAmounts(benchmark::State& state) {
    FormatMillion(state, u"", TValues::Amounts);
}

} // namespace

BENCHMARK(BM_Thousands)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DateTime)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GeneralWordTyped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GeneralWordAmounts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NoFormatTyped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NoFormatAmounts)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
