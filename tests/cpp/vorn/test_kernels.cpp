// LU factorisation with product-form updates, singular bases and Curtis-Reid scaling.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lp/vorn/curtis_reid.h"
#include "lp/vorn/lu_factorization.h"
#include "lu_test_util.h"

namespace {

using bh::vorn::LU_factorization_matrix;

using vorn_lu_test::random_column;
using vorn_lu_test::sparse_cols;

// Residuals below are relative to the largest solution entry.
double residual_ftran(const sparse_cols& b, LU_factorization_matrix& lu, std::mt19937& g) {
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::vector<double> rhs(b.m), x(b.m);
    for (double& v : rhs) v = val(g);
    x = rhs;
    lu.ftran(x.data());
    std::vector<double> bx(b.m, 0.0);
    for (size_t k = 0; k < b.m; ++k)
        for (const auto& [r, v] : b.cols[k]) bx[r] += v * x[k];
    double worst = 0.0, size = 1.0;
    for (size_t i = 0; i < b.m; ++i) worst = std::max(worst, std::fabs(bx[i] - rhs[i]));
    for (double v : x) size = std::max(size, std::fabs(v));
    return worst / size;
}

double residual_btran(const sparse_cols& b, LU_factorization_matrix& lu, std::mt19937& g) {
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::vector<double> rhs(b.m), y(b.m);
    for (double& v : rhs) v = val(g);
    y = rhs;
    lu.btran(y.data());
    double worst = 0.0;
    for (size_t k = 0; k < b.m; ++k) {
        double s = 0.0;
        for (const auto& [r, v] : b.cols[k]) s += v * y[r];
        worst = std::max(worst, std::fabs(s - rhs[k]));
    }
    double size = 1.0;
    for (double v : y) size = std::max(size, std::fabs(v));
    return worst / size;
}

class VornLuUpdates : public ::testing::TestWithParam<LU_factorization_matrix::update_kind> {};

TEST_P(VornLuUpdates, RandomBasesStayAccurateAfterHundredReplacements) {
    std::mt19937 g(7);
    for (size_t m : {1u, 5u, 60u, 400u, 1000u, 2000u}) {
        sparse_cols b;
        b.m = m;
        std::vector<size_t> perm(m);
        for (size_t i = 0; i < m; ++i) perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), g);
        for (size_t k = 0; k < m; ++k) b.cols.push_back(random_column(m, g, perm[k]));
        LU_factorization_matrix lu;
        LU_factorization_matrix::settings st;
        st.pivot_threshold = 0.1;
        st.update_capacity = 128;  // room for the 100 row etas below
        lu.set_settings(st);
        lu.set_update_kind(GetParam());
        std::vector<size_t> start;
        std::vector<uint32_t> rows;
        std::vector<double> vals;
        b.pack(start, rows, vals);
        ASSERT_TRUE(lu.factorize(m, start, rows, vals)) << m;
        EXPECT_LT(residual_ftran(b, lu, g), 1e-9) << m;
        EXPECT_LT(residual_btran(b, lu, g), 1e-9) << m;
        // 100 column replacements, each with a fresh column of the same kind.
        std::uniform_int_distribution<size_t> pos(0, m - 1);
        size_t done = 0;
        for (int u = 0; u < 100; ++u) {
            const size_t r = pos(g);
            auto column = random_column(m, g, perm[r]);
            std::vector<double> t(m, 0.0);
            for (const auto& [i, v] : column) t[i] = v;
            lu.ftran(t.data(), true);
            if (std::fabs(t[r]) < 1e-3) continue;
            ASSERT_TRUE(lu.update(r, t.data()));
            b.cols[r] = column;
            ++done;
        }
        EXPECT_EQ(lu.get_update_count(), done);
        EXPECT_LT(residual_ftran(b, lu, g), 1e-9) << m;
        EXPECT_LT(residual_btran(b, lu, g), 1e-9) << m;
        // A fresh factorisation of the updated basis agrees.
        b.pack(start, rows, vals);
        ASSERT_TRUE(lu.factorize(m, start, rows, vals));
        EXPECT_EQ(lu.get_update_count(), 0u);
        EXPECT_LT(residual_ftran(b, lu, g), 1e-9) << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, VornLuUpdates,
                         ::testing::Values(LU_factorization_matrix::update_kind::product_form,
                                           LU_factorization_matrix::update_kind::middle_product_form,
                                           LU_factorization_matrix::update_kind::forrest_tomlin));

