/*
 * Core-guided search that first collects cores and relaxes them later. While the solver reports
 * conflicts, runCoreLoop subtracts each core's weight from its members and queues the core; once a
 * model appears, it tightens the upper bound, hardens what has become too expensive to violate,
 * and only then turns the queued cores into totalizers. Clause weights in the formula and output
 * weights in outputBounds are the live state: a member whose weight reaches 0 drops out of the
 * next assumptions. The search ends when lbCost meets ubCost.
 */
#include "maxsat/search/oll_iter.h"

#include <algorithm>

#include "framework/log.h"
#include "maxsat/core/weight_levels.h"
#include "maxsat/front/msat_params.h"
#include "maxsat/search/glcs_search.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

namespace {
constexpr auto unit_log = bh::logs::unit_msat;
using rs = bh::result_status;

// A variable the model does not cover, or leaves undefined, makes its literal count as not true.
// The clause is then charged as violated, and an empty clause is charged too.
bool clause_true(const lit_vector& c, const model_vector& m) {
    for (Lit l : c) {
        const auto v = static_cast<size_t>(lit_var(l));
        if (v < m.size() && m[v] == (lit_sign(l) ? l_false : l_true)) return true;
    }
    return false;
}
}  // namespace

bool OLL_ITER::init() {
    MaxSAT::init();
    keepSearchSofts = true;
    cdst_solver = read_bool(params::use_c_solver);
    reconstructModels = read_bool(params::preprocess_reconstruct);
    levelWeight = 1;
    removedCount = 0;
    pendingCount = 0;
    hardeningCandidates.clear();
    return true;
}

void OLL_ITER::print_configuration() { print_Card_configuration(cardinalityEncoding); }

rs OLL_ITER::search() {
    if (cardinalityEncoding != 1) {
        BH_LOG(bh::logs::error, unit_log,
               "Error: Currently algorithm OLL with iterative encoding only supports the totalizer encoding (%d).",
               cardinalityEncoding);
        BH_LOG(bh::logs::error, unit_log, "s UNKNOWN");
        return rs::error;
    }
    BH_LOG(bh::logs::warning, unit_log, "WARNING: the OLL implementation has not been tested properly");
    print_configuration();
    lbCost = loadedCost(0);
    rs r = setupSearch();
    if (r == rs::optimum) {
        // No soft clause: only the weight merged away by the preparation is paid.
        ubCost = loadedCost(0);
        printBound(ubCost);
    } else if (r == rs::unknown) {
        r = runCoreLoop();
    }
    totalizers.clear();
    assumptions.clear();
    finishModel(*this, r);
    return r;
}

bool OLL_ITER::rebuildSolver() { return rebuildGlcsHardPart("rebuild solver"); }

// Brings each soft clause to a single literal whose negation becomes assumptionLit, so a true
// assumptionLit means the clause is paid for. A soft unit x gets not-x without a new variable. An
// empty clause yields the hard unit r against the soft not-r, so its weight is paid in every
// model. This must run before rebuildSolver, which has to see the hard clauses added here.
void OLL_ITER::initAssumptions() {
    for (size_t i = 0; i < formula->softClauses.size(); ++i) {
        Soft& s = formula->softClauses[i];
        if (s.clause.size() != 1) {
            // A clause becomes a label: clause or r is hard, the soft one is not-r.
            lit_vector c = s.clause;
            const Lit r = formula->freshLiteral();
            c.push_back(r);
            formula->insertHardClause(c);
            formula->softClauses[i].clause = lit_vector{r ^ 1};
        }
        Soft& t = formula->softClauses[i];
        const Lit a = t.clause[0] ^ 1;
        t.assumptionLit = a;
        assumptionMap[a] = i;
        if (t.weight != 0) hardeningCandidates.insert(a);
    }
}

rs OLL_ITER::setupSearch() {
    formula->model.clear();
    initAssumptions();
    if (!rebuildSolver()) return rebuildFailedAnswer();
    levelWeight = hardeningThreshold = formula->maxSoftWeight;
    const rs r = search_glcs_sat_solver(glcsSolver);
    if (r != rs::sat) return r == rs::unsat ? rs::unsat : stoppedAnswer(r);
    // Counted before processModel, which accepts a model unconditionally when satCalls is 1; the
    // first model must be stored, as hardening later compares against it.
    ++satCalls;
    processModel(glcsSolver->get_model());
    return formula->softClauses.empty() ? rs::optimum : rs::unknown;
}

