// The product-form eta file and the dual model's basis slots.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lp/vorn/lu_factorization.h"
#include "lp/vorn/multi_basis.h"
#include "math/reorder_sparse_matrix.h"
#include "support/log_capture.h"
#include "vorn_test_util.h"

namespace {

using eta_file = bh::lp::multi_basis_t<double>;

bool has(const std::vector<std::string>& msgs, const std::string& part) {
    for (const auto& m : msgs)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

// The eta column of a pivot c = alpha[r]: -alpha/c off the pivot, 1/c on it.
std::vector<double> eta_of(std::vector<double> alpha, size_t r) {
    const double c = alpha[r];
    for (double& v : alpha) v *= -1.0 / c;
    alpha[r] = 1.0 / c;
    return alpha;
}

TEST(VornEtaFile, EmptyFileLeavesVectorsAlone) {
    eta_file f;
    f.reset(2);
    std::vector<double> x{3.0, 4.0};
    EXPECT_FALSE(f.ftran(x.data()));
    EXPECT_FALSE(f.btran(x.data()));
    EXPECT_EQ(x, (std::vector<double>{3.0, 4.0}));
    EXPECT_EQ(f.capacity(), 2u);  // floor(1.25 * 2)
}

TEST(VornEtaFile, ProductFormColumnAndSolves) {
    eta_file f;
    f.reset(2);
    const std::vector<double> eta = eta_of({2.0, 4.0}, 0);
    EXPECT_EQ(eta, (std::vector<double>{0.5, -2.0}));
    ASSERT_TRUE(f.store(0, eta.data(), eta.size()));
    // B = [alpha e1] with alpha = (2, 4): B^-1 e0 = (0.5, -2), B^-1 e1 = (0, 1).
    std::vector<double> x{1.0, 0.0};
    ASSERT_TRUE(f.ftran(x.data()));
    EXPECT_EQ(x, (std::vector<double>{0.5, -2.0}));
    x = {0.0, 1.0};
    ASSERT_TRUE(f.ftran(x.data()));
    EXPECT_EQ(x, (std::vector<double>{0.0, 1.0}));
    // y^T B^-1 for y = (1, 1): (0.5 - 2, 1).
    std::vector<double> y{1.0, 1.0};
    ASSERT_TRUE(f.btran(y.data()));
    EXPECT_EQ(y, (std::vector<double>{-1.5, 1.0}));
    // A length other than the dimension stores nothing.
    EXPECT_FALSE(f.store(0, eta.data(), 1));
    EXPECT_EQ(f.count(), 1u);
}

// Only an exact zero at the pivot row skips an entry: a value of at most
// 2^-51 there is carried like any other (1e-17 x 1e16 adds 0.1), in the
// plain pass and in the one over the nonzeros alike.
TEST(VornEtaFile, TinyValuesAtThePivotRowAreCarried) {
    eta_file f;
    f.reset(2);
    const std::vector<double> eta{1.0, 1e16};
    ASSERT_TRUE(f.store(0, eta.data(), eta.size()));
    std::vector<double> x{1e-17, 0.0};
    ASSERT_TRUE(f.ftran(x.data()));
    EXPECT_EQ(x[0], 1e-17);
    EXPECT_DOUBLE_EQ(x[1], 0.1);
    x = {0.0, 2.0};
    ASSERT_TRUE(f.ftran(x.data()));
    EXPECT_EQ(x, (std::vector<double>{0.0, 2.0}));
    // The same through the LU of the identity with the nonzeros listed.
    bh::vorn::LU_factorization_matrix lu;
    ASSERT_TRUE(lu.factorize(2, {0, 1, 2}, {0, 1}, {1.0, 1.0}));
    x = {1e-17, 0.0};
    std::vector<uint32_t> nz{0};
    ASSERT_TRUE(lu.product_form_ftran(x.data(), nz, f));
    EXPECT_EQ(x[0], 1e-17);
    EXPECT_DOUBLE_EQ(x[1], 0.1);
}

TEST(VornEtaFile, InlineUpTo64PairsAndGrowthFromCapacityOne) {
    eta_file f;
    f.reset(100);
    std::vector<double> col(100, 0.0);
    for (size_t i = 0; i < 64; ++i) col[i] = 1.0 + static_cast<double>(i);
    ASSERT_TRUE(f.store(0, col.data(), col.size()));
    EXPECT_TRUE(f.entry(0).is_inline());
    col[64] = 2.0;
    ASSERT_TRUE(f.store(1, col.data(), col.size()));
    EXPECT_FALSE(f.entry(1).is_inline());
    EXPECT_EQ(f.entry(1).size(), 65u);
    EXPECT_EQ(f.entry(1).pairs()[64].index, 64u);

    // One row: capacity floor(1.25) = 1, and floor(1.6 * 1) would not grow.
    eta_file one;
    one.reset(1);
    EXPECT_EQ(one.capacity(), 1u);
    const double v = 0.5;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(one.store(0, &v, 1));
    EXPECT_EQ(one.count(), 3u);
    EXPECT_GE(one.capacity(), 3u);
    double x = 8.0;
    ASSERT_TRUE(one.ftran(&x));
    EXPECT_EQ(x, 1.0);
    one.reset(1);
    EXPECT_EQ(one.count(), 0u);
}

// A long column's array: its pointer and pair count in the first two words
// of the entry, a copy gets an array of its own, a move hands it over, and
// reset and resize leave inline entries (copies of the prototype past the
// old length).
TEST(VornEtaFile, LongColumnArrayOwnership) {
    const size_t m = 100;
    eta_file f;
    f.reset(m);
    std::vector<double> col(m, 0.0);
    for (size_t i = 0; i < 65; ++i) col[i] = 0.5 + static_cast<double>(i);
    col[70] = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(f.store(64, col.data(), m));  // pivot is pair 65
    const eta_file::eta_entry& e = f.entry(0);
    ASSERT_FALSE(e.is_inline());
    EXPECT_EQ(e.size(), 66u);
    EXPECT_EQ(f.pivot_at(0), 64u);
    EXPECT_FALSE(f.finite(0));
    const void* words[2];
    std::memcpy(words, &e, sizeof words);
    EXPECT_EQ(words[0], static_cast<const void*>(e.pairs()));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(words[1]), 66u);

    eta_file::eta_entry copy = e;
    EXPECT_NE(copy.pairs(), e.pairs());
    EXPECT_EQ(std::memcmp(copy.pairs(), e.pairs(), 66 * sizeof(eta_file::pair)), 0);
    const eta_file::pair* owned = copy.pairs();
    eta_file::eta_entry moved = std::move(copy);
    EXPECT_EQ(moved.pairs(), owned);
    EXPECT_TRUE(copy.is_inline());
    EXPECT_EQ(copy.size(), 0u);

    f.resize(3, moved);
    EXPECT_EQ(f.capacity(), 3u);
    EXPECT_EQ(f.count(), 1u);
    EXPECT_EQ(f.entry(2).size(), 0u);
    f.resize(5, moved);
    EXPECT_EQ(f.entry(2).size(), 0u);
    EXPECT_EQ(f.entry(4).size(), 66u);
    EXPECT_NE(f.entry(4).pairs(), owned);
    EXPECT_EQ(f.entry(0).size(), 66u);
    f.reset(m);
    for (size_t k = 0; k < f.capacity(); ++k) {
        EXPECT_TRUE(f.entry(k).is_inline()) << k;
        EXPECT_EQ(f.entry(k).size(), 0u) << k;
    }
    EXPECT_EQ(f.capacity(), 125u);
    // Overwriting with a short column leaves it inline.
    ASSERT_TRUE(f.store(64, col.data(), m));
    f.reset(m);
    std::vector<double> short_col(m, 0.0);
    short_col[3] = 2.0;
    ASSERT_TRUE(f.store(3, short_col.data(), m));
    EXPECT_TRUE(f.entry(0).is_inline());
    EXPECT_EQ(f.pivot_at(0), 0u);
    EXPECT_TRUE(f.finite(0));
}

// The columns as entries of their own, applied as the file's rules say
// (the pivot pair met in index order); the file's solves must give the
// same bits.
void entry_ftran(const std::vector<eta_file::eta_entry>& es, std::vector<double>& x) {
    for (const auto& e : es) {
        const uint64_t r = e.pivot_row();
        const double a = x[r];
        if (a == 0.0) {
            x[r] = 0.0;
            continue;
        }
        for (size_t t = 0; t < e.size(); ++t) {
            const auto& p = e.pairs()[t];
            if (p.index == r) x[r] = a * p.value;
            else x[p.index] += a * p.value;
        }
    }
}

void entry_btran(const std::vector<eta_file::eta_entry>& es, std::vector<double>& y) {
    for (size_t k = es.size(); k-- > 0;) {
        double s = 0.0;
        for (size_t t = 0; t < es[k].size(); ++t) s += es[k].pairs()[t].value * y[es[k].pairs()[t].index];
        y[es[k].pivot_row()] = s;
    }
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(VornEtaFile, StoredColumnsAndSolvesMatchEntryRulesBitForBit) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> val(-3.0, 3.0);
    const size_t m = 150;
    eta_file f;
    f.reset(m);
    std::vector<eta_file::eta_entry> es;
    // Sparse and dense columns (inline and not), some through the scaled
    // store with dropped entries, one without its pivot pair.
    for (int k = 0; k < 40; ++k) {
        const size_t r = rng() % m;
        const double density = k % 5 == 0 ? 0.9 : 0.05;
        std::vector<double> alpha(m, 0.0);
        for (size_t i = 0; i < m; ++i)
            if (std::generate_canonical<double, 53>(rng) < density) alpha[i] = val(rng);
        if (k % 7 == 3) alpha[(r + 1) % m] = 1e-15;  // below the drop tolerance
        alpha[r] = k % 3 == 0 ? 0.25 : val(rng) + 4.0;
        std::vector<double> eta(m, 0.0);
        if (k % 2 == 0) {
            const double scale = -1.0 / alpha[r];
            for (size_t i = 0; i < m; ++i) eta[i] = std::fabs(alpha[i]) > 1e-14 ? alpha[i] * scale : 0.0;
            eta[r] = 1.0 / alpha[r];
            ASSERT_TRUE(f.store_scaled(r, alpha.data(), m, scale, 1e-14, 1.0 / alpha[r]));
        } else {
            eta = alpha;
            if (k == 9) eta[r] = 0.0;
            ASSERT_TRUE(f.store(r, eta.data(), m));
        }
        es.emplace_back();
        es.back().assign(r, eta.data(), m);
        const auto& back = f.entry(f.count() - 1);
        ASSERT_EQ(back.size(), es.back().size());
        ASSERT_EQ(back.is_inline(), es.back().is_inline());
        ASSERT_EQ(back.pivot_row(), r);
        ASSERT_EQ(std::memcmp(back.pairs(), es.back().pairs(), back.size() * sizeof(eta_file::pair)), 0) << k;
        size_t at = eta_file::npos;
        for (size_t t = 0; t < back.size(); ++t)
            if (back.pairs()[t].index == r) at = t;
        ASSERT_EQ(f.pivot_at(f.count() - 1), at) << k;
    }
    // The sum of an entry from y's nonzeros alone, looked up among the
    // pairs, gives the bits of the full walk (zeros listed too, -0 among
    // them).
    for (size_t k = 0; k < f.count(); ++k) ASSERT_TRUE(f.finite(k));
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> y(m, 0.0);
        std::vector<uint32_t> listed;
        for (size_t i = 0; i < m; ++i)
            if (rng() % (trial % 2 ? 40 : 3) == 0) {
                y[i] = rng() % 5 == 0 ? -0.0 : val(rng);
                listed.push_back(static_cast<uint32_t>(i));
            }
        for (size_t k = 0; k < f.count(); ++k) {
            const double a = f.dot(k, y.data());
            const double b = f.dot_listed(k, listed.data(), listed.size(), y.data());
            double c = 0.0;
            for (size_t t = 0; t < es[k].size(); ++t) c += es[k].pairs()[t].value * y[es[k].pairs()[t].index];
            EXPECT_EQ(std::memcmp(&a, &c, sizeof a), 0) << trial << " " << k;
            EXPECT_EQ(std::memcmp(&b, &c, sizeof b), 0) << trial << " " << k;
        }
    }
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> x(m, 0.0);
        for (size_t i = 0; i < m; ++i)
            if (rng() % 4 == 0) x[i] = val(rng);
        if (trial == 0) x.assign(m, 0.0), x[es[0].pivot_row()] = -0.0;
        std::vector<double> a = x, b = x;
        ASSERT_TRUE(f.ftran(a.data()));
        entry_ftran(es, b);
        EXPECT_TRUE(same_bits(a, b)) << "ftran, trial " << trial;
        a = x;
        b = x;
        ASSERT_TRUE(f.btran(a.data()));
        entry_btran(es, b);
        EXPECT_TRUE(same_bits(a, b)) << "btran, trial " << trial;
    }
}

