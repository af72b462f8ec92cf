/*
 * Keeps the items in one contiguous vector beside two side counts and reduces nearly all work to
 * walks over that vector. The arithmetic methods pass a small lambda to a shared helper, which
 * does the range or size check and the loop, so formula and guard are changed in different places.
 * In-place forms alter this matrix, the _new forms leave it alone and return another. A refused
 * call is reported by a false result, an unchanged or empty matrix or a log entry, depending on
 * the method; a shape too large throws.
 */
#pragma once
// Dense row-major matrix (float or double items): item (r, c) lies at
// r * cols + c. Element access is unchecked; only the arithmetic logs.

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "math/dense_vector.h"
#include "math/math_common.h"

namespace bh::math {

// Invariant: data_ holds exactly rows_ * cols_ items, and methods that change the shape must keep
// it so. One side may be 0 while the other is not: a 0 x 5 matrix has no items but still has five
// columns. V is only handed on to the vector type.
template <typename T, typename V = void>
class mat_t {
    // The code relies on plain floating-point items: rows are moved with memcpy and zeros are
    // written with memset.
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "mat_t holds float or double items");

public:
    using value_type = T;
    using tol = tolerance<T>;
    using vector_type = vec_t<T, V>;

    mat_t() = default;
    // The size check runs while data_ is being initialised, so a shape that is too large throws
    // before anything is allocated.
    mat_t(size_t rows, size_t cols, const T& value) : data_(item_count_of(rows, cols), value), rows_(rows), cols_(cols) {}

    // --- shape -------------------------------------------------------------
    void init(size_t rows, size_t cols) {
        // Drops the old items, where resize keeps them. The size check comes first and the sides
        // are stored last, so a refused shape leaves the matrix as it was.
        data_.assign(item_count_of(rows, cols), T(0));
        rows_ = rows;
        cols_ = cols;
    }
    void resize(size_t rows, size_t cols);
    void clear(bool release) {
        rows_ = 0;
        cols_ = 0;
        // Swapping with a temporary gives the memory back; the plain clear keeps the capacity for
        // the next fill.
        if (release) std::vector<T>().swap(data_);
        else data_.clear();
    }
    void assign_from(const mat_t& other) {
        if (&other == this) return;
        data_ = other.data_;
        rows_ = other.rows_;
        cols_ = other.cols_;
    }
    // The pointer goes stale once the storage is replaced, as init, resize, clear(true) or the
    // moving set_data can do.
    T* get_data() noexcept { return data_.data(); }
    const T* get_data() const noexcept { return data_.data(); }
    bool set_data(const T* values, size_t count) {
        if (count != data_.size()) return false;
        // memmove lets the source overlap this matrix's own items. The count test keeps a null
        // pointer of an empty source out of the call.
        if (count) std::memmove(data_.data(), values, count * sizeof(T));
        return true;
    }
    bool set_data(const std::vector<T>& values) { return set_data(values.data(), values.size()); }
    // Takes over the buffer without copying. On a wrong length the argument is not moved from, so
    // the caller still has its values.
    bool set_data(std::vector<T>&& values) noexcept {
        if (values.size() != data_.size()) return false;
        data_ = std::move(values);
        return true;
    }

