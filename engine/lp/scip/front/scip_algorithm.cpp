/*
 * Runs one SCIP solve from the input file to a reported solution. The calls must come in the order
 * init_memory, init, app_main: the first allocates the parser, model and wrapper and loads the
 * library, the second sets the wrapper up on that library. app_main fills SCIP through the
 * engine's reader and the bridge, or lets SCIP read the file itself, then solves, copies the
 * result into lp_model_ and verifies it before publishing lp_solution_. release drops the wrapper
 * and the parser system, so init_memory has to run again before the next init.
 */
#include "lp/scip/front/scip_algorithm.h"

#include <limits>
#include <new>

#include "app/application.h"
#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/timer.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/scip/bridge/sc_bh_converter.h"
#include "lp/scip/front/scip_params.h"

namespace scipa {

namespace {
constexpr auto unit = bh::logs::unit_scip;
// The family has no tolerance of its own: the default of the other LP families.
constexpr double verification_tolerance = 1e-4;
}  // namespace

scip_algorithm::~scip_algorithm() = default;

bool scip_algorithm::is_enabled() { return read_bool(params::algorithm_enable); }

// The short name also labels this solver's figures in save_scip_statistics.
scip_algorithm_impl::scip_algorithm_impl() { short_name_ = "SCIP"; }

scip_algorithm_impl::~scip_algorithm_impl() {
    // The SCIP objects go while the library that made them is still loaded.
    wrapper_.reset();
    loader_.free_library();
}

const char* scip_algorithm_impl::get_name() const { return "SCIP - Solving Constraint Integer Programs"; }
// A fixed string, not asked of the loaded library: pointing scip.lib_scip_path at another build
// does not change it.
const char* scip_algorithm_impl::get_version() const { return "10.0.1(156)"; }
const char* scip_algorithm_impl::get_notice() const {
    return "SCIP is developed by the Zuse Institute Berlin (ZIB) and its partners.";
}

void scip_algorithm_impl::register_params(bh::store::i_param_manager& manager) { scipa::register_params(manager); }

bool scip_algorithm_impl::init_memory() {
    if (!algorithm_general::init_memory()) return false;
    // A failed allocation becomes a null pointer, so the check below logs it and the caller gets
    // false instead of an exception. The model and the wrapper follow the same pattern.
    try {
        lp_parser_system_ = std::make_shared<bh::vorn::lp_parser_system>();
    } catch (const std::bad_alloc&) {
        lp_parser_system_.reset();
    }
    if (!lp_parser_system_) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error for LP parser system!");
        return false;
    }
    try {
        lp_model_ = std::make_shared<bh::lp::lp_model>();
    } catch (const std::bad_alloc&) {
        lp_model_.reset();
    }
    if (!lp_model_) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error for <%s>!", "LP model");
        return false;
    }
    if (wrapper_) BH_LOG(bh::logs::notice, unit, "Previous <scip_wrapper> will be destroyed.");
    try {
        // The new wrapper is built before the assignment lets go of the old one, which lives on if
        // a pointer from get_wrapper() still holds it.
        wrapper_ = std::make_shared<scip_wrapper>();
    } catch (const std::bad_alloc&) {
        wrapper_.reset();
    }
    if (!wrapper_) {
        BH_LOG(bh::logs::error, unit, "Memory allocation error for <%s>!", "scip_wrapper");
        return false;
    }
    return load_scip_library();
}

bool scip_algorithm_impl::load_scip_library() {
    const std::string path = read_string(params::lib_scip_path);
    if (!loader_.load_dynamic_library(path)) {
        BH_LOG(bh::logs::error, unit, "Dynamic library <%s> loading error.", path.c_str());
        loader_.free_library();
        BH_LOG(bh::logs::warning, unit, "Failed to load SCIP library!");
        return false;
    }
    return true;
}

bool scip_algorithm_impl::init() {
    if (!lp_parser_system_) {
        BH_LOG(bh::logs::error, unit, "Parser system is not initialized");
        return false;
    }
    if (!lp_parser_system_->init()) {
        BH_LOG(bh::logs::error, unit, "Parser system initialization error!");
        return false;
    }
    // The base init runs whether or not the wrapper could be set up; the wrapper's outcome is what
    // the caller sees.
    const bool ok = wrapper_ && wrapper_->init(loader_);
    algorithm_general::init();
    return ok;
}

