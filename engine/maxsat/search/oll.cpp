/*
 * Raises a lower bound core by core until a model fits the assumptions that remain. A conflict
 * goes to relaxCore, which takes its clauses and totalizer outputs out of the assumptions and puts
 * new outputs in; collectAssumptions then rebuilds the vector for the next solver call.
 * outputBounds tells for an output literal which totalizer it belongs to, its bound and its
 * weight, while outputAssumptions holds the outputs still to be assumed false. The totalizer index
 * in outputBounds points into the totalizers vector, so entries there must keep their positions
 * during a search.
 */
#include "maxsat/search/oll.h"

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
}  // namespace

bool OLL::init() {
    MaxSAT::init();
    cdst_solver = read_bool(params::use_c_solver);
    levelWeight = 1;
    return true;
}

void OLL::print_configuration() { print_Card_configuration(cardinalityEncoding); }

rs OLL::search() {
    if (cardinalityEncoding != 1) {
        BH_LOG(bh::logs::error, unit_log,
               "Error: Currently algorithm OLL with iterative encoding only supports the totalizer encoding (%d).",
               cardinalityEncoding);
        BH_LOG(bh::logs::error, unit_log, "s UNKNOWN");
        return rs::unknown;
    }
    print_configuration();
    lbCost = loadedCost(0);
    const rs r = formula->problemType == 1 ? searchWeighted() : searchUnweighted();
    totalizers.clear();
    outputAssumptions.clear();
    assumptions.clear();
    finishModel(*this, r);
    return r;
}

void OLL::addRelaxationLiterals() {
    for (Soft& s : formula->softClauses) {
        const Lit r = formula->freshLiteral();
        s.relaxationLits.push_back(r);
        s.assumptionLit = r;
    }
}

bool OLL::rebuildSolver() {
    return rebuildGlcsHardPart("rebuild solver") && addSoftClausesToGlcs(0, false);
}

std::shared_ptr<Encoder> OLL::newTotalizer() {
    auto e = std::make_shared<Encoder>(3);
    attachEncoder(*this, *e);
    return e;
}

// Moves totalizer t from bound k to k + 1. rootOutputs[k] being false means at most k inputs are
// true, so the new assumption is on rootOutputs[k + 1]. With three inputs and k = 1, output 2 is
// assumed next; with k = 2 there is no output 3, all inputs may be true and nothing is added. If
// the update is cut short, stoppedEncoder is set and the bound is not registered.
void OLL::raiseBound(int32_t t, uint64_t k, uint64_t w) {
    Encoder& e = *totalizers[static_cast<size_t>(t)];
    const lit_vector inputs = e.totalizer.encodedInputs;
    static const lit_vector none;
    if (!e.incUpdateCardinality(none, inputs, k + 1, scratch)) {
        stoppedEncoder = totalizers[static_cast<size_t>(t)];
        return;
    }
    if (k + 1 < e.totalizer.rootOutputs.size()) {
        const Lit n = e.totalizer.rootOutputs[k + 1];
        outputBounds[n] = {t, k + 1, w};
        outputAssumptions.insert(n);
    }
}

