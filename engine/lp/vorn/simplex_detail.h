#pragma once
// Constants and helpers shared by the parts of the simplex solver.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "framework/log.h"

namespace bh::vorn {

// Why the basis was refactorised, shown in the progress row written right
// after it; imprecise_pivot and var_values are never given.
enum class refactor_reason : uint8_t { none, small_pivot, imprecise_pivot, norm, reduced_costs, var_values, check };

}  // namespace bh::vorn

namespace bh::vorn::simplex_detail {

inline constexpr auto unit = logs::unit_vorn;
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double zero_eps = 4.440892098500626e-16;  // 2^-51
inline constexpr size_t none = SIZE_MAX;

// Text of a refactorisation reason in the progress log.
const char* reason_text(refactor_reason reason);

}  // namespace bh::vorn::simplex_detail
