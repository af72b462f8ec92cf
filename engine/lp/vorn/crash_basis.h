#pragma once
// Triangular crash: fills the empty positions of an initial basis with
// columns that each meet exactly one still-uncovered row, preferring free,
// then one-sided, then boxed, then fixed variables, short columns and small
// cost-and-bound penalties.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh::vorn {

inline constexpr size_t crash_empty = SIZE_MAX;

// The problem seen by the crash: n structural columns (cells
// rows/values[start[j]..start[j+1])) and m logicals n+i with the unit column
// e_i; cost, lower and upper have n+m entries.
struct crash_problem {
    size_t m = 0;
    size_t n = 0;
    const size_t* start = nullptr;
    const uint32_t* rows = nullptr;
    const double* values = nullptr;
    const double* cost = nullptr;
    const double* lower = nullptr;
    const double* upper = nullptr;
};

// Entry p of basis (m entries) is crash_empty for an uncovered row p.
// Fills what it can; positions it cannot fill stay empty. With
// only_zero_cost, a variable with a nonzero cost is never placed.
void complete_triangular_basis(std::vector<size_t>& basis, const crash_problem& problem, bool only_zero_cost,
                               double cost_scale, double pivot_tolerance);

}  // namespace bh::vorn
