// The CLP/CBC instance's outcomes where the library alone answers wrongly:
// LP verdicts on the simplex and barrier roads, magnitudes the library
// aborts on, results without a solution, and the dual bound of a stopped
// search.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lp/linh/backend/coin_backend.h"
#include "lp/linh/backend/coin_detail.h"
#include "linh/coin_fixtures.h"

namespace {

using namespace bh::linhg;
using namespace bh::linhg::coin_tests;

struct road {
    const char* name;
    const char* solver;
    const char* crossover;
};
const road lp_roads[] = {{"simplex", "simplex", "true"}, {"ipm", "ipm", "true"}, {"ipm without crossover", "ipm", "false"}};

void take_road(solver_backend& b, const road& r) {
    ASSERT_EQ(b.set_option("solver", std::string(r.solver)), call_status::ok);
    ASSERT_EQ(b.set_option("run_crossover", std::string(r.crossover)), call_status::ok);
}

col_model maximised(col_model m) {
    m.sense_ = objective_sense::maximize;
    return m;
}

// Small LPs on which a road answered wrongly or aborted: the barrier takes
// unbounded LPs for bounded (an optimum at 1e20, an optimum at a feasible
// point, an abort), the primal simplex ends an infeasible one with an error,
// the dual ends an unbounded one optimal at its own infinity, and an
// unbounded end without a ray was taken for infeasibility.
TEST(LinhCoinVerdicts, TroubledLpsSettleOnEveryRoad) {
    struct lp_case {
        const char* what;
        col_model model;
        model_status want;
        double optimum;
    };
    const lp_case cases[] = {
        {"unbounded, the barrier's optimum at -4.1e20",
         make_model({0.7, -1.2, 6.1, -2.9}, {0, 0, 0, -inf}, {7, inf, 6, inf}, {{{-1, 6, 0, -4}, -8, -8}}),
         model_status::unbounded, 0},
        {"unbounded, the barrier's optimum at a feasible point",
         make_model({0, 0, -5, 5, 0, 4}, {0, -inf, 3, -inf, 3, -inf}, {inf, 3, 7, 4, 6, 5},
                    {{{2, 0, -1, 0, 4, 0}, 14, inf},
                     {{-1, -5, 0, 0, 2, 2}, 20, 22},
                     {{1, -4, -5, 3, 0, -5}, -inf, -1},
                     {{-5, -4, 5, 0, 0, -1}, 18, 23}}),
         model_status::unbounded, 0},
        {"unbounded with an empty column, the barrier aborted",
         make_model({-1, 0}, {0, 0}, {inf, inf}, {{{-2, 0}, -inf, 11}}), model_status::unbounded, 0},
        {"unbounded without an empty column, the barrier aborted",
         make_model({6, 0}, {-inf, -inf}, {0, inf}, {{{-4, 0}, 5, inf}, {{0, -5}, 11, inf}}), model_status::unbounded,
         0},
        {"infeasible maximisation, the primal stopped on errors",
         maximised(make_model({-4, -6, 2}, {0, 0, 2}, {inf, inf, 4},
                              {{{0, 4, 4}, 17, inf}, {{5, 0, 0}, 5, 5}, {{0, -4, 0}, -16, -16}, {{1, 0, 0}, -1, inf},
                               {{0, 2, 1}, -8, -8}})),
         model_status::infeasible, 0},
        {"unbounded maximisation, the dual's optimum at 2.7e21",
         maximised(make_model({6, -6, 0, 6, 0, 6, 2}, {-inf, 1, -inf, 1, 0, -inf, -1}, {inf, 6, inf, 5, inf, inf, 5},
                              {{{2, -2, 0, 1, 0, 0, -3}, -1, inf},
                               {{0, -4, 0, 0, 0, 1, 0}, -6, inf},
                               {{-4, -5, 0, 0, 0, 2, 5}, -inf, 9}})),
         model_status::unbounded, 0},
        {"unbounded with an empty column, no ray",
         make_model({3, 0, 0, -2, 0, 0, 0}, {-inf, -inf, 0, 0, 3, -3, 0}, {1, 3, inf, inf, 5, 1, inf},
                    {{{0, -5, 0, 0, 2, -2, 3}, -20, -11}, {{0, 0, 5, -5, 0, 0, 0}, -inf, 14}}),
         model_status::unbounded, 0},
        {"optimum -93.9",
         make_model({-2, -1, -3, -4, 4, -5}, {-3, 0, -0.5, -0.5, -2, -4}, {inf, 9, 3.5, 5.5, 5, 9},
                    {{{-5, 2, 0, -3, 5, 0}, -7, inf}}),
         model_status::optimal, -93.9},
    };
    coin_env env;
    for (const road& r : lp_roads)
        for (const lp_case& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.what);
            auto b = make_coin_backend();
            take_road(*b, r);
            ASSERT_EQ(b->pass_model(c.model), call_status::ok);
            EXPECT_EQ(b->run(), call_status::ok);
            EXPECT_EQ(b->get_model_status(), c.want);
            if (c.want == model_status::optimal) {
                EXPECT_NEAR(b->get_info().objective_function_value, c.optimum, 1e-6);
            } else {
                EXPECT_FALSE(b->get_solution().value_valid);
            }
        }
}

