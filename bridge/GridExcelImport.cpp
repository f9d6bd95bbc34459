#include "bridge/GridExcelImport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bridge/CellPictures.h"
#include "bridge/GridExcelUnits.h"
#include "bridge/RecoveredItems.h"
#include "engine/api/CellFormats.h"
#include "engine/api/Objects.h"
#include "engine/api/Pictures.h"
#include "engine/api/RecalcEntry.h"
#include "engine/api/RowsReadAhead.h"
#include "engine/api/Units.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/HyperLink.h"
#include "grid/FixedMetric.h"
#include "grid/GridWorkbook.h"
#include "grid/NumberFormat.h"
#include "grid/StringGrid.h"
#include "platform/ThreadPool.h"

namespace sorvelin::bridge {

using engine::TCellValue;
using engine::TCellValueKind;
using engine::TDvrFormat;
using engine::TXlsFile;

namespace {

std::u16string ExcelImportDecimal(int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// CR, LF, VT, FF, NEL, LS, PS.
bool IsLineBreak(char16_t c) {
    // Most characters are between the controls and NEL: one test passes them.
    if (static_cast<char16_t>(c - 0x0E) < 0x85 - 0x0E) return false;
    return static_cast<char16_t>(c - u'\n') <= 3 || c == u'\u0085' || (c | 1) == u'\u2029';
}

// The text as a grid cell holds it: without leading and trailing blanks and control characters,
// every kind of line break as CR LF. A part of text, or out when the line breaks change.
std::u16string_view GridCellText(std::u16string_view text, std::u16string& out) {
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

void SetGridCellText(grid::TStringGrid& grid, int32_t col, int32_t row, std::u16string_view text) {
    std::u16string out;
    grid.SetCells(col, row, GridCellText(text, out));
}

// A date and time as the grid shows a date value: m/d/yyyy, with h:mm:ss when it has a time.
std::u16string DateText(bool dates1904, double serial) {
    engine::TDateTimeParts p;
    if (!engine::TryDecodeDateTime(engine::DvrDateTime::FromOADate(dates1904, serial), p)) return {};
    std::u16string out =
        ExcelImportDecimal(p.Month) + u"/" + ExcelImportDecimal(p.Day) + u"/" + ExcelImportDecimal(p.Year);
    if (p.Hour || p.Minute || p.Second) {
        const auto two = [](int v) { return (v < 10 ? u"0" : u"") + ExcelImportDecimal(v); };
        out += u" " + ExcelImportDecimal(p.Hour) + u":" + two(p.Minute) + u":" + two(p.Second);
    }
    return out;
}

// An engine colour as a grid colour: automatic is no colour.
platform::TColor GridColor(TXlsFile& xls, const engine::TExcelColor& color) {
    if (color.IsAutomatic()) return platform::clNone;
    return engine::TExcelColor::ToUIColor(color, &xls).ToTColor();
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
        TCellValueKind Kind = TCellValueKind::Empty;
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

// Batches handed from the thread reading the workbook to the one filling the grid, a few at most
// waiting, their memory passed back for the next ones.
class TBatchPipe {
public:
    static constexpr size_t kWaiting = 4;
    // A batch to fill; null once the filling side gave up.
    std::unique_ptr<TRowBatch> Empty() {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FCancelled || FFull.size() < kWaiting; });
        if (FCancelled) return nullptr;
        if (FSpare.empty()) return std::make_unique<TRowBatch>();
        auto b = std::move(FSpare.back());
        FSpare.pop_back();
        return b;
    }
    void Put(std::unique_ptr<TRowBatch> b) {
        std::lock_guard lock(FMutex);
        FFull.push_back(std::move(b));
        FChanged.notify_all();
    }
    void Close() {
        std::lock_guard lock(FMutex);
        FClosed = true;
        FChanged.notify_all();
    }
    // The next filled batch; null when the reading side has closed and none waits.
    std::unique_ptr<TRowBatch> Next() {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FClosed || !FFull.empty(); });
        if (FFull.empty()) return nullptr;
        auto b = std::move(FFull.front());
        FFull.pop_front();
        FChanged.notify_all();
        return b;
    }
    void GiveBack(std::unique_ptr<TRowBatch> b) {
        std::lock_guard lock(FMutex);
        FSpare.push_back(std::move(b));
    }
    void Cancel() {
        std::lock_guard lock(FMutex);
        FCancelled = true;
        FChanged.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::unique_ptr<TRowBatch>> FFull;
    std::vector<std::unique_ptr<TRowBatch>> FSpare;
    bool FClosed = false, FCancelled = false;
};

// The grid cell that first took the text of each shared string (with an XF): the other cells
// showing it share that cell's stored text instead of reading, formatting and storing it again.
// A reader asks for a row's cells in column order before the grid takes any of them: a string
// met for the first time is noted then, so that the cells after it in the same row are copies of
// it too (a row of thousands of cells showing one long text holds it once). That needs the grid to
// take the first cell of the string, which it does unless it leaves out columns on the left.
class TSharedStringCells final : public TXlsFile::IKnownStrings {
public:
    explicit TSharedStringCells(bool withinRows) : FWithinRows(withinRows) {
        if (withinRows) Reserve(0);
    }
    bool Knows(const void* sharedString, int32_t xf) const override {
        if (FSlots.empty()) return false;
        FLast = Find(sharedString, xf);
        const TSlot& slot = FSlots[FLast];
        return slot.String && slot.Cell != kNone;
    }
    // Only strings are noted: a formula's or number's record asked about would fill the table
    // with keys no cell shares.
    void Met(const void* sharedString, int32_t xf) const override {
        // Noted only while there is room: reading never grows the table.
        if (!FWithinRows || FSlots.empty() || 2 * (FCount + 1) > FSlots.size()) return;
        const size_t i = Find(sharedString, xf);
        TSlot& slot = FSlots[i];
        if (slot.String) return;
        slot = {sharedString, xf, kNoted};
        ++FCount;
        FNoted.push_back(i);
    }
    // After the grid took the cells of a row: a string noted in it whose cell the grid did not take
    // (past its last column) is read again where it comes next.
    void EndRow() {
        for (const size_t noted : FNoted)
            if (FSlots[noted].Cell == kNoted) FSlots[noted].Cell = kNone;
        FNoted.clear();
    }
    // The cell holding the string's text; only for a string Knows (the one it was last asked).
    // Col is kNoCell when the grid did not take the row's first cell of the string.
    static constexpr int32_t kNoCell = -1;
    struct TFirstCell {
        int32_t Col, Row, Number;
    };
    TFirstCell Cell(const void* sharedString, int32_t xf) const {
        const TSlot& last = FSlots[FLast];
        const TSlot& slot = last.String == sharedString && last.XF == xf ? last : FSlots[Find(sharedString, xf)];
        if (slot.Cell == kNoted) return {kNoCell, 0, -1};
        const TGridCell& cell = FCells[slot.Cell];
        return {cell.Col, cell.Row, static_cast<int32_t>(slot.Cell)};
    }
    // Room for about this many strings without growing.
    void Reserve(size_t strings) {
        size_t slots = 1024;
        while (slots < 2 * strings)
            slots *= 2;
        if (slots > FSlots.size()) Grow(slots);
    }
    // The string's number (0 for the first string added, and so on); -1 when it was known already
    // or cannot be.
    int32_t Add(const void* sharedString, int32_t xf, int32_t col, int32_t row) {
        if (FCells.size() >= size_t(INT32_MAX)) return -1;
        size_t i = FSlots.empty() ? 0 : Find(sharedString, xf);
        // A string Knows noted, or one whose first cell the grid did not take, has its slot.
        if (FSlots.empty() || !FSlots[i].String) {
            if (2 * (FCount + 1) > FSlots.size()) {
                try {
                    Grow(std::max<size_t>(1024, FSlots.size() * 2));
                } catch (const std::bad_alloc&) {
                    // The strings known so far stay known; the cells of this one read their own text.
                    return -1;
                }
                i = Find(sharedString, xf);
            }
            FSlots[i] = {sharedString, xf, kNone};
            ++FCount;
        }
        TSlot& slot = FSlots[i];
        if (slot.Cell != kNoted && slot.Cell != kNone) return -1;
        try {
            FCells.push_back({col, row});
        } catch (const std::bad_alloc&) {
            return -1;
        }
        slot.Cell = static_cast<uint32_t>(FCells.size() - 1);
        return static_cast<int32_t>(slot.Cell);
    }

private:
    // A slot's Cell: the string's number (its place in FCells), or one of these.
    static constexpr uint32_t kNoted = UINT32_MAX - 1, kNone = UINT32_MAX;
    // The key and its state alone, so that asking touches one small slot; the cells the strings
    // are first shown in are apart, one for each string given one.
    struct TSlot {
        const void* String = nullptr;
        int32_t XF = 0;
        uint32_t Cell = kNone;
    };
    struct TGridCell {
        int32_t Col, Row;
    };
    // Open addressing, linear probing, at most half full: the slot of the key or the empty one
    // where it goes.
    static size_t Find(const std::vector<TSlot>& slots, const void* sharedString, int32_t xf) {
        const uint64_t key = reinterpret_cast<uintptr_t>(sharedString) ^ (uint64_t(uint32_t(xf)) << 48);
        const size_t mask = slots.size() - 1;
        // The product's top bits: every bit of the key moves them (the strings lie at a few fixed
        // distances apart, which its middle bits would crowd into runs of neighbouring slots).
        size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots.size())));
        while (slots[i].String && (slots[i].String != sharedString || slots[i].XF != xf))
            i = (i + 1) & mask;
        return i;
    }
    size_t Find(const void* sharedString, int32_t xf) const { return Find(FSlots, sharedString, xf); }
    // The larger table is filled before it replaces the old one: when it cannot be had, the old
    // one stays as it was.
    void Grow(size_t slots) {
        std::vector<TSlot> grown(slots);
        for (const TSlot& slot : FSlots)
            if (slot.String) grown[Find(grown, slot.String, slot.XF)] = slot;
        FSlots.swap(grown);
    }
    const bool FWithinRows;
    // Met notes the strings it meets first.
    mutable std::vector<TSlot> FSlots;
    mutable size_t FCount = 0; // slots taken
    std::vector<TGridCell> FCells;
    // The slot Knows found last, and those Met noted in the row being read.
    mutable size_t FLast = 0;
    mutable std::vector<size_t> FNoted;
};

