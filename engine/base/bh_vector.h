#pragma once
// The engine's growable array: the standard dynamic array with a few bulk
// operations.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace bh {

template <typename T>
class bh_vector : public std::vector<T> {
    using base = std::vector<T>;

public:
    using base::base;

    bh_vector() = default;
    explicit bh_vector(size_t n) : base(checked_count(n)) {}
    bh_vector(size_t n, const T& value) : base(checked_count(n), value) {}
    bh_vector(const base& other) : base(other) {}
    bh_vector(base&& other) noexcept : base(std::move(other)) {}
    bh_vector(std::initializer_list<T> items) : base(items) {}

    // Bounds-tested access.
    T& at(size_t i) {
        if (i >= this->size()) throw std::out_of_range("invalid vector subscript");
        return (*this)[i];
    }
    const T& at(size_t i) const {
        if (i >= this->size()) throw std::out_of_range("invalid vector subscript");
        return (*this)[i];
    }

    // Elements in order, separated by the delimiter; integers in decimal,
    // floating-point items with "%f".
    std::string to_string(const char* delimiter) const {
        std::string out;
        if (this->empty()) return out;
        const char* d = delimiter ? delimiter : "";
        const size_t n = this->size();
        for (size_t i = 0; i < n; ++i) {
            append_item(out, (*this)[i]);
            if (i + 1 < n) out.append(d);
        }
        return out;
    }

    void assign_from(const base& other) {
        if (&other == this) return;
        const size_t n = other.size();
        const size_t c = this->capacity();
        if (n > c) {
            base().swap(*this);
            this->reserve(grown_capacity(n, c));
        }
        base::assign(other.begin(), other.end());
    }

    void insert_to_end(const base& other) {
        const size_t n = other.size();
        if (!n) return;
        const size_t k = this->size();
        if (n > this->max_size() - k) throw std::length_error("vector too long");
        if (k + n > this->capacity()) this->reserve(grown_capacity(k + n, this->capacity()));
        if (&other == this) {
            for (size_t i = 0; i < n; ++i) this->push_back((*this)[i]);  // room is reserved
            return;
        }
        base::insert(this->end(), other.begin(), other.end());
    }

    bool operator==(const bh_vector& other) const noexcept {
        if (this->size() != other.size()) return false;
        if constexpr (std::is_integral_v<T>) {
            return this->empty() || std::memcmp(this->data(), other.data(), this->size() * sizeof(T)) == 0;
        } else {
            return std::equal(this->begin(), this->end(), other.begin());
        }
    }

    // Removes every element and gives the storage back.
    void release() noexcept { base().swap(*this); }

    // Removes and returns the last element; an empty vector gives T{} and
    // stays unchanged.
    T back_pop() {
        if (this->empty()) return T{};
        T v = std::move(this->back());
        this->pop_back();
        return v;
    }

    // Removes the last n elements (at most all of them).
    void shrink_back(size_t n) {
        n = std::min(n, this->size());
        if (n) this->erase(this->end() - static_cast<std::ptrdiff_t>(n), this->end());
    }

    // Ascending order. NaN items, which have no place in that order, go last:
    // a comparison sort over them is undefined and may run past the ends.
    void sort() {
        if constexpr (std::is_floating_point_v<T>) {
            auto mid = std::partition(this->begin(), this->end(), [](const T& v) { return !std::isnan(v); });
            std::sort(this->begin(), mid);
        } else {
            std::sort(this->begin(), this->end());
        }
    }

    void fill(const T& value) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (zero_bytes(value)) {
                if (!this->empty()) std::memset(static_cast<void*>(this->data()), 0, this->size() * sizeof(T));
                return;
            }
        }
        std::fill(this->begin(), this->end(), value);
    }

    // Size becomes count; element i becomes first + i in the element type.
    void fill_range(size_t count, const T& first) {
        checked_count(count);
        if (count > this->capacity()) this->reserve(grown_capacity(count, this->capacity()));
        this->resize(count);
        T* p = this->data();
        if constexpr (std::is_integral_v<T>) {
            using U = std::make_unsigned_t<T>;
            U v = static_cast<U>(first);
            for (size_t i = 0; i < count; ++i, ++v) p[i] = static_cast<T>(v);
        } else {
            T v = first;
            for (size_t i = 0; i < count; ++i, v += T(1)) p[i] = v;
        }
    }

    bool is_present(const T& value) const { return std::find(this->begin(), this->end(), value) != this->end(); }

private:
    static size_t checked_count(size_t n) {
        if (n > base().max_size()) throw std::length_error("vector too long");
        return n;
    }
    size_t grown_capacity(size_t needed, size_t c) const {
        const size_t ms = this->max_size();
        const size_t grown = c > ms - c / 2 ? ms : c + c / 2;
        return std::max(needed, grown);
    }
    static bool zero_bytes(const T& v) noexcept {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&v);
        for (size_t i = 0; i < sizeof(T); ++i)
            if (b[i]) return false;
        return true;
    }
    static void append_item(std::string& out, const T& v) {
        if constexpr (std::is_integral_v<T>) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(v));
            out.append(buf, r.ptr);
        } else {
            out.append(std::to_string(static_cast<double>(v)));
        }
    }
};

}  // namespace bh