    // --- queries -------------------------------------------------------------
    size_t get_rows() const noexcept { return rows_; }
    size_t get_cols() const noexcept { return cols_; }
    size_t size() const noexcept { return data_.size(); }
    size_t get_item_count() const noexcept { return data_.size(); }
    // True for 0 x 0 only. A 0 x 5 matrix is not empty in this sense, which lets transposition and
    // products treat it as a regular shape.
    bool is_empty() const noexcept { return data_.empty() && rows_ == 0 && cols_ == 0; }
    bool is_square() const noexcept { return !data_.empty() && rows_ == cols_; }
    bool is_same_size(const mat_t& o) const noexcept {
        return data_.size() == o.data_.size() && rows_ == o.rows_ && cols_ == o.cols_;
    }
    // The same shape test as in mult, for this matrix on the left; mult also demands that the
    // result is a separate object.
    bool ability_multiplicated(const mat_t& o) const noexcept {
        if (is_empty() || o.is_empty()) return false;
        return o.rows_ == cols_;
    }
    // In a matrix of 3 columns, (1, 2) gives 1 * 3 + 2 = 5. The column is not checked: (0, 4)
    // gives 4, which is the cell (1, 1).
    size_t get_index(size_t row, size_t col) const noexcept { return row * cols_ + col; }
    std::tuple<bool, size_t, size_t> get_row_col_from_index(size_t index) const noexcept {
        // This test also guards the division: an index below the item count implies that cols_ is
        // not 0.
        if (index >= data_.size()) return {false, npos, npos};
        return {true, index / cols_, index % cols_};
    }

    // --- element access (unchecked) -----------------------------------------
    T& get(size_t row, size_t col) noexcept { return data_[row * cols_ + col]; }
    const T& get(size_t row, size_t col) const noexcept { return data_[row * cols_ + col]; }
    void set(size_t row, size_t col, const T& value) noexcept { data_[row * cols_ + col] = value; }
    void mul_item_value(size_t row, size_t col, const T& value) noexcept { data_[row * cols_ + col] *= value; }
    T& get_idx(size_t index) noexcept { return data_[index]; }
    const T& get_idx(size_t index) const noexcept { return data_[index]; }
    void set_idx(size_t index, const T& value) noexcept { data_[index] = value; }

    // --- fills and identity ---------------------------------------------------
    void fill_all_zeros() noexcept {
        // Zero bytes are the value +0.0 in the IEEE formats.
        if (!data_.empty()) std::memset(data_.data(), 0, data_.size() * sizeof(T));
    }
    void fill_all_ones() noexcept { std::fill(data_.begin(), data_.end(), T(1)); }
    void set_value_to_all(const T& value) noexcept {
        if (has_zero_bytes(value)) fill_all_zeros();
        else std::fill(data_.begin(), data_.end(), value);
    }
    void create_identity(size_t n) {
        init(n, n);
        for (size_t i = 0; i < n; ++i) data_[i * n + i] = T(1);
    }
    // Writes ones on the main diagonal whatever the shape, and the result tells whether the matrix
    // is square with items. A 2 x 3 matrix gets ones at the indices 0 and 4 and the call returns
    // false.
    bool do_identity() noexcept {
        fill_all_zeros();
        const size_t n = std::min(rows_, cols_);
        for (size_t i = 0; i < n; ++i) data_[i * cols_ + i] = T(1);
        return !data_.empty() && rows_ == cols_;
    }
    bool is_identity() const noexcept;
    // out becomes the transpose; out may be this matrix.
    bool get_transposed(mat_t& out) const;

