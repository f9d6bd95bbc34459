#pragma once
// Tokens that take no part in a formula's value: attributes (jumps of IF and
// CHOOSE, the volatile flag, whitespace), the memory tokens that files place
// ahead of a precomputed subexpression, the parenthesis, and the pointer of a
// cell that belongs to a shared or array formula. Walking passes through them to
// the expression before them.
//
// Jump targets (FTarget, FTargets, FEnd) are 0-based indexes of tokens in the
// same list; deleting a token from a list renumbers them.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseParsedToken.h"

namespace sorvelin::engine {

class TIgnoreInCalcToken : public TBaseParsedToken {
public:
    using TBaseParsedToken::TBaseParsedToken;
    // The expression before this token.
    bool Skip(TParsedTokenList& list) override;
};

class TAttrToken : public TIgnoreInCalcToken {
public:
    TAttrToken() : TIgnoreInCalcToken(0) {}
    std::int32_t GetId() const override { return 0x19; }
};

// Ends a branch of IF or CHOOSE; the target is where evaluation goes on.
class TAttrGotoToken : public TAttrToken {
public:
    explicit TAttrGotoToken(std::int32_t target) : FTarget(target) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrGotoToken>(*this); }
    bool SameToken(const TBaseParsedToken* other) const override;
    std::int32_t Target() const { return FTarget; }
    void SetTarget(std::int32_t target) { FTarget = target; }

private:
    std::int32_t FTarget;
};

// The IF attribute; the target is where evaluation goes on when the condition is false.
class TAttrOptIfToken : public TAttrGotoToken {
public:
    using TAttrGotoToken::TAttrGotoToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrOptIfToken>(*this); }
};

// One target per choice of CHOOSE.
class TAttrOptChooseToken : public TAttrToken {
public:
    explicit TAttrOptChooseToken(std::vector<std::int32_t> targets) : FTargets(std::move(targets)) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrOptChooseToken>(*this); }
    bool SameToken(const TBaseParsedToken* other) const override;
    const std::vector<std::int32_t>& Targets() const { return FTargets; }
    std::vector<std::int32_t>& Targets() { return FTargets; }

private:
    std::vector<std::int32_t> FTargets;
};

// The volatile attribute: one shared object.
class TAttrVolatileToken : public TAttrToken {
public:
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrVolatileToken>(*this); }
    bool IsShared() const override { return true; }
    TTokenPtr CloneIfNeeded() const override;
};

// Whitespace kept in a formula; interned in the function cache. Kinds: 0 spaces
// and 1 line breaks before the next item, 2 and 3 before "(", 4 and 5 before ")",
// and 6; the count is 0..255.
class TAttrSpaceToken : public TAttrToken {
public:
    TAttrSpaceToken(std::int32_t kind, std::int32_t count, bool isVolatile)
        : FVolatile(isVolatile), FKind(kind), FCount(count) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAttrSpaceToken>(*this); }
    TTokenPtr CloneIfNeeded() const override;
    // The cache's own token with the same kind, count and volatile form.
    TTokenPtr CloneIntoCache(TFunctionCache& cache) const override;
    bool IsCacheable() const override { return true; }
    bool IsShared() const override { return true; }
    bool SameToken(const TBaseParsedToken* other) const override;

    // Written as the volatile form of the attribute.
    bool Volatile() const { return FVolatile; }
    std::int32_t Kind() const { return FKind; }
    std::int32_t Count() const { return FCount; }

private:
    bool FVolatile;
    std::int32_t FKind;
    std::int32_t FCount;
};

// A memory token: its ptg with the class bits (base 0x26 area, 0x27 error, 0x28
// no memory, 0x29 function, 0x2E relative area, 0x2F relative no memory) and the
// index of the first token after its subexpression.
class TSimpleMemToken : public TIgnoreInCalcToken {
public:
    TSimpleMemToken(std::int32_t id, std::int32_t end) : TIgnoreInCalcToken(0), FId(id), FEnd(end) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TSimpleMemToken>(*this); }
    std::int32_t GetId() const override { return FId; }
    void SetId(std::int32_t id) override { FId = id; }
    bool SameToken(const TBaseParsedToken* other) const override;
    std::int32_t End() const { return FEnd; }
    void SetEnd(std::int32_t end) { FEnd = end; }