void scip_algorithm_impl::release() {
    if (wrapper_) {
        // Pointers from get_wrapper() may outlive this object's own, so reset() alone need not
        // destroy the wrapper. The explicit call ends the SCIP objects in that case too.
        wrapper_->destroy_scip_objects();
        wrapper_.reset();
    }
    lp_parser_system_.reset();
    algorithm_general::release();
}

bool scip_algorithm_impl::load_file_data_to_storage() {
    const std::string name = input_lp_file_;
    if (name.empty()) {
        BH_LOG(bh::logs::warning, unit, "{%s} Input LP file name is empty!", "SCIP");
        return false;
    }
    BH_LOG(bh::logs::notice, unit, "  input LP file : %s", name.c_str());
    // The old storage goes before the parse, so a failed load leaves null and not the model of an
    // earlier run.
    lp_storage_.reset();
    if (!lp_parser_system_) {
        BH_LOG(bh::logs::error, unit, "Parser system is not initialized");
        return false;
    }
    bh::events::timer watch;
    watch.start();
    lp_storage_ = lp_parser_system_->load_file_data(name);
    watch.stop();
    BH_LOG(bh::logs::info, unit, "   loading data : from LP file to LP storage completed. Duration = %s",
           watch.get_duration_text());
    if (lp_storage_) return true;
    BH_LOG(bh::logs::error, unit, "LP storage is empty - loading from file <%s>", name.c_str());
    return false;
}

