#pragma once
// Evaluation of parsed formulas. A token list is compiled once into a flat
// program (TCompiledFormula) of stack operations; evaluating runs the program
// against an evaluation context without reading the tokens again. Values that
// are built while evaluating (texts, arrays, reference unions) live in the
// evaluator's arena, which is reused from one formula to the next.
//
//   TCompiledFormula program(tokens);
//   TFormulaEvaluator evaluator;
//   TEvalValue v = evaluator.Evaluate(program, context);   // valid until the next Evaluate
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/formulas/eval/EvalContext.h"
#include "engine/formulas/eval/EvalValue.h"

namespace sorvelin::engine {

class TParsedTokenList;
class TFormulaEvaluator;
class TCellFunctionData;
struct TEvalFunctionDef;

enum class TEvalOpCode : std::uint8_t {
    Const,        // A: constant index
    Ref,          // A: reference index
    Name,         // A: 1-based name index
    Binary,       // A: operator token id (0x03..0x11)
    Unary,        // A: 0x12 plus, 0x13 minus, 0x14 percent
    Function,     // A: function id, B: argument count
    Missing,      // an omitted argument
    Unsupported,  // A: unsupported-formula kind, B: name index (-1 none)
    ToValue,      // the operand on top is used as a value (implicit intersection of a range)
    UserFunction, // B: op index of the name operand (-1 none), C: argument count with the name
    StructRef,    // A: structured reference index
};

struct TEvalOp {
    TEvalOpCode Code;
    // Operand class wanted by the consumer: 0 reference, 1 value, 2 array.
    std::uint8_t Class = 1;
    std::int32_t A = 0;
    std::int32_t B = 0;
    std::int32_t C = 0; // operands an unsupported element consumes
};

// A reference as written: each part absolute, or relative to the formula's cell.
struct TCompiledRef {
    std::int32_t ExternSheet = -1; // -1: the formula's own sheet
    std::int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
    bool Row1Rel = false, Col1Rel = false, Row2Rel = false, Col2Rel = false;
    bool Row1Moves = false, Row2Moves = false; // a row written without "$" (moves when the formula is copied)
    bool IsError = false;
};

// A table reference, resolved against the table each time it is evaluated: the table may grow.
struct TCompiledStructRef {
    std::u16string TableName;
    std::int32_t ExternSheet = -1;
    std::uint8_t Flags = 0;
    std::u16string FirstColumn, LastColumn; // names as written; empty for all columns
    std::int32_t FirstId = -1, LastId = -1;
};

class TCompiledFormula {
public:
    TCompiledFormula() = default;
    // Compiles the tokens; nothing of the list is kept. asReference keeps a
    // reference result as a reference (defined names).
    explicit TCompiledFormula(const TParsedTokenList& tokens, bool asReference = false);
    TCompiledFormula(const TCompiledFormula&) = delete;
    TCompiledFormula& operator=(const TCompiledFormula&) = delete;

    void Compile(const TParsedTokenList& tokens, bool asReference = false);
    bool IsEmpty() const { return FOps.empty(); }
    // A formula that calls SUBTOTAL or AGGREGATE.
    bool HasSubtotal() const { return FHasSubtotal; }
    // The function ids called that the evaluator cannot compute, with their names.
    const std::vector<std::u16string>& UnsupportedNames() const { return FNames; }
    // The cell references and areas as written, in the order the formula names them.
    const std::vector<TCompiledRef>& Refs() const { return FRefs; }

private:
    friend class TFormulaEvaluator;
    std::vector<TEvalOp> FOps;
    std::vector<TEvalValue> FConsts;
    std::deque<std::u16string> FTexts;
    std::deque<TEvalArray> FArrays;
    std::vector<TCompiledRef> FRefs;
    std::vector<TCompiledStructRef> FStructRefs;
    std::vector<std::u16string> FNames;
    std::int32_t FMaxStack = 0;
    bool FHasSubtotal = false;
    // The tokens do not form one expression.
    bool FInvalid = false;
};

// The rows and columns a reference names from a formula at (row, col), a formula moved by movedRows
// rows moving its rows written without "$"; the sheets are left to the caller.
TEvalRef PlaceRef(const TCompiledRef& ref, std::int32_t row, std::int32_t col, std::int32_t movedRows = 0);

// How a result is meant to be used.
enum class TEvalMode : std::uint8_t {
    Value,     // a cell formula: ranges under value operands meet the cell (implicit intersection)
    Array,     // an array formula: ranges under value operands become arrays
    Reference, // the result is wanted as a reference when it is one
};

class TFormulaEvaluator {
public:
    TFormulaEvaluator();
    ~TFormulaEvaluator();
    TFormulaEvaluator(const TFormulaEvaluator&) = delete;
    TFormulaEvaluator& operator=(const TFormulaEvaluator&) = delete;

    // The result; texts and arrays in it stay valid until the next Evaluate on
    // this evaluator. A reference result is read as a value unless the mode asks
    // for references.
    TEvalValue Evaluate(const TCompiledFormula& formula, IEvalContext& context, TEvalMode mode = TEvalMode::Value);

