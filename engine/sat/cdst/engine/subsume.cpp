// Forward subsumption with self-subsuming strengthening, and the step that
// runs it with vivification and transitive reduction.

#include <algorithm>
#include <cmath>

#include "framework/memory_check.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace P = cdst::params;

// Removes clauses that contain another clause, drops single literals that resolution with another
// clause makes superfluous, and marks the variables of shortened clauses for later rounds. The
// step goes to level zero, propagates, runs one subsumption round with the watches taken down,
// then spends an effort budget on vivification and may end with transitive reduction. A round
// sorts clauses by size and checks each against those already entered in occurrence lists, so
// check_subsumed relies on that order. The signed marks array is shared scratch space that must be
// zero again when a check ends.
void InternalState::subsume_step(bool update_limits) {
    ++simp.subsume_phases;
    if (!clauses.empty() && !inconsistent) {
        if (level()) backtrack_to_level(0);
        if (!propagate()) {
            learn_empty_clause();
            conflict = nullptr;
        } else if (subsume) {
            // The round reorders literals inside clauses and shortens some of them, which would
            // invalidate watches, so they are taken down first and rebuilt from the clauses
            // afterwards.
            reset_watches();
            subsume_round();
            init_watches();
            connect_watches(false);
            if (!propagate()) {
                learn_empty_clause();
                conflict = nullptr;
            }
        }
    }
    if (vivify && !inconsistent && !terminated_asynchronously(1) && irredundant_current > 0) {
        start_simplifying(profile_module::vivify, 0);
        ++simp.vivifications;
        // The effort is measured against the propagations made since the previous vivification, so
        // a long search in between earns a larger budget, within the minimum and maximum.
        const int64_t budget =
            effort_budget(vivify_rel_eff, static_cast<int64_t>(stats.propagations) - last_vivify_propagations,
                          vivify_min_eff, vivify_max_eff);
        vivification_round(false, budget);
        const int64_t redundant_budget = budget * (vivify_redundant_eff / 1000);
        vivification_round(true, redundant_budget);
        stop_simplifying(profile_module::vivify, 0);
        // Stored after both rounds, so that the next budget starts counting from here.
        last_vivify_propagations = static_cast<int64_t>(stats.propagations);
    }
    if (!clauses.empty() && read_bool(P::trans_reduct_mode)) transitive_reduction();
    schedule_subsume(update_limits);
}

// Sets the conflict count at which the next step is due. The gap grows linearly with the number of
// phases and with the base-two logarithm of clauses per active variable, once that ratio exceeds
// 2. With an interval of 100, one phase done, 8000 irredundant clauses and 1000 active variables,
// delta is 200, the factor is 3 and the next step comes 600 conflicts later. The gap is at least
// one conflict.
void InternalState::schedule_subsume(bool update_limits) {
    if (!update_limits) return;
    const double delta = static_cast<double>(subsume_interval) * static_cast<double>(simp.subsume_phases + 1);
    double factor = 1.0;
    if (vars_active > 0) {
        const double ratio = static_cast<double>(irredundant_current) / static_cast<double>(vars_active);
        if (ratio > 2.0) factor = std::log(ratio) / std::log(2.0);
    }
    next_subsume = static_cast<int64_t>(conflicts) + static_cast<int64_t>(std::max(1.0, factor * delta));
}

