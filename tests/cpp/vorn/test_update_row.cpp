// The update row from the row-wise copy, against rho^T a_j computed densely,
// through basis changes and in both of its ways (by rows, by columns).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "lp/vorn/update_row.h"

namespace {

using namespace bh::vorn;

struct sparse_matrix {
    size_t m = 0, n = 0;
    std::vector<size_t> start{0};
    std::vector<uint32_t> rows;
    std::vector<double> vals;
    basis_columns view() const { return basis_columns{m, n, start.data(), rows.data(), vals.data()}; }
};

sparse_matrix random_matrix(size_t m, size_t n, unsigned density, std::mt19937& rng) {
    sparse_matrix a;
    a.m = m;
    a.n = n;
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (size_t j = 0; j < n; ++j) {
        for (size_t i = 0; i < m; ++i) {
            if (rng() % 100 >= density) continue;
            a.rows.push_back(static_cast<uint32_t>(i));
            a.vals.push_back(u(rng));
        }
        a.start.push_back(a.rows.size());
    }
    return a;
}

// rho^T a_j added in increasing row order, as the solver's row loop did.
double dense_entry(const sparse_matrix& a, const std::vector<double>& rho, double drop, size_t j) {
    if (j >= a.n) return std::fabs(rho[j - a.n]) > drop ? rho[j - a.n] : 0.0;
    double s = 0.0;
    for (size_t e = a.start[j]; e < a.start[j + 1]; ++e)
        if (std::fabs(rho[a.rows[e]]) > drop) s += rho[a.rows[e]] * a.vals[e];
    return s;
}

// Sizes of one and of several basis-sync blocks (the last one partial).
class VornUpdateRowSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(VornUpdateRowSizes, AgreesWithDenseRowThroughBasisChanges) {
    std::mt19937 rng(7);
    const size_t m = GetParam(), n = 50 * m / 30;
    const double drop = 1e-14;
    const sparse_matrix a = random_matrix(m, n, 15, rng);
    update_row_matrix rows;
    rows.build(a.view());
    BasisRepresentation basis;
    basis.reset(m, n);
    std::vector<double> alpha(n + m, 0.0);
    std::vector<uint8_t> mark(n + m, 0);
    std::vector<size_t> list;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    bool saw_rows = false, saw_columns = false;
    for (int round = 0; round < 60; ++round) {
        // Swap a random nonbasic variable in at a random position.
        size_t q;
        do q = rng() % (n + m);
        while (basis.is_basic(q));
        basis.replace(rng() % m, q);
        if (round % 7 == 3) {
            // Two basic variables trade positions: the set of basic columns stays.
            const size_t x = rng() % m, y = rng() % m;
            std::swap(basis.head[x], basis.head[y]);
            basis.where[basis.head[x]] = static_cast<int64_t>(x);
            basis.where[basis.head[y]] = static_cast<int64_t>(y);
        }
        // Sparse rho on even rounds, dense on odd ones; some entries below the drop tolerance.
        std::vector<double> rho(m, 0.0);
        const unsigned share = round % 2 ? 90 : 8;
        for (size_t i = 0; i < m; ++i)
            if (rng() % 100 < share) rho[i] = rng() % 10 ? u(rng) : 1e-16;
        rows.compute(rho.data(), drop, basis, alpha, list, mark);
        (rows.last_row_wise() ? saw_rows : saw_columns) = true;
        std::vector<uint32_t> nonzeros;
        for (size_t i = 0; i < m; ++i)
            if (rho[i] != 0.0) nonzeros.push_back(static_cast<uint32_t>(i));
        EXPECT_EQ(std::vector<uint32_t>(rows.rho_nonzeros().begin(), rows.rho_nonzeros().end()), nonzeros);
        std::vector<uint8_t> listed(n + m, 0);
        for (size_t j : list) {
            EXPECT_FALSE(listed[j]) << "listed twice: " << j;
            listed[j] = 1;
            EXPECT_FALSE(basis.is_basic(j)) << "basic variable listed: " << j;
        }
        for (size_t j = 0; j < n + m; ++j) {
            EXPECT_EQ(mark[j] != 0, listed[j] != 0) << j;
            const double want = basis.is_basic(j) ? 0.0 : dense_entry(a, rho, drop, j);
            if (!listed[j]) {
                EXPECT_EQ(alpha[j], 0.0) << "round " << round << " j " << j;
                EXPECT_EQ(want, 0.0) << "missing nonbasic " << j;
            } else {
                // Bit for bit: the choices of the ratio test depend on it.
                EXPECT_EQ(alpha[j], want) << "round " << round << " j " << j;
            }
        }
        // A nonbasic row count never exceeds the row and drops with basic columns.
        for (size_t i = 0; i < m; ++i) {
            size_t nonbasic = 0;
            for (size_t j = 0; j < n; ++j)
                for (size_t e = a.start[j]; e < a.start[j + 1]; ++e)
                    if (a.rows[e] == i && !basis.is_basic(j)) ++nonbasic;
            EXPECT_EQ(rows.nonbasic_entries(i), nonbasic) << "row " << i;
        }
    }
    EXPECT_TRUE(saw_rows);
    EXPECT_TRUE(saw_columns);
}

INSTANTIATE_TEST_SUITE_P(VornUpdateRow, VornUpdateRowSizes, ::testing::Values(size_t{30}, size_t{70}));

// The listed nonzeros of vectors of every length modulo the scan's runs of
// four: zeros of either sign are left out, NaN and tiny values are kept.
TEST(VornUpdateRow, NonzeroListOfDenseVectors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> cases = {
        {},
        {0.0},
        {-0.0, 0.0, -0.0},
        {1.0, 0.0, 0.0, 0.0},
        {0.0, 0.0, 0.0, 0.0, 0.0, -2.0},
        {0.0, -0.0, 0.0, 0.0, 4.9e-324, 0.0, 0.0, 0.0, nan},
        {3.0, -1.0, 2.0, 5.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1e300, -0.0},
    };
    nonzero_list nz;
    for (const auto& v : cases) {
        nz.scan(v.data(), v.size());
        std::vector<uint32_t> want;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0) want.push_back(static_cast<uint32_t>(i));
        EXPECT_EQ(std::vector<uint32_t>(nz.begin(), nz.end()), want) << v.size();
        EXPECT_EQ(nz.size(), want.size());
    }
}

