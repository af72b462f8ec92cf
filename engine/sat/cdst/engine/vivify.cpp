// Clause vivification: assume the negations of a clause's literals one at a
// time, propagate without the clause, and shorten or remove it.

#include <algorithm>
#include <climits>

#include "framework/memory_check.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// Shortens or removes clauses by assuming their literals false in turn and watching what
// propagation yields without the clause. A round orders literals by weighted occurrence counts and
// schedules clauses so that neighbours share leading literals, which lets vivify_one_clause keep
// part of the previous decisions. Conflicts and implied literals are traced back to the decisions
// behind them, and the literals still needed are gathered in clause_buffer. With proof chains on,
// lrat_chain must be complete before the replacement clause is made. The seen flags are shared by
// analysis and chain building, with analyzed listing what to clear.
struct more_occurrences_first {
    // Not owned: the counts must outlive the comparator and stay unchanged while it sorts.
    const std::vector<int64_t>* counts;
    bool operator()(int32_t a, int32_t b) const noexcept {
        const int64_t wa = (*counts)[lit_index(a)], wb = (*counts)[lit_index(b)];
        if (wa != wb) return wa > wb;
        const int32_t va = lit_var(a), vb = lit_var(b);
        if (va != vb) return va < vb;
        // Makes the order total: for equal counts on the same variable the positive literal comes
        // first.
        return a > b;
    }
};

}  // namespace

