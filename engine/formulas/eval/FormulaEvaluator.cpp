/*
 * Compiles parsed formula tokens into a flat list of postfix operations and runs them on a value
 * stack. Compile puts constants, references and names into side tables that the operations index;
 * Evaluate resets the state of a call, and Run takes the operands of each operation off the stack
 * and leaves its result. References stay unread until Operand, ToArray or ToScalar fetches cells
 * through the context, as the operation's class and the mode ask. Texts, arrays and reference
 * lists made on the way sit in storage reused by the next Evaluate, so a result must be used or
 * copied before then.
 */
#include "engine/formulas/eval/FormulaEvaluator.h"

#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/TableColumnDefinition.h"

#include <algorithm>
#include <cmath>

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/StaticToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/formulas/eval/EvalCoerce.h"
#include "engine/formulas/eval/EvalFunctions.h"
#include "engine/formulas/eval/FormulaCalculation.h"
#include "engine/formulas/eval/TableReferenceCells.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/TableColumnDefinition.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// Rows and columns are zero-based in this code, so the last row is 1048575 and the last column
// 16383.
constexpr std::int32_t FormulaEvaluatorMaxRows = 1048576;
constexpr std::int32_t FormulaEvaluatorMaxCols = 16384;
// Deeper nesting of names and INDIRECT than this is taken as a loop.
constexpr std::int32_t MaxDepth = 64;
// Ranges read as arrays hold at most this many values.
constexpr std::int64_t MaxArrayItems = 4 * 1024 * 1024;
// Thrown when the arrays of one evaluation would pass the budget; caught by Evaluate.
struct TArenaExhausted {};

// Brings a position back onto the sheet. The remainder keeps the sign of v, so with n 16384 a
// column of -1 stays -1 and the addition makes it 16383. The 64-bit parameter lets callers add two
// 32-bit numbers without overflow.
std::int32_t WrapPart(std::int64_t v, std::int32_t n) {
    v %= n;
    if (v < 0) v += n;
    return static_cast<std::int32_t>(v);
}

// Copies a text into the deque and returns a value that refers to that copy, so the deque must
// live as long as the value. Dates become plain numbers, and a kind not listed here becomes an
// empty value.
TEvalValue FromFormulaValue(const TSingleFormulaValue& v, std::deque<std::u16string>& texts) {
    switch (v.Kind()) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
        return TEvalValue::Number(v.Number());
    case TFormulaValueKind::Boolean:
        return TEvalValue::Boolean(v.Number() != 0);
    case TFormulaValueKind::Error:
        return TEvalValue::Error(static_cast<std::uint8_t>(v.Number()));
    case TFormulaValueKind::StringValue:
        texts.push_back(v.Text());
        return TEvalValue::Text(texts.back());
    case TFormulaValueKind::MissingArg:
        return TEvalValue::Missing();
    default:
        return TEvalValue();
    }
}

} // namespace

// ---- compiling ----

TCompiledFormula::TCompiledFormula(const TParsedTokenList& tokens, bool asReference) {
    Compile(tokens, asReference);
}

