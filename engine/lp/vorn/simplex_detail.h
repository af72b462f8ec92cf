#pragma once
// Constants and helpers shared by the parts of the simplex solver.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "framework/log.h"

namespace bh::vorn::simplex_detail {

inline constexpr auto unit = logs::unit_vorn;
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double zero_eps = 4.440892098500626e-16;  // 2^-51
inline constexpr size_t none = SIZE_MAX;

// Text of a refactorisation reason in the progress log.
const char* reason_text(int reason);

}  // namespace bh::vorn::simplex_detail
