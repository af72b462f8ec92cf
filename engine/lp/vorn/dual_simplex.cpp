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

// Entering variable of the dual ratio test with bound flipping. Pass one
// takes the candidates of the update row with their ratios and a Harris
// bound (H = T x harris ratio, at least mu / magnitude with mu = T x
// ministep factor) from those the slope cannot flip alone; pass two takes
// them in ratio order, flipping boxed ones while the slope of the leaving
// row stays positive, and keeps the largest pivot within the bound (ties at
// random when the generator is on). A bad pivot gives way to a larger one of
// a nearly equal ratio, or to a candidate flipped on the way. delta is the
// leaving variable's signed distance to the bound it violates; none when no
// candidate is left.
size_t simplex_solver::dual_choose_entering_column2(bool exact, const std::vector<double>& alpha, double delta,
                                                    std::vector<size_t>& flips, const std::vector<uint8_t>& excluded) {
    costs_.compute_reduced_costs();
    const double tol = costs_.dual_feasibility_tolerance;
    const double harris = tol * opt_.harris_ratio, mu = tol * opt_.ministep;
    const double piv_tol = exact ? opt_.min_pivot : opt_.ratio_zero;
    const variables_info& info = *info_;
    const double* al = alpha.data();
    const double* d = costs_.values.data();
    const double* l = lo().data();
    const double* u = up().data();
    const variable_status* status = info.statuses.data();
    const uint8_t* refused = excluded.data();
    const double sign = delta > 0.0 ? 1.0 : -1.0;  // m_j = sign x alpha_j
    double slope = std::fabs(delta) - piv_tol;
    flips.clear();
    cands_.clear();
    // Pass one. The candidates are picked without a branch (the direction
    // tests would mispredict), then their ratios taken.
    if (picks_.size() < nt_) picks_.resize(nt_);
    size_t* pick = picks_.data();
    size_t picked = 0;
    const status_bits& movable = info.is_movable;
    const bool any_refused = &excluded != &excluded_ || !excluded_list_.empty();
    if (any_refused || !(piv_tol >= zero_eps)) {
        for (size_t j : alpha_list_) {
            const double m = sign * al[j];
            const variable_status sj = status[j];
            const bool free = sj == variable_status::free, at_upper = sj == variable_status::at_upper;
            const bool decrease = (free | at_upper) & (m > piv_tol), increase = (free | !at_upper) & (m < -piv_tol);
            pick[picked] = j;
            picked += (decrease | increase) & movable.test(j) & !refused[j] & (std::fabs(al[j]) > zero_eps);
        }
    } else {
        // Nothing refused and a positive tolerance: |m| above it already
        // keeps the tiny entries out, and the sign of m picks the bit of
        // the direction the status allows (bit 0 decrease, bit 1 increase).
        constexpr uint8_t directions[] = {2, 2, 2, 1, 3};  // basic, fixed, at_lower, at_upper, free
        for (size_t j : alpha_list_) {
            const double m = sign * al[j];
            const unsigned allowed = directions[static_cast<uint8_t>(status[j])] >> (m < 0.0);
            pick[picked] = j;
            picked += (std::fabs(m) > piv_tol) & allowed & movable.test(j);
        }
    }
    double bound = inf;
    size_t boxed_left = 0;  // boxed candidates not yet taken in pass two
    for (size_t k = 0; k < picked; ++k) {
        const size_t j = pick[k];
        const double m = sign * al[j];
        const bool decrease = m > piv_tol && (status[j] == variable_status::at_upper || status[j] == variable_status::free);
        const double magnitude = decrease ? m : -m;
        const double ratio = (decrease ? -d[j] : d[j]) / magnitude;
        if (ratio > bound) continue;
        cands_.push_back({j, ratio, magnitude, 0.0});
        const bool boxed = std::isfinite(l[j]) && std::isfinite(u[j]);
        boxed_left += boxed;
        if (!(boxed && magnitude * (u[j] - l[j]) < slope))
            bound = std::min(bound, std::max(ratio + harris / magnitude, mu / magnitude));
    }
    if (cands_.empty()) return none;
    kept_cands_.assign(cands_.begin(), cands_.end());
    // Pass two: smallest ratio first, then the larger magnitude, then the smaller index.
    auto later = [](const candidate& a, const candidate& b) {
        if (a.ratio != b.ratio) return a.ratio > b.ratio;
        if (a.magnitude != b.magnitude) return a.magnitude < b.magnitude;
        return a.j > b.j;
    };
    size_t best = none;
    double best_mag = -1.0, best_ratio = 0.0, limit = inf;
    ties_.clear();
    // One candidate in ratio order; false once the ratios pass the limit.
    auto take = [&](const candidate& c) {
        if (c.ratio > limit) return false;
        const size_t j = c.j;
        if (std::isfinite(l[j]) && std::isfinite(u[j]) && slope > 0.0) {
            slope -= c.magnitude * (u[j] - l[j]);
            // A NaN slope flips too, as it fails the test for the end.
            if (!(slope <= 0.0)) {
                flips.push_back(j);
                return true;
            }
        }
        if (c.magnitude < best_mag) return true;
        limit = std::min(limit, std::max(harris / c.magnitude + c.ratio, mu / c.magnitude));
        if (c.magnitude == best_mag && c.ratio == best_ratio) {
            ties_.push_back(j);
        } else {
            best = j;
            best_mag = c.magnitude;
            best_ratio = c.ratio;
            ties_.clear();
        }
        return true;
    };
    // While a flip can still come, the candidates leave a heap one by one.
    size_t left = cands_.size();
    bool open = true;
    if (slope > 0.0 && boxed_left > 0) {
        std::make_heap(cands_.begin(), cands_.end(), later);
        while (left > 0 && slope > 0.0 && boxed_left > 0) {
            std::pop_heap(cands_.begin(), cands_.begin() + static_cast<std::ptrdiff_t>(left), later);
            const candidate& c = cands_[--left];
            boxed_left -= std::isfinite(l[c.j]) && std::isfinite(u[c.j]);
            if (!take(c)) {
                open = false;
                break;
            }
        }
    }
    // Then only the candidates within the limit whose pivot is not below the
    // best one can still matter (the others would be passed over in ratio
    // order just the same): they are sorted, after the first in order has
    // set the best one when none is set yet.
    if (open && left > 0) {
        const candidate* rest = cands_.data();
        if (best == none) {
            size_t first = 0;
            for (size_t k = 1; k < left; ++k)
                if (later(rest[first], rest[k])) first = k;
            std::swap(cands_[first], cands_[left - 1]);
            open = take(cands_[--left]);
        }
        // Once the largest pivot is reached every later candidate with a
        // smaller one is passed over, and the limit ends the order at its
        // ratio plus its Harris step: only the candidates before it in
        // order and those with an equal pivot are sorted.
        const candidate* top = nullptr;
        for (size_t k = 0; open && k < left; ++k) {
            const candidate& c = rest[k];
            if (!(c.ratio <= limit && c.magnitude >= best_mag)) continue;
            if (!top || c.magnitude > top->magnitude || (c.magnitude == top->magnitude && later(*top, c))) top = &c;
        }
        rest_.clear();
        if (top) {
            // Off, every candidate within the limit is sorted.
            const bool narrow = opt_.sort_before_largest_pivot;
            const double top_mag = top->magnitude, top_ratio = top->ratio;
            const double reach = narrow ? std::min(limit, std::max(harris / top_mag + top_ratio, mu / top_mag)) : limit;
            for (size_t k = 0; k < left; ++k) {
                const candidate& c = rest[k];
                if (c.ratio <= reach && c.magnitude >= best_mag &&
                    (!narrow || c.ratio < top_ratio || c.magnitude == top_mag))
                    rest_.push_back(c);
            }
        }
        // The first of them in order is taken: every later one with a
        // smaller pivot is then passed over, and every one past its limit
        // ends the order. Only the others need sorting.
        if (rest_.size() > 8) {
            size_t first = 0;
            for (size_t k = 1; k < rest_.size(); ++k)
                if (later(rest_[first], rest_[k])) first = k;
            const candidate head = rest_[first];
            if (head.ratio <= limit) {
                const double end = std::min(limit, std::max(harris / head.magnitude + head.ratio, mu / head.magnitude));
                size_t kept = 0;
                for (size_t k = 0; k < rest_.size(); ++k) {
                    const candidate& c = rest_[k];
                    if (k == first || (c.magnitude >= head.magnitude && c.ratio <= end)) rest_[kept++] = c;
                }
                rest_.resize(kept);
            }
        }
        std::sort(rest_.begin(), rest_.end(), [&](const candidate& a, const candidate& b) { return later(b, a); });
        for (const candidate& c : rest_)
            if (!take(c)) break;
    }
    if (best != none && !ties_.empty()) {
        ties_.push_back(best);
        best = opt_.use_random_generator ? ties_[random_->index_below(ties_.size())]
                                         : *std::min_element(ties_.begin(), ties_.end());
    }
    // Bad pivots: a larger one of a nearly equal ratio among the candidates
    // that are not boxed, else the last flipped candidate whose pivot is good.
    const double good = std::max(1e-4, opt_.min_pivot);
    if (best_mag < good) {
        const double reach = best_ratio + 0.05 * std::fabs(best_ratio) + harris;
        for (const candidate& c : kept_cands_) {
            const size_t j = c.j;
            if (std::isfinite(l[j]) && std::isfinite(u[j])) continue;
            if (c.ratio <= reach && c.magnitude > best_mag) {
                best = j;
                best_mag = c.magnitude;
            }
        }
    }
    if (best_mag < good) {
        for (size_t k = flips.size(); k-- > 0;) {
            const double a = std::fabs(al[flips[k]]);
            if (a >= good) {
                BH_LOG(logs::info, unit, "Used bound flip to avoid bad pivot. Before: %f now: %f", best_mag, a);
                return flips[k];
            }
        }
    }
    return best;
}

