// The searches on the GLCS unit: the solver unit of the search base, the
// WBO weight split, the weighted OLL example, the linear search's levels and
// the answers when the run's limit comes while an encoding is built.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/stop_request.h"
#include "maxsat/core/maxsat.h"
#include "maxsat/front/msat_algorithm.h"
#include "maxsat/search/cblin.h"
#include "maxsat/search/linear_su.h"
#include "maxsat/search/msu3.h"
#include "maxsat/search/oll.h"
#include "maxsat/search/oll_iter.h"
#include "maxsat/search/part_msu3.h"
#include "maxsat/search/wbo.h"
#include "sat/cdst/front/solver.h"
#include "sat/glcs/engine/i_solver.h"
#include "support/log_capture.h"

namespace {

using omsat::lit_vector;
using omsat::MaxSATFormula;
using rs = bh::result_status;

// Hard and soft clauses over DIMACS numbers.
std::shared_ptr<MaxSATFormula> make_formula(int vars, const std::vector<std::vector<int>>& hard,
                                            const std::vector<std::pair<uint64_t, std::vector<int>>>& soft) {
    auto f = std::make_shared<MaxSATFormula>();
    f->nVars = static_cast<uint64_t>(vars);
    auto lits = [](const std::vector<int>& c) {
        lit_vector l;
        for (int d : c) l.push_back(omsat::from_dimacs(d));
        return l;
    };
    for (const auto& c : hard) f->insertHardClause(lits(c));
    uint64_t sum = 0, mx = 0;
    for (const auto& [w, c] : soft) {
        f->insertSoftClause(w, lits(c));
        sum += w;
        mx = std::max(mx, w);
    }
    f->sumSoftWeight = sum;
    f->maxSoftWeight = mx;
    f->problemType = mx > 1 ? 1 : 0;
    return f;
}

template <typename S>
std::shared_ptr<S> ready(const std::shared_ptr<MaxSATFormula>& f) {
    auto s = std::make_shared<S>();
    s->init();
    s->cdst_solver = false;
    s->setInputFormula(f);
    EXPECT_TRUE(s->prepareSearchFormulas());
    return s;
}

TEST(MsatGlcsUnit, SolverNamesClauseCallAndModel) {
    const auto a = omsat::createGlcsSolver();
    const auto b = omsat::createGlcsSolver();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->get_name().rfind("MSAT_", 0), 0u);
    EXPECT_EQ(std::stoi(b->get_name().substr(5)), std::stoi(a->get_name().substr(5)) + 1);

    omsat::MaxSAT base;
    base.init();
    base.createSolverUnit(omsat::unit_glcs);
    ASSERT_TRUE(base.glcsSolver);
    // Variables of a clause are made on demand.
    EXPECT_TRUE(base.addClauseToUnit({omsat::from_dimacs(1), omsat::from_dimacs(3)}, omsat::unit_glcs));
    EXPECT_TRUE(base.addClauseToUnit({omsat::from_dimacs(-1)}, omsat::unit_glcs));
    EXPECT_EQ(base.search_glcs_sat_solver(base.glcsSolver), rs::sat);
    const omsat::model_vector& m = base.getUnitModel(omsat::unit_glcs);
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], omsat::l_false);
    EXPECT_EQ(m[2], omsat::l_true);
    // Under the assumption x3 false: unsat, and x3 is the conflict.
    EXPECT_EQ(base.search_glcs_sat_solver(base.glcsSolver, {omsat::from_dimacs(-3)}), rs::unsat);
    EXPECT_EQ(base.glcsSolver->get_conflict(), lit_vector{omsat::from_dimacs(3)});
    EXPECT_EQ(base.search_glcs_sat_solver(nullptr), rs::error);
}

