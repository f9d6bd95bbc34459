#pragma once
// The recursive-descent reader of formula text ("=SUM(A1:B2)*2"). It builds no
// tokens itself: every operand, operator, function call and whitespace run it
// recognises goes to an emit operation, in reverse Polish order (operands
// before what consumes them). TFormulaConvertTextToInternal implements them.
//
// Precedence, loosest first: comparison, "&", "+" "-", "*" "/", "^", postfix
// "%", prefix "+" "-", range ":" and union ",", intersection (one space),
// operands. Every two-operand operator associates to the left, and prefix signs
// bind tighter than "^", so "-2^2" is 4 and "2^3^2" is 64.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "engine/formulas/FormulaConvertTextFault.h"
#include "engine/formulas/ParsedTokenListBuilder.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/FormulaValue.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class INameRecordList;
class TCellFunctionData;

// An area as read from the text: 0-based corners, each part with its own
// absolute flag.
struct TParsedArea {
    std::int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
    bool Row1Absolute = false, Col1Absolute = false, Row2Absolute = false, Col2Absolute = false;
};

class TBaseFormulaParser : public TDevuRerObject {
public:
    // Operand classes a formula or operand may be asked for.
    static constexpr std::int32_t ValueClass = 0;
    static constexpr std::int32_t ReferenceClass = 1;
    static constexpr std::int32_t ArrayClass = 2;
    // Parentheses and function calls nested deeper than this fail with
    // FormulaTooLong: the text is too long for the engine to hold.
    static constexpr std::int32_t MaxNestingDepth = 256;

    TBaseFormulaParser(IFormulaWorkbook* workbook, std::u16string text, std::int32_t returnClass, bool loading,
                       std::int32_t sheetIndex);
    ~TBaseFormulaParser() override;

    // Parses the whole text, emitting as it goes. The first error stops it: false, and Fault() tells
    // what it was. Nothing is raised for a text that is no formula.
    [[nodiscard]] bool ParseFormula();
    const std::optional<TParseFault>& Fault() const { return FFault; }

    static char16_t FormulaSyntaxChar(int index);
    static const std::u16string& FormulaSyntaxText(int index);

protected:
    // ---- emit operations; rows and columns are 0-based. Each gives false when it failed, having
    // recorded why (Fail); the parse then stops. ----
    [[nodiscard]] virtual bool AddIntToken(std::int32_t value) = 0;
    [[nodiscard]] virtual bool AddNumberToken(double value) = 0;
    [[nodiscard]] virtual bool AddStringToken(const std::u16string& text) = 0;
    [[nodiscard]] virtual bool AddBooleanToken(bool value) = 0;
    [[nodiscard]] virtual bool AddErrorToken(std::int32_t code) = 0;
    [[nodiscard]] virtual bool AddNameToken(std::int32_t nameIndex) = 0;
    [[nodiscard]] virtual bool AddNameXToken(std::int32_t externSheet, std::int32_t nameIndex) = 0;
    [[nodiscard]] virtual bool AddExternNameByText(const std::u16string& bookAndSheet, const std::u16string& name) = 0;
    [[nodiscard]] virtual bool AddRefToken(std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute) = 0;
    [[nodiscard]] virtual bool AddRefErrToken() = 0;
    [[nodiscard]] virtual bool AddAreaToken(const TParsedArea& area) = 0;
    [[nodiscard]] virtual bool AddRef3dToken(const std::u16string& sheetText, std::int32_t row, std::int32_t col,
                                             bool rowAbsolute, bool colAbsolute) = 0;
    [[nodiscard]] virtual bool AddRef3dErrToken(const std::u16string& sheetText) = 0;
    [[nodiscard]] virtual bool AddArea3dToken(const std::u16string& sheetText, const TParsedArea& area) = 0;
    [[nodiscard]] virtual bool AddStructRefToken(std::int32_t externSheet, const std::u16string& tableName,
                                                 const std::u16string& innerText) = 0;
    [[nodiscard]] virtual bool AddWhitespaceToken(std::int32_t count, std::int32_t kind) = 0;
    [[nodiscard]] virtual bool AddParenToken() = 0;
    [[nodiscard]] virtual bool AddRangeOpToken(std::int32_t id) = 0;
    [[nodiscard]] virtual bool AddOperatorToken(std::int32_t id) = 0;
    [[nodiscard]] virtual bool AddFunctionToken(const TCellFunctionData& function, std::int32_t argCount) = 0;
    [[nodiscard]] virtual bool AddMissingArgToken() = 0;
    [[nodiscard]] virtual bool AddArrayToken(TFormulaValueArray2 values) = 0;
    // wanted: ValueClass, ReferenceClass or ArrayClass.
    [[nodiscard]] virtual bool FixTokenClass(std::int32_t wanted, const TParseState& context, bool keepArray) = 0;
    virtual bool LastTokenIsReference() = 0;
    // Upper-case name; null when there is no such function.
    virtual const TCellFunctionData* FindFunction(std::u16string_view name) = 0;
    // A character no rule takes; false lets the parser raise.
    virtual bool HandleUnknownChar(char16_t c) { return false; }

