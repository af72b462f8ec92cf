/*
 * Checks the radix heap against sorted arrays, hand-worked sequences and an ordered multiset. Keys
 * are meant to arrive at or above the last popped one, so the tests either respect that floor,
 * call clear to drop it back to 0, or break it once to see the warning. The other tests end by
 * reading the captured log to show that no warning was raised.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "sat/cdst/engine/radix_heap.h"
#include "support/log_capture.h"

namespace {

class CdstRadixHeap : public bh::testing::log_capture_test {};

TEST_F(CdstRadixHeap, PopsInIncreasingOrder) {
    std::mt19937 rng(3);
    cdst::Reap reap;
    for (const uint32_t range : {16u, 1000u, 0xffffffffu}) {
        std::vector<uint32_t> keys;
        // The widest range is shifted by one and gives 1 to 0xffffffff, while range 16 draws 300
        // keys from 16 values and so forces duplicates.
        for (int i = 0; i < 300; ++i) keys.push_back(static_cast<uint32_t>(rng() % range + (range == 0xffffffffu ? 1 : 0)));
        keys.push_back(0);
        keys.push_back(0xffffffffu);
        for (uint32_t k : keys) reap.push(k);
        EXPECT_EQ(reap.size(), keys.size());
        std::sort(keys.begin(), keys.end());
        std::vector<uint32_t> popped;
        while (!reap.empty()) popped.push_back(reap.pop());
        EXPECT_EQ(popped, keys);
        // The last popped key is 0xffffffff here, so without this reset the smaller keys of the
        // next range would fall below it.
        reap.clear();
        EXPECT_EQ(reap.last_deleted, 0u);
        EXPECT_EQ(reap.min_bucket, 32u);
        EXPECT_EQ(reap.max_bucket, 0u);
    }
    EXPECT_TRUE(take_messages(bh::logs::warning).empty());
}

TEST_F(CdstRadixHeap, InterleavedPushesAtOrAboveTheLastPop) {
    cdst::Reap reap;
    reap.push(5);
    reap.push(9);
    EXPECT_EQ(reap.pop(), 5u);
    reap.push(5);  // equal to the last popped key: bucket 0, popped next
    EXPECT_EQ(reap.buckets[0].size(), 1u);
    reap.push(7);
    EXPECT_EQ(reap.pop(), 5u);
    EXPECT_EQ(reap.pop(), 7u);
    EXPECT_EQ(reap.pop(), 9u);
    EXPECT_TRUE(reap.empty());
    EXPECT_TRUE(take_messages(bh::logs::warning).empty());
}

TEST_F(CdstRadixHeap, SmallerKeyThanTheLastPopIsReported) {
    cdst::Reap reap;
    reap.push(8);
    EXPECT_EQ(reap.pop(), 8u);
    reap.push(3);
    EXPECT_EQ(reap.pop(), 3u);
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::warning), "Reap pop: last_deleted (8) > res (3)"));
    EXPECT_EQ(reap.last_deleted, 3u);
}

TEST_F(CdstRadixHeap, MatchesAnOrderedMultisetAcrossClears) {
    // Monotone use: pushes at or above the last pop, mixed with pops, and
    // clears while keys are still held, then the heap is used again.
    std::mt19937 rng(11);
    cdst::Reap reap;
    std::multiset<uint32_t> model;
    uint32_t floor = 0;
    for (int step = 0; step < 60000; ++step) {
        const uint32_t r = rng() % 100;
        if (r < 55) {
            const uint32_t room = 0xffffffffu - floor;
            const uint32_t spread = (rng() % 4 == 0) ? room : std::min(room, 1000u);
            // The sum is 64 bits wide because a spread of 0xffffffff plus 1 would wrap to a zero
            // modulus in 32 bits; room keeps the key itself from overflowing.
            const uint32_t key = floor + static_cast<uint32_t>(rng() % (uint64_t(spread) + 1));
            reap.push(key);
            model.insert(key);
        } else if (r < 99) {
            if (model.empty()) continue;
            const uint32_t expected = *model.begin();
            model.erase(model.begin());
            ASSERT_EQ(reap.pop(), expected) << step;
            floor = expected;
        } else {
            reap.clear();
            model.clear();
            floor = 0;
            ASSERT_TRUE(reap.empty());
        }
        ASSERT_EQ(reap.size(), model.size()) << step;
    }
    EXPECT_TRUE(take_messages(bh::logs::warning).empty());
}

}  // namespace
