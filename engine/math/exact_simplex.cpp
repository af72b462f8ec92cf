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

    // The tableau of a basis (final places in want, m of them basic): the
    // logical basis, each tableau row its model row negated, then each
    // basic structural pivoted in on a row whose logical leaves. False when
    // want is no basis.
    bool start_at(const std::vector<mpz_class>& cell, const int* start, const int* index,
                  const std::vector<place>& want) {
        total = first_art = n + m;
        t.assign(static_cast<size_t>(m + 1) * total, mpz_class(0));
        den = 1;
        head.resize(m);
        where.assign(want.begin(), want.end());
        for (int i = 0; i < m; ++i) {
            at(i, n + i) = 1;
            head[i] = n + i;
            where[n + i] = place::basic;
        }
        for (int j = 0; j < n; ++j) {
            if (want[j] == place::basic) where[j] = place::lower;
            for (int k = start[j]; k < start[j + 1]; ++k) at(index[k], j) -= cell[k];
        }
        for (int j = 0; j < n; ++j) {
            if (want[j] != place::basic) continue;
            int r = 0;
            while (r < m && (head[r] < n || want[head[r]] == place::basic || sgn(at(r, j)) == 0)) ++r;
            if (r == m) return false;
            where[head[r]] = want[head[r]];
            pivot(r, j);
            ++pivots;
        }
        return true;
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

// q times 2^k.
void times_power(mpq_class& q, long k) {
    if (k > 0)
        mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), k);
    else if (k < 0)
        mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), -k);
}

// Why the model cannot be solved exactly, or null.
const char* refusal(const exact_lp_view& lp) {
    const int n = lp.num_col, m = lp.num_row;
    if (!exact_lp_fits(n, m)) return "the model is too large to be solved exactly";
    for (int j = 0; j < n; ++j)
        if (std::isnan(lp.col_lower[j]) || std::isnan(lp.col_upper[j]) || (lp.cost && !std::isfinite(lp.cost[j])))
            return "a column has a NaN bound or a cost that is not finite";
    for (int i = 0; i < m; ++i)
        if (std::isnan(lp.row_lower[i]) || std::isnan(lp.row_upper[i])) return "a row has a NaN border";
    for (int k = 0; k < (n ? lp.start[n] : 0); ++k)
        if (!std::isfinite(lp.value[k])) return "a cell is not finite";
    return nullptr;
}

// The first column (j) or row (n + i) with an empty domain or a bound at
// the wrong infinity, -1 when none.
int empty_domain(const exact_lp_view& lp) {
    const auto empty = [](double l, double u) { return l > u || l == HUGE_VAL || u == -HUGE_VAL; };
    for (int j = 0; j < lp.num_col; ++j)
        if (empty(lp.col_lower[j], lp.col_upper[j])) return j;
    for (int i = 0; i < lp.num_row; ++i)
        if (empty(lp.row_lower[i], lp.row_upper[i])) return lp.num_col + i;
    return -1;
}

// The model in integers: each row scaled by the power of two that makes its
// cells integers, its logical with it (s_i' = 2^k_i s_i), the costs the
// same way; all exact.
struct scaled_lp {
    std::vector<long> row_shift;
    long cost_shift = 0;
    std::vector<mpz_class> cell;  // column-wise, as the view's
    std::vector<mpz_class> cost;  // 0 without costs
    // bounds of the columns, then of the scaled logicals
    std::vector<mpq_class> lo, up;
    std::vector<char> has_lo, has_up;
};

scaled_lp scale_model(const exact_lp_view& lp) {
    const int n = lp.num_col, m = lp.num_row, all = n + m;
    scaled_lp s;
    s.row_shift.assign(m, 0);
    {
        std::vector<std::vector<double>> cells(m);
        for (int j = 0; j < n; ++j)
            for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
                if (lp.value[k] != 0.0) cells[lp.index[k]].push_back(lp.value[k]);
        for (int i = 0; i < m; ++i)
            s.row_shift[i] = integer_shift(cells[i].data(), static_cast<int>(cells[i].size()));
    }
    s.cost_shift = lp.cost ? integer_shift(lp.cost, n) : 0;
    s.lo.resize(all), s.up.resize(all), s.has_lo.resize(all), s.has_up.resize(all);
    for (int j = 0; j < all; ++j) {
        const double l = j < n ? lp.col_lower[j] : lp.row_lower[j - n];
        const double u = j < n ? lp.col_upper[j] : lp.row_upper[j - n];
        s.has_lo[j] = std::isfinite(l);
        s.has_up[j] = std::isfinite(u);
        if (s.has_lo[j]) s.lo[j] = l;
        if (s.has_up[j]) s.up[j] = u;
        if (j >= n) times_power(s.lo[j], s.row_shift[j - n]), times_power(s.up[j], s.row_shift[j - n]);
    }
    s.cell.reserve(n ? static_cast<size_t>(lp.start[n]) : 0);
    for (int j = 0; j < n; ++j)
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
            s.cell.push_back(lp.value[k] == 0.0 ? mpz_class(0) : shifted(lp.value[k], s.row_shift[lp.index[k]]));
    s.cost.assign(n, mpz_class(0));
    for (int j = 0; j < n; ++j)
        if (lp.cost && lp.cost[j] != 0.0) s.cost[j] = shifted(lp.cost[j], s.cost_shift);
    return s;
}

