#include "grid/CellStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <unordered_map>

#include "platform/HugePages.h"

namespace sorvelin::grid {

namespace {
// Slot layout: tag in bits 62-63.
//   0: arena text, offset in bits 0-31, arena in bits 32-39 (0: the store's own, k: FShared[k - 1]),
//      length in bits 40-61 (0 == empty cell)
//   1: inline text, up to 3 units in bits 0-47, length in bits 48-49
//   2: long text, index into FBig in bits 0-61
constexpr uint64_t kTagShift = TCellStore::kTagShift;
constexpr uint64_t kTagArena = TCellStore::kTagArena, kTagInline = TCellStore::kTagInline,
                   kTagBig = TCellStore::kTagBig;
constexpr size_t kChunkBits = 18;
constexpr size_t kChunkUnits = size_t(1) << kChunkBits;
constexpr size_t kBigThreshold = kChunkUnits / 4;
constexpr size_t kFirstChunkUnits = 4096;
constexpr size_t kMaxChunks = size_t(1) << (32 - kChunkBits); // offsets have 32 bits
constexpr size_t kMaxShared = 255;

constexpr size_t kHugePage = platform::HugePageSize;

// Memory for a large block: whole huge pages, which make first use of fresh memory several
// times cheaper than page by page.
void* AllocateBlock(size_t bytes, bool huge) {
    if (huge) return platform::AllocateHugePages(bytes);
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

// Returns the whole pages of a range of our own memory to the system; the range reads as zeros afterwards.
void ReleaseRange(void* p, size_t bytes) {
    // A small range is not worth the system call (nor the TLB flush it makes).
    if (bytes < kHugePage / 8) return;
    constexpr uintptr_t kPage = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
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
        Slot_t*& head = FreeList(n);
        if (Slot_t* p = head) {
            head = reinterpret_cast<Slot_t*>(*p); // a free row holds the next one's address
            return p;
        }
        if (n > kBlock / 4) {
            // A row this wide gets a block of its own.
            FDedicated.emplace_back(static_cast<Slot_t*>(AllocateBlock(n * sizeof(Slot_t), true)));
            return FDedicated.back().get();
        }
        // The first blocks are small, so a wide row may need to skip past them.
        while (FLeft < n)
            NextBlock();
        Slot_t* p = FNext;
        FNext += n;
        FLeft -= n;
        return p;
    }
    void Free(Slot_t* p, size_t n) noexcept {
        Slot_t*& head = FreeList(n);
        *p = reinterpret_cast<Slot_t>(head);
        head = p;
    }
    // The unused end of the current block goes back to the system; using it later takes it back.
    void Trim() {
        if (FNext && FLeft) ReleaseRange(FNext, FLeft * sizeof(Slot_t));
    }
    // Every row given back at once; the blocks are kept for the rows to come.
    void Reset() {
        std::fill(std::begin(FFree), std::end(FFree), nullptr);
        FFreeWide.clear();
        FDedicated.clear();
        FBlock = 0;
        FNext = FBlocks.empty() ? nullptr : FBlocks[0].get();
        FLeft = FBlocks.empty() ? 0 : BlockSlots(0);
    }

private:
    static constexpr size_t kListed = 256; // row sizes with a free list of their own
    // Two small blocks before the huge ones: a small grid stays small, and one made and dropped
    // often costs little.
    static constexpr size_t kFirstBlock = 1024, kSecondBlock = 16384; // slots
    static constexpr size_t kBlock = kHugePage / sizeof(Slot_t);
    static size_t BlockSlots(size_t index) { return index == 0 ? kFirstBlock : index == 1 ? kSecondBlock : kBlock; }

    Slot_t*& FreeList(size_t n) { return n <= kListed ? FFree[n] : FFreeWide[n]; }

    void NextBlock() {
        // The tail of the current block stays unused.
        if (!FBlocks.empty() && FBlock + 1 < FBlocks.size()) {
            ++FBlock;
        } else {
            const size_t index = FBlocks.size();
            FBlocks.emplace_back(static_cast<Slot_t*>(AllocateBlock(BlockSlots(index) * sizeof(Slot_t), index > 1)));
            FBlock = index;
        }
        FNext = FBlocks[FBlock].get();
        FLeft = BlockSlots(FBlock);
    }

    std::vector<std::unique_ptr<Slot_t, TBlockFree>> FBlocks;
    std::vector<std::unique_ptr<Slot_t, TBlockFree>> FDedicated;
    size_t FBlock = 0;
    Slot_t* FNext = nullptr;
    size_t FLeft = 0;
    Slot_t* FFree[kListed + 1] = {};
    std::unordered_map<size_t, Slot_t*> FFreeWide;
};

void TCellStore::ResizeRow(TRow& row, size_t size) {
    // The top bit of a row's capacity marks a shared row.
    constexpr size_t kMaxCap = kShared - 1;
    if (size > kMaxCap) throw std::length_error("A grid row is too wide");
    if (row.Shared()) OwnRow(row);
    if (size > row.Cap) {
        // An empty row gets exactly its size; a growing one twice as much, so that growing is cheap.
        const size_t cap = row.Cap == 0 ? size : std::min<size_t>(std::max<size_t>(size, size_t(row.Cap) * 2), kMaxCap);
        Slot_t* data = FPool->Allocate(cap);
        if (row.Size) std::memcpy(data, row.Data, row.Size * sizeof(Slot_t));
        if (row.Data) FPool->Free(row.Data, row.Cap);
        row.Data = data;
        row.Cap = static_cast<uint32_t>(cap);
    }
    if (size > row.Size) std::fill(row.Data + row.Size, row.Data + size, Slot_t(0));
    row.Size = static_cast<uint32_t>(size);
}

void TCellStore::FreeRow(TRow& row) {
    if (row.Data && !row.Shared()) FPool->Free(row.Data, row.Cap);
    row = TRow();
}

void TCellStore::OwnRow(TRow& row) {
    if (!row.Shared()) return;
    const size_t origin = row.Origin();
    const Slot_t* from = row.Data;
    const size_t size = row.Size;
    Slot_t* data = size ? FPool->Allocate(size) : nullptr;
    for (size_t c = 0; c < size; ++c) {
        Slot_t s = from[c];
        if (origin != 0 && Tag(s) == kTagArena && s != 0) {
            // The text is the origin's: point into its arena under this store's index for it.
            const auto& arenas = FOrigins[origin - 1].Arenas;
            const size_t index = IndexOf(arenas[ArenaIndex(s)]);
            if (index == kNoIndex) {
                s = Store(std::u16string_view(arenas[ArenaIndex(s)]->Chunks[(s & 0xFFFFFFFFu) >> kChunkBits] +
                                                  (s & (kChunkUnits - 1)),
                                              ArenaLength(s)));
            } else {
                if (index == 0) FArenaLive += ArenaLength(s);
                s = (s & ~(uint64_t(0xFF) << 32)) | (uint64_t(index) << 32);
            }
        }
        data[c] = s;
    }
    row.Data = data;
    row.Cap = static_cast<uint32_t>(size);
}

size_t TCellStore::OriginFor(const TCellStore& src, size_t srcOrigin) {
    // The row reads its texts where the source's row does: the source's own arenas, or those of the
    // store the source shares it from. The last origin made serves again while it still fits.
    const TOrigin* via = srcOrigin ? &src.FOrigins[srcOrigin - 1] : nullptr;
    const std::shared_ptr<TSlotPool>& pool = via ? via->Pool : src.FPool;
    const size_t arenas = via ? via->Arenas.size() : src.FShared.size() + 1;
    const std::shared_ptr<TArena>& first = via ? via->Arenas[0] : src.FArena;
    const bool fits = !FOrigins.empty() && FOrigins.back().Source == &src &&
                      FOrigins.back().SourceOrigin == srcOrigin && FOrigins.back().Pool == pool &&
                      FOrigins.back().Arenas.size() == arenas && FOrigins.back().Arenas[0] == first;
    if (!fits) {
        if (FOrigins.size() >= kShared - 1) return 0;
        TOrigin origin;
        if (via) {
            origin.Arenas = via->Arenas;
        } else {
            origin.Arenas.reserve(arenas);
            origin.Arenas.push_back(src.FArena);
            origin.Arenas.insert(origin.Arenas.end(), src.FShared.begin(), src.FShared.end());
        }
        origin.Pool = pool;
        origin.Source = &src;
        origin.SourceOrigin = srcOrigin;
        FOrigins.push_back(std::move(origin));
    }
    return FOrigins.size();
}

bool TCellStore::ShareRow(int32_t row, const TCellStore& src, int32_t srcRow, int32_t count) {
    const TRow* from = src.RowAt(srcRow);
    if (!from || &src == this || count <= 0 || from->Size == 0) return false;
    const size_t size = std::min<size_t>(from->Size, static_cast<size_t>(count));
    if (src.MayHoldBig())
        for (size_t c = 0; c < size; ++c)
            if (Tag(from->Data[c]) == kTagBig) return false; // long texts: entries of each store
    const size_t srcOrigin = from->Origin();
    const size_t origin = OriginFor(src, srcOrigin);
    if (origin == 0) return false;
    TakeShared(static_cast<size_t>(row), *from, size, origin);
    FBraceSeen = FBraceSeen || src.FBraceSeen;
    return true;
}

void TCellStore::TakeShared(size_t r, const TRow& from, size_t size, size_t origin) {
    // The source may no longer write the row in place nor give its memory back; that changes none
    // of its texts.
    if (from.Origin() == 0)
        std::atomic_ref<uint32_t>(const_cast<TRow&>(from).Cap).store(kShared, std::memory_order_relaxed);
    if (r >= FRows.size()) FRows.resize(r + 1);
    TRow& own = FRows[r];
    FreeRow(own);
    own.Data = from.Data;
    own.Size = static_cast<uint32_t>(size);
    own.Cap = kShared | static_cast<uint32_t>(origin);
    FWidest = std::max<int32_t>(FWidest, static_cast<int32_t>(size));
}

void TCellStore::CopyRows(int32_t row, const TCellStore& src, int32_t srcRow, int32_t count, int32_t cols) {
    if (count <= 0) return;
    // Rows stacked past every row this store holds, from another store: each shares the source's
    // row as ShareRow does, from one lookup of where the texts lie.
    const bool stacked = &src != this && row >= 0 && srcRow >= 0 && cols > 0 &&
                         static_cast<size_t>(row) >= FRows.size() &&
                         int64_t(row) + count <= std::numeric_limits<int32_t>::max() &&
                         int64_t(srcRow) + count <= std::numeric_limits<int32_t>::max();
    if (!stacked) {
        for (int32_t i = 0; i < count; ++i)
            CopyCells(0, row + i, src, 0, srcRow + i, cols);
        return;
    }
    FBraceSeen = FBraceSeen || src.FBraceSeen;
    const bool mayHoldBig = src.MayHoldBig();
    size_t lastOrigin = ~size_t(0), origin = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TRow* from = src.RowAt(srcRow + i);
        // As CopyCells: the row's cells up to its last non-empty one within cols.
        size_t size = from ? std::min<size_t>(from->Size, static_cast<size_t>(cols)) : 0;
        while (size > 0 && from->Data[size - 1] == 0)
            --size;
        if (size == 0) continue;
        bool big = false;
        if (mayHoldBig)
            for (size_t c = 0; c < size && !big; ++c)
                big = Tag(from->Data[c]) == kTagBig;
        const size_t srcOrigin = from->Origin();
        if (srcOrigin != lastOrigin) {
            lastOrigin = srcOrigin;
            origin = OriginFor(src, srcOrigin);
        }
        if (big || origin == 0) {
            CopyCells(0, row + i, src, 0, srcRow + i, cols);
            lastOrigin = ~size_t(0); // copying may have made an origin of its own
            continue;
        }
        TakeShared(static_cast<size_t>(row + i), *from, size, origin);
    }
}

void TCellStore::TBlockFree::operator()(void* p) const {
    std::free(p);
}

void* TCellStore::AllocateLarge(size_t bytes) {
    // Below a huge page the system's pages hold only what is used.
    if (bytes < kHugePage) return ::operator new(bytes);
    return AllocateBlock(bytes, true);
}

void TCellStore::FreeLarge(void* p, size_t bytes) noexcept {
    if (bytes < kHugePage)
        ::operator delete(p);
    else
        std::free(p);
}

TCellStore::TArena::TArena() {
    static std::atomic<uint64_t> next{1};
    Id = next.fetch_add(1, std::memory_order_relaxed);
}

TCellStore::TCellStore() : FPool(std::make_shared<TSlotPool>()) {}

TCellStore::~TCellStore() = default; // the rows' memory goes with the pool

TCellStore::TCellStore(TCellStore&& other) noexcept : TCellStore() {
    *this = std::move(other);
}

TCellStore& TCellStore::operator=(TCellStore&& other) noexcept {
    if (this == &other) return *this;
    FPool = std::move(other.FPool);
    FRows = std::move(other.FRows);
    FArena = std::move(other.FArena);
    FShared = std::move(other.FShared);
    FOrigins = std::move(other.FOrigins);
    FWidest = other.FWidest;
    FChunkFill = other.FChunkFill;
    FChunkCap = other.FChunkCap;
    FArenaUsed = other.FArenaUsed;
    FArenaLive = other.FArenaLive;
    FLargeBefore = other.FLargeBefore;
    FBraceSeen = other.FBraceSeen;
    FBig = std::move(other.FBig);
    FBigFree = std::move(other.FBigFree);
    FRepeats = std::vector<Slot_t>(); // the store moved on is a filled one
    // The moved-from store is left empty and usable.
    other.FPool = std::make_shared<TSlotPool>();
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
    FBraceSeen = other.FBraceSeen;
    FShared = other.FShared; // shared texts stay shared; the other store's own ones are copied
    FRows.resize(other.FRows.size());
    for (size_t r = 0; r < other.FRows.size(); ++r) {
        const auto& src = other.FRows[r];
        auto& dst = FRows[r];
        ResizeRow(dst, src.size());
        for (size_t c = 0; c < src.size(); ++c) {
            const Slot_t s = src[c];
            dst[c] = Tag(s) == kTagArena && ArenaIndex(s) != 0 && src.Origin() == 0 ? s
                     : Tag(s) == kTagBig                                            ? StoreBig(other.BigOf(s))
                                         : (s ? Store(other.ViewIn(src, s)) : 0);
        }
    }
    return *this;
}

std::u16string_view TCellStore::View(const Slot_t& s) const {
    switch (Tag(s)) {
    case kTagInline: {
        const size_t len = (s >> 48) & 3;
        // The units sit in the low 48 bits of the slot itself (little-endian).
        return {reinterpret_cast<const char16_t*>(&s), len};
    }
    case kTagBig:
        return *BigOf(s);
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

const std::shared_ptr<TCellStore::TArena>& TCellStore::ArenaIn(const TRow& row, Slot_t s) const {
    return row.Origin() == 0 ? ArenaOf(s) : FOrigins[row.Origin() - 1].Arenas[ArenaIndex(s)];
}

std::u16string_view TCellStore::OriginView(const TRow& row, const Slot_t& s) const {
    const size_t len = ArenaLength(s);
    if (len == 0) return {};
    const size_t pos = s & 0xFFFFFFFFu;
    return {ArenaIn(row, s)->Chunks[pos >> kChunkBits] + (pos & (kChunkUnits - 1)), len};
}

std::u16string_view TCellStore::Get(int32_t col, int32_t row) const {
    if (row < 0 || col < 0 || static_cast<size_t>(row) >= FRows.size()) return {};
    const auto& r = FRows[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= r.size()) return {};
    return ViewIn(r, r[static_cast<size_t>(col)]);
}

void TCellStore::RowViews(int32_t row, int32_t col, int32_t count, std::u16string_view* out) const {
    if (count <= 0) return;
    const TRow* r = col >= 0 ? RowAt(row) : nullptr;
    const size_t width = r ? r->size() : 0;
    const size_t origin = r ? r->Origin() : 0;
    // The chunks of the arena the last text lay in: the texts of a row mostly share one.
    size_t lastArena = ~size_t(0);
    char16_t* const* chunks = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const size_t c = static_cast<size_t>(col) + static_cast<size_t>(i);
        if (c >= width) {
            out[i] = {};
            continue;
        }
        const Slot_t& s = (*r)[c];
        if (Tag(s) != kTagArena) {
            out[i] = View(s);
            continue;
        }
        const size_t len = ArenaLength(s);
        if (len == 0) {
            out[i] = {};
            continue;
        }
        if (ArenaIndex(s) != lastArena) {
            lastArena = ArenaIndex(s);
            chunks = (origin ? FOrigins[origin - 1].Arenas[lastArena] : ArenaOf(s))->Chunks.data();
        }
        const size_t pos = s & 0xFFFFFFFFu;
        out[i] = {chunks[pos >> kChunkBits] + (pos & (kChunkUnits - 1)), len};
    }
}

TCellStore::Slot_t TCellStore::Store(std::u16string_view text) {
    const size_t len = text.size();
    if (len == 0) return 0;
    FBraceSeen = FBraceSeen || text[0] == u'{';
    if (len <= 3) {
        uint64_t s = (kTagInline << kTagShift) | (uint64_t(len) << 48);
        std::memcpy(&s, text.data(), len * sizeof(char16_t));
        return s;
    }
    if (len > kBigThreshold) {
        for (const TBigText& recent : FRecentBig)
            if (recent && *recent == text) return StoreBig(recent);
        TBigText big = std::make_shared<const std::u16string>(text);
        FRecentBig[FRecentBigNext++ % kRecentBig] = big;
        return StoreBig(std::move(big));
    }
    if (!FArena) FArena = std::make_shared<TArena>();
    auto& chunks = FArena->Chunks;
    if (chunks.empty() || FChunkFill + len > FChunkCap) {
        if (chunks.size() >= kMaxChunks) throw std::length_error("The grid holds more text than it can store");
        FArenaUsed += FChunkCap - FChunkFill; // the tail of the old chunk is lost
        if (FArena->Spare == 0) {
            // A small first chunk and a whole one alone (a small grid stays small, and a grid made and
            // dropped often costs little), then a huge page's worth at a time; a store that held much
            // text before starts with a huge page's worth.
            const bool small = chunks.empty() && !FLargeBefore && len <= kFirstChunkUnits;
            const bool huge = chunks.size() >= 2 || FLargeBefore;
            FLargeBefore = FLargeBefore || huge;
            const size_t n = huge ? kHugePage / (kChunkUnits * sizeof(char16_t)) : 1;
            const size_t units = small ? kFirstChunkUnits : n * kChunkUnits;
            FArena->Blocks.emplace_back(static_cast<char16_t*>(AllocateBlock(units * sizeof(char16_t), huge)));
            FArena->Spare = n;
            FArena->Next = FArena->Blocks.back().get();
            FChunkCap = small ? kFirstChunkUnits : kChunkUnits;
        } else {
            FChunkCap = kChunkUnits;
        }
        chunks.push_back(FArena->Next);
        FArena->Next += FChunkCap;
        --FArena->Spare;
        if (chunks.size() == 1) {
            FArenaUsed = 0;
            FArena->FirstUnits = FChunkCap;
        }
        FChunkFill = 0;
    }
    const size_t pos = ((chunks.size() - 1) << kChunkBits) | FChunkFill;
    std::memcpy(chunks.back() + FChunkFill, text.data(), len * sizeof(char16_t));
    FChunkFill += len;
    FArenaUsed += len;
    FArenaLive += len;
    return (kTagArena << kTagShift) | (uint64_t(len) << 40) | pos;
}

TCellStore::Slot_t TCellStore::StoreBig(TBigText text) {
    uint32_t idx;
    if (!FBigFree.empty()) {
        idx = FBigFree.back();
        FBigFree.pop_back();
        FBig[idx] = std::move(text);
    } else {
        idx = static_cast<uint32_t>(FBig.size());
        FBig.push_back(std::move(text));
    }
    return (kTagBig << kTagShift) | idx;
}

void TCellStore::Release(Slot_t s) {
    if (s == 0) return;
    switch (Tag(s)) {
    case kTagBig: {
        const uint32_t idx = static_cast<uint32_t>(s & ((uint64_t(1) << kTagShift) - 1));
        FBig[idx].reset();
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
        if (r >= FRows.size() || c >= FRows[r].size() || FRows[r][c] == 0) return;
        OwnRow(FRows[r]);
        Release(FRows[r][c]);
        FRows[r][c] = 0;
        return;
    }
    Put(col, row, StoreInColumn(col, text));
}

size_t TCellStore::MemoryBytes() const {
    size_t bytes = FArena ? FArena->Chunks.size() * kChunkUnits * sizeof(char16_t) : 0;
    bytes += FRows.capacity() * sizeof(TRow);
    for (const TRow& row : FRows)
        if (!row.Shared()) bytes += row.Cap * sizeof(Slot_t);
    for (const TBigText& big : FBig)
        if (big) bytes += big->capacity() * sizeof(char16_t);
    return bytes;
}

void TCellStore::SetOwned(int32_t col, int32_t row, std::u16string&& text) {
    if (row < 0 || col < 0) return;
    if (text.size() <= kBigThreshold) {
        Set(col, row, text);
        return;
    }
    FBraceSeen = FBraceSeen || text[0] == u'{';
    Put(col, row, StoreBig(std::make_shared<const std::u16string>(std::move(text))));
}

TCellStore::Slot_t TCellStore::StoreInColumn(int32_t col, std::u16string_view text) {
    const size_t len = text.size();
    if (len <= 3 || len > kBigThreshold || col >= kRepeatCols) return Store(text);
    // FNV-1a over the units; a hit is confirmed by comparing the texts.
    uint32_t h = 2166136261u;
    for (char16_t c : text)
        h = (h ^ c) * 16777619u;
    const bool wide = col < kWideRepeatCols;
    const size_t ways = wide ? kWideRepeatWays : kRepeatWays;
    const size_t first =
        wide ? static_cast<size_t>(col) * kWideRepeatWays
             : kWideRepeatCols * kWideRepeatWays + static_cast<size_t>(col - kWideRepeatCols) * kRepeatWays;
    const size_t total = kWideRepeatCols * kWideRepeatWays + (kRepeatCols - kWideRepeatCols) * kRepeatWays;
    if (FRepeats.size() < first + ways)
        FRepeats.resize(std::max(first + ways, std::min<size_t>(2 * FRepeats.size(), total)));
    Slot_t& seen = FRepeats[first + ((h ^ (h >> 16)) & (ways - 1))];
    if (seen != 0 && ArenaLength(seen) == len &&
        std::memcmp(View(seen).data(), text.data(), len * sizeof(char16_t)) == 0) {
        FArenaLive += len;
        return seen;
    }
    seen = Store(text);
    return seen;
}

TCellStore::TRow& TCellStore::RowFor(int32_t col, int32_t row) {
    const auto r = static_cast<size_t>(row), c = static_cast<size_t>(col);
    if (r == FRows.size())
        FRows.emplace_back(); // the next row, as a reader adds them
    else if (r > FRows.size())
        FRows.resize(r + 1);
    auto& cells = FRows[r];
    OwnRow(cells);
    if (c >= cells.size()) {
        // A new row filled from its first column on is sized for the widest row so far, which in
        // a table is every row's width; but only up to a little past the cell, so that a grid with
        // one very wide row does not give every short row that width.
        const size_t ahead = std::min(static_cast<size_t>(FWidest), 2 * (c + 1) + 30);
        const size_t width = std::max(c + 1, cells.empty() ? ahead : size_t(0));
        ResizeRow(cells, width);
        FWidest = std::max<int32_t>(FWidest, col + 1);
    }
    return cells;
}

void TCellStore::Put(int32_t col, int32_t row, Slot_t s) {
    auto& cells = RowFor(col, row);
    const auto c = static_cast<size_t>(col);
    if (cells[c] != 0) Release(cells[c]); // a cell filled for the first time has nothing to let go
    cells[c] = s;
    MaybeCompact();
}

size_t TCellStore::IndexOf(const std::shared_ptr<TArena>& arena) {
    if (arena == FArena) return 0;
    // The last arenas added are the likeliest: a merge copies from one store at a time.
    for (size_t k = FShared.size(); k > 0; --k)
        if (FShared[k - 1] == arena) return k;
    if (FShared.size() >= kMaxShared) return kNoIndex;
    FShared.push_back(arena);
    return FShared.size();
}

void TCellStore::CopyCells(int32_t col, int32_t row, const TCellStore& src, int32_t srcCol, int32_t srcRow,
                           int32_t count) {
    FBraceSeen = FBraceSeen || src.FBraceSeen;
    if (col < 0 || row < 0 || count <= 0) return;
    if (&src == this || srcCol < 0 || srcRow < 0 || int64_t(col) + count > std::numeric_limits<int32_t>::max()) {
        for (int32_t i = 0; i < count && srcCol + int64_t(i) <= std::numeric_limits<int32_t>::max(); ++i)
            if (!src.IsEmpty(srcCol + i, srcRow)) CopyCell(col + i, row, src, srcCol + i, srcRow);
        return;
    }
    auto slotAt = [&](int32_t i) { return src.Slot(srcCol + i, srcRow); };
    // Past the source row's width every cell is empty.
    count = std::min<int64_t>(count, std::max<int64_t>(int64_t(src.RowWidth(srcRow)) - srcCol, 0));
    int32_t last = count - 1;
    while (last >= 0 && slotAt(last) == 0)
        --last;
    if (last < 0) return;
    // A whole row copied into a row holding nothing (as a merge stacks rows) shares the source's slots.
    if (col == 0 && srcCol == 0) {
        const TRow* target = RowAt(row);
        if (!target || std::all_of(target->begin(), target->end(), [](Slot_t v) { return v == 0; })) {
            if (ShareRow(row, src, srcRow, last + 1)) return;
        }
    }
    const TRow& srcCells = *src.RowAt(srcRow);
    TRow& cells = RowFor(col + last, row);
    size_t cachedSrc = kNoIndex, cachedOwn = kNoIndex;
    for (int32_t i = 0; i <= last; ++i) {
        const Slot_t v = slotAt(i);
        if (v == 0) continue; // an empty source cell leaves its target cell as it is
        Slot_t now = v;
        if (Tag(v) == kTagBig) {
            now = StoreBig(src.BigOf(v));
        } else if (Tag(v) == kTagArena) {
            if (ArenaIndex(v) != cachedSrc) {
                cachedSrc = ArenaIndex(v);
                cachedOwn = IndexOf(src.ArenaIn(srcCells, v));
            }
            if (cachedOwn == kNoIndex) {
                now = Store(src.ViewIn(srcCells, v));
            } else {
                now = (v & ~(uint64_t(0xFF) << 32)) | (uint64_t(cachedOwn) << 32);
                if (cachedOwn == 0) FArenaLive += ArenaLength(v);
            }
        }
        Slot_t& cell = cells[static_cast<size_t>(col + i)];
        Release(cell);
        cell = now;
    }
    MaybeCompact();
}

void TCellStore::CopyCell(int32_t col, int32_t row, const TCellStore& src, int32_t srcCol, int32_t srcRow) {
    FBraceSeen = FBraceSeen || src.FBraceSeen;
    if (row < 0 || col < 0) return;
    const Slot_t s = src.Slot(srcCol, srcRow);
    if (Tag(s) == kTagArena && s != 0 && src.RowAt(srcRow)->Origin() != 0) {
        // The source row is shared from a third store: copy the text itself.
        const std::u16string text(src.ViewIn(*src.RowAt(srcRow), s));
        Set(col, row, text);
        return;
    }
    if (Tag(s) != kTagArena || s == 0) {
        // Empty, inline (the slot is the text) or long (its buffer shared).
        if (Tag(s) == kTagInline)
            Put(col, row, s);
        else if (Tag(s) == kTagBig)
            Put(col, row, StoreBig(src.BigOf(s))); // the entry first: storing may move src's entries
        else
            Set(col, row, {});
        return;
    }
    const size_t index = IndexOf(src.ArenaOf(s));
    if (index == kNoIndex) {
        Set(col, row, src.View(s));
        return;
    }
    if (index == 0) FArenaLive += ArenaLength(s);
    Put(col, row, (s & ~(uint64_t(0xFF) << 32)) | (uint64_t(index) << 32));
}

uint32_t TCellStore::SetKept(int32_t col, int32_t row, std::u16string_view text) {
    if (text.size() < kKeptMin || text.size() > kKeptMax || row < 0 || col < 0) {
        Set(col, row, text);
        return ~uint32_t(0); // shares nothing: no chunk has that index
    }
    const Slot_t s = Store(text);
    Put(col, row, s);
    return static_cast<uint32_t>(s);
}

bool TCellStore::ShareKept(int32_t col, int32_t row, uint32_t at, std::u16string_view text) {
    const size_t len = text.size();
    const size_t chunk = at >> kChunkBits, off = at & (kChunkUnits - 1);
    // Nothing is read past the texts written so far, nor past the end of a chunk.
    if (len < kKeptMin || len > kKeptMax || !FArena || chunk >= FArena->Chunks.size() ||
        off + len > (chunk + 1 == FArena->Chunks.size() ? FChunkFill
                     : chunk == 0                       ? FArena->FirstUnits
                                                        : kChunkUnits))
        return false;
    const char16_t* kept = FArena->Chunks[chunk] + off;
    // Four units at a time, the last four overlapping the ones before.
    const char16_t* p = text.data();
    uint64_t a, b;
    for (size_t i = 0; i + 4 < len; i += 4) {
        std::memcpy(&a, kept + i, sizeof a);
        std::memcpy(&b, p + i, sizeof b);
        if (a != b) return false;
    }
    std::memcpy(&a, kept + len - 4, sizeof a);
    std::memcpy(&b, p + len - 4, sizeof b);
    if (a != b) return false;
    FArenaLive += len;
    Put(col, row, (kTagArena << kTagShift) | (uint64_t(len) << 40) | at);
    return true;
}

void TCellStore::Trim() {
    FPool->Trim();
    // The current chunk's free end and the chunks of its block not handed out yet are one range.
    if (FArena && !FArena->Chunks.empty())
        ReleaseRange(FArena->Chunks.back() + FChunkFill,
                     (FChunkCap - FChunkFill + FArena->Spare * kChunkUnits) * sizeof(char16_t));
}

void TCellStore::Compact() {
    static_assert(kCompactFrom == 4 * kChunkUnits);
    TCellStore fresh;
    fresh.FRows.resize(FRows.size());
    // A text several cells share moves once and stays shared.
    std::unordered_map<Slot_t, Slot_t> moved;
    for (size_t r = 0; r < FRows.size(); ++r) {
        auto& dst = fresh.FRows[r];
        if (FRows[r].Origin() != 0) {
            dst = FRows[r]; // another store's texts: nothing here to move
            continue;
        }
        fresh.ResizeRow(dst, FRows[r].size());
        for (size_t c = 0; c < FRows[r].size(); ++c) {
            const Slot_t s = FRows[r][c];
            // Inline, long and shared texts keep their slot; own arena texts move to the fresh arena.
            if (Tag(s) != kTagArena || ArenaIndex(s) != 0 || s == 0) {
                dst[c] = s;
                continue;
            }
            auto [it, added] = moved.try_emplace(s, 0);
            if (added)
                it->second = fresh.Store(View(s));
            else
                fresh.FArenaLive += ArenaLength(s);
            dst[c] = it->second;
        }
    }
    fresh.FShared = std::move(FShared);
    fresh.FOrigins = std::move(FOrigins);
    fresh.FBig = std::move(FBig);
    fresh.FBigFree = std::move(FBigFree);
    fresh.FWidest = FWidest;
    fresh.FBraceSeen = FBraceSeen; // kept slots are not stored again
    *this = std::move(fresh);
}

void TCellStore::DeleteRows(int32_t from, int32_t count) {
    if (from < 0 || count <= 0 || static_cast<size_t>(from) >= FRows.size()) return;
    const size_t end = std::min(FRows.size(), static_cast<size_t>(from) + static_cast<size_t>(count));
    for (size_t r = static_cast<size_t>(from); r < end; ++r) {
        if (FRows[r].Origin() == 0)
            for (Slot_t s : FRows[r])
                Release(s);
        FreeRow(FRows[r]);
    }
    FRows.erase(FRows.begin() + from, FRows.begin() + static_cast<std::ptrdiff_t>(end));
}

void TCellStore::InsertRows(int32_t at, int32_t count) {
    if (at < 0 || count <= 0 || static_cast<size_t>(at) >= FRows.size()) return;
    FRows.insert(FRows.begin() + at, static_cast<size_t>(count), TRow());
}

void TCellStore::DeleteCols(int32_t from, int32_t count) {
    if (from < 0 || count <= 0) return;
    for (auto& cells : FRows) {
        if (static_cast<size_t>(from) >= cells.size()) continue;
        OwnRow(cells);
        const size_t end = std::min(cells.size(), static_cast<size_t>(from) + static_cast<size_t>(count));
        for (size_t c = static_cast<size_t>(from); c < end; ++c)
            Release(cells[c]);
        std::memmove(cells.Data + from, cells.Data + end, (cells.size() - end) * sizeof(Slot_t));
        cells.Size -= static_cast<uint32_t>(end - static_cast<size_t>(from));
    }
}

void TCellStore::InsertCols(int32_t at, int32_t count) {
    if (at < 0 || count <= 0) return;
    for (auto& cells : FRows) {
        if (static_cast<size_t>(at) >= cells.size()) continue;
        const size_t old = cells.size();
        ResizeRow(cells, old + static_cast<size_t>(count));
        std::memmove(cells.Data + at + count, cells.Data + at, (old - static_cast<size_t>(at)) * sizeof(Slot_t));
        std::fill(cells.Data + at, cells.Data + at + count, Slot_t(0));
    }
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
        if (cells.Origin() == 0)
            for (size_t c = static_cast<size_t>(colCount); c < cells.size(); ++c)
                Release(cells[c]);
        cells.Size = static_cast<uint32_t>(colCount);
    }
    FWidest = colCount;
    if (FRows.empty()) Clear();
}

void TCellStore::Clear() {
    FRows.clear();
    // Rows lent to other stores stay theirs: a pool still shared is let go rather than reused.
    if (FPool.use_count() > 1)
        FPool = std::make_shared<TSlotPool>();
    else
        FPool->Reset();
    FOrigins.clear();
    FWidest = 0;
    // Other stores may still read the arena: it is let go, never emptied.
    FArena.reset();
    FShared.clear();
    FChunkFill = FChunkCap = FArenaUsed = FArenaLive = 0;
    FBig.clear();
    FBigFree.clear();
    for (TBigText& recent : FRecentBig)
        recent.reset();
    FRepeats.clear();
    FBraceSeen = false;
}

} // namespace sorvelin::grid
