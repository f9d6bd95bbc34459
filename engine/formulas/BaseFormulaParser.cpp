/*
 * Recursive descent parser that reads a formula's text and hands its tokens over in postfix order
 * through the Add calls. Control falls from Comparison, the loosest binding level, through one
 * method per operator level down to Factor, which picks the reader for an operand by its first
 * character and comes back to Expression for parentheses and, through calls, for arguments. The
 * methods share the position FPos, the stack FWhiteSpace and the first fault in FFault. Blanks are
 * pushed before an operand or operator is read, and the stack must be empty again when
 * ParseFormula ends.
 */
#include "engine/formulas/BaseFormulaParser.h"

#include <array>
#include <vector>

#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberParse.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XlsNamedRange.h"

namespace sorvelin::engine {

namespace {

// The function id a call is stored under when the function is not one of the engine's own; the
// function's name then travels as the first argument.
constexpr std::int32_t UserDefinedFunctionId = 255;
constexpr std::int32_t MaxWhiteSpaceCount = 255;

bool IsAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// Letters, "_", "\" and digits: what may not follow a reference directly.
bool IsNameChar(char16_t c) {
    return IsLetterChar(c) || c == u'_' || c == u'\\' || IsDigitChar(c);
}

// A run of these is only a candidate: Identifier decides afterwards whether it is a reference, a
// number or a name. Everything from 128 up is let in.
bool IsIdentifierChar(char16_t c) {
    return c >= 128 || IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_' || c == u'\\' || c == u'$' || c == u'.' ||
           c == u'?';
}

// Follows a number literal character by character; Valid says whether the
// characters so far still form one.
void StepNumber(TParseNumState& s, char16_t c) {
    s.WasValid = s.Valid;
    if (!s.Valid) return;
    if (IsAsciiDigit(c)) {
        s.AtStart = 0;
        s.SignAllowed = 0;
    } else if (c == u'.') {
        if (s.DotCount > 0 || s.ExpCount > 0) s.Valid = 0;
        ++s.DotCount;
        s.AtStart = 0;
        s.SignAllowed = 0;
    } else if (c == u'E' || c == u'e') {
        // An exponent needs something before it and may come once. It reopens the place for one
        // sign: in "1E+5" the "+" is accepted right after the "E", while in "1+5" SignAllowed is 0
        // and the "+" is no part of the number.
        if (s.AtStart || s.ExpCount > 0) s.Valid = 0;
        ++s.ExpCount;
        s.SignAllowed = 1;
    } else if ((c == u'+' || c == u'-') && s.SignAllowed) {
        s.SignAllowed = 0;
    } else {
        s.Valid = 0;
    }
}

constexpr std::array<std::int32_t, 8> ErrorCodes = {0, 7, 15, 23, 29, 36, 42, 43};
constexpr std::int32_t RefErrorCode = 23;

} // namespace

// One corner of a reference as read, before it is known to lie on the sheet. Row and Col are
// 1-based, so 0 can still show a bad text such as "A0"; HasRow and HasCol tell which of the two
// were written.
struct TBaseFormulaParser::TRefPart {
    bool HasRow = false;
    bool HasCol = false;
    std::int64_t Row = 0; // 1-based
    std::int64_t Col = 0;
    bool RowAbsolute = false;
    bool ColAbsolute = false;
};

// Members are initialised in the order the class declares them, not the order written here, so
// FLength must stay declared before FText: it reads the size of text before the move empties it.
TBaseFormulaParser::TBaseFormulaParser(IFormulaWorkbook* workbook, std::u16string text, std::int32_t returnClass,
                                       bool loading, std::int32_t sheetIndex)
    : FLength(static_cast<std::int32_t>(text.size())), FMaxLength(MaxFormulaLength()), FText(std::move(text)),
      FReturnClass(returnClass), FWorkbook(workbook), FLoading(loading), FSheetIndex(sheetIndex) {
    if (workbook) {
        FNames = workbook->GetNamedRangesInterface();
        FR1C1 = workbook->GetFormulaReferenceStyle() == TCellAddress::R1C1Mode;
    }
}

TBaseFormulaParser::~TBaseFormulaParser() = default;

char16_t TBaseFormulaParser::FormulaSyntaxChar(int index) {
    return GetFormulaChar(index);
}

const std::u16string& TBaseFormulaParser::FormulaSyntaxText(int index) {
    return GetFormulaText(index);
}

// Keeps the first fault only, since later ones are met while unwinding and say less about the
// cause. The constant false lets callers return the result of Fail directly.
bool TBaseFormulaParser::Fail(TEngineError error, std::initializer_list<TMessageArg> args) {
    if (!FFault) FFault.emplace(error, args);
    return false;
}

bool TBaseFormulaParser::Fail(TParseFault fault) {
    if (!FFault) FFault = std::move(fault);
    return false;
}

// ---- character access ----

bool TBaseFormulaParser::PeekChar(char16_t& c) const {
    if (FPos >= FLength) return false;
    c = FText[FPos];
    return true;
}

bool TBaseFormulaParser::PeekNextChar(char16_t& c) const {
    if (FPos + 1 >= FLength) return false;
    c = FText[FPos + 1];
    return true;
}

// Looks past blanks without moving. The operator loops depend on this: if the next character is
// not theirs, the blanks stay in the text for a looser operator or the argument list to take. It
// must skip the same characters as TakeWhiteSpace, or that would stop short of the character seen
// here.
bool TBaseFormulaParser::PeekNonBlank(char16_t& c) const {
    for (std::int32_t i = FPos; i < FLength; ++i) {
        const char16_t ch = FText[i];
        if (ch != u' ' && ch != u'\n' && ch != u'\r') {
            c = ch;
            return true;
        }
    }
    return false;
}

// The length limit is checked on the way, so a formula that is too long fails when the position
// passes the limit, not in the constructor.
bool TBaseFormulaParser::MoveTo(std::int32_t pos) {
    FPos = pos;
    if (FPos > FMaxLength) return Fail(TEngineError::FormulaTooLong, {FText});
    return true;
}

bool TBaseFormulaParser::NextChar() {
    return MoveTo(FPos + 1);
}

bool TBaseFormulaParser::NextCharIfAny() {
    return FPos >= FLength || NextChar();
}

// ---- whitespace ----

bool TBaseFormulaParser::TakeWhiteSpace(bool* goesOn) {
    // Moves over a run of blanks and pushes one entry for it, even an empty one, so the token that
    // follows can count on finding its own entry. At the end of the text nothing is pushed, and
    // goesOn stays false to tell the caller there is nothing to pop.
    if (goesOn) *goesOn = false;
    std::int32_t lineBreaks = 0;
    std::int32_t spaces = 0;
    std::int32_t p = FPos;
    while (p < FLength) {
        const char16_t c = FText[p];
        if (c == u'\r' || c == u'\n') {
            ++lineBreaks;
            // Only the spaces after the last line break count. A space, a line feed and two more
            // spaces give one line break and two spaces.
            spaces = 0;
            ++p;
            if (c == u'\r' && p < FLength && FText[p] == u'\n') ++p;
        } else if (c == u' ') {
            ++spaces;
            ++p;
        } else {
            break;
        }
    }
    // The position only grows, so passing the longest formula anywhere in the run is passing it at its end.
    if (!MoveTo(p)) return false;
    if (FPos >= FLength) return true;
    const auto crCount = static_cast<std::uint8_t>(std::min(lineBreaks, MaxWhiteSpaceCount));
    const auto spaceCount = static_cast<std::uint8_t>(std::min(spaces, MaxWhiteSpaceCount));
    // The kinds record what the blanks stand before: 3 and 2 ahead of "(", 5 and 4 ahead of ")", 1
    // and 0 otherwise, the odd one for line breaks. Arguments tests for kind 4 to know that a ")"
    // follows.
    const char16_t next = FText[FPos];
    if (crCount == 0 && spaceCount == 0)
        FWhiteSpace.Push(TWhiteSpace::Empty());
    else if (next == u'(')
        FWhiteSpace.Push(TWhiteSpace::Create(crCount, 3, spaceCount, 2));
    else if (next == u')')
        FWhiteSpace.Push(TWhiteSpace::Create(crCount, 5, spaceCount, 4));
    else
        FWhiteSpace.Push(TWhiteSpace::Create(crCount, 1, spaceCount, 0));
    if (goesOn) *goesOn = true;
    return true;
}

bool TBaseFormulaParser::EmitWhiteSpace(const TWhiteSpace& whiteSpace) {
    if (whiteSpace.CRCount > 0 && !AddWhitespaceToken(whiteSpace.CRCount, whiteSpace.CRKind)) return false;
    if (whiteSpace.SpaceCount > 0 && !AddWhitespaceToken(whiteSpace.SpaceCount, whiteSpace.SpaceKind)) return false;
    return true;
}

bool TBaseFormulaParser::EmitPendingWhiteSpace() {
    return FWhiteSpace.Count() == 0 || EmitWhiteSpace(FWhiteSpace.Pop());
}

// For an entry whose operand yields no token: left on the stack, it would be taken by a later
// token or fail the check at the end of ParseFormula.
void TBaseFormulaParser::DropWhiteSpace() {
    if (FWhiteSpace.Count() > 0) FWhiteSpace.Pop();
}

// ---- top level and operators ----

bool TBaseFormulaParser::ParseFormula() {
    FPos = 0;
    FDepth = 0;
    FArrayFormula = false;
    FFault.reset();
    if (FLength > 0 && FText[0] == u'{') {
        FArrayFormula = true;
        if (!NextChar()) return false;
    }
    char16_t c = 0;
    if (!PeekChar(c) || c != u'=') return Fail(TEngineError::FormulaMustStartWithEquals, {FText});
    if (!NextChar()) return false;
    if (!Expression(TParseState::Create(FArrayFormula ? 1 : 0, 0, 0))) return false;
    // The outermost token gets the class the caller asked for; it can be set only now, when the
    // whole expression has been read and that token is the last one.
    if (!FixTokenClass(FReturnClass, TParseState(), false)) return false;
    if (FArrayFormula) {
        if (!PeekChar(c) || c != u'}') return Fail(TEngineError::FormulaUnexpectedEnd, {FText});
        if (!NextChar()) return false;
    }
    // Expression stops at the first character no level can use, so anything left here is a fault:
    // in "=1)" the ")" is reported.
    if (PeekChar(c)) return Fail(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos, FText});
    // Each entry pushed must have been popped; a leftover means that some reader lost count, not
    // that the text is wrong.
    if (FWhiteSpace.Count() != 0) return Fail(TEngineError::InternalError);
    return true;
}

