/*
 * Solves small formulas with the engine and holds the results against enumeration, known answers,
 * models and failed assumptions. A call to solve gives 10 for satisfiable, 20 for unsatisfiable, 0
 * when a conflict or decision limit ends it and 102 when it is terminated. Parameters are set
 * before make_engine, then clauses are added, then solve runs, and the tests read counters and
 * flags from state and failed assumptions from ext. The later tests drive limits and timers, with
 * a settable clock where exact times matter. Log records gather until take_messages removes them,
 * so a test empties the log just before the step whose messages it checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sat/cdst/proof/checker.h"
#include "sat/cdst/proof/proof.h"
#include "test_engine_support.h"

namespace {

using namespace cdst_test;
namespace P = cdst::params;

// Shared by the tests that need only an answer compared or an error-free log. With check_internal
// on, a broken invariant inside the engine is reported through the log and not through the result
// of solve, so such tests must end with expect_no_errors.
class CdstEngineSolve : public engine_test {
protected:
    // Solves the formula in a fresh engine, compares with enumeration and
    // checks the model; internal checks are on, so any complaint of the
    // engine shows up as an error record.
    void solve_and_compare(int vars, const clause_list& cs, const char* what) {
        make_engine();
        add_clauses(cs);
        const int res = solve();
        // Enumeration doubles in cost with each variable, which is why the callers stay at 20
        // variables or fewer.
        const bool expected = brute_force_sat(vars, cs);
        ASSERT_EQ(res, expected ? 10 : 20) << what;
        // A right answer can still come with a wrong model, so the model is tested against the
        // clauses as they were given, not as the engine simplified them.
        if (res == 10) {
            ASSERT_TRUE(satisfies(cs, [this](int l) { return model_true(l); })) << what;
        }
    }

    void expect_no_errors() {
        // Taking the records also removes them, so a second call reports only errors logged since
        // the first. The first record is printed as a sample.
        const auto errors = take_messages(bh::logs::error);
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::string() : errors.front());
    }
};

TEST_F(CdstEngineSolve, Random3SatAgreesWithBruteForce) {
    set_bool(P::check_internal, true);
    std::mt19937 rng(20240611);
    int sat = 0, unsat = 0;
    for (int round = 0; round < 200; ++round) {
        const int vars = 12 + round % 9;
        // The ratio of clauses to variables runs from 3.5 to 5.0 in seven steps, on both sides of
        // the random 3-SAT threshold near 4.26, so that both answers occur. Round 0 has 12
        // variables and 42 clauses, round 6 has 18 variables and 90 clauses.
        const double ratio = 3.5 + 1.5 * static_cast<double>(round % 7) / 6.0;
        const clause_list cs = random_ksat(rng, vars, static_cast<int>(ratio * vars), 3);
        solve_and_compare(vars, cs, "random 3-SAT");
        (state->inconsistent ? unsat : sat) += 1;
    }
    // Guards against a one-sided sample: if nearly all formulas had the same answer, the
    // comparison would say little about the other one.
    EXPECT_GT(sat, 20);
    EXPECT_GT(unsat, 20);
    expect_no_errors();
}

// Every learned, strengthened and deleted clause goes through the online
// RUP checker of the proof fan-out.
TEST_F(CdstEngineSolve, LearnedClausesPassTheProofChecker) {
    set_bool(P::check_internal, true);
    set_bool(P::check_proof, true);
    set_bool(P::check_proof_lrat, false);
    std::mt19937 rng(7);
    uint64_t derived = 0;
    for (int round = 0; round < 80; ++round) {
        set_bool(P::lrat_use, round % 2 == 1);  // with and without antecedent chains
        const int vars = 14 + round % 7;
        make_engine();
        // The checkers are connected before the first clause is added, because a derived clause
        // can only be checked against originals the checker has already seen.
        cdst::connect_proof_checkers(*state);
        ASSERT_TRUE(state->proof);
        const clause_list cs = random_ksat(rng, vars, static_cast<int>(4.3 * vars), 3);
        add_clauses(cs);
        const int res = solve();
        ASSERT_EQ(res, brute_force_sat(vars, cs) ? 10 : 20);
        ASSERT_TRUE(state->checker);
        // Summed per round, since the next make_engine starts with a new checker and new counts.
        derived += state->checker->stats().derived;
        // An unsatisfiable answer counts only if the checker itself arrived at the contradiction
        // from the clauses passed to it.
        if (res == 20) {
            EXPECT_TRUE(state->checker->is_inconsistent());
        }
    }
    EXPECT_GT(derived, 500u);
    expect_no_errors();
}

// One parameter to change from its default. The value is held as an integer for boolean parameters
// too, where anything but 0 means on.
struct option_case {
    const char* name;
    bh::store::param id;
    int64_t value;
};

// The search options that change the paths of propagation, analysis and
// decisions keep the answers right.
TEST_F(CdstEngineSolve, SearchOptionsKeepAnswersRight) {
    const option_case cases[] = {
        {"chrono off", P::chrono_use, 0},          {"chrono always", P::chrono_always, 1},
        {"trail reuse off", P::chrono_reuse_trail, 0}, {"chrono limit 1", P::chrono_level_limit, 1},
        {"stable only", P::stabilize_only, 1},     {"otfs off", P::otfs_use, 0},
        {"eager subsume off", P::eager_subsume, 0}, {"bump reason depth 3", P::bump_reason_depth, 3},
        {"bump off", P::bump_use, 0},              {"target always", P::target_mode, 2},
        {"phase negative", P::phase_use, 0},       {"reverse queue", P::reverse, 1},
        {"radix sort always", P::radix_sort_limit, 0}, {"lrat chains", P::lrat_use, 1},
    };
    std::mt19937 rng(99);
    for (const option_case& oc : cases) {
        SCOPED_TRACE(oc.name);
        set_bool(P::check_internal, true);
        // Ids up to 1089 are set as booleans and larger ones as integers. A case added to the
        // table has to fall on the right side of this bound for its type.
        if (oc.id <= 1089) set_bool(oc.id, oc.value != 0);
        else set_int(oc.id, oc.value);
        // The stable-only case is run with stabilization itself switched on, and stable_mode is
        // then read from the engine of the last round.
        if (oc.id == P::stabilize_only) set_bool(P::stabilize, true);
        for (int round = 0; round < 25; ++round) {
            const int vars = 14 + round % 6;
            solve_and_compare(vars, random_ksat(rng, vars, static_cast<int>(4.26 * vars), 3), oc.name);
        }
        if (oc.id == P::stabilize_only) {
            EXPECT_TRUE(state->stable_mode);
        }
        // Puts the defaults back so that one case does not carry its option into the next. This
        // also resets check_internal, which is why it is set again inside the loop.
        services().param_manager.reset_all_values();
        cdst::register_params(services().param_manager);
    }
    expect_no_errors();
}

TEST_F(CdstEngineSolve, PigeonholeSevenIntoSixIsUnsat) {
    make_engine();
    add_clauses(pigeonhole(7, 6));
    EXPECT_EQ(solve(), 20);
    // No assumptions were made, so the contradiction belongs to the clauses alone and stays with
    // the engine for later calls.
    EXPECT_TRUE(state->inconsistent);
    EXPECT_GT(state->conflicts, 100u);
    // Every later call answers at once.
    take_messages();
    EXPECT_EQ(solve(), 20);
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::info), "already inconsistent"));
}

TEST_F(CdstEngineSolve, IncrementalRoundsAgreeWithBruteForce) {
    set_bool(P::check_internal, true);
    std::mt19937 rng(4242);
    int rounds = 0, sat = 0, unsat_with_core = 0;
    while (rounds < 1000) {
        const int vars = 8 + static_cast<int>(rng() % 5);
        make_engine();
        // Mirrors everything added to the current engine, as each answer must hold for all clauses
        // so far and not just for the latest ones.
        clause_list cs;
        for (int step = 0; step < 25 && rounds < 1000; ++step, ++rounds) {
            // One to three short clauses per step tighten the formula slowly, so an engine usually
            // gives several satisfiable answers before its clauses contradict each other.
            const clause_list more = random_ksat(rng, vars, 1 + static_cast<int>(rng() % 3), 2 + static_cast<int>(rng() % 2));
            cs.insert(cs.end(), more.begin(), more.end());
            add_clauses(more);
            const std::vector<int> as = random_assumptions(rng, vars);
            const int res = solve(as);
            // A fatal failure inside check_answer leaves only that helper; the wrapper makes it
            // end this test as well.
            ASSERT_NO_FATAL_FAILURE(check_answer(res, vars, cs, as, rounds, sat, unsat_with_core));
            drop_assumptions();
            // From here on the answer would be 20 whatever is added or assumed, so a new engine is
            // begun. The break skips the loop increment, so this step is not counted in rounds.
            if (state->inconsistent) break;
        }
    }
    EXPECT_GT(sat, 100);
    EXPECT_GT(unsat_with_core, 20);
    expect_no_errors();
}

TEST_F(CdstEngineSolve, FailedAssumptionsFormACore) {
    set_bool(P::check_internal, true);
    make_engine();
    // 1 -> 2 -> 3 -> -4; assumptions 5, 1, 4, 6: {1, 4} is a core, 5 and 6 are not needed.
    add_clauses({{-1, 2}, {-2, 3}, {-3, -4}, {5, 6, 7}});
    // With 1 true, propagation gives 2, 3 and then -4, which clashes with assumption 4. Placing 5
    // first and 6 last would expose a core that simply takes in whatever was assumed before or
    // after the clash.
    EXPECT_EQ(solve({5, 1, 4, 6}), 20);
    EXPECT_TRUE(ext->failed(1));
    EXPECT_TRUE(ext->failed(4));
    EXPECT_FALSE(ext->failed(5));
    EXPECT_FALSE(ext->failed(6));
    expect_no_errors();

    // The same engine answers again once the assumptions are dropped.
    drop_assumptions();
    EXPECT_EQ(solve({1}), 10);
    EXPECT_TRUE(model_true(3));
    EXPECT_TRUE(model_true(-4));
}

TEST_F(CdstEngineSolve, AssumptionFalseAtRootIsTheOnlyFailedOne) {
    make_engine();
    add_clauses({{-2}, {1, 3}});
    // The unit clause makes 2 false before any assumption is made, so 2 fails by itself.
    // Assumption 1 comes first in the list but has no part in it.
    EXPECT_EQ(solve({1, 2}), 20);
    EXPECT_TRUE(ext->failed(2));
    EXPECT_FALSE(ext->failed(1));
}

TEST_F(CdstEngineSolve, ClashingAssumptionsFailBothSigns) {
    make_engine();
    add_clauses({{1, 2}});
    // The clause {1, 2} is satisfiable, so the conflict lies between the two assumptions and both
    // signs have to be reported.
    EXPECT_EQ(solve({1, -1}), 20);
    EXPECT_TRUE(ext->failed(1));
    EXPECT_TRUE(ext->failed(-1));
}

TEST_F(CdstEngineSolve, FormulasWithoutClausesAreSatisfiable) {
    make_engine();
    EXPECT_EQ(solve(), 10);  // nothing at all
    make_engine();
    add_clause({1, -1});  // satisfied away
    EXPECT_EQ(solve(), 10);
    // Makes variables 1 to 3 known without any clause, so that an assumption over them still has
    // to be respected in the model.
    ext->init_vars(3);  // variables without clauses
    EXPECT_EQ(solve({-2}), 10);
    EXPECT_TRUE(model_true(-2));
    drop_assumptions();
    EXPECT_EQ(solve({2, -2}), 20);  // only the assumptions contradict each other
    EXPECT_FALSE(bh::testing::any_ends_with(take_messages(bh::logs::warning), "clauses = 0)"));
}

TEST_F(CdstEngineSolve, EmptyAndFalsifiedOriginalClauses) {
    make_engine();
    add_clauses({{1}, {-1, 2}});
    add_clause({-1, -2});  // all literals false at the root
    EXPECT_TRUE(state->inconsistent);
    EXPECT_EQ(state->input_units, 3u);  // 1, {-1, 2} reduced to 2, and the empty clause
    // The clause with all literals false leads to an empty clause, which takes the newest id.
    EXPECT_EQ(state->empty_clause_id, static_cast<uint32_t>(state->last_clause_id));

    make_engine();
    // An empty clause given directly is treated differently from one that becomes empty through
    // root values: it gets id 1 and is not counted among the input units.
    add_clause({});
    EXPECT_TRUE(state->inconsistent);
    EXPECT_EQ(state->input_units, 0u);
    EXPECT_EQ(state->empty_clause_id, 1u);
    EXPECT_EQ(solve(), 20);
}

TEST_F(CdstEngineSolve, TautologiesAndDuplicatesAreSimplifiedAway) {
    make_engine();
    // The first and third clauses hold a literal and its negation and are dropped. The second
    // loses its repeated 3 and remains as {3, 4}, which explains the counts below.
    add_clauses({{1, -1, 2}, {3, 3, 4}, {5, 6, 5, -6}});
    EXPECT_EQ(state->clauses.size(), 1u);
    EXPECT_EQ(state->clauses[0]->size, 2u);
    EXPECT_EQ(state->irredundant_literals, 2);
}

// ---------------------------------------------------------------- limits

TEST_F(CdstEngineSolve, ConflictLimitStopsAtTheFirstSchedulingStep) {
    make_engine();
    add_clauses(pigeonhole(6, 5));
    // Zero is a real limit, reached before any conflict happens. The value for no limit is
    // therefore -1, not 0.
    EXPECT_TRUE(state->limit("conflicts", 0));
    take_messages();
    EXPECT_EQ(solve(), 0);
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::info), "conflict limit <0> reached"));
    EXPECT_EQ(state->limit_conflicts, -1);  // one-shot
    EXPECT_EQ(state->conflicts, 0u);
    EXPECT_EQ(solve(), 20);  // the next call starts from the root without limit
}

TEST_F(CdstEngineSolve, ConflictAndDecisionLimitsAreCountedFromTheCallStart) {
    make_engine();
    add_clauses(pigeonhole(7, 6));
    // The limit is relative to the conflicts already counted when the call starts: 30 from zero
    // ends at 30, and the later 20 gives the absolute limit 50 shown in the message.
    state->limit("conflicts", 30);
    EXPECT_EQ(solve(), 0);
    EXPECT_EQ(state->conflicts, 30u);
    const uint64_t learned = state->stats.learned_clauses;
    state->limit("conflicts", 20);
    take_messages();
    EXPECT_EQ(solve(), 0);
    EXPECT_GE(state->conflicts, 50u);  // tested at the next scheduling step
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::info), "conflict limit <50> reached"));
    EXPECT_GT(state->stats.learned_clauses, learned);  // learned clauses are kept

    state->limit("decisions", 5);
    // Read before the call, since the five decisions are added to the total of the earlier calls.
    const uint64_t decisions = state->decisions;
    EXPECT_EQ(solve(), 0);
    EXPECT_EQ(state->decisions, decisions + 5);
    EXPECT_TRUE(bh::testing::any_ends_with(take_messages(bh::logs::info),
                                           "decision limit <" + std::to_string(decisions + 5) + "> reached"));
}

TEST_F(CdstEngineSolve, LimitNamesAndValues) {
    make_engine();
    struct row {
        const char* name;
        int value;
        bool accepted;
    };
    // Names are matched exactly: a capital letter, an unknown name and an empty name are all
    // refused.
    const row rows[] = {{"conflicts", 7, true}, {"decisions", 9, true}, {"preprocessing", 3, true},
                        {"localsearch", 2, true}, {"terminate", 4, true}, {"restarts", 1, false},
                        {"Conflicts", 1, false}, {"", 1, false}};
    for (const row& r : rows) EXPECT_EQ(state->limit(r.name, r.value), r.accepted) << r.name;
    EXPECT_EQ(state->limit_conflicts, 7);
    EXPECT_EQ(state->limit_decisions, 9);
    EXPECT_EQ(state->limit_preprocessing, 3);
    EXPECT_EQ(state->limit_localsearch, 2);
    EXPECT_EQ(state->terminate_countdown, 4);
    // Negative values act differently by name: -1 lifts the conflict limit, while -5 leaves the
    // preprocessing limit at 3. A countdown of 0 is switched off.
    state->limit("conflicts", -1);
    state->limit("preprocessing", -5);
    state->limit("terminate", 0);
    EXPECT_EQ(state->limit_conflicts, -1);
    EXPECT_EQ(state->limit_preprocessing, 3);
    EXPECT_EQ(state->terminate_countdown, 0);

    add_clause({1, 2});
    state->limit("terminate", 9);
    state->limit("decisions", 9);
    state->limit("localsearch", 1);
    // Limits last for one call, even when it ends with an answer. Afterwards decisions is back at
    // -1 and the others at 0, including the preprocessing limit of 3 left from above. The
    // countdown of 9 is large enough not to stop this tiny formula.
    EXPECT_EQ(solve(), 10);
    EXPECT_EQ(state->terminate_countdown, 0);
    EXPECT_EQ(state->limit_decisions, -1);
    EXPECT_EQ(state->limit_preprocessing, 0);
    EXPECT_EQ(state->limit_localsearch, 0);
}

TEST_F(CdstEngineSolve, TerminateCountdownStopsAtTheThirdCheck) {
    make_engine();
    add_clauses(pigeonhole(5, 4));
    EXPECT_TRUE(state->limit("terminate", 3));
    take_messages();
    EXPECT_EQ(solve(), 102);
    EXPECT_TRUE(logged({"decremented internal forced termination limit to <2>",
                        "decremented internal forced termination limit to <1>", "internally forcing termination (0)"},
                       bh::logs::warning));
    // The request is cleared by the time solve returns; if it stayed set, it could stop the next
    // call, which has to reach 20.
    EXPECT_FALSE(state->terminate_requested.load());
    EXPECT_EQ(solve(), 20);
}

TEST_F(CdstEngineSolve, AddCountsAsATerminationCheck) {
    make_engine();
    state->limit("terminate", 2);
    // The first add lowers the countdown from 2 to 1, the second brings it to 0 and reports the
    // termination through its return value. The closing 0 then completes the clause.
    EXPECT_TRUE(ext->add(1));
    EXPECT_FALSE(ext->add(2));  // the literal is added all the same
    ext->add(0);
    EXPECT_EQ(state->clauses.size(), 1u);
}

TEST_F(CdstEngineSolve, SearchTimeLimitCountsTheRunningCallOnly) {
    make_engine();
    EXPECT_EQ(state->search_time_limit, 86400.0);
    // The test clock counts in microseconds, so the step of 2'000'000 below is the 2.000 sec of
    // the message.
    int64_t clock = 5'000'000;
    bh::events::timer::set_test_clock(&clock);
    state->set_search_time_limit(1.0);
    state->solve_timer.start();
    clock += 2'000'000;
    take_messages();
    // The argument multiplies the limit: 2 seconds are within 10 times 1.0 but beyond 1 times 1.0.
    EXPECT_FALSE(state->terminated_asynchronously(10));  // ten times the limit is not spent
    EXPECT_TRUE(state->terminated_asynchronously(1));
    EXPECT_TRUE(logged({"CDST search aborted after <local search> timeout: 2.000 (sec) (limit = 1.0 sec)"},
                       bh::logs::warning));
    EXPECT_FALSE(state->solve_timer.running);
    // Clears the request left by the abort, so that the next check depends on the timer alone.
    state->terminate_requested.exchange(false);
    // Between calls the stopped timer is not compared with the limit.
    clock += 60'000'000;
    EXPECT_FALSE(state->terminated_asynchronously(1));
    take_messages();
    state->print_resource_usage();
    const auto lines = take_messages(bh::logs::info);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "solving time           : 2.000 (sec)");
    EXPECT_EQ(lines[1].rfind("total process time     : ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("maximum process memory : ", 0), 0u);
    // The line shows the timer's stop - start: for a call still running,
    // what its start set (stop = start).
    state->solve_timer.start();
    clock += 3'000'000;
    take_messages();
    state->print_resource_usage();
    EXPECT_EQ(take_messages(bh::logs::info).at(0), "solving time           : " + std::string(bh::format_duration(0)));
    // The clock is a local variable, so the timers must stop reading it before the test returns.
    bh::events::timer::set_test_clock(nullptr);
}

TEST_F(CdstEngineSolve, SearchTimeLimitEndsASolve) {
    make_engine();
    add_clauses(pigeonhole(9, 8));
    // With a limit of zero, any measurable time is too long. The formula is hard enough that the
    // search is still running when the time is checked.
    state->set_search_time_limit(0.0);
    take_messages();
    EXPECT_EQ(solve(), 102);
    const auto warnings = take_messages(bh::logs::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("CDST search aborted after <local search> timeout: ", 0), 0u);
    EXPECT_TRUE(warnings[0].ends_with("(limit = 0.0 sec)"));
    EXPECT_FALSE(state->solve_timer.running);
    // Adding after the stopped call is not poisoned by its duration.
    EXPECT_TRUE(ext->add(1));
    EXPECT_TRUE(ext->add(0));
}

TEST_F(CdstEngineSolve, GlobalTimerEndsASolveOnlyWhenRunningAndSpent) {
    make_engine();
    add_clauses({{1, 2}, {-1, 2}});
    int64_t clock = 1'000'000;
    bh::events::timer::set_test_clock(&clock);
    std::shared_ptr<bh::events::timer> global = services().dispatcher.create_timer("global_timer");
    ASSERT_TRUE(global);
    global->start();
    // Also in microseconds: the first solve starts at 400 ms of 500 ms and runs, the second at 600
    // ms and is aborted.
    global->limit = 500'000;
    clock += 400'000;
    EXPECT_EQ(solve(), 10);  // budget not spent
    clock += 200'000;
    take_messages();
    EXPECT_EQ(solve(), 102);
    EXPECT_TRUE(logged({"CDST solution aborted after global timeout: 600.000 (ms)"}, bh::logs::warning));
    global->stop();  // a stopped timer means no limit
    EXPECT_EQ(solve(), 10);
    // Starting again measures from this moment, so the message below shows 10.000 sec and not the
    // earlier 600 ms on top.
    global->start();
    global->limit = 0;  // no limit
    clock += 10'000'000;
    EXPECT_EQ(solve(), 10);
    // Spent while searching: the termination check reports it.
    global->limit = 1;
    // Called directly, this check reports a global search timeout, whereas solve above found the
    // budget spent and logged a solution aborted message.
    EXPECT_TRUE(state->terminated_asynchronously(1));
    EXPECT_TRUE(logged({"CDST search aborted after <global search> timeout: 10.000 (sec) (limit = 1.000 (mks))"},
                       bh::logs::warning));
    state->terminate_requested.exchange(false);
    bh::events::timer::set_test_clock(nullptr);
}

}  // namespace

namespace {

using namespace cdst_test;

class CdstEngineFailing : public engine_test {};

TEST_F(CdstEngineFailing, ProducingFailingAssumptionsReportsTheirKind) {
    make_engine();
    add_clauses({{-1, -2}, {3, 4}});
    assume(1);
    assume(2);
    take_messages();
    // Called without a solve before it, so the method has to find the conflict itself. Here the
    // clauses are satisfiable and only 1 and 2 together violate {-1, -2}.
    state->produce_failed_assumptions();
    EXPECT_TRUE(logged({"producing failing assumptions", "assumptions indeed failing"}, bh::logs::warning));
    EXPECT_TRUE(ext->failed(2));
    EXPECT_TRUE(ext->failed(1));

    make_engine();
    // The first two clauses force 1 and the last two then demand both 3 and -3, so the formula
    // fails without the assumption and the engine becomes inconsistent.
    add_clauses({{1, 2}, {1, -2}, {-1, 3}, {-1, -3}});
    assume(3);
    take_messages();
    state->produce_failed_assumptions();
    EXPECT_TRUE(logged({"producing failing assumptions", "formula is actually unsatisfiable unconditionally"},
                       bh::logs::warning));
    EXPECT_TRUE(state->inconsistent);
}

}  // namespace
