#pragma once
// OLL with delayed relaxation and hardening on the GLCS unit: the soft
// clauses are single labels assumed true; cores lower the weights of their
// members at once and are relaxed by totalizers at the next model, and
// labels heavier than the gap between the bounds are hardened.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "maxsat/core/maxsat.h"
#include "maxsat/search/oll.h"

namespace omsat {

class OLL_ITER final : public MaxSAT {
public:
    OLL_ITER() = default;
    bool init() override;
    void print_configuration() override;
    bh::result_status search() override;

    bool rebuildSolver();

    std::map<Lit, output_bound> outputBounds;
    uint64_t levelWeight = 1;
    int32_t removedCount = 0;
    uint64_t pendingCount = 0;
    std::vector<lit_vector> pendingCores;
    std::vector<uint64_t> pendingWeights;
    uint64_t hardeningThreshold = 0;
    bool reconstructModels = false;
    std::set<Lit> hardeningCandidates;
    std::set<Lit> outputAssumptions;

    bh::result_status setupSearch();
    void initAssumptions();
    uint64_t collectAssumptions();
    bh::result_status runCoreLoop();
    uint64_t computeCoreWeight(const lit_vector& core);
    void reduceCoreWeights(const lit_vector& core, uint64_t w);
    bool relaxPendingCores();
    void relaxOneCore(const lit_vector& core, uint64_t w);
    void assumeNextOutput(Lit l, uint64_t w);
    void extendOutputBound(Lit l);
    void hardenAssumptions();
    bool processModel(const model_vector& m);
    uint64_t nextWeightLevel(uint64_t x);
    uint64_t findNextWeightDiversity(uint64_t x);

private:
    uint64_t weightOf(Lit l);
    std::vector<std::shared_ptr<Encoder>> totalizers;
    lit_vector assumptions;
    lit_vector scratch;
    // The totalizer whose build or update was cut short (time, memory, stop): its outputs
    // count only part of their inputs, so the search ends before it assumes them.
    std::shared_ptr<Encoder> stoppedEncoder;
};

}  // namespace omsat
