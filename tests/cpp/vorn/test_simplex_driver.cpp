// The simplex driver on its variable information: statuses and bit sets that
// follow the basis through a solve, and the messages of the driver, the
// primal and the dual loops.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <tuple>
#include <functional>

#include "framework/stop_request.h"
#include "framework/timer.h"
#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

using bh::result_status;
using bh::vorn::variable_status;
using bh::vorn::variables_info;
using opts = bh::vorn::simplex_solver::options;

bool has(const std::vector<std::string>& msgs, const std::string& text) {
    for (const auto& m : msgs)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

struct solved {
    result_status status = result_status::unknown;
    uint64_t iterations = 0;
    double objective = 0.0;
    std::vector<std::string> msgs;
};

using inspect = std::function<void(bh::vorn::simplex_solver&)>;

// Solves the MPS text with the options tweaked; before sees the solver
// loaded, look sees it after the solve.
solved solve_text(const char* text, const vt::tweak& t, const inspect& look = nullptr,
                  const std::function<void(bh::app_services&)>& setup = nullptr, const inspect& before = nullptr) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    if (setup) setup(capture.services());
    lpt::temp_dir dir;
    lpt::write_file(dir.file("m.mps"), text);
    bh::vorn::lp_parser_system d;
    EXPECT_TRUE(d.init());
    auto store = d.load_file_data(dir.file("m.mps"));
    solved r;
    bh::vorn::simplex_solver solver;
    EXPECT_TRUE(solver.init());
    solver.get_options().show_solution_progress = false;
    if (t) t(solver.get_options());
    if (!solver.load_from_storage(store)) return r;
    if (before) before(solver);
    r.status = solver.solve();
    r.iterations = solver.get_phase1_iterations() + solver.get_phase2_iterations();
    if (solver.get_model()->get_solution().get_x_size() == solver.get_model()->get_cols())
        r.objective = solver.get_model()->get_objective_value();
    if (look) look(solver);
    r.msgs = capture.messages();
    return r;
}

// Boxed, fixed, free, lower- and upper-bounded columns; ranged, equality and
// inequality rows.
const char* const mixed =
    "NAME t\nROWS\n N obj\n G a\n L b\n E c\n G d\nCOLUMNS\n x obj 1 a 1\n x b 1\n x d 1\n y obj -1 a 1\n y b 1\n"
    " z obj 3 a 1\n z c 1\n w obj 2 c 1\n w d -1\n v obj -2 b 1\n v d 1\nRHS\n r a 2 b 10\n r c 3 d -4\n"
    "RANGES\n g d 6\nBOUNDS\n FR b x\n MI b y\n UP b y 0\n UP b z 4\n FX b w 1\n UP b v 3\nENDATA\n";
const char* const infeasible =
    "NAME i\nROWS\n N obj\n G a\n L b\nCOLUMNS\n x obj 1 a 1\n x b 1\nRHS\n r a 5 b 3\nENDATA\n";
const char* const unbounded = "NAME u\nROWS\n N obj\n L a\nCOLUMNS\n x obj -1 a 1\n y a -1\nRHS\n r a 1\nENDATA\n";

// Each status matches its bit sets, the basis has m members, the bounds are
// the model's and the nonbasic structural values sit where their status puts
// them. The free column of the mixed model with a cost makes the dual start
// with phase one.
void expect_consistent(bh::vorn::simplex_solver& s, const std::string& where) {
    const auto& info = *s.get_variables_info();
    const auto& model = *s.get_model();
    const size_t n = model.get_cols(), m = model.get_rows();
    ASSERT_EQ(info.size(), n + m) << where;
    // The artificial bounds of dual phase one are gone.
    EXPECT_FALSE(info.in_phase_one) << where;
    for (size_t j = 0; j < n; ++j) {
        EXPECT_EQ(info.lower_bounds[j], model.get_lower_limit(j)) << where << " j=" << j;
        EXPECT_EQ(info.upper_bounds[j], model.get_upper_limit(j)) << where << " j=" << j;
    }
    for (size_t i = 0; i < m; ++i) {
        EXPECT_EQ(info.lower_bounds[n + i], -model.get_right_border(i)) << where << " i=" << i;
        EXPECT_EQ(info.upper_bounds[n + i], -model.get_left_border(i)) << where << " i=" << i;
    }
    size_t basic = 0;
    for (size_t j = 0; j < n + m; ++j) {
        const variable_status st = info.statuses[j];
        const bool is_basic = st == variable_status::basic;
        basic += is_basic;
        EXPECT_EQ(info.is_basic.test(j), is_basic) << where << " j=" << j;
        EXPECT_EQ(info.can_increase.test(j), st == variable_status::at_lower || st == variable_status::free)
            << where << " j=" << j;
        EXPECT_EQ(info.can_decrease.test(j), st == variable_status::at_upper || st == variable_status::free)
            << where << " j=" << j;
        EXPECT_EQ(info.is_movable.test(j), !is_basic && st != variable_status::fixed) << where << " j=" << j;
        if (j >= n || is_basic) continue;
        const double x = model.get_solution_x(j);
        switch (st) {
            case variable_status::fixed:
            case variable_status::at_lower: EXPECT_EQ(x, model.get_lower_limit(j)) << where << " j=" << j; break;
            case variable_status::at_upper: EXPECT_EQ(x, model.get_upper_limit(j)) << where << " j=" << j; break;
            default: EXPECT_EQ(x, 0.0) << where << " j=" << j; break;
        }
    }
    EXPECT_EQ(basic, m) << where;
}

