// Small models with known answers under every method, pricing rule and scaling.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

using bh::result_status;
using bh::vorn::pricing_rule_kind;

// One row of the known-answer table: a model as MPS text together with the result that every
// solver configuration must reach on it.
struct lp_case {
    // Doubles as the stem of the file the model is written to, so two cases with the same name
    // would share one path; it also opens every failure message.
    const char* name;
    const char* mps;
    result_status status;
    // Compared only when status is optimum; the infeasible and unbounded rows carry 0.0 as a
    // filler that is never read.
    double objective;
};

// The answers can be checked by hand. In bounded_max, x + 2y <= 4 and 3x + y <= 6 meet at x = 1.6,
// y = 1.2, which gives 2.8. In ranged_rows the range 2 on the equality a makes it 4 <= x + y <= 6,
// and b becomes -2 <= x - y <= 1; x = 2.5, y = 1.5 costs 2.5 + 3 = 5.5. In degenerate, rows a and
// b have right-hand side 0, so the slack basis starts with two basic variables at a bound; x1 =
// 0.04, x3 = 1 gives -0.03 - 0.02 = -0.05.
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

// Solves each model 12 times (two methods, three pricing rules, scaling off and on) and holds
// every run to the same answer, so a failure under one combination alone points at that path and
// not at the model.
TEST(VornSmall, EveryMethodRuleAndScalingAgrees) {
    bh::testing::log_capture capture;
    // The parameters are registered with the services that belong to the capture, so the capture
    // has to exist first and outlive the solves.
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    const pricing_rule_kind rules[] = {pricing_rule_kind::dantzig, pricing_rule_kind::steepest_edge,
                                       pricing_rule_kind::devex};
    for (const lp_case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".mps");
        // Written once per case and read again by each of the 12 runs, so all of them start from
        // identical text.
        lpt::write_file(path, c.mps);
        for (bool dual : {true, false})
            for (pricing_rule_kind rule : rules)
                for (bool scaling : {false, true}) {
                    const vt::outcome o = vt::solve_file(path, [&](bh::vorn::simplex_solver::options& opt) {
                        opt.use_dual_simplex = dual;
                        // Both phases get the same rule, so mixed pairs, such as dantzig for
                        // feasibility and devex for optimization, are not covered here.
                        opt.feasibility_rule = opt.optimization_rule = rule;
                        opt.use_scaling = scaling;
                    });
                    // Names the combination in each failure message; the rule appears as its enum
                    // number, for example "degenerate primal rule " followed by that number and "
                    // scaled".
                    const std::string where = std::string(c.name) + (dual ? " dual" : " primal") + " rule " +
                                              std::to_string(static_cast<int>(rule)) + (scaling ? " scaled" : "");
                    // EXPECT and not ASSERT: a mismatch is recorded and the remaining combinations
                    // still run, which shows whether one rule or all of them are affected.
                    EXPECT_EQ(o.status, c.status) << where;
                    if (c.status == result_status::optimum) {
                        // The tolerance is absolute, which suits these models because their optima
                        // are all below 10 in size.
                        EXPECT_NEAR(o.objective, c.objective, 1e-9) << where;
                        EXPECT_TRUE(o.verified) << where;
                    }
                }
    }
}


