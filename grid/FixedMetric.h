#pragma once
// Whether grids size their columns with the fixed metric (no text measure installed): a text
// of n units is then never wider than 7 n, in either font, so a caller that knows the texts'
// lengths may size columns without reading every text.
namespace sorvelin::grid {
bool MeasuresByLength();
}
