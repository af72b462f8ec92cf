// LPs by dual simplex or barrier, convex QPs by LPs and the barrier.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "CoinPackedMatrix.hpp"
#include "lp/linh/backend/coin_detail.h"

namespace bh::linhg::coin {

namespace {

// Whether every value of a point is below the library's largest finite
// magnitude: the dual simplex on an unbounded LP can end optimal at a point
// pushed out to it.
bool finite_scale(const double* x, int n) {
    for (int j = 0; j < n; ++j)
        if (!(std::fabs(x[j]) < coin_finite_limit)) return false;
    return true;
}

double largest_cost(const std::vector<double>& cost) {
    double cmax = 1.0;
    for (double c : cost) cmax = std::max(cmax, std::fabs(c));
    return cmax;
}

// How much an improving direction of the recession LP must gain.
double ray_threshold(const std::vector<double>& cost) { return -1e-6 * largest_cost(cost); }

// Whether a direction of the recession LP r gains beyond the rounding of its
// terms while it keeps every row of r to that rounding.
bool ray_holds(const col_model& r, const double* d, long double least = 1e-6L, long double share = 1e-9L) {
    long double gain = 0.0L, size = 0.0L;
    for (int j = 0; j < r.num_col_; ++j) {
        // Components at the level of the rows' tolerance are noise.
        if (std::fabs(d[j]) < 1e-6) continue;
        const long double t = static_cast<long double>(r.col_cost_[j]) * d[j];
        gain += t;
        size += std::fabs(t);
    }
    if (!(gain < -least && gain < -share * size)) return false;
    // Such a gain stands only for a direction that keeps every row to the
    // rounding of its terms (the library's tolerance lets a row lose 3e-7).
    std::vector<long double> act(static_cast<size_t>(r.num_row_), 0.0L), terms(act.size(), 0.0L);
    const col_matrix& a = r.a_matrix_;
    for (int j = 0; j < r.num_col_; ++j) {
        if (std::fabs(d[j]) < 1e-6) continue;
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            const long double t = static_cast<long double>(a.value_[k]) * d[j];
            act[a.index_[k]] += t;
            terms[a.index_[k]] += std::fabs(t);
        }
    }
    for (int i = 0; i < r.num_row_; ++i) {
        const long double slack = 1e-12L * terms[i];
        if ((std::isfinite(r.row_lower_[i]) && act[i] < -slack) || (std::isfinite(r.row_upper_[i]) && act[i] > slack))
            return false;
    }
    return true;
}

// Whether a direction has a component beyond the rows' tolerance (ray_holds
// reads smaller ones as noise).
bool beyond_noise(const std::vector<double>& d) {
    return std::any_of(d.begin(), d.end(), [](double v) { return std::fabs(v) >= 1e-6; });
}

// Whether the QP's point x lies where the library cannot go on from it: the
// gap's LPs take the gradient c + Qx as costs and sides up to 10^4 times the
// point's size away, and the library aborts the process on costs of 1e25;
// its primal QP from such a point ran for minutes inside one iteration.
bool beyond_library_range(const col_model& m, const double* x) {
    const int n = m.num_col_;
    double big = 0.0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(x[j]));
    if (!(1e4 * big < coin_finite_limit)) return true;
    std::vector<double> g(m.col_cost_);
    g.resize(static_cast<size_t>(n), 0.0);
    const bool square = m.hessian_.format_ == hessian_format::square;
    for_each_hessian_entry(m.hessian_, n, [&](int r, int j, double value) {
        const double w = (square || r == j ? 0.5 : 1.0) * value;
        g[r] += w * x[j], g[j] += w * x[r];
    });
    for (double v : g)
        if (!(std::fabs(v) < coin_finite_limit)) return true;
    return false;
}

// The gain c'd of a direction d of the recession LP r and the sum of its terms' sizes.
std::pair<long double, long double> direction_gain(const col_model& r, const std::vector<double>& d) {
    long double gain = 0.0L, terms = 0.0L;
    for (int j = 0; j < r.num_col_; ++j) {
        const long double t = static_cast<long double>(r.col_cost_[j]) * d[j];
        gain += t;
        terms += std::fabs(t);
    }
    return {gain, terms};
}

// The curvature d'Qd of the QP along d and the sum of its terms' sizes.
std::pair<long double, long double> direction_curve(const col_model& qp, const std::vector<double>& d) {
    long double curve = 0.0L, size = 0.0L;
    const bool square = qp.hessian_.format_ == hessian_format::square;
    for_each_hessian_entry(qp.hessian_, qp.num_col_, [&](int i, int j, double value) {
        const long double t = static_cast<long double>((square || i == j ? 0.5 : 1.0) * value) * d[i] * d[j] * 2.0L;
        curve += t;
        size += std::fabs(t);
    });
    return {curve, size};
}

// Whether a direction d of the recession LP r lowers the costs beyond its
// threshold while the Hessian's curvature along it is rounding only: the
// exact rows Qd = 0 then hold for no such d, yet the QP's objective falls
// along d to points beyond the library's range. The barrier aborts the
// process on such Hessians and the primal QP loops inside one iteration.
bool flat_descent(const col_model& r, const col_model& qp, const std::vector<double>& d) {
    if (d.size() != static_cast<size_t>(qp.num_col_)) return false;
    // The library's LP keeps the rows to its tolerance; the gain is held to
    // more than that of the LP's tolerance and of the rounding of its terms.
    const auto [gain, terms] = direction_gain(r, d);
    if (!(gain < -1e-6L && gain < -1e-6L * terms)) return false;
    const auto [curve, size] = direction_curve(qp, d);
    return size > 0.0L && std::fabs(curve) <= 1e-9L * size;
}

