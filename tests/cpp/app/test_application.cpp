// GCC 12 reports false maybe-uninitialized warnings inside <regex> when
// built with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/algorithm_base.h"
#include "framework/app_services.h"
#include "app/application.h"
#include "framework/framework_params.h"
#include "framework/log.h"

namespace {

namespace stdfs = std::filesystem;

// A small algorithm: records the inputs it was given and reports a status.
class probe_impl : public bh::algorithm_general {
public:
    // The short name is the prefix of the "TEST version" and "TEST result cod" lines that the
    // tests look for in the log.
    probe_impl() { short_name_ = "TEST"; }
    // A set flag makes the phase fail before the base class does its part, so a test can stop a
    // run at this point.
    bool init_memory() override { return fail_memory ? false : algorithm_general::init_memory(); }
    bool init() override { return fail_init ? false : algorithm_general::init(); }
    int app_main() override {
        // The base call comes first because it sets the status back to unknown; a status stored
        // before it would be lost.
        algorithm_general::app_main();
        // Counts only the runs that got as far as the main operation, so a disabled or failed run
        // leaves it unchanged.
        ++runs;
        // Work while the control thread ticks: enough lines for a flush,
        // then the statistics that read the frequency record.
        for (int i = 0; i < busy_lines; ++i) BH_LOG_CORE(bh::logs::info, "probe line %d", i);
        if (work_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(work_ms));
        if (busy_lines > 0 && bh::services() && bh::services()->app) bh::services()->app->save_app_statistics();
        // Keeps the inputs as they stand during the run, so that a test can check afterwards which
        // source won: parameter, application file name or storage.
        seen_cnf_file = input_cnf_file_;
        seen_lp_file = input_lp_file_;
        seen_cnf_storage = cnf_storage_;
        seen_lp_storage = lp_storage_;
        result_status_ = status;
        // The numeric value of the status is the result of the whole run: sat gives 10 and optimum
        // gives 30, the numbers the tests compare with.
        return static_cast<int>(status);
    }
    void release() override {
        // Lets a test see that the front object releases its implementation exactly once.
        ++releases;
        algorithm_general::release();
    }
    const char* get_name() const override { return "probe algorithm"; }
    const char* get_version() const override { return "1.2.3"; }
    const char* get_notice() const override { return "probe notice"; }

    bh::result_status status = bh::result_status::sat;
    int busy_lines = 0;
    int work_ms = 0;
    bool fail_memory = false;
    bool fail_init = false;
    int runs = 0;
    int releases = 0;
    std::string seen_cnf_file, seen_lp_file;
    std::shared_ptr<bh::sat::cnf_storage> seen_cnf_storage;
    std::shared_ptr<bh::lp::lp_storage> seen_lp_storage;
};

// Front object whose enabled state a test can switch. Built without an argument it has no
// implementation, which is a case of its own in the tests.
class probe_algorithm : public bh::algorithm_base {
public:
    explicit probe_algorithm(std::shared_ptr<bh::algorithm_general> impl = nullptr) : algorithm_base(std::move(impl)) {}
    bool is_enabled() override { return enabled; }
    bool enabled = true;
};

// Exposes the path split of the executable path.
class open_application : public bh::application {
public:
    using application::set_app_full_path;
};

std::string message_of(const std::string& line) {
    const size_t unit = line.find("|[");
    if (unit == std::string::npos) return line;
    const size_t start = line.find("] ", unit);
    return start == std::string::npos ? line : line.substr(start + 2);
}

// Reads the file as it is on disk, so the tests call it after stop(), when the finish lines have
// been written. A file that cannot be opened gives an empty list, not an error.
std::vector<std::string> read_messages(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(message_of(line));
    return out;
}

// For tests without a written log file: reads the records still queued for it. It works on a copy,
// so calling it twice with nothing logged between gives the same lines.
std::vector<std::string> pending_messages(bh::application& app) {
    std::vector<std::string> out;
    for (const auto& r : app.get_services()->log_manager.pending_file_records_copy())
        out.push_back(message_of(r.text.c_str()));
    return out;
}

// The pattern must match the whole line, so leading blanks count and a part of a line is not
// enough. Fixed text goes through literal() first.
size_t count_matching(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, re); }));
}

