// Markowitz decomposition on small known matrices, the sparse solves with
// their nonzero lists, and the Forrest-Tomlin factors with their self-check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "lp/vorn/fts_basis.h"
#include "lp/vorn/lu_decomposition.h"
#include "lp/vorn/lu_factorization.h"
#include "lp/vorn/rank_one_update.h"
#include "../lp_formats/lp_test_util.h"
#include "basis_test_util.h"
#include "lu_test_util.h"
#include "lp/formats/lp_parser_system.h"
#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

bool has(const std::vector<std::string>& msgs, const std::string& part) {
    for (const auto& m : msgs)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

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
    bh::testing::log_capture capture;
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
        EXPECT_TRUE(has(capture.take_messages(), "Basis for LU decomposition should be square matrix: rows(3) != cols(4)"));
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
        capture.take_messages();
        EXPECT_FALSE(lu.compute_lu(d));
        ASSERT_EQ(d.unpivoted_columns.size(), 1u);
        EXPECT_EQ(d.unpivoted_columns[0], 1u);
        ASSERT_EQ(d.unpivoted_rows.size(), 1u);
        EXPECT_TRUE(has(capture.take_messages(),
                        "Basis matrix is singular! No valid pivot at step 2 of 3 (threshold = 1e-09); rank deficit >= "
                        "1; skip events = 1; dependent orig cols = [1]"));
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
    {
        // A lone cell that counts as zero passes a singular threshold below
        // it as a column singleton, and the elimination refuses it.
        lu_decomposition<double> low;
        low.singular_threshold = 1e-20;
        const std::vector<double> a = {1, 1, 0, 1e-18};
        lu_fact_data d;
        load(d, 2, 2, a);
        capture.take_messages();
        EXPECT_FALSE(low.compute_lu(d));
        const auto msgs = capture.take_messages();
        EXPECT_TRUE(has(msgs, "Update LU matrix: zero pivot value"));
        EXPECT_TRUE(has(msgs, "Failed to update matrix: cur_obs_col = 1, pivot[1, 1] = 0.000000"));
    }
    {
        // 40 zero columns: the message lists 32 of them.
        const size_t n = 41;
        std::vector<double> a(n * n, 0.0);
        a[0] = 1.0;
        lu_fact_data d;
        load(d, n, n, a);
        capture.take_messages();
        EXPECT_FALSE(lu.compute_lu(d));
        EXPECT_EQ(d.unpivoted_columns.size(), 40u);
        const auto msgs = capture.take_messages();
        ASSERT_FALSE(msgs.empty());
        const std::string& m = msgs.back();
        EXPECT_NE(m.find("No valid pivot at step 1 of 41 (threshold = 1e-09); rank deficit >= 40;"), std::string::npos);
        const size_t open = m.find('['), close = m.find(']');
        ASSERT_NE(close, std::string::npos);
        const std::string listed = m.substr(open + 1, close - open - 1);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), ','), 32) << m;
        EXPECT_EQ(listed.substr(listed.size() - 5), ", ...") << m;
    }
}

// Under both count rules (exact counts, and the counts lowered only by the
// pivot row, tiny multipliers and the singleton checks).
TEST(VornLuDecomposition, RandomMatricesFactorExactly) {
    std::mt19937 g(3);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    lu_decomposition<double> lu;
    for (size_t n : {2u, 7u, 30u}) {
        for (int rep = 0; rep < 10; ++rep) {
            lu.exact_counts = rep % 2 == 0;
            std::vector<double> a(n * n, 0.0);
            std::vector<size_t> perm(n);
            for (size_t i = 0; i < n; ++i) perm[i] = i;
            std::shuffle(perm.begin(), perm.end(), g);
            for (size_t i = 0; i < n; ++i) a[i * n + perm[i]] = 3.0 + val(g);
            for (size_t k = 0; k < 2 * n; ++k) a[(g() % n) * n + g() % n] += val(g);
            lu_fact_data d;
            load(d, n, n, a);
            ASSERT_TRUE(lu.compute_lu(d)) << n << " " << lu.exact_counts;
            expect_factors_reproduce(d, n, a);
        }
    }
}

