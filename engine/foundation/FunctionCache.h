#pragma once
// A workbook's store of interned tokens: function tokens by function, token id
// and argument count, whitespace attributes by kind, count and volatile form,
// and the array constants of its formulas. It owns them all and frees them with
// itself; lists never free them.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TBaseFunctionToken;
class TAttrSpaceToken;
class TArrayDataToken;

struct TFunctionKey {
    std::int32_t FunctionId = 0; // the function table's id
    std::int32_t TokenId = 0;
    std::int32_t ArgCount = 0;

    friend bool operator==(const TFunctionKey&, const TFunctionKey&) = default;
};

struct TFunctionKeyHash {
    std::size_t operator()(const TFunctionKey& key) const;
};

class TAttrSpaceCache : public TDevuRerObject {
public:
    static constexpr std::int32_t KindCount = 7;
    static constexpr std::int32_t MaxCount = 255;

    TAttrSpaceCache();
    ~TAttrSpaceCache() override;
    // Made on first use; RangeCheck for a kind outside 0..6 or a count outside 0..255.
    TAttrSpaceToken* Get(std::int32_t kind, std::int32_t count, bool isVolatile);

private:
    using TTable = std::array<std::array<std::unique_ptr<TAttrSpaceToken>, MaxCount + 1>, KindCount>;
    std::unique_ptr<TTable> FPlain;
    std::unique_ptr<TTable> FVolatile;
};

class TFunctionCache : public TDevuRerObject {
public:
    TFunctionCache();
    ~TFunctionCache() override;
    TFunctionCache(const TFunctionCache&) = delete;
    TFunctionCache& operator=(const TFunctionCache&) = delete;

    // Null when the cache holds no token for the key.
    TBaseFunctionToken* TryGetFunctionToken(std::int32_t functionId, std::int32_t tokenId, std::int32_t argCount) const;
    // Takes the token and registers it; a key already present raises and leaves
    // the cache unchanged, so callers look up first.
    TBaseFunctionToken* AddFunctionToken(std::int32_t functionId, std::int32_t tokenId,
                                         std::unique_ptr<TBaseFunctionToken> token, std::int32_t argCount);
    // The interned whitespace token; RangeCheck for a kind outside 0..6 or a count outside 0..255.
    TAttrSpaceToken* GetAttrSpaceToken(std::int32_t kind, std::int32_t count, bool isVolatile);
    // Keeps an array constant until the cache is freed; array tokens are never looked up.
    TArrayDataToken* AddArrayToken(std::unique_ptr<TArrayDataToken> token);

    std::int32_t FunctionTokenCount() const { return static_cast<std::int32_t>(FFunctions.size()); }
    std::int32_t ArrayTokenCount() const { return static_cast<std::int32_t>(FArrays.size()); }

private:
    std::unordered_map<TFunctionKey, std::unique_ptr<TBaseFunctionToken>, TFunctionKeyHash> FFunctions;
    std::unique_ptr<TAttrSpaceCache> FSpaces;
    std::vector<std::unique_ptr<TArrayDataToken>> FArrays;
};

} // namespace sorvelin::engine
