/*
 * Stores borders and fills in a table where an entry's index stays the same for good, because
 * formats refer to it by number. FEntries and FUseCounts run in parallel, and FLookup leads from a
 * value to one index holding it. Entries are never removed, even when their use count falls to 0.
 * Equal entries can exist side by side, and MapIndexValue moves uses over to the one FLookup
 * names.
 */
#include "engine/formats/BorderList.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

template <class TValue, class TComparer> std::int32_t TUsedValueList<TValue, TComparer>::AddValue(const TValue& value) {
    CheckValue(value);
    FEntries.push_back(value);
    FUseCounts.push_back(1);
    const std::int32_t index = Count() - 1;
    // The newest of equal entries takes over the mapping: if 2 and 5 are equal, the lookup gives
    // 5, and MapIndexValue(2) then moves one use from 2 to 5.
    FLookup.insert_or_assign(value, index);
    return index;
}

template <class TValue, class TComparer>
std::int32_t TUsedValueList<TValue, TComparer>::AddOrFindValue(const TValue& value) {
    CheckValue(value);
    if (const auto found = FLookup.find(value); found != FLookup.end()) {
        ++FUseCounts[static_cast<std::size_t>(found->second)];
        return found->second;
    }
    return AddValue(value);
}

template <class TValue, class TComparer>
std::int32_t TUsedValueList<TValue, TComparer>::ReplaceValue(std::int32_t index, const TValue& value) {
    GetValue(index);
    const std::size_t i = static_cast<std::size_t>(index);
    // Other formats may share this entry, or its index is reserved, so it must not be overwritten;
    // the caller gets another index instead and one use leaves the old entry.
    if (FUseCounts[i] > 1 || index <= LastFixedIndex()) {
        const std::int32_t result = AddOrFindValue(value);
        if (result != index && FUseCounts[i] > 0) --FUseCounts[i];
        return result;
    }
    CheckValue(value);
    // An equal entry elsewhere may own the mapping, and erasing it then would make that entry
    // impossible to find.
    if (const auto found = FLookup.find(FEntries[i]); found != FLookup.end() && found->second == index)
        FLookup.erase(found);
    FEntries[i] = value;
    FLookup.insert_or_assign(value, index);
    FUseCounts[i] = 1;
    return index;
}

template <class TValue, class TComparer>
std::int32_t TUsedValueList<TValue, TComparer>::MapIndexValue(std::int32_t index) {
    // Reserved indexes come back before the range check and stay put even if an equal entry was
    // added later.
    if (index <= LastFixedIndex()) return index;
    const TValue& value = GetValue(index);
    const auto found = FLookup.find(value);
    if (found == FLookup.end() || found->second == index) return index;
    const std::size_t i = static_cast<std::size_t>(index);
    if (FUseCounts[i] > 0) --FUseCounts[i];
    ++FUseCounts[static_cast<std::size_t>(found->second)];
    return found->second;
}

template <class TValue, class TComparer>
const TValue& TUsedValueList<TValue, TComparer>::GetValue(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FEntries[static_cast<std::size_t>(index)];
}

// The template bodies are visible only in this source file, so each value type needs its
// instantiation here to link.
template class TUsedValueList<TDvrBorders, TBorderEqualityComparer>;
template class TUsedValueList<TDvrFillPattern, TPatternEqualityComparer>;

void TPatternList::CheckValue(const TDvrFillPattern& fill) const {
    if (fill.Pattern == TDvrPatternStyle::Gradient && !fill.Gradient) Raise(TEngineError::GradientMissing);
}

void TPatternList::EnsureDefaultFills() {
    if (Count() == 0) {
        TDvrFillPattern none = TDvrFillPattern::InitDefault();
        none.Pattern = TDvrPatternStyle::None;
        AddPattern(none);
    }
    // Count is read again, so an empty table passes through both steps and gets 0 and 1 in that
    // order.
    if (Count() <= 1) {
        TDvrFillPattern gray = TDvrFillPattern::InitDefault();
        gray.Pattern = TDvrPatternStyle::Gray125;
        AddPattern(gray);
    }
}

void TUsedColorDictionary::Add(std::uint32_t rgb) {
    // emplace reports true only for a colour not seen before, which keeps FValues free of repeats.
    if (FSeen.emplace(rgb, true).second) FValues.push_back(rgb);
}

} // namespace sorvelin::engine
