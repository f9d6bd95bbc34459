/*
 * Edits, loads and saves page-break lists with code shared by the row and column kinds, which
 * supply the break type, the span rules and the limits. Lookups go through Find, which sorts first
 * if AppendBreak or CopyFrom has dropped FSorted. Find hands back the index where AddBreak and
 * LoadFromRecord insert, so the order survives without another sort. SaveToStream and TotalSize
 * both take their slice from BreaksToWrite, so the measured size matches the bytes written.
 */
#include "engine/model/PageBreakList.h"

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// Stores the low 16 bits of each value, low byte first: 258 becomes 02 01. Higher bits are
// dropped, so ToBytes checks the position and the span start before packing.
std::array<std::uint8_t, 6> Pack(std::int32_t a, std::int32_t b, std::int32_t c) {
    std::array<std::uint8_t, 6> bytes{};
    std::size_t at = 0;
    for (std::int32_t v : {a, b, c}) {
        bytes[at++] = static_cast<std::uint8_t>(v);
        bytes[at++] = static_cast<std::uint8_t>(v >> 8);
    }
    return bytes;
}

} // namespace

std::array<std::uint8_t, 6> THPageBreak::ToBytes() const {
    CheckXlsRow(Row);
    CheckXlsCol(FirstCol);
    // The last column is clipped rather than checked: a span reaching past the xls grid is still a
    // valid break, while a row or first column outside it raises.
    return Pack(Row, FirstCol, CollapseMaxCol(std::min(LastCol, MaxXlsColIndex)));
}

std::array<std::uint8_t, 6> TVPageBreak::ToBytes() const {
    CheckXlsCol(Col);
    CheckXlsRow(FirstRow);
    return Pack(Col, FirstRow, CollapseMaxRow(LastRow));
}

// ---- TPageBreakList ----

const TPageBreak& TPageBreakList::GetItem(std::int32_t index) const {
    // The index counts in the present order of the list, which is not sorted here; after
    // AppendBreak it is the order of arrival until a lookup sorts.
    if (index < 0 || index >= GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FBreaks[static_cast<std::size_t>(index)];
}

void TPageBreakList::Sort() {
    // Stable, so breaks that share a position, which AppendBreak and CopyFrom let in, keep their
    // order of arrival.
    std::stable_sort(FBreaks.begin(), FBreaks.end(), [](const auto& a, const auto& b) { return a->CompareTo(*b) < 0; });
    FSorted = true;
}

// Index gets the first break at or past the position, found or not, so it doubles as the insertion
// point. With breaks at 5, 10 and 20, position 10 gives true and 1, position 12 gives false and 2.
bool TPageBreakList::Find(std::int32_t position, std::int32_t& index) {
    if (!FSorted) Sort();
    const auto it = std::lower_bound(FBreaks.begin(), FBreaks.end(), position,
                                     [](const auto& b, std::int32_t p) { return b->GetPosition() < p; });
    index = static_cast<std::int32_t>(it - FBreaks.begin());
    return it != FBreaks.end() && (*it)->GetPosition() == position;
}

bool TPageBreakList::HasBreak(std::int32_t position) {
    std::int32_t index = 0;
    return Find(position, index);
}

void TPageBreakList::AddBreak(std::int32_t position, bool keep) {
    std::int32_t index = 0;
    if (Find(position, index)) return;
    // Inserting at the index from Find keeps the list sorted, so FSorted can stay true.
    FBreaks.insert(FBreaks.begin() + index, NewBreak(position, 0, FullSpanLast(), keep));
}

void TPageBreakList::RemoveBreak(std::int32_t position) {
    std::int32_t index = 0;
    if (Find(position, index)) FBreaks.erase(FBreaks.begin() + index);
}

void TPageBreakList::AppendBreak(std::int32_t position, std::int32_t first, bool keep, std::int32_t last) {
    FBreaks.push_back(NewBreak(position, first, last, keep));
    FSorted = false;
}

// The body is a 16-bit count, then 6 bytes a break: position, first and last of the span. Two
// breaks need 2 + 2 * 6 = 14 bytes; bytes beyond that are ignored. Breaks join those already in
// the list, and the first one at a position wins.
void TPageBreakList::LoadFromRecord(const TxBaseRecord& record) {
    const TBytes& data = record.Data;
    if (data.size() < 2) RaiseFileInvalid();
    const std::size_t n = BytesToUInt16(data, 0);
    if (data.size() < 2 + n * 6) RaiseFileInvalid();
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t position = BytesToUInt16(data, 2 + i * 6);
        std::int32_t index = 0;
        if (Find(position, index)) continue;
        const std::int32_t first = BytesToUInt16(data, 4 + i * 6);
        const std::int32_t last = ExpandSpanLast(BytesToUInt16(data, 6 + i * 6));
        FBreaks.insert(FBreaks.begin() + index, NewBreak(position, first, last, false));
    }
}

