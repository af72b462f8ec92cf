/*
 * Keeps a sparse matrix as columns of cells sorted by row, plus a mesh that holds for each row the
 * links (column, position in that column) sorted by column. Values live in the columns alone, so a
 * row walk goes through the links to reach them. Whatever shifts cells inside a column must
 * therefore renumber the links of the shifted cells, or mark the mesh stale. Bulk work such as
 * load_cell and add_with touches just the columns, and rebuild_mesh_from_column_data then makes
 * the links in one pass. Deletion is lazy by default: a cell is zeroed and counted, and zero cells
 * are removed together once their count reaches a threshold.
 */
#include "math/sparse_matrix.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/message_ring.h"
#include "base/lp_number_text.h"

namespace bh::math {

namespace {

// "bh::math::sparse_matrix_t<double>::op": the origin of a log entry (the
// compiler's own name of a template member does not carry the item type).
template <size_t N>
struct origin_text {
    // Zero filling terminates the text even when fewer characters than N are written, as happens
    // with "float", which is one shorter than the 6 places kept for the item name.
    char text[N] = {};
};

template <typename T, size_t M>
consteval auto matrix_origin(const char (&op)[M]) {
    constexpr char prefix[] = "bh::math::sparse_matrix_t<";
    constexpr const char* item = std::is_same_v<T, double> ? "double" : "float";
    origin_text<sizeof(prefix) + 6 + 3 + M> out{};
    size_t k = 0;
    for (size_t i = 0; prefix[i]; ++i) out.text[k++] = prefix[i];
    for (size_t i = 0; item[i]; ++i) out.text[k++] = item[i];
    out.text[k++] = '>';
    out.text[k++] = ':';
    out.text[k++] = ':';
    // The loop stops before the last element of op, its terminating zero; the zero filling of the
    // result supplies the end of the text.
    for (size_t i = 0; i + 1 < M; ++i) out.text[k++] = op[i];
    return out;
}

// The origin is built at compile time, once for each place of use, so logging costs no text
// assembly. The macro needs T in scope, and __LINE__ gives the line where the macro is used.
#define SPARSE_MATRIX_ERROR(op, ...)                                                    \
    do {                                                                                \
        static constexpr auto origin_ = matrix_origin<T>(op);                           \
        ::bh::math::log_core_at(::bh::logs::error, origin_.text, __LINE__, __VA_ARGS__); \
    } while (0)

// Cells reserved per column at most when a matrix is set up.
constexpr size_t max_reserved_per_column = 32;

// Columns (or rows) ahead whose cells a walk asks the cache for.
constexpr size_t prefetch_distance = 16;

// Asks for the first cache lines of a cell vector.
template <typename V>
inline void prefetch_cells(const V& v) noexcept {
    // One request goes out per 64 bytes, up to four. A vector of 100 bytes is asked for at offsets
    // 0 and 64; an empty one makes no request, so its data pointer is not used.
    const char* p = reinterpret_cast<const char*>(v.data());
    const size_t bytes = v.size() * sizeof(typename V::value_type);
    for (size_t off = 0; off < bytes && off < 256; off += 64) __builtin_prefetch(p + off);
}

// This power of two is exact as a double, while the largest 64-bit integer, one less, is not. That
// is why the upper bound in the test below is exclusive.
constexpr double two_pow_63 = 9223372036854775808.0;

// A value printed as an integer: no fraction and within the 64-bit range (a
// larger whole value has no 64-bit integer and would print a wrong number).
inline bool prints_as_integer(double v) noexcept {
    // NaN and the infinities fail the first comparison, since subtracting them gives NaN, and so
    // they are printed through the fractional format.
    return v - std::trunc(v) == 0.0 && v >= -two_pow_63 && v < two_pow_63;
}

// Appends a formatted text cut to 194 characters.
template <typename... Args>
void append_formatted(std::string& out, format_string<Args...> format, const Args&... args) {
    // The length is capped at us_string::max_size() before it is used, so append stays inside the
    // buffer however long the formatted text would have been. A result of zero or less appends
    // nothing.
    char buffer[us_string::max_size() + 1];
    const int n = format_bounded(buffer, sizeof buffer, format, args...);
    if (n > 0) out.append(buffer, std::min<size_t>(static_cast<size_t>(n), us_string::max_size()));
}

}  // namespace

// ============================================================================
// Storage
// ============================================================================

template <typename T>
sparse_matrix_t<T>::sparse_matrix_t(sparse_matrix_t&& other) noexcept
    : cell_count_(other.cell_count_),
      initial_cell_count_(other.initial_cell_count_),
      zero_cell_count_(other.zero_cell_count_),
      zero_count_threshold_(other.zero_count_threshold_),
      columns_(std::move(other.columns_)),
      mesh_(std::move(other.mesh_)),
      mesh_stale_(other.mesh_stale_) {
    // The counters were copied, not moved, so the source has to be reset or it would claim cells
    // it no longer holds. It ends as an empty matrix without rows or columns that can be set up
    // again with init.
    other.destroy();
}

template <typename T>
sparse_matrix_t<T>& sparse_matrix_t<T>::operator=(sparse_matrix_t&& other) noexcept {
    // Without this test a self-move would run into destroy() below and lose the cells.
    if (&other == this) return *this;
    cell_count_ = other.cell_count_;
    initial_cell_count_ = other.initial_cell_count_;
    zero_cell_count_ = other.zero_cell_count_;
    zero_count_threshold_ = other.zero_count_threshold_;
    columns_ = std::move(other.columns_);
    mesh_ = std::move(other.mesh_);
    mesh_stale_ = other.mesh_stale_;
    other.destroy();
    return *this;
}

template <typename T>
bool sparse_matrix_t<T>::init(size_t initial_cell_count, size_t rows, size_t cols) {
    // A refusal comes before any change, so the former contents stay in place. rectangular_product
    // and create_identity call clear() in that case for this reason.
    if (rows == 0 || cols == 0) {
        SPARSE_MATRIX_ERROR("init", "Amount of rows (%zd) or columns (%zd) is zero.", rows, cols);
        return false;
    }
    cell_count_ = 0;
    zero_cell_count_ = 0;
    zero_count_threshold_ = default_zero_count_threshold;
    initial_cell_count_ = initial_cell_count;
    // Swapping with a temporary gives the memory back, which clear() on the vector would not do.
    // It also leaves the resize calls below with nothing to unlink.
    std::vector<column_type>().swap(columns_);
    std::vector<link_row_type>().swap(mesh_);
    mesh_stale_ = false;
    resize_columns(cols);
    resize_rows(rows);
    // Room for the declared cells, spread evenly and allocated in column
    // order, so that a bulk load seldom moves a column and a column walk
    // reads memory in sequence. The count is only a hint: a few cells per
    // column at most.
    const size_t per_column = std::min({initial_cell_count / cols, rows, max_reserved_per_column});
    // With 50 rows and 10 columns, 25 declared cells reserve 2 per column, while 1000 cells would
    // give 100 and are cut to 32. Fewer cells than columns gives 0 and no reservation.
    if (per_column)
        for (column_type& c : columns_) c.reserve(per_column);
    return true;
}

// The shape, the buffers and the zero threshold survive, so the matrix can be filled again at
// once. With no cells left the empty mesh is accurate, hence the stale mark goes too.
template <typename T>
void sparse_matrix_t<T>::clear() noexcept {
    cell_count_ = 0;
    initial_cell_count_ = 0;
    zero_cell_count_ = 0;
    for (column_type& c : columns_) c.clear();
    for (link_row_type& r : mesh_) r.clear();
    mesh_stale_ = false;
}

// In contrast to clear(), the shape goes to 0 by 0, memory is released including the scratch
// lists, and the threshold returns to its default.
template <typename T>
void sparse_matrix_t<T>::destroy() noexcept {
    std::vector<column_type>().swap(columns_);
    std::vector<link_row_type>().swap(mesh_);
    scratch_ = scratch_lists();
    cell_count_ = 0;
    initial_cell_count_ = 0;
    zero_cell_count_ = 0;
    zero_count_threshold_ = default_zero_count_threshold;
    mesh_stale_ = false;
}

template <typename T>
void sparse_matrix_t<T>::assign_from(const sparse_matrix_t& other) {
    if (&other == this) return;
    cell_count_ = other.cell_count_;
    initial_cell_count_ = other.initial_cell_count_;
    zero_cell_count_ = other.zero_cell_count_;
    zero_count_threshold_ = other.zero_count_threshold_;
    // Columns and mesh are copied together with the stale mark, so links that were out of date in
    // other are known to be so here as well. The scratch lists are working room and are not
    // copied.
    columns_ = other.columns_;
    mesh_ = other.mesh_;
    mesh_stale_ = other.mesh_stale_;
}

template <typename T>
void sparse_matrix_t<T>::resize_rows(size_t n) {
    // Shrinking finds the doomed cells through their links, so the links must be current first.
    // Growing just adds empty rows and can leave a stale mesh as it is.
    if (n < mesh_.size()) sync_mesh();
    for (size_t r = n; r < mesh_.size(); ++r) {
        for (const mesh_link& l : mesh_[r]) {
            column_type& c = columns_[l.col];
            c.erase(c.begin() + l.pos);
            --cell_count_;
            // Later cells of the column have moved up by one. For a column with rows 1, 4 and 6
            // cut to four rows, removing row 4 moves the cell of row 6 from position 2 to 1, and
            // its link must say so before row 6 is handled. The links being walked do not change,
            // as the shifted cells belong to later rows.
            relink_from(l.col, l.pos);
        }
        mesh_[r].clear();
    }
    mesh_.resize(n);
}

template <typename T>
void sparse_matrix_t<T>::resize_columns(size_t n) {
    if (n < columns_.size()) sync_mesh();
    for (size_t c = n; c < columns_.size(); ++c) {
        // A dropped column disappears whole, so its links are removed but no position in another
        // column changes.
        for (const cell_type& x : columns_[c]) erase_link(x.row, c);
        cell_count_ -= columns_[c].size();
        columns_[c].clear();
    }
    columns_.resize(n);
}

template <typename T>
bool sparse_matrix_t<T>::is_empty(bool quick) const noexcept {
    // The quick answer trusts the counter. The full answer also looks into both structures, so a
    // cell or link that the counter missed makes the matrix non-empty. Zeroed cells awaiting
    // removal count as cells in both.
    if (quick) return cell_count_ == 0 || mesh_.empty() || columns_.empty();
    if (cell_count_ != 0) return false;
    for (const link_row_type& r : mesh_)
        if (!r.empty()) return false;
    for (const column_type& c : columns_)
        if (!c.empty()) return false;
    return true;
}

// The links are counted as they stand: after load_cell this sum lags behind the columns until the
// mesh is rebuilt.
template <typename T>
size_t sparse_matrix_t<T>::calc_cell_count_by_rows() const noexcept {
    size_t n = 0;
    for (const link_row_type& r : mesh_) n += r.size();
    return n;
}

template <typename T>
size_t sparse_matrix_t<T>::calc_cell_count_by_columns() const noexcept {
    size_t n = 0;
    for (const column_type& c : columns_) n += c.size();
    return n;
}

// The walk ends at the first cell that fails, and a matrix without cells passes.
template <typename T>
bool sparse_matrix_t<T>::are_all_cells_integers() const noexcept {
    for (const column_type& c : columns_)
        for (const cell_type& x : c)
            if (!is_near_integer(x.value)) return false;
    return true;
}

// The current count must also equal the initial one. If init declared 5 cells and load_cell took 4
// because one was near zero, the check fails; so does a stale mesh whose link total differs.
template <typename T>
bool sparse_matrix_t<T>::check_cell_counters() const noexcept {
    const size_t by_rows = calc_cell_count_by_rows();
    const size_t by_cols = calc_cell_count_by_columns();
    return cell_count_ == initial_cell_count_ && cell_count_ == by_rows && cell_count_ == by_cols &&
           by_rows == by_cols;
}

// --- links --------------------------------------------------------------------------

template <typename T>
mesh_link* sparse_matrix_t<T>::find_link(size_t row, size_t col) noexcept {
    // The search relies on the links being sorted by column. The returned pointer goes into the
    // row's list, so it must not be kept across an insertion or removal in that row; null means
    // there is no link to this column.
    link_row_type& links = mesh_[row];
    auto it = lower_col(links, col);
    return (it != links.end() && it->col == static_cast<uint32_t>(col)) ? &*it : nullptr;
}

// Removes the link alone. Taking the cell out of the column and renumbering the cells behind it is
// up to the caller.
template <typename T>
bool sparse_matrix_t<T>::erase_link(size_t row, size_t col) noexcept {
    link_row_type& links = mesh_[row];
    auto it = lower_col(links, col);
    if (it == links.end() || it->col != static_cast<uint32_t>(col)) return false;
    links.erase(it);
    return true;
}

// Each cell from this index on costs one search in its row, so a change near the top of a long
// column is the expensive case. After an insertion at index 1 of a three-cell column, the cells
// now at 2 and 3 get these numbers in their links.
template <typename T>
void sparse_matrix_t<T>::relink_from(size_t col, size_t from) noexcept {
    const column_type& c = columns_[col];
    for (size_t k = from; k < c.size(); ++k)
        if (mesh_link* l = find_link(c[k].row, col)) l->pos = static_cast<uint32_t>(k);
}

template <typename T>
void sparse_matrix_t<T>::insert_mesh_link(size_t row, size_t col, size_t pos) {
    link_row_type& links = mesh_[row];
    const mesh_link link{static_cast<uint32_t>(col), static_cast<uint32_t>(pos)};
    // Links mostly cheap to place are those arriving by ascending column, which go to the end
    // without a search. The row must not have a link to this column yet, since none is looked for
    // and a second one would be stored.
    if (links.empty() || links.back().col < link.col) links.push_back(link);
    else links.insert(lower_col(links, col), link);
}

// --- single cells ---------------------------------------------------------------------

template <typename T>
bool sparse_matrix_t<T>::set_column_cell(size_t row, size_t col, const T& value, size_t& pos) {
    // True means that a cell was added at pos and has no link yet: the caller must follow with
    // insert_mesh_link. False means that an existing cell took the value or that nothing was
    // stored.
    sync_mesh();
    pos = 0;
    column_type& c = columns_[col];
    auto it = lower_row(c, row);
    if (it != c.end() && it->row == row) {
        // A cell made exactly 0 other than by delete_cell (a product that
        // underflowed) was never counted: the counter does not wrap below 0.
        if (it->value == T(0) && value != T(0) && zero_cell_count_ > 0) --zero_cell_count_;
        it->value = value;
        pos = static_cast<size_t>(it - c.begin());
        return false;
    }
    // An absent cell already reads as zero, so a near zero value is not stored and pos stays 0.
    if (is_near_zero(value)) return false;
    pos = static_cast<size_t>(it - c.begin());
    const cell_type cell(row, value);
    if (it == c.end()) {
        c.push_back(cell);
    } else {
        c.insert(it, cell);
        // Cells behind the new one moved by one place. The new cell itself is skipped here because
        // its link is still to be made by the caller.
        relink_from(col, pos + 1);
    }
    ++cell_count_;
    return true;
}

// The result is false in one case: a near zero value that found a cell to delete. Without grow,
// row and col must already lie inside the matrix, because the column is indexed directly.
template <typename T>
bool sparse_matrix_t<T>::set_cell_value(size_t row, size_t col, const T& value, bool grow) {
    if (grow) {
        update_column_count(col + 1);
        update_row_count(row + 1);
    }
    sync_mesh();
    if (is_near_zero(value)) return !delete_cell(row, col);
    size_t pos = 0;
    if (set_column_cell(row, col, value, pos)) insert_mesh_link(row, col, pos);
    return true;
}

// An existing cell is needed; an absent one gives false. The product is taken out of the cell
// before set_cell_value runs, as that call can remove the cell. A near zero product deletes it and
// gives false as well.
template <typename T>
bool sparse_matrix_t<T>::mul_cell_value(size_t row, size_t col, const T& factor) {
    const column_type& c = columns_[col];
    auto it = lower_row(c, row);
    if (it == c.end() || it->row != row) return false;
    const T product = it->value * factor;
    return set_cell_value(row, col, product, true);
}

template <typename T>
bool sparse_matrix_t<T>::load_cell(size_t row, size_t col, const T& value) {
    // Near zero input is dropped; the false result tells that no cell was added.
    if (is_near_zero(value)) return false;
    column_type& c = columns_[col];
    // Cells that arrive in row order are appended at once.
    if (c.empty() || c.back().row < row) {
        c.emplace_back(row, value);
        ++cell_count_;
        mesh_stale_ = true;
        return true;
    }
    // The column is not empty here and its last row is not below the wanted one, so the search
    // finds a cell and the result can be read without an end test.
    auto it = lower_row(c, row);
    if (it->row == row) {
        const num_string old_text = lp::value_to_string(static_cast<double>(it->value), "%g");
        const num_string new_text = lp::value_to_string(static_cast<double>(value), "%g");
        SPARSE_MATRIX_ERROR("load_cell", "Loading: cell[%zd, %zd] is duplicated: value %s is replaced by %s", row,
                            col, old_text, new_text);
        // The cell keeps its position, so a replaced value does not make the mesh stale.
        it->value = value;
        return false;
    }
    c.insert(it, cell_type(row, value));
    ++cell_count_;
    mesh_stale_ = true;
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::rebuild_mesh_from_column_data() {
    // Count the links of every row first: rows that must grow get their
    // exact room, allocated in row order, so a later row walk reads memory
    // in sequence.
    std::vector<size_t> counts(mesh_.size(), 0);
    for (const column_type& col : columns_)
        for (const cell_type& x : col) ++counts[x.row];
    // A reservation that fails leaves the mesh stale, to be built again.
    mesh_stale_ = true;
    for (size_t r = 0; r < mesh_.size(); ++r) {
        link_row_type& links = mesh_[r];
        links.clear();
        links.reserve(counts[r]);
    }
    // Taking the columns in ascending order lets each row receive its links already sorted by
    // column, so no sort is needed. Every cell's row must be below the number of rows, as it is
    // used as an index here and in the count above.
    for (size_t c = 0; c < columns_.size(); ++c) {
        const column_type& col = columns_[c];
        for (size_t p = 0; p < col.size(); ++p)
            mesh_[col[p].row].push_back(mesh_link{static_cast<uint32_t>(c), static_cast<uint32_t>(p)});
    }
    mesh_stale_ = false;
    // False means just that the matrix has no rows; a matrix with rows and no cells gives true.
    return !mesh_.empty();
}

// --- lazy deletion ----------------------------------------------------------------------

template <typename T>
bool sparse_matrix_t<T>::delete_cell(size_t row, size_t col) {
    // A threshold of 0 turns lazy deletion off. Otherwise the cell stays in place with value 0, so
    // no position or link changes. With a threshold of 3, the first two deletions just zero their
    // cells and the third removes the three together.
    if (zero_count_threshold_ == 0) return delete_cell_now(row, col);
    column_type& c = columns_[col];
    auto it = lower_row(c, row);
    if (it == c.end() || it->row != row) return false;
    // A cell that is already 0 was dealt with before and must not be counted twice.
    if (it->value != T(0)) {
        it->value = T(0);
        ++zero_cell_count_;
    }
    // The purge moves cells, so iterators and positions taken before the call no longer hold.
    if (zero_cell_count_ >= zero_count_threshold_) delete_zero_cells();
    return true;
}

// The counters are unsigned, so a decrement at 0 would wrap to a huge number; it is logged and
// left out instead. The log names delete_cell_now as the origin also when add_with is the caller.
template <typename T>
void sparse_matrix_t<T>::count_erased_cell(bool was_zero) noexcept {
    if (cell_count_ == 0) SPARSE_MATRIX_ERROR("delete_cell_now", "Cell deletion: cell counter(%zd) is invalid! ", cell_count_);
    else --cell_count_;
    if (was_zero) {
        if (zero_cell_count_ == 0)
            SPARSE_MATRIX_ERROR("delete_cell_now", "Cell deletion: zero cell counter(%zd) is invalid!", zero_cell_count_);
        else --zero_cell_count_;
    }
}

template <typename T>
bool sparse_matrix_t<T>::delete_cell_now(size_t row, size_t col) {
    sync_mesh();
    column_type& c = columns_[col];
    auto it = lower_row(c, row);
    if (it == c.end() || it->row != row) return false;
    // The value and the position have to be read before the erase, which invalidates the iterator.
    const bool was_zero = is_near_zero(it->value);
    const size_t pos = static_cast<size_t>(it - c.begin());
    c.erase(it);
    count_erased_cell(was_zero);
    erase_link(row, col);
    // Renumbering starts at pos itself, because the next cell has moved into the place of the
    // erased one.
    relink_from(col, pos);
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::check_for_excess_zeros() {
    // With a threshold of 0 this test does not hold for any count, so each call purges and returns
    // true.
    if (zero_cell_count_ < zero_count_threshold_) return false;
    delete_zero_cells();
    return true;
}

// Compacts each column in place, r reading and w writing. A column with values 5, 0, 7 loses the
// link of its second cell, and the third moves from position 2 to 1 with its link changed to
// match. Values that are merely near zero are removed along with exact zeros. The result is always
// true, whether or not a cell was removed.
template <typename T>
bool sparse_matrix_t<T>::delete_zero_cells() {
    sync_mesh();
    for (size_t c = 0; c < columns_.size(); ++c) {
        column_type& col = columns_[c];
        size_t w = 0;
        for (size_t r = 0; r < col.size(); ++r) {
            const cell_type cell = col[r];
            if (is_near_zero(cell.value)) {
                erase_link(cell.row, c);
                if (cell_count_ > 0) --cell_count_;
                continue;
            }
            if (w != r) {
                col[w] = cell;
                if (mesh_link* l = find_link(cell.row, c)) l->pos = static_cast<uint32_t>(w);
            }
            ++w;
        }
        col.resize(w);
    }
    zero_cell_count_ = 0;
    return true;
}

// Touches the columns alone: removed cells keep their links and shifted ones their old positions.
// The caller must have the mesh marked stale and rebuild it afterwards, as add_with does.
template <typename T>
void sparse_matrix_t<T>::purge_zero_cells_in_columns() noexcept {
    for (column_type& col : columns_) {
        auto end = std::remove_if(col.begin(), col.end(), [](const cell_type& x) { return is_near_zero(x.value); });
        const size_t removed = static_cast<size_t>(col.end() - end);
        col.erase(end, col.end());
        cell_count_ = cell_count_ >= removed ? cell_count_ - removed : 0;
    }
    zero_cell_count_ = 0;
}

template <typename T>
void sparse_matrix_t<T>::replace_column(size_t col, const column_type& cells) {
    // Old and new cells are walked together by row so that just the links that differ are touched.
    // The new cells must be sorted by row, without repeats. Going from rows {1,3} to {1,2}, row 1
    // keeps its link, row 2 gets one with position 1 and row 3 loses its own.
    sync_mesh();
    const column_type& old = columns_[col];
    size_t i = 0, j = 0;
    while (i < old.size() || j < cells.size()) {
        // SIZE_MAX stands for a used-up list: it is larger than a real row, so the other list is
        // taken to its end.
        const size_t ro = i < old.size() ? old[i].row : SIZE_MAX;
        const size_t rn = j < cells.size() ? cells[j].row : SIZE_MAX;
        if (ro == rn) {
            // A cell that keeps its index keeps its link.
            if (i != j)
                if (mesh_link* l = find_link(rn, col)) l->pos = static_cast<uint32_t>(j);
            ++i;
            ++j;
        } else if (ro < rn) {
            erase_link(ro, col);
            ++i;
        } else {
            insert_mesh_link(rn, col, j);
            ++j;
        }
    }
    // The count is corrected before the assignment because old refers to the column about to be
    // overwritten. Passing the column itself as cells is allowed: the walk then finds no
    // difference and the copy is skipped.
    cell_count_ = cell_count_ - old.size() + cells.size();
    if (&old != &cells) columns_[col] = cells;
}

// ============================================================================
// Whole rows and columns
// ============================================================================

template <typename T>
bool sparse_matrix_t<T>::get_row_data(size_t row, dense_type& dense) const {
    if (row >= mesh_.size()) return false;
    // The row walk visits stored cells only, so the other items must be zero beforehand.
    dense.assign(columns_.size(), T(0));
    T* d = dense.get_data();
    // A const method cannot rebuild the mesh, so the row is read through for_each_row_cell, which
    // dot_by_row also uses when the links are stale.
    for_each_row_cell(row, [d](size_t c, const T& v) { d[c] = v; });
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::get_row_sp_data(size_t row, sparse_type& out) const {
    // An index out of range returns before out is cleared, so its former contents remain.
    if (row >= mesh_.size()) return false;
    out.clear(false);
    out.set_full_size(columns_.size());
    out.reserve_cells(get_nonzero_cell_count_in_row(row));
    for_each_row_cell(row, [&out](size_t c, const T& v) { out.set_cell(c, v, true); });
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::get_column_data(size_t col, dense_type& dense) const {
    if (col >= columns_.size()) return false;
    // Reads the column directly, so the state of the mesh does not matter here.
    dense.assign(mesh_.size(), T(0));
    T* d = dense.get_data();
    for (const cell_type& x : columns_[col]) d[x.row] = x.value;
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::get_column_sp_data(size_t col, sparse_type& out) const {
    if (col >= columns_.size()) return false;
    const column_type& c = columns_[col];
    out.clear(false);
    out.set_full_size(mesh_.size());
    out.reserve_cells(c.size());
    for (const cell_type& x : c) out.set_cell(x.row, x.value, true);
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::set_column_data(size_t col, const dense_type& dense) {
    if (dense.size() != mesh_.size()) {
        SPARSE_MATRIX_ERROR("set_column_data", "Input column data size(%zd) != rows (%zd)", dense.size(),
                            mesh_.size());
        return false;
    }
    sync_mesh();
    // clear_column checks the column index and logs a bad one, which ends the call before a cell
    // is written.
    if (!clear_column(col)) return false;
    column_type& c = columns_[col];
    const T* d = dense.get_data();
    for (size_t i = 0; i < dense.size(); ++i) {
        if (is_near_zero(d[i])) continue;
        // The dense vector is read by ascending row into an emptied column, so appending keeps the
        // cells sorted and the new position is the last index.
        c.emplace_back(i, d[i]);
        ++cell_count_;
        insert_mesh_link(i, col, c.size() - 1);
    }
    return true;
}

template <typename T>
size_t sparse_matrix_t<T>::add_new_column(const sparse_type& v) {
    // SIZE_MAX tells that no column was added, since a valid column number is never that large.
    if (v.get_cell_count() == 0 || v.get_full_size() == 0) return SIZE_MAX;
    const size_t col = columns_.size();
    columns_.emplace_back();
    columns_.back().reserve(v.get_cell_count());
    for (const auto& x : v.get_cells()) {
        update_row_count(x.idx + 1);
        // Near zero items are not stored. The deletion matters if an earlier item with the same
        // index has put a cell there; with no such cell it does nothing.
        if (is_near_zero(x.value)) {
            delete_cell(x.idx, col);
            continue;
        }
        size_t pos = 0;
        if (set_column_cell(x.idx, col, x.value, pos)) insert_mesh_link(x.idx, col, pos);
    }
    return col;
}

template <typename T>
size_t sparse_matrix_t<T>::add_new_row(const sparse_type& v) {
    if (v.get_cell_count() == 0 || v.get_full_size() == 0) return SIZE_MAX;
    // A row that could not take every cell is refused whole.
    for (const auto& x : v.get_cells())
        if (is_near_zero(x.value) || x.idx >= columns_.size()) return SIZE_MAX;
    // The new row number is higher than those of the present cells, so each cell can be appended
    // to its column without breaking the row order or moving another cell. The links are appended
    // in the order of v's cells, which must therefore run by ascending idx.
    const size_t row = mesh_.size();
    mesh_.emplace_back();
    link_row_type& links = mesh_.back();
    links.reserve(v.get_cell_count());
    for (const auto& x : v.get_cells()) {
        column_type& c = columns_[x.idx];
        c.emplace_back(row, x.value);
        ++cell_count_;
        links.push_back(mesh_link{static_cast<uint32_t>(x.idx), static_cast<uint32_t>(c.size() - 1)});
    }
    return row;
}

template <typename T>
bool sparse_matrix_t<T>::clear_column(size_t col) {
    if (col >= columns_.size()) {
        SPARSE_MATRIX_ERROR("clear_column", "Unable to clear column <%zd> because number of columns = %zd", col,
                            columns_.size());
        return false;
    }
    sync_mesh();
    column_type& c = columns_[col];
    // The size is taken off before the column is emptied, and the links go before it too, because
    // the cells are what tells which rows hold them.
    cell_count_ -= c.size();
    for (const cell_type& x : c) erase_link(x.row, col);
    c.clear();
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::delete_column(size_t col) {
    if (col >= columns_.size()) {
        SPARSE_MATRIX_ERROR("delete_column", "Unable to delete column <%zd> because number of columns = %zd", col,
                            columns_.size());
        return false;
    }
    // Clearing first removes the links to this column; what remains with a higher number just
    // needs to be lowered by one.
    clear_column(col);
    columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(col));
    const uint32_t c32 = static_cast<uint32_t>(col);
    // Links to columns 1, 3 and 4 become 1, 2 and 3 when column 2 goes. The order in the row holds
    // and the positions stay right, as the cells inside the other columns did not move.
    for (link_row_type& links : mesh_)
        for (auto it = lower_col(links, col); it != links.end(); ++it)
            if (it->col > c32) --it->col;
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::clear_row(size_t row) {
    if (row >= mesh_.size()) {
        SPARSE_MATRIX_ERROR("clear_row", "Unable to clear row <%zd> because number of rows = %zd", row,
                            mesh_.size());
        return false;
    }
    sync_mesh();
    link_row_type& links = mesh_[row];
    // Renumbering a column after the erase touches links of later rows, not the list being walked,
    // which is emptied after the loop.
    for (const mesh_link& l : links) {
        column_type& c = columns_[l.col];
        c.erase(c.begin() + l.pos);
        --cell_count_;
        relink_from(l.col, l.pos);
    }
    links.clear();
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::delete_row(size_t row) {
    if (row >= mesh_.size()) {
        SPARSE_MATRIX_ERROR("delete_row", "Unable to delete row <%zd> because number of rows = %zd", row,
                            mesh_.size());
        return false;
    }
    // With the row's cells gone, lower_row below starts at the first cell of a later row, so no
    // cell of the deleted row gets renumbered.
    clear_row(row);
    mesh_.erase(mesh_.begin() + static_cast<std::ptrdiff_t>(row));
    // Cells carry their row number, so those after the deleted row must go down by one: rows 1, 3,
    // 4 become 1, 2, 3 when row 2 goes.
    for (column_type& c : columns_)
        for (auto it = lower_row(c, row); it != c.end(); ++it) --it->row;
    rebuild_mesh_from_column_data();
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::swap_rows(size_t a, size_t b) {
    if (a >= mesh_.size() || b >= mesh_.size()) {
        SPARSE_MATRIX_ERROR("swap_rows", "Unable to swap rows: <%zd> and <%zd>", a, b);
        return false;
    }
    if (a == b) return true;
    sync_mesh();
    // With lo below hi the direction is known: a cell leaving row lo moves down its column and one
    // leaving row hi moves up.
    const size_t lo = std::min(a, b);
    const size_t hi = std::max(a, b);
    // The new link lists; their buffers are traded with the rows' old ones.
    link_row_type& new_lo = scratch_.lo;
    link_row_type& new_hi = scratch_.hi;
    new_lo.clear();
    new_hi.clear();
    const link_row_type& lo_links = mesh_[lo];
    const link_row_type& hi_links = mesh_[hi];
    // Row lo gets a link for every cell of row hi and the reverse: the room
    // is taken before the first cell moves.
    new_lo.reserve(hi_links.size());
    new_hi.reserve(lo_links.size());
    size_t i = 0, j = 0;
    while (i < lo_links.size() || j < hi_links.size()) {
        // UINT64_MAX marks a used-up list; 32-bit column numbers cannot reach it.
        const uint64_t cl = i < lo_links.size() ? lo_links[i].col : UINT64_MAX;
        const uint64_t ch = j < hi_links.size() ? hi_links[j].col : UINT64_MAX;
        // Both rows have a cell in this column, so swapping the values is enough. The cells keep
        // their rows and positions, and each row's link keeps its position too.
        if (cl == ch) {
            const uint32_t f = lo_links[i].pos;
            const uint32_t g = hi_links[j].pos;
            column_type& c = columns_[cl];
            std::swap(c[f].value, c[g].value);
            new_lo.push_back(mesh_link{static_cast<uint32_t>(cl), f});
            new_hi.push_back(mesh_link{static_cast<uint32_t>(ch), g});
            ++i;
            ++j;
        } else if (cl < ch) {
            // Only row lo has a cell here: it becomes row hi and moves down
            // past the cells of the rows between.
            column_type& c = columns_[cl];
            size_t k = lo_links[i].pos;
            cell_type moved = c[k];
            moved.row = hi;
            // Swapping rows 1 and 6 in a column with rows 1, 3, 4 moves 3 and 4 to positions 0 and
            // 1 and puts the cell, now row 6, at position 2. The cells passed lie strictly between
            // lo and hi, so the two link lists being read are not altered.
            while (k + 1 < c.size() && c[k + 1].row < hi) {
                c[k] = c[k + 1];
                if (mesh_link* l = find_link(c[k].row, cl)) l->pos = static_cast<uint32_t>(k);
                ++k;
            }
            c[k] = moved;
            new_hi.push_back(mesh_link{static_cast<uint32_t>(cl), static_cast<uint32_t>(k)});
            ++i;
        } else {
            // Only row hi has a cell here: it becomes row lo and moves up.
            column_type& c = columns_[ch];
            size_t k = hi_links[j].pos;
            cell_type moved = c[k];
            moved.row = lo;
            // The mirror case: cells of the rows between go down one place each, and their links
            // follow, until the row above is lo or earlier.
            while (k > 0 && c[k - 1].row > lo) {
                c[k] = c[k - 1];
                if (mesh_link* l = find_link(c[k].row, ch)) l->pos = static_cast<uint32_t>(k);
                --k;
            }
            c[k] = moved;
            new_lo.push_back(mesh_link{static_cast<uint32_t>(ch), static_cast<uint32_t>(k)});
            ++j;
        }
    }
    // The new lists are put in place after the loop because the old ones are read until then. They
    // were filled by ascending column, so they are sorted already.
    mesh_[lo].swap(new_lo);
    mesh_[hi].swap(new_hi);
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::swap_cols(size_t a, size_t b) {
    if (a >= columns_.size() || b >= columns_.size()) {
        SPARSE_MATRIX_ERROR("swap_cols", "Unable to swap columns: <%zd> and <%zd>", a, b);
        return false;
    }
    if (a == b) return true;
    sync_mesh();
    const size_t lo = std::min(a, b);
    const size_t hi = std::max(a, b);
    const uint32_t lo32 = static_cast<uint32_t>(lo);
    const uint32_t hi32 = static_cast<uint32_t>(hi);
    // The cells need no work of their own: the two column vectors are exchanged whole at the end.
    // What takes effort is the links, which must be renamed and moved to keep each row sorted by
    // column.
    const column_type& ca = columns_[lo];
    const column_type& cb = columns_[hi];
    size_t i = 0, j = 0;
    // Rows with a cell in either column, each once, in ascending order.
    while (i < ca.size() || j < cb.size()) {
        const size_t ra = i < ca.size() ? ca[i].row : SIZE_MAX;
        const size_t rb = j < cb.size() ? cb[j].row : SIZE_MAX;
        const size_t r = std::min(ra, rb);
        link_row_type& links = mesh_[r];
        // The row has links to both columns. Each link stays where it is and takes the other's
        // position, since the cells behind the two column numbers trade places.
        if (ra == rb) {
            mesh_link* la = find_link(r, lo);
            mesh_link* lb = find_link(r, hi);
            std::swap(la->pos, lb->pos);
            ++i;
            ++j;
        } else if (ra < rb) {
            // The link to lo now points to column hi: move it right.
            size_t k = static_cast<size_t>(lower_col(links, lo) - links.begin());
            const uint32_t pos = links[k].pos;
            // The links between the two columns move left to close the gap. Swapping columns 2 and
            // 9 turns a row with links to 2, 5, 7 into 5, 7, 9.
            while (k + 1 < links.size() && links[k + 1].col < hi32) {
                links[k] = links[k + 1];
                ++k;
            }
            // The position is carried over unchanged, because the cell keeps its index inside the
            // column that changes its number.
            links[k] = mesh_link{hi32, pos};
            ++i;
        } else {
            // The link to hi now points to column lo: move it left.
            size_t k = static_cast<size_t>(lower_col(links, hi) - links.begin());
            const uint32_t pos = links[k].pos;
            while (k > 0 && links[k - 1].col > lo32) {
                links[k] = links[k - 1];
                --k;
            }
            links[k] = mesh_link{lo32, pos};
            ++j;
        }
    }
    columns_[lo].swap(columns_[hi]);
    return true;
}

// ============================================================================
// Products, checks and text
// ============================================================================

template <typename T>
bool sparse_matrix_t<T>::mult(dense_type& result, const dense_type& x) const {
    // An empty operand gives false without a log entry and leaves result as it was, so the caller
    // must look at the return value before using it.
    if (mesh_.empty() || columns_.empty() || cell_count_ == 0 || x.is_empty()) return false;
    if (x.size() != columns_.size()) {
        SPARSE_MATRIX_ERROR("mult", "Matrix multiplication {res = A*b}: A.cols(%zd) != b.size(%zd)", columns_.size(),
                            x.size());
        return false;
    }
    // result is zeroed before x is read, so sharing one vector would destroy the input.
    if (&result == &x) {
        SPARSE_MATRIX_ERROR("mult", "Matrix multiplication {res = A*b}:  res == b");
        return false;
    }
    const size_t rows = mesh_.size();
    // The products are added up in place, so each row must start from zero; rows without cells
    // keep that zero.
    result.assign(rows, T(0));
    T* r = result.get_data();
    const T* xv = x.get_data();
    // Column by column: every row still receives its terms in ascending
    // column order, as a walk of its mesh row would add them, while the
    // cells are read in storage order.
    const size_t ncols = columns_.size();
    for (size_t j = 0; j < ncols; ++j) {
        const T xj = xv[j];
        for (const cell_type& c : columns_[j]) r[c.row] += c.value * xj;
    }
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::btran(dense_type& result, const dense_type& x) const {
    if (mesh_.empty() || columns_.empty() || cell_count_ == 0 || x.is_empty()) return false;
    if (x.size() != mesh_.size()) {
        SPARSE_MATRIX_ERROR("btran", "Matrix multiplication {res = b*A} error: A.rows(%zd) != b.size(%zd)",
                            mesh_.size(), x.size());
        return false;
    }
    if (&result == &x) {
        SPARSE_MATRIX_ERROR("btran", "Matrix multiplication {res = b*A} error:  res == b");
        return false;
    }
    const size_t cols = columns_.size();
    result.assign(cols, T(0));
    T* r = result.get_data();
    const T* xv = x.get_data();
    const column_type* columns = columns_.data();
    for (size_t j = 0; j < cols; ++j) {
        // The request goes out 16 columns ahead of the one being summed, and stops near the end
        // where no such column exists.
        if (j + prefetch_distance < cols) prefetch_cells(columns[j + prefetch_distance]);
        T s = T(0);
        // Each result item is the dot product of x with one column, so the links are not needed
        // and a stale mesh does no harm.
        for (const cell_type& c : columns[j]) s += xv[c.row] * c.value;
        r[j] = s;
    }
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::btran_ex1(dense_type& result, const dense_type& x, const T& tolerance) const {
    // In contrast to btran, a matrix without cells is accepted here and yields a zero result.
    if (x.size() != mesh_.size()) {
        SPARSE_MATRIX_ERROR("btran_ex1", "Btran sparse {res = b*A} error: A.rows(%zd) != b.size(%zd)", mesh_.size(),
                            x.size());
        return false;
    }
    if (&result == &x) {
        SPARSE_MATRIX_ERROR("btran_ex1", "Btran sparse {res = b*A} error:  res == b");
        return false;
    }
    // tolerance is a reference; the copy keeps it fixed even if it refers to an item of result,
    // which is zeroed next.
    const T tol = tolerance;
    result.assign(columns_.size(), T(0));
    T* r = result.get_data();
    const T* xv = x.get_data();
    const column_type* cols = columns_.data();
    // Only rows with |x[i]| <= tol are left out: a NaN entry takes part.
    if (mesh_stale_) {
        // Column by column: every entry still adds its terms by ascending row.
        for (size_t j = 0; j < columns_.size(); ++j)
            for (const cell_type& c : cols[j]) {
                const T xi = xv[c.row];
                if (!(tol >= std::fabs(xi))) r[j] = xi * c.value + r[j];
            }
        return true;
    }
    // With current links a negligible x[i] skips its whole row at once. For x = {0, 2, 0} and a
    // small positive tolerance, just the links of row 1 are followed.
    const size_t rows = mesh_.size();
    for (size_t i = 0; i < rows; ++i) {
        const T xi = xv[i];
        if (tol >= std::fabs(xi)) continue;
        for (const mesh_link& l : mesh_[i]) r[l.col] = xi * cols[l.col][l.pos].value + r[l.col];
    }
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::check_values(bool by_row, size_t row, size_t col, const dense_type& x) const {
    // Both indices are tested in either mode, so callers pass 0 for the one they do not use. These
    // refusals are silent; a vector that is too long is logged.
    if (mesh_.empty() || columns_.empty() || row >= mesh_.size() || col >= columns_.size() || x.is_empty())
        return false;
    if (by_row) {
        // A shorter vector is accepted and covers the leading part of the row. With 10 columns, 4
        // items pass and concern columns 0 to 3, while 12 are refused. Callers must stop at
        // x.size() themselves.
        if (x.size() <= columns_.size()) return true;
        SPARSE_MATRIX_ERROR("check_values",
                            "Opration in row [%zd] is invalid: A-columns(%zd) != or < row-vector size(%zd)", row,
                            columns_.size(), x.size());
        return false;
    }
    if (x.size() <= mesh_.size()) return true;
    SPARSE_MATRIX_ERROR("check_values",
                        "Operation in column [%zd] is invalid: A-rows(%zd) != or < column-vector size(%zd)", col,
                        mesh_.size(), x.size());
    return false;
}

template <typename T>
T sparse_matrix_t<T>::dot_by_row(size_t row, const dense_type& x) const {
    // A refused call returns 0, which cannot be told from a true product of 0.
    if (!check_values(true, row, 0, x)) return T(0);
    const size_t n = x.size();
    const T* xv = x.get_data();
    T s = T(0);
    if (mesh_stale_) {
        for_each_row_cell(row, [&](size_t c, const T& v) {
            if (c < n) s += v * xv[c];
        });
        return s;
    }
    for (const mesh_link& l : mesh_[row]) {
        // Links are sorted by column, so the first one beyond x ends the sum.
        if (l.col >= n) break;
        s += columns_[l.col][l.pos].value * xv[l.col];
    }
    return s;
}

template <typename T>
T sparse_matrix_t<T>::dot_by_column(size_t col, const dense_type& x) const {
    if (!check_values(false, 0, col, x)) return T(0);
    const size_t n = x.size();
    const T* xv = x.get_data();
    T s = T(0);
    for (const cell_type& c : columns_[col]) {
        // Cells are sorted by row, so the rest of the column lies beyond x as well.
        if (c.row >= n) break;
        s += xv[c.row] * c.value;
    }
    return s;
}

// --- element-wise with a dense vector --------------------------------------------------

template <typename T>
bool sparse_matrix_t<T>::mul_values_row(size_t row, const dense_type& x) {
    if (!check_values(true, row, 0, x)) return false;
    sync_mesh();
    const size_t n = x.size();
    for (const mesh_link& l : mesh_[row]) {
        // Cells in columns beyond the end of x keep their values.
        if (l.col >= n) break;
        T& v = columns_[l.col][l.pos].value;
        // The value is changed in place and the cell stays even if the product is 0; such a zero
        // is not added to zero_cell_count_.
        v = x[l.col] * v;
    }
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::div_values_row(size_t row, const dense_type& x) {
    if (!check_values(true, row, 0, x)) return false;
    sync_mesh();
    const size_t n = x.size();
    for (const mesh_link& l : mesh_[row]) {
        if (l.col >= n) break;
        T& v = columns_[l.col][l.pos].value;
        // Items of x are read just where the row has a cell, so zeros elsewhere in x do not
        // matter. A zero under a cell gives an infinity or NaN, which is stored.
        v = v / x[l.col];
    }
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::mul_values_col(size_t col, const dense_type& x) {
    if (!check_values(false, 0, col, x)) return false;
    // Works on the column's own cells without adding or removing one, so no mesh update is needed.
    const size_t n = x.size();
    for (cell_type& c : columns_[col]) {
        if (c.row >= n) break;
        c.value = x[c.row] * c.value;
    }
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::div_values_col(size_t col, const dense_type& x) {
    if (!check_values(false, 0, col, x)) return false;
    const size_t n = x.size();
    for (cell_type& c : columns_[col]) {
        if (c.row >= n) break;
        c.value = c.value / x[c.row];
    }
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::add_or_sub_values_row(size_t row, const dense_type& x, bool subtract) {
    if (!check_values(true, row, 0, x)) return false;
    const size_t n = std::min(x.size(), columns_.size());
    // Every column up to n is visited, not just stored cells, because a sum can create a cell or
    // cancel one. Each result therefore goes through set_cell_value: a cell of 3 with 3 subtracted
    // is deleted, and an item of x over an empty place adds a cell.
    for (size_t i = 0; i < n; ++i) {
        const T s = subtract ? get(row, i) - x[i] : get(row, i) + x[i];
        set_cell_value(row, i, s, true);
    }
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::add_or_sub_values_col(size_t col, const dense_type& x, bool subtract) {
    if (!check_values(false, 0, col, x)) return false;
    const size_t n = std::min(x.size(), mesh_.size());
    // The same walk down a column. Values are read with get at each step, since set_cell_value may
    // have inserted or removed cells in the step before.
    for (size_t i = 0; i < n; ++i) {
        const T s = subtract ? get(i, col) - x[i] : get(i, col) + x[i];
        set_cell_value(i, col, s, true);
    }
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::add_values_row(size_t row, const dense_type& x) {
    return add_or_sub_values_row(row, x, false);
}

template <typename T>
bool sparse_matrix_t<T>::sub_values_row(size_t row, const dense_type& x) {
    return add_or_sub_values_row(row, x, true);
}

template <typename T>
bool sparse_matrix_t<T>::add_values_col(size_t col, const dense_type& x) {
    return add_or_sub_values_col(col, x, false);
}

template <typename T>
bool sparse_matrix_t<T>::sub_values_col(size_t col, const dense_type& x) {
    return add_or_sub_values_col(col, x, true);
}

template <typename T>
bool sparse_matrix_t<T>::set_values_row(size_t row, const dense_type& x) {
    if (!check_values(true, row, 0, x)) return false;
    // Lays x over the row and does not replace it: where x is near zero, or has no item, the old
    // value stays. A row of 1, 2, 3 with x = {0, 5} becomes 1, 5, 3. set_column_data, by contrast,
    // clears the column first.
    for (size_t i = 0; i < x.size(); ++i)
        if (!is_near_zero(x[i])) set_cell_value(row, i, x[i], true);
    return true;
}

template <typename T>
bool sparse_matrix_t<T>::set_values_col(size_t col, const dense_type& x) {
    if (!check_values(false, 0, col, x)) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!is_near_zero(x[i])) set_cell_value(i, col, x[i], true);
    return true;
}

// --- scaling and sums ---------------------------------------------------------------------

template <typename T>
void sparse_matrix_t<T>::mul_row_by_value(size_t row, const T& factor) {
    sync_mesh();
    // factor is a reference and may be one of the values being scaled; without the copy it would
    // change partway through the row.
    const T f = factor;
    for (const mesh_link& l : mesh_[row]) columns_[l.col][l.pos].value *= f;
}

template <typename T>
void sparse_matrix_t<T>::mul_col_by_value(size_t col, const T& factor) noexcept {
    const T f = factor;
    for (cell_type& c : columns_[col]) c.value *= f;
}

template <typename T>
void sparse_matrix_t<T>::mul_num(const T& factor) noexcept {
    const T f = factor;
    // A near zero factor empties the matrix instead of leaving a store full of zero cells. The
    // shape is kept.
    if (is_near_zero(f)) {
        clear();
        return;
    }
    for (column_type& col : columns_)
        for (cell_type& c : col) c.value *= f;
}

template <typename T>
sparse_matrix_t<T> sparse_matrix_t<T>::mul_num_new(const T& factor) const {
    sparse_matrix_t r(*this);
    r.mul_num(factor);
    return r;
}

template <typename T>
T sparse_matrix_t<T>::sum_items() const noexcept {
    // Deleted cells still waiting for removal hold 0 and do not disturb the sum.
    T s = T(0);
    for (const column_type& col : columns_)
        for (const cell_type& c : col) s += c.value;
    return s;
}

template <typename T>
T sparse_matrix_t<T>::sum_items_sq() const noexcept {
    T s = T(0);
    for (const column_type& col : columns_)
        for (const cell_type& c : col) s += c.value * c.value;
    return s;
}

// --- matrix operations ----------------------------------------------------------------------

template <typename T>
bool sparse_matrix_t<T>::add_with(const sparse_matrix_t& other, bool subtract) {
    // The loop below reads other while it changes the columns, so adding a matrix to itself needs
    // a separate copy to read from.
    if (&other == this) {
        const sparse_matrix_t copy(other);
        return add_with(copy, subtract);
    }
    update_column_count(other.columns_.size());
    update_row_count(other.mesh_.size());
    // The mesh is stale from the first change on and is rebuilt at the end:
    // removals here touch the columns only. A cancelled cell is deleted as
    // delete_cell deletes it: zeroed, and every zeroed cell removed as soon
    // as their count reaches the threshold.
    // A failed allocation leaves the columns added up to some cell, the
    // counters right and the mesh stale.
    column_type& added = scratch_.added;
    mesh_stale_ = true;
    for (size_t j = 0; j < other.columns_.size(); ++j) {
        column_type& col = columns_[j];
        added.clear();
        added.reserve(other.columns_[j].size());
        for (const cell_type& oc : other.columns_[j]) {
            const T d = oc.value;
            if (is_near_zero(d)) continue;
            auto it = lower_row(col, oc.row);
            if (it == col.end() || it->row != oc.row) {
                // New cells are collected and merged once per column, which spares shifting the
                // column for each of them. They come out sorted because other's cells are read by
                // ascending row.
                added.emplace_back(oc.row, subtract ? -d : d);
                continue;
            }
            const T v = subtract ? it->value - d : it->value + d;
            if (!is_near_zero(v)) {
                // A zero cell that takes a value no longer waits for removal,
                // as in set_column_cell: left counted, the counter would
                // overstate the zero cells.
                if (it->value == T(0) && zero_cell_count_ > 0) --zero_cell_count_;
                it->value = v;
            } else if (zero_count_threshold_ == 0) {
                const bool was_zero = is_near_zero(it->value);
                col.erase(it);
                count_erased_cell(was_zero);
            } else {
                if (it->value != T(0)) {
                    it->value = T(0);
                    ++zero_cell_count_;
                }
                // This can shorten the column in hand. It is harmless to the loop because the
                // iterator is not used again and each turn searches anew.
                if (zero_cell_count_ >= zero_count_threshold_) purge_zero_cells_in_columns();
            }
        }
        if (added.empty()) continue;
        // Both lists are sorted by row: merge from the back.
        const size_t n = col.size();
        // With rows 1, 4 in the column and 2, 5 to add, the column grows to four and is filled
        // from the end: 5, 4, 2, while 1 stays in place. Going backwards means that no unread cell
        // is overwritten, and the loop can end once the added cells are placed.
        col.resize(n + added.size());
        size_t r = n, w = col.size(), k = added.size();
        while (k > 0) {
            if (r > 0 && col[r - 1].row > added[k - 1].row) col[--w] = col[--r];
            else col[--w] = added[--k];
        }
        cell_count_ += added.size();
    }
    // Catches a count that stood at the threshold before the call without a cancelled cell to
    // trigger the purge, and runs in any case for a threshold of 0.
    if (zero_cell_count_ >= zero_count_threshold_) purge_zero_cells_in_columns();
    return rebuild_mesh_from_column_data();
}

template <typename T>
sparse_matrix_t<T> sparse_matrix_t<T>::add_new(const sparse_matrix_t& other) const {
    sparse_matrix_t r(*this);
    r.add_with(other, false);
    return r;
}

template <typename T>
sparse_matrix_t<T> sparse_matrix_t<T>::sub_new(const sparse_matrix_t& other) const {
    sparse_matrix_t r(*this);
    r.add_with(other, true);
    return r;
}

template <typename T>
sparse_matrix_t<T> sparse_matrix_t<T>::mul_mat_new(const sparse_matrix_t& other) const {
    // Rows are read through the links, which a const method cannot rebuild, so a copy with a fresh
    // mesh does the work. The copy is not stale, so the call nests once.
    if (mesh_stale_) {
        sparse_matrix_t fresh(*this);
        fresh.rebuild_mesh_from_column_data();
        return fresh.mul_mat_new(other);
    }
    sparse_matrix_t c;
    // Operands that are empty or do not fit together give an empty matrix without rows or columns,
    // and no log entry.
    if (cell_count_ == 0 || mesh_.empty() || columns_.empty() || other.cell_count_ == 0 || other.mesh_.empty() ||
        other.columns_.empty() || columns_.size() != other.mesh_.size())
        return c;
    c.init(0, mesh_.size(), other.columns_.size());
    for (size_t i = 0; i < mesh_.size(); ++i) {
        const link_row_type& links = mesh_[i];
        if (links.empty()) continue;
        for (size_t j = 0; j < other.columns_.size(); ++j) {
            const column_type& bj = other.columns_[j];
            if (bj.empty()) continue;
            T s = T(0);
            for (const mesh_link& l : links) {
                // A link's column number is the row to look for in other's column. Just other's
                // cells are read, so a stale mesh there does not affect the product.
                auto it = lower_row(bj, l.col);
                if (it == bj.end() || it->row != l.col) continue;
                s += it->value * columns_[l.col][l.pos].value;
            }
            // For a given column j the row i ascends, so load_cell can append each time. The links
            // follow in one rebuild after the loops.
            if (!is_near_zero(s)) c.load_cell(i, j, s);
        }
    }
    c.rebuild_mesh_from_column_data();
    return c;
}

template <typename T>
sparse_matrix_t<T>& sparse_matrix_t<T>::rectangular_product(const sparse_type& u, const sparse_type& v) {
    // The shape comes from the full sizes of u and v, and the product of their cell counts is the
    // largest number of cells possible.
    if (!init(u.get_cell_count() * v.get_cell_count(), u.get_full_size(), v.get_full_size())) {
        // No stale content passes for the product.
        clear();
        return *this;
    }
    // Cell (i, j) becomes u[i] * v[j]. With u holding 2 at 0 and 3 at 2, and v holding 4 at 1, the
    // cells are 8 at (0, 1) and 12 at (2, 1). Products near zero are left out.
    for (const auto& a : u.get_cells())
        for (const auto& b : v.get_cells()) {
            const T p = a.value * b.value;
            if (!is_near_zero(p)) load_cell(a.idx, b.idx, p);
        }
    rebuild_mesh_from_column_data();
    return *this;
}

template <typename T>
bool sparse_matrix_t<T>::create_identity(size_t n) {
    // Declaring n cells for n columns reserves room for exactly one per column, and makes the
    // initial count match the cells loaded, as check_cell_counters expects.
    if (!init(n, n, n)) {
        clear();
        return false;
    }
    for (size_t i = 0; i < mesh_.size(); ++i) load_cell(i, i, T(1));
    return rebuild_mesh_from_column_data();
}

// --- text ----------------------------------------------------------------------------------------

template <typename T>
const message_string& sparse_matrix_t<T>::to_string() const noexcept {
    const size_t common = get_common_cell_count();
    // A common count of 0 gives occupancy 0 instead of a division by zero; 3 cells with a common
    // count of 20 give 0.15. Zeroed cells awaiting removal are included.
    const double occupancy = common ? static_cast<double>(cell_count_) / static_cast<double>(common) : 0.0;
    return format_message("[rows=%zd; cols=%zd]; cells=%zd; {common=%zd; occupancy=%g}", mesh_.size(),
                          columns_.size(), cell_count_, common, occupancy);
}

template <typename T>
void sparse_matrix_t<T>::row_to_string(std::string& out, size_t row, bool from_columns) const {
    append_formatted(out, "[%2zd] ", static_cast<ssize_t>(row));
    const size_t cols = columns_.size();
    // The row is spread into a dense line first, so places without a cell are printed as 0.
    std::vector<T> values(cols, T(0));
    // The two modes reach the values by different routes, one lookup per column or one walk along
    // the row. In the second, a row number past the end prints a line of zeros.
    if (from_columns) {
        for (size_t c = 0; c < cols; ++c) values[c] = get(row, c);
    } else if (row < mesh_.size()) {
        for_each_row_cell(row, [&values, cols](size_t c, const T& v) {
            if (c < cols) values[c] = v;
        });
    }
    for (T v : values) {
        const double d = static_cast<double>(v);
        // Whole values are printed without decimals: 3 gives "3" and 2.5 gives "2.500", both
        // right-aligned to 8 places.
        if (prints_as_integer(d)) append_formatted(out, "%8zd  ", static_cast<ssize_t>(static_cast<int64_t>(d)));
        else append_formatted(out, "%8.3f  ", d);
    }
}

template <typename T>
void sparse_matrix_t<T>::storage_column_to_string(std::string& out) const {
    out.append("\n");
    // Counts the cells really listed, so that the closing line can compare them with cell_count_
    // and show a counter that has drifted.
    size_t listed = 0;
    for (size_t c = 0; c < columns_.size(); ++c) {
        const column_type& col = columns_[c];
        append_formatted(out, "column %zd:  (size=%zd) \n", static_cast<ssize_t>(c), static_cast<ssize_t>(col.size()));
        for (const cell_type& x : col) {
            append_formatted(out, "       [%2d, %2zd] = ", static_cast<int>(static_cast<int32_t>(x.row)),
                         static_cast<ssize_t>(c));
            const double d = static_cast<double>(x.value);
            if (prints_as_integer(d)) append_formatted(out, "%zd", static_cast<ssize_t>(static_cast<int64_t>(d)));
            else append_formatted(out, "%.3f", d);
            out.append(" \n");
            ++listed;
        }
    }
    append_formatted(out, "----------> %s \n", listed == cell_count_ ? "ok" : "invalid number of cells");
}

// The member definitions are in a source file, so an item type can be used elsewhere only if it is
// instantiated here. matrix_origin writes "float" for any type other than double, so a further
// type would need a name there too.
template class sparse_matrix_t<float>;
template class sparse_matrix_t<double>;

}  // namespace bh::math
