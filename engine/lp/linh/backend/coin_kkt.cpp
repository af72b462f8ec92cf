// Convex QPs with equality rows and free columns only, solved by their KKT
// system: min 1/2 x'Qx + c'x over Ax = b. With the rows scaled to unit norm
// (Â, b̂) and H = Q + rho Â'Â, the objective 1/2 x'Hx + (c - rho Â'b̂)'x is
// the QP's on every point of the rows. A pivoted Cholesky factor of H
// gives its null space (the directions d with Qd = 0, Ad = 0: a ray when
// c'd < 0), one of the Schur complement S = Â H^-1 Â' the rows' rank (a null
// vector z of S has Â'z = 0: a proof of infeasibility when b̂'z != 0). Every
// verdict is checked on the model as given; one that fails leaves the QP to
// the general road.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "framework/memory_check.h"
#include "lp/linh/backend/coin_detail.h"
#include "lp/linh/backend/dense_factor.h"
#include "math/math_common.h"

namespace bh::linhg::coin {

namespace {

// Models above this many columns or rows are not held dense.
constexpr int kkt_dense_cap = 4000;

inline void axpy(double* y, const double* x, double f, int n) {
    math::detail::add_scaled(y, x, f, static_cast<size_t>(n));
}

// Q x in long double with the sizes of its terms, Q as the objective reads
// the Hessian (a square one's symmetric part, a triangle's pairs once each).
void hessian_times(const col_hessian& q, int n, double sign, const double* x, std::vector<long double>& out,
                   std::vector<long double>& size) {
    out.assign(static_cast<size_t>(n), 0.0L);
    size.assign(static_cast<size_t>(n), 0.0L);
    const bool square = q.format_ == hessian_format::square;
    for_each_hessian_entry(q, n, [&](int r, int j, double value) {
        const long double w = (square || r == j ? 0.5L : 1.0L) * sign * value;
        out[r] += w * x[j], out[j] += w * x[r];
        size[r] += std::fabs(w * x[j]), size[j] += std::fabs(w * x[r]);
    });
}

}  // namespace

bool coin_backend::solve_by_kkt() {
    const int n = model_.num_col_, rows = model_.num_row_;
    if (n == 0 || n > kkt_dense_cap || rows > kkt_dense_cap || near_limits_ || model_.is_mip()) return false;
    // The equality rows; rows without a border on either side hold nothing.
    // A few bounds and inequality rows beside them (`loose`) are left out of
    // the KKT system: its optimum is the model's when it meets them, as it
    // does where they are slack at the optimum.
    int loose = 0;
    for (int j = 0; j < n; ++j) loose += std::isfinite(model_.col_lower_[j]) || std::isfinite(model_.col_upper_[j]);
    std::vector<int> eq;
    for (int i = 0; i < rows; ++i) {
        const double lo = model_.row_lower_[i], up = model_.row_upper_[i];
        if (std::isfinite(lo) && lo == up) eq.push_back(i);
        else if (std::isfinite(lo) || std::isfinite(up)) ++loose;
    }
    if (loose > std::max(8, (n + rows) / 50)) return false;
    const size_t cells = static_cast<size_t>(n) * n + 2 * eq.size() * static_cast<size_t>(n) + eq.size() * eq.size();
    if (!sys::can_reserve(cells * sizeof(double) * 2)) return false;
    const double tol = fit_tolerance();
    const double sign = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    const deadline_type deadline = make_deadline();
    const auto stop = [&] { return run_stop_requested() || deadline.passed(); };
    // The outcome of a verdict; an optimum's point goes in after it.
    const auto verdict = [&](model_status status, const char* why) {
        reset_outcome();
        status_ = status;
        info_.mip_gap = inf;
        info_.mip_dual_bound = -inf;
        if (why) log(log_type::info, why);
        return true;
    };
    const auto stopped = [&] {
        return verdict(run_stop_requested() ? model_status::interrupt : model_status::time_limit, nullptr);
    };
    const auto infeasible = [&] {
        return verdict(model_status::infeasible, "QP: its equality rows have no common point");
    };
    std::vector<double> y_rows(static_cast<size_t>(rows), 0.0);

    // Â row-major, rows of unit norm; an equality row without cells holds
    // only with its border 0.
    std::vector<double> norm_of(static_cast<size_t>(rows), 0.0);
    const col_matrix& a = model_.a_matrix_;
    for (int j = 0; j < n; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) norm_of[a.index_[k]] += a.value_[k] * a.value_[k];
    std::vector<int> kept;
    for (int i : eq) {
        if (norm_of[i] > 0.0) {
            kept.push_back(i);
            continue;
        }
        if (std::fabs(model_.row_lower_[i]) > tol * std::max(1.0, std::fabs(model_.row_lower_[i]))) {
            y_rows[i] = 1.0;
            if (proves_infeasible(model_, y_rows.data(), tol)) return infeasible();
            return false;
        }
    }
    const int m = static_cast<int>(kept.size());
    std::vector<int> local(static_cast<size_t>(rows), -1);
    for (int r = 0; r < m; ++r) local[kept[r]] = r, norm_of[kept[r]] = std::sqrt(norm_of[kept[r]]);
    std::vector<double> ah(static_cast<size_t>(m) * n, 0.0), bh(static_cast<size_t>(m));
    for (int j = 0; j < n; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k)
            if (const int r = local[a.index_[k]]; r >= 0) ah[static_cast<size_t>(r) * n + j] += a.value_[k] / norm_of[kept[r]];
    for (int r = 0; r < m; ++r) bh[r] = model_.row_lower_[kept[r]] / norm_of[kept[r]];

    // H's lower triangle: Q in the minimisation form, then rho Â'Â.
    std::vector<double> h(static_cast<size_t>(n) * n, 0.0);
    const col_hessian& q = model_.hessian_;
    const bool square = q.format_ == hessian_format::square;
    for_each_hessian_entry(q, n, [&](int r, int j, double value) {
        h[static_cast<size_t>(std::max(r, j)) * n + std::min(r, j)] += sign * value * (square && r != j ? 0.5 : 1.0);
    });
    double qdiag = 0.0;
    for (int j = 0; j < n; ++j) qdiag = std::max(qdiag, h[static_cast<size_t>(j) * n + j]);
    if (!std::isfinite(qdiag)) return false;
    const double rho = qdiag > 0.0 ? qdiag : 1.0;
    lower_rank_update(h.data(), static_cast<size_t>(n), n, ah.data(), static_cast<size_t>(n), m, rho);
    double hdiag = 0.0;
    for (int j = 0; j < n; ++j) hdiag = std::max(hdiag, h[static_cast<size_t>(j) * n + j]);
    if (stop()) return stopped();

    std::vector<int> perm;
    const int k = pivoted_cholesky(h, n, perm, 1e-12 * hdiag * std::max(1.0, std::sqrt(static_cast<double>(n))), stop);
    if (k < 0) return stopped();
    if (k == 0) return false;
    const size_t ld = static_cast<size_t>(n);

    // c̃ = c - rho Â'b̂ in the factor's order; u = L11^-1 c̃1.
    std::vector<double> atb(static_cast<size_t>(n), 0.0), ct(static_cast<size_t>(n));
    for (int r = 0; r < m; ++r) axpy(atb.data(), &ah[static_cast<size_t>(r) * n], bh[r], n);
    for (int j = 0; j < n; ++j) ct[j] = sign * model_.col_cost_[perm[j]] - rho * atb[perm[j]];
    std::vector<double> u(ct.begin(), ct.begin() + k);
    forward_solve(h, ld, k, u.data());

    // W = L11^-1 Â1' (k x m), S = W'W.
    std::vector<double> w(static_cast<size_t>(k) * m);
    for (int i = 0; i < k; ++i)
        for (int r = 0; r < m; ++r) w[static_cast<size_t>(i) * m + r] = ah[static_cast<size_t>(r) * n + perm[i]];
    forward_solve_rows(h, ld, k, w, m);
    std::vector<double> s(static_cast<size_t>(m) * m, 0.0);
    lower_rank_update(s.data(), static_cast<size_t>(m), m, w.data(), static_cast<size_t>(m), k, 1.0);
    if (stop()) return stopped();
    double sdiag = 0.0;
    for (int r = 0; r < m; ++r) sdiag = std::max(sdiag, s[static_cast<size_t>(r) * m + r]);
    std::vector<int> sperm;
    const int ks = m == 0 ? 0 : pivoted_cholesky(s, m, sperm, 1e-11 * sdiag * std::max(1.0, std::sqrt(static_cast<double>(m))), stop);
    if (ks < 0) return stopped();

    // S y = -b̂ - W'u in S's order; rows beyond its rank take 0.
    std::vector<double> wu(static_cast<size_t>(m), 0.0);
    for (int i = 0; i < k; ++i) axpy(wu.data(), w.data() + static_cast<size_t>(i) * m, u[i], m);
    std::vector<double> rhs(static_cast<size_t>(m));
    for (int r = 0; r < m; ++r) rhs[r] = -bh[sperm[r]] - wu[sperm[r]];
    const size_t lds = static_cast<size_t>(m);
    std::vector<double> f(rhs.begin(), rhs.begin() + ks);
    forward_solve(s, lds, ks, f.data());
    // The rest of the right side beyond S's rank: 0 when the rows agree.
    std::vector<double> e(static_cast<size_t>(m - ks));
    for (int t = ks; t < m; ++t) e[t - ks] = rhs[t] - dense_dot(&s[t * lds], f.data(), ks);
    std::vector<double> ys(f);
    backward_solve(s, lds, ks, ys.data());
    std::vector<double> y(static_cast<size_t>(m), 0.0);
    for (int r = 0; r < ks; ++r) y[sperm[r]] = ys[r];

    // x1 = -L11^-T (u + W y), the columns beyond H's rank at 0.
    std::vector<double> v(u);
    for (int i = 0; i < k; ++i) v[i] += dense_dot(w.data() + static_cast<size_t>(i) * m, y.data(), m);
    backward_solve(h, ld, k, v.data());
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < k; ++i) x[perm[i]] = -v[i];

