// LPs whose floating-point verdict is infeasible, unbounded or none at the
// model's scale, and any verdict of a model whose cells or values make it
// rest on rounding, decided once more in exact rational arithmetic when
// they are small.

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "lp/linh/backend/coin_detail.h"
#include "math/exact_qp.h"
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

// The model with rows of the same cells (up to their sign) as one row between
// the tightest sides, as a ranged row written as two rows: the same points in
// fewer rows, for a model too large to be solved exactly as it is.
struct merged_rows {
    int rows = 0;
    // the cells of each merged row's first row, column-wise
    std::vector<int> start, index;
    std::vector<double> value, lower, upper;
    std::vector<int> of_row;     // the merged row of each row
    std::vector<double> signs;  // each row's sign in it
};

// False when no two rows merge or the merged model still does not fit.
bool merge_same_rows(const col_model& lp, merged_rows& out) {
    const int n = lp.num_col_, m = lp.num_row_;
    const col_matrix& a = lp.a_matrix_;
    // A few copies of each row at most (a range as two rows, an equation as two).
    int fitting = 0;
    while (math::exact_lp_fits(n, fitting + 1)) ++fitting;
    if (m > 4 * fitting) return false;
    std::vector<std::vector<std::pair<int, double>>> cells(static_cast<size_t>(m));
    for (int j = 0; j < n; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k)
            if (a.value_[k] != 0.0) cells[a.index_[k]].emplace_back(j, a.value_[k]);
    std::map<std::vector<std::pair<int, double>>, int> seen;
    out.of_row.assign(static_cast<size_t>(m), -1);
    out.signs.assign(static_cast<size_t>(m), 1.0);
    out.lower.clear(), out.upper.clear();
    for (int i = 0; i < m; ++i) {
        std::vector<std::pair<int, double>>& row = cells[i];
        const double s = !row.empty() && row.front().second < 0 ? -1.0 : 1.0;
        if (s < 0)
            for (auto& c : row) c.second = -c.second;
        const double lo = s > 0 ? lp.row_lower_[i] : -lp.row_upper_[i];
        const double up = s > 0 ? lp.row_upper_[i] : -lp.row_lower_[i];
        const auto [at, fresh] = seen.try_emplace(std::move(row), static_cast<int>(out.lower.size()));
        if (fresh) {
            if (!math::exact_lp_fits(n, static_cast<int>(out.lower.size()) + 1)) return false;
            out.lower.push_back(lo);
            out.upper.push_back(up);
        } else {
            out.lower[at->second] = std::max(out.lower[at->second], lo);
            out.upper[at->second] = std::min(out.upper[at->second], up);
        }
        out.of_row[i] = at->second;
        out.signs[i] = s;
    }
    out.rows = static_cast<int>(out.lower.size());
    if (out.rows == m) return false;
    std::vector<int> first(static_cast<size_t>(out.rows), -1);
    for (int i = 0; i < m; ++i)
        if (first[out.of_row[i]] < 0) first[out.of_row[i]] = i;
    out.start.assign(1, 0);
    out.index.clear(), out.value.clear();
    for (int j = 0; j < n; ++j) {
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const int i = a.index_[k];
            if (a.value_[k] == 0.0 || first[out.of_row[i]] != i) continue;
            out.index.push_back(out.of_row[i]);
            out.value.push_back(out.signs[i] * a.value_[k]);
        }
        out.start.push_back(static_cast<int>(out.index.size()));
    }
    return true;
}

// A basis of the model on its merged rows: a merged row is basic when all
// its rows are, else at the side of its one nonbasic row. False when the
// places do not map (two nonbasic rows, or a side that is not the merged one).
bool merge_basis(const col_model& lp, const merged_rows& g, math::exact_lp_basis& basis) {
    std::vector<math::exact_lp_place> row(static_cast<size_t>(g.rows), math::exact_lp_place::basic);
    std::vector<char> set(static_cast<size_t>(g.rows), 0);
    for (int i = 0; i < lp.num_row_; ++i) {
        const math::exact_lp_place p = basis.row[i];
        if (p == math::exact_lp_place::basic) continue;
        const int k = g.of_row[i];
        if (set[k]) return false;
        set[k] = 1;
        if (p == math::exact_lp_place::zero) {
            row[k] = p;
            continue;
        }
        const double side = g.signs[i] * (p == math::exact_lp_place::lower ? lp.row_lower_[i] : lp.row_upper_[i]);
        if (side == g.lower[k]) row[k] = math::exact_lp_place::lower;
        else if (side == g.upper[k]) row[k] = math::exact_lp_place::upper;
        else return false;
    }
    int basic = 0;
    for (math::exact_lp_place p : basis.col) basic += p == math::exact_lp_place::basic;
    for (math::exact_lp_place p : row) basic += p == math::exact_lp_place::basic;
    if (basic != g.rows) return false;
    basis.row = std::move(row);
    return true;
}


}  // namespace