TEST(MsatWbo, CoreOverWeightsFiveAndThreeSplitsTheHeavierClause) {
    auto s = ready<omsat::WBO>(make_formula(2, {{-1, -2}}, {{5, {1}}, {3, {2}}}));
    s->assumeSoftClauses(s->assumptionLits);
    auto& softs = s->formula->softClauses;
    const lit_vector core = {softs[0].assumptionLit, softs[1].assumptionLit};
    const omsat::Lit kept = softs[0].assumptionLit;
    ASSERT_EQ(s->coreWeight(core), 3u);
    const size_t hard_before = s->formula->hardClauses.size();
    s->relaxConflict(core, 3, s->assumptionLits);
    ASSERT_EQ(softs.size(), 3u);
    EXPECT_EQ(softs[0].weight, 2u);  // the remainder keeps its assumption
    EXPECT_EQ(softs[0].assumptionLit, kept);
    EXPECT_EQ(softs[1].weight, 3u);
    EXPECT_EQ(softs[2].weight, 3u);  // the copy of the weight-5 clause
    EXPECT_EQ(softs[2].clause, softs[0].clause);
    EXPECT_EQ(s->assumptionMap[softs[2].assumptionLit], 2u);
    // Exactly one of the two new relaxation literals: four clauses.
    EXPECT_EQ(s->formula->hardClauses.size(), hard_before + 4);

    // The whole search on the same formula, stratified and not.
    for (const char* strat : {"0", "2"}) {
        auto w = ready<omsat::WBO>(make_formula(2, {{-1, -2}}, {{5, {1}}, {3, {2}}}));
        w->stratification = strat[0] - '0';
        EXPECT_EQ(w->search(), rs::optimum) << strat;
        EXPECT_EQ(w->ubCost, 3u) << strat;
    }
}

TEST(MsatOll, WeightedExampleEndsWithUpperBoundThree) {
    auto s = ready<omsat::OLL>(make_formula(2, {{-1, -2}}, {{5, {1}}, {3, {2}}}));
    EXPECT_EQ(s->search(), rs::optimum);
    EXPECT_EQ(s->ubCost, 3u);
    EXPECT_EQ(s->lbCost, 3u);
    EXPECT_EQ(s->formula->softClauses.size(), 3u);  // x split into 2 and 3
    EXPECT_EQ(s->formula->softClauses[0].weight, 2u);

    // A core of one soft clause becomes a unit clause, no totalizer.
    auto u = ready<omsat::OLL>(make_formula(2, {{-1}}, {{1, {1}}, {1, {2}}}));
    EXPECT_EQ(u->search(), rs::optimum);
    EXPECT_EQ(u->ubCost, 1u);
    EXPECT_TRUE(u->outputBounds.empty());
}

TEST(MsatLinearSU, ThreeLevelBoundsOnLexicographicWeights) {
    // a:100, b:10, c:10, d:1 with a,b and b,c and c,d exclusive: optimum 11
    // (b and d false); level 10 ends on UNSAT with cost 10, level 1 ends there.
    auto s = ready<omsat::LinearSU>(
        make_formula(4, {{-1, -2}, {-2, -3}, {-3, -4}}, {{100, {1}}, {10, {2}}, {10, {3}}, {1, {4}}}));
    EXPECT_EQ(s->search(), rs::optimum);
    EXPECT_TRUE(s->weightsAreBmo);
    EXPECT_EQ(s->weightLevels, (std::vector<uint64_t>{100, 10, 1}));
    EXPECT_EQ(s->ubCost, 11u);
    EXPECT_EQ(s->lbCost, 10u);
    ASSERT_EQ(s->formula->model.size(), 4u);
    EXPECT_EQ(s->formula->model[0], omsat::l_true);
    EXPECT_EQ(s->formula->model[2], omsat::l_true);

    // Not lexicographic: the plain search with the pseudo-Boolean bound.
    auto p = ready<omsat::LinearSU>(make_formula(3, {{-1, -2}, {-2, -3}}, {{3, {1}}, {5, {2}}, {3, {3}}}));
    EXPECT_EQ(p->search(), rs::optimum);
    EXPECT_FALSE(p->weightsAreBmo);
    EXPECT_EQ(p->ubCost, 5u);
}

TEST(MsatOllIter, HardeningWithGapThree) {
    // Labels of weight 4, 3, 3 and 2; the best model satisfies the first weight-3 clause only.
    for (bool agrees : {true, false}) {
        auto s = ready<omsat::OLL_ITER>(make_formula(4, {}, {{4, {1}}, {3, {2}}, {3, {3}}, {2, {4}}}));
        s->initAssumptions();
        ASSERT_TRUE(s->rebuildSolver());
        s->ubCost = 10;
        s->lbCost = 7;
        s->hardeningThreshold = 5;
        s->formula->model = {omsat::l_false, agrees ? omsat::l_true : omsat::l_false, omsat::l_false, omsat::l_false};
        s->hardenAssumptions();
        const auto& softs = s->formula->softClauses;
        EXPECT_EQ(softs[0].weight, 0u);                 // 4 > 3: fixed
        EXPECT_EQ(softs[1].weight, agrees ? 0u : 3u);   // 3 = 3: only when the best model agrees
        EXPECT_EQ(softs[2].weight, 3u);
        EXPECT_EQ(softs[3].weight, 2u);
        EXPECT_EQ(s->hardeningThreshold, 3u);
        EXPECT_EQ(s->removedCount, agrees ? 2 : 1);
        EXPECT_EQ(s->hardeningCandidates.size(), agrees ? 2u : 3u);
        // Nothing is examined again while the gap is not below the threshold.
        s->hardeningThreshold = 3;
        s->hardenAssumptions();
        EXPECT_EQ(s->removedCount, agrees ? 2 : 1);
    }
    // The whole search: the weighted OLL example.
    auto w = ready<omsat::OLL_ITER>(make_formula(2, {{-1, -2}}, {{5, {1}}, {3, {2}}}));
    EXPECT_EQ(w->search(), rs::optimum);
    EXPECT_EQ(w->ubCost, 3u);
}

