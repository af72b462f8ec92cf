/*
 * Tests how the local MIP driver runs its two heuristics, keeps their results in slots and hands
 * the better one to its host. A fake host supplies options, problem and jump result, and records
 * messages, submissions and clock calls, so the tests check the driver through those records and
 * its slots. Comparing empties both slots, which lets one driver serve many table rows. The host's
 * records are not emptied by the driver, so the loops clear the ones they check.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "local_mip_test_util.h"
#include "framework/timer.h"
#include "lp/linh/localmip/local_mip_driver.h"
#include "support/log_capture.h"

namespace {

using bh::linhg::heuristic_driver_options;
using bh::linhg::local_mip_driver;
using lmt::builder;
using lmt::inf;

// A host that records what the driver asks of it.
class fake_host : public bh::linhg::heuristic_host {
public:
    heuristic_driver_options options;
    bh::linhg::local_mip_lp problem;
    std::vector<std::vector<double>> submitted;
    std::vector<std::string> user, dev;
    int output_flag_calls = 0;
    // The feasibility jump's answer, its solution (none when empty) and the
    // microseconds it takes on the test clock.
    bh::linhg::feasibility_jump_verdict fj_verdict = bh::linhg::feasibility_jump_verdict::not_set;
    std::vector<double> fj_found;
    double fj_found_obj = 0.0;
    int64_t fj_us = 0, *clock = nullptr;
    bool status_not_set = true;
    // The clocks, jumps and run endings in the order asked for.
    std::vector<std::string> trace;

    heuristic_driver_options driver_options() const override { return options; }
    bool fill_problem(bh::linhg::local_mip_lp& lp) override {
        lp = problem;
        return true;
    }
    bool submit_solution(const std::vector<double>& x) override {
        submitted.push_back(x);
        return true;
    }
    void set_output_flag() override { ++output_flag_calls; }
    void user_info(const char* text) override { user.emplace_back(text); }
    void dev_info(const char* text) override { dev.emplace_back(text); }
    void dev_warning(const char* text) override { dev.emplace_back(std::string("W: ") + text); }
    // Advancing the clock here puts the jump's time between the driver's start and end readings.
    // With nothing found, x and objective stay untouched, so a test can tell whether the driver
    // keeps what its slot already held.
    bh::linhg::feasibility_jump_verdict feasibility_jump(std::vector<double>& x, double& objective) override {
        trace.emplace_back("jump");
        if (clock) *clock += fj_us;
        if (!fj_found.empty()) {
            x = fj_found;
            objective = fj_found_obj;
        }
        return fj_verdict;
    }
    bool model_status_not_set() const override { return status_not_set; }
    void end_run_infeasible() override { trace.emplace_back("end infeasible"); }
    void start_clock(bh::linhg::heuristic_clock c) override { trace.push_back(std::string("start ") + name(c)); }
    void stop_clock(bh::linhg::heuristic_clock c) override { trace.push_back(std::string("stop ") + name(c)); }
    static const char* name(bh::linhg::heuristic_clock c) {
        return c == bh::linhg::heuristic_clock::feasibility_jump ? "fj clock" : "lm clock";
    }
};

class LocalMipDriver : public bh::testing::log_capture_test {
protected:
    fake_host host;
    // Must stay below host: members are built in declaration order, and the driver's constructor
    // takes the host.
    local_mip_driver driver{host};
    const std::vector<double> fj{1, 2, 3}, lm{3, 2, 1};

    // A false flag leaves that slot's solution as it was, while both objectives are written
    // regardless. Rows that want an empty slot therefore depend on the preceding compare having
    // emptied it.
    void fill(bool with_fj, double fj_obj, bool with_lm, double lm_obj) {
        auto& s = driver.slots();
        if (with_fj) s.fj_sol = fj;
        s.fj_obj_value = fj_obj;
        if (with_lm) s.lm_sol = lm;
        s.lm_obj_value = lm_obj;
    }
};

TEST_F(LocalMipDriver, BothOnTheSmallerObjectiveWins) {
    // Only this switch is set, so the test leans on the feasibility jump being on by default. The
    // next test expects no message when local MIP alone is on.
    host.options.run_local_mip = true;
    struct item {
        double fj_obj, lm_obj;
        const char* line;
        bool lm_wins;
    };
    // The percentages can be worked out by hand. The tolerance is 0.5 / 12.5 = 4 %, over the
    // larger objective in either order. The points differ by (-2, 0, 2), of norm 2.828427, and
    // each has squared norm 14, which gives 20.203051 %. The last row pins the tie: equal
    // objectives go to local MIP.
    const std::vector<item> table = {
        {12.5, 12.0,
         "LM found better solution fj_obj_value = 12.500000, lm_obj_value = 12.000000, tolerance = 4.000000 %, rel_norm = 20.203051 %",
         true},
        {12.0, 12.5,
         "FJ found better solution fj_obj_value = 12.000000, lm_obj_value = 12.500000, tolerance = 4.000000 %, rel_norm = 20.203051 %",
         false},
        {12.0, 12.0,
         "LM found better solution fj_obj_value = 12.000000, lm_obj_value = 12.000000, tolerance = 0.000000 %, rel_norm = 20.203051 %",
         true},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.line);
        host.user.clear();
        host.submitted.clear();
        fill(true, t.fj_obj, true, t.lm_obj);
        driver.compare_heuristic_solutions();
        EXPECT_EQ(host.user, (std::vector<std::string>{t.line}));
        EXPECT_EQ(host.submitted, (std::vector<std::vector<double>>{t.lm_wins ? lm : fj}));
        EXPECT_TRUE(driver.slots().fj_sol.empty());
        EXPECT_TRUE(driver.slots().lm_sol.empty());
    }
}

TEST_F(LocalMipDriver, DifferentSizesAndSingleSlots) {
    struct item {
        bool run_fj, run_lm, with_fj, with_lm;
        std::vector<std::string> lines;
        std::vector<std::vector<double>> submitted;
    };
    const std::vector<double> none;
    // An empty slot counts as size 0, so with both switches on the filled slot is submitted
    // whatever the objectives: in the first row local MIP wins with 2.0 although the jump's value
    // is 1.0. With one switch on, only that heuristic's slot may be submitted. With both off
    // nothing is, yet the slots must still end up empty.
    const std::vector<item> table = {
        {true, true, false, true, {"Different solution sizes lm_sol.size = 3, fj_sol.size = 0"}, {lm}},
        {true, true, true, false, {"Different solution sizes lm_sol.size = 0, fj_sol.size = 3"}, {fj}},
        {true, true, false, false, {}, {}},
        {false, true, false, true, {}, {lm}},
        {false, true, true, false, {}, {}},  // only local MIP on and it found nothing
        {true, false, true, true, {}, {fj}},
        {false, false, true, true, {}, {}},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& t = table[i];
        host.options.run_feasibility_jump = t.run_fj;
        host.options.run_local_mip = t.run_lm;
        host.user.clear();
        host.submitted.clear();
        fill(t.with_fj, 1.0, t.with_lm, 2.0);
        driver.compare_heuristic_solutions();
        EXPECT_EQ(host.user, t.lines);
        EXPECT_EQ(host.submitted, t.submitted);
        EXPECT_TRUE(driver.slots().fj_sol.empty());
        EXPECT_TRUE(driver.slots().lm_sol.empty());
    }
    // Both full with different lengths: the line, no submission.
    host.options.run_feasibility_jump = host.options.run_local_mip = true;
    host.user.clear();
    host.submitted.clear();
    driver.slots().fj_sol = {1, 2};
    driver.slots().lm_sol = lm;
    driver.compare_heuristic_solutions();
    EXPECT_EQ(host.user, (std::vector<std::string>{"Different solution sizes lm_sol.size = 3, fj_sol.size = 2"}));
    EXPECT_TRUE(host.submitted.empty());
}

TEST_F(LocalMipDriver, FeasibilityJumpIsCountedTimedAndEndsAnInfeasibleRun) {
    using verdict = bh::linhg::feasibility_jump_verdict;
    int64_t now = 1000;
    // The fake jump moves time forward by writing to now through host.clock, so the timer and the
    // host must share this variable. Only the difference matters, not the starting 1000.
    bh::events::timer::set_test_clock(&now);
    struct item {
        const char* what;
        verdict answer;
        bool found, status_not_set;
        std::vector<std::string> trace;
    };
    const std::vector<std::string> timed = {"start fj clock", "jump", "stop fj clock"};
    const std::vector<std::string> ended = {"start fj clock", "jump", "stop fj clock", "end infeasible"};
    // The last two rows differ only in whether a model status was already set. The infeasible
    // verdict ends the run only when none was, and only after the jump's clock has stopped.
    const std::vector<item> table = {
        {"a solution fills the slot", verdict::not_set, true, true, timed},
        {"no solution keeps the waiting one", verdict::not_set, false, true, timed},
        {"illegal bounds end the run", verdict::infeasible, false, true, ended},
        {"illegal bounds after a status was set", verdict::infeasible, false, false, timed},
    };
    host.clock = &now;
    host.fj_us = 1500;
    for (size_t i = 0; i < table.size(); ++i) {
        const item& t = table[i];
        SCOPED_TRACE(t.what);
        host.trace.clear();
        host.dev.clear();
        host.fj_verdict = t.answer;
        host.status_not_set = t.status_not_set;
        host.fj_found = t.found ? fj : std::vector<double>{};
        host.fj_found_obj = 7.5;
        // Each row starts with a waiting solution different from the one the jump may deliver, so
        // replacing it and keeping it give different results.
        driver.slots().fj_sol = lm;  // left by a jump at the end of the last pass
        driver.slots().fj_obj_value = 9.0;
        driver.run_feasibility_jump();
        EXPECT_EQ(host.trace, t.trace);
        // The number goes up across rows because one driver serves the whole table. The 1500
        // microseconds added by the host print as 1.500 ms.
        EXPECT_EQ(host.dev, (std::vector<std::string>{"Feasibilty Jump : starting <" + std::to_string(i + 1) + "> heuristics",
                                                      "Feasibilty Jump : execution time = 1.500 (ms)"}));
        EXPECT_EQ(driver.slots().fj_sol, t.found ? fj : lm);
        EXPECT_EQ(driver.slots().fj_obj_value, t.found ? 7.5 : 9.0);
        EXPECT_EQ(driver.feasibility_jump_count(), i + 1);
        EXPECT_TRUE(host.submitted.empty());
    }
    // Takes the timer off now before that local goes out of scope. The checks in the loop are
    // EXPECTs, so a failed one still reaches this line.
    bh::events::timer::set_test_clock(nullptr);

    // A host without a jump of its own finds nothing and keeps the waiting slot.
    struct plain_host : fake_host {
        // The qualified call reaches the base class's own version, which fake_host otherwise hides
        // behind its override.
        bh::linhg::feasibility_jump_verdict feasibility_jump(std::vector<double>& x, double& objective) override {
            return heuristic_host::feasibility_jump(x, objective);
        }
    } plain;
    local_mip_driver other(plain);
    other.slots().fj_sol = fj;
    other.run_feasibility_jump();
    EXPECT_EQ(other.slots().fj_sol, fj);
    // The start and time messages appear even when the host finds nothing.
    EXPECT_EQ(plain.dev.size(), 2u);
}

TEST_F(LocalMipDriver, RunsWithinTheRepeatBudget) {
    builder b;
    // The optimum is easy to check: y costs -2 and goes to its bound 4, the row leaves 1 for x,
    // and the objective is -1 - 8 = -9. The column in no row still has to get a value within its
    // bounds, here 1.
    const int x = b.col("x", 0, 4, -1), y = b.col("y", 0, 4, -2);
    b.add_row("r", -inf, 5, {{x, 1}, {y, 1}});
    b.col("unused", 1, 2);
    host.problem = b.build();
    host.options.run_local_mip = true;
    host.options.local_mip_repeat = 2;
    host.options.local_mip_rel_timeout = 0.05;
    // One pass more than the repeat budget of 2. The compare at the end of each pass empties the
    // slot, so the third pass finds it empty only if the driver really refused to run.
    for (int pass = 0; pass < 3; ++pass) {
        driver.run_local_mip();
        if (pass < 2) {
            ASSERT_EQ(driver.slots().lm_sol.size(), 3u);
            EXPECT_EQ(driver.slots().lm_obj_value, -9);
            EXPECT_EQ(driver.slots().lm_sol, (std::vector<double>{1, 4, 1}));
        } else {
            EXPECT_TRUE(driver.slots().lm_sol.empty());
        }
        driver.compare_heuristic_solutions();
    }
    EXPECT_EQ(driver.local_mip_count(), 2u);
    EXPECT_EQ(host.output_flag_calls, 2);
    EXPECT_EQ(host.dev, (std::vector<std::string>{"Starting local MIP heuristics <1>", "Starting local MIP heuristics <2>"}));
    // The search's clock runs around each run, none around the refused third.
    EXPECT_EQ(host.trace, (std::vector<std::string>{"start lm clock", "stop lm clock", "start lm clock", "stop lm clock"}));
    // Both on and no feasibility jump: the first pass's line and the LM submission.
    EXPECT_EQ(host.user, (std::vector<std::string>{"Different solution sizes lm_sol.size = 3, fj_sol.size = 0",
                                                   "Different solution sizes lm_sol.size = 3, fj_sol.size = 0"}));
    EXPECT_EQ(host.submitted.size(), 2u);

    // Repeat 0 never runs; a failed build and a fruitless search are told apart.
    fake_host other;
    other.options.local_mip_repeat = 0;
    local_mip_driver idle(other);
    idle.run_local_mip();
    EXPECT_EQ(idle.local_mip_count(), 0u);
    EXPECT_TRUE(other.dev.empty());
    // The same driver now has to run, so it must read the options afresh and not keep those from
    // its construction.
    other.options.local_mip_repeat = 5;
    other.options.local_mip_rel_timeout = 0.05;
    builder bad;
    bad.col("z", 0, 1, 1);
    // A row open on both sides makes the load fail. The 0 is the index of z, the first column
    // added.
    bad.add_row("free", -inf, inf, {{0, 1}});
    other.problem = bad.build();
    idle.run_local_mip();
    builder infeasible;
    const int p = infeasible.col("p", 0, 1, 1), q = infeasible.col("q", 0, 1, 1);
    // p + q reaches at most 2, so no point meets the row and the search can end only without a
    // solution.
    infeasible.add_row("r", 3, inf, {{p, 1}, {q, 1}});
    other.problem = infeasible.build();
    idle.run_local_mip();
    // The failed load still uses up number 1, so the next run is announced as 2.
    EXPECT_EQ(other.dev, (std::vector<std::string>{"Starting local MIP heuristics <1>", "W: Failed to load model for localMIP",
                                                   "Starting local MIP heuristics <2>", "Time limit reached for localMIP"}));
    EXPECT_TRUE(idle.slots().lm_sol.empty());
}

}  // namespace
