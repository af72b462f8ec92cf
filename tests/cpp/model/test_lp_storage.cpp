/*
 * Exercises the linear-program store lp_storage: its rows, columns, variable blocks, matrix cells,
 * objective, name map, validation, text output and statistics. The tests build stores of their
 * own, change them through the public calls, and then check return values, getters and the
 * captured log together. The fixture supplies two builders, one for a store with plain columns and
 * one for a one-term expression. Steps inside a test depend on each other, because later
 * expectations count rows, columns and log messages left by earlier calls. Log checks stand close
 * after the calls that produce the messages, so moving a call across such a check changes what is
 * compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/lp_storage.h"
#include "support/log_capture.h"

namespace {

using bh::lp::column_info;
using bh::lp::ineq_type;
using bh::lp::linear_expression;
using bh::lp::linear_expression_array;
using bh::lp::lp_storage;
using bh::lp::no_index;
using bh::lp::quad_expression;
using bh::lp::var_name_map;
using bh::lp::var_type;

// Marks an open side of a border or bound. Infinity equals itself, so EXPECT_EQ works on it
// directly.
constexpr double inf = std::numeric_limits<double>::infinity();
// NaN is unequal even to itself, so the tests detect it through a reported fault or a log text and
// not by comparing values.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Fixture that adds two static builders to the log capture base. It holds no store itself, so a
// test cannot inherit rows or columns from another one.
class LpStorage : public bh::testing::log_capture_test {
protected:
    // A store with n plain columns x0..x(n-1).
    static lp_storage with_columns(size_t n) {
        lp_storage s;
        // add_var does not fill the name map, so columns made here cannot be found by name until
        // build_var_map runs. The temporary string lives until the call returns, which is long
        // enough for the name to be taken over.
        for (size_t i = 0; i < n; ++i) s.add_var(("x" + std::to_string(i)).c_str());
        return s;
    }
    // coefficient * x_i plus constant over n variables.
    static linear_expression term(size_t n, size_t i, double coefficient, ineq_type type, double left, double right,
                                  double constant = 0.0) {
        linear_expression e("", type, left, right);
        // The variable count is set apart from the index that gets a coefficient. Tests pass an n
        // that differs from the store's column count to provoke refusals or growth.
        e.set_var_count(n);
        e.set_var(i, coefficient);
        // The constant stays on the left side of the expression. When a row is made from it, the
        // constant is subtracted from both borders.
        e.set_constant(constant);
        return e;
    }
};

// Covers the one-expression call and the batch call. Row counts are carried through the whole
// test: 1 after the first part, 2 after the unnamed row, then 4 and finally 5.
TEST_F(LpStorage, RowsFromExpressions) {
    lp_storage s = with_columns(3);
    // 2x + 3 <= 10 becomes 2x <= 7.
    EXPECT_EQ(s.add_row_from_expression(term(3, 1, 2.0, ineq_type::less_equal, -inf, 10.0, 3.0), "c0"), 0u);
    // A fatal assertion, since the getters below would only read defaults if the row were absent.
    ASSERT_EQ(s.get_row_count(), 1u);
    EXPECT_STREQ(s.get_row_name(0).c_str(), "c0");
    EXPECT_EQ(s.get_row_left_border(0), -inf);
    EXPECT_EQ(s.get_row_right_border(0), 7.0);
    // One cell for three variables: zero coefficients are not stored.
    ASSERT_EQ(s.get_cell_count(), 1u);
    EXPECT_EQ(s.get_cell(0).row, 0u);
    EXPECT_EQ(s.get_cell(0).col, 1u);
    EXPECT_EQ(s.get_cell(0).value, 2.0);
    EXPECT_EQ(s.get_variable_min(), 2.0);

    // Refused expressions add no row at all.
    EXPECT_EQ(s.add_row_from_expression(term(3, 0, 1.0, ineq_type::objective, -inf, inf), ""), no_index);
    EXPECT_EQ(s.add_row_from_expression(term(3, 0, 1.0, ineq_type::unknown, -inf, inf), ""), no_index);
    // This call wants the exact variable count. An expression over 2 variables is not padded to 3
    // here; prepare_rows is the call that grows expressions.
    EXPECT_EQ(s.add_row_from_expression(term(2, 0, 1.0, ineq_type::equality, 1.0, 1.0), ""), no_index);
    EXPECT_EQ(s.get_row_count(), 1u);
    EXPECT_EQ(s.get_cell_count(), 1u);
    EXPECT_TRUE(logged({"Add row from expression: <linear_expression> has invalid equality type: <N> (3)!",
                        "Add row from expression: <linear_expression> has invalid equality type: <> (4)!",
                        "Add row from expression: <linear_expression> variable count (2) != storage variable count (3)"},
                       bh::logs::warning));

    // Unnamed rows are named after their index; borders may be infinite on both sides.
    EXPECT_EQ(s.add_row_from_expression(term(3, 2, -4.0, ineq_type::greater_equal, 1.0, inf, -1.0), ""), 1u);
    EXPECT_STREQ(s.get_row_name(1).c_str(), "row_1");
    // Subtracting the constant -1 raises the border: 1 - (-1) = 2.
    EXPECT_EQ(s.get_row_left_border(1), 2.0);
    // An infinite border is unaffected by the constant and stays infinite.
    EXPECT_EQ(s.get_row_right_border(1), inf);
    EXPECT_EQ(s.get_variable_min(), -4.0);
    // The value range follows coefficients, not borders: the first row has a right border of 7,
    // yet the maximum is still 2.
    EXPECT_EQ(s.get_variable_max(), 2.0);

    linear_expression_array array;
    // An empty batch counts as a failure and is logged.
    EXPECT_FALSE(s.add_rows_from_expressions(array, {}));
    array.add_linear_expression(term(3, 0, 1.0, ineq_type::equality, 5.0, 5.0));
    array.add_linear_expression(term(3, 0, 1.0, ineq_type::objective, -inf, inf));
    // The name list must be empty or as long as the batch. One name for two expressions stops the
    // call before a row is added, so the count below is still 2.
    EXPECT_FALSE(s.add_rows_from_expressions(array, {"only one"}));
    EXPECT_EQ(s.get_row_count(), 2u);
    EXPECT_TRUE(s.add_rows_from_expressions(array, {}));  // true even though one row is refused
    // Names are matched by position, so the refused second expression uses up the name
    // \"skipped\". The first name has 300 characters and is cut to 250.
    EXPECT_TRUE(s.add_rows_from_expressions(array, {std::string(300, 'r'), "skipped"}));
    // Each of the two batch calls added its equality row and refused its objective: 2 + 1 + 1 = 4.
    ASSERT_EQ(s.get_row_count(), 4u);
    EXPECT_STREQ(s.get_row_name(2).c_str(), "row_2");
    EXPECT_EQ(s.get_row_name(3).length(), 250u);
    // The messages come in call order: the empty batch, the wrong name count, then one refused
    // objective for each of the two successful batches.
    EXPECT_TRUE(logged({"Add rows from expressions: list of <linear_expression> is empty.",
                        "Add rows from expressions: linear expression count (2) != row name count (1)",
                        "Add row from expression: <linear_expression> has invalid equality type: <N> (3)!",
                        "Add row from expression: <linear_expression> has invalid equality type: <N> (3)!"}));
    // The overload for a plain vector takes the same path and appends the row at index 4.
    EXPECT_TRUE(s.add_rows_from_expressions(std::vector<linear_expression>{array[0]}, {}));
    EXPECT_EQ(s.get_row_count(), 5u);
}

// prepare_rows walks the expressions in order, grows each to the store's column count, and stops
// at the first one it cannot take. It returns that position with the reason. Expressions before
// the fault keep their new size, so a failed call still has effects on its arguments.
TEST_F(LpStorage, PreparingRowsGrowsCountsUpToTheFirstFault) {
    lp_storage s = with_columns(4);
    // One faulty expression and the reason expected for it. The label names the case in a failure
    // report.
    struct fault_case {
        const char* label;
        linear_expression bad;
        lp_storage::row_fault fault;
    };
    // The store has 4 columns, so 5 variables are too many while 2 could be grown. The last three
    // cases are borders that no finite value can meet, such as x >= inf.
    const fault_case cases[] = {
        {"no row type", term(2, 0, 1.0, ineq_type::unknown, -inf, inf), lp_storage::row_fault::no_row_type},
        {"objective type", term(2, 0, 1.0, ineq_type::objective, -inf, inf), lp_storage::row_fault::no_row_type},
        {"NaN", term(2, 0, nan, ineq_type::less_equal, -inf, 1.0), lp_storage::row_fault::nan},
        {"more variables", term(5, 0, 1.0, ineq_type::less_equal, -inf, 1.0),
         lp_storage::row_fault::too_many_variables},
        {">= inf", term(2, 0, 1.0, ineq_type::greater_equal, inf, inf), lp_storage::row_fault::no_value},
        {"<= -inf", term(2, 0, 1.0, ineq_type::less_equal, -inf, -inf), lp_storage::row_fault::no_value},
        {"== inf", term(2, 0, 1.0, ineq_type::equality, inf, inf), lp_storage::row_fault::no_value},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.label);
        // Built anew for each case because prepare_rows changes the expressions it is given; a
        // reused one would already have 4 variables and prove nothing.
        linear_expression before = term(2, 1, 1.0, ineq_type::equality, 1.0, 1.0);
        // The table is const and the call needs a pointer to something it may modify, so it gets a
        // copy.
        linear_expression bad = c.bad;
        linear_expression after = term(3, 0, 1.0, ineq_type::less_equal, -inf, 1.0);
        const auto [index, fault] = s.prepare_rows({&before, &bad, &after});
        // Position 1 is the faulty expression in the middle of the list, not a row index in the
        // store.
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(before.get_var_count(), 4u);  // grown on the way
        EXPECT_EQ(after.get_var_count(), 3u);   // not reached
    }
    // This one already spans all 4 columns; the next spans 1 and has to grow.
    linear_expression a = term(4, 3, 2.0, ineq_type::less_equal, -inf, 1.0);
    linear_expression b = term(1, 0, 1.0, ineq_type::greater_equal, 0.0, inf);
    const auto [index, fault] = s.prepare_rows({&a, &b});
    // Success is reported as no_index together with row_fault::none.
    EXPECT_EQ(index, no_index);
    EXPECT_EQ(fault, lp_storage::row_fault::none);
    EXPECT_EQ(b.get_var_count(), 4u);
    // Works because prepare_rows ran first. Without it, b would have 1 variable against 4 columns
    // and would be refused for its count.
    EXPECT_TRUE(s.add_rows_from_expressions(std::vector<const linear_expression*>{&a, &b}, {"a", "b"}));
    ASSERT_EQ(s.get_row_count(), 2u);
    EXPECT_STREQ(s.get_row_name(1).c_str(), "b");
    // Growing b from 1 to 4 variables added only zero coefficients, and those give no cells.
    EXPECT_EQ(s.get_cell_count(), 2u);
    EXPECT_TRUE(nothing_logged());
}

// An objective with quadratic items but no linear coefficients must be accepted, and the linear
// list must still be filled out to the column count.
TEST_F(LpStorage, PurelyQuadraticObjective) {
    // min x0^2 + x0 x1 on a store whose objective was never written
    lp_storage s = with_columns(2);
    quad_expression q(2, "q", ineq_type::objective);
    // A diagonal item stands for a square; the next line sets the mixed product of the two
    // variables.
    q.set_quad_item(0, 0, 1.0);
    q.set_quad_item(1, 0, 1.0);
    q.set_constant(4.0);
    EXPECT_TRUE(s.add_objective_from_quad_expression(q, ""));
    EXPECT_EQ(s.get_objective_quad_count(), 2u);
    EXPECT_EQ(s.get_objective_offset(), 4.0);
    EXPECT_EQ(s.get_objective_count(), 2u);  // one zero coefficient per column
    EXPECT_EQ(s.get_objective_coef(1), 0.0);
    // An empty name is replaced by this default.
    EXPECT_EQ(s.get_objective_name(), "target");
    // the linear road keeps its answer for an expression without coefficients
    EXPECT_FALSE(with_columns(2).add_objective_from_expression(term(2, 0, 0.0, ineq_type::objective, -inf, inf), ""));
    // The refusal of the empty linear expression above is reported through the return value only.
    EXPECT_TRUE(nothing_logged());
}

// Follows five rows, one for each inequality type, through right-hand sides, ranges, bad indexes
// and resizing. Borders set in one part are the starting point of the next.
TEST_F(LpStorage, RowEditing) {
    lp_storage s = with_columns(1);
    EXPECT_EQ(s.add_row_info(ineq_type::equality, "e"), 0u);
    s.add_row_info(ineq_type::less_equal, "l");
    s.add_row_info(ineq_type::greater_equal, "g");
    s.add_row_info(ineq_type::objective, "n");
    s.add_row_info(ineq_type::unknown, "u");
    // A new row has both borders open, even when its type is equality; the type alone sets no
    // value.
    EXPECT_TRUE(s.get_row_info(0).is_border_free());

    // Expected result of putting the same right-hand side on rows of different types.
    struct rhs_case {
        size_t row;
        bool ok;
        double left, right;
    };
    // The value 5 goes to both borders for equality, to the right one for less_equal and to the
    // left one for greater_equal. The objective row accepts it but keeps open borders, and the
    // unknown type refuses it.
    const rhs_case rhs[] = {
        {0, true, 5.0, 5.0}, {1, true, -inf, 5.0}, {2, true, 5.0, inf}, {3, true, -inf, inf}, {4, false, -inf, inf},
    };
    for (const auto& c : rhs) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(s.set_row_rhs(c.row, 5.0), c.ok);
        EXPECT_EQ(s.get_row_left_border(c.row), c.left);
        EXPECT_EQ(s.get_row_right_border(c.row), c.right);
    }
    // The right-hand side of the objective row went into the objective offset with its sign
    // turned: 5 became -5.
    EXPECT_EQ(s.get_objective_offset(), -5.0);
    EXPECT_FALSE(s.set_row_rhs(9, 1.0));

    // Ranges by type.
    s.set_row_borders(0, 4.0, 4.0);
    // On an equality row a negative range moves the left border down: 4 - 3 = 1, while the right
    // one stays at 4.
    EXPECT_TRUE(s.set_row_range(0, -3.0));
    EXPECT_EQ(s.get_row_left_border(0), 1.0);
    EXPECT_EQ(s.get_row_right_border(0), 4.0);
    // A positive range moves the right border up from where it stands: 4 + 2 = 6. The left one
    // keeps the 1 from the step before.
    EXPECT_TRUE(s.set_row_range(0, 2.0));
    EXPECT_EQ(s.get_row_right_border(0), 6.0);
    // A range of zero succeeds and changes nothing, so the width is still 6 - 1 = 5.
    EXPECT_TRUE(s.set_row_range(0, 0.0));
    EXPECT_EQ(s.get_row_range(0), 5.0);
    s.set_row_right_border(1, 10.0);
    // For less_equal the right border is fixed and the size of the range counts: 10 - 3 = 7.
    EXPECT_TRUE(s.set_row_range(1, -3.0));
    EXPECT_EQ(s.get_row_left_border(1), 7.0);
    // For greater_equal the left border is the fixed one, set to 5 above. The sign of the range is
    // ignored: 5 + 2 = 7.
    EXPECT_TRUE(s.set_row_range(2, -2.0));
    EXPECT_EQ(s.get_row_right_border(2), 7.0);
    // Checked before the refusals below, which do write to the log.
    EXPECT_TRUE(nothing_logged());
    EXPECT_FALSE(s.set_row_range(3, 1.0));
    EXPECT_FALSE(s.set_row_range(4, 1.0));
    // Row 5 does not exist. This is refused silently, so three failing calls leave only the two
    // messages about types.
    EXPECT_FALSE(s.set_row_range(5, 1.0));
    EXPECT_TRUE(logged({"Row info has invalid equality type: <N> (3)!", "Row info has invalid equality type: <> (4)!"},
                       bh::logs::warning));

    // Out of range: a shared default row and refusing setters.
    EXPECT_FALSE(s.set_row_left_border(5, 1.0));
    EXPECT_FALSE(s.set_row_borders(5, 1.0, 2.0));
    EXPECT_FALSE(s.set_row_info_by_index(5, ineq_type::equality, "x"));
    EXPECT_TRUE(s.get_row_name(5).empty());
    EXPECT_EQ(s.get_ineq_type(5), ineq_type::unknown);
    EXPECT_EQ(s.get_row_left_border(5), -inf);
    // The width of the default row reads as 0 although both its borders are infinite.
    EXPECT_EQ(s.get_row_range(5), 0.0);
    // Comparing addresses shows that the default row is shared between stores and not a member of
    // one. The second store is a temporary, and the reference is only compared within the same
    // expression.
    EXPECT_EQ(&s.get_row_info(5), &lp_storage().get_row_info(0));
    // An existing index gives the stored name; an index past the end gives a generated one, as the
    // next line shows.
    EXPECT_STREQ(s.get_new_row_name(1).c_str(), "l");
    EXPECT_STREQ(s.get_new_row_name(7).c_str(), "row_7");

    EXPECT_TRUE(s.set_row_info_by_index(4, ineq_type::equality, "renamed"));
    s.set_row_borders(4, 2.0, 2.0);
    EXPECT_TRUE(s.is_row_border_fixed(4));
    // Growing from 5 to 7 rows appends open rows; the later call with 2 cuts rows off the end.
    s.resize_row_infos_memory(7);
    EXPECT_TRUE(s.get_row_info(6).is_border_free());
    s.resize_row_infos_memory(2);
    EXPECT_EQ(s.get_row_count(), 2u);
}

// Derives row types from borders. Infinite cases are told apart before equal borders are, so -inf
// on both sides gives less_equal and not equality.
TEST_F(LpStorage, TypesFromBorders) {
    struct type_case {
        double left, right;
        ineq_type before, after;
    };
    // A row open on both sides offers nothing to derive from and keeps its type. Finite but
    // different borders, such as 1 and 4, give less_equal and replace the earlier type.
    const type_case cases[] = {
        {3.0, 3.0, ineq_type::unknown, ineq_type::equality},
        {3.0, 3.0 + 1e-16, ineq_type::unknown, ineq_type::equality},
        {-inf, -inf, ineq_type::unknown, ineq_type::less_equal},
        {inf, inf, ineq_type::unknown, ineq_type::greater_equal},
        {-inf, inf, ineq_type::equality, ineq_type::equality},
        {-inf, 4.0, ineq_type::unknown, ineq_type::less_equal},
        {1.0, inf, ineq_type::unknown, ineq_type::greater_equal},
        {1.0, 4.0, ineq_type::greater_equal, ineq_type::less_equal},
    };
    lp_storage s;
    for (const auto& c : cases) {
        // Rows may share a name; they are told apart by index. The store starts empty, so index i
        // matches case i in the check below.
        const size_t i = s.add_row_info(c.before, "r");
        s.set_row_borders(i, c.left, c.right);
    }
    EXPECT_TRUE(s.create_ineq_type_by_borders());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.get_ineq_type(i), cases[i].after);
    }
    // An open row of unknown type stays unknown, which makes the whole call return false.
    s.add_row_info(ineq_type::unknown, "free");
    EXPECT_FALSE(s.create_ineq_type_by_borders());
}

// Checks how type, bounds and names of single columns depend on each other, and that bad indexes
// are refused without a log message.
TEST_F(LpStorage, Columns) {
    lp_storage s;
    EXPECT_EQ(s.add_var("a"), 0u);
    s.add_var("b");
    EXPECT_TRUE(s.get_var_map().empty());  // add_var leaves the name map alone
    EXPECT_TRUE(s.set_var_bound_info(0, -1.0, 2.0));
    // Changing the type to integer leaves the bounds alone: the lower one is still -1.
    EXPECT_TRUE(s.set_var_as_integer(0));
    EXPECT_EQ(s.get_lower_var_bound(0), -1.0);
    EXPECT_TRUE(s.set_var_as_binary(1));  // type only
    EXPECT_EQ(s.get_upper_var_bound(1), inf);
    // In contrast to set_var_as_binary, this call also sets the bounds that belong to the type, so
    // the upper one drops from infinity to 1.
    EXPECT_TRUE(s.set_spec_var_type(1, var_type::binary));
    EXPECT_EQ(s.get_upper_var_bound(1), 1.0);
    EXPECT_TRUE(s.set_var_as_fixed(0, 3.0));
    EXPECT_EQ(s.get_col_info(0).get_var_scope_type(), bh::lp::var_scope_type::fixed);
    EXPECT_TRUE(s.set_col_name_by_index(1, "bb"));
    EXPECT_STREQ(s.get_var_name(1).c_str(), "bb");

    // Only columns 0 and 1 exist. Setters refuse index 2, while the getters below answer from a
    // default column.
    EXPECT_FALSE(s.set_var_as_free(2));
    EXPECT_FALSE(s.set_lower_var_bound(2, 1.0));
    EXPECT_FALSE(s.set_col_name_by_index(2, "c"));
    EXPECT_STREQ(s.get_var_name(2).c_str(), "invalid_column_name");
    EXPECT_EQ(s.get_upper_var_bound(2), inf);
    EXPECT_EQ(s.get_var_type(2), var_type::floating);
    EXPECT_STREQ(s.get_new_var_name(0).c_str(), "a");
    EXPECT_STREQ(s.get_new_var_name(5).c_str(), "var_5");

    EXPECT_TRUE(s.check_column_infos());
    // The added third column has no valid name yet, and that alone makes the check fail; naming it
    // is enough to pass again.
    s.resize_col_infos_memory(3);
    EXPECT_FALSE(s.check_column_infos());
    EXPECT_FALSE(s.get_col_info(2).is_valid());
    s.col_info(2).set_name("c");
    EXPECT_TRUE(s.check_column_infos());
    EXPECT_TRUE(nothing_logged());
}

// A block creates one column for each element of a shape and appends them together. The test
// starts with one plain column so that positions inside a block differ from column indexes.
TEST_F(LpStorage, VariableBlocks) {
    lp_storage s = with_columns(1);
    // The given bounds 5 and 9 do not survive: a binary block gets 0 and 1 for its columns and for
    // the block itself.
    const size_t b = s.create_variable_block("x", {2, 3}, var_type::binary, 5.0, 9.0);
    EXPECT_EQ(b, 0u);
    ASSERT_EQ(s.get_col_count(), 7u);
    // The last index runs fastest, so x[1,2] is element 1 * 3 + 2 = 5 of the block and column 1 +
    // 5 = 6 of the store.
    const char* names[] = {"x[0,0]", "x[0,1]", "x[0,2]", "x[1,0]", "x[1,1]", "x[1,2]"};
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(names[k]);
        const column_info& c = s.get_col_info(1 + k);
        EXPECT_STREQ(c.get_name().c_str(), names[k]);
        EXPECT_EQ(c.get_lower_var_bound(), 0.0);
        EXPECT_EQ(c.get_upper_var_bound(), 1.0);
        EXPECT_EQ(c.get_var_block_index(), 0u);
        EXPECT_TRUE(c.is_binary());
        // Unlike add_var, creating a block enters the names in the map, so lookup works without
        // build_var_map.
        EXPECT_EQ(s.get_var_index_by_full_name(names[k]), 1 + k);
    }
    const auto& block = s.get_var_block_info(0);
    // The shift is the column count at the time of creation, here the one plain column.
    EXPECT_EQ(block.get_initial_shift(), 1u);
    EXPECT_EQ(block.get_item_count(), 6u);
    EXPECT_EQ(block.get_upper_var_bound(), 1.0);
    // The result is a column index of the store with the shift included: 1 + 1 * 3 + 2 = 6.
    EXPECT_EQ(block.get_var_index_by_uinfo({1, 2}), 6u);
    EXPECT_TRUE(s.exist_block_name("x"));
    EXPECT_FALSE(s.exist_block_name("y"));
    EXPECT_EQ(s.get_var_block_by_name("x").get_item_count(), 6u);
    // An unknown name yields a default block, so callers that need to know must ask
    // exist_block_name first.
    EXPECT_STREQ(s.get_var_block_by_name("y").get_name().c_str(), "invalid_column_name");
    EXPECT_TRUE(nothing_logged());

    // A second block of one dimension, and the refusals.
    EXPECT_EQ(s.create_variable_block("y", {12}, var_type::integer, -1.0, 4.0), 1u);
    // The second block starts after 1 + 6 = 7 columns and ends at 7 + 11 = 18.
    EXPECT_STREQ(s.get_var_name(7).c_str(), "y[0]");
    EXPECT_STREQ(s.get_var_name(18).c_str(), "y[11]");
    EXPECT_EQ(s.get_lower_var_bound(18), -1.0);
    // A repeated name gives back the old block, even though shape, type and bounds differ; nothing
    // is added or changed.
    EXPECT_EQ(s.create_variable_block("x", {4}, var_type::floating, 0.0, 1.0), 0u);
    EXPECT_EQ(s.create_variable_block("", {2}, var_type::floating, 0.0, 1.0), no_index);
    EXPECT_EQ(s.create_variable_block("z", {}, var_type::floating, 0.0, 1.0), no_index);
    EXPECT_EQ(s.create_variable_block("z", {2, 0}, var_type::floating, 0.0, 1.0), no_index);
    EXPECT_EQ(s.create_variable_block("z", {2, -3}, var_type::floating, 0.0, 1.0), no_index);
    EXPECT_EQ(s.create_variable_block("z", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, var_type::floating, 0.0, 1.0), no_index);
    // Still 1 + 6 + 12 = 19 columns: none of the refused calls left a partial block behind.
    EXPECT_EQ(s.get_col_count(), 19u);
    EXPECT_EQ(s.get_var_block_info_count(), 2u);
    EXPECT_TRUE(logged({"Variable block with name <x> already exists! No new variable will be added. Will be returned "
                        "old block.",
                        "Variable block name or dimension is empty! No new variable will be added.",
                        "Variable block name or dimension is empty! No new variable will be added.",
                        "Variable block dimension has zero! No new variable will be added. Block dimension: { 2 0}",
                        "Variable block dimension is negative! No new variable will be added. Block dimension: { 2 -3}",
                        "Variable block has more than 9 dimensions! No new variable will be added. Block dimension: { 2 "
                        "2 2 2 2 2 2 2 2 2}"}));

    // A known name is answered before the sizes are read; a 0 is refused before the name.
    EXPECT_EQ(s.create_variable_block("y", {-4}, var_type::floating, 0.0, 1.0), 1u);
    EXPECT_EQ(s.create_variable_block("x", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, var_type::floating, 0.0, 1.0), 0u);
    EXPECT_EQ(s.create_variable_block("x", {0}, var_type::floating, 0.0, 1.0), no_index);
    EXPECT_EQ(s.get_col_count(), 19u);
    EXPECT_TRUE(logged({"Variable block with name <y> already exists! No new variable will be added. Will be returned "
                        "old block.",
                        "Variable block with name <x> already exists! No new variable will be added. Will be returned "
                        "old block.",
                        "Variable block dimension has zero! No new variable will be added. Block dimension: { 0}"}));

    // A size of 1 inside the shape cannot be laid out: the shape is refused and the block is empty.
    EXPECT_EQ(s.create_variable_block("w", {2, 1, 3}, var_type::floating, 0.0, 1.0), no_index);
    // Earlier messages may come before the final one, so only the last is compared; the emptiness
    // check guards the call to back().
    const std::vector<std::string> messages = take_messages(bh::logs::error);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(),
              "Variable block with name <w> is empty! No new variable will be added. (Function returns block index = "
              "-1)");
    EXPECT_EQ(s.get_col_count(), 19u);

    // A trailing size of 1 is fine; long names are cut to 250 characters.
    const std::string long_name(249, 'v');
    // The new block gets index 2, which shows that refused blocks use up no index.
    EXPECT_EQ(s.create_variable_block(long_name.c_str(), {3, 1}, var_type::floating, 0.0, 1.0), 2u);
    // The prefix takes 249 of the 250 characters, so just the opening bracket of the index part
    // remains.
    EXPECT_EQ(s.get_var_name(19).to_string(), long_name + "[");
    EXPECT_TRUE(nothing_logged());

    // Shared defaults and the unchecked accessors.
    EXPECT_EQ(s.get_var_block_info(9).get_item_count(), 1u);
    // Equal addresses show that the accessor hands out the stored block itself and not a copy.
    EXPECT_EQ(&s.var_block_info(1), &s.get_var_block_infos()[1]);
}

// Covers matrix cells first, then the linear objective and then the quadratic one. The five
// columns and the objective values from earlier parts are needed by the later ones.
TEST_F(LpStorage, CellsAndObjective) {
    lp_storage s = with_columns(5);
    s.add_row_info(ineq_type::less_equal, "r0");
    // A value this close to zero is dropped and reported as not added.
    EXPECT_FALSE(s.add_mat_cell({0, 1, 1e-17}));
    // Row 1 does not exist and, on the next line, column 5 does not; a cell needs both to be
    // present already.
    EXPECT_FALSE(s.add_cell(1, 0, 1.0));
    EXPECT_FALSE(s.add_cell(0, 5, 1.0));
    EXPECT_TRUE(s.add_cell(0, 1, 3.0));
    EXPECT_TRUE(s.add_mat_cell({0, 1, 4.0}));  // stored twice, never merged
    EXPECT_EQ(s.get_cell_count(), 2u);
    // This is the size of the full matrix, 1 row times 5 columns, not the number of stored cells.
    EXPECT_EQ(s.get_common_cell_count(), 5u);
    // Reading past the end gives an empty cell whose row is no_index, so a real row 0 cannot be
    // confused with it.
    EXPECT_EQ(s.get_cell(2).row, no_index);
    EXPECT_EQ(s.get_cell(2).value, 0.0);
    // Reserving keeps the cells and never shrinks.
    s.reserve_cells(1000);
    EXPECT_GE(s.get_cells().capacity(), 1000u);
    s.reserve_cells(1);
    EXPECT_GE(s.get_cells().capacity(), 1000u);
    ASSERT_EQ(s.get_cell_count(), 2u);
    EXPECT_EQ(s.get_cell(1).value, 4.0);

    // An index beyond the columns is refused before the list grows. The tiny value on the next
    // line is refused too, but only after the list has grown to index 1 + 1 = 2 entries.
    EXPECT_FALSE(s.add_objective_item(5, 1.0));
    EXPECT_FALSE(s.add_objective_item(1, 1e-17));
    EXPECT_EQ(s.get_objective_count(), 2u);  // grown all the same
    EXPECT_EQ(s.get_objective_coef(3), 0.0);
    EXPECT_TRUE(s.add_objective_item(1, -2.0));
    EXPECT_EQ(s.get_objective_coef(1), -2.0);
    // Objective coefficients enter the same value range as cells: -2 comes from the objective and
    // 4 from the matrix.
    EXPECT_EQ(s.get_variable_min(), -2.0);
    EXPECT_EQ(s.get_variable_max(), 4.0);
    s.update_objective_size(1);  // never shrinks
    EXPECT_EQ(s.get_objective_count(), 2u);

    // Objective from an expression: the offset is replaced, absent columns keep their values.
    linear_expression e = term(5, 3, 7.0, ineq_type::objective, -inf, inf, 2.5);
    EXPECT_TRUE(s.add_objective_from_expression(e, ""));
    EXPECT_EQ(s.get_objective_name(), "target");
    EXPECT_EQ(s.get_objective_offset(), 2.5);
    // The list reaches only up to the last column with a coefficient: index 3 gives 4 entries, not
    // 5.
    EXPECT_EQ(s.get_objective_count(), 4u);
    EXPECT_EQ(s.get_objective_coef(1), -2.0);
    EXPECT_EQ(s.get_objective_coef(3), 7.0);
    EXPECT_TRUE(s.add_objective_from_expression(e, "cost"));
    EXPECT_EQ(s.get_objective_name(), "cost");
    // The expression spans 4 variables and the store has 5 columns, so it is refused and its
    // coefficient is not taken.
    EXPECT_FALSE(s.add_objective_from_expression(term(4, 3, 1.0, ineq_type::objective, -inf, inf), "other"));
    EXPECT_EQ(s.get_objective_name(), "other");  // named before the check
    EXPECT_TRUE(logged({"Add objective from expression: <linear_expression> variable count (4) != storage variable "
                        "count (5)"},
                       bh::logs::warning));

    // Quadratic objective.
    quad_expression q(5, "q", ineq_type::objective);
    q.set_var(0, 1.0);
    q.set_quad_item(0, 4, 6.0);
    q.set_quad_item(2, 2, -8.0);
    EXPECT_TRUE(s.add_objective_from_quad_expression(q, ""));
    EXPECT_TRUE(s.is_objective_quadratic());
    EXPECT_EQ(s.get_objective_quad_count(), 2u);
    EXPECT_EQ(s.get_objective_quad_item(0, 4), 6.0);
    // Items are symmetric: the pair can be asked for in either order.
    EXPECT_EQ(s.get_objective_quad_item(4, 0), 6.0);
    // Column 5 is out of range and reads as 0.
    EXPECT_EQ(s.get_objective_quad_item(5, 0), 0.0);
    EXPECT_EQ(s.get_variable_min(), -8.0);
    EXPECT_TRUE(s.set_objective_quad_item(1, 3, 2.0));
    EXPECT_FALSE(s.set_objective_quad_item(5, 3, 2.0));
    // A zero is refused and does not erase: the item set two lines above still reads 2 afterwards.
    EXPECT_FALSE(s.set_objective_quad_item(1, 3, 0.0));
    EXPECT_EQ(s.get_objective_quad_item(3, 1), 2.0);
    // Clearing drops the items but keeps the dimension, as the column count of 5 below shows.
    s.clear_objective_quad();
    EXPECT_FALSE(s.is_objective_quadratic());
    EXPECT_EQ(s.get_objective_quad().get_cols(), 5u);

    quad_expression flat(5, "f", ineq_type::objective);
    flat.set_var(1, 1.0);
    EXPECT_FALSE(s.add_objective_from_quad_expression(flat, ""));
    // A default expression fails already in the linear part, with 0 variables against 5 columns.
    // That accounts for the last two messages.
    EXPECT_FALSE(s.add_objective_from_quad_expression(quad_expression(), ""));
    EXPECT_TRUE(logged({"Sparse matrix of quadratic coefficients of objective function is not square: rows = 5, cols = 5",
                        "Add objective from expression: <linear_expression> variable count (0) != storage variable "
                        "count (5)",
                        "Addition of objective coef from expression failed"}));
    EXPECT_EQ(s.get_objective_coef(1), 1.0);  // the linear part of the failed call stays

    // With cleaning switched off the check leaves the cells alone; switched on, the same call
    // removes them.
    s.set_cleaning_cells(false);
    s.check_cleaning_cells();
    EXPECT_EQ(s.get_cell_count(), 2u);
    s.set_cleaning_cells(true);
    s.check_cleaning_cells();
    EXPECT_EQ(s.get_cell_count(), 0u);
}

// Fills most parts of a store, copies it and resets the original, to show what a reset keeps and
// that the copy shares nothing with it.
TEST_F(LpStorage, ResetAndCopy) {
    lp_storage s = with_columns(2);
    s.set_model_name("m");
    s.set_file_name("dir/m.lp");
    s.set_maximization(true);
    s.add_row_info(ineq_type::less_equal, "r");
    s.add_cell(0, 1, 5.0);
    s.add_objective_item(0, 1.0);
    s.set_objective_offset(3.0);
    s.create_variable_block("b", {2}, var_type::floating, 0.0, 1.0);
    s.set_input_solutionv(bh::math::vec_t<double>(2, 1.5), 9.0);
    EXPECT_TRUE(s.get_input_solution().is_valid());

    // Taken before the reset; if cells, columns or the name map were shared, the reset would empty
    // the copy as well.
    const lp_storage copy(s);
    // Removes the model data but keeps model name, file name, direction and input solution. The
    // solution has its own clear call further down.
    s.reset_data();
    EXPECT_EQ(s.get_model_name(), "m");
    EXPECT_EQ(s.get_file_name(), "dir/m.lp");
    EXPECT_TRUE(s.get_maximization());
    EXPECT_TRUE(s.get_input_solution().is_valid());
    // The range goes back to its empty state, minimum above maximum, so that the next value can
    // set both ends.
    EXPECT_EQ(s.get_variable_min(), inf);
    EXPECT_EQ(s.get_variable_max(), -inf);
    EXPECT_EQ(s.get_objective_offset(), 0.0);
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(s.get_col_count(), 0u);
    EXPECT_EQ(s.get_var_block_info_count(), 0u);
    EXPECT_EQ(s.get_var_index_by_full_name("b[0]"), no_index);
    EXPECT_FALSE(s.exist_block_name("b"));

    // The copy is deep, name map included.
    EXPECT_EQ(copy.get_col_count(), 4u);
    // Two plain columns come first, so b[1] is column 2 + 1 = 3.
    EXPECT_EQ(copy.get_var_index_by_full_name("b[1]"), 3u);
    EXPECT_TRUE(copy.exist_block_name("b"));
    EXPECT_EQ(copy.get_cell_count(), 1u);
    EXPECT_EQ(copy.get_objective_offset(), 3.0);

    s.clear_input_solution();
    EXPECT_FALSE(s.get_input_solution().is_valid());
    EXPECT_EQ(s.get_input_solution().get_objective_value(), inf);
}

// validate_data repairs some faults and only reports others. It returns false in both cases, so
// the summary message tells them apart.
TEST_F(LpStorage, ValidateData) {
    // Column before validation, then the expected result, type and bounds after it. An empty
    // message list means that nothing is logged.
    struct column_case {
        const char* label;
        var_type type;
        double lower, upper;
        bool ok;
        var_type after;
        double new_lower, new_upper;
        std::vector<std::string> messages;
    };
    const std::string corrected = "Validation of LP storage was completed and corrected.";
    const std::string infeasible = "Validation of LP storage: model <m> is infeasible by its input data.";
    // A binary column with other bounds is reset to 0 and 1. An integer column from 0 to 1
    // silently becomes binary and still passes. A lower bound of 3 above an upper bound of 1 is
    // reported and left as it is.
    const column_case cases[] = {
        {"binary 0..7", var_type::binary, 0.0, 7.0, false, var_type::binary, 0.0, 1.0,
         {"Validation of LP storage for binary variable: <c> (var_type=binary) [lower=0, upper=7] {block=-1}",
          corrected}},
        {"binary 5..1", var_type::binary, 5.0, 1.0, false, var_type::binary, 0.0, 1.0,
         {"Validation of LP storage for binary variable: <c> (var_type=binary) [lower=5, upper=1] {block=-1}",
          corrected}},
        {"integer 0..1", var_type::integer, 0.0, 1.0, true, var_type::binary, 0.0, 1.0, {}},
        {"integer 1..0", var_type::integer, 1.0, 0.0, true, var_type::binary, 1.0, 1.0, {}},
        {"floating 3..1", var_type::floating, 3.0, 1.0, false, var_type::floating, 3.0, 1.0,
         {"Model is infeasible: variable has contradictory bounds [lower > upper]: <c> (var_type=float) [lower=3, "
          "upper=1] {block=-1}",
          infeasible}},
        {"integer 3..1", var_type::integer, 3.0, 1.0, false, var_type::integer, 3.0, 1.0,
         {"Model is infeasible: variable has contradictory bounds [lower > upper]: <c> (var_type=integer) [lower=3, "
          "upper=1] {block=-1}",
          infeasible}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        lp_storage s;
        s.set_model_name("m");
        s.add_var("c");
        s.set_var_bound_info(0, c.lower, c.upper);
        s.col_info(0).set_var_type(c.type);
        // Written again after the type, so that validation sees the bounds of the case whatever
        // the type change did to them.
        s.set_var_bound_info(0, c.lower, c.upper);
        EXPECT_EQ(s.validate_data(), c.ok);
        EXPECT_EQ(s.get_var_type(0), c.after);
        EXPECT_EQ(s.get_lower_var_bound(0), c.new_lower);
        EXPECT_EQ(s.get_upper_var_bound(0), c.new_upper);
        EXPECT_TRUE(logged(c.messages, bh::logs::warning));
        // The infeasible flag stays until reset_data.
        if (!c.messages.empty() && c.messages.back() == infeasible) {
            s.set_var_bound_info(0, 0.0, 1.0);
            // The bounds are valid again, yet the result is still false. Only the summary is
            // logged this time, because no contradiction is found any more.
            EXPECT_FALSE(s.validate_data());
            EXPECT_TRUE(logged({infeasible}));
            s.reset_data();
            EXPECT_TRUE(s.validate_data());
        }
    }

    // Rows with contradictory borders, and a quadratic objective that is grown.
    lp_storage s;
    s.set_model_name("m");
    s.add_var("a");
    s.add_var("b");
    s.add_var("c");
    s.add_row_info(ineq_type::less_equal, "r");
    // The quadratic matrix has 2 rows and columns for 3 variables; validation grows it to 3 by 3
    // and still returns true.
    s.init_objective_quad(2);
    s.set_objective_quad_item(1, 0, 2.0);
    EXPECT_TRUE(s.validate_data());
    EXPECT_EQ(s.get_objective_quad().get_cols(), 3u);
    EXPECT_EQ(s.get_objective_quad().get_rows(), 3u);
    s.set_row_borders(0, 2.0, 1.0);
    EXPECT_FALSE(s.validate_data());
    EXPECT_TRUE(logged({"Model is infeasible: row has contradictory borders [left > right]: <r>       2  <=       1",
                        infeasible}));
    EXPECT_TRUE(s.is_infeasible());

    // The opposite case: a matrix for 3 variables with only 1 column in the store makes validation
    // fail.
    lp_storage few;
    few.add_var("a");
    few.init_objective_quad(3);
    few.set_objective_quad_item(0, 0, 1.0);
    EXPECT_FALSE(few.validate_data());
    EXPECT_TRUE(logged({"Number of quadratic coefficients of objective function (3) in LP storage > variable count (1)",
                        corrected}));
}

// Tests the map first through the store, which builds it from the columns, and then alone with
// enough names to make it grow.
TEST_F(LpStorage, NameMap) {
    // Fixed values pin the hash itself; a changed algorithm would fail here even if lookups still
    // agreed with each other.
    EXPECT_EQ(var_name_map::hash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(var_name_map::hash(""), 14695981039346656037ull);

    lp_storage s;
    EXPECT_FALSE(s.build_var_map());
    EXPECT_TRUE(logged({"Failed build variable map because column info list is empty"}, bh::logs::error));

    s.add_var("a");
    // add_var accepts a repeated name. The clash shows up only when the map is built, where the
    // first column keeps the name.
    s.add_var("a");
    s.add_var("b");
    EXPECT_TRUE(s.build_var_map());
    EXPECT_EQ(s.get_var_index_by_full_name("a"), 0u);
    EXPECT_EQ(s.get_var_index_by_full_name("b"), 2u);
    EXPECT_EQ(s.get_var_index_by_full_name("c"), no_index);
    EXPECT_TRUE(logged({"Column info has duplicate variable names (a): first column index = 0; second index = 1"},
                       bh::logs::warning));
    // The map is not emptied before a second build, so each name meets its own earlier entry. That
    // is why index 0 clashes with 0 and index 2 with 2, and the call still returns true.
    EXPECT_TRUE(s.build_var_map());
    EXPECT_TRUE(logged({"Column info has duplicate variable names (a): first column index = 0; second index = 0",
                        "Column info has duplicate variable names (a): first column index = 0; second index = 1",
                        "Column info has duplicate variable names (b): first column index = 2; second index = 2"}));
    const var_name_map& map = s.get_var_map();
    ASSERT_EQ(map.size(), 2u);
    // Entries keep the order of insertion. Position 1 holds the second distinct name, whose column
    // index is 2.
    EXPECT_EQ(map.name_at(1), "b");
    EXPECT_EQ(map.index_at(1), 2u);

    // Many names through several growths; every one is found again.
    var_name_map many;
    for (size_t i = 0; i < 5000; ++i) {
        size_t stored = 0;
        EXPECT_TRUE(many.try_insert("n" + std::to_string(i), i, stored));
    }
    // Replaces the value of an existing name, while try_insert below leaves it alone and hands
    // back the stored 18. Neither changes the size.
    many.insert_or_assign("n17", 99);
    size_t stored = 0;
    EXPECT_FALSE(many.try_insert("n18", 1, stored));
    EXPECT_EQ(stored, 18u);
    EXPECT_EQ(many.size(), 5000u);
    size_t found = 0;
    // Adds up the hits so that one comparison covers all 5000 names; only n17 is expected to have
    // its replaced value 99.
    for (size_t i = 0; i < 5000; ++i) found += many.find("n" + std::to_string(i)) == (i == 17 ? 99 : i);
    EXPECT_EQ(found, 5000u);
    EXPECT_EQ(many.find("n5000"), no_index);
    EXPECT_EQ(many.find(""), no_index);
    many.clear();
    EXPECT_EQ(many.find("n1"), no_index);
}

// Checks the counters and the texts made from them on one small model, so each number in a text
// can be traced to a line of the setup.
TEST_F(LpStorage, CountsAndTexts) {
    lp_storage empty;
    EXPECT_TRUE(empty.is_empty());
    EXPECT_FALSE(empty.is_mip());
    EXPECT_STREQ(empty.to_string().c_str(),
                 "<>[rows=0; cols=0]; cells=0; non-zero objs=0 {obj_sense=min}; (min_v=inf; max_v=-inf); {common=0; "
                 "occupancy=0}");

    lp_storage s = with_columns(4);
    s.set_model_name("m");
    s.set_maximization(true);
    // A semi-integer column alone does not make the model mixed-integer; the integer one on the
    // line after next does.
    s.set_var_as_semi_int(0);
    EXPECT_FALSE(s.is_mip());
    s.set_var_as_integer(1);
    s.set_spec_var_type(2, var_type::binary);
    s.set_var_bound_info(3, -inf, 2.0);
    EXPECT_TRUE(s.is_mip());
    s.add_row_info(ineq_type::less_equal, "r0");
    s.add_row_info(ineq_type::greater_equal, "r1");
    s.set_row_borders(0, -inf, 0.0);
    s.set_row_borders(1, 2.0, 9.0);
    // Spreads one cell over each column: row 0 gets 1 and 3, row 1 gets 2 and 4.
    for (size_t j = 0; j < 4; ++j) s.add_cell(j % 2, j, 1.0 + double(j));
    s.add_objective_item(0, 1.0);
    s.add_objective_item(2, 1e-30);  // not counted
    s.add_objective_item(3, -1.0);
    s.set_objective_quad_item(1, 0, 0.5);
    EXPECT_FALSE(s.is_empty());
    // Counts borders that are finite and not zero: on the left only the 2 of row 1, on the right
    // only its 9, as row 0 has -inf and 0.
    EXPECT_EQ(s.calc_non_zero_inf_left_border_count(), 1u);
    EXPECT_EQ(s.calc_non_zero_inf_right_border_count(), 1u);
    EXPECT_EQ(s.calc_non_zero_objective_cell_count(), 2u);
    // These are x2, bounded by its binary type, and x3 with its upper bound of 2.
    EXPECT_EQ(s.calc_var_bound_count(), 2u);
    EXPECT_EQ(s.calc_vars_by_type_count(var_type::integer), 1u);
    EXPECT_EQ(s.calc_vars_by_type_count(var_type::floating), 1u);
    // Occupancy is stored cells over the full matrix: 4 / (2 * 4) = 0.5. The minimum -1 comes from
    // the objective.
    EXPECT_STREQ(s.to_string().c_str(),
                 "<m>[rows=2; cols=4]; cells=4; non-zero objs=2 {obj_sense=max}; (min_v=-1.0; max_v=4.0); {common=8; "
                 "occupancy=0.5}");
    EXPECT_STREQ(s.to_string_ex().c_str(),
                 "<m>[rows=2; cols=4]; cells=4; non-zero objs=2 (quad_obj=1) {obj_sense=max}; (min_v=-1.0; max_v=4.0); "
                 "{common=8; occupancy=0.5; var bounds=2; non-zero LHS=1, non-zero RHS=1} (int vars=1, bin vars=1)");

    // Cell count check of a reader: 4 cells + 2 objective coefficients.
    EXPECT_EQ(s.check_cell_count(6), std::make_pair(true, std::string()));
    // The difference is the count read minus the count stored: 5 - 6 = -1. The quadratic item is
    // not part of the 6.
    const auto [ok, text] = s.check_cell_count(5);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text,
              "wrong number of non-zero cells: read cells from lines(5) != common cell count{ all(6) = mat(4) + objs(2) } "
              "_ Difference = -1.");
    EXPECT_TRUE(nothing_logged());
}

// Saves the figures of a store to the profiler and reads them back by key.
TEST_F(LpStorage, InputStatistics) {
    lp_storage s = with_columns(3);
    // Mixes both kinds of path separator; the file name expected below is what follows the last
    // one of either kind.
    s.set_file_name("models/dir\\afiro.mps");
    s.set_model_name("AFIRO");
    s.set_file_size(1234);
    s.set_var_as_integer(0);
    s.add_objective_item(1, 2.0);
    s.set_objective_scale_factor(0.5);
    // Fatal on failure, because at() below throws for a key that was not saved.
    ASSERT_TRUE(s.save_input_statistics());
    const bh::stat::stat_unit& unit = services().profiler.get_stat_unit("input_model");
    EXPECT_EQ(unit.text_values.at(bh::stat::key_lp_path), "models/dir\\afiro.mps");
    EXPECT_EQ(unit.text_values.at(bh::stat::key_lp_file), "afiro.mps");
    EXPECT_EQ(unit.text_values.at(bh::stat::key_model_name), "AFIRO");
    EXPECT_EQ(unit.text_values.at(bh::stat::key_obj_sense), "min");
    EXPECT_EQ(unit.int_values.at(bh::stat::key_file_size), 1234);
    EXPECT_EQ(unit.int_values.at(bh::stat::key_rows), 0);
    EXPECT_EQ(unit.int_values.at(bh::stat::key_cols), 3);
    EXPECT_EQ(unit.int_values.at(bh::stat::key_int_vars), 1);
    EXPECT_EQ(unit.int_values.at(bh::stat::key_nz_objs), 1);
    EXPECT_EQ(unit.int_values.at(bh::stat::key_var_block_infos), 0);
    // Without rows the full matrix has size 0; the result must be a plain 0 and not the NaN of a
    // division 0 / 0.
    EXPECT_EQ(unit.double_values.at(bh::stat::key_occupancy), 0.0);
    EXPECT_EQ(unit.double_values.at(bh::stat::key_obj_scale), 0.5);
    EXPECT_EQ(unit.double_values.at(bh::stat::key_max_value), 2.0);
    // Exact sizes make the test fail when a figure is added or dropped without updating it.
    EXPECT_EQ(unit.int_values.size(), 12u);
    EXPECT_EQ(unit.double_values.size(), 5u);
}

// check_numeric_data looks for NaN and for infinities in places where they have no meaning. Each
// finding gets an error message, followed by a summary with the total.
TEST_F(LpStorage, NumbersNoSolverCanTakeAreRefused) {
    const std::string summary = "Model <m> holds 1 numbers no solver can take (NaN or infinite).";
    struct change {
        const char* label;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*apply)(lp_storage&);
        std::string message;  // empty: the store is accepted
    };
    // An infinity is accepted only on its own side: -inf on the left or lower side, +inf on the
    // right or upper side. Cells, objective values and the offset must be finite, but may be as
    // large as 1e308.
    const std::vector<change> cases = {
        {"as built", [](lp_storage&) {}, ""},
        {"huge finite cell", [](lp_storage& s) { s.add_cell(0, 1, 1e308); }, ""},
        {"free row and column", [](lp_storage& s) {
             s.set_row_borders(0, -inf, inf);
             s.set_var_bound_info(0, -inf, inf);
         }, ""},
        {"NaN cell", [](lp_storage& s) { s.add_cell(0, 1, nan); },
         "Matrix cell of row <r> (index 0) and column <y> (index 1) is nan"},
        {"infinite cell", [](lp_storage& s) { s.add_cell(0, 1, -inf); },
         "Matrix cell of row <r> (index 0) and column <y> (index 1) is -inf"},
        {"NaN right border", [](lp_storage& s) { s.set_row_borders(0, -inf, nan); },
         "Row <r> (index 0) has borders no solver can take: left = -inf; right = nan"},
        {"right border -inf", [](lp_storage& s) { s.set_row_borders(0, -inf, -inf); },
         "Row <r> (index 0) has borders no solver can take: left = -inf; right = -inf"},
        {"left border +inf", [](lp_storage& s) { s.set_row_borders(0, inf, inf); },
         "Row <r> (index 0) has borders no solver can take: left = inf; right = inf"},
        {"NaN lower bound", [](lp_storage& s) { s.set_var_bound_info(1, nan, 10.0); },
         "Column <y> (index 1) has bounds no solver can take: lower = nan; upper = 10"},
        {"upper bound -inf", [](lp_storage& s) { s.set_var_bound_info(0, -inf, -inf); },
         "Column <x> (index 0) has bounds no solver can take: lower = -inf; upper = -inf"},
        {"lower bound +inf", [](lp_storage& s) { s.set_var_bound_info(0, inf, inf); },
         "Column <x> (index 0) has bounds no solver can take: lower = inf; upper = inf"},
        {"NaN objective", [](lp_storage& s) { s.add_objective_item(0, nan); },
         "Objective coefficient of column <x> (index 0) is nan"},
        {"infinite objective", [](lp_storage& s) { s.add_objective_item(1, inf); },
         "Objective coefficient of column <y> (index 1) is inf"},
        {"infinite quadratic item", [](lp_storage& s) {
             s.init_objective_quad(2);
             // Set as (0, 1) but reported with the larger column index first, so the expected text
             // names y before x.
             s.set_objective_quad_item(0, 1, inf);
         }, "Quadratic objective coefficient of columns <y> (index 1) and <x> (index 0) is inf"},
        {"NaN offset", [](lp_storage& s) { s.set_objective_offset(nan); },
         "Objective offset is nan"},
    };
    for (const change& c : cases) {
        SCOPED_TRACE(c.label);
        // min -x - y, x + y <= 4, both in [0, 10].
        lp_storage s;
        s.set_model_name("m");
        s.add_var("x");
        s.add_var("y");
        s.set_var_bound_info(0, 0.0, 10.0);
        s.set_var_bound_info(1, 0.0, 10.0);
        s.add_row_info(ineq_type::less_equal, "r");
        s.set_row_borders(0, -inf, 4.0);
        s.add_cell(0, 0, 1.0);
        s.add_cell(0, 1, 1.0);
        s.add_objective_item(0, -1.0);
        s.add_objective_item(1, -1.0);
        // Applied to a complete valid model, so the one change is the only possible cause of a
        // finding. Added cells stand beside the existing ones, since duplicates are not merged.
        c.apply(s);
        // Drops what building and changing the store may have logged, so that only messages of the
        // check are compared.
        take_messages();
        EXPECT_EQ(s.check_numeric_data(), c.message.empty());
        if (c.message.empty()) EXPECT_TRUE(nothing_logged());
        else EXPECT_TRUE(logged({c.message, summary}, bh::logs::error));
    }

    // The first ten findings are named, all are counted.
    lp_storage many = with_columns(12);
    many.set_model_name("m");
    for (size_t j = 0; j < 12; ++j) many.add_objective_item(j, nan);
    EXPECT_FALSE(many.check_numeric_data());
    const std::vector<std::string> got = take_messages(bh::logs::error);
    // Ten named findings and one summary: x10 and x11 are not named, but they are included in the
    // total of 12.
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got[9], "Objective coefficient of column <x9> (index 9) is nan");
    EXPECT_EQ(got[10], "Model <m> holds 12 numbers no solver can take (NaN or infinite).");
}

}  // namespace
