// Bounded variable elimination: the phase, its rounds and schedule, the
// elimination of one variable and eager backward subsumption.

#include "sat/cdst/engine/elim.h"

#include <algorithm>
#include <cmath>

#include "framework/memory_check.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace P = cdst::params;

// ---- schedule ----

int64_t elim_schedule::score(int32_t v) const noexcept {
    // A smaller score means an earlier try. When one sign does not occur the score is zero or
    // negative, so such variables come before the others, the ones with more clauses first. With
    // both weights 1, counts 2 and 3 give 6 + 5 = 11, while counts 0 and 4 give -4.
    const int64_t p = s_->occurrence_counts[lit_index(v)];
    const int64_t n = s_->occurrence_counts[lit_index(-v)];
    if (p == 0) return -n;
    if (n == 0) return -p;
    return static_cast<int64_t>(s_->elim_prod) * p * n + static_cast<int64_t>(s_->elim_sum) * (p + n);
}

// Ties are broken by variable number, so the order is total and the schedule does not depend on
// insertion order.
bool elim_schedule::less(uint32_t a, uint32_t b) const noexcept {
    const int64_t sa = score(static_cast<int32_t>(a)), sb = score(static_cast<int32_t>(b));
    if (sa != sb) return sa < sb;
    return a < b;
}

// Parents move down into the hole and v is written once at the end; pos_ is updated with each move
// so that it keeps matching heap_.
void elim_schedule::sift_up(size_t i) {
    const uint32_t v = heap_[i];
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        const uint32_t u = heap_[parent];
        if (!less(v, u)) break;
        heap_[i] = u;
        pos_[u] = static_cast<uint32_t>(i);
        i = parent;
    }
    heap_[i] = v;
    pos_[v] = static_cast<uint32_t>(i);
}

void elim_schedule::sift_down(size_t i) {
    const uint32_t v = heap_[i];
    const size_t n = heap_.size();
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && less(heap_[child + 1], heap_[child])) ++child;
        if (!less(heap_[child], v)) break;
        heap_[i] = heap_[child];
        pos_[heap_[i]] = static_cast<uint32_t>(i);
        i = child;
    }
    heap_[i] = v;
    pos_[v] = static_cast<uint32_t>(i);
}

// A position of UINT32_MAX marks a variable outside the heap. Pushing one that is already inside
// does nothing, not even a reordering; that is left to update.
void elim_schedule::push(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    if (pos_.size() <= u) pos_.resize(u + 1, UINT32_MAX);
    if (pos_[u] != UINT32_MAX) return;
    heap_.push_back(u);
    pos_[u] = static_cast<uint32_t>(heap_.size() - 1);
    sift_up(heap_.size() - 1);
}

// The heap must not be empty. The last entry fills the hole at the root and sinks to its place.
int32_t elim_schedule::pop_top() {
    const uint32_t top = heap_.front();
    const uint32_t last = heap_.back();
    heap_.pop_back();
    pos_[top] = UINT32_MAX;
    if (!heap_.empty() && last != top) {
        heap_[0] = last;
        pos_[last] = 0;
        sift_down(0);
    }
    return static_cast<int32_t>(top);
}

// Scores are computed from occurrence_counts on demand and not stored, so this must follow a
// change of the counts of a scheduled variable. The count may have moved either way, so both
// directions are tried, and the position is read again because sift_up may have changed it.
void elim_schedule::update(int32_t v) {
    if (!contains(v)) return;
    const size_t i = pos_[static_cast<size_t>(v)];
    sift_up(i);
    sift_down(pos_[static_cast<size_t>(v)]);
}

void elim_schedule::clear() {
    for (const uint32_t v : heap_) pos_[v] = UINT32_MAX;
    heap_.clear();
}

ElimWorkspace::~ElimWorkspace() {
    // Clauses still queued are alive: collection runs only on an empty queue.
    while (!backward_queue.empty()) {
        // The clauses outlive this workspace, and a bit left set would keep them out of the queue
        // of the next round.
        backward_queue.front()->state_bits &= static_cast<uint8_t>(~Clause::backward_queued);
        backward_queue.pop_front();
    }
}

// The state bit keeps a clause from being queued twice; it is cleared when the clause is taken
// out.
void ElimWorkspace::queue_backward_clause(Clause* c) {
    if (!backward || (c->state_bits & Clause::backward_queued)) return;
    c->state_bits |= Clause::backward_queued;
    backward_queue.push_back(c);
}

// ---- schedule maintenance ----

