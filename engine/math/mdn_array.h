#pragma once
// Shapes of up to nine dimensions and n-dimensional arrays over them, items
// in row-major order.
//
// A shape is given in unified form: nine sizes, the sizes of the dimensions
// in use first (every one after the first greater than 1), then 1 for each
// free place. Other sizes, and shapes whose positions do not fit the 32-bit
// index arithmetic, are refused: the shape is then the empty shape (first
// size 0, no items).

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/bh_vector.h"
#include "math/math_common.h"

namespace bh::math {

// Nine sizes, or a multi-index of nine places.
using mdn_dims_t = std::array<uint32_t, 9>;
using mdn_strides_t = std::array<int32_t, 9>;

// The leading entries greater than 1 (up to the first entry that is 0 or 1).
bh_vector<int> create_uinfo(const mdn_dims_t& sizes);

class mdn_shape {
public:
    static constexpr uint64_t max_dimension = 9;

    // The empty shape.
    mdn_shape() noexcept;
    explicit mdn_shape(const mdn_dims_t& sizes);
    explicit mdn_shape(const uint32_t (&sizes)[9]);

    bool is_equal(const mdn_shape& other) const noexcept {
        return dimension_ == other.dimension_ && item_count_ == other.item_count_ && dims_ == other.dims_;
    }
    uint64_t get_dimension() const noexcept { return dimension_; }
    static constexpr uint64_t get_max_dimension() noexcept { return max_dimension; }
    uint64_t get_item_count() const noexcept { return item_count_; }
    uint32_t get_dim(uint64_t place) const noexcept { return place < max_dimension ? dims_[place] : 0; }
    bool check_dim(uint64_t place, uint64_t index) const noexcept {
        return place < max_dimension && index < dims_[place];
    }
    bool check_indexes(const mdn_dims_t& indexes) const noexcept {
        for (size_t i = 0; i < max_dimension; ++i)
            if (indexes[i] >= dims_[i]) return false;
        return true;
    }
    // Position of a multi-index; false (position 0) when an index is not below
    // its size or the position is not below the item count.
    bool get_index(const mdn_dims_t& indexes, uint64_t& position) const noexcept {
        position = 0;
        if (!check_indexes(indexes)) return false;
        uint64_t p = 0;
        for (size_t i = 0; i < max_dimension; ++i) p += static_cast<uint32_t>(indexes[i] * static_cast<uint32_t>(strides_[i]));
        if (p >= item_count_) return false;
        position = p;
        return true;
    }
    bool get_index(uint64_t& position, const mdn_dims_t& indexes) const noexcept { return get_index(indexes, position); }

    // The indexes of the used places for a position; empty when the position
    // is outside the shape.
    bh_vector<int> get_indexes_info(uint64_t position) const;
    // The same indexes as a shape text; "" when the position is outside.
    const char* get_indexes_str(uint64_t position, const char* separator) const;

    const mdn_dims_t& get_ushape() const noexcept { return dims_; }
    const mdn_strides_t& get_strides() const noexcept { return strides_; }
    bh_vector<int> get_shape_info() const { return create_uinfo(dims_); }
    bh_vector<int> get_strides_info() const;
    const char* get_shape_info_str(const char* separator) const { return dims_to_string(dims_, separator); }
    const char* get_strides_info_str(const char* separator) const;
    // The first `dimension` numbers with "%d", joined by the separator (none
    // when null), cut to 194 characters, in "[%s]"; a message-ring text.
    const char* dims_to_string(const mdn_dims_t& values, const char* separator) const;

private:
    void set_empty() noexcept;

    uint64_t dimension_;
    uint64_t item_count_;
    mdn_dims_t dims_;
    mdn_strides_t strides_;
};

template <typename T>
class mdn_array_t {
    static_assert(std::is_same_v<T, int8_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, float> ||
                      std::is_same_v<T, double>,
                  "mdn_array_t holds signed 8-bit, signed 32-bit, float or double items");

public:
    using value_type = T;
    // Factor of mul: a 32-bit integer for the integer arrays.
    using factor_type = std::conditional_t<std::is_integral_v<T>, int32_t, T>;

    explicit mdn_array_t(const mdn_shape& shape)
        : data_(static_cast<size_t>(shape.get_item_count())),
          shape_(shape),
          full_size_(static_cast<int64_t>(shape.get_item_count() * sizeof(T))) {}

