/*
 * Checks the solver's bookkeeping and reporting: counters with their bounds, the printed statistic
 * rows, nested profiling timers, section and phase messages, and the termination poll. The tests
 * share one pattern: set parameters, build an instance, drive it, then compare the drained log
 * text exactly. Parameters are therefore set before make_instance, and take() is called before a
 * step whose messages matter, since leftovers would break the comparison. Timed tests replace real
 * time with a test_clock counting microseconds, which makes rates and durations exact.
 */
#include <gtest/gtest.h>

#include <string>

#include "ksat_test_support.h"

namespace {

using namespace ksat_test;
using kis::stat_id;
using kis::kis_profile_module;
namespace P = kis::params;

class KsatStatistics : public KsatFixture {};

// This is the largest value a checked counter may hold. The overflow messages print counters as
// signed 64-bit numbers, so it appears there as -10.
constexpr uint64_t top = 18446744073709551606ull;  // 2^64 - 10

TEST_F(KsatStatistics, CheckedCountingStopsBelowTheTop) {
    auto s = make_instance();
    kis::statistic_store& st = s->statistics;
    st.check_overflow = true;
    st.set(stat_id::conflicts, top);
    // Drops whatever building the instance logged, so the exact comparisons below see the counter
    // messages alone.
    take();
    st.inc(stat_id::conflicts);
    EXPECT_EQ(st.get(stat_id::conflicts), top);
    EXPECT_EQ(take(bh::logs::warning),
              std::vector<std::string>{"Overflow max statistic value = <-10>: name = <conflicts>(30)"});
    // top - 9 + 10 would land one past the bound. The whole addition is refused, not clamped to
    // top, and the message shows the kept value, 2^64 - 19, as -19.
    st.set(stat_id::ticks, top - 9);
    st.add(stat_id::ticks, 10);
    EXPECT_EQ(st.get(stat_id::ticks), top - 9);
    EXPECT_EQ(take(bh::logs::warning),
              std::vector<std::string>{
                  "Overflow max statistic value = <-19>: name = <ticks>(128); added value = <10>"});
    // The bound itself is allowed: top - 9 + 9 is exactly top and passes without a warning.
    st.add(stat_id::ticks, 9);
    EXPECT_EQ(st.get(stat_id::ticks), top);
    EXPECT_TRUE(take(bh::logs::warning).empty());
    // An amount that alone passes the bound.
    st.add(stat_id::decisions, ~uint64_t(0));
    // The sum 0 + (2^64 - 1) does not wrap, but it exceeds top. A check that compared the value
    // with top - amount would wrap to 2^64 - 9 and let this through.
    EXPECT_EQ(st.get(stat_id::decisions), 0u);
    EXPECT_EQ(take(bh::logs::warning).size(), 1u);

    // The lower bound is zero. A fresh counter stays at 0 instead of wrapping, and a too large
    // subtraction below leaves 5 as it was.
    st.dec(stat_id::restarts);
    EXPECT_EQ(st.get(stat_id::restarts), 0u);
    EXPECT_EQ(take(bh::logs::warning),
              std::vector<std::string>{"Overflow min statistic value = <0>: name = <restarts>(99)"});
    st.set(stat_id::arena_garbage, 5);
    st.sub(stat_id::arena_garbage, 6);
    EXPECT_EQ(st.get(stat_id::arena_garbage), 5u);
    EXPECT_EQ(take(bh::logs::warning),
              std::vector<std::string>{
                  "Overflow min statistic value = <5>: name = <arena_garbage>(5); decreasing value = <6>"});
    // Subtracting exactly what is there reaches zero and counts as valid.
    st.sub(stat_id::arena_garbage, 5);
    EXPECT_EQ(st.get(stat_id::arena_garbage), 0u);
    EXPECT_TRUE(take(bh::logs::warning).empty());

    // Unchecked counters wrap like any unsigned sum.
    st.check_overflow = false;
    // With checking off, 0 - 1 gives 2^64 - 1, which lies above top, and the next increment wraps
    // back to 0.
    st.dec(stat_id::restarts);
    EXPECT_EQ(st.get(stat_id::restarts), ~uint64_t(0));
    st.inc(stat_id::restarts);
    EXPECT_EQ(st.get(stat_id::restarts), 0u);
    // Disabled: nothing counts.
    st.enabled = false;
    st.inc(stat_id::restarts);
    st.add(stat_id::restarts, 3);
    EXPECT_EQ(st.get(stat_id::restarts), 0u);
    // Covers the unchecked wraps as well as the disabled calls, since the log was last drained
    // before both.
    EXPECT_TRUE(take(bh::logs::warning).empty());
}

TEST_F(KsatStatistics, IdsWithoutARowAreRefused) {
    auto s = make_instance();
    kis::statistic_store& st = s->statistics;
    for (const uint32_t id : {66u, 153u, 4000000000u}) {
        SCOPED_TRACE(id);
        take();
        st.inc(static_cast<stat_id>(id));
        st.add(static_cast<stat_id>(id), 4);
        st.dec(static_cast<stat_id>(id));
        st.sub(static_cast<stat_id>(id), 1);
        EXPECT_EQ(st.get(static_cast<stat_id>(id)), 0u);
        // An unknown id still yields a row, but with a null name, so a caller has to test the name
        // before using it as a string.
        EXPECT_EQ(st.row(static_cast<stat_id>(id)).name, nullptr);
        const std::string expected = "Statistic id <" + std::to_string(id) + "> has no row. (ignored)";
        // Six errors, one for each of inc, add, dec, sub, get and row: reading is reported just
        // like writing.
        EXPECT_EQ(take(bh::logs::error), std::vector<std::string>(6, expected));
    }
    // The neighbours are untouched.
    EXPECT_EQ(st.get(stat_id::if_else_eliminated), 0u);
    EXPECT_EQ(st.get(stat_id::initial_decisions), 0u);
    EXPECT_EQ(st.get(stat_id::weakened), 0u);
    // Names and rules of a few rows.
    EXPECT_STREQ(st.row(stat_id::conflicts).name, "conflicts");
    EXPECT_STREQ(st.row(stat_id::weakened).description, "added");
    EXPECT_EQ(st.row(stat_id::sweep_completed).rule, kis::stat_rule::sweeps_per);
    EXPECT_EQ(st.row(stat_id::ticks).base, stat_id::propagations);
    // An unknown type is refused with false, and the warning leaves the name empty and gives the
    // number.
    EXPECT_FALSE(st.set_show_type_flag(static_cast<kis::stat_type>(3), true));
    EXPECT_TRUE(logged("Such type <>(3) does not exist for displaying statistics.", bh::logs::warning));
}

TEST_F(KsatStatistics, RowsPrintInTheFixedLayout) {
    // The clock supplies 2.5 seconds of run time, so 12345 conflicts print as 12345 / 2.5 =
    // 4938.00 per second.
    test_clock clock(2500000);
    auto s = make_instance();
    kis::statistic_store& st = s->statistics;
    st.set(stat_id::conflicts, 12345);
    take();
    st.print_stat_param(st.row(stat_id::conflicts));
    // The base statistic is read at print time: 40 chronological out of 400 conflicts gives 10 %.
    st.set(stat_id::conflicts, 400);
    st.set(stat_id::chronological, 40);
    st.print_stat_param(st.row(stat_id::chronological));
    st.print_stat_param("checker_added", 7, 7, "%", "added");
    // A zero divisor gives 0.
    st.print_stat_param(st.row(stat_id::decisions));
    // Units are measured against the variable count, which is still zero here.
    st.print_stat_param(st.row(stat_id::units));
    // Percentages print as whole numbers, while rates and ratios carry two decimals.
    const std::vector<std::string> expected = {
        "conflicts               :      12345        4938.00      per second [counter]",
        "chronological           :         40          10 %        conflicts [statistic]",
        "checker_added           :          7         100 %            added [counter]",
        "decisions               :          0           0.00    per conflict [counter]",
        "units                   :          0           0 %        variables [counter]",
    };
    EXPECT_EQ(take(bh::logs::info), expected);
    // Variables come from the instance when printing.
    s->vars = 8;
    // With 8 variables, 2 units are 25 %.
    st.set(stat_id::units, 2);
    st.print_stat_param(st.row(stat_id::units));
    EXPECT_EQ(take(bh::logs::info),
              std::vector<std::string>{"units                   :          2          25 %        variables [counter]"});
}

TEST_F(KsatStatistics, ShownTypesSelectTheRows) {
    params().set_string(P::statistics_show_type, "counter metric");
    auto s = make_instance();
    take();
    // The argument widens the listing under the same type setting: false gives 46 rows, true gives
    // 74 more.
    s->statistics.print_rows(false);
    auto rows = take(bh::logs::info);
    EXPECT_EQ(rows.size(), 46u);  // the counters
    EXPECT_NE(rows[0].find("[counter]"), std::string::npos);
    s->statistics.print_rows(true);
    rows = take(bh::logs::info);
    EXPECT_EQ(rows.size(), 46u + 74u);
    // Ascending id: "common" first, "weakened" last.
    EXPECT_EQ(rows.front().rfind("common ", 0), 0u);
    // rfind from position 0 can match only at the start, so a result of 0 means the row begins
    // with that name.
    EXPECT_EQ(rows.back().rfind("weakened ", 0), 0u);
}

TEST_F(KsatStatistics, ProfileLevels) {
    test_clock clock(1000000);
    // timed is both the expected return value of start and stop and whether the elapsed time must
    // be recorded.
    struct row {
        int level;
        kis_profile_module module;
        bool timed;
    };
    // A module is timed from its own level upwards: reduce is refused at level 1 and accepted at
    // 2, and none is refused even at 4.
    const row rows[] = {
        {0, kis_profile_module::total, false},   {0, kis_profile_module::search, false},
        {1, kis_profile_module::parse, true},    {1, kis_profile_module::search, true},
        {1, kis_profile_module::simplify, true}, {1, kis_profile_module::reduce, false},
        {1, kis_profile_module::none, false},    {2, kis_profile_module::reduce, true},
        {2, kis_profile_module::analyze, false}, {4, kis_profile_module::sort, true},
        {4, kis_profile_module::none, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.module));
        // A new profile for each row keeps totals and active flags from carrying over.
        kis::profile_system p;
        p.level = r.level;
        p.enabled = r.level > 0;
        EXPECT_EQ(p.start_profiling_data(r.module), r.timed);
        // 1500 microseconds are 0.0015 seconds, the unit of the recorded total.
        clock.advance(1500);
        EXPECT_EQ(p.stop_profiling_data(r.module), r.timed);
        EXPECT_NEAR(p.data(r.module).total, r.timed ? 0.0015 : 0.0, 1e-9);
    }
    // Starting or stopping a module that the level leaves out is silent, unlike the misuse of
    // timed modules below.
    EXPECT_TRUE(take(bh::logs::warning).empty());

