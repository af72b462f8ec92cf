/*
 * Checks how linear programming solutions are stored, attached to a model, verified, reported as
 * statistics and written to a .sol file. Most model tests follow one path: store_builder fills an
 * lp_storage, model() binds an lp_model to it, set_solution attaches values, and the verification,
 * statistics or file call is then checked by its result and its log text. The builder and the
 * model share one storage object, so a test can alter the storage after the model is built and see
 * the model react. The fixtures derive from log_capture_test, whose captured messages are taken
 * out between cases so that one case does not answer for another.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "model/lp_model.h"
#include "model/lp_solution.h"
#include "support/log_capture.h"

namespace {

using bh::logs::error;
using bh::logs::info;
using bh::logs::notice;
using bh::logs::warning;
using bh::lp::ineq_type;
using bh::lp::lp_model;
using bh::lp::lp_solution;
using bh::lp::lp_solution_info;
using bh::lp::lp_storage;
using bh::lp::var_type;
using vec = bh::math::vec_t<double>;

// Stands for an absent bound in columns and rows, and is also the objective value of a solution
// that has none yet.
constexpr double inf = std::numeric_limits<double>::infinity();

vec make_vec(const std::vector<double>& values) {
    vec v;
    v.set_data(values);
    return v;
}

// Copies into a std::vector so that whole solutions can be compared with EXPECT_EQ against a
// literal list.
std::vector<double> items(const vec& v) { return std::vector<double>(v.begin(), v.end()); }

lp_solution make_solution(const std::vector<double>& x, double objective, bool valid) {
    lp_solution s;
    s.set_full_x(make_vec(x));
    s.set_objective_value(objective);
    // Must come after set_full_x, which raises the valid flag by itself; set earlier, a requested
    // false would be overwritten with true.
    s.set_valid(valid);
    return s;
}

// --- solution values --------------------------------------------------------------------------

TEST(LpSolution, Validity) {
    struct validity_case {
        std::vector<double> x;
        double objective;
        bool flag;
        bool valid;
    };
    // is_valid needs three things at once: the flag, at least one value, and an objective other
    // than +inf. Only +inf means "no objective", so -inf and NaN both pass, as the fifth and last
    // cases show.
    const validity_case cases[] = {
        {{1, 2, 3}, 5, true, true},
        {{1, 2, 3}, inf, true, false},
        {{}, 5, true, false},
        {{1, 2, 3}, 5, false, false},
        {{1}, -inf, true, true},
        {{1}, std::nan(""), true, true},
    };
    for (const validity_case& c : cases)
        EXPECT_EQ(make_solution(c.x, c.objective, c.flag).is_valid(), c.valid) << c.x.size() << " " << c.objective;

    lp_solution fresh;
    EXPECT_EQ(fresh.get_x_size(), 0u);
    EXPECT_EQ(fresh.get_objective_value(), inf);
    EXPECT_FALSE(fresh.get_valid());
    fresh.set_full_x(make_vec({1, 2}));
    // get_valid reads only the flag, which set_full_x has just raised, while is_valid also looks
    // at the objective. The two therefore differ here until the objective leaves +inf.
    EXPECT_TRUE(fresh.get_valid());
    EXPECT_FALSE(fresh.is_valid());  // no objective value yet
    fresh.set_objective_value(0);
    EXPECT_TRUE(fresh.is_valid());
}

TEST(LpSolution, ValuesAndSizes) {
    lp_solution s = make_solution({1, 2, 3}, 7, true);
    // Shrinking drops the tail for good: growing again to 5 fills with zeros and does not bring
    // the old 3 back. Neither step touches the flag or the objective.
    s.resize_x(2);
    EXPECT_EQ(items(s.get_full_x()), (std::vector<double>{1, 2}));
    s.resize_x(5);
    EXPECT_EQ(items(s.get_full_x()), (std::vector<double>{1, 2, 0, 0, 0}));
    EXPECT_TRUE(s.is_valid());
    EXPECT_EQ(s.get_objective_value(), 7.0);
    // add_x and mul_x return the updated element: 2 + 3 = 5, then 5 * 2 = 10.
    EXPECT_EQ(s.add_x(1, 3), 5.0);
    EXPECT_EQ(s.mul_x(1, 2), 10.0);
    s.set_x(4, -1);
    EXPECT_EQ(s.get_x(4), -1.0);

    lp_solution copy;
    copy.set(s);
    EXPECT_EQ(items(copy.get_full_x()), items(s.get_full_x()));
    EXPECT_TRUE(copy.is_valid());
    // Unlike resize_x, init discards everything: the values become zeros, the flag drops and the
    // objective goes back to +inf.
    copy.init(2);
    EXPECT_EQ(items(copy.get_full_x()), (std::vector<double>{0, 0}));
    EXPECT_FALSE(copy.get_valid());
    EXPECT_EQ(copy.get_objective_value(), inf);
    s.clear();
    EXPECT_EQ(s.get_x_size(), 0u);
    EXPECT_FALSE(s.get_valid());

    // The count uses a tolerance rather than an exact comparison with zero: 1e-17 counts as zero,
    // so only -3 is left.
    EXPECT_EQ(make_solution({0, 1e-17, -3}, 0, true).calc_non_zero_x_count(), 1u);
}

TEST(LpSolutionInfo, TextAndReset) {
    lp_solution_info info;
    EXPECT_STREQ(info.to_string().c_str(), "result_status = 0 (UNKNOWN); solving_time = 0.000 (sec); solve_gap = +inf; "
                                           "dual_bound = -inf; total_LP_iters = 0");
    info.result_status = bh::result_status::optimum;
    info.solving_time = 1.23456;
    info.solve_gap = 0.5;
    info.dual_bound = 2;
    info.total_iterations = 17;
    EXPECT_STREQ(info.to_string().c_str(), "result_status = 30 (OPTIMUM); solving_time = 1.235 (sec); solve_gap = "
                                           "0.500000000; dual_bound = 2; total_LP_iters = 17");
    lp_solution_info copy;
    copy.set(info);
    EXPECT_EQ(copy.total_iterations, 17u);
    // The neutral values are the widest ones: a gap of +inf and a dual bound of -inf, so a reset
    // record claims nothing about the quality of a solution.
    copy.reset();
    EXPECT_EQ(copy.result_status, bh::result_status::unknown);
    EXPECT_EQ(copy.solve_gap, inf);
    EXPECT_EQ(copy.dual_bound, -inf);
}

// --- the model's solution -----------------------------------------------------------------------

// Columns x, y (and optionally more); the rows and cells given.
struct store_builder {
    // Copies of the builder share this storage. That is what makes "auto b =
    // store_builder().col(...)" work: the chained call returns a reference to a temporary, b is
    // copied from it, and the storage lives on through the shared pointer.
    std::shared_ptr<lp_storage> store = std::make_shared<lp_storage>();

    store_builder& col(const char* name, double lower, double upper, var_type type = var_type::floating) {
        const size_t j = store->add_var(name);
        store->col_info(j).set_var_type(type);
        store->set_var_bound_info(j, lower, upper);
        return *this;
    }
    // Each cell is a pair of column index and coefficient, where the index is the order in which
    // col() was called, starting at 0.
    store_builder& row(const char* name, ineq_type type, double left, double right,
                       const std::vector<std::pair<size_t, double>>& cells) {
        const size_t i = store->add_row_info(type, name);
        store->set_row_borders(i, left, right);
        for (const auto& [j, v] : cells) store->add_cell(i, j, v);
        return *this;
    }
    // Coefficients go to the columns from index 0 on. The list may be shorter than the number of
    // columns, as in tests that pass {1} for a model of x and y.
    store_builder& objective(const std::vector<double>& c) {
        for (size_t j = 0; j < c.size(); ++j) store->add_objective_item(j, c[j]);
        store->update_objective_size(c.size());
        return *this;
    }
    lp_model model() {
        store->set_model_name("m1");
        lp_model m;
        // EXPECT and not ASSERT, because the fatal gtest macros return without a value and so
        // cannot be used in a function that returns a model.
        EXPECT_TRUE(m.init_from_storage(store, false));
        return m;
    }
};

// Adds nothing to the base; it gives these tests a suite name of their own and access to logged,
// take_messages and services.
class LpModelSolution : public bh::testing::log_capture_test {};

// The objective is (linear part + offset) * scale. For x = (1, 1) that is (1 + 2 + 3) * 2 = 12,
// and for (2, 0) it is (2 + 3) * 2 = 10.
TEST_F(LpModelSolution, SetSolutionWithRecalculation) {
    auto b = store_builder().col("x", 0, inf).col("y", 0, inf);
    b.row("r", ineq_type::less_equal, -inf, 4, {{0, 1}, {1, 1}}).objective({1, 2});
    b.store->set_objective_offset(3);
    b.store->set_objective_scale_factor(2);
    lp_model m = b.model();

    // With recalculation the incoming objective and flag do not matter: +inf and false are
    // replaced by the computed 12 and a valid state.
    ASSERT_TRUE(m.set_solution(make_solution({1, 1}, inf, false), true));
    EXPECT_EQ(m.get_objective_value(), 12.0);
    EXPECT_TRUE(m.is_solution_valid());
    EXPECT_EQ(m.calc_own_objective_value(), 12.0);
    EXPECT_EQ(m.calc_objective_value(make_vec({2, 0})), 10.0);

    // The size is checked in the recalculating mode too, so three values for two columns are
    // refused.
    EXPECT_FALSE(m.set_solution(make_solution({1, 1, 1}, 5, true), true));
    EXPECT_TRUE(logged({"LP solution X count (3) != model vars (2)"}, error));

    // Without recalculation only a valid solution is taken.
    EXPECT_FALSE(m.set_solution(make_solution({0, 4}, inf, true), false));
    EXPECT_TRUE(logged({"LP solution is invalid: obj_value = +inf; {all X count = 2; non-zero X count = 1}; valid = "
                        "false"},
                       error));
    // The refused solution has left the earlier one in place.
    EXPECT_EQ(m.get_objective_value(), 12.0);
    // The given objective is taken as it stands: 99 is kept, although the model's own formula
    // would give (8 + 3) * 2 = 22.
    ASSERT_TRUE(m.set_solution(make_solution({0, 4}, 99, true), false));
    EXPECT_EQ(m.get_objective_value(), 99.0);

    // fill_solution takes bare values, computes the objective itself, here (0.5 + 3) * 2 = 7, and
    // marks the result valid.
    EXPECT_TRUE(m.fill_solution(make_vec({0.5, 0})));
    EXPECT_EQ(m.get_objective_value(), 7.0);
    EXPECT_TRUE(m.get_solution().get_valid());
    EXPECT_FALSE(m.fill_solution(make_vec({1})));
    EXPECT_TRUE(logged({"LP solution X count (1) != model vars (2) during filling of solution."}, error));

    m.reset_solution();
    EXPECT_FALSE(m.is_solution_valid());
    // A reset keeps one slot per model variable, set to zero. The next line relies on this: adding
    // 2.5 to x[1] gives exactly 2.5.
    EXPECT_EQ(m.get_solution().get_x_size(), 2u);
    EXPECT_EQ(m.add_solution_x(1, 2.5), 2.5);
}

TEST_F(LpModelSolution, QuadraticPartCountsEachCellOnce) {
    struct quad_case {
        size_t row, col;
        double expected;
    };
    // With x = (2, 3) and a coefficient of 4 the terms are 4 * 3 * 2 = 24, 4 * 2 * 2 = 16 and 4 *
    // 3 * 3 = 36. There is no factor of one half on the diagonal and no doubling off it, so a cell
    // stands for its whole product.
    const quad_case cases[] = {{1, 0, 24}, {0, 0, 16}, {1, 1, 36}};
    for (const quad_case& c : cases) {
        auto b = store_builder().col("x", 0, inf).col("y", 0, inf);
        b.row("r", ineq_type::less_equal, -inf, 4, {{0, 1}}).objective({1});
        b.store->init_objective_quad(2);
        b.store->set_objective_quad_item(c.row, c.col, 4);
        lp_model m = b.model();
        EXPECT_EQ(m.calc_objective_quad_part(make_solution({2, 3}, 0, true)), c.expected);
        // The linear term adds 2; there is no offset.
        EXPECT_EQ(m.calc_objective_value(make_vec({2, 3})), c.expected + 2);
    }
    lp_model m = store_builder().col("x", 0, inf).row("r", ineq_type::less_equal, -inf, 1, {{0, 1}}).objective({1}).model();
    // A size mismatch yields 0, the same number as an absent quadratic part; only the logged error
    // tells the two apart.
    EXPECT_EQ(m.calc_objective_quad_part(make_solution({1, 2}, 0, true)), 0.0);
    EXPECT_TRUE(logged({"LP solution X count (2) != model vars (1) (for quad part of objective function)"}, error));
}

TEST_F(LpModelSolution, InputSolutionReachesTheStore) {
    auto b = store_builder().col("x", 0, inf).col("y", 0, inf);
    lp_model m = b.row("r", ineq_type::less_equal, -inf, 4, {{0, 1}}).objective({1}).model();
    EXPECT_FALSE(m.set_input_solution(make_solution({1}, 1, true)));
    EXPECT_TRUE(logged({"Input LP solution X count (1) != model vars (2)"}, error));
    ASSERT_TRUE(m.set_input_solution(make_solution({1, 2}, 1, true)));
    EXPECT_EQ(items(m.get_input_solution().get_full_x()), (std::vector<double>{1, 2}));
    // The model passes the input solution on to the shared storage, so it can be read there
    // without going through the model.
    EXPECT_EQ(items(b.store->get_input_solution().get_full_x()), (std::vector<double>{1, 2}));
}

// --- verification ------------------------------------------------------------------------------------

TEST_F(LpModelSolution, RowToleranceDependsOnTheObjectiveValue) {
    // x <= 1 and x = 1.
    auto b = store_builder().col("x", -inf, inf);
    // The column has no bounds, so only the two rows can fail. Both limit the same x at 1, which
    // lets one value show how the inequality and the equality differ in tolerance.
    b.row("le", ineq_type::less_equal, -inf, 1, {{0, 1}}).row("eq", ineq_type::equality, 1, 1, {{0, 1}});
    lp_model m = b.objective({0}).model();

    struct tolerance_case {
        double x, objective;
        bool ok;
        std::vector<std::string> warnings;
    };
    // At objective 0 an excess of 5e-7 breaks only the inequality, whose tolerance is then tighter
    // than the equality's. At objective 1000 the inequality accepts even 2e-6, while the equality
    // now fails. The log prints few digits, so a violating 1.0000005 appears as 1 next to its
    // limit 1.
    const tolerance_case cases[] = {
        {1 + 5e-9, 0, true, {}},
        {1 + 5e-7, 0, false,
         {"row   0: left (        -inf) <= row_res (           1) <= right (           1) \t <--- boundaries violation:  "
          "right;\t row_name <le>",
          "Verification of equation bounds failed: invalid rows = 1"}},
        {1 + 5e-7, 1000, true, {}},
        // an objective of round-off size keeps the tolerance of an objective 0
        {1 + 5e-9, 1e-14, true, {}},
        {1 + 5e-9, -0.5, true, {}},
        {1 + 2e-6, 1000, false,
         {"row   1: left (           1) <= row_res (           1) <= right (           1) \t <--- boundaries violation: "
          "left right;\t row_name <eq>",
          "Verification of equation bounds failed: invalid rows = 1"}},
    };
    for (const tolerance_case& c : cases) {
        // Recalculation has to stay off: the only cost coefficient is 0, so a computed objective
        // would be 0 in each case and the value under test would be lost.
        ASSERT_TRUE(m.set_solution(make_solution({c.x}, c.objective, true), false));
        // The tolerance is passed as a negative number on purpose to show that its sign does not
        // make the check stricter: an excess of 5e-7 still holds at objective 1000.
        EXPECT_EQ(m.solution_verification(true, -1e-6), c.ok) << c.x << " " << c.objective;
        EXPECT_TRUE(logged(c.warnings, warning)) << c.x << " " << c.objective;
        // Empties the captured log, so that the next case is judged by its own warnings.
        take_messages();
    }
    ASSERT_TRUE(m.set_solution(make_solution({1}, 0, true), false));
    EXPECT_TRUE(m.solution_verification(false, 1e-6));
    EXPECT_TRUE(logged({"solution verify : successful. Variable limits = 1 (columns); equation bounds = 2 (rows)"}));
}

TEST_F(LpModelSolution, IntegralityFailuresCount) {
    auto b = store_builder().col("x", 0, 10).col("n", 0, 10, var_type::integer).col("b", 0, 1, var_type::binary);
    b.row("r", ineq_type::less_equal, -inf, 30, {{0, 1}, {1, 1}, {2, 1}});
    lp_model m = b.objective({1, 1, 1}).model();

    struct integrality_case {
        std::vector<double> x;
        bool ok;
        std::vector<std::string> warnings;
    };
    // The tolerance is 1e-6: 2.9999999 and 3.0000001 count as 3, and 1e-7 counts as a binary 0.
    // The fourth case breaks two variables in different ways, n by its lower bound though it is
    // integral and b by its type, and the total is 2. The row limit of 30 is never reached, so the
    // failures come from the variables alone.
    const integrality_case cases[] = {
        {{0.5, 2.9999999, 1}, true, {}},
        {{0.5, 3.0000001, 1e-7}, true, {}},
        {{0.5, 2.5, 1},
         false,
         {"var   1: x (         2.5 = 2.500000000000) is not integer (integral) variable; eps = 0.000001 \t <--- "
          "failed",
          "Verification of variable limits failed: invalid vars = 1"}},
        {{0.5, -2, 0.5},
         false,
         {"var   1: lower (           0) <= x (          -2) \t <--- failed",
          "var   2: x (         0.5) is not binary (boolean) variable \t <--- failed",
          "Verification of variable limits failed: invalid vars = 2"}},
        {{11, 3, 1},
         false,
         {"var   0: x (          11) <= upper (          10) \t <--- failed",
          "Verification of variable limits failed: invalid vars = 1"}},
    };
    for (const integrality_case& c : cases) {
        ASSERT_TRUE(m.set_solution(make_solution(c.x, 1, true), false));
        EXPECT_EQ(m.solution_verification(true, 1e-6), c.ok) << c.x[1];
        EXPECT_TRUE(logged(c.warnings, warning)) << c.x[1];
        take_messages();
    }
}

TEST_F(LpModelSolution, RangedEqualityRowHoldsAnywhereInItsRange) {
    auto b = store_builder().col("x", 0, 10);
    b.row("r", ineq_type::equality, 4, 6, {{0, 1}});
    lp_model m = b.objective({1}).model();
    // The column allows 0 to 10, so 3.9 and 6.1 can be rejected only by the row. An equality with
    // different borders accepts the whole interval, both ends included.
    const std::pair<double, bool> cases[] = {{4, true}, {5, true}, {6, true}, {3.9, false}, {6.1, false}};
    for (const auto& [x, ok] : cases) {
        ASSERT_TRUE(m.set_solution(make_solution({x}, 1, true), false));
        EXPECT_EQ(m.solution_verification(true, 1e-6), ok) << x;
        take_messages();
    }
}

TEST_F(LpModelSolution, RowsOfHugeTermsHoldToAShareOfTheirSize) {
    // x - y against 0 at x = 1e19: the sum of terms of 1e19 off by its rounding (2048) or by 1e12, as a <= row,
    // an equality and a ranged equality [0, 1].
    struct row_case {
        const char* name;
        ineq_type type;
        double left, right;
    };
    const row_case rows[] = {{"le", ineq_type::less_equal, -inf, 0},
                             {"eq", ineq_type::equality, 0, 0},
                             {"range", ineq_type::equality, 0, 1}};
    // Doubles near 1e19 lie 2048 apart, so that sum is a single rounding step and each row type
    // must accept it. An offset of 1e12 is only 1e-7 of the terms, yet it is a real violation.
    // With a negative sum the inequality holds by its direction, while both equalities fail. The
    // flags follow the order of the rows above.
    const std::pair<double, std::array<bool, 3>> points[] = {
        {2048, {true, true, true}}, {-1e12, {true, false, false}}, {1e12, {false, false, false}}};
    for (size_t r = 0; r < 3; ++r) {
        auto b = store_builder().col("x", -inf, inf).col("y", -inf, inf);
        b.row(rows[r].name, rows[r].type, rows[r].left, rows[r].right, {{0, 1}, {1, -1}});
        lp_model m = b.objective({0, 0}).model();
        for (const auto& [sum, ok] : points) {
            // Both 1e19 and 1e19 - sum are exact doubles for these sums, so x - y gives back
            // exactly the sum named in the case.
            ASSERT_TRUE(m.set_solution(make_solution({1e19, 1e19 - sum}, 0, true), false));
            EXPECT_EQ(m.solution_verification(true, 1e-6), ok[r]) << rows[r].name << " " << sum;
            take_messages();
        }
    }
}

TEST_F(LpModelSolution, VerificationRefusals) {
    auto b = store_builder().col("x", 0, 10);
    // A row of the objective type is reported as violated on both sides even with infinite
    // borders, so the failure comes from its type and not from its value.
    b.row("obj", ineq_type::objective, -inf, inf, {{0, 1}});
    lp_model m = b.objective({1}).model();
    EXPECT_FALSE(m.solution_verification(true, 1e-6));
    EXPECT_TRUE(logged({"LP solution is invalid during verification. Model name = <m1>; objective value = +inf"}));

    ASSERT_TRUE(m.set_solution(make_solution({1}, 1, true), false));
    EXPECT_FALSE(m.solution_verification(true, 1e-6));
    EXPECT_TRUE(logged({"row   0: left (        -inf) <= row_res (           1) <= right (         inf) \t <--- "
                        "boundaries violation: left right;\t row_name <obj>",
                        "Verification of equation bounds failed: invalid rows = 1"}));

    // This model has memory for one row and one column but was never bound to a storage, which
    // verification needs for the limits.
    lp_model bare;
    ASSERT_TRUE(bare.init_memory(1, 1, false));
    EXPECT_FALSE(bare.solution_verification(true, 1e-6));
    EXPECT_TRUE(logged({"LP storage for solution verification is null."}));
}

// --- statistics ---------------------------------------------------------------------------------------

TEST_F(LpModelSolution, OutputStatistics) {
    auto b = store_builder().col("x", 0, inf).col("y", 0, inf);
    lp_model m = b.row("r", ineq_type::less_equal, -inf, 4, {{0, 1}}).objective({1, 1}).model();
    ASSERT_TRUE(m.set_solution(make_solution({0, 2}, 2, true), false));
    // solve_gap is left at its default +inf, which is why its key is expected to be missing from
    // the statistics further down.
    lp_solution_info figures;
    figures.result_status = bh::result_status::optimum;
    figures.solving_time = 0.25;
    figures.dual_bound = 1.5;
    figures.total_iterations = 9;
    m.set_solution_info(figures);
    ASSERT_TRUE(m.save_output_statistics("vorn"));

    const bh::stat::stat_unit& unit = services().profiler.get_stat_unit("vorn");
    EXPECT_EQ(unit.text_values.at(bh::stat::key_algorithm_name), "vorn");
    EXPECT_EQ(unit.int_values.at(bh::stat::key_solution_nz_x), 1);
    // Figures that do not exist are left out instead of being stored as zero: no input solution
    // was set here, so its count has no entry.
    EXPECT_EQ(unit.int_values.count(bh::stat::key_solution_nz_input_x), 0u);
    EXPECT_EQ(unit.int_values.at(bh::stat::key_solution_result), 30);
    EXPECT_EQ(unit.int_values.at(bh::stat::key_total_iters), 9);
    EXPECT_EQ(unit.double_values.at(bh::stat::key_obj_value), 2.0);
    EXPECT_EQ(unit.double_values.at(bh::stat::key_solution_time), 0.25);
    EXPECT_EQ(unit.double_values.at(bh::stat::key_dual_bound), 1.5);
    EXPECT_EQ(unit.double_values.count(bh::stat::key_solve_gap), 0u);

    lp_model bare;
    EXPECT_FALSE(bare.save_output_statistics("vorn"));
    EXPECT_TRUE(logged({"LP storage is null."}, error));
}

// --- solution file ------------------------------------------------------------------------------------

class LpSolutionFile : public bh::testing::log_capture_test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and neighbouring tests out of each
        // other's folder. The folder is removed but not created, so a successful save also shows
        // that save_solution creates it.
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("lp_solution_file_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        b_.col("x", 0, inf).col("y", 0, inf).col("z", 0, inf, var_type::integer);
        b_.row("r", ineq_type::less_equal, -inf, 4, {{0, 1}, {1, 1}}).objective({1, 1, 1});
        // The directory and extension are dropped when the output is named: this path leads to
        // "model" in the header and in the .sol file name.
        b_.store->set_file_name("data/model.mps");
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the link to /dev/full
    // made by one of the tests goes away without touching the device.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string read(const std::filesystem::path& p) {
        // Binary mode hands over the bytes unchanged, so line ends are compared as written.
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path folder_;
    store_builder b_;
};

TEST_F(LpSolutionFile, WritesHeaderAndNonZeroLines) {
    lp_model m = b_.model();
    ASSERT_TRUE(m.set_solution(make_solution({0, 1.5, 2}, 3.5, true), false));
    m.solution_info().result_status = bh::result_status::optimum;
    // The last argument drops the zero values. The remaining lines keep their column index, so the
    // list starts at 1 while the header still counts all 3 variables.
    ASSERT_TRUE(m.save_solution(folder_.string(), "solut", true));
    const std::filesystem::path path = folder_ / "solut_model.sol";
    EXPECT_EQ(read(path),
              "# File_name = model\n"
              "# Model_name = m1\n"
              "# Result_status = OPTIMUM (30)\n"
              "\n"
              "Objective 3.500000000000\n"
              "# vars 3\n"
              "# non_zero_vars 2\n"
              "\n"
              "1 y 1.500000000\n"
              "2 z 2\n");
    const auto notices = take_messages(notice);
    ASSERT_EQ(notices.size(), 1u);
    const std::string head = "    LP solution : saved to file <" + path.string() +
                             ">; model name = <m1>; vars = 3 (non-zero 2); save time = ";
    // The notice ends with the time taken, which varies between runs, so only the text before it
    // is compared.
    EXPECT_EQ(notices[0].substr(0, head.size()), head);
}

TEST_F(LpSolutionFile, AllLinesAndPathForms) {
    lp_model m = b_.model();
    ASSERT_TRUE(m.set_solution(make_solution({0, -0.25, 2}, -1, true), false));
    // A trailing slash on the folder is accepted, and with an empty prefix the name has no leading
    // underscore: model.sol.
    ASSERT_TRUE(m.save_solution(folder_.string() + "/", "", false));
    EXPECT_EQ(read(folder_ / "model.sol"),
              "# File_name = model\n"
              "# Model_name = m1\n"
              "# Result_status = UNKNOWN (0)\n"
              "\n"
              "Objective -1.000000000000\n"
              "# vars 3\n"
              "# non_zero_vars 2\n"
              "\n"
              "0 x 0\n"
              "1 y -0.250000000\n"
              "2 z 2\n");
    EXPECT_TRUE(std::filesystem::exists(folder_ / "model.sol"));
}

// A write that does not reach the disk (a full device takes the buffered
// lines only at the close) answers false with the reason, and no notice
// tells of a saved file; the device is left as it was.
TEST_F(LpSolutionFile, AWriteOntoAFullDeviceIsNoSavedFile) {
    lp_model m = b_.model();
    ASSERT_TRUE(m.set_solution(make_solution({0, 1.5, 2}, 3.5, true), false));
    std::filesystem::create_directories(folder_);
    const std::filesystem::path path = folder_ / "solut_model.sol";
    // Writes to /dev/full fail with "no space left", and the link sits exactly where save_solution
    // will open its file. The folder therefore has to be created by hand first.
    std::filesystem::create_symlink("/dev/full", path);
    take_messages();
    EXPECT_FALSE(m.save_solution(folder_.string(), "solut", false));
    EXPECT_TRUE(logged({"LP solution saving error: model_name <m1>",
                        "LP solution file <" + path.string() + "> was not written: No space left on device"},
                       error));
    EXPECT_TRUE(take_messages(notice).empty());
    // The link must still be there: a writer that removed the path after a failure, or replaced it
    // with a new file, would be noticed here.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// Value lines of every kind: integral values (within 2^-51), halfway cases
// of the ninth decimal, values whose text is cut to 42 characters, the
// infinities and NaN, a longest name; then values printf makes the reference of.
TEST_F(LpSolutionFile, ValueLinesKeepTheirPrintfForms) {
    const std::string long_name(250, 'n');
    // 1/1024 is 0.0009765625, an exact tie at the ninth decimal, and goes to the even digit 2;
    // 3/1024 ends in 6875 and goes up to 8. The double nearest 3 + 4e-16 is 3 + 2^-51 and prints
    // as 3, while 1e-10 is too far from 0 and keeps its decimals and sign. 2^63, one past the
    // signed 64-bit range, prints with decimals although it is integral. In the cut values the
    // minus sign takes one of the 42 characters.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {1.0 / 1024, "0.000976562"},   {3.0 / 1024, "0.002929688"},  {-5.0 / 1024, "-0.004882812"},
        {3 + 4e-16, "3"},               {-0.0, "0"},                  {-7.0, "-7"},
        {1e-10, "0.000000000"},         {-1e-10, "-0.000000000"},     {123456.789, "123456.789000000"},
        {9.2233720368547758e18, "9223372036854775808.000000000"},
        {1e300, "100000000000000005250476025520442024870446"},
        {-1e300, "-10000000000000000525047602552044202487044"},
        {inf, "+inf"},                  {-inf, "-inf"},              {0.1, "0.100000000"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    // The seed is fixed so that a failure can be repeated. The expected text is built from the
    // same numbers, so the check does not depend on which values the distribution yields.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> spread(-1e7, 1e7);
    std::vector<double> x;
    std::vector<std::string> names;
    std::string expected_lines;
    char line[600];
    for (const auto& c : cases) {
        // The long name goes to the fourth column only; the line buffer of 600 leaves room for its
        // 250 characters plus index and value.
        names.push_back(x.size() == 3 ? long_name : "c" + std::to_string(x.size()));
        std::snprintf(line, sizeof line, "%zu %s %s\n", x.size(), names.back().c_str(), c.text);
        expected_lines += line;
        x.push_back(c.x);
    }
    while (x.size() < 3000) {
        // Dividing by 1 to 7 in turn varies the fractions. The magnitude stays within 1e7, so the
        // text has at most 18 characters and "%.9f" is a fair reference without the cut at 42.
        const double v = spread(random) / (x.size() % 7 + 1);
        names.push_back("v" + std::to_string(x.size()));
        std::snprintf(line, sizeof line, "%zu %s %.9f\n", x.size(), names.back().c_str(), v);
        expected_lines += line;
        x.push_back(v);
    }
    store_builder b;
    for (const std::string& name : names) b.col(name.c_str(), -inf, inf);
    b.row("r", ineq_type::less_equal, -inf, 4, {{0, 1}}).objective(std::vector<double>(x.size(), 0.0));
    b.store->set_file_name("values.mps");
    lp_model m = b.model();
    // Recalculation would multiply the zero costs by the infinities and NaN and give a NaN
    // objective, so the objective 0 is supplied directly.
    ASSERT_TRUE(m.set_solution(make_solution(x, 0, true), false));
    ASSERT_TRUE(m.save_solution(folder_.string(), "", false));
    const std::string text = read(folder_ / "values.sol");
    // The header holds an earlier blank line after the result status, so the search starts at its
    // last entry; the value lines begin two characters past the match.
    const size_t start = text.find("\n\n", text.find("# non_zero_vars "));
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(text.substr(start + 2), expected_lines);
}

TEST_F(LpSolutionFile, Refusals) {
    lp_model m = b_.model();
    const std::string folder = folder_.string();
    EXPECT_FALSE(m.save_solution(folder, "p", false));
    EXPECT_TRUE(logged({"LP solution is invalid. File name: <data/model.mps>"}));
    // The solution is still invalid here, yet the message is about the path, so the path is
    // checked before the solution.
    EXPECT_FALSE(m.save_solution("", "p", false));
    EXPECT_TRUE(logged({"File path for LP solution saving is empty."}));

    // A valid solution is needed from here on, otherwise the file name checks would not be
    // reached.
    ASSERT_TRUE(m.set_solution(make_solution({1, 1, 1}, 3, true), false));
    b_.store->set_file_name("");
    EXPECT_FALSE(m.save_solution(folder, "p", false));
    EXPECT_TRUE(logged({"Failed to get file name from path: <>"}));
    // A path that ends in a slash has no file part and is refused like an empty one. The name is
    // read from the storage at the time of saving, so changing it after the model was built takes
    // effect.
    b_.store->set_file_name("data/");
    EXPECT_FALSE(m.save_solution(folder, "p", false));
    EXPECT_TRUE(logged({"Failed to get file name from path: <data/>"}));

    b_.store->set_file_name("model.lp");
    // The storage grows to four columns behind the model's back, while the solution keeps its
    // three values.
    b_.store->add_var("extra");
    EXPECT_FALSE(m.save_solution(folder, "p", false));
    EXPECT_TRUE(logged({"LP solution saving: column count (4) != solution size (3)"}));
    // None of the refused calls has created the folder, so the checks come before anything is
    // written to disk.
    EXPECT_FALSE(std::filesystem::exists(folder_));

    lp_model bare;
    EXPECT_FALSE(bare.save_solution(folder, "p", false));
    EXPECT_TRUE(logged({"LP storage for LP solution saving is null."}));
}

}  // namespace
