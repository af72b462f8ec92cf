// MIPs by CBC, with the engine's heuristics run in the root's first
// heuristic pass.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "CbcBranchLotsize.hpp"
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
#include "CoinPackedMatrix.hpp"
#include "OsiClpSolverInterface.hpp"
#include "lp/linh/backend/coin_detail.h"
#include "lp/linh/localmip/local_mip_driver.h"

namespace bh::linhg::coin {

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

namespace {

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

}  // namespace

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
    control.last_out.objective_function_value = worst_objective();
    control.last_out.mip_dual_bound = -worst_objective();
    {
        clp_events events(&control);
        solver.getModelPtr()->passInEventHandler(&events);
    }

    // The relaxation first: the search is not started on one without an
    // optimum (the probing cut generator asserts on an unbounded one).
    solver.initialSolve();
    if (control.stop_reason == 0 && solver.isProvenOptimal()) control.root_bound = control.sense * solver.getObjValue();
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
    const double p = best ? info_.objective_function_value : worst_objective();
    // The library's bound stands for a search that ended by itself; after a
    // stop only the proven one.
    const bool finished = control.stop_reason == 0 && !cbc.isSecondsLimitReached() &&
                          (cbc.isProvenOptimal() || cbc.isProvenInfeasible());
    double d = finished ? cbc.getBestPossibleObjValue() : sense * proven_bound(control.root_bound, sense * p);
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
    info_.objective_function_value = worst_objective();
    info_.mip_gap = inf;
    info_.mip_dual_bound = -inf;
    if (feasible) status_ = model_status::unbounded;
    else if (probe == model_status::infeasible) status_ = model_status::infeasible;
    else status_ = probe == model_status::time_limit || probe == model_status::interrupt ? probe
                                                                                          : model_status::unbounded_or_infeasible;
}

}  // namespace bh::linhg::coin
