#include "lp/linh/backend/coin_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CbcBranchLotsize.hpp"
#include "CbcEventHandler.hpp"
#include "CbcHeuristic.hpp"
#include "CbcHeuristicDiveCoefficient.hpp"
#include "CbcHeuristicFPump.hpp"
#include "CbcHeuristicRINS.hpp"
#include "CbcModel.hpp"
#include "CglClique.hpp"
#include "CglFlowCover.hpp"
#include "CglGomory.hpp"
#include "CglKnapsackCover.hpp"
#include "CglMixedIntegerRounding2.hpp"
#include "CglProbing.hpp"
#include "CglTwomir.hpp"
#include "ClpEventHandler.hpp"
#include "ClpPresolve.hpp"
#include "ClpSimplex.hpp"
#include "ClpSolve.hpp"
#include "CoinLpIO.hpp"
#include "CoinMessageHandler.hpp"
#include "CoinMpsIO.hpp"
#include "CoinPackedMatrix.hpp"
#include "OsiClpSolverInterface.hpp"
#include "framework/app_services.h"
#include "framework/convert.h"
#include "lp/linh/linh_params.h"
#include "lp/linh/localmip/local_mip_driver.h"
#include "lp/linh/log_bridge.h"

namespace bh::linhg {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double coin_inf = COIN_DBL_MAX;
using clock_type = std::chrono::steady_clock;

// Library bounds: our infinities and CLP's infinity are the same side.
double to_coin(double v) noexcept {
    if (v >= 1e30) return coin_inf;
    if (v <= -1e30) return -coin_inf;
    return v;
}
double from_coin(double v) noexcept {
    if (v >= 1e30) return inf;
    if (v <= -1e30) return -inf;
    return v;
}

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

// The options CLP and CBC can honour.
constexpr const char* honoured_options[] = {
    "output_flag", "log_dev_level", "random_seed", "threads", "time_limit", "simplex_iteration_limit",
    "qp_iteration_limit", "mip_max_nodes", "mip_max_improving_sols", "mip_rel_gap", "mip_abs_gap",
    "primal_feasibility_tolerance", "dual_feasibility_tolerance", "mip_feasibility_tolerance", "objective_bound",
    "solver", "presolve", "run_crossover", "mip_heuristic_run_rins", "mip_heuristic_run_local_mip",
    "mip_heuristic_local_mip_repeat", "mip_heuristic_local_mip_rel_timeout", "mip_heuristic_local_mip_abs_timeout",
    "mip_heuristic_local_mip_speed_lb",
};

bool is_honoured(const std::string& name) noexcept {
    for (const char* h : honoured_options)
        if (name == h) return true;
    return false;
}

// The library's time of a steady clock deadline; none when not finite.
struct deadline_type {
    bool active = false;
    clock_type::time_point at{};
    bool passed() const noexcept { return active && clock_type::now() >= at; }
};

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
    int64_t last_poll_iteration = -1;
    // The LPs of a one-threaded search ask the interrupt callback too, with
    // the figures of the search's last event.
    bool poll_lp = false;
    callback_output last_out = no_search_figures();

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

class coin_backend final : public solver_backend {
public:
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
    double opt_double(const char* name) const { return slot(name)->d; }
    int opt_int(const char* name) const { return slot(name)->i; }
    bool opt_bool(const char* name) const { return slot(name)->b; }
    const std::string& opt_text(const char* name) const { return slot(name)->s; }

    void reset_outcome();
    bool check_model(bool& quadratic, bool& mip);
    void load_clp(ClpSimplex& clp, const col_model& model) const;
    void set_limits_clp(ClpSimplex& clp, solve_control& control) const;
    deadline_type make_deadline() const;
    call_status solve_lp(bool quadratic);
    // A convex QP: feasibility and boundedness by LPs, the optimum by the barrier.
    call_status solve_qp();
    // The LP of the directions along which a convex QP decreases without bound.
    static col_model recession_model(const col_model& model);
    call_status solve_mip();
    // An unbounded relaxation: the MIP is unbounded when it has a feasible point.
    void settle_unbounded_mip();
    // An empty column whose cost improves without bound.
    bool has_free_ray_column() const;
    void finish_point(const double* x, int n);
    double objective_at(const double* x) const;
    bool primal_feasible(const double* x) const;
    void fill_model_from_clp(const ClpSimplex& clp, col_model& out) const;

    app_services* services_;
    routing_handler handler_;
    // CBC's own messages, and those of the LPs it solves.
    routing_handler cbc_handler_;
    routing_handler quiet_handler_;
    std::map<std::string, option_slot> options_;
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
    bool feasibility_probe_ = false;
    // The deadline of the whole solve when it takes several library runs.
    deadline_type solve_deadline_;
    std::vector<std::pair<mip_heuristic_fn, void*>> heuristics_;
    submit_hook_fn submit_hook_ = nullptr;
    void* submit_hook_data_ = nullptr;
};

// The host a MIP search gives its heuristics: the search's problem as
// loaded, the instance's options and the submission of checked vectors.
class search_host final : public heuristic_host {
public:
    search_host(coin_backend& owner, CbcModel& cbc) : owner_(owner), cbc_(cbc) {}

    heuristic_driver_options driver_options() const override {
        heuristic_driver_options o;
        o.run_feasibility_jump = owner_.opt_bool("mip_heuristic_run_feasibility_jump");
        o.run_local_mip = owner_.opt_bool("mip_heuristic_run_local_mip");
        o.local_mip_repeat = owner_.opt_int("mip_heuristic_local_mip_repeat");
        o.local_mip_rel_timeout = owner_.opt_double("mip_heuristic_local_mip_rel_timeout");
        o.local_mip_abs_timeout = owner_.opt_double("mip_heuristic_local_mip_abs_timeout");
        o.local_mip_speed_lb = owner_.opt_double("mip_heuristic_local_mip_speed_lb");
        o.mip_feasibility_tolerance = owner_.opt_double("mip_feasibility_tolerance");
        return o;
    }

    bool fill_problem(local_mip_lp& lp) override;
    bool submit_solution(const std::vector<double>& x) override;
    void set_output_flag() override {
        option_slot& s = owner_.options_["output_flag"];
        if (!s.b && !restore_output_flag_) restore_output_flag_ = true;
        s.b = true;
        owner_.sync_log_options();
    }
    void user_info(const char* text) override { inner_log_i(text); }
    void dev_info(const char* text) override {
        route_library_message(owner_.log_, log_type::info, true, "%s", text);
    }
    void dev_warning(const char* text) override {
        route_library_message(owner_.log_, log_type::warning, true, "%s", text);
    }
    local_mip_log search_log() const override { return {inner_log_i, inner_log_w}; }