// LPs over free columns whose optimum is degenerate along them: the dual
// ended with nonbasic free columns out at its stand-in bounds (1e10), a point
// that held the rows to 1e-4 only, so the objective was off by 1e-5 or the
// check of the point refused it.
TEST(LinhCoinVerdicts, FreeColumnsEndAtAnAccurateVertex) {
    struct lp_case {
        const char* what;
        col_model model;
        double optimum;
    };
    const std::vector<double> free4(4, -inf), up4(4, inf), free6(6, -inf), up6(6, inf), free7(7, -inf), up7(7, inf);
    const lp_case cases[] = {
        {"rows of one direction repeated, maximised",
         maximised(make_model(
             {-11, -14, -21, -35, 34, 4, 21, 7, -13, 4, -15, -27},
             {-inf, -inf, 4, -inf, -inf, -inf, -inf, -inf, -inf, 0, -3, -inf},
             {inf, inf, 9, inf, inf, inf, inf, inf, inf, 6, -3, inf},
             {{{-6, 2, -8, -7, 8, -5, 7, 0, -9, 0, -6, -3}, -26, -26},
              {{-7, 7, 0, 7, -9, -5, 0, -5, -7, 0, 1, 5}, -7, -6},
              {{-7, -6, 0, 0, -8, 9, 0, -3, 0, 4, 5, -8}, -inf, 23},
              {{7, -7, 0, -7, 9, 5, 0, 5, 7, 0, -1, -5}, -inf, 6},
              {{-14, 14, 0, 14, -18, -10, 0, -10, -14, 0, 2, 10}, -inf, -8}})),
         -16},
        {"four free columns",
         make_model({20.299, -3.291, 11.886000000000001, 33.71}, free4, up4,
                    {{{-2.483, 1.097, -3.962, -8.724}, -inf, -53},
                     {{6.425, 0, 0, 3.769}, 0, inf},
                     {{0.6429999999999998, -6.607, 0, 0}, 19, 22}}),
         159},
        {"six free columns",
         make_model({5, -20, 19, 3, -2, 15}, free6, up6,
                    {{{-8, 3, 0, -8, 9, -2}, 25, 30},
                     {{6, 3, 0, 6, 6, 0}, -15, -15},
                     {{8, 5, -6, -1, 4, -7}, -38, -37},
                     {{9, -9, 7, 0, 0, 0}, -15, inf},
                     {{6, -4, 0, -5, 0, 1}, -24, -19}}),
         20},
        {"seven free columns",
         make_model({-0.725000000000001, 1.0000000000000004, 42.034, 3.557000000000002, 0, -35.134, 25.620000000000005},
                    free7, up7,
                    {{{-3.805, 0, 9.941, 2.189, 0, -8.029, 3.74}, 51, 53},
                     {{0, 0, 0, 0, -3.366, 0, 0}, -inf, 2},
                     {{-1.575, 0, -7.562, 0, -7.829, 0, -8.63}, -24, -20},
                     {{-0.747, 0.957, 0, -7.783, 9.834, 4.946, -2.189}, 5, 6},
                     {{0, -0.313, 1.74, 8.32, 0, 0, 3.355}, -35, -34},
                     {{0, 2.423, 6.124, -7.388, -5.989, 2.827, 0}, 35, inf}}),
         256.9708853238265},
    };
    coin_env env;
    for (const road& r : lp_roads) {
        for (const char* presolve : {"on", "off"}) {
            for (const lp_case& c : cases) {
                SCOPED_TRACE(std::string(r.name) + ", presolve " + presolve + ": " + c.what);
                auto b = make_coin_backend();
                take_road(*b, r);
                ASSERT_EQ(b->set_option("presolve", std::string(presolve)), call_status::ok);
                ASSERT_EQ(b->pass_model(c.model), call_status::ok);
                EXPECT_EQ(b->run(), call_status::ok);
                ASSERT_EQ(b->get_model_status(), model_status::optimal);
                // the barrier without crossover ends inside the optimal face, to its own accuracy
                const double tol = std::string(r.crossover) == "false" ? 1e-7 : 1e-9;
                EXPECT_NEAR(b->get_info().objective_function_value, c.optimum, tol * std::fabs(c.optimum));
                const std::vector<double>& x = b->get_solution().col_value;
                ASSERT_EQ(x.size(), c.model.col_cost_.size());
                const col_matrix& a = c.model.a_matrix_;
                std::vector<double> act(c.model.row_lower_.size(), 0.0);
                for (size_t j = 0; j < x.size(); ++j) {
                    EXPECT_LT(std::fabs(x[j]), 1e6) << "column " << j;
                    for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) act[a.index_[k]] += a.value_[k] * x[j];
                }
                for (size_t i = 0; i < act.size(); ++i) {
                    EXPECT_GE(act[i], c.model.row_lower_[i] - tol) << "row " << i;
                    EXPECT_LE(act[i], c.model.row_upper_[i] + tol) << "row " << i;
                }
            }
        }
    }
}

