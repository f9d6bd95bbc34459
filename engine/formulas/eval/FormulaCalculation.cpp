/*
 * Takes one formula cell from uncalculated to a stored result. CalculateFormula first settles
 * aborted runs and circular reads, then evaluates the cell's own program or, for an array formula,
 * the one shared by its block. The value is cut down to one element and turned into a cell value
 * for storing. Nested calculations share one TCalcState, which hands out evaluators in stack
 * order, so each acquire must be matched by a release, also when an exception passes. Arrays and
 * texts in a result belong to the evaluator, so what outlives it is copied.
 */
#include "engine/formulas/eval/FormulaCalculation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/formats/FormatSections.h"
#include "engine/formulas/eval/EvalCoerce.h"
#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

TFormulaEvaluator& TCalcState::AcquireEvaluator() {
    // The depth is the index of the next free evaluator: the first formula gets number 0, a
    // formula it reads gets number 1. Each evaluator is held by pointer, so growing the list
    // leaves references already handed out valid.
    if (FDepth == FEvaluators.size()) FEvaluators.push_back(std::make_unique<TFormulaEvaluator>());
    TFormulaEvaluator& evaluator = *FEvaluators[FDepth++];
    if (ArrayBudget > 0) evaluator.ArrayBudget = ArrayBudget;
    return evaluator;
}

void SetWhatIfKey(std::unique_ptr<TWhatIfData>& data, std::int32_t a, std::int32_t b, std::int32_t c) {
    if (a <= 0 || b <= 0) {
        data.reset();
        return;
    }
    const std::array<std::int32_t, 3> key{a, b, c};
    if (!data || data->Key != key) {
        data = std::make_unique<TWhatIfData>();
        data->Key = key;
    }
}

TEvalValue FormulaValueToSingle(TFormulaEvaluator& ev, const TEvalValue& value) {
    if (value.Kind == TEvalKind::Array) {
        if (value.Arr->Rows == 0 || value.Arr->Cols == 0) return TEvalValue::Error(TEvalError::NA);
        return value.Arr->At(0, 0);
    }
    if (value.IsRef()) return ev.ToScalar(value);
    return value;
}

TEvalValue ArrayElementAt(const TEvalValue& value, std::int32_t row, std::int32_t column) {
    if (value.Kind != TEvalKind::Array) return value;
    const TEvalArray& a = *value.Arr;
    if (row < 0 || column < 0 || a.Rows == 0 || a.Cols == 0) return TEvalValue::Error(TEvalError::NA);
    // In a 1 by 3 array, (4, 2) reads element (0, 2), as the one row repeats, while (4, 3) lies
    // past the columns and gives #N/A.
    const std::int32_t r = a.Rows == 1 ? 0 : row, c = a.Cols == 1 ? 0 : column;
    if (r >= a.Rows || c >= a.Cols) return TEvalValue::Error(TEvalError::NA);
    return a.At(r, c);
}

namespace {

// Copies a text into the deque, whose existing elements stay in place as more are added at the
// end, so views of earlier texts remain valid. References and nested arrays become #N/A, since
// they would still depend on the evaluation that made them.
TEvalValue KeepValue(const TEvalValue& v, std::deque<std::u16string>& texts) {
    if (v.Kind != TEvalKind::Text)
        return v.IsRef() || v.Kind == TEvalKind::Array ? TEvalValue::Error(TEvalError::NA) : v;
    texts.emplace_back(v.Str);
    return TEvalValue::Text(texts.back());
}

} // namespace

void TArrayBlockResult::Keep(const TEvalValue& result) {
    Texts.clear();
    if (result.Kind != TEvalKind::Array) {
        Kept = TEvalArray();
        Value = KeepValue(result, Texts);
        return;
    }
    // Only the part inside the block is ever read; a single row or column
    // stays single, as it repeats across the block.
    const TEvalArray& a = *result.Arr;
    // With BlockRows 3, a 10 by 1 result keeps 3 rows, and a 2 by 1 result keeps 2, so the third
    // cell later gets #N/A from ArrayElementAt.
    Kept.Rows = a.Rows <= 1 ? a.Rows : std::min(a.Rows, std::max(BlockRows, 1));
    Kept.Cols = a.Cols <= 1 ? a.Cols : std::min(a.Cols, std::max(BlockCols, 1));
    Kept.Items.clear();
    Kept.Items.reserve(static_cast<std::size_t>(Kept.Rows) * static_cast<std::size_t>(Kept.Cols));
    for (std::int32_t r = 0; r < Kept.Rows; ++r)
        for (std::int32_t c = 0; c < Kept.Cols; ++c)
            Kept.Items.push_back(KeepValue(a.At(r, c), Texts));
    // Value points at Kept inside this same object, so it holds only while the object stays where
    // it is and Kept is not refilled.
    Value = TEvalValue::ArrayOf(&Kept);
}

