#pragma once
// Sparse LU factors of a simplex basis B (Markowitz pivots under a
// threshold test, see lu_decomposition.h): the full solves with B, their
// lower and upper halves, and the product-form solves that apply an eta
// file after the LU solve (ftran) or before it (btran). Basis positions
// index the columns of B, rows index its rows. Solves of a sparse
// right-hand side walk only the part of L and U that its nonzeros reach (a
// depth-first pass over the factors' graph first); dense ones run over
// pivot numbers on a gathered copy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lp/vorn/lu_decomposition.h"
#include "lp/vorn/multi_basis.h"
#include "math/dense_vector.h"

namespace bh::vorn {

class dual_model;

class LU_factorization_matrix {
public:
    // Reads vorn.lu_fact_singular_threshold, vorn.lu_fact_pivot_threshold,
    // vorn.lu_fact_markow_zlatev_param and vorn.sp_mat_zero_count_limit into
    // the decomposition and logs them.
    void init_param();
    // Factorises the basis matrix in the dual model's slot. False when the
    // model is missing or B is singular: then dependent_positions() and
    // uncovered_rows() list the basis positions and rows left without a
    // pivot (same length).
    bool initialize(const std::shared_ptr<dual_model>& model);
    // The same from the m x m basis whose column k has the cells
    // rows[start[k]..start[k+1]) / values[...], or from a basis matrix.
    bool factorize(size_t m, const std::vector<size_t>& start, const std::vector<uint32_t>& rows,
                   const std::vector<double>& values);
    bool factorize(const math::reorder_sparse_matrix_t<double>& basis);

    // x := B^-1 x (x by row on input, by basis position on output);
    // y := B^-T y (by basis position on input, by row on output). False at
    // a zero pivot ("Zero diagonal element in U ...") with the vector
    // unchanged, and without factors.
    bool ftran(double* x);
    bool btran(double* y);
    bool ftran(math::vec_t<double>& x) { return ftran(x.get_data()); }
    bool btran(math::vec_t<double>& y) { return btran(y.get_data()); }
    // The same with the nonzero list: on entry nz holds (at least) the
    // indices of the nonzeros of the vector, on return (at least) those of
    // the result, each once. The vector stays dense.
    bool ftran(double* x, std::vector<uint32_t>& nz);
    bool btran(double* y, std::vector<uint32_t>& nz);

    // The halves, with the vector between them in pivot order (entry k
    // for pivot k): ftran_for_lower takes x by row, ftran_for_upper leaves
    // it by basis position; btran_for_upper takes y by basis position,
    // btran_for_lower leaves it by row.
    bool ftran_for_lower(double* x);
    bool ftran_for_upper(double* x);
    bool btran_for_upper(double* y);
    bool btran_for_lower(double* y);
    bool ftran_for_lower(math::vec_t<double>& x) { return ftran_for_lower(x.get_data()); }
    bool ftran_for_upper(math::vec_t<double>& x) { return ftran_for_upper(x.get_data()); }
    bool btran_for_upper(math::vec_t<double>& y) { return btran_for_upper(y.get_data()); }
    bool btran_for_lower(math::vec_t<double>& y) { return btran_for_lower(y.get_data()); }

    // Product form: the LU solve, then (on success) the eta file's pass;
    // btran the eta file's pass, then the LU solve. A sparse right-hand
    // side goes through the etas by its nonzeros. With an empty file these
    // are the plain solves.
    bool product_form_ftran(double* x, const lp::multi_basis_t<double>& etas);
    bool product_form_btran(double* y, const lp::multi_basis_t<double>& etas);
    bool product_form_ftran(double* x, std::vector<uint32_t>& nz, const lp::multi_basis_t<double>& etas);
    bool product_form_btran(double* y, std::vector<uint32_t>& nz, const lp::multi_basis_t<double>& etas);
    // product_form_btran of the unit vector y = e_r, its nonzeros followed
    // through the etas instead of scanned for; the same result to the bit.
    bool product_form_btran_unit(double* y, size_t r, const lp::multi_basis_t<double>& etas);

    // Upper bound of ||B^-1||_inf from the comparison matrices of L and U;
    // +inf at a zero pivot ("Zero diagonal element in |U| ...") or without
    // factors.
    double compute_upper_bound_inverse_infinity_norm();

    size_t get_dimension() const noexcept { return m_; }
    bool is_factorized() const noexcept { return factorized_; }
    size_t get_lu_cell_count() const noexcept { return l_idx_.size() + u_idx_.size() + m_; }
    const std::vector<size_t>& dependent_positions() const noexcept { return dependent_; }
    const std::vector<size_t>& uncovered_rows() const noexcept { return uncovered_; }
    // Pivot of basis position p, and column p of U in pivot order with the
    // pivot (m entries written).
    size_t pivot_of_position(size_t p) const noexcept { return pivot_of_col_[p]; }
    void upper_column(size_t p, double* u) const;

