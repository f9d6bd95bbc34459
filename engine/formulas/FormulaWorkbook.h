#pragma once
// What the formula tokens ask of the workbook they belong to: its sheets, its
// extern-sheet table, the workbooks opened together with it, its function cache
// and the list of formulas a calculation could not evaluate. The workbook object
// implements it.
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::engine {

class TFunctionCache;

class IFormulaWorkbook {
public:
    virtual ~IFormulaWorkbook() = default;

    // The workbook's cache of interned function, whitespace and array tokens.
    virtual TFunctionCache& GetFunctionCache() = 0;
    // 1-based index of the sheet with that name; -1 when there is none and
    // raiseIfMissing is off.
    virtual std::int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) = 0;
    // Name of a sheet, 1-based.
    virtual std::u16string GetSheetName(std::int32_t sheetIndex) = 0;
    // The extern-sheet index of a sheet of this workbook (1-based), adding the
    // entry when needed; 65535 gives the book-level entry.
    virtual std::int32_t GetExternSheetIndexForLocalSheet(std::int32_t sheet) = 0;
    // Whether the extern-sheet entry points into another book, that book's file
    // name, and the entry's first and last sheet names.
    virtual void GetExternalReferenceInfo(std::int32_t externSheet, bool& isExternal, std::u16string& fileName,
                                          std::u16string& firstSheet, std::u16string& lastSheet) = 0;
    // The workbook of that file among those opened together with this one, or null.
    virtual IFormulaWorkbook* GetLinkedFile(std::u16string_view fileName) = 0;
    // Records, at the cell being calculated, a formula that cannot be evaluated:
    // kind 0 an unsupported token, 1 a function that cannot be evaluated (with its
    // name), 3 a name that refers to itself, 4 a reference into a book that is not
    // open (with the book's file name). Does nothing unless a list is being collected.
    virtual void AddUnsupportedFormula(std::int32_t kind, std::u16string_view name) = 0;
};

} // namespace sorvelin::engine
