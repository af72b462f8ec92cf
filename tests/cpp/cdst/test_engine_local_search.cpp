// Local-search rounds before the search: answers and models stay right, and
// a model the walk finds is confirmed by decisions along its phases.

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
