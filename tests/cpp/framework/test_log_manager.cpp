#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "framework/log.h"

namespace fsys = std::filesystem;
using namespace bh::logs;

namespace {

std::string read_file(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A published bundle with the framework parameters, quiet console and a fixed
// clock: elapsed 1.5 s, wall clock 2024-03-05 14:07:09.250 UTC, thread 4711.
class LogManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_tz_ = getenv("TZ") ? getenv("TZ") : "";
        had_tz_ = getenv("TZ") != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        scope_ = std::make_unique<bh::services_scope>();
        params().init();
        bh::register_framework_params(params());
        log().set_console_output(false);
        log().set_test_clock(&elapsed_, &wall_, &thread_);
        dir_ = fsys::temp_directory_path() / ("logtest_" + std::to_string(getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fsys::remove_all(dir_);
    }
    void TearDown() override {
        log().stop();
        scope_.reset();
        if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        fsys::remove_all(dir_);
    }
    log_manager& log() { return (**scope_).log_manager; }
    bh::store::param_manager& params() { return (**scope_).param_manager; }
    std::vector<std::string> file_lines() {
        std::vector<std::string> out;
        for (auto& r : log().pending_file_records_copy()) out.push_back(r.text.to_string());
        return out;
    }
    std::string base() { return (dir_ / "run").string(); }

    int64_t elapsed_ = 1'500'000;
    int64_t wall_ = (int64_t(1709647629) * 1000 + 250) * 1000;  // 2024-03-05 14:07:09.250 UTC
    uint64_t thread_ = 4711;
    std::unique_ptr<bh::services_scope> scope_;
    fsys::path dir_;
    std::string saved_tz_;
    bool had_tz_ = false;
};

void write_hello(log_manager& lm, level_type level = notice, unit_type unit = unit_core,
                 const char* fn = "bh::application::start", int line = 474) {
    lm.write(level, unit, 0, fn, line, [](entry_text&) { return "hello"; });
}

}  // namespace

TEST_F(LogManagerTest, SampleLines) {
    testing::internal::CaptureStdout();
    log().set_console_output(true);
    write_hello(log());
    log().set_console_output(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(00:00:01.500){NOTIC}|[core] hello\n");
    EXPECT_EQ(file_lines().back(), "(00:00:01.500){NOTIC} |[core] hello");

    for (auto id : {bh::params::log_func_name, bh::params::log_thread_id, bh::params::log_time,
                    bh::params::log_global_time})
        ASSERT_TRUE(params().set_bool(id, true));
    ASSERT_TRUE(log().set_log_file(base()));
    write_hello(log());
    EXPECT_EQ(file_lines().back(), "[2024-03-05_14:07:09.250](00:00:01.500){NOTIC}" + std::string(53, ' ') +
                                       "bh::application::start(474)[th: 4711]|[core] hello");
}

TEST_F(LogManagerTest, FunctionTextIsRightAlignedInEightyColumns) {
    ASSERT_TRUE(params().set_bool(bh::params::log_func_name, true));
    ASSERT_TRUE(params().set_bool(bh::params::log_time, false));
    ASSERT_TRUE(log().set_log_file(base()));
    std::string long_name(96, 'f');  // with "(474)" 101 characters
    write_hello(log(), notice, unit_core, long_name.c_str());
    std::string expect_fn = (long_name + "(474)").substr(21);
    EXPECT_EQ(file_lines().back(), "{NOTIC}" + expect_fn + "|[core] hello");

    write_hello(log(), notice, unit_core, "short", 7);
    EXPECT_EQ(file_lines().back(), "{NOTIC}" + std::string(72, ' ') + "short(7)|[core] hello");
}

TEST_F(LogManagerTest, GlobalTimeWithoutTimeShowsNoTime) {
    ASSERT_TRUE(params().set_bool(bh::params::log_time, false));
    ASSERT_TRUE(params().set_bool(bh::params::log_global_time, true));
    ASSERT_TRUE(log().set_log_file(base()));
    write_hello(log(), warning, unit_vorn);
    EXPECT_EQ(file_lines().back(), "{WARNG} |[vorn] hello");
}

TEST_F(LogManagerTest, ElapsedTextWithDays) {
    elapsed_ = 2LL * 86'400'000'000LL + 3LL * 3'600'000'000LL + 4 * 60'000'000LL + 5'006'000;
    write_hello(log());
    EXPECT_EQ(file_lines().back(), "(2d.03:04:05.006){NOTIC} |[core] hello");
}

TEST_F(LogManagerTest, LevelAndUnitTags) {
    const std::pair<int, const char*> tags[] = {{0, "unknown"}, {1, "ALERT"}, {2, "CRITC"}, {3, "ERROR"},
                                                {4, "WARNG"},   {5, "NOTIC"}, {6, "INFOR"}, {7, "DEBUG"},
                                                {8, "TRACE"},   {9, "VERB"},  {10, "CONSL"}, {11, "FILE "},
                                                {12, "unknown"}, {200, "unknown"}};
    for (auto& [level, tag] : tags) EXPECT_STREQ(level_tag(level), tag) << level;
    EXPECT_STREQ(unit_tag(0), " ");
    EXPECT_STREQ(unit_tag(3), "vorn");
    EXPECT_STREQ(unit_tag(18), "scip");
    EXPECT_STREQ(unit_tag(19), " ");
    EXPECT_EQ(level_from_name("console_only"), console_only);
    EXPECT_EQ(level_from_name("Warning"), unknown);
    EXPECT_EQ(level_from_name("warn"), unknown);
}

TEST_F(LogManagerTest, FilterRules) {
    int calls = 0;
    auto counted = [&calls](entry_text&) {
        ++calls;
        return "x";
    };
    // Level 8 with all thresholds at 6: dropped before the callable runs.
    log().write(trace, unit_core, 0, "f", 1, counted);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(log().is_enabled(trace, unit_core, 0));

    // Debug verbosity against the unit's verbosity.
    log().set_file_level(debug);
    EXPECT_FALSE(log().is_enabled(debug, unit_cdst, 1));
    log().set_unit_verbosity(unit_cdst, 1);
    EXPECT_TRUE(log().is_enabled(debug, unit_cdst, 1));
    EXPECT_FALSE(log().is_enabled(debug, unit_cdst, 2));
    ASSERT_TRUE(log().start());
    EXPECT_FALSE(log().is_enabled(debug, unit_cdst, 1));  // start resets the verbosities

    // Unit mask.
    log().disable_units(uint64_t(1) << unit_vorn);
    EXPECT_FALSE(log().is_enabled(error, unit_vorn, 0));
    EXPECT_TRUE(log().is_enabled(error, unit_core, 0));
    log().enable_units(uint64_t(1) << unit_vorn);
    EXPECT_TRUE(log().is_enabled(error, unit_vorn, 0));
}

TEST_F(LogManagerTest, ConsoleOnlyAndFileOnlySelectors) {
    log().set_console_level(error);
    log().set_file_level(trace);
    testing::internal::CaptureStdout();
    log().set_console_output(true);
    write_hello(log(), console_only);
    write_hello(log(), file_only);
    log().set_console_output(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(00:00:01.500){VERB}|[core] hello\n");
    auto lines = file_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "(00:00:01.500){CONSL} |[core] hello");
}

TEST_F(LogManagerTest, UnitFilesKeepUnitsOffTheConsoleAndInTheirOwnFile) {
    ASSERT_TRUE(log().set_log_file(base()));
    log().add_unit_file(unit_vorn);
    EXPECT_TRUE(log().has_unit_file(unit_vorn));
    testing::internal::CaptureStdout();
    log().set_console_output(true);
    write_hello(log(), notice, unit_vorn);
    write_hello(log(), notice, unit_core);
    log().set_console_output(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(00:00:01.500){NOTIC}|[core] hello\n");
    ASSERT_TRUE(log().flush_log_file());
    EXPECT_EQ(read_file(base() + "_[vorn].log"), "(00:00:01.500){NOTIC} |[vorn] hello\n");
    EXPECT_EQ(read_file(base() + ".log"), "(00:00:01.500){NOTIC} |[core] hello\n");
    EXPECT_TRUE(log().remove_unit_file(unit_vorn));
    EXPECT_FALSE(log().remove_unit_file(unit_vorn));
}

TEST_F(LogManagerTest, LogFileNamingAndFolder) {
    EXPECT_FALSE(log().set_log_file(""));
    EXPECT_FALSE(log().set_log_file("plainname"));
    EXPECT_EQ(log().get_log_file_name(), "");

    std::string name = (dir_ / "logs" / "run").string();
    ASSERT_TRUE(log().set_log_file(name));
    EXPECT_EQ(log().get_log_file_path(), name + ".log");
    EXPECT_EQ(log().get_log_file_name(), name);
    // The folder is made by the first write, not by the naming: a run that
    // writes no file leaves none behind.
    EXPECT_FALSE(fsys::exists(dir_));
    log().set_file_output(false);
    write_hello(log());
    EXPECT_FALSE(log().flush_log_file());
    EXPECT_FALSE(fsys::exists(dir_));
    log().set_file_output(true);
    write_hello(log());
    ASSERT_TRUE(log().flush_log_file());
    EXPECT_TRUE(fsys::is_directory(dir_ / "logs"));
    EXPECT_EQ(read_file(name + ".log"), "(00:00:01.500){NOTIC} |[core] hello\n");

    // A folder that cannot be made refuses the name at once.
    std::ofstream(dir_ / "blocker") << "a file";
    EXPECT_FALSE(log().set_log_file((dir_ / "blocker" / "logs" / "run").string()));
    EXPECT_EQ(log().get_log_file_name(), "");
}

TEST_F(LogManagerTest, RecordsBeforeTheNameAreWrittenByTheFirstFlush) {
    write_hello(log());
    EXPECT_FALSE(log().flush_log_file());  // no name yet: they wait
    EXPECT_EQ(log().pending_file_record_count(), 1u);
    ASSERT_TRUE(log().set_log_file(base()));
    write_hello(log(), warning);
    ASSERT_TRUE(log().flush_log_file());
    EXPECT_EQ(read_file(base() + ".log"),
              "(00:00:01.500){NOTIC} |[core] hello\n(00:00:01.500){WARNG} |[core] hello\n");
    EXPECT_EQ(log().pending_file_record_count(), 0u);
}

TEST_F(LogManagerTest, FlushIfDueAfter26RecordsOrSixtySeconds) {
    ASSERT_TRUE(log().set_log_file(base()));
    elapsed_ = 0;
    for (int i = 0; i < 25; ++i) write_hello(log());
    EXPECT_FALSE(log().flush_if_due());
    write_hello(log());
    EXPECT_TRUE(log().flush_if_due());
    EXPECT_EQ(log().pending_file_record_count(), 0u);

    write_hello(log());
    elapsed_ = 60'000'000;
    EXPECT_FALSE(log().flush_if_due());
    elapsed_ = 60'000'001;
    EXPECT_TRUE(log().flush_if_due());
    EXPECT_EQ(log().pending_file_record_count(), 0u);
}

TEST_F(LogManagerTest, UnopenableMainFileSwitchesFileOutputOff) {
    ASSERT_TRUE(log().set_log_file(base()));
    fsys::create_directories(base() + ".log");  // a folder where the file should be
    write_hello(log());
    EXPECT_FALSE(log().flush_log_file());
    EXPECT_FALSE(log().get_file_output());
    EXPECT_EQ(log().pending_file_record_count(), 0u);
    write_hello(log());
    EXPECT_EQ(log().pending_file_record_count(), 0u);
}

TEST_F(LogManagerTest, LevelParametersAreMatchedExactly) {
    ASSERT_TRUE(params().set_string(bh::params::log_console_output_level, "trace"));
    ASSERT_TRUE(params().set_string(bh::params::log_file_output_level, "Debug"));
    ASSERT_TRUE(log().set_log_file(base()));
    EXPECT_EQ(log().get_console_level(), trace);
    EXPECT_EQ(log().get_file_level(), info);
    ASSERT_TRUE(params().set_string(bh::params::log_file_output_level, "notice"));
    ASSERT_TRUE(log().set_log_file(base()));
    EXPECT_EQ(log().get_file_level(), notice);
    ASSERT_TRUE(params().set_string(bh::params::log_console_output_level, "warning"));
    ASSERT_TRUE(log().set_log_file(base()));
    EXPECT_EQ(log().get_console_level(), warning);
}

TEST_F(LogManagerTest, StdoutFileRedirectsAndStopRestores) {
    log().enable_stdout_file(true);  // no log file named: nothing happens
    EXPECT_EQ(log().get_stdout_file_name(), "");

    ASSERT_TRUE(log().set_log_file(base()));
    ASSERT_TRUE(log().start());
    log().enable_stdout_file(true);
    EXPECT_EQ(log().get_stdout_file_name(), base() + "_out.log");
    EXPECT_EQ(log().get_stderr_file_name(), base() + "_err.log");
    std::printf("to the out file\n");
    std::fflush(stdout);
    log().stop();
    EXPECT_EQ(read_file(base() + "_out.log"), "to the out file\n");
    // Standard output is back and usable.
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
    testing::internal::CaptureStdout();
    std::printf("back\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
}

TEST_F(LogManagerTest, ClearLogFile) {
    ASSERT_TRUE(log().set_log_file(base()));
    write_hello(log());
    ASSERT_TRUE(log().flush_log_file());
    EXPECT_FALSE(read_file(base() + ".log").empty());
    log().clear_log_file();
    EXPECT_EQ(read_file(base() + ".log"), "");
}

TEST_F(LogManagerTest, SyslogRecordsWaitWhileNoSenderIsReady) {
    ASSERT_TRUE(log().start());
    log().set_syslog_output(true);
    log().set_syslog_level(trace);
    EXPECT_FALSE(log().get_syslog_socket(nullptr));
    write_hello(log(), trace);
    write_hello(log(), file_only);
    EXPECT_EQ(log().pending_syslog_record_count(), 1u);
    EXPECT_FALSE(log().send_syslog_records());
    EXPECT_EQ(log().pending_syslog_record_count(), 1u);
}

TEST_F(LogManagerTest, MacroNamesTheCallerAndFormatsOnlyWhenPassing) {
    ASSERT_TRUE(params().set_bool(bh::params::log_func_name, true));
    ASSERT_TRUE(params().set_bool(bh::params::log_time, false));
    ASSERT_TRUE(log().set_log_file(base()));
    int formatted = 0;
    auto arg = [&formatted] {
        ++formatted;
        return 5;
    };
    BH_LOG_CORE(trace, "never %d", arg());
    EXPECT_EQ(formatted, 0);
    BH_LOG_CORE(error, "value %d", arg());
    EXPECT_EQ(formatted, 1);
    std::string line = file_lines().back();
    EXPECT_NE(line.find("LogManagerTest_MacroNamesTheCallerAndFormatsOnlyWhenPassing_Test::TestBody("), std::string::npos)
        << line;
    EXPECT_EQ(line.substr(line.size() - 15), "|[core] value 5");
}

TEST(LogWithoutServices, EntriesDoNotCrash) {
    ASSERT_EQ(bh::services(), nullptr);
    testing::internal::CaptureStderr();
    BH_LOG_CORE(bh::logs::warning, "dropped %d", 1);
    BH_LOG_CORE(bh::logs::error, "kept %d", 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("dropped"), std::string::npos);
    EXPECT_NE(err.find("kept 2"), std::string::npos);
}

// Eight writers while another thread flips the switches and a third flushes.
TEST_F(LogManagerTest, ConcurrentWritersAndThresholdChanges) {
    ASSERT_TRUE(log().set_log_file(base()));
    log().set_test_clock(nullptr, nullptr, nullptr);
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < 2000; ++i) BH_LOG_CORE(i % 2 ? info : debug, "writer %d line %d", t, i);
        });
    std::thread flipper([this, &done] {
        int k = 0;
        while (!done.load()) {
            log().set_file_level(k % 2 ? info : debug);
            log().set_console_level(k % 3 ? warning : error);
            log().set_unit_mask(k % 5 ? ~uint64_t(0) : ~uint64_t(2));
            log().set_unit_verbosity(unit_core, k % 2);
            log().flush_if_due();
            ++k;
        }
    });
    for (auto& w : writers) w.join();
    done = true;
    flipper.join();
    log().set_unit_mask(~uint64_t(0));
    log().flush_log_file();
    std::istringstream in(read_file(base() + ".log"));
    std::string line;
    const std::regex whole(R"(^\(\d\d:\d\d:\d\d\.\d{3}\)\{(INFOR|DEBUG)\} \|\[core\] writer \d line \d+$)");
    size_t count = 0;
    while (std::getline(in, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_GT(count, 0u);
}
