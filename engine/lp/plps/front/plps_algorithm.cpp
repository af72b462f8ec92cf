/*
 * Presolves the LP store handed to the algorithm and keeps the reduced model as the result.
 * app_main first checks the store, then converts it to an lp_model, checks that model's numbers
 * against the wrapper's limits, and only then loads it into the wrapper and runs the presolve.
 * lp_model_ holds the input model up to that point and the reduced one after a successful run.
 * Every return of app_main goes through one lambda, so the stored status and the returned code
 * agree.
 */
#include "lp/plps/front/plps_algorithm.h"

#include <new>
#include <string>

#include "framework/log.h"
#include "lp/plps/front/plps_params.h"

namespace ppl {

namespace {
constexpr auto unit = bh::logs::unit_plps;
}  // namespace

bool plps_algorithm::is_enabled() { return read_bool(params::algorithm_enable); }

plps_algorithm_impl::plps_algorithm_impl() { short_name_ = "PLPS"; }

plps_algorithm_impl::~plps_algorithm_impl() = default;

const char* plps_algorithm_impl::get_name() const { return "Parallel Linear Pre-Solver"; }
const char* plps_algorithm_impl::get_version() const { return "3.0.0"; }
const char* plps_algorithm_impl::get_notice() const {
    return "LP/MIP presolve of the tesmire optimisation engine over CLP's presolve.";
}

void plps_algorithm_impl::register_params(bh::store::i_param_manager& manager) { ppl::register_params(manager); }

bool plps_algorithm_impl::init_memory() { return algorithm_general::init_memory(); }

bool plps_algorithm_impl::init() { return algorithm_general::init(); }

// lp_model_ is not reset here, so get_lp_model still hands out the last model after a release.
void plps_algorithm_impl::release() {
    wrapper_.release_builder();
    algorithm_general::release();
}

int plps_algorithm_impl::app_main() {
    result_status_ = bh::result_status::unknown;
    auto end = [&](bh::result_status status) {
        result_status_ = status;
        return static_cast<int>(status);
    };
    // Dropped before the first check, so a refused run does not leave the solution of an earlier
    // one behind.
    lp_solution_.reset();
    if (!lp_storage_) {
        if (input_lp_file_.empty())
            BH_LOG(bh::logs::error, unit, "PLPS presolves an LP store and none was given. (%d)", 101);
        else
            BH_LOG(bh::logs::error, unit,
                   "PLPS presolves an LP store and none was given: it reads no model file, <%s> is not read. (%d)",
                   input_lp_file_.c_str(), 101);
        return end(bh::result_status::error);
    }
    // The call may hand back a different store; all checks and the conversion below use the one it
    // returns.
    lp_storage_ = bh::lp::storage_with_cells(lp_storage_);
    // A store without objective terms is a feasibility model.
    lp_storage_->prepare_as_model();
    if (!lp_storage_->check_numeric_data()) {
        BH_LOG(bh::logs::error, unit, "Model <%s> holds numbers that cannot be solved: presolve is not started. (%d)",
               lp_storage_->get_model_name().c_str(), 101);
        return end(bh::result_status::error);
    }
    if (lp_storage_->is_objective_quadratic()) {
        BH_LOG(bh::logs::error, unit,
               "Model <%s> has a quadratic objective: PLPS presolves linear objectives. (%d)",
               lp_storage_->get_model_name().c_str(), 101);
        return end(bh::result_status::error);
    }
    // The presolve takes a semi-continuous column between its bounds: a model
    // whose column may be 0 outside them would lose points.
    if (const size_t j = lp_storage_->find_semi_column(true); j < lp_storage_->get_col_count()) {
        // An index at or past the column count means no such column was found, so j is valid here.
        // For example, a column that may be 0 or lie in [2, 5] is refused, because the presolve
        // would see only [2, 5] and lose the point 0.
        const bh::lp::column_info& c = lp_storage_->get_col_info(j);
        BH_LOG(bh::logs::error, unit,
               "Model <%s> has a %s column <%s> (index %zu) whose bounds leave out 0: PLPS presolves such a column "
               "between its bounds. (%d)",
               lp_storage_->get_model_name().c_str(), c.is_semi() ? "semi-continuous" : "semi-integer",
               c.get_name().c_str(), j, 101);
        return end(bh::result_status::error);
    }
    lp_model_.reset();
    // A failed allocation becomes a null pointer, which ends the run below with the status unknown
    // instead of letting the exception out.
    try {
        lp_model_ = std::make_shared<bh::lp::lp_model>();
    } catch (const std::bad_alloc&) {
        lp_model_.reset();
    }
    if (!lp_model_) {
        BH_LOG(bh::logs::error, unit, "Unable to create empty LP model for %s algorithm!", short_name_.c_str());
        return end(bh::result_status::unknown);
    }
    if (!lp_model_->init_from_storage(lp_storage_, true)) {
        BH_LOG(bh::logs::error, unit, "Input LP model is empty.");
        return end(bh::result_status::unknown);
    }
    // The returned text names what is too large, and an empty text means that the model passed.
    // The next check works the same way against presolve_reach.
    if (const std::string what = beyond_infinity(*lp_model_, wrapper_.get_infinity()); !what.empty()) {
        BH_LOG(bh::logs::error, unit, "Model <%s> holds numbers that cannot be solved: %s reaches the infinity (%g). (%d)",
               lp_storage_->get_model_name().c_str(), what.c_str(), wrapper_.get_infinity(), 101);
        return end(bh::result_status::error);
    }
    if (const std::string what = beyond_presolve_reach(*lp_model_, wrapper_.get_infinity()); !what.empty()) {
        BH_LOG(bh::logs::error, unit, "Model <%s> holds numbers the presolve cannot take: %s reaches %g. (%d)",
               lp_storage_->get_model_name().c_str(), what.c_str(), presolve_reach, 101);
        return end(bh::result_status::error);
    }
    // Comes after the number checks, so a model with unusable numbers ends as error even if its
    // bounds also contradict each other. With usable numbers, a lower bound of 5 over an upper
    // bound of 3 is answered here without a presolve.
    if (lp_storage_->is_infeasible()) {
        BH_LOG(bh::logs::notice, unit,
               "Model <%s> is infeasible by its input data (contradictory bounds or borders): solving is not started.",
               lp_storage_->get_model_name().c_str());
        return end(bh::result_status::infeasible);
    }
    // run_presolver takes no model argument and works on what was loaded here, so a failed load
    // has to end the run.
    if (!wrapper_.load_from_lp_model(lp_model_)) return end(bh::result_status::unknown);
    std::shared_ptr<bh::lp::lp_model> presolved = wrapper_.run_presolver();
    if (!presolved) {
        // A presolve that proved infeasibility or unboundedness answers it,
        // one stopped before its first cycle the time limit; one that found
        // the model infeasible or unbounded without telling which answers
        // nothing (0).
        const bh::result_status verdict = wrapper_.get_presolve_verdict();
        // Tested before the verdict is used: the next line turns an unknown verdict into error,
        // which would be wrong for a presolve that ended undecided.
        if (wrapper_.presolve_undecided()) return end(bh::result_status::unknown);
        return end(verdict == bh::result_status::unknown ? bh::result_status::error : verdict);
    }
    // From here on lp_model_ is the reduced model, and this object's reference to the input model
    // is gone.
    lp_model_ = std::move(presolved);
    if (!lp_model_) {
        BH_LOG(bh::logs::error, unit, "Optimized LP model or LP solution is empty.");
        return end(bh::result_status::error);
    }
    // The presolved model holds no solution: the manager's copy of it is empty.
    try {
        // If this copy cannot be allocated, lp_solution_ stays null and the run still ends as
        // feasible, so readers have to test the pointer.
        lp_solution_ = std::make_shared<bh::lp::lp_solution>(lp_model_->get_solution());
    } catch (const std::bad_alloc&) {
        lp_solution_.reset();
    }
    // Feasible here says that a reduced model is available, not that a feasible point was found.
    return end(bh::result_status::feasible);
}

}  // namespace ppl