TEST(VornDriver, StatusesAndBitSetsFollowTheBasis) {
    struct row {
        const char* name;
        const char* text;
        result_status status;
    } table[] = {{"mixed", mixed, result_status::optimum},
                 {"infeasible", infeasible, result_status::infeasible},
                 {"unbounded", unbounded, result_status::unbounded}};
    for (const row& r : table)
        for (bool dual : {true, false}) {
            const std::string where = std::string(r.name) + (dual ? " dual" : " primal");
            const solved got = solve_text(
                r.text, [&](opts& o) { o.use_dual_simplex = dual; },
                [&](bh::vorn::simplex_solver& s) { expect_consistent(s, where); });
            EXPECT_EQ(got.status, r.status) << where;
            if (r.status == result_status::optimum) {
                EXPECT_TRUE(has(got.msgs, "Current status            = optimal (1)")) << where;
            }
        }
}

}  // namespace

// Equality rows whose terms do not add up exactly in floating point: the
// crash puts structural columns into the basis.
const char* const inexact =
    "NAME r\nROWS\n N obj\n E a\n L b\n E c\nCOLUMNS\n x obj 0.1 a 0.1\n x b 0.7\n x c 0.3\n y obj 0.3 a 0.2\n"
    " y b 0.3\n y c 0.7\n z obj 0.7 a 0.3\n z c 0.1\nRHS\n r a 0.6 b 7.7\n r c 1.1\nBOUNDS\n LO b x 0.1\n"
    " LO b y 0.3\n LO b z 0.7\nENDATA\n";

TEST(VornDriver, InitializationAndResidualMessages) {
    const solved plain = solve_text(inexact, nullptr);
    ASSERT_EQ(plain.status, result_status::optimum);
    EXPECT_TRUE(has(plain.msgs, "Initialization of problem from LP model was successful: "));
    EXPECT_FALSE(has(plain.msgs, "Primal residual of initial basis above tolerance"));
    EXPECT_FALSE(has(plain.msgs, "OPTIMAL reported, yet residuals above tolerance"));
    // Tolerances below the rounding of the rows.
    const solved strict = solve_text(inexact, [](opts& o) { o.solut_feasib_tol = 1e-300; });
    EXPECT_EQ(strict.status, result_status::optimum);
    EXPECT_NEAR(strict.objective, plain.objective, 1e-9);
    EXPECT_TRUE(has(strict.msgs,
                    "OPTIMAL reported, yet residuals above tolerance after shift removal: primal residual ("));
}

// Zero-cost singleton columns of the equality rows go into the crash basis;
// their values carry the rounding of the rows.
TEST(VornDriver, InitialBasisResidualAboveTolerance) {
    const char* const crashed =
        "NAME r\nROWS\n N obj\n E a\n L b\n E c\nCOLUMNS\n x obj 0.1 a 0.1\n x b 0.7 c 0.3\n y obj 0.3 a 0.2\n"
        " y b 0.3 c 0.7\n z obj 0.7 a 0.3\n z c 0.1\n u a 0.7\n v c 0.3\nRHS\n r a 3.6 b 7.7\n r c 5.1\nBOUNDS\n"
        " LO b x 0.1\n LO b y 0.3\n LO b z 0.7\nENDATA\n";
    const solved plain = solve_text(crashed, nullptr);
    EXPECT_EQ(plain.status, result_status::optimum);
    EXPECT_TRUE(has(plain.msgs, "Basic slack variables     = 1"));
    EXPECT_FALSE(has(plain.msgs, "Primal residual of initial basis above tolerance"));
    const solved tight = solve_text(crashed, [](opts& o) { o.primal_tol = 1e-300; });
    EXPECT_TRUE(has(tight.msgs, "Primal residual of initial basis above tolerance: "));
}

// Primal phase two: a boxed entering variable whose range ends before every
// breakpoint moves to its other bound without a basis change.
TEST(VornPrimal, BoxedEnteringFlipsWithoutAPivot) {
    const char* const flip =
        "NAME f\nROWS\n N obj\n L a\nCOLUMNS\n x obj -1 a 1\n y obj 1 a 1\nRHS\n r a 10\nBOUNDS\n UP b x 1\nENDATA\n";
    variable_status x_status = variable_status::basic;
    const solved got = solve_text(
        flip,
        [](opts& o) {
            o.use_dual_simplex = false;
            o.singleton_crash = false;
        },
        [&](bh::vorn::simplex_solver& s) { x_status = s.get_variables_info()->statuses[0]; });
    EXPECT_EQ(got.status, result_status::optimum);
    EXPECT_DOUBLE_EQ(got.objective, -1.0);
    EXPECT_EQ(got.iterations, 1u);
    EXPECT_EQ(x_status, variable_status::at_upper);
}

