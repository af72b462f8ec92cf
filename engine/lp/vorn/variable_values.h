#pragma once
// Primal values of the simplex variables (structural then logical), kept
// consistent with the basis: the basic values from the nonbasic ones, the
// update of a pivot, infeasibilities and residuals of A x + s = 0.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/bh_vector.h"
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

// True when the list holds no entry twice.
bool is_unique(const bh_vector<uint64_t>& list);

class dual_model;
class variables_info;

// The values are kept here, structural then logical (n + m entries), in one
// array for the pricing and ratio tests; the solution goes into the model at
// the end of a solve.
class variable_values {
public:
    std::shared_ptr<dual_model> model;
    std::shared_ptr<variables_info> info;
    BasisRepresentation* basis = nullptr;
    std::vector<double> x;
    // Positions of the basic values that changed (dual pricing reads it).
    changed_positions changes;

    // Binds the model (whose values are reset), the variable information and
    // the basis; every value 0. Nothing happens without a model.
    void initialize(const std::shared_ptr<dual_model>& dual, const std::shared_ptr<variables_info>& variables,
                    BasisRepresentation* b);
    void resize(size_t count, size_t m) {
        x.assign(count, 0.0);
        work_.assign(m, 0.0);
        changes.resize(m);
    }
    // Every variable from its status: l_j (fixed, at lower), u_j (at
    // upper), free_value (free), 0 otherwise (basic too).
    void set_non_basic_var_values_from_status(double free_value);
    // The listed nonbasic variables only; false (nothing written) when one
    // of them is basic.
    bool set_non_basic_var_values_from_status(const bh_vector<uint64_t>& indexes);
    // The listed nonbasic variables to their statuses' values and, with
    // update_basic, the basic values corrected for the change
    // (x_B -= B^-1 A delta).
    bool update_non_basic_var_values(const bh_vector<uint64_t>& indexes, bool update_basic);
    // x_B = B^-1 (-A_N x_N); false ("Basis should be refactorized!") with
    // updates since the last refactorisation.
    bool recompute_for_basic_variables();
    bool recompute_for_basic_variables(const basis_columns& a, BasisRepresentation& b);
    // x_B -= theta t, x_q += theta; false (and nothing moves) for a step that is not finite.
    bool update_on_pivoting(const double* t, size_t q, double theta, const BasisRepresentation& basis);
    // The same over the nonzeros of t.
    bool update_on_pivoting(const double* t, const nonzero_list& t_nonzeros, size_t q, double theta,
                            const BasisRepresentation& basis);
    // x_B += dx (dx by basis position).
    void add_to_basic(const double* dx, const BasisRepresentation& basis);
    // max(x_j - u_j, l_j - x_j) per variable (every variable for an empty
    // list, else per listed one, which must be unique): negative inside the
    // bounds.
    bool compute_infeasibilities(math::vec_t<double>& out, const bh_vector<uint64_t>& indexes) const;
    void compute_infeasibilities(std::vector<double>& out, const std::vector<double>& lo,
                                 const std::vector<double>& up) const;
    // -(A x + s) per row, or -(sum of a_ij x_j over the listed variables,
    // which must be unique).
    bool compute_primal_residuals(math::vec_t<double>& out, const bh_vector<uint64_t>& columns) const;
    void compute_primal_residuals(std::vector<double>& out, const basis_columns& a) const;
    // Over the bound model and basis: the largest |residual| (-DBL_MAX
    // without rows), the largest infeasibility (-DBL_MAX without
    // variables), the sum of the positive ones; 0 when they cannot be
    // computed.
    double get_max_primal_residual() const;
    double get_max_primal_infeasibility() const;
    double get_sum_primal_infeasibilities() const;
    double get_max_primal_residual(const basis_columns& a) const;
    double get_max_primal_infeasibility(const std::vector<double>& lo, const std::vector<double>& up) const;
    double get_sum_primal_infeasibilities(const std::vector<double>& lo, const std::vector<double>& up) const;

private:
    std::vector<double> work_, old_;
};

}  // namespace bh::vorn
