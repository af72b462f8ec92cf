/*
 * Sorts constraints, objective terms and weighted clauses into the lists that a formula holds. A
 * pseudo-Boolean constraint may come in either direction; negating its literals turns it round,
 * and it ends as a hard clause, an at-most constraint or a weighted at-most sum. Objective terms
 * and relaxed clauses become soft clauses, and relaxationIndex leads from a core's literals back
 * to their weights. The weight summary is stored apart from the clauses: the insert methods leave
 * it alone, so it must be refreshed after they run.
 */
#include "maxsat/core/maxsat_formula.h"

#include <algorithm>
#include <new>

#include "base/message_ring.h"
#include "framework/log.h"
#include "maxsat/search/cblin_formula.h"
#include "model/cnf_storage.h"

namespace omsat {

namespace {
constexpr auto unit = bh::logs::unit_msat;
}

const char* weight_text(uint64_t w) noexcept {
    return bh::format_message("%s", bh::sat::weight_to_string(w).c_str()).c_str();
}

// Replaces each literal x by 1 - x, which reverses the comparison and turns rhs into the
// coefficient sum minus rhs. 2a + 3b >= 4 has sum 5 and becomes 2(not a) + 3(not b) <= 1. A second
// call restores the constraint.
void PB::flipSign() {
    int64_t s = 0;
    for (int64_t c : coeffs) s += c;
    for (Lit& l : lits) l ^= 1;
    rhs = s - rhs;
    sign = !sign;
}

// On true the constraint stays in >= form, so lits can be used as the clause; on false its
// direction is restored. a + b <= 1 flips to (not a) + (not b) >= 1 and is a clause.
bool PB::isPlainClause() {
    const bool was = sign;
    if (sign) flipSign();
    bool plain = rhs == 1;
    for (int64_t c : coeffs)
        if (c != 1) plain = false;
    if (plain) return true;
    if (sign != was) flipSign();
    return false;
}

bool PB::hasUnitCoefficients() {
    const bool was = sign;
    if (sign) flipSign();
    bool unit_coeffs = true;
    for (int64_t c : coeffs)
        if (c != 1) unit_coeffs = false;
    if (unit_coeffs) return true;
    if (sign != was) flipSign();
    return false;
}

std::shared_ptr<MaxSATFormula> MaxSATFormula::create_new_formula(maxsat_formula_type type) {
    std::shared_ptr<MaxSATFormula> f;
    try {
        if (type == plain_formula) f = std::make_shared<MaxSATFormula>();
        else if (type == cblin_formula_type) f = std::make_shared<cblin_formula>();
    } catch (const std::bad_alloc&) {
        // Running out of memory gives a null pointer without a log entry, so callers have to test
        // the result.
        f.reset();
    }
    if (type != plain_formula && type != cblin_formula_type)
        BH_LOG(bh::logs::error, unit, "Unable to create Max-SAT formula with type = %d", static_cast<int>(type));
    return f;
}

void MaxSATFormula::insertSoftClause(uint64_t weight, const lit_vector& lits) { softClauses.emplace_back(lits, weight); }

void MaxSATFormula::insertSoftClause(uint64_t weight, const lit_vector& lits, const lit_vector& relaxation) {
    softClauses.emplace_back(lits, weight);
    softClauses.back().relaxationLits = relaxation;
}

// Only clause and weight are carried over; assumption and relaxation literals start unset. The
// argument must not be this formula's own softClauses, which are cleared before the copy.
void MaxSATFormula::replaceSoftClauses(const std::vector<Soft>& softs) {
    softClauses.clear();
    softClauses.reserve(softs.size());
    for (const Soft& s : softs) softClauses.emplace_back(s.clause, s.weight);
}

// The clause becomes hard with a fresh literal r added, and a soft clause (not r) carries the
// weight: making r true satisfies the hard clause and pays. With nVars = 5, r is 10 and the soft
// clause is {11}. On return lits holds just that negated literal.
void MaxSATFormula::addRelaxedSoftClause(uint64_t weight, lit_vector& lits) {
    const Lit r = freshLiteral();
    lits.push_back(r);
    insertHardClause(lits);
    lits.clear();
    lits.push_back(r ^ 1);
    insertSoftClause(weight, lits);
    softClauses.back().assumptionLit = r;
    relaxationIndex[r] = softClauses.size() - 1;
}

// May leave c flipped. The clause test comes first because a clause has unit coefficients too.
void MaxSATFormula::addConstraint(PB& c) {
    if (c.isPlainClause()) {
        insertHardClause(c.lits);
        return;
    }
    if (c.hasUnitCoefficients()) {
        // A successful unit test leaves the >= form, while Card means at most: a + b + c >= 2 is
        // stored as at most 1 of the negations.
        if (!c.sign) c.flipSign();
        cardinalityConstraints.push_back(std::make_shared<Card>(c.lits, c.rhs));
        return;
    }
    if (!c.sign) c.flipSign();
    pbConstraints.push_back(std::make_shared<PB>(c.coeffs, c.lits, c.rhs, c.sign));
}

bool MaxSATFormula::objectiveToSoftClauses() {
    if (!objective) return false;
    lit_vector unit_clause(1);
    for (size_t i = 0; i < objective->lits.size(); ++i) {
        const uint64_t w = static_cast<uint64_t>(objective->coeffs[i]);
        // Minimising w * x means paying w when x is true, hence a soft clause of the negated
        // literal. Coefficients must not be negative, as the cast would make them huge weights.
        unit_clause[0] = objective->lits[i] ^ 1;
        insertSoftClause(w, unit_clause);
        if (w != hardWeight) {
            if (w > maxSoftWeight) maxSoftWeight = w;
            sumSoftWeight += w;
        }
    }
    problemType = maxSoftWeight == 1 ? 0 : 1;
    return true;
}

// Expects the literals that addRelaxedSoftClause registered, not their negations; an unregistered
// one reads as index 0. An empty core of a weighted formula gives all_ones.
uint64_t MaxSATFormula::coreMinWeight(const lit_vector& core) {
    if (problemType == 0) return 1;
    uint64_t m = all_ones;
    for (Lit l : core) {
        const uint64_t i = relaxationIndex[l];
        if (i < softClauses.size() && softClauses[i].weight < m) m = softClauses[i].weight;
    }
    return m;
}

const char* MaxSATFormula::to_string() const {
    const auto sum = bh::sat::weight_to_string(sumSoftWeight);
    const auto mx = bh::sat::weight_to_string(maxSoftWeight);
    return bh::format_message("vars=%zd; soft_cls=%zd, hard_cls=%zd; prefatoty=%zd; weights_sum=%s; max_weight=%s",
                              static_cast<ssize_t>(nVars), static_cast<ssize_t>(softClauses.size()),
                              static_cast<ssize_t>(hardClauses.size()), static_cast<ssize_t>(prefatory.size()),
                              sum.c_str(), mx.c_str())
        .c_str();
}

void MaxSATFormula::print_statistics() const {
    BH_LOG(bh::logs::info, unit, "========< mSAT formula problem statistics >========");
    BH_LOG(bh::logs::info, unit, "|  Problem Format:   %21s ", format == FORMAT_MAXSAT ? "MaxSAT" : "PB");
    BH_LOG(bh::logs::info, unit, "|  Problem Type:     %21s ", problemType == 0 ? "Unweighted" : "Weighted");
    BH_LOG(bh::logs::info, unit, "|  Number of variables:        %11zd ", static_cast<ssize_t>(nVars));
    BH_LOG(bh::logs::info, unit, "|  Number of hard clauses:     %11zd ", static_cast<ssize_t>(hardClauses.size()));
    BH_LOG(bh::logs::info, unit, "|  Number of soft clauses:     %11zd ", static_cast<ssize_t>(softClauses.size()));
    BH_LOG(bh::logs::info, unit, "|  Number of total clauses:    %11zd ",
           static_cast<ssize_t>(hardClauses.size() + softClauses.size()));
    BH_LOG(bh::logs::info, unit, "|  Number of cardinality:      %11zd ",
           static_cast<ssize_t>(cardinalityConstraints.size()));
    BH_LOG(bh::logs::info, unit, "|  Number of PB:               %11zd ", static_cast<ssize_t>(pbConstraints.size()));
}

void MaxSATFormula::summarizeSoftWeights() {
    if (softClauses.empty()) return;
    uint64_t heaviest = 0;
    for (const Soft& s : softClauses) heaviest = std::max(heaviest, s.weight);
    maxSoftWeight = heaviest;
    problemType = heaviest > 1 ? 1 : 0;
}

bool MaxSATFormula::splitSoftWeights(uint64_t limit) {
    uint64_t count = 0;
    for (const Soft& s : softClauses) {
        count += s.weight;
        // Checked before anything changes: weights 3 and 2 with limit 4 reach 5 and fail. Testing
        // the single weight as well stops a huge one from wrapping the count past the check.
        if (s.weight > limit || count > limit) return false;
    }
    std::vector<Soft> split;
    split.reserve(static_cast<size_t>(count));
    for (const Soft& s : softClauses)
        for (uint64_t i = 0; i < s.weight; ++i) split.emplace_back(s.clause, 1);
    softClauses = std::move(split);
    summarizeSoftWeights();
    return true;
}

void MaxSATFormula::copySummary(const MaxSATFormula& src) {
    raiseVarCount(src.nVars);
    // Compared with this formula's own hardWeight, so it must precede the assignment below. The
    // sum accumulates, whereas the maximum is overwritten.
    if (src.sumSoftWeight != hardWeight) sumSoftWeight += src.sumSoftWeight;
    if (src.maxSoftWeight != hardWeight) maxSoftWeight = src.maxSoftWeight;
    hardWeight = src.hardWeight;
    problemType = src.problemType;
}

}  // namespace omsat
