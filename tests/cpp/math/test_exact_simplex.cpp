#include "math/exact_simplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace bh::math;

namespace {

constexpr double inf = HUGE_VAL;

// A model written row-wise, kept column-wise for the solver.
struct lp {
    int n = 0;
    std::vector<std::vector<double>> rows;  // dense
    std::vector<double> rlo, rup, lo, up, c;
    std::vector<int> start, index;
    std::vector<double> value;

    exact_lp_view view() {
        start.assign(1, 0), index.clear(), value.clear();
        for (int j = 0; j < n; ++j) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i][j] != 0.0) index.push_back(static_cast<int>(i)), value.push_back(rows[i][j]);
            start.push_back(static_cast<int>(index.size()));
        }
        exact_lp_view v;
        v.num_col = n, v.num_row = static_cast<int>(rows.size());
        v.start = start.data(), v.index = index.data(), v.value = value.data();
        v.col_lower = lo.data(), v.col_upper = up.data(), v.row_lower = rlo.data(), v.row_upper = rup.data();
        v.cost = c.empty() ? nullptr : c.data();
        return v;
    }
    exact_lp_result solve() { return solve_exact_lp(view()); }
};

lp make(int n, std::vector<double> c, std::vector<double> lo, std::vector<double> up) {
    lp m;
    m.n = n, m.c = std::move(c), m.lo = std::move(lo), m.up = std::move(up);
    return m;
}

void add_row(lp& m, std::vector<double> a, double l, double u) {
    m.rows.push_back(std::move(a));
    m.rlo.push_back(l), m.rup.push_back(u);
}

// The certificates a result carries, checked in long double on models whose
// data are small integers.
void expect_certified(lp& m, const exact_lp_result& r) {
    const int rows = static_cast<int>(m.rows.size());
    const long double tol = 1e-9L;
    const auto activity = [&](const std::vector<double>& x, int i) {
        long double s = 0;
        for (int j = 0; j < m.n; ++j) s += static_cast<long double>(m.rows[i][j]) * x[j];
        return s;
    };
    if (r.status == exact_lp_status::optimal || r.status == exact_lp_status::unbounded) {
        for (int j = 0; j < m.n; ++j) {
            EXPECT_GE(r.col_value[j], m.lo[j] - 1e-9);
            EXPECT_LE(r.col_value[j], m.up[j] + 1e-9);
        }
        for (int i = 0; i < rows; ++i) {
            EXPECT_GE(activity(r.col_value, i), m.rlo[i] - tol);
            EXPECT_LE(activity(r.col_value, i), m.rup[i] + tol);
        }
    }
    if (r.status == exact_lp_status::optimal) {
        // cost = A'y + d, each multiplier signed as its bound allows, and
        // the objective equal to the dual bound.
        long double dual_obj = 0;
        for (int j = 0; j < m.n; ++j) {
            long double dj = m.c[j];
            for (int i = 0; i < rows; ++i) dj -= static_cast<long double>(m.rows[i][j]) * r.row_dual[i];
            EXPECT_NEAR(static_cast<double>(dj), r.col_dual[j], 1e-9);
            if (dj > tol) {
                EXPECT_TRUE(std::isfinite(m.lo[j]));
                dual_obj += dj * m.lo[j];
            }
            if (dj < -tol) {
                EXPECT_TRUE(std::isfinite(m.up[j]));
                dual_obj += dj * m.up[j];
            }
        }
        for (int i = 0; i < rows; ++i) {
            const long double y = r.row_dual[i];
            if (y > tol) {
                EXPECT_TRUE(std::isfinite(m.rlo[i]));
                dual_obj += y * m.rlo[i];
            }
            if (y < -tol) {
                EXPECT_TRUE(std::isfinite(m.rup[i]));
                dual_obj += y * m.rup[i];
            }
        }
        EXPECT_NEAR(static_cast<double>(dual_obj), r.objective, 1e-7 * (1 + std::fabs(r.objective)));
    }
    if (r.status == exact_lp_status::unbounded) {
        long double slope = 0;
        for (int j = 0; j < m.n; ++j) {
            slope += static_cast<long double>(m.c[j]) * r.col_ray[j];
            if (r.col_ray[j] > 0) {
                EXPECT_FALSE(std::isfinite(m.up[j]));
            }
            if (r.col_ray[j] < 0) {
                EXPECT_FALSE(std::isfinite(m.lo[j]));
            }
        }
        EXPECT_LT(slope, -tol);
        for (int i = 0; i < rows; ++i) {
            const long double move = activity(r.col_ray, i);
            if (move > tol) {
                EXPECT_FALSE(std::isfinite(m.rup[i]));
            }
            if (move < -tol) {
                EXPECT_FALSE(std::isfinite(m.rlo[i]));
            }
        }
    }
    if (r.status == exact_lp_status::infeasible) {
        // y'(s - Ax) = 0 for every point, yet it is positive over the box.
        long double least = 0;
        bool finite = true;
        for (int i = 0; i < rows; ++i) {
            const long double y = r.row_ray[i];
            if (y > tol) finite &= std::isfinite(m.rlo[i]), least += y * m.rlo[i];
            if (y < -tol) finite &= std::isfinite(m.rup[i]), least += y * m.rup[i];
        }
        for (int j = 0; j < m.n; ++j) {
            long double dj = 0;
            for (int i = 0; i < rows; ++i) dj -= static_cast<long double>(m.rows[i][j]) * r.row_ray[i];
            if (dj > tol) finite &= std::isfinite(m.lo[j]), least += dj * m.lo[j];
            if (dj < -tol) finite &= std::isfinite(m.up[j]), least += dj * m.up[j];
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(least, tol);
    }
}

}  // namespace

