#pragma once
// Collecting the tokens of a formula while it is parsed from text or read from
// a file, and the small records the text parser passes around.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseParsedToken.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TBaseFunctionToken;
class TCellFunctionData;

class TParsedTokenListBuilder : public TDevuRerObject {
public:
    TParsedTokenListBuilder() { FTokens.reserve(4); }
    ~TParsedTokenListBuilder() override { Clear(); }

    std::int32_t Add(TTokenPtr token);
    // Inserts at 0..Count; IndexOutOfBounds outside.
    void Insert(std::int32_t index, TTokenPtr token);
    std::int32_t Count() const { return static_cast<std::int32_t>(FTokens.size()); }
    // IndexOutOfBounds ("Index out of bounds") outside the tokens.
    TBaseParsedToken* GetToken(std::int32_t index) const;
    // Puts a token in place of another and hands the one replaced back, unreleased.
    TTokenPtr SetToken(std::int32_t index, TTokenPtr token);
    // Releases the token and removes it.
    void Delete(std::int32_t index);
    void Clear();

    // A new list that owns the tokens; the builder is left empty.
    std::unique_ptr<TParsedTokenList> ToTokenList();
    // A new list over the same tokens while the builder keeps them. The list
    // never frees them; call ClearTokens on it before the builder changes.
    std::unique_ptr<TParsedTokenList> ToTokenListKeep();

    // The shared operator token of an arithmetic, concatenation or comparison id;
    // any other id gives a new unsupported token of two operands.
    static TTokenPtr GetOperatorToken(std::int32_t id);
    // The function token for a call, interned in the cache.
    static TBaseFunctionToken* CreateFunctionToken(std::int32_t id, const TCellFunctionData& function,
                                                   std::int32_t argCount, TFunctionCache& cache);

private:
    void CheckIndex(std::int32_t index) const;

    std::vector<TTokenPtr> FTokens;
};

// Whitespace met by the text parser before an item: line breaks and spaces with
// their attribute kinds.
struct TWhiteSpace {
    std::uint8_t CRCount = 0;
    std::int32_t CRKind = 1;
    std::uint8_t SpaceCount = 0;
    std::int32_t SpaceKind = 0;

    static TWhiteSpace Create(std::uint8_t crCount, std::int32_t crKind, std::uint8_t spaceCount,
                              std::int32_t spaceKind) {
        return TWhiteSpace{crCount, crKind, spaceCount, spaceKind};
    }
    static TWhiteSpace Empty() { return TWhiteSpace{0, 1, 0, 0}; }
    friend bool operator==(const TWhiteSpace&, const TWhiteSpace&) = default;
};

class TWhiteSpaceStack : public TDevuRerObject {
public:
    virtual void Push(const TWhiteSpace& whiteSpace) { FItems.push_back(whiteSpace); }
    // IndexOutOfBounds ("Index out of bounds") when empty.
    TWhiteSpace Pop();
    // Whitespace on top that counts anything keeps its counts with the plain
    // kinds (line breaks 1, spaces 0).
    void RetargetTop();
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }

private:
    std::vector<TWhiteSpace> FItems;
};

struct TParseState {
    std::uint8_t ForceArray = 0;
    std::int32_t Level = 0;
    std::uint8_t InArguments = 0;

    static TParseState Create(std::uint8_t forceArray, std::int32_t level, std::uint8_t inArguments) {
        return TParseState{forceArray, level, inArguments};
    }
    void Clear() { *this = TParseState(); }
    TParseState WithInArguments(std::uint8_t inArguments) const {
        TParseState s = *this;
        s.InArguments = inArguments;
        return s;
    }
    TParseState NextLevel() const {
        TParseState s = *this;
        ++s.Level;
        return s;
    }
    friend bool operator==(const TParseState&, const TParseState&) = default;
};

struct TParseNumState {
    std::uint8_t Valid = 0;
    std::uint8_t WasValid = 0;
    std::uint8_t SignAllowed = 0;
    std::uint8_t AtStart = 0;
    std::int32_t ExpCount = 0;
    std::int32_t DotCount = 0;

    void Clear() { *this = TParseNumState(); }
    void Init() {
        Clear();
        Valid = 1;
        AtStart = 1;
    }
    friend bool operator==(const TParseNumState&, const TParseNumState&) = default;
};

} // namespace sorvelin::engine
