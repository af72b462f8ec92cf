/*
 * Bounds a weighted sum of literals by writing the sum in binary with adder circuits and comparing
 * its bits with those of k. encode sorts the literals into one queue per bit position,
 * buildAdderTree reduces each queue to at most one sum bit while carries move to the next, and
 * lessOrEqual forbids the bit patterns above the bound. sumBits and buckets grow together,
 * position by position, and stay for update, which compares the same sum with another bound.
 * Clauses sent earlier are not withdrawn, so successive bounds can only tighten.
 */
#include "maxsat/encodings/adder.h"

#include <bit>

#include "framework/log.h"

namespace omsat {

namespace {
constexpr auto unit = bh::logs::unit_msat;
}

void Adder::clear() {
    hasEncoding = false;
    sumBits.clear();
    for (auto& q : buckets) q.clear();
    buckets.clear();
}

// Splits k into bits, lowest first. What does not fit is dropped: with k = 9 and 3 positions all
// bits are 1 and a remainder of 2 is left. lessOrEqual then emits nothing, which is right because
// a 3-bit sum ends at 7.
std::vector<uint64_t> Adder::boundBits(uint64_t k, size_t positions) const {
    std::vector<uint64_t> bits(positions, 0);
    for (size_t p = positions; p-- > 0;) {
        // Positions from 64 up are above every 64-bit bound.
        if (p >= 64) continue;
        const uint64_t v = uint64_t(1) << p;
        if (k >= v) {
            bits[p] = 1;
            k -= v;
        }
    }
    return bits;
}

bool Adder::encode(const lit_vector& lits, const std::vector<uint64_t>& weights, uint64_t k) {
    sumBits.clear();
    // A second encode starts from empty queues, not from the last network's.
    for (auto& q : buckets) q.clear();
    buckets.clear();
    lit_vector kept;
    std::vector<uint64_t> keptWeights;
    for (size_t i = 0; i < lits.size() && i < weights.size(); ++i) {
        if (weights[i] == 0) continue;
        // A literal heavier than the whole bound cannot be true under it. Fixing it here also
        // means that the kept weights fit in the bits of k.
        if (weights[i] > k) {
            emitUnit(lits[i] ^ 1);
            continue;
        }
        kept.push_back(lits[i]);
        keptWeights.push_back(weights[i]);
    }
    const size_t b = static_cast<size_t>(std::bit_width(k));
    // About 16 clauses per input bit (the full adders that take it in).
    uint64_t bits = 0;
    for (uint64_t w : keptWeights) bits += static_cast<uint64_t>(std::popcount(w));
    if (!roomFor(16 * bits)) {
        BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
        return false;
    }
    for (size_t p = 0; p < b; ++p) {
        buckets.emplace_back();
        sumBits.push_back(lit_undef);
        for (size_t i = 0; i < kept.size(); ++i)
            if ((keptWeights[i] >> p) & 1) buckets.back().push_back(kept[i]);
    }
    if (!buildAdderTree()) {
        BH_LOG(bh::logs::warning, unit, "Encoding finished due to timeout or error.");
        return false;
    }
    lessOrEqual(sumBits, boundBits(k, buckets.size()));
    hasEncoding = true;
    return true;
}

bool Adder::update(uint64_t k) {
    lessOrEqual(sumBits, boundBits(k, buckets.size()));
    return true;
}

// Works upwards from the lowest position, as each one must hold all its carries before it is
// reduced. Three inputs of weight 1 under k = 1 start with one queue; a second is added for the
// carry, and the two sum bits become their parity and their majority.
bool Adder::buildAdderTree() {
    for (size_t i = 0; i < buckets.size(); ++i) {
        if (buckets[i].empty()) continue;
        if (i == buckets.size() - 1 && buckets[i].size() >= 2) {
            buckets.emplace_back();
            sumBits.push_back(lit_undef);
        }
        while (buckets[i].size() >= 3) {
            // A large network takes long: the run's budget is asked now and then.
            if (outOfTime()) return false;
            const Lit x = buckets[i].front();
            buckets[i].pop_front();
            const Lit y = buckets[i].front();
            buckets[i].pop_front();
            const Lit z = buckets[i].front();
            buckets[i].pop_front();
            const Lit s = fullAdderSum(x, y, z);
            const Lit c = fullAdderCarry(x, y, z);
            buckets[i].push_back(s);
            buckets[i + 1].push_back(c);
            fullAdderLink(c, s, x, y, z);
        }
        if (buckets[i].size() == 2) {
            const Lit x = buckets[i].front();
            buckets[i].pop_front();
            const Lit y = buckets[i].front();
            buckets[i].pop_front();
            buckets[i].push_back(halfAdderSum(x, y));
            buckets[i + 1].push_back(halfAdderCarry(x, y));
        }
        sumBits[i] = buckets[i].front();
        buckets[i].pop_front();
    }
    return true;
}

// For each 0 bit of the bound, says that the sum's bit there is 0 when all higher bits match the
// bound. For k = 5, bits 101, the one clause is not s2 or not s1, which rules out 6 and 7.
void Adder::lessOrEqual(const lit_vector& xs, const std::vector<uint64_t>& ys) {
    for (size_t i = 0; i < xs.size(); ++i) {
        if (ys[i] == 1 || xs[i] == lit_undef) continue;
        clauseBuffer.clear();
        bool skip = false;
        for (size_t j = i + 1; j < xs.size(); ++j) {
            if (ys[j] == 1) {
                // A constant 0 where the bound has 1: the sum is smaller there.
                if (xs[j] == lit_undef) {
                    skip = true;
                    break;
                }
                clauseBuffer.push_back(xs[j] ^ 1);
            } else if (xs[j] != lit_undef) {
                clauseBuffer.push_back(xs[j]);
            }
        }
        if (skip) continue;
        clauseBuffer.push_back(xs[i] ^ 1);
        emitClause(clauseBuffer);
    }
}

Lit Adder::fullAdderSum(Lit a, Lit b, Lit c) {
    const Lit z = freshVariable();
    emitQuaternary(a, b, c, z ^ 1);
    emitQuaternary(a, b ^ 1, c ^ 1, z ^ 1);
    emitQuaternary(a ^ 1, b, c ^ 1, z ^ 1);
    emitQuaternary(a ^ 1, b ^ 1, c, z ^ 1);
    emitQuaternary(a ^ 1, b ^ 1, c ^ 1, z);
    emitQuaternary(a ^ 1, b, c, z);
    emitQuaternary(a, b ^ 1, c, z);
    emitQuaternary(a, b, c ^ 1, z);
    return z;
}

Lit Adder::fullAdderCarry(Lit a, Lit b, Lit c) {
    const Lit z = freshVariable();
    emitTernary(b, c, z ^ 1);
    emitTernary(a, c, z ^ 1);
    emitTernary(a, b, z ^ 1);
    emitTernary(b ^ 1, c ^ 1, z);
    emitTernary(a ^ 1, c ^ 1, z);
    emitTernary(a ^ 1, b ^ 1, z);
    return z;
}

Lit Adder::halfAdderSum(Lit a, Lit b) {
    const Lit z = freshVariable();
    emitTernary(a ^ 1, b ^ 1, z ^ 1);
    emitTernary(a, b, z ^ 1);
    emitTernary(a ^ 1, b, z);
    emitTernary(a, b ^ 1, z);
    return z;
}

Lit Adder::halfAdderCarry(Lit a, Lit b) {
    const Lit z = freshVariable();
    emitBinary(a, z ^ 1);
    emitBinary(b, z ^ 1);
    emitTernary(a ^ 1, b ^ 1, z);
    return z;
}

// These clauses already follow from the sum and carry definitions. They let the solver conclude
// from the two outputs alone: both true means three true inputs, both false means none.
void Adder::fullAdderLink(Lit carry, Lit sum, Lit a, Lit b, Lit c) {
    emitTernary(carry ^ 1, sum ^ 1, a);
    emitTernary(carry ^ 1, sum ^ 1, b);
    emitTernary(carry ^ 1, sum ^ 1, c);
    emitTernary(carry, sum, a ^ 1);
    emitTernary(carry, sum, b ^ 1);
    emitTernary(carry, sum, c ^ 1);
}

}  // namespace omsat
