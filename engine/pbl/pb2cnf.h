#pragma once
// Front end: pre-encodes a constraint and hands it to the configured encoder
// or to the cheapest one by cost estimate.

#include <cstdint>
#include <memory>
#include <vector>

#include "pbl/adder_encoding.h"
#include "pbl/amo_encoders.h"
#include "pbl/bdd_encoder.h"
#include "pbl/cardinality_networks.h"
#include "pbl/clause_database.h"
#include "pbl/encoder.h"
#include "pbl/inc_pb_constraint.h"
#include "pbl/pb_config.h"
#include "pbl/pb_constraint.h"
#include "pbl/pre_encoder.h"
#include "pbl/simple_pb_constraint.h"
#include "pbl/sorting_networks.h"
#include "pbl/swc_encoder.h"

namespace PBL {

class PB2CNF {
public:
    // A null record: the front end and the pre-encoder count into records of their own.
    explicit PB2CNF(std::shared_ptr<PBConfigClass> config, statistic* stats = nullptr);
    // Works on its own default configuration.
    PB2CNF();
    PB2CNF(const PB2CNF&) = delete;
    PB2CNF& operator=(const PB2CNF&) = delete;
    virtual ~PB2CNF();

    void encode(const PBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux);
    // Clauses for what fits the limit, native constraints for the rest.
    void encode_to_solver(const PBConstraint& pbconstraint, PBSATSolver& solver, AuxVarManager& aux, int32_t limit);
    void encode_inc_inital(IncPBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux);

    // Encode into a database over a copy of `formula`; the result is the
    // highest variable in use (0 when the lists differ in length). When
    // `made` is given, the clauses the encoding made are appended to it.
    using Clauses = std::vector<std::vector<int32_t>>;
    int32_t encode_geq(const std::vector<int64_t>& weights, const std::vector<int32_t>& literals, int64_t geq,
                       const Clauses& formula, int32_t first_aux_var, Clauses* made = nullptr);
    int32_t encode_leq(const std::vector<int64_t>& weights, const std::vector<int32_t>& literals, int64_t leq,
                       const Clauses& formula, int32_t first_aux_var, Clauses* made = nullptr);
    int32_t encode_both(const std::vector<int64_t>& weights, const std::vector<int32_t>& literals, int64_t leq,
                        int64_t geq, const Clauses& formula, int32_t first_aux_var, Clauses* made = nullptr);
    int32_t encode_at_least_K(const std::vector<int32_t>& literals, int64_t k, const Clauses& formula,
                              int32_t first_aux_var, Clauses* made = nullptr);
    int32_t encode_at_most_k(const std::vector<int32_t>& literals, int64_t k, const Clauses& formula,
                             int32_t first_aux_var, Clauses* made = nullptr);

    const std::shared_ptr<PBConfigClass>& get_config() const { return config; }
    const std::shared_ptr<PBConfigClass>& get_default_config() const { return default_config; }
    // The record counted by the encoder dispatch, and the pre-encoder's.
    statistic* get_statistic() const { return stats; }
    statistic* get_pre_encoder_statistic() const { return pre_encoder.get_statistic(); }

    // Internal steps, public for tests.
    void encode_amo(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux);
    void encode_amk(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux);
    void encode_pb(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux);
    void encode_binary_merge(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux);
    bool encode_with_best_encoder(const std::vector<Encoder*>& candidates, const SimplePBConstraint& c,
                                  ClauseDatabase& formula, AuxVarManager& aux);
    bool encode_with_limit(const SimplePBConstraint& c, ClauseDatabase& formula, AuxVarManager& aux, int32_t limit);

private:
    void encode_failed(const SimplePBConstraint& c);
    int32_t encode_listed(const PBConstraint& c, const Clauses& formula, int32_t first_aux_var, Clauses* made);
public:
    // The scaled constraint of just_approximate (weights to approximate_max_value).
    PBConstraint approximate(const SimplePBConstraint& c) const;

private:

    std::shared_ptr<PBConfigClass> default_config;

public:
    VectorClauseDatabase clause_store;

private:
    std::vector<int32_t> aux_record;
    PreEncoder pre_encoder;
    std::shared_ptr<PBConfigClass> config;

public:
    BDD_Encoder bdd_encoder;
    AdderEncoding adder_encoder;
    AMO_Encoder amo_encoder;
    Binary_AMO_Encoder binary_amo_encoder;
    k_Product k_product_encoder;
    commander_encoding commander_encoder;
    Naive_amo_encoder naive_amo_encoder;
    Bimander_amo_encoding bimander_amo_encoder;
    BDD_Seq_Amo bdd_seq_amo_encoder;
    CardEncoding card_encoder;
    SortingNetworks sorting_networks;
    BinaryMerge binary_merge;
    SWC_Encoder swc_encoder;

private:
    statistic* stats = nullptr;
    bool owns_statistic = false;
    std::vector<Encoder*> amo_candidates;
    std::vector<Encoder*> amk_candidates;
    std::vector<Encoder*> pb_candidates;
};

}  // namespace PBL
