// Conflict analysis of the KSAT solver: the first-UIP clause and the jump
// level, on-the-fly strengthening and subsumption of the reasons met on the
// way, minimisation and shrinking of the learned clause, and the bumping of
// the variables it involves.

#include <algorithm>

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/engine/radix_sort.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// Bumping passes over variables whose flags lack this bit.
inline constexpr uint8_t flag_active = 1u << 0;
}  // namespace

// ------------------------------------------------------------ helpers

void ksat_solver::backtrack_after_conflict(uint32_t lvl) {
    // Two steps on purpose: leaving just the conflicting level first lets update_target_and_best
    // see a trail without the conflict, before more of it is undone on the way to lvl.
    if (level > 0) backtrack_to_level(level - 1);
    update_target_and_best();
    backtrack_to_level(lvl);
}

// Chooses between the computed jump and a step back of one level. At level 500 with jump 3 and
// chrono_levels 100, 496 levels would be undone beyond that step, which exceeds 100, so the result
// is 499. A jump to the level just below is returned as it is.
uint32_t ksat_solver::jump_level(uint32_t jump) noexcept {
    if (level == 0 || jump + 1 >= level) return jump;
    if (opt.chrono_use && static_cast<int64_t>(level - 1 - jump) > opt.chrono_levels) {
        statistics.inc(stat_id::chronological);
        return level - 1;
    }
    return jump;
}

// ------------------------------------------------------------ analysis

bh::result_status ksat_solver::analyze_conflict(clause* conflict) {
    if (inconsistent) return bh::result_status::unsat;
    profile.start_profiling_data(kis_profile_module::analyze);
    averages& avg = averages_blocks[stable ? 1 : 0];
    if (!probing) {
        if (!quiet)
            avg.values[trail_avg].update(
                active ? static_cast<double>(trail.size() - unflushed) * 100.0 / static_cast<double>(active) : 0.0);
        const uint64_t decisions = statistics.get(stat_id::decisions);
        // Feeds the decisions made since the previous conflict: 1040 now against 1030 stored gives
        // 10. bump_reason_side_literals reads this average later.
        avg.values[decision_rate].update(static_cast<double>(decisions - avg.mode_entry_decisions));
        avg.mode_entry_decisions = decisions;
        if (!quiet) avg.values[level_avg].update(static_cast<double>(level));
    }
    bh::result_status result = bh::result_status::unknown;
    clause* c = conflict;
    // Repeats only when deduction has strengthened a reason; every other route leaves by the break
    // at the bottom or by a return.
    for (;;) {
    if (!c || c->size < 2) {
        if (!c)
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Conflict is null!");
        else
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Conflict size <%d> is less 1.", static_cast<int32_t>(c->size));
        profile.stop_profiling_data(kis_profile_module::analyze);
        return bh::result_status::error;
    }
    uint32_t conflict_level = 0;
    // Must come first: it finds the conflict level, undoes the levels above it and puts the
    // watched literals in order. The cheap outcomes follow, namely a flip with no learning, a root
    // conflict, and a conflict on level 1 that yields units; only what remains goes through the
    // full deduction.
    if (one_literal_on_conflict_level(c, conflict_level)) {
        result = bh::result_status::unknown;
    } else if (conflict_level == 0) {
        result = bh::result_status::unsat;
    } else if (conflict_level == 1) {
        learn_level_one_units(c);
    } else {
        int status = 0;
        clause* strengthened = ksat_deduce_first_uip_clause(c, status);
        if (status == -111) {
            profile.stop_profiling_data(kis_profile_module::analyze);
            return bh::result_status::error;
        }
        if (strengthened) {
            // The strengthened reason is false: the analysis starts again on
            // it, once this pass's variables are bumped and unmarked.
            clear_removable();
            // The next pass counts literals per level from zero again, and a leftover count would
            // keep its level out of clause_levels.
            for (const uint32_t l : clause_levels) frames[l].used = 0;
            clause_levels.clear();
            clause_stack.clear();
            end_analysis_pass();
            c = strengthened;
            continue;
        }
        if (opt.minimize_use) {
            // Sorting comes before shrinking because next_block expects literals of one level to
            // stand side by side.
            sort_deduced_clause();
            ksat_minimize_clause();
            if (shrink != 0) shrink_clause();
        }
        // Has to run before learn_clause backtracks, since it reads the literals' reasons and
        // levels as they stood at the conflict.
        bump_reason_side_literals();
        if (!learn_clause()) result = bh::result_status::error;
        clear_removable();
        for (const uint32_t l : clause_levels) frames[l].used = 0;
        clause_levels.clear();
        clause_stack.clear();
    }
    break;
    }
    // On the learning path the backtrack has already happened, so bump_queue treats the variables
    // it undid as free.
    end_analysis_pass();
    profile.stop_profiling_data(kis_profile_module::analyze);
    return result;
}

// Bumping reads analyzed_stack, so it precedes the clearing. The flags are cleared by walking that
// stack, hence whoever sets the analyzed flag must also push the variable; a missed one would look
// already seen in the next analysis.
void ksat_solver::end_analysis_pass() {
    if (analyzed_stack.empty()) return;
    if (!probing && opt.bump_use) {
        profile.start_profiling_data(kis_profile_module::bump);
        bump_variables();
        profile.stop_profiling_data(kis_profile_module::bump);
        statistics.add(stat_id::literals_bumped, analyzed_stack.size());
    }
    for (const uint32_t v : analyzed_stack) assigned_records[v].flags &= static_cast<uint8_t>(~assigned_flags::analyzed);
    analyzed_stack.clear();
}

