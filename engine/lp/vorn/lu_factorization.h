#pragma once
// Sparse LU factorisation of a simplex basis with Markowitz pivot choice
// under a threshold test, and column-replacement updates in product form
// (etas after the LU solve), middle product form (rank-one factors between
// L and U) or Forrest-Tomlin form (U rewritten in place, row etas after L).
// Basis positions index the columns of B, rows index its rows. Vectors
// between the L and U solves are kept in pivot order, stored at the pivot's
// row of B.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lp/vorn/multi_basis.h"

namespace bh::vorn {

class LU_factorization_matrix {
public:
    struct settings {
        double pivot_threshold = 1e-2;     // relative stability test within a row
        double singular_threshold = 1e-10; // smallest accepted pivot magnitude
        double drop_tolerance = 1e-14;     // fill-in below this is dropped
        size_t search_limit = 3;           // lines searched after a candidate is found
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
    // empty when the tables cannot be made.
    bool factorize(size_t m, const std::vector<size_t>& start, const std::vector<uint32_t>& rows,
                   const std::vector<double>& values);

    // x := B^-1 x (x indexed by row on input, by basis position on output).
    // keep_spike keeps the partly solved vector for the next update(): pass
    // it for the entering column.
    void ftran(double* x, bool keep_spike = false);
    // y := B^-T y (y indexed by basis position on input, by row on output).
    void btran(double* y);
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

private:
    struct bucket_list {
        std::vector<int64_t> head, next, prev, count;
        void reset(size_t items, size_t counts);
        void insert(size_t item, size_t c);
        void remove(size_t item);
        void move(size_t item, size_t c) {
            remove(item);
            insert(item, c);
        }
    };

    void eliminate(size_t p, size_t q);
    double column_max(size_t j);
    void build_transposes();
    double find_in_row(size_t row, size_t col, size_t& where) const;
    bool update_product_form(size_t r, const double* t);
    bool update_middle_product(size_t r, const double* t);
    bool update_forrest_tomlin(size_t r, const double* t);
    void row_remove(size_t k, size_t col);
    void row_append(size_t k, uint32_t col, double val);
    void compact_rows();

    settings settings_;
    update_kind kind_ = update_kind::product_form;
    update_kind next_kind_ = update_kind::product_form;
    size_t updates_ = 0;
    size_t m_ = 0;
    bool valid_ = false;

    // Active submatrix during factorisation.
    std::vector<std::vector<uint32_t>> row_cols_;
    std::vector<std::vector<double>> row_vals_;
    std::vector<std::vector<uint32_t>> col_rows_;
    // Cross positions: entry t of column j sits at col_rpos_[j][t] in its
    // row's lists; entry k of row i at row_cpos_[i][k] in its column's list.
    std::vector<std::vector<uint32_t>> col_rpos_;
    std::vector<std::vector<uint32_t>> row_cpos_;
    std::vector<uint8_t> row_done_, col_done_;
    std::vector<int64_t> work_pos_;
    std::vector<double> colmax_;
    std::vector<uint8_t> colmax_valid_;
    bucket_list row_buckets_, col_buckets_;

    // Factors in pivot order k: pivot row p_k, basis position q_k.
    std::vector<size_t> piv_row_, piv_col_;
    std::vector<double> diag_;
    std::vector<size_t> l_start_;
    std::vector<uint32_t> l_idx_;
    std::vector<double> l_val_;
    std::vector<size_t> u_start_;
    std::vector<uint32_t> u_idx_;  // basis positions
    std::vector<double> u_val_;

    // U rows by pivot: cells u_idx_/u_val_[u_beg_[k], u_beg_[k] + u_len_[k]);
    // order_ lists the pivots in triangular order (identity until a
    // Forrest-Tomlin update moves one to the end of its spike).
    std::vector<size_t> u_beg_, u_len_, order_, order_pos_, pivot_of_col_;
    size_t u_live_ = 0;
    // Pivots whose U row may hold a cell of a column (stale entries allowed).
    std::vector<std::vector<uint32_t>> col_pivots_;
    // Forrest-Tomlin row etas: row target -= sum val * row idx (rows of B).
    std::vector<size_t> r_start_, r_target_;
    std::vector<uint32_t> r_idx_;
    std::vector<double> r_val_;
    // Middle-product factors I - a b^T / d, a and b sparse in pivot order.
    std::vector<size_t> mp_a_start_, mp_b_start_;
    std::vector<uint32_t> mp_a_idx_, mp_b_idx_;
    std::vector<double> mp_a_val_, mp_b_val_, mp_d_;
    // Entering column after L and the update factors; scratch rows.
    std::vector<double> spike_, row_work_;
    std::vector<uint8_t> row_mark_;
    std::vector<uint32_t> row_touched_;
    bool spike_kept_ = false;

    // L by rows (target row, multiplier) for btran, and U by columns
    // (target row, value) for ftran while U is as factorised.
    std::vector<size_t> lt_start_, uc_start_;
    std::vector<uint32_t> lt_row_, uc_row_;
    std::vector<double> lt_val_, uc_val_;
    bool u_as_factored_ = false;

    // Product-form etas: the dual model's file when one is given.
    std::shared_ptr<lp::multi_basis_t<double>> eta_file_ = std::make_shared<lp::multi_basis_t<double>>();
    std::vector<double> eta_work_;

    std::vector<double> work_;
    std::vector<size_t> dependent_, uncovered_;
};

}  // namespace bh::vorn
