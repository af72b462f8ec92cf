#pragma once
// Front end: pre-encodes a constraint and hands it to the configured encoder
// or to the cheapest one by cost estimate.

#include <cstdint>
#include <memory>
#include <string>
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
    // The name the pbct binding's "encode" calls it by.
    void encode_to_formula(const PBConstraint& pbconstraint, PBSATSolver& solver, AuxVarManager& aux, int32_t limit) {
        encode_to_solver(pbconstraint, solver, aux, limit);
    }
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

    // A constraint left without its clauses since the last clear_failure: no
    // encoder of BEST's list wrote it within max_clauses_per_constraint and
    // the memory available, or the configured encoder ran out of memory.
    struct EncodeFailure {
        bool failed = false;
        bool limit = false;           // a clause or gate limit stopped some attempt
        const char* encoder = "";     // the configured encoder that ran out of memory
        int32_t literals = 0;
        int64_t max_weight = 0;
        int64_t leq = 0;
        int64_t geq = 0;
        Comparator comparator = Comparator::LEQ;
        // memory ran out outside the encoders' own trials (the constraint
        // is then the one given), after `clauses` clauses were made if not 0
        bool memory = false;
        uint64_t clauses = 0;
    };
    const EncodeFailure& get_failure() const { return failure; }
    // Records a memory failure outside the encoders' own trials (the
    // pre-encoding, a copy of the clauses, their hand-over to the caller)
    // for the constraint as given; the first failure stays.
    void note_memory_failure(size_t literals, int64_t max_weight, Comparator comparator, int64_t leq, int64_t geq,
                             uint64_t clauses) noexcept;
    void clear_failure() { failure = EncodeFailure(); }
    // One line on the first such constraint: its size and why it got no clauses.
    std::string failure_message() const;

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
    enum class TrialResult { done, limit, memory };
    // Runs body on the database (a scratch store in front of a database that
    // is not a VectorClauseDatabase). When it passes `budget` clauses or gates
    // (negative: no limit) or memory runs out, the clauses it wrote and the
    // variables it took are given back.
    template <class Body>
    TrialResult trial(ClauseDatabase& formula, AuxVarManager& aux, int64_t budget, Body&& body);
    // The configured encoder, memory failures refused with the error lines.
    bool run_chosen(Encoder& encoder, const char* name, const SimplePBConstraint& c, ClauseDatabase& formula,
                    AuxVarManager& aux);
    void note_failure(const SimplePBConstraint& c, bool limit, const char* encoder);
    bool encode_incremental_with(Encoder& encoder, std::shared_ptr<IncSimplePBConstraint>& c, ClauseDatabase& formula,
                                 AuxVarManager& aux, int64_t budget);
    void refuse_incremental(const SimplePBConstraint& c, const char* encoder);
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
    EncodeFailure failure;
    // variables taken by the running trials, outermost first
    std::vector<int32_t> trial_vars;
    std::vector<Encoder*> amo_candidates;
    std::vector<Encoder*> amk_candidates;
    std::vector<Encoder*> pb_candidates;
};

}  // namespace PBL
