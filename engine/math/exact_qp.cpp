// A primal active-set method over exact rationals on dense data. The start
// is a vertex of the rows and bounds from the exact simplex; its nonbasic
// rows and bounds are the working set. Each step either finds the point
// stationary on the working set (then a multiplier of the wrong sign drops
// its constraint, or the point is the optimum), or solves the KKT system of
// the working set for the step to its minimum: a singular system that has no
// solution gives a direction of zero curvature along which the objective
// falls, followed to the first row or bound it meets, or for ever (a ray).
// The working set stays linearly independent: a constraint that blocks a
// step is not in the span of the others, which the step keeps. Ties go to
// the lowest index, and after a run of steps of length 0 the drop does too.

#include "math/exact_qp.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bh::math {

namespace {

constexpr int size_cap = 90;
constexpr int column_cap = 60;
constexpr long step_cap = 20000;
constexpr int degenerate_streak = 20;

double nearest_double(const mpq_class& q) {
    // mpq_get_d truncates; the next double away settles the rounding.
    const double t = mpq_get_d(q.get_mpq_t());
    if (!std::isfinite(t) || cmp(q, mpq_class(t)) == 0) return t;
    const double away = std::nextafter(t, sgn(q) > 0 ? std::numeric_limits<double>::infinity()
                                                     : -std::numeric_limits<double>::infinity());
    if (!std::isfinite(away)) return t;
    const mpq_class mid = (mpq_class(t) + mpq_class(away)) / 2;
    return cmp(abs(q), abs(mid)) > 0 ? away : t;
}

// Each row of [M | b] times the least common multiple of its entries'
// denominators: the same equations in integers.
void integer_rows(const std::vector<mpq_class>& M, int rows, int cols, const std::vector<mpq_class>& b,
                  std::vector<mpz_class>& T, std::vector<mpz_class>& rhs) {
    T.resize(static_cast<size_t>(rows) * cols);
    rhs.resize(rows);
    mpz_class l;
    for (int r = 0; r < rows; ++r) {
        l = b[r].get_den();
        for (int j = 0; j < cols; ++j) {
            const mpq_class& v = M[static_cast<size_t>(r) * cols + j];
            if (sgn(v) != 0 && v.get_den() != 1) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), v.get_den_mpz_t());
        }
        for (int j = 0; j < cols; ++j) {
            const mpq_class& v = M[static_cast<size_t>(r) * cols + j];
            mpz_class& t = T[static_cast<size_t>(r) * cols + j];
            if (sgn(v) == 0) t = 0;
            else {
                mpz_divexact(t.get_mpz_t(), l.get_mpz_t(), v.get_den_mpz_t());
                t *= v.get_num();
            }
        }
        mpz_divexact(rhs[r].get_mpz_t(), l.get_mpz_t(), b[r].get_den_mpz_t());
        rhs[r] *= b[r].get_num();
    }
}