// An iteration limit in phase one gives 0; a store with columns but no rows
// is refused with 101 and the empty-model message.
TEST(VornSmall, PhaseOneLimitAndModelWithoutRows) {
    // Covers two ways a solve ends without an answer: stopped by its iteration limit, and turned
    // down because there is nothing to iterate on.
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    // Without the corpus a smaller model of the test copies, still far from
    // solved after 5 iterations.
    std::string path = lpt::corpus_file("lp/25fv47.mps");
    if (path.empty()) path = lpt::corpus_file("lp/bandm.mps");
    // With neither model available this fails and does not skip, unlike the tests below that need
    // a larger corpus model.
    ASSERT_FALSE(path.empty());
    for (bool dual : {true, false}) {
        const vt::outcome o = vt::solve_file(path, [&](auto& opt) {
            opt.use_dual_simplex = dual;
            // Has to stay far below what either method needs on both possible models; if a run
            // could finish within the limit, its status would be optimum and the check below would
            // fail.
            opt.iteration_limit = 5;
        });
        EXPECT_EQ(o.status, result_status::unknown) << dual;
    }
    // Builds the store by hand: a single column with bounds 0 and 4 and cost 1, and no row at all.
    // As a bounded minimisation it would have the plain answer 0, so the error status comes from
    // the missing rows and not from the data.
    auto s = std::make_shared<bh::lp::lp_storage>();
    const size_t j = s->add_var("x");
    s->set_var_bound_info(j, 0.0, 4.0);
    s->add_objective_item(j, 1.0);
    s->update_objective_size(1);
    // Discards what the two limited runs logged, so the message searched for below can only come
    // from the solve of the store.
    capture.take_messages();
    EXPECT_EQ(vt::solve_store(s).status, result_status::error);
    bool said = false;
    // Looks through all captured lines, since the refusal may be logged among others; a substring
    // match leaves room for any prefix.
    for (const auto& m : capture.take_messages()) said |= m.find("Initial dual model is empty!") != std::string::npos;
    EXPECT_TRUE(said);
}

