// Recalculating 100,000 formulas of the form =An*2+Bn, each reading two cells:
// over an in-memory sheet, the formulas parsed and compiled once, then evaluated
// (directly, and through the formula-cell calculation the driver uses); and
// through the workbook object over its model (Recalc: every formula compiled
// once per run and calculated by the driver, reading the sheet's cells).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/formulas/eval/FormulaCalculation.h"
#include "engine/formulas/eval/FormulaEvaluator.h"
#include "engine/foundation/EngineStartup.h"
#include "engine/foundation/ParsedTokenList.h"
#include "tests/support/FormulaTextHelpers.h"

namespace {

using namespace sorvelin::engine;

constexpr int FormulaCount = 100000;

// Two input columns held as vectors, with the formulas placed in column 2 (C). Rows and columns
// count from 0 here. Row is the position of the formula being evaluated, and the benchmark loops
// move it before each evaluation.
class TSheetContext : public IEvalContext {
public:
    std::vector<double> A, B;
    std::int32_t Row = 0;
    // Column 0 reads A, column 1 reads B and others give a default value. The row is not
    // range-checked, so it has to stay below FormulaCount.
    TEvalValue GetCellValue(std::int32_t, std::int32_t row, std::int32_t col) override {
        if (col == 0) return TEvalValue::Number(A[static_cast<std::size_t>(row)]);
        if (col == 1) return TEvalValue::Number(B[static_cast<std::size_t>(row)]);
        return TEvalValue();
    }
    // Three columns: the two inputs and the formulas' own.
    void GetSheetExtent(std::int32_t, std::int32_t& rows, std::int32_t& cols) override {
        rows = FormulaCount;
        cols = 3;
    }
    std::int32_t CurrentSheet() override { return 1; }
    std::int32_t CurrentRow() override { return Row; }
    std::int32_t CurrentCol() override { return 2; }
    bool ResolveExternSheet(std::int32_t, std::int32_t&, std::int32_t&) override { return false; }
    std::int32_t FindSheet(std::u16string_view) override { return -1; }
    std::int32_t SheetCount() override { return 1; }
    const TParsedTokenList* GetNameFormula(std::int32_t) override { return nullptr; }
    IFormulaWorkbook* FormulaWorkbook() override { return nullptr; }
    const IFormatWorkbook* FormatWorkbook() override { return nullptr; }
    bool Dates1904() override { return false; }
    void AddUnsupported(std::int32_t, std::u16string_view) override {}
};

// The state the calculation keeps for one formula cell, held in plain fields. Formula is not
// owned: it points into TSheet's Programs and must be set before Program is called, which
// dereferences it.
class TCellState : public ICalcFormulaCell {
public:
    const TCompiledFormula* Formula = nullptr;
    TCellValue Result;
    bool UpToDate = false, Calculating = false;
    bool IsUpToDate() override { return UpToDate; }
    void SetUpToDate(bool v) override { UpToDate = v; }
    bool IsBeingCalculated() override { return Calculating; }
    void SetBeingCalculated(bool v) override { Calculating = v; }
    const TCompiledFormula& Program() override { return *Formula; }
    bool GetArrayAnchor(std::int32_t&, std::int32_t&, const TCompiledFormula*&) override { return false; }
    std::u16string GetNumberFormat() override { return {}; }
    void StoreResult(const TCellValue& v) override { Result = v; }
    std::unique_ptr<TWhatIfData> CloneWhatIfData() override { return nullptr; }
    void ReplaceWhatIfData(std::unique_ptr<TWhatIfData>) override {}
};

// Answers no to each calculation option, so the timing covers plain evaluation.
class TBook : public ICalcWorkbook {
public:
    bool GetCalcIterate() override { return false; }
    bool GetPrecisionAsDisplayed() override { return false; }
    bool GetCollectingUnsupportedFormulas() override { return false; }
    void AddUnsupportedFormula(std::int32_t, std::u16string_view) override {}
    bool Dates1904() override { return false; }
    const IFormatWorkbook* FormatWorkbook() override { return nullptr; }
};

// The inputs and compiled formulas that the two in-memory benchmarks share. Index i holds A = i
// and B = i / 2: for i = 3 the formula is =A4*2+B4 over 3 and 1.5, giving 7.5.
struct TSheet {
    TSheetContext Context;
    std::vector<std::unique_ptr<TCompiledFormula>> Programs;
    TSheet() {
        // BENCHMARK_MAIN does not start the engine, so it is started here, before the first
        // formula is parsed.
        InitializeEngine();
        sorvelin::engine::test::TFormulaBook book;
        for (int i = 0; i < FormulaCount; ++i) {
            Context.A.push_back(i);
            Context.B.push_back(0.5 * i);
            const std::u16string n = AsciiText(std::to_string(i + 1));
            // The text counts rows from 1 and the position from 0: i = 0 gives =A1*2+B1 at row 0,
            // column 2, which agrees with the context's Row and CurrentCol.
            auto tokens = sorvelin::engine::test::ParseText(&book, u"=A" + n + u"*2+B" + n, i, 2);
            Programs.push_back(std::make_unique<TCompiledFormula>(*tokens));
        }
    }
    static std::u16string AsciiText(const std::string& s) { return std::u16string(s.begin(), s.end()); }
};

// Built on the first call, which both benchmarks make before their timed loop, so parsing and
// compiling stay out of the figures. The context is shared too, so a caller sets Row itself and
// relies on no earlier value.
TSheet& Sheet() {
    static TSheet sheet;
    return sheet;
}

void BM_Evaluate100kFormulas(benchmark::State& state) {
    TSheet& sheet = Sheet();
    TFormulaEvaluator evaluator;
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < FormulaCount; ++i) {
            sheet.Context.Row = i;
            total += evaluator.Evaluate(*sheet.Programs[static_cast<std::size_t>(i)], sheet.Context).Num;
        }
        // Makes the sum count as used, so the optimizer cannot drop the evaluations.
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * FormulaCount);
}
BENCHMARK(BM_Evaluate100kFormulas)->Unit(benchmark::kMillisecond);

