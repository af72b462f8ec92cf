// Unit propagation over two watched literals with blocking literals,
// assignment, root units and backtracking.

#include <algorithm>

#include "framework/log.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/external/external_propagator.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace {

// Assigns l, implied by reason at l_level, above the root; assign_at_level
// takes the root level (unit ids, proof, fixed status). Kept out of line:
// inlined, it leaves the watch scan too few registers.
[[gnu::noinline]] void imply(InternalState& s, int8_t* vals, bool keep_phases, int32_t l, Clause* reason,
                             int32_t l_level) {
    // A zero level cannot take the short path below, because a root unit gets no stored reason and
    // needs its fixed status recorded by assign_at_level.
    if (!l_level) [[unlikely]] {
        s.assign_at_level(l, reason, 0, false);
        return;
    }
    const auto v = static_cast<size_t>(lit_var(l));
    var_info& vi = s.var_infos[v];
    vi.level = l_level;
    // The position is read before the push, so it equals the index the literal gets in the trail.
    vi.trail_pos = static_cast<int32_t>(s.trail.size());
    vi.reason = reason;
    vals[l] = 1;
    vals[-l] = -1;
    // During the lucky search keep_phases is false, so trial assignments leave the saved phases
    // untouched.
    if (keep_phases) s.saved_phases[v] = static_cast<int8_t>(lit_sign(l));
    s.trail.push_back(l);
    if (!s.lrat_chain.empty()) s.lrat_chain.clear();
}

}  // namespace

