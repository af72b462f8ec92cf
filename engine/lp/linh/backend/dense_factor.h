#pragma once
// Dense symmetric factorisations of the QP road: matrices row-major n x n,
// only their lower triangle read and written.

#include <cstddef>
#include <functional>
#include <vector>

namespace bh::linhg::coin {

// The lower triangle of h (rows of stride ld, order n) gains alpha * P'P,
// P given by `rows` rows of stride ldp and at least n columns.
void lower_rank_update(double* h, size_t ld, int n, const double* p, size_t ldp, int rows, double alpha);

// Cholesky with diagonal pivoting of a positive semi-definite matrix in the
// lower triangle of `a` (n x n), by panels whose updates of the rest wait for
// the panel's end. Stops where the largest pivot left is at most `tol`: the
// rank, or -1 when `stop` (asked after each panel; may be empty) asked for
// an end. Rows and columns end in the order `perm`; the factor L fills the
// leading `rank` columns, and the rest (rows and columns from the rank on)
// holds the Schur complement left.
int pivoted_cholesky(std::vector<double>& a, int n, std::vector<int>& perm, double tol,
                     const std::function<bool()>& stop);

// v := L^-1 v and v := L^-T v for the leading k x k factor of `a` (stride ld).
void forward_solve(const std::vector<double>& a, size_t ld, int k, double* v);
void backward_solve(const std::vector<double>& a, size_t ld, int k, double* v);

// w := L^-1 w for w k x m row-major.
void forward_solve_rows(const std::vector<double>& a, size_t ld, int k, std::vector<double>& w, int m);

double dense_dot(const double* x, const double* y, int n);

}  // namespace bh::linhg::coin
