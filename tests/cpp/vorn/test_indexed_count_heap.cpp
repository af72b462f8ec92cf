// The indexed count heap of the LU kernel against a sorted reference.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "lp/vorn/indexed_count_heap.h"

namespace {

using bh::vorn::indexed_count_heap;

TEST(VornIndexedCountHeap, BasicOperations) {
    indexed_count_heap h;
    EXPECT_FALSE(h.remove(1));
    EXPECT_FALSE(h.swap_keys(1, 2));
    h.push(10, 5);
    h.push(11, 2);
    h.push(12, 7);
    h.push(11, 0);  // present: unchanged
    EXPECT_EQ(h.count_of(11), 2u);
    EXPECT_EQ(h.top().key, 11u);
    EXPECT_TRUE(h.swap_keys(11, 12));  // counts stay, keys change
    EXPECT_EQ(h.top().key, 12u);
    EXPECT_EQ(h.count_of(11), 7u);
    EXPECT_TRUE(h.swap_keys(10, 10));
    EXPECT_FALSE(h.swap_keys(10, 99));
    EXPECT_TRUE(h.set_count(10, 1));
    EXPECT_EQ(h.top().key, 10u);
    EXPECT_EQ(h.pop().key, 10u);
    EXPECT_FALSE(h.contains(10));  // popped
    EXPECT_FALSE(h.set_count(10, 3));
    h.push(10, 9);  // a popped key may come back
    EXPECT_TRUE(h.contains(10));
    EXPECT_TRUE(h.remove(12));
    EXPECT_FALSE(h.remove(12));
    EXPECT_EQ(h.size(), 2u);
}

// As the Markowitz steps use it: the pivot's row swaps places with the
// step's position (its count follows it), then leaves; clear forgets popped
// keys as well.
TEST(VornIndexedCountHeap, PivotStepsAndClear) {
    indexed_count_heap h;
    h.reserve(4);
    const uint64_t counts[4] = {3, 1, 4, 2};
    for (uint64_t k = 0; k < 4; ++k) h.push(k, counts[k]);
    EXPECT_EQ(h.top().key, 1u);
    // Step 0 pivots the row at position 1: positions 0 and 1 exchange keys.
    EXPECT_TRUE(h.swap_keys(1, 0));
    EXPECT_EQ(h.count_of(0), 1u);
    EXPECT_EQ(h.count_of(1), 3u);
    EXPECT_TRUE(h.remove(0));
    EXPECT_EQ(h.top().key, 3u);
    EXPECT_FALSE(h.swap_keys(0, 2));  // a pivoted position is gone
    h.pop();
    EXPECT_FALSE(h.contains(3));
    h.clear();
    EXPECT_TRUE(h.empty());
    for (uint64_t k = 0; k < 4; ++k) EXPECT_FALSE(h.contains(k)) << k;
    h.push(3, 5);  // a key popped before the clear comes back
    EXPECT_EQ(h.count_of(3), 5u);
    h.push(1000, 1);  // keys beyond the reserve grow the map
    EXPECT_EQ(h.top().key, 1000u);
}

TEST(VornIndexedCountHeap, RandomOperationsAgreeWithReference) {
    std::mt19937 rng(7);
    indexed_count_heap h;
    std::map<uint64_t, uint64_t> ref;
    for (int step = 0; step < 20000; ++step) {
        const uint64_t key = rng() % 64;
        switch (rng() % 5) {
            case 0:
            case 1:
                if (!ref.count(key)) ref[key] = rng() % 20;
                h.push(key, ref.count(key) ? ref[key] : 0);
                break;
            case 2:
                EXPECT_EQ(h.remove(key), ref.erase(key) == 1);
                break;
            case 3: {
                const uint64_t c = rng() % 20;
                EXPECT_EQ(h.set_count(key, c), ref.count(key) == 1);
                if (ref.count(key)) ref[key] = c;
                break;
            }
            default: {
                const uint64_t other = rng() % 64;
                const bool ok = ref.count(key) && ref.count(other);
                const bool want = ref.empty() ? false : key == other ? true : ok;
                EXPECT_EQ(h.swap_keys(key, other), want);
                if (ok && key != other) std::swap(ref[key], ref[other]);
                break;
            }
        }
        ASSERT_EQ(h.size(), ref.size());
        if (!ref.empty()) {
            uint64_t least = UINT64_MAX;
            for (const auto& [k, c] : ref) least = std::min(least, c);
            ASSERT_EQ(h.top().count, least);
            ASSERT_EQ(ref.at(h.top().key), least);
        }
        if (step % 97 == 0 && !ref.empty()) {
            const auto e = h.pop();
            EXPECT_EQ(ref.at(e.key), e.count);
            ref.erase(e.key);
        }
    }
}

}  // namespace
