// Markowitz decomposition on small known matrices, the sparse solves with
// their nonzero lists, and the Forrest-Tomlin factors with their self-check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "lp/vorn/fts_basis.h"
#include "lp/vorn/lu_decomposition.h"
#include "lp/vorn/lu_factorization.h"
#include "lp/vorn/rank_one_update.h"
#include "lu_test_util.h"

namespace {

using bh::vorn::LU_factorization_matrix;
using bh::vorn::lu_decomposition;
using bh::vorn::lu_fact_data;

// Dense matrix (by rows) into the decomposition's matrix.
void load(lu_fact_data& d, size_t rows, size_t cols, const std::vector<double>& dense) {
    std::vector<size_t> start(1, 0);
    std::vector<uint32_t> r;
    std::vector<double> v;
    for (size_t j = 0; j < cols; ++j) {
        for (size_t i = 0; i < rows; ++i)
            if (dense[i * cols + j] != 0.0) {
                r.push_back(static_cast<uint32_t>(i));
                v.push_back(dense[i * cols + j]);
            }
        start.push_back(r.size());
    }
    ASSERT_TRUE(d.matrix.assign_columns(rows, cols, start.data(), r.data(), v.data()));
}

// L * U rebuilt from the factored matrix equals the input permuted.
void expect_factors_reproduce(const lu_fact_data& d, size_t n, const std::vector<double>& dense) {
    std::vector<double> l(n * n, 0.0), u(n * n, 0.0);
    for (size_t j = 0; j < n; ++j) {
        l[j * n + j] = 1.0;
        for (const auto& c : d.matrix.get_column_cells(j)) {
            if (c.row > j) l[c.row * n + j] = c.value;
            else u[c.row * n + j] = c.value;
        }
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (size_t k = 0; k < n; ++k) s += l[i * n + k] * u[k * n + j];
            EXPECT_NEAR(s, dense[d.row_permutation[i] * n + d.column_permutation[j]], 1e-12) << i << "," << j;
        }
}

TEST(VornLuDecomposition, SmallKnownMatrices) {
    lu_decomposition<double> lu;
    {
        lu_fact_data d;  // 0 x 0
        EXPECT_TRUE(lu.compute_lu(d));
        EXPECT_TRUE(d.row_permutation.empty());
    }
    {
        lu_fact_data d;  // not square: nothing changes
        load(d, 3, 4, std::vector<double>(12, 1.0));
        EXPECT_FALSE(lu.compute_lu(d));
        EXPECT_TRUE(d.row_permutation.empty());
    }
    {
        lu_fact_data d;  // identity: every pivot 1, the same order for rows and columns
        std::vector<double> id(16, 0.0);
        for (size_t i = 0; i < 4; ++i) id[i * 4 + i] = 1.0;
        load(d, 4, 4, id);
        ASSERT_TRUE(lu.compute_lu(d));
        EXPECT_EQ(d.row_permutation, d.column_permutation);
        for (size_t j = 0; j < 4; ++j) EXPECT_EQ(d.matrix.get(j, j), 1.0);
    }
    {
        // Fill-in, a row singleton and a pivot chosen by the threshold.
        const std::vector<double> a = {4, 1, 0, 2, 1, 3, 1, 0, 0, 1, 5, 1, 2, 0, 1, 6};
        lu_fact_data d;
        load(d, 4, 4, a);
        ASSERT_TRUE(lu.compute_lu(d));
        EXPECT_FALSE(d.matrix.is_reordered());
        EXPECT_TRUE(d.matrix.check_cell_counters());
        expect_factors_reproduce(d, 4, a);
    }
    {
        // A zero column: one dependent column and one uncovered row.
        const std::vector<double> a = {1, 0, 2, 0, 0, 1, 3, 0, 1};
        lu_fact_data d;
        load(d, 3, 3, a);
        EXPECT_FALSE(lu.compute_lu(d));
        ASSERT_EQ(d.unpivoted_columns.size(), 1u);
        EXPECT_EQ(d.unpivoted_columns[0], 1u);
        ASSERT_EQ(d.unpivoted_rows.size(), 1u);
        // The partial eliminations stay, with counters and row links in order.
        EXPECT_TRUE(d.matrix.check_cell_counters());
        EXPECT_EQ(d.matrix.calc_cell_count_by_rows(), d.matrix.calc_cell_count_by_columns());
        // The next run on a good matrix starts from clean heaps.
        const std::vector<double> b = {2, 1, 0, 1, 3, 1, 0, 1, 4};
        lu_fact_data e;
        load(e, 3, 3, b);
        ASSERT_TRUE(lu.compute_lu(e));
        expect_factors_reproduce(e, 3, b);
    }
    {
        // A singleton below the singular threshold fails at once.
        const std::vector<double> a = {1e-12, 1, 0, 1};
        lu_fact_data d;
        load(d, 2, 2, a);
        EXPECT_FALSE(lu.compute_lu(d));
        // A pivot equal to the threshold is accepted.
        lu_decomposition<double> at;
        at.singular_threshold = 0.5;
        const std::vector<double> b = {0.5, 0, 0, 1};
        lu_fact_data e;
        load(e, 2, 2, b);
        EXPECT_TRUE(at.compute_lu(e));
    }
}

TEST(VornLuDecomposition, RandomMatricesFactorExactly) {
    std::mt19937 g(3);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    lu_decomposition<double> lu;
    for (size_t n : {2u, 7u, 30u}) {
        for (int rep = 0; rep < 5; ++rep) {
            std::vector<double> a(n * n, 0.0);
            std::vector<size_t> perm(n);
            for (size_t i = 0; i < n; ++i) perm[i] = i;
            std::shuffle(perm.begin(), perm.end(), g);
            for (size_t i = 0; i < n; ++i) a[i * n + perm[i]] = 3.0 + val(g);
            for (size_t k = 0; k < 2 * n; ++k) a[(g() % n) * n + g() % n] += val(g);
            lu_fact_data d;
            load(d, n, n, a);
            ASSERT_TRUE(lu.compute_lu(d)) << n;
            expect_factors_reproduce(d, n, a);
        }
    }
}

// A random sparse basis, packed.
struct basis : vorn_lu_test::sparse_cols {
    std::vector<size_t> start;
    std::vector<uint32_t> rows;
    std::vector<double> vals;
    void pack() { sparse_cols::pack(start, rows, vals); }
};

// The list variants agree with the dense solves and list every nonzero of
// the result, also after product-form updates.
TEST(VornLuSolves, NonzeroListsMatchDenseSolves) {
    std::mt19937 g(5);
    const size_t m = 500;
    basis b;
    b.m = m;
    for (size_t k = 0; k < m; ++k) b.cols.push_back(vorn_lu_test::random_column(m, g, k));
    b.pack();
    LU_factorization_matrix lu;
    ASSERT_TRUE(lu.factorize(m, b.start, b.rows, b.vals));
    auto check = [&](bool forward) {
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<double> x(m, 0.0);
            std::vector<uint32_t> nz;
            const size_t count = rep % 2 ? 3 : 200;  // sparse and dense right-hand sides
            for (size_t k = 0; k < count; ++k) {
                const uint32_t i = static_cast<uint32_t>(g() % m);
                if (x[i] == 0.0) nz.push_back(i);
                x[i] += 1.0 + static_cast<double>(k);
            }
            std::vector<double> y = x;
            if (forward) {
                lu.ftran(y.data());
                lu.ftran(x.data(), nz);
            } else {
                lu.btran(y.data());
                lu.btran(x.data(), nz);
            }
            std::vector<uint8_t> listed(m, 0);
            for (uint32_t i : nz) {
                EXPECT_FALSE(listed[i]) << "listed twice";
                listed[i] = 1;
            }
            for (size_t i = 0; i < m; ++i) {
                ASSERT_NEAR(x[i], y[i], 1e-10 * (1.0 + std::fabs(y[i])));
                if (x[i] != 0.0) { ASSERT_TRUE(listed[i]) << i; }
            }
        }
    };
    check(true);
    check(false);
    for (int u = 0; u < 30; ++u) {
        const size_t r = g() % m;
        auto column = vorn_lu_test::random_column(m, g, r);
        std::vector<double> t(m, 0.0);
        for (const auto& [i, v] : column) t[i] = v;
        lu.ftran(t.data(), true);
        if (std::fabs(t[r]) < 1e-3) continue;
        ASSERT_TRUE(lu.update(r, t.data()));
    }
    check(true);
    check(false);
}