// Gauss-Jordan elimination of [M | b] (rows x cols, row-major): M and b
// become the reduced form, the pivot columns (one per pivot row, in order)
// and the rank come back; -1 when stop asks for an end. `order`, when
// given, follows the rows' swaps. The work is fraction-free: integer rows
// over one common denominator (the last pivot), each step an exact division
// (no gcds, entries stay minors of the integer rows).
int reduce(std::vector<mpq_class>& M, int rows, int cols, std::vector<mpq_class>& b, std::vector<int>& pivot_col,
           const std::function<bool()>& stop, std::vector<int>* order = nullptr) {
    std::vector<mpz_class> T, rhs;
    integer_rows(M, rows, cols, b, T, rhs);
    pivot_col.clear();
    int rank = 0;
    mpz_class den = 1, piv, f;
    for (int c = 0; c < cols && rank < rows; ++c) {
        if (stop && stop()) return -1;
        int p = -1;
        for (int r = rank; r < rows; ++r)
            if (sgn(T[static_cast<size_t>(r) * cols + c]) != 0) {
                p = r;
                break;
            }
        if (p < 0) continue;
        if (p != rank) {
            for (int j = 0; j < cols; ++j) std::swap(T[static_cast<size_t>(p) * cols + j], T[static_cast<size_t>(rank) * cols + j]);
            std::swap(rhs[p], rhs[rank]);
            if (order) std::swap((*order)[p], (*order)[rank]);
        }
        const mpz_class* pr = &T[static_cast<size_t>(rank) * cols];
        piv = pr[c];
        for (int r = 0; r < rows; ++r) {
            if (r == rank) continue;
            mpz_class* row = &T[static_cast<size_t>(r) * cols];
            f = row[c];
            const bool cross = sgn(f) != 0;
            for (int j = 0; j < cols; ++j) {
                mpz_ptr v = row[j].get_mpz_t();
                const bool both = cross && sgn(pr[j]) != 0;
                if (mpz_sgn(v) == 0 && !both) continue;
                mpz_mul(v, v, piv.get_mpz_t());
                if (both) mpz_submul(v, f.get_mpz_t(), pr[j].get_mpz_t());
                if (mpz_sgn(v) != 0) mpz_divexact(v, v, den.get_mpz_t());
            }
            mpz_ptr v = rhs[r].get_mpz_t();
            mpz_mul(v, v, piv.get_mpz_t());
            if (cross && sgn(rhs[rank]) != 0) mpz_submul(v, f.get_mpz_t(), rhs[rank].get_mpz_t());
            if (mpz_sgn(v) != 0) mpz_divexact(v, v, den.get_mpz_t());
        }
        den = piv;
        pivot_col.push_back(c);
        ++rank;
    }
    // The true entries are T / den; rows past the rank are their own (their
    // entries are 0 in exact arithmetic once reduced, only b's may not be).
    for (int r = 0; r < rows; ++r) {
        for (int j = 0; j < cols; ++j) {
            mpq_class& m = M[static_cast<size_t>(r) * cols + j];
            const mpz_class& t = T[static_cast<size_t>(r) * cols + j];
            if (sgn(t) == 0) m = 0;
            else {
                m = mpq_class(t, den);
                m.canonicalize();
            }
        }
        if (sgn(rhs[r]) == 0) b[r] = 0;
        else {
            b[r] = mpq_class(rhs[r], den);
            b[r].canonicalize();
        }
    }
    return rank;
}

// Whether Q (n x n, symmetric) is positive semi-definite: symmetric
// elimination on positive pivots, fraction-free over the integer rows of Q
// scaled alike (a common factor keeps Q symmetric); a zero pivot's row must
// be zero.
bool semi_definite(const std::vector<mpq_class>& q, int n, const std::function<bool()>& stop, bool& aborted) {
    mpz_class l = 1;
    for (const mpq_class& v : q)
        if (sgn(v) != 0 && v.get_den() != 1) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), v.get_den_mpz_t());
    std::vector<mpz_class> a(q.size());
    for (size_t k = 0; k < q.size(); ++k)
        if (sgn(q[k]) != 0) {
            mpz_divexact(a[k].get_mpz_t(), l.get_mpz_t(), q[k].get_den_mpz_t());
            a[k] *= q[k].get_num();
        }
    const auto at = [&](int i, int j) -> mpz_class& { return a[static_cast<size_t>(i) * n + j]; };
    std::vector<char> done(static_cast<size_t>(n), 0);
    mpz_class den = 1, piv, f;
    for (int step = 0; step < n; ++step) {
        if (stop && stop()) {
            aborted = true;
            return false;
        }
        int p = -1;
        for (int i = 0; i < n; ++i) {
            if (done[i]) continue;
            const int sg = sgn(at(i, i));
            if (sg < 0) return false;
            if (sg > 0 && p < 0) p = i;
        }
        if (p < 0) {
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (!done[i] && !done[j] && sgn(at(i, j)) != 0) return false;
            return true;
        }
        done[p] = 1;
        piv = at(p, p);
        for (int i = 0; i < n; ++i) {
            if (done[i]) continue;
            f = at(i, p);
            for (int j = 0; j < n; ++j) {
                if (done[j]) continue;
                mpz_ptr v = at(i, j).get_mpz_t();
                const bool both = sgn(f) != 0 && sgn(at(p, j)) != 0;
                if (mpz_sgn(v) == 0 && !both) continue;
                mpz_mul(v, v, piv.get_mpz_t());
                if (both) mpz_submul(v, f.get_mpz_t(), at(p, j).get_mpz_t());
                if (mpz_sgn(v) != 0) mpz_divexact(v, v, den.get_mpz_t());
            }
        }
        den = piv;
    }
    return true;
}

struct active_set {
    int n = 0, m = 0;
    std::vector<mpq_class> q, a, c;  // q n x n, a m x n (row-major)
    std::vector<mpq_class> lo, up;   // rows then columns
    std::vector<char> has_lo, has_up;
    // per constraint (rows, then columns): 0 out of the set, -1 at its lower
    // side, +1 at its upper one, 2 an equation (both sides equal)
    std::vector<signed char> side;
    std::vector<mpq_class> x;
    const std::function<bool()>* stop = nullptr;

