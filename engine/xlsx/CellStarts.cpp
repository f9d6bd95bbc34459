/*
 * Keeps running sums of cell sizes, so that a start is a lookup and a distance a binary search.
 * Start and Find both extend the sums as needed, and each size enters them once.
 */
#include "engine/xlsx/CellStarts.h"

#include <algorithm>

namespace sorvelin::engine {

TCellStarts::TCellStarts(std::function<std::int64_t(std::int32_t)> size, std::int32_t last)
    : FSize(std::move(size)), FLast(std::max(last, 0)) {}

void TCellStarts::Extend(std::int32_t cell) {
    while (static_cast<std::int32_t>(FStarts.size()) <= cell) {
        // The new entry adds the size of the cell before it, so start 5 sums cells 0 to 4.
        const auto previous = static_cast<std::int32_t>(FStarts.size()) - 1;
        FStarts.push_back(FStarts.back() + std::max<std::int64_t>(0, FSize(previous)));
    }
}

std::int64_t TCellStarts::Start(std::int32_t cell) {
    cell = std::clamp(cell, 0, FLast);
    Extend(cell);
    return FStarts[static_cast<std::size_t>(cell)];
}

void TCellStarts::Find(std::int32_t from, std::int64_t distance, std::int32_t& cell, std::int64_t& offset,
                       bool passEmpty) {
    from = std::clamp(from, 0, FLast);
    const std::int64_t target = Start(from) + std::max<std::int64_t>(0, distance);
    // Sum on until a cell starts past the target, or up to the last cell.
    while (FStarts.back() <= target && static_cast<std::int32_t>(FStarts.size()) <= FLast)
        Extend(static_cast<std::int32_t>(FStarts.size()));
    const auto first = FStarts.begin() + from;
    // With sizes 10, 0, 0, 5 the starts are 0, 10, 10, 10. Distance 10 from cell 0 gives cell 1,
    // or cell 3 with passEmpty.
    const auto at =
        passEmpty ? std::upper_bound(first, FStarts.end(), target) : std::lower_bound(first, FStarts.end(), target);
    if (at != FStarts.end() && *at == target)
        cell = static_cast<std::int32_t>(at - FStarts.begin());
    else
        cell = static_cast<std::int32_t>(at - FStarts.begin()) - 1;
    offset = target - FStarts[static_cast<std::size_t>(cell)];
}

} // namespace sorvelin::engine