TEST(ExactSimplex, SmallModelsTheirVerdictsAndCertificates) {
    {  // optimum at a vertex with both rows tight: x = 8/5, y = 6/5
        lp m = make(2, {-1, -1}, {0, 0}, {inf, inf});
        add_row(m, {1, 2}, -inf, 4);
        add_row(m, {3, 1}, -inf, 6);
        const auto r = m.solve();
        ASSERT_EQ(r.status, exact_lp_status::optimal);
        EXPECT_EQ(r.col_value[0], 8.0 / 5);
        EXPECT_EQ(r.col_value[1], 6.0 / 5);
        EXPECT_EQ(r.objective, -14.0 / 5);
        EXPECT_EQ(r.row_dual[0], -2.0 / 5);
        EXPECT_EQ(r.row_dual[1], -1.0 / 5);
        EXPECT_TRUE(r.col_basic[0] && r.col_basic[1] && !r.row_basic[0] && !r.row_basic[1]);
        expect_certified(m, r);
    }
    {  // free columns, rows that miss each other
        lp m = make(2, {1, 0}, {-inf, -inf}, {inf, inf});
        add_row(m, {1, 1}, 3, inf);
        add_row(m, {-1, -1}, -1, inf);
        const auto r = m.solve();
        ASSERT_EQ(r.status, exact_lp_status::infeasible);
        expect_certified(m, r);
    }
    {  // unbounded along x
        lp m = make(2, {-1, 0}, {0, 0}, {inf, inf});
        add_row(m, {1, -1}, -inf, 1);
        const auto r = m.solve();
        ASSERT_EQ(r.status, exact_lp_status::unbounded);
        expect_certified(m, r);
    }
    {  // no rows: each column at the end its cost asks for
        lp m = make(3, {1, -2, 0}, {-1, -5, -inf}, {4, 7, inf});
        const auto r = m.solve();
        ASSERT_EQ(r.status, exact_lp_status::optimal);
        EXPECT_EQ(r.objective, -15.0);
        EXPECT_EQ(r.col_value[0], -1.0);
        EXPECT_EQ(r.col_value[1], 7.0);
    }
    {  // an empty row whose borders exclude 0, an empty domain, a lower bound of +inf
        lp m = make(1, {1}, {0}, {1});
        add_row(m, {0}, 1, 2);
        EXPECT_EQ(m.solve().status, exact_lp_status::infeasible);
        lp e = make(1, {1}, {2}, {1});
        EXPECT_EQ(e.solve().status, exact_lp_status::infeasible);
        lp p = make(1, {1}, {inf}, {inf});
        EXPECT_EQ(p.solve().status, exact_lp_status::infeasible);
    }
    {  // a row written twice: as a range it holds, as two that miss it does not;
       // min x + y over x + 2y >= 3 takes y to its bound 2^53, x = 3 - 2^54
        lp m = make(2, {1, 1}, {-inf, 0}, {inf, 9007199254740992.0});
        add_row(m, {1, 2}, 3, inf);
        add_row(m, {1, 2}, -inf, 5);
        const auto r = m.solve();
        ASSERT_EQ(r.status, exact_lp_status::optimal);
        EXPECT_EQ(r.objective, -9007199254740989.0);
        EXPECT_EQ(r.col_value[1], 9007199254740992.0);
        EXPECT_EQ(r.col_value[0], -18014398509481980.0);  // the nearest of -18014398509481981
        lp miss = make(2, {1, 1}, {-inf, -inf}, {inf, inf});
        add_row(miss, {1, 2}, 3, inf);
        add_row(miss, {1, 2}, -inf, 2.5);
        EXPECT_EQ(miss.solve().status, exact_lp_status::infeasible);
    }
    {  // the nearest double, not the truncated one: 3x >= 2
        lp m = make(1, {1}, {-inf}, {inf});
        add_row(m, {3}, 2, inf);
        const auto r = m.solve();
        ASSERT_EQ(r.status, exact_lp_status::optimal);
        EXPECT_EQ(r.objective, 2.0 / 3.0);
        EXPECT_EQ(r.col_value[0], 2.0 / 3.0);
    }
}

