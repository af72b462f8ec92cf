/*
 * Maintains the reduced costs c + shift - y^T A for a simplex basis, along with the basic costs
 * and duals y they derive from. Flags mark each of the three as stale, and a recomputation goes in
 * dependency order: basic costs, duals, reduced costs. Between recomputations a pivot adjusts the
 * values from the update row, which has to happen while the basis still describes the state before
 * the pivot. Precision checks and cost changes raise the flags again and notify, so the actual
 * work waits until a result is next needed.
 */
#include "lp/vorn/reduced_costs.h"

#include <algorithm>
#include <cmath>

#include "framework/log.h"
#include "lp/vorn/vorn_params.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
}

reduced_costs::reduced_costs() : random(std::make_shared<random_generator_impl>()) {}

void reduced_costs::initialize(const std::shared_ptr<dual_model>& work, const std::shared_ptr<variables_info>& kinds,
                               BasisRepresentation* b, const basis_columns& a) {
    if (!work) {
        BH_LOG(logs::error, unit, "Dual model is empty.");
        return;
    }
    model = work;
    info = kinds;
    basis = b;
    columns = a;
    // Structural columns take indexes 0 to n - 1 and the unit column of row i takes n + i. Costs
    // and reduced costs use this numbering, while basic costs go by basis position.
    const size_t count = a.n + a.m;
    objective.resize(count, 0.0);
    cost_shifts.resize(count, 0.0);
    values.resize(count, 0.0);
    basic_costs.resize(a.m, 0.0);
    duals.resize(a.m, 0.0);
    duals_stale = basic_costs_stale = stale = true;
    exact = costs_shifted = false;
    dual_feasibility_tolerance = read_double(params::dual_feasib_tolerance);
    relative_cost_perturbation = read_double(params::relat_cost_perturb);
    max_relative_cost_perturbation = read_double(params::relate_max_cost_perturb);
    degenerate_step_factor = read_double(params::degen_ministep_factor);
    recompute_threshold = read_double(params::recomp_reduc_costs_threshold);
    use_random_generator = read_bool(params::use_random_generator);
    // Reseeding here makes the perturbation repeatable for a given seed parameter.
    random->engine.seed(static_cast<uint32_t>(read_int(params::simplex_random_seed)));
}

void reduced_costs::rebuild_basic_costs() {
    const size_t* head = basis->head.data();
    for (size_t k = 0; k < columns.m; ++k) basic_costs[k] = cost(head[k]);
    basic_costs_stale = false;
}

// Solves B^T y = c_B. The solve overwrites its argument, so it works on a copy and basic_costs
// stays available for later pivots and residual checks.
void reduced_costs::refresh_duals() {
    if (!duals_stale) return;
    if (basic_costs_stale) rebuild_basic_costs();
    std::copy(basic_costs.begin(), basic_costs.end(), duals.begin());
    basis->btran(duals.data());
    duals_stale = false;
}

void reduced_costs::compute_reduced_costs() {
    // A count of zero means the factorization carries no updates, so a pending request is already
    // met. This stands before the early return so that the request is cleared even when the values
    // are current.
    if (basis->get_update_count() == 0) refactor_requested = false;
    if (!stale) return;
    refresh_duals();
    const basis_columns& a = columns;
    const int64_t* where = basis->where.data();
    const double* y = duals.data();
    double worst = 0.0;
    for (size_t j = 0; j < a.n; ++j) {
        double s = objective[j] + cost_shifts[j];
        for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) s -= a.values[e] * y[a.rows[e]];
        // In exact arithmetic a basic variable has reduced cost zero. What is computed instead is
        // rounding error, so it feeds the residual and a true zero is stored.
        if (where[j] >= 0) {
            worst = std::max(worst, std::fabs(s));
            s = 0.0;
        }
        values[j] = s;
    }
    for (size_t i = 0; i < a.m; ++i) {
        const size_t j = a.n + i;
        // The column is a unit vector, so its product with y is just y[i].
        const double s = objective[j] + cost_shifts[j] - y[i];
        if (where[j] >= 0) {
            worst = std::max(worst, std::fabs(s));
            values[j] = 0.0;
        } else {
            values[j] = s;
        }
    }
    residual = worst;
    stale = false;
    exact = basis->get_update_count() == 0;
    if (residual > dual_feasibility_tolerance) {
        // The tolerance is widened to the residual but at most to 1e-4, and is not narrowed here
        // again. From 1e-7, a residual of 3e-6 gives 3e-6 and a residual of 0.01 gives 1e-4.
        const double t = std::min(1e-4, residual);
        if (dual_feasibility_tolerance < t) {
            BH_LOG(logs::notice, unit, "Changing dual feasibility tolerance to %g (residual = %g)", t, residual);
            dual_feasibility_tolerance = t;
        }
    }
}

