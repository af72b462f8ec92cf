// Forward subsumption and self-subsuming strengthening of the irredundant
// clauses before elimination, and removal of duplicated binary clauses.

#include <algorithm>
#include <cmath>

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// Bits of the per-variable flags byte. The added bit drives this code: it limits which variables
// are scanned here, and forward_subsume_round rewrites it at its end to tell the next round what
// to look at.
inline constexpr uint8_t flag_active = 1u << 0;
inline constexpr uint8_t flag_added = 1u << 6;

// Percentage for log lines; a zero denominator yields 0 instead of a division, so share(1, 4) is
// 25.0 and share(3, 0) is 0.0.
double share(uint64_t a, uint64_t b) { return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0.0; }
}  // namespace

// ------------------------------------------------------------ duplicated binaries

uint64_t ksat_solver::deduplicate_literal(uint32_t lit) {
    // Compacts the watch list of lit in place: i reads, q writes and never overtakes i. The first
    // binary with a partner sets that partner's mark, so a later one with the mark set is a
    // duplicate. The marks must be zero on entry.
    watch_block& b = watches[lit];
    uint64_t q = 0, dropped = 0;
    for (uint64_t i = 0; i < b.size; ++i) {
        const watch_unit u = watch_store.stack_data[b.first + i];
        if (u.binary()) {
            const uint32_t other = u.value;
            const uint8_t f = flags[other / 2];
            // The caller scans just the lists of variables with both flags. Dropping a watch whose
            // partner is not scanned would leave the matching watch behind on the other side.
            if ((f & flag_active) && (f & flag_added)) {
                if (marks[other]) {
                    ++dropped;
                    // The duplicate is met again from the partner's list. Deleting and counting it
                    // on the smaller literal's side handles the clause once: for a doubled {4, 9},
                    // list 4 deletes it, list 9 just drops its watch, and dropped grows by two.
                    if (lit < other) {
                        delete_binary(false, lit, other);
                        statistics.inc(stat_id::duplicated);
                        statistics.inc(stat_id::subsumed);
                    }
                    continue;
                }
                // (lit, other) and (lit, not other) resolve to the unit lit. It is queued here and
                // assigned by the caller after the scan; different partners can queue the same
                // literal more than once.
                if (marks[other ^ 1]) pending_units.push_back(lit);
                marks[other] = 1;
            }
        }
        watch_store.stack_data[b.first + q++] = u;
    }
    // The kept entries suffice for resetting the marks, since a dropped duplicate has the same
    // partner as the kept first one.
    for (uint64_t i = 0; i < q; ++i) {
        const watch_unit u = watch_store.stack_data[b.first + i];
        if (u.binary()) marks[u.value] = 0;
    }
    ksat_resize_vector(b, q);
    return dropped;
}

void ksat_solver::remove_duplicated_binaries() {
    uint64_t removed = 0;
    for (uint32_t v = 0; v < vars; ++v) {
        const uint8_t f = flags[v];
        if (!(f & flag_active) || !(f & flag_added)) continue;
        removed += deduplicate_literal(2 * v);
        removed += deduplicate_literal(2 * v + 1);
    }
    const size_t learned = pending_units.size();
    // The queue can hold a literal twice or together with its negation. With 6 and 7 queued, 6 is
    // assigned, 7 then reads as false, and the empty clause follows.
    for (const uint32_t lit : pending_units) {
        const int8_t v = values[lit];
        if (v > 0) continue;
        if (v < 0) {
            derive_empty_clause();
            break;
        }
        assign_unit(lit);
    }
    pending_units.clear();
    if (!inconsistent) flush_units_while_connected();
    if (verbose_enough(0) && ((removed > 0 || learned > 0) || verbose_enough(2))) report();
}

// ------------------------------------------------------------ forward subsumption

void ksat_solver::schedule_forward_candidates(std::vector<uint32_t>& candidates) {
    // INVALID_LIT stands for no irredundant clause. Otherwise it bounds the walk, so clauses
    // stored behind the last irredundant one are not visited.
    if (last_irredundant == INVALID_LIT) return;
    const uint64_t limit = static_cast<uint64_t>(param_int(params::subsume_clause_limit));
    const uint64_t end = arena.size();
    uint64_t r = 0;
    while (r < end && r <= last_irredundant) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint32_t ref = static_cast<uint32_t>(r);
        // The step uses the allocated size, not c->size: a strengthened clause has fewer literals
        // but its successor stays where it was. It is taken before the skips below, so each of
        // them moves on.
        r += clause_words(allocated_size(c));
        if (c->garbage()) continue;
        // Removes the mark of an earlier round. forward_subsume_clause sets it again on shortened
        // clauses, and the end of the round relies on it meaning this round.
        c->set(clause_flags::subsume, false);
        if (c->redundant() || c->size > limit) continue;
        bool satisfied = false;
        uint32_t added = 0;
        for (uint32_t k = 0; k < c->size; ++k) {
            const uint32_t l = c->lit(k);
            if (fixed_value(l) > 0) {
                satisfied = true;
                break;
            }
            if (flags[l / 2] & flag_added) ++added;
        }
        if (satisfied) {
            discard_large_clause(c);
            continue;
        }
        // A clause that subsumes or strengthens this one has at least two literals over variables
        // found here too. With fewer than two flagged variables no newly added clause can do that,
        // so the check is saved.
        if (added >= 2) candidates.push_back(ref);
    }
}

