/*
 * Finds a minimum-cost model by first solving the hard clauses alone, which gives a model and an
 * upper bound, and then calling the solver again and again with one assumption per soft clause.
 * After an unsat answer with a core, lbCost rises by the core's smallest weight and relaxConflict
 * rewrites the clauses in formula, from which the next rebuild makes a solver. Without
 * stratification the first sat answer is optimal; with it, a sat answer ends the search once the
 * soft clauses are all counted in or the bounds meet, and otherwise lowers the weight threshold.
 * assumptionMap leads from a core literal back to a soft clause index, so soft clauses must keep
 * their positions and new ones go to the end.
 */
#include "maxsat/search/wbo.h"

#include <algorithm>

#include "framework/log.h"
#include "maxsat/core/weight_levels.h"
#include "maxsat/front/msat_params.h"
#include "maxsat/search/glcs_search.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

namespace {
using rs = bh::result_status;
}  // namespace

bool WBO::init() {
    MaxSAT::init();
    stratification = static_cast<int32_t>(read_int(params::wbo_weight_strategy));
    symmetryLimit = static_cast<int32_t>(read_int(params::wbo_symmetry_limit));
    symmetryOn = read_bool(params::wbo_symmetry);
    cdst_solver = read_bool(params::use_c_solver);
    softInSolver = 0;
    return true;
}

rs WBO::search() {
    // Both bounds are built from loadedCost values, so they can be compared directly. The lower
    // bound starts at the cost of violating nothing.
    lbCost = loadedCost(0);
    // With a largest weight of 1 there is no lower level to step down to.
    if (formula->maxSoftWeight == 1) stratification = 0;
    if (symmetryOn) initSymmetryLists();
    rs r;
    // Strategies 1 and 2 choose how the threshold falls; another nonzero value gives an error.
    // Problem type 0 takes the unstratified search whatever the strategy is. finishModel runs for
    // each of these outcomes.
    if (formula->problemType != 0 && stratification != 0)
        r = stratification == 1 || stratification == 2 ? searchStratified() : rs::error;
    else
        r = searchUnstratified();
    finishModel(*this, r);
    return r;
}

bool WBO::rebuildWeightSolver() {
    // The soft clauses go in after the hard clauses, before the hard constraints.
    return rebuildGlcsHardPart("rebuild weight solver", [this] {
        // New symmetry clauses join the hard clauses for the next rebuild.
        if (symmetryOn) addSymmetryClauses();
        // A clause of weight 0 costs nothing: it is settled without the solver.
        uint64_t zero = 0;
        // The zero-weight clauses are counted in by hand so that softInSolver can reach
        // softClauses.size(), the test for optimality in searchStratified. With 10 soft clauses, 2
        // of them of weight 0, the solver takes at most 8 and the sum still comes to 10.
        for (const Soft& s : formula->softClauses) zero += s.weight == 0;
        if (!addSoftClausesToGlcs(std::max<uint64_t>(formula->maxSoftWeight, 1), true, &softInSolver)) return false;
        softInSolver += zero;
        return true;
    });
}

bool WBO::rebuildSolver() {
    return rebuildGlcsHardPart("rebuild solver", [this] {
        if (symmetryOn) addSymmetryClauses();
        // Clauses of weight 0 stay out: a core over one would weigh nothing.
        return addSoftClausesToGlcs(1, true);
    });
}

bool WBO::rebuildHardSolver() { return rebuildGlcsHardPart("rebuild solver"); }

// The map is keyed by the literal a, while the solver is given its negation a ^ 1 to assume. Cores
// are later looked up by a, so the two forms must not be mixed up.
void WBO::assumeSoftClauses(lit_vector& A) {
    for (size_t i = 0; i < formula->softClauses.size(); ++i) {
        const Lit a = formula->freshLiteral();
        formula->softClauses[i].assumptionLit = a;
        assumptionMap[a] = i;
        A.push_back(a ^ 1);
    }
}

// Overwrites the upper bound and the stored model without comparing. In the stratified loop the
// callers test first that c is lower than ubCost.
void WBO::accept(uint64_t c) {
    ubCost = c;
    formula->storeModel(glcsSolver->get_model());
    printBound(c);
}

rs WBO::callUntilAnswer() {
    const rs r = search_glcs_sat_solver(glcsSolver, assumptionLits);
    return r;
}

