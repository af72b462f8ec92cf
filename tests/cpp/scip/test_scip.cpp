/*
 * Tests the SCIP bridge from library loading to the algorithm's exit code against a fixture
 * library that is loaded by path in SCIP's place. Environment variables steer the fixture: one
 * holds a script of statuses, values and failures, one the message fragments it prints, one the
 * name of the file where it traces calls. A typical test sets parameters and a script, gets an
 * algorithm from ready(), acts on it or on its wrapper, and compares results, log endings and
 * trace lines. Scripts must be set before the call they are to affect. The environment belongs to
 * the whole process, so these tests cannot run side by side in threads of one process.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/param_manager.h"
#include "lp/scip/binding/scip_wrapper.h"
#include "lp/scip/bridge/sc_bh_converter.h"
#include "lp/scip/front/scip_algorithm.h"
#include "lp/scip/front/scip_params.h"
#include "lp/vorn/vorn_params.h"
#include "support/log_capture.h"

namespace {

namespace stdfs = std::filesystem;
using bh::result_status;
using bh::testing::any_ends_with;

constexpr double inf = bh::lp::lp_inf;
// The test data folder is a string macro supplied by the build, so the tests do not depend on the
// working directory to find this model.
const std::string toy_mps = std::string(TESMIRE_TEST_DATA) + "/scip/toy.mps";

// The fixture's environment, set for one test and cleared after it.
class Scip : public ::testing::Test {
protected:
    // Registration comes first because set() expects each name it is given to be known. The script
    // and message variables are cleared so that values inherited from the shell cannot steer a
    // test.
    void SetUp() override {
        scipa::register_params(log_.services().param_manager);
        bh::vorn::register_params(log_.services().param_manager);
        // Process id and test name keep parallel test processes out of each other's folders, and
        // so out of each other's trace files.
        dir_ = stdfs::temp_directory_path() /
               ("scip_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an aborted run may have the same name.
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
        trace_ = (dir_ / "trace.txt").string();
        ::setenv("SCIP_FIXTURE_TRACE", trace_.c_str(), 1);
        ::unsetenv("SCIP_FIXTURE_SCRIPT");
        ::unsetenv("SCIP_FIXTURE_MESSAGES");
        set({{"scip.lib_scip_path", SCIP_FIXTURE_PATH}});
    }
    void TearDown() override {
        ::unsetenv("SCIP_FIXTURE_TRACE");
        ::unsetenv("SCIP_FIXTURE_SCRIPT");
        ::unsetenv("SCIP_FIXTURE_MESSAGES");
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }
    // The count must match exactly, so one refused name or value fails the test. ASSERT_EQ only
    // leaves this helper: the calling test goes on after a failure.
    void set(const bh::store::text_map& values) {
        ASSERT_EQ(log_.services().param_manager.set_values_from_map(values), values.size());
    }
    // Replaces the whole script, so settings of an earlier call do not carry over. Settings are
    // joined by semicolons, as in status=3;sol=0.
    static void script(const std::string& text) { ::setenv("SCIP_FIXTURE_SCRIPT", text.c_str(), 1); }
    // Reads the file anew at each call, so the result is a snapshot; if there is no file yet the
    // list is empty.
    std::vector<std::string> trace() {
        std::vector<std::string> out;
        std::ifstream in(trace_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Trace lines of one entry point: the name alone or followed by its arguments.
    std::vector<std::string> traced(const std::string& entry) {
        // The space in the prefix test matters: without it SCIPcreate would also collect the lines
        // of SCIPcreateProbBasic and SCIPcreateVarBasic.
        std::vector<std::string> out;
        for (const std::string& t : trace())
            if (t == entry || t.rfind(entry + " ", 0) == 0) out.push_back(t);
        return out;
    }
    // Used after setup steps, so that later checks see only the calls made from here on.
    void clear_trace() { std::ofstream(trace_, std::ios::trunc); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is handed out. A second write under the same name replaces the first.
        std::ofstream(path) << text;
        return path;
    }
    // Compares only the end of a message, so whatever stands before the text in a log line does
    // not matter.
    bool logged(const std::string& tail, bh::logs::level_type level = bh::logs::unknown) {
        return any_ends_with(log_.messages(level), tail);
    }
    // An initialised algorithm over the library of scip.lib_scip_path.
    std::unique_ptr<scipa::scip_algorithm_impl> ready() {
        // Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void; the
        // object is returned even when a step failed. The order is fixed: init_memory loads the
        // library, and init then looks up its functions and creates the instance. A script meant
        // to affect init must be set before this call.
        auto impl = std::make_unique<scipa::scip_algorithm_impl>();
        EXPECT_TRUE(impl->init_memory());
        EXPECT_TRUE(impl->init());
        return impl;
    }

    // Owns the services that hold the parameters and the log, and is declared first so that it
    // outlives the other members.
    bh::testing::log_capture log_;
    stdfs::path dir_;
    std::string trace_;
};

// A storage of the columns and rows given, cells as (column, value) per row.
struct column {
    // Only the pointer is kept, which suits the string literals used here.
    const char* name;
    double lower, upper, cost;
    bh::lp::var_type type = bh::lp::var_type::floating;
};
struct row {
    const char* name;
    double left, right;
    // The first number is the position of the column in the list given to make_store.
    std::vector<std::pair<size_t, double>> cells;
};

// Builds columns before rows because cells refer to columns by position. Rows start with an
// unknown type, since only the final step derives the types from the borders set in between.
std::shared_ptr<bh::lp::lp_storage> make_store(const std::vector<column>& cols, const std::vector<row>& rows,
                                               bool maximize, double offset) {
    auto s = std::make_shared<bh::lp::lp_storage>();
    s->set_model_name("fixture");
    s->set_objective_name("obj");
    s->set_maximization(maximize);
    s->set_objective_offset(offset);
    for (const column& c : cols) {
        const size_t j = s->add_var(bh::name_string(c.name));
        s->set_var_bound_info(j, c.lower, c.upper);
        if (c.type != bh::lp::var_type::floating) s->set_spec_var_type(j, c.type);
        s->add_objective_item(j, c.cost);
    }
    // Makes the objective span the full column count, whatever terms were added above.
    s->update_objective_size(cols.size());
    for (const row& r : rows) {
        const size_t i = s->add_row_info(bh::lp::ineq_type::unknown, bh::name_string(r.name));
        s->set_row_borders(i, r.left, r.right);
        for (const auto& [j, v] : r.cells) s->add_cell(i, j, v);
    }
    // Must follow the last set_row_borders: the type of a row is worked out from its two sides.
    s->create_ineq_type_by_borders();
    return s;
}

// One column of each kind the bridge treats differently. y has no lower bound, and the box of s
// leaves out 0, which forces an extra indicator column and two extra rows.
const std::vector<column> toy_columns = {{"x", 0, 4, 1},
                                         {"y", -inf, 7, 2, bh::lp::var_type::integer},
                                         {"s", 1, 5, -1, bh::lp::var_type::semi},
                                         {"b", 0, 1, 3, bh::lp::var_type::binary}};
// One row with two sides, one with only an upper and one with only a lower side. They hold 2 + 3 +
// 1 = 6 cells, a number the read-back test builds on.
const std::vector<row> toy_rows = {{"range", 1, 3, {{0, 1.0}, {1, 2.0}}},
                                   {"up", -inf, 8, {{1, 1.0}, {2, -1.0}, {3, 4.0}}},
                                   {"down", 2, inf, {{0, 5.0}}}};

// --- parameters ------------------------------------------------------------------------------------------

TEST_F(Scip, ParameterFamilyHoldsTheNineRows) {
    // Mirrors a parameter description in plain literals, so the expected values do not come from
    // the code under test.
    struct param_row {
        int id;
        const char* name;
        uint8_t type;
        const char* def;
        const char* min;
        const char* max;
        const char* description;
    };
    constexpr uint8_t B = bh::store::type_bool, S = bh::store::type_string;
    // Names, limits and descriptions are compared character by character, so a change to the
    // parameter family has to be repeated here.
    const param_row rows[] = {
        {10001, "scip.algorithm_enable", B, "false", "false", "true", "Enable/disable SCIP solver"},
        {10002, "scip.use_bh_reader", B, "true", "false", "true", "Usage BH reader for MPS and LP files reading"},
        {10003, "scip.lib_scip_path", S, "libscip.dll", "", "",
         "Full path of SCIP dynamic library (libscip.dll, libscip.so)"},
        {10004, "scip.saving_statistics", B, "false", "false", "true",
         "Enable/disable statistics saving into JSON file"},
        {10005, "scip.solut_only_non_zeros", B, "false", "false", "true",
         "Write only non-zero answer values to solution file"},
        {10006, "scip.write_solution_prefix", S, "solut", "", "", "Prefix for solution file name (default = <solut>)"},
        {10007, "scip.write_solution_dir", S, "", "", "", "Folder for output solution file"},
        {10008, "scip.statistics_prefix", S, "stat", "", "", "Prefix for statistics file name (default = <stat>"},
        {10009, "scip.statistics_dir", S, "", "", "", "Folder for statistics file"},
    };
    const bh::store::param_map map = scipa::make_param_map();
    // The size check catches an added parameter, which the loop over the expected rows would not
    // notice.
    ASSERT_EQ(map.size(), 9u);
    for (const param_row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto it = map.find(static_cast<bh::store::param>(r.id));
        // Must be an ASSERT, since the iterator is dereferenced right after it.
        ASSERT_NE(it, map.end());
        const bh::store::param_desc& d = it->second;
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(d.type, r.type);
        EXPECT_EQ(d.default_value, r.def);
        EXPECT_EQ(d.min_value, r.min);
        EXPECT_EQ(d.max_value, r.max);
        EXPECT_EQ(d.description, r.description);
        EXPECT_FALSE(d.read_only);
    }
}

// --- loading the library ------------------------------------------------------------------------------

TEST_F(Scip, MissingLibraryFileFailsInitMemory) {
    // The folder was just created empty, so this file cannot exist.
    const std::string path = (dir_ / "no_such_libscip.so").string();
    set({{"scip.lib_scip_path", path}});
    scipa::scip_algorithm_impl impl;
    // Loading fails in init_memory, before init is ever called. The log shows both layers: two
    // errors that name the path and one warning from the algorithm.
    EXPECT_FALSE(impl.init_memory());
    EXPECT_TRUE(logged("DLL file not found: <" + path + ">", bh::logs::error));
    EXPECT_TRUE(logged("Dynamic library <" + path + "> loading error.", bh::logs::error));
    EXPECT_TRUE(logged("Failed to load SCIP library!", bh::logs::warning));
    EXPECT_FALSE(impl.get_loader().is_loaded());
    // A failed load must not leave the attempted path behind, or the loader would name a library
    // it does not hold.
    EXPECT_TRUE(impl.get_loader().get_path().empty());
}

TEST_F(Scip, DefaultPathIsLibscipDllInTheCurrentFolder) {
    scipa::scip_algorithm_impl impl;
    // The fixture names its stand-in library: back to the family's default.
    set({{"scip.lib_scip_path", scipa::find_param_entry(scipa::params::lib_scip_path)->default_value}});
    // The path is read at this call, not when the object was built. The default is a bare file
    // name, so the test relies on there being no libscip.dll in the working directory.
    EXPECT_FALSE(impl.init_memory());
    EXPECT_TRUE(logged("DLL file not found: <libscip.dll>", bh::logs::error));
    EXPECT_TRUE(logged("Dynamic library <libscip.dll> loading error.", bh::logs::error));
}

TEST_F(Scip, LibraryWithoutOneNameGivesNoInstanceAfterAllLookups) {
    set({{"scip.lib_scip_path", SCIP_FIXTURE_WITHOUT_GAP_PATH}});
    scipa::scip_algorithm_impl impl;
    // The file itself loads, so this step succeeds; the absent function only shows when init looks
    // up the names.
    ASSERT_TRUE(impl.init_memory());
    EXPECT_FALSE(impl.init());
    // is_initialized holds although init failed, so callers have to go by the result of init.
    EXPECT_TRUE(impl.is_initialized());
    const std::vector<std::string> warnings = log_.messages(bh::logs::warning);
    // Exactly one such warning is expected: the lookup reports the absent name once and reports no
    // name that is present.
    size_t missing = 0;
    for (const std::string& w : warnings)
        if (w.find("in dynamic library") != std::string::npos && w.ends_with("not found.")) ++missing;
    EXPECT_EQ(missing, 1u);
    EXPECT_TRUE(any_ends_with(warnings, "Function <SCIPgetGap> in dynamic library <libscip_fixture_without_gap.so> not found."));
    EXPECT_TRUE(logged("Not all functions from SCIP dynamic library were found.", bh::logs::warning));
    EXPECT_TRUE(logged("Error loading function names!", bh::logs::error));
    // The names after the missing one were looked up too.
    bh::library_loader& loader = const_cast<bh::library_loader&>(impl.get_loader());
    for (const char* name : {"SCIPgetNLPIterations", "SCIPgetNNodes", "SCIPgetRhsLinear", "SCIPmajorVersion"})
        EXPECT_NE(loader.get_function_from_map(name), nullptr) << name;
    // Without the full set of functions no instance may be created, which the empty trace of
    // SCIPcreate confirms.
    EXPECT_EQ(impl.get_wrapper()->get_scip(), nullptr);
    EXPECT_TRUE(traced("SCIPcreate").empty());
}

TEST_F(Scip, InitLogsBothVersionsAndTheLoadedPath) {
    // Set before ready(), because init asks the library for its version. It differs from the
    // version the wrapper was built with: init logs both and still succeeds.
    script("version=9.2.4");
    auto impl = ready();
    EXPECT_TRUE(logged("SCIP wrapper link version   : 10.0.1(156)", bh::logs::info));
    EXPECT_TRUE(logged("SCIP dynamic library version: 9.2.4", bh::logs::info));
    // Loading the library succeeds without a line of its own.
    for (const std::string& m : log_.messages(bh::logs::notice)) EXPECT_EQ(m.find("SCIP dynamic library"), std::string::npos) << m;
    // canonical resolves symbolic links and relative parts, so the loader has to report the real
    // location of the file.
    EXPECT_EQ(impl->get_loader().get_absolute_path(), stdfs::canonical(SCIP_FIXTURE_PATH).string());
    EXPECT_NE(impl->get_wrapper()->get_scip(), nullptr);
    EXPECT_EQ(traced("SCIPsetHeuristics"), std::vector<std::string>{"SCIPsetHeuristics 0 1"});
    EXPECT_EQ(traced("SCIPsetPresolving"), std::vector<std::string>{"SCIPsetPresolving 0 1"});
    EXPECT_EQ(traced("SCIPmessagehdlrCreate"), std::vector<std::string>{"SCIPmessagehdlrCreate 0 (null) 0 0"});
}

TEST_F(Scip, InitStepFailuresKeepOrFreeTheInstance) {
    struct failure {
        // The library function that is made to fail; the script form fail=NAME:CODE makes it
        // return that code.
        const char* entry;
        const char* message;
        // Tells whether the wrapper still holds an instance after the failed init: a failure up to
        // the default plugins leaves none, later ones keep it.
        bool instance_kept;
    };
    const failure cases[] = {
        {"SCIPcreate", "Error creating SCIP solver! (error code = -1)", false},
        {"SCIPincludeDefaultPlugins", "Error including default plugins of SCIP! (error code = -1)", false},
        {"SCIPresetParams", "Unable to reset parameters to their default values (error code = -1)", true},
        {"SCIPsetHeuristics", "Error setting heuristics (error code = -1)", true},
        {"SCIPsetPresolving", "Error setting presolve strategy (error code = -1)", true},
    };
    for (const failure& f : cases) {
        SCOPED_TRACE(f.entry);
        script(std::string("fail=") + f.entry + ":-1");
        // A new object for each case, so that no state from an earlier failure can hide the next.
        scipa::scip_algorithm_impl impl;
        ASSERT_TRUE(impl.init_memory());
        EXPECT_FALSE(impl.init());
        EXPECT_TRUE(logged(f.message, bh::logs::warning));
        EXPECT_EQ(impl.get_wrapper()->get_scip() != nullptr, f.instance_kept);
    }
    // A failing message handler leaves init successful.
    script("fail=SCIPmessagehdlrCreate:-1");
    // Unlike the cases above, this failure only costs the log output, so ready() is expected to
    // succeed and a warning is enough.
    auto impl = ready();
    EXPECT_TRUE(logged("Unable to initialize SCIP message handler! (error code = -1)", bh::logs::warning));
}

// --- messages -------------------------------------------------------------------------------------------

TEST_F(Scip, MessageFragmentsBecomeWholeLines) {
    const std::string long_line = std::string(3000, 'q') + "\n";
    struct message_case {
        // Pieces of text as the library hands them over, one call each; a line may be spread over
        // several.
        std::vector<std::string> fragments;
        std::vector<std::string> entries;
    };
    // A line end anywhere in a fragment completes the entry, and the last character is then cut
    // off as that end. So abc and def with a newline give abcdef, while next, newline, x loses the
    // x and keeps the newline. An entry left empty by the cut is not logged, and text without a
    // line end waits.
    const message_case cases[] = {
        {{"abc", "def\n"}, {"abcdef"}},
        {{"\n"}, {}},
        {{"carriage\r"}, {"carriage"}},
        {{"next\nx"}, {"next\n"}},
        {{"one\n", "\n", "two\n"}, {"one", "two"}},
        {{"open"}, {}},
    };
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    // The fixture reads a small text format: a var line holds name, lower, upper, cost and type
    // code; a cons line holds name, handler, left side, right side and index:coefficient pairs.
    ASSERT_TRUE(w.load_model_from_file(write("toy.txt", "var x 0 1 1 3\ncons c linear 0 1 0:1\n")));
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.fragments.front().substr(0, 10));
        std::string joined;
        // Joined with the unit separator, as the fragments themselves contain newlines and could
        // not be split at those.
        for (size_t i = 0; i < c.fragments.size(); ++i) joined += (i ? "\x1f" : "") + c.fragments[i];
        ::setenv("SCIP_FIXTURE_MESSAGES", joined.c_str(), 1);
        // Discards what loading has logged, so that the list below holds only messages of this
        // solve.
        log_.take_messages();
        w.solve();
        std::vector<std::string> entries;
        // The wrapper writes summary lines of its own at the same level; they are recognised by
        // how they start and left out.
        for (const std::string& m : log_.take_messages(bh::logs::info))
            if (m.rfind("     SCIP model :", 0) != 0 && m.rfind(" SCIP solut res :", 0) != 0) entries.push_back(m);
        EXPECT_EQ(entries, c.entries);
        // A fragment left open does not leak into the next case; a second
        // init of the same library works.
        ASSERT_TRUE(w.init(const_cast<bh::library_loader&>(impl->get_loader())));
        ASSERT_TRUE(w.load_model_from_file(write("toy.txt", "var x 0 1 1 3\ncons c linear 0 1 0:1\n")));
    }
    // A line longer than the buffer keeps 2042 characters and loses the last
    // as its end; the log record itself may cut it further.
    EXPECT_EQ(w.collect_message(std::string(3000, 'q').c_str()), nullptr);
    // The first call returned null because its text had no line end; this newline completes the
    // line. Of 3000 characters the buffer keeps 2042, and dropping the last one as the end leaves
    // 2041.
    const char* line = w.collect_message("\n");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), std::string(2041, 'q'));
    ::setenv("SCIP_FIXTURE_MESSAGES", long_line.c_str(), 1);
    log_.take_messages();
    w.solve();
    // Counts entries to show that the long line arrives once, neither lost nor split into several.
    size_t long_entries = 0;
    for (const std::string& m : log_.take_messages(bh::logs::info))
        if (m.size() > 1000) {
            ++long_entries;
            // Compared against its own length, because the log may shorten the record; only the
            // content is certain.
            EXPECT_EQ(m, std::string(m.size(), 'q'));
        }
    EXPECT_EQ(long_entries, 1u);
}

TEST_F(Scip, EachCallbackLogsAtItsLevel) {
    // Pairs the fixture's message kind with the expected log level. Dialog text goes to notice,
    // which separates it from info.
    const std::pair<const char*, bh::logs::level_type> kinds[] = {
        {"info", bh::logs::info}, {"warning", bh::logs::warning}, {"dialog", bh::logs::notice},
        {"error", bh::logs::error}};
    for (const auto& [kind, level] : kinds) {
        SCOPED_TRACE(kind);
        script(std::string("msg_kind=") + kind);
        ::setenv("SCIP_FIXTURE_MESSAGES", (std::string("line of ") + kind + "\n").c_str(), 1);
        // A new algorithm for each kind, created after the script and the fragments are in place.
        auto impl = ready();
        ASSERT_TRUE(impl->get_wrapper()->load_model_from_file(write("t.txt", "var x 0 1 1 3\ncons c linear 0 1 0:1\n")));
        impl->get_wrapper()->solve();
        EXPECT_TRUE(logged(std::string("line of ") + kind, level));
    }
}

TEST_F(Scip, MessageWithoutAKnownHandlerIsLoggedAsItIs) {
    // Its address serves as a handler the wrapper has never registered. It is no handler object,
    // so print_scip_log must not look inside it.
    int fake = 0;
    scipa::print_scip_log(reinterpret_cast<scipa::api::SCIP_MESSAGEHDLR*>(&fake), nullptr, "raw text", bh::logs::warning);
    // A null handler drops the text, whereas an unknown one passes it on unchanged.
    scipa::print_scip_log(nullptr, nullptr, "dropped", bh::logs::warning);
    EXPECT_TRUE(logged("raw text", bh::logs::warning));
    EXPECT_FALSE(logged("dropped"));
}

// --- SCIP parameters from the configuration file ------------------------------------------------------

TEST_F(Scip, ConfigurationEntriesReachScipInNameOrder) {
    bh::store::param_manager& pm = log_.services().param_manager;
    // Entries that start with scip_ are meant for SCIP and lose that prefix;
    // scip.write_solution_prefix belongs to the engine's own family and must not be forwarded. The
    // order here differs from name order so that the sorting shows.
    const std::string cfg = write("engine.cfg",
                                  "scip_limits/time = 0.5\n"
                                  "scip_display/verblevel = 4\n"
                                  "scip.write_solution_prefix = sol\n"
                                  "scip_a/b = text\n");
    ASSERT_TRUE(pm.load_config_file(cfg));
    // The same kind of name is refused when it comes through the map, so only the configuration
    // file can add such entries. presolving/maxrounds is accordingly absent from the trace below.
    EXPECT_EQ(pm.set_values_from_map({{"scip_presolving/maxrounds", "0"}}), 0u);
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    EXPECT_TRUE(w.set_scip_params());
    // Three calls in name order, with the values passed on as text: limits/time comes last
    // although the file lists it first.
    EXPECT_EQ(traced("SCIPsetParam"), (std::vector<std::string>{"SCIPsetParam a/b text",
                                                                "SCIPsetParam display/verblevel 4",
                                                                "SCIPsetParam limits/time 0.5"}));

    // The first refusal stops the rest.
    clear_trace();
    script("param_fail=display/verblevel");
    // With a/b accepted and display/verblevel refused, limits/time is never sent. The refused call
    // is itself traced, hence two lines.
    EXPECT_FALSE(w.set_scip_params());
    EXPECT_EQ(traced("SCIPsetParam"),
              (std::vector<std::string>{"SCIPsetParam a/b text", "SCIPsetParam display/verblevel 4"}));
    EXPECT_TRUE(logged("Unable to set parameter <display/verblevel> in SCIP solver! (error code = -12)",
                       bh::logs::warning));
}

// --- solve status ---------------------------------------------------------------------------------------

result_status expected_status(int code, bool with_solution) {
    // A second statement of the mapping, written by code number, so that map_scip_status is not
    // tested against itself. The codes in the first five tests ignore whether a solution exists.
    if (code == 1) return result_status::optimum;
    if (code == 2 || code == 4) return result_status::unsat;
    if (code == 3) return result_status::unbounded;
    if (code == 23) return result_status::timeout;
    if (code == 11 || code == 24) return result_status::error;
    // Runs that stopped early: with a solution in hand they count as timeout, without one nothing
    // is known. Code 10 thus gives timeout or unknown.
    if (code == 10 || (code >= 20 && code <= 22) || (code >= 25 && code <= 30))
        return with_solution ? result_status::timeout : result_status::unknown;
    // What remains of 0 to 31, namely 0, 5 to 9, 12 to 19 and 31, is unknown even when a solution
    // exists.
    return result_status::unknown;
}

// Runs 32 codes with and without a solution, 64 solves on one loaded model, which also shows that
// a wrapper can solve repeatedly without reloading.
TEST_F(Scip, StatusCodesMapWithTheBestSolution) {
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    ASSERT_TRUE(w.load_model_from_file(write("toy.txt", "var x 0 1 1 3\ncons c linear 0 1 0:1\n")));
    for (int code = 0; code <= 31; ++code)
        for (int sol : {1, 0}) {
            SCOPED_TRACE(std::to_string(code) + (sol ? " with solution" : " without solution"));
            script("status=" + std::to_string(code) + ";sol=" + std::to_string(sol));
            EXPECT_EQ(w.solve(), expected_status(code, sol == 1));
            // The returned status and the stored one must agree, since later steps may read
            // either.
            EXPECT_EQ(w.get_results().status, expected_status(code, sol == 1));
        }
    // Spot checks against the table itself.
    EXPECT_EQ(scipa::map_scip_status(3, false), result_status::unbounded);
    EXPECT_EQ(scipa::map_scip_status(23, false), result_status::timeout);
    EXPECT_EQ(scipa::map_scip_status(10, true), result_status::timeout);
    EXPECT_EQ(scipa::map_scip_status(11, true), result_status::error);
    EXPECT_EQ(scipa::map_scip_status(13, true), result_status::unknown);
}

TEST_F(Scip, SolveRecordsResultsAndKeepsThemOnFailure) {
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    // With offset 2, cost 3 and the scripted value 1.5, the objective is 2 + 3 * 1.5 = 6.5, the
    // primal bound expected below.
    ASSERT_TRUE(w.load_model_from_file(write("toy.txt", "offset 2\nvar x 0 4 3 3\ncons c linear 0 4 0:1\n")));
    script("values=1.5;gap=0.25;dual=5;iters=42;nodes=9");
    EXPECT_EQ(w.solve(), result_status::optimum);
    const scipa::solve_results r = w.get_results();
    EXPECT_DOUBLE_EQ(r.primal_bound, 6.5);
    EXPECT_DOUBLE_EQ(r.dual_bound, 5.0);
    EXPECT_DOUBLE_EQ(r.gap, 0.25);
    EXPECT_EQ(r.lp_iterations, 42);
    EXPECT_EQ(r.nodes, 9);
    EXPECT_TRUE(logged("Solve status = 1", bh::logs::info));
    script("fail=SCIPsolve:-6");
    // A failed call gives unknown but must leave the earlier numbers in place, so the 42
    // iterations of the first solve are still there.
    EXPECT_EQ(w.solve(), result_status::unknown);
    EXPECT_EQ(w.get_results().lp_iterations, 42);
    // The message ends with a duration that changes from run to run, so the lambda matches its
    // beginning instead of using logged().
    EXPECT_TRUE(any_ends_with(log_.messages(bh::logs::warning), "") &&
                [&] {
                    for (const std::string& m : log_.messages(bh::logs::warning))
                        if (m.rfind("Unable to solve SCIP model! (error code = -6) Solution duration = ", 0) == 0)
                            return true;
                    return false;
                }());
}

// --- engine model into SCIP -----------------------------------------------------------------------------

TEST_F(Scip, EngineModelReachesScipWithSenseOffsetTypesAndSides) {
    // Maximization and a non-zero offset are chosen because both would go unnoticed if the bridge
    // dropped them from a minimization with offset 0.
    auto store = make_store(toy_columns, toy_rows, true, 5.0);
    bh::lp::lp_model model;
    ASSERT_TRUE(model.init_from_storage(store, true));
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    EXPECT_TRUE(scipa::sc_bh_converter().read_sc_model_from_lp_model(model, w));
    // The trace lines carry the arguments, so these checks cover the values handed over and not
    // just the fact of a call.
    EXPECT_EQ(traced("SCIPcreateProbBasic"), std::vector<std::string>{"SCIPcreateProbBasic fixture"});
    EXPECT_EQ(traced("SCIPsetObjsense"), std::vector<std::string>{"SCIPsetObjsense -1"});
    EXPECT_EQ(traced("SCIPaddOrigObjoffset"), std::vector<std::string>{"SCIPaddOrigObjoffset 5"});
    // The semi-continuous s in {0} U [1, 5]: [0, 5] with its indicator and two rows after the model's own.
    EXPECT_EQ(traced("SCIPcreateVarBasic"), (std::vector<std::string>{"SCIPcreateVarBasic x 0 4 1 3",
                                                                      "SCIPcreateVarBasic y -inf 7 2 1",
                                                                      "SCIPcreateVarBasic s 0 5 -1 3",
                                                                      "SCIPcreateVarBasic b 0 1 3 0",
                                                                      "SCIPcreateVarBasic s_on 0 1 0 0"}));
    // After the name come the number of cells and the two sides. For s in [1, 5] with indicator z
    // the added rows are s - 1z >= 0 and s - 5z <= 0, two cells each.
    EXPECT_EQ(traced("SCIPcreateConsBasicLinear"), (std::vector<std::string>{"SCIPcreateConsBasicLinear range 2 1 3",
                                                                             "SCIPcreateConsBasicLinear up 3 -inf 8",
                                                                             "SCIPcreateConsBasicLinear down 1 2 inf",
                                                                             "SCIPcreateConsBasicLinear s_lo 2 0 inf",
                                                                             "SCIPcreateConsBasicLinear s_up 2 -inf 0"}));
    // Four model columns plus the indicator, and three model rows plus the two for s.
    // get_model_columns keeps the model's own count, so that the indicator can be left out of
    // solutions.
    EXPECT_EQ(w.get_variables().size(), 5u);
    EXPECT_EQ(w.get_constraints().size(), 5u);
    EXPECT_EQ(w.get_model_columns(), 4u);

    // Read back through the other road: sense and offset survive.
    bh::lp::lp_model back;
    ASSERT_TRUE(scipa::sc_bh_converter().convert_to_lp_model(w, back));
    ASSERT_TRUE(back.get_storage());
    EXPECT_TRUE(back.get_storage()->get_maximization());
    EXPECT_DOUBLE_EQ(back.get_storage()->get_objective_offset(), 5.0);
    // s was handed over as a continuous column with extra rows, so it returns as floating: the
    // semi-continuous type does not survive the round trip.
    EXPECT_EQ(back.get_storage()->get_var_type(2), bh::lp::var_type::floating);
    EXPECT_EQ(back.get_storage()->get_var_type(3), bh::lp::var_type::binary);
    // The 6 cells of the toy rows plus 2 in each of the two added rows.
    EXPECT_EQ(back.get_cells(), 10u);
    EXPECT_DOUBLE_EQ(back.get_left_border(0), 1.0);
    EXPECT_DOUBLE_EQ(back.get_right_border(0), 3.0);
}

TEST_F(Scip, SemiColumnsTakeZeroOrTheirBox) {
    // SCIP has no semi-continuous type: a box that leaves out 0 becomes the
    // box joined with 0 and lo z <= x <= up z over a binary z; a box that
    // holds 0 is the column as it is; a box that is not finite is refused.
    struct semi_case {
        double lower, upper;
        bh::lp::var_type type;
        std::vector<std::string> vars;
        // Expected as name, cell count and sides, in the order they are added.
        std::vector<std::string> rows;  // beside the model's row r
        std::vector<std::vector<double>> cells;  // s and s_on in each added row
        // When not empty, the conversion must fail and log an error that contains this text.
        const char* refusal;
    };
    const auto semi = bh::lp::var_type::semi, semi_int = bh::lp::var_type::semi_int;
    // For the box [-7, -3] the column becomes [-7, 0] and the rows are s + 7z >= 0 and s + 3z <=
    // 0: z = 1 gives -7 <= s <= -3 and z = 0 forces s = 0. In the last case 1e20 is a number to
    // the engine but counts as infinite for SCIP, so it is refused like inf.
    const semi_case cases[] = {
        {2, 6, semi, {"s 0 6 -1 3", "s_on 0 1 0 0"}, {"s_lo 2 0 inf", "s_up 2 -inf 0"}, {{1, -2}, {1, -6}}, ""},
        {2, 6, semi_int, {"s 0 6 -1 1", "s_on 0 1 0 0"}, {"s_lo 2 0 inf", "s_up 2 -inf 0"}, {{1, -2}, {1, -6}}, ""},
        {-7, -3, semi, {"s -7 0 -1 3", "s_on 0 1 0 0"}, {"s_lo 2 0 inf", "s_up 2 -inf 0"}, {{1, 7}, {1, 3}}, ""},
        {-2, 3, semi, {"s -2 3 -1 3"}, {}, {}, ""},
        {0, 3, semi, {"s 0 3 -1 3"}, {}, {}, ""},
        {2, inf, semi, {}, {}, {},
         "Model <fixture> has a semi-continuous column <s> (index 1) whose box [2, inf] leaves out 0 and is not "
         "finite: SCIP takes such columns with finite bounds here (LINH solves such models). (101)"},
        {2, 1e20, semi, {}, {}, {}, "whose box [2, 1e+20] leaves out 0 and is not finite"},
    };
    for (const semi_case& c : cases) {
        SCOPED_TRACE(c.lower);
        SCOPED_TRACE(c.upper);
        auto store = make_store({{"x", 0, 4, 1}, {"s", c.lower, c.upper, -1, c.type}}, {{"r", -inf, 8, {{0, 1.0}, {1, 1.0}}}},
                                false, 0.0);
        bh::lp::lp_model model;
        ASSERT_TRUE(model.init_from_storage(store, true));
        auto impl = ready();
        scipa::scip_wrapper& w = *impl->get_wrapper();
        // Only calls and messages of the conversion count from here, not those of init.
        clear_trace();
        log_.take_messages();
        const bool refused = *c.refusal != 0;
        EXPECT_EQ(scipa::sc_bh_converter().read_sc_model_from_lp_model(model, w), !refused);
        if (refused) {
            const std::vector<std::string> errors = log_.take_messages(bh::logs::error);
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                    [&](const std::string& m) { return m.find(c.refusal) != std::string::npos; }));
            // The refusal comes before the first variable, so SCIP is not left with half a model.
            EXPECT_TRUE(traced("SCIPcreateVarBasic").empty());
            continue;
        }
        // x and r belong to the model in each accepted case; the case adds its own lines after
        // them.
        std::vector<std::string> vars = {"SCIPcreateVarBasic x 0 4 1 3"}, rows = {"SCIPcreateConsBasicLinear r 2 -inf 8"};
        for (const std::string& v : c.vars) vars.push_back("SCIPcreateVarBasic " + v);
        for (const std::string& r : c.rows) rows.push_back("SCIPcreateConsBasicLinear " + r);
        EXPECT_EQ(traced("SCIPcreateVarBasic"), vars);
        EXPECT_EQ(traced("SCIPcreateConsBasicLinear"), rows);
        // The rows' cells as SCIP holds them.
        bh::lp::lp_model back;
        ASSERT_TRUE(scipa::sc_bh_converter().convert_to_lp_model(w, back));
        const bh::lp::lp_storage& b = *back.get_storage();
        for (size_t k = 0; k < c.cells.size(); ++k) {
            // Starts at zero, so a cell that was not found shows as a mismatch. Row 0 is r, so the
            // added rows sit at k + 1; column 1 is s and goes to the first place, column 2 is the
            // indicator.
            std::vector<double> got(2, 0.0);
            for (const auto& cell : b.get_cells())
                if (cell.row == k + 1) got[cell.col == 1 ? 0 : 1] = cell.value;
            EXPECT_EQ(got, c.cells[k]);
        }
        // The solution holds the model's columns only.
        script(c.rows.empty() ? "values=1,2" : "values=1,0,0");
        // Cases with an indicator hold three variables and get three scripted values, the others
        // two. The solution must have size 2 either way.
        w.solve();
        bh::lp::lp_solution sol;
        ASSERT_TRUE(scipa::sc_bh_converter().convert_to_lp_solution(w, sol));
        ASSERT_EQ(sol.get_x_size(), 2u);
        EXPECT_DOUBLE_EQ(sol.get_x(0), 1.0);
    }
}

TEST_F(Scip, CellRowOutOfRangeStopsBeforeAnyConstraint) {
    auto store = make_store(toy_columns, toy_rows, false, 0.0);
    bh::lp::lp_model model;
    ASSERT_TRUE(model.init_from_storage(store, true));
    // The storage gains a row the model does not have.
    const size_t extra = store->add_row_info(bh::lp::ineq_type::less_equal, bh::name_string("late"));
    // The model was built with rows 0 to 2 while the cell names row 3. Model and storage share the
    // same cells, so the conversion meets an index it has no row for.
    ASSERT_TRUE(store->add_cell(extra, 1, 2.5));
    auto impl = ready();
    EXPECT_FALSE(scipa::sc_bh_converter().read_sc_model_from_lp_model(model, *impl->get_wrapper()));
    EXPECT_TRUE(logged("Error in row index of sparse matrix cell: {row <3>, col <1>, value <2.500000>}",
                       bh::logs::error));
    EXPECT_TRUE(traced("SCIPcreateConsBasicLinear").empty());
    // Only the four model columns were created: the check comes after them but before the
    // indicator of s, which would have been the fifth.
    EXPECT_EQ(traced("SCIPcreateVarBasic").size(), 4u);
}

TEST_F(Scip, FailedVariableCreatesNoConstraint) {
    auto store = make_store(toy_columns, toy_rows, false, 0.0);
    bh::lp::lp_model model;
    ASSERT_TRUE(model.init_from_storage(store, true));
    // The part after the slash limits the failure to the variable y, so the other columns succeed.
    script("fail=SCIPcreateVarBasic/y:-1");
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    EXPECT_FALSE(scipa::sc_bh_converter().read_sc_model_from_lp_model(model, w));
    EXPECT_TRUE(logged("Unable to create SCIP variable <1>! (error code = -1)", bh::logs::error));
    // The failed attempt is traced as well, and the columns after y are still tried; the indicator
    // for s is not.
    EXPECT_EQ(traced("SCIPcreateVarBasic").size(), 4u);
    EXPECT_TRUE(traced("SCIPcreateConsBasicLinear").empty());
    EXPECT_TRUE(traced("null variable").empty());
    ASSERT_EQ(w.get_variables().size(), 4u);
    // The slot stays in the list as null, so positions still match the model's column indexes.
    EXPECT_EQ(w.get_variables()[1], nullptr);
    EXPECT_NE(w.get_variables()[0], nullptr);
    // The variables made so far are released with the instance.
    EXPECT_TRUE(w.destroy_scip_objects());
}

TEST_F(Scip, ReleaseFailuresAreReportedAndTheRestGoesOn) {
    struct failure {
        const char* entry;
        const char* message;
    };
    // The three kinds of release in the order of teardown: variables, constraints, then the
    // instance.
    const failure cases[] = {
        {"SCIPreleaseVar", "Error freeing SCIP variable! (error code = -1)"},
        {"SCIPreleaseCons", "Error freeing SCIP constraint! (error code = -1)"},
        {"SCIPfree", "Error freeing SCIP solver! (error code = -1)"},
    };
    for (const failure& f : cases) {
        SCOPED_TRACE(f.entry);
        auto store = make_store(toy_columns, toy_rows, false, 0.0);
        bh::lp::lp_model model;
        ASSERT_TRUE(model.init_from_storage(store, true));
        ::unsetenv("SCIP_FIXTURE_SCRIPT");
        auto impl = ready();
        scipa::scip_wrapper& w = *impl->get_wrapper();
        ASSERT_TRUE(scipa::sc_bh_converter().read_sc_model_from_lp_model(model, w));
        // Set only after the model is in place, so that building it is not disturbed.
        script(std::string("fail=") + f.entry + ":-1");
        clear_trace();
        // Returns false to report the failure, yet the wrapper must end up empty: keeping a handle
        // would let a later call release it twice.
        EXPECT_FALSE(w.destroy_scip_objects());
        EXPECT_TRUE(logged(f.message, bh::logs::warning));
        EXPECT_EQ(w.get_scip(), nullptr);
        EXPECT_TRUE(w.get_variables().empty());
        EXPECT_TRUE(w.get_constraints().empty());
        EXPECT_EQ(traced("SCIPfree").size(), 1u);
        // Nothing is left to release, so this succeeds although the script would still make the
        // release function fail.
        EXPECT_TRUE(w.destroy_scip_objects());
    }
}

TEST_F(Scip, EmptyModelOrNoInstanceIsRefused) {
    bh::lp::lp_model empty;
    // A wrapper that never saw init, and so has neither functions nor an instance to call.
    scipa::scip_wrapper bare;
    // Both arguments are unusable here; the message shows that the storage is checked before the
    // instance. The second call below has a filled model and so reaches the other check.
    EXPECT_FALSE(scipa::sc_bh_converter().read_sc_model_from_lp_model(empty, bare));
    EXPECT_TRUE(logged("Unable to load LP model to SCIP wrapper: LP storage is empty.", bh::logs::error));
    auto store = make_store(toy_columns, toy_rows, false, 0.0);
    bh::lp::lp_model model;
    ASSERT_TRUE(model.init_from_storage(store, true));
    EXPECT_FALSE(scipa::sc_bh_converter().read_sc_model_from_lp_model(model, bare));
    EXPECT_TRUE(logged("Unable to load LP model to SCIP wrapper: SCIP solver is not initialized.", bh::logs::warning));
    bh::lp::lp_model out;
    EXPECT_FALSE(scipa::sc_bh_converter().convert_to_lp_model(bare, out));
    EXPECT_TRUE(logged("Unable to convert SCIP model to LP: SCIP solver is not initialized.", bh::logs::error));
    EXPECT_FALSE(bare.load_model_from_file("x"));
    // Without an instance the calls must come back with a plain failure value and not reach for a
    // function that was never loaded.
    EXPECT_EQ(bare.solve(), result_status::unknown);
}

// --- SCIP problem into an engine model ------------------------------------------------------------------

TEST_F(Scip, ScipProblemComesBackWithBoundsHandlersAndIndexes) {
    const std::string file = write("problem.txt",
                                   "name toyprob\n"
                                   "sense -1\n"
                                   "offset 5\n"
                                   "var x 0 1e20 2 3\n"           // 0: upper at SCIP's infinity
                                   "var y -1e30 4 1e-17 1\n"      // 1: below minus infinity, tiny cost
                                   "var b 0 0 1 0\n"              // 2: binary with bounds 0 0
                                   "neg nx 0 10 3\n"              // 3: 10 - x
                                   "var - 1 2 0 2\n"              // 4: no name, implied integer
                                   "cons c1 linear 1 1e20 0:1 1:-2 -1:9 99:9\n"
                                   "cons quad nonlinear 0 4 0:1\n"
                                   "cons - - -1e25 3 2:4\n");
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    // Loading also converts the problem, so the engine model can be read from the wrapper right
    // away.
    ASSERT_TRUE(w.load_model_from_file(file));
    const bh::lp::lp_model& m = w.get_main_lp_model();
    ASSERT_TRUE(m.get_storage());
    const bh::lp::lp_storage& s = *m.get_storage();
    EXPECT_EQ(s.get_model_name(), "toyprob");
    EXPECT_TRUE(s.get_maximization());
    EXPECT_DOUBLE_EQ(s.get_objective_offset(), 5.0);
    // The negated variable takes its place among the five columns, and the rows with skipped
    // coefficients below still count as rows, which keeps indexes in step with SCIP.
    ASSERT_EQ(s.get_col_count(), 5u);
    ASSERT_EQ(s.get_row_count(), 3u);

    // Magnitudes from 1e20 on are infinite to SCIP and become the engine's own infinity, so 1e20
    // and -1e30 both lose their number.
    EXPECT_EQ(s.get_upper_var_bound(0), inf);
    EXPECT_EQ(s.get_lower_var_bound(1), -inf);
    EXPECT_EQ(s.get_var_type(1), bh::lp::var_type::integer);
    EXPECT_EQ(s.get_var_type(2), bh::lp::var_type::binary);
    // A binary column gets the box [0, 1] here, although the file gave it the bounds 0 and 0.
    EXPECT_DOUBLE_EQ(s.get_lower_var_bound(2), 0.0);
    EXPECT_DOUBLE_EQ(s.get_upper_var_bound(2), 1.0);
    // Negated: 10 - x with x in [0, inf).
    EXPECT_EQ(s.get_lower_var_bound(3), -inf);
    EXPECT_DOUBLE_EQ(s.get_upper_var_bound(3), 10.0);
    EXPECT_EQ(s.get_var_name(4).to_string(), "");
    // An implied integer is taken over as a continuous column.
    EXPECT_EQ(s.get_var_type(4), bh::lp::var_type::floating);
    // The tiny cost is not stored, yet the objective covers every column.
    EXPECT_EQ(s.get_objective_count(), 5u);
    // The cost 1e-17 reads back as exactly 0, hence the comparison without a tolerance.
    EXPECT_EQ(s.get_objective_coef(1), 0.0);
    EXPECT_DOUBLE_EQ(s.get_objective_coef(0), 2.0);

    EXPECT_DOUBLE_EQ(s.get_row_left_border(0), 1.0);
    EXPECT_EQ(s.get_row_right_border(0), inf);
    // The row quad had the sides 0 and 4. With its coefficients skipped those sides would
    // constrain nothing real, so the row is left free.
    EXPECT_EQ(s.get_row_left_border(1), -inf);
    EXPECT_EQ(s.get_row_right_border(1), inf);
    EXPECT_EQ(s.get_row_left_border(2), -inf);
    EXPECT_TRUE(logged("SCIP cell with bad variable probindex (-1) in row <0>.", bh::logs::warning));
    EXPECT_TRUE(logged("SCIP cell with bad variable probindex (99) in row <0>.", bh::logs::warning));
    EXPECT_TRUE(logged("SCIP constraint <quad> has non-linear handler <nonlinear>: coefficients skipped.",
                       bh::logs::warning));
    EXPECT_TRUE(logged("SCIP constraint <> has non-linear handler <(empty)>: coefficients skipped.",
                       bh::logs::warning));
    // Only the two good cells of the linear row remain.
    EXPECT_EQ(m.get_cells(), 2u);
    EXPECT_EQ(s.get_cell_count(), 2u);
    EXPECT_DOUBLE_EQ(m.get_cell_value(0, 1), -2.0);
    // Smallest and largest coefficient, taken over the cells that were kept, 1 and -2.
    EXPECT_DOUBLE_EQ(s.get_variable_min(), -2.0);
    EXPECT_DOUBLE_EQ(s.get_variable_max(), 1.0);
}

TEST_F(Scip, ProblemWithoutCoefficientsGivesAnEmptyMatrix) {
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    ASSERT_TRUE(w.load_model_from_file(write("p.txt", "var x 0 1 1 3\ncons c nonlinear 0 1 0:1\n")));
    bh::lp::lp_model m;
    // A problem whose only row is non-linear converts with success: no cells is a valid result,
    // and the row itself stays.
    EXPECT_TRUE(scipa::sc_bh_converter().convert_to_lp_model(w, m));
    EXPECT_EQ(m.get_cells(), 0u);
    ASSERT_TRUE(m.get_storage());
    EXPECT_EQ(m.get_storage()->get_cell_count(), 0u);
    EXPECT_EQ(m.get_storage()->get_row_count(), 1u);
}

TEST_F(Scip, FileLoadFailures) {
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    // The empty name is caught by the wrapper itself, whereas the error code in the next case
    // comes from the library's read.
    EXPECT_FALSE(w.load_model_from_file(""));
    EXPECT_TRUE(logged("Unable to load model to SCIP: file name is empty.", bh::logs::error));
    const std::string missing = (dir_ / "missing.txt").string();
    EXPECT_FALSE(w.load_model_from_file(missing));
    EXPECT_TRUE(logged("Unable to load model from file <" + missing + ">! (error code = -4)", bh::logs::error));
    // The library reads this file without complaint, so the wrapper has to notice by itself that
    // no variables came in.
    EXPECT_FALSE(w.load_model_from_file(write("novars.txt", "name nothing\n")));
    EXPECT_TRUE(logged("SCIP model after loading is empty (vars = 0, constraints = 0).", bh::logs::error));
    bh::lp::lp_model m;
    // The instance still exists but holds no problem, so converting it gives an error, not an
    // empty model.
    EXPECT_FALSE(scipa::sc_bh_converter().convert_to_lp_model(w, m));
    EXPECT_TRUE(logged("SCIP model is empty (vars = 0, constraints = 0).", bh::logs::error));
}

TEST_F(Scip, MissingAccessorFailsOnlyTheConversion) {
    set({{"scip.lib_scip_path", SCIP_FIXTURE_WITHOUT_INFINITY_PATH}});
    // In contrast to the library without SCIPgetGap, init succeeds here: SCIPinfinity is needed
    // only to translate bounds and is looked for when a conversion starts.
    auto impl = ready();
    scipa::scip_wrapper& w = *impl->get_wrapper();
    ASSERT_NE(w.get_scip(), nullptr);
    ASSERT_TRUE(w.load_model_from_file(write("p.txt", "var x 0 1 1 3\ncons c linear 0 1 0:1\n")));
    bh::lp::lp_model m;
    EXPECT_FALSE(scipa::sc_bh_converter().convert_to_lp_model(w, m));
    EXPECT_TRUE(logged("SCIP entry point <SCIPinfinity> is missing from the dynamic library.", bh::logs::error));
    // The instance stays usable after the failed conversion, as solving does not need the absent
    // function.
    EXPECT_EQ(w.solve(), result_status::optimum);
}

// --- solution -------------------------------------------------------------------------------------------

TEST_F(Scip, SolutionCopyCheckAndFreeFailures) {
    struct solution_case {
        // Stays in force through both the solve and the conversion, so it can make steps of either
        // fail.
        const char* script;
        bool converted;
        const char* message;  // empty: none expected
        bh::logs::level_type level;
    };
    // A solution is copied into a finite one, checked, read and freed. If the copy fails, by its
    // code or by its success flag, the best solution is used in its place; a failure to free is
    // only logged. A failed check or the absence of a solution ends the conversion.
    const solution_case cases[] = {
        {"values=2,3", true, "", bh::logs::info},
        {"values=2,3;copy=0", true,
         "Unable to create finite solution, using best solution. (code = 1; copying success = false)", bh::logs::info},
        {"values=2,3;fail=SCIPcreateFiniteSolCopy:-3", true,
         "Unable to create finite solution, using best solution. (code = -3; copying success = false)", bh::logs::info},
        {"values=2,3;copy=null", true, "", bh::logs::info},
        {"values=2,3;fail=SCIPfreeSol:-1", true, "Unable to free memory of SCIP solution! (error code = -1)",
         bh::logs::error},
        {"values=2,3;fail=SCIPcheckSolOrig:-8", false, "Error checking SCIP solution! (error code = -8)",
         bh::logs::warning},
        {"sol=0", false, "No best solution from SCIP solver.", bh::logs::warning},
    };
    for (const solution_case& c : cases) {
        SCOPED_TRACE(c.script);
        auto impl = ready();
        scipa::scip_wrapper& w = *impl->get_wrapper();
        // With offset 1 and costs 1 and 2, the values 2 and 3 give 1 + 2 + 6 = 9, the objective
        // expected below.
        ASSERT_TRUE(w.load_model_from_file(write("p.txt", "offset 1\nvar x 0 9 1 3\nvar y 0 9 2 3\ncons c linear 0 9 0:1 1:1\n")));
        script(c.script);
        w.solve();
        // Solve output is thrown away so that the messages and trace lines compared below come
        // from the conversion alone.
        log_.take_messages();
        clear_trace();
        bh::lp::lp_solution sol;
        EXPECT_EQ(scipa::sc_bh_converter().convert_to_lp_solution(w, sol), c.converted);
        const std::vector<std::string> messages = log_.take_messages(c.level);
        if (*c.message) {
            EXPECT_TRUE(any_ends_with(messages, c.message));
        }
        if (c.converted) {
            ASSERT_EQ(sol.get_x_size(), 2u);
            EXPECT_DOUBLE_EQ(sol.get_x(0), 2.0);
            EXPECT_DOUBLE_EQ(sol.get_x(1), 3.0);
            // The same numbers are expected whether they came from the copy or from the best
            // solution, so the fallback has to lose nothing.
            EXPECT_DOUBLE_EQ(sol.get_objective_value(), 9.0);
            EXPECT_TRUE(sol.get_valid());
            EXPECT_EQ(traced("SCIPcheckSolOrig"), std::vector<std::string>{"SCIPcheckSolOrig 1 1"});
            // A copy that was made is freed, one that was not is not.
            EXPECT_EQ(traced("SCIPfreeSol").size(), traced("SCIPcreateFiniteSolCopy made").size());
        }
    }
}

// --- the algorithm --------------------------------------------------------------------------------------

TEST_F(Scip, RunWithEngineReaderWritesSolutionAndStatistics) {
    const stdfs::path solutions = dir_ / "solutions";
    const stdfs::path stats = dir_ / "stats";
    // Made up front, so the run finds both output folders in place.
    stdfs::create_directories(solutions);
    stdfs::create_directories(stats);
    set({{"scip.write_solution_dir", solutions.string()},
         {"scip.saving_statistics", "true"},
         {"scip.statistics_dir", stats.string()},
         {"vorn.saving_statistics", "true"}});
    script("values=1,0.5;gap=inf;dual=1.5;iters=11");
    auto impl = ready();
    impl->set_input_lp_file(toy_mps);
    // 30 is the exit code for an optimum. The other tests meet 20 for contradictory bounds, 102
    // for a timeout, 101 for errors and 0 for no input file.
    EXPECT_EQ(impl->app_main(), 30);
    auto solution = impl->get_lp_solution();
    ASSERT_TRUE(solution);
    ASSERT_EQ(solution->get_x_size(), 2u);
    EXPECT_DOUBLE_EQ(solution->get_x(0), 1.0);
    EXPECT_DOUBLE_EQ(solution->get_x(1), 0.5);
    EXPECT_DOUBLE_EQ(solution->get_objective_value(), 2.0);
    EXPECT_FALSE(stdfs::is_empty(solutions));

    // The statistics are kept under the algorithm's name; the checks below look at which keys
    // exist as well as at their values.
    const bh::stat::stat_unit& unit = log_.services().profiler.get_stat_unit("SCIP");
    EXPECT_EQ(unit.int_values.at(bh::stat::key_solution_nz_x), 2);
    EXPECT_DOUBLE_EQ(unit.double_values.at(bh::stat::key_obj_value), 2.0);
    EXPECT_EQ(unit.int_values.at(bh::stat::key_solution_result), 30);
    EXPECT_EQ(unit.double_values.count(bh::stat::key_solution_time), 1u);
    EXPECT_EQ(unit.int_values.at(bh::stat::key_total_iters), 11);
    // No starting point was given, so the key must be absent and not stored as 0.
    EXPECT_EQ(unit.int_values.count(bh::stat::key_solution_nz_input_x), 0u);
    // The script reports an infinite gap, and an infinite value is left out of the statistics. The
    // finite dual bound of 1.5 is recorded.
    EXPECT_EQ(unit.double_values.count(bh::stat::key_solve_gap), 0u);
    EXPECT_DOUBLE_EQ(unit.double_values.at(bh::stat::key_dual_bound), 1.5);
    // Only the start of the file name is checked, against the default prefix stat.
    bool stat_file = false;
    for (const auto& e : stdfs::directory_iterator(stats))
        stat_file = stat_file || e.path().filename().string().rfind("stat", 0) == 0;
    EXPECT_TRUE(stat_file);
    EXPECT_TRUE(logged("statistics data : for <SCIP> algorithm has been successfully filled in.", bh::logs::info));
}

TEST_F(Scip, FiniteGapAndDualBoundAreRecorded) {
    set({{"scip.saving_statistics", "true"}});
    // The reverse of the test before: the gap is finite and recorded, the dual bound is infinite
    // and left out.
    script("values=1,0;gap=0.125;dual=inf");
    auto impl = ready();
    impl->set_input_lp_file(toy_mps);
    EXPECT_EQ(impl->app_main(), 30);
    const bh::stat::stat_unit& unit = log_.services().profiler.get_stat_unit("SCIP");
    EXPECT_DOUBLE_EQ(unit.double_values.at(bh::stat::key_solve_gap), 0.125);
    EXPECT_EQ(unit.double_values.count(bh::stat::key_dual_bound), 0u);
}

TEST_F(Scip, RunWithScipReaderFillsTheModelFromScip) {
    set({{"scip.use_bh_reader", "false"}});
    // Status 23 together with a solution: the run ends as a timeout but must still deliver the
    // point.
    script("values=3;status=23");
    auto impl = ready();
    const std::string file = write("p.txt", "name viafile\nsense -1\nvar x 0 5 2 1\ncons c linear 0 5 0:1\n");
    impl->set_input_lp_file(file);
    EXPECT_EQ(impl->app_main(), 102);
    EXPECT_TRUE(logged("Loading data from file to SCIP system completed. File = " + file, bh::logs::info));
    // SCIP read the file, so the engine's storage had to be filled back from SCIP's problem; the
    // model name proves the source.
    ASSERT_TRUE(impl->get_lp_storage());
    EXPECT_EQ(impl->get_lp_storage()->get_model_name(), "viafile");
    EXPECT_EQ(impl->get_lp_storage()->get_file_name(), file);
    auto solution = impl->get_lp_solution();
    ASSERT_TRUE(solution);
    EXPECT_DOUBLE_EQ(solution->get_x(0), 3.0);
    // Cost 2 times the scripted value 3.
    EXPECT_DOUBLE_EQ(solution->get_objective_value(), 6.0);
}

TEST_F(Scip, RunRefusals) {
    // No file name with the engine's reader: 0.
    {
        // The braces end each algorithm's life before the next case starts, so no two of them hold
        // the library at once.
        auto impl = ready();
        EXPECT_EQ(impl->app_main(), 0);
        EXPECT_TRUE(logged("{SCIP} Input LP file name is empty!", bh::logs::warning));
    }
    // No file name with SCIP's reader: 101.
    {
        set({{"scip.use_bh_reader", "false"}});
        auto impl = ready();
        EXPECT_EQ(impl->app_main(), 101);
        EXPECT_TRUE(logged("Unable to load model to SCIP: file name is empty.", bh::logs::error));
        set({{"scip.use_bh_reader", "true"}});
    }
    // Contradictory bounds: 20 without a solve.
    {
        const std::string bad = write("bad.mps",
                                      "NAME          BAD\nROWS\n N  COST\n L  LIM1\nCOLUMNS\n"
                                      "    X         COST         1.0   LIM1         1.0\nRHS\n"
                                      "    RHS       LIM1         4.0\nBOUNDS\n UP BND       X            -3.0\n"
                                      " LO BND       X            2.0\nENDATA\n");
        auto impl = ready();
        impl->set_input_lp_file(bad);
        // Cleared after init, so the trace can show that app_main itself never called SCIPsolve.
        clear_trace();
        EXPECT_EQ(impl->app_main(), 20);
        EXPECT_TRUE(traced("SCIPsolve").empty());
    }
    // No wrapper: 101.
    {
        // Neither init_memory nor init is called, so app_main has to cope with having no wrapper
        // at all.
        scipa::scip_algorithm_impl impl;
        EXPECT_EQ(impl.app_main(), 101);
        EXPECT_TRUE(logged("There is not a single SCIP wrapper that is created and initialized.", bh::logs::error));
    }
}

// What SCIP cannot be given or what it gives back wrong ends with 101 and
// no solution; a model without objective terms is solved as it is.
TEST_F(Scip, VerdictsOnWhatTheModelHolds) {
    struct verdict_case {
        const char* what;
        const char* file;  // written when not empty, else the toy model
        const char* values;
        // 30 means the solution is kept; with 101 there must be no solution object.
        int status;
        const char* message;
    };
    // The QUADOBJ section adds a squared term in X to an otherwise linear model.
    const std::string quadratic =
        "NAME          QUAD\nROWS\n N  COST\n L  LIM1\nCOLUMNS\n    X         COST         1.0   LIM1         1.0\n"
        "RHS\n    RHS       LIM1         4.0\nQUADOBJ\n    X         X            2.0\nENDATA\n";
    // The COST row is declared but no column has an entry in it, so the objective is empty, which
    // is different from having none.
    const std::string feasibility =
        "NAME          FEAS\nROWS\n N  COST\n L  LIM1\nCOLUMNS\n    X         LIM1         1.0\n"
        "    Y         LIM1         1.0\nRHS\n    RHS       LIM1         4.0\nENDATA\n";
    const verdict_case cases[] = {
        // X <= 3 in the toy model: X = 9 breaks its bound.
        {"a solution that fails its check", "", "values=9,0", 101,
         "Solution of model <TOY> failed its verification: it is not reported. (101)"},
        {"a quadratic objective", quadratic.c_str(), "values=1", 101,
         "Model <QUAD> has a quadratic objective: SCIP solves linear objectives here (LINH solves quadratic ones). "
         "(101)"},
        {"no objective terms", feasibility.c_str(), "values=1,2", 30, ""},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.what);
        script(c.values);
        auto impl = ready();
        // The model file is written anew for each case under one name; an empty text selects the
        // toy model instead.
        impl->set_input_lp_file(*c.file ? write("model.mps", c.file) : toy_mps);
        clear_trace();
        EXPECT_EQ(impl->app_main(), c.status);
        // The presence of a solution has to follow the exit code, so a caller never gets a point
        // that failed its verification.
        EXPECT_EQ(static_cast<bool>(impl->get_lp_solution()), c.status == 30);
        if (*c.message) {
            EXPECT_TRUE(logged(c.message, bh::logs::error));
        }
        if (c.status == 30) {
            // The values 1 and 2 are returned, but without objective terms they add up to 0.
            EXPECT_DOUBLE_EQ(impl->get_lp_solution()->get_objective_value(), 0.0);
        }
    }
    // The quadratic model never reached SCIP.
    script("values=1");
    auto impl = ready();
    impl->set_input_lp_file(write("q.mps", quadratic));
    clear_trace();
    impl->app_main();
    // The refusal happens before solving, not after SCIP has solved only the linear part.
    EXPECT_TRUE(traced("SCIPsolve").empty());
}

TEST_F(Scip, ReleaseThenInitGivesAFreshInstance) {
    script("values=1,0");
    auto impl = ready();
    impl->set_input_lp_file(toy_mps);
    EXPECT_EQ(impl->app_main(), 30);
    // Frees the wrapper and with it the SCIP instance, while the library stays loaded.
    impl->release();
    EXPECT_FALSE(impl->is_initialized());
    EXPECT_FALSE(impl->get_wrapper());
    EXPECT_TRUE(impl->get_loader().is_loaded());
    EXPECT_EQ(traced("SCIPfree").size(), 1u);
    // Both steps are needed again: the first makes a new wrapper, the second a new instance in it.
    // The trace was not cleared, so it now shows two creations.
    ASSERT_TRUE(impl->init_memory());
    ASSERT_TRUE(impl->init());
    EXPECT_EQ(traced("SCIPcreate").size(), 2u);
    // The input file was set before the release and is not set again, so release must keep it.
    EXPECT_EQ(impl->app_main(), 30);

    // A second init_memory replaces the wrapper before it reloads the library.
    ASSERT_TRUE(impl->init_memory());
    EXPECT_TRUE(logged("Previous <scip_wrapper> will be destroyed.", bh::logs::notice));
    // One instance was freed by release and the second when init_memory replaced its wrapper.
    EXPECT_EQ(traced("SCIPfree").size(), 2u);
}

TEST_F(Scip, DestroyingTheAlgorithmUnloadsTheLibrary) {
    {
        // Lives in an inner block, so its destructor has run by the time of the last check.
        auto impl = ready();
        impl->set_input_lp_file(toy_mps);
        impl->app_main();
        // With RTLD_NOLOAD dlopen loads nothing: it returns a handle only if the library is
        // already in the process, and that handle counts as a further reference.
        void* probe = ::dlopen(SCIP_FIXTURE_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(probe, nullptr);
        // The probe holds a reference of its own.
        if (probe) ::dlclose(probe);
    }
    // Null means that no reference is left. Had the destructor or the probe above kept one, the
    // library would still be resident and this would return a handle.
    EXPECT_EQ(::dlopen(SCIP_FIXTURE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
