#include "grid/CellValues.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>

namespace sorvelin::grid {

namespace {
struct TFormatTable {
    std::mutex Lock;
    std::vector<std::u16string> Formats{u"General"};
    std::vector<bool> Own{false};
    // By the format's text after a mark of whether it is a workbook's own.
    std::unordered_map<std::u16string, uint32_t> Ids{{std::u16string(1, u'b') + u"General", 0}};
};
TFormatTable& Formats() {
    static TFormatTable table;
    return table;
}
} // namespace

uint32_t CellNumberFormatId(std::u16string_view format, bool own) {
    if (format.empty()) return 0;
    TFormatTable& t = Formats();
    std::u16string key(1, own ? u'o' : u'b');
    key += format;
    std::lock_guard lock(t.Lock);
    const auto [at, added] = t.Ids.try_emplace(std::move(key), static_cast<uint32_t>(t.Formats.size()));
    if (added) {
        t.Formats.emplace_back(format);
        t.Own.push_back(own);
    }
    return at->second;
}

std::u16string CellNumberFormat(uint32_t id) {
    TFormatTable& t = Formats();
    std::lock_guard lock(t.Lock);
    return id < t.Formats.size() ? t.Formats[id] : std::u16string(u"General");
}

bool CellNumberFormatIsOwn(uint32_t id) {
    TFormatTable& t = Formats();
    std::lock_guard lock(t.Lock);
    return id < t.Own.size() && t.Own[id];
}

uint32_t TCellValues::TextHash(std::u16string_view text) {
    uint32_t h = 2166136261u;
    for (const char16_t c : text) {
        h = (h ^ (c & 0xFFu)) * 16777619u;
        h = (h ^ (c >> 8)) * 16777619u;
    }
    return h;
}

void TCellValues::TRowRef::Release() {
    if (FData && std::atomic_ref(FData->Refs).fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(FData);
    FData = nullptr;
}

namespace {
// The bytes of values a block of the allocator's holds past its head.
template <class D> size_t Room(D* data) {
    return malloc_usable_size(data) - sizeof(D);
}
} // namespace

TCellValues::TRowData& TCellValues::TRowRef::ForWrite(size_t bytes) {
    const size_t used = FData ? FData->Bytes() : 0;
    bytes = std::max(bytes, used);
    const bool alone = FData && std::atomic_ref(FData->Refs).load(std::memory_order_acquire) == 1;
    if (alone && Room(FData) >= bytes) return *FData;
    if (alone) {
        // Only this grid holds the row: it grows in place where the allocator can.
        auto* grown = static_cast<TRowData*>(std::realloc(FData, sizeof(TRowData) + bytes));
        if (!grown) throw std::bad_alloc();
        FData = grown;
        return *FData;
    }
    auto* fresh = static_cast<TRowData*>(std::malloc(sizeof(TRowData) + bytes));
    if (!fresh) throw std::bad_alloc();
    *fresh = TRowData{1, FData ? FData->Count : uint16_t(0), FData ? FData->TextCount : uint16_t(0)};
    if (used > 0) std::memcpy(fresh->Slots(), FData->Slots(), used);
    Release();
    FData = fresh;
    return *FData;
}

void TCellValues::TRowRef::Trim() {
    if (!FData || std::atomic_ref(FData->Refs).load(std::memory_order_acquire) != 1) return;
    if (FData->Count == 0 && FData->TextCount == 0) {
        Release();
        return;
    }
    // The allocator rounds a block up: what it gives for the values alone is kept.
    const size_t used = FData->Bytes();
    if (Room(FData) < used + 2 * sizeof(TSlot)) return;
    if (auto* fit = static_cast<TRowData*>(std::realloc(FData, sizeof(TRowData) + used))) FData = fit;
}

TCellValues::TRowData& TCellValues::RowForWrite(int32_t row) {
    if (static_cast<size_t>(row) >= FRows.size()) FRows.resize(static_cast<size_t>(row) + 1);
    return FRows[static_cast<size_t>(row)].ForWrite(0);
}

namespace {

// A row's values of one kind: its numbers (TSlot) or its texts (TTextSlot).
template <class S, class D> auto* SlotsOf(D& row) {
    if constexpr (std::is_same_v<std::remove_cvref_t<S>, std::remove_cvref_t<decltype(*row.Slots())>>)
        return row.Slots();
    else
        return row.TextSlots();
}
template <class S, class D> auto& CountOf(D& row) {
    if constexpr (std::is_same_v<std::remove_cvref_t<S>, std::remove_cvref_t<decltype(*row.Slots())>>)
        return row.Count;
    else
        return row.TextCount;
}

// The slot of the column in a row, or null.
template <class S, class D> const S* FindIn(const D& row, int32_t col) {
    const S* first = SlotsOf<S>(row);
    const S* end = first + CountOf<S>(row);
    const S* at = std::lower_bound(first, end, col, [](const S& s, int32_t c) { return s.Col() < c; });
    return at != end && at->Col() == col ? at : nullptr;
}

// The slot into the row at its column, replacing the one there.
template <class S, class Rows> void PutIn(Rows& rows, int32_t row, const S& slot) {
    const int32_t col = slot.Col();
    if (static_cast<size_t>(row) >= rows.size()) rows.resize(static_cast<size_t>(row) + 1);
    auto& ref = rows[static_cast<size_t>(row)];
    const auto* data = ref.Get();
    if (data && CountOf<S>(*data) > 0 && SlotsOf<S>(*data)[CountOf<S>(*data) - 1].Col() >= col) {
        if (const S* at = FindIn<S>(*data, col)) {
            auto& r = ref.ForWrite(0);
            SlotsOf<S>(r)[at - SlotsOf<S>(*data)] = slot;
            return;
        }
    }
    size_t bytes = (data ? data->Bytes() : 0) + sizeof(S);
    // A sheet read row by row mostly holds as many values in a row as in the one above: room for
    // them at once, rather than a new block at each value.
    if (!data && row > 0)
        if (const auto* above = rows[static_cast<size_t>(row) - 1].Get()) bytes = std::max(bytes, above->Bytes());
    auto& r = ref.ForWrite(bytes);
    S* slots = SlotsOf<S>(r);
    const uint16_t count = CountOf<S>(r);
    // Rows are mostly filled left to right.
    size_t at = count;
    if (count > 0 && slots[count - 1].Col() >= col)
        at = static_cast<size_t>(
            std::lower_bound(slots, slots + count, col, [](const S& s, int32_t c) { return s.Col() < c; }) - slots);
    // Whatever follows the place (the row's texts after its numbers) moves up one slot.
    const auto* end = reinterpret_cast<const unsigned char*>(r.Slots()) + r.Bytes();
    std::memmove(slots + at + 1, slots + at, static_cast<size_t>(end - reinterpret_cast<unsigned char*>(slots + at)));
    slots[at] = slot;
    CountOf<S>(r) = static_cast<uint16_t>(count + 1);
}

// The row's slots of one kind passed through keep(S&) (false drops the slot); what follows them
// moves down to the ones kept.
template <class S, class D, class F> void KeepIn(D& row, F&& keep) {
    S* slots = SlotsOf<S>(row);
    const uint16_t count = CountOf<S>(row);
    uint16_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        S s = slots[i];
        if (keep(s)) slots[kept++] = s;
    }
    if (kept == count) return;
    const auto* end = reinterpret_cast<const unsigned char*>(row.Slots()) + row.Bytes();
    std::memmove(slots + kept, slots + count,
                 static_cast<size_t>(end - reinterpret_cast<unsigned char*>(slots + count)));
    CountOf<S>(row) = kept;
}

// The row's value at the column goes, if it holds one.
template <class S, class Rows> void EraseIn(Rows& rows, int32_t row, int32_t col) {
    if (static_cast<size_t>(row) >= rows.size()) return;
    auto& ref = rows[static_cast<size_t>(row)];
    const auto* data = ref.Get();
    // Rows are mostly filled left to right: a column past the last is none of the row's.
    if (!data || CountOf<S>(*data) == 0 || SlotsOf<S>(*data)[CountOf<S>(*data) - 1].Col() < col ||
        !FindIn<S>(*data, col))
        return;
    KeepIn<S>(ref.ForWrite(0), [col](const S& s) { return s.Col() != col; });
}

// Whether the row holds a value at or past the column.
template <class D> bool ReachesCol(const D* data, int32_t col) {
    return data && ((data->Count > 0 && data->Slots()[data->Count - 1].Col() >= col) ||
                    (data->TextCount > 0 && data->TextSlots()[data->TextCount - 1].Col() >= col));
}

// Each row whose last value is at or past `from`, its values passed through edit(slot) (false
// drops the value).
template <class Rows, class ForWrite, class F> void EditFrom(Rows& rows, int32_t from, ForWrite&& forWrite, F&& edit) {
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!ReachesCol(rows[r].Get(), from)) continue;
        auto& row = forWrite(static_cast<int32_t>(r));
        KeepIn<std::remove_reference_t<decltype(*row.Slots())>>(row, edit);
        KeepIn<std::remove_reference_t<decltype(*row.TextSlots())>>(row, edit);
    }
}