// Walks the tokens once, in postfix order, and emits at most one operation for each. It simulates
// the stack while doing so, which yields the size Run reserves and shows whether the operands add
// up. A malformed list does not throw: it sets FInvalid, and Run then gives #N/A. The tables are
// cleared first, so an object can be compiled again.
void TCompiledFormula::Compile(const TParsedTokenList& tokens, bool asReference) {
    FOps.clear();
    FConsts.clear();
    FTexts.clear();
    FArrays.clear();
    FRefs.clear();
    FStructRefs.clear();
    FNames.clear();
    FHasSubtotal = false;
    FInvalid = false;
    // For each operand on the stack, the op that starts it (a user-defined call
    // reads its name from its first operand).
    std::vector<std::int32_t> starts;
    std::int32_t depth = 0;
    FMaxStack = 0;
    // Adds an operation and updates the simulated stack. The result starts where its deepest
    // operand started: for A1+2 the starts are 0 and 1, the addition pops both and pushes 0 back.
    // With too few operands the formula is marked invalid, but depth and starts stay usable for
    // the rest of the walk.
    auto pushOp = [&](TEvalOp op, std::int32_t pops, std::int32_t pushes) {
        std::int32_t start = static_cast<std::int32_t>(FOps.size());
        if (depth < pops) FInvalid = true;
        for (std::int32_t i = 0; i < pops && !starts.empty(); ++i) {
            start = starts.back();
            starts.pop_back();
        }
        FOps.push_back(op);
        depth = std::max(0, depth - pops) + pushes;
        FMaxStack = std::max(FMaxStack, depth);
        if (pushes) starts.push_back(start);
    };
    // The arguments still come off the stack, so the operations after this one find their own
    // operands. A name index of -1 means that there is no name to report.
    auto unsupported = [&](std::int32_t kind, std::u16string name, std::int32_t argCount) {
        std::int32_t nameIndex = -1;
        if (!name.empty()) {
            nameIndex = static_cast<std::int32_t>(FNames.size());
            FNames.push_back(std::move(name));
        }
        pushOp({TEvalOpCode::Unsupported, 1, kind, nameIndex, argCount}, argCount, 1);
    };
    // Maps the two class bits of a token id to how its result is handed on: 0 leaves a reference
    // unread, 1 asks for a value, 2 for an array. An id of 0x24 gives 0, 0x44 gives 1 and 0x64
    // gives 2.
    auto classOf = [](std::int32_t id) -> std::uint8_t {
        switch (id & 0x60) {
        case 0x20:
            return 0;
        case 0x60:
            return 2;
        default:
            return 1;
        }
    };

    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        TBaseParsedToken* t = tokens.GetToken(i);
        if (auto* f = dynamic_cast<TBaseFunctionToken*>(t)) {
            const TCellFunctionData& data = f->GetFuncData();
            const std::int32_t argc = f->ArgCount();
            if (data.Id == 344 || data.Id == 515) FHasSubtotal = true;
            if (dynamic_cast<TUserDefinedToken*>(t) || data.Id == 255) {
                // The name of the function is the first operand, a name token.
                std::int32_t nameOp = -1;
                // The size test keeps the index valid when the list holds fewer operands than the
                // call claims; pushOp then marks the formula invalid.
                if (argc > 0 && static_cast<std::int32_t>(starts.size()) >= argc) {
                    const std::int32_t first = starts[starts.size() - static_cast<std::size_t>(argc)];
                    if (FOps[static_cast<std::size_t>(first)].Code == TEvalOpCode::Name) nameOp = first;
                }
                pushOp({TEvalOpCode::UserFunction, 1, 0, nameOp, argc}, argc, 1);
                continue;
            }
            // The call still compiles and is reported when it runs, so a branch of the formula
            // using an unknown function does not stop the rest from compiling.
            if (!FindEvalFunction(data.Id)) {
                unsupported(1, data.Name.empty() ? u"Unknown Function" : data.Name, argc);
                continue;
            }
            if (data.Id == 29 && argc > 0 && static_cast<std::int32_t>(starts.size()) >= argc) {
                // INDEX takes its array from an expression as a whole ((A1:A9=x)*B1:B9), also
                // outside array formulas: the ranges under it are arrays, not intersections.
                const std::size_t at = starts.size() - static_cast<std::size_t>(argc);
                // The first argument covers the operations from its own start up to the start of
                // the second argument, or to the end of the list when there is just one. With
                // starts 0, 5 and 6 these are operations 0 to 4.
                const auto first = static_cast<std::size_t>(starts[at]);
                const std::size_t end = argc > 1 ? static_cast<std::size_t>(starts[at + 1]) : FOps.size();
                // A first argument made of a single operation, such as a plain range, keeps its
                // class. In a longer one just class 1 is raised to 2, so operands that already
                // pass on as references are left alone.
                if (end > first + 1)
                    for (std::size_t k = first; k < end; ++k)
                        if ((FOps[k].Code == TEvalOpCode::Ref || FOps[k].Code == TEvalOpCode::Name) &&
                            FOps[k].Class == 1)
                            FOps[k].Class = 2;
            }
            pushOp({TEvalOpCode::Function, classOf(f->GetId()), data.Id, argc}, argc, 1);
            continue;
        }
        if (auto* d = AsDataToken(t)) {
            FConsts.push_back(FromFormulaValue(d->Value().ToSingle(), FTexts));
            pushOp({TEvalOpCode::Const, 1, static_cast<std::int32_t>(FConsts.size()) - 1, 0}, 0, 1);
            continue;
        }
        if (auto* a = dynamic_cast<TArrayDataToken*>(t)) {
            const TFormulaValueArray2& values = a->Values();
            // The constant added below points at this element, so FArrays has to keep its elements
            // in place as further arrays are added.
            TEvalArray& arr = FArrays.emplace_back();
            arr.Rows = values ? static_cast<std::int32_t>(values->size()) : 0;
            // The first row sets the width. A shorter row is filled up with empty values: after a
            // first row of 3, a row of 2 gets an empty third element.
            arr.Cols = arr.Rows > 0 ? static_cast<std::int32_t>((*values)[0].size()) : 0;
            arr.Items.reserve(static_cast<std::size_t>(arr.Rows) * static_cast<std::size_t>(arr.Cols));
            for (std::int32_t r = 0; r < arr.Rows; ++r)
                for (std::int32_t c = 0; c < arr.Cols; ++c) {
                    const auto& row = (*values)[static_cast<std::size_t>(r)];
                    arr.Items.push_back(static_cast<std::size_t>(c) < row.size()
                                            ? FromFormulaValue(row[static_cast<std::size_t>(c)], FTexts)
                                            : TEvalValue());
                }
            FConsts.push_back(TEvalValue::ArrayOf(&arr));
            pushOp({TEvalOpCode::Const, 2, static_cast<std::int32_t>(FConsts.size()) - 1, 0}, 0, 1);
            continue;
        }
        if (auto* sr = AsStructRefToken(t)) {
            const TStructRefArgs& args = sr->Args();
            FStructRefs.push_back({sr->TableName(), sr->GetExternSheet(), args.Flags, args.FirstColumnName,
                                   args.LastColumnName, args.FirstColumn, args.LastColumn});
            // Class 0 leaves the table reference unread; the operation that consumes it, or
            // Evaluate at the end, decides how to read it.
            pushOp({TEvalOpCode::StructRef, 0, static_cast<std::int32_t>(FStructRefs.size()) - 1, 0}, 0, 1);
            continue;
        }
        if (auto* n = AsNameToken(t)) {
            // A holds the name's index and B its extern sheet; a negative B marks a name used
            // without one, which Run tests for.
            pushOp({TEvalOpCode::Name, classOf(n->GetId()), n->NameIndex(), n->GetExternSheet()}, 0, 1);
            continue;
        }
        if (auto* r = AsBaseRefToken(t)) {
            TCompiledRef ref;
            ref.ExternSheet = r->GetExternSheet();
            ref.IsError = r->IsRefError();
            // Splits positions without a dollar sign into two kinds. Where the token is relative
            // to the cell, the written number is an offset that PlaceRef adds to the formula's
            // position (Rel). Otherwise it is a real position, shifted just when EvaluateMoved
            // asks for moved rows (Moves). Columns have no second kind, as a moved evaluation
            // shifts rows alone.
            const bool rel = r->IsRelativeToCell();
            if (auto* c = AsRefToken(t)) {
                ref.Row1 = ref.Row2 = c->Row();
                ref.Col1 = ref.Col2 = c->Col();
                ref.Row1Rel = ref.Row2Rel = rel && !c->RowAbsolute();
                ref.Row1Moves = ref.Row2Moves = !rel && !c->RowAbsolute();
                ref.Col1Rel = ref.Col2Rel = rel && !c->ColAbsolute();
            } else if (auto* a = AsAreaToken(t)) {
                ref.Row1 = a->Row1();
                ref.Col1 = a->Col1();
                ref.Row2 = a->Row2();
                ref.Col2 = a->Col2();
                ref.Row1Rel = rel && !a->Row1Absolute();
                ref.Col1Rel = rel && !a->Col1Absolute();
                ref.Row2Rel = rel && !a->Row2Absolute();
                ref.Row1Moves = !rel && !a->Row1Absolute();
                ref.Row2Moves = !rel && !a->Row2Absolute();
                ref.Col2Rel = rel && !a->Col2Absolute();
            } else {
                // A reference that is neither a cell nor an area cannot be placed, so RefValue
                // gives #REF! for it.
                ref.IsError = true;
            }
            FRefs.push_back(ref);
            pushOp({TEvalOpCode::Ref, classOf(r->GetId()), static_cast<std::int32_t>(FRefs.size()) - 1, 0}, 0, 1);
            continue;
        }
        const std::int32_t base = t->GetBaseId();
        // The base id itself becomes the operator code: 0x03 to 0x07 calculate, 0x08 joins texts,
        // 0x09 to 0x0E compare, and 0x0F to 0x11 combine references.
        if (base >= 0x03 && base <= 0x11) {
            pushOp({TEvalOpCode::Binary, 1, base, 0}, 2, 1);
            continue;
        }
        if (base >= 0x12 && base <= 0x14) {
            pushOp({TEvalOpCode::Unary, 1, base, 0}, 1, 1);
            continue;
        }
        if (base == 0x16 && dynamic_cast<TMissingArgDataToken*>(t)) {
            pushOp({TEvalOpCode::Missing, 1, 0, 0}, 0, 1);
            continue;
        }
        // TExp_Token is excepted from the skip because it stands for an operand; dropping it would
        // leave the stack one short, so it goes on to the report below.
        if (dynamic_cast<TIgnoreInCalcToken*>(t) && !dynamic_cast<TExp_Token*>(t)) continue; // attributes, parentheses
        if (base == 0x15) continue;
        // Shared and array formula pointers, tables and anything else the
        // evaluator cannot place: the formula element is reported.
        unsupported(0, u"", t->ArgCount());
    }
    // A complete formula leaves exactly one value. Two operands with no operator between them end
    // at depth 2 and are refused.
    if (depth != 1) FInvalid = true;
    // A defined name gives its reference itself; its user decides how to read it.
    if (asReference && !FOps.empty()) {
        // In postfix order the last operation yields the whole result, so changing its class alone
        // is enough; references deeper in the name's formula are still read as usual.
        TEvalOp& root = FOps.back();
        if (root.Code == TEvalOpCode::Ref || root.Code == TEvalOpCode::Name || root.Code == TEvalOpCode::Function)
            root.Class = 0;
    }
}

// ---- evaluator ----

TFormulaEvaluator::TFormulaEvaluator() = default;
TFormulaEvaluator::~TFormulaEvaluator() = default;

// Just the counters go back to zero. The strings, arrays and lists stay allocated for reuse, which
// is why values from the previous evaluation must not be read after this.
void TFormulaEvaluator::ResetArena() {
    FTextsUsed = FArraysUsed = FRefListsUsed = 0;
    FArenaItems = 0;
}

// Stores the text in the next free slot and returns a view of it, valid until the slot is filled
// again after a reset. Functions use it for texts they build, as a value does not own its
// characters.
std::u16string_view TFormulaEvaluator::Keep(std::u16string text) {
    if (FTextsUsed < FTexts.size())
        FTexts[FTextsUsed] = std::move(text);
    else
        FTexts.push_back(std::move(text));
    return FTexts[FTextsUsed++];
}

