#include "grid/CellValues.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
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

template <class S> void TCellValues::TRowRef<S>::Release() {
    if (FData && std::atomic_ref(FData->Refs).fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(FData);
    FData = nullptr;
}

template <class S> TCellValues::TRowData<S>& TCellValues::TRowRef<S>::ForWrite(uint32_t capacity) {
    const uint32_t count = Count();
    // A row holds at most one value a column.
    capacity = std::min<uint32_t>(std::max({capacity, count, 1u}), kColumns);
    const bool alone = FData && std::atomic_ref(FData->Refs).load(std::memory_order_acquire) == 1;
    if (alone && FData->Capacity >= capacity) return *FData;
    if (alone) {
        // Only this grid holds the row: it grows in place where the allocator can.
        auto* grown =
            static_cast<TRowData<S>*>(std::realloc(FData, sizeof(TRowData<S>) + size_t(capacity) * sizeof(S)));
        if (!grown) throw std::bad_alloc();
        grown->Capacity = static_cast<uint16_t>(capacity);
        FData = grown;
        return *FData;
    }
    auto* fresh = static_cast<TRowData<S>*>(std::malloc(sizeof(TRowData<S>) + size_t(capacity) * sizeof(S)));
    if (!fresh) throw std::bad_alloc();
    *fresh = TRowData<S>{1, static_cast<uint16_t>(count), static_cast<uint16_t>(capacity)};
    if (count > 0) std::memcpy(fresh->Slots(), FData->Slots(), size_t(count) * sizeof(S));
    Release();
    FData = fresh;
    return *FData;
}

template <class S> void TCellValues::TRowRef<S>::Trim() {
    if (!FData || std::atomic_ref(FData->Refs).load(std::memory_order_acquire) != 1) return;
    if (FData->Count == 0) {
        Release();
        return;
    }
    if (FData->Capacity == FData->Count) return;
    if (auto* fit = static_cast<TRowData<S>*>(std::realloc(FData, sizeof(TRowData<S>) + FData->Count * sizeof(S)))) {
        fit->Capacity = fit->Count;
        FData = fit;
    }
}

template <class S> TCellValues::TRowData<S>& TCellValues::RowForWrite(TRows<S>& rows, int32_t row) {
    if (static_cast<size_t>(row) >= rows.size()) rows.resize(static_cast<size_t>(row) + 1);
    TRowRef<S>& slot = rows[static_cast<size_t>(row)];
    return slot.ForWrite(slot.Count());
}

template class TCellValues::TRowRef<TCellValues::TSlot>;
template class TCellValues::TRowRef<TCellValues::TTextSlot>;
template TCellValues::TRowData<TCellValues::TSlot>& TCellValues::RowForWrite(TRows<TSlot>&, int32_t);
template TCellValues::TRowData<TCellValues::TTextSlot>& TCellValues::RowForWrite(TRows<TTextSlot>&, int32_t);

namespace {

// The slot of the column in a row, or null.
template <class S, class D> const S* FindIn(const D& row, int32_t col) {
    const S* end = row.Slots() + row.Count;
    const S* at = std::lower_bound(row.Slots(), end, col, [](const S& s, int32_t c) { return s.Col() < c; });
    return at != end && at->Col() == col ? at : nullptr;
}

// The slot into the row at its column, replacing the one there.
template <class S, class Rows> void PutIn(Rows& rows, int32_t row, const S& slot) {
    const int32_t col = slot.Col();
    if (static_cast<size_t>(row) >= rows.size()) rows.resize(static_cast<size_t>(row) + 1);
    auto& ref = rows[static_cast<size_t>(row)];
    uint32_t capacity = ref.Count() + 1;
    // A sheet read row by row mostly holds as many values in a row as in the one above: room for
    // them at once, rather than a new block at each value.
    if (ref.Count() == 0 && row > 0) capacity = std::max(capacity, rows[static_cast<size_t>(row) - 1].Count());
    auto* r = &ref.ForWrite(capacity);
    // Rows are mostly filled left to right.
    size_t at = r->Count;
    if (r->Count > 0 && r->Slots()[r->Count - 1].Col() >= col) {
        at = static_cast<size_t>(std::lower_bound(r->Slots(), r->Slots() + r->Count, col,
                                                  [](const S& s, int32_t c) { return s.Col() < c; }) -
                                 r->Slots());
        if (r->Slots()[at].Col() == col) {
            r->Slots()[at] = slot;
            return;
        }
    }
    if (r->Count == r->Capacity) r = &ref.ForWrite(r->Capacity + std::max(r->Capacity / 2, 1));
    S* slots = r->Slots();
    std::memmove(slots + at + 1, slots + at, (r->Count - at) * sizeof(S));
    slots[at] = slot;
    r->Count = static_cast<uint16_t>(r->Count + 1);
}

// The row's value at the column goes, if it holds one.
template <class S, class Rows> void EraseIn(Rows& rows, int32_t row, int32_t col) {
    if (static_cast<size_t>(row) >= rows.size()) return;
    auto& ref = rows[static_cast<size_t>(row)];
    const auto* data = ref.Get();
    // Rows are mostly filled left to right: a column past the last is none of the row's.
    if (!data || data->Count == 0 || data->Slots()[data->Count - 1].Col() < col || !FindIn<S>(*data, col)) return;
    auto& r = ref.ForWrite(ref.Count());
    S* at = r.Slots() + (FindIn<S>(r, col) - r.Slots());
    std::memmove(at, at + 1, (r.Slots() + r.Count - at - 1) * sizeof(S));
    r.Count = static_cast<uint16_t>(r.Count - 1);
}

// Each row whose last value is at or past `from`, its values passed through edit(S&) (false drops
// the value).
template <class Rows, class ForWrite, class F> void EditFrom(Rows& rows, int32_t from, ForWrite&& forWrite, F&& edit) {
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto* data = rows[r].Get();
        if (!data || data->Count == 0 || data->Slots()[data->Count - 1].Col() < from) continue;
        auto& row = forWrite(static_cast<int32_t>(r));
        uint16_t kept = 0;
        for (uint32_t i = 0; i < row.Count; ++i) {
            auto s = row.Slots()[i];
            if (edit(s)) row.Slots()[kept++] = s;
        }
        row.Count = kept;
    }
}

// Row srcRow of src as row of rows, cut to the columns before cols.
template <class Rows> void CopyRowOf(Rows& rows, const Rows& src, int32_t srcRow, int32_t row, int32_t cols) {
    typename Rows::value_type from;
    if (srcRow >= 0 && static_cast<size_t>(srcRow) < src.size()) from = src[static_cast<size_t>(srcRow)];
    if (from.Count() == 0 && static_cast<size_t>(row) >= rows.size()) return;
    if (const auto* f = from.Get(); f && f->Count > 0 && f->Slots()[f->Count - 1].Col() >= cols) {
        auto& cut = from.ForWrite(f->Count);
        uint16_t kept = 0;
        for (uint32_t i = 0; i < cut.Count; ++i)
            if (cut.Slots()[i].Col() < cols) cut.Slots()[kept++] = cut.Slots()[i];
        cut.Count = kept;
    }
    if (static_cast<size_t>(row) >= rows.size()) rows.resize(static_cast<size_t>(row) + 1);
    rows[static_cast<size_t>(row)] = std::move(from);
}

template <class Rows> void TrimRows(Rows& rows) {
    for (auto& row : rows)
        row.Trim();
    while (!rows.empty() && rows.back().Count() == 0)
        rows.pop_back();
    rows.shrink_to_fit();
}

} // namespace