// Takes trail literals from propagated onwards and visits the clauses watching their negation.
// Implied literals are pushed on the same trail, so the loop runs until nothing new follows or a
// conflict is found. Returns true without a conflict. A conflict already set on entry keeps the
// loop from starting.
bool InternalState::propagate() {
    start_profiling(profile_module::propagate);
    profile_guard guard(profile_module::propagate, profiles);

    const uint64_t before = propagated;
    const bool chains = lrat_chains();
    const bool chrono = chrono_use;
    const bool keep_phases = !searching_lucky;
    const int32_t current = level();
    int8_t* const vals = values;
    // Watch lists are only appended to while propagating.
    watch_list* const wls = watches.data();
    // Kept in a local so that stores through the watch pointers cannot make
    // the compiler reload it; written back once at the end.
    Clause* confl = conflict;

    while (!confl && propagated < trail.size()) {
        // lit is the literal that has just become false, and its list holds the clauses that may
        // need another watch.
        const int32_t lit = -trail[propagated++];
        // Every assigned literal is at or below the current level, so a clause
        // with lit in it implies at lit's level if binary, and at the current
        // level if lit is there already; only otherwise are its levels read.
        const int32_t lit_level = var_infos[static_cast<size_t>(lit_var(lit))].level;
        const int32_t binary_level = chrono ? lit_level : current;
        const bool scan_levels = chrono && lit_level != current;
        watch_list& ws = wls[lit_index(lit)];
        Watch* i = ws.data();
        Watch* const end = i + ws.size();

        // Visits the watch w kept in slot, whose blocking literal is not
        // true: drop when the watch moved to another literal (or the clause
        // is garbage), stop on a conflict of a longer clause, else keep.
        enum : int { keep, drop, stop };
        auto visit = [&](Watch& slot, const Watch w, const int8_t b) __attribute__((always_inline)) -> int {
            if (w.clause_size == 2) {
                // In a binary clause the blocking literal is the whole rest of the clause, so its
                // value decides alone. A binary conflict returns keep, so the scan goes on until a
                // longer clause whose blocking literal is not true stops it. A later binary
                // conflict replaces the earlier one.
                if (b < 0) {
                    confl = w.clause;
                } else {
                    // The chain has to be gathered before the assignment, which hands it to the
                    // proof for a root unit and then clears it.
                    if (chains) [[unlikely]]
                        collect_unit_antecedents(w.blocking_literal, w.clause, false);
                    imply(*this, vals, keep_phases, w.blocking_literal, w.clause, binary_level);
                }
                return keep;
            }
            if (confl) [[unlikely]]
                return stop;
            Clause* const c = w.clause;
            if (c->garbage()) [[unlikely]]
                return drop;
            int32_t* const lits = c->literals;
            // The watched literals are the first two, so XOR with lit leaves the other one without
            // a branch. With lits 5 and -3 and lit -3 the result is 5. This holds only while lit
            // is one of the two.
            const int32_t other = lits[0] ^ lits[1] ^ lit;
            const int8_t u = vals[other];
            // The clause is satisfied by its other watch. Making that literal the blocking one
            // lets the next scan skip the clause without reading it.
            if (u > 0) {
                slot.blocking_literal = other;
                return keep;
            }
            const uint32_t size = c->size;
            uint32_t k;
            int32_t r;
            const int8_t v = find_replacement_watch(c, vals, k, r);
            // A true literal beyond the watches satisfies the clause, so it merely becomes the
            // blocking literal and the watches stay where they are.
            if (v > 0) {
                slot.blocking_literal = r;
                return keep;
            }
            // Swaps the replacement into the watched pair. For lit -3, clause 5 -3 7 8 with r = 8
            // at k = 3 becomes 5 8 7 -3, and the watch moves to the list of 8. Since r is a
            // different literal from lit, the append goes to another list and the pointers i and
            // end stay valid.
            if (v == 0) {
                lits[0] = other;
                lits[1] = r;
                lits[k] = lit;
                wls[lit_index(r)].push_back(Watch{c, lit, size});
                return drop;
            }
            // No replacement was found and both watches are false, so the clause is the conflict.
            if (u < 0) {
                confl = c;
                return stop;
            }
            if (chains) [[unlikely]]
                collect_unit_antecedents(other, c, false);
            // The implied literal belongs to the highest level among the other literals. If these
            // sit at levels 2 and 4 while the search is at 7, it is assigned at level 4 and
            // survives a later backtrack to level 4. If they are all at level 0, it becomes a root
            // unit.
            int32_t other_level = current;
            if (scan_levels) {
                other_level = 0;
                for (uint32_t m = 0; m < size; ++m) {
                    const int32_t q = lits[m];
                    if (q == other) continue;
                    const int32_t l = var_infos[static_cast<size_t>(lit_var(q))].level;
                    if (l > other_level) other_level = l;
                }
            }
            imply(*this, vals, keep_phases, other, c, other_level);
            return keep;
        };

        // In place until the first watch is dropped: kept watches are not
        // written back.
        int action = keep;
        for (; i != end; ++i) {
            const Watch w = *i;
            const int8_t b = vals[w.blocking_literal];
            if (b > 0) [[likely]]
                continue;
            action = visit(*i, w, b);
            if (action != keep) break;
        }
        // From the first dropped watch on, j is the write position and i the read position. The
        // watch is copied to j before the visit, because the visit may update the blocking literal
        // in the slot. A drop leaves j in place, so the next copy overwrites it.
        if (action == drop) {
            Watch* j = i++;
            while (i != end) {
                const Watch w = *i++;
                *j = w;
                const int8_t b = vals[w.blocking_literal];
                if (b > 0) [[likely]] {
                    ++j;
                    continue;
                }
                action = visit(*j, w, b);
                if (action == drop) continue;
                ++j;
                if (action == stop) break;
            }
            while (i != end) *j++ = *i++;
            // A stop keeps the conflicting watch and the unread tail, so the list shrinks by
            // exactly the dropped watches. Five watches with one dropped leave four.
            ws.resize(static_cast<size_t>(j - ws.data()));
        }
    }
    conflict = confl;

    // The lucky search changes neither the statistics nor the conflict count, on which the reduce,
    // restart and rephase schedules rest.
    if (!searching_lucky) {
        stats.propagations += propagated - before;
        if (!confl) {
            // no_conflict_until is the length of the trail prefix propagated without conflict.
            // After a conflict it falls back to the start of the current level.
            // save_phase_snapshots compares it with earlier records.
            no_conflict_until = propagated;
        } else {
            ++conflicts;
            if (stable_mode) ++stats.stable_conflicts;
            no_conflict_until = static_cast<uint64_t>(levels.back().trail_start);
        }
    }
    return confl == nullptr;
}

