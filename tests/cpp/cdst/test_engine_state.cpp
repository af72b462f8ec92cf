/*
 * Drives the engine's internal state and external layer directly and checks growth, scoring,
 * freezing, averages, profiling and progress output. make_engine builds a new state and a new
 * external layer on top of it, so clauses given to ext can be read back in state's fields. Options
 * are process-wide services rather than engine fields, which is why a test that changes one
 * usually builds its engine afterwards. solve returns 10 for satisfiable and 0 when a limit stops
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sat/cdst/engine/profile.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

class CdstEngineState : public engine_test {};

// Holding n variables takes n + 1 slots, as the tables are indexed by variable number. In steps of
// one, a full table grows to 1.4 times its size rounded down, or to n + 1 if that is larger: 2 *
// 1.4 gives 2, so n = 2 takes 3, while 5 becomes 7, 7 becomes 9 and 30 becomes 42.
TEST_F(CdstEngineState, CapacityGrowsByFactorOnePointFour) {
    make_engine();
    std::vector<uint64_t> capacities;
    for (int32_t n = 1; n <= 31; ++n) {
        const uint64_t before = state->vars_capacity;
        state->init_vars(n);
        if (state->vars_capacity != before) capacities.push_back(state->vars_capacity);
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{2, 3, 4, 5, 7, 9, 12, 16, 22, 30, 42}));
    EXPECT_EQ(state->max_var, 31);
    EXPECT_EQ(state->vars_total, 31);
    EXPECT_EQ(state->vars_unused, 31);

    make_engine();
    // A new state takes exactly the 1000 + 1 slots it needs, with no spare room.
    state->init_vars(1000);
    EXPECT_EQ(state->vars_capacity, 1001u);
    make_engine();
    state->init_vars(9);
    ASSERT_EQ(state->vars_capacity, 10u);
    state->init_vars(100);
    EXPECT_EQ(state->vars_capacity, 108u);
    state->init_vars(50);  // not above max_var: nothing changes
    EXPECT_EQ(state->max_var, 100);
    EXPECT_EQ(state->vars_total, 100);
}

TEST_F(CdstEngineState, ValuesStayAddressableAcrossGrowth) {
    make_engine();
    ext->add(1);
    ext->add(0);
    ext->add(-2);
    ext->add(0);
    // The units 1 and -2 hold their values as soon as the closing 0 is added, without a solve.
    // Growing afterwards must carry them over for both signs of a literal and leave the new
    // variables at 0.
    ext->init_vars(500);
    EXPECT_EQ(state->val(1), 1);
    EXPECT_EQ(state->val(-1), -1);
    EXPECT_EQ(state->val(-2), 1);
    EXPECT_EQ(state->val(2), -1);
    EXPECT_EQ(state->val(499), 0);
    EXPECT_EQ(ext->fixed(-2), 1);
    EXPECT_EQ(ext->fixed(3), 0);
}

TEST_F(CdstEngineState, InitialPhaseFollowsThePhaseOption) {
    make_engine();
    state->init_vars(3);
    EXPECT_EQ(state->saved_phases[1], 1);
    // The first engine has already given its variables phase 1, so the changed option is checked
    // on a new one.
    set_bool(P::phase_use, false);
    make_engine();
    state->init_vars(3);
    EXPECT_EQ(state->saved_phases[3], -1);
    EXPECT_EQ(state->var_flags[2].candidates, cdst::flags::new_candidates);
}

TEST_F(CdstEngineState, HeapOrdersByScoreThenSmallerVariable) {
    make_engine();
    state->init_vars(6);
    for (const auto& [v, s] : {std::pair{4, 2.0}, std::pair{2, 2.0}, std::pair{6, 3.0}}) {
        // The score is written before update_up, which moves v by its new value. Ties go to the
        // smaller number: 2 comes before 4 at score 2.0, and 1, 3, 5 follow at their equal
        // starting score.
        state->scores[static_cast<size_t>(v)] = s;  // one score at a time, as bumping does
        state->score_heap.update_up(v);
    }
    std::vector<int> order;
    while (!state->score_heap.empty()) order.push_back(state->score_heap.pop_top());
    EXPECT_EQ(order, (std::vector<int>{6, 2, 4, 1, 3, 5}));
}

// The argument is multiplied by the base 2 logarithm of irredundant clauses per active variable.
// Ratio 2 changes nothing because log2(2) is 1, and an engine without variables also leaves 100 as
// it is.
TEST_F(CdstEngineState, ScaleUsesTheClauseVariableRatio) {
    make_engine();
    EXPECT_EQ(state->scale(0.5), 1);  // never below 1
    EXPECT_EQ(state->scale(100), 100);
    state->vars_active = 10;
    state->irredundant_current = 20;
    EXPECT_EQ(state->scale(100), 100);  // ratio 2: unchanged
    state->irredundant_current = 80;
    EXPECT_EQ(state->scale(100), 300);  // log2(8) = 3
}

// Adding 5 first maps 1 to 5 onto themselves, but a variable becomes active when a literal of it
// is internalized. Freezing is counted in both layers, so two freezes need two melts.
TEST_F(CdstEngineState, ExternalLayerMapsAndFreezes) {
    make_engine();
    ext->add(5);
    ext->add(1);
    ext->add(0);
    EXPECT_EQ(ext->max_var, 5);
    for (int v = 1; v <= 5; ++v) EXPECT_EQ(ext->ext_to_int[static_cast<size_t>(v)], v);
    EXPECT_EQ(ext->internalize(-3), -3);
    EXPECT_EQ(ext->internalize(0), 0);
    EXPECT_EQ(state->vars_active, 3);  // 5 and 1 by add, 3 by internalize
    ext->freeze(2);
    ext->freeze(2);
    ext->melt(2);
    EXPECT_EQ(ext->frozen_counts[2], 1);
    EXPECT_EQ(state->frozen_counts[2], 1);
    ext->melt(4);  // never frozen: stays 0
    EXPECT_EQ(state->frozen_counts[4], 0);
}

// The unit -3 is a root value. The other clause still needs 1 or 2, which takes a decision, and
// the limit stops the run with that decision in place. Its value can be undone, so fixed answers 0
// for it, as it does for the unknown variable 9.
TEST_F(CdstEngineState, FixedAnswersRootValuesOnly) {
    make_engine();
    set_bool(P::lucky, false);
    make_engine();
    add_clauses({{1, 2, 3}, {-3}});
    state->limit("decisions", 1);
    set_bool(P::phase_use, true);
    EXPECT_EQ(solve(), 0);  // stops after one decision
    ASSERT_EQ(state->level(), 1);
    EXPECT_EQ(ext->fixed(3), -1);
    EXPECT_EQ(ext->fixed(-3), 1);
    EXPECT_EQ(ext->fixed(state->levels[1].decision), 0);
    EXPECT_EQ(ext->fixed(9), 0);
}

TEST_F(CdstEngineState, MoltenLiteralDropsTheWholeClause) {
    set_bool(P::check_frozen, true);
    set_bool(P::check_internal, true);
    make_engine();
    add_clauses({{1, 2}, {2, 3}});
    // Must come before the solve: 3 stays usable because it is frozen, while 1 can no longer be
    // reused.
    ext->freeze(3);
    EXPECT_EQ(solve(), 10);
    take_messages();
    EXPECT_EQ(ext->internalize(1), 0);
    EXPECT_TRUE(logged({"can not reuse molten literal <1>"}, bh::logs::error));
    const size_t before = state->clauses.size();
    EXPECT_TRUE(ext->add(-3));
    // After the first refused literal the rest is refused too, down to the closing 0. Leaving out
    // just the refused literals would shrink the clause to the unit -3, which is stronger than the
    // clause asked for.
    EXPECT_FALSE(ext->add(-1));
    EXPECT_FALSE(ext->add(-2));
    EXPECT_FALSE(ext->add(0));
    EXPECT_EQ(state->clauses.size(), before);
    EXPECT_TRUE(state->original.empty());
    EXPECT_EQ(ext->fixed(3), 0);  // no part of the clause became a unit
    add_clause({-3});              // a frozen variable stays usable
    EXPECT_EQ(solve(), 10);
    EXPECT_TRUE(model_true(-3));
    take_messages(bh::logs::error);  // the molten literals reported above
}

TEST_F(CdstEngineState, AveragesInitialiseAndExchange) {
    set_int(P::ema_glue_fast, 1);
    make_engine();
    state->init_averages();
    EXPECT_EQ(state->averages_current[cdst::avg_glue_fast].alpha, 1.0);
    EXPECT_EQ(state->averages_current[cdst::avg_glue_fast].beta, 0.0);
    EXPECT_EQ(state->averages_current[cdst::avg_glue_fast].exp, 0.0);
    EXPECT_DOUBLE_EQ(state->averages_current[cdst::avg_trail_fast].alpha, 0.01);
    state->average(cdst::avg_level).update(8.0);
    EXPECT_NEAR(state->average(cdst::avg_level).value, 8.0, 1e-6);  // bias corrected
    // Swaps in the second set of averages, which has no updates yet. The second swap brings the
    // first set back with its 8 intact.
    state->exchange_averages();
    EXPECT_DOUBLE_EQ(state->averages_current[cdst::avg_level].alpha, 1e-5);
    EXPECT_EQ(state->averages_current[cdst::avg_level].updates, 0u);
    state->exchange_averages();
    EXPECT_NEAR(state->average(cdst::avg_level).value, 8.0, 1e-6);
    EXPECT_EQ(state->average_exchanges, 2u);
}

TEST_F(CdstEngineState, ProfilingIsGatedByEnabledAndLevel) {
    cdst::profile_system p;
    EXPECT_FALSE(p.start_profiling_module(cdst::profile_module::solve));  // disabled
    EXPECT_EQ(p.update_profiles(), 0.0);
    p.enabled = true;
    EXPECT_FALSE(p.start_profiling_module(cdst::profile_module::none));
    EXPECT_FALSE(p.start_profiling_module(cdst::profile_module::search));  // level 1 > 0
    EXPECT_TRUE(nothing_logged());
    EXPECT_TRUE(p.start_profiling_module(cdst::profile_module::solve));
    EXPECT_FALSE(p.start_profiling_module(cdst::profile_module::solve));
    EXPECT_TRUE(logged({"Such profiling <solve>(30) is already started (active)."}, bh::logs::warning));
    EXPECT_TRUE(p.stop_profiling_module(cdst::profile_module::solve));
    EXPECT_FALSE(p.stop_profiling_module(cdst::profile_module::parse));
    EXPECT_TRUE(logged({"Such profiling <parse>(22) has not been started (not active)."}, bh::logs::warning));
    // Raising the level works on the existing p, so it is looked up at the start of a module and
    // not when p is built.
    set_int(P::profile_level, 4);
    EXPECT_TRUE(p.start_profiling_module(cdst::profile_module::propagate));
    EXPECT_GE(p.solve_seconds(), 0.0);
    EXPECT_STREQ(cdst::profile_module_name(cdst::profile_module::walk), "walk");
    EXPECT_EQ(cdst::profile_module_level(cdst::profile_module::copy), 4);
}

TEST_F(CdstEngineState, ProgressColumnsAndLine) {
    struct row {
        int precision;
        int width;
        double value;
        const char* text;
    };
    // A negative precision -p prints a percent sign and p - 1 decimals: -1 turns 7.4 into 7%, -2
    // turns 50 into 50.0%. A value wider than its column is printed in full, as 123456 in width 1.
    const row rows[] = {{-1, 2, 7.4, "7%"}, {2, 5, 1.5, " 1.50"}, {0, 4, 12.0, "  12"},
                        {-1, 4, 7.4, "   7%"}, {0, 1, 123456.0, "123456"}, {-2, 2, 50.0, "50.0%"}};
    for (const row& r : rows)
        EXPECT_EQ(cdst::InternalState::make_column("x", r.precision, r.width, r.value).text, r.text);

    make_engine();
    add_clause({1, 2});
    state->print_progress_line('?');
    EXPECT_TRUE(state->last_progress_line.empty());  // reporting is off by default

    set_bool(P::report, true);
    set_bool(P::lucky, false);
    make_engine();
    add_clause({1, 2});
    // Empties the capture so that index 0 below is the first header line.
    take_messages();
    EXPECT_EQ(solve(), 10);
    const auto lines = take_messages(bh::logs::info);
    // '*', '{', '}' and '1', the first one after three header lines.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "c " + state->last_progress_header[0]);
    EXPECT_EQ(lines[3].substr(0, 3), "c *");
    EXPECT_EQ(lines[4].substr(0, 3), "c {");
    EXPECT_EQ(lines[5].substr(0, 3), "c }");
    EXPECT_EQ(lines[6].substr(0, 3), "c 1");
    EXPECT_NE(state->last_progress_header[0].find("seconds"), std::string::npos);
    EXPECT_NE(state->last_progress_header[2].find("maxvar"), std::string::npos);
    EXPECT_EQ(state->report_countdown, 16u);
}

}  // namespace