// Call this before the basis is changed: head[r] must still name the leaving variable and q must
// still be non-basic. direction is indexed by basis position, so direction[r] is the pivot
// element.
bool reduced_costs::update_before_basis_pivot(size_t q, size_t r, const std::vector<double>& direction,
                                              const std::vector<double>& update_row, const std::vector<size_t>& list) {
    if (basis->is_basic(q)) {
        BH_LOG(logs::error, unit, "Entering column should not be in basis! (entering_col = %zd)", q);
        return false;
    }
    const size_t p = basis->head[r];
    if (!basis->is_basic(p)) {
        BH_LOG(logs::error, unit, "Leaving column should be in basis! (leaving_col = %zd)", p);
        return false;
    }
    if (!stale) update_reduced_costs(q, p, direction[r], update_row, list);
    // Position r will belong to q after the pivot, so one entry is patched instead of rebuilding
    // all basic costs. The duals have no such shortcut and are solved again on demand.
    basic_costs[r] = cost(q);
    duals_stale = true;
    return true;
}

bool reduced_costs::update_reduced_costs(size_t q, size_t p, double pivot, const std::vector<double>& update_row,
                                         const std::vector<size_t>& list) {
    if (q == p) {
        BH_LOG(logs::error, unit, "Entering column (%d) must be different from leaving column!", static_cast<int>(q));
        return false;
    }
    if (std::fabs(pivot) < 1e-14) {
        BH_LOG(logs::error, unit, "Pivot (%g) mmustn't be zero!", pivot);
        return false;
    }
    if (stale) return true;
    const double g = values[q];
    exact = false;
    // With a reduced cost this small the step would be practically zero, so the values are left
    // for a full recomputation. That is not a failure, hence true.
    if (std::fabs(g) < 1e-14) {
        refactor_requested = duals_stale = stale = true;
        notify();
        return true;
    }
    // The update row is zero off its list and on the basic variables.
    const double theta = -g / pivot;
    double* d = values.data();
    const double* a = update_row.data();
    // Two a turn of the loop, in the list's order.
    const size_t* at = list.data();
    const size_t count = list.size();
    size_t k = 0;
    // The list must name a column at most once, since a duplicate would receive the step twice.
    for (; k + 2 <= count; k += 2) {
        const size_t j0 = at[k], j1 = at[k + 1];
        d[j0] += theta * a[j0];
        d[j1] += theta * a[j1];
    }
    if (k < count) d[at[k]] += theta * a[at[k]];
    // Both entries are set after the loop, overriding anything it added to them. If values[q] is
    // -6 and the pivot is 2, theta is 3: a column with row entry 0.5 gains 1.5, p ends at 3 and q
    // at exactly zero rather than a rounding remainder.
    d[p] = theta;
    d[q] = 0.0;
    return true;
}

// Stores the fresh value whatever the outcome, then compares it with the old one. The error is
// relative for large values and absolute below 1: old 4.1 against fresh 4 counts as 0.025, old
// 0.11 against 0.01 as 0.1.
double reduced_costs::check_precision(size_t q, double fresh) {
    const double old = values[q];
    values[q] = fresh;
    if (!stale && std::fabs(old - fresh) / std::max(1.0, std::fabs(fresh)) > recompute_threshold) {
        BH_LOG(logs::info, unit, "Recomputing reduced costs, value = %f;  error = %f", fresh, old - fresh);
        // Exact values came from a factorization without updates, so requesting another would gain
        // nothing.
        if (!exact) {
            refactor_requested = duals_stale = stale = true;
            notify();
        }
    }
    return fresh;
}

// Computes the reduced cost as c_q - c_B . t, independently of the duals and the updated values.
// For this t must be column q solved through the basis, indexed by basis position.
double reduced_costs::get_precision_reduced_cost(size_t q, const double* t) {
    if (basic_costs_stale) {
        rebuild_basic_costs();
        duals_stale = true;
    }
    double fresh = cost(q);
    for (size_t k = 0; k < columns.m; ++k) fresh -= basic_costs[k] * t[k];
    return check_precision(q, fresh);
}

// Here nonzeros must cover all positions where t is nonzero, because an omitted one drops its term
// from the sum.
double reduced_costs::get_precision_reduced_cost(size_t q, const double* t, const nonzero_list& nonzeros) {
    if (basic_costs_stale) {
        rebuild_basic_costs();
        duals_stale = true;
    }
    double fresh = cost(q);
    const double* cb = basic_costs.data();
    for (uint32_t k : nonzeros) fresh -= cb[k] * t[k];
    return check_precision(q, fresh);
}

void reduced_costs::invalidate() {
    if (exact) return;
    refactor_requested = duals_stale = stale = true;
    notify();
}

void reduced_costs::mark_costs_changed() {
    // No refactorization is requested, since the basis matrix does not depend on the costs.
    duals_stale = basic_costs_stale = stale = true;
    exact = false;
    notify();
}

