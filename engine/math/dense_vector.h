/*
 * Owns a resizable run of float or double items and provides arithmetic, reductions, searches and
 * text output over it. In-place arithmetic passes a small lambda to apply or apply_num and returns
 * the vector itself, so calls can be chained. The forms ending in _new go through zip_new or
 * map_new and leave their operands untouched. Both routes hand raw pointers and a count to the
 * detail helpers. Sums and searches are plain loops in index order, so their results depend on
 * item order where rounding or ties matter.
 */
#pragma once
// Dense numeric vector (float or double items). Operations on vectors of
// different lengths work on the common length; index arguments are unchecked.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "math/math_common.h"
#include "base/static_string.h"

namespace bh::math {

template <typename T, typename V = void>
class vec_t {
    // The memset, memcpy and memmove calls below need items that are plain bytes, which both
    // allowed types are.
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "vec_t holds float or double items");

public:
    using value_type = T;
    using tol = tolerance<T>;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    vec_t() = default;
    explicit vec_t(size_t n) : data_(n) {}
    vec_t(size_t n, const T& value) : data_(n, value) {}

    // --- size and access ---------------------------------------------------
    size_t size() const noexcept { return data_.size(); }
    size_t get_item_count() const noexcept { return data_.size(); }
    size_t capacity() const noexcept { return data_.capacity(); }
    bool is_empty() const noexcept { return data_.empty(); }

    T& get(size_t index) noexcept { return data_[index]; }
    const T& get(size_t index) const noexcept { return data_[index]; }
    T& operator[](size_t index) noexcept { return data_[index]; }
    const T& operator[](size_t index) const noexcept { return data_[index]; }
    void set(size_t index, const T& value) noexcept { data_[index] = value; }
    void mul_item_value(size_t index, const T& value) noexcept { data_[index] *= value; }
    void mul_one(size_t index, const T& value) noexcept { data_[index] *= value; }
    void add_one(size_t index, const T& value) noexcept { data_[index] += value; }

    // The item array (null when the vector holds no storage).
    T* get_data() noexcept { return data_.data(); }
    // The pointer stays valid until a call reallocates the storage, such as an insert or a growing
    // resize.
    const T* get_data() const noexcept { return data_.data(); }
    const T* data() const noexcept { return data_.data(); }
    // The source range must not lie inside this vector, because std::vector::assign does not allow
    // its own items as input.
    void set_data(const T* values, size_t count) { data_.assign(values, values + count); }
    void set_data(const std::vector<T>& values) { data_.assign(values.begin(), values.end()); }
    // Takes over the caller's buffer without copying items; pointers into the old storage become
    // invalid.
    void set_data(std::vector<T>&& values) noexcept { data_ = std::move(values); }

    iterator begin() noexcept { return data_.begin(); }
    iterator end() noexcept { return data_.end(); }
    const_iterator begin() const noexcept { return data_.begin(); }
    const_iterator end() const noexcept { return data_.end(); }

    // --- structure -----------------------------------------------------------
    void clear(bool release) {
        // Swapping with an empty temporary frees the storage when that temporary dies, while
        // clear() keeps the capacity for reuse.
        if (release) std::vector<T>().swap(data_);
        else data_.clear();
    }
    void assign(size_t n, const T& value) { data_.assign(n, value); }
    // Existing items keep their values and only added ones get the value: [1, 2] resized to 4 with
    // 7 gives [1, 2, 7, 7].
    void resize(size_t n, const T& value) { data_.resize(n, value); }
    void expand(size_t n, const T& value) {
        if (!n) return;
        // Tested by subtraction, since size + n could wrap around and make the resize below shrink
        // the vector instead of growing it.
        if (n > data_.max_size() - data_.size()) throw std::length_error("vector too long");
        data_.resize(data_.size() + n, value);
    }
    void insert_to_end(const vec_t& other) {
        // std::vector::insert may not read from the vector it inserts into, so self-append grows
        // first and then copies the old items behind themselves: [1, 2] becomes [1, 2, 0, 0], then
        // [1, 2, 1, 2]. The data pointers must be fetched after expand, which may reallocate.
        if (&other == this) {
            const size_t n = data_.size();
            if (!n) return;
            expand(n, T(0));
            std::memcpy(data_.data() + n, data_.data(), n * sizeof(T));
            return;
        }
        data_.insert(data_.end(), other.data_.begin(), other.data_.end());
    }
    // The index may equal size(), which appends; anything larger is out of range.
    void insert_at(size_t index, const T& value) { data_.insert(data_.begin() + index, value); }
    void insert_at(size_t index, size_t count, const T& value) {
        if (count) data_.insert(data_.begin() + index, count, value);
    }
    void assign_from(const vec_t& other) {
        if (&other != this) data_ = other.data_;
    }
    // Overwrites only the leading items and never changes the size: [9, 9, 9] filled from [1, 2]
    // becomes [1, 2, 9]. A longer source is refused before anything is written.
    bool fill_from(const vec_t& other) noexcept {
        if (data_.size() < other.data_.size()) return false;
        if (&other != this && !other.data_.empty())
            std::memcpy(data_.data(), other.data_.data(), other.data_.size() * sizeof(T));
        return true;
    }
    void set_data_part(size_t index, size_t count, const vec_t& other, size_t other_index) noexcept {
        // memmove, because the source may be this same vector with overlapping ranges. Both ranges
        // must already lie within their vectors; nothing is resized here.
        if (count) std::memmove(data_.data() + index, other.data_.data() + other_index, count * sizeof(T));
    }
    // The range must lie inside the vector, except that a count of 0 gives an empty vector without
    // looking at the index.
    vec_t get_part(size_t index, size_t count) const {
        vec_t r;
        if (count) r.data_.assign(data_.begin() + index, data_.begin() + index + count);
        return r;
    }

