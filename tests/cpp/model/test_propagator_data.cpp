/*
 * Pins how propagator_data takes in, keeps and clears linear expressions, and what the clause
 * stores hand out as their own instance. A shared helper builds one expression with or without
 * terms; the cases pass it to add_linear_expression, then read back the count, the stored copies
 * and the captured log. The fixture base supplies the log checks.
 */
#include <gtest/gtest.h>

#include <memory>

#include "model/cnf_storage.h"
#include "model/propagator_data.h"
#include "support/log_capture.h"

namespace {

using bh::lp::ineq_type;
using bh::lp::linear_expression;
using bh::sat::propagator_data;

// The terms sit on variables 0 and 3, which leaves a gap at 1 and 2. A later read of variable 1
// therefore gives 0.0 unless something wrote to it.
linear_expression make_expression(const char* name, bool with_terms) {
    linear_expression e(name, ineq_type::less_equal, -1.0, 2.0);
    if (with_terms) {
        e.set_var(0, 1.0);
        e.set_var(3, -2.0);
    }
    return e;
}

class PropagatorData : public bh::testing::log_capture_test {};

TEST_F(PropagatorData, RefusesEmptyAndNamelessExpressions) {
    propagator_data data;
    EXPECT_FALSE(data.add_linear_expression(make_expression("", true)));
    EXPECT_TRUE(logged({"Unable to add linear expression to propagator data: linear expression name is empty."},
                       bh::logs::warning));
    EXPECT_FALSE(data.add_linear_expression(make_expression("c1", false)));
    EXPECT_TRUE(logged({"Unable to add linear expression to propagator data: linear expression is empty."},
                       bh::logs::warning));
    // Terms with a variable count of 0 are empty too.
    linear_expression zero_count = make_expression("c2", true);
    zero_count.set_var_count(0);
    EXPECT_FALSE(data.add_linear_expression(zero_count));
    EXPECT_TRUE(logged({"Unable to add linear expression to propagator data: linear expression is empty."},
                       bh::logs::warning));
    // The three refusals above must leave the container as it was.
    EXPECT_EQ(data.get_linear_expression_count(), 0u);
    // An empty name is the first test only when there are terms.
    EXPECT_FALSE(data.add_linear_expression(make_expression("", false)));
    EXPECT_TRUE(logged({"Unable to add linear expression to propagator data: linear expression is empty."},
                       bh::logs::warning));
}

TEST_F(PropagatorData, KeepsCopiesAsAdded) {
    propagator_data data;
    linear_expression e = make_expression("c1", true);
    e.set_constant(4.5);
    ASSERT_TRUE(data.add_linear_expression(e));
    // The same name goes in twice on purpose: there is no duplicate check, so the count becomes 2.
    ASSERT_TRUE(data.add_linear_expression(e));
    e.set_var(1, 7.0);  // the stored copies do not follow
    EXPECT_TRUE(nothing_logged());
    ASSERT_EQ(data.get_linear_expression_count(), 2u);
    const linear_expression& stored = data.get_linear_expressions()[1];
    EXPECT_STREQ(stored.get_name().c_str(), "c1");
    EXPECT_EQ(stored.get_var(3), -2.0);
    EXPECT_EQ(stored.get_var(1), 0.0);
    EXPECT_EQ(stored.get_constant(), 4.5);
    EXPECT_EQ(stored.get_left_border(), -1.0);
    EXPECT_EQ(stored.get_right_border(), 2.0);
    EXPECT_EQ(stored.get_ineq_type(), ineq_type::less_equal);

    // Taken before the clear, so its count of 2 afterwards shows that it does not share the
    // expressions with data.
    propagator_data copy = data;
    const size_t capacity = data.get_linear_expressions().capacity();
    data.clear_linear_expressions();
    EXPECT_EQ(data.get_linear_expression_count(), 0u);
    // Clearing drops the expressions but keeps the vector's memory for the next fill.
    EXPECT_EQ(data.get_linear_expressions().capacity(), capacity);
    EXPECT_EQ(copy.get_linear_expression_count(), 2u);
}

TEST_F(PropagatorData, EachStoreStartsWithItsOwn) {
    bh::sat::cnf_storage store;
    auto first = store.get_propagator_data();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->add_linear_expression(make_expression("c1", true)));
    // Built from a store that already holds one expression. That expression is not carried over:
    // the new store reports 0 while the old one still reports 1.
    bh::sat::wcnf_storage weighted(store);
    ASSERT_NE(weighted.get_propagator_data(), nullptr);
    EXPECT_EQ(weighted.get_propagator_data()->get_linear_expression_count(), 0u);
    EXPECT_EQ(store.get_propagator_data()->get_linear_expression_count(), 1u);
}

}  // namespace