bool TBaseFormulaParser::Expression(const TParseState& state) {
    // Bounds the recursion of nested parentheses and calls, so no text can exhaust the stack.
    if (FDepth >= MaxNestingDepth) return Fail(TEngineError::FormulaTooLong, {FText});
    // Faults unwind by return values, so the count is lowered on failure too.
    ++FDepth;
    const bool ok = Comparison(state);
    --FDepth;
    return ok;
}

bool TBaseFormulaParser::Comparison(const TParseState& state) {
    if (!Concatenation(state)) return false;
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && (c == u'=' || c == u'<' || c == u'>')) {
        // The left operand becomes a value before the operator, and only once: on later rounds it
        // is the result of the previous operator, in "1=2=3" of "1=2". This must come before the
        // right operand is read, while the left token is still the last one. The other operator
        // levels do the same.
        if (first && !FixTokenClass(ValueClass, state, false)) return false;
        first = false;
        // The blanks before the operator are pushed now and lie under those of the right operand,
        // which are taken first; so when the operator token is added, its own entry is on top.
        if (!TakeWhiteSpace() || !NextChar()) return false;
        std::int32_t id = 0x0B;
        char16_t d = 0;
        const bool hasNext = PeekChar(d);
        if (c == u'<') {
            id = 0x09;
            if (hasNext && d == u'=') {
                id = 0x0A;
                if (!NextChar()) return false;
            } else if (hasNext && d == u'>') {
                id = 0x0E;
                if (!NextChar()) return false;
            }
        } else if (c == u'>') {
            id = 0x0D;
            if (hasNext && d == u'=') {
                id = 0x0C;
                if (!NextChar()) return false;
            }
        }
        // The token is added after both operands, which gives postfix order, and the loop groups
        // from the left: "1<2=3" becomes 1, 2, 0x09, 3, 0x0B.
        if (!Concatenation(state) || !FixTokenClass(ValueClass, state, false) || !AddOperatorToken(id)) return false;
    }
    return true;
}

bool TBaseFormulaParser::Concatenation(const TParseState& state) {
    if (!Additive(state)) return false;
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && c == u'&') {
        if (first && !FixTokenClass(ValueClass, state, false)) return false;
        first = false;
        if (!TakeWhiteSpace() || !NextChar() || !Additive(state) || !FixTokenClass(ValueClass, state, false) ||
            !AddOperatorToken(0x08))
            return false;
    }
    return true;
}

