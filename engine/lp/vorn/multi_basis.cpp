/*
 * Keeps a sequence of eta columns and multiplies a dense vector by their product, oldest first in
 * ftran and transposed, newest first, in btran. Both store calls take the next slot from
 * open_entry and fill it through eta_entry::write. reset has to set the dimension first, since a
 * column of another length is refused. Slots from count_ on are spare and take no part in the
 * products.
 */
#include "lp/vorn/multi_basis.h"

#include <algorithm>
#include <cmath>

namespace bh::lp {

template <typename T>
void multi_basis_t<T>::eta_entry::copy_from(const eta_entry& other) {
    pivot_row_ = other.pivot_row_;
    finite_ = other.finite_;
    pivot_at_ = other.pivot_at_;
    if (other.inline_) {
        std::copy(other.local_, other.local_ + other.count_, local_);
        count_ = other.count_;
        inline_ = true;
    } else {
        // The target must own no array here, which assignment ensures by calling release() first.
        // inline_ turns false only after new has succeeded, so a throw leaves nothing to delete.
        pair* heap = new pair[other.heap_.size];
        std::copy(other.heap_.data, other.heap_.data + other.heap_.size, heap);
        heap_ = heap_ref{heap, other.heap_.size};
        count_ = 0;
        inline_ = false;
    }
}

template <typename T>
void multi_basis_t<T>::eta_entry::take(eta_entry& other) noexcept {
    pivot_row_ = other.pivot_row_;
    finite_ = other.finite_;
    pivot_at_ = other.pivot_at_;
    count_ = other.count_;
    inline_ = other.inline_;
    if (other.inline_) {
        std::copy(other.local_, other.local_ + other.count_, local_);
    } else {
        heap_ = other.heap_;
        // The source becomes an inline entry of zero pairs, so its destructor does not delete the
        // array that moved.
        other.inline_ = true;
        other.count_ = 0;
    }
}

template <typename T>
void multi_basis_t<T>::eta_entry::note_finite() noexcept {
    // dot_listed needs this flag: it skips zeros of y, and 0 times an infinity is NaN, not 0.
    finite_ = true;
    const pair* p = pairs();
    for (size_t t = 0, n = size(); t < n; ++t)
        if (!std::isfinite(p[t].value)) {
            finite_ = false;
            break;
        }
}

template <typename T>
void multi_basis_t<T>::reset(size_t k) {
    dimension_ = k;
    for (eta_entry& e : entries_) e.clear();
    count_ = 0;
    entries_.resize(static_cast<size_t>(1.25f * static_cast<float>(k)));
}

template <typename T>
void multi_basis_t<T>::resize(size_t n, const eta_entry& prototype) {
    entries_.resize(n, prototype);
    // count_ must follow a shrink, or the products would read past the end.
    if (count_ > n) count_ = n;
}

template <typename T>
typename multi_basis_t<T>::eta_entry& multi_basis_t<T>::open_entry() {
    const size_t capacity = entries_.size();
    if (count_ >= capacity) {
        // Capacity 12 grows to 19; from 1 the factor gives 1 again, hence the minimum of capacity
        // + 1.
        const size_t grown = static_cast<size_t>(1.6f * static_cast<float>(capacity));
        entries_.resize(std::max(grown, capacity + 1));
    }
    return entries_[count_++];
}

template <typename T>
bool multi_basis_t<T>::store(uint64_t r, const T* eta, size_t length) {
    if (length == 0 || length != dimension_) return false;
    open_entry().assign(r, eta, length);
    return true;
}

template <typename T>
bool multi_basis_t<T>::store_scaled(uint64_t r, const T* alpha, size_t length, T scale, T drop, T pivot_value,
                                    T zero) {
    if (length == 0 || length != dimension_) return false;
    open_entry().write(r, length, [=](size_t i, T& v) {
        if (i == r) {
            v = pivot_value;
            return v != T(0);
        }
        if (!(std::fabs(alpha[i]) > drop)) return false;
        v = alpha[i] * scale;
        return std::fabs(v) > zero;
    }, [=](size_t j) {
        // The bound may be too high but never too low, as write sizes its array by it: alpha[r]
        // can count besides the pivot, and the zero test is ignored.
        size_t n = j <= r ? 1 : 0;  // the pivot's pair
        for (; j < length; ++j) n += std::fabs(alpha[j]) > drop;
        return n;
    });
    return true;
}

template <typename T>
bool multi_basis_t<T>::ftran(T* x) const {
    if (count_ == 0 || dimension_ == 0) return false;
    for (size_t k = 0; k < count_; ++k) {
        const eta_entry& e = entries_[k];
        const uint64_t r = e.pivot_row();
        // Read before the updates, because a stored pivot pair makes them overwrite x[r].
        const T a = x[r];
        // Only an exact zero skips the entry. Flushed as zero, values up to
        // 2^-51 at the pivot row lose what later etas scale up: pilot's dual
        // then took 112,625 iterations for 3,976 and ended 1e-5 off its optimum.
        if (a == T(0)) {
            x[r] = T(0);
            continue;
        }
        // The pivot's own pair is written over afterwards.
        // Indices are distinct: four updates at a time, loads first.
        const pair* __restrict p = e.pairs();
        const size_t n = e.size();
        size_t t = 0;
        for (; t + 4 <= n; t += 4) {
            const uint64_t i0 = p[t].index, i1 = p[t + 1].index, i2 = p[t + 2].index, i3 = p[t + 3].index;
            const T v0 = x[i0] + a * p[t].value;
            const T v1 = x[i1] + a * p[t + 1].value;
            const T v2 = x[i2] + a * p[t + 2].value;
            const T v3 = x[i3] + a * p[t + 3].value;
            x[i0] = v0;
            x[i1] = v1;
            x[i2] = v2;
            x[i3] = v3;
        }
        for (; t < n; ++t) x[p[t].index] += a * p[t].value;
        const uint32_t at = e.pivot_at();
        x[r] = at == eta_entry::no_pivot ? a : a * p[at].value;
    }
    return true;
}

template <typename T>
bool multi_basis_t<T>::btran(T* y) const {
    if (count_ == 0 || dimension_ == 0) return false;
    // dot reads the old y[r] before the assignment replaces it. With r = 0 and (value, index)
    // pairs (0.5, 0) and (-1, 1), y = (4, 5) becomes (0.5 * 4 - 5, 5) = (-3, 5).
    for (size_t k = count_; k-- > 0;) y[entries_[k].pivot_row()] = dot(k, y);
    return true;
}

template class multi_basis_t<double>;

}  // namespace bh::lp
