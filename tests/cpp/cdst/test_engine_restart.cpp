// Restarts, trail reuse and the switch between the search modes.

#include <gtest/gtest.h>

#include <random>

#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

class CdstEngineRestart : public engine_test {
protected:
    // An engine over n free variables with `open` decision levels.
    void open_levels(int n, int open) {
        make_engine();
        for (int v = 1; v <= n; ++v) add_clause({v, -v - n});
        state->init_search_limits();
        for (int i = 0; i < open; ++i) ASSERT_EQ(state->decide(), 0);
    }
};

// The conflict code raises the trigger after period * u(k) conflicts of
// stable mode, where u is the reluctant-doubling sequence.
TEST_F(CdstEngineRestart, ReluctantDoublingFollowsTheLubySequence) {
    set_int(P::reluctant_period, 1);
    set_int(P::reluctant_max, 0);
    make_engine();
    state->init_search_limits();
    std::vector<uint64_t> terms;
    for (int i = 0; i < 15; ++i) {
        terms.push_back(state->reluctant_countdown);
        // what analyze_conflict does at each stable conflict
        uint64_t& u = state->reluctant_u;
        uint64_t& v = state->reluctant_v;
        if ((u & (~u + 1)) == v) {
            u += 1;
            v = 1;
        } else {
            v *= 2;
        }
        state->reluctant_countdown = state->reluctant_period * v;
    }
    EXPECT_EQ(terms, (std::vector<uint64_t>{1, 1, 2, 1, 1, 2, 4, 1, 1, 2, 1, 1, 2, 4, 8}));
}

// The search restarts in stable mode exactly when the trigger was raised.
TEST_F(CdstEngineRestart, StableModeRestartsOnTheTriggerOnly) {
    set_bool(P::stabilize_only, true);
    open_levels(6, 4);
    ASSERT_TRUE(state->stable_mode);
    EXPECT_FALSE(state->restart_due());
    state->reluctant_trigger = true;
    EXPECT_TRUE(state->restart_due());
    EXPECT_FALSE(state->reluctant_trigger);
    EXPECT_FALSE(state->restart_due());
    // no mode switch however many conflicts passed
    state->conflicts = 1000000;
    EXPECT_FALSE(state->restart_due());
    EXPECT_TRUE(state->stable_mode);
}

TEST_F(CdstEngineRestart, NoRestartBelowTheAssumptionLevels) {
    set_bool(P::stabilize, false);
    open_levels(8, 0);
    assume(1);
    assume(2);
    state->average(cdst::avg_glue_fast).value = 10.0;
    state->average(cdst::avg_glue_slow).value = 1.0;
    state->conflicts = 100;
    // levels 1 and 2 are the assumptions; two more are needed
    for (int open = 0; open < 4; ++open) {
        EXPECT_EQ(state->restart_due(), open >= 4) << open;
        ASSERT_EQ(state->decide(), 0);
    }
    EXPECT_TRUE(state->restart_due());
    state->restart_reuse_trail = false;
    state->restart_now();
    EXPECT_EQ(state->level(), 2);  // back to the assumption levels, not below
    EXPECT_EQ(state->stats.restarts, 1u);
    EXPECT_EQ(state->next_restart, 100 + 2);
}

// Unstable restarts need conflicts strictly beyond next_restart and fast
// glue at least (margin + 100)% of slow glue; stable_mode is ignored when
// stabilizing is off.
TEST_F(CdstEngineRestart, GlueRestartsNeedTheMarginAndTheInterval) {
    set_bool(P::stabilize, false);
    open_levels(6, 3);
    state->stable_mode = true;  // ignored without stabilizing
    const int64_t at = state->next_restart;
    struct row {
        int64_t conflicts;
        double fast, slow;
        bool due;
    };
    const row rows[] = {{at, 5.0, 1.0, false},  {at + 1, 5.0, 1.0, true}, {at + 1, 1.1, 1.0, true},
                        {at + 1, 1.09, 1.0, false}, {at + 1, 0.0, 0.0, true}};
    for (const row& r : rows) {
        state->conflicts = static_cast<uint64_t>(r.conflicts);
        state->average(cdst::avg_glue_fast).value = r.fast;
        state->average(cdst::avg_glue_slow).value = r.slow;
        EXPECT_EQ(state->restart_due(), r.due) << r.conflicts << " " << r.fast;
    }
}

