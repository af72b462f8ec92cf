// Hyper ternary resolution: resolvents of clauses of three literals on
// variables touched since the last run.

#include <algorithm>

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace P = cdst::params;

// Derives short clauses by resolving pairs of three-literal clauses, and keeps results of two or
// three literals that no listed clause already covers. The entry method takes down the watches,
// runs a bounded number of rounds and then rebuilds the watches and propagates. Each round fills
// occurrence lists and walks over the marked variables, resolving on each one. The step and
// addition budgets are passed by reference, so all rounds draw on the same amounts, and a negative
// value means used up. The resolvent travels in clause_buffer and its derivation in lrat_chain,
// both of which must be empty again before the next pair.
bool InternalState::hyper_ternary_resolution() {
    if (!read_bool(P::ternary_mode) || inconsistent || terminated_asynchronously(1)) return false;
    // An unchanged count means that no variable has been marked since the value was stored, so
    // there is nothing new to resolve.
    if (static_cast<int64_t>(stats.ternary_marks) == last_ternary_marks) return false;
    start_simplifying(profile_module::ternary, modes::ternary);
    ++simp.ternary_calls;
    const bool had_watches = !watches.empty();
    if (had_watches) reset_watches();

    int64_t steps = effort_budget(read_int(P::ternary_rel_eff), static_cast<int64_t>(stats.propagations),
                                  read_int(P::ternary_min_eff), read_int(P::ternary_max_eff));
    // The parameter is a percentage of the present number of clauses: 10 with 2000 clauses allows
    // 200.
    int64_t additions =
        static_cast<int64_t>(read_int(P::ternary_max_add)) * (irredundant_current + redundant_current) / 100;
    const int32_t rounds = read_int(P::ternary_rounds);
    bool any_binary = false;
    bool remaining = false;
    for (int32_t round = 0; round < rounds && steps >= 0 && additions >= 0; ++round) {
        if (terminated_asynchronously(1)) break;
        // The first round has been counted already.
        if (round) ++simp.ternary_calls;
        const uint64_t binary_before = simp.ternary_binary;
        const uint64_t ternary_before = simp.ternary_ternary;
        remaining = ternary_resolution_round(steps, additions);
        print_progress_line('3');
        if (simp.ternary_binary != binary_before) any_binary = true;
        // Binary resolvents are not resolved further here. Without a new three-literal clause
        // another round has no fresh material.
        if (simp.ternary_ternary == ternary_before) break;
    }
    // The watches are set up again even if there were none on entry, because the propagation below
    // needs them.
    init_watches();
    connect_watches(false);
    if (!inconsistent && !propagate()) {
        learn_empty_clause();
        conflict = nullptr;
    }
    if (remaining) last_ternary_marks = static_cast<int64_t>(stats.ternary_marks);
    stop_simplifying(profile_module::ternary, modes::ternary);
    return any_binary;
}

// Connects the short clauses under all their literals and resolves on each marked active variable
// in turn. Clauses with an assigned literal are left out.
bool InternalState::ternary_resolution_round(int64_t& steps, int64_t& additions) {
    allocate_occurrence_lists();
    for (Clause* c : clauses) {
        if (!c || c->garbage() || c->size > 3) continue;
        // Binary clauses are connected whether marked or not, because the tests for existing
        // clauses must find them. Clauses of three literals need at least one marked variable.
        bool assigned = false, candidate = c->size == 2;
        for (const int32_t lit : *c) {
            if (values[lit]) assigned = true;
            if (vflags(lit).candidates & flags::ternary_mark) candidate = true;
        }
        if (assigned || !candidate) continue;
        for (const int32_t lit : *c) occurrences[lit_index(lit)].push_back(c);
    }
    const auto occur_limit = static_cast<size_t>(read_int(P::ternary_occur_limit));
    for (int32_t x = 1; x <= max_var; ++x) {
        // Checked before the mark is touched, so variables not reached keep theirs for a later
        // round.
        if (terminated_asynchronously(1) || steps < 0 || additions < 0) break;
        var_flag_bytes& f = var_flags[static_cast<size_t>(x)];
        if (f.status != status_active || !(f.candidates & flags::ternary_mark)) continue;
        const size_t pos = occurrences[lit_index(x)].size();
        const size_t neg = occurrences[lit_index(-x)].size();
        // The sign with fewer occurrences becomes the pivot, because the outer loop runs over its
        // list. Both lists must be within the bound, and their lengths include binary clauses.
        if (pos <= occur_limit && neg <= occur_limit) resolve_ternary_on_literal(neg < pos ? -x : x, steps, additions);
        // Cleared even when the lists were too long, so such a variable is not tried again until
        // it is marked anew.
        f.candidates &= static_cast<uint8_t>(~flags::ternary_mark);
    }
    int64_t marked = 0;
    for (int32_t x = 1; x <= max_var; ++x) {
        const var_flag_bytes& f = var_flags[static_cast<size_t>(x)];
        if (f.status == status_active && (f.candidates & flags::ternary_mark)) ++marked;
    }
    release_occurrence_lists();
    return marked != 0;
}

