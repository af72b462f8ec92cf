/*
 * Runs one LP solve from input to reported result. Memory is made first, then init prepares the
 * parser and the solver, and app_main takes the store it was given or reads the input file,
 * refuses models the solver cannot treat, solves, and checks the point before reporting it. The
 * status is held in a local variable, in result_status_ and in the model's solution info, and a
 * stage that changes it updates all three. The solution handed out is a copy of the model's, so it
 * is renewed or dropped whenever a later stage changes the point or rejects it.
 */
#include "lp/vorn/vorn_algorithm.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/application.h"
#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/timer.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/linh/pmip/pm_controller.h"
#include "lp/vorn/simplex_solver.h"
#include "lp/vorn/vorn_params.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;
}  // namespace

bool vorn_algorithm::is_enabled() {
    return read_bool(params::algorithm_enable);
}

vorn_algorithm_impl::vorn_algorithm_impl() {
    // Also the key under which the statistics record is stored, and the label of the solve time
    // message.
    short_name_ = "VORN";
}

// The solver goes first, while the controller and the parser system still exist.
vorn_algorithm_impl::~vorn_algorithm_impl() {
    solver_.reset();
    pmip_controller_.reset();
    lp_parser_system_.reset();
}

const char* vorn_algorithm_impl::get_name() const {
    return "VORN - bounded primal and dual simplex LP solver";
}
const char* vorn_algorithm_impl::get_version() const {
    return "0.3.1";
}
const char* vorn_algorithm_impl::get_notice() const {
    return "Part of the tesmire optimisation engine.";
}

void vorn_algorithm_impl::register_params(store::i_param_manager& manager) {
    // The qualifier selects the function of the namespace; a bare register_params would find this
    // method again and recurse without end.
    vorn::register_params(manager);
}

// Must succeed before init, which refuses to run without the parser system and the solver. Each
// allocation failure is turned into a null pointer, logged and answered with false; parts made
// before the failure stay in place.
bool vorn_algorithm_impl::init_memory() {
    if (!algorithm_general::init_memory()) return false;
    try {
        lp_parser_system_ = std::make_shared<lp_parser_system>();
    } catch (const std::bad_alloc&) {
        lp_parser_system_.reset();
    }
    if (!lp_parser_system_) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "LP parser system");
        return false;
    }
    // Making the controller starts no thread and touches no solver instance.
    std::shared_ptr<pmip::pm_controller> controller;
    try {
        controller = std::make_shared<pmip::pm_controller>();
    } catch (const std::bad_alloc&) {
        controller.reset();
    }
    // The controller stays in a local until its scheduler is known to exist, so an incomplete one
    // does not replace the member.
    if (!controller || !controller->get_scheduler()) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "PMIP controller");
        return false;
    }
    pmip_controller_ = std::move(controller);
    if (solver_) BH_LOG(logs::info, unit, "Previous <simplex_solver> will be destroyed.");
    try {
        // The new solver is built before the assignment lets go of the old one, so both exist for
        // a moment. If the allocation fails, the old one is dropped as well.
        solver_ = std::make_shared<simplex_solver>();
    } catch (const std::bad_alloc&) {
        solver_.reset();
    }
    if (!solver_) {
        BH_LOG(logs::error, unit, "Memory allocation error for <%s>!", "simplex_solver");
        return false;
    }
    return true;
}

bool vorn_algorithm_impl::init() {
    // Set before the parser and the solver are initialised, so that their messages already follow
    // the chosen verbosity.
    if (app_services* s = services())
        s->log_manager.set_unit_verbosity(unit, static_cast<int>(read_int(params::verbose_level)));
    if (!lp_parser_system_) {
        BH_LOG(logs::error, unit, "Parser system is not initialized");
        return false;
    }
    if (!lp_parser_system_->init()) {
        BH_LOG(logs::error, unit, "Parser system initialization error!");
        return false;
    }
    if (!solver_) {
        BH_LOG(logs::error, unit, "Simplex solver is not initialized");
        return false;
    }
    if (!solver_->init()) {
        BH_LOG(logs::error, unit, "Simplex solver initialization error!");
        return false;
    }
    // The base class comes last and is reached only when both parts are ready.
    return algorithm_general::init();
}

