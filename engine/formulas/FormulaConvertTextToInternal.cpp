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
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

namespace {

// Sheet size of the tokens the converter makes: the engine's own.
constexpr std::int32_t EngineFormat = 2;
constexpr std::int32_t BookLevelSheet = 65535;

template <class T, class... TArgs> TTokenPtr NewToken(TArgs&&... args) {
    return TTokenPtr(std::make_unique<T>(std::forward<TArgs>(args)...).release());
}

std::int32_t ClassBits(std::int32_t operandClass) {
    return operandClass == 1 ? 0x20 : operandClass == 2 ? 0x60 : 0x40;
}

} // namespace

TFormulaConvertTextToInternal::TFormulaConvertTextToInternal(IFormulaWorkbook* workbook, std::u16string text,
                                                             bool raiseOnUnsupported, std::int32_t sheetIndex,
                                                             std::int32_t returnClass)
    : TBaseFormulaParser(workbook, text, returnClass, false, sheetIndex), FFormulaText(std::move(text)),
      FRaiseOnUnsupported(raiseOnUnsupported) {
    if (workbook) FCache = &workbook->GetFunctionCache();
}

TFormulaConvertTextToInternal::~TFormulaConvertTextToInternal() = default;

std::unique_ptr<TFormulaConvertTextToInternal> TFormulaConvertTextToInternal::Create(IFormulaWorkbook* workbook,
                                                                                     std::u16string text,
                                                                                     bool raiseOnUnsupported,
                                                                                     std::int32_t sheetIndex) {
    return std::unique_ptr<TFormulaConvertTextToInternal>(
        new TFormulaConvertTextToInternal(workbook, std::move(text), raiseOnUnsupported, sheetIndex, ValueClass));
}

std::unique_ptr<TFormulaConvertTextToInternal>
TFormulaConvertTextToInternal::CreateRelative(IFormulaWorkbook* workbook, std::u16string text, bool raiseOnUnsupported,
                                              std::int32_t sheetIndex, bool relative) {
    auto c = Create(workbook, std::move(text), raiseOnUnsupported, sheetIndex);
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
    c->FFixedSheet = fixedSheet;
    c->FFixedSheetText = std::move(fixedSheetText);
    c->FDefaultAbsolute = defaultAbsolute;
    return c;
}

void TFormulaConvertTextToInternal::SetStartCell(std::int32_t row, std::int32_t col) {
    FStartRow = row;
    FStartCol = col;
}

void TFormulaConvertTextToInternal::SetLoading(TPendingStructRefList* pending) {
    FLoading = true;
    FR1C1 = false;
    FPendingStructRefs = pending;
}

void TFormulaConvertTextToInternal::Parse() {
    FLastOperand = -1;
    FWhiteSpace = TWhiteSpaceStack();
    FBuilder = std::make_unique<TParsedTokenListBuilder>();
    const std::int32_t pendingBefore = FPendingStructRefs ? FPendingStructRefs->Count() : 0;
    try {
        ParseFormula();
    } catch (...) {
        // The tokens die with the builder: the loader must not keep records of them.
        if (FPendingStructRefs) FPendingStructRefs->Truncate(pendingBefore);
        FBuilder.reset();
        throw;
    }
    FResult = FBuilder->ToTokenList();
    FResult->SetTextLength(static_cast<std::int32_t>(FFormulaText.size()));
    FBuilder.reset();
}

std::optional<TEngineError> TFormulaConvertTextToInternal::TryParse() {
    // The parser stops at the first fault by raising it; this is the one place that takes the
    // raise back, as the answer "no formula".
    try {
        Parse();
    } catch (const EDevuRerException& e) {
        if (!IsEngineMessage(e.Error())) throw;
        return e.Error();
    }
    return std::nullopt;
}

std::unique_ptr<TParsedTokenList> TFormulaConvertTextToInternal::ExtractTokens() {
    return std::move(FResult);
}

// ---- emitting ----

TFunctionCache& TFormulaConvertTextToInternal::Cache() {
    // Interned tokens need a workbook to own them.
    if (!FCache) Raise(TEngineError::NoOpenFile);
    return *FCache;
}