void InternalState::elim_add_clause(ElimWorkspace& ws, Clause* c) {
    for (const int32_t lit : *c) {
        if (vflags(lit).status != status_active) continue;
        occurrences[lit_index(lit)].push_back(c);
        // Frozen variables appear in the occurrence lists, which subsumption reads, but they are
        // not scheduled and need no score.
        if (frozen_counts[static_cast<size_t>(lit_var(lit))]) continue;
        ++occurrence_counts[lit_index(lit)];
        // This is an update and not a push: additional clauses make a variable harder to
        // eliminate, so one already tried is not scheduled again.
        ws.schedule.update(lit_var(lit));
    }
}

// Fewer occurrences can make an elimination affordable that was refused before, so a variable
// already popped goes back into the schedule.
void InternalState::elim_remove_literal(ElimWorkspace& ws, int32_t lit) {
    const int32_t v = lit_var(lit);
    if (vflags(lit).status != status_active || frozen_counts[static_cast<size_t>(v)]) return;
    --occurrence_counts[lit_index(lit)];
    if (ws.schedule.contains(v)) ws.schedule.update(v);
    else ws.schedule.push(v);
}

// The literal in except is left out of the bookkeeping, for instance the pivot being eliminated.
// Literals are nonzero, so passing 0 skips none.
void InternalState::elim_remove_clause(ElimWorkspace& ws, Clause* c, int32_t except) {
    for (const int32_t lit : *c)
        if (lit != except) elim_remove_literal(ws, lit);
}

// Redundant clauses are not entered in the occurrence lists by elim_round, so removing a variable
// does not reach them. This sweep drops those that still mention an eliminated or pure variable.
void InternalState::drop_redundant_with_eliminated() {
    for (Clause* c : clauses) {
        if (!c || c->garbage() || !c->redundant()) continue;
        for (const int32_t lit : *c) {
            const uint8_t st = vflags(lit).status;
            if (st == status_eliminated || st == status_pure) {
                mark_garbage(c);
                break;
            }
        }
    }
}

// ---- the phase ----

void InternalState::elim(bool update_limits) {
    if (inconsistent) return;
    // Elimination changes the formula itself, so it works at the root level with units fully
    // propagated.
    if (level()) backtrack_to_level(0);
    if (!propagate()) {
        learn_empty_clause();
        conflict = nullptr;
        return;
    }
    ++simp.elim_phases;
    // No subsumption phase has run since the last elimination round, so one runs first to shrink
    // the clauses that would be resolved.
    if (simp.subsume_phases == last_elim_subsume_phases) subsume_step(update_limits);
    if (inconsistent) return;
    // Stopped meanwhile: the watches are connected again, and taking them down and up once more for
    // no round costs seconds on large formulas.
    if (terminated_asynchronously(1)) return;
    // The rounds work on full occurrence lists. The watches stay down until the loop ends and are
    // then built again.
    reset_watches();

    bool completed = false;
    for (int32_t round = 1;; ++round) {
        if (completed) {
            ++simp.elim_completed;
            break;
        }
        if (terminated_asynchronously(1)) break;
        bool round_completed = false;
        elim_round(round_completed);
        if (!round_completed || round >= elim_rounds) break;
        // The steps are tried in this order, and a later one runs only when the earlier ones found
        // nothing. If one of them changes the formula, another round may pay off; if none does,
        // elimination is complete at the current bound.
        if (!subsume_round() && !blocked_clause_round() && !elim_cover_step()) completed = true;
        if (inconsistent) {
            if (completed) ++simp.elim_completed;
            break;
        }
    }

    init_watches();
    connect_watches(false);
    // Units found while the watches were down are still unpropagated on the trail and can be
    // handled now that the clauses are connected.
    if (!inconsistent && propagated < trail.size() && !propagate()) {
        learn_empty_clause();
        conflict = nullptr;
    }
    // Elimination is exhausted at this bound, so more additional clauses per variable are allowed
    // next time: a negative bound goes to 0, then 1, 2, 4, 8 and so on up to elim_bound_max.
    // Active variables are marked again, because a refusal under the old bound says nothing about
    // the new one.
    if (completed && elim_bound < elim_bound_max) {
        if (elim_bound < 0) elim_bound = 0;
        else if (elim_bound == 0) elim_bound = 1;
        else elim_bound = std::min<int64_t>(2 * elim_bound, elim_bound_max);
        for (int32_t v = 1; v <= max_var; ++v)
            if (var_flags[static_cast<size_t>(v)].status == status_active) mark_elim(v);
        print_progress_line('^');
    }
    if (update_limits) {
        // The distance to the next phase grows with the number of phases already run.
        const double delta = static_cast<double>(elim_interval) * static_cast<double>(simp.elim_phases + 1);
        next_elim = static_cast<int64_t>(conflicts) + scale(delta);
        last_elim_fixed = static_cast<int64_t>(stats.fixed_total);
    }
}