// Magnitudes at or beyond infinite_bound are infinite, a cost at or beyond
// infinite_cost fixes its column where the objective pushes it, and matrix
// entries at or beyond large_matrix_value are refused: a lower bound of
// +infinity (or an upper one of -infinity) leaves no value, so the model is
// infeasible; an infinite cost towards an infinite bound, or a refused
// entry, is a model error (no verdict). The library itself aborts the
// process on most of these values.
TEST(LinhCoinMagnitudes, LargeNumbersGetAVerdictOrARefusal) {
    // min x0 + x1 with x0 + x1 >= 1 and x0 - x1 <= 5, x0 and x1 in [0, 10]: 1;
    // with x0^2 + x1^2 added, 1.5 at (0.5, 0.5).
    const auto base = [] {
        return make_model({1, 1}, {0, 0}, {10, 10}, {{{1, 1}, 1, inf}, {{1, -1}, -inf, 5}});
    };
    struct place {
        const char* what;
        void (*spoil)(col_model&, double);
        model_status want;
        double lp_optimum, qp_optimum;
    };
    const place places[] = {
        {"column lower bound M", [](col_model& m, double v) { m.col_lower_[0] = v; }, model_status::infeasible, 0, 0},
        {"column upper bound -M", [](col_model& m, double v) { m.col_upper_[1] = -v; }, model_status::infeasible, 0,
         0},
        {"column upper bound M", [](col_model& m, double v) { m.col_upper_[0] = v; }, model_status::optimal, 1, 1.5},
        {"row lower border M", [](col_model& m, double v) { m.row_lower_[0] = v; }, model_status::infeasible, 0, 0},
        {"row upper border M", [](col_model& m, double v) { m.row_upper_[1] = v; }, model_status::optimal, 1, 1.5},
        {"row lower border -M", [](col_model& m, double v) { m.row_lower_[1] = -v; }, model_status::optimal, 1, 1.5},
        // x0 fixed at 0; x1 = 1.
        {"cost M", [](col_model& m, double v) { m.col_cost_[0] = v; }, model_status::optimal, 1, 2},
        {"cost -M towards an infinite bound",
         [](col_model& m, double v) {
             m.col_cost_[0] = -v;
             m.col_upper_[0] = inf;
         },
         model_status::model_error, 0, 0},
        {"matrix entry M", [](col_model& m, double v) { m.a_matrix_.value_[0] = v; }, model_status::model_error, 0, 0},
        {"matrix entry -M", [](col_model& m, double v) { m.a_matrix_.value_[1] = -v; }, model_status::model_error, 0,
         0},
        {"Hessian entry M",
         [](col_model& m, double v) {
             if (m.hessian_.dim_ > 0) m.hessian_.value_[1] = v;
         },
         model_status::model_error, 0, 0},
    };
    struct kind_road {
        const char* name;
        const char* solver;
        bool mip, qp;
    };
    const kind_road roads[] = {
        {"simplex", "simplex", false, false}, {"ipm", "ipm", false, false}, {"mip", "auto", true, false},
        {"qp", "auto", false, true}};
    coin_env env;
    for (const kind_road& r : roads)
        for (const place& p : places)
            for (double magnitude : {1e20, 1e30, 1e100, 1e200, 1e300, inf}) {
                const bool hessian_place = std::string(p.what).find("Hessian") != std::string::npos;
                if (hessian_place && !r.qp) continue;
                SCOPED_TRACE(std::string(r.name) + ", " + p.what + ", M = " + std::to_string(magnitude));
                col_model m = base();
                if (r.mip) m.integrality_ = {var_kind::continuous, var_kind::integer};
                if (r.qp) {
                    m.hessian_.dim_ = 2;
                    m.hessian_.start_ = {0, 1, 2};
                    m.hessian_.index_ = {0, 1};
                    m.hessian_.value_ = {2, 2};
                }
                p.spoil(m, magnitude);
                auto b = make_coin_backend();
                ASSERT_EQ(b->set_option("solver", std::string(r.solver)), call_status::ok);
                // A model refused for finite numbers is not taken in; infinite
                // ones, which the callers check themselves, are refused by the solve.
                const bool refused = p.want == model_status::model_error;
                const bool at_pass = refused && std::isfinite(magnitude);
                ASSERT_EQ(b->pass_model(m), at_pass ? call_status::error : call_status::ok);
                if (at_pass) {
                    EXPECT_EQ(b->get_model_status(), model_status::model_error);
                    EXPECT_EQ(b->get_model().num_col_, 0);
                    EXPECT_FALSE(b->get_solution().value_valid);
                    continue;
                }
                EXPECT_EQ(b->run(), refused ? call_status::warning : call_status::ok);
                EXPECT_EQ(b->get_model_status(), p.want);
                if (p.want == model_status::optimal) {
                    EXPECT_NEAR(b->get_info().objective_function_value, r.qp ? p.qp_optimum : p.lp_optimum, 1e-6);
                }
                // The model as passed is what the instance keeps.
                EXPECT_EQ(b->get_model().col_lower_, m.col_lower_);
                EXPECT_EQ(b->get_model().col_cost_, m.col_cost_);
            }
    // The refusals name what they refuse.
    const auto errors = env.log.take_messages(bh::logs::error);
    EXPECT_TRUE(bh::testing::any_ends_with(
        errors, "The matrix entry 1e+20 of row <row_0> and column <var_0> is not below large_matrix_value = 1e+15"));
    EXPECT_TRUE(bh::testing::any_ends_with(
        errors, "The column <var_0> has the infinite cost -1e+20 (infinite_cost = 1e+20) towards an infinite bound"));
}