void TCellValues::Trim() {
    TrimRows(FRows);
    TrimRows(FTexts);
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
        PutIn(FTexts, row, TTextSlot{textHash, static_cast<uint16_t>(col), static_cast<uint16_t>(number.Format)});
        return;
    }
    EraseIn<TTextSlot>(FTexts, row, col);
    PutIn(FRows, row,
          TSlot{number.Number, textHash, static_cast<uint16_t>(col | (static_cast<int32_t>(number.Kind) << 14)),
                static_cast<uint16_t>(number.Format)});
}

bool TCellValues::Get(int32_t col, int32_t row, std::u16string_view text, TCellNumber& out) const {
    if (row < 0) return false;
    const size_t r = static_cast<size_t>(row);
    if (r < FRows.size())
        if (const auto* data = FRows[r].Get(); data && data->Count > 0)
            if (const TSlot* at = FindIn<TSlot>(*data, col)) {
                if (at->Hash != TextHash(text)) return false;
                out.Number = at->Number;
                out.Format = at->Format;
                out.Kind = at->Kind();
                return true;
            }
    if (r < FTexts.size())
        if (const auto* data = FTexts[r].Get(); data && data->Count > 0)
            if (const TTextSlot* at = FindIn<TTextSlot>(*data, col)) {
                if (at->Hash != TextHash(text)) return false;
                out = {0, at->Format, TCellNumber::TKind::Text};
                return true;
            }
    return false;
}