// Runs covered clause elimination when it is on; true when it removed clauses.
bool InternalState::elim_cover_step() {
    if (!cover_use || inconsistent || terminated_asynchronously(1) || irredundant_current <= 0 ||
        read_bool(P::restore_flush))
        return false;
    start_simplifying(profile_module::cover, modes::cover);
    ++simp.cover_rounds;
    // Pending units need watches to propagate, so these are connected for a moment and taken down
    // again for the rest of the phase.
    if (propagated < trail.size()) {
        init_watches();
        connect_watches(false);
        if (!propagate()) {
            learn_empty_clause();
            conflict = nullptr;
        }
        clear_watches();
        reset_watches();
    }
    const int64_t removed = inconsistent ? 0 : covered_clause_round();
    stop_simplifying(profile_module::cover, modes::cover);
    print_progress_line('c');
    return removed > 0;
}

// Builds counts, schedule and occurrence lists, then eliminates variables until the schedule is
// empty or the effort is spent. Returns the number of eliminated variables; completed becomes true
// only if the schedule ran empty.
int64_t InternalState::elim_round(bool& completed) {
    completed = false;
    start_simplifying(profile_module::elim, modes::elim);
    ++simp.elim_rounds;
    last_elim_marks = static_cast<int64_t>(stats.elim_marks);

    int64_t limit = INT32_MAX;
    if (elim_limited) {
        int64_t budget = effort_budget(elim_rel_eff, static_cast<int64_t>(stats.propagations), elim_min_eff, elim_max_eff);
        // Grants at least two resolutions per active variable, however small the computed budget
        // is.
        budget = std::max(budget, 2 * vars_active);
        // The counter runs on across rounds, so the limit is an absolute value: a budget of 1000
        // with 5000 resolutions done stops the round past 6000.
        limit = budget + static_cast<int64_t>(simp.elim_resolutions);
    }

    const size_t lits = 2 * static_cast<size_t>(vars_capacity);
    // On refusal completed is still false, which also ends the loop in elim.
    if (!bh::sys::can_reserve(lits * (sizeof(int64_t) + sizeof(std::vector<Clause*>)) +
                              clauses.size() * 3 * sizeof(Clause*))) {
        stop_simplifying(profile_module::elim, modes::elim);
        return 0;
    }
    allocate_occurrence_counts();
    for (Clause* c : clauses) {
        if (!c || c->garbage() || c->redundant()) continue;
        bool satisfied = false, falsified = false;
        for (const int32_t lit : *c) {
            if (values[lit] > 0) satisfied = true;
            else if (values[lit] < 0) falsified = true;
        }
        if (satisfied) {
            mark_garbage(c);
            continue;
        }
        for (const int32_t lit : *c) {
            if (vflags(lit).status != status_active) continue;
            ++occurrence_counts[lit_index(lit)];
            // A false literal makes the clause effectively shorter, so its active variables become
            // candidates for another try.
            if (falsified) mark_elim(lit);
        }
    }

    allocate_occurrence_lists();
    int64_t eliminated = 0;
    std::vector<instantiation_candidate> instantiation_candidates;
    {
        // The workspace lives in its own block so that its destructor, which touches queued
        // clauses, runs before the occurrence data is released below.
        ElimWorkspace ws(this);
        for (int32_t v = 1; v <= max_var; ++v) {
            var_flag_bytes& f = var_flags[static_cast<size_t>(v)];
            if (f.status != status_active || frozen_counts[static_cast<size_t>(v)]) continue;
            if (!(f.candidates & flags::elim_mark)) continue;
            // The mark is consumed here; a variable marked again later becomes a candidate for a
            // following round.
            f.candidates &= static_cast<uint8_t>(~flags::elim_mark);
            ws.schedule.push(v);
        }
        for (Clause* c : clauses) {
            if (!c || c->garbage() || c->redundant()) continue;
            for (const int32_t lit : *c)
                if (vflags(lit).status == status_active) occurrences[lit_index(lit)].push_back(c);
        }
        const int64_t eliminated_before = vars_eliminated;
        const int64_t literals_before = irredundant_literals;
        while (!inconsistent && !terminated_asynchronously(1) &&
               static_cast<int64_t>(simp.elim_resolutions) <= limit && !ws.schedule.empty()) {
            const int32_t v = ws.schedule.pop_top();
            // The variable is tried now, so a mark set while it waited in the schedule has served
            // its purpose.
            var_flags[static_cast<size_t>(v)].candidates &= static_cast<uint8_t>(~flags::elim_mark);
            eliminate_variable(ws, v);
            // The threshold is two thirds of the irredundant literals counted before the loop,
            // plus a fixed allowance. For 3000000 literals it is 2000000 + 1048576 = 3048576, so
            // small formulas are not collected after every few eliminations.
            if (garbage_literals > (2 * literals_before) / 3 + 1048576) {
                // The queue and the gate list are empty here.
                drop_redundant_with_eliminated();
                if (inconsistent) break;
                ++simp.elim_gc;
                collect_garbage_clauses();
            }
        }
        completed = ws.schedule.empty();
        ws.schedule.clear();
        if (instantiate && !inconsistent && !terminated_asynchronously(1))
            gather_instantiation_candidates(instantiation_candidates);
        eliminated = vars_eliminated - eliminated_before;
    }
    release_occurrence_lists();
    release_occurrence_counts();
    if (!inconsistent) drop_redundant_with_eliminated();
    last_elim_subsume_phases = simp.subsume_phases;
    print_progress_line('e');
    stop_simplifying(profile_module::elim, modes::elim);
    instantiation_phase(instantiation_candidates);
    return eliminated;
}