// The options move the line between finite and infinite; what they keep
// finite beyond the library's range is refused, not handed over: when the
// model is passed, or when it is solved after the option changed.
TEST(LinhCoinMagnitudes, OptionsDecideWhatIsInfinite) {
    struct option_case {
        const char* option;
        double value;
        void (*spoil)(col_model&);
        model_status want;
    };
    const option_case cases[] = {
        {"infinite_bound", 1e15, [](col_model& m) { m.col_lower_[0] = 1e16; }, model_status::infeasible},
        {"infinite_bound", 1e300, [](col_model& m) { m.col_lower_[0] = 1e200; }, model_status::model_error},
        {"infinite_bound", 1e300, [](col_model& m) { m.row_upper_[1] = 1e25; }, model_status::model_error},
        {"infinite_bound", 1e300, [](col_model& m) { m.col_upper_[0] = 1e19; }, model_status::optimal},
        {"infinite_cost", 1e15, [](col_model& m) { m.col_cost_[0] = 1e16; }, model_status::optimal},
        {"infinite_cost", 1e30, [](col_model& m) { m.col_cost_[0] = 1e25; }, model_status::model_error},
        {"large_matrix_value", 10.0, [](col_model& m) { m.a_matrix_.value_[0] = 20; }, model_status::model_error},
    };
    coin_env env;
    for (const option_case& c : cases)
        for (bool mip : {false, true})
            for (bool option_first : {true, false}) {
            SCOPED_TRACE(std::string(c.option) + " = " + std::to_string(c.value) + (mip ? ", mip" : ", lp") +
                         (option_first ? ", option first" : ", model first"));
            col_model m = make_model({1, 1}, {0, 0}, {10, 10}, {{{1, 1}, 1, inf}, {{1, -1}, -inf, 5}});
            if (mip) m.integrality_ = {var_kind::continuous, var_kind::integer};
            c.spoil(m);
            auto b = make_coin_backend();
            if (option_first) {
                ASSERT_EQ(b->set_option(c.option, c.value), call_status::ok);
            }
            const call_status passed = b->pass_model(m);
            if (!option_first) {
                ASSERT_EQ(b->set_option(c.option, c.value), call_status::ok);
            }
            if (option_first && c.want == model_status::model_error) {
                EXPECT_EQ(passed, call_status::error);
                EXPECT_EQ(b->get_model_status(), model_status::model_error);
                continue;
            }
            ASSERT_EQ(passed, call_status::ok);
            b->run();
            EXPECT_EQ(b->get_model_status(), c.want);
            if (c.want == model_status::optimal) {
                EXPECT_NEAR(b->get_info().objective_function_value, 1.0, 1e-7);
            }
            }
    // None of the three is noted as without effect.
    for (const std::string& t : env.log.take_messages(bh::logs::info))
        EXPECT_EQ(t.find("has no effect"), std::string::npos) << t;
}

// A result without a primal solution reports the worst objective of the
// model's sense and no solution, on every road; a caller that takes the
// objective for a value never sees one that beats a real solution.
TEST(LinhCoinOutcomes, NoSolutionReportsTheWorstObjective) {
    struct outcome_case {
        const char* what;
        col_model model;
        const char* solver;
        double time_limit;
        model_status want;
    };
    const std::vector<var_kind> ints = {var_kind::integer, var_kind::integer};
    col_model infeasible_qp = make_model({0, 0}, {0, 0}, {1, 1}, {{{1, 1}, 3, inf}});
    infeasible_qp.hessian_.dim_ = 2;
    infeasible_qp.hessian_.start_ = {0, 1, 2};
    infeasible_qp.hessian_.index_ = {0, 1};
    infeasible_qp.hessian_.value_ = {2, 2};
    const outcome_case cases[] = {
        {"infeasible LP", make_model({1, 1}, {0, 0}, {2, 2}, {{{1, 1}, 5, inf}}), "simplex", inf,
         model_status::infeasible},
        {"unbounded LP", make_model({-1, 0}, {0, 0}, {inf, inf}, {{{1, -1}, -inf, 1}}), "simplex", inf,
         model_status::unbounded},
        {"unbounded LP by the barrier", make_model({-1, 0}, {0, 0}, {inf, inf}, {{{1, -1}, -inf, 1}}), "ipm", inf,
         model_status::unbounded},
        {"unbounded LP by an empty column", make_model({-1, 1}, {0, 0}, {inf, inf}, {{{0, 1}, 1, 4}}), "simplex", inf,
         model_status::unbounded},
        {"infeasible MIP", make_model({1, 1}, {0, 0}, {1, 1}, {{{2, 2}, 3, 3}}, ints), "auto", inf,
         model_status::infeasible},
        {"unbounded MIP", make_model({-1, 0}, {0, 0}, {inf, 1}, {{{0, 1}, -inf, 1}}, ints), "auto", inf,
         model_status::unbounded},
        {"MIP stopped before its search",
         make_model({5, 4}, {0, 0}, {inf, inf}, {{{6, 4}, -inf, 24}, {{1, 2}, -inf, 6}}, ints), "auto", 0.0,
         model_status::time_limit},
        {"infeasible QP", infeasible_qp, "auto", inf, model_status::infeasible},
        {"infeasible by a bound of 1e25", make_model({1, 1}, {1e25, 0}, {inf, 1}, {{{1, 1}, 1, inf}}), "simplex", inf,
         model_status::infeasible},
    };
    coin_env env;
    for (const outcome_case& c : cases)
        for (objective_sense sense : {objective_sense::minimize, objective_sense::maximize}) {
            const bool max = sense == objective_sense::maximize;
            SCOPED_TRACE(std::string(c.what) + (max ? ", maximised" : ", minimised"));
            col_model m = c.model;
            m.sense_ = sense;
            // The same verdict in both senses: the costs turn with the sense.
            if (max)
                for (double& v : m.col_cost_) v = -v;
            if (max && m.hessian_.dim_ > 0)
                for (double& v : m.hessian_.value_) v = -v;
            auto b = make_coin_backend();
            ASSERT_EQ(b->set_option("solver", std::string(c.solver)), call_status::ok);
            ASSERT_EQ(b->set_option("time_limit", c.time_limit), call_status::ok);
            ASSERT_EQ(b->pass_model(m), call_status::ok);
            b->run();
            EXPECT_EQ(b->get_model_status(), c.want);
            EXPECT_EQ(b->get_info().objective_function_value, max ? -inf : inf);
            EXPECT_EQ(b->get_info().primal_solution_status, 0);
            EXPECT_FALSE(b->get_solution().value_valid);
            EXPECT_TRUE(b->get_solution().col_value.empty());
        }
}