// Puts short clauses first, so that possible subsumers are connected before the longer clauses are
// tested against them; equal sizes keep their arena order. A false result arises just in debug
// mode, from a reference that does not resolve.
bool ksat_solver::sort_by_size(std::vector<uint32_t>& candidates) {
    profile.start_profiling_data(kis_profile_module::sort);
    std::stable_sort(candidates.begin(), candidates.end(), [this](uint32_t a, uint32_t b) {
        return ksat_unchecked_dereference_clause(a)->size < ksat_unchecked_dereference_clause(b)->size;
    });
    bool ok = true;
    if (debug_mode)
        for (const uint32_t ref : candidates)
            if (!ksat_dereference_clause(ref)) ok = false;
    profile.stop_profiling_data(kis_profile_module::sort);
    return ok;
}

// Expects marks[] to hold the open literals of the clause under test. It gives true when a clause
// in the list of lit subsumes that clause; otherwise remove may receive a literal the clause can
// lose. The list is compacted on the way.
bool ksat_solver::forward_check_occurrences(uint32_t lit, bool binaries, uint32_t& remove, uint64_t limit) {
    watch_block& b = watches[lit];
    if (b.size == 0 || b.size > limit) return false;
    // Reading the list is charged one step per 32 entries plus one, so 40 entries cost 71 / 32 + 1
    // = 3; a large clause that is opened adds another step.
    uint64_t steps = (b.size + 31) / 32 + 1;
    uint64_t checks = 0, i = 0, q = 0;
    bool subsumed = false;
    watch_unit* base = watch_store.stack_data.data() + b.first;
    for (; i < b.size && steps <= limit && !subsumed; ++i) {
        const watch_unit u = base[i];
        if (u.binary()) {
            base[q++] = u;
            // The pass over a negated literal must skip binaries: there (not l, x) with x marked
            // is no subsumer. Its strengthening of l is found from the list of x, where not l is
            // the partner.
            if (!binaries) continue;
            if (marks[u.value]) {
                subsumed = true;
            } else if (marks[u.value ^ 1]) {
                // Resolution on the partner. With {2, 4, 8} marked, the list of 2 holding (2, 5)
                // gives remove = 4, leaving {2, 8}.
                remove = u.value ^ 1;
                // This entry is already copied, and break skips the loop's own increment. Without
                // the step the tail copy below would write it twice.
                ++i;
                break;
            }
            continue;
        }
        clause* d = ksat_dereference_clause(u.value);
        if (!d) {
            dense_failed = true;
            base[q++] = u;
            ++i;
            break;
        }
        ++steps;
        if (d->garbage()) continue;
        base[q++] = u;
        ++checks;
        // Walks d against the marks. False literals are ignored, marked ones match, and a single
        // negated one is tolerated and remembered. A second negated literal or one foreign to the
        // clause ends the attempt.
        uint32_t candidate = INVALID_LIT, negated = 0;
        bool fine = true, satisfied = false;
        for (uint32_t k = 0; k < d->size; ++k) {
            const uint32_t l = d->lit(k);
            const int8_t v = values[l];
            if (v > 0) {
                satisfied = true;
                break;
            }
            if (marks[l] || v < 0) continue;
            if (marks[l ^ 1] && negated == 0) {
                candidate = l ^ 1;
                negated = 1;
                continue;
            }
            fine = false;
            break;
        }
        if (satisfied) {
            discard_large_clause(d);
            // Takes back the copy made above, since d is now discarded and its watch should not
            // survive in this list.
            --q;
            ++i;
            break;
        }
        if (!fine) continue;
        // No negated literal means d is contained in the clause. With one, remove is set but the
        // scan goes on, because a subsumer found later is worth more than a shortening.
        if (negated == 0)
            subsumed = true;
        else
            remove = candidate;
    }
    // Keeps the unread entries when the loop stopped early, be it by a hit, the step limit or a
    // failure.
    for (; i < b.size; ++i) base[q++] = base[i];
    ksat_resize_vector(b, q);
    statistics.add(stat_id::subsumption_checks, checks);
    statistics.add(stat_id::forward_checks, checks);
    statistics.add(stat_id::forward_steps, steps);
    return subsumed;
}

