// The plain-text writers: columns padded with spaces (ASCII) or cut to given widths (fixed width).
#include <algorithm>
#include <vector>

#include "grid/FileStringList.h"
#include "grid/StringGrid.h"
#include "platform/TextCodec.h"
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

// Widths and positions count characters, a surrogate pair (an emoji) one, so that a reader
// taking fields by character position finds every column where the header line has it.
size_t Characters(std::u16string_view s) {
    return TStringGrid::CharacterCount(s);
}

// Appends a text aligned in a column of the width: right-aligned text padded in front; centred
// text padded on both ends alike while that still fits. Returns the characters appended.
size_t AppendAligned(std::u16string& out, std::u16string_view s, size_t width, TAlignment a) {
    const size_t n = Characters(s);
    size_t front = 0, back = 0;
    if (a == TAlignment::taRightJustify && n < width) front = width - n;
    if (a == TAlignment::taCenter && n + 2 <= width) front = back = (width - n) / 2;
    out.append(front, u' ');
    out += s;
    out.append(back, u' ');
    return front + n + back;
}

// Cuts a text to at most n characters without splitting a surrogate pair.
std::u16string_view CutCharacters(std::u16string_view s, size_t n) {
    size_t units = 0;
    for (size_t count = 0; units < s.size() && count < n; ++count)
        units += IsHighSurrogate(s[units]) && units + 1 < s.size() && s[units + 1] >= 0xDC00 && s[units + 1] <= 0xDFFF
                     ? 2
                     : 1;
    return s.substr(0, units);
}

// Calls f (1, piece), (2, piece), ... for the lines of a text from from on.
template <class F> void ForEachFurtherLine(std::u16string_view t, size_t from, F&& f) {
    for (size_t i = 1;; ++i) {
        size_t length = 0;
        const size_t next = TStringGrid::FindLineBreak(t, from, length);
        f(i, t.substr(from, next == std::u16string_view::npos ? std::u16string_view::npos : next - from));
        if (next == std::u16string_view::npos) break;
        from = next + length;
    }
}

// A line holding the further lines of a row's cells, with its length in characters.
struct TContinuationLine {
    std::u16string Text;
    size_t Count = 0;
};

// Continuation line i (1-based), made when missing, padded with spaces up to the column position.
TContinuationLine& ContinuationLine(std::vector<TContinuationLine>& lines, size_t i, size_t position) {
    if (lines.size() < i) lines.resize(i);
    TContinuationLine& cl = lines[i - 1];
    if (cl.Count < position) {
        cl.Text.append(position - cl.Count, u' ');
        cl.Count = position;
    }
    return cl;
}