TEST(MsatZeroWeight, EverySearchProvesAFormulaHoldingASoftClauseOfWeightZero) {
    // Cost 3 for x1, 0 for x2, and x1 or x2: the clause of weight 0 costs
    // nothing. WBO's diversity rule once looped on it for good.
    const auto f = [] { return make_formula(2, {{1, 2}}, {{3, {-1}}, {0, {-2}}}); };
    for (int strat : {0, 1, 2}) {
        auto w = ready<omsat::WBO>(f());
        w->stratification = strat;
        EXPECT_EQ(w->search(), rs::optimum) << strat;
        EXPECT_EQ(w->ubCost, 0u) << strat;
    }
    auto o = ready<omsat::OLL>(f());
    EXPECT_EQ(o->search(), rs::optimum);
    EXPECT_EQ(o->ubCost, 0u);
    auto i = ready<omsat::OLL_ITER>(f());
    EXPECT_EQ(i->search(), rs::optimum);
    EXPECT_EQ(i->ubCost, 0u);
    auto l = ready<omsat::LinearSU>(f());
    EXPECT_EQ(l->search(), rs::optimum);
    EXPECT_EQ(l->ubCost, 0u);
}

// Groups of variables, each with at least one of them false (one hard clause), and a soft
// unit for every variable: a group pays for its lightest variable. Each group is one core,
// and its totalizer is large while the SAT calls stay quick.
struct FalseInEachGroup {
    std::vector<std::vector<int>> hard;
    std::vector<std::pair<uint64_t, std::vector<int>>> soft;
    int vars = 0;
    uint64_t optimum = 0;

    // Weights: random from 1 to 9, or one per group when `groupWeights` is given, else 1.
    FalseInEachGroup(std::mt19937& rng, const std::vector<int>& sizes, bool weighted,
                     const std::vector<uint64_t>& groupWeights = {}) {
        for (size_t g = 0; g < sizes.size(); ++g) {
            std::vector<int>& clause = hard.emplace_back();
            uint64_t lightest = all_weights;
            for (int i = 0; i < sizes[g]; ++i) {
                clause.push_back(-++vars);
                const uint64_t w = g < groupWeights.size() ? groupWeights[g] : weighted ? 1 + rng() % 9 : 1;
                soft.push_back({w, {vars}});
                lightest = std::min(lightest, soft.back().first);
            }
            optimum += lightest;
        }
    }
    // The weight a model leaves unsatisfied; false when it breaks a hard clause.
    bool cost(const omsat::model_vector& m, uint64_t& c) const {
        auto holds = [&](const std::vector<int>& cl) {
            for (int d : cl) {
                const auto v = static_cast<size_t>(std::abs(d) - 1);
                if (v < m.size() && m[v] == (d > 0 ? omsat::l_true : omsat::l_false)) return true;
            }
            return false;
        };
        for (const auto& cl : hard)
            if (!holds(cl)) return false;
        c = 0;
        for (const auto& [w, cl] : soft)
            if (!holds(cl)) c += w;
        return true;
    }
    static constexpr uint64_t all_weights = ~uint64_t{0};
};

struct LimitTally {
    int runs = 0, inEncoding = 0, withModel = 0;
};