// Handles either the redundant or the irredundant clauses. It needs level zero, builds its own
// watches and leaves complete watches behind. If memory is short it returns before touching
// anything.
void InternalState::vivification_round(bool redundant_round, int64_t budget) {
    if (inconsistent || terminated_asynchronously(1)) return;
    if (!bh::sys::can_reserve(2 * vars_capacity * sizeof(int64_t) + clauses.size() * sizeof(Clause*))) return;
    if (level()) backtrack_to_level(0);
    if (!watches.empty()) clear_watches();
    else init_watches();
    allocate_occurrence_counts();
    const int32_t once = read_int(P::vivify_once);
    // With the parameter at 1 a redundant clause is tried once only, and from 2 on this holds for
    // irredundant ones too.
    auto eligible = [&](const Clause* c) {
        if (!c || c->garbage() || c->redundant() != redundant_round) return false;
        if (once >= 1 && c->redundant() && (c->kind_bits & Clause::vivify_tried)) return false;
        if (once >= 2 && !c->redundant() && (c->kind_bits & Clause::vivify_tried)) return false;
        if (c->redundant() && !c->keep() &&
            (static_cast<int64_t>(c->glue) > keep_glue || static_cast<int64_t>(c->size) > keep_size))
            return false;
        return true;
    };
    for (const Clause* c : clauses) {
        if (!eligible(c)) continue;
        // Short clauses weigh more: size 3 adds 512 to each literal, size 11 adds 2, and from size
        // 12 on it is 1. Binary clauses count here although they are not scheduled.
        const int64_t w = c->size < 12 ? (int64_t{1} << (12 - c->size)) : 1;
        for (const int32_t lit : *c) occurrence_counts[lit_index(lit)] += w;
    }
    const more_occurrences_first order{&occurrence_counts};
    std::vector<Clause*>& schedule = vivify_schedule;
    schedule.clear();
    for (Clause* c : clauses) {
        if (!eligible(c) || c->size <= 2) continue;
        // Sorting literals is possible here because the watches are not connected yet. The
        // duplicate test and the schedule order both rely on it.
        std::sort(c->begin(), c->end(), order);
        c->search_pos = 2;
        schedule.push_back(c);
    }
    drop_duplicate_candidates(schedule);
    // A stop during the set-up (seconds on large formulas): the clauses go back to their watches untried.
    const bool stopped = terminated_asynchronously(1);
    if (stopped) schedule.clear();
    // Clauses are taken from the back, so what sorts last is tried first: clauses flagged as left
    // over, then low glue in the redundant round, then short ones. The final literal comparison
    // puts clauses with common leading literals side by side.
    std::stable_sort(schedule.begin(), schedule.end(), [&](const Clause* a, const Clause* b) {
        const bool fa = a->kind_bits & Clause::vivify_first, fb = b->kind_bits & Clause::vivify_first;
        if (fa != fb) return fb;
        if (redundant_round && a->glue != b->glue) return a->glue > b->glue;
        if (a->size != b->size) return a->size > b->size;
        for (uint32_t k = 0; k < a->size; ++k) {
            if (a->literals[k] == b->literals[k]) continue;
            return order(b->literals[k], a->literals[k]);
        }
        return false;
    });
    simp.vivify_scheduled += schedule.size();

    if (!stopped) {
        connect_watches(!redundant_round);
        if (!propagate()) {
            learn_empty_clause();
            conflict = nullptr;
        }
    }
    const uint64_t subsumed_before = simp.vivify_subsumed;
    const uint64_t strengthened_before = simp.vivify_strengthened;
    // An absolute bound on a counter that keeps running. A negative budget is treated as zero, so
    // that the unsigned sum cannot wrap round.
    const uint64_t limit = simp.vivify_propagations + static_cast<uint64_t>(std::max<int64_t>(budget, 0));
    while (!inconsistent && !schedule.empty() && simp.vivify_propagations < limit) {
        if (terminated_asynchronously(1)) break;
        Clause* c = schedule.back();
        schedule.pop_back();
        vivify_one_clause(c, redundant_round);
    }
    if (level()) backtrack_to_level(0);
    conflict = nullptr;
    ignored_clause = nullptr;
    if (!inconsistent) {
        release_occurrence_counts();
        // Clauses that were not reached get priority next time, but only if none of them still has
        // it from before. Otherwise the older leftovers are worked off first.
        bool any_first = false;
        for (const Clause* c : schedule) any_first = any_first || (c->kind_bits & Clause::vivify_first);
        if (!any_first)
            for (Clause* c : schedule) c->kind_bits |= Clause::vivify_first;
    } else {
        release_occurrence_counts();
    }
    std::vector<Clause*>().swap(schedule);
    clear_watches();
    connect_watches(false);
    if (!inconsistent) {
        // The watches have just been rebuilt, so the whole trail is propagated once more over the
        // full set of clauses.
        propagated = propagated_binary = 0;
        if (!propagate()) {
            learn_empty_clause();
            conflict = nullptr;
        }
    }
    // The totals take over only this round's share, as the vivification counters are cumulative.
    stats.subsumed += simp.vivify_subsumed - subsumed_before;
    stats.strengthened += simp.vivify_strengthened - strengthened_before;
    print_progress_line(redundant_round ? 'w' : 'v');
}

// Keeps one of several clauses with the same literals. The literals must already be in the common
// order, so that equal clauses are equal sequences and end up next to each other. All candidates
// are of the same kind, either redundant or irredundant, so removing a copy loses no constraint.
void InternalState::drop_duplicate_candidates(std::vector<Clause*>& schedule) {
    std::stable_sort(schedule.begin(), schedule.end(), [](const Clause* a, const Clause* b) {
        const uint32_t n = std::min(a->size, b->size);
        for (uint32_t k = 0; k < n; ++k)
            if (a->literals[k] != b->literals[k]) return a->literals[k] < b->literals[k];
        return a->size > b->size;
    });
    const Clause* q = nullptr;
    size_t j = 0;
    for (Clause* r : schedule) {
        if (q && r->size >= q->size && std::equal(q->begin(), q->end(), r->begin())) {
            ++simp.vivify_subsumed;
            mark_garbage(r);
            continue;
        }
        schedule[j++] = r;
        q = r;
    }
    schedule.resize(j);
    schedule.shrink_to_fit();
}

