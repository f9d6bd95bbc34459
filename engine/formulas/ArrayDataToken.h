#pragma once
// An array constant such as {1,2;3,4}, interned in the workbook's function cache.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseParsedToken.h"
#include "engine/foundation/FormulaValue.h"

namespace sorvelin::engine {

class TArrayDataToken : public TBaseParsedToken {
public:
    // id: 0x20, 0x40 or 0x60. The values are shared by the copies and never changed.
    TArrayDataToken(std::int32_t id, TFormulaValueArray2 values)
        : TBaseParsedToken(0), FId(id), FValues(std::move(values)) {}

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TArrayDataToken>(*this); }
    std::int32_t GetId() const override { return FId; }
    TTokenPtr CloneIfNeeded() const override;
    // A copy registered in the cache.
    TTokenPtr CloneIntoCache(TFunctionCache& cache) const override;
    bool IsCacheable() const override { return true; }
    bool IsShared() const override { return true; }
    // Same size and equal elements; the id does not count.
    bool SameToken(const TBaseParsedToken* other) const override;
    // The token itself for its own id, else a new token with that id and the
    // same values, registered in the cache.
    TArrayDataToken* SetId(std::int32_t id, TFunctionCache& cache);
    using TBaseParsedToken::SetId;

    const TFormulaValueArray2& Values() const { return FValues; }

private:
    std::int32_t FId;
    TFormulaValueArray2 FValues;
};

} // namespace sorvelin::engine
