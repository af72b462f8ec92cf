#pragma once
// What the parts of the CLP/CBC instance share: the instance class, its
// options, the event handlers of a solve and the bound conversions.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CbcEventHandler.hpp"
#include "CglPreProcess.hpp"
#include "ClpEventHandler.hpp"
#include "ClpPresolve.hpp"
#include "ClpSimplex.hpp"
#include "ClpSolve.hpp"
#include "CoinMessageHandler.hpp"
#include "OsiClpSolverInterface.hpp"
#include "framework/app_services.h"
#include "framework/param_table.h"
#include "lp/linh/backend/log_bridge.h"
#include "lp/linh/backend/solver_backend.h"
#include "lp/linh/linh_params.h"

namespace bh::linhg::coin {

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline const double coin_inf = COIN_DBL_MAX;
using clock_type = std::chrono::steady_clock;

// Library bounds: our infinities and CLP's infinity are the same side.
inline double to_coin(double v) noexcept {
    if (v >= 1e30) return coin_inf;
    if (v <= -1e30) return -coin_inf;
    return v;
}
inline double from_coin(double v) noexcept {
    if (v >= 1e30) return inf;
    if (v <= -1e30) return -inf;
    return v;
}
// The largest magnitude the library takes as a finite bound or cost: beyond
// it its checks abort the process.
inline constexpr double coin_finite_limit = 1e20;

// The magnitude from which the library's absolute tolerances no longer hold
// a model's scale: a finite bound, border or cost of at least it, a cell
// times a finite bound of its column of at least it, or cells whose sizes
// differ by more than it. Verdicts of such models are checked before they
// are reported, and the steps that abort on them are left out.
inline constexpr double near_limit_value = 1e10;
bool near_library_limits(const col_model& m);
// Huge row sides the row's terms cannot reach within the columns' finite
// bounds become infinite: the feasible set stays the same.
void relax_unreachable_sides(col_model& m);

// Whether row multipliers y prove that no point of the model (within the
// tolerance `tol` relative to each bound and border) meets its rows: the
// range of (y'A)x over the column box misses the range of y'r over the row
// borders by more than the rounding of the sums. Either sign of y.
bool proves_infeasible(const col_model& m, const double* y, double tol);

// Whether a point meets a model's bounds and rows within `tol` relative to
// each (a row's by the size of its terms too, with by_size).
bool point_fits(const col_model& m, const double* x, double tol, bool by_size);

// Whether row multipliers y bound the cost of a model within a share of its
// size below the cost of point x: the least of c'x = y'(Ax) + d'x with
// d = c - A'y over the borders and the box. A multiplier or reduced cost
// that would take an infinite side is taken as 0 while it stays within the
// library's noise (1e-9 of the largest multiplier, of the sum's terms, or
// 1e-12 of the largest cost).
bool optimum_bound_holds(const col_model& lp, const double* x, const double* y);

// Whether sign * Q (Q as the objective reads it) is positive semi-definite,
// to a tolerance relative to its largest entry: -1 when it is, else a column
// where it is not (and in `other` the column it pairs with, or -1). Blocks
// of more than 2000 columns are held to their 2 x 2 minors only.
int hessian_breaks_convexity(const col_hessian& q, double sign, int& other);

// f(r, j, v) for each entry v of a Hessian in row r of column j, both below n.
template <typename F>
void for_each_hessian_entry(const col_hessian& q, int n, F&& f) {
    for (int j = 0; j < q.dim_ && j < n; ++j)
        for (int k = q.start_[j]; k < q.start_[j + 1]; ++k)
            if (const int r = q.index_[k]; r >= 0 && r < n) f(r, j, q.value_[k]);
}

// The library prints a negative zero as "-0" ("-0.00", "-0e+00"): such
// values of a message lose the sign; others ("-0.5", "x-0") stay.
void drop_negative_zeros(std::string& text);

// What the library can be given of a model (see enter_library_form).
enum class library_form { as_given, changed, infeasible, refused };

// The options CLP and CBC can honour; the others are kept and noted as
// without effect.
inline constexpr store::param honoured_options[] = {
    params::output_flag, params::log_dev_level, params::random_seed, params::threads, params::time_limit,
    params::simplex_iteration_limit, params::qp_iteration_limit, params::mip_max_nodes,
    params::mip_max_improving_sols, params::mip_rel_gap, params::mip_abs_gap, params::primal_feasibility_tolerance,
    params::dual_feasibility_tolerance, params::mip_feasibility_tolerance, params::objective_bound, params::solver,
    params::presolve, params::run_crossover, params::mip_heuristic_run_rins, params::mip_heuristic_run_local_mip,
    params::mip_heuristic_local_mip_repeat, params::mip_heuristic_local_mip_rel_timeout,
    params::mip_heuristic_local_mip_abs_timeout, params::mip_heuristic_local_mip_speed_lb, params::infinite_cost,
    params::infinite_bound, params::large_matrix_value,
};

// One option: its kind, range and stored value.
struct option_slot {
    store::value_type type = store::type_string;
    std::string default_text;
    double min_value = -inf;
    double max_value = inf;
    bool b = false;
    int i = 0;
    double d = 0.0;
    std::string s;
    bool honoured = false;
};

// The library's time of a steady clock deadline; none when not finite.
struct deadline_type {
    bool active = false;
    clock_type::time_point at{};
    bool passed() const noexcept { return active && clock_type::now() >= at; }
};

// How a library call run in a child process ended: with its outcome taken
// into the instance, past the deadline, at a stop, or without an outcome
// (the library ended the child, said in the reason).
enum class isolated_end { done, deadline, stopped, failed };

// What watches a call in a child: the deadline (the child's solve stops at
// it through its events, which ask nothing else, and the child is ended
// 250 ms later) and a stop asked every 20 ms (may be empty).
struct child_watch {
    deadline_type deadline;
    std::function<bool()> stop;
};

// `call` on `clp` in a child process (coin_isolated.cpp): its outcome (the
// status, iterations, objective, primal and dual values, status array) comes
// back into `clp` when the call ends; the child is ended at the deadline or
// a stop, and an abort of the library ends only the child (`why` says so).
// Where no child can be had the call runs in this process.
isolated_end run_in_child(ClpSimplex& clp, const std::function<void(ClpSimplex&)>& call, const child_watch& watch,
                          std::string& why);

class coin_backend;

// Routes every library message of one instance into the engine's log.
class routing_handler final : public CoinMessageHandler {
public:
    explicit routing_handler(const coin_backend* owner) : owner_(owner) { setLogLevel(1); }
    routing_handler(const routing_handler& other) = default;
    CoinMessageHandler* clone() const override { return new routing_handler(*this); }
    int print() override;

private:
    const coin_backend* owner_;
};

// Shared by the event handlers of one solve, clones included.
struct solve_control {
    coin_backend* owner = nullptr;
    deadline_type deadline;
    std::atomic<int> stop_reason{0};  // 0 none, 1 time, 2 interrupt
    bool mip = false;
    // The model's sense, -1 when maximised: the library minimises.
    double sense = 1.0;
    double best_objective = inf;  // minimised
    // The relaxation's optimum (minimised), -infinity when it was not solved.
    double root_bound = -inf;
    // The search's integer tolerance when below the one of the settings.
    double integer_tolerance = inf;
    int64_t last_poll_iteration = -1;
    // The LPs of a one-threaded search ask the interrupt callback too, with
    // the figures of the search's last event.
    bool poll_lp = false;
    // Whether the LPs ask the interrupt callback at all: the cleanup LP of a
    // postsolve carries a point found back and must not end half way.
    bool ask_callbacks = true;
    // The model is near the library's limits (near_library_limits).
    bool near_limits = false;
    // The search's costs are the model's times this power of two
    // (search_cost_scale); its values are divided by it.
    double cost_scale = 1.0;
    callback_output last_out = no_search_figures();
    // The search itself: the heuristics' small searches report through
    // clones of its handler, with node counts of their own.
    const CbcModel* search = nullptr;