// Every pattern matches a whole line, in the given order (other lines may lie between).
::testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
    // Carried on from pattern to pattern and never set back, which is what enforces the order.
    size_t at = 0;
    for (const std::string& p : patterns) {
        const std::regex re(p);
        while (at < lines.size() && !std::regex_match(lines[at], re)) ++at;
        // The search ran to the end. The pattern named here may still be present in an earlier
        // line, in the wrong order, hence the full list of lines in the message.
        if (at == lines.size()) {
            auto failure = ::testing::AssertionFailure() << "no line (in order) matching: " << p << "\nlines:";
            for (const auto& l : lines) failure << "\n  [" << l << "]";
            return failure;
        }
        // Steps past the matched line, so one line cannot serve two patterns: two equal patterns
        // in a row need two such lines.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Puts a backslash before each character that is special in a regular expression, so "(no)"
// becomes "\(no\)" and matches only itself. In the replacement, $& stands for the character found.
std::string literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Gives each test a temporary folder of its own for log and configuration files, and holds the
// application under test. The usual order is make_app, init, run, then stop on the application;
// init and run use app_ without a check, so make_app has to come first.
class Application : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, which is why the template is a writable
        // string and dir_ is set only after the call.
        std::string tmpl = ::testing::TempDir() + "app_test_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The application goes before the folder that holds its log files. The error_code overload
        // keeps a failed removal from throwing out of the tear-down.
        app_.reset();
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }

    // Constructs and initialises as the engine manager does.
    bh::application& make_app(const std::string& name = "tesmire_test") {
        // The returned reference is good only until app_ is reset or replaced. Both outputs are
        // switched off before the name is set and before anything else is called on the new
        // object.
        app_ = std::make_unique<bh::application>();
        app_->get_services()->log_manager.set_console_output(false);
        app_->get_services()->log_manager.set_debugger_output(false);
        app_->set_app_name(name);
        return *app_;
    }

    // With "c" set to "(no)" the banner reports the configuration file as not present. The log
    // folder is the test's own, so that the tests find the files there and the tear-down removes
    // them.
    bh::text_map base_arguments() const {
        return {{"arg0", "test_arg0"}, {"c", "(no)"}, {"log_file_folder", dir_}, {"log_console_enable", "false"}};
    }

    // main_init has to succeed before the arguments are applied. The result of init_arguments then
    // sets both flags, so an application whose arguments were refused is not marked as
    // initialized.
    bool init(bh::text_map arguments) {
        if (!app_->main_init()) return false;
        const bool applied = app_->init_arguments(std::move(arguments));
        app_->set_arguments_applied(applied);
        app_->set_initialized(applied);
        return applied;
    }

    // One run as the engine manager drives it.
    int run(bh::algorithm_base& algorithm) {
        // -100 differs from the -1 of a failed phase and from the status values, so a failed start
        // can be told from a failed run.
        if (!app_->start()) return -100;
        // The control thread is started ahead of the algorithm so that it ticks while the
        // algorithm works.
        app_->control_thread_run();
        const int result = app_->run_algorithm_solvers(algorithm);
        // The end of the run is signalled first and the thread waited for second. After the wait
        // no control thread is left to write to the log or to the frequency record, and the tests
        // may change that record.
        app_->stop_running();
        app_->get_services()->thread_manager.waiting_thread_end(app_->get_control_thread_name(), false);
        return result;
    }

    // The tests fetch the path after init and before stop, and keep their own copy of the string
    // for reading the file later.
    std::string log_path() { return app_->get_services()->log_manager.get_log_file_path(); }

    std::unique_ptr<bh::application> app_;
    std::string dir_;
};

// Follows one complete run from init to stop and compares the log file with the whole banner and
// finish report, then counts the lines whose place is not fixed.
TEST_F(Application, FullCycleWritesBannerAndFinishLinesInOrder) {
    bh::application& app = make_app();
    ASSERT_TRUE(init(base_arguments()));
    const std::string path = log_path();
    // rfind with position 0 looks only at the start of the string, so this is a "begins with"
    // test.
    EXPECT_EQ(path.rfind(dir_ + "/", 0), 0u) << path;
    // The name is made of date, time, application name and process ID, as in
    // 2024-01-31_10-20-30_name_[123].log. The folder is escaped because a temporary path may hold
    // characters special in a pattern.
    EXPECT_TRUE(std::regex_match(
        path, std::regex(literal(dir_) + R"(/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_tesmire_test_\[)" +
                         std::to_string(::getpid()) + R"(\]\.log)")))
        << path;

    auto impl = std::make_shared<probe_impl>();
    // Thirty lines and 250 ms of work give the control thread something to flush and time for the
    // two ticks expected below.
    impl->busy_lines = 30;
    impl->work_ms = 250;
    probe_algorithm algorithm(impl);
    EXPECT_EQ(run(algorithm), 10);
    EXPECT_FALSE(app.is_running());
    EXPECT_GE(app.get_control_ticks(), 2u);
    EXPECT_TRUE(app.get_services()->profiler.find_stat_unit("application").valid);
    app.stop();
    EXPECT_TRUE(app.is_finished());
    EXPECT_FALSE(app.is_initialized());

    const std::vector<std::string> lines = read_messages(path);
    const std::string pid = std::to_string(::getpid());
    // Fixed text is escaped with literal(), while times, versions and sizes are patterns. Rules
    // fill 100 columns: 82 dashes and the 18 characters of " [solving started]", or 81 dashes and
    // the 19 of " [solving finished]".
    EXPECT_TRUE(in_order(
        lines, {
                   R"(\*{100})",
                   literal("         action : Application <tesmire_test> is starting."),
                   literal("     bh version : 0.3.1.2975"),
                   R"(     build time : \d{4}-\d\d-\d\d, \d\d:\d\d )",
                   R"(     start time : \d{4}-\d\d-\d\d, \d\d:\d\d:\d\d\.\d{3})",
                   R"(            pid : +)" + pid + R"(  \[application process ID\]\.  Path: <.*>)",
                   R"(-{82} \[solving started\])",
                   literal("    current dir : " + app.get_current_dir()),
                   literal("   arg app path : test_arg0"),
                   literal("  exec app name : " + app.get_exec_app_name()),
                   literal("  app full path : " + app.get_app_full_path()),
                   literal("   app full dir : " + app.get_app_full_dir()),
                   literal("    config file :  (not present)"),
                   literal("       log file : " + path + " "),
                   R"(     OS version : .*)",
                   R"(      host name : .*)",
                   "      cpu cores : " + std::to_string(std::thread::hardware_concurrency()),
                   literal(" console output : disable (vs = disable)"),
                   literal("         action : <tesmire_test> is running."),
                   literal("         action : Initialization of all managers was successful."),
                   R"(~{80})",
                   literal("   TEST version : 1.2.3"),
                   literal("TEST result cod : 10 (FEASIBLE)"),
                   R"(-{81} \[solving finished\])",
                   R"( control thread : finished successfully \[tid = \d+\]; ticks = \d+)",
                   R"(max proc memory : \d+\.\d{3} MB)",
                   R"(   max CPU freq : \d+\.\d{3} GHz \(min freq = \d+\.\d{3} GHz\))",
                   literal("         action : <tesmire_test> finished. Pid = <" + pid + ">"),
                   R"(    finish time : \d{4}-\d\d-\d\d, \d\d:\d\d:\d\d\.\d{3})",
                   R"(={100})",
               }));
    // Counted instead of placed in the ordered list, so the test does not depend on where the line
    // lands among those of the main thread.
    EXPECT_EQ(count_matching(lines, R"( control thread : started \[tid = \d+\])"), 1u);
    // The debug-only lines stay out with log_debug_info off.
    EXPECT_EQ(count_matching(lines, R"(( +sid| +ppid| log debug info|           user) : .*)"), 0u);
    // Equal to busy_lines: no line may be lost or written twice while the control thread is at
    // work.
    EXPECT_EQ(count_matching(lines, R"(probe line \d+)"), 30u);
    EXPECT_EQ(impl->runs, 1);
}

