// CSV writing and reading of the string grid. The reader takes the whole file
// into memory, decodes it once and parses it with views, so that every cell is
// stored once and a long or damaged line costs time linear in its length.
#include <algorithm>
#include <cstring>
#include <istream>
#include <limits>
#include <type_traits>

#include "grid/CSVText.h"
#include "grid/FileStringList.h"
#include "grid/FixedMetric.h"
#include "grid/StringGrid.h"
#include "platform/OrderedBlocks.h"

namespace sorvelin::grid {

namespace {
constexpr size_t npos = std::u16string_view::npos;

bool Holds(std::u16string_view s, char16_t c) {
    return s.find(c) != npos;
}

// Lines of the text (split at CR LF, CR or LF) and, when joining, records: a
// line with an odd number of double quotes takes the following lines, joined
// with CR LF, until the count is even. The parity is carried along, so a long
// run of joined lines is read once. A joined record is the stretch of the text
// it covers, not a copy: where a line break in it is a lone CR or LF, its
// fields make it CR LF. In Windows-1252 and UTF-8 the bytes CR, LF and the
// double quote never occur inside a character, so 8-bit text is split on its
// bytes and only a record at a time needs decoding.
template <class Ch> class TRecordReader {
public:
    TRecordReader(std::basic_string_view<Ch> text, size_t from, bool join) : FText(text), FPos(from), FJoin(join) {}

    bool AtEnd() const { return FPos >= FText.size(); }
    size_t Position() const { return FPos; }

    // The next line with the parity of its double quotes, and whether the break that ends it
    // is a lone CR or LF.
    bool NextLine(std::basic_string_view<Ch>& line, bool& odd, bool& lone) {
        const size_t size = FText.size();
        if (FPos >= size) return false;
        const TLineScan scan = ScanLine(FText, FPos);
        line = FText.substr(FPos, scan.End - FPos);
        odd = scan.OddQuotes;
        FHigh |= scan.High;
        size_t p = scan.End;
        lone = p < size;
        if (p < size && FText[p++] == '\r' && p < size && FText[p] == '\n') {
            ++p;
            lone = false;
        }
        FPos = p;
        return true;
    }

    // The next record; loneBreaks tells whether a line break inside it is a lone CR or LF.
    bool Next(std::basic_string_view<Ch>& record, bool& loneBreaks) {
        FHigh = false;
        loneBreaks = false;
        const size_t start = FPos;
        bool odd, lone;
        if (!NextLine(record, odd, lone)) return false;
        if (!FJoin || !odd || AtEnd()) return true;
        std::basic_string_view<Ch> line;
        bool lineOdd, lineLone;
        while (odd && NextLine(line, lineOdd, lineLone)) {
            loneBreaks |= lone;
            lone = lineLone;
            odd ^= lineOdd;
        }
        record = FText.substr(start, static_cast<size_t>(line.data() + line.size() - (FText.data() + start)));
        return true;
    }

    // Counts the records left without building them.
    size_t CountRest() {
        const size_t keep = FPos;
        size_t n = 0;
        std::basic_string_view<Ch> line;
        bool odd, lineOdd, lone;
        while (NextLine(line, odd, lone)) {
            ++n;
            if (FJoin)
                while (odd && NextLine(line, lineOdd, lone))
                    odd ^= lineOdd;
        }
        FPos = keep;
        return n;
    }

    // The last record holds a unit of 0x80 or more (8-bit text only); without
    // one its bytes are its UTF-16 units.
    bool High() const { return FHigh; }

private:
    std::basic_string_view<Ch> FText;
    size_t FPos;
    bool FJoin;
    bool FHigh = false;
};

// FindClosingQuote over one record, remembering the start of a scan that found
// nothing: a later start finds nothing either, except inside a run of quotes,
// where only the rest of that run can close. A record of unclosed quoted
// fields is so read in linear time.
template <class Ch, class TMarks> class TQuoteFinder {
public:
    // quotes() gives the marks of the double quotes of s.
    TQuoteFinder(std::basic_string_view<Ch> s, TMarks& quotes) : FS(s), FQuotes(quotes) {}

    // 1-based position relative to from, 0 when none.
    size_t Find(size_t from) {
        if (FNoneFrom != npos && from >= FNoneFrom) {
            if (from == FNoneFrom || FS[from] != Ch('"') || FS[from - 1] != Ch('"')) return 0;
            if (!(from >= FRunFrom && from < FRunEnd)) {
                FRunFrom = from;
                FRunEnd = from;
                while (FRunEnd < FS.size() && FS[FRunEnd] == Ch('"'))
                    ++FRunEnd;
            }
            if (FRunEnd == FS.size()) return FRunEnd - from;
            return (FRunEnd - from) % 2 ? FRunEnd - from : 0;
        }
        const size_t k = FindClosingMarked(FQuotes(), FS.size(), from);
        if (k == 0) FNoneFrom = from;
        return k;
    }

private:
    std::basic_string_view<Ch> FS;
    TMarks& FQuotes;
    size_t FNoneFrom = npos;
    size_t FRunFrom = 0, FRunEnd = 0;
};

// The first separator at or after a position, from a mark per unit of the
// record, remembered so that asking again from a position before it does not
// scan again.
class TSeparatorFinder {
public:
    // bits: the record's marks as MarkUnits sets them.
    TSeparatorFinder(const std::vector<uint64_t>& bits, size_t n) : FBits(bits), FN(n) {}
    size_t Find(size_t from) {
        if (!(FValid && from >= FFrom && from <= FAt)) {
            FFrom = from;
            FAt = Scan(from);
            FValid = true;
        }
        return FAt;
    }

private:
    size_t Scan(size_t from) const {
        const size_t at = NextMarked(FBits.data(), FN, from);
        return at < FN ? at : npos;
    }