    // total starts with the instance's profile at level 1.
    params().set_int64(P::profile_level, 1);
    auto s = make_instance();
    s->init_profile();
    EXPECT_TRUE(s->profile.data(kis_profile_module::total).active);
    EXPECT_TRUE(s->profile.start_profiling_data(kis_profile_module::search));
    // The second start is refused but does not disturb the first, which goes on to show the full 2
    // seconds.
    EXPECT_FALSE(s->profile.start_profiling_data(kis_profile_module::search));
    EXPECT_EQ(take(bh::logs::warning),
              std::vector<std::string>{"Such profiling <search>(22) is already started (active)."});
    // parse is timed at level 1, so this refusal comes from its not running.
    EXPECT_FALSE(s->profile.stop_profiling_data(kis_profile_module::parse));
    EXPECT_EQ(take(bh::logs::warning),
              std::vector<std::string>{"Such profiling <parse>(15) has not been started (not active)."});
    clock.advance(2000000);
    // search and total are still active, so their running time must be included. simplify is
    // listed at 0.00 although it was never started, while parse is left out.
    s->profile.print_profiling_data();
    // The outer parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(take(bh::logs::info),
              (std::vector<std::string>{"simplify                :         0.00 seconds       0.00 %",
                                        "search                  :         2.00 seconds     100.00 %",
                                        "total                   :         2.00 seconds     100.00 %"}));
    // Both keep running after the listing.
    EXPECT_TRUE(s->profile.data(kis_profile_module::search).active);
}

