#pragma once
// The weights of a search's stratification, sorted once: the next level
// below a weight and the count of weights at or above a level (with their
// distinct values) in logarithmic time, so that walking down the levels
// costs a sort, not a pass over the soft clauses per level.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace omsat {

class weight_levels {
public:
    explicit weight_levels(std::vector<uint64_t> weights) : sorted_(std::move(weights)) {
        std::sort(sorted_.begin(), sorted_.end(), std::greater<>());
        distinct_.resize(sorted_.size());
        uint64_t d = 0;
        for (size_t i = 0; i < sorted_.size(); ++i) {
            if (i == 0 || sorted_[i] != sorted_[i - 1]) ++d;
            distinct_[i] = d;
        }
    }

    // The largest weight below x that is not 0; 1 when there is none.
    uint64_t below(uint64_t x) const {
        const auto it = std::upper_bound(sorted_.begin(), sorted_.end(), x, std::greater<>());
        return it == sorted_.end() || *it == 0 ? 1 : *it;
    }

    // The weights at or above y, and how many distinct values they hold.
    std::pair<uint64_t, uint64_t> at_or_above(uint64_t y) const {
        const auto n = static_cast<size_t>(
            std::upper_bound(sorted_.begin(), sorted_.end(), y, std::greater<>()) - sorted_.begin());
        return {n, n == 0 ? 0 : distinct_[n - 1]};
    }

private:
    std::vector<uint64_t> sorted_;    // descending
    std::vector<uint64_t> distinct_;  // distinct values among sorted_[0..i]
};

}  // namespace omsat
