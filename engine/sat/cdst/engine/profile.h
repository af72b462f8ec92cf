#pragma once
// Wall-clock timers per engine module, gated by a level per module against
// the profiling level parameter.

#include <cstdint>
#include <unordered_map>

namespace cdst {

enum class profile_module : uint8_t {
    none = 0,
    analyze,
    backward,
    block,
    bump,
    checking,
    cdcl,
    collect,
    compact,
    condition,
    connecting,
    copy,
    cover,
    decide,
    decompose,
    elim,
    extend,
    instantiate,
    lucky,
    lookahead,
    minimize,
    shrink,
    parse,
    probe,
    deduplicate,
    propagate,
    reduce,
    restart,
    restore,
    search,
    solve,
    stable,
    preprocess,
    simplify,
    subsume,
    ternary,
    transred,
    unstable,
    vivify,
    walk,
};

inline constexpr int profile_module_count = 40;

// Name and level of a module (the table of the module enum).
const char* profile_module_name(profile_module m) noexcept;
int profile_module_level(profile_module m) noexcept;

struct profile_timer {
    bool active = false;
    double total = 0.0;    // seconds
    double started = 0.0;  // seconds since process start at the last start or update
    const char* name = "";
    int32_t level = 0;
};

class profile_system {
public:
    profile_system();

    // True when the timer changed state.
    bool start_profiling_module(profile_module m);
    bool stop_profiling_module(profile_module m);
    // Brings running timers up to date; the current time (0.0 when disabled).
    double update_profiles();
    // Seconds spent in "solve" (0.0 when disabled).
    double solve_seconds();
    // Brings the timers up to date; prints nothing else.
    void print_profile();

    const profile_timer& timer(profile_module m) const { return timers.at(m); }

    // False at construction; while false every operation returns at once.
    bool enabled = false;
    // Set while a walk round of the local-search phase runs.
    bool local_search_mark = false;
    std::unordered_map<profile_module, profile_timer> timers;
};

// Stops its module when it goes out of scope.
class profile_guard {
public:
    profile_guard(profile_module m, profile_system& s) : module_(m), system_(s) {}
    ~profile_guard() { system_.stop_profiling_module(module_); }
    profile_guard(const profile_guard&) = delete;
    profile_guard& operator=(const profile_guard&) = delete;

private:
    profile_module module_;
    profile_system& system_;
};

}  // namespace cdst