// Gives an array of empty values, with negative sizes taken as 0. Items are charged to the budget
// before anything is allocated: with a budget of 100 and 90 used, a 4 by 3 array needs 12, more
// than the 10 left, and the throw ends the whole evaluation. Intermediate arrays are not given
// back before the next reset.
TEvalArray& TFormulaEvaluator::NewArray(std::int32_t rows, std::int32_t cols) {
    const std::int64_t items = static_cast<std::int64_t>(std::max(0, rows)) * std::max(0, cols);
    if (items > ArrayBudget - FArenaItems) throw TArenaExhausted();
    FArenaItems += items;
    if (FArraysUsed == FArrays.size()) FArrays.emplace_back();
    TEvalArray& a = FArrays[FArraysUsed++];
    a.Rows = std::max(0, rows);
    a.Cols = std::max(0, cols);
    // Overwrites whatever the slot held in an earlier evaluation; callers such as ToArray rely on
    // untouched items being empty.
    a.Items.assign(static_cast<std::size_t>(a.Rows) * static_cast<std::size_t>(a.Cols), TEvalValue());
    return a;
}

// Moves the list into storage that outlives the calling operation, since a value of kind RefList
// holds just a pointer to it.
const std::vector<TEvalRef>& TFormulaEvaluator::NewRefList(std::vector<TEvalRef> refs) {
    if (FRefListsUsed == FRefLists.size()) FRefLists.emplace_back();
    FRefLists[FRefListsUsed] = std::move(refs);
    return FRefLists[FRefListsUsed++];
}

// The single way this code reads a cell. Positions off the sheet read as empty instead of failing.
// While SubtotalDepth is above 0, cells that hold a subtotal themselves read as empty too, so that
// nested totals are not counted twice.
TEvalValue TFormulaEvaluator::Cell(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    if (row < 0 || col < 0 || row >= FormulaEvaluatorMaxRows || col >= FormulaEvaluatorMaxCols) return TEvalValue();
    if (SubtotalDepth > 0) {
        if (FContext->CellHasSubtotal(sheet, row, col)) return TEvalValue();
        // Hidden rows are left out when SkipHiddenRows is set; otherwise just filtered cells are.
        if (SkipHiddenRows ? FContext->RowHidden(sheet, row) : FContext->CellFiltered(sheet, row, col))
            return TEvalValue();
    }
    return FContext->GetCellValue(sheet, row, col);
}

namespace {

// True for a range from the first row to the last, as A:A is.
bool WholeRows(const TEvalRef& ref) {
    return ref.Row1 == 0 && ref.Row2 == FormulaEvaluatorMaxRows - 1;
}

// True for a range from the first column to the last, as 1:1 is.
bool WholeColumns(const TEvalRef& ref) {
    return ref.Col1 == 0 && ref.Col2 == FormulaEvaluatorMaxCols - 1;
}

// Whole rows and columns end at the used extent; a written range keeps its shape.
TEvalRef ClipToExtent(const TEvalRef& ref, std::int32_t rows, std::int32_t cols) {
    TEvalRef r = ref;
    // With 200 used rows A:A becomes A1:A200. On an empty sheet rows - 1 is -1, and the lower
    // bound of 0 keeps one row, so the range never turns inside out.
    if (WholeRows(r)) r.Row2 = std::max(0, std::min(r.Row2, rows - 1));
    if (WholeColumns(r)) r.Col2 = std::max(0, std::min(r.Col2, cols - 1));
    return r;
}

} // namespace

TEvalRef TFormulaEvaluator::Clip(const TEvalRef& ref) {
    // Only whole rows or columns change; the extent walks the sheet's rows, too dear for every range.
    if ((ref.Rows() <= 1 && ref.Cols() <= 1) || !(WholeRows(ref) || WholeColumns(ref))) return ref;
    // A range over several sheets takes the largest extent among them, so that no sheet loses used
    // cells.
    std::int32_t rows = 0, cols = 0;
    FContext->GetSheetExtent(ref.Sheet1, rows, cols);
    for (std::int32_t s = ref.Sheet1 + 1; s <= ref.Sheet2; ++s) {
        std::int32_t rr = 0, cc = 0;
        FContext->GetSheetExtent(s, rr, cc);
        rows = std::max(rows, rr);
        cols = std::max(cols, cc);
    }
    return ClipToExtent(ref, rows, cols);
}

// Picks the one cell of a range that lies in line with the formula. In row 5 (counted as on the
// sheet) A1:A10 gives A5; in row 12 nothing meets and the result is #VALUE!. A1:E1 works the same
// way by column. A range over several sheets has no single such cell and is refused first.
TEvalValue TFormulaEvaluator::Intersect(const TEvalRef& ref) {
    if (ref.Sheet1 != ref.Sheet2) return TEvalValue::Error(TEvalError::Value);
    if (ref.Row1 == ref.Row2 && ref.Col1 == ref.Col2) return Cell(ref.Sheet1, ref.Row1, ref.Col1);
    // The formula's row or column meets a range on any sheet, not only its own.
    const std::int32_t row = FContext->CurrentRow(), col = FContext->CurrentCol();
    if (ref.Col1 == ref.Col2 && row >= ref.Row1 && row <= ref.Row2) return Cell(ref.Sheet1, row, ref.Col1);
    if (ref.Row1 == ref.Row2 && col >= ref.Col1 && col <= ref.Col2) return Cell(ref.Sheet1, ref.Row1, col);
    // A block of rows and columns meets the formula's row and column at one cell when it spans both.
    if (row >= ref.Row1 && row <= ref.Row2 && col >= ref.Col1 && col <= ref.Col2) return Cell(ref.Sheet1, row, col);
    return TEvalValue::Error(TEvalError::Value);
}

// Gives any value as an array. An array is returned as it is, not copied, and the rest is built in
// the evaluator's storage. Failures come back as a 1 by 1 array holding the error, so callers need
// no separate error path.
const TEvalArray& TFormulaEvaluator::ToArray(const TEvalValue& v) {
    if (v.Kind == TEvalKind::Array) return *v.Arr;
    if (v.Kind == TEvalKind::Ref) {
        if (v.Ref.Sheet1 != v.Ref.Sheet2) {
            TEvalArray& a = NewArray(1, 1);
            a.Items[0] = TEvalValue::Error(TEvalError::Value);
            return a;
        }
        if (v.Ref.IsCell()) {
            TEvalArray& a = NewArray(1, 1);
            a.Items[0] = Cell(v.Ref.Sheet1, v.Ref.Row1, v.Ref.Col1);
            return a;
        }
        // The extent walks the sheet's rows: asked for whole rows or columns, and for ranges
        // big enough that the cells it spares reading outweigh that walk.
        std::int32_t usedRows = FormulaEvaluatorMaxRows, usedCols = FormulaEvaluatorMaxCols;
        const bool whole = WholeRows(v.Ref) || WholeColumns(v.Ref);
        if (whole || static_cast<std::int64_t>(v.Ref.Rows()) * v.Ref.Cols() > 4096)
            FContext->GetSheetExtent(v.Ref.Sheet1, usedRows, usedCols);
        const TEvalRef r = ClipToExtent(v.Ref, usedRows, usedCols);
        // Tested before NewArray, so that an oversized range gives #NUM! as a value, which the
        // formula can still handle, instead of ending the evaluation.
        if (static_cast<std::int64_t>(r.Rows()) * r.Cols() > MaxArrayItems) {
            // Larger than any array the evaluator builds.
            TEvalArray& a = NewArray(1, 1);
            a.Items[0] = TEvalValue::Error(TEvalError::Num);
            return a;
        }
        TEvalArray& a = NewArray(r.Rows(), r.Cols());
        // Past the sheet's used extent every cell is empty, as the array starts.
        const std::int32_t rows = std::min(a.Rows, usedRows - r.Row1);
        // The difference is negative for a range that starts past the used extent: with 100 used
        // rows, A5000:B9000 gives 100 - 4999, the loops do not run and the array stays empty.
        const std::int32_t cols = std::min(a.Cols, usedCols - r.Col1);
        for (std::int32_t i = 0; i < rows; ++i)
            for (std::int32_t j = 0; j < cols; ++j)
                a.At(i, j) = Cell(r.Sheet1, r.Row1 + i, r.Col1 + j);
        return a;
    }
    TEvalArray& a = NewArray(1, 1);
    // A union has no rectangular shape and so becomes #VALUE!; a single value is wrapped
    // unchanged.
    a.Items[0] = v.Kind == TEvalKind::RefList ? TEvalValue::Error(TEvalError::Value) : v;
    return a;
}

