// Variable instantiation: a literal with few occurrences is removed from a
// clause when assuming it and falsifying the rest of the clause conflicts.

#include <algorithm>
#include <climits>

#include "sat/cdst/engine/internal.h"
#include "sat/cdst/front/cdst_params.h"

namespace cdst {

namespace P = cdst::params;

// Candidates carry plain clause pointers that try_instantiation dereferences, so the clauses must
// stay allocated until instantiation_phase is done with the list.
void InternalState::gather_instantiation_candidates(std::vector<instantiation_candidate>& out) {
    for (int32_t v = 1; v <= max_var; ++v) {
        const var_flag_bytes& f = var_flags[static_cast<size_t>(v)];
        if (frozen_counts[static_cast<size_t>(v)] || f.status != status_active || (f.candidates & flags::elim_mark))
            continue;
        const int64_t occur_limit = read_int(P::instant_occur_limit);
        const bool once = read_bool(P::instantiate_once);
        const uint32_t clause_limit = static_cast<uint32_t>(read_int(P::instant_clause_limit));
        for (const int32_t l : {-v, v}) {
            if (occurrence_counts[lit_index(l)] > occur_limit) continue;
            for (Clause* c : occurrences[lit_index(l)]) {
                if (c->garbage() || (once && (c->state_bits & Clause::instantiated_bit)) || c->size < clause_limit)
                    continue;
                uint32_t unassigned = 0;
                bool satisfied = false;
                for (const int32_t x : *c) {
                    if (values[x] > 0) {
                        satisfied = true;
                        break;
                    }
                    if (!values[x]) ++unassigned;
                }
                // At least three unassigned literals are required so that two are left to watch
                // once l is removed: a clause of four with one false literal qualifies, with two
                // false ones it does not.
                if (!satisfied && unassigned > 2) out.push_back({l, c});
            }
        }
    }
}

// Works from the back, so the candidate gathered last is tried first. An early return leaves the
// list untouched; otherwise it ends empty, even if a stop left some untried.
void InternalState::instantiation_phase(std::vector<instantiation_candidate>& candidates) {
    if (inconsistent || candidates.empty() || terminated_asynchronously(1)) return;
    start_profiling(profile_module::instantiate);
    ++simp.instantiation_rounds;
    init_watches();
    connect_watches(false);
    // Root propagation must be complete before the first try, because each try sets propagated
    // back to the trail size it started from.
    if (propagated < trail.size() && !propagate()) {
        learn_empty_clause();
        conflict = nullptr;
    }
    while (!inconsistent && !candidates.empty() && !terminated_asynchronously(1)) {
        const instantiation_candidate cand = candidates.back();
        candidates.pop_back();
        if (vflags(cand.lit).status != status_active) continue;
        try_instantiation(cand.lit, cand.clause);
    }
    candidates.clear();
    print_progress_line('I');
    reset_watches();
    stop_profiling(profile_module::instantiate);
}

// Records no level and no reason in var_infos, so undoing it takes only a pop from the trail and
// zeroing both values.
void InternalState::instantiation_assign(int32_t lit) {
    values[lit] = 1;
    values[-lit] = -1;
    trail.push_back(lit);
}

// Looks only in the lists of positions 0 and 1, so it has to run before strengthen_clause changes
// the literals.
void InternalState::unwatch_clause(Clause* c) {
    for (int k = 0; k < 2; ++k) {
        watch_list& ws = watch_of(c->literals[k]);
        const auto it = std::find_if(ws.begin(), ws.end(), [c](const Watch& w) { return w.clause == c; });
        if (it != ws.end()) ws.erase(it);
    }
}

// For c = (a b d) and lit = a this assumes a, -b and -d. A conflict proves (-a b d), which
// resolves with c to (b d), so a can be dropped. Without a conflict c keeps its literals and the
// result is false.
bool InternalState::try_instantiation(int32_t lit, Clause* c) {
    ++simp.instantiation_tries;
    if (c->garbage() || !c->size) return false;
    bool found = false;
    uint32_t unassigned = 0;
    for (const int32_t x : *c) {
        if (values[x] > 0) return false;
        if (values[x]) continue;
        if (vflags(x).status != status_active) return false;
        ++unassigned;
        if (x == lit) found = true;
    }
    if (!found || unassigned < 3) return false;
    // Set before the outcome is known, so with instantiate_once a clause that failed is not
    // gathered again either.
    c->state_bits |= Clause::instantiated_bit;
    const size_t t = trail.size();
    levels.push_back(level_frame{0, 0, 0, INT_MAX});
    instantiation_assign(lit);
    for (const int32_t x : *c)
        if (x != lit && !values[x]) instantiation_assign(-x);
    const bool ok = instantiation_propagate();
    const bool chains = lrat_chains();
    const auto see = [this](int32_t x) {
        var_flag_bytes& f = vflags(x);
        if (f.analysis & flags::seen) return;
        f.analysis |= flags::seen;
        analyzed.push_back(x);
    };
    if (ok) {
        instantiation_reasons.clear();
    } else if (chains) {
        // On a conflict the last recorded clause is the conflicting one. The clauses below it are
        // the reasons of the implied literals, in trail order.
        Clause* conflicting = instantiation_reasons.back();
        instantiation_reasons.pop_back();
        lrat_chain.push_back(conflicting->id);
        for (const int32_t x : *conflicting) see(x);
    }
    while (trail.size() > t) {
        const int32_t y = trail.back();
        trail.pop_back();
        values[y] = values[-y] = 0;
        // The assumed literals were put on the trail first and have no reason, so the reasons run
        // out exactly when the unwinding reaches them.
        if (instantiation_reasons.empty()) continue;
        Clause* reason = instantiation_reasons.back();
        instantiation_reasons.pop_back();
        if (!ok && chains && (vflags(y).analysis & flags::seen)) {
            lrat_chain.push_back(reason->id);
            for (const int32_t x : *reason) see(x);
            // Cleared after the loop because the reason contains y itself and would otherwise mark
            // it again.
            vflags(y).analysis &= static_cast<uint8_t>(~flags::seen);
        }
    }
    instantiation_reasons.clear();
    if (!ok && chains) {
        // c serves as the reason of lit: with its other literals false, it forces lit.
        if (vflags(lit).analysis & flags::seen) lrat_chain.push_back(c->id);
        // The negated literals of c are the premises of the derivation and need no antecedent.
        // What stays marked after this was false at the root and is justified by its unit clause.
        for (const int32_t x : *c) vflags(x).analysis &= static_cast<uint8_t>(~flags::seen);
        for (const int32_t z : analyzed)
            if (vflags(z).analysis & flags::seen) lrat_chain.push_back(unit_ids[lit_index(-z)]);
        for (const int32_t z : analyzed) vflags(z).analysis &= static_cast<uint8_t>(~flags::seen);
        analyzed.clear();
        // The chain was collected from the conflict backwards; reversed, the units come first and
        // the conflicting clause last, so each step follows from earlier ones.
        std::reverse(lrat_chain.begin(), lrat_chain.end());
    }
    propagated = t;
    levels.resize(1);
    if (ok) return false;
    unwatch_clause(c);
    strengthen_clause(c, lit);
    // Unassigned literals go to the watched positions.
    int32_t* const lits = c->literals;
    // The earlier count guarantees two such literals. With f false at the root, f b d becomes b f
    // d and then b d f.
    for (uint32_t w = 0, k = 0; w < 2 && k < c->size; ++k)
        if (!values[lits[k]]) std::swap(lits[w++], lits[k]);
    watch_clause(c);
    lrat_chain.clear();
    ++simp.instantiations;
    return true;
}

// Propagates the trail with reasons kept only in instantiation_reasons, and only when chains are
// built. Returns false on a conflict, with the conflicting clause pushed last.
bool InternalState::instantiation_propagate() {
    start_profiling(profile_module::propagate);
    const uint64_t before = propagated;
    const bool chains = lrat_chains();
    bool ok = true;
    while (ok && propagated < trail.size()) {
        const int32_t lit = -trail[propagated++];
        watch_list& ws = watch_of(lit);
        size_t i = 0, j = 0;
        const size_t n = ws.size();
        while (i < n) {
            const Watch w = ws[i++];
            // Entries are kept by default; j falls behind i only when a watch moves to another
            // literal.
            ws[j++] = w;
            if (values[w.blocking_literal] > 0) continue;
            if (w.clause_size == 2) {
                if (values[w.blocking_literal] < 0) {
                    if (chains) instantiation_reasons.push_back(w.clause);
                    ok = false;
                    break;
                }
                if (chains) instantiation_reasons.push_back(w.clause);
                instantiation_assign(w.blocking_literal);
                continue;
            }
            Clause* c = w.clause;
            int32_t* const lits = c->literals;
            // lit is one of the two watched literals, so the XOR cancels it and leaves the other:
            // 5 ^ -3 ^ -3 = 5.
            const int32_t other = lits[0] ^ lits[1] ^ lit;
            lits[0] = other;
            lits[1] = lit;
            if (values[other] > 0) {
                ws[j - 1].blocking_literal = other;
                continue;
            }
            const uint32_t size = c->size;
            uint32_t k;
            int32_t r;
            const int8_t v = find_replacement_watch(c, values, k, r);
            if (v > 0) {
                // A true literal satisfies the clause, so the watch can stay on the false lit and
                // only the blocking literal changes.
                ws[j - 1].blocking_literal = r;
            } else if (v == 0) {
                lits[1] = r;
                lits[k] = lit;
                watch_of(r).push_back(Watch{c, lit, size});
                // Drops the entry copied above, since the clause is now watched by r. r is
                // unassigned and lit is false, so the push went to a different list.
                --j;
            } else if (values[other] < 0) {
                if (chains) instantiation_reasons.push_back(c);
                ok = false;
                break;
            } else {
                if (chains) instantiation_reasons.push_back(c);
                instantiation_assign(other);
            }
        }
        while (i < n) ws[j++] = ws[i++];
        // After a conflict the unvisited entries have been copied down first, so cutting the list
        // here loses no watches.
        ws.resize(j);
    }
    simp.instantiation_propagations += propagated - before;
    stop_profiling(profile_module::propagate);
    return ok;
}

}  // namespace cdst
