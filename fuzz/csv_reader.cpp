// Fuzzes the grid's CSV reader: the first byte picks the settings, the rest is
// the file. 8-bit text must read as the same text in UTF-16 does. What was read
// is then copied through the grid copy stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "grid/StringGrid.h"
#include "platform/TextEncoding.h"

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
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const int32_t maxRows = (flags & 0x40) ? 3 : 0, ignoreRows = (flags & 0x20) ? 1 : 0;
    std::istringstream in(bytes);
    bool empty = false;
    try {
        grid.LoadFromCSVStream(in, maxRows, ignoreRows);
    } catch (const EGridError&) {
        empty = true; // "File is empty"
    }
    // The 8-bit reader splits bytes and decodes a record at a time; the UTF-16 one splits the
    // decoded text.
    size_t skip = 0;
    const auto encoding = sorvelin::platform::DetectTextEncoding(bytes, skip);
    if (encoding == sorvelin::platform::Encoding::ANSI || encoding == sorvelin::platform::Encoding::UTF8) {
        const std::u16string text = sorvelin::platform::DecodeText(std::string_view(bytes).substr(skip), encoding);
        TStringGrid wide;
        wide.Delimiter = grid.Delimiter;
        wide.JavaCSV = grid.JavaCSV;
        wide.CSVMultilineCellImport = grid.CSVMultilineCellImport;
        wide.CSVTrimSpaces = grid.CSVTrimSpaces;
        wide.LoadFirstRow = grid.LoadFirstRow;
        wide.SaveFixedCells = grid.SaveFixedCells;
        std::istringstream in16(sorvelin::platform::EncodeText(text, sorvelin::platform::Encoding::UTF16LE));
        bool wideEmpty = false;
        try {
            wide.LoadFromCSVStream(in16, maxRows, ignoreRows);
        } catch (const EGridError&) {
            wideEmpty = true;
        }
        if (wideEmpty != empty || wide.RowCount() != grid.RowCount() || wide.ColCount() != grid.ColCount())
            __builtin_trap();
        for (int32_t r = 0; r < grid.RowCount(); ++r)
            for (int32_t c = 0; c < grid.ColCount(); ++c)
                if (wide.CellView(c, r) != grid.CellView(c, r)) __builtin_trap();
    }
    if (empty) return 0;
    // The copy holds every exported text, cut at its first CR in a single-line grid.
    // (The HTML and RTF reductions still run; the handler then puts the stored text back.)
    grid.OnSaveCell = [](TStringGrid& g, int32_t c, int32_t r, std::u16string& t) { t = g.Cells(c, r); };
    TStringGrid copy;
    copy.SaveFixedCells = grid.SaveFixedCells;
    copy.Assign(grid);
    const int32_t rows = grid.SaveEndRow() + 1, cols = grid.SaveEndCol() + 1;
    const int32_t startRow = grid.SaveStartRow(), startCol = grid.SaveStartCol();
    for (int32_t r = startRow; r < rows; ++r) {
        for (int32_t c = startCol; c < cols; ++c) {
            std::u16string_view want = grid.CellView(c, r);
            if (!grid.Multilinecells) want = want.substr(0, want.find(u'\r'));
            if (copy.CellView(c, r) != want) __builtin_trap();
        }
    }
    // Without a handler a copy shares the rows it takes whole: writing or clearing any of the
    // grids, a copy of a copy among them, leaves the others' texts as they were.
    using TTexts = std::vector<std::u16string>;
    const auto texts = [&](TStringGrid& g, bool exported) {
        TTexts all;
        for (int32_t r = startRow; r < rows; ++r)
            for (int32_t c = startCol; c < cols; ++c)
                all.push_back(exported ? g.SaveCell(c, r) : std::u16string(g.CellView(c, r)));
        return all;
    };
    const auto check = [&](TStringGrid& g, const TTexts& want) {
        if (texts(g, false) != want) __builtin_trap();
    };
    TStringGrid second, third;
    for (TStringGrid* g : {&second, &third}) {
        g->SaveFixedCells = copy.SaveFixedCells;
        g->Multilinecells = true;
    }
    second.Assign(copy);
    check(second, texts(copy, true));
    third.Assign(second);
    check(third, texts(second, true));
    const TTexts secondTexts = texts(second, false), thirdTexts = texts(third, false);
    // The source of the shares written, its rows moved and cleared, the sharer written and cleared.
    for (int32_t r = 0; r < copy.RowCount(); r += 2) {
        copy.SetCells(cols, r, u"past the row's end");
        copy.SetCells(0, r, u"");
    }
    check(second, secondTexts);
    check(third, thirdTexts);
    copy.InsertRows(0, 1);
    copy.ClearAll();
    for (int32_t r = 0; r < rows; ++r) // memory a cleared grid lent must not be handed out again
        for (int32_t c = 0; c < cols; ++c)
            copy.SetCells(c, r, u"a text written after clearing");
    check(second, secondTexts);
    for (int32_t r = 0; r < second.RowCount(); ++r)
        second.SetCells(r % std::max(cols, 1), r, (r & 1) ? u"" : u"a text longer than the inline kind");
    check(third, thirdTexts);
    second.ClearAll();
    check(third, thirdTexts);
    return 0;
}