void vorn_algorithm_impl::release() {
    solver_.reset();
    lp_parser_system_.reset();
    algorithm_general::release();
}

bool vorn_algorithm_impl::parse_input() {
    const std::string name = input_lp_file_;
    if (name.empty()) {
        BH_LOG(logs::error, unit, "Input LP file name is empty.");
        return false;
    }
    BH_LOG(logs::notice, unit, "  input LP file : %s", name.c_str());
    BH_LOG(logs::info, unit,
           "----- ------------------------------ [SECTION = parsing] -------------------------------------------");
    if (!lp_parser_system_) {
        BH_LOG(logs::error, unit, "Parser system is not initialized");
        return false;
    }
    // Asked before loading so that the log can give the reason; load_file_data reports failure
    // just by an empty pointer.
    if (const std::string why = lp_parser_system::unreadable_reason(name); !why.empty()) {
        BH_LOG(logs::error, unit, "VORN cannot read the LP file <%s>: %s. (%d)", name.c_str(), why.c_str(), 101);
        BH_LOG(logs::error, unit, "Parsing LP file failed: <%s>", name.c_str());
        return false;
    }
    events::timer watch;
    watch.start();
    // Replaces the stored model even on failure, so after a false return from here the store is
    // empty.
    lp_storage_ = lp_parser_system_->load_file_data(name);
    watch.stop();
    BH_LOG(logs::info, unit, "parsing LP file : finished. Parsing duration = %s", watch.get_duration_text());
    if (lp_storage_) return true;
    BH_LOG(logs::error, unit, "Parsing LP file failed: <%s>", name.c_str());
    return false;
}

