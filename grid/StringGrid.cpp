/*
 * Keeps the state of a string grid: texts and values in two stores, and beside them merges, looks,
 * sizes, hidden rows and columns, alignments, row colours and nodes. Cutting, inserting or
 * removing rows or columns carries merges, looks and sizes along with the stores, so a further
 * structure keyed by position needs the same care. Merges and block looks are plain lists with an
 * index built on the first lookup, which has to be dropped when positions in the list change.
 * Column sizing goes through measure functions that all grids share, and TColumnWidths finds
 * widths from records, row by row.
 */
#include "grid/StringGrid.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "grid/FixedMetric.h"
#include "platform/Processors.h"
#include "platform/TextCodec.h"
#include "platform/ThreadPool.h"

namespace sorvelin::grid {

// runtime_error can hold bytes only, so the message goes there as UTF-8 and is kept beside it as
// UTF-16.
EGridError::EGridError(const std::u16string& message)
    : std::runtime_error(platform::Utf16ToUtf8(message)), FMessage(message) {}

namespace {
// The row takes the high half and the column the low half; column 3 of row 2 gives
// 0x0000000200000003. Without the casts to uint32_t a negative column would spread its sign bits
// over the row.
uint64_t Key(int32_t col, int32_t row) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(col);
}
int32_t KeyCol(uint64_t k) {
    return static_cast<int32_t>(k & 0xFFFFFFFFu);
}
int32_t KeyRow(uint64_t k) {
    return static_cast<int32_t>(k >> 32);
}

// One measure for all grids; while it is empty, widths come from FixedMeasure. It must not be
// replaced while AutoSizeColumns runs, since that reads the slots by reference from several
// threads.
TStringGrid::TTextMeasure& MeasureSlot() {
    static TStringGrid::TTextMeasure measure;
    return measure;
}

// A cheaper measure that may decline: a negative result means the full measure has to be asked.
TStringGrid::TTextMeasure& QuickMeasureSlot() {
    static TStringGrid::TTextMeasure measure;
    return measure;
}

// An upper limit for a text's width, or a negative number when it has none to give. A limit below
// the real width would leave a column too narrow, because texts within the widest so far are
// skipped on its word.
TStringGrid::TTextMeasure& BoundSlot() {
    static TStringGrid::TTextMeasure bound;
    return bound;
}

// Gives the widths by character for one weight, or nullptr as long as there are none; callers
// therefore test the function and its result separately.
std::function<const TCharWidthBounds*(bool)>& BoundsSlot() {
    static std::function<const TCharWidthBounds*(bool)> bounds;
    return bounds;
}

// Gives 7 per unit of the longest line: "ab", CR LF, "abcd" has lines of 2, 0 and 4 units and
// measures 28. The cap of 1 << 24 units keeps the product within int32_t.
int32_t FixedMeasure(std::u16string_view text) {
    // Widest line: a line ends at CR, LF or CR LF.
    size_t widest = 0, current = 0;
    for (char16_t c : text) {
        if (c == u'\r' || c == u'\n') {
            widest = std::max(widest, current);
            current = 0;
        } else {
            ++current;
        }
    }
    widest = std::max(widest, current);
    return static_cast<int32_t>(std::min<size_t>(widest, 1u << 24) * 7);
}
// The widths a band has measured, by text: open addressing over a flat table, so that a lookup
// reads one slot rather than walking a chain of nodes. The texts point into the grid's store,
// which stays as it is while columns are sized.
class TMeasuredTexts {
public:
    // The weight is not part of the key, so a table serves one weight only and callers hold two of
    // them. A null Data marks a free slot, hence empty texts, which may have no data, are skipped
    // before this is called.
    int32_t Width(std::u16string_view text, bool bold) {
        const size_t hash = std::hash<std::u16string_view>{}(text);
        // Kept at most half full, so the probing below meets a free slot and ends. With 1024 slots
        // the 513th text makes it grow, and the very first one does too, before the mask is taken
        // from a size of 0.
        if (2 * (FUsed + 1) > FSlots.size()) Grow();
        const size_t mask = FSlots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            TSlot& slot = FSlots[i];
            if (!slot.Data) {
                // The measure runs before the slot is written, so if it throws the slot stays free
                // and FUsed stays right.
                slot = {text.data(), text.size(), hash, TStringGrid::MeasureText(text, bold)};
                ++FUsed;
                return slot.Width;
            }
            if (slot.Hash == hash && slot.Size == text.size() && std::u16string_view(slot.Data, slot.Size) == text)
                return slot.Width;
        }
    }

private:
    struct TSlot {
        const char16_t* Data = nullptr;
        size_t Size = 0, Hash = 0;
        int32_t Width = 0;
    };
    // The size starts at 1024 and doubles; it has to remain a power of two for the mask to reach
    // all slots. The stored hashes place the entries again without reading a text, and no
    // comparison is needed as the entries are already distinct.
    void Grow() {
        std::vector<TSlot> slots(std::max<size_t>(1024, FSlots.size() * 2));
        const size_t mask = slots.size() - 1;
        for (const TSlot& slot : FSlots) {
            if (!slot.Data) continue;
            size_t i = slot.Hash & mask;
            while (slots[i].Data)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
        FSlots.swap(slots);
    }
    std::vector<TSlot> FSlots;
    size_t FUsed = 0;
};

// Rows measured side by side: whichever thread is free takes the next piece, so a helper that the
// system starts late finds the work done rather than holding up the caller, who waits only for the
// pieces under way. A helper keeps the state alive, and reads the caller's piece measure only
// while a piece it took is under way (the caller waits for it then).
struct TSideBySide {
    // The number of the next piece to hand out. It may run past Pieces, which just tells a thread
    // that nothing is left. Relaxed order is enough, because the results travel under Lock.
    std::atomic<int32_t> Next{0};
    int32_t Pieces = 0;
    std::mutex Lock;
    std::condition_variable Done;
    // Counts pieces, not threads. Together with Widest and Error it is changed under Lock once the
    // work has started.
    int32_t Finished = 0;
    std::vector<int32_t> Widest;
    // Points at a local of the caller. It may be followed only after taking a number below Pieces,
    // since the caller then still waits for that piece.
    const std::function<void(int32_t, std::vector<int32_t>&, TMeasuredTexts*)>* Piece = nullptr;

    // The first error of a piece, raised again by the caller once no piece is under way.
    std::exception_ptr Error;

    // Run by the helpers and by the caller alike. Each thread collects widths in its own vector
    // and merges them once at the end, so Lock is not taken piece by piece.
    void Work() {
        std::vector<int32_t> out;
        std::exception_ptr error;
        int32_t taken = 0;
        {
            // The inner block destroys the tables, whose entries point into the grid's texts,
            // before the pieces are reported finished and the caller is free to change the grid.
            TMeasuredTexts measured[2];
            for (int32_t k; (k = Next.fetch_add(1, std::memory_order_relaxed)) < Pieces; ++taken) {
                try {
                    // Inside the try, because a failed allocation must also count as a finished
                    // piece: taken goes up after an error as well, otherwise the caller would wait
                    // forever. -1 stands for a column without text.
                    if (out.empty()) out.assign(Widest.size(), -1);
                    (*Piece)(k, out, measured);
                } catch (...) {
                    if (!error) error = std::current_exception();
                }
            }
        }
        // A helper that comes too late leaves here without touching the results, which the caller
        // may already have used.
        if (taken == 0) return;
        std::lock_guard guard(Lock);
        for (size_t c = 0; c < out.size(); ++c)
            Widest[c] = std::max(Widest[c], out[c]);
        if (!Error) Error = error;
        Finished += taken;
        Done.notify_all();
    }
};
} // namespace

