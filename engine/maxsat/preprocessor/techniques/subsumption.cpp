// Letters s (subsumption elimination) and r (self-subsuming resolution).

#include <algorithm>

#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

namespace {

constexpr int32_t se_index = 4;
constexpr int32_t ssr_index = 5;

// Every literal of a (sorted) is in b (sorted).
bool subset_of(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    // The size test is a cheap early exit. The std::includes scan needs both lists in ascending
    // order, which the caller must supply.
    if (a.size() > b.size()) return false;
    return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

// True when each bit of s is also set in t. For clause signatures this is a necessary condition
// for a subset, not a proof: different literals can share a bit, so a pass still needs a
// literal-by-literal check.
bool within(uint64_t s, uint64_t t) { return (s | t) == t; }

}  // namespace

// Finds redundant clauses per literal and deletes them in a second step. The examined occurrence
// lists are held by reference, so nothing is removed while they are being walked; findings gather
// in removal. Returns the number of clauses actually deleted.
int32_t Preprocessor::eliminate_subsumed_clauses() {
    TechniqueLog& log = technique_log;
    log.start_technique(se_index);
    if (!log.has_time(se_index)) {
        log.stop_timer();
        return 0;
    }
    std::vector<int32_t> cand = instance.tracker.changed_literals("SE");
    // Under a time limit the literals with short occurrence lists go first, so that many cheap
    // lists are finished before the time runs out.
    if (!log.unlimited())
        std::sort(cand.begin(), cand.end(),
                  [this](int32_t a, int32_t b) { return instance.occ(a).size() < instance.occ(b).size(); });
    std::vector<int32_t> removal;
    const auto examine = [&](int32_t l) {
        const std::vector<int32_t>& o = instance.occ(l);
        const auto n = static_cast<int64_t>(o.size());
        // Short lists are compared pair by pair. Longer ones go to the index, unless the test on
        // average length below drops them.
        if (n <= settings.subsumption_pair_limit) {
            subsume_pairwise(o, removal);
            return;
        }
        int64_t total = 0;
        for (int32_t c : o) total += static_cast<int64_t>(instance.clause(c).lits.size());
        // Integer division: 1000 literals in 300 clauses give an average of 3. n is above the pair
        // limit here.
        const int64_t avg = total / n;
        if (avg <= settings.subsumption_avg_length ||
            (avg < settings.subsumption_avg_length_limit && n * avg <= settings.subsumption_work_limit))
            return;
        subsume_with_index(o, removal);
    };
    bool full = true;
    if (sampling(cand.size())) {
        for (int32_t i = 0; i < settings.sample_rounds; ++i) {
            if (!log.has_time(se_index)) break;
            examine(cand[draw_below(cand.size())]);
        }
        // The samples decide whether the full pass is worth it: if they found nothing to remove,
        // the loop over all candidates is skipped.
        full = !removal.empty();
    }
    if (full)
        for (int32_t l : cand) {
            if (!log.has_time(se_index)) break;
            examine(l);
        }
    int32_t count = 0;
    // A clause can be listed more than once, because a pair sharing several literals is met under
    // each of them. The is_removed test keeps the deletion and the count to one per clause.
    for (int32_t c : removal)
        if (!instance.is_removed(c)) {
            instance.remove_clause(c);
            ++count;
        }
    log.current_counters().clauses_removed += count;
    log.stop_timer();
    return count;
}

namespace {

// The pair rule for (C, D); appends what to remove.
void pair_rule(ProblemInstance& inst, int32_t c, int32_t d, std::vector<int32_t>& removal) {
    Clause& C = inst.clause(c);
    Clause& D = inst.clause(d);
    // If one clause contains the other, the union of the signatures equals the signature of the
    // larger one. With C = 0110 and D = 0010, u is 0110, so only D inside C remains possible; if u
    // equals neither, the pair is dropped without reading literals.
    const uint64_t u = C.signature | D.signature;
    if (u != C.signature && u != D.signature) return;
    // For a unit clause, clears one 16-bit half of its variable's label mask: an odd literal
    // clears the upper half, an even one the lower half. Literal 7 thus clears the upper half for
    // variable 3. Longer clauses leave the mask alone.
    const auto clear_half = [&inst](const Clause& x) {
        if (x.lits.size() != 1) return;
        const int32_t l = x.lits[0];
        uint32_t& m = inst.label_mask[static_cast<size_t>(l >> 1)];
        if (l & 1) m &= 0xffffu;
        else m &= 0xffff0000u;
    };
    // Equal clauses are handled only in the order d < c, so a caller that presents both orders
    // does not treat the same duplicate twice.
    if (C.lits.size() == D.lits.size() && C.signature == D.signature && d < c) {
        if (C.lits != D.lits) return;
        const bool ch = C.is_hard(), dh = D.is_hard();
        if (ch && dh) {
            removal.push_back(d);
        } else if (ch) {
            removal.push_back(d);
            clear_half(D);
        } else if (dh) {
            removal.push_back(c);
            clear_half(C);
        } else {
            // Two equal soft clauses become one: the weights are moved from d to c before d is
            // listed for removal, so the penalty is not lost with it.
            inst.move_weights(d, c);
            removal.push_back(d);
        }
        return;
    }
    if (D.lits.size() < C.lits.size() && u == C.signature) {
        // Only a hard clause may remove a longer one. A soft clause can be falsified at a cost, so
        // its presence does not guarantee that the longer clause holds.
        if (D.is_hard() && subset_of(D.lits, C.lits)) removal.push_back(c);
        return;
    }
    if (C.lits.size() < D.lits.size() && u == D.signature) {
        if (C.is_hard() && subset_of(C.lits, D.lits)) removal.push_back(d);
    }
}

}  // namespace

// The d < c filter visits each unordered pair once, with the higher clause number as c. pair_rule
// tests containment both ways, so the other order is not needed.
void Preprocessor::subsume_pairwise(const std::vector<int32_t>& list, std::vector<int32_t>& removal) {
    for (int32_t c : list)
        for (int32_t d : list)
            if (d < c) pair_rule(instance, c, d, removal);
}

// The index only narrows the choice of c; pair_rule still decides on the literals. Here d runs
// over both higher and lower clause numbers.
void Preprocessor::subsume_with_index(const std::vector<int32_t>& list, std::vector<int32_t>& removal) {
    const std::vector<int32_t> k = subsumption_index.find_subsumed(list);
    for (int32_t c : k)
        for (int32_t d : list)
            if (d != c) pair_rule(instance, c, d, removal);
}

// Shortens clauses by resolving on one variable at a time. The count is of successful steps, not
// of variables, and as in subsumption a sample without success cancels the full pass.
int32_t Preprocessor::self_subsuming_resolution() {
    TechniqueLog& log = technique_log;
    log.start_technique(ssr_index);
    if (!log.has_time(ssr_index)) {
        log.stop_timer();
        return 0;
    }
    std::vector<int32_t> cand = instance.tracker.changed_variables("SSR");
    sort_by_occurrences(cand);
    int32_t count = 0;
    bool full = true;
    if (sampling(cand.size())) {
        for (int32_t i = 0; i < settings.sample_rounds; ++i) {
            if (!log.has_time(ssr_index)) break;
            count += self_subsume_variable(cand[draw_below(cand.size())]);
        }
        full = count != 0;
    }
    if (full)
        for (int32_t v : cand) {
            if (!log.has_time(ssr_index)) break;
            count += self_subsume_variable(v);
        }
    log.stop_timer();
    return count;
}

int32_t Preprocessor::self_subsume_variable(int32_t v) {
    const int32_t x = 2 * v;
    // Resolution needs the variable in both polarities, 2v and 2v + 1. Label variables are left
    // untouched.
    if (instance.is_label(v) || instance.occ(x).empty() || instance.occ(x + 1).empty()) return 0;
    const std::vector<int32_t>& P = instance.occ(x);
    const std::vector<int32_t>& N = instance.occ(x + 1);
    const uint64_t xbit = uint64_t(1) << (x & 63), nbit = uint64_t(1) << ((x + 1) & 63);
    if (static_cast<uint64_t>(P.size()) * static_cast<uint64_t>(N.size()) <=
        static_cast<uint64_t>(settings.selfsub_max_pairs)) {
        int32_t result = 0;
        // Each success alters the occurrence lists, so the scan starts again from the first pair
        // and reads the lists afresh by index. It ends after a complete pass without a change.
        for (;;) {
            bool stepped = false;
            for (size_t i = 0; i < instance.occ(x).size() && !stepped; ++i) {
                const int32_t c = instance.occ(x)[i];
                for (size_t k = 0; k < instance.occ(x + 1).size(); ++k) {
                    const int32_t d = instance.occ(x + 1)[k];
                    const uint64_t sc = instance.clause(c).signature, sd = instance.clause(d).signature;
                    // The xor takes the resolved literal's own bit out before the subset test,
                    // since that literal has no counterpart in the other clause. If another
                    // literal shares the bit, the filter merely lets more pairs through to
                    // strengthen_pair.
                    if ((within(sc ^ xbit, sd) || within(sd ^ nbit, sc)) && strengthen_pair(c, d, v)) {
                        ++result;
                        stepped = true;
                        break;
                    }
                }
            }
            if (!stepped) return result;
        }
    }
    const int64_t total = static_cast<int64_t>(P.size() + N.size());
    int64_t lits = 0;
    for (int32_t c : P) lits += static_cast<int64_t>(instance.clause(c).lits.size());
    for (int32_t c : N) lits += static_cast<int64_t>(instance.clause(c).lits.size());
    const int64_t avg = lits / total;
    if (avg <= settings.selfsub_avg_length ||
        (avg < settings.selfsub_avg_length_limit && total * avg <= settings.selfsub_work_limit)) {
        // When the lists are not worth indexing, unit clauses are still used: a unit in P forces v
        // true, and one in N forces it false.
        for (int32_t c : P)
            if (instance.clause(c).lits.size() == 1) return fix_variable(v, true);
        for (int32_t c : N)
            if (instance.clause(c).lits.size() == 1) return fix_variable(v, false);
        return 0;
    }
    return self_subsume_with_index(v);
}

// Tells whether a without its literal of v lies inside b, by one merge pass over sorted literals.
// For v = 1, {2, 6} against {3, 6, 8} skips 2, finds 6 and returns true.
bool Preprocessor::subset_except_variable(int32_t v, int32_t a, int32_t b) const {
    const std::vector<int32_t>& A = instance.clause(a).lits;
    const std::vector<int32_t>& B = instance.clause(b).lits;
    if (A.size() > B.size()) return false;
    size_t j = 0;
    for (int32_t l : A) {
        if ((l >> 1) == v) continue;
        while (j < B.size() && B[j] < l) ++j;
        if (j == B.size() || B[j] != l) return false;
    }
    return true;
}

// With e, d without its literal of v lies inside c, so the resolvent is c without x. With f, the
// same holds the other way round. If both hold the remainders are equal: {2, 6} and {3, 6} become
// the single clause {6}, and d is deleted.
bool Preprocessor::strengthen_pair(int32_t c, int32_t d, int32_t v) {
    if (instance.is_removed(c) || instance.is_removed(d)) return false;
    const int32_t x = 2 * v;
    const uint64_t xbit = uint64_t(1) << (x & 63), nbit = uint64_t(1) << ((x + 1) & 63);
    const uint64_t sc = instance.clause(c).signature, sd = instance.clause(d).signature;
    const bool e = within(sd ^ nbit, sc) && subset_except_variable(v, d, c);
    const bool f = within(sc ^ xbit, sd) && subset_except_variable(v, c, d);
    TechniqueLog::Counters& k = technique_log.current_counters();
    if (e) {
        instance.remove_literal(x, c);
        if (f) {
            instance.remove_clause(d);
            ++k.clauses_removed;
        }
        ++k.literals_removed;
        return true;
    }
    if (f) {
        instance.remove_literal(x + 1, d);
        ++k.literals_removed;
        return true;
    }
    return false;
}

int32_t Preprocessor::self_subsume_with_index(int32_t v) {
    const int32_t x = 2 * v;
    // Copies, not references: strengthen_pair edits the occurrence lists while these loops run.
    const std::vector<int32_t> P = instance.occ(x);
    const std::vector<int32_t> N = instance.occ(x + 1);
    const auto [kp, kn] = subsumption_index.find_strengthening_candidates(P, N, v);
    int32_t result = 0;
    // The copied lists go stale, so a pair is tried only if both clauses still exist and still
    // hold their literal of v.
    const auto still = [this](int32_t c, int32_t lit) { return !instance.is_removed(c) && instance.clause(c).contains(lit); };
    for (int32_t c : kp)
        for (int32_t d : N)
            if (still(c, x) && still(d, x + 1) && strengthen_pair(c, d, v)) ++result;
    for (int32_t c : P)
        for (int32_t d : kn)
            if (still(c, x) && still(d, x + 1) && strengthen_pair(c, d, v)) ++result;
    return result;
}

}  // namespace mxpr