// Looks for the highest level in the clause and how many literals sit on it. A single one means
// the clause should have propagated that literal earlier: with levels 3, 5 and 2 while the solver
// is at 7, it goes back to 5, then to 4, and assigns the literal of level 5 with this clause as
// its reason. True means the conflict is settled that way.
bool ksat_solver::one_literal_on_conflict_level(clause* c, uint32_t& conflict_level) {
    const uint32_t n = c->size;
    uint32_t highest = 0, count = 0, first = INVALID_LIT;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t lit = c->lit(i);
        const uint32_t l = assigned_records[lit / 2].level;
        if (first == INVALID_LIT || l > highest) {
            highest = l;
            count = 1;
            first = lit;
        } else if (l == highest) {
            ++count;
            // No level lies above the current one, so two literals on it settle both the highest
            // level and the answer.
            if (highest == level && count > 1) break;
        }
    }
    conflict_level = highest;
    if (highest == 0) {
        derive_empty_clause();
        return false;
    }
    // Levels above the conflict took no part in it. Dropping them makes level equal the conflict
    // level, which analyze_literal compares against.
    if (highest < level) backtrack_after_conflict(highest);
    const bool is_static = c == static_binary_conflict.get();
    if (n > 2) {
        const uint32_t ref = reference_of(c);
        // Brings the two literals of the highest levels into the watched positions 0 and 1, so
        // that backtracking frees them no later than the others. Levels 2, 5, 4 become 5, 2, 4
        // after the first round and 5, 4, 2 after the second.
        for (uint32_t p = 0; p < 2; ++p) {
            uint32_t best_lit = c->lit(p);
            uint32_t best_level = assigned_records[best_lit / 2].level;
            uint32_t k = n;
            for (uint32_t i = p + 1; i < n; ++i) {
                const uint32_t lit = c->lit(i);
                const uint32_t l = assigned_records[lit / 2].level;
                if (l > best_level) {
                    best_level = l;
                    best_lit = lit;
                    k = i;
                    if (l == highest) break;
                }
            }
            if (k == n) continue;
            const uint32_t left = c->lit(p);
            c->set_lit(p, best_lit);
            c->set_lit(k, left);
            // A swap inside the first two positions leaves the watched pair as it was; only a
            // literal brought in from further back needs its watch moved.
            if (k >= 2) {
                if (!watching) {
                    BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                           "watching is disabled in unwatch_blocking(): lit <%u>, ref <%u>", left, ref);
                    BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                           "watching is disabled in watch_blocking(): lit <%u>, blocking <%u>, ref <%u>", best_lit,
                           c->lit(1 - p), ref);
                } else {
                    ksat_unwatch_blocking(left, ref);
                    ksat_watch_blocking(best_lit, c->lit(1 - p), ref);
                    c = reinterpret_cast<clause*>(arena.begin() + ref);
                }
            }
        }
    }
    if (count >= 2) return false;
    backtrack_after_conflict(highest - 1);
    if (n == 2) {
        // In a binary clause the reason is the other literal itself, not an arena reference, and
        // the implied literal takes that literal's level.
        const uint32_t other = c->lit(0) == first ? c->lit(1) : c->lit(0);
        assign_literal(probing, assigned_records[other / 2].level, true, c->redundant(), first, other);
    } else {
        (void)is_static;
        assign_literal(probing, ksat_assignment_level(first, c), false, false, first, reference_of(c));
    }
    return true;
}

// With a single decision in play, the trail may hold several literals that each cause the conflict
// alone. The walk resolves backwards, collects the negation of each such point, and turns them all
// into root units, not just the first.
void ksat_solver::learn_level_one_units(clause* c) {
    const uint32_t negated_decision = frames[1].decision ^ 1;
    // Borrows clause_stack as scratch space, so it has to be emptied again before leaving.
    std::vector<uint32_t>& found = clause_stack;
    found.clear();
    uint32_t open = 0;
    bool done = false;
    const uint32_t n = c->size;
    for (uint32_t i = 0; i < n && !done; ++i) {
        const uint32_t x = c->lit(i);
        // The clause holds the negated decision directly. The decision then stays open until the
        // end of the walk, so no other literal could be the only open one and the search is over.
        if (x == negated_decision) {
            done = true;
            break;
        }
        assigned& a = assigned_records[x / 2];
        if (a.level == 0 || (a.flags & assigned_flags::analyzed)) continue;
        a.flags |= assigned_flags::analyzed;
        analyzed_stack.push_back(x / 2);
        ++open;
    }
    size_t t = trail.size();
    while (!done && t > 0) {
        const uint32_t lit = trail[--t];
        assigned& a = assigned_records[lit / 2];
        if (!(a.flags & assigned_flags::analyzed)) continue;
        // One open variable means the whole conflict follows from this literal, so its negation
        // holds at the root. Resolving goes on to find earlier ones.
        if (open == 1) found.push_back(lit ^ 1);
        if (a.reason == INVALID_LIT) {
            done = true;
            break;
        }
        // Encoding of reasons: with the binary flag set the field holds the other literal,
        // otherwise a value below GIVEN_UNIT_REASON is an arena reference.
        if (a.flags & assigned_flags::binary) {
            const uint32_t r = a.reason;
            if (r == negated_decision) break;
            assigned& b = assigned_records[r / 2];
            if (b.level != 0 && !(b.flags & assigned_flags::analyzed)) {
                b.flags |= assigned_flags::analyzed;
                analyzed_stack.push_back(r / 2);
                ++open;
            }
        } else if (a.reason < GIVEN_UNIT_REASON) {
            const clause* reason = ksat_dereference_clause(a.reason);
            if (!reason) break;
            bool stop = false;
            const uint32_t m = reason->size;
            for (uint32_t i = 0; i < m; ++i) {
                const uint32_t y = reason->lit(i);
                if (y == lit) continue;
                if (y == negated_decision) {
                    stop = true;
                    break;
                }
                assigned& b = assigned_records[y / 2];
                if (b.level == 0 || (b.flags & assigned_flags::analyzed)) continue;
                b.flags |= assigned_flags::analyzed;
                analyzed_stack.push_back(y / 2);
                ++open;
            }
            if (stop) break;
        }
        --open;
    }
    // The decision alone always suffices for a conflict on level 1, so its negation is learned
    // even if the walk stopped early.
    if (found.empty() || found.back() != negated_decision) found.push_back(negated_decision);
    if (!probing) update_learned_statistics(0, 1);
    backtrack_to_level(0);
    for (const uint32_t u : found) {
        // A literal that already has a value is left alone.
        if (values[u] != 0) continue;
        assign_unit(u);
    }
    found.clear();
    iterating = true;
}

// Counts and files one literal of a clause being resolved, and returns true only for a newly seen
// one on the conflict level, which the caller adds to its open count. New literals of lower levels
// go to clause_stack instead; root literals are ignored.
bool ksat_solver::analyze_literal(uint32_t lit) {
    const uint32_t idx = lit / 2;
    assigned& a = assigned_records[idx];
    if (a.level == 0) return false;
    // Counted before the seen test, so antecedent_size covers all non-root literals of this clause
    // while resolvent_size covers distinct ones. The strengthening test compares the two.
    ++antecedent_size;
    if (a.flags & assigned_flags::analyzed) return false;
    a.flags |= assigned_flags::analyzed;
    analyzed_stack.push_back(idx);
    if (debug_mode) resolvent_stack.push_back(lit);
    ++resolvent_size;
    if (a.level == level) return true;
    clause_stack.push_back(lit);
    frame& f = frames[a.level];
    // The first literal of a level also registers the level; the number of registered levels later
    // serves as the glue.
    if (f.used++ == 0) clause_levels.push_back(a.level);
    return false;
}

// Updates a redundant clause met in the analysis; irredundant and kept ones are left out. The
// levels of its literals must still be in place, because the glue is counted anew from them.
void ksat_solver::mark_clause_as_used(clause* c) {
    if (!c->redundant() || c->keep()) return;
    const uint8_t was_used = c->used;
    c->used = 1;
    const uint32_t glue = c->glue;
    // Counting stops at the old glue, so a result below it is exact and an equal one means no
    // gain.
    const uint32_t new_glue = recompute_glue_with_limit(c, glue);
    if (new_glue < glue)
        ksat_promote_clause(c, new_glue);
    else if (was_used != 0 && glue <= static_cast<uint32_t>(opt.tier2))
        c->used = 2;
}

