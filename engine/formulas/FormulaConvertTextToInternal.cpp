/*
 * Provides the emitting side of a formula parser: the base class works through the text and the
 * Add methods here turn what it recognises into tokens appended to FBuilder. Most of them go
 * through Emit, which writes pending whitespace first and then notes the new operand's index in
 * FLastOperand. FixTokenClass later returns to that index and changes the token's class to the one
 * its consumer wants. Options such as the start cell, relative mode and loading are read while
 * tokens are made, so they must be set before TryParse or Parse. A completed parse moves the
 * tokens to FResult for ExtractTokens; a failed one drops them.
 */
#include "engine/formulas/FormulaConvertTextToInternal.h"

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/StaticToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

namespace {

// Sheet size of the tokens the converter makes: the engine's own.
constexpr std::int32_t EngineFormat = 2;
// Given in place of a sheet index when AddNameToken builds a NameX token, which needs an extern
// sheet although the name comes with none.
constexpr std::int32_t BookLevelSheet = 65535;

// The token is built under a plain unique_ptr and then handed to TTokenPtr, the pointer type in
// which shared and cached tokens are wrapped as well.
template <class T, class... TArgs> TTokenPtr NewToken(TArgs&&... args) {
    return TTokenPtr(std::make_unique<T>(std::forward<TArgs>(args)...).release());
}

// The reverse of LastOperandClass for ids from 0x20 up: 1 (reference) gives 0x20, 2 (array) gives
// 0x60 and anything else counts as value, 0x40.
std::int32_t ClassBits(std::int32_t operandClass) {
    return operandClass == 1 ? 0x20 : operandClass == 2 ? 0x60 : 0x40;
}

} // namespace

// The base is initialised before the members, so it gets the text while that is still intact; only
// then is the text moved into FFormulaText. Moving it in the base call would leave nothing
// dependable for the member.
TFormulaConvertTextToInternal::TFormulaConvertTextToInternal(IFormulaWorkbook* workbook, std::u16string text,
                                                             bool raiseOnUnsupported, std::int32_t sheetIndex,
                                                             std::int32_t returnClass)
    : TBaseFormulaParser(workbook, text, returnClass, false, sheetIndex), FFormulaText(std::move(text)),
      FRaiseOnUnsupported(raiseOnUnsupported) {
    // Without a workbook the cache stays null, and the parse fails only if it comes to a token
    // that needs Cache().
    if (workbook) FCache = &workbook->GetFunctionCache();
}

TFormulaConvertTextToInternal::~TFormulaConvertTextToInternal() = default;

std::unique_ptr<TFormulaConvertTextToInternal> TFormulaConvertTextToInternal::Create(IFormulaWorkbook* workbook,
                                                                                     std::u16string text,
                                                                                     bool raiseOnUnsupported,
                                                                                     std::int32_t sheetIndex) {
    // The constructor is protected, so make_unique could not call it.
    return std::unique_ptr<TFormulaConvertTextToInternal>(
        new TFormulaConvertTextToInternal(workbook, std::move(text), raiseOnUnsupported, sheetIndex, ValueClass));
}

std::unique_ptr<TFormulaConvertTextToInternal>
TFormulaConvertTextToInternal::CreateRelative(IFormulaWorkbook* workbook, std::u16string text, bool raiseOnUnsupported,
                                              std::int32_t sheetIndex, bool relative) {
    auto c = Create(workbook, std::move(text), raiseOnUnsupported, sheetIndex);
    // Early enough here, because the flag is read when reference tokens are made, during the
    // parse. With relative set, the caller should also give the start cell.
    c->FRelative = relative;
    return c;
}

std::unique_ptr<TFormulaConvertTextToInternal>
TFormulaConvertTextToInternal::CreateFull(IFormulaWorkbook* workbook, std::u16string text, bool raiseOnUnsupported,
                                          std::int32_t sheetIndex, std::int32_t returnClass, bool relative,
                                          bool fixedSheet, std::u16string fixedSheetText, bool defaultAbsolute) {
    std::unique_ptr<TFormulaConvertTextToInternal> c(
        new TFormulaConvertTextToInternal(workbook, std::move(text), raiseOnUnsupported, sheetIndex, returnClass));
    c->FRelative = relative;
    // The fixed sheet's text is kept as text and resolved anew for each plain reference, so a bad
    // sheet name shows up as a parse error and not here.
    c->FFixedSheet = fixedSheet;
    c->FFixedSheetText = std::move(fixedSheetText);
    c->FDefaultAbsolute = defaultAbsolute;
    return c;
}