    // The vector last accepted, taken by the search's heuristic object.
    bool take(std::vector<double>& x) {
        if (accepted_.empty()) return false;
        x.swap(accepted_);
        accepted_.clear();
        return true;
    }
    // The output flag as it was before the solve.
    void restore() {
        if (!restore_output_flag_) return;
        owner_.options_["output_flag"].b = false;
        owner_.sync_log_options();
        restore_output_flag_ = false;
    }

private:
    coin_backend& owner_;
    CbcModel& cbc_;
    std::vector<double> accepted_;
    std::vector<double> candidate_;
    bool restore_output_flag_ = false;
};

bool search_host::fill_problem(local_mip_lp& lp) {
    const OsiSolverInterface& s = *cbc_.solver();
    const col_model& m = owner_.model_;
    const int n = s.getNumCols(), rows = s.getNumRows();
    if (n != m.num_col_ || rows != m.num_row_) return false;
    lp = local_mip_lp();
    lp.num_col_ = n;
    lp.num_row_ = rows;
    // The objective as given: the library minimises internally.
    lp.sense_ = m.sense_ == objective_sense::maximize ? -1 : 1;
    lp.offset_ = m.offset_;
    lp.objective_name_ = m.objective_name_;
    lp.col_cost_ = m.col_cost_;
    const double* cl = s.getColLower();
    const double* cu = s.getColUpper();
    const double* rl = s.getRowLower();
    const double* ru = s.getRowUpper();
    lp.col_lower_.resize(n);
    lp.col_upper_.resize(n);
    lp.integrality_.assign(n, local_mip_col_kind::continuous);
    for (int j = 0; j < n; ++j) {
        lp.col_lower_[j] = from_coin(cl[j]);
        lp.col_upper_[j] = from_coin(cu[j]);
        const var_kind k = j < static_cast<int>(m.integrality_.size()) ? m.integrality_[j] : var_kind::continuous;
        if (k == var_kind::semi_continuous || k == var_kind::semi_integer) {
            // The relaxation holds these from 0; the model's own bounds.
            lp.col_lower_[j] = m.col_lower_[j];
            lp.col_upper_[j] = m.col_upper_[j];
            lp.integrality_[j] = static_cast<local_mip_col_kind>(k);
        } else if (s.isInteger(j)) {
            lp.integrality_[j] = local_mip_col_kind::integer;
        }
    }
    lp.row_lower_.resize(rows);
    lp.row_upper_.resize(rows);
    for (int i = 0; i < rows; ++i) {
        lp.row_lower_[i] = from_coin(rl[i]);
        lp.row_upper_[i] = from_coin(ru[i]);
    }
    const CoinPackedMatrix* a = s.getMatrixByCol();
    lp.a_start_.assign(1, 0);
    for (int j = 0; j < n; ++j) {
        const CoinShallowPackedVector v = a->getVector(j);
        for (int k = 0; k < v.getNumElements(); ++k) {
            lp.a_index_.push_back(v.getIndices()[k]);
            lp.a_value_.push_back(v.getElements()[k]);
        }
        lp.a_start_.push_back(static_cast<int>(lp.a_index_.size()));
    }
    lp.col_names_ = m.col_names_;
    lp.row_names_ = m.row_names_;
    return true;
}

bool search_host::submit_solution(const std::vector<double>& given) {
    const std::vector<double>* x = &given;
    if (owner_.submit_hook_) {
        candidate_ = given;
        owner_.submit_hook_(candidate_, owner_.submit_hook_data_);
        x = &candidate_;
    }
    const OsiSolverInterface& s = *cbc_.solver();
    const col_model& m = owner_.model_;
    const int n = s.getNumCols(), rows = s.getNumRows();
    if (x->size() != static_cast<size_t>(n)) return false;
    const double tol = owner_.opt_double("mip_feasibility_tolerance");
    const double* cl = s.getColLower();
    const double* cu = s.getColUpper();
    for (int j = 0; j < n; ++j) {
        const double v = (*x)[j];
        if (!std::isfinite(v)) return false;
        const var_kind k = j < static_cast<int>(m.integrality_.size()) ? m.integrality_[j] : var_kind::continuous;
        const bool semi = k == var_kind::semi_continuous || k == var_kind::semi_integer;
        const double lo = semi ? m.col_lower_[j] : from_coin(cl[j]);
        const double up = semi ? m.col_upper_[j] : from_coin(cu[j]);
        if (!(semi && std::fabs(v) <= tol) && (v < lo - tol || v > up + tol)) return false;
        if ((k == var_kind::integer || k == var_kind::semi_integer || s.isInteger(j)) &&
            std::fabs(v - std::round(v)) > tol)
            return false;
    }
    std::vector<double> activity(rows, 0.0);
    const CoinPackedMatrix* a = s.getMatrixByCol();
    for (int j = 0; j < n; ++j) {
        const CoinShallowPackedVector col = a->getVector(j);
        for (int k = 0; k < col.getNumElements(); ++k) activity[col.getIndices()[k]] += col.getElements()[k] * (*x)[j];
    }
    const double* rl = s.getRowLower();
    const double* ru = s.getRowUpper();
    for (int i = 0; i < rows; ++i)
        if (activity[i] < from_coin(rl[i]) - tol || activity[i] > from_coin(ru[i]) + tol) return false;
    accepted_ = *x;
    return true;
}

// Runs the local MIP driver and the added heuristics in the first root
// heuristic pass of the search it was made for; a copy the library makes
// for another model does nothing.
class root_heuristic final : public CbcHeuristic {
public:
    root_heuristic(CbcModel& cbc, search_host& host, bool local_mip,
                   const std::vector<std::pair<mip_heuristic_fn, void*>>& added)
        : CbcHeuristic(cbc), owner_model_(&cbc), host_(&host), local_mip_(local_mip), added_(&added) {
        setHeuristicName("LocalMIP");
        driver_ = std::make_shared<local_mip_driver>(host);
    }
    root_heuristic(const root_heuristic& other) = default;
    CbcHeuristic* clone() const override { return new root_heuristic(*this); }
    void resetModel(CbcModel* model) override { model_ = model; }
    bool shouldHeurRun(int whereFrom) override { return model_ == owner_model_ && (whereFrom & 7) == 0 && !*ran_; }
    int solution(double& objectiveValue, double* newSolution) override;

private:
    CbcModel* owner_model_;
    search_host* host_;
    bool local_mip_;
    const std::vector<std::pair<mip_heuristic_fn, void*>>* added_;
    std::shared_ptr<local_mip_driver> driver_;
    // Shared with the copies the search keeps.
    std::shared_ptr<bool> ran_ = std::make_shared<bool>(false);
    std::vector<double> found_;
};

int root_heuristic::solution(double& objectiveValue, double* newSolution) {
    if (model_ != owner_model_ || *ran_ || model_->getNodeCount() != 0) return 0;
    *ran_ = true;
    if (local_mip_) {
        driver_->run_local_mip();
        driver_->compare_heuristic_solutions();
    }
    for (const auto& [fn, data] : *added_) fn(*host_, data);
    if (!host_->take(found_)) return 0;
    const OsiSolverInterface& s = *model_->solver();
    const double* cost = s.getObjCoefficients();
    double value = 0.0;
    for (size_t j = 0; j < found_.size(); ++j) value += cost[j] * found_[j];
    double offset = 0.0;
    s.getDblParam(OsiObjOffset, offset);
    value = value * s.getObjSense() - offset;
    if (value >= objectiveValue) return 0;
    std::copy(found_.begin(), found_.end(), newSolution);
    objectiveValue = value;
    return 1;
}

int routing_handler::print() {
    const CoinOneMessage& m = currentMessage();
    log_type type = log_type::info;
    switch (m.severity()) {
        case 'W': type = log_type::warning; break;
        case 'E':
        case 'S': type = log_type::error; break;
        default: type = m.detail() > 1 ? (m.detail() > 2 ? log_type::verbose : log_type::detailed) : log_type::info;
    }
    services_use scope(owner_->services());
    owner_->log(type, messageBuffer());
    return 0;
}

int clp_events::event(Event which) {
    if (which != endOfIteration) return -1;
    // A stop seen anywhere in the solve ends each of its LPs.
    if (control_->stop_reason.load(std::memory_order_relaxed) != 0) return 0;
    coin_backend& owner = *control_->owner;
    services_use scope(owner.services());
    if (control_->deadline.passed()) {
        control_->stop_reason = 1;
        return 0;
    }
    if (owner.run_stop_requested()) {
        control_->stop_reason = 2;
        return 0;
    }
    if (control_->mip && !control_->poll_lp) return -1;
    callback_output out;
    const int64_t iterations = model_ ? model_->numberIterations() : 0;
    if (control_->mip) {
        // The search's own figures: the stall counts move at its events only.
        out = control_->last_out;
        out.simplex_iteration_count = iterations;
    } else {
        out.simplex_iteration_count = iterations;
        out.mip_total_lp_iterations = iterations;
        out.objective_function_value = model_ ? model_->objectiveValue() : inf;
    }
    const callback_type type = !control_->mip || owner.callback_started(callback_type::simplex_interrupt)
                                   ? callback_type::simplex_interrupt
                                   : callback_type::mip_interrupt;
    if (owner.ask_callback(type, out)) {
        control_->stop_reason = 2;
        return 0;
    }
    return -1;
}

CbcEventHandler::CbcAction cbc_events::event(CbcEvent which) {
    const bool found = which == solution || which == heuristicSolution;
    // Events whose answer means something else than go on or stop.
    const bool data_event =
        which == beforeSolution1 || which == beforeSolution2 || which == convertToCuts || which == generatedCuts;
    const CbcAction stop_action = data_event ? noAction : stop;
    if (!found && control_->stop_reason.load(std::memory_order_relaxed) != 0) return stop_action;
    coin_backend& owner = *control_->owner;
    services_use scope(owner.services());
    if (control_->deadline.passed()) {
        control_->stop_reason = 1;
        return stop_action;
    }
    if (owner.run_stop_requested()) {
        control_->stop_reason = 2;
        return stop_action;
    }
    const CbcModel* m = getModel();
    callback_output out;
    double minimised = inf;
    if (m) {
        // During the search the library's solver minimises whatever the
        // model's sense; the figures go out in the model's own sense.
        const bool has = m->bestSolution() != nullptr;
        minimised = has ? m->getMinimizationObjValue() : inf;
        const double bound = m->getBestPossibleObjValue() * m->getObjSense();
        out.objective_function_value = has ? control_->sense * minimised : inf;
        out.mip_dual_bound = control_->sense * bound;
        const double p = out.objective_function_value, d = out.mip_dual_bound;
        out.mip_gap = !has ? inf : (p == d ? 0.0 : std::fabs(p - d) / std::fabs(p));
        out.mip_total_lp_iterations = m->getIterationCount();
        out.simplex_iteration_count = out.mip_total_lp_iterations;
        out.mip_node_count = m->getNodeCount();
        if (control_->poll_lp) control_->last_out = out;
    }
    bool stop_asked = false;
    switch (which) {
        case treeStatus: stop_asked = owner.ask_callback(callback_type::mip_logging, out); break;
        case solution:
        case heuristicSolution: {
            stop_asked = owner.ask_callback(callback_type::mip_solution, out);
            if (minimised < control_->best_objective) {
                control_->best_objective = minimised;
                stop_asked = owner.ask_callback(callback_type::mip_improving_solution, out) || stop_asked;
            }
            break;
        }
        // Node ends, heuristic passes, cut rounds, the end of the search.
        default: stop_asked = owner.ask_callback(callback_type::mip_interrupt, out); break;
    }
    if (stop_asked) {
        control_->stop_reason = 2;
        return stop_action;
    }
    if (found && control_->stop_reason.load(std::memory_order_relaxed) != 0) return stop;
    return noAction;
}

bool coin_backend::ask_callback(callback_type type, const callback_output& out) {
    const int t = static_cast<int>(type);
    if (!callback_ || !started_[t]) return false;
    callback_input in;
    callback_(t, "", out, in, callback_data_);
    return in.user_interrupt;
}

// --- options -----------------------------------------------------------------------

call_status coin_backend::reset_options() {
    options_.clear();
    for (store::param id = params::first_option_id; id < params::first_option_id + 131; ++id) {
        const param_entry* e = find_param_entry(id);
        if (!e) continue;
        option_slot s;
        s.type = e->type;
        s.default_text = e->default_value;
        bool error = false;
        switch (e->type) {
            case store::type_bool: s.b = string_to_bool(e->default_value, error); break;
            case store::type_int64:
                s.i = string_to_int(e->default_value, error);
                s.min_value = string_to_int(e->min_value, error);
                s.max_value = string_to_int(e->max_value, error);
                break;
            case store::type_double:
                s.d = default_double(e->default_value);
                s.min_value = default_double(e->min_value);
                s.max_value = default_double(e->max_value);
                break;
            default: s.s = e->default_value; break;
        }
        const std::string name = e->name + 5;
        s.honoured = is_honoured(name);
        options_.emplace(name, std::move(s));
    }
    noted_.clear();
    sync_log_options();
    return call_status::ok;
}

void coin_backend::sync_log_options() {
    log_.output_flag = opt_bool("output_flag");
    log_.log_to_console = opt_bool("log_to_console");
    log_.log_dev_level = opt_int("log_dev_level");
}

call_status coin_backend::refuse(const std::string& name, const char* reason) const {
    route_library_message(log_, log_type::warning, false, "Solver option <%s> refused: %s", name.c_str(), reason);
    return call_status::error;
}

void coin_backend::note_effect(const std::string& name, const option_slot& s) {
    if (s.honoured || noted_.count(name)) return;
    noted_.insert(name);
    route_library_message(log_, log_type::info, false, "Solver option <%s> has no effect with the CLP/CBC backend",
                          name.c_str());
}

call_status coin_backend::store_checked(const std::string& name, option_slot& s) {
    note_effect(name, s);
    if (name == "output_flag" || name == "log_to_console" || name == "log_dev_level") sync_log_options();
    return call_status::ok;
}

call_status coin_backend::set_option(const std::string& name, bool value) {
    auto it = options_.find(name);
    if (it == options_.end()) return refuse(name, "unknown option");
    if (it->second.type != store::type_bool) return refuse(name, "wrong value kind");
    it->second.b = value;
    return store_checked(name, it->second);
}

call_status coin_backend::set_option(const std::string& name, int value) {
    auto it = options_.find(name);
    if (it == options_.end()) return refuse(name, "unknown option");
    option_slot& s = it->second;
    if (s.type == store::type_double) return set_option(name, static_cast<double>(value));
    if (s.type != store::type_int64) return refuse(name, "wrong value kind");
    if (value < s.min_value || value > s.max_value) return refuse(name, "value out of range");
    s.i = value;
    return store_checked(name, s);
}

call_status coin_backend::set_option(const std::string& name, double value) {
    auto it = options_.find(name);
    if (it == options_.end()) return refuse(name, "unknown option");
    option_slot& s = it->second;
    if (s.type != store::type_double) return refuse(name, "wrong value kind");
    if (std::isnan(value) || value < s.min_value || value > s.max_value) return refuse(name, "value out of range");
    s.d = value;
    return store_checked(name, s);
}

call_status coin_backend::set_option(const std::string& name, const std::string& value) {
    auto it = options_.find(name);
    if (it == options_.end()) return refuse(name, "unknown option");
    option_slot& s = it->second;
    bool error = false;
    switch (s.type) {
        case store::type_bool: {
            const bool v = string_to_bool(value, error);
            if (error) return refuse(name, "not a bool value");
            return set_option(name, v);
        }
        case store::type_int64: {
            const int v = string_to_int(value, error);
            if (error) return refuse(name, "not an integer value");
            return set_option(name, v);
        }
        case store::type_double: {
            const double v = string_to_double(value, error);
            if (error) return refuse(name, "not a double value");
            return set_option(name, v);
        }
        default: break;
    }
    std::string word = value;
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name == "solver") {
        if (word == "pdlp") return refuse(name, "pdlp is not available");
        if (word != "simplex" && word != "auto" && word != "ipm" && word != "choose")
            return refuse(name, "unknown solver word");
    } else if (name == "presolve" || name == "run_crossover" || name == "parallel") {
        if (word != "auto" && word != "true" && word != "false" && word != "on" && word != "off" && word != "choose")
            return refuse(name, "unknown word");
    }
    s.s = word;
    return store_checked(name, s);
}