// Debug bookkeeping beside resolvent_size: a resolved literal not found here means the two have
// drifted apart.
bool ksat_solver::remove_resolvent_stack(std::vector<uint32_t>& stack, uint32_t lit) {
    if (stack.empty()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Resolvent stack is empty!");
        return false;
    }
    const auto at = std::find(stack.begin(), stack.end(), lit);
    if (at == stack.end()) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Removing stack: p_remove_stack == end_remove_stack (%p)",
               static_cast<const void*>(stack.data() + stack.size()));
        return false;
    }
    stack.erase(at);
    return true;
}

// Resolves the conflict with reasons, latest assignment first, until one literal of the conflict
// level is left. There are three outcomes: null with the clause in clause_stack, a strengthened
// reason on which to start again, or null with status -111 after an error.
clause* ksat_solver::ksat_deduce_first_uip_clause(clause* conflict, int& status) {
    profile.start_profiling_data(kis_profile_module::deduce);
    const auto fail = [&]() -> clause* {
        status = -111;
        profile.stop_profiling_data(kis_profile_module::deduce);
        return nullptr;
    };
    if (debug_mode) resolvent_stack.clear();
    if (conflict->size > 2 && conflict->redundant() && !conflict->keep()) mark_clause_as_used(conflict);
    clause_stack.clear();
    // Reserves position 0 for the first UIP, which is known only at the end; analyze_literal
    // appends behind it.
    clause_stack.push_back(INVALID_LIT);
    antecedent_size = 0;
    resolvent_size = 0;
    uint32_t open = 0;
    const uint32_t n = conflict->size;
    uint32_t conflict_size = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t y = conflict->lit(i);
        if (assigned_records[y / 2].level != 0) ++conflict_size;
        if (analyze_literal(y)) ++open;
    }
    const bool otfs = opt.on_fly_strengthen_use;
    uint32_t resolved = 0;
    size_t t = trail.size();
    for (;;) {
        uint32_t lit = INVALID_LIT;
        // Backtracking by a single level can leave literals of lower levels between those of the
        // conflict level, so the level is tested as well as the flag.
        while (t > 0) {
            const uint32_t x = trail[--t];
            const assigned& a = assigned_records[x / 2];
            if ((a.flags & assigned_flags::analyzed) && a.level == level) {
                lit = x;
                break;
            }
        }
        if (lit == INVALID_LIT) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Out of range for trail. (trail size = <%d>){%u}",
                   static_cast<int32_t>(trail.size()), trail.empty() ? INVALID_LIT : trail[0]);
            return fail();
        }
        // The last open literal is the first UIP: the rest of the conflict level has been resolved
        // away, and its negation completes the clause.
        if (open == 1) {
            clause_stack[0] = lit ^ 1;
            if (!probing) statistics.add(stat_id::literals_deduced, clause_stack.size());
            profile.stop_profiling_data(kis_profile_module::deduce);
            return nullptr;
        }
        // Starts at 1 for the implied literal, which the loop below skips.
        antecedent_size = 1;
        ++resolved;
        const assigned& a = assigned_records[lit / 2];
        clause* reason = nullptr;
        if (a.flags & assigned_flags::binary) {
            if (analyze_literal(a.reason)) ++open;
        } else {
            if (a.reason == INVALID_LIT) {
                BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid reference <%d> in deduce_first_uip_clause().",
                       static_cast<int32_t>(a.reason));
                return fail();
            }
            reason = debug_mode ? ksat_dereference_clause(a.reason) : reinterpret_cast<clause*>(arena.begin() + a.reason);
            if (!reason) return fail();
            const uint32_t m = reason->size;
            for (uint32_t i = 0; i < m; ++i) {
                const uint32_t y = reason->lit(i);
                if (y != lit && analyze_literal(y)) ++open;
            }
            if (reason->redundant() && !reason->keep()) mark_clause_as_used(reason);
        }
        // The resolved literal leaves the resolvent; analyze_literal has already added what the
        // reason brought in.
        --resolvent_size;
        if (debug_mode && !remove_resolvent_stack(resolvent_stack, lit ^ 1)) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Unable to remove resolvent stack. Lit = <%d>",
                   static_cast<int32_t>(lit ^ 1));
            return fail();
        }
        // The resolvent is smaller than the reason: the reason loses lit. Its
        // implied literal is one of the two it watches, where the
        // strengthening takes it from; debug mode reports a reason where not.
        if (reason && otfs && antecedent_size > 2 && resolvent_size < antecedent_size) {
            // The resolvent contains all antecedent_size - 1 other literals of the reason, so
            // being smaller means it equals the reason without lit. For reason (x a b) and
            // conflict (-x a b) the sizes are 2 against 3, and the reason can become (a b).
            if (reason->lit(0) == lit || reason->lit(1) == lit) {
                if (!reason->redundant()) mark_removed_literal(lit);
                // Three non-root literals less one leave a pair. If this was the first resolution
                // and the resolvent is also smaller than the conflict, the result is contained in
                // the conflict, as (a b) is in (-x a b), and the conflict clause becomes
                // superfluous.
                clause* r = antecedent_size == 3 ? strengthen_to_binary(reason, lit) : strengthen_clause(reason, lit);
                // The static binary record is no arena clause to remove.
                if (resolved == 1 && resolvent_size < conflict_size && conflict != static_binary_conflict.get() &&
                    !conflict->garbage())
                    on_the_fly_subsume(r, conflict);
                profile.stop_profiling_data(kis_profile_module::deduce);
                return r;
            }
            if (debug_mode)
                BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Implied literal <%d> is not watched by its reason <%u>.",
                       static_cast<int32_t>(lit), a.reason);
        }
        --open;
    }
}

// ------------------------------------------------------------ on-the-fly strengthening

clause* ksat_solver::on_the_fly_strengthen(clause* c, uint32_t lit) {
    statistics.inc(stat_id::on_fly_strengthened);
    const uint32_t ref = reference_of(c);
    // Puts lit in position 1, so that position 0 keeps the other watched literal and the
    // compaction below can overwrite lit.
    if (c->lit(0) == lit) {
        c->set_lit(0, c->lit(1));
        c->set_lit(1, lit);
    }
    ksat_unwatch_blocking(lit, ref);
    c = reinterpret_cast<clause*>(arena.begin() + ref);
    // The full clause is passed along with the literal to leave out, so this has to happen before
    // the literals are moved.
    proof_add_clause(c, lit, INVALID_LIT);
    checker_add_clause(c, lit, INVALID_LIT);
    const uint32_t old_size = c->size;
    const bool irredundant = !c->redundant();
    uint32_t kept = 1;
    // Root literals are dropped along with lit: (x lit a r b) with r on level 0 becomes (x a b) of
    // size 3.
    for (uint32_t i = 2; i < old_size; ++i) {
        const uint32_t y = c->lit(i);
        if (assigned_records[y / 2].level == 0) continue;
        if (irredundant) mark_added_literal(y);
        c->set_lit(kept++, y);
    }
    c->size = kept;
    c->searched = 2;
    // A clause can span at most one level per literal, so a glue of 5 on a clause cut to 4
    // literals comes down to 3.
    if (c->redundant() && c->glue >= kept) ksat_promote_clause(c, kept - 1);
    if (!c->shrunken()) {
        c->set(clause_flags::shrunken, true);
        // Marks the last slot of the original extent, which size no longer tells. It is done once:
        // a later shortening starts from a smaller size and would mark the wrong slot.
        c->set_lit(old_size - 1, INVALID_LIT);
    }
    if (kept > 2) {
        // The second watch should be the remaining literal of the highest level, so that it is
        // among the first to become free on backtracking.
        uint32_t best = 1, best_level = assigned_records[c->lit(1) / 2].level;
        for (uint32_t i = 2; i < kept; ++i) {
            const uint32_t l = assigned_records[c->lit(i) / 2].level;
            if (l > best_level) {
                best_level = l;
                best = i;
            }
        }
        if (best != 1) {
            const uint32_t y = c->lit(best);
            c->set_lit(best, c->lit(1));
            c->set_lit(1, y);
        }
    }
    const uint32_t first = c->lit(0), second = c->lit(1);
    ksat_watch_blocking(second, first, ref);
    c = reinterpret_cast<clause*>(arena.begin() + ref);
    // The first literal's watch now blocks on the new second literal.
    const watch_block& b = watches[first];
    watch_unit* base = watch_store.stack_data.data() + b.first;
    for (uint64_t i = 0; i < b.size; ++i) {
        const watch_unit head = base[i];
        // A binary watch takes one unit and a large one two, the head with its blocking literal
        // and then the reference, hence the extra step at the end of the loop.
        if (head.binary() || !head.valid()) continue;
        if (i + 1 < b.size && base[i + 1].value == ref) {
            base[i].value = second;
            base[i].flags = static_cast<uint16_t>((head.flags & ~watch_flags::mask) | watch_flags::valid);
            break;
        }
        ++i;
    }
    statistics.inc(stat_id::conflicts);
    return c;
}

