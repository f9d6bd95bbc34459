/*
 * Holds the comparing, sharing and down-casting of tokens that take no part in a formula's value.
 * A comparison first settles that both tokens are of one class, then casts without a further check
 * and compares the fields. Shared tokens give out themselves instead of a copy, while a whitespace
 * token going to another cache is swapped for that cache's own.
 */
#include "engine/formulas/IgnoreInCalcToken.h"

#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

bool TIgnoreInCalcToken::Skip(TParsedTokenList& list) {
    return list.SkipNext();
}

bool TAttrGotoToken::SameToken(const TBaseParsedToken* other) const {
    return SameClass(other) && static_cast<const TAttrGotoToken*>(other)->FTarget == FTarget;
}

bool TAttrOptChooseToken::SameToken(const TBaseParsedToken* other) const {
    return SameClass(other) && static_cast<const TAttrOptChooseToken*>(other)->FTargets == FTargets;
}

// Two tokens with equal id and end and three rectangles each compare equal, whatever the
// rectangles are. The base test also proves the class, which the cast relies on.
bool TMemAreaToken::SameToken(const TBaseParsedToken* other) const {
    return TSimpleMemToken::SameToken(other) &&
           static_cast<const TMemAreaToken*>(other)->FRanges.size() == FRanges.size();
}

bool TMemErrToken::SameToken(const TBaseParsedToken* other) const {
    return TSimpleMemToken::SameToken(other) && static_cast<const TMemErrToken*>(other)->FErrorCode == FErrorCode;
}

// No copy is made, so a change to this object would show in every formula that holds it.
TTokenPtr TAttrVolatileToken::CloneIfNeeded() const {
    return TTokenPtr(const_cast<TAttrVolatileToken*>(this));
}

TTokenPtr TAttrSpaceToken::CloneIfNeeded() const {
    return TTokenPtr(const_cast<TAttrSpaceToken*>(this));
}

// The cache owns its whitespace tokens, so a list tied to another cache must not keep this one. A
// kind or count outside the cache's limits throws.
TTokenPtr TAttrSpaceToken::CloneIntoCache(TFunctionCache& cache) const {
    return TTokenPtr(cache.GetAttrSpaceToken(FKind, FCount, FVolatile));
}

bool TAttrSpaceToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    const auto* o = static_cast<const TAttrSpaceToken*>(other);
    return o->FVolatile == FVolatile && o->FCount == FCount && o->FKind == FKind;
}

// FId holds the class bits too, so the same memory token in another class compares as different.
bool TSimpleMemToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    const auto* o = static_cast<const TSimpleMemToken*>(other);
    return o->FId == FId && o->FEnd == FEnd;
}

bool TExp_Token::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    const auto* o = static_cast<const TExp_Token*>(other);
    return o->FRow == FRow && o->FCol == FCol;
}

TTokenPtr TParenToken::CloneIfNeeded() const {
    return TTokenPtr(const_cast<TParenToken*>(this));
}

// Also matches TAttrOptIfToken, which derives from it.
TAttrGotoToken* AsAttrGotoToken(TBaseParsedToken* token) {
    return dynamic_cast<TAttrGotoToken*>(token);
}

TAttrOptChooseToken* AsAttrOptChooseToken(TBaseParsedToken* token) {
    return dynamic_cast<TAttrOptChooseToken*>(token);
}

TSimpleMemToken* AsSimpleMemToken(TBaseParsedToken* token) {
    return dynamic_cast<TSimpleMemToken*>(token);
}

TExp_Token* AsExpToken(TBaseParsedToken* token) {
    return dynamic_cast<TExp_Token*>(token);
}

const TExp_Token* AsExpToken(const TBaseParsedToken* token) {
    return dynamic_cast<const TExp_Token*>(token);
}

} // namespace sorvelin::engine