    // --- tests and reductions -------------------------------------------------
    bool is_all_zero() const noexcept {
        // Without items the loop finds nothing to object to, so the answer is true; the integer
        // test below behaves alike.
        for (T x : data_)
            if (!is_near_zero(x)) return false;
        return true;
    }
    bool are_all_items_integers() const noexcept {
        for (T x : data_)
            if (!is_near_integer(x)) return false;
        return true;
    }
    // Items may differ by the tolerance tol::zero. Matrices without items never count as equal,
    // not even to themselves.
    bool is_equal(const mat_t& o) const noexcept {
        if (data_.empty() || o.data_.empty() || !is_same_size(o)) return false;
        for (size_t i = 0; i < data_.size(); ++i)
            if (!is_within(o.data_[i], data_[i], tol::zero)) return false;
        return true;
    }
    // Plain running sum in storage order, without error compensation; large terms that cancel can
    // cost digits.
    T sum_items() const noexcept {
        T s = T(0);
        for (T x : data_) s += x;
        return s;
    }
    T sum_items_sq() const noexcept {
        T s = T(0);
        for (T x : data_) s += x * x;
        return s;
    }
    // The row must be below rows_; it is not checked here, in contrast to the counting methods
    // that follow.
    T calc_sum_of_row(size_t row) const noexcept {
        T s = T(0);
        const T* p = data_.data() + row * cols_;
        for (size_t c = 0; c < cols_; ++c) s += p[c];
        return s;
    }
    T calc_sum_of_column(size_t col) const noexcept {
        T s = T(0);
        for (size_t r = 0; r < rows_; ++r) s += data_[r * cols_ + col];
        return s;
    }
    // A row out of range gives 0, the same answer as a row of zeros.
    size_t get_nonzero_cell_count_in_row(size_t row) const noexcept {
        if (row >= rows_) return 0;
        size_t n = 0;
        const T* p = data_.data() + row * cols_;
        // The negated test adds 1 or 0, so the loop needs no branch.
        for (size_t c = 0; c < cols_; ++c) n += !is_near_zero(p[c]);
        return n;
    }
    size_t get_nonzero_cell_count_in_column(size_t col) const noexcept {
        if (col >= cols_) return 0;
        size_t n = 0;
        for (size_t r = 0; r < rows_; ++r) n += !is_near_zero(data_[r * cols_ + col]);
        return n;
    }
    // The vector is resized to the row's length, so its former size does not matter; on a false
    // result it is untouched.
    bool get_row_data(size_t row, vector_type& out) const {
        if (row >= rows_) return false;
        out.resize(cols_, T(0));
        if (cols_) std::memcpy(out.get_data(), data_.data() + row * cols_, cols_ * sizeof(T));
        return true;
    }
    // Items of a column lie cols_ apart, hence the loop where a row can be copied as one block.
    bool get_column_data(size_t col, vector_type& out) const {
        if (col >= cols_) return false;
        out.resize(rows_, T(0));
        T* p = out.get_data();
        for (size_t r = 0; r < rows_; ++r) p[r] = data_[r * cols_ + col];
        return true;
    }

    // --- searches (row-major walk; of equal items the first wins) -------------
    std::tuple<T, size_t, size_t> find_min() const noexcept { return with_row_col(find_min_idx()); }
    std::tuple<T, size_t, size_t> find_max() const noexcept { return with_row_col(find_max_idx()); }
    std::pair<T, size_t> find_min_idx() const noexcept {
        // The start value is a sentinel. Items that are not below it, NaN among them, are passed
        // over; if none is found the index stays npos and the returned value is the sentinel.
        T best = tol::max_value;
        size_t at = npos;
        for (size_t i = 0; i < data_.size(); ++i)
            if (data_[i] < best) {
                best = data_[i];
                at = i;
            }
        return {best, at};
    }
    std::pair<T, size_t> find_max_idx() const noexcept {
        // Mirror case of the minimum: only items above -tol::max_value are candidates, and npos
        // again says that none was found.
        T best = -tol::max_value;
        size_t at = npos;
        for (size_t i = 0; i < data_.size(); ++i)
            if (data_[i] > best) {
                best = data_[i];
                at = i;
            }
        return {best, at};
    }

    // --- arithmetic with a number ---------------------------------------------
    mat_t& add_num(const T& x) noexcept { return apply_num([x](T a) { return a + x; }); }
    // As in the neighbouring forms the lambda holds a copy of x. A reference to one of this
    // matrix's own items can thus be passed: the operand stays the same after that item has been
    // changed.
    mat_t& sub_num(const T& x) noexcept { return apply_num([x](T a) { return a - x; }); }
    mat_t& mul_num(const T& x) noexcept { return apply_num([x](T a) { return a * x; }); }
    mat_t& div_num(const T& x) noexcept {
        // A divisor near zero leaves the items as they are; the caller cannot tell this from a
        // division that was carried out.
        if (is_near_zero(x)) return *this;
        return apply_num([x](T a) { return a / x; });
    }
    // The `_new` forms allocate their result once and fill it in one pass.
    mat_t add_num_new(const T& x) const { return map_new([x](T a) { return a + x; }); }
    mat_t sub_num_new(const T& x) const { return map_new([x](T a) { return a - x; }); }
    mat_t mul_num_new(const T& x) const { return map_new([x](T a) { return a * x; }); }
    mat_t div_num_new(const T& x) const {
        // Same rule as in the in-place form: the result is then an unchanged copy.
        if (is_near_zero(x)) return mat_t(*this);
        return map_new([x](T a) { return a / x; });
    }

