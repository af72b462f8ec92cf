/*
 * Exercises the local search solver from outside, through run and search, and from inside, by
 * writing varState, bestOBJ and the progress window by hand. Models come from the builder;
 * load_model is asserted first, and init_search runs before a test touches solver state. Move
 * traces and captured log lines show the path a search took, beside the values it reports. The
 * seeded cover models serve to compare two whole runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "local_mip_test_util.h"
#include "support/log_capture.h"

namespace {

using bh::linhg::local_mip_params;
using bh::linhg::local_mip_progress;
using bh::linhg::local_mip_solver;
using bh::linhg::local_mip_status;
using lmt::builder;
using lmt::inf;
using lmt::kind;

// Googletest makes a new fixture object for each test, so limits changed on params in one test do
// not reach the next.
class LocalMipSearch : public bh::testing::log_capture_test {
protected:
    local_mip_params params;
};

TEST_F(LocalMipSearch, FeasibleStartIsRecordedThenLifted) {
    builder b;
    const int x = b.col("x", 0, 5, -1), y = b.col("y", 0, 5);
    b.add_row("r", -inf, 3, {{x, 1}, {y, 1}});
    local_mip_solver s(params);
    ASSERT_TRUE(s.load_model(b.build()));
    std::vector<std::pair<size_t, double>> trace;
    // x starts at 0 and the row leaves 3 - 0 - 0 = 3 of room, hence one traced move with the
    // number 3. The col2idx table turns the builder's column into the solver's own index.
    s.moveTrace = &trace;
    // The start (objective 0) is recorded, the lift moves x to 3; the second
    // pass records -3, which meets the target.
    ASSERT_TRUE(s.search(2823, -3));
    EXPECT_TRUE(s.isBest);
    EXPECT_EQ(s.iterations, 2u);
    EXPECT_EQ(s.solutionsFound, 2u);
    EXPECT_EQ(s.bestOBJ, -3);
    EXPECT_EQ(trace, (std::vector<std::pair<size_t, double>>{{s.varTable.col2idx[x], 3}}));
    EXPECT_TRUE(logged({"LM: global iters = 2, feasible solutions found = 2, steps = 1"}, bh::logs::info));
}

TEST_F(LocalMipSearch, NoFeasibleAssignmentEndsAtTheRelativeTimeout) {
    builder b;
    const int x = b.col("x", 0, 5), y = b.col("y", 0, 5);
    b.add_row("lo", 5, inf, {{x, 1}, {y, 1}});
    b.add_row("hi", -inf, 3, {{x, 1}, {y, 1}});
    // The two rows contradict each other, so only the clock can end the run. The 5 second ceiling
    // checked below lies far under the absolute limit of 60, which tells the two limits apart.
    params.relTimeout = 0.2;
    params.absTimeout = 60;
    std::vector<double> out;
    // 7 is a marker: a run that finds nothing must leave the caller's objective as it was.
    double obj = 7;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(local_mip_solver::run(params, b.build(), out, obj), local_mip_status::time_limit);
    const double e = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(e, 0.2);
    EXPECT_LT(e, 5.0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(obj, 7);
}

TEST_F(LocalMipSearch, RecordNeedsAnObjectiveStepBelowTheBest) {
    builder b;
    const int x = b.col("x", 0, 200, 1, kind::continuous);
    b.add_row("r", -inf, 300, {{x, 1}});
    local_mip_solver s(params);
    ASSERT_TRUE(s.load_model(b.build()));
    s.init_search(1);
    s.varState[0].nowValue = 100;
    s.init_state();
    s.record_solution();
    s.isFoundFeasible = true;
    // Entry 0 of conState is the objective held as a row: a record at 100 sets its right side to
    // 100 - 0.0001 = 99.9999.
    EXPECT_DOUBLE_EQ(s.conState[0].RHS, 100 - 1e-4);
    // apply_move takes a step, not a new value. 99.99995 is still above 99.9999 and does not
    // count; the next step reaches 99.9998, which does.
    s.apply_move(0, 99.99995 - 100);
    EXPECT_FALSE(s.improves_best());
    s.apply_move(0, 99.9998 - 99.99995);
    EXPECT_TRUE(s.improves_best());
}

TEST_F(LocalMipSearch, ProgressWindow) {
    local_mip_progress p;
    p.speedLb = 0.05;
    // The first point (the start) is dropped with its speed.
    p.add_point(0, 0.5);
    p.add_point(100, 1.0);
    EXPECT_EQ(p.points.size(), 1u);
    EXPECT_EQ(p.speedSum, 0);
    // Speed is the gain in percent per second: 100 * (100 - 90) / 100 over 3.0 - 1.0 = 2 seconds
    // gives 5.
    p.add_point(90, 3.0);
    EXPECT_DOUBLE_EQ(p.avgSpeed, 5.0);
    // A point in the same microsecond as the newest is ignored.
    p.add_point(80, 3.0);
    EXPECT_EQ(p.points.size(), 2u);
    EXPECT_DOUBLE_EQ(p.avgSpeed, 5.0);
    // Ten points: nine speeds averaged; an eleventh drops the oldest speed.
    local_mip_progress q;
    q.add_point(1000, 0);
    double obj = 100, t = 1;
    q.add_point(obj, t);
    std::vector<double> speeds;
    for (int i = 0; i < 10; ++i) {
        const double next = obj - (i + 1);
        speeds.push_back(100.0 * (obj - next) / obj / 1.0);
        obj = next;
        t += 1;
        q.add_point(obj, t);
        // The size is 10 after i = 8 and again after i = 9, so the average is checked when the
        // window first fills and once more after it slides.
        if (q.points.size() == 10) {
            double sum = 0;
            for (size_t k = speeds.size() - 9; k < speeds.size(); ++k) sum += speeds[k];
            EXPECT_NEAR(q.avgSpeed, sum / 9, 1e-12);
        }
    }
    EXPECT_EQ(q.points.size(), 10u);
    double sum = 0;
    for (size_t k = speeds.size() - 9; k < speeds.size(); ++k) sum += speeds[k];
    EXPECT_NEAR(q.speedSum, sum, 1e-9);
}

TEST_F(LocalMipSearch, FinalCheckAndReportedValues) {
    builder b;
    const int x = b.col("x", -5, 5, 1), y = b.col("y", 0, 5, 1);
    b.add_row("r", -inf, 3, {{x, 1}, {y, 1}});
    local_mip_solver s(params);
    ASSERT_TRUE(s.load_model(b.build()));
    s.init_search(1);
    // 3 + 2 = 5 agrees with bestOBJ but breaks the row's limit of 3, so the row check alone must
    // refuse it.
    s.varState[s.varTable.col2idx[x]].bestValue = 3;
    s.varState[s.varTable.col2idx[y]].bestValue = 2;
    s.bestOBJ = 5;
    take_messages();
    EXPECT_FALSE(s.verify_solution());
    EXPECT_TRUE(logged({"LM: lhs = 5.000000;  rhs = 3.000000"}, bh::logs::info));
    s.varState[s.varTable.col2idx[y]].bestValue = 0;
    s.bestOBJ = 3;
    EXPECT_TRUE(s.verify_solution());
    // The row still holds here; the values add up to 3, and being 0.01 away from bestOBJ is enough
    // to fail.
    s.bestOBJ = 3.01;
    EXPECT_FALSE(s.verify_solution());
    // A negative zero is written as 0.
    s.varState[s.varTable.col2idx[x]].bestValue = -0.0;
    s.bestOBJ = 0;
    std::vector<double> out;
    s.report_solution(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(std::signbit(out[0]));
    EXPECT_TRUE(logged({"LM: local MIP search found feasible solution: "}, bh::logs::info));
}

// A seeded set-cover model: every row covered by at least one chosen column.
builder set_cover(uint32_t seed, int rows, int cols) {
    bh::random_generator_impl g(seed);
    builder b;
    for (int j = 0; j < cols; ++j) b.col("s" + std::to_string(j), 0, 1, 1 + static_cast<double>(g.index_below(9)));
    for (int i = 0; i < rows; ++i) {
        std::vector<std::pair<int, double>> t;
        for (int j = 0; j < cols; ++j)
            if (g.index_below(10) < 2) t.push_back({j, 1});
        // An empty row would demand 0 >= 1. With one column in it the model stays solvable, since
        // choosing all columns covers each row.
        if (t.empty()) t.push_back({static_cast<int>(g.index_below(static_cast<uint64_t>(cols))), 1});
        b.add_row("e" + std::to_string(i), 1, inf, t);
    }
    return b;
}

TEST_F(LocalMipSearch, SeededRunsReplayTheSameMoves) {
    const auto lp = set_cover(11, 60, 40).build();
    params.relTimeout = 5;
    params.absTimeout = 30;
    params.speedLb = 0;
    // A probe run gives a target the search reaches.
    double target;
    {
        local_mip_params quick = params;
        quick.relTimeout = 0.1;
        local_mip_solver probe(quick);
        ASSERT_TRUE(probe.load_model(lp));
        // No objective lies below -inf, so the probe runs until its limits stop it.
        ASSERT_TRUE(probe.search(2823, -inf));
        target = probe.best_objective();
    }
    std::vector<std::pair<size_t, double>> trace[2];
    std::vector<double> x[2];
    size_t steps[2];
    for (int r = 0; r < 2; ++r) {
        local_mip_solver s(params);
        ASSERT_TRUE(s.load_model(lp));
        s.moveTrace = &trace[r];
        // Both runs end at the target rather than at the clock, which keeps the number of moves
        // independent of machine load.
        ASSERT_TRUE(s.search(2823, target));
        EXPECT_TRUE(s.isBest);
        s.report_solution(x[r]);
        steps[r] = s.curStep;
        EXPECT_TRUE(lmt::satisfies(lp, x[r], 1e-6));
    }
    // Two empty traces would also compare equal, so a minimum length is asked for first.
    EXPECT_GT(trace[0].size(), 10u);
    EXPECT_EQ(trace[0], trace[1]);
    EXPECT_EQ(x[0], x[1]);
    EXPECT_EQ(steps[0], steps[1]);
}

}  // namespace
