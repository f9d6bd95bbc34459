/*
 * Keeps a list of cell rectangles in step with sheet edits, and reads and writes them as 8-byte
 * BIFF8 refs spread over records. Rows and columns share their algorithms through an axis
 * description. An edit cuts an entry at the edges of the block, appends the outer pieces to the
 * end of the list and then shifts, moves or drops the part inside; the loops that cut run
 * backwards, so new pieces are not visited again. The copy methods for an insertion expect the
 * entries to have been shifted already, which is the work of ArrangeInsertRange.
 */
#include "engine/model/RangeValuesList.h"

#include <algorithm>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

// One direction of the grid: rows or columns.
struct TRangeValuesList::TAxis {
    // Member pointers let one algorithm work on either direction: First and Last pick an entry's
    // edges, Lo and Hi the matching edges of the edited block, and Max is the last valid
    // zero-based index.
    std::int32_t TExcelRange::*First;
    std::int32_t TExcelRange::*Last;
    std::int32_t TXlsCellRange::*Lo;
    std::int32_t TXlsCellRange::*Hi;
    std::int32_t Max;
    TEngineError Message; // too many rows or columns
};

namespace {

using TAxis = TRangeValuesList::TAxis;

const TAxis& Rows() {
    static const TAxis axis{&TExcelRange::FirstRow, &TExcelRange::LastRow, &TXlsCellRange::Top,
                            &TXlsCellRange::Bottom, MaxRowIndex(),         TEngineError::TooManyRows};
    return axis;
}

const TAxis& Cols() {
    static const TAxis axis{&TExcelRange::FirstCol, &TExcelRange::LastCol, &TXlsCellRange::Left,
                            &TXlsCellRange::Right,  MaxColIndex(),         TEngineError::TooManyColumns};
    return axis;
}

std::int64_t Size(const TXlsCellRange& range, const TAxis& axis) {
    // Both edges count, so 2 to 4 has size 3. The sum is 64-bit because callers multiply it by a
    // repeat count.
    return static_cast<std::int64_t>(range.*axis.Hi) - range.*axis.Lo + 1;
}

// value + delta; outside 0..max raises the axis' message with the 1-based values.
std::int32_t IncInRange(std::int64_t value, std::int64_t delta, const TAxis& axis) {
    const std::int64_t result = value + delta;
    if (result < 0 || result > axis.Max) Raise(axis.Message, {result + 1, static_cast<std::int64_t>(axis.Max) + 1});
    return static_cast<std::int32_t>(result);
}

bool IntersectsRange(const TExcelRange& e, const TXlsCellRange& r) {
    return e.IntersectsBox(r.Top, r.Left, r.Bottom, r.Right);
}

} // namespace

// ---- TExcelRange ----

void TExcelRange::LoadFromBytes(std::span<const std::uint8_t> data, std::size_t offset, bool expand) {
    // The length test subtracts instead of adding to offset, so a huge offset cannot wrap round
    // and pass.
    if (offset > data.size() || data.size() - offset < static_cast<std::size_t>(RefSize)) RaiseFileInvalid();
    FirstRow = BytesToUInt16(data, offset);
    LastRow = BytesToUInt16(data, offset + 2);
    FirstCol = BytesToUInt16(data, offset + 4);
    LastCol = BytesToUInt16(data, offset + 6);
    // Columns are 16 bits in the file but the grid has fewer.
    if (FirstCol > MaxColIndex() || LastCol > MaxColIndex()) RaiseFileInvalid();
    if (expand) {
        // The last row goes through ExpandMaxRow just when the range starts above the last xls
        // row, so a range lying on that row alone keeps its end. Columns follow the same rule.
        if (FirstRow < MaxXlsRowIndex) LastRow = ExpandMaxRow(LastRow);
        if (FirstCol < MaxXlsColIndex) LastCol = ExpandMaxCol(LastCol);
    }
}

void TExcelRange::SaveToBytes(bool clamp, std::span<std::uint8_t> data, std::size_t offset) const {
    std::int32_t r1 = FirstRow, r2 = LastRow, c1 = FirstCol, c2 = LastCol;
    // Clamping can collapse a range: when both rows lie past the xls limit, both become the last
    // xls row. The checks below then run on the clamped values, ahead of the cast to 16 bits.
    if (clamp) {
        r1 = std::min(r1, MaxXlsRowIndex);
        r2 = std::min(r2, MaxXlsRowIndex);
        c1 = std::min(c1, MaxXlsColIndex);
        c2 = std::min(c2, MaxXlsColIndex);
    }
    CheckXlsRow(r1);
    CheckXlsRow(r2);
    CheckXlsCol(c1);
    CheckXlsCol(c2);
    std::size_t at = offset;
    for (std::int32_t v : {r1, r2, c1, c2}) {
        const auto b = UInt16ToBytes(static_cast<std::uint16_t>(v));
        CopyByteRange(b, 0, data, at, 2);
        at += 2;
    }
}