// Whether the library's direction d of the recession LP r, one the exact
// verdict rejects, lowers the costs beyond the ray threshold while the QP's
// curvature along it is below the dual tolerance: the library's primal QP
// takes such a direction for a ray within its tolerances and loops inside one
// iteration, where neither its limits nor its events end it.
bool faint_curve_descent(const col_model& r, const col_model& qp, const std::vector<double>& d, double tol) {
    if (d.size() != static_cast<size_t>(qp.num_col_)) return false;
    const auto [gain, terms] = direction_gain(r, d);
    if (!(gain < ray_threshold(qp.col_cost_) && gain < -1e-6L * terms)) return false;
    long double length = 0.0L;
    for (double v : d) length += static_cast<long double>(v) * v;
    const long double curve = direction_curve(qp, d).first;
    return curve > 0.0L && curve <= tol * length;
}

}  // namespace

bool coin_backend::improves_without_bound(int j) const {
    const double c = (model_.sense_ == objective_sense::maximize ? -1.0 : 1.0) * model_.col_cost_[j];
    return (c < 0 && model_.col_upper_[j] == inf) || (c > 0 && model_.col_lower_[j] == -inf);
}

bool coin_backend::has_free_ray_column() const {
    const col_matrix& a = model_.a_matrix_;
    for (int j = 0; j < model_.num_col_; ++j)
        if (a.start_[j] == a.start_[j + 1] && improves_without_bound(j)) return true;
    return false;
}

bool coin_backend::may_be_unbounded() const {
    for (int j = 0; j < model_.num_col_; ++j)
        if (improves_without_bound(j)) return true;
    return false;
}

int coin_backend::settle_simplex(ClpSimplex& clp, const solve_control& control) {
    return settle_simplex(clp, control, model_);
}

int coin_backend::settle_simplex(ClpSimplex& clp, const solve_control& control, const col_model& lp) {
    const int n = lp.num_col_;
    const auto reload = [&] {
        load_clp(clp, lp);
        for (int j = 0; j < n; ++j) clp.setContinuous(j);
    };
    reload();
    clp.primal();
    int st = clp.status();
    if (control.stop_reason != 0 || st == 0 || st == 1 || st == 3) return st;
    if (st == 2) {
        double* ray = clp.unboundedRay();
        const bool has_ray = ray != nullptr;
        delete[] ray;
        if (has_ray) return st;
    }
    // No verdict: the primal's first phase can stop on errors where the
    // costs pull hard, and an unbounded end without a ray proves nothing.
    // Feasibility without the costs, then the costs from its basis.
    reload();
    for (int j = 0; j < n; ++j) clp.setObjectiveCoefficient(j, 0.0);
    clp.primal();
    st = clp.status();
    if (st != 0 || control.stop_reason != 0) return st;
    for (int j = 0; j < n; ++j) clp.setObjectiveCoefficient(j, lp.col_cost_[j]);
    clp.primal();
    return clp.status();
}

namespace {

// Every column at its bound nearest 0 (at 0 inside its range, a free one at
// 0 too), every row basic: no huge finite bound enters the start.
void start_near_zero(ClpSimplex& clp) {
    const int n = clp.numberColumns();
    for (int j = 0; j < n; ++j) {
        const double lo = clp.columnLower()[j], up = clp.columnUpper()[j];
        double v = 0.0;
        ClpSimplex::Status s = ClpSimplex::superBasic;
        if (lo > 0.0 || (lo == 0.0 && up > 0.0)) v = lo, s = ClpSimplex::atLowerBound;
        else if (up < 0.0 || up == 0.0) v = up, s = ClpSimplex::atUpperBound;
        else if (lo <= -1e30 && up >= 1e30) s = ClpSimplex::isFree;
        clp.setColumnStatus(j, s);
        clp.primalColumnSolution()[j] = v;
    }
    for (int i = 0; i < clp.numberRows(); ++i) clp.setRowStatus(i, ClpSimplex::basic);
}

// The library's infeasibility ray, when it kept one.
std::unique_ptr<double[]> infeasibility_ray(ClpSimplex& clp) { return std::unique_ptr<double[]>(clp.infeasibilityRay()); }

}  // namespace

int coin_backend::confirm_at_scale(ClpSimplex& clp, const solve_control& control, const col_model& lp, int status) {
    const double tol = fit_tolerance();
    if (status == 1 && proves_infeasible(lp, infeasibility_ray(clp).get(), tol)) return 1;
    // Bounds or borders the wrong way round prove it by themselves.
    const auto crossed = [tol](const std::vector<double>& lo, const std::vector<double>& up) {
        for (size_t k = 0; k < lo.size(); ++k)
            if (lo[k] > up[k] + tol * std::max({1.0, std::fabs(lo[k]), std::fabs(up[k])})) return true;
        return false;
    };
    if (status == 1 && (crossed(lp.col_lower_, lp.col_upper_) || crossed(lp.row_lower_, lp.row_upper_))) return 1;
    route_library_message(log_, log_type::info, false,
                          "The %s the solver library found for a model near its limits does not stand at the "
                          "model's scale: it is solved again without the scaling",
                          status == 1 ? "infeasibility" : "optimum");
    const int n = lp.num_col_;
    const auto undecided = [this](const char* why) {
        route_library_message(log_, log_type::info, false, "No verdict stands at the scale of the model: %s", why);
        return -2;
    };
    const auto reload = [&](bool costs, bool near_zero) {
        load_clp(clp, lp);
        for (int j = 0; j < n; ++j) {
            clp.setContinuous(j);
            if (!costs) clp.setObjectiveCoefficient(j, 0.0);
        }
        clp.scaling(0);
        if (near_zero) start_near_zero(clp);
    };
    // A point from a start near 0 (no huge bound in it), or from the
    // library's own start, then the costs from its basis; the dual last.
    for (const bool near_zero : {true, false}) {
        reload(false, near_zero);
        clp.primal();
        int st = clp.status();
        if (control.stop_reason != 0) return 3;
        if (st == 0 && point_fits(lp, clp.primalColumnSolution(), tol, true)) {
            for (int j = 0; j < n; ++j) clp.setObjectiveCoefficient(j, lp.col_cost_[j]);
            // The primal weighs a point's infeasibility against its costs
            // (1e10 by default): with costs beyond that it trades the
            // feasibility it starts from for them and ends "infeasible".
            clp.setInfeasibilityCost(std::max(clp.infeasibilityCost(), 1e4 * largest_cost(lp.col_cost_)));
            clp.primal();
            st = clp.status();
            if (control.stop_reason != 0) return 3;
            if ((st == 0 && point_fits(lp, clp.primalColumnSolution(), tol, true)) || st == 2) return st;
            return undecided("a point was found without the costs, but no optimum that fits the model with them");
        }
        if (st == 1 && proves_infeasible(lp, infeasibility_ray(clp).get(), tol)) return 1;
    }
    reload(true, false);
    clp.dual();
    const int st = clp.status();
    if (control.stop_reason != 0) return 3;
    if (st == 1 && proves_infeasible(lp, infeasibility_ray(clp).get(), tol)) return 1;
    if (st == 0 && point_fits(lp, clp.primalColumnSolution(), tol, true)) return 0;
    return undecided("neither a point that fits the model nor a proof of infeasibility was found");
}