// Runs one pass over the clauses in order of size and returns true if the pass set new elimination
// marks. Each clause is first checked against the connected ones and then connected itself under a
// single literal, the one with the shortest list. The watches must be down when this is called.
bool InternalState::subsume_round() {
    if (!subsume || inconsistent || terminated_asynchronously(1) || clauses.empty()) return false;
    start_simplifying(profile_module::subsume, modes::subsume);
    ++simp.subsume_rounds;

    int64_t limit = INT32_MAX;
    if (read_bool(P::subsume_limited)) {
        int64_t budget = effort_budget(read_int(P::subsume_rel_eff), static_cast<int64_t>(stats.propagations),
                                       read_int(P::subsume_min_eff), read_int(P::subsume_max_eff));
        budget = std::max(budget, 2 * vars_active);
        // The visit counter runs on over all rounds, so the budget is added to its present value
        // to give an absolute bound.
        limit = budget + static_cast<int64_t>(simp.subsume_visits);
    }
    const uint64_t elim_before = stats.elim_marks;
    const auto clause_limit = static_cast<uint32_t>(read_int(P::subsume_clause_limit));
    const auto occur_limit = static_cast<size_t>(read_int(P::subsume_occur_limit));
    const auto bin_limit = static_cast<size_t>(read_int(P::subsume_bin_limit));

    const size_t lits = 2 * static_cast<size_t>(vars_capacity);
    // Asks for room for the counters and both kinds of list, each with one slot per literal, plus
    // the schedule. If it is not there the round is given up before anything has changed, but
    // profiling still has to be stopped.
    if (!bh::sys::can_reserve(lits * (sizeof(int64_t) + 2 * sizeof(std::vector<int32_t>)) +
                              clauses.size() * sizeof(Clause*))) {
        stop_simplifying(profile_module::subsume, modes::subsume);
        return false;
    }
    allocate_occurrence_counts();
    std::vector<Clause*> schedule;
    size_t candidates = 0;
    for (Clause* c : clauses) {
        if (!c || c->garbage() || c->size == 0 || c->size > clause_limit) continue;
        // Learned clauses above the glue or size bound are passed over unless they are flagged to
        // be kept.
        if (c->redundant() && !c->keep() &&
            (static_cast<int64_t>(c->glue) > keep_glue || static_cast<int64_t>(c->size) > keep_size))
            continue;
        bool assigned = false;
        uint32_t flagged = 0;
        for (const int32_t lit : *c) {
            if (values[lit]) assigned = true;
            if (vflags(lit).candidates & flags::subsume_mark) ++flagged;
        }
        // A clause is connected only if all its variables are marked, and a clause that subsumes
        // or strengthens this one uses only variables found here. With fewer than two marked
        // variables no connected clause of two or more literals can match.
        if (assigned || flagged < 2) continue;
        schedule.push_back(c);
        if (c->kind_bits & Clause::subsume_bit) ++candidates;
        for (const int32_t lit : *c) ++occurrence_counts[lit_index(lit)];
    }
    // Shorter clauses have to be connected before longer ones are checked, because a clause can
    // only be subsumed by one of at most its own size. Equal sizes keep their order.
    std::stable_sort(schedule.begin(), schedule.end(), [](const Clause* a, const Clause* b) { return a->size < b->size; });
    // The bit means that a clause still waits for its check. An interrupted round leaves it on the
    // clauses not reached, and those alone are checked next time. Once none is left, a new cycle
    // begins with every scheduled clause of more than two literals.
    if (!candidates)
        for (Clause* c : schedule)
            if (c->size > 2) c->kind_bits |= Clause::subsume_bit;

    allocate_occurrence_lists();
    binary_occurrences.assign(lits, {});
    std::vector<Clause*> shrunken;
    size_t visited = 0;
    for (; visited < schedule.size(); ++visited) {
        if (terminated_asynchronously(1) || static_cast<int64_t>(simp.subsume_visits) >= limit) break;
        Clause* c = schedule[visited];
        if (c->garbage()) continue;
        if (c->size > 2 && (c->kind_bits & Clause::subsume_bit)) {
            c->kind_bits &= static_cast<uint8_t>(~Clause::subsume_bit);
            // A subsumed clause must not be connected. A strengthened one gives -1 and goes on
            // below in its shorter form.
            if (check_subsumed(c, shrunken) > 0) continue;
        }
        // Determined after the check, since strengthening can turn three literals into two.
        // Redundant binary clauses go into the general lists, where the clause pointer needed for
        // promotion is available.
        const bool binary = c->size == 2 && !c->redundant();
        int32_t best = 0;
        size_t best_size = SIZE_MAX;
        bool all_flagged = true;
        for (const int32_t lit : *c) {
            if (!(vflags(lit).candidates & flags::subsume_mark)) all_flagged = false;
            const size_t n = binary ? binary_occurrences[lit_index(lit)].size() : occurrences[lit_index(lit)].size();
            if (n < best_size) {
                best_size = n;
                best = lit;
            }
        }
        if (!all_flagged) continue;
        if (binary) {
            // The bound is compared with the shortest list among the literals. A clause over it
            // stays unconnected: it has had its own check but will not be used against later
            // clauses.
            if (best_size > bin_limit) continue;
            // Combining both literals with best by exclusive or cancels best and leaves the
            // partner: for literals 5 and -7 with best 5 the result is -7.
            const int32_t other = c->literals[0] ^ c->literals[1] ^ best;
            binary_occurrences[lit_index(best)].push_back({other, c->id});
        } else {
            if (best_size > occur_limit) continue;
            occurrences[lit_index(best)].push_back(c);
            // Unassigned and rare literals come first, because they are the likeliest to be absent
            // from a candidate and so end a comparison early. The variable number breaks ties.
            std::sort(c->begin(), c->end(), [this](int32_t a, int32_t b) {
                const bool ua = values[a] == 0, ub = values[b] == 0;
                if (ua != ub) return ua;
                const int64_t ca = occurrence_counts[lit_index(a)], cb = occurrence_counts[lit_index(b)];
                if (ca != cb) return ca < cb;
                return lit_var(a) < lit_var(b);
            });
            c->search_pos = 2;
        }
    }
    const bool complete = visited == schedule.size();
    std::vector<Clause*>().swap(schedule);
    release_occurrence_counts();
    release_occurrence_lists();
    std::vector<std::vector<binary_occurrence>>().swap(binary_occurrences);
    // Marks are cleared only after a full pass. After an early stop they must stay, or clauses not
    // yet compared would no longer qualify in the next round.
    if (complete)
        for (int32_t v = 1; v <= max_var; ++v)
            var_flags[static_cast<size_t>(v)].candidates &= static_cast<uint8_t>(~flags::subsume_mark);
    // This has to follow the clearing above, so that the variables of shortened clauses remain
    // marked for the next round.
    for (Clause* c : shrunken) {
        if (c->garbage()) continue;
        for (const int32_t lit : *c) {
            mark_subsume(lit);
            if (c->size == 3) mark_ternary(lit);
            if (!c->redundant()) mark_block(lit);
        }
    }
    print_progress_line('s');
    stop_simplifying(profile_module::subsume, modes::subsume);
    return stats.elim_marks > elim_before;
}