TBytes TExcelRange::ToBytes(bool clamp) const {
    TBytes bytes(RefSize);
    SaveToBytes(clamp, bytes, 0);
    return bytes;
}

TXlsCellRange TExcelRange::ToCellRange(bool oneBased) const {
    const std::int32_t d = oneBased ? 1 : 0;
    return TXlsCellRange::Create(FirstRow + d, FirstCol + d, LastRow + d, LastCol + d);
}

std::unique_ptr<TExcelRange> TExcelRange::CreateFromCellRange(const TXlsCellRange& range, bool oneBased) {
    const std::int32_t d = oneBased ? 1 : 0;
    return std::make_unique<TExcelRange>(range.Top - d, range.Left - d, range.Bottom - d, range.Right - d);
}

void TRangeBounds::Widen(const TExcelRange& r) {
    MaxLastCol = std::max(MaxLastCol, r.LastCol);
    MinFirstCol = std::min(MinFirstCol, r.FirstCol);
    MaxLastRow = std::max(MaxLastRow, r.LastRow);
    MinFirstRow = std::min(MinFirstRow, r.FirstRow);
}

// ---- TRangeValuesList ----

TRangeValuesList::TRangeValuesList(std::int32_t maxRangesPerRecord, bool keepSingleCells, bool xlsLimits,
                                   bool joinAdjacent, bool collectCopies)
    : FMaxRangesPerRecord(std::max(maxRangesPerRecord, 1)), FKeepSingleCells(keepSingleCells), FXlsLimits(xlsLimits),
      FJoinAdjacent(joinAdjacent), FCollectCopies(collectCopies) {}

TRangeValuesList::~TRangeValuesList() = default;

// Takes over the settings of the given list but none of its ranges. The new ranges go in through
// Add, so duplicates and neighbours stay as given.
std::unique_ptr<TRangeValuesList> TRangeValuesList::CreateFromRanges(const TRangeValuesList& settings,
                                                                     std::span<const TXlsCellRange> ranges,
                                                                     bool oneBased) {
    auto list =
        std::make_unique<TRangeValuesList>(settings.FMaxRangesPerRecord, settings.FKeepSingleCells, settings.FXlsLimits,
                                           settings.FJoinAdjacent, settings.FCollectCopies);
    for (const TXlsCellRange& r : ranges)
        list->Add(TExcelRange::CreateFromCellRange(r, oneBased));
    return list;
}

TExcelRange& TRangeValuesList::GetRange(std::int32_t index) const {
    if (index < 0 || index >= GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FRanges[static_cast<std::size_t>(index)];
}

std::vector<TXlsCellRange> TRangeValuesList::GetRanges(bool oneBased) const {
    std::vector<TXlsCellRange> result;
    result.reserve(FRanges.size());
    for (const auto& r : FRanges)
        result.push_back(r->ToCellRange(oneBased));
    return result;
}

void TRangeValuesList::Add(std::unique_ptr<TExcelRange> range) {
    if (range) FRanges.push_back(std::move(range));
}

// Grows an entry when the new range has the same columns and overlaps or touches it in rows, or
// the other way round: rows 1 to 3 and 4 to 6 in the same columns become 1 to 6. The newest
// fitting entry takes it and the search stops, so the grown entry may now touch another one;
// JoinTouching deals with that. Otherwise the range is appended.
void TRangeValuesList::AddMerging(std::unique_ptr<TExcelRange> range) {
    if (!range) return;
    if (FJoinAdjacent) {
        for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
            TExcelRange& e = *FRanges[static_cast<std::size_t>(i)];
            if (e.FirstCol == range->FirstCol && e.LastCol == range->LastCol &&
                static_cast<std::int64_t>(range->FirstRow) <= static_cast<std::int64_t>(e.LastRow) + 1 &&
                static_cast<std::int64_t>(e.FirstRow) <= static_cast<std::int64_t>(range->LastRow) + 1) {
                e.FirstRow = std::min(e.FirstRow, range->FirstRow);
                e.LastRow = std::max(e.LastRow, range->LastRow);
                return;
            }
            if (e.FirstRow == range->FirstRow && e.LastRow == range->LastRow &&
                static_cast<std::int64_t>(range->FirstCol) <= static_cast<std::int64_t>(e.LastCol) + 1 &&
                static_cast<std::int64_t>(e.FirstCol) <= static_cast<std::int64_t>(range->LastCol) + 1) {
                e.FirstCol = std::min(e.FirstCol, range->FirstCol);
                e.LastCol = std::max(e.LastCol, range->LastCol);
                return;
            }
        }
    }
    FRanges.push_back(std::move(range));
}

