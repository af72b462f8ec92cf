/*
 * Takes one LP, MIP or QP through a whole run: app_main gets the model from a wired store or a
 * file, checks it, presolves, solves, postsolves, verifies and publishes. input_model_ is the
 * model as given and solution_model the one being solved; they are the same object unless a
 * presolve succeeded, and later steps compare the pointers to tell. When the answer of a presolved
 * model does not hold for the model as given, that model is solved again in the time left.
 * init_memory has to come before init and init before app_main, while result_status_ carries the
 * verdict from step to step.
 */
#include "lp/linh/linh_algorithm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include "app/application.h"
#include "base/message_ring.h"
#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/path_utils.h"
#include "framework/profiler.h"
#include "framework/timer.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/linh/linh_params.h"
#include "lp/linh/pmip/pm_controller.h"
#include "lp/linh/packed_file.h"
#include "lp/plps/presolve/plps_wrapper.h"

namespace bh::linhg {

namespace {

constexpr auto unit = logs::unit_linh;
// Serves the non-zero count in the warm start's log line and decides nothing about the solve.
constexpr double zero_limit = 4.440892098500626e-16;  // 2^-51

uint64_t micros(const events::timer& t) noexcept {
    const int64_t us = t.elapsed_us();
    return static_cast<uint64_t>(us < 0 ? 0 : us);
}

}  // namespace

bool linh_algorithm::is_enabled() { return read_bool(params::algorithm_enable); }

// A null backend selects the default one; a backend passed in is used as it is.
linh_algorithm_impl::linh_algorithm_impl(std::shared_ptr<solver_backend> backend)
    : linh_wrapper_(backend ? std::move(backend) : make_default_backend()) {
    short_name_ = "LINH";
}

// The order is deliberate: solution_model may be the same object as input_model_ or a product of
// the presolve, so it goes first. The wrapper and the controller, which were handed these models,
// follow, and the input model goes last.
linh_algorithm_impl::~linh_algorithm_impl() {
    solution_model.reset();
    plps_wrapper.reset();
    pmip_controller.reset();
    input_model_.reset();
}

const char* linh_algorithm_impl::get_name() const { return "Linear Solver H (LP, MIP, QP, IPM, PDLP)"; }
const char* linh_algorithm_impl::get_version() const { return "1.1.145"; }
const char* linh_algorithm_impl::get_notice() const {
    return "LP, MIP and QP solving over the CLP and CBC libraries; part of the tesmire optimisation engine.";
}

void linh_algorithm_impl::register_params(store::i_param_manager& manager) { linhg::register_params(manager); }

// Builds the parser system, the controller, the presolve wrapper and an empty input model in turn.
// The first failure returns false and leaves the members built so far in place. Called again, it
// replaces them and drops the models and the solution of the run before.
bool linh_algorithm_impl::init_memory() {
    if (!algorithm_general::init_memory()) return false;
    try {
        lp_parser_system_ = std::make_shared<vorn::lp_parser_system>();
    } catch (const std::bad_alloc&) {
        lp_parser_system_.reset();
    }
    if (!lp_parser_system_) {
        BH_LOG(logs::error, unit, "Memory allocation error for LP parser system!");
        return false;
    }
    // Making the controller starts no thread and touches no instance.
    try {
        pmip_controller = std::make_shared<vorn::pmip::pm_controller>();
    } catch (const std::bad_alloc&) {
        pmip_controller.reset();
    }
    if (!pmip_controller || !pmip_controller->get_scheduler()) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "PMIP controller");
        return false;
    }
    try {
        plps_wrapper = std::make_shared<ppl::plps_wrapper>();
    } catch (const std::bad_alloc&) {
        plps_wrapper.reset();
    }
    if (!plps_wrapper) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "PLPS wrapper");
        return false;
    }
    try {
        input_model_ = std::make_shared<lp::lp_model>();
    } catch (const std::bad_alloc&) {
        input_model_.reset();
    }
    if (!input_model_) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "LP model");
        return false;
    }
    solution_model.reset();
    lp_solution_.reset();
    // A store read from the file of an earlier run is not this run's input;
    // the manager wires the new input after init.
    lp_storage_.reset();
    return true;
}

// Depends on init_memory for the parser system. The initialized flag is raised last, so a failing
// step returns without raising it. use_pmip starts as false here and is decided anew by each
// solve().
bool linh_algorithm_impl::init() {
    if (!lp_parser_system_) {
        BH_LOG(logs::error, unit, "Parser system is not initialized");
        return false;
    }
    if (!lp_parser_system_->init()) {
        BH_LOG(logs::error, unit, "Parser system initialization error!");
        return false;
    }
    if (!linh_wrapper_.init(false) || !linh_wrapper_.get_solver() || !linh_wrapper_.get_solver()->backend) {
        BH_LOG(logs::error, unit, "Unable to get LINH solver from LINH wrapper!");
        return false;
    }
    linh_wrapper_.get_solver()->solver_name = "LINH_A";
    use_pmip = false;
    set_initialized(true);
    return true;
}

// Empties the backend and drops the parser system, so init() refuses to run until init_memory has
// been called again. The models, the presolve wrapper and the controller stay until then or until
// the destructor.
void linh_algorithm_impl::release() {
    if (linh_wrapper_.get_solver() && linh_wrapper_.get_solver()->backend) linh_wrapper_.backend().clear();
    if (lp_parser_system_) lp_parser_system_.reset();
    set_initialized(false);
}

// Builds a separate solution object from the input model's solution. The old one is dropped first,
// so lp_solution_ is null after a run without a valid solution and when memory runs out: a reader
// has to test for null.
void linh_algorithm_impl::publish_solution() {
    lp_solution_.reset();
    if (!input_model_ || !input_model_->is_solution_valid()) return;
    try {
        lp_solution_ = std::make_shared<lp::lp_solution>(input_model_->get_solution());
    } catch (const std::bad_alloc&) {
        lp_solution_.reset();
    }
}

