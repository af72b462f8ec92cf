// Globally blocked clause elimination: the current assignment, completed by
// the decision phases, is split into a conditional part and an autarky part;
// a clause satisfied by an autarky literal that survives the conditioning is
// removed with the autarky literals as its witness. The search's assignment
// is left exactly as found.

#include <algorithm>
#include <climits>

#include "framework/memory_check.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// marks: bit 0 conditional, bits 6-7 the sign of the literal in the candidate.
constexpr uint8_t conditional_mark = 0x01;
// The sign bits share one byte per variable with the conditional bit, so each clean-up below masks
// out its own bits and leaves the others standing.
constexpr uint8_t positive_mark = 0x40;
constexpr uint8_t negative_mark = 0x80;

uint8_t sign_mark(int32_t lit) noexcept { return lit > 0 ? positive_mark : negative_mark; }

}  // namespace

// The active-variable test comes before the division that relies on it. With 3000 irredundant
// clauses over 1000 active variables the ratio is 3, so the last test passes when
// condition_max_ratio is at least 3.
bool InternalState::should_condition() {
    if (!condition_use) return false;
    if (!in_preprocessing && !inprocessing) return false;
    if (static_cast<int64_t>(conflicts) < next_condition) return false;
    if (level() == 0) return false;
    if (averages_current[avg_jump].value >= static_cast<double>(level())) return false;
    if (irredundant_current <= 0 || vars_active <= 0) return false;
    return static_cast<double>(read_int(P::condition_max_ratio)) >=
           static_cast<double>(irredundant_current) / static_cast<double>(vars_active);
}

void InternalState::condition(bool update_limits) {
    if (inconsistent || irredundant_current <= 0) return;
    start_simplifying(profile_module::condition, modes::condition);
    ++cond.conditionings;

    condition_round(condition_effort());

    stop_simplifying(profile_module::condition, modes::condition);
    print_progress_line('g');
    // The counter was already raised above, so the first run waits two intervals: with an interval
    // of 10000 and 50000 conflicts, the next run is due at 70000. The early return at the top
    // leaves the limit unchanged.
    if (update_limits)
        next_condition = static_cast<int64_t>(conflicts) +
                         static_cast<int64_t>(read_int(P::condition_interval)) * static_cast<int64_t>(cond.conditionings + 1);
}

// Relative effort with the product taken first, clamped, scaled by the
// whole ratio of twice the active variables to the irredundant clauses, and
// at least twice the active variables.
int64_t InternalState::condition_effort() const {
    const int64_t rel = read_int(P::condition_rel_eff);
    int64_t effort = rel * static_cast<int64_t>(stats.propagations) / 1000;
    effort = std::max<int64_t>(effort, read_int(P::condition_min_eff));
    effort = std::min<int64_t>(effort, read_int(P::condition_max_eff));
    // The division is on integers. 1000 active variables and 600 clauses give a factor of 3, while
    // 3000 clauses give 0, and then the floor of 2000 on the next line decides.
    if (irredundant_current > 0) effort *= 2 * vars_active / irredundant_current;
    return std::max<int64_t>(effort, 2 * vars_active);
}

