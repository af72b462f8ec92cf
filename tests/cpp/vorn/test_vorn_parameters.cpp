// Solver parameters that change the course of a solve, and the messages the
// driver writes about it.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

using opts = bh::vorn::simplex_solver::options;

// Searches for a fragment, since the tests quote parts of longer log lines, such as a prefix that
// is followed by a number.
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

// What one solve leaves behind for the tests, copied out before the solver and the log capture go
// out of scope.
struct run {
    vt::outcome out;
    uint64_t refactorizations = 0;
    // Read from the basis matrix of the work model, whereas lu_zero_count_limit comes from the LU
    // decomposition. They are kept apart because the stored parameter moves the second and not the
    // first.
    size_t zero_count_threshold = 0;
    uint64_t lu_zero_count_limit = 0;
    std::vector<std::string> msgs;
};

// Parameter texts by name, set in the store before the solver reads them.
using param_texts = std::vector<std::pair<std::string, std::string>>;

// Solves one model file and collects the results. The order matters: the parameters are registered
// in the capture's services, then the texts are stored, then the solver is initialised, and the
// tweak is applied before the model is loaded. The tweak is called without a check, so callers
// that want no change pass an empty lambda rather than nullptr.
run solve_at(const std::string& path, const vt::tweak& t, const param_texts& texts = {}) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    // Each text is stored by its own call that must report exactly one value set, so an entry that
    // is not taken fails the test instead of leaving the run at its defaults.
    for (const auto& [name, text] : texts) EXPECT_EQ(capture.services().param_manager.set_values_from_map({{name, text}}), 1u);
    bh::vorn::lp_parser_system d;
    EXPECT_TRUE(d.init());
    auto store = d.load_file_data(path);
    run r;
    bh::vorn::simplex_solver solver;
    EXPECT_TRUE(solver.init());
    // Set ahead of the tweak, so a tweak can still switch the progress output on.
    solver.get_options().show_solution_progress = false;
    t(solver.get_options());
    EXPECT_TRUE(solver.load_from_storage(store));
    r.out.status = solver.solve();
    r.out.objective = solver.get_model()->get_objective_value();
    // Both phases are counted, so a run that needs no pivots or flips in either reports 0.
    r.out.iterations = solver.get_phase1_iterations() + solver.get_phase2_iterations();
    r.refactorizations = solver.get_refactorizations();
    r.zero_count_threshold = solver.get_work_model()->get_basis_matrix().get_zero_count_threshold();
    r.lu_zero_count_limit = solver.get_basis().lu_factors.get_decomposition().zero_count_limit;
    r.msgs = capture.messages();
    return r;
}

// Writes the model text to a temporary file, as the loader takes a path. The directory object must
// outlive solve_at, which reads the file.
run solve(const char* text, const vt::tweak& t, const param_texts& texts = {}) {
    lpt::temp_dir dir;
    lpt::write_file(dir.file("m.mps"), text);
    return solve_at(dir.file("m.mps"), t, texts);
}