bool TBaseFormulaParser::Additive(const TParseState& state) {
    if (!Multiplicative(state)) return false;
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && (c == u'+' || c == u'-')) {
        if (first && !FixTokenClass(ValueClass, state, false)) return false;
        first = false;
        // c was read before the right operand and is local to this call, so it still tells "+"
        // from "-" here.
        if (!TakeWhiteSpace() || !NextChar() || !Multiplicative(state) || !FixTokenClass(ValueClass, state, false) ||
            !AddOperatorToken(c == u'+' ? 0x03 : 0x04))
            return false;
    }
    return true;
}

bool TBaseFormulaParser::Multiplicative(const TParseState& state) {
    if (!Power(state)) return false;
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && (c == u'*' || c == u'/')) {
        if (first && !FixTokenClass(ValueClass, state, false)) return false;
        first = false;
        if (!TakeWhiteSpace() || !NextChar() || !Power(state) || !FixTokenClass(ValueClass, state, false) ||
            !AddOperatorToken(c == u'*' ? 0x05 : 0x06))
            return false;
    }
    return true;
}

bool TBaseFormulaParser::Power(const TParseState& state) {
    if (!Percent(state)) return false;
    bool first = true;
    char16_t c = 0;
    // Equal operators group from the left, so "2^3^2" is (2^3)^2 = 64. Signs are read further
    // down, in Unary, so they bind tighter: "-2^2" is (-2)^2 = 4, and "2^-1" needs no parentheses.
    while (PeekNonBlank(c) && c == u'^') {
        if (first && !FixTokenClass(ValueClass, state, false)) return false;
        first = false;
        if (!TakeWhiteSpace() || !NextChar() || !Percent(state) || !FixTokenClass(ValueClass, state, false) ||
            !AddOperatorToken(0x07))
            return false;
    }
    return true;
}

bool TBaseFormulaParser::Percent(const TParseState& state) {
    if (!Unary(state)) return false;
    char16_t c = 0;
    // A postfix operator: there is no right operand to read, and it may repeat, "50%%" giving two
    // 0x14 tokens. It works on the signed operand, as Unary has already added the signs.
    while (PeekNonBlank(c) && c == u'%') {
        if (!FixTokenClass(ValueClass, state, false) || !TakeWhiteSpace() || !NextChar() || !AddOperatorToken(0x14))
            return false;
    }
    return true;
}

bool TBaseFormulaParser::Unary(const TParseState& state) {
    // Signs are collected first and added after the operand, innermost first: "-+5" stores 0x13,
    // 0x12 and emits 5, 0x12, 0x13. The reversed order also matches the stack of blanks, where the
    // last sign's entry lies on top.
    std::vector<std::int32_t> signs;
    char16_t c = 0;
    while (PeekNonBlank(c) && (c == u'+' || c == u'-')) {
        if (!TakeWhiteSpace() || !NextChar()) return false;
        signs.push_back(c == u'+' ? 0x12 : 0x13);
    }
    if (!RangeAndUnion(state)) return false;
    // Without signs the operand keeps its class, so a plain reference can still serve as a
    // reference for the caller.
    if (signs.empty()) return true;
    if (!FixTokenClass(ValueClass, state, false)) return false;
    for (auto it = signs.rbegin(); it != signs.rend(); ++it)
        if (!AddOperatorToken(*it)) return false;
    return true;
}

bool TBaseFormulaParser::RangeAndUnion(const TParseState& state) {
    if (!Intersection(state)) return false;
    bool first = true;
    char16_t c = 0;
    // Plain ranges such as "A1:B2" are read whole by ReadReference; this loop serves ends that are
    // computed or named, as in "A1:INDEX(B1:B9,3)". A comma joins references only where it cannot
    // part arguments: in "SUM((A1,B1))" the inner parentheses switch InArguments off.
    while (PeekNonBlank(c) && (c == u':' || (c == u',' && !state.InArguments))) {
        if (!LastTokenIsReference())
            return Fail(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos, FText});
        if (first && !FixTokenClass(ReferenceClass, state, false)) return false;
        first = false;
        if (!TakeWhiteSpace()) return false;
        // Remembered for the message, as FPos has moved beyond the right operand when that turns
        // out to be no reference.
        const std::int32_t opPos = FPos;
        if (!NextChar() || !Intersection(state)) return false;
        if (!LastTokenIsReference())
            return Fail(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), opPos, FText});
        if (!FixTokenClass(ReferenceClass, state, false) || !AddRangeOpToken(c == u':' ? 0x11 : 0x10)) return false;
    }
    return true;
}

bool TBaseFormulaParser::Intersection(const TParseState& state) {
    if (!Factor(state)) return false;
    bool first = true;
    char16_t next = 0;
    // A space counts as an operator only between two references, so the next visible character
    // must be able to start one; before "+" or ")" it is mere layout. The run has to begin with a
    // space, not a line break.
    while (FPos < FLength && FText[FPos] == u' ' && LastTokenIsReference() && PeekNonBlank(next) &&
           (IsLetterChar(next) || next == u'_' || next == u'\\' || IsDigitChar(next) || next == u'#' || next == u'\'' ||
            next == u'(' || next == u'[')) {
        if (first && !FixTokenClass(ReferenceClass, state, false)) return false;
        first = false;
        // The one space is the operator; any further blanks belong to the right operand.
        FWhiteSpace.Push(TWhiteSpace::Empty());
        if (!NextChar() || !Factor(state) || !FixTokenClass(ReferenceClass, state, false) || !AddRangeOpToken(0x0F))
            return false;
    }
    return true;
}

// ---- operands ----