int64_t InternalState::condition_round(int64_t effort) {
    const size_t lits = 2 * static_cast<size_t>(vars_capacity);
    // This return must stay ahead of every change to values, trail and levels, since nothing is
    // undone here.
    if (!bh::sys::can_reserve(lits * sizeof(std::vector<Clause*>) + clauses.size() * 2 * sizeof(Clause*))) return 0;
    const int64_t limit = std::min<int64_t>(static_cast<int64_t>(cond.condition_ticks) + effort, INT_MAX);
    const size_t initial_trail = trail.size();
    const size_t initial_levels = levels.size();
    // Reasons are pinned here just when they were not protected on entry, so the matching unpin at
    // the end cannot end a protection that was already in force.
    const bool pinned = !reasons_protected;
    if (pinned) pin_reason_clauses();

    auto unassign = [&](int32_t lit) { values[lit] = values[-lit] = 0; };
    auto make_true = [&](int32_t lit) {
        values[lit] = 1;
        values[-lit] = -1;
    };
    // The byte is viewed as unsigned so that bit 7, the negative sign mark, can be set and tested
    // like the other bits. Both literals of a variable reach the same byte.
    auto marks_of = [&](int32_t lit) -> uint8_t& {
        return reinterpret_cast<uint8_t&>(marks[static_cast<size_t>(lit_var(lit))]);
    };
    auto frozen = [&](int32_t v) { return frozen_counts[static_cast<size_t>(v)] != 0; };

    // The total assignment: the search's, without frozen or inactive
    // variables, completed by the decision phases on a new level.
    bool opened = false;
    for (int32_t v = 1; v <= max_var; ++v) {
        const bool active = var_flags[static_cast<size_t>(v)].status == status_active;
        // The value goes but the trail entry stays, and the last loop of the round uses that entry
        // to restore it. Frozen variables must stay out of the assignment, because its literals
        // may end up in a witness that flips them.
        if (values[v] && var_infos[static_cast<size_t>(v)].level > 0 && (!active || frozen(v))) unassign(v);
        if (values[v] || !active || frozen(v)) continue;
        if (!opened) {
            levels.push_back(level_frame{0, 0, 0, INT_MAX});
            opened = true;
        }
        const int32_t lit = v * decision_phase(v, true);
        var_info& vi = var_infos[static_cast<size_t>(v)];
        vi.level = level();
        vi.trail_pos = static_cast<int32_t>(trail.size());
        vi.reason = nullptr;
        make_true(lit);
        trail.push_back(lit);
    }
    auto in_alpha = [&](int32_t lit) { return values[lit] != 0 && var_infos[static_cast<size_t>(lit_var(lit))].level > 0; };

    int64_t assigned = 0;
    for (int32_t v = 1; v <= max_var; ++v)
        if (in_alpha(v)) ++assigned;
    // Every assigned literal counts as autarky until it is found conditional: 10 assigned and 3
    // conditional leave 7.
    int64_t autarky = assigned;
    allocate_occurrence_lists();

    std::vector<Clause*> candidates;
    std::vector<int32_t> conditional;
    std::vector<int32_t> unassigned;
    size_t marked_candidates = 0;
    for (Clause* c : clauses) {
        if (!c || c->garbage() || c->redundant()) continue;
        bool root_satisfied = false;
        size_t falsified = 0, satisfying = 0;
        int32_t best = 0;
        for (const int32_t lit : *c) {
            const int8_t value = values[lit];
            if (!value) continue;
            if (var_infos[static_cast<size_t>(lit_var(lit))].level == 0) {
                if (value > 0) {
                    root_satisfied = true;
                    break;
                }
                continue;
            }
            if (value < 0) {
                ++falsified;
                continue;
            }
            // The first true literal is taken without a comparison, as best is still 0 then. Later
            // ones win when their occurrence list is shorter, which spreads the clauses over the
            // lists.
            if (!satisfying++ || occurrences[lit_index(lit)].size() < occurrences[lit_index(best)].size()) best = lit;
        }
        if (root_satisfied) {
            mark_garbage(c);
            continue;
        }
        if (satisfying) {
            candidates.push_back(c);
            if (c->state_bits & Clause::conditioned_bit) ++marked_candidates;
            // A clause is connected under a single true literal. Without a falsified literal it is
            // left out, since losing its satisfying literals could not make anything conditional.
            if (falsified) occurrences[lit_index(best)].push_back(c);
        } else if (falsified) {
            // The assignment falsifies literals of this clause and satisfies none, so the
            // negations of those literals join the conditional part. The mark keeps a variable
            // from being entered twice.
            for (const int32_t lit : *c) {
                if (!in_alpha(lit) || values[lit] > 0) continue;
                uint8_t& m = marks_of(lit);
                if (m & conditional_mark) continue;
                m |= conditional_mark;
                conditional.push_back(-lit);
                --autarky;
            }
        }
    }
    cond.condition_assigned_sum += static_cast<uint64_t>(assigned);
    cond.condition_conditional_sum += conditional.size();
    cond.condition_autarky_sum += static_cast<uint64_t>(autarky);
    cond.condition_active_sum += static_cast<uint64_t>(vars_active);
    // Root-level literals take no part in the round.
    for (size_t i = 0; i < initial_trail; ++i) {
        const int32_t lit = trail[i];
        // From here on a nonzero value alone means membership in the assignment being split. A
        // root-falsified literal that kept its value would be taken for a conditional one in the
        // propagation below.
        if (values[lit] && var_infos[static_cast<size_t>(lit_var(lit))].level == 0) unassign(lit);
    }

    // Fresh candidates first; once all were tried the cycle starts again.
    if (marked_candidates == candidates.size()) {
        for (Clause* c : candidates) c->state_bits &= static_cast<uint8_t>(~Clause::conditioned_bit);
    } else if (marked_candidates) {
        std::stable_partition(candidates.begin(), candidates.end(),
                              [](const Clause* c) { return !(c->state_bits & Clause::conditioned_bit); });
    }

    int64_t removed = 0;
    // With an autarky count of 0 every assigned literal is conditional and no candidate can have a
    // witness, so the loop does not start.
    for (size_t ci = 0; ci < candidates.size() && autarky > 0; ++ci) {
        Clause* c = candidates[ci];
        // A reason clause still supports an assignment of the search, which goes on after the
        // round, so it must not be removed.
        if (c->kind_bits & Clause::reason_bit) continue;
        if (terminated_asynchronously(1) || static_cast<int64_t>(cond.condition_ticks) >= limit) break;
        c->state_bits |= Clause::conditioned_bit;
        for (const int32_t lit : *c) marks_of(lit) |= sign_mark(lit);
        // Finds a true literal of the candidate outside the conditional part, or 0. It is called
        // again when the current witness turns conditional.
        auto next_witness = [&]() -> int32_t {
            for (const int32_t lit : *c)
                if (values[lit] > 0 && !(marks_of(lit) & conditional_mark)) return lit;
            return 0;
        };
        int32_t witness = next_witness();
        const size_t conditional_before = conditional.size();
        if (witness) {
            ++cond.condition_candidates;
            int64_t assigned_now = assigned;
            auto conditional_now = static_cast<int64_t>(conditional.size());
            int64_t autarky_now = autarky;
            size_t next_unassigned = 0;
            // The list grows inside the loop, so it is walked by index and new conditional
            // literals get their turn too. A conditional literal may stay assigned when the
            // candidate contains its negation; the others are unassigned, which can pull more
            // literals into the conditional part.
            for (size_t k = 0; k < conditional.size() && witness && static_cast<int64_t>(cond.condition_ticks) < limit; ++k) {
                const int32_t lit = conditional[k];
                if (marks_of(lit) & sign_mark(-lit)) continue;  // falsifies a literal of the candidate
                unassign(lit);
                unassigned.push_back(lit);
                --conditional_now;
                --assigned_now;
                while (next_unassigned < unassigned.size() && witness && static_cast<int64_t>(cond.condition_ticks) < limit) {
                    const int32_t m = unassigned[next_unassigned++];
                    ++cond.condition_ticks;
                    std::vector<Clause*>& os = occurrences[lit_index(m)];
                    size_t j = 0;
                    for (size_t i = 0; i < os.size(); ++i) {
                        Clause* d = os[i];
                        int32_t satisfier = 0;
                        // The clause may have other true literals besides the one just unassigned;
                        // the last one found takes it over.
                        for (const int32_t x : *d)
                            if (values[x] > 0) satisfier = x;
                        if (satisfier) {
                            // The move needs no undoing after the candidate: the new literal is
                            // true in the full assignment as well, so the clause stays connected
                            // under a true literal. That literal is assigned and m is not, so the
                            // push goes to another list than os.
                            occurrences[lit_index(satisfier)].push_back(d);
                            continue;
                        }
                        os[j++] = d;
                        // Even with the witness lost, the walk goes on to the end of the list,
                        // because the resize below would otherwise cut off clauses not yet copied
                        // down.
                        if (!witness) continue;
                        for (const int32_t x : *d) {
                            if (values[x] >= 0) continue;
                            uint8_t& mx = marks_of(x);
                            if (mx & conditional_mark) continue;
                            mx |= conditional_mark;
                            conditional.push_back(-x);
                            ++conditional_now;
                            --autarky_now;
                            // x is false and the witness true, so equal variables mean that the
                            // witness itself has just become conditional.
                            if (lit_var(x) == lit_var(witness)) witness = next_witness();
                        }
                    }
                    os.resize(j);
                }
            }
            // Reaching the tick limit proves nothing, as conditional literals may be left
            // unprocessed; the candidate is then kept.
            if (witness && static_cast<int64_t>(cond.condition_ticks) < limit) {
                ++cond.condition_removed;
                ++removed;
                if (external) {
                    external->extension_stack.push_back(0);
                    // The witness is each literal still true and outside the conditional part,
                    // whether it came from the search or from the added level. The 0 opens the
                    // entry, and the clause must follow its witness.
                    for (const int32_t lit : trail)
                        if (values[lit] > 0 && !(marks_of(lit) & conditional_mark)) external->push_witness_literal(lit);
                    external->push_clause_on_extension_stack(c);
                }
                mark_garbage(c);
                cond.condition_removed_assigned_sum += static_cast<uint64_t>(assigned_now);
                cond.condition_removed_conditional_sum += static_cast<uint64_t>(conditional_now);
                cond.condition_removed_autarky_sum += static_cast<uint64_t>(autarky_now);
                cond.condition_removed_initial_sum += static_cast<uint64_t>(assigned);
            }
        }
        // The next candidate must start from the same full assignment, so the literals given up
        // for this one become true again.
        for (const int32_t lit : unassigned) make_true(lit);
        unassigned.clear();
        // Marks are cleared just for entries added by this candidate. Those below
        // conditional_before belong to the whole round and are cleared after the loop.
        for (size_t k = conditional_before; k < conditional.size(); ++k)
            marks_of(conditional[k]) &= static_cast<uint8_t>(~conditional_mark);
        conditional.resize(conditional_before);
        for (const int32_t lit : *c) marks_of(lit) &= static_cast<uint8_t>(~(positive_mark | negative_mark));
    }

    for (const int32_t lit : conditional) marks_of(lit) &= static_cast<uint8_t>(~conditional_mark);
    // The added decisions must lose their values before the trail is cut, since the trail is the
    // record of which ones they were.
    while (trail.size() > initial_trail) {
        unassign(trail.back());
        trail.pop_back();
    }
    levels.resize(initial_levels);
    release_occurrence_lists();
    // Brings back the root-level, frozen and inactive variables whose values were taken away;
    // literals that kept theirs are skipped.
    for (const int32_t lit : trail)
        if (!values[lit]) make_true(lit);
    if (pinned) unpin_reason_clauses();
    return removed;
}

}  // namespace cdst