void TRangeValuesList::Delete(std::int32_t index) {
    // Called for its bounds check, which throws before anything is erased.
    GetRange(index);
    FRanges.erase(FRanges.begin() + index);
}

void TRangeValuesList::CopyFrom(const TRangeValuesList* other) {
    // Appending the list to itself would grow the vector while the loop walks it.
    if (other == this) Raise(TEngineError::AdapterInternalError);
    if (!other) return;
    for (const auto& r : other->FRanges)
        FRanges.push_back(r->CloneObject());
}

// The search begins after start, so pass -1 for the first hit and then the last result for the
// next; -1 means no more.
std::int32_t TRangeValuesList::NextInRange(const TXlsCellRange& range, std::int32_t start) const {
    for (std::int32_t i = std::max(start + 1, 0); i < GetCount(); ++i)
        if (FRanges[static_cast<std::size_t>(i)]->InsideBox(range.Top, range.Left, range.Bottom, range.Right)) return i;
    return -1;
}

std::int32_t TRangeValuesList::CountInRange(const TXlsCellRange& range) const {
    std::int32_t n = 0;
    for (const auto& r : FRanges)
        if (r->InsideBox(range.Top, range.Left, range.Bottom, range.Right)) ++n;
    return n;
}

// The answer is the first cell of one entry, not a corner pieced together from two. An empty list
// gives the null address.
TAddress TRangeValuesList::FirstCell() const {
    TAddress result = TAddress::CreateNull();
    bool empty = true;
    for (const auto& r : FRanges)
        if (empty || r->FirstCol < result.Col || r->FirstRow < result.Row) {
            result.Row = r->FirstRow;
            result.Col = r->FirstCol;
            empty = false;
        }
    return result;
}

// ---- BIFF8 ----

void TRangeValuesList::LoadFromStream(const TxBaseRecord*& record, std::int32_t& position) {
    std::uint8_t countBytes[2];
    ReadMem(record, position, countBytes, 2);
    // The count is little-endian. The ranges go in through Add, so the list keeps the number and
    // order of the file.
    const std::size_t count = countBytes[0] | (countBytes[1] << 8);
    TBytes refs(count * TExcelRange::RefSize);
    ReadBuffer(record, position, refs);
    for (std::size_t i = 0; i < count; ++i) {
        auto range = std::make_unique<TExcelRange>();
        range->LoadFromBytes(refs, i * TExcelRange::RefSize, FXlsLimits);
        Add(std::move(range));
    }
}

std::int32_t TRangeValuesList::RecordCount(std::int32_t total) const {
    // Rounds up, and an empty list still takes one record. With 3 ranges per record, 7 ranges need
    // (7 - 1) / 3 + 1 = 3. The constructor keeps the divisor at 1 or more.
    return total <= 0 ? 1 : (total - 1) / FMaxRangesPerRecord + 1;
}

// With 3 per record and 7 in total, records 0 and 1 hold 3 and record 2 holds 7 - 6 = 1. A record
// past the end gives zero or less, which the savers write as a count of 0.
std::int32_t TRangeValuesList::RangesInRecord(std::int32_t record, std::int32_t total) const {
    if (static_cast<std::int64_t>(total) >= static_cast<std::int64_t>(FMaxRangesPerRecord) * (record + 1))
        return FMaxRangesPerRecord;
    return total - record * FMaxRangesPerRecord;
}

std::int32_t TRangeValuesList::RecordDataSize(std::int32_t record, std::int32_t total, std::int32_t extraBytes) const {
    return RangesInRecord(record, total) * TExcelRange::RefSize + extraBytes + 2;
}

std::int64_t TRangeValuesList::TotalSize(std::int32_t total, std::int32_t extraBytes) const {
    // The 6 is the 4-byte record header plus the count word. For 7 ranges, 3 per record and no
    // extra bytes this gives 3 * 6 + 7 * 8 = 74.
    return static_cast<std::int64_t>(RecordCount(total)) * (extraBytes + 6) +
           static_cast<std::int64_t>(total) * TExcelRange::RefSize;
}

