#include "lp/vorn/multi_basis.h"

#include <algorithm>
#include <cstring>

namespace bh::lp {

template <typename T>
void multi_basis_t<T>::eta_entry::assign(uint64_t r, const T* eta, size_t length) {
    release();
    pivot_row_ = r;
    size_t n = 0;
    for (size_t i = 0; i < length; ++i)
        if (eta[i] != T(0)) ++n;
    pair* out = local_;
    if (n > inline_pairs) {
        heap_ = std::make_unique<pair[]>(n);
        inline_ = false;
        out = heap_.get();
    }
    size_t k = 0;
    for (size_t i = 0; i < length; ++i)
        if (eta[i] != T(0)) out[k++] = pair{eta[i], static_cast<uint64_t>(i)};
    count_ = n;
}

template <typename T>
void multi_basis_t<T>::eta_entry::copy_from(const eta_entry& other) {
    pivot_row_ = other.pivot_row_;
    count_ = other.count_;
    inline_ = other.inline_;
    if (other.inline_) {
        std::copy(other.local_, other.local_ + other.count_, local_);
    } else {
        heap_ = std::make_unique<pair[]>(other.count_);
        std::copy(other.heap_.get(), other.heap_.get() + other.count_, heap_.get());
    }
}

template <typename T>
void multi_basis_t<T>::reset(size_t k) {
    dimension_ = k;
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].clear();
    count_ = 0;
    capacity_ = static_cast<size_t>(1.25f * static_cast<float>(k));
    if (entries_.size() > capacity_) entries_.resize(capacity_);
}

template <typename T>
void multi_basis_t<T>::resize(size_t n, const eta_entry& prototype) {
    if (n < entries_.size()) entries_.resize(n);
    else
        while (entries_.size() < n) entries_.push_back(prototype);
    capacity_ = n;
    if (count_ > n) count_ = n;
}

template <typename T>
bool multi_basis_t<T>::store(uint64_t r, const T* eta, size_t length) {
    if (length == 0 || length != dimension_) return false;
    if (count_ >= capacity_) {
        const size_t grown = static_cast<size_t>(1.6f * static_cast<float>(capacity_));
        capacity_ = std::max(grown, capacity_ + 1);
    }
    if (entries_.size() <= count_) entries_.resize(count_ + 1);
    entries_[count_].assign(r, eta, length);
    ++count_;
    return true;
}

template <typename T>
bool multi_basis_t<T>::ftran(T* x) const {
    if (count_ == 0 || dimension_ == 0) return false;
    for (size_t k = 0; k < count_; ++k) {
        const eta_entry& e = entries_[k];
        const uint64_t r = e.pivot_row();
        const T a = x[r];
        if (a == T(0)) {
            x[r] = T(0);
            continue;
        }
        const pair* p = e.pairs();
        for (size_t t = 0, n = e.size(); t < n; ++t) {
            if (p[t].index == r) x[r] = a * p[t].value;
            else x[p[t].index] += a * p[t].value;
        }
    }
    return true;
}

template <typename T>
bool multi_basis_t<T>::btran(T* y) const {
    if (count_ == 0 || dimension_ == 0) return false;
    for (size_t k = count_; k-- > 0;) {
        const eta_entry& e = entries_[k];
        const pair* p = e.pairs();
        T s = T(0);
        for (size_t t = 0, n = e.size(); t < n; ++t) s += p[t].value * y[p[t].index];
        y[e.pivot_row()] = s;
    }
    return true;
}

template class multi_basis_t<double>;

}  // namespace bh::lp
