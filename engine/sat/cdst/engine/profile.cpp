/*
 * Accumulates wall-clock seconds per engine module in a map of timers that the constructor fills
 * from one static table. Starting a module notes the time and stopping it adds the difference to
 * its total; both do nothing while profiling is disabled or the module's level is above the
 * profiling level parameter. Updating folds the running time of active timers into their totals
 * without stopping them, which is how the solve time can be read in mid-run.
 */
#include "sat/cdst/engine/profile.h"

#include "framework/log.h"
#include "framework/timer.h"
#include "sat/cdst/front/cdst_params.h"

namespace cdst {

namespace {

struct module_row {
    const char* name;
    int level;
};

// Indexed by the numeric value of profile_module, so the rows must keep the order of the enum: row
// 23 is "probe". A higher level needs a higher profiling level to be timed.
constexpr module_row module_table[profile_module_count] = {
    {"none", 7},       {"analyze", 3},   {"backward", 3},   {"block", 2},        {"bump", 4},
    {"checking", 2},   {"cdcl", 1},      {"collect", 3},    {"compact", 3},      {"condition", 2},
    {"connecting", 3}, {"copy", 4},      {"cover", 2},      {"decide", 3},       {"decompose", 3},
    {"elim", 2},       {"extend", 3},    {"instantiate", 2}, {"lucky", 2},       {"lookahead", 2},
    {"minimize", 4},   {"shrink", 4},    {"parse", 0},      {"probe", 2},        {"deduplicate", 3},
    {"propagate", 4},  {"reduce", 3},    {"restart", 3},    {"restore", 2},      {"search", 1},
    {"solve", 0},      {"stable", 2},    {"preprocess", 2}, {"simplify", 1},     {"subsume", 2},
    {"ternary", 2},    {"transred", 3},  {"unstable", 2},   {"vivify", 2},       {"walk", 2},
};

// The clock value is divided by a million: 2500000 becomes 2.5 seconds.
double now_seconds() { return static_cast<double>(bh::events::timer::now()) / 1e6; }

}  // namespace

const char* profile_module_name(profile_module m) noexcept {
    const auto i = static_cast<size_t>(m);
    return i < profile_module_count ? module_table[i].name : "";
}

int profile_module_level(profile_module m) noexcept {
    const auto i = static_cast<size_t>(m);
    return i < profile_module_count ? module_table[i].level : 0;
}

profile_system::profile_system() {
    // Every module gets its entry here, which timer() needs because it looks up with at().
    timers.reserve(profile_module_count);
    for (int i = 0; i < profile_module_count; ++i) {
        profile_timer t;
        t.name = module_table[i].name;
        t.level = module_table[i].level;
        timers.emplace(static_cast<profile_module>(i), t);
    }
}

bool profile_system::start_profiling_module(profile_module m) {
    if (!enabled) return false;
    profile_timer& t = timers[m];
    // At profiling level 2, "probe" (2) is timed and "bump" (4) is not.
    if (read_int(params::profile_level) < t.level) return false;
    if (!t.active) {
        t.started = now_seconds();
        t.active = true;
        return true;
    }
    // A second start keeps the first start time and returns false, so nested use of one module is
    // not counted twice.
    BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "Such profiling <%s>(%d) is already started (active).", t.name,
           static_cast<int>(m));
    return false;
}

bool profile_system::stop_profiling_module(profile_module m) {
    if (!enabled) return false;
    profile_timer& t = timers[m];
    if (read_int(params::profile_level) < t.level) return false;
    if (t.active) {
        t.total += now_seconds() - t.started;
        t.active = false;
        return true;
    }
    BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "Such profiling <%s>(%d) has not been started (not active).",
           t.name, static_cast<int>(m));
    return false;
}

double profile_system::update_profiles() {
    if (!enabled) return 0.0;
    const double now = now_seconds();
    const int32_t level = read_int(params::profile_level);
    for (auto& [m, t] : timers) {
        if (!t.active || t.level > level) continue;
        t.total += now - t.started;
        // Moving the start forward keeps time from being added twice: started at 10, updated at 12
        // and stopped at 15 gives 2 + 3 = 5.
        t.started = now;
    }
    return now;
}

double profile_system::solve_seconds() {
    if (!enabled) return 0.0;
    // Needed because the total of a running solve timer lags until it is updated.
    update_profiles();
    return timers[profile_module::solve].total;
}

void profile_system::print_profile() { update_profiles(); }

}  // namespace cdst
