#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "base/bh_vector.h"

namespace {

using bh::bh_vector;

TEST(BhVector, ToStringForms) {
    EXPECT_EQ(bh_vector<int>().to_string(","), "");
    EXPECT_EQ(bh_vector<int>({42}).to_string(","), "42");
    EXPECT_EQ(bh_vector<int8_t>({-1, 2}).to_string(","), "-1,2");
    EXPECT_EQ(bh_vector<uint8_t>({0, 255}).to_string(" "), "0 255");
    EXPECT_EQ(bh_vector<double>({1, 2.5}).to_string(" "), "1.000000 2.500000");
    EXPECT_EQ(bh_vector<float>({0.5f, -3.0f}).to_string(";"), "0.500000;-3.000000");
    EXPECT_EQ(bh_vector<int64_t>({std::numeric_limits<int64_t>::min()}).to_string(" "), "-9223372036854775808");
    EXPECT_EQ(bh_vector<uint64_t>({std::numeric_limits<uint64_t>::max(), 1}).to_string("%d"),
              "18446744073709551615%d1");
}

TEST(BhVector, FillRange) {
    bh_vector<uint64_t> v(10, 1);
    v.fill_range(3, 7);
    EXPECT_EQ(v, bh_vector<uint64_t>({7, 8, 9}));

    bh_vector<int> e;
    e.fill_range(3, 0);
    EXPECT_EQ(e, bh_vector<int>({0, 1, 2}));

    bh_vector<uint8_t> u;
    u.fill_range(3, 254);
    EXPECT_EQ(u, bh_vector<uint8_t>({254, 255, 0}));

    bh_vector<int32_t> s;  // wraps without overflow in the signed type
    s.fill_range(2, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(s, bh_vector<int32_t>({std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}));

    bh_vector<float> f;  // a running float value stops growing at 2^24
    f.fill_range(3, 16777216.0f);
    EXPECT_EQ(f, bh_vector<float>({16777216.0f, 16777216.0f, 16777216.0f}));
}

TEST(BhVector, EqualityAndPresence) {
    const double nan = std::nan("");
    EXPECT_FALSE(bh_vector<double>({1, nan}) == bh_vector<double>({1, nan}));
    EXPECT_TRUE(bh_vector<double>({-0.0}) == bh_vector<double>({0.0}));
    EXPECT_FALSE(bh_vector<int>({1, 2}) == bh_vector<int>({1, 2, 3}));
    EXPECT_TRUE(bh_vector<int>() == bh_vector<int>());

    bh_vector<double> v({1.0, -0.0, nan});
    EXPECT_FALSE(v.is_present(nan));
    EXPECT_TRUE(v.is_present(0.0));
    EXPECT_FALSE(bh_vector<int>().is_present(0));
}

TEST(BhVector, ShrinkingOperations) {
    bh_vector<int> v({1, 2, 3});
    v.shrink_back(0);
    EXPECT_EQ(v.size(), 3u);
    v.shrink_back(2);
    EXPECT_EQ(v, bh_vector<int>({1}));
    v.shrink_back(5);  // more than the size removes everything
    EXPECT_TRUE(v.empty());

    bh_vector<int> p({4, 5});
    EXPECT_EQ(p.back_pop(), 5);
    EXPECT_EQ(p.back_pop(), 4);
    EXPECT_EQ(p.back_pop(), 0);  // empty: refused, nothing touched
    EXPECT_TRUE(p.empty());

    bh_vector<double> r(100, 1.0);
    r.release();
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.capacity(), 0u);
    r.push_back(2.0);  // still usable
    EXPECT_EQ(r.size(), 1u);
}

TEST(BhVector, SortAndFill) {
    bh_vector<int> v({3, 1, 2});
    v.sort();
    EXPECT_EQ(v, bh_vector<int>({1, 2, 3}));

    const double nan = std::nan("");
    bh_vector<double> d({3, nan, 1, nan, 2, -1});
    d.sort();
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0], -1);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(d[2], 2);
    EXPECT_EQ(d[3], 3);
    EXPECT_TRUE(std::isnan(d[4]) && std::isnan(d[5]));

    bh_vector<double> f(3, 1.0);
    f.fill(-0.0);
    EXPECT_TRUE(std::signbit(f[2]));
    f.fill(0.0);
    EXPECT_FALSE(std::signbit(f[0]));
    EXPECT_EQ(f.size(), 3u);
}

TEST(BhVector, GrowthOfBulkOperations) {
    bh_vector<int> v;
    v.reserve(4);
    v.assign_from(bh_vector<int>({1, 2, 3, 4, 5}));
    EXPECT_EQ(v, bh_vector<int>({1, 2, 3, 4, 5}));
    EXPECT_EQ(v.capacity(), 6u);  // max(5, 4 + 4/2)

    bh_vector<int> w({1, 2, 3, 4});
    w.shrink_to_fit();
    w.insert_to_end(bh_vector<int>({5}));
    EXPECT_EQ(w, bh_vector<int>({1, 2, 3, 4, 5}));
    EXPECT_EQ(w.capacity(), 6u);

    w.insert_to_end(w);  // its own items, as they were, once
    EXPECT_EQ(w, bh_vector<int>({1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
    w.assign_from(w);
    EXPECT_EQ(w.size(), 10u);
}

TEST(BhVector, CheckedAccessAndLimits) {
    bh_vector<int> v({1, 2});
    EXPECT_EQ(v.at(1), 2);
    try {
        v.at(2);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
    try {
        bh_vector<int64_t> huge(std::numeric_limits<size_t>::max() / 2, 0);
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "vector too long");
    }
}

}  // namespace