TEST_F(Application, PythonModuleModeDropsPathAndConfigurationLines) {
    bh::application& app = make_app("tesmire");
    auto arguments = base_arguments();
    // The one setting that differs from an ordinary run; what the banner leaves out below follows
    // from it.
    arguments["py_module_mode"] = "true";
    ASSERT_TRUE(init(arguments));
    const std::string path = log_path();
    probe_algorithm algorithm(std::make_shared<probe_impl>());
    run(algorithm);
    app.stop();

    const std::vector<std::string> lines = read_messages(path);
    EXPECT_EQ(count_matching(lines, literal("         action : Python module <tesmire> is starting.")), 1u);
    // One pattern for all five labels, so a count of 0 rules out each of them.
    EXPECT_EQ(count_matching(lines, R"((   arg app path|  exec app name|  app full path|   app full dir|    config file) : .*)"),
              0u);
    // These two lines stay, which shows that the mode drops chosen lines and not the whole block.
    EXPECT_EQ(count_matching(lines, R"(    current dir : .*)"), 1u);
    EXPECT_EQ(count_matching(lines, R"(       log file : .*)"), 1u);
}

TEST_F(Application, DebugInfoAddsItsBannerLines) {
    make_app();
    auto arguments = base_arguments();
    // The same five-line setup as an ordinary run with this switch added, so the lines below come
    // from the switch alone.
    arguments["log_debug_info"] = "true";
    ASSERT_TRUE(init(arguments));
    const std::string path = log_path();
    probe_algorithm algorithm(std::make_shared<probe_impl>());
    run(algorithm);
    app_->stop();
    const std::vector<std::string> lines = read_messages(path);
    // Session, user and host values depend on the machine and are matched loosely. The levels and
    // switches are matched exactly: the test sets none of them except log debug info, so they show
    // the defaults.
    EXPECT_TRUE(in_order(lines, {
                                    R"(            sid : .*  \[session ID, rdcId, win_user\] \(-?\d+\))",
                                    R"(           ppid : .*  \[parent process ID, ppid\]\. Path: <.*>)",
                                    literal("log consl level : info"),
                                    literal(" log file level : info"),
                                    literal(" log debug info : true"),
                                    literal("  log func name : false"),
                                    literal("  log thread id : false"),
                                    literal("  log time show : true; global time in log file = false"),
                                    R"(     OS version : .*)",
                                    R"(           user : .*)",
                                    R"(         domain : .*)",
                                    R"(      user info : \{.*\}; \{host: <.*>, domain: <.*>\})",
                                    R"(      host name : .*)",
                                }));
}

// The banner says what is true: console lines on while they reach standard
// output, and no frequency from a run too short to measure one.
TEST_F(Application, BannerShowsOnlyWhatIsTrue) {
    bh::application& app = make_app();
    auto arguments = base_arguments();
    // make_app has switched the console off, and this argument has to switch it on again for the
    // banner to say "enable".
    arguments["log_console_enable"] = "true";
    arguments["log_console_output_level"] = "error";  // the console stays quiet
    ASSERT_TRUE(init(arguments));
    const std::string path = log_path();
    probe_algorithm algorithm(std::make_shared<probe_impl>());
    run(algorithm);
    // The control thread has ended; the record is left as nothing measured it.
    const std::shared_ptr<bh::cpu_freq_info> freq = app.get_cpu_freq_info();
    ASSERT_TRUE(freq);
    // Both values at 1.0 stand for a record that was never filled. They have to be set before
    // stop(), which writes the finish report from this record.
    freq->min_freq = 1.0;
    freq->max_freq = 1.0;
    app.stop();
    const std::vector<std::string> lines = read_messages(path);
    EXPECT_EQ(count_matching(lines, literal(" console output : enable (vs = disable)")), 1u);
    // The memory line proves that the finish report was written, so the missing frequency line
    // below is not just a missing report.
    EXPECT_EQ(count_matching(lines, R"(max proc memory : \d+\.\d{3} MB)"), 1u);
    EXPECT_EQ(count_matching(lines, R"( *max CPU freq : .*)"), 0u);
}

// Checks the order of precedence with three parameters. The file sets all of them, the argument
// map replaces two and the later JSON call replaces one, so each final value shows a different
// source.
TEST_F(Application, ConfigurationFileThenMappingThenLaterCalls) {
    bh::application& app = make_app();
    const std::string cfg = dir_ + "/run.cfg";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before init reads it.
    std::ofstream(cfg) << "# values from the file\n"
                          "input_cnf_file=file.cnf\n"
                          "input_lp_file=file.lp\n"
                          "input_pcs_file=file.pcs\n";
    auto arguments = base_arguments();
    arguments["c"] = cfg;
    arguments["input_lp_file"] = "map.lp";
    arguments["input_pcs_file"] = "map.pcs";
    ASSERT_TRUE(init(arguments));
    // Comes after init, because init would otherwise apply the file and the map over the JSON
    // value.
    EXPECT_TRUE(app.change_configuration(R"({"input_pcs_file": "json.pcs"})"));

    bh::store::param_manager& pm = app.get_services()->param_manager;
    EXPECT_EQ(pm.get_string(bh::params::input_cnf_file), "file.cnf");
    EXPECT_EQ(pm.get_string(bh::params::input_lp_file), "map.lp");
    EXPECT_EQ(pm.get_string(bh::params::input_pcs_file), "json.pcs");

    const std::string path = log_path();
    probe_algorithm algorithm(std::make_shared<probe_impl>());
    run(algorithm);
    app.stop();
    const std::vector<std::string> lines = read_messages(path);
    // This message shows the resolved path, which differs from cfg if the temporary folder is
    // reached through a symbolic link. The banner line checked next shows the path as it was
    // given.
    EXPECT_EQ(count_matching(lines, literal("    config file : loaded <" + stdfs::canonical(cfg).string() + ">")), 1u);
    EXPECT_EQ(count_matching(lines, literal("    config file : " + cfg + " (present, read ok)")), 1u);
    // The number in angle brackets is the count of parameters set from the message, here one, and
    // the message itself is repeated unchanged.
    EXPECT_EQ(count_matching(
                  lines, literal("         action : <1> configuration parameters from the JSON message were "
                                "successfully set. JSON: {\"input_pcs_file\": \"json.pcs\"}")),
              1u);
}