// Equalities parallel but for 2^-40 meet only at y = 2^20: bound y below
// that and nothing is feasible; rounding reads both as the same row.
TEST(ExactSimplex, RowsParallelButForRoundingMeetFarOut) {
    const double eps = std::ldexp(1.0, -40), delta = std::ldexp(1.0, -20);
    struct row_case {
        double y_up;
        exact_lp_status want;
    };
    for (const row_case& c : {row_case{inf, exact_lp_status::optimal}, row_case{2e6, exact_lp_status::optimal},
                              row_case{1e6, exact_lp_status::infeasible}}) {
        lp m = make(2, {0, 1e-9}, {-inf, -inf}, {inf, c.y_up});
        add_row(m, {1, 1}, 1, 1);
        add_row(m, {1, 1 + eps}, 1 + delta, 1 + delta);
        const auto r = m.solve();
        ASSERT_EQ(r.status, c.want) << c.y_up;
        if (c.want == exact_lp_status::optimal) {
            EXPECT_EQ(r.col_value[1], std::ldexp(1.0, 20));
            EXPECT_EQ(r.col_value[0], 1 - std::ldexp(1.0, 20));
        }
    }
}

TEST(ExactSimplex, HugeAndTinyMagnitudesStayExact) {
    // min 1e280 x - 1e-300 y, x + y >= 1e25, x <= 1e25, y <= 2^63
    lp m = make(2, {1e280, -1e-300}, {0, 0}, {1e25, 9223372036854775808.0});
    add_row(m, {1, 1}, 1e25, inf);
    const auto r = m.solve();
    ASSERT_EQ(r.status, exact_lp_status::optimal);
    EXPECT_EQ(r.col_value[1], 9223372036854775808.0);
    EXPECT_EQ(r.col_value[0], 1e25 - 9223372036854775808.0);
    // the objective rounded once from its exact value
    EXPECT_NEAR(r.objective / (1e280 * (1e25 - 9223372036854775808.0)), 1.0, 1e-15);
}

// Beale's model cycles under the textbook rule; degenerate pivots pass to
// Bland's and the optimum (-1/20) is reached.
TEST(ExactSimplex, BealesCyclingModelEnds) {
    lp m = make(4, {-0.75, 150, -0.02, 6}, {0, 0, 0, 0}, {inf, inf, inf, inf});
    add_row(m, {0.25, -60, -0.04, 9}, -inf, 0);
    add_row(m, {0.5, -90, -0.02, 3}, -inf, 0);
    add_row(m, {0, 0, 1, 0}, -inf, 1);
    const auto r = m.solve();
    ASSERT_EQ(r.status, exact_lp_status::optimal);
    EXPECT_NEAR(r.objective, -0.05, 1e-15);
}

TEST(ExactSimplex, StopsWhenAskedAndRefusesWhatItCannotTake) {
    lp m = make(2, {-1, -1}, {0, 0}, {inf, inf});
    add_row(m, {1, 2}, -inf, 4);
    add_row(m, {3, 1}, 1, 6);
    const auto r = solve_exact_lp(m.view(), [] { return true; });
    EXPECT_EQ(r.status, exact_lp_status::undecided);
    EXPECT_FALSE(r.why.empty());

    lp nan = make(1, {1}, {std::nan("")}, {1});
    EXPECT_EQ(nan.solve().status, exact_lp_status::undecided);
    lp cell = make(1, {1}, {0}, {1});
    add_row(cell, {inf}, 0, 1);
    EXPECT_EQ(cell.solve().status, exact_lp_status::undecided);

    EXPECT_TRUE(exact_lp_fits(40, 40));
    // at risk: cells spanning 1e7, or a value of 1e12 anywhere
    struct risk_case {
        double cell, bound, cost;
        bool risky;
    };
    for (const risk_case& c : {risk_case{3, 5, 1, false}, risk_case{1e-6, 5, 1, false}, risk_case{1e-7, 5, 1, true},
                               risk_case{3, -1e12, 1, true}, risk_case{3, 5, 2e12, true}, risk_case{1e12, 5, 1, true},
                               risk_case{3, inf, 1, false}}) {
        lp r = make(2, {1, c.cost}, {-inf, 0}, {c.bound, 1});
        add_row(r, {1, c.cell}, 0, 1);
        EXPECT_EQ(exact_lp_at_risk(r.view()), c.risky) << c.cell << " " << c.bound << " " << c.cost;
    }
    EXPECT_FALSE(exact_lp_fits(10, 100));
    EXPECT_FALSE(exact_lp_fits(1000000, 1));
}

