/*
 * Runs the local MIP search on models that pass through the engine's own types: a store is loaded
 * into lp_model, local_mip_lp_from_model turns that into the search's input, and the result is
 * carried back for checking. The generated cases verify a reported vector on the engine model and
 * recompute its objective. The hand-built case stops at the converted column bounds and runs no
 * search.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "generated_mips.h"
#include "lp/linh/localmip/local_mip_driver.h"
#include "model/lp_model.h"
#include "support/log_capture.h"

namespace {

using bh::linhg::local_mip_solver;
using bh::linhg::local_mip_status;
using lmt::mip_family;

// Every reported vector holds on the engine model; set cover and knapsack
// always give one.
TEST(LocalMipGenerated, SolutionsHoldOnTheEngineModel) {
    bh::testing::log_capture log;
    auto params = bh::linhg::local_mip_driver::make_params(bh::linhg::heuristic_driver_options());
    params.relTimeout = 0.05;
    for (const mip_family f : {mip_family::set_cover, mip_family::knapsack, mip_family::assignment}) {
        for (uint32_t k = 0; k < 8; ++k) {
            // The family and k together fix the generator's arguments, so a failure traced here
            // can be rerun as a single case.
            SCOPED_TRACE(std::string(lmt::family_name(f)) + " " + std::to_string(k));
            auto store = lmt::generated_mip(f, 1000 + k, k);
            bh::lp::lp_model model;
            ASSERT_TRUE(model.init_from_storage(store, false));
            bh::linhg::local_mip_lp lp;
            ASSERT_TRUE(bh::linhg::local_mip_lp_from_model(model, lp));
            std::vector<double> x;
            double obj = 0;
            const auto status = local_mip_solver::run(params, lp, x, obj);
            // not_set is the status that comes with a vector. An assignment run may end without
            // one and is then skipped below, which the other two families must not do.
            if (f != mip_family::assignment) { ASSERT_EQ(status, local_mip_status::not_set); }
            if (status != local_mip_status::not_set) continue;
            ASSERT_EQ(x.size(), model.get_cols());
            bh::lp::lp_solution sol;
            sol.init(x.size());
            // Summed from the engine's coefficients with no constant term, so obj has to match the
            // plain sum.
            double check = 0;
            for (size_t j = 0; j < x.size(); ++j) {
                sol.set_x(j, x[j]);
                check += x[j] * model.get_objective_coef(j);
            }
            ASSERT_TRUE(model.set_solution(sol, true));
            EXPECT_TRUE(model.solution_verification(false, 1e-6));
            EXPECT_NEAR(obj, check, 1e-6);
        }
    }
}

}  // namespace

namespace {

// A binary column of the store takes 0 or 1 even when its bounds say more.
TEST(LocalMipGenerated, BinaryColumnOfTheStoreIsBoxed) {
    bh::testing::log_capture log;
    auto store = std::make_shared<bh::lp::lp_storage>();
    for (const char* n : {"a", "b"}) {
        const size_t j = store->add_var(n);
        store->update_objective_size(j + 1);
        store->add_objective_item(j, -1.0);
    }
    // Column 1 stays unmarked as the contrast and keeps its infinite upper bound; the row a + b <=
    // 5 alone would let a reach 5.
    store->set_var_as_binary(0);
    const size_t r = store->add_row_info(bh::lp::ineq_type::less_equal, "r");
    store->set_row_borders(r, -std::numeric_limits<double>::infinity(), 5.0);
    store->add_mat_cell({r, 0, 1.0});
    store->add_mat_cell({r, 1, 1.0});
    bh::lp::lp_model model;
    ASSERT_TRUE(model.init_from_storage(store, false));
    bh::linhg::local_mip_lp lp;
    ASSERT_TRUE(bh::linhg::local_mip_lp_from_model(model, lp));
    EXPECT_EQ(lp.col_lower_[0], 0);
    EXPECT_EQ(lp.col_upper_[0], 1);
    EXPECT_EQ(lp.col_upper_[1], std::numeric_limits<double>::infinity());
}

}  // namespace
