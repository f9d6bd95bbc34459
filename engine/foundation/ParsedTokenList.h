#pragma once
// A parsed formula: its tokens in reverse Polish order (operands before the
// operator or function that consumes them) and a cursor. Formulas are walked
// backwards from the last token, which is the root of the expression.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/foundation/BaseParsedToken.h"

namespace sorvelin::engine {

class TParsedTokenList {
public:
    TParsedTokenList() = default;
    // Takes the tokens over; cursor 0, text length 0.
    explicit TParsedTokenList(std::vector<TTokenPtr> tokens) : FTokens(std::move(tokens)) {}
    TParsedTokenList(const TParsedTokenList&) = delete;
    TParsedTokenList& operator=(const TParsedTokenList&) = delete;
    ~TParsedTokenList();

    // Drops the tokens without releasing any (for a list that only borrowed them).
    void ClearTokens();

    std::int32_t Count() const { return static_cast<std::int32_t>(FTokens.size()); }
    bool IsEmpty() const { return FTokens.empty(); }
    // RangeCheck outside 0 .. Count - 1.
    TBaseParsedToken* GetToken(std::int32_t index) const;

    std::int32_t GetPosition() const { return FPosition; }
    void SetPosition(std::int32_t position) { FPosition = position; }
    void MoveTo(std::int32_t position) { FPosition = position; }
    // Cursor -1, ready to walk forwards with NextToken.
    void MoveToStart() { FPosition = -1; }
    // Cursor Count, ready to walk backwards with PrevToken.
    void MoveToEnd() { FPosition = Count(); }
    TBaseParsedToken* NextToken();
    TBaseParsedToken* PrevToken();
    void StepBack() { --FPosition; }
    // No token left when walking backwards.
    bool Bof() const { return FTokens.empty() || FPosition <= 0; }
    // No token left when walking forwards.
    bool Eof() const { return FTokens.empty() || FPosition >= Count() - 1; }

    // The token before the cursor and the expression it ends; false when there is none.
    bool SkipNext();
    // Raises FormulaCannotEvaluate when the expression that ends before the cursor is incomplete.
    void CheckBalanced();

    // Removes the token at the cursor (InternalError when there is none) and
    // renumbers the jump targets of the others; the cursor stays.
    void DeleteToken();
    // The relative reference at the cursor becomes its absolute form from the base cell.
    void ReplaceCurrentRef(std::int32_t baseRow, std::int32_t baseCol, std::int32_t format);
    // Moves the relative parts of the reference at the cursor.
    void OffsetCurrentRef(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format);
    // The token at the cursor becomes a #REF! cell reference (id 0x2A).
    void ReplaceCurrentWithRefErr();

    // A copy: shared and interned tokens stay the same objects, others are copied;
    // with useCache, interned tokens come from that cache instead.
    std::unique_ptr<TParsedTokenList> Clone(bool useCache, TFunctionCache* cache) const;
    // Same count and each pair of tokens the same object or SameToken.
    bool SameTokens(const TParsedTokenList* other) const;
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);
    // One token, the pointer of a shared or array formula.
    bool IsExpOnly() const;

    // Length of the formula text the list was parsed from; 0 for lists built otherwise.
    std::int32_t GetTextLength() const { return FTextLength; }
    void SetTextLength(std::int32_t length) { FTextLength = length; }

private:
    friend class TParsedTokenListBuilder;
    TBaseParsedToken* TokenAtCursor() const { return GetToken(FPosition); }
    void Drop(TTokenPtr& token);

    std::vector<TTokenPtr> FTokens;
    std::int32_t FPosition = 0;
    std::int32_t FTextLength = 0;
    // The tokens belong to a builder; the list never frees them.
    bool FBorrowed = false;
};

// An array of the given length with no tokens in it yet.
std::vector<TTokenPtr> NewTokenArray(std::int32_t length);

} // namespace sorvelin::engine