    if (!primal_feasible(x.data())) {
        // A combination z of the rows with Â'z = 0 and b̂'z = -rhs'z != 0.
        if (m == ks) return false;
        std::vector<double> z(static_cast<size_t>(m), 0.0), g(static_cast<size_t>(ks), 0.0);
        for (int t = ks; t < m; ++t) axpy(g.data(), &s[t * lds], e[t - ks], ks);
        backward_solve(s, lds, ks, g.data());
        for (int r = 0; r < ks; ++r) z[sperm[r]] = -g[r];
        for (int t = ks; t < m; ++t) z[sperm[t]] = e[t - ks];
        for (int r = 0; r < m; ++r) y_rows[kept[r]] = z[r] / norm_of[kept[r]];
        if (proves_infeasible(model_, y_rows.data(), tol)) return infeasible();
        // The proof in floating point: z'A cancels to the rounding of its
        // terms in every column while z'b stands beyond the rows' tolerance.
        double zmax = 0.0;
        for (double t : y_rows) zmax = std::max(zmax, std::fabs(t));
        if (!(zmax > 0.0) || !std::isfinite(zmax)) return false;
        std::vector<long double> za(static_cast<size_t>(n), 0.0L), zs(static_cast<size_t>(n), 0.0L);
        for (int j = 0; j < n; ++j)
            for (int kk = a.start_[j]; kk < a.start_[j + 1]; ++kk) {
                const long double t = static_cast<long double>(y_rows[a.index_[kk]] / zmax) * a.value_[kk];
                za[j] += t;
                zs[j] += std::fabs(t);
            }
        for (int j = 0; j < n; ++j)
            if (std::fabs(za[j]) > 1e-11L * zs[j]) return false;
        long double zb = 0.0L, slack = 0.0L;
        for (int i = 0; i < rows; ++i) {
            const long double zi = y_rows[i] / zmax;
            if (zi == 0.0L) continue;
            zb += zi * model_.row_lower_[i];
            slack += std::fabs(zi) * tol * std::max(1.0, std::fabs(model_.row_lower_[i]));
        }
        return std::fabs(zb) > slack ? infeasible() : false;
    }

