// Rephasing, the local-search walk, lucky phases and score shuffling.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "sat/cdst/engine/walk.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

class CdstEnginePhases : public engine_test {
protected:
    // Builds a fresh engine over six variables, so counters and phases left by an earlier run in
    // the same test are gone. State fields must be set after this call.
    void small_formula() {
        make_engine();
        add_clauses({{1, 2, 3}, {-1, -2}, {2, 4}, {-3, -4, 5}, {1, -5, 6}});
        state->init_search_limits();
    }
    // Performs n rephases in a row and joins the kind letter each one leaves behind, which makes
    // the schedule comparable as a string.
    std::string letters(int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            state->rephase();
            out += state->last_rephase_kind;
        }
        return out;
    }
};

TEST_F(CdstEnginePhases, RephaseScheduleLettersPerMode) {
    struct row {
        const char* name;
        bool stabilize, stable_only, walk, walk_non_stable, stable;
        const char* expected;
    };
    // The single schedule appears with stabilize off or stabilize_only on; otherwise stable and
    // unstable mode each have their own. In the first row the twelve letters IBWFBW#BWOBW repeat,
    // so the string ends with a new IB. Disallowing the walk just removes the W steps: OIBWOBWIBW
    // becomes OIBOBIBO.
    const row rows[] = {
        {"single with walk", true, true, true, true, true, "IBWFBW#BWOBWIB"},
        {"single without walk", false, false, false, true, false, "IBFB#BOBIB"},
        {"stable with walk", true, false, true, true, true, "OIBWOBWIBW"},
        {"stable without walk", true, false, false, true, true, "OIBOBIBO"},
        {"unstable with walk", true, false, true, true, false, "F#BWFBW#B"},
        {"unstable walk only when stable", true, false, true, false, false, "F#BFB#B"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_bool(P::stabilize, r.stabilize);
        set_bool(P::stabilize_only, r.stable_only);
        set_bool(P::walk_use, r.walk);
        set_bool(P::walk_non_stable, r.walk_non_stable);
        small_formula();
        state->stable_mode = r.stable;
        EXPECT_EQ(letters(static_cast<int>(std::string(r.expected).size())), r.expected);
        // the n-th rephase is followed by the next one (n + 1) intervals later
        EXPECT_EQ(state->next_rephase, static_cast<int64_t>(state->conflicts) +
                                           static_cast<int64_t>(state->rephase_total + 1) * 1000);
    }
}

TEST_F(CdstEnginePhases, PatternsSetTheSavedPhases) {
    small_formula();
    state->rephase();  // unstable first: F flips the initial positive phases
    for (int v = 1; v <= 6; ++v) EXPECT_EQ(state->saved_phases[static_cast<size_t>(v)], -1);
    // random phases depend only on the seed and the random-rephase count
    state->random_phases();
    const std::vector<int8_t> first(state->saved_phases.begin() + 1, state->saved_phases.begin() + 7);
    // The first engine had already flipped its phases before drawing and this one has not, so
    // equal results show that the earlier phases have no influence.
    small_formula();
    state->random_phases();
    EXPECT_EQ(std::vector<int8_t>(state->saved_phases.begin() + 1, state->saved_phases.begin() + 7), first);
}

TEST_F(CdstEnginePhases, ForcedPhaseNeverRephases) {
    set_bool(P::force_phase, true);
    // With an interval of 1 a rephase would be due almost at once, so a zero total comes from the
    // forced phase and not from a short search.
    set_int(P::rephase_interval, 1);
    make_engine();
    std::mt19937 rng(3);
    add_clauses(random_ksat(rng, 60, 255, 3));
    solve();
    EXPECT_EQ(state->rephase_total, 0u);
}

TEST_F(CdstEnginePhases, WalkBaseAndScoreTable) {
    EXPECT_DOUBLE_EQ(cdst::walk_base(2, 3.0), 2.0);
    struct row {
        double size, base;
    };
    // With first argument 1 the base depends on the clause size and is interpolated: 1.5 lies
    // halfway between 0 and 3, so its base 2.25 lies halfway between 2.0 and 2.5.
    for (const row r : {row{0, 2.0}, row{1.5, 2.25}, row{3, 2.5}, row{4.5, 3.275}, row{6, 5.1}, row{8, 9.7}})
        EXPECT_NEAR(cdst::walk_base(1, r.size), r.base, 1e-12) << r.size;
    small_formula();
    // Must be set before the WalkState is built, because the constructor picks the base from it.
    // Here the base is 2, so entry i is 2^-i and entry 3 is 0.125.
    state->dyn.walk_rounds = 2;
    const cdst::WalkState ws(3.0, 10, *state);
    // 2^-1074 is the smallest positive double; the next halving would give zero, so the table
    // stops there.
    ASSERT_EQ(ws.break_scores.size(), 1075u);  // 2^0 .. 2^-1074
    EXPECT_EQ(ws.break_scores[3], 0.125);
    EXPECT_EQ(ws.last_score, ws.break_scores.back());
}

TEST_F(CdstEnginePhases, WalkFindsModelsAndFailsOnFalseAssumptions) {
    // satisfied by the initial (all positive) phases: no flip needed
    make_engine();
    add_clauses({{1, -2}, {2, 3}, {1, 3}});
    state->init_search_limits();
    // A first argument of 0 is enough here because the starting phases already satisfy the three
    // clauses.
    EXPECT_EQ(state->walk_round(0, false), 10);
    EXPECT_EQ(state->dyn.walk_flips, 0u);
    EXPECT_EQ(state->walk_minimum, 0);
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(state->saved_phases[static_cast<size_t>(v)], 1);
    EXPECT_EQ(state->level(), 0);
    EXPECT_EQ(solve(), 10);

    // a clause over false assumption literals only: 20 at once
    make_engine();
    add_clauses({{1, 2}, {3, 4}});
    assume(-1);
    assume(-2);
    state->init_search_limits();
    // 20 holds under the assumptions only: -1 and -2 make {1, 2} false, though the clauses alone
    // are satisfiable. The checks below show that the assumption levels are undone again.
    EXPECT_EQ(state->walk_round(1000, false), 20);
    EXPECT_EQ(state->levels.size(), 1u);
    EXPECT_EQ(state->val(1), 0);
}

TEST_F(CdstEnginePhases, WalkIsRepeatableForTheSameSeed) {
    std::mt19937 rng(11);
    const clause_list cs = random_ksat(rng, 80, 330, 3);
    std::vector<int8_t> phases[2];
    uint64_t flips[2];
    for (int run = 0; run < 2; ++run) {
        set_bool(P::phase_use, false);
        make_engine();
        add_clauses(cs);
        state->init_search_limits();
        state->walk_round(5000, false);
        phases[run].assign(state->saved_phases.begin() + 1, state->saved_phases.begin() + 81);
        // Read before solve, which could add flips of its own and blur the comparison between the
        // runs.
        flips[run] = state->dyn.walk_flips;
        EXPECT_GT(flips[run], 0u);
        // The formula's status is not known here, so the test only asks that a second call repeats
        // the first answer.
        EXPECT_EQ(solve(), solve());
    }
    EXPECT_EQ(phases[0], phases[1]);
    EXPECT_EQ(flips[0], flips[1]);
}

TEST_F(CdstEnginePhases, LuckyPatterns) {
    struct row {
        const char* name;
        clause_list cs;
        // A pointer to member lets each row name the counter that its pattern must raise.
        uint64_t cdst::InternalState::dynamics_counters::*counter;
    };
    // Each formula rules out the simpler patterns. In the third, {1, 2} defeats all negative and
    // {-1, -2} all positive; setting 1 true then forces -2 and 4, and -2 forces -3, which
    // satisfies every clause.
    const row rows[] = {
        {"all negative", {{-1, 2}, {-2, -3}}, &cdst::InternalState::dynamics_counters::lucky_all_negative},
        {"all positive", {{1, -2}, {2, 3}}, &cdst::InternalState::dynamics_counters::lucky_all_positive},
        {"forward positive sweep", {{1, 2}, {-1, -2}, {-2, 3}, {-3, 2}, {-1, 4}, {-4, 1}},
         &cdst::InternalState::dynamics_counters::lucky_forward_positive},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make_engine();
        add_clauses(r.cs);
        EXPECT_EQ(solve(), 10);
        EXPECT_EQ(state->dyn.*r.counter, 1u);
        EXPECT_EQ(state->dyn.lucky_successes, 1u);
        EXPECT_TRUE(satisfies(r.cs, [&](int l) { return model_true(l); }));
    }
    // an unsatisfiable formula: every attempt fails and the root stays
    make_engine();
    // The first three clauses force 1 and -2, after which the last two demand both 3 and -3. No
    // clause is a unit, so this shows only once something is decided.
    add_clauses({{1, 2}, {-1, -2}, {1, -2}, {-1, 2, 3}, {-1, 2, -3}});
    const std::vector<int8_t> before(state->saved_phases.begin(), state->saved_phases.begin() + state->max_var + 1);
    // A failed attempt proves nothing about the formula, so the result is 0 (undecided) and not
    // 20.
    EXPECT_EQ(state->lucky_phases(), 0);
    EXPECT_EQ(state->level(), 0);
    EXPECT_EQ(state->conflict, nullptr);
    EXPECT_EQ(std::vector<int8_t>(state->saved_phases.begin(), state->saved_phases.begin() + state->max_var + 1), before);

    // with an assumption nothing is tried
    make_engine();
    // All positive would satisfy this clause and agree with the assumption, so the zero call count
    // shows that the assumption alone prevents the attempt.
    add_clauses({{-1, 2}});
    assume(2);
    EXPECT_EQ(state->lucky_phases(), 0);
    EXPECT_EQ(state->dyn.lucky_calls, 0u);
}

TEST_F(CdstEnginePhases, ShufflingReversesOrDrawsTheScoreOrder) {
    small_formula();
    state->shuffle_variable_scores();
    EXPECT_EQ(state->dyn.shuffles, 0u);  // off by default
    set_bool(P::shuffle, true);
    for (int v = 1; v <= 6; ++v) state->scores[static_cast<size_t>(v)] = v * 10.0;
    // The scores were written directly, so the heap has to be told about each raised one before
    // its order is used.
    for (int v = 1; v <= 6; ++v) state->score_heap.update_up(v);
    state->shuffle_variable_scores();
    // Scores become ranks in reverse: variable 6 had the highest score, 60, and drops to 0, while
    // variable 1 rises to 5.
    for (int v = 1; v <= 6; ++v) EXPECT_EQ(state->scores[static_cast<size_t>(v)], 6 - v);
    // Equals the number of variables, so one bump outweighs every rank from 0 to 5.
    EXPECT_EQ(state->score_increment, 6.0);
    state->shuffle_variable_scores();
    // Reversing a second time restores the original order, now as the ranks 0 to 5.
    for (int v = 1; v <= 6; ++v) EXPECT_EQ(state->scores[static_cast<size_t>(v)], v - 1);

    set_bool(P::shuffle_random, true);
    std::vector<double> drawn[2];
    // Each run starts from a new engine, so both draws begin from the same random state and must
    // agree.
    for (int run = 0; run < 2; ++run) {
        small_formula();
        state->shuffle_variable_scores();
        drawn[run].assign(state->scores.begin() + 1, state->scores.begin() + 7);
        EXPECT_EQ(state->score_heap.size(), 6u);
    }
    EXPECT_EQ(drawn[0], drawn[1]);
}

}  // namespace