void simplex_solver::apply_step_flips(size_t q) {
    const double theta = costs_.values[q] / alpha_[q];
    const double tol = costs_.dual_feasibility_tolerance;
    moved_.clear();
    for (size_t j : flips_) {
        const variable_status s = info_->statuses[j];
        const double d = costs_.values[j] - theta * alpha_[j];
        if (s == variable_status::at_upper && d > tol) {
            info_->set_non_basic_status(j, variable_status::at_lower);
            moved_.push_back(j);
        } else if (s == variable_status::at_lower && d < -tol) {
            info_->set_non_basic_status(j, variable_status::at_upper);
            moved_.push_back(j);
        }
    }
    flips_.clear();
    if (!moved_.empty()) values_.update_non_basic_var_values(moved_, true);
}

simplex_solver::loop_end simplex_solver::dual_minimize() {
    print_iteration(false, none, none, "", true);
    iterations_ = 0;
    const bool dse = rule_ == pricing_rule_kind::steepest_edge;
    const double ptol = opt_.primal_tol;
    dual_prices_.stale = true;  // bounds and values may have changed since the last run
    values_.changes.clear();
    flips_.clear();
    // Refactorise with exact reduced costs next.
    bool forced = false;
    refactor_reason reason = refactor_reason::none;
    loop_end why = loop_end::done;
    loop_vertices_.clear();
    for (;;) {
        if (limits_hit(why)) return why;
        const bool norms_unreliable = dse && dual_norms_.stale && basis_.get_update_count() != 0;
        if (forced || costs_.refactor_requested || norms_unreliable || !basis_.is_valid() ||
            basis_.get_update_count() >= opt_.refactor_period) {
            if (!forced) reason = costs_.refactor_requested ? refactor_reason::reduced_costs
                                                  : norms_unreliable            ? refactor_reason::norm
                                                                                : reason;
            if (!refactorize()) {
                BH_LOG(logs::error, unit, "Dual: basis refactorization failed at iteration <%zd>",
                       static_cast<size_t>(iterations_));
                return loop_end::failure;
            }
            if (repaired_columns_) {
                BH_LOG(logs::warning, unit,
                       "Dual: repaired singular basis at iteration <%zd> (substituted %zd logical column(s)).",
                       static_cast<size_t>(iterations_), repaired_columns_);
                reason = refactor_reason::check;
                forced = true;
                continue;
            }
            if (visit_vertex(loop_vertices_, iterations_) >= 3) {
                // Shifts removed at each optimum and made again, or small
                // pivots passed over and taken back: the primal goes on
                // from here.
                BH_LOG(logs::info, unit,
                       "Dual: no progress at iteration <%zd> (a basis met for the third time); finishing with the "
                       "primal simplex.",
                       static_cast<size_t>(iterations_));
                flips_.clear();
                values_.recompute_for_basic_variables(cols_, basis_);
                dual_gave_up_ = dual_stalled_ = true;
                return loop_end::done;
            }
        } else if (basis_.get_update_count() != 0 && !flips_.empty()) {
            // The flips of the last step, left until now (flips_after_pivot).
            flip_boxed_by_reduced_costs(flips_, true);
            flips_.clear();
        }
        if (basis_.get_update_count() == 0 && (forced || iterations_ == 0 || !costs_.exact || reason != refactor_reason::none)) {
            if (forced || (!costs_.exact && opt_.exact_costs_on_refactor)) costs_.invalidate();
            forced = false;
            costs_.compute_reduced_costs();
            flip_boxed_by_reduced_costs(nonbasic_boxed(), false);
            flips_.clear();
            values_.recompute_for_basic_variables(cols_, basis_);
            dual_prices_.stale = true;
            print_iteration(false, none, none, reason_text(reason), false);
            reason = refactor_reason::none;
        }
        const bool pending = basis_.get_update_count() != 0;
        const bool exact = costs_.exact;
        // The positions whose values or weights the last step changed.
        if (values_.changes.all) dual_prices_.stale = true;
        else dual_prices_.recompute_at(values_.changes.list);
        values_.changes.clear();
        const size_t r = dual_prices_.choose_leaving();
        if (r == none) {
            const bool shifted = costs_.costs_shifted || perturbed_;
            if (!pending && exact && !shifted) {
                status_ = simplex_status::optimal;
                return loop_end::done;
            }
            BH_LOG(logs::info, unit, "Dual optimal reached, double checking.");
            if (shifted) {
                costs_.remove_cost_shifts();
                perturbed_ = false;
            }
            reason = refactor_reason::check;
            forced = true;
            continue;
        }
        const size_t p = basis_.head[r];
        const bool to_upper = values_.x[p] > up()[p];
        const double target = to_upper ? up()[p] : lo()[p];
        const double s = to_upper ? 1.0 : -1.0;
        double delta = values_.x[p] - target;

        std::fill(rho_.begin(), rho_.end(), 0.0);
        rho_[r] = 1.0;
        basis_.btran_unit(rho_.data(), r);
        if (!compute_update_row(rho_)) {
            // Only a row vector of the wrong size fails here, and nothing in
            // the loop changes its size: the next pass would fail on it again
            // without an iteration, so the run ends instead of going round.
            BH_LOG(logs::warning, unit, "Unable to get update_row");
            return loop_end::failure;
        }

        if (dse && !dual_norms_.stale) {
            // The stored weight against the true one: a drift beyond the
            // threshold makes every weight unreliable; a weight found too
            // small re-prices its row.
            const double w = dual_edge_norms::row_weight(rho_.data(), update_rows_.rho_nonzeros());
            const double wr = dual_norms_.squared_norms[r];
            if (std::fabs((std::sqrt(w) - std::sqrt(wr)) / std::sqrt(w)) > dual_norms_.recompute_threshold)
                dual_norms_.mark_stale();
            dual_norms_.squared_norms[r] = w;
            if (!(wr > 0.25 * w)) {
                one_[0] = r;
                dual_prices_.recompute_at(one_);
            }
        }
        const variables_info& info = *info_;
        for (size_t j : excluded_list_) excluded_[j] = 0;
        excluded_list_.clear();
        size_t q = none;
        double b_col = 0.0;
        bool abandoned = false;
        for (;;) {
            q = dual_choose_entering_column2(exact, alpha_, -delta, flips_, excluded_);
            // A row whose small rho entries were dropped proves nothing:
            // without a candidate it is taken whole first.
            if (q == none && exact && excluded_list_.empty() && update_rows_.last_dropped() != 0) {
                update_rows_.compute(rho_.data(), 0.0, basis_, alpha_, alpha_list_, alpha_mark_);
                continue;
            }
            // The row proves infeasibility only when the nonbasic variables
            // together cannot move x_p back to its bound; candidates too small
            // for the pivot tolerance may still do it.
            double reach = 0.0;
            if (q == none && exact && excluded_list_.empty()) {
                for (size_t j : alpha_list_) {
                    if (!info.is_movable.test(j) || reach == inf) continue;
                    const double aj = s * alpha_[j];
                    if (std::fabs(aj) <= 1e-11) continue;
                    const bool at_upper = info.statuses[j] == variable_status::at_upper;
                    if (info.statuses[j] == variable_status::free) reach = inf;
                    else if ((!at_upper && aj > 0) || (at_upper && aj < 0)) reach += std::fabs(aj) * (up()[j] - lo()[j]);
                }
                // Flipping every candidate left only a rounding remainder of
                // the slope: with that remainder taken off, the last one enters.
                const double margin = ptol * (1.0 + std::fabs(delta));
                if (reach >= std::fabs(delta) - ptol && std::fabs(delta) > 2.0 * margin)
                    q = dual_choose_entering_column2(exact, alpha_, -(delta - std::copysign(margin, delta)), flips_,
                                                     excluded_);
            }
            if (q == none) {
                if (!exact) {
                    reason = refactor_reason::check;
                    forced = true;
                    abandoned = true;
                    break;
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
                if (pending) BH_LOG(logs::error, unit, "Basis should be refactorized!");
                status_ = simplex_status::dual_unbounded;
                return loop_end::done;
            }
            // Small pivots, of the row and of the column against its largest
            // entry, are taken only with exact reduced costs.
            const double a_row = alpha_[q];
            if (!exact && std::fabs(a_row) < opt_.dual_small_pivot) {
                reason = refactor_reason::small_pivot;
                forced = true;
                abandoned = true;
                break;
            }
            std::fill(col_.begin(), col_.end(), 0.0);
            load_column(q, col_.data());
            basis_.ftran(col_.data(), true);
            col_nonzeros_.scan(col_.data(), m_);
            b_col = col_[r];
            if (!exact && opt_.column_relative_small_pivot) {
                double largest = 0.0;
                for (uint32_t i : col_nonzeros_) largest = std::max(largest, std::fabs(col_[i]));
                if (std::fabs(b_col) < largest * opt_.primal_small_pivot) {
                    reason = refactor_reason::small_pivot;
                    forced = true;
                    abandoned = true;
                    break;
                }
            }
            const double rel = std::fabs(a_row - b_col) / std::max({1.0, std::fabs(b_col), std::fabs(a_row)});
            if (pending && rel > 1e-6) {
                BH_LOG(logs::info, unit, "Dual: pivot estimates disagree (btran %e vs ftran %e, rel %e); refactorizing.",
                       a_row, b_col, rel);
                reason = refactor_reason::check;
                forced = true;
                abandoned = true;
                break;
            }
            // A fresh factorisation that still disagrees with the row is
            // inaccurate itself: later ones pivot more stably.
            if (!pending && rel > 1e-6 && raise_lu_threshold()) {
                basis_.invalidate();
                reason = refactor_reason::small_pivot;
                forced = true;
                abandoned = true;
                break;
            }
            if (std::fabs(b_col) >= opt_.min_pivot) break;
            if (pending) {
                reason = refactor_reason::small_pivot;
                forced = true;
                abandoned = true;
                break;
            }
            BH_LOG(logs::info, unit, "Dual: excluding unsafe entering col %zd (|alpha| = %e < %e); re-selecting.", q,
                   std::fabs(b_col), opt_.min_pivot);
            excluded_[q] = 1;
            excluded_list_.push_back(q);
        }
        if (abandoned) {
            flips_.clear();
            continue;
        }
        if (pending && opt_.dual_drift_check) {
            // The updated d_q against its value from the entering column: a
            // drift refactorises with exact reduced costs first.
            const bool was_stale = costs_.stale;
            costs_.get_precision_reduced_cost(q, col_.data(), col_nonzeros_);
            if (costs_.stale && !was_stale) {
                reason = refactor_reason::reduced_costs;
                forced = true;
                flips_.clear();
                continue;
            }
        }
        // A small cost shift keeps every dual step positive.
        {
            const double aq = s * alpha_[q];
            const double l_min = costs_.degenerate_step_factor * costs_.dual_feasibility_tolerance;
            if (opt_.entering_shift && aq > 0.0 && costs_.values[q] < l_min)
                costs_.shift_cost(q, l_min - costs_.values[q]);
            else if (opt_.entering_shift && aq < 0.0 && costs_.values[q] > -l_min)
                costs_.shift_cost(q, -l_min - costs_.values[q]);
        }
        if (!flips_.empty() && !opt_.flips_after_pivot) {
            // The flips the dual step asks for (the reduced cost of the
            // variable crosses the tolerance on the wrong side of its bound),
            // made before the primal step so that x_p lands on its target.
            apply_step_flips(q);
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