    // Pops the whitespace record of the item being emitted and emits its line
    // breaks, then its spaces. The emit operations call it first.
    [[nodiscard]] bool EmitPendingWhiteSpace();

    // Records the error (the first one stands) and gives false, for "return Fail(...)".
    bool Fail(TEngineError error, std::initializer_list<TMessageArg> args = {});
    bool Fail(TParseFault fault);

    // ---- character access ----
    bool PeekChar(char16_t& c) const;
    bool PeekNextChar(char16_t& c) const;
    // The first character from the position on that is not a space or line break.
    bool PeekNonBlank(char16_t& c) const;
    // FormulaTooLong when the position moves past the longest formula.
    [[nodiscard]] bool NextChar();
    [[nodiscard]] bool NextCharIfAny();

    std::int32_t FLength = 0;
    TWhiteSpaceStack FWhiteSpace;
    std::int32_t FMaxLength = 0;
    std::int32_t FPos = 0;
    std::u16string FText;
    std::int32_t FReturnClass = 0;
    INameRecordList* FNames = nullptr;
    IFormulaWorkbook* FWorkbook = nullptr;
    bool FDefaultAbsolute = false;
    bool FLoading = false;
    bool FNamesAsExternNames = false;
    bool FExternSheetOption = false;
    bool FExternSheetOption2 = false;
    std::int32_t FSheetIndex = 0;
    bool FR1C1 = false;
    std::int32_t FStartRow = 0;
    std::int32_t FStartCol = 0;
    bool FArrayFormula = false;
    // Option flags of the names the parse adds for names it does not know.
    std::int32_t FNewNameOptions = 0;
    // The first error of the last parse.
    std::optional<TParseFault> FFault;

private:
    struct TRefPart;

    [[nodiscard]] bool MoveTo(std::int32_t pos);
    // Takes the spaces and line breaks ahead and pushes their record when the
    // text goes on (goesOn says whether it does).
    [[nodiscard]] bool TakeWhiteSpace(bool* goesOn = nullptr);
    [[nodiscard]] bool EmitWhiteSpace(const TWhiteSpace& whiteSpace);
    void DropWhiteSpace();

    [[nodiscard]] bool Expression(const TParseState& state);
    [[nodiscard]] bool Comparison(const TParseState& state);
    [[nodiscard]] bool Concatenation(const TParseState& state);
    [[nodiscard]] bool Additive(const TParseState& state);
    [[nodiscard]] bool Multiplicative(const TParseState& state);
    [[nodiscard]] bool Power(const TParseState& state);
    [[nodiscard]] bool Percent(const TParseState& state);
    [[nodiscard]] bool Unary(const TParseState& state);
    [[nodiscard]] bool RangeAndUnion(const TParseState& state);
    [[nodiscard]] bool Intersection(const TParseState& state);
    [[nodiscard]] bool Factor(const TParseState& state);

    [[nodiscard]] bool ReadString();
    [[nodiscard]] bool ReadArray();
    [[nodiscard]] bool ReadError();
    [[nodiscard]] bool Identifier(const TParseState& state);
    [[nodiscard]] bool DollarReference();
    [[nodiscard]] bool QuotedSheet(const TParseState& state);
    [[nodiscard]] bool Bracket(const TParseState& state);
    [[nodiscard]] bool ThreeD(const std::u16string& sheetText, const TParseState& state);
    [[nodiscard]] bool TableReference(const std::u16string& tableName, const std::u16string& bookText,
                                      std::int32_t namePos);
    [[nodiscard]] bool FunctionCall(const std::u16string& writtenName, const std::u16string& bookText,
                                    const TParseState& state);
    [[nodiscard]] bool Arguments(const TCellFunctionData& function, std::int32_t extraArgs, const TParseState& state);

    bool ReadRefPart(std::int32_t pos, TRefPart& part, std::int32_t& end) const;
    bool PartInRange(const TRefPart& part) const;
    bool EndsProperly(std::int32_t pos, std::int32_t identEnd, bool dotEnds) const;
    // Reads a cell, area, whole rows or columns at pos; on success emits it
    // (3-D when sheetText is given) and moves past it. found says whether one was
    // there; false only for a failure.
    [[nodiscard]] bool ReadReference(std::int32_t pos, std::int32_t identEnd, const std::u16string* sheetText,
                                     bool& found);
    [[nodiscard]] bool EmitArea(const TParsedArea& area, const std::u16string* sheetText);
    // From the "[" at pos to its matching "]" (or the end): the characters read,
    // "'" pairs kept; closed says whether the last one is a "]" that closes.
    [[nodiscard]] bool CollectBracketed(std::int32_t pos, std::u16string& collected, std::int32_t& end, bool& closed);

    std::int32_t FDepth = 0;
};

} // namespace sorvelin::engine
