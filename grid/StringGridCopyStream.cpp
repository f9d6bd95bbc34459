// The grid copy stream: how one grid hands its cells to another, and Assign.
//
// Cell texts travel on lines that end at a CR, so a text holding a CR, or one
// that begins with #8, is written encoded: #8 first, then CR as #9, LF as #8,
// and TAB, #8 and #1 each behind a #1. Any other text is written as it is, so
// every text reads back exactly.
#include <algorithm>
#include <bit>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <typeinfo>

#include "grid/FileStringList.h"
#include "grid/StringGrid.h"

namespace sorvelin::grid {

namespace {
constexpr char16_t kEncoded = 8, kEscape = 1, kCR = 9, kLF = 8;
constexpr int64_t kMaxStreamRows = 1048576;

bool NeedsEncoding(std::u16string_view text) {
    return (!text.empty() && text[0] == kEncoded) || text.find(u'\r') != std::u16string_view::npos;
}

template <class Out> void EncodeInto(Out& out, std::u16string_view text) {
    out.push_back(kEncoded);
    for (char16_t c : text) {
        switch (c) {
        case u'\r':
            out.push_back(kCR);
            break;
        case u'\n':
            out.push_back(kLF);
            break;
        case u'\t':
        case kEncoded:
        case kEscape:
            out.push_back(kEscape);
            out.push_back(c);
            break;
        default:
            out.push_back(c);
        }
    }
}

// Appends UTF-16 LE code units to a byte buffer.
class TUnitWriter {
public:
    explicit TUnitWriter(std::string& out) : FOut(out) {}
    void push_back(char16_t c) {
        FOut.push_back(static_cast<char>(c & 0xFF));
        FOut.push_back(static_cast<char>(c >> 8));
    }
    void Append(std::u16string_view s) {
        const size_t at = FOut.size();
        FOut.resize(at + 2 * s.size());
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(FOut.data() + at, s.data(), 2 * s.size());
        } else {
            char* d = FOut.data() + at;
            for (char16_t c : s)
                *d++ = static_cast<char>(c & 0xFF), *d++ = static_cast<char>(c >> 8);
        }
    }
    void Number(int64_t v) {
        char buf[24];
        int n = 0;
        const bool negative = v < 0;
        uint64_t u = negative ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do {
            buf[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative) push_back(u'-');
        while (n)
            push_back(static_cast<char16_t>(buf[--n]));
    }
    void EndLine() {
        push_back(u'\r');
        push_back(u'\n');
    }

private:
    std::string& FOut;
};

int32_t ToInt(std::u16string_view s) {
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == u'-';
    if (!s.empty() && (s[0] == u'-' || s[0] == u'+')) ++i;
    int64_t v = 0;
    bool ok = i < s.size();
    for (; ok && i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            ok = false;
        else
            v = v * 10 + (s[i] - u'0');
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) ok = false;
    }
    if (negative) v = -v;
    if (!ok || v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        throw EGridError(u"'" + std::u16string(s.substr(0, 64)) + u"' is not a valid integer value");
    return static_cast<int32_t>(v);
}
} // namespace

std::u16string TStringGrid::EncodeStreamText(std::u16string_view text) {
    if (!NeedsEncoding(text)) return std::u16string(text);
    std::u16string out;
    out.reserve(text.size() + 2);
    EncodeInto(out, text);
    return out;
}

std::u16string TStringGrid::DecodeStreamText(std::u16string_view text, bool multiline) {
    std::u16string out;
    if (text.empty() || text[0] != kEncoded) {
        out.assign(text);
    } else {
        out.reserve(text.size());
        for (size_t i = 1; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c == kEscape && i + 1 < text.size())
                out.push_back(text[++i]);
            else if (c == kCR)
                out.push_back(u'\r');
            else if (c == kLF)
                out.push_back(u'\n');
            else
                out.push_back(c);
        }
    }
    if (!multiline) {
        const size_t cr = out.find(u'\r');
        if (cr != std::u16string::npos) out.resize(cr);
    }
    return out;
}

