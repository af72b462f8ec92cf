// Decision selection: assumptions first, then a propagator suggestion, then
// the score heap (stable mode) or the bump queue, with the phase rule.

#include "sat/cdst/external/external.h"
#include "sat/cdst/external/external_propagator.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

// Each call to decide opens one level, unless an assumption is already false. Assumptions fill the
// lowest levels in order, then an external suggestion is tried, and last a variable is picked from
// the heap or queue and signed by the phase rule. Picking needs at least one unassigned variable,
// or the searches have nothing to stop at.
int32_t InternalState::pick_decision_variable() {
    if (score && stable_mode) {
        while (values[score_heap.top()] != 0) score_heap.pop_top();
        return score_heap.top();
    }
    int32_t v = queue_search_var;
    uint64_t steps = 0;
    while (values[v] != 0) {
        v = queue_links[static_cast<size_t>(v)].prev;
        ++steps;
    }
    // Saves the position so the next search need not repeat the walk: going from 7 over 4 to a
    // free 2 takes two steps and stores 2.
    if (steps) {
        stats.queue_search_steps += steps;
        queue_search_var = v;
        queue_search_stamp = bump_stamps[static_cast<size_t>(v)];
    }
    return v;
}

// The first nonzero source wins, as 0 means no phase is stored; the result is a sign, 1 or -1.
int32_t InternalState::decision_phase(int32_t var, bool use_target) const {
    const auto v = static_cast<size_t>(var);
    const int8_t initial = phase_use ? 1 : -1;
    if (in_lucky_or_forced && saved_phases[v]) return saved_phases[v];
    if (forced_phases[v]) return forced_phases[v];
    if (force_phase) return initial;
    if (use_target && target_phases[v]) return target_phases[v];
    if (saved_phases[v]) return saved_phases[v];
    return initial;
}

// The level is pushed before the assignment so the decision belongs to it. A decision of 0 opens
// an empty level.
void InternalState::open_level(int32_t decision) {
    levels.push_back(level_frame{decision, static_cast<int32_t>(trail.size()), 0, INT_MAX});
    if (propagator_connected && !propagator_silent && external && external->propagator)
        external->propagator->on_new_level();
    if (decision) assign_literal(decision, forced_reason);
}

int32_t InternalState::decide() {
    start_profiling(profile_module::decide);
    profile_guard guard(profile_module::decide, profiles);

    const int32_t current = level();
    if (current < static_cast<int32_t>(assumptions.size())) {
        const int32_t lit = assumptions[static_cast<size_t>(current)];
        const int8_t v = values[lit];
        if (v < 0) {
            failed_computed = false;
            return 20;
        }
        // An assumption that already holds still gets a level, keeping level numbers in step with
        // assumption indexes.
        open_level(v > 0 ? 0 : lit);
        return 0;
    }
    ++decisions;
    int32_t decision = 0;
    if (propagator_connected && !propagator_silent && external && external->propagator) {
        ++stats.suggestions_asked;
        const int32_t suggested = external->propagator->cb_suggest_decision();
        // Suggestions that are unobserved or already assigned are dropped, and the normal choice
        // follows.
        if (suggested && external->is_observed(lit_var(suggested))) {
            const int32_t ilit = external->internalize(suggested);
            if (ilit && values[ilit] == 0) decision = ilit;
        }
    }
    if (!decision) {
        const int32_t v = pick_decision_variable();
        const bool use_target = target_mode > 1 || (stable_mode && target_mode != 0);
        decision = v * decision_phase(v, use_target);
    }
    open_level(decision);
    return 0;
}

}  // namespace cdst