// True means c was subsumed and discarded. False covers the rest: unchanged, settled as a unit,
// failed, or shortened, and the last is told apart by strengthened.
bool ksat_solver::forward_subsume_clause(clause* c, bool& strengthened, std::vector<binary_pair>& new_binaries) {
    const uint32_t n = c->size;
    uint32_t open = 0;
    const bool satisfied = visit_open_literals(c, [&](uint32_t l) {
        marks[l] = 1;
        ++open;
    });
    const auto clear_marks = [&] {
        for (uint32_t k = 0; k < n; ++k) marks[c->lit(k)] = 0;
    };
    if (satisfied) {
        // The visit may have marked literals before it met the true one, so the marks are cleared
        // here too.
        clear_marks();
        discard_large_clause(c);
        return false;
    }
    if (open < 2) clear_marks();
    if (open == 0) {
        derive_empty_clause();
        return false;
    }
    if (open == 1) {
        uint32_t unit = INVALID_LIT;
        for (uint32_t k = 0; k < n; ++k)
            if (values[c->lit(k)] == 0) unit = c->lit(k);
        assign_unit(unit);
        discard_large_clause(c);
        flush_units_while_connected();
        return false;
    }
    statistics.inc(stat_id::forward_steps);
    const uint64_t limit = static_cast<uint64_t>(param_int(params::subsume_occur_limit));
    uint32_t remove = INVALID_LIT;
    bool subsumed = false;
    for (uint32_t k = 0; k < n && !subsumed && !dense_failed; ++k) {
        const uint32_t l = c->lit(k);
        if (!(flags[l / 2] & flag_active)) continue;
        subsumed = forward_check_occurrences(l, true, remove, limit);
        if (!subsumed && !dense_failed) subsumed = forward_check_occurrences(l ^ 1, false, remove, limit);
    }
    // Has to run before c is rewritten: clear_marks reads the literals from c, and the code below
    // overwrites them and can store INVALID_LIT in the last slot.
    clear_marks();
    if (dense_failed) return false;
    if (subsumed) {
        discard_large_clause(c);
        statistics.inc(stat_id::subsumed);
        statistics.inc(stat_id::forward_subsumed);
        return true;
    }
    if (remove == INVALID_LIT) return false;
    statistics.inc(stat_id::strengthened);
    statistics.inc(stat_id::forward_strengthened);
    // Two open literals minus the removed one leave a unit, so no shorter clause is built.
    if (open == 2) {
        uint32_t unit = INVALID_LIT;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t l = c->lit(k);
            if (l != remove && values[l] == 0) unit = l;
        }
        assign_unit(unit);
        discard_large_clause(c);
        strengthened = true;
        flush_units_while_connected();
        return false;
    }
    if (open == 3) {
        uint32_t pair[2], k2 = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t l = c->lit(k);
            if (l != remove && values[l] == 0 && k2 < 2) pair[k2++] = l;
        }
        if (!checker_add_literals(2, pair)) return false;
        // The binary goes into the proof while its premise c still exists; c is discarded
        // afterwards. Binaries live in the watch lists alone, hence one watch in both directions.
        proof_add_clause_literals(2, pair);
        mark_removed_literal(remove);
        discard_large_clause(c);
        ksat_push_binary_watch(pair[0], pair[1], false);
        ksat_push_binary_watch(pair[1], pair[0], false);
        statistics.inc(stat_id::clauses_irredundant);
        statistics.inc(stat_id::clauses_added);
        new_binaries.push_back({pair[0], pair[1]});
        mark_added_literal(pair[0]);
        mark_added_literal(pair[1]);
        strengthened = true;
        return false;
    }
    if (checker_on() && !checker_add_clause(c, remove, INVALID_LIT)) return false;
    proof_add_clause(c, remove, INVALID_LIT);
    mark_removed_literal(remove);
    // In-place compaction that drops the removed literal and those already false; w stays at or
    // below k, so unread literals are not overwritten.
    uint32_t w = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t l = c->lit(k);
        if (l == remove || values[l] < 0) continue;
        c->set_lit(w++, l);
        mark_added_literal(l);
    }
    // The marker in the last original slot records the old extent. With n = 6 and w = 4 it sits in
    // slot 5. An already shrunken clause has its marker further back and must keep it.
    if (!c->shrunken()) {
        c->set_lit(n - 1, INVALID_LIT);
        c->set(clause_flags::shrunken, true);
    }
    c->set(clause_flags::subsume, true);
    c->size = w;
    c->searched = 2;
    strengthened = true;
    return false;
}