    // ---- used by the worksheet functions ----
    IEvalContext& Context() { return *FContext; }
    TEvalMode Mode() const { return FMode; }
    // A text kept in the arena until the next Evaluate.
    std::u16string_view Keep(std::u16string text);
    // The arrays of one evaluation together hold a bounded number of values:
    // past it the evaluation ends with #NUM!.
    TEvalArray& NewArray(std::int32_t rows, std::int32_t cols);
    const std::vector<TEvalRef>& NewRefList(std::vector<TEvalRef> refs);
    // The value of one cell, or Empty outside the sheet.
    TEvalValue Cell(std::int32_t sheet, std::int32_t row, std::int32_t col);
    // A reference clipped to the sheet's used extent (whole columns and rows end there).
    TEvalRef Clip(const TEvalRef& ref);
    // Implicit intersection of a range with the formula's cell; #VALUE! when it misses.
    TEvalValue Intersect(const TEvalRef& ref);
    // A reference or array as an array of values; a scalar as a 1 x 1 array.
    const TEvalArray& ToArray(const TEvalValue& v);
    // The "@" operator: a range gives the cell of it in the formula's row or column (a reference),
    // an array its first element.
    TEvalValue ImplicitIntersection(const TEvalValue& v);
    // Scalar for a value operand (implicit intersection or array element [0,0]).
    TEvalValue ToScalar(const TEvalValue& v);
    // Reports a function or formula element that cannot be evaluated here: the formula's cell
    // then keeps the result its file stored (CannotEvaluate).
    void ReportUnevaluable(std::int32_t kind, std::u16string_view name);
    // The last Evaluate met something it cannot evaluate.
    bool CannotEvaluate() const { return FCannotEvaluate; }
    // A cell's formula evaluated as if it were copied rows down (its relative references
    // move with it; it then stands at row, col), with the names listed (1-based indexes)
    // standing for the values given: a computed criterion for one database record. #VALUE!
    // while another formula is evaluated moved.
    TEvalValue EvaluateMoved(const TCompiledFormula& formula, std::int32_t row, std::int32_t col, std::int32_t rows,
                             const std::vector<std::pair<std::int32_t, TEvalValue>>& boundNames);
    // Defined-name formulas compiled once per evaluator.
    const TCompiledFormula* NameProgram(std::int32_t nameIndex);
    // The value of a defined name (1-based index) as a formula using it reads it: #NAME? for
    // a name without a formula, #REF! for one that refers to itself.
    TEvalValue NameValue(std::int32_t nameIndex);
    // Nesting depth of SUBTOTAL/AGGREGATE being evaluated; while it is above 0
    // cells with those functions read as empty, and hidden rows too when asked.
    std::int32_t SubtotalDepth = 0;
    bool SkipHiddenRows = false;
    // The values the arrays of one evaluation may hold together: past it the
    // formula gives #NUM!, so that chained operations over huge ranges stay
    // bounded in time and memory.
    static constexpr std::int64_t DefaultArrayBudget = 16 * 1024 * 1024;
    std::int64_t ArrayBudget = DefaultArrayBudget;

private:
    TEvalValue Run(const TCompiledFormula& formula);
    TEvalValue RefValue(const TCompiledRef& ref);
    // A defined name of a linked workbook evaluated in that workbook's context.
    TEvalValue LinkedNameValue(IEvalContext& linked, std::int32_t nameIndex, std::int32_t sheetBase);
    TEvalValue StructRefValue(const TCompiledStructRef& ref);
    TEvalValue CallFunction(const TEvalFunctionDef& def, std::vector<TEvalValue>& s, std::size_t base,
                            std::int32_t argc, const TCellFunctionData* data);
    std::u16string UserFunctionName(const TCompiledFormula& formula, std::int32_t nameOp);
    // A function the program registered and computes itself, called with the values of its arguments.
    bool CallRegisteredFunction(const std::u16string& name, std::vector<TEvalValue>& s, std::size_t base,
                                std::int32_t argc, TEvalValue& result);
    void ResetArena();

    IEvalContext* FContext = nullptr;
    TEvalMode FMode = TEvalMode::Value;
    std::int32_t FDepth = 0;
    bool FCannotEvaluate = false;
    std::vector<TEvalValue> FStack;
    std::deque<std::u16string> FTexts;
    std::deque<TEvalArray> FArrays;
    std::deque<std::vector<TEvalRef>> FRefLists;
    std::size_t FTextsUsed = 0, FArraysUsed = 0, FRefListsUsed = 0;
    std::int64_t FArenaItems = 0;
    std::unordered_map<std::int32_t, std::unique_ptr<TCompiledFormula>> FNamePrograms;
    std::vector<std::int32_t> FBusyNames;
    // While a formula is evaluated moved: where it stands and how many rows it moved.
    bool FMoved = false;
    std::int32_t FMovedRow = 0, FMovedCol = 0, FMovedRows = 0;
    const std::vector<std::pair<std::int32_t, TEvalValue>>* FBoundNames = nullptr;
};

} // namespace sorvelin::engine
