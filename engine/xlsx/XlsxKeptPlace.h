#pragma once
// Where an object kept as file content sits, as cell numbers, and the rule by which
// the drawing's own anchors follow inserted and deleted rows and columns.
#include <cstdint>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

struct TKeptPlace {
    std::int64_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
    // Set when the edge's cell is gone and its offset must go back to 0.
    bool ZeroRowOff1 = false, ZeroColOff1 = false, ZeroRowOff2 = false, ZeroColOff2 = false;
};

// Moves the place for rowCount (or colCount) copies of the range inserted at its place (counts
// above 0) or deleted (below 0). Move and size (resize): each edge past the range's start moves;
// an edge that falls before it stops at the start, at offset 0. Move without sizing: the far edge
// keeps its distance. False when nothing changed.
bool ArrangeKeptPlace(TKeptPlace& p, bool resize, const TXlsCellRange& range, std::int32_t rowCount,
                      std::int32_t colCount);

} // namespace sorvelin::engine