// Reduces any value to one item. A reference is intersected with the formula's position, so the
// result depends on the cell being calculated; an array gives its first item, or #VALUE! when it
// has none.
TEvalValue TFormulaEvaluator::ToScalar(const TEvalValue& v) {
    switch (v.Kind) {
    case TEvalKind::Ref:
        return Intersect(v.Ref);
    case TEvalKind::RefList:
        return TEvalValue::Error(TEvalError::Value);
    case TEvalKind::Array:
        if (v.Arr->Rows == 0 || v.Arr->Cols == 0) return TEvalValue::Error(TEvalError::Value);
        return v.Arr->At(0, 0);
    default:
        return v;
    }
}

// Compiles a name the first time it is used. A name without a formula is remembered as null, so
// the context is not asked again. Evaluate does not clear these programs, so they serve later
// evaluations too.
const TCompiledFormula* TFormulaEvaluator::NameProgram(std::int32_t nameIndex) {
    auto it = FNamePrograms.find(nameIndex);
    if (it != FNamePrograms.end()) return it->second.get();
    const TParsedTokenList* tokens = FContext->GetNameFormula(nameIndex);
    std::unique_ptr<TCompiledFormula> program;
    if (tokens) program = std::make_unique<TCompiledFormula>(*tokens, true);
    const TCompiledFormula* p = program.get();
    FNamePrograms.emplace(nameIndex, std::move(program));
    return p;
}

TEvalValue TFormulaEvaluator::LinkedNameValue(IEvalContext& linked, std::int32_t nameIndex, std::int32_t sheetBase) {
    // The name's formula runs in its own workbook: its references, names and
    // extern sheets are that book's. The names compiled here are this book's,
    // so they step aside meanwhile.
    IEvalContext* own = FContext;
    std::unordered_map<std::int32_t, std::unique_ptr<TCompiledFormula>> ownPrograms;
    std::vector<std::int32_t> ownBusy;
    // Both lists must be swapped back on every way out, as name indexes mean different names in
    // the two books. With the busy list set aside, a loop running through both books is not
    // noticed by name; FDepth keeps counting, so the depth limit in Run ends it.
    ownPrograms.swap(FNamePrograms);
    ownBusy.swap(FBusyNames);
    FContext = &linked;
    TEvalValue v;
    try {
        const TCompiledFormula* program = NameProgram(nameIndex);
        v = program ? Run(*program) : TEvalValue::Error(TEvalError::Name);
    } catch (...) {
        FContext = own;
        FNamePrograms.swap(ownPrograms);
        FBusyNames.swap(ownBusy);
        throw;
    }
    FContext = own;
    FNamePrograms.swap(ownPrograms);
    FBusyNames.swap(ownBusy);
    // Its sheets, seen from here, come after this book's own.
    if (v.Kind == TEvalKind::Ref) {
        // With a base of 4, sheet 2 of the linked book becomes sheet 6 here.
        v.Ref.Sheet1 += sheetBase;
        v.Ref.Sheet2 += sheetBase;
    } else if (v.Kind == TEvalKind::RefList && v.Refs) {
        // Shifts a copy, because the list may be shared by other values that must keep their own
        // sheet numbers.
        std::vector<TEvalRef> shifted(*v.Refs);
        for (TEvalRef& r : shifted) {
            r.Sheet1 += sheetBase;
            r.Sheet2 += sheetBase;
        }
        v.Refs = &NewRefList(std::move(shifted));
    }
    return v;
}

// Turns a compiled reference into positions on the sheet. An offset of -1 for a formula in row 0
// wraps to row 1048575; a written row 1 that moves gives row 4 when movedRows is 3. The sheets are
// not set here and have to be filled in by the caller.
TEvalRef PlaceRef(const TCompiledRef& ref, std::int32_t row, std::int32_t col, std::int32_t movedRows) {
    TEvalRef r;
    auto rowOf = [&](std::int32_t written, bool relative, bool moves) {
        if (!relative && !(moves && movedRows)) return written;
        return WrapPart(static_cast<std::int64_t>(written) + (relative ? row : movedRows), FormulaEvaluatorMaxRows);
    };
    r.Row1 = rowOf(ref.Row1, ref.Row1Rel, ref.Row1Moves);
    r.Row2 = rowOf(ref.Row2, ref.Row2Rel, ref.Row2Moves);
    r.Col1 = ref.Col1Rel ? WrapPart(static_cast<std::int64_t>(ref.Col1) + col, FormulaEvaluatorMaxCols) : ref.Col1;
    r.Col2 = ref.Col2Rel ? WrapPart(static_cast<std::int64_t>(ref.Col2) + col, FormulaEvaluatorMaxCols) : ref.Col2;
    // Wrapping, or one fixed and one relative corner, can reverse the corners, while the other
    // code counts on the first not lying past the second.
    if (r.Row1 > r.Row2) std::swap(r.Row1, r.Row2);
    if (r.Col1 > r.Col2) std::swap(r.Col1, r.Col2);
    return r;
}

// Places the reference without reading any cell. A negative extern sheet means the formula's own
// sheet. During EvaluateMoved the moved position takes the place of the context's, which is how
// one program serves many records.
TEvalValue TFormulaEvaluator::RefValue(const TCompiledRef& ref) {
    if (ref.IsError) return TEvalValue::Error(TEvalError::Ref);
    std::int32_t sheet1 = 0, sheet2 = 0;
    if (ref.ExternSheet < 0) {
        sheet1 = sheet2 = FContext->CurrentSheet();
    } else if (!FContext->ResolveExternSheet(ref.ExternSheet, sheet1, sheet2)) {
        return TEvalValue::Error(TEvalError::Ref);
    }
    TEvalRef r = FMoved ? PlaceRef(ref, FMovedRow, FMovedCol, FMovedRows)
                        : PlaceRef(ref, FContext->CurrentRow(), FContext->CurrentCol());
    // The sheets may be written in either order; Clip loops from Sheet1 up to Sheet2 and needs
    // them sorted.
    r.Sheet1 = std::min(sheet1, sheet2);
    r.Sheet2 = std::max(sheet1, sheet2);
    return TEvalValue::Reference(r);
}

// Runs a name's formula in place. The name is on the busy list meanwhile, so a name defined as
// itself plus 1 meets its own index on the second entry and gives #REF! instead of recursing.
TEvalValue TFormulaEvaluator::NameValue(std::int32_t nameIndex) {
    if (std::find(FBusyNames.begin(), FBusyNames.end(), nameIndex) != FBusyNames.end()) {
        FContext->AddUnsupported(3, u"");
        return TEvalValue::Error(TEvalError::Ref);
    }
    const TCompiledFormula* p = NameProgram(nameIndex);
    if (!p) return TEvalValue::Error(TEvalError::Name);
    FBusyNames.push_back(nameIndex);
    const TEvalValue v = Run(*p);
    // An exhausted budget throws past this line; Evaluate empties the list in that case.
    FBusyNames.pop_back();
    return v;
}

