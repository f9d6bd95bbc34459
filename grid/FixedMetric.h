#pragma once
// Whether grids size their columns with the fixed metric (no text measure installed): a text
// of n units is then never wider than 7 n, in either font, so a caller that knows the texts'
// lengths may size columns without reading every text.
#include <cstdint>
#include <functional>
#include <string_view>

namespace sorvelin::grid {
bool MeasuresByLength();

// With a text measure installed, a bound of it: for a text, a width its measure never passes
// (margin included), found without measuring, or -1 when there is none. Autosizing measures only
// the texts whose bound passes the widest of their column so far. Installing a text measure
// removes the bound; it is set after the measure it bounds.
void SetTextWidthBound(std::function<int32_t(std::u16string_view, bool bold)> bound);
} // namespace sorvelin::grid
