// A bounded-variable primal simplex over exact rationals on a dense
// tableau. Phase one minimises artificials put on the rows whose activity
// misses its borders at the start; phase two the cost. Dantzig's rule picks
// the entering column, Bland's while pivots stay degenerate, so it ends.

#include "math/exact_simplex.h"

#include <gmpxx.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace bh::math {

namespace {

constexpr long tableau_cap = 40000;
constexpr long pivot_cap = 200000;
// Degenerate pivots in a row after which Bland's rule picks.
constexpr int degenerate_streak = 30;

// The double nearest q (mpq_get_d truncates).
double nearest(const mpq_class& q) {
    const double t = mpq_get_d(q.get_mpq_t());
    if (!std::isfinite(t)) return t;
    const double away = std::nextafter(t, q >= 0 ? std::numeric_limits<double>::infinity()
                                                 : -std::numeric_limits<double>::infinity());
    if (cmp(q, mpq_class(t)) == 0) return t;
    if (!std::isfinite(away)) {
        // Past the largest double by more than half its last step: infinite.
        mpq_class top(DBL_MAX), step(std::ldexp(1.0, DBL_MAX_EXP - DBL_MANT_DIG - 1));
        return abs(q) >= top + step ? away : t;
    }
    const mpq_class mid = (mpq_class(t) + mpq_class(away)) / 2;
    const int c = cmp(abs(q), abs(mid));
    if (c > 0) return away;
    if (c < 0) return t;
    // A tie goes to the even significand.
    int e = 0;
    const double m = std::frexp(t, &e);
    const auto bits = static_cast<long long>(std::ldexp(std::fabs(m), DBL_MANT_DIG));
    return (bits & 1) ? away : t;
}

enum class place : char { basic, lower, upper, zero };

struct tableau_solver {
    int n = 0, m = 0, total = 0;  // structurals, rows, all columns
    int first_art = 0;
    std::vector<mpq_class> t;  // m x total
    std::vector<mpq_class> lo, up, z, d, cost;
    std::vector<char> has_lo, has_up;
    std::vector<place> where;
    std::vector<int> head;  // basic column of each row
    std::vector<int> row_of;  // row of a basic column, -1 when nonbasic
    long pivots = 0;
    const std::function<bool()>* stop = nullptr;

    mpq_class& at(int i, int j) { return t[static_cast<size_t>(i) * total + j]; }

    bool movable(int j, int dir) const {
        if (where[j] == place::basic) return false;
        if (dir > 0) return !has_up[j] || (where[j] != place::upper && (where[j] == place::zero || lo[j] < up[j]));
        return !has_lo[j] || (where[j] != place::lower && (where[j] == place::zero || lo[j] < up[j]));
    }

    void price() {
        for (int j = 0; j < total; ++j) d[j] = cost[j];
        for (int i = 0; i < m; ++i) {
            const mpq_class& cb = cost[head[i]];
            if (sgn(cb) == 0) continue;
            for (int j = 0; j < total; ++j)
                if (sgn(at(i, j)) != 0) d[j] -= cb * at(i, j);
        }
    }

    void pivot(int r, int q) {
        const mpq_class p = at(r, q);
        std::vector<int> nz;
        for (int j = 0; j < total; ++j)
            if (sgn(at(r, j)) != 0) {
                at(r, j) /= p;
                nz.push_back(j);
            }
        for (int i = 0; i < m; ++i) {
            if (i == r || sgn(at(i, q)) == 0) continue;
            const mpq_class f = at(i, q);
            for (const int j : nz) at(i, j) -= f * at(r, j);
        }
        if (sgn(d[q]) != 0) {
            const mpq_class f = d[q];
            for (const int j : nz) d[j] -= f * at(r, j);
        }
        row_of[head[r]] = -1;
        head[r] = q;
        row_of[q] = r;
        where[q] = place::basic;
    }