// The heaps keep exact counts: fill-in raises the counts of its row and
// column, elimination and cancellation lower them. Counted as built and
// lowered only by the pivot row, tiny multipliers and the singleton checks
// (exact_counts off), a column's count falls behind its cells as fill-in
// arrives, and the search, which ranks columns by these counts (a count of
// 0 costs nothing whatever the row), pivots in columns that have filled up:
// the factors of maros-r7's basis after 2000 dual iterations hold 980,505
// cells instead of 171,339 (B has 65,174), and maros-r7, pilot87 and dfl001
// solve 3 to 7 times slower.
TEST(VornLuDecomposition, ApproximateCountsFillTheFactorsOfMarosR7) {
    lpt::temp_dir dir;
    const std::string path = vt::unpacked_model("maros-r7.mps", dir);
    if (path.empty()) GTEST_SKIP() << bh::testing::no_corpus << " (or gzip is missing)";
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    bh::vorn::lp_parser_system parsers;
    ASSERT_TRUE(parsers.init());
    bh::vorn::simplex_solver solver;
    ASSERT_TRUE(solver.init());
    solver.get_options().show_solution_progress = false;
    solver.get_options().iteration_limit = 2000;
    ASSERT_TRUE(solver.load_from_storage(parsers.load_file_data(path)));
    solver.solve();
    const auto& basis = solver.get_basis();
    const auto& a = basis.get_columns();
    std::vector<size_t> start(1, 0);
    std::vector<uint32_t> rows;
    std::vector<double> vals;
    for (uint64_t j : basis.head) {
        if (j < a.n) {
            for (size_t e = a.start[j]; e < a.start[j + 1]; ++e) {
                rows.push_back(a.rows[e]);
                vals.push_back(a.values[e]);
            }
        } else {
            rows.push_back(static_cast<uint32_t>(j - a.n));
            vals.push_back(1.0);
        }
        start.push_back(rows.size());
    }
    size_t cells[2] = {0, 0};
    for (const bool exact : {true, false}) {
        LU_factorization_matrix lu;
        lu.get_decomposition().singular_threshold = 1e-10;
        lu.get_decomposition().pivot_threshold = 1e-2;
        lu.get_decomposition().exact_counts = exact;
        ASSERT_TRUE(lu.factorize(a.m, start, rows, vals)) << exact;
        cells[exact ? 0 : 1] = lu.get_lu_cell_count();
    }
    EXPECT_GT(rows.size(), 60000u);
    EXPECT_LT(cells[0], 3 * rows.size()) << cells[1];
    EXPECT_GT(cells[1], 4 * cells[0]) << cells[0];
}

// A random sparse basis, packed.
struct basis : vorn_lu_test::sparse_cols {
    std::vector<size_t> start;
    std::vector<uint32_t> rows;
    std::vector<double> vals;
    void pack() { sparse_cols::pack(start, rows, vals); }
};

basis random_basis(size_t m, std::mt19937& g) {
    basis b;
    b.m = m;
    for (size_t k = 0; k < m; ++k) b.cols.push_back(vorn_lu_test::random_column(m, g, k));
    b.pack();
    return b;
}