// True as long as no measure is set, when the length of a text's longest line alone decides its
// width.
bool MeasuresByLength() {
    return !MeasureSlot();
}

// Rows from fromRow on are data and the row just before it is the header; with fromRow 1, row 0 is
// the header and with 0 there is none.
TColumnWidths::TColumnWidths(int32_t fromRow)
    : FFromRow(fromRow), FMeasure(MeasureSlot()), FQuick(QuickMeasureSlot()), FBound(BoundSlot()),
      FBounds(BoundsSlot()) {}

void TColumnWidths::Widen(int32_t& widest, std::u16string_view text) {
    // As the sizing of a whole grid measures: the bound first, then the quick measure. A reader
    // made before the characters' bounds were known looks for them again.
    if (!FChars && FBounds) FChars = FBounds(false);
    // At -1 the column has no text yet, and the first one has to be measured whatever its bound,
    // as there is no width to compare it with.
    if (widest >= 0) {
        const int32_t b = FChars ? FChars->Widest(text) : FBound ? FBound(text, false) : -1;
        if (b >= 0 && b <= widest) return;
    }
    if (const int32_t q = FQuick ? FQuick(text, false) : -1; q >= 0) {
        widest = std::max(widest, q);
        return;
    }
    widest = std::max(widest, FMeasure ? FMeasure(text, false) : FixedMeasure(text));
}

// bounds, when given, needs room for one entry per text. Only the entries whose units could be
// added up are written, and none for a row that is passed over, so the caller must preset them to
// tell the difference.
void TColumnWidths::AddRow(int32_t row, std::u16string_view record, std::u16string_view extra,
                           const std::vector<TText>& texts, int32_t* bounds) {
    if (row < FFromRow - 1) return;
    MeasureRow(row, record, extra, texts.data(), texts.size(), bounds);
}

// For a text that comes back in many cells: found keeps its bound and widths, so that a later call
// costs a comparison or two. One TRepeated must stay with one text, or a column gets the width of
// another text.
void TColumnWidths::MeasureRepeated(int32_t row, int32_t col, std::u16string_view text, TRepeated& found) {
    if (row < FFromRow - 1 || col < 0 || text.empty()) return;
    if (row < FFromRow) {
        MeasureHeader(col, text, &found);
        return;
    }
    const auto c = static_cast<size_t>(col);
    if (c >= FWidest.size()) FWidest.resize(c + 1, -1);
    int32_t& widest = FWidest[c];
    if (widest >= 0) {
        // Any bound will do: a text within its column's widest cannot widen it.
        if (found.Bound == TRepeated::kNotYet) {
            if (!FChars && FBounds) FChars = FBounds(false);
            found.Bound = FChars ? FChars->Widest(text) : FBound ? FBound(text, false) : -1;
        }
        if (found.Bound >= 0 && found.Bound <= widest) return;
    }
    if (found.Width == TRepeated::kNotYet) {
        // Measured alone, as a column without text measures it.
        int32_t width = -1;
        Widen(width, text);
        found.Width = width;
    }
    widest = std::max(widest, found.Width);
    // MeasureRow compares against FMostUnits, so that limit has to follow each change of the
    // widest.
    if (FChars) NoteMostUnits(c);
}

// Turns the column's widest pixels into the number of units that surely fit in them, which lets
// MeasureRow compare sums without converting each one. Needs FChars and an entry for the column in
// FWidest. New entries start at -1, which no sum of 0 or more can pass as fitting.
void TColumnWidths::NoteMostUnits(size_t col) {
    if (col >= FMostUnits.size()) FMostUnits.resize(col + 1, -1);
    FMostUnits[col] = FChars->MostUnits(FWidest[col]);
}

// Keeps one width for each weight, since a header may be shown bold. The width is assigned rather
// than raised to a maximum: a second header text for the same column replaces the first.
void TColumnWidths::MeasureHeader(int32_t col, std::u16string_view text, TRepeated* found) {
    for (bool bold : {false, true}) {
        std::vector<int32_t>& widths = FHeader[bold];
        if (static_cast<size_t>(col) >= widths.size()) widths.resize(static_cast<size_t>(col) + 1, -1);
        int32_t& width = widths[static_cast<size_t>(col)];
        if (found && found->Header[bold] != TRepeated::kNotYet) {
            width = found->Header[bold];
            continue;
        }
        width = FMeasure ? FMeasure(text, bold) : FixedMeasure(text);
        if (found) found->Header[bold] = width;
    }
}

// Data rows of moderate length take the path with sums once character bounds are known; the header
// row, long records and the time before that go text by text through the loop at the end. Columns
// below 0 and empty texts widen nothing on either path.
void TColumnWidths::MeasureRow(int32_t row, std::u16string_view record, std::u16string_view extra, const TText* texts,
                               size_t count, int32_t* bounds) {
    if (!FChars && FBounds) FChars = FBounds(false);
    if (FChars && row >= FFromRow && record.size() <= TCharWidthBounds::kQuickLongest) {
        // The record's units are added up once, in one pass, rather than text by text: a text of
        // the record then costs a subtraction, and only one whose bound passes its column's
        // widest so far is measured.
        const TCharWidthBounds& chars = *FChars;
        // Running sums need one entry more than the record has units: the text at Off 4 with Len 3
        // costs sums[7] - sums[4]. The buffer is kept between rows and only grows.
        if (FSums.size() <= record.size()) FSums.resize(record.size() + 1);
        int64_t* sums = FSums.data();
        const bool ascii = chars.AddUp(record, sums);
        for (const TText* t = texts; t != texts + count; ++t) {
            // A negative column turns into a huge index here, fails the size test below and is
            // dropped by the check on Col.
            const auto col = static_cast<size_t>(t->Col);
            // The length is compared with what remains after Off, so a large Off + Len cannot wrap
            // round and pass. Texts in extra are not covered by the sums.
            if (ascii && !t->InExtra && t->Off <= record.size() && t->Len <= record.size() - t->Off) {
                const int64_t units = sums[t->Off + t->Len] - sums[t->Off];
                if (bounds && units >= 0) bounds[t - texts] = chars.Pixels(units);
                if (units >= 0 && col < FMostUnits.size() && units <= FMostUnits[col]) continue;
            }
            if (t->Col < 0 || t->Len == 0) continue;
            Measure(t->Col, (t->InExtra ? extra : record).substr(t->Off, t->Len));
            // Comes after Measure, because it reads the column's width from FWidest.
            NoteMostUnits(col);
        }
        return;
    }
    for (const TText* t = texts; t != texts + count; ++t) {
        if (t->Col < 0 || t->Len == 0) continue;
        const std::u16string_view text = (t->InExtra ? extra : record).substr(t->Off, t->Len);
        if (row >= FFromRow)
            Measure(t->Col, text);
        else
            MeasureHeader(t->Col, text);
    }
}