// Puts lit on the trail at the current level; a decision passes a null reason. At level zero the
// assignment is recorded as a unit and keeps no reason, and lrat_chain is cleared only after that
// recording.
void InternalState::assign_for_vivify(int32_t lit, Clause* reason) {
    var_info& vi = vinfo(lit);
    vi.level = level();
    vi.trail_pos = static_cast<int32_t>(trail.size());
    vi.reason = level() ? reason : nullptr;
    if (!level()) record_root_unit(lit);
    lrat_chain.clear();
    values[lit] = 1;
    values[-lit] = -1;
    trail.push_back(lit);
}

// Propagates as usual, but skips ignored_clause and exhausts binary clauses before each longer
// step. Returns false with conflict set if a clause is violated.
bool InternalState::propagate_for_vivify() {
    const uint64_t before = propagated;
    propagated_binary = propagated;
    const bool chains = lrat_chains();
    // At level zero a new unit needs its justification: the units that falsify the other literals,
    // followed by the clause that then forces lit.
    auto root_chain = [&](int32_t lit, Clause* reason) {
        if (!chains || level()) return;
        for (const int32_t other : *reason)
            if (other != lit) lrat_chain.push_back(unit_ids[lit_index(-other)]);
        lrat_chain.push_back(reason->id);
    };
    while (!conflict) {
        while (propagated_binary < trail.size()) {
            const int32_t lit = trail[propagated_binary++];
            const watch_list& ws = watch_of(-lit);
            for (size_t i = 0; i < ws.size(); ++i) {
                const Watch w = ws[i];
                if (w.clause_size != 2) continue;
                const int32_t other = w.blocking_literal;
                const int8_t v = values[other];
                if (v > 0) continue;
                if (v < 0) {
                    conflict = w.clause;
                    continue;
                }
                root_chain(other, w.clause);
                assign_for_vivify(other, w.clause);
            }
        }
        if (conflict || propagated >= trail.size()) break;
        const int32_t neg = -trail[propagated++];
        watch_list& ws = watch_of(neg);
        // Watches are read at i and written back at j, so stepping j back removes the current one.
        // After a conflict the unread rest is copied too, so none gets lost.
        size_t j = 0, i = 0;
        for (; i < ws.size() && !conflict; ++i) {
            const Watch w = ws[i];
            ws[j++] = w;
            if (w.clause_size == 2) continue;
            if (values[w.blocking_literal] > 0) continue;
            Clause* c = w.clause;
            if (c->garbage()) {
                --j;
                continue;
            }
            // The watch stays in the list, but the clause must not propagate: its own literals are
            // being tested, and it would imply its last literal by itself.
            if (c == ignored_clause) continue;
            int32_t* const lits = c->literals;
            // Exclusive or cancels the false watched literal and leaves the other one, whichever
            // of the two places it holds.
            const int32_t other = lits[0] ^ lits[1] ^ neg;
            const int8_t u = values[other];
            if (u > 0) {
                ws[j - 1].blocking_literal = other;
                continue;
            }
            const uint32_t size = c->size;
            uint32_t k = 0;
            int32_t r = 0;
            // A positive result gives a true literal r that can block the watch, zero an
            // unassigned r that can replace it, and a negative one means that all others are
            // false.
            const int8_t v = find_replacement_watch(c, values, k, r);
            if (v > 0) {
                ws[j - 1].blocking_literal = r;
            } else if (v == 0) {
                lits[0] = other;
                lits[1] = r;
                lits[k] = neg;
                watch_of(r).push_back(Watch{c, neg, size});
                --j;
            } else if (u < 0) {
                conflict = c;
            } else {
                lits[0] = other;
                lits[1] = neg;
                root_chain(other, c);
                assign_for_vivify(other, c);
            }
        }
        while (i < ws.size()) ws[j++] = ws[i++];
        ws.resize(j);
    }
    // Counts the literals from the old propagation position to the end of the trail, which is what
    // the round's limit is compared with.
    simp.vivify_propagations += trail.size() > before ? trail.size() - before : 0;
    return !conflict;
}

