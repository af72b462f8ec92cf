#pragma once
// Pricing: the dual's choice of the leaving basis position and the primal's
// choice of the entering variable, by score = infeasibility^2 / weight (the
// infeasibility being the primal bound violation or the reduced cost). Each
// keeps one score per candidate, rescored where a pivot changed it, and
// the largest wins; scores within 2^-51 of it tie, and ties go to a random
// pick when the generator is on, else to the smallest index.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "framework/random_generator.h"
#include "lp/vorn/basis_representation.h"
#include "lp/vorn/edge_norms.h"
#include "lp/vorn/reduced_costs.h"
#include "lp/vorn/variable_values.h"
#include "lp/vorn/variables_info.h"

namespace bh::vorn {

// A score whose square left the double range ranks above every finite one
// instead of failing each comparison as NaN.
inline double ranked(double score) noexcept {
    constexpr double top = std::numeric_limits<double>::max();
    return score <= top ? score : top;
}

// Indexes with a positive score, each with its slot, so that the choice
// scans only them.
class scored_list {
public:
    static constexpr uint32_t unlisted = UINT32_MAX;
    std::vector<uint32_t> items;

    void reset(size_t count) {
        slot_.assign(count, unlisted);
        items.clear();
    }
    void set(size_t k, bool positive) {
        uint32_t& at = slot_[k];
        if (positive) {
            if (at == unlisted) {
                at = static_cast<uint32_t>(items.size());
                items.push_back(static_cast<uint32_t>(k));
            }
        } else if (at != unlisted) {
            const uint32_t last = items.back();
            items[at] = last;
            slot_[last] = at;
            items.pop_back();
            at = unlisted;
        }
    }

private:
    std::vector<uint32_t> slot_;
};

class base_price {
public:
    virtual ~base_price() = default;
    std::vector<double> scores;
    bool stale = true;
    bool use_random_generator = true;
    std::shared_ptr<random_generator_impl> random = std::make_shared<random_generator_impl>();
    double score_floor = 0.0;  // the largest score that still means no candidate

protected:
    // The largest score over the listed indexes; those within 2^-51 of it
    // tie. SIZE_MAX when every score is at most 2^-51.
    size_t choose(const scored_list& list);

private:
    std::vector<uint32_t> ties_;
};

class dual_prices : public base_price {
public:
    double primal_feasibility_tolerance = 1e-8;  // absolute
    bool prior_norm = false;                     // infeasibility / weight instead of its square
    BasisRepresentation* basis = nullptr;
    variable_values* values = nullptr;
    dual_edge_norms* norms = nullptr;
    std::shared_ptr<variables_info> info;  // the bounds

    void initialize(BasisRepresentation& basis, variable_values& values, dual_edge_norms& norms,
                    const std::shared_ptr<variables_info>& info);
    // The basis position with the largest score; SIZE_MAX when every basic
    // value is within the tolerance of its bounds.
    size_t choose_leaving();
    void recompute_all();
    // The scores of the listed positions (each listed once) anew; nothing
    // while everything waits for a recomputation.
    template <class Rows>
    bool recompute_at(const Rows& rows);

private:
    // The inputs of the scores, read once per pass.
    struct score_inputs {
        const size_t* head;
        const double* x;
        const double* lower;
        const double* upper;
        const double* weights;  // null: no weights
        double tolerance;
        bool prior_norm;

        double operator()(size_t k) const noexcept {
            const size_t j = head[k];
            const double v = x[j];
            // max(x - u, l - x); NaN values never leave.
            const double infeas = std::max(v - upper[j], lower[j] - v);
            if (!(infeas > tolerance)) return 0.0;
            const double num = prior_norm ? infeas : infeas * infeas;
            return ranked(weights ? num / weights[k] : num);
        }
    };
    score_inputs score_inputs_now() const;
    static void unique_failed(size_t count);
    scored_list listed_;
    std::vector<uint8_t> seen_;
};

class primal_prices : public base_price {
public:
    std::shared_ptr<variables_info> info;
    reduced_costs* costs = nullptr;
    primal_edge_norms* norms = nullptr;

    void initialize(const std::shared_ptr<variables_info>& info, reduced_costs& costs, primal_edge_norms& norms);
    // The nonbasic variable with the largest d_j^2 / w_j among those whose
    // reduced cost lets them improve beyond the tolerance; SIZE_MAX when none.
    size_t choose_entering();
    void recompute_all();
    // The scores of the listed variables anew (after their reduced costs,
    // statuses or weights changed); false when a weight is zero.
    bool update_entering_candidates(const std::vector<size_t>& indexes);
    size_t candidate_count() const noexcept { return listed_.items.size(); }

private:
    // The weights the scores divide by, by the norms' rule; null when a
    // recomputation they need failed.
    const std::vector<double>* weights();
    scored_list listed_;
    std::vector<uint8_t> marks_;
    std::vector<size_t> all_;
};

template <class Rows>
bool dual_prices::recompute_at(const Rows& rows) {
    if (stale) return true;
    // Each row once: marked on the way, the marks cleared after.
    bool unique = true;
    uint8_t* seen = seen_.data();
    for (const auto k : rows) {
        unique &= !seen[k];
        seen[k] = 1;
    }
    for (const auto k : rows) seen[k] = 0;
    if (!unique) {
        unique_failed(rows.size());
        return false;
    }
    const score_inputs score = score_inputs_now();
    double* sc = scores.data();
    for (const auto k : rows) {
        const double s = score(static_cast<size_t>(k));
        sc[k] = s;
        listed_.set(static_cast<size_t>(k), s > 0.0);
    }
    return true;
}

}  // namespace bh::vorn
