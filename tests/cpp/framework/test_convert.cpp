/*
 * Pins the text-to-value conversions for bool, 64-bit and 32-bit integers and doubles with tables
 * of input, expected value and expected error flag. Each table loop first sets the flag to the
 * opposite of the expected one, so a converter that leaves it unwritten fails the row. The value
 * is checked on error rows too, because a readable prefix or an infinity is still returned beside
 * the flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "framework/convert.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct bool_case {
    const char* text;
    bool value;
    bool error;
};

// Blanks, tabs and line ends around the word are ignored and so is case, but the rest must match
// as a whole: "tru" and "y es" give false with an error. A vertical tab is not trimmed, so "\vyes"
// fails.
TEST(ConvertBool, Table) {
    const bool_case cases[] = {
        {" Yes\t", true, false}, {"TRUE", true, false},  {"1", true, false},    {"y", true, false},
        {"On\r\n", true, false}, {"false", false, false}, {"0", false, false},  {"No", false, false},
        {"N", false, false},     {"oFF", false, false},   {"tru", false, true}, {"", false, true},
        {" \t ", false, true},   {"2", false, true},      {"y es", false, true}, {"\vyes", false, true},
    };
    for (const auto& c : cases) {
        bool error = !c.error;
        EXPECT_EQ(bh::string_to_bool(c.text, error), c.value) << '"' << c.text << '"';
        EXPECT_EQ(error, c.error) << '"' << c.text << '"';
    }
}

// Shared by the 64-bit and the 32-bit table; an int result widens to int64_t in the comparison.
struct int_case {
    const char* text;
    int64_t value;
    bool error;
};

// One plus may stand before a minus, so "+-12" is -12, while "++12" and "-+12" are errors.
// Trailing text keeps the digits already read: "12abc" returns 12 with an error. A number out of
// range returns 0, not the nearest limit.
TEST(ConvertInt64, Table) {
    const int_case cases[] = {
        {"+12", 12, false},
        {"-0", 0, false},
        {"+-12", -12, false},
        {"++12", 0, true},
        {"-+12", 0, true},
        {"12abc", 12, true},
        {"-12abc", -12, true},
        {"abc", 0, true},
        {"  42 \t\r\n", 42, false},
        {"", 0, true},
        {"-", 0, true},
        {"+", 0, true},
        {"1 2", 1, true},
        {"0x10", 0, true},
        {"9223372036854775807", INT64_MAX, false},
        {"-9223372036854775808", INT64_MIN, false},
        {"9223372036854775808", 0, true},
        {"-9223372036854775809", 0, true},
        {"99999999999999999999abc", 0, true},
        {"000000000000000000000000042", 42, false},
    };
    for (const auto& c : cases) {
        bool error = !c.error;
        EXPECT_EQ(bh::string_to_int64(c.text, error), c.value) << '"' << c.text << '"';
        EXPECT_EQ(error, c.error) << '"' << c.text << '"';
    }
}

TEST(ConvertInt, Table) {
    const int_case cases[] = {
        {"2147483647", 2147483647, false}, {"-2147483648", INT32_MIN, false}, {"2147483648", 0, true},
        {"-2147483649", 0, true},          {"+-12", -12, false},              {"++12", 0, true},
        {"12abc", 12, true},               {" 7 ", 7, false},
    };
    for (const auto& c : cases) {
        bool error = !c.error;
        EXPECT_EQ(bh::string_to_int(c.text, error), c.value) << '"' << c.text << '"';
        EXPECT_EQ(error, c.error) << '"' << c.text << '"';
    }
}

struct double_case {
    const char* text;
    double value;
    bool error;
};

// Overflow returns a signed infinity with an error, where the integer converters return 0. "infin"
// matches as far as "inf", so it yields infinity and an error for the rest.
TEST(ConvertDouble, Table) {
    const double_case cases[] = {
        {"1e10", 1e10, false},
        {"-Infinity", -inf, false},
        {"+inf", inf, false},
        {"INF", inf, false},
        {"infin", inf, true},
        {"1e999", inf, true},
        {"-1e999", -inf, true},
        {"0.0000001e-400", 0.0, true},
        {"0x10", 0.0, true},
        {"1,5", 1.0, true},
        {" -2.5e-3\t", -2.5e-3, false},
        {"1e-9", 1e-9, false},
        {".5", 0.5, false},
        {"5.", 5.0, false},
        {"+-1.5", -1.5, false},
        {"++1", 0.0, true},
        {"", 0.0, true},
        {"abc", 0.0, true},
        {"1e", 1.0, true},
        {"12345678901234567890e300", inf, true},
        {"0.000000000000000000000000000001e-300", 0.0, true},
        {"1.7976931348623157e308", 1.7976931348623157e308, false},
    };
    for (const auto& c : cases) {
        bool error = !c.error;
        EXPECT_EQ(bh::string_to_double(c.text, error), c.value) << '"' << c.text << '"';
        EXPECT_EQ(error, c.error) << '"' << c.text << '"';
    }
}

TEST(ConvertDouble, UnderflowKeepsSignAndNanForms) {
    bool error = false;
    const double tiny = bh::string_to_double("-1e-999", error);
    EXPECT_TRUE(error);
    EXPECT_EQ(tiny, 0.0);
    // -0.0 compares equal to 0.0, so only the sign bit shows that the minus survived.
    EXPECT_TRUE(std::signbit(tiny));

    for (const char* text : {"nan", "NaN", "-nan", "nan(abc)", "+NAN"}) {
        error = true;
        EXPECT_TRUE(std::isnan(bh::string_to_double(text, error))) << text;
        EXPECT_FALSE(error) << text;
    }
}

}  // namespace
