// Vivification of learned clauses: the negations of a clause's literals are
// decided one by one; literals found false are dropped, a literal found true
// or a conflict implied by other clauses removes the clause.

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/log.h"
#include "framework/memory_check.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
inline constexpr uint32_t count_limit = 2147483647u;

// Uses the allocated size, not the current one, so the garbage statistic also covers the tail of a
// clause that was shrunk in place.
uint64_t storage_bytes(const clause* c) noexcept { return clause_bytes(allocated_size(c)); }

double percent(double a, double b) noexcept { return b != 0 ? 100.0 * a / b : 0.0; }
}  // namespace

void ksat_solver::vivify_clauses() { vivify(); }

// Runs one round for the upper glue tier and then one for the lower, each with its share of a
// common tick budget. With vivify_tier1 = 1 and vivify_tier2 = 3 the first round gets 0.75 of the
// budget and the second 0.25. The second round is skipped once the formula is inconsistent or
// termination is requested.
void ksat_solver::vivify() {
    if (inconsistent || !params || !param_bool(params::vivify_use)) return;
    if (statistics.get(stat_id::clauses_redundant) == 0) return;
    const double t1 = static_cast<double>(param_int(params::vivify_tier1));
    const double t2 = static_cast<double>(param_int(params::vivify_tier2));
    // Both shares are divided by this sum, so two zero weights end the call here instead of
    // dividing by zero.
    if (t1 + t2 == 0) return;
    profile.start_profiling_data(kis_profile_module::vivify);
    statistics.inc(stat_id::vivifications);
    if (debug_mode) vivifying = true;
    const uint64_t extra =
        statistics.get(stat_id::clauses_redundant) + statistics.get(stat_id::clauses_irredundant) + 1;
    const uint64_t limit = effort_limit(params::vivify_effort, stat_id::probing_ticks, extra);
    // Turns the absolute tick limit into a relative amount, because each round adds its share to
    // the tick count at its own start. Ticks the first round leaves unused are therefore not
    // handed to the second.
    const uint64_t budget = limit - statistics.get(stat_id::probing_ticks);
    vivify_tier_round(true, budget, t2 / (t1 + t2));
    if (!inconsistent && !check_terminate(17)) vivify_tier_round(false, budget, t1 / (t1 + t2));
    if (debug_mode) vivifying = false;
    profile.stop_profiling_data(kis_profile_module::vivify);
}