TEST_F(Application, BannerShowsUnreadConfigurationAndMissingLogFile) {
    // No application name: no log file name is made.
    bh::application& app = make_app("");
    const std::string cfg = dir_ + "/empty.cfg";
    // Creates an empty file. The braces matter: with parentheses the statement would declare a new
    // variable named cfg instead of opening the path.
    std::ofstream{cfg};
    ASSERT_TRUE(app.main_init());
    // Called directly and not through init(), with only the two keys the case needs. The file
    // exists but holds no setting, which the banner reports as present with a failed read.
    ASSERT_TRUE(app.init_arguments({{"c", cfg}, {"log_console_enable", "false"}}));
    ASSERT_TRUE(app.start());
    app.stop();
    // With no log file name nothing is written to disk, so even after stop the lines are found in
    // the queue.
    const std::vector<std::string> lines = pending_messages(app);
    EXPECT_TRUE(in_order(lines, {literal("    config file : " + cfg + " (present, read fail)"),
                                 literal("       log file : (no) ")}));
}

TEST_F(Application, ArgumentKeysAndConfigurationFileName) {
    bh::application& app = make_app("tesmire");
    ASSERT_TRUE(app.main_init());
    // Set before the arguments are applied, to show below that the "cnf" key replaces it.
    app.set_cnf_file("given.cnf");
    // No "c": the module name followed by ".cfg" in the working folder (absent here).
    ASSERT_TRUE(app.init_arguments({{"arg0", "prog"}, {"cnf", "mapped.cnf"}, {"lp", "mapped.lp"},
                                    {"log_file_folder", dir_}, {"log_console_enable", "false"}}));
    EXPECT_EQ(app.get_config_file_name(), "tesmire.cfg");
    // "arg0" is kept as given, with no folder added and no check that such a program exists.
    EXPECT_EQ(app.get_arg_app_path(), "prog");
    // The key names the file given last: the setter's goes.
    EXPECT_EQ(app.get_cnf_file(), "mapped.cnf");
    EXPECT_EQ(app.get_lp_file(), "mapped.lp");
    const std::vector<std::string> lines = pending_messages(app);
    // The application takes these two keys itself. If they went on to the parameter manager as
    // well, it would report them as unregistered.
    EXPECT_EQ(count_matching(lines, R"(Unregistered parameter: (cnf|lp))"), 0u);
    // The default name is kept even though there is no such file, and its absence must not be
    // logged as a successful load.
    EXPECT_EQ(count_matching(lines, R"(    config file : loaded .*)"), 0u);
}

TEST_F(Application, FileKeysOfALaterInitReplaceThoseOfAnEarlierOne) {
    bh::application& app = make_app("tesmire");
    // Builds a new map on each call, since init_arguments gets its map by value and the keys have
    // to differ from one init to the next.
    auto arguments = [this](const char* cnf, const char* lp) {
        return bh::text_map{{"cnf", cnf}, {"lp", lp}, {"log_file_folder", dir_}, {"log_console_enable", "false"}};
    };
    ASSERT_TRUE(app.main_init());
    ASSERT_TRUE(app.init_arguments(arguments("first.cnf", "first.lp")));
    ASSERT_TRUE(app.start());
    app.stop();
    // The same object is initialized again after a stop. The file names of the first init must not
    // survive, though main_init alone is not what replaces them; the checks come after
    // init_arguments.
    ASSERT_TRUE(app.main_init());
    ASSERT_TRUE(app.init_arguments(arguments("second.cnf", "second.lp")));
    EXPECT_EQ(app.get_cnf_file(), "second.cnf");
    EXPECT_EQ(app.get_lp_file(), "second.lp");
    EXPECT_EQ(count_matching(pending_messages(app), R"(Unregistered parameter: (cnf|lp))"), 0u);
    // A file given by its setter after an init is replaced by the next init's key.
    app.set_lp_file("given.lp");
    app.set_cnf_file("given.cnf");
    // Here init_arguments is repeated without a new main_init, and its keys still win over the
    // setters called just before.
    ASSERT_TRUE(app.init_arguments(arguments("third.cnf", "third.lp")));
    EXPECT_EQ(app.get_cnf_file(), "third.cnf");
    EXPECT_EQ(app.get_lp_file(), "third.lp");
    EXPECT_EQ(count_matching(pending_messages(app), R"(Unregistered parameter: (cnf|lp))"), 0u);
}

TEST_F(Application, LogFileInOsFolderWhenAsked) {
    make_app();
    auto arguments = base_arguments();
    arguments["log_os_ext_folder"] = "true";
    ASSERT_TRUE(init(arguments));
    // The switch puts a "win" folder between the log folder and the file. Only the beginning of
    // the path is compared, as the file name holds the time.
    EXPECT_EQ(log_path().rfind(dir_ + "/win/", 0), 0u) << log_path();
}