// Has to be called after SetTextMeasure, which empties both slots. Without a measure the bound is
// dropped, and without a bound the character bounds are dropped too, so neither can be in force
// alone.
void SetTextWidthBound(std::function<int32_t(std::u16string_view, bool bold)> bound,
                       std::function<const TCharWidthBounds*(bool bold)> bounds) {
    BoundSlot() = MeasureSlot() ? std::move(bound) : nullptr;
    BoundsSlot() = BoundSlot() ? std::move(bounds) : nullptr;
}

TStringGrid::TStringGrid() = default;
TStringGrid::~TStringGrid() = default;

// The bounds belong to the measure they were made for; kept beside a new font they could skip
// texts that are in fact wider. The quick measure is dropped without a full one, as there would be
// nothing to ask when it declines. An empty measure brings back the fixed metric.
void TStringGrid::SetTextMeasure(TTextMeasure measure, TTextMeasure quick) {
    MeasureSlot() = std::move(measure);
    QuickMeasureSlot() = MeasureSlot() ? std::move(quick) : nullptr;
    BoundSlot() = nullptr;
    BoundsSlot() = nullptr;
}

int32_t TStringGrid::MeasureText(std::u16string_view text, bool bold) {
    const auto& m = MeasureSlot();
    return m ? m(text, bold) : FixedMeasure(text);
}

void TStringGrid::Changed() {
    if (OnChanged) OnChanged(*this);
}

// Only negative positions are turned away: the counts are not checked, and no OnChanged follows.
void TStringGrid::SetCells(int32_t col, int32_t row, std::u16string_view text) {
    if (col < 0 || row < 0) return;
    FCells.Set(col, row, text);
}

// value counts visible columns, while the stores count hidden ones as well: asking for 5 with 2
// hidden keeps 7. Growing changes the count alone, shrinking also cuts what is kept by column.
void TStringGrid::SetColCount(int32_t value) {
    value = std::max(value, 1);
    const int32_t all = value + NumHiddenColumns();
    if (all < FAllColCount) {
        FCells.Truncate(all, FRowCount);
        FValues.Truncate(all, FRowCount);
        // Ranges that start past the cut go, the others are clipped: with 5 columns left, a range
        // over columns 3 to 6 becomes 3 to 4.
        std::erase_if(FMerged, [all](const TGridRect& m) { return m.Left >= all; });
        for (auto& m : FMerged)
            m.Right = std::min(m.Right, all - 1);
        MergedChanged();
        std::erase_if(FProps, [all](const auto& p) { return KeyCol(p.first) >= all; });
        BlocksCut(all, FRowCount);
        if (static_cast<int32_t>(FColWidths.size()) > all) FColWidths.resize(static_cast<size_t>(all));
    }
    FAllColCount = all;
    // At least one visible column stays outside the fixed ones, so lowering the columns may lower
    // the fixed columns too.
    if (FFixedCols >= value) FFixedCols = std::max(value - 1, 0);
}

void TStringGrid::SetRowCount(int32_t value) {
    value = std::max(value, 1);
    if (value < FRowCount) {
        FCells.Truncate(FAllColCount, value);
        FValues.Truncate(FAllColCount, value);
        std::erase_if(FMerged, [value](const TGridRect& m) { return m.Top >= value; });
        for (auto& m : FMerged)
            m.Bottom = std::min(m.Bottom, value - 1);
        MergedChanged();
        // Looks past the cut must go as well, or they would show up again on rows added later.
        std::erase_if(FProps, [value](const auto& p) { return KeyRow(p.first) >= value; });
        BlocksCut(FAllColCount, value);
        if (static_cast<int32_t>(FRowHeights.size()) > value) FRowHeights.resize(static_cast<size_t>(value));
        std::erase_if(FHiddenRows, [value](int32_t h) { return h >= value; });
    }
    FRowCount = value;
    // Lowering the rows to the fixed rows or below lowers the fixed rows to one less.
    if (FFixedRows >= value) FFixedRows = value - 1;
}

// A negative count becomes 0, but one that leaves no normal row throws instead of being clamped.
// The rows therefore have to be set before the fixed rows; a grid with one row accepts only 0.
void TStringGrid::SetFixedRows(int32_t value) {
    if (value < 0) value = 0;
    if (value >= FRowCount) throw EGridError(u"Fixed row count must be less than row count");
    FFixedRows = value;
}

// Measured against the visible columns, so hiding columns lowers the largest count allowed.
void TStringGrid::SetFixedCols(int32_t value) {
    if (value < 0) value = 0;
    if (value >= ColCount()) throw EGridError(u"Fixed column count must be less than column count");
    FFixedCols = value;
}

// Forgets the widths set for single columns, so those have to be set after the default.
void TStringGrid::SetDefaultColWidth(int32_t value) {
    FDefaultColWidth = std::max(value, 0);
    FColWidths.clear();
}

void TStringGrid::SetDefaultRowHeight(int32_t value) {
    FDefaultRowHeight = std::max(value, 0);
    FRowHeights.clear();
}

// The vector may end before the column, and -1 inside it means no width of its own; both give the
// default. A width of 0 is a real width.
int32_t TStringGrid::ColWidths(int32_t col) const {
    if (col >= 0 && static_cast<size_t>(col) < FColWidths.size() && FColWidths[static_cast<size_t>(col)] >= 0)
        return FColWidths[static_cast<size_t>(col)];
    return FDefaultColWidth;
}

void TStringGrid::SetColWidths(int32_t col, int32_t width) {
    if (col < 0 || col >= FAllColCount) return;
    // Grown only as far as needed; the columns skipped on the way get -1 and so keep following the
    // default.
    if (static_cast<size_t>(col) >= FColWidths.size()) FColWidths.resize(static_cast<size_t>(col) + 1, -1);
    FColWidths[static_cast<size_t>(col)] = std::max(width, 0);
}

int32_t TStringGrid::RowHeights(int32_t row) const {
    if (row >= 0 && static_cast<size_t>(row) < FRowHeights.size() && FRowHeights[static_cast<size_t>(row)] >= 0)
        return FRowHeights[static_cast<size_t>(row)];
    return FDefaultRowHeight;
}

void TStringGrid::SetRowHeights(int32_t row, int32_t height) {
    if (row < 0 || row >= FRowCount) return;
    if (static_cast<size_t>(row) >= FRowHeights.size()) FRowHeights.resize(static_cast<size_t>(row) + 1, -1);
    FRowHeights[static_cast<size_t>(row)] = std::max(height, 0);
}

// Measures each text in full, without the bounds or pieces of AutoSizeColumns. A column without
// text keeps its width instead of shrinking to the padding.
void TStringGrid::AutoSizeColumn(int32_t col, int32_t padding) {
    if (col < 0 || col >= FAllColCount) return;
    int32_t widest = -1;
    for (int32_t r = 0; r < FRowCount; ++r) {
        const auto text = CellView(col, r);
        if (!text.empty()) widest = std::max(widest, MeasureText(text, FixedFontBold && IsFixed(col, r)));
    }
    if (widest >= 0) SetColWidths(col, widest + padding);
}

