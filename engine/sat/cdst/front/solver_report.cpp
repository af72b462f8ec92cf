/*
 * Logs profiling and checker figures under titled section lines, and stays silent while the solver
 * is being deleted.
 */
#include "sat/cdst/front/solver.h"

#include "framework/log.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/proof/checker.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace {

constexpr auto unit = bh::logs::unit_cdst;

constexpr int32_t bits(main_state s) noexcept { return static_cast<int32_t>(s); }

}  // namespace

// A verbose_level of 0 hides the profiling part and the statistics heading only; an attached
// checker is still asked to print, and it calls back into section() for its own title.
void cd_solver::print_statistics() {
    if (state_ == bits(main_state::DELETING) || !require_valid_or_solving_state()) return;
    if (read_int(params::verbose_level) != 0) {
        if (read_int(params::profile_level) > 0) {
            section("run-time profiling");
            internal_->profiles.print_profile();
        }
        if (internal_->profiles.enabled) internal_->profiles.update_profiles();
        section("statistics");
    }
    if (internal_->checker) internal_->checker->print_stats(*this);
}

void cd_solver::section(const char* title) {
    if (state_ == bits(main_state::DELETING)) return;
    BH_LOG(bh::logs::info, unit, "----- -------------------- [SECTION = %s] ------------------------------",
           title ? title : "");
    // Without internal_ the title is still logged, just not counted.
    if (internal_) ++internal_->sections;
}

}  // namespace cdst
