// The pipe between a thread that fills items and one that uses them: order kept, the filling side
// held to a few waiting items whose memory goes round again, and either side able to end the run.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/BoundedPipe.h"

namespace sorvelin {
namespace {

TEST(BoundedPipe, HandsItemsOverInOrderReusingAFewOfThem) {
    constexpr std::size_t kWaiting = 3;
    constexpr int kItems = 2000;
    platform::TBoundedPipe<std::vector<int>> pipe(kWaiting);
    std::thread filler([&] {
        for (int i = 0; i < kItems; ++i) {
            std::unique_ptr<std::vector<int>> item = pipe.Empty();
            ASSERT_TRUE(item);
            item->assign(1, i);
            pipe.Put(std::move(item));
        }
        pipe.Close();
    });
    std::set<const std::vector<int>*> distinct;
    int expected = 0;
    while (std::unique_ptr<std::vector<int>> item = pipe.Next()) {
        ASSERT_EQ(item->size(), 1u);
        EXPECT_EQ(item->front(), expected++);
        distinct.insert(item.get());
        pipe.GiveBack(std::move(item));
    }
    filler.join();
    EXPECT_EQ(expected, kItems);
    // Those waiting, the one being filled and the one being used: never more items than that.
    EXPECT_LE(distinct.size(), kWaiting + 2);
}

TEST(BoundedPipe, CancelReleasesAFillerWaitingForRoom) {
    constexpr std::size_t kWaiting = 2;
    platform::TBoundedPipe<int> pipe(kWaiting);
    int put = 0;
    std::thread filler([&] {
        // Never used: the filler fills the pipe and then waits until the using side gives up.
        while (std::unique_ptr<int> item = pipe.Empty()) {
            pipe.Put(std::move(item));
            ++put;
        }
        pipe.Close();
    });
    pipe.Cancel();
    filler.join();
    EXPECT_LE(put, static_cast<int>(kWaiting));
}

TEST(BoundedPipe, ItemsPutBeforeCloseStillComeOut) {
    platform::TBoundedPipe<int> pipe(4);
    for (int i = 1; i <= 2; ++i) {
        auto item = pipe.Empty();
        *item = i;
        pipe.Put(std::move(item));
    }
    pipe.Close();
    auto first = pipe.Next();
    auto second = pipe.Next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, 1);
    EXPECT_EQ(*second, 2);
    EXPECT_FALSE(pipe.Next());
}

} // namespace
} // namespace sorvelin
