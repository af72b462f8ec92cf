#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "framework/random_generator.h"

namespace {

using bh::random_generator_impl;

constexpr uint32_t seed = 20240611u;

// The reference stream a generator made with `seed` must produce.
std::mt19937 reference_stream() {
    std::mt19937 ref(seed);
    const uint32_t first = ref();
    ref.seed(first ^ 0x80000000u);
    return ref;
}

double canonical_of(uint32_t u1, uint32_t u2) {
    return static_cast<double>((uint64_t(u2) << 21) + (u1 >> 11)) / 9007199254740992.0;  // 2^53
}

TEST(RandomGenerator, SeedingRedrawsFromTheFirstWord) {
    random_generator_impl gen(seed);
    std::mt19937 ref = reference_stream();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(gen.engine(), ref());

    // The clock-seeded constructor seeds the same way; only the time differs.
    random_generator_impl from_clock;
    EXPECT_EQ(from_clock.real.a(), 0.0);
    EXPECT_EQ(from_clock.real.b(), 1.0);
    EXPECT_EQ(from_clock.int32.a(), INT32_MIN);
    EXPECT_EQ(from_clock.int64.b(), INT64_MAX);
}

TEST(RandomGenerator, Int32DrawsMapEngineWords) {
    random_generator_impl gen(seed);
    std::mt19937 ref = reference_stream();

    // [0, 0]: one word consumed, always 0.
    EXPECT_EQ(gen.int32(gen.engine, 0, 0), 0);
    ref();
    // Full range: the word with its top bit inverted.
    for (int i = 0; i < 100; ++i) {
        const uint32_t x = ref();
        ASSERT_EQ(gen.int32(gen.engine), static_cast<int32_t>(x ^ 0x80000000u));
    }
    // Small range: the high half of word * range.
    for (int i = 0; i < 1000; ++i) {
        const uint32_t x = ref();
        ASSERT_EQ(gen.int32(gen.engine, -3, 2), -3 + static_cast<int32_t>((uint64_t(x) * 6) >> 32));
    }
    // Bits: the same rule over [0, 1].
    for (int i = 0; i < 100; ++i) {
        const uint32_t x = ref();
        ASSERT_EQ(gen.bit(gen.engine), static_cast<int32_t>((uint64_t(x) * 2) >> 32));
    }
    // Range 3 * 2^30: a word that is a multiple of 4 leaves low bits below
    // 2^30 = (2^32 - r) mod r and is drawn again.
    const uint32_t r = 3u << 30;
    int rejected = 0;
    for (int i = 0; i < 1000; ++i) {
        uint32_t x = ref();
        while (x % 4 == 0) {
            x = ref();
            ++rejected;
        }
        ASSERT_EQ(gen.int32(gen.engine, 0, static_cast<int32_t>(r - 1)),
                  static_cast<int32_t>((uint64_t(x) * r) >> 32));
    }
    EXPECT_GT(rejected, 150);
    EXPECT_EQ(gen.engine(), ref());
}

TEST(RandomGenerator, Int64DrawsMapEngineWords) {
    random_generator_impl gen(seed);
    std::mt19937 ref = reference_stream();
    // Full range: two words, the first one is the high half; the lower
    // bound's offset inverts the top bit.
    for (int i = 0; i < 100; ++i) {
        const uint64_t high = ref();
        const uint64_t low = ref();
        ASSERT_EQ(gen.int64(gen.engine), static_cast<int64_t>(((high << 32) | low) ^ (uint64_t(1) << 63)));
    }
    // A range below 2^32 takes one word.
    for (int i = 0; i < 100; ++i) {
        const uint32_t x = ref();
        ASSERT_EQ(gen.int64(gen.engine, -5, 5), -5 + static_cast<int64_t>((uint64_t(x) * 11) >> 32));
    }
    // Range 2^40: two words, no rejection, the top 40 bits of the 64-bit word.
    for (int i = 0; i < 100; ++i) {
        const uint64_t high = ref();
        const uint64_t low = ref();
        ASSERT_EQ(gen.int64(gen.engine, 7, 7 + (int64_t(1) << 40) - 1),
                  7 + static_cast<int64_t>(((high << 32) | low) >> 24));
    }
    // Index below n follows the same rule.
    for (int i = 0; i < 100; ++i) {
        const uint32_t x = ref();
        ASSERT_EQ(gen.index_below(10), (uint64_t(x) * 10) >> 32);
    }
    EXPECT_EQ(gen.engine(), ref());
}

TEST(RandomGenerator, DoublesTakeTwoWords) {
    random_generator_impl gen(seed);
    std::mt19937 ref = reference_stream();
    for (int i = 0; i < 1000; ++i) {
        const uint32_t u1 = ref();
        const uint32_t u2 = ref();
        const double c = canonical_of(u1, u2);
        if (i % 2 == 0) {
            const double v = gen.real(gen.engine);
            ASSERT_EQ(v, c);
            ASSERT_LT(v, 1.0);
            ASSERT_GE(v, 0.0);
        } else {
            ASSERT_EQ(gen.real(gen.engine, -2.0, 6.0), 8.0 * c - 2.0);
        }
    }
    EXPECT_EQ(gen.engine(), ref());
}

TEST(RandomGenerator, IndexByWeights) {
    random_generator_impl gen(seed);
    std::mt19937 ref = reference_stream();
    int zeros = 0, twos = 0;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t u1 = ref();
        const uint32_t u2 = ref();
        const size_t expected = canonical_of(u1, u2) <= 0.25 ? 0 : 2;
        const size_t got = gen.get_index_by_weights({1, 0, 3});
        ASSERT_EQ(got, expected);
        (got == 0 ? zeros : twos)++;
    }
    EXPECT_GT(zeros, 350);
    EXPECT_GT(twos, 1350);

    // All weights 0 and the empty list: index 0, still two words each.
    for (int i = 0; i < 50; ++i) {
        ref();
        ref();
        ASSERT_EQ(gen.get_index_by_weights({0, 0}), 0u);
        ref();
        ref();
        ASSERT_EQ(gen.get_index_by_weights({}), 0u);
    }
    // Weights that already sum to 1 are taken as they are.
    for (int i = 0; i < 50; ++i) {
        ref();
        ref();
        ASSERT_EQ(gen.get_index_by_weights({0, 1}), 1u);
    }
    EXPECT_EQ(gen.engine(), ref());
}

TEST(RandomGenerator, ShuffleDrawsOneIndexPerPositionFromTheLast) {
    random_generator_impl gen(seed);
    std::mt19937 ref = reference_stream();
    std::vector<int> items(20), expected(20);
    std::iota(items.begin(), items.end(), 0);
    std::iota(expected.begin(), expected.end(), 0);
    for (size_t i = expected.size(); i > 1; --i) {
        const uint32_t x = ref();
        std::swap(expected[i - 1], expected[(uint64_t(x) * i) >> 32]);
    }
    gen.shuffle(items.begin(), items.end());
    EXPECT_EQ(items, expected);
    EXPECT_EQ(gen.engine(), ref());
}

}  // namespace
