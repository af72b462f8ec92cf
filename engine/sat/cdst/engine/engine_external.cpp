// Engine side of the external propagator: assignment notices, implied
// literals with lazily fetched reasons, imported clauses and the model check
// of complete assignments.

#include <algorithm>

#include "framework/log.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/external/external_propagator.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

// Keeps a connected propagator and the solver's trail in step, moving literals between external
// and internal numbering in both directions. external_propagate reports fresh assignments, then
// pulls implied literals, then whole clauses, and the model check pulls clauses in the same way.
// Each pulled clause goes through add_external_clause, which simplifies and orders it in
// clause_buffer, and then at once through handle_external_clause, which reads what the first left
// there. Implied literals carry only the marker external_reason until
// explain_external_propagations swaps in real clauses. An empty clause shows up as inconsistent, a
// falsified one as conflict.
ExternalPropagator* InternalState::active_propagator() const noexcept {
    if (!propagator_connected || propagator_silent || !external) return nullptr;
    return external->propagator.get();
}

// Sends the propagator the part of the trail it has not seen, with propagator_notified as the
// cursor into the trail. Root-level literals are stepped over without a call, and so are variables
// that are not observed.
void InternalState::notify_new_assignments() {
    ExternalPropagator* p = active_propagator();
    if (!p) return;
    while (propagator_notified < trail.size()) {
        // The cursor moves before the callback runs, so a literal is not reported twice.
        const int32_t lit = trail[propagator_notified++];
        if (var_infos[static_cast<size_t>(lit_var(lit))].level == 0) continue;
        const int32_t elit = externalize(lit);
        if (external->is_observed(lit_var(elit))) {
            ++ext_stats.calls;
            p->on_assignment(elit, false);
        }
    }
}

// Returns true when no conflict is set. An empty imported clause sets inconsistent without a
// conflict, so that flag has to be read separately.
bool InternalState::external_propagate() {
    ExternalPropagator* p = active_propagator();
    if (conflict || !p) return conflict == nullptr;
    notify_new_assignments();
    // Runs unit propagation after a change and reports its results, so the propagator's next
    // answer rests on the current trail. False tells the loops to stop because the state is
    // already in conflict.
    auto after_change = [&]() {
        if (inconsistent || conflict) return false;
        propagate();
        if (inconsistent || conflict) return false;
        notify_new_assignments();
        return true;
    };
    for (;;) {
        ++ext_stats.calls;
        ++ext_stats.propagation_requests;
        const int32_t elit = p->cb_propagate();
        if (!elit) break;
        const int32_t ilit = external->internalize(elit);
        // A literal without an internal counterpart is ignored, and the propagator is asked again.
        if (!ilit) continue;
        const int8_t value = values[ilit];
        // An unassigned literal is taken on trust of the marker alone; its reason clause is not
        // requested yet. One that is already true matches neither branch and costs nothing more.
        if (value == 0) {
            assign_literal(ilit, external_reason);
            ++ext_stats.propagated;
            notify_new_assignments();
            if (!after_change()) break;
        } else if (value < 0) {
            ++ext_stats.falsified;
            ++ext_stats.reasons;
            // The literal is already false, so its reason is needed now: that clause is falsified
            // or forces a backtrack. Comparing levels catches a backtrack that happened without
            // handle_external_clause reporting a change.
            const int32_t levels_before = level();
            Clause* c = add_external_clause(true, elit);
            const bool changed = handle_external_clause(c) || level() != levels_before;
            if (inconsistent || conflict) break;
            if (changed && !after_change()) break;
        }
    }
    // Clauses are requested only once the propagator has no more literals to imply and the state
    // is still free of conflict.
    if (!inconsistent && !conflict) {
        for (;;) {
            ++ext_stats.calls;
            ++ext_stats.clause_requests;
            if (!p->cb_has_external_clause()) break;
            const int32_t levels_before = level();
            Clause* c = add_external_clause(false, 0);
            const bool changed = handle_external_clause(c) || level() != levels_before;
            if (inconsistent || conflict) break;
            if (changed && !after_change()) break;
        }
    }
    return conflict == nullptr;
}

