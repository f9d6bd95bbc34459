/*
 * Holds one formula's tokens behind a cursor, FPosition, which NextToken, PrevToken and SkipNext
 * move and which DeleteToken and the methods on the current token act upon. Some tokens store
 * positions in this list as jump targets, so taking a token out means renumbering those targets as
 * the gap closes. FBorrowed decides who frees the tokens: a borrowing list lets go of its
 * pointers, an owning one destroys what it replaces or deletes.
 */
#include "engine/foundation/ParsedTokenList.h"

#include <algorithm>

#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// Jump targets beyond the limit move down by one.
void AdjustJumpOffsetsAfterDelete(TBaseParsedToken* token, std::int32_t limit) {
    // Tokens of other classes pass through unchanged. A target equal to limit stays, so a jump to
    // the deleted token lands on the one that takes its place.
    if (TAttrGotoToken* jump = AsAttrGotoToken(token)) {
        if (jump->Target() > limit) jump->SetTarget(jump->Target() - 1);
    } else if (TAttrOptChooseToken* choose = AsAttrOptChooseToken(token)) {
        // Each target is tested on its own: with limit 4, targets 2, 5 and 7 become 2, 4 and 6.
        for (std::int32_t& target : choose->Targets())
            if (target > limit) --target;
    } else if (TSimpleMemToken* mem = AsSimpleMemToken(token)) {
        if (mem->End() > limit) mem->SetEnd(mem->End() - 1);
    }
}

} // namespace

TParsedTokenList::~TParsedTokenList() {
    // The pointers must be released before the vector is destroyed, or its elements would free
    // tokens the builder still holds.
    if (FBorrowed) ClearTokens();
}

// Lets go of the tokens without freeing them, whatever FBorrowed says.
void TParsedTokenList::ClearTokens() {
    for (TTokenPtr& token : FTokens)
        static_cast<void>(token.release());
    FTokens.clear();
}

void TParsedTokenList::Drop(TTokenPtr& token) {
    if (FBorrowed)
        static_cast<void>(token.release());
    else
        token.reset();
}

TBaseParsedToken* TParsedTokenList::GetToken(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::RangeCheck);
    return FTokens[static_cast<std::size_t>(index)].get();
}

// The cursor moves before the range check, so it stays moved when GetToken throws at the end.
TBaseParsedToken* TParsedTokenList::NextToken() {
    ++FPosition;
    return GetToken(FPosition);
}

TBaseParsedToken* TParsedTokenList::PrevToken() {
    --FPosition;
    return GetToken(FPosition);
}

// Goes backwards: a cursor at Count starts with the last token. At 0 or below nothing precedes the
// cursor, and false is returned before PrevToken could throw.
bool TParsedTokenList::SkipNext() {
    if (FPosition <= 0) return false;
    return PrevToken()->Skip(*this);
}

void TParsedTokenList::CheckBalanced() {
    if (!SkipNext()) Raise(TEngineError::FormulaCannotEvaluate, {u""});
}

// Leaves FPosition as it is, so the cursor then stands on the token that followed, or at Count
// when the last one went.
void TParsedTokenList::DeleteToken() {
    if (FPosition < 0 || FPosition >= Count()) Raise(TEngineError::InternalError);
    const std::size_t cursor = static_cast<std::size_t>(FPosition);
    std::vector<TTokenPtr> tokens(FTokens.size() - 1);
    // Every target of a token after the deleted one lies after it too.
    for (std::size_t i = FTokens.size() - 1; i > cursor; --i) {
        // A limit of -1 lowers every target, since positions start at 0.
        AdjustJumpOffsetsAfterDelete(FTokens[i].get(), -1);
        tokens[i - 1] = std::move(FTokens[i]);
    }
    for (std::size_t i = cursor; i-- > 0;) {
        // Earlier tokens may jump to either side: when token 3 is deleted, target 5 becomes 4
        // while 2 and 3 stay.
        AdjustJumpOffsetsAfterDelete(FTokens[i].get(), FPosition);
        tokens[i] = std::move(FTokens[i]);
    }
    Drop(FTokens[cursor]);
    FTokens = std::move(tokens);
}

void TParsedTokenList::ReplaceCurrentRef(std::int32_t baseRow, std::int32_t baseCol, std::int32_t format) {
    TBaseRefToken* ref = AsBaseRefToken(TokenAtCursor());
    if (!ref) Raise(TEngineError::InternalError);
    // The replacement is built before Drop because ref points at the token in the slot.
    TTokenPtr replacement(ref->ToAbsoluteToken(baseRow, baseCol, format).release());
    TTokenPtr& slot = FTokens[static_cast<std::size_t>(FPosition)];
    Drop(slot);
    slot = std::move(replacement);
}

// Unlike ReplaceCurrentRef, this changes the token itself and ignores one that is no reference.
void TParsedTokenList::OffsetCurrentRef(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) {
    if (TBaseRefToken* ref = AsBaseRefToken(TokenAtCursor())) ref->OffsetInPlace(rowOffset, colOffset, format);
}

void TParsedTokenList::ReplaceCurrentWithRefErr() {
    TokenAtCursor();
    TTokenPtr& slot = FTokens[static_cast<std::size_t>(FPosition)];
    Drop(slot);
    slot = TTokenPtr(std::make_unique<TRefToken>(0x2A, 0, 0, false, false).release());
}

// The cache is used only when useCache is set and cache is not null. The cursor and FBorrowed are
// not handed to the new list.
std::unique_ptr<TParsedTokenList> TParsedTokenList::Clone(bool useCache, TFunctionCache* cache) const {
    std::vector<TTokenPtr> tokens;
    tokens.reserve(FTokens.size());
    for (const TTokenPtr& token : FTokens)
        tokens.push_back(useCache && cache && token->IsCacheable() ? token->CloneIntoCache(*cache)
                                                                   : token->CloneIfNeeded());
    return std::make_unique<TParsedTokenList>(std::move(tokens));
}

bool TParsedTokenList::SameTokens(const TParsedTokenList* other) const {
    if (!other || other->Count() != Count()) return false;
    for (std::size_t i = FTokens.size(); i-- > 0;) {
        const TBaseParsedToken* a = FTokens[i].get();
        const TBaseParsedToken* b = other->FTokens[i].get();
        // Equal pointers settle it at once, which is common for shared operator tokens.
        if (a != b && !a->SameToken(b)) return false;
    }
    return true;
}

void TParsedTokenList::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    for (TTokenPtr& token : FTokens)
        token->RenameTable(oldName, newName);
}

bool TParsedTokenList::IsExpOnly() const {
    return FTokens.size() == 1 && AsExpToken(FTokens[0].get()) != nullptr;
}

// The slots start out null for the caller to fill; a negative length gives an empty array.
std::vector<TTokenPtr> NewTokenArray(std::int32_t length) {
    return std::vector<TTokenPtr>(static_cast<std::size_t>(std::max<std::int32_t>(length, 0)));
}

} // namespace sorvelin::engine
