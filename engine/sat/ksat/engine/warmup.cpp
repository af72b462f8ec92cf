// Warm-up of the phases: decisions and propagation that ignore conflicts
// until every variable has a value, then back to the root.

#include "sat/ksat/engine/ksat_solver.h"

namespace kis {

void ksat_solver::warm_up() {
    profile.start_profiling_data(kis_profile_module::warmup);
    statistics.inc(stat_id::warmups);
    while (unassigned > 0) {
        // Either break still reaches the backtrack below, so an early stop also leaves the solver
        // at the root with the profile closed.
        if (check_terminate(19)) break;
        if (!decide()) break;
        profile.start_profiling_data(kis_profile_module::propagate);
        const uint64_t start = propagated;
        // Ticks restart at zero for each decision because the sums below add the whole value, just
        // as n counts from start.
        ticks = 0;
        // Propagation can lengthen the trail, so its size is read again on each turn; no outcome
        // of the call is examined here.
        while (propagated < trail.size()) {
            propagate_literal_full(nullptr, trail[propagated], propagation_type::warmup);
            ++propagated;
        }
        const uint64_t n = propagated - start;
        statistics.add(stat_id::propagations, n);
        statistics.add(stat_id::search_propagations, n);
        statistics.add(stat_id::ticks, ticks);
        statistics.add(stat_id::search_ticks, ticks);
        statistics.add(stable ? stat_id::stable_propagations : stat_id::focused_propagations, n);
        statistics.add(stable ? stat_id::stable_ticks : stat_id::focused_ticks, ticks);
        profile.stop_profiling_data(kis_profile_module::propagate);
    }
    backtrack_to_level(0);
    profile.stop_profiling_data(kis_profile_module::warmup);
}

}  // namespace kis
