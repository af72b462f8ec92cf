/*
 * Two encoders that turn weighted pseudo-Boolean constraints into clauses share the Encoder
 * interface here. The sorting one picks a radix sequence for the weights, builds networks digit by
 * digit as formulas, and has a separate entry point that returns the formula alone. The merging
 * one works on literals directly, so its helpers take the clause database and the variable manager
 * and hand literal vectors to one another.
 */
#pragma once
// Mixed-radix sorting networks over formulas, and binary merge.

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pbl/encoder.h"
#include "pbl/formula.h"

namespace PBL {

class SortingNetworks : public Encoder {
public:
    SortingNetworks(std::shared_ptr<PBConfigClass> config, const std::vector<int32_t>& primes);
    explicit SortingNetworks(std::shared_ptr<PBConfigClass> config);
    ~SortingNetworks() override = default;

    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    // max_clauses_per_constraint - 1 for every constraint.
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

    // Takes neither the clause database nor the variable manager, so it can only describe the
    // constraint; producing clauses from the result is up to the caller.
    Formula build_formula(const SimplePBConstraint& pbconstraint);
    // Best radix sequence of the weights (cost = digit sums plus carries).
    std::vector<int32_t> best_base(const std::vector<int64_t>& weights, int64_t* best_cost = nullptr);

    std::vector<int32_t> primes;

private:
    // This is 2^31 - 1 held in 64 bits, so a cost above it can still be represented and compared
    // without wrapping.
    static constexpr int64_t initial_base_cost = 2147483647;
    // State of one radix search, passed by reference so that every call of find_base works on the
    // same best result, cost table and work counter.
    struct BaseSearch {
        int64_t best_cost = initial_base_cost;
        std::vector<int32_t> best, current;
        // least cost so far at which each product of radices was reached
        std::unordered_map<uint64_t, int64_t> least_cost;
        // A deque keeps references to its elements valid while others are added at either end, so
        // a weight list stored here can be passed on by reference while more lists are appended.
        std::deque<std::vector<int64_t>> next_weights;
        uint64_t work = 0;
    };
    void find_base(const std::vector<int64_t>& weights, int64_t carry, int64_t cost, uint64_t product,
                   BaseSearch& search);
    Formula bounds_formula(const std::vector<Formula>& lits, const std::vector<int64_t>& weights,
                           const std::vector<int32_t>& base, int64_t lower, int64_t upper);
    // The literals, weights, carries and base are read only; results come back through outputs,
    // the same list-of-lists type that at_least reads.
    void digit_networks(const std::vector<Formula>& lits, const std::vector<int64_t>& weights,
                        const std::vector<Formula>& carries, const std::vector<int32_t>& base, size_t position,
                        std::vector<std::vector<Formula>>& outputs);
    std::vector<Formula> unary_count(const std::vector<Formula>& lits, const std::vector<int64_t>& weights);
    void sort_formulas(std::vector<Formula>& list);
    void merge_formulas(std::vector<Formula>& list, size_t start, size_t end);
    static void compare_exchange(std::vector<Formula>& list, size_t i);
    static void unshuffle(std::vector<Formula>& list);
    static void shuffle(std::vector<Formula>& list);
    Formula at_least(size_t i, const std::vector<int64_t>& digits, const std::vector<std::vector<Formula>>& outputs);
};

class BinaryMerge : public Encoder {
public:
    explicit BinaryMerge(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~BinaryMerge() override = default;

    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    // -1 for two-sided constraints.
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

    // Starts at 0, which names no literal because it equals its own negation.
    int32_t true_lit = 0;

private:
    // With m != 0 every bound clause is preceded by m: -m implies the constraint.
    void binary_merge(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux,
                      int32_t m);
    // Covers only the part of literals given by from and to, and returns a literal vector of the
    // form that watch_dog_merge takes for both of its inputs.
    std::vector<int32_t> watch_dog_counter(const std::vector<int32_t>& literals, size_t from, size_t to,
                                           ClauseDatabase& formula, AuxVarManager& aux);
    std::vector<int32_t> watch_dog_merge(const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                                         ClauseDatabase& formula, AuxVarManager& aux);
};

}  // namespace PBL
