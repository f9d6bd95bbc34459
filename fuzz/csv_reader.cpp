// Fuzzes the grid's CSV reader: the first byte picks the settings, the rest is
// the file. What was read is then copied through the grid copy stream.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "grid/StringGrid.h"

using sorvelin::grid::EGridError;
using sorvelin::grid::TStringGrid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    static const char16_t kDelimiters[] = {0, u',', u';', u'"', u' ', u'\t', u'\r', 0};
    TStringGrid grid;
    grid.Delimiter = kDelimiters[flags & 7];
    grid.JavaCSV = flags & 0x08;
    grid.CSVMultilineCellImport = !(flags & 0x10);
    grid.CSVTrimSpaces = !(flags & 0x20);
    grid.LoadFirstRow = !(flags & 0x40);
    grid.SaveFixedCells = !(flags & 0x80);
    grid.Multilinecells = flags & 0x80;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        grid.LoadFromCSVStream(in, (flags & 0x40) ? 3 : 0, (flags & 0x20) ? 1 : 0);
    } catch (const EGridError&) {
        return 0; // "File is empty"
    }
    // The copy holds every exported text, cut at its first CR in a single-line grid.
    // (The HTML and RTF reductions still run; the handler then puts the stored text back.)
    grid.OnSaveCell = [](TStringGrid& g, int32_t c, int32_t r, std::u16string& t) { t = g.Cells(c, r); };
    TStringGrid copy;
    copy.SaveFixedCells = grid.SaveFixedCells;
    copy.Assign(grid);
    for (int32_t r = grid.SaveStartRow(); r <= grid.SaveEndRow(); ++r) {
        for (int32_t c = grid.SaveStartCol(); c <= grid.SaveEndCol(); ++c) {
            std::u16string_view want = grid.CellView(c, r);
            if (!grid.Multilinecells) want = want.substr(0, want.find(u'\r'));
            if (copy.CellView(c, r) != want) __builtin_trap();
        }
    }
    return 0;
}
