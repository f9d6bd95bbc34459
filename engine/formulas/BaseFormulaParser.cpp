#include "engine/formulas/BaseFormulaParser.h"

#include <array>
#include <vector>

#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberParse.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XlsNamedRange.h"

namespace sorvelin::engine {

namespace {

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

struct TBaseFormulaParser::TRefPart {
    bool HasRow = false;
    bool HasCol = false;
    std::int64_t Row = 0; // 1-based
    std::int64_t Col = 0;
    bool RowAbsolute = false;
    bool ColAbsolute = false;
};

// Bounds the recursion of nested parentheses and calls, so no text can
// exhaust the stack.
class TBaseFormulaParser::TDepthGuard {
public:
    explicit TDepthGuard(TBaseFormulaParser& parser) : FParser(parser) {
        if (++FParser.FDepth > MaxNestingDepth) Raise(TEngineError::FormulaTooLong, {FParser.FText});
    }
    ~TDepthGuard() { --FParser.FDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
    TBaseFormulaParser& FParser;
};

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

void TBaseFormulaParser::MoveTo(std::int32_t pos) {
    FPos = pos;
    if (FPos > FMaxLength) Raise(TEngineError::FormulaTooLong, {FText});
}

void TBaseFormulaParser::NextChar() {
    MoveTo(FPos + 1);
}

void TBaseFormulaParser::NextCharIfAny() {
    if (FPos < FLength) NextChar();
}

// ---- whitespace ----

bool TBaseFormulaParser::TakeWhiteSpace() {
    std::int32_t lineBreaks = 0;
    std::int32_t spaces = 0;
    while (FPos < FLength) {
        const char16_t c = FText[FPos];
        if (c == u'\r' || c == u'\n') {
            ++lineBreaks;
            spaces = 0;
            NextChar();
            if (c == u'\r' && FPos < FLength && FText[FPos] == u'\n') NextChar();
        } else if (c == u' ') {
            ++spaces;
            NextChar();
        } else {
            break;
        }
    }
    if (FPos >= FLength) return false;
    const auto crCount = static_cast<std::uint8_t>(std::min(lineBreaks, MaxWhiteSpaceCount));
    const auto spaceCount = static_cast<std::uint8_t>(std::min(spaces, MaxWhiteSpaceCount));
    const char16_t next = FText[FPos];
    if (crCount == 0 && spaceCount == 0)
        FWhiteSpace.Push(TWhiteSpace::Empty());
    else if (next == u'(')
        FWhiteSpace.Push(TWhiteSpace::Create(crCount, 3, spaceCount, 2));
    else if (next == u')')
        FWhiteSpace.Push(TWhiteSpace::Create(crCount, 5, spaceCount, 4));
    else
        FWhiteSpace.Push(TWhiteSpace::Create(crCount, 1, spaceCount, 0));
    return true;
}

void TBaseFormulaParser::EmitWhiteSpace(const TWhiteSpace& whiteSpace) {
    if (whiteSpace.CRCount > 0) AddWhitespaceToken(whiteSpace.CRCount, whiteSpace.CRKind);
    if (whiteSpace.SpaceCount > 0) AddWhitespaceToken(whiteSpace.SpaceCount, whiteSpace.SpaceKind);
}

void TBaseFormulaParser::EmitPendingWhiteSpace() {
    if (FWhiteSpace.Count() > 0) EmitWhiteSpace(FWhiteSpace.Pop());
}

void TBaseFormulaParser::DropWhiteSpace() {
    if (FWhiteSpace.Count() > 0) FWhiteSpace.Pop();
}

// ---- top level and operators ----

void TBaseFormulaParser::ParseFormula() {
    FPos = 0;
    FDepth = 0;
    FArrayFormula = false;
    if (FLength > 0 && FText[0] == u'{') {
        FArrayFormula = true;
        NextChar();
    }
    char16_t c = 0;
    if (!PeekChar(c) || c != u'=') Raise(TEngineError::FormulaMustStartWithEquals, {FText});
    NextChar();
    Expression(TParseState::Create(FArrayFormula ? 1 : 0, 0, 0));
    FixTokenClass(FReturnClass, TParseState(), false);
    if (FArrayFormula) {
        if (!PeekChar(c) || c != u'}') Raise(TEngineError::FormulaUnexpectedEnd, {FText});
        NextChar();
    }
    if (PeekChar(c)) Raise(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos, FText});
    if (FWhiteSpace.Count() != 0) Raise(TEngineError::InternalError);
}

void TBaseFormulaParser::Expression(const TParseState& state) {
    TDepthGuard guard(*this);
    Comparison(state);
}

void TBaseFormulaParser::Comparison(const TParseState& state) {
    Concatenation(state);
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && (c == u'=' || c == u'<' || c == u'>')) {
        if (first) FixTokenClass(ValueClass, state, false);
        first = false;
        TakeWhiteSpace();
        NextChar();
        std::int32_t id = 0x0B;
        char16_t d = 0;
        const bool hasNext = PeekChar(d);
        if (c == u'<') {
            id = 0x09;
            if (hasNext && d == u'=') {
                id = 0x0A;
                NextChar();
            } else if (hasNext && d == u'>') {
                id = 0x0E;
                NextChar();
            }
        } else if (c == u'>') {
            id = 0x0D;
            if (hasNext && d == u'=') {
                id = 0x0C;
                NextChar();
            }
        }
        Concatenation(state);
        FixTokenClass(ValueClass, state, false);
        AddOperatorToken(id);
    }
}

void TBaseFormulaParser::Concatenation(const TParseState& state) {
    Additive(state);
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && c == u'&') {
        if (first) FixTokenClass(ValueClass, state, false);
        first = false;
        TakeWhiteSpace();
        NextChar();
        Additive(state);
        FixTokenClass(ValueClass, state, false);
        AddOperatorToken(0x08);
    }
}