// Marks every literal above level zero that the given clause depends on, following reasons back to
// the decisions. only_binary stays true if no clause on the way has more than two literals. The
// caller must clear the flags.
void InternalState::analyze_vivify_conflict(Clause* c, bool& only_binary) {
    only_binary = true;
    reason_stack.clear();
    reason_stack.push_back(c);
    while (!reason_stack.empty()) {
        Clause* r = reason_stack.back();
        reason_stack.pop_back();
        if (r->size > 2) only_binary = false;
        for (const int32_t lit : *r) {
            const var_info& vi = vinfo(lit);
            if (vi.level == 0) continue;
            var_flag_bytes& f = vflags(lit);
            if (f.analysis & flags::seen) continue;
            f.analysis |= flags::seen;
            analyzed.push_back(lit);
            if (vi.reason) reason_stack.push_back(vi.reason);
        }
    }
}

// Collects the shortened clause: the implied literal, if there is one, and the literals whose
// decisions were marked by the analysis. The buffer stays empty if no literal would be saved. If
// (1 2 3 4) runs into a conflict after deciding -1 and -2, and both were needed, the result is (1
// 2).
void InternalState::build_vivified_clause(Clause* c, int32_t implied) {
    clause_buffer.clear();
    bool gain = false;
    for (const int32_t lit : *c) {
        if (lit == implied) continue;
        if (values[lit] >= 0) {
            gain = true;
            break;
        }
        const var_info& vi = vinfo(lit);
        // A literal false at level zero is left out of the new clause but is no reason in itself
        // to make one.
        if (vi.level == 0) continue;
        if (vi.reason || !(vflags(lit).analysis & flags::seen)) {
            gain = true;
            break;
        }
    }
    if (!gain) return;
    for (const int32_t lit : *c) {
        if (lit == implied) {
            clause_buffer.push_back(lit);
            continue;
        }
        if (values[lit] >= 0) continue;
        const var_info& vi = vinfo(lit);
        if (vi.level == 0 || vi.reason) continue;
        if (vflags(lit).analysis & flags::seen) clause_buffer.push_back(lit);
    }
}

// Appends the ids that justify the clause, each reason after the ones it depends on. key is the
// literal the clause propagates and is not followed; 0 stands for none, as with a conflict.
// Literals already seen are skipped, so consecutive calls without clearing do not repeat ids.
void InternalState::add_vivify_chain(int32_t key, Clause* c) {
    // Post-order over the reasons, iteratively.
    struct frame {
        Clause* clause;
        uint32_t pos;
        int32_t key;
    };
    std::vector<frame> stack{{c, 0, key}};
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.pos >= f.clause->size) {
            lrat_chain.push_back(f.clause->id);
            stack.pop_back();
            continue;
        }
        const int32_t a = f.clause->literals[f.pos++];
        if (a == f.key) continue;
        var_flag_bytes& fl = vflags(a);
        if (fl.analysis & flags::seen) continue;
        fl.analysis |= flags::seen;
        analyzed.push_back(a);
        const var_info& vi = vinfo(a);
        if (vi.level == 0) {
            lrat_chain.push_back(unit_ids[lit_index(-a)]);
            continue;
        }
        // The push may move the frames in memory, so the reference f must not be used after it.
        if (vi.reason) stack.push_back({vi.reason, 0, -a});
    }
}

