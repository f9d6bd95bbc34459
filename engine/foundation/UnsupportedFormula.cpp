/*
 * Collects formulas without repeats by keeping two views of one list: the vector owns the formulas
 * and fixes their order, while the set of plain pointers finds an equal one through GetHashCode
 * and Equals.
 */
#include "engine/foundation/UnsupportedFormula.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

bool TUnsupportedFormula::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TUnsupportedFormula*>(&other);
    return o && Kind == o->Kind && Cell == o->Cell && FunctionName == o->FunctionName && FileName == o->FileName &&
           ExternalCells == o->ExternalCells;
}

// ExternalCells is left out of the hash; formulas that differ only there collide, and Equals tells
// them apart.
std::int32_t TUnsupportedFormula::GetHashCode() const {
    return static_cast<std::int32_t>(
        HashValues(Kind, Cell.GetHashCode(), std::u16string_view(FunctionName), std::u16string_view(FileName)));
}

void TUnsupportedFormulaList::Add(std::unique_ptr<TUnsupportedFormula> formula) {
    if (!formula || FSet.contains(formula.get())) return;
    FSet.insert(formula.get());
    FItems.push_back(std::move(formula));
}

const TUnsupportedFormula& TUnsupportedFormulaList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

// The set's pointers lead to formulas that FItems owns, so they go first.
void TUnsupportedFormulaList::Clear() {
    FSet.clear();
    FItems.clear();
}

} // namespace sorvelin::engine
