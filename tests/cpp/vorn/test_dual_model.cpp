// The simplex working copy: sizes with logical columns, values, and the copy
// a solve leaves behind.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

// 3 rows, 5 columns.
const char* const three_by_five =
    "NAME t\nROWS\n N obj\n L a\n G b\n E c\nCOLUMNS\n x1 obj 1 a 1\n x1 b 1\n x2 obj 2 a 1\n x2 c 1\n"
    " x3 obj -1 a 2\n x3 b 1\n x4 obj 1 b 1\n x4 c 1\n x5 obj 3 a 1\nRHS\n r a 8 b 2\n r c 3\n"
    "BOUNDS\n UP b x3 2\nENDATA\n";
// 2 rows and 2 columns, so 4 variables with the logicals: smaller in both directions than the
// model above, which makes leftovers of an earlier assignment show in the sizes.
const char* const two_by_two =
    "NAME t\nROWS\n N obj\n L a\n L b\nCOLUMNS\n x obj 1 a 1\n x b 1\n y obj 1 a 1\nRHS\n r a 4 b 3\nENDATA\n";

// Parses the file at path into a model of its own. Each step that fails gives null, so the tests
// check the pointer before they use it.
std::shared_ptr<bh::lp::lp_model> load(const std::string& path) {
    bh::vorn::lp_parser_system d;
    if (!d.init()) return nullptr;
    auto store = d.load_file_data(path);
    if (!store) return nullptr;
    auto model = std::make_shared<bh::lp::lp_model>();
    if (!model->init_from_storage(store, true)) return nullptr;
    return model;
}

TEST(VornDualModel, SizesValuesAndReassignment) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    lpt::write_file(dir.file("a.mps"), three_by_five);
    lpt::write_file(dir.file("b.mps"), two_by_two);
    auto big = load(dir.file("a.mps"));
    auto small = load(dir.file("b.mps"));
    ASSERT_TRUE(big && small);
    big->reset_solution();
    // Distinct values 1 to 5, so that the check of all values below shows both that the solution
    // is taken over and in which order.
    for (size_t j = 0; j < 5; ++j) big->set_solution_x(j, 1.0 + static_cast<double>(j));

    bh::vorn::dual_model work;
    EXPECT_FALSE(work.get_multi_basis());
    ASSERT_TRUE(work.assign_from(*big));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(work.get_rows(), 3u);
    EXPECT_EQ(work.get_cols(), 5u);
    // One entry for each structural column, then one for each row: 5 + 3 = 8. The logical of row i
    // has index 5 + i.
    for (const auto* v : {&work.get_objective_vector(), &work.get_lower_limits(), &work.get_upper_limits()})
        EXPECT_EQ(v->size(), 8u);
    ASSERT_EQ(work.get_var_scope_types().size(), 8u);
    EXPECT_EQ(work.get_objective_coef(2), -1.0);
    EXPECT_EQ(work.get_upper_limit(2), 2.0);
    // The three rows are of kinds L, G and E, yet their logicals start out alike: cost 0 and
    // bounds [0, inf], even for the equality c.
    for (size_t j = 5; j < 8; ++j) {
        EXPECT_EQ(work.get_objective_coef(j), 0.0) << j;
        EXPECT_EQ(work.get_lower_limit(j), 0.0) << j;
        EXPECT_EQ(work.get_upper_limit(j), inf) << j;
        EXPECT_EQ(static_cast<int>(work.get_var_scope_types()[j]), 0) << j;
    }
    EXPECT_EQ(work.get_all_values(), (std::vector<double>{1, 2, 3, 4, 5, 0, 0, 0}));

    // A nonzero logical value goes in first, so that the zeros after the reset cover the logical
    // part as well as the structural one.
    work.get_logical_values()[1] = 7.0;
    work.reset_values();
    EXPECT_EQ(work.get_all_values(), std::vector<double>(8, 0.0));
    EXPECT_FALSE(work.get_solution().is_valid());
    // After the reset the objective value is infinite, not 0, which could pass for the value of a
    // real solution.
    EXPECT_EQ(work.get_objective_value(), inf);

    const auto first_file = work.get_multi_basis();
    ASSERT_TRUE(first_file);
    EXPECT_EQ(first_file->dimension(), 3u);
    EXPECT_EQ(first_file->count(), 0u);
    EXPECT_EQ(work.get_basis_matrix().get_zero_count_threshold(), 1000u);
    // Assigning again replaces the eta file by another one, whose dimension is the new row count
    // 2, and cuts the vectors to 2 + 2 = 4 entries.
    ASSERT_TRUE(work.assign_from(*small));
    EXPECT_NE(work.get_multi_basis(), first_file);
    EXPECT_EQ(work.get_multi_basis()->dimension(), 2u);
    EXPECT_EQ(work.get_rows(), 2u);
    EXPECT_EQ(work.get_cols(), 2u);
    EXPECT_EQ(work.get_objective_vector().size(), 4u);
    EXPECT_EQ(work.get_logical_values().size(), 2u);

    // Earlier messages are dropped, so the text found below can only come from the refused empty
    // model.
    capture.take_messages();
    EXPECT_FALSE(work.assign_from(bh::lp::lp_model()));
    bool said = false;
    for (const auto& m : capture.take_messages()) said |= m.find("Unable to initialization Dual model") != std::string::npos;
    EXPECT_TRUE(said);
}

// After a solve the working copy holds the solution and, for each row, the
// logical value -a_i x, scaled or not.
TEST(VornDualModel, SolveLeavesSolutionAndLogicalValues) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    lpt::write_file(dir.file("a.mps"), three_by_five);
    // Each pass parses the file anew and has its own solver, so the scaled run takes nothing from
    // the unscaled one.
    for (bool scaling : {false, true}) {
        bh::vorn::lp_parser_system d;
        ASSERT_TRUE(d.init());
        auto store = d.load_file_data(dir.file("a.mps"));
        ASSERT_TRUE(store);
        bh::vorn::simplex_solver solver;
        ASSERT_TRUE(solver.init());
        solver.get_options().show_solution_progress = false;
        solver.get_options().use_scaling = scaling;
        ASSERT_TRUE(solver.load_from_storage(store));
        ASSERT_EQ(solver.solve(), bh::result_status::optimum);
        const auto& model = *solver.get_model();
        const auto values = solver.get_work_model()->get_all_values();
        ASSERT_EQ(values.size(), 8u);
        // Row activities are summed column by column from the solver's model and the structural
        // values of the working copy.
        std::vector<double> activity(3, 0.0);
        for (size_t j = 0; j < 5; ++j) {
            EXPECT_DOUBLE_EQ(values[j], model.get_solution_x(j)) << j;
            for (const auto& c : model.get_constraint_matrix().get_column_cells(j))
                activity[c.row] += c.value * values[j];
        }
        // Row c is the equality x2 + x4 = 3, so its logical, values[7], must come out near -3. The
        // tolerance allows for rounding in the sums.
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(values[5 + i], -activity[i], 1e-9) << i << " " << scaling;
    }
}

}  // namespace
