#pragma once
// Operators, the missing argument and the other tokens without data of their
// own: the engine makes one object of each at start-up and every formula shares
// it. TUnsupportedToken stands in for an operator the engine cannot represent.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseParsedToken.h"

namespace sorvelin::engine {

class TStaticToken : public TBaseParsedToken {
public:
    using TBaseParsedToken::TBaseParsedToken;
    bool IsShared() const override { return true; }
    TTokenPtr CloneIfNeeded() const override;
};

template <class TSelf, class TParent, std::int32_t IdValue, std::int32_t Operands>
class TStaticTokenOf : public TParent {
public:
    TStaticTokenOf() : TParent(Operands) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override {
        return std::make_unique<TSelf>(static_cast<const TSelf&>(*this));
    }
    std::int32_t GetId() const override { return IdValue; }
};

// Arithmetic on numbers.
class TBaseArithOpToken : public TStaticToken {
public:
    using TStaticToken::TStaticToken;
};

class TAddToken : public TStaticTokenOf<TAddToken, TBaseArithOpToken, 0x03, 2> {};
class TSubToken : public TStaticTokenOf<TSubToken, TBaseArithOpToken, 0x04, 2> {};
class TMulToken : public TStaticTokenOf<TMulToken, TBaseArithOpToken, 0x05, 2> {};
class TDivToken : public TStaticTokenOf<TDivToken, TBaseArithOpToken, 0x06, 2> {};
class TPowerToken : public TStaticTokenOf<TPowerToken, TBaseArithOpToken, 0x07, 2> {};
class TNegToken : public TStaticTokenOf<TNegToken, TBaseArithOpToken, 0x13, 1> {};
class TPercentToken : public TStaticTokenOf<TPercentToken, TBaseArithOpToken, 0x14, 1> {};
class TUPlusToken : public TStaticTokenOf<TUPlusToken, TStaticToken, 0x12, 1> {};
class TConcatToken : public TStaticTokenOf<TConcatToken, TStaticToken, 0x08, 2> {};

// Comparisons. The comparison handed to CompareResultToBool is that of the right
// operand with the left one: negative when the right one is smaller.
class TEqualityToken : public TStaticToken {
public:
    using TStaticToken::TStaticToken;
    virtual bool CompareResultToBool(std::int32_t comparison) const = 0;
};

class TLTToken : public TStaticTokenOf<TLTToken, TEqualityToken, 0x09, 2> {
public:
    bool CompareResultToBool(std::int32_t comparison) const override { return comparison > 0; }
};
class TLEToken : public TStaticTokenOf<TLEToken, TEqualityToken, 0x0A, 2> {
public:
    bool CompareResultToBool(std::int32_t comparison) const override { return comparison >= 0; }
};
class TEQToken : public TStaticTokenOf<TEQToken, TEqualityToken, 0x0B, 2> {
public:
    bool CompareResultToBool(std::int32_t comparison) const override { return comparison == 0; }
};
class TGEToken : public TStaticTokenOf<TGEToken, TEqualityToken, 0x0C, 2> {
public:
    bool CompareResultToBool(std::int32_t comparison) const override { return comparison <= 0; }
};
class TGTToken : public TStaticTokenOf<TGTToken, TEqualityToken, 0x0D, 2> {
public:
    bool CompareResultToBool(std::int32_t comparison) const override { return comparison < 0; }
};
class TNEToken : public TStaticTokenOf<TNEToken, TEqualityToken, 0x0E, 2> {
public:
    bool CompareResultToBool(std::int32_t comparison) const override { return comparison != 0; }
};

// Operators on references.
class TBaseRefOpToken : public TStaticToken {
public:
    using TStaticToken::TStaticToken;
};

class TISectToken : public TStaticTokenOf<TISectToken, TBaseRefOpToken, 0x0F, 2> {};
class TRangeToken : public TStaticTokenOf<TRangeToken, TBaseRefOpToken, 0x11, 2> {};
class TUnionToken : public TStaticTokenOf<TUnionToken, TStaticToken, 0x10, 2> {};
// An omitted function argument.
class TMissingArgDataToken : public TStaticTokenOf<TMissingArgDataToken, TStaticToken, 0x16, 0> {};

// A placeholder for an operator or construct the engine cannot represent; an
// ordinary owned token.
class TUnsupportedToken : public TBaseParsedToken {
public:
    TUnsupportedToken(std::int32_t argCount, std::int32_t id) : TBaseParsedToken(argCount), FId(id) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TUnsupportedToken>(*this); }
    std::int32_t GetId() const override { return FId; }
    void SetId(std::int32_t id) override { FId = id; }
    bool SameToken(const TBaseParsedToken* other) const override;

private:
    std::int32_t FId;
};

class TParenToken;
class TAttrVolatileToken;
class TAttrSumToken;

// The shared tokens, made once at start-up in this order and freed at its end.
struct TSharedTokens {
    std::unique_ptr<TNegToken> Neg;
    std::unique_ptr<TUPlusToken> UPlus;
    std::unique_ptr<TPercentToken> Percent;
    std::unique_ptr<TPowerToken> Power;
    std::unique_ptr<TMulToken> Mul;
    std::unique_ptr<TDivToken> Div;
    std::unique_ptr<TAddToken> Add;
    std::unique_ptr<TSubToken> Sub;
    std::unique_ptr<TConcatToken> Concat;
    std::unique_ptr<TGEToken> GE;
    std::unique_ptr<TLEToken> LE;
    std::unique_ptr<TNEToken> NE;
    std::unique_ptr<TEQToken> EQ;
    std::unique_ptr<TLTToken> LT;
    std::unique_ptr<TGTToken> GT;
    std::unique_ptr<TParenToken> Paren;
    std::unique_ptr<TISectToken> ISect;
    std::unique_ptr<TRangeToken> Range;
    std::unique_ptr<TUnionToken> Union;
    std::unique_ptr<TMissingArgDataToken> MissingArg;
    std::unique_ptr<TAttrVolatileToken> AttrVolatile;
    std::unique_ptr<TAttrSumToken> AttrSum;

    TSharedTokens();
    ~TSharedTokens();
};

const TSharedTokens& GetSharedTokens();
void BuildSharedTokens();
void FreeSharedTokens();

} // namespace sorvelin::engine