// Runs search S on the groups with the run's time limit reached at the n-th look at the stop
// request, for `samples` values of n spread over the looks of a whole run, and checks each answer.
// The limit is seen where the searches and their encodings look at the run's timer, not by
// the SAT solver, which answers its calls as when only the memory check stops an encoding.
template <typename S, typename Setup>
void limitEverywhere(const char* name, const FalseInEachGroup& b, int64_t samples, Setup setup, LimitTally& t) {
    bh::testing::log_capture cap;
    omsat::msat_algorithm_impl::register_params(cap.services().param_manager);
    struct countdown {
        int64_t at = 0, looks = 0;
        bh::events::timer* timer = nullptr;
    };
    auto hook = [](void* c) {
        auto& k = *static_cast<countdown*>(c);
        if (++k.looks == k.at) k.timer->limit = 1;
        return false;
    };
    int64_t looks = 0;
    for (int64_t i = 0; i <= samples; ++i) {
        // The first run has no limit and counts the looks.
        const int64_t at = i == 0 ? 0 : 1 + (i - 1) * looks / samples;
        SCOPED_TRACE(std::string(name) + ", limit at look " + std::to_string(at));
        auto s = ready<S>(make_formula(b.vars, b.hard, b.soft));
        setup(*s);
        s->globalTimer = std::make_shared<bh::events::timer>();
        s->globalTimer->start();
        countdown d{at, 0, s->globalTimer.get()};
        rs r;
        {
            const bh::stop_hook_scope scope(cap.services().run_stop, hook, &d, 0);
            r = s->search();
        }
        if (i == 0) looks = d.looks;
        ++t.runs;
        const std::vector<std::string> warnings = cap.take_messages(bh::logs::warning);
        const bool inEncoding =
            std::count(warnings.begin(), warnings.end(), "Encoding finished due to timeout or error.") > 0;
        t.inEncoding += inEncoding;
        // An encoding cut short ends the search at once with the limit's answer.
        if (inEncoding) EXPECT_NE(r, rs::optimum) << "the search went on past a totalizer cut short";
        const omsat::model_vector& m = s->formula->model;
        uint64_t c = 0;
        if (r == rs::optimum || r == rs::sat) {
            ASSERT_TRUE(b.cost(m, c)) << "the model breaks a hard clause";
            EXPECT_EQ(c, s->ubCost) << "the reported cost is not the model's";
            if (r == rs::optimum) EXPECT_EQ(c, b.optimum) << (inEncoding ? "stopped in an encoding" : "");
            else EXPECT_GE(c, b.optimum);
            t.withModel += r == rs::sat;
        } else {
            ASSERT_EQ(r, rs::timeout) << "answer " << static_cast<int>(r);
            EXPECT_TRUE(m.empty());
        }
        if (i == 0) EXPECT_EQ(r, rs::optimum) << "the run without a limit";
    }
}

// The run's limit reached at any point of the core searches, among them the builds, joins
// and extensions of their totalizers: the search ends with the best model so far (or none),
// or with the true optimum. A totalizer cut short is never taken as whole: its bound holds
// for part of its inputs only, and a model under it is no optimum.
TEST(MsatSearchLimits, ALimitWhileATotalizerIsBuiltEndsWithTheBestModelOrTheOptimum) {
    std::mt19937 rng(61);
    const FalseInEachGroup unweighted(rng, {600, 300, 3, 900}, false);
    const FalseInEachGroup weighted(rng, {600, 300, 3, 900}, true);
    LimitTally oll, msu3, part, linear;
    limitEverywhere<omsat::OLL>("oll", unweighted, 20, [](omsat::OLL&) {}, oll);
    limitEverywhere<omsat::OLL>("oll weighted", weighted, 20, [](omsat::OLL&) {}, oll);
    limitEverywhere<omsat::MSU3>("msu3", unweighted, 20, [](omsat::MSU3&) {}, msu3);
    for (int strategy : {0, 2})
        limitEverywhere<omsat::PartMSU3>("part_msu3", unweighted, 20,
                                         [strategy](omsat::PartMSU3& s) { s.partitionStrategy = strategy; }, part);
    for (const auto& [name, t] : {std::pair{"oll", oll}, {"msu3", msu3}, {"part_msu3", part}}) {
        EXPECT_GT(t.inEncoding, 0) << name;
        EXPECT_GT(t.withModel, 0) << name;
    }
    // Lexicographic weights: the linear search encodes the bounds of the levels done anew on
    // each level's solver, and keeps the models of the last level only.
    const FalseInEachGroup levels(rng, {3, 600, 900}, true, {1000000, 1000, 1});
    limitEverywhere<omsat::LinearSU>("linear_su levels", levels, 20, [](omsat::LinearSU&) {}, linear);
    EXPECT_GT(linear.inEncoding, 0);
    // The plain linear search on each cardinality encoding: networks, totalizer, modulo totalizer.
    for (int card : {0, 1, 2}) {
        LimitTally plain;
        limitEverywhere<omsat::LinearSU>("linear_su", unweighted, 20, [card](omsat::LinearSU& s) {
            s.encoder->reinit(s.encoder->getIncremental(), card, 0, s.encoder->getPBEncoding());
        }, plain);
        EXPECT_GT(plain.inEncoding, 0) << card;
        EXPECT_GT(plain.withModel, 0) << card;
    }
}

