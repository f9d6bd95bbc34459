// What hostile files repeat by the hundred thousand, timed at growing counts so that the fitted
// complexity shows the time growing with the count (each once grew with its square): defined names
// added last to first and then given their formulas (as the xlsx loader does), a formula needing
// many chains one past the driver's nesting (named as cells, through a name or through INDIRECT), a
// chain each formula of which needs the cell below, and
// a data table whose rows read a chain that does not depend on the table's input.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/EngineStartup.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/NameRecordList.h"

namespace {

using namespace sorvelin::engine;

std::u16string Text(std::int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

void SetFormula(TXlsFile& file, std::int32_t row, std::int32_t col, const std::u16string& text) {
    file.SetCellValue(row, col, TCellValue(TFormula::Create(text)), -1);
}

double ResultAt(TXlsFile& file, std::int32_t row, std::int32_t col) {
    const TCellValue value = file.GetCellValueNoXF(row, col);
    const TCellValue result = TCellValue::FromSingleFormulaValue(value.AsFormula().Result);
    return result.Kind() == TCellValueKind::Number ? result.AsNumber() : -1;
}

void BM_NamesAddedLastToFirst(benchmark::State& state) {
    InitializeEngine();
    const auto count = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        TNameRecordList names;
        for (std::int32_t i = count; i-- > 0;)
            names.AddName(u"name_" + Text(i), -1, 0, {}, 0);
        for (std::int32_t i = 0; i < count; ++i)
            names.SetNameAt(i, names.GetItem(i)->GetName(), -1, 0, {0x1E, 5, 0}, 3);
        if (names.IndexOfName(-1, u"name_0") != count - 1) state.SkipWithError("wrong position");
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_NamesAddedLastToFirst)
    ->RangeMultiplier(4)
    ->Range(4096, 65536)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

// A1 =SUMPRODUCT(ROW(A1:A65536)*1)+SUM(<the heads>), each E the head of 49 formulas: the heads
// named as cells (0), through a defined name (1) or through INDIRECT (2).
void BM_FormulaNeedingManyDeepChains(benchmark::State& state) {
    InitializeEngine();
    const auto chains = static_cast<std::int32_t>(state.range(0));
    constexpr std::int32_t Depth = 49;
    TXlsFile file(1, true);
    const std::u16string heads = u"E1:E" + Text(chains);
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Heads", 0, 0, u"=Sheet1!" + heads));
    const std::u16string needs[] = {heads, u"Heads", u"INDIRECT(\"" + heads + u"\")"};
    SetFormula(file, 1, 1, u"=SUMPRODUCT(ROW(A1:A65536)*1)+SUM(" + needs[state.range(1)] + u")");
    for (std::int32_t r = 1; r <= chains; ++r)
        for (std::int32_t k = 0; k < Depth; ++k)
            SetFormula(file, r, 5 + k,
                       k + 1 < Depth ? u"=" + TCellAddress::Create(r, 6 + k).CellRef() + u"+1" : std::u16string(u"=1"));
    for (auto _ : state)
        file.Recalc(true);
    if (ResultAt(file, 1, 1) != 65536.0 * 65537.0 / 2 + chains * Depth) state.SkipWithError("wrong result");
    state.SetComplexityN(chains);
}
BENCHMARK(BM_FormulaNeedingManyDeepChains)
    ->ArgsProduct({{128, 512, 2048}, {0}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaNeedingManyDeepChains)
    ->ArgsProduct({{128, 512, 2048}, {1}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaNeedingManyDeepChains)
    ->ArgsProduct({{128, 512, 2048}, {2}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A1 =A2+1 ... down to the last, =1.
void BM_ChainNeedingTheCellBelow(benchmark::State& state) {
    InitializeEngine();
    const auto rows = static_cast<std::int32_t>(state.range(0));
    TXlsFile file(1, true);
    for (std::int32_t r = 1; r <= rows; ++r)
        SetFormula(file, r, 1, r < rows ? u"=A" + Text(r + 1) + u"+1" : std::u16string(u"=1"));
    for (auto _ : state)
        file.Recalc(true);
    if (ResultAt(file, 1, 1) != rows) state.SkipWithError("wrong result");
    state.SetComplexityN(rows);
}
BENCHMARK(BM_ChainNeedingTheCellBelow)
    ->RangeMultiplier(4)
    ->Range(16384, 262144)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// F2:F<rows+1> a data table over the input A1 (values in E), F1 =A1+C10000 over C1 =1, C2 =C1+1 ...
void BM_DataTableOverAChainWithoutItsInput(benchmark::State& state) {
    InitializeEngine();
    const auto rows = static_cast<std::int32_t>(state.range(0));
    constexpr std::int32_t Chain = 10000;
    TXlsFile file(1, true);
    for (std::int32_t r = 1; r <= Chain; ++r)
        SetFormula(file, r, 3, r > 1 ? u"=C" + Text(r - 1) + u"+1" : std::u16string(u"=1"));
    file.SetCellValue(1, 1, TCellValue(0.0), -1);
    SetFormula(file, 1, 6, u"=A1+C" + Text(Chain));
    for (std::int32_t k = 1; k <= rows; ++k)
        file.SetCellValue(k + 1, 5, TCellValue(static_cast<double>(k)), -1);
    file.SetDataTable(TXlsCellRange::Create(2, 6, rows + 1, 6), TCellAddress(), TCellAddress::Create(1, 1));
    for (auto _ : state)
        file.Recalc(true);
    if (ResultAt(file, rows + 1, 6) != rows + Chain) state.SkipWithError("wrong result");
    state.SetComplexityN(rows);
}
BENCHMARK(BM_DataTableOverAChainWithoutItsInput)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
