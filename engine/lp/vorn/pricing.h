#pragma once
// Pricing: the dual's choice of the leaving basis position and the primal's
// choice of the entering variable, by score = infeasibility^2 / weight (the
// infeasibility being the primal bound violation or the reduced cost), the
// largest score winning and the first index on equal scores.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "lp/vorn/basis_representation.h"
#include "lp/vorn/variable_values.h"
#include "lp/vorn/variables_info.h"

namespace bh::vorn {

// A score whose square left the double range ranks above every finite one
// instead of failing each comparison as NaN.
inline double ranked(double score) noexcept {
    constexpr double top = std::numeric_limits<double>::max();
    return score <= top ? score : top;
}

class base_price {
public:
    virtual ~base_price() = default;
    bool use_random_generator = true;
};

class dual_prices : public base_price {
public:
    double primal_feasibility_tolerance = 1e-8;  // relative to 1 + |bound|
    bool prior_norm = false;                     // infeasibility / weight instead of its square
    // The basis position with the largest score; weights null scores by the
    // infeasibility alone. SIZE_MAX when every basic value is within its bounds.
    size_t choose_leaving(const std::vector<double>& x, const std::vector<double>& lo, const std::vector<double>& up,
                          const BasisRepresentation& basis, const std::vector<double>* weights) const;
    // The same choice over a kept list of the infeasible positions and their
    // scores, rescored at the positions values.changes lists (which it
    // empties) and at the last position chosen; all of them are scored anew
    // when the flag all is set or the weights, the rule or the tolerance
    // changed. Between calls the weights may change only at those positions.
    size_t choose_leaving(variable_values& values, const std::vector<double>& lo, const std::vector<double>& up,
                          const BasisRepresentation& basis, const std::vector<double>* weights);

private:
    std::vector<uint32_t> infeasible_;  // positions with a positive score
    std::vector<double> scores_;        // their scores
    std::vector<uint32_t> slot_;        // position -> index in infeasible_
    const std::vector<double>* last_weights_ = nullptr;
    bool last_prior_norm_ = false;
    double last_tolerance_ = 0.0;
    size_t last_choice_ = SIZE_MAX;
};

class primal_prices : public base_price {
public:
    double dual_feasibility_tolerance = 1e-8;
    // The nonbasic non-fixed variable with the largest d_j^2 / w_j among those
    // whose reduced cost lets them improve; weights null scores by |d_j|.
    size_t choose_entering(const std::vector<double>& d, const std::vector<double>& x, const std::vector<double>& lo,
                           const std::vector<double>& up, const BasisRepresentation& basis,
                           const std::vector<double>* weights) const;
    // The same choice over the variables marked in movable (the nonbasic
    // non-fixed ones), their reduced cost tested before their bounds.
    size_t choose_entering(const std::vector<double>& d, const std::vector<double>& x, const std::vector<double>& lo,
                           const std::vector<double>& up, const status_bits& movable,
                           const std::vector<double>* weights) const;
};

}  // namespace bh::vorn