// Writes the count word and the refs; the record header and any extra bytes are left to the
// caller.
void TRangeValuesList::SaveRecord(IDataStream& stream, std::int32_t record) const {
    const std::int32_t n = RangesInRecord(record, GetCount());
    stream.WriteWord(static_cast<std::uint16_t>(std::max(n, 0)));
    std::uint8_t bytes[TExcelRange::RefSize];
    const std::int32_t first = record * FMaxRangesPerRecord;
    for (std::int32_t i = first; i < first + n && i < GetCount(); ++i) {
        FRanges[static_cast<std::size_t>(i)]->SaveToBytes(FXlsLimits, bytes, 0);
        stream.Write(bytes, TExcelRange::RefSize);
    }
}

// The total has to be the CountInRange of the same block, or the count word would not match the
// refs that follow. Matches belonging to earlier records are skipped: at 3 per record, record 1
// passes over three of them and starts with the fourth.
void TRangeValuesList::SaveRecordInRange(IDataStream& stream, const TXlsCellRange& range, std::int32_t total,
                                         std::int32_t record) const {
    const std::int32_t n = RangesInRecord(record, total);
    stream.WriteWord(static_cast<std::uint16_t>(std::max(n, 0)));
    const std::int64_t first = static_cast<std::int64_t>(record) * FMaxRangesPerRecord;
    std::int64_t seen = 0;
    std::int32_t written = 0;
    std::uint8_t bytes[TExcelRange::RefSize];
    for (const auto& r : FRanges) {
        if (written >= n) break;
        if (!r->InsideBox(range.Top, range.Left, range.Bottom, range.Right)) continue;
        if (seen++ < first) continue;
        r->SaveToBytes(FXlsLimits, bytes, 0);
        stream.Write(bytes, TExcelRange::RefSize);
        ++written;
    }
}

// ---- sheet edits ----

std::int32_t TRangeValuesList::IndexOf(const TExcelRange* range) const {
    // Compares addresses, not coordinates, so an equal range elsewhere in the list is not mistaken
    // for this one.
    for (std::int32_t i = GetCount() - 1; i >= 0; --i)
        if (FRanges[static_cast<std::size_t>(i)].get() == range) return i;
    return -1;
}

void TRangeValuesList::Remove(const TExcelRange* range) {
    const std::int32_t i = IndexOf(range);
    if (i >= 0) FRanges.erase(FRanges.begin() + i);
}

// True means that the entry was a single cell in a list that does not keep them and has been
// destroyed, so the caller must not touch the pointer again.
bool TRangeValuesList::ApplySingleCellRule(TExcelRange* range) {
    if (FKeepSingleCells || !range->IsSingleCell()) return false;
    Remove(range);
    return true;
}

// Cuts after index at: columns 2 to 8 cut at 5 leave 2 to 5 in the entry and append 6 to 8. The
// entry reference survives the append because entries live on the heap. Null comes back when the
// single-cell rule has dropped the new piece.
TExcelRange* TRangeValuesList::SplitOff(TExcelRange& entry, const TAxis& axis, std::int32_t at, bool singleCellRule) {
    std::unique_ptr<TExcelRange> copy = entry.CloneObject();
    copy.get()->*axis.First = at + 1;
    entry.*axis.Last = at;
    TExcelRange* result = copy.get();
    FRanges.push_back(std::move(copy));
    if (singleCellRule && ApplySingleCellRule(result)) return nullptr;
    return result;
}

// Shifts the edges at or past the start of the block by n block sizes; a negative n deletes.
// Deleting rows 5 to 6 turns an entry on 3 to 8 into 3 to 6 and one on 3 to 5 into 3 to 4. An
// entry on 5 to 6 gets First clamped to 5 and Last to 4, and that inversion is the sign that it is
// gone. The entry may be destroyed on return.
void TRangeValuesList::ShiftAndCheck(TExcelRange* entry, const TAxis& axis, const TXlsCellRange& range,
                                     std::int32_t n) {
    const std::int64_t shift = static_cast<std::int64_t>(n) * Size(range, axis);
    const std::int32_t lo = range.*axis.Lo;
    if (entry->*axis.First >= lo)
        entry->*axis.First =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(entry->*axis.First + shift, lo, axis.Max));
    if (entry->*axis.Last >= lo) {
        const std::int64_t floor = static_cast<std::int64_t>(std::max(lo, entry->*axis.First)) - 1;
        entry->*axis.Last = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(entry->*axis.Last + shift, std::min<std::int64_t>(floor, axis.Max), axis.Max));
    }
    if (entry->*axis.Last < entry->*axis.First) {
        Remove(entry);
        return;
    }
    ApplySingleCellRule(entry);
}

