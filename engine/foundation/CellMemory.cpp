#include "engine/foundation/CellMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Under the address sanitizer every piece comes from the ordinary allocator,
// for the sanitizer to see each one.
#if defined(__SANITIZE_ADDRESS__)
#define SORVELIN_CELL_MEMORY_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORVELIN_CELL_MEMORY_PLAIN 1
#endif
#endif

namespace sorvelin::engine {

namespace {

// Pieces are rounded up to granules; larger ones come from the ordinary allocator.
constexpr std::size_t Granule = 16;
constexpr std::size_t MaxPooled = 4096;
// Blocks grow from a small first one, for a small workbook not to fill a
// huge page, to blocks of whole huge pages.
constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t FirstBlockSize = std::size_t{128} << 10;
constexpr std::size_t MaxBlockSize = std::size_t{4} << 20;

struct TFreePiece {
    TFreePiece* Next;
};

class TCellMemoryPool {
public:
    // A free piece or one carved from the current block; null when neither has one, so that the
    // caller may gather the pieces other pools hold before a new block is taken.
    void* TryAllocate(std::size_t size) {
        std::lock_guard<std::mutex> guard(FLock);
        return PopOrCarve(size);
    }

    // A piece after a new block was found needed: the pieces taken from the other pools first.
    void* Allocate(std::size_t size) {
        std::lock_guard<std::mutex> guard(FLock);
        if (void* piece = PopOrCarve(size)) return piece;
        NewBlock();
        return PopOrCarve(size);
    }

    void Free(void* piece, std::size_t size) noexcept {
        const std::size_t sizeClass = size / Granule;
        std::lock_guard<std::mutex> guard(FLock);
        FLive -= static_cast<std::ptrdiff_t>(size);
        auto* freed = static_cast<TFreePiece*>(piece);
        freed->Next = FFree[sizeClass];
        if (!FFree[sizeClass]) FLast[sizeClass] = freed;
        FFree[sizeClass] = freed;
    }

    // A block of pieces: mapped from the system, or a small one from the ordinary allocator.
    struct TBlock {
        std::uint8_t* Start;
        std::size_t Size;
        bool Mapped = false;
        std::size_t Unused = 0; // the end left when the pool moved on to the next block
        std::size_t Free = 0;   // counted by Release
        TCellMemoryPool* Owner = nullptr;
    };

    // The free pieces of this size move to the other pool; false when there were none.
    bool GiveFreeTo(TCellMemoryPool& other, std::size_t size) {
        const std::size_t c = size / Granule;
        std::scoped_lock guard(FLock, other.FLock);
        if (!FFree[c]) return false;
        FLast[c]->Next = other.FFree[c];
        if (!other.FFree[c]) other.FLast[c] = FLast[c];
        other.FFree[c] = std::exchange(FFree[c], nullptr);
        return true;
    }

private:
    static constexpr std::size_t SizeClasses = MaxPooled / Granule + 1;

    void* PopOrCarve(std::size_t size) {
        const std::size_t sizeClass = size / Granule;
        if (TFreePiece* piece = FFree[sizeClass]) {
            FFree[sizeClass] = piece->Next;
            FLive += static_cast<std::ptrdiff_t>(size);
            return piece;
        }
        if (static_cast<std::size_t>(FEnd - FNext) < size) return nullptr;
        void* piece = FNext;
        FNext += size;
        FLive += static_cast<std::ptrdiff_t>(size);
        return piece;
    }

    // The rest of the previous block (less than one piece) is left unused.
    void NewBlock() {
        if (!FBlocks.empty() && FNext >= FBlocks.back().Start && FNext <= FBlocks.back().Start + FBlocks.back().Size)
            FBlocks.back().Unused = static_cast<std::size_t>(FEnd - FNext);
        const std::size_t size = FBlockSize;
        if (FBlockSize < MaxBlockSize) FBlockSize *= 2;
#if defined(__linux__)
        if (size >= HugePage) {
            void* raw = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (raw == MAP_FAILED) throw std::bad_alloc();
            auto* start = static_cast<std::uint8_t*>(raw);
            auto* aligned = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(start) + HugePage - 1) &
                                                            ~(HugePage - 1));
            if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
            std::uint8_t* end = aligned + size;
            if (start + size + HugePage > end) munmap(end, static_cast<std::size_t>(start + size + HugePage - end));
            madvise(aligned, size, MADV_HUGEPAGE);
            FBlocks.reserve(FBlocks.size() + 1);
            FBlocks.push_back({aligned, size, true});
            FNext = aligned;
            FEnd = end;
            return;
        }
#endif
        FBlocks.reserve(FBlocks.size() + 1);
        FNext = static_cast<std::uint8_t*>(::operator new(size));
        FEnd = FNext + size;
        FBlocks.push_back({FNext, size});
    }

