// Restarts with trail reuse, and the switch between the stable and the
// unstable search mode.

#include <algorithm>

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// Unstable mode restarts when recent glue is worse than the long-run glue.
bool glue_restart_due(InternalState& s) {
    if (static_cast<int64_t>(s.conflicts) <= s.next_restart) return false;
    // A margin of 10 becomes 1.1, so with a slow average of 5 a fast average of 6 restarts, as it
    // exceeds 5.5.
    const double margin = (static_cast<double>(read_int(P::restart_margin)) + 100.0) / 100.0;
    return s.average(avg_glue_fast).value >= margin * s.average(avg_glue_slow).value;
}

}  // namespace

void InternalState::switch_mode() {
    // The closing mark and the profile stop name the mode being left, so both come before the
    // flip.
    print_progress_line(stable_mode ? ']' : '}');
    stop_profiling(stable_mode ? profile_module::stable : profile_module::unstable);
    stable_mode = !stable_mode;
    if (stable_mode) ++dyn.stable_phases;

    // The factor is cut to whole hundreds: 250 doubles the increment, from 1000 to 2000, up to the
    // maximum.
    int64_t inc = static_cast<int64_t>(stabilize_factor / 100) * mode_switch_increment;
    inc = std::min<int64_t>(inc, stabilize_max_int);
    mode_switch_increment = inc;
    const auto c = static_cast<int64_t>(conflicts);
    // Keeps the next switch at least one conflict ahead, even if the increment is zero.
    next_mode_switch = c + inc > c ? c + inc : c + 1;

    exchange_averages();
    print_progress_line(stable_mode ? '[' : '{');
    start_profiling(stable_mode ? profile_module::stable : profile_module::unstable);
}

// Not a pure query: it may switch the mode and it consumes the reluctant trigger, so a true result
// should be acted upon.
bool InternalState::restart_due() {
    if (!restart) return false;
    // Requires two levels above the assumptions, otherwise there is too little to undo.
    if (level() < static_cast<int32_t>(assumptions.size()) + 2) return false;
    if (!stabilize) return glue_restart_due(*this);
    if (!(stable_mode && stabilize_only)) {
        if (static_cast<int64_t>(conflicts) >= next_mode_switch) switch_mode();
        if (!stable_mode) return glue_restart_due(*this);
    }
    if (reluctant_trigger) {
        reluctant_trigger = false;
        return true;
    }
    return false;
}

// Finds how many levels can stay because their decisions rank ahead of the next decision variable.
// The assumption levels are kept in either case.
int32_t InternalState::restart_target_level() {
    const auto base = static_cast<int32_t>(assumptions.size());
    if (!restart_reuse_trail) return base;
    const int32_t next = pick_decision_variable();
    const auto nv = static_cast<size_t>(next);
    const int32_t current = level();
    int32_t kept = base;
    if (stable_mode && score) {
        const double next_score = scores[nv];
        // With no assumptions, decision scores 9, 7, 3 and a next score of 5, levels 1 and 2 stay.
        // Equal scores favour the smaller variable. The scan ends at the first failure, as later
        // levels rest on that one.
        for (int32_t i = base + 1; i <= current; ++i) {
            const int32_t d = lit_var(levels[static_cast<size_t>(i)].decision);
            // A level without a decision variable cannot be compared and ends the reuse.
            if (!d) break;
            const double sd = scores[static_cast<size_t>(d)];
            if (sd > next_score || (sd == next_score && d < next)) kept = i;
            else break;
        }
    } else {
        // Queue mode follows the same idea, with newer bump stamps ranking first.
        const int64_t next_stamp = bump_stamps[nv];
        for (int32_t i = base + 1; i <= current; ++i) {
            const int32_t d = lit_var(levels[static_cast<size_t>(i)].decision);
            if (!d) break;
            if (bump_stamps[static_cast<size_t>(d)] > next_stamp) kept = i;
            else break;
        }
    }
    if (kept > base) {
        ++dyn.reuses;
        dyn.reused_levels += static_cast<uint64_t>(kept - base);
        if (stable_mode) ++dyn.reuses_stable;
    }
    return kept;
}

void InternalState::restart_now() {
    start_profiling(profile_module::restart);
    ++stats.restarts;
    // Counts the levels before backtracking lowers them.
    dyn.restart_levels += static_cast<uint64_t>(level());
    if (stable_mode) ++dyn.restarts_stable;
    backtrack_to_level(restart_target_level());
    next_restart = static_cast<int64_t>(conflicts) + read_int(P::restart_interval);
    print_progress_line('R');
    stop_profiling(profile_module::restart);
}

}  // namespace cdst