int vorn_algorithm_impl::app_main() {
    result_status_ = result_status::unknown;
    // Stores the status and returns the same value as the exit code, so the two cannot differ on
    // the early returns.
    auto end = [&](result_status status) {
        result_status_ = status;
        return static_cast<int>(status);
    };
    if (!solver_) {
        BH_LOG(logs::error, unit, "Simplex solver is missing!");
        return end(result_status::error);
    }
    // A store with rows, columns and cells is used as it is (a zero objective
    // is a feasibility model); otherwise the input file is read. Rows without
    // cells make a model too: it takes a free row on its first column.
    if (lp_storage_ && lp_storage_->get_row_count() > 0) lp_storage_ = lp::storage_with_cells(lp_storage_);
    const bool usable = lp_storage_ && !lp_storage_->get_row_infos().empty() && !lp_storage_->get_col_infos().empty() &&
                        !lp_storage_->get_cells().empty();
    // The input given last is solved: a store handed in after a file is the
    // model even when it has nothing to solve, and the file is not read.
    if (lp_storage_ && !usable) {
        BH_LOG(logs::error, unit,
               "LP storage <%s> has too little to solve (%zu rows, %zu columns, %zu cells)%s%s%s. (%d)",
               lp_storage_->get_model_name().c_str(), lp_storage_->get_row_count(), lp_storage_->get_col_count(),
               lp_storage_->get_cells().size(), input_lp_file_.empty() ? "" : ": the LP file <",
               input_lp_file_.c_str(), input_lp_file_.empty() ? "" : "> named before it is not read", 101);
        return end(result_status::error);
    }
    // Reached with a usable store or with none at all, since an unusable one has returned above.
    // The file is therefore read only when no store was given.
    if (!usable && !parse_input()) {
        BH_LOG(logs::error, unit, "Error parsing input data from LP storage. Returned (%d)", 101);
        return end(result_status::error);
    }
    if (!lp_storage_) {
        BH_LOG(logs::error, unit, "LP storage is empty. (%d)", 101);
        return end(result_status::error);
    }
    // From here on the checks apply alike to a given store and to a parsed file, and they all come
    // before the solver sees the model.
    if (!lp_storage_->check_numeric_data()) {
        BH_LOG(logs::error, unit, "Model <%s> holds numbers that cannot be solved: solving is not started. (%d)",
               lp_storage_->get_model_name().c_str(), 101);
        return end(result_status::error);
    }
    if (lp_storage_->is_objective_quadratic()) {
        BH_LOG(logs::error, unit,
               "Model <%s> has a quadratic objective: VORN solves linear objectives (LINH solves quadratic ones). (%d)",
               lp_storage_->get_model_name().c_str(), 101);
        return end(result_status::error);
    }
    // The relaxation of {0} or [lo, up] is not [lo, up], and VORN has no
    // other: a semi-continuous or semi-integer column is refused.
    if (const size_t j = lp_storage_->find_semi_column(); j < lp_storage_->get_col_count()) {
        // An index below the column count is a semi column that was found; an index at or past the
        // count means there is none.
        const lp::column_info& c = lp_storage_->get_col_info(j);
        BH_LOG(logs::error, unit,
               "Model <%s> has a %s column <%s> (index %zu): VORN solves LPs (LINH solves models with semi-continuous "
               "and semi-integer columns). (%d)",
               lp_storage_->get_model_name().c_str(), c.is_semi() ? "semi-continuous" : "semi-integer",
               c.get_name().c_str(), j, 101);
        return end(result_status::error);
    }
    // Contradictory input is an answer and not an error: the run ends as infeasible without
    // loading or solving.
    if (lp_storage_->is_infeasible() || lp_storage_->has_contradictory_limits()) {
        BH_LOG(logs::notice, unit,
               "Model <%s> is infeasible by its input data (contradictory bounds or borders): solving is not started.",
               lp_storage_->get_model_name().c_str());
        return end(result_status::infeasible);
    }
    events::timer loading;
    loading.start();
    if (!solver_->load_from_storage(lp_storage_)) {
        BH_LOG(logs::error, unit, "Unable to load data from LP storage: %s", lp_storage_->to_string().c_str());
        return end(result_status::error);
    }
    loading.stop();
    BH_LOG(logs::info, unit, "   loading data : from LP storage to LP model completed. Duration = %s",
           loading.get_duration_text());

    events::timer solving;
    solving.start();
    result_status status = solver_->solve();
    // Stored at once, so the member is up to date while the stages below may still change the
    // local status.
    result_status_ = status;
    solver_->section("result");
    // The model is taken from the solver after the solve and shared with it, so changes to its
    // solution info below are seen through both.
    lp_model_ = solver_->get_model();
    solving.stop();

    const uint64_t iters = solver_->get_phase1_iterations() + solver_->get_phase2_iterations();
    if (lp_model_) {
        lp::lp_solution_info& info = lp_model_->solution_info();
        info.solving_time = solver_->get_elapsed_seconds();
        info.result_status = status;
        info.total_iterations = iters;
        // Copies the point only if it has one value per column and the status comes with a point.
        // A timeout keeps its point too, although the stages guarded by solved() do not run for
        // it. Any other status clears the copy, so that no solution of an earlier run remains.
        if (lp_model_->get_solution().get_x_size() == lp_model_->get_cols() &&
            (status == result_status::optimum || status == result_status::feasible ||
             status == result_status::timeout)) {
            try {
                lp_solution_ = std::make_shared<lp::lp_solution>(lp_model_->get_solution());
            } catch (const std::bad_alloc&) {
                lp_solution_.reset();
            }
        } else {
            lp_solution_.reset();
        }
    }
    // An unbounded relaxation says nothing of a model with integer columns:
    // it may be unbounded or have no integral point at all.
    if (status == result_status::unbounded && lp_storage_->is_mip()) {
        BH_LOG(logs::error, unit,
               "The relaxation of model <%s> is unbounded: VORN solves LPs and cannot tell whether its integer "
               "columns have a value. (%d)",
               lp_storage_->get_model_name().c_str(), 101);
        status = result_status::error;
        // The local status, the member, the model's info and the copied solution change together,
        // since later readers may look at any one of them.
        result_status_ = status;
        if (lp_model_) lp_model_->solution_info().result_status = status;
        lp_solution_.reset();
    }
    // Captures by reference and so judges the status as it is at each call: once a stage turns it
    // into an error, the following stages are skipped.
    auto solved = [&] {
        return (status == result_status::feasible || status == result_status::optimum) && lp_model_;
    };
    if (solved()) {
        const lp::lp_solution_info& info = lp_model_->get_solution_info();
        BH_LOG(logs::info, unit, "objective value : %f", lp_model_->get_objective_value());
        BH_LOG(logs::info, unit, " total LP iters : %zd  (phase-1 iters = %zd; phase-2 iters = %zd)",
               static_cast<size_t>(info.total_iterations), static_cast<size_t>(solver_->get_phase1_iterations()),
               static_cast<size_t>(solver_->get_phase2_iterations()));
    }
    // A solution that fails its own check is no result: a small model is
    // decided in exact arithmetic, else the run ends with an error. A
    // relaxation's point that misses only integrality stays refused.
    const double check_tol = read_double(params::constraint_check_tolerance);
    if (solved() && !lp_model_->solution_verification(false, check_tol)) {
        result_status exact = result_status::unknown;
        // The full check has failed already, so passing the relaxed one means that only
        // integrality is missing.
        const bool fractional = lp_storage_->is_mip() && lp_model_->relaxed_solution_verification(check_tol);
        // The call for a fractional point just names the column in the log. The exact status stays
        // unknown there, which leads to the error below.
        if (fractional)
            report_fractional_column(check_tol);
        else
            exact = solver_->solve_exactly(false, true);
        // An exact answer counts only if it settles the model: unbounded does not for integer
        // columns, and an optimum has to pass the same check that the first point failed.
        if ((exact == result_status::unbounded && lp_storage_->is_mip()) ||
            (exact == result_status::optimum && !lp_model_->solution_verification(false, check_tol)))
            exact = result_status::unknown;
        if (exact == result_status::unknown) {
            BH_LOG(logs::error, unit, "Solution of model <%s> failed its verification: it is not reported. (%d)",
                   lp_model_->get_model_name().c_str(), 101);
            status = result_status::error;
        } else {
            // May also be infeasible or unbounded for a pure LP; then no solution is copied.
            status = exact;
        }
        result_status_ = status;
        lp_model_->solution_info().result_status = status;
        // The copy was made from the rejected point, so it goes before the exact one takes its
        // place.
        lp_solution_.reset();
        if (status == result_status::optimum) {
            try {
                lp_solution_ = std::make_shared<lp::lp_solution>(lp_model_->get_solution());
            } catch (const std::bad_alloc&) {
                lp_solution_.reset();
            }
        }
    }
    // A relaxation's point passes as integral to the check tolerance (1e-4):
    // the MIP's optimum is its rounded point, which must hold the rows too
    // (an integer column at -4e-11 beside a cell of 7e8 held a row no whole
    // value meets).
    // Whole to the check tolerance, at most 1e-4: at a check tolerance of
    // 1e10 any relaxation's point passed, and its rounded point was
    // answered as the optimum (80 where 85 holds).
    if (solved() && lp_storage_->is_mip() && report_fractional_column(std::min(std::fabs(check_tol), 1e-4))) {
        // The column has been named in the log by the call above, so nothing more is printed here.
        status = result_status::error;
        result_status_ = status;
        lp_model_->solution_info().result_status = status;
        lp_solution_.reset();
    }
    if (solved() && lp_storage_->is_mip()) {
        // Success changes the model's own solution, so the copy made after the solve is out of
        // date and must be renewed.
        if (round_integer_columns(read_double(params::solut_feasib_tolerance))) {
            try {
                lp_solution_ = std::make_shared<lp::lp_solution>(lp_model_->get_solution());
            } catch (const std::bad_alloc&) {
                lp_solution_.reset();
            }
        } else {
            BH_LOG(logs::error, unit,
                   "Model <%s> has integer columns whose whole values nearest the relaxation's point miss a row or "
                   "bound: VORN solves LPs (LINH solves models with integer columns). (%d)",
                   lp_storage_->get_model_name().c_str(), 101);
            status = result_status::error;
            result_status_ = status;
            lp_model_->solution_info().result_status = status;
            lp_solution_.reset();
        }
    }
    // Reached with a status that survived all checks above, so the figures describe the final
    // point, rounded where the model has integer columns.
    if (solved()) {
        const lp::lp_solution_info& info = lp_model_->get_solution_info();
        BH_LOG(logs::notice, unit,
               "  full solution : has %zd values; model objective value = %.12f {obj_sense=%s}; final gap = %f %%; "
               "dual_bound = %f; total time = %s; total LP iterations = %zd; model name = <%s>",
               lp_model_->get_solution().get_x_size(), lp_model_->get_objective_value(),
               lp_model_->get_maximization() ? "max" : "min", info.solve_gap * 100.0, info.dual_bound,
               solving.get_duration_text(), static_cast<size_t>(info.total_iterations),
               lp_model_->get_model_name().c_str());
        const std::string folder = read_string(params::write_solution_dir);
        const std::string prefix = read_string(params::write_solution_prefix);
        // An empty folder name means that no solution file is wanted.
        if (!folder.empty()) lp_model_->save_solution(folder, prefix, read_bool(params::solut_only_non_zeros));
    }
    // From here on the steps run for every status that came out of the solve, errors included.
    BH_LOG(logs::info, unit, "%s solve time : %s", short_name_.c_str(), solver_->get_timer().get_duration_text());
    if (app_services* s = services())
        if (s->app) s->app->save_app_statistics();
    // The result is ignored: statistics that cannot be saved do not change the status of the run.
    save_vorn_statistics();
    return end(status);
}