    friend std::size_t sorvelin::engine::ReleaseFreeCellMemory();

    std::mutex FLock;
    std::vector<TBlock> FBlocks; // the mapped ones, in the order taken
    // Each size's free pieces, newest first, and the oldest of them.
    TFreePiece* FFree[SizeClasses] = {};
    TFreePiece* FLast[SizeClasses] = {};
    std::uint8_t* FNext = nullptr;
    std::uint8_t* FEnd = nullptr;
    std::size_t FBlockSize = FirstBlockSize;
    // The bytes of the pieces taken from this pool less those freed to it (a piece may be freed to
    // another pool than its own): the sum over the pools is what is in use.
    std::ptrdiff_t FLive = 0;
};

// Threads take pools in turn, so that workbooks loaded side by side do not wait on one lock; a
// piece freed goes to the freeing thread's pool, as good as any for the next piece of its size.
// Never destroyed: rows may be freed while the program ends.
constexpr std::size_t PoolCount = 16;

TCellMemoryPool* Pools() {
    static TCellMemoryPool* pools = new TCellMemoryPool[PoolCount];
    return pools;
}

std::size_t PoolIndex() {
    static std::atomic<std::size_t> nextPool{0};
    thread_local const std::size_t index = nextPool.fetch_add(1, std::memory_order_relaxed) % PoolCount;
    return index;
}

// A piece of this thread's pool. Before the pool takes a new block it takes the pieces of the size
// that another pool holds freed: the workbooks read and freed on other threads would otherwise keep
// their memory from a workbook built on this one, which would fault in fresh pages instead.
void* PoolAllocate(std::size_t size) {
    TCellMemoryPool* pools = Pools();
    const std::size_t own = PoolIndex();
    if (void* piece = pools[own].TryAllocate(size)) return piece;
    for (std::size_t i = 1; i < PoolCount; ++i)
        if (pools[(own + i) % PoolCount].GiveFreeTo(pools[own], size)) break;
    return pools[own].Allocate(size);
}

std::size_t Rounded(std::size_t bytes) {
    return (bytes + Granule - 1) / Granule * Granule;
}

} // namespace

namespace {

void GiveBack(const TCellMemoryPool::TBlock& b) {
#if defined(__linux__)
    if (b.Mapped) {
        munmap(b.Start, b.Size);
        return;
    }
#endif
    ::operator delete(b.Start);
}

} // namespace

