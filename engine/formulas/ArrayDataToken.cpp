/*
 * Sharing and comparison of array constant tokens: a token can be handed out as it is, because its
 * values do not change, and a copy or a token with another id is registered in the function cache.
 */
#include "engine/formulas/ArrayDataToken.h"

#include "engine/foundation/FunctionCache.h"

namespace sorvelin::engine {

namespace {

std::size_t RowCount(const TFormulaValueArray2& values) {
    return values ? values->size() : 0;
}

} // namespace

TTokenPtr TArrayDataToken::CloneIfNeeded() const {
    // The const_cast drops only the constness; no copy is made, so the caller gets this very
    // object.
    return TTokenPtr(const_cast<TArrayDataToken*>(this));
}

TTokenPtr TArrayDataToken::CloneIntoCache(TFunctionCache& cache) const {
    return TTokenPtr(cache.AddArrayToken(std::make_unique<TArrayDataToken>(*this)));
}

bool TArrayDataToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    const TFormulaValueArray2& a = FValues;
    const TFormulaValueArray2& b = static_cast<const TArrayDataToken*>(other)->FValues;
    const std::size_t rows = RowCount(a);
    // An absent array counts as zero rows, so it equals an empty one and the loop never
    // dereferences null.
    if (rows != RowCount(b)) return false;
    for (std::size_t r = 0; r < rows; ++r) {
        const TFormulaValueRow& ra = (*a)[r];
        const TFormulaValueRow& rb = (*b)[r];
        if (ra.size() != rb.size()) return false;
        for (std::size_t c = 0; c < ra.size(); ++c)
            if (!TSingleFormulaValue::Equals(ra[c], rb[c])) return false;
    }
    return true;
}

TArrayDataToken* TArrayDataToken::SetId(std::int32_t id, TFunctionCache& cache) {
    if (id == FId) return this;
    return cache.AddArrayToken(std::make_unique<TArrayDataToken>(id, FValues));
}

} // namespace sorvelin::engine