// Reads one zero-terminated clause from the propagator; a nonzero propagated_elit selects the
// reason callback for that literal. A null result has several meanings: with clause_buffer empty
// the clause was satisfied, or it was empty and inconsistent is set; with one literal left in
// clause_buffer it is a unit that handle_external_clause must still assign.
Clause* InternalState::add_external_clause(bool as_reason, int32_t propagated_elit) {
    (void)as_reason;
    ExternalPropagator* p = external ? external->propagator.get() : nullptr;
    clause_buffer.clear();
    if (!p) return nullptr;
    const bool keep_original = external->check_internal && (external->check_witness || external->check_failed);
    const bool chains = lrat_chains();
    const bool collect = proof != nullptr || chains;
    std::vector<int32_t>& ext_lits = external_clause_literals;
    std::vector<int32_t>& lit_levels = external_clause_levels;
    ext_lits.clear();
    lit_levels.clear();
    original.clear();
    std::vector<int32_t> chain_vars;
    bool satisfied = false;
    size_t read = 0;
    size_t dropped = 0;
    int32_t unassigned_count = 0;
    for (;;) {
        ++ext_stats.calls;
        const int32_t x = propagated_elit ? p->cb_add_reason_clause_lit(propagated_elit) : p->cb_add_external_clause_lit();
        if (!x) break;
        ++read;
        // Literals are kept as the propagator gave them, before any simplification, and closed by
        // a 0 after the loop.
        if (keep_original) external->original_clauses.push_back(x);
        if (collect) ext_lits.push_back(x);
        const int32_t l = external->internalize(x);
        if (!l) continue;
        bool external_unit = false;
        if (chains) {
            const size_t idx = lit_index(-x);
            const int32_t uid = idx < external->ext_unit_ids.size() ? external->ext_unit_ids[idx] : 0;
            const auto v = static_cast<size_t>(lit_var(x));
            if (external->chain_marks.size() <= v) external->chain_marks.resize(v + 1, false);
            // The mark on the external variable keeps a repeated literal from putting the same
            // unit id into the chain twice. chain_vars remembers which marks to clear.
            if (uid && !external->chain_marks[v]) {
                external->chain_marks[v] = true;
                chain_vars.push_back(static_cast<int32_t>(v));
                lrat_chain.push_back(uid);
            }
            external_unit = uid != 0;
        }
        original.push_back(l);
        // Reading goes on after the clause is known to be satisfied, because the callback must be
        // drained to its closing 0 and the proof wants the full literal list.
        if (satisfied) continue;
        const auto v = static_cast<size_t>(lit_var(l));
        const int8_t m = marks[v];
        // marks holds the sign already seen for the variable. The same sign again is a duplicate
        // and is dropped; the opposite sign makes the clause a tautology, as with 4 and -4.
        if (m == lit_sign(l)) continue;
        if (m == -lit_sign(l)) {
            satisfied = true;
            continue;
        }
        marks[v] = static_cast<int8_t>(lit_sign(l));
        const int8_t value = values[l];
        const int32_t lvl = var_infos[v].level;
        // Only root-level values simplify the clause, since they cannot be undone. A literal that
        // is false at a higher level stays in.
        if (value != 0 && lvl == 0) {
            if (value > 0) {
                satisfied = true;
                continue;
            }
            ++dropped;
            // Falls back to the engine's own unit id when no external unit id was put into the
            // chain for this literal.
            if (chains && !external_unit) lrat_chain.push_back(unit_ids[lit_index(-l)]);
            continue;
        }
        if (value == 0) ++unassigned_count;
        else lit_levels.push_back(lvl);
        clause_buffer.push_back(l);
    }
    if (keep_original) external->original_clauses.push_back(0);
    int32_t id = ++last_clause_id;
    if (proof) {
        raw_clause& rc = proof->clause();
        rc.id = static_cast<uint32_t>(id);
        rc.literals.assign(ext_lits.begin(), ext_lits.end());
        proof->add_input_clause(rc);
        rc.clear();
    }
    for (const int32_t v : chain_vars) external->chain_marks[static_cast<size_t>(v)] = false;
    // original holds each internalized literal, including those dropped from clause_buffer, so
    // walking it clears every mark set above.
    for (const int32_t l : original) marks[static_cast<size_t>(lit_var(l))] = 0;
    ++ext_stats.clauses;

    if (satisfied) {
        // The clause was announced to the proof as input, so it is deleted there again when it is
        // not kept.
        if (proof) {
            raw_clause& rc = proof->clause();
            rc.id = static_cast<uint32_t>(id);
            rc.literals.assign(ext_lits.begin(), ext_lits.end());
            proof->delete_clause();
        }
        original.clear();
        clause_buffer.clear();
        lrat_chain.clear();
        return nullptr;
    }
    // Root-false literals were removed, so the stored clause differs from the input. The proof
    // derives the shorter one under a fresh id before the input is deleted, because the derivation
    // refers to it. The chain lists the unit ids first and the input clause last.
    if (dropped) {
        external->check_solution_on_learned_clause();
        if (proof) {
            const int32_t fresh = ++last_clause_id;
            if (chains) {
                lrat_chain.push_back(id);
                proof->add_derived_clause_from_literals_with_chain(static_cast<uint32_t>(fresh), clause_buffer,
                                                                   lrat_chain);
            } else {
                proof->add_derived_clause_from_literals(static_cast<uint32_t>(fresh), clause_buffer);
            }
            raw_clause& rc = proof->clause();
            rc.id = static_cast<uint32_t>(id);
            rc.literals.assign(ext_lits.begin(), ext_lits.end());
            proof->delete_clause();
            id = fresh;
        }
    }
    original.clear();
    lrat_chain.clear();
    if (clause_buffer.empty()) {
        if (read > 0)
            BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "falsified clause is learnt from external propagator");
        ++ext_stats.conflicts;
        inconsistent = true;
        empty_clause_id = static_cast<uint32_t>(id);
        return nullptr;
    }
    if (clause_buffer.size() == 1) {
        // The literal stays in clause_buffer on purpose: its size of 1 is how callers recognise a
        // unit.
        unit_ids[lit_index(clause_buffer[0])] = id;
        return nullptr;
    }
    std::sort(lit_levels.begin(), lit_levels.end());
    const auto distinct = std::unique(lit_levels.begin(), lit_levels.end()) - lit_levels.begin();
    // Glue counts distinct decision levels, with each unassigned literal as a level of its own.
    // Two unassigned literals plus assigned ones at levels 3, 3 and 5 give 2 + 2 = 4.
    const int32_t glue = unassigned_count + static_cast<int32_t>(distinct);
    // The first two literals become the watches, so the best candidates must be there before the
    // clause is built. With literals false at 5, unassigned and false at 7, the order starts with
    // the unassigned one, then the one at level 7.
    move_best_literal_to(0);
    move_best_literal_to(1);
    Clause* c = new_clause(false, glue);
    c->id = id;
    // The clause takes the id already given to the proof, so the counter is stepped back to leave
    // no gap.
    --last_clause_id;
    watch_clause(c);
    clause_buffer.clear();
    return c;
}