void TBaseFormulaParser::Additive(const TParseState& state) {
    Multiplicative(state);
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && (c == u'+' || c == u'-')) {
        if (first) FixTokenClass(ValueClass, state, false);
        first = false;
        TakeWhiteSpace();
        NextChar();
        Multiplicative(state);
        FixTokenClass(ValueClass, state, false);
        AddOperatorToken(c == u'+' ? 0x03 : 0x04);
    }
}

void TBaseFormulaParser::Multiplicative(const TParseState& state) {
    Power(state);
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && (c == u'*' || c == u'/')) {
        if (first) FixTokenClass(ValueClass, state, false);
        first = false;
        TakeWhiteSpace();
        NextChar();
        Power(state);
        FixTokenClass(ValueClass, state, false);
        AddOperatorToken(c == u'*' ? 0x05 : 0x06);
    }
}

void TBaseFormulaParser::Power(const TParseState& state) {
    Percent(state);
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && c == u'^') {
        if (first) FixTokenClass(ValueClass, state, false);
        first = false;
        TakeWhiteSpace();
        NextChar();
        Percent(state);
        FixTokenClass(ValueClass, state, false);
        AddOperatorToken(0x07);
    }
}

void TBaseFormulaParser::Percent(const TParseState& state) {
    Unary(state);
    char16_t c = 0;
    while (PeekNonBlank(c) && c == u'%') {
        FixTokenClass(ValueClass, state, false);
        TakeWhiteSpace();
        NextChar();
        AddOperatorToken(0x14);
    }
}

void TBaseFormulaParser::Unary(const TParseState& state) {
    std::vector<std::int32_t> signs;
    char16_t c = 0;
    while (PeekNonBlank(c) && (c == u'+' || c == u'-')) {
        TakeWhiteSpace();
        NextChar();
        signs.push_back(c == u'+' ? 0x12 : 0x13);
    }
    RangeAndUnion(state);
    if (signs.empty()) return;
    FixTokenClass(ValueClass, state, false);
    for (auto it = signs.rbegin(); it != signs.rend(); ++it)
        AddOperatorToken(*it);
}