// ---- one variable ----

void InternalState::eliminate_variable(ElimWorkspace& ws, int32_t lit) {
    const int32_t v = lit_var(lit);
    if (var_flags[static_cast<size_t>(v)].status != status_active) return;
    const size_t p = flush_occurrence_list(v);
    const size_t n = flush_occurrence_list(-v);
    ws.backward = read_bool(P::elim_backward);
    const bool pure = p == 0 || n == 0;
    // A pure variable passes whatever its count, because it has no resolvents. Otherwise the
    // longer side decides, since the work grows with the product of both.
    if (!pure && std::max(p, n) > static_cast<size_t>(elim_occur_limit)) return;
    // The pivot is the sign with fewer occurrences, which puts the shorter list in the outer loop
    // of the resolution.
    const int32_t pivot = p <= n ? v : -v;
    // Short clauses are resolved first, and the stable sort keeps clauses of equal size in their
    // order.
    auto by_size = [](const Clause* a, const Clause* b) { return a->size < b->size; };
    std::stable_sort(occurrences[lit_index(v)].begin(), occurrences[lit_index(v)].end(), by_size);
    std::stable_sort(occurrences[lit_index(-v)].begin(), occurrences[lit_index(-v)].end(), by_size);

    if (!pure && read_bool(P::elim_substitut) && !inconsistent && !values[pivot]) {
        detect_equivalence_gate(ws, pivot);
        detect_and_gate(ws, pivot);
        detect_and_gate(ws, -pivot);
        detect_ite_gate(ws, pivot);
        detect_xor_gate(ws, pivot);
    }
    // A dry run counts the resolvents first, and only a bounded result leads to clauses being
    // added. It may itself find units or shorten clauses, even if the variable is then kept.
    if (!inconsistent && !values[pivot] && resolvents_bounded(ws, pivot)) {
        add_resolvents(ws, pivot);
        // The original clauses go only after the resolvents exist, because the proof steps of the
        // resolvents cite them.
        if (!inconsistent) remove_eliminated_clauses(ws, pivot);
        var_flag_bytes& f = var_flags[static_cast<size_t>(v)];
        if (!inconsistent && f.status == status_active) {
            f.status = status_eliminated;
            ++vars_eliminated;
            ++simp.elim_eliminated;
            --vars_active;
            ++vars_inactive;
        }
    }
    // Gate bits describe the gate of this pivot alone and would mislead the pair filter for the
    // next variable.
    for (Clause* c : ws.gate_clauses) c->state_bits &= static_cast<uint8_t>(~Clause::gate_bit);
    ws.gate_clauses.clear();

    if (ws.backward) {
        start_profiling(profile_module::backward);
        // Strengthening a clause can queue it again, so this runs until nothing is left. The
        // garbage collection in elim_round relies on the queue being empty between variables.
        while (!inconsistent && !ws.backward_queue.empty()) {
            Clause* c = ws.backward_queue.front();
            ws.backward_queue.pop_front();
            c->state_bits &= static_cast<uint8_t>(~Clause::backward_queued);
            backward_simplify_clause(ws, c);
        }
        stop_profiling(profile_module::backward);
    }
}

// With a gate, only pairs of one gate clause and one other clause are resolved. For x = a and b,
// the clause (x or c) meets (-x or a) and (-x or b), but not another clause outside the gate,
// since that resolvent is implied by the others.
static bool gate_pair_allowed(bool gates, const Clause* c, const Clause* d) {
    if (!gates) return true;
    return ((c->state_bits & Clause::gate_bit) != 0) != ((d->state_bits & Clause::gate_bit) != 0);
}