// Row srcRow of src as row of rows, cut to the columns before cols.
template <class Rows> void CopyRowOf(Rows& rows, const Rows& src, int32_t srcRow, int32_t row, int32_t cols) {
    typename Rows::value_type from;
    if (srcRow >= 0 && static_cast<size_t>(srcRow) < src.size()) from = src[static_cast<size_t>(srcRow)];
    if (from.Empty() && static_cast<size_t>(row) >= rows.size()) return;
    if (ReachesCol(from.Get(), cols)) {
        auto& cut = from.ForWrite(0);
        const auto before = [cols](const auto& s) { return s.Col() < cols; };
        KeepIn<std::remove_reference_t<decltype(*cut.Slots())>>(cut, before);
        KeepIn<std::remove_reference_t<decltype(*cut.TextSlots())>>(cut, before);
    }
    if (static_cast<size_t>(row) >= rows.size()) rows.resize(static_cast<size_t>(row) + 1);
    rows[static_cast<size_t>(row)] = std::move(from);
}

template <class Rows> void TrimRows(Rows& rows) {
    for (auto& row : rows)
        row.Trim();
    while (!rows.empty() && rows.back().Empty())
        rows.pop_back();
    rows.shrink_to_fit();
}

} // namespace

void TCellValues::Trim() {
    TrimRows(FRows);
}