TEST(VornReorderMatrix, SwapsAreLogicalUntilApplied) {
    bh::testing::log_capture capture;
    bh::math::reorder_sparse_matrix_t<double> a;
    // 2 x 3: column 0 = (1, 0), column 1 = (0, 2), column 2 = (3, 4).
    const std::vector<size_t> start{0, 1, 2, 4};
    const std::vector<uint32_t> rows{0, 1, 0, 1};
    const std::vector<double> vals{1, 2, 3, 4};
    ASSERT_TRUE(a.assign_columns(2, 3, start.data(), rows.data(), vals.data()));
    EXPECT_FALSE(a.is_reordered());
    ASSERT_TRUE(a.swap_rows(0, 1));
    ASSERT_TRUE(a.swap_cols(0, 2));
    EXPECT_TRUE(a.is_reordered());
    EXPECT_EQ(a.get_row_perm(), (std::vector<uint64_t>{1, 0}));
    EXPECT_EQ(a.get_col_perm(), (std::vector<uint64_t>{2, 1, 0}));
    EXPECT_EQ(a.get_col_pos(), (std::vector<uint64_t>{2, 1, 0}));
    EXPECT_EQ(a.get(0, 0), 1.0);  // cells stay until applied
    a.apply_reordering();
    EXPECT_FALSE(a.is_reordered());
    EXPECT_EQ(a.get_row_perm(), (std::vector<uint64_t>{0, 1}));
    // Position (i, j) now holds old (row_perm[i], col_perm[j]).
    EXPECT_EQ(a.get(0, 0), 4.0);
    EXPECT_EQ(a.get(1, 0), 3.0);
    EXPECT_EQ(a.get(0, 1), 2.0);
    EXPECT_EQ(a.get(1, 2), 1.0);
    EXPECT_EQ(a.get(0, 2), 0.0);
    EXPECT_EQ(a.get_cell_count(), 4u);
    EXPECT_TRUE(a.check_cell_counters());

    capture.take_messages();
    EXPECT_FALSE(a.swap_rows(0, 2));
    EXPECT_FALSE(a.swap_cols(3, 0));
    const auto said = capture.take_messages();
    bool rows_said = false, cols_said = false;
    for (const auto& m : said) {
        rows_said |= m.find("Unable to swap rows: <0> and <2>") != std::string::npos;
        cols_said |= m.find("Unable to swap columns: <3> and <0>") != std::string::npos;
    }
    EXPECT_TRUE(rows_said && cols_said);
}