// A leaving pivot small against the largest entry of the column, found
// with updates pending, is checked again on a fresh factorisation; when
// that one cannot avoid it either, the pivot is taken; the answer stays.
TEST(VornPrimal, SmallPivotRefactorsThenGoesOn) {
    const std::string path = lpt::corpus_file("lp/afiro.mps");
    if (path.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    const std::string text = lpt::read_file(path);
    const solved base = solve_text(text.c_str(), [](opts& o) { o.use_dual_simplex = false; });
    const solved picky = solve_text(text.c_str(), [](opts& o) {
        o.use_dual_simplex = false;
        o.primal_small_pivot = 0.5;
    });
    ASSERT_EQ(base.status, result_status::optimum);
    EXPECT_EQ(picky.status, result_status::optimum);
    EXPECT_NEAR(picky.objective, base.objective, 1e-9);
    for (const char* text : {"Refactorizing to avoid small pivot.", "Couldn't avoid small pivot."}) {
        EXPECT_TRUE(has(picky.msgs, text)) << text;
        EXPECT_FALSE(has(base.msgs, text)) << text;
    }
}

// With large cost perturbations scfxm1's first optimal basis fails the
// infeasibility checks once they are removed: a limit of one optimal pass
// stops with the re-optimisation asked for (result 10); the default goes on
// to the optimum.
TEST(VornDriver, ReoptimizationLimitEndsAfterOptimalPasses) {
    const std::string path = lpt::corpus_file("lp/scfxm1.mps");
    if (path.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    const std::string text = lpt::read_file(path);
    const auto large_perturbation = [](bh::app_services& s) {
        ASSERT_TRUE(s.param_manager.set_double(bh::vorn::params::relat_cost_perturb, 1.0));
        ASSERT_TRUE(s.param_manager.set_double(bh::vorn::params::relate_max_cost_perturb, 1.0));
    };
    const solved full = solve_text(text.c_str(), [](opts& o) { o.perturb_costs_in_dual = true; }, nullptr,
                                   large_perturbation);
    const solved one = solve_text(text.c_str(), [](opts& o) {
        o.perturb_costs_in_dual = true;
        o.reoptimization_limit = 1;
    }, nullptr, large_perturbation);
    EXPECT_EQ(full.status, result_status::optimum);
    EXPECT_TRUE(vt::close(full.objective, 18416.759028349, 1e-9));
    EXPECT_TRUE(has(one.msgs, "Re-optimizing with "));
    EXPECT_EQ(one.status, result_status::feasible);
    EXPECT_LT(one.iterations, full.iterations);
}

// With a threshold that every drift exceeds, the dual refactorises at each
// drift to the end and still reaches bandm's optimum (no rule switches the
// check off).
TEST(VornDriver, DriftCheckAtEveryPivotStillReachesTheOptimum) {
    const std::string bandm = lpt::corpus_file("lp/bandm.mps");
    if (!std::filesystem::exists(bandm)) GTEST_SKIP() << bh::testing::no_corpus;
    const solved tight = solve_text(lpt::read_file(bandm).c_str(), [](opts& o) { o.recomp_reduc_costs_threshold = 1e-20; });
    EXPECT_EQ(tight.status, result_status::optimum);
    EXPECT_TRUE(vt::close(tight.objective, -158.628018450121, 1e-9));
    EXPECT_TRUE(has(tight.msgs, "Recomputing reduced costs, value = "));
}

// The text of a gzipped corpus model; empty without the corpus or gzip.
std::string packed_model_text(const std::string& name) {
    const std::string path = lpt::corpus_file(std::string("lp/") + name);
    return std::filesystem::exists(path) ? vt::gunzip(path) : std::string();
}

// The dual's phase one of pilot ends with columns still dual infeasible
// under their own bounds. Ended there (dual infeasible), the run gives no
// optimum; with their costs shifted the dual goes on, and the shifts
// removed, the primal finishes at the optimum.
TEST(VornDriver, PilotAfterADualInfeasiblePhaseOneReachesTheOptimum) {
    const std::string text = packed_model_text("pilot.mps.gz");
    if (text.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (or gzip is missing)";
    const solved ended = solve_text(text.c_str(), [](opts& o) { o.shift_after_phase_one = false; });
    EXPECT_TRUE(has(ended.msgs, "Infeasible after first phase."));
    EXPECT_NE(ended.status, result_status::optimum);
    const solved shifted = solve_text(text.c_str(), [](opts&) {});
    EXPECT_TRUE(has(shifted.msgs, "Infeasible after first phase."));
    EXPECT_EQ(shifted.status, result_status::optimum);
    EXPECT_TRUE(vt::close(shifted.objective, -557.4897062, 1e-6)) << shifted.objective;
}

// Pilot without the entering cost shift: the dual's steps of zero length
// with the Harris bound and its negative ratios make its bases badly
// conditioned (fresh factorisations with basic reduced costs of 7e-5, which
// the dual tolerance grows to), and the answer ends about 1e-4 from the
// optimum after some 90,000 iterations and 55 s. A bench test: it runs only
// with TESMIRE_BENCH_TESTS set.
TEST(VornDriver, PilotWithoutTheEnteringShiftEndsNearTheOptimum) {
    if (!std::getenv("TESMIRE_BENCH_TESTS")) GTEST_SKIP() << "bench test: set TESMIRE_BENCH_TESTS=1";
    const std::string text = packed_model_text("pilot.mps.gz");
    if (text.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (or gzip is missing)";
    const solved r = solve_text(text.c_str(), [](opts& o) {
        o.entering_shift = false;
        o.time_limit = 300.0;
    });
    EXPECT_EQ(r.status, result_status::optimum);
    EXPECT_TRUE(vt::close(r.objective, -557.4897062, 1e-3)) << r.objective;
}

namespace {

// Pricing with no candidate only when no score is positive: wood1p's crash
// basis has dual weights near 1e20, so its two infeasible rows score about
// 1e-20; a floor of 2^-51 on the best score takes that for none and the
// dual declares an infeasible basis optimal again and again.
TEST(VornPricingRules, TinyScoresStillCount) {
    const std::string path = lpt::corpus_file("lp/wood1p.mps.gz");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << bh::testing::no_corpus;
    const std::string text = vt::gunzip(path);
    if (text.empty()) GTEST_SKIP() << "needs gzip";
    const solved floor = solve_text(text.c_str(), [](opts& o) { o.pricing_score_floor = 4.440892098500626e-16; });
    const solved kept = solve_text(text.c_str(), nullptr);
    EXPECT_NE(floor.status, result_status::optimum);
    EXPECT_EQ(floor.iterations, 0u);
    EXPECT_TRUE(has(floor.msgs, "Re-optimizing with dual simplex ..."));
    EXPECT_EQ(kept.status, result_status::optimum);
    EXPECT_TRUE(vt::close(kept.objective, 1.442902411573, 1e-9));
}

// An empty column with a cost is the unbounded direction of this model; with
// its squared norm 0 the Dantzig and Devex weights cannot score it (the
// scoring refuses a zero weight), and the primal stops at x = 4 as if optimal.
TEST(VornPricingRules, EmptyColumnIsPricedWithUnitNorm) {
    const char* const text =
        "NAME e\nROWS\n N obj\n L a\nCOLUMNS\n x obj -1 a 1\n y obj 1 a 1\n z obj -1\nRHS\n r a 4\nENDATA\n";
    for (auto rule : {bh::vorn::pricing_rule_kind::dantzig, bh::vorn::pricing_rule_kind::devex}) {
        for (double norm : {0.0, 1.0}) {
            const solved got = solve_text(text, [&](opts& o) {
                o.use_dual_simplex = false;
                o.feasibility_rule = o.optimization_rule = rule;
                o.empty_column_norm = norm;
            });
            SCOPED_TRACE(static_cast<int>(rule));
            if (norm == 0.0) {
                EXPECT_NE(got.status, result_status::unbounded);
                EXPECT_TRUE(has(got.msgs, "All squared norms should be non-zero! (failed squared norms index = "));
            } else {
                EXPECT_EQ(got.status, result_status::unbounded);
                EXPECT_FALSE(has(got.msgs, "All squared norms should be non-zero!"));
            }
        }
    }
}

// Refactorisation rows of the dual with the given reason.
size_t refactor_rows(const std::vector<std::string>& msgs, const std::string& reason) {
    size_t n = 0;
    for (const auto& m : msgs)
        if (m.find("            -1            -1") != std::string::npos && m.size() >= reason.size() + 2 &&
            m.compare(m.size() - reason.size() - 2, std::string::npos, "| " + reason) == 0)
            ++n;
    return n;
}

// A solve that logs its refactorisation rows (and no others).
solved solve_with_rows(const std::string& text, const vt::tweak& t) {
    return solve_text(text.c_str(), [&](opts& o) {
        o.show_solution_progress = true;
        o.display_frequency = 1000000;
        t(o);
    });
}

// The leaving row's weight checked against its stored value: a threshold of
// 0 takes every drift for unreliable weights and refactorises with the
// reason "norm"; the default of 100 never does on these models.
TEST(VornDual, LeavingRowWeightCheckRefactorisesForUnreliableNorms) {
    struct row {
        const char* model;
        double answer;
    } table[] = {{"grow7.mps", -47787811.81}, {"stair.mps", -251.2669512}};
    for (const auto& r : table) {
        const std::string path = lpt::corpus_file(std::string("lp/") + r.model);
        if (!std::filesystem::exists(path)) GTEST_SKIP() << bh::testing::no_corpus;
        SCOPED_TRACE(r.model);
        const std::string text = lpt::read_file(path);
        auto run = [&](double threshold) {
            return solve_with_rows(text, [threshold](opts& o) { o.norm_recompute_threshold = threshold; });
        };
        const solved strict = run(0.0), usual = run(100.0);
        for (const solved* s : {&strict, &usual}) {
            EXPECT_EQ(s->status, result_status::optimum);
            EXPECT_TRUE(vt::close(s->objective, r.answer, 1e-8)) << s->objective;
        }
        EXPECT_GT(refactor_rows(strict.msgs, "norm"), 10u);
        EXPECT_EQ(refactor_rows(usual.msgs, "norm"), 0u);
    }
}

// A best pivot below 1e-4 with no larger one of a nearly equal ratio gives
// way to the last candidate the slope flipped whose pivot is good.
TEST(VornDual, BadPivotGivesWayToAFlippedCandidate) {
    const std::string path = lpt::corpus_file("lp/grow7.mps");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << bh::testing::no_corpus;
    const solved r = solve_text(lpt::read_file(path).c_str(), nullptr);
    EXPECT_EQ(r.status, result_status::optimum);
    EXPECT_TRUE(vt::close(r.objective, -47787811.81, 1e-8));
    EXPECT_TRUE(has(r.msgs, "Used bound flip to avoid bad pivot. Before: 0.0000"));
}

// A factorisation that finds the basis singular (every pivot below the LU
// singular threshold of 0.5) is repaired with logical columns and the
// iteration starts again; the dual, back at a basis it had repaired twice,
// hands the model to the primal before the iteration limit.
TEST(VornDual, SingularBasisIsRepairedWithLogicalColumns) {
    const char* const tiny =
        "NAME s\nROWS\n N obj\n G a\n G b\nCOLUMNS\n x obj 1 a 0.01\n x b 0.02\n y obj 1 a 0.03\n y b 0.01\n"
        "RHS\n r a 1 b 1\nENDATA\n";
    const solved r = solve_text(
        tiny, [](opts& o) { o.iteration_limit = 20; }, nullptr,
        [](bh::app_services& sv) {
            ASSERT_EQ(sv.param_manager.set_values_from_map(
                          {{"vorn.lu_fact_singular_threshold", "0.5"}, {"vorn.basis_refactor_period", "1"}}),
                      2u);
        });
    EXPECT_LT(r.iterations, 20u);
    EXPECT_NE(r.status, result_status::optimum);
    EXPECT_TRUE(has(r.msgs, "Dual: repaired singular basis at iteration <1> (substituted 1 logical column(s))."));
    EXPECT_TRUE(has(r.msgs, "Dual: no progress at iteration"));
    EXPECT_FALSE(has(r.msgs, "Dual: basis refactorization failed"));
}

// The column-relative small-pivot test: a pivot below max |t_i| x
// vorn.primal_small_pivot_threshold on updated factors refactorises, and the
// same pivot is then taken with exact reduced costs. On maros it
// refactorises where nothing else would, for the same answer; on pilot87 one
// pivot in thirteen refactorises and the solve takes nearly three times as
// long, so the test is off by default (a bench test shows it on pilot87).
TEST(VornDual, ColumnRelativeSmallPivotRefactorises) {
    const std::string path = lpt::corpus_file("lp/maros.mps");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << bh::testing::no_corpus;
    const std::string text = lpt::read_file(path);
    // The row pivot's own small-pivot test is off, so that every
    // "small_pivot" refactorisation is the column test's.
    auto run = [&](bool relative) {
        return solve_with_rows(text, [relative](opts& o) {
            o.column_relative_small_pivot = relative;
            o.dual_small_pivot = 0.0;
        });
    };
    const solved on = run(true), off = run(false);
    for (const solved* s : {&on, &off}) {
        EXPECT_EQ(s->status, result_status::optimum);
        EXPECT_TRUE(vt::close(s->objective, -58063.7437, 1e-8)) << s->objective;
    }
    EXPECT_GE(refactor_rows(on.msgs, "small_pivot"), 1u);
    EXPECT_EQ(refactor_rows(off.msgs, "small_pivot"), 0u);
}

// x + 1e308 y <= 4 in [0, 10]^2 starts with the row's logical at -inf:
// the flip of y that the ratio test decides brings it back. Made before the
// primal step, the step is finite and (4, 0) is the optimum; made after it
// (at the start of the next iteration), the step overflows, no value moves,
// and the dual goes round the same two pivots: it hands the model to the
// primal, which ends at the optimum too.
TEST(VornDual, FlipsBeforeThePrimalStepKeepItFinite) {
    const char* const box =
        "NAME box\nROWS\n N obj\n L r\nCOLUMNS\n x obj -1 r 1\n y obj -1 r 1e+308\nRHS\n rhs r 4\n"
        "BOUNDS\n UP bnd x 10\n UP bnd y 10\nENDATA\n";
    for (bool after : {false, true}) {
        SCOPED_TRACE(after);
        const solved r = solve_text(box, [after](opts& o) {
            o.flips_after_pivot = after;
            o.iteration_limit = 200;
        });
        EXPECT_EQ(r.status, result_status::optimum);
        EXPECT_LT(r.iterations, 200u);
        EXPECT_EQ(r.objective, -4.0);
        if (after) {
            EXPECT_TRUE(has(r.msgs, "Primal step should be finite!"));
        }
        EXPECT_EQ(has(r.msgs, "Dual: no progress at iteration"), after);
    }
}

// x - y = 1 with 4x - 4y >= 8 is infeasible. Once x is basic in the second
// row, the first row's rho is (1, -0.25): a drop tolerance of 0.25 leaves
// out its second entry, so y's update-row entry reads -1 while its column
// through the fresh factors gives 0. y is excluded as unsafe, no candidate
// is left and the dual's second phase stops with an error; the run is then
// solved again another way, which proves the model infeasible, as the same
// row does under the default tolerance.
TEST(VornDual, DroppedUpdateRowEntriesLeaveNoSafePivot) {
    const char* const text =
        "NAME d\nROWS\n N obj\n E a\n G b\nCOLUMNS\n x obj 1 a 1\n x b 4\n y obj 2 a -1\n y b -4\n"
        "RHS\n r a 1 b 8\nENDATA\n";
    const struct {
        double drop;
        result_status status;
        bool stuck;
    } table[] = {{1e-14, result_status::infeasible, false}, {0.25, result_status::infeasible, true},
                 {0.3, result_status::infeasible, true}};
    for (const auto& r : table) {
        for (const auto crash : {bh::vorn::initial_basis_kind::none, bh::vorn::initial_basis_kind::triangular}) {
            SCOPED_TRACE(std::to_string(r.drop) + " crash " + std::to_string(static_cast<int>(crash)));
            const solved s = solve_text(text, [&](opts& o) {
                o.drop_tol = r.drop;
                o.initial_rule = crash;
            });
            EXPECT_EQ(s.status, r.status);
            EXPECT_EQ(has(s.msgs, "Dual: excluding unsafe entering col 1 (|alpha| = "), r.stuck);
            EXPECT_EQ(has(s.msgs, "Dual: no numerically safe pivot for the chosen leaving variable at iteration <"),
                      r.stuck);
            EXPECT_EQ(has(s.msgs, "> (all candidates < 1.000000e-06)."), r.stuck);
        }
    }
}

// A solver whose init() was not called has no model to load into or to solve.
TEST(VornDriver, SolverWithoutInitHasNoModel) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    lpt::write_file(dir.file("m.mps"), infeasible);
    bh::vorn::lp_parser_system d;
    ASSERT_TRUE(d.init());
    auto store = d.load_file_data(dir.file("m.mps"));
    ASSERT_TRUE(store);
    bh::vorn::simplex_solver solver;
    EXPECT_FALSE(solver.load_from_storage(store));
    EXPECT_EQ(solver.solve(), result_status::error);
    const auto msgs = capture.messages(bh::logs::error);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], "Input model has not been created.");
    EXPECT_EQ(msgs[1], "Input model has not been created (solve)");
}

TEST(VornDual, ColumnRelativeSmallPivotTriplesPilot87) {
    if (!std::getenv("TESMIRE_BENCH_TESTS")) GTEST_SKIP() << "bench test: set TESMIRE_BENCH_TESTS=1";
    const std::string text = packed_model_text("pilot87.mps.gz");
    if (text.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (or gzip is missing)";
    auto run = [&](bool relative) {
        uint64_t refactorizations = 0;
        const auto t0 = std::chrono::steady_clock::now();
        solved s = solve_text(
            text.c_str(), [relative](opts& o) { o.column_relative_small_pivot = relative; },
            [&](bh::vorn::simplex_solver& solver) { refactorizations = solver.get_refactorizations(); });
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(s.status, result_status::optimum);
        EXPECT_TRUE(vt::close(s.objective, 301.7103473, 1e-8)) << s.objective;
        return std::make_tuple(s.iterations, refactorizations, secs);
    };
    const auto [on_iterations, on_refactorizations, on_secs] = run(true);
    const auto [off_iterations, off_refactorizations, off_secs] = run(false);
    // About the same iterations, several times the refactorisations and the time.
    EXPECT_LT(on_iterations, 2 * off_iterations);
    EXPECT_GT(on_refactorizations, 3 * off_refactorizations);
    EXPECT_GT(on_secs, 2.0 * off_secs);
}

// The dual's check of each entering reduced cost against its value from the
// column: without it pilot87's dual goes on from drifted reduced costs for
// 190,881 iterations and 120 s and ends at 302.5397 (the optimum is
// 301.7103); the test stops that run at 40,000. A bench test: it runs only
// with TESMIRE_BENCH_TESTS set.
TEST(VornDual, WithoutTheDriftCheckPilot87WandersPastItsOptimum) {
    if (!std::getenv("TESMIRE_BENCH_TESTS")) GTEST_SKIP() << "bench test: set TESMIRE_BENCH_TESTS=1";
    const std::string text = packed_model_text("pilot87.mps.gz");
    if (text.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (or gzip is missing)";
    auto run = [&](bool check) {
        return solve_text(text.c_str(), [check](opts& o) {
            o.dual_drift_check = check;
            o.iteration_limit = 40000;
        });
    };
    const solved without = run(false);
    EXPECT_NE(without.status, result_status::optimum);
    EXPECT_GE(without.iterations, 40000u);
    const solved with = run(true);
    EXPECT_EQ(with.status, result_status::optimum);
    EXPECT_LT(with.iterations, 20000u);
    EXPECT_TRUE(vt::close(with.objective, 301.7103473, 1e-6)) << with.objective;
}

// A refactorisation the primal asks for, kept for every later iteration
// that follows an update, refactorises pilot87's primal at nearly every
// step once its first check or small pivot has come (3,385 refactorisations
// and 42 s against 282 and 7.6 s). A bench test: it runs only with
// TESMIRE_BENCH_TESTS set.
TEST(VornPrimal, ForcedRefactorizationKeptToTheEndSlowsPilot87) {
    if (!std::getenv("TESMIRE_BENCH_TESTS")) GTEST_SKIP() << "bench test: set TESMIRE_BENCH_TESTS=1";
    const std::string text = packed_model_text("pilot87.mps.gz");
    if (text.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (or gzip is missing)";
    auto run = [&](bool stays) {
        uint64_t refactorizations = 0;
        const auto t0 = std::chrono::steady_clock::now();
        solved s = solve_text(
            text.c_str(),
            [stays](opts& o) {
                o.use_dual_simplex = false;
                o.forced_refactor_stays = stays;
            },
            [&](bh::vorn::simplex_solver& solver) { refactorizations = solver.get_refactorizations(); });
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("stays %d: iterations %zu refactorizations %zu %.2f s\n", stays, static_cast<size_t>(s.iterations),
                    static_cast<size_t>(refactorizations), secs);
        EXPECT_EQ(s.status, result_status::optimum);
        EXPECT_TRUE(vt::close(s.objective, 301.7103473, 1e-6)) << s.objective;
        return std::make_tuple(s.iterations, refactorizations, secs);
    };
    const auto [kept_iterations, kept_refactorizations, kept_secs] = run(true);
    const auto [once_iterations, once_refactorizations, once_secs] = run(false);
    EXPECT_LT(kept_iterations, 2 * once_iterations);
    EXPECT_GT(kept_refactorizations, 5 * once_refactorizations);
    EXPECT_GT(kept_secs, 3.0 * once_secs);
}

// A clock that moves only when the run polls for a stop: each poll, made
// right after the loops test the time limit, moves it by step.
struct polled_clock {
    int64_t now = 1'000'000;
    int64_t step = 0;
    static bool tick(void* self) {
        auto* c = static_cast<polled_clock*>(self);
        c->now += c->step;
        return false;
    }
};

// The clock passes the limit at the first poll. The dual on a slack basis
// that is optimal polls once and ends its loop before it tests the time
// again: the run still answers 102 and keeps its point. A clock that never
// reaches the limit leaves the verdict.
TEST(VornDriver, LimitPassedWhenTheWorkEndsAnswersTimeout) {
    const char* const optimal_at_start =
        "NAME o\nROWS\n N obj\n L a\n G b\nCOLUMNS\n x obj 1 a 1\n y obj 2 a 1\n y b 1\nRHS\n r a 4 b -3\nENDATA\n";
    const struct {
        const char* text;
        result_status verdict;
    } cases[] = {{optimal_at_start, result_status::optimum}, {infeasible, result_status::infeasible}};
    for (const auto& c : cases)
        for (const bool dual : {true, false})
            for (const int64_t step : {0, 2000}) {
                polled_clock clock;
                clock.step = step;
                bh::events::timer::set_test_clock(&clock.now);
                std::optional<bh::stop_hook_scope> hook;
                size_t point = 0, cols = 0;
                const solved r = solve_text(
                    c.text,
                    [&](opts& o) {
                        o.use_dual_simplex = dual;
                        o.time_limit = 1e-3;
                    },
                    [&](bh::vorn::simplex_solver& s) {
                        point = s.get_model()->get_solution().get_x_size();
                        cols = s.get_model()->get_cols();
                        hook.reset();
                    },
                    [&](bh::app_services& s) { hook.emplace(s.run_stop, &polled_clock::tick, &clock, 0); });
                bh::events::timer::set_test_clock(nullptr);
                const std::string where = std::string(c.text).substr(5, 1) + (dual ? " dual " : " primal ") +
                                          std::to_string(step);
                EXPECT_EQ(r.status, step ? result_status::timeout : c.verdict) << where;
                EXPECT_EQ(has(r.msgs, "Simplex solver search was interrupted due to timeout"), step != 0) << where;
                if (c.verdict == result_status::optimum) {
                    EXPECT_EQ(point, cols) << where;
                    EXPECT_EQ(r.objective, 0.0) << where;
                }
            }
}

// The dual's phase one that leaves the model dual infeasible says so at the
// end of phase one (without the cost shifts that let the dual go on).
TEST(VornDriver, DualPhaseOneWithoutAFeasibleBasisIsReported) {
    for (const bool shift : {false, true}) {
        const solved r = solve_text(unbounded, [&](opts& o) { o.shift_after_phase_one = shift; });
        EXPECT_EQ(r.status, result_status::unbounded) << shift;
        EXPECT_EQ(has(r.msgs, "Problem should be feasible after {phase 1}"), !shift) << shift;
        EXPECT_TRUE(has(r.msgs, "Infeasible after first phase.")) << shift;
    }
}

// The work after a phase-two pass runs whatever the pass ended with: the
// deviations of an unbounded pass are shown.
TEST(VornDriver, WorkAfterAPassRunsOnEveryPass) {
    const solved r = solve_text(unbounded, [](opts& o) { o.use_dual_simplex = false; });
    EXPECT_EQ(r.status, result_status::unbounded);
    EXPECT_TRUE(has(r.msgs, "Current status            = primal unbounded (5)"));
}

// Calls look with the solver at every poll for a stop, which the loops make
// at the top of each iteration, right after they test their limits.
struct poll_probe {
    bh::vorn::simplex_solver* solver = nullptr;
    inspect look;
    static bool tick(void* self) {
        auto* p = static_cast<poll_probe*>(self);
        if (p->solver && p->look) p->look(*p->solver);
        return false;
    }
};

// Solves the text with look called at every poll of the run.
solved solve_polled(const char* text, const vt::tweak& t, const inspect& look, const inspect& after = nullptr) {
    poll_probe probe;
    probe.look = look;
    std::optional<bh::stop_hook_scope> hook;
    return solve_text(
        text, t,
        [&](bh::vorn::simplex_solver& s) {
            hook.reset();
            if (after) after(s);
        },
        [&](bh::app_services& s) { hook.emplace(s.run_stop, &poll_probe::tick, &probe, 0); },
        [&](bh::vorn::simplex_solver& s) { probe.solver = &s; });
}

// x's only cell, 1e-7, is below the pivot tolerance: the dual's phase one,
// on costs perturbed before it, cannot prove row a infeasible and hands over
// to phase two, whose dual gives up on the same row for the primal. y's
// perturbation, made before phase one, is still on its cost at the
// phase-two dual's poll and gone by the end, with the optimum x = 1e7, y = 1.
TEST(VornDriver, DualCostPerturbationStaysUntilPhaseTwoIsOver) {
    const char* const tiny_pivot =
        "NAME a\nROWS\n N obj\n E a\n G b\nCOLUMNS\n x obj 1 a 1e-7\n y obj 2 b 1\nRHS\n r a 1 b 1\n"
        "BOUNDS\n FR b x\nENDATA\n";
    struct poll {
        bool phase_one;
        double y_shift;
    };
    std::vector<poll> polls;
    std::vector<double> shifts_at_end;
    const solved r = solve_polled(
        tiny_pivot,
        [](opts& o) {
            o.perturb_costs_in_dual = true;
            o.use_random_generator = false;
        },
        [&](bh::vorn::simplex_solver& s) {
            polls.push_back({s.get_variables_info()->in_phase_one, s.get_reduced_costs().cost_shifts[1]});
        },
        [&](bh::vorn::simplex_solver& s) { shifts_at_end = s.get_reduced_costs().cost_shifts; });
    EXPECT_EQ(r.status, result_status::optimum);
    EXPECT_EQ(r.objective, 1e7 + 2.0);
    EXPECT_TRUE(has(r.msgs, "Costs perturbed before the dual simplex."));
    EXPECT_TRUE(has(r.msgs, "Dual: infeasibility not proven at iteration <0>; finishing with the primal simplex."));
    // Phase one's polls, then phase two's first (the dual's).
    ASSERT_FALSE(polls.empty());
    ASSERT_TRUE(polls.front().phase_one);
    const double perturbation = polls.front().y_shift;
    EXPECT_GT(perturbation, 0.0);
    size_t k = 0;
    while (k < polls.size() && polls[k].phase_one) EXPECT_EQ(polls[k++].y_shift, perturbation);
    ASSERT_LT(k, polls.size());
    EXPECT_EQ(polls[k].y_shift, perturbation) << "phase two's dual starts without the perturbation";
    ASSERT_EQ(shifts_at_end.size(), 4u);
    for (const double shift : shifts_at_end) EXPECT_EQ(shift, 0.0);
}

// The largest amount "Primal infeasib (bounds)" shows in the messages.
double largest_bound_infeasibility(const std::vector<std::string>& msgs) {
    const std::string key = "Primal infeasib (bounds)  = ";
    double worst = 0.0;
    for (const auto& m : msgs)
        if (m.rfind(key, 0) == 0) worst = std::max(worst, std::atof(m.c_str() + key.size()));
    return worst;
}

// Under a primal tolerance of 1e-17 the primal's optimum of this model has
// a basic value 6.9e-17 past its bound, on rows that miss by 7.4e-17 of
// their terms: the last checks widen the tolerance to that residual and the
// optimum stands without a re-optimisation. The rounding is the same under
// the default tolerance, which the checks pass on their own.
TEST(VornDriver, LastChecksWidenToThePrimalResidual) {
    const char* const rounded =
        "NAME p\nROWS\n N obj\n E r0\n E r1\n L r2\nCOLUMNS\n x0 obj -3 r0 3\n x0 r1 2 r2 5\n x1 obj 3 r0 5\n"
        " x1 r2 5\n x2 obj -1 r1 -4\n x2 r2 -4\n x3 obj -2 r0 -1\n x3 r2 -1\nRHS\n rhs r0 0.12921025150910831\n"
        " rhs r1 -0.073889579224967861\n rhs r2 0.05532067228414049\nBOUNDS\n UP b x0 0.055741417647335617\n"
        " UP b x1 1\n UP b x2 1\n UP b x3 1\nENDATA\n";
    const solved plain = solve_text(rounded, [](opts& o) { o.use_dual_simplex = false; });
    ASSERT_EQ(plain.status, result_status::optimum);
    for (const double tol : {1e-17, 1e-300}) {
        SCOPED_TRACE(tol);
        const solved r = solve_text(rounded, [tol](opts& o) {
            o.use_dual_simplex = false;
            o.primal_tol = tol;
        });
        EXPECT_EQ(r.status, result_status::optimum);
        EXPECT_EQ(r.objective, plain.objective);
        EXPECT_GT(largest_bound_infeasibility(r.msgs), tol);
        EXPECT_LE(largest_bound_infeasibility(r.msgs), 1e-16);
        EXPECT_FALSE(has(r.msgs, "Re-optimizing with"));
        EXPECT_FALSE(has(r.msgs, "OPTIMAL reported, yet"));
    }
}

// The dual ends its only pass on the all-slack basis without a
// factorisation; the work model emptied at its poll makes the refresh of
// that basis fail. The optimum is then not taken as proven: emptied once, it
// is solved again with the primal (the work model rebuilt), which gives it;
// emptied at every poll, no way gives one, and the run decides the small
// model exactly, a model too large for that answers 101.
TEST(VornDriver, FailedRefreshAfterAnOptimalPassIsSolvedAgain) {
    const char* const optimal_at_start =
        "NAME o\nROWS\n N obj\n L a\n G b\nCOLUMNS\n x obj 1 a 1\n y obj 2 a 1\n y b 1\nRHS\n r a 4 b -3\nENDATA\n";
    // 60 rows x_i <= 1 with costs 1: past the size of the exact decision.
    std::string large = "NAME l\nROWS\n N obj\n";
    for (int i = 0; i < 60; ++i) large += " L r" + std::to_string(i) + "\n";
    large += "COLUMNS\n";
    for (int i = 0; i < 60; ++i) large += " x" + std::to_string(i) + " obj 1 r" + std::to_string(i) + " 1\n";
    large += "RHS\n";
    for (int i = 0; i < 60; ++i) large += " b r" + std::to_string(i) + " 1\n";
    large += "ENDATA\n";
    const struct {
        const char* name;
        const char* text;
        bool every_poll;
        result_status status;
        bool exact;
    } cases[] = {{"once", optimal_at_start, false, result_status::optimum, false},
                 {"every poll", optimal_at_start, true, result_status::optimum, true},
                 {"large, every poll", large.c_str(), true, result_status::error, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t polls = 0;
        const solved r = solve_polled(c.text, nullptr, [&](bh::vorn::simplex_solver& s) {
            if (c.every_poll || polls++ == 0) s.get_work_model()->get_constraint_matrix().clear();
        });
        EXPECT_EQ(r.status, c.status);
        if (c.status == result_status::optimum) {
            EXPECT_EQ(r.objective, 0.0);
        }
        EXPECT_TRUE(has(r.msgs, "Post-phase-II basis refactorization failed; solution validity may be reduced."));
        EXPECT_TRUE(has(r.msgs, "Verdict <30> not proven at the model's scale; solving again with the primal simplex."));
        EXPECT_EQ(has(r.msgs, "No verdict holds at the model's scale: the last, <30>, is not reported."), c.every_poll);
        EXPECT_EQ(has(r.msgs, "verdict decided in exact arithmetic: optimal"), c.exact);
    }
}

}  // namespace