call_status coin_backend::get_option(const std::string& name, std::string& value) const {
    const option_slot* s = slot(name);
    if (!s) return call_status::error;
    char buffer[64];
    switch (s->type) {
        case store::type_bool: value = s->b ? "true" : "false"; break;
        case store::type_int64: value = std::to_string(s->i); break;
        case store::type_double:
            std::snprintf(buffer, sizeof buffer, "%.17g", s->d);
            value = buffer;
            break;
        default: value = s->s; break;
    }
    return call_status::ok;
}

// --- model ---------------------------------------------------------------------------

void coin_backend::reset_outcome() {
    status_ = model_status::not_set;
    info_ = solver_info();
    solution_.clear();
}

call_status coin_backend::clear_model() {
    model_.clear();
    presolved_.clear();
    start_.clear();
    original_.reset();
    reduced_.reset();
    presolver_.reset();
    reset_outcome();
    return call_status::ok;
}

call_status coin_backend::pass_model(col_model model) {
    const size_t n = static_cast<size_t>(std::max(model.num_col_, 0));
    const size_t m = static_cast<size_t>(std::max(model.num_row_, 0));
    const col_matrix& a = model.a_matrix_;
    bool ok = model.num_col_ >= 0 && model.num_row_ >= 0 && model.col_cost_.size() == n &&
              model.col_lower_.size() == n && model.col_upper_.size() == n && model.row_lower_.size() == m &&
              model.row_upper_.size() == m && (model.integrality_.empty() || model.integrality_.size() == n);
    if (ok && n > 0) {
        ok = a.format_ == matrix_format::colwise && a.start_.size() == n + 1 && a.start_[0] == 0;
        if (ok) {
            const size_t nnz = static_cast<size_t>(a.start_[n]);
            ok = a.index_.size() >= nnz && a.value_.size() >= nnz;
            for (size_t j = 0; ok && j < n; ++j) ok = a.start_[j] <= a.start_[j + 1];
            for (size_t k = 0; ok && k < nnz; ++k) ok = a.index_[k] >= 0 && static_cast<size_t>(a.index_[k]) < m;
        }
    }
    const col_hessian& q = model.hessian_;
    if (ok && q.dim_ != 0) {
        ok = q.dim_ == model.num_col_ && q.start_.size() == n + 1 && q.start_[0] == 0;
        if (ok) {
            const size_t nnz = static_cast<size_t>(q.start_[n]);
            ok = q.index_.size() >= nnz && q.value_.size() >= nnz;
            for (size_t k = 0; ok && k < nnz; ++k) ok = q.index_[k] >= 0 && static_cast<size_t>(q.index_[k]) < n;
        }
    }
    if (!ok) {
        route_library_message(log_, log_type::error, false, "Model is inconsistent and was not loaded");
        clear_model();
        status_ = model_status::model_error;
        return call_status::error;
    }
    clear_model();
    model_ = std::move(model);
    if (model_.col_names_.size() != n) model_.col_names_.resize(n);
    if (model_.row_names_.size() != m) model_.row_names_.resize(m);
    return call_status::ok;
}

