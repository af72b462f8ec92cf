/*
 * Declares a sparse vector template that stores its cells in one sorted std::vector beside the
 * length of the dense vector it represents. Small accessors are inline and built on a bisecting
 * lookup, while the heavier operations are compiled once for float and double. Methods with the
 * _new suffix leave the object alone and hand out a result, whereas their counterparts change the
 * object and return it for chaining.
 */
#pragma once
// Sparse vector: the cells that differ from zero, sorted by index, and the
// length of the dense vector they stand for (the full size).

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "math/dense_vector.h"
#include "math/math_common.h"
#include "math/matrix_cell.h"
#include "base/static_string.h"

namespace bh::math {

// Indices in the cell list are strictly ascending and below the full size; lookups, merges and
// dense writes all depend on it.
template <typename T>
class sparse_vector_t {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "sparse_vector_t holds float or double");

public:
    using value_type = T;
    using cell_type = sparse_cell_t<T>;
    using cells_type = std::vector<cell_type>;
    using dense_type = vec_t<T>;

    // Room for a few cells is taken at once, so filling a small vector does not reallocate step by
    // step. Copies skip this and get just what the source's cells need.
    sparse_vector_t() { cells_.reserve(16); }
    sparse_vector_t(const sparse_vector_t& other) : cells_(other.cells_), full_size_(other.full_size_) {}
    // Moving takes the cells but only copies the full size, so the moved-from vector still reports
    // its old length. Call clear(true) before using it as a fresh one.
    sparse_vector_t(sparse_vector_t&& other) noexcept = default;
    // Cells for the entries of dense outside the zero tolerance; full size = its length.
    explicit sparse_vector_t(const dense_type& dense) : sparse_vector_t() { set_data(dense); }

    sparse_vector_t& operator=(const sparse_vector_t& other) {
        assign_from(other);
        return *this;
    }
    sparse_vector_t& operator=(sparse_vector_t&& other) noexcept = default;

    // --- size and single cells ----------------------------------------------
    size_t get_full_size() const noexcept { return full_size_; }
    void set_full_size(size_t n);
    size_t get_cell_count() const noexcept { return cells_.size(); }
    void reserve_cells(size_t n) { cells_.reserve(n); }
    // A vector of length 5 without cells is empty too: the test is about stored cells, not about
    // length.
    bool is_empty() const noexcept { return cells_.empty() || full_size_ == 0; }
    // clear(false) keeps the length, and with it the ability to combine with vectors of the same
    // full size.
    void clear(bool reset_size) noexcept {
        cells_.clear();
        if (reset_size) full_size_ = 0;
    }
    const cells_type& get_cells() const noexcept { return cells_; }

    // Zero stands for an index without a cell as well as for one beyond the end.
    T get(size_t index) const noexcept {
        if (index >= full_size_) return T(0);
        auto it = lower(index);
        return (it != cells_.end() && it->idx == index) ? it->value : T(0);
    }
    // Tells a stored cell from an absent one, which get() cannot do when the stored value is zero.
    std::pair<bool, T> get_cell(size_t index) const noexcept {
        if (index >= full_size_) return {false, T(0)};
        auto it = lower(index);
        if (it != cells_.end() && it->idx == index) return {true, it->value};
        return {false, T(0)};
    }
    // True means that a cell was stored or removed. False comes back for an index out of range and
    // for a near-zero value where no cell was.
    bool set_cell(size_t index, const T& value, bool grow);
    bool delete_cell(size_t index);
    bool delete_zero_cells();
    bool mul_cell_value(size_t index, const T& factor);
    void assign_from(const sparse_vector_t& other);
    void set_data(const dense_type& dense);
    bool get_full_sp_vector(dense_type& dense) const;

    // --- counts and tests ----------------------------------------------------
    size_t get_nonzero_cell_count() const noexcept;
    size_t get_1_cell_count() const noexcept;
    size_t get_integer_cell_count() const noexcept;
    bool are_all_cells_integers() const noexcept;
    bool is_equal(const sparse_vector_t& other) const noexcept;

    // --- reductions over the cells in index order ----------------------------
    T sum_items() const noexcept;
    T sum_abs_items() const noexcept;
    T sum_positive_items() const noexcept;
    T sum_negative_items() const noexcept;
    T length_sq() const noexcept;
    T length() const noexcept;
    T dot(const sparse_vector_t& other) const noexcept;
    T dot_dense(const dense_type& dense) const noexcept;

    // --- with a number ---------------------------------------------------------
    sparse_vector_t& mul_num(const T& x) noexcept;
    sparse_vector_t mul_num_new(const T& x) const;
    sparse_vector_t& div_num(const T& x) noexcept;
    sparse_vector_t div_num_new(const T& x) const;
    sparse_vector_t& minus() noexcept;
    sparse_vector_t minus_new() const;

    // --- with another vector ---------------------------------------------------
    // Vectors of different full sizes do not combine: the sum or difference
    // is this vector unchanged.
    sparse_vector_t& add(const sparse_vector_t& other);
    sparse_vector_t& sub(const sparse_vector_t& other);
    sparse_vector_t add_new(const sparse_vector_t& other) const;
    sparse_vector_t sub_new(const sparse_vector_t& other) const;
    // The dense forms answer false on a size mismatch and otherwise overwrite result.
    bool add_new_dense(dense_type& result, const dense_type& dense) const;
    bool sub_new_dense(dense_type& result, const dense_type& dense) const;
    sparse_vector_t mul_by_item_new(const sparse_vector_t& other) const;
    sparse_vector_t mul_by_item_new_dense(const dense_type& dense) const;

    // --- text ----------------------------------------------------------------------
    // "cells=..; {common=..; occupancy=..}" in a message-ring slot.
    const message_string& to_string() const noexcept;
    std::string data_with_index_to_str() const;
    void full_data_to_string(std::string& out) const;

private:
    // Points at the first cell whose index is not below the one asked for. That may be end() or a
    // cell of a higher index, so a caller has to check both before using it.
    typename cells_type::const_iterator lower(size_t index) const noexcept {
        return std::lower_bound(cells_.begin(), cells_.end(), index,
                                [](const cell_type& c, size_t i) { return c.idx < i; });
    }
    // Same search with a writable iterator, for changing or erasing the cell found.
    typename cells_type::iterator lower(size_t index) noexcept {
        return std::lower_bound(cells_.begin(), cells_.end(), index,
                                [](const cell_type& c, size_t i) { return c.idx < i; });
    }
    // The sign is a template argument, so addition and subtraction share one body without a
    // run-time test per cell.
    template <bool Negate>
    void merge_in_place(const sparse_vector_t& other);
    template <bool Negate>
    sparse_vector_t merge_new(const sparse_vector_t& other) const;

    // Sorted by index without duplicates; get_cells() hands out a reference to this list, so
    // iterators taken from it end with the next change of the vector.
    cells_type cells_;
    // Cells at or beyond this length must not exist, hence set_full_size erases them when it
    // shrinks.
    size_t full_size_ = 0;
};

// Keeps the units that include this header from instantiating the methods again.
extern template class sparse_vector_t<float>;
extern template class sparse_vector_t<double>;

}  // namespace bh::math
