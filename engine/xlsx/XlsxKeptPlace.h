#pragma once
// Where an object kept as file content sits, as cell numbers, and the rule by which
// the drawing's own anchors follow inserted and deleted rows and columns.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// One edge of a DrawingML cell anchor: its from or to element.
struct TKeptAnchorCell {
    std::int64_t Col = 0, ColOff = 0, Row = 0, RowOff = 0;
};

// Where a kept DrawingML anchor sits, parsed from its XML and kept beside it: edits change
// this and write the XML again from it.
struct TKeptAnchorPlace {
    bool TwoCell = false;  // else a one-cell anchor, whose start stands for its far edge
    std::u16string EditAs; // "twoCell", "oneCell" (a one-cell anchor's too)
    TKeptAnchorCell From, To;
};

// The place of a one- or two-cell anchor's XML; none for an absolute anchor (or a two-cell one
// marked absolute) and for one whose cells are not all numbers.
std::optional<TKeptAnchorPlace> ReadKeptAnchorPlace(std::u16string_view xml);
// The anchor's XML with the numbers of its from and to elements written from the place; the rest
// stays as it was (the same elements, attributes, text and comments).
std::u16string WriteKeptAnchorPlace(std::u16string_view xml, const TKeptAnchorPlace& place);

} // namespace sorvelin::engine
