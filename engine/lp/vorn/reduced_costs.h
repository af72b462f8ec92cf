#pragma once
// Reduced costs d = c - [A I]^T y of the simplex variables with the duals
// B^T y = c_B, the costs in force (the objective plus any shift or
// perturbation) beside the original ones, and the listeners told when the
// values turn stale.

#include <cstddef>
#include <functional>
#include <vector>

#include "lp/vorn/basis_representation.h"
#include "lp/vorn/nonzero_list.h"
#include "lp/vorn/singular_basis.h"

namespace bh::vorn {

class reduced_costs {
public:
    std::vector<double> values;          // d, 0 for the basic variables
    std::vector<double> costs;           // c with the shifts in force
    std::vector<double> original_costs;  // c of the (minimising) objective
    std::vector<double> duals;           // y
    bool costs_shifted = false;
    double recompute_threshold = 1e-8;
    // The dual feasibility tolerance the solver prices with; raised (up to
    // 1e-4) when the basic reduced costs of a fresh computation exceed it.
    double* dual_feasibility_tolerance = nullptr;
    double residual = 0.0;  // largest |c_j - a_j^T y| over the basic variables
    std::vector<std::function<void()>> listeners;

    void resize(size_t count, size_t m) {
        values.assign(count, 0.0);
        costs.assign(count, 0.0);
        duals.assign(m, 0.0);
        costs_shifted = false;
    }
    void notify() {
        for (const auto& f : listeners) f();
    }
    // From scratch through the basis.
    void compute_reduced_costs(const basis_columns& a, BasisRepresentation& basis);
    // After a dual step theta along the row alpha (nonzeros in list): the
    // nonbasic d_j -= theta alpha_j, then d_q = 0 and d_p = d_leaving.
    void update_after_pivot(double theta, const std::vector<double>& alpha, const std::vector<size_t>& list,
                            const BasisRepresentation& basis, size_t q, size_t p, double d_leaving);
    // True when a nonbasic variable that is not boxed has a reduced cost of
    // the wrong sign beyond tol; with shift its cost is shifted instead.
    bool shift_dual_infeasibilities(double tol, bool shift, const std::vector<double>& lo,
                                    const std::vector<double>& up, const BasisRepresentation& basis);
    // Costs back to the original ones.
    void remove_cost_shifts();
    // The largest |d_j| of a nonbasic non-fixed variable whose sign its bounds forbid.
    double get_max_dual_infeasibility(const std::vector<double>& x, const std::vector<double>& lo,
                                      const std::vector<double>& up, const BasisRepresentation& basis) const;
    // c_q - c_B^T t with t = B^-1 a_q, also stored as d_q; true in drifted
    // when it differs from the updated value by more than the threshold.
    double get_precision_reduced_cost(size_t q, const double* t, const BasisRepresentation& basis, bool& drifted);
    // The same over the nonzeros of t.
    double get_precision_reduced_cost(size_t q, const double* t, const nonzero_list& t_nonzeros,
                                      const BasisRepresentation& basis, bool& drifted);

private:
    // Stores fresh as d_q and compares it with the updated value.
    double check_precision(size_t q, double fresh, bool& drifted);
};

}  // namespace bh::vorn
