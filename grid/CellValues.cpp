#include "grid/CellValues.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace sorvelin::grid {

namespace {
struct TFormatTable {
    std::mutex Lock;
    std::vector<std::u16string> Formats{u"General"};
    std::unordered_map<std::u16string, uint32_t> Ids{{u"General", 0}};
};
TFormatTable& Formats() {
    static TFormatTable table;
    return table;
}
} // namespace

uint32_t CellNumberFormatId(std::u16string_view format) {
    if (format.empty()) return 0;
    TFormatTable& t = Formats();
    std::lock_guard lock(t.Lock);
    const auto [at, added] = t.Ids.try_emplace(std::u16string(format), static_cast<uint32_t>(t.Formats.size()));
    if (added) t.Formats.emplace_back(format);
    return at->second;
}

std::u16string CellNumberFormat(uint32_t id) {
    TFormatTable& t = Formats();
    std::lock_guard lock(t.Lock);
    return id < t.Formats.size() ? t.Formats[id] : std::u16string(u"General");
}

uint32_t TCellValues::TextHash(std::u16string_view text) {
    uint32_t h = 2166136261u;
    for (const char16_t c : text) {
        h = (h ^ (c & 0xFFu)) * 16777619u;
        h = (h ^ (c >> 8)) * 16777619u;
    }
    return h;
}

TCellValues::TRow& TCellValues::RowForWrite(int32_t row) {
    if (static_cast<size_t>(row) >= FRows.size()) FRows.resize(static_cast<size_t>(row) + 1);
    std::shared_ptr<const TRow>& slot = FRows[static_cast<size_t>(row)];
    if (!slot) {
        // A sheet read row by row mostly holds as many numbers in a row as in the one above: room
        // for them at once, rather than a new block at each doubling.
        auto fresh = std::make_shared<TRow>();
        if (row > 0)
            if (const std::shared_ptr<const TRow>& above = FRows[static_cast<size_t>(row) - 1])
                fresh->reserve(above->size());
        slot = std::move(fresh);
    } else if (slot.use_count() > 1) {
        slot = std::make_shared<TRow>(*slot);
    }
    return const_cast<TRow&>(*slot);
}

void TCellValues::Set(int32_t col, int32_t row, const TCellNumber& number, std::u16string_view text) {
    SetHashed(col, row, number, TextHash(text));
}

void TCellValues::SetHashed(int32_t col, int32_t row, const TCellNumber& number, uint32_t textHash) {
    if (col < 0 || row < 0) return;
    TRow& r = RowForWrite(row);
    const TSlot slot{col, textHash, number.Format, number.Kind, number.Number};
    // Rows are mostly filled left to right.
    if (r.empty() || r.back().Col < col) {
        r.push_back(slot);
        return;
    }
    const auto at = std::lower_bound(r.begin(), r.end(), col, [](const TSlot& s, int32_t c) { return s.Col < c; });
    if (at != r.end() && at->Col == col)
        *at = slot;
    else
        r.insert(at, slot);
}

bool TCellValues::Get(int32_t col, int32_t row, std::u16string_view text, TCellNumber& out) const {
    if (row < 0 || static_cast<size_t>(row) >= FRows.size() || !FRows[static_cast<size_t>(row)]) return false;
    const TRow& r = *FRows[static_cast<size_t>(row)];
    const auto at = std::lower_bound(r.begin(), r.end(), col, [](const TSlot& s, int32_t c) { return s.Col < c; });
    if (at == r.end() || at->Col != col || at->Hash != TextHash(text)) return false;
    out.Number = at->Number;
    out.Format = at->Format;
    out.Kind = at->Kind;
    return true;
}

bool TCellValues::Holds(TCellNumber::TKind kind) const {
    for (const auto& row : FRows)
        if (row)
            for (const TSlot& s : *row)
                if (s.Kind == kind) return true;
    return false;
}

void TCellValues::CopyRow(const TCellValues& src, int32_t srcRow, int32_t row, int32_t cols) {
    if (row < 0) return;
    std::shared_ptr<const TRow> from;
    if (srcRow >= 0 && static_cast<size_t>(srcRow) < src.FRows.size()) from = src.FRows[static_cast<size_t>(srcRow)];
    if (!from && static_cast<size_t>(row) >= FRows.size()) return;
    if (from && !from->empty() && from->back().Col >= cols) {
        auto cut = std::make_shared<TRow>(*from);
        std::erase_if(*cut, [cols](const TSlot& s) { return s.Col >= cols; });
        from = std::move(cut);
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
    FRows.insert(FRows.begin() + at, static_cast<size_t>(count), nullptr);
}

void TCellValues::DeleteCols(int32_t from, int32_t count) {
    if (count <= 0 || from < 0) return;
    for (size_t r = 0; r < FRows.size(); ++r) {
        if (!FRows[r] || FRows[r]->empty() || FRows[r]->back().Col < from) continue;
        TRow& row = RowForWrite(static_cast<int32_t>(r));
        std::erase_if(row, [&](const TSlot& s) { return s.Col >= from && s.Col - from < count; });
        for (TSlot& s : row)
            if (s.Col >= from) s.Col -= count;
    }
}

void TCellValues::InsertCols(int32_t at, int32_t count) {
    if (count <= 0 || at < 0) return;
    for (size_t r = 0; r < FRows.size(); ++r) {
        if (!FRows[r] || FRows[r]->empty() || FRows[r]->back().Col < at) continue;
        for (TSlot& s : RowForWrite(static_cast<int32_t>(r)))
            if (s.Col >= at) s.Col += count;
    }
}

void TCellValues::Truncate(int32_t cols, int32_t rows) {
    if (rows >= 0 && static_cast<size_t>(rows) < FRows.size()) FRows.resize(static_cast<size_t>(rows));
    for (size_t r = 0; r < FRows.size(); ++r)
        if (FRows[r] && !FRows[r]->empty() && FRows[r]->back().Col >= cols)
            std::erase_if(RowForWrite(static_cast<int32_t>(r)), [cols](const TSlot& s) { return s.Col >= cols; });
    while (!FRows.empty() && !FRows.back())
        FRows.pop_back();
}

} // namespace sorvelin::grid
