#include "engine/foundation/CellMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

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

} // namespace sorvelin::engine
