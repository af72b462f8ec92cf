/*
 * Checks how bh::base_factory picks the winning algorithm's witness and hands it to the witness
 * interpreter, without running a real solver. A derived manager installs algorithms that can be
 * switched on and off and whose probes return a preset status. Each test sets the switches, runs
 * the manager with stdout captured, and looks for the exact console line that the outcome should
 * produce. A later run in a test works on the state that the earlier ones left behind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/algorithm_base.h"
#include "model/var_mapping.h"
#include "model/witness_data.h"
#include "model/witness_interpreter.h"
#include "module/base_factory.h"

namespace {

namespace stdfs = std::filesystem;
using bh::algorithm_type;
using bh::result_status;

// Reports a status and, for a SAT status, the witness 1, -2 of two variables.
class witness_probe : public bh::algorithm_general {
public:
    // The status doubles as the result code of the run: 10 for sat and 30 for optimum in the tests
    // below. Other statuses than sat leave witness_ as it is, so a witness from an earlier run
    // stays in place.
    int app_main() override {
        result_status_ = status;
        if (status == result_status::sat) {
            witness_ = std::make_shared<bh::wit::witness_data>();
            witness_->set_variable_count(2);
            witness_->add_witness_item(1);
            witness_->add_witness_item(-2);
        }
        return static_cast<int>(status);
    }
    const char* get_name() const override { return "probe"; }
    const char* get_version() const override { return "1"; }
    const char* get_notice() const override { return ""; }
    result_status status = result_status::unknown;
};

// Disabled by default, so a manager on which nothing was set has no algorithm to run and run()
// answers 0.
class switch_algorithm : public bh::algorithm_base {
public:
    // The base class is initialised first and takes a copy of p; only then is p moved into the
    // member. Both point to the same probe, so a status set through the member is the one
    // app_main() reports.
    explicit switch_algorithm(std::shared_ptr<witness_probe> p) : algorithm_base(p), probe(std::move(p)) {}
    bool is_enabled() override { return enabled; }
    bool enabled = false;
    std::shared_ptr<witness_probe> probe;
};

class witness_manager : public bh::base_factory {
public:
    bool create_algorithms() override {
        for (algorithm_type t : {algorithm_type::cdst, algorithm_type::linh})
            algorithms_[t] = std::make_shared<switch_algorithm>(std::make_shared<witness_probe>());
        return true;
    }
    void set(algorithm_type t, bool enabled, result_status status) {
        // The cast holds because create_algorithms() fills the map with switch_algorithm objects
        // only. at() throws for a kind that was not created.
        auto& a = static_cast<switch_algorithm&>(*algorithms_.at(t));
        a.enabled = enabled;
        a.probe->status = status;
    }
};

class ManagerWitness : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = stdfs::current_path();
        dir_ = stdfs::temp_directory_path() / ("tesmire_witness_" + std::to_string(::getpid()));
        stdfs::create_directories(dir_);
        stdfs::current_path(dir_);
        manager_ = std::make_unique<witness_manager>();
        ::testing::internal::CaptureStdout();
        // Runs under capture so that the start-up output does not land in the text of a later run.
        ASSERT_TRUE(manager_->init({{"log_file_enable", "false"}}));
        manager_->use_witness_interpreter(true);
        // The C library may still hold output in its buffer; flushing before the capture ends
        // keeps that text out of the next one.
        std::fflush(stdout);
        ::testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // The manager goes first, while its working directory still exists.
        manager_.reset();
        stdfs::current_path(old_dir_);
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }
    // Runs and returns what the run wrote to the console.
    std::string run(int expected) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(manager_->run(), expected);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    // Names the two variables of the probe's witness, so that a witness of 1, -2 has an entry for
    // each of its literals.
    static std::shared_ptr<bh::wit::witness_interpreter> interpreter_of_x() {
        auto mapping = std::make_shared<bh::var_mapping>();
        mapping->add_var("x[0]", 1);
        mapping->add_var("x[1]", 2);
        auto interpreter = std::make_shared<bh::wit::witness_interpreter>();
        interpreter->set_var_mapping(mapping);
        EXPECT_TRUE(interpreter->build_mapping_tables(true));
        return interpreter;
    }

    stdfs::path old_dir_, dir_;
    std::unique_ptr<witness_manager> manager_;
};

TEST_F(ManagerWitness, WithoutInterpreterTheWinnerKindIsNamed) {
    manager_->set(algorithm_type::cdst, true, result_status::sat);
    EXPECT_NE(run(10).find("{WARNG}|[fctr] Witness interpreter not specified (apply SAT).\n"), std::string::npos);
    // The first algorithm is switched off so that the second one wins and the message names LP
    // instead of SAT.
    manager_->set(algorithm_type::cdst, false, result_status::sat);
    manager_->set(algorithm_type::linh, true, result_status::optimum);
    EXPECT_NE(run(30).find("{WARNG}|[fctr] Witness interpreter not specified (apply LP).\n"), std::string::npos);
}

TEST_F(ManagerWitness, SatWinnerWitnessIsApplied) {
    const auto interpreter = interpreter_of_x();
    manager_->set_witness_interpreter(interpreter);
    EXPECT_EQ(manager_->get_witness_interpreter(), interpreter);

    // Nothing is enabled yet, so the interpreter is there but no witness has been made.
    EXPECT_NE(run(0).find("{WARNG}|[fctr] Witness data of algorithm <cdst>(0) is empty.\n"), std::string::npos);

    manager_->set(algorithm_type::cdst, true, result_status::sat);
    EXPECT_NE(run(10).find("{INFOR}|[fctr] Global witness interpreter uses SAT witness data (vars = 2; result = 10) "
                           "from <cdst>(0) algorithm (OK).\n"),
              std::string::npos);
    EXPECT_TRUE(interpreter->is_witness_applied());

    // The witness of the earlier run is still there, but no algorithm ran now.
    manager_->set(algorithm_type::cdst, false, result_status::sat);
    EXPECT_NE(run(0).find("{ERROR}|[fctr] Result code SAT solver is unknown (0).\n"), std::string::npos);
}

TEST_F(ManagerWitness, LpWinnerNeedsAnInputStore) {
    manager_->set_witness_interpreter(interpreter_of_x());
    manager_->set(algorithm_type::linh, true, result_status::optimum);
    EXPECT_NE(run(30).find("{WARNG}|[fctr] Input LP storage is empty.\n"), std::string::npos);
    manager_->stop();
    // stop() lets go of the interpreter, so the getter answers null afterwards.
    EXPECT_EQ(manager_->get_witness_interpreter(), nullptr);
}

}  // namespace