// The list variants agree with the dense solves and list every nonzero of
// the result, also after product-form updates.
TEST(VornLuSolves, NonzeroListsMatchDenseSolves) {
    std::mt19937 g(5);
    const size_t m = 500;
    vorn_lu_test::column_list all;
    for (size_t k = 0; k < m; ++k) all.push_back(vorn_lu_test::random_column(m, g, k));
    std::vector<size_t> at(30);
    for (size_t u = 0; u < 30; ++u) {
        at[u] = g() % m;
        all.push_back(vorn_lu_test::random_column(m, g, at[u]));
    }
    vorn_lu_test::basis_setup s(m, all);
    std::vector<size_t> head(m);
    for (size_t k = 0; k < m; ++k) head[k] = k;
    ASSERT_TRUE(s.factorize(head));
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
                ASSERT_TRUE(s.basis.ftran(y.data()));
                ASSERT_TRUE(s.basis.ftran(x.data(), nz));
            } else {
                ASSERT_TRUE(s.basis.btran(y.data()));
                ASSERT_TRUE(s.basis.btran(x.data(), nz));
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
    for (size_t u = 0; u < 30; ++u) {
        const size_t r = at[u], q = m + u;
        std::vector<double> t = s.column(q);
        ASSERT_TRUE(s.basis.ftran(t.data(), true));
        if (std::fabs(t[r]) < 1e-3) continue;
        ASSERT_TRUE(s.basis.update(q, r, t.data()));
    }
    EXPECT_GT(s.basis.get_eta_file().count(), 0u);
    check(true);
    check(false);
}

// The halves compose to the full solves to the bit (a vector in pivot order
// between them), signed zeros of negative pivots and skipped unit pivots
// included.
TEST(VornLuSolves, HalvesComposeToTheFullSolvesBitForBit) {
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
    LU_factorization_matrix lu;
    ASSERT_TRUE(lu.factorize(m, b.start, b.rows, b.vals));
    size_t negative_zeros = 0;
    for (int rep = 0; rep < 40; ++rep) {
        std::vector<double> x(m, 0.0);
        const size_t count = rep % 4 == 0 ? m : 60 + static_cast<size_t>(rep) * 5;  // all dense solves
        for (size_t k = 0; k < count; ++k) x[g() % m] = k % 9 == 0 ? -0.0 : 1.0 + static_cast<double>(k % 13);
        for (const bool forward : {true, false}) {
            std::vector<double> a = x, c = x;
            if (forward) {
                ASSERT_TRUE(lu.ftran(a.data()));
                ASSERT_TRUE(lu.ftran_for_lower(c.data()));
                ASSERT_TRUE(lu.ftran_for_upper(c.data()));
            } else {
                ASSERT_TRUE(lu.btran(a.data()));
                ASSERT_TRUE(lu.btran_for_upper(c.data()));
                ASSERT_TRUE(lu.btran_for_lower(c.data()));
            }
            ASSERT_EQ(std::memcmp(a.data(), c.data(), m * sizeof(double)), 0) << rep << (forward ? " ftran" : " btran");
            for (double v : a) negative_zeros += v == 0.0 && std::signbit(v);
        }
    }
    EXPECT_GT(negative_zeros, 0u);
    // Between the halves the vector is in pivot order: U times B^-1 x (the
    // columns of U by basis position) gives back the lower half of ftran.
    std::vector<double> w(m, 0.0), z(m, 0.0), u(m), uz(m, 0.0);
    w[7] = z[7] = 1.0;
    w[100] = z[100] = -2.0;
    ASSERT_TRUE(lu.ftran_for_lower(w.data()));
    ASSERT_TRUE(lu.ftran(z.data()));
    for (size_t p = 0; p < m; ++p) {
        lu.upper_column(p, u.data());
        EXPECT_EQ(u[lu.pivot_of_position(p)], lu.get_u_diagonal()[lu.pivot_of_position(p)]);
        for (size_t k = 0; k < m; ++k) uz[k] += u[k] * z[p];
    }
    for (size_t k = 0; k < m; ++k) EXPECT_NEAR(uz[k], w[k], 1e-12 * (1.0 + std::fabs(w[k]))) << k;
}