bool optimum_bound_holds(const col_model& lp, const double* x, const double* y) {
    const int n = lp.num_col_, m = lp.num_row_;
    const col_matrix& a = lp.a_matrix_;
    const long double sense = lp.sense_ == objective_sense::maximize ? -1.0L : 1.0L;
    long double ymax = 0.0L, cmax = 1.0L;
    for (int i = 0; i < m; ++i) ymax = std::max(ymax, static_cast<long double>(std::fabs(y[i])));
    for (int j = 0; j < n; ++j) cmax = std::max(cmax, static_cast<long double>(std::fabs(lp.col_cost_[j])));
    std::vector<long double> w(static_cast<size_t>(m), 0.0L);
    long double bound = 0.0L, cost = 0.0L, spread = 0.0L;
    for (int i = 0; i < m; ++i) {
        if (y[i] == 0.0) continue;
        w[i] = sense * y[i];
        const double b = w[i] > 0 ? lp.row_lower_[i] : lp.row_upper_[i];
        if (!std::isfinite(b)) {
            if (std::fabs(y[i]) > 1e-9L * ymax) return false;
            w[i] = 0.0L;
            continue;
        }
        bound += w[i] * b;
        spread += std::fabs(w[i] * b);
    }
    for (int j = 0; j < n; ++j) {
        const long double c = sense * lp.col_cost_[j];
        cost += c * x[j];
        long double d = c, size = std::fabs(c);
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const long double t = w[a.index_[k]] * a.value_[k];
            d -= t;
            size += std::fabs(t);
        }
        if (d == 0.0L) continue;
        const double b = d > 0 ? lp.col_lower_[j] : lp.col_upper_[j];
        if (!std::isfinite(b)) {
            if (std::fabs(d) > std::max(1e-9L * size, 1e-12L * cmax)) return false;
            continue;
        }
        bound += d * b;
        spread += std::fabs(d * b);
    }
    return cost - bound <= 1e-7L * std::max({1.0L, std::fabs(cost), 1e-6L * spread});
}

bool coin_backend::model_at_risk() const {
    const col_model& lp = model_;
    const col_matrix& a = lp.a_matrix_;
    if (a.format_ != matrix_format::colwise || a.start_.size() != static_cast<size_t>(lp.num_col_) + 1) return false;
    const math::exact_lp_view view{lp.num_col_, lp.num_row_, a.start_.data(), a.index_.data(), a.value_.data(),
                                   lp.col_lower_.data(), lp.col_upper_.data(), lp.row_lower_.data(),
                                   lp.row_upper_.data(), lp.col_cost_.data()};
    return math::exact_lp_at_risk(view);
}

int coin_backend::check_float_verdict(ClpSimplex& clp, solve_control& control, int status, bool presolve) {
    const int n = model_.num_col_;
    const auto stands = [&](int st) {
        if (st == 2) return improving_ray(control, false) == 1;
        return st == 0 && primal_feasible(clp.primalColumnSolution()) &&
               optimum_bound_holds(model_, clp.primalColumnSolution(), clp.dualRowSolution());
    };
    if (stands(status)) return status;
    route_library_message(log_, log_type::info, false,
                          "The %s the solver library found for a model at risk of rounding does not stand its check "
                          "(%s): it is solved again to tighter tolerances",
                          status == 2 ? "unboundedness" : "optimum",
                          status == 2 ? "no direction of the rows improves the cost" : "its multipliers bound the "
                                                                                       "cost short of it");
    // Tolerances far below the library's own, with and without its
    // scaling (and its presolve), by each simplex from scratch.
    for (int attempt = 0; attempt < (presolve ? 8 : 4); ++attempt) {
        load_clp(clp, model_);
        for (int j = 0; j < n; ++j) clp.setContinuous(j);
        set_limits_clp(clp, control);
        clp.setPrimalTolerance(std::min(clp.primalTolerance(), 1e-10));
        clp.setDualTolerance(std::min(clp.dualTolerance(), 1e-11));
        if (attempt & 2) clp.scaling(0);
        ClpSolve options = solve_options(attempt & 1 ? ClpSolve::usePrimal : ClpSolve::useDual, attempt & 4);
        clp.initialSolve(options);
        if (control.stop_reason != 0) return 3;
        const int st = clp.status();
        if ((st == 0 || st == 2) && stands(st)) return st;
    }
    route_library_message(log_, log_type::info, false, "%s",
                          "No verdict of the solver library stands its check at the scale of the model");
    return -2;
}

