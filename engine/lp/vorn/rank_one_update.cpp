/*
 * Applies I - a b^T / d or its transpose to a vector in place, without ever forming the matrix.
 * Each solve takes a dot product with one factor, divides it by d and subtracts that multiple of
 * the other; ftran and btran just swap a and b.
 */
#include "lp/vorn/rank_one_update.h"

#include <algorithm>
#include <cmath>

#include "framework/log.h"

namespace bh::vorn {

namespace {
// u -= f v over the shorter length.
void sub_scaled(math::vec_t<double>& u, const math::vec_t<double>& v, double f) {
    const size_t n = std::min(u.size(), v.size());
    for (size_t i = 0; i < n; ++i) u[i] -= f * v[i];
}

// u -= f v over n entries; the dot product b.x over n entries.
void sub_scaled(double* u, const double* v, size_t n, double f) {
    for (size_t i = 0; i < n; ++i) u[i] -= f * v[i];
}

double dot(const double* a, const double* b, size_t n) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

bool singular(double d) {
    // The test is absolute, and a NaN divisor fails the comparison and so counts as singular.
    if (std::fabs(d) > 4.440892098500626e-16) return false;
    BH_LOG(logs::error, logs::unit_vorn, "Rank-one elementary matrix is singular!");
    return true;
}
}  // namespace

bool rank_one_update_rlementary_matrix::ftran(math::vec_t<double>& x) const {
    if (singular(d_)) return false;
    // With a = (1, 2), b = (3, 0), d = 2 and x = (4, 1), the factor is 12 / 2 = 6 and x becomes
    // (-2, -11).
    sub_scaled(x, a_, b_.dot(x) / d_);
    return true;
}

bool rank_one_update_rlementary_matrix::btran(math::vec_t<double>& y) const {
    if (singular(d_)) return false;
    sub_scaled(y, b_, a_.dot(y) / d_);
    return true;
}

bool rank_one_update_rlementary_matrix::ftran(double* x, size_t n) const {
    if (singular(d_)) return false;
    n = std::min({n, a_.size(), b_.size()});
    sub_scaled(x, a_.get_data(), n, dot(b_.get_data(), x, n) / d_);
    return true;
}

bool rank_one_update_rlementary_matrix::btran(double* y, size_t n) const {
    if (singular(d_)) return false;
    n = std::min({n, a_.size(), b_.size()});
    sub_scaled(y, b_.get_data(), n, dot(a_.get_data(), y, n) / d_);
    return true;
}

}  // namespace bh::vorn