// band measures a run of rows into a vector of widest widths, and is called once for a small grid
// or once per piece for a large one. The widths are set only at the end, so an error in a measure
// leaves the columns as they were.
void TStringGrid::AutoSizeColumns(bool doFixedCols, int32_t padding) {
    // One pass over the rows rather than one per column: rows are the storage order.
    std::vector<int32_t> widest(static_cast<size_t>(FAllColCount), -1);
    const int32_t first = doFixedCols ? 0 : FFixedCols;
    const int32_t rows = std::min(FRowCount, FCells.StoredRows());
    // Large grids are measured in pieces of rows side by side (either measure serves any thread);
    // the widest of every piece is the widest of all. The views point into the store, which this
    // pass leaves alone.
    std::function<void(int32_t, int32_t, std::vector<int32_t>&, TMeasuredTexts*)> band;
    if (!MeasureSlot()) {
        // The fixed metric gives 7 a unit of the widest line, so a text no longer than the widest
        // so far cannot widen its column and is not read at all.
        band = [&](int32_t from, int32_t to, std::vector<int32_t>& out, TMeasuredTexts*) {
            std::vector<size_t> lengths(static_cast<size_t>(FAllColCount));
            for (int32_t r = from; r < to; ++r) {
                const int32_t width = std::min(FAllColCount, FCells.RowWidth(r));
                if (width > first) FCells.RowLengths(r, first, width - first, lengths.data());
                for (int32_t c = first; c < width; ++c) {
                    int32_t& w = out[static_cast<size_t>(c)];
                    const size_t len = lengths[static_cast<size_t>(c - first)];
                    // With a widest of 70, texts of up to 10 units are skipped. One of 11 is read,
                    // and may still be narrower if it has line breaks. The cap has to match the
                    // one in FixedMeasure.
                    if (len == 0 || (w >= 0 && static_cast<int64_t>(std::min<size_t>(len, 1u << 24)) * 7 <= w))
                        continue;
                    w = std::max(w, FixedMeasure(CellView(c, r)));
                }
            }
        };
    } else {
        // A real font is measured once for each distinct text and weight a thread meets.
        const TTextMeasure& quick = QuickMeasureSlot();
        const TTextMeasure& bound = BoundSlot();
        const auto& bounds = BoundsSlot();
        band = [&](int32_t from, int32_t to, std::vector<int32_t>& out, TMeasuredTexts* measured) {
            // Bounds by characters alone are added up here rather than asked for text by text.
            const TCharWidthBounds* chars[2] = {bounds ? bounds(false) : nullptr, bounds ? bounds(true) : nullptr};
            for (int32_t r = from; r < to; ++r) {
                const int32_t width = std::min(FAllColCount, FCells.RowWidth(r));
                for (int32_t c = first; c < width; ++c) {
                    const auto text = CellView(c, r);
                    if (text.empty()) continue;
                    const bool bold = FixedFontBold && IsFixed(c, r);
                    int32_t& w = out[static_cast<size_t>(c)];
                    // A text that cannot be wider than the widest so far need not be measured.
                    if (w >= 0 && (chars[bold] || bound)) {
                        // The character bounds go first; the general bound is asked only for a
                        // weight that has none. The condition above makes sure that one of the two
                        // exists.
                        const int32_t b = chars[bold] ? chars[bold]->Widest(text) : bound(text, bold);
                        if (b >= 0 && b <= w) continue;
                    }
                    // A text the quick measure gives costs less than looking it up.
                    if (const int32_t q = quick ? quick(text, bold) : -1; q >= 0) {
                        w = std::max(w, q);
                        continue;
                    }
                    w = std::max(w, measured[bold].Width(text, bold));
                }
            }
        };
    }
    // The fixed metric reads lengths only: its pieces are larger.
    const int64_t cellsAPiece = MeasureSlot() ? 16384 : 65536;
    // The first row's width stands for all rows. At 20 columns a piece of 16384 cells has 819
    // rows, so 10000 rows make 13 pieces. The two lower limits of 1 prevent a division by zero and
    // a piece without rows.
    const int64_t rowsAPiece = std::max<int64_t>(cellsAPiece / std::max(FCells.RowWidth(0), 1), 1);
    const int32_t pieces = static_cast<int32_t>((int64_t(rows) + rowsAPiece - 1) / rowsAPiece);
    // No rows give 0 pieces, and the band then runs over an empty range.
    if (pieces <= 1) {
        TMeasuredTexts measured[2];
        band(0, rows, widest, measured);
    } else {
        // Shared with the helpers, because one that starts after this method has returned still
        // reads the counter in it.
        const auto state = std::make_shared<TSideBySide>();
        state->Pieces = pieces;
        state->Widest = widest;
        const std::function<void(int32_t, std::vector<int32_t>&, TMeasuredTexts*)> piece =
            [&](int32_t k, std::vector<int32_t>& out, TMeasuredTexts* measured) {
                const int64_t from = k * rowsAPiece;
                band(static_cast<int32_t>(from), static_cast<int32_t>(std::min<int64_t>(from + rowsAPiece, rows)), out,
                     measured);
            };
        state->Piece = &piece;
        // One processor and one piece are left to the caller, who works too: 8 processors and 3
        // pieces give 2 helpers. With a single processor there are none and the caller does it
        // all.
        const int64_t helpers = std::min<int64_t>(
            {7, static_cast<int64_t>(platform::UsableProcessors()) - 1, static_cast<int64_t>(pieces) - 1});
        // The pieces no helper takes in time are measured here.
        for (int64_t h = 0; h < helpers; ++h)
            platform::RunOnPool([state] { state->Work(); });
        state->Work();
        std::unique_lock lock(state->Lock);
        // The wait must not be cut short: piece, band and what they capture are locals of this
        // call, and a helper may still be using them until its pieces are counted.
        state->Done.wait(lock, [&] { return state->Finished == state->Pieces; });
        if (state->Error) std::rethrow_exception(state->Error);
        widest = state->Widest;
    }
    for (int32_t c = first; c < FAllColCount; ++c)
        if (widest[static_cast<size_t>(c)] >= 0) SetColWidths(c, widest[static_cast<size_t>(c)] + padding);
}

void TStringGrid::HideColumn(int32_t col) {
    if (col < 0 || col >= FAllColCount || IsHiddenColumn(col)) return;
    if (ColCount() <= 1) return; // the last visible column stays
    // Inserted at its sorted place, as the lookups by binary search and the walk in RealColIndex
    // need rising order without duplicates.
    FHiddenCols.insert(std::upper_bound(FHiddenCols.begin(), FHiddenCols.end(), col), col);
}

void TStringGrid::UnHideColumn(int32_t col) {
    auto it = std::lower_bound(FHiddenCols.begin(), FHiddenCols.end(), col);
    if (it != FHiddenCols.end() && *it == col) FHiddenCols.erase(it);
}

bool TStringGrid::IsHiddenColumn(int32_t col) const {
    return std::binary_search(FHiddenCols.begin(), FHiddenCols.end(), col);
}

