#pragma once
// The pending change of one cell that a replace hands to the caller's callback
// before it touches the cell.
#include <cstdint>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TReplaceAction : public TDevuRerObject {
public:
    TReplaceAction(std::int32_t row, std::int32_t col, std::int32_t xf, std::int32_t index, TCellValue newValue)
        : Row(row), Col(col), XF(xf), Index(index), NewValue(std::move(newValue)) {}

    std::int32_t Row;    // 1-based
    std::int32_t Col;    // 1-based
    std::int32_t XF;     // the format the cell will get; the callback may change it
    std::int32_t Index;  // this replacement's number, counting from 1
    TCellValue NewValue; // the callback may change it
    // Set by a callback that dealt with the cell itself: the replace then leaves it alone.
    bool Handled = false;
};

} // namespace sorvelin::engine
