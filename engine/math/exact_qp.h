#pragma once
// A small convex QP decided in exact rational arithmetic: the optimum, a ray
// along which the objective falls without end, or no point, each exact for
// the doubles the model holds. Floating-point checks cannot tell a Hessian
// that is singular from one whose smallest eigenvalue is 1e-12 of its
// largest, nor a tiny fall along a null direction from rounding; here every
// verdict is a proof.

#include <functional>
#include <string>
#include <vector>

#include "math/exact_simplex.h"

namespace bh::math {

// min c'x + 1/2 x'Qx over the rows and bounds of `lp` (its cost is c). Q is
// given by entries (row, col, value) that each add value to Q[row][col] and,
// off the diagonal, to Q[col][row] too; repeated entries add up.
struct exact_qp_view {
    exact_lp_view lp;
    int q_count = 0;
    const int* q_row = nullptr;
    const int* q_col = nullptr;
    const double* q_value = nullptr;
};

enum class exact_qp_status { optimal, infeasible, unbounded, undecided };

struct exact_qp_result {
    exact_qp_status status = exact_qp_status::undecided;
    // optimal: the doubles nearest the exact optimum
    std::vector<double> col_value;
    // unbounded: a direction d with Qd = 0, c'd < 0 that the rows and bounds
    // never stop, scaled to a largest entry of 1 (nearest doubles)
    std::vector<double> col_ray;
    // infeasible: row multipliers of the exact simplex's proof
    std::vector<double> row_ray;
    long steps = 0;
    // undecided: why
    std::string why;
};

// Whether a model of this size is decided exactly (dense rationals).
bool exact_qp_fits(int num_col, int num_row);

// stop is polled between the steps and inside each elimination; true ends
// the solve undecided. A Hessian that is not positive semi-definite in exact
// arithmetic leaves the model undecided, and so does an infeasibility that
// the rounding of the sides alone makes.
exact_qp_result solve_exact_qp(const exact_qp_view& qp, const std::function<bool()>& stop = {});

// Whether d is a ray of the QP in exact arithmetic: Qd = 0, each row's
// activity along d within its sides' cone, each bound kept and c'd < 0; a
// Hessian of more than 4 million entries is not looked at (false).
bool exact_qp_ray_holds(const exact_qp_view& qp, const double* d);

// The same for d as a floating-point solve leaves it, then for d scaled to a
// largest entry of 1 with each entry moved to the nearest fraction of small
// denominator (an integer null vector found to rounding comes back exact):
// the direction that holds, or an empty one.
std::vector<double> exact_qp_ray(const exact_qp_view& qp, const std::vector<double>& d);

}  // namespace bh::math
