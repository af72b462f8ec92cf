#pragma once
// Sparse LU of a square basis matrix, in place: singleton columns first,
// then per step a column or row singleton, else a Markowitz search over the
// sparsest columns (at most markowitz_zlatev_param of them) with a relative
// stability test. Row and column counts live in two heaps; they are the
// exact numbers of active cells (see exact_counts). Rows and columns move
// through the matrix's permutations, and the matrix is renumbered into
// pivot order once at the end.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bh_vector.h"
#include "lp/vorn/indexed_count_heap.h"
#include "math/matrix_cell.h"
#include "math/reorder_sparse_matrix.h"

namespace bh::vorn {

// The matrix to factorise and, after a successful compute_lu, L and U in
// pivot order: column j holds U(i, j) for i < j, the pivot at (j, j) and
// the multipliers L(i, j) for i > j. row_permutation[j] and
// column_permutation[j] are the row and column of the matrix as handed in
// that became pivot j. The unpivoted lists are filled only on failure.
struct lu_fact_data {
    math::reorder_sparse_matrix_t<double> matrix;
    bh_vector<uint64_t> row_permutation;
    bh_vector<uint64_t> column_permutation;
    bh_vector<uint64_t> unpivoted_columns;
    bh_vector<uint64_t> unpivoted_rows;
};

template <typename T>
class lu_decomposition;

template <>
class lu_decomposition<double> {
public:
    using column_cell = math::sparse_mcell_t<double>;

    double singular_threshold = 1e-9;   // smallest accepted pivot magnitude
    double pivot_threshold = 0.001;     // relative stability threshold
    uint64_t markowitz_zlatev_param = 3;  // columns one search examines
    uint64_t zero_count_limit = 1000;   // zero-cell limit of the factored matrix
    // Exact counts: every elimination step lowers the counts of the rows
    // leaving the pivot column and of the columns leaving the pivot row,
    // fill-in raises them, cancellation lowers them. Off, the counts are
    // those of the heap build, lowered only by tiny multipliers, by the
    // columns leaving the pivot row and by the singleton checks: a column's
    // count then falls behind its cells as fill-in arrives, and the search
    // pivots in columns that have filled up (far denser factors).
    bool exact_counts = true;

    bool compute_lu(lu_fact_data& data);
    // Pivots the columns with one active cell from step k on (no
    // elimination is needed for them) and advances k.
    void pivot_singleton_columns(lu_fact_data& data, size_t& k);
    void clear_scratch();

private:
    bool update_matrix(lu_fact_data& data, size_t t, const math::matrix_cell_t<double>& pivot);
    bool fail_singular(lu_fact_data& data, size_t t, size_t skips);
    // Calls f(position, value) for the cells of storage row srow in the
    // columns at positions from `from` on, dropping entries that are no
    // longer needed.
    template <typename F>
    void for_active_row_cells(const math::reorder_sparse_matrix_t<double>& a, size_t srow, size_t from, F&& f);
    void note_upper_cell(math::reorder_sparse_matrix_t<double>& a, size_t col, size_t t);
    // Puts the waiting upper cells back into their columns, kept sorted by
    // row when asked (else appended).
    void restore_upper_cells(math::reorder_sparse_matrix_t<double>& a, bool sort = true);
    // Value of the cell (row, col) of the matrix by storage indices; false
    // when there is none.
    static bool find_cell(const math::reorder_sparse_matrix_t<double>& a, size_t row, size_t col, double& value);

    indexed_count_heap row_heap;
    indexed_count_heap column_heap;
    std::vector<math::matrix_cell_t<double>> pivot_row_cells;
    std::vector<column_cell> pivot_column_cells;
    std::vector<column_cell> multipliers;
    std::vector<column_cell> merge_buffer;
    // Storage row -> storage columns that hold (or held) a cell of the row:
    // the row links go stale while the columns are rewritten, and a stale
    // entry is told by the cell missing from its column.
    std::vector<std::vector<uint32_t>> row_columns_;
    std::vector<indexed_count_heap::entry> examined_, empty_;
    std::vector<size_t> places_;
    // Cells of pivoted rows in the columns not yet pivoted, moved aside, and
    // the number of such cells still in each column.
    std::vector<std::vector<column_cell>> upper_cells_;
    std::vector<size_t> upper_in_column_;
    std::vector<uint64_t> dependent_;
};

}  // namespace bh::vorn
