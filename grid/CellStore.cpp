#include "grid/CellStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sorvelin::grid {

namespace {
// Slot layout: tag in bits 62-63.
//   0: arena text, offset in bits 0-31, arena in bits 32-39 (0: the store's own, k: FShared[k - 1]),
//      length in bits 40-61 (0 == empty cell)
//   1: inline text, up to 3 units in bits 0-47, length in bits 48-49
//   2: long text, index into FBig in bits 0-61
constexpr uint64_t kTagShift = 62;
constexpr uint64_t kTagArena = 0, kTagInline = 1, kTagBig = 2;
constexpr size_t kChunkBits = 18;
constexpr size_t kChunkUnits = size_t(1) << kChunkBits;
constexpr size_t kBigThreshold = kChunkUnits / 4;
constexpr size_t kMaxChunks = size_t(1) << (32 - kChunkBits); // offsets have 32 bits
constexpr size_t kMaxShared = 255;

uint64_t Tag(uint64_t s) {
    return s >> kTagShift;
}
size_t ArenaIndex(uint64_t s) {
    return (s >> 32) & 0xFF;
}
size_t ArenaLength(uint64_t s) {
    return (s >> 40) & ((uint64_t(1) << 22) - 1);
}
} // namespace

TCellStore::TCellStore(const TCellStore& other) {
    *this = other;
}

TCellStore& TCellStore::operator=(const TCellStore& other) {
    if (this == &other) return *this;
    Clear();
    FWidest = other.FWidest;
    FShared = other.FShared; // shared texts stay shared; the other store's own ones are copied
    FRows.resize(other.FRows.size());
    for (size_t r = 0; r < other.FRows.size(); ++r) {
        const auto& src = other.FRows[r];
        auto& dst = FRows[r];
        dst.resize(src.size());
        for (size_t c = 0; c < src.size(); ++c) {
            const Slot_t s = src[c];
            dst[c] = Tag(s) == kTagArena && ArenaIndex(s) != 0 ? s : (s ? Store(other.View(s)) : 0);
        }
    }
    return *this;
}

TCellStore::Slot_t TCellStore::Slot(int32_t col, int32_t row) const {
    if (row < 0 || col < 0 || static_cast<size_t>(row) >= FRows.size()) return 0;
    const auto& r = FRows[static_cast<size_t>(row)];
    return static_cast<size_t>(col) < r.size() ? r[static_cast<size_t>(col)] : 0;
}

std::u16string_view TCellStore::View(const Slot_t& s) const {
    switch (Tag(s)) {
    case kTagInline: {
        const size_t len = (s >> 48) & 3;
        // The units sit in the low 48 bits of the slot itself (little-endian).
        return {reinterpret_cast<const char16_t*>(&s), len};
    }
    case kTagBig:
        return FBig[s & ((uint64_t(1) << kTagShift) - 1)];
    default: {
        const size_t len = ArenaLength(s);
        if (len == 0) return {};
        const size_t pos = s & 0xFFFFFFFFu;
        return {ArenaOf(s)->Chunks[pos >> kChunkBits].get() + (pos & (kChunkUnits - 1)), len};
    }
    }
}

const std::shared_ptr<TCellStore::TArena>& TCellStore::ArenaOf(Slot_t s) const {
    const size_t index = ArenaIndex(s);
    return index == 0 ? FArena : FShared[index - 1];
}

std::u16string_view TCellStore::Get(int32_t col, int32_t row) const {
    if (row < 0 || col < 0 || static_cast<size_t>(row) >= FRows.size()) return {};
    const auto& r = FRows[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= r.size()) return {};
    return View(r[static_cast<size_t>(col)]);
}