// The same pivots under the three forms give the same solves, and the
// Forrest-Tomlin form refuses an update whose new pivot is zero.
TEST(VornLu, UpdateFormsAgreeOnTheSamePivots) {
    std::mt19937 g(11);
    const size_t m = 300;
    sparse_cols b;
    b.m = m;
    for (size_t k = 0; k < m; ++k) b.cols.push_back(random_column(m, g, k));
    std::vector<size_t> start;
    std::vector<uint32_t> rows;
    std::vector<double> vals;
    b.pack(start, rows, vals);
    LU_factorization_matrix lu[3];
    const LU_factorization_matrix::update_kind kinds[3] = {LU_factorization_matrix::update_kind::product_form,
                                                           LU_factorization_matrix::update_kind::middle_product_form,
                                                           LU_factorization_matrix::update_kind::forrest_tomlin};
    for (int f = 0; f < 3; ++f) {
        lu[f].set_update_kind(kinds[f]);
        ASSERT_TRUE(lu[f].factorize(m, start, rows, vals));
    }
    std::uniform_int_distribution<size_t> pos(0, m - 1);
    for (int u = 0; u < 60; ++u) {
        const size_t r = pos(g);
        const auto column = random_column(m, g, r);
        std::vector<double> t[3];
        for (int f = 0; f < 3; ++f) {
            t[f].assign(m, 0.0);
            for (const auto& [i, v] : column) t[f][i] = v;
            lu[f].ftran(t[f].data(), true);
        }
        if (std::fabs(t[0][r]) < 1e-2) continue;
        for (int f = 1; f < 3; ++f)
            for (size_t i = 0; i < m; ++i) ASSERT_NEAR(t[f][i], t[0][i], 1e-9 * (1.0 + std::fabs(t[0][i])));
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(lu[f].update(r, t[f].data())) << f;
    }
    std::vector<double> y[3];
    for (int f = 0; f < 3; ++f) {
        y[f].assign(m, 0.0);
        for (size_t i = 0; i < m; ++i) y[f][i] = std::sin(static_cast<double>(i));
        lu[f].btran(y[f].data());
    }
    for (int f = 1; f < 3; ++f)
        for (size_t i = 0; i < m; ++i) EXPECT_NEAR(y[f][i], y[0][i], 1e-9 * (1.0 + std::fabs(y[0][i])));

    // A column equal to another basis column makes a zero pivot: refused.
    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(lu[f].factorize(m, start, rows, vals));
        std::vector<double> t(m, 0.0);
        for (const auto& [i, v] : b.cols[3]) t[i] = v;
        lu[f].ftran(t.data(), true);
        EXPECT_FALSE(lu[f].update(5, t.data())) << f;
    }
}

TEST(VornLu, SingularBasesListTheirDependentColumns) {
    // Column 1 is zero: rank deficit 1, row 1 uncovered.
    {
        LU_factorization_matrix lu;
        std::vector<size_t> start = {0, 1, 1, 2};
        std::vector<uint32_t> rows = {0, 2};
        std::vector<double> vals = {2.0, 3.0};
        EXPECT_FALSE(lu.factorize(3, start, rows, vals));
        ASSERT_EQ(lu.dependent_positions().size(), 1u);
        EXPECT_EQ(lu.dependent_positions()[0], 1u);
        ASSERT_EQ(lu.uncovered_rows().size(), 1u);
        EXPECT_EQ(lu.uncovered_rows()[0], 1u);
    }
    // Two equal columns: one of them is dependent.
    {
        LU_factorization_matrix lu;
        std::vector<size_t> start = {0, 2, 4, 5};
        std::vector<uint32_t> rows = {0, 1, 0, 1, 2};
        std::vector<double> vals = {1.0, 2.0, 1.0, 2.0, 1.0};
        EXPECT_FALSE(lu.factorize(3, start, rows, vals));
        EXPECT_EQ(lu.dependent_positions().size(), 1u);
        EXPECT_EQ(lu.uncovered_rows().size(), 1u);
    }
    // The empty basis factorises trivially.
    {
        LU_factorization_matrix lu;
        EXPECT_TRUE(lu.factorize(0, {0}, {}, {}));
    }
}

