#pragma once
// Checks of the order in which a saver writes its records.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace sorvelin::engine::test {

// Each id goes to the first row of the order at or after the current one that holds it; returns the
// rows visited, or an empty list (and a failure) when an id is out of order.
inline std::vector<std::size_t> RowsOf(const std::vector<std::set<std::uint16_t>>& order,
                                       const std::vector<std::uint16_t>& ids) {
    std::vector<std::size_t> visited;
    std::size_t row = 0;
    for (std::uint16_t id : ids) {
        while (row < order.size() && !order[row].count(id))
            ++row;
        if (row == order.size()) {
            ADD_FAILURE() << "record 0x" << std::hex << id << " out of order";
            return {};
        }
        if (visited.empty() || visited.back() != row) visited.push_back(row);
    }
    return visited;
}

} // namespace sorvelin::engine::test
