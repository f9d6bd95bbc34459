#pragma once
// What the formula tokens, the formula text parser and the text writer ask of
// the workbook they belong to: its sheets, its extern-sheet table, its defined
// names, its tables, its user-defined functions, the workbooks opened together
// with it, its function cache and the list of formulas a calculation could not
// evaluate. The workbook object implements it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvelin::engine {

class TFunctionCache;
class TParsedTokenList;
class TUserDefinedFunctionContainer;
class ITableDefinition;
struct TParseFault;

// The workbook's defined names as formulas see them. Indexes are 0-based;
// sheets are 1-based.
class INameRecordList {
public:
    virtual ~INameRecordList() = default;

    // Index of the name with this text (case ignored) in the scope of the sheet;
    // with searchGlobal a name not found there is looked up among the book-level
    // names as well. A sheet of 0 or less looks only at book-level names. -1 when
    // there is none.
    virtual std::int32_t FindName(std::u16string_view name, std::int32_t sheetIndex, bool searchGlobal) const = 0;
    virtual std::int32_t Count() const = 0;
    // The text stored for the name: a built-in name is its one-character code.
    virtual std::u16string GetName(std::int32_t index) const = 0;
    // 0 for a book-level name, else the 1-based sheet the name belongs to.
    virtual std::int32_t GetNameSheetIndex(std::int32_t index) const = 0;
    // Whether the name is flagged as the name of an add-in function. A list that
    // keeps no such flags counts every name as one.
    virtual bool IsAddinFunction(std::int32_t index) const { return true; }
};

class IFormulaWorkbook {
public:
    virtual ~IFormulaWorkbook() = default;

