#include "grid/CellStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/mman.h>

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

constexpr size_t kHugePage = size_t(2) << 20;

// Memory for a large block: aligned to a huge page and marked for huge pages, which
// makes first use of fresh memory several times cheaper than page by page.
void* AllocateBlock(size_t bytes, bool huge) {
    void* p =
        huge ? std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage) : std::malloc(bytes);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (huge) ::madvise(p, bytes, MADV_HUGEPAGE); // a hint: without it the block works all the same
#endif
    return p;
}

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

class TCellStore::TSlotPool {
public:
    TSlotPool() = default;
    TSlotPool(const TSlotPool&) = delete;
    TSlotPool& operator=(const TSlotPool&) = delete;

    Slot_t* Allocate(size_t n) {
        if (n > kPooled) return static_cast<Slot_t*>(::operator new(n * sizeof(Slot_t)));
        if (Slot_t* p = FFree[n]) {
            FFree[n] = reinterpret_cast<Slot_t*>(*p); // a free row holds the next one's address
            return p;
        }
        if (FLeft < n) NewBlock();
        Slot_t* p = FNext;
        FNext += n;
        FLeft -= n;
        return p;
    }
    void Free(Slot_t* p, size_t n) noexcept {
        if (n > kPooled) {
            ::operator delete(p);
            return;
        }
        *p = reinterpret_cast<Slot_t>(FFree[n]);
        FFree[n] = p;
    }

private:
    static constexpr size_t kPooled = 256;      // wider rows come from the general heap
    static constexpr size_t kFirstBlock = 8192; // slots; a small grid stays small
    static constexpr size_t kBlock = kHugePage / sizeof(Slot_t);

    void NewBlock() {
        // The tail of the old block stays unused.
        const bool huge = !FBlocks.empty();
        const size_t slots = huge ? kBlock : kFirstBlock;
        FBlocks.emplace_back(static_cast<Slot_t*>(AllocateBlock(slots * sizeof(Slot_t), huge)));
        FNext = FBlocks.back().get();
        FLeft = slots;
    }

    std::vector<std::unique_ptr<Slot_t, TBlockFree>> FBlocks;
    Slot_t* FNext = nullptr;
    size_t FLeft = 0;
    Slot_t* FFree[kPooled + 1] = {};
};

TCellStore::Slot_t* TCellStore::TSlotAllocator::allocate(size_t n) {
    return Pool->Allocate(n);
}

void TCellStore::TSlotAllocator::deallocate(Slot_t* p, size_t n) noexcept {
    Pool->Free(p, n);
}

void TCellStore::TBlockFree::operator()(void* p) const {
    std::free(p);
}

void* TCellStore::AllocateLarge(size_t bytes) {
    if (bytes < kHugePage / 2) return ::operator new(bytes);
    return AllocateBlock(bytes, true);
}

void TCellStore::FreeLarge(void* p, size_t bytes) noexcept {
    if (bytes < kHugePage / 2)
        ::operator delete(p);
    else
        std::free(p);
}

TCellStore::TCellStore() : FPool(std::make_unique<TSlotPool>()) {}

TCellStore::~TCellStore() = default; // FRows goes before FPool

TCellStore::TCellStore(TCellStore&& other) noexcept : TCellStore() {
    *this = std::move(other);
}

TCellStore& TCellStore::operator=(TCellStore&& other) noexcept {
    if (this == &other) return *this;
    // The rows give their slots back to this store's pool before the pool goes.
    FRows.clear();
    FPool = std::move(other.FPool);
    FRows = std::move(other.FRows);
    FArena = std::move(other.FArena);
    FShared = std::move(other.FShared);
    FWidest = other.FWidest;
    FChunkFill = other.FChunkFill;
    FArenaUsed = other.FArenaUsed;
    FArenaLive = other.FArenaLive;
    FBig = std::move(other.FBig);
    FBigFree = std::move(other.FBigFree);
    // The moved-from store is left empty and usable.
    other.FPool = std::make_unique<TSlotPool>();
    other.FRows.clear();
    other.Clear();
    return *this;
}

TCellStore::TCellStore(const TCellStore& other) : TCellStore() {
    *this = other;
}

TCellStore& TCellStore::operator=(const TCellStore& other) {
    if (this == &other) return *this;
    Clear();
    FWidest = other.FWidest;
    FShared = other.FShared; // shared texts stay shared; the other store's own ones are copied
    FRows.resize(other.FRows.size(), NewRow());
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
        return {ArenaOf(s)->Chunks[pos >> kChunkBits] + (pos & (kChunkUnits - 1)), len};
    }
    }
}

const std::shared_ptr<TCellStore::TArena>& TCellStore::ArenaOf(Slot_t s) const {
    const size_t index = ArenaIndex(s);
    return index == 0 ? FArena : FShared[index - 1];
}

size_t TCellStore::Length(int32_t col, int32_t row) const {
    const Slot_t s = Slot(col, row);
    switch (Tag(s)) {
    case kTagInline:
        return (s >> 48) & 3;
    case kTagBig:
        return FBig[s & ((uint64_t(1) << kTagShift) - 1)].size();
    default:
        return ArenaLength(s);
    }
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
        if (FArena->Spare == 0) {
            // The first chunk alone (a small grid stays small), then a huge page's worth at a time.
            const bool huge = !chunks.empty();
            const size_t n = huge ? kHugePage / (kChunkUnits * sizeof(char16_t)) : 1;
            FArena->Blocks.emplace_back(
                static_cast<char16_t*>(AllocateBlock(n * kChunkUnits * sizeof(char16_t), huge)));
            FArena->Spare = n;
            FArena->Next = FArena->Blocks.back().get();
        }
        chunks.push_back(FArena->Next);
        FArena->Next += kChunkUnits;
        --FArena->Spare;
        FArenaUsed += kChunkUnits - FChunkFill; // the tail of the old chunk is lost
        if (chunks.size() == 1) FArenaUsed = 0;
        FChunkFill = 0;
    }
    const size_t pos = ((chunks.size() - 1) << kChunkBits) | FChunkFill;
    std::memcpy(chunks.back() + FChunkFill, text.data(), len * sizeof(char16_t));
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
    if (r >= FRows.size()) FRows.resize(r + 1, NewRow());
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
    fresh.FRows.resize(FRows.size(), fresh.NewRow());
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
    FRows.insert(FRows.begin() + at, static_cast<size_t>(count), NewRow());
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