// The returned number is result_status_ as an int. Refusals before the solve leave through end(),
// without statistics or a published solution. From the presolve on there is no early return:
// solved, failed and timed-out runs all reach the steps at the bottom.
int linh_algorithm_impl::app_main() {
    result_status_ = result_status::unknown;
    relaxed_run = false;
    lp_solution_.reset();
    auto end = [&](result_status status) {
        result_status_ = status;
        return static_cast<int>(status);
    };
    if (!input_model_) {
        BH_LOG(logs::error, unit, "LP model is empty for solving.");
        return end(result_status::error);
    }
    // A store with rows, columns and cells is the model, with or without
    // objective terms; otherwise the input file is read.
    if (lp_storage_) lp_storage_ = lp::storage_with_cells(lp_storage_);
    // This result separates three roads: a store that can be solved, a store with too little in
    // it, which is an error, and no store at all, where the file is read.
    if (lp_storage_ && lp_storage_->prepare_as_model()) {
        // No file is read on this road, so the model's name takes the place of the file name in
        // the later messages.
        input_lp_file_ = lp_storage_->get_model_name();
        if (!input_model_->init_from_storage(lp_storage_, true) || input_model_->is_empty()) {
            BH_LOG(logs::error, unit, "LP model is empty for solving.");
            return end(result_status::error);
        }
        if (read_bool(params::show_input_data)) input_model_->show_data(false);
        // The statistics file needs the input record, which only the readers fill.
        if (read_bool(params::saving_statistics)) lp_storage_->save_input_statistics();
        if (!linh_wrapper_.set_lp_model(*input_model_)) {
            BH_LOG(logs::error, unit, "Set model for wrapper from LP storage failed: file <%s>", input_lp_file_.c_str());
            return end(result_status::error);
        }
    } else if (lp_storage_) {
        // The input given last is solved: a store handed in after a file is
        // the model even when it has nothing to solve, and the file is not read.
        BH_LOG(logs::error, unit,
               "LP storage <%s> has too little to solve (%zu rows, %zu columns, %zu cells)%s%s%s. (%d)",
               lp_storage_->get_model_name().c_str(), lp_storage_->get_row_count(), lp_storage_->get_col_count(),
               lp_storage_->get_cells().size(), input_lp_file_.empty() ? "" : ": the LP file <",
               input_lp_file_.c_str(), input_lp_file_.empty() ? "" : "> named before it is not read", 101);
        return end(result_status::error);
    } else if (!load_file_data_to_storage()) {
        return end(result_status::error);
    }
    // Has to follow the hand-over to the wrapper on both roads, because it reads the row, column
    // and cell counts from the backend's copy of the model.
    if (!check_storage()) return end(result_status::error);
    // For a wired store and for a file kept by the engine's reader this is the first check of the
    // numbers. The library's road has already made it once, before its hand-over.
    if (lp_storage_ && !lp_storage_->check_numeric_data()) {
        BH_LOG(logs::error, unit, "Model <%s> holds numbers that cannot be solved: solving is not started. (%d)",
               lp_storage_->get_model_name().c_str(), 101);
        return end(result_status::error);
    }
    // A contradiction in the input is a verdict about the model, so the run ends as infeasible
    // rather than as an error, before the timer and the presolve start.
    if (lp_storage_ && lp_storage_->is_infeasible()) {
        BH_LOG(logs::notice, unit,
               "Model <%s> is infeasible by its input data (contradictory bounds or borders): solving is not started.",
               input_lp_file_.c_str());
        return end(result_status::infeasible);
    }
    events::timer run_timer;
    run_timer.start();
    // True while solution_model is a reduced model whose solution still has to be brought back to
    // input_model_. solve_as_given clears it.
    bool presolved = false;
    if (!read_bool(params::plps_use)) {
        // With both pointers on one object, solve() writes its solution straight into the input
        // model and nothing has to be undone.
        solution_model = input_model_;
    } else if (presolve()) {
        presolved = true;
    } else {
        BH_LOG(logs::warning, unit, "Unable to presolve model. Original LP model will be used: %s",
               input_model_->get_storage() ? input_model_->get_storage()->to_string_ex().c_str() : "");
        solution_model = input_model_;
    }
    bool solved = solve();
    // The model as given, solved in the time the run has left.
    const auto solve_as_given = [&] {
        presolved = false;
        solution_model = input_model_;
        const double limit = read_double(params::time_limit);
        const bool limited = std::isfinite(limit) && limit < 1e300;
        // With a limit of 60 seconds and 45 used, the second solve gets 15; when the time is used
        // up it gets 0. A limit that is not finite, or is 1e300 or more, counts as none, and the
        // wrapper's setting is left alone.
        if (limited) linh_wrapper_.set_time_limit(std::max(0.0, limit - run_timer.get_seconds()));
        const bool ok = solve();
        // The wrapper outlives this run, so the full limit is put back; otherwise a later solve
        // would start with the shortened one.
        if (limited) linh_wrapper_.set_time_limit(limit);
        return ok;
    };
    if (!solved && presolved &&
        (result_status_ == result_status::infeasible || result_status_ == result_status::unbounded)) {
        // The presolve can lose every point of a model (parallel rows merged
        // to their tolerance): the verdict is the model's own only when the
        // model as given has it too.
        BH_LOG(logs::notice, unit, "The presolved model of <%s> is %s: it is solved without the presolve",
               input_model_->get_model_name().c_str(),
               result_status_ == result_status::infeasible ? "infeasible" : "unbounded");
        // The presolved verdict is replaced by whatever this solve finds, since solve() sets
        // result_status_ again. Other failures of a presolved model are not retried here.
        solved = solve_as_given();
    }
    if (!solved) {
        const bool verdict = result_status_ == result_status::infeasible || result_status_ == result_status::unbounded;
        BH_LOG(verdict ? logs::notice : logs::warning, unit, "Unable to solve LP model: %s",
               input_model_->get_storage() ? input_model_->get_storage()->to_string().c_str() : "");
    } else if (presolved) {
        // The presolved model's optimum, in the model's objective.
        const double reduced_optimum = solution_model ? solution_model->get_objective_value() : 0.0;
        // Here undone means that input_model_ holds an answer to report. Three cases below still
        // lead to a second solve: a postsolve that failed without being stopped, one that ended
        // short of the reduced optimum, and a presolve that left out cells. They are tested in
        // this order and at most one of them applies.
        bool undone = postsolve();
        // A postsolve that was stopped, or a solve that already ran out of time, is not followed
        // by another solve.
        if (!undone && !(plps_wrapper && plps_wrapper->postsolve_stopped()) && result_status_ != result_status::timeout) {
            // A postsolved point that does not stand: the model as given is solved instead.
            BH_LOG(logs::notice, unit, "The postsolved solution of model <%s> does not stand: it is solved without the presolve",
                   input_model_->get_model_name().c_str());
            solved = solve_as_given();
            // Set whether or not the second solve succeeded, because solved carries that. Left
            // false, it would turn the new status into an error further down.
            undone = true;
        } else if (undone && result_status_ == result_status::optimum && postsolve_short(reduced_optimum)) {
            // The postsolve ended off the presolved model's optimum: the model
            // as given answers for its optimum.
            BH_LOG(logs::notice, unit,
                   "The postsolved solution of model <%s> has objective %.12g, short of the presolved model's "
                   "optimum %.12g: it is solved without the presolve",
                   input_model_->get_model_name().c_str(), input_model_->get_objective_value(), reduced_optimum);
            solved = solve_as_given();
        } else if (undone && result_status_ == result_status::optimum && plps_wrapper && plps_wrapper->left_out_cells()) {
            // Cells the presolve left out can move the optimum: the postsolved
            // point holds, but only the model as given answers for its optimum.
            BH_LOG(logs::notice, unit,
                   "The presolve of model <%s> left out cells below plps.min_abs_coeff: it is solved without the "
                   "presolve",
                   input_model_->get_model_name().c_str());
            solved = solve_as_given();
        }
        // After a second solve both pointers are equal and the input model already has its own
        // figures. Otherwise the gap, dual bound and iteration count of the reduced solve are
        // carried over.
        if (undone && solution_model && solution_model != input_model_)
            input_model_->set_solution_info(solution_model->get_solution_info());
        // A postsolve cut short by the time limit or a stop request answers
        // it; a solve that ran out of time keeps its answer.
        if (plps_wrapper && plps_wrapper->postsolve_stopped()) result_status_ = result_status::timeout;
        else if (!undone && result_status_ != result_status::timeout) result_status_ = result_status::error;
        // Written after the copy above, which brings along the status the reduced model ended
        // with.
        input_model_->solution_info().result_status = result_status_;
    }
    // A solution that fails its own check is no result, on either road: the run ends with an error.
    const auto verify = [&] {
        // True also means that there was nothing to verify: no solve succeeded, or the status is
        // neither feasible nor optimum, as after a timeout. A relaxed run ignored integrality or
        // the quadratic term, so it is held to the relaxed check instead of the full one.
        return !solved ||
               (relaxed_run
                    ? input_model_->relaxed_solution_verification(read_double(params::constraint_check_tolerance))
                    : input_model_->solution_verification(false, read_double(params::constraint_check_tolerance))) ||
               (result_status_ != result_status::feasible && result_status_ != result_status::optimum);
    };
    bool verified = verify();
    if (!verified && presolved) {
        // The presolve can change which integer points a model has (an
        // equality with no integer point substituted away): the model as
        // given answers.
        BH_LOG(logs::notice, unit, "The postsolved solution of model <%s> fails its verification: it is solved "
               "without the presolve", input_model_->get_model_name().c_str());
        // The rejected point is removed before the new solve, because solve_single leaves the
        // model's solution as it was when the solver returns none.
        input_model_->reset_solution();
        solved = solve_as_given();
        if (solved && solution_model) input_model_->set_solution_info(solution_model->get_solution_info());
        verified = verify();
    }
    run_timer.stop();
    // Replaces the time of the single solve by that of the whole run, which covers the presolve,
    // the postsolve and any second solve.
    input_model_->solution_info().solving_time = static_cast<double>(micros(run_timer)) / 1e6;
    if (!verified) {
        BH_LOG(logs::error, unit, "Solution of model <%s> failed its verification: it is not reported. (%d)",
               input_model_->get_model_name().c_str(), 101);
        // The solution is withheld on all ways out: the error status goes to the caller, clearing
        // solved skips the result line and the solution file, and publish_solution is not called.
        // Statistics are still saved.
        result_status_ = result_status::error;
        input_model_->solution_info().result_status = result_status_;
        solved = false;
    }
    if (solved) {
        const lp::lp_solution_info& info = input_model_->get_solution_info();
        BH_LOG(logs::notice, unit,
               "  full solution : has %zd values; model objective value = %.12f {obj_sense=%s}; final gap = %f %%; "
               "dual_bound = %f; total time = %s; total LP iterations = %zd; model name = <%s>",
               input_model_->get_solution().get_x_size(), input_model_->get_objective_value(),
               input_model_->get_maximization() ? "max" : "min", info.solve_gap * 100.0, info.dual_bound,
               format_duration(micros(run_timer)), static_cast<size_t>(info.total_iterations),
               input_model_->get_model_name().c_str());
        const std::string folder = read_string(params::write_solution_dir);
        if (!folder.empty())
            input_model_->save_solution(folder, read_string(params::write_solution_prefix),
                                        read_bool(params::solut_only_non_zeros));
    }
    // Statistics are saved whether or not the model was solved, so failed runs that got as far as
    // the solve are recorded too.
    if (app_services* s = services())
        if (s->app) s->app->save_app_statistics();
    save_linh_statistics();
    // Passing verify does not imply a solution, since an infeasible model passes it as well.
    // publish_solution makes its own test and leaves the result null in that case.
    if (verified) publish_solution();
    return static_cast<int>(result_status_);
}