uint64_t OLL_ITER::weightOf(Lit l) {
    auto a = assumptionMap.find(l);
    if (a != assumptionMap.end()) return formula->softClauses[a->second].weight;
    auto o = outputBounds.find(l);
    return o != outputBounds.end() ? o->second.weight : 0;
}

// Rebuilds the assumptions from the current weights and returns how many live clauses and outputs
// the level holds back. Zero means that nothing of positive weight is missing from the
// assumptions.
uint64_t OLL_ITER::collectAssumptions() {
    assumptions.clear();
    uint64_t m = 0;
    for (const Soft& s : formula->softClauses) {
        if (s.weight == 0) continue;
        if (s.weight < levelWeight) ++m;
        else assumptions.push_back(s.assumptionLit ^ 1);
    }
    for (Lit o : outputAssumptions) {
        const uint64_t u = outputBounds[o].weight;
        if (u == 0) continue;
        if (u < levelWeight) ++m;
        else assumptions.push_back(o ^ 1);
    }
    return m;
}

// Between two models the loop only weakens the assumptions: each core takes at least one member
// down to weight 0, so the next call assumes less. Relaxing waits for a model, which means the
// solver is not loaded with new totalizers while easy cores are still being found. lbCost must not
// pass ubCost; the checks before and at the end of each round stop the search if it does.
rs OLL_ITER::runCoreLoop() {
    levelWeight = findNextWeightDiversity(levelWeight);
    totalizers.clear();
    if (lbCost > ubCost) return rs::error;
    for (;;) {
        const uint64_t m = collectAssumptions();
        const rs r = search_glcs_sat_solver(glcsSolver, assumptions);
        if (r == rs::sat) {
            ++satCalls;
            processModel(glcsSolver->get_model());
            if (lbCost == ubCost) {
                printBound(ubCost);
                return rs::optimum;
            }
            hardenAssumptions();
            const bool relaxed = relaxPendingCores();
            if (const auto end = afterStoppedEncoding(*this, stoppedEncoder)) return *end;
            // With no core queued, the model meets all current assumptions and the level has
            // nothing more to give, so it is lowered. If m is 0 as well, no weight was left out
            // and the bounds should have met above, hence the error.
            if (!relaxed) {
                if (m == 0) return rs::error;
                levelWeight = findNextWeightDiversity(levelWeight);
            }
        } else if (r == rs::unsat) {
            const lit_vector core = glcsSolver->get_conflict();
            ++unsatCalls;
            // Hardened labels alone are unsatisfiable: nothing beats the best model.
            if (core.empty()) return formula->model.empty() ? rs::unsat : rs::optimum;
            const uint64_t w = computeCoreWeight(core);
            lbCost += w;
            if (lbCost == ubCost) {
                printBound(ubCost);
                return rs::optimum;
            }
            coreSizeSum += core.size();
            reduceCoreWeights(core, w);
            if (const auto end = afterStoppedEncoding(*this, stoppedEncoder)) return *end;
            pendingCores.push_back(core);
            pendingWeights.push_back(w);
            ++pendingCount;
        } else {
            return stoppedAnswer(r);
        }
        if (lbCost > ubCost) return rs::error;
    }
}

uint64_t OLL_ITER::computeCoreWeight(const lit_vector& core) {
    if (formula->problemType == 0) return 1;
    uint64_t w = all_ones;
    for (Lit l : core) {
        auto a = assumptionMap.find(l);
        if (a != assumptionMap.end()) {
            w = std::min(w, formula->softClauses[a->second].weight);
            continue;
        }
        auto o = outputBounds.find(l);
        if (o != outputBounds.end()) w = std::min(w, o->second.weight);
    }
    return w;
}

// Prepares the totalizer for bound + 1 at the time the core is found. The next output is not
// assumed here; that is left to assumeNextOutput when the queued core is relaxed.
void OLL_ITER::extendOutputBound(Lit l) {
    // After a totalizer cut short the search ends: the others are left as they are.
    if (stoppedEncoder) return;
    const output_bound& b = outputBounds[l];
    Encoder& e = *totalizers[static_cast<size_t>(b.totalizer)];
    const lit_vector inputs = e.totalizer.encodedInputs;
    static const lit_vector none;
    if (!e.incUpdateCardinality(none, inputs, b.bound + 1, scratch))
        stoppedEncoder = totalizers[static_cast<size_t>(b.totalizer)];
}