// The dense solves over pivot numbers (product form) give the bits of the
// solves by rows of B (the middle product form before its first update),
// signed zeros of negative pivots and skipped unit pivots included.
TEST(VornLuSolves, PivotOrderSolvesMatchRowSolvesBitForBit) {
    std::mt19937 g(23);
    const size_t m = 400;
    basis b;
    b.m = m;
    for (size_t k = 0; k < m; ++k) {
        auto c = vorn_lu_test::random_column(m, g, k);
        if (k % 3 == 0)
            for (auto& cell : c) cell.second = -cell.second;  // negative pivots
        if (k % 5 == 1) c = {{static_cast<uint32_t>(k), 1.0}};  // slack columns (pivot 1)
        b.cols.push_back(c);
    }
    b.pack();
    LU_factorization_matrix pf, rows;
    rows.set_update_kind(LU_factorization_matrix::update_kind::middle_product_form);
    ASSERT_TRUE(pf.factorize(m, b.start, b.rows, b.vals));
    ASSERT_TRUE(rows.factorize(m, b.start, b.rows, b.vals));
    size_t negative_zeros = 0;
    for (int rep = 0; rep < 40; ++rep) {
        std::vector<double> x(m, 0.0);
        const size_t count = rep % 4 == 0 ? m : 60 + static_cast<size_t>(rep) * 5;  // all dense solves
        for (size_t k = 0; k < count; ++k) x[g() % m] = k % 9 == 0 ? -0.0 : 1.0 + static_cast<double>(k % 13);
        for (const bool forward : {true, false}) {
            std::vector<double> a = x, c = x;
            if (forward) {
                pf.ftran(a.data());
                rows.ftran(c.data());
            } else {
                pf.btran(a.data());
                rows.btran(c.data());
            }
            ASSERT_EQ(std::memcmp(a.data(), c.data(), m * sizeof(double)), 0) << rep << (forward ? " ftran" : " btran");
            for (double v : a) negative_zeros += v == 0.0 && std::signbit(v);
        }
    }
    EXPECT_GT(negative_zeros, 0u);
}

