/*
 * Fits log|a_ij| by a row term plus a column term in the least-squares sense. The row terms are
 * eliminated, a conjugate-gradient style iteration solves for the column terms alone, and the row
 * terms then follow directly from them. A last step shares the magnitude evenly between both
 * sides. The model entry point flattens the matrix into column arrays, runs this and passes the
 * factors on only on success.
 */
#include "lp/vorn/curtis_reid.h"

#include <cfloat>
#include <cmath>

#include "model/lp_model.h"

namespace bh::vorn {

namespace {

constexpr double zero_eps = 4.440892098500626e-16;  // 2^-51

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

}  // namespace

bool curtis_reid_factors(size_t m, size_t n, const std::vector<size_t>& start, const std::vector<uint32_t>& rows,
                         const std::vector<double>& values, double eps, std::vector<double>& row_factors,
                         std::vector<double>& column_factors) {
    std::vector<double> row_inverse_counts(m, 0.0), col_inverse_counts(n, 1.0), sigma(m, 0.0), tau(n, 0.0);
    std::vector<uint8_t> z(values.size(), 0);
    std::vector<size_t> row_count(m, 0);
    for (size_t j = 0; j < n; ++j) {
        const size_t cnt = start[j + 1] - start[j];
        // The 1.0 for an empty column avoids a division by zero. Its log sum is zero, so its
        // factor stays exp(0) = 1 until the final balancing.
        col_inverse_counts[j] = cnt ? 1.0 / static_cast<double>(cnt) : 1.0;
        for (size_t e = start[j]; e < start[j + 1]; ++e) {
            ++row_count[rows[e]];
            if (std::fabs(values[e]) > zero_eps) {
                z[e] = 1;
                const double l = std::log(std::fabs(values[e]));
                sigma[rows[e]] += l;
                tau[j] += l;
            }
        }
    }
    for (size_t i = 0; i < m; ++i) row_inverse_counts[i] = row_count[i] ? 1.0 / static_cast<double>(row_count[i]) : 1.0;

    auto z_times = [&](const std::vector<double>& x, std::vector<double>& out) {  // Z x, m entries
        std::fill(out.begin(), out.end(), 0.0);
        for (size_t j = 0; j < n; ++j)
            for (size_t e = start[j]; e < start[j + 1]; ++e)
                if (z[e]) out[rows[e]] += x[j];
    };
    auto zt_times = [&](const std::vector<double>& x, std::vector<double>& out) {  // Z^T x, n entries
        for (size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (size_t e = start[j]; e < start[j + 1]; ++e)
                if (z[e]) s += x[rows[e]];
            out[j] = s;
        }
    };

    std::vector<double> M(n), u(n), P(n), Q(n), O(m, 0.0), R(m), g_older(n, 0.0), g_old(n, 0.0), gamma(n, 0.0);
    for (size_t i = 0; i < m; ++i) R[i] = row_inverse_counts[i] * sigma[i];
    zt_times(R, Q);
    for (size_t j = 0; j < n; ++j) {
        // Residual of the column equations at gamma = 0, after each row term has been replaced by
        // the mean log of its row.
        M[j] = tau[j] - Q[j];
        u[j] = col_inverse_counts[j] * M[j];
    }
    double s = dot(M, u), e = 0.0, q = 1.0, f_prev = 0.0;
    std::vector<double> zu(m);
    for (int pass = 0; pass < 100; ++pass) {
        g_older = g_old;
        g_old = gamma;
        for (size_t j = 0; j < n; ++j) u[j] = col_inverse_counts[j] * M[j];
        z_times(u, zu);
        // Each pass makes two half steps, this one for the row residual and a later one for the
        // column residual. On the first pass e = 0 and q = 1, so this is just -zu.
        for (size_t i = 0; i < m; ++i) O[i] = -(zu[i] + e * O[i]) / q;
        for (size_t i = 0; i < m; ++i) R[i] = row_inverse_counts[i] * O[i];
        const double t = dot(R, O);
        const double f = t * q / s;
        const double g = 1.0 - f;
        const double h = 1.0 / (g * q);
        // Stops before gamma changes, keeping the last finished iterate. If the start is already
        // exact, s and t are both 0 and f is NaN, but the test on t still ends the loop. A single
        // entry of 4 ends here with gamma = 0.
        if (std::fabs(h) <= eps || std::fabs(t) <= eps) break;
        f_prev = f_prev * e;
        // The momentum term needs the two previous iterates, so gamma is shifted into g_old and
        // g_older before it is overwritten.
        for (size_t j = 0; j < n; ++j) P[j] = u[j] + f_prev * (g_old[j] - g_older[j]);
        for (size_t j = 0; j < n; ++j) gamma[j] = g_old[j] + h * P[j];
        zt_times(R, Q);
        for (size_t j = 0; j < n; ++j) M[j] = -(Q[j] + f * M[j]) / g;
        for (size_t j = 0; j < n; ++j) u[j] = col_inverse_counts[j] * M[j];
        s = dot(u, M);
        e = s * g / t;
        q = 1.0 - e;
        f_prev = f;
        // The next pass divides by q.
        if (std::fabs(q) <= eps) break;
    }
    z_times(gamma, zu);
    std::vector<double> rf(m), cf(n);
    double max_r = -DBL_MAX, max_c = -DBL_MAX;
    for (size_t i = 0; i < m; ++i) {
        // For fixed column terms the best row term is the mean of what remains of the row's logs.
        rf[i] = std::exp(row_inverse_counts[i] * (sigma[i] - zu[i]));
        max_r = std::max(max_r, rf[i]);
    }
    for (size_t j = 0; j < n; ++j) {
        cf[j] = std::exp(gamma[j]);
        max_c = std::max(max_c, cf[j]);
    }
    if (n == 0 || std::fabs(max_c) <= zero_eps) return false;
    const double ratio = max_r / max_c;
    // Moves a common factor between the sides without changing any product r_i * c_j, so both
    // maxima meet at their geometric mean. The single entry of 4 has row factor 4 and column
    // factor 1; phi = 2 makes both 2.
    const double phi = ratio > 0.0 ? std::sqrt(ratio) : 0.0;
    for (double& c : cf) c *= phi;
    if (std::fabs(phi) > zero_eps)
        for (double& r : rf) r /= phi;
    row_factors.swap(rf);
    column_factors.swap(cf);
    return true;
}

bool curtis_reid_scale(lp::lp_model& model, double tolerance) {
    const auto& a = model.get_constraint_matrix();
    const size_t m = a.get_rows(), n = a.get_cols();
    std::vector<size_t> start(n + 1, 0);
    std::vector<uint32_t> rows;
    std::vector<double> values;
    rows.reserve(a.get_cell_count());
    values.reserve(a.get_cell_count());
    for (size_t j = 0; j < n; ++j) {
        for (const auto& c : a.get_column_cells(j)) {
            rows.push_back(static_cast<uint32_t>(c.row));
            values.push_back(c.value);
        }
        start[j + 1] = rows.size();
    }
    std::vector<double> rf, cf;
    // On failure the model is left without a call to set_scaling.
    if (!curtis_reid_factors(m, n, start, rows, values, tolerance, rf, cf)) return false;
    lp::lp_model::vector_type r(m), c(n);
    for (size_t i = 0; i < m; ++i) r[i] = rf[i];
    for (size_t j = 0; j < n; ++j) c[j] = cf[j];
    model.set_scaling(r, c);
    return true;
}

}  // namespace bh::vorn