// Assigns lit, which must be unassigned, at a given level. Level 0 drops the reason, since a root
// literal is justified by its unit id. An externally given root literal is just marked fixed here
// and gets no new id or proof step.
void InternalState::assign_at_level(int32_t lit, Clause* reason, int32_t lit_level, bool external_given) {
    if (lit_level) {
        imply(*this, values, !searching_lucky, lit, reason, lit_level);
        return;
    }
    var_info& vi = var_infos[static_cast<size_t>(lit_var(lit))];
    vi.level = 0;
    vi.trail_pos = static_cast<int32_t>(trail.size());
    vi.reason = nullptr;
    if (external_given) fix_variable(lit);
    else record_root_unit(lit);
    values[lit] = 1;
    values[-lit] = -1;
    if (!searching_lucky) saved_phases[static_cast<size_t>(lit_var(lit))] = static_cast<int8_t>(lit_sign(lit));
    trail.push_back(lit);
    // Cleared last, because record_root_unit copies the chain into the proof.
    if (!lrat_chain.empty()) lrat_chain.clear();
}

// Works out the level for a literal and its reason. No reason means a root unit, whatever the
// current level is.
void InternalState::assign_literal(int32_t lit, Clause* reason) {
    // Remembers the original marker, as reason may be replaced by a clause below while the last
    // argument still depends on it.
    const Clause* const given = reason;
    // A propagator literal at or below the assumption levels gets its reason
    // clause at once.
    if (reason == external_reason && level() <= static_cast<int32_t>(assumptions.size())) {
        ++stats.external_reasons_eager;
        reason = add_external_clause(true, externalize(lit));
        if (!reason && clause_buffer.size() == 1) clause_buffer.clear();
    }
    int32_t lit_level;
    if (!reason) {
        // A null result from add_external_clause also ends here, so the literal is then treated as
        // a root unit.
        lit_level = 0;
    } else if (reason == forced_reason || reason == external_reason || !chrono_use) {
        // Marker reasons are sorted out before the loop, which walks the literals of a real
        // clause.
        lit_level = level();
    } else {
        // Takes the highest level of the other literals. When they are all at level 0 the result
        // is a root unit, even if the search is at level 5.
        lit_level = 0;
        for (const int32_t other : *reason) {
            if (other == lit) continue;
            const int32_t l = var_infos[static_cast<size_t>(lit_var(other))].level;
            if (l > lit_level) lit_level = l;
        }
    }
    assign_at_level(lit, reason, lit_level, given == external_reason);
}

// Appends the ids that justify lit when it is about to become a root unit, or in other cases if
// force is set. Does nothing unless chains are kept.
void InternalState::collect_unit_antecedents(int32_t lit, Clause* reason, bool force) {
    if (!lrat_chains()) return;
    bool root;
    if (chrono_use && reason) {
        // With chronological backtracking a clause can imply a root unit above level 0, so its own
        // literals are tested instead of the current level.
        root = true;
        for (const int32_t other : *reason) {
            if (other == lit) continue;
            if (var_infos[static_cast<size_t>(lit_var(other))].level != 0) {
                root = false;
                break;
            }
        }
    } else {
        root = level() == 0;
    }
    if (!root && !force) return;
    // A root unit without a reason has no antecedents (and no id to add).
    if (!reason) return;
    for (const int32_t other : *reason) {
        if (other == lit) continue;
        const int8_t v = values[other];
        if (v == 0) continue;
        // Multiplying by the value gives the literal that is true: for other = -4 with value -1 it
        // looks up the unit id of 4. The id of the clause itself follows after the units.
        lrat_chain.push_back(unit_ids[lit_index(other * v)]);
    }
    lrat_chain.push_back(reason->id);
}

// Gives the unit the next clause id, logs it to the proof with the chain gathered so far, and
// marks the variable fixed. The caller clears the chain afterwards. A clash with a known solution
// is logged but does not stop the assignment.
void InternalState::record_root_unit(int32_t lit) {
    if (external && external->has_solution() && external->solution_value(externalize(lit)) <= 0)
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "learned unit <%d> contradicts solution", lit);
    const int32_t id = ++last_clause_id;
    unit_ids[lit_index(lit)] = id;
    if (proof) {
        raw_clause& rc = proof->clause();
        rc.id = static_cast<uint32_t>(id);
        rc.literals.clear();
        rc.literals.push_back(externalize(lit));
        if (lrat_chains()) {
            clause_chain& chain = proof->chain();
            chain.clear();
            for (const int32_t cid : lrat_chain) chain.push_back(static_cast<uint32_t>(cid));
        }
        proof->add_derived_clause();
    }
    fix_variable(lit);
}