// Names the first integer or binary column that is not whole within the tolerance and returns
// true; false means that no such column was found. Columns past the shorter of the two lists are
// not looked at.
bool vorn_algorithm_impl::report_fractional_column(double tol) const {
    const std::vector<lp::column_info>& cols = lp_storage_->get_col_infos();
    const lp::lp_model::vector_type& x = lp_model_->get_solution().get_full_x();
    for (size_t j = 0; j < cols.size() && j < x.size(); ++j) {
        if (!cols[j].is_integer() && !cols[j].is_binary()) continue;
        // Distance to the nearest whole number: at a tolerance of 1e-4 the value 2.9997 is 3e-4
        // away and is reported, while 2.99995 is 5e-5 away and passes.
        const double f = std::fabs(x[j] - std::round(x[j]));
        // Every comparison with NaN is false, so a NaN value is not skipped here and gets
        // reported.
        if (f <= std::fabs(tol)) continue;
        BH_LOG(logs::error, unit,
               "Model <%s> has an integer column <%s> (index %zu) that the relaxation's point leaves at %.17g: VORN "
               "solves LPs (LINH solves models with integer columns). (%d)",
               lp_storage_->get_model_name().c_str(), cols[j].get_name().c_str(), j, x[j], 101);
        return true;
    }
    return false;
}

