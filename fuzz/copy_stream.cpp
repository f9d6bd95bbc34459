// Fuzzes the grid copy stream reader with arbitrary bytes. What was read is then copied into
// a grid that shares its rows, and the source written over: the copy keeps its texts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "grid/StringGrid.h"

using sorvelin::grid::TStringGrid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TStringGrid grid;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        grid.LoadFromStream(in);
    } catch (const sorvelin::grid::EGridError&) {
        return 0;
    }
    TStringGrid copy;
    copy.SaveFixedCells = grid.SaveFixedCells = true;
    copy.Multilinecells = true;
    copy.Assign(grid);
    const int32_t rows = copy.RowCount(), cols = copy.ColCount();
    std::vector<std::u16string> texts;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            texts.emplace_back(copy.CellView(c, r));
    for (int32_t r = 0; r < grid.RowCount(); ++r)
        grid.SetCells(r % std::max(cols, 1), r, (r & 1) ? u"" : u"a text longer than the inline kind");
    grid.ClearAll();
    grid.SetCells(0, 0, u"a text written after clearing");
    size_t i = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            if (copy.CellView(c, r) != texts[i++]) __builtin_trap();
    return 0;
}