// Relies on the sorted list: each hidden column at or before the position reached pushes it one
// further. With 1 and 3 hidden, display column 2 goes to 3 and then to 4, the third visible one.
int32_t TStringGrid::RealColIndex(int32_t displayCol) const {
    if (FHiddenCols.empty() || displayCol < 0 || displayCol >= FAllColCount) return displayCol;
    // The n-th visible stored column.
    int32_t real = displayCol;
    for (int32_t h : FHiddenCols) {
        if (h <= real)
            ++real;
        else
            break;
    }
    // A display column past the last visible one has no counterpart and comes back unchanged.
    return real < FAllColCount ? real : displayCol;
}

// The way back from RealColIndex: the hidden columns before this one are subtracted. With 1 and 3
// hidden, column 4 gives 2, while a hidden column gives -1.
int32_t TStringGrid::DisplColIndex(int32_t col) const {
    if (IsHiddenColumn(col)) return -1;
    const auto before = std::lower_bound(FHiddenCols.begin(), FHiddenCols.end(), col) - FHiddenCols.begin();
    return col - static_cast<int32_t>(before);
}

// Files a range under each block of 1 << MergeBlockShift rows it touches, so that a lookup reads
// one block and the tall list. A tall range is listed once rather than under a great many blocks.
// Called with rising indexes, it leaves each list in rising order, which the lookups count on.
void TStringGrid::IndexRect(const TGridRect& r, uint32_t index,
                            std::unordered_map<int32_t, std::vector<uint32_t>>& rows, std::vector<uint32_t>& tall) {
    if (IsTallMerge(r)) {
        tall.push_back(index);
        return;
    }
    for (int32_t b = r.Top >> MergeBlockShift; b <= (r.Bottom >> MergeBlockShift); ++b)
        rows[b].push_back(index);
}

void TStringGrid::IndexMerge(uint32_t index) const {
    IndexRect(FMerged[index], index, FMergeIndex, FTallMerges);
}

// Lookups are const yet may build the index here. Threads that look up merges at the same time
// need it built beforehand.
void TStringGrid::EnsureMergeIndex() const {
    if (FMergeIndexValid) return;
    FMergeIndex.clear();
    FTallMerges.clear();
    for (uint32_t i = 0; i < FMerged.size(); ++i)
        IndexMerge(i);
    FMergeIndexValid = true;
}

const TGridRect* TStringGrid::FindMerge(int32_t col, int32_t row) const {
    if (FMerged.empty() || row < 0) return nullptr;
    EnsureMergeIndex();
    // The first range of the list that holds the cell, as a walk of the list finds it.
    uint32_t first = UINT32_MAX;
    if (const auto block = FMergeIndex.find(row >> MergeBlockShift); block != FMergeIndex.end())
        for (const uint32_t i : block->second)
            if (FMerged[i].Contains(col, row)) {
                first = i;
                break;
            }
    // A tall range wins only if it stands earlier in the list than the one found by block. This
    // list rises too, so its first match is the one wanted.
    for (const uint32_t i : FTallMerges)
        if (i < first && FMerged[i].Contains(col, row)) {
            first = i;
            break;
        }
    return first == UINT32_MAX ? nullptr : &FMerged[first];
}

// Ranges that overlap the new one are removed whole, so merged ranges made here do not share
// cells. Spans below 1 count as 1, and a span of 1 by 1 only removes what lay there. Column 2 with
// spanX 3 covers columns 2 to 4.
void TStringGrid::MergeCells(int32_t col, int32_t row, int32_t spanX, int32_t spanY) {
    if (col < 0 || row < 0) return;
    TGridRect r{col, row, col + std::max(spanX, 1) - 1, row + std::max(spanY, 1) - 1};
    auto overlaps = [&r](const TGridRect& m) {
        return !(m.Right < r.Left || m.Left > r.Right || m.Bottom < r.Top || m.Top > r.Bottom);
    };
    EnsureMergeIndex();
    std::vector<uint32_t> overlapping;
    // A tall range would touch too many blocks, so the whole list is walked instead.
    if (IsTallMerge(r)) {
        for (uint32_t i = 0; i < FMerged.size(); ++i)
            if (overlaps(FMerged[i])) overlapping.push_back(i);
    } else {
        for (int32_t b = r.Top >> MergeBlockShift; b <= (r.Bottom >> MergeBlockShift); ++b)
            if (const auto block = FMergeIndex.find(b); block != FMergeIndex.end())
                for (const uint32_t i : block->second)
                    if (overlaps(FMerged[i])) overlapping.push_back(i);
        for (const uint32_t i : FTallMerges)
            if (overlaps(FMerged[i])) overlapping.push_back(i);
    }
    if (!overlapping.empty()) {
        // A range that crosses from one block into the next is found more than once and must be
        // erased once. Erasing from the highest index down keeps the remaining indexes right.
        std::sort(overlapping.begin(), overlapping.end());
        overlapping.erase(std::unique(overlapping.begin(), overlapping.end()), overlapping.end());
        for (auto i = overlapping.rbegin(); i != overlapping.rend(); ++i)
            FMerged.erase(FMerged.begin() + *i);
        MergedChanged();
    }
    if (r.Right > r.Left || r.Bottom > r.Top) {
        FMerged.push_back(r);
        // Appending moves no other range, so a valid index just gets one more entry. If it was
        // dropped above, the next lookup builds it.
        if (FMergeIndexValid) IndexMerge(static_cast<uint32_t>(FMerged.size() - 1));
    }
}

// The ranges are clipped to the size of this grid, so its counts have to be set before the copy.
// Source is left as it is.
void TStringGrid::CopyMergedRanges(const TStringGrid& Source) {
    if (&Source == this) return;
    FMerged = Source.FMerged;
    const int32_t cols = FAllColCount, rows = FRowCount;
    std::erase_if(FMerged, [cols, rows](const TGridRect& m) { return m.Left >= cols || m.Top >= rows; });
    for (auto& m : FMerged) {
        m.Right = std::min(m.Right, cols - 1);
        m.Bottom = std::min(m.Bottom, rows - 1);
    }
    MergedChanged();
}

void TStringGrid::SplitCells(int32_t col, int32_t row) {
    std::erase_if(FMerged, [col, row](const TGridRect& m) { return m.Contains(col, row); });
    MergedChanged();
}

// A cell outside all merges counts as its own base.
bool TStringGrid::IsBaseCell(int32_t col, int32_t row) const {
    const auto* m = FindMerge(col, row);
    return !m || (m->Left == col && m->Top == row);
}

bool TStringGrid::IsXMergedCell(int32_t col, int32_t row) const {
    const auto* m = FindMerge(col, row);
    return m && col > m->Left;
}

bool TStringGrid::IsYMergedCell(int32_t col, int32_t row) const {
    const auto* m = FindMerge(col, row);
    return m && row > m->Top;
}

void TStringGrid::BaseCell(int32_t col, int32_t row, int32_t& baseCol, int32_t& baseRow) const {
    const auto* m = FindMerge(col, row);
    baseCol = m ? m->Left : col;
    baseRow = m ? m->Top : row;
}

