#pragma once
// Process time base. Durations come from a steady clock; the wall clock is
// only for printed dates and file names.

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