// btran_unit(e_r) gives btran(e_r) to the last bit, on a basis sparse
// enough for both the sparse and the dense solves, before and after
// product-form updates (two twin factorisations keep the same history).
TEST(VornLuSolves, UnitBtranMatchesPlainBtranExactly) {
    std::mt19937 g(11);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    const size_t m = 1500;
    // Rows 0, 7 and 14 of the first basis meet every column: their rows of
    // B^-1 are dense, the others sparse.
    auto column = [&](size_t diag, int extra, bool hubs) {
        std::vector<std::pair<uint32_t, double>> c{{static_cast<uint32_t>(diag), 3.0 + val(g)}};
        if (hubs)
            for (uint32_t i : {0u, 7u, 14u})
                if (i != diag) c.emplace_back(i, 0.1 * val(g));
        for (int k = 0; k < extra; ++k) {
            const uint32_t i = static_cast<uint32_t>(g() % m);
            if (i != diag) c.emplace_back(i, val(g));
        }
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                c.end());
        return c;
    };
    basis b;
    b.m = m;
    for (size_t k = 0; k < m; ++k) b.cols.push_back(column(k, g() % 4 == 0 ? 2 : 0, true));
    b.pack();
    LU_factorization_matrix plain, unit;
    ASSERT_TRUE(plain.factorize(m, b.start, b.rows, b.vals));
    ASSERT_TRUE(unit.factorize(m, b.start, b.rows, b.vals));
    size_t sparse_results = 0, dense_results = 0;
    auto check = [&]() {
        for (size_t r = 0; r < m; r += 7) {
            std::vector<double> x(m, 0.0), y(m, 0.0);
            x[r] = y[r] = 1.0;
            plain.btran(x.data());
            unit.btran_unit(y.data(), r);
            size_t nonzeros = 0;
            for (size_t i = 0; i < m; ++i) {
                ASSERT_EQ(std::memcmp(&x[i], &y[i], sizeof(double)), 0) << r << " " << i << " " << x[i] << " " << y[i];
                nonzeros += x[i] != 0.0;
            }
            ++(nonzeros * 10 < m ? sparse_results : dense_results);
        }
    };
    check();
    for (int u = 0; u < 40; ++u) {
        const size_t r = g() % m;
        const auto c = column(r, u % 5 == 0 ? 400 : 3, false);  // a few dense etas among sparse ones
        std::vector<double> t(m, 0.0), t2;
        for (const auto& [i, v] : c) t[i] = v;
        t2 = t;
        plain.ftran(t.data(), true);
        unit.ftran(t2.data(), true);
        if (std::fabs(t[r]) < 1e-2) continue;
        ASSERT_TRUE(plain.update(r, t.data()));
        ASSERT_TRUE(unit.update(r, t2.data()));
        if (u % 8 == 0) check();
    }
    check();
    EXPECT_GT(sparse_results, 0u);
    EXPECT_GT(dense_results, 0u);
}

