/*
 * Keeps the state that the search carries from step to step: variables ordered by score, list
 * links, running averages and restart counters. The heap works through three vectors, in which
 * positions ties a variable to its place in heap_stack.
 */
#pragma once
// Records of the search: the score heap, queue links, moving averages and
// the reluctant-doubling restart schedule.

#include <cstdint>
#include <string>
#include <vector>

namespace kis {

inline constexpr uint32_t NOT_IN_HEAP = 4294967295u;

// Binary max-heap of variables by score.
struct heap_t {
    bool tainted = false;
    int32_t check_level = 0;
    uint32_t vars_in_range = 0;
    std::vector<uint32_t> heap_stack;
    std::vector<double> scores;
    // Indexed by variable; NOT_IN_HEAP marks one outside heap_stack, so a change there has to be
    // matched here or contains answers wrongly.
    std::vector<uint32_t> positions;

    bool contains(uint32_t idx) const noexcept { return idx < vars_in_range && positions[idx] != NOT_IN_HEAP; }
    bool empty() const noexcept { return heap_stack.empty(); }
    // Reads element 0 without a test, so check empty first.
    uint32_t top() const noexcept { return heap_stack[0]; }
    double score(uint32_t idx) const noexcept { return idx < vars_in_range ? scores[idx] : 0.0; }

    void update(uint32_t idx, double s);
    void push(uint32_t idx);
    void bubble_up(uint32_t idx) noexcept;
    void bubble_down(uint32_t idx) noexcept;
    void pop_variable(uint32_t idx) noexcept;
    // Removes the top element.
    void pop_top() noexcept;
    void resize_to(uint32_t n);
    void reserve(uint32_t n);
    void check_heap() const noexcept;
    void release() noexcept;
};

struct queue_link {
    int32_t prev = -1;
    int32_t next = -1;
    uint32_t stamp = 0;
};

struct smooth {
    double value = 0;
    double biased = 0;
    double alpha = 0;
    double beta = 0;
    double exp = 0;
    const char* name = "";
    uint64_t updates = 0;

    void init(const char* n, int window) noexcept {
        value = biased = 0;
        // A window of 4 gives alpha 0.25; zero or less counts as 1, which avoids a division by
        // zero.
        alpha = 1.0 / (window > 0 ? window : 1);
        beta = 1.0 - alpha;
        exp = 1.0;
        name = n;
        updates = 0;
    }
    void update(double x) noexcept {
        ++updates;
        biased += alpha * (x - biased);
        if (exp != 0) {
            exp *= beta;
            // Dividing by 1 - exp cancels the pull of the zero start: with window 4 a first x of 8
            // gives biased 2, exp 0.75 and value 2 / 0.25 = 8.
            value = biased / (1 - exp);
        } else {
            value = biased;
        }
    }
};

enum smooth_key : uint8_t { fast_glue = 0, slow_glue = 1, level_avg = 2, size_avg = 3, trail_avg = 4, decision_rate = 5 };

struct averages {
    bool initialized = false;
    uint64_t mode_entry_decisions = 0;
    smooth values[6];
};

struct reluctant {
    bool limited = false;
    bool trigger = false;
    uint64_t period = 0;
    uint64_t wait = 0;
    uint64_t u = 0;
    uint64_t v = 0;
    uint64_t limit = 0;
};

struct reducible {
    uint64_t rank;
    uint32_t ref;
};

struct data_rank {
    uint32_t data;
    uint32_t rank;
};

enum class propagation_type : uint8_t { probe = 0, warmup = 1, search = 2 };

}  // namespace kis
