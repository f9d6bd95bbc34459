#include "engine/foundation/CellMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

// Under the address sanitizer every piece comes from the ordinary allocator.
#if defined(__SANITIZE_ADDRESS__)
#define CELL_MEMORY_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CELL_MEMORY_PLAIN 1
#endif
#endif

namespace sorvelin::engine {

// Pieces freed on one thread serve the allocations of another before it takes new memory: a
// workbook built after others were read and freed on worker threads reuses their memory.
TEST(CellMemory, PiecesFreedOnOneThreadServeAnother) {
    // A size no other test allocates, so that only the pieces freed here are free to take.
    constexpr std::size_t Size = 4000;
    std::set<void*> freed;
    std::thread([&] {
        std::vector<void*> pieces;
        for (int i = 0; i < 64; ++i)
            pieces.push_back(AllocateCellMemory(Size));
        for (void* p : pieces) {
            freed.insert(p);
            FreeCellMemory(p, Size);
        }
    }).join();
    std::vector<void*> taken;
    std::thread([&] {
        // More than the biggest block holds: the thread's pool runs out of fresh memory once at
        // least, and takes the freed pieces then.
        for (std::size_t i = 0; i < (std::size_t{8} << 20) / Size; ++i)
            taken.push_back(AllocateCellMemory(Size));
        for (void* p : taken)
            FreeCellMemory(p, Size);
    }).join();
    const auto reused = std::count_if(taken.begin(), taken.end(), [&](void* p) { return freed.count(p) > 0; });
    EXPECT_EQ(reused, 64);
    // Every piece is a piece of its own.
    EXPECT_EQ(std::set<void*>(taken.begin(), taken.end()).size(), taken.size());
}

// Blocks whose pieces are all free go back to the system; a block that still holds a live piece is
// kept with that piece as it was, and the pools serve new pieces afterwards from what is left.
TEST(CellMemory, FreeBlocksGoBackAndLivePiecesStay) {
#if defined(CELL_MEMORY_PLAIN)
    GTEST_SKIP() << "pieces come from the ordinary allocator under the address sanitizer";
#else
    constexpr std::size_t Size = 3008; // a size no other test allocates
    std::vector<unsigned char*> pieces;
    void* kept = nullptr;
    std::thread([&] {
        // More than the biggest block holds: blocks mapped for these pieces alone.
        for (std::size_t i = 0; i < (std::size_t{16} << 20) / Size; ++i)
            pieces.push_back(static_cast<unsigned char*>(AllocateCellMemory(Size)));
        for (std::size_t i = 0; i < pieces.size(); ++i)
            std::fill(pieces[i], pieces[i] + Size, static_cast<unsigned char>(i));
        kept = pieces.back();
        pieces.pop_back();
        for (unsigned char* p : pieces)
            FreeCellMemory(p, Size);
    }).join();
    EXPECT_GE(ReleaseFreeCellMemory(), std::size_t{4} << 20);
    const auto keptByte = static_cast<unsigned char>(pieces.size());
    EXPECT_TRUE(std::all_of(static_cast<unsigned char*>(kept), static_cast<unsigned char*>(kept) + Size,
                            [&](unsigned char b) { return b == keptByte; }));
    // Nothing left to give back at once; the pools still serve every size, on any thread.
    EXPECT_EQ(ReleaseFreeCellMemory(), 0u);
    std::thread([&] {
        std::vector<unsigned char*> again;
        for (std::size_t i = 0; i < (std::size_t{8} << 20) / Size; ++i) {
            again.push_back(static_cast<unsigned char*>(AllocateCellMemory(Size)));
            std::fill(again.back(), again.back() + Size, 0xAB);
        }
        EXPECT_EQ(std::set<unsigned char*>(again.begin(), again.end()).size(), again.size());
        for (unsigned char* p : again)
            FreeCellMemory(p, Size);
    }).join();
    FreeCellMemory(kept, Size);
#endif
}

// With no piece in use every block goes back, the small first ones as well; the thread whose block
// was in use when it went back carves fresh memory afterwards instead of that block.
TEST(CellMemory, AllFreeGoesBackAndTheSameThreadAllocatesAfter) {
#if defined(CELL_MEMORY_PLAIN)
    GTEST_SKIP() << "pieces come from the ordinary allocator under the address sanitizer";
#else
    std::thread([] {
        constexpr std::size_t Sizes[] = {32, 2992};
        std::vector<std::pair<unsigned char*, std::size_t>> pieces;
        for (std::size_t size : Sizes)
            for (std::size_t i = 0; i < (std::size_t{6} << 20) / size; ++i)
                pieces.emplace_back(static_cast<unsigned char*>(AllocateCellMemory(size)), size);
        for (const auto& [p, size] : pieces)
            FreeCellMemory(p, size);
        EXPECT_GE(ReleaseFreeCellMemory(), std::size_t{8} << 20);
        EXPECT_EQ(ReleaseFreeCellMemory(), 0u);
        std::vector<std::pair<unsigned char*, std::size_t>> again;
        for (std::size_t size : Sizes)
            for (std::size_t i = 0; i < (std::size_t{1} << 20) / size; ++i) {
                again.emplace_back(static_cast<unsigned char*>(AllocateCellMemory(size)), size);
                std::fill(again.back().first, again.back().first + size, 0xCD);
            }
        std::set<unsigned char*> distinct;
        for (const auto& [p, size] : again)
            distinct.insert(p);
        EXPECT_EQ(distinct.size(), again.size());
        for (const auto& [p, size] : again)
            FreeCellMemory(p, size);
    }).join();
#endif
}

} // namespace sorvelin::engine