private:
    std::int32_t FId;
    std::int32_t FEnd;
};

// A rectangle of a memory-area token, 0-based.
struct TRefRange {
    std::int32_t FirstRow = 0;
    std::int32_t FirstCol = 0;
    std::int32_t LastRow = 0;
    std::int32_t LastCol = 0;
    friend bool operator==(const TRefRange&, const TRefRange&) = default;
};

// A precomputed area: the rectangles its subexpression evaluated to when saved.
class TMemAreaToken : public TSimpleMemToken {
public:
    TMemAreaToken(std::int32_t id, std::int32_t end, std::vector<TRefRange> ranges)
        : TSimpleMemToken(id, end), FRanges(std::move(ranges)) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TMemAreaToken>(*this); }
    // The memory fields and the number of rectangles.
    bool SameToken(const TBaseParsedToken* other) const override;
    const std::vector<TRefRange>& Ranges() const { return FRanges; }

private:
    std::vector<TRefRange> FRanges;
};

// A subexpression that evaluated to an error when saved.
class TMemErrToken : public TSimpleMemToken {
public:
    TMemErrToken(std::int32_t id, std::int32_t end, std::int32_t errorCode)
        : TSimpleMemToken(id, end), FErrorCode(errorCode) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TMemErrToken>(*this); }
    bool SameToken(const TBaseParsedToken* other) const override;
    std::int32_t ErrorCode() const { return FErrorCode; }

private:
    std::int32_t FErrorCode;
};

class TMemNoMemToken : public TSimpleMemToken {
public:
    using TSimpleMemToken::TSimpleMemToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TMemNoMemToken>(*this); }
};

class TMemFuncToken : public TSimpleMemToken {
public:
    using TSimpleMemToken::TSimpleMemToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TMemFuncToken>(*this); }
};

class TMemAreaNToken : public TSimpleMemToken {
public:
    using TSimpleMemToken::TSimpleMemToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TMemAreaNToken>(*this); }
};

class TMemNoMemNToken : public TSimpleMemToken {
public:
    using TSimpleMemToken::TSimpleMemToken;
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TMemNoMemNToken>(*this); }
};

// The formula of a cell that belongs to a shared or array formula: the 0-based
// row and column of the cell that holds the real formula.
class TExp_Token : public TIgnoreInCalcToken {
public:
    TExp_Token(std::int32_t row, std::int32_t col) : TIgnoreInCalcToken(0), FRow(row), FCol(col) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TExp_Token>(*this); }
    std::int32_t GetId() const override { return 0x01; }
    bool SameToken(const TBaseParsedToken* other) const override;
    std::int32_t Row() const { return FRow; }
    std::int32_t Col() const { return FCol; }
    // Follows the anchor cell when rows or columns move.
    void SetCell(std::int32_t row, std::int32_t col) {
        FRow = row;
        FCol = col;
    }

private:
    std::int32_t FRow;
    std::int32_t FCol;
};

// A parenthesis around the expression before it: one shared object.
class TParenToken : public TIgnoreInCalcToken {
public:
    TParenToken() : TIgnoreInCalcToken(0) {}
    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TParenToken>(*this); }
    std::int32_t GetId() const override { return 0x15; }
    bool IsShared() const override { return true; }
    TTokenPtr CloneIfNeeded() const override;
};

// The token when it is of that class (or derives from it), else null.
TAttrGotoToken* AsAttrGotoToken(TBaseParsedToken* token);
TAttrOptChooseToken* AsAttrOptChooseToken(TBaseParsedToken* token);
TSimpleMemToken* AsSimpleMemToken(TBaseParsedToken* token);
TExp_Token* AsExpToken(TBaseParsedToken* token);
const TExp_Token* AsExpToken(const TBaseParsedToken* token);

} // namespace sorvelin::engine
