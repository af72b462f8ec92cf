#pragma once
// Primal values of the simplex variables (structural then logical), kept
// consistent with the basis: the basic values from the nonbasic ones, the
// update of a pivot, infeasibilities and residuals of A x + s = 0.

#include <cstddef>
#include <vector>

#include "lp/vorn/basis_representation.h"
#include "lp/vorn/singular_basis.h"

namespace bh::vorn {

class variable_values {
public:
    std::vector<double> x;

    void resize(size_t count, size_t m) {
        x.assign(count, 0.0);
        work_.assign(m, 0.0);
    }
    // x_B = B^-1 (-A_N x_N).
    void recompute_for_basic_variables(const basis_columns& a, BasisRepresentation& basis);
    // x_B -= theta t, x_q += theta; false (and nothing moves) for a step that is not finite.
    bool update_on_pivoting(const double* t, size_t q, double theta, const BasisRepresentation& basis);
    // max(x_j - u_j, l_j - x_j) per variable: negative inside the bounds.
    void compute_infeasibilities(std::vector<double>& out, const std::vector<double>& lo,
                                 const std::vector<double>& up) const;
    // -(A x + s) per row.
    void compute_primal_residuals(std::vector<double>& out, const basis_columns& a) const;
    double get_max_primal_residual(const basis_columns& a) const;
    double get_max_primal_infeasibility(const std::vector<double>& lo, const std::vector<double>& up) const;
    double get_sum_primal_infeasibilities(const std::vector<double>& lo, const std::vector<double>& up) const;

private:
    std::vector<double> work_;
};

}  // namespace bh::vorn
