// The dual simplex of the solver: the ratio test with bound flipping and
// the iteration loop.

#include <algorithm>
#include <cmath>
#include <random>

#include "framework/log.h"
#include "lp/vorn/simplex_detail.h"
#include "lp/vorn/simplex_solver.h"

namespace bh::vorn {

using namespace simplex_detail;

// Entering variable of the dual ratio test with bound flipping: boxed
// candidates are flipped in ratio order while the slope of the leaving row
// stays positive, then the largest pivot within the Harris bound enters
// (ties at random when the generator is on). delta is the leaving
// variable's signed distance to the bound it violates; none when no
// candidate is left.
size_t simplex_solver::dual_choose_entering_column2(bool exact, const std::vector<double>& alpha, double delta,
                                                    std::vector<size_t>& flips, const std::vector<uint8_t>& excluded) {
    costs_.compute_reduced_costs();
    const double dtol = costs_.dual_feasibility_tolerance;
    const double s = delta < 0.0 ? 1.0 : -1.0;  // +1 when the leaving value is above its upper bound
    cands_.clear();
    const double piv_tol = exact ? opt_.min_pivot : opt_.ratio_zero;
    const variables_info& info = *info_;
    const double* al = alpha.data();
    const double* d = costs_.values.data();
    const variable_status* status = info.statuses.data();
    const uint8_t* refused = excluded.data();
    // Ratio order (ties by index) matters for the flips only; the Harris
    // bound and the choice are order-free over the candidates left: the
    // bound is the least max(harris, 0) of them (harris >= ratio, so those
    // past the sequential stop cannot lower it), the pivot the largest
    // magnitude within it, the first in ratio order on equal ones.
    auto later = [](const candidate& a, const candidate& b) {
        return a.ratio > b.ratio || (a.ratio == b.ratio && a.j > b.j);
    };
    // The candidates are picked without a branch (the direction tests would
    // mispredict), then their ratios taken; the first candidate in ratio
    // order and the bound over all of them come with the second pass.
    if (picks_.size() < nt_) picks_.resize(nt_);
    size_t* pick = picks_.data();
    size_t picked = 0;
    const status_bits& movable = info.is_movable;
    for (size_t j : alpha_list_) {
        const double aj = s * al[j];
        const variable_status sj = status[j];
        const bool at_upper = sj == variable_status::at_upper;
        const bool direction = (sj == variable_status::free) | (!at_upper & (aj > 0)) | (at_upper & (aj < 0));
        pick[picked] = j;
        picked += !(std::fabs(aj) <= piv_tol) & direction & movable.test(j) & !refused[j];
    }
    size_t first_at = 0;
    double bound_all = inf;
    for (size_t t = 0; t < picked; ++t) {
        const size_t j = pick[t];
        const double aj = s * al[j];
        const double ratio = std::max(0.0, d[j] / aj);
        const double harris = (d[j] + (aj > 0 ? dtol : -dtol)) / aj;
        cands_.push_back({j, ratio, std::fabs(aj), harris});
        if (cands_.size() > 1 && later(cands_[first_at], cands_.back())) first_at = cands_.size() - 1;
        bound_all = std::min(bound_all, std::max(harris, 0.0));
    }
    flips.clear();
    if (cands_.empty()) return none;
    size_t left = cands_.size();  // the candidates left are cands_[0, left)
    const candidate* first = &cands_[first_at];
    double slope = std::fabs(delta);
    const auto flippable = [&](const candidate& c) {
        const size_t j = c.j;
        // A NaN slope flips, as it fails the stop test.
        return std::isfinite(lo()[j]) && std::isfinite(up()[j]) && !(slope - c.magnitude * (up()[j] - lo()[j]) <= 0.0);
    };
    double bound = bound_all;
    if (flippable(*first)) {
        // Popped candidates collect at the back of cands_ in ratio order
        // from the end; the last one popped and not flipped stays in.
        std::make_heap(cands_.begin(), cands_.end(), later);
        while (left > 0) {
            std::pop_heap(cands_.begin(), cands_.begin() + static_cast<std::ptrdiff_t>(left), later);
            const candidate& c = cands_[left - 1];
            if (!flippable(c)) break;
            slope -= c.magnitude * (up()[c.j] - lo()[c.j]);
            flips.push_back(c.j);
            --left;
        }
        if (left == 0) return none;
        bound = inf;
        for (size_t k = 0; k < left; ++k) bound = std::min(bound, std::max(cands_[k].harris, 0.0));
    }
    double mag = -1.0;
    size_t best = none;
    ties_.clear();
    for (size_t k = 0; k < left; ++k) {
        const candidate& c = cands_[k];
        if (c.ratio > bound) continue;
        if (c.magnitude > mag) {
            mag = c.magnitude;
            best = k;
            ties_.assign(1, k);
        } else if (c.magnitude == mag) {
            ties_.push_back(k);
            if (later(cands_[best], c)) best = k;
        }
    }
    if (best == none) return none;
    size_t q = cands_[best].j;
    if (ties_.size() > 1 && opt_.use_random_generator) {
        std::sort(ties_.begin(), ties_.end(), [&](size_t a, size_t b) { return later(cands_[b], cands_[a]); });
        q = cands_[ties_[random_->index_below(ties_.size())]].j;
    }
    return q;
}

simplex_solver::loop_end simplex_solver::dual_minimize() {
    print_iteration(false, none, none, "", true);
    iterations_ = 0;
    const bool dse = rule_ == pricing_rule_kind::steepest_edge;
    const double ptol = opt_.primal_tol;
    dual_prices_.stale = true;  // bounds and values may have changed since the last run
    values_.changes.clear();
    bool fresh = basis_.get_update_count() == 0;
    int reason = 0;
    loop_end why = loop_end::done;
    for (;;) {
        if (limits_hit(why)) return why;
        if (basis_.get_update_count() >= opt_.refactor_period || !basis_.is_valid() ||
            (dse && dual_norms_.stale && basis_.get_update_count() != 0)) {
            if (!refactorize()) {
                BH_LOG(logs::error, unit, "Dual: basis refactorization failed at iteration <%zd>",
                       static_cast<size_t>(iterations_));
                return loop_end::failure;
            }
            if (repaired_columns_)
                BH_LOG(logs::warning, unit,
                       "Dual: repaired singular basis at iteration <%zd> (substituted %zd logical column(s)).",
                       static_cast<size_t>(iterations_), repaired_columns_);
            costs_.invalidate();
            costs_.compute_reduced_costs();
            costs_.shift_dual_infeasibilities(costs_.dual_feasibility_tolerance, true);
            flip_boxed_by_reduced_costs(costs_.dual_feasibility_tolerance);
            values_.recompute_for_basic_variables(cols_, basis_);
            dual_prices_.stale = true;
            print_iteration(false, none, none, reason_text(reason), false);
            reason = 0;
        }
        // The positions whose values or weights the last step changed.
        if (values_.changes.all) dual_prices_.stale = true;
        else dual_prices_.recompute_at(values_.changes.list);
        values_.changes.clear();
        const size_t r = dual_prices_.choose_leaving();
        if (r == none) {
            if (!fresh) {
                BH_LOG(logs::info, unit, "Dual optimal reached, double checking.");
                basis_.invalidate();
                reason = 6;
                fresh = true;
                continue;
            }
            status_ = simplex_status::optimal;
            return loop_end::done;
        }
        if (r != excluded_row_) {
            for (size_t j : excluded_list_) excluded_[j] = 0;
            excluded_list_.clear();
            excluded_row_ = r;
        }
        const size_t p = basis_.head[r];
        const bool to_upper = values_.x[p] > up()[p];
        const double target = to_upper ? up()[p] : lo()[p];
        const double s = to_upper ? 1.0 : -1.0;
        double delta = values_.x[p] - target;

        std::fill(rho_.begin(), rho_.end(), 0.0);
        rho_[r] = 1.0;
        basis_.btran_unit(rho_.data(), r);
        compute_update_row(rho_.data());
        if (dse) {
            dual_norms_.squared_norms[r] = dual_edge_norms::row_weight(rho_.data(), update_rows_.rho_nonzeros());
            one_[0] = r;
            dual_prices_.recompute_at(one_);
        }

        const variables_info& info = *info_;
        size_t q = dual_choose_entering_column2(fresh, alpha_, -delta, flips_, excluded_);
        // The row proves infeasibility only when the nonbasic variables
        // together cannot move x_p back to its bound; candidates too small
        // for the pivot tolerance may still do it.
        double reach = 0.0;
        if (q == none && fresh && excluded_list_.empty()) {
            for (size_t j : alpha_list_) {
                if (!info.is_movable.test(j) || reach == inf) continue;
                const double aj = s * alpha_[j];
                if (std::fabs(aj) <= 1e-11) continue;
                const bool at_upper = info.statuses[j] == variable_status::at_upper;
                if (info.statuses[j] == variable_status::free) reach = inf;
                else if ((!at_upper && aj > 0) || (at_upper && aj < 0)) reach += std::fabs(aj) * (up()[j] - lo()[j]);
            }
            // Flipping every candidate left only a rounding remainder of the
            // slope: with that remainder taken off, the last one enters.
            const double margin = ptol * (1.0 + std::fabs(delta));
            if (reach >= std::fabs(delta) - ptol && std::fabs(delta) > 2.0 * margin)
                q = dual_choose_entering_column2(fresh, alpha_, -(delta - std::copysign(margin, delta)), flips_,
                                                 excluded_);
        }
        if (q == none) {
            if (!fresh) {
                basis_.invalidate();
                reason = 6;
                fresh = true;
                continue;
            }
            if (!excluded_list_.empty()) {
                BH_LOG(logs::error, unit,
                       "Dual: no numerically safe pivot for the chosen leaving variable at iteration <%zd> (all "
                       "candidates < %e).",
                       static_cast<size_t>(iterations_), opt_.min_pivot);
                return loop_end::failure;
            }
            if (reach >= std::fabs(delta) - ptol) {
                BH_LOG(logs::info, unit,
                       "Dual: infeasibility not proven at iteration <%zd>; finishing with the primal simplex.",
                       static_cast<size_t>(iterations_));
                dual_gave_up_ = true;
                return loop_end::done;
            }
            status_ = simplex_status::dual_unbounded;
            return loop_end::done;
        }

        // A small row pivot is taken only with exact reduced costs.
        const double a_row = alpha_[q];
        if (!fresh && std::fabs(a_row) < opt_.dual_small_pivot) {
            basis_.invalidate();
            reason = 1;
            fresh = true;
            continue;
        }
        // Entering column.
        std::fill(col_.begin(), col_.end(), 0.0);
        load_column(q, col_.data());
        basis_.ftran(col_.data(), true);
        col_nonzeros_.scan(col_.data(), m_);
        const double b_col = col_[r];
        if (std::fabs(b_col) < opt_.min_pivot ||
            std::fabs(a_row - b_col) > (std::min(std::fabs(a_row), std::fabs(b_col)) + 1.0) * 1e-6) {
            if (!fresh) {
                if (std::fabs(b_col) >= opt_.min_pivot)
                    BH_LOG(logs::info, unit,
                           "Dual: pivot estimates disagree (btran %e vs ftran %e, rel %e); refactorizing.", a_row,
                           b_col, std::fabs(a_row - b_col) / std::max({1.0, std::fabs(b_col), std::fabs(a_row)}));
                basis_.invalidate();
                reason = 1;
                fresh = true;
                continue;
            }
            // A fresh factorisation that still disagrees with the row is
            // inaccurate itself: later ones pivot more stably.
            if (raise_lu_threshold()) {
                basis_.invalidate();
                reason = 1;
                continue;
            }
            if (std::fabs(b_col) < opt_.min_pivot) {
                BH_LOG(logs::info, unit, "Dual: excluding unsafe entering col %zd (|alpha| = %e < %e); re-selecting.",
                       q, std::fabs(b_col), opt_.min_pivot);
                excluded_[q] = 1;
                excluded_list_.push_back(q);
                continue;
            }
        }
        if (!fresh && !drift_check_off_) {
            const bool was_stale = costs_.stale;
            costs_.get_precision_reduced_cost(q, col_.data(), col_nonzeros_);
            if (costs_.stale && !was_stale) {
                // Drift that comes back within a few pivots of every
                // refactorisation: the check is only making the dual cycle.
                drift_run_ = iterations_ - drift_iteration_ <= 5 ? drift_run_ + 1 : 0;
                drift_iteration_ = iterations_;
                if (drift_run_ >= 10) {
                    drift_check_off_ = true;
                    BH_LOG(logs::info, unit,
                           "Dual: reduced-cost drift after every refactorization at iteration <%zd>; the drift check "
                           "is off for the rest of the solve.",
                           static_cast<size_t>(iterations_));
                }
                basis_.invalidate();
                reason = 4;
                fresh = true;
                continue;
            }
        }
        fresh = false;
        // A small cost shift keeps every dual step positive.
        {
            const double aq = s * alpha_[q];
            const double l_min = costs_.degenerate_step_factor * costs_.dual_feasibility_tolerance;
            if (opt_.entering_shift && aq > 0.0 && costs_.values[q] < l_min)
                costs_.shift_cost(q, l_min - costs_.values[q]);
            else if (opt_.entering_shift && aq < 0.0 && costs_.values[q] > -l_min)
                costs_.shift_cost(q, -l_min - costs_.values[q]);
        }
        const double theta_d = costs_.values[q] / (s * alpha_[q]);
        // Long runs of dual steps that gain next to nothing relative to the
        // objective (the entering shift keeps every step positive but tiny):
        // perturb the costs once.
        const double gain = theta_d * std::fabs(delta);
        if (gain <= 1e-12 || gain <= 1e-9 * (1.0 + std::fabs(objective_value()))) {
            if (++stalled_ >= 300 && perturb_rounds_ < 10) {
                perturb_costs();
                stalled_ = 0;
            }
        } else {
            stalled_ = 0;
        }

        // Bound flips.
        if (!flips_.empty()) {
            std::fill(flip_rhs_.begin(), flip_rhs_.end(), 0.0);
            for (size_t j : flips_) {
                const double was = values_.x[j];
                make_non_basic(j, info_->statuses[j] == variable_status::at_lower ? variable_status::at_upper
                                                                                  : variable_status::at_lower);
                const double dx = values_.x[j] - was;
                if (j < n_) {
                    for (size_t e = a_start_[j]; e < a_start_[j + 1]; ++e) flip_rhs_[a_row_[e]] -= a_val_[e] * dx;
                } else {
                    flip_rhs_[j - n_] -= dx;
                }
            }
            basis_.ftran(flip_rhs_.data());
            values_.add_to_basic(flip_rhs_.data(), basis_);
            delta = values_.x[p] - target;
        }
        costs_.update_before_basis_pivot(q, r, col_, alpha_, alpha_list_);
        if (dse && !dual_norms_.stale) dual_norms_.update_after_pivot(r, col_.data(), col_nonzeros_, rho_.data(), basis_);
        values_.update_on_pivoting(col_.data(), col_nonzeros_, q, delta / b_col, basis_);
        if (!update_and_pivot(q, r, target, alpha_[q], true)) return loop_end::failure;
        make_non_basic(p, info_->statuses[p]);
        ++iterations_;
        ++total_iterations_;
        print_iteration(false, p, q, "", false);
    }
}

}  // namespace bh::vorn
