#include "lp/vorn/multi_basis.h"

#include <algorithm>
#include <cmath>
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
    count_ = 0;
    pivot_.clear();
    pivot_at_.clear();
    finite_ = true;
    start_.assign(1, 0);
    index_.clear();
    value_.clear();
    capacity_ = static_cast<size_t>(1.25f * static_cast<float>(k));
}

template <typename T>
void multi_basis_t<T>::resize(size_t n, const eta_entry&) {
    capacity_ = n;
    if (count_ > n) {
        count_ = n;
        pivot_.resize(n);
        pivot_at_.resize(n);
        start_.resize(n + 1);
        index_.resize(start_[n]);
        value_.resize(start_[n]);
    }
}

template <typename T>
void multi_basis_t<T>::open_entry(uint64_t r, size_t length) {
    if (count_ >= capacity_) {
        const size_t grown = static_cast<size_t>(1.6f * static_cast<float>(capacity_));
        capacity_ = std::max(grown, capacity_ + 1);
    }
    pivot_.push_back(r);
    // Room for a dense column: the pairs below go in without reallocation.
    const size_t need = index_.size() + length;
    if (need > index_.capacity()) {
        const size_t grown = std::max(need, 2 * index_.capacity());
        index_.reserve(grown);
        value_.reserve(grown);
    }
}

template <typename T>
void multi_basis_t<T>::close_entry(size_t pivot_at) {
    if (finite_) {
        for (size_t e = start_.back(), stop = index_.size(); e < stop; ++e)
            if (!std::isfinite(value_[e])) {
                finite_ = false;
                break;
            }
    }
    start_.push_back(index_.size());
    pivot_at_.push_back(pivot_at);
    ++count_;
}

template <typename T>
bool multi_basis_t<T>::store(uint64_t r, const T* eta, size_t length) {
    if (length == 0 || length != dimension_) return false;
    open_entry(r, length);
    size_t at = npos;
    for (size_t i = 0; i < length; ++i) {
        if (eta[i] == T(0)) continue;
        if (i == r) at = index_.size();
        index_.push_back(static_cast<uint32_t>(i));
        value_.push_back(eta[i]);
    }
    close_entry(at);
    return true;
}

template <typename T>
bool multi_basis_t<T>::store_scaled(uint64_t r, const T* alpha, size_t length, T scale, T drop, T pivot_value) {
    if (length == 0 || length != dimension_) return false;
    open_entry(r, length);
    size_t at = npos;
    for (size_t i = 0; i < length; ++i) {
        T v;
        if (i == r) {
            v = pivot_value;
            if (v == T(0)) continue;
            at = index_.size();
        } else {
            if (!(std::fabs(alpha[i]) > drop)) continue;
            v = alpha[i] * scale;
            if (v == T(0)) continue;
        }
        index_.push_back(static_cast<uint32_t>(i));
        value_.push_back(v);
    }
    close_entry(at);
    return true;
}

template <typename T>
typename multi_basis_t<T>::eta_entry multi_basis_t<T>::entry(size_t k) const {
    std::vector<T> dense(dimension_, T(0));
    for (size_t e = start_[k]; e < start_[k + 1]; ++e) dense[index_[e]] = value_[e];
    eta_entry out;
    out.assign(pivot_[k], dense.data(), dense.size());
    return out;
}

template <typename T>
bool multi_basis_t<T>::ftran(T* x) const {
    if (count_ == 0 || dimension_ == 0) return false;
    const uint32_t* __restrict idx = index_.data();
    const T* __restrict val = value_.data();
    for (size_t k = 0; k < count_; ++k) {
        const uint64_t r = pivot_[k];
        const T a = x[r];
        if (a == T(0)) {
            x[r] = T(0);
            continue;
        }
        // The pivot's own pair is written over afterwards.
        for (size_t e = start_[k], stop = start_[k + 1]; e < stop; ++e) x[idx[e]] += a * val[e];
        const size_t at = pivot_at_[k];
        x[r] = at == npos ? a : a * val[at];
    }
    return true;
}

template <typename T>
bool multi_basis_t<T>::btran(T* y) const {
    if (count_ == 0 || dimension_ == 0) return false;
    const uint32_t* __restrict idx = index_.data();
    const T* __restrict val = value_.data();
    for (size_t k = count_; k-- > 0;) y[pivot_[k]] = dot(k, val, idx, y);
    return true;
}

template class multi_basis_t<double>;

}  // namespace bh::lp