// A row's stored cells (count of them, in column order, the row's texts read) into the batch as
// the grid takes them: each cell's text, or the grid cell that holds the same shared string with
// the same XF. shown gives the text of a cell that shows another than its stored text (null for
// none). The last column taken; 0 when none is.
template <class F>
int32_t BatchRow(TRowBatch& batch, const std::vector<TXlsFile::TRowCell>& stored, int32_t count, int32_t row,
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
        const TXlsFile::TRowCell& cell = stored[static_cast<size_t>(i)];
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
        if (cell.Value.Kind() == TCellValueKind::Empty) continue;
        taken = cell.Col;
        if (const std::u16string* text = shown(cell)) {
            addText(gc, *text);
        } else {
            addText(gc, cell.Text);
            // The grid takes the batch's rows in order: this cell holds the text before any copy of it.
            if (known && cell.SharedString) batch.Cells.back().Shared = known->Add(cell.SharedString, cell.XF, gc, gr);
        }
        TRowBatch::TCellOut& out = batch.Cells.back();
        out.XF = cell.XF;
        const TCellValue& value = cell.Value;
        const TCellValue result = value.Kind() == TCellValueKind::Formula
                                      ? TCellValue::FromSingleFormulaValue(value.FormulaResult())
                                      : TCellValue();
        const TCellValue& shownValue = value.Kind() == TCellValueKind::Formula ? result : value;
        out.Kind = shownValue.Kind();
        switch (out.Kind) {
        case TCellValueKind::Number:
            out.Number = shownValue.AsNumber();
            break;
        case TCellValueKind::Boolean:
            out.Number = shownValue.AsBoolean() ? 1 : 0;
            break;
        case TCellValueKind::Error:
            out.Number = shownValue.AsError();
            break;
        default:
            break;
        }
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

// The texts of the rows read with the file, measured into column widths on the reading thread as
// each row is read into its batch (by the grid's rows: the first row apart, the widths' own rows
// from 1 on). A row's own texts go in together, its characters added up once. The texts of the
// cells others copy are kept for the copies: a copy costs a comparison in a column no narrower
// than its text's bound, and each such text is measured once at most.
class TRowMeasure {
public:
    explicit TRowMeasure(grid::TColumnWidths& widths) : FWidths(widths) {}
    TRowMeasure(const TRowMeasure&) = delete;
    TRowMeasure& operator=(const TRowMeasure&) = delete;

    // The batch's cells from firstCell on, its characters from firstChar on: the grid row gr.
    void Row(const TRowBatch& batch, size_t firstCell, size_t firstChar, int32_t gr) {
        if (FFailed) return;
        try {
            Measure(batch, firstCell, firstChar, gr);
        } catch (const std::logic_error&) {
            // More texts than are kept (or kept out of order): the measuring stops, and whoever
            // takes the cells sizes the columns. Out of memory is the read's error.
            FFailed = true;
        }
    }
    // True when the widths stand for every text given.
    bool Measured() const { return !FFailed && FWidths.Measured(); }

private:
    void Measure(const TRowBatch& batch, size_t firstCell, size_t firstChar, int32_t gr) {
        // Texts past these are kept no more: the columns are sized from the grid afterwards.
        constexpr size_t kMostKeptChars = size_t(1) << 24;
        const std::u16string_view record = std::u16string_view(batch.Chars).substr(firstChar);
        FTexts.clear();
        FKeptTexts.clear();
        for (size_t c = firstCell; c < batch.Cells.size(); ++c) {
            const TRowBatch::TCellOut& out = batch.Cells[c];
            if (out.FromCol >= 0) {
                if (out.Shared < 0 || static_cast<size_t>(out.Shared) >= FKept.size())
                    throw std::logic_error("copy of a text not kept");
                TKept& kept = FKept[static_cast<size_t>(out.Shared)];
                if (kept.Length > 0)
                    FWidths.AddRepeated(gr, out.Col, std::u16string_view(FKeptChars).substr(kept.At, kept.Length),
                                        kept.Found);
                continue;
            }
            const size_t at = out.Start - firstChar;
            if (out.Shared >= 0) {
                if (FKeptChars.size() + out.Length > kMostKeptChars || static_cast<size_t>(out.Shared) != FKept.size())
                    throw std::length_error("texts kept out of order or too many");
                FKept.push_back({FKeptChars.size(), out.Length, {}});
                FKeptChars.append(record.substr(at, out.Length));
                if (out.Length > 0) FKeptTexts.push_back({FTexts.size(), FKept.size() - 1});
            }
            if (out.Length > 0) FTexts.push_back({out.Col, false, at, out.Length});
        }
        if (FTexts.empty()) return;
        // The bounds the row's sums find for the texts kept spare adding them up again for a copy.
        FBounds.assign(FTexts.size(), grid::TColumnWidths::TRepeated::kNotYet);
        FWidths.AddRow(gr, record, {}, FTexts, FBounds.data());
        for (const auto& [text, kept] : FKeptTexts)
            FKept[kept].Found.Bound = FBounds[text];
    }

    // A kept text: where in FKeptChars, and what the widths found of it.
    struct TKept {
        size_t At, Length;
        grid::TColumnWidths::TRepeated Found;
    };
    grid::TColumnWidths& FWidths;
    std::vector<grid::TColumnWidths::TText> FTexts;
    // The row's texts kept (by their place in FTexts and in FKept), and the bounds found of its texts.
    std::vector<std::pair<size_t, size_t>> FKeptTexts;
    std::vector<int32_t> FBounds;
    // The texts of the cells others may copy, by their shared text's number.
    std::vector<TKept> FKept;
    std::u16string FKeptChars;
    bool FFailed = false;
};

// Whether saving the grid might read a text as something other than that text: typing reads
// numbers and dates only in texts with a digit, the Boolean words, and a formula in a text that
// begins with "=" or "{"; a text with "<" and ">" is taken as HTML. Holding a text that typing
// would have kept a text anyway changes nothing but spares its typing.
bool MayBeTypedAsValue(std::u16string_view text) {
    if (text.empty()) return false;
    if (text[0] == u'=' || text[0] == u'{') return true;
    if (text.find(u'<') != std::u16string_view::npos && text.find(u'>') != std::u16string_view::npos) return true;
    // Nothing longer is read as a number or a date.
    if (text.size() > 255) return false;
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) return true;
    const auto isWord = [text](std::u16string_view word) {
        return text.size() == word.size() &&
               std::equal(text.begin(), text.end(), word.begin(), [](char16_t a, char16_t b) {
                   return (a >= u'a' && a <= u'z' ? static_cast<char16_t>(a - 32) : a) == b;
               });
    };
    return isWord(u"TRUE") || isWord(u"FALSE");
}

// Whether typing the text a value shows gives the value back, so that it need not be held: a whole
// number of up to ten digits in General shows as its digits, whatever the culture.
bool TypingGivesBack(const grid::TCellNumber& held) {
    return held.Kind == grid::TCellNumber::TKind::Number && held.Format == 0 && std::abs(held.Number) < 1e10 &&
           held.Number == std::trunc(held.Number);
}

// The number of the cell XF's number format, as the grid holds it beside a value.
uint32_t HeldFormatId(TXlsFile& xls, int32_t xf, const std::u16string& format) {
    return grid::CellNumberFormatId(format, xls.IsOwnNumberFormat(std::max(xf, 0)));
}

