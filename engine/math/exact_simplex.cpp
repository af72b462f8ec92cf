// A bounded-variable primal simplex over exact rationals on a dense
// tableau. Phase one minimises artificials put on the rows whose activity
// misses its borders at the start; phase two the cost. Dantzig's rule picks
// the entering column, Bland's while pivots stay degenerate, so it ends.

#include "math/exact_simplex.h"

#include <gmpxx.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace bh::math {

namespace {

constexpr long tableau_cap = 5000;
constexpr long pivot_cap = 200000;
// Degenerate pivots in a row after which Bland's rule picks.
constexpr int degenerate_streak = 30;
// The share of a bound's size by which an infeasibility of rounding misses.
constexpr double rounding_share = 1e-9;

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

// The nearest doubles of v divided by its largest magnitude.
std::vector<double> nearest_unit(std::vector<mpq_class>& v) {
    mpq_class top = 0;
    for (const mpq_class& x : v)
        if (cmp(abs(x), top) > 0) top = abs(x);
    std::vector<double> out(v.size(), 0.0);
    for (size_t i = 0; i < v.size(); ++i)
        if (sgn(v[i]) != 0) out[i] = nearest(v[i] / top);
    return out;
}

enum class place : char { basic, lower, upper, zero };

// The tableau is kept fraction-free: rows of integers T over one common
// denominator den (the basis determinant up to sign), the last row the
// reduced costs. A pivot on a = T[r][q] takes every other row to
// (a T[i] - T[i][q] T[r]) / den, an exact division, and den to a; no
// gcds, and entries stay minors of the model's integer matrix.
struct tableau_solver {
    int n = 0, m = 0, total = 0;  // structurals, rows, all columns
    int first_art = 0;
    std::vector<mpz_class> t;  // (m + 1) x total, row m the reduced costs
    mpz_class den = 1;
    std::vector<mpz_class> cost;  // integer costs of the current phase
    std::vector<mpq_class> lo, up, z;
    std::vector<char> has_lo, has_up;
    std::vector<place> where;
    std::vector<int> head;  // basic column of each row
    long pivots = 0;
    const std::function<bool()>* stop = nullptr;
    mpz_class scratch;

    mpz_class& at(int i, int j) { return t[static_cast<size_t>(i) * total + j]; }
    // The true tableau entry's sign.
    int sign_at(int i, int j) { return sgn(at(i, j)) * sgn(den); }

    bool movable(int j, int dir) const {
        if (where[j] == place::basic) return false;
        if (dir > 0) return !has_up[j] || (where[j] != place::upper && (where[j] == place::zero || lo[j] < up[j]));
        return !has_lo[j] || (where[j] != place::lower && (where[j] == place::zero || lo[j] < up[j]));
    }

    // Reduced costs of the current cost: den c - sum of c_B times the rows.
    void price() {
        for (int j = 0; j < total; ++j) at(m, j) = den * cost[j];
        for (int i = 0; i < m; ++i) {
            const mpz_class& cb = cost[head[i]];
            if (sgn(cb) == 0) continue;
            for (int j = 0; j < total; ++j)
                if (sgn(at(i, j)) != 0) {
                    mpz_mul(scratch.get_mpz_t(), cb.get_mpz_t(), at(i, j).get_mpz_t());
                    at(m, j) -= scratch;
                }
        }
    }

    void pivot(int r, int q) {
        const mpz_class a = at(r, q);
        for (int i = 0; i <= m; ++i) {
            if (i == r) continue;
            const mpz_class f = at(i, q);
            const bool touched = sgn(f) != 0;
            for (int j = 0; j < total; ++j) {
                mpz_ptr v = at(i, j).get_mpz_t();
                const bool cross = touched && mpz_sgn(at(r, j).get_mpz_t()) != 0;
                if (mpz_sgn(v) == 0 && !cross) continue;
                mpz_mul(v, v, a.get_mpz_t());
                if (cross) mpz_submul(v, f.get_mpz_t(), at(r, j).get_mpz_t());
                if (mpz_sgn(v) != 0) mpz_divexact(v, v, den.get_mpz_t());
            }
        }
        den = a;
        head[r] = q;
        where[q] = place::basic;
    }

