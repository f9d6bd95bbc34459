#pragma once
// Two corners of a rectangle of cells, each with its sheet's name: the cell
// ranges of form controls and of evaluated formulas.
#include "engine/foundation/CellAddress.h"

namespace sorvelin::engine {

struct TCellAddressRange {
    TCellAddress TopLeft;
    TCellAddress BottomRight;

    // ParameterNull naming the address that is empty.
    static TCellAddressRange Create(const TCellAddress& topLeft, const TCellAddress& bottomRight);
    bool IsEmpty() const { return TopLeft.IsNull() && BottomRight.IsNull(); }
};

} // namespace sorvelin::engine
