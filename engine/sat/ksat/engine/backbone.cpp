// Binary-clause backbone: candidates are probed on stacked levels over the
// binary clauses only; a conflict's dominator is failed and its negation
// learned as a root unit.

#include <algorithm>
#include <vector>

#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {
// The two candidate bits in flags carry the schedule from one backbone call to the next.
// compute_backbone queues literals whose bit is set first, clears the bit of a literal that turns
// out true on a conflict-free trail, and sets the bits again once the remaining active candidates
// have none left. In this code the active bit is only read.
inline constexpr uint8_t flag_active = 1u << 0;
inline constexpr uint8_t flag_candidate_pos = 1u << 1;
inline constexpr uint8_t flag_candidate_neg = 1u << 2;

// Literal 2v is variable v positive and 2v+1 is its negation, so lit 7 is variable 3 negated and
// gives the negative bit.
uint8_t candidate_bit(uint32_t lit) noexcept { return (lit & 1) ? flag_candidate_neg : flag_candidate_pos; }

// The conflict reported for a literal out of range: no literals.
const binary_clause_record empty_conflict{};
}  // namespace

void ksat_solver::binary_clause_backbone() { backbone(); }

void ksat_solver::backbone() {
    // These exits come before profiling starts, so each start below is matched by the stop at the
    // end.
    if (inconsistent || !params || param_int(params::backbone) == 0) return;
    if (check_terminate(2)) return;
    profile.start_profiling_data(kis_profile_module::backbone);
    // compute_backbone multiplies its round budget by this counter, so it has to be raised first;
    // otherwise the first call would get zero rounds.
    statistics.inc(stat_id::backbone_computations);
    if (metrics) backbone_computing = true;
    const uint64_t units_found = compute_backbone();
    if (!quiet && (units_found > 0 || verbose_enough(2))) report();
    if (metrics) backbone_computing = false;
    // Clauses added from now on may follow large watches.
    binary_first = false;
    profile.stop_profiling_data(kis_profile_module::backbone);
}

// The reason stored is the single literal that implied lit, not a clause. Probes pass INVALID_LIT
// and learned units GIVEN_UNIT_REASON, which is how backbone_analyze tells where a chain of
// implications ends.
void ksat_solver::backbone_assign(uint32_t lit, bool redundant, uint32_t reason) {
    const uint32_t idx = lit / 2;
    values[lit] = 1;
    values[lit ^ 1] = -1;
    --unassigned;
    assigned& a = assigned_records[idx];
    a.level = level;
    // Taken before the push, so it is the index lit gets in the trail.
    a.trail = static_cast<uint32_t>(trail.size());
    a.reason = reason;
    a.flags = static_cast<uint8_t>(assigned_flags::binary | (redundant ? assigned_flags::redundant : 0));
    trail.push_back(lit);
}

// Records in assigned_records are left stale, so a level or reason there means something only
// while the literal has a value. Moving propagated back to trail_length relies on everything below
// that point having been propagated already.
void ksat_solver::backbone_backtrack(uint32_t trail_length, uint32_t lvl) {
    while (trail.size() > trail_length) {
        const uint32_t lit = trail.back();
        trail.pop_back();
        values[lit] = 0;
        values[lit ^ 1] = 0;
        ++unassigned;
    }
    propagated = trail_length;
    level = lvl;
}