// Rounds the integer columns, leaves the continuous ones where they are and tests bounds and rows
// again. The work is done on a copy, so a false return leaves the model's solution as it was.
bool vorn_algorithm_impl::round_integer_columns(double share) {
    const std::vector<lp::column_info>& cols = lp_storage_->get_col_infos();
    lp::lp_solution& solution = lp_model_->get_solution();
    const size_t n = lp_model_->get_cols();
    if (solution.get_x_size() != n || cols.size() < n) return false;
    lp::lp_model::vector_type x = solution.get_full_x();
    // The tolerance grows with the size of the numbers but not below share itself: with share
    // 1e-6, a size of 500 allows 5e-4 and a size of 0.2 allows 1e-6.
    const auto misses = [share](double v, double lo, double up, double size) {
        const double tol = share * std::max(1.0, size);
        // Written as negated comparisons so that a NaN value counts as a miss.
        return !(v >= lo - tol) || !(v <= up + tol);
    };
    for (size_t j = 0; j < n; ++j) {
        if (!cols[j].is_integer() && !cols[j].is_binary()) continue;
        const double lo = lp_model_->get_lower_limits()[j], up = lp_model_->get_upper_limits()[j];
        x[j] = std::round(x[j]);
        // Infinite limits are left out of the size, as they would make the tolerance infinite and
        // let any value pass. Bounds [0, 1000] give the size 1000.
        if (misses(x[j], lo, up, std::max(std::isfinite(lo) ? std::fabs(lo) : 0.0,
                                          std::isfinite(up) ? std::fabs(up) : 0.0)))
            return false;
    }
    const lp::lp_model::matrix_type& a = lp_model_->get_constraint_matrix();
    // Rows are tested again because rounding shifts their activity: under a coefficient of 3,
    // moving 2.00005 to 2 lowers it by 1.5e-4, which a tight border may not allow.
    for (size_t i = 0; i < lp_model_->get_rows(); ++i) {
        double act = 0.0, size = 0.0;
        a.for_each_row_cell(i, [&](size_t c, double v) {
            // Cells of columns past the model's own have no value in this point and are left out.
            if (c >= n) return;
            act += v * x[c];
            // Sums magnitudes and not signed terms, because rounding error follows the size of the
            // terms: 1e6 - 1e6 has activity 0 but size 2e6.
            size += std::fabs(v * x[c]);
        });
        if (misses(act, lp_model_->get_left_border(i), lp_model_->get_right_border(i), size)) return false;
    }
    // Written back only after all bounds and rows have passed.
    solution.set_full_x(x);
    // The old objective value belonged to the point before rounding, so it is computed anew.
    solution.set_objective_value(lp_model_->calc_objective_value(x));
    return true;
}

