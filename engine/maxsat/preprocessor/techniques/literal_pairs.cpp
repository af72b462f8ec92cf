// Letter i: fixing literal pairs (a -> o and not o -> not a everywhere).

#include <algorithm>

#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

namespace {

// Searches for two literals o and a where making o true and a false satisfies each clause that
// either change could harm, and then fixes both. A literal is twice its variable plus a sign bit,
// so l ^ 1 negates it. Each touched literal takes the part of a once: fix_literal_pair_for narrows
// down its partners with cheap tests, and try_fix_literal_pair proves a pair before anything is
// changed.
constexpr int32_t sie_index = 8;

// From 11 literals on this is a binary search, so lits must be sorted.
bool holds(const std::vector<int32_t>& lits, int32_t l) {
    if (lits.size() < 11) return std::find(lits.begin(), lits.end(), l) != lits.end();
    return std::binary_search(lits.begin(), lits.end(), l);
}

}  // namespace

int32_t Preprocessor::fix_literal_pairs() {
    technique_log.start_technique(sie_index);
    const std::vector<int32_t> cand = instance.tracker.touched_literals("SIE");
    int32_t result = 0;
    for (int32_t a : cand) result += fix_literal_pair_for(a);
    technique_log.stop_timer();
    return result;
}

int32_t Preprocessor::fix_literal_pair_for(int32_t a) {
    if (instance.occ(a).empty() && instance.occ(a ^ 1).empty()) return 0;
    // With a in no clause, a can be made false at no loss: a = 7 sets variable 3 to true.
    if (instance.occ(a).empty()) return fix_variable(a >> 1, (a & 1) != 0);
    const std::vector<int32_t>& occ = instance.occ(a);
    if (occ.size() == 1) {
        const std::vector<int32_t> lits = instance.clause(occ[0]).lits;
        for (int32_t d : lits) {
            if (d == a) continue;
            const auto r = static_cast<int32_t>(try_fix_literal_pair(d, a));
            if (r > 0) return r;
        }
        return 0;
    }
    // A partner must lie in all clauses of a, so the two shortest bound the choice best. Sizes 5,
    // 3, 4 end with c1 at 3 and c2 at 4.
    int32_t c1 = -1, c2 = -1;
    for (int32_t c : occ) {
        const size_t n = instance.clause(c).lits.size();
        if (c1 < 0 || n < instance.clause(c1).lits.size()) {
            c2 = c1;
            c1 = c;
        } else if (c2 < 0 || n < instance.clause(c2).lits.size()) {
            c2 = c;
        }
    }
    std::vector<int32_t> I;
    const std::vector<int32_t>& l1 = instance.clause(c1).lits;
    const std::vector<int32_t>& l2 = instance.clause(c2).lits;
    std::set_intersection(l1.begin(), l1.end(), l2.begin(), l2.end(), std::back_inserter(I));
    I.erase(std::remove(I.begin(), I.end(), a), I.end());
    std::vector<int32_t> kept;
    for (int32_t o : I) {
        // A single clause with not o but without not a already rules o out.
        const std::vector<int32_t>& no = instance.occ(o ^ 1);
        if (no.empty() || instance.clause(no.back()).contains(a ^ 1)) kept.push_back(o);
    }
    I.swap(kept);
    std::vector<int32_t> next;
    for (int32_t c : occ) {
        if (I.size() < 2) break;
        const std::vector<int32_t>& l = instance.clause(c).lits;
        next.clear();
        std::set_intersection(I.begin(), I.end(), l.begin(), l.end(), std::back_inserter(next));
        I.swap(next);
    }
    const std::vector<int32_t> tries = I;
    for (int32_t o : tries) {
        const auto r = static_cast<int32_t>(try_fix_literal_pair(o, a));
        if (r > 0) return r;
    }
    return 0;
}

// Clauses with not o also hold not a, and clauses with a also hold o, so o true and a false
// satisfies both kinds.
uint32_t Preprocessor::try_fix_literal_pair(int32_t o, int32_t a) {
    for (int32_t c : instance.occ(o ^ 1))
        if (!holds(instance.clause(c).lits, a ^ 1)) return 0;
    for (int32_t c : instance.occ(a))
        if (!std::binary_search(instance.clause(c).lits.begin(), instance.clause(c).lits.end(), o)) return 0;
    int32_t r = fix_variable(o >> 1, (o & 1) == 0);
    r += fix_variable(a >> 1, (a & 1) != 0);
    TechniqueLog::Counters& k = technique_log.current_counters();
    if (r > 0) k.clauses_removed += r;
    k.variables_removed += 2;
    return static_cast<uint32_t>(r);
}

}  // namespace mxpr
