#pragma once
// Sparse matrix whose rows and columns can be swapped logically through
// permutation vectors, and later rebuilt in the new order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/sparse_matrix.h"

namespace bh::math {

template <typename T>
class reorder_sparse_matrix_t : public sparse_matrix_t<T> {
public:
    using base = sparse_matrix_t<T>;

    reorder_sparse_matrix_t() = default;

    // Exchange two row (column) positions; the cells stay where they are.
    bool swap_rows(size_t a, size_t b) { return swap_positions(true, a, b); }
    bool swap_cols(size_t a, size_t b) { return swap_positions(false, a, b); }
    using base::assign_from;
    // The cells, counters, permutations and `reordered` of other; the
    // scratch of apply_reordering keeps its room.
    void assign_from(const reorder_sparse_matrix_t& other);
    // All four permutations become the identity; `reordered` is kept.
    void reset_permutations();
    // Rebuilds the stored matrix in position order and turns `reordered` off.
    void apply_reordering();
    // Replaces the matrix by rows x cols with the given columns (cells of
    // column k at start[k]..start[k+1]); plain, identity permutations.
    bool assign_columns(size_t rows, size_t cols, const size_t* start, const uint32_t* row, const T* value);

    // The column's cells become `cells` (sorted by row) and `cells` gets the
    // old ones. The row links are not touched: they stay stale until
    // `rebuild_mesh_from_column_data` (bulk rewrites such as an LU).
    void swap_column_cells(size_t col, typename base::column_type& cells) noexcept {
        this->cell_count_ = this->cell_count_ - this->columns_[col].size() + cells.size();
        this->columns_[col].swap(cells);
    }

    // Direct access to a column's cells; the row links go stale when cells
    // are added or dropped (recount_cells and rebuild_mesh_from_column_data
    // bring the matrix back).
    typename base::column_type& edit_column_cells(size_t col) noexcept { return this->columns_[col]; }

    // The cell count again from the columns (after edits through
    // edit_column_cells that add or drop cells).
    void recount_cells() noexcept {
        size_t n = 0;
        for (const auto& c : this->columns_) n += c.size();
        this->cell_count_ = n;
    }

    bool is_reordered() const noexcept { return reordered_; }
    void set_reordered(bool on) noexcept { reordered_ = on; }
    const std::vector<uint64_t>& get_col_perm() const noexcept { return col_perm_; }
    const std::vector<uint64_t>& get_row_perm() const noexcept { return row_perm_; }
    const std::vector<uint64_t>& get_col_pos() const noexcept { return col_pos_; }
    const std::vector<uint64_t>& get_row_pos() const noexcept { return row_pos_; }

private:
    bool swap_positions(bool rows, size_t a, size_t b);

    std::vector<uint64_t> col_perm_;
    std::vector<uint64_t> row_perm_;
    std::vector<uint64_t> col_pos_;
    std::vector<uint64_t> row_pos_;
    bool reordered_ = false;
    // Scratch of apply_reordering, kept between calls.
    std::vector<typename base::column_type> spare_;
    std::vector<typename base::cell_type> bucket_;
    std::vector<size_t> row_start_;
};

extern template class reorder_sparse_matrix_t<double>;

}  // namespace bh::math
