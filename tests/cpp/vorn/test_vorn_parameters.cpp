// Solver parameters that change the course of a solve, and the messages the
// driver writes about it.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

using opts = bh::vorn::simplex_solver::options;

bool has(const std::vector<std::string>& msgs, const std::string& text) {
    for (const auto& m : msgs)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// Two singleton columns whose negative costs favour their upper bounds.
const char* const singletons =
    "NAME s\nROWS\n N obj\n L r\nCOLUMNS\n x1 obj -1 r 1\n x2 obj -1 r 1\n y obj 1 r 1\nRHS\n rhs r 20\n"
    "BOUNDS\n UP b x1 5\n UP b x2 5\n UP b y 5\nENDATA\n";
// A small LP that takes a few dual iterations.
const char* const small =
    "NAME t\nROWS\n N obj\n G a\n G b\n L c\nCOLUMNS\n x obj 2 a 1\n x b 2\n x c 1\n y obj 3 a 2\n y b 1\n"
    " z obj 1 a 1\n z c 1\n w obj 4 b 3\n w c 2\nRHS\n r a 4 b 5\n r c 10\nENDATA\n";

struct run {
    vt::outcome out;
    uint64_t refactorizations = 0;
    size_t zero_count_threshold = 0;
    uint64_t lu_zero_count_limit = 0;
    std::vector<std::string> msgs;
};

// Parameter texts by name, set in the store before the solver reads them.
using param_texts = std::vector<std::pair<std::string, std::string>>;

run solve_at(const std::string& path, const vt::tweak& t, const param_texts& texts = {}) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    for (const auto& [name, text] : texts) EXPECT_EQ(capture.services().param_manager.set_values_from_map({{name, text}}), 1u);
    bh::vorn::lp_parser_system d;
    EXPECT_TRUE(d.init());
    auto store = d.load_file_data(path);
    run r;
    bh::vorn::simplex_solver solver;
    EXPECT_TRUE(solver.init());
    solver.get_options().show_solution_progress = false;
    t(solver.get_options());
    EXPECT_TRUE(solver.load_from_storage(store));
    r.out.status = solver.solve();
    r.out.objective = solver.get_model()->get_objective_value();
    r.out.iterations = solver.get_phase1_iterations() + solver.get_phase2_iterations();
    r.refactorizations = solver.get_refactorizations();
    r.zero_count_threshold = solver.get_work_model()->get_basis_matrix().get_zero_count_threshold();
    r.lu_zero_count_limit = solver.get_basis().lu_factors.get_decomposition().zero_count_limit;
    r.msgs = capture.messages();
    return r;
}

run solve(const char* text, const vt::tweak& t, const param_texts& texts = {}) {
    lpt::temp_dir dir;
    lpt::write_file(dir.file("m.mps"), text);
    return solve_at(dir.file("m.mps"), t, texts);
}

TEST(VornParameters, SingletonCrashStartsThePrimalAtTheFavouredBound) {
    auto primal = [](bool crash) {
        return [=](opts& o) {
            o.use_dual_simplex = false;
            o.singleton_crash = crash;
        };
    };
    const run on = solve(singletons, primal(true));
    const run off = solve(singletons, primal(false));
    const run maros = solve(singletons, primal(true), {{"vorn.initial_basis_rule", "maros"}});
    for (const run* r : {&on, &off, &maros}) {
        EXPECT_EQ(r->out.status, bh::result_status::optimum);
        EXPECT_DOUBLE_EQ(r->out.objective, -10.0);
    }
    EXPECT_EQ(on.out.iterations, 0u);
    EXPECT_EQ(off.out.iterations, 2u);
    EXPECT_EQ(maros.out.iterations, 2u);  // no crash with the maros rule
    EXPECT_TRUE(has(off.msgs, "Primal optimal reached, double checking."));
    EXPECT_FALSE(has(on.msgs, "Primal optimal reached, double checking."));
}

TEST(VornParameters, PrimalPhaseOneThatEndsInfeasible) {
    const char* const infeasible =
        "NAME i\nROWS\n N obj\n G a\n L b\nCOLUMNS\n x obj 1 a 1\n x b 1\nRHS\n r a 5 b 3\nENDATA\n";
    const run got = solve(infeasible, [](opts& o) { o.use_dual_simplex = false; });
    EXPECT_EQ(got.out.status, bh::result_status::infeasible);
    EXPECT_TRUE(has(got.msgs, "Problem should be feasible after {phase 1}"));
    EXPECT_TRUE(has(got.msgs, "Current status            = primal infeasible (2)"));
}