    const std::vector<uint64_t>& FBits;
    size_t FN;
    bool FValid = false;
    size_t FFrom = 0, FAt = 0;
};

// A field of a record: Len units at Off of the record, or of the buffer of fields that had to be
// changed.
using TField = TColumnWidths::TText;

// Tables repeat values down a column (names, places, states): a text equal to one stored
// lately in the same column shares that cell's storage rather than being stored again.
// Texts of up to 3 units live in the cell itself, and long ones rarely repeat.
class TColumnRepeats {
public:
    // The fields of a row, textOf giving each one's text.
    template <class TTextOf>
    void SetRow(TCellStore& cells, int32_t row, const std::vector<TField>& fields, const TTextOf& textOf) {
        // What the table remembers is void once the store has rebuilt its texts.
        if (cells.TextsEra() != FEra) {
            std::fill(FSeen.begin(), FSeen.end(), TSeen());
            FEra = cells.TextsEra();
        }
        // The last cell first: the row's storage is then sized once.
        for (size_t i = fields.size(); i-- > 0;) {
            if (fields[i].Col < 0) continue;
            const std::u16string_view text = textOf(fields[i]);
            Set(cells, fields[i].Col, row, text, Look(fields[i].Col, text));
        }
    }

private:
    // Where a text is remembered (kNone: texts of its size or column are not) and what its hash
    // and length make of the table's check.
    static constexpr uint32_t kNone = ~uint32_t(0);
    struct TLook {
        uint32_t At;
        uint32_t Check;
    };

    [[gnu::always_inline]] TLook Look(int32_t col, std::u16string_view text) {
        const size_t n = text.size();
        if (n < TCellStore::kKeptMin || n > TCellStore::kKeptMax || col < 0 || col >= kColumns) return {kNone, 0};
        const uint64_t h = HashOf(text);
        // The first columns remember more texts (a column of dates or amounts repeats hundreds of
        // values); the table of a wide file stays small.
        const size_t c = static_cast<size_t>(col);
        const size_t at = c < kWideColumns ? c * kWideWays + static_cast<size_t>(h >> (64 - kWideWayBits))
                                           : kWideColumns * kWideWays + (c - kWideColumns) * kWays +
                                                 static_cast<size_t>(h >> (64 - kWayBits));
        if (at >= FSeen.size()) Grow(c);
        // The length in the low bits (never 0): a check that matches is one of a text as long.
        return {static_cast<uint32_t>(at), (static_cast<uint32_t>(h) & ~uint32_t(127)) | static_cast<uint32_t>(n)};
    }

    // Room for the column's texts (once a column, when its first text comes).
    [[gnu::noinline]] void Grow(size_t c) {
        FSeen.resize(c < kWideColumns ? (c + 1) * kWideWays
                                      : kWideColumns * kWideWays + (c - kWideColumns + 1) * kWays);
    }

    void Set(TCellStore& cells, int32_t col, int32_t row, std::u16string_view text, TLook look) {
        if (look.At == kNone) {
            cells.Set(col, row, text);
            return;
        }
        TSeen& seen = FSeen[look.At];
        if (seen.Check == look.Check && cells.ShareKept(col, row, seen.Kept, text)) return;
        seen = {cells.SetKept(col, row, text), look.Check};
    }

    // A hash of every unit of a text of 4 to 64 units, eight at a time. Texts of a column often
    // differ only in their middle (numbered items, codes of a fixed width), so no unit is left out;
    // the products of the middle's words are independent of each other and overlap.
    static uint64_t HashOf(std::u16string_view text) {
        constexpr uint64_t k0 = 0x9E3779B97F4A7C15u, k1 = 0xC2B2AE3D27D4EB4Fu, k2 = 0x165667B19E3779F9u,
                           k3 = 0xD6E8FEB86659FD93u;
        const char16_t* p = text.data();
        const size_t n = text.size();
        auto load = [p](size_t i) {
            uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            return w;
        };
        // Both ends, then the units between them; the last word read may overlap the end's.
        uint64_t h = Mix(load(0) ^ k0, load(n - 4) ^ k1 ^ n);
        for (size_t i = 4; i + 4 < n; i += 8)
            h += Mix(load(i) ^ k2, load(std::min(i + 4, n - 4)) ^ k3);
        return Mix(h ^ k1, k0);
    }
    // The two halves of the 128-bit product, folded.
    static uint64_t Mix(uint64_t a, uint64_t b) {
        const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
        return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
    }