    uint64_t get_dimension() const noexcept { return shape_.get_dimension(); }
    uint64_t get_item_count() const noexcept { return shape_.get_item_count(); }
    int64_t get_full_size() const noexcept { return full_size_; }
    static constexpr uint32_t get_item_size() noexcept { return sizeof(T); }
    const mdn_shape& get_shape() const noexcept { return shape_; }
    bh_vector<T>& get_data() noexcept { return data_; }
    const bh_vector<T>& get_data() const noexcept { return data_; }

    T get(const mdn_dims_t& indexes) const noexcept {
        uint64_t p;
        return shape_.get_index(indexes, p) && p < data_.size() ? data_[p] : T(0);
    }
    T get_by_index(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, uint32_t i4, uint32_t i5, uint32_t i6,
                   uint32_t i7, uint32_t i8) const noexcept {
        return get(mdn_dims_t{i0, i1, i2, i3, i4, i5, i6, i7, i8});
    }
    T get_by_pos(uint64_t position) const noexcept { return in_range(position) ? data_[position] : T(0); }

    bool set(T value, const mdn_dims_t& indexes) noexcept {
        uint64_t p;
        if (!shape_.get_index(indexes, p) || p >= data_.size()) return false;
        data_[p] = value;
        return true;
    }
    bool set_by_index(T value, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, uint32_t i4, uint32_t i5,
                      uint32_t i6, uint32_t i7, uint32_t i8) noexcept {
        return set(value, mdn_dims_t{i0, i1, i2, i3, i4, i5, i6, i7, i8});
    }
    bool set_by_pos(T value, uint64_t position) noexcept {
        if (!in_range(position)) return false;
        data_[position] = value;
        return true;
    }

    void set_all(T value) noexcept {
        if (has_zero_bytes(value)) clear();
        else std::fill(data_.begin(), data_.end(), value);
    }
    void clear() noexcept {
        if (!data_.empty()) std::memset(static_cast<void*>(data_.data()), 0, data_.size() * sizeof(T));
    }
    void mul(factor_type factor) noexcept {
        for (T& x : data_) x = wrap_mul(x, factor);
    }
    bool add(const mdn_array_t& other) noexcept {
        if (!same_shape(other)) return false;
        combine(other, [](T a, T b) { return wrap_add(a, b); });
        return true;
    }
    bool sub(const mdn_array_t& other) noexcept {
        if (!same_shape(other)) return false;
        combine(other, [](T a, T b) { return wrap_sub(a, b); });
        return true;
    }
    bool copy_from(const mdn_array_t& other) {
        if (&other == this) return true;
        if (!same_shape(other)) return false;
        data_.assign_from(other.data_);
        return true;
    }
    bool swap_data(mdn_array_t& other) noexcept {
        if (&other == this || !same_shape(other)) return false;
        data_.swap(other.data_);
        return true;
    }
    bool swap(mdn_array_t& other) noexcept {
        if (&other == this) return false;
        data_.swap(other.data_);
        std::swap(shape_, other.shape_);
        std::swap(full_size_, other.full_size_);
        return true;
    }
    bool is_equal(const mdn_array_t& other) const noexcept {
        if (!same_shape(other) || data_.size() != other.data_.size()) return false;
        return data_ == other.data_;
    }
    // "{dimension = ..., ...}; shape = [..]; strides = [..]" as a message-ring text.
    const char* to_string() const;

private:
    bool in_range(uint64_t position) const noexcept {
        return position < shape_.get_item_count() && position < data_.size();
    }
    bool same_shape(const mdn_array_t& other) const noexcept {
        return shape_.is_equal(other.shape_) && full_size_ == other.full_size_;
    }
    template <typename Op>
    void combine(const mdn_array_t& other, Op op) noexcept {
        const size_t n = std::min(data_.size(), other.data_.size());
        T* a = data_.data();
        const T* b = other.data_.data();
        for (size_t i = 0; i < n; ++i) a[i] = op(a[i], b[i]);
    }
    // Integer items wrap around in their own width.
    using wide_type = std::conditional_t<std::is_integral_v<T>, uint32_t, T>;
    static T wrap_add(T a, T b) noexcept { return static_cast<T>(static_cast<wide_type>(a) + static_cast<wide_type>(b)); }
    static T wrap_sub(T a, T b) noexcept { return static_cast<T>(static_cast<wide_type>(a) - static_cast<wide_type>(b)); }
    static T wrap_mul(T a, factor_type f) noexcept {
        return static_cast<T>(static_cast<wide_type>(a) * static_cast<wide_type>(f));
    }

    bh_vector<T> data_;
    mdn_shape shape_;
    int64_t full_size_;
};

extern template class mdn_array_t<int8_t>;
extern template class mdn_array_t<int32_t>;
extern template class mdn_array_t<float>;
extern template class mdn_array_t<double>;

}  // namespace bh::math