// Handles one glue tier: collects and simplifies candidates, sorts them so that neighbours share
// literals, then tries them from the back of the schedule until it is empty, the tick limit is
// passed, termination is requested or the formula becomes inconsistent. Decisions stay on the
// trail between candidates so that the next one can reuse them.
void ksat_solver::vivify_tier_round(bool tier2, uint64_t budget, double share) {
    const char* name = tier2 ? "vivify-redundant-tier2" : "vivify-redundant-tier1";
    const uint64_t lits = 2ull * vars;
    // The check covers the four-byte counter kept for each of the 2 * vars literals. It comes
    // before the watches are flushed, so giving up here leaves the solver's watch lists as they
    // were.
    if (!bh::sys::can_reserve(lits * 4)) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "out-of-memory allocating %zu bytes for vivification",
               static_cast<size_t>(lits * 4));
        return;
    }
    // The next two steps shrink clauses and reorder their literals, which would leave watches on
    // literals that are no longer in front. The large watches are dropped first and rebuilt by
    // watch_large_clauses only after sorting; propagation must not run in between.
    ksat_flush_large_watches();
    std::vector<uint32_t> counts(lits, 0);
    std::vector<uint32_t> schedule;
    schedule_vivify_candidates(name, schedule, counts, tier2);
    sort_vivify_schedule(schedule, counts);
    watch_large_clauses();
    const size_t n = schedule.size();
    // The last term grants some work even when the budget share is tiny, and grows with the
    // schedule: 90 clauses add 91 * log10(100) = 182 ticks, and an empty schedule adds 1.
    const uint64_t round_limit = statistics.get(stat_id::probing_ticks) +
                                 static_cast<uint64_t>(static_cast<double>(budget) * share) +
                                 static_cast<uint64_t>(static_cast<double>(n + 1) * std::log10(static_cast<double>(n) + 10));
    const uint64_t redundant = statistics.get(stat_id::clauses_redundant);
    ksat_phase(name, stat_id::vivifications, "scheduled %zu clauses %.0f%% of %zu", n,
               percent(static_cast<double>(n), static_cast<double>(redundant)), static_cast<size_t>(redundant));
    size_t tried = 0, vivified = 0;
    std::vector<uint32_t> sorted;
    while (!schedule.empty()) {
        if (statistics.get(stat_id::probing_ticks) > round_limit) break;
        if (check_terminate(16)) break;
        const uint32_t ref = schedule.back();
        schedule.pop_back();
        clause* c = ksat_dereference_clause(ref);
        // A clause can become garbage after its reference was put in the schedule, so this is
        // checked again when it is popped.
        if (!c || c->garbage()) continue;
        ++tried;
        if (vivify_candidate(c, sorted, counts)) ++vivified;
        // The flag is cleared only for clauses that were really tried. Clauses left over when the
        // limit stops the loop keep it, and the next round for this tier puts them ahead of the
        // others.
        c->set(clause_flags::vivify_priority, false);
        if (inconsistent) break;
    }
    // The last candidate's decisions are still on the trail, since vivify_candidate keeps them for
    // reuse, so the round itself has to return to the root level.
    if (level > 0) backtrack_to_level(0);
    if (!quiet) {
        ksat_phase(name, stat_id::vivifications, "vivified %zu clauses %.0f%% out of %zu tried", vivified,
                   percent(static_cast<double>(vivified), static_cast<double>(tried)), tried);
        if (!inconsistent) {
            const size_t r = schedule.size();
            if (r > 0) {
                ksat_phase(name, stat_id::vivifications, "%zu clauses remain %.0f%% out of %zu scheduled", r,
                           percent(static_cast<double>(r), static_cast<double>(n)), n);
                size_t p = 0;
                for (const uint32_t ref : schedule) {
                    const clause* c = ksat_dereference_clause(ref);
                    if (c && c->vivify_priority()) ++p;
                }
                if (p > 0)
                    ksat_phase(name, stat_id::vivifications, "keeping %zu clauses prioritized %.0f%%", p,
                               percent(static_cast<double>(p), static_cast<double>(r)));
                else
                    ksat_phase(name, stat_id::vivifications, "no prioritized clauses left");
            } else {
                ksat_phase(name, stat_id::vivifications, "all scheduled clauses tried");
            }
        }
    }
    maybe_progress_report(vivified == 0);
}

