#pragma once
// Normalises a constraint (positive merged weights, LEQ or BOTH), writes the
// clauses that need no encoder and classifies the rest.

#include <cstdint>
#include <memory>
#include <vector>

#include "pbl/clause_database.h"
#include "pbl/inc_pb_constraint.h"
#include "pbl/pb_config.h"
#include "pbl/pb_constraint.h"
#include "pbl/simple_pb_constraint.h"

namespace PBL {

class PreEncoder {
public:
    // With a null record the pre-encoder counts into a record of its own.
    PreEncoder(std::shared_ptr<PBConfigClass> config, statistic* stats);
    PreEncoder(const PreEncoder&) = delete;
    PreEncoder& operator=(const PreEncoder&) = delete;
    virtual ~PreEncoder();

    SimplePBConstraint pre_encode(const PBConstraint& pbconstraint, ClauseDatabase& formula);
    // Also stored in the constraint as its incremental simple constraint.
    std::shared_ptr<IncSimplePBConstraint> pre_encode_inc(IncPBConstraint& pbconstraint, ClauseDatabase& formula);

    statistic* get_statistic() const { return stats; }

private:
    // A literal with its weight while the weights are merged and shifted.
    struct wide_lit {
        int32_t lit;
        wide_weight weight;
    };

    void load(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t leq, int64_t geq,
              ClauseDatabase& formula);
    // Writes the unit clauses of the heavy literals and the int64 literals. A
    // weight sum beyond int64 is first divided by the weights' common divisor
    // (when the caller keeps no offset); a constraint that still needs larger
    // numbers gives false before anything is written.
    bool fit(ClauseDatabase& formula, bool may_divide);
    // Logs and throws the refusal of a constraint (its text) that needs larger numbers.
    [[noreturn]] void refuse(const std::string& text, bool with_offset) const;
    void remove_at(size_t i);
    void trivial_cases(ClauseDatabase& formula);

    wide_weight current_weight = 0;
    std::vector<WeightedLit> literals;
    std::vector<int32_t> scratch_clause;
    wide_weight max_weight = 0;
    wide_weight max_sum = 0;
    wide_weight bound_offset = 0;
    PBTYPE type = PBTYPE::DONTCARE;
    bool all_weights_one = false;
    bool all_weights_equal = false;
    wide_weight first_weight = 0;
    int32_t literal_count = 0;
    wide_weight leq = 0;
    wide_weight geq = 0;
    Comparator comparator = Comparator::LEQ;
    std::shared_ptr<PBConfigClass> config;
    statistic* stats = nullptr;
    bool owns_statistic = false;
    std::vector<char> merge_marks_;
    std::vector<wide_lit> wide_;
    std::vector<int32_t> heavy_;
};

}  // namespace PBL
