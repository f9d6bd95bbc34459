// The recalculation driver with a small stand-in evaluator, and autofit with
// a stand-in measurer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "engine/api/XlsFile.h"
#include "engine/formulas/DataToken.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/RichString.h"
#include "engine/model/Autofit.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/RecalcDriver.h"
#include "engine/model/RowRecord.h"
#include "tests/support/CellWorkbookStub.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// The evaluator stores this code in the cell where a cycle closes, and the circular test compares
// it with what AsError returns.
constexpr std::int32_t RefError = 23;

// Each formula cell computes from a rule over the values it reads; reading a
// formula cell calculates it first, as the evaluator does.
class TFakeEvaluator : public IRecalcWorkbook {
public:
    using TRead = std::function<TSingleFormulaValue(int row, int col)>;
    using TRule = std::function<TSingleFormulaValue(const TRead&)>;
    // Keyed by 0-based row and column. RecalcFormula looks rules up with at(), so a formula cell
    // placed without a rule throws std::out_of_range.
    std::map<std::pair<int, int>, TRule> Rules;
    // Counts runs of a rule, not calls to RecalcFormula: calls that return early on a calculated
    // or in-progress formula are left out, which lets the tests tell passes and skips apart.
    std::map<std::pair<int, int>, int> Evaluations;
    std::vector<std::pair<int, int>> CircularReports; // kind 3 entries, 1-based cell
    std::vector<std::pair<int, int>> CurrentCells;
    bool Iterate = false;
    int IterationCount = 100;
    double MaxChange = 0.001;
    // Goes up at the start of a sheet pass and down at its end, so 0 after a run means the begin
    // and end calls balanced.
    int OpenPasses = 0;
    // The cell the driver announced last, 1-based. Nested calculations don't change it, so a
    // circular report names the formula the walk started from, even if the cycle closes at another
    // cell.
    std::pair<int, int> Current;

    bool GetIterativeCalc() override { return Iterate; }
    std::int32_t GetCalcIterationCount() override { return IterationCount; }
    double GetCalcMaxChange() override { return MaxChange; }
    void BeginSheetPass() override { ++OpenPasses; }
    void EndSheetPass() override { --OpenPasses; }
    void SetCurrentCalcCell(std::int32_t, std::int32_t row, std::int32_t col) override {
        Current = {row, col};
        CurrentCells.push_back(Current);
    }
    // Works depth first: the rule calls read, read calculates any formula it meets through this
    // same method, and the two flags on the record stop the recursion. Calculated means the result
    // can be used; InCalculation means the formula is still on the call stack.
    void RecalcFormula(TCellList& cells, TFormulaRecord& f, std::int32_t row, std::int32_t col, TCalcState& state,
                       std::int32_t sheet) override {
        // A formula already reached through another one's read keeps its result. A further
        // iteration pass can therefore only change a cell once its Calculated flag has been
        // cleared.
        if (f.Calculated) return;
        if (f.InCalculation) {
            // Set before the Iterate check, so the cycle is signalled in both modes.
            state.CircularReference = true;
            // The record is left as it is, so the reading formula gets the result of the previous
            // pass. That old value is what makes the iteration move step by step.
            if (Iterate) return;
            // For A1 = B1 + 1 and B1 = A1 + 1, this runs on the second entry into A1. B1 then
            // reads the error and stores it, and the outer call for A1 gets it back from B1, so
            // both cells end with the same code.
            f.SetResult(TSingleFormulaValue::CreateError(RefError));
            f.Calculated = true;
            CircularReports.push_back(Current);
            return;
        }
        // Must be set before the rule runs, or a cycle would recurse without end.
        f.InCalculation = true;
        ++Evaluations[{row, col}];
        const TRead read = [&](int r, int c) -> TSingleFormulaValue {
            TCell cell = cells.GetCell(r, c);
            // Formula cells are calculated before their result is read; other cells go through
            // GetValue below.
            if (TFormulaRecord* other = cell.AsFormulaRecord()) {
                RecalcFormula(cells, *other, r, c, state, sheet);
                return other->GetResult();
            }
            std::int32_t xf;
            TCellValue v;
            cells.GetValue(r, c, -1, xf, v);
            return v.ToSingleFormulaValue();
        };
        // For a cell in a cycle this overwrites the error stored by the inner call, so the rule
        // itself has to pass errors on, as Add does.
        f.SetResult(Rules.at({row, col})(read));
        f.InCalculation = false;
        f.Calculated = true;
    }
};

