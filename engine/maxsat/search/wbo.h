#pragma once
// Core-guided search with weight splitting on the GLCS unit: each core is
// relaxed by fresh relaxation literals under an exactly-one constraint, the
// solver is built anew after every core, with optional stratification and
// symmetry breaking between relaxations of the same soft clause.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "maxsat/core/maxsat.h"

namespace omsat {

class WBO final : public MaxSAT {
public:
    WBO() = default;
    bool init() override;
    bh::result_status search() override;

    bh::result_status searchStratified();
    bh::result_status searchUnstratified();
    bh::result_status checkHardClauses();
    bool rebuildWeightSolver();
    bool rebuildSolver();
    bool rebuildHardSolver();
    void assumeSoftClauses(lit_vector& assumptions);
    uint64_t coreWeight(const lit_vector& core);
    void relaxConflict(const lit_vector& core, uint64_t weight, lit_vector& assumptions);
    void addExactlyOne(const lit_vector& lits);
    void initSymmetryLists();
    void logSoftInCore(int32_t p);
    void addSymmetryClauses();
    uint64_t nextWeightLevel(uint64_t x);
    uint64_t findNextWeightDiversity(uint64_t x);

    uint64_t softInSolver = 0;
    int32_t stratification = 0;
    lit_vector assumptionLits;
    bool symmetryOn = true;
    std::vector<int32_t> softToExamine;
    std::vector<std::vector<int32_t>> coresOfSoft;
    std::vector<lit_vector> relaxOfSoft;
    std::set<std::pair<int32_t, int32_t>> symmetryPairs;
    int32_t symmetryLimit = 2147483647;

private:
    // One SAT call repeated until SAT or UNSAT; anything else is returned.
    bh::result_status callUntilAnswer();
    void accept(uint64_t c);
};

}  // namespace omsat