// Solves M X = R fraction-free on a = [M | R], p rows of p + k integers:
// Bareiss's elimination (each update divided exactly by the previous
// pivot) to an upper triangle whose last pivot den is the determinant of M
// up to sign, then back substitution of den X, integers by Cramer's rule.
// Row c ends with den X_c in its last k entries. False when M is singular
// or stop says so (polled between columns).
bool integer_solve(std::vector<mpz_class>& a, int p, int k, mpz_class& den, const std::function<bool()>& stop) {
    const int w = p + k;
    const auto at = [&a, w](int i, int j) -> mpz_class& { return a[static_cast<size_t>(i) * w + j]; };
    mpz_class prev = 1, f;
    for (int c = 0; c < p; ++c) {
        if (stop && stop()) return false;
        int r = c;
        while (r < p && sgn(at(r, c)) == 0) ++r;
        if (r == p) return false;
        // Rows c and below are zero left of column c.
        if (r != c)
            for (int j = c; j < w; ++j) std::swap(at(r, j), at(c, j));
        const mpz_class& piv = at(c, c);
        for (int i = c + 1; i < p; ++i) {
            f = at(i, c);
            const bool cross = sgn(f) != 0;
            for (int j = c + 1; j < w; ++j) {
                mpz_ptr e = at(i, j).get_mpz_t();
                const bool term = cross && sgn(at(c, j)) != 0;
                if (mpz_sgn(e) == 0 && !term) continue;
                mpz_mul(e, e, piv.get_mpz_t());
                if (term) mpz_submul(e, f.get_mpz_t(), at(c, j).get_mpz_t());
                mpz_divexact(e, e, prev.get_mpz_t());
            }
            at(i, c) = 0;
        }
        prev = piv;
    }
    den = prev;
    // Row c: U_cc x_c + sum U_cj x_j = b_c, so U_cc X_c = den b_c - sum U_cj X_j.
    for (int t = p; t < w; ++t)
        for (int c = p - 2; c >= 0; --c) {
            mpz_ptr e = at(c, t).get_mpz_t();
            mpz_mul(e, e, den.get_mpz_t());
            for (int j = c + 1; j < p; ++j)
                if (sgn(at(c, j)) != 0) mpz_submul(e, at(c, j).get_mpz_t(), at(j, t).get_mpz_t());
            mpz_divexact(e, e, at(c, c).get_mpz_t());
        }
    return true;
}

place resolve(exact_lp_place p, bool has_lo, bool has_up, const mpq_class& lo, const mpq_class& up) {
    switch (p) {
        case exact_lp_place::basic: return place::basic;
        case exact_lp_place::lower: return has_lo ? place::lower : has_up ? place::upper : place::zero;
        case exact_lp_place::upper: return has_up ? place::upper : has_lo ? place::lower : place::zero;
        default:
            if (has_lo && (!has_up || cmp(abs(lo), abs(up)) <= 0)) return place::lower;
            return has_up ? place::upper : place::zero;
    }
}

// A basis in exact arithmetic: the places (nonbasic ones resolved), the
// values (logicals scaled) and whether it is primal feasible.
struct basis_point {
    std::vector<place> where;
    std::vector<mpq_class> z;
    bool primal = false;
    bool stopped = false;
    bool solved = false;  // the values of the basic variables are known
};