// Chooses between the parallel and the single road and runs solution_model on it. The parameter
// gives the starting choice, and the checks after it can only switch the parallel road off. It may
// run twice in one run, first on the presolved model and then on the model as given, and decides
// afresh each time.
bool linh_algorithm_impl::solve() {
    const lp::lp_storage* store = solution_model ? solution_model->get_storage().get() : nullptr;
    // A presolved model is recognised by the file name its store carries. The flag changes the
    // wording of the result line and nothing else.
    const bool presolved = store && store->get_file_name() == "plps";
    events::timer solve_timer;
    solve_timer.start();
    // Semi-integer columns are not counted here; find_semi_column looks for them further down.
    const bool has_int = store && (store->calc_vars_by_type_count(lp::var_type::integer) > 0 ||
                                   store->calc_vars_by_type_count(lp::var_type::binary) > 0);
    std::string word = read_string(params::pmip_use);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The word is compared in lower case, so TRUE and Auto work too. Words other than these two,
    // an empty one included, mean the single road.
    if (word == "true") use_pmip = true;
    else if (word == "auto") use_pmip = has_int;
    else use_pmip = false;
    BH_LOG(logs::info, unit, "  LP model type : %s; <pmip_use> parameter = <%s> (starting value = <%s>)",
           has_int ? "MIP" : "not MIP", use_pmip ? "true" : "false", word.c_str());
    // Past this step use_pmip implies has_int, and has_int implies a store. That is why the next
    // test can use store without checking it for null.
    if (!has_int && use_pmip) {
        BH_LOG(logs::info, unit,
               "Input LP model does not have integer variables; so <pmip_use> parameter will be disabled (false).");
        use_pmip = false;
    }
    // The parallel MIP's nodes are linear; the single road answers for a quadratic objective.
    if (use_pmip && store->is_objective_quadratic()) {
        BH_LOG(logs::info, unit,
               "Input LP model has a quadratic objective; so <pmip_use> parameter will be disabled (false).");
        use_pmip = false;
    }
    // The parallel MIP's nodes know integer columns only.
    const bool has_semi = store && store->find_semi_column() < store->get_col_count();
    if (use_pmip && has_semi) {
        BH_LOG(logs::info, unit,
               "Input LP model has semi-continuous or semi-integer columns; so <pmip_use> parameter will be disabled "
               "(false).");
        use_pmip = false;
    }
    // The simplex and the barrier solve a MIP's relaxation and a QP's linear
    // part; a semi-continuous column's relaxation ranges from 0 to its bounds.
    std::string method = read_string(params::solver);
    for (char& c : method)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool quadratic = store && store->is_objective_quadratic();
    if ((method == "simplex" || method == "ipm") && (has_int || has_semi || quadratic)) {
        // A second solve() in the same run finds relaxed_run already set, so the notice appears
        // once.
        if (!relaxed_run)
            BH_LOG(logs::notice, unit, "Solver <%s> ignores the %s of model <%s>: %s is solved", method.c_str(),
                   (has_int || has_semi) && quadratic ? "integrality and the quadratic term"
                   : has_int || has_semi              ? "integrality"
                                                      : "quadratic term",
                   store->get_model_name().c_str(),
                   (has_int || has_semi) && quadratic ? "the relaxation of its linear part"
                   : has_int || has_semi              ? "its relaxation"
                                                      : "its linear part");
        // Stays set until the next app_main and makes the final verification use the relaxed
        // check. The parallel road is switched off as well, since it would enforce the integrality
        // this solver choice ignores.
        relaxed_run = true;
        use_pmip = false;
    }
    bool handed = true;
    const bool result = use_pmip ? solve_parallel() : solve_single(handed);
    // Separates a model the wrapper did not take from a solve that failed: the first has no result
    // to log. It also ensures that solution_model is not null below, because the parallel road is
    // chosen only for a model with a store.
    if (!handed) return false;
    solve_timer.stop();
    {
        BH_LOG(logs::info, unit,
               "solution result : %ssolution has %zd values; model objective value = %.9f {obj_sense=%s}; common "
               "solving time = %s",
               presolved ? "presolved " : "", solution_model->get_solution().get_x_size(),
               solution_model->get_objective_value(), solution_model->get_maximization() ? "max" : "min",
               format_duration(micros(solve_timer)));
    }
    return result;
}