bool TBaseFormulaParser::Factor(const TParseState& state) {
    char16_t c = 0;
    if (!PeekNonBlank(c)) return Fail(TEngineError::FormulaUnexpectedEnd, {FText});
    const std::int32_t start = FPos;
    // PeekNonBlank has found a character, so this pushes an entry and leaves FPos inside the text.
    // The branches below must see to that entry, by the token they add or by DropWhiteSpace.
    if (!TakeWhiteSpace()) return false;
    c = FText[FPos];
    if (c == u'(') {
        if (!NextChar() || !Expression(state.WithInArguments(0)) || !TakeWhiteSpace()) return false;
        char16_t close = 0;
        if (!PeekChar(close) || close != u')') return Fail(TEngineError::FormulaMissingParenthesis, {FText});
        // Two entries are on the stack: the blanks before ")" on top and those before "(" beneath.
        // The top one is written here, which leaves the other for the parenthesis token.
        return NextChar() && EmitPendingWhiteSpace() && AddParenToken();
    }
    if (c == u'"') return ReadString();
    if (c == u'{') return ReadArray();
    if (c == u'#') return ReadError();
    if (IsLetterChar(c) || c == u'_' || c == u'\\' || IsDigitChar(c) || c == u'.') return Identifier(state);
    if (c == u'!' && FLoading && FExternSheetOption2) return NextChar() && ThreeD(std::u16string(), state);
    if (c == u'$') return DollarReference();
    if (c == u'\'') return QuotedSheet(state);
    if (c == u'[') return Bracket(state);
    if (c <= 13) {
        // A built-in name stored as its one-character code.
        const std::int32_t index = FNames ? FNames->FindName(std::u16string(1, c), FSheetIndex, true) : -1;
        if (index >= 0) return NextChar() && AddNameToken(index);
        DropWhiteSpace();
        return true;
    }
    // The character before the blanks must be "(" or ",": "IF(A1,,2)" has an empty second
    // argument, while "SUM(1+,2)" does not pass here, because an operand is due after "+".
    if (state.InArguments && (c == u')' || c == u',') && start > 0 &&
        (FText[start - 1] == u'(' || FText[start - 1] == u',')) {
        // An empty argument: the argument list takes its whitespace.
        DropWhiteSpace();
        // Going back to the start is the signal: Arguments compares the position before and after
        // Expression and finds no movement.
        FPos = start;
        return true;
    }
    if (!HandleUnknownChar(c))
        return Fail(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos + 1, FText});
    return true;
}

bool TBaseFormulaParser::ReadString() {
    // Quotes inside the text are doubled: "a""b" reads as a, quote, b. A quote followed by
    // anything else ends the string. Blanks and line breaks in between are kept as text.
    if (!NextChar()) return false;
    std::u16string text;
    while (true) {
        if (FPos >= FLength) return Fail(TEngineError::FormulaUnterminatedString, {FText});
        const char16_t c = FText[FPos];
        if (!NextChar()) return false;
        if (c == u'"') {
            if (FPos < FLength && FText[FPos] == u'"') {
                text += u'"';
                if (!NextChar()) return false;
            } else {
                break;
            }
        } else {
            text += c;
        }
    }
    return AddStringToken(text);
}

bool TBaseFormulaParser::ReadError() {
    // Grows the text one character at a time and stops as soon as no known error text begins with
    // it. Letters are raised to capitals first, so small ones match too.
    std::u16string text;
    for (std::int32_t p = FPos; p < FLength; ++p) {
        text += AsciiUpper(FText[p]);
        bool prefix = false;
        for (const std::int32_t code : ErrorCodes) {
            const std::u16string& errorText = GetErrorText(code);
            if (errorText == text) {
                if (!MoveTo(p + 1)) return false;
                return code == RefErrorCode ? AddRefErrToken() : AddErrorToken(code);
            }
            if (errorText.starts_with(text)) prefix = true;
        }
        if (!prefix) break;
    }
    return Fail(TEngineError::FormulaUnexpectedIdentifier, {text, FText});
}

bool TBaseFormulaParser::ReadArray() {
    if (!NextChar()) return false;
    const std::size_t close = FText.find(u'}', static_cast<std::size_t>(FPos));
    if (close == std::u16string::npos) return Fail(TEngineError::FormulaMissingParenthesis, {FText});
    const std::u16string_view body = std::u16string_view(FText).substr(FPos, close - FPos);

    auto values = std::make_shared<TFormulaValueRows>();
    std::size_t columns = 0;
    std::size_t elements = 0;
    for (const std::u16string& rowText : SplitString(body, u";")) {
        TFormulaValueRow row;
        for (const std::u16string& e : SplitString(rowText, u",")) {
            ++elements;
            // An empty element is kept as an empty value, so that the later elements stay in their
            // columns.
            if (e.empty()) {
                row.emplace_back();
            } else if (e.front() == u'"') {
                if (e.size() < 2 || e.back() != u'"') return Fail(TEngineError::FormulaUnterminatedString, {FText});
                std::u16string s;
                for (std::size_t i = 1; i + 1 < e.size(); ++i) {
                    if (e[i] == u'"') {
                        // An inner quote is valid only as a pair that ends before the closing
                        // quote. In "a""b" the pair at 2 and 3 gives one quote; in "a"" the quote
                        // at 3 is the closing one, so the element fails.
                        if (i + 2 >= e.size() || e[i + 1] != u'"')
                            return Fail(TEngineError::FormulaUnterminatedString, {FText});
                        ++i;
                    }
                    s += e[i];
                }
                row.emplace_back(std::move(s));
            } else if (StringEquals(e, GetFormulaText(1), 1)) {
                row.emplace_back(true);
            } else if (StringEquals(e, GetFormulaText(2), 1)) {
                row.emplace_back(false);
            } else if (e.front() == u'#') {
                row.push_back(TSingleFormulaValue::CreateError(ParseErrorText(e, false)));
            } else {
                double number = 0;
                // The number conversion's own error, with its text.
                if (!TryStrToFloat(e, number, TDevuRerFormatSettings::Invariant().Settings()))
                    return Fail(TEngineError::NotAFloat, {e});
                row.emplace_back(number);
            }
        }
        // The first row sets the width: "{1,2;3}" fails, as its second row has one element instead
        // of two.
        if (values->empty())
            columns = row.size();
        else if (row.size() != columns)
            return Fail(TEngineError::ArrayRowsUneven, {FText});
        values->push_back(std::move(row));
    }
    if (elements != values->size() * columns) return Fail(TEngineError::ArrayRowsUneven, {FText});
    return MoveTo(static_cast<std::int32_t>(close) + 1) && AddArrayToken(std::move(values));
}

// ---- references ----

