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
        // The breakpoint at lower - eps when the value reaches it within the
        // entering range, else the one at upper + eps.
        const double to_lower = (lo()[p] - eps - x) / s, to_upper = (up()[p] + eps - x) / s;
        if (to_lower >= 0.0 && to_lower < range) cands_.push_back({i, to_lower, std::fabs(t[i]), lo()[p]});
        else if (to_upper >= 0.0 && to_upper < range) cands_.push_back({i, to_upper, std::fabs(t[i]), up()[p]});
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

// Harris two-pass test of phase two. Pass one bounds the step by the
// smallest ratio to a bound widened by H = tolerance x harris ratio (at
// least mu / |t_i| with mu = tolerance x ministep factor); pass two takes the
// largest pivot within that bound. A step that is not positive becomes the
// minimum step mu / P of a degenerate pivot; a pivot small against the
// column asks for a refactorisation while updates are pending.
primal_leaving_result simplex_solver::primal_two_phase_choose_leaving_variable_row(size_t q, double d_q,
                                                                                  const std::vector<double>& t,
                                                                                  const std::vector<size_t>& nz) {
    const double eps = opt_.primal_tol;
    const double harris = eps * opt_.harris_ratio, mu = eps * opt_.ministep;
    const bool updates = basis_.get_update_count() != 0;
    const double range = entering_range(q, d_q);
    const bool decreasing = d_q > 0.0;
    primal_leaving_result res;
    res.step = range;
    double bound = range, largest = 0.0;
    // The bound the rows whose |t_k| lies between the zero threshold and
    // the pivot tolerance would set, had they been taken.
    double small_bound = inf;
    // Pass one over the rows whose |t_k| exceeds the pivot tolerance.
    auto pass_one = [&](double piv_tol) {
        bound = range;
        cands_.clear();
        for (const size_t k : nz) {
            const double tk = t[k], a = std::fabs(tk);
            largest = std::max(largest, a);
            const bool small = !(a > piv_tol);
            if (small && !(a > opt_.ratio_zero)) continue;
            const size_t j = basis_.head[k];
            const double x = values_.x[j];
            // x_j rises with t_k when q decreases, falls otherwise.
            const double ratio = decreasing ? (tk > 0.0 ? (up()[j] - x) / tk : (lo()[j] - x) / tk)
                                            : (tk > 0.0 ? (x - lo()[j]) / tk : (x - up()[j]) / tk);
            if (small) {
                small_bound = std::min(small_bound, std::max(ratio + harris / a, mu / a));
                continue;
            }
            if (!(ratio <= bound)) continue;  // also an infinite bound
            cands_.push_back({k, ratio, a, 0.0});
            bound = std::min(bound, std::max(ratio + harris / a, mu / a));
        }
    };
    pass_one(updates ? opt_.ratio_zero : opt_.min_pivot);
    // Rows whose pivots are only below the minimum acceptable one still
    // move: an infinite step past them is no proof of unboundedness, and a
    // longer step than they allow breaks their bounds (a logical of range
    // 1e8 moves basic values by 1e8 x 1e-8). Those rows block then.
    bool below_minimum = false;
    if (small_bound < bound && !updates && opt_.min_pivot > opt_.ratio_zero) {
        pass_one(opt_.ratio_zero);
        below_minimum = true;
    }
    if (range <= bound) return res;  // a bound flip, or an infinite step
    size_t h = none;
    double theta = range, best = 0.0;
    ties_.clear();
    for (const candidate& c : cands_) {
        if (c.ratio > bound) continue;
        if (c.magnitude > best) {
            h = c.j;
            theta = c.ratio;
            best = c.magnitude;
            ties_.clear();
        } else if (c.magnitude == best) {
            if (c.ratio == theta) {
                ties_.push_back(c.j);
            } else if ((theta >= 0.0 && c.ratio >= 0.0 && c.ratio < theta) || (theta < 0.0 && c.ratio > theta)) {
                h = c.j;
                theta = c.ratio;
                ties_.clear();
            }
        }
    }
    if (h == none) {
        BH_LOG(logs::error, unit, "Leaving row should not be invalid!");
        return res;
    }
    if (!ties_.empty()) {
        ties_.push_back(h);
        h = opt_.use_random_generator ? ties_[random_->index_below(ties_.size())]
                                      : *std::min_element(ties_.begin(), ties_.end());
    }
    if (!(theta > 0.0)) theta = mu / best;
    res.row = h;
    res.step = theta;
    if (below_minimum || largest * opt_.primal_small_pivot > best) {
        if (updates) {
            BH_LOG(logs::info, unit, "Refactorizing to avoid small pivot.");
            res.refactor = true;
            return res;
        }
        BH_LOG(logs::info, unit, "Couldn't avoid small pivot.");
        if (std::fabs(t[h]) < opt_.min_pivot)
            BH_LOG(logs::error, unit, "Direction coefficient for leaving row below minimum acceptable pivot!");
    }
    const size_t p = basis_.head[h];
    res.target = decreasing == (t[h] > 0.0) ? up()[p] : lo()[p];
    return res;
}

