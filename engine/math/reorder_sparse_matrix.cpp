/*
 * Swaps rows and columns by exchanging entries in permutation vectors, so the cells stay put until
 * apply_reordering moves them in one rebuild. For each axis a perm vector maps a position to a
 * stored index and a pos vector maps that index back. The first swap after a rebuild or a load
 * starts from the identity and raises reordered_, without which apply_reordering does nothing. The
 * rebuild produces the new columns and their row links together, then lowers the flag.
 */
#include "math/reorder_sparse_matrix.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/lp_number_text.h"
#include "math/math_common.h"

namespace bh::math {

namespace {
constexpr const char* swap_rows_origin = "bh::math::reorder_sparse_matrix_t<double>::swap_rows";
constexpr const char* swap_cols_origin = "bh::math::reorder_sparse_matrix_t<double>::swap_cols";
constexpr const char* apply_reordering_origin = "bh::math::reorder_sparse_matrix_t<double>::apply_reordering";
}  // namespace

template <typename T>
void reorder_sparse_matrix_t<T>::assign_from(const reorder_sparse_matrix_t& other) {
    if (&other == this) return;
    // The permutations describe positions of the copied cells, so both must come from the same
    // source; swaps pending in other stay pending here.
    base::assign_from(other);
    col_perm_ = other.col_perm_;
    row_perm_ = other.row_perm_;
    col_pos_ = other.col_pos_;
    row_pos_ = other.row_pos_;
    reordered_ = other.reordered_;
}

template <typename T>
void reorder_sparse_matrix_t<T>::reset_permutations() {
    const size_t rows = this->get_rows(), cols = this->get_cols();
    row_perm_.resize(rows);
    row_pos_.resize(rows);
    col_perm_.resize(cols);
    col_pos_.resize(cols);
    std::iota(row_perm_.begin(), row_perm_.end(), uint64_t{0});
    std::iota(row_pos_.begin(), row_pos_.end(), uint64_t{0});
    std::iota(col_perm_.begin(), col_perm_.end(), uint64_t{0});
    std::iota(col_pos_.begin(), col_pos_.end(), uint64_t{0});
}

// Equal indices succeed without raising reordered_, so they cause no rebuild. An index out of
// range is logged and changes nothing.
template <typename T>
bool reorder_sparse_matrix_t<T>::swap_positions(bool rows, size_t a, size_t b) {
    const size_t n = rows ? this->get_rows() : this->get_cols();
    if (a >= n || b >= n) {
        if (rows) log_core_at(logs::error, swap_rows_origin, __LINE__, "Unable to swap rows: <%zd> and <%zd>", a, b);
        else log_core_at(logs::error, swap_cols_origin, __LINE__, "Unable to swap columns: <%zd> and <%zd>", a, b);
        return false;
    }
    if (a == b) return true;
    // While the flag is down the permutations need not fit the current shape (in a new matrix they
    // are empty), so they are set up before the first swap uses them.
    if (!reordered_) {
        reset_permutations();
        reordered_ = true;
    }
    std::vector<uint64_t>& perm = rows ? row_perm_ : col_perm_;
    std::vector<uint64_t>& pos = rows ? row_pos_ : col_pos_;
    // perm is swapped first because the next line finds the two stored indices through it. With
    // three rows, swapping 0 and 2 gives perm {2,1,0}; swapping 0 and 1 after that gives perm
    // {1,2,0} and pos {2,0,1}.
    std::swap(perm[a], perm[b]);
    std::swap(pos[perm[a]], pos[perm[b]]);
    return true;
}

template <typename T>
void reorder_sparse_matrix_t<T>::apply_reordering() {
    if (!reordered_) return;
    const size_t cols = this->get_cols(), rows = this->get_rows();
    // The new columns come out sorted by row when the cells are taken row
    // by row: bucket them by new row first (new column, value), then deal
    // them out. The spare columns keep their room from the last call.
    row_start_.assign(rows + 1, 0);
    for (size_t i = 0; i < cols; ++i)
        for (const auto& cell : this->columns_[col_perm_[i]])
            if (std::fabs(cell.value) > tolerance<T>::zero) ++row_start_[row_pos_[cell.row] + 1];
    // Running sums turn the counts into start offsets: rows with 2, 0 and 3 cells give {0,2,2,5}.
    // Filling the buckets moves each start to the end of its row, leaving {2,2,5,5}, which the
    // link loop below reads as stop marks.
    for (size_t r = 0; r < rows; ++r) row_start_[r + 1] += row_start_[r];
    const size_t cells = row_start_[rows];
    bucket_.resize(cells);
    for (size_t i = 0; i < cols; ++i)
        for (const auto& cell : this->columns_[col_perm_[i]])
            if (std::fabs(cell.value) > tolerance<T>::zero)
                bucket_[row_start_[row_pos_[cell.row]]++] = typename base::cell_type(i, cell.value);
    spare_.resize(cols);
    for (size_t i = 0; i < cols; ++i) {
        spare_[i].clear();
        spare_[i].reserve(this->columns_[col_perm_[i]].size());
    }
    // The row links come out of the same pass: a row's cells arrive by
    // increasing column.
    size_t e = 0, placed = 0;
    for (size_t r = 0; r < rows; ++r) {
        auto& links = this->mesh_[r];
        links.clear();
        links.reserve(row_start_[r] - e);
        for (const size_t stop = row_start_[r]; e < stop; ++e) {
            // In bucket_ the row field holds the new column number, not a row.
            auto& col = spare_[bucket_[e].row];
            // Cells of one row come in a row: a second one for the same
            // (row, column) can only follow the first.
            if (!col.empty() && col.back().row == r) {
                const num_string old_text = lp::value_to_string(static_cast<double>(col.back().value), "%g");
                const num_string new_text = lp::value_to_string(static_cast<double>(bucket_[e].value), "%g");
                log_core_at(logs::error, apply_reordering_origin, __LINE__,
                            "Loading: cell[%zd, %zd] is duplicated: value %s is replaced by %s", r,
                            static_cast<size_t>(bucket_[e].row), old_text, new_text);
                col.back().value = bucket_[e].value;
                continue;
            }
            links.push_back(mesh_link{static_cast<uint32_t>(bucket_[e].row), static_cast<uint32_t>(col.size())});
            col.emplace_back(r, bucket_[e].value);
            ++placed;
        }
    }
    // The old columns land in spare_, where their buffers serve the next call.
    this->columns_.swap(spare_);
    this->mesh_stale_ = false;
    this->cell_count_ = placed;
    this->initial_cell_count_ = placed;
    this->zero_cell_count_ = 0;
    this->zero_count_threshold_ = base::default_zero_count_threshold;
    reordered_ = false;
    reset_permutations();
}

template <typename T>
bool reorder_sparse_matrix_t<T>::assign_columns(size_t rows, size_t cols, const size_t* start, const uint32_t* row,
                                                const T* value) {
    // init refuses a zero dimension with a logged error and returns false, so the matrix stays as
    // it was.
    if (rows == 0 || cols == 0) return this->init(0, rows, cols);
    // An unchanged shape reuses the column buffers. A new shape goes through init, which resets
    // the threshold, hence the save and restore around it.
    if (this->get_rows() != rows || this->get_cols() != cols) {
        const size_t threshold = this->get_zero_count_threshold();
        if (!this->init(start[cols], rows, cols)) return false;
        this->set_zero_count_threshold(threshold);
    }
    this->cell_count_ = 0;
    this->zero_cell_count_ = 0;
    for (size_t k = 0; k < cols; ++k) {
        auto& col = this->columns_[k];
        col.clear();
        // row[e] must be below rows, because the mesh rebuild uses it as an index into the row
        // lists.
        for (size_t e = start[k]; e < start[k + 1]; ++e) col.emplace_back(static_cast<size_t>(row[e]), value[e]);
        const auto by_row = [](const auto& x, const auto& y) { return x.row < y.row; };
        if (!std::is_sorted(col.begin(), col.end(), by_row)) std::sort(col.begin(), col.end(), by_row);
        this->cell_count_ += col.size();
    }
    this->initial_cell_count_ = this->cell_count_;
    this->rebuild_mesh_from_column_data();
    reordered_ = false;
    reset_permutations();
    return true;
}

template class reorder_sparse_matrix_t<double>;

}  // namespace bh::math