    static callback_output no_search_figures() {
        callback_output o;
        o.objective_function_value = inf;
        o.mip_dual_bound = -inf;
        o.mip_gap = inf;
        return o;
    }
};

class clp_events final : public ClpEventHandler {
public:
    explicit clp_events(solve_control* control) : control_(control) {}
    clp_events(const clp_events& other) = default;
    ClpEventHandler* clone() const override { return new clp_events(*this); }
    int event(Event which) override;

private:
    solve_control* control_;
};

class cbc_events final : public CbcEventHandler {
public:
    explicit cbc_events(solve_control* control) : control_(control) {}
    cbc_events(const cbc_events& other) = default;
    CbcEventHandler* clone() const override { return new cbc_events(*this); }
    CbcAction event(CbcEvent which) override;
    CbcAction event(CbcEvent which, void*) override { return event(which); }

private:
    solve_control* control_;
};

// The lower bound of a search (minimised) that stands proven whenever it is
// read: the relaxation's optimum, never above the incumbent. The library's
// own figure counts only the nodes left in its tree, and its root figure
// after cuts can exceed the optimum too: read during the search or after a
// stop, neither is proven.
double proven_bound(double root_bound, double incumbent);

// The power of two the search's costs are scaled by: 1 below the library's
// limits, else one that brings the largest cost to about 1e6.
double search_cost_scale(const std::vector<double>& cost);

// Solve options of one library run: no signal handler of the library's own.
ClpSolve solve_options(ClpSolve::SolveType type, bool presolve);

// A column-ordered copy of a library matrix with its bounds and costs, bounds in our infinities.
void model_from_matrix(col_model& out, const CoinPackedMatrix& matrix_in, const double* cl, const double* cu,
                       const double* c, const double* rl, const double* ru);

class search_host;

// What one search found (coin_mip.cpp).
struct search_outcome;

// A point of the model as given found outside the search, with its
// objective minimised.
struct known_point {
    std::vector<double> x;
    double value = inf;
    bool has() const noexcept { return !x.empty(); }
};

class coin_backend final : public solver_backend {
public:
    coin_backend(const coin_backend&) = delete;
    coin_backend& operator=(const coin_backend&) = delete;
    coin_backend() : services_(bh::services()), handler_(this), cbc_handler_(this), quiet_handler_(this) {
        quiet_handler_.setLogLevel(0);
        reset_options();
    }