void TStringGrid::WriteCopyStream(std::string& out) {
    TUnitWriter w(out);
    w.Number(SaveColCount());
    w.push_back(u',');
    w.Number(SaveRowCount());
    w.EndLine();
    for (int32_t c = 0; c < ColCount(); ++c) {
        w.Append(u"cw ");
        w.Number(c);
        w.push_back(u',');
        w.Number(ColWidths(RealColIndex(c)));
        w.EndLine();
    }
    const int32_t startRow = SaveStartRow(), endRow = SaveEndRow();
    const int32_t startCol = SaveStartCol(), endCol = SaveEndCol();
    ExportNotification(esExportStart, startRow);
    for (int32_t r = startRow; r <= endRow; ++r) {
        ExportNotification(esExportNextRow, r);
        for (int32_t c = startCol; c <= endCol; ++c) {
            const std::u16string text = SaveCell(SaveColumn(c), r);
            if (text.empty()) continue;
            w.Number(c - startCol);
            w.push_back(u',');
            w.Number(r - startRow);
            w.push_back(u',');
            if (NeedsEncoding(text))
                EncodeInto(w, text);
            else
                w.Append(text);
            w.EndLine();
        }
    }
    ExportNotification(esExportDone, -1);
}

size_t TStringGrid::ReadCopyStream(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(units.data(), bytes.data(), 2 * units.size());
    } else {
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    const std::u16string_view all = units;
    size_t pos = 0;
    // A line ends at a CR; the unit after the CR (the LF) is dropped with it.
    auto readLine = [&] {
        const size_t cr = all.find(u'\r', pos);
        const size_t end = cr == std::u16string_view::npos ? all.size() : cr;
        const std::u16string_view line = all.substr(pos, end - pos);
        pos = std::min(all.size(), end == all.size() ? end : end + 2);
        return line;
    };

    if (pos < all.size()) {
        const std::u16string_view header = readLine();
        if (!header.empty()) {
            const size_t comma = header.find(u',');
            const std::u16string_view cols = header.substr(0, comma == std::u16string_view::npos ? 0 : comma);
            const std::u16string_view rows = comma == std::u16string_view::npos ? header : header.substr(comma + 1);
            const int64_t cols0 = ToInt(cols), rows0 = ToInt(rows);
            // The counts are bounded before the grid is sized: a stream carries a width line
            // for every column, so it has more lines than columns; rows may be empty, and are
            // allowed up to a worksheet's rows or the stream's lines, whichever is more.
            const int64_t lines = static_cast<int64_t>(std::count(all.begin(), all.end(), u'\r')) + 1;
            if (cols0 > lines || rows0 > std::max<int64_t>(kMaxStreamRows, lines))
                throw EGridError(u"The copy stream's grid is too large");
            const int64_t colCount = cols0 + SaveStartCol();
            const int64_t rowCount = rows0 + SaveStartRow();
            if (colCount > std::numeric_limits<int32_t>::max() || rowCount > std::numeric_limits<int32_t>::max())
                throw EGridError(u"The copy stream's grid is too large");
            SetColCount(static_cast<int32_t>(colCount));
            SetRowCount(static_cast<int32_t>(rowCount));
        }
    }
    const int64_t startCol = SaveStartCol(), startRow = SaveStartRow();
    std::u16string text;
    while (pos < all.size()) {
        const size_t lineStart = pos;
        const std::u16string_view line = readLine();
        if (line.starts_with(u"cw")) {
            const std::u16string_view rest = line.substr(std::min<size_t>(3, line.size()));
            const size_t comma = rest.find(u',');
            const std::u16string_view index = rest.substr(0, comma == std::u16string_view::npos ? 0 : comma);
            const std::u16string_view width = comma == std::u16string_view::npos ? rest : rest.substr(comma + 1);
            SetColWidths(ToInt(index), ToInt(width));
            continue;
        }
        const size_t c1 = line.find(u',');
        const size_t c2 = c1 == std::u16string_view::npos ? c1 : line.find(u',', c1 + 1);
        if (c1 == std::u16string_view::npos || c1 == 0 || c2 == std::u16string_view::npos || c2 == c1 + 1) {
            pos = lineStart;
            break;
        }
        const int64_t col = ToInt(line.substr(0, c1)) + startCol;
        const int64_t row = ToInt(line.substr(c1 + 1, c2 - c1 - 1)) + startRow;
        // A well-formed stream stays inside the dimensions its header set; a cell
        // outside them would make the grid allocate for a damaged index.
        if (col < 0 || row < 0 || col >= AllColCount() || row >= RowCount())
            throw EGridError(u"The copy stream names a cell outside the grid");
        const std::u16string_view encoded = line.substr(c2 + 1);
        if (!encoded.empty() && encoded[0] == kEncoded) {
            text = DecodeStreamText(encoded, Multilinecells);
            LoadCellText(static_cast<int32_t>(col), static_cast<int32_t>(row), text);
        } else {
            // A plain text holds no CR, so Multilinecells leaves it whole.
            LoadCellText(static_cast<int32_t>(col), static_cast<int32_t>(row), encoded);
        }
    }
    Changed();
    return pos >= all.size() ? bytes.size() : 2 * pos;
}