// Walks the arena twice. The first pass takes eligible clauses without the priority flag; the
// second counts literal occurrences and appends the flagged ones. Counting in the second pass
// means that clauses discarded or shortened by the first are already reflected in the counts.
void ksat_solver::schedule_vivify_candidates(const char* name, std::vector<uint32_t>& schedule,
                                             std::vector<uint32_t>& counts, bool tier2) {
    const uint32_t t1 = static_cast<uint32_t>(param_int(params::tier1));
    const uint32_t t2 = static_cast<uint32_t>(param_int(params::tier2));
    // The two glue ranges do not overlap. With tier1 = 2 and tier2 = 6, the lower round takes glue
    // 0 to 2 and the upper round glue 3 to 6.
    const uint32_t low = tier2 ? t1 + 1 : 0;
    const uint32_t high = tier2 ? t2 : t1;
    const auto eligible = [&](const clause* c) {
        return !c->garbage() && c->redundant() && c->glue >= low && c->glue <= high;
    };
    // The end is read once, so clauses appended to the arena while candidates are simplified are
    // not visited by either pass.
    const uint64_t end = arena.size();
    for (uint64_t r = 0; r < end;) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint32_t ref = static_cast<uint32_t>(r);
        // Advancing by the allocated size is what keeps the walk on clause boundaries: a shrunken
        // clause still occupies its original space, and stepping by its current size would land
        // inside it.
        r += clause_words(allocated_size(c));
        if (!eligible(c) || c->vivify_priority()) continue;
        if (!simplify_vivification_candidate(c)) schedule.push_back(ref);
    }
    size_t prioritized = 0;
    for (uint64_t r = 0; r < end;) {
        clause* c = reinterpret_cast<clause*>(arena.begin() + r);
        const uint32_t ref = static_cast<uint32_t>(r);
        r += clause_words(allocated_size(c));
        if (c->garbage()) continue;
        // Occurrences are counted in every clause that is not garbage, whether or not it is
        // redundant or in this tier. A counter stops at count_limit instead of wrapping, so a very
        // frequent literal cannot suddenly look rare.
        for (uint32_t i = 0; i < c->size; ++i) {
            uint32_t& k = counts[c->lit(i)];
            if (k < count_limit) ++k;
        }
        if (!eligible(c) || !c->vivify_priority()) continue;
        if (!simplify_vivification_candidate(c)) {
            schedule.push_back(ref);
            ++prioritized;
        }
    }
    if (prioritized > 0) {
        ksat_phase(name, stat_id::vivifications, "prioritized %zu clauses %.0f%%", prioritized,
                   percent(static_cast<double>(prioritized), static_cast<double>(schedule.size())));
    } else {
        ksat_phase(name, stat_id::vivifications, "prioritizing all %zu scheduled clauses", schedule.size());
        // No flagged clause was scheduled, so all earlier leftovers have been dealt with and a new
        // cycle starts: the whole schedule is flagged, and whatever this round does not reach
        // comes first next time.
        for (const uint32_t ref : schedule) {
            clause* c = ksat_dereference_clause(ref);
            if (c) c->set(clause_flags::vivify_priority, true);
        }
    }
}

// Removes literals that are false at the root, and returns true only if a literal true at the root
// made the clause superfluous. It needs level 0, where every assigned value is permanent, a
// redundant clause, and an empty clause_stack, which it uses as scratch space and leaves empty
// again.
bool ksat_solver::simplify_vivification_candidate(clause* c) {
    if (level != 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Simplify vivification: level <%d> != 0",
               static_cast<int32_t>(level));
        return false;
    }
    if (!c->redundant()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Simplify vivification: clause is not redundant");
        return false;
    }
    if (!clause_stack.empty()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Simplify vivification: clause sstack is not empty.");
        return false;
    }
    const uint32_t n = c->size;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t l = c->lit(i);
        const int8_t v = values[l];
        if (v > 0) {
            discard_clause(c);
            statistics.add(stat_id::arena_garbage, storage_bytes(c));
            clause_stack.clear();
            return true;
        }
        if (v == 0) clause_stack.push_back(l);
    }
    const uint32_t non_false = static_cast<uint32_t>(clause_stack.size());
    if (non_false == n || non_false < 2) {
        // A clause falsified or unit at the root waits for propagation.
        clause_stack.clear();
        return false;
    }
    if (non_false == 2) {
        checker_add_binary(clause_stack[0], clause_stack[1]);
        if (proof_written()) proof_add_clause_literals(2, clause_stack.data());
        uint32_t unused;
        new_clause_with_defrag_check(false, true, 0, 2, clause_stack.data(), unused);
        discard_clause(c);
        statistics.add(stat_id::arena_garbage, storage_bytes(c));
        clause_stack.clear();
        return false;
    }
    // The shorter clause is added to checker and proof before the old one is deleted, because the
    // old clause is needed to justify the new one. The deletion must list the old literals, so it
    // precedes the compaction below.
    checker_add_literals(non_false, clause_stack.data());
    if (proof_written()) proof_add_clause_literals(non_false, clause_stack.data());
    if (checker_on()) checker_remove_clause(c);
    if (proof_written()) {
        for (uint32_t i = 0; i < n; ++i) proof_add_literal(c->lit(i));
        proof_delete_line();
    }
    uint32_t f = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t l = c->lit(i);
        if (values[l] >= 0 || assigned_records[l / 2].level > 0) c->set_lit(f++, l);
    }
    if (f < 3) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Simplify vivification: new size[%d] <= 2", static_cast<int32_t>(f));
    } else if (f != non_false) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Simplify vivification: new size[%d] != non false count[%d]",
               static_cast<int32_t>(f), static_cast<int32_t>(non_false));
    } else if (f >= n) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Simplify vivification: new size[%d] >= ols size[%d]",
               static_cast<int32_t>(f), static_cast<int32_t>(n));
    } else {
        c->size = f;
        // The saved position goes back to the first literal after the two in front, since an
        // earlier value could lie beyond the shortened end.
        c->searched = 2;
        // Glue is kept below the clause size: a clause with glue 6 cut down to 4 literals is
        // promoted to glue 3.
        if (c->redundant() && !c->keep() && c->glue >= f) ksat_promote_clause(c, f - 1);
        // Only the first shrink writes the end marker, into the last slot of the original clause.
        // A later shrink starts from a smaller n, and writing at n - 1 then would put a second
        // marker in the middle of the unused tail.
        if (!c->shrunken()) {
            c->set(clause_flags::shrunken, true);
            c->set_lit(n - 1, INVALID_LIT);
        }
    }
    clause_stack.clear();
    return false;
}

