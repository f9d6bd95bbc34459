// The grid's XML reader on arbitrary bytes: any input either loads or raises the
// grid's error; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "grid/StringGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the reading options and the grid's fixed row.
    const uint8_t options = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    sorvelin::grid::TStringGrid g;
    g.SetFixedRows(options & 4 ? 1 : 0);
    g.SetFixedCols(0);
    g.SaveFixedCells = (options & 8) != 0;
    g.QuoteEmptyCells = (options & 16) != 0;
    try {
        g.LoadFromXMLBytes(bytes, (options & 1) != 0, (options & 2) != 0);
    } catch (const sorvelin::grid::EGridError&) {
    }
    // Whatever was read must be readable back.
    for (int32_t r = 0; r < g.RowCount() && r < 64; ++r)
        for (int32_t c = 0; c < g.ColCount() && c < 64; ++c)
            (void)g.CellView(c, r).size();
    return 0;
}
