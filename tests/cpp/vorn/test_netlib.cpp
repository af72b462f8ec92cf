// The small netlib models against their known optima.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

std::map<std::string, double> load_answers() {
    std::map<std::string, double> out;
    for (const auto& [file, expected] : bh::testing::corpus_answers("lp")) out[file] = std::strtod(expected.c_str(), nullptr);
    return out;
}

// The models of the list that the corpus or the test copies hold; the test
// skips when none is there.
std::vector<std::string> present(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* name : names)
        if (!lpt::corpus_file(std::string("lp/") + name).empty()) out.push_back(name);
    return out;
}

TEST(VornNetlib, SmallModelsReachTheirOptima) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    capture.services().log_manager.set_file_output(false);
    const auto answers = load_answers();
    const std::vector<std::string> models = present({"afiro.mps", "sc50b.mps", "sc50a.mps", "kb2.mps", "sc105.mps", "adlittle.mps",
                            "stocfor1.mps", "blend.mps", "scagr7.mps", "sc205.mps", "share2b.mps", "recipe.mps",
                            "lotfi.mps", "vtpbase.mps", "share1b.mps", "boeing2.mps", "bore3d.mps", "scorpion.mps",
                            "capri.mps", "brandy.mps", "sctap1.mps", "scagr25.mps", "israel.mps", "scfxm1.mps",
                            "bandm.mps", "grow7.mps", "etamacro.mps", "agg.mps", "finnis.mps", "scsd1.mps",
                            "netlib-afiro.lp", "netlib-kb2.lp", "netlib-blend.lp", "grow15.mps", "grow22.mps",
                            "25fv47.mps", "scfxm3.mps", "degen2.mps", "bnl1.mps", "ship12l.mps", "degen3.mps"});
    if (models.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : models) {
        const auto it = answers.find(name);
        ASSERT_NE(it, answers.end()) << name;
        const auto t0 = std::chrono::steady_clock::now();
        const vt::outcome o = vt::solve_file(lpt::corpus_file("lp/" + name));
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-18s status %d obj %.10g expected %.10g iters %zu time %.3f\n", name.c_str(), static_cast<int>(o.status),
                    o.objective, it->second, static_cast<size_t>(o.iterations), secs);
        EXPECT_EQ(o.status, bh::result_status::optimum) << name;
        EXPECT_TRUE(vt::close(o.objective, it->second, 1e-6)) << name << " " << o.objective << " vs " << it->second;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(25)) break;
    }
}

// Seven messages follow states no run reaches:
// - "Unable to get update_row": a row refused for its size, and the dual's
//   row vector always has one entry per row;
// - "Basis should be refactorized!" in the dual: unboundedness found with
//   exact reduced costs while updates are pending, and the costs are exact
//   only when computed on a fresh factorisation (every pivot makes them
//   inexact, unless its pivot is below 1e-14, which vorn.min_acceptable_pivot
//   lets through only below its default: test_vorn_solve.py has that case);
// - "Step_length (...) cannot be negative!": the primal's step is a smallest
//   ratio of distances that are never negative, or +inf without a row;
// - "Leaving row should not be invalid!": the phase-two ratio test's bound
//   ends at the range of the entering variable (a bound flip, no row
//   needed) or at ratio + H / |t_i| of a recorded row, and that row's ratio
//   lies below it, so the second pass always keeps a row;
// - "Wrong row degree for cell <...>": a pivot candidate's row missing from
//   the row heap, which holds every row not yet pivoted;
// - "Unable to fill data from another model": the copy into the working
//   model returns false on no path;
// - "Update matrix: row permutation size(...)": the decomposition, the
//   check's only caller, sizes both permutations to the matrix before its
//   first elimination step.
TEST(VornNetlib, RunsNeverLogTheMessagesOfStatesTheyCannotReach) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    const std::vector<std::string> models = present({"afiro.mps", "sc50b.mps", "adlittle.mps", "blend.mps", "share2b.mps",
                                                     "bore3d.mps", "scorpion.mps", "degen2.mps", "scsd1.mps", "bandm.mps",
                                                     "stair.mps", "25fv47.mps"});
    if (models.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    for (const bool dual : {true, false})
        for (const std::string& name : models)
            EXPECT_EQ(vt::solve_file(lpt::corpus_file("lp/" + name), [&](auto& opt) { opt.use_dual_simplex = dual; }).status,
                      bh::result_status::optimum)
                << name << " dual " << dual;
    size_t runs = 0;
    for (const std::string& text : capture.messages()) {
        runs += text.starts_with("Initialization of problem from LP model was successful");
        for (const char* never : {"Unable to get update_row", "Basis should be refactorized!", "cannot be negative!",
                                  "Wrong row degree for cell", "Unable to fill data from another model",
                                  "Leaving row should not be invalid!",
                                  "Update matrix: row permutation size"})
            EXPECT_EQ(text.find(never), std::string::npos) << text;
    }
    EXPECT_EQ(runs, 2 * models.size());
}


