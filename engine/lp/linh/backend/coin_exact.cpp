// LPs whose floating-point verdict is infeasible, unbounded or none at the
// model's scale, and any verdict of a model whose cells or values make it
// rest on rounding, decided once more in exact rational arithmetic when
// they are small.

#include <cmath>
#include <vector>

#include "lp/linh/backend/coin_detail.h"
#include "math/exact_simplex.h"

namespace bh::linhg::coin {

namespace {

// The library's basis of its optimum; a nonbasic variable at the bound its
// value is nearer. False when the library keeps no basis of this size.
bool library_basis(const ClpSimplex& clp, int n, int m, math::exact_lp_basis& out) {
    if (clp.numberColumns() != n || clp.numberRows() != m || !clp.statusArray()) return false;
    int basic = 0;
    for (int k = 0; k < n + m; ++k) basic += clp.getStatus(k) == ClpSimplex::basic;
    if (basic != m) return false;
    const auto place = [](ClpSimplex::Status s, double v, double lo, double up) {
        if (s == ClpSimplex::basic) return math::exact_lp_place::basic;
        const bool has_lo = lo > -COIN_DBL_MAX, has_up = up < COIN_DBL_MAX;
        if (has_lo && (!has_up || std::fabs(v - lo) <= std::fabs(v - up))) return math::exact_lp_place::lower;
        return has_up ? math::exact_lp_place::upper : math::exact_lp_place::zero;
    };
    out.col.resize(n);
    out.row.resize(m);
    for (int j = 0; j < n; ++j)
        out.col[j] = place(clp.getColumnStatus(j), clp.getColSolution()[j], clp.getColLower()[j], clp.getColUpper()[j]);
    for (int i = 0; i < m; ++i)
        out.row[i] = place(clp.getRowStatus(i), clp.getRowActivity()[i], clp.getRowLower()[i], clp.getRowUpper()[i]);
    return true;
}

}  // namespace

bool coin_backend::decide_exactly(const solve_control& control, int64_t iterations, bool at_risk_only,
                                  bool keep_if_rounding, const ClpSimplex* ended_at) {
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
    const int verdict = ended_at ? ended_at->status() : -1;
    const ClpSimplex* optimum_of = verdict == 0 ? ended_at : nullptr;
    math::exact_lp_basis start;
    bool from_basis = ended_at && (verdict == 0 || verdict == 1 || verdict == 2) &&
                      library_basis(*ended_at, n, lp.num_row_, start);
    if (optimum_of && !from_basis && optimum_of->numberColumns() == n && optimum_of->numberRows() == lp.num_row_) {
        // The barrier without its crossover leaves a point, no basis: the
        // library's crossover from the point gives one.
        ClpSimplex cross(*optimum_of);
        cross.passInMessageHandler(&quiet_handler_);
        cross.primal(1);
        from_basis = cross.status() == 0 && library_basis(cross, n, lp.num_row_, start);
    }
    const auto stop = [this, &deadline] { return deadline.passed() || run_stop_requested(); };
    math::exact_lp_result r;
    // An infeasibility proven from the basis is taken only where one of
    // rounding would be too.
    if (from_basis && (verdict == 2 || (verdict == 1 && !keep_if_rounding)))
        r = math::prove_exact_lp_verdict(
            view, start, verdict == 1 ? math::exact_lp_status::infeasible : math::exact_lp_status::unbounded, stop);
    if (r.status == math::exact_lp_status::undecided)
        r = math::solve_exact_lp(view, stop, from_basis ? &start : nullptr);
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
    if (r.confirmed)
        route_library_message(log_, log_type::info, false,
                              "The verdict was decided in exact arithmetic: %s (the library's basis confirmed)",
                              math::exact_lp_status_name(r.status));
    else
        route_library_message(log_, log_type::info, false, "The verdict was decided in exact arithmetic: %s (%ld pivots%s%s)",
                              math::exact_lp_status_name(r.status), r.pivots, r.why.empty() ? "" : "; ",
                              r.why.c_str());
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