// Selects among the literals from position onward only, so filling position 0 and then 1 yields
// the two best in order. A position past the end does nothing.
void InternalState::move_best_literal_to(size_t position) {
    if (position >= clause_buffer.size()) return;
    // Rank: true (lower level better) > unassigned > false (higher level better).
    auto better = [&](int32_t a, int32_t b) {
        const int8_t va = values[a], vb = values[b];
        const int32_t la = vinfo(a).level, lb = vinfo(b).level;
        if (va > 0) return vb <= 0 || la < lb;
        if (vb > 0) return false;
        if (va == 0) return vb < 0;
        if (vb == 0) return false;
        return la > lb;
    };
    size_t best = position;
    for (size_t i = position + 1; i < clause_buffer.size(); ++i)
        if (better(clause_buffer[i], clause_buffer[best])) best = i;
    std::swap(clause_buffer[position], clause_buffer[best]);
}

// Relies on the order set by move_best_literal_to: if the second literal is false, so are those
// after it, at the same or lower levels. Looking at two literals is therefore enough to tell a
// conflict from a unit. Returns true when the trail or level was changed.
bool InternalState::handle_external_clause(Clause* c) {
    if (!c) {
        if (clause_buffer.size() != 1) return false;
        ++ext_stats.units;
        const int32_t lit = clause_buffer[0];
        clause_buffer.clear();
        // A unit holds at the root, so the search returns there before assigning it.
        if (level() != 0) backtrack_to_level(0);
        if (values[lit] == 0) add_original_unit(last_clause_id, lit);
        return true;
    }
    const int32_t l0 = c->literals[0];
    const int32_t l1 = c->literals[1];
    if (values[l0] < 0 && values[l1] < 0) {
        bool changed = false;
        if (!chrono_use) {
            // The first literal has the highest level among the false ones, so this is the lowest
            // level at which the whole clause is still falsified. With chronological backtracking
            // in use the level is left alone.
            const int32_t target = vinfo(l0).level;
            if (target != level()) {
                backtrack_to_level(target);
                changed = true;
            }
        }
        ++ext_stats.conflicts;
        conflict = c;
        return changed;
    }
    if (values[l0] == 0 && values[l1] < 0) {
        if (!chrono_use) {
            // The clause became unit at the level of its second literal; going back there assigns
            // the first literal as early as possible.
            const int32_t target = vinfo(l1).level;
            if (target != level()) backtrack_to_level(target);
        }
        assign_literal(l0, c);
        notify_new_assignments();
        return true;
    }
    return false;
}

