/*
 * Drives the algorithm manager with probe algorithms whose status, enabled flag and failure are
 * set by the test. Each test gets an initialised manager in a temporary working directory, sets up
 * the probes, calls run() and checks the combined result, the per-algorithm results and the
 * counters. The probes are recreated by each init() that follows a stop(), so references to them
 * must not be kept across a stop. The last test calls the manager from several threads at once.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/algorithm_base.h"
#include "framework/framework_params.h"
#include "module/base_factory.h"

namespace {

namespace stdfs = std::filesystem;
using bh::algorithm_type;
using bh::result_status;

// Stands in for a solver: it returns the status it was told to and counts runs and releases, so a
// test can tell a skipped algorithm from one that ran without a result.
class probe_impl : public bh::algorithm_general {
public:
    probe_impl() { short_name_ = "PROBE"; }
    int app_main() override {
        algorithm_general::app_main();
        // Counted before the possible throw, so a failing run counts as well.
        ++runs;
        if (throw_in_run) throw std::runtime_error("probe failure");
        result_status_ = status;
        return static_cast<int>(status);
    }
    void release() override {
        // The count comes on top of the base release, which still has to run.
        ++releases;
        algorithm_general::release();
    }
    const char* get_name() const override { return "probe"; }
    const char* get_version() const override { return "1"; }
    const char* get_notice() const override { return ""; }

    result_status status = result_status::unknown;
    bool throw_in_run = false;
    int runs = 0;
    int releases = 0;
};

class probe_algorithm : public bh::algorithm_base {
public:
    // The base is initialised before the member, so it gets its copy of the pointer before impl is
    // moved from. Both then share one object, which lets tests reach the probe behind the
    // algorithm.
    explicit probe_algorithm(std::shared_ptr<probe_impl> impl) : algorithm_base(impl), probe(std::move(impl)) {}
    bool is_enabled() override { return enabled; }
    bool enabled = false;
    std::shared_ptr<probe_impl> probe;
};

// A manager whose factory makes probes for three families.
class probe_manager : public bh::base_factory {
public:
    bool create_algorithms() override {
        // Shows whether init() really built algorithms or returned early.
        ++creations;
        for (algorithm_type t : {algorithm_type::cdst, algorithm_type::glcs, algorithm_type::linh})
            algorithms_[t] = std::make_shared<probe_algorithm>(std::make_shared<probe_impl>());
        return true;
    }
    // The cast is valid because create_algorithms() stores nothing but probe_algorithm objects.
    // at() throws for a type that is not held, which includes every type after stop().
    probe_algorithm& probe(algorithm_type t) { return static_cast<probe_algorithm&>(*algorithms_.at(t)); }
    void set(algorithm_type t, bool enabled, result_status status) {
        probe(t).enabled = enabled;
        probe(t).probe->status = status;
    }
    int creations = 0;
};

class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = stdfs::current_path();
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = stdfs::temp_directory_path() / ("tesmire_manager_" + std::to_string(::getpid()));
        stdfs::create_directories(dir_);
        stdfs::current_path(dir_);
        manager_ = std::make_unique<probe_manager>();
        manager_->get_services()->log_manager.set_console_output(false);
        ASSERT_TRUE(manager_->init({{"log_console_enable", "false"}, {"log_file_enable", "false"}}));
    }
    void TearDown() override {
        // The manager goes first, while its working directory still exists. The old directory is
        // restored before the removal so that the process is not left inside a deleted one, and
        // the error_code overload keeps a failed removal from throwing.
        manager_.reset();
        stdfs::current_path(old_dir_);
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }

    stdfs::path old_dir_, dir_;
    std::unique_ptr<probe_manager> manager_;
};

TEST_F(Manager, ResultIsSmallestNonZeroStatusOfTheAlgorithmsThatRan) {
    struct result_case {
        result_status cdst, glcs, linh;
        bool cdst_on, glcs_on, linh_on;
        int expected;
    };
    // Status numbers decide: sat is 10, unsat 20, optimum 30, and unknown is 0 and is passed over.
    // In the first case timeout loses to sat, giving 10; in the third, two unknowns leave 30. In
    // the last case the statuses say sat but nothing is enabled, so the result is 0.
    const result_case cases[] = {
        {result_status::timeout, result_status::sat, result_status::unknown, true, true, false, 10},
        {result_status::unsat, result_status::unsat, result_status::optimum, true, true, true, 20},
        {result_status::unknown, result_status::unknown, result_status::optimum, true, true, true, 30},
        {result_status::unknown, result_status::unknown, result_status::unknown, true, true, true, 0},
        {result_status::sat, result_status::sat, result_status::sat, false, false, false, 0},
    };
    for (const result_case& c : cases) {
        // The manager is reused between cases, so all three probes are set again each time.
        manager_->set(algorithm_type::cdst, c.cdst_on, c.cdst);
        manager_->set(algorithm_type::glcs, c.glcs_on, c.glcs);
        manager_->set(algorithm_type::linh, c.linh_on, c.linh);
        EXPECT_EQ(manager_->run(), c.expected);
    }
}

TEST_F(Manager, SkippedAlgorithmDoesNotKeepItsEarlierStatus) {
    manager_->set(algorithm_type::cdst, true, result_status::unsat);
    EXPECT_EQ(manager_->run(), 20);
    manager_->set(algorithm_type::cdst, false, result_status::unsat);
    manager_->set(algorithm_type::glcs, true, result_status::unknown);
    // cdst ended with 20 in the first run and is now off. Counting its old status would give 20
    // here instead of 0.
    EXPECT_EQ(manager_->run(), 0);
    EXPECT_EQ(manager_->probe(algorithm_type::cdst).probe->runs, 1);
    EXPECT_EQ(manager_->probe(algorithm_type::glcs).probe->runs, 1);
}

TEST_F(Manager, TellsWhichAlgorithmsRanInTheLastRun) {
    EXPECT_FALSE(manager_->has_run(algorithm_type::linh));  // no run yet
    manager_->set(algorithm_type::cdst, true, result_status::sat);
    manager_->set(algorithm_type::linh, true, result_status::optimum);
    manager_->run();
    EXPECT_TRUE(manager_->has_run(algorithm_type::cdst));
    EXPECT_TRUE(manager_->has_run(algorithm_type::linh));
    EXPECT_FALSE(manager_->has_run(algorithm_type::glcs));
    EXPECT_FALSE(manager_->has_run(algorithm_type::vorn));  // a family the manager does not hold
    manager_->set(algorithm_type::linh, false, result_status::optimum);
    EXPECT_EQ(manager_->run(), 10);
    EXPECT_FALSE(manager_->has_run(algorithm_type::linh));  // its earlier run does not count
    EXPECT_TRUE(manager_->has_run(algorithm_type::cdst));
}

TEST_F(Manager, GivesEachAlgorithmsOwnStatusOfTheLastRun) {
    EXPECT_EQ(manager_->run_status(algorithm_type::cdst), 0);  // no run yet
    manager_->set(algorithm_type::cdst, true, result_status::error);
    manager_->set(algorithm_type::linh, true, result_status::optimum);
    // error is 101 and optimum 30, so the smaller 30 wins and the combined result hides the
    // failure; run_status() still reports it per algorithm.
    EXPECT_EQ(manager_->run(), 30);
    EXPECT_EQ(manager_->run_status(algorithm_type::cdst), 101);
    EXPECT_EQ(manager_->run_status(algorithm_type::linh), 30);
    EXPECT_EQ(manager_->run_status(algorithm_type::glcs), 0);
    EXPECT_EQ(manager_->run_status(algorithm_type::vorn), 0);  // a family the manager does not hold
    manager_->set(algorithm_type::linh, false, result_status::optimum);
    // With linh off, 101 is the one non-zero status left and becomes the result.
    EXPECT_EQ(manager_->run(), 101);
    EXPECT_EQ(manager_->run_status(algorithm_type::linh), 0);  // its earlier run does not count
}

TEST_F(Manager, ExceptionOfAnAlgorithmLeavesTheRunButNotItsControlThread) {
    manager_->set(algorithm_type::cdst, true, result_status::sat);
    manager_->probe(algorithm_type::cdst).probe->throw_in_run = true;
    EXPECT_THROW(manager_->run(), std::runtime_error);
    // The exception reaches the caller, but the running state must be cleared on the way out; the
    // next run then works as usual.
    EXPECT_FALSE(manager_->is_running());
    manager_->probe(algorithm_type::cdst).probe->throw_in_run = false;
    EXPECT_EQ(manager_->run(), 10);
}

TEST_F(Manager, SecondInitChangesNothingAndStopReleasesTheAlgorithms) {
    EXPECT_TRUE(manager_->init({}));
    EXPECT_EQ(manager_->creations, 1);
    EXPECT_EQ(manager_->get_algorithm_count(), 3u);
    // Keeps the probe alive after the manager lets go of it, so its release counter can still be
    // read.
    std::shared_ptr<probe_impl> impl = manager_->probe(algorithm_type::glcs).probe;

    manager_->stop();
    EXPECT_EQ(manager_->get_algorithm_count(), 0u);
    EXPECT_EQ(impl->releases, 1);
    EXPECT_EQ(manager_->get_witness_data(algorithm_type::glcs), nullptr);
    EXPECT_EQ(manager_->run(), 0);

    // A repeated stop finds no algorithms, so the release count stays at one.
    manager_->stop();
    EXPECT_EQ(impl->releases, 1);

    EXPECT_TRUE(manager_->init({}));
    EXPECT_EQ(manager_->creations, 2);
    EXPECT_EQ(manager_->get_algorithm_count(), 3u);
    // The old probe is still held here, so its address cannot be reused and a different pointer
    // proves that a new object was made.
    EXPECT_NE(manager_->probe(algorithm_type::glcs).probe, impl);
}

TEST_F(Manager, ParametersFromMappingsAreAllOrReportedAndSurviveStop) {
    bh::app_services* s = manager_->get_services();
    EXPECT_TRUE(manager_->set_params({}));
    // One unknown name makes the call return false, yet the valid entry beside it is still
    // applied, as the next check shows.
    EXPECT_FALSE(manager_->set_params({{"show_var_mapping", "true"}, {"no_such_parameter", "1"}}));
    EXPECT_TRUE(s->param_manager.get_bool(bh::params::show_var_mapping));
    EXPECT_TRUE(manager_->set_params({{"show_var_mapping", "false"}}));
    EXPECT_FALSE(s->param_manager.get_bool(bh::params::show_var_mapping));
    EXPECT_TRUE(s->param_manager.get_bool(bh::params::py_module_mode));

    manager_->use_witness_interpreter(true);
    manager_->stop();
    // stop() drops the algorithms but not the parameters, so a setting made before it holds for
    // the next init().
    EXPECT_TRUE(s->param_manager.get_bool(bh::params::witness_interpreter_use));
}

TEST_F(Manager, ResultsOfAnAlgorithmAreItsOwnAndAbsentTypesGiveNothing) {
    EXPECT_EQ(manager_->get_witness_data(algorithm_type::ksat), nullptr);
    EXPECT_EQ(manager_->get_lp_storage(algorithm_type::ksat), nullptr);
    EXPECT_EQ(manager_->get_lp_solution(algorithm_type::ksat), nullptr);
    // linh is held, unlike ksat, but has produced no solution; both cases give null.
    EXPECT_EQ(manager_->get_lp_solution(algorithm_type::linh), nullptr);
}

TEST_F(Manager, OperationsFromAnotherThreadWaitForTheRun) {
    manager_->set(algorithm_type::cdst, true, result_status::sat);
    // Twenty runs overlap with reads, storage changes and parameter changes from the main thread.
    // Each run must still return 10, so none of those calls may disturb a run in progress.
    std::thread runner([this] {
        for (int i = 0; i < 20; ++i) EXPECT_EQ(manager_->run(), 10);
    });
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(manager_->get_witness_data(algorithm_type::cdst), nullptr);
        manager_->set_input_cnf_storage(std::make_shared<bh::sat::cnf_storage>());
        EXPECT_NE(manager_->get_input_cnf_storage(), nullptr);
        EXPECT_TRUE(manager_->set_params({{"show_var_mapping", i % 2 ? "true" : "false"}}));
    }
    // The runner has to finish before stop(), because a run after it finds no algorithms and
    // returns 0 instead of 10.
    runner.join();
    // Stopping from a thread that neither initialised nor ran the manager must work too.
    std::thread stopper([this] { manager_->stop(); });
    stopper.join();
    EXPECT_EQ(manager_->get_algorithm_count(), 0u);
}

}  // namespace