// What saving the grid writes for the cells the import read from the finished workbook: each value
// (a formula's result) held beside the text its cell shows, with its format's number.
class TImportedValues {
public:
    TImportedValues(TXlsFile& xls, grid::TCellValues& values)
        : FXls(xls), FValues(values), FDates1904(xls.GetDates1904()) {}

    // The cell (grid column gc, row gr) shows text for value, stored with the XF. A formula is
    // given by its result.
    void Set(const TCellValue& value, int32_t xf, int32_t gc, int32_t gr, std::u16string_view text) {
        using TKind = grid::TCellNumber::TKind;
        const TCellValueKind kind = value.Kind();
        if (kind != TCellValueKind::Number && kind != TCellValueKind::StringValue && kind != TCellValueKind::Boolean &&
            kind != TCellValueKind::Error)
            return;
        if (text.empty()) return;
        // Most texts are typed back as the same text: only those typing might read as
        // something else are held.
        if (kind == TCellValueKind::StringValue) {
            bool held;
            if (text.size() <= 64) {
                held = MayBeTypedAsValue(text);
            } else {
                TLongText& known = FLongTexts[(reinterpret_cast<uintptr_t>(text.data()) >> 4) % FLongTexts.size()];
                if (known.Data != text.data() || known.Size != text.size())
                    known = {text.data(), text.size(), MayBeTypedAsValue(text)};
                held = known.Held;
            }
            if (held) FValues.Set(gc, gr, {0, 0, TKind::Text}, text);
            return;
        }
        const int64_t key = int64_t(xf) * 2 + (kind == TCellValueKind::Number);
        auto found = FShownBy.find(key);
        if (found == FShownBy.end()) {
            const std::u16string format = FXls.GetFormat(std::max(xf, 0)).Format;
            bool hasDate = false, hasTime = false;
            if (kind == TCellValueKind::Number) {
                engine::TUIColor color = engine::TUIColor::Empty();
                engine::FormatValueRichWithFlags(value, format, color, hasDate, hasTime);
            }
            found = FShownBy.emplace(key, TShown{HeldFormatId(FXls, xf, format), hasDate}).first;
        }
        grid::TCellNumber held{0, found->second.Format, TKind::Number};
        switch (kind) {
        case TCellValueKind::Number:
            held.Number = FDates1904 && found->second.Date ? value.AsNumber() + 1462 : value.AsNumber();
            break;
        case TCellValueKind::Boolean:
            held.Kind = TKind::Boolean;
            held.Number = value.AsBoolean() ? 1 : 0;
            break;
        default:
            held.Kind = TKind::Error;
            held.Number = value.AsError();
            break;
        }
        if (!TypingGivesBack(held)) FValues.Set(gc, gr, held, text);
    }

private:
    TXlsFile& FXls;
    grid::TCellValues& FValues;
    const bool FDates1904;
    // By XF and whether the value is a number: the format's number, and whether it shows a number
    // as a date (a date of the 1904 system is kept as the 1900 system's serial of the same day, the
    // system a new workbook uses).
    struct TShown {
        uint32_t Format;
        bool Date;
    };
    std::unordered_map<int64_t, TShown> FShownBy;
    // Of a long text many cells share (the grid holds it once), whether it is held.
    struct TLongText {
        const char16_t* Data = nullptr;
        size_t Size = 0;
        bool Held = false;
    };
    std::array<TLongText, 64> FLongTexts{};
};

// The values of the cells read with the file, recorded from the batches as the grid takes their
// texts, as ImportValues holds them once the grid has the texts: what saving the grid writes for
// them. Until the finished workbook gives the format of each XF, a value's format is its
// XF + 1.
class TReadValues {
public:
    // The batch's cells from firstCell to endCell, the grid row gr, as BatchRow took them.
    void Row(const TRowBatch& batch, size_t firstCell, size_t endCell, int32_t gr) {
        if (FFailed) return;
        try {
            Record(batch, firstCell, endCell, gr);
        } catch (const std::logic_error&) {
            // The cells do not pair with the row's: the values are taken from the finished workbook.
            FFailed = true;
        }
    }
    // False when the values could not be recorded, or were given up.
    bool Recorded() const { return !FFailed; }
    // The values will not stand (the import reads them from the finished workbook): no more are
    // recorded, and those recorded are let go.
    void GiveUp() {
        FFailed = true;
        FValues.Clear();
        FShared = {};
    }

    // The values, each with its format's number (CellNumberFormat) and, in a 1904 workbook, a number
    // its XF shows as a date moved to the 1900 system's serial of the same day.
    grid::TCellValues Take(TXlsFile& xls);

private:
    void Record(const TRowBatch& batch, size_t firstCell, size_t endCell, int32_t gr) {
        using TKind = grid::TCellNumber::TKind;
        if (endCell > batch.Cells.size()) throw std::logic_error("a row's values past its cells");
        for (size_t c = firstCell; c < endCell; ++c) {
            const TRowBatch::TCellOut& out = batch.Cells[c];
            if (out.FromCol >= 0) {
                // A shared string's copy shows the text of the cell it copies.
                if (out.Shared >= 0 && static_cast<size_t>(out.Shared) < FShared.size() &&
                    FShared[static_cast<size_t>(out.Shared)].Held)
                    FValues.SetHashed(out.Col, gr, {0, 0, TKind::Text}, FShared[static_cast<size_t>(out.Shared)].Hash);
                continue;
            }
            const std::u16string_view text = std::u16string_view(batch.Chars).substr(out.Start, out.Length);
            if (out.Kind == TCellValueKind::StringValue) {
                const bool held = MayBeTypedAsValue(text);
                if (out.Shared >= 0) {
                    if (static_cast<size_t>(out.Shared) >= FShared.size())
                        FShared.resize(static_cast<size_t>(out.Shared) + 1);
                    FShared[static_cast<size_t>(out.Shared)] = {held, held ? grid::TCellValues::TextHash(text) : 0};
                }
                if (held) FValues.Set(out.Col, gr, {0, 0, TKind::Text}, text);
                continue;
            }
            if (text.empty()) continue;
            grid::TCellNumber held{out.Number, static_cast<uint32_t>(std::max(out.XF, -1) + 1), TKind::Number};
            switch (out.Kind) {
            case TCellValueKind::Number:
                // The first number of an XF decides whether the XF shows numbers as dates.
                if (FirstOf(held.Format, kNumber)) FFirstNumbers.emplace(held.Format, held.Number);
                break;
            case TCellValueKind::Boolean:
                held.Kind = TKind::Boolean;
                if (FirstOf(held.Format, kOther)) FOtherXFs.push_back(held.Format);
                break;
            case TCellValueKind::Error:
                held.Kind = TKind::Error;
                if (FirstOf(held.Format, kOther)) FOtherXFs.push_back(held.Format);
                break;
            default:
                continue;
            }
            FValues.Set(out.Col, gr, held, text);
        }
    }

    // Whether this is the first value of the kind (kNumber or kOther) that the XF + 1 shows. A sheet
    // holds few XFs: they are marked in a table, those past its bound in a set.
    static constexpr uint8_t kNumber = 1, kOther = 2;
    bool FirstOf(uint32_t xf, uint8_t kind) {
        constexpr uint32_t kTable = uint32_t(1) << 16;
        if (xf < kTable) {
            if (xf >= FMet.size()) FMet.resize(std::min(kTable, std::max<uint32_t>(64, 2 * xf)));
            if (FMet[xf] & kind) return false;
            FMet[xf] |= kind;
            return true;
        }
        return FMetBeyond.insert(uint64_t(xf) * 4 + kind).second;
    }

    grid::TCellValues FValues;
    // By XF + 1: the first number the XF shows, and the XFs that show Booleans or errors.
    std::unordered_map<uint32_t, double> FFirstNumbers;
    std::vector<uint32_t> FOtherXFs;
    std::vector<uint8_t> FMet;
    std::unordered_set<uint64_t> FMetBeyond;
    // By a shared string's number (the cells that copy it show the same text): whether its text
    // is held, and the text's hash.
    struct TSharedText {
        bool Held = false;
        uint32_t Hash = 0;
    };
    std::vector<TSharedText> FShared;
    bool FFailed = false;
};

