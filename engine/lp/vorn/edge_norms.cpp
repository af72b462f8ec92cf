#include "lp/vorn/edge_norms.h"

#include <algorithm>
#include <cmath>

namespace bh::vorn {

void primal_edge_norms::resize(size_t count, size_t m) {
    steepest_edge_weights.assign(count, 1.0);
    devex_weights.assign(count, 1.0);
    work_.assign(m, 0.0);
    col_norms_stale_ = true;
    devex_updates = 0;
}

const std::vector<double>& primal_edge_norms::get_col_squared_norms(const basis_columns& a) {
    if (col_norms_stale_) {
        col_squared_norms.assign(a.n + a.m, 1.0);
        for (size_t j = 0; j < a.n; ++j) {
            double s = 0.0;
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) s += a.values[e] * a.values[e];
            col_squared_norms[j] = s;
        }
        col_norms_stale_ = false;
    }
    return col_squared_norms;
}

void primal_edge_norms::reset_devex(const basis_columns& a) {
    if (init_devex_col_norms) {
        const auto& c = get_col_squared_norms(a);
        for (size_t j = 0; j < devex_weights.size(); ++j) devex_weights[j] = c[j] > 0.0 ? c[j] : 1.0;
    } else {
        std::fill(devex_weights.begin(), devex_weights.end(), 1.0);
    }
    devex_updates = 0;
}

bool primal_edge_norms::compute_edge_squared_norms(const basis_columns& a, BasisRepresentation& basis,
                                                   const std::vector<double>& lo, const std::vector<double>& up,
                                                   const std::function<bool()>& interrupted) {
    const size_t count = a.n + a.m;
    for (size_t j = 0; j < count; ++j) {
        if (basis.is_basic(j) || lo[j] == up[j]) {
            steepest_edge_weights[j] = 1.0;
            continue;
        }
        if ((j & 255) == 255 && interrupted && interrupted()) return false;
        std::fill(work_.begin(), work_.end(), 0.0);
        if (j < a.n) {
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) work_[a.rows[e]] = a.values[e];
        } else {
            work_[j - a.n] = 1.0;
        }
        basis.ftran(work_.data());
        double w = 1.0;
        for (size_t k = 0; k < a.m; ++k) w += work_[k] * work_[k];
        steepest_edge_weights[j] = w;
    }
    return true;
}

void primal_edge_norms::update_steepest_edge(size_t r, size_t p, size_t q, const basis_columns& a,
                                             BasisRepresentation& basis, const double* t,
                                             const std::vector<double>& alpha, const std::vector<size_t>& list,
                                             const std::vector<double>& lo, const std::vector<double>& up) {
    auto& w = steepest_edge_weights;
    const double aq = t[r];
    std::copy(t, t + a.m, work_.begin());
    basis.btran(work_.data());
    const double wq = w[q];
    const double g = std::max(1.0, wq / (aq * aq));
    for (size_t j : list) {
        if (basis.is_basic(j) || j == q || lo[j] == up[j]) continue;
        const double ratio = alpha[j] / aq;
        if (ratio == 0.0) continue;
        double kappa;
        if (j < a.n) {
            kappa = 0.0;
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) kappa += a.values[e] * work_[a.rows[e]];
        } else {
            kappa = work_[j - a.n];
        }
        w[j] = std::max(w[j] - 2.0 * ratio * kappa + ratio * ratio * wq, 1.0 + ratio * ratio);
    }
    w[p] = g;
}

void primal_edge_norms::update_devex(size_t r, size_t p, size_t q, const basis_columns& a,
                                     const BasisRepresentation& basis, const double* t,
                                     const std::vector<double>& alpha, const std::vector<size_t>& list) {
    const double aq = t[r];
    const double wq = devex_weights[q];
    for (size_t j : list) {
        if (basis.is_basic(j) || j == q) continue;
        const double ratio = alpha[j] / aq;
        devex_weights[j] = std::max(devex_weights[j], ratio * ratio * wq);
    }
    devex_weights[p] = std::max(wq / (aq * aq), 1.0);
    if (++devex_updates >= devex_reset_period) reset_devex(a);
}

void dual_edge_norms::compute_edge_squared_norms(BasisRepresentation& basis) {
    const size_t m = squared_norms.size();
    for (size_t r = 0; r < m; ++r) {
        std::fill(work_.begin(), work_.end(), 0.0);
        work_[r] = 1.0;
        basis.btran_unit(work_.data(), r);
        nonzeros_.scan(work_.data(), m);
        squared_norms[r] = std::max(row_weight(work_.data(), nonzeros_), min_weight);
    }
    stale = false;
}

double dual_edge_norms::row_weight(const double* rho) const {
    double w = 0.0;
    for (size_t i = 0; i < squared_norms.size(); ++i) w += rho[i] * rho[i];
    return w;
}

double dual_edge_norms::row_weight(const double* rho, const nonzero_list& nonzeros) noexcept {
    // The zeros add nothing: the same sum to the last bit.
    double w = 0.0;
    for (uint32_t i : nonzeros) w += rho[i] * rho[i];
    return w;
}

void dual_edge_norms::update_after_pivot(size_t r, const double* t, const double* rho, BasisRepresentation& basis) {
    nonzeros_.scan(t, squared_norms.size());
    update_after_pivot(r, t, nonzeros_, rho, basis);
}

void dual_edge_norms::update_after_pivot(size_t r, const double* t, const nonzero_list& t_nonzeros, const double* rho,
                                         BasisRepresentation& basis) {
    const size_t m = squared_norms.size();
    std::copy(rho, rho + m, tau_.begin());
    basis.ftran(tau_.data());
    const double b = t[r];
    const double wr = squared_norms[r];
    double* w = squared_norms.data();
    for (uint32_t i : t_nonzeros) {
        if (i == r) continue;
        const double ratio = t[i] / b;
        w[i] = std::max(w[i] + ratio * (ratio * wr - 2.0 * tau_[i]), min_weight);
    }
    w[r] = std::max(wr / (b * b), min_weight);
}

}  // namespace bh::vorn