    // --- one value along a row or a column --------------------------------------
    bool add_value_row(size_t row, const T& x) noexcept { return value_row(row, [x](T a) { return a + x; }); }
    bool sub_value_row(size_t row, const T& x) noexcept { return value_row(row, [x](T a) { return a - x; }); }
    bool mul_value_row(size_t row, const T& x) noexcept { return value_row(row, [x](T a) { return a * x; }); }
    // The divisor is not tested here, unlike in div_num. False means only that the row is out of
    // range.
    bool div_value_row(size_t row, const T& x) noexcept { return value_row(row, [x](T a) { return a / x; }); }
    bool add_value_col(size_t col, const T& x) noexcept { return value_col(col, [x](T a) { return a + x; }); }
    bool sub_value_col(size_t col, const T& x) noexcept { return value_col(col, [x](T a) { return a - x; }); }
    bool mul_value_col(size_t col, const T& x) noexcept { return value_col(col, [x](T a) { return a * x; }); }
    bool div_value_col(size_t col, const T& x) noexcept { return value_col(col, [x](T a) { return a / x; }); }

    // --- values from a start cell along a row or down a column ----------------
    bool set_values_row(size_t row, size_t col, const vector_type& v) noexcept {
        // The lambda ignores the old item, which turns the shared helper into a plain copy; how a
        // vector that is too long is treated is decided in values_row.
        return values_row(row, col, v, [](T, T b) { return b; });
    }
    bool add_values_row(size_t row, size_t col, const vector_type& v) noexcept {
        return values_row(row, col, v, [](T a, T b) { return a + b; });
    }
    bool sub_values_row(size_t row, size_t col, const vector_type& v) noexcept {
        return values_row(row, col, v, [](T a, T b) { return a - b; });
    }
    bool mul_values_row(size_t row, size_t col, const vector_type& v) noexcept {
        return values_row(row, col, v, [](T a, T b) { return a * b; });
    }
    bool div_values_row(size_t row, size_t col, const vector_type& v) noexcept {
        return values_row(row, col, v, [](T a, T b) { return a / b; });
    }
    bool set_values_col(size_t row, size_t col, const vector_type& v) noexcept {
        // Same start cell as in the row forms, but the walk goes down from it, so the vector is
        // cut at the last row.
        return values_col(row, col, v, [](T, T b) { return b; });
    }
    bool add_values_col(size_t row, size_t col, const vector_type& v) noexcept {
        return values_col(row, col, v, [](T a, T b) { return a + b; });
    }
    bool sub_values_col(size_t row, size_t col, const vector_type& v) noexcept {
        return values_col(row, col, v, [](T a, T b) { return a - b; });
    }
    bool mul_values_col(size_t row, size_t col, const vector_type& v) noexcept {
        return values_col(row, col, v, [](T a, T b) { return a * b; });
    }
    bool div_values_col(size_t row, size_t col, const vector_type& v) noexcept {
        return values_col(row, col, v, [](T a, T b) { return a / b; });
    }

