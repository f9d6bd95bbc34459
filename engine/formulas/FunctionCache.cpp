/*
 * Keeps ownership of the tokens that formulas share and hands out plain pointers to them. Function
 * tokens are found by id, token id and argument count, and a caller adds one after a lookup that
 * returned null; whitespace tokens are made here on first request, and array tokens are simply
 * stored.
 */
#include "engine/foundation/FunctionCache.h"

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

// Order counts, because the product is taken before the xor: ids 1 and 2 hash differently from ids
// 2 and 1. The casts give a negative field a defined 32-bit value.
std::size_t TFunctionKeyHash::operator()(const TFunctionKey& key) const {
    std::size_t h = static_cast<std::uint32_t>(key.FunctionId);
    h = h * 1000003u ^ static_cast<std::uint32_t>(key.TokenId);
    h = h * 1000003u ^ static_cast<std::uint32_t>(key.ArgCount);
    return h;
}

TAttrSpaceCache::TAttrSpaceCache() : FPlain(std::make_unique<TTable>()), FVolatile(std::make_unique<TTable>()) {}

TAttrSpaceCache::~TAttrSpaceCache() = default;

TAttrSpaceToken* TAttrSpaceCache::Get(std::int32_t kind, std::int32_t count, bool isVolatile) {
    // MaxCount itself is accepted, so a row of the table needs MaxCount + 1 slots.
    if (kind < 0 || kind >= KindCount || count < 0 || count > MaxCount)
        throw EDevuRerException(TEngineError::RangeCheck);
    std::unique_ptr<TAttrSpaceToken>& slot =
        (isVolatile ? *FVolatile : *FPlain)[static_cast<std::size_t>(kind)][static_cast<std::size_t>(count)];
    if (!slot) slot = std::make_unique<TAttrSpaceToken>(kind, count, isVolatile);
    return slot.get();
}

TFunctionCache::TFunctionCache() : FSpaces(std::make_unique<TAttrSpaceCache>()) {}

TFunctionCache::~TFunctionCache() = default;

TBaseFunctionToken* TFunctionCache::TryGetFunctionToken(std::int32_t functionId, std::int32_t tokenId,
                                                        std::int32_t argCount) const {
    const auto it = FFunctions.find(TFunctionKey{functionId, tokenId, argCount});
    return it == FFunctions.end() ? nullptr : it->second.get();
}

TBaseFunctionToken* TFunctionCache::AddFunctionToken(std::int32_t functionId, std::int32_t tokenId,
                                                     std::unique_ptr<TBaseFunctionToken> token, std::int32_t argCount) {
    // The entry is made empty first, so a duplicate key throws with the stored token untouched.
    const auto [it, added] = FFunctions.try_emplace(TFunctionKey{functionId, tokenId, argCount}, nullptr);
    if (!added) throw Exception(TEngineError::DictionaryItemExists);
    it->second = std::move(token);
    return it->second.get();
}

TAttrSpaceToken* TFunctionCache::GetAttrSpaceToken(std::int32_t kind, std::int32_t count, bool isVolatile) {
    return FSpaces->Get(kind, count, isVolatile);
}

TArrayDataToken* TFunctionCache::AddArrayToken(std::unique_ptr<TArrayDataToken> token) {
    // Growing FArrays moves just the owning pointers, so token pointers returned earlier stay
    // good.
    FArrays.push_back(std::move(token));
    return FArrays.back().get();
}

} // namespace sorvelin::engine
