/*
 * Keeps the record of defined names during a deletion: which names are still referred to, and how
 * many deleted names stand at or before each index. The collecting walk marks names through
 * SetReferenced and reaches further ones through NameFormula. AddDeletedName then raises the
 * counts that the renumbering walk reads back. Indexes are positions before the deletion
 * throughout, since the arrays never shrink.
 */
#include "engine/model/DeletedRanges.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/References.h"

namespace sorvelin::engine {

TDeletedRanges::TDeletedRanges(std::int32_t nameCount, TNameRecordList* names, TReferences* references)
    : FReferenced(static_cast<std::size_t>(std::max(nameCount, 0)), false),
      FDeletedUpTo(static_cast<std::size_t>(std::max(nameCount, 0)), 0), FNameCount(std::max(nameCount, 0)),
      FNames(names), FReferences(references) {}

TDeletedRanges::~TDeletedRanges() = default;

void TDeletedRanges::Check(std::int32_t index) const {
    if (index < 0 || index >= FNameCount) throw EDevuRerException(TEngineError::RangeCheck);
}

bool TDeletedRanges::IsReferenced(std::int32_t index) const {
    Check(index);
    return FReferenced[static_cast<std::size_t>(index)];
}

void TDeletedRanges::SetReferenced(std::int32_t index) {
    Check(index);
    FReferenced[static_cast<std::size_t>(index)] = true;
}

void TDeletedRanges::AddDeletedName(std::int32_t index) {
    // An index at or past the end is ignored, while a negative one raises RangeCheck in the next
    // line.
    if (index >= FNameCount) return;
    Check(index);
    // The deleted name counts itself and moves back all later ones: with 5 names, deleting 1 and 3
    // gives 0, 1, 1, 2, 2, so name 4 becomes 2.
    for (std::int32_t i = index; i < FNameCount; ++i)
        ++FDeletedUpTo[static_cast<std::size_t>(i)];
}

std::int32_t TDeletedRanges::GetDeletedUpTo(std::int32_t index) const {
    Check(index);
    return FDeletedUpTo[static_cast<std::size_t>(index)];
}

TParsedTokenList* TDeletedRanges::NameFormula(std::int32_t index) {
    if (!ParseName || index < 0 || index >= FNameCount) return nullptr;
    const auto at = static_cast<std::size_t>(index);
    if (FNameFormulaRead.size() < static_cast<std::size_t>(FNameCount)) {
        FNameFormulaRead.resize(static_cast<std::size_t>(FNameCount), false);
        FNameFormulas.resize(static_cast<std::size_t>(FNameCount));
    }
    if (!FNameFormulaRead[at]) {
        // Marked before parsing, so a name whose formula comes back null is not parsed again.
        FNameFormulaRead[at] = true;
        FNameFormulas[at] = ParseName(index);
    }
    return FNameFormulas[at].get();
}

std::int32_t TDeletedRanges::IndexOfName(std::u16string_view name) const {
    return FNames ? FNames->IndexOfName(-1, name) : -1;
}

bool TDeletedRanges::IsLocalSheetRef(std::int32_t externSheet) const {
    return FReferences && externSheet >= 0 && externSheet < FReferences->GetExternRefCount() &&
           FReferences->IsLocalSheetRef(externSheet);
}

} // namespace sorvelin::engine
