#include "lp/vorn/variable_values.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "framework/log.h"

namespace bh::vorn {

void variable_values::recompute_for_basic_variables(const basis_columns& a, BasisRepresentation& basis) {
    std::fill(work_.begin(), work_.end(), 0.0);
    const size_t count = a.n + a.m;
    for (size_t j = 0; j < count; ++j) {
        if (basis.is_basic(j) || x[j] == 0.0) continue;
        const double v = x[j];
        if (j < a.n) {
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) work_[a.rows[e]] -= a.values[e] * v;
        } else {
            work_[j - a.n] -= v;
        }
    }
    basis.ftran(work_.data());
    for (size_t k = 0; k < a.m; ++k) x[basis.head[k]] = work_[k];
    changes.all = true;
}

bool variable_values::update_on_pivoting(const double* t, size_t q, double theta, const BasisRepresentation& basis) {
    if (!std::isfinite(theta)) {
        BH_LOG(logs::error, logs::unit_vorn, "Primal step should be finite!");
        // The caller may still pivot q into the basis.
        changes.all = true;
        return false;
    }
    const size_t m = basis.head.size();
    const size_t* head = basis.head.data();
    for (size_t k = 0; k < m; ++k)
        if (t[k] != 0.0) {
            x[head[k]] -= theta * t[k];
            changes.note(k);
        }
    x[q] += theta;
    return true;
}

bool variable_values::update_on_pivoting(const double* t, const nonzero_list& t_nonzeros, size_t q, double theta,
                                         const BasisRepresentation& basis) {
    if (!std::isfinite(theta)) {
        BH_LOG(logs::error, logs::unit_vorn, "Primal step should be finite!");
        changes.all = true;
        return false;
    }
    const size_t* head = basis.head.data();
    for (uint32_t k : t_nonzeros) {
        x[head[k]] -= theta * t[k];
        changes.note(k);
    }
    x[q] += theta;
    return true;
}

void variable_values::add_to_basic(const double* dx, const BasisRepresentation& basis) {
    const size_t m = basis.head.size();
    const size_t* head = basis.head.data();
    for (size_t k = 0; k < m; ++k)
        if (dx[k] != 0.0) {
            x[head[k]] += dx[k];
            changes.note(k);
        }
}

void variable_values::compute_infeasibilities(std::vector<double>& out, const std::vector<double>& lo,
                                              const std::vector<double>& up) const {
    out.resize(x.size());
    for (size_t j = 0; j < x.size(); ++j) out[j] = std::max(x[j] - up[j], lo[j] - x[j]);
}

void variable_values::compute_primal_residuals(std::vector<double>& out, const basis_columns& a) const {
    out.assign(a.m, 0.0);
    for (size_t j = 0; j < a.n; ++j)
        for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) out[a.rows[e]] -= a.values[e] * x[j];
    for (size_t i = 0; i < a.m; ++i) out[i] -= x[a.n + i];
}

double variable_values::get_max_primal_residual(const basis_columns& a) const {
    std::vector<double> r;
    compute_primal_residuals(r, a);
    double best = -DBL_MAX;
    for (double v : r) best = std::max(best, std::fabs(v));
    return best;
}

double variable_values::get_max_primal_infeasibility(const std::vector<double>& lo,
                                                     const std::vector<double>& up) const {
    double best = -DBL_MAX;
    for (size_t j = 0; j < x.size(); ++j) best = std::max(best, std::max(x[j] - up[j], lo[j] - x[j]));
    return best;
}

double variable_values::get_sum_primal_infeasibilities(const std::vector<double>& lo,
                                                       const std::vector<double>& up) const {
    double s = 0.0;
    for (size_t j = 0; j < x.size(); ++j) {
        const double v = std::max(x[j] - up[j], lo[j] - x[j]);
        if (v > 0.0) s += v;
    }
    return s;
}

}  // namespace bh::vorn
