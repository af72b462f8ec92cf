/*
 * Pins down the arithmetic of linear expressions, their quadratic extension and arrays of them. An
 * expression holds sparse terms, a constant, a variable count, and a left and right border with an
 * inequality type; operations must keep these consistent, including when the target is also an
 * operand. Borders combine only for matching directions and are otherwise reset with a logged
 * error, while the terms are still computed. Array operations apply the same rules element by
 * element after a size check. Most expected numbers are compared exactly, so the inputs are chosen
 * to give exact or identically rounded results.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/linear_expression.h"
#include "model/linear_expression_array.h"
#include "support/log_capture.h"

namespace {

using bh::lp::ineq_type;
using bh::lp::linear_expression;
using bh::lp::linear_expression_array;
using bh::lp::quad_expression;

// Stands for an open side: -inf on the left or +inf on the right means no border there.
constexpr double inf = std::numeric_limits<double>::infinity();
const std::string reset_text = "calc_borders: both borders of linear expression will be reset";

// a * x_i + constant with the given borders.
linear_expression make(const char* name, size_t i, double a, ineq_type type, double left, double right,
                       double constant = 0.0) {
    linear_expression e(name, type, left, right);
    // Setting variable `i` also raises the variable count to at least `i` + 1, so expressions
    // built with different indexes have different sizes.
    e.set_var(i, a);
    e.set_constant(constant);
    return e;
}

class LinearExpression : public bh::testing::log_capture_test {};

TEST_F(LinearExpression, TermsAndVariableCount) {
    linear_expression e;
    EXPECT_TRUE(e.is_empty());
    EXPECT_EQ(e.get_ineq_type(), ineq_type::unknown);
    EXPECT_TRUE(e.is_border_free());

    e.set_var_count(3);
    e.set_var(7, 0.0);  // the count grows even for a zero coefficient
    // Index 7 needs 7 + 1 = 8 variables. Emptiness is judged by terms, not by the count, so the
    // expression is still empty.
    EXPECT_EQ(e.get_var_count(), 8u);
    EXPECT_TRUE(e.is_empty());
    e.set_var(7, 2.0);
    e.set_var(1, 1.0);
    e.set_var(4, 1e-17);  // near zero: no term
    EXPECT_EQ(e.get_linear_coefficients().get_cell_count(), 2u);
    EXPECT_EQ(e.get_var(7), 2.0);
    // Reading past the variable count is allowed and gives 0, the same as a variable without a
    // term.
    EXPECT_EQ(e.get_var(100), 0.0);
    EXPECT_EQ(e.get_1_coefficient_count(), 1u);
    EXPECT_FALSE(e.all_coefficients_equal_to_one());
    EXPECT_TRUE(e.are_all_coefficients_integers());

    // `update_var` multiplies the existing coefficient: 2.0 * 1.5 = 3.0. It never creates a term,
    // unlike `set_var`.
    e.update_var(7, 1.5);
    EXPECT_EQ(e.get_var(7), 3.0);
    e.update_var(2, 5.0);  // no term: nothing
    EXPECT_EQ(e.get_var(2), 0.0);
    e.update_var(1, 1e-20);  // near-zero product removes the term
    EXPECT_EQ(e.get_linear_coefficients().get_cell_count(), 1u);

    // The second argument is an offset added to each index: 0 and 2 become 10 and 12, which raises
    // the count to 13.
    e.set_ones({0, 2}, 10);
    EXPECT_EQ(e.get_var_count(), 13u);
    EXPECT_EQ(e.get_var(12), 1.0);
    e.set_var_count(11);  // drops the term at 12
    EXPECT_EQ(e.get_var(10), 1.0);
    // The terms at 7 and 10 remain; the ones at 1 and 12 were removed above.
    EXPECT_EQ(e.get_linear_coefficients().get_cell_count(), 2u);

    e.set_constant(4.0);
    e.set_borders(1.0, 2.0);
    // `init` drops the terms and the constant but keeps the variable count of 11, whereas
    // `clear_data` below also sets the count to 0 and keeps just the name.
    e.init("again", ineq_type::equality, 3.0, 3.0);
    EXPECT_EQ(e.get_var_count(), 11u);
    EXPECT_EQ(e.get_constant(), 0.0);
    EXPECT_EQ(e.get_linear_coefficients().get_cell_count(), 0u);
    e.set_one(0);
    e.clear_data();
    EXPECT_STREQ(e.get_name().c_str(), "again");
    EXPECT_EQ(e.get_var_count(), 0u);
    EXPECT_TRUE(e.is_border_free());
    EXPECT_EQ(e.get_ineq_type(), ineq_type::unknown);
    EXPECT_TRUE(nothing_logged());
}

TEST_F(LinearExpression, BorderCombination) {
    struct sum_case {
        const char* label;
        ineq_type ta;
        double la, ra;
        ineq_type tb;
        double lb, rb;
        bool ok;
        ineq_type type;
        double left, right;
    };
    // Two upper bounds add up (3 + 4 = 7), as do two lower bounds (1 + 2 = 3), and two free
    // expressions stay free, even if one is an objective. Each other pairing here, two equalities
    // included, resets both borders and sets the type to unknown.
    const sum_case cases[] = {
        {"le+le", ineq_type::less_equal, -inf, 3, ineq_type::less_equal, -inf, 4, true, ineq_type::less_equal, -inf, 7},
        {"ge+ge", ineq_type::greater_equal, 1, inf, ineq_type::greater_equal, 2, inf, true, ineq_type::greater_equal, 3,
         inf},
        {"free+free", ineq_type::unknown, -inf, inf, ineq_type::objective, -inf, inf, true, ineq_type::unknown, -inf,
         inf},
        {"le+ge", ineq_type::less_equal, -inf, 3, ineq_type::greater_equal, 1, inf, false, ineq_type::unknown, -inf,
         inf},
        {"eq+eq", ineq_type::equality, 3, 3, ineq_type::equality, 4, 4, false, ineq_type::unknown, -inf, inf},
        {"le+free", ineq_type::less_equal, -inf, 3, ineq_type::unknown, -inf, inf, false, ineq_type::unknown, -inf,
         inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const linear_expression a = make("a", 0, 1.0, c.ta, c.la, c.ra, 1.0);
        const linear_expression b = make("b", 1, 2.0, c.tb, c.lb, c.rb, 2.0);
        linear_expression sum;
        EXPECT_EQ(sum.sum_expr(a, b), c.ok);
        EXPECT_EQ(sum.get_ineq_type(), c.type);
        EXPECT_EQ(sum.get_left_border(), c.left);
        EXPECT_EQ(sum.get_right_border(), c.right);
        // Terms, constant and variable count are summed even when the borders were reset, so false
        // means lost borders and not a missing sum.
        EXPECT_EQ(sum.get_constant(), 3.0);
        EXPECT_EQ(sum.get_var(0), 1.0);
        EXPECT_EQ(sum.get_var(1), 2.0);
        EXPECT_EQ(sum.get_var_count(), 2u);
        if (c.ok) EXPECT_TRUE(nothing_logged());
        else EXPECT_TRUE(logged({reset_text}, bh::logs::error));

        // The in-place sum ends the same way, whichever side has more variables.
        linear_expression in_place = a;
        EXPECT_EQ(&in_place.add_expr(b), &in_place);
        EXPECT_EQ(in_place.get_right_border(), c.right);
        EXPECT_EQ(in_place.get_ineq_type(), c.type);
        // `a` has one variable and `b` two. `in_place` therefore has to grow while `reversed`
        // takes in a shorter operand, and both must end with two variables.
        linear_expression reversed = b;
        reversed.add_expr(a);
        for (const linear_expression* e : {&in_place, &reversed}) {
            EXPECT_EQ(e->get_var(0), 1.0);
            EXPECT_EQ(e->get_var(1), 2.0);
            EXPECT_EQ(e->get_var_count(), 2u);
            EXPECT_EQ(e->get_constant(), 3.0);
        }
        // The in-place sums log the reset too; without this their messages would reach the checks
        // of the next case.
        take_messages();
    }
}

TEST_F(LinearExpression, BorderCombinationWritesOnlyTheGivenBorder) {
    // Into a target of its own borders: a sum of two upper bounds writes the
    // right border alone, a sum of two lower bounds the left one alone.
    struct target_case {
        const char* label;
        ineq_type t;
        double la, ra, lb, rb;
        double left, right;
    };
    const target_case cases[] = {
        {"le+le", ineq_type::less_equal, -inf, 3, -inf, 4, 0.5, 7},
        {"ge+ge", ineq_type::greater_equal, 1, inf, 2, inf, 3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const linear_expression a = make("a", 0, 1.0, c.t, c.la, c.ra);
        const linear_expression b = make("b", 0, 2.0, c.t, c.lb, c.rb);
        // Its borders 0.5 and 9.0 differ from every sum in the table, so a border that was written
        // can be told from one that was left. For le+le the right one becomes 3 + 4 = 7 and the
        // left stays 0.5.
        linear_expression target = make("target", 0, 5.0, ineq_type::equality, 0.5, 9.0);
        EXPECT_TRUE(target.sum_expr(a, b));
        EXPECT_EQ(target.get_ineq_type(), c.t);
        EXPECT_EQ(target.get_left_border(), c.left);
        EXPECT_EQ(target.get_right_border(), c.right);
        EXPECT_EQ(target.get_name().to_string(), "target");
        // The target's old coefficient 5.0 is replaced, not added to: 1.0 + 2.0 = 3.0. Only its
        // name and the unwritten border survive.
        EXPECT_EQ(target.get_var(0), 3.0);
        EXPECT_TRUE(nothing_logged());
    }
}

TEST_F(LinearExpression, DifferencesNegationAndSelfOperands) {
    const linear_expression x = make("x", 0, 1.0, ineq_type::less_equal, -inf, 3.0, 1.0);
    const linear_expression y = make("y", 1, 2.0, ineq_type::greater_equal, 1.0, inf);

    // Negating swaps the sides: 2y >= 1 becomes -2y <= -1, so the left border 1 turns up as the
    // right border -1.
    const linear_expression n = y.negation();
    EXPECT_EQ(n.get_ineq_type(), ineq_type::less_equal);
    EXPECT_EQ(n.get_left_border(), -inf);
    EXPECT_EQ(n.get_right_border(), -1.0);
    EXPECT_EQ(n.get_var(1), -2.0);

    // x - y: (x <= 3) + (-2y <= -1) gives x - 2y <= 2.
    const linear_expression d = x.sub_expr_new(y);
    EXPECT_TRUE(d.get_name().empty());
    EXPECT_EQ(d.get_ineq_type(), ineq_type::less_equal);
    EXPECT_EQ(d.get_right_border(), 2.0);
    EXPECT_EQ(d.get_var(0), 1.0);
    EXPECT_EQ(d.get_var(1), -2.0);
    EXPECT_EQ(d.get_constant(), 1.0);

    // x - x cancels every term.
    linear_expression z = x;
    // Target and both operands are one object, so the result must not depend on values already
    // overwritten. The constant shows it too: 1 - 1 = 0.
    EXPECT_FALSE(z.diff_expr(z, z));  // le + ge cannot be combined
    EXPECT_TRUE(z.get_linear_coefficients().get_cells().empty());
    EXPECT_EQ(z.get_constant(), 0.0);
    EXPECT_TRUE(logged({reset_text}));

    linear_expression twice = x;
    // Adding an expression to itself doubles everything: coefficient 1 to 2, border 3 to 6,
    // constant 1 to 2. Iterating over the operand's terms while changing the same terms would
    // break this.
    twice.add_expr(twice);
    EXPECT_EQ(twice.get_var(0), 2.0);
    EXPECT_EQ(twice.get_right_border(), 6.0);
    EXPECT_EQ(twice.get_constant(), 2.0);
    linear_expression s = x;
    EXPECT_TRUE(s.sum_expr(s, x));
    EXPECT_EQ(s.get_right_border(), 6.0);

    // The right border goes 3 + 1 = 4, then subtracting v >= 0.5 adds -v <= -0.5 and gives 3.5.
    // Variable 2 cancels, 1 - 1 = 0.
    linear_expression w = x.add_expr_new(make("w", 2, 1.0, ineq_type::less_equal, -inf, 1.0));
    w.sub_expr(make("v", 2, 1.0, ineq_type::greater_equal, 0.5, inf));
    EXPECT_EQ(w.get_var(2), 0.0);
    EXPECT_EQ(w.get_right_border(), 3.5);
    EXPECT_TRUE(nothing_logged());
}

TEST_F(LinearExpression, MultiplyByNumber) {
    struct mul_case {
        double factor;
        ineq_type type;
        double left, right, coefficient, constant;
        size_t terms;
    };
    // x >= 1 with constant 2, times a factor.
    const mul_case cases[] = {
        {-2.0, ineq_type::less_equal, -inf, -2.0, -2.0, -4.0, 1},
        {0.0, ineq_type::greater_equal, 0.0, inf, 0.0, 0.0, 0},
        {3.0, ineq_type::greater_equal, 3.0, inf, 3.0, 6.0, 1},
        {1e-17, ineq_type::greater_equal, 1e-17, inf, 0.0, 2e-17, 0},
    };
    // A negative factor turns the inequality: x >= 1 times -2 becomes -2x <= -2. For factor 0 the
    // open side must stay inf, since 0 * inf is NaN in floating point. With 1e-17 the term goes,
    // but the border and the constant are still scaled, to 1e-17 and 2e-17.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        linear_expression x = make("x", 0, 1.0, ineq_type::greater_equal, 1.0, inf, 2.0);
        // The copy has to be made before `x` is multiplied in place, so that both ways start from
        // the same expression and can be held to the same results.
        const linear_expression copy = x.mul_num_new(c.factor);
        x.mul_num(c.factor);
        // The cast gives both list elements the type pointer to const; with mixed pointer types
        // the list type could not be deduced.
        for (const linear_expression* e : {static_cast<const linear_expression*>(&x), &copy}) {
            EXPECT_EQ(e->get_ineq_type(), c.type);
            EXPECT_EQ(e->get_left_border(), c.left);
            EXPECT_EQ(e->get_right_border(), c.right);
            EXPECT_EQ(e->get_var(0), c.coefficient);
            EXPECT_EQ(e->get_constant(), c.constant);
            EXPECT_EQ(e->get_linear_coefficients().get_cell_count(), c.terms);
            // Losing the term does not shrink the expression: the variable count stays 1.
            EXPECT_EQ(e->get_var_count(), 1u);
        }
    }
    // Only a factor near zero removes the terms: a small product of a small
    // coefficient and a factor that is not near zero stays a term.
    linear_expression tiny = make("t", 0, 1e-10, ineq_type::unknown, -inf, inf);
    tiny.mul_num(1e-10);
    EXPECT_EQ(tiny.get_linear_coefficients().get_cell_count(), 1u);
    // The expected value is written as the same product rather than as 1e-20, because the
    // comparison is exact and a literal may be rounded differently.
    EXPECT_EQ(tiny.get_var(0), 1e-10 * 1e-10);
    EXPECT_EQ(tiny.mul_num_new(1e-10).get_var(0), 1e-10 * 1e-10 * 1e-10);

    const linear_expression x = make("x", 0, 1.0, ineq_type::equality, 1.0, 1.0, 2.0);
    // The variants ending in `_new` work on a copy: 2 + 3 = 5 and 2 - 3 = -1, while `x` itself
    // keeps the constant 2.
    EXPECT_EQ(x.add_num_new(3.0).get_constant(), 5.0);
    EXPECT_EQ(x.sub_num_new(3.0).get_constant(), -1.0);
    EXPECT_EQ(x.get_constant(), 2.0);
}

TEST_F(LinearExpression, CoefficientsFromLists) {
    linear_expression e("e", ineq_type::less_equal, -inf, 1.0);
    // `set_by_coefs` does not grow the expression as `set_var` does, so the count has to be set
    // first and index 5 is refused.
    e.set_var_count(3);
    EXPECT_TRUE(e.set_by_coefs({}, {}));
    EXPECT_FALSE(e.set_by_coefs({0, 5}, {1.0, 2.0}));
    EXPECT_EQ(e.get_var(0), 1.0);  // positions before the bad index stay applied
    EXPECT_FALSE(e.set_by_coefs({0}, {1.0, 2.0}));
    EXPECT_TRUE(logged({"Set by coefs: index (5) >= variable count (3)",
                        "Set by coefs: index count (1) != coefficient count (2)"},
                       bh::logs::error));

    // The zero removes the term that the partly applied call left at variable 0, so the
    // multiplication below finds nothing there.
    EXPECT_TRUE(e.set_by_coefs({2, 1, 0}, {4.0, 3.0, 0.0}));
    EXPECT_EQ(e.get_var(0), 0.0);
    EXPECT_EQ(e.get_var(1), 3.0);
    EXPECT_EQ(e.get_var(2), 4.0);

    EXPECT_TRUE(e.mul_by_coefs({0, 1, 2}, {5.0, 2.0, 1e-20}));
    EXPECT_EQ(e.get_var(0), 0.0);  // no term: untouched
    EXPECT_EQ(e.get_var(1), 6.0);
    // 4.0 * 1e-20 is near zero, so the term is dropped and reads back as 0.
    EXPECT_EQ(e.get_var(2), 0.0);
    EXPECT_FALSE(e.mul_by_coefs({3}, {1.0}));
    EXPECT_FALSE(e.mul_by_coefs({1, 2}, {1.0}));
    EXPECT_TRUE(logged({"Multiply by coefs: index (3) >= variable count (3)",
                        "Multiply by coefs: index count (2) != coefficient count (1)"}));

    linear_expression::sparse_type v;
    v.set_cell(0, 7.0, true);
    v.set_cell(1, 8.0, true);
    // Makes room for the shifted list: its cells 0 and 1 with offset 4 land on variables 4 and 5,
    // so six variables are needed.
    e.set_var_count(6);
    EXPECT_TRUE(e.set_by_sp_coefs(4, v));
    EXPECT_EQ(e.get_var(4), 7.0);
    EXPECT_EQ(e.get_var(5), 8.0);
    EXPECT_TRUE(e.mul_by_sp_coefs(3, v));  // variable 3 has no term, variable 4 is multiplied by 8
    EXPECT_EQ(e.get_var(3), 0.0);
    // With offset 3, cell 1 of the list meets variable 4: 7 * 8 = 56.
    EXPECT_EQ(e.get_var(4), 56.0);
    // Offset 5 plus two positions ends at 7, beyond the 6 variables. The range is checked before
    // anything is written: variable 5 would fit, yet it keeps 8. This differs from `set_by_coefs`,
    // which applies the pairs ahead of the bad one.
    EXPECT_FALSE(e.set_by_sp_coefs(5, v));
    EXPECT_FALSE(e.mul_by_sp_coefs(5, v));
    EXPECT_EQ(e.get_var(5), 8.0);
    EXPECT_TRUE(logged({"Set by sp_coefs: coefficient last pos (7) > var count (6)",
                        "Multiply by sp_coefs: coefficient last pos (7) > var count (6)"}));
}

TEST_F(LinearExpression, QuadraticProduct) {
    // a = 2x + 1, b = 3x + y (x = 0, y = 1).
    linear_expression a("a", ineq_type::unknown);
    a.set_var(0, 2.0);
    a.set_constant(1.0);
    linear_expression b("b", ineq_type::less_equal, -inf, 5.0);
    b.set_var(0, 3.0);
    b.set_var(1, 1.0);

    // Starts with a name, borders and a term at variable 5, so the checks below prove that the
    // product replaces all former content.
    quad_expression q("old", ineq_type::equality, 1.0, 1.0);
    q.set_var(5, 9.0);
    ASSERT_TRUE(q.set_as_product(a, b));
    EXPECT_STREQ(q.get_name().c_str(), "a x b");
    EXPECT_EQ(q.get_var_count(), 2u);
    EXPECT_EQ(q.get_quad_var_count(), 2u);
    // (2x + 1)(3x + y) = 6x² + 2xy + 3x + y, so there are two quadratic items. The pair xy is
    // counted once and can be read in either index order.
    EXPECT_EQ(q.get_quad_count(), 2u);
    EXPECT_EQ(q.get_quad_item(0, 0), 6.0);
    EXPECT_EQ(q.get_quad_item(1, 0), 2.0);
    EXPECT_EQ(q.get_quad_item(0, 1), 2.0);
    EXPECT_EQ(q.get_quad_item(1, 1), 0.0);
    EXPECT_EQ(q.get_quad_item(5, 0), 0.0);
    EXPECT_EQ(q.get_var(0), 3.0);
    EXPECT_EQ(q.get_var(1), 1.0);
    EXPECT_EQ(q.get_linear_coefficients().get_cell_count(), 2u);
    // The constant is 1 * 0, as `b` has none. The border 5 of `b` is not carried over, because a
    // bound on one factor says nothing about the product.
    EXPECT_EQ(q.get_constant(), 0.0);
    EXPECT_TRUE(q.is_border_free());
    EXPECT_EQ(q.get_ineq_type(), ineq_type::unknown);

    // (x - y)(x + y): the cross terms cancel and leave no cell.
    linear_expression c, d;
    c.set_var(0, 1.0);
    c.set_var(1, -1.0);
    d.set_var(0, 1.0);
    d.set_var(1, 1.0);
    quad_expression p;
    ASSERT_TRUE(p.set_as_product(c, d));
    // x² + xy - xy - y² leaves only x² and -y².
    EXPECT_EQ(p.get_quad_count(), 2u);
    EXPECT_EQ(p.get_quad_item(1, 0), 0.0);
    EXPECT_EQ(p.get_quad_item(1, 1), -1.0);
    EXPECT_EQ(p.get_quad_coefficients().calc_cell_count_by_rows(), 2u);  // the row links follow the cells
    EXPECT_EQ(p.get_quad_coefficients().calc_cell_count_by_columns(), 2u);
    // The name is built as first name, " x ", second name, so two unnamed factors leave just the
    // separator.
    EXPECT_STREQ(p.get_name().c_str(), " x ");
    EXPECT_TRUE(nothing_logged());

    // The target may not be one of the factors, unlike in sums, where self operands work. The call
    // is refused before `q` changes. In the message <a> and <b> mark the operand positions, not
    // names: `q` is itself called "a x b" here.
    EXPECT_FALSE(q.set_as_product(q, b));
    EXPECT_FALSE(q.set_as_product(q, q));
    EXPECT_TRUE(logged({"Unable to create quad_expression from linear_expression <a> and linear_expression <b> "
                        "(a == this )",
                        "Unable to create quad_expression from linear_expression <a> and linear_expression <b> "
                        "(a == this b == this)"},
                       bh::logs::error));
    EXPECT_STREQ(q.get_name().c_str(), "a x b");
}

TEST_F(LinearExpression, QuadraticPart) {
    quad_expression q(3, "q", ineq_type::less_equal, -inf, 4.0);
    EXPECT_EQ(q.get_quad_var_count(), 3u);
    EXPECT_TRUE(q.is_empty_quad_part());
    EXPECT_TRUE(q.set_quad_item(0, 2, 5.0));
    EXPECT_EQ(q.get_quad_item(2, 0), 5.0);
    // False covers both an index outside the three variables and a value near zero. Neither is
    // logged, so the return value is the only sign that nothing was stored.
    EXPECT_FALSE(q.set_quad_item(3, 0, 1.0));
    EXPECT_FALSE(q.set_quad_item(1, 0, 1e-17));
    EXPECT_EQ(q.get_quad_count(), 1u);

    q.set_var(1, 2.0);
    q.set_constant(1.0);
    // The quadratic items are scaled along with the rest: 5 * -2 = -10 and 2 * -2 = -4. The right
    // border 4 becomes the left border -8 as the inequality turns.
    quad_expression r = q.mul_num_new(-2.0);
    EXPECT_EQ(r.get_quad_item(0, 2), -10.0);
    EXPECT_EQ(r.get_var(1), -4.0);
    EXPECT_EQ(r.get_ineq_type(), ineq_type::greater_equal);
    EXPECT_EQ(r.get_left_border(), -8.0);
    EXPECT_EQ(q.add_num_new(1.0).get_constant(), 2.0);
    EXPECT_EQ(q.add_num_new(1.0).get_quad_item(2, 0), 5.0);

    // q - r: less_equal plus less_equal (the mirrored r).
    const quad_expression d = q.sub_expr_new(r);
    // Item 5 - (-10) = 15 and coefficient 2 - (-4) = 6. The mirrored `r` has right border 8, so
    // the sum is 4 + 8 = 12.
    EXPECT_EQ(d.get_quad_item(2, 0), 15.0);
    EXPECT_EQ(d.get_var(1), 6.0);
    EXPECT_EQ(d.get_right_border(), 12.0);

    quad_expression big(5, "big", ineq_type::less_equal, -inf, 1.0);
    big.set_quad_item(4, 4, 1.0);
    quad_expression sum = q;
    sum.add_expr(big);
    EXPECT_EQ(sum.get_quad_var_count(), 5u);  // grows to the other's size
    EXPECT_EQ(sum.get_quad_item(4, 4), 1.0);
    EXPECT_EQ(sum.get_quad_item(0, 2), 5.0);
    EXPECT_EQ(sum.get_right_border(), 5.0);

    // A zero factor empties the quadratic part but keeps its size of three variables.
    q.mul_num(0.0);
    EXPECT_EQ(q.get_quad_count(), 0u);
    EXPECT_EQ(q.get_quad_var_count(), 3u);
    // On a quadratic expression this resizes the quadratic part as well, so both variable counts
    // stay equal.
    q.set_var_count(4);
    EXPECT_EQ(q.get_quad_var_count(), 4u);
    q.set_quad_item(1, 1, 1.0);
    q.clear_data();
    EXPECT_EQ(q.get_quad_count(), 0u);
    EXPECT_EQ(q.get_var_count(), 0u);
    q.init(2, "n", ineq_type::equality, 1.0, 1.0);
    EXPECT_EQ(q.get_quad_var_count(), 2u);
    EXPECT_EQ(q.get_var_count(), 2u);
    EXPECT_TRUE(nothing_logged());
}

TEST_F(LinearExpression, CancelledQuadraticItemsAreNotKept) {
    quad_expression q(3, "q", ineq_type::unknown);
    q.set_quad_item(0, 0, 2.0);
    q.set_quad_item(2, 1, 1.5);
    quad_expression half(3, "h", ineq_type::unknown);
    half.set_quad_item(0, 0, 2.0);

    // a - a, a - b with one item cancelled, a + (-a) and a - a in place, and products below the tolerance
    const quad_expression zero = q.sub_expr_new(q);
    EXPECT_EQ(zero.get_quad_count(), 0u);
    EXPECT_TRUE(zero.is_empty_quad_part());
    // Item (0, 0) cancels, 2 - 2, and must lose its cell; (2, 1) exists only in `q` and stays.
    const quad_expression rest = q.sub_expr_new(half);
    EXPECT_EQ(rest.get_quad_count(), 1u);
    EXPECT_EQ(rest.get_quad_item(2, 1), 1.5);
    quad_expression sum = q;
    sum.add_expr(q.mul_num_new(-1.0));
    EXPECT_EQ(sum.get_quad_count(), 0u);
    quad_expression self = q;
    // Here the cells being removed belong to the operand as well, so the walk over them must
    // survive their removal.
    self.sub_expr(self);
    EXPECT_EQ(self.get_quad_count(), 0u);
    quad_expression tiny(3, "t", ineq_type::unknown);
    tiny.set_quad_item(0, 0, 2.0);
    tiny.set_quad_item(2, 1, 1e-8);
    // Quadratic items are dropped by the size of each product, 1e-8 * 1e-8 = 1e-16, whereas linear
    // terms go only when the factor itself is near zero.
    tiny.mul_num(1e-8);
    EXPECT_EQ(tiny.get_quad_count(), 1u);  // 2e-8 is kept, 1e-16 is not
    EXPECT_EQ(tiny.get_quad_item(0, 0), 2e-8);
    EXPECT_EQ(tiny.get_quad_coefficients().calc_cell_count_by_rows(), 1u);  // the row links follow the cells
    EXPECT_TRUE(nothing_logged());
}

TEST_F(LinearExpression, TermsFromListsAndNaN) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    linear_expression e;
    // `no_index` as the count asks for it to be derived from the list: the largest index 4 gives
    // 5. Any other value is taken as the count itself, like the 7 below.
    EXPECT_TRUE(e.init_terms({4, 1, 4}, {1.0, 2.0, 3.0}, bh::lp::no_index));
    EXPECT_EQ(e.get_var_count(), 5u);  // the largest index plus one
    EXPECT_EQ(e.get_var(4), 3.0);     // a later pair replaces an earlier one
    EXPECT_EQ(e.get_var(1), 2.0);
    EXPECT_TRUE(e.init_terms({}, {}, 7));
    EXPECT_EQ(e.get_var_count(), 7u);
    EXPECT_EQ(e.get_linear_coefficients().get_cell_count(), 0u);
    // refused with nothing changed
    EXPECT_FALSE(e.init_terms({0}, {nan}, bh::lp::no_index));
    EXPECT_FALSE(e.init_terms({0, 1}, {1.0}, bh::lp::no_index));
    EXPECT_FALSE(e.init_terms({bh::lp::no_index}, {1.0}, bh::lp::no_index));
    EXPECT_EQ(e.get_var_count(), 7u);
    // These refusals leave no message, so a caller has to look at the return value.
    EXPECT_TRUE(nothing_logged());
    // a given count below an index: the pairs before it stay, as set_by_coefs keeps them
    EXPECT_TRUE(e.init_terms({0, 3}, {1.0, 1.0}, 2));
    EXPECT_EQ(e.get_var(0), 1.0);
    EXPECT_TRUE(logged({"Set by coefs: index (3) >= variable count (2)"}, bh::logs::error));

    // Must hold before the loop, so that the single NaN placed in each copy is what makes
    // `has_nan` true.
    EXPECT_FALSE(e.has_nan());
    for (int part = 0; part < 4; ++part) {
        linear_expression x = e;
        if (part == 0) x.set_constant(nan);
        if (part == 1) x.set_left_border(nan);
        if (part == 2) x.set_right_border(nan);
        // A NaN coefficient has to be stored as a term; a near-zero test that also caught NaN
        // would hide it.
        if (part == 3) x.set_var(1, nan);
        EXPECT_TRUE(x.has_nan()) << part;
    }
    quad_expression q(2, "q", ineq_type::unknown);
    q.set_quad_item(1, 0, nan);
    EXPECT_TRUE(q.has_nan());
    // Through a reference to the base type only the linear part is examined, so the answer depends
    // on the static type of the expression: the same object gives true when asked as a
    // `quad_expression`.
    EXPECT_FALSE(static_cast<const linear_expression&>(q).has_nan());
}

// --- arrays ------------------------------------------------------------------------------

class LinearExpressionArray : public bh::testing::log_capture_test {};

TEST_F(LinearExpressionArray, Construction) {
    linear_expression_array array;
    EXPECT_TRUE(array.is_empty());
    EXPECT_EQ(array.get_var_count(), 0u);
    // An index past the end gives an empty optional, so this accessor can be used without checking
    // the size first.
    EXPECT_FALSE(array.get_linear_expression(0).has_value());

    // Makes one expression per listed index with coefficient 1: x4 with five variables, then x0
    // with one. Expressions in an array may therefore differ in their variable counts.
    EXPECT_TRUE(array.create_individual_expressions_by_one_var({4, 0}));
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0].get_var(4), 1.0);
    EXPECT_EQ(array[0].get_var_count(), 5u);
    EXPECT_EQ(array[1].get_var_count(), 1u);
    EXPECT_EQ(array.get_var_count(), 5u);  // the first expression only
    EXPECT_EQ(array.get_linear_expression(1)->get_var(0), 1.0);

    // Replaces the earlier contents instead of adding to them, so the size stays 2. The
    // 300-character name is cut to 250.
    EXPECT_TRUE(array.init_all_expressions_by_name({"a", std::string(300, 'b')}));
    ASSERT_EQ(array.get_item_count(), 2u);
    EXPECT_EQ(array[1].get_name().length(), 250u);
    EXPECT_TRUE(array[1].is_border_free());

    EXPECT_TRUE(array.init_all_expressions_with_borders({"a", "b"}, {ineq_type::less_equal, ineq_type::equality},
                                                        {-inf, 2.0}, {1.0, 2.0}));
    EXPECT_EQ(array[1].get_ineq_type(), ineq_type::equality);
    EXPECT_EQ(array[0].get_right_border(), 1.0);
    // Three names meet two types. The failed call also empties the array, so the two expressions
    // set up before are gone and have to be created again below.
    EXPECT_FALSE(array.init_all_expressions_with_borders({"a", "b", "c"}, {ineq_type::less_equal, ineq_type::equality},
                                                         {0, 0, 0}, {1, 1, 1}));
    EXPECT_TRUE(array.is_empty());
    EXPECT_TRUE(logged({"Linear expression array - init all lines with borders: name count (3) != inequality type "
                        "count (2) != left_border count (3) != right_border count (3)"},
                       bh::logs::error));

    array.init_all_expressions_by_name({"a", "b"});
    EXPECT_FALSE(array.set_one_for_each_separately({1}));
    EXPECT_TRUE(logged({"set one for each separately: linear expression array size (2) != var index count (1)"}));
    EXPECT_TRUE(array.set_one_for_each_separately({1, 3}));
    EXPECT_EQ(array[1].get_var_count(), 4u);
    // Applies to each expression: the second one, x3, loses its only term because index 3 no
    // longer fits into two variables.
    array.set_var_count(2);
    EXPECT_EQ(array[1].get_var_count(), 2u);
    EXPECT_EQ(array[1].get_linear_coefficients().get_cell_count(), 0u);
}

TEST_F(LinearExpressionArray, ElementArithmetic) {
    linear_expression_array a, b;
    a.add_linear_expression(make("a0", 0, 1.0, ineq_type::less_equal, -inf, 3.0));
    a.add_linear_expression(make("a1", 1, 1.0, ineq_type::equality, 1.0, 1.0));
    b.add_linear_expression(make("b0", 1, 2.0, ineq_type::less_equal, -inf, 4.0));
    b.add_linear_expression(make("b1", 0, 1.0, ineq_type::equality, 2.0, 2.0));

    linear_expression_array sum = a;  // the sums are appended
    // The return value reports matching sizes only. It is true even though the borders of the
    // second pair could not be combined, which shows just in the log and in the element.
    EXPECT_TRUE(sum.sum_expr(a, b));
    ASSERT_EQ(sum.size(), 4u);
    EXPECT_TRUE(sum[2].get_name().empty());
    EXPECT_EQ(sum[2].get_right_border(), 7.0);
    EXPECT_EQ(sum[2].get_var(1), 2.0);
    EXPECT_TRUE(sum[3].is_border_free());  // two equalities are reset, per element
    EXPECT_TRUE(logged({reset_text}, bh::logs::error));

    linear_expression_array empty;
    EXPECT_TRUE(empty.sum_expr(linear_expression_array(), linear_expression_array()));
    EXPECT_TRUE(empty.is_empty());

    linear_expression_array three = a;
    three.add_linear_expression(linear_expression());
    EXPECT_FALSE(empty.sum_expr(a, three));
    EXPECT_FALSE(empty.diff_expr(a, three));
    // Returns the array itself even when the sizes differ, so calls can be chained, but a failure
    // is visible only in the log. The `_new` form gives an empty array instead.
    EXPECT_EQ(&a.add_expr(three), &a);
    a.sub_expr(three);
    EXPECT_TRUE(a.add_expr_new(three).is_empty());
    EXPECT_TRUE(logged({"sum_expr: linear expression array size A (2) != linear expression array size B (3)",
                        "diff_expr: linear expression array size A (2) != linear expression array size B (3)",
                        "add_expr: current linear expression array size (2) != other linear expression array size (3)",
                        "sub_expr: current linear expression array size (2) != other linear expression array size (3)",
                        "sum_expr: linear expression array size A (2) != linear expression array size B (3)"}));
    EXPECT_EQ(a[0].get_right_border(), 3.0);

    // a0 - b0: x <= 3 plus -2y >= -4 cannot combine; a0 + a0 can.
    linear_expression_array d = a.sub_expr_new(b);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].get_var(1), -2.0);
    // The differences reset borders and log it; the terms checked above are computed all the same.
    take_messages();
    linear_expression_array twice = a;
    twice.add_expr(twice);
    EXPECT_EQ(twice[0].get_right_border(), 6.0);
    EXPECT_EQ(twice[0].get_var(0), 2.0);
    // Each element is reduced by its partner: 2x - x = x.
    twice.sub_expr(a);
    EXPECT_EQ(twice[0].get_var(0), 1.0);

    // x <= 3 times -1 becomes -x >= -3, on a copy, so `a` can still be used below.
    linear_expression_array n = a.mul_num_new(-1.0);
    EXPECT_EQ(n[0].get_ineq_type(), ineq_type::greater_equal);
    EXPECT_EQ(n[0].get_left_border(), -3.0);
    EXPECT_EQ(a.add_num_new(2.0)[1].get_constant(), 2.0);
    a.sub_num(1.0);
    EXPECT_EQ(a[0].get_constant(), -1.0);
    a.reset_border();
    EXPECT_TRUE(a[1].is_border_free());
    // Clears the contents of each expression but keeps the expressions and their names; `clear`
    // below removes the expressions themselves.
    a.clear_data();
    EXPECT_STREQ(a[0].get_name().c_str(), "a0");
    EXPECT_EQ(a[0].get_var_count(), 0u);
    a.clear();
    EXPECT_TRUE(a.is_empty());
}

TEST_F(LinearExpressionArray, SumsOfIndexGroups) {
    linear_expression_array a;
    a.add_linear_expression(linear_expression());
    // two groups of three: {5, 1, 5} and {0, 2, 4}
    const size_t groups[] = {5, 1, 5, 0, 2, 4};
    // The indexes lie group after group in one flat list: 2 groups of 3, over 8 variables. The
    // sums are appended, so the expression already present stays at position 0 and the new ones
    // start at 1.
    a.append_index_sums(groups, 2, 3, 8, "sum(x)");
    ASSERT_EQ(a.size(), 3u);
    // A reference into the array, read only before the next append, which may move the elements.
    const linear_expression& first = a[1];
    EXPECT_STREQ(first.get_name().c_str(), "sum(x)");
    EXPECT_EQ(first.get_var_count(), 8u);
    EXPECT_EQ(first.get_linear_coefficients().get_cell_count(), 2u);
    EXPECT_EQ(first.get_var(1), 1.0);
    // Repeated indexes accumulate, 1 + 1 = 2, in one cell, while in `init_terms` a later pair
    // replaces the earlier one.
    EXPECT_EQ(first.get_var(5), 2.0);  // listed twice
    EXPECT_TRUE(first.is_border_free());
    EXPECT_EQ(first.get_ineq_type(), ineq_type::unknown);
    EXPECT_EQ(a[2].get_var(4), 1.0);
    EXPECT_EQ(a[2].get_linear_coefficients().get_cell_count(), 3u);
    a.append_index_sums(groups, 2, 0, 8, "empty");  // groups without members: empty sums
    ASSERT_EQ(a.size(), 5u);
    EXPECT_TRUE(a[4].is_empty());
    EXPECT_TRUE(nothing_logged());
}

TEST_F(LinearExpressionArray, BoundsFromNumbers) {
    linear_expression_array a;
    a.add_linear_expression(make("r0", 0, 1.0, ineq_type::unknown, -inf, inf, 2.0));
    a.add_linear_expression(make("r1", 1, 3.0, ineq_type::unknown, -inf, inf));
    const double values[] = {5.0, 6.0};

    struct bound_case {
        ineq_type type;
        double left0, right0, left1, right1;
    };
    const bound_case cases[] = {{ineq_type::less_equal, -inf, 5.0, -inf, 6.0},
                                {ineq_type::greater_equal, 5.0, inf, 6.0, inf},
                                {ineq_type::equality, 5.0, 5.0, 6.0, 6.0}};
    for (const bound_case& c : cases) {
        // Value `i` bounds expression `i`, and the type decides the side: less_equal sets the
        // right border, greater_equal the left, equality both. The result is a new array, so each
        // round starts from the same unbounded `a`.
        const linear_expression_array b = a.bound_new(values, 2, c.type);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].get_ineq_type(), c.type);
        EXPECT_EQ(b[0].get_left_border(), c.left0);
        EXPECT_EQ(b[0].get_right_border(), c.right0);
        EXPECT_EQ(b[1].get_left_border(), c.left1);
        EXPECT_EQ(b[1].get_right_border(), c.right1);
        EXPECT_EQ(b[0].get_constant(), 2.0);  // the terms and the constant stay
        EXPECT_EQ(b[1].get_var(1), 3.0);
        EXPECT_STREQ(b[1].get_name().c_str(), "r1");
        // Gives the first expression that already has a border on a side this type would set, or
        // `no_index` if there is none.
        EXPECT_EQ(a.find_bounded(c.type), bh::lp::no_index);
        EXPECT_EQ(b.find_bounded(c.type), 0u);
    }
    EXPECT_TRUE(a[0].is_border_free());  // the array itself is unchanged
    // An expression without any border is not a row, so the first one is reported.
    EXPECT_EQ(a.find_non_row(), 0u);

    // one value serves every item; a bound on one side only blocks that side
    const linear_expression_array upper = a.bound_new(values, 1, ineq_type::less_equal);
    EXPECT_EQ(upper[1].get_right_border(), 5.0);
    // An upper bound leaves the lower side open for greater_equal, but equality needs both sides
    // and is blocked.
    EXPECT_EQ(upper.find_bounded(ineq_type::greater_equal), bh::lp::no_index);
    EXPECT_EQ(upper.find_bounded(ineq_type::equality), 0u);
    EXPECT_EQ(upper.find_non_row(), bh::lp::no_index);

    // The count must be 1 or the array size. `values` holds two numbers, so a count of 3 has to be
    // refused before they are read. An objective is refused because it sets no border.
    EXPECT_TRUE(a.bound_new(values, 3, ineq_type::less_equal).is_empty());
    EXPECT_TRUE(a.bound_new(values, 2, ineq_type::objective).is_empty());
    // The type is printed as its number, 1 for less_equal and 3 for objective, so renumbering the
    // enumerators changes these texts.
    EXPECT_TRUE(logged({"bound_new: linear expression array size (2) != value count (3) or type 1",
                        "bound_new: linear expression array size (2) != value count (2) or type 3"},
                       bh::logs::error));

    EXPECT_EQ(a.find_nan(), bh::lp::no_index);
    linear_expression_array with_nan = a;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Appended behind the two expressions of `a`, so the search has to pass both and return index
    // 2.
    with_nan.add_linear_expression(make("n", 0, nan, ineq_type::unknown, -inf, inf));
    EXPECT_EQ(with_nan.find_nan(), 2u);

    // a side no value meets: lower +inf or upper -inf; open sides are no fault
    EXPECT_EQ(a.find_no_value(), bh::lp::no_index);
    EXPECT_EQ(upper.find_no_value(), bh::lp::no_index);
    // The pairs are (+inf, +inf), (-inf, -inf) and (+inf, 3). All must have one type for the list
    // to be deduced, hence 3.0 and not 3.
    for (const auto& [left, right] : {std::pair{inf, inf}, std::pair{-inf, -inf}, std::pair{inf, 3.0}}) {
        linear_expression_array empty_row = a;
        empty_row.add_linear_expression(make("e", 0, 1.0, ineq_type::equality, left, right));
        EXPECT_EQ(empty_row.find_no_value(), 2u);
    }
}

}  // namespace