clause* ksat_solver::on_the_fly_strengthen_ternary(clause* c, uint32_t lit) {
    // After the scan a is the first and b the last literal left besides lit and root literals.
    uint32_t a = INVALID_LIT, b = INVALID_LIT;
    const uint32_t n = c->size;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t y = c->lit(i);
        if (y == lit || assigned_records[y / 2].level == 0) continue;
        if (a == INVALID_LIT) a = y;
        b = y;
    }
    // Equal values mean fewer than two such literals, so no pair can be formed and the general
    // shortening takes over.
    if (a == b) return on_the_fly_strengthen(c, lit);
    const bool redundant = c->redundant();
    const uint32_t ref = reference_of(c);
    const uint32_t pair[2] = {a, b};
    // The pair is announced while the longer clause is still present, since a checker has to
    // derive it from that clause.
    checker_add_literals(2, pair);
    proof_add_clause_literals(2, pair);
    uint32_t unused = INVALID_LIT;
    new_clause_with_defrag_check(false, redundant, 1, 2, pair, unused);
    c = reinterpret_cast<clause*>(arena.begin() + ref);
    ksat_unwatch_blocking(c->lit(0), ref);
    ksat_unwatch_blocking(c->lit(1), ref);
    mark_clause_as_garbage(c);
    statistics.add(stat_id::arena_garbage, clause_bytes(allocated_size(c)));
    // The pair is represented as a clause by this one shared record, whose content lasts only
    // until the next strengthening to a pair overwrites it.
    clause* s = static_binary_conflict.get();
    s->size = 2;
    s->set(clause_flags::redundant, redundant);
    s->set_lit(0, a);
    s->set_lit(1, b);
    statistics.inc(stat_id::conflicts);
    return s;
}

void ksat_solver::on_the_fly_subsume(clause* c, clause* d) {
    // Clause d goes away because c implies it, and c has to take over its standing. The fields of
    // d are still read after the marking.
    mark_clause_as_garbage(d);
    statistics.add(stat_id::arena_garbage, clause_bytes(allocated_size(d)));
    statistics.inc(stat_id::on_fly_subsumed);
    if (d->redundant()) {
        if (c->redundant() && !c->keep()) {
            // Between two redundant clauses the better glue is carried over, so the survivor is
            // not ranked below the one it replaces.
            if (d->glue < c->glue) ksat_promote_clause(c, d->glue);
            if (static_cast<uint32_t>(opt.tier2) >= c->glue && c->used < 2) c->used = 2;
        }
        return;
    }
    // If d belonged to the formula, c must become irredundant, or a later removal of redundant
    // clauses could lose a constraint.
    if (!c->redundant()) return;
    if (c == static_binary_conflict.get()) {
        for (uint32_t k = 0; k < 2; ++k) {
            const watch_block& b = watches[c->lit(k)];
            if (b.size == 0) continue;
            // Takes the last unit in each literal's list to be the watch of the new pair, so no
            // other watch may be added to these lists in between.
            watch_unit& u = watch_store.stack_data[b.first + b.size - 1];
            u.flags = static_cast<uint16_t>(u.flags & ~watch_flags::redundant);
        }
    } else {
        c->set(clause_flags::redundant, false);
        const uint32_t ref = reference_of(c);
        // Keeps the highest reference of an irredundant clause, with INVALID_LIT meaning there is
        // none yet.
        if (last_irredundant == INVALID_LIT || last_irredundant < ref) last_irredundant = ref;
    }
    statistics.inc(stat_id::clauses_irredundant);
    statistics.dec(stat_id::clauses_redundant);
}

void ksat_solver::sort_clause_levels() {
    const size_t n = clause_levels.size();
    // Both branches sort ascending; the radix sort needs a second buffer of equal size and is used
    // from 32 levels up.
    if (n >= 32) {
        level_buffer.resize(n);
        radix_sort(clause_levels.data(), level_buffer.data(), n, [](uint32_t l) { return l; });
    } else {
        profile.start_profiling_data(kis_profile_module::sort);
        std::sort(clause_levels.begin(), clause_levels.end());
        profile.stop_profiling_data(kis_profile_module::sort);
    }
}

// A counting sort by level, highest level first: the frames' used counts
// give each level its first position; within a level the order is kept.
void ksat_solver::sort_deduced_clause() {
    const size_t n = clause_stack.size();
    if (n <= 2) return;
    sort_clause_levels();
    // Position 0 stays with the UIP. With two literals on level 7 and one on level 3, level 7
    // starts at 1 and level 3 at 3.
    uint32_t pos = 1;
    for (auto it = clause_levels.rbegin(); it != clause_levels.rend(); ++it) {
        frame& f = frames[*it];
        // The count moves to saved while used serves as the write position. It is put back after
        // the sort, because minimisation and the final reset expect counts.
        f.saved = static_cast<int32_t>(f.used);
        f.used = pos;
        pos += static_cast<uint32_t>(f.saved);
    }
    sorted_clause.assign(n, INVALID_LIT);
    sorted_clause[0] = clause_stack[0];
    for (size_t i = 1; i < n; ++i) {
        const uint32_t x = clause_stack[i];
        sorted_clause[frames[assigned_records[x / 2].level].used++] = x;
    }
    clause_stack.swap(sorted_clause);
    for (const uint32_t l : clause_levels) frames[l].used = static_cast<uint32_t>(frames[l].saved);
    if (debug_mode)
        for (const uint32_t x : clause_stack)
            if (!is_valid_index(x))
                BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Literal <%d> is invalid (sort_deduced_clause).",
                       static_cast<int32_t>(x));
}