// The basis B of [A' -I] factorised once: the basic structurals S and the
// rows R whose logicals are nonbasic make the square A'[R, S]; B x_B =
// -N x_N is A'[R, S] x_S = s'_R - A'[R, N] x_N and B'y = c_B is
// A'[R, S]'y_R = c'_S (y = 0 off R). True when the basis is primal and dual
// feasible, res then its optimum; else res.why says what failed. With
// primal_only the duals are left out: false once the point is known.
bool check_basis(const exact_lp_view& lp, const scaled_lp& s, const exact_lp_basis& b, basis_point& pt,
                 exact_lp_result& res, const std::function<bool()>& stop, bool primal_only = false) {
    const int n = lp.num_col, m = lp.num_row, all = n + m;
    if (b.col.size() != static_cast<size_t>(n) || b.row.size() != static_cast<size_t>(m)) {
        res.why = "the start basis does not fit the model";
        return false;
    }
    pt.where.resize(all);
    pt.z.assign(all, mpq_class(0));
    std::vector<int> basic_col, open_row, col_pos(n, -1), row_pos(m, -1);
    for (int j = 0; j < all; ++j) {
        const place p = resolve(j < n ? b.col[j] : b.row[j - n], s.has_lo[j], s.has_up[j], s.lo[j], s.up[j]);
        pt.where[j] = p;
        if (p == place::lower) pt.z[j] = s.lo[j];
        if (p == place::upper) pt.z[j] = s.up[j];
        if (j < n && p == place::basic) col_pos[j] = static_cast<int>(basic_col.size()), basic_col.push_back(j);
        if (j >= n && p != place::basic) row_pos[j - n] = static_cast<int>(open_row.size()), open_row.push_back(j - n);
    }
    if (basic_col.size() != open_row.size()) {
        res.why = "the start basis does not have one basic variable per row";
        return false;
    }
    const int p = static_cast<int>(basic_col.size());
    // The nonbasic values times 2^shift are integers (their denominators
    // are powers of two).
    long shift = 0;
    for (int j = 0; j < all; ++j)
        if (pt.where[j] != place::basic && sgn(pt.z[j]) != 0)
            shift = std::max(shift, static_cast<long>(mpz_sizeinbase(pt.z[j].get_den_mpz_t(), 2)) - 1);
    std::vector<mpz_class> whole(all);  // 2^shift z of the nonbasic ones
    for (int j = 0; j < all; ++j)
        if (pt.where[j] != place::basic && sgn(pt.z[j]) != 0) {
            mpq_class v = pt.z[j];
            times_power(v, shift);
            whole[j] = v.get_num();
        }
    std::vector<mpz_class> a(static_cast<size_t>(p) * (p + 1));
    for (int r = 0; r < p; ++r) a[static_cast<size_t>(r) * (p + 1) + p] = whole[n + open_row[r]];
    for (int j = 0; j < n; ++j)
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k) {
            const int r = row_pos[lp.index[k]];
            if (r < 0 || sgn(s.cell[k]) == 0) continue;
            if (col_pos[j] >= 0)
                a[static_cast<size_t>(r) * (p + 1) + col_pos[j]] += s.cell[k];
            else if (sgn(whole[j]) != 0)
                a[static_cast<size_t>(r) * (p + 1) + p] -= s.cell[k] * whole[j];
        }
    // The transpose with the basic costs, for the duals.
    std::vector<mpz_class> at(a.size());
    if (lp.cost)
        for (int r = 0; r < p; ++r) {
            for (int c = 0; c < p; ++c) at[static_cast<size_t>(c) * (p + 1) + r] = a[static_cast<size_t>(r) * (p + 1) + c];
            at[static_cast<size_t>(r) * (p + 1) + p] = s.cost[basic_col[r]];
        }
    mpz_class den;
    if (!integer_solve(a, p, 1, den, stop)) {
        pt.stopped = stop && stop();
        res.why = pt.stopped ? "stopped in the check of the start basis" : "the start basis is singular";
        return false;
    }
    pt.solved = true;
    // den 2^shift times each column's value, and each row's scaled activity.
    std::vector<mpz_class> scaled_x(n);
    for (int j = 0; j < n; ++j)
        scaled_x[j] = col_pos[j] >= 0 ? a[static_cast<size_t>(col_pos[j]) * (p + 1) + p] : den * whole[j];
    std::vector<mpz_class> act(m);
    mpz_class term;
    for (int j = 0; j < n; ++j) {
        if (sgn(scaled_x[j]) == 0) continue;
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
            if (row_pos[lp.index[k]] < 0 && sgn(s.cell[k]) != 0) {
                mpz_mul(term.get_mpz_t(), s.cell[k].get_mpz_t(), scaled_x[j].get_mpz_t());
                act[lp.index[k]] += term;
            }
    }
    const auto exact_value = [&](const mpz_class& v) {
        mpq_class q(v, den);
        q.canonicalize();
        times_power(q, -shift);
        return q;
    };
    for (int j = 0; j < n; ++j)
        if (col_pos[j] >= 0) pt.z[j] = exact_value(scaled_x[j]);
    for (int i = 0; i < m; ++i)
        if (row_pos[i] < 0) pt.z[n + i] = exact_value(act[i]);
    pt.primal = true;
    for (int j = 0; j < all && pt.primal; ++j)
        pt.primal = (!s.has_lo[j] || cmp(pt.z[j], s.lo[j]) >= 0) && (!s.has_up[j] || cmp(pt.z[j], s.up[j]) <= 0);
    if (!pt.primal) {
        res.why = "the start basis is not primal feasible";
        return false;
    }
    if (primal_only) return false;
    // y'_R = Y / den_y; den_y d'_j = den_y c'_j - A'[R, j]'Y.
    mpz_class den_y = 1;
    std::vector<mpz_class> d(n);
    if (lp.cost) {
        if (!integer_solve(at, p, 1, den_y, stop)) {
            pt.stopped = stop && stop();
            res.why = pt.stopped ? "stopped in the check of the start basis" : "the start basis is singular";
            return false;
        }
        for (int j = 0; j < n; ++j) {
            if (col_pos[j] >= 0) continue;
            d[j] = den_y * s.cost[j];
            for (int k = lp.start[j]; k < lp.start[j + 1]; ++k) {
                const int r = row_pos[lp.index[k]];
                if (r >= 0 && sgn(s.cell[k]) != 0) d[j] -= s.cell[k] * at[static_cast<size_t>(r) * (p + 1) + p];
            }
        }
    }
    // Each nonbasic one's reduced cost (a logical's: its y) signed as its place asks.
    for (int j = 0; j < all && lp.cost; ++j) {
        if (pt.where[j] == place::basic || (s.has_lo[j] && s.has_up[j] && cmp(s.lo[j], s.up[j]) == 0)) continue;
        const int sign = (j < n ? sgn(d[j]) : sgn(at[static_cast<size_t>(row_pos[j - n]) * (p + 1) + p])) * sgn(den_y);
        const bool holds = pt.where[j] == place::lower ? sign >= 0 : pt.where[j] == place::upper ? sign <= 0 : sign == 0;
        if (!holds) {
            res.why = "the start basis is not dual feasible";
            return false;
        }
    }
    // The optimum, in the given model's units.
    res.status = exact_lp_status::optimal;
    res.confirmed = true;
    res.col_value.resize(n);
    res.row_value.resize(m);
    res.col_dual.assign(n, 0.0);
    res.row_dual.assign(m, 0.0);
    res.col_basic.resize(n);
    res.row_basic.resize(m);
    mpz_class obj = 0;
    for (int j = 0; j < n; ++j) {
        res.col_value[j] = nearest(pt.z[j]);
        res.col_basic[j] = col_pos[j] >= 0;
        if (sgn(s.cost[j]) != 0) obj += s.cost[j] * scaled_x[j];
        if (col_pos[j] < 0 && sgn(d[j]) != 0) {
            mpq_class dj(d[j], den_y);
            dj.canonicalize();
            times_power(dj, -s.cost_shift);
            res.col_dual[j] = nearest(dj);
        }
    }
    for (int i = 0; i < m; ++i) {
        mpq_class r = pt.z[n + i];
        times_power(r, -s.row_shift[i]);
        res.row_value[i] = nearest(r);
        res.row_basic[i] = row_pos[i] < 0;
        if (row_pos[i] >= 0 && lp.cost) {
            mpq_class y(at[static_cast<size_t>(row_pos[i]) * (p + 1) + p], den_y);
            y.canonicalize();
            times_power(y, s.row_shift[i] - s.cost_shift);
            res.row_dual[i] = nearest(y);
        }
    }
    mpq_class objective(obj, den);
    objective.canonicalize();
    times_power(objective, -shift - s.cost_shift);
    res.objective = nearest(objective);
    return true;
}

