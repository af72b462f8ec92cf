// The primal simplex of the solver: the phase-one costs, the two leaving-row
// choices and the iteration loop.

#include <algorithm>
#include <cmath>

#include "framework/log.h"
#include "lp/vorn/simplex_detail.h"
#include "lp/vorn/simplex_solver.h"

namespace bh::vorn {

using namespace simplex_detail;

// The entering variable's distance to its other bound in the direction its
// reduced cost asks for (it decreases when d_q > 0).
double simplex_solver::entering_range(size_t q, double d_q) const {
    const double range = d_q > 0.0 ? values_.x[q] - lo()[q] : up()[q] - values_.x[q];
    if (!(range > 0.0))
        BH_LOG(logs::error, unit, "Ratio for entering variable (%f) should be more than zero!", range);
    return range;
}

// Long-step test of phase one over the breakpoints of the sum of
// infeasibilities: in ratio order while the slope |d_q| stays positive, the
// largest pivot so far leaves.
primal_leaving_result simplex_solver::primal_one_phase_choose_leaving_variable_row(size_t q, double d_q,
                                                                                  const std::vector<double>& t,
                                                                                  const std::vector<size_t>& nz) {
    const double eps = opt_.primal_tol;
    const double range = entering_range(q, d_q);
    cands_.clear();
    for (const size_t i : nz) {
        if (std::fabs(t[i]) <= zero_eps) continue;
        const double s = d_q > 0.0 ? t[i] : -t[i];  // rate of change of the basic value
        const size_t p = basis_.head[i];
        const double x = values_.x[p];
        // The first breakpoint on the way: a value below its lower bound that
        // rises meets lower - eps first, one above its upper bound that falls
        // meets upper + eps first.
        const double to_lower = (lo()[p] - eps - x) / s, to_upper = (up()[p] + eps - x) / s;
        const bool lower_first = s > 0.0;
        const double first = lower_first ? to_lower : to_upper, second = lower_first ? to_upper : to_lower;
        const double first_bound = lower_first ? lo()[p] : up()[p], second_bound = lower_first ? up()[p] : lo()[p];
        if (first >= 0.0 && first < range) cands_.push_back({i, first, std::fabs(t[i]), first_bound});
        else if (second >= 0.0 && second < range) cands_.push_back({i, second, std::fabs(t[i]), second_bound});
    }
    primal_leaving_result res;
    res.step = range;
    if (cands_.empty()) {
        res.refactor = basis_.get_update_count() != 0;
        return res;
    }
    // Heap top: smallest ratio, then larger pivot, then smaller position.
    auto later = [](const candidate& a, const candidate& b) {
        if (a.ratio != b.ratio) return a.ratio > b.ratio;
        if (a.magnitude != b.magnitude) return a.magnitude < b.magnitude;
        return a.j > b.j;
    };
    std::make_heap(cands_.begin(), cands_.end(), later);
    double best = 0.0, slope = std::fabs(d_q);
    size_t end = cands_.size();
    while (end > 0 && slope > 0.0) {
        std::pop_heap(cands_.begin(), cands_.begin() + static_cast<std::ptrdiff_t>(end), later);
        const candidate& c = cands_[--end];
        if (c.magnitude > best) {
            best = c.magnitude;
            res.row = c.j;
            res.step = c.ratio;
            res.target = c.harris;
        }
        slope -= c.magnitude;
    }
    return res;
}

// Harris two-pass test of phase two: the bound is the smallest ratio to a
// bound widened by the primal tolerance, and the largest pivot within it
// leaves. A small pivot with updates pending asks for a refactorisation.
primal_leaving_result simplex_solver::primal_two_phase_choose_leaving_variable_row(size_t q, double d_q,
                                                                                  const std::vector<double>& t,
                                                                                  const std::vector<size_t>& nz) {
    const double ptol = opt_.primal_tol;
    const double dir = d_q < 0.0 ? 1.0 : -1.0;
    const double range = entering_range(q, d_q);
    const double piv_tol = primal_fresh_ ? opt_.min_pivot : opt_.ratio_zero;
    primal_leaving_result res;
    res.step = range;
    double bound = range;
    for (const size_t k : nz) {
        const double g = dir * t[k];  // x of position k falls at rate g
        if (std::fabs(g) <= piv_tol) continue;
        const size_t j = basis_.head[k];
        const double l = lo()[j], u = up()[j];
        if (g > 0 && std::isfinite(l)) bound = std::min(bound, (values_.x[j] - l + ptol) / g);
        else if (g < 0 && std::isfinite(u)) bound = std::min(bound, (u + ptol - values_.x[j]) / -g);
    }
    if (range <= bound) return res;  // bound flip, or an infinite step
    double mag = 0.0;
    for (const size_t k : nz) {
        const double g = dir * t[k];
        if (std::fabs(g) <= piv_tol) continue;
        const size_t j = basis_.head[k];
        const double l = lo()[j], u = up()[j];
        double ratio, target;
        if (g > 0 && std::isfinite(l)) {
            ratio = (values_.x[j] - l) / g;
            target = l;
        } else if (g < 0 && std::isfinite(u)) {
            ratio = (u - values_.x[j]) / -g;
            target = u;
        } else {
            continue;
        }
        if (ratio > bound || !(std::fabs(g) > mag)) continue;
        mag = std::fabs(g);
        res.row = k;
        res.step = std::max(ratio, 0.0);
        res.target = target;
    }
    if (res.row == none) {
        BH_LOG(logs::error, unit, "Leaving row should not be invalid!");
    } else if (mag < opt_.min_pivot && !primal_fresh_) {
        BH_LOG(logs::info, unit, "Refactorizing to avoid small pivot.");
        res.refactor = true;
    }
    return res;
}

// Phase-one costs of the variables at the listed basis positions: +1 above
// the upper bound, -1 below the lower one, else 0. True when any changed.
bool simplex_solver::set_phase_one_costs(const std::vector<size_t>& positions) {
    const double eps = opt_.primal_tol;
    bool changed = false;
    for (size_t i : positions) {
        const size_t p = basis_.head[i];
        const double x = values_.x[p];
        const double c = x - up()[p] > eps ? 1.0 : lo()[p] - x > eps ? -1.0 : 0.0;
        changed |= costs_.costs[p] != c;
        costs_.costs[p] = c;
    }
    return changed;
}

// d_j = c_j - a_j^T y with B^T y = c_B for the nonbasic non-fixed variables
// (phase one: c_j = 0 off the basis).
void simplex_solver::compute_primal_reduced_costs(bool phase_one) {
    for (size_t k = 0; k < m_; ++k) costs_.duals[k] = costs_.costs[basis_.head[k]];
    basis_.btran(costs_.duals.data());
    for (size_t j = 0; j < nt_; ++j) {
        if (!info_->is_movable.test(j)) continue;
        if (phase_one) costs_.costs[j] = 0.0;
        double dj = costs_.costs[j];
        if (j < n_) {
            for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) dj -= a_val_[e] * costs_.duals[a_row_[e]];
        } else {
            dj -= costs_.duals[j - n_];
        }
        costs_.values[j] = dj;
    }
}