// Hands the model to the wrapper, seeds a start if there is one, solves, and copies the answer
// back into solution_model. The bool comes from do_solve while the verdict goes to result_status_,
// so the caller needs both to tell an infeasible model from a failed solve.
bool linh_algorithm_impl::solve_single(bool& handed) {
    handed = false;
    if (!solution_model || !linh_wrapper_.set_lp_model(*solution_model)) {
        BH_LOG(logs::warning, unit, "Unable to set model in LINH wrapper from solution LP model");
        return false;
    }
    handed = true;
    const lp::lp_solution& start = solution_model->get_input_solution();
    // A start needs the valid flag, at least one value and an objective other than infinity, which
    // is the mark of a point not evaluated yet. A start the wrapper refuses costs only a warning,
    // and the solve goes on without it.
    if (read_bool(params::use_warm_start) && start.get_valid() && start.get_x_size() > 0 &&
        start.get_objective_value() != std::numeric_limits<double>::infinity()) {
        size_t nonzero = 0;
        for (size_t j = 0; j < start.get_x_size(); ++j)
            if (std::fabs(start.get_x(j)) > zero_limit) ++nonzero;
        BH_LOG(logs::info, unit,
               "LINH warm start: seeding preliminary solution (X count = %zd, non-zeros = %zd, obj = %.f)",
               start.get_x_size(), nonzero, start.get_objective_value());
        if (!linh_wrapper_.set_preliminary_solution(start))
            BH_LOG(logs::warning, unit, "LINH warm start: failed to seed preliminary solution; continuing cold");
    }
    BH_LOG(logs::info, unit, "LINH time limit : %.3f (sec); presolve = <%s>;", read_double(params::time_limit),
           read_string(params::presolve).c_str());
    // The clock covers do_solve alone, not the hand-over or the seeding. It is a steady clock, so
    // changes of the system time do not affect the result.
    const auto t0 = std::chrono::steady_clock::now();
    const bool result = linh_wrapper_.do_solve();
    const auto t1 = std::chrono::steady_clock::now();
    const col_solution& sol = linh_wrapper_.backend().get_solution();
    // The status is judged together with the presence of a point, which counts only when the
    // values are flagged valid and there is at least one.
    const result_status rs =
        linh_wrapper::status_of(linh_wrapper_.backend().get_model_status(), sol.value_valid && !sol.col_value.empty());
    result_status_ = rs;
    const lp::lp_model& main = linh_wrapper_.get_main_lp_model();
    // A run without a solution (an infeasible or unbounded model among them)
    // leaves the model without one; handing over the empty one is no error.
    if (main.get_solution().is_valid()) solution_model->set_solution(main.get_solution(), false);
    // Copied even without a solution, so that bounds and iteration counts are kept. The status and
    // the time have to be set afterwards, or this copy would overwrite them.
    solution_model->set_solution_info(main.get_solution_info());
    solution_model->solution_info().result_status = rs;
    solution_model->solution_info().solving_time = std::chrono::duration<double>(t1 - t0).count();
    return result;
}