// The dual bounds a search reports, stopped or not, through its callbacks
// and at its end.
struct bound_events {
    std::vector<double> bounds;
    static void record(int type, const char*, const callback_output& out, callback_input&, void* data) {
        if (type == static_cast<int>(callback_type::mip_logging) ||
            type == static_cast<int>(callback_type::mip_interrupt) ||
            type == static_cast<int>(callback_type::mip_solution))
            static_cast<bound_events*>(data)->bounds.push_back(out.mip_dual_bound);
    }
};

// A search stopped early by its time or node limit claims no bound beyond
// what is proven: never above the optimum, never above its incumbent (for a
// minimisation; below, for a maximisation), and at least the relaxation's
// optimum. The objective carries an offset.
TEST(LinhCoinOutcomes, StoppedSearchReportsOnlyAProvenBound) {
    struct bench_case {
        const char* file;
        double optimum;
    };
    const bench_case models[] = {{"stein45.mps", 30.0}, {"qnet1.mps", 16029.692681}};
    struct stop_case {
        const char* option;
        double seconds;
        int nodes;
    };
    const stop_case stops[] = {{"time_limit", 0.05, 0}, {"time_limit", 0.1, 0}, {"time_limit", 0.3, 0},
                               {"mip_max_nodes", 0, 1},  {"mip_max_nodes", 0, 3}};
    coin_env env;
    for (const bench_case& bc : models) {
        auto reader = make_coin_backend();
        // Without the corpus the models of the test copies run.
        const std::string path = corpus_file(std::string("mip/") + bc.file);
        if (path.empty()) continue;
        if (reader->read_model(path) != call_status::ok) GTEST_SKIP() << no_corpus;
        for (objective_sense sense : {objective_sense::minimize, objective_sense::maximize}) {
            const double dir = sense == objective_sense::maximize ? -1.0 : 1.0;
            col_model m = reader->get_model();
            m.sense_ = sense;
            for (double& v : m.col_cost_) v *= dir;
            m.offset_ = 100.0;
            const double optimum = dir * bc.optimum + m.offset_;
            // The relaxation's optimum, by the simplex.
            auto lp = make_coin_backend();
            ASSERT_EQ(lp->set_option("solver", std::string("simplex")), call_status::ok);
            ASSERT_EQ(lp->pass_model(m), call_status::ok);
            lp->run();
            ASSERT_EQ(lp->get_model_status(), model_status::optimal);
            const double relaxation = lp->get_info().objective_function_value;
            for (const stop_case& s : stops) {
                SCOPED_TRACE(std::string(bc.file) + (dir < 0 ? ", maximised" : ", minimised") + ", " + s.option +
                             " " + std::to_string(s.seconds + s.nodes));
                auto b = make_coin_backend();
                if (s.nodes > 0) {
                    ASSERT_EQ(b->set_option(s.option, s.nodes), call_status::ok);
                } else {
                    ASSERT_EQ(b->set_option(s.option, s.seconds), call_status::ok);
                }
                bound_events events;
                b->set_callback(&bound_events::record, &events);
                b->start_callback(callback_type::mip_logging);
                b->start_callback(callback_type::mip_interrupt);
                b->start_callback(callback_type::mip_solution);
                ASSERT_EQ(b->pass_model(m), call_status::ok);
                b->run();
                ASSERT_NE(b->get_model_status(), model_status::optimal) << "the search was not stopped";
                const solver_info& info = b->get_info();
                EXPECT_LE(dir * info.mip_dual_bound, dir * optimum + 1e-6);
                // A time limit can come before the relaxation is solved: no bound then.
                if (s.nodes > 0 || std::isfinite(info.mip_dual_bound)) {
                    EXPECT_GE(dir * info.mip_dual_bound, dir * relaxation - 1e-6);
                }
                if (b->get_solution().value_valid) {
                    EXPECT_LE(dir * info.mip_dual_bound, dir * info.objective_function_value + 1e-6);
                }
                for (double d : events.bounds) EXPECT_LE(dir * d, dir * optimum + 1e-6);
            }
        }
    }
}

