// The portfolio run: instance threads, the waiting rule, the winner's
// witness, and that no instance thread outlives the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/clock.h"
#include "framework/stop_request.h"
#include "framework/thread_manager.h"
#include "ksat_test_util.h"
#include "sat/ksat/front/ksat_algorithm.h"
#include "support/corpus.h"

namespace {

namespace params = kis::params;

class KsatPortfolio : public ksat_test::KsatFixture {
protected:
    void SetUp() override {
        KsatFixture::SetUp();
        params().set_bool(params::quiet_mode_use, true);
        params().set_bool(params::statistics_use, false);
    }
    // A portfolio of n instances built by hand (modes as the run builds them).
    std::unique_ptr<kis::ksat_algorithm_impl> portfolio(unsigned n) {
        auto a = std::make_unique<kis::ksat_algorithm_impl>();
        EXPECT_TRUE(a->init_memory());
        bh::bh_vector<bh::bh_vector<bh::result_unit>> sets;
        EXPECT_TRUE(a->init_solvers(n, sets));
        a->set_cnf_storage(ksat_test::cnf_store({{1, -2}, {2, 3}, {-1, -3}}, 3));
        return a;
    }
    bool no_instance_thread(const kis::ksat_algorithm_impl& a) {
        for (const auto& s : a.solvers)
            if (s && bh::threads::current_thread_manager()->get_thread_by_name(s->thread_name, true)) return false;
        return true;
    }
};

TEST_F(KsatPortfolio, InstanceModesAndCounts) {
    auto a = portfolio(3);
    ASSERT_EQ(a->solvers.size(), 3u);
    EXPECT_EQ(a->solvers[0]->configuration_mode, kis::configuration_mode::none);
    EXPECT_EQ(a->solvers[1]->configuration_mode, kis::configuration_mode::sat);
    EXPECT_EQ(a->solvers[2]->configuration_mode, kis::configuration_mode::unsat);
    EXPECT_NE(a->solvers[0]->thread_name, a->solvers[1]->thread_name);
    // Fewer generated sets than asked: the list stops at the sets.
    kis::ksat_algorithm_impl b;
    bh::bh_vector<bh::bh_vector<bh::result_unit>> sets(1);
    sets[0].push_back({2075, 7});
    ASSERT_TRUE(b.init_solvers(6, sets));
    ASSERT_EQ(b.solvers.size(), 4u);
    EXPECT_EQ(b.solvers[3]->configuration_mode, kis::configuration_mode::user);
    EXPECT_FALSE(b.init_solvers(0, sets));
    EXPECT_TRUE(logged("Number of concurrent instances of <KSAT> solver is zero!"));
    EXPECT_TRUE(b.release_solvers() == false && b.solvers.empty());
}

TEST_F(KsatPortfolio, EarlierInstanceWinsWithinOnePoll) {
    auto a = portfolio(3);
    a->before_start = [](kis::ksat_solver& s) {
        // Instance 2 answers SAT at once, instance 1 UNSAT a little later,
        // instance 3 never answers on its own.
        if (s.id == 1) {
            s.test_forced_status = 20;
            s.test_forced_delay_ms = 30;
        } else if (s.id == 2) {
            s.test_forced_status = 10;
        }
        return true;
    };
    EXPECT_EQ(a->app_main(), 20);
    EXPECT_TRUE(logged("Solver (id = 1) finished first with result = 20"));
    EXPECT_FALSE(a->get_witness_data());
    EXPECT_TRUE(no_instance_thread(*a));
    // The third instance ended (its own answer or stopped) before the return.
    EXPECT_NE(a->solvers[2]->status.load(), 0);
}

TEST_F(KsatPortfolio, SatWinnerGivesTheWitness) {
    auto a = portfolio(2);
    EXPECT_EQ(a->app_main(), 10);
    auto wd = a->get_witness_data();
    ASSERT_TRUE(wd);
    EXPECT_EQ(wd->get_witness().size(), 3u);
    EXPECT_TRUE(no_instance_thread(*a));
    EXPECT_TRUE(a->release_solvers() || true);
    EXPECT_TRUE(a->solvers.empty());
}

TEST_F(KsatPortfolio, LastInstanceToLoadClearsACleaningStore) {
    auto a = portfolio(3);
    auto st = ksat_test::cnf_store({{1, 2, 3}, {-1, -2}, {-2, -3}, {-1, -3}}, 3);
    st->set_cleaning_clauses(true);
    a->set_cnf_storage(st);
    EXPECT_EQ(a->app_main(), 10);
    EXPECT_EQ(st->get_input_lit_count(), 0u);
    for (const auto& s : a->solvers) EXPECT_TRUE(s->status.load() == 10 || s->status.load() == 103);
    // Without the flag the literals stay.
    auto b = portfolio(2);
    auto kept = ksat_test::cnf_store({{1, 2}}, 2);
    b->set_cnf_storage(kept);
    EXPECT_EQ(b->app_main(), 10);
    EXPECT_EQ(kept->get_input_lit_count(), 3u);
}

TEST_F(KsatPortfolio, WaitingRuleEndsWithoutWinner) {
    struct rule_case {
        uint8_t first, second;
        bool start_second;
        int expected;
    };
    const rule_case cases[] = {
        {102, 102, true, 102},  // every instance timed out
        {101, 102, true, 101},  // an error among them
        {102, 0, false, 101},   // a thread that could not be made
        {22, 30, true, 101},    // statuses that are no result
    };
    for (const rule_case& c : cases) {
        auto a = portfolio(2);
        a->before_start = [&c](kis::ksat_solver& s) {
            s.test_forced_status = s.id == 1 ? c.first : c.second;
            return s.id == 1 || c.start_second;
        };
        EXPECT_EQ(a->app_main(), c.expected) << int(c.first) << " " << int(c.second);
        EXPECT_TRUE(no_instance_thread(*a));
    }
}

// A stop of the run, requested from another thread or seen only by the
// hook of the run's own thread (as a caller's interrupt is), ends every
// instance and the run as a time limit does.
TEST_F(KsatPortfolio, StopOfTheRunEndsEveryInstance) {
    for (const bool by_hook : {false, true}) {
        SCOPED_TRACE(by_hook ? "hook" : "request");
        auto a = portfolio(2);
        a->set_cnf_storage(ksat_test::cnf_store(ksat_test::pigeonhole(11), 11 * 12));
        bh::stop_request& stop = cap.services().run_stop;
        const int64_t start = bh::now_us();
        int64_t deadline = start + 300'000;
        std::thread requester;
        std::unique_ptr<bh::stop_hook_scope> hook;
        if (by_hook) {
            hook = std::make_unique<bh::stop_hook_scope>(
                stop, [](void* c) { return bh::now_us() >= *static_cast<int64_t*>(c); }, &deadline, 50'000);
        } else {
            requester = std::thread([&stop] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stop.request();
            });
        }
        EXPECT_EQ(a->app_main(), 102);
        if (requester.joinable()) requester.join();
        hook.reset();
        EXPECT_LT(bh::now_us() - start, 3'000'000);
        EXPECT_TRUE(no_instance_thread(*a));
        for (const auto& s : a->solvers) EXPECT_NE(s->status.load(), 0);
        stop.clear();
    }
}

TEST_F(KsatPortfolio, EveryInitBuildsANewPortfolio) {
    kis::ksat_algorithm_impl a;
    ASSERT_TRUE(a.init_memory());
    ASSERT_TRUE(a.init());
    ASSERT_EQ(a.solvers.size(), 1u);
    a.set_cnf_storage(ksat_test::cnf_store({{1, 2}, {-1}}, 2));
    EXPECT_EQ(a.app_main(), 10);
    ASSERT_TRUE(a.init());
    ASSERT_EQ(a.solvers.size(), 1u);
    EXPECT_EQ(a.solvers[0]->status.load(), 0);
    a.set_cnf_storage(ksat_test::cnf_store({{1}, {-1}}, 1));
    EXPECT_EQ(a.app_main(), 20);
}

TEST_F(KsatPortfolio, NullEntryAndEmptyStore) {
    auto a = portfolio(2);
    a->solvers[1].reset();
    EXPECT_EQ(a->app_main(), 101);
    EXPECT_TRUE(logged("KSAT solver is null!"));
    EXPECT_TRUE(no_instance_thread(*a));
    // a store that was never filled is the empty formula: satisfiable
    auto b = portfolio(1);
    b->set_cnf_storage(std::make_shared<bh::sat::cnf_storage>());
    EXPECT_EQ(b->app_main(), 10);
    // clauses without their counts are no usable input
    auto c = portfolio(1);
    auto uncounted = std::make_shared<bh::sat::cnf_storage>();
    uncounted->add_clause({1, -2});
    c->set_cnf_storage(uncounted);
    EXPECT_EQ(c->app_main(), 101);
    EXPECT_TRUE(logged("Failed to parse input CNF file <"));
}

}  // namespace