// btran_unit(e_r) gives btran(e_r) to the last bit, on a basis sparse
// enough for both the sparse and the dense solves, before and after
// product-form updates (two twin bases keep the same history).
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
    vorn_lu_test::column_list all;
    for (size_t k = 0; k < m; ++k) all.push_back(column(k, g() % 4 == 0 ? 2 : 0, true));
    std::vector<size_t> at(40);
    for (int u = 0; u < 40; ++u) {
        at[u] = g() % m;
        all.push_back(column(at[u], u % 5 == 0 ? 400 : 3, false));  // a few dense etas among sparse ones
    }
    vorn_lu_test::basis_setup plain(m, all), unit(m, all);
    std::vector<size_t> head(m);
    for (size_t k = 0; k < m; ++k) head[k] = k;
    ASSERT_TRUE(plain.factorize(head));
    ASSERT_TRUE(unit.factorize(head));
    size_t sparse_results = 0, dense_results = 0;
    auto check = [&]() {
        for (size_t r = 0; r < m; r += 7) {
            std::vector<double> x(m, 0.0), y(m, 0.0);
            x[r] = y[r] = 1.0;
            ASSERT_TRUE(plain.basis.btran(x.data()));
            ASSERT_TRUE(unit.basis.btran_unit(y.data(), r));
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
        const size_t r = at[u], q = m + static_cast<size_t>(u);
        std::vector<double> t = plain.column(q), t2 = t;
        ASSERT_TRUE(plain.basis.ftran(t.data(), true));
        ASSERT_TRUE(unit.basis.ftran(t2.data(), true));
        if (std::fabs(t[r]) < 1e-2) continue;
        ASSERT_TRUE(plain.basis.update(q, r, t.data()));
        ASSERT_TRUE(unit.basis.update(q, r, t2.data()));
        if (u % 8 == 0) check();
    }
    check();
    EXPECT_GT(sparse_results, 0u);
    EXPECT_GT(dense_results, 0u);
}

// The parameters come from the vorn. family; without a dual model nothing
// is factorised. The zero-cell limit reaches the factored matrix when the
// decomposition swaps nothing, the rebuilt default otherwise.
TEST(VornLuSolves, ParametersAndMissingModel) {
    bh::testing::log_capture capture;
    lpt::register_params(capture.services());
    ASSERT_EQ(capture.services().param_manager.set_values_from_map({{"vorn.lu_fact_singular_threshold", "1e-8"},
                                                                    {"vorn.lu_fact_pivot_threshold", "0.1"},
                                                                    {"vorn.lu_fact_markow_zlatev_param", "5"},
                                                                    {"vorn.sp_mat_zero_count_limit", "0"}}),
              4u);
    LU_factorization_matrix lu;
    lu.init_param();
    EXPECT_TRUE(has(capture.messages(), "LU decomposition parameters: singularity threshold = 1e-08; pivot threshold "
                                        "= 0.1; Markowitz-Zlatev parameter = 5; sparse mat zero count limit = 0"));
    const auto& d = lu.get_decomposition();
    EXPECT_EQ(d.singular_threshold, 1e-8);
    EXPECT_EQ(d.pivot_threshold, 0.1);
    EXPECT_EQ(d.markowitz_zlatev_param, 5u);
    EXPECT_EQ(d.zero_count_limit, 0u);
    EXPECT_FALSE(lu.initialize(nullptr));
    EXPECT_TRUE(has(capture.messages(), "LU decomposition: dual model is empty."));
    EXPECT_FALSE(lu.is_factorized());
    ASSERT_TRUE(lu.factorize(1, {0, 1}, {0}, {2.0}));
    EXPECT_FALSE(lu.get_fact_data().matrix.is_reordered());
    EXPECT_EQ(lu.get_fact_data().matrix.get_zero_count_threshold(), 0u);
    ASSERT_TRUE(lu.factorize(2, {0, 1, 2}, {1, 0}, {1.0, 1.0}));
    EXPECT_EQ(lu.get_fact_data().matrix.get_zero_count_threshold(), 1000u);
}

