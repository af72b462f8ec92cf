/*
 * Checks how a double becomes short text for LP output. is_integral decides whether a value counts
 * as a 64-bit integer within a small tolerance, and value_to_string prints such values without a
 * fraction, whatever the format says. Other finite values go through the caller's printf format,
 * or give an empty text when that format is null. The result is a fixed-capacity string, returned
 * by value or written into one the caller owns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "base/lp_number_text.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

TEST(LpNumberText, IsIntegral) {
    struct integral_case {
        double x;
        bool expected;
    };
    // Near 3 the spacing of doubles is 2^-51, so 3 - 2^-50 is two steps below 3 and can be told
    // apart from it.
    const integral_case cases[] = {
        {3.0, true},
        {-0.0, true},
        {-7.0, true},
        {std::ldexp(1.0, -52), true},           // within 2^-51 of 0
        {std::ldexp(1.0, -51), true},           // on the tolerance
        {std::ldexp(1.0, -50), false},          // beyond it
        {3.0 - std::ldexp(1.0, -50), false},    // just below an integer
        {2.5, false},
        {-std::ldexp(1.0, 63), true},           // lowest 64-bit value
        {std::ldexp(1.0, 63), false},           // one past the highest
        {1e300, false},
        {-1e300, false},
        {inf, false},
        {-inf, false},
        {nan_value, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(bh::lp::is_integral(c.x), c.expected);
    }
}

TEST(LpNumberText, ValueToString) {
    struct text_case {
        double x;
        const char* fmt;
        const char* expected;
    };
    // Infinities need no format. -0.125 is exact in binary, so "%.2f" meets a tie and rounds to
    // the even digit, -0.12. The last value is not integral, so its format is used and the three
    // decimals show 3.000.
    const text_case cases[] = {
        {inf, "%g", "+inf"},
        {-inf, nullptr, "-inf"},
        {2.0, "%g", "2"},
        {2.0, nullptr, "2"},
        {-0.0, "%g", "0"},
        {-12345678901.0, nullptr, "-12345678901"},
        {-std::ldexp(1.0, 63), "%g", "-9223372036854775808"},
        {2.5, nullptr, ""},
        {2.5, "%g", "2.5"},
        {1e300, "%g", "1e+300"},
        {-0.125, "%.2f", "-0.12"},
        {3.0 - std::ldexp(1.0, -50), "%.3f", "3.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(bh::lp::value_to_string(c.x, c.fmt).to_string(), c.expected);
    }
}

TEST(LpNumberText, NanTakesTheFormat) {
    std::string text = bh::lp::value_to_string(nan_value, "%g").to_string();
    // The C library may print the sign bit of a NaN, so both spellings are accepted.
    EXPECT_TRUE(text == "nan" || text == "-nan") << text;
    EXPECT_TRUE(bh::lp::value_to_string(nan_value, nullptr).empty());
}

TEST(LpNumberText, LongTextIsCutTo42) {
    // The full text has 62 characters, "0." and 60 digits, and the string keeps the first 42.
    bh::num_string text = bh::lp::value_to_string(1.0 / 3.0, "%.60f");
    EXPECT_EQ(text.length(), 42u);
    char full[128];
    std::snprintf(full, sizeof full, "%.60f", 1.0 / 3.0);
    EXPECT_EQ(text.to_string(), std::string(full).substr(0, 42));
}

TEST(LpNumberText, OutFormEmptiesTheTextFirst) {
    bh::num_string out("previous text");
    // Starting from a filled string shows that the null format clears old text and does not merely
    // leave it alone.
    bh::num_string& r = bh::lp::value_to_string(out, 2.5, nullptr);
    EXPECT_EQ(&r, &out);
    EXPECT_TRUE(out.empty());
    bh::lp::value_to_string(out, 17.0, "%g");
    EXPECT_EQ(out.to_string(), "17");
}

}  // namespace