// Relative tokens subtract this cell as they are made, and pending table references record it, so
// a later change does not reach tokens that already exist.
void TFormulaConvertTextToInternal::SetStartCell(std::int32_t row, std::int32_t col) {
    FStartRow = row;
    FStartCol = col;
}

// Loading also loosens the lookups: ResolveSheet accepts a sheet it cannot find, and
// AddExternNameByText adds a missing local name. The list is borrowed, not owned, and has to
// outlive the parse.
void TFormulaConvertTextToInternal::SetLoading(TPendingStructRefList* pending) {
    FLoading = true;
    FR1C1 = false;
    FPendingStructRefs = pending;
}

void TFormulaConvertTextToInternal::Parse() {
    // By the time the fault is raised, TryParse has already dropped the tokens and cut back the
    // pending list.
    if (std::optional<TParseFault> fault = TryParse()) fault->Raise();
}

std::optional<TParseFault> TFormulaConvertTextToInternal::TryParse() {
    // An index from an earlier run would point into a builder that is about to be replaced.
    FLastOperand = -1;
    FWhiteSpace = TWhiteSpaceStack();
    FBuilder = std::make_unique<TParsedTokenListBuilder>();
    // Unless the parse completes (a workbook lookup may still raise, as when its tables are full), the
    // tokens die with the builder, and the loader must not keep records of them.
    struct TDropOnFailure {
        TFormulaConvertTextToInternal& Parser;
        // Records already on the list belong to formulas read before this one and must stay. With
        // 5 records at the start and 2 added by this parse, a failure cuts the list back to 5.
        std::int32_t PendingBefore;
        bool Done = false;
        // Runs on the early return and on an exception alike. The records go before the builder
        // because they hold raw pointers to tokens that the builder owns.
        ~TDropOnFailure() {
            if (Done) return;
            if (Parser.FPendingStructRefs) Parser.FPendingStructRefs->Truncate(PendingBefore);
            Parser.FBuilder.reset();
        }
    } drop{*this, FPendingStructRefs ? FPendingStructRefs->Count() : 0};
    if (!ParseFormula()) return FFault;
    FResult = FBuilder->ToTokenList();
    // Counts the text as it was passed in, in UTF-16 units, so a leading equals sign is included.
    FResult->SetTextLength(static_cast<std::int32_t>(FFormulaText.size()));
    FBuilder.reset();
    // Set last, so that an exception from the steps above still removes the pending records.
    drop.Done = true;
    return std::nullopt;
}

std::unique_ptr<TParsedTokenList> TFormulaConvertTextToInternal::ExtractTokens() {
    // Moves the list out, so a second call without another parse gives null.
    return std::move(FResult);
}

// ---- emitting ----

TFunctionCache* TFormulaConvertTextToInternal::Cache() {
    // Interned tokens need a workbook to own them.
    if (!FCache) Fail(TEngineError::NoOpenFile);
    // Still null after Fail; callers test for that and return false.
    return FCache;
}

void TFormulaConvertTextToInternal::Append(TTokenPtr token) {
    // Read before the move, which leaves token empty.
    const std::int32_t id = token->GetId();
    const std::int32_t index = FBuilder->Add(std::move(token));
    // Parentheses (0x15) and attributes such as whitespace (0x19) do not count as operands. After
    // "(A1)" the last operand is still the A1 token, which is the one whose class may have to
    // change.
    if (id != 0x15 && id != 0x19) FLastOperand = index;
}

bool TFormulaConvertTextToInternal::Emit(TTokenPtr token) {
    // The whitespace stands before its item in the text, so its token has to go in first.
    if (!EmitPendingWhiteSpace()) return false;
    Append(std::move(token));
    return true;
}

// Either fails the whole parse or puts a marker in the token's place, so that the rest of the
// formula can still be parsed.
bool TFormulaConvertTextToInternal::Unsupported() {
    if (FRaiseOnUnsupported) return Fail(TEngineError::FormulaCannotEvaluate, {FFormulaText});
    return Emit(NewToken<TUnsupportedToken>(2, 0));
}

bool TFormulaConvertTextToInternal::AddIntToken(std::int32_t value) {
    return Emit(NewToken<TIntDataToken>(value));
}

