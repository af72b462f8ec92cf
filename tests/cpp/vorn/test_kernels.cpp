// LU factorisation with product-form updates, singular bases and Curtis-Reid scaling.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "basis_test_util.h"
#include "lp/vorn/curtis_reid.h"
#include "lp/vorn/lu_factorization.h"
#include "support/log_capture.h"

namespace {

bool has(const std::vector<std::string>& msgs, const std::string& part) {
    for (const auto& m : msgs)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

using bh::vorn::LU_factorization_matrix;
using bh::vorn::update_basis_kind;

using vorn_lu_test::basis_setup;
using vorn_lu_test::column_list;

using vorn_lu_test::random_column;
using vorn_lu_test::sparse_cols;

// Residuals below are relative to the largest solution entry; solve is
// x := B^-1 x (or y := B^-T y) of the basis whose columns are b.cols.
template <typename Solve>
double residual_ftran(const sparse_cols& b, Solve solve, std::mt19937& g) {
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::vector<double> rhs(b.m), x(b.m);
    for (double& v : rhs) v = val(g);
    x = rhs;
    solve(x.data());
    std::vector<double> bx(b.m, 0.0);
    for (size_t k = 0; k < b.m; ++k)
        for (const auto& [r, v] : b.cols[k]) bx[r] += v * x[k];
    double worst = 0.0, size = 1.0;
    for (size_t i = 0; i < b.m; ++i) worst = std::max(worst, std::fabs(bx[i] - rhs[i]));
    for (double v : x) size = std::max(size, std::fabs(v));
    return worst / size;
}

template <typename Solve>
double residual_btran(const sparse_cols& b, Solve solve, std::mt19937& g) {
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::vector<double> rhs(b.m), y(b.m);
    for (double& v : rhs) v = val(g);
    y = rhs;
    solve(y.data());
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

class VornLuUpdates : public ::testing::TestWithParam<update_basis_kind> {};

// m initial columns (variables 0..m-1 at positions 0..m-1) and 100 more
// that enter one by one (variable m + u at a random position).
TEST_P(VornLuUpdates, RandomBasesStayAccurateAfterHundredReplacements) {
    std::mt19937 g(7);
    for (size_t m : {1u, 5u, 60u, 400u, 1000u, 2000u}) {
        sparse_cols b;
        b.m = m;
        std::vector<size_t> perm(m);
        for (size_t i = 0; i < m; ++i) perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), g);
        for (size_t k = 0; k < m; ++k) b.cols.push_back(random_column(m, g, perm[k]));
        std::uniform_int_distribution<size_t> pos(0, m - 1);
        std::vector<size_t> at(100);
        column_list all = b.cols;
        for (size_t u = 0; u < 100; ++u) {
            at[u] = pos(g);
            all.push_back(random_column(m, g, perm[at[u]]));
        }
        basis_setup s(m, all, GetParam(), 128);  // room for the 100 row etas below
        s.basis.lu_factors.get_decomposition().pivot_threshold = 0.1;
        std::vector<size_t> head(m);
        for (size_t k = 0; k < m; ++k) head[k] = k;
        ASSERT_TRUE(s.factorize(head)) << m;
        auto ftran = [&](double* x) { ASSERT_TRUE(s.basis.ftran(x)); };
        auto btran = [&](double* y) { ASSERT_TRUE(s.basis.btran(y)); };
        EXPECT_LT(residual_ftran(b, ftran, g), 1e-9) << m;
        EXPECT_LT(residual_btran(b, btran, g), 1e-9) << m;
        // 100 column replacements, each with a fresh column of the same kind.
        size_t done = 0;
        for (size_t u = 0; u < 100; ++u) {
            const size_t r = at[u], q = m + u;
            std::vector<double> t = s.column(q);
            ASSERT_TRUE(s.basis.ftran(t.data(), true));
            if (std::fabs(t[r]) < 1e-3) continue;
            ASSERT_TRUE(s.basis.update(q, r, t.data()));
            EXPECT_EQ(s.basis.head[r], q);
            b.cols[r] = all[q];
            ++done;
        }
        EXPECT_EQ(s.basis.update_count, static_cast<int64_t>(done));
        EXPECT_LT(residual_ftran(b, ftran, g), 1e-9) << m;
        EXPECT_LT(residual_btran(b, btran, g), 1e-9) << m;
        // A fresh factorisation of the updated basis agrees.
        s.basis.invalidate();
        ASSERT_TRUE(s.basis.refactorization());
        EXPECT_EQ(s.basis.update_count, 0);
        EXPECT_TRUE(s.basis.mpf_factors.empty());
        EXPECT_EQ(s.basis.get_eta_file().count(), 0u);
        EXPECT_LT(residual_ftran(b, ftran, g), 1e-9) << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, VornLuUpdates,
                         ::testing::Values(update_basis_kind::product_form, update_basis_kind::middle_product_form,
                                           update_basis_kind::forrest_tomlin));

// The same pivots under the three forms give the same solves. A column
// equal to another basis column makes a zero pivot: the product form stores
// no eta and goes on, the middle product form's factor is singular and the
// Forrest-Tomlin form refuses it and finds the basis singular.
TEST(VornLu, UpdateFormsAgreeOnTheSamePivots) {
    std::mt19937 g(11);
    const size_t m = 300;
    column_list all;
    for (size_t k = 0; k < m; ++k) all.push_back(random_column(m, g, k));
    std::uniform_int_distribution<size_t> pos(0, m - 1);
    std::vector<size_t> at(60);
    for (size_t u = 0; u < 60; ++u) {
        at[u] = pos(g);
        all.push_back(random_column(m, g, at[u]));
    }
    all.push_back(all[3]);  // the copy of basis column 3
    const update_basis_kind kinds[3] = {update_basis_kind::product_form, update_basis_kind::middle_product_form,
                                        update_basis_kind::forrest_tomlin};
    std::vector<std::unique_ptr<basis_setup>> s;
    std::vector<size_t> head(m);
    for (size_t k = 0; k < m; ++k) head[k] = k;
    for (int f = 0; f < 3; ++f) {
        s.push_back(std::make_unique<basis_setup>(m, all, kinds[f]));
        ASSERT_TRUE(s[f]->factorize(head));
    }
    for (size_t u = 0; u < 60; ++u) {
        const size_t r = at[u], q = m + u;
        std::vector<double> t[3];
        for (int f = 0; f < 3; ++f) {
            t[f] = s[f]->column(q);
            ASSERT_TRUE(s[f]->basis.ftran(t[f].data(), true));
        }
        if (std::fabs(t[0][r]) < 1e-2) continue;
        for (int f = 1; f < 3; ++f)
            for (size_t i = 0; i < m; ++i) ASSERT_NEAR(t[f][i], t[0][i], 1e-9 * (1.0 + std::fabs(t[0][i])));
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(s[f]->basis.update(q, r, t[f].data())) << f;
    }
    std::vector<double> y[3];
    for (int f = 0; f < 3; ++f) {
        y[f].assign(m, 0.0);
        for (size_t i = 0; i < m; ++i) y[f][i] = std::sin(static_cast<double>(i));
        ASSERT_TRUE(s[f]->basis.btran(y[f].data()));
    }
    for (int f = 1; f < 3; ++f)
        for (size_t i = 0; i < m; ++i) EXPECT_NEAR(y[f][i], y[0][i], 1e-9 * (1.0 + std::fabs(y[0][i])));

    bh::testing::log_capture capture;
    const size_t copy = all.size() - 1;
    bool expected[3] = {true, false, false};
    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(s[f]->factorize(head));
        std::vector<double> t = s[f]->column(copy);
        ASSERT_TRUE(s[f]->basis.ftran(t.data(), true));
        EXPECT_EQ(s[f]->basis.update(copy, 5, t.data()), expected[f]) << f;
        EXPECT_EQ(s[f]->basis.head[5], copy) << f;
    }
    EXPECT_EQ(s[0]->basis.get_eta_file().count(), 0u);
    EXPECT_EQ(s[0]->basis.update_count, 1);
    EXPECT_EQ(s[1]->basis.mpf_factors.size(), 1u);
    EXPECT_TRUE(has(capture.messages(), "Basis matrix is singular!"));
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

// Product form: alpha = (2, 4) at r = 0 gives the eta (0.5, -2); a pivot
// that counts as zero stores nothing but the update still counts; a
// position outside the basis is refused.
TEST(VornLu, ProductFormUpdateOfIdentity) {
    basis_setup s(2, {{{0u, 1.0}}, {{0u, 2.0}, {1u, 4.0}}, {{1u, 1e-17}}});
    ASSERT_TRUE(s.factorize({3, 4}));  // the two logicals
    const double a[2] = {2.0, 4.0};
    ASSERT_TRUE(s.basis.update(1, 0, a));
    ASSERT_EQ(s.basis.get_eta_file().count(), 1u);
    double x[2] = {1.0, 0.0};
    ASSERT_TRUE(s.basis.ftran(x));
    EXPECT_DOUBLE_EQ(x[0], 0.5);
    EXPECT_DOUBLE_EQ(x[1], -2.0);
    const double tiny[2] = {0.0, 1e-17};
    EXPECT_TRUE(s.basis.update(2, 1, tiny));
    EXPECT_EQ(s.basis.get_eta_file().count(), 1u);
    EXPECT_EQ(s.basis.update_count, 2);
    EXPECT_FALSE(s.basis.update(0, 5, a));
    EXPECT_EQ(s.basis.update_count, 2);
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
