/*
 * Looks up and renumbers an ordered map of integer positions to token indexes, so that either side
 * can shift without the other.
 */
#include "engine/formulas/TokenOffset.h"

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::int32_t TTokenOffset::Get(std::int32_t key) const {
    const auto it = FItems.find(key);
    if (it == FItems.end()) RaiseFileInvalid();
    return it->second;
}

std::vector<std::int32_t> TTokenOffset::Keys() const {
    std::vector<std::int32_t> keys;
    keys.reserve(FItems.size());
    for (const auto& item : FItems)
        keys.push_back(item.first);
    return keys;
}

void TTokenOffset::DecrementAfter(std::int32_t n) {
    for (auto& item : FItems)
        if (item.second > n) --item.second;
}

void TTokenOffset::ShiftKeysFrom(std::int32_t position, std::int32_t delta) {
    // Map keys are const, so a new map is built; if a negative delta makes two keys equal, the
    // later one in the old order wins.
    std::map<std::int32_t, std::int32_t> moved;
    for (const auto& item : FItems)
        moved[item.first >= position ? item.first + delta : item.first] = item.second;
    FItems = std::move(moved);
}

} // namespace sorvelin::engine