void BM_Calculate100kFormulaCells(benchmark::State& state) {
    TSheet& sheet = Sheet();
    std::vector<TCellState> cells(FormulaCount);
    // The sheet is static and outlives these cells, so the raw pointers stay valid.
    for (int i = 0; i < FormulaCount; ++i)
        cells[static_cast<std::size_t>(i)].Formula = sheet.Programs[static_cast<std::size_t>(i)].get();
    TBook book;
    for (auto _ : state) {
        // A new state for each pass, so that nothing is carried over from the one before.
        TCalcState calc;
        for (int i = 0; i < FormulaCount; ++i) {
            TCellState& cell = cells[static_cast<std::size_t>(i)];
            // Cleared so that every pass finds the cell out of date, as the first one did.
            cell.UpToDate = false;
            sheet.Context.Row = i;
            CalculateFormula(cell, book, sheet.Context, calc);
        }
        benchmark::DoNotOptimize(cells.back().Result);
    }
    state.SetItemsProcessed(state.iterations() * FormulaCount);
}
BENCHMARK(BM_Calculate100kFormulaCells)->Unit(benchmark::kMillisecond);

// Here rows count from 1, so A holds i rather than i - 1: row 3 has 3 and 1.5 and gives 7.5.
// Filling the sheet happens before the timed loop, and only Recalc is measured.
void BM_RecalcWorkbook100kFormulas(benchmark::State& state) {
    InitializeEngine();
    TXlsFile file;
    // The 2007 format has room for 100,000 rows, while the older xls format ends at 65,536.
    file.NewFile(1, TExcelFileFormat::v2007);
    for (int i = 1; i <= FormulaCount; ++i) {
        const std::u16string n = TSheet::AsciiText(std::to_string(i));
        file.SetCellValue(i, 1, TCellValue(static_cast<double>(i)), -1);
        file.SetCellValue(i, 2, TCellValue(0.5 * i), -1);
        file.SetCellValue(i, 3, TCellValue(TFormula::Create(u"=A" + n + u"*2+B" + n)), -1);
    }
    for (auto _ : state)
        file.Recalc(true);
    std::int32_t xf = 0;
    const TCellValue last = file.GetCellValue(FormulaCount, 3, xf);
    // The last row has A = 100000 and B = 50000, so the result is 250000, or 2.5 * FormulaCount.
    // These values are exact in a double, so comparing with != is sound.
    if (TCellValue::FromSingleFormulaValue(last.AsFormula().Result).AsNumber() != 2.5 * FormulaCount)
        state.SkipWithError("wrong result");
    state.SetItemsProcessed(state.iterations() * FormulaCount);
}
BENCHMARK(BM_RecalcWorkbook100kFormulas)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