    // --- fills -----------------------------------------------------------------
    void fill_all_zeros() noexcept {
        if (!data_.empty()) std::memset(data_.data(), 0, data_.size() * sizeof(T));
    }
    void fill_all_ones() noexcept { std::fill(data_.begin(), data_.end(), T(1)); }
    void set_value_to_all(const T& value) noexcept {
        // The zero path writes +0 everywhere, so it suits only a value whose bytes are all zero;
        // -0 has its sign bit set and needs std::fill to keep it.
        if (has_zero_bytes(value)) fill_all_zeros();
        else std::fill(data_.begin(), data_.end(), value);
    }

    // --- element-wise with another vector (over the common length) ----------
    vec_t& add(const vec_t& o) noexcept { return apply(o, [](T a, T b) { return a + b; }); }
    vec_t& sub(const vec_t& o) noexcept { return apply(o, [](T a, T b) { return a - b; }); }
    vec_t& mul_by_item(const vec_t& o) noexcept { return apply(o, [](T a, T b) { return a * b; }); }
    // Divides without a zero test, unlike div_num: a zero divisor gives an infinity or NaN in that
    // item.
    vec_t& div_by_item(const vec_t& o) noexcept { return apply(o, [](T a, T b) { return a / b; }); }
    // The `_new` forms allocate their result once and fill it in one pass.
    vec_t add_new(const vec_t& o) const { return zip_new(o, [](T a, T b) { return a + b; }); }
    vec_t sub_new(const vec_t& o) const { return zip_new(o, [](T a, T b) { return a - b; }); }
    vec_t mul_by_item_new(const vec_t& o) const { return zip_new(o, [](T a, T b) { return a * b; }); }
    vec_t div_by_item_new(const vec_t& o) const { return zip_new(o, [](T a, T b) { return a / b; }); }

    // --- with a number -----------------------------------------------------------
    vec_t& add_num(const T& x) noexcept { return apply_num([x](T a) { return a + x; }); }
    vec_t& sub_num(const T& x) noexcept { return apply_num([x](T a) { return a - x; }); }
    vec_t& mul_num(const T& x) noexcept { return apply_num([x](T a) { return a * x; }); }
    vec_t& div_num(const T& x) noexcept {
        // A divisor near zero leaves the items as they are, and the caller gets no signal of it.
        if (is_near_zero(x)) return *this;
        // One reciprocal, taken in double and rounded to T, replaces a division per item; the last
        // digit can therefore differ from a / x.
        const T r = static_cast<T>(1.0 / static_cast<double>(x));
        return mul_num(r);
    }
    vec_t& minus() noexcept { return apply_num([](T a) { return -a; }); }
    vec_t add_num_new(const T& x) const { return map_new([x](T a) { return a + x; }); }
    vec_t sub_num_new(const T& x) const { return map_new([x](T a) { return a - x; }); }
    vec_t mul_num_new(const T& x) const { return map_new([x](T a) { return a * x; }); }
    vec_t div_num_new(const T& x) const {
        // Same rule as div_num: the result is then an unchanged copy.
        if (is_near_zero(x)) return vec_t(*this);
        const T r = static_cast<T>(1.0 / static_cast<double>(x));
        return map_new([r](T a) { return a * r; });
    }
    vec_t minus_new() const { return map_new([](T a) { return -a; }); }
    vec_t& normalize() noexcept {
        const T s = length_sq();
        // Near-zero vectors have no usable direction and near-unit ones need no scaling, so both
        // stay untouched. Otherwise [3, 4] has s = 25 and len = 5, and is scaled by 0.2 to about
        // [0.6, 0.8].
        if (is_near_zero(s) || is_near_one(s)) return *this;
        const double len = s > T(0) ? std::sqrt(static_cast<double>(s)) : 0.0;
        return mul_num(static_cast<T>(1.0 / len));
    }