void WriteASCIIFile(TStringGrid& g, const std::u16string& fileName, bool append, bool unicode) {
    platform::TBusyCursor busy;
    std::vector<int32_t> width(static_cast<size_t>(std::max(g.AllColCount(), 0)), 0);
    const platform::Encoding encoding = unicode ? g.Encoding : platform::Encoding::ANSI;
    // The file's lines (for an append) are read before anything is written.
    std::vector<std::u16string_view> oldLines;
    std::u16string old;
    if (append && FileExists(fileName)) {
        old = platform::DecodeWithPreamble(ReadFileBytes(fileName));
        SplitLines(old, oldLines);
    }
    TFileWriter file(fileName);
    file.Buffer().assign(platform::Preamble(encoding));
    std::u16string text; // lines not yet encoded; encoded at line ends only, so no surrogate pair is cut
    auto writeLine = [&](std::u16string_view line) {
        text += line;
        text += u"\r\n";
        if (text.size() < (1u << 16)) return;
        platform::AppendEncoded(file.Buffer(), text, encoding);
        text.clear();
        file.Flush();
    };
    for (auto line : oldLines)
        writeLine(line);
    std::u16string().swap(old);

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

    const bool plain = g.SaveCellKeepsText();
    g.ExportNotification(TStringGrid::esExportStart, firstRow);
    std::vector<TContinuationLine> continuation;
    std::u16string line, saved;
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        g.ExportNotification(TStringGrid::esExportNextRow, r);
        line.clear();
        size_t position = 0; // column position of the current cell: sum of (width + 1) before it
        for (int32_t c = firstCol; c <= lastCol; ++c) {
            const int32_t k = g.SaveColumn(c);
            const size_t w = widthOf(k);
            const TAlignment a = CellAlignment(g, k, r);
            std::u16string_view t = g.CellView(k, r);
            if (!plain || TStringGrid::IsRTFCellText(t)) {
                saved = g.SaveCell(k, r);
                t = saved;
            }
            // Every line break (CR LF, or a CR or LF alone) ends a line of the cell: written
            // into the line it would split the row.
            size_t length = 0;
            const size_t brk = TStringGrid::FindLineBreak(t, 0, length);
            if (g.Multilinecells && brk != std::u16string_view::npos) {
                ForEachFurtherLine(t, brk + length, [&](size_t i, std::u16string_view piece) {
                    TContinuationLine& cl = ContinuationLine(continuation, i, position);
                    cl.Count += AppendAligned(cl.Text, piece, w, a);
                });
            }
            const size_t n = AppendAligned(line, t.substr(0, brk), w, a);
            if (w >= n) line.append(w - n + 1, u' ');
            position += w + 1;
        }
        writeLine(line);
        for (const TContinuationLine& cl : continuation)
            writeLine(cl.Text);
        continuation.clear();
    }
    g.ExportNotification(TStringGrid::esExportDone, -1);
    platform::AppendEncoded(file.Buffer(), text, encoding);
    file.Finish();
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
    std::vector<TContinuationLine> continuation;
    // Cut or padded to w characters.
    auto appendCut = [](std::u16string& out, std::u16string_view t, size_t w) {
        const std::u16string_view piece = CutCharacters(t, w);
        out += piece;
        const size_t n = Characters(piece);
        if (n < w) out.append(w - n, u' ');
    };
    ExportNotification(esExportStart, SaveStartRow());
    for (int32_t r = SaveStartRow(); r <= SaveEndRow(); ++r) {
        ExportNotification(esExportNextRow, r);
        size_t position = 0;
        for (int32_t c = startCol; c <= endCol; ++c) {
            const std::u16string t = SaveCell(SaveColumn(c), r);
            const size_t w = static_cast<size_t>(std::max(positions[static_cast<size_t>(c - startCol)], 0));
            // A record is one line: a cell's further lines go on continuation lines under
            // its column (with Multilinecells), never as a break inside the record.
            size_t length = 0;
            const size_t brk = FindLineBreak(t, 0, length);
            if (Multilinecells && brk != std::u16string_view::npos)
                ForEachFurtherLine(t, brk + length, [&](size_t i, std::u16string_view piece) {
                    TContinuationLine& cl = ContinuationLine(continuation, i, position);
                    appendCut(cl.Text, piece, w);
                    cl.Count += w;
                });
            appendCut(text, std::u16string_view(t).substr(0, brk), w);
            position += w;
        }
        text += u"\r\n";
        for (const TContinuationLine& cl : continuation) {
            text += cl.Text;
            text += u"\r\n";
        }
        continuation.clear();
    }
    ExportNotification(esExportDone, -1);
    // Windows-1252 while it holds every character; otherwise the file goes in the grid's Unicode
    // encoding with its mark, as the CSV and text exports write it, never with '?' for a letter.
    const bool ansi = std::all_of(text.begin(), text.end(), [](char16_t c) {
        unsigned char b;
        return platform::UnicodeToCp1252(c, b);
    });
    WriteFileBytes(FileName, ansi ? platform::EncodeText(text, platform::Encoding::ANSI, false)
                                  : platform::EncodeText(text, Encoding, true));
}

} // namespace sorvelin::grid
