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
    void load(const std::vector<WeightedLit>& literals, Comparator comparator, int64_t leq, int64_t geq,
              ClauseDatabase& formula);
    void remove_at(size_t i);
    void trivial_cases(ClauseDatabase& formula);

    int64_t current_weight = 0;
    std::vector<WeightedLit> literals;
    std::vector<int32_t> scratch_clause;
    int64_t max_weight = 0;
    int64_t max_sum = 0;
    int64_t bound_offset = 0;
    PBTYPE type = PBTYPE::DONTCARE;
    bool all_weights_one = false;
    bool all_weights_equal = false;
    int64_t first_weight = 0;
    int32_t literal_count = 0;
    int64_t leq = 0;
    int64_t geq = 0;
    Comparator comparator = Comparator::LEQ;
    std::shared_ptr<PBConfigClass> config;
    statistic* stats = nullptr;
    bool owns_statistic = false;
    std::vector<char> merge_marks_;
};

}  // namespace PBL
