#pragma once
// Product-form eta file: one elementary column per basis update since the
// last refactorisation. Entry (r, pairs) replaces x_r by v_r x_r and adds
// v_i x_r to every other x_i. The file keeps its columns one after the
// other in flat arrays (pairs by increasing index), so that storing one
// allocates nothing once the arrays have grown; entry(k) gives a column
// back as an eta_entry.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bh::lp {

template <typename T>
class multi_basis_t {
public:
    struct pair {
        T value;
        uint64_t index;
    };

    // Up to 64 pairs inline; more go to an array of their own.
    class eta_entry {
    public:
        static constexpr size_t inline_pairs = 64;

        eta_entry() = default;
        eta_entry(const eta_entry& other) { copy_from(other); }
        eta_entry(eta_entry&&) noexcept = default;
        eta_entry& operator=(eta_entry&&) noexcept = default;
        eta_entry& operator=(const eta_entry& other) {
            if (this != &other) {
                release();
                copy_from(other);
            }
            return *this;
        }
        ~eta_entry() { release(); }

        // Pivot row r and the non-zero entries of the dense column eta.
        void assign(uint64_t r, const T* eta, size_t length);
        void clear() noexcept {
            release();
            pivot_row_ = 0;
            count_ = 0;
        }
        uint64_t pivot_row() const noexcept { return pivot_row_; }
        size_t size() const noexcept { return count_; }
        bool is_inline() const noexcept { return inline_; }
        const pair* pairs() const noexcept { return inline_ ? local_ : heap_.get(); }

    private:
        void release() noexcept {
            heap_.reset();
            inline_ = true;
        }
        void copy_from(const eta_entry& other);

        pair local_[inline_pairs];
        std::unique_ptr<pair[]> heap_;
        uint64_t pivot_row_ = 0;
        size_t count_ = 0;
        bool inline_ = true;
    };

    // Dimension k, no entries, capacity floor(1.25 k).
    void reset(size_t k);
    // Capacity n (entries past n are dropped; the prototype's content is
    // not used: entries past the count are never read).
    void resize(size_t n, const eta_entry& prototype);
    // Stores the eta column into entry `count`, growing the capacity by 1.6
    // (at least one) when it is full; false for a length other than the
    // dimension or an empty column.
    bool store(uint64_t r, const T* eta, size_t length);
    // The same for the column alpha * scale with the entries of magnitude
    // at most `drop` left out, and pivot_value at r, in one pass.
    bool store_scaled(uint64_t r, const T* alpha, size_t length, T scale, T drop, T pivot_value);
    // Applies the entries in order; false with x unchanged when empty.
    bool ftran(T* x) const;
    // Applies the transposed entries newest first; false when empty.
    bool btran(T* y) const;

    size_t count() const noexcept { return count_; }
    size_t capacity() const noexcept { return capacity_; }
    size_t dimension() const noexcept { return dimension_; }
    // Entry k as a column of its own (a copy).
    eta_entry entry(size_t k) const;

    // The flat form: entry k has pivot row pivot_row(k) and the pairs
    // [begin(k), end(k)) of indices() / values(); pivot_at(k) is the place
    // of the pivot's own pair there, or npos.
    static constexpr size_t npos = static_cast<size_t>(-1);
    uint64_t pivot_row(size_t k) const noexcept { return pivot_[k]; }
    size_t begin(size_t k) const noexcept { return start_[k]; }
    size_t end(size_t k) const noexcept { return start_[k + 1]; }
    size_t pivot_at(size_t k) const noexcept { return pivot_at_[k]; }
    const uint32_t* indices() const noexcept { return index_.data(); }
    const T* values() const noexcept { return value_.data(); }
    bool all_finite() const noexcept { return finite_; }

    // Sum of values * y[index] over entry k, in pair order.
    T dot(size_t k, const T* __restrict val, const uint32_t* __restrict idx, const T* y) const noexcept {
        T s = T(0);
        for (size_t e = start_[k], stop = start_[k + 1]; e < stop; ++e) s += val[e] * y[idx[e]];
        return s;
    }
    // The same sum from the indices of y's nonzeros in increasing order (a
    // superset serves): each is looked up among the pairs, and the zero
    // products of the other pairs are left out. That changes no bit when
    // every stored value is finite (all_finite()): the sum starts at +0,
    // so it is never -0, and adding a zero product leaves it as it is.
    T dot_listed(size_t k, const uint32_t* sorted, size_t n, const T* y) const noexcept {
        T s = T(0);
        const uint32_t* at = index_.data() + start_[k];
        const uint32_t* const stop = index_.data() + start_[k + 1];
        for (size_t t = 0; t < n; ++t) {
            const uint32_t i = sorted[t];
            const T v = y[i];
            if (v == T(0)) continue;
            at = std::lower_bound(at, stop, i);
            if (at == stop) break;
            if (*at == i) s += value_[static_cast<size_t>(at - index_.data())] * v;
        }
        return s;
    }

private:
    void open_entry(uint64_t r, size_t length);
    void close_entry(size_t pivot_at);

    std::vector<uint64_t> pivot_;
    std::vector<size_t> start_{0};
    std::vector<size_t> pivot_at_;
    std::vector<uint32_t> index_;
    std::vector<T> value_;
    size_t capacity_ = 0;
    size_t count_ = 0;
    size_t dimension_ = 0;
    bool finite_ = true;  // every stored value finite
};

extern template class multi_basis_t<double>;

}  // namespace bh::lp