// x + 1 with errors passing through; empty reads as 0.
TSingleFormulaValue Add(const TSingleFormulaValue& x, double n) {
    if (x.IsError()) return x;
    return TSingleFormulaValue::CreateNumber((x.IsNumber() ? x.AsNumber() : 0) + n);
}

// Puts a formula record in the list so that the driver has something to walk. The tokens and the
// text stand for a plain 0 and are not looked at by the fake evaluator, which takes the result
// from Rules.
void PutFormula(TCellList& cells, int row, int col) {
    std::vector<TTokenPtr> tokens;
    // release gives up the raw token, so the temporary doesn't delete it when TTokenPtr takes it.
    tokens.push_back(TTokenPtr(std::make_unique<TIntDataToken>(0).release()));
    cells.SetValue(row, col, std::make_unique<TParsedTokenList>(std::move(tokens)), 0,
                   TCellValue(TFormula::Create(u"=0")));
}

} // namespace

// The walk enters A1, which reads B1, which reads A1 again while it is still in calculation. The
// error starts there and travels back through B1 to A1. A3 shares nothing with the pair and must
// keep its number.
TEST(RecalcDriver, CircularPairWithoutIterationGivesRefErrors) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    TFakeEvaluator ev;
    PutFormula(cells, 0, 0); // A1 = B1 + 1
    PutFormula(cells, 0, 1); // B1 = A1 + 1
    PutFormula(cells, 2, 0); // A3 = 5, independent
    ev.Rules[{0, 0}] = [](const TFakeEvaluator::TRead& read) { return Add(read(0, 1), 1); };
    ev.Rules[{0, 1}] = [](const TFakeEvaluator::TRead& read) { return Add(read(0, 0), 1); };
    ev.Rules[{2, 0}] = [](const TFakeEvaluator::TRead&) { return TSingleFormulaValue::CreateNumber(5); };
    RecalcSheets({&cells}, ev);

    for (int c : {0, 1}) {
        const TSingleFormulaValue& r = cells.GetCell(0, c).AsFormulaRecord()->GetResult();
        ASSERT_TRUE(r.IsError());
        EXPECT_EQ(r.AsError(), RefError);
    }
    // Only the second entry into A1 reports. When the walk reaches B1, that cell is already
    // calculated and returns at once.
    EXPECT_EQ(ev.CircularReports.size(), 1u);
    EXPECT_EQ(cells.GetCell(2, 0).AsFormulaRecord()->GetResult().AsNumber(), 5);
    // Each formula evaluated once: B1 was calculated through A1 and then skipped.
    EXPECT_EQ(ev.Evaluations, (std::map<std::pair<int, int>, int>{{{0, 0}, 1}, {{0, 1}, 1}, {{2, 0}, 1}}));
    // The walk names each formula's cell, 1-based, in list order.
    EXPECT_EQ(ev.CurrentCells, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {3, 1}}));
    EXPECT_EQ(ev.OpenPasses, 0);
}

