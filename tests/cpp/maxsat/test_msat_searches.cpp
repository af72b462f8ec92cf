// The searches on the GLCS unit: the solver unit of the search base, the
// WBO weight split, the weighted OLL example and the linear search's levels.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "maxsat/core/maxsat.h"
#include "maxsat/search/linear_su.h"
#include "maxsat/search/oll.h"
#include "maxsat/search/oll_iter.h"
#include "maxsat/search/wbo.h"
#include "sat/glcs/engine/i_solver.h"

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

}  // namespace
