#pragma once
// Core-guided search for unweighted formulas on the GLCS unit: soft clauses
// seen in a core are relaxed and bounded by one incremental totalizer whose
// bound is the number of cores found.

#include <cstdint>
#include <vector>

#include "maxsat/core/maxsat.h"

namespace omsat {

class MSU3 final : public MaxSAT {
public:
    MSU3() = default;
    bool init() override;
    bh::result_status search() override;

    bh::result_status MSU3_iterative();
    bool rebuildSolver();

    lit_vector objectiveLits;
    std::vector<bool> inCore;
};

}  // namespace omsat