// S gathers the clause literals of the core and T its totalizer outputs. Each member gives up
// weight w: a member of exactly that weight is used up, a heavier one is split so that its
// remainder stays assumed. Since w is the smallest weight in the core, the subtractions cannot
// wrap. The caller must check stoppedEncoder afterwards, because an early return leaves the core
// half relaxed.
void OLL::relaxCore(const lit_vector& core, uint64_t w, bool weighted) {
    lit_vector S, T;
    for (Lit l : core) {
        auto a = assumptionMap.find(l);
        if (a != assumptionMap.end()) {
            const size_t i = a->second;
            // A clause of weight 5 in a core of weight 2 keeps weight 3 under its old literal, and
            // a copy of weight 2 with its own literal p joins the core. Clauses are addressed by
            // index here, as inserting the copy can move the elements of softClauses.
            if (weighted && w < formula->softClauses[i].weight) {
                formula->softClauses[i].weight -= w;
                lit_vector K = formula->softClauses[i].clause;
                // Totalizers may have created solver variables the formula does not know of.
                // Lifting nVars first keeps the fresh literal from colliding with one of them.
                const auto solverVars = static_cast<uint64_t>(glcsSolver->get_var_count());
                if (formula->nVars < solverVars) formula->nVars = solverVars;
                const Lit p = formula->freshLiteral();
                formula->insertSoftClause(w, K, lit_vector{p});
                // inCore runs parallel to softClauses, so the copy needs its entry; true keeps it
                // out of the assumptions, as its weight is already spent in this core.
                inCore.push_back(true);
                glcsSolver->new_var(true, true);
                K.push_back(p);
                glcsSolver->add_clause(K);
                const size_t j = formula->softClauses.size() - 1;
                formula->softClauses[j].assumptionLit = p;
                assumptionMap[p] = j;
                S.push_back(p);
            } else {
                inCore[i] = true;
                S.push_back(l);
            }
            continue;
        }
        auto o = outputBounds.find(l);
        if (o == outputBounds.end()) continue;
        const output_bound b = o->second;
        if (w == b.weight) {
            outputAssumptions.erase(l);
            T.push_back(l);
            raiseBound(b.totalizer, b.bound, w);
            if (stoppedEncoder) return;
        } else if (w < b.weight) {
            // An output of weight 5 and bound 1 met by w = 2 keeps weight 3 and stays assumed. A
            // second totalizer over the same inputs supplies an output of weight 2 with the same
            // bound; it goes into T for this core, is not assumed itself, and has its next bound
            // raised at weight 2.
            std::shared_ptr<Encoder> e = newTotalizer();
            const lit_vector inputs = totalizers[static_cast<size_t>(b.totalizer)]->totalizer.encodedInputs;
            if (!e->buildCardinality(inputs, b.bound)) {
                stoppedEncoder = e;
                return;
            }
            if (b.bound >= e->totalizer.rootOutputs.size()) continue;
            const Lit out = e->totalizer.rootOutputs[b.bound];
            totalizers.push_back(e);
            const auto idx = static_cast<int32_t>(totalizers.size() - 1);
            outputBounds[out] = {idx, b.bound, w};
            T.push_back(out);
            outputBounds[l] = {b.totalizer, b.bound, b.weight - w};
            raiseBound(idx, b.bound, w);
            if (stoppedEncoder) return;
        }
    }
    // A core of one clause literal proves that the clause must be paid, so the literal becomes a
    // unit. A lone output needs no step here: its next bound was registered above.
    if (S.size() == 1 && T.empty()) {
        glcsSolver->add_unit_clause(S[0]);
    } else if (S.size() + T.size() >= 2) {
        // The core already proves that at least one member is true, and the lower bound has paid
        // for that one. Assuming output 1 false asks for no second one; should that fail later, it
        // costs w again.
        lit_vector L = S;
        for (Lit t : T) L.push_back(t);
        std::shared_ptr<Encoder> e = newTotalizer();
        if (!e->buildCardinality(L, 1)) {
            stoppedEncoder = e;
            return;
        }
        if (e->totalizer.rootOutputs.size() < 2) return;
        totalizers.push_back(e);
        const auto idx = static_cast<int32_t>(totalizers.size() - 1);
        const Lit out = e->totalizer.rootOutputs[1];
        outputBounds[out] = {idx, 1, w};
        outputAssumptions.insert(out);
    }
}

// With levelFilter set, clauses and outputs lighter than levelWeight are left out and wait for a
// later, lower level. Without it the level is 0 and weight alone excludes nothing but zeros.
void OLL::collectAssumptions(bool levelFilter) {
    assumptions.clear();
    const uint64_t level = levelFilter ? levelWeight : 0;
    for (size_t i = 0; i < formula->softClauses.size(); ++i) {
        const Soft& s = formula->softClauses[i];
        // Weight-0 clauses cost nothing: never assumed.
        if (inCore[i] || s.weight == 0 || s.weight < level) continue;
        assumptions.push_back(s.assumptionLit ^ 1);
    }
    for (Lit o : outputAssumptions) {
        const uint64_t u = outputBounds[o].weight;
        if (u == 0 || u < level) continue;
        assumptions.push_back(o ^ 1);
    }
}

rs OLL::setup() {
    addRelaxationLiterals();
    if (!rebuildSolver()) return rebuildFailedAnswer();
    const size_t n = formula->softClauses.size();
    inCore.assign(n, false);
    for (size_t i = 0; i < n; ++i) assumptionMap[formula->softClauses[i].assumptionLit] = i;
    outputAssumptions.clear();
    totalizers.clear();
    assumptions.clear();
    return rs::unknown;
}

rs OLL::searchUnweighted() {
    if (setup() == rs::error) return rs::error;
    const bool noObjective = pbWithoutObjective(*this);
    uint64_t cores = 0;
    const uint64_t base = lbCost;
    for (;;) {
        const rs r = search_glcs_sat_solver(glcsSolver, assumptions);
        if (r == rs::sat) {
            ++satCalls;
            const uint64_t c = computeModelCost(glcsSolver->get_model());
            formula->storeModel(glcsSolver->get_model());
            ubCost = loadedCost(c);
            if (!noObjective) printBound(ubCost);
            // The first model was found without assumptions and gives only an upper bound. A later
            // one meets every remaining clause and totalizer bound, so its cost equals the lower
            // bound.
            if (satCalls != 1) return rs::optimum;
            if (c == 0) return noObjective ? rs::sat : rs::optimum;
            collectAssumptions(false);
            continue;
        }
        if (const auto end = countCore(*this, r, base, cores)) return *end;
        const lit_vector core = glcsSolver->get_conflict();
        if (core.empty()) return rs::error;
        coreSizeSum += core.size();
        relaxCore(core, 1, false);
        if (const auto end = afterStoppedEncoding(*this, stoppedEncoder)) return *end;
        collectAssumptions(false);
    }
}

