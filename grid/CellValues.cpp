#include "grid/CellValues.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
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

TCellValues::TRowData& TCellValues::TRowRef::ForWrite(uint32_t capacity) {
    const uint32_t count = Count();
    // A row holds at most one value a column.
    capacity = std::min<uint32_t>(std::max({capacity, count, 1u}), kColumns);
    const bool alone = FData && std::atomic_ref(FData->Refs).load(std::memory_order_acquire) == 1;
    if (alone && FData->Capacity >= capacity) return *FData;
    if (alone) {
        // Only this grid holds the row: it grows in place where the allocator can.
        auto* grown = static_cast<TRowData*>(std::realloc(FData, sizeof(TRowData) + size_t(capacity) * sizeof(TSlot)));
        if (!grown) throw std::bad_alloc();
        grown->Capacity = static_cast<uint16_t>(capacity);
        FData = grown;
        return *FData;
    }
    auto* fresh = static_cast<TRowData*>(std::malloc(sizeof(TRowData) + size_t(capacity) * sizeof(TSlot)));
    if (!fresh) throw std::bad_alloc();
    *fresh = TRowData{1, static_cast<uint16_t>(count), static_cast<uint16_t>(capacity)};
    if (count > 0) std::memcpy(fresh->Slots(), FData->Slots(), size_t(count) * sizeof(TSlot));
    Release();
    FData = fresh;
    return *FData;
}

void TCellValues::TRowRef::Trim() {
    if (!FData || std::atomic_ref(FData->Refs).load(std::memory_order_acquire) != 1) return;
    if (FData->Count == 0) {
        Release();
        return;
    }
    if (FData->Capacity == FData->Count) return;
    if (auto* fit = static_cast<TRowData*>(std::realloc(FData, sizeof(TRowData) + FData->Count * sizeof(TSlot)))) {
        fit->Capacity = fit->Count;
        FData = fit;
    }
}

void TCellValues::Trim() {
    for (TRowRef& row : FRows)
        row.Trim();
    while (!FRows.empty() && FRows.back().Count() == 0)
        FRows.pop_back();
    FRows.shrink_to_fit();
}

TCellValues::TRowData& TCellValues::RowForWrite(int32_t row) {
    if (static_cast<size_t>(row) >= FRows.size()) FRows.resize(static_cast<size_t>(row) + 1);
    TRowRef& slot = FRows[static_cast<size_t>(row)];
    return slot.ForWrite(slot.Count());
}

const TCellValues::TSlot* TCellValues::Find(const TRowData& row, int32_t col) {
    const TSlot* end = row.Slots() + row.Count;
    const TSlot* at = std::lower_bound(row.Slots(), end, col, [](const TSlot& s, int32_t c) { return s.Col() < c; });
    return at != end && at->Col() == col ? at : nullptr;
}

void TCellValues::Set(int32_t col, int32_t row, const TCellNumber& number, std::u16string_view text) {
    SetHashed(col, row, number, TextHash(text));
}

void TCellValues::SetHashed(int32_t col, int32_t row, const TCellNumber& number, uint32_t textHash) {
    // A value no slot can hold is not held: its text is typed when saved.
    if (col < 0 || row < 0 || col >= kColumns || number.Format >= kFormats) return;
    if (static_cast<size_t>(row) >= FRows.size()) FRows.resize(static_cast<size_t>(row) + 1);
    TRowRef& ref = FRows[static_cast<size_t>(row)];
    uint32_t capacity = ref.Count() + 1;
    // A sheet read row by row mostly holds as many values in a row as in the one above: room for
    // them at once, rather than a new block at each value.
    if (ref.Count() == 0 && row > 0) capacity = std::max(capacity, FRows[static_cast<size_t>(row) - 1].Count());
    TRowData* r = &ref.ForWrite(capacity);
    const TSlot slot{number.Number, textHash, static_cast<uint16_t>(col | (static_cast<int32_t>(number.Kind) << 14)),
                     static_cast<uint16_t>(number.Format)};
    // Rows are mostly filled left to right.
    size_t at = r->Count;
    if (r->Count > 0 && r->Slots()[r->Count - 1].Col() >= col) {
        at = static_cast<size_t>(std::lower_bound(r->Slots(), r->Slots() + r->Count, col,
                                                  [](const TSlot& s, int32_t c) { return s.Col() < c; }) -
                                 r->Slots());
        if (r->Slots()[at].Col() == col) {
            r->Slots()[at] = slot;
            return;
        }
    }
    if (r->Count == r->Capacity) r = &ref.ForWrite(r->Capacity + std::max(r->Capacity / 2, 1));
    TSlot* slots = r->Slots();
    std::memmove(slots + at + 1, slots + at, (r->Count - at) * sizeof(TSlot));
    slots[at] = slot;
    r->Count = static_cast<uint16_t>(r->Count + 1);
}