    bool fixed_side(int k) const { return has_lo[k] && has_up[k] && lo[k] == up[k]; }
    mpq_class activity(int k, const std::vector<mpq_class>& v) const {
        if (k >= m) return v[k - m];
        mpq_class s = 0;
        for (int j = 0; j < n; ++j)
            if (sgn(a[static_cast<size_t>(k) * n + j]) != 0 && sgn(v[j]) != 0) s += a[static_cast<size_t>(k) * n + j] * v[j];
        return s;
    }
    bool stopped() const { return *stop && (*stop)(); }
};

exact_qp_result undecided(const char* why, long steps = 0) {
    exact_qp_result r;
    r.why = why;
    r.steps = steps;
    return r;
}

}  // namespace

bool exact_qp_fits(int num_col, int num_row) {
    return num_col >= 0 && num_row >= 0 && num_col <= column_cap && num_col + num_row <= size_cap &&
           exact_lp_fits(num_col, num_row);
}

exact_qp_result solve_exact_qp(const exact_qp_view& view, const std::function<bool()>& stop) {
    const exact_lp_view& lp = view.lp;
    const int n = lp.num_col, m = lp.num_row;
    if (!exact_qp_fits(n, m)) return undecided("the model is too large to be solved exactly");
    for (int k = 0; k < view.q_count; ++k)
        if (!std::isfinite(view.q_value[k]) || view.q_row[k] < 0 || view.q_row[k] >= n || view.q_col[k] < 0 ||
            view.q_col[k] >= n)
            return undecided("a Hessian entry is not finite or lies outside the columns");
    for (int j = 0; j < n; ++j)
        if (!lp.cost || !std::isfinite(lp.cost[j])) return undecided("a cost is not finite");
    active_set s;
    s.n = n, s.m = m;
    s.stop = &stop;
    s.q.assign(static_cast<size_t>(n) * n, 0);
    for (int k = 0; k < view.q_count; ++k) {
        const int i = view.q_row[k], j = view.q_col[k];
        const mpq_class v(view.q_value[k]);
        s.q[static_cast<size_t>(i) * n + j] += v;
        if (i != j) s.q[static_cast<size_t>(j) * n + i] += v;
    }
    bool aborted = false;
    if (!semi_definite(s.q, n, stop, aborted))
        return undecided(aborted ? "stopped" : "the Hessian is not positive semi-definite in exact arithmetic");

    // A vertex of the rows and bounds.
    exact_lp_view feasibility = lp;
    feasibility.cost = nullptr;
    const exact_lp_result start = solve_exact_lp(feasibility, stop);
    if (start.status == exact_lp_status::infeasible) {
        if (start.by_rounding) return undecided("the rows and bounds meet only once widened by their rounding");
        exact_qp_result r;
        r.status = exact_qp_status::infeasible;
        r.row_ray = start.row_ray;
        return r;
    }
    if (start.status != exact_lp_status::optimal || start.col_basic.size() != static_cast<size_t>(n) ||
        start.row_basic.size() != static_cast<size_t>(m))
        return undecided(start.why.empty() ? "no point of the rows and bounds was found exactly" : start.why.c_str());

    const int total = m + n;
    s.a.assign(static_cast<size_t>(m) * n, 0);
    for (int j = 0; j < n; ++j)
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k) s.a[static_cast<size_t>(lp.index[k]) * n + j] += lp.value[k];
    s.c.resize(n);
    for (int j = 0; j < n; ++j) s.c[j] = lp.cost[j];
    s.lo.resize(total), s.up.resize(total), s.has_lo.resize(total), s.has_up.resize(total);
    for (int k = 0; k < total; ++k) {
        const double l = k < m ? lp.row_lower[k] : lp.col_lower[k - m];
        const double u = k < m ? lp.row_upper[k] : lp.col_upper[k - m];
        s.has_lo[k] = std::isfinite(l), s.has_up[k] = std::isfinite(u);
        if (s.has_lo[k]) s.lo[k] = l;
        if (s.has_up[k]) s.up[k] = u;
    }
    // The vertex: each nonbasic row or column at the side its value is nearer.
    s.side.assign(total, 0);
    {
        // Every nonbasic one (an artificial left basic leaves one more than
        // the columns); those of the pivot rows are the working set.
        std::vector<mpq_class> e, rhs;
        std::vector<int> who;
        std::vector<signed char> at(total, 0);
        int eq = 0;
        for (int k = 0; k < total; ++k) {
            const bool basic = k < m ? start.row_basic[k] : start.col_basic[k - m];
            if (basic) continue;
            const double v = k < m ? start.row_value[k] : start.col_value[k - m];
            signed char sd = 0;
            if (s.fixed_side(k)) sd = 2;
            else if (s.has_lo[k] && s.has_up[k]) {
                const double l = k < m ? lp.row_lower[k] : lp.col_lower[k - m];
                const double u = k < m ? lp.row_upper[k] : lp.col_upper[k - m];
                sd = std::fabs(v - l) <= std::fabs(v - u) ? -1 : 1;
            }
            else if (s.has_lo[k]) sd = -1;
            else if (s.has_up[k]) sd = 1;
            e.resize(static_cast<size_t>(eq + 1) * n, 0);
            if (k < m)
                for (int j = 0; j < n; ++j) e[static_cast<size_t>(eq) * n + j] = s.a[static_cast<size_t>(k) * n + j];
            else
                e[static_cast<size_t>(eq) * n + (k - m)] = 1;
            rhs.push_back(sd == 0 ? mpq_class(0) : (sd == 1 ? s.up[k] : s.lo[k]));
            at[k] = sd;
            who.push_back(k);
            ++eq;
        }
        std::vector<int> piv;
        if (reduce(e, eq, n, rhs, piv, stop, &who) != n) return undecided("the exact simplex's vertex is not one");
        for (int r = n; r < eq; ++r)
            if (sgn(rhs[r]) != 0) return undecided("the exact simplex's vertex is not one");
        s.x.assign(n, 0);
        for (int r = 0; r < n; ++r) {
            s.x[piv[r]] = rhs[r];
            s.side[who[r]] = at[who[r]];
        }
    }
    for (int k = 0; k < total; ++k) {
        const mpq_class act = s.activity(k, s.x);
        if ((s.has_lo[k] && act < s.lo[k]) || (s.has_up[k] && act > s.up[k]))
            return undecided("the exact simplex's vertex misses a row or bound");
    }

    long steps = 0;
    int streak = 0;
    std::vector<mpq_class> g(n), M, b, p(n);
    std::vector<int> F, R, piv;
    mpq_class best, ratio, t;
    for (;;) {
        if (++steps > step_cap) return undecided("the active-set steps did not end", steps);
        if (s.stopped()) return undecided("stopped", steps);
        F.clear(), R.clear();
        for (int j = 0; j < n; ++j)
            if (s.side[m + j] == 0) F.push_back(j);
        for (int i = 0; i < m; ++i)
            if (s.side[i] != 0) R.push_back(i);
        const int nf = static_cast<int>(F.size()), nr = static_cast<int>(R.size());
        for (int i = 0; i < n; ++i) {
            g[i] = s.c[i];
            for (int j = 0; j < n; ++j)
                if (sgn(s.q[static_cast<size_t>(i) * n + j]) != 0 && sgn(s.x[j]) != 0) g[i] += s.q[static_cast<size_t>(i) * n + j] * s.x[j];
        }
        // Stationary on the working set: g_F = A_RF' lambda.
        M.assign(static_cast<size_t>(nf) * nr, 0);
        b.resize(nf);
        for (int f = 0; f < nf; ++f) {
            b[f] = g[F[f]];
            for (int r = 0; r < nr; ++r) M[static_cast<size_t>(f) * nr + r] = s.a[static_cast<size_t>(R[r]) * n + F[f]];
        }
        int rank = reduce(M, nf, nr, b, piv, stop);
        if (rank < 0) return undecided("stopped", steps);
        bool stationary = true;
        for (int f = rank; f < nf; ++f) stationary = stationary && sgn(b[f]) == 0;
        if (stationary) {
            std::vector<mpq_class> lambda(nr, 0);
            for (int r = 0; r < rank; ++r) lambda[piv[r]] = b[r];
            // The multiplier of each constraint of the set; the worst of the wrong sign drops.
            int drop = -1;
            const bool bland = streak >= degenerate_streak;
            for (int k = 0; k < total; ++k) {
                if (s.side[k] == 0 || s.side[k] == 2) continue;
                mpq_class mult;
                if (k < m) {
                    const auto at = std::find(R.begin(), R.end(), k) - R.begin();
                    mult = lambda[at];
                } else {
                    const int j = k - m;
                    mult = g[j];
                    for (int r = 0; r < nr; ++r) mult -= lambda[r] * s.a[static_cast<size_t>(R[r]) * n + j];
                }
                // At the lower side a multiplier below 0 is wrong, at the upper one above.
                const mpq_class wrong = s.side[k] < 0 ? mpq_class(-mult) : mult;
                if (sgn(wrong) <= 0) continue;
                if (drop < 0 || (!bland && wrong > best)) drop = k, best = wrong;
                if (bland) break;
            }
            if (drop < 0) {
                exact_qp_result r;
                r.status = exact_qp_status::optimal;
                r.steps = steps;
                r.col_value.resize(n);
                for (int j = 0; j < n; ++j) r.col_value[j] = nearest_double(s.x[j]);
                return r;
            }
            s.side[drop] = 0;
            continue;
        }
        // The step to the working set's minimum, or a direction of zero curvature.
        const int k_size = nf + nr;
        M.assign(static_cast<size_t>(k_size) * k_size, 0);
        b.assign(k_size, 0);
        for (int f = 0; f < nf; ++f) {
            b[f] = -g[F[f]];
            for (int h = 0; h < nf; ++h) M[static_cast<size_t>(f) * k_size + h] = s.q[static_cast<size_t>(F[f]) * n + F[h]];
            for (int r = 0; r < nr; ++r) {
                const mpq_class& v = s.a[static_cast<size_t>(R[r]) * n + F[f]];
                M[static_cast<size_t>(f) * k_size + nf + r] = v;
                M[static_cast<size_t>(nf + r) * k_size + f] = v;
            }
        }
        const std::vector<mpq_class> rhs = b;
        rank = reduce(M, k_size, k_size, b, piv, stop);
        if (rank < 0) return undecided("stopped", steps);
        bool consistent = true;
        for (int r = rank; r < k_size; ++r) consistent = consistent && sgn(b[r]) == 0;
        std::fill(p.begin(), p.end(), mpq_class(0));
        if (consistent) {
            for (int r = 0; r < rank; ++r)
                if (piv[r] < nf) p[F[piv[r]]] = b[r];
        } else {
            // A null vector v of the (symmetric) system with rhs'v != 0.
            std::vector<char> is_pivot(k_size, 0);
            for (int r = 0; r < rank; ++r) is_pivot[piv[r]] = 1;
            bool found = false;
            std::vector<mpq_class> v(k_size);
            for (int fc = 0; fc < k_size && !found; ++fc) {
                if (is_pivot[fc]) continue;
                std::fill(v.begin(), v.end(), mpq_class(0));
                v[fc] = 1;
                for (int r = 0; r < rank; ++r) v[piv[r]] = -M[static_cast<size_t>(r) * k_size + fc];
                t = 0;
                for (int i = 0; i < k_size; ++i)
                    if (sgn(rhs[i]) != 0 && sgn(v[i]) != 0) t += rhs[i] * v[i];
                found = sgn(t) != 0;
            }
            if (!found) return undecided("the working set's system has no solution and no null direction", steps);
            // rhs'v = -g'u: the direction falls where that is positive.
            const bool flip = sgn(t) < 0;
            for (int f = 0; f < nf; ++f) p[F[f]] = flip ? mpq_class(-v[f]) : v[f];
        }
        // The first row or bound out of the set that the step meets.
        int block = -1;
        signed char block_side = 0;
        for (int k = 0; k < total; ++k) {
            if (s.side[k] != 0) continue;
            const mpq_class rate = s.activity(k, p);
            const int sr = sgn(rate);
            if (sr == 0 || (sr > 0 && !s.has_up[k]) || (sr < 0 && !s.has_lo[k])) continue;
            ratio = ((sr > 0 ? s.up[k] : s.lo[k]) - s.activity(k, s.x)) / rate;
            if (block < 0 || ratio < best) {
                block = k, best = ratio;
                block_side = s.fixed_side(k) ? 2 : (sr > 0 ? 1 : -1);
            }
        }
        if (!consistent && block < 0) {
            exact_qp_result r;
            r.status = exact_qp_status::unbounded;
            r.steps = steps;
            mpq_class top = 0;
            for (const mpq_class& v : p)
                if (abs(v) > top) top = abs(v);
            r.col_ray.resize(n);
            for (int j = 0; j < n; ++j) r.col_ray[j] = nearest_double(p[j] / top);
            return r;
        }
        const bool blocked = block >= 0 && (!consistent || best <= 1);
        const mpq_class alpha = blocked ? best : mpq_class(1);
        streak = sgn(alpha) == 0 ? streak + 1 : 0;
        if (sgn(alpha) != 0)
            for (int j = 0; j < n; ++j)
                if (sgn(p[j]) != 0) s.x[j] += alpha * p[j];
        if (blocked) s.side[block] = block_side;
    }
}

