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

// Whether a nonbasic variable that is not fixed can improve the objective:
// its reduced cost beyond the tolerance and room on that side of its value.
inline bool improving(double dj, double x, double lo, double up, double dtol) noexcept {
    if (dj < -dtol) {
        if (!(x < up)) return false;
    } else if (dj > dtol) {
        if (!(x > lo)) return false;
    } else {
        return false;
    }
    return lo != up;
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

    // A list of candidates that holds at least every variable the choice
    // above could take, so that the choice scans the list instead of all
    // variables while the list is short. invalidate_candidates makes the
    // next choice scan all variables again, which lists them anew;
    // update_entering_candidates adds those of the given variables (whose
    // reduced cost, value or status changed) that now qualify, or drops the
    // list when they are too many to be worth it.
    void invalidate_candidates() noexcept { listed_valid_ = false; }
    template <class Indexes>
    void update_entering_candidates(const Indexes& indexes, const std::vector<double>& d,
                                    const std::vector<double>& x, const std::vector<double>& lo,
                                    const std::vector<double>& up, const status_bits& movable) {
        few_updates_ = indexes.size() * 8 <= d.size();
        if (!few_updates_) listed_valid_ = false;
        if (!listed_valid_) return;
        for (const auto j : indexes) add_candidate(static_cast<size_t>(j), d, x, lo, up, movable);
    }
    void add_candidate(size_t j, const std::vector<double>& d, const std::vector<double>& x,
                       const std::vector<double>& lo, const std::vector<double>& up, const status_bits& movable) {
        if (listed_valid_ && !listed_[j] && qualifies(j, d, x, lo, up, movable)) {
            listed_[j] = 1;
            candidates_[listed_count_++] = j;
        }
    }
    // The choice of choose_entering (the same variable: ties go to the
    // smallest index), over the listed candidates when the list is valid and
    // short, else over all variables, listing the candidates on the way when
    // updates are few and the last such scan found few; drops the listed
    // candidates that no longer qualify.
    size_t choose_entering_listed(const std::vector<double>& d, const std::vector<double>& x,
                                  const std::vector<double>& lo, const std::vector<double>& up,
                                  const status_bits& movable, const std::vector<double>* weights);
    size_t candidate_count() const noexcept { return listed_count_; }
    bool candidates_listed() const noexcept { return listed_valid_; }

private:
    bool qualifies(size_t j, const std::vector<double>& d, const std::vector<double>& x,
                   const std::vector<double>& lo, const std::vector<double>& up,
                   const status_bits& movable) const noexcept {
        return movable.test(j) && improving(d[j], x[j], lo[j], up[j], dual_feasibility_tolerance);
    }
    template <bool List>
    size_t scan_all(const std::vector<double>& d, const std::vector<double>& x, const std::vector<double>& lo,
                    const std::vector<double>& up, const status_bits& movable, const std::vector<double>* weights);
    size_t scan_listed(const std::vector<double>& d, const std::vector<double>& x, const std::vector<double>& lo,
                       const std::vector<double>& up, const status_bits& movable, const std::vector<double>* weights);

    std::vector<size_t> candidates_;  // the first listed_count_ entries
    size_t listed_count_ = 0;
    std::vector<uint8_t> listed_;
    bool listed_valid_ = false;
    bool few_updates_ = true;     // the last update touched few variables
    size_t last_qualified_ = 0;   // candidates found by the last scan of all variables
};

}  // namespace bh::vorn