// ------------------------------------------------------------ minimisation and shrinking

void ksat_solver::mark_poisoned(uint32_t idx) {
    // Poisoned caches a failed search for a variable and removable a successful one, so shared
    // parts of the implication graph are searched once. Each has a stack that says which flags to
    // clear.
    assigned_records[idx].flags |= assigned_flags::poisoned;
    poisoned_stack.push_back(idx);
}

void ksat_solver::mark_removable(uint32_t idx) {
    assigned_records[idx].flags |= assigned_flags::removable;
    removable_stack.push_back(idx);
}

void ksat_solver::clear_poisoned() noexcept {
    for (const uint32_t v : poisoned_stack)
        assigned_records[v].flags &= static_cast<uint8_t>(~assigned_flags::poisoned);
    poisoned_stack.clear();
}

void ksat_solver::clear_removable() noexcept {
    for (const uint32_t v : removable_stack)
        assigned_records[v].flags &= static_cast<uint8_t>(~assigned_flags::removable);
    removable_stack.clear();
}

const clause* ksat_solver::minimize_reason(uint32_t ref) noexcept {
    if (opt.minimize_ticks > 0) statistics.inc(stat_id::search_ticks);
    return ksat_dereference_clause(ref);
}

// Decides from flags and levels alone: 1 for implied, -1 for not, 0 when the reason has to be
// searched.
int ksat_solver::minimize_quick_check(bool minimizing, uint32_t lit, uint32_t depth) const noexcept {
    const assigned& a = assigned_records[lit / 2];
    if (a.level == 0) return 1;
    // Depth 0 is a literal of the clause itself, which carries the removable flag from the start;
    // without the depth test it would justify its own removal.
    if ((a.flags & assigned_flags::removable) && depth > 0) return 1;
    // A decision has no reason to resolve with, so it can never be implied by the others.
    if (a.reason == INVALID_LIT || (a.flags & assigned_flags::poisoned)) return -1;
    if (!minimizing && depth > 0) return 0;
    // The sole clause literal of its level has nothing else on that level to follow from, so the
    // search would be futile.
    if (frames[a.level].used <= 1) return -1;
    return 0;
}

// Tests whether the literal follows from other literals of the clause, by recursion over its
// reasons. Hitting the depth limit counts as a failure: that may keep a literal that could go, but
// never drops a needed one.
bool ksat_solver::literal_is_minimizable(bool minimizing, uint32_t lit, uint32_t depth) {
    if (depth >= static_cast<uint32_t>(opt.minimize_depth)) return false;
    const int quick = minimize_quick_check(minimizing, lit, depth);
    if (quick > 0) return true;
    if (quick < 0) return false;
    const uint32_t idx = lit / 2;
    const assigned& a = assigned_records[idx];
    const bool res = (a.flags & assigned_flags::binary) ? minimize_along_binary_chain(minimizing, a.reason, depth)
                                                        : minimize_along_large(minimizing, a.reason, lit, depth);
    // A clause literal keeps its own mark; only the inner nodes of the search cache their outcome.
    if (depth == 0) return res;
    if (!res)
        mark_poisoned(idx);
    else if (!(assigned_records[idx].flags & assigned_flags::removable))
        mark_removable(idx);
    return res;
}

bool ksat_solver::minimize_along_large(bool minimizing, uint32_t ref, uint32_t lit, uint32_t depth) {
    const uint32_t next = depth == INVALID_LIT ? INVALID_LIT : depth + 1;
    const clause* c = minimize_reason(ref);
    if (!c) return false;
    const uint32_t n = c->size;
    // lit is false, and its reason contains the true literal lit ^ 1. That one is skipped, and all
    // the others have to be implied.
    const uint32_t propagated_lit = lit ^ 1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t y = c->lit(i);
        if (y == propagated_lit) continue;
        if (!literal_is_minimizable(minimizing, y, next)) return false;
    }
    return true;
}

// Follows binary reasons in a loop instead of recursing, because each has just one further
// literal. All variables on the way share the verdict of the end: if a follows from b and b from a
// removable c, both a and b become removable.
bool ksat_solver::minimize_along_binary_chain(bool minimizing, uint32_t lit, uint32_t depth) {
    // Nested searches share this stack, so each handles and cuts only the part above its own mark.
    const size_t mark = minimize_stack.size();
    bool res = false;
    uint32_t cur = lit;
    for (;;) {
        const uint32_t idx = cur / 2;
        const assigned& a = assigned_records[idx];
        if (a.level == 0 || (a.flags & assigned_flags::removable)) {
            res = true;
            break;
        }
        if (a.reason == INVALID_LIT || (a.flags & assigned_flags::poisoned)) break;
        if (minimizing && frames[a.level].used <= 1) break;
        minimize_stack.push_back(idx);
        if (a.flags & assigned_flags::binary) {
            cur = a.reason;
            continue;
        }
        res = minimize_along_large(minimizing, a.reason, cur, depth == INVALID_LIT ? INVALID_LIT : depth + 1);
        break;
    }
    for (size_t i = mark; i < minimize_stack.size(); ++i) {
        const uint32_t idx = minimize_stack[i];
        const uint8_t f = assigned_records[idx].flags;
        if (res) {
            if (!(f & assigned_flags::removable)) mark_removable(idx);
        } else if (!(f & assigned_flags::poisoned)) {
            mark_poisoned(idx);
        }
    }
    minimize_stack.resize(mark);
    return res;
}

void ksat_solver::ksat_minimize_clause() {
    profile.start_profiling_data(kis_profile_module::minimize);
    if (clause_stack.empty() || !is_valid_index(clause_stack[0])) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Error in minimizing clause. Lit=<%d>",
               static_cast<int32_t>(clause_stack.empty() ? INVALID_LIT : clause_stack[0]));
        profile.stop_profiling_data(kis_profile_module::minimize);
        return;
    }
    // All literals of the clause count as removable from here on, so a search that reaches one of
    // them ends with success.
    for (const uint32_t lit : clause_stack) {
        const uint32_t idx = lit / 2;
        if (!(assigned_records[idx].flags & assigned_flags::removable)) mark_removable(idx);
    }
    // At these settings dropping literals is left to the shrinking pass, which still needs the
    // marks just set.
    if (shrink > 2) {
        profile.stop_profiling_data(kis_profile_module::minimize);
        return;
    }
    const size_t n = clause_stack.size();
    uint64_t removed = 0;
    // Runs from the back, lowest levels first, and stops before position 0 because the UIP must
    // stay. A dropped literal keeps its removable mark: it follows from earlier assignments, so
    // searches passing through it remain valid.
    for (size_t i = n; i-- > 1;) {
        const uint32_t lit = clause_stack[i];
        const assigned& a = assigned_records[lit / 2];
        bool drop = false;
        if (a.level == 0) {
            drop = true;
        } else if (a.reason == INVALID_LIT || (a.flags & assigned_flags::poisoned) || frames[a.level].used <= 1) {
            drop = false;
        } else if (a.flags & assigned_flags::binary) {
            drop = minimize_along_binary_chain(true, a.reason, 0);
        } else {
            drop = minimize_along_large(true, a.reason, lit, 0);
        }
        if (drop) {
            clause_stack[i] = INVALID_LIT;
            ++removed;
        }
    }
    if (removed) {
        size_t write = 1;
        for (size_t i = 1; i < n; ++i)
            if (clause_stack[i] != INVALID_LIT) clause_stack[write++] = clause_stack[i];
        clause_stack.resize(write);
    }
    statistics.add(stat_id::literals_minimized, removed);
    // Only the failures are forgotten here. The removable marks serve the shrinking pass and are
    // cleared by analyze_conflict.
    clear_poisoned();
    profile.stop_profiling_data(kis_profile_module::minimize);
}