    static constexpr int kWayBits = 6, kWideWayBits = 10;
    static constexpr size_t kWays = size_t(1) << kWayBits, kWideWays = size_t(1) << kWideWayBits;
    static constexpr size_t kWideColumns = 32;
    static constexpr int32_t kColumns = 1024;
    // Per column and hash: where the store keeps a text stored lately, and more bits of its hash
    // with its length, so that most texts that differ are told apart without reading the kept one.
    struct TSeen {
        uint32_t Kept = 0;
        uint32_t Check = 0; // 0: none
    };
    std::vector<TSeen> FSeen;
    uint64_t FEra = 0;
};
} // namespace

// ---------------------------------------------------------------- writing

namespace {
// An ASCII unit in the file's encoding.
inline void AppendUnit(std::string& out, char c, platform::Encoding e) {
    if (e == platform::Encoding::UTF16LE) {
        out += c;
        out += '\0';
    } else if (e == platform::Encoding::UTF16BE) {
        out += '\0';
        out += c;
    } else {
        out += c;
    }
}

// Text in the file's encoding; ASCII, which both 8-bit encodings keep as it is, is copied unit by unit.
void AppendText(std::string& out, std::u16string_view text, platform::Encoding e) {
    if (e == platform::Encoding::ANSI || e == platform::Encoding::UTF8) {
        char16_t any = 0;
        for (const char16_t c : text)
            any |= c;
        if (any < 0x80) {
            const size_t at = out.size();
            out.resize(at + text.size());
            char* d = out.data() + at;
            for (size_t i = 0; i < text.size(); ++i)
                d[i] = static_cast<char>(text[i]);
            return;
        }
    }
    platform::AppendEncoded(out, text, e);
}

// Copies a field of ASCII without a double quote, the separator or a line break into out (room for
// its units), as both 8-bit encodings write it; false for an empty field or any other, of which
// out then holds a part.
bool CopiesAsItStands(char* out, std::u16string_view text, char16_t separator) {
    const char16_t* p = text.data();
    bool other = text.empty();
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = p[i];
        out[i] = static_cast<char>(c);
        other |= (c >= 0x80) | (c == u'"') | (c == separator) | (c == u'\r') | (c == u'\n');
    }
    return !other;
}
} // namespace

void TStringGrid::AppendCSVField(std::string& out, std::u16string_view text, char16_t separator,
                                 platform::Encoding encoding) const {
    // Most fields: ASCII without a double quote, the separator or a line break, which both 8-bit
    // encodings write as they stand. Such a field is copied and looked at in one pass; any other
    // is taken back and written below.
    if (!AlwaysQuotes && !text.empty() &&
        (encoding == platform::Encoding::UTF8 || encoding == platform::Encoding::ANSI)) {
        const size_t at = out.size();
        out.resize(at + text.size());
        if (CopiesAsItStands(out.data() + at, text, separator)) return;
        out.resize(at);
    }
    bool hasQuote = false, hasSep = false, hasBreak = false;
    char16_t any = 0;
    for (char16_t c : text) {
        hasQuote |= c == u'"';
        hasSep |= c == separator;
        hasBreak |= c == u'\r' || c == u'\n';
        any |= c;
    }
    if (!hasQuote && !hasSep && !hasBreak && !text.empty() && !AlwaysQuotes) {
        // Most fields: ASCII, which both 8-bit encodings keep as it is.
        if (any < 0x80 && (encoding == platform::Encoding::UTF8 || encoding == platform::Encoding::ANSI)) {
            const size_t at = out.size();
            out.resize(at + text.size());
            char* d = out.data() + at;
            for (size_t i = 0; i < text.size(); ++i)
                d[i] = static_cast<char>(text[i]);
        } else {
            AppendText(out, text, encoding);
        }
        return;
    }
    // Written as it goes, without a copy of the text: quotes doubled when asked, enclosed in
    // quotes, line breaks coded.
    const bool quoted = QuoteQuoteCells && (AlwaysQuotes || (hasQuote && !hasSep));
    if (text.empty()) {
        if (quoted)
            out += platform::EncodeText(u"\"\"", encoding, false);
        else if (JavaCSV)
            AppendUnit(out, '^', encoding);
        else if (QuoteEmptyCells)
            out += platform::EncodeText(u"\"\"", encoding, false);
        return;
    }
    enum class TBreaks { Kept, Java, VerticalTab, LineFeed } breaks = TBreaks::Kept;
    bool enclose = quoted;
    // Any line break counts, also a lone one or one at the end: written bare it would end the
    // file's line and split the row.
    if (hasSep || hasBreak) {
        if (JavaCSV) {
            breaks = TBreaks::Java;
            // A separator in a bare field would split it on reading.
            enclose = enclose || hasSep;
        } else if (Multilinecells) {
            enclose = true;
        } else {
            enclose = true;
            breaks = quoted ? TBreaks::LineFeed : TBreaks::VerticalTab;
        }
    }
    const bool doubling = QuoteQuoteCells && hasQuote;
    if (enclose) AppendUnit(out, '"', encoding);
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'"' ? !doubling : (breaks == TBreaks::Kept || (c != u'\r' && c != u'\n'))) continue;
        AppendText(out, text.substr(from, i - from), encoding);
        from = i + 1;
        if (c == u'"') {
            AppendUnit(out, '"', encoding);
            AppendUnit(out, '"', encoding);
        } else if (breaks == TBreaks::Java) {
            // A CR and a lone LF are each a "~"; the LF of a CR LF goes with its CR.
            if (c == u'\r' || i == 0 || text[i - 1] != u'\r') AppendUnit(out, '~', encoding);
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            AppendUnit(out, breaks == TBreaks::LineFeed ? '\n' : '\v', encoding);
            from = ++i + 1;
        } else {
            AppendUnit(out, static_cast<char>(c), encoding); // a lone CR or LF stays
        }
    }
    AppendText(out, text.substr(from), encoding);
    if (enclose) AppendUnit(out, '"', encoding);
}

