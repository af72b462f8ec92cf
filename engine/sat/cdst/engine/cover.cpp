// Covered clause elimination inside elimination rounds.

#include <algorithm>
#include <climits>

#include "framework/memory_check.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/cdst_params.h"

namespace cdst {

namespace P = cdst::params;

// Working state of one covered clause round, reused for each clause tried. A try assigns the
// clause's literals false, then alternates between propagating added literals and looking for
// literals common to the resolution partners of a covered one. Both steps feed the lists here, and
// the two cursors tell which literals still wait. The try empties the lists and takes back the
// assigned values before it returns, so the next clause starts from the root assignment.
struct CoverState {
    std::vector<int32_t> added;         // literals assigned false for the current clause
    std::vector<int32_t> covered;       // the extended clause
    std::vector<int32_t> extension;     // blocks: 0, witness, other covered literals
    std::vector<int32_t> intersection;  // common literals of the partners seen so far
    size_t next_added = 0;
    size_t next_covered = 0;
};

namespace {

// Nothing goes on the trail, so a caller must also enter the literal in added, or its value would
// outlive the try.
void assign_false(int8_t* values, int32_t lit) {
    values[lit] = -1;
    values[-lit] = 1;
}

}  // namespace

int64_t InternalState::covered_clause_round() {
    if (inconsistent) return 0;
    const int64_t rel = read_int(P::cover_rel_eff);
    int64_t budget = effort_budget(rel, static_cast<int64_t>(stats.propagations), read_int(P::cover_min_eff),
                                   read_int(P::cover_max_eff));
    budget = std::max<int64_t>(budget, 2 * vars_active);
    // The tick counter runs on across rounds, so the budget is added to its present value: 5000
    // ticks spent and a budget of 2000 stop the round at 7000.
    const uint64_t limit = static_cast<uint64_t>(budget) + simp.cover_ticks;
    const uint32_t min_size = static_cast<uint32_t>(read_int(P::cover_min_clause_limit));
    const uint32_t max_size = static_cast<uint32_t>(read_int(P::cover_max_clause_limit));
    const auto in_range = [&](const Clause* c) { return c->size >= min_size && c->size <= max_size; };

    const size_t lits = 2 * static_cast<size_t>(vars_capacity);
    if (!bh::sys::can_reserve(lits * (sizeof(std::vector<Clause*>) + sizeof(watch_list)) +
                              clauses.size() * 4 * (sizeof(Clause*) + sizeof(Watch))))
        return 0;
    // The asymmetric steps propagate over watches of the irredundant clauses.
    init_watches();
    clear_watches();
    // A clause implied through redundant clauses could not be dropped for good, because those may
    // have been derived from it or may be deleted later.
    connect_watches(true);
    allocate_occurrence_lists();
    std::vector<Clause*> schedule;
    for (Clause* c : clauses) {
        if (!c || c->garbage() || c->redundant()) continue;
        bool satisfied = false, all_frozen = true;
        for (const int32_t x : *c) {
            if (values[x] > 0) satisfied = true;
            if (!frozen_counts[static_cast<size_t>(lit_var(x))]) all_frozen = false;
        }
        if (satisfied) {
            mark_garbage(c);
            continue;
        }
        // Clauses over frozen variables only are never tried, but they still
        // take part in the asymmetric steps.
        for (const int32_t x : *c) occurrences[lit_index(x)].push_back(c);
        // cover_mark carries this result to the second pass, which clears it again and leaves the
        // clause out of the schedule.
        if (all_frozen) {
            c->state_bits |= Clause::cover_mark;
            continue;
        }
        if (in_range(c) && !(c->state_bits & Clause::cover_tried)) schedule.push_back(c);
    }
    // No untried clause in the size range means the cycle is complete. The pass below then resets
    // the tried bits and schedules everything eligible; otherwise it appends the clauses tried
    // before.
    const bool new_cycle = schedule.empty();
    for (Clause* c : clauses) {
        if (!c || c->garbage() || c->redundant()) continue;
        if (c->state_bits & Clause::cover_mark) {
            c->state_bits &= static_cast<uint8_t>(~Clause::cover_mark);
            continue;
        }
        if (!in_range(c)) continue;
        if (new_cycle) {
            c->state_bits &= static_cast<uint8_t>(~Clause::cover_tried);
            schedule.push_back(c);
        } else if (c->state_bits & Clause::cover_tried) {
            schedule.push_back(c);
        }
    }
    // Clauses are popped from the back, so this order runs untried before tried and long before
    // short: a tried clause of size 3 and untried ones of sizes 4 and 9 come out as 9, 4, 3.
    std::stable_sort(schedule.begin(), schedule.end(), [](const Clause* a, const Clause* b) {
        const bool ta = a->state_bits & Clause::cover_tried, tb = b->state_bits & Clause::cover_tried;
        if (ta != tb) return ta;
        return a->size < b->size;
    });
    for (auto& list : occurrences)
        std::stable_sort(list.begin(), list.end(), [](const Clause* a, const Clause* b) { return a->size < b->size; });

    int64_t removed = 0;
    {
        CoverState st;
        if (!terminated_asynchronously(1)) {
            while (!schedule.empty() && simp.cover_ticks < limit) {
                Clause* c = schedule.back();
                schedule.pop_back();
                c->state_bits |= Clause::cover_tried;
                if (c->garbage()) continue;
                if (try_cover_clause(c, st)) ++removed;
                if (terminated_asynchronously(1)) break;
            }
        }
    }
    release_occurrence_lists();
    reset_watches();
    return removed;
}

// Returns true when the extended clause is implied or blocked. Must start at root level, since the
// end cuts levels back to one frame. A clause already satisfied is marked as garbage but reported
// as false, so it is not counted as covered.
bool InternalState::try_cover_clause(Clause* c, CoverState& st) {
    for (const int32_t x : *c)
        if (values[x] > 0) {
            mark_garbage(c);
            return false;
        }
    levels.push_back(level_frame{0, 0, 0, INT_MAX});
    for (const int32_t x : *c) {
        if (values[x]) continue;
        assign_false(values, x);
        st.added.push_back(x);
        st.covered.push_back(x);
    }
    st.next_added = st.next_covered = 0;
    bool result = false;
    for (;;) {
        // Propagation goes first; a covered step runs when no added literal is waiting. New
        // literals reset next_covered, because they can make more partners tautological and so let
        // an earlier covered literal succeed.
        if (st.next_added < st.added.size()) result = asymmetric_step(st.added[st.next_added++], c, st);
        else if (st.next_covered < st.covered.size()) result = covered_step(st.covered[st.next_covered++], st);
        else break;
        if (result) break;
    }
    if (result) {
        ++simp.cover_total;
        // Without a block the clause follows from the others and needs no witness. Blocks left by
        // earlier covered steps must be saved even if the end came through a conflict.
        if (st.extension.empty()) {
            ++simp.cover_asymmetric;
            mark_garbage(c);
        } else {
            ++simp.cover_blocked;
            mark_garbage(c);
            if (external) {
                std::vector<int32_t>& ext = external->extension_stack;
                // Each block becomes one entry, with the witness also leading its clause. The
                // blocks 0 5 -3 0 7 5 -3 give witness 5 with clause 5 -3, then witness 7 with
                // clause 7 5 -3.
                size_t i = 0;
                while (i < st.extension.size()) {
                    // st.extension[i] is the 0 opening a block, then the witness.
                    const int32_t witness = st.extension[i + 1];
                    ext.push_back(0);
                    external->push_witness_literal(witness);
                    ext.push_back(0);
                    size_t j = i + 1;
                    while (j < st.extension.size() && st.extension[j] != 0) ext.push_back(externalize(st.extension[j++]));
                    i = j;
                }
            }
        }
    }
    // added holds every literal assigned during the try, covered ones included, so this undoes
    // them all and leaves root values alone.
    for (const int32_t x : st.added) values[x] = values[-x] = 0;
    levels.resize(1);
    st.added.clear();
    st.covered.clear();
    st.extension.clear();
    return result;
}

bool InternalState::asymmetric_step(int32_t lit, const Clause* c, CoverState& st) {
    ++simp.cover_ticks;
    // Propagate lit false through its watches, compacting the list; on a
    // conflict the watches not visited stay as they are.
    watch_list& ws = watches[lit_index(lit)];
    size_t i = 0, j = 0;
    bool conflicting = false;
    while (i < ws.size()) {
        Watch w = ws[i++];
        // The clause being tried is skipped: its own literals are all false now, so it would
        // conflict at once and seem implied by itself.
        if (w.clause == c || values[w.blocking_literal] > 0) {
            ws[j++] = w;
            continue;
        }
        if (w.clause->garbage()) continue;
        if (w.clause_size == 2) {
            ws[j++] = w;
            if (values[w.blocking_literal] < 0) {
                conflicting = true;
                break;
            }
            add_asymmetric_literal(-w.blocking_literal, st);
            continue;
        }
        Clause* d = w.clause;
        int32_t* const lits = d->literals;
        // The exclusive or cancels lit and leaves the other watched literal, whichever of the two
        // places it holds: 5 ^ -3 ^ 5 is -3. This needs lit to be in one of the first two places.
        const int32_t other = lits[0] ^ lits[1] ^ lit;
        lits[0] = other;
        lits[1] = lit;
        const int8_t u = values[other];
        if (u > 0) {
            w.blocking_literal = other;
            ws[j++] = w;
            continue;
        }
        uint32_t k;
        int32_t r;
        const int8_t v = find_replacement_watch(d, values, k, r);
        if (v > 0) {
            w.blocking_literal = r;
            ws[j++] = w;
            continue;
        }
        if (v == 0) {
            lits[1] = r;
            lits[k] = lit;
            // r is unassigned and lit is false, so this appends to a different list and ws stays
            // valid while it is walked.
            watches[lit_index(r)].push_back(Watch{d, lit, d->size});
            continue;
        }
        ws[j++] = w;
        if (u < 0) {
            conflicting = true;
            break;
        }
        // With the rest of d false, d forces other to be true, so its negation can join the
        // clause. For the clause (a b) and d = (a b x), the literal -x is added.
        add_asymmetric_literal(-other, st);
    }
    // With 6 watches, 4 read and 3 of them kept, the last 2 move down and the list ends at 5.
    if (j != i) {
        while (i < ws.size()) ws[j++] = ws[i++];
        ws.resize(j);
    }
    return conflicting;
}

// The literal does not enter covered, so it gets no covered step and appears in no saved block.
void InternalState::add_asymmetric_literal(int32_t lit, CoverState& st) {
    assign_false(values, lit);
    st.added.push_back(lit);
    st.next_covered = 0;
}

bool InternalState::covered_step(int32_t lit, CoverState& st) {
    // A frozen variable may not serve as witness, since its value could then be flipped when a
    // model is extended.
    if (frozen_counts[static_cast<size_t>(lit_var(lit))]) return false;
    ++simp.cover_ticks;
    bool first = true;
    std::vector<Clause*>& partners = occurrences[lit_index(-lit)];
    bool emptied = false;
    for (size_t i = 0; i < partners.size(); ++i) {
        Clause* d = partners[i];
        if (d->garbage()) continue;
        bool tautological = false;
        for (const int32_t y : *d)
            if (y != -lit && values[y] > 0) {
                tautological = true;
                break;
            }
        if (tautological) continue;
        if (first) {
            for (const int32_t y : *d) {
                if (y == -lit || values[y]) continue;
                st.intersection.push_back(y);
                marks[static_cast<size_t>(lit_var(y))] = static_cast<int8_t>(lit_sign(y));
            }
            first = false;
            continue;
        }
        // A mark set to 0 here means that the partner has the literal too. With x, y, z in the
        // intersection and a partner holding x and z, the loop below keeps and re-marks x and z
        // and drops y with its mark cleared.
        for (const int32_t y : *d) {
            if (y == -lit || values[y]) continue;
            int8_t& m = marks[static_cast<size_t>(lit_var(y))];
            if (m == lit_sign(y)) m = 0;
        }
        size_t j = 0;
        for (const int32_t y : st.intersection) {
            int8_t& m = marks[static_cast<size_t>(lit_var(y))];
            if (m == 0) {
                m = static_cast<int8_t>(lit_sign(y));
                st.intersection[j++] = y;
            } else {
                m = 0;
            }
        }
        st.intersection.resize(j);
        if (st.intersection.empty()) {
            // The partner that emptied the intersection moves to the front, so a later step on the
            // same literal can stop sooner. At i = 3, entries 0 to 2 shift to 1 to 3.
            std::move_backward(partners.begin(), partners.begin() + static_cast<std::ptrdiff_t>(i),
                               partners.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            partners[0] = d;
            emptied = true;
            break;
        }
    }
    if (emptied) return false;
    // Every remaining partner was tautological, or there was none, so the extended clause is
    // blocked on lit.
    if (first) {
        st.extension.push_back(0);
        st.extension.push_back(lit);
        for (const int32_t y : st.covered)
            if (y != lit) st.extension.push_back(y);
        return true;
    }
    if (!st.intersection.empty()) add_covered_literals(lit, st);
    // The shared marks must be back at 0 before the next step, which reads them as belonging to
    // its own intersection.
    for (const int32_t y : st.intersection) marks[static_cast<size_t>(lit_var(y))] = 0;
    st.intersection.clear();
    return false;
}

void InternalState::add_covered_literals(int32_t lit, CoverState& st) {
    // The block has to be saved before the loop below extends covered, as it records the clause
    // that lit is the witness for. If all partners of a in (a b) share x, the block is 0 a b and
    // the clause becomes (a b x).
    st.extension.push_back(0);
    st.extension.push_back(lit);
    for (const int32_t y : st.covered)
        if (y != lit) st.extension.push_back(y);
    for (const int32_t y : st.intersection) {
        assign_false(values, y);
        st.covered.push_back(y);
        st.added.push_back(y);
    }
    st.next_covered = 0;
}

}  // namespace cdst
