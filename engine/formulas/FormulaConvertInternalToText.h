#pragma once
// Tokens to formula text: the one way formula text leaves the engine. For
// display ("=SUM(A1:B2)", A1 or R1C1) and for files (no leading "=", "_xlfn."
// before newer functions, other books by number: "[1]Sheet1!A1"). Whitespace
// kept as attribute tokens goes back where it was typed.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class IFormulaCellList;
class IFormulaWorkbook;
class TParsedTokenList;

class TStringStack : public TDevuRerObject {
public:
    virtual void Push(std::u16string text) { FItems.push_back(std::move(text)); }
    // IndexOutOfBounds ("Index out of bounds") when empty.
    std::u16string Pop();
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }

private:
    std::vector<std::u16string> FItems;
};

// The text pieces of a formula being written, and the whitespace waiting for
// the next piece: before it, before an opening and before a closing parenthesis.
class TFormulaStack : public TStringStack {
public:
    void Push(std::u16string text) override;

    std::u16string FSpacesBefore;
    std::u16string FSpacesBeforeOpen;
    std::u16string FSpacesBeforeClose;
};

class TFormulaConvertInternalToText {
public:
    // cellRow and cellCol (0-based) are the cell relative tokens and R1C1 text
    // are measured from. cellList gives array formulas and data tables and may
    // be null; globals resolve names and sheets and may be null (placeholders
    // " <Ref> ", " <Table> ", " <Name> " then stand for what they would give).
    // A positive maxStringLength raises FormulaStringTooLong for longer string
    // constants. R1C1 (referenceStyle 1) needs a cell list and is never used for
    // file output. An empty list gives an empty text.
    static std::u16string AsString(const TParsedTokenList& tokens, std::int32_t cellRow, std::int32_t cellCol,
                                   IFormulaCellList* cellList, IFormulaWorkbook* globals, std::int32_t maxStringLength,
                                   bool fileOutput, bool keepBookNames, bool bookLevelAsBang, bool noLeadingEquals,
                                   std::int32_t referenceStyle);
    static std::u16string AsStringWithGlobals(const TParsedTokenList& tokens, std::int32_t cellRow,
                                              std::int32_t cellCol, IFormulaCellList* cellList,
                                              IFormulaWorkbook* globals, std::int32_t maxStringLength, bool fileOutput,
                                              std::int32_t referenceStyle);
    // The list's workbook, no length limit, not file output.
    static std::u16string AsStringForCellList(const TParsedTokenList& tokens, std::int32_t cellRow,
                                              std::int32_t cellCol, IFormulaCellList* cellList,
                                              std::int32_t referenceStyle);
};

} // namespace sorvelin::engine