void TStringGrid::WriteCSVFile(const std::u16string& FileName, bool Append, bool Unicode) {
    const int32_t hidden = SaveHiddenCells ? NumHiddenColumns() : 0;
    const char16_t separator = Delimiter ? Delimiter : u',';
    const platform::Encoding encoding = Unicode ? Encoding : platform::Encoding::ANSI;

    // The file's lines (for an append) are read before anything is written.
    std::vector<std::u16string_view> oldLines;
    std::u16string old;
    if (Append && FileExists(FileName)) {
        old = platform::DecodeWithPreamble(ReadFileBytes(FileName));
        SplitLines(old, oldLines);
    }
    TFileWriter file(FileName);
    std::string& bytes = file.Buffer();
    bytes.assign(platform::Preamble(encoding));
    auto flush = [&] {
        if (bytes.size() >= (1u << 16)) file.Flush();
    };
    for (auto line : oldLines) {
        AppendText(bytes, line, encoding);
        AppendText(bytes, u"\r\n", encoding);
        flush();
    }
    std::u16string().swap(old);

    const int32_t startRow = SaveStartRow(), endRow = SaveEndRow();
    const int32_t startCol = SaveStartCol();
    int32_t endCol = SaveEndCol() + hidden;
    TFileProgress progress(*this);
    const bool plain = SaveCellKeepsText();
    // Columns past the last one that holds a text in any row written hold nothing but separators:
    // they are left out, so a grid made wide by one long empty line costs no line after it a
    // separator per empty column.
    if (plain && NumHiddenColumns() == 0) {
        int32_t lastUsed = startCol;
        for (int32_t r = startRow; r <= endRow; ++r)
            for (int32_t c = std::min(endCol, StoredWidth(r) - 1); c > lastUsed; --c)
                if (FCells.Length(c, r) != 0) {
                    lastUsed = c;
                    break;
                }
        endCol = std::min(endCol, lastUsed);
    }
    // The lines of rows first to last, in the file's encoding. Off this grid's thread only stored
    // texts are read (and false returned when a cell needs SaveCell); on it, SaveCell gives what the
    // stored text does not.
    const std::string separatorBytes = platform::EncodeText(std::u16string(1, separator), encoding, false);
    const std::string lineEnd = platform::EncodeText(u"\r\n", encoding, false);
    // Where no column is left out of the save, a row's cells are its stored texts in order: they are
    // taken a row at a time. Only a store that may hold RTF texts has them looked for.
    const bool inOrder = plain && (SaveHiddenCells || NumHiddenColumns() == 0);
    const bool mayHoldRTF = FCells.MayHoldBraceTexts();
    const bool asItStands =
        !AlwaysQuotes && (encoding == platform::Encoding::UTF8 || encoding == platform::Encoding::ANSI);
    auto appendRows = [&](std::string& out, int32_t first, int32_t last, bool ownThread) {
        if (inOrder) {
            const size_t n = static_cast<size_t>(std::max(endCol - startCol + 1, 0));
            std::vector<std::u16string_view> views(n);
            for (int32_t r = first; r <= last; ++r) {
                FCells.RowViews(r, startCol, static_cast<int32_t>(n), views.data());
                // Room for the rest of the row written as it stands, made at once: a field of ASCII
                // that needs no quotes is copied into it, any other goes through AppendCSVField.
                size_t rest = lineEnd.size() + (n ? (n - 1) * separatorBytes.size() : 0);
                for (const std::u16string_view v : views)
                    rest += v.size();
                size_t at = out.size();
                out.resize(at + rest);
                for (size_t i = 0; i < n; ++i) {
                    if (i) {
                        std::memcpy(out.data() + at, separatorBytes.data(), separatorBytes.size());
                        at += separatorBytes.size();
                        rest -= separatorBytes.size();
                    }
                    const std::u16string_view v = views[i];
                    rest -= v.size();
                    const bool rtf = mayHoldRTF && IsRTFCellText(v);
                    if (asItStands && !rtf && CopiesAsItStands(out.data() + at, v, separator)) {
                        at += v.size();
                        continue;
                    }
                    out.resize(at);
                    if (!rtf)
                        AppendCSVField(out, v, separator, encoding);
                    else if (!ownThread)
                        return false;
                    else
                        AppendCSVField(out, SaveCell(startCol + static_cast<int32_t>(i), r), separator, encoding);
                    at = out.size();
                    out.resize(at + rest);
                }
                std::memcpy(out.data() + at, lineEnd.data(), lineEnd.size());
                out.resize(at + lineEnd.size());
            }
            return true;
        }
        for (int32_t r = first; r <= last; ++r) {
            for (int32_t c = startCol; c <= endCol; ++c) {
                if (c != startCol) out += separatorBytes;
                const int32_t k = SaveColumn(c);
                if (const std::u16string_view v = CellView(k, r); plain && !IsRTFCellText(v))
                    AppendCSVField(out, v, separator, encoding);
                else if (!ownThread)
                    return false;
                else
                    AppendCSVField(out, SaveCell(k, r), separator, encoding);
            }
            out += lineEnd;
        }
        return true;
    };
    ExportNotification(esExportStart, startRow);
    if (plain && !OnFileProgress && endRow - startRow >= 2 * kParallelRows) {
        file.Flush();
        WriteCSVRowsInParallel(file, startRow, endRow, startCol, endCol, appendRows);
    } else {
        for (int32_t r = startRow; r <= endRow; ++r) {
            ExportNotification(esExportNextRow, r);
            appendRows(bytes, r, r, true);
            flush();
            if (OnFileProgress && RowCount() > 1) progress.Report(r, RowCount() - 1);
        }
    }
    ExportNotification(esExportDone, -1);
    file.Flush();
    file.Finish();
}

