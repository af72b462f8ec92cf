#pragma once
// A small LP solved in exact rational arithmetic: the last word on models
// whose floating-point verdict rests on rounding (rows parallel but for it,
// points far out, cells of very different sizes).

#include <functional>
#include <string>
#include <vector>

namespace bh::math {

// The model, column-wise: rows r = A x with row_lower <= r <= row_upper and
// col_lower <= x <= col_upper; an infinite bound is no bound. cost is
// minimised; a null cost asks for feasibility only.
struct exact_lp_view {
    int num_col = 0;
    int num_row = 0;
    const int* start = nullptr;  // num_col + 1 entries
    const int* index = nullptr;
    const double* value = nullptr;
    const double* col_lower = nullptr;
    const double* col_upper = nullptr;
    const double* row_lower = nullptr;
    const double* row_upper = nullptr;
    const double* cost = nullptr;
};

enum class exact_lp_status { optimal, infeasible, unbounded, undecided };

// Where a column or a row stands in a basis: basic, or nonbasic at its lower
// bound (a row: its activity at the lower border), at its upper one, or at 0.
// A nonbasic place at an infinite bound is read as the other finite one, a
// free column's as 0, a place at 0 of a column with a bound as its bound
// nearer 0.
enum class exact_lp_place : char { basic, lower, upper, zero };

// A basis as a floating-point solve ends on the model: one place per column
// and per row, as many basic as there are rows.
struct exact_lp_basis {
    std::vector<exact_lp_place> col, row;
};

// Values are the doubles nearest the exact ones.
struct exact_lp_result {
    exact_lp_status status = exact_lp_status::undecided;
    // optimal and unbounded: a feasible point (unbounded: where the ray starts)
    std::vector<double> col_value, row_value;
    // optimal: the exact optimum's multipliers, cost = A'row_dual + col_dual
    std::vector<double> row_dual, col_dual;
    // optimal: the exact optimum's basis
    std::vector<char> col_basic, row_basic;
    // unbounded: a direction of the columns along which the cost falls without end
    std::vector<double> col_ray;
    // infeasible: row multipliers of the proof
    std::vector<double> row_ray;
    // infeasible: the model has a point once every bound and border is
    // widened by 1e-9 of its size (at least 1e-9): the infeasibility is one
    // of rounding, as when decimal sides meet only in decimal arithmetic
    bool by_rounding = false;
    // infeasible by rounding: the widened model's verdict (optimal or unbounded)
    exact_lp_status widened = exact_lp_status::undecided;
    double objective = 0.0;  // c'x, no offset
    long pivots = 0;
    // optimal: the basis given to the solve is optimal in exact arithmetic
    // (no pivot was made)
    bool confirmed = false;
    // undecided: why; with a start basis that does not hold: why not
    std::string why;
};

// Whether a model of this size is decided exactly: its dense tableau is small.
bool exact_lp_fits(int num_col, int num_row);

// Whether a model's floating-point verdicts rest on rounding enough to be
// decided exactly whatever they are: cells whose sizes span 1e7 or more, or
// a finite bound, border, cost or cell of 1e12 or more.
bool exact_lp_at_risk(const exact_lp_view& lp);

// stop is polled between pivots; true ends the solve undecided. With a
// start basis, one exact factorisation of it comes first: when it is primal
// and dual feasible in exact arithmetic it is the answer (confirmed); else
// the simplex starts from it when it is primal feasible, from the logical
// basis when not.
exact_lp_result solve_exact_lp(const exact_lp_view& lp, const std::function<bool()>& stop = {},
                               const exact_lp_basis* start = nullptr);

// The start basis's check alone: optimal (confirmed) when the basis is
// primal and dual feasible in exact arithmetic, else undecided with why.
exact_lp_result confirm_exact_lp_basis(const exact_lp_view& lp, const exact_lp_basis& basis);

// A floating-point verdict of no point (infeasible) or no least cost
// (unbounded) proven from the basis it ended on, in exact arithmetic: the
// basis's values, then for infeasible row multipliers of it (those of its
// phase one, and of each basic variable off its bounds alone) that no
// point within the bounds can meet, for unbounded a primal feasible basis
// and an edge from it along which the cost falls without end. Proven: the
// verdict (confirmed, no pivots); a basis that proves the optimum instead:
// that optimum; else undecided with why.
exact_lp_result prove_exact_lp_verdict(const exact_lp_view& lp, const exact_lp_basis& basis, exact_lp_status verdict,
                                       const std::function<bool()>& stop = {});

const char* exact_lp_status_name(exact_lp_status s) noexcept;

}  // namespace bh::math