// Shifts just the part of the entry that lies within the block's span on the other axis. With
// block columns 3 to 5, an entry on columns 1 to 8 is cut at 5 and again at 2; the middle piece 3
// to 5 shifts, while 1 to 2 and 6 to 8 stay.
void TRangeValuesList::ArrangePhase(std::int32_t index, const TAxis& shifted, const TAxis& across,
                                    const TXlsCellRange& range, std::int32_t n) {
    TExcelRange* entry = FRanges[static_cast<std::size_t>(index)].get();
    const std::int32_t lo = range.*across.Lo;
    const std::int32_t hi = range.*across.Hi;
    const bool firstIn = lo <= entry->*across.First && entry->*across.First <= hi;
    const bool lastIn = lo <= entry->*across.Last && entry->*across.Last <= hi;
    if (firstIn && lastIn) {
        ShiftAndCheck(entry, shifted, range, n);
    } else if (firstIn) {
        SplitOff(*entry, across, hi, true);
        ShiftAndCheck(entry, shifted, range, n);
    } else if (lastIn) {
        // The piece still has to be shifted, so the single-cell rule waits for ShiftAndCheck;
        // applied here, it could return null.
        TExcelRange* right = SplitOff(*entry, across, lo - 1, false);
        ApplySingleCellRule(entry);
        ShiftAndCheck(right, shifted, range, n);
    } else if (entry->*across.First < lo && entry->*across.Last > hi) {
        SplitOff(*entry, across, hi, true);
        TExcelRange* middle = SplitOff(*entry, across, lo - 1, false);
        ApplySingleCellRule(entry);
        ShiftAndCheck(middle, shifted, range, n);
    }
}

void TRangeValuesList::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                          const TSheetInfo* sheetInfo) {
    for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
        // Handling one entry can remove it and shorten the list, so the index is tested again.
        if (i >= GetCount()) continue;
        const TExcelRange* entry = FRanges[static_cast<std::size_t>(i)].get();
        if (rowCount != 0) {
            if (entry->LastRow < range.Top) continue;
            ArrangePhase(i, Rows(), Cols(), range, rowCount);
            // If the row phase removed this entry, the slot is empty or holds another one, and the
            // column phase must not run on it.
            if (i >= GetCount() || FRanges[static_cast<std::size_t>(i)].get() != entry) continue;
        }
        if (colCount != 0) {
            if (entry->LastCol < range.Left) continue;
            ArrangePhase(i, Cols(), Rows(), range, colCount);
        }
    }
}

// Trims the entry to the block and appends what sticks out as up to four pieces. The entry must
// intersect the block. For rows and columns 0 to 9 and a block of 3 to 5 both ways, the right
// piece is columns 6 to 9 at full height, the bottom one rows 6 to 9 by columns 0 to 5, the left
// one rows 0 to 5 by columns 0 to 2, and the top one rows 0 to 2 by columns 3 to 5. The pieces do
// not overlap.
void TRangeValuesList::ClipTo(std::int32_t index, const TXlsCellRange& range) {
    TExcelRange& e = *FRanges[static_cast<std::size_t>(index)];
    // The mark keeps the clearing pass of MoveRange away from what the move has just brought in.
    e.Moved = true;
    auto cut = [&](std::unique_ptr<TExcelRange> piece) {
        TExcelRange* p = piece.get();
        FRanges.push_back(std::move(piece));
        ApplySingleCellRule(p);
    };
    if (e.LastCol > range.Right) {
        auto piece = e.CloneObject();
        piece->FirstCol = range.Right + 1;
        e.LastCol = range.Right;
        cut(std::move(piece));
    }
    TExcelRange& e2 = *FRanges[static_cast<std::size_t>(index)];
    if (e2.LastRow > range.Bottom) {
        auto piece = e2.CloneObject();
        piece->FirstRow = range.Bottom + 1;
        e2.LastRow = range.Bottom;
        cut(std::move(piece));
    }
    TExcelRange& e3 = *FRanges[static_cast<std::size_t>(index)];
    if (e3.FirstCol < range.Left) {
        auto piece = e3.CloneObject();
        piece->LastCol = range.Left - 1;
        e3.FirstCol = range.Left;
        cut(std::move(piece));
    }
    TExcelRange& e4 = *FRanges[static_cast<std::size_t>(index)];
    if (e4.FirstRow < range.Top) {
        auto piece = e4.CloneObject();
        piece->LastRow = range.Top - 1;
        e4.FirstRow = range.Top;
        cut(std::move(piece));
    }
}

