#pragma once
// Encoder base, incremental data base and the solver sink of PB2CNF::encode_to_solver.

#include <cstdint>
#include <memory>
#include <vector>

#include "pbl/clause_database.h"
#include "pbl/pb_config.h"
#include "pbl/simple_pb_constraint.h"

namespace PBL {

class IncSimplePBConstraint;

// Clauses of a tightened bound of an incremental constraint; the bound
// arrives shifted into the normalised form.
class IncrementalData {
public:
    virtual ~IncrementalData() = default;
    virtual void encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux,
                                std::vector<int32_t> conditionals) = 0;
    virtual void encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux,
                                std::vector<int32_t> conditionals) = 0;
};

// Nothing left to encode: a bound that cannot hold makes the database unsatisfiable.
class IncrementalDontCare : public IncrementalData {
public:
    void encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux,
                        std::vector<int32_t> conditionals) override;
    void encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux,
                        std::vector<int32_t> conditionals) override;
};

class Encoder {
public:
    explicit Encoder(std::shared_ptr<PBConfigClass> config) : config(std::move(config)) {}
    virtual ~Encoder() = default;

    // First encoding of an incremental constraint; attaches the incremental data.
    virtual void encode_incremental(std::shared_ptr<IncSimplePBConstraint>& pbconstraint, ClauseDatabase& formula,
                                    AuxVarManager& aux);
    virtual void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) = 0;
    virtual int64_t incremental_cost_estimate(std::shared_ptr<IncSimplePBConstraint>& pbconstraint);
    // Expected clause count; negative: not to be used for this constraint.
    virtual int64_t cost_estimate(const SimplePBConstraint& pbconstraint) = 0;

    std::shared_ptr<PBConfigClass> config;

protected:
    // Pushes the constraint's conditionals; returns how many to pop.
    static size_t push_conditionals(const PBConstraint& c, ClauseDatabase& formula) {
        formula.add_conditionals(c.get_conditionals());
        return c.get_conditionals().size();
    }
};

class PBSATSolver {
public:
    virtual void add_clause(const std::vector<int32_t>& clause) = 0;
    virtual void add_at_most_k(const std::vector<int32_t>& literals, int32_t k) = 0;
    virtual void add_pb_leq(const std::vector<int32_t>& literals, const std::vector<int64_t>& weights, int64_t leq,
                            int32_t zero) = 0;
    virtual ~PBSATSolver() = default;
};

}  // namespace PBL