// Walks left from end over the literals of one level and returns where they begin. For levels 9,
// 7, 7, 3 the first call returns 3 for level 3, and the next, with end 3, returns 1 for level 7.
// max_trail is the latest trail position in the block, from which the shrinking starts.
size_t ksat_solver::next_block(size_t begin, size_t end, uint32_t& block_level, uint32_t& max_trail) {
    block_level = 0;
    max_trail = 0;
    size_t pos = end;
    bool first = true;
    const uint64_t lits = 2ull * vars;
    while (pos > begin) {
        const uint32_t lit = clause_stack[pos - 1];
        if (lit >= lits) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid literal <%d>. Literal count = <%d>",
                   static_cast<int32_t>(lit), static_cast<int32_t>(lits));
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid literal <%d> in next_block().", static_cast<int32_t>(lit));
            return pos;
        }
        const assigned& a = assigned_records[lit / 2];
        if (first) {
            block_level = a.level;
            first = false;
        } else if (a.level > block_level) {
            break;
        }
        if (a.trail > max_trail) max_trail = a.trail;
        --pos;
    }
    return pos;
}

// Adds the literals of a large reason to the block and returns how many are new. Literals of lower
// levels may not enter the clause, so each has to be implied already, or else failed is set.
uint32_t ksat_solver::shrink_along_large(uint32_t block_level, uint32_t lit, uint32_t ref, bool& failed) {
    const clause* c = minimize_reason(ref);
    if (!c) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Unable to shrink along large (ref = <%d>)", static_cast<int32_t>(ref));
        return 0;
    }
    uint32_t opened = 0;
    const uint32_t n = c->size;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t y = c->lit(i);
        // lit comes from the trail and is true, so it appears in its reason unchanged, unlike in
        // minimize_along_large.
        if (y == lit) continue;
        const uint32_t idx = y / 2;
        const assigned& a = assigned_records[idx];
        if (a.level == 0 || (a.flags & assigned_flags::shrinkable)) continue;
        if (a.level < block_level) {
            if (a.flags & assigned_flags::removable) continue;
            // Searching at depth 1 rather than 0 caches the verdict, so a later reason with the
            // same literal gets it at once.
            if (shrink >= 3 && literal_is_minimizable(false, y, 1)) continue;
            failed = true;
            break;
        }
        assigned_records[idx].flags |= assigned_flags::shrinkable;
        shrinkable_stack.push_back(idx);
        ++opened;
    }
    return opened;
}

uint32_t ksat_solver::shrink_along_reason(uint32_t block_level, uint32_t lit, bool allow_large, bool& failed) {
    if (!is_valid_index(lit)) return 0;
    const assigned& a = assigned_records[lit / 2];
    if (!(a.flags & assigned_flags::binary)) {
        // With no clause to follow, or a large one that may not be followed, the block cannot be
        // reduced to one literal and the attempt ends.
        if (a.reason >= GIVEN_UNIT_REASON || !allow_large) {
            failed = true;
            return 0;
        }
        return shrink_along_large(block_level, lit, a.reason, failed);
    }
    const uint32_t other = a.reason;
    const uint32_t idx = other / 2;
    const assigned& b = assigned_records[idx];
    if (b.level == 0 || (b.flags & assigned_flags::shrinkable)) return 0;
    if (b.level < block_level) {
        if (!(b.flags & assigned_flags::removable) && shrink > 2) (void)literal_is_minimizable(false, other, 1);
        return 0;
    }
    assigned_records[idx].flags |= assigned_flags::shrinkable;
    shrinkable_stack.push_back(idx);
    return 1;
}

void ksat_solver::clear_shrinkable(bool to_removable) {
    while (!shrinkable_stack.empty()) {
        const uint32_t idx = shrinkable_stack.back();
        shrinkable_stack.pop_back();
        uint8_t& f = assigned_records[idx].flags;
        f &= static_cast<uint8_t>(~assigned_flags::shrinkable);
        // After a successful shrink the visited variables follow from the new literal, and marking
        // them removable lets the later blocks rely on them.
        if (to_removable && !(f & assigned_flags::removable)) mark_removable(idx);
    }
}

// Replaces the whole block by the negation of one literal that implies it, at the block's first
// slot. A block of 3 gives a result of 2, the number of literals saved.
uint32_t ksat_solver::shrink_block_to_uip(size_t begin, size_t end, uint32_t uip) {
    uint32_t count = 0;
    for (size_t i = begin; i < end; ++i)
        if (clause_stack[i] != INVALID_LIT) {
            clause_stack[i] = INVALID_LIT;
            ++count;
        }
    clause_stack[begin] = uip ^ 1;
    const uint32_t idx = uip / 2;
    // The new literal's variable may not have been met by the deduction; entering it here lets it
    // be bumped and its flag be cleared with the rest.
    if (!(assigned_records[idx].flags & assigned_flags::analyzed)) {
        assigned_records[idx].flags |= assigned_flags::analyzed;
        analyzed_stack.push_back(idx);
    }
    clear_shrinkable(true);
    return count - 1;
}

// Looks for a single UIP of the block's level, much as the deduction does for the conflict level.
// The clause is changed only on success; 0 means that nothing was saved.
uint32_t ksat_solver::shrink_block(size_t begin, size_t end, uint32_t block_level, uint32_t max_trail) {
    uint32_t open = static_cast<uint32_t>(end - begin);
    for (size_t i = begin; i < end; ++i) {
        const uint32_t lit = clause_stack[i];
        if (lit == INVALID_LIT) continue;
        const uint32_t idx = lit / 2;
        const assigned& a = assigned_records[idx];
        if (a.level == 0 || (a.flags & assigned_flags::shrinkable)) continue;
        if (a.level >= block_level) {
            assigned_records[idx].flags |= assigned_flags::shrinkable;
            shrinkable_stack.push_back(idx);
        } else if (!(a.flags & assigned_flags::removable) && shrink > 2) {
            (void)literal_is_minimizable(false, lit, 1);
        }
    }
    const bool allow_large = shrink > 1;
    const uint64_t lits = 2ull * vars;
    // One past the latest assignment of the block, because the loop decrements before reading.
    // Later trail entries cannot belong to the block.
    size_t pos = static_cast<size_t>(max_trail) + 1;
    for (;;) {
        uint32_t uip = INVALID_LIT;
        while (pos > 0) {
            const uint32_t t = trail[--pos];
            if (t >= lits) {
                BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid literal <%d>. Literal count = <%d>",
                       static_cast<int32_t>(t), static_cast<int32_t>(lits));
                clear_shrinkable(false);
                return 0;
            }
            if (assigned_records[t / 2].flags & assigned_flags::shrinkable) {
                uip = t;
                break;
            }
        }
        if (uip == INVALID_LIT) break;
        if (open == 1) return shrink_block_to_uip(begin, end, uip);
        bool failed = false;
        // Resolving closes one variable and opens the new ones of its reason: starting at 3, a
        // reason with one new literal leaves 3, and two with none leave 1, so the next marked
        // literal found is the UIP.
        open = open - 1 + shrink_along_reason(block_level, uip, allow_large, failed);
        if (failed || pos == 0) break;
    }
    clear_shrinkable(false);
    return 0;
}

