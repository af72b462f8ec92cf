#include "lp/vorn/reduced_costs.h"

#include <algorithm>
#include <cmath>

#include "framework/log.h"

namespace bh::vorn {

void reduced_costs::compute_reduced_costs(const basis_columns& a, BasisRepresentation& basis) {
    for (size_t k = 0; k < a.m; ++k) duals[k] = costs[basis.head[k]];
    basis.btran(duals.data());
    double worst = 0.0;
    for (size_t j = 0; j < a.n; ++j) {
        double s = costs[j];
        for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) s -= a.values[e] * duals[a.rows[e]];
        if (basis.is_basic(j)) {
            worst = std::max(worst, std::fabs(s));
            s = 0.0;
        }
        values[j] = s;
    }
    for (size_t i = 0; i < a.m; ++i) {
        const double s = costs[a.n + i] - duals[i];
        if (basis.is_basic(a.n + i)) {
            worst = std::max(worst, std::fabs(s));
            values[a.n + i] = 0.0;
        } else {
            values[a.n + i] = s;
        }
    }
    residual = worst;
    if (dual_feasibility_tolerance && residual > *dual_feasibility_tolerance) {
        const double t = std::min(1e-4, residual);
        if (*dual_feasibility_tolerance < t) {
            BH_LOG(logs::notice, logs::unit_vorn, "Changing dual feasibility tolerance to %g (residual = %g)", t,
                   residual);
            *dual_feasibility_tolerance = t;
        }
    }
}

void reduced_costs::update_after_pivot(double theta, const std::vector<double>& alpha, const std::vector<size_t>& list,
                                       const BasisRepresentation& basis, size_t q, size_t p, double d_leaving) {
    double* d = values.data();
    const double* a = alpha.data();
    const int64_t* where = basis.where.data();
    for (size_t j : list) {
        if (where[j] >= 0) continue;  // basic
        d[j] -= theta * a[j];
    }
    values[q] = 0.0;
    values[p] = d_leaving;
}

bool reduced_costs::shift_dual_infeasibilities(double tol, bool shift, const std::vector<double>& lo,
                                               const std::vector<double>& up, const BasisRepresentation& basis) {
    bool any = false;
    for (size_t j = 0; j < values.size(); ++j) {
        if (basis.is_basic(j)) continue;
        const bool has_lo = std::isfinite(lo[j]), has_up = std::isfinite(up[j]);
        if (has_lo && has_up) continue;
        double bad = 0.0;
        if (!has_lo && !has_up) bad = values[j];
        else if (has_lo && values[j] < -tol) bad = values[j];
        else if (has_up && values[j] > tol) bad = values[j];
        if (std::fabs(bad) <= tol) continue;
        any = true;
        if (shift) {
            costs[j] -= bad;
            values[j] -= bad;
            costs_shifted = true;
        }
    }
    return any;
}

void reduced_costs::remove_cost_shifts() {
    costs = original_costs;
    costs_shifted = false;
    notify();
}

double reduced_costs::get_max_dual_infeasibility(const std::vector<double>& x, const std::vector<double>& lo,
                                                 const std::vector<double>& up,
                                                 const BasisRepresentation& basis) const {
    double worst = 0.0;
    for (size_t j = 0; j < values.size(); ++j) {
        if (basis.is_basic(j) || lo[j] == up[j]) continue;
        const double d = values[j];
        if ((d < 0.0 && x[j] < up[j]) || (d > 0.0 && x[j] > lo[j])) worst = std::max(worst, std::fabs(d));
    }
    return worst;
}

double reduced_costs::get_precision_reduced_cost(size_t q, const double* t, const BasisRepresentation& basis,
                                                 bool& drifted) {
    double fresh = costs[q];
    for (size_t k = 0; k < basis.head.size(); ++k) fresh -= costs[basis.head[k]] * t[k];
    return check_precision(q, fresh, drifted);
}

double reduced_costs::get_precision_reduced_cost(size_t q, const double* t, const nonzero_list& t_nonzeros,
                                                 const BasisRepresentation& basis, bool& drifted) {
    double fresh = costs[q];
    const size_t* head = basis.head.data();
    for (uint32_t k : t_nonzeros) fresh -= costs[head[k]] * t[k];
    return check_precision(q, fresh, drifted);
}

double reduced_costs::check_precision(size_t q, double fresh, bool& drifted) {
    const double old = values[q];
    values[q] = fresh;
    drifted = std::fabs(old - fresh) / std::max(1.0, std::fabs(fresh)) > recompute_threshold;
    if (drifted)
        BH_LOG(logs::info, logs::unit_vorn, "Recomputing reduced costs, value = %f;  error = %f", fresh, old - fresh);
    return fresh;
}

}  // namespace bh::vorn
