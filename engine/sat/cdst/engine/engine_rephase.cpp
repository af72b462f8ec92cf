// Rephasing: resets the saved phases to a pattern taken from a cyclic
// schedule that depends on the search mode.

#include <algorithm>
#include <memory>

#include "framework/random_generator.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

namespace {

char pick_letter(const InternalState& s, uint64_t k, bool walk_non_stable) {
    const bool single = !s.stabilize || s.stabilize_only;
    if (single) {
        if (s.walk_use) return "IBWFBW#BWOBW"[k % 12];
        return "IBFB#BOB"[k % 8];
    }
    if (s.stable_mode) {
        if (k == 0) return 'O';
        // The first two stable entries run once, and the cycle starts after them: k = 4 without
        // walking reads index 2 of BOBI, again 'B'.
        if (k == 1) return 'I';
        if (s.walk_use) return "BWOBWI"[(k - 2) % 6];
        return "BOBI"[(k - 2) % 4];
    }
    if (k == 0) return 'F';
    if (s.walk_use && walk_non_stable) return "#BWFBW"[(k - 1) % 6];
    return "#BFB"[(k - 1) % 4];
}

}  // namespace

// Counts the rephase, returns to the root, rewrites the saved phases and sets the next conflict
// limit.
void InternalState::rephase() {
    ++rephase_total;
    print_progress_line('~');
    // Must run before the target phases are cleared, since backtracking may still copy saved
    // phases into the target and best snapshots.
    backtrack_to_level(0);

    start_profiling(profile_module::copy);
    const auto n = static_cast<size_t>(max_var) + 1;
    std::fill(target_phases.begin() + 1, target_phases.begin() + static_cast<std::ptrdiff_t>(n), int8_t(0));
    stop_profiling(profile_module::copy);
    target_assigned = 0;

    // The modes count separately, so a mode switch resumes the schedule of that mode where it
    // stopped.
    uint64_t& count = rephase_counts[stable_mode ? 0 : 1];
    const uint64_t k = count++;
    const char letter = pick_letter(*this, k, read_bool(P::walk_non_stable));

    const int8_t initial = phase_use ? 1 : -1;
    switch (letter) {
        case 'O':
            ++dyn.rephase_original;
            std::fill(saved_phases.begin() + 1, saved_phases.begin() + static_cast<std::ptrdiff_t>(n), initial);
            break;
        case 'I':
            ++dyn.rephase_inverted;
            std::fill(saved_phases.begin() + 1, saved_phases.begin() + static_cast<std::ptrdiff_t>(n),
                      static_cast<int8_t>(-initial));
            break;
        case 'B':
            ++dyn.rephase_best;
            // A zero entry means no best phase is recorded, and the saved one stays.
            for (size_t v = 1; v < n; ++v)
                if (best_phases[v]) saved_phases[v] = best_phases[v];
            break;
        case 'F':
            ++dyn.rephase_flipped;
            for (size_t v = 1; v < n; ++v) saved_phases[v] = static_cast<int8_t>(-saved_phases[v]);
            break;
        case '#':
            random_phases();
            break;
        // Of the letters in the schedules, just 'W' reaches this case.
        default:
            rephase_walk();
            break;
    }

    const auto c = static_cast<int64_t>(conflicts);
    // The gap grows linearly: the third rephase with interval 1000 puts the next one 4000
    // conflicts away.
    next_rephase = c + static_cast<int64_t>(rephase_total + 1) * read_int(P::rephase_interval);
    // save_phase_snapshots reads these two values to restart its records after the next conflict.
    last_rephase_conflicts = conflicts;
    last_rephase_kind = letter;

    if (stable_mode) shuffle_variable_scores();
    else reorder_queue();
}

char InternalState::random_phases() {
    ++dyn.rephase_random;
    auto gen = std::make_shared<bh::random_generator_impl>(0u);
    // Adding the running count gives successive calls different seeds, while the same seed
    // parameter repeats the whole sequence.
    gen->engine.seed(static_cast<uint32_t>(read_int(P::seed)) + static_cast<uint32_t>(dyn.rephase_random));
    for (int32_t v = 1; v <= max_var; ++v) {
        const uint32_t bit = static_cast<uint32_t>(gen->engine()) >> 31;
        saved_phases[static_cast<size_t>(v)] = bit ? int8_t(-1) : int8_t(1);
    }
    return '#';
}

// Runs one walk with a bounded effort. Outside preprocessing the mode's profile is paused and the
// walk bit is set for the duration.
char InternalState::rephase_walk() {
    ++dyn.rephase_walk;
    const profile_module mode_module = stable_mode ? profile_module::stable : profile_module::unstable;
    if (!in_preprocessing) {
        stop_profiling(mode_module);
        start_profiling(profile_module::walk);
        mode_bits |= modes::walk;
    }
    // The division is cut to a whole number before multiplying, so 2500 counts as 2 and values
    // below 1000 give 0. The lower effort bound then applies, and the upper bound wins if the two
    // cross.
    const int64_t relative = static_cast<int64_t>(walk_rel_eff / 1000) * static_cast<int64_t>(stats.propagations);
    const int64_t effort = std::min<int64_t>(walk_max_eff, std::max<int64_t>(walk_min_eff, relative));
    walk_round(effort, false);
    if (!in_preprocessing) {
        mode_bits &= ~modes::walk;
        stop_profiling(profile_module::walk);
        start_profiling(mode_module);
    }
    return 'W';
}

}  // namespace cdst