// Works out which cells a table reference covers, for the formula at the context's position. Table
// ranges, columns and sheets count from 1, the rows and columns of the result from 0. Rows come
// from the flags and columns from the names; whatever cannot be found gives #REF!.
TEvalValue TableReferenceCells(IEvalContext& context, const TCompiledStructRef& ref) {
    IFormulaWorkbook* book = context.FormulaWorkbook();
    if (!book || ref.ExternSheet >= 0) return TEvalValue::Error(TEvalError::Ref);
    std::u16string name = ref.TableName;
    const std::int32_t current = context.CurrentSheet();
    // A reference inside a table without its name: the table that holds the cell.
    if (name.empty()) name = book->GetTableNameAtCell(current, context.CurrentRow() + 1, context.CurrentCol() + 1);
    ITableDefinition* table = name.empty() ? nullptr : book->GetTableByName(name);
    if (!table) return TEvalValue::Error(TEvalError::Ref);
    const TXlsCellRange range = table->GetRange();
    const std::int32_t sheet = book->GetTableSheetIndex(name);
    if (!range.Valid || sheet < 1) return TEvalValue::Error(TEvalError::Ref);
    // 0-based rows of the header, the data and the totals.
    const std::int32_t top = range.Top - 1, bottom = range.Bottom - 1;
    // For a table in rows 3 to 10 with a header and a totals row, top is 2, bottom 9, and the data
    // runs from 2 + 1 = 3 to 9 - 1 = 8.
    const std::int32_t dataTop = top + (table->GetHasHeaderRow() ? 1 : 0);
    const std::int32_t dataBottom = bottom - (table->GetHasTotalsRow() ? 1 : 0);
    TEvalRef r;
    r.Sheet1 = r.Sheet2 = sheet;
    const std::uint8_t flags = ref.Flags;
    if (flags & TStructRefFlags::ThisRow) {
        const std::int32_t row = context.CurrentRow();
        // "This row" has a meaning just beside the data of the table: on another sheet, or level
        // with the header or totals, it gives #VALUE!.
        if (context.CurrentSheet() != sheet || row < dataTop || row > dataBottom)
            return TEvalValue::Error(TEvalError::Value);
        r.Row1 = r.Row2 = row;
    } else if (flags & TStructRefFlags::All) {
        r.Row1 = top;
        r.Row2 = bottom;
    } else {
        const bool headers = flags & TStructRefFlags::Headers, totals = flags & TStructRefFlags::Totals;
        // No part named at all means the data rows.
        const bool data = (flags & TStructRefFlags::Data) || (!headers && !totals);
        if ((headers && !table->GetHasHeaderRow()) || (totals && !table->GetHasTotalsRow()))
            return TEvalValue::Error(TEvalError::Ref);
        // The parts are taken as one block from the topmost to the lowest. With data in rows 3 to
        // 8, headers alone give 2 to 2, totals alone 9 to 9, and headers with totals 2 to 9, the
        // data between them included.
        r.Row1 = headers ? top : data ? dataTop : dataBottom + 1;
        r.Row2 = totals ? bottom : data ? dataBottom : top;
        // Happens for the data of a table that has no data rows.
        if (r.Row2 < r.Row1) return TEvalValue::Error(TEvalError::Ref);
    }
    r.Col1 = range.Left - 1;
    r.Col2 = range.Right - 1;
    if (!ref.FirstColumn.empty()) {
        auto column = [&](std::int32_t id, const std::u16string& text) {
            // A negative id means that the column is known just by its text, so it is looked up by
            // name first.
            if (id < 0) id = table->GetColumnByName(text, nullptr, sheet).Id;
            return table->GetSheetColumnOfId(id);
        };
        const std::int32_t first = column(ref.FirstId, ref.FirstColumn);
        const std::int32_t last = ref.LastColumn.empty() ? first : column(ref.LastId, ref.LastColumn);
        if (first < 1 || last < 1) return TEvalValue::Error(TEvalError::Ref);
        // The two columns may be named from right to left, so they are sorted before going to
        // zero-based numbers.
        r.Col1 = std::min(first, last) - 1;
        r.Col2 = std::max(first, last) - 1;
    }
    return TEvalValue::Reference(r);
}

TEvalValue TFormulaEvaluator::StructRefValue(const TCompiledStructRef& ref) {
    return TableReferenceCells(*FContext, ref);
}

namespace {

// Null means that the name is not bound, and Run goes on to the name's own formula. The pointer
// leads into the caller's list.
const TEvalValue* BoundNameValue(const std::vector<std::pair<std::int32_t, TEvalValue>>* names, std::int32_t index) {
    if (!names) return nullptr;
    for (const auto& [name, value] : *names)
        if (name == index) return &value;
    return nullptr;
}

// The operand of an operator or value parameter: references become a value
// (implicit intersection) or an array in array mode.
TEvalValue Operand(TFormulaEvaluator& ev, const TEvalValue& v, std::uint8_t cls) {
    if (!v.IsRef()) return v;
    if (v.Kind == TEvalKind::Ref && (cls == 2 || ev.Mode() == TEvalMode::Array)) {
        // A single cell stays a plain value even in array mode, which spares building a 1 by 1
        // array; just class 2 insists on an array.
        if (v.Ref.IsCell() && cls != 2) return ev.Cell(v.Ref.Sheet1, v.Ref.Row1, v.Ref.Col1);
        return TEvalValue::ArrayOf(&ev.ToArray(v));
    }
    return ev.ToScalar(v);
}

// Calculates with two single values. The left operand's error wins over the right one's, and
// errors are passed on before any conversion to numbers is tried.
TEvalValue Arith(std::int32_t op, const TEvalValue& a, const TEvalValue& b) {
    if (a.IsError()) return a;
    if (b.IsError()) return b;
    double x = 0, y = 0;
    std::uint8_t err = TEvalError::None;
    if (!EvalToNumber(a, x, err) || !EvalToNumber(b, y, err)) return TEvalValue::Error(err);
    double r = 0;
    switch (op) {
    case 0x03:
        r = x + y;
        break;
    case 0x04:
        r = x - y;
        break;
    case 0x05:
        r = x * y;
        break;
    case 0x06:
        if (y == 0) return TEvalValue::Error(TEvalError::Div0);
        r = x / y;
        break;
    default:
        // Both cases are caught before pow, which gives 1 for 0^0 and an infinity for 0^-1; the
        // latter would end as #NUM! below instead of #DIV/0!.
        if (x == 0 && y == 0) return TEvalValue::Error(TEvalError::Num);
        if (x == 0 && y < 0) return TEvalValue::Error(TEvalError::Div0);
        r = std::pow(x, y);
        break;
    }
    // Catches overflow, such as 1E308*10, and powers without a real result, such as (-8)^0.5.
    if (!std::isfinite(r)) return TEvalValue::Error(TEvalError::Num);
    return TEvalValue::Number(r);
}

} // namespace

// Applies a joining, comparing or calculating operator to two single values; arrays are taken
// apart by Run beforehand. The codes up to 0x07 go to Arith, which does its own error checks.
static TEvalValue ScalarBinary(TFormulaEvaluator& ev, std::int32_t op, const TEvalValue& a, const TEvalValue& b) {
    if (op <= 0x07) return Arith(op, a, b);
    if (a.IsError()) return a;
    if (b.IsError()) return b;
    if (op == 0x08) {
        std::u16string x, y;
        std::uint8_t err = TEvalError::None;
        if (!EvalToText(a, x, err) || !EvalToText(b, y, err)) return TEvalValue::Error(err);
        // An empty right side leaves the left text as it is; if both are empty, no storage slot is
        // spent.
        if (y.empty()) return x.empty() ? TEvalValue::Text(u"") : TEvalValue::Text(ev.Keep(std::move(x)));
        x += y;
        return TEvalValue::Text(ev.Keep(std::move(x)));
    }
    // The sign alone carries the answer, so the six comparisons share one call.
    const std::int32_t c = EvalCompare(a, b);
    switch (op) {
    case 0x09:
        return TEvalValue::Boolean(c < 0);
    case 0x0A:
        return TEvalValue::Boolean(c <= 0);
    case 0x0B:
        return TEvalValue::Boolean(c == 0);
    case 0x0C:
        return TEvalValue::Boolean(c >= 0);
    case 0x0D:
        return TEvalValue::Boolean(c > 0);
    default:
        return TEvalValue::Boolean(c != 0);
    }
}

