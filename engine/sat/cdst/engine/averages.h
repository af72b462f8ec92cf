#pragma once
// Exponential moving averages of the search, kept in two sets (the one of
// the current search mode and the one saved for the other mode).

#include <cstdint>

namespace cdst {

struct moving_average {
    double value = 0.0;
    double biased = 0.0;
    double alpha = 0.0;
    double beta = 0.0;
    double exp = 0.0;
    uint64_t updates = 0;

    // Sets the window: alpha = 1/window; a window giving alpha > 1 leaves
    // the record unchanged.
    void init(double window) noexcept {
        const double a = 1.0 / window;
        if (a > 1.0) return;
        alpha = a;
        beta = 1.0 - a;
        exp = beta != 0.0 ? 1.0 : 0.0;
    }

    void update(double x) noexcept {
        ++updates;
        biased += alpha * (x - biased);
        if (exp != 0.0) {
            exp *= beta;
            value = biased / (1.0 - exp);
        } else {
            value = biased;
        }
    }
};

// Order of the averages in a set.
enum average_kind : int {
    avg_glue_fast = 0,
    avg_glue_slow,
    avg_trail_fast,
    avg_trail_slow,
    avg_size,
    avg_jump,
    avg_level,
    average_count,
};

struct average_set {
    moving_average items[average_count];
    moving_average& operator[](int k) noexcept { return items[k]; }
    const moving_average& operator[](int k) const noexcept { return items[k]; }
};

}  // namespace cdst