// Returns true once the record is filled. It returns false when saving is switched off, when there
// is no model or its own statistics cannot be saved, or when the services are missing.
bool vorn_algorithm_impl::save_vorn_statistics() {
    if (!read_bool(params::saving_statistics)) return false;
    const std::string name = short_name_;
    if (!lp_model_ || !lp_model_->save_output_statistics(name)) return false;
    app_services* s = services();
    if (!s) return false;
    stat::stat_unit& record = s->profiler.get_stat_unit(name);
    if (solver_) {
        // The iterations of this solver are entered under the dual keys, so the primal ones are
        // set to zero explicitly and no older count stays in the record.
        record.int_values[stat::key_prim_ph1_iters] = 0;
        record.int_values[stat::key_prim_ph2_iters] = 0;
        record.int_values[stat::key_dual_ph1_iters] = static_cast<int64_t>(solver_->get_phase1_iterations());
        record.int_values[stat::key_dual_ph2_iters] = static_cast<int64_t>(solver_->get_phase2_iterations());
    }
    BH_LOG(logs::info, unit, "statistics data : for <%s> algorithm has been successfully filled in.", name.c_str());
    const std::string folder = read_string(params::statistics_dir);
    const std::string prefix = read_string(params::statistics_prefix);
    // The file is optional: without a folder the record stays in the profiler, and the outcome of
    // writing does not affect the return value.
    if (!folder.empty()) s->profiler.save_to_file(folder, prefix, name);
    return true;
}

// Builds the outer object and gives it its implementation. Parameters are registered only when the
// application services exist; without them the algorithm is still returned.
std::shared_ptr<vorn_algorithm> make_vorn_algorithm() {
    auto algorithm = std::make_shared<vorn_algorithm>();
    algorithm->set_impl(std::make_shared<vorn_algorithm_impl>());
    if (app_services* s = services()) vorn_algorithm_impl::register_params(s->param_manager);
    return algorithm;
}

}  // namespace bh::vorn
