#pragma once
// Incremental constraints: encoded once, their bounds tightened later.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pbl/clause_database.h"
#include "pbl/encoder.h"
#include "pbl/pb_constraint.h"
#include "pbl/simple_pb_constraint.h"

namespace PBL {

// Error texts of a tightening that cannot be encoded.
inline constexpr const char* not_encoded_error = "c [PBL] error: incremental constraint is not encoded yet";
inline constexpr const char* no_lower_bound_error =
    "c [PBL] error: a LEQ incremental constraint has no lower bound to tighten";
inline constexpr const char* no_upper_bound_error =
    "c [PBL] error: a GEQ incremental constraint has no upper bound to tighten";

class IncSimplePBConstraint : public SimplePBConstraint {
public:
    IncSimplePBConstraint() = default;
    IncSimplePBConstraint(int64_t max_sum, int64_t max_weight, int64_t bound_offset, PBTYPE type,
                          const std::vector<WeightedLit>& literals, Comparator comparator, int64_t bound);
    IncSimplePBConstraint(int64_t max_sum, int64_t max_weight, int64_t bound_offset, PBTYPE type,
                          const std::vector<WeightedLit>& literals, Comparator comparator, int64_t leq, int64_t geq);
    // encoded_geq is taken from the source's current lower bound.
    IncSimplePBConstraint(const IncSimplePBConstraint& other);
    IncSimplePBConstraint& operator=(const IncSimplePBConstraint&) = default;
    ~IncSimplePBConstraint() override = default;

    void set_incremental_data(std::shared_ptr<IncrementalData> data) { incremental_data = std::move(data); }
    const std::shared_ptr<IncrementalData>& get_incremental_data() const { return incremental_data; }

    // New bounds in the caller's form; shifted by bound_offset here. Without
    // incremental data the error line not_encoded_error is logged, nothing is
    // added and the result is false.
    bool encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux);
    bool encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux);

    int64_t bound_offset = 0;
    int64_t encoded_leq = 0;
    int64_t encoded_geq = 0;
    std::shared_ptr<IncrementalData> incremental_data;
};

class IncPBConstraint {
public:
    IncPBConstraint() = default;
    IncPBConstraint(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t bound);
    IncPBConstraint(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t leq, int64_t geq);
    IncPBConstraint(const IncPBConstraint&) = default;
    IncPBConstraint& operator=(const IncPBConstraint&) = default;
    virtual ~IncPBConstraint() = default;

    int64_t get_leq() const { return leq; }
    int64_t get_geq() const { return geq; }
    Comparator get_comparator() const { return comparator; }
    void set_comparator(Comparator c) { comparator = c; }
    std::vector<WeightedLit>& get_weighted_literals() { return weighted_literals; }
    const std::vector<WeightedLit>& get_weighted_literals() const { return weighted_literals; }
    std::vector<int32_t>& get_conditionals() { return conditionals; }
    const std::vector<int32_t>& get_conditionals() const { return conditionals; }
    int32_t get_n() const { return static_cast<int32_t>(weighted_literals.size()); }
    void add_conditional(int32_t lit) { conditionals.push_back(lit); }
    void add_conditionals(std::vector<int32_t> lits);
    void clear_conditionals() { conditionals.clear(); }

    IncPBConstraint get_leq_constraint() const;
    IncPBConstraint get_geq_constraint() const;
    PBConstraint get_non_inc_constraint() const;

    const std::shared_ptr<IncSimplePBConstraint>& get_inc_simple_pb_constraint() const {
        return inc_simple_pb_constraint;
    }
    void set_inc_simple_pb_constraint(std::shared_ptr<IncSimplePBConstraint> c) {
        inc_simple_pb_constraint = std::move(c);
    }
    void set_leq_inc_simple_pb_constraint(std::shared_ptr<IncSimplePBConstraint> c);
    void set_geq_inc_simple_pb_constraint(std::shared_ptr<IncSimplePBConstraint> c);

    // Tighten a bound after the first encoding. When tightening_error() names
    // a reason, that text is logged, nothing is added and the result is false
    // (true otherwise, also when nothing changes).
    bool encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux);
    bool encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux);
    // Why a new lower (lower = true) or upper bound cannot be encoded now, or
    // null: not encoded yet (not_encoded_error), or a one-sided constraint
    // asked for the other side (no_lower_bound_error, no_upper_bound_error).
    const char* tightening_error(bool lower) const;

    void print() const;
    void to_string(std::string& out) const;
    void to_string2(std::string& out) const;

    int64_t leq = 0;
    int64_t geq = 0;
    int64_t init_leq = 0;
    int64_t init_geq = 0;
    std::vector<WeightedLit> weighted_literals;
    Comparator comparator = Comparator::BOTH;
    std::shared_ptr<IncSimplePBConstraint> inc_simple_pb_constraint;
    bool separate_leq_geq = false;
    std::shared_ptr<IncSimplePBConstraint> leq_inc_simple_pb_constraint;
    std::shared_ptr<IncSimplePBConstraint> geq_inc_simple_pb_constraint;
    std::vector<int32_t> conditionals;
};



}  // namespace PBL
