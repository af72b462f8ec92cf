// The sub-solver's search: two-watched-literal propagation, decisions from
// a move-to-end queue, first-UIP analysis with antecedents, failed
// assumptions and the root-level justification of units.

#include "framework/log.h"
#include "sat/ksat/ksub/ksub.h"

namespace kis {

// The loop runs propagation to a fixpoint before each decision, and a conflict above the root
// becomes a learned clause that is propagated before anything new is decided. The result is 10, 20
// or 101, and anything but 10 and 20 counts as unknown.
int ksub::solve() {
    if (status != 0)
        reset_incremental();
    else if (level > 0)
        backtrack_to_root();
    count(ksub_counter::solved, 1);
    int res = propagate_units();
    while (res == 0) {
        const uint32_t conflict = propagate_trail();
        if (conflict != INVALID) {
            if (level > 0) {
                analyze(conflict);
                continue;
            }
            // A conflict at level 0 depends on no assumption, so the clauses alone are
            // contradictory. While inconsistent stays set, propagate_units answers 20 at once.
            register_inconsistent(conflict);
            status = 20;
            count(ksub_counter::unsat, 1);
            return 20;
        }
        res = decide();
    }
    status = uint8_t(res);
    if (res == 10)
        count(ksub_counter::sat, 1);
    else if (res == 20)
        count(ksub_counter::unsat, 1);
    else
        count(ksub_counter::unknown, 1);
    return res;
}

// propagated moves on before its literal is processed, so the literal that leads to a conflict is
// counted too. assign appends to the same trail, so without a conflict the loop ends only when
// nothing new is implied.
uint32_t ksub::propagate_trail() {
    uint32_t conflict = INVALID;
    const uint32_t start = propagated;
    while (conflict == INVALID && propagated < trail.size()) conflict = propagate_literal(trail[propagated++]);
    count(ksub_counter::propagations, propagated - start);
    return conflict;
}

int ksub::propagate_units() {
    if (inconsistent != INVALID) return 20;
    if (units.empty() && pending.empty()) return 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t ref = units[i];
        const uint32_t u = clause_lits(ref)[0];
        // The whole unit list is walked on each solve, and units that already hold cost only this
        // test.
        if (values[u] > 0) continue;
        if (values[u] < 0) {
            register_inconsistent(ref);
            return 20;
        }
        assign(u, ref);
        const uint32_t conflict = propagate_trail();
        if (conflict != INVALID) {
            register_inconsistent(conflict);
            return 20;
        }
    }
    // Clauses added after root values were set that are unit or false there.
    for (size_t i = 0; i < pending.size(); ++i) {
        const uint32_t ref = pending[i];
        const uint32_t n = clause_size(ref);
        // At most one literal may be free here. Propagating the units or earlier pending clauses
        // can have satisfied the clause or made it false since it was queued, so its state is
        // worked out afresh.
        uint32_t free_lit = INVALID;
        bool satisfied = false;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t l = clause_lits(ref)[k];
            if (values[l] > 0) satisfied = true;
            if (values[l] == 0) free_lit = l;
        }
        if (satisfied) continue;
        if (free_lit == INVALID) {
            pending.clear();
            register_inconsistent(ref);
            return 20;
        }
        assign(free_lit, ref);
        const uint32_t conflict = propagate_trail();
        if (conflict != INVALID) {
            pending.clear();
            register_inconsistent(conflict);
            return 20;
        }
    }
    pending.clear();
    return 0;
}

uint32_t ksub::propagate_literal(uint32_t lit) {
    const uint32_t not_lit = lit ^ 1u;
    // This reference stays valid because replacement watches go to other lists: found is not
    // false, while not_lit is.
    std::vector<uint32_t>& ws = watches[not_lit];
    const size_t n = ws.size();
    // The base cost grows with the list: 64 watches give 1 + 256 / 128 = 3, and each visited
    // clause adds one more.
    uint64_t tick_count = 1 + (uint64_t(n) * 4) / 128;
    uint32_t conflict = INVALID;
    size_t i = 0, j = 0;
    for (; i < n; ++i) {
        const uint32_t ref = ws[i];
        ++tick_count;
        // The pointer is fetched anew for each clause, since assign at level 0 may append a
        // learned unit to the arena and move its storage.
        uint32_t* c = clause_lits(ref);
        // The two watched literals sit in positions 0 and 1, so XOR yields the partner without a
        // branch: with 4 and 7 watched and not_lit 7, 4 ^ 7 ^ 7 = 4.
        const uint32_t other = c[0] ^ c[1] ^ not_lit;
        const int8_t other_value = values[other];
        if (other_value > 0) {
            ws[j++] = ref;
            continue;
        }
        const uint32_t csize = clause_size(ref);
        uint32_t k = 2;
        while (k < csize && values[c[k]] < 0) ++k;
        if (k < csize) {
            const uint32_t found = c[k];
            // The new watch must land in the first two positions, or the XOR above would give a
            // wrong partner on the next visit.
            c[0] = other;
            c[1] = found;
            c[k] = not_lit;
            watches[found].push_back(ref);
            continue;
        }
        ws[j++] = ref;
        if (other_value == 0) {
            assign(other, ref);
            continue;
        }
        count(ksub_counter::conflicts, 1);
        conflict = ref;
        ++i;
        break;
    }
    while (i < n) ws[j++] = ws[i++];
    // After a conflict the unvisited rest has been copied down first, so no clause loses its
    // watch.
    ws.resize(j);
    count(ksub_counter::ticks, tick_count);
    return conflict;
}

