#pragma once
// Curtis-Reid scaling: row and column factors that minimise the spread of
// log|a_ij| - log r_i - log c_j over the non-zero entries.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh::lp {
class lp_model;
}

namespace bh::vorn {

// Factors of an m x n matrix given by columns (start has n + 1 entries).
// False when the column factors degenerate; the vectors are then untouched.
bool curtis_reid_factors(size_t m, size_t n, const std::vector<size_t>& start, const std::vector<uint32_t>& rows,
                         const std::vector<double>& values, double tolerance, std::vector<double>& row_factors,
                         std::vector<double>& column_factors);

// Computes the factors of the model's matrix and hands them to the model.
bool curtis_reid_scale(lp::lp_model& model, double tolerance);

}  // namespace bh::vorn