// Sorts the most frequent literals first and breaks ties by the smaller literal. The order is
// total and the same for every clause, so clauses with the same frequent literals begin with the
// same sequence, which makes decisions reusable.
void ksat_solver::sort_by_occurrences(size_t n, uint32_t* lits, const std::vector<uint32_t>& counts) {
    std::sort(lits, lits + n, [&counts](uint32_t a, uint32_t b) {
        const uint32_t ca = counts[a], cb = counts[b];
        if (ca != cb) return ca > cb;
        return a < b;
    });
}

// Sorts the literals inside each clause first, since the comparison of clauses below goes literal
// by literal and is only meaningful when all of them use the same order.
void ksat_solver::sort_vivify_schedule(std::vector<uint32_t>& schedule, const std::vector<uint32_t>& counts) {
    profile.start_profiling_data(kis_profile_module::sort);
    std::vector<uint32_t> buffer;
    for (const uint32_t ref : schedule) {
        clause* c = ksat_dereference_clause(ref);
        if (!c) continue;
        const uint32_t n = c->size;
        buffer.resize(n);
        for (uint32_t i = 0; i < n; ++i) buffer[i] = c->lit(i);
        sort_by_occurrences(n, buffer.data(), counts);
        for (uint32_t i = 0; i < n; ++i) c->set_lit(i, buffer[i]);
    }
    if (schedule.size() >= 2) {
        const arena_word* const words = arena.begin();
        // Orders the least promising clause first because the schedule is consumed from the back.
        // Flagged clauses end up last, then those whose first differing literal is more frequent.
        // With counts a 9, b 7, c 5 and d 3, clause {a, b, d} sorts before {a, b, c}; {a, b, c} is
        // tried first and the other then reuses the decisions on a and b. The final comparison of
        // references makes the result deterministic.
        const auto worse = [&](uint32_t cr, uint32_t dr) {
            const clause* c = reinterpret_cast<const clause*>(words + cr);
            const clause* d = reinterpret_cast<const clause*>(words + dr);
            const bool cp = c->vivify_priority(), dp = d->vivify_priority();
            if (cp != dp) return dp;
            const uint32_t cn = c->size, dn = d->size;
            const uint32_t m = std::min(cn, dn);
            for (uint32_t i = 0; i < m; ++i) {
                const uint32_t a = c->lit(i), b = d->lit(i);
                if (a == b) continue;
                const uint32_t ka = counts[a], kb = counts[b];
                if (ka != kb) return ka < kb;
                return a < b;
            }
            if (cn != dn) return cn < dn;
            return cr < dr;
        };
        std::sort(schedule.begin(), schedule.end(), worse);
    }
    profile.stop_profiling_data(kis_profile_module::sort);
}