void TStringGrid::WriteCSVRowsInParallel(TFileWriter& file, int32_t startRow, int32_t endRow, int32_t startCol,
                                         int32_t endCol,
                                         const std::function<bool(std::string&, int32_t, int32_t, bool)>& appendRows) {
    // Blocks of rows are encoded on worker threads, a few blocks ahead of the writing, which
    // takes them in order on this thread. The grid is only read meanwhile. A block ends at a
    // number of rows or at a size of text, whichever comes first, so wide rows never hold more
    // than a few blocks' worth of text in memory. A block's buffer serves again for the block
    // that takes its place.
    struct TBlock {
        std::string Bytes;
        bool Own = false; // a cell needs this thread
    };
    constexpr size_t kBlockUnits = size_t(1) << 20;
    // Where the blocks begin: each run of kParallelRows rows is one block unless its texts are
    // longer than kBlockUnits, which split it. The runs are measured side by side (the lengths
    // alone, without reading the texts), and their blocks listed in order.
    std::vector<int32_t> firsts;
    const int64_t runs = (int64_t(endRow) - startRow) / kParallelRows + 1;
    std::vector<std::vector<int32_t>> runFirsts(platform::OrderedBlockSlots());
    auto measureRun = [&](size_t run, size_t slot) {
        std::vector<int32_t>& out = runFirsts[slot];
        out.clear();
        const int32_t from = startRow + static_cast<int32_t>(run) * kParallelRows;
        const int32_t to = static_cast<int32_t>(std::min<int64_t>(int64_t(from) + kParallelRows - 1, endRow));
        std::vector<size_t> lengths;
        size_t units = kBlockUnits;
        for (int32_t r = from; r <= to; ++r) {
            if (units >= kBlockUnits) {
                out.push_back(r);
                units = 0;
            }
            const int32_t width = std::min(endCol + 1, StoredWidth(r));
            units += static_cast<size_t>(endCol - startCol) + 2; // separators and line end
            if (width > startCol) {
                lengths.resize(static_cast<size_t>(width - startCol));
                FCells.RowLengths(r, startCol, width - startCol, lengths.data());
                for (const size_t n : lengths)
                    units += n;
            }
        }
    };
    auto listRun = [&](size_t, size_t slot) {
        firsts.insert(firsts.end(), runFirsts[slot].begin(), runFirsts[slot].end());
    };
    platform::RunOrderedBlocks(static_cast<size_t>(runs), measureRun, listRun);
    const size_t blocks = firsts.size();
    std::vector<TBlock> ring(platform::OrderedBlockSlots());
    auto rowsOf = [&](size_t i, int32_t& first, int32_t& last) {
        first = firsts[i];
        last = i + 1 < blocks ? firsts[i + 1] - 1 : endRow;
    };
    auto prepare = [&](size_t i, size_t slot) {
        TBlock& b = ring[slot];
        int32_t first, last;
        rowsOf(i, first, last);
        b.Bytes.clear();
        b.Own = !appendRows(b.Bytes, first, last, false);
        if (b.Own) b.Bytes.clear();
    };
    auto consume = [&](size_t i, size_t slot) {
        TBlock& b = ring[slot];
        int32_t first, last;
        rowsOf(i, first, last);
        for (int32_t r = first; r <= last; ++r)
            ExportNotification(esExportNextRow, r);
        if (b.Own)
            appendRows(file.Buffer(), first, last, true);
        else
            file.Buffer() += b.Bytes;
        file.Flush();
    };
    platform::RunOrderedBlocks(blocks, prepare, consume);
}

void TStringGrid::SaveToCSV(const std::u16string& FileName, bool Unicode) {
    WriteCSVFile(FileName, false, Unicode);
}

void TStringGrid::AppendToCSV(const std::u16string& FileName, bool Unicode) {
    WriteCSVFile(FileName, true, Unicode);
}

// ---------------------------------------------------------------- reading

void TStringGrid::LoadFromCSV(const std::u16string& FileName, int32_t MaxRows, int32_t IgnoreRows) {
    const std::string bytes = ReadFileBytes(FileName);
    if (!bytes.empty()) ReadCSVBytes(bytes, false, IgnoreRows, MaxRows);
}

void TStringGrid::LoadFromCSV(const std::u16string& FileName, platform::Encoding AEncoding, int32_t MaxRows,
                              int32_t IgnoreRows) {
    const std::string bytes = ReadFileBytes(FileName);
    if (bytes.empty()) return;
    std::string_view body = bytes;
    if (body.starts_with(platform::Preamble(AEncoding))) body.remove_prefix(platform::Preamble(AEncoding).size());
    if (AEncoding == platform::Encoding::UTF16LE || AEncoding == platform::Encoding::UTF16BE)
        ReadCSVText(platform::DecodeText(body, AEncoding), false, IgnoreRows, MaxRows);
    else
        ReadCSVRecords<char>(body, AEncoding, false, IgnoreRows, MaxRows);
}

