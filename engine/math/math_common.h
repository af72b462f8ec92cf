#pragma once
// Tolerances, the no-index value and small helpers shared by the numeric
// containers.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/log_sink.h"

namespace bh {

// Orders values by magnitude: an ordered set with it keeps one value per
// magnitude (3 and -3 are the same entry).
template <typename T>
struct abs_less {
    bool operator()(const T& a, const T& b) const noexcept { return magnitude(a) < magnitude(b); }

private:
    static auto magnitude(const T& v) noexcept {
        if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            // Unsigned magnitude: well defined for the most negative value too.
            using U = std::make_unsigned_t<T>;
            return v < 0 ? static_cast<U>(U(0) - static_cast<U>(v)) : static_cast<U>(v);
        } else if constexpr (std::is_floating_point_v<T>) {
            return std::fabs(v);
        } else {
            return v;
        }
    }
};

namespace math {

// "No index": the largest size_t value.
inline constexpr size_t no_index = ~size_t(0);
inline constexpr size_t npos = no_index;

// Fixed tolerances per item type.
template <typename T>
struct tolerance;

template <>
struct tolerance<double> {
    static constexpr double zero = 0x1p-51;     // tests against 0 and 1, equality of items
    static constexpr double integer = 0x1p-52;  // fractional part of a value
    static constexpr double max_value = DBL_MAX;
};

template <>
struct tolerance<float> {
    static constexpr float zero = 0x1p-22f;
    static constexpr float integer = 0x1p-23f;
    static constexpr float max_value = FLT_MAX;
};

// x lies within tol of c (inclusive, computed in T; a NaN never does).
template <typename T>
inline bool is_within(T x, T c, T tol) noexcept {
    // Both tests, joined without a branch: values of either sign come unsorted.
    return (x + tol >= c) & (x - tol <= c);
}

template <typename T>
inline bool is_near_zero(T x) noexcept {
    return is_within(x, T(0), tolerance<T>::zero);
}

template <typename T>
inline bool is_near_one(T x) noexcept {
    return is_within(x, T(1), tolerance<T>::zero);
}

// Whole number test: the magnitude of the fractional part (as modf splits it)
// lies within the integer tolerance of 0 or of 1. Infinities pass, NaN fails.
template <typename T>
inline bool is_near_integer(T x) noexcept {
    T whole;
    T f = std::fabs(std::modf(x, &whole));
    return is_within(f, T(0), tolerance<T>::integer) || is_within(f, T(1), tolerance<T>::integer);
}

// True when every byte of the value is zero (such values are written by
// block clears).
template <typename T>
inline bool has_zero_bytes(const T& v) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        if (b[i]) return false;
    return true;
}

namespace detail {

// Element-wise kernels, unrolled by four so that they vectorise at -O2. Every
// item is computed on its own, so the results do not depend on the unrolling.

// a[i] = op(a[i], b[i]) for two distinct arrays.
template <typename T, typename Op>
inline void zip_apply(T* __restrict a, const T* __restrict b, size_t n, Op op) noexcept {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a[i] = op(a[i], b[i]);
        a[i + 1] = op(a[i + 1], b[i + 1]);
        a[i + 2] = op(a[i + 2], b[i + 2]);
        a[i + 3] = op(a[i + 3], b[i + 3]);
    }
    for (; i < n; ++i) a[i] = op(a[i], b[i]);
}

// The same where b may be a itself.
template <typename T, typename Op>
inline void zip_apply_any(T* a, const T* b, size_t n, Op op) noexcept {
    if (a == b) {
        for (size_t i = 0; i < n; ++i) a[i] = op(a[i], a[i]);
    } else {
        zip_apply(a, b, n, op);
    }
}

// a[i] = op(a[i]).
template <typename T, typename Op>
inline void map_apply(T* __restrict a, size_t n, Op op) noexcept {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a[i] = op(a[i]);
        a[i + 1] = op(a[i + 1]);
        a[i + 2] = op(a[i + 2]);
        a[i + 3] = op(a[i + 3]);
    }
    for (; i < n; ++i) a[i] = op(a[i]);
}

// out[i] = op(a[i], b[i]) into a third array (the one pass of a `_new` form).
template <typename T, typename Op>
inline void zip_into(T* __restrict out, const T* a, const T* b, size_t n, Op op) noexcept {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        out[i] = op(a[i], b[i]);
        out[i + 1] = op(a[i + 1], b[i + 1]);
        out[i + 2] = op(a[i + 2], b[i + 2]);
        out[i + 3] = op(a[i + 3], b[i + 3]);
    }
    for (; i < n; ++i) out[i] = op(a[i], b[i]);
}

// out[i] = op(a[i]) into another array.
template <typename T, typename Op>
inline void map_into(T* __restrict out, const T* __restrict a, size_t n, Op op) noexcept {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        out[i] = op(a[i]);
        out[i + 1] = op(a[i + 1]);
        out[i + 2] = op(a[i + 2]);
        out[i + 3] = op(a[i + 3]);
    }
    for (; i < n; ++i) out[i] = op(a[i]);
}

// y[j] += s * x[j] for two distinct arrays.
template <typename T>
inline void add_scaled(T* __restrict y, const T* __restrict x, T s, size_t n) noexcept {
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        y[j] += s * x[j];
        y[j + 1] += s * x[j + 1];
        y[j + 2] += s * x[j + 2];
        y[j + 3] += s * x[j + 3];
    }
    for (; j < n; ++j) y[j] += s * x[j];
}

}  // namespace detail

// A core log entry under an explicit origin (for templates, whose compiler
// names do not carry the item type).
template <typename... Args>
inline void log_core_at(logs::level_type level, const char* origin, int line, format_string<Args...> format,
                        const Args&... args) noexcept {
    logs::log_at<Args...>(level, logs::unit_core, origin, line, format, args...);
}

}  // namespace math
}  // namespace bh
