#pragma once
// Process time base. Durations (timers, elapsed times of log lines, time
// limits) come from a steady clock, not the system clock: a step of the
// system clock, as a time sync makes, would turn a running duration negative
// or hours long and end or stretch every time limit with it. The wall clock
// is only for printed dates and file names.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace bh {

// Microseconds since the Unix epoch when the process time base was set.
extern std::atomic<int64_t> process_start_us;

// Steady microseconds since the process time base.
int64_t now_us() noexcept;
// Wall-clock microseconds since the Unix epoch.
int64_t wall_now_us() noexcept;
// Sets the process time base to now (the application's constructor does).
void set_process_start() noexcept;

}  // namespace bh
