/*
 * Keeps one instance each of the operator tokens and a few other fixed tokens in a table, so that
 * formulas share them instead of allocating their own. GetOperatorToken picks from the table by
 * id, and cloning a static token yields the same object again. BuildSharedTokens and
 * FreeSharedTokens fill and empty the table, so pointers taken from it must not be used after it
 * is freed.
 */
#include "engine/formulas/StaticToken.h"

#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/ParsedTokenListBuilder.h"
#include "engine/foundation/StartupTable.h"

namespace sorvelin::engine {

namespace {

std::unique_ptr<const TSharedTokens> BuildTokens() {
    return std::make_unique<TSharedTokens>();
}

// constinit makes the compiler set this up as a constant, so it does not depend on the order in
// which other static objects are initialised.
constinit TStartupTable<TSharedTokens> SharedTokens(&BuildTokens);

} // namespace

// The clone is this very object, so changing it would show in every list that holds it.
TTokenPtr TStaticToken::CloneIfNeeded() const {
    return TTokenPtr(const_cast<TStaticToken*>(this));
}

bool TUnsupportedToken::SameToken(const TBaseParsedToken* other) const {
    // The class is compared first because the cast below is valid only for the same class.
    if (!SameClass(other)) return false;
    const auto* o = static_cast<const TUnsupportedToken*>(other);
    return o->FArgCount == FArgCount && o->FId == FId;
}

// The result of looking up SUM is dereferenced directly, so the function table must be able to
// find it before these tokens are built.
TSharedTokens::TSharedTokens()
    : Neg(std::make_unique<TNegToken>()), UPlus(std::make_unique<TUPlusToken>()),
      Percent(std::make_unique<TPercentToken>()), Power(std::make_unique<TPowerToken>()),
      Mul(std::make_unique<TMulToken>()), Div(std::make_unique<TDivToken>()), Add(std::make_unique<TAddToken>()),
      Sub(std::make_unique<TSubToken>()), Concat(std::make_unique<TConcatToken>()), GE(std::make_unique<TGEToken>()),
      LE(std::make_unique<TLEToken>()), NE(std::make_unique<TNEToken>()), EQ(std::make_unique<TEQToken>()),
      LT(std::make_unique<TLTToken>()), GT(std::make_unique<TGTToken>()), Paren(std::make_unique<TParenToken>()),
      ISect(std::make_unique<TISectToken>()), Range(std::make_unique<TRangeToken>()),
      Union(std::make_unique<TUnionToken>()), MissingArg(std::make_unique<TMissingArgDataToken>()),
      AttrVolatile(std::make_unique<TAttrVolatileToken>()),
      AttrSum(std::make_unique<TAttrSumToken>(*FindFunctionByName(u"SUM"))) {}

TSharedTokens::~TSharedTokens() = default;

const TSharedTokens& GetSharedTokens() {
    return SharedTokens.Get();
}

void BuildSharedTokens() {
    SharedTokens.Build();
}

void FreeSharedTokens() {
    SharedTokens.Free();
}

// Two calls with 0x03 return the same Add token, while two calls with an unknown id return
// separate objects. ISect, Range and Union are in the table but have no case here.
TTokenPtr TParsedTokenListBuilder::GetOperatorToken(std::int32_t id) {
    const TSharedTokens& t = GetSharedTokens();
    TBaseParsedToken* token = nullptr;
    switch (id) {
    case 0x03:
        token = t.Add.get();
        break;
    case 0x04:
        token = t.Sub.get();
        break;
    case 0x05:
        token = t.Mul.get();
        break;
    case 0x06:
        token = t.Div.get();
        break;
    case 0x07:
        token = t.Power.get();
        break;
    case 0x08:
        token = t.Concat.get();
        break;
    case 0x09:
        token = t.LT.get();
        break;
    case 0x0A:
        token = t.LE.get();
        break;
    case 0x0B:
        token = t.EQ.get();
        break;
    case 0x0C:
        token = t.GE.get();
        break;
    case 0x0D:
        token = t.GT.get();
        break;
    case 0x0E:
        token = t.NE.get();
        break;
    case 0x12:
        token = t.UPlus.get();
        break;
    case 0x13:
        token = t.Neg.get();
        break;
    case 0x14:
        token = t.Percent.get();
        break;
    default:
        // The id is stored so that SameToken can tell unsupported operators apart.
        return TTokenPtr(std::make_unique<TUnsupportedToken>(2, id).release());
    }
    return TTokenPtr(token);
}

} // namespace sorvelin::engine
