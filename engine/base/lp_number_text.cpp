/*
 * Writes a double as short text by trying the infinities, then integral values, then the caller's
 * format. The infinities go first because is_integral refuses them and they would otherwise reach
 * that format.
 */
#include "base/lp_number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace bh::lp {

namespace {
constexpr double two_pow_63 = 9223372036854775808.0;
constexpr double integral_eps = 4.440892098500626e-16;  // 2^-51
}  // namespace

bool is_integral(double x) noexcept {
    if (!(x >= -two_pow_63 && x < two_pow_63)) return false;  // NaN fails here too
    double d = x - std::trunc(x);
    // trunc rounds toward zero, so d carries the sign of x and both sides need the tolerance.
    // 1e-17 counts as 0, but a value just below 3 has d near 1 and is refused.
    return d + integral_eps >= 0.0 && d - integral_eps <= 0.0;
}

num_string& value_to_string(num_string& out, double x, const char* fmt) noexcept {
    out.clear();
    if (x == std::numeric_limits<double>::infinity()) {
        out = "+inf";
    } else if (x == -std::numeric_limits<double>::infinity()) {
        out = "-inf";
    } else if (is_integral(x)) {
        // The range check in is_integral keeps this cast defined; the cast drops the tolerated
        // fraction.
        out.set_int64(static_cast<int64_t>(x));
    } else if (fmt) {
        char buffer[num_string::max_size() + 1];
        // The caller's format: a variable, not checked.
        const int n = format_bounded(buffer, sizeof buffer, runtime_format(fmt), x);
        if (n > 0) out.set(buffer, num_string::max_size());
    }
    return out;
}

num_string value_to_string(double x, const char* fmt) noexcept {
    num_string out;
    value_to_string(out, x, fmt);
    return out;
}

}  // namespace bh::lp