// A1 goes 1, 1.25, 1.3125, 1.328125, 1.33203, 1.33301. The sixth pass changes it by 0.00098, the
// first step below the MaxChange of 0.001, hence 6 evaluations with a limit of 100. Limits of 1
// and 3 end the run earlier.
TEST(RecalcDriver, IterationStopsAtConvergence) {
    struct Case {
        int Count;
        int ExpectedEvaluationsOfA1;
    };
    // A1 = B1/2 + 1, B1 = A1/2 converge on 4/3; each pass moves A1 by a quarter of the last change.
    for (const Case c : {Case{100, 6}, Case{1, 1}, Case{3, 3}}) {
        // Book, cells and evaluator are rebuilt for each case, as results left by one count would
        // shift the starting point of the next.
        TCellWorkbookStub book;
        TCellList cells(&book.Globals);
        TFakeEvaluator ev;
        ev.Iterate = true;
        ev.IterationCount = c.Count;
        PutFormula(cells, 0, 0);
        PutFormula(cells, 0, 1);
        ev.Rules[{0, 0}] = [](const TFakeEvaluator::TRead& read) {
            const TSingleFormulaValue b = read(0, 1);
            return TSingleFormulaValue::CreateNumber((b.IsNumber() ? b.AsNumber() : 0) / 2 + 1);
        };
        ev.Rules[{0, 1}] = [](const TFakeEvaluator::TRead& read) {
            const TSingleFormulaValue a = read(0, 0);
            return TSingleFormulaValue::CreateNumber((a.IsNumber() ? a.AsNumber() : 0) / 2);
        };
        RecalcSheets({&cells}, ev);
        EXPECT_EQ((ev.Evaluations[{0, 0}]), c.ExpectedEvaluationsOfA1) << c.Count;
        if (c.Count == 100) {
            EXPECT_NEAR(cells.GetCell(0, 0).AsFormulaRecord()->GetResult().AsNumber(), 4.0 / 3, 0.001);
        }
        if (c.Count == 1) {
            // No further passes: the first walk's results stay.
            EXPECT_EQ(cells.GetCell(0, 0).AsFormulaRecord()->GetResult().AsNumber(), 1);
        }
        // With Iterate set, RecalcFormula returns before it logs a cycle.
        EXPECT_TRUE(ev.CircularReports.empty());
    }
}

// ---- autofit ----

namespace {

class TFakeMeasurer : public IAutofitMeasurer {
public:
    // Keyed by 0-based cell and read for heights and widths alike; the format argument plays no
    // part.
    std::map<std::pair<int, int>, int> Sizes;
    // An entry holds the first and last row of a merged block and the size the whole block needs.
    std::vector<TMultipleCellAutofit> Blocks;
    std::int32_t EmptyRowHeight(std::int32_t, std::int32_t) override { return 100; }
    std::int32_t CellHeight(std::int32_t row, std::int32_t col, std::int32_t) override {
        auto it = Sizes.find({row, col});
        // -1 says that the cell has nothing to measure, which is different from a size of 0.
        return it == Sizes.end() ? -1 : it->second;
    }
    std::int32_t CellWidth(std::int32_t row, std::int32_t col, std::int32_t xf, bool) override {
        return CellHeight(row, col, xf);
    }
    std::vector<TMultipleCellAutofit> MultipleCells() override { return Blocks; }
};

} // namespace

TEST(Autofit, RowsSkipCustomHeightsUnlessAskedAndApplyTheirOptions) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    TFakeMeasurer m;
    for (int r = 0; r < 3; ++r) {
        cells.SetValue(r, 0, 0, TCellValue(1.0));
        m.Sizes[{r, 0}] = 250;
    }
    cells.SetRowHeight(1, 600); // custom height
    TAutofitOptions factor;
    // 250 measured times 1.2 gives the 300 expected for rows 0 and 2, while row 1 holds its custom
    // 600.
    factor.Factor = 1.2;
    AutofitRows(cells, m, 0, 2, 0, -1, factor, false);
    EXPECT_EQ(cells.GetRowHeight(0, false), 300);
    EXPECT_EQ(cells.GetRowHeight(1, false), 600);
    // The last argument now includes custom heights, and the default options add nothing, so row 1
    // takes the bare 250.
    AutofitRows(cells, m, 0, 2, 0, -1, TAutofitOptions{}, true);
    EXPECT_EQ(cells.GetRowHeight(1, false), 250);

    struct Case {
        // In both limits 0 means no limit and -1 means the current height, used as a floor in
        // Minimum and as a ceiling in Maximum.
        std::int32_t Minimum, Maximum, Added;
        std::int32_t Expected;
    };
    // Current height 400; measured 250.
    for (const Case c : {Case{0, 0, 0, 250}, Case{-1, 0, 0, 400}, Case{0, 200, 0, 200}, Case{0, -1, 500, 400},
                         Case{0, 0, 20, 270}, Case{9000, 0, 0, MaxRowHeight}}) {
        TAutofitOptions o;
        o.Minimum = c.Minimum;
        o.Maximum = c.Maximum;
        o.Added = c.Added;
        // With Added 500 the size is 250 + 500 = 750, and Maximum -1 brings it back to the current
        // 400. A Minimum of 9000 still ends at MaxRowHeight, so the absolute cap wins over the
        // requested floor.
        EXPECT_EQ(ApplyAutofitLimits(250, 400, o, MaxRowHeight), c.Expected) << c.Minimum << " " << c.Maximum;
    }
}