// Mode phases double by default; a factor of 150 keeps their first length.
// Each switch exchanges the two average sets and prints the mode tags.
TEST_F(CdstEngineRestart, ModeSwitchesExchangeTheAverages) {
    for (const int factor : {200, 150}) {
        SCOPED_TRACE(factor);
        set_int(P::stabilize_factor, factor);
        set_int(P::stabilize_interval, 100);
        set_bool(P::report, true);
        open_levels(6, 3);
        ASSERT_FALSE(state->stable_mode);
        state->average(cdst::avg_glue_slow).value = 7.0;
        take_messages();
        state->conflicts = 99;
        state->restart_due();
        EXPECT_FALSE(state->stable_mode);
        std::vector<int64_t> lengths;
        for (int k = 0; k < 3; ++k) {
            state->conflicts = static_cast<uint64_t>(state->next_mode_switch);
            state->restart_due();
            lengths.push_back(state->mode_switch_increment);
            EXPECT_EQ(state->stable_mode, k % 2 == 0);
        }
        if (factor == 200) EXPECT_EQ(lengths, (std::vector<int64_t>{200, 400, 800}));
        else EXPECT_EQ(lengths, (std::vector<int64_t>{100, 100, 100}));
        EXPECT_EQ(state->dyn.stable_phases, 2u);
        EXPECT_EQ(state->average_exchanges, 3u);
        // stable again: the current set is the one first made current by the switch
        EXPECT_DOUBLE_EQ(state->average(cdst::avg_glue_fast).alpha, 1.0 / 33);
        EXPECT_DOUBLE_EQ(state->averages_saved[cdst::avg_glue_slow].value, 7.0);
        const auto lines = take_messages(bh::logs::info);
        std::string tags;
        for (const auto& l : lines)
            if (l.size() > 2 && l.compare(0, 2, "c ") == 0 && std::string("[]{}").find(l[2]) != std::string::npos)
                tags += l[2];
        EXPECT_EQ(tags, "}[]{}[");
    }
}

// Trail reuse keeps the decision levels whose variables were bumped later
// than the next decision variable.
TEST_F(CdstEngineRestart, TrailReuseKeepsLevelsBumpedLater) {
    open_levels(6, 0);
    // queue order by bump stamps: decisions take the highest stamp first
    ASSERT_EQ(state->decide(), 0);
    ASSERT_EQ(state->decide(), 0);
    ASSERT_EQ(state->decide(), 0);
    const int32_t d1 = cdst::lit_var(state->levels[1].decision);
    const int32_t d2 = cdst::lit_var(state->levels[2].decision);
    const int32_t d3 = cdst::lit_var(state->levels[3].decision);
    const int32_t next = state->pick_decision_variable();
    state->bump_stamps[static_cast<size_t>(d2)] = state->bump_stamps[static_cast<size_t>(next)] - 1;
    EXPECT_GT(state->bump_stamps[static_cast<size_t>(d1)], state->bump_stamps[static_cast<size_t>(next)]);
    (void)d3;
    EXPECT_EQ(state->restart_target_level(), 1);
    EXPECT_EQ(state->dyn.reuses, 1u);
    EXPECT_EQ(state->dyn.reused_levels, 1u);
    state->restart_reuse_trail = false;
    EXPECT_EQ(state->restart_target_level(), 0);
}

// Restarts on a real search leave the answers right: models are checked,
// and both mode settings agree on every formula.
TEST_F(CdstEngineRestart, RestartingSearchesAgree) {
    std::vector<int> answers[2];
    for (const bool stable_only : {false, true}) {
        std::mt19937 rng(5);
        set_bool(P::stabilize_only, stable_only);
        set_int(P::stabilize_interval, 20);
        set_int(P::reluctant_period, 2);
        set_int(P::restart_margin, 0);
        uint64_t restarts = 0;
        for (int round = 0; round < 12; ++round) {
            const int vars = 70;
            make_engine();
            const clause_list cs = random_ksat(rng, vars, static_cast<int>(4.26 * vars), 3);
            add_clauses(cs);
            const int res = solve();
            ASSERT_TRUE(res == 10 || res == 20);
            if (res == 10) {
                EXPECT_TRUE(satisfies(cs, [&](int l) { return model_true(l); }));
            }
            answers[stable_only].push_back(res);
            restarts += state->stats.restarts;
        }
        EXPECT_GT(restarts, 0u);
    }
    EXPECT_EQ(answers[0], answers[1]);
}

}  // namespace
