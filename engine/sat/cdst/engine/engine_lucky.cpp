// Lucky phases: before the search, tries eight simple assignment patterns
// with real decisions and unit propagation.

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// Looks for a model by guessing very regular assignments, each built from ordinary decisions on
// the real trail. lucky_phases runs the attempts in order until one does not simply fail,
// returning to the root before each. The helpers share the engine state: on failure they undo
// their decisions through give_up, and on success they leave them standing, so the trail itself is
// the model found.
constexpr int32_t lucky_found = 10;
constexpr int32_t lucky_failed = 0;
constexpr int32_t lucky_stopped = 101;

// Redundant clauses are passed over, as the irredundant ones alone decide whether an assignment is
// a model.
bool takes_part(const Clause* c) noexcept { return c && !c->garbage() && !c->redundant(); }

// Opens a decision level for lit and propagates; false on a conflict.
bool lucky_decide(InternalState& s, int32_t lit) {
    // The frame is pushed before the assignment, so it records the trail size at which the new
    // level starts.
    s.levels.push_back(level_frame{lit, static_cast<int32_t>(s.trail.size()), 0, INT_MAX});
    s.assign_literal(lit, InternalState::forced_reason);
    return s.propagate();
}

void give_up(InternalState& s) {
    // Leaves the state at the root and without a conflict, ready for the next attempt. The
    // conflict is dropped because it came from a guess and says nothing about the formula.
    if (s.level() > 0) s.backtrack_to_level(0);
    s.conflict = nullptr;
}

// Decides every unassigned variable with the given sign (1..max_var).
int32_t decide_rest(InternalState& s, int32_t sign) {
    for (int32_t v = 1; v <= s.max_var; ++v) {
        if (s.terminated_asynchronously(10)) {
            give_up(s);
            return lucky_stopped;
        }
        // Variables already set by an earlier decision or by propagation keep their value, even
        // against the wanted sign.
        if (s.values[v]) continue;
        if (!lucky_decide(s, sign * v)) {
            give_up(s);
            return lucky_failed;
        }
    }
    return lucky_found;
}

// Both sign checks: every clause needs a true literal or an unassigned one
// of the given sign.
int32_t try_all_sign(InternalState& s, int32_t sign) {
    // This scan is a cheap filter made before any decision. For the negative sign, the clause 1 -2
    // 3 fits through -2, while 1 3 with both unassigned rules the pattern out.
    for (const Clause* c : s.clauses) {
        if (s.terminated_asynchronously(100)) {
            give_up(s);
            return lucky_stopped;
        }
        if (!takes_part(c)) continue;
        bool fits = false;
        for (const int32_t lit : *c) {
            const int8_t v = s.values[lit];
            if (v > 0 || (v == 0 && (lit > 0) == (sign > 0))) {
                fits = true;
                break;
            }
        }
        if (!fits) {
            give_up(s);
            return lucky_failed;
        }
    }
    return decide_rest(s, sign);
}

// Horn sweep: makes the first unassigned literal of the given sign of every
// unsatisfied clause true, then the rest of the variables the other sign.
int32_t try_horn(InternalState& s, int32_t sign) {
    // Values change while the sweep runs: each decision propagates, so later clauses are often
    // satisfied by the time they are reached. For the positive sign, -1 2 3 with nothing assigned
    // makes 2 true.
    for (size_t i = 0; i < s.clauses.size(); ++i) {
        if (s.terminated_asynchronously(10)) {
            give_up(s);
            return lucky_stopped;
        }
        const Clause* c = s.clauses[i];
        if (!takes_part(c)) continue;
        bool satisfied = false;
        int32_t pick = 0;
        for (const int32_t lit : *c) {
            const int8_t v = s.values[lit];
            if (v > 0) {
                satisfied = true;
                break;
            }
            if (!pick && v == 0 && (lit > 0) == (sign > 0)) pick = lit;
        }
        if (satisfied) continue;
        // No literal is true and none of the wanted sign is free, so the pattern cannot satisfy
        // this clause.
        if (!pick) {
            give_up(s);
            return lucky_failed;
        }
        if (!lucky_decide(s, pick)) {
            give_up(s);
            return lucky_failed;
        }
    }
    // The remaining variables take the opposite sign, since the wanted one was only needed where a
    // clause asked for it.
    return decide_rest(s, -sign);
}

// A sweep over the variables in one direction with one sign.
int32_t sweep(InternalState& s, int32_t sign, bool forward, uint32_t factor) {
    for (int32_t i = 1; i <= s.max_var; ++i) {
        // Backwards, with max_var 5, i = 1 gives variable 5 and i = 5 gives variable 1.
        const int32_t v = forward ? i : s.max_var + 1 - i;
        if (s.terminated_asynchronously(factor)) {
            give_up(s);
            return lucky_failed;
        }
        if (s.values[v]) continue;
        if (!lucky_decide(s, sign * v)) {
            give_up(s);
            return lucky_failed;
        }
    }
    return lucky_found;
}

}  // namespace

// The counters in these wrappers grow on success only, so they show which pattern found a model.
int32_t InternalState::try_all_negative() {
    const int32_t res = try_all_sign(*this, -1);
    if (res == lucky_found) ++dyn.lucky_all_negative;
    return res;
}

int32_t InternalState::try_all_positive() {
    const int32_t res = try_all_sign(*this, 1);
    if (res == lucky_found) ++dyn.lucky_all_positive;
    return res;
}

int32_t InternalState::try_positive_horn() {
    const int32_t res = try_horn(*this, 1);
    if (res == lucky_found) ++dyn.lucky_positive_horn;
    return res;
}

int32_t InternalState::try_negative_horn() {
    const int32_t res = try_horn(*this, -1);
    if (res == lucky_found) ++dyn.lucky_negative_horn;
    return res;
}

int32_t InternalState::lucky_phases() {
    // The patterns take no account of assumptions or of a connected propagator, so with either
    // present the attempts are skipped.
    if (!read_bool(P::lucky) || !assumptions.empty() || propagator_connected) return 0;
    start_profiling(profile_module::search);
    start_profiling(profile_module::lucky);
    searching_lucky = true;
    ++dyn.lucky_calls;

    int32_t res = lucky_failed;
    // Both a model and a stop end the loop, as neither equals lucky_failed.
    for (int attempt = 0; attempt < 8 && res == lucky_failed; ++attempt) {
        give_up(*this);
        switch (attempt) {
            case 0: res = try_all_negative(); break;
            case 1: res = try_all_positive(); break;
            case 2:
                res = sweep(*this, 1, true, 10);
                if (res == lucky_found) ++dyn.lucky_forward_positive;
                break;
            case 3:
                res = sweep(*this, -1, true, 100);
                if (res == lucky_found) ++dyn.lucky_forward_negative;
                break;
            case 4:
                res = sweep(*this, -1, false, 10);
                if (res == lucky_found) ++dyn.lucky_backward_negative;
                break;
            case 5:
                res = sweep(*this, 1, false, 10);
                if (res == lucky_found) ++dyn.lucky_backward_positive;
                break;
            case 6: res = try_positive_horn(); break;
            default: res = try_negative_horn(); break;
        }
    }
    if (res == lucky_found) ++dyn.lucky_successes;
    else res = lucky_failed;

    print_progress_line('l');
    searching_lucky = false;
    // The profiles are closed in the reverse of the order in which they were opened.
    stop_profiling(profile_module::lucky);
    stop_profiling(profile_module::search);
    return res;
}

}  // namespace cdst
