#pragma once
// Primal values of the simplex variables (structural then logical), kept
// consistent with the basis: the basic values from the nonbasic ones, the
// update of a pivot, infeasibilities and residuals of A x + s = 0.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lp/vorn/basis_representation.h"
#include "lp/vorn/nonzero_list.h"
#include "lp/vorn/singular_basis.h"

namespace bh::vorn {

// The basis positions whose basic value changed since a reader last took
// them, each listed once; past half the positions (or after a change of
// every value) only the flag all is kept.
class changed_positions {
public:
    bool all = true;
    std::vector<uint32_t> list;

    void resize(size_t m) {
        mark_.assign(m, 0);
        list.clear();
        list.reserve(m / 2 + 1);
        all = true;
    }
    void note(size_t k) {
        if (all || mark_[k]) return;
        if (list.size() >= mark_.size() / 2) {
            all = true;
            return;
        }
        mark_[k] = 1;
        list.push_back(static_cast<uint32_t>(k));
    }
    void clear() {
        for (uint32_t k : list) mark_[k] = 0;
        list.clear();
        all = false;
    }

private:
    std::vector<uint8_t> mark_;
};

class variable_values {
public:
    std::vector<double> x;
    // Positions of the basic values that changed (dual pricing reads it).
    changed_positions changes;

    void resize(size_t count, size_t m) {
        x.assign(count, 0.0);
        work_.assign(m, 0.0);
        changes.resize(m);
    }
    // x_B = B^-1 (-A_N x_N).
    void recompute_for_basic_variables(const basis_columns& a, BasisRepresentation& basis);
    // x_B -= theta t, x_q += theta; false (and nothing moves) for a step that is not finite.
    bool update_on_pivoting(const double* t, size_t q, double theta, const BasisRepresentation& basis);
    // The same over the nonzeros of t.
    bool update_on_pivoting(const double* t, const nonzero_list& t_nonzeros, size_t q, double theta,
                            const BasisRepresentation& basis);
    // x_B += dx (dx by basis position).
    void add_to_basic(const double* dx, const BasisRepresentation& basis);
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