TEST(VornUpdateRow, UnsortedColumnsStayRowWise) {
    // Column 0 lists row 1 before row 0: adding by columns would change the
    // order of the sums, so the rows are used whatever the density.
    sparse_matrix a;
    a.m = 2;
    a.n = 2;
    a.rows = {1, 0, 0, 1};
    a.vals = {0.1, 0.7, 0.3, 0.9};
    a.start = {0, 2, 4};
    update_row_matrix rows;
    rows.build(a.view());
    BasisRepresentation basis;
    basis.reset(2, 2);
    std::vector<double> alpha(4, 0.0), rho = {0.3, 0.6};
    std::vector<uint8_t> mark(4, 0);
    std::vector<size_t> list;
    rows.compute(rho.data(), 1e-14, basis, alpha, list, mark);
    EXPECT_TRUE(rows.last_row_wise());
    EXPECT_EQ(alpha[0], 0.3 * 0.7 + 0.6 * 0.1);
    EXPECT_EQ(alpha[1], 0.3 * 0.3 + 0.6 * 0.9);
    EXPECT_EQ(list.size(), 2u);  // both logicals are basic
}

TEST(VornUpdateRow, RebuildForsakesTheOldBasis) {
    // The solver builds the copy again for every solve: columns that were
    // basic in the last one count as nonbasic until the new basis says otherwise.
    std::mt19937 rng(3);
    const sparse_matrix a = random_matrix(6, 8, 40, rng), b = random_matrix(6, 8, 40, rng);
    update_row_matrix rows;
    rows.build(a.view());
    BasisRepresentation basis;
    basis.reset(6, 8);
    for (size_t k = 0; k < 6; ++k) basis.replace(k, k);
    std::vector<double> alpha(14, 0.0), rho(6, 0.5);
    std::vector<uint8_t> mark(14, 0);
    std::vector<size_t> list;
    rows.compute(rho.data(), 1e-14, basis, alpha, list, mark);
    rows.build(b.view());
    BasisRepresentation slack;
    slack.reset(6, 8);
    rows.compute(rho.data(), 1e-14, slack, alpha, list, mark);
    for (size_t j = 0; j < 8; ++j) EXPECT_EQ(alpha[j], dense_entry(b, rho, 1e-14, j)) << j;
    for (size_t i = 0; i < 6; ++i) {
        size_t cells = 0;
        for (uint32_t r : b.rows) cells += r == i;
        EXPECT_EQ(rows.nonbasic_entries(i), cells) << i;
    }
}

}  // namespace