void TStringGrid::SaveToStream(std::ostream& Stream) {
    std::string bytes;
    WriteCopyStream(bytes);
    Stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TStringGrid::LoadFromStream(std::istream& Stream) {
    const std::istream::pos_type start = Stream.tellg();
    const std::string bytes = ReadStreamRest(Stream);
    const size_t used = ReadCopyStream(bytes);
    if (start != std::istream::pos_type(-1)) {
        // Leave the stream where reading stopped: at its end, or at the first line that is no cell line.
        Stream.clear();
        Stream.seekg(start + static_cast<std::streamoff>(used));
    }
}

void TStringGrid::AssignCells(TStringGrid& Source) {
    if (&Source == this) {
        std::string bytes;
        WriteCopyStream(bytes);
        ReadCopyStream(bytes);
        return;
    }
    // What writing the stream and reading it back does, without the stream in
    // between: the encoding of texts is exact, so a text arrives as it left,
    // cut at its first CR when this grid is single-line.
    SetColCount(Source.SaveColCount() + SaveStartCol());
    SetRowCount(Source.SaveRowCount() + SaveStartRow());
    for (int32_t c = 0; c < Source.ColCount(); ++c)
        SetColWidths(c, Source.ColWidths(Source.RealColIndex(c)));
    const int32_t startRow = Source.SaveStartRow(), endRow = Source.SaveEndRow();
    const int32_t startCol = Source.SaveStartCol(), endCol = Source.SaveEndCol();
    const int32_t toCol = SaveStartCol() - startCol, toRow = SaveStartRow() - startRow;
    Source.ExportNotification(esExportStart, startRow);
    if (!OnLoadCell && Source.SaveCellKeepsText()) {
        // The source exports its stored texts: they are shared with it rather than copied.
        FCells.ReserveRows(std::min<int32_t>(RowCount(), Source.FCells.StoredRows() + toRow));
        const bool contiguous = Source.SaveHiddenCells || Source.NumHiddenColumns() == 0;
        // Without a text that may be RTF, and with every line kept, every text arrives unchanged.
        const bool allUnchanged = Multilinecells && !Source.FCells.MayHoldBraceTexts();
        for (int32_t r = startRow; r <= endRow; ++r) {
            Source.ExportNotification(esExportNextRow, r);
            // A row whose texts all arrive unchanged is copied whole.
            bool whole = contiguous;
            // Cells past the row's stored width are empty and arrive unchanged.
            const int32_t lastCol = std::min(endCol, Source.StoredWidth(r) - 1);
            for (int32_t c = startCol; whole && !allUnchanged && c <= lastCol; ++c) {
                const std::u16string_view v = Source.CellView(c, r);
                whole = !IsRTFCellText(v) && (Multilinecells || v.find(u'\r') == std::u16string_view::npos);
            }
            if (whole) {
                CopyCells(Source, startCol, r, endCol - startCol + 1, startCol + toCol, r + toRow);
                // Numbers go with their texts where the columns stay where they were.
                if (toCol == 0 && startCol == 0) CopyRowValues(Source, r, r + toRow, endCol + 1);
                continue;
            }
            // The last cell first: the row's storage is then sized once. A display column at or
            // past the stored width maps to a stored column at or past it too, so it is empty.
            for (int32_t c = lastCol; c >= startCol; --c) {
                const int32_t k = Source.SaveColumn(c);
                const std::u16string_view v = Source.CellView(k, r);
                if (v.empty()) continue;
                if (IsRTFCellText(v) || (!Multilinecells && v.find(u'\r') != std::u16string_view::npos)) {
                    std::u16string t = Source.SaveCell(k, r);
                    if (!Multilinecells) t.resize(std::min(t.size(), t.find(u'\r')));
                    if (!t.empty()) SetCells(c + toCol, r + toRow, t);
                } else {
                    CopyCell(Source, k, r, c + toCol, r + toRow);
                }
            }
        }
        Source.ExportNotification(esExportDone, -1);
        Changed();
        return;
    }
    std::vector<std::u16string> texts(static_cast<size_t>(std::max(endCol - startCol + 1, 0)));
    for (int32_t r = startRow; r <= endRow; ++r) {
        Source.ExportNotification(esExportNextRow, r);
        for (int32_t c = startCol; c <= endCol; ++c) {
            std::u16string& t = texts[static_cast<size_t>(c - startCol)];
            t = Source.SaveCell(Source.SaveColumn(c), r);
            if (!Multilinecells) t.resize(std::min(t.size(), t.find(u'\r')));
        }
        if (OnLoadCell) {
            for (int32_t c = startCol; c <= endCol; ++c)
                if (const auto& t = texts[static_cast<size_t>(c - startCol)]; !t.empty())
                    LoadCellText(c + toCol, r + toRow, t);
        } else {
            // The last cell first: the row's storage is then sized once.
            for (int32_t c = endCol; c >= startCol; --c)
                if (const auto& t = texts[static_cast<size_t>(c - startCol)]; !t.empty())
                    SetCells(c + toCol, r + toRow, t);
        }
    }
    Source.ExportNotification(esExportDone, -1);
    Changed();
}

bool TStringGrid::AssignKeepsTexts(const TStringGrid& Source) const {
    // Every text arrives unchanged in the same cell: nothing shifts, nothing is hidden, no
    // handler or setting changes a text.
    if (OnLoadCell || !Source.SaveCellKeepsText() || NumHiddenColumns() != 0 || Source.NumHiddenColumns() != 0 ||
        SaveStartRow() != 0 || SaveStartCol() != 0 || Source.SaveStartRow() != 0 || Source.SaveStartCol() != 0 ||
        Source.SaveEndRow() != Source.RowCount() - 1 || Source.SaveEndCol() != Source.ColCount() - 1)
        return false;
    // RTF texts begin with "{"; a store that never held such a text needs no look at its texts.
    const int32_t rows = Multilinecells && !Source.FCells.MayHoldBraceTexts() ? 0 : Source.FCells.StoredRows();
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t width = Source.FCells.RowWidth(r);
        for (int32_t c = 0; c < width; ++c) {
            const std::u16string_view v = Source.CellView(c, r);
            if (IsRTFCellText(v) || (!Multilinecells && v.find(u'\r') != std::u16string_view::npos)) return false;
        }
    }
    return true;
}