clause* ksat_solver::backbone_propagate_literal(bool binaries_first, uint32_t lit, uint64_t& step_ticks) {
    if (lit >= 2ull * vars) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid literal <%d>, literal count = <%d>",
               static_cast<int32_t>(lit), static_cast<int32_t>(2 * vars));
        // Size 0 marks this as an error rather than a real conflict; compute_backbone tests for it
        // before it lets the analysis read two literals.
        return const_cast<clause*>(empty_conflict.get());
    }
    // With lit true, its negation is false, so in each binary clause watched by the negation the
    // other literal must become true.
    const uint32_t not_lit = lit ^ 1;
    const watch_block& b = watches[not_lit];
    const watch_unit* const base = watch_store.stack_data.data() + b.first;
    uint64_t i = 0;
    for (; i < b.size; ++i) {
        const watch_unit w = base[i];
        if (!w.valid()) continue;
        if (!w.binary()) {
            // While binary watches come first, the first large watch means no binary one follows.
            if (binaries_first) break;
            // A large watch takes two entries; this skips the second, which must not be read as a
            // watch of its own.
            ++i;
            continue;
        }
        const uint32_t o = w.value;
        const int8_t v = values[o];
        if (v > 0) continue;
        if (v < 0) {
            // One scratch clause serves all binary conflicts, so it has to be analysed before the
            // next propagation can overwrite it.
            clause* s = static_binary_conflict.get();
            s->size = 2;
            s->set_lit(0, not_lit);
            s->set_lit(1, o);
            s->set(clause_flags::redundant, w.redundant());
            return s;
        }
        backbone_assign(o, w.redundant(), lit);
    }
    // One tick plus one for each started group of 32 entries: a full scan of 40 entries costs 1 +
    // (40 + 31) / 32 = 3.
    step_ticks += 1 + (std::min<uint64_t>(i + 1, b.size) + 31) / 32;
    return nullptr;
}

clause* ksat_solver::backbone_propagate() {
    const uint64_t start = propagated;
    uint64_t step_ticks = 0;
    clause* conflict = nullptr;
    const bool first = binary_first;
    while (!conflict && propagated < trail.size()) {
        conflict = backbone_propagate_literal(first, trail[propagated], step_ticks);
        ++propagated;
    }
    const uint64_t n = propagated - start;
    statistics.add(stat_id::backbone_propagations, n);
    statistics.add(stat_id::probing_propagations, n);
    statistics.add(stat_id::propagations, n);
    statistics.add(stat_id::backbone_ticks, step_ticks);
    statistics.add(stat_id::probing_ticks, step_ticks);
    statistics.add(stat_id::ticks, step_ticks);
    return conflict;
}

// Each implied literal has one reason, so the two conflict literals lead back along two chains,
// and walking the trail backwards finds the latest literal where they meet. Example: 4 implies 6,
// 6 implies 8 and 10, and clause (9, 11) fails. From 10, its reason 6 gets marked; from 8, reason
// 6 is already marked, so 6 is returned and unit 7 follows.
uint32_t ksat_solver::backbone_analyze(const clause* conflict) {
    const uint32_t lits = 2 * vars;
    // The marks live in the shared assignment records, so every return runs this first; a leftover
    // mark would make a later analysis stop at the wrong literal.
    const auto clear = [&]() {
        for (const uint32_t v : analyzed_stack) assigned_records[v].flags &= static_cast<uint8_t>(~assigned_flags::analyzed);
        analyzed_stack.clear();
    };
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t v = conflict->lit(i) / 2;
        if (assigned_records[v].flags & assigned_flags::analyzed) continue;
        assigned_records[v].flags |= assigned_flags::analyzed;
        analyzed_stack.push_back(v);
    }
    for (size_t k = trail.size(); k > 0; --k) {
        const uint32_t t = trail[k - 1];
        if (t >= lits) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid lit value in trail: lit = <%d>, lit count = <%d>",
                   static_cast<int32_t>(t), static_cast<int32_t>(lits));
            clear();
            return 0;
        }
        assigned& a = assigned_records[t / 2];
        if (!(a.flags & assigned_flags::analyzed)) continue;
        const uint32_t r = a.reason;
        // Checked before r is used as an index, since the reasons of probes and given units are
        // not literals.
        if (r >= GIVEN_UNIT_REASON || r >= lits) {
            BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Invalid reason in assigned values: lit = <%d>, lit index = <%d>",
                   static_cast<int32_t>(t), static_cast<int32_t>(t / 2));
            clear();
            return 0;
        }
        assigned& ra = assigned_records[r / 2];
        if (ra.flags & assigned_flags::analyzed) {
            clear();
            return r;
        }
        ra.flags |= assigned_flags::analyzed;
        analyzed_stack.push_back(r / 2);
    }
    clear();
    return 0;
}