// Combines references without reading their cells, so both operands must still be references; a
// plain value gives #VALUE!.
static TEvalValue RefOperator(TFormulaEvaluator& ev, std::int32_t op, const TEvalValue& a, const TEvalValue& b) {
    if (a.IsError()) return a;
    if (b.IsError()) return b;
    if (!a.IsRef() || !b.IsRef()) return TEvalValue::Error(TEvalError::Value);
    std::vector<TEvalRef> list;
    auto add = [&](const TEvalValue& v) {
        if (v.Kind == TEvalKind::Ref)
            list.push_back(v.Ref);
        else
            list.insert(list.end(), v.Refs->begin(), v.Refs->end());
    };
    if (op == 0x10) { // union
        // The lists are simply joined, so cells lying in both operands appear twice.
        add(a);
        add(b);
        TEvalValue v;
        v.Kind = TEvalKind::RefList;
        v.Refs = &ev.NewRefList(std::move(list));
        return v;
    }
    // An intersection or range needs one rectangle on each side and the same sheets. For the
    // intersection, failing that counts as having nothing in common, hence #NULL!.
    if (a.Kind != TEvalKind::Ref || b.Kind != TEvalKind::Ref || a.Ref.Sheet1 != b.Ref.Sheet1 ||
        a.Ref.Sheet2 != b.Ref.Sheet2)
        return TEvalValue::Error(op == 0x0F ? TEvalError::Null : TEvalError::Value);
    TEvalRef r = a.Ref;
    if (op == 0x11) { // range: the smallest rectangle holding both
        r.Row1 = std::min(a.Ref.Row1, b.Ref.Row1);
        r.Col1 = std::min(a.Ref.Col1, b.Ref.Col1);
        r.Row2 = std::max(a.Ref.Row2, b.Ref.Row2);
        r.Col2 = std::max(a.Ref.Col2, b.Ref.Col2);
        return TEvalValue::Reference(r);
    }
    // The larger starts and the smaller ends bound the common part: A1:C3 and B2:D5 share B2:C3.
    // Starts past their ends mean no overlap.
    r.Row1 = std::max(a.Ref.Row1, b.Ref.Row1);
    r.Col1 = std::max(a.Ref.Col1, b.Ref.Col1);
    r.Row2 = std::min(a.Ref.Row2, b.Ref.Row2);
    r.Col2 = std::min(a.Ref.Col2, b.Ref.Col2);
    if (r.Row1 > r.Row2 || r.Col1 > r.Col2) return TEvalValue::Error(TEvalError::Null);
    return TEvalValue::Reference(r);
}

// Element (i, j) of an operand broadcast to a larger shape: a single row or
// column repeats, a position beyond a longer side is #N/A.
static TEvalValue Broadcast(const TEvalValue& v, std::int32_t i, std::int32_t j) {
    if (v.Kind != TEvalKind::Array) return v;
    const TEvalArray& a = *v.Arr;
    const std::int32_t r = a.Rows == 1 ? 0 : i, c = a.Cols == 1 ? 0 : j;
    if (r >= a.Rows || c >= a.Cols) return TEvalValue::Error(TEvalError::NA);
    return a.At(r, c);
}

// Plus returns its operand untouched, so a text stays a text. Minus and percent convert to a
// number first: 50% gives 0.5.
static TEvalValue Unary(TFormulaEvaluator& ev, std::int32_t op, const TEvalValue& a) {
    if (op == 0x12) return a;
    if (a.IsError()) return a;
    double x = 0;
    std::uint8_t err = TEvalError::None;
    if (!EvalToNumber(a, x, err)) return TEvalValue::Error(err);
    return TEvalValue::Number(op == 0x13 ? -x : x / 100);
}

// Finds the name of a user-defined call through the name operation that Compile recorded as its
// first operand. Without such an operation or a workbook the name is empty, and Run reports the
// call as unknown.
std::u16string TFormulaEvaluator::UserFunctionName(const TCompiledFormula& formula, std::int32_t nameOp) {
    if (nameOp < 0) return {};
    const TEvalOp& op = formula.FOps[static_cast<std::size_t>(nameOp)];
    IFormulaWorkbook* book = FContext->FormulaWorkbook();
    if (!book) return {};
    try {
        // Name indexes in the operation count from 1, while these lookups count from 0.
        if (op.B >= 0) return book->GetExternalNameText(op.B, op.A - 1);
        if (INameRecordList* names = book->GetNamedRangesInterface()) return names->GetName(op.A - 1);
    } catch (const Exception&) {
        // A name that cannot be read leaves the call unnamed.
    }
    return {};
}

// Calls a function on the arguments at s[base] onwards, which it converts in place. The first pass
// turns references into what each parameter takes and looks for arrays where one value belongs. If
// there are none, the function runs once; otherwise it runs once for each position of the result
// array.
TEvalValue TFormulaEvaluator::CallFunction(const TEvalFunctionDef& def, std::vector<TEvalValue>& s, std::size_t base,
                                           std::int32_t argc, const TCellFunctionData* data) {
    // Which arguments repeat the call over an array: every value argument of a
    // lifted function, the marked single-value arguments of the others.
    auto repeats = [&](std::int32_t k, TFmReturnType type) {
        if (def.Lifted) return type == TFmReturnType::Value;
        // Bit k of ScalarArgs marks argument k. Arguments from 63 on share the last bit, which
        // also keeps the shift in range.
        return ((def.ScalarArgs >> std::min(k, 63)) & 1) != 0;
    };
    bool anyArray = false;
    for (std::int32_t k = 0; k < argc; ++k) {
        TEvalValue& arg = s[base + static_cast<std::size_t>(k)];
        // Add-in functions have no parameter classes: scalar ones take values,
        // the others keep references for their ranges.
        const TFmReturnType type = data         ? data->GetParamType(k)
                                   : def.Lifted ? TFmReturnType::Value
                                                : TFmReturnType::Reference;
        if (arg.IsRef() && type != TFmReturnType::Reference)
            arg = Operand(*this, arg, type == TFmReturnType::Array ? 2 : 1);
        if (arg.Kind == TEvalKind::Array && repeats(k, type)) anyArray = true;
    }
    // IF with a single condition gives the branch it chooses whole, whatever its shape.
    if (&def == FindEvalFunction(1) && argc >= 1 && s[base].Kind != TEvalKind::Array) anyArray = false;
    // A call without arguments passes null, as the stack may have no element at base.
    if (!anyArray) return def.Fn(*this, argc ? &s[base] : nullptr, argc);
    // The result takes the largest number of rows and of columns among the repeated arguments: a 3
    // by 1 and a 1 by 2 argument give 3 by 2.
    std::int32_t rows = 1, cols = 1;
    std::uint64_t repeated = 0;
    for (std::int32_t k = 0; k < argc; ++k) {
        TEvalValue& arg = s[base + static_cast<std::size_t>(k)];
        const TFmReturnType type = data ? data->GetParamType(k) : TFmReturnType::Value;
        if (!repeats(k, type)) continue;
        // The mask has room for 64 arguments; for later ones the loop below asks repeats again.
        if (k < 64) repeated |= std::uint64_t{1} << k;
        // A range given where one value belongs (the branches of IF) follows the array.
        if (arg.Kind == TEvalKind::Ref) arg = TEvalValue::ArrayOf(&ToArray(arg));
        if (arg.Kind != TEvalKind::Array) continue;
        rows = std::max(rows, arg.Arr->Rows);
        cols = std::max(cols, arg.Arr->Cols);
    }
    // Returning here makes just this call give #NUM!, where a refused NewArray would end the whole
    // evaluation.
    if (static_cast<std::int64_t>(rows) * cols > MaxArrayItems) return TEvalValue::Error(TEvalError::Num);
    TEvalArray& out = NewArray(rows, cols);
    std::vector<TEvalValue> args(static_cast<std::size_t>(argc));
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < cols; ++j) {
            for (std::int32_t k = 0; k < argc; ++k) {
                const TEvalValue& arg = s[base + static_cast<std::size_t>(k)];
                const bool each = k >= 64 ? repeated != 0 && repeats(k, TFmReturnType::Value) : (repeated >> k) & 1;
                // Arguments that are not repeated go whole into each call, so a lookup range, for
                // example, stays a range.
                args[static_cast<std::size_t>(k)] = each ? Broadcast(arg, i, j) : arg;
            }
            TEvalValue r = def.Fn(*this, args.data(), argc);
            // An item of the result array has to be a single value, so a reference or array
            // returned for one position is reduced.
            out.At(i, j) = r.Kind == TEvalKind::Array || r.IsRef() ? ToScalar(r) : r;
        }
    return TEvalValue::ArrayOf(&out);
}