    // The factors as the decomposition left them (pivot order).
    const lu_fact_data& get_fact_data() const noexcept { return data_; }
    lu_fact_data& get_fact_data() noexcept { return data_; }
    lu_decomposition<double>& get_decomposition() noexcept { return decomposition_; }
    const lu_decomposition<double>& get_decomposition() const noexcept { return decomposition_; }
    const std::vector<double>& get_u_diagonal() const noexcept { return diag_; }
    // For tests: the U diagonal by pivot; the next solve looks for zeros in
    // it again.
    std::vector<double>& edit_u_diagonal() noexcept {
        diag_checked_ = false;
        return diag_;
    }

private:
    void reset_factors(size_t m);
    bool factorize_loaded();
    void build_transposes();
    // The pivot the solves stop at: the last zero pivot (ftran, U from the
    // last pivot down) or the first (btran, U^T from pivot 0 up); logs it.
    bool zero_pivot_met(bool from_last);
    // Dense solves over pivot numbers; they return the nonzero count of
    // the result.
    size_t pivot_order_ftran(double* x);
    size_t pivot_order_btran(double* y);
    void lower_pass(double* w) const;
    void upper_pass(double* w) const;
    void upper_transposed_pass(double* w) const;
    void lower_transposed_pass(double* w) const;
    void sparse_ftran(double* x, std::vector<uint32_t>& nz);
    void sparse_btran(double* y, std::vector<uint32_t>& nz);
    // LU solves by prediction (sparse or dense).
    void lu_ftran(double* x);
    void lu_btran(double* y);
    // Depth-first reach of the starts in the graph pivot -> adj(pivot);
    // the reached pivots end up in topological order in out[top..m).
    template <typename Begin, typename End, typename Target>
    size_t reach(const uint32_t* starts, size_t count, Begin begin, End end, Target target, uint32_t* out);
    void eta_ftran_listed(const lp::multi_basis_t<double>& etas, double* x, std::vector<uint32_t>& nz);
    void eta_btran_listed(const lp::multi_basis_t<double>& etas, double* y, std::vector<uint32_t>& nz);
    void lu_btran_listed(double* y);
    bool list_sparse_rhs(const double* v);
    bool use_sparse(size_t nonzeros) const noexcept { return nonzeros * 10 < m_; }
    // Whether the last results of a direction were sparse enough for the
    // depth-first solves to pay: a running mean of their density.
    static bool predicted_sparse(double density) noexcept { return density < 0.25; }
    void note_density(double& density, size_t nonzeros) const noexcept {
        density = 0.9 * density + 0.1 * (m_ ? static_cast<double>(nonzeros) / static_cast<double>(m_) : 0.0);
    }

    size_t m_ = 0;
    bool factorized_ = false;
    // Whether diag_ holds a zero, looked up again after edit_u_diagonal().
    bool has_zero_pivot_ = false;
    bool diag_checked_ = true;

    // The matrix being factorised, then L and U in pivot order.
    lu_fact_data data_;
    lu_decomposition<double> decomposition_;
    std::vector<int64_t> work_pos_;

    // Factors in pivot order k: pivot row piv_row_[k], basis position
    // piv_col_[k]. L column k: rows l_idx_ (rows of B); U row k: basis
    // positions u_idx_.
    std::vector<size_t> piv_row_, piv_col_;
    std::vector<uint32_t> row_pivot_, pivot_of_col_;
    std::vector<double> diag_;
    std::vector<size_t> l_start_;
    std::vector<uint32_t> l_idx_;
    std::vector<double> l_val_;
    std::vector<size_t> u_start_;
    std::vector<uint32_t> u_idx_;
    std::vector<double> u_val_;

    // L by rows (target row, multiplier) for btran, and U by columns
    // (target row, value) for ftran.
    std::vector<size_t> lt_start_, uc_start_;
    std::vector<uint32_t> lt_row_, uc_row_;
    std::vector<double> lt_val_, uc_val_;
    // The factors over pivot numbers: L columns (targets pl_tgt_, values
    // l_val_), U rows (pu_tgt_, u_val_), U columns and L rows by pivot.
    // l_cols_ and lt_rows_ list the pivots whose L column and L row are
    // not empty (lt_rows_ last pivot first).
    std::vector<uint32_t> pl_tgt_, pu_tgt_, puc_tgt_, plt_tgt_;
    std::vector<size_t> puc_start_, plt_start_;
    std::vector<double> puc_val_, plt_val_;
    std::vector<uint32_t> l_cols_, lt_rows_;
    // Pivots the U passes visit: U column or row not empty, or a pivot
    // other than 1 (u_cols_ last pivot first).
    std::vector<uint32_t> u_cols_, u_rows_;
    std::vector<uint8_t> diag_changes_zero_;

    // work_ is all zero between solves. Depth-first scratch: marks per
    // pivot (and per position for the nonzero lists), the stack and the
    // two reach lists.
    std::vector<double> work_;
    std::vector<uint8_t> mark_, pos_mark_;
    std::vector<uint32_t> stack_, reach_a_, reach_b_, scan_nz_, sorted_nz_;
    std::vector<size_t> stack_edge_;
    std::vector<size_t> dependent_, uncovered_;
    double ftran_density_ = 0.0, btran_density_ = 0.0;
};

}  // namespace bh::vorn