bool TCellValues::Get(int32_t col, int32_t row, std::u16string_view text, TCellNumber& out) const {
    if (row < 0 || static_cast<size_t>(row) >= FRows.size()) return false;
    const TRowData* r = FRows[static_cast<size_t>(row)].Get();
    if (!r || r->Count == 0) return false;
    const TSlot* at = Find(*r, col);
    if (!at || at->Hash != TextHash(text)) return false;
    out.Number = at->Number;
    out.Format = at->Format;
    out.Kind = at->Kind();
    return true;
}

bool TCellValues::Holds(TCellNumber::TKind kind) const {
    for (const TRowRef& row : FRows)
        if (const TRowData* r = row.Get())
            for (uint32_t i = 0; i < r->Count; ++i)
                if (r->Slots()[i].Kind() == kind) return true;
    return false;
}

void TCellValues::CopyRow(const TCellValues& src, int32_t srcRow, int32_t row, int32_t cols) {
    if (row < 0) return;
    TRowRef from;
    if (srcRow >= 0 && static_cast<size_t>(srcRow) < src.FRows.size()) from = src.FRows[static_cast<size_t>(srcRow)];
    if (from.Count() == 0 && static_cast<size_t>(row) >= FRows.size()) return;
    if (const TRowData* f = from.Get(); f && f->Count > 0 && f->Slots()[f->Count - 1].Col() >= cols) {
        TRowData& cut = from.ForWrite(f->Count);
        uint16_t kept = 0;
        for (uint32_t i = 0; i < cut.Count; ++i)
            if (cut.Slots()[i].Col() < cols) cut.Slots()[kept++] = cut.Slots()[i];
        cut.Count = kept;
    }
    if (static_cast<size_t>(row) >= FRows.size()) FRows.resize(static_cast<size_t>(row) + 1);
    FRows[static_cast<size_t>(row)] = std::move(from);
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
    for (size_t r = 0; r < FRows.size(); ++r) {
        const TRowData* data = FRows[r].Get();
        if (!data || data->Count == 0 || data->Slots()[data->Count - 1].Col() < from) continue;
        TRowData& row = RowForWrite(static_cast<int32_t>(r));
        uint16_t kept = 0;
        for (uint32_t i = 0; i < row.Count; ++i) {
            TSlot s = row.Slots()[i];
            if (s.Col() >= from && s.Col() - from < count) continue;
            if (s.Col() >= from) s.SetCol(s.Col() - count);
            row.Slots()[kept++] = s;
        }
        row.Count = kept;
    }
}

void TCellValues::InsertCols(int32_t at, int32_t count) {
    if (count <= 0 || at < 0) return;
    for (size_t r = 0; r < FRows.size(); ++r) {
        const TRowData* data = FRows[r].Get();
        if (!data || data->Count == 0 || data->Slots()[data->Count - 1].Col() < at) continue;
        TRowData& row = RowForWrite(static_cast<int32_t>(r));
        uint16_t kept = 0;
        for (uint32_t i = 0; i < row.Count; ++i) {
            TSlot s = row.Slots()[i];
            if (s.Col() >= at) {
                // A value pushed past the columns a value is held at goes: its text is typed when saved.
                if (static_cast<int64_t>(s.Col()) + count >= kColumns) continue;
                s.SetCol(s.Col() + count);
            }
            row.Slots()[kept++] = s;
        }
        row.Count = kept;
    }
}

void TCellValues::Truncate(int32_t cols, int32_t rows) {
    if (rows >= 0 && static_cast<size_t>(rows) < FRows.size()) FRows.resize(static_cast<size_t>(rows));
    for (size_t r = 0; r < FRows.size(); ++r) {
        const TRowData* data = FRows[r].Get();
        if (!data || data->Count == 0 || data->Slots()[data->Count - 1].Col() < cols) continue;
        TRowData& row = RowForWrite(static_cast<int32_t>(r));
        uint16_t kept = 0;
        for (uint32_t i = 0; i < row.Count; ++i)
            if (row.Slots()[i].Col() < cols) row.Slots()[kept++] = row.Slots()[i];
        row.Count = kept;
    }
    while (!FRows.empty() && FRows.back().Count() == 0)
        FRows.pop_back();
}

} // namespace sorvelin::grid