// The range of sum g_k v_k over the bounds of the columns and the scaled
// logicals: false for a side that has no bound (a term without one there).
struct linear_range {
    mpq_class low = 0, high = 0;
    bool has_low = true, has_high = true;
    void add(const mpz_class& g, const scaled_lp& s, int k) {
        const int sg = sgn(g);
        if (sg == 0) return;
        const bool low_bound = sg > 0 ? s.has_lo[k] : s.has_up[k], high_bound = sg > 0 ? s.has_up[k] : s.has_lo[k];
        if (low_bound && has_low) low += g * (sg > 0 ? s.lo[k] : s.up[k]);
        if (high_bound && has_high) high += g * (sg > 0 ? s.up[k] : s.lo[k]);
        has_low = has_low && low_bound;
        has_high = has_high && high_bound;
    }
    // 0 is out of reach: no point of the bounds meets the combination.
    bool excludes_zero() const { return (has_low && sgn(low) > 0) || (has_high && sgn(high) < 0); }
};

// The positions of a basis: its basic structurals (S) and the rows whose
// logicals are nonbasic (R), as many as each other when it is a basis.
struct basis_positions {
    std::vector<int> basic_col, open_row, col_pos, row_pos;
    explicit basis_positions(const basis_point& pt, int n, int m) : col_pos(n, -1), row_pos(m, -1) {
        for (int j = 0; j < n; ++j)
            if (pt.where[j] == place::basic) col_pos[j] = static_cast<int>(basic_col.size()), basic_col.push_back(j);
        for (int i = 0; i < m; ++i)
            if (pt.where[n + i] != place::basic)
                row_pos[i] = static_cast<int>(open_row.size()), open_row.push_back(i);
    }
    int size() const { return static_cast<int>(basic_col.size()); }
};