void TFormulaConvertTextToInternal::Append(TTokenPtr token) {
    const std::int32_t id = token->GetId();
    const std::int32_t index = FBuilder->Add(std::move(token));
    if (id != 0x15 && id != 0x19) FLastOperand = index;
}

void TFormulaConvertTextToInternal::Emit(TTokenPtr token) {
    EmitPendingWhiteSpace();
    Append(std::move(token));
}

void TFormulaConvertTextToInternal::Unsupported() {
    if (FRaiseOnUnsupported) Raise(TEngineError::FormulaCannotEvaluate, {FFormulaText});
    Emit(NewToken<TUnsupportedToken>(2, 0));
}

void TFormulaConvertTextToInternal::AddIntToken(std::int32_t value) {
    Emit(NewToken<TIntDataToken>(value));
}

void TFormulaConvertTextToInternal::AddNumberToken(double value) {
    if (value >= 0 && value <= 65535 && value == static_cast<double>(static_cast<std::int32_t>(value)))
        AddIntToken(static_cast<std::int32_t>(value));
    else
        Emit(NewToken<TNumDataToken>(value));
}

void TFormulaConvertTextToInternal::AddStringToken(const std::u16string& text) {
    const bool check = FWorkbook && FWorkbook->GetRejectLongFormulaStrings();
    Emit(NewToken<TStrDataToken>(text, check, FFormulaText));
}

void TFormulaConvertTextToInternal::AddBooleanToken(bool value) {
    Emit(NewToken<TBoolDataToken>(value));
}

void TFormulaConvertTextToInternal::AddErrorToken(std::int32_t code) {
    Emit(NewToken<TErrDataToken>(code));
}

void TFormulaConvertTextToInternal::AddNameToken(std::int32_t nameIndex) {
    if (FNamesAsExternNames && FWorkbook) {
        AddNameXToken(FWorkbook->GetExternSheetIndexForLocalSheet(BookLevelSheet), nameIndex);
        return;
    }
    Emit(NewToken<TNameToken>(0x23, nameIndex + 1));
}

void TFormulaConvertTextToInternal::AddNameXToken(std::int32_t externSheet, std::int32_t nameIndex) {
    Emit(NewToken<TNameXToken>(0x39, externSheet, nameIndex + 1));
}

void TFormulaConvertTextToInternal::AddExternNameByText(const std::u16string& bookAndSheet,
                                                        const std::u16string& name) {
    const std::u16string fullName = bookAndSheet + u"!" + name;
    if (!FWorkbook) Raise(TEngineError::InvalidCellLinkedFile, {fullName});
    std::int32_t sheet = -1;
    bool isLocal = false;
    const std::int32_t externSheet = FWorkbook->GetExternSheetIndexFromText(
        bookAndSheet, false, sheet, isLocal, true, FExternSheetOption2, FExternSheetOption, FLoading);
    if (externSheet < 0) Raise(TEngineError::InvalidCellLinkedFile, {fullName});
    std::int32_t index = -1;
    if (isLocal) {
        index = FNames ? FNames->FindName(name, sheet + 1, false) : -1;
        if (index < 0 && FLoading)
            index = FWorkbook->AddNamedRangeFromTokens(name, sheet + 1, FNewNameOptions, nullptr);
    } else {
        index = FWorkbook->GetExternalBookIndex(externSheet, name);
    }
    if (index < 0) Raise(TEngineError::InvalidCellLinkedFile, {fullName});
    AddNameXToken(externSheet, index);
}

std::int32_t TFormulaConvertTextToInternal::ResolveSheet(const std::u16string& sheetText) {
    if (!FWorkbook) Raise(TEngineError::NoOpenFile);
    const std::int32_t externSheet =
        FWorkbook->GetExternSheetIndexForSheet(sheetText, FLoading, FExternSheetOption2, FExternSheetOption);
    // A file may name an external book it does not list ("[3]Sheet1" with two links): the workbook
    // decides whether that stops the read, else the reference keeps no entry and reads as #REF!.
    if (externSheet < 0 && !FLoading) Raise(TEngineError::SheetDoesNotExist, {sheetText});
    return externSheet;
}

