/*
 * Carries a linear or mixed-integer model through the solver library behind solver_backend and
 * brings the answer back as an lp_model with its solution. A run calls init first, then the option
 * setters, then either do_solve_ex or do_presolve followed by do_postsolve; hg_bh_converter
 * translates models and points in both directions, and both paths end in fill_lp_solution.
 * main_model and presolved_model are views built on demand from the backend's data, so they are
 * emptied before new results are read. For tree nodes, init_callback_node connects a caller's
 * callback_pack to node_callback, which can stop a running solve.
 */
#include "lp/linh/linh_wrapper.h"

#include <cmath>
#include <cstdio>
#include <thread>

#include "framework/app_services.h"
#include "framework/convert.h"
#include "framework/log.h"
#include "framework/timer.h"
#include "lp/linh/hg_bh_converter.h"
#include "lp/linh/linh_params.h"

namespace bh::linhg {

namespace {
constexpr auto unit = logs::unit_linh;
// Entries of a start point up to this size count as zero in the warm-start log line; the point
// itself is seeded unchanged.
constexpr double zero_limit = 4.440892098500626e-16;  // 2^-51
}  // namespace

linh_wrapper::linh_wrapper() : linh_wrapper(make_default_backend()) {}

// Accepts a null backend: construction still succeeds, and init is the place that finds it and
// returns false. init must therefore be called, and its result checked, before any other method
// reaches for the backend.
linh_wrapper::linh_wrapper(std::shared_ptr<solver_backend> backend) : solver(std::make_shared<solver_instance>()) {
    solver->backend = std::move(backend);
}

// The solver instance is held through a shared_ptr, so the reset gives up this wrapper's share
// only; the instance and its backend go when the last holder lets go.
linh_wrapper::~linh_wrapper() {
    main_model.clear_data();
    presolved_model.clear_data();
    solver.reset();
}

const char* linh_wrapper::model_status_text(int status) noexcept {
    // Indexed by the numeric value of model_status, because get_model_status_text casts the enum
    // straight to int. The order has to follow the enum, and a new entry also needs the bound 19
    // below raised, or its text is never reached.
    static const char* const texts[] = {"Not_set",
                                        "Load_error",
                                        "Model_error",
                                        "Presolve_error",
                                        "Solve_error",
                                        "Postsolve_error",
                                        "Model_empty",
                                        "Optimal",
                                        "Infeasible",
                                        "Primal_infeasible_or_unbounded",
                                        "Unbounded",
                                        "Bound_on_objective",
                                        "Target_for_objective",
                                        "Time_limit",
                                        "Iteration_limit",
                                        "Unknown",
                                        "Solution_limit",
                                        "Interrupted_by_callback",
                                        "Memory_limit",
                                        "Interrupted_by_solver"};
    if (status < 0 || status > 19) return "Unrecognised Solver model status";
    return texts[status];
}

const char* linh_wrapper::call_status_text(int status) noexcept {
    switch (status) {
        case 0: return "OK";
        case 1: return "Warning";
        case -1: return "Error";
        default: return "Unrecognised LINH Solver status";
    }
}

// Reduces the library's statuses to the callers' result_status. The second argument is ignored, so
// whether a point exists never changes the result here; has_solution answers that question.
// objective_target becomes feasible, not optimum, as the search ended at a target without a proof
// of optimality. Statuses without a case of their own come out as unknown.
result_status linh_wrapper::status_of(model_status status, bool) noexcept {
    switch (status) {
        case model_status::optimal: return result_status::optimum;
        case model_status::objective_target: return result_status::feasible;
        case model_status::time_limit:
        case model_status::iteration_limit:
        case model_status::solution_limit: return result_status::timeout;
        // A stopped solve answers as one its time limit ended, with or
        // without a point: a stop before the first incumbent is no error.
        case model_status::interrupt: return result_status::timeout;
        // The undecided status unbounded_or_infeasible is reported as infeasible, and so is a
        // search cut off by the objective bound. A caller cannot tell these three apart from the
        // result status.
        case model_status::infeasible:
        case model_status::unbounded_or_infeasible:
        case model_status::objective_bound: return result_status::infeasible;
        case model_status::unbounded: return result_status::unbounded;
        case model_status::load_error:
        case model_status::model_error:
        case model_status::presolve_error:
        case model_status::solve_error:
        case model_status::postsolve_error:
        case model_status::model_empty:
        case model_status::memory_limit: return result_status::error;
        default: return result_status::unknown;
    }
}

bool linh_wrapper::has_solution(model_status status, bool valid_values) noexcept {
    switch (status) {
        // For the limit statuses this says true without looking at valid_values. A time limit hit
        // before the first point thus passes here, and fill_lp_solution turns it away later, when
        // value_valid is false and the conversion is skipped.
        case model_status::optimal:
        case model_status::objective_target:
        case model_status::time_limit:
        case model_status::iteration_limit:
        case model_status::solution_limit: return true;
        // The one status where valid_values decides. fill_lp_solution relies on this when it
        // rejects the point of a stopped solve.
        case model_status::interrupt: return valid_values;
        default: return false;
    }
}

// Prepares the instance for a run: stores the pmip mode, which fill_lp_solution consults later,
// then brings the library's options in line with the registry. It has to come before set_threads,
// set_time_limit, set_mip_gaps and the tolerance setters, since the reset below would drop their
// values.
bool linh_wrapper::init(bool pmip) {
    if (!solver || !solver->backend) {
        BH_LOG(logs::error, unit, "LINH solver is not initialized.");
        return false;
    }
    solver->pmip = pmip;
    app_services* s = services();
    if (pmip) {
        const uint32_t threads = s ? s->param_manager.get_uint(params::pmip_threads)
                                   : static_cast<uint32_t>(read_int(params::pmip_threads));
        // Only the log line depends on this; the wrapper stores no thread count.
        if (threads == 0)
            BH_LOG(logs::warning, unit, "Number of MIP threads (LINH wrapper) will be set to %d (due to automatic mode)",
                   static_cast<int>(std::thread::hardware_concurrency()));
    }
    // Without a services bundle there is no registry to copy from. The options then stay as they
    // are, without even the reset, and the call still succeeds.
    if (!s) return true;
    const store::i_param_manager& pm = s->param_manager;
    solver_backend& b = *solver->backend;
    // The instance lives from run to run: an option an earlier run set goes
    // back to its default first, as only the values off their defaults follow.
    b.reset_options();
    for (store::param id = params::first_option_id; id <= params::last_id; ++id) {
        const store::param_desc& d = pm.get_param_desc(id);
        // The option name is cut out of the descriptor's name, so a row without the prefix cannot
        // be mapped. It is skipped with a warning and the rest still go through. For example
        // linh.time_limit gives time_limit.
        if (d.name.size() < 5 || d.name.compare(0, 5, "linh.") != 0) {
            BH_LOG(logs::warning, unit, "Parameter with key <%s> is invalid for linh solver (no prefix <%s>).",
                   d.name.c_str(), "linh.");
            continue;
        }
        const std::string option = d.name.substr(5);
        bool error = false;
        switch (d.type) {
            case store::type_bool: {
                const bool v = pm.get_bool(id);
                if (v != string_to_bool(d.default_value, error)) b.set_option(option, v);
                break;
            }
            case store::type_int64: {
                const int32_t v = pm.get_int(id);
                if (v != string_to_int(d.default_value, error)) b.set_option(option, static_cast<int>(v));
                break;
            }
            case store::type_double: {
                const double v = pm.get_double(id);
                const double def = default_double(d.default_value.c_str());
                // An infinite value equals an infinite default, so such a pair is not sent. NaN is
                // unequal to everything, itself included; the explicit test spells out that it is
                // always handed on.
                if (std::isnan(v) || v != def) b.set_option(option, v);
                break;
            }
            case store::type_string: {
                const std::string& v = pm.get_string(id);
                // A string whose registered default is empty is not forwarded, whatever its
                // current value.
                if (v != d.default_value && !d.default_value.empty()) b.set_option(option, v);
                break;
            }
            default: break;
        }
    }
    return true;
}

// Holds this instance to one thread over any configured value.
void linh_wrapper::set_threads() { backend().set_option("threads", 1); }

void linh_wrapper::set_time_limit(double seconds) { backend().set_option("time_limit", seconds); }

void linh_wrapper::set_mip_gaps(double absolute_gap, double relative_gap) {
    backend().set_option("mip_abs_gap", absolute_gap);
    backend().set_option("mip_rel_gap", relative_gap);
}

void linh_wrapper::set_primal_feasibility_tolerance(double value) {
    backend().set_option("primal_feasibility_tolerance", value);
}

void linh_wrapper::set_mip_feasibility_tolerance(double value) { backend().set_option("mip_feasibility_tolerance", value); }

// Converts first and hands over second, so a failed conversion leaves the backend's current model
// in place. The column model is moved into the backend. A warning status counts as success; only
// error fails.
bool linh_wrapper::set_lp_model(const lp::lp_model& model) {
    col_model m;
    if (!model.get_storage()) return false;
    if (!hg_bh_converter::read_hg_model_from_lp_model(model, m)) return false;
    return backend().pass_model(std::move(m)) != call_status::error;
}

bool linh_wrapper::read_checked_model(const lp::lp_model& model) {
    col_model m;
    if (!model.get_storage() || !hg_bh_converter::read_hg_model_from_lp_model(model, m)) return false;
    // The view mirrors the backend's model, so it is dropped before that model is replaced and
    // get_main_lp_model rebuilds it at the next request.
    main_model.clear_data();
    return backend().read_checked_model(m) != call_status::error;
}

// Needs the model to be in the backend already, since the point is a start for that model;
// do_solve_ex keeps this order.
bool linh_wrapper::set_preliminary_solution(const lp::lp_solution& solution) {
    col_solution s;
    if (!hg_bh_converter::convert_to_hg_solution(solution, s)) return false;
    const call_status st = backend().set_solution(s);
    if (st == call_status::error) {
        BH_LOG(logs::warning, unit, "LINH set preliminary solution failed: status = %s (%d)",
               call_status_text(static_cast<int>(st)), static_cast<int>(st));
        return false;
    }
    return true;
}

bool linh_wrapper::do_solve() {
    // Emptied before the checks, so that a run which fails early does not leave the previous run's
    // solution in the view.
    main_model.clear_data();
    const col_model& m = backend().get_model();
    // Both counts must be zero for a refusal. A model with columns but no rows, bounded by its
    // variables alone, is still solved.
    if (m.num_col_ == 0 && m.num_row_ == 0) {
        BH_LOG(logs::warning, unit, "Unable to solve model because LINH model is empty.");
        return false;
    }
    const call_status st = backend().run();
    if (st == call_status::error) {
        BH_LOG(logs::warning, unit, "LINH solver <%s> solution status = %s (%d)", solver->solver_name.c_str(),
               call_status_text(static_cast<int>(st)), static_cast<int>(st));
        return false;
    }
    return fill_lp_solution();
}

bool linh_wrapper::do_solve_ex(const lp::lp_model& model) {
    if (model.is_empty()) {
        BH_LOG(logs::warning, unit, "Unable to solve model because model is empty.");
        return false;
    }
    if (!set_lp_model(model)) {
        BH_LOG(logs::warning, unit, "Unable to set LINH model from LP model");
        return false;
    }
    const lp::lp_solution& start = model.get_input_solution();
    // Seeding needs the switch, a valid point with at least one value, and an objective other than
    // plus infinity. It is an aid only: if the backend turns the point down, the solve goes on
    // without it.
    if (read_bool(params::use_warm_start) && start.get_valid() && start.get_x_size() > 0 &&
        start.get_objective_value() != std::numeric_limits<double>::infinity()) {
        size_t nonzero = 0;
        for (size_t j = 0; j < start.get_x_size(); ++j)
            if (std::fabs(start.get_x(j)) > zero_limit) ++nonzero;
        BH_LOG(logs::info, unit, "LINH warm start: seeding preliminary solution (X count = %zd, non-zeros = %zd, obj = %f)",
               start.get_x_size(), nonzero, start.get_objective_value());
        if (!set_preliminary_solution(start))
            BH_LOG(logs::warning, unit, "LINH warm start: failed to seed preliminary solution; continuing cold");
    }
    return do_solve();
}

// First half of the presolve path: loads the model and reduces it. The reduced model is fetched
// through get_presolved_lp_model, solved by the caller, and its point goes to do_postsolve on this
// same wrapper, whose backend holds the reductions.
bool linh_wrapper::do_presolve(const lp::lp_model& model) {
    if (!set_lp_model(model)) return false;
    presolved_model.clear_data();
    const call_status st = backend().presolve();
    if (st == call_status::error) {
        BH_LOG(logs::warning, unit, "LINH presolution status = %s (%d)", call_status_text(static_cast<int>(st)),
               static_cast<int>(st));
        return false;
    }
    return true;
}

// Expects a point of the reduced model, not of the original. The backend maps it back, and
// fill_lp_solution then reads it as if a solve had just ended.
bool linh_wrapper::do_postsolve(const lp::lp_solution& solution) {
    col_solution s;
    if (!hg_bh_converter::convert_to_hg_solution(solution, s)) return false;
    const call_status st = backend().postsolve(s);
    if (st == call_status::error) {
        BH_LOG(logs::warning, unit, "LINH solver <%s> postsolution status = %s (%d)", solver->solver_name.c_str(),
               call_status_text(static_cast<int>(st)), static_cast<int>(st));
        return false;
    }
    main_model.clear_data();
    return fill_lp_solution();
}

// Turns the backend's state into main_model's solution and result status. True means that a point
// was stored; on false the result status is still set, so a caller can tell a timeout from an
// infeasible model.
bool linh_wrapper::fill_lp_solution() {
    solver_backend& b = backend();
    model_status ms = b.get_model_status();
    const col_solution& sol = b.get_solution();
    bool valid_values = sol.value_valid && !sol.col_value.empty();
    // A postsolved MIP of a parallel-MIP instance with a point counts as stopped by time.
    if (ms == model_status::unknown && solver->pmip && valid_values && b.get_model().is_mip())
        ms = model_status::time_limit;
    // A solve ended by a limit or a stop hands back its point only when it
    // holds the rows and bounds: a simplex stopped midway sits outside them,
    // and so can a MIP's point near the library's limits. (A parallel MIP
    // instance's point is repaired and checked by the tree.)
    const bool stopped = ms == model_status::time_limit || ms == model_status::iteration_limit ||
                         ms == model_status::solution_limit || ms == model_status::interrupt;
    if (stopped && valid_values && !solver->pmip && b.get_info().primal_solution_status == 1) {
        BH_LOG(logs::info, unit, "The point of the stopped solve misses the model's rows or bounds: no solution");
        valid_values = false;
        // valid_values alone would not be enough: has_solution returns true for time_limit
        // whatever its value. As interrupt the status yields no solution, while status_of still
        // answers timeout.
        ms = model_status::interrupt;
    }
    const result_status rs = status_of(ms, valid_values);
    if (!has_solution(ms, valid_values)) {
        // Written into a view that may be empty at this point; get_main_lp_model saves and
        // restores it when it rebuilds the model.
        main_model.solution_info().result_status = rs;
        // In pmip mode a missing point is returned without a log line; the status is already
        // stored.
        if (solver->pmip) return false;
        // An infeasible or unbounded model is an answer, not a fault.
        const bool verdict = rs == result_status::infeasible || rs == result_status::unbounded;
        BH_LOG(verdict ? logs::notice : logs::warning, unit,
               "Unable to get LP solution from LINH solver <%s>: result status = %s (%d).", solver->solver_name.c_str(),
               lp_status_name(rs), static_cast<int>(rs));
        return false;
    }
    const double e = b.get_info().objective_function_value;
    lp::lp_solution values;
    const bool converted = sol.value_valid && hg_bh_converter::convert_to_lp_solution(sol, values);
    // Called for its effect: it rebuilds the emptied view so that set_solution has a model to
    // attach the values to. The status is written afterwards, in both the good and the failed
    // case.
    get_main_lp_model();
    main_model.solution_info().result_status = rs;
    if (!converted) {
        BH_LOG(logs::warning, unit, "Unable to convert LINH solver <%s> solution to LP solution.",
               solver->solver_name.c_str());
        return false;
    }
    main_model.set_solution(values, true);
    lp::lp_solution_info& info = main_model.solution_info();
    if (is_mip()) {
        info.solve_gap = b.get_info().mip_gap;
        info.dual_bound = b.get_info().mip_dual_bound;
    }
    const int64_t iters = b.get_info().simplex_iteration_count;
    // A negative count would become a huge number in the unsigned field, so -1 is stored as 0.
    info.total_iterations = static_cast<uint64_t>(iters < 0 ? 0 : iters);
    const double d = main_model.get_objective_value();
    // The allowed difference is relative: for d = 1000000 it is 0.01, so e = 1000000.005 passes.
    // For d = 0 it shrinks to 0 and any other e is logged. The negated test also catches NaN. A
    // mismatch only warns; the solution is kept.
    const double margin = std::fabs(d * 1e-8);
    if (!(e >= d - margin && e <= d + margin))
        BH_LOG(logs::warning, unit, "Objective function value from LP model (%.9f) != HG objective value (%.9f)", d, e);
    return true;
}

// Builds the view at the first request after it was emptied, so a const call may write main_model.
// The reference points at the member, whose content changes with the next solve. After a failed
// conversion a view that is still empty is tried again at the next call.
const lp::lp_model& linh_wrapper::get_main_lp_model() const {
    if (main_model.is_empty()) {
        // A solve without a solution left its status in the emptied view; the rebuild keeps it.
        const lp::lp_solution_info info = main_model.get_solution_info();
        if (!hg_bh_converter::convert_to_lp_model(backend().get_model(), main_model))
            BH_LOG(logs::warning, unit, "Unable to get main LP model from LINH wrapper");
        main_model.set_solution_info(info);
    }
    return main_model;
}

const lp::lp_model& linh_wrapper::get_presolved_lp_model() const {
    if (presolved_model.is_empty()) {
        if (!hg_bh_converter::convert_to_lp_model(backend().get_presolved_model(), presolved_model))
            BH_LOG(logs::warning, unit, "Unable to get presolved LP model from LINH wrapper");
    }
    return presolved_model;
}

const char* linh_wrapper::get_model_status_text() const {
    return model_status_text(static_cast<int>(backend().get_model_status()));
}

// Judged by the model now in the backend, independently of the pmip mode given to init.
bool linh_wrapper::is_mip() const { return backend().get_model().is_mip(); }

void linh_wrapper::init_callback_node(callback_pack* pack) {
    if (!pack) {
        BH_LOG(logs::error, unit, "Interrupt callback pack is invalid!");
        return;
    }
    pack->enabled = read_bool(params::pmip_use_interrupt_cb);
    pack->check_global_objective = read_bool(params::pmip_check_global_obj_val);
    solver_backend& b = backend();
    // The library keeps the bare pointer and gives it back as user_data, so the pack has to
    // outlive every solve that runs with this callback.
    b.set_callback(&linh_wrapper::node_callback, pack);
    b.start_callback(callback_type::mip_interrupt);
    b.start_callback(callback_type::presolve_interrupt);
    b.start_callback(callback_type::simplex_interrupt);
    b.start_callback(callback_type::ipm_interrupt);
    b.start_callback(callback_type::mip_logging);
    b.start_callback(callback_type::mip_solution);
}

// Runs inside the solve and talks to it through in.user_interrupt. It reports improvements, polls
// the caller for a stop, then checks three limits of its own: time, stalled simplex iterations and
// stalled type 5 calls.
void linh_wrapper::node_callback(int type, const char* message, const callback_output& out, callback_input& in,
                                 void* user_data) {
    callback_pack* pack = static_cast<callback_pack*>(user_data);
    if (!pack) return;
    // Tested before enabled, so a pack lacking one of its functions stops the solve even when the
    // callback is switched off.
    if (!pack->interrupt_fn || !pack->improving_solution_fn || !pack->objective_fn) {
        BH_LOG(logs::error, unit, "Init callback node error for %s: callback pack is invalid! Message: <%s>",
               format_message_cstr("worker_%d^node[id=%zd]", pack->worker_id, pack->node_id), message ? message : "");
        in.user_interrupt = true;
        return;
    }
    if (!pack->enabled) return;
    if (type == 4) pack->improving_solution_fn(out.objective_function_value);
    if (type == 1 || type == 2 || type == 5 || type == 6 || type == 10) {
        // Bounds are recorded only for a real node, as the id -1 marks none, and only while no
        // stop is pending. The objective may only fall and the dual bound only rise, which is the
        // sense of a minimisation.
        if (!in.user_interrupt && pack->node_id != static_cast<size_t>(-1) && (type == 5 || type == 6)) {
            const double e = out.objective_function_value;
            const double b = out.mip_dual_bound;
            if (std::isfinite(e) && e < pack->best_objective) {
                pack->best_objective = e;
                pack->objective_fn(e);
            }
            if (std::isfinite(b) && b > pack->best_dual_bound) pack->best_dual_bound = b;
        }
        // Passing false marks this as a plain poll; the limit check further down passes true. The
        // answer replaces the flag in either case.
        in.user_interrupt = pack->interrupt_fn(false);
    }
    const int64_t it = out.mip_total_lp_iterations < 0 ? 0 : out.mip_total_lp_iterations;
    const double g = pack->gap_threshold;
    const double gap = out.mip_gap;
    bool iteration_limit = false, log_limit = false;
    // A limit of 0 turns this check off.
    if (pack->lp_iteration_limit != 0 && it > 0) {
        const int64_t diff = it - pack->last_lp_iterations;
        if (diff > 0) {
            // With a threshold of practically zero all new iterations count. Otherwise they count
            // only once the gap is below the threshold and has stayed within 1e-6 of its last
            // value; a move starts again at 0. With g = 0.05, a gap steady at 0.03, a limit of
            // 1000 and 600 already counted, a step from 1900 to 2400 iterations gives 1100 and
            // trips the limit.
            if (std::fabs(g) <= 1e-6) {
                pack->stalled_lp_iterations += static_cast<uint64_t>(diff);
            } else if (gap > 0 && g > gap) {
                if (std::fabs(pack->last_gap - gap) <= 1e-6) pack->stalled_lp_iterations += static_cast<uint64_t>(diff);
                else pack->stalled_lp_iterations = 0;
                pack->last_gap = gap;
            }
            if (pack->lp_iteration_limit < pack->stalled_lp_iterations) {
                iteration_limit = true;
                BH_LOG(logs::warning, unit, "LINH callback{0} for %s: local_iterations = %zd, iter_count = %zd",
                       format_message_cstr("worker_%d^node[id=%zd]", pack->worker_id, pack->node_id),
                       static_cast<size_t>(diff), static_cast<size_t>(pack->stalled_lp_iterations));
            }
            pack->last_lp_iterations = it;
        }
    }
    if (type == 5 && pack->log_iteration_limit != 0) {
        if (std::fabs(g) <= 1e-6) {
            ++pack->stalled_log_count;
        } else if (gap > 0 && g > gap) {
            if (std::fabs(pack->last_gap - gap) <= 1e-6) ++pack->stalled_log_count;
            else pack->stalled_log_count = 0;
            pack->last_gap = gap;
        }
        // The comparison is strict: with a limit of 10 the eleventh counted call trips it.
        log_limit = pack->log_iteration_limit < pack->stalled_log_count;
    }
    // Dividing by 1e6 gives seconds, so 12500000 becomes 12.5. The pack's time_limit is a point on
    // this same clock, not a duration counted from the start of the solve.
    const double now = static_cast<double>(events::timer::now()) / 1e6;
    const bool time_limit = now > pack->time_limit;
    if (time_limit || iteration_limit || log_limit) {
        // The caller has the last word: a limit reached here ends the solve only if interrupt_fn
        // returns true.
        in.user_interrupt = pack->interrupt_fn(true);
        // When several limits trip together, the numbers shown are those of the first in the order
        // time, iterations, log calls, while the message tags name them all. snprintf cuts a
        // longer text to fit.
        char reason[195];
        if (time_limit)
            std::snprintf(reason, sizeof reason, "%f < %f (sec)", pack->time_limit, now);
        else if (iteration_limit)
            std::snprintf(reason, sizeof reason, "%zu < %zu", static_cast<size_t>(pack->lp_iteration_limit),
                          static_cast<size_t>(pack->stalled_lp_iterations));
        else
            std::snprintf(reason, sizeof reason, "%zu < %zu", static_cast<size_t>(pack->log_iteration_limit),
                          static_cast<size_t>(pack->stalled_log_count));
        BH_LOG(logs::notice, unit, "Interrupt by callback for %s: %s %s %s %s: %s",
               format_message_cstr("worker_%d^node[id=%zd]", pack->worker_id, pack->node_id),
               time_limit ? "<time limit>" : "", "", iteration_limit ? "<iteration limit>" : "",
               log_limit ? "<log iteration limit>" : "", reason);
        // The pack starts afresh for its next solve, whose iteration count begins at zero. If the
        // same solve goes on instead, its next difference is the whole total so far.
        pack->last_gap = 0;
        pack->last_lp_iterations = 0;
        pack->stalled_lp_iterations = 0;
        pack->stalled_log_count = 0;
    }
}

}  // namespace bh::linhg