// Row multipliers Y (over a common denominator) with Y'[A' -I]_B = den w_B
// for each column of weights w (one per basic variable, in the order of
// the variables): A'[R, S]'Y_R = den w_S - A'[R', S]'Y_R', Y_i = -den w_i
// off R. False when the basis is singular or stop says so.
bool basis_multipliers(const exact_lp_view& lp, const scaled_lp& s, const basis_positions& b,
                       const std::vector<std::vector<int>>& weights, std::vector<std::vector<mpz_class>>& out,
                       const std::function<bool()>& stop) {
    const int n = lp.num_col, m = lp.num_row, p = b.size(), k = static_cast<int>(weights.size()), w = p + k;
    std::vector<mpz_class> a(static_cast<size_t>(p) * w);
    // The weights of basic logicals give their rows' multipliers at once.
    for (int j = 0; j < n; ++j)
        for (int e = lp.start[j]; e < lp.start[j + 1]; ++e) {
            const int i = lp.index[e];
            if (b.col_pos[j] < 0 || sgn(s.cell[e]) == 0) continue;
            if (b.row_pos[i] >= 0) {
                a[static_cast<size_t>(b.col_pos[j]) * w + b.row_pos[i]] = s.cell[e];
                continue;
            }
            for (int c = 0; c < k; ++c)
                if (const int wi = weights[c][n + i]) a[static_cast<size_t>(b.col_pos[j]) * w + p + c] += s.cell[e] * wi;
        }
    for (int r = 0; r < p; ++r)
        for (int c = 0; c < k; ++c) a[static_cast<size_t>(r) * w + p + c] += weights[c][b.basic_col[r]];
    mpz_class den = 1;
    if (p > 0 && !integer_solve(a, p, k, den, stop)) return false;
    out.assign(k, std::vector<mpz_class>(m));
    for (int c = 0; c < k; ++c)
        for (int i = 0; i < m; ++i)
            out[c][i] = b.row_pos[i] >= 0 ? a[static_cast<size_t>(b.row_pos[i]) * w + p + c] : mpz_class(-den * weights[c][n + i]);
    return true;
}

// Directions D (over a common denominator) of the edges of a basis along
// which nonbasic variable q moves by den dir: A'[R, S] D_S = D_{r'_R} -
// A'[R, N] D_N with D_N, D_{r'_R} zero but for q. Each edge: n + m entries.
bool basis_edges(const exact_lp_view& lp, const scaled_lp& s, const basis_positions& b,
                 const std::vector<std::pair<int, int>>& moves, std::vector<std::vector<mpz_class>>& out,
                 const std::function<bool()>& stop) {
    const int n = lp.num_col, m = lp.num_row, p = b.size(), k = static_cast<int>(moves.size()), w = p + k;
    std::vector<mpz_class> a(static_cast<size_t>(p) * w);
    for (int c = 0; c < k; ++c) {
        const auto [q, dir] = moves[c];
        if (q >= n) a[static_cast<size_t>(b.row_pos[q - n]) * w + p + c] = dir;
    }
    for (int j = 0; j < n; ++j)
        for (int e = lp.start[j]; e < lp.start[j + 1]; ++e) {
            const int r = b.row_pos[lp.index[e]];
            if (r < 0 || sgn(s.cell[e]) == 0) continue;
            if (b.col_pos[j] >= 0) a[static_cast<size_t>(r) * w + b.col_pos[j]] = s.cell[e];
        }
    for (int c = 0; c < k; ++c) {
        const auto [q, dir] = moves[c];
        if (q >= n) continue;
        for (int e = lp.start[q]; e < lp.start[q + 1]; ++e) {
            const int r = b.row_pos[lp.index[e]];
            if (r >= 0) a[static_cast<size_t>(r) * w + p + c] -= s.cell[e] * dir;
        }
    }
    mpz_class den = 1;
    if (p > 0 && !integer_solve(a, p, k, den, stop)) return false;
    out.assign(k, std::vector<mpz_class>(n + m));
    mpz_class term;
    for (int c = 0; c < k; ++c) {
        std::vector<mpz_class>& d = out[c];
        const auto [q, dir] = moves[c];
        d[q] = den * dir;
        for (int r = 0; r < p; ++r) d[b.basic_col[r]] = a[static_cast<size_t>(r) * w + p + c];
        // The basic logicals follow their rows: r'_i = A'_i x.
        for (int j = 0; j < n; ++j) {
            if (sgn(d[j]) == 0) continue;
            for (int e = lp.start[j]; e < lp.start[j + 1]; ++e)
                if (b.row_pos[lp.index[e]] < 0 && sgn(s.cell[e]) != 0) {
                    mpz_mul(term.get_mpz_t(), s.cell[e].get_mpz_t(), d[j].get_mpz_t());
                    d[n + lp.index[e]] += term;
                }
        }
        if (sgn(den) < 0)
            for (mpz_class& v : d) v = -v;
    }
    return true;
}

