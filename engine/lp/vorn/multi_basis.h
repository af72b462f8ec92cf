#pragma once
// Product-form eta file: one elementary column per basis update since the
// last refactorisation. Entry (r, pairs) replaces x_r by v_r x_r and adds
// v_i x_r to every other x_i. Pairs are kept by increasing index.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh::lp {

template <typename T>
class multi_basis_t {
public:
    struct pair {
        T value;
        uint64_t index;
    };

    // Up to 64 pairs inline; more go to an array of their own, whose
    // pointer and pair count then take the first two words of the inline
    // area. The entry owns that array.
    class eta_entry {
    public:
        static constexpr size_t inline_pairs = 64;
        static constexpr uint32_t no_pivot = UINT32_MAX;

        eta_entry() noexcept {}  // the inline area is not cleared
        eta_entry(const eta_entry& other) { copy_from(other); }
        eta_entry(eta_entry&& other) noexcept { take(other); }
        eta_entry& operator=(const eta_entry& other) {
            if (this != &other) {
                release();
                copy_from(other);
            }
            return *this;
        }
        eta_entry& operator=(eta_entry&& other) noexcept {
            if (this != &other) {
                release();
                take(other);
            }
            return *this;
        }
        ~eta_entry() { release(); }

        // Pivot row r and the non-zero entries of the dense column eta.
        void assign(uint64_t r, const T* eta, size_t length) {
            write(
                r, length,
                [eta](size_t i, T& v) {
                    v = eta[i];
                    return v != T(0);
                },
                [eta, length](size_t j) {
                    size_t n = 0;
                    for (; j < length; ++j) n += eta[j] != T(0);
                    return n;
                });
        }
        void clear() noexcept {
            release();
            pivot_row_ = 0;
            finite_ = true;
            pivot_at_ = no_pivot;
        }
        uint64_t pivot_row() const noexcept { return pivot_row_; }
        size_t size() const noexcept { return inline_ ? count_ : heap_.size; }
        bool is_inline() const noexcept { return inline_; }
        const pair* pairs() const noexcept { return inline_ ? local_ : heap_.data; }
        // Place of the pivot's own pair among pairs(), or no_pivot.
        uint32_t pivot_at() const noexcept { return pivot_at_; }
        // Every stored value finite.
        bool finite() const noexcept { return finite_; }

        // Writes the pairs (i, v) for which keep(i, v) holds, i increasing,
        // straight into the entry; a column past 64 pairs gets one array
        // sized to its count.
        // at_most(j) bounds the number of pairs from index j on.
        template <typename Keep, typename Bound>
        void write(uint64_t r, size_t length, Keep keep, Bound at_most);

    private:
        struct heap_ref {
            pair* data;
            uint64_t size;
        };

        void release() noexcept {
            if (!inline_) delete[] heap_.data;
            inline_ = true;
            count_ = 0;
        }
        void copy_from(const eta_entry& other);
        void take(eta_entry& other) noexcept;
        void note_finite() noexcept;

        union {
            pair local_[inline_pairs];
            heap_ref heap_;
        };
        uint64_t pivot_row_ = 0;
        uint64_t count_ = 0;  // inline pairs
        bool inline_ = true;
        // Kept in the padding after the flag.
        bool finite_ = true;
        uint32_t pivot_at_ = no_pivot;
    };
    static_assert(sizeof(pair) == 16);
    static_assert(sizeof(eta_entry) == 16 * eta_entry::inline_pairs + 24);

    // Dimension k, no entries, capacity floor(1.25 k).
    void reset(size_t k);
    // Capacity n; new entries are copies of the prototype.
    void resize(size_t n, const eta_entry& prototype);
    // Stores the eta column into entry `count`, growing the capacity by 1.6
    // (at least one) when it is full; false for a length other than the
    // dimension or an empty column.
    bool store(uint64_t r, const T* eta, size_t length);
    // The same for the column alpha * scale with the entries where alpha
    // has a magnitude of at most `drop` or alpha * scale one of at most
    // `zero` left out, and pivot_value at r, in one pass.
    bool store_scaled(uint64_t r, const T* alpha, size_t length, T scale, T drop, T pivot_value, T zero = T(0));
    // Applies the entries in order; false with x unchanged when empty.
    bool ftran(T* x) const;
    // Applies the transposed entries newest first; false when empty.
    bool btran(T* y) const;