void TBaseFormulaParser::RangeAndUnion(const TParseState& state) {
    Intersection(state);
    bool first = true;
    char16_t c = 0;
    while (PeekNonBlank(c) && (c == u':' || (c == u',' && !state.InArguments))) {
        if (!LastTokenIsReference()) Raise(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos, FText});
        if (first) FixTokenClass(ReferenceClass, state, false);
        first = false;
        TakeWhiteSpace();
        const std::int32_t opPos = FPos;
        NextChar();
        Intersection(state);
        if (!LastTokenIsReference()) Raise(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), opPos, FText});
        FixTokenClass(ReferenceClass, state, false);
        AddRangeOpToken(c == u':' ? 0x11 : 0x10);
    }
}

void TBaseFormulaParser::Intersection(const TParseState& state) {
    Factor(state);
    bool first = true;
    char16_t next = 0;
    while (FPos < FLength && FText[FPos] == u' ' && LastTokenIsReference() && PeekNonBlank(next) &&
           (IsLetterChar(next) || next == u'_' || next == u'\\' || IsDigitChar(next) || next == u'#' || next == u'\'' ||
            next == u'(' || next == u'[')) {
        if (first) FixTokenClass(ReferenceClass, state, false);
        first = false;
        // The one space is the operator; any further blanks belong to the right operand.
        FWhiteSpace.Push(TWhiteSpace::Empty());
        NextChar();
        Factor(state);
        FixTokenClass(ReferenceClass, state, false);
        AddRangeOpToken(0x0F);
    }
}

// ---- operands ----

void TBaseFormulaParser::Factor(const TParseState& state) {
    char16_t c = 0;
    if (!PeekNonBlank(c)) Raise(TEngineError::FormulaUnexpectedEnd, {FText});
    const std::int32_t start = FPos;
    TakeWhiteSpace();
    c = FText[FPos];
    if (c == u'(') {
        NextChar();
        Expression(state.WithInArguments(0));
        TakeWhiteSpace();
        char16_t close = 0;
        if (!PeekChar(close) || close != u')') Raise(TEngineError::FormulaMissingParenthesis, {FText});
        NextChar();
        EmitPendingWhiteSpace();
        AddParenToken();
    } else if (c == u'"') {
        ReadString();
    } else if (c == u'{') {
        ReadArray();
    } else if (c == u'#') {
        ReadError();
    } else if (IsLetterChar(c) || c == u'_' || c == u'\\' || IsDigitChar(c) || c == u'.') {
        Identifier(state);
    } else if (c == u'!' && FLoading && FExternSheetOption2) {
        NextChar();
        ThreeD(std::u16string(), state);
    } else if (c == u'$') {
        DollarReference();
    } else if (c == u'\'') {
        QuotedSheet(state);
    } else if (c == u'[') {
        Bracket(state);
    } else if (c <= 13) {
        // A built-in name stored as its one-character code.
        const std::int32_t index = FNames ? FNames->FindName(std::u16string(1, c), FSheetIndex, true) : -1;
        if (index >= 0) {
            NextChar();
            AddNameToken(index);
        } else {
            DropWhiteSpace();
        }
    } else if (state.InArguments && (c == u')' || c == u',') && start > 0 &&
               (FText[start - 1] == u'(' || FText[start - 1] == u',')) {
        // An empty argument: the argument list takes its whitespace.
        DropWhiteSpace();
        FPos = start;
    } else if (!HandleUnknownChar(c)) {
        Raise(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos + 1, FText});
    }
}

void TBaseFormulaParser::ReadString() {
    NextChar();
    std::u16string text;
    while (true) {
        if (FPos >= FLength) Raise(TEngineError::FormulaUnterminatedString, {FText});
        const char16_t c = FText[FPos];
        NextChar();
        if (c == u'"') {
            if (FPos < FLength && FText[FPos] == u'"') {
                text += u'"';
                NextChar();
            } else {
                break;
            }
        } else {
            text += c;
        }
    }
    AddStringToken(text);
}

void TBaseFormulaParser::ReadError() {
    std::u16string text;
    for (std::int32_t p = FPos; p < FLength; ++p) {
        text += AsciiUpper(FText[p]);
        bool prefix = false;
        for (const std::int32_t code : ErrorCodes) {
            const std::u16string& errorText = GetErrorText(code);
            if (errorText == text) {
                MoveTo(p + 1);
                if (code == RefErrorCode)
                    AddRefErrToken();
                else
                    AddErrorToken(code);
                return;
            }
            if (errorText.starts_with(text)) prefix = true;
        }
        if (!prefix) break;
    }
    Raise(TEngineError::FormulaUnexpectedIdentifier, {text, FText});
}

