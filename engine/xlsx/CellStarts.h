#pragma once
// Where each column or row of a sheet starts, summed once. Objects anchored far down a sheet
// would otherwise add up every row above them, once per object. Sizes are asked for lazily, up
// to the furthest cell wanted, and must not change while the sums are in use: make one for a
// single read or write of a sheet's drawing.
#include <cstdint>
#include <functional>
#include <vector>

namespace sorvelin::engine {

class TCellStarts {
public:
    // size(i) is the size of cell i (a negative size counts as none); cells run from 0 to last.
    TCellStarts(std::function<std::int64_t(std::int32_t)> size, std::int32_t last);

    // The size of the cell, as the function gives it.
    std::int64_t Size(std::int32_t cell) const { return FSize(cell); }
    // The sum of the sizes of the cells before this one (cell is clamped to 0..last).
    std::int64_t Start(std::int32_t cell);
    // The cell a distance from the start of cell `from` ends in, and the distance left inside it. A
    // distance ending exactly where a cell starts falls in that cell, even one of no size; a distance
    // past the last cell leaves the rest in the last. With passEmpty a distance ending where cells of
    // no size start falls in the first cell after them that has a size.
    void Find(std::int32_t from, std::int64_t distance, std::int32_t& cell, std::int64_t& offset,
              bool passEmpty = false);

private:
    // Sums up to and including Starts[cell].
    void Extend(std::int32_t cell);

    std::function<std::int64_t(std::int32_t)> FSize;
    std::int32_t FLast;
    std::vector<std::int64_t> FStarts{0};
};

} // namespace sorvelin::engine