    call_status set_option(const std::string& name, bool value) override;
    call_status set_option(const std::string& name, int value) override;
    call_status set_option(const std::string& name, double value) override;
    call_status set_option(const std::string& name, const std::string& value) override;
    call_status get_option(const std::string& name, std::string& value) const override;
    call_status reset_options() override;

    call_status pass_model(col_model model) override;
    call_status read_model(const std::string& file) override;
    call_status read_checked_model(const col_model& model) override;
    call_status write_model(const std::string& file) override;
    const col_model& get_model() const override { return model_; }
    call_status clear_model() override;

    call_status run() override;
    call_status presolve() override;
    const col_model& get_presolved_model() const override { return presolved_; }
    call_status postsolve(const col_solution& solution) override;
    call_status set_solution(const col_solution& solution) override;

    model_status get_model_status() const override { return status_; }
    const solver_info& get_info() const override { return info_; }
    const col_solution& get_solution() const override { return solution_; }

    call_status set_callback(callback_fn fn, void* user_data) override {
        callback_ = fn;
        callback_data_ = user_data;
        return call_status::ok;
    }
    call_status start_callback(callback_type type) override { return toggle_callback(type, true); }
    call_status stop_callback(callback_type type) override { return toggle_callback(type, false); }

    log_options get_log_options() const override { return log_; }

    call_status add_mip_heuristic(mip_heuristic_fn fn, void* user_data) override {
        if (!fn) return call_status::error;
        heuristics_.push_back({fn, user_data});
        return call_status::ok;
    }
    call_status set_submit_hook(submit_hook_fn fn, void* user_data) override {
        submit_hook_ = fn;
        submit_hook_data_ = user_data;
        return call_status::ok;
    }

    void set_region_search(bool on) override { region_search_ = on; }

    app_services* services() const noexcept { return services_; }
    // The calling thread's services, which the handlers carry onto library threads.
    void adopt_services() noexcept {
        if (app_services* s = bh::services()) services_ = s;
    }
    void log(log_type type, const char* text) const { route_library_message(log_, type, false, "%s", text); }

    // Asks the started callback of a type; true when it asks for a stop.
    bool ask_callback(callback_type type, const callback_output& out);
    bool callback_started(callback_type type) const noexcept {
        return callback_ && started_[static_cast<int>(type)];
    }
    // The run stop of the manager.
    bool run_stop_requested() const noexcept { return services_ && services_->run_stop.poll(); }

private:
    friend class search_host;
    call_status toggle_callback(callback_type type, bool on) {
        const int t = static_cast<int>(type);
        if (t <= 0 || t >= callback_type_limit) return call_status::error;
        started_[t] = on;
        return call_status::ok;
    }
    call_status refuse(const std::string& name, const char* reason) const;
    call_status store_checked(const std::string& name, option_slot& slot);
    void note_effect(const std::string& name, const option_slot& slot);
    void sync_log_options();

