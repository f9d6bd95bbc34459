// Fuzzes the grid's CSV reader: the first byte picks the settings, the rest is
// the file. What was read is then copied through the grid copy stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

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
    std::vector<std::u16string> texts; // the copy's texts, row by row
    const int32_t rows = grid.SaveEndRow() + 1, cols = grid.SaveEndCol() + 1;
    const int32_t startRow = grid.SaveStartRow(), startCol = grid.SaveStartCol();
    for (int32_t r = startRow; r < rows; ++r) {
        for (int32_t c = startCol; c < cols; ++c) {
            std::u16string_view want = grid.CellView(c, r);
            if (!grid.Multilinecells) want = want.substr(0, want.find(u'\r'));
            if (copy.CellView(c, r) != want) __builtin_trap();
            texts.emplace_back(want);
        }
    }
    // The copy may share the source's rows: writing either one, or a copy made from the copy,
    // or letting the source go, leaves the others' texts as they were.
    const auto same = [&](const TStringGrid& g) {
        size_t i = 0;
        for (int32_t r = startRow; r < rows; ++r)
            for (int32_t c = startCol; c < cols; ++c)
                if (g.CellView(c, r) != texts[i++]) __builtin_trap();
    };
    TStringGrid second;
    second.SaveFixedCells = copy.SaveFixedCells;
    second.Multilinecells = true;
    second.Assign(copy);
    same(second);
    for (int32_t r = 0; r < grid.RowCount(); ++r) {
        grid.SetCells(r % std::max(cols, 1), r, (r & 1) ? u"" : u"a changed text, longer than the inline kind");
        grid.SetCells(0, r, u"");
    }
    grid.ClearAll();
    for (int32_t r = 0; r < rows; ++r) // memory the source lent must not be handed out again
        for (int32_t c = 0; c < cols; ++c)
            grid.SetCells(c, r, u"written after clearing");
    same(copy);
    same(second);
    for (int32_t r = 0; r < copy.RowCount(); r += 2)
        copy.SetCells(cols, r, u"past the row's end");
    copy.InsertRows(0, 1);
    same(second);
    copy.ClearAll();
    same(second);
    return 0;
}