// Tests one clause and removes, replaces or keeps it. Decisions may remain on the trail when it
// returns, for the next clause to reuse.
void InternalState::vivify_one_clause(Clause* c, bool redundant_round) {
    c->kind_bits |= Clause::vivify_tried;
    c->kind_bits &= static_cast<uint8_t>(~Clause::vivify_first);
    if (c->garbage()) return;
    const bool chains = lrat_chains();
    auto clear_seen = [this]() {
        for (const int32_t lit : analyzed) vflags(lit).analysis &= static_cast<uint8_t>(~flags::seen);
        analyzed.clear();
    };
    sorted_literals.clear();
    for (const int32_t lit : *c) {
        if (values[lit] && vinfo(lit).level == 0) {
            if (values[lit] > 0) {
                mark_garbage(c);
                return;
            }
            continue;
        }
        sorted_literals.push_back(lit);
    }
    std::sort(sorted_literals.begin(), sorted_literals.end(), more_occurrences_first{&occurrence_counts});
    ++simp.vivify_checks;

    if (level()) {
        for (const int32_t lit : *c) {
            if (values[lit] < 0) continue;
            // If c itself forced its true literal on the trail left by an earlier clause, that
            // level has to go, because the test must not rest on c.
            if (values[lit] > 0 && vinfo(lit).reason == c) backtrack_to_level(vinfo(lit).level - 1);
            break;
        }
        int32_t i = 1;
        // Keeps the levels whose decisions match the sorted literals. With decisions -4, -7, -9
        // and sorted literals 4, 7, 8, two levels stay and the third is undone.
        for (const int32_t lit : sorted_literals) {
            if (values[lit] && vinfo(lit).level == 0) continue;
            if (i > level()) break;
            if (levels[static_cast<size_t>(i)].decision != -lit) break;
            ++simp.vivify_reused;
            ++i;
        }
        if (i - 1 < level()) backtrack_to_level(i - 1);
    }

    ignored_clause = c;
    int32_t implied = 0, last_false = 0;
    bool only_binary = false;
    for (const int32_t t : sorted_literals) {
        const int8_t v = values[t];
        if (v) {
            const var_info& vi = vinfo(t);
            if (vi.level == 0 || !vi.reason) continue;
            if (v < 0) {
                // Propagation made t false from the earlier decisions, so the clause holds without
                // it. It is remembered as proof that something can be dropped.
                last_false = t;
                continue;
            }
            implied = t;
            if (redundant_round) {
                // Marked beforehand so that the analysis, which meets t in its own reason, does
                // not take it for a dependency.
                vflags(t).analysis |= flags::seen;
                analyzed.push_back(t);
                analyze_vivify_conflict(vi.reason, only_binary);
                if (!only_binary) {
                    build_vivified_clause(c, t);
                    if (!clause_buffer.empty()) ++simp.vivify_implied;
                }
                // Analysis and chain building use the same flag, so it must be cleared in between.
                // Both need the current trail and therefore come before the backtracking.
                clear_seen();
                if (chains && !only_binary && !clause_buffer.empty()) {
                    add_vivify_chain(t, vi.reason);
                    clear_seen();
                }
                backtrack_to_level(level() - 1);
            }
            break;
        }
        ++simp.vivify_decisions;
        levels.push_back(level_frame{-t, static_cast<int32_t>(trail.size()), 0, INT_MAX});
        assign_for_vivify(-t, nullptr);
        if (!propagate_for_vivify()) {
            // A nonzero value that is no literal, used to show that a conflict and not a true
            // literal ended the loop.
            implied = INT_MIN;
            if (redundant_round) {
                analyze_vivify_conflict(conflict, only_binary);
                if (!only_binary) {
                    build_vivified_clause(c, INT_MIN);
                    if (!clause_buffer.empty()) ++simp.vivify_conflicts;
                }
                clear_seen();
                if (chains && !only_binary && !clause_buffer.empty()) {
                    add_vivify_chain(0, conflict);
                    clear_seen();
                }
            }
            backtrack_to_level(level() - 1);
            conflict = nullptr;
            break;
        }
    }

    int32_t instantiated = 0;
    // All literals could be made false without a conflict. Now the last decision is flipped: if (1
    // 2 3) allows -1 and -2 but 3 then leads to a conflict, 3 can be dropped, since c would force
    // it.
    if (vivify_instant && !implied && !sorted_literals.empty()) {
        const int32_t u = sorted_literals.back();
        if (u != last_false && values[u] < 0 && level() > 0 && vinfo(u).level == level() && !vinfo(u).reason) {
            backtrack_to_level(level() - 1);
            ++simp.vivify_decisions;
            levels.push_back(level_frame{u, static_cast<int32_t>(trail.size()), 0, INT_MAX});
            assign_for_vivify(u, nullptr);
            if (!propagate_for_vivify()) {
                ++simp.vivify_instantiated;
                if (chains) {
                    // First c forces u, then u leads to the conflict. The seen flags are kept
                    // between the two calls, so shared reasons appear only once.
                    add_vivify_chain(u, c);
                    add_vivify_chain(0, conflict);
                    clear_seen();
                }
                backtrack_to_level(level() - 1);
                conflict = nullptr;
                instantiated = u;
            }
        }
    }
    ignored_clause = nullptr;

    if (implied) {
        // The other clauses already imply c. An irredundant clause is then simply removed, and so
        // is a redundant one derived through binary clauses alone. Other redundant clauses are
        // replaced if a shorter one was found.
        if (!redundant_round || only_binary) {
            ++simp.vivify_subsumed;
            mark_garbage(c);
        } else if (!clause_buffer.empty()) {
            replace_by_vivified_clause(c);
        }
    } else {
        const int32_t u = instantiated ? instantiated : last_false;
        if (u) {
            clause_buffer.clear();
            for (const int32_t lit : *c) {
                if (lit == u || !values[lit]) continue;
                const var_info& vi = vinfo(lit);
                // Only decided literals are kept. Those made false by propagation, those false at
                // level zero and the flipped one, now unassigned, drop out.
                if (vi.level > 0 && !vi.reason) clause_buffer.push_back(lit);
            }
            if (c->redundant()) ++simp.vivify_strengthened_redundant;
            else ++simp.vivify_strengthened_irredundant;
            // The chain is filled already if the flipped literal gave a conflict. Otherwise c
            // itself is the violated clause at the end of it.
            if (chains && lrat_chain.empty()) {
                add_vivify_chain(0, c);
                clear_seen();
            }
            replace_by_vivified_clause(c);
        }
    }
    clause_buffer.clear();
    lrat_chain.clear();
}