// Random small models of every kind of bound and border: each verdict
// carries a certificate that holds.
TEST(ExactSimplex, RandomModelsCarryCertificatesThatHold) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cell(-4, 4), kind(0, 4), bnd(-3, 3);
    int seen[4] = {0, 0, 0, 0};
    for (int round = 0; round < 600; ++round) {
        const int n = 1 + round % 6, rows = round % 5;
        lp m = make(n, {}, {}, {});
        const auto pair = [&](double& l, double& u) {
            const int k = kind(rng);
            const double a = bnd(rng), b = a + (bnd(rng) + 3) / 2;
            l = k == 1 || k == 4 ? -inf : a;
            u = k == 2 || k == 4 ? inf : b;
            if (k == 3) u = l;
        };
        for (int j = 0; j < n; ++j) {
            double l, u;
            pair(l, u);
            m.lo.push_back(l), m.up.push_back(u), m.c.push_back(cell(rng));
        }
        for (int i = 0; i < rows; ++i) {
            std::vector<double> a(n);
            for (double& v : a) v = cell(rng) * (rng() % 3 == 0 ? 0 : 1);
            double l, u;
            pair(l, u);
            add_row(m, a, l, u);
        }
        const auto r = m.solve();
        ASSERT_NE(r.status, exact_lp_status::undecided) << r.why;
        ++seen[static_cast<int>(r.status)];
        expect_certified(m, r);
    }
    EXPECT_GT(seen[0], 50);
    EXPECT_GT(seen[1], 50);
    EXPECT_GT(seen[2], 50);
}

// Rows and columns scaled by powers of two far apart are the same model:
// the same verdict and, to the last bit, the same optimum (points may
// differ where the optimum is not a single vertex).
TEST(ExactSimplex, PowerOfTwoScalingChangesNothing) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> cell(-5, 5), shift(-60, 60);
    for (int round = 0; round < 200; ++round) {
        const int n = 2 + round % 5, rows = 1 + round % 4;
        lp m = make(n, {}, {}, {});
        for (int j = 0; j < n; ++j) {
            m.lo.push_back(round % 3 ? -3.0 : -inf);
            m.up.push_back(round % 2 ? 4.0 + j : inf);
            m.c.push_back(cell(rng));
        }
        for (int i = 0; i < rows; ++i) {
            std::vector<double> a(n);
            for (double& v : a) v = cell(rng) / 4.0;
            add_row(m, a, i % 2 ? -inf : -2.0, i % 3 ? 5.0 : inf);
        }
        lp w = m;
        std::vector<int> cs(n);
        for (int j = 0; j < n; ++j) {
            cs[j] = shift(rng);  // x_j = 2^cs y_j
            w.lo[j] = std::ldexp(m.lo[j], -cs[j]), w.up[j] = std::ldexp(m.up[j], -cs[j]);
            w.c[j] = std::ldexp(m.c[j], cs[j]);
        }
        for (int i = 0; i < rows; ++i) {
            const int k = shift(rng);
            for (int j = 0; j < n; ++j) w.rows[i][j] = std::ldexp(m.rows[i][j], k + cs[j]);
            w.rlo[i] = std::ldexp(m.rlo[i], k), w.rup[i] = std::ldexp(m.rup[i], k);
        }
        const auto a = m.solve(), b = w.solve();
        ASSERT_EQ(a.status, b.status) << round;
        if (a.status == exact_lp_status::optimal) {
            EXPECT_EQ(a.objective, b.objective) << round;
        }
    }
}

// Decimal sides that meet in decimal arithmetic miss by a rounding in
// doubles: infeasible, and by rounding only; a real gap is not.
TEST(ExactSimplex, InfeasibleByRoundingOnlyIsTold) {
    // -9.48 * 2 - 8.723 y = -1.514 and -6.701 * 5 + 4.698 y = -42.901: y = -2 in decimals
    lp m = make(3, {0, 0, 1}, {2, 5, -inf}, {2, 5, inf});
    add_row(m, {-9.48, 0, -8.723}, -1.514, -1.514);
    add_row(m, {0, -6.701, 4.698}, -42.901, -42.901);
    const auto r = m.solve();
    ASSERT_EQ(r.status, exact_lp_status::infeasible);
    EXPECT_TRUE(r.by_rounding);

    lp gap = make(1, {1}, {-inf}, {inf});
    add_row(gap, {1}, 1, inf);
    add_row(gap, {2}, -inf, 1.999);
    const auto g = gap.solve();
    ASSERT_EQ(g.status, exact_lp_status::infeasible);
    EXPECT_FALSE(g.by_rounding);
}

namespace {

using P = exact_lp_place;

exact_lp_basis basis_of(std::vector<P> col, std::vector<P> row) { return {std::move(col), std::move(row)}; }

// The places an exact optimum ends at: nonbasic ones by their values.
exact_lp_basis basis_of(const lp& m, const exact_lp_result& r) {
    const auto at = [](double v, double l, double u) { return v == l ? P::lower : v == u ? P::upper : P::zero; };
    exact_lp_basis b;
    for (int j = 0; j < m.n; ++j) b.col.push_back(r.col_basic[j] ? P::basic : at(r.col_value[j], m.lo[j], m.up[j]));
    for (size_t i = 0; i < m.rows.size(); ++i)
        b.row.push_back(r.row_basic[i] ? P::basic : at(r.row_value[i], m.rlo[i], m.rup[i]));
    return b;
}

}  // namespace