// Phase one without a candidate on a fresh basis: the sum of the
// infeasibilities is at least its linear bound from the phase-one costs,
// sum c_p (x_p - bound_p) + sum d_j (x_j' - x_j) at its smallest over the
// nonbasic ranges; infeasibility is proven when that stays above the
// tolerance. Reduced costs of rounding size are taken as 0.
bool simplex_solver::phase_one_infeasibility_proven() {
    // size: the magnitudes the bound is computed from; on a model with huge
    // values the bound must pass their rounding too.
    double bound = 0.0, size = 0.0;
    for (size_t k = 0; k < m_; ++k) {
        const size_t p = basis_.head[k];
        const double c = costs_.objective[p];
        if (c > 0.0) bound += values_.x[p] - up()[p];
        else if (c < 0.0) bound += lo()[p] - values_.x[p];
        if (c != 0.0) size += std::fabs(values_.x[p]) + std::fabs(c > 0.0 ? up()[p] : lo()[p]);
    }
    for (size_t j = 0; j < nt_; ++j) {
        if (!info_->is_movable.test(j)) continue;
        const double d = costs_.values[j];
        if (std::fabs(d) <= 1e-14) continue;
        if (d < 0.0 && info_->can_increase.test(j)) bound += d * (up()[j] - values_.x[j]);
        else if (d > 0.0 && info_->can_decrease.test(j)) bound -= d * (values_.x[j] - lo()[j]);
        size += std::fabs(d) * (std::fabs(values_.x[j]) + std::fabs(d < 0.0 ? up()[j] : lo()[j]));
    }
    return bound > opt_.primal_tol + (huge_model_ ? 1e-9 * size : 0.0);
}

bool simplex_solver::feasibility_lost() const {
    for (size_t k = 0; k < m_; ++k) {
        const size_t j = basis_.head[k];
        const double x = values_.x[j], off = std::max(lo()[j] - x, x - up()[j]);
        if (!(off <= 1e3 * opt_.primal_tol + 1e-6 * std::fabs(x))) return true;
    }
    return false;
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
        changed |= costs_.objective[p] != c;
        costs_.objective[p] = c;
    }
    return changed;
}

