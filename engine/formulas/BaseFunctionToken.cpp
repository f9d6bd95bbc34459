/*
 * Supplies the interned tokens that formulas use for function calls. Each lookup goes to the
 * workbook's function cache under the key function id, token id and argument count; on a miss a
 * token is built or cloned, handed to the cache to own, and the cache's pointer is returned.
 * Because formulas share these objects, a different token id means a different object, not an
 * edit.
 */
#include "engine/formulas/BaseFunctionToken.h"

#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/ParsedTokenListBuilder.h"
#include "engine/foundation/FunctionCache.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t BaseFunctionTokenUserDefinedFunctionId = 255;
constexpr std::int32_t SumFunctionId = 4;

} // namespace

TTokenPtr TBaseFunctionToken::CloneIfNeeded() const {
    // No copy is made: the shared object itself is returned, and the cast only drops const for the
    // pointer type.
    return TTokenPtr(const_cast<TBaseFunctionToken*>(this));
}

TTokenPtr TBaseFunctionToken::CloneIntoCache(TFunctionCache& cache) const {
    if (TBaseFunctionToken* cached = cache.TryGetFunctionToken(FFuncData->Id, FId, FArgCount)) return TTokenPtr(cached);
    std::unique_ptr<TBaseParsedToken> copy = Clone();
    return TTokenPtr(cache.AddFunctionToken(
        FFuncData->Id, FId, std::unique_ptr<TBaseFunctionToken>(static_cast<TBaseFunctionToken*>(copy.release())),
        FArgCount));
}

bool TBaseFunctionToken::SameToken(const TBaseParsedToken* other) const {
    const auto* o = dynamic_cast<const TBaseFunctionToken*>(other);
    // Function data is compared by address, whereas the cache key uses its Id. A null or
    // non-function token gives false.
    return o && o->FId == FId && o->FArgCount == FArgCount && o->FFuncData == FFuncData;
}

TBaseFunctionToken* TBaseFunctionToken::SetId(std::int32_t id, TFunctionCache& cache) {
    if (id == FId) return this;
    // For SUM with id 0x22 and 3 arguments, asking for 0x42 looks up (4, 0x42, 3).
    if (TBaseFunctionToken* cached = cache.TryGetFunctionToken(FFuncData->Id, id, FArgCount)) return cached;
    std::unique_ptr<TBaseParsedToken> copy = Clone();
    auto* token = static_cast<TBaseFunctionToken*>(copy.get());
    // Only the unregistered copy changes, so it matches its key before the cache holds it.
    token->FId = id;
    copy.release();
    return cache.AddFunctionToken(FFuncData->Id, id, std::unique_ptr<TBaseFunctionToken>(token), FArgCount);
}

std::unique_ptr<TBaseFunctionToken> CreateFunctionTokenOfClass(std::int32_t id, const TCellFunctionData& function,
                                                               std::int32_t argCount) {
    // Every class takes the call's own argument count, so the token always
    // consumes the operands the list holds and is found again under its key.
    if (function.Id == BaseFunctionTokenUserDefinedFunctionId)
        return std::make_unique<TUserDefinedToken>(argCount, id, function);
    // Tested before the general check, which would otherwise decide SUM's class.
    if (function.Id == SumFunctionId) return std::make_unique<TSumToken>(argCount, id, function);
    if (IsEvaluatedFunction(function.Id)) return std::make_unique<TBaseFunctionToken>(argCount, id, function);
    return std::make_unique<TUnsupportedFunction>(argCount, id, function);
}

TBaseFunctionToken* TParsedTokenListBuilder::CreateFunctionToken(std::int32_t id, const TCellFunctionData& function,
                                                                 std::int32_t argCount, TFunctionCache& cache) {
    if (TBaseFunctionToken* cached = cache.TryGetFunctionToken(function.Id, id, argCount)) return cached;
    return cache.AddFunctionToken(function.Id, id, CreateFunctionTokenOfClass(id, function, argCount), argCount);
}

} // namespace sorvelin::engine
