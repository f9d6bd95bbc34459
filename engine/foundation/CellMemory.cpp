#include "engine/foundation/CellMemory.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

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
    void* Allocate(std::size_t size) {
        const std::size_t sizeClass = size / Granule;
        std::lock_guard<std::mutex> guard(FLock);
        if (TFreePiece* piece = FFree[sizeClass]) {
            FFree[sizeClass] = piece->Next;
            return piece;
        }
        if (static_cast<std::size_t>(FEnd - FNext) < size) NewBlock();
        void* piece = FNext;
        FNext += size;
        return piece;
    }

    void Free(void* piece, std::size_t size) noexcept {
        const std::size_t sizeClass = size / Granule;
        std::lock_guard<std::mutex> guard(FLock);
        auto* freed = static_cast<TFreePiece*>(piece);
        freed->Next = FFree[sizeClass];
        FFree[sizeClass] = freed;
    }

private:
    // The rest of the previous block (less than one piece) is left unused.
    void NewBlock() {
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
            FNext = aligned;
            FEnd = end;
            return;
        }
#endif
        FNext = static_cast<std::uint8_t*>(::operator new(size));
        FEnd = FNext + size;
    }

    std::mutex FLock;
    TFreePiece* FFree[MaxPooled / Granule + 1] = {};
    std::uint8_t* FNext = nullptr;
    std::uint8_t* FEnd = nullptr;
    std::size_t FBlockSize = FirstBlockSize;
};

// Threads take pools in turn, so that workbooks loaded side by side do not wait on one lock; a
// piece freed goes to the freeing thread's pool, as good as any for the next piece of its size.
// Never destroyed: rows may be freed while the program ends.
constexpr std::size_t PoolCount = 16;

TCellMemoryPool& Pool() {
    static TCellMemoryPool* pools = new TCellMemoryPool[PoolCount];
    static std::atomic<std::size_t> nextPool{0};
    thread_local TCellMemoryPool& pool = pools[nextPool.fetch_add(1, std::memory_order_relaxed) % PoolCount];
    return pool;
}

std::size_t Rounded(std::size_t bytes) {
    return (bytes + Granule - 1) / Granule * Granule;
}

} // namespace

void* AllocateCellMemory(std::size_t bytes) {
#if !defined(SORVELIN_CELL_MEMORY_PLAIN)
    const std::size_t size = Rounded(bytes);
    if (size <= MaxPooled) return Pool().Allocate(size);
#endif
    return ::operator new(bytes);
}

void FreeCellMemory(void* piece, std::size_t bytes) noexcept {
    if (!piece) return;
#if !defined(SORVELIN_CELL_MEMORY_PLAIN)
    const std::size_t size = Rounded(bytes);
    if (size <= MaxPooled) {
        Pool().Free(piece, size);
        return;
    }
#endif
    ::operator delete(piece);
}

} // namespace sorvelin::engine