    size_t count() const noexcept { return count_; }
    size_t capacity() const noexcept { return entries_.size(); }
    size_t dimension() const noexcept { return dimension_; }
    const eta_entry& entry(size_t k) const noexcept { return entries_[k]; }

    static constexpr size_t npos = static_cast<size_t>(-1);
    uint64_t pivot_row(size_t k) const noexcept { return entries_[k].pivot_row(); }
    const pair* pairs(size_t k) const noexcept { return entries_[k].pairs(); }
    size_t size(size_t k) const noexcept { return entries_[k].size(); }
    // Place of entry k's pivot pair among pairs(k), or npos.
    size_t pivot_at(size_t k) const noexcept {
        const uint32_t at = entries_[k].pivot_at();
        return at == eta_entry::no_pivot ? npos : at;
    }
    bool finite(size_t k) const noexcept { return entries_[k].finite(); }

    // Sum of values * y[index] over entry k, in pair order.
    T dot(size_t k, const T* y) const noexcept {
        const eta_entry& e = entries_[k];
        const pair* __restrict p = e.pairs();
        T s = T(0);
        for (size_t t = 0, n = e.size(); t < n; ++t) s += p[t].value * y[p[t].index];
        return s;
    }
    // The same sum from the indices of y's nonzeros in increasing order (a
    // superset serves): each is looked up among the pairs, and the zero
    // products of the other pairs are left out. That changes no bit when
    // the entry's values are finite (finite(k)): the sum starts at +0, so
    // it is never -0, and adding a zero product leaves it as it is.
    T dot_listed(size_t k, const uint32_t* sorted, size_t n, const T* y) const noexcept {
        const eta_entry& e = entries_[k];
        T s = T(0);
        const pair* at = e.pairs();
        const pair* const stop = at + e.size();
        for (size_t t = 0; t < n; ++t) {
            const uint32_t i = sorted[t];
            const T v = y[i];
            if (v == T(0)) continue;
            at = std::lower_bound(at, stop, i, [](const pair& p, uint32_t j) { return p.index < j; });
            if (at == stop) break;
            if (at->index == i) s += at->value * v;
        }
        return s;
    }

private:
    eta_entry& open_entry();

    std::vector<eta_entry> entries_;  // length = capacity
    uint64_t count_ = 0;
    uint64_t dimension_ = 0;
};

template <typename T>
template <typename Keep, typename Bound>
void multi_basis_t<T>::eta_entry::write(uint64_t r, size_t length, Keep keep, Bound at_most) {
    release();
    pivot_row_ = r;
    pivot_at_ = no_pivot;
    pair* out = local_;
    size_t n = 0;
    size_t i = 0;
    for (; i < length; ++i) {
        T v;
        if (!keep(i, v)) continue;
        if (n == inline_pairs) break;
        if (i == r) pivot_at_ = static_cast<uint32_t>(n);
        out[n++] = pair{v, static_cast<uint64_t>(i)};
    }
    if (i < length) {
        // Pair 65 at i: bound the rest, move the inline ones over.
        pair* heap = new pair[n + at_most(i)];
        std::copy(local_, local_ + n, heap);
        out = heap;
        for (; i < length; ++i) {
            T v;
            if (!keep(i, v)) continue;
            if (i == r) pivot_at_ = static_cast<uint32_t>(n);
            out[n++] = pair{v, static_cast<uint64_t>(i)};
        }
        heap_ = heap_ref{heap, static_cast<uint64_t>(n)};
        inline_ = false;
        count_ = 0;
    } else {
        count_ = n;
    }
    note_finite();
}

extern template class multi_basis_t<double>;

}  // namespace bh::lp