// Small MIPs on which the library's preprocessing, as its standard driver
// runs it, answers wrongly: an optimum cut off by probing's coefficient
// strengthening together with its disaggregation cuts (28 for 27), columns
// fixed at the wrong end by the dual reductions on integer columns (-108
// for -124, -71 for -73), a feasible model called infeasible once those are
// off (every integer column fixed), an infeasible model given a point that
// breaks its rows, and an infeasible one whose search without the
// preprocessing aborted the process in the solver interface when the
// driver's "keep work regions" was set. Each in both senses.
TEST(LinhCoinOutcomes, PreprocessingFaultsDoNotReachTheAnswer) {
    struct pp_case {
        const char* what;
        col_model model;
        model_status want;
        double optimum;
    };
    const auto ints = [](int n, std::vector<int> which) {
        std::vector<var_kind> k(static_cast<size_t>(n), var_kind::continuous);
        for (int j : which) k[static_cast<size_t>(j)] = var_kind::integer;
        return k;
    };
    const pp_case cases[] = {
        {"optimum cut off by strengthening",
         make_model({5, 6}, {0, 0}, {11, 3},
                    {{{4, 0}, -inf, 16}, {{2, 0}, -inf, 7}, {{4, -1}, -inf, 10}, {{-3, -2}, -inf, -11}},
                    ints(2, {0, 1})),
         model_status::optimal, 27},
        {"column fixed at its upper bound",
         make_model({-5, 2, -3, -6, 2, 5, 3}, {0, 0, 0, 0, 0, 0, 0}, {11, 5, 3, 10, 8, 9, 5},
                    {{{0, -1, -3, 1, -4, 5, 0}, -inf, 10}}, ints(7, {0, 1, 4, 5, 6})),
         model_status::optimal, -124},
        {"columns fixed by dual reductions",
         make_model({-5, 5, 3, -3, 5, -5, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {9, 6, 10, 10, 6, 6, 3, 4},
                    {{{0, -3, 2, 0, 3, 4, -2, 0}, -inf, 1},
                     {{0, 3, -3, -4, 0, 0, 0, -4}, -inf, -2},
                     {{-1, -5, 1, 0, -5, 5, 3, 0}, -inf, -9},
                     {{-4, -1, 5, 3, 0, 0, 5, -2}, -inf, -11}},
                    ints(8, {1, 4, 5, 7})),
         model_status::optimal, -73},
        {"feasible with every integer column fixed",
         make_model({4, -2, 4, -5, -3}, {3, -2, 3, -1, -2}, {3, 0, 3, 3, 0}, {{{2, 5, 0, -3, 2}, -inf, -2}},
                    ints(5, {0, 2})),
         model_status::optimal, 9},
        {"infeasible, given a point",
         make_model({-9, -2, 3, 1, 0, -5, 7, 8, 6}, {0, 0, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 4, 1, 1, 1, 1, 1, 1},
                    {{{0, -6, 0, 7, 5, 4, 0, 0, 0}, 7, inf},
                     {{0, -9, 0, 0, -7, 0, 0, -2, -6}, -7, inf},
                     {{-7, 6, 0, 0, 2, 0, 0, 0, -5}, -13, inf},
                     {{0, -3, 0, 0, 0, -2, -6, 9, 3}, -5, -5},
                     {{0, 0, -6, 0, 3, -4, 0, -7, -3}, -inf, -29},
                     {{5, 0, 6, 0, 0, 0, -5, 0, 0}, 24, 24},
                     {{0, 0, 0, 7, 5, -8, 0, -8, -1}, -6, inf},
                     {{-7, 0, 0, 0, 0, -1, 0, 0, 0}, -12, inf},
                     {{0, 0, -6, 5, 0, 0, -2, -7, 7}, -17.809290508869356, -17.809290508869356}},
                    ints(9, {0, 1, 2, 5, 6, 7, 8})),
         model_status::infeasible, 0},
        {"infeasible equalities",
         make_model({1, -4}, {-1, -1}, {3, 3}, {{{0, 1}, 1, 1}, {{-4, -2}, -5, -5}}, ints(2, {0, 1})),
         model_status::infeasible, 0},
    };
    coin_env env;
    for (const pp_case& c : cases)
        for (const bool max : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (max ? ", maximised" : ", minimised"));
            col_model m = c.model;
            if (max) {
                m = maximised(m);
                for (double& v : m.col_cost_) v = -v;
            }
            auto b = make_coin_backend();
            ASSERT_EQ(b->pass_model(m), call_status::ok);
            ASSERT_NE(b->run(), call_status::error);
            ASSERT_EQ(b->get_model_status(), c.want);
            if (c.want != model_status::optimal) continue;
            EXPECT_NEAR(b->get_info().objective_function_value, max ? -c.optimum : c.optimum, 1e-6);
            EXPECT_EQ(b->get_info().primal_solution_status, 2);
        }
}

// An unbounded MIP over free integer columns: the search for any point
// without the costs dove out along them until the time limit (102).
TEST(LinhCoinOutcomes, UnboundedMipOverFreeIntegersIsProvenSo) {
    coin_env env;
    const std::vector<var_kind> ints(8, var_kind::integer);
    for (const bool max : {false, true}) {
        SCOPED_TRACE(max ? "maximised" : "minimised");
        col_model m = make_model({2, 4, 4, 3, -5, 0, -2, 1}, {-4, 3, 4, 2, -5, -3, -inf, -inf},
                                 {inf, 10, inf, 5, inf, inf, inf, inf},
                                 {{{7, 0, 0, -4, 0, 0, 5, -5}, -99, -99}, {{0, 9, 4, 0, -6, 0, 4, -4}, 63, 63}}, ints);
        if (max) {
            m = maximised(m);
            for (double& v : m.col_cost_) v = -v;
        }
        auto b = make_coin_backend();
        ASSERT_EQ(b->set_option("time_limit", 20.0), call_status::ok);
        ASSERT_EQ(b->pass_model(m), call_status::ok);
        ASSERT_NE(b->run(), call_status::error);
        EXPECT_EQ(b->get_model_status(), model_status::unbounded);
    }
}

// Models near the library's limits: the steps that abort on them are left
// out and every verdict is the model's own (each case aborted the process,
// or answered wrongly, before).
// Rows 0 and 3 parallel to 1e-5 at cells from 3.6e-5 to 6.5e5; columns 0, 1
// and 3 within `reach`. Infeasible within 1e6, feasible from 1e9 on.
col_model wide_scale(double reach) {
    return make_model({0, -6322, 0, 0}, {-reach, -reach, -2, -reach}, {reach, reach, inf, reach},
                      {{{0, -646391.6862630873, 0, -5831.214852210477}, -541.8728031974404, -541},
                       {{0, 67.9960862872422, 0.012776700116827598, 0}, 0.1135116146281047, 1},
                       {{3.609765895456453e-05, 0, 0, 25.259773523375614}, -0.48917275827946705, inf},
                       {{0, -1058.0361453499136, 0, -9.544733040438333}, -0.8602002041321248, 0}});
}