void ksat_solver::minimize_and_shrink_block(size_t begin, size_t end, uint32_t block_level, uint32_t max_trail,
                                            uint64_t& removed, uint64_t& minimized) {
    // A single literal cannot shrink. This also keeps the first UIP in place, being alone on the
    // conflict level.
    if (end - begin <= 1) return;
    const uint32_t shrunk = shrink_block(begin, end, block_level, max_trail);
    uint64_t block_minimized = 0;
    // Dropping single literals is tried only if the block did not shrink as a whole. When shrink
    // is above 2 this is the first such attempt, as ksat_minimize_clause left early.
    if (shrunk == 0) {
        for (size_t i = begin; i < end; ++i) {
            const uint32_t lit = clause_stack[i];
            if (lit == INVALID_LIT || !literal_is_minimizable(false, lit, 0)) continue;
            clause_stack[i] = INVALID_LIT;
            ++block_minimized;
        }
    }
    minimized += block_minimized;
    removed += shrunk + block_minimized;
}

void ksat_solver::shrink_clause() {
    profile.start_profiling_data(kis_profile_module::shrink);
    uint64_t removed = 0, minimized = 0;
    size_t end = clause_stack.size();
    // Goes from the lowest level to the highest, so what is marked removable in lower blocks is
    // known when a higher block needs it.
    while (end > 0) {
        uint32_t block_level = 0, max_trail = 0;
        const size_t begin = next_block(0, end, block_level, max_trail);
        // Arises when next_block meets an invalid literal at once; without the break the loop
        // would never end.
        if (begin == end) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Block is empty in minimize_and_shrink_block()");
            break;
        }
        minimize_and_shrink_block(begin, end, block_level, max_trail, removed, minimized);
        end = begin;
    }
    size_t write = 0;
    for (size_t i = 0; i < clause_stack.size(); ++i)
        if (clause_stack[i] != INVALID_LIT) clause_stack[write++] = clause_stack[i];
    clause_stack.resize(write);
    statistics.add(stat_id::literals_shrunken, removed);
    statistics.add(stat_id::literals_min_shrunken, minimized);
    clear_poisoned();
    profile.stop_profiling_data(kis_profile_module::shrink);
}

// Counts the distinct levels in the clause, up to limit. Levels 5, 5, 3, 2 with limit 5 give 3,
// but with limit 2 counting stops at 2. The marks on the frames are taken back before returning,
// so each call starts with none.
uint32_t ksat_solver::recompute_glue_with_limit(const clause* c, uint32_t limit) {
    uint32_t count = 0;
    const uint32_t n = c->size;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t l = assigned_records[c->lit(i) / 2].level;
        frame& f = frames[l];
        if (f.mark) continue;
        if (++count >= limit) break;
        f.mark = 1;
        marked_levels.push_back(l);
    }
    for (const uint32_t l : marked_levels) frames[l].mark = 0;
    marked_levels.clear();
    return count;
}

void ksat_solver::bump_reason_side_literals() {
    if (!opt.bump_use || !opt.bump_reasons_use || probing) return;
    // A countdown set by earlier overruns: the work is skipped for that many calls.
    if (bump_reasons_skip > 0) {
        --bump_reasons_skip;
        return;
    }
    const averages& avg = averages_blocks[stable ? 1 : 0];
    if (avg.values[decision_rate].value >= static_cast<double>(opt.bump_reasons_rate)) return;
    const size_t before = analyzed_stack.size();
    // Bounds the growth of analyzed_stack: 20 variables and a factor of 10 allow up to 200.
    const size_t limit = before * static_cast<size_t>(opt.bump_reasons_limit);
    // Adds a variable once and leaves out the root level; the shared analyzed flag also keeps out
    // those the deduction has met.
    const auto take = [&](uint32_t y) {
        assigned& b = assigned_records[y / 2];
        if (b.level == 0 || (b.flags & assigned_flags::analyzed)) return;
        b.flags |= assigned_flags::analyzed;
        analyzed_stack.push_back(y / 2);
    };
    for (const uint32_t lit : clause_stack) {
        if (analyzed_stack.size() > limit) break;
        const assigned& a = assigned_records[lit / 2];
        if (a.level == 0 || a.reason == INVALID_LIT || a.reason == GIVEN_UNIT_REASON) continue;
        if (a.flags & assigned_flags::binary) {
            take(a.reason);
            continue;
        }
        statistics.inc(stat_id::search_ticks);
        const clause* c = reinterpret_cast<const clause*>(arena.begin() + a.reason);
        const uint32_t n = c->size;
        for (uint32_t i = 0; i < n && analyzed_stack.size() <= limit; ++i) {
            const uint32_t y = c->lit(i);
            if (y != (lit ^ 1)) take(y);
        }
    }
    if (analyzed_stack.size() > limit) {
        // Going over the limit takes back all the additions, not just the excess, while the
        // variables from the deduction keep their flags and are still bumped.
        for (size_t i = before; i < analyzed_stack.size(); ++i)
            assigned_records[analyzed_stack[i]].flags &= static_cast<uint8_t>(~assigned_flags::analyzed);
        analyzed_stack.resize(before);
        // The wait grows by one on an overrun and halves on success: a delay of 4 becomes 5 and
        // skips five calls, and a success after that brings it to 2. The test stops it from
        // wrapping to 0.
        if (bump_reasons_delay != 4294967295u) ++bump_reasons_delay;
        bump_reasons_skip = bump_reasons_delay;
    } else if (bump_reasons_delay == 0) {
        bump_reasons_skip = 0;
    } else {
        bump_reasons_delay /= 2;
        bump_reasons_skip = bump_reasons_delay;
    }
}

void ksat_solver::update_learned_statistics(uint32_t glue, uint32_t n) noexcept {
    averages& avg = averages_blocks[stable ? 1 : 0];
    avg.values[fast_glue].update(glue);
    avg.values[slow_glue].update(glue);
    statistics.inc(stat_id::clauses_learned);
    if (stable) tick_reluctant();
    statistics.add(stat_id::literals_learned, n);
    if (!quiet) avg.values[size_avg].update(n);
}