uint64_t ksat_solver::compute_backbone() {
    if (level != 0) return 0;
    std::vector<uint32_t> candidates;
    size_t skipped = 0;
    for (uint32_t v = 0; v < vars; ++v) {
        if (!(flags[v] & flag_active)) continue;
        if (flags[v] & flag_candidate_pos)
            candidates.push_back(2 * v);
        else
            ++skipped;
        if (flags[v] & flag_candidate_neg)
            candidates.push_back(2 * v + 1);
        else
            ++skipped;
    }
    // Literals without their bit are queued behind the flagged ones, so they are reached only if
    // the effort lasts.
    if (skipped > 0)
        for (uint32_t v = 0; v < vars; ++v) {
            if (!(flags[v] & flag_active)) continue;
            if (!(flags[v] & flag_candidate_pos)) candidates.push_back(2 * v);
            if (!(flags[v] & flag_candidate_neg)) candidates.push_back(2 * v + 1);
        }
    const bool messages = metrics && !quiet;
    const uint64_t implied_before = messages ? statistics.get(stat_id::backbone_implied) : 0;
    uint32_t failed = INVALID_LIT;
    const uint64_t tick_limit = effort_limit(params::backbone_effort, stat_id::backbone_ticks, uint64_t(active) + 1);
    // The allowance grows with each call up to the cap: with a rounds setting of 100 and a cap of
    // 1000, the third call may run 300 rounds.
    const uint64_t max_rounds = std::min<uint64_t>(
        static_cast<uint64_t>(param_int(params::backbone_max_rounds)),
        statistics.get(stat_id::backbone_computations) * static_cast<uint64_t>(param_int(params::backbone_rounds)));
    uint64_t rounds = 0, units_found = 0;
    std::vector<uint32_t> unit_list;
    bool aborted = false;
    while (max_rounds > 0) {
        if (statistics.get(stat_id::backbone_ticks) > tick_limit) break;
        const uint64_t units_before = units_found;
        if (check_terminate(0)) break;
        ++rounds;
        statistics.inc(stat_id::backbone_rounds);
        const uint32_t active_before = active;
        const uint32_t root_length = static_cast<uint32_t>(trail.size());
        size_t keep = 0, i = 0;
        const size_t n = candidates.size();
        for (; i < n; ++i) {
            const uint32_t p = candidates[i];
            const int8_t v = values[p];
            // The trail is closed under the binary clauses and free of conflict, so everything p
            // implies is already on it. Probing p alone could not fail, and it is dropped.
            if (v > 0) {
                flags[p / 2] &= static_cast<uint8_t>(~candidate_bit(p));
                continue;
            }
            if (v < 0) {
                // False above the root only means that stacked probes exclude p, so it waits for a
                // later round; false at the root is final.
                if (assigned_records[p / 2].level != 0) candidates[keep++] = p;
                continue;
            }
            if (statistics.get(stat_id::backbone_ticks) > tick_limit || check_terminate(1)) break;
            const uint32_t trail_before = static_cast<uint32_t>(trail.size());
            const uint32_t level_before = level;
            ++level;
            statistics.inc(stat_id::backbone_probes);
            backbone_assign(p, false, INVALID_LIT);
            clause* conflict = backbone_propagate();
            if (!conflict) {
                candidates[keep++] = p;
                // The level stays in place and the next candidate is probed on top of it, so
                // implications shared by many probes are propagated once per round.
                continue;
            }
            if (conflict->size == 0) {
                BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Unable to backbone propagate. Failed count = %zd",
                       static_cast<int64_t>(units_found));
                aborted = true;
                break;
            }
            ++units_found;
            statistics.inc(stat_id::backbone_units);
            const uint32_t uip = backbone_analyze(conflict);
            // Only the newest level is undone. The unit then joins the level below, so later
            // probes in this round already benefit from it.
            backbone_backtrack(trail_before, level_before);
            const uint32_t unit = uip ^ 1;
            unit_list.push_back(unit);
            backbone_assign(unit, false, GIVEN_UNIT_REASON);
            // The negation of unit has just failed, and now unit fails too, so the binary clauses
            // contradict each other and the round ends.
            if (backbone_propagate()) {
                failed = unit;
                ++i;
                break;
            }
        }
        if (aborted) {
            backbone_backtrack(root_length, 0);
            break;
        }
        // After an early break the untested candidates are moved up behind the kept ones, so none
        // is lost.
        for (; i < n; ++i) candidates[keep++] = candidates[i];
        candidates.resize(keep);
        // Literals kept earlier may have become true since, including each successful probe
        // itself. This must run before the backtrack erases the values, and it makes the list
        // shrink from round to round.
        if (failed == INVALID_LIT) {
            size_t q = 0;
            for (const uint32_t p : candidates) {
                if (values[p] > 0)
                    flags[p / 2] &= static_cast<uint8_t>(~candidate_bit(p));
                else
                    candidates[q++] = p;
            }
            candidates.resize(q);
        }
        if (trail.size() > root_length) backbone_backtrack(root_length, 0);
        if (failed == INVALID_LIT && units_found > units_before) {
            // The backtrack also removed the learned units, so they are assigned again at the
            // root, this time through the solver's regular propagation. A unit already true there
            // was implied by an earlier one.
            for (const uint32_t u : unit_list) {
                if (values[u] > 0) continue;
                if (values[u] < 0) {
                    derive_empty_clause();
                    break;
                }
                assign_unit(u);
                if (propagate_ignoring(nullptr, true)) break;
                if (inconsistent) break;
            }
        }
        unit_list.clear();
        // Counts the drop in active variables over the round, guarded so that the unsigned
        // difference cannot wrap.
        statistics.add(stat_id::backbone_implied, active_before > active ? active_before - active : 0);
        if (failed != INVALID_LIT) {
            if (!inconsistent) {
                // The contradiction was seen only on the probing trail; asserting the failed unit
                // at the root repeats it there.
                if (values[failed] < 0) {
                    derive_empty_clause();
                } else if (values[failed] == 0) {
                    assign_unit(failed);
                    propagate_ignoring(nullptr, true);
                }
            }
            break;
        }
        if (inconsistent || candidates.empty() || rounds >= max_rounds) break;
    }
    if (aborted) return units_found;
    if (inconsistent) {
        ksat_phase("backbone", stat_id::backbone_computations, "inconsistent binary clauses");
    } else {
        bool any = false, flagged = false;
        for (const uint32_t p : candidates) {
            if (!(flags[p / 2] & flag_active)) continue;
            any = true;
            if (flags[p / 2] & candidate_bit(p)) {
                flagged = true;
                break;
            }
        }
        // When no remaining active candidate has its bit, all of them get it back and a new cycle
        // starts. If even one still has it, the bits stay, so the next call tries the untested
        // literals first.
        if (any && !flagged)
            for (const uint32_t p : candidates)
                if (flags[p / 2] & flag_active) flags[p / 2] |= candidate_bit(p);
        if (messages)
            ksat_phase("backbone", stat_id::backbone_computations, "found %zu backbone literals %zu implied in %zu rounds",
                       static_cast<size_t>(units_found),
                       static_cast<size_t>(statistics.get(stat_id::backbone_implied) - implied_before),
                       static_cast<size_t>(rounds));
    }
    return units_found;
}

}  // namespace kis
