/*
 * Checks integer parsing that scans a token from its right end, and the text that describes where
 * parsing failed. parse_integer_reverse takes the first and last index of a range, both inclusive,
 * skips blanks at the right, and reports failure through a reference flag. parse_position gathers
 * the line, offsets and reason, and get_error_text turns them into one message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/parse_position.h"

namespace {

struct integer_case {
    const char* token;
    bool error;
    int64_t value;
};

// The last index is inclusive, hence the length minus one.
int64_t read_whole(const char* token, bool& error) {
    return bh::parse_integer_reverse(token, 0, static_cast<int>(std::strlen(token)) - 1, error);
}

TEST(ParseIntegerReverse, Tokens) {
    // Accepted values are symmetric: the lowest 64-bit integer is refused although it would fit.
    // Long runs of digits are refused even when they are leading zeros, while "00012" reads as 12.
    // A sign must start the token, so "5-3" fails, but a blank before it, as in " -5", is fine.
    const integer_case cases[] = {
        {"12", false, 12},
        {"+5", false, 5},
        {"-7", false, -7},
        {"0", false, 0},
        {"-0", false, 0},
        {"00012", false, 12},
        {"12 \t ", false, 12},
        {" -5", false, -5},
        {"9223372036854775807", false, 9223372036854775807LL},
        {"-9223372036854775807", false, -9223372036854775807LL},
        {"9223372036854775808", true, 0},
        {"-9223372036854775808", true, 0},
        {"12345678901234567890", true, 0},
        {"0000000000000000000001", true, 0},
        {"+", true, 0},
        {"-", true, 0},
        {"--5", true, 0},
        {"+-5", true, 0},
        {"5-3", true, 0},
        {"1a", true, 0},
        {"a1", true, 0},
        {"   ", true, 0},
        {"1.5", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        // Preset to the opposite of the expected flag, so the parser must write it on success as
        // well as on failure.
        bool error = !c.error;
        const int64_t v = read_whole(c.token, error);
        EXPECT_EQ(error, c.error);
        // On an error the returned number is not part of what is checked.
        if (!c.error) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(ParseIntegerReverse, RangeOfALine) {
    const char* line = "ab 34 -12x";
    bool error = true;
    EXPECT_EQ(bh::parse_integer_reverse(line, 3, 4, error), 34);
    EXPECT_FALSE(error);
    // Indexes 6 to 8 cover "-12"; the x at 9 lies outside the range and is not seen.
    EXPECT_EQ(bh::parse_integer_reverse(line, 6, 8, error), -12);
    EXPECT_FALSE(error);
    // A blank inside the range ends the token read from the right.
    EXPECT_EQ(bh::parse_integer_reverse(line, 0, 4, error), 34);
    EXPECT_FALSE(error);
    // The scan never goes below the first index, nor below 0.
    EXPECT_EQ(bh::parse_integer_reverse("x7", 1, 1, error), 7);
    EXPECT_FALSE(error);
    EXPECT_EQ(bh::parse_integer_reverse("7", -5, 0, error), 7);
    EXPECT_FALSE(error);
    // A last index below the first is an empty range, which is an error and not zero.
    bh::parse_integer_reverse("7", 0, -1, error);
    EXPECT_TRUE(error);
}

TEST(ParsePosition, ErrorText) {
    std::string line = "1 x 0";
    bh::parse_position p;
    p.line_data = &line;
    p.line_begin = 100;
    p.pos_in_line = 7;
    p.line_number = 3;
    p.error_text = "Integer parsing error";
    // With true, pos_in_line is an offset from the line's start: 100 + 7 = 107.
    EXPECT_STREQ(p.get_error_text(true),
                 "{Line number <3>; pos in line <7>; file global pos <107>; line data \"1 x 0\"; err desc <Integer "
                 "parsing error> }");
    // With false, line_begin itself is printed as the global position and pos_in_line is
    // subtracted from it: 100 - 7 = 93.
    EXPECT_STREQ(p.get_error_text(false),
                 "{Line number <3>; pos in line <93>; file global pos <100>; line data \"1 x 0\"; err desc <Integer "
                 "parsing error> }");

    // reset clears the numbers and the reason but keeps the pointer to the line, so the message
    // still quotes it.
    p.reset();
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.line_data, &line);
    EXPECT_STREQ(p.get_error_text(true),
                 "{Line number <0>; pos in line <0>; file global pos <0>; line data \"1 x 0\"; err desc <> }");
    p.line_data = nullptr;
    EXPECT_STREQ(p.get_error_text(true),
                 "{Line number <0>; pos in line <0>; file global pos <0>; line data \"\"; err desc <> }");
}

}  // namespace