// Adds the clause in clause_buffer in place of c. lrat_chain must already justify it, and c
// becomes garbage only after its successor exists, since the chain can refer to c.
void InternalState::replace_by_vivified_clause(Clause* c) {
    ++simp.vivify_strengthened;
    if (clause_buffer.size() == 1) {
        backtrack_to_level(0);
        ++simp.vivify_units;
        const int32_t unit = clause_buffer[0];
        clause_buffer.clear();
        if (external) external->check_solution_on_learned_clause();
        assign_root_unit(unit);
        mark_garbage(c);
        lrat_chain.clear();
        return;
    }
    std::vector<int32_t>& b = clause_buffer;
    // The first two literals will be watched, so those not false come first, followed by the false
    // ones assigned latest.
    std::stable_sort(b.begin(), b.end(), [this](int32_t x, int32_t y) {
        const bool fx = values[x] < 0, fy = values[y] < 0;
        if (fx != fy) return !fx;
        if (!fx) return false;
        return vinfo(x).trail_pos > vinfo(y).trail_pos;
    });
    int32_t target = level();
    // Goes back far enough for the watched literals to be usable. If they are false at levels 5
    // and 3, the target is first 4 and then 2, where both are unassigned. The second may stay
    // false if the first is true at the same or a lower level.
    if (values[b[0]] < 0) target = vinfo(b[0]).level - 1;
    if (values[b[1]] < 0 && (values[b[0]] <= 0 || vinfo(b[1]).level < vinfo(b[0]).level))
        target = std::min(target, vinfo(b[1]).level - 1);
    if (target < 0) target = 0;
    if (target < level()) backtrack_to_level(target);
    if (external) external->check_solution_on_learned_clause();
    // The new clause inherits the glue and the redundancy of the one it replaces.
    Clause* d = new_clause(c->redundant(), static_cast<int32_t>(c->glue));
    if (proof) {
        if (lrat_chains()) proof->add_derived_clause_from_clause_with_chain(*d, lrat_chain);
        else proof->add_derived_clause_from_clause(*d);
    }
    watch_clause(d);
    clause_buffer.clear();
    mark_garbage(c);
    lrat_chain.clear();
}

}  // namespace cdst