void ksub::assign(uint32_t lit, uint32_t reason) {
    const uint32_t v = lit >> 1;
    values[lit] = 1;
    values[lit ^ 1u] = -1;
    phases[v] = uint8_t(lit & 1u);
    trail.push_back(lit);
    vars[v].level = level;
    // At the root, a longer reason is replaced by a learned unit clause holding just this literal.
    // Each root variable thus has a unit as its reason, and later derivations can cite it without
    // expanding it.
    if (level == 0 && reason != INVALID && clause_size(reason) >= 2) {
        if (antecedents) {
            resolved.push_back(reason);
            const uint32_t n = clause_size(reason);
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t other = clause_lits(reason)[k];
                // The other literals are false at the root, so their own unit reasons complete the
                // derivation of this unit.
                if (other != lit) resolved.push_back(vars[other >> 1].reason);
            }
        }
        clause_buffer.push_back(lit);
        reason = new_learned_clause();
        resolved.clear();
        clause_buffer.clear();
    }
    vars[v].reason = reason;
    --unassigned;
}

void ksub::unassign(uint32_t lit) noexcept {
    const uint32_t v = lit >> 1;
    values[lit] = 0;
    values[lit ^ 1u] = 0;
    ++unassigned;
    // search has to stay at or behind the last free variable of the queue. A freed variable with a
    // higher stamp moves it forward, otherwise decide would walk past that variable.
    if (search == INVALID || links[v].stamp > links[search].stamp) search = v;
}

int ksub::decide() {
    // Dropping the propagated root literals from the trail makes their values permanent, because
    // backtracking unassigns only what the trail holds.
    if (level == 0 && !trail.empty()) {
        propagated = 0;
        trail.clear();
    }
    uint32_t decision = INVALID;
    // Level i + 1 belongs to assumption i. One that already holds still takes up a level, without
    // a decision: if the first of three is true, the second is decided at level 2.
    while (level < assumptions.size()) {
        const uint32_t a = assumptions[level];
        const int8_t v = values[a];
        if (v < 0) {
            analyze_failing_assumption();
            return 20;
        }
        if (v == 0) {
            decision = a;
            break;
        }
        ++level;
    }
    // A failed assumption or a full assignment is reported before the budget is looked at, so a
    // finished answer is not lost to the limit.
    if (unassigned == 0) return 10;
    const uint64_t t = ticks();
    if (t >= ticks_limit) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Ksub decide: ksub ticks (%zu) >= ticks limit (%zu). (Result = -1)", t, ticks_limit);
        return 101;
    }
    if (owner && owner->ksub_terminate(6)) return 101;
    if (decision == INVALID) {
        // The walk goes backwards from the hint and restarts at the end of the queue if it runs
        // out. It must find a free variable, since unassigned is not zero here.
        uint32_t v = search == INVALID ? last : search;
        while (v != INVALID && values[2 * v] != 0) v = links[v].prev;
        if (v == INVALID)
            for (v = last; values[2 * v] != 0; v = links[v].prev) {
            }
        search = v;
        // The saved phase is the sign bit of the last assigned literal: variable 3 with phase 1
        // gives literal 7.
        decision = 2 * v + phases[v];
    }
    count(ksub_counter::decisions, 1);
    ++level;
    assign(decision, INVALID);
    return 0;
}

// Slot 0 is reserved for the negated UIP. open counts marked variables of the current level not
// yet resolved away, and jump is the highest level among the others.
void ksub::analyze(uint32_t conflict) {
    clause_buffer.push_back(INVALID);
    uint32_t open = 0, jump = 0;
    size_t cursor = trail.size();
    uint32_t reason = conflict;
    uint32_t uip = INVALID;
    for (;;) {
        resolved.push_back(reason);
        const uint32_t n = clause_size(reason);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t l = clause_lits(reason)[k];
            const uint32_t v = l >> 1;
            if (marks[v]) continue;
            marks[v] = 1;
            analyzed.push_back(v);
            const uint32_t lv = vars[v].level;
            if (lv == level) {
                ++open;
            } else if (lv > jump) {
                jump = lv;
                // Slot 1 keeps a literal of the highest lower level, as it will be watched.
                // Literals of levels 2, 5 and 3 leave 5 in slot 1 and jump at 5.
                if (clause_buffer.size() >= 2) {
                    clause_buffer.push_back(clause_buffer[1]);
                    clause_buffer[1] = l;
                } else {
                    clause_buffer.push_back(l);
                }
            } else {
                clause_buffer.push_back(l);
            }
        }
        do {
            uip = trail[--cursor];
        } while (!marks[uip >> 1]);
        if (open == 1) break;
        --open;
        reason = vars[uip >> 1].reason;
    }
    clause_buffer[0] = uip ^ 1u;
    for (uint32_t v : analyzed) {
        marks[v] = 0;
        if (v != last) move_to_end(v);
    }
    analyzed.clear();
    const uint32_t ref = new_learned_clause();
    resolved.clear();
    clause_buffer.clear();
    // The trail is ordered by level, so popping stops at the first literal of the jump level. With
    // jump 0 it empties.
    while (!trail.empty() && vars[trail.back() >> 1].level != jump) {
        unassign(trail.back());
        trail.pop_back();
    }
    level = jump;
    propagated = uint32_t(trail.size());
    // All other literals of the learned clause are false at the jump level, so it implies the
    // negated UIP right away.
    assign(uip ^ 1u, ref);
}