TEST_F(Application, InitStopCyclesLeaveAWorkingApplication) {
    bh::application& app = make_app();
    auto impl = std::make_shared<probe_impl>();
    probe_algorithm algorithm(impl);
    std::string path;
    // Two cycles with no run between init and stop: each has to set the flags and clear them
    // again, and leave the object ready for the next init.
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_TRUE(init(base_arguments()));
        EXPECT_TRUE(app.is_initialized());
        EXPECT_FALSE(app.is_finished());
        path = log_path();
        app.stop();
        EXPECT_FALSE(app.is_initialized()) << "cycle " << cycle;
        // stop() takes back the arguments flag too, so a later run needs a new init.
        EXPECT_FALSE(app.is_arguments_applied());
        EXPECT_TRUE(app.is_finished());
    }
    ASSERT_TRUE(init(base_arguments()));
    EXPECT_TRUE(app.is_initialized());
    path = log_path();
    EXPECT_EQ(run(algorithm), 10);
    EXPECT_EQ(impl->runs, 1);
    // Read before stop and compared after the second run, to show that the counter is not set back
    // by a new init.
    const uint64_t first_ticks = app.get_control_ticks();
    app.stop();
    EXPECT_FALSE(app.is_initialized());

    // A second run after stop: the ticks go on counting.
    ASSERT_TRUE(init(base_arguments()));
    EXPECT_EQ(run(algorithm), 10);
    EXPECT_GT(app.get_control_ticks(), first_ticks);
    app.stop();
    EXPECT_EQ(impl->runs, 2);

    std::vector<std::string> lines;
    // File names differ by the second, so the cycles may share a file or have one each; hence all
    // of them are read. The folder is listed in no particular order, so only counts are checked on
    // the joined lines.
    for (const auto& entry : stdfs::directory_iterator(dir_)) {
        if (entry.path().extension() != ".log") continue;
        auto more = read_messages(entry.path().string());
        lines.insert(lines.end(), more.begin(), more.end());
    }
    // One banner per application, a finish report per stop.
    EXPECT_EQ(count_matching(lines, R"(\*{100})"), 1u);
    // Two cycles without a run and two with one make four stops and four reports, but only the two
    // runs wrote a "solving started" line, as the next check shows.
    EXPECT_EQ(count_matching(lines, R"(         action : <tesmire_test> finished\. Pid = <\d+>)"), 4u);
    EXPECT_EQ(count_matching(lines, R"(-{82} \[solving started\])"), 2u);
}

TEST_F(Application, OneControlThreadServesEveryRunUntilTheStop) {
    bh::application& app = make_app();
    auto impl = std::make_shared<probe_impl>();
    probe_algorithm algorithm(impl);
    // Belongs to the application, so neither this reference nor app may be used once app_ is reset
    // below.
    bh::threads::thread_manager& threads = app.get_services()->thread_manager;
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_TRUE(init(base_arguments()));
        for (int r = 0; r < 2; ++r) {
            // As the engine manager runs: the thread is handed the run and waits for the next one.
            ASSERT_TRUE(app.start());
            app.control_thread_run();
            EXPECT_EQ(app.run_algorithm_solvers(algorithm), 10);
            // Ends the run but not the thread: the count stays at 1, ready for the next run. The
            // run() helper of the fixture waits for the thread to end instead and is not used
            // here.
            app.end_control_cycle();
            EXPECT_FALSE(app.is_running());
            EXPECT_EQ(threads.thread_count(), 1u);
        }
        // The stop ends it: a stopped application holds no thread.
        app.stop();
        EXPECT_EQ(threads.thread_count(), 0u);
    }
    EXPECT_EQ(impl->runs, 4);
    // Destroys the application before the files are read, so that anything it logs on its way out
    // is among the lines checked.
    app_.reset();

    std::vector<std::string> paths;
    for (const auto& entry : stdfs::directory_iterator(dir_))
        if (entry.path().extension() == ".log") paths.push_back(entry.path().string());
    // The names begin with date and time, so sorting them puts the files in the order they were
    // made. The checks on order and on growing ticks below need that.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> lines;
    for (const std::string& p : paths) {
        auto more = read_messages(p);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    // Each run has its own pair of lines, the last one before the run's
    // report goes on; the runs between an init and its stop come from one
    // thread, and the ticks go on counting.
    EXPECT_EQ(count_matching(lines, R"( control thread : started \[tid = \d+\])"), 4u);
    std::vector<std::string> per_run;
    for (int r = 0; r < 4; ++r) {
        per_run.push_back(R"(-{82} \[solving started\])");
        per_run.push_back(R"(-{81} \[solving finished\])");
        per_run.push_back(R"( control thread : finished successfully \[tid = \d+\]; ticks = \d+)");
        // There are two runs per init, so the finish report follows the runs with r = 1 and r = 3.
        if (r % 2 == 1) per_run.push_back(R"(         action : <tesmire_test> finished\. Pid = <\d+>)");
    }
    EXPECT_TRUE(in_order(lines, per_run));
    // Group 2 is the thread ID, found in both kinds of line. Group 4 is the tick count, present
    // only in the "finished" lines, so ticks gets one entry per run and tids gets two.
    const std::regex control(R"( control thread : (started|finished successfully) \[tid = (\d+)\](; ticks = (\d+))?)");
    std::vector<std::string> tids;
    std::vector<long> ticks;
    for (const std::string& l : lines) {
        std::smatch m;
        if (!std::regex_match(l, m, control)) continue;
        tids.push_back(m[2]);
        if (m[4].matched) ticks.push_back(std::stol(m[4]));
    }
    // Four runs with a start and a finish line each give eight IDs; the first four belong to the
    // first cycle.
    ASSERT_EQ(tids.size(), 8u);
    // Within one cycle all IDs have to be equal. The two cycles are not compared with each other,
    // because the system may give a new thread the ID of an ended one.
    EXPECT_EQ(std::count(tids.begin(), tids.begin() + 4, tids.front()), 4);
    EXPECT_EQ(std::count(tids.begin() + 4, tids.end(), tids[4]), 4);
    ASSERT_EQ(ticks.size(), 4u);
    // Strictly growing over all four runs, so also across the stop between the second and the
    // third.
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i], ticks[i - 1]);
    // The application ends its thread itself: the thread manager finds none left.
    EXPECT_EQ(count_matching(lines, R"(Not all threads were stopped.*)"), 0u);
}

