/*
 * Factors a dense symmetric matrix, kept in its lower triangle, by Cholesky with diagonal pivoting
 * and solves with the factor. Within a panel only the diagonal copy and the current column are
 * brought up to date; the rest takes the whole panel at once through lower_rank_update. Dot
 * products and axpys run along rows, which are contiguous in row-major storage. The solves divide
 * by the factor's diagonal, so k may not exceed the rank pivoted_cholesky returned, and right-hand
 * sides must follow the order perm.
 */
#include "lp/linh/backend/dense_factor.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "math/math_common.h"

namespace bh::linhg::coin {

namespace {

// Columns of one panel of the factorisation.
constexpr int panel_width = 64;

inline void axpy(double* y, const double* x, double f, int n) {
    math::detail::add_scaled(y, x, f, static_cast<size_t>(n));
}

}  // namespace

// Zero for n = 0, which lets the first column of a panel and the first row of a solve go without a
// special case.
double dense_dot(const double* x, const double* y, int n) {
    double s0 = 0.0, s1 = 0.0;
    int j = 0;
    for (; j + 2 <= n; j += 2) s0 += x[j] * y[j], s1 += x[j + 1] * y[j + 1];
    if (j < n) s0 += x[j] * y[j];
    return s0 + s1;
}

void lower_rank_update(double* h, size_t ld, int n, const double* p, size_t ldp, int rows, double alpha) {
    // Rows of P in blocks that stay in the cache while h streams by once.
    constexpr int block = 32;
    for (int t0 = 0; t0 < rows; t0 += block) {
        const int t1 = std::min(rows, t0 + block);
        for (int i = 0; i < n; ++i) {
            double* hi = h + static_cast<size_t>(i) * ld;
            for (int t = t0; t < t1; ++t) {
                const double* pt = p + static_cast<size_t>(t) * ldp;
                const double f = alpha * pt[i];
                // Length i + 1 ends at the diagonal, so the upper triangle stays untouched.
                if (f != 0.0) axpy(hi, pt, f, i + 1);
            }
        }
    }
}

int pivoted_cholesky(std::vector<double>& a, int n, std::vector<int>& perm, double tol,
                     const std::function<bool()>& stop) {
    perm.resize(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    const auto at = [&](int r, int c) -> double& { return a[static_cast<size_t>(r) * n + c]; };
    std::vector<double> d(static_cast<size_t>(n)), panel;
    // d carries the diagonal of the current Schur complement, since a's own diagonal lags until
    // the panel ends.
    for (int i = 0; i < n; ++i) d[i] = at(i, i);
    // The rest from row and column `from` on gains the panel's columns [ps, pe).
    const auto update_rest = [&](int ps, int pe, int from) {
        const int rest = n - from, w = pe - ps;
        if (rest <= 0 || w <= 0) return;
        // The panel is copied transposed, one factor column per row, as lower_rank_update wants P.
        panel.assign(static_cast<size_t>(w) * rest, 0.0);
        for (int i = 0; i < rest; ++i)
            for (int t = 0; t < w; ++t) panel[static_cast<size_t>(t) * rest + i] = at(from + i, ps + t);
        lower_rank_update(&at(from, from), static_cast<size_t>(n), rest, panel.data(), static_cast<size_t>(rest), w,
                          -1.0);
    };
    for (int ps = 0; ps < n; ps += panel_width) {
        const int pe = std::min(n, ps + panel_width);
        for (int s = ps; s < pe; ++s) {
            int p = s;
            for (int i = s + 1; i < n; ++i)
                if (d[i] > d[p]) p = i;
            // Negated so that a NaN pivot stops here too. tol must not be negative, or the root
            // and division below could meet a pivot of zero or less. For rows (1, 2), (2, 4) the
            // pivot 4 goes first, the other diagonal falls to 1 - 1 = 0, and the rank is 1.
            if (!(d[p] > tol)) {
                // Columns ps to s - 1 are not yet in the rest; without this it would not be the
                // Schur complement.
                update_rest(ps, s, s);
                return s;
            }
            if (p != s) {
                // The symmetric swap of s and p on the lower triangle.
                std::swap(at(s, s), at(p, p));
                for (int j = 0; j < s; ++j) std::swap(at(s, j), at(p, j));
                // Between s and p, column s trades with row p, as the mirrored entries lie above
                // the diagonal; the entry (p, s) stays.
                for (int j = s + 1; j < p; ++j) std::swap(at(j, s), at(p, j));
                for (int j = p + 1; j < n; ++j) std::swap(at(j, s), at(j, p));
                std::swap(d[s], d[p]);
                std::swap(perm[s], perm[p]);
            }
            const double piv = std::sqrt(d[s]);
            at(s, s) = piv;
            const double* ls = &at(s, ps);
            for (int i = s + 1; i < n; ++i) {
                double& v = at(i, s);
                // Columns before ps were already subtracted at the end of their panels, so the dot
                // starts at ps.
                v = (v - dense_dot(&at(i, ps), ls, s - ps)) / piv;
                d[i] -= v * v;
            }
        }
        update_rest(ps, pe, pe);
        if (stop && stop()) return -1;
    }
    return n;
}

void forward_solve(const std::vector<double>& a, size_t ld, int k, double* v) {
    for (int i = 0; i < k; ++i) v[i] = (v[i] - dense_dot(&a[i * ld], v, i)) / a[i * ld + i];
}

void backward_solve(const std::vector<double>& a, size_t ld, int k, double* v) {
    for (int t = k - 1; t >= 0; --t) {
        v[t] /= a[t * ld + t];
        // Row t of L is column t of its transpose, so the solved v[t] is taken out of the entries
        // above it.
        axpy(v, &a[t * ld], -v[t], t);
    }
}

void forward_solve_rows(const std::vector<double>& a, size_t ld, int k, std::vector<double>& w, int m) {
    // By blocks of rows: every row above a block reaches the whole block
    // while it is in the cache. Without columns (no equality rows) w is empty.
    if (m == 0) return;
    for (int ib = 0; ib < k; ib += panel_width) {
        const int ie = std::min(k, ib + panel_width);
        for (int t = 0; t < ie; ++t) {
            double* wt = &w[static_cast<size_t>(t) * m];
            if (t >= ib) {
                const double piv = a[t * ld + t];
                for (int r = 0; r < m; ++r) wt[r] /= piv;
            }
            // Rows before ib are final and only eliminate; a row inside the block is divided
            // first, then reaches the rows after it.
            for (int i = std::max(ib, t + 1); i < ie; ++i) {
                const double f = a[i * ld + t];
                if (f != 0.0) axpy(&w[static_cast<size_t>(i) * m], wt, -f, m);
            }
        }
    }
}

}  // namespace bh::linhg::coin