// A basis a floating-point solve ends at, checked by one exact
// factorisation: confirmed it is the answer (no pivot); refuted by a
// rounding on either side, the simplex goes on from it (or from scratch)
// to the optimum the simplex alone finds.
TEST(ExactBasis, ConfirmedAndRefutedBases) {
    const double eps = std::ldexp(1.0, -40);
    struct basis_case {
        const char* name;
        lp model;
        exact_lp_basis start;
        const char* refuted;  // what the check says, null when confirmed
    };
    std::vector<basis_case> cases;
    {  // the vertex of two tight rows: optimal
        lp m = make(2, {-1, -1}, {0, 0}, {inf, inf});
        add_row(m, {1, 2}, -inf, 4);
        add_row(m, {3, 1}, -inf, 6);
        cases.push_back({"optimal vertex", m, basis_of({P::basic, P::basic}, {P::upper, P::upper}), nullptr});
        // the other vertex of row 0 alone: x = 0, y = 2 breaks no bound, but
        // x's reduced cost is -1/2
        cases.push_back({"dual infeasible vertex", m, basis_of({P::lower, P::basic}, {P::upper, P::basic}),
                         "not dual feasible"});
    }
    {  // x + y = 1 + eps, x <= 1, min y: x basic is x = 1 + eps, over its bound by a rounding
        lp m = make(2, {0, 1}, {0, 0}, {1, inf});
        add_row(m, {1, 1}, 1 + eps, 1 + eps);
        cases.push_back({"primal infeasible by rounding", m, basis_of({P::basic, P::lower}, {P::upper}),
                         "not primal feasible"});
        cases.push_back({"column at its upper bound", m, basis_of({P::upper, P::basic}, {P::lower}), nullptr});
    }
    {  // x + y <= 1, min -x - (1 + eps) y: x basic leaves y a reduced cost of -eps
        lp m = make(2, {-1, -(1 + eps)}, {0, 0}, {inf, inf});
        add_row(m, {1, 1}, -inf, 1);
        cases.push_back({"dual infeasible by rounding", m, basis_of({P::basic, P::lower}, {P::upper}),
                         "not dual feasible"});
        cases.push_back({"the optimum of it", m, basis_of({P::lower, P::basic}, {P::upper}), nullptr});
    }
    {  // five rows tight at (1, 1): bases that share the vertex differ in their duals
        lp m = make(2, {-1, -1}, {0, 0}, {inf, inf});
        add_row(m, {1, 0}, -inf, 1);
        add_row(m, {0, 1}, -inf, 1);
        add_row(m, {1, 1}, -inf, 2);
        add_row(m, {2, 1}, -inf, 3);
        add_row(m, {1, 2}, -inf, 3);
        cases.push_back({"degenerate, optimal", m,
                         basis_of({P::basic, P::basic}, {P::basic, P::basic, P::upper, P::basic, P::upper}), nullptr});
        // rows 3 and 4 tight: y_3 = y_4 = -1/3, dual feasible
        cases.push_back({"degenerate, other optimal basis", m,
                         basis_of({P::basic, P::basic}, {P::basic, P::basic, P::basic, P::upper, P::upper}), nullptr});
        // rows 0 and 3 tight: y_3 = -1 and y_0 = 1 > 0 at its upper border
        cases.push_back({"degenerate, not dual feasible", m,
                         basis_of({P::basic, P::basic}, {P::upper, P::basic, P::basic, P::upper, P::basic}),
                         "not dual feasible"});
    }
    {  // free columns: basic along an equality; nonbasic at 0 with a cost of 0 or not
        lp m = make(3, {1, 1, 0}, {-inf, -inf, -inf}, {inf, inf, inf});
        add_row(m, {1, -1, 0}, 3, 3);
        add_row(m, {1, 1, 0}, -1, inf);
        add_row(m, {0, 0, 1}, -1, 1);
        const exact_lp_basis at_zero = basis_of({P::basic, P::basic, P::zero}, {P::lower, P::lower, P::basic});
        cases.push_back({"free columns basic, a free one at 0", m, at_zero, nullptr});
        lp c = m;
        c.c[2] = 1e-30;
        cases.push_back({"a free column at 0 with a cost", c, at_zero, "not dual feasible"});
    }
    {  // ranges: min -x over 1 <= 2x <= 3 held at its top; a place at a missing bound is the other
        lp m = make(1, {-1}, {-inf}, {inf});
        add_row(m, {2}, -1, 3);
        cases.push_back({"range at its top", m, basis_of({P::basic}, {P::upper}), nullptr});
        cases.push_back({"range at its bottom", m, basis_of({P::basic}, {P::lower}), "not dual feasible"});
        lp up = make(2, {-1, 1}, {-inf, -2}, {inf, inf});
        add_row(up, {2, 1}, -1, 3);
        cases.push_back({"a place at a missing bound", up, basis_of({P::basic, P::upper}, {P::upper}), nullptr});
    }
    {  // no basis: too many basic, or singular
        lp m = make(2, {1, 1}, {0, 0}, {inf, inf});
        add_row(m, {1, 1}, 1, inf);
        add_row(m, {2, 2}, 2, inf);
        cases.push_back({"two basic for one row", m, basis_of({P::basic, P::basic}, {P::basic, P::lower}),
                         "one basic variable per row"});
        cases.push_back({"singular", m, basis_of({P::basic, P::basic}, {P::lower, P::lower}), "singular"});
        cases.push_back({"of another size", m, basis_of({P::basic}, {P::lower, P::lower}), "does not fit"});
    }
    for (basis_case& c : cases) {
        SCOPED_TRACE(c.name);
        const exact_lp_result alone = c.model.solve();
        ASSERT_EQ(alone.status, exact_lp_status::optimal);
        const exact_lp_result check = confirm_exact_lp_basis(c.model.view(), c.start);
        const exact_lp_result r = solve_exact_lp(c.model.view(), {}, &c.start);
        ASSERT_EQ(r.status, exact_lp_status::optimal);
        EXPECT_EQ(r.objective, alone.objective);
        expect_certified(c.model, r);
        if (c.refuted) {
            EXPECT_EQ(check.status, exact_lp_status::undecided);
            EXPECT_NE(check.why.find(c.refuted), std::string::npos) << check.why;
            EXPECT_FALSE(r.confirmed);
            continue;
        }
        ASSERT_EQ(check.status, exact_lp_status::optimal) << check.why;
        EXPECT_TRUE(r.confirmed);
        EXPECT_EQ(r.pivots, 0);
        EXPECT_EQ(check.objective, alone.objective);
        for (size_t j = 0; j < c.start.col.size(); ++j) EXPECT_EQ(r.col_basic[j] != 0, c.start.col[j] == P::basic);
        for (size_t i = 0; i < c.start.row.size(); ++i) EXPECT_EQ(r.row_basic[i] != 0, c.start.row[i] == P::basic);
    }
    {  // the primal infeasible basis's optimum is y = eps
        const exact_lp_result r = solve_exact_lp(cases[2].model.view(), {}, &cases[2].start);
        EXPECT_EQ(r.objective, eps);
        EXPECT_EQ(r.col_value[0], 1.0);
    }
    {  // asked to stop, the check stops too
        const exact_lp_result r = solve_exact_lp(cases[0].model.view(), [] { return true; }, &cases[0].start);
        EXPECT_EQ(r.status, exact_lp_status::undecided);
        EXPECT_NE(r.why.find("stopped"), std::string::npos) << r.why;
    }
}

