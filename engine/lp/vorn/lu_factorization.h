#pragma once
// Sparse LU factorisation of a simplex basis with Markowitz pivot choice
// under a threshold test, and product-form (eta) updates after column
// replacements. Basis positions index the columns of B, rows index its rows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh::vorn {

class LU_factorization_matrix {
public:
    struct settings {
        double pivot_threshold = 1e-2;     // relative stability test within a row
        double singular_threshold = 1e-10; // smallest accepted pivot magnitude
        double drop_tolerance = 1e-14;     // fill-in below this is dropped
        size_t search_limit = 3;           // lines searched after a candidate is found
    };

    void set_settings(const settings& s) noexcept { settings_ = s; }
    const settings& get_settings() const noexcept { return settings_; }

    // Factorises the m x m basis whose column k has the cells
    // rows[start[k]..start[k+1]) / values[...]. False when singular: then
    // dependent_positions() and uncovered_rows() list the basis positions
    // and rows left without a pivot (same length). False with both lists
    // empty when the tables cannot be made.
    bool factorize(size_t m, const std::vector<size_t>& start, const std::vector<uint32_t>& rows,
                   const std::vector<double>& values);

    // x := B^-1 x (x indexed by row on input, by basis position on output).
    void ftran(double* x);
    // y := B^-T y (y indexed by basis position on input, by row on output).
    void btran(double* y);
    // Replaces basis column r; t = B^-1 a_q for the entering column. False
    // when the pivot t[r] is too small to keep the factors usable.
    bool update(size_t r, const double* t);

    size_t get_dimension() const noexcept { return m_; }
    size_t get_update_count() const noexcept { return eta_pivot_pos_.size(); }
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
    double find_in_row(size_t row, size_t col, size_t& where) const;

    settings settings_;
    size_t m_ = 0;
    bool valid_ = false;

    // Active submatrix during factorisation.
    std::vector<std::vector<uint32_t>> row_cols_;
    std::vector<std::vector<double>> row_vals_;
    std::vector<std::vector<uint32_t>> col_rows_;
    std::vector<uint8_t> row_done_, col_done_;
    std::vector<int64_t> work_pos_;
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

    // Product-form etas.
    std::vector<size_t> eta_pivot_pos_;
    std::vector<double> eta_pivot_val_;
    std::vector<size_t> eta_start_;
    std::vector<uint32_t> eta_idx_;
    std::vector<double> eta_val_;

    std::vector<double> work_;
    std::vector<size_t> dependent_, uncovered_;
};

}  // namespace bh::vorn
