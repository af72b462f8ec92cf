/*
 * Declares the encoder that builds the adder network and the data object that outlives it for
 * later bounds. An encode call fills the working members from scratch, so one encoder object
 * serves one constraint at a time, while AdderIncData holds its own copy of the sum's digits and
 * does not depend on the encoder.
 */
#pragma once
// Adder networks: the weighted sum in binary, compared with the bound's digits.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pbl/encoder.h"

namespace PBL {

class AdderEncoding : public Encoder {
public:
    explicit AdderEncoding(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~AdderEncoding() override = default;

    void encode_incremental(std::shared_ptr<IncSimplePBConstraint>& pbconstraint, ClauseDatabase& formula,
                            AuxVarManager& aux) override;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    // Both estimates: max_clauses_per_constraint - 1.
    int64_t incremental_cost_estimate(std::shared_ptr<IncSimplePBConstraint>& pbconstraint) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

    // Valid for the formula the network was written to, as its literals are defined only there.
    class AdderIncData : public IncrementalData {
    public:
        explicit AdderIncData(const std::vector<int32_t>& outputs) : outputs(outputs) {}
        void encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux,
                            std::vector<int32_t> conditionals) override;
        void encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux,
                            std::vector<int32_t> conditionals) override;

        // Sum digits, least significant first; 0 stands for constant false.
        std::vector<int32_t> outputs;
        std::vector<int32_t> digits;
    };

    // Digits of k over m positions, least significant first.
    static void num_to_bits(std::vector<int32_t>& digits, size_t m, int64_t k);
    // Clauses of outputs <= digits (0 outputs are constant false).
    static void less_than_or_equal(const std::vector<int32_t>& outputs, const std::vector<int32_t>& digits,
                                   ClauseDatabase& formula);

private:
    void full_adder(int32_t x, int32_t y, int32_t z, size_t i);
    void half_adder(int32_t x, int32_t y, size_t i);

    // Set only while encode_incremental runs encode.
    bool is_incremental = false;
    std::vector<int32_t> outputs;
    // Both pointers are borrowed from the arguments of encode for the adders to use, and cleared
    // at its end.
    ClauseDatabase* formula = nullptr;
    AuxVarManager* aux = nullptr;
    // Literals still to be added, by binary position.
    std::vector<std::deque<int32_t>> buckets;
    std::vector<int32_t> digits;
    std::vector<int32_t> clause;
};

}  // namespace PBL