bool TBaseFormulaParser::ReadRefPart(std::int32_t pos, TRefPart& part, std::int32_t& end) const {
    // Reads one corner without moving FPos; the caller moves on only once the whole reference is
    // accepted. False means that the text here cannot be a corner, which is no fault yet. end is
    // set only on success.
    part = TRefPart();
    std::int32_t p = pos;
    if (FR1C1) {
        auto readNumber = [&](std::int64_t base, std::int64_t lastIndex, std::int64_t& value, bool& absolute) {
            if (p < FLength && IsAsciiDigit(FText[p])) {
                value = 0;
                while (p < FLength && IsAsciiDigit(FText[p])) {
                    value = value * 10 + (FText[p] - u'0');
                    ++p;
                    // Checking inside the loop keeps long runs of digits from overflowing the 64
                    // bits. Zero gets through here, as in "R0", and is turned down by PartInRange.
                    if (value > lastIndex + 1) return false;
                }
                absolute = true;
                return true;
            }
            // No brackets means an offset of 0: a bare "R" is the row of the formula's own cell.
            std::int64_t offset = 0;
            if (p < FLength && FText[p] == u'[') {
                ++p;
                bool negative = false;
                if (p < FLength && FText[p] == u'-') {
                    negative = true;
                    ++p;
                }
                if (p >= FLength || !IsAsciiDigit(FText[p])) return false;
                while (p < FLength && IsAsciiDigit(FText[p])) {
                    offset = offset * 10 + (FText[p] - u'0');
                    ++p;
                    if (offset > lastIndex + 1) return false;
                }
                if (p >= FLength || FText[p] != u']') return false;
                ++p;
                if (negative) offset = -offset;
            }
            // Relative parts wrap around the sheet.
            const std::int64_t size = lastIndex + 1;
            // base is 0-based and the result 1-based. "R[-2]" from row 5 has base 4 and gives 3.
            // From row 1 the sum is -2, and as % keeps the sign in C++, size is added and %
            // applied again, giving size - 1.
            value = ((base + offset) % size + size) % size + 1;
            absolute = false;
            return true;
        };
        if (p < FLength && AsciiUpper(FText[p]) == u'R') {
            ++p;
            part.HasRow = true;
            if (!readNumber(FStartRow, MaxRowIndex(), part.Row, part.RowAbsolute)) return false;
        }
        if (p < FLength && AsciiUpper(FText[p]) == u'C') {
            ++p;
            part.HasCol = true;
            if (!readNumber(FStartCol, MaxColIndex(), part.Col, part.ColAbsolute)) return false;
        }
        if (!part.HasRow && !part.HasCol) return false;
        if (FDefaultAbsolute) part.RowAbsolute = part.ColAbsolute = true;
    } else {
        bool colDollar = false;
        if (p < FLength && FText[p] == u'$') {
            colDollar = true;
            ++p;
        }
        std::int32_t letters = 0;
        while (p < FLength && IsAsciiLetter(FText[p])) {
            // Letters are digits in base 26 that start at 1, not 0: "AB" gives 1 * 26 + 2 = 28.
            part.Col = part.Col * 26 + (AsciiUpper(FText[p]) - u'A' + 1);
            ++letters;
            ++p;
            if (part.Col > MaxColIndex() + 1) return false;
        }
        bool rowDollar = false;
        if (letters == 0) {
            // A "$" before no letters belongs to the row.
            rowDollar = colDollar;
            colDollar = false;
        } else if (p < FLength && FText[p] == u'$') {
            rowDollar = true;
            ++p;
        }
        std::int32_t digits = 0;
        while (p < FLength && IsAsciiDigit(FText[p])) {
            part.Row = part.Row * 10 + (FText[p] - u'0');
            ++digits;
            ++p;
            if (part.Row > MaxRowIndex() + 1) return false;
        }
        // A "$" must be followed by its row number: "A$" or a lone "$" is no corner.
        if (rowDollar && digits == 0) return false;
        part.HasCol = letters > 0;
        part.HasRow = digits > 0;
        if (!part.HasRow && !part.HasCol) return false;
        part.ColAbsolute = colDollar || FDefaultAbsolute;
        part.RowAbsolute = rowDollar || FDefaultAbsolute;
    }
    // A missing dimension counts as absolute.
    if (!part.HasRow) part.RowAbsolute = true;
    if (!part.HasCol) part.ColAbsolute = true;
    end = p;
    return true;
}

bool TBaseFormulaParser::PartInRange(const TRefPart& part) const {
    if (part.HasRow && (part.Row < 1 || part.Row > MaxRowIndex() + 1)) return false;
    if (part.HasCol && (part.Col < 1 || part.Col > MaxColIndex() + 1)) return false;
    return true;
}

// A reference must not stop in the middle of a word. With identEnd given, it has to cover the
// whole identifier or stop at a ":", so "A1.5" is not taken as A1 with a rest. After a sheet name
// identEnd is -1, and dotEnds has the "." tested instead.
bool TBaseFormulaParser::EndsProperly(std::int32_t pos, std::int32_t identEnd, bool dotEnds) const {
    if (pos < FLength) {
        const char16_t c = FText[pos];
        if (IsNameChar(c) || (dotEnds && c == u'.')) return false;
    }
    return identEnd < 0 || pos >= identEnd || FText[pos] == u':';
}

bool TBaseFormulaParser::EmitArea(const TParsedArea& area, const std::u16string* sheetText) {
    return sheetText ? AddArea3dToken(*sheetText, area) : AddAreaToken(area);
}

