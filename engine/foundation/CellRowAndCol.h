#pragma once
// Plain row and column pairs used as values and dictionary keys.
#include <cstddef>
#include <cstdint>

#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

struct TCellRowAndCol {
    std::int32_t Row = 0;
    std::int32_t Col = 0;

    static TCellRowAndCol Create(std::int32_t row, std::int32_t col) { return TCellRowAndCol{row, col}; }
    friend bool operator==(const TCellRowAndCol&, const TCellRowAndCol&) = default;
};

struct TOneCellRef {
    std::int32_t Row = 0;
    std::int32_t Col = 0;

    static TOneCellRef Create(std::int32_t row, std::int32_t col) { return TOneCellRef{row, col}; }
    std::int32_t GetHashCode() const { return static_cast<std::int32_t>(HashValues(Row, Col)); }
    friend bool operator==(const TOneCellRef&, const TOneCellRef&) = default;
};

// For unordered containers keyed by a cell.
struct TOneCellRefHash {
    std::size_t operator()(const TOneCellRef& r) const { return static_cast<std::uint32_t>(r.GetHashCode()); }
};

} // namespace sorvelin::engine
