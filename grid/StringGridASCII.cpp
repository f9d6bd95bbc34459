// The plain-text writers: columns padded with spaces (ASCII) or cut to given widths (fixed width).
#include <algorithm>
#include <vector>

#include "grid/FileStringList.h"
#include "grid/StringGrid.h"
#include "platform/TextEncoding.h"
#include "platform/UserInterface.h"

namespace sorvelin::grid {

namespace {

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

TAlignment CellAlignment(const TStringGrid& g, int32_t col, int32_t row) {
    if (g.HasCellProperties(col, row)) {
        const TCellProperties& p = g.CellProperties(col, row);
        if (p.HasAlignment) return p.Alignment;
    }
    return g.ColumnAlignment(col);
}

void Align(std::u16string& s, size_t width, TAlignment a) {
    if (a == TAlignment::taRightJustify) {
        if (s.size() < width) s.insert(0, width - s.size(), u' ');
    } else if (a == TAlignment::taCenter) {
        // Both ends grow together while that still fits; padding fills the rest.
        while (s.size() + 2 <= width)
            s = u' ' + s + u' ';
    }
}

// Cuts a text to at most n UTF-16 units without splitting a surrogate pair.
std::u16string_view CutUnits(std::u16string_view s, size_t n) {
    if (s.size() <= n) return s;
    if (n > 0 && IsHighSurrogate(s[n - 1])) --n;
    return s.substr(0, n);
}

void WriteASCIIFile(TStringGrid& g, const std::u16string& fileName, bool append, bool unicode) {
    platform::TBusyCursor busy;
    std::vector<int32_t> width(static_cast<size_t>(std::max(g.AllColCount(), 0)), 0);
    TFileStringList buffer;
    if (append && FileExists(fileName)) buffer.LoadFromFile(fileName);

    // With hidden columns saved, display and stored indexes run over every column; the
    // grid's column count is not touched, so nothing needs restoring on failure.
    const int32_t h = g.SaveHiddenCells ? g.NumHiddenColumns() : 0;
    const int32_t firstCol = g.SaveFixedCells || g.SaveFixedCols ? 0 : g.FixedCols();
    const int32_t firstRow = g.SaveFixedCells || g.SaveFixedRows ? 0 : g.FixedRows();
    const int32_t lastCol = g.ColCount() + h - 1;
    const int32_t lastRow = g.RowCount() - 1;

    for (int32_t c = firstCol; c <= lastCol; ++c) {
        const int32_t k = g.SaveColumn(c);
        if (k >= 0 && k < static_cast<int32_t>(width.size())) width[k] = g.MaxLineLengthInColumn(k);
    }
    auto widthOf = [&](int32_t k) {
        return static_cast<size_t>(k >= 0 && k < static_cast<int32_t>(width.size()) ? width[k] : 0);
    };

    g.ExportNotification(TStringGrid::esExportStart, firstRow);
    std::vector<std::u16string> continuation;
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        g.ExportNotification(TStringGrid::esExportNextRow, r);
        std::u16string line;
        size_t position = 0; // column position of the current cell: sum of (width + 1) before it
        for (int32_t c = firstCol; c <= lastCol; ++c) {
            const int32_t k = g.SaveColumn(c);
            const size_t w = widthOf(k);
            const TAlignment a = CellAlignment(g, k, r);
            const std::u16string t = g.SaveCell(k, r);
            std::u16string first;
            const size_t brk = t.find(u"\r\n");
            if (g.Multilinecells && brk != std::u16string::npos) {
                first = t.substr(0, brk);
                size_t start = brk + 2;
                for (size_t i = 1;; ++i) {
                    const size_t next = t.find(u"\r\n", start);
                    std::u16string piece =
                        t.substr(start, next == std::u16string::npos ? std::u16string::npos : next - start);
                    if (continuation.size() < i) continuation.resize(i);
                    std::u16string& cl = continuation[i - 1];
                    if (cl.size() < position) cl.append(position - cl.size(), u' ');
                    Align(piece, w, a);
                    cl += piece;
                    if (next == std::u16string::npos) break;
                    start = next + 2;
                }
            } else {
                first = brk == std::u16string::npos ? t : t.substr(0, brk);
            }
            Align(first, w, a);
            line += first;
            if (w >= first.size()) line.append(w - first.size() + 1, u' ');
            position += w + 1;
        }
        buffer.WriteLn(line);
        for (const std::u16string& cl : continuation)
            buffer.WriteLn(cl);
        continuation.clear();
    }
    g.ExportNotification(TStringGrid::esExportDone, -1);
    buffer.SaveToFile(fileName, unicode ? g.Encoding : platform::Encoding::ANSI);
}

} // namespace

void TStringGrid::SaveToASCII(const std::u16string& FileName, bool Unicode) {
    WriteASCIIFile(*this, FileName, false, Unicode);
}

void TStringGrid::AppendToASCII(const std::u16string& FileName, bool Unicode) {
    WriteASCIIFile(*this, FileName, true, Unicode);
}

void TStringGrid::SaveToFixed(const std::u16string& FileName, std::vector<int32_t>& positions) {
    const int32_t h = SaveHiddenCells ? NumHiddenColumns() : 0;
    const int32_t startCol = SaveStartCol();
    const int32_t endCol = SaveEndCol() + h;
    // A missing width is measured on the column that is written there (the stored one).
    for (int32_t c = startCol; c <= endCol; ++c)
        if (static_cast<size_t>(c - startCol) >= positions.size())
            positions.push_back(MaxLineLengthInColumn(SaveColumn(c)) + 1);

    std::u16string text;
    ExportNotification(esExportStart, SaveStartRow());
    for (int32_t r = SaveStartRow(); r <= SaveEndRow(); ++r) {
        ExportNotification(esExportNextRow, r);
        for (int32_t c = startCol; c <= endCol; ++c) {
            const std::u16string t = SaveCell(SaveColumn(c), r);
            const size_t w = static_cast<size_t>(std::max(positions[static_cast<size_t>(c - startCol)], 0));
            const std::u16string_view piece = CutUnits(t, w);
            text += piece;
            if (piece.size() < w) text.append(w - piece.size(), u' ');
        }
        text += u"\r\n";
    }
    ExportNotification(esExportDone, -1);
    WriteFileBytes(FileName, platform::EncodeText(text, platform::Encoding::ANSI, false));
}

} // namespace sorvelin::grid