// With move set, resets old marks, then trims and shifts each entry that meets the block;
// IncInRange raises if an edge would leave the grid. Without it, drops the trimmed part of
// unmarked entries and ignores the destination.
void TRangeValuesList::MoveOrClear(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol, bool move) {
    for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
        if (i >= GetCount()) continue;
        TExcelRange* e = FRanges[static_cast<std::size_t>(i)].get();
        if (move)
            e->Moved = false;
        else if (e->Moved)
            continue;
        if (!IntersectsRange(*e, range)) continue;
        ClipTo(i, range);
        if (!move) {
            FRanges.erase(FRanges.begin() + i);
            continue;
        }
        const std::int64_t dr = static_cast<std::int64_t>(destRow) - range.Top;
        const std::int64_t dc = static_cast<std::int64_t>(destCol) - range.Left;
        e->FirstRow = IncInRange(e->FirstRow, dr, Rows());
        e->LastRow = IncInRange(e->LastRow, dr, Rows());
        e->FirstCol = IncInRange(e->FirstCol, dc, Cols());
        e->LastCol = IncInRange(e->LastCol, dc, Cols());
        ApplySingleCellRule(e);
    }
}

void TRangeValuesList::MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                 const TSheetInfo* sheetInfo) {
    if (!sheetInfo || sheetInfo->InsSheet != sheetInfo->SourceFormulaSheet) return;
    // The move has to come first: where source and destination overlap, clearing first would
    // remove entries that still have to travel.
    MoveOrClear(range, destRow, destCol, true);
    MoveOrClear(range.OffsetTo(destRow, destCol), destRow, destCol, false);
    // A block that travels in pieces lands as pieces: where the list joins neighbours, they join again.
    if (FJoinAdjacent) JoinTouching();
}

// Takes out one entry at a time and offers it to AddMerging. An unchanged count means that a
// neighbour absorbed it; the scan then starts again, as the grown neighbour may touch others. Each
// join shortens the list by one, so the loop ends. Entry 0 needs no turn, since the others are
// tested against it.
void TRangeValuesList::JoinTouching() {
    bool joined = true;
    while (joined) {
        joined = false;
        for (std::int32_t i = GetCount() - 1; i > 0 && !joined; --i) {
            std::unique_ptr<TExcelRange> last = std::move(FRanges[static_cast<std::size_t>(i)]);
            FRanges.erase(FRanges.begin() + i);
            const std::int32_t before = GetCount();
            const TExcelRange* kept = last.get();
            const std::int32_t firstRow = kept->FirstRow, lastRow = kept->LastRow;
            const std::int32_t firstCol = kept->FirstCol, lastCol = kept->LastCol;
            AddMerging(std::move(last));
            if (GetCount() == before) {
                joined = true;
            } else {
                // Not joined: back in its place, as it was.
                std::unique_ptr<TExcelRange> back = std::move(FRanges.back());
                FRanges.pop_back();
                back->FirstRow = firstRow, back->LastRow = lastRow, back->FirstCol = firstCol, back->LastCol = lastCol;
                FRanges.insert(FRanges.begin() + i, std::move(back));
            }
        }
    }
}

// What sticks out of the block survives as pieces; the result tells whether any entry met the
// block.
bool TRangeValuesList::ClearRange(const TXlsCellRange& range) {
    bool removed = false;
    for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
        if (i >= GetCount()) continue;
        if (!IntersectsRange(*FRanges[static_cast<std::size_t>(i)], range)) continue;
        ClipTo(i, range);
        FRanges.erase(FRanges.begin() + i);
        removed = true;
    }
    return removed;
}

// The multipliers count whole blocks from the destination. For source rows 2 to 4, destination row
// 10 and rowMul 1 the shift is 3 + 10 - 2 = 11, so an entry on row 2 is copied to row 13.
void TRangeValuesList::AddOffsetCopy(const TExcelRange& entry, const TXlsCellRange& range, std::int32_t colMul,
                                     std::int32_t rowMul, std::int32_t destCol, std::int32_t destRow) {
    auto copy = entry.CloneObject();
    const std::int64_t dc = Size(range, Cols()) * colMul + destCol - range.Left;
    const std::int64_t dr = Size(range, Rows()) * rowMul + destRow - range.Top;
    copy->FirstCol = IncInRange(copy->FirstCol, dc, Cols());
    copy->LastCol = IncInRange(copy->LastCol, dc, Cols());
    copy->FirstRow = IncInRange(copy->FirstRow, dr, Rows());
    copy->LastRow = IncInRange(copy->LastRow, dr, Rows());
    AddMerging(std::move(copy));
}