    // A null direction of H (Qd = 0, Ad = 0) along which the costs fall:
    // D = [L11^-T L21' r; -r] for r = c̃2 - L21 u has c'D = -r'r.
    if (k < n) {
        std::vector<double> r(static_cast<size_t>(n - k));
        double rmax = 0.0, cmax = 0.0, share = 0.0;
        for (int t = k; t < n; ++t) {
            const double* lt = &h[t * ld];
            r[t - k] = ct[t] - dense_dot(lt, u.data(), k);
            rmax = std::max(rmax, std::fabs(r[t - k]));
            double size = std::fabs(ct[t]);
            for (int i = 0; i < k; ++i) size += std::fabs(lt[i] * u[i]);
            if (size > 0.0) share = std::max(share, std::fabs(r[t - k]) / size);
        }
        for (double c : ct) cmax = std::max(cmax, std::fabs(c));
        // A null direction of H that is one in exact arithmetic (an integer
        // vector found to rounding) decides the cost along it exactly: a
        // fall of 1e-12 of the costs' size, below the rounding of r's terms,
        // is still a ray. The first few of the factor's null directions.
        if (loose == 0) {
            std::vector<double> d1(static_cast<size_t>(k)), dir(static_cast<size_t>(n));
            for (int t = k; t < n && t < k + 16; ++t) {
                if (stop()) return stopped();
                std::copy(&h[t * ld], &h[t * ld] + k, d1.begin());
                backward_solve(h, ld, k, d1.data());
                std::fill(dir.begin(), dir.end(), 0.0);
                for (int i = 0; i < k; ++i) dir[perm[i]] = d1[i];
                dir[perm[t]] = -1.0;
                for (int turn = 0; turn < 2; ++turn) {
                    if (qp_ray_stands(model_, dir))
                        return verdict(model_status::unbounded, "QP: a null direction of the Hessian and the rows "
                                                                "lowers the costs in exact arithmetic: unbounded");
                    for (double& v : dir) v = -v;
                }
            }
        }
        // A fall beyond the rounding of r's terms but too small to stand its
        // check is left to the general road, which weighs such directions.
        if (rmax <= 1e-9 * std::max(1.0, cmax) && share > 1e-13) return false;
        if (rmax > 1e-9 * std::max(1.0, cmax)) {
            std::vector<double> d1(static_cast<size_t>(k), 0.0);
            for (int t = k; t < n; ++t) axpy(d1.data(), &h[t * ld], r[t - k], k);
            backward_solve(h, ld, k, d1.data());
            std::vector<double> dir(static_cast<size_t>(n), 0.0);
            for (int i = 0; i < k; ++i) dir[perm[i]] = d1[i];
            for (int t = k; t < n; ++t) dir[perm[t]] = -r[t - k];
            // Checked on the model: Qd and Ad vanish to the rounding of
            // their terms, and c'd falls beyond it.
            std::vector<long double> qd, qs;
            hessian_times(q, n, sign, dir.data(), qd, qs);
            long double gain = 0.0L, gsize = 0.0L;
            for (int j = 0; j < n; ++j) {
                if (std::fabs(qd[j]) > 1e-11L * qs[j]) return false;
                const long double t = static_cast<long double>(sign * model_.col_cost_[j]) * dir[j];
                gain += t;
                gsize += std::fabs(t);
            }
            std::vector<long double> ad(static_cast<size_t>(rows), 0.0L), as(ad.size(), 0.0L);
            for (int j = 0; j < n; ++j)
                for (int kk = a.start_[j]; kk < a.start_[j + 1]; ++kk) {
                    const long double t = static_cast<long double>(a.value_[kk]) * dir[j];
                    ad[a.index_[kk]] += t;
                    as[a.index_[kk]] += std::fabs(t);
                }
            for (int i : eq)
                if (std::fabs(ad[i]) > 1e-11L * as[i]) return false;
            if (!(gain < -1e-9L * gsize)) return false;
            // Qd and Ad that vanish beside their terms pass a positive
            // curvature too (1e-6 beside entries of 1e6 bounds the QP): the
            // direction stands only where it is a ray in exact arithmetic.
            // Left-out bounds and rows may stop the direction: the general road decides.
            if (loose > 0) return false;
            if (!qp_ray_stands(model_, dir)) {
                log(log_type::info, "QP: a direction that lowers the costs is flat only to the rounding of the "
                                    "Hessian's terms: its KKT system does not decide it");
                return false;
            }
            return verdict(model_status::unbounded,
                           "QP: a null direction of the Hessian and the rows lowers the costs: unbounded");
        }
    }