bool InternalState::resolvents_bounded(ElimWorkspace& ws, int32_t pivot) {
    ++simp.elim_tried;
    const std::vector<Clause*>& ps = occurrences[lit_index(pivot)];
    const std::vector<Clause*>& ns = occurrences[lit_index(-pivot)];
    const int64_t p = static_cast<int64_t>(ps.size()), n = static_cast<int64_t>(ns.size());
    // A variable with an empty side gives no resolvents, so its removal is refused only while the
    // bound is negative.
    if (!p || !n) return elim_bound >= 0;
    // Elimination may replace p + n clauses by at most this many. With 3 and 4 occurrences and
    // elim_bound 0, seven resolvents are accepted and the eighth ends the attempt.
    const int64_t bound = p + n + elim_bound;
    const bool gates = !ws.gate_clauses.empty();
    int64_t k = 0;
    // Indexed loops: on-the-fly steps may append to these lists.
    for (size_t i = 0; i < ps.size(); ++i) {
        Clause* c = ps[i];
        if (c->garbage()) continue;
        for (size_t j = 0; j < ns.size(); ++j) {
            Clause* d = ns[j];
            if (d->garbage()) continue;
            // resolve_pair may have discarded or replaced c while handling the previous d.
            if (c->garbage()) break;
            if (!gate_pair_allowed(gates, c, d)) continue;
            ++simp.elim_resolutions;
            if (resolve_pair(ws, c, pivot, d, true)) {
                ++k;
                const size_t size = clause_buffer.size();
                clause_buffer.clear();
                if (size > static_cast<size_t>(elim_clause_limit) || k > bound) return false;
            } else if (inconsistent || values[pivot]) {
                // The pivot got a value or the formula was refuted, so there is nothing left to
                // eliminate.
                return false;
            }
        }
    }
    return true;
}

// Resolves c and d on pivot and returns true only when a proper resolvent of at least two literals
// remains in clause_buffer. Satisfied parents, tautologies, units, the empty clause and resolvents
// that shorten a parent are dealt with here and give false. The dry run passes propagate_units
// true; add_resolvents passes false and gets the proof chain in lrat_chain.
bool InternalState::resolve_pair(ElimWorkspace& ws, Clause* c, int32_t pivot, Clause* d, bool propagate_units) {
    if (c->garbage() || d->garbage()) return false;
    clause_buffer.clear();
    lrat_chain.clear();
    Clause* r = c;
    Clause* o = d;
    int32_t q = pivot;
    // r is the shorter clause and the one whose literals are marked. q is the pivot as it occurs
    // in r, so o contains -q.
    if (d->size < c->size) {
        r = d;
        o = c;
        q = -pivot;
    }
    const bool chains = lrat_chains();
    auto add_unit = [&](int32_t lit) {
        var_flag_bytes& f = vflags(lit);
        // Both parents may contain the same false literal; the seen bit puts its unit into the
        // chain once.
        if (f.analysis & flags::seen) return;
        f.analysis |= flags::seen;
        analyzed.push_back(lit);
        lrat_chain.push_back(unit_ids[lit_index(-lit)]);
    };
    auto clear_seen = [&]() {
        for (const int32_t l : analyzed) vflags(l).analysis &= static_cast<uint8_t>(~flags::seen);
        analyzed.clear();
    };
    auto unmark = [&]() {
        for (const int32_t l : clause_buffer) marks[static_cast<size_t>(lit_var(l))] = 0;
    };
    // size_r and size_o count the pivot and the literals that are not false, so the comparison
    // with the resolvent below ignores root-false literals.
    uint32_t size_r = 0;
    for (const int32_t lit : *r) {
        if (lit == q) {
            ++size_r;
            continue;
        }
        const int8_t val = values[lit];
        if (val > 0) {
            // Marks and seen bits are shared with other methods, so this early exit must undo them
            // before the buffer is emptied.
            unmark();
            clause_buffer.clear();
            lrat_chain.clear();
            clear_seen();
            elim_remove_clause(ws, r, lit);
            mark_garbage(r);
            return false;
        }
        if (val < 0) {
            if (chains) add_unit(lit);
            continue;
        }
        marks[static_cast<size_t>(lit_var(lit))] = static_cast<int8_t>(lit_sign(lit));
        clause_buffer.push_back(lit);
        ++size_r;
    }
    int32_t satisfied = 0;
    bool tautology = false;
    uint32_t size_o = 0;
    for (const int32_t lit : *o) {
        if (lit == -q) {
            ++size_o;
            continue;
        }
        const int8_t val = values[lit];
        if (val > 0) {
            satisfied = lit;
            break;
        }
        if (val < 0) {
            if (chains) add_unit(lit);
            continue;
        }
        ++size_o;
        const int8_t m = marks[static_cast<size_t>(lit_var(lit))];
        // The product is 1 if r has the same literal, which then must not be added twice, -1 if r
        // has its negation, and 0 if the variable is new. With -7 in r and 7 in o it is -1 * 1 =
        // -1, a tautology.
        const int32_t signed_mark = m * lit_sign(lit);
        if (signed_mark < 0) {
            tautology = true;
            break;
        }
        if (signed_mark > 0) continue;
        clause_buffer.push_back(lit);
    }
    unmark();
    clear_seen();
    if (chains) {
        // With the resolvent assumed false, the units come first, then o leaves just -q open, and
        // r is falsified by it. A checker needs this order.
        lrat_chain.push_back(o->id);
        lrat_chain.push_back(r->id);
    }
    const size_t m = clause_buffer.size();
    if (satisfied) {
        elim_remove_clause(ws, o, satisfied);
        mark_garbage(o);
        clause_buffer.clear();
        lrat_chain.clear();
        return false;
    }
    if (tautology) {
        clause_buffer.clear();
        lrat_chain.clear();
        return false;
    }
    if (m == 0) {
        clause_buffer.clear();
        learn_empty_clause();
        return false;
    }
    if (m == 1) {
        const int32_t unit = clause_buffer[0];
        clause_buffer.clear();
        ++simp.elim_units;
        assign_literal(unit, nullptr);
        lrat_chain.clear();
        // During the dry run the unit is spread through the occurrence lists at once. While
        // resolvents are being added it waits on the trail.
        if (propagate_units) elim_propagate_unit(ws, unit);
        return false;
    }
    // The resolvent is shorter than both parents and subsumes them: (1, 2, 3) and (-1, 2, 3) give
    // (2, 3). One parent is replaced by it and the other is dropped. lrat_chain must survive until
    // elim_strengthen has used it.
    if (m < size_r && m < size_o) {
        clause_buffer.clear();
        elim_strengthen(ws, r, q);
        ++simp.elim_otfs;
        ++simp.elim_subsumed;
        ++stats.subsumed;
        elim_remove_clause(ws, o, -q);
        mark_garbage(o);
        lrat_chain.clear();
        return false;
    }
    if (m < size_r) {
        clause_buffer.clear();
        elim_strengthen(ws, r, q);
        lrat_chain.clear();
        return false;
    }
    // Only o loses its pivot: r = (-1, 2) and o = (1, 2, 3) give two literals, as many as r has
    // but fewer than o, so o becomes (2, 3).
    if (m < size_o) {
        clause_buffer.clear();
        elim_strengthen(ws, o, -q);
        lrat_chain.clear();
        return false;
    }
    if (propagate_units) lrat_chain.clear();
    return true;
}