// A zero pivot stops the solves with the vector unchanged: ftran meets the
// last one first (U from the last pivot down), btran the first one.
TEST(VornLuSolves, ZeroPivotStopsTheSolves) {
    bh::testing::log_capture capture;
    std::mt19937 g(2);
    const size_t m = 6;
    const basis b = random_basis(m, g);
    LU_factorization_matrix lu;
    ASSERT_TRUE(lu.factorize(m, b.start, b.rows, b.vals));
    lu.edit_u_diagonal()[1] = 0.0;
    lu.edit_u_diagonal()[4] = 0.0;
    const std::vector<double> x0{1, 2, 3, 4, 5, 6};
    struct row {
        bool (LU_factorization_matrix::*solve)(double*);
        const char* message;
    } table[] = {
        {&LU_factorization_matrix::ftran, "Zero diagonal element in U at row = 4"},
        {&LU_factorization_matrix::ftran_for_upper, "Zero diagonal element in U at row = 4"},
        {&LU_factorization_matrix::btran, "Zero diagonal element in U at row = 1"},
        {&LU_factorization_matrix::btran_for_upper, "Zero diagonal element in U at row = 1"},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.message);
        std::vector<double> x = x0;
        capture.take_messages();
        EXPECT_FALSE((lu.*r.solve)(x.data()));
        EXPECT_EQ(x, x0);
        const auto msgs = capture.take_messages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_NE(msgs[0].find(r.message), std::string::npos) << msgs[0];
    }
    std::vector<double> x = x0;
    EXPECT_TRUE(lu.ftran_for_lower(x.data()));
    EXPECT_TRUE(lu.btran_for_lower(x.data()));
    EXPECT_EQ(lu.compute_upper_bound_inverse_infinity_norm(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(has(capture.take_messages(), "Zero diagonal element in |U| at row = 4"));
    // The factors restored, the solves go on.
    ASSERT_TRUE(lu.factorize(m, b.start, b.rows, b.vals));
    EXPECT_TRUE(lu.ftran(x.data()));
}

// The inverse-norm estimate bounds ||B^-1||_inf from above (1 for the
// identity); with a unit lower triangle of ones, ||B^-1||_inf is 2 for m = 2.
// The |L| and |U| terms are added: subtracted, the forward pass for that
// B = [1 0; 1 1] gives y = (1, 1 - 1) = (1, 0) and the estimate 1, below the
// norm 2: no bound.
TEST(VornLuSolves, InverseNormBoundIsAnUpperBound) {
    auto inverse_norm = [](LU_factorization_matrix& lu, size_t m) {
        std::vector<double> rows(m, 0.0);
        for (size_t k = 0; k < m; ++k) {
            std::vector<double> e(m, 0.0);
            e[k] = 1.0;
            lu.ftran(e.data());  // column k of B^-1 by position
            for (size_t i = 0; i < m; ++i) rows[i] += std::fabs(e[i]);
        }
        return *std::max_element(rows.begin(), rows.end());
    };
    LU_factorization_matrix lu;
    ASSERT_TRUE(lu.factorize(3, {0, 1, 2, 3}, {0, 1, 2}, {1.0, 1.0, 1.0}));
    EXPECT_EQ(lu.compute_upper_bound_inverse_infinity_norm(), 1.0);
    ASSERT_TRUE(lu.factorize(2, {0, 2, 3}, {0, 1, 1}, {1.0, 1.0, 1.0}));
    EXPECT_DOUBLE_EQ(inverse_norm(lu, 2), 2.0);
    EXPECT_GE(lu.compute_upper_bound_inverse_infinity_norm(), 2.0);
    std::mt19937 g(17);
    for (size_t m : {5u, 20u, 80u}) {
        const basis b = random_basis(m, g);
        ASSERT_TRUE(lu.factorize(m, b.start, b.rows, b.vals));
        EXPECT_GE(lu.compute_upper_bound_inverse_infinity_norm(), inverse_norm(lu, m) * (1.0 - 1e-12)) << m;
    }
}

// The Forrest-Tomlin factors of a random 40 x 40 basis, built once its LU
// factors are in place (factorised under the given update, with a build of
// its own under the Forrest-Tomlin one) and one off-diagonal cell of them
// became value * scale + shift; the result of the build, none when the
// factorisation failed.
std::optional<bool> build_fts_with_cell(
    double scale, double shift, bh::vorn::update_basis_kind factorized = bh::vorn::update_basis_kind::product_form) {
    std::mt19937 g(9);
    const size_t m = 40;
    const basis b = random_basis(m, g);
    vorn_lu_test::basis_setup s(m, b.cols, factorized);
    std::vector<size_t> head(m);
    for (size_t k = 0; k < m; ++k) head[k] = k;
    if (!s.factorize(head)) return std::nullopt;
    s.basis.update_type = bh::vorn::update_basis_kind::forrest_tomlin;
    auto& f = s.basis.lu_factors.get_fact_data().matrix;
    for (size_t j = 0; j < m; ++j)
        for (const auto& c : f.get_column_cells(j))
            if (c.row != j) {
                f.set(c.row, j, c.value * scale + shift);
                return s.basis.build_fts_from_lu();
            }
    return std::nullopt;
}

// The Forrest-Tomlin factors built from a corrupted LU fail the check.
TEST(VornFts, SelfCheckCatchesACorruptedFactor) {
    const auto ft = bh::vorn::update_basis_kind::forrest_tomlin;
    EXPECT_EQ(build_fts_with_cell(1.0, 0.0, ft), std::optional<bool>(true));
    EXPECT_EQ(build_fts_with_cell(50.0, 10.0, ft), std::optional<bool>(false));
}

// Ends the process with code 0 when every text is found in a logged message,
// else with 1 after naming the missing ones.
[[noreturn]] void exit_zero_when_logged(const std::vector<std::string>& msgs,
                                        std::initializer_list<const char*> texts) {
    bool all = true;
    for (const char* t : texts)
        if (!has(msgs, t)) {
            std::fprintf(stderr, "not logged: %s\n", t);
            all = false;
        }
    std::fflush(stderr);
    _exit(all ? 0 : 1);
}

// Only the first build of a process checks every column; later ones probe a
// few and warn of a drift. Each case runs in a process of its own: in this
// one another test may have made the first build already.
TEST(VornFtsDeathTest, SelfCheckLinesOfTheFirstAndLaterBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bh::testing::log_capture capture;
            if (build_fts_with_cell(50.0, 10.0) != std::optional<bool>(false)) _exit(2);
            auto msgs = capture.messages();
            if (has(msgs, "full self-check passed")) _exit(3);
            exit_zero_when_logged(msgs, {"FTS: factorization self-check failed (ftran rel = ",
                                         ", full sweep); LU->FT mapping mismatch."});
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            bh::testing::log_capture capture;
            if (build_fts_with_cell(1.0, 0.0) != std::optional<bool>(true)) _exit(2);
            if (!has(capture.take_messages(), "over 40 columns).")) _exit(3);
            if (build_fts_with_cell(1.0, 1e-5) != std::optional<bool>(true)) _exit(4);
            if (build_fts_with_cell(50.0, 10.0) != std::optional<bool>(false)) _exit(5);
            const auto msgs = capture.messages();
            for (const auto& m : msgs)
                if (m.find(", full sweep") != std::string::npos) _exit(6);
            exit_zero_when_logged(
                msgs, {"FTS: factorization full self-check passed (ftran rel = ", " over 40 columns).",
                       "FTS: factorization probe relative error (ftran = ",
                       "); numerical drift, continuing.", "); LU->FT mapping mismatch."});
        },
        ::testing::ExitedWithCode(0), "");
}