TCellValue ResultToCellValue(const TEvalValue& value) {
    switch (value.Kind) {
    case TEvalKind::Number:
        if (!std::isfinite(value.Num)) return TCellValue::CreateError(TEvalError::Num);
        return TCellValue(value.Num);
    case TEvalKind::Bool:
        return TCellValue(value.Num != 0);
    case TEvalKind::Text:
        return TCellValue(std::u16string(value.Str));
    case TEvalKind::Error:
        return TCellValue::CreateError(value.Err);
    case TEvalKind::Empty:
    case TEvalKind::Missing:
        return TCellValue(0.0);
    default:
        return TCellValue::CreateError(TEvalError::NA);
    }
}

// Finds the section of the format that applies to x and counts the digit places after its point,
// plus two for each percent sign. With section text 0.00% and x 0.12346 that is 2 + 2, so x is
// rounded to 4 decimals, 0.1235.
TCellValue RoundToDisplayedPrecision(double x, std::u16string_view format) {
    if (format.empty()) return TCellValue(x);
    const TFormatSections sections(format);
    bool suppressMinus = false;
    const std::int32_t index = sections.SelectSection(x, suppressMinus);
    // This must come before the range test below, which would return the number unchanged for the
    // same index.
    if (index == sections.SectionCount + 1) return TCellValue(std::u16string(19, u'#'));
    if (index < 0 || index >= sections.SectionCount || index > TFormatSections::TextSlot ||
        !sections.Defined[static_cast<std::size_t>(index)])
        return TCellValue(x);
    const std::u16string& text = sections.Sections[static_cast<std::size_t>(index)].Text;
    int decimals = 0, percents = 0;
    bool afterDot = false, anyDigit = false;
    for (char16_t c : text) {
        if (c == u'.') {
            decimals = 0;
            afterDot = true;
        } else if (c == u'#' || c == u'0') {
            anyDigit = true;
            if (afterDot) ++decimals;
        } else if (c == u'%') {
            percents += 2;
        }
    }
    // A section without digit places, such as a date pattern, says nothing about decimals, so the
    // number stays as it is.
    if (!anyDigit) return TCellValue(x);
    return TCellValue(EvalRound(x, decimals + percents));
}

TCellValue ResultForStoring(const TEvalValue& value, bool precisionAsDisplayed, std::u16string_view format) {
    if (precisionAsDisplayed && value.Kind == TEvalKind::Number && std::isfinite(value.Num))
        return RoundToDisplayedPrecision(value.Num, format);
    return ResultToCellValue(value);
}

namespace {

bool IsMathError(const std::exception& e) {
    return dynamic_cast<const std::domain_error*>(&e) || dynamic_cast<const std::range_error*>(&e) ||
           dynamic_cast<const std::overflow_error*>(&e) || dynamic_cast<const std::underflow_error*>(&e);
}

// A cell of an array formula read while its block is evaluated (a cell the block reads reads it
// back) takes its own element, the formula evaluated for that cell alone as a cell formula: its
// ranges meet the cell's row or column, as the array's element-by-element result does there. Only
// a cell that reads itself through that is circular. The cell stays uncalculated: the block's
// result replaces it once the block is done.
bool CalculateElementAlone(ICalcFormulaCell& cell, ICalcWorkbook& workbook, IEvalContext& context, TCalcState& state) {
    std::int32_t anchorRow = 0, anchorCol = 0;
    const TCompiledFormula* program = nullptr;
    if (!cell.GetArrayAnchor(anchorRow, anchorCol, program) || !program) return false;
    TArrayBlockResult* block = cell.ArrayBlock();
    // Applies only while the block is being evaluated and no element of it is already evaluated
    // alone; a second such read falls through and is handled as circular.
    if (!block || !block->Calculating || block->Calculated || block->ElementCalculating) return false;
    struct TElement {
        TArrayBlockResult& Block;
        TCalcState& State;
        ~TElement() {
            Block.ElementCalculating = false;
            State.ReleaseEvaluator();
        }
    } element{*block, state};
    block->ElementCalculating = true;
    TFormulaEvaluator& evaluator = state.AcquireEvaluator();
    // For A1:A3*2 filling C1:C3, a read of C2 meets the range in row 2 and gives A2*2 instead of
    // the whole array.
    const TEvalValue result = evaluator.Evaluate(*program, context, TEvalMode::Value);
    if (!evaluator.CannotEvaluate())
        cell.StoreResult(ResultForStoring(FormulaValueToSingle(evaluator, result), workbook.GetPrecisionAsDisplayed(),
                                          cell.GetNumberFormat()));
    return true;
}

} // namespace