void InternalState::add_resolvents(ElimWorkspace& ws, int32_t pivot) {
    const bool gates = !ws.gate_clauses.empty();
    if (gates) ++simp.elim_gate_eliminated;
    std::vector<Clause*>& ps = occurrences[lit_index(pivot)];
    std::vector<Clause*>& ns = occurrences[lit_index(-pivot)];
    // The sizes are fixed before the loops, so the resolution covers the clauses that were listed
    // at the start.
    const size_t pn = ps.size(), nn = ns.size();
    for (size_t i = 0; i < pn && !inconsistent; ++i) {
        if (ps[i]->garbage()) continue;
        for (size_t j = 0; j < nn && !inconsistent; ++j) {
            Clause* c = ps[i];
            Clause* d = ns[j];
            if (c->garbage()) break;
            if (d->garbage() || !gate_pair_allowed(gates, c, d)) continue;
            if (!resolve_pair(ws, c, pivot, d, false)) continue;
            if (external) external->check_solution_on_learned_clause();
            Clause* r = new_clause(false, 0);
            if (proof) {
                if (lrat_chains()) proof->add_derived_clause_from_clause_with_chain(*r, lrat_chain);
                else proof->add_derived_clause_from_clause(*r);
            }
            ++simp.elim_resolvents;
            // The resolvent enters the lists and counts immediately, so later eliminations see it,
            // and it is queued to subsume or shorten others.
            elim_add_clause(ws, r);
            ws.queue_backward_clause(r);
            clause_buffer.clear();
            lrat_chain.clear();
        }
    }
}

void InternalState::remove_eliminated_clauses(ElimWorkspace& ws, int32_t pivot) {
    const bool gates = !ws.gate_clauses.empty();
    for (const int32_t side : {pivot, -pivot}) {
        std::vector<Clause*>& os = occurrences[lit_index(side)];
        for (Clause* c : os) {
            if (c->garbage()) continue;
            mark_garbage(c);
            // Removed clauses go to the extension stack behind a 0 and the literal that can be
            // made true to satisfy them, so a model can be extended to the pivot. With a gate, its
            // clauses suffice, because they define the value of the pivot.
            if (external && (!gates || (c->state_bits & Clause::gate_bit))) {
                external->extension_stack.push_back(0);
                external->push_witness_literal(side);
                external->push_clause_on_extension_stack(c);
            }
            // The pivot is left out, or its variable would be pushed into the schedule again.
            elim_remove_clause(ws, c, side);
        }
        // Swapping with an empty vector releases the memory, which clear would keep.
        std::vector<Clause*>().swap(os);
    }
}