    // --- reductions (index order, one accumulator in T) ------------------------
    // Items near zero add +0, which leaves the running sum as it is (the sum
    // starts at +0 and no addition of non-zero items gives -0): the same
    // result as skipping them, without a branch per item.
    T sum_items() const noexcept {
        T s = T(0);
        for (T x : data_) s += zero_item(x) ? T(0) : x;
        return s;
    }
    T sum_abs_items() const noexcept {
        T s = T(0);
        for (T x : data_) {
            const T a = std::fabs(x);
            s += a <= tol::zero ? T(0) : a;
        }
        return s;
    }
    // Compares with exact zero, not the tolerance, so tiny positive items count here though
    // sum_items drops them. NaN fails the comparison and is left out.
    T sum_positive_items() const noexcept {
        T s = T(0);
        for (T x : data_)
            if (x > T(0)) s += x;
        return s;
    }
    T sum_negative_items() const noexcept {
        T s = T(0);
        for (T x : data_)
            if (x < T(0)) s += x;
        return s;
    }
    // Squares are summed in T, so a float item of 1e20 already overflows the result to infinity.
    T length_sq() const noexcept {
        T s = T(0);
        for (T x : data_) s += x * x;
        return s;
    }
    T length() const noexcept {
        if (data_.empty()) return T(0);
        const T s = length_sq();
        // Written as a negated comparison so that a NaN sum also returns 0 instead of reaching the
        // square root.
        if (!(s > T(0))) return T(0);
        return static_cast<T>(std::sqrt(static_cast<double>(s)));
    }
    T dot(const vec_t& o) const noexcept {
        const size_t n = std::min(data_.size(), o.data_.size());
        const T* a = data_.data();
        const T* b = o.data_.data();
        T s = T(0);
        for (size_t i = 0; i < n; ++i) s += a[i] * b[i];
        return s;
    }

    // --- counts and tests ------------------------------------------------------
    size_t get_nonzero_item_count() const noexcept {
        size_t c = 0;
        // NaN is not a zero item, so it is counted as non-zero.
        for (T x : data_) c += !zero_item(x);
        return c;
    }
    size_t calc_1_item_count() const noexcept {
        size_t c = 0;
        for (T x : data_) c += is_near_one(x);
        return c;
    }
    size_t calc_integer_item_count() const noexcept {
        size_t c = 0;
        for (T x : data_) c += is_near_integer(x);
        return c;
    }
    bool are_all_items_integers() const noexcept {
        for (T x : data_)
            if (!is_near_integer(x)) return false;
        return true;
    }
    // True for an empty vector, as is are_all_items_integers, since no item fails the test.
    bool is_all_zero() const noexcept {
        for (T x : data_)
            if (!is_near_zero(x)) return false;
        return true;
    }
    bool is_equal(const vec_t& o) const noexcept {
        // An empty operand always compares unequal, even with another empty vector.
        if (data_.empty() || o.data_.empty() || data_.size() != o.data_.size()) return false;
        for (size_t i = 0; i < data_.size(); ++i)
            if (!is_within(o.data_[i], data_[i], tol::zero)) return false;
        return true;
    }
    // Tests the squared length, which avoids a square root; the tolerance therefore applies to the
    // square.
    bool is_normalized() const noexcept { return is_near_one(length_sq()); }

    // --- searches: of equal items the first wins, NaN is never taken -----------
    std::pair<T, size_t> find_min() const noexcept {
        return search([](T x) { return x; }, [](T a, T b) { return a < b; }, tol::max_value);
    }
    std::pair<T, size_t> find_max() const noexcept {
        return search([](T x) { return x; }, [](T a, T b) { return a > b; }, -tol::max_value);
    }
    std::pair<T, size_t> find_abs_min() const noexcept {
        return search([](T x) { return std::fabs(x); }, [](T a, T b) { return a < b; }, tol::max_value);
    }
    std::pair<T, size_t> find_abs_max() const noexcept {
        // The value returned is the magnitude, not the signed item: [-3, 2] gives {3, 0}. Read the
        // item at the returned index to get the sign.
        return search([](T x) { return std::fabs(x); }, [](T a, T b) { return a > b; }, -tol::max_value);
    }
    bool find_min_max(T& min, T& max) const noexcept {
        min = tol::max_value;
        max = -tol::max_value;
        bool found = false;
        for (T x : data_) {
            // Two separate tests rather than an else, because the first item usually has to set
            // both ends: [5] gives min = max = 5. When false is returned, min and max still hold
            // their starting limits.
            if (x < min) {
                min = x;
                found = true;
            }
            if (x > max) {
                max = x;
                found = true;
            }
        }
        return found;
    }

