#pragma once
// Tokens that call a worksheet function. They are interned per workbook: every
// call of one function with the same token id and argument count points at one
// object, owned by the workbook's function cache.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseParsedToken.h"

namespace sorvelin::engine {

class TCellFunctionData;

class TBaseFunctionToken : public TBaseParsedToken {
public:
    // id: 0x21 (fixed argument count) or 0x22 (variable) with the class bits.
    TBaseFunctionToken(std::int32_t argCount, std::int32_t id, const TCellFunctionData& function)
        : TBaseParsedToken(argCount), FId(id), FFuncData(&function) {}

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TBaseFunctionToken>(*this); }
    std::int32_t GetId() const override { return FId; }
    TTokenPtr CloneIfNeeded() const override;
    // The cache's token for the same function, id and argument count; a copy is
    // registered there when it has none.
    TTokenPtr CloneIntoCache(TFunctionCache& cache) const override;
    bool IsCacheable() const override { return true; }
    bool IsShared() const override { return true; }
    // Any function token with the same id, argument count and function.
    bool SameToken(const TBaseParsedToken* other) const override;
    // The token for another id: never changed in place, since other formulas use
    // it; the cache's token for that id, made and registered when missing.
    virtual TBaseFunctionToken* SetId(std::int32_t id, TFunctionCache& cache);
    using TBaseParsedToken::SetId;

    const TCellFunctionData& GetFuncData() const { return *FFuncData; }

protected:
    std::int32_t FId;
    const TCellFunctionData* FFuncData;
};

// SUM.
class TSumToken : public TBaseFunctionToken {
public:
    using TBaseFunctionToken::TBaseFunctionToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TSumToken>(*this); }
};

// The attribute form of SUM over one operand (id 0x19): one shared object.
class TAttrSumToken : public TSumToken {
public:
    explicit TAttrSumToken(const TCellFunctionData& sum) : TSumToken(1, 0x19, sum) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrSumToken>(*this); }
    // The shared object wherever the list goes.
    TTokenPtr CloneIntoCache(TFunctionCache& cache) const override { return CloneIfNeeded(); }
    TBaseFunctionToken* SetId(std::int32_t id, TFunctionCache& cache) override { return this; }
};

// A function the engine does not evaluate; calculating it records an
// unsupported formula with the function's name and gives #N/A.
class TUnsupportedFunction : public TBaseFunctionToken {
public:
    using TBaseFunctionToken::TBaseFunctionToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TUnsupportedFunction>(*this); }
};

// A call of an add-in or user-defined function (function 255); its first
// argument is the name token naming the function.
class TUserDefinedToken : public TBaseFunctionToken {
public:
    using TBaseFunctionToken::TBaseFunctionToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TUserDefinedToken>(*this); }
};

// The token class for a call of the function, not yet registered anywhere.
std::unique_ptr<TBaseFunctionToken> CreateFunctionTokenOfClass(std::int32_t id, const TCellFunctionData& function,
                                                               std::int32_t argCount);

} // namespace sorvelin::engine
