/*
 * Every reading goes through now(), so an installed test clock steers start, stop and the elapsed
 * queries alike. A span is stop_time minus start_time, with the current time in place of stop_time
 * while running.
 */
#include "framework/timer.h"

#include "framework/clock.h"
#include "base/message_ring.h"

namespace bh::events {

std::atomic<const int64_t*> timer::test_clock_{nullptr};

int64_t timer::now() noexcept {
    // The pointer is stored, not the number, so its target must stay alive until the hook is
    // cleared with null.
    const int64_t* fixed = test_clock_.load(std::memory_order_acquire);
    return fixed ? *fixed : now_us();
}

void timer::set_test_clock(const int64_t* us) noexcept { test_clock_.store(us, std::memory_order_release); }

void timer::start() noexcept {
    running = true;
    total = 0;
    start_time = now();
    stop_time = start_time;
}

int64_t timer::stop() noexcept {
    if (!running) return 0;
    running = false;
    stop_time = now();
    const int64_t elapsed = stop_time - start_time;
    total += elapsed;
    return elapsed;
}

int64_t timer::elapsed_us() const noexcept {
    // A time base moved after the start must not read as a huge duration.
    const int64_t elapsed = (running ? now() : stop_time) - start_time;
    return elapsed > 0 ? elapsed : 0;
}

double timer::get_seconds() const noexcept {
    return static_cast<double>(static_cast<uint64_t>(elapsed_us())) / 1000000.0;
}

const char* timer::get_duration_text() const noexcept {
    return format_duration(static_cast<uint64_t>(elapsed_us()));
}

}  // namespace bh::events