bool TStringGrid::TakeCells(TStringGrid& Source) {
    // Taking the store gives what AssignCells gives when every text arrives unchanged in the same cell.
    if (FCells.StoredRows() != 0 || !AssignKeepsTexts(Source)) return false;
    SetColCount(Source.SaveColCount());
    SetRowCount(Source.SaveRowCount());
    for (int32_t c = 0; c < Source.ColCount(); ++c)
        SetColWidths(c, Source.ColWidths(c));
    // (The export notifications AssignCells sends do nothing in a plain grid.)
    FCells = std::move(Source.FCells);
    FValues = std::move(Source.FValues);
    Changed();
    return true;
}

void TStringGrid::Assign(TStringGrid&& Source) {
    if (&Source == this) return;
    if (typeid(*this) != typeid(TStringGrid)) {
        Assign(Source); // a derived grid's own Assign
        return;
    }
    AssignLook(Source);
    if (!TakeCells(Source)) AssignCells(Source);
}

void TStringGrid::Assign(TStringGrid& Source) {
    if (&Source == this) return;
    AssignLook(Source);
    AssignCells(Source);
}

void TStringGrid::AssignLook(TStringGrid& Source) {
    // Appearance and behaviour this model keeps.
    Align = Source.Align;
    EditingAllowed = Source.EditingAllowed;
    // Dimensions and sizes.
    SetColCount(Source.ColCount());
    SetRowCount(Source.RowCount());
    SetFixedRows(Source.FixedRows());
    SetFixedCols(Source.FixedCols());
    SetDefaultColWidth(Source.DefaultColWidth());
    SetDefaultRowHeight(Source.DefaultRowHeight());
    // Setting the defaults cleared every own size; only the differing ones need copying.
    for (int32_t c = 0; c < ColCount(); ++c) {
        const int32_t w = Source.ColWidths(Source.RealColIndex(c));
        if (w != DefaultColWidth()) SetColWidths(c, w);
    }
    for (int32_t r = 0; r < RowCount(); ++r) {
        const int32_t h = Source.RowHeights(r);
        if (h != DefaultRowHeight()) SetRowHeights(r, h);
    }
    SetFixedFooters(Source.FixedFooters());
    SetFixedRightCols(Source.FixedRightCols());
    Multilinecells = Source.Multilinecells;
    HTMLSettings.Assign(Source.HTMLSettings);
}

} // namespace sorvelin::grid
