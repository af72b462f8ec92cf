#include <gtest/gtest.h>

#include <memory>

#include "framework/timer.h"
#include "glcs_test_support.h"

namespace {

using namespace glcs_test;
using glcs::Lit;

class GlcsLimits : public GlcsFixture {
protected:
    void TearDown() override { bh::events::timer::set_test_clock(nullptr); }
};

TEST_F(GlcsLimits, LocalLimitGivesTimeoutButKeepsTheSolverUsable) {
    // A frozen test clock never spends a limit inside one call: the real
    // clock and a limit of one microsecond.
    auto s = make_solver(72, pigeonhole(9));
    s->set_search_time_limit(1e-6);
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 102);
    EXPECT_TRUE(s->get_timeout_flag());
    EXPECT_TRUE(s->is_okay());
    EXPECT_TRUE(logged("GLCS search aborted after <local search> timeout: ", bh::logs::warning));
    EXPECT_EQ(s->decision_level(), 0);
    // Clauses are still added, and a call allowed to finish answers.
    EXPECT_TRUE(s->add_clause(lits_of({1, 2, 3})));
    s->set_search_time_limit(0.0);
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 20);
    EXPECT_FALSE(s->is_okay());

    auto t = make_solver(3, {{1, 2}, {-1, 3}});
    t->set_search_time_limit(1e-6);
    const auto r = t->solve({}, false, false);
    EXPECT_TRUE(r == bh::result_status::timeout || r == bh::result_status::sat);
    t->set_search_time_limit(0.0);
    EXPECT_EQ(static_cast<int>(t->solve({}, false, false)), 10);
    EXPECT_TRUE(model_satisfies(*t, {{1, 2}, {-1, 3}}));
}

TEST_F(GlcsLimits, GlobalTimerOnlyWhenRunningLimitedAndSpent) {
    int64_t clock = 1'000'000;
    bh::events::timer::set_test_clock(&clock);
    auto s = make_solver(3, {{1, 2}, {-1, 3}});
    // No timer at all: the call runs.
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 10);
    std::shared_ptr<bh::events::timer> g = cap.services().dispatcher.create_timer("global_timer");
    ASSERT_TRUE(g);
    g->start();
    g->limit = 500'000;
    clock += 400'000;
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 10);  // not spent
    EXPECT_TRUE(s->check_global_timer("Adding clauses"));
    clock += 200'000;
    EXPECT_EQ(static_cast<int>(s->solve({to_lit(-3)}, false, false)), 102);
    EXPECT_TRUE(s->get_timeout_flag());
    EXPECT_TRUE(s->is_okay());
    EXPECT_TRUE(logged("GLCS solution aborted after global timeout: 600.000 (ms)", bh::logs::warning));
    // Slot 16 answers false, and so does adding a clause: the clause is
    // still stored and the solver stays usable.
    EXPECT_FALSE(s->check_global_timer("Adding clauses"));
    EXPECT_TRUE(logged("Adding clauses aborted after <global> timeout: 600.000 (ms) {limit = 500.000 (ms)}",
                       bh::logs::warning));
    EXPECT_TRUE(s->is_okay());
    cap.take_messages();
    EXPECT_FALSE(s->add_clause(lits_of({-2, 3})));
    EXPECT_TRUE(logged("Adding clauses aborted after <global> timeout: 600.000 (ms) {limit = 500.000 (ms)}",
                       bh::logs::warning));
    EXPECT_TRUE(s->is_okay());
    EXPECT_EQ(s->clauses.size(), 3u);
    // A unit clause answers by propagation alone.
    EXPECT_TRUE(s->add_unit_clause(to_lit(1)));
    // Stopped: never ends a call (a stopped timer is no limit).
    g->stop();
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 10);
    // Running without a limit: the same.
    g->start();
    g->limit = 0;
    clock += 100'000'000;
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 10);
}

TEST_F(GlcsLimits, TimeBudgetInWholeSeconds) {
    auto s = make_solver(72, pigeonhole(9));
    s->set_budget(0);  // spent at once: one episode, then 0
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 0);
    EXPECT_FALSE(s->get_timeout_flag());
    s->clear_budgets();
    EXPECT_EQ(s->time_budget, -1);
}

}  // namespace