TEST_F(KsatStatistics, StopSimplifyingHandsTheTimeToTheModeTimer) {
    test_clock clock(1000000);
    params().set_int64(P::profile_level, 2);
    auto s = make_instance();
    s->init_profile();
    // Selects which mode timer resumes: focused when stable is false.
    s->stable = false;
    ASSERT_TRUE(s->profile.start_profiling_data(kis_profile_module::simplify));
    ASSERT_TRUE(s->profile.start_profiling_data(kis_profile_module::eliminate));
    clock.advance(250000);
    // One call closes the given module and the enclosing simplify, then starts search and the
    // current mode's timer.
    EXPECT_TRUE(s->stop_simplifying(kis_profile_module::eliminate));
    // The mode timer adds up microseconds, whereas the profile total for the same span is 0.25
    // seconds.
    EXPECT_EQ(s->mode_timer_total, 250000u);
    EXPECT_FALSE(s->profile.data(kis_profile_module::eliminate).active);
    EXPECT_FALSE(s->profile.data(kis_profile_module::simplify).active);
    EXPECT_TRUE(s->profile.data(kis_profile_module::search).active);
    EXPECT_TRUE(s->profile.data(kis_profile_module::focused).active);
    EXPECT_FALSE(s->profile.data(kis_profile_module::stable).active);
    EXPECT_NEAR(s->profile.data(kis_profile_module::simplify).total, 0.25, 1e-9);
    // A double start or a stop of an inactive module would have warned, so the switch touched the
    // timers in a valid order.
    EXPECT_TRUE(take(bh::logs::warning).empty());
    // Profiling off: nothing measured, nothing added.
    params().set_int64(P::profile_level, 0);
    auto t = make_instance();
    t->init_profile();
    clock.advance(100);
    EXPECT_FALSE(t->stop_simplifying(kis_profile_module::eliminate));
    EXPECT_EQ(t->mode_timer_total, 0u);
}

