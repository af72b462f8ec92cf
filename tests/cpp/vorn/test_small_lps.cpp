// Small models with known answers under every method, pricing rule and scaling.

#include <gtest/gtest.h>

#include <fstream>

#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

using bh::result_status;
using bh::vorn::pricing_rule_kind;

struct lp_case {
    const char* name;
    const char* mps;
    result_status status;
    double objective;
};

const lp_case cases[] = {
    {"bounded_max",
     "NAME t\nOBJSENSE\n MAX\nROWS\n N obj\n L a\n L b\nCOLUMNS\n x obj 1 a 1\n x b 3\n y obj 1 a 2\n y b 1\n"
     "RHS\n r a 4 b 6\nENDATA\n",
     result_status::optimum, 2.8},
    {"ranged_rows",
     "NAME t\nROWS\n N obj\n E a\n L b\nCOLUMNS\n x obj 1 a 1\n x b 1\n y obj 2 a 1\n y b -1\n"
     "RHS\n r a 4 b 1\nRANGES\n g a 2 b 3\nENDATA\n",
     result_status::optimum, 5.5},
    {"free_and_fixed",
     "NAME t\nROWS\n N obj\n G a\n L b\nCOLUMNS\n x obj 1 a 1\n x b 1\n y obj -1 a 1\n y b 1\n z obj 3 a 1\n"
     "RHS\n r a 2 b 10\nBOUNDS\n FR b x\n FX b z 1\n MI b y\n UP b y 0\nENDATA\n",
     result_status::optimum, 4.0},
    {"infeasible",
     "NAME t\nROWS\n N obj\n G a\nCOLUMNS\n x obj 1 a 1\n y obj 1 a 1\nRHS\n r a 5\n"
     "BOUNDS\n UP b x 2\n UP b y 2\nENDATA\n",
     result_status::infeasible, 0.0},
    {"infeasible_rows",
     "NAME t\nROWS\n N obj\n G a\n L b\nCOLUMNS\n x obj 1 a 1\n x b 1\n y obj 1 a 1\n y b 1\nRHS\n r a 5 b 3\nENDATA\n",
     result_status::infeasible, 0.0},
    {"unbounded",
     "NAME t\nROWS\n N obj\n L a\nCOLUMNS\n x obj -1 a 1\n y a -1\nRHS\n r a 1\nENDATA\n",
     result_status::unbounded, 0.0},
    {"unbounded_free",
     "NAME t\nROWS\n N obj\n E a\nCOLUMNS\n x obj 1 a 1\n y obj 0 a 1\nRHS\n r a 1\nBOUNDS\n FR b x\n FR b y\nENDATA\n",
     result_status::unbounded, 0.0},
    {"degenerate",
     "NAME t\nROWS\n N obj\n L a\n L b\n L c\nCOLUMNS\n x1 obj -0.75 a 0.25\n x1 b 0.5\n x2 obj 150 a -60\n"
     " x2 b -90\n x3 obj -0.02 a -0.04\n x3 b -0.02 c 1\n x4 obj 6 a 9\n x4 b 3\nRHS\n r c 1\nENDATA\n",
     result_status::optimum, -0.05},
    // Slack basis violates rows on both sides; phase one passes several breakpoints.
    {"phase_one_breakpoints",
     "NAME t\nROWS\n N obj\n G a\n L b\n G c\n L d\n G e\nCOLUMNS\n x obj 1 a 1\n x b 1\n x c 1\n x d -1\n"
     " x e 1\n y obj 1 a 1\n y b -1\n y c 2\n y d 1\n y e 1\n z obj 3 a 1\n z e -1\nRHS\n r a 4 b 1\n r c 3 d 2\n"
     " r e 4\nRANGES\n g e 2\nBOUNDS\n UP b x 5\n UP b y 5\n UP b z 1\nENDATA\n",
     result_status::optimum, 4.0},
    {"zero_objective",
     "NAME t\nROWS\n N obj\n G a\n L b\nCOLUMNS\n x a 1 b 1\n y a 1 b 2\nRHS\n r a 1 b 4\nENDATA\n",
     result_status::optimum, 0.0},
};

