#pragma once
// Sparse matrix kept by columns, with a row index (the mesh): for every row
// the links to its cells, so that a row is walked without searching.
//
// Invariants (between operations; the bulk path `load_cell` leaves the mesh
// stale until `rebuild_mesh_from_column_data`, see `is_mesh_stale`):
//   - the cells of a column are in strictly ascending row order;
//   - a cell at position p of column c has a row r below the row count, and
//     row r holds exactly one link (c, p); the links of a row are in strictly
//     ascending column order;
//   - the cell count equals the cells of all columns and the links of all rows;
//   - a cell awaiting lazy removal is an ordinary cell whose value is exactly 0.
// Indexes of the single-cell operations are not checked (callers keep them
// within the dimensions). No locks: one thread at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "math/dense_vector.h"
#include "math/math_common.h"
#include "math/matrix_cell.h"
#include "math/sparse_vector.h"
#include "base/static_string.h"

namespace bh::math {

// Link from a row to one of its cells: the column and the cell's position in
// that column's vector.
struct mesh_link {
    uint32_t col = 0;
    uint32_t pos = 0;
};

template <typename T>
class sparse_matrix_t {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "sparse_matrix_t holds float or double");

public:
    using value_type = T;
    using cell_type = sparse_mcell_t<T>;
    using column_type = std::vector<cell_type>;
    using link_row_type = std::vector<mesh_link>;
    using dense_type = vec_t<T>;
    using sparse_type = sparse_vector_t<T>;

    static constexpr size_t default_zero_count_threshold = 1000;

    sparse_matrix_t() = default;
    sparse_matrix_t(const sparse_matrix_t& other) = default;
    sparse_matrix_t(sparse_matrix_t&& other) noexcept;
    ~sparse_matrix_t() = default;
    sparse_matrix_t& operator=(const sparse_matrix_t& other) {
        assign_from(other);
        return *this;
    }
    sparse_matrix_t& operator=(sparse_matrix_t&& other) noexcept;

    // --- set-up and dimensions ------------------------------------------------
    bool init(size_t initial_cell_count, size_t rows, size_t cols);
    size_t get_rows() const noexcept { return mesh_.size(); }
    size_t get_cols() const noexcept { return columns_.size(); }
    size_t get_common_cell_count() const noexcept { return mesh_.size() * columns_.size(); }
    size_t get_cell_count() const noexcept { return cell_count_; }
    size_t get_initial_cell_count() const noexcept { return initial_cell_count_; }
    void set_initial_cell_count(size_t n) noexcept { initial_cell_count_ = n; }
    // Cells zeroed by `delete_cell` that still wait for removal.
    size_t get_zero_cell_count() const noexcept { return zero_cell_count_; }
    size_t get_zero_count_threshold() const noexcept { return zero_count_threshold_; }
    void set_zero_count_threshold(size_t n) noexcept { zero_count_threshold_ = n; }
    void set_default_zero_count_threshold() noexcept { zero_count_threshold_ = default_zero_count_threshold; }
    void clear() noexcept;
    void destroy() noexcept;
    void assign_from(const sparse_matrix_t& other);
    void update_row_count(size_t n) {
        if (mesh_.size() < n) mesh_.resize(n);
    }
    void update_column_count(size_t n) {
        if (columns_.size() < n) columns_.resize(n);
    }
    // Brings the mesh or the columns to n entries; entries cut off are
    // cleared first, so no link or cell is left pointing outside.
    void resize_rows(size_t n);
    void resize_columns(size_t n);

    bool is_empty(bool quick) const noexcept;
    bool is_row_empty(size_t row) const noexcept { return get_nonzero_cell_count_in_row(row) == 0; }
    bool is_column_empty(size_t col) const noexcept { return columns_[col].empty(); }
    size_t get_nonzero_cell_count_in_row(size_t row) const noexcept {
        if (row >= mesh_.size()) return 0;
        if (!mesh_stale_) return mesh_[row].size();
        size_t n = 0;
        for_each_row_cell(row, [&n](size_t, const T&) { ++n; });
        return n;
    }
    size_t get_nonzero_cell_count_in_column(size_t col) const noexcept {
        return col < columns_.size() ? columns_[col].size() : 0;
    }
    // The links held by the rows, stale ones included: with
    // `check_cell_counters` it tells whether the mesh follows the columns.
    size_t calc_cell_count_by_rows() const noexcept;
    size_t calc_cell_count_by_columns() const noexcept;
    bool are_all_cells_integers() const noexcept;
    bool check_cell_counters() const noexcept;