// Decides the negated literals in order and ends in one of three ways: a literal is already true
// and the clause is implied, a conflict is analysed, or all literals are false and those that were
// implied can go. Returns true if the clause was removed or strengthened by this; the early exits
// before the check return false.
bool ksat_solver::vivify_candidate(clause* c, std::vector<uint32_t>& sorted, const std::vector<uint32_t>& counts) {
    sorted.clear();
    const uint32_t n = c->size;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t l = c->lit(i);
        const int8_t v = values[l];
        // Only root assignments count here. The trail may still hold decisions of the previous
        // candidate, and values from those levels say nothing permanent about this clause.
        if (v != 0 && assigned_records[l / 2].level == 0) {
            if (v < 0) continue;
            discard_clause(c);
            statistics.add(stat_id::arena_garbage, storage_bytes(c));
            break;
        }
        sorted.push_back(l);
    }
    if (c->garbage() || sorted.size() == 2) return false;
    statistics.inc(stat_id::vivify_checks);
    // A reason of the previous candidate's trail stops being one.
    {
        uint32_t true_lit = INVALID_LIT;
        size_t trues = 0, falses = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const int8_t v = values[c->lit(i)];
            if (v > 0) {
                ++trues;
                true_lit = c->lit(i);
            } else if (v < 0) {
                ++falses;
            }
        }
        // One true literal with all others false is the shape of a clause that propagated. If c is
        // the recorded reason, going below that level takes its own propagation off the trail,
        // since otherwise c would help to justify its own removal. The binary flag is tested first
        // because the reason field then holds a literal, not a clause reference.
        if (trues == 1 && falses + 1 == n) {
            const assigned& a = assigned_records[true_lit / 2];
            if (!(a.flags & assigned_flags::binary) && a.reason == reference_of(c) && a.level > 0)
                backtrack_to_level(a.level - 1);
        }
    }
    // Sorted again with the same counts, because the literal order stored in the clause may have
    // changed since scheduling and must match the order of the decisions on the trail.
    sort_by_occurrences(sorted.size(), sorted.data(), counts);
    const uint32_t ref = reference_of(c);
    uint32_t implied_false = 0;
    bool implied = false, result = false;
    clause* conflict = nullptr;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const uint32_t l = sorted[i];
        // Decision i + 1 of the previous candidate is kept if it is the negation wanted now. With
        // decisions -a, -b, -c on the trail and the candidate {a, b, d}, the first two are reused,
        // and the third position backtracks to level 2 before d is looked at.
        if (level > i) {
            if (frames[i + 1].decision == (l ^ 1)) {
                statistics.inc(stat_id::vivify_reused);
                statistics.inc(stat_id::vivify_probes);
                continue;
            }
            backtrack_to_level(static_cast<uint32_t>(i));
        }
        const int8_t v = values[l];
        // Earlier decisions already force this literal to false, so no decision is spent on it and
        // it can be dropped from the clause later.
        if (v < 0) {
            ++implied_false;
            continue;
        }
        // The negations decided so far force this literal to true through other clauses, so the
        // whole clause follows from them and is removed.
        if (v > 0) {
            discard_clause(c);
            statistics.add(stat_id::arena_garbage, storage_bytes(c));
            statistics.inc(stat_id::vivify_implied);
            implied = true;
            result = true;
            break;
        }
        statistics.inc(stat_id::vivify_probes);
        ++level;
        // The frame records the trail height before the decision is assigned, so the decision is
        // the first entry of its own level.
        frame f;
        f.decision = l ^ 1;
        f.trail = static_cast<uint32_t>(trail.size());
        frames.push_back(f);
        assign_literal(probing, level, false, false, l ^ 1, INVALID_LIT);
        conflict = propagate_ignoring(c, false);
        // The literals of the conflict seed the analysis. Each variable is flagged once and
        // recorded in analyzed_stack, which is what allows the flags to be cleared at the end.
        if (conflict) {
            for (uint32_t j = 0; j < conflict->size; ++j) {
                const uint32_t x = conflict->lit(j);
                assigned& a = assigned_records[x / 2];
                if (a.level == 0 || (a.flags & assigned_flags::analyzed)) continue;
                a.flags |= assigned_flags::analyzed;
                analyzed_stack.push_back(x / 2);
                vivify_analyzed.push_back(x);
            }
            break;
        }
    }
    (void)ref;
    if (!c->garbage()) {
        if (!conflict) {
            // Without a conflict only the decided literals are kept. For {a, b, c, d}, where
            // deciding -a made b false, the decisions are -a, -c and -d, and the clause becomes
            // {a, c, d}. Binary reasons store the other literal, so the test against INVALID_LIT
            // filters them out as well.
            if (implied_false > 0 && !implied) {
                for (const uint32_t l : sorted) {
                    assigned& a = assigned_records[l / 2];
                    if (values[l] == 0 || a.level == 0 || a.reason != INVALID_LIT) continue;
                    if (!(a.flags & assigned_flags::analyzed)) {
                        a.flags |= assigned_flags::analyzed;
                        analyzed_stack.push_back(l / 2);
                    }
                    clause_stack.push_back(l);
                }
                result = strengthen_vivified_clause(c, static_cast<uint32_t>(sorted.size()), false);
            }
        } else {
            bool irredundant = false;
            const bool subsumed = analyze_vivify_conflict(c, conflict, irredundant);
            // Leaves the conflicting level before any clause is changed. The analysed flags and
            // clause_stack survive this, and strengthening depends on both.
            if (level > 0) backtrack_to_level(level - 1);
            if (!subsumed) {
                result = strengthen_vivified_clause(c, static_cast<uint32_t>(sorted.size()), irredundant);
            } else {
                discard_clause(c);
                statistics.add(stat_id::arena_garbage, storage_bytes(c));
                statistics.inc(stat_id::vivify_subsumed);
                statistics.inc(stat_id::subsumed);
                result = true;
            }
        }
    }
    // Has to come after strengthening, which reads these flags to choose the literals to keep.
    // Flags or stack entries left behind would corrupt the next candidate.
    for (const uint32_t v : analyzed_stack) assigned_records[v].flags &= static_cast<uint8_t>(~assigned_flags::analyzed);
    analyzed_stack.clear();
    vivify_analyzed.clear();
    clause_stack.clear();
    if (result) statistics.inc(stat_id::vivified);
    return result;
}