bool exact_qp_ray_holds(const exact_qp_view& view, const double* d) {
    const exact_lp_view& lp = view.lp;
    const int n = lp.num_col, m = lp.num_row;
    if (view.q_count > 4000000 || !lp.cost) return false;
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(d[j]) || (d[j] < 0 && std::isfinite(lp.col_lower[j])) ||
            (d[j] > 0 && std::isfinite(lp.col_upper[j])))
            return false;
    mpq_class gain = 0;
    for (int j = 0; j < n; ++j)
        if (d[j] != 0.0 && lp.cost[j] != 0.0) gain += mpq_class(lp.cost[j]) * mpq_class(d[j]);
    if (sgn(gain) >= 0) return false;
    std::vector<mpq_class> act(static_cast<size_t>(m), 0);
    for (int j = 0; j < n; ++j) {
        if (d[j] == 0.0) continue;
        const mpq_class dj(d[j]);
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
            if (lp.value[k] != 0.0) act[lp.index[k]] += mpq_class(lp.value[k]) * dj;
    }
    for (int i = 0; i < m; ++i)
        if ((sgn(act[i]) < 0 && std::isfinite(lp.row_lower[i])) || (sgn(act[i]) > 0 && std::isfinite(lp.row_upper[i])))
            return false;
    std::vector<mpq_class> qd(static_cast<size_t>(n), 0);
    for (int k = 0; k < view.q_count; ++k) {
        const int i = view.q_row[k], j = view.q_col[k];
        if (i < 0 || i >= n || j < 0 || j >= n || view.q_value[k] == 0.0) continue;
        const mpq_class v(view.q_value[k]);
        if (d[j] != 0.0) qd[i] += v * mpq_class(d[j]);
        if (i != j && d[i] != 0.0) qd[j] += v * mpq_class(d[i]);
    }
    for (const mpq_class& v : qd)
        if (sgn(v) != 0) return false;
    return true;
}

