// Local-search rounds before the search: answers and models stay right, and
// a model the walk finds is confirmed by decisions along its phases.

#include "framework/stop_request.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;

class EngineLocalSearch : public engine_test {};

TEST_F(EngineLocalSearch, RoundsKeepAnswersAndModelsRight) {
    std::mt19937 rng(4242);
    int sat_seen = 0;
    int walk_answers = 0;
    for (int round = 0; round < 60; ++round) {
        const int vars = 12 + round % 9;
        const clause_list cls = random_ksat(rng, vars, static_cast<int>(vars * (3.5 + (round % 4) * 0.5)), 3);
        make_engine();
        add_clauses(cls);
        ASSERT_TRUE(state->limit("localsearch", 3));
        const int res = solve();
        const bool expect = brute_force_sat(vars, cls);
        ASSERT_EQ(res, expect ? 10 : 20) << "round " << round;
        if (res == 10) {
            ++sat_seen;
            for (const clause& c : cls) {
                bool ok = false;
                for (const int l : c) ok = ok || model_true(l);
                ASSERT_TRUE(ok) << "round " << round;
            }
        }
        for (const auto& m : take_messages())
            if (m.rfind("Local search determined formula to be satisfiable: SAT (10)", 0) == 0) ++walk_answers;
    }
    EXPECT_GT(sat_seen, 0);
    EXPECT_GT(walk_answers, 0);
}

// The profile's local-search mark holds through the walks of the local-search
// rounds and through no other walk: the stop hook, asked at every step of a
// walk, reads it there; after the walk it is clear.
TEST_F(EngineLocalSearch, TheLocalSearchMarkHoldsThroughItsWalksAlone) {
    struct seen {
        const cdst::InternalState* state = nullptr;
        int marked = 0, unmarked = 0;
    };
    const auto look = [](void* c) {
        seen& w = *static_cast<seen*>(c);
        ++(w.state->profiles.local_search_mark ? w.marked : w.unmarked);
        return false;
    };
    std::mt19937 rng(7);
    const clause_list cls = random_ksat(rng, 80, 340, 3);
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "local search" : "rephase walk");
        make_engine();
        add_clauses(cls);
        state->init_search_limits();
        bh::stop_request request;
        state->run_stop = &request;
        seen w{state.get()};
        {
            const bh::stop_hook_scope hook(request, look, &w, 0);
            state->in_local_search = local;
            state->walk_round(5000, false);
            state->in_local_search = false;
        }
        state->run_stop = nullptr;
        EXPECT_GT(state->dyn.walk_flips, 0u);
        EXPECT_EQ(local ? w.unmarked : w.marked, 0);
        EXPECT_GT(local ? w.marked : w.unmarked, 0);
        EXPECT_FALSE(state->profiles.local_search_mark);
    }
    // Through a solve: the rounds' walks see it, the search does not.
    make_engine();
    add_clauses(cls);
    ASSERT_TRUE(state->limit("localsearch", 2));
    seen w{state.get()};
    {
        const bh::stop_hook_scope hook(services().run_stop, look, &w, 0);
        const int res = solve();
        EXPECT_TRUE(res == 10 || res == 20) << res;
    }
    EXPECT_GT(w.marked, 0);
    EXPECT_FALSE(state->profiles.local_search_mark);
}

TEST_F(EngineLocalSearch, NoRoundsWithoutTheLimitOrWithWalkOff) {
    make_engine();
    add_clauses({{1, 2}, {-1, 2}, {-2, 3}});
    EXPECT_EQ(solve(), 10);
    for (const auto& m : take_messages()) EXPECT_EQ(m.find("Local search"), std::string::npos) << m;

    set_bool(cdst::params::walk_use, false);
    make_engine();
    add_clauses({{1, 2}, {-1, 2}, {-2, 3}});
    ASSERT_TRUE(state->limit("localsearch", 2));
    EXPECT_EQ(solve(), 10);
    for (const auto& m : take_messages()) EXPECT_EQ(m.find("Local search"), std::string::npos) << m;
}

}  // namespace