// Replaces c by a new clause without lit and without literals false at the root, instead of
// shortening it in place. lrat_chain must already hold the derivation and is used up here. Returns
// the size c had before.
uint32_t InternalState::elim_strengthen(ElimWorkspace& ws, Clause* c, int32_t lit) {
    ++simp.elim_strengthened;
    ++stats.strengthened;
    clause_buffer.clear();
    for (const int32_t x : *c) {
        if (x == lit) continue;
        if (values[x] < 0 && fixed_at_root(x)) continue;
        clause_buffer.push_back(x);
    }
    if (external) external->check_solution_on_learned_clause();
    Clause* r = new_clause(false, 0);
    if (proof) {
        if (lrat_chains()) proof->add_derived_clause_from_clause_with_chain(*r, lrat_chain);
        else proof->add_derived_clause_from_clause(*r);
    }
    // The new clause is entered before the old one is taken out, so the counts of the shared
    // literals do not dip in between.
    elim_add_clause(ws, r);
    clause_buffer.clear();
    lrat_chain.clear();
    const uint32_t old_size = c->size;
    elim_remove_clause(ws, c, lit);
    mark_garbage(c);
    return old_size;
}

// Propagates a unit over the occurrence lists while the watches are down, with a work list for the
// units that follow from it.
void InternalState::elim_propagate_unit(ElimWorkspace& ws, int32_t unit) {
    std::vector<int32_t> work{unit};
    const bool chains = lrat_chains();
    for (size_t next = 0; next < work.size() && !inconsistent; ++next) {
        // Copied, because work grows inside the loop and may move its storage.
        const int32_t u = work[next];
        // Indexed: assigning never appends to these lists.
        std::vector<Clause*>& os = occurrences[lit_index(-u)];
        for (size_t i = 0; i < os.size() && !inconsistent; ++i) {
            Clause* c = os[i];
            if (c->garbage()) continue;
            int32_t satisfied = 0, open = 0, opens = 0;
            for (const int32_t x : *c) {
                const int8_t val = values[x];
                if (val > 0) {
                    satisfied = x;
                    break;
                }
                if (!val) {
                    ++opens;
                    open = x;
                }
            }
            if (satisfied) {
                elim_remove_clause(ws, c, satisfied);
                mark_garbage(c);
            } else if (opens == 1) {
                if (chains) {
                    lrat_chain.clear();
                    // The units that falsify the other literals precede the clause, which then has
                    // just open left.
                    for (const int32_t x : *c)
                        if (x != open) lrat_chain.push_back(unit_ids[lit_index(-x)]);
                    lrat_chain.push_back(c->id);
                }
                ++simp.elim_units;
                assign_literal(open, nullptr);
                lrat_chain.clear();
                work.push_back(open);
            } else if (opens == 0) {
                conflict = c;
                lrat_chain.clear();
                learn_empty_clause();
                conflict = nullptr;
            }
        }
        if (inconsistent) break;
        // Clauses containing u are now satisfied and leave the formula. u itself is fixed, so it
        // is left out of the bookkeeping.
        for (Clause* c : occurrences[lit_index(u)]) {
            if (c->garbage()) continue;
            elim_remove_clause(ws, c, u);
            mark_garbage(c);
        }
    }
}

// ---- backward subsumption ----