// Tries a function the program registered under this name. False means that it is unknown or
// declined the call, and leaves Run to report it. Run passes argc -1 for a call without even a
// name operand, hence the test for a negative count.
bool TFormulaEvaluator::CallRegisteredFunction(const std::u16string& name, std::vector<TEvalValue>& s, std::size_t base,
                                               std::int32_t argc, TEvalValue& result) {
    IFormulaWorkbook* book = FContext->FormulaWorkbook();
    if (name.empty() || !book || argc < 0) return false;
    const TUserDefinedFunctionContainer* container = book->FindUserDefinedFunctionForParser(name);
    if (!container || !container->Function) return false;
    std::vector<TCellValue> arguments;
    for (std::int32_t k = 0; k < argc; ++k) {
        const TEvalValue v = ToScalar(s[base + static_cast<std::size_t>(k)]);
        // Empty and missing arguments stay empty here, because ResultToCellValue would turn them
        // into 0.
        arguments.push_back(v.Kind == TEvalKind::Empty || v.Kind == TEvalKind::Missing ? TCellValue()
                                                                                       : ResultToCellValue(v));
    }
    TCellValue value;
    if (!container->Function->Evaluate(arguments, value)) return false;
    switch (value.Kind()) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
        result = TEvalValue::Number(value.AsNumber());
        break;
    case TCellValueKind::Boolean:
        result = TEvalValue::Boolean(value.AsBoolean());
        break;
    case TCellValueKind::Error:
        result = TEvalValue::Error(static_cast<std::uint8_t>(value.AsError()));
        break;
    case TCellValueKind::Empty:
        result = TEvalValue();
        break;
    default:
        // The text goes into the evaluator's storage, as the local value ends with this method.
        result = TEvalValue::Text(Keep(value.ToString()));
        break;
    }
    return true;
}

// Starts a fresh evaluation, then shapes the result by the mode: Reference leaves references
// unread, Array expands a range, and Value intersects it. The resets destroy the state of an
// evaluation still running on the same object, so a formula calculated in the middle of another
// needs its own evaluator, which TCalcState provides.
TEvalValue TFormulaEvaluator::Evaluate(const TCompiledFormula& formula, IEvalContext& context, TEvalMode mode) {
    FContext = &context;
    FMode = mode;
    FDepth = 0;
    FCannotEvaluate = false;
    SubtotalDepth = 0;
    SkipHiddenRows = false;
    ResetArena();
    FBusyNames.clear();
    TEvalValue v;
    try {
        v = Run(formula);
        if (mode != TEvalMode::Reference && v.IsRef()) {
            if (mode == TEvalMode::Array && v.Kind == TEvalKind::Ref)
                v = TEvalValue::ArrayOf(&ToArray(v));
            else
                v = ToScalar(v);
        }
    } catch (const TArenaExhausted&) {
        // A formula too big to evaluate gives #NUM!, as one too deep does.
        FBusyNames.clear();
        v = TEvalValue::Error(TEvalError::Num);
    }
    // A missing argument has a meaning just inside a call, so as a final result it counts as
    // empty.
    if (v.Kind == TEvalKind::Missing) v = TEvalValue();
    return v;
}

namespace {

// The "@" operator, which files store as a call of this function.
bool IsImplicitIntersection(std::u16string_view name) {
    const std::u16string upper = ToUpperInv(name);
    return upper == u"_XLFN.SINGLE" || upper == u"SINGLE";
}

} // namespace

// Meets the range at the formula's position by the same rules as Intersect, but returns a
// reference to the cell, not its value, so that a function around it can still use the position.
TEvalValue TFormulaEvaluator::ImplicitIntersection(const TEvalValue& v) {
    if (v.Kind == TEvalKind::Ref) {
        const TEvalRef& ref = v.Ref;
        if (ref.IsCell()) return v;
        if (ref.Sheet1 != ref.Sheet2) return TEvalValue::Error(TEvalError::Value);
        const std::int32_t row = FContext->CurrentRow(), col = FContext->CurrentCol();
        TEvalRef cell = ref;
        if (ref.Col1 == ref.Col2 && row >= ref.Row1 && row <= ref.Row2) {
            cell.Row1 = cell.Row2 = row;
        } else if (ref.Row1 == ref.Row2 && col >= ref.Col1 && col <= ref.Col2) {
            cell.Col1 = cell.Col2 = col;
        } else if (row >= ref.Row1 && row <= ref.Row2 && col >= ref.Col1 && col <= ref.Col2) {
            cell.Row1 = cell.Row2 = row;
            cell.Col1 = cell.Col2 = col;
        } else {
            return TEvalValue::Error(TEvalError::Value);
        }
        return TEvalValue::Reference(cell);
    }
    return ToScalar(v);
}

// Runs a formula as if it stood in the given cell, with its unfixed written rows shifted by rows
// and some names bound to given values. With rows 3, a written row 1 reads row 4. The evaluator's
// storage is not reset, so it can be used in the middle of an evaluation. The bound names are held
// by pointer and must live until the call returns.
TEvalValue TFormulaEvaluator::EvaluateMoved(const TCompiledFormula& formula, std::int32_t row, std::int32_t col,
                                            std::int32_t rows,
                                            const std::vector<std::pair<std::int32_t, TEvalValue>>& boundNames) {
    // A computed criterion inside another is not evaluated: each level would run once per
    // record of the level above.
    if (FMoved) return TEvalValue::Error(TEvalError::Value);
    // Puts the former position and names back also when the run throws, so that the outer
    // formula's references are placed as before.
    struct TRestore {
        TFormulaEvaluator& Ev;
        bool Moved;
        std::int32_t Row, Col, Rows;
        const std::vector<std::pair<std::int32_t, TEvalValue>>* Names;
        ~TRestore() {
            Ev.FMoved = Moved;
            Ev.FMovedRow = Row;
            Ev.FMovedCol = Col;
            Ev.FMovedRows = Rows;
            Ev.FBoundNames = Names;
        }
    } restore{*this, FMoved, FMovedRow, FMovedCol, FMovedRows, FBoundNames};
    FMoved = true;
    FMovedRow = row;
    FMovedCol = col;
    FMovedRows = rows;
    FBoundNames = &boundNames;
    return ToScalar(Run(formula));
}

// Besides reporting, this sets the flag that makes CalculateFormula keep the cell's stored result
// instead of the #N/A computed here.
void TFormulaEvaluator::ReportUnevaluable(std::int32_t kind, std::u16string_view name) {
    FCannotEvaluate = true;
    FContext->AddUnsupported(kind, name);
}