// Any cell of a range gives the span of the whole range, not just its base cell.
void TStringGrid::CellSpan(int32_t col, int32_t row, int32_t& spanX, int32_t& spanY) const {
    const auto* m = FindMerge(col, row);
    spanX = m ? m->Right - m->Left + 1 : 1;
    spanY = m ? m->Bottom - m->Top + 1 : 1;
}

// A cell's own properties win over a block's look, and that over the defaults. They are not mixed
// field by field: the first one found supplies them all.
const TCellProperties& TStringGrid::CellProperties(int32_t col, int32_t row) const {
    static const TCellProperties kDefault;
    auto it = FProps.find(Key(col, row));
    if (it != FProps.end()) return it->second;
    const TCellProperties* look = BlockLook(col, row);
    return look ? *look : kDefault;
}

// The first write gives the cell its own copy of the block's look, so the rest of the block does
// not change with it. From then on blocks set later no longer reach this cell. The reference
// survives further additions to the map, but not calls that rebuild or clear it, such as
// InsertRows.
TCellProperties& TStringGrid::CellPropertiesForWrite(int32_t col, int32_t row) {
    const uint64_t key = Key(col, row);
    if (auto it = FProps.find(key); it != FProps.end()) return it->second;
    const TCellProperties* look = BlockLook(col, row);
    return FProps.emplace(key, look ? *look : TCellProperties{}).first->second;
}

bool TStringGrid::HasCellProperties(int32_t col, int32_t row) const {
    return FProps.count(Key(col, row)) != 0 || BlockLook(col, row) != nullptr;
}

void TStringGrid::ClearCellProperties() {
    FProps.clear();
    FBlocks.clear();
    FBlockIndexValid = false;
}

// The whole block shares one look instead of an entry for each cell. Where blocks overlap, the one
// set last wins, so the order of FBlocks matters. A missing look or a reversed or negative range
// is ignored.
void TStringGrid::SetBlockProperties(const TGridRect& block, std::shared_ptr<const TCellProperties> look) {
    if (!look || block.Left < 0 || block.Top < 0 || block.Right < block.Left || block.Bottom < block.Top) return;
    FBlocks.push_back({block, std::move(look)});
    if (FBlockIndexValid) IndexBlock(static_cast<uint32_t>(FBlocks.size() - 1));
}

void TStringGrid::IndexBlock(uint32_t index) const {
    IndexRect(FBlocks[index].Block, index, FRowBlocks, FTallBlocks);
}

// Lists the cells with properties of their own, in no particular order; cells that only lie in a
// block are left out.
std::vector<std::pair<int32_t, int32_t>> TStringGrid::CellsWithProperties() const {
    std::vector<std::pair<int32_t, int32_t>> cells;
    cells.reserve(FProps.size());
    for (const auto& entry : FProps)
        cells.emplace_back(KeyCol(entry.first), KeyRow(entry.first));
    return cells;
}

void TStringGrid::EnsureBlockIndex() const {
    if (FBlockIndexValid) return;
    FRowBlocks.clear();
    FTallBlocks.clear();
    for (uint32_t i = 0; i < FBlocks.size(); ++i)
        IndexBlock(i);
    FBlockIndexValid = true;
}

const TCellProperties* TStringGrid::BlockLook(int32_t col, int32_t row) const {
    if (FBlocks.empty()) return nullptr;
    EnsureBlockIndex();
    // The last block set that holds the cell.
    int64_t last = -1;
    // Read from the back, because the indexes rise and the block set last has the highest.
    if (const auto one = FRowBlocks.find(row >> MergeBlockShift); one != FRowBlocks.end())
        for (auto i = one->second.rbegin(); i != one->second.rend(); ++i)
            if (FBlocks[*i].Block.Contains(col, row)) {
                last = *i;
                break;
            }
    // Stops as soon as the remaining tall blocks are older than the one already found.
    for (auto i = FTallBlocks.rbegin(); i != FTallBlocks.rend() && int64_t(*i) > last; ++i)
        if (FBlocks[*i].Block.Contains(col, row)) {
            last = *i;
            break;
        }
    if (last < 0) return nullptr;
    // In a merged range only the base cell takes a block's look; the cells it covers have none.
    if (const TGridRect* m = FindMerge(col, row); m && (m->Left != col || m->Top != row)) return nullptr;
    return FBlocks[static_cast<size_t>(last)].Look.get();
}

// Takes both counts at once; the caller passes the present count for the direction that stays,
// which leaves that side alone.
void TStringGrid::BlocksCut(int32_t cols, int32_t rows) {
    if (FBlocks.empty()) return;
    std::erase_if(FBlocks, [&](const TBlockLook& b) { return b.Block.Left >= cols || b.Block.Top >= rows; });
    for (TBlockLook& b : FBlocks) {
        b.Block.Right = std::min(b.Block.Right, cols - 1);
        b.Block.Bottom = std::min(b.Block.Bottom, rows - 1);
    }
    FBlockIndexValid = false;
}

// Taking out rows 3 and 4 turns a block over rows 2 to 6 into 2 to 4, and one over 4 to 8 into 3
// to 6. A block over just 3 to 4 ends before it starts and is dropped. The order of the others is
// kept, as the last one wins.
void TStringGrid::BlocksForRemoved(int32_t at, int32_t count, bool columns) {
    if (FBlocks.empty()) return;
    std::vector<TBlockLook> kept;
    for (TBlockLook b : FBlocks) {
        int32_t& first = columns ? b.Block.Left : b.Block.Top;
        int32_t& last = columns ? b.Block.Right : b.Block.Bottom;
        first = first >= at + count ? first - count : std::min(first, at);
        last = last >= at + count ? last - count : std::min(last, at - 1);
        if (last >= first) kept.push_back(std::move(b));
    }
    FBlocks = std::move(kept);
    FBlockIndexValid = false;
}

// New rows or columns inside a block do not take its look: inserting 2 at 4 splits a block over 3
// to 6 into 3 to 3 and 6 to 8. The halves share the look and stay next to each other in the list,
// so overlaps resolve as before.
void TStringGrid::BlocksForInserted(int32_t at, int32_t count, bool columns) {
    if (FBlocks.empty()) return;
    std::vector<TBlockLook> moved;
    moved.reserve(FBlocks.size());
    for (TBlockLook b : FBlocks) {
        int32_t& first = columns ? b.Block.Left : b.Block.Top;
        int32_t& last = columns ? b.Block.Right : b.Block.Bottom;
        if (last < at) {
            moved.push_back(std::move(b));
        } else if (first >= at) {
            first += count;
            last += count;
            moved.push_back(std::move(b));
        } else {
            // Split around the new ones: the part before keeps its place, the rest moves on.
            TBlockLook after = b;
            (columns ? after.Block.Left : after.Block.Top) = at + count;
            (columns ? after.Block.Right : after.Block.Bottom) = last + count;
            // Shortened only after the second part has been worked out, since last is a reference
            // into b and that part needs the old end.
            last = at - 1;
            moved.push_back(std::move(b));
            moved.push_back(std::move(after));
        }
    }
    FBlocks = std::move(moved);
    FBlockIndexValid = false;
}

