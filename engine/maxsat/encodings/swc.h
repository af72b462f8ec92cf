#pragma once
// Sequential weight counter: w1 x1 + ... + wn xn <= k with a matrix of
// partial-sum variables; the bound is lowered by unit clauses or through
// assumptions.

#include <cstdint>
#include <vector>

#include "maxsat/encodings/encodings_base.h"

namespace omsat {

class SWC final : public Encodings {
public:
    SWC() { clear(); }
    void clear() override;

    // Keeps in lits and weights only the pairs that entered the counter.
    bool encode(lit_vector& lits, std::vector<uint64_t>& weights, uint64_t k);
    bool update(uint64_t k);
    bool updateAssumps(lit_vector& assumps, uint64_t k);

    lit_vector sumOutputs;
    uint64_t currentBound = all_ones;
};

}  // namespace omsat
