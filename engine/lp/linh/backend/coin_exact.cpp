// LPs whose floating-point verdict is infeasible, unbounded or none at the
// model's scale, and any verdict of a model whose cells or values make it
// rest on rounding, decided once more in exact rational arithmetic when
// they are small.

#include <vector>

#include "lp/linh/backend/coin_detail.h"
#include "math/exact_simplex.h"

namespace bh::linhg::coin {

bool coin_backend::decide_exactly(const solve_control& control, int64_t iterations, bool at_risk_only,
                                  bool keep_if_rounding) {
    const col_model& lp = model_;
    const int n = lp.num_col_;
    const col_matrix& a = lp.a_matrix_;
    if (!math::exact_lp_fits(n, lp.num_row_) || a.format_ != matrix_format::colwise ||
        a.start_.size() != static_cast<size_t>(n) + 1)
        return false;
    // The exact solve minimises.
    const double sense = lp.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    std::vector<double> cost(lp.col_cost_.begin(), lp.col_cost_.end());
    if (sense < 0)
        for (double& c : cost) c = -c;
    const math::exact_lp_view view{n, lp.num_row_, a.start_.data(), a.index_.data(), a.value_.data(),
                                   lp.col_lower_.data(), lp.col_upper_.data(), lp.row_lower_.data(),
                                   lp.row_upper_.data(), cost.data()};
    if (at_risk_only && !math::exact_lp_at_risk(view)) return false;
    const deadline_type deadline = control.deadline;
    const math::exact_lp_result r =
        math::solve_exact_lp(view, [this, &deadline] { return deadline.passed() || run_stop_requested(); });
    // A verdict that is not infeasible stands against an infeasibility of
    // rounding only.
    if (r.status == math::exact_lp_status::infeasible && r.by_rounding && keep_if_rounding) {
        route_library_message(log_, log_type::info, false,
                              "The model is infeasible in exact arithmetic only by the rounding of its sides: the "
                              "library's verdict stands");
        return false;
    }
    if (r.status == math::exact_lp_status::undecided) {
        route_library_message(log_, log_type::info, false, "The model was not decided in exact arithmetic: %s",
                              r.why.c_str());
        return false;
    }
    route_library_message(log_, log_type::info, false, "The verdict was decided in exact arithmetic: %s (%ld pivots)",
                          math::exact_lp_status_name(r.status), r.pivots);
    info_.simplex_iteration_count = iterations + r.pivots;
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    switch (r.status) {
        case math::exact_lp_status::optimal:
            status_ = model_status::optimal;
            finish_point(r.col_value.data(), static_cast<int>(r.col_value.size()));
            info_.objective_function_value = sense * r.objective + lp.offset_;
            // The nearest doubles of an exact point: its rows hold to the
            // rounding of their terms, which at points of 1e8 and more
            // exceeds the tolerance of the sides.
            if (!solution_.col_value.empty())
                info_.primal_solution_status = point_fits(lp, solution_.col_value.data(), fit_tolerance(), true) ? 2 : 1;
            break;
        case math::exact_lp_status::unbounded: status_ = model_status::unbounded; break;
        default: status_ = model_status::infeasible; break;
    }
    return true;
}

}  // namespace bh::linhg::coin