    // One run of the simplex on the current cost: 1 optimal, 2 unbounded
    // (q and dir give the ray), 0 stopped.
    int run(int& ray_q, int& ray_dir, bool art_fixed) {
        int streak = 0;
        mpq_class best, ratio, step;
        for (;;) {
            if (pivots >= pivot_cap || (stop && *stop && (*stop)())) return 0;
            const bool bland = streak >= degenerate_streak;
            int q = -1, dir = 0;
            for (int j = 0; j < total; ++j) {
                if (where[j] == place::basic || (art_fixed && j >= first_art)) continue;
                const int s = sgn(d[j]);
                if (s == 0) continue;
                const int want = s < 0 ? 1 : -1;
                if (!movable(j, want)) continue;
                if (q < 0 || (!bland && cmp(abs(d[j]), best) > 0)) {
                    q = j, dir = want;
                    best = abs(d[j]);
                    if (bland) break;
                }
            }
            if (q < 0) return 1;
            // Ratio test: z_B moves by -dir * t * column q.
            int leave = -1;
            bool flip = false, bounded = false;
            if (has_lo[q] && has_up[q]) {
                step = up[q] - lo[q];
                bounded = flip = true;
            }
            for (int i = 0; i < m; ++i) {
                const int sa = sgn(at(i, q));
                if (sa == 0) continue;
                const int b = head[i];
                const bool rising = (sa > 0) == (dir < 0);
                if (rising ? !has_up[b] : !has_lo[b]) continue;
                ratio = rising ? (up[b] - z[b]) / abs(at(i, q)) : (z[b] - lo[b]) / abs(at(i, q));
                const int c = bounded ? cmp(ratio, step) : -1;
                if (c < 0 || (c == 0 && (flip || b < head[leave]))) {
                    step = ratio;
                    leave = i;
                    flip = false;
                    bounded = true;
                }
            }
            if (!bounded) {
                ray_q = q, ray_dir = dir;
                return 2;
            }
            streak = sgn(step) == 0 ? streak + 1 : 0;
            ++pivots;
            if (sgn(step) != 0)
                for (int i = 0; i < m; ++i)
                    if (sgn(at(i, q)) != 0) {
                        if (dir > 0)
                            z[head[i]] -= step * at(i, q);
                        else
                            z[head[i]] += step * at(i, q);
                    }
            if (dir > 0)
                z[q] += step;
            else
                z[q] -= step;
            if (flip) {
                where[q] = dir > 0 ? place::upper : place::lower;
                z[q] = dir > 0 ? up[q] : lo[q];
                continue;
            }
            const int b = head[leave];
            const bool rising = (sgn(at(leave, q)) > 0) == (dir < 0);
            where[b] = rising ? place::upper : place::lower;
            z[b] = rising ? up[b] : lo[b];
            pivot(leave, q);
        }
    }
};

bool bad(double v) { return std::isnan(v); }

}  // namespace

bool exact_lp_fits(int num_col, int num_row) {
    if (num_row < 0 || num_col < 0) return false;
    return static_cast<long>(num_row) * (num_col + 2L * num_row) <= tableau_cap && num_col <= tableau_cap;
}

