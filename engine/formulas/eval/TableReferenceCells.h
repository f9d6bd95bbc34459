#pragma once
// The cells a table reference stands for, as at the context's current cell: shared by the evaluator
// and by a recalculation finding what a formula needs before evaluating it.
#include "engine/formulas/eval/FormulaEvaluator.h"

namespace sorvelin::engine {

// A reference to the cells, or the error the reference gives (#REF! for a table that is not there,
// #VALUE! for "this row" outside the table's data).
TEvalValue TableReferenceCells(IEvalContext& context, const TCompiledStructRef& ref);

} // namespace sorvelin::engine