    // --- element-wise with another matrix ----------------------------------------
    // Checked in place: a size mismatch is logged and changes nothing.
    template <typename Op>
    mat_t& oper_me(const mat_t& o, Op op) {
        if (!is_same_size(o)) {
            log_core_at(logs::error, origin_oper_me, __LINE__, size_message, rows_, cols_, o.rows_, o.cols_);
            return *this;
        }
        // Equal sides mean equal strides, so both matrices can be walked as flat arrays.
        detail::zip_apply_any(data_.data(), o.data_.data(), data_.size(), op);
        return *this;
    }
    // Checked into a new matrix: a size mismatch is logged and gives 0 x 0.
    template <typename Op>
    mat_t oper_new(const mat_t& o, Op op) const {
        if (!is_same_size(o)) {
            log_core_at(logs::error, origin_oper_new, __LINE__, size_message, rows_, cols_, o.rows_, o.cols_);
            return mat_t();
        }
        mat_t r;
        r.data_.resize(data_.size());
        detail::zip_into(r.data_.data(), data_.data(), o.data_.data(), data_.size(), op);
        r.rows_ = rows_;
        r.cols_ = cols_;
        return r;
    }
    // Unchecked on the overlapping top-left block.
    template <typename Op>
    mat_t& oper_ex(const mat_t& o, Op op) noexcept {
        // Sizes may differ: 3 x 4 with 2 x 5 works on the first 2 rows and 4 columns, and the
        // other items of this matrix stay. Each side is stepped with its own column count, 4 and 5
        // here.
        const size_t nr = std::min(rows_, o.rows_);
        const size_t nc = std::min(cols_, o.cols_);
        // A block without items walks no row: a side beside a 0 may be huge.
        if (nc == 0) return *this;
        for (size_t r = 0; r < nr; ++r)
            detail::zip_apply_any(data_.data() + r * cols_, o.data_.data() + r * o.cols_, nc, op);
        return *this;
    }

    // These in-place forms return this matrix so that calls can be chained. After a size mismatch
    // the chain goes on with unchanged items, and only the log tells.
    mat_t& add(const mat_t& o) { return oper_me(o, [](T a, T b) { return a + b; }); }
    mat_t& sub(const mat_t& o) { return oper_me(o, [](T a, T b) { return a - b; }); }
    mat_t& mul_by_item(const mat_t& o) { return oper_me(o, [](T a, T b) { return a * b; }); }
    mat_t& div_by_item(const mat_t& o) { return oper_me(o, [](T a, T b) { return a / b; }); }
    // The _ex forms log nothing on differing sizes and treat the common block only.
    mat_t& add_ex(const mat_t& o) noexcept { return oper_ex(o, [](T a, T b) { return a + b; }); }
    mat_t& sub_ex(const mat_t& o) noexcept { return oper_ex(o, [](T a, T b) { return a - b; }); }
    mat_t& mul_by_item_ex(const mat_t& o) noexcept { return oper_ex(o, [](T a, T b) { return a * b; }); }
    mat_t& div_by_item_ex(const mat_t& o) noexcept { return oper_ex(o, [](T a, T b) { return a / b; }); }
    // Here a mismatch can be seen in the result, which is then 0 x 0.
    mat_t add_new(const mat_t& o) const { return oper_new(o, [](T a, T b) { return a + b; }); }
    mat_t sub_new(const mat_t& o) const { return oper_new(o, [](T a, T b) { return a - b; }); }
    mat_t mul_by_item_new(const mat_t& o) const { return oper_new(o, [](T a, T b) { return a * b; }); }
    mat_t div_by_item_new(const mat_t& o) const { return oper_new(o, [](T a, T b) { return a / b; }); }

    // --- products (the result must be another object than the operands) -------
    bool mult(mat_t& c, const mat_t& b) const;                    // c = this * b
    bool multv(vector_type& c, const vector_type& b) const;       // c = this * b
    bool mult_tr(vector_type& c, const vector_type& b) const;     // c = this^T * b

