#pragma once
// Totalizer: at most k of a literal list true, as a binary tree of unary
// counters. It grows by joining literals or merging another totalizer, and
// its bound is restricted by unit clauses, a blocking literal or
// assumptions (incremental strategies 0 to 3).

#include <cstdint>
#include <vector>

#include "maxsat/encodings/encodings_base.h"

namespace omsat {

class Totalizer final : public Encodings {
public:
    explicit Totalizer(int strategy = 0) : incrementalStrategy(strategy) { clear(); }
    void clear() override;

    bool build(const lit_vector& lits, uint64_t k);
    bool update(uint64_t k, const lit_vector& lits, lit_vector& assumps);
    bool update(uint64_t k);
    bool join(const lit_vector& lits, uint64_t k);
    bool add(const Totalizer& other, uint64_t k);

    int incrementalStrategy = 0;
    uint64_t currentBound = all_ones;
    lit_vector rootOutputs;
    lit_vector encodedInputs;
    lit_vector inputLits;
    Lit blockingLit = lit_undef;
    lit_vector retiredBlockingLits;
    std::vector<lit_vector> storedLeft;
    std::vector<lit_vector> storedRight;
    std::vector<lit_vector> storedOutputs;
    std::vector<uint64_t> storedBounds;
    bool builtOnce = false;

private:
    void buildTree(const lit_vector& outputs);
    void linkNode(const lit_vector& a, const lit_vector& b, const lit_vector& c);
    void linkPair(const lit_vector& a, const lit_vector& b, const lit_vector& c, size_t i, size_t j);
    void extendStoredNodes(uint64_t k);
    bool buildParts(const lit_vector& lits, uint64_t k, bool force);
    // The run's budget ran out while clauses were sent (logged once).
    bool stopNow();
    lit_vector scratchAssumps;
    bool stopped = false;
};

}  // namespace omsat