// Random swaps then a rebuild, twice on the same matrix (the second time
// with the scratch of the first): position (i, j) holds the old cell
// (row_perm[i], col_perm[j]), columns sorted, row links consistent.
// A column holding two cells of one row (one too many) is rebuilt with the
// later value and one cell, after the error.
TEST(VornReorderMatrix, DuplicatedCellIsReplacedWhenRebuilt) {
    bh::testing::log_capture capture;
    bh::math::reorder_sparse_matrix_t<double> a;
    const std::vector<size_t> start{0, 2, 3};
    const std::vector<uint32_t> rows{0, 1, 1};
    const std::vector<double> vals{1.0, 3.0, 2.0};
    ASSERT_TRUE(a.assign_columns(2, 2, start.data(), rows.data(), vals.data()));
    a.edit_column_cells(0).push_back({1, 0.5});  // row 1 again, after its 3
    ASSERT_TRUE(a.swap_cols(0, 1));
    a.apply_reordering();
    EXPECT_TRUE(has(capture.messages(), "Loading: cell[1, 1] is duplicated: value 3 is replaced by 0.5"));
    EXPECT_EQ(a.get_cell_count(), 3u);
    EXPECT_EQ(a.get_column_cells(1).size(), 2u);
    EXPECT_EQ(a.get(1, 1), 0.5);
    EXPECT_EQ(a.get(0, 1), 1.0);
    EXPECT_EQ(a.get(1, 0), 2.0);
}

