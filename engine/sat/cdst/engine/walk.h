#pragma once
// State of one local-search walk round.

#include <cstdint>
#include <memory>
#include <vector>

namespace bh {
class random_generator_impl;
}

namespace cdst {

struct Clause;
class InternalState;

struct WalkState {
    WalkState(double average_size, int64_t round_limit, const InternalState& s);

    std::shared_ptr<bh::random_generator_impl> rng;
    int64_t ticks = 0;
    int64_t limit = 0;
    std::vector<Clause*> broken;
    double last_score = 0.0;
    std::vector<double> break_scores;     // score of a flip that breaks j clauses
    std::vector<double> candidate_scores;  // one per candidate literal
};

// Base of the break-value decay for a round: 2.0 on even rounds, else
// interpolated over the average clause size.
double walk_base(uint64_t rounds, double average_size);

}  // namespace cdst