// Every exact optimum's own basis is confirmed, to the same bits; each
// basis one pivot off it (a basic column swapped for a nonbasic one) is
// confirmed only when optimal too, and solving from it ends at the same
// optimum, from a primal feasible one in few pivots.
TEST(ExactBasis, OwnBasesConfirmAndNeighboursEndAtTheOptimum) {
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> cell(-4, 4), shift(-30, 30);
    int confirmed = 0, refuted = 0, warm = 0;
    for (int round = 0; round < 300; ++round) {
        const int n = 2 + round % 5, rows = 1 + round % 4;
        lp m = make(n, {}, {}, {});
        for (int j = 0; j < n; ++j) {
            const int kind = (round + j) % 4;
            m.lo.push_back(kind == 1 ? -inf : -std::ldexp(1.0 + j, shift(rng) / 3));
            m.up.push_back(kind == 2 ? inf : kind == 3 ? m.lo.back() : std::ldexp(3.0 + j, shift(rng)));
            if (kind == 1 && j % 2) m.up.back() = inf;
            m.c.push_back(std::ldexp(cell(rng), shift(rng)));
        }
        for (int i = 0; i < rows; ++i) {
            std::vector<double> a(n);
            for (double& v : a) v = std::ldexp(cell(rng), shift(rng));
            const double l = cell(rng), span = std::ldexp(1.0, shift(rng) / 2);
            add_row(m, a, i % 3 == 1 ? -inf : l, i % 3 == 2 ? inf : i % 4 == 3 ? l : l + span);
        }
        const exact_lp_result alone = m.solve();
        if (alone.status != exact_lp_status::optimal) continue;
        const exact_lp_basis own = basis_of(m, alone);
        const exact_lp_result check = confirm_exact_lp_basis(m.view(), own);
        ASSERT_EQ(check.status, exact_lp_status::optimal) << round << " " << check.why;
        EXPECT_EQ(check.objective, alone.objective);
        EXPECT_EQ(check.col_value, alone.col_value);
        EXPECT_EQ(check.row_value, alone.row_value);
        ++confirmed;
        // a neighbour: a nonbasic column or row in, a basic one out at a bound
        exact_lp_basis near = own;
        std::vector<P*> in, out;
        for (P& p : near.col) (p == P::basic ? out : in).push_back(&p);
        for (P& p : near.row) (p == P::basic ? out : in).push_back(&p);
        if (in.empty() || out.empty()) continue;
        *in[rng() % in.size()] = P::basic;
        *out[rng() % out.size()] = rng() % 2 ? P::lower : P::upper;
        const exact_lp_result r = solve_exact_lp(m.view(), {}, &near);
        ASSERT_EQ(r.status, exact_lp_status::optimal) << round;
        EXPECT_EQ(r.objective, alone.objective) << round;
        if (!r.confirmed) ++refuted;
        if (!r.confirmed && r.pivots > 0 && r.pivots <= rows + 2) ++warm;
    }
    EXPECT_GT(confirmed, 100);
    EXPECT_GT(refuted, 30);
    EXPECT_GT(warm, 10);
}