// The Forrest-Tomlin factors built from a corrupted LU fail the check.
TEST(VornFts, SelfCheckCatchesACorruptedFactor) {
    std::mt19937 g(9);
    const size_t m = 40;
    basis b;
    b.m = m;
    for (size_t k = 0; k < m; ++k) b.cols.push_back(vorn_lu_test::random_column(m, g, k));
    b.pack();
    LU_factorization_matrix lu;
    lu.set_update_kind(LU_factorization_matrix::update_kind::forrest_tomlin);
    ASSERT_TRUE(lu.factorize(m, b.start, b.rows, b.vals));
    ASSERT_TRUE(lu.build_fts_from_lu());
    // Scale one off-diagonal cell of the stored factors.
    auto& f = lu.get_fact_data().matrix;
    bool changed = false;
    for (size_t j = 0; j < m && !changed; ++j)
        for (const auto& c : f.get_column_cells(j))
            if (c.row != j) {
                f.set(c.row, j, c.value * 50.0 + 10.0);
                changed = true;
                break;
            }
    ASSERT_TRUE(changed);
    EXPECT_FALSE(lu.build_fts_from_lu());
}

TEST(VornFts, EdgeCases) {
    bh::vorn::fts_basis ft;
    bh::vorn::fts_source_factors none;
    EXPECT_TRUE(ft.create_from_lu(4, none));
    bh::math::vec_t<double> empty;
    EXPECT_TRUE(ft.ftran(empty));
    EXPECT_TRUE(ft.btran(empty));

    // Diagonal 2 x 2: a spike with its only nonzero at the replaced row.
    bh::vorn::fts_source_factors s;
    s.row_order = {0, 1};
    s.lower_row_order = s.row_order;
    s.column_order = {0, 1};
    s.diagonal.assign(2, 2.0);
    s.lower.init(0, 2, 2);
    s.upper.init(0, 2, 2);
    ASSERT_TRUE(ft.create_from_lu(1, s));
    bh::math::vec_t<double> a(2, 0.0);
    a[1] = 5.0;
    EXPECT_EQ(ft.update(1, a), bh::vorn::fts_basis::updated);
    EXPECT_EQ(ft.get_eta_count(), 0u);
    ASSERT_TRUE(ft.ftran(a));
    EXPECT_DOUBLE_EQ(a[0], 0.0);
    EXPECT_DOUBLE_EQ(a[1], 1.0);
    // A zero new pivot with the rest above it is refused.
    bh::math::vec_t<double> z(2, 0.0);
    z[0] = 1.0;
    EXPECT_EQ(ft.update(1, z), bh::vorn::fts_basis::refused);
}

// I - a b^T / d with a = b = e_0 and d = 2 halves the first entry; d = 0
// is refused with the vector unchanged.
TEST(VornRankOne, SolvesAndSingularFactor) {
    using bh::math::vec_t;
    auto vec = [](double u, double v) {
        vec_t<double> x(2, 0.0);
        x[0] = u;
        x[1] = v;
        return x;
    };
    bh::vorn::rank_one_update_rlementary_matrix f(vec(1, 0), vec(1, 0), 2.0);
    vec_t<double> x = vec(4, 1);
    ASSERT_TRUE(f.ftran(x));
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    EXPECT_DOUBLE_EQ(x[1], 1.0);
    // btran is the transpose: with a = e_1, b = e_0 it subtracts y_1 / d from y_0.
    bh::vorn::rank_one_update_rlementary_matrix g(vec(0, 1), vec(1, 0), 4.0);
    vec_t<double> y = vec(1, 8);
    ASSERT_TRUE(g.btran(y));
    EXPECT_DOUBLE_EQ(y[0], -1.0);
    EXPECT_DOUBLE_EQ(y[1], 8.0);
    vec_t<double> z = vec(4, 1);
    ASSERT_TRUE(g.ftran(z));  // x_1 -= x_0 / 4
    EXPECT_DOUBLE_EQ(z[1], 0.0);
    bh::vorn::rank_one_update_rlementary_matrix s(vec(1, 0), vec(1, 0), 0.0);
    vec_t<double> w = vec(4, 1);
    EXPECT_FALSE(s.ftran(w));
    EXPECT_FALSE(s.btran(w));
    EXPECT_DOUBLE_EQ(w[0], 4.0);
}

}  // namespace
