/*
 * Minimizes the violated soft weight from above: each model's cost becomes a stricter bound for
 * the next SAT call, until UNSAT proves the last model optimal. Each soft clause first gets a
 * relaxation literal, and the encoder bounds these literals in the solver. Weighted input whose
 * weight levels qualify is solved one level at a time, with the results of finished levels encoded
 * again in a fresh solver; other input is bounded as a whole. Solver, encoder and objective lists
 * are shared state, so a new solver needs an emptied and newly attached encoder before any bound
 * is added.
 */
#include "maxsat/search/linear_su.h"

#include "framework/log.h"
#include "maxsat/front/msat_params.h"
#include "maxsat/search/glcs_search.h"
#include "sat/glcs/engine/i_solver.h"

namespace omsat {

namespace {
constexpr auto unit_log = bh::logs::unit_msat;
using rs = bh::result_status;
}  // namespace

bool LinearSU::init() {
    MaxSAT::init();
    pbEncoding = static_cast<int32_t>(read_int(params::pb_encoding));
    bmoEnabled = read_bool(params::linear_search_bmo);
    cdst_solver = read_bool(params::use_c_solver);
    encoder->setPBEncoding(pbEncoding);
    // The bound is encoded over the labels of the soft clauses.
    exactRelaxation = true;
    return true;
}

rs LinearSU::search() {
    lbCost = loadedCost(0);
    const bool weighted = formula->problemType == 1;
    if (weighted) weightsAreBmo = collectWeightLevels();
    encoder->setSolvers(glcsSolver, cdstSolver);
    if (weightsAreBmo || !weighted) print_Card_configuration(encoder->getCardEncoding());
    else print_PB_configuration(encoder->getPBEncoding());
    // Without usable levels the weighted sum is bounded as one constraint.
    const rs r = weighted && bmoEnabled && weightsAreBmo && !weightLevels.empty() ? searchLevels() : searchPlain();
    finishModel(*this, r);
    return r;
}

// Meant to run once per search: a second run would append another literal to each clause, while
// the other methods read relaxationLits[0].
void LinearSU::relaxSoftClauses() {
    objectiveLits.clear();
    objectiveCoeffs.clear();
    for (Soft& s : formula->softClauses) {
        const Lit r = formula->freshLiteral();
        s.relaxationLits.push_back(r);
        objectiveLits.push_back(r);
        objectiveCoeffs.push_back(s.weight);
    }
}

bool LinearSU::rebuildSolver(uint64_t minWeight) {
    if (!rebuildGlcsHardPart("rebuild solver") || !addSoftClausesToGlcs(minWeight, false)) return false;
    // The encodings of the old solver name its variables, and a modulo
    // totalizer would keep its modulus for a smaller list: they start empty
    // in the new solver.
    encoder->reinit(encoder->getIncremental(), encoder->getCardEncoding(), encoder->getAMOEncoding(),
                    encoder->getPBEncoding());
    // The encoder must be given the solver just built, or its clauses would not reach the one
    // being searched.
    attachEncoder(*this, *encoder);
    return true;
}

// Builds the solver for one level. F[i] holds the labels of a finished level and R[i] how many of
// them may be true; the objective becomes the labels of the clauses whose weight is exactly the
// given one.
bool LinearSU::rebuildForLevel(const std::vector<lit_vector>& F, const std::vector<int32_t>& R, uint64_t weight) {
    if (!rebuildSolver(weight)) return false;
    objectiveLits.clear();
    objectiveCoeffs.clear();
    for (const Soft& s : formula->softClauses) {
        if (s.weight != weight || s.relaxationLits.empty()) continue;
        objectiveLits.push_back(s.relaxationLits[0]);
        objectiveCoeffs.push_back(s.weight);
    }
    for (size_t i = 0; i < F.size(); ++i) {
        // Each finished level gets its own encoding.
        encoder->reinit(encoder->getIncremental(), encoder->getCardEncoding(), encoder->getAMOEncoding(),
                        encoder->getPBEncoding());
        attachEncoder(*this, *encoder);
        // A bound as large as the list holds by itself, for example 4 of 4 labels.
        if (static_cast<uint64_t>(R[i]) >= F[i].size()) continue;
        // A failure that left the solver unsatisfiable is passed over, since the next SAT call
        // reports it.
        if (!encoder->encodeCardinality(F[i], static_cast<uint64_t>(R[i])) && glcsSolver->is_okay()) {
            // Cut short at the limit: the search answers as on a time-out.
            encodingStopped = budgetSpent(*this) || encoder->stoppedByMemory();
            return false;
        }
    }
    // Starts empty again so that the current level's first bound does not build on the last
    // finished level's encoding.
    encoder->reinit(encoder->getIncremental(), encoder->getCardEncoding(), encoder->getAMOEncoding(),
                    encoder->getPBEncoding());
    attachEncoder(*this, *encoder);
    return true;
}

// Makes the next call start near the last model. It reads both the stored model and the solver's
// own, so it has to run after storeModel and before the next solve.
void LinearSU::savePhases() {
    const model_vector& m = formula->model;
    for (uint64_t v = 0; v < formula->inputVarCount && v < m.size(); ++v)
        glcsSolver->set_polarity(static_cast<int>(v), m[v] == l_false);
    // Labels lie outside the input variables covered above, so their values come from the solver.
    for (const Soft& s : formula->softClauses) {
        if (s.relaxationLits.empty()) continue;
        const int v = lit_var(s.relaxationLits[0]);
        glcsSolver->set_polarity(v, glcsSolver->get_model_item(static_cast<uint64_t>(v)) == l_false);
    }
}

void LinearSU::acceptModel(uint64_t c, bool print) {
    formula->storeModel(glcsSolver->get_model());
    savePhases();
    if (print) printBound(loadedCost(c));
}

rs LinearSU::searchPlain() {
    relaxSoftClauses();
    if (!rebuildSolver(1)) return rebuildFailedAnswer();
    const bool noObjective = pbWithoutObjective(*this);
    // Tells the two meanings of UNSAT apart: no model at all, or none cheaper than the last.
    bool sawModel = false;
    uint64_t lastCost = all_ones;
    for (;;) {
        const rs r = search_glcs_sat_solver(glcsSolver);
        if (r != rs::sat) {
            // Only UNSAT proves the last model optimal: a call stopped by a
            // limit answers with the best model (sat) or the stop.
            if (r != rs::unsat) return stoppedAnswer(r);
            ++unsatCalls;
            return sawModel ? rs::optimum : rs::unsat;
        }
        ++satCalls;
        const uint64_t c = computeModelCost(glcsSolver->get_model());
        if (sawModel && c >= lastCost) {
            // The bound did not hold: going on would repeat this model.
            BH_LOG(bh::logs::error, unit_log, "Linear search: model cost %s is not below the bound %s",
                   weight_text(c), weight_text(lastCost));
            return rs::error;
        }
        sawModel = true;
        lastCost = c;
        acceptModel(c, !noObjective);
        if (c == 0) {
            ubCost = loadedCost(0);
            return noObjective ? rs::sat : rs::optimum;
        }
        // c is at least 1 here, so this cannot wrap. A model of cost 7 gives the bound 6, one of
        // cost 4 then gives 3, and UNSAT after that proves 4.
        const uint64_t k = c - 1;
        bool ok;
        if (formula->problemType == 1) {
            // Bounds only fall, so an encoding that exists is tightened instead of built again.
            if (encoder->hasPBEncoding()) {
                ok = encoder->updatePB(k);
            } else {
                ok = encoder->encodePBOrAdder(objectiveLits, objectiveCoeffs, k);
            }
        } else {
            ok = encoder->hasCardEncoding() ? encoder->updateCardinality(k) : encoder->encodeCardinality(objectiveLits, k);
        }
        // Set before the failure is handled, so an early end still reports the cost of the model
        // just stored.
        ubCost = loadedCost(c);
        if (!ok) {
            const rs f = afterEncodingFailure(*this, *encoder);
            // Unknown means the clauses are already contradictory: the next round gets UNSAT and
            // returns the optimum.
            if (f != rs::unknown) return f;
        }
    }
}

// Here w is the current level's weight, b the cost of its last model (0 while no bound is
// encoded), and levelLower the summed cost of the finished levels.
rs LinearSU::searchLevels() {
    relaxSoftClauses();
    std::vector<lit_vector> F;
    std::vector<int32_t> R;
    size_t level = 0;
    uint64_t w = weightLevels[0];
    uint64_t b = 0;
    uint64_t levelLower = 0;
    const size_t last = weightLevels.size() - 1;
    if (!rebuildForLevel(F, R, w)) return rebuildFailedAnswer();
    ubCost = loadedCost(0);
    bool sawModel = false;
    // The finished labels must be saved first, because rebuildForLevel clears objectiveLits.
    // Callers check that the level is not the last, as the index would otherwise run past
    // weightLevels.
    auto nextLevel = [&](uint64_t rhs) {
        F.push_back(objectiveLits);
        R.push_back(static_cast<int32_t>(rhs));
        ++level;
        w = weightLevels[level];
        b = 0;
        return rebuildForLevel(F, R, w);
    };
    for (;;) {
        const rs r = search_glcs_sat_solver(glcsSolver);
        if (r == rs::sat) {
            ++satCalls;
            const uint64_t c = computeModelCost(glcsSolver->get_model(), w);
            // Models of earlier levels are measured on their own weight alone, so they are neither
            // stored nor used as an upper bound.
            if (level == last) {
                sawModel = true;
                formula->storeModel(glcsSolver->get_model());
                savePhases();
                printBound(loadedCost(levelLower + c));
                ubCost = loadedCost(levelLower + c);
            }
            if (c > 0) {
                // All clauses of a level weigh w, so the cost turns into a count: w = 10 and c =
                // 30 mean 3 violated clauses, and the next model may have 2.
                const uint64_t k = c / w - 1;
                const bool ok = b != 0 ? encoder->updateCardinality(k) : encoder->encodeCardinality(objectiveLits, k);
                if (!ok) {
                    const rs f = afterEncodingFailure(*this, *encoder);
                    if (f != rs::unknown) return f;
                }
                // Also reached when the encoding made the solver unsatisfiable, so the UNSAT that
                // follows credits the level with this cost.
                b = c;
                continue;
            }
            if (level == last) return rs::optimum;
            // Cost 0 cannot be improved, so the level is closed without an UNSAT call and its
            // clauses must all hold from now on.
            if (!nextLevel(0)) return rebuildFailedAnswer();
            continue;
        }
        if (r != rs::unsat) return stoppedAnswer(r);
        ++unsatCalls;
        // If the hard clauses have no model, each level ends in UNSAT with b at 0 and the last one
        // answers unsat here.
        if (level == last) return sawModel ? rs::optimum : rs::unsat;
        lbCost += b;
        levelLower += b;
        // The level's optimum is kept as a count: b = 20 with w = 10 allows 2 violated clauses in
        // later levels.
        if (!nextLevel(b / w)) return rebuildFailedAnswer();
    }
}

}  // namespace omsat