// Collects the limits and gaps into one work description and lets the controller solve
// solution_model. A timeout counts as success here next to feasible and optimum, so app_main goes
// on to the postsolve and the result steps. Infeasible, unbounded and unknown return false.
bool linh_algorithm_impl::solve_parallel() {
    app_services* s = services();
    if (s && read_bool(params::pmip_solver_solo_file)) s->log_manager.add_unit_file(logs::unit_linh);
    uint32_t threads = s ? s->param_manager.get_uint(params::pmip_threads) : static_cast<uint32_t>(read_int(params::pmip_threads));
    // Zero asks for as many threads as the machine reports.
    if (threads == 0) {
        threads = std::thread::hardware_concurrency();
        BH_LOG(logs::info, unit, "Number of MIP threads (LINH) will be set to %d (= CPU cores) <-- due to automatic mode",
               static_cast<int>(threads));
        // The chosen number is written back to the parameter, from which save_linh_statistics
        // later reads the thread count. Later runs then see this number and no longer 0.
        if (s) s->param_manager.set_int64(params::pmip_threads, static_cast<int64_t>(threads));
    }
    // Limits are taken as unsigned 32-bit numbers on both ways. Without the services, -1 becomes
    // 4294967295; cast straight to 64 bits it would become about 1.8e19.
    auto limit = [s](store::param id) -> uint64_t {
        return s ? s->param_manager.get_uint(id) : static_cast<uint64_t>(static_cast<uint32_t>(read_int(id)));
    };
    vorn::pmip::work_desc w;
    w.thread_count = threads;
    w.time_limit = read_double(params::time_limit);
    w.mip_rel_gap = read_double(params::mip_rel_gap);
    w.mip_abs_gap = read_double(params::mip_abs_gap);
    w.gap_threshold = read_double(params::pmip_gap_threshold);
    w.node_limit = limit(params::pmip_node_limit);
    w.iteration_limit = limit(params::pmip_iteration_limit);
    w.total_iteration_limit = limit(params::pmip_total_iter_limit);
    w.log_iteration_limit = limit(params::pmip_mip_log_iter_limit);
    w.gap_best_use = read_bool(params::gap_best_use);
    // A controller that does not take the work leaves the status unknown. app_main then reports an
    // unsolved model and does not fall back to the single road.
    if (!pmip_controller || !pmip_controller->init(w)) {
        result_status_ = result_status::unknown;
        return false;
    }
    const result_status rs = pmip_controller->solve(solution_model);
    result_status_ = rs;
    return rs == result_status::feasible || rs == result_status::optimum || rs == result_status::timeout;
}

// --- steps ----------------------------------------------------------------------------------