void TStringGrid::InsertFromCSV(const std::u16string& FileName, int32_t MaxRows, int32_t IgnoreRows) {
    const std::string bytes = ReadFileBytes(FileName);
    if (!bytes.empty()) ReadCSVBytes(bytes, true, IgnoreRows, MaxRows);
}

void TStringGrid::LoadFromCSVStream(std::istream& AStream, int32_t MaxRows, int32_t IgnoreRows) {
    ReadCSVStream(AStream, false, IgnoreRows, MaxRows);
}

void TStringGrid::ReadCSVStream(std::istream& AStream, bool Insert, int32_t IgnoreRows, int32_t MaxRows) {
    ReadCSVBytes(ReadStreamRest(AStream), Insert, IgnoreRows, MaxRows);
}

void TStringGrid::ReadCSVBytes(std::string_view bytes, bool Insert, int32_t IgnoreRows, int32_t MaxRows) {
    size_t skip = 0;
    const platform::Encoding encoding = platform::DetectTextEncoding(bytes, skip);
    bytes.remove_prefix(skip);
    if (encoding == platform::Encoding::UTF16LE || encoding == platform::Encoding::UTF16BE)
        ReadCSVText(platform::DecodeText(bytes, encoding), Insert, IgnoreRows, MaxRows);
    else
        ReadCSVRecords<char>(bytes, encoding, Insert, IgnoreRows, MaxRows);
}

void TStringGrid::ReadCSVText(std::u16string_view text, bool Insert, int32_t IgnoreRows, int32_t MaxRows) {
    ReadCSVRecords<char16_t>(text, platform::Encoding::UTF16LE, Insert, IgnoreRows, MaxRows);
}

