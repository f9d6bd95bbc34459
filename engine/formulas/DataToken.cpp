/*
 * Copies and compares the operand tokens of a formula: constants and references to names. Each
 * CloneIfNeeded here builds a new token from the stored value and hands it to the returned
 * TTokenPtr, while the SameToken overrides settle the class before they downcast. The As...
 * helpers narrow a token with dynamic_cast.
 */
#include "engine/formulas/DataToken.h"

#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

bool TDataToken::SameToken(const TBaseParsedToken* other) const {
    return SameClass(other) && TFormulaValue::Equals(static_cast<const TDataToken*>(other)->FValue, FValue);
}

TTokenPtr TIntDataToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TIntDataToken>(static_cast<std::int32_t>(FValue.Number())).release());
}

TTokenPtr TNumDataToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TNumDataToken>(FValue.Number()).release());
}

TStrDataToken::TStrDataToken(std::u16string text, bool checkLength, std::u16string_view formulaText)
    : TDataToken(TFormulaValue()) {
    // The check comes before the move below because the error quotes the text, which is gone from
    // the parameter once FValue has taken it.
    if (checkLength && text.size() > static_cast<std::size_t>(MaxStringLength()))
        Raise(TEngineError::FormulaStringTooLong, {text, formulaText});
    FValue = TFormulaValue(std::move(text));
}

TTokenPtr TStrDataToken::CloneIfNeeded() const {
    // Passing false keeps a clone from raising when the original was built from a long text
    // without the check.
    return TTokenPtr(std::make_unique<TStrDataToken>(GetText(), false, u"").release());
}

TTokenPtr TBoolDataToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TBoolDataToken>(GetValue()).release());
}

TTokenPtr TErrDataToken::CloneIfNeeded() const {
    return TTokenPtr(std::make_unique<TErrDataToken>(GetErrorCode()).release());
}

bool TNameToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    const auto* o = static_cast<const TNameToken*>(other);
    return o->FNameIndex == FNameIndex && o->FId == FId;
}

bool TNameXToken::SameToken(const TBaseParsedToken* other) const {
    // The base call compares classes first, so the cast is reached only for another TNameXToken.
    return TNameToken::SameToken(other) && static_cast<const TNameXToken*>(other)->FExternSheet == FExternSheet;
}

TDataToken* AsDataToken(TBaseParsedToken* token) {
    return dynamic_cast<TDataToken*>(token);
}

TNameToken* AsNameToken(TBaseParsedToken* token) {
    return dynamic_cast<TNameToken*>(token);
}

TNameXToken* AsNameXToken(TBaseParsedToken* token) {
    return dynamic_cast<TNameXToken*>(token);
}

} // namespace sorvelin::engine
