/*
 * Runs two heuristics for a hosting MIP search and hands it at most one solution per comparison.
 * The two run methods write their results into the shared slots; compare_heuristic_solutions
 * reads, submits and empties them, so it belongs after the runs of a pass. The switches that
 * enable each heuristic are read only in the comparison, so the caller decides what runs. The
 * counters are not reset here, so the repeat limit spans all passes of one driver.
 */
#include "lp/linh/localmip/local_mip_driver.h"

#include <cmath>
#include <limits>

#include "base/message_ring.h"
#include "framework/timer.h"

namespace bh::linhg {

local_mip_params local_mip_driver::make_params(const heuristic_driver_options& options) {
    local_mip_params p;
    p.feasTol = options.mip_feasibility_tolerance;
    p.relTimeout = options.local_mip_rel_timeout;
    p.absTimeout = options.local_mip_abs_timeout;
    p.speedLb = options.local_mip_speed_lb;
    return p;
}

void local_mip_driver::run_feasibility_jump() {
    ++feasibility_jump_count_;
    host_.dev_info(format_message_cstr("Feasibilty Jump : starting <%zd> heuristics", feasibility_jump_count_));
    host_.start_clock(heuristic_clock::feasibility_jump);
    const int64_t started = events::timer::now();
    const feasibility_jump_verdict verdict = host_.feasibility_jump(slots_.fj_sol, slots_.fj_obj_value);
    // The difference is signed, so the log line below can turn a negative one into 0 instead of
    // casting it to a huge unsigned duration.
    const int64_t elapsed = events::timer::now() - started;
    host_.dev_info(format_message_cstr("Feasibilty Jump : execution time = %s",
                                       format_duration(static_cast<uint64_t>(elapsed > 0 ? elapsed : 0))));
    host_.stop_clock(heuristic_clock::feasibility_jump);
    // A status the search has already set is kept; only an unset one may turn infeasible here.
    if (verdict == feasibility_jump_verdict::infeasible && host_.model_status_not_set()) host_.end_run_infeasible();
}

void local_mip_driver::run_local_mip() {
    const heuristic_driver_options options = host_.driver_options();
    // With a repeat of 1 the first call sees 1 - 0 = 1 and runs, the second sees 1 - 1 = 0 and
    // returns. The signed cast lets the difference go below zero instead of wrapping.
    if (options.local_mip_repeat - static_cast<int64_t>(local_mip_count_) <= 0) return;
    // Counted before the problem is filled, so a failed load uses up one run as well.
    ++local_mip_count_;
    host_.set_output_flag();
    host_.dev_info(format_message_cstr("Starting local MIP heuristics <%zd>", local_mip_count_));
    host_.start_clock(heuristic_clock::local_mip);
    local_mip_lp lp;
    // Starting from load_error makes a failing fill_problem end in the same warning as a load the
    // solver rejects.
    local_mip_status status = local_mip_status::load_error;
    if (host_.fill_problem(lp))
        status = local_mip_solver::run(make_params(options), lp, slots_.lm_sol, slots_.lm_obj_value,
                                       host_.search_log());
    host_.stop_clock(heuristic_clock::local_mip);
    if (status == local_mip_status::load_error) host_.dev_warning("Failed to load model for localMIP");
    else if (status == local_mip_status::time_limit) host_.dev_info("Time limit reached for localMIP");
}

void local_mip_driver::compare_heuristic_solutions() {
    const heuristic_driver_options options = host_.driver_options();
    std::vector<double>& fj = slots_.fj_sol;
    std::vector<double>& lm = slots_.lm_sol;
    const double FJ = slots_.fj_obj_value;
    const double LM = slots_.lm_obj_value;
    if (options.run_local_mip && options.run_feasibility_jump) {
        const double tolerance = 100.0 * std::fabs(LM - FJ) / std::fabs(FJ > LM ? FJ : LM);
        if (lm.size() != fj.size())
            host_.user_info(
                format_message_cstr("Different solution sizes lm_sol.size = %zu, fj_sol.size = %zu", lm.size(), fj.size()));
        if (!fj.empty() && lm.size() == fj.size()) {
            double sfj = 0.0, slm = 0.0, sd = 0.0;
            for (size_t j = 0; j < fj.size(); ++j) {
                sfj += fj[j] * fj[j];
                slm += lm[j] * lm[j];
                sd += (fj[j] - lm[j]) * (fj[j] - lm[j]);
            }
            const double larger = slm > sfj ? slm : sfj;
            const double rel_norm =
                larger == 0.0 ? std::numeric_limits<double>::quiet_NaN() : 100.0 * std::sqrt(sd) / larger;
            // The lower value wins and a tie goes to the local MIP solution.
            if (LM > FJ) {
                host_.user_info(format_message_cstr(
                    "FJ found better solution fj_obj_value = %f, lm_obj_value = %f, tolerance = %f %%, rel_norm = %f %%",
                    FJ, LM, tolerance, rel_norm));
                host_.submit_solution(fj);
            } else {
                host_.user_info(format_message_cstr(
                    "LM found better solution fj_obj_value = %f, lm_obj_value = %f, tolerance = %f %%, rel_norm = %f %%",
                    FJ, LM, tolerance, rel_norm));
                host_.submit_solution(lm);
            }
        } else if (fj.empty() != lm.empty()) {
            // Exactly one slot is full here. Two full slots of different length submit nothing.
            host_.submit_solution(fj.empty() ? lm : fj);
        }
    } else if (options.run_local_mip) {
        if (!lm.empty()) host_.submit_solution(lm);
    } else if (options.run_feasibility_jump) {
        if (!fj.empty()) host_.submit_solution(fj);
    }
    // A jump that finds nothing leaves its slot untouched, so without this a later pass would
    // submit the old vector again.
    fj.clear();
    lm.clear();
}

}  // namespace bh::linhg