bool TFormulaConvertTextToInternal::AddNumberToken(double value) {
    // Whole numbers from 0 to 65535 take the integer token; 65536, -1 and 2.5 stay doubles. The
    // range tests must come before the cast, which is undefined for a double that does not fit,
    // and they also turn away NaN.
    if (value >= 0 && value <= 65535 && value == static_cast<double>(static_cast<std::int32_t>(value)))
        return AddIntToken(static_cast<std::int32_t>(value));
    return Emit(NewToken<TNumDataToken>(value));
}

// A text of exactly MaxStringLength() units still passes. With no workbook, or one that accepts
// long strings, no length is checked here.
bool TFormulaConvertTextToInternal::AddStringToken(const std::u16string& text) {
    // The token's own length check, made here so that a long text fails rather than raises.
    if (FWorkbook && FWorkbook->GetRejectLongFormulaStrings() &&
        text.size() > static_cast<std::size_t>(MaxStringLength()))
        return Fail(TEngineError::FormulaStringTooLong, {text, FFormulaText});
    return Emit(NewToken<TStrDataToken>(text, false, FFormulaText));
}

bool TFormulaConvertTextToInternal::AddBooleanToken(bool value) {
    return Emit(NewToken<TBoolDataToken>(value));
}

bool TFormulaConvertTextToInternal::AddErrorToken(std::int32_t code) {
    return Emit(NewToken<TErrDataToken>(code));
}

bool TFormulaConvertTextToInternal::AddNameToken(std::int32_t nameIndex) {
    // nameIndex is passed on unchanged because AddNameXToken adds the one itself; adding it here
    // too would point at the next name.
    if (FNamesAsExternNames && FWorkbook)
        return AddNameXToken(FWorkbook->GetExternSheetIndexForLocalSheet(BookLevelSheet), nameIndex);
    return Emit(NewToken<TNameToken>(0x23, nameIndex + 1));
}

// Takes a 0-based index and stores it plus one, so the first name is held as 1.
bool TFormulaConvertTextToInternal::AddNameXToken(std::int32_t externSheet, std::int32_t nameIndex) {
    return Emit(NewToken<TNameXToken>(0x39, externSheet, nameIndex + 1));
}

// Works in two steps: the text before the exclamation mark gives an extern sheet, then the name is
// looked up in this workbook's own list (isLocal) or in the external book. Both ways end in a
// 0-based index for AddNameXToken.
bool TFormulaConvertTextToInternal::AddExternNameByText(const std::u16string& bookAndSheet,
                                                        const std::u16string& name) {
    const std::u16string fullName = bookAndSheet + u"!" + name;
    if (!FWorkbook) return Fail(TEngineError::InvalidCellLinkedFile, {fullName});
    std::int32_t sheet = -1;
    bool isLocal = false;
    TParseFault fault;
    const std::optional<std::int32_t> externSheet = FWorkbook->TryGetExternSheetIndexFromText(
        bookAndSheet, false, sheet, isLocal, true, FExternSheetOption2, FExternSheetOption, FLoading, fault);
    // No value means the lookup has a fault of its own to report; a negative value means nothing
    // was found, which is reported with the full name.
    if (!externSheet) return Fail(std::move(fault));
    if (*externSheet < 0) return Fail(TEngineError::InvalidCellLinkedFile, {fullName});
    std::int32_t index = -1;
    if (isLocal) {
        // The scope is passed as sheet + 1, so a sheet of -1 becomes 0 and sheet 0 becomes 1.
        index = FNames ? FNames->FindName(name, sheet + 1, false) : -1;
        if (index < 0 && FLoading) {
            // While loading, an unknown local name is added without tokens, so that the reference
            // has an index to hold.
            const std::optional<std::int32_t> added =
                FWorkbook->TryAddNamedRangeFromTokens(name, sheet + 1, FNewNameOptions, nullptr, fault);
            if (!added) return Fail(std::move(fault));
            index = *added;
        }
    } else {
        const std::optional<std::int32_t> found = FWorkbook->TryGetExternalBookIndex(*externSheet, name, fault);
        if (!found) return Fail(std::move(fault));
        index = *found;
    }
    // Serves both branches: a local name not found outside loading, and a negative index from the
    // external book.
    if (index < 0) return Fail(TEngineError::InvalidCellLinkedFile, {fullName});
    return AddNameXToken(*externSheet, index);
}