// Unsatisfiable hard clauses under three lexicographic levels: every level
// is searched on its own solver and answers UNSAT once, the last one ends.
TEST(MsatLinearSU, UnsatisfiableHardClausesAreAskedAtEveryLevel) {
    auto s = ready<omsat::LinearSU>(make_formula(4, {{1}, {-1}}, {{100, {2}}, {10, {3}}, {1, {-4}}}));
    EXPECT_EQ(s->search(), rs::unsat);
    EXPECT_EQ(s->weightLevels, (std::vector<uint64_t>{100, 10, 1}));
    EXPECT_EQ(s->unsatCalls, 3);
    EXPECT_EQ(s->satCalls, 0);
    EXPECT_TRUE(s->formula->model.empty());
}

// The hard part of a rebuilt solver: the hard clauses, then what the search
// loads before the hard constraints (WBO and PartMSU3 their soft clauses),
// then the encoded constraints, whose variables come after the formula's.
TEST(MsatGlcsUnit, SoftClausesGoInBeforeTheHardConstraints) {
    omsat::MaxSAT base;
    base.init();
    base.cdst_solver = false;
    base.formula = make_formula(3, {{1, 2}}, {});
    base.formula->cardinalityConstraints.push_back(std::make_shared<omsat::Card>(
        lit_vector{omsat::from_dimacs(1), omsat::from_dimacs(2), omsat::from_dimacs(3)}, 1));
    int vars_then = -1;
    uint32_t clauses_then = 0;
    ASSERT_TRUE(base.rebuildGlcsHardPart("rebuild solver", [&] {
        vars_then = base.glcsSolver->get_var_count();
        clauses_then = base.glcsSolver->get_input_clause_count();
        return true;
    }));
    EXPECT_EQ(vars_then, 3);
    EXPECT_EQ(clauses_then, 1u);
    EXPECT_GT(base.glcsSolver->get_var_count(), 3);
    EXPECT_EQ(base.formula->nVars, static_cast<uint64_t>(base.glcsSolver->get_var_count()));
    // A refusal of the searches' part ends the rebuild before the constraints.
    EXPECT_FALSE(base.rebuildGlcsHardPart("rebuild solver", [] { return false; }));
    EXPECT_EQ(base.glcsSolver->get_var_count(), static_cast<int>(base.formula->nVars));
    // The searches that load soft clauses so answer with a hard constraint present:
    // at most one of x1, x2, x3 and x1 or x2, each true literal worth 1: optimum 2.
    auto with_card = [] {
        auto f = make_formula(3, {{1, 2}}, {{1, {1}}, {1, {2}}, {1, {3}}});
        f->cardinalityConstraints.push_back(std::make_shared<omsat::Card>(
            lit_vector{omsat::from_dimacs(1), omsat::from_dimacs(2), omsat::from_dimacs(3)}, 1));
        return f;
    };
    auto w = ready<omsat::WBO>(with_card());
    EXPECT_EQ(w->search(), rs::optimum);
    EXPECT_EQ(w->ubCost, 2u);
    for (int strategy : {0, 1, 2}) {
        auto p = ready<omsat::PartMSU3>(with_card());
        p->partitionStrategy = strategy;
        EXPECT_EQ(p->search(), rs::optimum) << strategy;
        EXPECT_EQ(p->ubCost, 2u) << strategy;
    }
}

// The diversity rule of OLL_ITER gives up after 1000 passes: 1100 distinct
// weights, one clause each, never pass 1.25 clauses a weight.
TEST(MsatOllIter, DiversityRuleStopsAfterAThousandPasses) {
    std::vector<std::pair<uint64_t, std::vector<int>>> soft;
    for (int w = 1; w <= 1100; ++w) soft.push_back({static_cast<uint64_t>(w), {w}});
    omsat::OLL_ITER s;
    s.init();
    s.formula = make_formula(1100, {}, soft);
    s.satCalls = 2;
    EXPECT_EQ(s.findNextWeightDiversity(1101), 101u);
    // On the first model the first pass looks at the level itself.
    s.satCalls = 1;
    EXPECT_EQ(s.findNextWeightDiversity(1101), 102u);
}

}  // namespace