    // One run of the simplex on the current cost: 1 optimal, 2 unbounded
    // (q and dir give the ray), 0 stopped.
    int run(int& ray_q, int& ray_dir, bool art_fixed) {
        int streak = 0;
        mpq_class ratio, step, move;
        for (;;) {
            if (pivots >= pivot_cap || (stop && *stop && (*stop)())) return 0;
            const bool bland = streak >= degenerate_streak;
            int q = -1, dir = 0;
            for (int j = 0; j < total; ++j) {
                if (where[j] == place::basic || (art_fixed && j >= first_art)) continue;
                const int s = sign_at(m, j);
                if (s == 0) continue;
                const int want = s < 0 ? 1 : -1;
                if (!movable(j, want)) continue;
                if (q < 0 || (!bland && mpz_cmpabs(at(m, j).get_mpz_t(), at(m, q).get_mpz_t()) > 0)) {
                    q = j, dir = want;
                    if (bland) break;
                }
            }
            if (q < 0) return 1;
            // Ratio test: z_B moves by -dir * t * column q / den.
            int leave = -1;
            bool flip = false, bounded = false;
            if (has_lo[q] && has_up[q]) {
                step = up[q] - lo[q];
                bounded = flip = true;
            }
            for (int i = 0; i < m; ++i) {
                const int sa = sign_at(i, q);
                if (sa == 0) continue;
                const int b = head[i];
                const bool rising = (sa > 0) == (dir < 0);
                if (rising ? !has_up[b] : !has_lo[b]) continue;
                ratio = rising ? mpq_class(up[b] - z[b]) : mpq_class(z[b] - lo[b]);
                if (sgn(ratio) != 0) {
                    ratio *= abs(den);
                    ratio /= abs(at(i, q));
                }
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
            if (sgn(step) != 0) {
                for (int i = 0; i < m; ++i)
                    if (sgn(at(i, q)) != 0) {
                        move = mpq_class(at(i, q), den);
                        move.canonicalize();
                        move *= step;
                        if (dir > 0)
                            z[head[i]] -= move;
                        else
                            z[head[i]] += move;
                    }
                if (dir > 0)
                    z[q] += step;
                else
                    z[q] -= step;
            }
            if (flip) {
                where[q] = dir > 0 ? place::upper : place::lower;
                z[q] = dir > 0 ? up[q] : lo[q];
                continue;
            }
            const int b = head[leave];
            const bool rising = (sign_at(leave, q) > 0) == (dir < 0);
            where[b] = rising ? place::upper : place::lower;
            z[b] = rising ? up[b] : lo[b];
            pivot(leave, q);
        }
    }

    // The true value of tableau entry (i, j).
    mpq_class value(int i, int j) {
        mpq_class v(at(i, j), den);
        v.canonicalize();
        return v;
    }
};

// The power of two that makes every value of a list an integer.
long integer_shift(const double* v, int count) {
    long k = std::numeric_limits<long>::min();
    for (int i = 0; i < count; ++i) {
        if (v[i] == 0.0) continue;
        int e = 0;
        const double f = std::frexp(std::fabs(v[i]), &e);
        // v = M 2^(e - 53) with M below 2^53; M's trailing zeros are spared.
        auto mant = static_cast<unsigned long long>(std::ldexp(f, DBL_MANT_DIG));
        const int t = __builtin_ctzll(mant);
        k = std::max(k, static_cast<long>(DBL_MANT_DIG - e - t));
    }
    return k == std::numeric_limits<long>::min() ? 0 : k;
}

mpz_class shifted(double v, long k) {
    mpq_class q(v);
    if (k > 0)
        mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), k);
    else if (k < 0)
        mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), -k);
    return q.get_num();
}

}  // namespace

bool exact_lp_fits(int num_col, int num_row) {
    if (num_row < 0 || num_col < 0) return false;
    return static_cast<long>(num_row) * (num_col + 2L * num_row) <= tableau_cap && num_col <= tableau_cap;
}