    // Read access to the storage. The links of a row are those of the last
    // rebuild while `is_mesh_stale`; `for_each_row_cell` sees every cell.
    const column_type& get_column_cells(size_t col) const noexcept { return columns_[col]; }
    const link_row_type& get_row_links(size_t row) const noexcept { return mesh_[row]; }

    // Cells were loaded since the last rebuild: their rows hold no links yet.
    // Row reads then search the columns, and operations that edit links
    // rebuild the mesh first: the links of the last rebuild would miss the
    // loaded cells, and where a load went in before linked cells of its
    // column their positions have moved, so they would read other cells (or
    // past the column's end).
    bool is_mesh_stale() const noexcept { return mesh_stale_; }

    // f(col, value) for each cell of the row (below the row count), in
    // ascending column order.
    template <typename F>
    void for_each_row_cell(size_t row, F&& f) const {
        if (!mesh_stale_) {
            for (const mesh_link& l : mesh_[row]) f(static_cast<size_t>(l.col), columns_[l.col][l.pos].value);
            return;
        }
        for (size_t c = 0; c < columns_.size(); ++c) {
            const column_type& col = columns_[c];
            auto it = lower_row(col, row);
            if (it != col.end() && it->row == row) f(c, it->value);
        }
    }

    // --- single cells -----------------------------------------------------------
    T get(size_t row, size_t col) const noexcept {
        const column_type& c = columns_[col];
        auto it = lower_row(c, row);
        return (it != c.end() && it->row == row) ? it->value : T(0);
    }
    bool set_cell_value(size_t row, size_t col, const T& value, bool grow);
    void set(size_t row, size_t col, const T& value) { set_cell_value(row, col, value, true); }
    bool mul_cell_value(size_t row, size_t col, const T& factor);

    // Bulk path: cells go into the columns only; the mesh follows with one
    // `rebuild_mesh_from_column_data`.
    bool load_cell(size_t row, size_t col, const T& value);
    bool rebuild_mesh_from_column_data();
    // Room for n cells in column col (below the column count), so that a bulk
    // load of known column sizes does not regrow the column.
    void reserve_column(size_t col, size_t n) { columns_[col].reserve(n); }

    // Lazy deletion.
    bool delete_cell(size_t row, size_t col);
    bool delete_cell_now(size_t row, size_t col);
    bool check_for_excess_zeros();
    bool delete_zero_cells();

    // Writes the value into the column (position out); true when a new cell
    // was inserted, which then needs its link.
    bool set_column_cell(size_t row, size_t col, const T& value, size_t& pos);
    void insert_mesh_link(size_t row, size_t col, size_t pos);
    // The column's cells become `cells` (sorted by row); the links follow.
    void replace_column(size_t col, const column_type& cells);

    // --- whole rows and columns ------------------------------------------------
    bool get_row_data(size_t row, dense_type& dense) const;
    bool get_row_sp_data(size_t row, sparse_type& out) const;
    bool get_column_data(size_t col, dense_type& dense) const;
    bool get_column_sp_data(size_t col, sparse_type& out) const;
    bool set_column_data(size_t col, const dense_type& dense);
    // Index of the new column or row, or SIZE_MAX.
    size_t add_new_column(const sparse_type& v);
    size_t add_new_row(const sparse_type& v);
    bool clear_column(size_t col);
    bool delete_column(size_t col);
    bool clear_row(size_t row);
    bool delete_row(size_t row);
    bool swap_rows(size_t a, size_t b);
    bool swap_cols(size_t a, size_t b);

    // --- products -----------------------------------------------------------------
    bool mult(dense_type& result, const dense_type& x) const;  // result = A x
    bool ftran(dense_type& result, const dense_type& x) const { return mult(result, x); }
    bool btran(dense_type& result, const dense_type& x) const;  // result = x^T A
    // x^T A over the entries of x whose magnitude exceeds the tolerance.
    bool btran_ex1(dense_type& result, const dense_type& x, const T& tolerance) const;
    T dot_by_row(size_t row, const dense_type& x) const;
    T dot_by_column(size_t col, const dense_type& x) const;
    // Accepts a dense row (by_row) or column that is not longer than the
    // matrix's row or column; used by the LP model's solution check too.
    bool check_values(bool by_row, size_t row, size_t col, const dense_type& x) const;