bool TBaseFormulaParser::ReadReference(std::int32_t pos, std::int32_t identEnd, const std::u16string* sheetText,
                                       bool& found) {
    // Returning true with found still false means that no reference stands here: FPos is unchanged
    // and the caller may try something else. False means a fault.
    found = false;
    const bool dotEnds = sheetText != nullptr;
    TRefPart a;
    std::int32_t p = 0;
    if (!ReadRefPart(pos, a, p)) return true;
    if (p < FLength && FText[p] == u':') {
        TRefPart b;
        std::int32_t q = 0;
        // Both corners must have the same shape: "A1:B2", "A:C" and "1:3" pass, "A1:C" does not.
        // When the second corner does not fit, as in "A1:INDEX(B1:B9,3)", the code goes on to take
        // A1 alone and leaves the ":" to RangeAndUnion.
        if (ReadRefPart(p + 1, b, q) && PartInRange(a) && PartInRange(b) && a.HasRow == b.HasRow &&
            a.HasCol == b.HasCol && EndsProperly(q, identEnd, dotEnds)) {
            TParsedArea area;
            // From 1-based to 0-based; a dimension not written spans the sheet. "A:C" gives
            // columns 0 to 2 and rows 0 to MaxRowIndex(). The corners are passed on as written and
            // not put in order here.
            area.Row1 = a.HasRow ? static_cast<std::int32_t>(a.Row - 1) : 0;
            area.Row2 = b.HasRow ? static_cast<std::int32_t>(b.Row - 1) : MaxRowIndex();
            area.Col1 = a.HasCol ? static_cast<std::int32_t>(a.Col - 1) : 0;
            area.Col2 = b.HasCol ? static_cast<std::int32_t>(b.Col - 1) : MaxColIndex();
            area.Row1Absolute = a.RowAbsolute;
            area.Col1Absolute = a.ColAbsolute;
            area.Row2Absolute = b.RowAbsolute;
            area.Col2Absolute = b.ColAbsolute;
            found = true;
            return MoveTo(q) && EmitArea(area, sheetText);
        }
    }
    if (!PartInRange(a) || !EndsProperly(p, identEnd, dotEnds)) return true;
    if (a.HasRow && a.HasCol) {
        found = true;
        if (!MoveTo(p)) return false;
        const auto row = static_cast<std::int32_t>(a.Row - 1);
        const auto col = static_cast<std::int32_t>(a.Col - 1);
        return sheetText ? AddRef3dToken(*sheetText, row, col, a.RowAbsolute, a.ColAbsolute)
                         : AddRefToken(row, col, a.RowAbsolute, a.ColAbsolute);
    }
    // In the A1 style a lone "A" or "5" is no reference, and the caller may read it as a name or
    // number.
    if (!FR1C1) return true;
    // "R2" or "C3" alone: a whole row or column.
    TParsedArea area;
    area.Row1 = a.HasRow ? static_cast<std::int32_t>(a.Row - 1) : 0;
    area.Row2 = a.HasRow ? area.Row1 : MaxRowIndex();
    area.Col1 = a.HasCol ? static_cast<std::int32_t>(a.Col - 1) : 0;
    area.Col2 = a.HasCol ? area.Col1 : MaxColIndex();
    area.Row1Absolute = area.Row2Absolute = a.RowAbsolute;
    area.Col1Absolute = area.Col2Absolute = a.ColAbsolute;
    found = true;
    return MoveTo(p) && EmitArea(area, sheetText);
}

bool TBaseFormulaParser::DollarReference() {
    bool found = false;
    if (!ReadReference(FPos, -1, nullptr, found)) return false;
    if (found) return true;
    // No name or number is tried for a text that starts with "$"; the word is gathered for the
    // message.
    std::int32_t p = FPos;
    while (p < FLength && (IsIdentifierChar(FText[p]) || FText[p] == u':'))
        ++p;
    return Fail(TEngineError::FormulaUnexpectedIdentifier, {FText.substr(FPos, p - FPos), FText});
}

bool TBaseFormulaParser::Identifier(const TParseState& state) {
    const std::int32_t identStart = FPos;
    TParseNumState num;
    num.Init();
    std::int32_t colonPos = -1;
    std::int32_t p = FPos;
    // Gathers the longest run that may belong together, without moving FPos. One ":" is let in, so
    // that "A1:B2" and "Sheet1:Sheet3!" stay whole; a second one ends the run, and "A1:B2:C3"
    // leaves ":C3" for RangeAndUnion. A sign is let in only where a number allows it, as in
    // "1E+5".
    while (p < FLength) {
        const char16_t c = FText[p];
        if (c == u':') {
            if (colonPos >= 0) break;
            colonPos = p;
        } else if (c == u'+' || c == u'-') {
            if (!num.Valid || !num.SignAllowed) break;
        } else if (!IsIdentifierChar(c)) {
            break;
        }
        StepNumber(num, c);
        ++p;
    }
    const std::int32_t identEnd = p;
    const std::u16string ident = FText.substr(identStart, identEnd - identStart);
    const std::u16string upper = ToUpperInv(ident);
    const char16_t after = identEnd < FLength ? FText[identEnd] : 0;

    // The order of these tests decides what a word is. A "(" or "!" settles it before any reading
    // as a reference, and a reference comes before numbers, so that "1:3" is rows 1 to 3. With a
    // ":" in the run, the "(" belongs to the second half only.
    if (colonPos < 0 && after == u'(') return MoveTo(identEnd) && FunctionCall(ident, std::u16string(), state);
    if (after == u'!') return MoveTo(identEnd + 1) && ThreeD(upper, state);
    bool found = false;
    if (!ReadReference(identStart, identEnd, nullptr, found)) return false;
    if (found) return true;
    if (after == u'[' && !LooksLikeCellReference(ident))
        return MoveTo(identEnd) && TableReference(ident, std::u16string(), identStart);
    double number = 0;
    if (num.Valid && (IsAsciiDigit(ident[0]) || ident[0] == u'.') && TryTextToNumber(ident, false, number))
        return MoveTo(identEnd) && AddNumberToken(number);
    if (StringEquals(ident, GetFormulaText(1), 1) || StringEquals(ident, GetFormulaText(2), 1))
        return MoveTo(identEnd) && AddBooleanToken(StringEquals(ident, GetFormulaText(1), 1));

    // A defined name; a ":" read ends it.
    const std::int32_t nameEnd = colonPos >= 0 ? colonPos : identEnd;
    bool isBuiltIn = false;
    const std::u16string name = BuiltInNameFromText(FText.substr(identStart, nameEnd - identStart), isBuiltIn);
    std::int32_t index = FNames ? FNames->FindName(name, FSheetIndex, true) : -1;
    // Unknown names are added rather than refused in these three cases; otherwise the formula
    // fails below. Built-in names and texts that cannot be names are not added.
    if (index < 0 && FWorkbook && (FLoading || FWorkbook->GetParserAddsUnknownNames() || FNamesAsExternNames)) {
        bool builtIn = false;
        if (!isBuiltIn && TXlsNamedRange::IsValidName(name, builtIn) && !builtIn) {
            TParseFault fault;
            const std::optional<std::int32_t> added =
                FWorkbook->TryAddNamedRangeFromTokens(name, 0, FNewNameOptions, nullptr, fault);
            if (!added) return Fail(std::move(fault));
            index = *added;
        }
    }
    if (index < 0) return Fail(TEngineError::FormulaUnexpectedIdentifier, {ToUpperInv(name), FText});
    // nameEnd, not identEnd: in "Start:B5" the ":" is left for RangeAndUnion to join Start with
    // B5.
    return MoveTo(nameEnd) && AddNameToken(index);
}