TEST_F(KsatStatistics, SectionPhaseAndTermination) {
    auto s = make_instance();
    s->id = 2;
    take();
    s->print_section("statistics");
    s->print_section("proof");
    // The shorter name is padded after its bracket, so the right-hand rules line up.
    EXPECT_EQ(take(bh::logs::notice),
              (std::vector<std::string>{
                  "------------------------------ [section = statistics] ------------------------------ [id = 2]",
                  "------------------------------ [section = proof]      ------------------------------ [id = 2]"}));
    // The phase label takes its number from this statistic: 3 gives vectors_3, right-aligned to
    // twelve characters.
    s->statistics.set(stat_id::vectors_enlarged, 3);
    s->ksat_phase("vectors", stat_id::vectors_enlarged, "moved %d of %s", 4, "x");
    EXPECT_EQ(take(bh::logs::info), std::vector<std::string>{"phase [   vectors_3] : moved 4 of x"});
    // Quiet, or both levels 0: nothing.
    s->quiet = true;
    s->ksat_phase("vectors", stat_id::vectors_enlarged, "moved %d", 1);
    s->quiet = false;
    params().set_int64(P::log_level, 0);
    auto t = make_instance();
    take();
    t->ksat_phase("vectors", stat_id::vectors_enlarged, "moved %d", 1);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(t->verbose_enough(1));
    params().set_int64(P::verbose_level, 2);
    auto u = make_instance();
    take();
    u->ksat_phase("vectors", stat_id::vectors_enlarged, "moved %d", 1);
    // The log level is still 0, so a sufficient verbose level alone lets the phase message
    // through.
    EXPECT_EQ(take(bh::logs::info).size(), 1u);
    EXPECT_TRUE(u->verbose_enough(2));
    EXPECT_FALSE(u->verbose_enough(3));
    u->quiet = true;
    // Quiet wins over the verbose level, even for level 0.
    EXPECT_FALSE(u->verbose_enough(0));

    for (int mode : {0, 7, 19}) EXPECT_FALSE(s->check_terminate(mode));
    s->terminate_requested = 1;
    EXPECT_TRUE(s->check_terminate(5));
    EXPECT_EQ(take(bh::logs::error), std::vector<std::string>{"Terminated triggered (bit = 5)"});
    // Cleared first so that the next result comes from the stop request alone. That request ends
    // the run too, but logs no error.
    s->terminate_requested = 0;
    s->stop_requested = 1;
    EXPECT_TRUE(s->check_terminate(5));
    EXPECT_TRUE(take(bh::logs::error).empty());
}

}  // namespace