TAlignment TStringGrid::ColumnAlignment(int32_t col) const {
    auto it = FColAlign.find(col);
    return it == FColAlign.end() ? TAlignment::taLeftJustify : it->second;
}

void TStringGrid::SetColumnAlignment(int32_t col, TAlignment a) {
    FColAlign[col] = a;
}

void TStringGrid::AddComment(int32_t col, int32_t row, const std::u16string& text) {
    if (text.empty()) {
        // Clearing first asks whether the cell has properties, so that a plain cell does not get
        // an entry just to hold an empty comment.
        if (HasCellProperties(col, row)) CellPropertiesForWrite(col, row).Comment.clear();
        return;
    }
    CellPropertiesForWrite(col, row).Comment = text;
}

bool TStringGrid::IsComment(int32_t col, int32_t row) const {
    return HasCellProperties(col, row) && !CellProperties(col, row).Comment.empty();
}

std::u16string TStringGrid::GetComment(int32_t col, int32_t row) const {
    return HasCellProperties(col, row) ? CellProperties(col, row).Comment : std::u16string();
}

// Kept sorted like the hidden columns, but with no last one protected: all rows may be hidden.
void TStringGrid::HideRow(int32_t row) {
    if (row < 0 || row >= FRowCount || IsHiddenRow(row)) return;
    FHiddenRows.insert(std::upper_bound(FHiddenRows.begin(), FHiddenRows.end(), row), row);
}

void TStringGrid::UnHideRow(int32_t row) {
    auto it = std::lower_bound(FHiddenRows.begin(), FHiddenRows.end(), row);
    if (it != FHiddenRows.end() && *it == row) FHiddenRows.erase(it);
}

bool TStringGrid::IsHiddenRow(int32_t row) const {
    return !FHiddenRows.empty() && std::binary_search(FHiddenRows.begin(), FHiddenRows.end(), row);
}

// Moves what is kept by row after the stores have lost theirs. It expects a count that RemoveRows
// has already limited to the rows that exist.
void TStringGrid::ShiftForRemovedRows(int32_t row, int32_t count) {
    std::vector<int32_t> hidden;
    for (int32_t h : FHiddenRows)
        if (h < row || h >= row + count) hidden.push_back(h >= row + count ? h - count : h);
    FHiddenRows = std::move(hidden);
    std::vector<TGridRect> kept;
    for (auto m : FMerged) {
        if (m.Top >= row && m.Bottom < row + count) continue; // wholly removed
        // A range that starts among the removed rows now starts at the first row after them, which
        // has moved up to row. With 3 and 4 removed, 4 to 8 becomes 3 to 6.
        auto shift = [row, count](int32_t r) { return r >= row + count ? r - count : (r >= row ? row : r); };
        m.Top = shift(m.Top);
        m.Bottom = m.Bottom >= row + count ? m.Bottom - count : std::min(m.Bottom, row - 1);
        // What has shrunk to a single cell is no merge any more and is left out.
        if (m.Bottom >= m.Top && (m.Right > m.Left || m.Bottom > m.Top)) kept.push_back(m);
    }
    FMerged = std::move(kept);
    MergedChanged();
    // Built as a new map, because moving keys in place could meet an entry that has not been moved
    // yet.
    std::unordered_map<uint64_t, TCellProperties> props;
    for (auto& [k, p] : FProps) {
        const int32_t r = KeyRow(k);
        if (r >= row && r < row + count) continue;
        props.emplace(Key(KeyCol(k), r >= row + count ? r - count : r), std::move(p));
    }
    FProps = std::move(props);
    BlocksForRemoved(row, count, false);
    // The heights may end before the removed rows or in the middle of them, so both ends are
    // checked against the vector.
    if (static_cast<size_t>(row) < FRowHeights.size())
        FRowHeights.erase(FRowHeights.begin() + row,
                          FRowHeights.begin() + std::min<size_t>(FRowHeights.size(), static_cast<size_t>(row + count)));
}

// The same steps as for rows, with the alignments moved as well. The hidden columns are brought up
// to date here, which RemoveCols needs before it asks for ColCount.
void TStringGrid::ShiftForRemovedCols(int32_t col, int32_t count) {
    std::vector<TGridRect> kept;
    for (auto m : FMerged) {
        if (m.Left >= col && m.Right < col + count) continue;
        m.Left = m.Left >= col + count ? m.Left - count : (m.Left >= col ? col : m.Left);
        m.Right = m.Right >= col + count ? m.Right - count : std::min(m.Right, col - 1);
        if (m.Right >= m.Left && (m.Right > m.Left || m.Bottom > m.Top)) kept.push_back(m);
    }
    FMerged = std::move(kept);
    MergedChanged();
    std::unordered_map<uint64_t, TCellProperties> props;
    for (auto& [k, p] : FProps) {
        const int32_t c = KeyCol(k);
        if (c >= col && c < col + count) continue;
        props.emplace(Key(c >= col + count ? c - count : c, KeyRow(k)), std::move(p));
    }
    FProps = std::move(props);
    BlocksForRemoved(col, count, true);
    std::unordered_map<int32_t, TAlignment> align;
    for (auto [c, a] : FColAlign)
        if (c < col || c >= col + count) align.emplace(c >= col + count ? c - count : c, a);
    FColAlign = std::move(align);
    if (static_cast<size_t>(col) < FColWidths.size())
        FColWidths.erase(FColWidths.begin() + col,
                         FColWidths.begin() + std::min<size_t>(FColWidths.size(), static_cast<size_t>(col + count)));
    std::vector<int32_t> hidden;
    for (int32_t h : FHiddenCols)
        if (h < col || h >= col + count) hidden.push_back(h >= col + count ? h - count : h);
    FHiddenCols = std::move(hidden);
}

void TStringGrid::RemoveRows(int32_t row, int32_t count) {
    if (count <= 0 || row < 0 || row >= FRowCount) return;
    // Limited first, so that the steps below can use row + count without passing the last row.
    count = std::min(count, FRowCount - row);
    FCells.DeleteRows(row, count);
    FValues.DeleteRows(row, count);
    ShiftForRemovedRows(row, count);
    // The count does not fall below 1, even when all rows are removed.
    FRowCount = std::max(FRowCount - count, 1);
    if (FFixedRows >= FRowCount) FFixedRows = FRowCount - 1;
    Changed();
}

// col and count refer to stored columns, hidden ones included.
void TStringGrid::RemoveCols(int32_t col, int32_t count) {
    if (count <= 0 || col < 0 || col >= FAllColCount) return;
    count = std::min(count, FAllColCount - col);
    FCells.DeleteCols(col, count);
    FValues.DeleteCols(col, count);
    ShiftForRemovedCols(col, count);
    FAllColCount = std::max(FAllColCount - count, 1);
    // Compared with the visible columns, and only now that the total and the hidden list both
    // match what is left.
    if (FFixedCols >= ColCount()) FFixedCols = std::max(ColCount() - 1, 0);
    Changed();
}