// Models with equality rows under both initial bases, both methods and the
// three basis updates.
TEST(VornNetlib, InitialBasesMethodsAndUpdatesAgree) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    capture.services().log_manager.set_file_output(false);
    const auto answers = load_answers();
    const std::vector<std::string> models =
        present({"bore3d.mps", "scagr7.mps", "israel.mps", "recipe.mps", "boeing2.mps", "etamacro.mps"});
    if (models.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    auto& params = capture.services().param_manager;
    for (const std::string& name : models) {
        for (const char* crash : {"none", "triangular"})
            for (bool dual : {true, false})
                for (const char* upd : {"product_form", "middle_product_form", "forrest_tomlin"}) {
                    ASSERT_TRUE(params.set_string(bh::vorn::params::initial_basis_rule, crash));
                    ASSERT_TRUE(params.set_string(bh::vorn::params::update_basis_rule, upd));
                    const vt::outcome o = vt::solve_file(lpt::corpus_file("lp/" + name), [&](auto& opt) {
                        opt.initial_rule = bh::vorn::initial_basis_of(crash);
                        opt.use_dual_simplex = dual;
                    });
                    const std::string what = name + " crash " + crash + " dual " + std::to_string(dual) +
                                             " update " + upd;
                    EXPECT_EQ(o.status, bh::result_status::optimum) << what;
                    EXPECT_TRUE(vt::close(o.objective, answers.at(name), 1e-6)) << what << " " << o.objective;
                    EXPECT_TRUE(o.verified) << what;
                }
    }
}

// The primal under each pricing rule for both phases. With steepest edge the
// updated weights must match the exact ones: a tight drift threshold then
// adds (almost) no refactorisations for recomputing them.
TEST(VornNetlib, PrimalPricingRulesAndExactEdgeWeights) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    capture.services().log_manager.set_file_output(false);
    const auto answers = load_answers();
    const std::vector<std::string> models =
        present({"bore3d.mps", "israel.mps", "share1b.mps", "etamacro.mps", "scfxm1.mps"});
    if (models.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    using bh::vorn::pricing_rule_kind;
    for (const std::string& name : models) {
        for (pricing_rule_kind rule :
             {pricing_rule_kind::dantzig, pricing_rule_kind::steepest_edge, pricing_rule_kind::devex}) {
            const vt::outcome o = vt::solve_file(lpt::corpus_file("lp/" + name), [&](auto& opt) {
                opt.use_dual_simplex = false;
                opt.feasibility_rule = opt.optimization_rule = rule;
            });
            const std::string what = name + " rule " + std::to_string(int(rule));
            EXPECT_EQ(o.status, bh::result_status::optimum) << what;
            EXPECT_TRUE(vt::close(o.objective, answers.at(name), 1e-6)) << what << " " << o.objective;
            EXPECT_TRUE(o.verified) << what;
        }
        uint64_t refactors[2] = {0, 0};
        uint64_t iterations[2] = {0, 0};
        for (int tight = 0; tight < 2; ++tight) {
            bh::vorn::lp_parser_system d;
            ASSERT_TRUE(d.init());
            auto store = d.load_file_data(lpt::corpus_file("lp/" + name));
            ASSERT_TRUE(store) << name;
            bh::vorn::simplex_solver solver;
            ASSERT_TRUE(solver.init());
            auto& opt = solver.get_options();
            opt.show_solution_progress = false;
            opt.use_dual_simplex = false;
            opt.feasibility_rule = opt.optimization_rule = pricing_rule_kind::steepest_edge;
            opt.norm_recompute_threshold = tight ? 1e-6 : 100.0;
            ASSERT_TRUE(solver.load_from_storage(store));
            EXPECT_EQ(solver.solve(), bh::result_status::optimum) << name;
            refactors[tight] = solver.get_refactorizations();
            iterations[tight] = solver.get_phase1_iterations() + solver.get_phase2_iterations();
        }
        EXPECT_EQ(iterations[1], iterations[0]) << name;
        EXPECT_LE(refactors[1], refactors[0] + 2) << name;
    }
}

