/*
 * Turns the results of a core-guided search into changes of a weighted formula. The weight level
 * picks which soft clauses are assumed; a core takes weight off its clauses and returns as new
 * soft clauses over fresh literals, while the gap between the bounds makes heavy clauses hard.
 * Lowering the level then lets lighter clauses in. A clause used up either way has weight 0 and no
 * assumption literal and is counted in exhaustedCount, which the level rules compare with the
 * number of soft clauses.
 */
#include "maxsat/search/cblin_formula.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/log.h"
#include "maxsat/core/weight_levels.h"
#include "maxsat/front/msat_params.h"

namespace omsat {

namespace {
constexpr auto unit = bh::logs::unit_msat;
}

cblin_formula::cblin_formula() {
    formulaType = cblin_formula_type;
    varResolution = read_bool(params::core_g_var_resolution);
    varResolutionCG = read_bool(params::core_g_var_resolution_cg);
    linearStrategy = static_cast<int32_t>(read_int(params::core_g_linear_strategy));
    weightStrategy = static_cast<int32_t>(read_int(params::wbo_weight_strategy));
    // lowerWeightLevel acts on strategies 1 and 2, so a 0 would leave the level where it is.
    if (weightStrategy == 0) weightStrategy = 1;
    reinitSolver = read_bool(params::core_g_reinit_solver);
}

uint32_t cblin_formula::collectAssumptions() {
    assumptions.clear();
    // A level of 0 (the diversity rule's failure value) would assume the
    // exhausted clauses, whose literal is gone: it counts as 1.
    const uint64_t lvl = level() == 0 ? 1 : level();
    const size_t n = std::min<size_t>(loadedSoftCount, softClauses.size());
    for (size_t i = 0; i < n; ++i) {
        const Soft& s = softClauses[i];
        // A true assumptionLit stands for a violated clause, hence its negation is assumed.
        if (s.weight >= lvl && s.assumptionLit != lit_undef) assumptions.push_back(s.assumptionLit ^ 1);
    }
    assumedCount = static_cast<uint32_t>(assumptions.size());
    return assumedCount;
}

void cblin_formula::markSoftVariables() {
    // Sized by nVars at the time of the call: variables created later have no mark until the next
    // call.
    softVarMarks.assign(nVars, false);
    for (const Soft& s : softClauses) {
        if (s.clause.empty()) continue;
        const size_t v = static_cast<size_t>(lit_var(s.clause[0]));
        if (v < softVarMarks.size()) softVarMarks[v] = true;
    }
}

// Moves weight u from the core's clauses to k-1 new ones. For a core {a, b, c}, fresh d0 stands
// for "b or c" and d1 for c, and the new soft clauses are (not a or not d0) and (not b or not d1).
// With a and c true one of them is violated, with all three true both are: one less than the
// violated core clauses, and that one is what the core adds to the lower bound.
void cblin_formula::applyCore(const lit_vector& core, uint64_t u) {
    for (Lit l : core) {
        const uint64_t i = relaxationIndex[l];
        if (i >= softClauses.size()) continue;
        Soft& s = softClauses[i];
        s.weight = s.weight >= u ? s.weight - u : 0;
        if (s.weight == 0 && s.assumptionLit != lit_undef) {
            s.assumptionLit = lit_undef;
            ++exhaustedCount;
        }
    }
    const size_t k = core.size();
    if (k == 0) return;
    lit_vector d;
    for (size_t j = 0; j + 1 < k; ++j) d.push_back(freshLiteral());
    if (linearStrategy == 0) insertHardClause(core);
    for (size_t j = 0; j + 2 < k; ++j) {
        // This direction of the definition is optional: a d that is true without need can only
        // violate more of the new soft clauses, so the cheapest cost stays the same.
        if (linearStrategy == 0) insertHardClause({d[j] ^ 1, d[j + 1], core[j + 1]});
        insertHardClause({d[j], core[j + 1] ^ 1});
        insertHardClause({d[j], d[j + 1] ^ 1});
    }
    if (k >= 2) {
        insertHardClause({d[k - 2], core[k - 1] ^ 1});
        insertHardClause({d[k - 2] ^ 1, core[k - 1]});
    }
    lit_vector c;
    // A core of one literal adds no soft clause; its weight is simply paid.
    for (size_t i = 0; i + 1 < k; ++i) {
        c = {core[i] ^ 1, d[i] ^ 1};
        addRelaxedSoftClause(u, c);
    }
    coreLitCount += static_cast<uint32_t>(k);
}

bool cblin_formula::hardenClauses(const clause_callback& add) {
    // The signed cast shows crossed bounds as a negative gap; a difference beyond the int64_t
    // range is refused the same way.
    const int64_t gap = static_cast<int64_t>(upperBound - lowerBound);
    if (gap < 0) {
        BH_LOG(bh::logs::error, unit, "Invalid values: {UB = %s, LB = %s, (UB-LB) = %zd} _ (solver = %s)",
               weight_text(upperBound), weight_text(lowerBound), static_cast<ssize_t>(gap), unit_name(solverUnit));
        return false;
    }
    const uint64_t g = static_cast<uint64_t>(gap);
    // hardenLimit is the largest weight the last pass left soft, so no clause left by that pass
    // weighs more than this gap.
    if (g >= hardenLimit) return false;
    if (loadedSoftCount > softClauses.size()) {
        BH_LOG(bh::logs::error, unit, "Invalid values: softs_added (%zd) > soft_clauses size (%zd) _ (solver = %s)",
               static_cast<ssize_t>(loadedSoftCount), static_cast<ssize_t>(softClauses.size()), unit_name(solverUnit));
        return false;
    }
    // The unit clause is also kept in the formula, so that a solver loaded from it again still has
    // the fixed literal.
    const bool keep = reinitSolver || varResolution;
    hardenLimit = 0;
    lit_vector clause(1);
    for (size_t i = 0; i < loadedSoftCount; ++i) {
        Soft& s = softClauses[i];
        // Exhausted clauses have no literal left to fix.
        if (s.assumptionLit == lit_undef || s.weight == 0) continue;
        const uint64_t w = s.weight;
        bool true_in_model = false;
        if (!s.clause.empty()) {
            const size_t v = static_cast<size_t>(lit_var(s.clause[0]));
            true_in_model = v < model.size() && model[v] == (lit_sign(s.clause[0]) ? l_false : l_true);
        }
        // With a gap of 5, violating a clause of weight 7 would cost more than the upper bound, so
        // it becomes hard. At weight 5 it could at best tie, so the clause is fixed only if the
        // stored model satisfies it through its first literal; that model then stays allowed.
        if (w < g || (w == g && !true_in_model)) {
            if (w > hardenLimit) hardenLimit = w;
            continue;
        }
        clause[0] = s.assumptionLit ^ 1;
        add(clause, solverUnit);
        if (keep) insertHardClause(clause);
        s.weight = 0;
        s.assumptionLit = lit_undef;
        ++exhaustedCount;
    }
    // True says that the pass ran, even if it hardened nothing.
    return true;
}

uint64_t cblin_formula::nextLowerWeight(uint64_t below) const {
    uint64_t best = 1;
    for (const Soft& s : softClauses)
        if (s.weight > 1 && s.weight < below && s.weight > best) best = s.weight;
    return best;
}

uint64_t cblin_formula::referencedVarCount() const {
    uint64_t n = std::max<uint64_t>(inputVarCount, softVarMarks.size());
    auto reach = [&n](Lit l) {
        if (l >= 0) n = std::max(n, static_cast<uint64_t>(lit_var(l)) + 1);
    };
    for (const lit_vector& c : hardClauses)
        for (Lit l : c) reach(l);
    for (const Soft& s : softClauses) {
        for (Lit l : s.clause) reach(l);
        for (Lit l : s.relaxationLits) reach(l);
        reach(s.assumptionLit);
    }
    for (const auto& c : cardinalityConstraints)
        for (Lit l : c->lits) reach(l);
    for (const auto& p : pbConstraints)
        for (Lit l : p->lits) reach(l);
    // Entries are signed numbers with 0 left out, so the absolute value is already a count and
    // needs no + 1. Widening before the negation keeps the smallest int32_t from overflowing.
    for (int32_t v : prefatory)
        if (v != 0) n = std::max(n, static_cast<uint64_t>(v < 0 ? -static_cast<int64_t>(v) : v));
    return n;
}

bool cblin_formula::isDiverseLevel(uint64_t a, bool relaxed) {
    std::vector<uint64_t> weights;
    for (const Soft& s : softClauses)
        if (s.weight >= a && s.weight > 0) weights.push_back(s.weight);
    const uint64_t n = weights.size();
    std::sort(weights.begin(), weights.end());
    const size_t distinct = static_cast<size_t>(std::unique(weights.begin(), weights.end()) - weights.begin());
    // The ratio of clauses to distinct weights is at least 1, so the relaxed 0.9 accepts a level
    // as soon as one clause reaches it. At 1.25, weights 8, 8, 5 pass with 3 / 2, while 8, 5, 3
    // fail with 3 / 3.
    const float thr = relaxed ? 0.9f : 1.25f;
    if (distinct != 0 && static_cast<float>(n) / static_cast<float>(distinct) > thr) return true;
    // Once all clauses with weight left are in, going lower would add none.
    return n + exhaustedCount == softClauses.size();
}

uint64_t cblin_formula::findNextWeightDiversity(uint64_t a) {
    if (weightStrategy != 2) {
        BH_LOG(bh::logs::error, unit, "Weight strategy (%d) != WEIGHT DIVERSIFY", weightStrategy);
        return 0;
    }
    if (satCount == 0) {
        BH_LOG(bh::logs::error, unit, "Satisfiable list is empty.");
        return 0;
    }
    std::vector<uint64_t> weights;
    weights.reserve(softClauses.size());
    for (const Soft& s : softClauses)
        if (s.weight > 0) weights.push_back(s.weight);
    const weight_levels levels(std::move(weights));
    // When satCount is 1 the given level itself is tested first; otherwise the search starts one
    // weight below it.
    bool first = true;
    for (;;) {
        // The next lower weight (nextLowerWeight).
        if (!(first && satCount == 1)) a = levels.below(a);
        first = false;
        const auto [n, d] = levels.at_or_above(a);
        // Requiring more clauses than were last assumed avoids a level that brings nothing new.
        if (d != 0 && static_cast<float>(n) / static_cast<float>(d) > 1.25f && n > assumedCount) return a;
        if (n == softClauses.size() - exhaustedCount) return a;
        if (a <= 1) return 1;
    }
}

void cblin_formula::lowerWeightLevel(bool relaxed) {
    // Reopens hardenClauses, which otherwise returns early while the gap is not below the old
    // limit.
    hardenLimit = sumSoftWeight;
    if (varResolutionCG) {
        lowerResolutionLevel(relaxed);
        return;
    }
    uint64_t next;
    if (weightStrategy == 1) next = nextLowerWeight(level());
    else if (weightStrategy == 2) next = findNextWeightDiversity(level());
    else return;
    setLevel(next);
}

void cblin_formula::lowerResolutionLevel(bool relaxed) {
    // Integer division takes a level below the divisor to 0, which ends the loop and is raised to
    // 1.
    uint64_t b = level() / static_cast<uint64_t>(resolutionDivisor);
    while (b > 1 && !isDiverseLevel(b, relaxed)) b /= static_cast<uint64_t>(resolutionDivisor);
    setLevel(b < 1 ? 1 : b);
}

void cblin_formula::initResolutionLevel(bool varRes, bool relaxed) {
    hardenLimit = sumSoftWeight;
    if (!varRes) {
        setLevel(1);
        return;
    }
    uint64_t top = 1;
    for (const Soft& s : softClauses)
        if (s.weight > top) top = s.weight;
    setLevel(top);
    // Starts at the largest power of the divisor not above the top weight: with divisor 10 and top
    // 350 there are 3 digits, so c begins at 100 and falls to 10 or 1 until the level is diverse.
    int digits = 0;
    for (uint64_t v = top; v > 0; v /= static_cast<uint64_t>(resolutionDivisor)) ++digits;
    uint64_t c = static_cast<uint64_t>(std::pow(static_cast<float>(resolutionDivisor), static_cast<float>(digits - 1)));
    while (c > 1 && !isDiverseLevel(c, relaxed)) c /= static_cast<uint64_t>(resolutionDivisor);
    setLevel(c < 1 ? 1 : c);
}

void cblin_formula::refineResolution() {
    int64_t c = static_cast<int64_t>(level());
    for (;;) {
        c /= resolutionDivisor;
        if (c < 1) {
            c = 1;
            break;
        }
        uint64_t count = 0;
        for (const Soft& s : softClauses)
            if (s.weight >= static_cast<uint64_t>(c) && s.weight > 0) ++count;
        // The same count as last assumed means the finer level adds no clause, so it is skipped,
        // down to level 1 at the latest.
        if (!(count == assumedCount && c > 1)) break;
    }
    setLevel(static_cast<uint64_t>(c));
}

}  // namespace omsat