std::vector<double> exact_qp_ray(const exact_qp_view& view, const std::vector<double>& d) {
    const int n = view.lp.num_col;
    if (d.size() != static_cast<size_t>(n)) return {};
    if (exact_qp_ray_holds(view, d.data())) return d;
    double top = 0.0;
    for (double v : d) top = std::max(top, std::fabs(v));
    if (!(top > 0.0) || !std::isfinite(top)) return {};
    // Each entry over the largest by continued fractions of denominator at
    // most 2^20, close to it within 1e-9; then over their common denominator.
    constexpr long long cap = 1LL << 20;
    std::vector<long long> num(n), den(n);
    mpz_class common = 1;
    for (int j = 0; j < n; ++j) {
        const double t = d[j] / top;
        long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
        double rest = std::fabs(t);
        for (int step = 0; step < 40; ++step) {
            const double a = std::floor(rest);
            const long long ai = static_cast<long long>(a);
            const long long p2 = ai * p1 + p0, q2 = ai * q1 + q0;
            if (q2 > cap) break;
            p0 = p1, q0 = q1, p1 = p2, q1 = q2;
            if (std::fabs(std::fabs(t) - static_cast<double>(p1) / q1) <= 1e-9) break;
            const double f = rest - a;
            if (f < 1e-15) break;
            rest = 1.0 / f;
        }
        if (q1 == 0 || std::fabs(std::fabs(t) - static_cast<double>(p1) / q1) > 1e-9) return {};
        num[j] = t < 0 ? -p1 : p1, den[j] = q1;
        mpz_lcm(common.get_mpz_t(), common.get_mpz_t(), mpz_class(static_cast<long>(q1)).get_mpz_t());
        if (mpz_sizeinbase(common.get_mpz_t(), 2) > 50) return {};
    }
    std::vector<double> snapped(n);
    for (int j = 0; j < n; ++j) {
        const mpz_class v = mpz_class(static_cast<long>(num[j])) * (common / mpz_class(static_cast<long>(den[j])));
        snapped[j] = v.get_d();
    }
    if (exact_qp_ray_holds(view, snapped.data())) return snapped;
    return {};
}

}  // namespace bh::math