void CalculateFormula(ICalcFormulaCell& cell, ICalcWorkbook& workbook, IEvalContext& context, TCalcState& state) {
    if (cell.IsUpToDate()) return;
    if (state.Aborted) {
        cell.StoreResult(TCellValue::CreateError(TEvalError::NA));
        cell.SetUpToDate(true);
        cell.SetBeingCalculated(false);
        return;
    }
    // Goes before the next test: the cell that started the block carries the being-calculated
    // flag, and reading it back would otherwise count as circular.
    if (CalculateElementAlone(cell, workbook, context, state)) return;
    if (cell.IsBeingCalculated()) {
        const bool iterate = workbook.GetCalcIterate();
        // Without iteration the #REF! stored here survives the outer calculation of the same cell,
        // which finds it up to date and skips its own store. With iteration the value already in
        // the cell is what the reader gets.
        if (!iterate) {
            cell.StoreResult(TCellValue::CreateError(TEvalError::Ref));
            workbook.AddUnsupportedFormula(3, u"");
            cell.SetUpToDate(true);
            cell.SetBeingCalculated(false);
        }
        state.CircularReference = iterate || workbook.GetCollectingUnsupportedFormulas();
        return;
    }
    // Set before evaluating, so that a read leading back to this cell is recognised, and before
    // the clone, so that the kept data-table state carries the flag too.
    cell.SetBeingCalculated(true);
    std::unique_ptr<TWhatIfData> kept = cell.CloneWhatIfData();
    TFormulaEvaluator& evaluator = state.AcquireEvaluator();
    struct TRelease {
        TCalcState& S;
        ~TRelease() { S.ReleaseEvaluator(); }
    } release{state};
    auto storeError = [&](std::uint8_t code) {
        cell.ReplaceWhatIfData(std::move(kept));
        cell.StoreResult(TCellValue::CreateError(code));
    };
    try {
        std::int32_t anchorRow = 0, anchorCol = 0;
        const TCompiledFormula* arrayProgram = nullptr;
        if (cell.GetArrayAnchor(anchorRow, anchorCol, arrayProgram) && arrayProgram) {
            TArrayBlockResult* block = cell.ArrayBlock();
            if (block && block->Calculating) {
                // The block's formula reads one of its own cells.
                cell.SetBeingCalculated(false);
                const bool iterate = workbook.GetCalcIterate();
                if (!iterate) {
                    cell.StoreResult(TCellValue::CreateError(TEvalError::Ref));
                    workbook.AddUnsupportedFormula(3, u"");
                    cell.SetUpToDate(true);
                }
                state.CircularReference = iterate || workbook.GetCollectingUnsupportedFormulas();
                return;
            }
            TEvalValue result;
            bool keepStored = false;
            if (block && block->Calculated) {
                result = block->Value;
                keepStored = block->KeepStored;
            } else {
                // Clears the flag also when Evaluate throws; left set, it would make the block's
                // later cells look circular.
                struct TBlockCalculating {
                    TArrayBlockResult* Block;
                    ~TBlockCalculating() {
                        if (Block) Block->Calculating = false;
                    }
                } calculating{block};
                if (block) block->Calculating = true;
                result = evaluator.Evaluate(*arrayProgram, context, TEvalMode::Array);
                keepStored = evaluator.CannotEvaluate();
                if (block) {
                    block->KeepStored = keepStored;
                    // From here on the block's own copy is read, as the evaluator's arrays and
                    // texts are reused by its next evaluation. An aborted run leaves the block
                    // uncalculated, so its result is not taken over by the other cells.
                    block->Keep(result);
                    block->Calculated = !state.Aborted;
                    result = block->Value;
                }
            }
            cell.ReplaceWhatIfData(std::move(kept));
            // A circular read during the evaluation may already have stored #REF! and marked the
            // cell.
            if (!cell.IsUpToDate() && !keepStored) {
                const TEvalValue element =
                    ArrayElementAt(result, context.CurrentRow() - anchorRow, context.CurrentCol() - anchorCol);
                cell.StoreResult(ResultForStoring(element, workbook.GetPrecisionAsDisplayed(), cell.GetNumberFormat()));
            }
        } else {
            const TEvalValue result = evaluator.Evaluate(cell.Program(), context, TEvalMode::Value);
            cell.ReplaceWhatIfData(std::move(kept));
            // What cannot be evaluated here keeps the result the file stored.
            if (!cell.IsUpToDate() && !evaluator.CannotEvaluate()) {
                const TEvalValue single = FormulaValueToSingle(evaluator, result);
                cell.StoreResult(ResultForStoring(single, workbook.GetPrecisionAsDisplayed(), cell.GetNumberFormat()));
            }
        }
    } catch (const EDevuRerException&) {
        // A formula that fails to evaluate shows an error value, as a spreadsheet does; its tokens stay.
        storeError(TEvalError::NA);
    } catch (const std::exception& e) {
        storeError(IsMathError(e) ? TEvalError::Num : TEvalError::NA);
    }
    // An abort raised during the evaluation overrides whatever was just stored.
    if (state.Aborted) cell.StoreResult(TCellValue::CreateError(TEvalError::NA));
    cell.SetBeingCalculated(false);
    cell.SetUpToDate(true);
}

} // namespace sorvelin::engine