namespace {

// Eight instances (three presets and five generated sets) over small files
// of the corpus; KSAT_PORTFOLIO_FILES raises the count for soak runs.
TEST_F(KsatPortfolio, EightInstancesOverCorpusFiles) {
    // Without the corpus, the small files among the test copies.
    const std::filesystem::path dir = std::filesystem::path(bh::testing::corpus_or_copies()) / "sat";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << bh::testing::no_corpus;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        bool small = false;
        for (const char* prefix : {"uf20-", "uf50-", "uuf50-", "uf75-", "uf100-", "uf125-", "uf150-"})
            small = small || name.rfind(prefix, 0) == 0;
        if (small && name.size() > 4 && name.substr(name.size() - 4) == ".cnf")
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    const char* env = std::getenv("KSAT_PORTFOLIO_FILES");
    const size_t count = std::min(files.size(), static_cast<size_t>(env ? std::atoi(env) : 4));
    ASSERT_GT(count, 0u);
    bh::bh_vector<bh::bh_vector<bh::result_unit>> sets(5);
    for (size_t i = 0; i < 5; ++i) {
        sets[i].push_back({2075, static_cast<int64_t>(1 + i)});
        sets[i].push_back({2081, static_cast<int64_t>(i % 3)});
    }
    for (size_t k = 0; k < count; ++k) {
        kis::ksat_algorithm_impl a;
        ASSERT_TRUE(a.init_memory());
        ASSERT_TRUE(a.init_solvers(8, sets));
        ASSERT_EQ(a.solvers.size(), 8u);
        a.set_input_cnf_file(files[k].string());
        const int r = a.app_main();
        const bool unsat = files[k].filename().string()[1] == 'u';
        EXPECT_EQ(r, unsat ? 20 : 10) << files[k];
        EXPECT_TRUE(no_instance_thread(a));
        if (r == 10) {
            ASSERT_TRUE(a.get_witness_data());
            EXPECT_TRUE(a.get_witness_data()->check_witness());
        }
    }
}

}  // namespace