// The logical basis, artificials on the rows whose activity misses its// The logical basis, artificials on the rows whose activity misses its
// borders at the start, and phase one over them: true with a feasible
// basis, false with res final (infeasible, or stopped).
bool phase_one(tableau_solver& s, const exact_lp_view& lp, const scaled_lp& sl, exact_lp_result& res) {
    const int n = lp.num_col, m = lp.num_row, cols0 = n + m;
    // Start: columns at a finite bound (free ones at 0), each row's logical
    // basic when the activity is within its borders, else at the nearer
    // border with an artificial making up the difference.
    std::vector<mpq_class> act(m);
    std::vector<mpq_class> z(cols0);
    std::vector<place> where(cols0);
    for (int j = 0; j < n; ++j) {
        where[j] = sl.has_lo[j] ? place::lower : sl.has_up[j] ? place::upper : place::zero;
        z[j] = sl.has_lo[j] ? sl.lo[j] : sl.has_up[j] ? sl.up[j] : mpq_class(0);
        if (sgn(z[j]) == 0) continue;
        for (int k = lp.start[j]; k < lp.start[j + 1]; ++k)
            if (sgn(sl.cell[k]) != 0) act[lp.index[k]] += sl.cell[k] * z[j];
    }
    std::vector<int> art_row;
    std::vector<int> sigma(m, 0);
    for (int i = 0; i < m; ++i) {
        const int j = n + i;
        z[j] = act[i];
        if (sl.has_lo[j] && act[i] < sl.lo[j]) {
            sigma[i] = 1, z[j] = sl.lo[j], where[j] = place::lower;
        } else if (sl.has_up[j] && act[i] > sl.up[j]) {
            sigma[i] = -1, z[j] = sl.up[j], where[j] = place::upper;
        } else {
            where[j] = place::basic;
            continue;
        }
        art_row.push_back(i);
    }
    const int arts = static_cast<int>(art_row.size());
    s.first_art = cols0;
    s.total = cols0 + arts;
    s.den = 1;
    s.t.assign(static_cast<size_t>(m + 1) * s.total, mpz_class(0));
    s.lo = sl.lo, s.up = sl.up, s.z = std::move(z);
    s.has_lo = sl.has_lo, s.has_up = sl.has_up, s.where = std::move(where);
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
            if (sgn(sl.cell[k]) != 0) {
                if (mult[lp.index[k]] > 0)
                    s.at(lp.index[k], j) += sl.cell[k];
                else
                    s.at(lp.index[k], j) -= sl.cell[k];
            }
    if (arts == 0) return true;
    int ray_q = -1, ray_dir = 0;
    for (int k = 0; k < arts; ++k) s.cost[cols0 + k] = 1;
    s.price();
    if (s.run(ray_q, ray_dir, false) != 1) {
        res.pivots = s.pivots;
        res.why = "stopped in phase one";
        return false;
    }
    mpq_class left = 0;
    for (int k = 0; k < arts; ++k) left += s.z[cols0 + k];
    if (sgn(left) > 0) {
        res.status = exact_lp_status::infeasible;
        res.pivots = s.pivots;
        std::vector<mpq_class> y(m);
        for (int i = 0; i < m; ++i) {
            y[i] = s.value(m, n + i);
            times_power(y[i], sl.row_shift[i]);
        }
        res.row_ray = nearest_unit(y);
        return false;
    }
    for (int k = 0; k < arts; ++k) {
        s.cost[cols0 + k] = 0;
        s.has_up[cols0 + k] = 1;
        s.up[cols0 + k] = 0;
    }
    return true;
}

