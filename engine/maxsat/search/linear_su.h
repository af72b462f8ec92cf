#pragma once
// Linear SAT-UNSAT search on the GLCS unit: every soft clause is relaxed,
// and each model asks for a strictly cheaper one through a cardinality or
// pseudo-Boolean bound on the relaxation literals; lexicographic weights can
// be optimised one level after another.

#include <cstdint>
#include <vector>

#include "maxsat/core/maxsat.h"

namespace omsat {

class LinearSU final : public MaxSAT {
public:
    LinearSU() = default;
    bool init() override;
    bh::result_status search() override;

    bool rebuildSolver(uint64_t minWeight);
    bool rebuildForLevel(const std::vector<lit_vector>& F, const std::vector<int32_t>& R, uint64_t weight);
    void relaxSoftClauses();
    void savePhases();
    bh::result_status searchPlain();
    bh::result_status searchLevels();

    int32_t pbEncoding = 1;
    bool bmoEnabled = true;
    lit_vector objectiveLits;
    std::vector<uint64_t> objectiveCoeffs;
    bool weightsAreBmo = false;

private:
    // Stores a model of cost c (search formula) and prints its bound.
    void acceptModel(uint64_t c, bool print);
};

}  // namespace omsat
