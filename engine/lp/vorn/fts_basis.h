#pragma once
// Forrest-Tomlin form of a factorised basis: the L factor of the last LU, a
// file R of row etas collected by the updates, and an upper triangular V
// that each column replacement rewrites in place. Rows are the
// rows of B, V's columns are basis positions; pivot position t pairs V's
// storage row row_perm[t] with its storage column col_perm[t].

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bh_vector.h"
#include "math/dense_vector.h"
#include "math/reorder_sparse_matrix.h"
#include "math/sparse_matrix.h"
#include "math/sparse_vector.h"

namespace bh::vorn {

// LU factors in pivot numbering, the source of one build: the cells of L
// below the diagonal and of U right of it, the pivots, and the pivot order
// of the rows and columns of B.
struct fts_source_factors {
    bh_vector<uint64_t> lower_row_order;
    math::sparse_matrix_t<double> lower;
    bh_vector<uint64_t> row_order;
    bh_vector<uint64_t> column_order;
    math::sparse_matrix_t<double> upper;
    math::vec_t<double> diagonal;
};

class fts_basis {
public:
    enum update_result : uint8_t { updated = 0, refused = 1, eta_file_full = 4 };

    fts_basis();

    bool init(uint64_t n, uint64_t eta_capacity);
    bool create_from_lu(uint64_t eta_capacity, const fts_source_factors& source);
    void apply_permutations(const bh_vector<uint64_t>& rows, const bh_vector<uint64_t>& cols);

    // x by row of B becomes B^-1 x by basis position; y the other way.
    bool ftran(math::vec_t<double>& x) { return ftran(x.get_data()); }
    bool btran(math::vec_t<double>& y) { return btran(y.get_data()); }
    bool ftran(double* x);
    bool btran(double* y);
    // rhs is consumed, the result goes to out.
    bool v_solve(double* rhs, double* out) const;
    bool vt_solve(double* rhs, double* out) const;
    bool v_solve(math::vec_t<double>& rhs, math::vec_t<double>& out) const {
        return v_solve(rhs.get_data(), out.get_data());
    }
    bool vt_solve(math::vec_t<double>& rhs, math::vec_t<double>& out) const {
        return vt_solve(rhs.get_data(), out.get_data());
    }

    // Basis position p gets the constraint column a (dense, by row of B,
    // not transformed). Any result but `updated` asks for a refactorisation.
    uint8_t update(uint64_t p, const math::vec_t<double>& column) { return update(p, column.get_data()); }
    uint8_t update(uint64_t p, const double* column);

    uint64_t get_dimension() const noexcept { return dimension_; }
    uint64_t get_eta_count() const noexcept { return eta_count_; }
    uint64_t get_eta_capacity() const noexcept { return eta_capacity_; }
    // For tests: the diagonal of V by row of B.
    math::vec_t<double>& diagonal() noexcept { return v_diag_; }

private:
    size_t rho(size_t t) const noexcept { return v_.is_reordered() ? v_.get_row_perm()[t] : t; }
    size_t kappa(size_t t) const noexcept { return v_.is_reordered() ? v_.get_col_perm()[t] : t; }
    size_t row_position(size_t r) const noexcept { return v_.is_reordered() ? v_.get_row_pos()[r] : r; }
    size_t col_position(size_t c) const noexcept { return v_.is_reordered() ? v_.get_col_pos()[c] : c; }
    void l_and_r_pass(double* x) const;

    uint64_t eta_count_ = 0;
    uint64_t eta_capacity_ = 0;
    math::sparse_matrix_t<double> l_;
    bh_vector<uint64_t> row_order_;
    math::reorder_sparse_matrix_t<double> v_;
    math::vec_t<double> v_diag_;
    math::sparse_matrix_t<double> r_;
    bh_vector<uint64_t> eta_rows_;
    math::vec_t<double> work_;
    math::vec_t<double> spike_;
    std::vector<math::sparse_mcell_t<double>> new_column_;
    std::vector<math::sparse_mcell_t<double>> row_eta_;
    math::sparse_vector_t<double> row_buffer_;
    math::sparse_vector_t<double> row_buffer2_;
    uint64_t dimension_ = 0;
};

}  // namespace bh::vorn
