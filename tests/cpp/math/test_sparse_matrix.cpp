/*
 * Tests a sparse matrix that keeps its cells in columns sorted by row, plus a mesh of row links
 * that name a column and a position inside it. Small helpers build matrices and flatten them
 * again, and the consistency check compares both structures after changes. Deleted cells may stay
 * as zeros until their count reaches a threshold, so many tests look at the stored count and the
 * zero count separately. The last test applies random operations to the matrix and to a dense
 * model and compares them after each step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "math/sparse_matrix.h"
#include "support/log_capture.h"

namespace {

using bh::math::mesh_link;
using bh::math::sparse_matrix_t;
using bh::math::sparse_vector_t;
using bh::math::vec_t;
using bh::testing::logged_by;

// Entries are (row, column, value) and are compared exactly, without a tolerance.
template <typename T>
using triples_t = std::vector<std::tuple<size_t, size_t, T>>;

// A matrix filled cell by cell through the linked path; the initial cell
// count is the number of cells given.
template <typename T = double>
sparse_matrix_t<T> make(size_t rows, size_t cols, const triples_t<T>& cells) {
    sparse_matrix_t<T> m;
    EXPECT_TRUE(m.init(cells.size(), rows, cols));
    // Growth is switched off, so a triple outside rows x cols fails right here instead of quietly
    // enlarging the matrix.
    for (const auto& [r, c, v] : cells) EXPECT_TRUE(m.set_cell_value(r, c, v, false));
    return m;
}

template <typename T>
vec_t<T> dense(std::vector<T> values) {
    vec_t<T> v;
    v.set_data(values);
    return v;
}

template <typename T>
std::vector<T> items(const vec_t<T>& v) {
    return std::vector<T>(v.begin(), v.end());
}

template <typename T>
sparse_vector_t<T> sparse(size_t full_size, std::vector<std::pair<size_t, T>> cells) {
    sparse_vector_t<T> v;
    // The full size is the logical length and is independent of the cells: sparse(3, {}) has
    // length 3 and no cells, a case the row and column insertions must refuse.
    v.set_full_size(full_size);
    for (const auto& [i, x] : cells) v.set_cell(i, x, false);
    return v;
}

// Cells as (row, column, value), column by column.
template <typename T>
triples_t<T> cells_of(const sparse_matrix_t<T>& m) {
    triples_t<T> out;
    // Zeroed cells awaiting removal are still stored and so appear here with value 0. Comparing
    // these lists therefore checks the storage, not just the visible values.
    for (size_t c = 0; c < m.get_cols(); ++c)
        for (const auto& x : m.get_column_cells(c)) out.emplace_back(x.row, c, x.value);
    return out;
}

// Returns the links by row as (column, position in that column). A pair {3, 2} means that the
// row's cell is the third one stored in column 3.
template <typename T>
std::vector<std::vector<std::pair<uint32_t, uint32_t>>> links_of(const sparse_matrix_t<T>& m) {
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> out(m.get_rows());
    for (size_t r = 0; r < m.get_rows(); ++r)
        for (const mesh_link& l : m.get_row_links(r)) out[r].emplace_back(l.col, l.pos);
    return out;
}

// The storage invariants: sorted columns and rows, one link per cell and
// one cell per link, counts that agree.
template <typename T>
::testing::AssertionResult consistent(const sparse_matrix_t<T>& m) {
    size_t cells = 0, links = 0;
    for (size_t c = 0; c < m.get_cols(); ++c) {
        const auto& col = m.get_column_cells(c);
        for (size_t p = 0; p < col.size(); ++p) {
            if (col[p].row >= m.get_rows())
                return ::testing::AssertionFailure() << "cell row " << col[p].row << " beyond rows in column " << c;
            // The comparison is strict, so it also rules out two cells for the same row.
            if (p && col[p - 1].row >= col[p].row)
                return ::testing::AssertionFailure() << "column " << c << " not sorted at " << p;
        }
        cells += col.size();
    }
    for (size_t r = 0; r < m.get_rows(); ++r) {
        const auto& row = m.get_row_links(r);
        for (size_t k = 0; k < row.size(); ++k) {
            const mesh_link l = row[k];
            if (k && row[k - 1].col >= l.col) return ::testing::AssertionFailure() << "row " << r << " not sorted";
            // The column is tested before its cells are touched, and the position before it is
            // used as an index below; another order could read outside the storage.
            if (l.col >= m.get_cols() || l.pos >= m.get_column_cells(l.col).size())
                return ::testing::AssertionFailure() << "link (" << l.col << ", " << l.pos << ") of row " << r
                                                     << " points outside";
            if (m.get_column_cells(l.col)[l.pos].row != r)
                return ::testing::AssertionFailure() << "link (" << l.col << ", " << l.pos << ") of row " << r
                                                     << " points at row " << m.get_column_cells(l.col)[l.pos].row;
        }
        links += row.size();
    }
    // Links within a row have strictly rising columns and point at cells of that same row, so no
    // two links share a cell. Equal totals then prove that no cell is left without a link.
    if (cells != links || cells != m.get_cell_count())
        return ::testing::AssertionFailure() << "cells " << cells << ", links " << links << ", count "
                                             << m.get_cell_count();
    return ::testing::AssertionSuccess();
}

using lines = std::vector<std::string>;

// The fixture holds nothing; it exists so that the typed tests run once for float and once for
// double.
template <typename T>
class SparseMatrixTyped : public ::testing::Test {};
using ItemTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SparseMatrixTyped, ItemTypes);

// ---------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------

TEST(SparseMatrix, InitRefusesZeroSizeAndResets) {
    auto m = make(2, 3, {{0, 1, 2.0}});
    m.set_zero_count_threshold(10);
    // The refused call must leave everything as it was, including the threshold of 10 set just
    // before.
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.init(0, 0, 5)); }),
              lines{"Amount of rows (0) or columns (5) is zero."});
    EXPECT_EQ(m.get_rows(), 2u);
    EXPECT_EQ(m.get_cell_count(), 1u);
    EXPECT_EQ(m.get_zero_count_threshold(), 10u);

    EXPECT_TRUE(m.init(7, 4, 2));
    // A successful init puts the threshold back to its default of 1000, so a caller with its own
    // threshold has to set it after init.
    EXPECT_EQ(m.get_zero_count_threshold(), 1000u);
    // The first argument is a declared count kept for later checks. It stores no cells, so 7
    // declared and 0 stored go together.
    EXPECT_EQ(m.get_initial_cell_count(), 7u);
    EXPECT_EQ(m.get_cell_count(), 0u);
    EXPECT_EQ(m.get_rows(), 4u);
    EXPECT_EQ(m.get_cols(), 2u);
    // Rows times columns: 4 * 2 = 8 places, filled or not.
    EXPECT_EQ(m.get_common_cell_count(), 8u);
    EXPECT_TRUE(consistent(m));
}

TYPED_TEST(SparseMatrixTyped, LogOriginCarriesTheItemType) {
    sparse_matrix_t<TypeParam> m;
    ::testing::internal::CaptureStderr();
    m.init(0, 3, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The logged origin has to name the item type, so messages from the two instantiations can be
    // told apart.
    const std::string origin = std::is_same_v<TypeParam, double> ? "bh::math::sparse_matrix_t<double>::init("
                                                                 : "bh::math::sparse_matrix_t<float>::init(";
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test.
    EXPECT_EQ(err.rfind("{ERROR}" + origin, 0), 0u) << err;
    EXPECT_NE(err.find("Amount of rows (3) or columns (0) is zero."), std::string::npos) << err;
}

TEST(SparseMatrix, CopiesClearAndDestroy) {
    auto m = make(3, 3, {{0, 0, 1.0}, {2, 1, 2.0}, {1, 2, 3.0}});
    m.set_zero_count_threshold(5);
    // The cell stays stored as a zero because one waiting cell is below the threshold of 5. The
    // copies must carry this pending state over along with the cells and links.
    m.delete_cell(2, 1);

    sparse_matrix_t<double> copy(m);
    sparse_matrix_t<double> assigned;
    assigned.assign_from(m);
    for (const auto* c : {&copy, &assigned}) {
        EXPECT_EQ(cells_of(*c), cells_of(m));
        EXPECT_EQ(links_of(*c), links_of(m));
        EXPECT_EQ(c->get_zero_cell_count(), 1u);
        EXPECT_EQ(c->get_zero_count_threshold(), 5u);
        EXPECT_EQ(c->get_initial_cell_count(), 3u);
    }

    sparse_matrix_t<double> moved(std::move(copy));
    EXPECT_EQ(cells_of(moved), cells_of(m));
    // The moved-from matrix is read on purpose: it has to remain a valid matrix without cells,
    // with no links left pointing at cells that went away.
    EXPECT_TRUE(consistent(copy));
    EXPECT_EQ(copy.get_cell_count(), 0u);

    // Clearing drops cells, the declared count and the zero count but keeps the dimensions and the
    // threshold. destroy() below resets those two as well.
    m.clear();
    EXPECT_EQ(m.get_rows(), 3u);
    EXPECT_EQ(m.get_cols(), 3u);
    EXPECT_EQ(m.get_cell_count(), 0u);
    EXPECT_EQ(m.get_initial_cell_count(), 0u);
    EXPECT_EQ(m.get_zero_cell_count(), 0u);
    EXPECT_EQ(m.get_zero_count_threshold(), 5u);
    EXPECT_TRUE(m.is_empty(false));
    EXPECT_TRUE(consistent(m));

    assigned.destroy();
    EXPECT_EQ(assigned.get_rows(), 0u);
    EXPECT_EQ(assigned.get_cols(), 0u);
    EXPECT_EQ(assigned.get_zero_count_threshold(), 1000u);
    EXPECT_EQ(assigned.get_initial_cell_count(), 0u);
}

TEST(SparseMatrix, QueriesAndCounters) {
    auto m = make(3, 4, {{0, 1, 1.0}, {2, 1, 2.5}, {2, 3, 3.0}});
    EXPECT_FALSE(m.is_empty(true));
    EXPECT_TRUE(m.is_row_empty(1));
    EXPECT_FALSE(m.is_column_empty(1));
    EXPECT_EQ(m.get_nonzero_cell_count_in_row(2), 2u);
    // Row 9 does not exist; the count is 0 and nothing fails. Column 4 below is one past the last
    // and behaves the same.
    EXPECT_EQ(m.get_nonzero_cell_count_in_row(9), 0u);
    EXPECT_EQ(m.get_nonzero_cell_count_in_column(1), 2u);
    EXPECT_EQ(m.get_nonzero_cell_count_in_column(4), 0u);
    EXPECT_EQ(m.calc_cell_count_by_rows(), 3u);
    EXPECT_EQ(m.calc_cell_count_by_columns(), 3u);
    EXPECT_TRUE(m.check_cell_counters());
    EXPECT_FALSE(m.are_all_cells_integers());
    m.set(2, 1, 2.0);
    EXPECT_TRUE(m.are_all_cells_integers());
    // Three cells are stored, so a declared count of 4 makes the counter check fail although rows
    // and columns agree with each other.
    m.set_initial_cell_count(4);
    EXPECT_FALSE(m.check_cell_counters());

    EXPECT_EQ(m.get(2, 1), 2.0);
    EXPECT_EQ(m.get(1, 1), 0.0);
    // Reading outside the matrix gives 0, the same as an absent cell, so the result alone does not
    // show a wrong index.
    EXPECT_EQ(m.get(77, 1), 0.0);

    sparse_matrix_t<double> fresh;
    EXPECT_TRUE(fresh.is_empty(true));
    EXPECT_TRUE(fresh.is_empty(false));
    // These updates can raise a dimension but not lower it: 2 is below the present 3 rows and is
    // ignored, while 6 raises the 4 columns.
    m.update_row_count(2);
    m.update_column_count(6);
    EXPECT_EQ(m.get_rows(), 3u);
    EXPECT_EQ(m.get_cols(), 6u);
}

TEST(SparseMatrix, SetCellValueAndGrowth) {
    sparse_matrix_t<double> m;
    // The empty matrix grows just enough to hold the place (2, 3), which makes it 3 x 4.
    EXPECT_TRUE(m.set_cell_value(2, 3, 5.0, true));
    EXPECT_EQ(m.get_rows(), 3u);
    EXPECT_EQ(m.get_cols(), 4u);
    // Insert before an existing cell of the column: its link moves too.
    EXPECT_TRUE(m.set_cell_value(0, 3, 1.0, true));
    EXPECT_TRUE(m.set_cell_value(1, 3, 2.0, false));
    EXPECT_TRUE(consistent(m));
    // The cell of row 2 was first at position 0 of column 3. Inserting rows 0 and 1 before it
    // pushed it to position 2, and its link has to follow both times.
    EXPECT_EQ(links_of(m)[2], (std::vector<std::pair<uint32_t, uint32_t>>{{3, 2}}));

    // A zero value: false when a cell was found (and zeroed), true otherwise.
    EXPECT_FALSE(m.set_cell_value(1, 3, 0.0, true));
    EXPECT_TRUE(m.set_cell_value(1, 0, 0.0, true));
    EXPECT_EQ(m.get_zero_cell_count(), 1u);
    // Three cells remain: the zeroed one is still stored, and writing 0 to the absent (1, 0)
    // created nothing.
    EXPECT_EQ(m.get_cell_count(), 3u);
    // Writing a zeroed cell revives it.
    EXPECT_TRUE(m.set_cell_value(1, 3, 4.0, false));
    EXPECT_EQ(m.get_zero_cell_count(), 0u);
    EXPECT_EQ(m.get(1, 3), 4.0);

    EXPECT_TRUE(m.mul_cell_value(1, 3, 0.5));
    EXPECT_EQ(m.get(1, 3), 2.0);
    // Multiplying an absent cell reports false and does not create one.
    EXPECT_FALSE(m.mul_cell_value(1, 2, 2.0));
    EXPECT_FALSE(m.mul_cell_value(1, 3, 0.0));  // the zero product deletes
    EXPECT_EQ(m.get_zero_cell_count(), 1u);
    EXPECT_TRUE(consistent(m));
}

TEST(SparseMatrix, LazyDeletionThresholds) {
    const triples_t<double> cells{{0, 0, 1.0}, {1, 0, 2.0}, {2, 0, 3.0}, {0, 1, 4.0}, {2, 1, 5.0}};
    auto m = make(3, 2, cells);
    // With a threshold of 3, two deletions wait and the third removes all the waiting cells in one
    // pass.
    m.set_zero_count_threshold(3);
    EXPECT_TRUE(m.delete_cell(0, 0));
    EXPECT_TRUE(m.delete_cell(0, 0));  // already 0: counted once
    // No cell is stored at (1, 1), so there is nothing to delete and the zero count does not move.
    EXPECT_FALSE(m.delete_cell(1, 1));
    EXPECT_TRUE(m.delete_cell(2, 1));
    EXPECT_EQ(m.get_zero_cell_count(), 2u);
    EXPECT_EQ(m.get_cell_count(), 5u);
    EXPECT_FALSE(m.check_for_excess_zeros());
    EXPECT_TRUE(m.delete_cell(1, 0));  // third: the zero cells go
    EXPECT_EQ(m.get_zero_cell_count(), 0u);
    EXPECT_EQ(m.get_cell_count(), 2u);
    EXPECT_EQ(cells_of(m), (triples_t<double>{{2, 0, 3.0}, {0, 1, 4.0}}));
    EXPECT_TRUE(consistent(m));

    auto now = make(3, 2, cells);
    // A threshold of 0 means that no zero may wait, so the deletion takes the cell out of storage
    // at once.
    now.set_zero_count_threshold(0);
    EXPECT_TRUE(now.delete_cell(1, 0));
    EXPECT_EQ(now.get_cell_count(), 4u);
    EXPECT_EQ(now.get_zero_cell_count(), 0u);
    EXPECT_TRUE(consistent(now));
    // Removing row 1 from column 0 moved the cell of row 2 from position 2 to 1; its link in
    // column 1 keeps position 1.
    EXPECT_EQ(links_of(now)[2], (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 1}}));
    // The zero count of 0 already reaches the threshold of 0, so the answer is true even with no
    // zeros left to remove.
    EXPECT_TRUE(now.check_for_excess_zeros());
    EXPECT_FALSE(now.delete_cell_now(1, 0));

    // Default threshold: zeroed cells stay until delete_zero_cells.
    auto lazy = make(3, 2, cells);
    lazy.delete_cell(0, 1);
    lazy.delete_cell(1, 0);
    // Two of the five stored cells are zeros here, and the links must still match all five.
    EXPECT_EQ(lazy.get_cell_count(), 5u);
    EXPECT_TRUE(consistent(lazy));
    EXPECT_TRUE(lazy.delete_zero_cells());
    EXPECT_EQ(lazy.get_cell_count(), 3u);
    EXPECT_EQ(lazy.get_zero_cell_count(), 0u);
    EXPECT_TRUE(consistent(lazy));
}

TEST(SparseMatrix, DeleteCellNowReportsABrokenZeroCounter) {
    auto m = make(2, 2, {{0, 0, 1.0}, {1, 0, 2.0}});
    // Scaling leaves the tiny value in storage without raising the zero count. The deletion below
    // then meets a near-zero cell that was not counted.
    m.mul_row_by_value(0, 1e-20);  // near zero but never counted
    EXPECT_EQ(logged_by([&] { EXPECT_TRUE(m.delete_cell_now(0, 0)); }),
              lines{"Cell deletion: zero cell counter(0) is invalid!"});
    // The counter stays at 0 and is not lowered past it; the cell itself is still removed together
    // with its link.
    EXPECT_EQ(m.get_zero_cell_count(), 0u);
    EXPECT_EQ(m.get_cell_count(), 1u);
    EXPECT_TRUE(consistent(m));
}

TEST(SparseMatrix, BulkLoading) {
    sparse_matrix_t<double> m;
    // Four cells are declared but three will be stored, which the counter check at the end relies
    // on.
    m.init(4, 3, 3);
    // A value this close to zero is not stored, and the false result says so.
    EXPECT_FALSE(m.load_cell(0, 0, 1e-17));
    EXPECT_TRUE(m.load_cell(2, 1, 3.0));
    EXPECT_TRUE(m.load_cell(0, 1, 1.0));  // out of order: inserted in place
    EXPECT_TRUE(m.load_cell(1, 2, 0.5));
    // A repeated place returns false as well, but here the new value does take over: 3 becomes 4.5
    // and the cell count does not change.
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.load_cell(2, 1, 4.5)); }),
              lines{"Loading: cell[2, 1] is duplicated: value 3 is replaced by 4.5"});
    EXPECT_EQ(m.get_cell_count(), 3u);
    EXPECT_EQ(m.get(2, 1), 4.5);
    // The links are stale until the rebuild; the row reads see the loaded
    // cells all the same.
    EXPECT_TRUE(m.is_mesh_stale());
    // This count runs over the links, which do not exist yet, so it is 0 although three cells are
    // stored.
    EXPECT_EQ(m.calc_cell_count_by_rows(), 0u);
    // While the links are stale, the row queries have to find their cells in the columns; reading
    // the links would report an empty row.
    EXPECT_FALSE(m.is_row_empty(2));
    EXPECT_EQ(m.get_nonzero_cell_count_in_row(0), 1u);
    vec_t<double> row;
    EXPECT_TRUE(m.get_row_data(2, row));
    EXPECT_EQ(items(row), (std::vector<double>{0, 4.5, 0}));
    EXPECT_FALSE(m.check_cell_counters());

    EXPECT_TRUE(m.rebuild_mesh_from_column_data());
    EXPECT_TRUE(consistent(m));
    EXPECT_TRUE(m.get_row_data(2, row));
    EXPECT_EQ(items(row), (std::vector<double>{0, 4.5, 0}));
    EXPECT_FALSE(m.check_cell_counters());  // 4 declared, 3 loaded
    m.set_initial_cell_count(3);
    EXPECT_TRUE(m.check_cell_counters());
    // A matrix without rows and columns has nothing to rebuild and answers false.
    EXPECT_FALSE(sparse_matrix_t<double>().rebuild_mesh_from_column_data());
}

TEST(SparseMatrix, ReplaceColumnFollowsLinks) {
    auto m = make(4, 2, {{0, 0, 1.0}, {2, 0, 2.0}, {3, 0, 3.0}, {2, 1, 9.0}});
    using cell = bh::math::sparse_mcell_t<double>;
    // Column 0 goes from rows 0, 2, 3 to rows 1, 3. Rows 0 and 2 lose a link, row 1 gains one, and
    // the link of row 3 moves from position 2 to 1. Row 2 must keep its link into column 1. The
    // count goes 4 - 3 + 2 = 3.
    m.replace_column(0, {cell(1, 5.0), cell(3, 6.0)});
    EXPECT_EQ(cells_of(m), (triples_t<double>{{1, 0, 5.0}, {3, 0, 6.0}, {2, 1, 9.0}}));
    EXPECT_EQ(m.get_cell_count(), 3u);
    EXPECT_TRUE(consistent(m));
}

TEST(SparseMatrix, ResizeKeepsLinksInside) {
    auto m = make(4, 3, {{0, 0, 1.0}, {3, 0, 2.0}, {1, 2, 3.0}, {3, 2, 4.0}, {2, 1, 5.0}});
    // Cutting row 3 drops its cells in columns 0 and 2, so 5 - 2 = 3 remain. Both were last in
    // their columns, so no other position shifts.
    m.resize_rows(3);
    EXPECT_EQ(m.get_cell_count(), 3u);
    EXPECT_TRUE(consistent(m));
    // Column 2 goes with its remaining cell of row 1, and that row must lose its link, or the link
    // would point outside the matrix.
    m.resize_columns(2);
    EXPECT_EQ(cells_of(m), (triples_t<double>{{0, 0, 1.0}, {2, 1, 5.0}}));
    EXPECT_TRUE(consistent(m));
    m.resize_rows(6);
    EXPECT_EQ(m.get_rows(), 6u);
}

// ---------------------------------------------------------------------------
// Rows and columns
// ---------------------------------------------------------------------------

TEST(SparseMatrix, ReadRowsAndColumns) {
    auto m = make(3, 4, {{0, 1, 1.5}, {0, 3, -2.0}, {2, 1, 4.0}, {1, 0, 7.0}});
    m.delete_cell(0, 3);  // zero cell awaiting removal

    // Nine ones make both outcomes visible: a refused read leaves them alone, and an accepted one
    // resizes the vector to the matrix and overwrites the old entries.
    vec_t<double> d(9, 1.0);
    EXPECT_FALSE(m.get_row_data(3, d));
    EXPECT_EQ(d.size(), 9u);
    EXPECT_TRUE(m.get_row_data(0, d));
    EXPECT_EQ(items(d), (std::vector<double>{0, 1.5, 0, 0}));
    EXPECT_TRUE(m.get_column_data(1, d));
    EXPECT_EQ(items(d), (std::vector<double>{1.5, 0, 4.0}));
    EXPECT_FALSE(m.get_column_data(4, d));

    // The length of 10 serves the same purpose for sparse targets: it survives the refused read
    // and becomes 4, the column count, after the accepted one.
    auto s = sparse<double>(10, {{9, 1.0}});
    EXPECT_FALSE(m.get_row_sp_data(5, s));
    EXPECT_EQ(s.get_full_size(), 10u);
    EXPECT_TRUE(m.get_row_sp_data(0, s));
    EXPECT_EQ(s.get_full_size(), 4u);
    EXPECT_EQ(s.get_cell_count(), 1u);  // the zero cell is left out
    EXPECT_EQ(s.get(1), 1.5);
    EXPECT_TRUE(m.get_column_sp_data(1, s));
    EXPECT_EQ(s.get_full_size(), 3u);
    EXPECT_EQ(s.get_cell_count(), 2u);
    EXPECT_EQ(s.get(2), 4.0);
    EXPECT_FALSE(m.get_column_sp_data(4, s));
}

TEST(SparseMatrix, SetColumnData) {
    auto m = make(3, 2, {{0, 0, 1.0}, {1, 1, 2.0}, {2, 1, 3.0}});
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.set_column_data(1, dense<double>({1, 2}))); }),
              lines{"Input column data size(2) != rows (3)"});
    // The length fits here, so the refusal comes from the clearing step that runs before the new
    // values are written, and the message speaks of clearing.
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.set_column_data(2, dense<double>({1, 2, 3}))); }),
              lines{"Unable to clear column <2> because number of columns = 2"});
    // The old cells of the column go first. The 0 in the middle stores no cell, so the column ends
    // up with rows 0 and 2.
    EXPECT_TRUE(m.set_column_data(1, dense<double>({5, 0, 6})));
    EXPECT_EQ(cells_of(m), (triples_t<double>{{0, 0, 1.0}, {0, 1, 5.0}, {2, 1, 6.0}}));
    EXPECT_TRUE(consistent(m));
}

TEST(SparseMatrix, AddNewColumnAndRow) {
    auto m = make(5, 2, {{0, 0, 1.0}, {4, 1, 2.0}});
    // A vector without cells adds no column, and the largest size_t stands for the failure.
    EXPECT_EQ(m.add_new_column(sparse<double>(3, {})), SIZE_MAX);
    // The cell at index 9 needs 10 rows, so the matrix grows from 5. The result is the index of
    // the new column.
    EXPECT_EQ(m.add_new_column(sparse<double>(10, {{1, 3.0}, {9, 4.0}})), 2u);
    EXPECT_EQ(m.get_rows(), 10u);
    EXPECT_EQ(m.get(9, 2), 4.0);
    EXPECT_TRUE(consistent(m));

    // The new row goes behind the last one, so its index equals the old row count of 10.
    EXPECT_EQ(m.add_new_row(sparse<double>(3, {{0, 5.0}, {2, 6.0}})), 10u);
    EXPECT_EQ(m.get_rows(), 11u);
    EXPECT_EQ(m.get(10, 2), 6.0);
    EXPECT_TRUE(consistent(m));
    EXPECT_EQ(m.add_new_row(sparse<double>(0, {})), SIZE_MAX);

    // A row that cannot take every cell leaves the matrix as it was.
    const auto before = cells_of(m);
    // Column 4 does not exist in this matrix of three columns, and a new row does not widen it.
    // The whole row is refused, including the cell that would fit.
    EXPECT_EQ(m.add_new_row(sparse<double>(5, {{0, 1.0}, {4, 2.0}})), SIZE_MAX);
    // 1e-8 is large enough to be stored, and scaling brings it to 1e-18. Setting 1e-18 directly
    // would not leave a cell to test with.
    auto tiny = sparse<double>(3, {{0, 1.0}, {1, 1e-8}});
    tiny.mul_num(1e-10);  // scaling keeps the second cell, now near zero
    EXPECT_EQ(tiny.get_cell_count(), 2u);
    EXPECT_EQ(m.add_new_row(tiny), SIZE_MAX);
    EXPECT_EQ(m.get_rows(), 11u);
    EXPECT_EQ(cells_of(m), before);
    EXPECT_TRUE(consistent(m));
}

TEST(SparseMatrix, ClearAndDeleteRowsAndColumns) {
    const triples_t<double> cells{{0, 0, 1.0}, {1, 0, 2.0}, {2, 0, 3.0}, {0, 1, 4.0},
                                  {2, 1, 5.0}, {1, 2, 6.0}, {2, 2, 7.0}};
    auto m = make(3, 3, cells);
    // Row 1 has two cells, and they leave the storage at once: 7 - 2 = 5, even with the default
    // threshold of 1000.
    EXPECT_TRUE(m.clear_row(1));
    EXPECT_EQ(m.get_cell_count(), 5u);
    EXPECT_TRUE(m.is_row_empty(1));
    EXPECT_TRUE(consistent(m));
    // Clearing a row that is already empty still succeeds; false is for a row outside the matrix.
    EXPECT_TRUE(m.clear_row(1));
    EXPECT_TRUE(m.clear_column(0));
    EXPECT_EQ(m.get_cell_count(), 3u);
    EXPECT_TRUE(consistent(m));

    auto d = make(3, 3, cells);
    d.set_zero_count_threshold(5);
    // This leaves one counted zero in column 0, the column that is removed next.
    d.delete_cell(0, 0);
    EXPECT_TRUE(d.delete_column(0));
    EXPECT_EQ(d.get_cols(), 2u);
    EXPECT_EQ(d.get_zero_cell_count(), 1u);  // not changed by whole-line removals
    // Deleting column 0 shifts the later columns down by one, so the links of row 2 into columns 1
    // and 2 now name columns 0 and 1 with unchanged positions.
    EXPECT_EQ(links_of(d)[2], (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 1}}));
    EXPECT_TRUE(consistent(d));
    EXPECT_TRUE(d.delete_row(0));
    EXPECT_EQ(d.get_rows(), 2u);
    // The cell (0, 0) with value 4 went with row 0 and the other rows moved up: value 5 from row 2
    // to 1, value 6 from row 1 to 0, value 7 from row 2 to 1.
    EXPECT_EQ(cells_of(d), (triples_t<double>{{1, 0, 5.0}, {0, 1, 6.0}, {1, 1, 7.0}}));
    EXPECT_TRUE(consistent(d));

    struct refusal {
        std::function<bool()> call;
        const char* text;
    };
    // The indexes are checked against the matrix as it is now, 2 x 2 after the two deletions.
    // Index 2 is the first one outside.
    const refusal refusals[] = {
        {[&] { return d.clear_column(2); }, "Unable to clear column <2> because number of columns = 2"},
        {[&] { return d.delete_column(5); }, "Unable to delete column <5> because number of columns = 2"},
        {[&] { return d.clear_row(2); }, "Unable to clear row <2> because number of rows = 2"},
        {[&] { return d.delete_row(3); }, "Unable to delete row <3> because number of rows = 2"},
        {[&] { return d.swap_rows(0, 2); }, "Unable to swap rows: <0> and <2>"},
        {[&] { return d.swap_cols(4, 1); }, "Unable to swap columns: <4> and <1>"},
    };
    // Refused calls must not change a cell, so this one snapshot serves the whole loop.
    const auto kept = cells_of(d);
    for (const auto& r : refusals) {
        EXPECT_EQ(logged_by([&] { EXPECT_FALSE(r.call()); }), lines{r.text});
        EXPECT_EQ(cells_of(d), kept);
    }
}

TEST(SparseMatrix, SwapRowsMovesCellsInTheirColumns) {
    // Column 0 holds rows 0..3; column 1 only row 4; column 2 rows 1 and 4.
    auto m = make(5, 3, {{0, 0, 10.0}, {1, 0, 11.0}, {2, 0, 12.0}, {3, 0, 13.0},
                         {4, 1, 24.0}, {1, 2, 31.0}, {4, 2, 34.0}});
    // Column 0 holds row 1 but not row 4, so that cell has to travel to the end of the column.
    // Column 1 has the opposite case, and in column 2 both rows exist and trade values.
    EXPECT_TRUE(m.swap_rows(4, 1));
    EXPECT_TRUE(consistent(m));
    const auto& col0 = m.get_column_cells(0);
    // The size has to hold before position 3 is read, hence an assertion that ends the test.
    ASSERT_EQ(col0.size(), 4u);
    EXPECT_EQ(col0[3].row, 4u);
    EXPECT_EQ(col0[3].value, 11.0);
    // Rows 2 and 3 take no part in the swap, but the cell that left position 1 of column 0 moved
    // them down to positions 1 and 2. Their links have to be corrected too.
    EXPECT_EQ(links_of(m)[2], (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
    EXPECT_EQ(links_of(m)[3], (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}}));
    EXPECT_EQ(m.get(1, 1), 24.0);
    EXPECT_EQ(m.get(1, 2), 34.0);
    EXPECT_EQ(m.get(4, 2), 31.0);
    EXPECT_EQ(m.get_cell_count(), 7u);
    // Swapping a row with itself is a success that changes nothing.
    EXPECT_TRUE(m.swap_rows(3, 3));
}

TEST(SparseMatrix, SwapColsTwiceRestoresExactly) {
    auto m = make(4, 5, {{0, 1, 1.0}, {0, 2, 2.0}, {0, 4, 3.0}, {1, 1, 4.0}, {2, 4, 5.0},
                         {3, 3, 6.0}, {3, 1, 7.0}, {2, 2, 8.0}});
    const auto cells = cells_of(m);
    const auto links = links_of(m);
    // Row 0 has links in both columns, while rows 1, 2 and 3 have a link in just one of them.
    // Those links change their column and may change places in the row: the links of row 2 go from
    // columns 2, 4 to 1, 2.
    EXPECT_TRUE(m.swap_cols(4, 1));
    EXPECT_TRUE(consistent(m));
    EXPECT_EQ(m.get(1, 4), 4.0);
    EXPECT_EQ(m.get(2, 1), 5.0);
    EXPECT_EQ(m.get(0, 2), 2.0);
    EXPECT_TRUE(m.swap_cols(1, 4));
    EXPECT_EQ(cells_of(m), cells);
    // Comparing the links as well shows that the second swap restores the order inside the rows,
    // not just the values.
    EXPECT_EQ(links_of(m), links);
    EXPECT_TRUE(m.swap_cols(2, 2));
}

// ---------------------------------------------------------------------------
// Products, element-wise operations and texts
// ---------------------------------------------------------------------------

TEST(SparseMatrix, ProductsWithDenseVectors) {
    // [1 0 2]
    // [0 3 4]
    auto m = make(2, 3, {{0, 0, 1.0}, {0, 2, 2.0}, {1, 1, 3.0}, {1, 2, 4.0}});
    vec_t<double> r;
    // Row 0 gives 1 * 1 + 2 * 3 = 7 and row 1 gives 3 * 2 + 4 * 3 = 18.
    EXPECT_TRUE(m.mult(r, dense<double>({1, 2, 3})));
    EXPECT_EQ(items(r), (std::vector<double>{7, 18}));
    EXPECT_TRUE(m.ftran(r, dense<double>({1, 0, 1})));
    EXPECT_EQ(items(r), (std::vector<double>{3, 4}));
    // The vector stands on the left here, so its length is the row count and the result has one
    // entry per column; the last is 1 * 2 + 2 * 4 = 10.
    EXPECT_TRUE(m.btran(r, dense<double>({1, 2})));
    EXPECT_EQ(items(r), (std::vector<double>{1, 6, 10}));

    // The single entry 9 fits no result of this matrix, so any write by a refused product would
    // show.
    vec_t<double> keep = dense<double>({9});
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.mult(keep, dense<double>({1, 2}))); }),
              lines{"Matrix multiplication {res = A*b}: A.cols(3) != b.size(2)"});
    EXPECT_EQ(items(keep), (std::vector<double>{9}));
    vec_t<double> x = dense<double>({1, 2, 3});
    // Result and operand may not be the same vector, since writing the result would destroy
    // entries still needed. The length of 3 fits, so it is this check that refuses.
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.mult(x, x)); }), lines{"Matrix multiplication {res = A*b}:  res == b"});
    EXPECT_EQ(items(x), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.btran(keep, x)); }),
              lines{"Matrix multiplication {res = b*A} error: A.rows(2) != b.size(3)"});
    vec_t<double> y = dense<double>({1, 2});
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.btran(y, y)); }),
              lines{"Matrix multiplication {res = b*A} error:  res == b"});
    // Silent refusals: empty x, a matrix without cells.
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.mult(keep, vec_t<double>())); }), lines{});
    sparse_matrix_t<double> none;
    none.init(0, 2, 3);
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(none.btran(keep, dense<double>({1, 1}))); }), lines{});
    EXPECT_EQ(items(keep), (std::vector<double>{9}));
}

TEST(SparseMatrix, HyperSparseBtran) {
    auto m = make(2, 3, {{0, 0, 1.0}, {0, 2, 2.0}, {1, 1, 3.0}, {1, 2, 4.0}});
    vec_t<double> r;
    // The tolerance is inclusive: |0.5| <= 0.5 leaves row 0 out, and row 1 alone makes the result.
    EXPECT_TRUE(m.btran_ex1(r, dense<double>({0.5, -0.6}), 0.5));
    // The expectations are written as products because -0.6 * 3.0 is not exactly -1.8 in binary,
    // and the comparison is exact.
    EXPECT_EQ(items(r), (std::vector<double>{0, -0.6 * 3.0, -0.6 * 4.0}));
    EXPECT_TRUE(m.btran_ex1(r, dense<double>({0.5, -0.6}), 0.0));
    EXPECT_EQ(items(r), (std::vector<double>{0.5, -0.6 * 3.0, -0.6 * 4.0 + 0.5 * 2.0}));
    // Only |x[i]| <= tolerance leaves a row out: a NaN entry takes part, as
    // in btran, through the links and while they are stale.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale);
        auto n = make(2, 3, {{0, 0, 1.0}, {0, 2, 2.0}, {1, 1, 3.0}});
        // Loading marks the links as stale and set() keeps them current, so the two rounds cover
        // both ways of computing the product with equal cells.
        if (stale) EXPECT_TRUE(n.load_cell(1, 2, 4.0));
        else n.set(1, 2, 4.0);
        EXPECT_TRUE(n.btran_ex1(r, dense<double>({nan, 2.0}), 1.0));
        // Row 0 has no cell in column 1, so the NaN does not reach it and 2 * 3 = 6 stays exact.
        // Columns 0 and 2 take the NaN in.
        EXPECT_TRUE(std::isnan(r[0]) && r[1] == 6.0 && std::isnan(r[2]));
    }

    sparse_matrix_t<double> none;
    none.init(0, 2, 2);
    // The length is checked even though the matrix has no cells; with a fitting length the same
    // matrix succeeds further down.
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(none.btran_ex1(r, dense<double>({1}), 0.0)); }),
              lines{"Btran sparse {res = b*A} error: A.rows(2) != b.size(1)"});
    vec_t<double> x = dense<double>({1, 1});
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.btran_ex1(x, x, 0.0)); }),
              lines{"Btran sparse {res = b*A} error:  res == b"});
    // No test for the cell count: zeros of the column count.
    EXPECT_TRUE(none.btran_ex1(r, dense<double>({1, 1}), 0.0));
    EXPECT_EQ(items(r), (std::vector<double>{0, 0}));
}

TEST(SparseMatrix, DotAndCheckValues) {
    auto m = make(2, 3, {{0, 0, 1.0}, {0, 2, 2.0}, {1, 1, 3.0}, {1, 2, 4.0}});
    // Starting at 1 shows that the refused call returned 0 and that the assignment took place.
    double result = 1;
    EXPECT_EQ(logged_by([&] { result = m.dot_by_row(0, dense<double>({1, 1, 1, 1})); }),
              lines{"Opration in row [0] is invalid: A-columns(3) != or < row-vector size(4)"});
    EXPECT_EQ(result, 0.0);
    // A shorter vector is allowed, a longer one is not. The cell in column 0 gives 1 * 5; the one
    // in column 2 has no partner and is left out.
    EXPECT_EQ(m.dot_by_row(0, dense<double>({5, 7})), 5.0);  // stops at x's end
    EXPECT_EQ(m.dot_by_row(1, dense<double>({1, 2, 3})), 18.0);
    EXPECT_EQ(logged_by([&] { result = m.dot_by_column(2, dense<double>({1, 1, 1})); }),
              lines{"Operation in column [2] is invalid: A-rows(2) != or < column-vector size(3)"});
    EXPECT_EQ(result, 0.0);
    // Column 2 holds 2 and 4; the single entry reaches the first: 2 * 3 = 6.
    EXPECT_EQ(m.dot_by_column(2, dense<double>({3})), 6.0);
    EXPECT_EQ(logged_by([&] {
                  // The flag selects a row check when true and a column check when false. Row 2,
                  // column 3 and an empty vector are refused without a log line.
                  EXPECT_FALSE(m.check_values(true, 2, 0, dense<double>({1})));
                  EXPECT_FALSE(m.check_values(false, 0, 3, dense<double>({1})));
                  EXPECT_FALSE(m.check_values(true, 0, 0, vec_t<double>()));
              }),
              lines{});
    EXPECT_TRUE(m.check_values(false, 0, 1, dense<double>({1, 2})));
}

TEST(SparseMatrix, ElementWiseRowAndColumnOperations) {
    auto m = make(2, 3, {{0, 0, 2.0}, {0, 2, 6.0}, {1, 2, 8.0}});
    // The 5 meets no cell in column 1 and creates none; the others give 2 * 3 = 6 and 6 * 0.5 = 3.
    EXPECT_TRUE(m.mul_values_row(0, dense<double>({3, 5, 0.5})));
    EXPECT_EQ(m.get(0, 0), 6.0);
    EXPECT_EQ(m.get(0, 2), 3.0);
    EXPECT_TRUE(m.div_values_row(0, dense<double>({2})));  // stops at x's end
    EXPECT_EQ(m.get(0, 0), 3.0);
    EXPECT_EQ(m.get(0, 2), 3.0);
    EXPECT_TRUE(m.div_values_col(2, dense<double>({3, 4})));
    EXPECT_EQ(m.get(0, 2), 1.0);
    EXPECT_EQ(m.get(1, 2), 2.0);
    EXPECT_TRUE(m.mul_values_col(2, dense<double>({5, 5})));
    EXPECT_EQ(m.get(1, 2), 10.0);
    EXPECT_FALSE(m.mul_values_col(3, dense<double>({1})));

    // Unlike multiplication, addition creates cells: 1 goes into the absent (1, 0), while 10 - 10
    // in column 2 turns that cell into a waiting zero. The 0 entry leaves column 1 without a cell.
    EXPECT_TRUE(m.add_values_row(1, dense<double>({1, 0, -10})));
    EXPECT_EQ(m.get(1, 0), 1.0);
    EXPECT_EQ(m.get_zero_cell_count(), 1u);  // (1, 2) became 0 and waits
    // Subtracting from an absent cell starts at 0, which gives -2.
    EXPECT_TRUE(m.sub_values_row(1, dense<double>({0, 2})));
    EXPECT_EQ(m.get(1, 1), -2.0);

    // set skips zero entries: the old cell stays.
    auto c = make(2, 2, {{0, 1, 7.0}});
    EXPECT_TRUE(c.set_values_col(1, dense<double>({0, 5})));
    EXPECT_EQ(c.get(0, 1), 7.0);
    EXPECT_EQ(c.get(1, 1), 5.0);
    EXPECT_TRUE(c.add_values_col(1, dense<double>({-7, 0})));
    EXPECT_EQ(c.get(0, 1), 0.0);
    EXPECT_EQ(c.get_zero_cell_count(), 1u);
    // The cell cancelled by 7 - 7 is still stored next to the 5.
    EXPECT_EQ(c.get_cell_count(), 2u);
    EXPECT_TRUE(c.sub_values_col(0, dense<double>({1, 1})));
    EXPECT_EQ(c.get(1, 0), -1.0);
    // Setting replaces the -1 left by the subtraction and does not add to it.
    EXPECT_TRUE(c.set_values_row(0, dense<double>({4, 0})));
    EXPECT_EQ(c.get(0, 0), 4.0);
    EXPECT_TRUE(consistent(m));
    EXPECT_TRUE(consistent(c));
}

TEST(SparseMatrix, ScalingAndSums) {
    auto m = make(2, 2, {{0, 0, 1.0}, {1, 0, 2.0}, {1, 1, 3.0}});
    m.mul_row_by_value(1, 2.0);
    m.mul_col_by_value(0, -1.0);
    // The corner cell (1, 0) lies in both the scaled row and the scaled column: 2 * 2 * -1 = -4.
    EXPECT_EQ(cells_of(m), (triples_t<double>{{0, 0, -1.0}, {1, 0, -4.0}, {1, 1, 6.0}}));
    EXPECT_EQ(m.sum_items(), 1.0);
    // 1 + 16 + 36 = 53.
    EXPECT_EQ(m.sum_items_sq(), 53.0);
    const auto half = m.mul_num_new(0.5);
    EXPECT_EQ(half.get(1, 1), 3.0);
    EXPECT_EQ(m.get(1, 1), 6.0);
    m.set_zero_count_threshold(4);
    // A factor this small empties the matrix in the way clear() does: cells and declared count go,
    // dimensions and threshold stay.
    m.mul_num(1e-17);
    EXPECT_EQ(m.get_cell_count(), 0u);
    EXPECT_EQ(m.get_initial_cell_count(), 0u);
    EXPECT_EQ(m.get_rows(), 2u);
    EXPECT_EQ(m.get_zero_count_threshold(), 4u);
    EXPECT_TRUE(consistent(m));
}

TEST(SparseMatrix, AddWith) {
    auto small = make(1, 1, {{0, 0, 1.0}});
    const auto big = make(2, 2, {{0, 0, 2.0}, {1, 1, 3.0}});
    // The operand is larger, so the matrix grows to 2 x 2 before the cells are added.
    EXPECT_TRUE(small.add_with(big, false));
    EXPECT_EQ(small.get_rows(), 2u);
    EXPECT_EQ(small.get_cols(), 2u);
    EXPECT_EQ(cells_of(small), (triples_t<double>{{0, 0, 3.0}, {1, 1, 3.0}}));
    EXPECT_TRUE(consistent(small));

    const triples_t<double> five{{0, 0, 1.0}, {2, 0, 2.0}, {1, 1, 3.0}, {0, 2, 4.0}, {2, 2, 5.0}};
    auto m = make(3, 3, five);
    // Every cell cancels, but five zeros are far below the default threshold, so they stay stored
    // and counted.
    EXPECT_TRUE(m.add_with(make(3, 3, five), true));
    EXPECT_EQ(m.get_cell_count(), 5u);
    EXPECT_EQ(m.get_zero_cell_count(), 5u);
    EXPECT_EQ(m.sum_items_sq(), 0.0);
    EXPECT_TRUE(consistent(m));
    // The zeroed cells go whenever their count reaches the threshold, while
    // the columns are walked: the cancellations after the last removal wait.
    struct lazy_case {
        size_t threshold;
        size_t waiting;
    };
    // With threshold 3, column 0 leaves two zeros, column 1 brings the third and clears them, and
    // the two of column 2 wait. With threshold 2 the first zero of column 2 triggers a removal and
    // the second waits, so the count is tested after each cancellation and not at the end of a
    // column.
    for (const lazy_case c : {lazy_case{5, 0}, lazy_case{3, 2}, lazy_case{2, 1}, lazy_case{1, 0}, lazy_case{0, 0}}) {
        SCOPED_TRACE(c.threshold);
        auto t = make(3, 3, five);
        t.set_zero_count_threshold(c.threshold);
        EXPECT_TRUE(t.add_with(make(3, 3, five), true));
        EXPECT_EQ(t.get_cell_count(), c.waiting);
        EXPECT_EQ(t.get_zero_cell_count(), c.waiting);
        EXPECT_EQ(t.sum_items_sq(), 0.0);
        EXPECT_TRUE(consistent(t));
    }
    // Zeroed cells waiting before the call count too: the first cancellation
    // reaches the threshold and removes them all, the second waits.
    auto w = make(2, 2, {{0, 0, 1.0}, {1, 0, 2.0}, {0, 1, 3.0}, {1, 1, 4.0}});
    w.set_zero_count_threshold(3);
    w.delete_cell(0, 0);
    w.delete_cell(1, 0);
    EXPECT_TRUE(w.add_with(make(2, 2, {{0, 1, 3.0}, {1, 1, 4.0}}), true));
    // The stored zero is listed with its value: it is the second cancellation, made after the
    // removal had put the count back to 0.
    EXPECT_EQ(cells_of(w), (triples_t<double>{{1, 1, 0.0}}));
    EXPECT_EQ(w.get_zero_cell_count(), 1u);
    EXPECT_TRUE(consistent(w));

    // Interleaved new and existing cells in one column; a revived zero cell.
    auto a = make(6, 2, {{1, 0, 1.0}, {4, 0, 4.0}, {2, 1, 9.0}});
    a.delete_cell(4, 0);
    // Rows 0 and 2 fall before and between the existing rows 1 and 4, and row 5 falls behind them,
    // so the merge has to insert at several points and correct the links that move. Row 4 meets
    // the zeroed cell, takes the value 7 and lowers the zero count.
    const auto b = make(6, 2, {{0, 0, 5.0}, {2, 0, 6.0}, {4, 0, 7.0}, {5, 0, 8.0}});
    EXPECT_TRUE(a.add_with(b, false));
    EXPECT_EQ(cells_of(a), (triples_t<double>{{0, 0, 5.0}, {1, 0, 1.0}, {2, 0, 6.0}, {4, 0, 7.0}, {5, 0, 8.0},
                                              {2, 1, 9.0}}));
    EXPECT_EQ(a.get_zero_cell_count(), 0u);
    EXPECT_TRUE(consistent(a));

    // The matrix itself as the operand acts as a copy.
    auto self = make(2, 2, {{0, 0, 1.5}, {1, 0, -2.0}});
    // Reading the operand while it is being changed could use values already doubled; 1.5 must
    // become 3 and nothing else.
    EXPECT_TRUE(self.add_with(self, false));
    EXPECT_EQ(cells_of(self), (triples_t<double>{{0, 0, 3.0}, {1, 0, -4.0}}));
    EXPECT_TRUE(self.add_with(self, true));
    EXPECT_EQ(self.sum_items_sq(), 0.0);
    EXPECT_TRUE(consistent(self));

    // The forms that return a new matrix leave their operands alone, which the last check on big
    // confirms.
    const auto sum = big.add_new(big);
    EXPECT_EQ(sum.get(1, 1), 6.0);
    const auto diff = big.sub_new(make(2, 2, {{1, 1, 1.0}}));
    EXPECT_EQ(diff.get(1, 1), 2.0);
    EXPECT_EQ(big.get(1, 1), 3.0);
}

TEST(SparseMatrix, MatrixProduct) {
    // A = [1 2 0; 0 0 3] (2x3), B = [1 0; 0 1; 4 5] (3x2): A B = [1 2; 12 15]
    const auto a = make(2, 3, {{0, 0, 1.0}, {0, 1, 2.0}, {1, 2, 3.0}});
    const auto b = make(3, 2, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 0, 4.0}, {2, 1, 5.0}});
    const auto c = a.mul_mat_new(b);
    EXPECT_EQ(c.get_rows(), 2u);
    EXPECT_EQ(c.get_cols(), 2u);
    // The list goes column by column: 1 * 1 = 1 and 3 * 4 = 12, then 2 * 1 = 2 and 3 * 5 = 15.
    EXPECT_EQ(cells_of(c), (triples_t<double>{{0, 0, 1.0}, {1, 0, 12.0}, {0, 1, 2.0}, {1, 1, 15.0}}));
    EXPECT_EQ(c.get_initial_cell_count(), 0u);
    EXPECT_TRUE(consistent(c));

    // Three columns do not fit two rows. The result is then a default matrix of 0 x 0, so callers
    // can tell the failure by its dimensions.
    const auto none = a.mul_mat_new(make(2, 2, {{0, 0, 1.0}}));
    EXPECT_EQ(none.get_rows(), 0u);
    EXPECT_EQ(none.get_cols(), 0u);
    EXPECT_EQ(none.get_zero_count_threshold(), 1000u);
    // Cancelling terms leave no cell.
    const auto u = make(1, 2, {{0, 0, 1.0}, {0, 1, 1.0}});
    const auto v = make(2, 1, {{0, 0, 2.0}, {1, 0, -2.0}});
    EXPECT_EQ(u.mul_mat_new(v).get_cell_count(), 0u);
}

TEST(SparseMatrix, OuterProductAndIdentity) {
    sparse_matrix_t<double> m;
    // The first vector gives the rows and the second the columns, so 2 * 4 = 8 lands at (0, 1) and
    // 1 * 4 = 4 at (2, 1). Row 1 has no cell and stays empty.
    m.rectangular_product(sparse<double>(3, {{0, 2.0}, {2, 1.0}}), sparse<double>(2, {{1, 4.0}}));
    EXPECT_EQ(m.get_rows(), 3u);
    EXPECT_EQ(m.get_cols(), 2u);
    EXPECT_EQ(cells_of(m), (triples_t<double>{{0, 1, 8.0}, {2, 1, 4.0}}));
    EXPECT_EQ(m.get_initial_cell_count(), 2u);
    EXPECT_TRUE(consistent(m));

    // A product that cannot be set up leaves no stale cells behind.
    EXPECT_EQ(logged_by([&] { m.rectangular_product(sparse<double>(0, {}), sparse<double>(2, {{1, 4.0}})); }),
              lines{"Amount of rows (0) or columns (2) is zero."});
    // The two cells of the earlier product must be gone, or they would pass for the result of the
    // failed one.
    EXPECT_EQ(m.get_cell_count(), 0u);
    EXPECT_TRUE(consistent(m));

    EXPECT_TRUE(m.create_identity(3));
    EXPECT_EQ(cells_of(m), (triples_t<double>{{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}}));
    EXPECT_TRUE(m.check_cell_counters());
    // An identity of size 0 is refused, and here too the old contents, the 3 x 3 identity, are
    // dropped.
    EXPECT_EQ(logged_by([&] { EXPECT_FALSE(m.create_identity(0)); }),
              lines{"Amount of rows (0) or columns (0) is zero."});
    EXPECT_EQ(m.get_cell_count(), 0u);
    EXPECT_TRUE(consistent(m));
}

TEST(SparseMatrix, Texts) {
    auto m = make(2, 3, {{0, 1, 1.5}, {1, 0, -2.0}, {1, 2, 1e300}});
    // Three of six places are filled, which gives an occupancy of 0.5.
    EXPECT_STREQ(m.to_string().c_str(), "[rows=2; cols=3]; cells=3; {common=6; occupancy=0.5}");
    // Without any places the occupancy has to be 0; dividing 0 by 0 would print a NaN.
    EXPECT_STREQ(sparse_matrix_t<float>().to_string().c_str(),
                 "[rows=0; cols=0]; cells=0; {common=0; occupancy=0}");

    // The leading x shows that the row text is appended to what the string already holds.
    std::string out = "x";
    m.row_to_string(out, 0, false);
    EXPECT_EQ(out, "x[ 0]        0     1.500         0  ");
    out.clear();
    m.row_to_string(out, 0, true);
    EXPECT_EQ(out, "[ 0]        0     1.500         0  ");
    out.clear();
    // Row 7 does not exist and prints as a row of zeros with its number.
    m.row_to_string(out, 7, false);
    EXPECT_EQ(out, "[ 7]        0         0         0  ");
    // A whole value beyond the 64-bit range prints in the fixed form.
    out.clear();
    m.row_to_string(out, 1, false);
    EXPECT_EQ(out.substr(0, 25), "[ 1]       -2         0  ");
    // ... and each formatted value is cut to 194 characters.
    EXPECT_EQ(out.size(), 25u + 194u);
    // The double nearest to 1e300 is not that power of ten itself, and the fixed form prints its
    // exact digits, which is where the 525 comes from.
    EXPECT_EQ(out.substr(25, 20), "10000000000000000525");

    auto s = make(2, 2, {{0, 0, 1.5}, {1, 0, 2.0}});
    out.clear();
    s.storage_column_to_string(out);
    EXPECT_EQ(out,
              "\ncolumn 0:  (size=2) \n"
              "       [ 0,  0] = 1.500 \n"
              "       [ 1,  0] = 2 \n"
              "column 1:  (size=0) \n"
              "----------> ok \n");

    // A matrix whose count disagrees with its columns.
    struct spoiled : sparse_matrix_t<double> {
        // The derived type can reach the cell counter, and raising it by one breaks the agreement
        // between counter and columns without touching a cell.
        void spoil() { ++cell_count_; }
    } bad;
    bad.init(0, 1, 1);
    bad.set(0, 0, 3.0);
    bad.spoil();
    out.clear();
    bad.storage_column_to_string(out);
    EXPECT_EQ(out, "\ncolumn 0:  (size=1) \n       [ 0,  0] = 3 \n----------> invalid number of cells \n");
}

TYPED_TEST(SparseMatrixTyped, FloatAndDoubleAgreeOnSmallCases) {
    using T = TypeParam;
    auto m = make<T>(2, 2, {{0, 0, T(1.5)}, {1, 1, T(2)}});
    vec_t<T> r;
    EXPECT_TRUE(m.mult(r, dense<T>({2, 4})));
    EXPECT_EQ(items(r), (std::vector<T>{3, 8}));
    // Near-zero writes delete, with the type's own tolerance.
    const T tiny = std::is_same_v<T, float> ? T(2e-7) : T(4e-16);
    // The tiny value is treated as a zero write: the existing cell is zeroed and waits, and the
    // result is false.
    EXPECT_FALSE(m.set_cell_value(0, 0, tiny, false));
    EXPECT_EQ(m.get(0, 0), T(0));
    EXPECT_EQ(m.get_zero_cell_count(), 1u);
    EXPECT_TRUE(consistent(m));
}

// ---------------------------------------------------------------------------
// Randomised operation sequences against a dense reference
// ---------------------------------------------------------------------------

struct reference {
    std::vector<std::vector<double>> a;  // a[row][col]
    size_t rows() const { return a.size(); }
    // Without rows there is no row to measure, so the stored width answers.
    size_t cols() const { return a.empty() ? width : a[0].size(); }
    size_t width = 0;
    void grow(size_t r, size_t c) {
        const size_t nc = std::max(cols(), c);
        width = nc;
        // Existing rows are widened before new ones are added at the same width, so all rows stay
        // equally long. Sizes never shrink here.
        for (auto& row : a) row.resize(nc, 0.0);
        while (a.size() < r) a.emplace_back(nc, 0.0);
    }
};

::testing::AssertionResult matches(const sparse_matrix_t<double>& m, const reference& ref) {
    // Dimensions come first because the loops below index the dense model by its own sizes, and
    // get() would hide a missing row behind a 0.
    if (m.get_rows() != ref.rows() || m.get_cols() != ref.cols())
        return ::testing::AssertionFailure() << "dimensions " << m.get_rows() << "x" << m.get_cols() << " vs "
                                             << ref.rows() << "x" << ref.cols();
    for (size_t r = 0; r < ref.rows(); ++r)
        for (size_t c = 0; c < ref.cols(); ++c)
            if (m.get(r, c) != ref.a[r][c])
                return ::testing::AssertionFailure()
                       << "(" << r << ", " << c << ") = " << m.get(r, c) << ", expected " << ref.a[r][c];
    // mult() refuses a matrix without cells, so the product is compared only when there is one to
    // compute.
    if (m.get_cell_count() && m.get_rows() && m.get_cols()) {
        vec_t<double> x(m.get_cols()), y;
        // The factors run -1, 0, 1 and repeat. Whole numbers of this size keep the sums exact,
        // which allows comparing without a tolerance.
        for (size_t c = 0; c < m.get_cols(); ++c) x[c] = double(c % 3) - 1.0;
        if (!m.mult(y, x)) return ::testing::AssertionFailure() << "mult refused";
        for (size_t r = 0; r < ref.rows(); ++r) {
            double s = 0;
            for (size_t c = 0; c < ref.cols(); ++c) s += ref.a[r][c] * x[c];
            if (y[r] != s) return ::testing::AssertionFailure() << "mult row " << r;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(SparseMatrixRandom, OperationSequencesKeepTheInvariants) {
    bh::testing::log_capture log;  // duplicate-load reports go to the queue, not the console

    // A fixed seed repeats the same run every time. The engine is fully specified, but the
    // distribution is not, so step numbers from a failure may differ with another standard
    // library.
    std::mt19937 rng(20240611);
    // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap for 0; the guards in the
    // cases below see to that.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    auto value = [&] { return double(int(pick(7)) - 3); };  // -3..3, zeros included

    for (int run = 0; run < 30; ++run) {
        sparse_matrix_t<double> m;
        reference ref;
        const size_t r0 = 1 + pick(6), c0 = 1 + pick(6);
        ASSERT_TRUE(m.init(0, r0, c0));
        ref.grow(r0, c0);
        // These thresholds cover immediate removal, removal in small groups and zeros that wait
        // for a long time.
        m.set_zero_count_threshold(std::vector<size_t>{0, 1, 3, 1000}[pick(4)]);

        for (int step = 0; step < 250; ++step) {
            // The bound has to match the number of cases: a new case is not reached until it is
            // raised.
            const size_t op = pick(18);
            // The sizes are taken before the operation, so the cases can compare a new row or
            // column index with the old count.
            const size_t rows = ref.rows(), cols = ref.cols();
            const bool has = rows && cols;
            SCOPED_TRACE(::testing::Message() << "run " << run << " step " << step << " op " << op);
            switch (op) {
            case 0: {  // set with growth
                // The index may be up to two places past the end minus one, so a write can also
                // leave an untouched row or column in between.
                const size_t r = pick(rows + 2), c = pick(cols + 2);
                const double v = value();
                m.set_cell_value(r, c, v, true);
                // The model grows even when v is 0: the dimensions must follow the requested place
                // although no cell is stored.
                ref.grow(r + 1, c + 1);
                ref.a[r][c] = v;
                break;
            }
            case 1:
                if (has) {
                    const size_t r = pick(rows), c = pick(cols);
                    // The result is not checked, since the chosen place may well be empty; the
                    // comparison after the step decides.
                    m.delete_cell(r, c);
                    ref.a[r][c] = 0;
                }
                break;
            case 2:
                if (has) {
                    const size_t r = pick(rows), c = pick(cols);
                    m.delete_cell_now(r, c);
                    ref.a[r][c] = 0;
                }
                break;
            case 3:
                if (has) {
                    const size_t r = pick(rows);
                    // The length varies from 1 to the full width, so vectors shorter than the row
                    // are covered as well.
                    vec_t<double> x(1 + pick(cols));
                    for (size_t i = 0; i < x.size(); ++i) x[i] = value();
                    m.add_values_row(r, x);
                    for (size_t i = 0; i < x.size(); ++i) ref.a[r][i] += x[i];
                }
                break;
            case 4:
                if (has) {
                    const size_t c = pick(cols);
                    vec_t<double> x(1 + pick(rows));
                    for (size_t i = 0; i < x.size(); ++i) x[i] = value();
                    m.sub_values_col(c, x);
                    for (size_t i = 0; i < x.size(); ++i) ref.a[i][c] -= x[i];
                }
                break;
            case 5:
                if (rows) {
                    const size_t r = pick(rows);
                    ASSERT_TRUE(m.clear_row(r));
                    std::fill(ref.a[r].begin(), ref.a[r].end(), 0.0);
                }
                break;
            case 6:
                if (cols) {
                    const size_t c = pick(cols);
                    ASSERT_TRUE(m.clear_column(c));
                    for (auto& row : ref.a) row[c] = 0;
                }
                break;
            case 7:
                // At least one row is kept, and the column case below does likewise, so later
                // steps have something to work on.
                if (rows > 1) {
                    const size_t r = pick(rows);
                    ASSERT_TRUE(m.delete_row(r));
                    ref.a.erase(ref.a.begin() + long(r));
                }
                break;
            case 8:
                if (cols > 1) {
                    const size_t c = pick(cols);
                    ASSERT_TRUE(m.delete_column(c));
                    for (auto& row : ref.a) row.erase(row.begin() + long(c));
                    // The stored width has to follow the removal, or the model would remember a
                    // column that is gone.
                    ref.width = cols - 1;
                }
                break;
            case 9:
                if (rows) {
                    // The two rows may be the same, which covers the swap of a row with itself.
                    const size_t a = pick(rows), b = pick(rows);
                    ASSERT_TRUE(m.swap_rows(a, b));
                    std::swap(ref.a[a], ref.a[b]);
                }
                break;
            case 10:
                if (cols) {
                    const size_t a = pick(cols), b = pick(cols);
                    ASSERT_TRUE(m.swap_cols(a, b));
                    for (auto& row : ref.a) std::swap(row[a], row[b]);
                }
                break;
            case 11: {  // new row over the existing columns
                if (!cols) break;
                sparse_vector_t<double> v;
                v.set_full_size(cols);
                for (size_t c = 0; c < cols; ++c)
                    if (pick(2)) v.set_cell(c, value(), false);
                const size_t at = m.add_new_row(v);
                // The coin flips and the zero values can leave the vector without cells; the
                // matrix must then refuse the row and keep its size.
                if (v.get_cell_count() == 0) {
                    ASSERT_EQ(at, SIZE_MAX);
                } else {
                    ASSERT_EQ(at, rows);
                    ref.grow(rows + 1, cols);
                    for (const auto& x : v.get_cells()) ref.a[rows][x.idx] = x.value;
                }
                break;
            }
            case 12: {  // new column, possibly longer than the matrix
                sparse_vector_t<double> v;
                const size_t n = 1 + pick(rows + 2);
                v.set_full_size(n);
                for (size_t r = 0; r < n; ++r)
                    if (pick(2)) v.set_cell(r, value(), false);
                const size_t at = m.add_new_column(v);
                if (v.get_cell_count() == 0) {
                    ASSERT_EQ(at, SIZE_MAX);
                } else {
                    ASSERT_EQ(at, cols);
                    // The matrix grows to the last stored cell and not to the full length of the
                    // vector. With 4 rows, length 6 and a last cell at index 4, it ends up with 5
                    // rows.
                    ref.grow(std::max(rows, v.get_cells().back().idx + 1), cols + 1);
                    for (const auto& x : v.get_cells()) ref.a[x.idx][cols] = x.value;
                }
                break;
            }
            case 13: {  // sum or difference with a random matrix
                const size_t orows = 1 + pick(rows + 2), ocols = 1 + pick(cols + 2);
                sparse_matrix_t<double> o;
                o.init(0, orows, ocols);
                // Later writes may hit the same place again, and a zero may delete an earlier
                // value. The model therefore reads the operand back with get() and does not replay
                // the writes.
                for (int k = 0; k < 6; ++k) o.set(pick(orows), pick(ocols), value());
                const bool subtract = pick(2);
                m.add_with(o, subtract);
                // The operand's dimensions count even where it has no cells.
                ref.grow(orows, ocols);
                for (size_t r = 0; r < orows; ++r)
                    for (size_t c = 0; c < ocols; ++c) ref.a[r][c] += subtract ? -o.get(r, c) : o.get(r, c);
                break;
            }
            case 14:
                if (has) {
                    const size_t r = pick(rows), c = pick(cols);
                    const double f = std::vector<double>{0.0, 2.0, -1.0}[pick(3)];
                    m.mul_cell_value(r, c, f);
                    ref.a[r][c] *= f;
                    if (ref.a[r][c] == 0) ref.a[r][c] = 0;  // no -0 in the reference
                }
                break;
            case 15:
                if (has) {  // bulk load, then the mesh
                    for (int k = 0; k < 3; ++k) {
                        const size_t r = pick(rows), c = pick(cols);
                        const double v = value();
                        m.load_cell(r, c, v);
                        // Loading skips zeros, so the old value survives. This differs from case
                        // 0, where a zero write erases the cell.
                        if (v != 0) ref.a[r][c] = v;
                    }
                    // Loading leaves the links stale, and the check at the end of the step
                    // compares them with the cells, so they are rebuilt first.
                    m.rebuild_mesh_from_column_data();
                }
                break;
            case 16:
                m.set_zero_count_threshold(std::vector<size_t>{0, 1, 3, 1000}[pick(4)]);
                // Both cleanups touch stored zeros and no visible value, so the model has nothing
                // to do here.
                if (pick(2)) m.check_for_excess_zeros();
                else m.delete_zero_cells();
                break;
            case 17:
                if (cols) {
                    const size_t c = pick(cols);
                    vec_t<double> x(rows);
                    for (size_t i = 0; i < rows; ++i) x[i] = value();
                    ASSERT_TRUE(m.set_column_data(c, x));
                    for (size_t i = 0; i < rows; ++i) ref.a[i][c] = x[i];
                }
                break;
            }
            // -0.0 passes the test against 0 and is overwritten with a positive zero, so the model
            // does not carry signed zeros into later steps.
            for (auto& row : ref.a)
                for (double& x : row)
                    if (x == 0) x = 0;
            // The structure is checked first: the value comparison reads through it, and a broken
            // link would otherwise show up as a wrong number with no hint of the cause.
            ASSERT_TRUE(consistent(m));
            ASSERT_TRUE(matches(m, ref));
        }
        // A cleanup pass leaves only non-zero cells.
        m.delete_zero_cells();
        ASSERT_TRUE(consistent(m));
        // This reads the stored cells directly, since get() returns 0 for an absent cell and for a
        // leftover zero alike.
        for (size_t c = 0; c < m.get_cols(); ++c)
            for (const auto& x : m.get_column_cells(c)) ASSERT_NE(x.value, 0.0);
    }
}

}  // namespace
