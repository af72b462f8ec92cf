/*
 * Searches from below: the hard clauses are solved alone, then every soft clause is assumed
 * satisfied, and each conflict moves the clauses it names from the assumptions into a counted set.
 * MSU3_iterative drives this loop. assumptionMap leads from a conflict literal back to its clause,
 * inCore remembers which clauses are counted, and the encoder supplies the literals in E that hold
 * the count down to `cores`. The assumption vector A is rebuilt after each core, so it must follow
 * inCore and E exactly.
 */
#include "maxsat/search/msu3.h"

#include "framework/log.h"
#include "maxsat/front/msat_params.h"
#include "maxsat/search/glcs_search.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

namespace {
constexpr auto unit_log = bh::logs::unit_msat;
using rs = bh::result_status;
}  // namespace

bool MSU3::init() {
    MaxSAT::init();
    unweightedOnly = true;
    cdst_solver = read_bool(params::use_c_solver);
    return true;
}

rs MSU3::search() {
    if (formula->problemType == 1) {
        BH_LOG(bh::logs::error, unit_log, "Error: Currently algorithm MSU3 does not support weighted Max SAT instances.");
        BH_LOG(bh::logs::error, unit_log, "s UNKNOWN");
        return rs::error;
    }
    if (incrementalMode != 3 || cardinalityEncoding == 1) {
        print_configuration();
        const rs r = MSU3_iterative();
        finishModel(*this, r);
        return r;
    }
    BH_LOG(bh::logs::error, unit_log,
           "Error: Currently algorithm MSU3 with iterative encoding only supports the totalizer encoding (%d)",
           cardinalityEncoding);
    BH_LOG(bh::logs::error, unit_log, "s UNKNOWN");
    return rs::error;
}

bool MSU3::rebuildSolver() {
    return rebuildGlcsHardPart("rebuild solver") && addSoftClausesToGlcs(0, false);
}

rs MSU3::MSU3_iterative() {
    if (cardinalityEncoding != 1) {
        BH_LOG(bh::logs::error, unit_log,
               "Error: Currently algorithm MSU3 with iterative encoding only supports the totalizer encoding (%d)",
               cardinalityEncoding);
        BH_LOG(bh::logs::error, unit_log, "s UNKNOWN");
        return rs::error;
    }
    const uint64_t base = loadedCost(0);
    lbCost = base;
    // One fresh literal serves as relaxation, assumption and objective literal of a clause.
    // Assuming its negation enforces the clause, and a conflict reports the literal itself, which
    // is why assumptionMap is keyed by the positive form.
    for (Soft& s : formula->softClauses) {
        const Lit r = formula->freshLiteral();
        s.relaxationLits.push_back(r);
        s.assumptionLit = r;
        objectiveLits.push_back(r);
    }
    if (!rebuildSolver()) return rebuildFailedAnswer();
    if (!glcsSolver) return rs::error;
    lit_vector A, J, C, E;
    Encoder enc(3);
    attachEncoder(*this, enc);
    const size_t n = formula->softClauses.size();
    inCore.assign(n, false);
    for (size_t i = 0; i < n; ++i) assumptionMap[formula->softClauses[i].assumptionLit] = i;
    // Cores found so far: the bound of the totalizer.
    uint64_t cores = 0;
    for (;;) {
        const rs r = search_glcs_sat_solver(glcsSolver, A);
        if (r == rs::sat) {
            ++satCalls;
            const uint64_t c = computeModelCost(glcsSolver->get_model());
            formula->storeModel(glcsSolver->get_model());
            ubCost = loadedCost(c);
            printBound(ubCost);
            // The first call has no assumptions, so its model only shows that the hard clauses can
            // be met. A later model satisfies every clause outside the cores and violates at most
            // `cores` of the others, which matches the lower bound.
            if (satCalls != 1) return rs::optimum;
            for (Lit l : objectiveLits) A.push_back(l ^ 1);
            continue;
        }
        if (const auto end = countCore(*this, r, base, cores)) return *end;
        const lit_vector& conflict = glcsSolver->get_conflict();
        coreSizeSum += conflict.size();
        if (conflict.empty()) return rs::unsat;
        J.clear();
        for (Lit l : conflict) {
            auto it = assumptionMap.find(l);
            // Conflict literals that come from the totalizer bound have no clause behind them and
            // are passed over; J receives just the clauses that enter the count now.
            if (it == assumptionMap.end()) continue;
            const size_t i = it->second;
            inCore[i] = true;
            J.push_back(formula->softClauses[i].relaxationLits[0]);
        }
        C.clear();
        A.clear();
        for (size_t i = 0; i < n; ++i) {
            if (inCore[i]) C.push_back(formula->softClauses[i].relaxationLits[0]);
            else A.push_back(formula->softClauses[i].assumptionLit ^ 1);
        }
        bool ok = true;
        const lit_vector none;
        if (enc.hasCardEncoding()) {
            // A join cut short counts the core's literals only in part: its bound must not be assumed.
            ok = (J.empty() || enc.joinEncoding(J, cores)) && enc.incUpdateCardinality(none, C, cores, E);
        } else if (cores != C.size()) {
            const bool built = enc.buildCardinality(C, cores);
            const bool updated = enc.incUpdateCardinality(none, C, cores, E);
            ok = built && updated;
        } else {
            E.clear();
        }
        if (!ok) {
            const rs f = afterEncodingFailure(*this, enc);
            if (f != rs::unknown) return f;
        }
        for (Lit l : E) A.push_back(l);
    }
}

}  // namespace omsat