TEST(LinhCoinOutcomes, VerdictsNearTheLibrarysLimitsHoldAtTheModelsScale) {
    coin_env env;
    const std::vector<double> parallel = {-0.059292461431928296, 80.11357785509539, -297.626462270816};
    struct limit_case {
        const char* name;
        col_model model;
        const char* solver;
        model_status want;
        double optimum;
    } cases[] = {
        // x0 >= 3, x1 = 4, x0 + x1 <= 4 and a row without cells: the barrier aborted
        {"empty row under the barrier", make_model({0, 4}, {3, 4}, {inf, 4}, {{{-1, -1}, -4, inf}, {{0, 0}, -inf, 23}}),
         "ipm", model_status::infeasible, 0},
        // CglProbing asserted "up>down"
        {"integer column from -1.5e17", make_model({3, 3}, {0, -1.5e17}, {inf, inf}, {{{9, 8}, -inf, 55}},
                                                   {var_kind::continuous, var_kind::integer}),
         "choose", model_status::optimal, -4.5e17},
        // a range as two rows beside a bound of -3e19: 20 before, x0 -> -inf is a ray
        {"split range, unbounded", make_model({-8, 0, 0}, {-inf, -3e19, -inf}, {inf, 3, inf},
                                              {{parallel, 2491, inf}, {parallel, -inf, 2497}}),
         "simplex", model_status::unbounded, 0},
        {"split range, optimum at 1e18",
         make_model({0, 0, 0, -9, 0, 0}, {0, -inf, -1.5e18, -2, -inf, -6}, {inf, 1, 0, inf, inf, 6},
                    {{{7, 5, 0, 1, 0, 0}, -22, inf}, {{-8, 0, 0, 0, -2, 9}, -23, inf}, {{-8, 0, 0, 0, -2, 9}, -inf, -20},
                     {{0, 1, 8, 0, -6, 0}, -inf, -23}, {{0, -7, 0, -8, 0, 0}, -24, inf}, {{0, -7, 0, -8, 0, 0}, -inf, -18}}),
         "simplex", model_status::optimal, -7.190217391304349e18},
        // the preprocessing lost the optimum: -2.6e10 was reported
        {"MIP row of -1e16", make_model({6, 0, 0}, {-inf, 0, -2}, {inf, 5, -1}, {{{4, 7, -5}, -1e16, 22}},
                                        {var_kind::integer, var_kind::integer, var_kind::continuous}),
         "choose", model_status::optimal, -1.5000000000000066e16},
        // -2 x0 + 3 x1 + x2 in [9.2, 9.8] as two rows: no whole value, the search never ended
        {"split range without a whole value",
         make_model({9, -5, 3}, {-inf, -inf, -inf}, {-1, 4, 7}, {{{-2, 3, 1}, 9.2, inf}, {{-2, 3, 1}, -inf, 9.8}},
                    {var_kind::integer, var_kind::integer, var_kind::integer}),
         "choose", model_status::infeasible, 0},
        // costs beyond the primal's weight of infeasibility (1e10): its check at
        // the model's scale left the one point (1, 3) "infeasible", and 0 was answered
        {"cost of -1.5e19", make_model({0, -1.5e19}, {0, -3}, {inf, 4},
                                       {{{0, 4}, 8, 12}, {{0, -2}, -3e23, 0}, {{1, -6}, -23, -16}, {{0, 4}, 12, inf},
                                        {{7, 0}, 7, 7}, {{0, 5}, 14, 17}}),
         "choose", model_status::optimal, -4.5e19},
        // cells from 3.6e-5 to 6.5e5, rows 0 and 3 parallel to 1e-5, the columns within 1e3
        {"nearly parallel rows of wide scale", wide_scale(1e3), "choose", model_status::infeasible, 0},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = make_coin_backend();
        ASSERT_EQ(b->set_option("solver", std::string(c.solver)), call_status::ok);
        ASSERT_EQ(b->set_option("time_limit", 20.0), call_status::ok);
        ASSERT_EQ(b->pass_model(c.model), call_status::ok);
        ASSERT_NE(b->run(), call_status::error);
        ASSERT_EQ(b->get_model_status(), c.want);
        if (c.want == model_status::optimal) {
            EXPECT_NEAR(b->get_info().objective_function_value, c.optimum, 1e-9 * std::fabs(c.optimum));
        }
    }
    // Free, the same rows have points (the exact simplex finds them): a proof
    // whose free columns cancel only to their rounding proves nothing.
    for (const char* solver : {"choose", "ipm"}) {
        SCOPED_TRACE(solver);
        auto b = make_coin_backend();
        ASSERT_EQ(b->set_option("solver", std::string(solver)), call_status::ok);
        ASSERT_EQ(b->pass_model(wide_scale(inf)), call_status::ok);
        ASSERT_NE(b->run(), call_status::error);
        EXPECT_NE(b->get_model_status(), model_status::infeasible);
    }
}