void TPageBreakList::CopyFrom(const TPageBreakList* other) {
    // Appending to the vector being walked would invalidate the loop's iterators, so the list
    // itself is refused. A null list copies nothing.
    if (other == this) Raise(TEngineError::AdapterInternalError);
    if (!other) return;
    // Clones are added to the breaks already here, with no test for equal positions.
    for (const auto& b : other->FBreaks)
        FBreaks.push_back(b->Clone());
    FSorted = false;
}

// Shifts the breaks from the position on by count; equal steps keep the order. Inserting 3 at 5
// turns breaks 5 and 10 into 8 and 13, or into 5 and 13 when the first has KeepPosition.
void TPageBreakList::InsertPositions(std::int32_t position, std::int32_t count) {
    std::int32_t index = 0;
    if (Find(position, index) && FBreaks[static_cast<std::size_t>(index)]->KeepPosition) ++index;
    for (std::size_t i = static_cast<std::size_t>(index); i < FBreaks.size(); ++i) {
        // Added in 64 bits so that a large count cannot overflow before the limit test; the
        // message shows both numbers counted from 1.
        const std::int64_t moved = static_cast<std::int64_t>(FBreaks[i]->GetPosition()) + count;
        if (moved < 0 || moved > FMaxPosition)
            Raise(FTooManyMessage, {moved + 1, static_cast<std::int64_t>(FMaxPosition) + 1});
        FBreaks[i]->SetPosition(static_cast<std::int32_t>(moved));
    }
}

// Drops the breaks from position up to but not including position + count and pulls later ones
// back. Deleting 3 at 5 from breaks 4, 6 and 9 leaves 4, removes 6 and moves 9 to 6.
void TPageBreakList::DeletePositions(std::int32_t position, std::int32_t count) {
    std::int32_t index = 0;
    if (Find(position, index) && FBreaks[static_cast<std::size_t>(index)]->KeepPosition) ++index;
    const std::int64_t end = static_cast<std::int64_t>(position) + count;
    // Runs from the end so that an erase does not shift the indexes still to be visited.
    for (std::int32_t i = GetCount() - 1; i >= index; --i) {
        TPageBreak& b = *FBreaks[static_cast<std::size_t>(i)];
        if (b.GetPosition() < end)
            FBreaks.erase(FBreaks.begin() + i);
        else
            b.SetPosition(static_cast<std::int32_t>(b.GetPosition() - count));
    }
}

// Both bounds are inclusive, and only the breaks that CountToSave allows are looked at. With
// breaks 5, 10 and 20, the range 8 to 15 gives first 1 and count 1. For 11 to 15, first is 2 but
// last is 1, which means none.
void TPageBreakList::RangeOfBreaksIn(const TXlsCellRange& range, std::int32_t& first, std::int32_t& count) {
    if (!FSorted) Sort();
    std::int32_t lo = 0, hi = 0;
    RangeBounds(range, lo, hi);
    first = -1;
    std::int32_t last = -1;
    for (std::int32_t i = 0; i < CountToSave(); ++i) {
        const std::int32_t p = FBreaks[static_cast<std::size_t>(i)]->GetPosition();
        if (first < 0 && p >= lo) first = i;
        if (p <= hi) last = i;
    }
    if (first < 0 || last < first) {
        first = 0;
        count = 0;
        return;
    }
    count = last - first + 1;
}