// Follows reasons back from the conflict to the decisions behind it, which land in clause_stack,
// and checks on the way whether a clause it meets subsumes c. Example: decisions -a, -b, -c and
// conflict {x, y, c}, with x false through a and y false through a and c, give c and a, so b is
// not needed.
bool ksat_solver::analyze_vivify_conflict(clause* c, const clause* conflict, bool& irredundant_out) {
    const uint32_t n = c->size;
    for (uint32_t i = 0; i < n; ++i) marks[c->lit(i)] = 1;
    bool subsuming = false;
    const bool c_redundant = c->redundant();
    // A redundant clause may not subsume an irredundant one, because it can be deleted later and
    // the constraint would then be lost. The same condition guards both subsumption tests below.
    if (c_redundant || !conflict->redundant()) {
        subsuming = true;
        for (uint32_t j = 0; j < conflict->size; ++j) {
            const uint32_t x = conflict->lit(j);
            if (values[x] < 0 && assigned_records[x / 2].level == 0) continue;
            if (!marks[x]) {
                subsuming = false;
                break;
            }
        }
    }
    bool irredundant = !conflict->redundant();
    const auto mark_var = [&](uint32_t y) {
        assigned& a = assigned_records[y / 2];
        if (a.flags & assigned_flags::analyzed) return;
        a.flags |= assigned_flags::analyzed;
        analyzed_stack.push_back(y / 2);
        vivify_analyzed.push_back(y);
    };
    // An index loop is required, since mark_var appends to this vector while it is being walked.
    for (size_t k = 0; k < vivify_analyzed.size(); ++k) {
        const uint32_t x = vivify_analyzed[k];
        const assigned& a = assigned_records[x / 2];
        if (a.level == 0) continue;
        if (a.reason == INVALID_LIT && !(a.flags & assigned_flags::binary)) {
            clause_stack.push_back(x);
            continue;
        }
        if (a.flags & assigned_flags::binary) {
            const uint32_t o = a.reason;
            const bool red = (a.flags & assigned_flags::redundant) != 0;
            if (red) irredundant = false;
            // The binary reason consists of the implied literal x ^ 1 and o. If both are in c,
            // that binary clause subsumes it.
            if ((c_redundant || !red) && marks[x ^ 1] && marks[o]) subsuming = true;
            if (assigned_records[o / 2].level > 0) mark_var(o);
            continue;
        }
        if (a.reason >= GIVEN_UNIT_REASON) continue;
        const clause* r = ksat_dereference_clause(a.reason);
        if (!r) continue;
        if (r->redundant()) irredundant = false;
        // The reason contains x ^ 1, the literal it made true. It subsumes c only if that literal
        // and all its other literals above the root are marked in c.
        bool subsumes = marks[x ^ 1] != 0;
        for (uint32_t j = 0; j < r->size; ++j) {
            const uint32_t y = r->lit(j);
            if ((y ^ 1) == x || y == x) continue;
            if (assigned_records[y / 2].level == 0) continue;
            if (!marks[y]) subsumes = false;
            mark_var(y);
        }
        if (subsumes && (c_redundant || !r->redundant())) subsuming = true;
    }
    // The marks are shared solver state, so they are reset using the same n literals, which have
    // not been changed in between.
    for (uint32_t i = 0; i < n; ++i) marks[c->lit(i)] = 0;
    if (!subsuming || clause_stack.size() == 1) irredundant_out = irredundant;
    return subsuming;
}