// Three rows of 300 give 900 and the block needs 1000, so 100 is lacking. Mode 11 spreads it as
// 33, 33 and 34, with the remainder in the last row. Modes 4 and 6 give it all to the first of
// three rows, modes 1 and 8 to the last.
TEST(Autofit, MergedBlocksShareWhatTheyLack) {
    struct Case {
        std::int32_t Mode;
        std::vector<int> Heights;
    };
    for (const Case& c : {Case{11, {333, 333, 334}}, Case{1, {300, 300, 400}}, Case{4, {400, 300, 300}},
                          Case{6, {400, 300, 300}}, Case{8, {300, 300, 400}}}) {
        TCellWorkbookStub book;
        TCellList cells(&book.Globals);
        for (int r = 0; r < 3; ++r)
            cells.EnsureRowRecord(r).SetHeight(300);
        TFakeMeasurer m;
        m.Blocks = {{0, 2, 1000}};
        TAutofitOptions o;
        o.MergedMode = c.Mode;
        o.Minimum = -1; // rows never shrink below what they have
        AutofitRows(cells, m, 0, 2, 0, -1, o, false);
        std::vector<int> heights;
        for (int r = 0; r < 3; ++r)
            heights.push_back(cells.GetRowHeight(r, false));
        EXPECT_EQ(heights, c.Heights) << "mode " << c.Mode;
    }
    // 11 is a valid mode and 12 is refused with an error instead of being clamped.
    EXPECT_ENGINE_ERROR(GetMergedAutofitTarget(12, 3), TEngineError::ParameterOutOfRange);
}

// 70000 doesn't fit the largest width of 0xFFFF (65535) and is cut to it, while 1000 passes
// unchanged.
TEST(Autofit, ColumnWidthsAreCapped) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    TColInfoList columns(&book.Globals, false);
    cells.SetValue(0, 0, 0, TCellValue(u"wide"));
    cells.SetValue(1, 1, 0, TCellValue(u"narrow"));
    TFakeMeasurer m;
    m.Sizes[{0, 0}] = 70000;
    m.Sizes[{1, 1}] = 1000;
    AutofitCols(cells, columns, m, 0, 2, 0, -1, TAutofitOptions{}, false);
    EXPECT_EQ(columns.FindRun(0)->Width, 0xFFFF);
    EXPECT_EQ(columns.FindRun(1)->Width, 1000);
    EXPECT_EQ(columns.FindRun(2), nullptr); // nothing measured: left alone
}