// Runs before assumeSoftClauses, while assumptionLits has nothing from the soft clauses in it. An
// unsat answer here means that the hard clauses contradict each other; a sat answer gives the
// model that later lets an empty core count as optimum.
rs WBO::checkHardClauses() {
    if (!rebuildHardSolver()) return rebuildFailedAnswer();
    if (!glcsSolver) return rs::error;
    const rs r = callUntilAnswer();
    if (r == rs::unsat) {
        ++unsatCalls;
        return rs::unsat;
    }
    if (r != rs::sat) return r;
    ++satCalls;
    accept(loadedCost(computeModelCost(glcsSolver->get_model())));
    return r;
}

// The smallest weight in the core is what each solution must pay for it at least: weights 5, 3 and
// 7 give 3. Literals that lead to no soft clause are passed over.
uint64_t WBO::coreWeight(const lit_vector& core) {
    if (formula->problemType == 0) return 1;
    uint64_t m = all_ones;
    for (Lit l : core) {
        const uint64_t i = assumptionMap[l];
        if (i < formula->softClauses.size() && formula->softClauses[i].weight < m) m = formula->softClauses[i].weight;
    }
    return m;
}

// Charges w to each soft clause of the core. A clause of exactly weight w gets a new relaxation
// literal in place; a heavier one is split. For weights 5 and 3 with w = 3, the second is relaxed
// as it stands, while the first keeps weight 2 without a new literal and a copy of weight 3 takes
// the literal. The weights left over stay open for later cores.
void WBO::relaxConflict(const lit_vector& core, uint64_t w, lit_vector& A) {
    lit_vector R;
    for (Lit l : core) {
        const uint64_t i = assumptionMap[l];
        if (i >= formula->softClauses.size()) continue;
        if (formula->softClauses[i].weight == w) {
            const Lit r = formula->freshLiteral();
            formula->softClauses[i].relaxationLits.push_back(r);
            R.push_back(r);
            if (symmetryOn) logSoftInCore(static_cast<int32_t>(i));
        } else {
            formula->softClauses[i].weight -= w;
            const Lit r = formula->freshLiteral();
            // Clause and relaxation literals are copied out before the insertion, which grows the
            // list they come from.
            const lit_vector clause = formula->softClauses[i].clause;
            lit_vector relax = formula->softClauses[i].relaxationLits;
            relax.push_back(r);
            formula->insertSoftClause(w, clause, relax);
            const size_t j = formula->softClauses.size() - 1;
            R.push_back(r);
            // The copy needs an assumption of its own, since the rest of the original clause can
            // be enforced while the copy is relaxed.
            const Lit a = formula->freshLiteral();
            formula->softClauses[j].assumptionLit = a;
            assumptionMap[a] = j;
            A.push_back(a ^ 1);
            if (symmetryOn) logSoftInCore(static_cast<int32_t>(j));
        }
    }
    addExactlyOne(R);
    coreSizeSum += core.size();
}

void WBO::addExactlyOne(const lit_vector& L) {
    const size_t n = L.size();
    if (n == 0) return;
    if (n == 1) {
        formula->insertHardClause({L[0]});
        return;
    }
    // Ladder encoding: A[i] is true exactly when one of L[0] to L[i] is true. The middle clauses
    // carry A[i - 1] on to A[i] and forbid L[i] once an earlier literal is true; the last pair
    // makes L[n - 1] the opposite of A[n - 2]. Three literals take 2 helper literals and 8 clauses
    // instead of a clause for each pair.
    lit_vector A;
    for (size_t i = 0; i + 1 < n; ++i) A.push_back(formula->freshLiteral());
    for (size_t i = 0; i < n; ++i) {
        if (i == 0) {
            formula->insertHardClause({L[0], A[0] ^ 1});
            formula->insertHardClause({L[0] ^ 1, A[0]});
        } else if (i == n - 1) {
            formula->insertHardClause({L[i], A[i - 1]});
            formula->insertHardClause({L[i] ^ 1, A[i - 1] ^ 1});
        } else {
            formula->insertHardClause({A[i - 1] ^ 1, A[i]});
            formula->insertHardClause({L[i], A[i] ^ 1, A[i - 1]});
            formula->insertHardClause({L[i] ^ 1, A[i]});
            formula->insertHardClause({L[i] ^ 1, A[i - 1] ^ 1});
        }
    }
}

