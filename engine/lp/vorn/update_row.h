#pragma once
// The update row alpha_j = rho^T a_j over the nonbasic variables, from a
// row-wise copy of the structural columns whose rows keep their nonbasic
// entries in front (so the basic columns cost nothing), or column by column
// when rho is dense enough that the rows would touch most of the matrix.
// Both ways add the products of a column in increasing row order, so they
// give the same values to the last bit.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lp/vorn/basis_representation.h"
#include "lp/vorn/nonzero_list.h"
#include "lp/vorn/singular_basis.h"

namespace bh::vorn {

class update_row_matrix {
public:
    // Row-wise copy of the n structural columns of a, every column nonbasic.
    void build(const basis_columns& a);

    // alpha_j for the nonbasic j whose column meets a row with |rho_i| above
    // drop_tol; the indices written go to list (marked in mark) and are the
    // ones cleared at the next call. alpha and mark have n + m entries.
    void compute(const double* rho, double drop_tol, const BasisRepresentation& basis, std::vector<double>& alpha,
                 std::vector<size_t>& list, std::vector<uint8_t>& mark);

    // Rows whose entries the last call took: row-wise (true) or by columns.
    bool last_row_wise() const noexcept { return last_row_wise_; }
    // Nonzeros of rho the last call left out for being at most drop_tol.
    size_t last_dropped() const noexcept { return last_dropped_; }
    // Nonbasic entries kept in front in row i.
    size_t nonbasic_entries(size_t i) const noexcept { return nb_end_[i] - start_[i]; }
    // The rows i with rho_i != 0 of the last call, in increasing order.
    const nonzero_list& rho_nonzeros() const noexcept { return rho_nz_; }

private:
    // Moves the entries of structural column j behind (basic) or in front of
    // the nonbasic part of their rows.
    void set_basic(size_t j, bool basic);
    void sync(const BasisRepresentation& basis);

    basis_columns a_;
    bool sorted_columns_ = true;       // every column lists its rows in increasing order
    std::vector<size_t> start_;        // m + 1 row starts
    std::vector<size_t> nb_end_;       // end of the nonbasic entries of each row
    std::vector<uint32_t> col_;        // column of each row entry
    std::vector<double> val_;
    std::vector<size_t> cell_;         // column-wise cell of each row entry
    std::vector<size_t> at_;           // row-wise position of each column-wise cell
    std::vector<uint8_t> in_basis_;    // structural columns moved behind
    std::vector<uint32_t> nonbasic_columns_;  // the others, increasing, while listed
    bool nonbasic_listed_ = false;
    std::vector<size_t> last_head_;    // the basis head at the last call
    size_t nonbasic_cells_ = 0;        // entries in front over all rows
    std::vector<uint32_t> rows_hit_;   // rows with |rho_i| > drop_tol (m slots)
    std::vector<size_t> out_;          // the indices written, n + m slots
    nonzero_list rho_nz_;              // rows with rho_i != 0
    std::vector<double> dense_;
    bool last_row_wise_ = true;
    size_t last_dropped_ = 0;
};

}  // namespace bh::vorn