namespace {

// The reader has no OBJSENSE section: it is looked for in the lines before ROWS.
bool mps_maximises(const std::string& file) {
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (!f) return false;
    char line[512];
    bool in_sense = false, max = false;
    while (std::fgets(line, sizeof line, f)) {
        char word[64] = {0}, second[64] = {0};
        const int n = std::sscanf(line, "%63s %63s", word, second);
        if (n <= 0 || word[0] == '*') continue;
        for (char* p = word; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        for (char* p = second; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        if (std::strcmp(word, "ROWS") == 0) break;
        if (std::strcmp(word, "OBJSENSE") == 0) {
            if (n == 2) max = std::strncmp(second, "MAX", 3) == 0;
            in_sense = n == 1;
            continue;
        }
        if (in_sense) {
            max = std::strncmp(word, "MAX", 3) == 0;
            in_sense = false;
        }
    }
    std::fclose(f);
    return max;
}

void model_from_matrix(col_model& out, const CoinPackedMatrix& matrix_in, const double* cl, const double* cu,
                       const double* c, const double* rl, const double* ru) {
    CoinPackedMatrix matrix(matrix_in);
    if (!matrix.isColOrdered()) matrix.reverseOrdering();
    matrix.removeGaps();
    const int n = matrix.getNumCols(), m = matrix.getNumRows();
    out.num_col_ = n;
    out.num_row_ = m;
    out.col_cost_.assign(c, c + n);
    out.col_lower_.resize(n);
    out.col_upper_.resize(n);
    for (int j = 0; j < n; ++j) {
        out.col_lower_[j] = from_coin(cl[j]);
        out.col_upper_[j] = from_coin(cu[j]);
    }
    out.row_lower_.resize(m);
    out.row_upper_.resize(m);
    for (int i = 0; i < m; ++i) {
        out.row_lower_[i] = from_coin(rl[i]);
        out.row_upper_[i] = from_coin(ru[i]);
    }
    out.a_matrix_.format_ = matrix_format::colwise;
    const CoinBigIndex* st = matrix.getVectorStarts();
    out.a_matrix_.start_.assign(st, st + n + 1);
    const CoinBigIndex nnz = st[n];
    out.a_matrix_.index_.assign(matrix.getIndices(), matrix.getIndices() + nnz);
    out.a_matrix_.value_.assign(matrix.getElements(), matrix.getElements() + nnz);
}

}  // namespace

call_status coin_backend::read_model(const std::string& file) {
    adopt_services();
    clear_model();
    std::string lower = file;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    auto ends = [&](const char* tail) {
        const size_t k = std::strlen(tail);
        return lower.size() >= k && lower.compare(lower.size() - k, k, tail) == 0;
    };
    col_model out;
    try {
        if (ends(".lp") || ends(".lp.gz")) {
            CoinLpIO reader;
            reader.passInMessageHandler(&handler_);
            reader.readLp(file.c_str());
            if (reader.getNumCols() <= 0) {
                route_library_message(log_, log_type::error, false, "Unable to read LP file <%s>", file.c_str());
                status_ = model_status::load_error;
                return call_status::error;
            }
            model_from_matrix(out, *reader.getMatrixByCol(), reader.getColLower(), reader.getColUpper(),
                              reader.getObjCoefficients(), reader.getRowLower(), reader.getRowUpper());
            out.model_name_ = reader.getProblemName() ? reader.getProblemName() : "";
            out.objective_name_ = reader.getObjName() ? reader.getObjName() : "";
            out.offset_ = -reader.objectiveOffset();
            if (reader.wasMaximization()) {
                // The reader minimises the negated objective.
                out.sense_ = objective_sense::maximize;
                for (double& c : out.col_cost_) c = -c;
                out.offset_ = -out.offset_;
            }
            for (int j = 0; j < out.num_col_; ++j) out.col_names_.emplace_back(reader.columnName(j));
            for (int i = 0; i < out.num_row_; ++i) out.row_names_.emplace_back(reader.rowName(i));
            bool any = false;
            out.integrality_.assign(out.num_col_, var_kind::continuous);
            for (int j = 0; j < out.num_col_; ++j)
                if (reader.isInteger(j)) out.integrality_[j] = var_kind::integer, any = true;
            if (!any) out.integrality_.clear();
        } else {
            CoinMpsIO reader;
            reader.passInMessageHandler(&handler_);
            reader.setInfinity(coin_inf);
            const char* extension = "";
            const int errors = reader.readMps(file.c_str(), extension);
            if (errors != 0 || reader.getNumCols() <= 0) {
                route_library_message(log_, log_type::error, false, "Unable to read MPS file <%s> (%d errors)",
                                      file.c_str(), errors);
                status_ = model_status::load_error;
                return call_status::error;
            }
            model_from_matrix(out, *reader.getMatrixByCol(), reader.getColLower(), reader.getColUpper(),
                              reader.getObjCoefficients(), reader.getRowLower(), reader.getRowUpper());
            out.model_name_ = reader.getProblemName() ? reader.getProblemName() : "";
            out.offset_ = -reader.objectiveOffset();
            if (mps_maximises(file)) out.sense_ = objective_sense::maximize;
            for (int j = 0; j < out.num_col_; ++j) out.col_names_.emplace_back(reader.columnName(j));
            for (int i = 0; i < out.num_row_; ++i) out.row_names_.emplace_back(reader.rowName(i));
            bool any = false;
            out.integrality_.assign(out.num_col_, var_kind::continuous);
            for (int j = 0; j < out.num_col_; ++j) {
                const int kind = reader.isIntegerOrSemiContinuous(j);
                if (kind == 1) out.integrality_[j] = var_kind::integer, any = true;
                if (kind == 2) out.integrality_[j] = var_kind::semi_continuous, any = true;
                if (kind == 3) out.integrality_[j] = var_kind::semi_integer, any = true;
            }
            if (!any) out.integrality_.clear();
            // Quadratic objective sections, when the file has them.
            CoinBigIndex* qstart = nullptr;
            int* qindex = nullptr;
            double* qvalue = nullptr;
            CoinMpsIO quad;
            quad.passInMessageHandler(&handler_);
            if (quad.readMps(file.c_str(), extension) == 0 &&
                quad.readQuadraticMps(nullptr, qstart, qindex, qvalue, 2) == 0 && qstart) {
                // The reader gives the full symmetric matrix: keep its lower triangle.
                const int n = out.num_col_;
                col_hessian& h = out.hessian_;
                h.dim_ = n;
                h.format_ = hessian_format::triangular;
                h.start_.assign(1, 0);
                for (int j = 0; j < n; ++j) {
                    for (CoinBigIndex k = qstart[j]; k < qstart[j + 1]; ++k)
                        if (qindex[k] >= j) {
                            h.index_.push_back(qindex[k]);
                            h.value_.push_back(qvalue[k]);
                        }
                    h.start_.push_back(static_cast<int>(h.index_.size()));
                }
                if (h.index_.empty()) h = col_hessian();
            }
            delete[] qstart;
            delete[] qindex;
            delete[] qvalue;
        }
    } catch (...) {
        route_library_message(log_, log_type::error, false, "Unable to read model file <%s>", file.c_str());
        status_ = model_status::load_error;
        return call_status::error;
    }
    return pass_model(std::move(out));
}

call_status coin_backend::write_model(const std::string& file) {
    if (model_.num_col_ <= 0) return call_status::error;
    try {
        const col_matrix& a = model_.a_matrix_;
        CoinPackedMatrix matrix(true, model_.num_row_, model_.num_col_, a.start_[model_.num_col_], a.value_.data(),
                                a.index_.data(), a.start_.data(), nullptr);
        std::vector<double> cl(model_.num_col_), cu(model_.num_col_), rl(model_.num_row_), ru(model_.num_row_);
        for (int j = 0; j < model_.num_col_; ++j) cl[j] = to_coin(model_.col_lower_[j]), cu[j] = to_coin(model_.col_upper_[j]);
        for (int i = 0; i < model_.num_row_; ++i) rl[i] = to_coin(model_.row_lower_[i]), ru[i] = to_coin(model_.row_upper_[i]);
        std::vector<double> cost = model_.col_cost_;
        if (model_.sense_ == objective_sense::maximize)
            for (double& c : cost) c = -c;
        std::vector<char> integer(model_.num_col_, 0);
        for (size_t j = 0; j < model_.integrality_.size(); ++j) integer[j] = model_.integrality_[j] != var_kind::continuous;
        std::vector<const char*> cn, rn;
        for (const std::string& s : model_.col_names_) cn.push_back(s.c_str());
        for (const std::string& s : model_.row_names_) rn.push_back(s.c_str());
        CoinMpsIO writer;
        writer.passInMessageHandler(&handler_);
        writer.setMpsData(matrix, coin_inf, cl.data(), cu.data(), cost.data(), integer.data(), rl.data(), ru.data(),
                          cn.data(), rn.data());
        writer.setObjectiveOffset(model_.sense_ == objective_sense::maximize ? model_.offset_ : -model_.offset_);
        return writer.writeMps(file.c_str()) == 0 ? call_status::ok : call_status::error;
    } catch (...) {
        return call_status::error;
    }
}

// --- solving ---------------------------------------------------------------------------

deadline_type coin_backend::make_deadline() const {
    if (solve_deadline_.active) return solve_deadline_;
    deadline_type d;
    const double seconds = opt_double("time_limit");
    if (std::isfinite(seconds)) {
        d.active = true;
        d.at = clock_type::now() + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
    }
    return d;
}

double coin_backend::objective_at(const double* x) const {
    const int n = model_.num_col_;
    double sum = model_.offset_;
    for (int j = 0; j < n; ++j) sum += model_.col_cost_[j] * x[j];
    const col_hessian& q = model_.hessian_;
    if (q.dim_ == n && n > 0) {
        double quad = 0.0;
        for (int j = 0; j < n; ++j)
            for (int k = q.start_[j]; k < q.start_[j + 1]; ++k) {
                const int r = q.index_[k];
                const double v = q.value_[k] * x[r] * x[j];
                if (q.format_ == hessian_format::square) quad += 0.5 * v;
                else quad += r == j ? 0.5 * v : v;
            }
        sum += quad;
    }
    return sum;
}

bool coin_backend::primal_feasible(const double* x) const {
    const double tol = std::max(1e-6, opt_double("primal_feasibility_tolerance") * 10.0);
    const int n = model_.num_col_;
    for (int j = 0; j < n; ++j) {
        if (!std::isfinite(x[j])) return false;
        if (x[j] < model_.col_lower_[j] - tol * std::max(1.0, std::fabs(model_.col_lower_[j]))) return false;
        if (x[j] > model_.col_upper_[j] + tol * std::max(1.0, std::fabs(model_.col_upper_[j]))) return false;
    }
    std::vector<double> act(static_cast<size_t>(model_.num_row_), 0.0);
    const col_matrix& a = model_.a_matrix_;
    for (int j = 0; j < n; ++j)
        for (int k = a.start_[j]; k < a.start_[j + 1]; ++k) act[a.index_[k]] += a.value_[k] * x[j];
    for (int i = 0; i < model_.num_row_; ++i) {
        if (act[i] < model_.row_lower_[i] - tol * std::max(1.0, std::fabs(model_.row_lower_[i]))) return false;
        if (act[i] > model_.row_upper_[i] + tol * std::max(1.0, std::fabs(model_.row_upper_[i]))) return false;
    }
    return true;
}

void coin_backend::finish_point(const double* x, int n) {
    solution_.clear();
    if (!x || n != model_.num_col_) return;
    solution_.col_value.assign(x, x + n);
    solution_.value_valid = true;
    info_.objective_function_value = objective_at(x);
    info_.primal_solution_status = primal_feasible(x) ? 2 : 1;
}

bool coin_backend::check_model(bool& quadratic, bool& mip) {
    quadratic = model_.hessian_.dim_ > 0 && !model_.hessian_.index_.empty();
    // The simplex and interior-point solvers solve a MIP's relaxation.
    const std::string& solver_word = opt_text("solver");
    mip = model_.is_mip() && solver_word != "simplex" && solver_word != "ipm";
    if (!quadratic) return true;
    if (mip) {
        route_library_message(log_, log_type::error, false, "A quadratic objective with integer columns is not supported");
        return false;
    }
    const double sign = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    const col_hessian& q = model_.hessian_;
    for (int j = 0; j < q.dim_; ++j)
        for (int k = q.start_[j]; k < q.start_[j + 1]; ++k)
            if (q.index_[k] == j && sign * q.value_[k] < 0.0) {
                route_library_message(log_, log_type::error, false,
                                      "Hessian diagonal entry %g of column %d makes the objective non-convex",
                                      q.value_[k], j);
                return false;
            }
    return true;
}

void coin_backend::load_clp(ClpSimplex& clp, const col_model& model) const {
    const int n = model.num_col_, m = model.num_row_;
    const col_matrix& a = model.a_matrix_;
    CoinPackedMatrix matrix(true, m, n, a.start_[n], a.value_.data(), a.index_.data(), a.start_.data(), nullptr);
    std::vector<double> cl(n), cu(n), rl(m), ru(m);
    for (int j = 0; j < n; ++j) cl[j] = to_coin(model.col_lower_[j]), cu[j] = to_coin(model.col_upper_[j]);
    for (int i = 0; i < m; ++i) rl[i] = to_coin(model.row_lower_[i]), ru[i] = to_coin(model.row_upper_[i]);
    clp.loadProblem(matrix, cl.data(), cu.data(), model.col_cost_.data(), rl.data(), ru.data());
    clp.setOptimizationDirection(model.sense_ == objective_sense::maximize ? -1.0 : 1.0);
    // The library subtracts its offset.
    clp.setObjectiveOffset(-model.offset_);
    for (int j = 0; j < n && j < static_cast<int>(model.integrality_.size()); ++j)
        if (model.integrality_[j] == var_kind::integer || model.integrality_[j] == var_kind::semi_integer)
            clp.setInteger(j);
}

void coin_backend::set_limits_clp(ClpSimplex& clp, solve_control& control) const {
    clp.setPrimalTolerance(opt_double("primal_feasibility_tolerance"));
    clp.setDualTolerance(opt_double("dual_feasibility_tolerance"));
    clp.setMaximumIterations(opt_int("simplex_iteration_limit"));
    if (control.deadline.active)
        clp.setMaximumWallSeconds(
            std::max(0.0, std::chrono::duration<double>(control.deadline.at - clock_type::now()).count()));
    const int seed = opt_int("random_seed");
    if (seed != 0) clp.setRandomSeed(seed);
    clp.passInEventHandler(std::make_unique<clp_events>(&control).get());
}

namespace {

ClpSolve solve_options(ClpSolve::SolveType type, bool presolve) {
    ClpSolve options;
    options.setSolveType(type);
    options.setPresolveType(presolve ? ClpSolve::presolveOn : ClpSolve::presolveOff);
    // No signal handler of the library's own.
    options.setSpecialOption(2, 1);
    return options;
}

}  // namespace

call_status coin_backend::run() {
    adopt_services();
    reset_outcome();
    if (model_.num_col_ == 0 && model_.num_row_ == 0) {
        status_ = model_status::model_empty;
        return call_status::warning;
    }
    bool quadratic = false, mip = false;
    if (!check_model(quadratic, mip)) {
        status_ = model_status::model_error;
        return call_status::error;
    }
    try {
        return mip ? solve_mip() : solve_lp(quadratic);
    } catch (const std::bad_alloc&) {
        status_ = model_status::memory_limit;
    } catch (...) {
        status_ = model_status::solve_error;
    }
    route_library_message(log_, log_type::error, false, "Solver library stopped with an exception");
    return call_status::error;
}

bool coin_backend::has_free_ray_column() const {
    const double sense = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    const col_matrix& a = model_.a_matrix_;
    for (int j = 0; j < model_.num_col_; ++j) {
        if (a.start_[j] != a.start_[j + 1]) continue;
        const double c = sense * model_.col_cost_[j];
        if ((c < 0 && model_.col_upper_[j] == inf) || (c > 0 && model_.col_lower_[j] == -inf)) return true;
    }
    return false;
}

call_status coin_backend::solve_lp(bool quadratic) {
    if (quadratic) return solve_qp();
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
    if (!start_.col_value.empty() && start_.col_value.size() == static_cast<size_t>(model_.num_col_))
        clp.setColSolution(start_.col_value.data());

    const std::string& presolve_word = opt_text("presolve");
    const bool presolve = presolve_word != "false" && presolve_word != "off";
    const std::string& solver_word = opt_text("solver");
    if (solver_word == "ipm") {
        const std::string& cross = opt_text("run_crossover");
        const bool crossover = cross != "false" && cross != "off";
        ClpSolve options = solve_options(crossover ? ClpSolve::useBarrier : ClpSolve::useBarrierNoCross, presolve);
        // The barrier's factorisation prints to standard output above log level 0.
        clp.passInMessageHandler(&quiet_handler_);
        clp.initialSolve(options);
        clp.passInMessageHandler(&handler_);
    } else {
        ClpSolve options = solve_options(ClpSolve::useDual, presolve);
        clp.initialSolve(options);
        if (presolve && clp.status() == 0 && clp.secondaryStatus() >= 2 && clp.secondaryStatus() <= 4) {
            ClpSolve again = solve_options(ClpSolve::useDual, false);
            clp.initialSolve(again);
        }
    }
    int st = clp.status();
    if ((st == 1 || st == 2) && control.stop_reason == 0) {
        // Infeasible and dual-infeasible verdicts are settled by the primal
        // simplex from scratch: the dual's start on a model its analysis calls
        // infeasible or unbounded can be wrong.
        load_clp(clp, model_);
        for (int j = 0; j < model_.num_col_; ++j) clp.setContinuous(j);
        clp.primal();
        st = clp.status();
    }
    if (st == 2 && control.stop_reason == 0) {
        if (st == 2) {
            double* ray = clp.unboundedRay();
            status_ = ray ? model_status::unbounded : model_status::infeasible;
            delete[] ray;
            info_.simplex_iteration_count = clp.numberIterations();
            return call_status::ok;
        }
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
    col_model r;
    r.num_col_ = n;
    r.num_row_ = m + n;
    r.col_cost_.resize(n);
    r.col_lower_.resize(n);
    r.col_upper_.resize(n);
    for (int j = 0; j < n; ++j) {
        r.col_cost_[j] = sense * qp.col_cost_[j];
        r.col_lower_[j] = std::isfinite(qp.col_lower_[j]) ? 0.0 : -1.0;
        r.col_upper_[j] = std::isfinite(qp.col_upper_[j]) ? 0.0 : 1.0;
    }
    r.row_lower_.assign(m + n, 0.0);
    r.row_upper_.assign(m + n, 0.0);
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

call_status coin_backend::solve_qp() {
    // CLP's primal QP loops inside one iteration on free columns of a scaled
    // model, calls infeasible points optimal and aborts on unbounded models; its
    // barrier finds the optimum of a feasible bounded QP but answers optimal on
    // infeasible ones. So the LP road settles feasibility first, then whether a
    // direction d with Qd = 0 lowers c'd within the recession cone, and only a
    // QP with an optimum reaches the barrier.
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
    lp_phase(std::move(feasibility));
    // A stop later on answers with this point.
    std::vector<double> point = solution_.col_value;
    bool point_feasible = status_ == model_status::optimal;
    if (status_ == model_status::optimal) {
        lp_phase(recession_model(qp));
        if (status_ == model_status::optimal) {
            double cmax = 1.0;
            for (double c : qp.col_cost_) cmax = std::max(cmax, std::fabs(c));
            if (info_.objective_function_value < -1e-6 * cmax) status_ = model_status::unbounded;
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
        else if (verdict != model_status::infeasible && verdict != model_status::unbounded)
            status_ = model_status::solve_error;
        info_.simplex_iteration_count = iterations;
        info_.mip_gap = inf;
        info_.mip_dual_bound = -inf;
        return call_status::ok;
    }
    reset_outcome();

    ClpSimplex clp;
    clp.passInMessageHandler(&handler_);
    load_clp(clp, model_);
    for (int j = 0; j < n; ++j) clp.setContinuous(j);
    solve_control control;
    control.owner = this;
    control.deadline = make_deadline();
    set_limits_clp(clp, control);
    clp.setMaximumIterations(opt_int("qp_iteration_limit"));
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
                if (!square || q.index_[k] >= j) qi.push_back(q.index_[k]), qv.push_back(q.value_[k]);
        qs.push_back(static_cast<CoinBigIndex>(qi.size()));
    }
    clp.loadQuadraticObjective(n, qs.data(), qi.data(), qv.data());
    if (run_stop_requested()) {
        status_ = model_status::interrupt;
        finish_point(point.data(), n);
        return call_status::ok;
    }
    ClpSolve options = solve_options(ClpSolve::useBarrierNoCross, false);
    // The primal clean-up after the barrier loops on free columns in no row
    // of a scaled model.
    clp.scaling(0);
    // The barrier's factorisation prints to standard output above log level 0.
    clp.passInMessageHandler(&quiet_handler_);
    clp.initialSolve(options);
    clp.passInMessageHandler(&handler_);
    info_.simplex_iteration_count = clp.numberIterations();
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    // The barrier has no iteration hook (its primal clean-up has): a stop
    // asked meanwhile is taken at its end.
    const bool stopped = control.stop_reason == 2 || run_stop_requested();
    const int st = clp.status();
    finish_point(clp.primalColumnSolution(), clp.numberColumns());
    // A barrier stopped early is seldom feasible: the feasibility phase's point is.
    if (st != 0 && info_.primal_solution_status != 2 && point_feasible) finish_point(point.data(), n);
    if (stopped) status_ = model_status::interrupt;
    else if (st == 0) status_ = info_.primal_solution_status == 2 ? model_status::optimal : model_status::unknown;
    else if (control.stop_reason == 1 || (st == 3 && control.deadline.passed())) status_ = model_status::time_limit;
    else if (st == 3) status_ = model_status::iteration_limit;
    else status_ = model_status::unknown;
    return call_status::ok;
}

call_status coin_backend::solve_mip() {
    if (!feasibility_probe_ && has_free_ray_column()) {
        settle_unbounded_mip();
        return call_status::ok;
    }
    const int n = model_.num_col_;
    OsiClpSolverInterface solver;
    solver.passInMessageHandler(&quiet_handler_);
    solver.getModelPtr()->passInMessageHandler(&quiet_handler_);
    {
        col_model relaxed = model_;
        // Semi-continuous columns range from 0 in the relaxation.
        for (int j = 0; j < n; ++j)
            if (relaxed.integrality_[j] == var_kind::semi_continuous || relaxed.integrality_[j] == var_kind::semi_integer)
                relaxed.col_lower_[j] = std::min(0.0, relaxed.col_lower_[j]);
        ClpSimplex& clp = *solver.getModelPtr();
        load_clp(clp, relaxed);
    }
    for (int j = 0; j < n; ++j)
        if (model_.integrality_[j] == var_kind::integer || model_.integrality_[j] == var_kind::semi_integer)
            solver.setInteger(j);
    solver.setSolveOptions(solve_options(ClpSolve::useDual, true));
    solver.setHintParam(OsiDoReducePrint, true, OsiHintTry);
    solver.setDblParam(OsiPrimalTolerance, opt_double("primal_feasibility_tolerance"));
    solver.setDblParam(OsiDualTolerance, opt_double("dual_feasibility_tolerance"));

    solve_control control;
    control.owner = this;
    control.mip = true;
    control.sense = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    control.deadline = make_deadline();
    control.poll_lp = opt_int("threads") <= 1;
    {
        clp_events events(&control);
        solver.getModelPtr()->passInEventHandler(&events);
    }

    // The relaxation first: the search is not started on one without an
    // optimum (the probing cut generator asserts on an unbounded one).
    solver.initialSolve();
    if (control.stop_reason == 0) {
        if (solver.isProvenPrimalInfeasible()) {
            info_.mip_gap = inf;
            info_.mip_dual_bound = -inf;
            status_ = model_status::infeasible;
            return call_status::ok;
        }
        if (solver.isProvenDualInfeasible()) {
            settle_unbounded_mip();
            return call_status::ok;
        }
    }
    CbcModel cbc(solver);
    cbc.passInMessageHandler(&cbc_handler_);
    cbc.setLogLevel(1);
    cbc.solver()->passInMessageHandler(&quiet_handler_);
    quiet_handler_.setLogLevel(0);
    cbc.setUseElapsedTime(true);
    const double seconds = opt_double("time_limit");
    if (std::isfinite(seconds)) cbc.setMaximumSeconds(seconds);
    cbc.setAllowableFractionGap(opt_double("mip_rel_gap"));
    cbc.setAllowableGap(opt_double("mip_abs_gap"));
    cbc.setIntegerTolerance(opt_double("mip_feasibility_tolerance"));
    cbc.setMaximumNodes(opt_int("mip_max_nodes"));
    cbc.setMaximumSolutions(opt_int("mip_max_improving_sols"));
    const int seed = opt_int("random_seed");
    if (seed != 0) cbc.setRandomSeed(seed);
    const int threads = opt_int("threads");
    if (threads > 1) cbc.setNumberThreads(threads);
    const double bound = opt_double("objective_bound");
    const double sense = model_.sense_ == objective_sense::maximize ? -1.0 : 1.0;
    if (std::isfinite(bound)) cbc.setCutoff(sense * bound);

    CglProbing probing;
    probing.setUsingObjective(1);
    probing.setMaxPass(3);
    probing.setMaxProbe(100);
    probing.setMaxLook(50);
    probing.setRowCuts(3);
    CglGomory gomory;
    gomory.setLimit(300);
    CglKnapsackCover knapsack;
    CglClique clique;
    clique.setStarCliqueReport(false);
    clique.setRowCliqueReport(false);
    CglMixedIntegerRounding2 mir;
    CglFlowCover flow;
    CglTwomir twomir;
    cbc.addCutGenerator(&probing, -1, "Probing");
    cbc.addCutGenerator(&gomory, -1, "Gomory");
    cbc.addCutGenerator(&knapsack, -1, "Knapsack");
    cbc.addCutGenerator(&clique, -1, "Clique");
    cbc.addCutGenerator(&mir, -1, "MixedIntegerRounding2");
    cbc.addCutGenerator(&flow, -1, "FlowCover");
    cbc.addCutGenerator(&twomir, -1, "TwoMirCuts");

    // Our own heuristics run first in the root pass.
    search_host host(*this, cbc);
    const bool local_mip = opt_bool("mip_heuristic_run_local_mip");
    root_heuristic own(cbc, host, local_mip, heuristics_);
    const bool own_added = local_mip || !heuristics_.empty();
    if (own_added) cbc.addHeuristic(&own);
    CbcRounding rounding(cbc);
    cbc.addHeuristic(&rounding);
    CbcHeuristicFPump pump(cbc);
    pump.setMaximumPasses(20);
    cbc.addHeuristic(&pump);
    CbcHeuristicRINS rins(cbc);
    if (opt_bool("mip_heuristic_run_rins")) cbc.addHeuristic(&rins);
    CbcHeuristicDiveCoefficient dive(cbc);
    cbc.addHeuristic(&dive);
    // The library seeds each heuristic by its place in the list: its own
    // heuristics keep the seeds they have in a search without ours.
    if (own_added)
        for (int i = 1; i < cbc.numberHeuristics(); ++i) cbc.heuristic(i)->setSeed(cbc.heuristic(i)->getSeed() - 1);

    // Semi-continuous and semi-integer columns as lot-size objects.
    std::vector<CbcObject*> lots;
    for (int j = 0; j < n; ++j) {
        const var_kind k = model_.integrality_[j];
        if (k != var_kind::semi_continuous && k != var_kind::semi_integer) continue;
        const double lo = std::max(0.0, model_.col_lower_[j]);
        const double up = std::isfinite(model_.col_upper_[j]) ? model_.col_upper_[j] : 1e12;
        const double points[4] = {0.0, 0.0, lo, up};
        lots.push_back(new CbcLotsize(&cbc, j, 2, points, true));
    }
    if (!lots.empty()) cbc.addObjects(static_cast<int>(lots.size()), lots.data());
    for (CbcObject* o : lots) delete o;

    if (!start_.col_value.empty() && start_.col_value.size() == static_cast<size_t>(n))
        cbc.setBestSolution(start_.col_value.data(), n, COIN_DBL_MAX, true);

    cbc_events events(&control);
    cbc.passInEventHandler(&events);
    if (control.stop_reason == 0) {
        cbc.initialSolve();
        if (control.stop_reason == 0) cbc.branchAndBound();
    }

    host.restore();
    info_.simplex_iteration_count = cbc.getIterationCount();
    info_.mip_node_count = cbc.getNodeCount();
    const double* best = cbc.bestSolution();
    if (best) finish_point(best, n);
    const double p = best ? info_.objective_function_value : inf;
    double d = cbc.getBestPossibleObjValue();
    d = std::isfinite(d) && std::fabs(d) < 1e49 ? d : -sense * inf;
    if (best && cbc.isProvenOptimal() && std::fabs(p - d) > 1e-9 * std::max(1.0, std::fabs(p)) &&
        std::fabs(d) >= 1e49)
        d = p;
    info_.mip_dual_bound = d;
    info_.mip_gap = !best ? inf : (p == d ? 0.0 : std::fabs(p - d) / std::fabs(p));

    if (control.stop_reason == 2) status_ = model_status::interrupt;
    else if (control.stop_reason == 1 || cbc.isSecondsLimitReached()) status_ = model_status::time_limit;
    else if (cbc.isProvenOptimal() && best) status_ = model_status::optimal;
    else if (cbc.isProvenInfeasible() || (cbc.isProvenOptimal() && !best)) status_ = model_status::infeasible;
    else if (cbc.isContinuousUnbounded()) settle_unbounded_mip();
    else if (cbc.isNodeLimitReached() || cbc.isSolutionLimitReached()) status_ = model_status::solution_limit;
    else if (cbc.secondaryStatus() == 8) status_ = model_status::iteration_limit;
    else if (cbc.isAbandoned()) status_ = model_status::solve_error;
    else status_ = best ? model_status::optimal : model_status::unknown;
    return call_status::ok;
}

void coin_backend::settle_unbounded_mip() {
    if (feasibility_probe_) {
        status_ = model_status::unbounded_or_infeasible;
        return;
    }
    col_model saved = model_;
    std::fill(model_.col_cost_.begin(), model_.col_cost_.end(), 0.0);
    model_.offset_ = 0.0;
    feasibility_probe_ = true;
    solve_mip();
    feasibility_probe_ = false;
    const bool feasible = solution_.value_valid && info_.primal_solution_status == 2;
    const model_status probe = status_;
    model_ = std::move(saved);
    solution_.clear();
    info_ = solver_info();
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    if (feasible) status_ = model_status::unbounded;
    else if (probe == model_status::infeasible) status_ = model_status::infeasible;
    else status_ = probe == model_status::time_limit || probe == model_status::interrupt ? probe
                                                                                          : model_status::unbounded_or_infeasible;
}

// --- presolve, postsolve, starting point -------------------------------------------------

void coin_backend::fill_model_from_clp(const ClpSimplex& clp, col_model& out) const {
    out.clear();
    const CoinPackedMatrix* m = clp.matrix();
    model_from_matrix(out, *m, clp.columnLower(), clp.columnUpper(), clp.objective(), clp.rowLower(), clp.rowUpper());
    out.sense_ = clp.optimizationDirection() < 0 ? objective_sense::maximize : objective_sense::minimize;
    out.offset_ = -clp.objectiveOffset();
    out.model_name_ = model_.model_name_;
    out.objective_name_ = model_.objective_name_;
    bool any = false;
    out.integrality_.assign(out.num_col_, var_kind::continuous);
    for (int j = 0; j < out.num_col_; ++j)
        if (clp.isInteger(j)) out.integrality_[j] = var_kind::integer, any = true;
    if (!any) out.integrality_.clear();
    for (int j = 0; j < out.num_col_; ++j) out.col_names_.push_back(clp.getColumnName(j));
    for (int i = 0; i < out.num_row_; ++i) out.row_names_.push_back(clp.getRowName(i));
}

call_status coin_backend::presolve() {
    adopt_services();
    presolved_.clear();
    reduced_.reset();
    presolver_.reset();
    original_.reset();
    if (model_.num_col_ == 0) {
        status_ = model_status::model_empty;
        return call_status::warning;
    }
    bool quadratic = false, mip = false;
    if (!check_model(quadratic, mip) || quadratic) {
        status_ = quadratic ? model_status::presolve_error : model_status::model_error;
        return call_status::error;
    }
    try {
        original_ = std::make_unique<ClpSimplex>();
        original_->passInMessageHandler(&handler_);
        load_clp(*original_, model_);
        std::vector<std::string> cn(model_.col_names_), rn(model_.row_names_);
        original_->copyNames(rn, cn);
        presolver_ = std::make_unique<ClpPresolve>();
        ClpSimplex* reduced = presolver_->presolvedModel(*original_, 1e-8, true, 5, false);
        if (!reduced) {
            // The presolve tells a primal infeasibility (1) from a dual one (2), which leaves both verdicts open.
            status_ = presolver_->presolveStatus() == 2 ? model_status::unbounded_or_infeasible : model_status::infeasible;
            presolver_.reset();
            original_.reset();
            return call_status::warning;
        }
        reduced_.reset(reduced);
        reduced_->passInMessageHandler(&handler_);
        fill_model_from_clp(*reduced_, presolved_);
    } catch (...) {
        status_ = model_status::presolve_error;
        return call_status::error;
    }
    return call_status::ok;
}

call_status coin_backend::postsolve(const col_solution& solution) {
    adopt_services();
    if (!presolver_ || !reduced_ || !original_) return call_status::error;
    if (!solution.value_valid || solution.col_value.size() != static_cast<size_t>(reduced_->numberColumns()))
        return call_status::error;
    try {
        ClpSimplex& reduced = *reduced_;
        const int cols = reduced.numberColumns();
        solve_control control;
        control.owner = this;
        clp_events events(&control);
        reduced.passInEventHandler(&events);
        reduced.setLogLevel(0);
        if (cols > 0) {
            reduced.setColSolution(solution.col_value.data());
            std::vector<int> integers;
            for (int j = 0; j < cols; ++j)
                if (reduced.isInteger(j)) integers.push_back(j);
            if (integers.empty()) {
                // A values pass from the point ends on a basis; a warm primal puts it on its vertex.
                reduced.primal(1);
                reduced.primal();
            } else {
                // Integer columns fixed at their rounded values give the basis of the LP left.
                double* lo = reduced.columnLower();
                double* up = reduced.columnUpper();
                std::vector<double> lower(integers.size()), upper(integers.size());
                for (size_t k = 0; k < integers.size(); ++k) {
                    const int j = integers[k];
                    lower[k] = lo[j];
                    upper[k] = up[j];
                    const double v = std::clamp(std::round(solution.col_value[j]), lo[j], up[j]);
                    lo[j] = up[j] = v;
                }
                reduced.dual();
                for (size_t k = 0; k < integers.size(); ++k) {
                    lo[integers[k]] = lower[k];
                    up[integers[k]] = upper[k];
                }
            }
        }
        presolver_->postsolve(true);
        const bool was_mip = model_.is_mip();
        finish_point(original_->primalColumnSolution(), original_->numberColumns());
        status_ = was_mip ? model_status::unknown : model_status::optimal;
        if (!was_mip && info_.primal_solution_status != 2) status_ = model_status::unknown;
    } catch (...) {
        status_ = model_status::postsolve_error;
        return call_status::error;
    }
    return call_status::ok;
}

call_status coin_backend::set_solution(const col_solution& solution) {
    if (solution.col_value.size() != static_cast<size_t>(model_.num_col_)) {
        route_library_message(log_, log_type::warning, false, "Starting solution has %zu values for %d columns",
                              solution.col_value.size(), model_.num_col_);
        return call_status::error;
    }
    for (double v : solution.col_value)
        if (!std::isfinite(v)) return call_status::error;
    start_ = solution;
    return call_status::ok;
}

}  // namespace

std::shared_ptr<solver_backend> make_coin_backend() { return std::make_shared<coin_backend>(); }

std::shared_ptr<solver_backend> make_default_backend() { return make_coin_backend(); }

}  // namespace bh::linhg