// While loading this can succeed with a negative externSheet, and the reference token is then
// built with that value.
bool TFormulaConvertTextToInternal::ResolveSheet(const std::u16string& sheetText, std::int32_t& externSheet) {
    if (!FWorkbook) return Fail(TEngineError::NoOpenFile);
    TParseFault fault;
    const std::optional<std::int32_t> resolved =
        FWorkbook->TryGetExternSheetIndexForSheet(sheetText, FLoading, FExternSheetOption2, FExternSheetOption, fault);
    if (!resolved) return Fail(std::move(fault));
    externSheet = *resolved;
    // A file may name an external book it does not list ("[3]Sheet1" with two links): the workbook
    // decides whether that stops the read, else the reference keeps no entry and reads as #REF!.
    if (externSheet < 0 && !FLoading) return Fail(TEngineError::SheetDoesNotExist, {sheetText});
    return true;
}

bool TFormulaConvertTextToInternal::AddRefToken(std::int32_t row, std::int32_t col, bool rowAbsolute,
                                                bool colAbsolute) {
    if (FFixedSheet) return AddRef3dToken(FFixedSheetText, row, col, rowAbsolute, colAbsolute);
    // With both parts absolute there is nothing to offset, so the plain token is used even in
    // relative mode.
    if (!FRelative || (rowAbsolute && colAbsolute))
        return Emit(NewToken<TRefToken>(0x24, row, col, rowAbsolute, colAbsolute));
    // Each part is offset on its own. From start row 4 and column 2, a relative reference to row
    // 6, column 1 is stored as 2 and -1, while an absolute part keeps its index.
    return Emit(NewToken<TRefNToken>(0x2C, rowAbsolute ? row : row - FStartRow, colAbsolute ? col : col - FStartCol,
                                     rowAbsolute, colAbsolute, EngineFormat));
}

bool TFormulaConvertTextToInternal::AddRefErrToken() {
    if (FFixedSheet) return AddRef3dErrToken(std::u16string());
    return Emit(NewToken<TRefToken>(0x2A, 0, 0, false, false));
}

bool TFormulaConvertTextToInternal::AddAreaToken(const TParsedArea& a) {
    if (FFixedSheet) return AddArea3dToken(FFixedSheetText, a);
    // All four parts must be absolute to keep the plain token in relative mode. $A$1:B2 is not:
    // measured from B2 it holds 0, 0 for both corners, the first pair being indexes and the second
    // offsets, and only the flags tell them apart.
    if (!FRelative || (a.Row1Absolute && a.Col1Absolute && a.Row2Absolute && a.Col2Absolute))
        return Emit(NewToken<TAreaToken>(0x25, a.Row1, a.Col1, a.Row1Absolute, a.Col1Absolute, a.Row2, a.Col2,
                                         a.Row2Absolute, a.Col2Absolute));
    return Emit(NewToken<TAreaNToken>(
        0x2D, a.Row1Absolute ? a.Row1 : a.Row1 - FStartRow, a.Col1Absolute ? a.Col1 : a.Col1 - FStartCol,
        a.Row1Absolute, a.Col1Absolute, a.Row2Absolute ? a.Row2 : a.Row2 - FStartRow,
        a.Col2Absolute ? a.Col2 : a.Col2 - FStartCol, a.Row2Absolute, a.Col2Absolute, EngineFormat));
}

bool TFormulaConvertTextToInternal::AddRef3dToken(const std::u16string& sheetText, std::int32_t row, std::int32_t col,
                                                  bool rowAbsolute, bool colAbsolute) {
    std::int32_t externSheet = -1;
    if (!ResolveSheet(sheetText, externSheet)) return false;
    // Unlike AddRefToken, relative mode gives the N type here even when both parts are absolute.
    // Both types carry id 0x3A, so a reader has to tell them apart by type.
    if (FRelative)
        return Emit(NewToken<TRef3dNToken>(0x3A, externSheet, rowAbsolute ? row : row - FStartRow,
                                           colAbsolute ? col : col - FStartCol, rowAbsolute, colAbsolute,
                                           EngineFormat));
    return Emit(NewToken<TRef3dToken>(0x3A, externSheet, row, col, rowAbsolute, colAbsolute));
}

