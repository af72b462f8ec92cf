/*
 * Sets up one solver instance to presolve a private copy of a model, runs it and sorts the outcome
 * into a presolve_status. init_pre_model has to succeed before run_presolve, which works on the
 * copy, the options and the callbacks prepared there. While the presolve runs, the interrupt
 * callback ends it on a reached limit or on the run's terminated flag.
 */
#include "lp/linh/pmip/presolve_unit.h"

#include <algorithm>

#include "base/message_ring.h"
#include "framework/log.h"
#include "framework/timer.h"
#include "lp/linh/pmip/pm_scheduler.h"

namespace bh::vorn::pmip {

namespace {
constexpr auto unit = logs::unit_vorn;
}

presolve_unit::presolve_unit(std::shared_ptr<linhg::solver_backend> backend) : solver(std::move(backend)) {}

bool presolve_unit::init_pre_model(const lp::lp_model& model, const std::string& name, double time_limit,
                                   pm_scheduler* scheduler) {
    if (model.is_empty()) {
        BH_LOG(logs::error, unit, "Input LP model for presolve setup is empty");
        return false;
    }
    pre_model.assign_from(model);
    solver_name = name;
    solver.init(true);
    solver.get_solver()->solver_name = name;
    linhg::solver_backend& b = solver.backend();
    b.set_option("presolve", std::string("true"));
    solver.set_mip_gaps(0.0, 0.0);
    solver.set_threads();
    b.set_option("parallel", std::string("false"));
    // Limits under one second, zero and negative ones included, are raised to 1: 0.2 becomes 1.0,
    // while 30 stays 30.
    const double t = std::max(1.0, time_limit);
    solver.set_time_limit(t);
    callbacks.worker_id = 0;
    callbacks.node_id = no_id;
    // The solver gets a duration, the callbacks an absolute deadline on the now_seconds clock.
    callbacks.time_limit = now_seconds() + t;
    // The lambda shares ownership of the run state and never touches the scheduler, so the flag
    // stays readable after the scheduler is gone. Without a scheduler only a reached limit
    // interrupts.
    std::shared_ptr<run_state> st = scheduler ? scheduler->state : nullptr;
    callbacks.interrupt_fn = [st](bool limit_reached) {
        const bool term = st && st->terminated.load();
        if (!limit_reached && !term) return false;
        BH_LOG(logs::info, unit, "Presolve unit interrupt function fired: status = <%s>; sched_term = <%s>",
               limit_reached ? "true" : "false", term ? "true" : "false");
        return true;
    };
    callbacks.improving_solution_fn = [](double) {};
    callbacks.objective_fn = [](double) {};
    solver.init_callback_node(&callbacks);
    return true;
}

bool presolve_unit::run_presolve() {
    if (pre_model.is_empty()) {
        BH_LOG(logs::error, unit, "Input LP model for Presolving is empty!");
        return false;
    }
    solver.set_primal_feasibility_tolerance(1e-10);
    solver.set_mip_feasibility_tolerance(1e-10);
    BH_LOG(logs::info, unit, "  Presolve unit : started. Solver <%s>", solver_name.c_str());
    events::timer watch;
    watch.start();
    const bool ok = solver.do_presolve(pre_model);
    watch.stop();
    if (!ok) {
        status = presolve_status::error;
    } else {
        const linhg::model_status ms = solver.backend().get_model_status();
        // The proofs are tested before the column count, so an infeasible model is not taken for
        // one reduced to empty. They still return true: callers have to read the status as well.
        if (ms == linhg::model_status::infeasible) status = presolve_status::infeasible;
        else if (ms == linhg::model_status::unbounded_or_infeasible) status = presolve_status::unbounded_or_infeasible;
        else if (solver.backend().get_presolved_model().num_col_ == 0) status = presolve_status::reduced_to_empty;
        else status = presolve_status::reduced;
    }
    BH_LOG(logs::info, unit, "  Presolve unit : finished. Solver <%s>; result = %s; presolve duration = %s",
           solver_name.c_str(), ok ? "ok" : "failed",
           format_duration(static_cast<uint64_t>(watch.elapsed_us())));
    return ok;
}

}  // namespace bh::vorn::pmip
