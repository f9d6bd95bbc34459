#pragma once
// Recalculation of a sheet's formulas: the walk over the sheet's formula
// list, circular references collected for iterative calculation, and the
// iteration passes. Evaluating one formula (its flags, circular references,
// errors, the stored result) is the evaluator's job, reached through
// IRecalcWorkbook.
#include <cstdint>
#include <vector>

#include "engine/formulas/eval/FormulaCalculation.h"

namespace sorvelin::engine {

class TCellList;
class TFormulaRecord;

// What the driver asks of the workbook object.
class IRecalcWorkbook {
public:
    virtual ~IRecalcWorkbook() = default;
    // The evaluation caches of one sheet's pass: made before, released after (also on failure).
    virtual void BeginSheetPass() {}
    virtual void EndSheetPass() {}
    virtual bool GetIterativeCalc() = 0;
    virtual std::int32_t GetCalcIterationCount() = 0;
    virtual double GetCalcMaxChange() = 0;
    // 1-based sheet, row and column; unsupported functions are reported against it.
    virtual void SetCurrentCalcCell(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
    // Calculates the formula unless it is calculated already; sets the state's
    // circular-reference flag when it meets one. row and col are 0-based.
    virtual void RecalcFormula(TCellList& cells, TFormulaRecord& formula, std::int32_t row, std::int32_t col,
                               TCalcState& state, std::int32_t sheet) = 0;
};

// Every formula (and its ARRAY record) of the list becomes uncalculated.
void ClearCalcFlags(TCellList& cells);
// Every formula's cached result becomes empty.
void ClearFormulaResults(TCellList& cells);
// Recalculates the formulas of one sheet in list order (sheet 1-based), then
// iterates the circular ones when iterative calculation is on. Formulas
// already calculated (reached earlier through references) are skipped.
void RecalcSheet(TCellList& cells, IRecalcWorkbook& workbook, std::int32_t sheet);
// Every sheet uncalculated, then each recalculated in order.
void RecalcSheets(const std::vector<TCellList*>& sheets, IRecalcWorkbook& workbook);

} // namespace sorvelin::engine