    // --- element-wise with a dense vector ---------------------------------------
    bool mul_values_row(size_t row, const dense_type& x);
    bool div_values_row(size_t row, const dense_type& x);
    bool mul_values_col(size_t col, const dense_type& x);
    bool div_values_col(size_t col, const dense_type& x);
    bool add_values_row(size_t row, const dense_type& x);
    bool sub_values_row(size_t row, const dense_type& x);
    bool add_values_col(size_t col, const dense_type& x);
    bool sub_values_col(size_t col, const dense_type& x);
    bool set_values_row(size_t row, const dense_type& x);
    bool set_values_col(size_t col, const dense_type& x);

    // --- scaling and sums ---------------------------------------------------------
    void mul_row_by_value(size_t row, const T& factor);
    void mul_col_by_value(size_t col, const T& factor) noexcept;
    void mul_num(const T& factor) noexcept;
    sparse_matrix_t mul_num_new(const T& factor) const;
    T sum_items() const noexcept;
    T sum_items_sq() const noexcept;

    // --- matrix operations ---------------------------------------------------------
    bool add_with(const sparse_matrix_t& other, bool subtract);
    sparse_matrix_t add_new(const sparse_matrix_t& other) const;
    sparse_matrix_t sub_new(const sparse_matrix_t& other) const;
    sparse_matrix_t mul_mat_new(const sparse_matrix_t& other) const;
    // This matrix becomes the outer product u v^T.
    sparse_matrix_t& rectangular_product(const sparse_type& u, const sparse_type& v);
    bool create_identity(size_t n);

    // --- text -------------------------------------------------------------------------
    const message_string& to_string() const noexcept;
    void row_to_string(std::string& out, size_t row, bool from_columns) const;
    void storage_column_to_string(std::string& out) const;

protected:
    static typename column_type::const_iterator lower_row(const column_type& c, size_t row) noexcept {
        return std::lower_bound(c.begin(), c.end(), row, [](const cell_type& x, size_t r) { return x.row < r; });
    }
    static typename column_type::iterator lower_row(column_type& c, size_t row) noexcept {
        return std::lower_bound(c.begin(), c.end(), row, [](const cell_type& x, size_t r) { return x.row < r; });
    }
    static typename link_row_type::iterator lower_col(link_row_type& links, size_t col) noexcept {
        const uint32_t c = static_cast<uint32_t>(col);
        return std::lower_bound(links.begin(), links.end(), c,
                                [](const mesh_link& l, uint32_t x) { return l.col < x; });
    }
    // Rebuilds the mesh when loaded cells wait for their links.
    void sync_mesh() {
        if (mesh_stale_) rebuild_mesh_from_column_data();
    }
    // The link of row to column col, or null.
    mesh_link* find_link(size_t row, size_t col) noexcept;
    bool erase_link(size_t row, size_t col) noexcept;
    // Positions of the links of column col's cells from position `from` on.
    void relink_from(size_t col, size_t from) noexcept;
    // Counter bookkeeping of an erased cell, with the reports of `delete_cell_now`.
    void count_erased_cell(bool was_zero) noexcept;
    // Removes the cells within the zero tolerance from the columns only.
    void purge_zero_cells_in_columns() noexcept;
    bool add_or_sub_values_row(size_t row, const dense_type& x, bool subtract);
    bool add_or_sub_values_col(size_t col, const dense_type& x, bool subtract);

    size_t cell_count_ = 0;
    size_t initial_cell_count_ = 0;
    size_t zero_cell_count_ = 0;
    size_t zero_count_threshold_ = default_zero_count_threshold;
    std::vector<column_type> columns_;
    std::vector<link_row_type> mesh_;
    bool mesh_stale_ = false;

private:
    // Work lists of swap_rows and add_with, kept from call to call so that
    // their room is reused. A copy starts without them; an assignment keeps
    // its own.
    struct scratch_lists {
        link_row_type lo;
        link_row_type hi;
        column_type added;
        scratch_lists() = default;
        scratch_lists(const scratch_lists&) noexcept {}
        scratch_lists(scratch_lists&&) noexcept = default;
        scratch_lists& operator=(const scratch_lists&) noexcept { return *this; }
        scratch_lists& operator=(scratch_lists&&) noexcept = default;
    };
    scratch_lists scratch_;
};

extern template class sparse_matrix_t<float>;
extern template class sparse_matrix_t<double>;

}  // namespace bh::math