namespace omsat {

// Reaches the linear phase's steps and the solver loading of CBLIN.
struct cblin_test_access {
    CBLIN c;
    std::shared_ptr<cblin_formula> w;

    // Labels x1..xn of the given weights, every one true in the best model,
    // and the hard clauses given, loaded into a fresh solver of the unit.
    cblin_test_access(int32_t unit, const std::vector<uint64_t>& weights, const std::vector<std::vector<int>>& hard) {
        c.init();
        c.cdst_solver = unit == unit_cdst;
        c.createSolverUnit(unit);
        c.addWorkingFormula(nullptr, unit_glcs);
        c.addWorkingFormula(nullptr, unit_cdst);
        w = c.working(unit);
        w->nVars = weights.size();
        for (const auto& h : hard) {
            lit_vector l;
            for (int d : h) l.push_back(from_dimacs(d));
            w->insertHardClause(l);
        }
        for (size_t i = 0; i < weights.size(); ++i) {
            w->insertSoftClause(weights[i], {mk_lit(static_cast<int32_t>(i))});
            w->softClauses.back().assumptionLit = mk_lit(static_cast<int32_t>(i), true);
        }
        w->model.assign(weights.size(), l_true);
        w->markSoftVariables();
        w->setLevel(1);
        c.unitLimitAsked[unit_glcs] = c.unitLimitAsked[unit_cdst] = 30.0;
        c.globalTimeLimit = 30.0;
        c.minimizeSolutions = false;
        c.loadFormula(w, unit);
    }
    bh::result_status build(uint64_t B) { return c.buildObjectiveConstraint(B, w); }
    uint64_t pbBound() const { return c.pbBound; }
    uint64_t load(int32_t unit) { return c.loadFormula(w, unit); }
};

}  // namespace omsat

namespace {

TEST(MsatCblin, PreprocessorBoundCapsTheFirstObjectiveBound) {
    bh::testing::log_capture cap;
    omsat::msat_algorithm_impl::register_params(cap.services().param_manager);
    struct row {
        bool preprocessed;
        uint64_t upper, lower, bound, expected;
    };
    // Four labels of weight 1; the best model violates none, so any bound holds.
    for (const row& r : {row{true, 3, 1, 4, 2}, row{true, 9, 1, 4, 4}, row{true, 0, 1, 4, 4},
                         row{false, 3, 1, 4, 4}, row{true, omsat::all_ones, 0, 4, 4}}) {
        omsat::cblin_test_access t(omsat::unit_glcs, {1, 1, 1, 1}, {});
        t.c.preprocessActive = r.preprocessed;
        t.c.preprocessUpperBound = r.upper;
        t.w->lowerBound = r.lower;
        EXPECT_EQ(t.build(r.bound), rs::unknown);
        EXPECT_EQ(t.pbBound(), r.expected) << r.upper << " " << r.lower;
    }
}

TEST(MsatCblin, LoadingTwiceOnCdstAddsNothingAndResetsTheSolver) {
    bh::testing::log_capture cap;
    omsat::msat_algorithm_impl::register_params(cap.services().param_manager);
    omsat::cblin_test_access t(omsat::unit_cdst, {1, 1, 1}, {{1, 2}, {-2, 3}});
    EXPECT_EQ(t.w->loadedHardCount, 2u);
    EXPECT_EQ(t.w->loadedVarCount, 3u);
    EXPECT_EQ(t.load(omsat::unit_cdst), 3u);
    EXPECT_EQ(t.w->loadedHardCount, 2u);
    EXPECT_EQ(t.w->loadedVarCount, 3u);
    // No clause followed the reset: the solver waits in its configuring state.
    EXPECT_EQ(t.c.cdstSolver->get_state(), static_cast<int32_t>(cdst::main_state::CONFIGURING));
    // A clause added later goes to the same solver with the earlier ones.
    t.w->insertHardClause({omsat::from_dimacs(-3)});
    t.load(omsat::unit_cdst);
    EXPECT_EQ(t.w->loadedHardCount, 3u);
    EXPECT_EQ(t.c.cdstSolver->solve(), 10);
    EXPECT_EQ(t.c.cdstSolver->literal_value(1), 1);
}

}  // namespace
