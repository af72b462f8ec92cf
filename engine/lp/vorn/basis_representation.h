#pragma once
// The simplex basis: which variable is basic at each position, the LU
// factorisation of the basis matrix with its updates, and the two solves.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lp/vorn/lu_factorization.h"
#include "lp/vorn/singular_basis.h"

namespace bh::vorn {

class dual_model;

class BasisRepresentation {
public:
    // Basis position to variable, and variable to position (-1 nonbasic).
    std::vector<size_t> head;
    std::vector<int64_t> where;

    // The all-slack basis of m rows over n structural columns.
    void reset(size_t m, size_t n);
    // Puts q at position r in place of the variable there.
    void replace(size_t r, size_t q) {
        where[head[r]] = -1;
        head[r] = q;
        where[q] = static_cast<int64_t>(r);
    }
    bool is_basic(size_t j) const noexcept { return where[j] >= 0; }

    // Builds B from the head and factorises it; the basis matrix also goes
    // into the working model's slot. False when singular (see the LU's
    // dependent_positions() and uncovered_rows()).
    bool refactorization(const basis_columns& a, dual_model* work);

    void ftran(double* x, bool keep_spike = false) { lu_.ftran(x, keep_spike); }
    void btran(double* y) { lu_.btran(y); }
    // The same with the list of nonzero indices of the vector, kept up to
    // date for the result (see LU_factorization_matrix).
    void ftran(double* x, std::vector<uint32_t>& nz, bool keep_spike = false) { lu_.ftran(x, nz, keep_spike); }
    void btran(double* y, std::vector<uint32_t>& nz) { lu_.btran(y, nz); }
    // btran(y) of y = e_r.
    void btran_unit(double* y, size_t r) { lu_.btran_unit(y, r); }
    // Forrest-Tomlin factors from the fresh LU, checked against it.
    bool build_fts_from_lu() { return lu_.build_fts_from_lu(); }
    // False when the factors must be rebuilt: always for the alternative
    // product form, which has no update of its own.
    bool update(size_t r, const double* t);
    void set_alternative_product_form(bool on) noexcept { alternative_ = on; }
    void invalidate() noexcept { lu_.invalidate(); }
    bool is_valid() const noexcept { return lu_.is_valid(); }
    size_t get_update_count() const noexcept { return lu_.get_update_count(); }
    double inverse_norm_bound() { return lu_.inverse_norm_bound(); }
    uint64_t get_refactorizations() const noexcept { return refactorizations_; }

    LU_factorization_matrix& lu() noexcept { return lu_; }
    const LU_factorization_matrix& lu() const noexcept { return lu_; }

private:
    LU_factorization_matrix lu_;
    std::vector<size_t> b_start_;
    std::vector<uint32_t> b_row_;
    std::vector<double> b_val_;
    uint64_t refactorizations_ = 0;
    bool alternative_ = false;
};

}  // namespace bh::vorn