exact_lp_result solve_once(const exact_lp_view& lp, const std::function<bool()>& stop, const exact_lp_basis* start) {
    exact_lp_result res;
    const int n = lp.num_col, m = lp.num_row;
    if (const char* why = refusal(lp)) {
        res.why = why;
        return res;
    }
    // An empty domain, or a bound at the wrong infinity: nothing is feasible.
    if (const int e = empty_domain(lp); e >= 0) {
        res.status = exact_lp_status::infeasible;
        res.row_ray.assign(m, 0.0);
        if (e >= n) res.row_ray[e - n] = 1.0;
        return res;
    }
    const scaled_lp sl = scale_model(lp);
    tableau_solver s;
    s.n = n, s.m = m;
    s.stop = &stop;
    bool warm = false;
    if (start) {
        basis_point pt;
        if (check_basis(lp, sl, *start, pt, res, stop) || pt.stopped) return res;
        const std::string refuted = std::move(res.why);
        res = exact_lp_result();
        res.why = refuted;
        // A primal feasible basis is phase two's start.
        if (pt.primal && s.start_at(sl.cell, lp.start, lp.index, pt.where)) {
            s.lo = sl.lo, s.up = sl.up, s.has_lo = sl.has_lo, s.has_up = sl.has_up;
            s.z = std::move(pt.z);
            s.cost.assign(s.total, mpz_class(0));
            warm = true;
        } else {
            s.pivots = 0;
        }
    }
    if (!warm && !phase_one(s, lp, sl, res)) return res;
    for (int j = 0; j < n; ++j) s.cost[j] = sl.cost[j];
    s.price();
    int ray_q = -1, ray_dir = 0;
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
        times_power(r, -sl.row_shift[i]);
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
        times_power(y, sl.row_shift[i] - sl.cost_shift);
        res.row_dual[i] = nearest(y);
        res.row_basic[i] = s.where[n + i] == place::basic;
    }
    for (int j = 0; j < n; ++j) {
        mpq_class dj = s.value(m, j);
        times_power(dj, -sl.cost_shift);
        res.col_dual[j] = nearest(dj);
        res.col_basic[j] = s.where[j] == place::basic;
    }
    return res;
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

exact_lp_result solve_exact_lp(const exact_lp_view& lp, const std::function<bool()>& stop,
                               const exact_lp_basis* start) {
    exact_lp_result res = solve_once(lp, stop, start);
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
    // With the cost: a verdict kept against the infeasibility is checked
    // against the widened model's.
    const exact_lp_result w = solve_once(wide, stop, nullptr);
    res.by_rounding = w.status == exact_lp_status::optimal || w.status == exact_lp_status::unbounded;
    if (res.by_rounding) res.widened = w.status;
    res.pivots += w.pivots;
    return res;
}

exact_lp_result confirm_exact_lp_basis(const exact_lp_view& lp, const exact_lp_basis& basis) {
    exact_lp_result res;
    if (const char* why = refusal(lp)) {
        res.why = why;
        return res;
    }
    if (empty_domain(lp) >= 0) {
        res.why = "a column or row has no value";
        return res;
    }
    const scaled_lp s = scale_model(lp);
    basis_point pt;
    check_basis(lp, s, basis, pt, res, {});
    return res;
}