// Replaces c by the literals in clause_stack: one becomes a root unit, two a new binary clause,
// and more shrink c in place. Returns false if nothing was gained, such as when the stack is empty
// or as long as non_false.
bool ksat_solver::strengthen_vivified_clause(clause* c, uint32_t non_false, bool irredundant) {
    const size_t k = clause_stack.size();
    if (k == 0) return false;
    if (k == 1) {
        const uint32_t u = clause_stack[0];
        if (level > 0) backtrack_to_level(0);
        // After returning to the root the literal may already have a value there. If true, the
        // unit adds nothing; if false, the formula is contradictory and the empty clause is
        // derived.
        if (values[u] != 0) {
            if (values[u] > 0) return false;
            derive_empty_clause();
            return true;
        }
        assign_unit(u);
        iterating = true;
        discard_clause(c);
        statistics.add(stat_id::arena_garbage, storage_bytes(c));
        propagate_ignoring(nullptr, true);
        statistics.inc(stat_id::vivify_strengthened);
        statistics.inc(stat_id::strengthened);
        statistics.inc(stat_id::vivify_units);
        return true;
    }
    bool all_assigned = true;
    uint32_t H = 0;
    for (const uint32_t l : clause_stack) {
        if (values[l] == 0) {
            all_assigned = false;
            continue;
        }
        H = std::max(H, assigned_records[l / 2].level);
    }
    // If all remaining literals are assigned, the highest level H is left out when S is computed,
    // so backtracking to S frees the literal at H. With levels 1, 3 and 4, H is 4 and S is 3.
    const bool has_h = all_assigned;
    uint32_t m = 0;
    for (const uint32_t l : clause_stack)
        if (values[l] == 0 || (has_h && assigned_records[l / 2].level == H)) ++m;
    if (has_h || m <= 1) {
        uint32_t S = 0;
        for (const uint32_t l : clause_stack) {
            if (values[l] == 0) continue;
            const uint32_t g = assigned_records[l / 2].level;
            if (has_h && g == H) continue;
            S = std::max(S, g);
        }
        if (S < level) backtrack_to_level(S);
    }
    if (k == 2) {
        checker_add_binary(clause_stack[0], clause_stack[1]);
        if (proof_written()) proof_add_clause_literals(2, clause_stack.data());
        uint32_t unused;
        new_clause_with_defrag_check(false, c->redundant(), 0, 2, clause_stack.data(), unused);
        discard_clause(c);
        statistics.add(stat_id::arena_garbage, storage_bytes(c));
        statistics.inc(stat_id::vivify_strengthened);
        statistics.inc(stat_id::strengthened);
        return true;
    }
    if (k >= non_false) {
        if (irredundant && !c->redundant()) {
            statistics.inc(stat_id::vivify_subsumed);
            statistics.inc(stat_id::subsumed);
            discard_clause(c);
            statistics.add(stat_id::arena_garbage, storage_bytes(c));
            return true;
        }
        return false;
    }
    checker_add_literals(k, clause_stack.data());
    if (proof_written()) proof_add_clause_literals(k, clause_stack.data());
    if (checker_on()) checker_remove_clause(c);
    if (proof_written()) {
        for (uint32_t i = 0; i < c->size; ++i) proof_add_literal(c->lit(i));
        proof_delete_line();
    }
    const uint32_t ref = reference_of(c);
    // The watches are registered under the two front literals, so these are saved before the loop
    // below overwrites them.
    const uint32_t old0 = c->lit(0), old1 = c->lit(1);
    const uint32_t n = c->size;
    const bool irr = !c->redundant();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t l = c->lit(i);
        const assigned& a = assigned_records[l / 2];
        // This selects the same literals as clause_stack but keeps their order in the clause. It
        // reads the assignment records and not the values, because backtracking may already have
        // unassigned a kept literal; the level and reason of its last assignment must therefore
        // still be in the record.
        const bool keep = (a.flags & assigned_flags::analyzed) && a.reason == INVALID_LIT &&
                          !(a.flags & assigned_flags::binary) && a.level > 0;
        if (keep) {
            if (irr) mark_added_literal(l);
            c->set_lit(kept++, l);
        } else if (irr) {
            mark_removed_literal(l);
        }
    }
    if (kept < 2) {
        // Only decisions of this candidate are kept; fewer than two is a bookkeeping fault.
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "vivify: strengthened clause keeps %u literals", kept);
        kept = n;
    }
    if (kept < n) {
        if (!c->shrunken()) {
            c->set(clause_flags::shrunken, true);
            c->set_lit(n - 1, INVALID_LIT);
        }
        c->size = kept;
    }
    if (c->redundant() && !c->keep() && kept <= c->glue) ksat_promote_clause(c, kept - 1);
    c->searched = 2;
    // The old watches are removed and new ones added for the current front pair, each with the
    // other literal as its blocking literal. This runs even if the front pair is unchanged.
    ksat_unwatch_blocking(old0, ref);
    ksat_unwatch_blocking(old1, ref);
    ksat_watch_blocking(c->lit(0), c->lit(1), ref);
    ksat_watch_blocking(c->lit(1), c->lit(0), ref);
    statistics.inc(stat_id::vivify_strengthened);
    statistics.inc(stat_id::strengthened);
    return true;
}

}  // namespace kis