void WBO::initSymmetryLists() {
    for (size_t i = 0; i < formula->softClauses.size(); ++i) {
        coresOfSoft.emplace_back();
        relaxOfSoft.emplace_back();
    }
}

// Keeps two lists in step per soft clause: the number of the core and the relaxation literal it
// received there. The caller must have added that literal already, as back() is read, and
// unsatCalls must already count this core. From the second core on, the clause is queued for
// symmetry clauses.
void WBO::logSoftInCore(int32_t p) {
    if (symmetryClauseCount >= symmetryLimit) return;
    const auto idx = static_cast<size_t>(p);
    while (coresOfSoft.size() <= idx) coresOfSoft.emplace_back();
    while (relaxOfSoft.size() <= idx) relaxOfSoft.emplace_back();
    coresOfSoft[idx].push_back(unsatCalls);
    relaxOfSoft[idx].push_back(formula->softClauses[idx].relaxationLits.back());
    if (coresOfSoft[idx].size() >= 2) softToExamine.push_back(p);
}

void WBO::addSymmetryClauses() {
    if (softToExamine.empty()) return;
    if (symmetryClauseCount >= symmetryLimit) {
        softToExamine.clear();
        return;
    }
    // Core numbers start at 1 and run up to unsatCalls, hence one slot more.
    const auto cores = static_cast<size_t>(unsatCalls) + 1;
    std::vector<lit_vector> X(cores), Y(cores);
    std::vector<int32_t> K;
    std::vector<int32_t> seen;
    bool stop = false;
    // The pairs grow with the cores: the run's budget is asked now and then.
    uint64_t steps = 0;
    for (int32_t p : softToExamine) {
        if (stop) break;
        const auto& cs = coresOfSoft[static_cast<size_t>(p)];
        const auto& rs_ = relaxOfSoft[static_cast<size_t>(p)];
        const size_t m = cs.size();
        seen.clear();
        for (size_t j = 0; j + 1 < m; ++j) {
            const auto c = static_cast<size_t>(cs[j]);
            if (c >= cores) continue;
            seen.push_back(cs[j]);
            if (X[c].empty()) K.push_back(cs[j]);
            X[c].push_back(rs_[j]);
        }
        // X[c] and Y[c] grow together, so an index stands for the same soft clause in both: X has
        // its literal from core c, Y the one from its latest core. If clauses s and t share cores
        // 1 and 2, the pair (s in 1, t in 2) is forbidden, while the mirrored choice (t in 1, s in
        // 2) stays allowed.
        for (int32_t c : seen) Y[static_cast<size_t>(c)].push_back(rs_[m - 1]);
        for (int32_t ck : K) {
            if (stop) break;
            const auto c = static_cast<size_t>(ck);
            for (size_t a = 0; a < X[c].size() && !stop; ++a) {
                for (size_t b = a + 1; b < Y[c].size(); ++b) {
                    if ((++steps & 4095) == 0 && budgetSpent(*this)) {
                        stop = true;
                        break;
                    }
                    int32_t va = lit_var(X[c][a]), vb = lit_var(Y[c][b]);
                    if (vb < va) std::swap(va, vb);
                    // The pair loops run again after each queued clause and meet earlier pairs,
                    // which the set filters out.
                    if (!symmetryPairs.insert({va, vb}).second) continue;
                    formula->insertHardClause({X[c][a] ^ 1, Y[c][b] ^ 1});
                    if (++symmetryClauseCount >= symmetryLimit) {
                        stop = true;
                        break;
                    }
                }
            }
        }
    }
    // The queue is emptied even after an early stop, so pairs not reached for this core are
    // dropped, not postponed.
    softToExamine.clear();
}

// Largest weight strictly below x, or 1 when there is none. For weights 8, 5 and 3, the levels
// after 8 are 5, 3 and then 1.
uint64_t WBO::nextWeightLevel(uint64_t x) {
    uint64_t best = 0;
    for (const Soft& s : formula->softClauses)
        if (s.weight < x && s.weight > best) best = s.weight;
    return best == 0 ? 1 : best;
}