// True tells the caller there is nothing left: the formula is inconsistent or no variable stays
// flagged. Failures give false, with dense_failed set.
bool ksat_solver::forward_subsume_round() {
    std::vector<uint32_t> candidates;
    schedule_forward_candidates(candidates);
    const size_t scheduled = candidates.size();
    ksat_phase("forward", stat_id::forward_subsumptions, "scheduled %zu irredundant clauses %.0f%%", scheduled,
               share(scheduled, statistics.get(stat_id::clauses_irredundant)));
    if (!sort_by_size(candidates)) {
        dense_failed = true;
        return false;
    }
    const double n = static_cast<double>(scheduled);
    // The effort scales with n log n: 90 candidates give 91 * log10(100) = 182 as the reference
    // value.
    const uint64_t limit =
        effort_limit(params::forward_effort, stat_id::forward_steps, static_cast<uint64_t>((n + 1) * std::log10(n + 10)));
    const uint64_t occur_limit = static_cast<uint64_t>(param_int(params::subsume_occur_limit));
    std::vector<binary_pair> new_binaries;
    size_t checked = 0, subsumed = 0, strengthened_count = 0;
    for (const uint32_t ref : candidates) {
        if (statistics.get(stat_id::forward_steps) > limit || check_terminate(5)) break;
        clause* c = ksat_dereference_clause(ref);
        if (!c) {
            dense_failed = true;
            return false;
        }
        ++checked;
        bool strengthened = false;
        if (forward_subsume_clause(c, strengthened, new_binaries))
            ++subsumed;
        else if (strengthened)
            ++strengthened_count;
        if (inconsistent || dense_failed) break;
        if (c->garbage()) continue;
        // Connects c through one literal, the one with the shortest list. One watch is enough,
        // because a later candidate scans the lists of its own literals and of their negations. On
        // ties the later literal wins.
        uint32_t best = INVALID_LIT;
        uint64_t best_count = 0;
        bool connect = true;
        for (uint32_t k = 0; k < c->size; ++k) {
            const uint32_t l = c->lit(k);
            const uint8_t f = flags[l / 2];
            if (!(f & flag_active)) continue;
            // An active variable without the added flag shows that c is not new as a whole, so it
            // is not offered as a subsumer.
            if (!(f & flag_added)) {
                connect = false;
                break;
            }
            const uint64_t occ = watches[l].size;
            if (best == INVALID_LIT || occ <= best_count) {
                best = l;
                best_count = occ;
            }
        }
        if (connect && best != INVALID_LIT && best_count <= occur_limit) {
            watch_unit u;
            u.value = ref;
            u.flags = watch_flags::valid;
            ksat_push_vectors(watches[best], u);
        }
    }
    if (!quiet) {
        if (subsumed)
            ksat_phase("forward", stat_id::forward_subsumptions, "subsumed %zu clauses %.2f%% of %zu checked %.0f%%",
                       subsumed, share(subsumed, checked), checked, share(checked, scheduled));
        if (strengthened_count)
            ksat_phase("forward", stat_id::forward_subsumptions, "strengthened %zu clauses %.2f%% of %zu checked %.0f%%",
                       strengthened_count, share(strengthened_count, checked), checked, share(checked, scheduled));
        if (!subsumed && !strengthened_count)
            ksat_phase("forward", stat_id::forward_subsumptions,
                       "no clause subsumed nor strengthened out of %zu checked %.0f%%", checked,
                       share(checked, scheduled));
    }
    // Starts the flags over, also dropping those set during this round, and then marks just the
    // variables with work left for the next one.
    for (uint32_t v = 0; v < vars; ++v) flags[v] &= static_cast<uint8_t>(~flag_added);
    uint64_t marked = 0;
    size_t remain = 0;
    const auto mark = [&](uint32_t l) {
        uint8_t& f = flags[l / 2];
        if (f & flag_added) return;
        f |= flag_added;
        ++marked;
    };
    for (size_t i = 0; i < candidates.size(); ++i) {
        clause* c = ksat_unchecked_dereference_clause(candidates[i]);
        if (!c || c->garbage()) continue;
        // Among checked clauses, those shortened in this round come back, as they may now subsume
        // others. Candidates from index checked on were not reached and are kept regardless.
        if (i < checked && !c->subsume()) continue;
        ++remain;
        for (uint32_t k = 0; k < c->size; ++k) mark(c->lit(k));
    }
    for (const binary_pair& p : new_binaries) {
        mark(p.lit);
        mark(p.other);
    }
    if (remain)
        ksat_phase("forward", stat_id::forward_subsumptions, "%zu unchecked clauses remain %.0f%%", remain,
                   share(remain, scheduled));
    else
        ksat_phase("forward", stat_id::forward_subsumptions, "all %zu scheduled clauses checked", scheduled);
    if (verbose_enough(0) && (subsumed > 0 || verbose_enough(2))) report();
    return inconsistent || marked == 0;
}

}  // namespace kis