    // Log origins of the arithmetic.
    static constexpr bool is_float = std::is_same_v<T, float>;
    // The texts are chosen at compile time by item type, so a log line tells the float matrix from
    // the double one.
    static constexpr const char* origin_oper_me =
        is_float ? "bh::math::mat_t<float,void>::oper_me" : "bh::math::mat_t<double,void>::oper_me";
    static constexpr const char* origin_oper_new =
        is_float ? "bh::math::mat_t<float,void>::oper_new" : "bh::math::mat_t<double,void>::oper_new";
    static constexpr const char* origin_mult =
        is_float ? "bh::math::mat_t<float,void>::mult" : "bh::math::mat_t<double,void>::mult";
    static constexpr const char* origin_multv =
        is_float ? "bh::math::mat_t<float,void>::multv" : "bh::math::mat_t<double,void>::multv";
    static constexpr const char* origin_mult_tr =
        is_float ? "bh::math::mat_t<float,void>::mult_tr" : "bh::math::mat_t<double,void>::mult_tr";

private:
    // The four slots take rows and columns of this matrix, then rows and columns of the other; the
    // callers must pass them in that order.
    static constexpr const char* size_message = "Matrices have different sizes: a(%zd, %zd) and b(%zd, %zd)";

    // rows * cols, refused as too long when the product does not fit in a
    // vector. A side of 0 counts as 1: a matrix without items still walks
    // its other side, which must be one a line of items could have.
    static size_t item_count_of(size_t rows, size_t cols) {
        const size_t most = std::vector<T>().max_size();
        const size_t r = std::max<size_t>(rows, 1), c = std::max<size_t>(cols, 1);
        // Dividing avoids forming a product that could wrap: with a 64-bit size_t, two sides of
        // 2^33 multiply to 0 and would look small. c is at least 1, so the division is defined,
        // while the returned product uses the real sides and is 0 for 0 x 5.
        if (r > most / c) throw std::length_error("matrix too large");
        return rows * cols;
    }
    // Allocates first and sets the sides last; op sees every item once, and this matrix is only
    // read.
    template <typename Op>
    mat_t map_new(Op op) const {
        mat_t r;
        r.data_.resize(data_.size());
        detail::map_into(r.data_.data(), data_.data(), data_.size(), op);
        r.rows_ = rows_;
        r.cols_ = cols_;
        return r;
    }
    template <typename Op>
    mat_t& apply_num(Op op) noexcept {
        detail::map_apply(data_.data(), data_.size(), op);
        return *this;
    }
    // Only the row needs a check, as the loop is bounded by cols_. Returns true for a row without
    // items.
    template <typename Op>
    bool value_row(size_t row, Op op) noexcept {
        if (row >= rows_) return false;
        T* a = data_.data() + row * cols_;
        for (size_t c = 0; c < cols_; ++c) a[c] = op(a[c]);
        return true;
    }
    template <typename Op>
    bool value_col(size_t col, Op op) noexcept {
        if (col >= cols_) return false;
        for (size_t r = 0; r < rows_; ++r) {
            T& a = data_[r * cols_ + col];
            a = op(a);
        }
        return true;
    }
    // A vector that reaches past the end of the row is cut, not refused: in a row of 5 columns,
    // starting at column 3, a vector of 4 items has its first 2 applied and the result is still
    // true.
    template <typename Op>
    bool values_row(size_t row, size_t col, const vector_type& v, Op op) noexcept {
        if (row >= rows_ || col >= cols_) return false;
        // The range check above must come first, since cols_ - col is unsigned and would wrap for
        // a start beyond the row.
        const size_t n = std::min(v.size(), cols_ - col);
        T* a = data_.data() + row * cols_ + col;
        const T* b = v.get_data();
        for (size_t i = 0; i < n; ++i) a[i] = op(a[i], b[i]);
        return true;
    }
    template <typename Op>
    bool values_col(size_t row, size_t col, const vector_type& v, Op op) noexcept {
        if (row >= rows_ || col >= cols_) return false;
        // Number of rows from the start cell to the bottom; surplus items of v are ignored.
        const size_t n = std::min(v.size(), rows_ - row);
        const T* b = v.get_data();
        for (size_t i = 0; i < n; ++i) {
            T& a = data_[(row + i) * cols_ + col];
            a = op(a, b[i]);
        }
        return true;
    }
    std::tuple<T, size_t, size_t> with_row_col(std::pair<T, size_t> found) const noexcept {
        // Passing npos on unchanged keeps "nothing found" recognisable and avoids dividing by a
        // cols_ of 0.
        if (found.second == npos) return {found.first, npos, npos};
        return {found.first, found.second / cols_, found.second % cols_};
    }