// Source factors of an n x n diagonal basis in its own order (no L or U cells).
bh::vorn::fts_source_factors diagonal_source(size_t n, double pivot) {
    bh::vorn::fts_source_factors s;
    s.row_order.resize(n);
    for (size_t i = 0; i < n; ++i) s.row_order[i] = i;
    s.lower_row_order = s.row_order;
    s.column_order = s.row_order;
    s.diagonal.assign(n, pivot);
    s.lower.init(0, n, n);
    s.upper.init(0, n, n);
    return s;
}

// A zero on the diagonal of V stops both solves with its row named.
TEST(VornFts, ZeroPivotOfVStopsTheSolves) {
    bh::testing::log_capture capture;
    bh::vorn::fts_basis ft;
    bh::vorn::fts_source_factors s = diagonal_source(3, 2.0);
    s.diagonal[1] = 0.0;
    ASSERT_TRUE(ft.create_from_lu(1, s));
    for (const bool forward : {true, false}) {
        bh::math::vec_t<double> x(3, 1.0);
        EXPECT_FALSE(forward ? ft.ftran(x) : ft.btran(x)) << forward;
        const auto msgs = capture.take_messages();
        ASSERT_EQ(msgs.size(), 1u) << forward;
        EXPECT_EQ(msgs[0], "fts_basis: zero pivot at V-row [1] (singular basis).") << forward;
    }
}

