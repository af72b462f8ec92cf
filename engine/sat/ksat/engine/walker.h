#pragma once
// State of one local-search walk over the irredundant clauses.

#include <cstdint>
#include <vector>

#include "sat/ksat/engine/ksat_solver.h"

namespace kis {

inline constexpr uint32_t WALK_TRAIL_DISCARDED = 4294967295u;
inline constexpr uint32_t WALK_BINARY_SLOT = 0x80000000u;

struct walk_counter {
    uint32_t count = 0;  // true literals
    uint32_t pos = 0;    // position in the broken list
};

struct walker {
    ksat_solver* solver = nullptr;
    uint32_t best = 0;
    uint32_t clauses = 0;
    uint32_t broken = 0;
    uint32_t exponents = 0;
    uint32_t initial = 0;
    uint32_t minimum = 0;
    std::vector<walk_counter> counters;
    std::vector<ksat_solver::binary_pair>* binaries = nullptr;
    std::vector<int8_t> saved_values;
    std::vector<uint32_t> references;
    std::vector<double> table;
    std::vector<double> scores;
    std::vector<uint32_t> broken_list;
    std::vector<uint32_t> flip_trail;
    double size = 0;
    double epsilon = 0;
    uint64_t limit = 0;
    uint64_t flips = 0;
    uint64_t start_steps = 0;
    // Steps of this walk not yet added to walk_steps.
    uint64_t steps = 0;
};

// Appends the counter of a new clause slot; a clause with no true literal
// goes on the broken list and counts in broken.
inline void push_walk_counter(walker& w, walk_counter c, uint32_t slot, uint32_t& broken) {
    if (c.count == 0) {
        c.pos = static_cast<uint32_t>(w.broken_list.size());
        w.broken_list.push_back(slot);
        ++broken;
    }
    w.counters.push_back(c);
}

// The fitted CB value for an average clause size.
double walk_fitted_cb(double size) noexcept;

}  // namespace kis