exact_lp_result solve_exact_lp(const exact_lp_view& lp, const std::function<bool()>& stop) {
    exact_lp_result res;
    const int n = lp.num_col, m = lp.num_row;
    if (!exact_lp_fits(n, m)) {
        res.why = "the model is too large to be solved exactly";
        return res;
    }
    for (int j = 0; j < n; ++j)
        if (bad(lp.col_lower[j]) || bad(lp.col_upper[j]) || (lp.cost && !std::isfinite(lp.cost[j]))) {
            res.why = "a column has a NaN bound or a cost that is not finite";
            return res;
        }
    for (int i = 0; i < m; ++i)
        if (bad(lp.row_lower[i]) || bad(lp.row_upper[i])) {
            res.why = "a row has a NaN border";
            return res;
        }
    for (int k = 0; k < (n ? lp.start[n] : 0); ++k)
        if (!std::isfinite(lp.value[k])) {
            res.why = "a cell is not finite";
            return res;
        }

    // An empty domain, or a bound at the wrong infinity: nothing is feasible.
    const auto empty = [](double l, double u) { return l > u || l == HUGE_VAL || u == -HUGE_VAL; };
    for (int j = 0; j < n; ++j)
        if (empty(lp.col_lower[j], lp.col_upper[j])) {
            res.status = exact_lp_status::infeasible;
            res.row_ray.assign(m, 0.0);
            return res;
        }
    for (int i = 0; i < m; ++i)
        if (empty(lp.row_lower[i], lp.row_upper[i])) {
            res.status = exact_lp_status::infeasible;
            res.row_ray.assign(m, 0.0);
            res.row_ray[i] = 1.0;
            return res;
        }

    tableau_solver s;
    s.n = n, s.m = m;
    s.stop = &stop;
    s.first_art = n + m;
    const int cols0 = n + m;
    // Start: columns at a finite bound (free ones at 0), each row's logical
    // basic when the activity is within its borders, else at the nearer
    // border with an artificial making up the difference.
    std::vector<mpq_class> act(m);
    std::vector<mpq_class> lo(cols0), up(cols0), z(cols0);
    std::vector<char> has_lo(cols0), has_up(cols0);
    std::vector<place> where(cols0);
    for (int j = 0; j < cols0; ++j) {
        const double l = j < n ? lp.col_lower[j] : lp.row_lower[j - n];
        const double u = j < n ? lp.col_upper[j] : lp.row_upper[j - n];
        has_lo[j] = std::isfinite(l);
        has_up[j] = std::isfinite(u);
        if (has_lo[j]) lo[j] = l;
        if (has_up[j]) up[j] = u;
    }
    for (int j = 0; j < n; ++j) {
        where[j] = has_lo[j] ? place::lower : has_up[j] ? place::upper : place::zero;
        z[j] = has_lo[j] ? lo[j] : has_up[j] ? up[j] : mpq_class(0);
        if (sgn(z[j]) == 0) continue;
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
            if (lp.value[k] != 0.0) act[lp.index[k]] += mpq_class(lp.value[k]) * z[j];
    }
    std::vector<int> art_row;
    std::vector<int> sigma(m, 0);
    for (int i = 0; i < m; ++i) {
        const int j = n + i;
        z[j] = act[i];
        if (has_lo[j] && act[i] < lo[j]) {
            sigma[i] = 1, z[j] = lo[j], where[j] = place::lower;
        } else if (has_up[j] && act[i] > up[j]) {
            sigma[i] = -1, z[j] = up[j], where[j] = place::upper;
        } else {
            where[j] = place::basic;
            continue;
        }
        art_row.push_back(i);
    }
    const int arts = static_cast<int>(art_row.size());
    s.total = cols0 + arts;
    s.t.assign(static_cast<size_t>(m) * s.total, mpq_class(0));
    s.lo = std::move(lo), s.up = std::move(up), s.z = std::move(z);
    s.has_lo = std::move(has_lo), s.has_up = std::move(has_up), s.where = std::move(where);
    s.lo.resize(s.total, mpq_class(0)), s.up.resize(s.total, mpq_class(0)), s.z.resize(s.total, mpq_class(0));
    s.has_lo.resize(s.total, 1), s.has_up.resize(s.total, 0), s.where.resize(s.total, place::basic);
    s.d.assign(s.total, mpq_class(0));
    s.cost.assign(s.total, mpq_class(0));
    s.head.assign(m, -1);
    s.row_of.assign(s.total, -1);
    // The rows: A x - s + sigma a = 0; the basis is s_i or a_i, so each
    // tableau row is the row itself times -1 (s basic) or sigma (a basic).
    std::vector<int> art_of(m, -1);
    for (int k = 0; k < arts; ++k) art_of[art_row[k]] = cols0 + k;
    std::vector<int> mult(m);
    for (int i = 0; i < m; ++i) {
        mult[i] = art_of[i] < 0 ? -1 : sigma[i];
        s.at(i, n + i) = -mult[i];
        if (art_of[i] >= 0) {
            const int a = art_of[i];
            s.at(i, a) = 1;
            s.head[i] = a;
            s.row_of[a] = i;
            s.z[a] = abs(act[i] - s.z[n + i]);
        } else {
            s.head[i] = n + i;
            s.row_of[n + i] = i;
        }
    }
    for (int j = 0; j < n; ++j)
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
            if (lp.value[k] != 0.0) s.at(lp.index[k], j) += mpq_class(lp.value[k]) * mult[lp.index[k]];

    int ray_q = -1, ray_dir = 0;
    if (arts > 0) {
        for (int k = 0; k < arts; ++k) s.cost[cols0 + k] = 1;
        s.price();
        if (s.run(ray_q, ray_dir, false) != 1) {
            res.pivots = s.pivots;
            res.why = "stopped in phase one";
            return res;
        }
        mpq_class left = 0;
        for (int k = 0; k < arts; ++k) left += s.z[cols0 + k];
        if (sgn(left) > 0) {
            res.status = exact_lp_status::infeasible;
            res.pivots = s.pivots;
            res.row_ray.resize(m);
            for (int i = 0; i < m; ++i) res.row_ray[i] = nearest(s.d[n + i]);
            return res;
        }
        for (int k = 0; k < arts; ++k) {
            s.cost[cols0 + k] = 0;
            s.has_up[cols0 + k] = 1;
            s.up[cols0 + k] = 0;
        }
    }
    for (int j = 0; j < n; ++j)
        if (lp.cost) s.cost[j] = lp.cost[j];
    s.price();
    const int end = s.run(ray_q, ray_dir, true);
    res.pivots = s.pivots;
    if (end == 0) {
        res.why = "stopped in phase two";
        return res;
    }
    res.col_value.resize(n);
    res.row_value.resize(m);
    mpq_class obj = 0;
    for (int j = 0; j < n; ++j) {
        res.col_value[j] = nearest(s.z[j]);
        if (sgn(s.cost[j]) != 0) obj += s.cost[j] * s.z[j];
    }
    for (int i = 0; i < m; ++i) res.row_value[i] = nearest(s.z[n + i]);
    res.objective = nearest(obj);
    if (end == 2) {
        res.status = exact_lp_status::unbounded;
        res.col_ray.assign(n, 0.0);
        if (ray_q < n) res.col_ray[ray_q] = ray_dir;
        for (int i = 0; i < m; ++i)
            if (s.head[i] < n && sgn(s.at(i, ray_q)) != 0)
                res.col_ray[s.head[i]] = nearest(ray_dir > 0 ? mpq_class(-s.at(i, ray_q)) : s.at(i, ray_q));
        return res;
    }
    res.status = exact_lp_status::optimal;
    res.row_dual.resize(m);
    res.col_dual.resize(n);
    res.col_basic.resize(n);
    res.row_basic.resize(m);
    for (int i = 0; i < m; ++i) {
        res.row_dual[i] = nearest(s.d[n + i]);
        res.row_basic[i] = s.where[n + i] == place::basic;
    }
    for (int j = 0; j < n; ++j) {
        res.col_dual[j] = nearest(s.d[j]);
        res.col_basic[j] = s.where[j] == place::basic;
    }
    return res;
}

const char* exact_lp_status_name(exact_lp_status s) noexcept {
    switch (s) {
        case exact_lp_status::optimal: return "optimal";
        case exact_lp_status::infeasible: return "infeasible";
        case exact_lp_status::unbounded: return "unbounded";
        default: return "undecided";
    }
}

}  // namespace bh::math
