// Variable kinds, statuses and their bit sets; the artificial-bound problem.

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "lp/vorn/dual_model.h"
#include "lp/vorn/variables_info.h"
#include "support/log_capture.h"

namespace {

using bh::vorn::variable_status;
using bh::vorn::variable_type;
using bh::vorn::variables_info;
constexpr double inf = std::numeric_limits<double>::infinity();

// Matches by substring, so a test may quote just a fragment of a logged line. An empty list of
// messages gives false.
bool has(const std::vector<std::string>& msgs, const std::string& text) {
    for (const auto& m : msgs)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// Fills the bounds and derives the types from them, but sets no status: each caller goes on to
// call set_initial_statuses or to assign statuses itself. The check is EXPECT_TRUE because
// ASSERT_TRUE returns without a value and would not compile in a function that returns one.
variables_info with_bounds(const std::vector<std::pair<double, double>>& b) {
    variables_info v;
    v.resize(b.size());
    for (size_t j = 0; j < b.size(); ++j) {
        v.lower_bounds[j] = b[j].first;
        v.upper_bounds[j] = b[j].second;
    }
    EXPECT_TRUE(v.compute_all_variable_types());
    return v;
}

// The bit sets agree with the statuses and types, as every change keeps them.
void expect_bits_consistent(const variables_info& v) {
    for (size_t j = 0; j < v.size(); ++j) {
        const variable_status s = v.statuses[j];
        SCOPED_TRACE(j);
        // A free non-basic variable has both direction bits set, one at a bound has just the bit
        // pointing inwards, and basic and fixed ones have neither.
        EXPECT_EQ(v.is_basic.test(j), s == variable_status::basic);
        EXPECT_EQ(v.can_increase.test(j), s == variable_status::at_lower || s == variable_status::free);
        EXPECT_EQ(v.can_decrease.test(j), s == variable_status::at_upper || s == variable_status::free);
        EXPECT_EQ(v.is_movable.test(j), s != variable_status::basic && s != variable_status::fixed);
        // A basic variable must lose its boxed bit even when its type is boxed, as for [0, 1] once
        // it enters the basis. For a fixed status the bit is deliberately not checked here.
        if (s == variable_status::basic) {
            EXPECT_FALSE(v.is_boxed_non_basic.test(j));
        } else if (s != variable_status::fixed) {
            EXPECT_EQ(v.is_boxed_non_basic.test(j), v.types[j] == variable_type::boxed);
        }
    }
}

// The three boxed rows pin how the starting bound is picked: the one nearer zero wins, so [-5, 3]
// starts at its upper bound 3 and [-3, 5] at its lower bound -3. The tie [-4, 4] goes to the upper
// bound.
TEST(VornVariablesInfo, TypesAndInitialStatuses) {
    struct row {
        double l, u;
        variable_type type;
        variable_status status;
    } table[] = {
        {-inf, inf, variable_type::free, variable_status::free},
        {0, inf, variable_type::lower_bounded, variable_status::at_lower},
        {-inf, 2, variable_type::upper_bounded, variable_status::at_upper},
        {-5, 3, variable_type::boxed, variable_status::at_upper},
        {-3, 5, variable_type::boxed, variable_status::at_lower},
        {-4, 4, variable_type::boxed, variable_status::at_upper},
        {7, 7, variable_type::fixed, variable_status::fixed},
    };
    std::vector<std::pair<double, double>> b;
    for (const auto& r : table) b.push_back({r.l, r.u});
    variables_info v = with_bounds(b);
    v.set_initial_statuses();
    for (size_t j = 0; j < b.size(); ++j) {
        EXPECT_EQ(v.types[j], table[j].type) << j;
        EXPECT_EQ(v.statuses[j], table[j].status) << j;
    }
    expect_bits_consistent(v);
    // Column 3 is the box [-5, 3], so its range is 3 - (-5) = 8.
    EXPECT_EQ(v.get_bound_ranges()[3], 8.0);

    bh::testing::log_capture capture;
    // Crosses the bounds of column 1 alone and recomputes just that index. The call has to return
    // false and log both values, printed with six decimals.
    v.lower_bounds[1] = 3.0;
    v.upper_bounds[1] = 1.0;
    EXPECT_FALSE(v.compute_variable_types({1}));
    EXPECT_TRUE(has(capture.messages(), "Variable lower bounds should (3.000000) be smaller than variable upper "
                                         "bounds (1.000000)!"));
}

// One column and three rows give four variables: index 0 is the column, and row i gets index 1 +
// i. A logical variable takes its row's sides negated and swapped, so row 2 with [1, 6] becomes
// [-6, -1] at index 3, and the equality row at 4 becomes fixed at -4.
TEST(VornVariablesInfo, LogicalBoundsFromTheRows) {
    auto model = std::make_shared<bh::vorn::dual_model>();
    ASSERT_TRUE(model->assign_from([] {
        bh::lp::lp_model m;
        m.init_memory(3, 1, true);
        m.set_lower_limit(0, -inf);
        m.set_upper_limit(0, inf);
        m.set_left_border(0, -inf);
        m.set_right_border(0, inf);
        m.set_left_border(1, 4);
        m.set_right_border(1, 4);
        m.set_left_border(2, 1);
        m.set_right_border(2, 6);
        return m;
    }()));
    variables_info v;
    ASSERT_TRUE(v.initialize(model));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v.types[0], variable_type::free);
    EXPECT_EQ(v.types[1], variable_type::free);  // a row without sides
    EXPECT_EQ(v.types[2], variable_type::fixed);
    EXPECT_EQ(v.lower_bounds[2], -4.0);
    EXPECT_EQ(v.lower_bounds[3], -6.0);
    EXPECT_EQ(v.upper_bounds[3], -1.0);
}

TEST(VornVariablesInfo, StatusChangesKeepTheBitSets) {
    // One variable of each kind: boxed, lower-bounded, free and fixed.
    variables_info v = with_bounds({{0, 1}, {0, inf}, {-inf, inf}, {2, 2}});
    v.set_initial_statuses();
    ASSERT_TRUE(v.update_to_basic_status({0, 2}));
    expect_bits_consistent(v);
    EXPECT_EQ(v.is_basic.count(), 2u);
    ASSERT_TRUE(v.update_to_non_basic_status({0}, variable_status::at_upper));
    expect_bits_consistent(v);
    // Leaving the basis has to restore the boxed bit that entering it had cleared.
    EXPECT_TRUE(v.is_boxed_non_basic.test(0));
    // The list form pairs by position: variable 2 becomes free and variable 1 at_lower. The
    // indices need not be in ascending order.
    ASSERT_TRUE(v.update_to_non_basic_status({2, 1}, {variable_status::free, variable_status::at_lower}));
    expect_bits_consistent(v);

    bh::testing::log_capture capture;
    // A copy of the statuses, to show that the four refused calls below leave them as they were.
    const auto before = v.statuses;
    EXPECT_FALSE(v.update_to_non_basic_status({}, variable_status::at_lower));
    EXPECT_FALSE(v.update_to_non_basic_status({1}, variable_status::basic));
    // The vector type is spelled out because a bare one-element brace would also initialise a
    // single variable_status and so select the other overload.
    EXPECT_FALSE(v.update_to_non_basic_status({1, 2}, std::vector<variable_status>{variable_status::at_lower}));
    EXPECT_FALSE(v.update_to_basic_status({}));
    EXPECT_EQ(v.statuses, before);
    // The list form applies the entries before a basic one.
    EXPECT_FALSE(v.update_to_non_basic_status({0, 1}, {variable_status::at_lower, variable_status::basic}));
    // Variable 0 was at_upper before the failed call, so at_lower here shows that its entry was
    // applied and not rolled back.
    EXPECT_EQ(v.statuses[0], variable_status::at_lower);
    const auto msgs = capture.messages();
    // The two refusals of basic differ in wording, and neither text contains the other, so both
    // messages must have been logged.
    EXPECT_TRUE(has(msgs, "Variable status to be set must not be <basic>!"));
    EXPECT_TRUE(has(msgs, "Number of variables (2) must match number of statuses (1)!"));
    EXPECT_TRUE(has(msgs, "Variable status for update to be set must not be <basic>!"));
}

TEST(VornVariablesInfo, NormalizeStatuses) {
    // at upper of an infinite bound, at lower of equal bounds, free with bounds.
    variables_info v = with_bounds({{0, inf}, {3, 3}, {-1, 2}, {-inf, inf}, {0, 5}});
    // Assigning statuses directly leaves the bit sets behind; normalize_statuses must rebuild them
    // as well as correct the statuses, which the last check of this test covers.
    v.statuses = {variable_status::at_upper, variable_status::at_lower, variable_status::free,
                  variable_status::at_lower, variable_status::basic};
    v.normalize_statuses();
    EXPECT_EQ(v.statuses[0], variable_status::at_lower);
    EXPECT_EQ(v.statuses[1], variable_status::fixed);
    // For a free status on the box [-1, 2] the bound nearer zero is taken, here the lower one.
    EXPECT_EQ(v.statuses[2], variable_status::at_lower);
    EXPECT_EQ(v.statuses[3], variable_status::free);
    EXPECT_EQ(v.statuses[4], variable_status::basic);
    expect_bits_consistent(v);
}

// Phase one replaces the bounds by kind: free becomes [-1000, 1000], lower-bounded [0, 1],
// upper-bounded [-1, 0], and boxed or fixed [0, 0]. The reduced cost then picks the bound: d = 1
// puts variable 0 at its lower bound, d = -1 puts variable 1 at its upper bound.
TEST(VornVariablesInfo, DualPhaseOneBoundsAndBack) {
    variables_info v = with_bounds({{-inf, inf}, {0, inf}, {-inf, 0}, {1, 4}, {2, 2}, {0, inf}});
    v.set_initial_statuses();
    ASSERT_TRUE(v.update_to_basic_status({5}));
    // auto makes copies here, not references, so the original bounds survive the transformation
    // for the comparison at the end.
    const auto lo = v.lower_bounds, up = v.upper_bounds;
    const std::vector<double> d = {1.0, -1.0, 0.0, -2.0, 0.0, 0.0};
    ASSERT_TRUE(v.transform_to_dual_phase_one_problem(1e-9, d));
    EXPECT_EQ(v.lower_bounds[0], -1000.0);
    EXPECT_EQ(v.upper_bounds[0], 1000.0);
    EXPECT_EQ(v.statuses[0], variable_status::at_lower);
    EXPECT_EQ(v.upper_bounds[1], 1.0);
    EXPECT_EQ(v.statuses[1], variable_status::at_upper);
    EXPECT_EQ(v.lower_bounds[2], -1.0);
    // The reduced cost of -2 has no say for variable 3, since both of its artificial bounds are
    // zero.
    EXPECT_EQ(v.types[3], variable_type::fixed);
    EXPECT_EQ(v.statuses[3], variable_status::fixed);
    // A basic lower-bounded variable loses its non-zero artificial bound.
    EXPECT_EQ(v.lower_bounds[5], 0.0);
    EXPECT_EQ(v.upper_bounds[5], inf);
    expect_bits_consistent(v);
    // Entering the basis in phase one: [0, 1] becomes [0, inf], [0, 0] stays.
    ASSERT_TRUE(v.update_to_basic_status({1, 3}));
    EXPECT_EQ(v.upper_bounds[1], inf);
    EXPECT_EQ(v.upper_bounds[3], 0.0);

    bh::testing::log_capture capture;
    EXPECT_FALSE(v.transform_to_dual_phase_one_problem(1e-9, d));
    EXPECT_TRUE(has(capture.messages(), "Task was previously transformed for phase one!"));
    ASSERT_TRUE(v.transform_to_original_problem(1e-9, d));
    // Restoring also has to undo the change made to variable 1 when it entered the basis during
    // phase one.
    EXPECT_EQ(v.lower_bounds, lo);
    EXPECT_EQ(v.upper_bounds, up);
    EXPECT_EQ(v.types[3], variable_type::boxed);
    // The two transformations must alternate: a second one in the same direction is refused and
    // logged.
    EXPECT_FALSE(v.transform_to_original_problem(1e-9, d));
    EXPECT_TRUE(has(capture.messages(), "Task was not previously transformed for phase one!"));
}

}  // namespace
