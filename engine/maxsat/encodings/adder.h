#pragma once
// Adder network: w1 x1 + ... + wn xn <= k as a sum computed bit by bit by
// full and half adders, compared with the bits of k.

#include <cstdint>
#include <deque>
#include <vector>

#include "maxsat/encodings/encodings_base.h"

namespace omsat {

class Adder final : public Encodings {
public:
    Adder() { clear(); }
    void clear() override;

    bool encode(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k);
    // Adds the comparator for the bound k over the same sum bits.
    bool update(uint64_t k);

    lit_vector sumBits;
    std::vector<std::deque<Lit>> buckets;

private:
    // False when the run's budget or a stop request ended it.
    bool buildAdderTree();
    void lessOrEqual(const lit_vector& xs, const std::vector<uint64_t>& ys);
    std::vector<uint64_t> boundBits(uint64_t k, size_t positions) const;
    Lit fullAdderSum(Lit a, Lit b, Lit c);
    Lit fullAdderCarry(Lit a, Lit b, Lit c);
    Lit halfAdderSum(Lit a, Lit b);
    Lit halfAdderCarry(Lit a, Lit b);
    void fullAdderLink(Lit carry, Lit sum, Lit a, Lit b, Lit c);
};

}  // namespace omsat