namespace {
// The source rectangle after the insertion that came before the copy.
TXlsCellRange ShiftedSource(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount) {
    // Edges move one by one, so a source that contains the destination stretches: rows 2 to 5 with
    // one copy inserted at row 4 become 2 to 9.
    TXlsCellRange s = range;
    const std::int64_t h = static_cast<std::int64_t>(rowCount) * range.RowCount();
    const std::int64_t w = static_cast<std::int64_t>(colCount) * range.ColCount();
    if (s.Top >= destRow) s.Top = static_cast<std::int32_t>(s.Top + h);
    if (s.Bottom >= destRow) s.Bottom = static_cast<std::int32_t>(s.Bottom + h);
    if (s.Left >= destCol) s.Left = static_cast<std::int32_t>(s.Left + w);
    if (s.Right >= destCol) s.Right = static_cast<std::int32_t>(s.Right + w);
    return s;
}
} // namespace

void TRangeValuesList::CopyRangesForInsert(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                           std::int32_t rowCount, std::int32_t colCount) {
    const TXlsCellRange s = ShiftedSource(range, destRow, destCol, rowCount, colCount);
    // The count is fixed before the loop, so copies appended below are not copied again.
    const std::int32_t n = GetCount();
    for (std::int32_t i = 0; i < n; ++i) {
        // Copies made so far may have merged into this entry; take it as it is now.
        const std::unique_ptr<TExcelRange> entry = FRanges[static_cast<std::size_t>(i)]->CloneObject();
        if (!entry->InsideBox(s.Top, s.Left, s.Bottom, s.Right)) continue;
        // A source at or past the destination was pushed along by the insertion, so its copies lie
        // backwards. With rows 5 to 6 copied twice to row 2, an entry from row 5 now stands on row
        // 9; the multipliers -1 and -2 bring it to rows 4 and 2.
        for (std::int32_t j = 0; j < rowCount; ++j)
            AddOffsetCopy(*entry, range, 0, range.Top >= destRow ? -(j + 1) : j, destCol, destRow);
        for (std::int32_t k = 0; k < colCount; ++k)
            AddOffsetCopy(*entry, range, range.Left >= destCol ? -(k + 1) : k, 0, destCol, destRow);
    }
}