// A row equal to the count appends. A merge stretches when the new rows fall inside it: 2 new rows
// at 4 turn 2 to 5 into 2 to 7, while at 2 the whole range moves to 4 to 7.
void TStringGrid::InsertRows(int32_t row, int32_t count) {
    if (count <= 0 || row < 0 || row > FRowCount) return;
    FCells.InsertRows(row, count);
    FValues.InsertRows(row, count);
    for (auto& m : FMerged) {
        if (m.Top >= row) m.Top += count;
        if (m.Bottom >= row) m.Bottom += count;
    }
    MergedChanged();
    std::unordered_map<uint64_t, TCellProperties> props;
    for (auto& [k, p] : FProps) {
        const int32_t r = KeyRow(k);
        props.emplace(Key(KeyCol(k), r >= row ? r + count : r), std::move(p));
    }
    FProps = std::move(props);
    BlocksForInserted(row, count, false);
    // The new rows get -1, the default height. If the vector ends before them they have it
    // already.
    if (static_cast<size_t>(row) < FRowHeights.size())
        FRowHeights.insert(FRowHeights.begin() + row, static_cast<size_t>(count), -1);
    for (auto& h : FHiddenRows)
        if (h >= row) h += count;
    FRowCount += count;
    Changed();
}

void TStringGrid::InsertCols(int32_t col, int32_t count) {
    if (count <= 0 || col < 0 || col > FAllColCount) return;
    FCells.InsertCols(col, count);
    FValues.InsertCols(col, count);
    for (auto& m : FMerged) {
        if (m.Left >= col) m.Left += count;
        if (m.Right >= col) m.Right += count;
    }
    MergedChanged();
    std::unordered_map<uint64_t, TCellProperties> props;
    for (auto& [k, p] : FProps) {
        const int32_t c = KeyCol(k);
        props.emplace(Key(c >= col ? c + count : c, KeyRow(k)), std::move(p));
    }
    FProps = std::move(props);
    BlocksForInserted(col, count, true);
    if (static_cast<size_t>(col) < FColWidths.size())
        FColWidths.insert(FColWidths.begin() + col, static_cast<size_t>(count), -1);
    // Hidden columns move along with their content, and the new columns are visible.
    for (auto& h : FHiddenCols)
        if (h >= col) h += count;
    FAllColCount += count;
    Changed();
}

// Keeps the counts, fixed rows and columns, sizes, hidden lists and column alignments; the
// contents, merges, looks, row colours and nodes go.
void TStringGrid::ClearAll() {
    FCells.Clear();
    FValues.Clear();
    FMerged.clear();
    MergedChanged();
    ClearCellProperties();
    FRowColors.clear();
    FRowFontColors.clear();
    FNodes.clear();
    Changed();
}

// Blanks texts one by one and leaves looks and merges in place. OnChanged is called once at the
// end, not for each cell.
void TStringGrid::ClearNormalCells() {
    for (int32_t r = FFixedRows; r < FRowCount; ++r)
        for (int32_t c = FFixedCols; c < FAllColCount; ++c)
            FCells.Set(c, r, {});
    Changed();
}

// The counts are not exchanged, so both grids should have the same size.
void TStringGrid::SwapCells(TStringGrid& other) {
    std::swap(FCells, other.FCells);
    std::swap(FValues, other.FValues);
    Changed();
    other.Changed();
}

// Exchanges the content but not the handlers, so each grid reports the change to its own. Both are
// told only after the last swap, when neither is half exchanged. A new member that belongs to the
// content has to be added here.
void TStringGrid::SwapContent(TStringGrid& other) {
    std::swap(FCells, other.FCells);
    std::swap(FValues, other.FValues);
    std::swap(FAllColCount, other.FAllColCount);
    std::swap(FRowCount, other.FRowCount);
    std::swap(FFixedRows, other.FFixedRows);
    std::swap(FFixedCols, other.FFixedCols);
    std::swap(FFixedRightCols, other.FFixedRightCols);
    std::swap(FFixedFooters, other.FFixedFooters);
    std::swap(FDefaultColWidth, other.FDefaultColWidth);
    std::swap(FDefaultRowHeight, other.FDefaultRowHeight);
    std::swap(FColWidths, other.FColWidths);
    std::swap(FRowHeights, other.FRowHeights);
    std::swap(FHiddenCols, other.FHiddenCols);
    std::swap(FHiddenRows, other.FHiddenRows);
    std::swap(FMerged, other.FMerged);
    // The indexes are not swapped but built afresh on the next lookup, as they refer to positions
    // in the lists.
    MergedChanged();
    other.MergedChanged();
    std::swap(FProps, other.FProps);
    std::swap(FBlocks, other.FBlocks);
    FBlockIndexValid = other.FBlockIndexValid = false;
    std::swap(FColAlign, other.FColAlign);
    std::swap(FRowColors, other.FRowColors);
    std::swap(FRowFontColors, other.FRowFontColors);
    std::swap(FNodes, other.FNodes);
    Changed();
    other.Changed();
}

namespace {
// clNone tells the caller that the row has no colour of its own.
TColor RowValue(const std::unordered_map<int32_t, TColor>& map, int32_t row) {
    const auto it = map.find(row);
    return it == map.end() ? platform::clNone : it->second;
}
} // namespace

TColor TStringGrid::RowColor(int32_t row) const {
    return RowValue(FRowColors, row);
}

void TStringGrid::SetRowColor(int32_t row, TColor color) {
    FRowColors[row] = color;
}

TColor TStringGrid::RowFontColor(int32_t row) const {
    return RowValue(FRowFontColors, row);
}

void TStringGrid::SetRowFontColor(int32_t row, TColor color) {
    FRowFontColors[row] = color;
}

// The span includes the node's own row: row 5 with span 3 reaches to row 7. Adding a node to a row
// that has one replaces its span.
void TStringGrid::AddNode(int32_t row, int32_t span) {
    if (row < 0) return;
    span = std::max(span, 1);
    // INT32_MIN sorts before any real span, so the search lands on the row's node if there is one,
    // and otherwise on the place that keeps FNodes sorted.
    const auto at = std::lower_bound(FNodes.begin(), FNodes.end(), std::pair<int32_t, int32_t>(row, INT32_MIN));
    if (at != FNodes.end() && at->first == row)
        at->second = span;
    else
        FNodes.insert(at, {row, span});
}

// Counts the earlier nodes that still reach the row. With nodes at row 2 over 6 rows and at row 4
// over 2, row 4 has level 2 and row 2 level 1; a row without a node gives -1. The walk may stop
// early because FNodes is sorted.
int32_t TStringGrid::GetNodeLevel(int32_t row) const {
    int32_t level = 0;
    bool found = false;
    for (const auto& [first, span] : FNodes) {
        if (first > row) break;
        if (first == row)
            found = true;
        else if (static_cast<int64_t>(first) + span > row)
            ++level; // an enclosing node
    }
    return found ? level + 1 : -1;
}

// 0 means no node, which cannot be mistaken for a span since AddNode stores at least 1.
int32_t TStringGrid::GetNodeSpan(int32_t row) const {
    const auto at = std::lower_bound(FNodes.begin(), FNodes.end(), std::pair<int32_t, int32_t>(row, INT32_MIN));
    return at != FNodes.end() && at->first == row ? at->second : 0;
}

} // namespace sorvelin::grid