// The dual's ratio test sorts fewer candidates once no flip can come; the
// pivots must be those of the full sort. Degenerate models, where many
// candidates tie at a zero ratio, take every branch of that choice.
TEST(VornNetlib, RatioTestSortingFewerCandidatesTakesTheSamePivots) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    capture.services().log_manager.set_file_output(false);
    const std::vector<std::string> models =
        present({"degen2.mps", "scsd1.mps", "scfxm1.mps", "bandm.mps", "25fv47.mps", "ship12l.mps", "stair.mps"});
    if (models.empty()) GTEST_SKIP() << bh::testing::no_corpus;
    for (const std::string& name : models) {
        vt::outcome runs[2];
        for (int fewer = 0; fewer < 2; ++fewer)
            runs[fewer] = vt::solve_file(lpt::corpus_file("lp/" + name),
                                         [&](auto& opt) { opt.sort_before_largest_pivot = fewer != 0; });
        EXPECT_EQ(runs[0].status, bh::result_status::optimum) << name;
        EXPECT_EQ(runs[1].iterations, runs[0].iterations) << name;
        EXPECT_EQ(runs[1].objective, runs[0].objective) << name;
    }
}

}  // namespace

namespace {

// A product-form eta column leaves out the entries of the transformed
// column at or below vorn.drop_tolerance. They are the rounding residue of
// cancellations in the solve, not coefficients: an eta column that keeps
// every entry above 2^-51 carries them into each later solve. pilot87's dual
// then takes 240,414 iterations and 156 s instead of 8,414 and 11 s (with
// the drift and the pivots the residue brings, it wanders for long at the
// end); the test stops the kept run at 40,000. A bench test: it runs only
// with TESMIRE_BENCH_TESTS set.
TEST(VornNetlib, EtaColumnsKeepingRoundingResidueMultiplyPilot87sDualIterations) {
    if (!std::getenv("TESMIRE_BENCH_TESTS")) GTEST_SKIP() << "bench test: set TESMIRE_BENCH_TESTS=1";
    const auto answers = load_answers();
    lpt::temp_dir dir;
    const std::string path = vt::unpacked_model("pilot87.mps", dir);
    if (answers.empty() || path.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (or gzip is missing)";
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    auto dual = [](double eta_drop) {
        return [eta_drop](bh::vorn::simplex_solver::options& o) {
            o.eta_drop_tol = eta_drop;
            o.iteration_limit = 40000;
        };
    };
    const vt::outcome kept = vt::solve_file(path, dual(0.0));
    EXPECT_NE(kept.status, bh::result_status::optimum);
    EXPECT_GE(kept.iterations, 40000u);
    const vt::outcome dropped = vt::solve_file(path, dual(1e-14));
    EXPECT_EQ(dropped.status, bh::result_status::optimum);
    EXPECT_LT(dropped.iterations, 20000u);
    EXPECT_TRUE(vt::close(dropped.objective, answers.at("pilot87.mps.gz"), 1e-6)) << dropped.objective;
}

}  // namespace