void TFormulaConvertTextToInternal::AddRefToken(std::int32_t row, std::int32_t col, bool rowAbsolute,
                                                bool colAbsolute) {
    if (FFixedSheet) {
        AddRef3dToken(FFixedSheetText, row, col, rowAbsolute, colAbsolute);
        return;
    }
    if (!FRelative || (rowAbsolute && colAbsolute)) {
        Emit(NewToken<TRefToken>(0x24, row, col, rowAbsolute, colAbsolute));
        return;
    }
    Emit(NewToken<TRefNToken>(0x2C, rowAbsolute ? row : row - FStartRow, colAbsolute ? col : col - FStartCol,
                              rowAbsolute, colAbsolute, EngineFormat));
}

void TFormulaConvertTextToInternal::AddRefErrToken() {
    if (FFixedSheet) {
        AddRef3dErrToken(std::u16string());
        return;
    }
    Emit(NewToken<TRefToken>(0x2A, 0, 0, false, false));
}

void TFormulaConvertTextToInternal::AddAreaToken(const TParsedArea& a) {
    if (FFixedSheet) {
        AddArea3dToken(FFixedSheetText, a);
        return;
    }
    if (!FRelative || (a.Row1Absolute && a.Col1Absolute && a.Row2Absolute && a.Col2Absolute)) {
        Emit(NewToken<TAreaToken>(0x25, a.Row1, a.Col1, a.Row1Absolute, a.Col1Absolute, a.Row2, a.Col2, a.Row2Absolute,
                                  a.Col2Absolute));
        return;
    }
    Emit(NewToken<TAreaNToken>(
        0x2D, a.Row1Absolute ? a.Row1 : a.Row1 - FStartRow, a.Col1Absolute ? a.Col1 : a.Col1 - FStartCol,
        a.Row1Absolute, a.Col1Absolute, a.Row2Absolute ? a.Row2 : a.Row2 - FStartRow,
        a.Col2Absolute ? a.Col2 : a.Col2 - FStartCol, a.Row2Absolute, a.Col2Absolute, EngineFormat));
}

void TFormulaConvertTextToInternal::AddRef3dToken(const std::u16string& sheetText, std::int32_t row, std::int32_t col,
                                                  bool rowAbsolute, bool colAbsolute) {
    const std::int32_t externSheet = ResolveSheet(sheetText);
    if (FRelative)
        Emit(NewToken<TRef3dNToken>(0x3A, externSheet, rowAbsolute ? row : row - FStartRow,
                                    colAbsolute ? col : col - FStartCol, rowAbsolute, colAbsolute, EngineFormat));
    else
        Emit(NewToken<TRef3dToken>(0x3A, externSheet, row, col, rowAbsolute, colAbsolute));
}

void TFormulaConvertTextToInternal::AddRef3dErrToken(const std::u16string& sheetText) {
    const std::int32_t externSheet = ResolveSheet(sheetText);
    Emit(NewToken<TRef3dToken>(0x3C, externSheet, 0, 0, false, false));
}

void TFormulaConvertTextToInternal::AddArea3dToken(const std::u16string& sheetText, const TParsedArea& a) {
    const std::int32_t externSheet = ResolveSheet(sheetText);
    if (FRelative)
        Emit(NewToken<TArea3dNToken>(0x3B, externSheet, a.Row1Absolute ? a.Row1 : a.Row1 - FStartRow,
                                     a.Col1Absolute ? a.Col1 : a.Col1 - FStartCol, a.Row1Absolute, a.Col1Absolute,
                                     a.Row2Absolute ? a.Row2 : a.Row2 - FStartRow,
                                     a.Col2Absolute ? a.Col2 : a.Col2 - FStartCol, a.Row2Absolute, a.Col2Absolute,
                                     EngineFormat));
    else
        Emit(NewToken<TArea3dToken>(0x3B, externSheet, a.Row1, a.Col1, a.Row1Absolute, a.Col1Absolute, a.Row2, a.Col2,
                                    a.Row2Absolute, a.Col2Absolute));
}