grid::TCellValues TReadValues::Take(TXlsFile& xls) {
    struct TShown {
        uint32_t Format = 0;
        bool Date = false;
    };
    // By XF + 1, as FirstOf marks them.
    std::vector<TShown> shownBy;
    std::unordered_map<uint32_t, TShown> shownBeyond;
    const auto note = [&](uint32_t xfPlusOne, const double* number) {
        const int32_t xf = std::max(static_cast<int32_t>(xfPlusOne) - 1, 0);
        const std::u16string format = xls.GetFormat(xf).Format;
        bool hasDate = false, hasTime = false;
        if (number) {
            engine::TUIColor color = engine::TUIColor::Empty();
            engine::FormatValueRichWithFlags(TCellValue(*number), format, color, hasDate, hasTime);
        }
        const TShown shown{HeldFormatId(xls, xf, format), hasDate};
        if (xfPlusOne < FMet.size()) {
            if (xfPlusOne >= shownBy.size()) shownBy.resize(FMet.size());
            shownBy[xfPlusOne] = shown;
        } else {
            shownBeyond[xfPlusOne] = shown;
        }
    };
    for (const uint32_t xf : FOtherXFs)
        note(xf, nullptr);
    // A number's XF shows it as a date or not.
    for (const auto& [xf, first] : FFirstNumbers)
        note(xf, &first);
    const bool dates1904 = xls.GetDates1904();
    FValues.ForEachValue([&](grid::TCellNumber& n) {
        if (n.Kind == grid::TCellNumber::TKind::Text) return true;
        const TShown& shown = n.Format < shownBy.size() ? shownBy[n.Format] : shownBeyond.at(n.Format);
        n.Format = shown.Format;
        if (dates1904 && shown.Date && n.Kind == grid::TCellNumber::TKind::Number) n.Number += 1462;
        return !TypingGivesBack(n);
    });
    return std::move(FValues);
}

// A formula cell taken with the result the file stores (1-based row and column); its number, when
// the result is one.
using TTakenFormula = engine::TRowsReadAhead::TTakenFormula;

} // namespace

struct TGridExcelImport::TEarlyCells {
    grid::TStringGrid Grid; // only its cells count
    int32_t Sheet = 0;      // 1-based
    bool Dates1904 = false, HideZeros = false;
    // The last row and column holding a cell taken (1-based, 0 for none).
    int32_t LastRow = 0, LastCol = 0;
    // The import's widths stand for every text of the grid.
    bool Measured = false;
    // Formula cells taken with the results the file stores in a workbook that calculates once
    // read: the import shows their new results instead.
    std::vector<TTakenFormula> Formulas;
    // The cells' values, recorded as they were read.
    TReadValues Values;
};

void TGridExcelImport::SetStringGrid(grid::TStringGrid* grid) {
    FStringGrid = grid;
    if (grid) FGridWorkbook = nullptr;
}

void TGridExcelImport::SetGridWorkbook(grid::TGridWorkbook* view) {
    FGridWorkbook = view;
    if (view) FStringGrid = nullptr;
}

void TGridExcelImport::ImportFile(const std::u16string& FileName, const std::u16string& SheetName) {
    ImportFileKeepingWorkbook(FileName, SheetName);
}

std::shared_ptr<void> TGridExcelImport::ImportFileKeepingWorkbook(const std::u16string& FileName,
                                                                  const std::u16string& SheetName) {
    FReadWidthsHold = false;
    FLost.clear();
    const engine::TFileReadCount counting(FBytesRead);
    const TRecoveredItems lost;
    auto workbook = std::make_shared<TXlsFile>();
    TXlsFile& xls = *workbook;
    // A workbook another program wrote shows what it holds even where this engine cannot read
    // every part of it (a formula it does not parse keeps its stored result).
    xls.RecoveryMode = true;
    const TImportOptions& o = ImportOptions;
    // The sheet's cells are read as the file is: what else the import takes comes once the
    // workbook is read.
    std::unique_ptr<TEarlyCells> early;
    if (SheetName.empty() && FStringGrid && !FGridWorkbook && o.ClearCells && o.ResizeGrid && !o.CellFormatting &&
        !o.LockedCellsAsReadonly && !o.IgnoreNumericFormat && !o.Comments && !o.Html &&
        std::thread::hardware_concurrency() > 1)
        early = OpenReadingAhead(xls, FileName);
    else
        xls.OpenFileDefault(FileName);
    struct TEarlyScope {
        TEarlyCells*& Early;
        ~TEarlyScope() { Early = nullptr; }
    } earlyScope{FEarly};
    FEarly = early.get();
    // Formulas whose results the file does not hold (writers that leave calculating to the
    // reader) are calculated, as a spreadsheet program does when it opens the file: the grid
    // shows their values, not a stored 0 or nothing. A file with its results is not calculated.
    xls.Recalc(false);
    if (!SheetName.empty()) xls.SetActiveSheetByName(SheetName);
    Import(xls);
    if (FGridWorkbook && FGridWorkbook->SheetCount() > 0) {
        const int32_t tab = ImportOptions.ActiveSheet ? xls.GetActiveSheetIndex() - 1 : 0;
        if (tab >= 0 && tab < FGridWorkbook->SheetCount()) FGridWorkbook->SetActiveSheet(tab);
    }
    FLost = lost.Summary();
    return workbook;
}