// Takes w from every member without splitting: a clause of weight 5 in a core of weight 2 stays
// assumed at weight 3 under the same literal, which will also be an input of the core's totalizer.
// A member that reaches 0 counts as removed and can no longer be hardened. w must come from
// computeCoreWeight on the same core, or the subtraction could wrap.
void OLL_ITER::reduceCoreWeights(const lit_vector& core, uint64_t w) {
    for (Lit l : core) {
        auto a = assumptionMap.find(l);
        if (a == assumptionMap.end()) {
            auto o = outputBounds.find(l);
            if (o == outputBounds.end()) continue;
            const uint64_t u = o->second.weight;
            o->second.weight = u - w;
            extendOutputBound(l);
            if (u == w) {
                ++removedCount;
                hardeningCandidates.erase(l);
            }
            continue;
        }
        Soft& s = formula->softClauses[a->second];
        s.weight -= w;
        if (s.weight == 0) {
            ++removedCount;
            hardeningCandidates.erase(l);
            // The assumptionMap entry stays although the literal is cleared: relaxOneCore still
            // uses it to tell a clause from a totalizer output in the queued core.
            s.assumptionLit = lit_undef;
        }
    }
}

bool OLL_ITER::relaxPendingCores() {
    // Read before the loop, since relaxOneCore counts pendingCount down. The result tells the
    // caller whether cores were waiting, not how many were relaxed.
    const uint64_t p = pendingCount;
    while (!pendingCores.empty() && !stoppedEncoder) {
        relaxOneCore(pendingCores.back(), pendingWeights.back());
        pendingCores.pop_back();
        pendingWeights.pop_back();
    }
    return p != 0;
}

// Outputs in the core first get their successor assumed at weight w; then clause literals and
// outputs alike become inputs of a new totalizer. Its output 1 is assumed false at weight w, so a
// second true member costs w once more.
void OLL_ITER::relaxOneCore(const lit_vector& core, uint64_t w) {
    lit_vector R;
    for (Lit l : core) {
        if (assumptionMap.find(l) == assumptionMap.end()) assumeNextOutput(l, w);
        R.push_back(l);
    }
    --pendingCount;
    // A single member needs no counter: its weight was already reduced when the core was found,
    // and there is no second member to bound.
    if (R.size() < 2) return;
    auto e = std::make_shared<Encoder>(3);
    attachEncoder(*this, *e);
    if (!e->buildCardinality(R, 1)) {
        stoppedEncoder = e;
        return;
    }
    if (e->totalizer.rootOutputs.size() < 2) return;
    totalizers.push_back(e);
    const Lit o = e->totalizer.rootOutputs[1];
    outputBounds[o] = {static_cast<int32_t>(totalizers.size() - 1), 1, w};
    outputAssumptions.insert(o);
    hardeningCandidates.insert(o);
}

// The same output can appear in several cores, each taking part of its weight, so the successor's
// weight adds up. An output of weight 5 met by cores of weight 2 and 3 leaves its successor at 2
// and then at 5. At the last output there is no successor and nothing is assumed.
void OLL_ITER::assumeNextOutput(Lit l, uint64_t w) {
    auto it = outputBounds.find(l);
    if (it == outputBounds.end()) return;
    const output_bound b = it->second;
    const lit_vector& outs = totalizers[static_cast<size_t>(b.totalizer)]->totalizer.rootOutputs;
    if (b.bound + 1 >= outs.size()) return;
    const Lit n = outs[b.bound + 1];
    if (outputAssumptions.count(n)) {
        output_bound& nb = outputBounds[n];
        outputBounds[n] = {b.totalizer, b.bound + 1, nb.weight + w};
    } else {
        outputBounds[n] = {b.totalizer, b.bound + 1, w};
        outputAssumptions.insert(n);
    }
}