// Looks for a connected clause that subsumes c or differs from it in the sign of just one literal.
// Returns 1 if c became garbage, -1 if it lost a literal and 0 if nothing was found. The first
// match ends the search, so at most one literal is removed per call.
int32_t InternalState::check_subsumed(Clause* c, std::vector<Clause*>& shrunken) {
    ++simp.subsume_checks;
    for (const int32_t lit : *c) marks[static_cast<size_t>(lit_var(lit))] = static_cast<int8_t>(lit_sign(lit));
    // Gives 1 if the literal is in c, -1 if its negation is, and 0 if the variable is absent. For
    // c = (1 -2 3) the mark of variable 2 is -1, so -2 yields 1 and 2 yields -1.
    auto mark_of = [this](int32_t lit) { return marks[static_cast<size_t>(lit_var(lit))] * lit_sign(lit); };

    Clause* subsuming = nullptr;
    int32_t subsuming_id = 0;
    int32_t remove = 0;  // literal of c to drop
    int32_t other_id = 0;
    bool subsumed = false;
    const bool strengthen = read_bool(P::subsume_strengthen);
    for (const int32_t lit : *c) {
        if (!(vflags(lit).candidates & flags::subsume_mark)) continue;
        // A connected clause sits in the list of one literal only, and that may be the very
        // literal whose sign differs from c, so both signs are searched.
        for (const int32_t g : {-lit, lit}) {
            for (const binary_occurrence& bo : binary_occurrences[lit_index(g)]) {
                const int32_t m = mark_of(bo.other);
                if (m > 0 && g == lit) {
                    subsumed = true;
                    subsuming_id = bo.id;
                } else if (m > 0 && g == -lit) {
                    if (!strengthen) continue;
                    // With c = (1 2 3) and the binary clause (-1 2), resolving on 1 gives (2 3),
                    // so 1 can go.
                    remove = lit;
                    other_id = bo.id;
                } else if (m < 0 && g == lit) {
                    if (!strengthen) continue;
                    // Here the partner is the literal with the opposite sign: (1 -2) against (1 2
                    // 3) removes 2.
                    remove = -bo.other;
                    other_id = bo.id;
                } else {
                    continue;
                }
                break;
            }
            if (subsumed || remove) break;
            for (Clause* d : occurrences[lit_index(g)]) {
                if (d->garbage()) continue;
                ++simp.subsume_visits;
                if (d->size == 2) ++simp.subsume_binary_visits;
                int32_t negated = 0;
                bool ok = true;
                // Each literal looked at moves one place back and the one
                // the check stopped at (or the last) comes to the front,
                // where the next check of d looks first.
                int32_t* const dl = d->literals;
                int32_t previous = 0;
                int32_t x = 0;
                // If (4 5 6 7) fails at 6, the literals end up as (6 4 5 7). The zero written to
                // the front in the first pass is overwritten after the loop.
                for (uint32_t k = 0; k < d->size; ++k) {
                    x = dl[k];
                    dl[k] = previous;
                    previous = x;
                    const int32_t m = mark_of(x);
                    if (m > 0) continue;
                    // One opposite literal is allowed, as it is the one to resolve on. A second
                    // one, or an absent variable, ends the comparison.
                    if (m < 0 && !negated) {
                        negated = x;
                        continue;
                    }
                    ok = false;
                    break;
                }
                dl[0] = x;
                if (!ok) continue;
                if (!negated) {
                    subsumed = true;
                    subsuming = d;
                    subsuming_id = d->id;
                    break;
                }
                if (!strengthen) continue;
                remove = -negated;
                other_id = d->id;
                break;
            }
            if (subsumed || remove) break;
        }
        if (subsumed || remove) break;
    }
    for (const int32_t lit : *c) marks[static_cast<size_t>(lit_var(lit))] = 0;

    if (subsumed) {
        (void)subsuming_id;
        ++simp.subsumed;
        ++stats.subsumed;
        if (c->redundant()) {
            ++simp.subsumed_redundant;
            ++stats.subsumed_redundant;
        } else {
            ++simp.subsumed_irredundant;
            ++stats.subsumed_irredundant;
        }
        const bool was_irredundant = !c->redundant();
        mark_garbage(c);
        // If a learned clause takes the place of an irredundant one, it must become irredundant
        // itself, or a later clean-up could drop it and lose the constraint. Binary entries need
        // no such step, since they are made from irredundant clauses only.
        if (was_irredundant && subsuming && subsuming->redundant()) {
            subsuming->kind_bits &= static_cast<uint8_t>(~Clause::redundant_bit);
            --redundant_current;
            ++irredundant_current;
            irredundant_literals += subsuming->size;
            ++simp.promoted;
        }
        return 1;
    }
    if (remove) {
        if (lrat_chains()) {
            // The order matters for unit propagation: with the remaining literals false, c forces
            // the removed literal, and then the other clause is violated.
            lrat_chain.push_back(c->id);
            lrat_chain.push_back(other_id);
        }
        strengthen_clause(c, remove);
        lrat_chain.clear();
        shrunken.push_back(c);
        return -1;
    }
    return 0;
}

