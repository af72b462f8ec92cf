#pragma once
// Single cells of the sparse containers and the free (row, column, value)
// triple.

#include <cstddef>
#include <cstdint>

#include "base/static_string.h"

namespace bh::math {

// Cell of a sparse vector.
template <typename T>
struct sparse_cell_t {
    T value = 0;
    size_t idx = 0;

    sparse_cell_t() noexcept = default;
    sparse_cell_t(size_t index, T v) noexcept : value(v), idx(index) {}

    // The value's text ("%g", whole values as integers, "+inf"/"-inf").
    num_string value_to_str() const noexcept;
};

// Cell of a sparse matrix column.
template <typename T>
struct sparse_mcell_t {
    T value = 0;
    size_t row = 0;

    sparse_mcell_t() noexcept = default;
    sparse_mcell_t(size_t r, T v) noexcept : value(v), row(r) {}
    // Takes the vector cell's index as the row.
    explicit sparse_mcell_t(const sparse_cell_t<T>& c) noexcept : value(c.value), row(c.idx) {}

    num_string value_to_str() const noexcept;
};

// Free-standing matrix item; no row and no column by default.
template <typename T>
struct matrix_cell_t {
    size_t row = SIZE_MAX;
    size_t col = SIZE_MAX;
    T value = 0;

    matrix_cell_t() noexcept = default;
    matrix_cell_t(size_t r, size_t c, T v) noexcept : row(r), col(c), value(v) {}

    void reset() noexcept {
        row = SIZE_MAX;
        col = SIZE_MAX;
        value = 0;
    }

    num_string value_to_str() const noexcept;
};

extern template struct sparse_cell_t<float>;
extern template struct sparse_cell_t<double>;
extern template struct sparse_mcell_t<float>;
extern template struct sparse_mcell_t<double>;
extern template struct matrix_cell_t<float>;
extern template struct matrix_cell_t<double>;

}  // namespace bh::math