TCellStore::Slot_t TCellStore::Store(std::u16string_view text) {
    const size_t len = text.size();
    if (len == 0) return 0;
    if (len <= 3) {
        uint64_t s = (kTagInline << kTagShift) | (uint64_t(len) << 48);
        std::memcpy(&s, text.data(), len * sizeof(char16_t));
        return s;
    }
    if (len > kBigThreshold) {
        uint32_t idx;
        if (!FBigFree.empty()) {
            idx = FBigFree.back();
            FBigFree.pop_back();
            FBig[idx].assign(text);
        } else {
            idx = static_cast<uint32_t>(FBig.size());
            FBig.emplace_back(text);
        }
        return (kTagBig << kTagShift) | idx;
    }
    if (!FArena) FArena = std::make_shared<TArena>();
    auto& chunks = FArena->Chunks;
    if (chunks.empty() || FChunkFill + len > kChunkUnits) {
        if (chunks.size() >= kMaxChunks) throw std::length_error("The grid holds more text than it can store");
        chunks.push_back(std::make_unique_for_overwrite<char16_t[]>(kChunkUnits));
        FArenaUsed += kChunkUnits - FChunkFill; // the tail of the old chunk is lost
        if (chunks.size() == 1) FArenaUsed = 0;
        FChunkFill = 0;
    }
    const size_t pos = ((chunks.size() - 1) << kChunkBits) | FChunkFill;
    std::memcpy(chunks.back().get() + FChunkFill, text.data(), len * sizeof(char16_t));
    FChunkFill += len;
    FArenaUsed += len;
    FArenaLive += len;
    return (kTagArena << kTagShift) | (uint64_t(len) << 40) | pos;
}

void TCellStore::Release(Slot_t s) {
    if (s == 0) return;
    switch (Tag(s)) {
    case kTagBig: {
        const uint32_t idx = static_cast<uint32_t>(s & ((uint64_t(1) << kTagShift) - 1));
        std::u16string().swap(FBig[idx]);
        FBigFree.push_back(idx);
        break;
    }
    case kTagArena:
        if (ArenaIndex(s) == 0) FArenaLive -= ArenaLength(s);
        break;
    default:
        break;
    }
}

void TCellStore::Set(int32_t col, int32_t row, std::u16string_view text) {
    if (row < 0 || col < 0) return;
    if (text.empty()) {
        const auto r = static_cast<size_t>(row), c = static_cast<size_t>(col);
        if (r >= FRows.size() || c >= FRows[r].size()) return;
        Release(FRows[r][c]);
        FRows[r][c] = 0;
        return;
    }
    Put(col, row, Store(text));
}

void TCellStore::Put(int32_t col, int32_t row, Slot_t s) {
    const auto r = static_cast<size_t>(row), c = static_cast<size_t>(col);
    if (r >= FRows.size()) FRows.resize(r + 1);
    auto& cells = FRows[r];
    if (c >= cells.size()) {
        // A row filled from its first column on is sized once: to the widest row so far,
        // which in a table is every row's width.
        const size_t width = std::max(c + 1, cells.empty() ? static_cast<size_t>(FWidest) : size_t(0));
        cells.resize(width, 0);
        FWidest = std::max<int32_t>(FWidest, col + 1);
    }
    Release(cells[c]);
    cells[c] = s;
    MaybeCompact();
}

void TCellStore::CopyCell(int32_t col, int32_t row, const TCellStore& src, int32_t srcCol, int32_t srcRow) {
    if (row < 0 || col < 0) return;
    const Slot_t s = src.Slot(srcCol, srcRow);
    if (Tag(s) != kTagArena || s == 0) {
        // Empty, inline (the slot is the text) or long (kept per store).
        if (Tag(s) == kTagInline)
            Put(col, row, s);
        else if (&src == this)
            Set(col, row, std::u16string(src.View(s))); // storing may move the text
        else
            Set(col, row, src.View(s));
        return;
    }
    const std::shared_ptr<TArena>& arena = src.ArenaOf(s);
    size_t index = 0;
    if (arena != FArena) {
        // The last arenas added are the likeliest: a merge copies from one store at a time.
        size_t k = FShared.size();
        while (k > 0 && FShared[k - 1] != arena)
            --k;
        if (k == 0) {
            if (FShared.size() >= kMaxShared) {
                Set(col, row, src.View(s));
                return;
            }
            FShared.push_back(arena);
            k = FShared.size();
        }
        index = k;
    } else {
        FArenaLive += ArenaLength(s);
    }
    Put(col, row, (s & ~(uint64_t(0xFF) << 32)) | (uint64_t(index) << 32));
}