exact_lp_result prove_exact_lp_verdict(const exact_lp_view& lp, const exact_lp_basis& basis, exact_lp_status verdict,
                                       const std::function<bool()>& stop) {
    exact_lp_result res;
    if (const char* why = refusal(lp)) {
        res.why = why;
        return res;
    }
    if (verdict != exact_lp_status::infeasible && verdict != exact_lp_status::unbounded) {
        res.why = "only an infeasible or unbounded verdict is proven from its basis";
        return res;
    }
    if (empty_domain(lp) >= 0) {
        res.why = "a column or row has no value";
        return res;
    }
    const int n = lp.num_col, m = lp.num_row, all = n + m;
    const scaled_lp s = scale_model(lp);
    basis_point pt;
    // An infeasibility claimed at a primal feasible basis may be its optimum.
    if (check_basis(lp, s, basis, pt, res, stop, verdict == exact_lp_status::unbounded)) return res;
    const std::string why = std::move(res.why);
    res = exact_lp_result();
    if (pt.stopped || !pt.solved || (verdict == exact_lp_status::unbounded && !pt.primal)) {
        res.why = pt.stopped ? "stopped in the check of the basis" : why;
        return res;
    }
    const basis_positions b(pt, n, m);
    if (b.size() != static_cast<int>(b.open_row.size())) {
        res.why = why;
        return res;
    }
    const auto value_in_units = [&](int k) {
        mpq_class v = pt.z[k];
        if (k >= n) times_power(v, -s.row_shift[k - n]);
        return nearest(v);
    };
    if (verdict == exact_lp_status::infeasible) {
        // Weights of the basic variables off their bounds: all of them (the
        // phase one's), then each alone (a dual ray's).
        std::vector<std::vector<int>> weights(1, std::vector<int>(all, 0));
        for (int k = 0; k < all; ++k) {
            if (pt.where[k] != place::basic) continue;
            const int off = s.has_up[k] && cmp(pt.z[k], s.up[k]) > 0 ? 1 : s.has_lo[k] && cmp(pt.z[k], s.lo[k]) < 0 ? -1 : 0;
            if (off == 0) continue;
            weights[0][k] = off;
            weights.emplace_back(all, 0)[k] = off;
        }
        if (weights.size() == 1) {
            res.why = "the basis is primal feasible";
            return res;
        }
        if (weights.size() == 2) weights.pop_back();
        std::vector<std::vector<mpz_class>> ys;
        if (!basis_multipliers(lp, s, b, weights, ys, stop)) {
            res.why = stop && stop() ? "stopped in the proof of infeasibility" : "the basis is singular";
            return res;
        }
        mpz_class term;
        std::vector<mpz_class> g(n);
        for (const std::vector<mpz_class>& y : ys) {
            // Y'(A' x - r') = 0 at every point: the range of g'x - Y'r' over the bounds.
            linear_range range;
            for (int j = 0; j < n; ++j) {
                g[j] = 0;
                for (int e = lp.start[j]; e < lp.start[j + 1]; ++e)
                    if (sgn(y[lp.index[e]]) != 0 && sgn(s.cell[e]) != 0) {
                        mpz_mul(term.get_mpz_t(), s.cell[e].get_mpz_t(), y[lp.index[e]].get_mpz_t());
                        g[j] += term;
                    }
                range.add(g[j], s, j);
            }
            for (int i = 0; i < m; ++i) range.add(-y[i], s, n + i);
            if (!range.excludes_zero()) continue;
            res.status = exact_lp_status::infeasible;
            res.confirmed = true;
            // Signed as the simplex's: y'(r - A x) is positive over the bounds.
            const bool flip = range.has_low && sgn(range.low) > 0;
            std::vector<mpq_class> ray(m);
            for (int i = 0; i < m; ++i) {
                ray[i] = flip ? mpq_class(-y[i]) : mpq_class(y[i]);
                times_power(ray[i], s.row_shift[i]);
            }
            res.row_ray = nearest_unit(ray);
            return res;
        }
        res.why = "no combination of the basis's rows proves infeasibility";
        return res;
    }
    // Unbounded: the nonbasic variables that can move without end, each
    // along its edge; one whose edge meets no bound and lowers the cost.
    std::vector<std::pair<int, int>> moves;
    for (int k = 0; k < all; ++k) {
        if (pt.where[k] == place::basic) continue;
        if (!s.has_up[k] && pt.where[k] != place::upper) moves.emplace_back(k, 1);
        if (!s.has_lo[k] && pt.where[k] != place::lower) moves.emplace_back(k, -1);
    }
    std::vector<std::vector<mpz_class>> edges;
    if (!moves.empty() && !basis_edges(lp, s, b, moves, edges, stop)) {
        res.why = stop && stop() ? "stopped in the proof of unboundedness" : "the basis is singular";
        return res;
    }
    for (const std::vector<mpz_class>& d : edges) {
        mpz_class cost = 0;
        for (int j = 0; j < n; ++j)
            if (sgn(s.cost[j]) != 0 && sgn(d[j]) != 0) cost += s.cost[j] * d[j];
        if (sgn(cost) >= 0) continue;
        bool open = true;
        for (int k = 0; k < all && open; ++k) open = sgn(d[k]) == 0 || (sgn(d[k]) > 0 ? !s.has_up[k] : !s.has_lo[k]);
        if (!open) continue;
        res.status = exact_lp_status::unbounded;
        res.confirmed = true;
        res.col_value.resize(n);
        res.row_value.resize(m);
        mpq_class obj = 0;
        for (int j = 0; j < n; ++j) {
            res.col_value[j] = value_in_units(j);
            if (lp.cost && lp.cost[j] != 0.0) obj += mpq_class(lp.cost[j]) * pt.z[j];
        }
        for (int i = 0; i < m; ++i) res.row_value[i] = value_in_units(n + i);
        res.objective = nearest(obj);
        std::vector<mpq_class> ray(d.begin(), d.begin() + n);
        res.col_ray = nearest_unit(ray);
        return res;
    }
    res.why = "no edge of the basis proves unboundedness";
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