void TCellValues::Set(int32_t col, int32_t row, const TCellNumber& number, std::u16string_view text) {
    SetHashed(col, row, number, TextHash(text));
}

void TCellValues::SetHashed(int32_t col, int32_t row, const TCellNumber& number, uint32_t textHash) {
    // A value no slot can hold is not held: its text is typed when saved.
    if (col < 0 || row < 0 || col >= kColumns || number.Format >= kFormats) return;
    // A cell holds one value: of one kind or the other.
    if (number.Kind == TCellNumber::TKind::Text) {
        EraseIn<TSlot>(FRows, row, col);
        PutIn(FRows, row, TTextSlot{textHash, static_cast<uint16_t>(col), static_cast<uint16_t>(number.Format)});
        return;
    }
    EraseIn<TTextSlot>(FRows, row, col);
    PutIn(FRows, row,
          TSlot{number.Number, textHash, static_cast<uint16_t>(col | (static_cast<int32_t>(number.Kind) << 14)),
                static_cast<uint16_t>(number.Format)});
}

bool TCellValues::Get(int32_t col, int32_t row, std::u16string_view text, TCellNumber& out) const {
    if (row < 0 || static_cast<size_t>(row) >= FRows.size()) return false;
    const TRowData* data = FRows[static_cast<size_t>(row)].Get();
    if (!data) return false;
    if (const TSlot* at = data->Count > 0 ? FindIn<TSlot>(*data, col) : nullptr) {
        if (at->Hash != TextHash(text)) return false;
        out.Number = at->Number;
        out.Format = at->Format;
        out.Kind = at->Kind();
        return true;
    }
    if (const TTextSlot* at = data->TextCount > 0 ? FindIn<TTextSlot>(*data, col) : nullptr) {
        if (at->Hash != TextHash(text)) return false;
        out = {0, at->Format, TCellNumber::TKind::Text};
        return true;
    }
    return false;
}

bool TCellValues::Holds(TCellNumber::TKind kind) const {
    for (const auto& row : FRows)
        if (const TRowData* r = row.Get()) {
            if (kind == TCellNumber::TKind::Text) {
                if (r->TextCount > 0) return true;
                continue;
            }
            for (uint32_t i = 0; i < r->Count; ++i)
                if (r->Slots()[i].Kind() == kind) return true;
        }
    return false;
}

void TCellValues::CopyRow(const TCellValues& src, int32_t srcRow, int32_t row, int32_t cols) {
    if (row < 0) return;
    CopyRowOf(FRows, src.FRows, srcRow, row, cols);
}

void TCellValues::DeleteRows(int32_t from, int32_t count) {
    if (count <= 0 || from < 0 || static_cast<size_t>(from) >= FRows.size()) return;
    const size_t end = std::min(FRows.size(), static_cast<size_t>(from) + static_cast<size_t>(count));
    FRows.erase(FRows.begin() + from, FRows.begin() + static_cast<std::ptrdiff_t>(end));
}

void TCellValues::InsertRows(int32_t at, int32_t count) {
    if (count <= 0 || at < 0 || static_cast<size_t>(at) >= FRows.size()) return;
    FRows.insert(FRows.begin() + at, static_cast<size_t>(count), TRowRef());
}

void TCellValues::DeleteCols(int32_t from, int32_t count) {
    if (count <= 0 || from < 0) return;
    const auto edit = [&](auto& s) {
        if (s.Col() >= from && s.Col() - from < count) return false;
        if (s.Col() >= from) s.SetCol(s.Col() - count);
        return true;
    };
    EditFrom(
        FRows, from, [&](int32_t r) -> auto& { return RowForWrite(r); }, edit);
}

void TCellValues::InsertCols(int32_t at, int32_t count) {
    if (count <= 0 || at < 0) return;
    const auto edit = [&](auto& s) {
        if (s.Col() >= at) {
            // A value pushed past the columns a value is held at goes: its text is typed when saved.
            if (static_cast<int64_t>(s.Col()) + count >= kColumns) return false;
            s.SetCol(s.Col() + count);
        }
        return true;
    };
    EditFrom(
        FRows, at, [&](int32_t r) -> auto& { return RowForWrite(r); }, edit);
}

void TCellValues::Truncate(int32_t cols, int32_t rows) {
    if (rows >= 0 && static_cast<size_t>(rows) < FRows.size()) FRows.resize(static_cast<size_t>(rows));
    const auto edit = [&](const auto& s) { return s.Col() < cols; };
    EditFrom(
        FRows, cols, [&](int32_t r) -> auto& { return RowForWrite(r); }, edit);
    while (!FRows.empty() && FRows.back().Empty())
        FRows.pop_back();
}

} // namespace sorvelin::grid
