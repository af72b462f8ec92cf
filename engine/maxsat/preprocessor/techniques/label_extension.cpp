// Letters p (strengthening by label propagation) and t (label extension by
// blocked clauses).

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "maxsat/preprocessor/core/preprocessor.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace mxpr {

namespace {

// Runs two rewriting passes over the hard clauses, both driven by the labels. One assumes the
// labels that a clause negates and, when propagation meets a conflict, fixes the label variable or
// cuts the clause down to those literals. The other adds a label's negation to clauses that are
// blocked once the clauses already carrying that negation are set aside. Both passes charge their
// own index in the shared log, ask it for time between steps and stop its timer before returning.
constexpr int32_t lps_index = 12;
constexpr int32_t ls_index = 14;

}  // namespace

// The low 16 bits of a mask mark the positive literal as a label and the high 16 bits the negative
// one, so the test reads the half opposite to x. With mask 0x00000001 on variable 3, literal 7
// passes and literal 6 does not.
bool Preprocessor::is_negated_label_literal(int32_t x) const noexcept {
    const uint32_t m = instance.label_mask[static_cast<size_t>(x >> 1)];
    return (x & 1) ? (m & 0xffffu) != 0 : (m >> 16) != 0;
}

// ---- letter p ----

int32_t Preprocessor::strengthen_with_label_propagation() {
    TechniqueLog& log = technique_log;
    log.start_technique(lps_index);
    if (!log.has_time(lps_index)) {
        log.stop_timer();
        return 0;
    }
    reset_sat_solver();
    int32_t result = 0;
    std::vector<int32_t> L;
    for (int32_t i = 0; i < instance.clause_count(); ++i) {
        if (!log.has_time(lps_index)) break;
        if (instance.is_removed(i) || !instance.clause(i).is_hard()) continue;
        L.clear();
        size_t others = 0;
        for (int32_t x : instance.clause(i).lits) {
            if (is_negated_label_literal(x)) L.push_back(x);
            else ++others;
        }
        // A clause of negated label literals alone has nothing to cut, and one without them gives
        // no assumptions.
        if (!L.empty() && others != 0) result += propagate_clause_labels(L, i);
    }
    log.stop_timer();
    return result;
}

int32_t Preprocessor::propagate_clause_labels(const std::vector<int32_t>& L, int32_t c) {
    // Cheap filter before the solver call: making x false leaves at most one literal of a
    // two-literal clause, which gives propagation a first step.
    bool short_clause = false;
    for (int32_t x : L)
        for (int32_t d : instance.occ(x))
            short_clause = short_clause || instance.clause(d).lits.size() <= 2;
    if (!short_clause) return 0;
    bh::bh_vector<glcs::Lit> assumptions;
    // A conflict under these assumptions means the solver's clauses imply the disjunction of L, so
    // L alone can replace the clause. From {x1, x2, y} with x1 and x2 in L, y can go.
    for (int32_t x : L) assumptions.push_back(x ^ 1);
    if (sat_solver->check_propagation(assumptions, 2)) return 0;
    // A failed solver is no refutation.
    if (sat_solver->solver->failed) return 0;
    TechniqueLog::Counters& k = technique_log.current_counters();
    if (L.size() == 1) {
        const int32_t x = L[0];
        // With one literal the implied disjunction is a unit, so x itself becomes true: x = 7 sets
        // variable 3 to false.
        const int32_t r = fix_variable(x >> 1, (x & 1) == 0);
        if (r != 0) k.clauses_removed += r;
        k.labels_removed += 1;
    } else {
        // A copy, because remove_literal edits the clause being walked.
        const std::vector<int32_t> lits = instance.clause(c).lits;
        for (int32_t y : lits) {
            if (is_negated_label_literal(y)) continue;
            instance.remove_literal(y, c);
            ++k.literals_removed;
        }
    }
    return 1;
}

// ---- letter t ----

int32_t Preprocessor::extend_labels() {
    while (eliminate_blocked_clauses() != 0) {
    }
    TechniqueLog& log = technique_log;
    log.start_technique(ls_index);
    if (!log.has_time(ls_index)) {
        log.stop_timer();
        return 0;
    }
    const std::vector<int32_t> cand = instance.tracker.touched_variables("LS");
    int32_t sum = 0;
    for (int32_t v : cand) {
        const uint32_t m = instance.label_mask[static_cast<size_t>(v)];
        if (m == 0 || instance.is_unused(v)) continue;
        if (!log.has_time(ls_index)) break;
        if (m & 0xffffu) sum += extend_label(2 * v);
        if (m >> 16) sum += extend_label(2 * v + 1);
    }
    log.stop_timer();
    return sum;
}

