#pragma once
// Sparse LU factorisation of a simplex basis (Markowitz pivots under a
// threshold test, see lu_decomposition.h) with column-replacement updates
// in product form (etas after the LU solve), middle product form (rank-one
// factors between L and U) or Forrest-Tomlin form (fts_basis). Basis
// positions index the columns of B, rows index its rows. Vectors between
// the L and U solves are kept in pivot order, stored at the pivot's row of
// B. Solves of a sparse right-hand side walk only the part of L and U that
// its nonzeros reach (a depth-first pass over the factors' graph first).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lp/vorn/fts_basis.h"
#include "lp/vorn/lu_decomposition.h"
#include "lp/vorn/multi_basis.h"

namespace bh::vorn {

class LU_factorization_matrix {
public:
    struct settings {
        double pivot_threshold = 1e-2;     // relative stability test within a column
        double singular_threshold = 1e-10; // smallest accepted pivot magnitude
        double drop_tolerance = 1e-14;     // eta and update entries below this are dropped
        size_t search_limit = 3;           // columns one Markowitz search examines
        size_t zero_count_limit = 1000;    // zero cells the factors may keep
        size_t update_capacity = 64;       // Forrest-Tomlin row etas before a refactorisation
    };

    enum class update_kind : uint8_t { product_form = 0, middle_product_form = 1, forrest_tomlin = 3 };

    void set_settings(const settings& s) noexcept { settings_ = s; }
    // Takes effect at the next factorize().
    void set_update_kind(update_kind kind) noexcept { next_kind_ = kind; }
    update_kind get_update_kind() const noexcept { return kind_; }
    const settings& get_settings() const noexcept { return settings_; }
    // Product-form updates go to this eta file (reset at each factorisation).
    void set_eta_file(std::shared_ptr<lp::multi_basis_t<double>> file) {
        if (file) eta_file_ = std::move(file);
    }
    const lp::multi_basis_t<double>& get_eta_file() const noexcept { return *eta_file_; }

    // Factorises the m x m basis whose column k has the cells
    // rows[start[k]..start[k+1]) / values[...]. False when singular: then
    // dependent_positions() and uncovered_rows() list the basis positions
    // and rows left without a pivot (same length). False with both lists
    // empty when the tables cannot be made or the Forrest-Tomlin factors
    // fail their check.
    bool factorize(size_t m, const std::vector<size_t>& start, const std::vector<uint32_t>& rows,
                   const std::vector<double>& values);
    // The same from a basis matrix already in place (plain, by columns).
    bool factorize(const math::reorder_sparse_matrix_t<double>& basis);

    // x := B^-1 x (x indexed by row on input, by basis position on output).
    // keep_spike keeps what the next update() needs of the entering column:
    // pass it for the entering column.
    void ftran(double* x, bool keep_spike = false);
    // y := B^-T y (y indexed by basis position on input, by row on output).
    void btran(double* y);
    // The same with the nonzero list: on entry nz holds (at least) the
    // indices of the nonzeros of the vector, on return (at least) those of
    // the result, each once. The vector stays dense.
    void ftran(double* x, std::vector<uint32_t>& nz, bool keep_spike = false);
    void btran(double* y, std::vector<uint32_t>& nz);
    // btran(y) of the unit vector y = e_r, its nonzeros followed through
    // the etas instead of scanned for; the same result to the last bit.
    void btran_unit(double* y, size_t r);
    // Replaces basis column r; t = B^-1 a_q for the entering column, solved
    // by the last ftran(x, true). False when the pivot t[r] is too small or
    // the updated factors disagree with it: the caller must refactorise.
    bool update(size_t r, const double* t);

    // Upper bound of ||B^-1||_inf right after a factorisation.
    double inverse_norm_bound();

    size_t get_dimension() const noexcept { return m_; }
    size_t get_update_count() const noexcept { return updates_; }
    bool is_valid() const noexcept { return valid_; }
    void invalidate() noexcept { valid_ = false; }
    size_t get_lu_cell_count() const noexcept { return l_idx_.size() + u_idx_.size() + m_; }
    const std::vector<size_t>& dependent_positions() const noexcept { return dependent_; }
    const std::vector<size_t>& uncovered_rows() const noexcept { return uncovered_; }

    // The factors as the decomposition left them (pivot order).
    const lu_fact_data& get_fact_data() const noexcept { return data_; }
    lu_fact_data& get_fact_data() noexcept { return data_; }
    lu_decomposition<double>& get_decomposition() noexcept { return decomposition_; }
    // Rebuilds the Forrest-Tomlin factors from the fresh LU and compares
    // their solves with the LU's on unit vectors (all of them at the first
    // build of the process). False when they disagree.
    bool build_fts_from_lu();
    const fts_basis& get_fts() const noexcept { return fts_; }
    fts_basis& get_fts() noexcept { return fts_; }

private:
    void reset_factors(size_t m);
    bool factorize_loaded();
    void build_transposes();
    bool update_product_form(size_t r, const double* t);
    bool update_middle_product(size_t r, const double* t);
    bool update_forrest_tomlin(size_t r);
    // Dense solves (L, middle-product factors, U) and their sparse forms.
    // The dense forms return the nonzero count of the result.
    size_t dense_ftran(double* x, bool keep_spike);
    size_t dense_btran(double* y);
    size_t pivot_order_ftran(double* x);
    size_t pivot_order_btran(double* y);
    void sparse_ftran(double* x, std::vector<uint32_t>& nz);
    void sparse_btran(double* y, std::vector<uint32_t>& nz);
    // Depth-first reach of the starts in the graph pivot -> adj(pivot);
    // the reached pivots end up in topological order in out[top..m).
    template <typename Begin, typename End, typename Target>
    size_t reach(const uint32_t* starts, size_t count, Begin begin, End end, Target target, uint32_t* out);
    void eta_ftran_listed(double* x, std::vector<uint32_t>& nz);
    void eta_btran_listed(double* y, std::vector<uint32_t>& nz);
    void lu_btran_listed(double* y);
    bool list_sparse_rhs(const double* v);
    bool use_sparse(size_t nonzeros) const noexcept { return nonzeros * 10 < m_; }
    // Whether the last results of a direction were sparse enough for the
    // depth-first solves to pay: a running mean of their density.
    static bool predicted_sparse(double density) noexcept { return density < 0.25; }
    void note_density(double& density, size_t nonzeros) const noexcept {
        density = 0.9 * density + 0.1 * (m_ ? static_cast<double>(nonzeros) / static_cast<double>(m_) : 0.0);
    }

    settings settings_;
    update_kind kind_ = update_kind::product_form;
    update_kind next_kind_ = update_kind::product_form;
    size_t updates_ = 0;
    size_t m_ = 0;
    bool valid_ = false;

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
    // Pivots whose U row holds a cell of a column (middle product form).
    std::vector<std::vector<uint32_t>> col_pivots_;
    // Middle-product factors I - a b^T / d, a and b sparse in pivot order.
    std::vector<size_t> mp_a_start_, mp_b_start_;
    std::vector<uint32_t> mp_a_idx_, mp_b_idx_;
    std::vector<double> mp_a_val_, mp_b_val_, mp_d_;
    // Entering column after L and the update factors; scratch rows.
    std::vector<double> spike_, row_work_;
    bool spike_kept_ = false;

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

    // Forrest-Tomlin factors and the raw entering column they update with.
    fts_basis fts_;
    std::vector<double> ft_column_, ft_check_;

    // Product-form etas: the dual model's file when one is given.
    std::shared_ptr<lp::multi_basis_t<double>> eta_file_ = std::make_shared<lp::multi_basis_t<double>>();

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