    // The optimum stands when Qx + c + A'lambda vanishes to the rounding of
    // its terms, lambda = y over the rows' norms.
    std::vector<long double> g, gs;
    hessian_times(q, n, sign, x.data(), g, gs);
    for (int j = 0; j < n; ++j) {
        const double c = sign * model_.col_cost_[j];
        g[j] += c;
        gs[j] += std::fabs(c);
    }
    for (int r = 0; r < m; ++r) y_rows[kept[r]] = y[r] / norm_of[kept[r]];
    for (int j = 0; j < n; ++j)
        for (int kk = a.start_[j]; kk < a.start_[j + 1]; ++kk) {
            const long double t = static_cast<long double>(a.value_[kk]) * y_rows[a.index_[kk]];
            g[j] += t;
            gs[j] += std::fabs(t);
        }
    long double gmax = 0.0L, smax = 0.0L;
    for (int j = 0; j < n; ++j) gmax = std::max(gmax, std::fabs(g[j])), smax = std::max(smax, gs[j]);
    if (!(gmax <= 1e-9L * smax)) return false;
    // The left-out bounds and rows hold at the point to the rounding of their terms.
    if (loose > 0 && !point_fits(model_, x.data(), 1e-12, true)) {
        log(log_type::info, "QP: the optimum of its equality rows misses a bound or row left out of its KKT system");
        return false;
    }
    verdict(model_status::optimal, loose > 0 ? "QP: its optimum over its equality rows meets its other bounds and "
                                               "rows: solved by its KKT system"
                                             : "QP: equality rows and free columns only: solved by its KKT system");
    finish_point(x.data(), n);
    return true;
}

}  // namespace bh::linhg::coin