// A literal whose violation alone would lift the cost above the best known model is fixed by a
// unit clause. With ubCost = 10 and lbCost = 7 the gap g is 3: weight 4 would give 11 and is
// fixed, while weight 3 would only tie and is fixed just when the best model already satisfies it,
// which keeps that model valid. Weight 2 stays a candidate. lbCost must not exceed ubCost here, as
// the difference is unsigned.
void OLL_ITER::hardenAssumptions() {
    const uint64_t g = ubCost - lbCost;
    // The threshold is the largest weight the last sweep left unfixed, or the largest soft weight
    // at the start. A gap that is not below it skips the sweep.
    if (g >= hardeningThreshold) return;
    hardeningThreshold = 0;
    const model_vector& best = formula->model;
    for (auto it = hardeningCandidates.begin(); it != hardeningCandidates.end();) {
        const Lit l = *it;
        const uint64_t u = weightOf(l);
        const auto v = static_cast<size_t>(lit_var(l));
        const bool f = v < best.size() && best[v] == (lit_sign(l) ? l_true : l_false);
        if (u > g || (u == g && f)) {
            glcsSolver->add_clause(lit_vector{l ^ 1});
            auto a = assumptionMap.find(l);
            if (a != assumptionMap.end()) {
                formula->softClauses[a->second].weight = 0;
                formula->softClauses[a->second].assumptionLit = lit_undef;
            } else {
                outputBounds[l].weight = 0;
            }
            ++removedCount;
            it = hardeningCandidates.erase(it);
        } else {
            hardeningThreshold = std::max(hardeningThreshold, u);
            ++it;
        }
    }
}

// Works out the cost of a model and keeps the model if it is cheaper. The weights in the formula
// shrink as cores are found, so the cost is read from searchSofts or loadedSofts where these
// exist.
bool OLL_ITER::processModel(const model_vector& m) {
    uint64_t K = 0;
    if (preprocessActive) {
        // Labels of the search formula, or the loaded clauses under the reconstructed model.
        uint64_t L = costOffset + preprocessLowerBound;
        if (searchSofts)
            for (const Soft& s : searchSofts->softClauses)
                if (!clause_true(s.clause, m)) L += s.weight;
        K = L;
        // The reconstructed model is judged on the loaded clauses, which carry the full cost; the
        // sum therefore restarts at 0 and replaces the one with the offsets.
        if (reconstructModels && loadedSofts) {
            model_vector rec;
            reconstructModel(m, rec);
            K = 0;
            for (const Soft& s : loadedSofts->softClauses)
                if (!clause_true(s.clause, rec)) K += s.weight;
        }
    } else {
        // The clauses as loaded hold the whole cost.
        const MaxSATFormula& softs = loadedSofts ? *loadedSofts : *formula;
        for (const Soft& s : softs.softClauses)
            if (!clause_true(s.clause, m)) K += s.weight;
        // The offset is added only when the sum came from the search formula; adding it to the
        // loaded clauses would count it twice.
        if (!loadedSofts) K = loadedCost(K);
    }
    if (K < ubCost || satCalls == 1) {
        ubCost = K;
        formula->storeModel(m);
        printBound(ubCost);
        return true;
    }
    return false;
}

uint64_t OLL_ITER::nextWeightLevel(uint64_t x) {
    uint64_t best = 0;
    for (const Soft& s : formula->softClauses)
        if (s.weight < x && s.weight > best) best = s.weight;
    for (Lit o : outputAssumptions) {
        const uint64_t u = outputBounds[o].weight;
        if (u < x && u > best) best = u;
    }
    return best == 0 ? 1 : best;
}

// Weights of 0 are left out, so spent and hardened members do not influence the level. After the
// first model x is tested as it stands; after later ones the level is lowered first. It settles at
// 1 or below, when n / d exceeds 1.25, or when n covers the members that have not been removed.
// The pass limit ends the loop if lowering no longer changes y.
uint64_t OLL_ITER::findNextWeightDiversity(uint64_t x) {
    std::vector<uint64_t> weights;
    weights.reserve(formula->softClauses.size() + outputAssumptions.size());
    for (const Soft& s : formula->softClauses)
        if (s.weight != 0) weights.push_back(s.weight);
    for (Lit o : outputAssumptions)
        if (const uint64_t u = outputBounds[o].weight; u != 0) weights.push_back(u);
    const weight_levels levels(std::move(weights));
    uint64_t y = x;
    bool findNext = false;
    const uint64_t all = formula->softClauses.size() - static_cast<uint64_t>(removedCount) + outputAssumptions.size();
    for (int pass = 0;; ++pass) {
        if (satCalls > 1 || findNext) y = levels.below(y);
        const auto [n, d] = levels.at_or_above(y);
        if (y <= 1 || (d > 0 && static_cast<float>(n) / static_cast<float>(d) > 1.25f) || n >= all || pass + 1 >= 1000)
            return y;
        if (satCalls == 1) findNext = true;
    }
}

}  // namespace omsat
