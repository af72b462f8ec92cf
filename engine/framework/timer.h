#pragma once
// A start/stop timer counting microseconds on the steady process clock.

#include <atomic>
#include <cstdint>

namespace bh::events {

struct timer {
    // Starts afresh: running, total 0, start and stop at the current time.
    void start() noexcept;
    // Stops a running timer and adds the elapsed microseconds to total;
    // returns them, or 0 when the timer was not running.
    int64_t stop() noexcept;
    // Elapsed seconds: up to now while running, from start to stop otherwise.
    double get_seconds() const noexcept;
    // The same elapsed time as a duration text (a message ring slot).
    const char* get_duration_text() const noexcept;
    // Elapsed microseconds as get_seconds counts them (never negative).
    int64_t elapsed_us() const noexcept;

    // Current time of every timer: steady microseconds since the process time base.
    static int64_t now() noexcept;
    // Test hook: while set, now() reads the pointed-to value.
    static void set_test_clock(const int64_t* us) noexcept;

    int64_t start_time = 0;  // when last started
    int64_t stop_time = 0;   // when last stopped
    int64_t total = 0;       // accumulated by stop since the last start
    uint64_t limit = 0;      // a limit its user sets and tests; 0 means none
    bool running = false;

private:
    static std::atomic<const int64_t*> test_clock_;
};

}  // namespace bh::events

namespace bh {

// Guard over one timer: on every way out of its scope a running timer is
// stopped and its elapsed time added to its total; a stopped one is left.
class scoped_timer {
public:
    explicit scoped_timer(events::timer& t) noexcept : timer_(t) {}
    ~scoped_timer() { timer_.stop(); }
    scoped_timer(const scoped_timer&) = delete;
    scoped_timer& operator=(const scoped_timer&) = delete;

private:
    events::timer& timer_;
};

}  // namespace bh
