/*
 * Brings the limits of a run into their ranges and hands them to a scheduler, which is replaced by
 * a fresh one when it already holds a model or workers. init comes before solve, since the workers
 * that solve creates are counted from the limits init stored. solve passes the model on and
 * returns the scheduler's status.
 */
#include "lp/linh/pmip/pm_controller.h"

#include <new>
#include <thread>

#include "framework/log.h"

namespace bh::vorn::pmip {

namespace {
constexpr auto unit = logs::unit_vorn;
}

// Running out of memory leaves the pointer empty instead of throwing; init and solve both test for
// that.
pm_controller::pm_controller() {
    try {
        scheduler = std::make_shared<pm_scheduler>();
    } catch (const std::bad_alloc&) {
        scheduler.reset();
    }
}

void pm_controller::verify_limits(work_desc& w) {
    if (w.thread_count == 0) {
        w.thread_count = std::thread::hardware_concurrency();
        BH_LOG(logs::info, unit, "Number of MIP threads (PMIP controller) will be set to %d (due to automatic mode)",
               static_cast<int>(w.thread_count));
    }
    // hardware_concurrency may return 0, so the automatic count passes through this range too: 0
    // or 1 becomes 2, one root worker and one node worker, and 300 becomes 256.
    if (w.thread_count < 2) {
        BH_LOG(logs::info, unit, "Number of MIP threads (currently %d) will be set to %d (it is minimum)",
               static_cast<int>(w.thread_count), 2);
        w.thread_count = 2;
    } else if (w.thread_count > 256) {
        BH_LOG(logs::info, unit, "Number of MIP threads (currently %d) will be set to %d (it is maximum)",
               static_cast<int>(w.thread_count), 256);
        w.thread_count = 256;
    }
    if (w.time_limit < 1.0) {
        BH_LOG(logs::info, unit, "Node time limit (currently %.3f) cannot be less than 1 sec.", w.time_limit);
        w.time_limit = 1.0;
    }
    if (w.node_limit < 3) {
        BH_LOG(logs::info, unit, "Node limit (currently %zd) cannot be less than %zd.", static_cast<size_t>(w.node_limit),
               static_cast<size_t>(3));
        w.node_limit = 3;
    }
    if (w.iteration_limit < 5) w.iteration_limit = 5;
    if (w.total_iteration_limit < 5) w.total_iteration_limit = 5;
    if (w.gap_threshold < 0.0) w.gap_threshold = 0.0;
    else if (w.gap_threshold > 1.0) w.gap_threshold = 1.0;
    BH_LOG(logs::info, unit, "  gap threshold : %.6f (%e) for PMIP; mip_rel_gap = %g; mip_abs_gap = %g", w.gap_threshold,
           w.gap_threshold, w.mip_rel_gap, w.mip_abs_gap);
}

bool pm_controller::init(const work_desc& limits) {
    if (!scheduler) {
        BH_LOG(logs::error, unit, "Error in creation of <%s>!", "PMIP scheduler");
        return false;
    }
    if (scheduler->model || !scheduler->workers.empty()) {
        // A scheduler keeps its workers, nodes and verdicts of a solve: the
        // next solve (the model as given after its presolved model, or the
        // next run) gets a fresh one with the same settings.
        std::shared_ptr<pm_scheduler> fresh;
        try {
            fresh = std::make_shared<pm_scheduler>();
        } catch (const std::bad_alloc&) {
            BH_LOG(logs::error, unit, "Error in creation of <%s>!", "PMIP scheduler");
            return false;
        }
        // The fresh scheduler takes over these three settings and nothing else. A caller that
        // copied the pointer from get_scheduler still holds the old one and has to ask again.
        fresh->factory = scheduler->factory;
        fresh->grace_seconds = scheduler->grace_seconds;
        fresh->time_reserve = scheduler->time_reserve;
        scheduler = std::move(fresh);
    }
    // The caller's limits stay as given; the ranges are applied to a copy.
    work_desc copy = limits;
    verify_limits(copy);
    scheduler->init(copy);
    return true;
}

result_status pm_controller::solve(const std::shared_ptr<lp::lp_model>& model) {
    if (!scheduler) return result_status::unknown;
    scheduler->set_model(model);
    scheduler->create_workers();
    return scheduler->solve();
}

}  // namespace bh::vorn::pmip