    // Row after row without gaps; the length must follow the two sides below.
    std::vector<T> data_;
    size_t rows_ = 0;
    size_t cols_ = 0;
};

// Keeps the top-left block common to both shapes and fills new cells with zero. From 2 x 3 to 3 x
// 2, item (1, 0) moves from index 3 to index 2, the old third column is lost and the new third row
// is zero.
template <typename T, typename V>
void mat_t<T, V>::resize(size_t rows, size_t cols) {
    if (rows == rows_ && cols == cols_) return;
    const size_t count = item_count_of(rows, cols);
    // With the same column count each kept item retains its index, so the vector only grows or
    // shrinks at its end.
    if (cols == cols_) {
        data_.resize(count, T(0));
        if (rows < rows_) data_.shrink_to_fit();
        rows_ = rows;
        return;
    }
    // Built beside the old items: if the allocation throws, this matrix is still whole.
    std::vector<T> next(count, T(0));
    const size_t keep_rows = std::min(rows, rows_);
    const size_t keep_cols = std::min(cols, cols_);
    // Without common columns there is nothing to copy, and the row loop is skipped however many
    // rows there are.
    if (keep_cols)
        for (size_t r = 0; r < keep_rows; ++r)
            std::memcpy(next.data() + r * cols, data_.data() + r * cols_, keep_cols * sizeof(T));
    data_.swap(next);
    rows_ = rows;
    cols_ = cols;
}

// Compares with tolerances and looks at the pattern only: a 2 x 3 matrix with ones at (0, 0) and
// (1, 1) and zeros elsewhere passes. 0 x 0 is refused.
template <typename T, typename V>
bool mat_t<T, V>::is_identity() const noexcept {
    if (is_empty()) return false;
    if (data_.empty()) return true;  // no item breaks the pattern
    for (size_t r = 0; r < rows_; ++r)
        for (size_t c = 0; c < cols_; ++c) {
            const T x = data_[r * cols_ + c];
            if (r == c ? !is_near_one(x) : !is_near_zero(x)) return false;
        }
    return true;
}

// Item (r, c) goes to index c * rows_ + r, because rows_ is the column count of the result. A 0 x
// 5 matrix becomes 5 x 0; for 0 x 0 the call returns false and leaves out alone.
template <typename T, typename V>
bool mat_t<T, V>::get_transposed(mat_t& out) const {
    if (is_empty()) return false;
    // Writing into itself would overwrite items not yet read, so the result is built in a
    // temporary and moved in. The inner call gets another object and does not come back here.
    if (&out == this) {
        mat_t t;
        get_transposed(t);
        out = std::move(t);
        return true;
    }
    out.init(cols_, rows_);
    if (data_.empty()) return true;
    T* o = out.data_.data();
    for (size_t r = 0; r < rows_; ++r)
        for (size_t c = 0; c < cols_; ++c) o[c * rows_ + r] = data_[r * cols_ + c];
    return true;
}

