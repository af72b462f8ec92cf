// The exact QP road's verdicts on models where floating point cannot tell:
// definite blocks singular but for their last place, rays of cost 2^-30,
// a ray blocked far away, rows without a common point, a Hessian negative
// by 2^-40, and directions that hold only once moved to small fractions.

#include "math/exact_qp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace bh::math;

namespace {

constexpr double inf = HUGE_VAL;

// min c'x + 1/2 x'Qx, rows dense; Q's lower triangle as entries.
struct qp {
    int n = 0;
    std::vector<std::vector<double>> q, rows;
    std::vector<double> rlo, rup, lo, up, c;
    std::vector<int> start, index, qr, qc;
    std::vector<double> value, qv;

    exact_qp_view view() {
        start.assign(1, 0), index.clear(), value.clear(), qr.clear(), qc.clear(), qv.clear();
        for (int j = 0; j < n; ++j) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i][j] != 0.0) index.push_back(static_cast<int>(i)), value.push_back(rows[i][j]);
            start.push_back(static_cast<int>(index.size()));
            for (int i = j; i < n; ++i)
                if (q[i][j] != 0.0) qr.push_back(i), qc.push_back(j), qv.push_back(q[i][j]);
        }
        exact_qp_view v;
        v.lp.num_col = n, v.lp.num_row = static_cast<int>(rows.size());
        v.lp.start = start.data(), v.lp.index = index.data(), v.lp.value = value.data();
        v.lp.col_lower = lo.data(), v.lp.col_upper = up.data(), v.lp.row_lower = rlo.data(), v.lp.row_upper = rup.data();
        v.lp.cost = c.data();
        v.q_count = static_cast<int>(qv.size()), v.q_row = qr.data(), v.q_col = qc.data(), v.q_value = qv.data();
        return v;
    }
};

qp free_qp(std::vector<std::vector<double>> q, std::vector<double> c) {
    qp m;
    m.n = static_cast<int>(c.size());
    m.q = std::move(q), m.c = std::move(c);
    m.lo.assign(m.n, -inf), m.up.assign(m.n, inf);
    return m;
}

TEST(ExactQp, VerdictsFloatingPointCannotTell) {
    const double tiny = std::ldexp(1.0, -30);
    struct row {
        const char* name;
        qp model;
        exact_qp_status status;
        std::vector<double> x;  // the optimum's nearest doubles, or the ray's direction
    };
    qp blocked = free_qp({{1, -1}, {-1, 1}}, {-1.0, 1.0 - tiny});
    blocked.up[0] = 1e9;
    qp infeasible = free_qp({{1, 0}, {0, 1}}, {0.0, 0.0});
    infeasible.rows = {{1, 1}, {1, 1}};
    infeasible.rlo = {3.0, -inf}, infeasible.rup = {inf, 1.0};
    // det Q = 1e6 * 2^-32 > 0 (d is a unit in the last place of 1e6 + d):
    // the optimum x = -Q^-1 c far out along (1, -1)
    const double a = 1e6, d = std::ldexp(1.0, -32);
    const double det = a * d;
    const std::vector<row> rows = {
        {"definite block", free_qp({{a, a}, {a, a + d}}, {-1.0, 1.0}), exact_qp_status::optimal,
         {((a + d) + a) / det, -(a + a) / det}},
        {"ray of cost 2^-30", free_qp({{1, -1}, {-1, 1}}, {-1.0, 1.0 - tiny}), exact_qp_status::unbounded, {1.0, 1.0}},
        // along (1, 1) the cost falls by 2^-30 per unit to x0 = 1e9
        {"ray blocked at 1e9", blocked, exact_qp_status::optimal, {1e9, 1e9 - 1.0 + tiny}},
        {"rows without a point", infeasible, exact_qp_status::infeasible, {}},
        {"negative by 2^-40", free_qp({{1, 1}, {1, 1 - std::ldexp(1.0, -40)}}, {1.0, 0.0}),
         exact_qp_status::undecided, {}},
    };
    for (row r : rows) {
        SCOPED_TRACE(r.name);
        const exact_qp_result got = solve_exact_qp(r.model.view());
        ASSERT_EQ(got.status, r.status) << got.why;
        if (r.status == exact_qp_status::optimal) {
            ASSERT_EQ(got.col_value.size(), r.x.size());
            for (size_t j = 0; j < r.x.size(); ++j) EXPECT_NEAR(got.col_value[j], r.x[j], 1e-9 * std::fabs(r.x[j]));
        }
        if (r.status == exact_qp_status::unbounded) {
            EXPECT_EQ(got.col_ray, r.x);
            EXPECT_TRUE(exact_qp_ray_holds(r.model.view(), got.col_ray.data()));
        }
        if (r.status == exact_qp_status::undecided) EXPECT_NE(got.why.find("semi-definite"), std::string::npos);
    }
}

TEST(ExactQp, RaysHoldExactlyOrAfterMovingToSmallFractions) {
    // Q = G G' with G'(3, -1, 2) = 0; the cost falls along (3, -1, 2) by 2^-20
    // G's columns (1, 1, -1) and (1, 3, 0)
    qp m = free_qp({{2, 4, -1}, {4, 10, -1}, {-1, -1, 1}}, {0, 0, 0});
    const std::vector<double> v = {3.0, -1.0, 2.0};
    m.c = {-std::ldexp(3.0, -20), std::ldexp(1.0, -20), -std::ldexp(2.0, -20)};
    exact_qp_view view = m.view();
    EXPECT_TRUE(exact_qp_ray_holds(view, v.data()));
    // the direction as a floating-point solve leaves it: v / 3, off in its last place
    const std::vector<double> third = {1.0, -1.0 / 3.0, 2.0 / 3.0};
    EXPECT_FALSE(exact_qp_ray_holds(view, third.data()));
    EXPECT_EQ(exact_qp_ray(view, third), v);
    // the other way the cost rises; a bound stops it; a row along it too
    const std::vector<double> back = {-3.0, 1.0, -2.0};
    EXPECT_TRUE(exact_qp_ray(view, back).empty());
    m.lo[1] = 0.0;
    EXPECT_TRUE(exact_qp_ray(m.view(), third).empty());
    m.lo[1] = -inf;
    m.rows = {{1, 0, 0}};
    m.rlo = {-inf}, m.rup = {5.0};
    EXPECT_TRUE(exact_qp_ray(m.view(), third).empty());
    // a stop ends the solve undecided
    const exact_qp_result stopped = solve_exact_qp(view, [] { return true; });
    EXPECT_EQ(stopped.status, exact_qp_status::undecided);
}

}  // namespace
