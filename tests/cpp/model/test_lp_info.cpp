/*
 * Checks the row, column and variable block descriptions of the LP code on their own, without a
 * model around them. Rows are driven through their borders and inequality type, columns through
 * their bounds and variable type, and blocks through the mapping from a position or a
 * multi-dimensional index to a variable index. Most tests hold a local table of inputs with
 * expected results and loop over it, so a new case is usually one more table entry. Outside the
 * loops, steps often depend on the state left by the steps before them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/lp_info.h"

namespace {

using bh::lp::column_info;
using bh::lp::ineq_type;
using bh::lp::no_index;
using bh::lp::row_info;
using bh::lp::var_scope_type;
using bh::lp::var_type;
using bh::lp::variable_block_info;

constexpr double inf = std::numeric_limits<double>::infinity();
// Ordered comparisons with NaN are false, so a border check of the form left > right would not
// catch this value by itself.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

TEST(LpRowInfo, DefaultsAndBorders) {
    row_info row;
    EXPECT_TRUE(row.get_name().empty());
    EXPECT_EQ(row.get_ineq_type(), ineq_type::unknown);
    EXPECT_TRUE(row.is_border_free());

    row.set_borders(1.0, 4.0);
    // The add calls shift a border instead of replacing it: 1 - 2 = -1 on the left and 4 + 1 = 5
    // on the right, so the range is 5 - (-1) = 6.
    row.add_left_border(-2.0);
    row.add_right_border(1.0);
    EXPECT_EQ(row.get_left_border(), -1.0);
    EXPECT_EQ(row.get_range(), 6.0);
    EXPECT_TRUE(row.validate_border());
    EXPECT_FALSE(row.is_border_free());

    row.set_name_iet("r", ineq_type::equality);
    row.set_borders(2.0, 2.0);
    EXPECT_TRUE(row.is_border_fixed());
    row.set_ineq_type(ineq_type::less_equal);
    EXPECT_FALSE(row.is_border_fixed());  // equal borders need the equality type

    row.set_borders(3.0, 1.0);
    EXPECT_FALSE(row.validate_border());
    row.set_borders(nan_value, 1.0);
    EXPECT_FALSE(row.validate_border());

    // The row still has the less_equal type here, so the last check of the type shows that
    // resetting the borders also puts the type back to unknown.
    row.reset_borders();
    EXPECT_TRUE(row.is_border_free());
    EXPECT_EQ(row.get_ineq_type(), ineq_type::unknown);

    // Names are cut to 250 characters.
    row.set_name(std::string(300, 'n'));
    EXPECT_EQ(row.get_name().length(), 250u);
}

// A finite border blocks the comparisons that would write to its side: equality uses both sides,
// less_equal the right one and greater_equal the left one. With borders -inf and 3, equality and
// less_equal are blocked while greater_equal is still open.
TEST(LpRowInfo, BordersOfComparisonsWithNumbers) {
    struct border_case {
        double left, right;
        bool blocks_equality, blocks_less, blocks_greater;
    };
    const border_case cases[] = {{-inf, inf, false, false, false},
                                 {-inf, 3.0, true, true, false},
                                 {1.0, inf, true, false, true},
                                 {1.0, 3.0, true, true, true}};
    for (const border_case& c : cases) {
        // The type is unknown in every case, so the answers can come only from the borders.
        const row_info r("r", ineq_type::unknown, c.left, c.right);
        EXPECT_EQ(r.has_border_for(ineq_type::equality), c.blocks_equality);
        EXPECT_EQ(r.has_border_for(ineq_type::less_equal), c.blocks_less);
        EXPECT_EQ(r.has_border_for(ineq_type::greater_equal), c.blocks_greater);
    }
    row_info r;
    r.set_border_for(ineq_type::greater_equal, 1.0);
    r.set_border_for(ineq_type::less_equal, 4.0);  // a range row, the type set last
    EXPECT_EQ(r.get_ineq_type(), ineq_type::less_equal);
    EXPECT_EQ(r.get_left_border(), 1.0);
    EXPECT_EQ(r.get_right_border(), 4.0);
    // Equality writes both sides, so 1 and 4 both give way to 2. A border left behind would make
    // is_border_fixed fail.
    r.set_border_for(ineq_type::equality, 2.0);
    EXPECT_TRUE(r.is_border_fixed());
    EXPECT_EQ(r.get_left_border(), 2.0);
}

TEST(LpRowInfo, Texts) {
    struct text_case {
        ineq_type type;
        double left, right;
        const char* ineq_char;
        const char* text;
    };
    // Each border fills eight characters, right-aligned, and the sign four, or six for [obj]. An
    // unknown type and a value outside the enumerators leave the sign blank, so the right border
    // keeps its place.
    const text_case cases[] = {
        {ineq_type::equality, 2.0, 2.0, "E", "<c1>       2   =       2"},
        {ineq_type::less_equal, -inf, 7.5, "L", "<c1>    -inf  <=     7.5"},
        {ineq_type::greater_equal, 1e-3, inf, "G", "<c1>   0.001  >=    +inf"},
        {ineq_type::objective, -inf, inf, "N", "<c1>    -inf [obj]    +inf"},
        {ineq_type::unknown, -inf, inf, "", "<c1>    -inf        +inf"},
        {static_cast<ineq_type>(9), 0.0, 1.0, "", "<c1>       0           1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const row_info row("c1", c.type, c.left, c.right);
        EXPECT_STREQ(row.get_ineq_char(), c.ineq_char);
        EXPECT_STREQ(row.to_string().c_str(), c.text);
    }
    // The single border texts carry no padding, and the sign of an infinity follows its value, not
    // the side it stands on.
    const row_info row("r", ineq_type::less_equal, 0.25, -inf);
    EXPECT_STREQ(row.left_border_to_string().c_str(), "0.25");
    EXPECT_STREQ(row.right_border_to_string().c_str(), "-inf");
}

TEST(LpColumnInfo, DefaultsAndText) {
    column_info column;
    EXPECT_FALSE(column.is_valid());
    EXPECT_STREQ(column.get_name().c_str(), "invalid_column_name");
    EXPECT_STREQ(column.to_string().c_str(), "<invalid_column_name> (var_type=float) [lower=0, upper=+inf] {block=-1}");

    // Bounds and block equal the defaults, so they are not what made the default column invalid.
    // The index no_index is printed as -1.
    column_info x("x", 0.0, inf, no_index, var_type::integer);
    EXPECT_TRUE(x.is_valid());
    EXPECT_STREQ(x.to_string().c_str(), "<x> (var_type=integer) [lower=0, upper=+inf] {block=-1}");

    // The last entry lies outside the enumerators and falls back to the word for floating.
    const struct {
        var_type type;
        const char* word;
    } words[] = {{var_type::floating, "float"},   {var_type::binary, "binary"},
                 {var_type::semi, "semi"},        {var_type::semi_int, "semi_int"},
                 {static_cast<var_type>(7), "float"}};
    for (const auto& w : words) {
        const column_info c("y", -2.5, 1e300, 3, w.type);
        EXPECT_EQ(c.to_string().to_string(),
                  std::string("<y> (var_type=") + w.word + ") [lower=-2.5, upper=1e+300] {block=3}");
    }
}

TEST(LpColumnInfo, ScopeTypes) {
    struct scope_case {
        double lower, upper;
        var_scope_type expected;
    };
    // Equal bounds give fixed, even when both are -inf. An upper bound of 1e-17 counts as zero, so
    // that column is negative. Whatever fits no other kind ends as positive, such as -inf to 7 or
    // the reversed pair 3 and 1.
    const scope_case cases[] = {
        {0.0, inf, var_scope_type::positive},   {-inf, inf, var_scope_type::free},
        {5.0, 5.0, var_scope_type::fixed},      {1.0, 3.0, var_scope_type::boxed},
        {-inf, 0.0, var_scope_type::negative},  {-inf, 1e-17, var_scope_type::negative},
        {5.0, inf, var_scope_type::positive},   {-inf, 7.0, var_scope_type::positive},
        {3.0, 1.0, var_scope_type::positive},   {-inf, -inf, var_scope_type::fixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << " " << c.upper);
        column_info column("x", c.lower, c.upper);
        EXPECT_EQ(column.get_var_scope_type(), c.expected);
    }
    column_info column("x");
    EXPECT_TRUE(column.is_default_bound());
    EXPECT_TRUE(column.is_var_positive());
    column.set_var_as_negative();
    EXPECT_TRUE(column.is_var_negative());
    column.set_var_as_free();
    EXPECT_TRUE(column.is_var_free());
    column.set_var_as_fixed(4.0);
    EXPECT_TRUE(column.is_var_fixed());
    EXPECT_FALSE(column.is_var_boxed());
    // The setter takes the NaN bound as given, and only the checks afterwards report it. Had it
    // been refused, the valid bounds 4 and 4 would still be in place.
    column.set_var_bound(1.0, nan_value);
    EXPECT_FALSE(column.is_valid_var_bound());
    EXPECT_FALSE(column.validate_bound());
}

TEST(LpColumnInfo, TypeSettersAndValidation) {
    column_info column("x", 5.0, 9.0);
    column.set_binary();  // type only
    EXPECT_TRUE(column.is_binary());
    EXPECT_EQ(column.get_lower_var_bound(), 5.0);
    // The column is binary already, so the setter has to apply 0 and 1 even when the type does not
    // change. An early exit for an equal type would leave 5 and 9.
    column.set_var_type(var_type::binary);  // bounds follow
    EXPECT_EQ(column.get_lower_var_bound(), 0.0);
    EXPECT_EQ(column.get_upper_var_bound(), 1.0);

    struct integer_case {
        double lower, upper;
        var_type type;
        double new_upper;
    };
    // An integer column turns binary when both bounds are 0 or 1 within a small tolerance, and the
    // reversed pair 1 and 0 ends with an upper bound of 1. The sum 1.0 + 1e-17 rounds to exactly
    // 1.0 in double, so in that case only the lower bound exercises the tolerance.
    const integer_case integers[] = {
        {0.0, 0.0, var_type::binary, 0.0},   {0.0, 1.0, var_type::binary, 1.0},
        {1.0, 0.0, var_type::binary, 1.0},   {1.0, 1.0, var_type::binary, 1.0},
        {1e-17, 1.0 + 1e-17, var_type::binary, 1.0 + 1e-17},
        {0.0, 2.0, var_type::integer, 2.0},  {-1.0, 1.0, var_type::integer, 1.0},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(testing::Message() << c.lower << " " << c.upper);
        column_info x("x", c.lower, c.upper, no_index, var_type::integer);
        x.validate_integer();
        EXPECT_EQ(x.get_var_type(), c.type);
        EXPECT_EQ(x.get_upper_var_bound(), c.new_upper);
    }
    column_info floating("f", 0.0, 1.0);
    floating.validate_integer();
    EXPECT_TRUE(floating.is_double());

    struct binary_case {
        double lower, upper;
        bool answer;
        double new_lower, new_upper;
    };
    // The answer is false when a finite bound outside 0 to 1 had to be replaced; infinite bounds
    // are replaced too, but do not count against the column. The pair 1 and 0 passes and stays
    // reversed. The false answers also show that the constructor, unlike set_var_type, does not
    // force the bounds.
    const binary_case binaries[] = {
        {5.0, 1.0, false, 0.0, 1.0},  {-inf, inf, true, 0.0, 1.0}, {0.0, 7.0, false, 0.0, 1.0},
        {0.0, inf, true, 0.0, 1.0},   {1.0, 0.0, true, 1.0, 0.0},  {-3.0, inf, false, 0.0, 1.0},
        {-inf, 5.0, false, 0.0, 1.0}, {0.0, 1.0, true, 0.0, 1.0},
    };
    for (const auto& c : binaries) {
        SCOPED_TRACE(testing::Message() << c.lower << " " << c.upper);
        column_info x("x", c.lower, c.upper, no_index, var_type::binary);
        EXPECT_EQ(x.validate_binary(), c.answer);
        EXPECT_EQ(x.get_lower_var_bound(), c.new_lower);
        EXPECT_EQ(x.get_upper_var_bound(), c.new_upper);
    }
    // A column of another type passes unchanged, even with bounds far from 0 and 1.
    column_info other("o", 5.0, 9.0, no_index, var_type::semi);
    EXPECT_TRUE(other.validate_binary());
    EXPECT_EQ(other.get_lower_var_bound(), 5.0);
}

TEST(LpVariableBlockInfo, IndexLookups) {
    // A default block is a single item with shift 0, so position 0 maps to variable 0 and position
    // 1 is already past the end.
    const variable_block_info empty;
    EXPECT_EQ(empty.get_item_count(), 1u);
    EXPECT_EQ(empty.get_var_index_by_pos(0), 0u);
    EXPECT_EQ(empty.get_var_index_by_pos(1), no_index);
    EXPECT_STREQ(empty.get_name().c_str(), "invalid_column_name");

    // Two axes of 3 and 4 are in use and the rest have length 1. The second axis runs fastest, so
    // with the shift of 10 index (1, 2) gives 10 + 1 * 4 + 2 = 16, and the last position, 11,
    // gives 21.
    variable_block_info block("b", bh::math::mdn_shape(bh::math::mdn_dims_t{3, 4, 1, 1, 1, 1, 1, 1, 1}), 0.0, 1.0,
                              2, var_type::binary);
    block.set_initial_shift(10);
    EXPECT_EQ(block.get_item_count(), 12u);
    EXPECT_EQ(block.get_var_index_by_pos(11), 21u);
    EXPECT_EQ(block.get_var_index_by_pos(12), no_index);
    EXPECT_EQ(block.get_var_index_by_ushape({1, 2, 0, 0, 0, 0, 0, 0, 0}), 16u);
    EXPECT_EQ(block.get_var_index_by_ushape({3, 0, 0, 0, 0, 0, 0, 0, 0}), no_index);

    struct uinfo_case {
        std::vector<int> indexes;
        size_t expected;
    };
    // Each entry is checked against its own axis. {1, 4} would add up to 18, which belongs to (2,
    // 0), so a check of the sum alone would miss it. Absent trailing entries read as 0, while a
    // third entry of 1 exceeds an axis of length 1.
    const uinfo_case cases[] = {
        {{1, 2}, 16},
        {{0}, 10},
        {{}, 10},
        {{2, 3}, 21},
        {{3, 0}, no_index},
        {{1, 4}, no_index},
        {{1, 2, 1}, no_index},
        {{1, 2, 0, 0, 0, 0, 0, 0, 0}, 16},
        // Negative entries read as 0; more than nine entries read as all zeros.
        {{-5, 2}, 12},
        {{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.indexes.size());
        EXPECT_EQ(block.get_var_index_by_uinfo(c.indexes), c.expected);
    }

    // Copies take every field; init resets the shift.
    variable_block_info copy = block;
    EXPECT_EQ(copy.get_initial_shift(), 10u);
    EXPECT_TRUE(copy.get_shape().is_equal(block.get_shape()));
    EXPECT_EQ(copy.get_var_block_index(), 2u);
    // The copy still carries the 3 by 4 shape and the shift of 10, so init has to replace both:
    // the item count drops from 12 to 1.
    copy.init("c", bh::math::mdn_shape(variable_block_info::unit_dims()), 5.0, 9.0, 0, var_type::binary);
    EXPECT_EQ(copy.get_initial_shift(), 0u);
    EXPECT_EQ(copy.get_lower_var_bound(), 5.0);  // no bound forcing for binary
    EXPECT_EQ(copy.get_item_count(), 1u);
}

}  // namespace
