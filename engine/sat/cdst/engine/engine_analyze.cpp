// Conflict analysis: first-UIP learning with on-the-fly strengthening,
// chronological backtracking, eager subsumption and the empty clause.

#include <algorithm>

#include "framework/log.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"

namespace cdst {

namespace {

// Turns a falsified clause into progress: it resolves the conflict with reasons along the trail
// until one literal of the conflict level remains, learns that clause, backtracks and assigns the
// remaining literal's negation. Control starts in analyze_conflict, whose helpers prepare the
// conflict, pick the backtrack level, shorten a reason met on the way, or store and announce the
// result. They share scratch state: seen flags, analyzed literals and levels, clause_buffer and
// the proof chain. Exits after the resolution loop has begun reset that state, because the next
// conflict expects it empty.
void copy_chain(clause_chain& chain, const std::vector<int32_t>& ids) {
    chain.clear();
    for (const int32_t id : ids) chain.push_back(static_cast<uint32_t>(id));
}

}  // namespace

// Counts distinct levels by stamping: a fresh stamp makes older entries of level_stamps stale, so
// nothing is cleared between calls. Levels 6, 6, 3 and 2 give 3.
int32_t InternalState::recount_glue(const Clause* c) {
    const uint64_t stamp = ++level_stamp_counter;
    int32_t count = 0;
    for (const int32_t lit : *c) {
        const auto l = static_cast<size_t>(vinfo(lit).level);
        if (l >= level_stamps.size()) level_stamps.resize(l + 1, 0);
        if (level_stamps[l] != static_cast<int64_t>(stamp)) {
            level_stamps[l] = static_cast<int64_t>(stamp);
            ++count;
        }
    }
    return count;
}

void InternalState::remove_watch(int32_t lit, const Clause* c) {
    watch_list& ws = watch_of(lit);
    for (size_t k = 0; k < ws.size(); ++k) {
        if (ws[k].clause == c) {
            ws.erase(ws.begin() + static_cast<std::ptrdiff_t>(k));
            return;
        }
    }
}

void InternalState::analyze_conflict() {
    start_profiling(profile_module::analyze);
    profile_guard guard(profile_module::analyze, profiles);

    average(avg_trail_fast).update(static_cast<double>(trail.size()));
    average(avg_trail_slow).update(static_cast<double>(trail.size()));

    // The resolution loop dereferences reasons, so external propagations are explained before it
    // starts. That step can itself make the engine inconsistent, which ends the analysis.
    if (propagator_connected && !propagator_silent) {
        explain_external_propagations();
        if (inconsistent) {
            conflict = nullptr;
            return;
        }
    }

    // The conflict may lie below the current decision level here. If one literal alone has the
    // highest level, the clause propagates one level lower instead of conflicting: for levels 5, 3
    // and 2 the engine backtracks to 4 and assigns the level 5 literal with the conflict as its
    // reason.
    if (chrono_use || propagator_connected) {
        int32_t forced = 0;
        const int32_t conflict_level = conflict_level_and_forced(forced);
        if (forced) {
            backtrack_to_level(conflict_level - 1);
            collect_unit_antecedents(forced, conflict, false);
            assign_literal(forced, conflict);
            notify_new_assignments();
            conflict = nullptr;
            return;
        }
        backtrack_to_level(conflict_level);
    }

    if (level() == 0) {
        learn_empty_clause();
        conflict = nullptr;
        return;
    }

    const bool chains = lrat_chains();
    Clause* reason = conflict;
    int32_t uip = 0;
    int32_t open = 0;
    int32_t resolvent_size = 0;
    int32_t conflict_size = 0;
    int32_t resolved = 0;
    size_t i = trail.size();
    const int32_t current = level();

    for (;;) {
        // Starts at 1 for the literal being resolved, which the loop below skips. The conflict
        // clause has no such literal (uip is still 0), hence the subtraction when conflict_size is
        // set.
        int32_t antecedent_size = 1;

        // Bump the reason clause.
        const uint8_t was_used = reason->used;
        reason->used = 1;
        if (reason->redundant() && !reason->keep() && !reason->hyper()) {
            const auto glue = static_cast<uint32_t>(recount_glue(reason));
            if (glue < reason->glue) improve_glue(reason, glue);
            else if (was_used && reason->glue <= static_cast<uint32_t>(reduce_tier2_glue)) reason->used = 2;
        }
        if (chains) lrat_chain.push_back(reason->id);

        for (const int32_t x : *reason) {
            if (x == uip) continue;
            const auto v = static_cast<size_t>(lit_var(x));
            const var_info& vi = var_infos[v];
            var_flag_bytes& f = var_flags[v];
            // Root literals are false for good and drop out of the resolvent. With chains their
            // unit ids are collected, once per variable thanks to the seen flag.
            if (vi.level == 0) {
                if (chains && !(f.analysis & flags::seen)) {
                    f.analysis |= flags::seen;
                    unit_analyzed.push_back(x);
                    unit_chain.push_back(unit_ids[lit_index(-x)]);
                }
                continue;
            }
            ++antecedent_size;
            if (f.analysis & flags::seen) continue;
            f.analysis |= flags::seen;
            analyzed.push_back(x);
            if (vi.level < current) clause_buffer.push_back(x);
            level_frame& frame = levels[static_cast<size_t>(vi.level)];
            if (frame.seen_count++ == 0) analyzed_levels.push_back(vi.level);
            if (vi.trail_pos < frame.seen_trail) frame.seen_trail = vi.trail_pos;
            ++resolvent_size;
            if (vi.level == current) ++open;
        }
        if (resolved == 0) conflict_size = antecedent_size - 1;

        // The resolvent contains the reason's non-root literals other than uip, so it has at least
        // antecedent_size - 1 literals. Being smaller than antecedent_size means it equals the
        // reason without uip, which can then be removed from it. Conflict {-u, x, y} and reason
        // {u, x, y} leave resolvent size 2 against antecedent size 3, so the reason becomes {x,
        // y}.
        if (otfs_use && resolved > 0 && antecedent_size > 2 && resolvent_size < antecedent_size) {
            Clause* strengthened = strengthen_reason_on_the_fly(reason, uip);
            // In the same example 2 is also below the conflict size 3, so {x, y} replaces the
            // conflict as well.
            if (resolved == 1 && resolvent_size < conflict_size) {
                // The strengthened reason subsumes the conflict.
                if (conflict->redundant()) ++stats.subsumed_redundant;
                else ++stats.subsumed_irredundant;
                mark_garbage(conflict);
                // When an irredundant conflict is dropped, its subsuming clause has to become
                // irredundant or the formula would lose a constraint. Its literals are added at
                // the shrunken size, because shrinking a redundant clause does not touch
                // irredundant_literals.
                if (!conflict->redundant() && strengthened->redundant()) {
                    strengthened->kind_bits &= static_cast<uint8_t>(~Clause::redundant_bit);
                    strengthened->kind_bits |= Clause::keep_bit;
                    --redundant_current;
                    --redundant_added;
                    ++irredundant_current;
                    ++irredundant_added;
                    irredundant_literals += strengthened->size;
                }
                conflict = strengthened;
                // Counting restarts with the strengthened clause in the role of the conflict, so
                // the next reason can subsume it in turn.
                resolved = 0;
                conflict_size -= 1;
                ++stats.otfs_subsumed;
                ++stats.subsumed;
                // A single open literal means the strengthened clause already forces an
                // assignment, so no new clause is learned. The forced literal is found before
                // backtracking, while the levels are still valid.
                if (open == 1) {
                    int32_t forced = 0;
                    const int32_t conflict_level = conflict_level_and_forced(forced);
                    const int32_t target = choose_backtrack_level(conflict_level - 1);
                    average(avg_level).update(static_cast<double>(target));
                    backtrack_to_level(target);
                    if (forced) assign_literal(forced, conflict);
                    notify_new_assignments();
                    conflict = nullptr;
                    clear_analyzed();
                    clear_analyzed_levels();
                    clause_buffer.clear();
                    lrat_chain.clear();
                    return;
                }
            }
        }
        ++resolved;

        // Next seen literal of the conflict level on the trail.
        for (;;) {
            // Walking the trail backwards resolves a literal after those it implied. Seen literals
            // of lower levels can lie in between and are skipped.
            uip = trail[--i];
            const auto v = static_cast<size_t>(lit_var(uip));
            if ((var_flags[v].analysis & flags::seen) && var_infos[v].level == current) break;
        }
        if (--open == 0) break;
        reason = var_infos[static_cast<size_t>(lit_var(uip))].reason;
        --resolvent_size;
    }

    clause_buffer.push_back(-uip);
    // The current level is not counted: literals from levels 7, 4 and 2 give glue 2.
    const auto glue = static_cast<int32_t>(analyzed_levels.size()) - 1;
    average(avg_glue_fast).update(static_cast<double>(glue));
    average(avg_glue_slow).update(static_cast<double>(glue));
    stats.learned_literals += clause_buffer.size();
    ++stats.learned_clauses;

    if (clause_buffer.size() >= 2) {
        if (shrink_count > 0) shrink_learned_clause();
        else if (minimize) minimize_learned_clause();
        if (bump_use) bump_analyzed_variables();
    }

    if (clause_buffer.size() == 1) ++stats.learned_units;
    else if (clause_buffer.size() == 2) ++stats.learned_binaries;
    average(avg_size).update(static_cast<double>(clause_buffer.size()));

    // A chain lists antecedents before their use, but resolution collected them from the conflict
    // backwards. Conflict 9, reasons 7 and 5 and unit 2 form 9, 7, 5, 2, which is reversed to 2,
    // 5, 7, 9.
    if (chains) {
        lrat_chain.insert(lrat_chain.end(), unit_chain.begin(), unit_chain.end());
        unit_chain.clear();
        std::reverse(lrat_chain.begin(), lrat_chain.end());
    }

    Clause* driving = nullptr;
    int32_t jump = 0;
    if (clause_buffer.size() == 1) {
        new_unit_learned = true;
    } else {
        // Sorting puts -uip first and a literal of the next highest level second. Both become
        // watches, and the second one's level is the jump target: levels 8, 5 and 2 give 5.
        sort_clause_by_level();
        jump = vinfo(clause_buffer[1]).level;
        driving = new_learned_clause(glue);
        driving->used = static_cast<uint8_t>(glue <= reduce_tier2_glue ? 2 : 1);
    }

    average(avg_jump).update(static_cast<double>(jump));
    const int32_t target = choose_backtrack_level(jump);
    average(avg_level).update(static_cast<double>(target));
    // The uip is still true at this point, so its level has to be undone before -uip is assigned.
    backtrack_to_level(target);
    if (driving) {
        assign_literal(-uip, driving);
    } else {
        // A learned unit: with the proof it is derived from the chain built
        // above, then it is fixed at the root.
        assign_literal(-uip, nullptr);
    }
    notify_new_assignments();

    // Reluctant doubling, paused while a trigger is pending. From u = v = 1, v runs through 1, 1,
    // 2, 1, 1, 2, 4, and the countdown is the period times v; reaching the limit restarts the
    // sequence.
    if (stable_mode && reluctant_period != 0 && !reluctant_trigger) {
        if (--reluctant_countdown == 0) {
            uint64_t& u = reluctant_u;
            uint64_t& v = reluctant_v;
            if ((u & (~u + 1)) == v) {
                u += 1;
                v = 1;
            } else {
                v *= 2;
            }
            if (reluctant_limited && v >= reluctant_limit) u = v = 1;
            reluctant_countdown = reluctant_period * v;
            reluctant_trigger = true;
        }
    }

    clear_analyzed();
    clear_analyzed_levels();
    clause_buffer.clear();
    lrat_chain.clear();
    conflict = nullptr;

    if (driving && eager_subsume) subsume_recent_learned(driving);
}

void InternalState::clear_analyzed() {
    for (const int32_t lit : analyzed) var_flags[static_cast<size_t>(lit_var(lit))].analysis &= static_cast<uint8_t>(~flags::seen);
    for (const int32_t lit : unit_analyzed)
        var_flags[static_cast<size_t>(lit_var(lit))].analysis &= static_cast<uint8_t>(~flags::seen);
    analyzed.clear();
    unit_analyzed.clear();
    unit_chain.clear();
}

void InternalState::clear_analyzed_levels() {
    for (const int32_t l : analyzed_levels) {
        // Backtracking may have removed this level's frame, so the index can be past the end.
        if (static_cast<size_t>(l) >= levels.size()) continue;
        level_frame& f = levels[static_cast<size_t>(l)];
        f.seen_count = 0;
        f.seen_trail = INT_MAX;
    }
    analyzed_levels.clear();
}

// Returns the highest level in the conflict and, through forced, its literal if that level occurs
// once, else 0. It also moves two literals of the highest levels into the watched slots, so the
// clause can serve as a reason afterwards: levels 3, 5, 4 become 5, 4, 3.
int32_t InternalState::conflict_level_and_forced(int32_t& forced) {
    Clause* const c = conflict;
    int32_t* const lits = c->literals;
    const uint32_t size = c->size;
    const int32_t current = level();
    int32_t best = -1;
    int32_t count = 0;
    forced = 0;
    for (uint32_t k = 0; k < size; ++k) {
        const int32_t l = vinfo(lits[k]).level;
        if (l > best) {
            best = l;
            forced = lits[k];
            count = 1;
        } else if (l == best) {
            ++count;
            if (best == current && count > 1) break;
        }
    }
    for (uint32_t pos = 0; pos < 2 && pos < size; ++pos) {
        const int32_t here = vinfo(lits[pos]).level;
        int32_t found_level = here;
        uint32_t found = 0;
        for (uint32_t k = pos + 1; k < size; ++k) {
            const int32_t l = vinfo(lits[k]).level;
            if (l > found_level) {
                found_level = l;
                found = k;
                if (l == best) break;
            }
        }
        if (!found) continue;
        // Slots 0 and 1 are both watched already, so a swap between them changes no list. A
        // literal from further back takes over the watch of the one it displaces.
        if (found > 1) remove_watch(lits[pos], c);
        std::swap(lits[pos], lits[found]);
        if (found > 1) watch_of(lits[pos]).push_back(Watch{c, lits[1 - pos], size});
    }
    if (count != 1) forced = 0;
    return best < 0 ? 0 : best;
}

// The result lies between jump, where the learned clause becomes unit, and current - 1, so the
// clause still propagates after backtracking while more of the trail may survive.
int32_t InternalState::choose_backtrack_level(int32_t jump) {
    if (!chrono_use && !propagator_connected) return jump;
    const int32_t current = level();
    if (chrono_always) {
        ++stats.chrono_backtracks;
        return current - 1;
    }
    if (jump >= current - 1 || jump < static_cast<int32_t>(assumptions.size())) return jump;
    if (current - jump > chrono_level_limit) {
        ++stats.chrono_backtracks;
        return current - 1;
    }
    if (!chrono_reuse_trail) return jump;

    const auto from = static_cast<size_t>(levels[static_cast<size_t>(jump) + 1].trail_start);
    size_t best_pos = from;
    int32_t best_var = 0;
    if (score && stable_mode) {
        double best_score = -1.0;
        for (size_t p = from; p < trail.size(); ++p) {
            const int32_t v = lit_var(trail[p]);
            const double s = scores[static_cast<size_t>(v)];
            if (!best_var || s > best_score || (s == best_score && v < best_var)) {
                best_var = v;
                best_score = s;
                best_pos = p;
            }
        }
    } else {
        int64_t best_stamp = -1;
        for (size_t p = from; p < trail.size(); ++p) {
            const int32_t v = lit_var(trail[p]);
            const int64_t s = bump_stamps[static_cast<size_t>(v)];
            if (!best_var || s > best_stamp) {
                best_var = v;
                best_stamp = s;
                best_pos = p;
            }
        }
    }
    // Keeps the levels that start at or before best_pos. With jump 3, starts 30, 45 and 60 for
    // levels 4 to 6 and best_pos 50, the result is 5.
    int32_t res = jump;
    while (res < current - 1 && static_cast<size_t>(levels[static_cast<size_t>(res) + 1].trail_start) <= best_pos) ++res;
    if (res != jump) ++stats.chrono_backtracks;
    return res;
}

// Removes uip and the root literals from a reason in place and rebuilds its two watches. uip must
// be in slot 0 or 1, because the other watched literal is recovered by XOR: a ^ b ^ a leaves b.
Clause* InternalState::strengthen_reason_on_the_fly(Clause* c, int32_t uip) {
    ++stats.otfs_strengthened;
    int32_t* const lits = c->literals;
    const int32_t old0 = lits[0];
    const int32_t old1 = lits[1];
    const int32_t former_other = old0 ^ old1 ^ uip;

    std::vector<int32_t>& old_literals = strengthen_scratch;
    old_literals.assign(c->begin(), c->end());

    // Compacting keeps uip in the first two slots, which the second XOR needs. The last literal
    // then fills the gap: u, a, b, c becomes a, c, b with size 3.
    uint32_t n = 0;
    for (uint32_t k = 0; k < c->size; ++k) {
        const int32_t lit = lits[k];
        if (vinfo(lit).level == 0) continue;
        lits[n++] = lit;
    }
    const int32_t other = lits[0] ^ lits[1] ^ uip;
    lits[0] = other;
    lits[1] = lits[n - 1];
    const uint32_t new_size = n - 1;

    if (other != former_other) remove_watch(former_other, c);
    remove_watch(uip, c);

    // The clause's own chain is built from the units and antecedents so far. Both lists then start
    // over from the new clause id, with the unit flags cleared so that later steps can collect
    // those units again.
    if (lrat_chains()) {
        lrat_chain_temp.assign(unit_chain.begin(), unit_chain.end());
        lrat_chain_temp.insert(lrat_chain_temp.end(), lrat_chain.rbegin(), lrat_chain.rend());
        lrat_chain.clear();
        for (const int32_t lit : unit_analyzed)
            var_flags[static_cast<size_t>(lit_var(lit))].analysis &= static_cast<uint8_t>(~flags::seen);
        unit_analyzed.clear();
        unit_chain.clear();
    }

    // The second watch goes to the highest remaining level, so backtracking does not free an
    // unwatched literal before it.
    uint32_t best = 1;
    int32_t best_level = vinfo(lits[1]).level;
    for (uint32_t k = 2; k < new_size; ++k) {
        const int32_t l = vinfo(lits[k]).level;
        if (l > best_level) {
            best_level = l;
            best = k;
        }
    }
    std::swap(lits[1], lits[best]);

    finish_strengthened_reason(c, uip, new_size, old_literals);

    if (other == former_other) {
        for (Watch& w : watch_of(other)) {
            if (w.clause == c) {
                w.blocking_literal = lits[1];
                w.clause_size = c->size;
                break;
            }
        }
    } else {
        watch_of(lits[0]).push_back(Watch{c, lits[1], c->size});
    }
    watch_of(lits[1]).push_back(Watch{c, lits[0], c->size});

    if (lrat_chains()) lrat_chain.push_back(c->id);
    return c;
}

// The caller has already placed the remaining literals in front. Shrinking precedes the proof
// call, which takes the new literals from c and the former ones from old_literals.
void InternalState::finish_strengthened_reason(Clause* c, int32_t uip, uint32_t new_size,
                                               const std::vector<int32_t>& old_literals) {
    ++stats.strengthened;
    shrink_clause(c, new_size);
    if (proof) {
        // The shrunken clause always takes a new id and its former version is
        // deleted: observers that keep clauses by id must not see one id twice.
        // Its chain goes in first: the observers read it when the clause is
        // announced, and a chain set afterwards would go with the next one.
        if (lrat_chains()) copy_chain(proof->chain(), lrat_chain_temp);
        proof->replace_clause(*c, old_literals);
    }
    if (!c->redundant()) {
        mark_elim(uip);
        mark_block(-uip);
    }
    lrat_chain_temp.clear();
    c->used = 1;
    if (external) external->check_solution_on_shrunken_clause(c);
}

// Marks the signs of c, then scans from the newest clause for redundant ones that contain c.
// Skipped slots count as steps too: limit 20 visits up to 21 slots, the first of them c itself
// when it was just added.
void InternalState::subsume_recent_learned(Clause* c) {
    for (const int32_t lit : *c) marks[static_cast<size_t>(lit_var(lit))] = static_cast<int8_t>(lit_sign(lit));
    const auto limit = static_cast<uint64_t>(eager_subsume_limit);
    uint64_t step = 0;
    for (size_t k = clauses.size(); k-- > 0; ++step) {
        if (step > limit) break;
        ++stats.eager_steps;
        Clause* d = clauses[k];
        if (!d || d == c || d->garbage() || !d->redundant()) continue;
        // Stops once all of c is found, or too few literals remain for it.
        const uint32_t need = c->size;
        uint32_t found = 0;
        uint32_t left = d->size;
        for (const int32_t lit : *d) {
            if (found + left < need) break;
            --left;
            if (marks[static_cast<size_t>(lit_var(lit))] == lit_sign(lit) && ++found == need) break;
        }
        if (found < need) continue;
        ++stats.eager_subsumed;
        ++stats.subsumed;
        ++stats.subsumed_redundant;
        mark_garbage(d);
    }
    for (const int32_t lit : *c) marks[static_cast<size_t>(lit_var(lit))] = 0;
}

Clause* InternalState::new_learned_clause(int32_t glue) {
    if (external) external->check_solution_on_learned_clause();
    Clause* c = new_clause(true, glue);
    if (proof) {
        if (!lrat_chains()) {
            raw_clause& rc = proof->clause();
            rc.id = static_cast<uint32_t>(c->id);
            rc.literals.clear();
            for (const int32_t lit : *c) rc.literals.push_back(externalize(lit));
            proof->add_derived_clause();
        } else {
            proof->add_derived_clause_from_clause_with_chain(*c, lrat_chain);
        }
    }
    watch_clause(c);
    return c;
}

void InternalState::improve_glue(Clause* c, uint32_t new_glue) {
    if (c->keep() || c->hyper() || new_glue >= c->glue) return;
    // Tiers are tested against the old glue, so the new value is stored last. With tier limits 2
    // and 6, going from 9 to 5 sets used to 2, while going from 4 to 2 sets the keep bit.
    if (new_glue <= static_cast<uint32_t>(reduce_tier1_glue)) {
        c->kind_bits |= Clause::keep_bit;
        ++stats.promoted_tier1;
    } else if (c->glue > static_cast<uint32_t>(reduce_tier2_glue) && new_glue <= static_cast<uint32_t>(reduce_tier2_glue)) {
        c->used = 2;
        ++stats.promoted_tier2;
    }
    ++stats.glue_improved;
    c->glue = new_glue;
}

void InternalState::learn_empty_clause() {
    BH_LOG(bh::logs::info, bh::logs::unit_cdst, "Learned empty clause (count = %zd)", clauses.size());
    // With no chain prepared, the conflict is false at the root, so the unit ids of its negated
    // literals followed by its own id derive the empty clause.
    if (lrat_chains() && lrat_chain.empty() && conflict) {
        for (const int32_t lit : *conflict) lrat_chain.push_back(unit_ids[lit_index(-lit)]);
        lrat_chain.push_back(conflict->id);
    }
    if (external) external->check_no_solution_after_learning_empty_clause();
    const int32_t id = ++last_clause_id;
    if (proof) {
        if (lrat_chains()) copy_chain(proof->chain(), lrat_chain);
        raw_clause& rc = proof->clause();
        rc.id = static_cast<uint32_t>(id);
        rc.literals.clear();
        proof->add_derived_clause();
    }
    inconsistent = true;
    empty_clause_id = static_cast<uint32_t>(id);
    lrat_chain.clear();
}

}  // namespace cdst