std::unique_ptr<TGridExcelImport::TEarlyCells> TGridExcelImport::OpenReadingAhead(TXlsFile& xls,
                                                                                  const std::u16string& fileName) {
    const TLocationOptions& lo = LocationOptions;
    const bool formulaResults = !ImportOptions.Formulas;
    // A workbook the program calculates once read shows new results; else only a load that asks
    // for a calculation (the watch tells) does. Where the stored results stand, the places of the
    // formulas taken with them are not kept: a big sheet's formula column would cost 16 bytes a
    // cell for nothing.
    const bool programCalculates =
        xls.Recalculation().GetRecalcMode() != engine::TRecalcMode::WhenNeeded || xls.LinkedWorkbooks;
    engine::TRowsReadAhead watch;
    std::exception_ptr loadError;
    platform::TPoolTask loader;
    try {
        loader = platform::StartOnPool([&, lost = TRecoveredItems::Current()] {
            const TRecoveredItems::TCarried carried(lost);
            const engine::TRowsReadAhead::TLoading loading(watch);
            const engine::TFileReadCount counting(FBytesRead);
            try {
                xls.OpenFileDefault(fileName);
            } catch (...) {
                loadError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        xls.OpenFileDefault(fileName);
        return nullptr;
    }
    auto early = std::make_unique<TEarlyCells>();
    // The reading side's until it is joined: whether every published row was read, and the
    // extent of what was taken.
    bool plain = true;
    int32_t lastRow = 0, lastCol = 0;
    std::vector<TTakenFormula> formulasTaken;
    bool takenUnkept = false;
    TSharedStringCells shared(lo.XlsStartCol() == 1);
    TBatchPipe pipe;
    // Their texts measured as they are read, when the import sizes the columns.
    std::optional<TRowMeasure> measure;
    if (FReadWidths) measure.emplace(*FReadWidths);
    // Recorded on this side, as the grid takes the batches: the reading side has enough to do. A
    // formula taken to be brought up to date holds its stored result until it is.
    TReadValues values;
    const auto readRows = [&] {
        std::vector<TXlsFile::TRowCell> stored;
        int32_t next = lo.XlsStartRow() - 1; // 0-based
        for (bool more = true; more && plain;) {
            const int32_t published = watch.Wait(next, more);
            if (watch.Spoiled() || (!more && !watch.Began())) plain = false;
            while (plain && next < published) {
                std::unique_ptr<TRowBatch> batch = pipe.Empty();
                if (!batch) {
                    plain = false;
                    break;
                }
                batch->Clear(next + 1);
                const engine::TRowsReadAhead::TReading reading(watch);
                if (!reading.Valid()) plain = false;
                const bool keepTaken = programCalculates || !watch.ResultsStand();
                takenUnkept |= !keepTaken;
                for (const int32_t last = std::min(published, next + 512); plain && next < last; ++next) {
                    const int32_t count =
                        watch.RowCells(next, stored, &shared, formulaResults, keepTaken ? &formulasTaken : nullptr);
                    if (count < 0) {
                        plain = false;
                        break;
                    }
                    const size_t firstCell = batch->Cells.size(), firstChar = batch->Chars.size();
                    const int32_t taken = BatchRow(*batch, stored, count, next + 1, lo, INT32_MAX, &shared,
                                                   [](const TXlsFile::TRowCell&) { return nullptr; });
                    if (measure) measure->Row(*batch, firstCell, firstChar, lo.GridRow(next + 1));
                    if (taken > 0) {
                        lastRow = next + 1;
                        lastCol = std::max(lastCol, taken);
                    }
                }
                pipe.Put(std::move(batch));
            }
        }
    };
    // An error of the reading side or of the grid's side is the file's error, raised once both
    // sides and the load have ended (the load's own error first).
    std::exception_ptr readError, fillError;
    platform::TPoolTask reader;
    try {
        reader = platform::StartOnPool([&] {
            try {
                readRows();
            } catch (...) {
                plain = false;
                readError = std::current_exception();
            }
            // The load goes on undisturbed: it waits for nobody.
            watch.Cancel();
            pipe.Close();
        });
    } catch (const std::system_error&) {
        plain = false;
        watch.Cancel();
        pipe.Close();
    }
    // The batches' rows into the early grid, as the import puts them into its grid.
    try {
        while (std::unique_ptr<TRowBatch> batch = pipe.Next()) {
            for (size_t k = 0, first = 0; k < batch->RowEnds.size(); first = batch->RowEnds[k++])
                values.Row(*batch, first, batch->RowEnds[k], lo.GridRow(batch->FirstRow + static_cast<int32_t>(k)));
            FillRows(early->Grid, *batch, lo, [&](int32_t r) {
                if (!OnProgress) return;
                TExportProgressEventArgs args =
                    TExportProgressEventArgs::Create(FSheetNum, FSheetTot, r - lo.XlsStartRow(), r - lo.XlsStartRow());
                OnProgress(this, args);
            });
            pipe.GiveBack(std::move(batch));
        }
    } catch (...) {
        fillError = std::current_exception();
        watch.Cancel();
        pipe.Cancel();
        early.reset();
    }
    reader.Wait();
    loader.Wait();
    if (loadError) std::rethrow_exception(loadError);
    if (readError) std::rethrow_exception(readError);
    if (fillError) std::rethrow_exception(fillError);
    if (!early || !plain || watch.Spoiled() || !watch.Began()) return nullptr;
    early->Sheet = watch.BeganSheet() + 1;
    early->Dates1904 = watch.Dates1904();
    early->HideZeros = watch.HideZeros();
    early->LastRow = lastRow;
    early->LastCol = lastCol;
    early->Measured = measure && measure->Measured();
    early->Values = std::move(values);
    // A workbook that calculates once read shows its formulas' new results, not the stored ones:
    // the import brings those cells up to date once it is calculated.
    if (xls.Recalculation().GetNeedsRecalc() ||
        xls.Recalculation().GetRecalcMode() != engine::TRecalcMode::WhenNeeded || xls.LinkedWorkbooks) {
        // Not expected (the load asked for no calculation): the cells come from the finished workbook.
        if (takenUnkept) return nullptr;
        early->Formulas = std::move(formulasTaken);
    }
    return early;
}

void TGridExcelImport::Import(TXlsFile& xls) {
    if (!FStringGrid && !FGridWorkbook) throw grid::EGridError(u"There is no StringGrid attached.");
    const int32_t active = xls.GetActiveSheetIndex();
    FSheetTot = xls.GetSheetCount();
    // The workbook's active sheet is set back once every sheet is read; a failed import raises
    // its error and leaves it where the failure was.
    if (!FGridWorkbook) {
        ImportSheet(xls, *FStringGrid);
        FStringGrid->VAlignment = grid::TVAlignment::vtaBottom;
        xls.SetActiveSheetIndex(active);
        return;
    }
    grid::TGridWorkbook& view = *FGridWorkbook;
    if (view.SheetCount() > 0) view.SetActiveSheet(0);
    if (ImportOptions.ClearCells)
        while (view.SheetCount() > 0)
            view.RemoveSheet(0);
    int32_t k = 0;
    for (int32_t s = 1; s <= FSheetTot; ++s) {
        xls.SetActiveSheetIndex(s);
        // Visibility: 0 hidden, 1 very hidden, 2 visible.
        if (!ImportOptions.HiddenSheets && xls.GetActiveSheetVisibility() != 2) continue;
        FSheetNum = s;
        // With the tabs kept, the k-th sheet goes into the k-th tab; a new tab is added each time.
        view.AddSheet(xls.GetSheetName(s));
        view.SetActiveSheet(k);
        view.SetSheetName(k, xls.GetSheetName(s));
        ImportSheet(xls, view.Grid());
        view.Grid().VAlignment = grid::TVAlignment::vtaBottom;
        ++k;
    }
    xls.SetActiveSheetIndex(active);
}

void TGridExcelImport::ImportSheet(TXlsFile& xls, grid::TStringGrid& grid) {
    const TImportOptions& o = ImportOptions;
    const TLocationOptions& lo = LocationOptions;
    const double z = (FZoom >= 1 ? FZoom : xls.GetSheetZoom()) / 100.0;
    const TGridExcelUnits units(xls);

    if (o.ClearCells) grid.ClearAll();
    if (o.PrintOptions) {
        grid.PrintSettings.Landscape = xls.GetPrintLandscape();
        grid.PrintSettings.Centered = xls.GetPrintHCentered();
    }
    int32_t lastRow = xls.GetRowCountOnSheet(xls.GetActiveSheetIndex());
    int32_t lastCol = xls.GetColCountOnSheet(xls.GetActiveSheetIndex(), false);
    if (o.ResizeGrid) {
        const int32_t footer = grid.FixedFooters() >= 1 ? grid.FixedFooters() : 0;
        const int32_t rightCols = grid.FixedRightCols() >= 1 ? grid.FixedRightCols() : 0;
        const int64_t rows = static_cast<int64_t>(lastRow) - lo.XlsStartRow() + 1 + lo.GridStartRow();
        const int64_t cols = static_cast<int64_t>(lastCol) - lo.XlsStartCol() + 1 + lo.GridStartCol();
        if (grid.FixedRows() < rows)
            grid.SetRowCount(static_cast<int32_t>(std::min<int64_t>(rows + footer, INT32_MAX)));
        if (grid.FixedCols() < cols)
            grid.SetColCount(static_cast<int32_t>(std::min<int64_t>(cols + rightCols, INT32_MAX)));
    }
    if (o.CellSizes) {
        grid.SetDefaultRowHeight(units.RowHeightToPixels(xls.GetDefaultRowHeight(), z, grid));
        grid.SetDefaultColWidth(units.ColWidthToPixels(xls.GetDefaultColWidth(), z, grid));
    }
    // The cells read with the file are those of this sheet, read as below, where nothing the
    // finished workbook holds would change them.
    const bool earlyFits = FEarly && &grid == FStringGrid && FEarly->Sheet == xls.GetActiveSheetIndex() &&
                           FEarly->Dates1904 == xls.GetDates1904() && FEarly->HideZeros == xls.GetHideZeroValues() &&
                           xls.GetMergedCellCount() == 0 && (!o.Images || xls.GetImageCount() == 0);
    if (o.Images) ImportImages(xls, grid, z);
    lastRow = static_cast<int32_t>(
        std::min<int64_t>(lastRow, static_cast<int64_t>(grid.RowCount()) - 1 + lo.XlsStartRow() - lo.GridStartRow()));
    lastCol = static_cast<int32_t>(
        std::min<int64_t>(lastCol, static_cast<int64_t>(grid.ColCount()) - 1 + lo.XlsStartCol() - lo.GridStartCol()));

    // Row and column sizes and row colours.
    for (int32_t r = lo.XlsStartRow(); r <= lastRow; ++r) {
        const int32_t gr = lo.GridRow(r);
        if (o.CellSizes) grid.SetRowHeights(gr, units.RowHeightToPixels(xls.GetRowHeight(r), z, grid));
        if (o.CellFormatting && xls.GetRowXF(r) != -1) {
            const TDvrFormat f = xls.GetFormat(xls.GetRowXF(r));
            grid.SetRowColor(gr, f.FillPattern.Pattern == engine::TDvrPatternStyle::Solid
                                     ? GridColor(xls, f.FillPattern.FgColor)
                                     : platform::clWhite);
            grid.SetRowFontColor(gr, GridColor(xls, f.Font.Color));
        }
    }
    if (o.CellSizes)
        for (int32_t c = lo.XlsStartCol(); c <= lastCol; ++c)
            grid.SetColWidths(lo.GridCol(c), units.ColWidthToPixels(xls.GetColWidth(c), z, grid));

    const bool needFormat = o.CellFormatting || o.LockedCellsAsReadonly || o.IgnoreNumericFormat;
    const bool early =
        earlyFits && FEarly->LastRow <= lastRow && FEarly->LastCol <= lastCol && !needFormat && !o.Comments && !o.Html;
    const bool anyMerged = xls.GetMergedCellCount() > 0;
    const bool dates1904 = xls.GetDates1904();
    const int32_t sheet = xls.GetActiveSheetIndex();
    // The text a cell holding the value with the XF puts into the grid.
    const auto cellText = [&](int32_t r, int32_t c, const TCellValue& value, int32_t xf) -> std::u16string {
        if (o.Formulas && value.Kind() == TCellValueKind::Formula) return value.FormulaText();
        if (o.Html) return xls.GetCellAsHtml(r, c, engine::THtmlVersion::Html4, false);
        engine::TUIColor color;
        return xls.GetFormattedValueTextOnSheet(sheet, value, xf, color);
    };
    // Without formats to apply, an empty cell leaves nothing in the grid unless it starts a merged
    // range: the rows no merged range meets are read by the cells they store. (A row either side
    // of a range counts as met too: reading it cell by cell gives the same.)
    std::vector<int32_t> mergedRows; // from row lo.XlsStartRow() - 1 on: how many merged ranges meet it
    if (!needFormat && anyMerged && lastRow >= lo.XlsStartRow()) {
        const int64_t first = lo.XlsStartRow() - 1;
        mergedRows.assign(static_cast<size_t>(lastRow - first + 3), 0);
        const auto slot = [&](int64_t row) {
            return static_cast<size_t>(std::clamp<int64_t>(row - first, 0, lastRow - first + 2));
        };
        for (int32_t i = 1; i <= xls.GetMergedCellCount(); ++i) {
            const engine::TXlsCellRange m = xls.GetMergedCell(i);
            ++mergedRows[slot(static_cast<int64_t>(m.Top) - 1)];
            --mergedRows[slot(static_cast<int64_t>(m.Bottom) + 2)];
        }
        for (size_t k = 1; k < mergedRows.size(); ++k)
            mergedRows[k] += mergedRows[k - 1];
    }
    const auto storedOnly = [&](int32_t r) {
        return !needFormat && (!anyMerged || mergedRows[static_cast<size_t>(r - (lo.XlsStartRow() - 1))] == 0);
    };
    // A row a merged range meets changes the grid only where it stores a cell or a range starts:
    // those columns alone are read (a damaged file may spread one range over every row of a wide
    // sheet). The ranges' top-left corners, by row and column.
    std::vector<std::pair<int32_t, int32_t>> mergedStarts;
    if (anyMerged) {
        for (int32_t i = 1; i <= xls.GetMergedCellCount(); ++i) {
            const engine::TXlsCellRange m = xls.GetMergedCell(i);
            mergedStarts.emplace_back(m.Top, m.Left);
        }
        std::sort(mergedStarts.begin(), mergedStarts.end());
    }
    // With formats, the cells the sheet does not store show the format of their row, else of their
    // column, else the default one: the grid takes those as looks of blocks once the cells read
    // one by one have theirs. Read one by one besides the stored cells and the merged ranges'
    // corners: cells that hold a look already (a picture's, or one the grid kept) and those a
    // table or conditional format may show otherwise, by row and column.
    const bool blockLooks = o.CellFormatting || o.LockedCellsAsReadonly;
    std::vector<std::pair<int32_t, int32_t>> ownCells;
    if (needFormat && lastRow >= lo.XlsStartRow() && lastCol >= lo.XlsStartCol()) {
        const auto inside = [&](int64_t r, int64_t c) {
            return r >= lo.XlsStartRow() && r <= lastRow && c >= lo.XlsStartCol() && c <= lastCol;
        };
        if (blockLooks)
            for (const auto& [gc, gr] : grid.CellsWithProperties()) {
                const int64_t r = int64_t(gr) - lo.GridStartRow() + lo.XlsStartRow();
                const int64_t c = int64_t(gc) - lo.GridStartCol() + lo.XlsStartCol();
                if (inside(r, c)) ownCells.emplace_back(static_cast<int32_t>(r), static_cast<int32_t>(c));
            }
        // Ranges over the used area, cut to it; past a bound (a damaged file's range over the
        // whole sheet) the empty cells of the rest show their own format alone.
        std::vector<engine::TXlsCellRange> shown;
        for (int32_t i = 1; i <= xls.GetTableCount(); ++i)
            shown.push_back(xls.GetTableRange(i));
        for (int32_t i = 1; i <= xls.GetConditionalFormatCount(); ++i) {
            try {
                for (const engine::TXlsCellRange& range : xls.GetConditionalFormatRanges(i))
                    shown.push_back(range);
            } catch (const engine::Exception&) {
                // A format whose rules do not read back shows nothing on empty cells.
            }
        }
        constexpr int64_t kMostShownCells = int64_t(1) << 20;
        int64_t budget = kMostShownCells;
        for (const engine::TXlsCellRange& range : shown) {
            const int32_t top = std::max(range.Top, lo.XlsStartRow()), bottom = std::min(range.Bottom, lastRow);
            const int32_t left = std::max(range.Left, lo.XlsStartCol()), right = std::min(range.Right, lastCol);
            if (top > bottom || left > right) continue;
            budget -= (int64_t(bottom) - top + 1) * (int64_t(right) - left + 1);
            if (budget < 0) break;
            for (int32_t r = top; r <= bottom; ++r)
                for (int32_t c = left; c <= right; ++c)
                    ownCells.emplace_back(r, c);
        }
        std::sort(ownCells.begin(), ownCells.end());
        ownCells.erase(std::unique(ownCells.begin(), ownCells.end()), ownCells.end());
    }
    std::vector<int32_t> rowCols;
    std::vector<TXlsFile::TRowCell> rowCells;
    const auto columnsToRead = [&](int32_t r) -> const std::vector<int32_t>& {
        rowCols.clear();
        const int32_t count = xls.GetRowCells(r, rowCells, false, nullptr);
        for (int32_t i = 0; i < count; ++i)
            rowCols.push_back(rowCells[static_cast<size_t>(i)].Col);
        for (auto at = std::lower_bound(mergedStarts.begin(), mergedStarts.end(), std::pair{r, INT32_MIN});
             at != mergedStarts.end() && at->first == r; ++at)
            rowCols.push_back(at->second);
        if (needFormat) {
            for (auto at = std::lower_bound(ownCells.begin(), ownCells.end(), std::pair{r, INT32_MIN});
                 at != ownCells.end() && at->first == r; ++at)
                rowCols.push_back(at->second);
            // A comment goes onto the cell's look.
            if (o.Comments && blockLooks)
                for (int32_t i = 1, comments = xls.GetCommentCountInRow(r); i <= comments; ++i)
                    rowCols.push_back(xls.GetCommentCol(r, i));
        }
        std::sort(rowCols.begin(), rowCols.end());
        rowCols.erase(std::unique(rowCols.begin(), rowCols.end()), rowCols.end());
        std::erase_if(rowCols, [&](int32_t c) { return c < lo.XlsStartCol() || c > lastCol; });
        return rowCols;
    };
    // The looks of the cells not read one by one: the used area in the default format's, runs of
    // columns of one format in theirs, runs of rows of one format in theirs (a row's format comes
    // before its column's). A merge hides them but in its first cell, as it hides the cells read.
    const auto setBlockLooks = [&] {
        if (!blockLooks || lastRow < lo.XlsStartRow() || lastCol < lo.XlsStartCol()) return;
        std::unordered_map<int32_t, std::shared_ptr<const grid::TCellProperties>> looks;
        const auto look = [&](int32_t xf) {
            auto& made = looks[xf];
            if (!made) {
                const TDvrFormat format = xls.GetFormat(xf);
                grid::TCellProperties p;
                if (o.LockedCellsAsReadonly) p.ReadOnly = format.Locked;
                if (o.CellFormatting) ApplyFormatTo(xls, p, format, TCellValue(), z);
                made = std::make_shared<const grid::TCellProperties>(std::move(p));
            }
            return made;
        };
        const int32_t left = lo.GridCol(lo.XlsStartCol()), right = lo.GridCol(lastCol);
        const int32_t top = lo.GridRow(lo.XlsStartRow()), bottom = lo.GridRow(lastRow);
        grid.SetBlockProperties({left, top, right, bottom}, look(xls.GetDefaultXF()));
        const auto runs = [](int32_t first, int32_t last, const auto& xfOf, const auto& add) {
            for (int32_t i = first; i <= last;) {
                const int32_t xf = xfOf(i);
                int32_t end = i;
                while (end < last && xfOf(end + 1) == xf)
                    ++end;
                if (xf >= 0) add(i, end, xf);
                i = end + 1;
            }
        };
        runs(
            lo.XlsStartCol(), lastCol, [&](int32_t c) { return xls.GetColXF(c); },
            [&](int32_t from, int32_t to, int32_t xf) {
                grid.SetBlockProperties({lo.GridCol(from), top, lo.GridCol(to), bottom}, look(xf));
            });
        runs(
            lo.XlsStartRow(), lastRow, [&](int32_t r) { return xls.GetRowXF(r); },
            [&](int32_t from, int32_t to, int32_t xf) {
                grid.SetBlockProperties({left, lo.GridRow(from), right, lo.GridRow(to)}, look(xf));
            });
    };
    // A row read cell by cell, for formats or merged ranges.
    const auto readCells = [&](int32_t r) {
        const int32_t gr = lo.GridRow(r);
        for (const int32_t c : columnsToRead(r)) {
            const int32_t gc = lo.GridCol(c);
            int32_t xf = -1;
            const TCellValue value = xls.GetCellValue(r, c, xf);
            const TCellValue shown = value.Kind() == TCellValueKind::Formula
                                         ? TCellValue::FromSingleFormulaValue(value.FormulaResult())
                                         : value;
            if (anyMerged) {
                const engine::TXlsCellRange range = xls.GetCellMergedBounds(r, c);
                if (range.Top != r || range.Left != c) continue;
                if (range.Bottom > range.Top || range.Right > range.Left)
                    grid.MergeCells(gc, gr, range.Right - range.Left + 1, range.Bottom - range.Top + 1);
            }
            TDvrFormat format;
            // The look the cell shows: its own format under its table's style and conditional formats.
            if (needFormat) format = xls.GetCellVisibleFormat(r, c, xls.GetEffectiveCellFormat(r, c), true);
            if (o.LockedCellsAsReadonly) grid.CellPropertiesForWrite(gc, gr).ReadOnly = format.Locked;
            if (o.CellFormatting) ApplyFormatTo(xls, grid.CellPropertiesForWrite(gc, gr), format, shown, z);
            // A formula's result goes the way of the formula option below, as any formula's.
            if (o.IgnoreNumericFormat && value.Kind() == TCellValueKind::Number) {
                engine::TUIColor color = engine::TUIColor::Empty();
                bool hasDate = false, hasTime = false;
                engine::FormatValueRichWithFlags(shown, format.Format, color, hasDate, hasTime);
                std::u16string text;
                if (hasDate || hasTime)
                    text = DateText(dates1904, shown.AsNumber());
                else if (!grid::FormatFloat(grid.FloatFormat, shown.AsNumber(), text))
                    text = xls.GetFormattedValueTextOnSheet(sheet, value, xf, color);
                grid.SetCells(gc, gr, text);
                continue;
            }
            if (value.Kind() == TCellValueKind::Empty) continue;
            SetGridCellText(grid, gc, gr, cellText(r, c, value, xf));
            // A text whose first run starts it shows in that run's colour.
            if (o.CellFormatting && !o.Html && !(o.Formulas && value.Kind() == TCellValueKind::Formula) &&
                value.Kind() == TCellValueKind::StringValue) {
                const engine::TRichString& rich = value.RichStringValue();
                if (rich.RunCount() > 0 && rich.GetRTFRun(0).FirstChar == 0)
                    grid.CellPropertiesForWrite(gc, gr).FontColor = GridColor(xls, rich.GetRTFRun(0).Font.Color);
            }
        }
    };
    const auto progress = [&](int32_t r) {
        if (OnProgress) {
            TExportProgressEventArgs args = TExportProgressEventArgs::Create(FSheetNum, FSheetTot, r - lo.XlsStartRow(),
                                                                             lastRow - lo.XlsStartRow());
            OnProgress(this, args);
        }
    };
    std::vector<TXlsFile::TRowCell> stored;
    // A text shown as HTML depends on more than the string and its XF.
    TSharedStringCells shared(lo.XlsStartCol() == 1);
    TSharedStringCells* known = o.Html ? nullptr : &shared;
    // A row read by the cells it stores, into the batch: the workbook's side alone.
    const auto readRow = [&](int32_t r, TRowBatch& batch) {
        const int32_t count = xls.GetRowCells(r, stored, !o.Html, known);
        std::u16string text;
        BatchRow(batch, stored, count, r, lo, lastCol, known,
                 [&](const TXlsFile::TRowCell& cell) -> const std::u16string* {
                     if (!o.Html && !(o.Formulas && cell.Value.Kind() == TCellValueKind::Formula)) return nullptr;
                     text = cellText(r, cell.Col, cell.Value, cell.XF);
                     return &text;
                 });
    };
    // Rows from first to last into the batch, stopping at the first that raises.
    const auto readRows = [&](int32_t first, int32_t last, TRowBatch& batch) {
        batch.Clear(first);
        try {
            for (int32_t r = first; r <= last; ++r)
                readRow(r, batch);
        } catch (...) {
            batch.Error = std::current_exception();
            if (batch.Cells.size() > (batch.RowEnds.empty() ? 0 : batch.RowEnds.back())) {
                batch.RowEnds.push_back(batch.Cells.size());
                batch.LastPartial = true;
            }
        }
    };
    const auto rowDone = [&](int32_t r) {
        if (o.Comments) ImportComments(xls, grid, r);
        progress(r);
    };
    // The batch's rows into the grid: the grid's side alone.
    const auto fillRows = [&](const TRowBatch& batch) { FillRows(grid, batch, lo, rowDone); };
    // A big sheet read by its stored cells alone is read on another thread meanwhile, a batch of
    // rows ahead of the grid at most a few batches.
    constexpr int32_t kBatchRows = 512;
    const bool allStoredOnly = !needFormat && !anyMerged && !o.Comments;
    // The values of the cells read with the file were recorded with them: they stand unless the
    // workbook's calculation or its links change what cells show.
    bool valuesRead = false;
    // The formula cells read with the file whose calculated results may differ from the stored ones.
    std::vector<std::pair<int32_t, int32_t>> formulasChanged;
    if (early) {
        // Read with the file: the same cells as below.
        grid.SwapCells(FEarly->Grid);
        valuesRead = FEarly->Values.Recorded() && (!o.Hyperlinks || xls.GetHyperLinkCount() == 0);
        // A link changes the texts of its cells.
        FReadWidthsHold = FEarly->Measured && (!o.Hyperlinks || xls.GetHyperLinkCount() == 0);
        // Formulas taken with their stored results show what the calculated workbook gives.
        std::u16string lines;
        // Reading a result calculates nothing once the workbook is calculated.
        const bool settled = xls.Recalculation().GetRecalcMode() == engine::TRecalcMode::WhenNeeded &&
                             !xls.Recalculation().GetNeedsRecalc();
        for (const TTakenFormula& taken : FEarly->Formulas) {
            const int32_t r = taken.Row, c = taken.Col;
            // Columns left of where the grid starts were never taken.
            if (c < lo.XlsStartCol()) continue;
            // A number the calculation left as it was shows as it did: its cell's format is the
            // same. Only a changed result (or one of another kind) is formatted again.
            if (taken.Number && settled) {
                const TCellValue now = xls.RecalcCell(sheet, r, c, false);
                if (now.Kind() == TCellValueKind::Number &&
                    std::bit_cast<uint64_t>(now.AsNumber()) == std::bit_cast<uint64_t>(taken.Value))
                    continue;
            }
            // The value recorded is the stored result: the new one replaces it.
            formulasChanged.emplace_back(r, c);
            const std::u16string text = xls.GetFormattedCellText(r, c);
            const std::u16string_view shown = GridCellText(text, lines);
            const int32_t gc = lo.GridCol(c), gr = lo.GridRow(r);
            if (grid.CellView(gc, gr) == shown) continue;
            grid.SetCells(gc, gr, shown);
            FReadWidthsHold = false;
        }
    } else if (allStoredOnly && lastRow - lo.XlsStartRow() >= 4 * kBatchRows &&
               std::thread::hardware_concurrency() > 1) {
        // A big sheet's distinct texts are many: the table starts at a size that holds most
        // without growing again and again.
        const auto strings = static_cast<size_t>(std::min<int64_t>(
            int64_t(lastRow - lo.XlsStartRow() + 1) * std::max<int64_t>(1, lastCol - lo.XlsStartCol() + 1) / 8,
            int64_t(1) << 15));
        TBatchPipe pipe;
        // The two sides make their room at the same time: the reading side its table, the grid
        // its rows.
        platform::TPoolTask reader = platform::StartOnPool([&] {
            try {
                shared.Reserve(strings);
            } catch (const std::bad_alloc&) {
                // The table grows as the texts come instead.
            }
            for (int32_t first = lo.XlsStartRow(); first <= lastRow; first += kBatchRows) {
                std::unique_ptr<TRowBatch> batch = pipe.Empty();
                if (!batch) break;
                readRows(first, std::min(lastRow, first + (kBatchRows - 1)), *batch);
                const bool failed = batch->Error != nullptr;
                pipe.Put(std::move(batch));
                if (failed) break;
            }
            pipe.Close();
        });
        struct TJoin {
            TBatchPipe& Pipe;
            platform::TPoolTask& Reader;
            ~TJoin() {
                Pipe.Cancel();
                Reader = {};
            }
        } join{pipe, reader};
        grid.ReserveStoredRows(lo.GridRow(lastRow) + 1);
        while (std::unique_ptr<TRowBatch> batch = pipe.Next()) {
            fillRows(*batch);
            pipe.GiveBack(std::move(batch));
        }
        reader.Wait();
    } else {
        TRowBatch batch;
        for (int32_t r = lo.XlsStartRow(); r <= lastRow; ++r) {
            if (storedOnly(r)) {
                readRows(r, r, batch);
                fillRows(batch);
                continue;
            }
            readCells(r);
            rowDone(r);
        }
    }
    setBlockLooks();
    if (o.Hyperlinks) ImportHyperlinks(xls, grid, lastRow, lastCol);
    if (o.Outlines) ImportOutlines(xls, grid, lo.XlsStartRow(), lastRow);
    if (!o.Html && !o.IgnoreNumericFormat) {
        if (valuesRead) {
            grid.CellValues() = FEarly->Values.Take(xls);
            TImportedValues values(xls, grid.CellValues());
            for (const auto& [r, c] : formulasChanged) {
                int32_t xf = -1;
                const TCellValue value = xls.GetCellValue(r, c, xf);
                if (value.Kind() != TCellValueKind::Formula) continue;
                const int32_t gc = lo.GridCol(c), gr = lo.GridRow(r);
                values.Set(TCellValue::FromSingleFormulaValue(value.FormulaResult()), xf, gc, gr,
                           grid.CellView(gc, gr));
            }
        } else {
            if (FEarly) FEarly->Values.GiveUp();
            ImportValues(xls, grid, lastRow, lastCol);
        }
    }
}

void TGridExcelImport::ImportValues(TXlsFile& xls, grid::TStringGrid& grid, int32_t lastRow, int32_t lastCol) {
    const TLocationOptions& lo = LocationOptions;
    TImportedValues values(xls, grid.CellValues());
    std::vector<TXlsFile::TRowCell> cells;
    for (int32_t r = lo.XlsStartRow(); r <= lastRow; ++r) {
        const int32_t count = xls.GetRowCells(r, cells, false, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            const TXlsFile::TRowCell& cell = cells[static_cast<size_t>(i)];
            if (cell.Col < lo.XlsStartCol() || cell.Col > lastCol) continue;
            const int32_t gc = lo.GridCol(cell.Col), gr = lo.GridRow(r);
            if (cell.Value.Kind() != TCellValueKind::Formula) {
                values.Set(cell.Value, cell.XF, gc, gr, grid.CellView(gc, gr));
            } else if (!ImportOptions.Formulas) {
                // A formula shows its text, not a value, when formulas are imported.
                values.Set(TCellValue::FromSingleFormulaValue(cell.Value.FormulaResult()), cell.XF, gc, gr,
                           grid.CellView(gc, gr));
            }
        }
    }
    grid.CellValues().Trim();
}

void TGridExcelImport::ImportComments(TXlsFile& xls, grid::TStringGrid& grid, int32_t row) {
    const int32_t count = xls.GetCommentCountInRow(row);
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t col = xls.GetCommentCol(row, i);
        if (col < LocationOptions.XlsStartCol()) continue;
        grid.AddComment(LocationOptions.GridCol(col), LocationOptions.GridRow(row), xls.GetCommentText(row, i).Value());
    }
}

void TGridExcelImport::ImportHyperlinks(TXlsFile& xls, grid::TStringGrid& grid, int32_t lastRow, int32_t lastCol) {
    const TLocationOptions& lo = LocationOptions;
    const int32_t count = xls.GetHyperLinkCount();
    for (int32_t k = 1; k <= count; ++k) {
        const engine::TXlsCellRange range = xls.GetHyperLinkCellRange(k);
        const std::u16string address = xls.GetHyperLink(k).Address;
        // Only the cells the grid took: a link over whole columns does not walk the empty sheet.
        for (int32_t r = std::max(range.Top, lo.XlsStartRow()); r <= std::min(range.Bottom, lastRow); ++r) {
            for (int32_t c = std::max(range.Left, lo.XlsStartCol()); c <= std::min(range.Right, lastCol); ++c) {
                const int32_t gc = lo.GridCol(c), gr = lo.GridRow(r);
                grid.SetCells(gc, gr, u"<a href = \"" + address + u"\">" + grid.Cells(gc, gr) + u"</a>");
            }
        }
    }
}

void TGridExcelImport::ImportImages(TXlsFile& xls, grid::TStringGrid& grid, double zoom) {
    const TLocationOptions& lo = LocationOptions;
    const int32_t count = xls.GetImageCount();
    std::unique_ptr<engine::IRowColSize> sizes;
    for (int32_t k = 1; k <= count; ++k) {
        engine::TXlsImgType type = engine::TXlsImgType::Unknown;
        const std::vector<uint8_t> data = xls.GetImageData(k, type);
        const engine::TClientAnchor anchor = engine::GetImageAnchor(xls, k);
        // A picture that starts past the middle of its first cell starts in the next one.
        const int32_t startCol = anchor.Col1 + (anchor.GetDx1() > 512 ? 1 : 0);
        const int32_t startRow = anchor.Row1 + (anchor.GetDy1() > 127 ? 1 : 0);
        const int32_t colSpan = anchor.Col2 - startCol + 1;
        const int32_t rowSpan = anchor.Row2 - startRow + 1;
        const int64_t needCols = int64_t(anchor.Col2) + lo.GridStartCol() - lo.XlsStartCol();
        const int64_t needRows = int64_t(anchor.Row2) + lo.GridStartRow() - lo.XlsStartRow();
        if (ImportOptions.ResizeGrid) {
            if (grid.ColCount() < needCols + 1 && grid.FixedCols() < needCols + 1)
                grid.SetColCount(static_cast<int32_t>(std::min<int64_t>(needCols + 1, INT32_MAX)));
            if (grid.RowCount() < needRows + 1 && grid.FixedRows() < needRows + 1)
                grid.SetRowCount(static_cast<int32_t>(std::min<int64_t>(needRows + 1, INT32_MAX)));
        }
        if (anchor.Row1 < lo.XlsStartRow() || anchor.Col1 < lo.XlsStartCol() || grid.ColCount() < needCols ||
            grid.RowCount() < needRows)
            continue;
        const int32_t gc = lo.GridCol(startCol), gr = lo.GridRow(startRow);
        grid::TCellProperties& cell = grid.CellPropertiesForWrite(gc, gr);
        cell.CellType = grid::TCellType::ctNone;
        cell.Picture.reset();
        // The merge stays whatever happens to the picture.
        grid.MergeCells(gc, gr, colSpan, rowSpan);
        if (!sizes) sizes = engine::CreateAnchorSizes(xls);
        double height = 0, width = 0;
        anchor.GetSizeInPixels(*sizes, height, width);
        width *= grid.DPIScale;
        height *= grid.DPIScale;
        platform::TBitmap decoded;
        if (!DecodePicture(data, static_cast<int32_t>(type), decoded)) continue;
        auto picture = std::make_shared<platform::TBitmap>(
            StretchBitmap(decoded, static_cast<int32_t>(std::nearbyint(zoom * width)),
                          static_cast<int32_t>(std::nearbyint(zoom * height))));
        if (picture->Empty()) continue;
        grid.CellPropertiesForWrite(gc, gr).Picture = std::move(picture);
    }
}

void TGridExcelImport::ApplyFormatTo(TXlsFile& xls, grid::TCellProperties& p, const TDvrFormat& format,
                                     const TCellValue& shown, double zoom) {
    p.FontColor = GridColor(xls, format.Font.Color);
    p.FontSize = static_cast<int32_t>(std::trunc(format.Font.Size20 / 20.0 * zoom));
    p.FontName = format.Font.Name;
    // Styles add to what the cell has.
    if (format.Font.Style & engine::TDvrFontStyle::Bold) p.FontBold = true;
    if (format.Font.Style & engine::TDvrFontStyle::Italic) p.FontItalic = true;
    if (format.Font.Style & engine::TDvrFontStyle::StrikeOut) p.FontStrikeOut = true;
    if (format.Font.Underline != engine::TDvrUnderline::None) p.FontUnderline = true;
    p.BrushColor = format.FillPattern.Pattern == engine::TDvrPatternStyle::Solid
                       ? GridColor(xls, format.FillPattern.FgColor)
                       : platform::clWhite;
    if (format.Rotation >= 1 && format.Rotation <= 90) {
        p.Rotated = true;
        p.Angle = format.Rotation;
    } else if (format.Rotation >= 91 && format.Rotation <= 180) {
        p.Rotated = true;
        p.Angle = 90 - format.Rotation;
    }
    p.HasAlignment = true;
    switch (format.HAlignment) {
    case engine::THDvrAlignment::Left:
        p.Alignment = grid::TAlignment::taLeftJustify;
        break;
    case engine::THDvrAlignment::Center:
        p.Alignment = grid::TAlignment::taCenter;
        break;
    case engine::THDvrAlignment::Right:
        p.Alignment = grid::TAlignment::taRightJustify;
        break;
    default:
        switch (shown.Kind()) {
        case TCellValueKind::StringValue:
            p.Alignment = grid::TAlignment::taLeftJustify;
            break;
        case TCellValueKind::Boolean:
        case TCellValueKind::Error:
            p.Alignment = grid::TAlignment::taCenter;
            break;
        default:
            p.Alignment = grid::TAlignment::taRightJustify;
            break;
        }
    }
}

void TGridExcelImport::ImportOutlines(TXlsFile& xls, grid::TStringGrid& grid, int32_t from, int32_t to) {
    std::vector<int32_t> levels;
    for (int32_t r = from; r <= to; ++r)
        levels.push_back(xls.GetRowOutlineLevel(r));
    const auto level = [&](int32_t r) { return levels[static_cast<size_t>(r - from)]; };
    for (int32_t L = 1; L <= 7; ++L) {
        for (int32_t r = from; r <= to;) {
            if (level(r) != L) {
                ++r;
                continue;
            }
            const int32_t f = r;
            while (r <= to && level(r) >= L)
                ++r;
            grid.AddNode(LocationOptions.GridRow(f - 1), r - f + 1);
        }
    }
}

} // namespace sorvelin::bridge