template <typename T, typename V>
bool mat_t<T, V>::mult(mat_t& c, const mat_t& b) const {
    // A matrix with one side of 0 is allowed: 5 x 0 times 0 x 3 gives a 5 x 3 matrix of zeros, as
    // the inner loop has no step.
    if (is_empty() || b.is_empty() || b.rows_ != cols_) {
        log_core_at(logs::error, origin_mult, __LINE__, "Matrix multiplication {C = A*B}: A.cols(%zd) != B.rows(%zd)",
                    cols_, b.rows_);
        return false;
    }
    // The result is cleared before the operands are read, so sharing an object with either of them
    // would wipe the input.
    if (&c == this || &c == &b) {
        log_core_at(logs::error, origin_mult, __LINE__, "Matrix multiplication {C = A*B}: %s _ %s",
                    &c == this ? "C == A" : "", &c == &b ? "C == B" : "");
        return false;
    }
    const size_t n = rows_, m = cols_, p = b.cols_;
    // Provides the zeros that the sums start from. It runs after all checks, so a refused product
    // leaves c unchanged.
    c.init(n, p);
    const T* a = data_.data();
    const T* bd = b.data_.data();
    T* cd = c.data_.data();
    // Row i of C gathers A(i, k) * row k of B for k ascending: every item of C
    // still adds its products in k order.
    for (size_t i = 0; i < n; ++i) {
        T* ci = cd + i * p;
        // For A = [[1, 2], [3, 4]] and B = [[5, 6], [7, 8]], the first row of C grows from 1 * (5,
        // 6) to (5, 6) + 2 * (7, 8) = (19, 22). Both operands are read along rows, which lie
        // contiguous in memory.
        for (size_t k = 0; k < m; ++k) detail::add_scaled(ci, bd + k * p, a[i * m + k], p);
    }
    return true;
}

// Each item of c is the dot product of one row with b. Empty operands are refused without a log
// entry, a wrong length with one.
template <typename T, typename V>
bool mat_t<T, V>::multv(vector_type& c, const vector_type& b) const {
    if (is_empty() || b.is_empty()) return false;
    if (b.size() != cols_) {
        log_core_at(logs::error, origin_multv, __LINE__, "Matrix multiplication {C = A*B}: A.cols(%zd) != B.rows(%zd)",
                    cols_, b.size());
        return false;
    }
    // The assign below would overwrite b before it is read.
    if (&c == &b) {
        log_core_at(logs::error, origin_multv, __LINE__, "Matrix multiplication {C = A*B}:  C == B");
        return false;
    }
    c.assign(rows_, T(0));
    const T* a = data_.data();
    const T* bd = b.get_data();
    T* cd = c.get_data();
    for (size_t i = 0; i < rows_; ++i) {
        const T* ai = a + i * cols_;
        T s = T(0);
        for (size_t j = 0; j < cols_; ++j) s += ai[j] * bd[j];
        cd[i] = s;
    }
    return true;
}

// Multiplies by the transpose without building it, so b needs one item per row and c gets one per
// column. For A = [[1, 2], [3, 4]] and b = (5, 6), c is 5 * (1, 2) + 6 * (3, 4) = (23, 34).
template <typename T, typename V>
bool mat_t<T, V>::mult_tr(vector_type& c, const vector_type& b) const {
    if (is_empty() || b.is_empty()) return false;
    if (b.size() != rows_) {
        log_core_at(logs::error, origin_mult_tr, __LINE__,
                    "Matrix multiplication {C = [A^T]*B}: A.rows(%zd) != B.rows(%zd)", rows_, b.size());
        return false;
    }
    if (&c == &b) {
        log_core_at(logs::error, origin_mult_tr, __LINE__, "Matrix multiplication {C = [A^T]*B}:  C == B");
        return false;
    }
    // The zeros are the start of the sums, and c must be another object than b for the same reason
    // as in multv.
    c.assign(cols_, T(0));
    const T* a = data_.data();
    const T* bd = b.get_data();
    T* cd = c.get_data();
    // Row by row: every item of c adds its products in row order.
    for (size_t i = 0; i < rows_; ++i) detail::add_scaled(cd, a + i * cols_, bd[i], cols_);
    return true;
}

// Including files take these two instantiations from dense_matrix.cpp. Member templates such as
// oper_me are not covered by that and are still instantiated where they are used with a new
// operation.
extern template class mat_t<float, void>;
extern template class mat_t<double, void>;

}  // namespace bh::math