TEST(VornParameters, EachChangesTheSolve) {
    const run base = solve(small, [](opts&) {});
    ASSERT_EQ(base.out.status, bh::result_status::optimum);
    EXPECT_TRUE(has(base.msgs, "Current status            = "));
    EXPECT_TRUE(has(base.msgs, "Basic slack variables     = 3"));
    EXPECT_TRUE(has(base.msgs, "A matrix: 3 rows, 4 (7) columns, 9 non-zero cells"));
    EXPECT_FALSE(has(base.msgs, "solution verify : successful"));
    EXPECT_TRUE(has(base.msgs, "Dual optimal reached, double checking."));
    EXPECT_EQ(base.zero_count_threshold, 1000u);

    EXPECT_EQ(base.lu_zero_count_limit, 1000u);

    struct row {
        const char* name;
        vt::tweak t;
        param_texts texts;
        const char* message;  // written only with the parameter
        bh::result_status status;
    } table[] = {
        {"perturb_costs_in_dual", [](opts& o) { o.perturb_costs_in_dual = true; }, {}, "Costs perturbed before the dual simplex.",
         bh::result_status::optimum},
        {"solution_verify", [](opts& o) { o.solution_verify = true; }, {}, "solution verify : successful",
         bh::result_status::optimum},
        // Without updates of its own the alternative product form fails the first pivot.
        {"apf", [](opts&) {}, {{"vorn.update_basis_rule", "apf"}},
         "alternative_product_form update type not implemented", bh::result_status::error},
        {"dual devex", [](opts& o) { o.optimization_rule = o.feasibility_rule = bh::vorn::pricing_rule_kind::devex; },
         {}, "get_devex_weights not implemented for dual_edge_norms", bh::result_status::optimum},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.name);
        const run got = solve(small, r.t, r.texts);
        EXPECT_EQ(got.out.status, r.status);
        if (r.status == bh::result_status::optimum) {
            EXPECT_NEAR(got.out.objective, base.out.objective, 1e-9);
        }
        EXPECT_TRUE(has(got.msgs, r.message));
        EXPECT_FALSE(has(base.msgs, r.message));
    }
    // The limit reaches the decomposition; the basis slot keeps its own.
    const run zeros = solve(small, [](opts&) {}, {{"vorn.sp_mat_zero_count_limit", "0"}});
    EXPECT_EQ(zeros.lu_zero_count_limit, 0u);
    EXPECT_EQ(zeros.zero_count_threshold, 1000u);
}

// Models of the netlib set where the choices differ.
TEST(VornParameters, PricingAndRecomputationOnNetlib) {
    const std::string dir = lpt::bench_dir() + "/lp/";
    if (!std::filesystem::exists(dir + "bandm.mps")) GTEST_SKIP() << "no corpus";
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    auto solve_bandm = [&](const vt::tweak& t) { return vt::solve_file(dir + "bandm.mps", t); };
    const vt::outcome base = solve_bandm(nullptr);
    const vt::outcome prior = solve_bandm([](opts& o) { o.dual_price_prior_norm = true; });
    auto devex = [](bool norms) {
        return [=](opts& o) {
            o.use_dual_simplex = false;
            o.optimization_rule = o.feasibility_rule = bh::vorn::pricing_rule_kind::devex;
            o.init_devex_col_norms = norms;
        };
    };
    const vt::outcome devex_norms = solve_bandm(devex(true));
    const vt::outcome devex_ones = solve_bandm(devex(false));
    for (const auto* o : {&base, &prior, &devex_norms, &devex_ones}) {
        EXPECT_EQ(o->status, bh::result_status::optimum);
        EXPECT_TRUE(vt::close(o->objective, -158.628018450121, 1e-9));
    }
    EXPECT_NE(prior.iterations, base.iterations);
    EXPECT_NE(devex_norms.iterations, devex_ones.iterations);

    // Without updates of its own the alternative product form ends the run
    // at its first pivot, on either method.
    const run pf = solve_at(dir + "bandm.mps", [](opts&) {});
    EXPECT_LT(pf.refactorizations * 10, pf.out.iterations);
    for (bool dual : {true, false}) {
        const run apf = solve_at(dir + "bandm.mps", [dual](opts& o) { o.use_dual_simplex = dual; },
                                 {{"vorn.update_basis_rule", "alternative_product_form"}});
        EXPECT_EQ(apf.out.status, bh::result_status::error) << dual;
        EXPECT_TRUE(has(apf.msgs, "alternative_product_form update type not implemented")) << dual;
        EXPECT_TRUE(has(apf.msgs, "A critical error occurred during ")) << dual;
    }
}

TEST(VornParameters, ReducedCostRecomputationThreshold) {
    const std::string path = lpt::bench_dir() + "/lp/bandm.mps";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    // A threshold that every drift exceeds refactorises more often; one that
    // none exceeds never recomputes.
    const run loose = solve_at(path, [](opts& o) { o.recomp_reduc_costs_threshold = 1.0; });
    const run tight = solve_at(path, [](opts& o) { o.recomp_reduc_costs_threshold = 1e-20; });
    for (const run* r : {&loose, &tight}) {
        EXPECT_EQ(r->out.status, bh::result_status::optimum);
        EXPECT_TRUE(vt::close(r->out.objective, -158.628018450121, 1e-9));
    }
    EXPECT_FALSE(has(loose.msgs, "Recomputing reduced costs"));
    EXPECT_TRUE(has(tight.msgs, "Recomputing reduced costs, value = "));
    EXPECT_GT(tight.refactorizations, loose.refactorizations);

    // The pivot step refactorises when the row's and the column's pivot differ beyond the threshold.
    const run exacting = solve_at(path, [](opts& o) { o.refactor_threshold = 1e-20; });
    const run lenient = solve_at(path, [](opts& o) { o.refactor_threshold = 1.0; });
    EXPECT_TRUE(vt::close(exacting.out.objective, -158.628018450121, 1e-9));
    EXPECT_GT(exacting.refactorizations, lenient.refactorizations);
}

}  // namespace