bool linh_algorithm_impl::load_file_data_to_storage() {
    // The engine's parser reads the file first on either setting. With this switch on, the parsed
    // store becomes the run's store; with it off, the parsed model passes through the wrapper and
    // the input model is taken back from there. On success the store, the input model and the
    // backend describe the same model, as check_storage expects.
    const bool own_reader = read_bool(params::use_bh_reader);
    const std::string name = input_lp_file_;
    if (name.empty()) {
        BH_LOG(logs::warning, unit, "{%s} Input LP file name is empty!", "LINH");
        return false;
    }
    BH_LOG(logs::notice, unit, "  input LP file : %s", name.c_str());
    events::timer watch;
    watch.start();
    if (!lp_parser_system_) {
        BH_LOG(logs::error, unit, "Parser system is not initialized");
        return false;
    }
    // Asked before any parsing, so that the log can give the reason and not just report a failed
    // load.
    if (const std::string why = vorn::lp_parser_system::unreadable_reason(name); !why.empty()) {
        BH_LOG(logs::error, unit, "LINH cannot read the LP file <%s>: %s. (%d)", name.c_str(), why.c_str(), 101);
        return false;
    }
    // The engine's reader reads the file on both roads: the library's reader
    // is never handed a user's bytes, only a model this reader accepted. The
    // library's road takes packed files too: they are unpacked for the reader.
    unpacked_model_file unpacked;
    // With the engine's own reader, a packed name goes to the parser as it is. Otherwise path() is
    // empty unless a file was unpacked here, and the steps below use that to pick the name to
    // read.
    if (!own_reader && is_packed_model_file(name)) {
        std::string why;
        if (!unpacked.unpack(name, why)) {
            BH_LOG(logs::error, unit, "Packed model file <%s> cannot be unpacked: %s.", name.c_str(), why.c_str());
            return false;
        }
    }
    std::shared_ptr<lp::lp_storage> read =
        lp_parser_system_->load_file_data(unpacked.path().empty() ? name : unpacked.path());
    if (read && !unpacked.path().empty()) {
        // A model without a name of its own is named after the packed file.
        const std::string stem = std::filesystem::path(unpacked.path()).stem().string();
        if (read->get_model_name() == stem) {
            std::filesystem::path packed = std::filesystem::path(name).filename();
            // Two stems take off both extensions: model.mps.gz becomes model.mps and then model.
            read->set_model_name(packed.stem().stem().string());
        }
        // The store carries the name the user gave, not the path of the unpacked copy.
        read->set_file_name(name);
    }
    if (!read) {
        BH_LOG(logs::error, unit, "Unable to load data in LP storage from file <%s>", name.c_str());
        return false;
    }
    read = lp::storage_with_cells(read);
    read->prepare_as_model();
    if (own_reader || read->is_infeasible()) {
        // Contradictory bounds or sides have no form for the library's reader;
        // the run ends on them before any solve.
        lp_storage_ = std::move(read);
        // The model keeps a shared hold on the same store that lp_storage_ names, so the checks in
        // app_main look at the data the model was built from.
        if (!input_model_->init_from_storage(lp_storage_, true)) return false;
        if (read_bool(params::show_input_data)) input_model_->show_data(false);
        if (!linh_wrapper_.set_lp_model(*input_model_)) {
            BH_LOG(logs::error, unit, "Load model into wrapper from LP storage failed: file <%s>", name.c_str());
            return false;
        }
        // The parser system records the input only under its own family's switch.
        if (read_bool(params::saving_statistics)) save_input_statistics();
    } else {
        // This has to happen before the hand-over. The same check in app_main would come after the
        // wrapper had already received the numbers.
        if (!read->check_numeric_data()) {
            BH_LOG(logs::error, unit, "Model <%s> holds numbers that cannot be solved: solving is not started. (%d)",
                   read->get_model_name().c_str(), 101);
            return false;
        }
        // A local model that exists for the hand-over. The input model is filled from the
        // wrapper's main model afterwards, so it matches what the solver holds rather than what
        // was parsed.
        lp::lp_model accepted;
        if (!accepted.init_from_storage(read, true)) return false;
        if (!linh_wrapper_.read_checked_model(accepted)) {
            BH_LOG(logs::error, unit, "Load LP model from file failed: file <%s>", name.c_str());
            return false;
        }
        input_model_->assign_from(linh_wrapper_.get_main_lp_model());
        if (input_model_->get_storage()) {
            // From here the run uses the store that came back from the wrapper. The file name and
            // size are carried over by hand because the parsed store is dropped when this function
            // returns.
            lp_storage_ = input_model_->get_storage();
            lp_storage_->set_file_name(name);
            lp_storage_->set_file_size(read->get_file_size());
        }
        if (read_bool(params::saving_statistics)) save_input_statistics();
    }
    std::string file;
    get_file_name(name, file);
    watch.stop();
    BH_LOG(logs::info, unit, "   loading data : from file <%s> to LP model completed. Duration = %s", file.c_str(),
           format_duration(micros(watch)));
    return true;
}

// A failure is logged and nothing more: statistics do not stop a run.
void linh_algorithm_impl::save_input_statistics() {
    if (!lp_storage_) return;
    const bool r = lp_storage_->save_input_statistics();
    BH_LOG(logs::info, unit, "statistics data : of LP storage has been %s filled in.",
           r ? "successfully" : "unsuccessfully");
}

// Writes the model and cleans up after a failed write. The file's state is recorded beforehand,
// because afterwards it could not be told whether the writer had touched a file that was already
// there.
void linh_algorithm_impl::write_model_file(const std::string& file) {
    struct ::stat before {};
    const bool existed = ::stat(file.c_str(), &before) == 0;
    // A successful call leaves errno as it was, so an old error would otherwise be reported as the
    // reason for this failure.
    errno = 0;
    bool written = false;
    std::string extension;
    // The library writes MPS only: a CPLEX-LP name is written by the engine's writer.
    if (read_bool(params::use_bh_reader) || vorn::lp_parser_system::type_of(file, extension) == vorn::parser_type::lp) {
        written = lp_parser_system_ && lp_parser_system_->save_to_file(lp_storage_, file, vorn::parser_type::mps);
    } else {
        written = linh_wrapper_.backend().write_model(file) == call_status::ok;
    }
    if (written) return;
    // Saved at once, because the logging below may make calls that change errno.
    const int err = errno;
    BH_LOG(logs::error, unit, "Model file <%s> was not written: %s", file.c_str(),
           err != 0 ? std::strerror(err) : "the writer failed or stopped short");
    // A file this write left behind is not whole: it goes, unless it is not a
    // regular file (a device) or the writer never touched it.
    struct ::stat after {};
    // lstat looks at the name itself, so a symbolic link does not count as a regular file and is
    // left in place. A file that does not exist needs no cleaning up.
    if (::lstat(file.c_str(), &after) != 0 || !S_ISREG(after.st_mode)) return;
    // A file that was there before counts as touched when its inode, size or modification time
    // differs, down to the nanosecond. If all of these are equal, the user's earlier file is kept.
    const bool touched = !existed || after.st_ino != before.st_ino || after.st_size != before.st_size ||
                         after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                         after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
    if (touched) ::unlink(file.c_str());
}