// The best point is x1 = x2 = 5 and y = 0, with objective -10; the row then holds 10 against a
// limit of 20 and does not bind. With the crash both columns start at 5 and nothing is left to do;
// without it each needs one bound flip, hence the 2 iterations.
TEST(VornParameters, SingletonCrashStartsThePrimalAtTheFavouredBound) {
    auto primal = [](bool crash) {
        // Captures by value because the returned lambda is used after the outer call, and with it
        // the crash argument, has ended.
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
    // Bound flips leave the factors and the exact reduced costs as they
    // were: the optimum needs no check.
    EXPECT_FALSE(has(off.msgs, "Primal optimal reached, double checking."));
    EXPECT_FALSE(has(on.msgs, "Primal optimal reached, double checking."));
}

// Row a asks for x >= 5 and row b for x <= 3, so no point satisfies both and phase one cannot
// reach feasibility.
TEST(VornParameters, PrimalPhaseOneThatEndsInfeasible) {
    const char* const infeasible =
        "NAME i\nROWS\n N obj\n G a\n L b\nCOLUMNS\n x obj 1 a 1\n x b 1\nRHS\n r a 5 b 3\nENDATA\n";
    const run got = solve(infeasible, [](opts& o) { o.use_dual_simplex = false; });
    EXPECT_EQ(got.out.status, bh::result_status::infeasible);
    EXPECT_TRUE(has(got.msgs, "Problem should be feasible after {phase 1}"));
    EXPECT_TRUE(has(got.msgs, "Current status            = primal infeasible (2)"));
}

TEST(VornParameters, EachChangesTheSolve) {
    // The run with no changes is the control: each message in the table must be missing from it,
    // otherwise finding that message later would prove nothing.
    const run base = solve(small, [](opts&) {});
    ASSERT_EQ(base.out.status, bh::result_status::optimum);
    EXPECT_TRUE(has(base.msgs, "Current status            = "));
    // The start has one slack per row in the basis, three for this model.
    EXPECT_TRUE(has(base.msgs, "Basic slack variables     = 3"));
    // Four structural columns, or seven with the three logical ones. The nine cells are three for
    // x and two each for y, z and w; objective entries are not counted.
    EXPECT_TRUE(has(base.msgs, "A matrix: 3 rows, 4 (7) columns, 9 non-zero cells"));
    EXPECT_FALSE(has(base.msgs, "solution verify : successful"));
    EXPECT_TRUE(has(base.msgs, "Dual optimal reached, double checking."));
    EXPECT_EQ(base.zero_count_threshold, 1000u);

    EXPECT_EQ(base.lu_zero_count_limit, 1000u);

    // A row acts either through an option in t or through stored parameter texts; solve takes
    // both, and the unused one stays empty.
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
        // The alternative product form row ends in an error and so has no objective to compare.
        // The others may take another path but must reach the same optimum.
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
    // An empty path means that the corpus is not available, and the test is skipped rather than
    // failed.
    const std::string bandm = lpt::corpus_file("lp/bandm.mps");
    if (bandm.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    auto solve_bandm = [&](const vt::tweak& t) { return vt::solve_file(bandm, t); };
    const vt::outcome base = solve_bandm(nullptr);
    const vt::outcome prior = solve_bandm([](opts& o) { o.dual_price_prior_norm = true; });
    auto devex = [](bool norms) {
        // The two variants differ in init_devex_col_norms alone: both use the primal method with
        // devex pricing in both phases, so a difference in iterations can be put down to the
        // starting norms.
        return [=](opts& o) {
            o.use_dual_simplex = false;
            o.optimization_rule = o.feasibility_rule = bh::vorn::pricing_rule_kind::devex;
            o.init_devex_col_norms = norms;
        };
    };
    const vt::outcome devex_norms = solve_bandm(devex(true));
    const vt::outcome devex_ones = solve_bandm(devex(false));
    // Pricing may change the route but not the result, so the four runs must agree on the optimal
    // value.
    for (const auto* o : {&base, &prior, &devex_norms, &devex_ones}) {
        EXPECT_EQ(o->status, bh::result_status::optimum);
        EXPECT_TRUE(vt::close(o->objective, -158.628018450121, 1e-9));
    }
    // Tests for a difference and not for a direction: neither setting is expected to be the faster
    // one.
    EXPECT_NE(prior.iterations, base.iterations);
    EXPECT_NE(devex_norms.iterations, devex_ones.iterations);

    // Without updates of its own the alternative product form ends the run
    // at its first pivot, on either method.
    const run pf = solve_at(bandm, [](opts&) {});
    // Requires fewer than one refactorisation per ten iterations: a run of 300 iterations may have
    // at most 29. This shows that the basis is mostly updated between pivots and not rebuilt.
    EXPECT_LT(pf.refactorizations * 10, pf.out.iterations);
    for (bool dual : {true, false}) {
        // Uses the long name of the rule, where EachChangesTheSolve uses the short form apf; both
        // spellings must lead to the same message.
        const run apf = solve_at(bandm, [dual](opts& o) { o.use_dual_simplex = dual; },
                                 {{"vorn.update_basis_rule", "alternative_product_form"}});
        EXPECT_EQ(apf.out.status, bh::result_status::error) << dual;
        EXPECT_TRUE(has(apf.msgs, "alternative_product_form update type not implemented")) << dual;
        EXPECT_TRUE(has(apf.msgs, "A critical error occurred during ")) << dual;
    }
}

TEST(VornParameters, ReducedCostRecomputationThreshold) {
    const std::string path = lpt::corpus_file("lp/bandm.mps");
    if (path.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    // A threshold that every drift exceeds refactorises more often; one that
    // none exceeds never recomputes.
    const run loose = solve_at(path, [](opts& o) { o.recomp_reduc_costs_threshold = 1.0; });
    const run tight = solve_at(path, [](opts& o) { o.recomp_reduc_costs_threshold = 1e-20; });
    for (const run* r : {&loose, &tight}) {
        EXPECT_EQ(r->out.status, bh::result_status::optimum);
        EXPECT_TRUE(vt::close(r->out.objective, -158.628018450121, 1e-9));
    }
    // The shorter fragment makes the negative check broader: it rejects any message about
    // recomputing, whatever value follows.
    EXPECT_FALSE(has(loose.msgs, "Recomputing reduced costs"));
    EXPECT_TRUE(has(tight.msgs, "Recomputing reduced costs, value = "));
    EXPECT_GT(tight.refactorizations, loose.refactorizations);

    // The pivot step refactorises when the row's and the column's pivot differ beyond the threshold.
    const run exacting = solve_at(path, [](opts& o) { o.refactor_threshold = 1e-20; });
    const run lenient = solve_at(path, [](opts& o) { o.refactor_threshold = 1.0; });
    EXPECT_TRUE(vt::close(exacting.out.objective, -158.628018450121, 1e-9));
    EXPECT_GT(exacting.refactorizations, lenient.refactorizations);
}

// What a run did: its status, counts, the rows of its progress (each pivot's
// leaving and entering variable) and the messages that tell of a choice.
struct course {
    bh::result_status status = bh::result_status::unknown;
    uint64_t iterations = 0, refactorizations = 0;
    // The selected log messages joined one per line, in the order they were written.
    std::string rows;
    // The rows are compared as text, so a difference in a single printed digit makes two courses
    // unequal. Anything added to these messages that varies between identical runs, such as a
    // clock time, would break the comparison with the default.
    bool operator==(const course& o) const {
        return status == o.status && iterations == o.iterations && refactorizations == o.refactorizations &&
               rows == o.rows;
    }
};

// Runs a model steered by stored texts alone, without touching the options, so a parameter that
// never gets from the store to the solver shows up as an unchanged course.
course course_of(const std::string& path, const param_texts& texts) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    for (const auto& [name, text] : texts)
        EXPECT_EQ(capture.services().param_manager.set_values_from_map({{name, text}}), 1u) << name << " " << text;
    bh::vorn::lp_parser_system d;
    EXPECT_TRUE(d.init());
    auto store = d.load_file_data(path);
    bh::vorn::simplex_solver solver;
    EXPECT_TRUE(solver.init());
    EXPECT_TRUE(solver.load_from_storage(store));
    course c;
    c.status = solver.solve();
    c.iterations = solver.get_phase1_iterations() + solver.get_phase2_iterations();
    c.refactorizations = solver.get_refactorizations();
    // Keeps the progress rows of both methods and the messages that reveal a choice. A parameter
    // whose effect shows just in some other message would look as if it did nothing, so its
    // message has to be added here.
    for (const auto& m : capture.messages())
        if (m.find("    dual-") != std::string::npos || m.find("    prim-") != std::string::npos ||
            m.find("solution verify") != std::string::npos || m.find("perturbed") != std::string::npos ||
            m.find("verification") != std::string::npos || m.find("above tolerance") != std::string::npos ||
            m.find("(verbose)") != std::string::npos)
            c.rows += m + "\n";
    return c;
}

// Each solver row of the parameter table changes the course of a run on
// small models when it moves from one value to another, by the method its
// description names; its default written out gives the run without it.
TEST(VornParameters, EachRowSteersItsMethod) {
    const std::string dir = lpt::bench_dir() + "/lp/";
    if (!std::filesystem::exists(dir + "stair.mps")) GTEST_SKIP() << bh::testing::no_corpus;
    // Bit flags: both is dual | primal, 1 | 2 = 3, so a row can name one method or the two
    // together.
    enum methods { dual = 1, primal = 2, both = 3 };
    struct row {
        const char* name;
        const char* usual;  // the default
        const char* other;
        int method;
        // Some parameters act just under certain settings: the devex ones need devex pricing, and
        // the cost perturbation sizes need perturbation switched on. These texts go into each of
        // the three runs, so they cannot cause the difference themselves.
        param_texts with;  // the setting the row acts under
        const char* model;  // a corpus file or the text of a model
    } table[] = {
        {"vorn.dual_price_prior_norm", "false", "true", dual, {}, "stair.mps"},
        {"vorn.init_devex_col_norms", "true", "false", primal,
         {{"vorn.feasibility_rule", "devex"}, {"vorn.optimization_rule", "devex"}}, "stair.mps"},
        {"vorn.perturb_costs_in_dual", "false", "true", dual, {}, "stair.mps"},
        {"vorn.singleton_col_init_basis", "true", "false", primal, {}, singletons},
        {"vorn.solution_verify", "false", "true", both, {}, "stair.mps"},
        {"vorn.use_random_generator", "true", "false", both, {}, "stair.mps"},
        {"vorn.use_scaling", "false", "true", both, {}, "stair.mps"},
        {"vorn.basis_refactor_period", "64", "5", both, {}, "stair.mps"},
        {"vorn.devex_weight_reset_period", "150", "2", primal,
         {{"vorn.feasibility_rule", "devex"}, {"vorn.optimization_rule", "devex"}}, "stair.mps"},
        {"vorn.iter_display_frequency", "1000", "1", both, {}, "stair.mps"},
        {"vorn.iteration_limit", "1000000000", "7", both, {}, "stair.mps"},
        {"vorn.lu_fact_markow_zlatev_param", "3", "1", both, {}, "stair.mps"},
        {"vorn.reoptimization_limit", "64", "1", dual,
         {{"vorn.perturb_costs_in_dual", "true"}, {"vorn.relat_cost_perturb", "1.0"},
          {"vorn.relate_max_cost_perturb", "1.0"}}, "scfxm1.mps"},
        {"vorn.simplex_random_seed", "25", "7", both, {}, "stair.mps"},
        {"vorn.constraint_check_tolerance", "1e-4", "1e-20", both, {{"vorn.solution_verify", "true"}}, "stair.mps"},
        {"vorn.degen_ministep_factor", "0.01", "0.9", both, {}, "stair.mps"},
        {"vorn.drop_tolerance", "1e-14", "1e-3", both, {}, "stair.mps"},
        {"vorn.dual_feasib_tolerance", "1e-8", "0.5", both, {}, "stair.mps"},
        {"vorn.dual_small_pivot_threshold", "1e-4", "0.5", dual, {}, "stair.mps"},
        {"vorn.harris_tolerance_ratio", "0.5", "0.0", dual, {}, "stair.mps"},
        {"vorn.harris_tolerance_ratio", "0.5", "1.0", primal, {{"vorn.primal_feasib_tolerance", "1e-3"}}, "stair.mps"},
        {"vorn.initial_condition_thresholds", "1e50", "1.0", both, {}, "stair.mps"},
        {"vorn.lu_fact_singular_threshold", "1e-10", "0.5", both, {}, "stair.mps"},
        {"vorn.lu_fact_pivot_threshold", "1e-2", "0.9", both, {}, "stair.mps"},
        // The primal's rows of pivots below it still block where a longer step
        // would break their bounds: on stair its course stays the same.
        {"vorn.min_acceptable_pivot", "1e-6", "0.5", dual, {}, "stair.mps"},
        {"vorn.primal_feasib_tolerance", "1e-8", "1e-2", both, {}, "stair.mps"},
        {"vorn.primal_small_pivot_threshold", "1e-6", "0.5", primal, {}, "stair.mps"},
        {"vorn.ratio_test_zero_threshold", "1e-9", "1e-2", both, {}, "stair.mps"},
        {"vorn.recomp_edges_norm_threshold", "100.0", "0.0", both, {}, "stair.mps"},
        {"vorn.recomp_reduc_costs_threshold", "1e-8", "1e-20", both, {}, "stair.mps"},
        {"vorn.refactor_threshold", "1e-9", "1e-20", both, {}, "stair.mps"},
        {"vorn.relate_max_cost_perturb", "1e-7", "1e-2", dual, {{"vorn.perturb_costs_in_dual", "true"}}, "stair.mps"},
        {"vorn.relat_cost_perturb", "1e-5", "1e-1", dual, {{"vorn.perturb_costs_in_dual", "true"}}, "stair.mps"},
        {"vorn.solut_feasib_tolerance", "1e-6", "1e-20", both, {}, "stair.mps"},
        {"vorn.time_limit", "1e300", "1e-6", both, {}, "stair.mps"},
        {"vorn.feasibility_rule", "steepest_edge", "dantzig", both, {}, "stair.mps"},
        {"vorn.initial_basis_rule", "triangular", "none", both, {}, "stair.mps"},
        {"vorn.optimization_rule", "steepest_edge", "dantzig", both, {}, "stair.mps"},
        {"vorn.update_basis_rule", "product_form", "forrest_tomlin", both, {}, "stair.mps"},
    };
    // Declared outside the loop because the singleton model written here has to exist until the
    // table has been worked through.
    lpt::temp_dir tmp;
    lpt::write_file(tmp.file("singletons.mps"), singletons);
    // vorn.sp_mat_zero_count_limit only sets when zero cells leave the
    // stored basis matrix, which no arithmetic sees (EachChangesTheSolve).
    for (const auto& r : table) {
        // Compares pointers, not text: a row counts as the inline model when it names the
        // singletons constant itself. Another model text in the table would be taken as a file
        // name and appended to the directory, so a new inline model needs its own case here.
        const std::string path = r.model == singletons ? tmp.file("singletons.mps") : dir + r.model;
        for (int method : {dual, primal}) {
            // Skips a method the row does not name. For a dual row 1 & 2 is 0, so the primal pass
            // is left out; for both, 3 & 1 and 3 & 2 are non-zero and the row runs twice.
            if (!(r.method & method)) continue;
            SCOPED_TRACE(std::string(r.name) + (method == dual ? " dual" : " primal"));
            // Progress output must be on, since the pivots that make up a course are read from the
            // log.
            param_texts base = {{"vorn.show_solution_progress", "true"},
                                {"vorn.use_dual_simplex", method == dual ? "true" : "false"}};
            // A frequency of 1 logs the pivots one by one instead of at intervals of 1000. The row
            // that tests this parameter is exempt: with 1 already in the base, the run without the
            // parameter would not match the one with its default of 1000.
            if (std::string(r.name) != "vorn.iter_display_frequency") base.push_back({"vorn.iter_display_frequency", "1"});
            base.insert(base.end(), r.with.begin(), r.with.end());
            // Three runs per row and method: the base, the base with the default written out, and
            // the base with the other value. They differ in this one parameter.
            param_texts usual = base, other = base;
            usual.push_back({r.name, r.usual});
            other.push_back({r.name, r.other});
            const course without = course_of(path, base);
            const course a = course_of(path, usual), b = course_of(path, other);
            // Fails if the default in the table no longer matches the solver's own. It also relies
            // on equal settings giving equal runs, random choices included.
            EXPECT_TRUE(a == without);
            // Fails if the parameter has no visible effect on this model. A row that stops making
            // a difference needs another value, model or accompanying setting that brings its
            // effect out.
            EXPECT_FALSE(a == b);
        }
    }
}

}  // namespace