TEST_F(Application, StartAndStopTwice) {
    bh::application& app = make_app();
    ASSERT_TRUE(init(base_arguments()));
    const std::string path = log_path();
    ASSERT_TRUE(app.start());
    const size_t before = app.get_services()->log_manager.pending_file_record_count();
    // A second start reports success, but it must add nothing to the log; the number of queued
    // records shows that no second banner was begun.
    EXPECT_TRUE(app.start());
    EXPECT_EQ(app.get_services()->log_manager.pending_file_record_count(), before);
    app.stop();
    EXPECT_FALSE(app.is_running());
    // The second stop finds nothing running. The counts of 1 below show that it writes no second
    // report.
    app.stop();
    const std::vector<std::string> lines = read_messages(path);
    EXPECT_EQ(count_matching(lines, R"(-{82} \[solving started\])"), 1u);
    EXPECT_EQ(count_matching(lines, R"(-{81} \[solving finished\])"), 1u);
    EXPECT_EQ(count_matching(lines, R"(={100})"), 1u);
}

TEST_F(Application, StopBeforeArgumentsWritesNoFinishLines) {
    bh::application& app = make_app();
    ASSERT_TRUE(app.main_init());
    // Stops after main_init alone. The application still counts as finished, but since its banner
    // was never begun it must not write a report that closes one.
    app.stop();
    EXPECT_TRUE(app.is_finished());
    EXPECT_FALSE(app.is_banner_started());
    const std::vector<std::string> lines = pending_messages(app);
    // Three alternatives, each for a whole line: the closing message, the rule of equal signs and
    // the memory line.
    EXPECT_EQ(count_matching(lines, R"(.*finished\. Pid.*|={100}|max proc memory.*)"), 0u);
}

TEST_F(Application, RunAlgorithmSolversPhasesAndInputs) {
    bh::application& app = make_app();
    // No arguments and no start: run_algorithm_solvers is called on its own, so the lines stay in
    // the queue and the parameters are set by hand.
    ASSERT_TRUE(app.main_init());
    bh::store::param_manager& pm = app.get_services()->param_manager;
    pm.set_string(bh::params::input_cnf_file, "param.cnf");
    pm.set_string(bh::params::input_lp_file, "param.lp");

    // Disabled: 0 and nothing logged.
    auto impl = std::make_shared<probe_impl>();
    probe_algorithm algorithm(impl);
    algorithm.enabled = false;
    // Taken just before the call, so that an equal size afterwards proves the disabled algorithm
    // logged nothing.
    size_t before = pending_messages(app).size();
    EXPECT_EQ(app.run_algorithm_solvers(algorithm), 0);
    EXPECT_EQ(pending_messages(app).size(), before);
    EXPECT_EQ(impl->runs, 0);
    algorithm.enabled = true;

    // Empty application file names fall back to the parameters.
    EXPECT_EQ(app.run_algorithm_solvers(algorithm), 10);
    EXPECT_EQ(impl->seen_cnf_file, "param.cnf");
    EXPECT_EQ(impl->seen_lp_file, "param.lp");
    // The implementation stays initialized after its run; it is released by its front object, not
    // by the application.
    EXPECT_TRUE(impl->is_initialized());

    // Application file names win over the parameters.
    app.set_cnf_file("app.cnf");
    app.set_lp_file("app.lp");
    // Changed from sat to optimum, so that the result of 30 cannot be left over from the first
    // run.
    impl->status = bh::result_status::optimum;
    EXPECT_EQ(app.run_algorithm_solvers(algorithm), 30);
    EXPECT_EQ(impl->seen_cnf_file, "app.cnf");
    EXPECT_EQ(impl->seen_lp_file, "app.lp");

    // Input stores win over both; the algorithm shares them.
    auto cnf = std::make_shared<bh::sat::wcnf_storage>();
    auto lp = std::make_shared<bh::lp::lp_storage>();
    app.set_input_cnf_storage(cnf);
    app.set_input_lp_storage(lp);
    EXPECT_EQ(app.get_input_cnf_storage(), cnf);
    EXPECT_EQ(app.run_algorithm_solvers(algorithm), 30);
    // Compares pointers, which shows that the algorithm got the very same object and not a copy.
    EXPECT_EQ(impl->seen_cnf_storage, cnf);
    EXPECT_EQ(impl->seen_lp_storage, lp);
    EXPECT_EQ(algorithm.get_lp_storage(), lp);
    // The runs with parameters, with file names and with stores. The disabled call is not among
    // them.
    EXPECT_EQ(impl->runs, 3);

    // Failures before the main operation give -1.
    impl->fail_memory = true;
    EXPECT_EQ(app.run_algorithm_solvers(algorithm), -1);
    // Cleared first, so that the next failure comes from init and not again from init_memory.
    impl->fail_memory = false;
    impl->fail_init = true;
    EXPECT_EQ(app.run_algorithm_solvers(algorithm), -1);
    // A front object with no implementation fails with the same code instead of crashing.
    probe_algorithm empty;
    EXPECT_EQ(app.run_algorithm_solvers(empty), -1);
    // Still 3, so none of the three failed calls reached the main operation.
    EXPECT_EQ(impl->runs, 3);

    const std::vector<std::string> lines = pending_messages(app);
    // Three calls failed, but this message is expected only once.
    EXPECT_EQ(count_matching(lines, literal("TEST algorithm cannot be initialized")), 1u);
    // The version and result lines come in pairs, one pair per run, so the equal version patterns
    // have to find two separate lines, the second after the result of 10.
    EXPECT_TRUE(in_order(lines, {literal("   TEST version : 1.2.3"), literal("TEST result cod : 10 (FEASIBLE)"),
                                 literal("   TEST version : 1.2.3"), literal("TEST result cod : 30 (OPTIMUM)")}));
}

