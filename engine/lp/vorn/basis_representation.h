#pragma once
// The simplex basis: which variable is basic at each position, the LU
// factorisation of the basis matrix, the updates applied since the last
// refactorisation (product-form etas in the dual model's eta file,
// middle-product rank-one factors or Forrest-Tomlin factors) and the two
// solves, with the initial basis, a condition estimate and the repair of a
// singular basis.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bh_vector.h"
#include "lp/vorn/fts_basis.h"
#include "lp/vorn/lu_factorization.h"
#include "lp/vorn/rank_one_update.h"
#include "lp/vorn/singular_basis.h"
#include "lp/vorn/vorn_params.h"
#include "math/dense_vector.h"
#include "math/sparse_matrix.h"

namespace bh::vorn {

class dual_model;
class variables_info;

class BasisRepresentation {
public:
    // The file the first singular basis of a process is dumped to: next to
    // the log file, "<log file name>_singular_basis_dump.txt" (none without
    // a log file).
    static std::string singular_basis_dump_path();

    uint64_t refactor_period = 0;
    initial_basis_kind initial_basis_rule = initial_basis_kind::none;
    update_basis_kind update_type = update_basis_kind::product_form;
    std::shared_ptr<variables_info> info;
    std::shared_ptr<dual_model> model;
    // Basis position to variable.
    bh_vector<uint64_t> head;
    // Middle-product factors, oldest first; they act on vectors in pivot
    // order between the two halves of the LU solve.
    std::vector<rank_one_update_rlementary_matrix> mpf_factors;
    LU_factorization_matrix lu_factors;
    fts_basis fts_factors;
    // -1: a refactorisation is due; 0 right after one; then one more per
    // accepted update.
    int64_t update_count = -1;
    // Variable to basis position (-1 nonbasic), kept with head.
    std::vector<int64_t> where;
    // Entries of a transformed entering column at or below this magnitude
    // stay out of its product-form eta column: they are the rounding
    // residue of the solve, and kept they spread into every later solve.
    // 0 keeps every entry above 2^-51.
    double eta_drop_tolerance = 1e-14;

    // Reads vorn.basis_refactor_period, vorn.initial_basis_rule,
    // vorn.update_basis_rule and vorn.use_scaling, shares the model and the
    // variable information, builds the initial basis (all-slack, then the
    // rule) and factorises it.
    void init(const std::shared_ptr<dual_model>& dual, const std::shared_ptr<variables_info>& variables,
              bool only_allow_zero_cost_column);
    // The columns of the working problem (n structural columns by cells,
    // the logicals as unit columns) and its costs (n + m entries): the
    // simplex keeps the dual model's matrix and costs in this compact (and
    // scaled) form. Without it init takes them from the dual model.
    void set_columns(const basis_columns& columns, const double* costs);
    const basis_columns& get_columns() const noexcept { return columns_; }

    // B (m rows, one column per position); false ("LP model not
    // initialized") and out cleared without a model.
    bool get_basis_matrix(math::sparse_matrix_t<double>& out) const;
    // True when the factors describe the header; with the update count 0
    // nothing is done.
    bool refactorization();
    // Forrest-Tomlin factors from the fresh LU, checked against it.
    bool build_fts_from_lu();
    // After a failed refactorisation: the logical of each uncovered row
    // takes the place of a dependent basic variable (removed[k] leaves,
    // added[k] enters), then B is refactorised.
    bool repair_singular_basis(bh_vector<uint64_t>& removed, bh_vector<uint64_t>& added);
    // entering becomes basic at position; column = B^-1 a_entering (used by
    // the product form). False when the update type has no update of its
    // own, a middle-product factor is singular or a refactorisation it led
    // to failed.
    bool update(uint64_t entering, uint64_t position, const math::vec_t<double>& column) {
        return update(entering, position, column.get_data());
    }
    bool update(uint64_t entering, uint64_t position, const double* column);

    // x := B^-1 x (by row in, by position out); y := B^-T y. keep_spike
    // keeps what the next update() of the middle-product or Forrest-Tomlin
    // form needs of the entering column: pass it for the entering column.
    bool ftran(math::vec_t<double>& x) { return ftran(x.get_data()); }
    bool btran(math::vec_t<double>& y) { return btran(y.get_data()); }
    bool ftran(double* x, bool keep_spike = false);
    bool btran(double* y);
    // The same with the list of nonzero indices of the vector, kept up to
    // date for the result (see LU_factorization_matrix).
    bool ftran(double* x, std::vector<uint32_t>& nz, bool keep_spike = false);
    bool btran(double* y, std::vector<uint32_t>& nz);
    // btran(y) of y = e_r.
    bool btran_unit(double* y, size_t r);

    // ||B||_inf times the bound of ||B^-1||_inf; +inf with updates pending.
    double compute_upper_bound_condition_number();

    // Initial-basis rules over a list of m positions (2^64-1 = empty).
    bool complete_triangular_basis(bh_vector<uint64_t>& basis, bool only_allow_zero_cost_column, double cost_scale,
                                   double pivot_tolerance);
    void complete_bixby_basis(const bh_vector<uint64_t>& candidates);
    void complete_maros_basis(bh_vector<uint64_t>& basis, bool only_allow_zero_cost_column);

    // The all-slack basis of m rows over n structural columns.
    void reset(size_t m, size_t n);
    // Puts q at position r in place of the variable there.
    void replace(size_t r, size_t q) {
        where[head[r]] = -1;
        head[r] = q;
        where[q] = static_cast<int64_t>(r);
    }
    bool is_basic(size_t j) const noexcept { return where[j] >= 0; }
    // The next solve needs a refactorisation first.
    void invalidate() noexcept {
        if (update_count >= 0) updates_before_invalidate_ = static_cast<size_t>(update_count);
        update_count = -1;
    }
    // The factors describe the header.
    bool is_valid() const noexcept { return update_count >= 0 && lu_factors.is_factorized(); }
    // Updates since the last refactorisation (kept through invalidate()).
    size_t get_update_count() const noexcept {
        return update_count >= 0 ? static_cast<size_t>(update_count) : updates_before_invalidate_;
    }
    uint64_t get_refactorizations() const noexcept { return refactorizations_; }
    const lp::multi_basis_t<double>& get_eta_file() const noexcept { return *etas_; }

private:
    bool unimplemented_update_type() const;
    // The dense constraint column of variable j (m entries).
    void load_column(size_t j, double* out) const;
    bool update_middle_product(uint64_t position);
    bool update_forrest_tomlin(uint64_t position);
    void rebuild_where();

    basis_columns columns_;
    const double* costs_ = nullptr;
    // Columns and costs taken from the dual model when none were given.
    std::vector<size_t> own_start_;
    std::vector<uint32_t> own_rows_;
    std::vector<double> own_values_, own_costs_;
    // The eta file: the dual model's once there is one.
    std::shared_ptr<lp::multi_basis_t<double>> etas_ = std::make_shared<lp::multi_basis_t<double>>();
    // The entering column kept by ftran(x, true): after L and the
    // middle-product factors (pivot order), or as given (Forrest-Tomlin).
    std::vector<double> spike_, check_;
    bool spike_kept_ = false;
    uint64_t refactorizations_ = 0;
    size_t updates_before_invalidate_ = 0;
};

}  // namespace bh::vorn
