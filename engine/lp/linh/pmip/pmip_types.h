#pragma once
// Records shared by the parallel MIP: the limits of a run, the result of a
// solved node, node states and the key that orders nodes in the tree.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

#include "model/lp_solution.h"

namespace bh::vorn::pmip {

inline constexpr size_t no_id = static_cast<size_t>(-1);
inline constexpr double p_inf = std::numeric_limits<double>::infinity();

struct work_desc {
    uint32_t thread_count = 8;
    double time_limit = 600.0;
    double mip_rel_gap = 1e-6;
    double mip_abs_gap = 1e-6;
    double gap_threshold = 0.0;
    uint64_t node_limit = 10000000;
    uint64_t iteration_limit = 1000000000;
    uint64_t total_iteration_limit = 100000000000ull;
    uint64_t log_iteration_limit = 1000000000;
    bool gap_best_use = false;
};

struct node_result_info {
    lp::lp_solution_info info;
    size_t node_id = no_id;
    size_t worker_id = no_id;
    double obj_value = p_inf;

    const char* to_string() const;
};

enum class node_status : uint8_t { new_node = 0, waiting = 1, running = 2, branched_waiting = 3, branched_running = 4, end = 5 };

const char* node_status_name(node_status s) noexcept;

struct node_key {
    uint64_t node_id = no_id;
    uint64_t cell_count = 0;
    uint64_t column_count = 0;
    uint64_t row_count = 0;
};

// Larger models first, then the smaller id; one id is one element.
struct node_key_order {
    bool operator()(const node_key& a, const node_key& b) const noexcept {
        if (a.node_id == b.node_id) return false;
        if (a.cell_count != b.cell_count) return a.cell_count > b.cell_count;
        if (a.column_count != b.column_count) return a.column_count > b.column_count;
        if (a.row_count != b.row_count) return a.row_count > b.row_count;
        return a.node_id < b.node_id;
    }
};

// Lowers an atomic to the value when the value is smaller.
inline void atomic_min(std::atomic<double>& a, double v) noexcept {
    double cur = a.load();
    while (v < cur && !a.compare_exchange_weak(cur, v)) {
    }
}

inline void atomic_max(std::atomic<size_t>& a, size_t v) noexcept {
    size_t cur = a.load();
    while (v > cur && !a.compare_exchange_weak(cur, v)) {
    }
}

// Wakes the threads that wait on the run: a waiter reads the generation, tests
// its condition, then waits for a later generation or its deadline, so an
// event between the test and the wait is not lost. Its mutex is innermost.
class wake_signal {
public:
    using clock = std::chrono::steady_clock;

    uint64_t generation() const {
        std::lock_guard<std::mutex> g(mutex_);
        return generation_;
    }
    void notify() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            ++generation_;
        }
        cv_.notify_all();
    }
    // The generation at return: later than seen, or seen at the deadline.
    uint64_t wait_until(uint64_t seen, clock::time_point deadline) {
        std::unique_lock<std::mutex> l(mutex_);
        cv_.wait_until(l, deadline, [&] { return generation_ != seen; });
        return generation_;
    }
    uint64_t wait_for(uint64_t seen, std::chrono::milliseconds ms) { return wait_until(seen, clock::now() + ms); }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t generation_ = 0;
};

// Seconds since the process time base (steady clock).
double now_seconds() noexcept;

}  // namespace bh::vorn::pmip