// A proof of infeasibility is checked at the model's scale: multipliers that
// only cancel rounding, or need a side the row does not have, prove nothing.
TEST(LinhCoinOutcomes, InfeasibilityProofsAreCheckedAtTheModelsScale) {
    using coin::proves_infeasible;
    // x0 + x1 >= 5 with x0, x1 <= 2: y = 1 proves it, so does any positive multiple, with noise beside it.
    const col_model box = make_model({0, 0}, {0, 0}, {2, 2}, {{{1, 1}, 5, inf}, {{1, -1}, -inf, 1}});
    const double y1[] = {1, 0}, y2[] = {-3, 0}, y3[] = {1, 4e-11}, y4[] = {0, 1};
    EXPECT_TRUE(proves_infeasible(box, y1, 1e-6));
    EXPECT_TRUE(proves_infeasible(box, y2, 1e-6));
    EXPECT_TRUE(proves_infeasible(box, y3, 1e-6));
    EXPECT_FALSE(proves_infeasible(box, y4, 1e-6));
    EXPECT_FALSE(proves_infeasible(box, nullptr, 1e-6));
    // The same rows within the tolerance of their sides prove nothing.
    const col_model close = make_model({0, 0}, {0, 0}, {2, 2}, {{{1, 1}, 4 + 1e-8, inf}});
    const double y5[] = {1};
    EXPECT_FALSE(proves_infeasible(close, y5, 1e-6));
    // A range as two parallel rows is feasible: the library's ray (-1, 1) of it is none.
    const std::vector<double> a = {-0.059292461431928296, 80.11357785509539, -297.626462270816};
    const col_model split = make_model({-8, 0, 0}, {-inf, -3e19, -inf}, {inf, 3, inf}, {{a, 2491, inf}, {a, -inf, 2497}});
    const double y6[] = {-1, 1}, y7[] = {1, -1};
    EXPECT_FALSE(proves_infeasible(split, y6, 1e-6));
    EXPECT_FALSE(proves_infeasible(split, y7, 1e-6));
    // Which models count as near the limits.
    EXPECT_TRUE(coin::near_library_limits(split));
    EXPECT_FALSE(coin::near_library_limits(box));
    EXPECT_TRUE(coin::near_library_limits(make_model({0}, {0}, {2}, {{{1e5}, -inf, 1}, {{1e-6}, -inf, 1}})));
    EXPECT_TRUE(coin::near_library_limits(make_model({0}, {0}, {1e6}, {{{1e5}, -inf, 1}})));
    EXPECT_FALSE(coin::near_library_limits(make_model({1e9}, {-1e9}, {inf}, {{{1}, -inf, 1}})));
}

// Two blocks: x0 and x3 carry the costs; x4 and x5 are free in two equality
// rows parallel but for 1e-6 of their cells, which only points of size 1e8
// and more meet. The library answered infeasible on every road. The optimum
// (x0 = 344.84465709424467 / -2.0738755298433644, x3 at row 2's right
// side) is 81.6455 to the double.
col_model parallel_free_rows() {
    return make_model({-0.11034571967091868, 0, 0, -754.5968127944022, 0, 0},
                      {-202.78086061454306, 0, -2.0089181760966923, -inf, -inf, -inf},
                      {-152.08564546090727, 0, 0.6696393920322308, -0.044558894803020076, inf, inf},
                      {{{-2.0738755298433644, 0, 0, 0, 0, 0}, 344.84465709424467, 344.84465709424467},
                       {{0.024466292212548302, 0, -2.5732154630583963, 0, 0, 0}, -inf, -0.9632944884076663},
                       {{0, 0, 0, 0.6450840735751527, 0, 0}, -0.05895794927535965, -0.05411101932568697},
                       {{0, -0.029681959488127067, 83.94668096566002, 0, 0, 0}, -inf, -89.94240704794915},
                       {{0, 0, 0, -7986291.15965725, 0, 0}, 616078.5149087685, inf},
                       {{0, -0.282956500115366, -3813.866681780327, 0, 0, 0}, -inf, 5623.378859623672},
                       {{0, 0, 0, 0, 1171729.7611979796, -5707012.863315027}, 31292.889924418723, 31292.889924418723},
                       {{0, 0, 0, 0, 2.2930738771102317, -11.168618009514391}, 0.18372045535040288,
                        0.18372045535040288}});
}

TEST(LinhCoinOutcomes, SmallLpsWithoutAVerdictAtTheirScaleAreDecidedExactly) {
    coin_env env;
    col_model maxed = maximised(parallel_free_rows());
    for (double& c : maxed.col_cost_) c = -c;
    maxed.offset_ = -2.5;
    // The same rows with x1 -> +inf lowering the costs: unbounded.
    col_model ray = parallel_free_rows();
    ray.col_upper_[1] = inf;
    ray.col_cost_[1] = -1.0;
    struct exact_case {
        const char* what;
        col_model model;
        model_status want;
        double optimum;
    } cases[] = {
        {"minimised", parallel_free_rows(), model_status::optimal, 81.6455},
        {"maximised with an offset", maxed, model_status::optimal, -81.6455 - 2.5},
        {"unbounded", ray, model_status::unbounded, 0},
    };
    for (const exact_case& c : cases)
        for (const char* solver : {"choose", "simplex", "ipm"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + solver);
            auto b = make_coin_backend();
            ASSERT_EQ(b->set_option("solver", std::string(solver)), call_status::ok);
            ASSERT_EQ(b->pass_model(c.model), call_status::ok);
            ASSERT_NE(b->run(), call_status::error);
            ASSERT_EQ(b->get_model_status(), c.want);
            if (c.want != model_status::optimal) continue;
            EXPECT_NEAR(b->get_info().objective_function_value, c.optimum, 1e-12 * std::fabs(c.optimum));
            const col_solution& s = b->get_solution();
            ASSERT_EQ(s.col_value.size(), 6u);
            EXPECT_TRUE(coin::point_fits(c.model, s.col_value.data(), 1e-9, true));
            EXPECT_EQ(b->get_info().primal_solution_status, 2);
            EXPECT_GT(std::fabs(s.col_value[4]), 1e8);
        }
    bool said = false;
    for (const std::string& m : env.log.messages(bh::logs::info))
        said = said || m.find("The verdict was decided in exact arithmetic: optimal") != std::string::npos;
    EXPECT_TRUE(said);
}

}  // namespace
