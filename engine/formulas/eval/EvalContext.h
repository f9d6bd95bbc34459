#pragma once
// What the formula evaluator asks of the workbook it evaluates in. The workbook
// model implements it; tests and benchmarks use an in-memory one. Sheets are
// 1-based, rows and columns 0-based.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/formulas/eval/EvalValue.h"

namespace sorvelin::engine {

class TParsedTokenList;
class IFormulaWorkbook;
class IFormatWorkbook;

class IEvalContext {
public:
    virtual ~IEvalContext() = default;

    // The value of a cell as formulas see it: a formula cell gives its current
    // result (calculated first when needed). A text must stay valid until the
    // evaluation of the current formula ends. Empty cells give Empty.
    virtual TEvalValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
    // The used extent of a sheet: one past the last row and column holding a
    // cell, so that whole-column references stop there.
    virtual void GetSheetExtent(std::int32_t sheet, std::int32_t& rowCount, std::int32_t& colCount) = 0;

    // The cell the formula belongs to.
    virtual std::int32_t CurrentSheet() = 0;
    virtual std::int32_t CurrentRow() = 0;
    virtual std::int32_t CurrentCol() = 0;

    // The local sheets an extern-sheet index stands for; false for a sheet of
    // another workbook that cannot be read (the context reports it as an
    // unsupported formula of kind 4 with the book's name) or an index that
    // points nowhere.
    virtual bool ResolveExternSheet(std::int32_t externSheet, std::int32_t& firstSheet, std::int32_t& lastSheet) = 0;
    // The 1-based sheet of that name, -1 when none.
    virtual std::int32_t FindSheet(std::u16string_view name) = 0;
    virtual std::int32_t SheetCount() = 0;
    // The formula of a defined name (1-based index), null when it has none.
    virtual const TParsedTokenList* GetNameFormula(std::int32_t nameIndex) = 0;
    // A defined name of another workbook opened together with this one, reached
    // through an extern-sheet index and the 1-based index of that book's names
    // here: the context its formula evaluates in, the name's 1-based index
    // there, and what that context's sheet numbers are shifted by in this one.
    // Null when the name cannot be read that way.
    virtual IEvalContext* ExternalNameContext(std::int32_t externSheet, std::int32_t nameIndex,
                                              std::int32_t& linkedNameIndex, std::int32_t& sheetBase) {
        return nullptr;
    }
    // A defined name of another workbook that is not open, reached as above: the cells of that
    // book it stands for, on a sheet whose values the file keeps; false when none are known.
    virtual bool CachedExternalName(std::int32_t externSheet, std::int32_t nameIndex, TEvalRef& cells) { return false; }
    // For formula text built while evaluating (INDIRECT); may be null.
    virtual IFormulaWorkbook* FormulaWorkbook() = 0;
    // For TEXT and the number formats; may be null.
    virtual const IFormatWorkbook* FormatWorkbook() = 0;

    // Serial dates count from 1904-01-01 instead of 1900-01-00.
    virtual bool Dates1904() = 0;
    // Excel for the Mac saved the workbook, so its stored results are the Mac's: CHAR and CODE
    // map codes 128-255 through the Mac character set, and PHONETIC has no readings (#N/A).
    virtual bool MacCalculation() { return false; }
    // A cell whose formula calls SUBTOTAL or AGGREGATE: those functions skip it.
    virtual bool CellHasSubtotal(std::int32_t sheet, std::int32_t row, std::int32_t col) { return false; }
    // A hidden row: SUBTOTAL 101..111 and AGGREGATE with options 1, 3, 5 and 7 skip it.
    virtual bool RowHidden(std::int32_t sheet, std::int32_t row) { return false; }
    // A cell of a row the sheet's filter hides: SUBTOTAL and AGGREGATE skip it whatever their
    // function number or options.
    virtual bool CellFiltered(std::int32_t sheet, std::int32_t row, std::int32_t col) { return false; }
    // The formula a cell holds, null when it holds a value (a computed criterion of the
    // database functions is evaluated again for each record).
    virtual const TParsedTokenList* GetCellFormula(std::int32_t sheet, std::int32_t row, std::int32_t col) {
        return nullptr;
    }
    // Records a formula that cannot be evaluated (kinds as the unsupported-formula list has them).
    virtual void AddUnsupported(std::int32_t kind, std::u16string_view name) = 0;
};

} // namespace sorvelin::engine
