#pragma once
// What one formula cell does when the recalculation driver asks it to
// calculate: its calculating and calculated flags, circular references, the
// element an array-formula cell takes from the array result, how the result is
// stored (rounded for precision as displayed), the state kept while a data
// table is evaluated, and evaluation failures turned into error results.
//
// The cell store's formula record implements ICalcFormulaCell and the workbook
// object ICalcWorkbook; the calculation itself lives here so that it works on
// the evaluator's values without going through the model.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/formulas/eval/FormulaEvaluator.h"
#include "engine/foundation/CellValue.h"

namespace sorvelin::engine {

class IFormatWorkbook;

// The state of one formula evaluation run (a recalculation or a one-off
// evaluation): its evaluators, and the abort and circular-reference flags.
class TCalcState {
public:
    // One evaluator per nesting level: a cell read while another evaluates may
    // calculate its own formula first. Kept for the whole run.
    TFormulaEvaluator& AcquireEvaluator();
    void ReleaseEvaluator() { --FDepth; }

    // Set by whoever stops the run: every formula calculated afterwards gives #N/A.
    bool Aborted = false;
    // A circular reference was met (with iteration on, or while collecting unsupported formulas).
    bool CircularReference = false;
    // The data-table context formulas are calculated in (all zero outside a table).
    std::array<std::int32_t, 3> WhatIfKey{};
    // Array budget of the evaluators (TFormulaEvaluator::ArrayBudget); 0 keeps theirs.
    std::int64_t ArrayBudget = 0;

private:
    std::vector<std::unique_ptr<TFormulaEvaluator>> FEvaluators;
    std::size_t FDepth = 0;
};

// A formula's own result and flags while a data table is evaluated.
struct TWhatIfData {
    std::array<std::int32_t, 3> Key{};
    bool Calculated = false;
    bool Calculating = false;
    // As the formula record's own flag: calculated from a value that was not there yet.
    bool Deferred = false;
    TCellValue Result;
};

// The result of an array formula, evaluated once for its whole block and read
// by every cell of the block: the part of the array the block shows, its texts
// owned here. Dropped whenever the block's cells become uncalculated.
struct TArrayBlockResult {
    // Size of the block the array formula fills.
    std::int32_t BlockRows = 1, BlockCols = 1;
    bool Calculated = false;
    bool Calculating = false;
    // A cell of the block is evaluated alone while the block is (CalculateFormula).
    bool ElementCalculating = false;
    // The formula cannot be evaluated here: the block's cells keep their stored results.
    bool KeepStored = false;
    // The kept result: an array (Kept) or a scalar.
    TEvalValue Value;
    TEvalArray Kept;
    std::deque<std::u16string> Texts;
    // Keeps what the block's cells can read of an evaluation result.
    void Keep(const TEvalValue& result);
};

// The data-table context of a formula: a first or second key part of 0 or less
// frees the data; a new or different key starts fresh data; the same key keeps it.
void SetWhatIfKey(std::unique_ptr<TWhatIfData>& data, std::int32_t a, std::int32_t b, std::int32_t c);

class ICalcWorkbook {
public:
    virtual ~ICalcWorkbook() = default;
    virtual bool GetCalcIterate() = 0;
    virtual bool GetPrecisionAsDisplayed() = 0;
    virtual bool GetCollectingUnsupportedFormulas() = 0;
    virtual void AddUnsupportedFormula(std::int32_t kind, std::u16string_view functionName) = 0;
    virtual bool Dates1904() = 0;
    virtual const IFormatWorkbook* FormatWorkbook() = 0;
};

class ICalcFormulaCell {
public:
    virtual ~ICalcFormulaCell() = default;
    // The what-if-aware flags: those of the data-table data while the formula has some.
    virtual bool IsUpToDate() = 0;
    virtual void SetUpToDate(bool value) = 0;
    virtual bool IsBeingCalculated() = 0;
    virtual void SetBeingCalculated(bool value) = 0;
    // The compiled formula of the cell.
    virtual const TCompiledFormula& Program() = 0;
    // For a cell of an array formula: the anchor cell, the array's size and its
    // program; false for an ordinary formula.
    virtual bool GetArrayAnchor(std::int32_t& anchorRow, std::int32_t& anchorCol, const TCompiledFormula*& program) = 0;
    // Where the block's result is kept between its cells; null evaluates the
    // array again for every cell (inside a data table, where cells differ).
    virtual TArrayBlockResult* ArrayBlock() { return nullptr; }
    // The cell's effective number format (for precision as displayed).
    virtual std::u16string GetNumberFormat() = 0;
    // Stores a result: into the data-table data when there is some, else into the cell.
    virtual void StoreResult(const TCellValue& value) = 0;
    // The data-table data for keeping while the cell is evaluated, and putting back.
    virtual std::unique_ptr<TWhatIfData> CloneWhatIfData() = 0;
    virtual void ReplaceWhatIfData(std::unique_ptr<TWhatIfData> data) = 0;
};

// Calculates the cell in the context (which gives the cell's sheet, row and column).
void CalculateFormula(ICalcFormulaCell& cell, ICalcWorkbook& workbook, IEvalContext& context, TCalcState& state);

// Reduces a result for storing: an array gives its [0, 0] element (#N/A
// without elements), a reference its value; other values stay.
TEvalValue FormulaValueToSingle(TFormulaEvaluator& ev, const TEvalValue& value);
// The element of an array result for a cell at (row, column) of the array's
// range: a one-row array repeats its row, a one-column array its column;
// outside the array #N/A. A scalar is the same in every cell.
TEvalValue ArrayElementAt(const TEvalValue& value, std::int32_t row, std::int32_t column);
// The cell value a result is stored as: an infinite or NaN number becomes
// #NUM!, empty and missing become 0, references #N/A; texts are copied.
TCellValue ResultToCellValue(const TEvalValue& value);
// Precision as displayed: the number rounded to the decimals its format shows.
// No format, or a section the format does not write, leaves it; no section at
// all gives the text of 19 "#".
TCellValue RoundToDisplayedPrecision(double x, std::u16string_view format);
// The result a formula stores, after precision as displayed when asked.
TCellValue ResultForStoring(const TEvalValue& value, bool precisionAsDisplayed, std::u16string_view format);

} // namespace sorvelin::engine