// Infeasible and unbounded verdicts proven from the basis a floating-point
// solve ends on: row multipliers of the basis (its phase one's, or one
// basic variable's off its bounds alone) whose combination no point of the
// bounds meets, or a primal feasible basis with an edge that lowers the cost
// and meets no bound. A basis that proves nothing leaves the verdict
// undecided (the simplex decides then); one that is optimal gives the optimum.
TEST(ExactProof, VerdictsProvenFromTheirBases) {
    struct proof_case {
        const char* name;
        lp model;
        exact_lp_basis basis;
        exact_lp_status claim;
        exact_lp_status proven;  // undecided: not proven
        const char* why;         // undecided: what it says
    };
    const auto infeasible = exact_lp_status::infeasible, unbounded = exact_lp_status::unbounded,
               undecided = exact_lp_status::undecided, optimal = exact_lp_status::optimal;
    std::vector<proof_case> cases;
    {  // x + y >= 3 and x + y <= 2
        lp m = make(2, {1, 1}, {0, 0}, {inf, inf});
        add_row(m, {1, 1}, 3, inf);
        add_row(m, {1, 1}, -inf, 2);
        cases.push_back({"rows that contradict", m, basis_of({P::basic, P::lower}, {P::lower, P::basic}), infeasible,
                         infeasible, nullptr});
        // at the logical basis only row 0 is off, and x, y can rise without end
        cases.push_back({"logical basis", m, basis_of({P::lower, P::lower}, {P::basic, P::basic}), infeasible,
                         undecided, "no combination"});
        cases.push_back({"singular basis", m, basis_of({P::basic, P::basic}, {P::lower, P::upper}), infeasible,
                         undecided, "singular"});
        cases.push_back({"asked for an optimum", m, basis_of({P::basic, P::lower}, {P::lower, P::basic}), optimal,
                         undecided, "only an infeasible or unbounded"});
    }
    {  // free columns on two equalities that differ: the multipliers must cancel them exactly
        lp m = make(2, {0, 0}, {-inf, -inf}, {inf, inf});
        add_row(m, {0.1, 0.3}, 1, 1);
        add_row(m, {0.2, 0.6}, 2.000001, 2.000001);
        cases.push_back({"free columns, parallel equalities", m, basis_of({P::basic, P::zero}, {P::lower, P::basic}),
                         infeasible, infeasible, nullptr});
    }
    {  // three rows off at the logical basis, two of them each alone a proof
        lp m = make(1, {0}, {0}, {1});
        add_row(m, {1}, 2, inf);
        add_row(m, {1}, -inf, -1);
        add_row(m, {1}, -inf, 5);
        cases.push_back({"one row alone", m, basis_of({P::lower}, {P::basic, P::basic, P::basic}), infeasible,
                         infeasible, nullptr});
    }
    {  // feasible: x + y >= 1, min x + 2 y
        lp m = make(2, {1, 2}, {0, 0}, {inf, inf});
        add_row(m, {1, 1}, 1, inf);
        cases.push_back({"an optimal basis", m, basis_of({P::basic, P::lower}, {P::lower}), infeasible, optimal,
                         nullptr});
        cases.push_back({"a feasible basis", m, basis_of({P::lower, P::lower}, {P::basic}), infeasible, undecided,
                         "no combination"});
        // y = 1: x's edge meets y's bound, the row's raises the cost
        cases.push_back({"bounded", m, basis_of({P::lower, P::basic}, {P::lower}), unbounded, undecided,
                         "no edge"});
    }
    {  // min -x over x - y <= 1: unbounded along x = 1 + y
        lp m = make(2, {-1, 0}, {0, 0}, {inf, inf});
        add_row(m, {1, -1}, -inf, 1);
        cases.push_back({"an edge without end", m, basis_of({P::basic, P::lower}, {P::upper}), unbounded, unbounded,
                         nullptr});
        // from the origin x meets row 0 and y does not lower the cost
        cases.push_back({"edges that end", m, basis_of({P::lower, P::lower}, {P::basic}), unbounded, undecided,
                         "no edge"});
        // x = 2 breaks the row
        cases.push_back({"a basis off the rows", m, basis_of({P::lower, P::basic}, {P::lower}), unbounded, undecided,
                         "not primal feasible"});
    }
    {  // min x, x free, y - x >= 0, y in [0, 10]: x falls without end
        lp m = make(2, {1, 0}, {-inf, 0}, {inf, 10});
        add_row(m, {-1, 1}, 0, inf);
        cases.push_back({"a free column", m, basis_of({P::zero, P::lower}, {P::basic}), unbounded, unbounded, nullptr});
    }
    for (proof_case& c : cases) {
        SCOPED_TRACE(c.name);
        const exact_lp_result truth = c.model.solve();
        const exact_lp_result r = prove_exact_lp_verdict(c.model.view(), c.basis, c.claim);
        ASSERT_EQ(r.status, c.proven) << r.why;
        if (c.proven == undecided) {
            EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
            continue;
        }
        EXPECT_TRUE(r.confirmed);
        EXPECT_EQ(r.pivots, 0);
        EXPECT_EQ(r.status, truth.status);
        expect_certified(c.model, r);
        if (r.status == optimal) {
            EXPECT_EQ(r.objective, truth.objective);
        }
        if (r.status == infeasible) {
            ASSERT_EQ(r.row_ray.size(), c.model.rows.size());
        }
        if (r.status == unbounded) {
            ASSERT_EQ(r.col_ray.size(), static_cast<size_t>(c.model.n));
        }
    }
    {  // asked to stop, the proof stops too
        const exact_lp_result r =
            prove_exact_lp_verdict(cases[0].model.view(), cases[0].basis, infeasible, [] { return true; });
        EXPECT_EQ(r.status, undecided);
        EXPECT_NE(r.why.find("stopped"), std::string::npos) << r.why;
    }
}