TEST(VornFts, EdgeCases) {
    bh::vorn::fts_basis ft;
    bh::vorn::fts_source_factors none;
    EXPECT_TRUE(ft.create_from_lu(4, none));
    bh::math::vec_t<double> empty;
    EXPECT_TRUE(ft.ftran(empty));
    EXPECT_TRUE(ft.btran(empty));

    // Diagonal 2 x 2: a spike with its only nonzero at the replaced row.
    ASSERT_TRUE(ft.create_from_lu(1, diagonal_source(2, 2.0)));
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

// Only an exact zero is passed over in the solves with V: with
// V = [1 1e16; 0 1] a solved value 1e-17 takes 0.1 off the other entry,
// as the exact solve does.
TEST(VornFts, TinySolvedValuesAreCarriedAlongV) {
    bh::vorn::fts_basis ft;
    bh::vorn::fts_source_factors s = diagonal_source(2, 1.0);
    s.upper.set(0, 1, 1e16);
    ASSERT_TRUE(ft.create_from_lu(1, s));
    bh::math::vec_t<double> x(2, 1.0);
    x[1] = 1e-17;
    ASSERT_TRUE(ft.ftran(x));
    EXPECT_DOUBLE_EQ(x[0], 0.9);
    EXPECT_EQ(x[1], 1e-17);
    bh::math::vec_t<double> y(2, 1.0);
    y[0] = 1e-17;
    ASSERT_TRUE(ft.btran(y));
    EXPECT_EQ(y[0], 1e-17);
    EXPECT_DOUBLE_EQ(y[1], 0.9);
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
    bh::testing::log_capture capture;
    bh::vorn::rank_one_update_rlementary_matrix s(vec(1, 0), vec(1, 0), 0.0);
    vec_t<double> w = vec(4, 1);
    EXPECT_FALSE(s.ftran(w));
    EXPECT_FALSE(s.btran(w));
    EXPECT_FALSE(s.ftran(w.get_data(), 2));
    EXPECT_DOUBLE_EQ(w[0], 4.0);
    EXPECT_EQ(capture.messages().size(), 3u);
    EXPECT_TRUE(has(capture.messages(), "Rank-one elementary matrix is singular!"));
    // The raw-vector forms give the vector forms' values.
    double raw[2] = {4.0, 1.0};
    ASSERT_TRUE(f.ftran(raw, 2));
    EXPECT_DOUBLE_EQ(raw[0], 2.0);
    ASSERT_TRUE(g.btran(raw, 2));
    EXPECT_DOUBLE_EQ(raw[0], 2.0 - 1.0 / 4.0);
}

}  // namespace