bool TFormulaConvertTextToInternal::AddRef3dErrToken(const std::u16string& sheetText) {
    std::int32_t externSheet = -1;
    if (!ResolveSheet(sheetText, externSheet)) return false;
    return Emit(NewToken<TRef3dToken>(0x3C, externSheet, 0, 0, false, false));
}

bool TFormulaConvertTextToInternal::AddArea3dToken(const std::u16string& sheetText, const TParsedArea& a) {
    std::int32_t externSheet = -1;
    // Resolved before anything is emitted, so a failed lookup adds no token.
    if (!ResolveSheet(sheetText, externSheet)) return false;
    if (FRelative)
        return Emit(NewToken<TArea3dNToken>(0x3B, externSheet, a.Row1Absolute ? a.Row1 : a.Row1 - FStartRow,
                                            a.Col1Absolute ? a.Col1 : a.Col1 - FStartCol, a.Row1Absolute,
                                            a.Col1Absolute, a.Row2Absolute ? a.Row2 : a.Row2 - FStartRow,
                                            a.Col2Absolute ? a.Col2 : a.Col2 - FStartCol, a.Row2Absolute,
                                            a.Col2Absolute, EngineFormat));
    return Emit(NewToken<TArea3dToken>(0x3B, externSheet, a.Row1, a.Col1, a.Row1Absolute, a.Col1Absolute, a.Row2,
                                       a.Col2, a.Row2Absolute, a.Col2Absolute));
}

bool TFormulaConvertTextToInternal::AddStructRefToken(std::int32_t externSheet, const std::u16string& tableName,
                                                      const std::u16string& innerText) {
    TParseFault fault;
    std::unique_ptr<TStructRefToken> token =
        TStructRefToken::TryCreate(FWorkbook, externSheet, tableName, innerText, FFormulaText, FPos, FLoading, fault);
    if (!token) return Fail(std::move(fault));
    // Kept for the pending record, since ownership passes to the builder on the next line.
    TStructRefToken* raw = token.get();
    if (!Emit(TTokenPtr(token.release()))) return false;
    // Recorded only once the token is in the builder. The sheet, start cell and inner text go
    // along because the reference is resolved after this parser has moved on.
    if (FPendingStructRefs)
        FPendingStructRefs->Add(std::make_unique<TPendingStructRef>(raw, FSheetIndex, FStartRow, FStartCol, innerText));
    return true;
}

bool TFormulaConvertTextToInternal::AddWhitespaceToken(std::int32_t count, std::int32_t kind) {
    TFunctionCache* cache = Cache();
    if (!cache) return false;
    // Append and not Emit, which would turn to the pending whitespace again before adding this
    // token.
    Append(TTokenPtr(cache->GetAttrSpaceToken(kind, count, false)));
    return true;
}

// Wraps the one shared instance instead of making a token. Shared tokens must not be changed
// through the list.
bool TFormulaConvertTextToInternal::AddParenToken() {
    return Emit(TTokenPtr(GetSharedTokens().Paren.get()));
}

// These operators count as the last operand, and LastOperandClass reports them as references, so
// their result can go where a reference is wanted.
bool TFormulaConvertTextToInternal::AddRangeOpToken(std::int32_t id) {
    const TSharedTokens& t = GetSharedTokens();
    switch (id) {
    case 0x0F:
        return Emit(TTokenPtr(t.ISect.get()));
    case 0x10:
        return Emit(TTokenPtr(t.Union.get()));
    case 0x11:
        return Emit(TTokenPtr(t.Range.get()));
    default:
        return Unsupported();
    }
}

bool TFormulaConvertTextToInternal::AddOperatorToken(std::int32_t id) {
    TTokenPtr token = TParsedTokenListBuilder::GetOperatorToken(id);
    // An id without a shared operator token is treated as an unknown operator.
    if (!token->IsShared()) return Unsupported();
    return Emit(std::move(token));
}

bool TFormulaConvertTextToInternal::AddFunctionToken(const TCellFunctionData& function, std::int32_t argCount) {
    TFunctionCache* cache = Cache();
    if (!cache) return false;
    // The token comes by way of the cache, which is why FixTokenClass replaces a function token
    // and does not edit its id.
    return Emit(
        TTokenPtr(TParsedTokenListBuilder::CreateFunctionToken(FunctionTokenId(function), function, argCount, *cache)));
}

