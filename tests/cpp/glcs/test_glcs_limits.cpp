#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>

#include "framework/timer.h"
#include "glcs_test_support.h"
#include "support/limited_child.h"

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
    // Ended before the search: nothing else of the solver changes.
    EXPECT_FALSE(s->get_timeout_flag());
    EXPECT_TRUE(s->is_okay());
    EXPECT_EQ(s->get_solve_count(), 2u);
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

// A solver whose clock moves on by `step` at every reduction.
class clock_solver : public glcs::gs_solver {
public:
    clock_solver(int64_t& clock, int64_t step) : gs_solver("clock"), clock_(clock), step_(step) {}
    bool keep_reduce_interval() override {
        clock_ += step_;
        return false;
    }

private:
    int64_t& clock_;
    int64_t step_;
};

TEST_F(GlcsLimits, BothLimitsSpentInAnEpisode) {
    // The clock jumps past both limits at the first reduction: the search
    // names the global one, and the call still records its duration.
    int64_t clock = 1'000'000;
    bh::events::timer::set_test_clock(&clock);
    std::shared_ptr<bh::events::timer> g = cap.services().dispatcher.create_timer("global_timer");
    ASSERT_TRUE(g);
    g->start();
    g->limit = 5'000'000;
    auto s = std::make_shared<clock_solver>(clock, 7'000'000);
    s->init_parameters();
    s->first_reduce_db = s->reduce_interval = 50;
    s->set_search_time_limit(2.0);
    for (int i = 0; i < 9 * 8; ++i) s->new_var(true, true);
    for (const auto& c : pigeonhole(9)) s->add_clause(lits_of(c));
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 102);
    EXPECT_TRUE(logged("GLCS search aborted after <global> timeout: 7.000 (sec) {limit = 5.000 (sec)}",
                       bh::logs::warning));
    EXPECT_FALSE(logged("<local search>"));
    EXPECT_TRUE(s->get_timeout_flag());
    EXPECT_DOUBLE_EQ(s->last_solve_seconds, 7.0);
}

TEST_F(GlcsLimits, TimeBudgetInWholeSeconds) {
    auto s = make_solver(72, pigeonhole(9));
    s->set_budget(0);  // spent at once: one episode, then 0
    EXPECT_EQ(static_cast<int>(s->solve({}, false, false)), 0);
    EXPECT_FALSE(s->get_timeout_flag());
    s->clear_budgets();
    EXPECT_EQ(s->time_budget, -1);
}

// Other processes holding the machine's memory for a moment once made every
// new solver refuse its first arena block, and a small formula answered 101.
// Less address space left than the memory check keeps free stands for that.
TEST_F(GlcsLimits, NewSolverStartsWithLittleMemoryLeft) {
    const int failed = bh::testing::in_child([] {
        struct rlimit lim {};
        ::getrlimit(RLIMIT_AS, &lim);
        lim.rlim_cur = static_cast<rlim_t>(bh::testing::statm_bytes(0) + (uint64_t{32} << 20));
        if (::setrlimit(RLIMIT_AS, &lim) != 0) return 64;
        auto s = make_solver(3, {{1, 2}, {-1, 3}, {-2, -3}});
        int bits = 0;
        if (s->is_failed()) bits |= 1;
        if (s->arena.cap != 1114192u) bits |= 2;
        if (s->solve({}, false, false) != bh::result_status::sat) bits |= 4;
        if (!model_satisfies(*s, {{1, 2}, {-1, 3}, {-2, -3}})) bits |= 8;
        return bits;
    });
    EXPECT_EQ(failed, 0);
}

}  // namespace