TEST(VornReorderMatrix, RebuildFollowsRandomSwaps) {
    std::mt19937_64 rng(3);
    const size_t rows = 30, cols = 25;
    std::vector<double> dense(rows * cols, 0.0);
    std::vector<size_t> start{0};
    std::vector<uint32_t> ri;
    std::vector<double> vi;
    for (size_t j = 0; j < cols; ++j) {
        for (size_t i = 0; i < rows; ++i)
            if (rng() % 4 == 0) {
                dense[i * cols + j] = 1.0 + static_cast<double>(rng() % 100);
                ri.push_back(static_cast<uint32_t>(i));
                vi.push_back(dense[i * cols + j]);
            }
        start.push_back(ri.size());
    }
    bh::math::reorder_sparse_matrix_t<double> a;
    ASSERT_TRUE(a.assign_columns(rows, cols, start.data(), ri.data(), vi.data()));
    for (int round = 0; round < 2; ++round) {
        for (int s = 0; s < 40; ++s) {
            ASSERT_TRUE(a.swap_rows(rng() % rows, rng() % rows));
            ASSERT_TRUE(a.swap_cols(rng() % cols, rng() % cols));
        }
        const auto rp = a.get_row_perm();
        const auto cp = a.get_col_perm();
        std::vector<double> next(rows * cols, 0.0);
        for (size_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < cols; ++j) next[i * cols + j] = dense[rp[i] * cols + cp[j]];
        a.apply_reordering();
        for (size_t j = 0; j < cols; ++j) {
            const auto& c = a.get_column_cells(j);
            for (size_t e = 1; e < c.size(); ++e) EXPECT_LT(c[e - 1].row, c[e].row);
            for (size_t i = 0; i < rows; ++i) EXPECT_EQ(a.get(i, j), next[i * cols + j]) << round << " " << i << "," << j;
        }
        EXPECT_TRUE(a.check_cell_counters());
        for (size_t i = 0; i < rows; ++i)
            for (const auto& l : a.get_row_links(i)) EXPECT_EQ(a.get_column_cells(l.col)[l.pos].row, i);
        dense = next;
    }
}

}  // namespace