bool coin_backend::decide_exactly(const solve_control& control, int64_t iterations, bool at_risk_only,
                                  bool keep_if_rounding, const ClpSimplex* ended_at, bool unbounded_verdict) {
    const col_model& lp = model_;
    const int n = lp.num_col_;
    const col_matrix& a = lp.a_matrix_;
    if (a.format_ != matrix_format::colwise || a.start_.size() != static_cast<size_t>(n) + 1 ||
        !math::exact_lp_fits(n, 0))
        return false;
    // The exact solve minimises.
    const double sense = lp.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    std::vector<double> cost(lp.col_cost_.begin(), lp.col_cost_.end());
    if (sense < 0)
        for (double& c : cost) c = -c;
    math::exact_lp_view view{n, lp.num_row_, a.start_.data(), a.index_.data(), a.value_.data(),
                             lp.col_lower_.data(), lp.col_upper_.data(), lp.row_lower_.data(),
                             lp.row_upper_.data(), cost.data()};
    if (at_risk_only && !math::exact_lp_at_risk(view)) return false;
    merged_rows merged;
    const bool merging = !math::exact_lp_fits(n, lp.num_row_);
    if (merging) {
        if (!merge_same_rows(lp, merged)) return false;
        view.num_row = merged.rows;
        view.start = merged.start.data();
        view.index = merged.index.data();
        view.value = merged.value.data();
        view.row_lower = merged.lower.data();
        view.row_upper = merged.upper.data();
    }
    const deadline_type deadline = control.deadline;
    const int verdict = ended_at ? ended_at->status() : -1;
    const ClpSimplex* optimum_of = verdict == 0 ? ended_at : nullptr;
    math::exact_lp_basis start;
    const auto own_basis = [&](const ClpSimplex& clp) {
        return library_basis(clp, n, lp.num_row_, start) && (!merging || merge_basis(lp, merged, start));
    };
    bool from_basis = ended_at && (verdict == 0 || verdict == 1 || verdict == 2) && own_basis(*ended_at);
    if (optimum_of && !from_basis && optimum_of->numberColumns() == n && optimum_of->numberRows() == lp.num_row_) {
        // The barrier without its crossover leaves a point, no basis: the
        // library's crossover from the point gives one.
        ClpSimplex cross(*optimum_of);
        cross.passInMessageHandler(&quiet_handler_);
        cross.primal(1);
        from_basis = cross.status() == 0 && own_basis(cross);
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
    // rounding only; an unboundedness only where the widened model is
    // unbounded too.
    const bool by_rounding = r.status == math::exact_lp_status::infeasible && r.by_rounding && keep_if_rounding;
    bounded_by_rounding_ = by_rounding && r.widened == math::exact_lp_status::optimal;
    const bool kept = !unbounded_verdict || r.widened == math::exact_lp_status::unbounded;
    if (r.status == math::exact_lp_status::infeasible && r.by_rounding && keep_if_rounding && kept) {
        route_library_message(log_, log_type::info, false,
                              "The model is infeasible in exact arithmetic only by the rounding of its sides: the "
                              "library's verdict stands");
        return false;
    }
    if (by_rounding)
        route_library_message(log_, log_type::info, false,
                              "The model is infeasible in exact arithmetic, and bounded with its sides widened by "
                              "their rounding: the library's unboundedness does not stand");
    if (r.status == math::exact_lp_status::undecided) {
        exact_stopped_ = stop();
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

namespace bh::linhg {

bool verdicts_decided_exactly(const col_model& lp) {
    const col_matrix& a = lp.a_matrix_;
    if (lp.is_mip() || !lp.hessian_.value_.empty() || a.format_ != matrix_format::colwise ||
        a.start_.size() != static_cast<size_t>(lp.num_col_) + 1 || !math::exact_lp_fits(lp.num_col_, 0))
        return false;
    const math::exact_lp_view view{lp.num_col_, lp.num_row_, a.start_.data(), a.index_.data(), a.value_.data(),
                                   lp.col_lower_.data(), lp.col_upper_.data(), lp.row_lower_.data(),
                                   lp.row_upper_.data(), lp.col_cost_.data()};
    if (!math::exact_lp_at_risk(view)) return false;
    coin::merged_rows merged;
    return math::exact_lp_fits(lp.num_col_, lp.num_row_) || coin::merge_same_rows(lp, merged);
}

}  // namespace bh::linhg

namespace bh::linhg::coin {

namespace {

// A QP in the exact solver's terms, in its minimisation form (costs and
// Hessian negated when maximised); Q's entries once per symmetric pair: a
// triangle's off-diagonal entry is Q[r][j], a square one's two halves are
// half of it each. False when the matrix is not column-wise.
struct exact_form {
    std::vector<double> cost, qv;
    std::vector<int> qr, qc;
    math::exact_qp_view view;

    bool of(const col_model& qp) {
        const int n = qp.num_col_;
        const col_matrix& a = qp.a_matrix_;
        if (a.format_ != matrix_format::colwise || a.start_.size() != static_cast<size_t>(n) + 1) return false;
        const double sense = qp.sense_ == objective_sense::maximize ? -1.0 : 1.0;
        cost.assign(qp.col_cost_.begin(), qp.col_cost_.end());
        for (double& c : cost) c *= sense;
        const bool square = qp.hessian_.format_ == hessian_format::square;
        for_each_hessian_entry(qp.hessian_, n, [&](int r, int j, double value) {
            qr.push_back(r), qc.push_back(j);
            qv.push_back(sense * (square && r != j ? 0.5 * value : value));
        });
        view.lp = math::exact_lp_view{n, qp.num_row_, a.start_.data(), a.index_.data(), a.value_.data(),
                                      qp.col_lower_.data(), qp.col_upper_.data(), qp.row_lower_.data(),
                                      qp.row_upper_.data(), cost.data()};
        view.q_count = static_cast<int>(qv.size());
        view.q_row = qr.data(), view.q_col = qc.data(), view.q_value = qv.data();
        return true;
    }
};

// Whether every finite value of the model has at most 26 significant bits
// (integers below 2^26, their halves, quarters, ...).
bool short_values(const col_model& qp) {
    const auto short_one = [](double v) {
        if (!std::isfinite(v) || v == 0.0) return true;
        int e = 0;
        const double m = std::frexp(std::fabs(v), &e);
        return std::ldexp(m, 26) == std::floor(std::ldexp(m, 26));
    };
    const auto all_short = [&](const std::vector<double>& v) { return std::all_of(v.begin(), v.end(), short_one); };
    return all_short(qp.col_cost_) && all_short(qp.col_lower_) && all_short(qp.col_upper_) &&
           all_short(qp.row_lower_) && all_short(qp.row_upper_) && all_short(qp.a_matrix_.value_) &&
           all_short(qp.hessian_.value_);
}

}  // namespace

bool coin_backend::qp_ray_stands(const col_model& qp, const std::vector<double>& d) {
    exact_form form;
    return form.of(qp) && !math::exact_qp_ray(form.view, d).empty();
}

bool coin_backend::solve_qp_exactly() {
    const col_model& qp = model_;
    const int n = qp.num_col_;
    exact_form form;
    if (qp.is_mip() || !math::exact_qp_fits(n, qp.num_row_) || !form.of(qp)) return false;
    const math::exact_qp_view& view = form.view;
    // A share of the run's time: what it leaves undecided goes on in floating
    // point. Values of many significant bits make the steps' fractions grow
    // fast: such a model has a quarter of a second.
    const deadline_type deadline = make_deadline();
    const clock_type::time_point own =
        clock_type::now() + (short_values(qp) ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(250));
    const auto stop = [&] { return run_stop_requested() || deadline.passed() || clock_type::now() >= own; };
    const math::exact_qp_result r = math::solve_exact_qp(view, stop);
    if (r.status == math::exact_qp_status::undecided) {
        if (run_stop_requested() || deadline.passed()) {
            reset_outcome();
            status_ = run_stop_requested() ? model_status::interrupt : model_status::time_limit;
            info_.mip_gap = inf;
            info_.mip_dual_bound = -inf;
            return true;
        }
        route_library_message(log_, log_type::info, false, "QP: not decided in exact arithmetic: %s", r.why.c_str());
        return false;
    }
    reset_outcome();
    info_.simplex_iteration_count = r.steps;
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    const char* name = "optimal";
    switch (r.status) {
        case math::exact_qp_status::optimal:
            status_ = model_status::optimal;
            finish_point(r.col_value.data(), n);
            break;
        case math::exact_qp_status::unbounded:
            status_ = model_status::unbounded;
            name = "unbounded";
            break;
        default:
            status_ = model_status::infeasible;
            name = "infeasible";
            break;
    }
    route_library_message(log_, log_type::info, false, "QP: decided in exact arithmetic: %s (%ld steps)", name, r.steps);
    return true;
}

}  // namespace bh::linhg::coin