// Lowers the threshold until n / d exceeds 1.25 or n covers the whole list of soft clauses: 6 over
// 4 is 1.5 and is taken, 5 over 4 is not.
uint64_t WBO::findNextWeightDiversity(uint64_t x) {
    std::vector<uint64_t> weights;
    weights.reserve(formula->softClauses.size());
    for (const Soft& s : formula->softClauses) weights.push_back(s.weight);
    const weight_levels levels(std::move(weights));
    uint64_t y = x;
    bool findNext = false;
    for (;;) {
        // On the first step satCalls is 1 and x itself is tried before anything lower. Later steps
        // follow a sat answer at level x, so they must go down at once.
        const bool lower = satCalls > 1 || findNext;
        const uint64_t before = y;
        if (lower) y = levels.below(y);
        const auto [n, d] = levels.at_or_above(y);
        if ((d > 0 && static_cast<float>(n) / static_cast<float>(d) > 1.25f) || n == formula->softClauses.size())
            return y;
        // Weights of 0 never reach either rule: stop at the lowest level.
        if (lower && y == before) return y;
        if (satCalls == 1) findNext = true;
        else if (!lower) return y;
    }
}

rs WBO::searchStratified() {
    rs r = checkHardClauses();
    if (r != rs::sat) return r == rs::unsat || r == rs::error ? r : stoppedAnswer(r);
    assumeSoftClauses(assumptionLits);
    auto step = [this] {
        formula->maxSoftWeight =
            stratification == 1 ? nextWeightLevel(formula->maxSoftWeight) : findNextWeightDiversity(formula->maxSoftWeight);
    };
    step();
    for (;;) {
        // A rebuild is long on a large formula: the budget is checked first.
        if (budgetSpent(*this)) return stoppedAnswer(rs::timeout);
        if (!rebuildWeightSolver()) return rebuildFailedAnswer();
        r = callUntilAnswer();
        if (r == rs::unsat) {
            ++unsatCalls;
            const lit_vector core = glcsSolver->get_conflict();
            // An empty core means that the clauses contradict each other without any assumption.
            // With a model already stored, nothing cheaper is left and that model is the optimum.
            if (core.empty()) return ubCost == lbCost || !formula->model.empty() ? rs::optimum : rs::unsat;
            const uint64_t w = coreWeight(core);
            lbCost += w;
            relaxConflict(core, w, assumptionLits);
            continue;
        }
        if (r != rs::sat) return stoppedAnswer(r);
        ++satCalls;
        // With the soft clauses all taken in, the model pays just what the cores have charged, so
        // its cost is lbCost.
        if (softInSolver == formula->softClauses.size()) {
            if (lbCost < ubCost) accept(lbCost);
            return rs::optimum;
        }
        step();
        const uint64_t c = loadedCost(computeModelCost(glcsSolver->get_model()));
        if (c < ubCost) accept(c);
        if (ubCost == lbCost) return rs::optimum;
    }
}

rs WBO::searchUnstratified() {
    rs r = checkHardClauses();
    if (r != rs::sat) return r == rs::unsat || r == rs::error ? r : stoppedAnswer(r);
    assumeSoftClauses(assumptionLits);
    for (;;) {
        // A rebuild is long on a large formula: the budget is checked first.
        if (budgetSpent(*this)) return stoppedAnswer(rs::timeout);
        if (!rebuildSolver()) return rebuildFailedAnswer();
        r = callUntilAnswer();
        if (r == rs::sat) {
            ++satCalls;
            // No threshold held a weighted clause back, so this first model is final and its cost
            // is measured directly.
            ubCost = loadedCost(computeModelCost(glcsSolver->get_model()));
            printBound(lbCost);
            formula->storeModel(glcsSolver->get_model());
            return rs::optimum;
        }
        if (r != rs::unsat) return stoppedAnswer(r);
        ++unsatCalls;
        const lit_vector core = glcsSolver->get_conflict();
        if (core.empty()) return !formula->model.empty() ? rs::optimum : rs::unsat;
        const uint64_t w = coreWeight(core);
        lbCost += w;
        // The model kept since checkHardClauses already has this cost, so relaxing the core could
        // not improve on it.
        if (lbCost == ubCost) return rs::optimum;
        relaxConflict(core, w, assumptionLits);
    }
}

}  // namespace omsat