std::size_t ReleaseFreeCellMemory() {
#if !defined(SORVELIN_CELL_MEMORY_PLAIN)
    using TBlock = TCellMemoryPool::TBlock;
    TCellMemoryPool* pools = Pools();
    std::unique_lock<std::mutex> locks[PoolCount];
    for (std::size_t i = 0; i < PoolCount; ++i)
        locks[i] = std::unique_lock<std::mutex>(pools[i].FLock);
    std::vector<TBlock*> blocks;
    for (std::size_t i = 0; i < PoolCount; ++i)
        for (TBlock& b : pools[i].FBlocks) {
            b.Free = 0;
            b.Owner = &pools[i];
            blocks.push_back(&b);
        }
    if (blocks.empty()) return 0;
    std::ptrdiff_t live = 0;
    for (std::size_t i = 0; i < PoolCount; ++i)
        live += pools[i].FLive;
    std::size_t released = 0;
    if (live == 0) {
        // No piece is in use (the usual case once the workbooks read were dropped): every block
        // goes back without a look at the free pieces, which are millions after big workbooks.
        for (std::size_t i = 0; i < PoolCount; ++i) {
            TCellMemoryPool& pool = pools[i];
            for (const TBlock& b : pool.FBlocks) {
                GiveBack(b);
                released += b.Size;
            }
            pool.FBlocks.clear();
            std::fill(std::begin(pool.FFree), std::end(pool.FFree), nullptr);
            std::fill(std::begin(pool.FLast), std::end(pool.FLast), nullptr);
            pool.FNext = pool.FEnd = nullptr;
        }
        return released;
    }
    std::sort(blocks.begin(), blocks.end(), [](const TBlock* a, const TBlock* b) { return a->Start < b->Start; });
    const auto blockOf = [&](const void* piece) -> TBlock* {
        const auto* p = static_cast<const std::uint8_t*>(piece);
        auto it = std::upper_bound(blocks.begin(), blocks.end(), p,
                                   [](const std::uint8_t* q, const TBlock* b) { return q < b->Start; });
        if (it == blocks.begin()) return nullptr;
        TBlock* b = *(it - 1);
        return p < b->Start + b->Size ? b : nullptr;
    };
    // A block is free when its free pieces, the part its pool has not carved yet and the end it
    // left unused make up the whole of it.
    for (std::size_t i = 0; i < PoolCount; ++i) {
        TCellMemoryPool& pool = pools[i];
        if (pool.FNext)
            if (TBlock* b = blockOf(pool.FNext == pool.FEnd ? pool.FNext - 1 : pool.FNext))
                b->Free += static_cast<std::size_t>(pool.FEnd - pool.FNext);
        for (std::size_t c = 1; c < TCellMemoryPool::SizeClasses; ++c)
            for (TFreePiece* piece = pool.FFree[c]; piece; piece = piece->Next)
                if (TBlock* b = blockOf(piece)) b->Free += c * Granule;
    }
    const auto isFree = [](const TBlock* b) { return b && b->Free + b->Unused == b->Size; };
    if (std::none_of(blocks.begin(), blocks.end(), isFree)) return 0;
    // The pieces of the free blocks leave the lists, then the blocks go back.
    for (std::size_t i = 0; i < PoolCount; ++i) {
        TCellMemoryPool& pool = pools[i];
        for (std::size_t c = 1; c < TCellMemoryPool::SizeClasses; ++c) {
            TFreePiece* head = nullptr;
            TFreePiece* last = nullptr;
            for (TFreePiece* piece = pool.FFree[c]; piece;) {
                TFreePiece* next = piece->Next;
                if (!isFree(blockOf(piece))) {
                    piece->Next = nullptr;
                    (last ? last->Next : head) = piece;
                    last = piece;
                }
                piece = next;
            }
            pool.FFree[c] = head;
            pool.FLast[c] = last;
        }
        if (pool.FNext && isFree(blockOf(pool.FNext == pool.FEnd ? pool.FNext - 1 : pool.FNext)))
            pool.FNext = pool.FEnd = nullptr;
    }
    std::vector<std::uint8_t*> gone;
    for (const TBlock* b : blocks)
        if (isFree(b)) {
            gone.push_back(b->Start);
            released += b->Size;
            GiveBack(*b);
        }
    std::sort(gone.begin(), gone.end());
    for (std::size_t i = 0; i < PoolCount; ++i) {
        auto& own = pools[i].FBlocks;
        own.erase(
            std::remove_if(own.begin(), own.end(),
                           [&](const TBlock& b) { return std::binary_search(gone.begin(), gone.end(), b.Start); }),
            own.end());
    }
    return released;
#else
    return 0;
#endif
}

void* AllocateCellMemory(std::size_t bytes) {
#if !defined(SORVELIN_CELL_MEMORY_PLAIN)
    const std::size_t size = Rounded(bytes);
    if (size <= MaxPooled) return PoolAllocate(size);
#endif
    return ::operator new(bytes);
}

void FreeCellMemory(void* piece, std::size_t bytes) noexcept {
    if (!piece) return;
#if !defined(SORVELIN_CELL_MEMORY_PLAIN)
    const std::size_t size = Rounded(bytes);
    if (size <= MaxPooled) {
        Pools()[PoolIndex()].Free(piece, size);
        return;
    }
#endif
    ::operator delete(piece);
}

} // namespace sorvelin::engine
