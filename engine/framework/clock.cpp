#include "framework/clock.h"

namespace bh {

namespace {
int64_t steady_raw_us() noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
std::atomic<int64_t> steady_base_us{steady_raw_us()};
}  // namespace

std::atomic<int64_t> process_start_us{wall_now_us()};

int64_t wall_now_us() noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t now_us() noexcept { return steady_raw_us() - steady_base_us.load(std::memory_order_relaxed); }

void set_process_start() noexcept {
    steady_base_us.store(steady_raw_us(), std::memory_order_relaxed);
    process_start_us.store(wall_now_us(), std::memory_order_relaxed);
}

}  // namespace bh
