#pragma once
// The pre-encoded constraint every encoder receives.

#include <cstdint>
#include <string>
#include <vector>

#include "pbl/pb_constraint.h"

namespace PBL {

enum class PBTYPE : int32_t { DONTCARE = 0, AMO = 1, AMK = 2, PB = 3 };

class SimplePBConstraint : public PBConstraint {
public:
    SimplePBConstraint() = default;
    SimplePBConstraint(int64_t max_sum, int64_t max_weight, PBTYPE type, const std::vector<WeightedLit>& literals,
                       Comparator comparator, int64_t bound);
    SimplePBConstraint(int64_t max_sum, int64_t max_weight, PBTYPE type, const std::vector<WeightedLit>& literals,
                       Comparator comparator, int64_t leq, int64_t geq);
    SimplePBConstraint(const SimplePBConstraint&) = default;
    SimplePBConstraint& operator=(const SimplePBConstraint&) = default;
    ~SimplePBConstraint() override = default;

    // "DONTCARE" for that type, else the constraint's own text.
    void print(bool as_error) const override;
    void print_nonl(bool as_error) const override;

    PBTYPE get_type() const { return type; }
    int64_t get_max_sum() const { return max_sum; }
    int64_t get_max_weight() const { return max_weight; }

    // "DONTCARE\n" for that type, then the pair text.
    void to_string(std::string& out) const;

    PBTYPE type = PBTYPE::DONTCARE;
    int64_t max_sum = 0;
    int64_t max_weight = 0;
};

}  // namespace PBL