namespace {

// Moves a nonbasic value off its bounds to the nearer finite one (0 when both
// are infinite) with the matching status; true when it moved.
bool snap_to_bound(double& v, double lo, double up, ClpSimplex::Status& status) {
    const bool has_lo = lo > -1e30, has_up = up < 1e30;
    const auto at = [&](double b) { return std::fabs(v - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
    if ((has_lo && at(lo)) || (has_up && at(up)) || (!has_lo && !has_up && at(0.0))) return false;
    if (has_lo && (!has_up || std::fabs(v - lo) <= std::fabs(v - up))) {
        v = lo;
        status = ClpSimplex::atLowerBound;
    } else if (has_up) {
        v = up;
        status = ClpSimplex::atUpperBound;
    } else {
        v = 0.0;
        status = ClpSimplex::isFree;
    }
    return true;
}

}  // namespace

int coin_backend::clean_up_vertex(ClpSimplex& clp, int status) {
    const int n = clp.numberColumns(), m = clp.numberRows();
    bool moved = false;
    // The library's status sequence: the columns, then the rows.
    for (int k = 0; k < n + m; ++k) {
        ClpSimplex::Status s = clp.getStatus(k);
        if (s == ClpSimplex::basic) continue;
        const bool col = k < n;
        const int i = col ? k : k - n;
        double& v = col ? clp.primalColumnSolution()[i] : clp.primalRowSolution()[i];
        if (snap_to_bound(v, col ? clp.columnLower()[i] : clp.rowLower()[i],
                          col ? clp.columnUpper()[i] : clp.rowUpper()[i], s)) {
            clp.setStatus(k, s);
            moved = true;
        }
    }
    if (!moved) return status;
    const int iterations = clp.numberIterations();
    clp.primal(0);
    clp.setNumberIterations(iterations + clp.numberIterations());
    return clp.status();
}

int coin_backend::improving_ray(solve_control& control, bool presolve) {
    ClpSimplex rays;
    rays.passInMessageHandler(&handler_);
    col_model r = recession_model(model_);
    // A semi column's bound on an infinite side is the search's own: its ray stays.
    for (const semi_indicator& s : indicators_)
        if (s.reach_row >= 0) r.row_lower_[s.reach_row] = -inf, r.row_upper_[s.reach_row] = inf;
    load_clp(rays, r);
    set_limits_clp(rays, control);
    ClpSolve dual = solve_options(ClpSolve::useDual, presolve);
    rays.initialSolve(dual);
    if (rays.status() == 3 && control.stop_reason == 0 && rays.hitMaximumIterations()) return -2;
    if (rays.status() != 0) return -1;
    if (rays.objectiveValue() < ray_threshold(model_.col_cost_)) return 1;
    // A cost of 1e18 beside one of 7 hides a ray of the small one below
    // that threshold: the direction's gain is weighed against its own terms.
    return ray_holds(r, rays.primalColumnSolution()) ? 1 : 0;
}

int coin_backend::solve_barrier(ClpSimplex& clp, solve_control& control, bool presolve) {
    // The barrier takes the LP to be bounded: on an unbounded one it answers
    // optimal at arbitrary points or aborts the process. So an LP whose
    // costs improve towards an infinite bound has its recession LP solved
    // first, and one with an improving direction goes to the simplex.
    if (near_limits_) {
        route_library_message(log_, log_type::info, false, "%s",
                              "The barrier is not run on a model near the solver library's limits: the simplex "
                              "solves it");
        return -1;
    }
    if (may_be_unbounded()) {
        const int ray = improving_ray(control, presolve);
        if (control.stop_reason != 0) return 3;
        if (ray != 0) return -1;
    }
    // The barrier aborts the process on some infeasible LPs with a row
    // without cells: such a row is settled here and left out.
    const col_matrix& a = model_.a_matrix_;
    std::vector<char> filled(static_cast<size_t>(model_.num_row_), 0);
    for (int k = 0; k < a.start_[model_.num_col_]; ++k) filled[a.index_[k]] = 1;
    std::vector<int> renumber;
    if (std::find(filled.begin(), filled.end(), 0) != filled.end()) {
        const double tol = fit_tolerance();
        col_model kept = model_;
        renumber.assign(filled.size(), -1);
        kept.row_lower_.clear(), kept.row_upper_.clear(), kept.row_names_.clear();
        for (int i = 0; i < model_.num_row_; ++i) {
            if (!filled[i]) {
                if (model_.row_lower_[i] > tol || model_.row_upper_[i] < -tol) return 1;
                continue;
            }
            renumber[i] = static_cast<int>(kept.row_lower_.size());
            kept.row_lower_.push_back(model_.row_lower_[i]);
            kept.row_upper_.push_back(model_.row_upper_[i]);
            if (i < static_cast<int>(model_.row_names_.size())) kept.row_names_.push_back(model_.row_names_[i]);
        }
        kept.num_row_ = static_cast<int>(kept.row_lower_.size());
        for (int& i : kept.a_matrix_.index_) i = renumber[i];
        load_clp(clp, kept);
        for (int j = 0; j < kept.num_col_; ++j) clp.setContinuous(j);
        set_limits_clp(clp, control);
        if (!start_.col_value.empty() && start_.col_value.size() == static_cast<size_t>(model_.num_col_))
            clp.setColSolution(start_.col_value.data());
    }
    // It also aborts the process ("primal off to infinity") on infeasible
    // LPs whose rows all hold cells: it is given only an LP that has a point,
    // which the dual simplex without the costs finds from a dual feasible start.
    {
        ClpSimplex point(clp);
        for (int j = 0; j < point.numberColumns(); ++j) point.setObjectiveCoefficient(j, 0.0);
        point.setObjectiveOffset(0.0);
        ClpSolve dual = solve_options(ClpSolve::useDual, presolve);
        point.initialSolve(dual);
        if (control.stop_reason != 0) return 3;
        if (point.status() != 0) return -1;
    }
    const std::string& cross = opt_text<params::run_crossover>();
    const bool crossover = cross != "false" && cross != "off";
    ClpSolve options = solve_options(crossover ? ClpSolve::useBarrier : ClpSolve::useBarrierNoCross, presolve);
    // The barrier's factorisation prints to standard output above log level 0.
    clp.passInMessageHandler(&quiet_handler_);
    clp.initialSolve(options);
    clp.passInMessageHandler(&handler_);
    const int st = clp.status();
    if (control.stop_reason != 0) return 3;
    // An optimum stands when its point is feasible and, on a model whose
    // costs improve towards an infinite bound, when its multipliers bound the
    // cost there (a ray below the recession LP's threshold, a cost of 3e-7
    // beside one of 1.7, ended the barrier at a point of 9e12); anything else
    // the simplex settles.
    const double* x = clp.primalColumnSolution();
    const auto bounded = [&] {
        if (!may_be_unbounded()) return true;
        const double* y = clp.dualRowSolution();
        if (renumber.empty()) return optimum_bound_holds(model_, x, y);
        std::vector<double> all(renumber.size(), 0.0);
        for (size_t i = 0; i < renumber.size(); ++i)
            if (renumber[i] >= 0) all[i] = y[renumber[i]];
        return optimum_bound_holds(model_, x, all.data());
    };
    if (st == 0 && finite_scale(x, clp.numberColumns()) && primal_feasible(x) && bounded()) return 0;
    if ((st == 3 || st == 5) && (control.deadline.passed() || clp.hitMaximumIterations())) return st;
    return -1;
}

call_status coin_backend::solve_lp(bool quadratic) {
    if (quadratic) return solve_qp();
    bounded_by_rounding_ = false;
    if (!feasibility_probe_ && has_free_ray_column()) {
        // The library calls a model with such a column infeasible: the rest
        // decides between unbounded and infeasible.
        col_model saved = model_;
        const col_matrix& a = model_.a_matrix_;
        for (int j = 0; j < model_.num_col_; ++j)
            if (a.start_[j] == a.start_[j + 1]) model_.col_cost_[j] = 0.0;
        feasibility_probe_ = true;
        const call_status r = solve_lp(false);
        feasibility_probe_ = false;
        model_ = std::move(saved);
        const model_status probe = status_;
        solution_.clear();
        info_.objective_function_value = worst_objective();
        info_.primal_solution_status = 0;
        info_.mip_gap = inf;
        info_.mip_dual_bound = -inf;
        status_ = probe == model_status::optimal ? model_status::unbounded : probe;
        return r;
    }
    ClpSimplex clp;
    clp.passInMessageHandler(&handler_);
    load_clp(clp, model_);
    for (int j = 0; j < model_.num_col_; ++j) clp.setContinuous(j);
    solve_control control;
    control.owner = this;
    control.deadline = make_deadline();
    set_limits_clp(clp, control);
    const bool start = !start_.col_value.empty() && start_.col_value.size() == static_cast<size_t>(model_.num_col_);
    if (start) clp.setColSolution(start_.col_value.data());

    const std::string& presolve_word = opt_text<params::presolve>();
    // The library's presolve aborts the process on some models near its limits.
    const bool presolve = presolve_word != "false" && presolve_word != "off" && !near_limits_;
    const bool barrier = opt_text<params::solver>() == "ipm";
    int st = barrier ? solve_barrier(clp, control, presolve) : -1;
    if (st < 0) {
        if (barrier) {
            load_clp(clp, model_);
            for (int j = 0; j < model_.num_col_; ++j) clp.setContinuous(j);
            set_limits_clp(clp, control);
            if (start) clp.setColSolution(start_.col_value.data());
        }
        ClpSolve options = solve_options(ClpSolve::useDual, presolve);
        clp.initialSolve(options);
        if (presolve && clp.status() == 0 && clp.secondaryStatus() >= 2 && clp.secondaryStatus() <= 4) {
            ClpSolve again = solve_options(ClpSolve::useDual, false);
            clp.initialSolve(again);
        }
        st = clp.status();
        if (st == 0 && control.stop_reason == 0) st = clean_up_vertex(clp, st);
        // Infeasible and dual-infeasible verdicts, and optima out at the
        // library's infinity, are settled by the primal simplex from scratch:
        // the dual's start on a model its analysis calls infeasible or
        // unbounded can be wrong, and its bounds on free columns can end it
        // optimal on an unbounded model.
        if (control.stop_reason == 0 &&
            (st == 1 || st == 2 || (st == 0 && !finite_scale(clp.primalColumnSolution(), clp.numberColumns()))))
            st = settle_simplex(clp, control);
        if (control.stop_reason == 0 && near_limits_ &&
            (st == 1 || (st == 0 && !primal_feasible(clp.primalColumnSolution()))))
            st = confirm_at_scale(clp, control, model_, st);
    }
    // Infeasibility, unboundedness, or no verdict at the model's scale (a
    // solve its numerical errors stopped among them), from floating point
    // rests on its rounding, and so does any verdict of a model at risk: a
    // small LP is decided exactly.
    exact_stopped_ = false;
    if (library_point_ && st == 0 && clp.numberColumns() == model_.num_col_)
        library_point_->assign(clp.primalColumnSolution(), clp.primalColumnSolution() + model_.num_col_);
    if ((st == 1 || st == -2 || st == 2 || st == 0 || st == 4) && control.stop_reason == 0 &&
        decide_exactly(control, clp.numberIterations(), st == 0, st == 0 || st == 2,
                       st == 0 || st == clp.status() ? &clp : nullptr, st == 2))
        return call_status::ok;
    // The time limit or a stop that cuts the exact decision short leaves the
    // verdict it was to settle unchecked: the run answers the limit.
    if (exact_stopped_) st = 3;
    if ((st == 0 || st == 2) && control.stop_reason == 0 && model_at_risk()) {
        st = check_float_verdict(clp, control, st, presolve);
    } else if (st == 0 && control.stop_reason == 0 && clp.numberRows() == model_.num_row_ &&
               clp.numberColumns() == model_.num_col_ &&
               !optimum_bound_holds(model_, clp.primalColumnSolution(), clp.dualRowSolution())) {
        // An optimum whose multipliers do not bound the cost at its point (a
        // cost of 9e-7 on a free column reaching 1.5e7, which the library's
        // scaled tolerance took for 0, left the objective 19 off) is decided
        // exactly on a small model, else solved again to tighter tolerances.
        route_library_message(log_, log_type::info, false, "%s",
                              "The optimum the solver library found is not bounded by its multipliers: it is checked");
        if (decide_exactly(control, clp.numberIterations(), false, true, &clp, false)) return call_status::ok;
        st = exact_stopped_ ? 3 : check_float_verdict(clp, control, st, presolve);
    }
    // The dual's stand-in bounds on columns without one (1e10) end it
    // optimal on unbounded models whose points reach beyond them.
    if (st == 0 && control.stop_reason == 0 && near_limits_ && may_be_unbounded() &&
        improving_ray(control, false) == 1)
        st = 2;
    if (st == 2 && control.stop_reason == 0 && bounded_by_rounding_) {
        // Infeasible in exact arithmetic, bounded once its sides are widened
        // by their rounding: the exact verdict is the answer.
        route_library_message(log_, log_type::info, false,
                              "The unboundedness found does not stand: the model is infeasible in exact arithmetic "
                              "and bounded with its sides widened by their rounding");
        status_ = model_status::infeasible;
        info_.simplex_iteration_count = clp.numberIterations();
        return call_status::ok;
    }
    if (st == 2 && control.stop_reason == 0) {
        status_ = model_status::unbounded;
        info_.simplex_iteration_count = clp.numberIterations();
        return call_status::ok;
    }
    info_.simplex_iteration_count = clp.numberIterations();
    const double* x = clp.primalColumnSolution();
    switch (st) {
        case 0:
            status_ = model_status::optimal;
            finish_point(x, clp.numberColumns());
            info_.objective_function_value = clp.objectiveValue();
            break;
        case 1: status_ = model_status::infeasible; break;
        case -2: status_ = model_status::unknown; break;
        case 3:
        case 5:
            if (control.stop_reason == 2) status_ = model_status::interrupt;
            else if (control.stop_reason == 1 || control.deadline.passed() || clp.hitMaximumIterations() == false)
                status_ = model_status::time_limit;
            else status_ = model_status::iteration_limit;
            if (st == 3 && control.stop_reason == 0 && clp.hitMaximumIterations()) status_ = model_status::iteration_limit;
            finish_point(x, clp.numberColumns());
            break;
        default: status_ = model_status::solve_error; break;
    }
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    return call_status::ok;
}

col_model coin_backend::recession_model(const col_model& qp) {
    const int n = qp.num_col_, m = qp.num_row_;
    const double sense = qp.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    // Rows of the Hessian only for a QP.
    const int q_rows = qp.hessian_.dim_ > 0 ? n : 0;
    col_model r;
    r.num_col_ = n;
    r.num_row_ = m + q_rows;
    r.col_cost_.resize(n);
    r.col_lower_.resize(n);
    r.col_upper_.resize(n);
    for (int j = 0; j < n; ++j) {
        r.col_cost_[j] = sense * qp.col_cost_[j];
        r.col_lower_[j] = std::isfinite(qp.col_lower_[j]) ? 0.0 : -1.0;
        r.col_upper_[j] = std::isfinite(qp.col_upper_[j]) ? 0.0 : 1.0;
    }
    r.row_lower_.assign(m + q_rows, 0.0);
    r.row_upper_.assign(m + q_rows, 0.0);
    for (int i = 0; i < m; ++i) {
        if (!std::isfinite(qp.row_lower_[i])) r.row_lower_[i] = -inf;
        if (!std::isfinite(qp.row_upper_[i])) r.row_upper_[i] = inf;
    }
    // Column j holds its rows of A and, below them, column j of the full Hessian.
    std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(n));
    const col_matrix& a = qp.a_matrix_;
    for (int j = 0; j < n; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) cols[j].emplace_back(a.index_[k], a.value_[k]);
    const col_hessian& q = qp.hessian_;
    const bool square = q.format_ == hessian_format::square;
    for (int j = 0; j < q.dim_ && j < n; ++j)
        for (int k = q.start_[j]; k < q.start_[j + 1]; ++k) {
            const int i = q.index_[k];
            if (i < 0 || i >= n) continue;
            cols[j].emplace_back(m + i, q.value_[k]);
            if (!square && i != j) cols[i].emplace_back(m + j, q.value_[k]);
        }
    r.a_matrix_.start_.assign(1, 0);
    for (auto& col : cols) {
        std::sort(col.begin(), col.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (size_t k = 0; k < col.size(); ++k) {
            if (k > 0 && col[k].first == col[k - 1].first) {
                r.a_matrix_.value_.back() += col[k].second;
                continue;
            }
            r.a_matrix_.index_.push_back(col[k].first);
            r.a_matrix_.value_.push_back(col[k].second);
        }
        r.a_matrix_.start_.push_back(static_cast<int>(r.a_matrix_.index_.size()));
    }
    return r;
}

double coin_backend::qp_gap(const std::vector<double>& x, const std::vector<double>& g, const std::vector<double>& gs,
                            double reach, double& noise) {
    const int n = model_.num_col_;
    col_model lp = model_;
    lp.hessian_ = col_hessian();
    lp.offset_ = 0.0;
    lp.sense_ = objective_sense::minimize;
    lp.col_cost_ = g;
    for (int j = 0; j < n; ++j) {
        if (!std::isfinite(lp.col_lower_[j])) lp.col_lower_[j] = x[j] - reach;
        if (!std::isfinite(lp.col_upper_[j])) lp.col_upper_[j] = x[j] + reach;
    }
    // The QP and its outcome so far come back however the LP ends.
    model_swap back(*this, lp);
    solve_lp(false);
    const std::vector<double>& y = solution_.col_value;
    if (status_ != model_status::optimal || y.size() != static_cast<size_t>(n)) return -1.0;
    long double gap = 0.0L, rounding = 0.0L;
    for (int j = 0; j < n; ++j) {
        gap += static_cast<long double>(g[j]) * (x[j] - y[j]);
        rounding += static_cast<long double>(gs[j]) * std::fabs(x[j] - y[j]);
    }
    noise = static_cast<double>(1e-14L * rounding);
    return std::max(0.0, static_cast<double>(gap));
}

bool coin_backend::qp_point_optimal(const double* x) {
    const int n = model_.num_col_;
    std::vector<double> p(x, x + n);
    double big = 1.0;
    for (double v : p) {
        if (!std::isfinite(v)) return false;
        big = std::max(big, std::fabs(v));
    }
    if (!primal_feasible(x) || beyond_library_range(model_, x)) return false;
    // The minimisation form's gradient c + Q x and the sizes of its terms.
    const double sign = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    std::vector<double> g(model_.col_cost_), gs(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) gs[j] = std::fabs(g[j]);
    const col_hessian& q = model_.hessian_;
    const bool square = q.format_ == hessian_format::square;
    for_each_hessian_entry(q, n, [&](int r, int j, double value) {
        const double w = (square || r == j ? 0.5 : 1.0) * value;
        g[r] += w * x[j], g[j] += w * x[r];
        gs[r] += std::fabs(w * x[j]), gs[j] += std::fabs(w * x[r]);
    });
    double steep = 1.0;
    for (double& v : g) {
        v *= sign;
        steep = std::max(steep, std::fabs(v));
    }
    // The gap bounds how far the objective is above the least one; it and
    // its growth per unit of reach are held to five times the dual tolerance.
    const double tol = 5.0 * std::min(1e-6, opt_double<params::dual_feasibility_tolerance>());
    const double reach = 1e2 * big;
    double noise = 0.0;
    const double near = qp_gap(p, g, gs, reach, noise);
    if (near < 0.0 || near > tol * std::max(1.0, std::fabs(objective_at(x))) + noise) return false;
    bool open = false;
    for (int j = 0; j < n; ++j) open = open || !std::isfinite(model_.col_lower_[j]) || !std::isfinite(model_.col_upper_[j]);
    if (!open) return true;
    // Along an unbounded side the gap of an optimum stays (its gradient
    // there is 0); one that grows with the reach has a direction of descent.
    double far_noise = 0.0;
    const double far = qp_gap(p, g, gs, 1e2 * reach, far_noise);
    if (far < 0.0) return false;
    return far - near <= (tol * steep) * (99.0 * reach) + far_noise + noise;
}

call_status coin_backend::solve_qp() {
    // CLP's primal QP loops inside one iteration on free columns of a scaled
    // model, calls infeasible points optimal and aborts on unbounded models; its
    // barrier finds the optimum of a feasible bounded QP but answers optimal on
    // infeasible ones. So the LP road settles feasibility first, then whether a
    // direction d with Qd = 0 lowers c'd within the recession cone, and only a
    // QP with an optimum reaches the barrier. Equality rows over free columns
    // are decided by their KKT system first.
    if (solve_qp_exactly() || solve_by_kkt()) return call_status::ok;
    const int n = model_.num_col_;
    // The QP, its start and the deadline come back however the phases end.
    struct phase_guard {
        coin_backend& self;
        col_model qp;
        col_solution start;
        bool model_back = false;
        ~phase_guard() {
            if (!model_back) self.model_ = std::move(qp);
            self.start_ = std::move(start);
            self.solve_deadline_ = deadline_type{};
        }
    } guard{*this, std::move(model_), std::move(start_)};
    start_.clear();
    const col_model& qp = guard.qp;
    solve_deadline_ = make_deadline();
    const auto lp_phase = [this](col_model lp) {
        model_ = std::move(lp);
        solve_lp(false);
    };
    // Any point of the rows and bounds.
    col_model feasibility = qp;
    feasibility.col_cost_.assign(n, 0.0);
    feasibility.hessian_ = col_hessian();
    feasibility.offset_ = 0.0;
    feasibility.sense_ = objective_sense::minimize;
    log(log_type::info, "QP: a feasible point first, by an LP without objective");
    lp_phase(std::move(feasibility));
    // A stop later on answers with this point.
    std::vector<double> point = solution_.col_value;
    bool point_feasible = status_ == model_status::optimal;
    // A direction the recession LP ends on that lowers the costs a little
    // and that no check confirms: the primal QP is not run on such a model.
    bool near_ray = false;
    // A direction the Hessian is flat along but for its rounding that lowers the costs.
    bool flat = false;
    // A direction the library takes for a ray, with a curvature below the
    // dual tolerance: the primal QP is not run on such a model either.
    bool faint = false;
    if (status_ == model_status::optimal) {
        log(log_type::info, "QP: a check for an unbounded direction, by an LP on the recession cone");
        col_model r = recession_model(qp);
        std::vector<double> library_d;
        library_point_ = &library_d;
        lp_phase(r);
        library_point_ = nullptr;
        if (status_ == model_status::optimal) {
            // A null direction of Q whose cost is below the threshold still
            // is a ray when it holds to the rounding of its terms; one whose
            // gain is within the LP's tolerance shows with the costs scaled up
            // (by a power of two).
            const auto holds = [&] {
                return solution_.col_value.size() == static_cast<size_t>(n) && ray_holds(r, solution_.col_value.data(), 0.0L, 1e-13L);
            };
            double gain = info_.objective_function_value;
            bool ray = gain < ray_threshold(qp.col_cost_) || (gain < 0.0 && holds());
            bool open = false;
            for (int j = 0; j < n; ++j) open = open || r.col_lower_[j] < 0.0 || r.col_upper_[j] > 0.0;
            const double up = std::exp2(std::floor(std::log2(1e9 / largest_cost(r.col_cost_))));
            // A gain of a direction whose components are all noise is the
            // LP's tolerance on Qd = 0, not a null direction: on a positive
            // definite Hessian of 90 columns the scaled LP ended on one of
            // size 1e-11 (a gain of -2e-10), which left such QPs without a verdict.
            near_ray = !ray && gain < 0.0 && beyond_noise(solution_.col_value);
            if (!ray && open && up > 1.0) {
                col_model scaled = r;
                for (double& c : scaled.col_cost_) c *= up;
                lp_phase(std::move(scaled));
                if (status_ == model_status::optimal) {
                    gain = info_.objective_function_value;
                    ray = gain < 0.0 && holds();
                    near_ray = near_ray || (gain < -1e-7 && beyond_noise(solution_.col_value));
                }
                status_ = model_status::optimal;
            }
            // The LP holds Qd = 0 to its tolerance, which a positive
            // curvature passes: a ray stands only in exact arithmetic.
            if (ray && !qp_ray_stands(qp, solution_.col_value)) {
                log(log_type::info, "QP: the recession LP's direction lowers the costs but is not a ray in exact "
                                    "arithmetic");
                ray = false;
                near_ray = true;
            }
            if (ray) status_ = model_status::unbounded;
            flat = !ray && flat_descent(r, qp, library_d);
            faint = !ray && !flat &&
                    faint_curve_descent(r, qp, library_d, opt_double<params::dual_feasibility_tolerance>());
        }
    }
    model_ = std::move(guard.qp);
    guard.model_back = true;
    if (status_ != model_status::optimal) {
        // Infeasible, unbounded, or stopped before the QP itself.
        const model_status verdict = status_;
        const int64_t iterations = info_.simplex_iteration_count;
        reset_outcome();
        status_ = verdict;
        if (verdict == model_status::time_limit || verdict == model_status::interrupt ||
            verdict == model_status::iteration_limit)
            finish_point(point.data(), static_cast<int>(point.size()));
        else if (verdict != model_status::infeasible && verdict != model_status::unbounded) {
            // A readable convex QP whose LPs reach no verdict has none: 0, not a fault.
            log(log_type::info, "QP: the LPs on its rows and recession directions reached no verdict: no verdict");
            status_ = model_status::unknown;
        }
        info_.simplex_iteration_count = iterations;
        info_.mip_gap = inf;
        info_.mip_dual_bound = -inf;
        return call_status::ok;
    }
    if (flat) {
        const int64_t iterations = info_.simplex_iteration_count;
        reset_outcome();
        log(log_type::info, "QP: a direction the Hessian is flat along but for its rounding lowers the costs: an "
                            "optimum, if any, lies beyond the library's range; no verdict");
        status_ = model_status::unknown;
        if (point_feasible) finish_point(point.data(), static_cast<int>(point.size()));
        info_.simplex_iteration_count = iterations;
        info_.mip_gap = inf;
        info_.mip_dual_bound = -inf;
        return call_status::ok;
    }
    reset_outcome();

    // The library's QP asserts ("!fullMatrix_") on some maximised ones: it
    // is given the minimisation form; the point is the same.
    const bool maximised = model_.sense_ == objective_sense::maximize;
    col_model minimised = model_;
    if (maximised) {
        minimised.sense_ = objective_sense::minimize;
        for (double& c : minimised.col_cost_) c = -c;
        minimised.offset_ = -minimised.offset_;
    }
    solve_control control;
    control.owner = this;
    control.deadline = make_deadline();
    const col_hessian& q = model_.hessian_;
    // The library takes one triangle; the full Hessian would count its off-diagonal twice.
    std::vector<CoinBigIndex> qs(1, 0);
    std::vector<int> qi;
    std::vector<double> qv;
    qi.reserve(q.index_.size());
    qv.reserve(q.value_.size());
    const bool square = q.format_ == hessian_format::square;
    for (int j = 0; j < n; ++j) {
        if (j < q.dim_)
            for (int k = q.start_[j]; k < q.start_[j + 1]; ++k)
                if (!square || q.index_[k] >= j) qi.push_back(q.index_[k]), qv.push_back(maximised ? -q.value_[k] : q.value_[k]);
        qs.push_back(static_cast<CoinBigIndex>(qi.size()));
    }
    const auto load_qp = [&](ClpSimplex& to) {
        to.passInMessageHandler(&handler_);
        load_clp(to, minimised);
        for (int j = 0; j < n; ++j) to.setContinuous(j);
        set_limits_clp(to, control);
        to.setMaximumIterations(opt_int<params::qp_iteration_limit>());
        // Below the library's default tolerances the barrier ends farther
        // from the optimum, not nearer: it runs at them, and a point that
        // falls short of tighter ones is finished by the primal QP.
        to.setPrimalTolerance(std::max(to.primalTolerance(), 1e-7));
        to.setDualTolerance(std::max(to.dualTolerance(), 1e-7));
        to.loadQuadraticObjective(n, qs.data(), qi.data(), qv.data());
        // The primal QP loops on free columns in no row of a scaled model.
        to.scaling(0);
    };
    ClpSimplex clp;
    load_qp(clp);
    if (run_stop_requested()) {
        status_ = model_status::interrupt;
        finish_point(point.data(), n);
        return call_status::ok;
    }
    // The library's QP calls run in a child process: its nonlinear primal
    // aborts the process on some models and spins inside one iteration on
    // others. A child that aborts leaves the run without a verdict; one past
    // the deadline or a stop is ended.
    std::string failure;
    const auto library = [&](ClpSimplex& on, const std::function<void(ClpSimplex&)>& call) {
        if (!failure.empty()) return false;
        std::string why;
        switch (run_isolated(on, call, &control, why)) {
            case isolated_end::done: return true;
            case isolated_end::deadline: control.stop_reason = 1; break;
            case isolated_end::stopped: control.stop_reason = 2; break;
            case isolated_end::failed: failure = why; break;
        }
        return false;
    };
    ClpSolve options = solve_options(ClpSolve::useBarrierNoCross, false);
    // The barrier's factorisation prints to standard output above log level 0.
    clp.passInMessageHandler(&quiet_handler_);
    const bool barrier_ran = library(clp, [&options](ClpSimplex& c) { c.initialSolve(options); });
    clp.passInMessageHandler(&handler_);
    info_.simplex_iteration_count = clp.numberIterations();
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    // A stop asked while the barrier runs ends its child.
    const bool stopped = control.stop_reason == 2 || run_stop_requested();
    const int st = barrier_ran ? clp.status() : -1;
    finish_point(clp.primalColumnSolution(), clp.numberColumns());
    const bool limit = control.stop_reason == 1 || (st == 3 && control.deadline.passed()) ||
                       (st == 3 && clp.numberIterations() >= opt_int<params::qp_iteration_limit>());
    // The barrier's point on a Hessian with flat directions, or at tight
    // tolerances, can stop short of the optimum it reports: its point is
    // checked, and one that fails is finished by the primal QP from it.
    bool optimum = !stopped && st == 0 && !near_ray && qp_point_optimal(clp.primalColumnSolution());
    const bool out_of_range = !optimum && beyond_library_range(model_, clp.primalColumnSolution());
    // The primal QP's finish ran out of its iteration budget.
    bool spent = false;
    if (!optimum && !stopped && !limit && !near_ray && !out_of_range && !faint && barrier_ran) {
        log(log_type::info, "QP: the barrier's point is not a minimum within the tolerances: the primal QP finishes it");
        std::vector<double> barrier_point = solution_.col_value;
        const double barrier_objective = info_.objective_function_value;
        const int barrier_feasible = info_.primal_solution_status;
        int64_t iterations = clp.numberIterations();
        // The gap weighs the gradient's rest over the whole box: where the
        // primal QP's end at the dual tolerance falls short, it goes on to a
        // thousandth of it.
        // Then the same from the library's own start. The primal QP can also
        // cycle without end between two points: each of its runs has an
        // iteration budget of its own, ample for the model's size.
        const int64_t limit_iterations = opt_int<params::qp_iteration_limit>();
        const int budget = static_cast<int>(std::min<int64_t>(
            limit_iterations, 1000 + 100 * (static_cast<int64_t>(n) + model_.num_row_)));
        const auto finish = [&](ClpSimplex& from, bool values) {
            from.setMaximumIterations(budget);
            for (int pass = 0; pass < 3 && !optimum && control.stop_reason == 0 && !run_stop_requested(); ++pass) {
                if (pass > 0) from.setDualTolerance(std::max(1e-12, 1e-3 * from.dualTolerance()));
                const int start = values || pass > 0 ? 1 : 0;
                if (!library(from, [start](ClpSimplex& c) { c.primal(start); })) break;
                iterations += from.numberIterations();
                spent = spent || (budget < limit_iterations && from.numberIterations() >= budget);
                const double* x = from.primalColumnSolution();
                if (control.stop_reason == 0 && !run_stop_requested() && qp_point_optimal(x)) {
                    finish_point(x, n);
                    optimum = true;
                }
            }
        };
        finish(clp, true);
        if (!optimum && control.stop_reason == 0 && !run_stop_requested() && failure.empty()) {
            ClpSimplex fresh;
            load_qp(fresh);
            finish(fresh, false);
        }
        info_.simplex_iteration_count = iterations;
        if (!optimum && !barrier_point.empty()) {
            solution_.col_value = std::move(barrier_point);
            solution_.value_valid = true;
            info_.objective_function_value = barrier_objective;
            info_.primal_solution_status = barrier_feasible;
        }
    }
    // A barrier stopped early is seldom feasible: the feasibility phase's point is.
    if (!optimum && info_.primal_solution_status != 2 && point_feasible) finish_point(point.data(), n);
    if (stopped || control.stop_reason == 2 || run_stop_requested()) status_ = model_status::interrupt;
    else if (optimum) status_ = model_status::optimal;
    // The deadline can also pass in the checks and the finish of an optimum.
    else if (control.stop_reason == 1 || control.deadline.passed()) status_ = model_status::time_limit;
    // The barrier also stops short of both limits when it makes no progress: no verdict, no limit.
    else if (st == 3 && clp.numberIterations() >= opt_int<params::qp_iteration_limit>()) status_ = model_status::iteration_limit;
    else {
        if (!failure.empty())
            log(log_type::info, ("QP: " + failure + " in its QP solve: no verdict").c_str());
        else if (near_ray)
            log(log_type::info, "QP: a null direction of the Hessian lowers the costs by less than the rounding "
                                "can tell: no verdict");
        else if (out_of_range)
            log(log_type::info, "QP: the barrier's point lies beyond the library's range: no verdict");
        else if (spent)
            log(log_type::info, "QP: the primal QP ran out of its iteration budget without a minimum within the "
                                "tolerances: no verdict");
        else if (faint)
            log(log_type::info, "QP: a direction the library takes for a ray has a curvature below the dual "
                                "tolerance: the primal QP is not run on it; no verdict");
        else if (st == 0) log(log_type::info, "QP: no point was found that is a minimum within the tolerances");
        status_ = model_status::unknown;
    }
    return call_status::ok;
}

}  // namespace bh::linhg::coin