simplex_solver::loop_end simplex_solver::primal_minimize(bool phase_one) {
    print_iteration(true, none, none, "", true);
    iterations_ = 0;
    bool steep = rule_ == pricing_rule_kind::steepest_edge;
    // A phase one whose degenerate pivots go round goes on with another
    // pricing rule; the given one is put back at the end.
    struct restore_rule {
        simplex_solver& solver;
        const pricing_rule_kind given;
        ~restore_rule() {
            if (solver.rule_ != given) solver.set_pricing_rule(given);
        }
    } keep_rule{*this, rule_};
    // A refactorisation before the next iteration that follows an update
    // (with forced_refactor_stays: before every one, to the end of the call).
    bool forced = false;
    // The reduced costs exact on a basis without updates.
    auto fresh = [&] { return basis_.get_update_count() == 0 && costs_.exact && !costs_.stale; };
    loop_end why = loop_end::done;
    primal_prices_.stale = true;
    // The weights describe the basis the last primal run left; another
    // method may have moved it since.
    if (steep) primal_norms_.mark_stale();
    held_.clear();
    // Phase one minimises the sum of infeasibilities: the objective is put
    // aside and the basic variables get the costs of their infeasibility.
    struct restore_costs {
        reduced_costs& costs;
        std::vector<double> saved;
        bool on;
        ~restore_costs() {
            if (!on) return;
            costs.objective.swap(saved);
            costs.mark_costs_changed();
        }
    } keep{costs_, {}, phase_one};
    // Times the dual tolerance was lowered for want of a proof of
    // infeasibility; the tolerance is put back at the end.
    int lowered = 0;
    struct restore_tolerance {
        reduced_costs& costs;
        double saved;
        const int& lowered;
        ~restore_tolerance() {
            if (lowered) costs.dual_feasibility_tolerance = saved;
        }
    } keep_tolerance{costs_, costs_.dual_feasibility_tolerance, lowered};
    if (phase_one) {
        keep.saved.assign(nt_, 0.0);
        costs_.objective.swap(keep.saved);
        costs_.mark_costs_changed();
        if (all_positions_.size() != m_) {
            all_positions_.resize(m_);
            for (size_t k = 0; k < m_; ++k) all_positions_[k] = k;
        }
    }
    refactor_reason reason = refactor_reason::none;
    // The reduced costs are computed afresh after a refactorisation or a
    // change of the phase-one costs, and updated along the pivot row between.
    bool costs_stale = true;
    // Basic values recomputed since the last phase-one cost rule: all
    // positions are checked; otherwise those the last step moved (the
    // nonzeros of the entering column, still in col_nz_).
    bool values_fresh = true;
    at_repairs_.clear();
    repair_returns_ = 0;
    loop_vertices_.clear();
    for (;;) {
        if (limits_hit(why)) return why;
        const bool steep_stale = steep && primal_norms_.steepest_edge_stale;
        const bool pending = basis_.get_update_count() != 0;
        if (basis_.get_update_count() >= opt_.refactor_period || !basis_.is_valid() ||
            (pending && (forced || costs_.refactor_requested || steep_stale))) {
            if (!forced && reason == refactor_reason::none)
                reason = costs_.refactor_requested ? refactor_reason::reduced_costs
                         : steep_stale             ? refactor_reason::norm
                                                   : reason;
            bool factored = refactorize();
            if (factored) correct_errors_on_variable_values();
            if (factored && repaired_columns_)
                factored = !repairs_go_round(phase_one ? sum_infeasibilities() : working_objective());
            if (!factored) {
                BH_LOG(logs::error, unit, "Primal: basis refactorization failed at iteration <%zd>",
                       static_cast<size_t>(iterations_));
                return loop_end::failure;
            }
            if (visit_vertex(loop_vertices_, iterations_) >= 3) {
                if (phase_one && rule_ == keep_rule.given) {
                    const pricing_rule_kind other =
                        rule_ == pricing_rule_kind::dantzig ? pricing_rule_kind::devex : pricing_rule_kind::dantzig;
                    BH_LOG(logs::info, unit,
                           "Primal: no progress at iteration <%zd> (a basis met for the third time); phase one goes "
                           "on with the %s rule.",
                           static_cast<size_t>(iterations_), other == pricing_rule_kind::dantzig ? "dantzig" : "devex");
                    set_pricing_rule(other);
                    steep = false;
                    held_.clear();
                    loop_vertices_.clear();
                    primal_prices_.stale = true;
                } else if (phase_one) {
                    // Neither a feasible point nor a proof: the other ways,
                    // then the exact decision (see do_solve and solve).
                    BH_LOG(logs::warning, unit,
                           "Primal: no progress at iteration <%zd> (a basis met for the third time): phase one ends "
                           "undecided.",
                           static_cast<size_t>(iterations_));
                    phase_one_undecided_ = true;
                    status_ = simplex_status::abnormal;
                    return loop_end::done;
                } else {
                    BH_LOG(logs::warning, unit,
                           "Primal: no progress at iteration <%zd> (a basis met for the third time).",
                           static_cast<size_t>(iterations_));
                    return loop_end::failure;
                }
            }
            if (!phase_one && feasibility_lost()) {
                // Small pivots taken on a fresh basis can throw the values
                // far off their bounds, and phase two does not bring them back.
                BH_LOG(logs::info, unit, "Primal: feasibility lost at iteration <%zd>; back to phase one.",
                       static_cast<size_t>(iterations_));
                feasibility_lost_ = true;
                return loop_end::done;
            }
            costs_stale = true;
            values_fresh = true;
            forced &= opt_.forced_refactor_stays;
            if (repaired_columns_ && steep && !primal_norms_.steepest_edge_stale) {
                // The columns the repair took out still have the weights of
                // basic ones (0). They depend on the repaired basis: taken
                // in again at once they would make it singular again, so an
                // infinite weight holds them out of the choice until none
                // is left or the weights are computed anew.
                for (const size_t j : repair_removed_) {
                    if (basis_.is_basic(j)) continue;
                    primal_norms_.steepest_edge_weights[j] = inf;
                    held_.push_back(j);
                }
            }
            print_iteration(true, none, none, reason_text(reason), false);
            reason = refactor_reason::none;
        }
        if (steep_stale) {
            if (!primal_norms_.compute_edge_squared_norms([&] { return limits_hit(why); })) return why;
            held_.clear();
        }
        costs_stale |= costs_.stale;
        // Costs of this iteration and the duals.
        if (phase_one) {
            costs_stale |= set_phase_one_costs(values_fresh ? all_positions_ : col_nz_);
            values_fresh = false;
            bool infeasible = false;
            for (size_t k = 0; k < m_ && !infeasible; ++k) infeasible = costs_.objective[basis_.head[k]] != 0.0;
            if (!infeasible) {
                if (basis_.get_update_count() != 0) {
                    forced = true;
                    reason = refactor_reason::check;
                    continue;
                }
                status_ = simplex_status::primal_feasible;
                return loop_end::done;
            }
        }
        if (costs_stale) {
            costs_.mark_costs_changed();
            costs_.compute_reduced_costs();
            costs_stale = false;
        }
        const size_t q = primal_prices_.choose_entering();
        if (q == none && !held_.empty()) {
            // The held columns get their weights and a score.
            primal_norms_.recompute_at(held_);
            held_.clear();
            primal_prices_.stale = true;
            continue;
        }
        if (q == none) {
            if (!fresh()) {
                BH_LOG(logs::info, unit, "Primal optimal reached, double checking.");
                costs_.invalidate();
                forced = true;
                reason = refactor_reason::check;
                continue;
            }
            if (phase_one && !phase_one_infeasibility_proven() && lowered < (huge_model_ ? 4 : 2)) {
                // Reduced costs below the tolerance may still remove the
                // infeasibility over long ranges (a row of coefficients 4e-7):
                // they are priced with a smaller tolerance.
                ++lowered;
                costs_.dual_feasibility_tolerance *= 1e-3;
                BH_LOG(logs::info, unit, "Primal: infeasibility not proven; dual tolerance lowered to %g.",
                       costs_.dual_feasibility_tolerance);
                primal_prices_.stale = true;
                continue;
            }
            if (phase_one) {
                BH_LOG(logs::info, unit, "Infeasible problem! infeasibility = %f", sum_infeasibilities());
                infeasibility_proven_ = phase_one_infeasibility_proven();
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
        if (steep && !primal_norms_.steepest_edge_stale) {
            // The entering weight is checked against its exact value; a badly
            // underestimated one rescores q instead of pivoting.
            double exact = 1.0;
            for (const size_t k : col_nz_) exact += col_[k] * col_[k];
            const double old = primal_norms_.steepest_edge_weights[q];
            primal_norms_.steepest_edge_weights[q] = exact;
            if (std::fabs((std::sqrt(exact) - std::sqrt(old)) / std::sqrt(exact)) > primal_norms_.recompute_threshold) {
                primal_norms_.mark_stale();
                reason = refactor_reason::norm;
            }
            if (old < 0.25 * exact) {
                one_[0] = q;
                if (!primal_prices_.stale) primal_prices_.update_entering_candidates(one_);
                continue;
            }
        }
        // The updated d_q against its value from the entering column; a drift
        // asks for a refactorisation before the next iteration.
        costs_.get_precision_reduced_cost(q, col_.data());
        const double d_q = costs_.values[q];
        one_[0] = q;
        if (!primal_prices_.stale) primal_prices_.update_entering_candidates(one_);
        const primal_leaving_result res = phase_one ? primal_one_phase_choose_leaving_variable_row(q, d_q, col_, col_nz_)
                                                    : primal_two_phase_choose_leaving_variable_row(q, d_q, col_, col_nz_);
        if (res.refactor) {
            forced = true;
            reason = refactor_reason::small_pivot;
            continue;
        }
        if (std::isinf(res.step)) {
            if (res.step < 0.0) BH_LOG(logs::error, unit, "Step_length (%f) cannot be negative!", res.step);
            if (!fresh()) {
                BH_LOG(logs::info, unit, "Infinite step length, double checking...");
                costs_.invalidate();
                forced = true;
                reason = refactor_reason::check;
                continue;
            }
            if (phase_one) {
                BH_LOG(logs::warning, unit, "Unbounded feasibility problem!?");
                status_ = simplex_status::abnormal;
            } else {
                status_ = simplex_status::primal_unbounded;
                // A direction through entries below the ratio test's zero
                // threshold may still be blocked (entries of 1e-12 beside
                // cells of 1e8): it is checked against the model's own limits.
                ray_checked_ = ray_holds(q, dir);
                ray_doubt_ = !ray_checked_;
            }
            return loop_end::done;
        }
        const size_t r = res.row;
        const double target = res.target;
        // Phase one puts the leaving variable exactly on its target.
        const double step =
            phase_one && r != none ? (values_.x[basis_.head[r]] - target) / col_[r] : dir * res.step;
        // The leaving value lands on its target, unless the step moves it on
        // from beyond it (a minimum step) or by nothing.
        bool on_target = false;
        if (r != none) {
            const double change = -col_[r] * step, x = values_.x[basis_.head[r]];
            on_target = phase_one || !(std::fabs(change) <= zero_eps || (change > 0.0 && target <= x) ||
                                       (change < 0.0 && target >= x));
        }
        values_.update_on_pivoting(col_.data(), q, step, basis_);
        if (r == none) {
            if (step != 0.0) make_non_basic(q, step > 0.0 ? variable_status::at_upper : variable_status::at_lower);
            if (!primal_prices_.stale) primal_prices_.update_entering_candidates(one_);
            ++iterations_;
            ++total_iterations_;
            print_iteration(true, none, q, "", false);
            continue;
        }
        const size_t p = basis_.head[r];
        std::fill(rho_.begin(), rho_.end(), 0.0);
        rho_[r] = 1.0;
        basis_.btran_unit(rho_.data(), r);
        compute_update_row(rho_);
        primal_norms_.update_before_basis_pivot(r, p, q, alpha_, alpha_list_, col_);
        costs_.update_before_basis_pivot(q, r, col_, alpha_, alpha_list_);
        // The reduced costs moved along the update row (q's to 0).
        if (!primal_prices_.stale) primal_prices_.update_entering_candidates(alpha_list_);
        if (on_target) values_.x[p] = target;
        if (!update_and_pivot(q, r, target, alpha_[q], true)) return loop_end::failure;
        // The leaving variable's phase-one cost drops to 0 as it turns nonbasic.
        if (phase_one) costs_.set_non_basic_variable_cost_to_zero(p);
        one_[0] = p;
        if (!primal_prices_.stale) primal_prices_.update_entering_candidates(one_);
        ++iterations_;
        ++total_iterations_;
        print_iteration(true, p, q, "", false);
    }
}

}  // namespace bh::vorn