// Collects the copies in a separate list, but where extend allows it grows an entry in place. The
// rectangles made or grown here also widen bounds.
void TRangeValuesList::CopyRules(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                 std::int32_t rowCount, std::int32_t colCount, TRangeBounds& bounds, bool extend,
                                 bool inserted, std::vector<std::unique_ptr<TExcelRange>>& copies) {
    // Copies over cells of the sheet read the source where it stands, and only its own cells: an entry
    // reaching past the block never grows over the copies.
    if (!inserted) extend = false;
    auto phase = [&](const TAxis& along, const TAxis& across, std::int32_t count, std::int32_t dest,
                     std::int32_t destAcross) {
        if (count <= 0) return;
        // Each phase allows for the insertion along its own axis alone and passes 0 for the other;
        // the axis is recognised by its error message.
        const TXlsCellRange s =
            inserted ? ShiftedSource(range, destRow, destCol, along.Message == TEngineError::TooManyRows ? rowCount : 0,
                                     along.Message == TEngineError::TooManyRows ? 0 : colCount)
                     : range;
        const std::int64_t size = Size(s, along);
        const std::int64_t h = static_cast<std::int64_t>(count) * Size(range, along);
        const bool same = destAcross == range.*across.Lo;
        const bool below = range.*along.Lo < dest;
        auto copyPart = [&](const TExcelRange& e) {
            auto make = [&](std::int64_t first, std::int64_t last) {
                const std::int64_t shift = static_cast<std::int64_t>(destAcross) - s.*across.Lo;
                const std::int64_t firstAcross = std::max<std::int64_t>(e.*across.First + shift, destAcross);
                const std::int64_t lastAcross =
                    std::min<std::int64_t>(e.*across.Last + shift, destAcross + Size(s, across) - 1);
                // As the copied cells: what falls past the last row or column is left out, the part
                // inside stays.
                if (first > along.Max || firstAcross > across.Max || last < first || lastAcross < firstAcross) return;
                auto r = std::make_unique<TExcelRange>();
                r.get()->*along.First = static_cast<std::int32_t>(std::max<std::int64_t>(first, 0));
                r.get()->*along.Last = static_cast<std::int32_t>(std::min<std::int64_t>(last, along.Max));
                r.get()->*across.First = static_cast<std::int32_t>(std::max<std::int64_t>(firstAcross, 0));
                r.get()->*across.Last = static_cast<std::int32_t>(std::min<std::int64_t>(lastAcross, across.Max));
                bounds.Widen(*r);
                copies.push_back(std::move(r));
            };
            // An entry that covers part of the source gives one range per copy, with the same
            // gaps. For source rows 2 to 5, an entry on 3 to 4, destination 10 and two copies,
            // these are 11 to 12 and 15 to 16. An entry spanning the whole source gives a single
            // range, 10 to 17.
            if (e.*along.First > s.*along.Lo || e.*along.Last < s.*along.Hi) {
                const std::int64_t before = std::max<std::int64_t>(0, e.*along.First - s.*along.Lo);
                const std::int64_t after = std::max<std::int64_t>(0, s.*along.Hi - e.*along.Last);
                for (std::int32_t i = 0; i < count; ++i)
                    make(dest + i * size + before, dest + (i + 1) * size - 1 - after);
            } else
                make(dest, dest + count * size - 1);
        };
        const std::int32_t n = GetCount();
        for (std::int32_t i = 0; i < n; ++i) {
            TExcelRange& e = *FRanges[static_cast<std::size_t>(i)];
            const bool hits = e.*along.First <= s.*along.Hi && s.*along.Lo <= e.*along.Last &&
                              e.*across.First <= range.*across.Hi && range.*across.Lo <= e.*across.Last;
            if (!hits) continue;
            if (!extend) {
                copyPart(e);
            } else if (below) {
                // An entry that ends right before the destination and reaches back to the source
                // start grows over the copies. With source rows 3 to 4, destination 5 and two
                // copies, h is 4 and an entry on 2 to 4 becomes 2 to 8. Copies set off to the side
                // (not same) cannot be covered this way.
                if (e.*along.Last == dest - 1 && e.*along.First <= s.*along.Lo && same) {
                    e.*along.Last = static_cast<std::int32_t>(std::min<std::int64_t>(e.*along.Last + h, along.Max));
                    bounds.Widen(e);
                } else if (e.*along.Last < dest - 1 || !same)
                    copyPart(e);
            } else {
                // The mirror case, with the source pushed behind its copies. Rows 5 to 6 copied
                // once to row 5 now stand on 7 to 8; an entry there starts at 5 + 2, so moving its
                // start back to 5 covers both copy and source.
                if (e.*along.First == dest + h && e.*along.Last <= s.*along.Hi && same) {
                    e.*along.First = static_cast<std::int32_t>(e.*along.First - h);
                    bounds.Widen(e);
                } else if (e.*along.First >= dest + h || !same)
                    copyPart(e);
            }
        }
    };
    phase(Rows(), Cols(), rowCount, destRow, destCol);
    phase(Cols(), Rows(), colCount, destCol, destRow);
}

// With FCollectCopies both directions read the list before any copy joins it. Without it the row
// copies join first, so the column pass can copy them as well.
void TRangeValuesList::InsertAndCopyRules(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                          std::int32_t rowCount, std::int32_t colCount, TRangeBounds& bounds,
                                          bool inserted) {
    std::vector<std::unique_ptr<TExcelRange>> copies;
    if (FCollectCopies) {
        CopyRules(range, destRow, destCol, rowCount, colCount, bounds, true, inserted, copies);
    } else {
        // Each copy joins the list at once.
        CopyRules(range, destRow, destCol, rowCount, 0, bounds, true, inserted, copies);
        for (auto& c : copies)
            AddMerging(std::move(c));
        copies.clear();
        CopyRules(range, destRow, destCol, 0, colCount, bounds, true, inserted, copies);
    }
    for (auto& c : copies)
        AddMerging(std::move(c));
}

// The list ends up with the copies alone, unmerged. The originals are discarded, so extend is off
// and each entry that meets the source is copied; the clearing has to wait until CopyRules has
// read them.
void TRangeValuesList::ReplaceWithCopies(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                         std::int32_t rowCount, std::int32_t colCount, TRangeBounds& bounds,
                                         bool inserted) {
    std::vector<std::unique_ptr<TExcelRange>> copies;
    CopyRules(range, destRow, destCol, rowCount, colCount, bounds, false, inserted, copies);
    FRanges.clear();
    for (auto& c : copies)
        FRanges.push_back(std::move(c));
}

} // namespace sorvelin::engine