bool exact_lp_at_risk(const exact_lp_view& lp) {
    constexpr double span = 1e7, large = 1e12;
    const auto big = [](const double* v, int count) {
        for (int i = 0; v && i < count; ++i)
            if (std::isfinite(v[i]) && std::fabs(v[i]) >= large) return true;
        return false;
    };
    if (big(lp.col_lower, lp.num_col) || big(lp.col_upper, lp.num_col) || big(lp.cost, lp.num_col) ||
        big(lp.row_lower, lp.num_row) || big(lp.row_upper, lp.num_row))
        return true;
    double least = HUGE_VAL, most = 0.0;
    for (int k = 0; k < (lp.num_col ? lp.start[lp.num_col] : 0); ++k) {
        const double v = std::fabs(lp.value[k]);
        if (v == 0.0) continue;
        least = std::min(least, v);
        most = std::max(most, v);
    }
    return most >= large || (most > 0.0 && most >= span * least);
}

namespace {

exact_lp_result solve_once(const exact_lp_view& lp, const std::function<bool()>& stop) {
    exact_lp_result res;
    const int n = lp.num_col, m = lp.num_row;
    if (!exact_lp_fits(n, m)) {
        res.why = "the model is too large to be solved exactly";
        return res;
    }
    for (int j = 0; j < n; ++j)
        if (std::isnan(lp.col_lower[j]) || std::isnan(lp.col_upper[j]) || (lp.cost && !std::isfinite(lp.cost[j]))) {
            res.why = "a column has a NaN bound or a cost that is not finite";
            return res;
        }
    for (int i = 0; i < m; ++i)
        if (std::isnan(lp.row_lower[i]) || std::isnan(lp.row_upper[i])) {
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

    // Rows scaled by powers of two to integer cells, their logicals with
    // them (s_i' = 2^k_i s_i), costs the same way: all exact.
    std::vector<long> row_shift(m, 0);
    {
        std::vector<std::vector<double>> cells(m);
        for (int j = 0; j < n; ++j)
            for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
                if (lp.value[k] != 0.0) cells[lp.index[k]].push_back(lp.value[k]);
        for (int i = 0; i < m; ++i)
            row_shift[i] = integer_shift(cells[i].data(), static_cast<int>(cells[i].size()));
    }
    const long cost_shift = lp.cost ? integer_shift(lp.cost, n) : 0;
    const auto scale = [](mpq_class& q, long k) {
        if (k > 0)
            mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), k);
        else if (k < 0)
            mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), -k);
    };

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
        if (j >= n) scale(lo[j], row_shift[j - n]), scale(up[j], row_shift[j - n]);
    }
    std::vector<mpz_class> cell_of;  // the scaled cells, column-wise
    cell_of.reserve(n ? static_cast<size_t>(lp.start[n]) : 0);
    for (int j = 0; j < n; ++j)
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
            cell_of.push_back(lp.value[k] == 0.0 ? mpz_class(0) : shifted(lp.value[k], row_shift[lp.index[k]]));
    for (int j = 0; j < n; ++j) {
        where[j] = has_lo[j] ? place::lower : has_up[j] ? place::upper : place::zero;
        z[j] = has_lo[j] ? lo[j] : has_up[j] ? up[j] : mpq_class(0);
        if (sgn(z[j]) == 0) continue;
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
            if (sgn(cell_of[k]) != 0) act[lp.index[k]] += cell_of[k] * z[j];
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
    s.t.assign(static_cast<size_t>(m + 1) * s.total, mpz_class(0));
    s.lo = std::move(lo), s.up = std::move(up), s.z = std::move(z);
    s.has_lo = std::move(has_lo), s.has_up = std::move(has_up), s.where = std::move(where);
    s.lo.resize(s.total, mpq_class(0)), s.up.resize(s.total, mpq_class(0)), s.z.resize(s.total, mpq_class(0));
    s.has_lo.resize(s.total, 1), s.has_up.resize(s.total, 0), s.where.resize(s.total, place::basic);
    s.cost.assign(s.total, mpz_class(0));
    s.head.assign(m, -1);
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
            s.z[a] = abs(act[i] - s.z[n + i]);
        } else {
            s.head[i] = n + i;
        }
    }
    for (int j = 0; j < n; ++j)
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
            if (sgn(cell_of[k]) != 0) {
                if (mult[lp.index[k]] > 0)
                    s.at(lp.index[k], j) += cell_of[k];
                else
                    s.at(lp.index[k], j) -= cell_of[k];
            }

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
            std::vector<mpq_class> y(m);
            for (int i = 0; i < m; ++i) {
                y[i] = s.value(m, n + i);
                scale(y[i], row_shift[i]);
            }
            res.row_ray = nearest_unit(y);
            return res;
        }
        for (int k = 0; k < arts; ++k) {
            s.cost[cols0 + k] = 0;
            s.has_up[cols0 + k] = 1;
            s.up[cols0 + k] = 0;
        }
    }
    for (int j = 0; j < n; ++j)
        if (lp.cost && lp.cost[j] != 0.0) s.cost[j] = shifted(lp.cost[j], cost_shift);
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
        if (lp.cost && lp.cost[j] != 0.0) obj += mpq_class(lp.cost[j]) * s.z[j];
    }
    for (int i = 0; i < m; ++i) {
        mpq_class r = s.z[n + i];
        scale(r, -row_shift[i]);
        res.row_value[i] = nearest(r);
    }
    res.objective = nearest(obj);
    if (end == 2) {
        res.status = exact_lp_status::unbounded;
        std::vector<mpq_class> ray(n);
        if (ray_q < n) ray[ray_q] = ray_dir;
        for (int i = 0; i < m; ++i)
            if (s.head[i] < n && sgn(s.at(i, ray_q)) != 0) {
                ray[s.head[i]] = s.value(i, ray_q);
                if (ray_dir > 0) ray[s.head[i]] = -ray[s.head[i]];
            }
        res.col_ray = nearest_unit(ray);
        return res;
    }
    res.status = exact_lp_status::optimal;
    res.row_dual.resize(m);
    res.col_dual.resize(n);
    res.col_basic.resize(n);
    res.row_basic.resize(m);
    // Multipliers of the scaled model back to the given one:
    // y_i = y_i' 2^(k_i - k_c), d_j = d_j' 2^-k_c.
    for (int i = 0; i < m; ++i) {
        mpq_class y = s.value(m, n + i);
        scale(y, row_shift[i] - cost_shift);
        res.row_dual[i] = nearest(y);
        res.row_basic[i] = s.where[n + i] == place::basic;
    }
    for (int j = 0; j < n; ++j) {
        mpq_class dj = s.value(m, j);
        scale(dj, -cost_shift);
        res.col_dual[j] = nearest(dj);
        res.col_basic[j] = s.where[j] == place::basic;
    }
    return res;
}

}  // namespace

exact_lp_result solve_exact_lp(const exact_lp_view& lp, const std::function<bool()>& stop) {
    exact_lp_result res = solve_once(lp, stop);
    if (res.status != exact_lp_status::infeasible) return res;
    // The same model with every bound and border widened by a share of its
    // size: a point there makes the infeasibility one of rounding.
    const auto widen = [](const double* v, int count, double side) {
        std::vector<double> out(v, v + count);
        for (double& x : out)
            if (std::isfinite(x)) x += side * rounding_share * std::max(1.0, std::fabs(x));
        return out;
    };
    const std::vector<double> cl = widen(lp.col_lower, lp.num_col, -1.0), cu = widen(lp.col_upper, lp.num_col, 1.0);
    const std::vector<double> rl = widen(lp.row_lower, lp.num_row, -1.0), ru = widen(lp.row_upper, lp.num_row, 1.0);
    exact_lp_view wide = lp;
    wide.col_lower = cl.data(), wide.col_upper = cu.data(), wide.row_lower = rl.data(), wide.row_upper = ru.data();
    wide.cost = nullptr;
    const exact_lp_result w = solve_once(wide, stop);
    res.by_rounding = w.status == exact_lp_status::optimal;
    res.pivots += w.pivots;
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
