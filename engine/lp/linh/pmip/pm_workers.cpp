/*
 * Runs the solves of a parallel branch-and-bound: one worker solves the whole model as node 0, the
 * others take tree nodes one after another and solve their presolved models. Control reaches a
 * worker through atomic flags and a shared wake signal, and incumbents and bounds flow back
 * through solver callbacks into the shared run_state. Every call that run() makes into the
 * scheduler passes the gate in enter(), while the long solves run outside it, so the scheduler can
 * close without waiting for them. A worker must be initialised before its run(), because init()
 * sets the state and the callbacks that run() relies on.
 */
#include "lp/linh/pmip/pm_workers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <mutex>
#include <shared_mutex>

#include "base/message_ring.h"
#include "framework/log.h"
#include "lp/linh/pmip/pm_scheduler.h"

namespace bh::vorn::pmip {

namespace {
constexpr auto unit = logs::unit_vorn;

constexpr auto tick = std::chrono::milliseconds(100);

// Runs f inside the scheduler unless the run is over; false when it did not run.
template <class F>
bool enter(run_state& st, F&& f) {
    // The shared lock is held for the whole of f, so the run cannot be closed under it by a holder
    // of the exclusive lock. Keep f short, and never call enter() from inside f: a thread may not
    // lock the same shared_mutex twice.
    std::shared_lock<std::shared_mutex> lock(st.gate);
    if (st.closed) return false;
    f();
    return true;
}
}  // namespace

base_worker::base_worker(std::shared_ptr<linhg::solver_backend> backend) : solver(std::move(backend)) {}

// The callbacks hold a pointer to this worker or a share of run_state, so they are dropped before
// the members go.
base_worker::~base_worker() {
    callbacks.interrupt_fn = nullptr;
    callbacks.improving_solution_fn = nullptr;
    callbacks.objective_fn = nullptr;
    model.clear_data();
}

bool base_worker::init(unsigned worker_id, pm_scheduler* owner) {
    id = worker_id;
    scheduler = owner;
    // Without an owner the worker gets a private state, so the callbacks and the wake signal still
    // have something to work on.
    state = owner ? owner->state : std::make_shared<run_state>();
    busy.store(false);
    model.clear_data();
    stop.store(false);
    terminated.store(false);
    solver.init(true);
    return true;
}

void base_worker::install_callbacks() {
    solver.init_callback_node(&callbacks);
    // Incumbents of running solves reach the shared values, not only finished results.
    solver.backend().start_callback(linhg::callback_type::mip_improving_solution);
}

void base_worker::start_work() {
    // busy is raised before the notify, so a thread woken by it already sees the new value.
    busy.store(true);
    if (state) state->wake.notify();
}

void base_worker::run() { BH_LOG(logs::info, unit, "MIP <worker_%-2d> : has started", static_cast<int>(id)); }

void base_worker::do_terminate() {
    // stop makes the interrupt callback end a running solve; terminated ends the worker's loops.
    // Both are set before the notify, so a sleeping worker wakes to find them.
    stop.store(true);
    BH_LOG(logs::info, unit, "MIP <worker_%-2d> was terminated: stop = %s", static_cast<int>(id),
           stop.load() ? "true" : "false");
    terminated.store(true);
    if (state) state->wake.notify();
}

// --- root worker -----------------------------------------------------------------------------

bool root_worker::init(unsigned worker_id, pm_scheduler* owner) {
    base_worker::init(worker_id, owner);
    node_id.store(0);
    solver.get_solver()->solver_name = format_message_cstr("worker_%d^node[id=%zd]_root", static_cast<int>(id), size_t{0});
    // On failure the worker is left with an empty model and without callbacks, so its run() must
    // not be started.
    if (!owner || !owner->model || owner->model->is_empty()) {
        BH_LOG(logs::error, unit, "Unable to initialize Root worker - scheduler input model is empty!");
        return false;
    }
    model.assign_from(*owner->model);
    const work_desc& w = owner->limits;
    // A limit of zero or less still leaves the solver half a second.
    solver.set_time_limit(std::max(w.time_limit, 0.5));
    solver.set_threads();
    solver.backend().set_option("parallel", std::string("false"));
    callbacks.worker_id = static_cast<int32_t>(id);
    callbacks.node_id = 0;
    callbacks.lp_iteration_limit = w.iteration_limit;
    callbacks.total_iteration_limit = w.total_iteration_limit;
    callbacks.gap_threshold = w.gap_threshold;
    callbacks.log_iteration_limit = w.log_iteration_limit;
    std::shared_ptr<run_state> st = state;
    callbacks.interrupt_fn = [this, st](bool limit_reached) {
        // The pack's bound of the whole model, raised by the callback just before.
        st->root_dual_bound.store(callbacks.best_dual_bound);
        if (limit_reached) {
            // limit_stop is set before user_terminated, so whoever sees the termination raised
            // here also sees that a limit caused it.
            st->limit_stop.store(true);
            st->user_terminated.store(true);
            return true;
        }
        return stop.load();
    };
    // The root's latest report simply replaces the former one. Node workers share a single value
    // among them and therefore take the minimum instead.
    callbacks.improving_solution_fn = [st](double v) { st->root_incumbent_value.exchange(v); };
    callbacks.objective_fn = [st](double v) { pm_scheduler::lower_global(*st, v); };
    // A provisional deadline counted from init; run() replaces it. With a limit of 60 s it is 300
    // s from here, then 70 s from the start of the run.
    callbacks.time_limit = now_seconds() + 5 * w.time_limit;
    install_callbacks();
    return true;
}

// Ties this worker to node 0 in both directions; any other id is refused with a warning and
// changes nothing. It calls the scheduler directly, so run() calls it from within enter().
void root_worker::set_node(size_t nid) {
    if (nid != 0) {
        BH_LOG(logs::warning, unit, "Worker_%d: wrong node_id, root should have node_id = 0. ", static_cast<int>(id));
        return;
    }
    node_id.store(0);
    callbacks.node_id = 0;
    if (scheduler)
        if (auto node = scheduler->get_node(0)) {
            node->worker.store(this);
            node->result.worker_id = id;
        }
}

void root_worker::run() {
    BH_LOG(logs::info, unit, "MIP <worker_%-2d> : has started", static_cast<int>(id));
    std::shared_ptr<mip_node> node;
    bool inverted = false;
    // Whatever the solve and the closing log need from the scheduler is fetched in this one entry,
    // since the scheduler may be gone by the time the solve returns.
    const bool entered = enter(*state, [&] {
        const work_desc& w = scheduler->limits;
        solver.set_mip_gaps(w.mip_abs_gap, w.mip_rel_gap);
        set_node(0);
        callbacks.time_limit = now_seconds() + w.time_limit + 10;
        install_callbacks();
        node = scheduler->get_node(0);
        inverted = scheduler->obj_inverted;
    });
    if (!entered) {
        busy.store(false);
        return;
    }
    if (node) node->timer.start();
    start_work();
    // The gate is not held here: a solve can last as long as the time limit, and holding it would
    // block the closing of the run.
    solver.do_solve_ex(model);
    const double obj = solver.backend().get_info().objective_function_value;
    // A maximised model is solved with its objective negated, so a solver value of -42 is logged
    // as 42.
    const double sign = inverted ? -1.0 : 1.0;
    bool best = false;
    double seconds = 0.0;
    // The node belongs to the scheduler: after the run it is left alone.
    enter(*state, [&] {
        if (!node) return;
        if (node->timer.running) node->timer.stop();
        // The timer counts microseconds: a difference of 2500000 gives 2.5 s. After a closed run
        // the value stays 0.
        seconds = static_cast<double>(node->timer.stop_time - node->timer.start_time) / 1e6;
    });
    busy.store(false);
    state->wake.notify();
    enter(*state, [&] {
        if (node) best = node->update_result_info();
    });
    BH_LOG(logs::info, unit, "   MIP <worker_%-2d> : completed. Last node[id=%zd]", static_cast<int>(id), node_id.load());
    BH_LOG(logs::info, unit,
           "Root worker(solver) is finished%s;  Objective value = %.9f {%s};  Solving duration = %.3f sec",
           best ? " - root node is best" : "", obj * sign, inverted ? "max" : "min", seconds);
}

// The warning does not stop the return: the caller gets whatever the model holds and must check
// the status itself. The reference points into this worker's solver, so it must not outlive the
// worker.
const lp::lp_solution& root_worker::get_final_solution() const {
    const linhg::solver_backend& b = solver.backend();
    if (b.get_model_status() != linhg::model_status::optimal && b.get_info().primal_solution_status != 2)
        BH_LOG(logs::warning, unit, "Root worker has no feasible solution - returning invalid solution!");
    return solver.get_main_lp_model().get_solution();
}

// Reads the scheduler without passing the gate, so it may be called only while the scheduler is
// alive.
void root_worker::print_result() const {
    const linhg::solver_backend& b = solver.backend();
    const linhg::model_status ms = b.get_model_status();
    const char* word = "unknown";
    // The order matters: a solve cut short with a point in hand has no optimal status but reads as
    // feasible, and infeasible is considered only when there is no such point.
    if (ms == linhg::model_status::optimal) word = "optimal";
    else if (b.get_info().primal_solution_status == 2) word = "feasible";
    else if (ms == linhg::model_status::infeasible) word = "infeasible";
    const double sign = scheduler && scheduler->obj_inverted ? -1.0 : 1.0;
    BH_LOG(logs::info, unit, "Root solver mod status = %s(%d); [solution size = %zd]  Root worker is %s",
           solver.get_model_status_text(), static_cast<int>(ms), solver.get_main_lp_model().get_solution().get_x_size(),
           word);
    BH_LOG(logs::info, unit, "Root solver objc value = %.9f  (gap = %.6f %%)", b.get_info().objective_function_value * sign,
           b.get_info().mip_gap * 100.0);
}

// --- node worker -----------------------------------------------------------------------------

bool node_worker::init(unsigned worker_id, pm_scheduler* owner) {
    base_worker::init(worker_id, owner);
    // The root worker searches the whole model: a node's search is one region of it.
    solver.backend().set_region_search(true);
    node_id.store(no_id);
    skip_node.store(false);
    std::string given;
    // True when the objective bound is this worker's to manage: the option cannot be read, or it
    // holds no real limit. A value of inf gives true; a configured 250 gives false, and
    // apply_cutoff() then leaves it untouched. The negated comparison also counts NaN as no limit.
    own_objective_bound = solver.backend().get_option("objective_bound", given) != linhg::call_status::ok ||
                          !(std::fabs(std::strtod(given.c_str(), nullptr)) < 1e300);
    const work_desc w = owner ? owner->limits : work_desc();
    callbacks.worker_id = static_cast<int32_t>(id);
    callbacks.node_id = no_id;
    std::shared_ptr<run_state> st = state;
    callbacks.interrupt_fn = [this](bool limit_reached) { return interrupt(limit_reached); };
    // Several workers report here at once, so the value may only fall.
    callbacks.improving_solution_fn = [st](double v) { atomic_min(st->node_incumbent_value, v); };
    callbacks.objective_fn = [st](double v) { pm_scheduler::lower_global(*st, v); };
    callbacks.time_limit = w.time_limit + 10 + now_seconds();
    callbacks.lp_iteration_limit = w.iteration_limit;
    callbacks.total_iteration_limit = w.total_iteration_limit;
    callbacks.gap_threshold = w.gap_threshold;
    callbacks.log_iteration_limit = w.log_iteration_limit;
    install_callbacks();
    return true;
}

// Called from the solver during a solve; true ends it. A limit is remembered in interrupted, which
// run() hands to node_result() so that a cut-short solve can be told from a finished one.
bool node_worker::interrupt(bool limit_reached) {
    if (limit_reached) interrupted.store(true);
    const bool s = stop.load();
    if (!s && callbacks.check_global_objective) {
        const double g = state->global_obj_value.load();
        // Objectives are minimised, so a node whose lower bound is 12.5 cannot beat a known 12.0.
        // s was read before stop is set here, so the solve ends at the next callback, not at this
        // one.
        if (callbacks.best_dual_bound > g) {
            BH_LOG(logs::info, unit,
                   "%s terminated the node solving because dual bound (%f) of current node exceeded global objective "
                   "function value (%f)",
                   format_message_cstr("worker_%d^node[id=%zd]", callbacks.worker_id, callbacks.node_id),
                   callbacks.best_dual_bound, g);
            stop.store(true);
            bound_exceeded.store(true);
        }
    }
    return limit_reached || s;
}

void node_worker::set_node(size_t nid) {
    if (nid == no_id) return;
    solver.get_solver()->solver_name = format_message_cstr("worker_%d^node[id=%zd]", static_cast<int>(id), nid);
    if (nid == 0)
        BH_LOG(logs::warning, unit, "Worker_%d: wrong node_id, only root should have node_id = 0. ", static_cast<int>(id));
    node_id.store(nid);
    callbacks.node_id = nid;
    // A stop meant for the previous node does not reach this one.
    skip_node.store(false);
}

void node_worker::request_work() {
    work_requested.store(true);
    if (state) state->wake.notify();
}

// Acts only while the worker is busy with exactly this node; a request that comes after it has
// moved on is ignored.
void node_worker::request_stop(size_t nid) {
    if (!busy.load() || node_id.load() != nid) return;
    stop.store(true);
    skip_node.store(true);
}

// Blocks until a node is given, the worker is terminated or the run is closed. In the last case it
// sets terminated itself, so that the loop in run() ends too.
void node_worker::ask_for_node() {
    wake_signal& wake = state->wake;
    while (!terminated.load()) {
        // The generation is read before asking: a notify that arrives between a refusal and the
        // wait then counts as new and is not slept through.
        const uint64_t seen = wake.generation();
        bool given = false;
        if (!enter(*state, [&] { given = scheduler->assign_next_node(id); })) {
            terminated.store(true);
            return;
        }
        if (given) return;
        wake.wait_for(seen, tick);
    }
}

// Must follow model.assign_from() in run(), because the row is added to the worker's model for
// this node. It uses the scheduler, so it belongs inside enter().
void node_worker::apply_cutoff() {
    // The search itself is held below the best value known too: it prunes by
    // bound and fixes by reduced cost against it. A previous node's value is cleared.
    if (own_objective_bound) solver.backend().set_option("objective_bound", 1e300);
    if (!scheduler->evaluate_has_incumbent()) return;
    if (model.is_empty()) return;
    auto node = scheduler->get_node(node_id.load());
    if (!node) return;
    double bound = std::min(state->node_incumbent_value.load(), state->root_incumbent_value.load());
    bound = std::min(bound, scheduler->tree.get_best_obj_value());
    // Half the absolute gap is left as slack: a best value of 100 with a gap of 0.01 gives a bound
    // of 100.005.
    if (own_objective_bound && bound < p_inf)
        solver.backend().set_option("objective_bound", bound + 0.5 * scheduler->limits.mip_abs_gap);
    // A node whose cutoff is already at or below the best value gets no further row.
    if (node->cutoff > bound) {
        // The objective itself becomes a row. Row activity leaves out the constant offset, so it
        // is subtracted: bound 100, offset 10 and gap 0.01 give an upper side of 90.005.
        lp::lp_model::sparse_type row(model.get_objective_vector());
        model.add_row_to_constraint_matrix(row, -p_inf,
                                           bound - model.get_objective_offset() + 0.5 * scheduler->limits.mip_abs_gap);
    }
}

// Each round takes one node through set-up inside the gate, the solve outside it, booking inside
// it again and the request for the next node. A node marked to be skipped goes straight to that
// request.
void node_worker::run() {
    BH_LOG(logs::info, unit, "MIP <worker_%-2d> : has started", static_cast<int>(id));
    wake_signal& wake = state->wake;
    while (!terminated.load()) {
        interrupted.store(false);
        // Idle: wait a tick, or until given a node, asked to request one or stopped.
        const uint64_t seen = wake.generation();
        if (!busy.load() && !work_requested.load() && !terminated.load()) wake.wait_for(seen, tick);
        if (work_requested.load()) {
            ask_for_node();
            work_requested.store(false);
        }
        // Also reached after a request that ended without a node, or after a wait that merely
        // timed out.
        if (!busy.load()) continue;
        const size_t nid = node_id.load();
        bool ready = false;
        if (!skip_node.load()) {
            const bool entered = enter(*state, [&] {
                auto node = scheduler->get_node(nid);
                if (!node) {
                    BH_LOG(logs::error, unit, "Unable to run node worker because node is empty.");
                    return;
                }
                const lp::lp_model& reduced = node->presolve.solver.get_presolved_lp_model();
                if (reduced.is_empty()) {
                    BH_LOG(logs::error, unit, "Presolved model for node[id=%zd] is empty.", nid);
                    return;
                }
                model.assign_from(reduced);
                apply_cutoff();
                const work_desc& w = scheduler->limits;
                solver.set_mip_gaps(w.mip_abs_gap, w.mip_rel_gap);
                // Clears the stop that ended the previous solve. A request_stop() arriving during
                // this set-up can be wiped here too, which is why it also raises skip_node,
                // checked again before the solve.
                stop.store(false);
                bound_exceeded.store(false);
                // The callback data outlives a solve. A dual bound left from the previous node
                // could make interrupt() end this one at once.
                callbacks.last_lp_iterations = 0;
                callbacks.stalled_lp_iterations = 0;
                callbacks.stalled_log_count = 0;
                callbacks.last_gap = p_inf;
                callbacks.best_objective = p_inf;
                callbacks.best_dual_bound = -p_inf;
                callbacks.time_limit = w.time_limit + 10 + now_seconds();
                install_callbacks();
                solver.set_threads();
                solver.backend().set_option("parallel", std::string("false"));
                // The node gets what is left of the whole run: with a limit of 60 s, 15 s remain
                // after 45 s, and after 59.7 s the floor of 1 s applies.
                solver.set_time_limit(std::max(1.0, w.time_limit - scheduler->elapsed()));
                ready = true;
            });
            if (!entered) break;
            if (!ready) {
                // The node stays open and unsolved; this worker takes the next one.
                busy.store(false);
                ask_for_node();
                continue;
            }
        }
        if (!terminated.load() && !skip_node.load() && ready) {
            solver.do_solve_ex(model);
            // A solve a stop or a limit cut short still offers its point.
            bool r = false;
            const bool entered = enter(*state, [&] {
                if (!scheduler->get_node(nid))
                    BH_LOG(logs::error, unit, "Unable to get solution from node worker because node is empty.");
                // Both flags go along, so the scheduler can tell a limit and an exceeded bound
                // from a completed search.
                r = scheduler->node_result(nid, solver, id, interrupted.load(), bound_exceeded.load());
                atomic_max(state->max_node_id, nid);
            });
            if (!entered) break;
            // A true result ends this worker: with terminated set, ask_for_node() returns without
            // asking and the loop ends.
            if (r) do_terminate();
        }
        // Cleared before asking, since clearing it afterwards would erase the mark of a node
        // handed over in the meantime.
        busy.store(false);
        ask_for_node();
        // No other node was taken, so set_node() has not reset the flag; left raised, it would
        // make the worker skip this id if it were given again.
        if (node_id.load() == nid) skip_node.store(false);
    }
    busy.store(false);
    BH_LOG(logs::info, unit, "   MIP <worker_%-2d> : completed. Last node[id=%zd]", static_cast<int>(id), node_id.load());
}

}  // namespace bh::vorn::pmip