simplex_solver::loop_end simplex_solver::primal_minimize(bool phase_one) {
    print_iteration(true, none, none, "", true);
    iterations_ = 0;
    const bool steep = rule_ == pricing_rule_kind::steepest_edge;
    const bool devex = rule_ == pricing_rule_kind::devex;
    const double dtol = opt_.dual_tol;
    bool& fresh = primal_fresh_;  // read by the ratio test of phase two
    fresh = basis_.get_update_count() == 0;
    loop_end why = loop_end::done;
    primal_prices_.dual_feasibility_tolerance = dtol;
    primal_norms_.devex_reset_period = opt_.devex_reset_period;
    primal_norms_.init_devex_col_norms = opt_.init_devex_col_norms;
    primal_norms_.reset_devex(cols_);
    // Phase one minimises the sum of infeasibilities: the objective is put
    // aside and the basic variables get the costs of their infeasibility.
    struct restore_costs {
        reduced_costs& costs;
        std::vector<double> saved;
        bool on;
        ~restore_costs() {
            if (on) costs.costs.swap(saved);
        }
    } keep{costs_, {}, phase_one};
    if (phase_one) {
        keep.saved.assign(nt_, 0.0);
        costs_.costs.swap(keep.saved);
        if (all_positions_.size() != m_) {
            all_positions_.resize(m_);
            for (size_t k = 0; k < m_; ++k) all_positions_[k] = k;
        }
    }
    bool steep_stale = steep;
    int reason = 0;
    // The reduced costs are computed afresh after a refactorisation or a
    // change of the phase-one costs, and updated along the pivot row between.
    bool costs_stale = true;
    // Basic values recomputed since the last phase-one cost rule: all
    // positions are checked; otherwise those the last step moved (the
    // nonzeros of the entering column, still in col_nz_).
    bool values_fresh = true;
    for (;;) {
        if (limits_hit(why)) return why;
        if (basis_.get_update_count() >= opt_.refactor_period || !basis_.is_valid() ||
            (steep_stale && basis_.get_update_count() != 0)) {
            if (!refactorize()) {
                BH_LOG(logs::error, unit, "Primal: basis refactorization failed at iteration <%zd>",
                       static_cast<size_t>(iterations_));
                return loop_end::failure;
            }
            correct_errors_on_variable_values();
            costs_stale = true;
            values_fresh = true;
            if (steep_stale && reason == 0) reason = 3;
            print_iteration(true, none, none, reason_text(reason), false);
            reason = 0;
        }
        if (steep_stale) {
            if (!primal_norms_.compute_edge_squared_norms(cols_, basis_, lo(), up(),
                                                          [&] { return limits_hit(why); }))
                return why;
            steep_stale = false;
        }
        // Costs of this iteration and the duals.
        if (phase_one) {
            costs_stale |= set_phase_one_costs(values_fresh ? all_positions_ : col_nz_);
            values_fresh = false;
            bool infeasible = false;
            for (size_t k = 0; k < m_ && !infeasible; ++k) infeasible = costs_.costs[basis_.head[k]] != 0.0;
            if (!infeasible) {
                if (!fresh) {
                    basis_.invalidate();
                    fresh = true;
                    reason = 6;
                    continue;
                }
                status_ = simplex_status::primal_feasible;
                return loop_end::done;
            }
        }
        if (costs_stale) {
            compute_primal_reduced_costs(phase_one);
            primal_prices_.invalidate_candidates();
            costs_stale = false;
        }
        const size_t q = primal_prices_.choose_entering_listed(
            costs_.values, values_.x, lo(), up(), info_->is_movable,
            steep ? &primal_norms_.steepest_edge_weights : devex ? &primal_norms_.devex_weights : nullptr);
        if (q == none) {
            if (!fresh) {
                BH_LOG(logs::info, unit, "Primal optimal reached, double checking.");
                basis_.invalidate();
                fresh = true;
                reason = 6;
                continue;
            }
            if (phase_one) {
                BH_LOG(logs::info, unit, "Infeasible problem! infeasibility = %f", sum_infeasibilities());
                status_ = simplex_status::primal_infeasible;
            } else {
                status_ = simplex_status::optimal;
            }
            return loop_end::done;
        }
        const double dir = costs_.values[q] < 0.0 ? 1.0 : -1.0;
        std::fill(col_.begin(), col_.end(), 0.0);
        load_column(q, col_.data());
        basis_.ftran(col_.data(), true);
        col_nz_.clear();
        for (size_t k = 0; k < m_; ++k)
            if (col_[k] != 0.0) col_nz_.push_back(k);
        if (steep) {
            // The entering weight is checked against its exact value.
            double exact = 1.0;
            for (const size_t k : col_nz_) exact += col_[k] * col_[k];
            const double old = primal_norms_.steepest_edge_weights[q];
            primal_norms_.steepest_edge_weights[q] = exact;
            if (std::fabs((std::sqrt(exact) - std::sqrt(old)) / std::sqrt(exact)) > opt_.norm_recompute_threshold) {
                steep_stale = true;
                reason = 3;
                continue;
            }
            if (old < 0.25 * exact) continue;
        }
        if (!fresh) {
            // The updated d_q against its value from the entering column.
            bool drifted = false;
            costs_.get_precision_reduced_cost(q, col_.data(), basis_, drifted);
            if (drifted) {
                basis_.invalidate();
                fresh = true;
                reason = 4;
                continue;
            }
        }
        const double d_q = costs_.values[q];
        const primal_leaving_result res = phase_one ? primal_one_phase_choose_leaving_variable_row(q, d_q, col_, col_nz_)
                                                    : primal_two_phase_choose_leaving_variable_row(q, d_q, col_, col_nz_);
        if (res.refactor) {
            basis_.invalidate();
            fresh = true;
            reason = 1;
            continue;
        }
        if (std::isinf(res.step)) {
            if (res.step < 0.0) BH_LOG(logs::error, unit, "Step_length (%f) cannot be negative!", res.step);
            if (!fresh) {
                BH_LOG(logs::info, unit, "Infinite step length, double checking...");
                basis_.invalidate();
                fresh = true;
                reason = 6;
                continue;
            }
            if (phase_one) {
                BH_LOG(logs::warning, unit, "Unbounded feasibility problem!?");
                status_ = simplex_status::abnormal;
            } else {
                status_ = simplex_status::primal_unbounded;
            }
            return loop_end::done;
        }
        const size_t r = res.row;
        const double target = res.target;
        // Phase one puts the leaving variable exactly on its target.
        const double step =
            phase_one && r != none ? (values_.x[basis_.head[r]] - target) / col_[r] : dir * res.step;
        fresh = false;
        values_.update_on_pivoting(col_.data(), q, step, basis_);
        if (r == none) {
            if (step != 0.0) make_non_basic(q, step > 0.0 ? variable_status::at_upper : variable_status::at_lower);
            ++iterations_;
            ++total_iterations_;
            print_iteration(true, none, q, "", false);
            continue;
        }
        const size_t p = basis_.head[r];
        std::fill(rho_.begin(), rho_.end(), 0.0);
        rho_[r] = 1.0;
        basis_.btran_unit(rho_.data(), r);
        compute_update_row(rho_.data());
        {
            // d_j -= theta_d alpha_j with theta_d = d_q / alpha_q; the leaving
            // variable's phase-one cost drops to 0 as it turns nonbasic.
            const double theta_d = d_q / (alpha_[q] != 0.0 ? alpha_[q] : col_[r]);
            costs_.update_after_pivot(theta_d, alpha_, alpha_list_, basis_, q, p,
                                      -theta_d - (phase_one ? costs_.costs[p] : 0.0));
        }
        if (steep || devex) {
            if (steep)
                primal_norms_.update_steepest_edge(r, p, q, cols_, basis_, col_.data(), alpha_, alpha_list_, lo(), up());
            else
                primal_norms_.update_devex(r, p, q, cols_, basis_, col_.data(), alpha_, alpha_list_);
        }
        if (!update_and_pivot(q, r, target, alpha_[q], true)) return loop_end::failure;
        if (phase_one) costs_.costs[p] = 0.0;
        // The reduced costs moved along the update row, and p left the basis.
        primal_prices_.update_entering_candidates(alpha_list_, costs_.values, values_.x, lo(), up(), info_->is_movable);
        primal_prices_.add_candidate(p, costs_.values, values_.x, lo(), up(), info_->is_movable);
        ++iterations_;
        ++total_iterations_;
        print_iteration(true, p, q, "", false);
    }
}

}  // namespace bh::vorn