void reduced_costs::perturb_costs() {
    const size_t n = columns.n;
    double largest = 0.0;
    for (size_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(objective[j]));
    // One draw serves all columns of a call. With b = 0.5, cost -2, largest cost 10 and factors
    // 1e-5 and 1e-9, the magnitude is 2 * 1.5 * 1e-5 + 1e-8 = 3.001e-5.
    const double b = use_random_generator ? uniform_real::canonical(random->engine) : 0.5;
    for (size_t j = 0; j < n; ++j) {
        const double c = objective[j];
        const double e = std::fabs(c) * (1.0 + b) * relative_cost_perturbation + largest * max_relative_cost_perturbation;
        double shift = 0.0;
        // The sign moves a reduced cost towards the feasible side of the variable's single bound:
        // up at a lower bound, down at an upper one. A boxed variable can rest at either, so its
        // cost is pushed away from zero and a zero cost stays put. Other types get no shift.
        switch (info->types[j]) {
            case variable_type::lower_bounded: shift = e; break;
            case variable_type::upper_bounded: shift = -e; break;
            case variable_type::boxed: shift = c < 0.0 ? -e : c > 0.0 ? e : 0.0; break;
            default: break;
        }
        cost_shifts[j] = shift;
    }
}

void reduced_costs::remove_cost_shifts() {
    costs_shifted = false;
    std::fill(cost_shifts.begin(), cost_shifts.end(), 0.0);
    duals_stale = basic_costs_stale = stale = true;
    exact = false;
    notify();
}

void reduced_costs::set_non_basic_variable_cost_to_zero(size_t j) {
    if (basis->is_basic(j)) {
        BH_LOG(logs::error, unit, "Variable (%zd) should be non-basic!", j);
        return;
    }
    // The cost of a non-basic variable enters only its own reduced cost, so subtracting it is
    // enough and the duals remain valid.
    values[j] -= objective[j];
    objective[j] = 0.0;
}

// Flags columns whose move in an allowed direction would lower the objective by more than the
// tolerance. out is parallel to indexes, not indexed by column.
void reduced_costs::mark_dual_infeasible(std::vector<uint8_t>& out, const std::vector<size_t>& indexes) {
    compute_reduced_costs();
    out.assign(indexes.size(), 0);
    const double tol = dual_feasibility_tolerance;
    const variables_info& v = *info;
    if (!tolerance_scale.empty()) {
        for (size_t k = 0; k < indexes.size(); ++k) {
            const size_t j = indexes[k];
            const double d = values[j], t = tol * tolerance_scale[j];
            out[k] = (v.can_increase.test(j) && d < -t) || (v.can_decrease.test(j) && d > t);
        }
        return;
    }
    for (size_t k = 0; k < indexes.size(); ++k) {
        const size_t j = indexes[k];
        const double d = values[j];
        out[k] = (v.can_increase.test(j) && d < -tol) || (v.can_decrease.test(j) && d > tol);
    }
}

double reduced_costs::get_max_dual_infeasibility(bool movable_only) {
    compute_reduced_costs();
    const variables_info& v = *info;
    double worst = 0.0;
    for (size_t j = 0; j < values.size(); ++j) {
        // The wider mode leaves out boxed non-basic variables, whose wrong sign can be cured by
        // moving them to the opposite bound.
        if (movable_only ? !v.is_movable.test(j) : (v.is_basic.test(j) || v.is_boxed_non_basic.test(j))) continue;
        const double d = values[j];
        if ((v.can_increase.test(j) && d < 0.0) || (v.can_decrease.test(j) && d > 0.0))
            worst = std::max(worst, std::fabs(d));
    }
    return worst;
}

// Measures how well y satisfies B^T y = c_B, as the largest absolute error over the basis
// positions.
double reduced_costs::get_dual_residual() {
    refresh_duals();
    const basis_columns& a = columns;
    double worst = 0.0;
    for (size_t k = 0; k < a.m; ++k) {
        const size_t v = basis->head[k];
        double b;
        if (v < a.n) {
            b = 0.0;
            for (size_t e = a.start[v]; e < a.start[v + 1]; ++e) b += duals[a.rows[e]] * a.values[e];
        } else {
            b = duals[v - a.n];
        }
        worst = std::max(worst, std::fabs(basic_costs[k] - b));
    }
    return worst;
}

// Reports whether a non-basic variable lacking a finite bound is dual infeasible beyond tol, and
// changes costs only if shift is set. It reads values as they stand, without recomputing.
bool reduced_costs::shift_dual_infeasibilities(double tol, bool shift) {
    const variables_info& v = *info;
    bool any = false;
    for (size_t j = 0; j < values.size(); ++j) {
        if (v.is_basic.test(j)) continue;
        const double l = v.lower_bounds[j], u = v.upper_bounds[j];
        const bool has_lo = std::isfinite(l), has_up = std::isfinite(u);
        if (has_lo && has_up) continue;
        double bad = 0.0;
        // A free variable needs a reduced cost near zero, so either sign is bad. With only a lower
        // bound, -0.3 is bad and a shift of 0.3 is requested, while 0.3 is accepted.
        if (!has_lo && !has_up) bad = values[j];
        else if (has_lo && values[j] < -tol) bad = values[j];
        else if (has_up && values[j] > tol) bad = values[j];
        if (std::fabs(bad) <= tol) continue;
        any = true;
        if (shift) shift_cost(j, -bad);
    }
    return any;
}

}  // namespace bh::vorn
