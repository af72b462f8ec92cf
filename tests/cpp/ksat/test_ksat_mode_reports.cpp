// What the verbosity settings change in an instance: the unit's debug
// verbosity, the mode timer kept for progress reports, and the dump section
// after a run without an answer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ksat_test_support.h"
#include "model/cnf_parser.h"
#include "model/cnf_storage.h"

namespace {

namespace params = kis::params;
using ksat_test::test_clock;

// Keeps statistics off for the whole suite and supplies small instances that are loaded but never
// searched, so mode functions can be called by hand.
class KsatModeReports : public ksat_test::KsatFixture {
protected:
    // The base fixture has to be set up before params() is used. With statistics_use off, the
    // quiet rows do not also combine quiet mode with statistics, a pair that apply_params() warns
    // about.
    void SetUp() override {
        KsatFixture::SetUp();
        params().set_bool(params::statistics_use, false);
    }
    // Adds the clauses (1 2 3), (-1 2) and (-2 3), where each 0 closes a clause. Parameters must
    // be set before the call, because the instance takes its options here. The additions use
    // EXPECT_TRUE since ASSERT macros need a function returning void.
    std::unique_ptr<kis::ksat_solver> fresh() {
        auto s = std::make_unique<kis::ksat_solver>();
        s->init_solver();
        for (int l : {1, 2, 3, 0, -1, 2, 0, -2, 3, 0}) EXPECT_TRUE(s->ksat_add(l));
        s->load_search_options();
        return s;
    }
    bool has_message(const std::vector<std::string>& messages, const std::string& part) {
        for (const auto& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(KsatModeReports, VerboseLevelSetsTheUnitsDebugVerbosity) {
    // The order 2, 0, 3 goes down as well as up, so a level that could only be raised would fail
    // at 0. The returned instance is dropped at once, which means the verbosity read next has
    // outlived it.
    for (int level : {2, 0, 3}) {
        params().set_int64(params::verbose_level, level);
        fresh();
        EXPECT_EQ(cap.services().log_manager.get_unit_verbosity(bh::logs::unit_ksat), level);
    }
}

TEST_F(KsatModeReports, ModeTimerRunsWhenModeReportsAreAsked) {
    // The field restarted tells whether a mode switch restarts the timer. Without quiet, log level
    // 1 or verbose level 2 is enough, while verbose level 1 is not; quiet wins even over log level
    // 1 with verbose level 3.
    struct row {
        bool quiet;
        int log_level;
        int verbose_level;
        bool restarted;
    };
    const row rows[] = {
        {false, 0, 0, false}, {false, 0, 1, false}, {false, 0, 2, true},
        {false, 1, 0, true},  {true, 1, 3, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "quiet " << r.quiet << " log " << r.log_level << " verbose "
                                        << r.verbose_level);
        params().set_bool(params::quiet_mode_use, r.quiet);
        params().set_int64(params::log_level, r.log_level);
        params().set_int64(params::verbose_level, r.verbose_level);
        params().set_int64(params::stable_mode, 1);
        test_clock clock(1000);
        auto s = fresh();
        s->statistics.set(kis::stat_id::conflicts, 40);
        // The conflict count and the clock must be in place first, since this call records both:
        // 40 conflicts at time 1000.
        s->init_mode_limit();
        // The first mode starts the timer and records its conflicts unless quiet.
        EXPECT_EQ(s->mode_timer_running, !r.quiet);
        EXPECT_EQ(s->mode_start_conflicts, r.quiet ? 0u : 40u);
        if (!r.quiet) {
            EXPECT_EQ(s->mode_timer_start, 1000u);
        }

        clock.advance(500);
        s->statistics.set(kis::stat_id::conflicts, 70);
        s->statistics.inc(kis::stat_id::switched_modes);
        s->switch_to_stable_mode();
        // The conflicts of the new mode are recorded even in rows where the timer is not
        // restarted.
        EXPECT_EQ(s->mode_start_conflicts, r.quiet ? 0u : 70u);
        if (r.restarted) {
            // Stopped at the switch, then started afresh.
            EXPECT_TRUE(s->mode_timer_running);
            EXPECT_EQ(s->mode_timer_start, 1500u);
            EXPECT_EQ(s->mode_timer_stop, 1500u);
            // The 500 units spent in the first mode are not carried over, because the fresh start
            // clears the total.
            EXPECT_EQ(s->mode_timer_total, 0u);
        } else {
            // Without a restart the timer still counts from the first mode, at 1000.
            EXPECT_EQ(s->mode_timer_start, r.quiet ? 0u : 1000u);
        }

        clock.advance(250);
        s->switch_to_focused_mode();
        if (r.restarted) {
            // The second switch restarts it again: 1500 + 250 = 1750.
            EXPECT_EQ(s->mode_timer_start, 1750u);
        }
        EXPECT_FALSE(s->stable);
    }
}

TEST_F(KsatModeReports, PropagationsAreRecordedWithMetrics) {
    params().set_bool(params::quiet_mode_use, false);
    params().set_bool(params::metrics_use, true);
    params().set_int64(params::stable_mode, 1);
    auto s = fresh();
    ASSERT_TRUE(s->metrics);
    s->statistics.set(kis::stat_id::search_propagations, 1234);
    s->init_mode_limit();
    EXPECT_EQ(s->mode_start_propagations, 1234u);
    s->statistics.set(kis::stat_id::search_propagations, 2000);
    s->statistics.inc(kis::stat_id::switched_modes);
    s->switch_to_stable_mode();
    EXPECT_EQ(s->mode_start_propagations, 2000u);
}

TEST_F(KsatModeReports, DumpSectionFollowsTheDebugFilter) {
    auto store = std::make_shared<bh::sat::cnf_storage>();
    store->add_clause({1, -2});
    store->add_clause({2});
    store->set_variable_count(2);
    store->set_clause_count(2);
    auto& lm = cap.services().log_manager;
    // The dump needs debug mode, a log filter that lets debug through, and result 103. Results 10
    // and 20, the customary solver codes for satisfiable and unsatisfiable, suppress it, and quiet
    // mode does not.
    struct row {
        bool debug_mode;
        bool debug_passes;
        uint8_t result;
        bool quiet;
        bool dumped;
    };
    const row rows[] = {
        {true, true, 103, false, true},   {true, true, 103, true, true},   {true, false, 103, false, false},
        {false, true, 103, false, false}, {true, true, 10, false, false},  {true, true, 20, false, false},
    };
    params().set_int64(params::check_level, 0);
    // The log manager is shared through the fixture's services, so its three levels are saved here
    // and put back after the loop.
    const auto console = lm.get_console_level(), file = lm.get_file_level(), syslog = lm.get_syslog_level();
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "debug " << r.debug_mode << " passes " << r.debug_passes << " result "
                                        << int(r.result) << " quiet " << r.quiet);
        params().set_bool(params::debug_mode_use, r.debug_mode);
        params().set_bool(params::quiet_mode_use, r.quiet);
        const auto level = r.debug_passes ? bh::logs::debug : bh::logs::info;
        // All three sinks move together, so no single one is left letting debug messages through.
        lm.set_console_level(level);
        lm.set_file_level(level);
        lm.set_syslog_level(level);
        kis::ksat_solver s;
        s.parser = std::make_shared<bh::sat::cnf_parser>();
        s.parser->set_cnf_storage(store);
        // The forced status decides the outcome, so the small formula in the store serves only as
        // input.
        s.test_forced_status = r.result;
        // Drops what earlier rows logged, so a dump section from a previous run cannot be counted
        // for this one.
        take();
        ASSERT_TRUE(s.run_application());
        EXPECT_EQ(s.status.load(), r.result);
        EXPECT_EQ(has_message(take(bh::logs::notice), "[section = dump]"), r.dumped);
    }
    lm.set_console_level(console);
    lm.set_file_level(file);
    lm.set_syslog_level(syslog);
}

}  // namespace