// Flagged-only autofit: each row (column) takes its own stored options over the call's; flag 2
// alone lets the merged cells of a row take part while the row keeps its height.
TEST(Autofit, FlaggedRowsAndColumnsUseTheirOwnOptions) {
    TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    TFakeMeasurer m;
    // One row of the table: the options stored on the sheet row and the height expected after the
    // call. A stored 0 counts as not set, so the call's value applies for that option alone: row 0
    // gets 1530 * 0.5 = 765 plus the call's 10.
    struct Row {
        bool Flag1, Flag2;
        std::int32_t Maximum, Added;
        double Factor;
        std::int32_t Expected;
    };
    // Measured 1530 twips each; the call adds 10 and gives merged blocks to their last row.
    const Row rows[] = {
        {true, false, 0, 0, 0.5, 775}, // its own factor
        {true, false, 0, 0, 0, 1540},  // nothing stored: the call's options
        {true, false, 500, 0, 0, 500}, // its own maximum
        {false, true, 0, 20, 0, 300},  // flag 2: measured for its merged cells only
        {false, false, 0, 0, 0, 1720}, // unflagged, but the last row of row 3's merged block (+1400, row 3's +20)
        {false, false, 0, 0, 0, 300},  // unflagged
    };
    for (std::int32_t r = 0; r < 6; ++r) {
        cells.SetValue(r, 0, 0, TCellValue(1.0));
        cells.EnsureRowRecord(r).SetHeight(300);
        m.Sizes[{r, 0}] = 1530;
        const Row& row = rows[r];
        if (row.Flag1) cells.SetRowAutofitOptions(r, true, false, row.Maximum, 0, row.Added, row.Factor);
        if (row.Flag2) cells.SetRowAutofitOptions(r, true, true, row.Maximum, 0, row.Added, row.Factor);
    }
    // Rows 3 and 4 have 600 together and lack 1400. Mode 1 gives that to row 4, and row 3's stored
    // 20 replaces the call's 10: 300 + 1400 + 20 = 1720.
    m.Blocks = {{3, 4, 2000}};
    TAutofitOptions call;
    call.Added = 10;
    call.MergedMode = 1;
    AutofitRows(cells, m, 0, 5, 0, -1, call, true, true);
    for (std::int32_t r = 0; r < 6; ++r)
        EXPECT_EQ(cells.GetRowHeight(r, false), rows[r].Expected) << "row " << r;

    TColInfoList columns(&book.Globals, false);
    TFakeMeasurer widths;
    for (std::int32_t c = 0; c < 3; ++c) {
        cells.SetValue(0, c, 0, TCellValue(1.0));
        widths.Sizes[{0, c}] = 3000;
    }
    // 3000 * 0.5 plus the call's 10 gives 1510.
    columns.SetColAutofit(0, true, 0.5, 0, 0, 0, false); // its own factor
    columns.SetColAutofit(1, true, 0.5, 0, 0, 0, true);  // merged cells only
    AutofitCols(cells, columns, widths, 0, 2, 0, -1, call, false, true);
    EXPECT_EQ(columns.FindRun(0)->Width, 1510);
    // This measurer has no merged blocks, so a column flagged for merged cells only gets no width,
    // just like the unflagged column 2.
    EXPECT_EQ(columns.FindRun(1), nullptr);
    EXPECT_EQ(columns.FindRun(2), nullptr);
}

namespace {

using namespace sorvelin::engine;

// Autofit through the workbook object measures the text as shown: each line as high as the largest font
// of its runs, and a rotated text by the box it turns into.
TEST(XlsFileAutofitShownText, RichRunsAndRotationSizeTheRow) {
    // The factory is shared by the whole process, so one already set is kept. The assertions
    // compare heights with each other or with a measured width, not with fixed numbers.
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TDvrFont big = file.GetFormat(0).Font;
    // Size20 is in twentieths of a point, so 400 is 20 points.
    big.Size20 = 400;
    // The run starts at character 6, the B after "small ", so only the second word is large.
    const TRTFRun runs[] = {TRTFRun::Create(6, big)};
    file.SetCellValue(1, 1, TCellValue(TRichString::CreateWithRuns(u"small BIG", runs)), 0);
    TDvrFormat whole = file.GetFormat(0);
    whole.Font = big;
    // The same text, all in the large font, gives the height that the mixed text in row 1 has to
    // match.
    file.SetCellString(2, 1, u"small BIG", file.AddFormat(whole));
    file.SetCellString(3, 1, u"small", 0);
    TDvrFormat turned = file.GetFormat(0);
    turned.Rotation = 90;
    const std::u16string text = u"a text turned upright";
    file.SetCellString(4, 1, text, file.AddFormat(turned));
    // Rows are 1-based on the workbook object, unlike in the cell list tests above.
    file.AutofitRows(1, 4, TAutofitOptions());
    EXPECT_EQ(file.GetRowHeight(1), file.GetRowHeight(2));
    EXPECT_GT(file.GetRowHeight(1), file.GetRowHeight(3));
    const TDvrFont font = file.GetFormat(0).Font;
    const double width =
        CreateUIFontWithFallback(font.Name, ExcelMetrics::UIFontStyle(font), font.Size20 / 20.0)->StringWidth(text, 96);
    // Turned by 90 degrees, the text's width becomes the row's height. At 96 pixels per inch a
    // pixel is 1440 / 96 = 15 twips, so a width of 100 would give 1500.
    EXPECT_EQ(file.GetRowHeight(4), std::lround(width * 15));
}

} // namespace
