// The exact decision of a small model: its optimum, statuses, duals and
// reduced costs filled the way the simplex fills its own.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

using bh::result_status;
using bh::vorn::variable_status;

// max 3x + 2y - z + 5 over x + y + z <= 10, x - y >= -2, 2 <= x + 3z <= 12,
// 0 <= x <= 4, y >= 0, z free: x at its upper bound, rows 1 and 2 at a
// border, y, z and the logical of row 0 basic; the optimum 29 2/3 is
// unique and so are its duals.
std::shared_ptr<bh::lp::lp_storage> max_with_offset() {
    auto s = std::make_shared<bh::lp::lp_storage>();
    const double inf = INFINITY;
    const size_t x = s->add_var("x"), y = s->add_var("y"), z = s->add_var("z");
    s->set_var_bound_info(x, 0.0, 4.0);
    s->set_var_bound_info(y, 0.0, inf);
    s->set_var_bound_info(z, -inf, inf);
    const size_t r0 = s->add_row_info(bh::lp::ineq_type::less_equal, "r0");
    const size_t r1 = s->add_row_info(bh::lp::ineq_type::greater_equal, "r1");
    const size_t r2 = s->add_row_info(bh::lp::ineq_type::less_equal, "r2");
    s->set_row_borders(r0, -inf, 10.0);
    s->set_row_borders(r1, -2.0, inf);
    s->set_row_borders(r2, 2.0, 12.0);
    s->add_cell(r0, x, 1.0);
    s->add_cell(r0, y, 1.0);
    s->add_cell(r0, z, 1.0);
    s->add_cell(r1, x, 1.0);
    s->add_cell(r1, y, -1.0);
    s->add_cell(r2, x, 1.0);
    s->add_cell(r2, z, 3.0);
    s->update_objective_size(3);
    s->add_objective_item(x, 3.0);
    s->add_objective_item(y, 2.0);
    s->add_objective_item(z, -1.0);
    s->set_objective_offset(5.0);
    s->set_maximization(true);
    s->create_ineq_type_by_borders();
    s->set_model_name("max_with_offset");
    return s;
}

struct filled {
    result_status status = result_status::unknown;
    std::vector<double> x, logicals, duals, reduced;
    std::vector<variable_status> statuses;
    double objective = 0.0;
};

filled take(const bh::vorn::simplex_solver& s, result_status status) {
    filled f;
    f.status = status;
    const auto& model = *s.get_model();
    for (size_t j = 0; j < model.get_cols(); ++j) f.x.push_back(model.get_solution_x(j));
    f.objective = model.get_objective_value();
    f.logicals = s.get_work_model()->get_logical_values();
    f.duals = s.get_reduced_costs().duals;
    f.reduced = s.get_reduced_costs().values;
    f.statuses = s.get_variables_info()->statuses;
    return f;
}

// The simplex's optimum and then the exact one of the same solver: the same
// point, objective with its offset, row activities, statuses and costs.
TEST(VornExact, OptimumFilledAsTheSimplexFillsIt) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    for (const bool dual : {true, false}) {
        bh::vorn::simplex_solver solver;
        ASSERT_TRUE(solver.init());
        solver.get_options().show_solution_progress = false;
        solver.get_options().use_dual_simplex = dual;
        ASSERT_TRUE(solver.load_from_storage(max_with_offset()));
        const filled simplex = take(solver, solver.solve());
        ASSERT_EQ(simplex.status, result_status::optimum) << dual;
        EXPECT_NEAR(simplex.objective, 29.0 + 2.0 / 3.0, 1e-12) << dual;
        capture.take_messages();
        const filled exact = take(solver, solver.solve_exactly());
        ASSERT_EQ(exact.status, result_status::optimum) << dual;
        bool said = false;
        for (const auto& m : capture.take_messages())
            said |= m.find("verdict decided in exact arithmetic: optimal, objective value = 29.6666666667") !=
                    std::string::npos;
        EXPECT_TRUE(said) << dual;
        // Decided once per solve.
        EXPECT_EQ(solver.solve_exactly(), result_status::unknown) << dual;
        EXPECT_NEAR(exact.objective, simplex.objective, 1e-12) << dual;
        ASSERT_EQ(exact.x.size(), 3u);
        const double want_x[] = {4.0, 6.0, -2.0 / 3.0};
        for (size_t j = 0; j < 3; ++j) {
            EXPECT_NEAR(exact.x[j], want_x[j], 1e-15) << dual << " j=" << j;
            EXPECT_NEAR(exact.x[j], simplex.x[j], 1e-12) << dual << " j=" << j;
        }
        ASSERT_EQ(exact.logicals.size(), 3u);
        ASSERT_EQ(exact.statuses.size(), 6u);
        ASSERT_EQ(exact.duals.size(), 3u);
        ASSERT_EQ(exact.reduced.size(), 6u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(exact.logicals[i], simplex.logicals[i], 1e-12) << dual << " i=" << i;
            EXPECT_NEAR(exact.duals[i], simplex.duals[i], 1e-12) << dual << " i=" << i;
        }
        for (size_t j = 0; j < 6; ++j) {
            EXPECT_EQ(exact.statuses[j], simplex.statuses[j]) << dual << " j=" << j;
            EXPECT_NEAR(exact.reduced[j], simplex.reduced[j], 1e-12) << dual << " j=" << j;
        }
        // The minimising form -3x - 2y + z: B^T y = c_B over y, z and the
        // logical of row 0 gives y = (0, 2, 1/3); x at its upper bound has
        // d = -3 - (2 + 1/3) < 0, the logicals of rows 1 and 2 d = -y_i.
        const double want_y[] = {0.0, 2.0, 1.0 / 3.0};
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(exact.duals[i], want_y[i], 1e-15) << dual << " i=" << i;
        EXPECT_NEAR(exact.reduced[0], -16.0 / 3.0, 1e-15) << dual;
        EXPECT_NEAR(exact.reduced[4], -2.0, 1e-15) << dual;
        EXPECT_NEAR(exact.reduced[5], -1.0 / 3.0, 1e-15) << dual;
        EXPECT_EQ(exact.statuses[0], variable_status::at_upper) << dual;
        EXPECT_EQ(exact.statuses[1], variable_status::basic) << dual;
        EXPECT_EQ(exact.statuses[2], variable_status::basic) << dual;
        EXPECT_EQ(exact.statuses[3], variable_status::basic) << dual;
        // Row 1 at its left border -2 is its logical's upper bound 2; row 2
        // at 2 is the logical's upper bound -2.
        EXPECT_EQ(exact.statuses[4], variable_status::at_upper) << dual;
        EXPECT_EQ(exact.statuses[5], variable_status::at_upper) << dual;
        EXPECT_NEAR(exact.logicals[0], -(4.0 + 6.0 - 2.0 / 3.0), 1e-12) << dual;
        EXPECT_TRUE(solver.get_model()->solution_verification(false, 1e-9)) << dual;
    }
}

}  // namespace