    const option_slot* slot(const std::string& name) const {
        auto it = options_.find(name);
        return it == options_.end() ? nullptr : &it->second;
    }
    // An option by its row id: an id outside the library options does not
    // compile, and every row of that range has its slot from reset_options.
    template <store::param id>
    option_slot& option() const {
        static_assert(id >= params::first_option_id && id <= params::last_option_id, "not a solver option");
        return *by_id_[id - params::first_option_id];
    }
    template <store::param id>
    double opt_double() const { return option<id>().d; }
    template <store::param id>
    int opt_int() const { return option<id>().i; }
    template <store::param id>
    bool opt_bool() const { return option<id>().b; }
    template <store::param id>
    const std::string& opt_text() const { return option<id>().s; }

    void reset_outcome();
    // The worst objective in the model's sense: a result without a solution reports it.
    double worst_objective() const noexcept {
        return model_.sense_ == objective_sense::maximize ? -inf : inf;
    }
    bool check_model(bool& quadratic, bool& mip);
    // Puts the model in the form the library takes: bounds and borders at or
    // beyond infinite_bound are infinite, a cost at or beyond infinite_cost
    // fixes its column where the objective pushes it. Infeasible when a
    // lower bound is +infinity or an upper one -infinity; refused (and
    // logged) for NaNs, for entries at or beyond large_matrix_value, and for
    // values the options keep finite that the library cannot take. When it
    // changed the model, leave_library_form puts the given one back.
    library_form enter_library_form();
    void leave_library_form();
    // The checks of enter_library_form on a model; the library form into
    // `lib` when it is given and the model changes. Without `lib` (a model
    // being passed) NaNs and infinite costs and entries are left to the
    // solve: the callers' own checks name them first.
    library_form library_form_of(const col_model& m, col_model* lib) const;
    // Puts the given model back however a solve ends.
    struct given_back {
        coin_backend& self;
        ~given_back() { self.leave_library_form(); }
    };
    // A relaxing solve's semi-continuous columns: continuous from 0 to their
    // bounds (the given model comes back as after the library form).
    void relax_semi_columns();
    bool is_semi(int j) const;
    // The first semi column (the column count when none is); with one, the
    // given model is kept to come back after the run.
    int keep_given_for_semi_columns();
    // A search's semi columns: plain ones where 0 lies within their bounds,
    // else through indicators (the library's lot-size objects abort the
    // process on bounds its search tightens) where the indicator's cells
    // stay small (the column's bounds, or the bound its rows imply on an
    // infinite side); the others are split on (split_search).
    // drop_indicators gives the point back in the given columns, each semi
    // column at 0 or in its interval.
    // With `capped`, the columns that would be split on are indicators'
    // too, their far side held at a cap (capped_): a restriction of the model.
    void semi_as_indicators(bool capped = false);
    void drop_indicators();
    // A model with split columns (`before`, the model before its semi
    // columns' forms): first searched with those columns held at their caps,
    // whose optimum stands when the objective holds every optimum within the
    // caps; else the split search from that point.
    call_status solve_with_splits(const col_model& before, bool mip);
    // A lower bound of the minimised costs of the columns not capped over
    // the relaxation of `before` (semi columns from 0); -infinity without one.
    double least_other_cost(const col_model& before, const std::vector<std::pair<int, double>>& caps);
    // The first semi column whose bounds contradict each other (the column
    // count when none does).
    int contradictory_semi_column() const;
    // A search over the split semi columns: each node's model (MIP or LP)
    // solved with those columns between 0 and their intervals; a point that
    // leaves one in its gap splits the node into the column at 0 and the
    // column in its interval. Without costs (`probe`) the first point ends it.
    call_status split_search(bool mip, bool probe = false, const known_point* seed = nullptr);
    // Whether a point leaves a split column in its gap: the first such split,
    // -1 when none does (columns within the tolerance of 0 or of their
    // interval are moved onto them).
    int split_in_gap(std::vector<double>& x) const;
    // The integer tolerance that keeps every indicator's column out of its gap.
    double indicator_tolerance() const;
    void load_clp(ClpSimplex& clp, const col_model& model) const;
    // The tolerance primal_feasible holds bounds and rows to.
    double fit_tolerance() const;
    // Whether a tolerance option is beyond where the library's verdicts
    // stand (said at warning level): the run then gives none.
    bool tolerance_without_verdict(bool mip) const;
    void set_limits_clp(ClpSimplex& clp, solve_control& control) const;
    deadline_type make_deadline() const;
    call_status solve_lp(bool quadratic);
    // The dual's infeasible or unbounded verdict checked by the primal from
    // scratch; the library status it ends with, 2 only for an unbounded LP.
    int settle_simplex(ClpSimplex& clp, const solve_control& control);
    // The same for another LP than the model (a MIP's relaxation).
    int settle_simplex(ClpSimplex& clp, const solve_control& control, const col_model& lp);
    // The dual simplex gives free columns stand-in bounds (1e10): where the
    // optimum is degenerate along them, a nonbasic one can end out there, and
    // the basic values balancing it hold the rows only to the cancellation's
    // accuracy. Every nonbasic column or row off its bounds goes back to its
    // nearer finite bound (a free one to 0) and the primal simplex recomputes
    // the vertex from the final basis. The library status it ends with; the
    // given one when nothing was off its bounds.
    int clean_up_vertex(ClpSimplex& clp, int status);
    // An infeasible verdict, or an optimum whose point does not fit, of a
    // model near the library's limits, checked at the model's own scale: a
    // proof of infeasibility from the verdict's ray, else a search for a
    // point without the scaling from a start near 0, the costs then from its
    // basis. The library status it confirms or finds; -2 when nothing
    // stands (the reason is logged).
    int confirm_at_scale(ClpSimplex& clp, const solve_control& control, const col_model& lp, int status);
    // An LP whose verdict would be infeasible, unbounded or none at its
    // scale, or any verdict of a model at risk (at_risk_only), decided in
    // exact arithmetic when it is small enough; the library's iterations so
    // far are counted in. True with the outcome set; false, nothing set,
    // when it does not fit, is not at risk or stays undecided, or, with
    // keep_if_rounding, is infeasible only by the rounding of its sides.
    // The basis the library's solve ended on (ended_at, the model's own
    // size) comes first: an optimum's is checked exactly, an infeasible or
    // unbounded one's proves its verdict exactly, and is the answer when it
    // holds. An unboundedness (unbounded_verdict) stands against an
    // infeasibility of rounding only where the widened model is unbounded.
    bool decide_exactly(const solve_control& control, int64_t iterations, bool at_risk_only = false,
                        bool keep_if_rounding = false, const ClpSimplex* ended_at = nullptr,
                        bool unbounded_verdict = false);
    // Whether the model's verdicts rest on rounding (math::exact_lp_at_risk).
    bool model_at_risk() const;
    // An optimum (status 0) or unboundedness (2) of a model at risk that was
    // not decided exactly, checked: an optimum's point against the rows and
    // its multipliers' bound on the cost, unboundedness against the
    // recession LP. One that fails is solved again to tight tolerances,
    // with and without the scaling (and the presolve, when it may run), by
    // each simplex, until a verdict stands. The status that stands, -2 when
    // none does, 3 on a stop.
    int check_float_verdict(ClpSimplex& clp, solve_control& control, int status, bool presolve);
    // Whether the recession LP of the model has a direction that improves
    // the objective: 1 yes, 0 no, -1 not solved, -2 stopped by
    // linh.simplex_iteration_limit.
    int improving_ray(solve_control& control, bool presolve);
    // The barrier road of an LP: the library status it settled, -1 when the
    // simplex has to settle it (the barrier does not detect unboundedness).
    int solve_barrier(ClpSimplex& clp, solve_control& control, bool presolve);
    // Whether column j's cost improves towards an infinite bound.
    bool improves_without_bound(int j) const;
    // A column whose cost improves towards an infinite bound.
    bool may_be_unbounded() const;
    // `call` on `clp` in a child process (coin_isolated.cpp): the outcome
    // comes back into `clp` when the call ends; the child is ended at the
    // deadline or a stop, and an abort of the library ends only the child.
    // Where no child can be had the call runs in this process. The child
    // asks no callback; the interrupt callback is asked here meanwhile.
    isolated_end run_isolated(ClpSimplex& clp, const std::function<void(ClpSimplex&)>& call, solve_control* control,
                              std::string& why);
    // A convex QP: feasibility and boundedness by LPs, the optimum by the
    // barrier, checked and, where it falls short, finished by the primal QP.
    call_status solve_qp();
    // A small convex QP decided in exact arithmetic (coin_exact.cpp): true
    // with the outcome set (a stop or the deadline included), false when it
    // does not fit or stays undecided within its share of the time.
    bool solve_qp_exactly();
    // Whether d, or d moved to small fractions, is a ray of the QP in exact
    // arithmetic: Qd = 0, the rows and bounds keep along it, c'd < 0.
    static bool qp_ray_stands(const col_model& qp, const std::vector<double>& d);
    // A convex QP whose rows are all equalities and whose columns are all
    // free, decided by its KKT system (coin_kkt.cpp): true with the outcome
    // set, false when the model is not of that form or no verdict stands
    // its check (the general road then solves it).
    bool solve_by_kkt();
    // The Frank-Wolfe gap of a point x of the QP for the gradient g of its
    // minimisation form: g.(x - y) for y the optimum of g over the rows and
    // bounds, a side without a bound taken `reach` from x; -1 when that LP
    // has no optimum.
    // `noise` takes the gap's share of the rounding of g (its terms' sizes gs).
    double qp_gap(const std::vector<double>& x, const std::vector<double>& g, const std::vector<double>& gs,
                  double reach, double& noise);
    // Whether a point of the QP is a minimum within the dual tolerance: its
    // Frank-Wolfe gap, and how that gap grows along the unbounded sides.
    bool qp_point_optimal(const double* x);
    // The LP of the directions along which an LP or convex QP decreases without bound.
    static col_model recession_model(const col_model& model);
    call_status solve_mip();
    call_status stopped_by_iterations();
    // Whether a point fits the model: bounds, rows, integrality and the
    // semi-continuous domains.
    bool integral_point(const double* x) const;
    // The local MIP driver and the added heuristics on the model as given;
    // a better point than `found` replaces it and is reported.
    void run_own_heuristics(search_host& host, solve_control& control, known_point& found);
    // The solution callbacks for a new incumbent (minimised value).
    void report_incumbent(solve_control& control, double minimised);
    // One search of the relaxation `given` holds, with or without the
    // library's preprocessing and its fast complete search.
    search_outcome search_mip(const OsiClpSolverInterface& given, solve_control& control, const known_point& known,
                              bool preprocess, bool fast = true);
    // The point of a preprocessed search carried back to the model as given;
    // false when it does not fit it.
    bool restore_point(CglPreProcess& process, const OsiSolverInterface& reduced, const double* xr,
                       OsiClpSolverInterface& original, std::vector<double>& x);
    // An unbounded relaxation: the MIP is unbounded when it has a feasible point.
    void settle_unbounded_mip();
    // The search's unboundedness, weighed against the relaxation's verdict.
    void settle_search_unbounded();
    // Whether the LP road finds an optimum of the relaxation (never in a
    // feasibility probe, nor with semi columns), and its value; of the
    // model `of` instead of the instance's own when one is given.
    bool relaxation_has_optimum(double* value = nullptr, const col_model* of = nullptr);
    // A search of the model without its costs: a point of it into `point`
    // (empty without one), and the status that search ended with. The
    // instance's outcome is cleared.
    model_status probe_for_point(std::vector<double>& point);
    // The continuous columns of the point solved as an LP with the integer
    // columns fixed; the point moves when that improves it.
    void settle_continuous_columns();
    // A MIP's integer columns far from 0 (a bound nearest 0 that times a
    // cell reaches 1e6) moved to start at 0 for the solve, where the moves
    // keep every cell's product and each row's sum exact; the model, the
    // starting point and the point found come back in the given columns.
    // With terms of 5e8 that cancel (1000 x0 - 999 x1 at x0 of 5e5) the
    // library's cuts cut off optima and its RINS asserted in the primal.
    struct shifted_columns {
        coin_backend& self;
        col_model given;
        std::vector<std::pair<int, double>> moved;  // column, offset
        bool near_limits = false;
        explicit shifted_columns(coin_backend& s);
        ~shifted_columns();
        shifted_columns(const shifted_columns&) = delete;
        shifted_columns& operator=(const shifted_columns&) = delete;
    };
    // Another model solved in this instance's place: the model and the
    // outcome so far come back however that solve ends.
    struct model_swap {
        coin_backend& self;
        col_model& other;
        model_status status;
        solver_info info;
        col_solution solution;
        model_swap(coin_backend& s, col_model& o)
            : self(s), other(o), status(s.status_), info(s.info_), solution(s.solution_) {
            std::swap(s.model_, o);
        }
        model_swap(const model_swap&) = delete;
        model_swap& operator=(const model_swap&) = delete;
        ~model_swap() {
            std::swap(self.model_, other);
            self.status_ = status;
            self.info_ = std::move(info);
            self.solution_ = std::move(solution);
        }
    };
    // An empty column whose cost improves without bound.
    bool has_free_ray_column() const;
    void finish_point(const double* x, int n);
    double objective_at(const double* x) const;
    bool primal_feasible(const double* x) const;
    void fill_model_from_clp(const ClpSimplex& clp, col_model& out) const;
    // Whether the postsolve of the presolve that empties the model restores a point of it.
    bool empty_reduction_fits();
    // The library's MPS reader on one file, its quadratic section too when asked.
    bool read_mps(const std::string& file, col_model& out, bool quadratic);

