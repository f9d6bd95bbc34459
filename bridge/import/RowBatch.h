#pragma once
// Rows of a sheet's stored cells handed from the thread that reads them to the one that fills the
// grid, and the two sides of the hand-over: a row into a batch, a batch into the grid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/GridExcelOptions.h"
#include "bridge/import/SharedStringCells.h"
#include "engine/api/XlsFile.h"
#include "grid/StringGrid.h"

namespace sorvelin::bridge {

// CR, LF, VT, FF, NEL, LS, PS.
inline bool IsLineBreak(char16_t c) {
    // Most characters are between the controls and NEL: one test passes them.
    if (static_cast<char16_t>(c - 0x0E) < 0x85 - 0x0E) return false;
    return static_cast<char16_t>(c - u'\n') <= 3 || c == u'\u0085' || (c | 1) == u'\u2029';
}

// The text as a grid cell holds it: without leading and trailing blanks and control characters,
// every kind of line break as CR LF. A part of text, or out when the line breaks change.
inline std::u16string_view GridCellText(std::u16string_view text, std::u16string& out) {
    size_t first = 0, last = text.size();
    while (first < last && text[first] <= u' ')
        ++first;
    while (last > first && text[last - 1] <= u' ')
        --last;
    text = text.substr(first, last - first);
    if (std::none_of(text.begin(), text.end(), IsLineBreak)) return text;
    out.clear();
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsLineBreak(c)) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += u"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Rows of stored cells as the grid takes them: each cell a text as the grid cell holds it, or a
// copy of the grid cell that first took the same shared string with the same XF.
struct TRowBatch {
    struct TCellOut {
        int32_t Col = 0;
        int32_t FromCol = -1, FromRow = 0; // FromCol >= 0: copy that grid cell
        uint32_t Start = 0, Length = 0;    // otherwise the text, in Chars
        // The number of the shared text (in the order the cells showing it first come), for a
        // copy and for the cell it copies; -1 for another cell.
        int32_t Shared = -1;
        // The stored value the text shows (a formula's result; a Boolean as 0 or 1, an error as its
        // code) and the cell's XF, for a cell that is no copy: whoever fills the grid records them.
        engine::TCellValueKind Kind = engine::TCellValueKind::Empty;
        int32_t XF = -1;
        double Number = 0;
    };
    int32_t FirstRow = 0; // the workbook row of the first row
    std::vector<TCellOut> Cells;
    std::vector<size_t> RowEnds; // past each row's last cell in Cells
    std::u16string Chars;
    // Raised reading a row: the rows before it are kept, and the cells of that row read before
    // it raised (its last row then, not a whole one).
    std::exception_ptr Error;
    bool LastPartial = false;
    void Clear(int32_t firstRow) {
        FirstRow = firstRow;
        Cells.clear();
        RowEnds.clear();
        Chars.clear();
        Error = nullptr;
        LastPartial = false;
    }
};

// The stored value the cell's text shows (a formula's result; a Boolean as 0 or 1, an error as
// its code) and its XF, into the cell of the batch.
inline void SetShownValue(TRowBatch::TCellOut& out, const engine::TXlsFile::TRowCell& cell) {
    out.XF = cell.XF;
    const engine::TCellValue& value = cell.Value;
    const engine::TCellValue result = value.Kind() == engine::TCellValueKind::Formula
                                          ? engine::TCellValue::FromSingleFormulaValue(value.FormulaResult())
                                          : engine::TCellValue();
    const engine::TCellValue& shownValue = value.Kind() == engine::TCellValueKind::Formula ? result : value;
    out.Kind = shownValue.Kind();
    switch (out.Kind) {
    case engine::TCellValueKind::Number:
        out.Number = shownValue.AsNumber();
        break;
    case engine::TCellValueKind::Boolean:
        out.Number = shownValue.AsBoolean() ? 1 : 0;
        break;
    case engine::TCellValueKind::Error:
        out.Number = shownValue.AsError();
        break;
    default:
        break;
    }
}

// A row's stored cells (count of them, in column order, the row's texts read) into the batch as
// the grid takes them: each cell's text, or the grid cell that holds the same shared string with
// the same XF. shown gives the text of a cell that shows another than its stored text (null for
// none). The last column taken; 0 when none is.
template <class F>
int32_t BatchRow(TRowBatch& batch, const std::vector<engine::TXlsFile::TRowCell>& stored, int32_t count, int32_t row,
                 const TLocationOptions& lo, int32_t lastCol, TSharedStringCells* known, F&& shown) {
    const int32_t gr = lo.GridRow(row);
    int32_t taken = 0;
    // Each text as the grid cell holds it.
    std::u16string lines;
    const auto addText = [&](int32_t gc, std::u16string_view text) {
        text = GridCellText(text, lines);
        TRowBatch::TCellOut& out = batch.Cells.emplace_back();
        out.Col = gc;
        out.Start = static_cast<uint32_t>(batch.Chars.size());
        out.Length = static_cast<uint32_t>(text.size());
        batch.Chars.append(text);
    };
    for (int32_t i = 0; i < count; ++i) {
        const engine::TXlsFile::TRowCell& cell = stored[static_cast<size_t>(i)];
        if (cell.Col < lo.XlsStartCol()) continue;
        if (cell.Col > lastCol) break;
        const int32_t gc = lo.GridCol(cell.Col);
        if (cell.Known) {
            const TSharedStringCells::TFirstCell first = known->Cell(cell.SharedString, cell.XF);
            if (first.Col == TSharedStringCells::kNoCell) throw std::logic_error("a shared text of no cell");
            TRowBatch::TCellOut& out = batch.Cells.emplace_back();
            out.Col = gc;
            out.FromCol = first.Col;
            out.FromRow = first.Row;
            out.Shared = first.Number;
            taken = cell.Col;
            continue;
        }
        if (cell.Value.Kind() == engine::TCellValueKind::Empty) continue;
        taken = cell.Col;
        if (const std::u16string* text = shown(cell)) {
            addText(gc, *text);
        } else {
            addText(gc, cell.Text);
            // The grid takes the batch's rows in order: this cell holds the text before any copy of it.
            if (known && cell.SharedString) batch.Cells.back().Shared = known->Add(cell.SharedString, cell.XF, gc, gr);
        }
        SetShownValue(batch.Cells.back(), cell);
    }
    if (known) known->EndRow();
    batch.RowEnds.push_back(batch.Cells.size());
    return taken;
}

// The batch's rows into the grid, rowDone(row) after each whole one; then what the reading raised.
template <class F>
void FillRows(grid::TStringGrid& grid, const TRowBatch& batch, const TLocationOptions& lo, F&& rowDone) {
    size_t c = 0;
    for (size_t k = 0; k < batch.RowEnds.size(); ++k) {
        const int32_t r = batch.FirstRow + static_cast<int32_t>(k);
        const int32_t gr = lo.GridRow(r);
        for (; c < batch.RowEnds[k]; ++c) {
            const TRowBatch::TCellOut& out = batch.Cells[c];
            if (out.FromCol >= 0)
                grid.CopyCell(grid, out.FromCol, out.FromRow, out.Col, gr);
            else
                grid.SetCells(out.Col, gr, std::u16string_view(batch.Chars).substr(out.Start, out.Length));
        }
        if (!(batch.LastPartial && k + 1 == batch.RowEnds.size())) rowDone(r);
    }
    if (batch.Error) std::rethrow_exception(batch.Error);
}

} // namespace sorvelin::bridge
