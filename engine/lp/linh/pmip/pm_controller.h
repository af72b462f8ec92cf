#pragma once
// Front of the parallel MIP: normalises the limits of a run and drives the scheduler.

#include <memory>

#include "lp/linh/pmip/pm_scheduler.h"

namespace bh::vorn::pmip {

class pm_controller {
public:
    pm_controller();
    bool init(const work_desc& limits);
    result_status solve(const std::shared_ptr<lp::lp_model>& model);
    const std::shared_ptr<pm_scheduler>& get_scheduler() const noexcept { return scheduler; }
    // Normalises the limits in place (public for the tests).
    static void verify_limits(work_desc& limits);

private:
    std::shared_ptr<pm_scheduler> scheduler;
};

}  // namespace bh::vorn::pmip
