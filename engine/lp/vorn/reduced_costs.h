#pragma once
// Reduced costs d = (c + shifts) - [A I]^T y of the simplex variables with the
// duals B^T y = c_B, the basic costs c_B, and the cost shifts that perturb
// the objective or keep dual steps positive. The cached values carry stale
// flags; the listeners are told whenever the values are invalidated.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/random_generator.h"
#include "lp/vorn/basis_representation.h"
#include "lp/vorn/nonzero_list.h"
#include "lp/vorn/singular_basis.h"
#include "lp/vorn/variables_info.h"

namespace bh::vorn {

class dual_model;

class reduced_costs {
public:
    double dual_feasibility_tolerance = 0.0;  // raised (up to 1e-4) to the basic residual of a fresh computation
    double relative_cost_perturbation = 0.0;
    double max_relative_cost_perturbation = 0.0;
    double degenerate_step_factor = 1.0;  // the dual's ministep: shifts keep |d_q| >= factor x tolerance
    double recompute_threshold = 0.0;     // relative drift of an entering d_q that invalidates
    std::shared_ptr<dual_model> model;
    std::shared_ptr<variables_info> info;
    BasisRepresentation* basis = nullptr;
    basis_columns columns;           // the working (scaled) matrix
    std::vector<double> objective;   // c, n + m entries (logical entries 0 outside primal phase one)
    std::vector<double> basic_costs;  // c + shift of the variable at each basis position
    std::vector<double> cost_shifts;  // n + m
    std::vector<double> values;       // d, 0 on the basic variables
    std::vector<double> duals;        // y
    bool refactor_requested = false;
    bool duals_stale = true;
    bool basic_costs_stale = true;
    bool stale = true;
    bool exact = false;  // computed on a basis without updates and not updated since
    bool costs_shifted = false;
    bool use_random_generator = true;
    std::shared_ptr<random_generator_impl> random;
    std::vector<std::function<void()>> listeners;
    double residual = 0.0;  // largest |d_j| over the basic variables at the last computation
    // Per variable, a factor on the tolerance for the entering choice; empty: 1.
    std::vector<double> tolerance_scale;

    reduced_costs();

    // Binds the working model, the kinds and the basis and reads the
    // parameters; columns is the matrix the basis is made of.
    void initialize(const std::shared_ptr<dual_model>& model, const std::shared_ptr<variables_info>& info,
                    BasisRepresentation* basis, const basis_columns& columns);
    // From scratch when stale.
    void compute_reduced_costs();
    void refresh_duals();
    // Before q enters at position r: the values along the update row alpha_r
    // (nonzeros in list), and the basic cost of position r; direction is
    // B^-1 a_q.
    bool update_before_basis_pivot(size_t entering, size_t leaving_row, const std::vector<double>& direction,
                                   const std::vector<double>& update_row, const std::vector<size_t>& list);
    bool update_reduced_costs(size_t entering, size_t leaving, double pivot, const std::vector<double>& update_row,
                              const std::vector<size_t>& list);
    // c_q + shift_q - c_B^T direction, stored as d_q and checked against the
    // value it replaces.
    double get_precision_reduced_cost(size_t entering, const double* direction);
    // The same over the nonzeros of the direction.
    double get_precision_reduced_cost(size_t entering, const double* direction, const nonzero_list& nonzeros);
    // Asks for exact values (nothing when they are exact).
    void invalidate();
    // After the objective or the basic costs were changed from outside.
    void mark_costs_changed();
    // Shifts of the structural costs towards the side their bounds allow.
    void perturb_costs();
    void remove_cost_shifts();
    // d_j -= c_j, then c_j = 0, for a nonbasic j.
    void set_non_basic_variable_cost_to_zero(size_t j);
    // Bit k when the listed variable j(k) may move the way its reduced cost
    // asks beyond the tolerance.
    void mark_dual_infeasible(std::vector<uint8_t>& out, const std::vector<size_t>& indexes);
    // The largest |d_j| of a wrong sign over the movable variables, or over
    // the nonbasic ones that are not boxed.
    double get_max_dual_infeasibility(bool movable_only);
    double get_dual_residual();

    // Shifts a cost by delta (d_j with it).
    void shift_cost(size_t j, double delta) {
        cost_shifts[j] += delta;
        values[j] += delta;
        costs_shifted = true;
    }
    double cost(size_t j) const noexcept { return objective[j] + cost_shifts[j]; }
    // True when a nonbasic variable that is not boxed has a reduced cost of
    // the wrong sign beyond tol; with shift its cost is shifted instead.
    bool shift_dual_infeasibilities(double tol, bool shift);
    void notify() {
        for (const auto& f : listeners) f();
    }

private:
    void rebuild_basic_costs();
    double check_precision(size_t q, double fresh);
};

}  // namespace bh::vorn