// Random models and random bases: a verdict proven from a basis is always
// the exact simplex's, and infeasible and unbounded models have bases that
// prove them.
TEST(ExactProof, ProofsFromRandomBasesAgreeWithTheSimplex) {
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> cell(-4, 4), shift(-20, 20);
    int proven_infeasible = 0, proven_unbounded = 0;
    for (int round = 0; round < 400; ++round) {
        const int n = 2 + round % 4, rows = 1 + round % 4;
        lp m = make(n, {}, {}, {});
        for (int j = 0; j < n; ++j) {
            const int kind = (round / 4 + j) % 4;
            m.lo.push_back(kind == 1 ? -inf : -std::ldexp(1.0 + j, shift(rng) / 4));
            m.up.push_back(kind >= 2 ? inf : std::ldexp(3.0 + j, shift(rng) / 2));
            m.c.push_back(cell(rng));
        }
        for (int i = 0; i < rows; ++i) {
            std::vector<double> a(n);
            for (double& v : a) v = std::ldexp(cell(rng), shift(rng) / 4);
            const double l = std::ldexp(cell(rng), shift(rng) / 4), span = std::ldexp(1.0, shift(rng) / 4);
            add_row(m, a, i % 3 == 1 ? -inf : l, i % 3 == 2 ? inf : l + span);
        }
        const exact_lp_result truth = m.solve();
        ASSERT_NE(truth.status, exact_lp_status::undecided);
        for (int draw = 0; draw < 12; ++draw) {
            // rows basic places among the n + rows, the others at a random bound
            std::vector<int> order(n + rows);
            for (int k = 0; k < n + rows; ++k) order[k] = k;
            std::shuffle(order.begin(), order.end(), rng);
            exact_lp_basis b;
            b.col.assign(n, P::lower);
            b.row.assign(rows, P::lower);
            for (int k = 0; k < n + rows; ++k) {
                P& place = order[k] < n ? b.col[order[k]] : b.row[order[k] - n];
                place = k < rows ? P::basic : static_cast<P>(1 + rng() % 3);
            }
            for (const exact_lp_status claim : {exact_lp_status::infeasible, exact_lp_status::unbounded}) {
                const exact_lp_result r = prove_exact_lp_verdict(m.view(), b, claim);
                if (r.status == exact_lp_status::undecided) continue;
                ASSERT_EQ(r.status, truth.status) << round << " " << draw;
                expect_certified(m, r);
                if (r.status == exact_lp_status::optimal) {
                    EXPECT_EQ(r.objective, truth.objective);
                }
                proven_infeasible += r.status == exact_lp_status::infeasible;
                proven_unbounded += r.status == exact_lp_status::unbounded;
            }
        }
    }
    EXPECT_GT(proven_infeasible, 50);
    EXPECT_GT(proven_unbounded, 50);
}