void TFormulaConvertTextToInternal::AddStructRefToken(std::int32_t externSheet, const std::u16string& tableName,
                                                      const std::u16string& innerText) {
    auto token =
        std::make_unique<TStructRefToken>(FWorkbook, externSheet, tableName, innerText, FFormulaText, FPos, FLoading);
    TStructRefToken* raw = token.get();
    Emit(TTokenPtr(token.release()));
    if (FPendingStructRefs)
        FPendingStructRefs->Add(std::make_unique<TPendingStructRef>(raw, FSheetIndex, FStartRow, FStartCol, innerText));
}

void TFormulaConvertTextToInternal::AddWhitespaceToken(std::int32_t count, std::int32_t kind) {
    Append(TTokenPtr(Cache().GetAttrSpaceToken(kind, count, false)));
}

void TFormulaConvertTextToInternal::AddParenToken() {
    Emit(TTokenPtr(GetSharedTokens().Paren.get()));
}

void TFormulaConvertTextToInternal::AddRangeOpToken(std::int32_t id) {
    const TSharedTokens& t = GetSharedTokens();
    switch (id) {
    case 0x0F:
        Emit(TTokenPtr(t.ISect.get()));
        break;
    case 0x10:
        Emit(TTokenPtr(t.Union.get()));
        break;
    case 0x11:
        Emit(TTokenPtr(t.Range.get()));
        break;
    default:
        Unsupported();
    }
}

void TFormulaConvertTextToInternal::AddOperatorToken(std::int32_t id) {
    TTokenPtr token = TParsedTokenListBuilder::GetOperatorToken(id);
    if (!token->IsShared()) {
        Unsupported();
        return;
    }
    Emit(std::move(token));
}

void TFormulaConvertTextToInternal::AddFunctionToken(const TCellFunctionData& function, std::int32_t argCount) {
    TFunctionCache& cache = Cache();
    Emit(TTokenPtr(TParsedTokenListBuilder::CreateFunctionToken(FunctionTokenId(function), function, argCount, cache)));
}

void TFormulaConvertTextToInternal::AddMissingArgToken() {
    Emit(TTokenPtr(GetSharedTokens().MissingArg.get()));
}

void TFormulaConvertTextToInternal::AddArrayToken(TFormulaValueArray2 values) {
    TFunctionCache& cache = Cache();
    Emit(TTokenPtr(cache.AddArrayToken(std::make_unique<TArrayDataToken>(0x60, std::move(values)))));
}

const TCellFunctionData* TFormulaConvertTextToInternal::FindFunction(std::u16string_view name) {
    return FindFunctionByName(name);
}

// ---- operand classes ----

std::int32_t TFormulaConvertTextToInternal::LastOperandClass() const {
    const TBaseParsedToken* token = FBuilder->GetToken(FLastOperand);
    if (token->GetBaseId() == -1) return ReferenceClass;
    const std::int32_t id = token->GetId();
    if (id >= 0x20) {
        const std::int32_t bits = id & 0x60;
        return bits == 0x20 ? ReferenceClass : bits == 0x60 ? ArrayClass : ValueClass;
    }
    return id >= 0x0F && id <= 0x11 ? ReferenceClass : ValueClass;
}

bool TFormulaConvertTextToInternal::LastTokenIsReference() {
    return FLastOperand >= 0 && LastOperandClass() == ReferenceClass;
}

void TFormulaConvertTextToInternal::FixTokenClass(std::int32_t wanted, const TParseState& context, bool keepArray) {
    if (FLastOperand < 0) {
        const char16_t before = FPos > 0 && FPos <= FLength ? FText[FPos - 1] : u' ';
        Raise(TEngineError::FormulaUnexpectedChar, {std::u16string(1, before), FPos, FFormulaText});
    }
    const std::int32_t current = LastOperandClass();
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
    if (target == current || id < 0x20 || token->GetBaseId() == -1) return;
    const std::int32_t newId = (id & ~0x60) | ClassBits(target);
    if (auto* function = dynamic_cast<TBaseFunctionToken*>(token)) {
        FBuilder->SetToken(FLastOperand, TTokenPtr(function->SetId(newId, Cache())));
    } else if (auto* array = dynamic_cast<TArrayDataToken*>(token)) {
        FBuilder->SetToken(FLastOperand, TTokenPtr(array->SetId(newId, Cache())));
    } else {
        token->SetId(newId);
    }
}

} // namespace sorvelin::engine