void TBaseFormulaParser::ReadArray() {
    NextChar();
    const std::size_t close = FText.find(u'}', static_cast<std::size_t>(FPos));
    if (close == std::u16string::npos) Raise(TEngineError::FormulaMissingParenthesis, {FText});
    const std::u16string_view body = std::u16string_view(FText).substr(FPos, close - FPos);

    auto values = std::make_shared<TFormulaValueRows>();
    std::size_t columns = 0;
    std::size_t elements = 0;
    for (const std::u16string& rowText : SplitString(body, u";")) {
        TFormulaValueRow row;
        for (const std::u16string& e : SplitString(rowText, u",")) {
            ++elements;
            if (e.empty()) {
                row.emplace_back();
            } else if (e.front() == u'"') {
                if (e.size() < 2 || e.back() != u'"') Raise(TEngineError::FormulaUnterminatedString, {FText});
                std::u16string s;
                for (std::size_t i = 1; i + 1 < e.size(); ++i) {
                    if (e[i] == u'"') {
                        if (i + 2 >= e.size() || e[i + 1] != u'"')
                            Raise(TEngineError::FormulaUnterminatedString, {FText});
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
                row.emplace_back(StrToDoubleInv(e));
            }
        }
        if (values->empty())
            columns = row.size();
        else if (row.size() != columns)
            Raise(TEngineError::ArrayRowsUneven, {FText});
        values->push_back(std::move(row));
    }
    if (elements != values->size() * columns) Raise(TEngineError::ArrayRowsUneven, {FText});
    MoveTo(static_cast<std::int32_t>(close) + 1);
    AddArrayToken(std::move(values));
}

// ---- references ----

bool TBaseFormulaParser::ReadRefPart(std::int32_t pos, TRefPart& part, std::int32_t& end) const {
    part = TRefPart();
    std::int32_t p = pos;
    if (FR1C1) {
        auto readNumber = [&](std::int64_t base, std::int64_t lastIndex, std::int64_t& value, bool& absolute) {
            if (p < FLength && IsAsciiDigit(FText[p])) {
                value = 0;
                while (p < FLength && IsAsciiDigit(FText[p])) {
                    value = value * 10 + (FText[p] - u'0');
                    ++p;
                    if (value > lastIndex + 1) return false;
                }
                absolute = true;
                return true;
            }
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

bool TBaseFormulaParser::EndsProperly(std::int32_t pos, std::int32_t identEnd, bool dotEnds) const {
    if (pos < FLength) {
        const char16_t c = FText[pos];
        if (IsNameChar(c) || (dotEnds && c == u'.')) return false;
    }
    return identEnd < 0 || pos >= identEnd || FText[pos] == u':';
}

void TBaseFormulaParser::EmitArea(const TParsedArea& area, const std::u16string* sheetText) {
    if (sheetText)
        AddArea3dToken(*sheetText, area);
    else
        AddAreaToken(area);
}

bool TBaseFormulaParser::ReadReference(std::int32_t pos, std::int32_t identEnd, const std::u16string* sheetText) {
    const bool dotEnds = sheetText != nullptr;
    TRefPart a;
    std::int32_t p = 0;
    if (!ReadRefPart(pos, a, p)) return false;
    if (p < FLength && FText[p] == u':') {
        TRefPart b;
        std::int32_t q = 0;
        if (ReadRefPart(p + 1, b, q) && PartInRange(a) && PartInRange(b) && a.HasRow == b.HasRow &&
            a.HasCol == b.HasCol && EndsProperly(q, identEnd, dotEnds)) {
            TParsedArea area;
            area.Row1 = a.HasRow ? static_cast<std::int32_t>(a.Row - 1) : 0;
            area.Row2 = b.HasRow ? static_cast<std::int32_t>(b.Row - 1) : MaxRowIndex();
            area.Col1 = a.HasCol ? static_cast<std::int32_t>(a.Col - 1) : 0;
            area.Col2 = b.HasCol ? static_cast<std::int32_t>(b.Col - 1) : MaxColIndex();
            area.Row1Absolute = a.RowAbsolute;
            area.Col1Absolute = a.ColAbsolute;
            area.Row2Absolute = b.RowAbsolute;
            area.Col2Absolute = b.ColAbsolute;
            MoveTo(q);
            EmitArea(area, sheetText);
            return true;
        }
    }
    if (!PartInRange(a) || !EndsProperly(p, identEnd, dotEnds)) return false;
    if (a.HasRow && a.HasCol) {
        MoveTo(p);
        const auto row = static_cast<std::int32_t>(a.Row - 1);
        const auto col = static_cast<std::int32_t>(a.Col - 1);
        if (sheetText)
            AddRef3dToken(*sheetText, row, col, a.RowAbsolute, a.ColAbsolute);
        else
            AddRefToken(row, col, a.RowAbsolute, a.ColAbsolute);
        return true;
    }
    if (!FR1C1) return false;
    // "R2" or "C3" alone: a whole row or column.
    TParsedArea area;
    area.Row1 = a.HasRow ? static_cast<std::int32_t>(a.Row - 1) : 0;
    area.Row2 = a.HasRow ? area.Row1 : MaxRowIndex();
    area.Col1 = a.HasCol ? static_cast<std::int32_t>(a.Col - 1) : 0;
    area.Col2 = a.HasCol ? area.Col1 : MaxColIndex();
    area.Row1Absolute = area.Row2Absolute = a.RowAbsolute;
    area.Col1Absolute = area.Col2Absolute = a.ColAbsolute;
    MoveTo(p);
    EmitArea(area, sheetText);
    return true;
}

void TBaseFormulaParser::DollarReference() {
    if (ReadReference(FPos, -1, nullptr)) return;
    std::int32_t p = FPos;
    while (p < FLength && (IsIdentifierChar(FText[p]) || FText[p] == u':'))
        ++p;
    Raise(TEngineError::FormulaUnexpectedIdentifier, {FText.substr(FPos, p - FPos), FText});
}

void TBaseFormulaParser::Identifier(const TParseState& state) {
    const std::int32_t identStart = FPos;
    TParseNumState num;
    num.Init();
    std::int32_t colonPos = -1;
    std::int32_t p = FPos;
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

    if (colonPos < 0 && after == u'(') {
        MoveTo(identEnd);
        FunctionCall(ident, std::u16string(), state);
        return;
    }
    if (after == u'!') {
        MoveTo(identEnd + 1);
        ThreeD(upper, state);
        return;
    }
    if (ReadReference(identStart, identEnd, nullptr)) return;
    if (after == u'[' && !LooksLikeCellReference(ident)) {
        MoveTo(identEnd);
        TableReference(ident, std::u16string(), identStart);
        return;
    }
    double number = 0;
    if (num.Valid && (IsAsciiDigit(ident[0]) || ident[0] == u'.') && TryTextToNumber(ident, false, number)) {
        MoveTo(identEnd);
        AddNumberToken(number);
        return;
    }
    if (StringEquals(ident, GetFormulaText(1), 1) || StringEquals(ident, GetFormulaText(2), 1)) {
        MoveTo(identEnd);
        AddBooleanToken(StringEquals(ident, GetFormulaText(1), 1));
        return;
    }

    // A defined name; a ":" read ends it.
    const std::int32_t nameEnd = colonPos >= 0 ? colonPos : identEnd;
    bool isBuiltIn = false;
    const std::u16string name = BuiltInNameFromText(FText.substr(identStart, nameEnd - identStart), isBuiltIn);
    std::int32_t index = FNames ? FNames->FindName(name, FSheetIndex, true) : -1;
    if (index < 0 && FWorkbook && (FLoading || FWorkbook->GetParserAddsUnknownNames() || FNamesAsExternNames)) {
        bool builtIn = false;
        if (!isBuiltIn && TXlsNamedRange::IsValidName(name, builtIn) && !builtIn)
            index = FWorkbook->AddNamedRangeFromTokens(name, 0, FNewNameOptions, nullptr);
    }
    if (index < 0) Raise(TEngineError::FormulaUnexpectedIdentifier, {ToUpperInv(name), FText});
    MoveTo(nameEnd);
    AddNameToken(index);
}

void TBaseFormulaParser::ThreeD(const std::u16string& sheetText, const TParseState& state) {
    std::int32_t p = FPos;
    std::u16string name;
    if (p < FLength && FText[p] == u'\'') {
        ++p;
        while (true) {
            if (p >= FLength) Raise(TEngineError::FormulaUnterminatedString, {FText});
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
    if (after == u'(' && plainName) {
        MoveTo(p);
        FunctionCall(name, sheetText, state);
        return;
    }
    if (std::u16string_view(FText).substr(FPos).starts_with(GetErrorText(RefErrorCode))) {
        MoveTo(FPos + static_cast<std::int32_t>(GetErrorText(RefErrorCode).size()));
        AddRef3dErrToken(sheetText);
        return;
    }
    if (ReadReference(FPos, -1, &sheetText)) return;
    if (after == u'[' && plainName && !LooksLikeCellReference(name)) {
        const std::int32_t namePos = FPos;
        MoveTo(p);
        TableReference(name, sheetText, namePos);
        return;
    }
    if (name.empty()) {
        char16_t c = 0;
        if (!PeekChar(c)) Raise(TEngineError::FormulaUnexpectedEnd, {FText});
        Raise(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos, FText});
    }
    MoveTo(p);
    AddExternNameByText(sheetText, name);
}

void TBaseFormulaParser::QuotedSheet(const TParseState& state) {
    NextChar();
    std::u16string text;
    while (true) {
        if (FPos >= FLength) Raise(TEngineError::FormulaUnterminatedString, {FText});
        const char16_t c = FText[FPos];
        NextChar();
        if (c == u'\'') {
            if (FPos < FLength && FText[FPos] == u'\'') {
                text += u'\'';
                NextChar();
            } else {
                break;
            }
        } else {
            text += c;
        }
    }
    char16_t c = 0;
    if (PeekChar(c) && c == u'!') {
        NextChar();
        ThreeD(text, state);
        return;
    }
    AddExternNameByText(std::u16string(), text);
}

std::u16string TBaseFormulaParser::CollectBracketed(std::int32_t pos, std::int32_t& end, bool& closed) const {
    std::u16string collected;
    std::int32_t depth = 0;
    std::int32_t p = pos;
    closed = false;
    while (p < FLength) {
        const char16_t c = FText[p];
        if (c == u'\'') {
            if (p + 1 >= FLength) Raise(TEngineError::FormulaUnexpectedEnd, {FText});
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
    return collected;
}

void TBaseFormulaParser::Bracket(const TParseState& state) {
    const std::int32_t start = FPos;
    std::int32_t end = 0;
    bool closed = false;
    const std::u16string collected = CollectBracketed(start, end, closed);
    if (collected.size() < 2 || !closed) Raise(TEngineError::FormulaUnterminatedString, {FText});
    const char16_t after = end < FLength ? FText[end] : 0;
    if (!(IsLetterChar(after) || after == u'_' || after == u'\\' || after == u'!')) {
        // A table reference inside a table: the table that holds the formula's cell.
        const std::u16string table =
            FWorkbook ? FWorkbook->GetTableNameAtCell(FSheetIndex, FStartRow + 1, FStartCol + 1) : std::u16string();
        if (FLoading || (FWorkbook && !table.empty() && FWorkbook->HasTable(table))) {
            MoveTo(end);
            AddStructRefToken(-1, table, collected.substr(1, collected.size() - 2));
            return;
        }
    }
    // "[Book1.xlsx]Sheet1!": a reference into another book.
    std::int32_t bang = end;
    while (bang < FLength && FText[bang] != u'!')
        ++bang;
    if (bang >= FLength) Raise(TEngineError::FormulaUnterminatedString, {FText});
    const std::u16string bookText = FText.substr(start, bang - start);
    MoveTo(bang + 1);
    ThreeD(bookText, state);
}

void TBaseFormulaParser::TableReference(const std::u16string& tableName, const std::u16string& bookText,
                                        std::int32_t namePos) {
    if (!FLoading && bookText.empty() && !(FWorkbook && FWorkbook->HasTable(tableName)))
        Raise(TEngineError::FormulaTableMissing, {tableName, namePos, FText});
    std::int32_t end = 0;
    bool closed = false;
    const std::u16string collected = CollectBracketed(FPos, end, closed);
    if (collected.size() < 2 || !closed) {
        const char16_t last = end > 0 ? FText[end - 1] : u'[';
        Raise(TEngineError::FormulaUnexpectedChar, {std::u16string(1, last), end, FText});
    }
    std::int32_t externSheet = -1;
    if (!bookText.empty() && FWorkbook) {
        std::int32_t sheet = -1;
        bool isLocal = false;
        externSheet = FWorkbook->GetExternSheetIndexFromText(bookText, false, sheet, isLocal, true, FExternSheetOption2,
                                                             FExternSheetOption, FLoading);
    }
    MoveTo(end);
    AddStructRefToken(externSheet, tableName, collected.substr(1, collected.size() - 2));
}

// ---- function calls ----

void TBaseFormulaParser::FunctionCall(const std::u16string& writtenName, const std::u16string& bookText,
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
        if (udf || mayAdd) {
            function = &GetFunctionById(UserDefinedFunctionId);
            extraArgs = 1;
            // A function the engine does not know keeps its name as the file wrote it: its case
            // (macro and add-in functions) and its "_xlfn." prefix (functions newer than the
            // engine), which Excel needs to recognise it again.
            const std::u16string storedName = udf ? udf->Function->Name() : writtenName;
            const bool local = udf ? udf->Location == 1 : !FLoading;
            if (local) {
                AddNameToken(FWorkbook->EnsureLocalFunctionName(storedName, false));
            } else if (!bookText.empty()) {
                AddExternNameByText(bookText, storedName);
            } else {
                std::int32_t externSheet = 0, nameIndex = 0;
                FWorkbook->EnsureExternalFunctionName(storedName, externSheet, nameIndex);
                AddNameXToken(externSheet, nameIndex);
            }
            // The name took the whitespace before it; the call itself has none.
            FWhiteSpace.Push(TWhiteSpace::Empty());
        }
    }
    if (!function) Raise(TEngineError::FunctionNotFound, {name, FText});
    if (function->IsFuture && FWorkbook) FWorkbook->EnsureLocalFunctionName(function->GetFutureName(), true);
    Arguments(*function, extraArgs, state);
}

void TBaseFormulaParser::Arguments(const TCellFunctionData& function, std::int32_t extraArgs,
                                   const TParseState& state) {
    NextChar(); // "("
    std::int32_t count = 0;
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
        Expression(argState);
        char16_t c = 0;
        if (FPos == before) {
            TakeWhiteSpace();
            if (count > 0 || (PeekChar(c) && c == u',')) {
                if (FWhiteSpace.Count() > 0) FWhiteSpace.RetargetTop();
                AddMissingArgToken();
                ++count;
            } else {
                EmitPendingWhiteSpace();
            }
        } else {
            FixTokenClass(static_cast<std::int32_t>(paramClass), argState, function.KeepArrayArgs);
            // Only the blanks before ")" are kept; those before "," are not.
            if (TakeWhiteSpace()) {
                const TWhiteSpace ws = FWhiteSpace.Pop();
                if (ws.SpaceKind == 4) EmitWhiteSpace(ws);
            }
            ++count;
        }
        if (!PeekChar(c)) Raise(TEngineError::FormulaUnexpectedEnd, {FText});
        if (c == u',') {
            NextChar();
            if (FPos >= FLength) Raise(TEngineError::FormulaUnexpectedEnd, {FText});
            continue;
        }
        if (c == u')') break;
        Raise(TEngineError::FormulaUnexpectedChar, {std::u16string(1, c), FPos, FText});
    }
    NextChar(); // ")"
    const std::int32_t total = count + extraArgs;
    if (total < function.MinArgCount || total > function.GetMaxArgCount())
        Raise(TEngineError::FunctionArgumentCount,
              {function.Name, function.MinArgCount, function.GetMaxArgCount(), total});
    AddFunctionToken(function, total);
}

} // namespace sorvelin::engine