// Moves one variable from the active to the inactive count. It must run once per variable, or the
// counters drift.
void InternalState::fix_variable(int32_t lit) {
    if (propagator_connected && !propagator_silent && external && external->propagator) {
        const int32_t elit = externalize(lit);
        if (external->is_observed(lit_var(elit))) external->propagator->on_assignment(elit, true);
    }
    var_flags[static_cast<size_t>(lit_var(lit))].status = status_fixed;
    ++stats.fixed_total;
    ++stats.vars_fixed_now;
    ++vars_inactive;
    --vars_active;
}

// Undoes the levels above new_level, which must not exceed the current level since the frame after
// it is read. Literals of lower levels that sit late on the trail are kept.
void InternalState::backtrack_to_level(int32_t new_level) {
    if (new_level == level()) return;
    ++stats.backtracks;
    // Must come before no_conflict_until is cut below, as the snapshots measure progress by it.
    save_phase_snapshots();
    const auto start = static_cast<size_t>(levels[static_cast<size_t>(new_level) + 1].trail_start);
    if (propagator_connected && !propagator_silent && external && external->propagator) {
        external->propagator->on_backtrack(new_level);
        if (propagator_notified > start) propagator_notified = start;
    }
    // Locals, as the byte stores to the values could otherwise alias every
    // member the loop reads.
    int32_t* const lits = trail.data();
    const size_t size = trail.size();
    var_info* const infos = var_infos.data();
    int8_t* const vals = values;
    const int64_t* const stamps = bump_stamps.data();
    int32_t search_var = queue_search_var;
    int64_t search_stamp = queue_search_stamp;
    size_t kept = start;
    for (size_t i = start; i < size; ++i) {
        const int32_t lit = lits[i];
        const auto v = static_cast<size_t>(lit_var(lit));
        var_info& vi = infos[v];
        // Kept literals are moved down over the removed ones in their old order. With start 10 and
        // levels 3, 1, 3 at positions 10 to 12, the middle literal moves to position 10 and the
        // trail ends at length 11.
        if (vi.level > new_level) {
            vals[lit] = 0;
            vals[-lit] = 0;
            const auto var = static_cast<int32_t>(v);
            if (!score_heap.contains(var)) score_heap.push(var);
            // The queue search resumes from the unassigned variable with the largest stamp, so
            // freed variables with newer stamps move the search position up.
            if (stamps[v] > search_stamp) {
                search_var = var;
                search_stamp = stamps[v];
            }
        } else {
            vi.trail_pos = static_cast<int32_t>(kept);
            lits[kept++] = lit;
        }
    }
    queue_search_var = search_var;
    queue_search_stamp = search_stamp;
    const bool any_kept = kept > start;
    trail.resize(kept);
    // Going back to start makes the kept literals propagate again, because what they implied at
    // the removed levels is gone.
    if (propagated > start) propagated = start;
    if (propagated_binary > start) propagated_binary = start;
    if (no_conflict_until > start) no_conflict_until = start;
    levels.resize(static_cast<size_t>(new_level) + 1);
    // Literals kept out of order are reported to the propagator again.
    if (any_kept) notify_new_assignments();
}

// Copies the saved phases when a longer conflict-free trail prefix than the recorded one was
// reached. With a record of 120 and a prefix of 150, the copy is made and the record becomes 150.
void InternalState::save_phase_snapshots() {
    bool rephased = false;
    // The first call with a new conflict since the last rephase restarts the target record. The
    // best record restarts just after a 'B' rephase, so otherwise it spans several rephases.
    if (last_rephase_kind && conflicts > last_rephase_conflicts) {
        rephased = true;
        target_assigned = 0;
        if (last_rephase_kind == 'B') best_assigned = 0;
    }
    const auto n = static_cast<size_t>(max_var) + 1;
    if (target_assigned < no_conflict_until) {
        start_profiling(profile_module::copy);
        std::copy(saved_phases.begin() + 1, saved_phases.begin() + static_cast<std::ptrdiff_t>(n),
                  target_phases.begin() + 1);
        target_assigned = no_conflict_until;
        stop_profiling(profile_module::copy);
    }
    if (best_assigned < no_conflict_until) {
        start_profiling(profile_module::copy);
        std::copy(saved_phases.begin() + 1, saved_phases.begin() + static_cast<std::ptrdiff_t>(n),
                  best_phases.begin() + 1);
        best_assigned = no_conflict_until;
        stop_profiling(profile_module::copy);
    }
    if (rephased) {
        print_progress_line(last_rephase_kind);
        // Clearing the kind makes the reset happen once per rephase.
        last_rephase_kind = 0;
    }
}

}  // namespace cdst