bool ksat_solver::learn_clause() {
    const uint32_t n = static_cast<uint32_t>(clause_stack.size());
    // The conflict level is never registered, so a UIP on level 9 with others on 7, 7 and 3 has
    // glue 2. The levels date from the deduction and are not counted again after literals were
    // dropped.
    const uint32_t glue = static_cast<uint32_t>(clause_levels.size());
    if (!probing) update_learned_statistics(glue, n);
    const uint32_t uip = clause_stack[0];
    if (n == 1) {
        // The unit holds at the root, yet jump_level may still answer with the level just below
        // the conflict to save undoing the trail.
        backtrack_after_conflict(jump_level(0));
        assign_unit(uip);
        iterating = true;
        statistics.inc(stat_id::learned_units);
        return true;
    }
    return n == 2 ? learn_binary_clause() : learn_large_clause(glue);
}

[[gnu::always_inline]] inline bool ksat_solver::store_learned_clause(uint32_t glue, uint32_t& ref) {
    const uint32_t n = static_cast<uint32_t>(clause_stack.size());
    checker_add_literals(n, clause_stack.data());
    proof_add_clause_literals(n, clause_stack.data());
    return new_clause_with_defrag_check(false, true, glue, n, clause_stack.data(), ref);
}

[[gnu::always_inline]] inline bool ksat_solver::learn_binary_clause() {
    // The target level has to be read before backtracking, while the second literal's record still
    // describes the conflict.
    backtrack_after_conflict(jump_level(assigned_records[clause_stack[1] / 2].level));
    uint32_t ref = INVALID_LIT;
    if (!store_learned_clause(1, ref)) return false;
    const uint32_t other = clause_stack[1];
    assign_literal(probing, assigned_records[other / 2].level, true, true, clause_stack[0], other);
    return true;
}

[[gnu::always_inline]] inline bool ksat_solver::learn_large_clause(uint32_t glue) {
    // The literal of the highest level goes to position 1: the first one met,
    // stopping at a literal of the level below the conflict.
    const size_t n = clause_stack.size();
    size_t best = 1;
    uint32_t jump = assigned_records[clause_stack[1] / 2].level;
    // Position 0 belongs to the UIP. No other literal can be above level - 1, so the search ends
    // on reaching it.
    for (size_t i = 2; i < n && jump + 1 != level; ++i) {
        const uint32_t l = assigned_records[clause_stack[i] / 2].level;
        if (l > jump) {
            jump = l;
            best = i;
        }
    }
    // Makes the highest of the remaining literals the second watched one, so that it is freed
    // before or together with the others on later backtracks.
    std::swap(clause_stack[1], clause_stack[best]);
    uint32_t ref = INVALID_LIT;
    if (!store_learned_clause(glue, ref)) return false;
    const uint32_t uip = clause_stack[0];
    clause* c = reinterpret_cast<clause*>(arena.begin() + ref);
    // A clause within tier2 starts with the higher mark, the same bound that mark_clause_as_used
    // applies on repeated use.
    c->used = static_cast<uint8_t>(glue > static_cast<uint32_t>(opt.tier2) ? 1 : 2);
    backtrack_after_conflict(jump_level(jump));
    c = reinterpret_cast<clause*>(arena.begin() + ref);
    // The level is worked out from the clause, because after a step back of one level the solver
    // may stand above the level at which the clause propagates.
    assign_literal(probing, ksat_assignment_level(uip, c), false, false, uip, ref);
    return true;
}

// ------------------------------------------------------------ bumping

void ksat_solver::rescale_scores() noexcept {
    // Scales scores and increment by one common factor before they overflow. The order of the
    // variables and the weight of later bumps against earlier ones stay the same.
    if (!heap) return;
    statistics.inc(stat_id::rescaled);
    double m = 0;
    if (heap->tainted)
        for (uint32_t i = 0; i < heap->vars_in_range; ++i) m = std::max(m, heap->scores[i]);
    ksat_phase("rescale", stat_id::rescaled, "maximum score %g increment %g", m, score_increment);
    // With an increment of 2e150 and a maximum of 1e150 the factor is 5e-151, which brings the
    // increment to 1 and the top score to 0.5.
    const double f = 1.0 / std::max(score_increment, m);
    for (uint32_t i = 0; i < heap->vars_in_range; ++i) heap->scores[i] *= f;
    heap->check_heap();
    score_increment *= f;
    ksat_phase("rescale", stat_id::rescaled, "rescaled by factor %g", f);
}

void ksat_solver::bump_variables() {
    if (stable) {
        if (!heap) return;
        for (const uint32_t v : analyzed_stack) {
            if (!(flags[v] & flag_active)) continue;
            const double s = heap->score(v) + score_increment;
            heap->update(v, s);
            // Tested per variable, since one step can cross the bound. The next round reads the
            // increment already scaled down.
            if (s > 1e150) rescale_scores();
        }
        // Raising the increment ages the older scores without touching them: a decay of 50
        // multiplies it by 1 / 0.95, about 1.053.
        score_increment *= 1.0 / (1.0 - static_cast<double>(opt.decay) * 0.001);
        if (score_increment > 1e150) rescale_scores();
    } else {
        bump_queue();
    }
}

[[gnu::always_inline]] inline void ksat_solver::sort_ranks() {
    const size_t n = ranks.size();
    if (n >= 32) {
        rank_buffer.resize(n);
        radix_sort(ranks.data(), rank_buffer.data(), n, [](const data_rank& r) { return r.rank; });
    } else {
        profile.start_profiling_data(kis_profile_module::sort);
        std::sort(ranks.begin(), ranks.end(), [](const data_rank& a, const data_rank& b) { return a.rank < b.rank; });
        profile.stop_profiling_data(kis_profile_module::sort);
    }
}

void ksat_solver::bump_queue() {
    ranks.clear();
    // Stamps are copied first because enqueueing renews them. Moving variables in stamp order
    // keeps their order among themselves at the end of the queue.
    for (const uint32_t v : analyzed_stack) ranks.push_back({v, queue_links[v].stamp});
    sort_ranks();
    for (const data_rank& r : ranks) {
        const uint32_t v = r.data;
        // The last variable in the queue is already where it would go.
        if (!(flags[v] & flag_active) || queue_last == static_cast<int32_t>(v)) continue;
        const bool free_var = values[2 * v] == 0;
        queue_link& l = queue_links[v];
        // The cursor must leave an assigned variable before that is unlinked, while its neighbours
        // are still known; the earlier one is preferred.
        if (!free_var && search_cursor == static_cast<int32_t>(v)) {
            const int32_t to = l.prev >= 0 ? l.prev : l.next;
            search_cursor = to;
            search_cursor_stamp = to >= 0 ? queue_links[static_cast<uint32_t>(to)].stamp : 0;
        }
        // Unlink and append with a new stamp; enqueue moves the cursor for a free variable.
        const int32_t prev = l.prev, next = l.next;
        if (prev >= 0)
            queue_links[static_cast<uint32_t>(prev)].next = next;
        else
            queue_first = next;
        if (next >= 0)
            queue_links[static_cast<uint32_t>(next)].prev = prev;
        else
            queue_last = prev;
        // Clears the cursor from a free variable so that enqueue sets it anew at the end of the
        // queue.
        if (search_cursor == static_cast<int32_t>(v) && free_var) search_cursor = -1;
        enqueue(v);
    }
    ranks.clear();
}

}  // namespace kis