    // --- text ----------------------------------------------------------------------
    // Items with "%.<decimals>g" joined by the delimiter; "{empty}" without items.
    std::string to_string(const char* delimiter = " ", uint32_t decimals = 5) const {
        std::string out;
        to_string(out, delimiter, decimals);
        return out;
    }
    // The same text, appended to out.
    void to_string(std::string& out, const char* delimiter, uint32_t decimals) const;

private:
    // is_near_zero as one comparison of the magnitude (the same answer: the
    // sums x + tol and x - tol are exact near the bounds; NaN fails both).
    static bool zero_item(T x) noexcept { return std::fabs(x) <= tol::zero; }

    // Changes only the common length and keeps the tail: [1, 2, 3] plus [10, 20] becomes [11, 22,
    // 3], while zip_new returns [11, 22].
    template <typename Op>
    vec_t& apply(const vec_t& o, Op op) noexcept {
        detail::zip_apply_any(data_.data(), o.data_.data(), std::min(data_.size(), o.data_.size()), op);
        return *this;
    }
    template <typename Op>
    vec_t& apply_num(Op op) noexcept {
        detail::map_apply(data_.data(), data_.size(), op);
        return *this;
    }
    template <typename Op>
    vec_t zip_new(const vec_t& o, Op op) const {
        vec_t r;
        const size_t n = std::min(data_.size(), o.data_.size());
        if (n) {
            r.data_.resize(n);
            detail::zip_into(r.data_.data(), data_.data(), o.data_.data(), n, op);
        }
        return r;
    }
    template <typename Op>
    vec_t map_new(Op op) const {
        vec_t r;
        if (!data_.empty()) {
            r.data_.resize(data_.size());
            detail::map_into(r.data_.data(), data_.data(), data_.size(), op);
        }
        return r;
    }
    // Compares keys, and returns the best key with its index. The comparison must be strict for
    // the first of equal items to win: the minimum of [4, 1, 1] is {1, 1}. If no key beats start,
    // as in an empty vector, the result is {start, npos}.
    template <typename Key, typename Better>
    std::pair<T, size_t> search(Key key, Better better, T start) const noexcept {
        T best = start;
        size_t at = npos;
        for (size_t i = 0; i < data_.size(); ++i) {
            const T k = key(data_[i]);
            if (better(k, best)) {
                best = k;
                at = i;
            }
        }
        return {best, at};
    }

    std::vector<T> data_;
};

template <typename T, typename V>
void vec_t<T, V>::to_string(std::string& out, const char* delimiter, uint32_t decimals) const {
    // Must come first: the loop below uses size() - 1 as its last index, which would wrap around
    // for an empty vector.
    if (data_.empty()) {
        out.append("{empty}");
        return;
    }
    // The number format "%.<decimals>g"; the delimiter is literal text, cut so
    // that format and delimiter fit 42 characters.
    const int precision = static_cast<int>(std::min<uint32_t>(decimals, INT32_MAX));
    // Room for 42 characters and the terminator. The longest format, with a ten-digit precision,
    // takes 13, so the delimiter has at least 29 left; the default "%.5g" leaves 38.
    char fmt[43];
    std::snprintf(fmt, sizeof fmt, "%%.%dg", precision);
    const num_string format(fmt);
    const size_t room = 42 - format.length();
    // Digits beyond the exact decimal expansion of a double add nothing, so a
    // larger precision prints the same text.
    const int digits = std::min(precision, 1100);
    // A null delimiter counts as empty, and strnlen reads no further than the room allows, so a
    // longer delimiter is cut.
    const size_t delim_len = delimiter ? ::strnlen(delimiter, room) : 0;

    // Three characters per item is only a first estimate; the string still grows when the text is
    // longer.
    out.reserve(out.size() + 3 * data_.size());
    char chunk[43];
    const size_t last = data_.size() - 1;
    for (size_t i = 0; i <= last; ++i) {
        const int n = std::snprintf(chunk, sizeof chunk, "%.*g", digits, static_cast<double>(data_[i]));
        // snprintf returns the length the full text would have, which can exceed the chunk: 0.1 at
        // precision 50 needs more than 42 characters and is cut there. A negative return, an
        // error, adds no text.
        size_t len = n > 0 ? std::min<size_t>(static_cast<size_t>(n), 42) : 0;
        if (i != last && delim_len) {
            // Item and delimiter share the 42 characters, so a number of 40 leaves 2 for the
            // delimiter.
            const size_t add = std::min(delim_len, 42 - len);
            std::memcpy(chunk + len, delimiter, add);
            len += add;
        }
        out.append(chunk, len);
    }
}

// Stops including files from instantiating these two types themselves; they link against the
// instantiations in dense_vector.cpp, so the two lists must match.
extern template class vec_t<float, void>;
extern template class vec_t<double, void>;

}  // namespace bh::math
