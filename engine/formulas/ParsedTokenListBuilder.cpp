/*
 * Gathers tokens by index and turns them into a TParsedTokenList, either giving them away or
 * lending them while the builder stays the owner. The whitespace stack beside it keeps the blanks
 * the parser has met until they are popped.
 */
#include "engine/formulas/ParsedTokenListBuilder.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

void TParsedTokenListBuilder::CheckIndex(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
}

std::int32_t TParsedTokenListBuilder::Add(TTokenPtr token) {
    FTokens.push_back(std::move(token));
    return Count() - 1;
}

void TParsedTokenListBuilder::Insert(std::int32_t index, TTokenPtr token) {
    // An index equal to Count appends, so it skips a check that would reject it.
    if (index != Count()) CheckIndex(index);
    FTokens.insert(FTokens.begin() + index, std::move(token));
}

TBaseParsedToken* TParsedTokenListBuilder::GetToken(std::int32_t index) const {
    CheckIndex(index);
    return FTokens[static_cast<std::size_t>(index)].get();
}

TTokenPtr TParsedTokenListBuilder::SetToken(std::int32_t index, TTokenPtr token) {
    CheckIndex(index);
    // After the swap the parameter holds the old token, which passes to the caller.
    std::swap(FTokens[static_cast<std::size_t>(index)], token);
    return token;
}

void TParsedTokenListBuilder::Delete(std::int32_t index) {
    CheckIndex(index);
    FTokens.erase(FTokens.begin() + index);
}

void TParsedTokenListBuilder::Clear() {
    FTokens.clear();
}

std::unique_ptr<TParsedTokenList> TParsedTokenListBuilder::ToTokenList() {
    auto list = std::make_unique<TParsedTokenList>(std::move(FTokens));
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    FTokens.clear();
    return list;
}

std::unique_ptr<TParsedTokenList> TParsedTokenListBuilder::ToTokenListKeep() {
    std::vector<TTokenPtr> borrowed;
    borrowed.reserve(FTokens.size());
    for (const TTokenPtr& token : FTokens)
        borrowed.emplace_back(token.get());
    auto list = std::make_unique<TParsedTokenList>(std::move(borrowed));
    // Both vectors now hold the same raw pointers; without this flag the list and the builder
    // would each free them.
    list->FBorrowed = true;
    return list;
}

TWhiteSpace TWhiteSpaceStack::Pop() {
    if (FItems.empty()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    const TWhiteSpace top = FItems.back();
    FItems.pop_back();
    return top;
}

void TWhiteSpaceStack::RetargetTop() {
    if (FItems.empty()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    TWhiteSpace& top = FItems.back();
    // With both counts zero the entry keeps its kinds.
    if (top.CRCount > 0 || top.SpaceCount > 0) top = TWhiteSpace::Create(top.CRCount, 1, top.SpaceCount, 0);
}

} // namespace sorvelin::engine
