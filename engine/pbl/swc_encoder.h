/*
 * Declares an encoder that counts weight row by row, together with the object through which its
 * bounds are tightened later. Plain and incremental encoding share one private routine; the
 * incremental path leaves the final row behind as SWCIncData, whose two methods need only those
 * output literals.
 */
#pragma once
// Sequential weight counter.

#include <cstdint>
#include <memory>
#include <vector>

#include "pbl/encoder.h"

namespace PBL {

class SWC_Encoder : public Encoder {
public:
    explicit SWC_Encoder(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~SWC_Encoder() override = default;

    void encode_incremental(std::shared_ptr<IncSimplePBConstraint>& pbconstraint, ClauseDatabase& formula,
                            AuxVarManager& aux) override;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    int64_t incremental_cost_estimate(std::shared_ptr<IncSimplePBConstraint>& pbconstraint) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

    // Attached to a constraint after incremental encoding; it does not refer back to the encoder.
    class SWCIncData : public IncrementalData {
    public:
        explicit SWCIncData(const std::vector<int32_t>& outputs) : outputs(outputs) {}
        void encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux,
                            std::vector<int32_t> conditionals) override;
        void encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux,
                            std::vector<int32_t> conditionals) override;

        // Entry j - 1 is the literal for "weight at least j"; empty when there was nothing to
        // count.
        std::vector<int32_t> outputs;
    };

private:
    void encode_counter(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux,
                        bool two_way);

    // Last counter row, filled only while is_incremental is set and emptied once it has been
    // copied.
    std::vector<int32_t> outputs;
    bool is_incremental = false;
    // Cells of the current counter in row-major order, cleared when the encoding is complete.
    std::vector<int32_t> table;
    std::vector<int32_t> clause;
};

}  // namespace PBL