bool TCellValues::Holds(TCellNumber::TKind kind) const {
    if (kind == TCellNumber::TKind::Text)
        return std::any_of(FTexts.begin(), FTexts.end(), [](const auto& row) { return row.Count() > 0; });
    for (const auto& row : FRows)
        if (const auto* r = row.Get())
            for (uint32_t i = 0; i < r->Count; ++i)
                if (r->Slots()[i].Kind() == kind) return true;
    return false;
}

void TCellValues::CopyRow(const TCellValues& src, int32_t srcRow, int32_t row, int32_t cols) {
    if (row < 0) return;
    CopyRowOf(FRows, src.FRows, srcRow, row, cols);
    CopyRowOf(FTexts, src.FTexts, srcRow, row, cols);
}

void TCellValues::DeleteRows(int32_t from, int32_t count) {
    if (count <= 0 || from < 0) return;
    const auto erase = [&](auto& rows) {
        if (static_cast<size_t>(from) >= rows.size()) return;
        const size_t end = std::min(rows.size(), static_cast<size_t>(from) + static_cast<size_t>(count));
        rows.erase(rows.begin() + from, rows.begin() + static_cast<std::ptrdiff_t>(end));
    };
    erase(FRows);
    erase(FTexts);
}

void TCellValues::InsertRows(int32_t at, int32_t count) {
    if (count <= 0 || at < 0) return;
    const auto insert = [&](auto& rows) {
        if (static_cast<size_t>(at) >= rows.size()) return;
        rows.insert(rows.begin() + at, static_cast<size_t>(count), typename std::decay_t<decltype(rows)>::value_type());
    };
    insert(FRows);
    insert(FTexts);
}

void TCellValues::DeleteCols(int32_t from, int32_t count) {
    if (count <= 0 || from < 0) return;
    const auto edit = [&](auto& s) {
        if (s.Col() >= from && s.Col() - from < count) return false;
        if (s.Col() >= from) s.SetCol(s.Col() - count);
        return true;
    };
    EditFrom(
        FRows, from, [&](int32_t r) -> auto& { return RowForWrite(FRows, r); }, edit);
    EditFrom(
        FTexts, from, [&](int32_t r) -> auto& { return RowForWrite(FTexts, r); }, edit);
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
        FRows, at, [&](int32_t r) -> auto& { return RowForWrite(FRows, r); }, edit);
    EditFrom(
        FTexts, at, [&](int32_t r) -> auto& { return RowForWrite(FTexts, r); }, edit);
}

void TCellValues::Truncate(int32_t cols, int32_t rows) {
    const auto cut = [&](auto& list) {
        if (rows >= 0 && static_cast<size_t>(rows) < list.size()) list.resize(static_cast<size_t>(rows));
    };
    cut(FRows);
    cut(FTexts);
    const auto edit = [&](const auto& s) { return s.Col() < cols; };
    EditFrom(
        FRows, cols, [&](int32_t r) -> auto& { return RowForWrite(FRows, r); }, edit);
    EditFrom(
        FTexts, cols, [&](int32_t r) -> auto& { return RowForWrite(FTexts, r); }, edit);
    const auto trailing = [](auto& list) {
        while (!list.empty() && list.back().Count() == 0)
            list.pop_back();
    };
    trailing(FRows);
    trailing(FTexts);
}

} // namespace sorvelin::grid