// Grows R, the clauses that hold nl or will hold it on return. With nl true they are satisfied, so
// a clause that is blocked when R is ignored can be given nl as well; with nl false it keeps its
// old meaning. Clauses are changed only after the search has ended.
int32_t Preprocessor::extend_label(int32_t l) {
    const int32_t nl = l ^ 1;
    if (instance.occ(nl).empty()) return 0;
    std::unordered_set<int32_t> R(instance.occ(nl).begin(), instance.occ(nl).end());
    std::deque<int32_t> work;
    std::unordered_set<int32_t> in_work;
    const auto add_vars = [&](int32_t c) {
        for (int32_t x : instance.clause(c).lits)
            if (in_work.insert(x >> 1).second) work.push_back(x >> 1);
    };
    for (int32_t c : instance.occ(nl)) add_vars(c);
    // A clause with a live copy, plain or grown by negated label literals, is
    // left alone: extending it would only repeat that copy, and a letter that
    // adds the clause again each pass (a redundant cut or cover) would keep
    // its group repeating without a real change.
    const auto extended_before = [this](int32_t c) {
        const std::vector<int32_t>& cl = instance.clause(c).lits;
        if (cl.empty()) return false;
        int32_t rarest = cl.front();
        for (int32_t x : cl)
            if (instance.occ(x).size() < instance.occ(rarest).size()) rarest = x;
        // A copy of c must appear in the occurrence list of each literal of c, so scanning the
        // shortest list is enough.
        for (int32_t d : instance.occ(rarest)) {
            if (d == c || instance.is_removed(d) || !instance.clause(d).is_hard()) continue;
            const std::vector<int32_t>& dl = instance.clause(d).lits;
            if (dl.size() < cl.size() || !std::includes(dl.begin(), dl.end(), cl.begin(), cl.end())) continue;
            bool labels_only = true;
            // Merge walk over sorted literals. For c = {4, 9} and d = {4, 7, 9}, the extra 7 has
            // to be a negated label literal.
            for (size_t i = 0, j = 0; i < dl.size() && labels_only; ++i) {
                if (j < cl.size() && cl[j] == dl[i]) ++j;
                else labels_only = is_negated_label_literal(dl[i]);
            }
            if (labels_only) return true;
        }
        return false;
    };
    std::vector<std::pair<int32_t, int32_t>> A;
    // The hard clauses blocked on x outside R join R and A.
    const auto collect_blocked_extension = [&](int32_t x) {
        const std::vector<int32_t> occ = instance.occ(x);
        for (int32_t c : occ) {
            if (R.count(c) || !instance.clause(c).is_hard()) continue;
            const std::vector<int32_t>& cl = instance.clause(c).lits;
            bool blocked = true;
            // Each clause outside R with x negated must clash with c on a further literal g. For c
            // = {x, g}, {not x, not g} passes and {not x, h} does not.
            for (int32_t d : instance.occ(x ^ 1)) {
                if (R.count(d)) continue;
                const std::vector<int32_t>& dl = instance.clause(d).lits;
                bool taut = false;
                for (int32_t g : cl)
                    if (g != x && std::binary_search(dl.begin(), dl.end(), g ^ 1)) {
                        taut = true;
                        break;
                    }
                if (!taut) {
                    blocked = false;
                    break;
                }
            }
            if (!blocked || extended_before(c)) continue;
            R.insert(c);
            A.emplace_back(c, x);
            add_vars(c);
        }
    };
    while (!work.empty()) {
        const int32_t b = work.front();
        work.pop_front();
        // Taken off the set before the scan, so that a clause entering R can queue b again, since
        // a larger R may unblock clauses rejected earlier. R only grows, so the loop ends.
        in_work.erase(b);
        if (instance.is_label(b)) continue;
        collect_blocked_extension(2 * b);
        collect_blocked_extension(2 * b + 1);
    }
    for (const auto& [c, x] : A) {
        // Recorded before the literal goes in, so the trace gets the clause without nl. Members of
        // A come from outside R, which started with the clauses of nl, so nl is not added twice.
        trace.push_conditional_clause(nl, x, instance.clause(c).lits);
        instance.add_literal(nl, c);
    }
    technique_log.current_counters().literals_removed -= static_cast<int32_t>(A.size());
    return static_cast<int32_t>(A.size());
}

}  // namespace mxpr
