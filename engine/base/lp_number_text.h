#pragma once
// Text form of LP numbers: bounds, borders and coefficients.

#include "base/static_string.h"

namespace bh::lp {

// True when -2^63 <= x < 2^63 and x lies within 2^-51 of its truncation.
// NaN and the infinities are not integral.
bool is_integral(double x) noexcept;

// Number text into `out` (emptied first): "+inf" / "-inf" for the infinities,
// an integral value as a 64-bit integer, any other value printed with `fmt`
// (one double argument); with a null `fmt` such a value leaves the text
// empty. The text is cut to 42 characters. Returns `out`.
num_string& value_to_string(num_string& out, double x, const char* fmt) noexcept;

// The same, returned by value.
num_string value_to_string(double x, const char* fmt) noexcept;

}  // namespace bh::lp