// The returned integer equals result_status_ on each path: early exits set both through end(), the
// full path casts the member at the close.
int scip_algorithm_impl::app_main() {
    result_status_ = bh::result_status::unknown;
    auto end = [&](bh::result_status status) {
        result_status_ = status;
        return static_cast<int>(status);
    };
    // Cleared first, so a run that ends early does not leave the solution of the previous one
    // behind.
    lp_solution_.reset();
    if (!wrapper_) {
        BH_LOG(bh::logs::error, unit, "There is not a single SCIP wrapper that is created and initialized.");
        return end(bh::result_status::error);
    }
    if (!lp_model_) lp_model_ = std::make_shared<bh::lp::lp_model>();
    wrapper_->set_scip_params();

    bool loaded = false;
    if (read_bool(params::use_bh_reader)) {
        // An input that cannot be read ends as unknown; the error status is kept for a model that
        // was read but cannot be solved here.
        if (!load_file_data_to_storage() || !lp_storage_) return end(bh::result_status::unknown);
        // A model without objective terms is a feasibility model.
        lp_storage_->prepare_as_model();
        if (!lp_model_->init_from_storage(lp_storage_, true) || lp_model_->is_empty()) {
            BH_LOG(bh::logs::error, unit, "LP model is empty for solving.");
            return end(bh::result_status::error);
        }
        if (lp_storage_->is_infeasible()) {
            BH_LOG(bh::logs::notice, unit,
                   "Model <%s> is infeasible by its input data (contradictory bounds or borders): solving is not "
                   "started.",
                   lp_storage_->get_model_name().c_str());
            // The contradiction is already proved by the data, so unsat is returned without
            // handing anything to SCIP.
            return end(bh::result_status::unsat);
        }
        // The bridge hands SCIP linear objectives only.
        if (lp_storage_->is_objective_quadratic()) {
            BH_LOG(bh::logs::error, unit,
                   "Model <%s> has a quadratic objective: SCIP solves linear objectives here (LINH solves quadratic "
                   "ones). (%d)",
                   lp_storage_->get_model_name().c_str(), 101);
            return end(bh::result_status::error);
        }
        loaded = sc_bh_converter().read_sc_model_from_lp_model(*lp_model_, *wrapper_);
    } else {
        loaded = wrapper_->load_model_from_file(input_lp_file_);
        if (loaded)
            BH_LOG(bh::logs::info, unit, "Loading data from file to SCIP system completed. File = %s",
                   input_lp_file_.c_str());
        lp_model_->assign_from(wrapper_->get_main_lp_model());
        // When SCIP has read the file, the engine storage is the one behind the converted model.
        // Sharing it here gives the statistics and the final report the same source as in the
        // other branch.
        if (lp_model_->get_storage()) {
            lp_storage_ = lp_model_->get_storage();
            lp_storage_->set_file_name(input_lp_file_);
        }
        if (read_bool(params::saving_statistics) && lp_storage_) {
            const bool saved = lp_storage_->save_input_statistics();
            BH_LOG(bh::logs::info, unit, "statistics data : of LP storage has been %s filled in.",
                   saved ? "successfully" : "unsuccessfully");
        }
    }
    if (!loaded) return end(bh::result_status::error);

    bh::events::timer solving;
    solving.start();
    result_status_ = wrapper_->solve();
    solving.stop();

    bh::lp::lp_solution solution;
    // If the conversion fails, the model gets no solution and no solve figures from this run, but
    // the status from solve() stands and the statistics are still saved.
    if (sc_bh_converter().convert_to_lp_solution(*wrapper_, solution)) {
        // The solution must be in the model before the verification below, which is a call on the
        // model and takes no solution argument.
        lp_model_->set_solution(solution, true);
        const solve_results& r = wrapper_->get_results();
        bh::lp::lp_solution_info& info = lp_model_->solution_info();
        info.result_status = result_status_;
        // This is the time from the wrapper's results; the report line further down prints the
        // local timer around solve() instead.
        info.solving_time = r.solving_time;
        info.solve_gap = r.gap;
        info.dual_bound = r.dual_bound;
        info.total_iterations = static_cast<uint64_t>(r.lp_iterations);
    } else {
        BH_LOG(bh::logs::warning, unit, "Failed to get solution from SCIP solver");
    }
    // A solution that fails its own check is no result: the run ends with an error.
    if ((result_status_ == bh::result_status::optimum || result_status_ == bh::result_status::feasible) &&
        solution.get_valid() && !lp_model_->solution_verification(false, verification_tolerance)) {
        BH_LOG(bh::logs::error, unit, "Solution of model <%s> failed its verification: it is not reported. (%d)",
               lp_model_->get_model_name().c_str(), 101);
        // The status is kept in two places and both must change. Marking the local solution
        // invalid then skips the report, the solution file and lp_solution_, which stays null from
        // the reset at the top.
        result_status_ = bh::result_status::error;
        lp_model_->solution_info().result_status = result_status_;
        solution.set_valid(false);
    }
    // Validity decides here, not the status: a valid solution with a status other than optimum or
    // feasible has skipped the verification and is still reported. An objective of plus infinity
    // is left out.
    if (solution.get_valid() && solution.get_x_size() > 0 &&
        solution.get_objective_value() != std::numeric_limits<double>::infinity()) {
        const bh::lp::lp_solution_info& info = lp_model_->get_solution_info();
        const std::string& model_name = lp_storage_ ? lp_storage_->get_model_name() : lp_model_->get_model_name();
        // The gap is stored as a fraction and printed in percent: 0.0125 appears as 1.250000 %.
        BH_LOG(bh::logs::notice, unit,
               "  full solution : has %zd values; model objective value = %.12f {obj_sense=%s}; final gap = %f %%; "
               "dual_bound = %f; total time = %s; total LP iterations = %zd; model name = <%s>",
               solution.get_x_size(), solution.get_objective_value(), lp_model_->get_maximization() ? "max" : "min",
               info.solve_gap * 100.0, info.dual_bound, solving.get_duration_text(),
               static_cast<size_t>(info.total_iterations), model_name.c_str());
        // An empty folder parameter switches the solution file off.
        const std::string folder = read_string(params::write_solution_dir);
        if (!folder.empty())
            lp_model_->save_solution(folder, read_string(params::write_solution_prefix),
                                     read_bool(params::solut_only_non_zeros));
        try {
            // Callers get a copy of the solution held by the model, separate from the model's
            // later changes. If memory runs out the pointer is null, while the status keeps its
            // value.
            lp_solution_ = std::make_shared<bh::lp::lp_solution>(lp_model_->get_solution());
        } catch (const std::bad_alloc&) {
            lp_solution_.reset();
        }
    }
    // Reached with or without a solution, but not from the early exits above, so those runs save
    // no statistics here.
    if (bh::app_services* s = bh::services())
        if (s->app) s->app->save_app_statistics();
    save_scip_statistics();
    return static_cast<int>(result_status_);
}

bool scip_algorithm_impl::save_scip_statistics() {
    if (!read_bool(params::saving_statistics)) return false;
    const std::string name = short_name_;
    if (!lp_model_ || !lp_model_->save_output_statistics(name)) return false;
    BH_LOG(bh::logs::info, unit, "statistics data : for <%s> algorithm has been successfully filled in.",
           name.c_str());
    const std::string folder = read_string(params::statistics_dir);
    // The profiler file is an extra: without a folder or a services bundle it is skipped and the
    // result is still true.
    if (!folder.empty())
        if (bh::app_services* s = bh::services())
            s->profiler.save_to_file(folder, read_string(params::statistics_prefix), name);
    return true;
}

}  // namespace scipa
