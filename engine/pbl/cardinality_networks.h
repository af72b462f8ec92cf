/*
 * Declares functions that express sorting and merging of literals as clauses, and the encoder
 * class that offers them through the Encoder interface. The sorters and mergers read input
 * literals, write clauses to the given ClauseDatabase and take an AuxVarManager for new variables.
 * The cost functions take only sizes and a direction, so a construction can be priced without a
 * database. CardEncoding pairs a one-time encoding with an incremental one, whose CardIncData
 * keeps literals for bounds that are tightened later.
 */
#pragma once
// Cardinality networks: k-limited sorters and mergers, and the at-most-k
// encoder built on them.

#include <cstdint>
#include <memory>
#include <vector>

#include "pbl/encoder.h"

namespace PBL {

namespace Sorting {

// Implication direction of the networks.
enum class Impl_Dir : int32_t { INPUT_TO_OUTPUT = 0, OUTPUT_TO_INPUT = 1, BOTH = 2 };

// outputs[i] true when at least i+1 inputs are true, min(k, n) outputs.
void sort(int32_t k, const std::vector<int32_t>& inputs, ClauseDatabase& formula, AuxVarManager& aux,
          std::vector<int32_t>& outputs, Impl_Dir direction);
void recursive_sorter(int32_t k, const std::vector<int32_t>& inputs, ClauseDatabase& formula, AuxVarManager& aux,
                      std::vector<int32_t>& outputs, Impl_Dir direction);
void recursive_sorter_at(int32_t k, int32_t l, const std::vector<int32_t>& inputs, ClauseDatabase& formula,
                         AuxVarManager& aux, std::vector<int32_t>& outputs, Impl_Dir direction);
// Takes no direction, unlike sort and recursive_sorter, so a caller that depends on one Impl_Dir
// cannot ask for it here. The same holds for direct_sorter and direct_merger.
void counter_sorter(int32_t k, const std::vector<int32_t>& inputs, ClauseDatabase& formula, AuxVarManager& aux,
                    std::vector<int32_t>& outputs);
void direct_sorter(int32_t k, const std::vector<int32_t>& inputs, ClauseDatabase& formula, AuxVarManager& aux,
                   std::vector<int32_t>& outputs);
// No AuxVarManager is passed, so the caller must supply every literal, including any new variable,
// before the call.
void comparator(int32_t a, int32_t b, int32_t c, int32_t d, ClauseDatabase& formula, Impl_Dir direction);
void max_comparator(int32_t a, int32_t b, int32_t c, ClauseDatabase& formula, Impl_Dir direction);
void simplified_merge(int32_t k, const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                      ClauseDatabase& formula, AuxVarManager& aux, std::vector<int32_t>& outputs,
                      Impl_Dir direction);
void recursive_merger(int32_t k, const std::vector<int32_t>& a, int32_t p, const std::vector<int32_t>& b, int32_t q,
                      ClauseDatabase& formula, AuxVarManager& aux, std::vector<int32_t>& outputs,
                      Impl_Dir direction);
void direct_merger(int32_t k, const std::vector<int32_t>& a, const std::vector<int32_t>& b, ClauseDatabase& formula,
                   AuxVarManager& aux, std::vector<int32_t>& outputs);

// Exact clause counts, memoised process-wide (the first direction computed
// for a key serves every later lookup).
int64_t sorter_cost(int32_t k, int32_t n, Impl_Dir direction);
// Takes l as recursive_sorter_at does, so costs for the same k and n can be compared across values
// of l.
int64_t split_sorter_cost(int32_t k, int32_t n, int32_t l, Impl_Dir direction);
int64_t merger_cost(int32_t k, int32_t p, int32_t q, Impl_Dir direction);

}  // namespace Sorting

class CardEncoding : public Encoder {
public:
    explicit CardEncoding(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~CardEncoding() override = default;

    // The base version does nothing, so without this override an incremental constraint would get
    // no clauses from this encoder.
    void encode_incremental(std::shared_ptr<IncSimplePBConstraint>& pbconstraint, ClauseDatabase& formula,
                            AuxVarManager& aux) override;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    int64_t incremental_cost_estimate(std::shared_ptr<IncSimplePBConstraint>& pbconstraint) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

    // Must carry whatever a later bound needs, because the encode_new calls receive only the
    // bound, the database, the variables and the conditionals.
    class CardIncData : public IncrementalData {
    public:
        explicit CardIncData(const std::vector<int32_t>& outputs) : outputs(outputs) {}
        void encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux,
                            std::vector<int32_t> conditionals) override;
        void encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux,
                            std::vector<int32_t> conditionals) override;

        // Held by value, so the literals outlive the vector given to the constructor. Their
        // variables must not be freed while a later bound may still use them.
        std::vector<int32_t> outputs;
    };
};

}  // namespace PBL