bool TBaseFormulaParser::ThreeD(const std::u16string& sheetText, const TParseState& state) {
    // FPos stands just after the "!". The name is scanned ahead with p while FPos stays, because
    // the same text may still turn out to be a reference such as "A1:B2".
    std::int32_t p = FPos;
    std::u16string name;
    if (p < FLength && FText[p] == u'\'') {
        ++p;
        while (true) {
            if (p >= FLength) return Fail(TEngineError::FormulaUnterminatedString, {FText});
            const char16_t c = FText[p++];
            if (c == u'\'') {
                if (p < FLength && FText[p] == u'\'') {
                    name += u'\'';
                    ++p;
                } else {
                    break;
                }
            } else {
                name += c;
            }
        }
    } else {
        while (p < FLength && (IsLetterChar(FText[p]) || IsDigitChar(FText[p]) || FText[p] == u'_' ||
                               FText[p] == u'\\' || FText[p] == u'.' || FText[p] == u':'))
            ++p;
        name = FText.substr(FPos, p - FPos);
    }
    const char16_t after = p < FLength ? FText[p] : 0;
    // The colons a sheet range may hold never belong to a function or table
    // name: "!A:b1[" is no table "A:b1", and its text would read back otherwise.
    const bool plainName = !name.empty() && name.find(u':') == std::u16string::npos;
    if (after == u'(' && plainName) return MoveTo(p) && FunctionCall(name, sheetText, state);
    if (std::u16string_view(FText).substr(FPos).starts_with(GetErrorText(RefErrorCode)))
        return MoveTo(FPos + static_cast<std::int32_t>(GetErrorText(RefErrorCode).size())) &&
               AddRef3dErrToken(sheetText);
    bool found = false;
    if (!ReadReference(FPos, -1, &sheetText, found)) return false;
    if (found) return true;
    if (after == u'[' && plainName && !LooksLikeCellReference(name)) {
        const std::int32_t namePos = FPos;
        return MoveTo(p) && TableReference(name, sheetText, namePos);
    }
    // Neither a name nor a reference follows the "!", as in "Sheet1!+1": the character found there
    // is reported.
    if (name.empty()) {
        char16_t c = 0;
        if (!PeekChar(c)) return Fail(TEngineError::FormulaUnexpectedEnd, {FText});
        return Fail(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos, FText});
    }
    return MoveTo(p) && AddExternNameByText(sheetText, name);
}

bool TBaseFormulaParser::QuotedSheet(const TParseState& state) {
    if (!NextChar()) return false;
    std::u16string text;
    while (true) {
        if (FPos >= FLength) return Fail(TEngineError::FormulaUnterminatedString, {FText});
        const char16_t c = FText[FPos];
        if (!NextChar()) return false;
        if (c == u'\'') {
            if (FPos < FLength && FText[FPos] == u'\'') {
                text += u'\'';
                if (!NextChar()) return false;
            } else {
                break;
            }
        } else {
            text += c;
        }
    }
    char16_t c = 0;
    // Only a "!" makes the quoted text a sheet. Without it the text is passed on as an external
    // name with no book text.
    if (PeekChar(c) && c == u'!') return NextChar() && ThreeD(text, state);
    return AddExternNameByText(std::u16string(), text);
}

bool TBaseFormulaParser::CollectBracketed(std::int32_t pos, std::u16string& collected, std::int32_t& end,
                                          bool& closed) {
    // Copies from the "[" at pos up to the bracket that matches it, both included: from
    // "[[#All],[Qty]]+1" it takes "[[#All],[Qty]]". FPos does not move.
    collected.clear();
    std::int32_t depth = 0;
    std::int32_t p = pos;
    closed = false;
    while (p < FLength) {
        const char16_t c = FText[p];
        // An apostrophe escapes the next character, which is copied without counting as a bracket:
        // in "[a']b]" the first "]" does not end the text. The apostrophe itself is kept in the
        // result.
        if (c == u'\'') {
            if (p + 1 >= FLength) return Fail(TEngineError::FormulaUnexpectedEnd, {FText});
            collected += c;
            collected += FText[p + 1];
            p += 2;
            closed = false;
            continue;
        }
        if (c == u'[')
            ++depth;
        else if (c == u']')
            --depth;
        collected += c;
        closed = c == u']';
        ++p;
        if (depth == 0) break;
    }
    end = p;
    return true;
}

bool TBaseFormulaParser::Bracket(const TParseState& state) {
    const std::int32_t start = FPos;
    std::int32_t end = 0;
    bool closed = false;
    std::u16string collected;
    if (!CollectBracketed(start, collected, end, closed)) return false;
    if (collected.size() < 2 || !closed) return Fail(TEngineError::FormulaUnterminatedString, {FText});
    // What follows the closing bracket decides the reading: a letter, "_", "\" or "!" means a book
    // with its sheet, anything else a reference to the table around the formula's cell.
    const char16_t after = end < FLength ? FText[end] : 0;
    if (!(IsLetterChar(after) || after == u'_' || after == u'\\' || after == u'!')) {
        // A table reference inside a table: the table that holds the formula's cell.
        const std::u16string table =
            FWorkbook ? FWorkbook->GetTableNameAtCell(FSheetIndex, FStartRow + 1, FStartCol + 1) : std::u16string();
        if (FLoading || (FWorkbook && !table.empty() && FWorkbook->HasTable(table)))
            return MoveTo(end) && AddStructRefToken(-1, table, collected.substr(1, collected.size() - 2));
    }
    // "[Book1.xlsx]Sheet1!": a reference into another book.
    std::int32_t bang = end;
    while (bang < FLength && FText[bang] != u'!')
        ++bang;
    if (bang >= FLength) return Fail(TEngineError::FormulaUnterminatedString, {FText});
    // The brackets are part of the book text: "[Book1.xlsx]Sheet1" goes to ThreeD as one piece.
    const std::u16string bookText = FText.substr(start, bang - start);
    return MoveTo(bang + 1) && ThreeD(bookText, state);
}

bool TBaseFormulaParser::TableReference(const std::u16string& tableName, const std::u16string& bookText,
                                        std::int32_t namePos) {
    // The table must exist only when it belongs to this workbook and the formula is not being
    // loaded; with a book text or while loading, the name is accepted as written.
    if (!FLoading && bookText.empty() && !(FWorkbook && FWorkbook->HasTable(tableName)))
        return Fail(TEngineError::FormulaTableMissing, {tableName, namePos, FText});
    std::int32_t end = 0;
    bool closed = false;
    std::u16string collected;
    if (!CollectBracketed(FPos, collected, end, closed)) return false;
    if (collected.size() < 2 || !closed) {
        const char16_t last = end > 0 ? FText[end - 1] : u'[';
        return Fail(TEngineError::FormulaUnexpectedChar, {std::u16string(1, last), end, FText});
    }
    // -1 stands for a table of the formula's own workbook.
    std::int32_t externSheet = -1;
    if (!bookText.empty() && FWorkbook) {
        std::int32_t sheet = -1;
        bool isLocal = false;
        TParseFault fault;
        const std::optional<std::int32_t> resolved = FWorkbook->TryGetExternSheetIndexFromText(
            bookText, false, sheet, isLocal, true, FExternSheetOption2, FExternSheetOption, FLoading, fault);
        if (!resolved) return Fail(std::move(fault));
        externSheet = *resolved;
    }
    return MoveTo(end) && AddStructRefToken(externSheet, tableName, collected.substr(1, collected.size() - 2));
}