// Replaces external_reason by real clauses among the literals of one reason, leaving out skip, the
// literal it implies. Marks each antecedent that has a reason of its own and counts it in open;
// decisions and root literals are not marked.
void InternalState::explain_reason(int32_t skip, Clause* reason, int32_t& open) {
    for (const int32_t other : *reason) {
        if (other == skip) continue;
        if (vflags(other).analysis & flags::seen) continue;
        if (vinfo(other).level <= 0) continue;
        if (vinfo(other).reason == external_reason) {
            ++ext_stats.reasons;
            // The literals in a reason are false, so the one the propagator implied is the
            // negation.
            Clause* r = add_external_clause(true, externalize(-other));
            // The import may grow the variable tables: look the entry up again.
            var_info& vi = vinfo(other);
            if (r) {
                vi.reason = r;
            } else {
                if (inconsistent) return;
                // No clause came back and the state is not inconsistent, so the literal is treated
                // as a root fact: it loses its reason and moves to level 0.
                if (clause_buffer.size() == 1) clause_buffer.clear();
                vi.level = 0;
                vi.reason = nullptr;
                fix_variable(-other);
            }
        }
        const var_info& vi = vinfo(other);
        if (vi.level > 0 && vi.reason) {
            vflags(other).analysis |= flags::seen;
            ++open;
        }
    }
}

// Starts from the conflict and works in two passes. The first walks the trail backwards and
// fetches reasons; the second goes forwards and corrects levels. Without a conflict it does
// nothing.
void InternalState::explain_external_propagations() {
    if (!conflict) return;
    int32_t open = 0;
    explain_reason(0, conflict, open);
    std::vector<int32_t>& stack = explain_stack;
    stack.clear();
    size_t i = trail.size();
    // Antecedents stand earlier on the trail than what they imply, so one backward walk meets each
    // marked literal after all its uses. open counts marked literals not yet visited, which lets
    // the walk end early.
    while (open > 0 && i > 0 && !inconsistent) {
        const int32_t lit = trail[--i];
        if (!(vflags(lit).analysis & flags::seen)) continue;
        stack.push_back(lit);
        var_info& vi = vinfo(lit);
        if (vi.level > 0 && vi.reason) {
            --open;
            explain_reason(lit, vi.reason, open);
        }
    }
    const bool chains = lrat_chains();
    // The stack gives back the earliest literal first, so the levels of antecedents are already
    // corrected when a later literal takes their maximum.
    while (!stack.empty()) {
        const int32_t lit = stack.back();
        stack.pop_back();
        var_info& vi = vinfo(lit);
        Clause* r = vi.reason;
        if (r && !is_marker(r) && !inconsistent) {
            int32_t highest = 0;
            for (const int32_t other : *r)
                if (other != lit) highest = std::max(highest, vinfo(other).level);
            // Antecedents all at the root make the literal a root unit. It is recorded with its
            // chain, unit ids before the reason clause, and then needs no reason.
            if (vi.level > 0 && highest == 0) {
                if (chains) {
                    for (const int32_t other : *r) {
                        if (other == lit || values[other] == 0) continue;
                        lrat_chain.push_back(unit_ids[lit_index(-other)]);
                    }
                    lrat_chain.push_back(r->id);
                }
                record_root_unit(lit);
                lrat_chain.clear();
                vi.reason = nullptr;
            }
            // A literal implied late may depend on older levels only: with antecedents at 2 and 4,
            // one assigned at level 6 moves to 4.
            vi.level = highest;
        }
        vflags(lit).analysis &= static_cast<uint8_t>(~flags::seen);
    }
    if (open > 0) {
        // Stopped early: no seen mark may survive.
        for (size_t k = 0; k < i; ++k) vflags(trail[k]).analysis &= static_cast<uint8_t>(~flags::seen);
    }
}