void TCellStore::MaybeCompact() {
    // Rewriting cells leaves dead text behind; rebuild once it outweighs the live text.
    if (FArenaUsed < 4 * kChunkUnits || FArenaUsed < 3 * FArenaLive) return;
    TCellStore fresh;
    fresh.FRows.resize(FRows.size());
    for (size_t r = 0; r < FRows.size(); ++r) {
        auto& dst = fresh.FRows[r];
        dst.resize(FRows[r].size());
        for (size_t c = 0; c < FRows[r].size(); ++c) {
            const Slot_t s = FRows[r][c];
            // Inline, long and shared texts keep their slot; own arena texts move to the fresh arena.
            dst[c] = Tag(s) != kTagArena || ArenaIndex(s) != 0 ? s : (s ? fresh.Store(View(s)) : 0);
        }
    }
    fresh.FShared = std::move(FShared);
    fresh.FBig = std::move(FBig);
    fresh.FBigFree = std::move(FBigFree);
    fresh.FWidest = FWidest;
    *this = std::move(fresh);
}

void TCellStore::DeleteRows(int32_t from, int32_t count) {
    if (from < 0 || count <= 0 || static_cast<size_t>(from) >= FRows.size()) return;
    const size_t end = std::min(FRows.size(), static_cast<size_t>(from) + static_cast<size_t>(count));
    for (size_t r = static_cast<size_t>(from); r < end; ++r)
        for (Slot_t s : FRows[r])
            Release(s);
    FRows.erase(FRows.begin() + from, FRows.begin() + static_cast<std::ptrdiff_t>(end));
}

void TCellStore::InsertRows(int32_t at, int32_t count) {
    if (at < 0 || count <= 0 || static_cast<size_t>(at) >= FRows.size()) return;
    FRows.insert(FRows.begin() + at, static_cast<size_t>(count), std::vector<Slot_t>());
}

void TCellStore::DeleteCols(int32_t from, int32_t count) {
    if (from < 0 || count <= 0) return;
    for (auto& cells : FRows) {
        if (static_cast<size_t>(from) >= cells.size()) continue;
        const size_t end = std::min(cells.size(), static_cast<size_t>(from) + static_cast<size_t>(count));
        for (size_t c = static_cast<size_t>(from); c < end; ++c)
            Release(cells[c]);
        cells.erase(cells.begin() + from, cells.begin() + static_cast<std::ptrdiff_t>(end));
    }
}

void TCellStore::InsertCols(int32_t at, int32_t count) {
    if (at < 0 || count <= 0) return;
    for (auto& cells : FRows)
        if (static_cast<size_t>(at) < cells.size()) cells.insert(cells.begin() + at, static_cast<size_t>(count), 0);
    if (at < FWidest) FWidest += count;
}

void TCellStore::Truncate(int32_t colCount, int32_t rowCount) {
    colCount = std::max(colCount, 0);
    rowCount = std::max(rowCount, 0);
    if (FRows.size() > static_cast<size_t>(rowCount))
        DeleteRows(rowCount, static_cast<int32_t>(FRows.size()) - rowCount);
    // Shrinking the rows alone must not cost a pass over every row.
    if (colCount >= FWidest) {
        if (FRows.empty()) Clear();
        return;
    }
    for (auto& cells : FRows) {
        if (cells.size() <= static_cast<size_t>(colCount)) continue;
        for (size_t c = static_cast<size_t>(colCount); c < cells.size(); ++c)
            Release(cells[c]);
        cells.resize(static_cast<size_t>(colCount));
    }
    FWidest = colCount;
    if (FRows.empty()) Clear();
}

void TCellStore::Clear() {
    FRows.clear();
    FWidest = 0;
    // Other stores may still read the arena: it is let go, never emptied.
    FArena.reset();
    FShared.clear();
    FChunkFill = FArenaUsed = FArenaLive = 0;
    FBig.clear();
    FBigFree.clear();
}

} // namespace sorvelin::grid
