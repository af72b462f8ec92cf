#pragma once
// Cardinality networks: at most k of a literal list true, by half sorters
// over blocks of a power of two and simplified mergers that keep only the
// top outputs.

#include <cstdint>

#include "maxsat/encodings/encodings_base.h"

namespace omsat {

class CNetworks final : public Encodings {
public:
    CNetworks() { clear(); }
    void clear() override;

    bool encode(const lit_vector& lits, uint64_t k);
    // Forbids more than k true inputs with unit clauses on the outputs.
    void update(uint64_t k);

    uint64_t currentBound = all_ones;
    lit_vector networkOutputs;

private:
    void buildNetwork(const lit_vector& a, const lit_vector& c, uint64_t m);
    void halfSort(const lit_vector& a, const lit_vector& c);
    void halfMerge(const lit_vector& a, const lit_vector& b, const lit_vector& c);
    void simplifiedMerge(const lit_vector& a, const lit_vector& b, const lit_vector& c);
    void mergeBase(Lit a, Lit b, const lit_vector& c);
    // Whether the run's time or memory ran out during the build: it ends there.
    bool stopNow();

    bool stopped = false;
};

}  // namespace omsat