rs OLL::searchWeighted() {
    if (setup() == rs::error) return rs::error;
    levelWeight = formula->maxSoftWeight;
    for (;;) {
        const rs r = search_glcs_sat_solver(glcsSolver, assumptions);
        if (r == rs::sat) {
            const int32_t s = satCalls;
            ++satCalls;
            const uint64_t c = loadedCost(computeModelCost(glcsSolver->get_model()));
            // The first model is stored whatever ubCost holds at the start; later ones must be
            // strictly cheaper.
            if (c < ubCost || s == 0) {
                formula->storeModel(glcsSolver->get_model());
                printBound(c);
                ubCost = c;
            }
            if (satCalls == 1) {
                levelWeight = findNextWeightDiversity(levelWeight, outputAssumptions);
                collectAssumptions(true);
                continue;
            }
            // j counts the clauses and outputs that the current level still holds back. If there
            // are none, the model satisfies the full set of assumptions and is optimal; otherwise
            // the level drops and the search goes on.
            uint64_t j = 0;
            for (const Soft& sc : formula->softClauses)
                if (sc.weight != 0 && sc.weight < levelWeight) ++j;
            for (Lit o : outputAssumptions) {
                const uint64_t u = outputBounds[o].weight;
                if (u != 0 && u < levelWeight) ++j;
            }
            if (j == 0) return rs::optimum;
            levelWeight = findNextWeightDiversity(levelWeight, outputAssumptions);
            collectAssumptions(true);
            continue;
        }
        if (r != rs::unsat) return stoppedAnswer(r);
        const lit_vector core = glcsSolver->get_conflict();
        // The core is worth its lightest member: weights 5, 3 and 3 give w = 3. That much must be
        // paid by any solution, so it can be added to lbCost before the core is relaxed.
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
        ++unsatCalls;
        if (satCalls == 0) return rs::unsat;
        if (core.empty()) return rs::error;
        lbCost += w;
        if (lbCost == ubCost) return rs::optimum;
        coreSizeSum += core.size();
        relaxCore(core, w, true);
        if (const auto end = afterStoppedEncoding(*this, stoppedEncoder)) return *end;
        collectAssumptions(true);
    }
}

uint64_t OLL::nextWeightLevel(uint64_t x, const std::set<Lit>& outputs) {
    uint64_t best = 0;
    for (const Soft& s : formula->softClauses)
        if (s.weight < x && s.weight > best) best = s.weight;
    for (Lit o : outputs) {
        auto it = outputBounds.find(o);
        if (it != outputBounds.end() && it->second.weight < x && it->second.weight > best) best = it->second.weight;
    }
    return best == 0 ? 1 : best;
}

// Picks the next stratification level. After the first model x itself is tested before any
// lowering; from the second model on, the level drops at least once unless it is at its floor
// already. Lowering stops when n / d exceeds 1.25 or when the level takes in every weight: n = 3
// and d = 2 give 1.5 and stop, whereas n = 5 and d = 4 give exactly 1.25 and go on.
uint64_t OLL::findNextWeightDiversity(uint64_t x, const std::set<Lit>& outputs) {
    std::vector<uint64_t> weights;
    weights.reserve(formula->softClauses.size() + outputs.size());
    for (const Soft& s : formula->softClauses) weights.push_back(s.weight);
    for (Lit o : outputs) {
        auto it = outputBounds.find(o);
        weights.push_back(it == outputBounds.end() ? 0 : it->second.weight);
    }
    const weight_levels levels(std::move(weights));
    uint64_t y = x;
    bool findNext = false;
    for (;;) {
        const uint64_t before = y;
        if (satCalls > 1 || findNext) y = levels.below(y);
        const auto [n, d] = levels.at_or_above(y);
        if ((d > 0 && static_cast<float>(n) / static_cast<float>(d) > 1.25f) ||
            n == formula->softClauses.size() + outputs.size())
            return y;
        // Weights of 0 never meet either rule: the level stops at its floor.
        if ((satCalls > 1 || findNext) && y == before) return y;
        if (satCalls == 1) findNext = true;
        else if (satCalls < 1) return y;
    }
}

}  // namespace omsat
