#pragma once
// OLL core-guided search on the GLCS unit: each core is relaxed by an
// incremental totalizer whose next output is assumed false; weighted
// formulas split heavier members and are stratified by weight diversity.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "maxsat/core/maxsat.h"

namespace omsat {

struct output_bound {
    int32_t totalizer = 0;
    uint64_t bound = 0;
    uint64_t weight = 0;
};

class OLL final : public MaxSAT {
public:
    OLL() = default;
    bool init() override;
    void print_configuration() override;
    bh::result_status search() override;

    bool rebuildSolver();
    void addRelaxationLiterals();
    bh::result_status searchUnweighted();
    bh::result_status searchWeighted();
    uint64_t nextWeightLevel(uint64_t x, const std::set<Lit>& outputs);
    uint64_t findNextWeightDiversity(uint64_t x, const std::set<Lit>& outputs);

    std::map<Lit, output_bound> outputBounds;
    std::vector<bool> inCore;
    uint64_t levelWeight = 1;

private:
    bh::result_status setup();
    void relaxCore(const lit_vector& core, uint64_t w, bool weighted);
    void raiseBound(int32_t t, uint64_t k, uint64_t w);
    std::shared_ptr<Encoder> newTotalizer();
    void collectAssumptions(bool levelFilter);

    std::vector<std::shared_ptr<Encoder>> totalizers;
    std::set<Lit> outputAssumptions;
    lit_vector assumptions;
    lit_vector scratch;
    // The totalizer whose build or update was cut short (time, memory, stop): its outputs
    // count only part of their inputs, so the search ends before it assumes them.
    std::shared_ptr<Encoder> stoppedEncoder;
};

}  // namespace omsat