// Tries each three-literal clause with pivot against those with its negation. Each usable outer
// clause costs one step, and each pair costs one addition.
void InternalState::resolve_ternary_on_literal(int32_t pivot, int64_t& steps, int64_t& additions) {
    std::vector<Clause*>& pos = occurrences[lit_index(pivot)];
    std::vector<Clause*>& neg = occurrences[lit_index(-pivot)];
    // The resolvents are appended to these very lists: index, not iterate.
    for (size_t i = 0; i < pos.size() && additions >= 0; ++i) {
        Clause* c = pos[i];
        // Clauses can turn into garbage during these loops, when a binary resolvent replaces its
        // parents, so the state is tested on every visit.
        if (c->garbage() || c->size != 3) continue;
        if (--steps < 0) return;
        bool assigned = false;
        for (const int32_t lit : *c) assigned = assigned || values[lit];
        if (assigned) continue;
        for (size_t k = 0; k < neg.size() && additions >= 0; ++k) {
            Clause* d = neg[k];
            if (d->garbage() || d->size != 3) continue;
            bool d_assigned = false;
            for (const int32_t lit : *d) d_assigned = d_assigned || values[lit];
            if (d_assigned) break;
            // Charged before the attempt, so pairs that yield no clause use up the allowance too.
            // This bounds the inner loop as well as the growth of the formula.
            --additions;
            if (!resolve_ternary_pair(c, pivot, d)) {
                clause_buffer.clear();
                continue;
            }
            // A three-literal resolvent is merely an extra consequence and may be discarded later.
            // A binary one replaces both parents, so it has to be irredundant as soon as one of
            // them is.
            const bool redundant = clause_buffer.size() == 3 || (c->redundant() && d->redundant());
            if (lrat_chains()) {
                // With the resolvent's literals false, c forces the pivot and d is then violated,
                // which is the order the chain needs.
                lrat_chain.push_back(c->id);
                lrat_chain.push_back(d->id);
            }
            if (external) external->check_solution_on_learned_clause();
            Clause* r = new_clause(redundant, static_cast<int32_t>(clause_buffer.size()));
            if (proof) {
                if (lrat_chains()) proof->add_derived_clause_from_clause_with_chain(*r, lrat_chain);
                else proof->add_derived_clause_from_clause(*r);
            }
            // Transitive reduction passes over redundant binary clauses that carry this bit.
            if (redundant) r->state_bits |= Clause::hyper_bit;
            lrat_chain.clear();
            clause_buffer.clear();
            ++simp.ternary_added;
            // Entered at once, so that later pairs find it in the tests for existing clauses and
            // do not derive it twice.
            for (const int32_t lit : *r) occurrences[lit_index(lit)].push_back(r);
            // From (1 2 3) and (-1 2 3) comes (2 3), which subsumes both parents. Since c is gone,
            // the inner loop must end.
            if (r->size == 2) {
                mark_garbage(c);
                mark_garbage(d);
                ++simp.ternary_binary;
                break;
            }
            ++simp.ternary_ternary;
        }
    }
}

// Leaves the resolvent in clause_buffer and returns true if it is worth adding. For c = (1 2 3)
// and pivot 1, d = (-1 2 4) gives (2 3 4), while (-1 4 5) gives four literals and (-1 -2 4) a
// tautology, so both are refused. On false the buffer may hold a partial result, which the caller
// clears.
bool InternalState::resolve_ternary_pair(Clause* c, int32_t pivot, Clause* d) {
    ++simp.ternary_attempts;
    clause_buffer.clear();
    for (const int32_t lit : *c)
        if (lit != pivot) clause_buffer.push_back(lit);
    for (const int32_t lit : *d) {
        if (lit == -pivot) continue;
        // Only the two literals taken from c need comparing, as whatever follows them came from d
        // itself.
        if (lit == clause_buffer[0] || lit == clause_buffer[1]) continue;
        if (lit == -clause_buffer[0] || lit == -clause_buffer[1]) return false;
        clause_buffer.push_back(lit);
    }
    if (clause_buffer.size() >= 4) return false;
    if (clause_buffer.size() == 2) return !binary_clause_exists(clause_buffer[0], clause_buffer[1]);
    return !ternary_clause_exists(clause_buffer[0], clause_buffer[1], clause_buffer[2]);
}

// Scans the shorter of the two lists, which is enough because a binary clause is entered under
// both its literals.
bool InternalState::binary_clause_exists(int32_t a, int32_t b) {
    const std::vector<Clause*>& la = occurrences[lit_index(a)];
    const std::vector<Clause*>& lb = occurrences[lit_index(b)];
    const std::vector<Clause*>& list = la.size() < lb.size() ? la : lb;
    // A list over the bound is not scanned. Answering true makes the caller drop the resolvent,
    // which costs a possible clause but never correctness.
    if (list.size() > static_cast<size_t>(read_int(P::ternary_occur_limit))) return true;
    for (const Clause* c : list) {
        if (c->garbage() || c->size != 2) continue;
        const int32_t x = c->literals[0], y = c->literals[1];
        if ((x == a && y == b) || (x == b && y == a)) return true;
    }
    return false;
}

// Tells whether the three literals are already covered by a clause of two or three literals. As
// above, an overlong list counts as a hit.
bool InternalState::ternary_clause_exists(int32_t a, int32_t b, int32_t c) {
    // A binary clause over two of the three subsumes the resolvent, whichever
    // list holds it.
    if (binary_clause_exists(a, b) || binary_clause_exists(a, c) || binary_clause_exists(b, c)) return true;
    // A clause over exactly these three literals is in all three lists, so the shortest one
    // suffices.
    const std::vector<Clause*>* list = &occurrences[lit_index(b)];
    if (occurrences[lit_index(a)].size() < list->size()) list = &occurrences[lit_index(a)];
    if (occurrences[lit_index(c)].size() < list->size()) list = &occurrences[lit_index(c)];
    if (list->size() > static_cast<size_t>(read_int(P::ternary_occur_limit))) return true;
    auto in = [&](int32_t x) { return x == a || x == b || x == c; };
    for (const Clause* d : *list) {
        if (d->garbage()) continue;
        if (d->size == 2) {
            if (in(d->literals[0]) && in(d->literals[1])) return true;
        } else if (d->size == 3) {
            if (in(d->literals[0]) && in(d->literals[1]) && in(d->literals[2])) return true;
        }
    }
    return false;
}

}  // namespace cdst
