#pragma once
// Working formula of the core-boosted linear search: per solver unit the
// assumptions, bounds, counters, weight level and resolution rewriting.

#include <cstdint>
#include <functional>
#include <vector>

#include "maxsat/core/maxsat_formula.h"

namespace omsat {

using clause_callback = std::function<void(const lit_vector&, int32_t)>;

class cblin_formula final : public MaxSATFormula {
public:
    cblin_formula();
    ~cblin_formula() override = default;

    uint32_t collectAssumptions();
    void markSoftVariables();
    void applyCore(const lit_vector& core, uint64_t weight);
    bool hardenClauses(const clause_callback& add);
    void lowerWeightLevel(bool relaxed);
    bool isDiverseLevel(uint64_t level, bool relaxed);
    void lowerResolutionLevel(bool relaxed);
    void initResolutionLevel(bool varRes, bool relaxed);
    void refineResolution();
    uint64_t findNextWeightDiversity(uint64_t level);
    // The current weight level (kept in maxSoftWeight).
    uint64_t level() const noexcept { return maxSoftWeight; }
    void setLevel(uint64_t l) {
        if (l != hardWeight) maxSoftWeight = l;
    }
    // Largest soft weight w with 1 < w < below, or 1.
    uint64_t nextLowerWeight(uint64_t below) const;
    // Variables the formula's own clauses, constraints and soft clauses reach
    // (at least the input's): the encodings' variables lie above them.
    uint64_t referencedVarCount() const;

    int32_t solverUnit = unit_glcs;
    lit_vector assumptions;
    std::vector<bool> softVarMarks;
    uint32_t unsatCount = 0;
    uint32_t exhaustedCount = 0;
    uint32_t coreLitCount = 0;
    uint32_t assumedCount = 0;
    uint32_t satCount = 0;
    uint64_t upperBound = all_ones;
    uint64_t lowerBound = 0;
    uint64_t minGap = all_ones;
    uint64_t hardenLimit = 0;
    bool linearPhase = false;
    bool varResolution = true;
    bool varResolutionCG = false;
    int32_t linearStrategy = 2;
    int32_t weightStrategy = 2;
    int32_t resolutionDivisor = 10;
    bool reinitSolver = true;
};

}  // namespace omsat