// Returns true when no conflict stands, which also covers an incomplete assignment after a
// backtrack and an imported empty clause. The propagator is consulted here even when
// propagator_silent is set.
bool InternalState::check_model_with_propagator() {
    if (!propagator_connected || !external || !external->propagator) return true;
    ExternalPropagator* p = external->propagator.get();
    for (;;) {
        notify_new_assignments();
        if (!assignment_complete()) break;
        ++ext_stats.model_checks;
        external->extended = false;
        external->extend();
        bh::bh_vector<int> model;
        // The bound keeps the loop inside both the variable range and observed_bits. With 1 true,
        // 3 false and 2 not observed, the model is 1, -3.
        const int32_t top = std::min<int32_t>(external->max_var, static_cast<int32_t>(external->observed_bits.size()) - 1);
        for (int32_t v = 1; v <= top; ++v)
            if (external->is_observed(v)) model.push_back(external->model_value(v) > 0 ? v : -v);
        ++ext_stats.calls;
        if (p->check_model(model)) break;
        bool imported = false;
        bool changed = false;
        const size_t trail_before = trail.size();
        for (;;) {
            ++ext_stats.calls;
            ++ext_stats.clause_requests;
            if (!p->cb_has_external_clause()) break;
            const int32_t levels_before = level();
            Clause* c = add_external_clause(false, 0);
            imported = true;
            changed = handle_external_clause(c) || level() != levels_before;
            if (inconsistent) return conflict == nullptr;
            // The first clause that moves the trail ends the import, because the model just
            // checked no longer stands.
            if (conflict || changed) break;
        }
        if (conflict || inconsistent) break;
        // Another round when a clause came in or the trail moved: a clause
        // that changed nothing still asks for the model to be checked again.
        // A rejection without clauses leaves the model standing.
        if (!changed && trail.size() == trail_before) {
            if (!imported) break;
            // The same model goes back to the propagator: a propagator that
            // keeps rejecting it with satisfied clauses is stopped by the
            // search's own limits and termination checks.
            if (search_limits_hit()) {
                model_check_stop = static_cast<int32_t>(bh::result_status::unknown);
                break;
            }
            if (terminated_asynchronously(1)) {
                model_check_stop = static_cast<int32_t>(bh::result_status::timeout);
                break;
            }
        }
    }
    if (conflict && !inconsistent) {
        // With chronological backtracking the conflict was set without leaving the current level,
        // so the return to its level happens here.
        const int32_t target = vinfo(conflict->literals[0]).level;
        if (target != level()) backtrack_to_level(target);
    }
    return conflict == nullptr;
}

// Takes back one observation. Unless the variable is fixed at the root, the search first returns
// to level 0.
void InternalState::unobserve_variable(int32_t ilit) {
    const auto v = static_cast<size_t>(lit_var(ilit));
    const bool root_fixed = values[ilit] != 0 && var_infos[v].level == 0;
    if (!root_fixed && level() != 0) backtrack_to_level(0);
    if (observed_counts.size() <= v) return;
    int32_t& count = observed_counts[v];
    if (var_flags[v].status == status_fixed) count = 0;
    else if (count != -1 && count > 0) --count;
}

}  // namespace cdst