// Takes lit out of c in place. The proof is told while the clause still holds all its literals,
// and the caller must have filled lrat_chain if chains are in use.
void InternalState::strengthen_clause(Clause* c, int32_t lit) {
    ++simp.strengthened;
    ++stats.strengthened;
    if (proof) {
        // The chain goes to the proof before the shortened clause is announced.
        if (lrat_chains()) {
            clause_chain& chain = proof->chain();
            chain.clear();
            for (const int32_t id : lrat_chain) chain.push_back(static_cast<uint32_t>(id));
        }
        proof->remove_literal_from_clause(*c, lit);
    }
    if (!c->redundant()) {
        mark_elim(lit);
        // One clause fewer contains lit, so clauses with the opposite literal have one resolution
        // partner fewer and may now be blocked.
        mark_block(-lit);
    }
    int32_t* const lits = c->literals;
    uint32_t j = 0;
    for (uint32_t k = 0; k < c->size; ++k)
        if (lits[k] != lit) lits[j++] = lits[k];
    // Read before shrinking, so that the comparison below can tell whether shrink_clause altered
    // the glue.
    const uint32_t glue_before = c->glue;
    const uint8_t used_before = c->used;
    shrink_clause(c, j);
    if (c->glue == glue_before)
        c->used = (used_before && c->glue <= static_cast<uint32_t>(reduce_tier2_glue)) ? 2 : 1;
    if (external) external->check_solution_on_shrunken_clause(c);
}

}  // namespace cdst