void ksub::backtrack_to_root() {
    for (uint32_t lit : trail) unassign(lit);
    trail.clear();
    level = 0;
    propagated = 0;
}

uint32_t ksub::new_learned_clause() {
    const uint32_t ref = new_reference();
    const uint32_t aux = antecedents ? uint32_t(resolved.size()) : 0;
    const uint32_t n = uint32_t(clause_buffer.size());
    arena.push_back(aux);
    arena.push_back(n);
    arena.push_back(flag_learned);
    arena.insert(arena.end(), clause_buffer.begin(), clause_buffer.end());
    if (aux > 0) arena.insert(arena.end(), resolved.begin(), resolved.end());
    connect_clause(ref, n);
    learned = true;
    return ref;
}

// Without antecedents the conflicting clause itself stands for the contradiction. Otherwise an
// empty learned clause is built whose antecedents are the conflict and the reasons behind it.
void ksub::register_inconsistent(uint32_t conflict) {
    if (!antecedents) {
        inconsistent = conflict;
        return;
    }
    auto add_reason = [this](uint32_t ref) {
        resolved.push_back(ref);
        const uint32_t n = clause_size(ref);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t v = clause_lits(ref)[k] >> 1;
            if (marks[v]) continue;
            marks[v] = 1;
            analyzed.push_back(v);
        }
    };
    add_reason(conflict);
    // analyzed grows while it is walked, which makes it a worklist; the marks keep a variable from
    // entering twice.
    for (size_t i = 0; i < analyzed.size(); ++i) {
        const uint32_t r = vars[analyzed[i]].reason;
        if (r != INVALID) add_reason(r);
    }
    clause_buffer.clear();
    const uint32_t ref = new_learned_clause();
    inconsistent = ref;
    for (uint32_t v : analyzed) marks[v] = 0;
    analyzed.clear();
    resolved.clear();
}

// A false assumption is explained by the simplest case found: false at the root, contradicted
// directly by another assumption, or implied by several of them.
void ksub::analyze_failing_assumption() {
    uint32_t first_false = INVALID, root = INVALID, clash = INVALID;
    for (uint32_t a : assumptions) {
        if (values[a] >= 0) continue;
        if (first_false == INVALID) first_false = a;
        const var_record& r = vars[a >> 1];
        if (r.level == 0) {
            root = a;
            break;
        }
        if (clash == INVALID && r.reason == INVALID) clash = a;
    }
    if (root != INVALID) {
        failing = vars[root >> 1].reason;
        return;
    }
    // A false literal without a reason was decided the other way by an opposite assumption. No
    // clause is involved, so failing is left untouched.
    if (clash != INVALID) return;
    const uint32_t failed = first_false;
    marks[failed >> 1] = 1;
    analyzed.push_back(failed >> 1);
    clause_buffer.push_back(failed ^ 1u);
    for (size_t i = 0; i < analyzed.size(); ++i) {
        const uint32_t v = analyzed[i];
        const uint32_t r = vars[v].reason;
        // Free decisions start only after all assumptions hold, so a variable without a reason is
        // an assumption here and enters the clause negated.
        if (r == INVALID) {
            const uint32_t true_lit = values[2 * v] > 0 ? 2 * v : 2 * v + 1;
            clause_buffer.push_back(true_lit ^ 1u);
            continue;
        }
        resolved.push_back(r);
        const uint32_t n = clause_size(r);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t w = clause_lits(r)[k] >> 1;
            if (marks[w]) continue;
            marks[w] = 1;
            analyzed.push_back(w);
        }
    }
    for (uint32_t v : analyzed) marks[v] = 0;
    analyzed.clear();
    // A single reason already says what the new clause would, so it is used directly: with {5, 7}
    // and assumptions 4 and 6, that clause is the failing one.
    if (resolved.size() == 1)
        failing = resolved[0];
    else
        failing = new_learned_clause();
    resolved.clear();
    clause_buffer.clear();
}

}  // namespace kis
