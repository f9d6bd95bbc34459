#pragma once
// The base of every formula token. A formula is a list of tokens in reverse
// Polish order; each token answers its ptg id (with the operand class in bits 5
// and 6 where it has one) and how many operands it consumes.
//
// Ownership: operators, the parenthesis, the missing argument and two attribute
// tokens are singletons made at start-up; function, whitespace and array-constant
// tokens are interned in their workbook's function cache; every other token
// belongs to the one list that holds it. Lists hold tokens through TTokenPtr,
// whose deleter frees only tokens that are not shared, so a token keeps its
// identity wherever it is shared.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sorvelin::engine {

class TBaseParsedToken;
class TParsedTokenList;
class TFunctionCache;
class IFormulaWorkbook;

// Frees a token unless it is shared.
void ReleaseToken(TBaseParsedToken* token);

struct TTokenReleaser {
    void operator()(TBaseParsedToken* token) const { ReleaseToken(token); }
};

// A token as a list holds it: an owned token is freed with it, a shared one is left alone.
using TTokenPtr = std::unique_ptr<TBaseParsedToken, TTokenReleaser>;

// Folds the operand class to the reference form: 0x44 and 0x64 give 0x24; ids
// below 0x20 stay.
constexpr std::int32_t GetBaseTokenId(std::int32_t id) {
    return (id & 0x40) != 0 ? ((id | 0x20) & 0x3F) : (id & 0x3F);
}

class TBaseParsedToken {
public:
    explicit TBaseParsedToken(std::int32_t argCount) : FArgCount(argCount) {}
    virtual ~TBaseParsedToken() = default;

    // Operands the token consumes from the expression before it.
    std::int32_t ArgCount() const { return FArgCount; }

    // A new token of the same class with the same fields, owned by the caller.
    virtual std::unique_ptr<TBaseParsedToken> Clone() const = 0;
    virtual std::int32_t GetId() const = 0;
    // The id with its class folded to the reference form; -1 for a token no ptg stands for.
    virtual std::int32_t GetBaseId() const { return GetBaseTokenId(GetId()); }
    // The id written to files.
    virtual std::int32_t GetStoredId() const { return GetId(); }
    // -1: the token has no extern-sheet index.
    virtual std::int32_t GetExternSheet() const { return -1; }
    virtual void SetExternSheet(std::int32_t externSheet) {}
    // Steps the list backwards over this token's operands; false when the list ran out.
    virtual bool Skip(TParsedTokenList& list);
    virtual void RenameTable(std::u16string_view oldName, std::u16string_view newName) {}
    // A copy, or the token itself when it is shared.
    virtual TTokenPtr CloneIfNeeded() const;
    // A copy, or for a cacheable token the one interned in the cache.
    virtual TTokenPtr CloneIntoCache(TFunctionCache& cache) const;
    virtual bool IsCacheable() const { return false; }
    // Lists never free a shared token.
    virtual bool IsShared() const { return false; }
    // Tokens that keep their id in a field store it; the others ignore it.
    virtual void SetId(std::int32_t id) {}
    // Other is of exactly this class; subclasses compare their own fields too.
    virtual bool SameToken(const TBaseParsedToken* other) const;

    // The book and sheets of the token's extern-sheet index (ResolveExternSheet).
    std::int32_t GetExternBookInfo(IFormulaWorkbook& workbook, std::u16string& bookName, std::int32_t& firstSheet,
                                   std::int32_t& lastSheet) const;

protected:
    TBaseParsedToken(const TBaseParsedToken&) = default;
    TBaseParsedToken& operator=(const TBaseParsedToken&) = default;
    bool SameClass(const TBaseParsedToken* other) const;

    std::int32_t FArgCount;
};

// Resolves an extern-sheet index: for this workbook the 1-based indexes of its
// first and last sheet and code 255; for another book open together with this
// one its file name and its sheet indexes, code 255; for a book that is not open
// sheets -1, code 42 (#N/A), and the workbook records an unsupported formula of
// kind 4 with the book's file name.
std::int32_t ResolveExternSheet(IFormulaWorkbook& workbook, std::int32_t externSheet, std::u16string& bookName,
                                std::int32_t& firstSheet, std::int32_t& lastSheet);

} // namespace sorvelin::engine