TEST_F(Application, ChangeConfigurationReports) {
    bh::application& app = make_app();
    ASSERT_TRUE(app.main_init());
    // An empty message and one with an unknown name are both refused, each with its own log line.
    // The known name that follows shows that a refusal does not block later calls.
    EXPECT_FALSE(app.change_configuration(""));
    EXPECT_FALSE(app.change_configuration(R"({"no_such_parameter": 1})"));
    EXPECT_TRUE(app.change_configuration(R"({"show_parameters_help": true})"));
    EXPECT_TRUE(app.get_services()->param_manager.get_bool(bh::params::show_parameters_help));
    const std::vector<std::string> lines = pending_messages(app);
    // The refused message is repeated in the log with its quotes, so a user can see what was
    // received.
    EXPECT_TRUE(in_order(lines, {literal("JSON message for <change configuration> is empty."),
                                 literal("Cannot set values for parameter manager from received JSON message: "
                                        "{\"no_such_parameter\": 1}")}));
}

TEST_F(Application, UuidTexts) {
    // The first and the last byte are enough to show that the text was read from end to end,
    // whatever separators it holds.
    struct uuid_case {
        const char* text;
        bool result;
        uint8_t first, last;
    };
    const uuid_case cases[] = {
        {"{0123ABCD-4567-89ab-CDEF-0123456789AB}", true, 0x01, 0xab},
        {"0123abcd456789abcdef0123456789ab", true, 0x01, 0xab},
        {"[0123ABCD 4567 89AB CDEF 0123456789AB]", true, 0x01, 0xab},
        {"zz23abcd456789abcdef0123456789ab", true, 0x00, 0xab},
    };
    for (const auto& c : cases) {
        bh::uuid_value v;
        EXPECT_EQ(bh::uuid_from_text(v, c.text), c.result) << c.text;
        EXPECT_EQ(v.bytes[0], c.first) << c.text;
        EXPECT_EQ(v.bytes[15], c.last) << c.text;
    }
    bh::uuid_value v;
    ASSERT_TRUE(bh::uuid_from_text(v, "00112233445566778899aabbccddeeff"));
    // The text repeats each hexadecimal digit, so byte i is 0x11 * i: byte 1 is 0x11 and byte 15
    // is 0xff.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v.bytes[i], uint8_t(0x11 * i));
    // Too short: refused, the value stays.
    EXPECT_FALSE(bh::uuid_from_text(v, "0123456789012345678901234567890"));
    // The refused text has 31 digits and would put 0x23 here, so 0x11 shows that the earlier value
    // was not partly overwritten.
    EXPECT_EQ(v.bytes[1], 0x11);

    bh::application& app = make_app();
    ASSERT_TRUE(app.main_init());
    EXPECT_TRUE(app.init_uuid("{00112233-4455-6677-8899-AABBCCDDEEFF}", true));
    EXPECT_EQ(app.get_incoming_queue_name(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(app.get_uuid().bytes[15], 0xff);
    EXPECT_FALSE(app.init_uuid("00000000000000000000000000000000", true));
    // A refused text is still kept as the input uuid, while the queue name below stays at the last
    // accepted one.
    EXPECT_EQ(app.get_input_uuid(), "00000000000000000000000000000000");
    EXPECT_EQ(app.get_incoming_queue_name(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // With false the format is not looked at, and the text becomes the queue name as it is.
    EXPECT_TRUE(app.init_uuid("not checked", false));
    EXPECT_EQ(app.get_incoming_queue_name(), "not checked");
    const std::vector<std::string> lines = pending_messages(app);
    EXPECT_TRUE(in_order(
        lines, {literal("     input uuid : {00112233-4455-6677-8899-AABBCCDDEEFF}   [UUID] and [incoming_ims_queue_name]"),
                literal("          error : Input termConnection (uuid) has invalid format: "
                       "<00000000000000000000000000000000>"),
                literal("          error : <tesmire_test> cannot be initialized.")}));
}

TEST_F(Application, ExecutablePathSplit) {
    // Uses the derived class because the path setter is not public in the application itself.
    auto app = std::make_unique<open_application>();
    app->set_app_full_path("/opt/tools/runner");
    // The split is at the last slash, and the folder keeps it. A name without a slash gives an
    // empty folder.
    EXPECT_EQ(app->get_app_full_dir(), "/opt/tools/");
    EXPECT_EQ(app->get_exec_app_name(), "runner");
    app->set_app_full_path("runner");
    EXPECT_EQ(app->get_app_full_dir(), "");
    EXPECT_EQ(app->get_exec_app_name(), "runner");
    EXPECT_TRUE(app->main_init());
    EXPECT_FALSE(app->get_app_full_path().empty());
    // Folder and name joined give the full path again, with nothing to add between them, because
    // the folder ends with its slash.
    EXPECT_EQ(app->get_app_full_dir() + app->get_exec_app_name(), app->get_app_full_path());
}

TEST_F(Application, NamesAndDataFolder) {
    bh::application& app = make_app("tesmire");
    EXPECT_EQ(app.get_app_name(), "tesmire");
    const std::string folder = app.get_app_data_folder();
    // Tests the last nine characters, the length of "/drevana/". The size is checked first, since
    // for a shorter string size() - 9 would wrap around and compare would throw.
    EXPECT_TRUE(folder.size() > 9 && folder.compare(folder.size() - 9, 9, "/drevana/") == 0) << folder;
    EXPECT_NE(app.get_local_time(), nullptr);
    ASSERT_TRUE(app.main_init());
    EXPECT_EQ(app.get_syslog_server(), "");
}

TEST_F(Application, ServicesCellBelongsToItsApplication) {
    {
        bh::application app;
        // The constructor publishes the bundle of the application, and the end of the scope
        // withdraws it, as the null check below shows.
        EXPECT_EQ(bh::services(), app.get_services());
        EXPECT_EQ(bh::services()->app, &app);
    }
    EXPECT_EQ(bh::services(), nullptr);
    // Logging and parameter reads with no bundle must not crash.
    BH_LOG_CORE(bh::logs::info, "no bundle %d", 1);
    EXPECT_EQ(bh::store::read_string(bh::params::log_file_folder), "");

    // A bundle published after the application stays published when it ends.
    bh::app_services other;
    // What is published is the address of a cell that holds the bundle pointer, so the cell has to
    // live as long as it is published.
    bh::app_services_cell other_cell = &other;
    {
        bh::application app;
        // Publishes over the application's own cell while that application is alive. Its
        // destructor must then leave the newer cell alone.
        bh::publish_services(&other_cell);
    }
    EXPECT_EQ(bh::services(), &other);
    // Withdrawn by hand, since the cell is a local variable and would otherwise stay published
    // after the test has ended.
    bh::withdraw_services(&other_cell);
}

TEST_F(Application, StatisticsOfTheApplication) {
    bh::application& app = make_app();
    // Without a frequency record the frequency counts as 1.
    app.save_app_statistics();
    bh::stat::stat_unit& unit = app.get_services()->profiler.get_stat_unit("application");
    EXPECT_EQ(unit.double_values.at(bh::stat::key_max_cpu_freq), 1.0);
    ASSERT_TRUE(app.main_init());
    app.save_app_statistics();
    bh::stat::stat_unit& again = app.get_services()->profiler.get_stat_unit("application");
    // After main_init the same call replaces the stored value: the 1.0 from before becomes 0.001.
    EXPECT_DOUBLE_EQ(again.double_values.at(bh::stat::key_max_cpu_freq), 0.001);
    EXPECT_GT(again.double_values.at(bh::stat::key_mem_max_size), 0.0);
    EXPECT_EQ(again.int_values.at(bh::stat::key_cpu_cores), int64_t(std::thread::hardware_concurrency()));

    // The statistics file is named after the input model's file.
    bh::lp::lp_storage lp;
    // The path and the model name differ in letter case, so the name of the statistics file shows
    // which of them was used: "models/afiro.mps" loses folder and extension and gives
    // run_afiro.json.
    lp.set_file_path("models/afiro.mps");
    lp.set_model_name("AFIRO");
    // Has to come before the save, which takes the name of the input from what is recorded here.
    lp.save_input_statistics();
    ASSERT_TRUE(app.get_services()->profiler.save_to_file(dir_, "run", "TEST"));
    EXPECT_TRUE(stdfs::exists(dir_ + "/run_afiro.json"));
}

// ---------------------------------------------------------------- algorithm base classes

TEST(AlgorithmBase, FrontWithoutImplementation) {
    // With no implementation the getters fall back to a fixed name and to null pointers, so a
    // caller has to check what it gets.
    probe_algorithm front;
    EXPECT_EQ(front.get_algorithm_name(), "no_name");
    EXPECT_EQ(front.get_witness_data(), nullptr);
    EXPECT_EQ(front.get_lp_storage(), nullptr);
    EXPECT_EQ(front.get_lp_solution(), nullptr);
}

TEST(AlgorithmBase, ImplementationLifecycle) {
    // Provides a service bundle for logging without building an application.
    bh::services_scope s;
    s->log_manager.set_console_output(false);
    s->log_manager.set_debugger_output(false);
    auto impl = std::make_shared<probe_impl>();
    {
        probe_algorithm front(impl);
        EXPECT_EQ(front.get_algorithm_name(), "TEST");
        ASSERT_TRUE(impl->init_memory());
        // A weak pointer does not keep the parser alive, so its expiry below shows that the second
        // init_memory made a new one and freed the old.
        std::weak_ptr<bh::sat::cnf_parser> first = impl->get_cnf_parser();
        ASSERT_TRUE(impl->init_memory());
        EXPECT_TRUE(first.expired());
        EXPECT_NE(impl->get_cnf_parser(), nullptr);

        EXPECT_TRUE(impl->init());
        EXPECT_TRUE(impl->is_initialized());
        impl->set_result_status(bh::result_status::timeout);
        // The qualified name calls the base version and skips the override in the probe. It
        // returns 0 and turns the timeout set just before into unknown.
        EXPECT_EQ(impl->algorithm_general::app_main(), 0);
        EXPECT_EQ(impl->get_result_status(), bh::result_status::unknown);
    }
    // The front object releases its implementation when it goes.
    EXPECT_EQ(impl->releases, 1);
    EXPECT_FALSE(impl->is_initialized());

    // A value outside the enumeration: the report prints the number with a fixed text instead of a
    // status name.
    impl->set_result_status(static_cast<bh::result_status>(77));
    impl->show_finish_info();
    impl->set_result_status(bh::result_status::unsat);
    impl->show_finish_info();
    std::vector<std::string> lines;
    for (const auto& r : s->log_manager.pending_file_records_copy()) lines.push_back(message_of(r.text.c_str()));
    // Exactly the two reports, so init_memory, init and release logged nothing on their way.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TEST result cod : 77 (wrong_status)");
    EXPECT_EQ(lines[1], "TEST result cod : 20 (INFEASIBLE)");
}

}  // namespace