void InternalState::backward_simplify_clause(ElimWorkspace& ws, Clause* c) {
    // Uses c to remove clauses it subsumes and to shorten those it matches except for one negated
    // literal. With c = (1, 2), the clause (1, 2, 3) is removed and (1, -2, 3) becomes (1, 3).
    if (c->garbage()) return;
    auto mark_of = [this](int32_t x) { return marks[static_cast<size_t>(lit_var(x))] * lit_sign(x); };
    uint32_t n = 0;
    int32_t s = 0;
    size_t best = SIZE_MAX;
    bool satisfied = false;
    for (const int32_t lit : *c) {
        const int8_t val = values[lit];
        if (val > 0) {
            satisfied = true;
            break;
        }
        if (val < 0) continue;
        marks[static_cast<size_t>(lit_var(lit))] = static_cast<int8_t>(lit_sign(lit));
        ++n;
        const size_t len = occurrences[lit_index(lit)].size();
        // Just the shortest occurrence list among the open literals of c is scanned. A clause that
        // contains -s instead of s is therefore not found from here.
        if (len < best) {
            best = len;
            s = lit;
        }
    }
    auto clear_marks = [&]() {
        for (const int32_t lit : *c) marks[static_cast<size_t>(lit_var(lit))] = 0;
    };
    if (satisfied) {
        clear_marks();
        elim_remove_clause(ws, c, 0);
        mark_garbage(c);
        return;
    }
    if (!s || best > static_cast<size_t>(elim_occur_limit)) {
        clear_marks();
        return;
    }
    const bool chains = lrat_chains();
    std::vector<Clause*>& os = occurrences[lit_index(s)];
    for (size_t i = 0; i < os.size() && !inconsistent; ++i) {
        Clause* d = os[i];
        // n counts the literals of c that are not false, and a clause with fewer literals cannot
        // match them all.
        if (d == c || d->garbage() || d->size < n) continue;
        bool d_satisfied = false, several = false;
        uint32_t j = 0;
        int32_t h = 0;
        for (const int32_t y : *d) {
            const int8_t val = values[y];
            if (val > 0) {
                d_satisfied = true;
                break;
            }
            if (val < 0) continue;
            const int32_t m = mark_of(y);
            if (!m) continue;
            if (m < 0) {
                // A second negated literal would make the resolvent a tautology, so d can be
                // neither removed nor shortened.
                if (h) {
                    several = true;
                    break;
                }
                h = y;
            }
            // Every open literal of c has been matched, possibly one of them negated; the rest of
            // d does not matter.
            if (++j == n) break;
        }
        if (d_satisfied) {
            elim_remove_clause(ws, d, 0);
            mark_garbage(d);
            continue;
        }
        if (several || j < n) continue;
        if (!h) {
            elim_remove_clause(ws, d, 0);
            mark_garbage(d);
            ++stats.subsumed;
            ++simp.elim_backward_subsumed;
            continue;
        }
        // d without h follows from c and d.
        int32_t m = 0;
        bool many = false;
        d_satisfied = false;
        for (const int32_t y : *d) {
            if (y == h) continue;
            const int8_t val = values[y];
            if (val > 0) {
                d_satisfied = true;
                break;
            }
            if (!val) {
                if (m) {
                    many = true;
                    break;
                }
                m = y;
                continue;
            }
            if (chains && !(vflags(y).analysis & flags::seen)) {
                vflags(y).analysis |= flags::seen;
                analyzed.push_back(y);
            }
        }
        if (d_satisfied) {
            for (const int32_t z : analyzed) vflags(z).analysis &= static_cast<uint8_t>(~flags::seen);
            analyzed.clear();
            mark_garbage(d);
            elim_remove_clause(ws, d, 0);
            continue;
        }
        if (chains) {
            if (many) {
                // The shortened clause keeps d's false literals: only those
                // of c outside d need their units.
                for (const int32_t z : analyzed) vflags(z).analysis &= static_cast<uint8_t>(~flags::seen);
                analyzed.clear();
                for (const int32_t z : *c)
                    if (values[z] < 0 && std::find(d->begin(), d->end(), z) == d->end() &&
                        !(vflags(z).analysis & flags::seen)) {
                        vflags(z).analysis |= flags::seen;
                        analyzed.push_back(z);
                    }
            } else {
                for (const int32_t z : *c)
                    if (values[z] < 0 && !(vflags(z).analysis & flags::seen)) {
                        vflags(z).analysis |= flags::seen;
                        analyzed.push_back(z);
                    }
            }
            lrat_chain.clear();
            for (const int32_t z : analyzed) {
                lrat_chain.push_back(unit_ids[lit_index(-z)]);
                vflags(z).analysis &= static_cast<uint8_t>(~flags::seen);
            }
            analyzed.clear();
            // With the shortened clause assumed false, d forces h, and c, which contains -h, is
            // then falsified, so d must precede c.
            lrat_chain.push_back(d->id);
            lrat_chain.push_back(c->id);
        }
        if (!m) {
            // d without h is false at the root: c and d refute the formula.
            learn_empty_clause();
            break;
        }
        if (!many) {
            ++simp.elim_units;
            assign_literal(m, nullptr);
            lrat_chain.clear();
            elim_propagate_unit(ws, m);
            // The propagation may have assigned literals of c or discarded c itself, so the scan
            // with its marks does not go on.
            break;
        }
        // Taking d out of the list of h is linear in its length, so long lists are skipped.
        if (occurrences[lit_index(h)].size() > static_cast<size_t>(elim_occur_limit)) {
            lrat_chain.clear();
            continue;
        }
        // d is shortened in place, so its entries in the other lists stay valid and just the list
        // of h has to lose it. h differs from s, whose mark matches positively, so the erase does
        // not shift the list being scanned.
        strengthen_clause(d, h);
        lrat_chain.clear();
        std::vector<Clause*>& hs = occurrences[lit_index(h)];
        auto it = std::find(hs.begin(), hs.end(), d);
        if (it != hs.end()) hs.erase(it);
        elim_remove_literal(ws, h);
        ++simp.elim_backward_strengthened;
        // The shorter d may now subsume or shorten further clauses.
        ws.queue_backward_clause(d);
    }
    clear_marks();
}

}  // namespace cdst