// Makes sure that the store, the input model and the backend are all filled, then logs the counts
// as the backend sees them and writes the model file if one is named. A model file that cannot be
// written does not fail the check.
bool linh_algorithm_impl::check_storage() {
    if (!lp_storage_ || lp_storage_->is_empty()) {
        BH_LOG(logs::error, unit, "LP storage is empty: file <%s>", input_lp_file_.c_str());
        return false;
    }
    if (!input_model_ || input_model_->is_empty()) {
        BH_LOG(logs::error, unit, "LP model is empty: file <%s>", input_lp_file_.c_str());
        return false;
    }
    if (!linh_wrapper_.get_solver() || !linh_wrapper_.get_solver()->backend) {
        BH_LOG(logs::error, unit, "Check: %s solver is not initialized!", "LINH");
        return false;
    }
    const col_model& m = linh_wrapper_.backend().get_model();
    // The closing start entry is the cell count, found after the last column or the last row
    // depending on the format. The size test guards the index and gives 0 for a start list that is
    // too short.
    const int cells = m.a_matrix_.format_ == matrix_format::colwise
                          ? (m.a_matrix_.start_.size() > static_cast<size_t>(m.num_col_) ? m.a_matrix_.start_[m.num_col_] : 0)
                          : (m.a_matrix_.start_.size() > static_cast<size_t>(m.num_row_) ? m.a_matrix_.start_[m.num_row_] : 0);
    int nz = 0, ints = 0;
    // An integrality list shorter than the columns (a continuous model has an
    // empty one) counts every cost column as integer.
    const int kinds = static_cast<int>(m.integrality_.size());
    for (int j = 0; j < m.num_col_ && j < static_cast<int>(m.col_cost_.size()); ++j) {
        // Written as a negated comparison so that a NaN cost is skipped too: it compares false,
        // and the negation turns that into a skip.
        if (!(std::fabs(m.col_cost_[j]) > 1e-14)) continue;
        ++nz;
        // The length test has to stand first, because it also guards the index into integrality_.
        if (kinds < m.num_col_ || m.integrality_[j] != var_kind::continuous) ++ints;
    }
    BH_LOG(logs::info, unit,
           "checking solver : model has rows = %d, colums = %d, non-zero cells = %d; obj_sense = %s, non-zero obj coefs "
           "= %d (ints = %d)",
           m.num_row_, m.num_col_, cells, m.sense_ == objective_sense::minimize ? "min" : "max", nz, ints);
    const std::string model_file = read_string(params::write_model_file);
    if (!model_file.empty()) write_model_file(model_file);
    return true;
}

// False means that the model as given is to be solved, whether the presolve failed, was ruled out
// by the kind of model or changed nothing. solution_model may hold anything at that point, since
// app_main then points it to input_model_.
bool linh_algorithm_impl::presolve() {
    if (!input_model_) {
        BH_LOG(logs::error, unit, "Input LP model is empty.");
        return false;
    }
    // The presolve reduces by the linear objective alone.
    const lp::lp_storage* store = input_model_->get_storage().get();
    if (store && store->is_objective_quadratic()) {
        BH_LOG(logs::warning, unit, "PLPS presolves linear objectives: model <%s> has a quadratic one.",
               store->get_model_name().c_str());
        return false;
    }
    // The presolve takes a semi column as a continuous one between its bounds:
    // it would lose the value 0 outside them, or a semi-integer's integrality.
    if (store)
        if (const size_t j = store->find_semi_column(true, true); j < store->get_col_count()) {
            const lp::column_info& c = store->get_col_info(j);
            BH_LOG(logs::notice, unit,
                   "PLPS presolve is skipped for model <%s>: column <%s> is %s, which the presolve takes as a "
                   "continuous column between its bounds",
                   store->get_model_name().c_str(), c.get_name().c_str(),
                   c.is_semi() ? "semi-continuous" : "semi-integer");
            return false;
        }
    if (!plps_wrapper) return false;
    // The presolve takes the magnitudes the solver takes as infinite as infinite too.
    plps_wrapper->set_infinity(read_double(params::infinite_bound));
    // The infinity bound is set before this load, so that it is in force while the model is taken
    // over. The deadline is set after it and counts from that moment.
    if (!plps_wrapper->load_from_lp_model(input_model_)) return false;
    // The run's deadline: the presolve and the postsolve answer to it.
    plps_wrapper->set_deadline(ppl::deadline_after(read_double(params::time_limit)));
    events::timer watch;
    watch.start();
    solution_model = plps_wrapper->run_presolver();
    watch.stop();
    // A model kept as it is is solved as the input model.
    if (plps_wrapper->kept_as_is()) {
        solution_model.reset();
        BH_LOG(logs::notice, unit,
               "PLPS presolve kept model <%s> as it is: it is solved unpresolved. Presolve duration = %s",
               input_model_->get_model_name().c_str(), format_duration(micros(watch)));
        return false;
    }
    // A small LP at risk of rounding has every verdict decided exactly, on
    // the model as given: the presolved model (a never-binding row dropped,
    // rows merged to a tolerance) need not share its exact verdict.
    if (solution_model && linh_wrapper_.get_solver() && linh_wrapper_.get_solver()->backend &&
        verdicts_decided_exactly(linh_wrapper_.backend().get_model())) {
        // The test above reads the backend, which still holds the model as given, because the
        // reduced one is not handed over before solve(). Dropping the reduced model here keeps the
        // solve on the data the test was made on.
        solution_model.reset();
        BH_LOG(logs::notice, unit,
               "PLPS presolve is not used for model <%s>: its verdict rests on rounding and is decided in exact "
               "arithmetic on the model as given. Presolve duration = %s",
               input_model_->get_model_name().c_str(), format_duration(micros(watch)));
        return false;
    }
    if (solution_model) {
        BH_LOG(logs::notice, unit, "PLPS presolve result  = OK. Presolve duration = %s; solution LP model: %s",
               format_duration(micros(watch)),
               solution_model->get_storage() ? solution_model->get_storage()->to_string_ex().c_str() : "");
        return true;
    }
    BH_LOG(logs::error, unit, "PLPS presolve failed. Presolve duration = %s", format_duration(micros(watch)));
    return false;
}