// ---- function calls ----

bool TBaseFormulaParser::FunctionCall(const std::u16string& writtenName, const std::u16string& bookText,
                                      const TParseState& state) {
    std::u16string name = ToUpperInv(writtenName);
    // Files write newer functions as "_xlfn.NAME"; a doubled prefix reads the same.
    while (FLoading && name.starts_with(u"_XLFN."))
        name.erase(0, 6);
    const TCellFunctionData* function = FindFunction(name);
    std::int32_t extraArgs = 0;
    if (!function && FWorkbook && !name.empty()) {
        const TUserDefinedFunctionContainer* udf = FWorkbook->FindUserDefinedFunctionForParser(name);
        // A function nobody registered becomes a name of the workbook: only a
        // text that can be a name ("2(1)" is no call).
        bool builtIn = false;
        const bool mayAdd = (FLoading || FWorkbook->GetParserAddsUnknownNames()) &&
                            TXlsNamedRange::IsValidName(name, builtIn) && !builtIn;
        // Such a call is stored under id 255 with its name as first argument: "MyFunc(1,2)" gives
        // the name, 1, 2 and a function token for 3 arguments. extraArgs adds the name to the
        // count.
        if (udf || mayAdd) {
            function = &GetFunctionById(UserDefinedFunctionId);
            extraArgs = 1;
            // A function the engine does not know keeps its name as the file wrote it: its case
            // (macro and add-in functions) and its "_xlfn." prefix (functions newer than the
            // engine), which Excel needs to recognise it again.
            const std::u16string storedName = udf ? udf->Function->Name() : writtenName;
            // Registered functions say where they live, 1 being local. Unregistered ones are local
            // when typed and external when read from a file.
            const bool local = udf ? udf->Location == 1 : !FLoading;
            bool emitted = false;
            if (local) {
                emitted = AddNameToken(FWorkbook->EnsureLocalFunctionName(storedName, false));
            } else if (!bookText.empty()) {
                emitted = AddExternNameByText(bookText, storedName);
            } else {
                std::int32_t externSheet = 0, nameIndex = 0;
                FWorkbook->EnsureExternalFunctionName(storedName, externSheet, nameIndex);
                emitted = AddNameXToken(externSheet, nameIndex);
            }
            if (!emitted) return false;
            // The name took the whitespace before it; the call itself has none.
            FWhiteSpace.Push(TWhiteSpace::Empty());
        }
    }
    if (!function) return Fail(TEngineError::FunctionNotFound, {name, FText});
    if (function->IsFuture && FWorkbook) FWorkbook->EnsureLocalFunctionName(function->GetFutureName(), true);
    return Arguments(*function, extraArgs, state);
}

bool TBaseFormulaParser::Arguments(const TCellFunctionData& function, std::int32_t extraArgs,
                                   const TParseState& state) {
    if (!NextChar()) return false; // "("
    std::int32_t count = 0;
    // forceArray is carried across the loop and not reset: once a parameter takes arrays, the
    // arguments after it are parsed that way too. arrayRange below holds for its own argument
    // alone.
    std::uint8_t forceArray = state.ForceArray;
    while (true) {
        const std::int32_t index = count + extraArgs;
        const TFmReturnType paramClass = function.GetParamType(index);
        if (!forceArray && paramClass == TFmReturnType::Array) forceArray = 1;
        // LOOKUP's vectors and INDEX's range take whole arrays from an expression as well
        // (LOOKUP(2,1/(A1:A9<>""),B1:B9) needs no array entry).
        const bool arrayRange =
            paramClass == TFmReturnType::Reference && (function.Id == 28 || (function.Id == 29 && index == 0));
        const TParseState argState = TParseState::Create(forceArray || arrayRange ? 1 : 0, state.Level + 1, 1);
        const std::int32_t before = FPos;
        if (!Expression(argState)) return false;
        char16_t c = 0;
        // No movement means an empty argument. "PI()" has count 0 and ")" next, so it has no
        // arguments; "F(,1)" and "F(1,)" each get a missing argument token and count two.
        if (FPos == before) {
            if (!TakeWhiteSpace()) return false;
            if (count > 0 || (PeekChar(c) && c == u',')) {
                if (FWhiteSpace.Count() > 0) FWhiteSpace.RetargetTop();
                if (!AddMissingArgToken()) return false;
                ++count;
            } else if (!EmitPendingWhiteSpace()) {
                return false;
            }
        } else {
            if (!FixTokenClass(static_cast<std::int32_t>(paramClass), argState, function.KeepArrayArgs)) return false;
            // Only the blanks before ")" are kept; those before "," are not.
            bool pushed = false;
            if (!TakeWhiteSpace(&pushed)) return false;
            // Popped only if this call pushed: at the end of the text nothing was, and Pop would
            // take an entry that belongs to the function call.
            if (pushed) {
                const TWhiteSpace ws = FWhiteSpace.Pop();
                if (ws.SpaceKind == 4 && !EmitWhiteSpace(ws)) return false;
            }
            ++count;
        }
        if (!PeekChar(c)) return Fail(TEngineError::FormulaUnexpectedEnd, {FText});
        if (c == u',') {
            if (!NextChar()) return false;
            if (FPos >= FLength) return Fail(TEngineError::FormulaUnexpectedEnd, {FText});
            continue;
        }
        if (c == u')') break;
        return Fail(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos, FText});
    }
    if (!NextChar()) return false; // ")"
    const std::int32_t total = count + extraArgs;
    // The limits are compared with total, so for a call by name they include the name. The check
    // waits until the arguments are read, so a fault inside them is reported first.
    if (total < function.MinArgCount || total > function.GetMaxArgCount())
        return Fail(TEngineError::FunctionArgumentCount,
                    {function.Name, function.MinArgCount, function.GetMaxArgCount(), total});
    // The function token comes after its arguments, and total tells how many of the operands
    // before it belong to the call.
    return AddFunctionToken(function, total);
}

} // namespace sorvelin::engine