TEST(VornSmall, EveryMethodRuleAndScalingAgrees) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    const pricing_rule_kind rules[] = {pricing_rule_kind::dantzig, pricing_rule_kind::steepest_edge,
                                       pricing_rule_kind::devex};
    for (const lp_case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".mps");
        lpt::write_file(path, c.mps);
        for (bool dual : {true, false})
            for (pricing_rule_kind rule : rules)
                for (bool scaling : {false, true}) {
                    const vt::outcome o = vt::solve_file(path, [&](bh::vorn::simplex_solver::options& opt) {
                        opt.use_dual_simplex = dual;
                        opt.feasibility_rule = opt.optimization_rule = rule;
                        opt.use_scaling = scaling;
                    });
                    const std::string where = std::string(c.name) + (dual ? " dual" : " primal") + " rule " +
                                              std::to_string(static_cast<int>(rule)) + (scaling ? " scaled" : "");
                    EXPECT_EQ(o.status, c.status) << where;
                    if (c.status == result_status::optimum) {
                        EXPECT_NEAR(o.objective, c.objective, 1e-9) << where;
                        EXPECT_TRUE(o.verified) << where;
                    }
                }
    }
}


// An iteration limit in phase one gives 0; a store with columns but no rows
// is refused with 101 and the empty-model message.
TEST(VornSmall, PhaseOneLimitAndModelWithoutRows) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    // Without the corpus a smaller model of the test copies, still far from
    // solved after 5 iterations.
    std::string path = lpt::corpus_file("lp/25fv47.mps");
    if (path.empty()) path = lpt::corpus_file("lp/bandm.mps");
    ASSERT_FALSE(path.empty());
    for (bool dual : {true, false}) {
        const vt::outcome o = vt::solve_file(path, [&](auto& opt) {
            opt.use_dual_simplex = dual;
            opt.iteration_limit = 5;
        });
        EXPECT_EQ(o.status, result_status::unknown) << dual;
    }
    auto s = std::make_shared<bh::lp::lp_storage>();
    const size_t j = s->add_var("x");
    s->set_var_bound_info(j, 0.0, 4.0);
    s->add_objective_item(j, 1.0);
    s->update_objective_size(1);
    capture.take_messages();
    EXPECT_EQ(vt::solve_store(s).status, result_status::error);
    bool said = false;
    for (const auto& m : capture.take_messages()) said |= m.find("Initial dual model is empty!") != std::string::npos;
    EXPECT_TRUE(said);
}

// Time limits that fall anywhere in a primal steepest-edge run, the exact
// weights included, end with 102 and a stored point (or the optimum).
TEST(VornSmall, PrimalTimeLimitsAnywhereGiveTimeout) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    const std::string path = lpt::corpus_file("lp/degen3.mps");
    if (path.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (lp/degen3.mps)";
    int timeouts = 0;
    for (double limit : {0.001, 0.002, 0.004, 0.008, 0.016, 0.032}) {
        const vt::outcome o = vt::solve_file(path, [&](auto& opt) {
            opt.use_dual_simplex = false;
            opt.feasibility_rule = opt.optimization_rule = pricing_rule_kind::steepest_edge;
            opt.time_limit = limit;
        });
        EXPECT_TRUE(o.status == result_status::timeout || o.status == result_status::optimum) << limit;
        if (o.status != result_status::timeout) continue;
        ++timeouts;
        ASSERT_TRUE(o.model);
        EXPECT_EQ(o.model->get_solution().get_x_size(), o.model->get_cols()) << limit;
    }
    EXPECT_GT(timeouts, 0);
}

}  // namespace

namespace {

// The primal keeps its reduced costs by the update along the pivot row
// between refactorisations: with long refactorisation periods the updated
// d_q of every entering variable still matches its value from the entering
// column, under each pricing rule, and the optimum is the known one.
TEST(VornSmall, PrimalUpdatedReducedCostsMatchTheEnteringColumn) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    const std::string path = lpt::corpus_file("lp/25fv47.mps");
    if (path.empty() || !std::ifstream(path)) GTEST_SKIP() << bh::testing::no_corpus;
    ASSERT_TRUE(capture.services().param_manager.set_int64(bh::vorn::params::basis_refactor_period, 400));
    for (pricing_rule_kind rule :
         {pricing_rule_kind::dantzig, pricing_rule_kind::steepest_edge, pricing_rule_kind::devex}) {
        capture.take_messages();
        const vt::outcome o = vt::solve_file(path, [&](auto& opt) {
            opt.use_dual_simplex = false;
            opt.feasibility_rule = opt.optimization_rule = rule;
        });
        const std::string where = "rule " + std::to_string(static_cast<int>(rule));
        EXPECT_EQ(o.status, result_status::optimum) << where;
        EXPECT_NEAR(o.objective, 5501.845888, 1e-6 * 5501.845888) << where;
        EXPECT_GT(o.iterations, 500u) << where;
        int drifts = 0;
        for (const auto& m : capture.take_messages()) drifts += m.find("Recomputing reduced costs") != std::string::npos;
        EXPECT_LE(drifts, 10) << where;
    }
}

}  // namespace