template <class Ch>
void TStringGrid::ReadCSVRecords(std::basic_string_view<Ch> text, platform::Encoding encoding, bool Insert,
                                 int32_t IgnoreRows, int32_t MaxRows) {
    using TView = std::basic_string_view<Ch>;
    const int32_t startCol = SaveStartCol();
    size_t from = 0;
    if (IgnoreRows > 0) {
        // Lines are dropped only when some remain after them.
        TRecordReader<Ch> lines(text, 0, false);
        TView line;
        bool odd, lone;
        size_t count = 0;
        while (count <= static_cast<size_t>(IgnoreRows) && lines.NextLine(line, odd, lone))
            ++count;
        if (count > static_cast<size_t>(IgnoreRows)) {
            TRecordReader<Ch> skip(text, 0, false);
            for (int32_t i = 0; i < IgnoreRows; ++i)
                skip.NextLine(line, odd, lone);
            from = skip.Position();
        }
    }
    if (from >= text.size()) throw EGridError(u"File is empty");

    TRecordReader<Ch> records(text, from, CSVMultilineCellImport);
    char16_t separator = Delimiter;
    bool loneBreaks = false; // the record's line breaks are to be made CR LF
    if (!separator) {
        TRecordReader<Ch> first(text, from, CSVMultilineCellImport);
        TView line1, line2;
        first.Next(line1, loneBreaks);
        TRecordReader<Ch> second(text, first.Position(), CSVMultilineCellImport);
        second.Next(line2, loneBreaks);
        separator = DetectCSVSeparator(line1, line2);
    }
    const bool haveSeparator = separator != 0; // without one every line is one field

    int32_t row = Insert ? RowCount() : SaveStartRow();
    const int32_t hidden = SaveHiddenCells ? NumHiddenColumns() : 0;
    TView rawRecord;
    if (!LoadFirstRow) records.Next(rawRecord, loneBreaks);
    TFileProgress progress(*this);
    size_t toRead = 0;
    if (OnFileProgress) {
        toRead = records.CountRest();
        const size_t listed = toRead + (LoadFirstRow ? 0 : 1);
        const int64_t rows = (Insert ? RowCount() : SaveStartRow() + FixedFooters()) + static_cast<int64_t>(listed);
        SetRowCount(static_cast<int32_t>(std::min<int64_t>(rows, std::numeric_limits<int32_t>::max() / 2)));
    }

    std::vector<TField> fields;
    std::u16string recordText; // the current record, decoded
    std::u16string_view s16;   // the record the fields that are no InExtra ones lie in
    std::u16string buffer;     // decoded fields of the current row
    bool recordCodes = true;   // the record may hold line-break codes
    bool high = false;         // the 8-bit record holds a byte of 0x80 or more
    // The record's fields are written in place; a record holds at most one more than it has
    // separators, but one that ends in an unclosed quote may hold far fewer.
    TField *out = nullptr, *outEnd = nullptr;
    auto put = [&](const TField& f) {
        if (out == outEnd) {
            const size_t k = static_cast<size_t>(out - fields.data());
            fields.resize(2 * k + 1);
            out = fields.data() + k;
            outEnd = fields.data() + fields.size();
        }
        *out++ = f;
    };
    // The double quotes of the record, marked when a quoted field first needs them.
    std::vector<uint64_t> quoteBits;
    bool quotesMarked = false;
    auto quoteMarks = [&](auto rec) -> const uint64_t* {
        using U = typename decltype(rec)::value_type;
        if (!quotesMarked) {
            quoteBits.resize((rec.size() + 63) / 64);
            MarkUnits(quoteBits.data(), rec, U('"'));
            quotesMarked = true;
        }
        return quoteBits.data();
    };
    // Appends units of a field to the buffer as UTF-16, in one pass: pairs of double quotes made
    // one when asked, line-break codes and (in a record joined over lone CRs or LFs) every line
    // break made CR LF. 8-bit text is decoded between the ASCII units that change, which no byte
    // of a longer character is.
    auto appendText = [&](auto raw, bool undouble, bool codes) {
        using U = typename decltype(raw)::value_type;
        size_t done = 0;
        auto copy = [&](size_t to) {
            if (to <= done) return;
            const auto part = raw.substr(done, to - done);
            if constexpr (std::is_same_v<U, char16_t>)
                buffer.append(part);
            else if (high)
                platform::AppendDecoded(buffer, part, encoding);
            else
                AppendAscii(buffer, part);
        };
        if (undouble || codes || loneBreaks) {
            const U code = JavaCSV ? U('~') : U('\v');
            for (size_t i = 0; i < raw.size(); ++i) {
                const U c = raw[i];
                if (c == U('"')) {
                    if (undouble && i + 1 < raw.size() && raw[i + 1] == U('"')) {
                        copy(i + 1);
                        done = ++i + 1;
                    }
                } else if ((codes && c == code) || (loneBreaks && (c == U('\r') || c == U('\n')))) {
                    copy(i);
                    buffer += u"\r\n";
                    if (c == U('\r') && loneBreaks && i + 1 < raw.size() && raw[i + 1] == U('\n')) ++i;
                    done = i + 1;
                }
            }
        }
        copy(raw.size());
    };
    // A field from len units at off of the record, quotes undoubled when asked, followed by tail
    // units taken as they are (text between a closing quote and the separator).
    auto addField = [&](auto rec, int32_t col, size_t off, size_t len, bool undouble, decltype(rec) tail) {
        using U = typename decltype(rec)::value_type;
        const auto raw = rec.substr(off, len);
        const bool java = JavaCSV;
        const bool decode = undouble && NextMarked(quoteMarks(rec), rec.size(), off) < off + len;
        const U code = java ? U('~') : U('\v');
        const bool codes = recordCodes && (raw.find(code) != raw.npos || tail.find(code) != tail.npos);
        if constexpr (std::is_same_v<U, char16_t>) {
            if (!decode && !codes && !loneBreaks && tail.empty() && !(java && raw.size() == 1 && raw[0] == u'^')) {
                put({col, false, off, len});
                return;
            }
        }
        const size_t at = buffer.size();
        // A long field is decoded into room made for it at once.
        if (raw.size() >= (size_t(1) << 16)) {
            size_t breaks = 0;
            if (codes || loneBreaks)
                for (const U c : raw)
                    breaks += c == code || c == U('\r') || c == U('\n');
            buffer.reserve(at + raw.size() + tail.size() + breaks);
        }
        appendText(raw, decode, codes);
        appendText(tail, false, codes);
        if (java && buffer.size() == at + 1 && buffer[at] == u'^') buffer.resize(at); // an empty field
        put({col, true, at, buffer.size() - at});
    };

    // The fields of a record, of its decoded text or, for a long 8-bit one, of its bytes: such a
    // record is then held once, not once more as UTF-16.
    std::vector<uint64_t> separatorBits;
    auto parse = [&](auto s) {
        using U = typename decltype(s)::value_type;
        const decltype(s) none;
        const size_t n = s.size();
        size_t separators = 0;
        if (haveSeparator) {
            separatorBits.resize((n + 63) / 64);
            separators = MarkUnits(separatorBits.data(), s, static_cast<U>(separator));
        }
        quotesMarked = false;
        // Every field is written before it is read: the entries left from the last record are not
        // cleared (a table's records have as many fields, so the list keeps its size).
        fields.resize(std::min(separators + 1, size_t(4096)));
        out = fields.data();
        outEnd = out + fields.size();
        // Fields of a record without codes or lone breaks are stored as they stand when not quoted.
        const bool plain = std::is_same_v<U, char16_t> && !recordCodes && !JavaCSV && !loneBreaks;
        size_t pos = 0;
        int32_t col = startCol;
        if (haveSeparator) {
            TSeparatorFinder seps(separatorBits, n);
            auto marks = [&] { return quoteMarks(s); };
            TQuoteFinder quotes(s, marks);
            for (size_t at; (at = seps.Find(pos)) != npos;) {
                if (col == std::numeric_limits<int32_t>::max())
                    throw EGridError(u"The file has more columns than the grid can hold");
                // p: 1-based position of the separator in the rest of the line.
                ptrdiff_t p = static_cast<ptrdiff_t>(at - pos) + 1;
                if (CSVTrimSpaces)
                    while (n - pos >= 2 && s[pos] == U(' '))
                        ++pos, --p;
                if (s[pos] == U('"')) {
                    ++pos;
                    const size_t k = quotes.Find(pos);
                    if (k == 0) {
                        // A quote that never closes: the field is the rest of the record (a
                        // record with an odd number of quotes runs to the end of the file).
                        addField(s, col, pos, n - pos, true, none);
                        pos = n;
                        ++col;
                        break;
                    }
                    // Text between the closing quote and the separator stays in the field.
                    const size_t quoted = pos, close = pos + k - 1;
                    const size_t next = seps.Find(close + 1);
                    const size_t tailEnd = next == npos ? n : next;
                    addField(s, col, quoted, k - 1, true, s.substr(close + 1, tailEnd - close - 1));
                    pos = next == npos ? n : next + 1;
                    ++col;
                    continue;
                } else if (plain) {
                    put({col, false, pos, p > 1 ? static_cast<size_t>(p - 1) : 0});
                } else {
                    addField(s, col, pos, p > 1 ? static_cast<size_t>(p - 1) : 0, false, none);
                }
                if (p > 0) pos += std::min(static_cast<size_t>(p), n - pos);
                ++col;
            }
        }
        if (pos < n) {
            // The last field loses its leading spaces whatever CSVTrimSpaces says.
            while (n - pos >= 2 && s[pos] == U(' '))
                ++pos;
            if (s[pos] == U('"')) {
                ++pos;
                const size_t end = n > pos && s[n - 1] == U('"') ? n - 1 : n;
                addField(s, col, pos, end - pos, true, none);
            } else if (plain) {
                put({col, false, pos, n - pos});
            } else {
                addField(s, col, pos, n - pos, false, none);
            }
        }
        fields.resize(static_cast<size_t>(out - fields.data()));
    };

    // 8-bit records from this length on are read on their bytes where the separator is ASCII.
    constexpr size_t kByteRecord = size_t(1) << 16;
    // A field from this length on is handed to the store in the buffer it was built in.
    constexpr size_t kHandedOver = size_t(1) << 20;
    TColumnRepeats repeats;
    size_t read = 0;
    while ((MaxRows <= 0 || read < static_cast<size_t>(MaxRows)) && records.Next(rawRecord, loneBreaks)) {
        if (row >= std::numeric_limits<int32_t>::max() - 2000 - FixedFooters())
            throw EGridError(u"The file has more rows than the grid can hold");
        if (row >= RowCount() - FixedFooters()) SetRowCount(row + 1000);
        buffer.clear();
        high = records.High();
        // Most records hold no line-break code at all: one look at the raw record (its 8-bit bytes
        // hold the ASCII code only as itself) spares a look at every field.
        const char16_t code = JavaCSV ? u'~' : u'\v';
        if constexpr (std::is_same_v<Ch, char>) {
            recordCodes = std::memchr(rawRecord.data(), static_cast<char>(code), rawRecord.size()) != nullptr;
            if (rawRecord.size() >= kByteRecord && separator < 0x80) {
                s16 = {};
                parse(rawRecord);
            } else {
                recordText.clear();
                // Both 8-bit encodings keep the units below 0x80 as they are.
                if (high)
                    platform::AppendDecoded(recordText, rawRecord, encoding);
                else
                    AppendAscii(recordText, rawRecord);
                s16 = recordText;
                parse(s16);
            }
        } else {
            recordCodes = Holds(rawRecord, code);
            s16 = rawRecord;
            parse(s16);
        }
        auto textOf = [&](const TField& f) {
            return f.InExtra ? std::u16string_view(buffer).substr(f.Off, f.Len) : s16.substr(f.Off, f.Len);
        };
        const int32_t lastCol = fields.empty() ? -1 : fields.back().Col;
        if (OnLoadCell) {
            for (const auto& f : fields)
                LoadCellText(f.Col, row, textOf(f));
        } else {
            // Measured while the record is at hand.
            if (FReadWidths) FReadWidths->AddRow(row, s16, buffer, fields);
            // A long field goes to the store in the buffer it was built in, not copied: the other
            // fields the buffer holds (short ones) move to a buffer of their own.
            if (buffer.size() >= kHandedOver) {
                TField* longest = nullptr;
                for (TField& f : fields)
                    if (f.InExtra && (!longest || f.Len > longest->Len)) longest = &f;
                if (longest && longest->Len >= kHandedOver) {
                    std::u16string rest;
                    for (TField& f : fields)
                        if (f.InExtra && &f != longest) {
                            const size_t at = rest.size();
                            rest.append(buffer, f.Off, f.Len);
                            f.Off = at;
                        }
                    std::u16string text = std::move(buffer);
                    text.resize(longest->Off + longest->Len);
                    text.erase(0, longest->Off);
                    FCells.SetOwned(longest->Col, row, std::move(text));
                    longest->Col = -1;
                    buffer = std::move(rest);
                }
            }
            repeats.SetRow(FCells, row, fields, textOf);
        }
        if (lastCol >= 0 && lastCol + 1 - hidden > ColCount()) SetColCount(lastCol + 1 - hidden);
        ++row;
        ++read;
        if (OnFileProgress) progress.Report(static_cast<int64_t>(read), static_cast<int64_t>(toRead));
        if (FOnRowsRead && read % 4096 == 0) FOnRowsRead(static_cast<int64_t>(read));
    }
    if (FOnRowsRead) FOnRowsRead(static_cast<int64_t>(read));
    SetRowCount(row + FixedFooters());
    FCells.Trim();
    Changed();
}

} // namespace sorvelin::grid
