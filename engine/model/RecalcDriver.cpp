/*
 * Recalculates formulas sheet by sheet, leaving the evaluation of each one to the workbook
 * interface. RecalcSheets clears the calculation flags of every sheet before the first one is
 * calculated, then runs RecalcSheet on each. That pass stamps cell positions into the formula
 * records, walks the formula list once and, with iteration on, repeats the circular formulas until
 * they settle or the pass count runs out. RecalcSheet does not clear flags before its walk, so a
 * caller using it directly must call ClearCalcFlags first, or formulas still marked calculated are
 * skipped.
 */
#include "engine/model/RecalcDriver.h"

#include <cmath>

#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"

namespace sorvelin::engine {

namespace {

// Formula records do not know their cell; one walk over the rows stamps it
// so that the list walk can name each formula's cell.
void StampFormulaPositions(TCellList& cells) {
    if (!cells.GetFormulaCache().First()) return;
    for (std::int32_t r = 0; r < cells.GetCount(); ++r)
        if (TCellAndRowRecordList* row = cells.GetRowList(r))
            for (std::int32_t i = 0; i < row->Count(); ++i)
                if (TFormulaRecord* f = row->GetCell(i).AsFormulaRecord()) {
                    // Positions are stored 0-based; RecalcOne adds 1 for the current-cell report
                    // only.
                    f->Row = r;
                    f->Col = row->GetCell(i).GetCol();
                }
}

void RecalcOne(TCellList& cells, IRecalcWorkbook& workbook, TFormulaRecord& formula, TCalcState& state,
               std::int32_t sheet) {
    workbook.SetCurrentCalcCell(sheet, formula.Row + 1, formula.Col + 1);
    workbook.RecalcFormula(cells, formula, formula.Row, formula.Col, state, sheet);
}

struct TSheetPass {
    IRecalcWorkbook& Workbook;
    explicit TSheetPass(IRecalcWorkbook& workbook) : Workbook(workbook) { Workbook.BeginSheetPass(); }
    ~TSheetPass() { Workbook.EndSheetPass(); }
    TSheetPass(const TSheetPass&) = delete;
    TSheetPass& operator=(const TSheetPass&) = delete;
};

} // namespace

void ClearCalcFlags(TCellList& cells) {
    for (TFormulaRecord* f = cells.GetFormulaCache().First(); f; f = f->Next) {
        f->Calculated = false;
        f->InCalculation = false;
        if (TArrayRecord* array = f->GetArrayRecord()) {
            array->Calculated = false;
            array->BlockResult.reset();
        }
    }
}

void ClearFormulaResults(TCellList& cells) {
    for (TFormulaRecord* f = cells.GetFormulaCache().First(); f; f = f->Next)
        f->SetResult(TSingleFormulaValue());
}

void RecalcSheet(TCellList& cells, IRecalcWorkbook& workbook, std::int32_t sheet) {
    TSheetPass pass(workbook);
    StampFormulaPositions(cells);
    TFormulaCache& list = cells.GetFormulaCache();
    const bool iterate = workbook.GetIterativeCalc();
    std::vector<TFormulaRecord*> circular;

    TFormulaRecord* formula = list.First();
    while (formula) {
        // Nothing of the current record is read after its recalculation: the
        // walk finds its place again through the record before it.
        TFormulaRecord* previous = formula->Prev;
        bool wasCircular;
        {
            TCalcState state;
            RecalcOne(cells, workbook, *formula, state, sheet);
            wasCircular = state.CircularReference;
        }
        if (wasCircular && iterate) circular.push_back(formula);
        // With A, B, C in the list and B just calculated, A's Next gives whatever now stands in
        // B's place, and the walk goes on to C. A null previous means the head was calculated.
        TFormulaRecord* current = previous ? previous->Next : list.First();
        formula = current ? current->Next : nullptr;
    }

    if (circular.empty()) return;
    const std::int32_t passes = workbook.GetCalcIterationCount();
    const double maxChange = workbook.GetCalcMaxChange();
    // Starts at 1 because the walk above was the first pass: a count of 100 allows at most 99
    // more, a count of 1 none.
    for (std::int32_t i = 1; i < passes; ++i) {
        bool converged = true;
        for (TFormulaRecord* f : circular) {
            const TSingleFormulaValue before = f->GetResult();
            // Cleared before each formula, not once per pass, since a formula still flagged as
            // calculated would be skipped.
            ClearCalcFlags(cells);
            TCalcState state;
            RecalcOne(cells, workbook, *f, state, sheet);
            const TSingleFormulaValue& after = f->GetResult();
            // With a maximum change of 0.001, going from 2.5 to 2.6 forces another pass, while 2.5
            // to 2.5004 does not.
            if (before.IsNumber() && after.IsNumber() && std::abs(after.AsNumber() - before.AsNumber()) > maxChange)
                converged = false;
        }
        if (converged) break;
    }
}

void RecalcSheets(const std::vector<TCellList*>& sheets, IRecalcWorkbook& workbook) {
    // A separate loop, because clearing inside the next one would discard results already reached
    // through references from earlier sheets.
    for (TCellList* cells : sheets)
        ClearCalcFlags(*cells);
    for (std::size_t i = 0; i < sheets.size(); ++i)
        RecalcSheet(*sheets[i], workbook, static_cast<std::int32_t>(i + 1));
}

} // namespace sorvelin::engine