    // The workbook's cache of interned function, whitespace and array tokens.
    virtual TFunctionCache& GetFunctionCache() = 0;
    // Dates count from 1904 instead of 1900.
    virtual bool GetDates1904() { return false; }
    // 1-based index of the sheet with that name; -1 when there is none and
    // raiseIfMissing is off.
    virtual std::int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) = 0;
    // Name of a sheet, 1-based.
    virtual std::u16string GetSheetName(std::int32_t sheetIndex) = 0;
    // The extern-sheet index of a sheet of this workbook (1-based), adding the
    // entry when needed; 65535 gives the book-level entry.
    virtual std::int32_t GetExternSheetIndexForLocalSheet(std::int32_t sheet) = 0;
    // Whether the extern-sheet entry points into another book, that book's file
    // name, and the entry's first and last sheet names (both empty for an entry
    // that names the whole book). PropertyIndexOutOfRange outside the table.
    virtual void GetExternalReferenceInfo(std::int32_t externSheet, bool& isExternal, std::u16string& fileName,
                                          std::u16string& firstSheet, std::u16string& lastSheet) = 0;
    // The workbook of that file among those opened together with this one, or null.
    virtual IFormulaWorkbook* GetLinkedFile(std::u16string_view fileName) = 0;
    // Records, at the cell being calculated, a formula that cannot be evaluated:
    // kind 0 an unsupported token, 1 a function that cannot be evaluated (with its
    // name), 3 a name that refers to itself, 4 a reference into a book that is not
    // open (with the book's file name). Does nothing unless a list is being collected.
    virtual void AddUnsupportedFormula(std::int32_t kind, std::u16string_view name) = 0;

    // ---- what formula text needs ----

    // 0 A1, 1 R1C1.
    virtual std::int32_t GetFormulaReferenceStyle() = 0;
    // String constants over 255 characters raise while parsing: the error-action
    // setting asks for it and the workbook is not being read in recovery mode.
    virtual bool GetRejectLongFormulaStrings() = 0;
    // Formulas may name functions and defined names that do not exist yet; the
    // parser then registers them.
    virtual bool GetParserAddsUnknownNames() = 0;
    // The defined names; null when the workbook has none to offer.
    virtual INameRecordList* GetNamedRangesInterface() = 0;
    // Adds a defined name (1-based sheet scope, 0 for the book) with the tokens,
    // or no formula when tokens is null; returns its 0-based index.
    virtual std::int32_t AddNamedRangeFromTokens(std::u16string_view name, std::int32_t sheetIndex,
                                                 std::int32_t options, const TParsedTokenList* tokens) = 0;
    // The registered user-defined or add-in function of that name, or null.
    virtual const TUserDefinedFunctionContainer* FindUserDefinedFunction(std::u16string_view name) = 0;
    // The same search for the parser, which gives the name in upper case.
    virtual const TUserDefinedFunctionContainer* FindUserDefinedFunctionForParser(std::u16string_view name) = 0;
    // 0-based index of the workbook name a function is called through, added when missing.
    virtual std::int32_t EnsureLocalFunctionName(std::u16string_view name, bool isFuture) = 0;
    // The external (add-in) name a function is called through, added when missing.
    virtual void EnsureExternalFunctionName(std::u16string_view name, std::int32_t& externSheet,
                                            std::int32_t& nameIndex) = 0;
    // GetExternSheetIndexFromText with sheet ranges allowed, adding the entry.
    virtual std::int32_t GetExternSheetIndexForSheet(std::u16string_view sheetText, bool loading, bool option2,
                                                     bool option1) = 0;
    // Resolves "Sheet1", "Sheet1:Sheet3", "[Book.xlsx]Sheet1" or, while loading
    // without option1, "[n]Sheet1" to an extern-sheet index: sheet is the 0-based
    // first sheet and isLocal whether the text names this workbook. Core message
    // 26 for a range when ranges are not allowed, 9 for a missing local sheet or
    // an external reference without sheet names; -1 when it cannot resolve.
    virtual std::int32_t GetExternSheetIndexFromText(std::u16string_view text, bool allowRanges, std::int32_t& sheet,
                                                     bool& isLocal, bool add, bool option2, bool option1,
                                                     bool loading) = 0;
    // 0-based index of the name in the external book of the entry, or -1.
    virtual std::int32_t GetExternalBookIndex(std::int32_t externSheet, std::u16string_view name) = 0;

    // The lookups above as the formula parser asks them: it stops at a failure rather than raising
    // it, so where the forms above raise, these give nothing and say why in fault. The defaults ask
    // the forms above, for workbooks that raise nothing a text could cause.
    virtual std::optional<std::int32_t> TryGetExternSheetIndexForSheet(std::u16string_view sheetText, bool loading,
                                                                       bool option2, bool option1, TParseFault&) {
        return GetExternSheetIndexForSheet(sheetText, loading, option2, option1);
    }
    virtual std::optional<std::int32_t> TryGetExternSheetIndexFromText(std::u16string_view text, bool allowRanges,
                                                                       std::int32_t& sheet, bool& isLocal, bool add,
                                                                       bool option2, bool option1, bool loading,
                                                                       TParseFault&) {
        return GetExternSheetIndexFromText(text, allowRanges, sheet, isLocal, add, option2, option1, loading);
    }
    virtual std::optional<std::int32_t> TryAddNamedRangeFromTokens(std::u16string_view name, std::int32_t sheetIndex,
                                                                   std::int32_t options, const TParsedTokenList* tokens,
                                                                   TParseFault&) {
        return AddNamedRangeFromTokens(name, sheetIndex, options, tokens);
    }
    virtual std::optional<std::int32_t> TryGetExternalBookIndex(std::int32_t externSheet, std::u16string_view name,
                                                                TParseFault&) {
        return GetExternalBookIndex(externSheet, name);
    }
    // Text of an external name (0-based index) of the entry's book.
    virtual std::u16string GetExternalNameText(std::int32_t externSheet, std::int32_t nameIndex) = 0;
    // The sheet of the entry's book that an external name (0-based index) is
    // local to; empty for a book-level name.
    virtual std::u16string GetExternalNameSheet(std::int32_t, std::int32_t) { return {}; }
    // 1-based number of the entry's external book among the external books, as
    // files write it ("[1]Sheet1!A1").
    virtual std::int32_t GetExternalBookNumber(std::int32_t externSheet) = 0;
    virtual std::int32_t ExternSheetCount() = 0;

    // The table with that name (case ignored), or null.
    virtual ITableDefinition* GetTableByName(std::u16string_view name) = 0;
    virtual bool HasTable(std::u16string_view name) = 0;
    // 1-based sheet that holds the table.
    virtual std::int32_t GetTableSheetIndex(std::u16string_view name) = 0;
    // The table that holds the cell (all 1-based); empty when none.
    virtual std::u16string GetTableNameAtCell(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
};

// What the text writer asks of the cell list of the sheet a formula lives on.
struct TDataTableInfo {
    bool RowInput = false;                     // the single input cell is the row input
    bool TwoInputs = false;                    // both a row and a column input
    std::int32_t FirstRow = 0, FirstCol = 0;   // 0-based input cell
    std::int32_t SecondRow = 0, SecondCol = 0; // 0-based second input cell
};

class IFormulaCellList {
public:
    virtual ~IFormulaCellList() = default;
    // The tokens of the array formula whose first cell is (row, col), 0-based; null when none.
    virtual const TParsedTokenList* GetArrayFormula(std::int32_t row, std::int32_t col) = 0;
    // The data table whose first cell is (row, col); false when none.
    virtual bool GetDataTable(std::int32_t row, std::int32_t col, TDataTableInfo& table) = 0;
    // The workbook of the list; may be null.
    virtual IFormulaWorkbook* GetWorkbook() = 0;
};

} // namespace sorvelin::engine