// Brings the reduced model's solution back to the input model, which plps_wrapper received in
// presolve(). A solution is refused when it is not flagged valid, is empty, has an infinite
// objective or does not have one value per reduced column. The caller has to look at
// postsolve_stopped() to tell a failure from a stop.
bool linh_algorithm_impl::postsolve() {
    if (!solution_model) {
        BH_LOG(logs::error, unit, "Postsolve of <%s> failed because solution LP model is empty!", "PLPS wrapper");
        return false;
    }
    const lp::lp_solution& s = solution_model->get_solution();
    if (!s.get_valid() || s.get_x_size() == 0 || s.get_objective_value() == std::numeric_limits<double>::infinity() ||
        s.get_x_size() != solution_model->get_cols()) {
        BH_LOG(logs::warning, unit, "Postsolve of <%s> failed because LP model solution is invalid!", "PLPS wrapper");
        return false;
    }
    if (!input_model_) {
        BH_LOG(logs::error, unit, "Postsolve of <%s> failed because finished LP model is empty!", "PLPS wrapper");
        return false;
    }
    events::timer watch;
    watch.start();
    const bool r = plps_wrapper && plps_wrapper->run_postsolver(s);
    watch.stop();
    BH_LOG(logs::notice, unit, "PLPS postsolve result = <%s>. Postsolve duration = %s; full solution size = %zd",
           r ? "OK" : "Fail", format_duration(micros(watch)), input_model_->get_solution().get_x_size());
    return r;
}

// Tells whether the postsolved objective is worse than the reduced optimum by more than the
// tolerance. An objective better than the optimum gives a negative gap and does not count, and
// neither does a comparison with a value that is not finite.
bool linh_algorithm_impl::postsolve_short(double reduced_optimum) const {
    const double h = input_model_->get_objective_value();
    if (!std::isfinite(h) || !std::isfinite(reduced_optimum)) return false;
    // Worse means lower when maximising and higher when minimising, so the sign is chosen to make
    // a loss positive.
    const double gap = input_model_->get_maximization() ? reduced_optimum - h : h - reduced_optimum;
    // The tolerance grows with the larger objective and is absolute up to 1. With 1e-6 and a
    // minimum of 1000, the allowed gap is about 0.001: 1000.01 is short, 1000.0005 is not.
    return gap > read_double(params::optimality_tolerance) * std::max({1.0, std::fabs(h), std::fabs(reduced_optimum)});
}

// Fills the profiler record of this run and saves it to a file if a folder is set. The record's
// name follows the road the last solve() took, LINH or PMIP+LINH, and the same name is used for
// the output statistics, the record and the file.
bool linh_algorithm_impl::save_linh_statistics() {
    if (!read_bool(params::saving_statistics)) return false;
    std::string name = short_name_;
    if (use_pmip) name = "PMIP+" + name;
    if (!input_model_ || !input_model_->save_output_statistics(name)) return false;
    app_services* s = services();
    if (!s) return false;
    stat::stat_unit& record = s->profiler.get_stat_unit(name);
    if (use_pmip) {
        // Without a scheduler the record shows 0 nodes and a best node of -1, so the keys are
        // present either way.
        const vorn::pmip::pm_scheduler* sched = pmip_controller ? pmip_controller->get_scheduler().get() : nullptr;
        record.int_values[stat::key_pmip_threads] = static_cast<int64_t>(s->param_manager.get_uint(params::pmip_threads));
        record.int_values[stat::key_pmip_nodes] = sched ? static_cast<int64_t>(sched->nodes.size()) : 0;
        record.int_values[stat::key_pmip_best_node] = sched ? static_cast<int64_t>(sched->best.node_id) : -1;
    } else if (!linh_wrapper_.is_mip()) {
        // The library does not split simplex phases.
        record.int_values[stat::key_prim_ph1_iters] = 0;
        // The phase counters are set to 0 for a model that is not a MIP, so that the record has
        // these keys. A MIP solved on the single road gets neither these nor the parallel ones.
        record.int_values[stat::key_prim_ph2_iters] = 0;
        record.int_values[stat::key_dual_ph1_iters] = 0;
        record.int_values[stat::key_dual_ph2_iters] = 0;
    }
    BH_LOG(logs::info, unit, "statistics data : for <%s> algorithm has been successfully filled in.", name.c_str());
    const std::string folder = read_string(params::statistics_dir);
    // Comes last, so that the file contains the values set above. With no folder named, the record
    // stays in the profiler and the function still returns true.
    if (!folder.empty()) s->profiler.save_to_file(folder, read_string(params::statistics_prefix), name);
    return true;
}

}  // namespace bh::linhg