TEST(VornLu, UpdateRefusesATinyPivot) {
    LU_factorization_matrix lu;
    ASSERT_TRUE(lu.factorize(2, {0, 1, 2}, {0, 1}, {1.0, 1.0}));
    const double t[2] = {1e-14, 1.0};
    EXPECT_FALSE(lu.update(0, t));
    EXPECT_FALSE(lu.update(5, t));
    // Eta of alpha = (2, 4) at r = 0: x = B^-1 e_0 becomes (0.5, -2).
    const double a[2] = {2.0, 4.0};
    ASSERT_TRUE(lu.update(0, a));
    double x[2] = {1.0, 0.0};
    lu.ftran(x);
    EXPECT_DOUBLE_EQ(x[0], 0.5);
    EXPECT_DOUBLE_EQ(x[1], -2.0);
}

// Scaled entries of a matrix given by columns.
std::vector<double> scaled(const std::vector<size_t>& start, const std::vector<uint32_t>& rows,
                           const std::vector<double>& vals, const std::vector<double>& r, const std::vector<double>& c) {
    std::vector<double> out;
    for (size_t j = 0; j + 1 < start.size(); ++j)
        for (size_t e = start[j]; e < start[j + 1]; ++e) out.push_back(vals[e] / (r[rows[e]] * c[j]));
    return out;
}

TEST(VornCurtisReid, KnownFactors) {
    std::vector<double> r, c;
    // All ones: every factor 1.
    ASSERT_TRUE(bh::vorn::curtis_reid_factors(2, 2, {0, 2, 4}, {0, 1, 0, 1}, {1, -1, 1, 1}, 1e-10, r, c));
    for (double v : r) EXPECT_NEAR(v, 1.0, 1e-12);
    for (double v : c) EXPECT_NEAR(v, 1.0, 1e-12);
    // One entry 1000: both factors sqrt(1000).
    ASSERT_TRUE(bh::vorn::curtis_reid_factors(1, 1, {0, 1}, {0}, {1000.0}, 1e-10, r, c));
    EXPECT_NEAR(r[0], std::sqrt(1000.0), 1e-9);
    EXPECT_NEAR(c[0], std::sqrt(1000.0), 1e-9);
    // 3 x 3 ones with the middle row times 10.
    {
        std::vector<size_t> start = {0, 3, 6, 9};
        std::vector<uint32_t> rows = {0, 1, 2, 0, 1, 2, 0, 1, 2};
        std::vector<double> vals = {1, 10, 1, 1, 10, 1, 1, 10, 1};
        ASSERT_TRUE(bh::vorn::curtis_reid_factors(3, 3, start, rows, vals, 1e-10, r, c));
        EXPECT_NEAR(r[0], 0.316, 1e-3);
        EXPECT_NEAR(r[1], 3.162, 1e-3);
        EXPECT_NEAR(r[2], 0.316, 1e-3);
        for (double v : c) EXPECT_NEAR(v, 3.162, 1e-3);
    }
    // Rows (1, 100), (0.01, 1), (0, 5): every entry becomes 1.
    {
        std::vector<size_t> start = {0, 2, 5};
        std::vector<uint32_t> rows = {0, 1, 0, 1, 2};
        std::vector<double> vals = {1, 0.01, 100, 1, 5};
        ASSERT_TRUE(bh::vorn::curtis_reid_factors(3, 2, start, rows, vals, 1e-10, r, c));
        for (double v : scaled(start, rows, vals, r, c)) EXPECT_NEAR(std::fabs(v), 1.0, 1e-9);
    }
}

}  // namespace
