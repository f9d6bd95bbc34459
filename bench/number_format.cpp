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

// Sizes each value set and also scales the items processed, so the two have to stay equal.
constexpr int kCount = 1000000;

// The order matters: Values uses the enumerator as an index into its array of sets.
enum class TValues { Amounts, Dates, Typed };

std::vector<TCellValue> MakeValues(TValues kind) {
    // A fixed seed, so that repeated runs format the same numbers and their times can be compared.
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
            // Serials keep their fraction, which gives the hh:mm part of the date format a time of
            // day to show.
            v.emplace_back(serials(rng));
            break;
        // Odd positions take a whole number up to 99999, even ones the same range in thousandths:
        // 12345 becomes 12.345.
        case TValues::Typed:
            // What a sheet typed by hand holds: whole numbers and amounts with three decimals.
            v.emplace_back(i % 2 ? static_cast<double>(whole(rng)) : whole(rng) / 1000.0);
            break;
        }
    }
    return v;
}

const std::vector<TCellValue>& Values(TValues kind) {
    // The first call builds all three sets, and later calls return references to them.
    // FormatMillion calls this before its loop, so generating the numbers is never timed.
    static const std::vector<TCellValue> sets[] = {MakeValues(TValues::Amounts), MakeValues(TValues::Dates),
                                                   MakeValues(TValues::Typed)};
    return sets[static_cast<int>(kind)];
}

void FormatMillion(benchmark::State& state, const char16_t* format, TValues kind) {
    const auto& values = Values(kind);
    // Adding up the lengths gives the texts a use, so the formatting can't be optimized away.
    std::size_t chars = 0;
    for (auto _ : state) {
        for (const TCellValue& v : values) {
            const std::u16string text = TDvrNumberFormat::FormatValueAsText(v, format, nullptr);
            chars += text.size();
        }
    }
    benchmark::DoNotOptimize(chars);
    // Each iteration formats the whole set, so three iterations count as three million items.
    state.SetItemsProcessed(state.iterations() * kCount);
}

} // namespace

BENCHMARK_CAPTURE(FormatMillion, Thousands, u"#,##0.00", TValues::Amounts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(FormatMillion, DateTime, u"yyyy-mm-dd hh:mm", TValues::Dates)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The format some writers store for General: the word itself; and no format at all.
BENCHMARK_CAPTURE(FormatMillion, GeneralWordTyped, u"General", TValues::Typed)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(FormatMillion, GeneralWordAmounts, u"General", TValues::Amounts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(FormatMillion, NoFormatTyped, u"", TValues::Typed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(FormatMillion, NoFormatAmounts, u"", TValues::Amounts)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