// Runs the operations in order on a value stack; the value left at the end is the result, which
// may still be a reference. Names and moved formulas enter it again, so it must not disturb the
// stack of the run outside it.
TEvalValue TFormulaEvaluator::Run(const TCompiledFormula& formula) {
    if (formula.FOps.empty()) return TEvalValue();
    if (formula.FInvalid) {
        FContext->AddUnsupported(0, u"");
        return TEvalValue::Error(TEvalError::NA);
    }
    if (FDepth >= MaxDepth) return TEvalValue::Error(TEvalError::Ref);
    std::vector<TEvalValue> stack;
    // The top-level stack is kept from call to call.
    std::vector<TEvalValue>& s = FDepth == 0 ? FStack : stack;
    s.clear();
    s.reserve(static_cast<std::size_t>(formula.FMaxStack) + 1);
    ++FDepth;
    struct TDepthGuard {
        std::int32_t& D;
        ~TDepthGuard() { --D; }
    } guard{FDepth};

    for (const TEvalOp& op : formula.FOps) {
        switch (op.Code) {
        case TEvalOpCode::Const:
            s.push_back(formula.FConsts[static_cast<std::size_t>(op.A)]);
            break;
        case TEvalOpCode::Ref: {
            TEvalValue v = RefValue(formula.FRefs[static_cast<std::size_t>(op.A)]);
            // The class fixed at compile time decides whether the cells are read now or the
            // reference is passed on.
            s.push_back(op.Class == 0 ? v : Operand(*this, v, op.Class));
            break;
        }
        case TEvalOpCode::StructRef:
            s.push_back(StructRefValue(formula.FStructRefs[static_cast<std::size_t>(op.A)]));
            break;
        case TEvalOpCode::Missing:
            s.push_back(TEvalValue::Missing());
            break;
        case TEvalOpCode::Name: {
            TEvalValue v;
            // The order matters: a linked book that is available computes its name, then a cached
            // range serves, and just after both does the extern sheet have to resolve. Bound
            // values and this book's own names come last.
            std::int32_t first = 0, last = 0, linkedIndex = 0, sheetBase = 0;
            IEvalContext* linked =
                op.B >= 0 ? FContext->ExternalNameContext(op.B, op.A, linkedIndex, sheetBase) : nullptr;
            TEvalRef cached;
            if (linked) {
                v = LinkedNameValue(*linked, linkedIndex, sheetBase);
            } else if (op.B >= 0 && FContext->CachedExternalName(op.B, op.A, cached)) {
                v = TEvalValue::Reference(cached);
            } else if (op.B >= 0 && !FContext->ResolveExternSheet(op.B, first, last)) {
                v = TEvalValue::Error(TEvalError::Ref);
            } else if (op.B >= 0 && first > FContext->SheetCount()) {
                // A name of another workbook opened with this one: its index is not one of ours.
                v = TEvalValue::Error(TEvalError::Ref);
            } else if (const TEvalValue* bound = op.B < 0 ? BoundNameValue(FBoundNames, op.A) : nullptr) {
                v = *bound;
            } else {
                v = NameValue(op.A);
            }
            s.push_back(op.Class == 0 ? v : Operand(*this, v, op.Class));
            break;
        }
        case TEvalOpCode::Unary: {
            TEvalValue a = Operand(*this, s.back(), 1);
            if (a.Kind == TEvalKind::Array) {
                const TEvalArray& src = *a.Arr;
                TEvalArray& out = NewArray(src.Rows, src.Cols);
                // Works item by item, so an error or text in one item does not affect the others.
                for (std::size_t k = 0; k < src.Items.size(); ++k)
                    out.Items[k] = Unary(*this, op.A, src.Items[k]);
                s.back() = TEvalValue::ArrayOf(&out);
            } else {
                s.back() = Unary(*this, op.A, a);
            }
            break;
        }
        case TEvalOpCode::Binary: {
            // The right operand is on top. After the pop the left one's slot is overwritten with
            // the result, which leaves the stack one shorter.
            TEvalValue b = s.back();
            s.pop_back();
            TEvalValue& slot = s.back();
            // Handled before Operand, which would replace the references by cell values.
            if (op.A >= 0x0F && op.A <= 0x11) {
                slot = RefOperator(*this, op.A, slot, b);
                break;
            }
            TEvalValue a = Operand(*this, slot, 1);
            b = Operand(*this, b, 1);
            if (a.Kind != TEvalKind::Array && b.Kind != TEvalKind::Array) {
                slot = ScalarBinary(*this, op.A, a, b);
                break;
            }
            // A single value counts as 1 by 1 and so repeats across the other operand: 3 by 1 plus
            // 1 by 2 gives 3 by 2, and a 3 by 1 with a 2 by 1 gives #N/A in the third row.
            const std::int32_t ra = a.Kind == TEvalKind::Array ? a.Arr->Rows : 1;
            const std::int32_t ca = a.Kind == TEvalKind::Array ? a.Arr->Cols : 1;
            const std::int32_t rb = b.Kind == TEvalKind::Array ? b.Arr->Rows : 1;
            const std::int32_t cb = b.Kind == TEvalKind::Array ? b.Arr->Cols : 1;
            if (static_cast<std::int64_t>(std::max(ra, rb)) * std::max(ca, cb) > MaxArrayItems) {
                slot = TEvalValue::Error(TEvalError::Num);
                break;
            }
            TEvalArray& out = NewArray(std::max(ra, rb), std::max(ca, cb));
            for (std::int32_t i = 0; i < out.Rows; ++i)
                for (std::int32_t j = 0; j < out.Cols; ++j)
                    out.At(i, j) = ScalarBinary(*this, op.A, Broadcast(a, i, j), Broadcast(b, i, j));
            slot = TEvalValue::ArrayOf(&out);
            break;
        }
        case TEvalOpCode::Function: {
            const std::int32_t argc = op.B;
            // Cannot run below zero: Compile marks a formula with too few operands as invalid, and
            // such a formula is turned away above.
            const std::size_t base = s.size() - static_cast<std::size_t>(argc);
            // Outside an array formula an IF that gives a value chooses once: an array condition gives
            // its first item. One whose result goes on as a reference or array (inside SUM, say)
            // chooses item by item.
            if (op.A == 1 && op.Class == 1 && FMode == TEvalMode::Value && argc >= 1 &&
                s[base].Kind == TEvalKind::Array)
                s[base] = s[base].Arr->Items.empty() ? TEvalValue::Error(TEvalError::Value) : s[base].Arr->Items[0];
            TEvalValue result = CallFunction(*FindEvalFunction(op.A), s, base, argc, TryGetFunctionById(op.A));
            // The arguments are dropped just after the call, since the function works on them
            // directly in the stack.
            s.resize(base);
            s.push_back(op.Class == 0 || !result.IsRef() ? result : Operand(*this, result, op.Class));
            break;
        }
        case TEvalOpCode::UserFunction: {
            // The element at base is the function's name, so the real arguments begin at base + 1
            // and number one less than op.C.
            const std::size_t base = s.size() - static_cast<std::size_t>(op.C);
            const std::u16string name = UserFunctionName(formula, op.B);
            const TEvalFunctionDef* def = name.empty() ? nullptr : FindAddInEvalFunction(name);
            TEvalValue result;
            // Tested before the function tables. Of the two operands the second is the value to
            // intersect.
            if (op.C == 2 && IsImplicitIntersection(name)) {
                result = ImplicitIntersection(s[base + 1]);
            } else if (def && op.C >= 1) {
                result = CallFunction(*def, s, base + 1, op.C - 1, nullptr);
            } else if (CallRegisteredFunction(name, s, base + 1, op.C - 1, result)) {
                // A function the program registered computed it.
            } else {
                ReportUnevaluable(1, name.empty() ? u"Unknown Function" : name);
                result = TEvalValue::Error(TEvalError::NA);
            }
            s.resize(base);
            // These calls carry no class of their own, so a reference they return is read as a
            // value, or as an array in array mode.
            s.push_back(result.IsRef() ? Operand(*this, result, 1) : result);
            break;
        }
        case TEvalOpCode::Unsupported: {
            // Takes the arguments off without evaluating anything, then puts #N/A in their place
            // so that the rest of the formula still runs.
            s.resize(s.size() - std::min<std::size_t>(s.size(), static_cast<std::size_t>(op.C)));
            std::u16string name;
            if (op.B >= 0) name = formula.FNames[static_cast<std::size_t>(op.B)];
            ReportUnevaluable(op.A, name);
            s.push_back(TEvalValue::Error(TEvalError::NA));
            break;
        }
        case TEvalOpCode::ToValue:
            s.back() = Operand(*this, s.back(), 1);
            break;
        }
    }
    return s.empty() ? TEvalValue() : s.back();
}

} // namespace sorvelin::engine