void TPageBreakList::BreaksToWrite(const TSaveData* saveData, IDataStream* stream, const TXlsCellRange& range,
                                   std::int32_t& first, std::int32_t& count) {
    if (range.IsNull()) {
        first = 0;
        count = CountToSave();
    } else
        RangeOfBreaksIn(range, first, count);
    // A break past the last row (column) of an xls sheet has nothing to break
    // (Excel stores one at column 65535): not written. Sorted by position, those
    // are the last ones.
    if (!FSorted) Sort();
    // 0x1A is the id the column list is built with, so its positions are held against the column
    // limit and the row list's against the row limit.
    const std::int32_t last = FRecordId == 0x1A ? MaxXlsColIndex : MaxXlsRowIndex;
    while (count > 0 && FBreaks[static_cast<std::size_t>(first + count - 1)]->GetPosition() > last)
        --count;
    // TotalSize passes no save data, so measuring neither raises nor traces. The test is on the
    // whole list, even when a range selects few breaks.
    if (!TooMany() || !saveData) return;
    if (saveData->ErrorActions & 1) Raise(TEngineError::TooManyPageBreaks);
    if (TraceOn())
        TraceError(std::make_unique<TXlsTooManyPageBreaksError>(FormatMessage(TEngineError::TooManyPageBreaks),
                                                                stream ? stream->FileName() : std::u16string()));
}

void TPageBreakList::SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) {
    std::int32_t first = 0, count = 0;
    BreaksToWrite(&saveData, &stream, range, first, count);
    if (count <= 0) return;
    if (!FSorted) Sort();
    // The length covers the count word and 6 bytes a break; at the cap of 1023 it is 6140, well
    // inside 16 bits.
    stream.WriteHeader(static_cast<std::uint16_t>(FRecordId), static_cast<std::uint16_t>(6 * count + 2));
    stream.WriteWord(static_cast<std::uint16_t>(count));
    for (std::int32_t i = first; i < first + count; ++i) {
        const auto bytes = FBreaks[static_cast<std::size_t>(i)]->ToBytes();
        stream.Write(bytes, 6);
    }
}

std::int64_t TPageBreakList::TotalSize(const TXlsCellRange& range) {
    std::int32_t first = 0, count = 0;
    BreaksToWrite(nullptr, nullptr, range, first, count);
    // The 6 added are the 4 bytes of record header and the 2 of the count: three breaks take 24
    // bytes. An empty selection writes no record, hence 0.
    return count <= 0 ? 0 : 6 * static_cast<std::int64_t>(count) + 6;
}

// ---- the two kinds ----

THPageBreakList::THPageBreakList() : TPageBreakList(0x1B, MaxRowIndex(), TEngineError::TooManyRows) {}

// For a break between rows the position is a row and the span runs over columns; the column list
// swaps the two.
std::unique_ptr<TPageBreak> THPageBreakList::NewBreak(std::int32_t position, std::int32_t first, std::int32_t last,
                                                      bool keep) const {
    auto b = std::make_unique<THPageBreak>();
    b->Row = position;
    b->FirstCol = first;
    b->LastCol = last;
    b->KeepPosition = keep;
    return b;
}

std::int32_t THPageBreakList::FullSpanLast() const {
    return MaxColIndex();
}

std::int32_t THPageBreakList::ExpandSpanLast(std::int32_t value) const {
    return ExpandMaxCol(value);
}

TVPageBreakList::TVPageBreakList() : TPageBreakList(0x1A, MaxColIndex(), TEngineError::TooManyColumns) {}

std::unique_ptr<TPageBreak> TVPageBreakList::NewBreak(std::int32_t position, std::int32_t first, std::int32_t last,
                                                      bool keep) const {
    auto b = std::make_unique<TVPageBreak>();
    b->Col = position;
    b->FirstRow = first;
    b->LastRow = last;
    b->KeepPosition = keep;
    return b;
}

std::int32_t TVPageBreakList::FullSpanLast() const {
    return MaxRowIndex();
}

std::int32_t TVPageBreakList::ExpandSpanLast(std::int32_t value) const {
    return ExpandMaxRow(value);
}

} // namespace sorvelin::engine