    app_services* services_;
    routing_handler handler_;
    // CBC's own messages, and those of the LPs it solves.
    routing_handler cbc_handler_;
    routing_handler quiet_handler_;
    std::map<std::string, option_slot> options_;
    // The slots of options_ by row id less first_option_id.
    std::array<option_slot*, params::option_count> by_id_{};
    std::set<std::string> noted_;
    log_options log_;
    col_model model_;
    col_model presolved_;
    col_solution solution_;
    col_solution start_;
    solver_info info_;
    model_status status_ = model_status::not_set;
    callback_fn callback_ = nullptr;
    void* callback_data_ = nullptr;
    bool started_[callback_type_limit] = {};
    // Presolve state kept for the postsolve.
    std::unique_ptr<ClpSimplex> original_;
    std::unique_ptr<ClpSimplex> reduced_;
    std::unique_ptr<ClpPresolve> presolver_;
    // The last presolve left the model as it is.
    bool unreduced_ = false;
    // The model being solved is near the library's limits.
    bool near_limits_ = false;
    // The last exact decision found the model infeasible by the rounding of
    // its sides only and bounded with them widened: no unboundedness stands.
    bool bounded_by_rounding_ = false;
    // The last exact decision was cut short by the deadline or a stop.
    bool exact_stopped_ = false;
    // Where set, an LP the library ends optimal leaves its own point here
    // before any exact decision replaces it.
    std::vector<double>* library_point_ = nullptr;
    bool feasibility_probe_ = false;
    // The box a feasibility probe holds unbounded integer columns in; none at 0.
    double probe_box_ = 0.0;
    // The model as passed while the library solves its library form.
    col_model given_;
    bool in_library_form_ = false;
    // A semi-continuous or semi-integer column searched through an indicator
    // column z: lo z <= x <= up z, z binary; an infinite side is held to
    // `reach` in its row (the reach row, -1 when both sides are finite): the
    // bound the rows imply.
    struct semi_indicator {
        int column, indicator, reach_row;
        double lo, up, reach;
    };
    std::vector<semi_indicator> indicators_;
    // A semi column split on: 0, or lo <= x <= up (a side may be infinite).
    struct semi_split {
        int column;
        double lo, up;
    };
    std::vector<semi_split> splits_;
    // The caps of a capped form's columns: (column, cap).
    std::vector<std::pair<int, double>> capped_;
    // The searches of a split search's nodes report no points of their own:
    // theirs may leave a split column in its gap.
    bool quiet_incumbents_ = false;
    int given_cols_ = 0, given_rows_ = 0;
    // The deadline of the whole solve when it takes several library runs.
    deadline_type solve_deadline_;
    std::vector<std::pair<mip_heuristic_fn, void*>> heuristics_;
    submit_hook_fn submit_hook_ = nullptr;
    void* submit_hook_data_ = nullptr;
    bool region_search_ = false;
};

}  // namespace bh::linhg::coin