// Time limits that fall anywhere in a primal steepest-edge run, the exact
// weights included, end with 102 (or the optimum); the point is stored where
// it keeps the model's limits (phase two), and only there.
TEST(VornSmall, PrimalTimeLimitsAnywhereGiveTimeout) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    const std::string path = lpt::corpus_file("lp/degen3.mps");
    if (path.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (lp/degen3.mps)";
    // Shared by the limited runs and the unlimited one that is timed, so the measured duration
    // belongs to the same method and pricing rule as the runs it is used to steer.
    auto primal = [](auto& opt) {
        opt.use_dual_simplex = false;
        opt.feasibility_rule = opt.optimization_rule = pricing_rule_kind::steepest_edge;
    };
    // Both counters are changed by the lambda below through its reference captures; they decide
    // when the search ends and what the final checks see.
    int timeouts = 0, points = 0;
    // The outcome of a run stopped at the limit: -1 the optimum, 0 a
    // timeout without a point (phase one), 1 one with its point.
    auto stopped = [&](double limit) {
        const vt::outcome o = vt::solve_file(path, [&](auto& opt) {
            primal(opt);
            opt.time_limit = limit;
        });
        // Either status is accepted because how far a run gets within a given limit depends on the
        // speed of the machine.
        EXPECT_TRUE(o.status == result_status::timeout || o.status == result_status::optimum) << limit;
        if (o.status != result_status::timeout || !o.model) return -1;
        ++timeouts;
        // The size of the stored solution tells whether a point was handed out: 0 means none, and
        // otherwise it must equal the column count, so a partly filled point fails, as does one
        // that breaks a limit by more than 1e-6.
        const size_t given = o.model->get_solution().get_x_size();
        EXPECT_TRUE(given == 0 || (given == o.model->get_cols() && vt::feasible(*o.model, 1e-6))) << limit;
        points += given != 0;
        return given != 0 ? 1 : 0;
    };
    // The results are dropped, but the counters keep them: if one of these limits already lands in
    // phase two, points is nonzero and the halving loop further down does not run.
    for (double limit : {0.001, 0.002, 0.004, 0.008, 0.016, 0.032}) stopped(limit);
    // A limit in phase two (the last two fifths of the iterations), found by
    // halving the span between a limit in phase one and one past the end.
    const auto start = std::chrono::steady_clock::now();
    // An ASSERT, because the time of a run that did not reach the optimum would give no usable
    // upper end for the search.
    ASSERT_EQ(vt::solve_file(path, primal).status, result_status::optimum);
    // Twice the measured time leaves a margin for a slower repeat. If the run took 0.8 s, late is
    // 1.6 and the first limit tried is 0.8; should that reach the optimum, late becomes 0.8 and
    // 0.4 is next; should 0.4 stop in phase one, early becomes 0.4 and 0.6 follows.
    double early = 0.0, late = 2.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Ends as soon as one stopped run has stored a point. Twelve halvings narrow the span to
    // 1/4096 of its start, which also bounds the test's running time.
    for (int k = 0; k < 12 && points == 0; ++k) {
        const double limit = 0.5 * (early + late);
        (stopped(limit) < 0 ? late : early) = limit;
    }
    // These two keep the test from passing emptily: without them, runs that all reached the
    // optimum, or all stopped without a point, would never exercise the feasibility check on a
    // stored point.
    EXPECT_GT(timeouts, 0);
    EXPECT_GT(points, 0);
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
    // Opening the file as well makes the test skip when a path is returned but cannot be read.
    if (path.empty() || !std::ifstream(path)) GTEST_SKIP() << bh::testing::no_corpus;
    // Set once on the captured services, before the loop, so that it holds for all three rules. If
    // it were refused, the runs would keep their former period and the test would no longer stress
    // long chains of updates, hence the ASSERT.
    ASSERT_TRUE(capture.services().param_manager.set_int64(bh::vorn::params::basis_refactor_period, 400));
    for (pricing_rule_kind rule :
         {pricing_rule_kind::dantzig, pricing_rule_kind::steepest_edge, pricing_rule_kind::devex}) {
        // Empties the log so that the drift count below belongs to this rule alone.
        capture.take_messages();
        const vt::outcome o = vt::solve_file(path, [&](auto& opt) {
            opt.use_dual_simplex = false;
            opt.feasibility_rule = opt.optimization_rule = rule;
        });
        const std::string where = "rule " + std::to_string(static_cast<int>(rule));
        EXPECT_EQ(o.status, result_status::optimum) << where;
        // The factor makes the tolerance relative: 1e-6 of 5501.845888 allows a difference of
        // about 0.0055.
        EXPECT_NEAR(o.objective, 5501.845888, 1e-6 * 5501.845888) << where;
        // More than 500 iterations exceeds one whole period of 400, so a run that ended early
        // could not pass for a long series of updates.
        EXPECT_GT(o.iterations, 500u) << where;
        int drifts = 0;
        for (const auto& m : capture.take_messages()) drifts += m.find("Recomputing reduced costs") != std::string::npos;
        // The match is judged through the log: each line that reports a recomputation counts as
        // one drift. A few are tolerated as rounding on a long run; an update that was wrong at
        // every step would log far more.
        EXPECT_LE(drifts, 10) << where;
    }
}

}  // namespace

