#pragma once
// The 34 named stopwatches of a KSAT instance; each is timed only when
// profiling is on and its level is within the profile level.

#include <array>
#include <cstdint>

namespace kis {

enum class kis_profile_module : uint32_t {
    none = 0,
    analyze = 1,
    backbone = 2,
    bump = 3,
    collect = 4,
    decide = 5,
    deduce = 6,
    definition = 7,
    defrag = 8,
    dominate = 9,
    eliminate = 10,
    extend = 11,
    focused = 12,
    forward = 13,
    minimize = 14,
    parse = 15,
    probe = 16,
    propagate = 17,
    radix = 18,
    reduce = 19,
    rephase = 20,
    restart = 21,
    search = 22,
    shrink = 23,
    simplify = 24,
    sort = 25,
    stable = 26,
    sweep = 27,
    substitute = 28,
    subsume = 29,
    total = 30,
    vivify = 31,
    walking = 32,
    warmup = 33,
};

inline constexpr uint32_t profile_module_count = 34;

struct profile_data {
    const char* name = "";
    int32_t level = 0;
    double start = 0.0;  // seconds
    double total = 0.0;  // seconds
    bool active = false;
};

class profile_system {
public:
    profile_system() noexcept;

    // Seconds since the process time base (steady clock).
    static double now() noexcept;

    // True when this call started, respectively stopped, the stopwatch.
    bool start_profiling_data(kis_profile_module module) noexcept;
    bool stop_profiling_data(kis_profile_module module) noexcept;
    // Brings every running stopwatch within the level up to date.
    void update_running() noexcept;
    // One line per timed module: name, seconds and share of total.
    void print_profiling_data() noexcept;

    profile_data& data(kis_profile_module module) noexcept { return modules[static_cast<uint32_t>(module)]; }
    const profile_data& data(kis_profile_module module) const noexcept {
        return modules[static_cast<uint32_t>(module)];
    }
    bool timed(const profile_data& d) const noexcept { return d.level <= level; }

    bool enabled = false;
    int32_t level = 0;
    std::array<profile_data, profile_module_count> modules;
};

}  // namespace kis