bool TFormulaConvertTextToInternal::AddMissingArgToken() {
    return Emit(TTokenPtr(GetSharedTokens().MissingArg.get()));
}

bool TFormulaConvertTextToInternal::AddArrayToken(TFormulaValueArray2 values) {
    TFunctionCache* cache = Cache();
    if (!cache) return false;
    // Arrays start out in array class: 0x60 is base id 0x20 with the array bits. FixTokenClass can
    // still turn one into a value, 0x40.
    return Emit(TTokenPtr(cache->AddArrayToken(std::make_unique<TArrayDataToken>(0x60, std::move(values)))));
}

const TCellFunctionData* TFormulaConvertTextToInternal::FindFunction(std::u16string_view name) {
    return FindFunctionByName(name);
}

// ---- operand classes ----

std::int32_t TFormulaConvertTextToInternal::LastOperandClass() const {
    // The index is not checked here; both callers make sure first that there is a last operand.
    const TBaseParsedToken* token = FBuilder->GetToken(FLastOperand);
    if (token->GetBaseId() == -1) return ReferenceClass;
    const std::int32_t id = token->GetId();
    if (id >= 0x20) {
        // The two class bits decide: 0x44 & 0x60 is 0x40, a value, and 0x64 gives 0x60, an array.
        const std::int32_t bits = id & 0x60;
        return bits == 0x20 ? ReferenceClass : bits == 0x60 ? ArrayClass : ValueClass;
    }
    // Ids below 0x20 have no class bits. Intersection, union and range yield references; the other
    // operators and the constants yield values.
    return id >= 0x0F && id <= 0x11 ? ReferenceClass : ValueClass;
}

bool TFormulaConvertTextToInternal::LastTokenIsReference() {
    return FLastOperand >= 0 && LastOperandClass() == ReferenceClass;
}

// Works out the target class first and rewrites the id only if it differs. A wanted reference is
// left alone unless an array is forced on a value; a wanted array is always array; a wanted value
// becomes array when forced, or when keepArray is set and it is one already.
bool TFormulaConvertTextToInternal::FixTokenClass(std::int32_t wanted, const TParseState& context, bool keepArray) {
    if (FLastOperand < 0) {
        // Nothing has been emitted that could be the operand, so the character before the current
        // position is reported, or a space if there is none.
        const char16_t before = FPos > 0 && FPos <= FLength ? FText[FPos - 1] : u' ';
        return Fail(TEngineError::FormulaUnexpectedChar, {std::u16string(1, before), FPos, FFormulaText});
    }
    const std::int32_t current = LastOperandClass();
    // Forcing takes effect from level 1 on, so at level 0 the flag changes nothing.
    const bool forced = context.ForceArray && context.Level >= 1;
    std::int32_t target = current;
    if (wanted == ReferenceClass) {
        if (forced && current == ValueClass) target = ArrayClass;
    } else if (wanted == ArrayClass) {
        target = ArrayClass;
    } else if (forced || (keepArray && current == ArrayClass)) {
        target = ArrayClass;
    } else {
        target = ValueClass;
    }
    TBaseParsedToken* token = FBuilder->GetToken(FLastOperand);
    const std::int32_t id = token->GetId();
    // Tokens without class bits stay as they are even when the target differs. This also keeps the
    // shared operator tokens from being changed.
    if (target == current || id < 0x20 || token->GetBaseId() == -1) return true;
    // Clears the old class and sets the new one: 0x24 wanted as a value gives 0x04 | 0x40 = 0x44.
    const std::int32_t newId = (id & ~0x60) | ClassBits(target);
    auto* function = dynamic_cast<TBaseFunctionToken*>(token);
    auto* array = function ? nullptr : dynamic_cast<TArrayDataToken*>(token);
    // Reference and name tokens were made for this formula alone, so their id can be changed in
    // place.
    if (!function && !array) {
        token->SetId(newId);
        return true;
    }
    TFunctionCache* cache = Cache();
    if (!cache) return false;
    // Function and array tokens may be in use by other formulas through the cache. The one with
    // the new id takes the same slot, so FLastOperand stays valid.
    if (function)
        FBuilder->SetToken(FLastOperand, TTokenPtr(function->SetId(newId, *cache)));
    else
        FBuilder->SetToken(FLastOperand, TTokenPtr(array->SetId(newId, *cache)));
    return true;
}

} // namespace sorvelin::engine