namespace {

// A dense LP of 7 rows and 11 columns whose cells span 1e-8..1e8, ranged
// rows: the dual went round two bases for ever (the shifts removed at each
// optimum and made again), and a time limit ended it with a point 3 off a
// bound. The optimum is 5.7791115646 (the exact simplex, glpsol --exact).
const char* const dual_cycle_mps =
    "NAME dense_25x150_wide16_s\n"
    "ROWS\n"
    " N obj\n"
    " L r0\n"
    " L r1\n"
    " L r2\n"
    " L r3\n"
    " L r4\n"
    " L r5\n"
    " L r6\n"
    "COLUMNS\n"
    "    x0 obj -4.125\n"
    "    x0 r0 37.02368373758254\n"
    "    x0 r1 -1.0960353858212585e-06\n"
    "    x0 r2 -37624.59982849345\n"
    "    x0 r3 1532440.3283210348\n"
    "    x0 r4 53497711.54919026\n"
    "    x0 r5 2.3930290784697425e-06\n"
    "    x0 r6 4.461920286583769\n"
    "    x1 obj 3.445\n"
    "    x1 r0 -95240479.61261946\n"
    "    x1 r1 0.00029690242447723877\n"
    "    x1 r2 0.057095843155854614\n"
    "    x1 r3 -1498.0770976591937\n"
    "    x1 r4 -754400.3786621593\n"
    "    x1 r5 368957.37239033537\n"
    "    x1 r6 -13108229.803148588\n"
    "    x2 obj 0.07\n"
    "    x2 r0 -8338725.610846683\n"
    "    x2 r1 -0.0007725536000611324\n"
    "    x2 r2 47515097.50223983\n"
    "    x2 r3 1.1469421000371571\n"
    "    x2 r4 5.039384629896416e-05\n"
    "    x2 r5 -16695319.471612267\n"
    "    x2 r6 31.486813619900293\n"
    "    x3 obj 2.227\n"
    "    x3 r0 -6.23976212563305e-05\n"
    "    x3 r1 -8.266122339071692e-05\n"
    "    x3 r2 3.2667327266840896e-07\n"
    "    x3 r3 1.5037963360130358e-06\n"
    "    x3 r4 -116447.046774447\n"
    "    x3 r5 43272795.738330245\n"
    "    x3 r6 21141.62168971648\n"
    "    x4 obj 4.301\n"
    "    x4 r0 8.394886439173239e-08\n"
    "    x4 r1 0.024494182020638213\n"
    "    x4 r2 -42.05782263365944\n"
    "    x4 r3 -0.016934736668046103\n"
    "    x4 r4 -0.03182626479359026\n"
    "    x4 r5 41856361.984936744\n"
    "    x4 r6 8322768.763965745\n"
    "    x5 obj -4.953\n"
    "    x5 r0 5.9334999338051655e-08\n"
    "    x5 r1 4814.642942341948\n"
    "    x5 r2 -76949386.02897595\n"
    "    x5 r3 -92197373.79883575\n"
    "    x5 r4 78415303.96095788\n"
    "    x5 r5 -9.780142143794497e-07\n"
    "    x5 r6 -12426.568425172589\n"
    "    x6 obj -0.307\n"
    "    x6 r0 -9.686852684161463e-06\n"
    "    x6 r1 -515.6702511868083\n"
    "    x6 r2 814077.3940226565\n"
    "    x6 r3 274.82841386492356\n"
    "    x6 r4 -45742488.16369778\n"
    "    x6 r5 105.20479320584003\n"
    "    x6 r6 12338.96848921302\n"
    "    x7 obj 0.765\n"
    "    x7 r0 -0.6492925494137235\n"
    "    x7 r1 1239110.2183845516\n"
    "    x7 r2 0.13166324188887457\n"
    "    x7 r3 -14477397.175879192\n"
    "    x7 r4 1.2760815309129048e-08\n"
    "    x7 r5 -396.04947916227036\n"
    "    x7 r6 65065524.31853663\n"
    "    x8 obj -0.216\n"
    "    x8 r0 5577.718887616263\n"
    "    x8 r1 10472069.964091882\n"
    "    x8 r2 112742.72720698913\n"
    "    x8 r3 -3.404341314526106\n"
    "    x8 r4 10.65906093563222\n"
    "    x8 r5 -0.0005914574547040369\n"
    "    x8 r6 3.174477495740306e-08\n"
    "    x9 obj -0.341\n"
    "    x9 r0 -12857.148079420072\n"
    "    x9 r1 -94017146.16594799\n"
    "    x9 r2 78330711.19001348\n"
    "    x9 r3 -0.0017821148657432408\n"
    "    x9 r4 -1.238156515112527e-07\n"
    "    x9 r5 26.08919358606266\n"
    "    x9 r6 0.7792969304662485\n"
    "    x10 obj -1.54\n"
    "    x10 r0 0.005425413327549542\n"
    "    x10 r1 0.00012018664119446896\n"
    "    x10 r2 0.019992621783039035\n"
    "    x10 r3 -23489520.79428218\n"
    "    x10 r4 4.070276737541811e-07\n"
    "    x10 r5 2286.068276910232\n"
    "    x10 r6 0.00011415423556773618\n"
    "RHS\n"
    "    rhs r0 -677320283.2544351\n"
    "    rhs r1 -391043160.1631745\n"
    "    rhs r2 346210050.087961\n"
    "    rhs r3 -446095168.7293673\n"
    "    rhs r4 20424770.292967316\n"
    "    rhs r5 719653779.2833107\n"
    "    rhs r6 21720840.524932098\n"
    "RANGES\n"
    "    rng r0 150515620.7232077\n"
    "    rng r1 86898482.25848317\n"
    "    rng r2 62947283.652356505\n"
    "    rng r3 99132261.93985945\n"
    "    rng r4 3713596.4169031475\n"
    "    rng r5 130846143.50605655\n"
    "    rng r6 3949245.5499876514\n"
    "BOUNDS\n"
    " UP bnd x0 10\n"
    " UP bnd x1 10\n"
    " UP bnd x2 10\n"
    " UP bnd x3 10\n"
    " UP bnd x4 10\n"
    " UP bnd x5 10\n"
    " UP bnd x6 10\n"
    " UP bnd x7 10\n"
    " UP bnd x8 10\n"
    " UP bnd x9 10\n"
    " UP bnd x10 10\n"
    "ENDATA\n";

// Puts the model into the caller's directory and returns its path; both callers keep that
// directory in scope until their last solve is done.
std::string dual_cycle_file(lpt::temp_dir& dir) {
    const std::string path = dir.file("dual_cycle.mps");
    lpt::write_file(path, dual_cycle_mps);
    return path;
}

// Runs the model through both methods, unscaled and scaled, with the pricing rules left at their
// defaults. The primal runs serve as a cross-check of the answer expected from the dual.
TEST(VornWideScale, DualThatGoesRoundHandsTheModelOnAndEnds) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    const std::string path = dual_cycle_file(dir);
    for (bool dual : {true, false})
        for (bool scaling : {false, true}) {
            const vt::outcome o = vt::solve_file(path, [&](auto& opt) {
                opt.use_dual_simplex = dual;
                opt.use_scaling = scaling;
                // Turns endless cycling into a timeout status, so a relapse fails the status check
                // and does not hang the test run.
                opt.time_limit = 10.0;
            });
            EXPECT_EQ(o.status, result_status::optimum) << dual << scaling;
            EXPECT_TRUE(vt::close(o.objective, 5.7791115646, 1e-9)) << o.objective << " " << dual << scaling;
            // Status and objective alone would not expose a point that lies off a bound, so the
            // verification result is checked as well.
            EXPECT_TRUE(o.verified) << dual << scaling;
        }
}

// A time limit that stops either method at its start (the slack basis breaks
// every row) hands out no point.
TEST(VornWideScale, PointAtTheTimeLimitKeepsTheLimits) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    lpt::temp_dir dir;
    const std::string path = dual_cycle_file(dir);
    for (bool dual : {true, false}) {
        const vt::outcome o = vt::solve_file(path, [&](auto& opt) {
            opt.use_dual_simplex = dual;
            // Short enough that neither method can finish, which is why only timeout is accepted
            // below, whereas the degen3 test also allows the optimum.
            opt.time_limit = 1e-6;
        });
        ASSERT_EQ(o.status, result_status::timeout) << dual;
        // Guards the dereference that follows; a null model ends the test here with a failure and
        // not with a crash.
        ASSERT_TRUE(o.model);
        const size_t given = o.model->get_solution().get_x_size();
        // The same rule as in the degen3 test: no point at all, or a complete one within 1e-6 of
        // the model's limits.
        EXPECT_TRUE(given == 0 || (given == o.model->get_cols() && vt::feasible(*o.model, 1e-6))) << dual;
    }
}

}  // namespace
