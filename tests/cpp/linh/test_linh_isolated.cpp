// The library calls of the QP road run in a child process: an outcome comes
// back into the instance, an abort ends only the child, and a call that
// spins is ended at the deadline or at a stop, with no child left.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "lp/linh/backend/coin_detail.h"

namespace bh::linhg::coin {
namespace {

// min -x0 - 2 x1 over x0 + x1 <= 4, 0 <= x <= 3: the optimum -7 at (1, 3).
void load_small_lp(ClpSimplex& clp) {
    const int start[] = {0, 1, 2};
    const int index[] = {0, 0};
    const double value[] = {1.0, 1.0};
    const double col_lo[] = {0.0, 0.0}, col_up[] = {3.0, 3.0}, cost[] = {-1.0, -2.0};
    const double row_lo[] = {-COIN_DBL_MAX}, row_up[] = {4.0};
    clp.loadProblem(2, 1, start, index, value, col_lo, col_up, cost, row_lo, row_up);
    clp.setLogLevel(0);
}

bool no_child_left() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0;
}

TEST(LinhIsolated, OutcomesAbortsSpinsAndStops) {
    using ms = std::chrono::milliseconds;
    struct row {
        const char* name;
        std::function<void(ClpSimplex&)> call;
        int deadline_ms;   // 0: none
        int stop_after_ms;  // 0: no stop
        isolated_end end;
        int longest_ms;
    };
    const std::vector<row> rows = {
        {"the outcome comes back", [](ClpSimplex& c) { c.primal(); }, 0, 0, isolated_end::done, 5000},
        {"an abort ends the child", [](ClpSimplex&) { std::abort(); }, 0, 0, isolated_end::failed, 5000},
        {"a spin ends at the deadline", [](ClpSimplex&) { for (volatile bool on = true; on;) {} }, 300, 0,
         isolated_end::deadline, 1500},
        {"a spin ends at a stop", [](ClpSimplex&) { for (volatile bool on = true; on;) {} }, 0, 200,
         isolated_end::stopped, 1500},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ClpSimplex clp;
        load_small_lp(clp);
        child_watch watch;
        const auto t0 = clock_type::now();
        if (r.deadline_ms > 0) {
            watch.deadline.active = true;
            watch.deadline.at = t0 + ms(r.deadline_ms);
        }
        if (r.stop_after_ms > 0) watch.stop = [&] { return clock_type::now() >= t0 + ms(r.stop_after_ms); };
        std::string why;
        EXPECT_EQ(run_in_child(clp, r.call, watch, why), r.end);
        EXPECT_LT(std::chrono::duration_cast<ms>(clock_type::now() - t0).count(), r.longest_ms);
        EXPECT_TRUE(no_child_left());
        if (r.end == isolated_end::done) {
            EXPECT_EQ(clp.status(), 0);
            EXPECT_NEAR(clp.objectiveValue(), -7.0, 1e-9);
            EXPECT_NEAR(clp.primalColumnSolution()[0], 1.0, 1e-9);
            EXPECT_NEAR(clp.primalColumnSolution()[1], 3.0, 1e-9);
            EXPECT_NEAR(clp.primalRowSolution()[0], 4.0, 1e-9);
            EXPECT_NEAR(clp.dualRowSolution()[0], -1.0, 1e-9);
            EXPECT_EQ(clp.getColumnStatus(1), ClpSimplex::atUpperBound);
        } else if (r.end == isolated_end::failed) {
            EXPECT_NE(why.find("signal 6"), std::string::npos) << why;
        }
        // The instance solves on as before the call.
        clp.primal();
        EXPECT_EQ(clp.status(), 0);
        EXPECT_NEAR(clp.objectiveValue(), -7.0, 1e-9);
    }
}

}  // namespace
}  // namespace bh::linhg::coin
