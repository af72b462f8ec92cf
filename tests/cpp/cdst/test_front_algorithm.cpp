/*
 * Runs the solver front end through a real application object and checks result codes, log
 * messages, witnesses and files. The base fixture builds the application, the implementation and
 * the algorithm around it; tests set options, hand over a clause store or file name, run, and read
 * the log with take or everything_logged. Codes are 10 for satisfiable, 20 for unsatisfiable, 0
 * for no answer and 101 for failed input or setup. Derived fixtures add cubes, which need the
 * run's phases called by hand, and runs with the proof checker on. Random formulas are compared
 * with enumeration where they are small enough.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/application.h"
#include "framework/framework_params.h"
#include "base/parse_position.h"
#include "model/cnf_parser.h"
#include "model/cnf_storage.h"
#include "model/linear_expression.h"
#include "model/propagator_data.h"
#include "model/witness_data.h"
#include "sat/cdst/front/cdst_algorithm.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/proof/checker.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/front/solver.h"
#include "support/log_capture.h"

namespace {

namespace stdfs = std::filesystem;
using clauses = std::vector<std::vector<int>>;

// Gives each test its own application, temporary folder and log, so options changed in one test do
// not reach the next. A test may run the algorithm several times; options and the application's
// input then carry over from run to run unless they are set again.
class CdstAlgorithm : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "cdst_front_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the writable buffer of tmpl, and
        // dir_ is copied from it only after the call has filled in the real name.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        app_ = std::make_unique<bh::application>();
        app_->get_services()->log_manager.set_console_output(false);
        app_->get_services()->log_manager.set_debugger_output(false);
        app_->set_app_name("tesmire_test");
        ASSERT_TRUE(app_->main_init());
        // Sends the log file into the temporary folder, so that TearDown removes it along with the
        // files the tests write.
        ASSERT_TRUE(app_->init_arguments(
            {{"arg0", "test_arg0"}, {"c", "(no)"}, {"log_file_folder", dir_}, {"log_console_enable", "false"}}));
        // The options have to be registered before algorithm_enable can be set on the next line.
        cdst::cdst_algorithm_impl::register_params(params());
        params().set_bool(cdst::params::algorithm_enable, true);
        impl_ = std::make_shared<cdst::cdst_algorithm_impl>();
        algorithm_ = std::make_unique<cdst::cdst_algorithm>(impl_);
        // Skips the start-up messages, so the first take in a test returns just what the test
        // caused.
        take();
    }
    void TearDown() override {
        // Released in reverse order of creation: the algorithm and its implementation go while the
        // application and its services still exist. The folder is removed last, after the
        // application that logs into it, and the error code overload keeps a failed removal from
        // throwing.
        algorithm_.reset();
        impl_.reset();
        app_.reset();
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }

    bh::store::param_manager& params() { return app_->get_services()->param_manager; }

    // Messages since the last call.
    std::vector<std::string> take() {
        // Reads a copy of the messages still queued for the log file and leaves the queue as it
        // is; taken_ remembers how many were seen. This relies on the queue not being flushed
        // between two calls, since a flush would make taken_ point past the new messages. Tests
        // whose run may flush use everything_logged.
        const auto records = app_->get_services()->log_manager.pending_file_records_copy();
        std::vector<std::string> out;
        for (size_t i = taken_; i < records.size(); ++i)
            out.push_back(bh::testing::log_capture::message_of(records[i].text.c_str()));
        taken_ = records.size();
        return out;
    }
    // The log file's messages followed by those still queued.
    std::vector<std::string> everything_logged() {
        // File first, queue second keeps the messages in the order they were logged. It covers the
        // whole test from start-up on, regardless of earlier calls of take.
        std::vector<std::string> out;
        std::ifstream in(app_->get_services()->log_manager.get_log_file_path());
        for (std::string line; std::getline(in, line);) out.push_back(bh::testing::log_capture::message_of(line));
        for (const auto& r : app_->get_services()->log_manager.pending_file_records_copy())
            out.push_back(bh::testing::log_capture::message_of(r.text.c_str()));
        return out;
    }
    // Compares just the end of a line, so text in front of the message does not matter, but text
    // after it makes the match fail.
    static bool has(const std::vector<std::string>& lines, const std::string& tail) {
        return bh::testing::any_ends_with(lines, tail);
    }
    // Counts lines, not occurrences: a line that holds the part twice adds one.
    static size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
        size_t n = 0;
        for (const auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }

    // The counts are set by hand after the clauses are added, so a test can declare a variable
    // count that differs from the variables used. InputFailures passes 0 variables with one clause
    // to get a store that counts as empty.
    static std::shared_ptr<bh::sat::cnf_storage> store_of(int vars, const clauses& cls,
                                                          const std::string& name = "model") {
        auto s = std::make_shared<bh::sat::cnf_storage>();
        for (const auto& c : cls) s->add_clause(std::vector<int32_t>(c.begin(), c.end()));
        s->set_variable_count(static_cast<uint64_t>(vars));
        s->set_clause_count(cls.size());
        s->set_model_name(name);
        return s;
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    // Hands the store to the application and runs the algorithm on it. The store stays the
    // application's input for later runs, so a test that wants a file to be read next sets it to
    // nullptr first.
    int run_store(std::shared_ptr<bh::sat::cnf_storage> store) {
        app_->set_input_cnf_storage(std::move(store));
        return app_->run_algorithm_solvers(*algorithm_);
    }

    std::unique_ptr<bh::application> app_;
    std::shared_ptr<cdst::cdst_algorithm_impl> impl_;
    std::unique_ptr<cdst::cdst_algorithm> algorithm_;
    std::string dir_;
    size_t taken_ = 0;
};

TEST_F(CdstAlgorithm, NamesAndSwitch) {
    EXPECT_STREQ(impl_->get_name(), "CDST Radically Simplified CDCL SAT Solver");
    EXPECT_STREQ(impl_->get_version(), "1.8.0");
    EXPECT_EQ(impl_->get_short_name(), "CDST");
    EXPECT_TRUE(algorithm_->is_enabled());
    // The switch is looked up when it is asked for, so it acts on the existing algorithm. A
    // disabled algorithm gives 0 even for a formula as simple as the unit 1.
    params().set_bool(cdst::params::algorithm_enable, false);
    EXPECT_FALSE(algorithm_->is_enabled());
    EXPECT_EQ(run_store(store_of(1, {{1}})), 0);
}

TEST_F(CdstAlgorithm, SolvesAStoreAndSharesTheSolversWitness) {
    // Has one model: -1 is a unit, so 2 follows from the first clause and 3 from the last. That is
    // why the witness can be compared literal by literal.
    EXPECT_EQ(run_store(store_of(3, {{1, 2}, {-1}, {-2, 3}}, "small")), 10);
    const auto lines = take();
    EXPECT_TRUE(has(lines, "----- -------------------- [SECTION = creating clauses] ------------------------------"));
    EXPECT_TRUE(has(lines, "CDST Solver search time limit = 86400.0 (sec)"));
    EXPECT_TRUE(has(lines, "Number of variables = 3"));
    EXPECT_TRUE(has(lines, "CDST result cod : 10 (FEASIBLE)"));
    ASSERT_TRUE(impl_->get_solver());
    const auto witness = algorithm_->get_witness_data();
    ASSERT_TRUE(witness);
    // Compares addresses: the algorithm must hand out the solver's own witness object and not a
    // copy of it.
    EXPECT_EQ(witness.get(), impl_->get_solver()->get_witness().get());
    EXPECT_EQ(witness->get_witness(), (std::vector<int32_t>{-1, 2, 3}));
    EXPECT_EQ(witness->get_input_file_name(), "small");
    EXPECT_EQ(impl_->get_result_status(), bh::result_status::sat);
    EXPECT_EQ(impl_->get_input_cnf_file(), "small");

    // A second run builds a new solver; the witness stays until replaced.
    EXPECT_EQ(run_store(store_of(2, {{1}, {-1, 2}, {-2}})), 20);
    EXPECT_TRUE(has(take(), "Previous <cd_solver> will be destroyed."));
    // The local witness keeps the first object alive, so the second run cannot reuse its address
    // and the comparison is meaningful.
    EXPECT_NE(algorithm_->get_witness_data().get(), witness.get());
    EXPECT_EQ(impl_->get_result_status(), bh::result_status::unsat);
}

TEST_F(CdstAlgorithm, WritesTheWitnessFile) {
    params().set_bool(cdst::params::witness_in_file, true);
    params().set_bool(cdst::params::witness_output, true);
    // Both units are forced, and with 2 false the last clause forces 3, so the text of the witness
    // is fixed.
    EXPECT_EQ(run_store(store_of(3, {{1}, {-2}, {3, 2}}, "f.cnf")), 10);
    const auto lines = take();
    EXPECT_TRUE(has(lines, "v 1 -2 3 0"));
    // The log file's name without its ".log", whatever dots its folders hold.
    const std::string log_name = app_->get_services()->log_manager.get_log_file_name();
    const std::string path = log_name + "_(cdst)_f.cnf.wd";
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    // The whole file is compared, including the blank after the name and the missing newline at
    // the end.
    EXPECT_EQ(text.str(), "c name f.cnf \nc vars 3\ns SATISFIABLE\nv 1 -2 3 0");
}

TEST_F(CdstAlgorithm, InputFailures) {
    // A store that counts as empty: its name is not taken.
    EXPECT_EQ(run_store(store_of(0, {{1}})), 101);
    EXPECT_TRUE(has(take(), "Failed to parse input CNF file <>. (101)"));
    EXPECT_EQ(impl_->get_result_status(), bh::result_status::error);

    // A fresh implementation: the former one keeps the store it was given.
    app_->set_input_cnf_storage(nullptr);
    impl_ = std::make_shared<cdst::cdst_algorithm_impl>();
    algorithm_ = std::make_unique<cdst::cdst_algorithm>(impl_);
    const std::string missing = dir_ + "/missing.cnf";
    app_->set_cnf_file(missing);
    EXPECT_EQ(app_->run_algorithm_solvers(*algorithm_), 101);
    EXPECT_TRUE(has(take(), "DIMACS input file <" + missing + "> does not exist. (101)"));

    // With neither a store nor a file name, the run fails with the same code 101 but with its own
    // messages.
    app_->set_cnf_file("");
    EXPECT_EQ(app_->run_algorithm_solvers(*algorithm_), 101);
    const auto lines = take();
    EXPECT_TRUE(has(lines, "Input CNF file is empty."));
    EXPECT_TRUE(has(lines, "CNF storage is empty. (101)"));
}

TEST_F(CdstAlgorithm, ReadsADimacsFileWithEitherReader) {
    // The four clauses rule out each of the four assignments of two variables, so either reader
    // must lead to 20. A reader that lost a clause would leave a model and give 10.
    const std::string path = write("u.cnf", "c unsat\np cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n");
    app_->set_cnf_file(path);
    EXPECT_EQ(app_->run_algorithm_solvers(*algorithm_), 20);
    EXPECT_TRUE(has(take(), "Number of variables = 2"));

    // The file name set above is still in place, so the second run reads the same file with the
    // other reader. Its message with the clause count shows which one ran.
    params().set_bool(cdst::params::univ_cnf_parser_use, false);
    EXPECT_EQ(app_->run_algorithm_solvers(*algorithm_), 20);
    EXPECT_EQ(count_containing(take(), "parsed <4> clauses in <"), 1u);

    const std::string bad = write("bad.cnf", "p cnf 2 1\n1 3 0\n");
    app_->set_cnf_file(bad);
    EXPECT_EQ(app_->run_algorithm_solvers(*algorithm_), 101);
    const auto lines = take();
    EXPECT_TRUE(has(lines, "DIMACS format parsing error: line 1: the header counts 2 variables, the largest variable "
                           "used is 3. File: <" + bad + ">"));
    EXPECT_TRUE(has(lines, "Reading DIMACS file failed: <" + bad + ">"));
    EXPECT_TRUE(has(lines, "Failed to parse input CNF file <" + bad + ">. (101)"));
}

// With internal checking on, the result code judges the given solution: 10 if it satisfies the
// clauses, 20 if it does not. The value 20 says nothing about the formula here, which has models
// in both cases.
TEST_F(CdstAlgorithm, SolutionFileIsCheckedInsteadOfSolving) {
    params().set_bool(cdst::params::check_internal, true);
    const std::string good = write("good.sol", "s SATISFIABLE\nv -1 2 0\n");
    params().set_string(bh::params::input_solut_file, good);
    EXPECT_EQ(run_store(store_of(2, {{1, 2}, {-1, -2}})), 10);
    auto lines = take();
    EXPECT_TRUE(has(lines, "After checking solution in <2> clauses result is satisfactory (SAT)."));
    EXPECT_TRUE(has(lines, "----- -------------------- [SECTION = exit] ------------------------------"));
    // This line is logged when a formula is solved, so its absence shows that the solver was
    // passed by.
    EXPECT_FALSE(has(lines, "Number of variables = 2"));

    // Setting both variables true breaks the second clause, (not 1 or not 2).
    const std::string bad = write("bad.sol", "s SATISFIABLE\nv 1 2 0\n");
    params().set_string(bh::params::input_solut_file, bad);
    EXPECT_EQ(run_store(store_of(2, {{1, 2}, {-1, -2}})), 20);

    params().set_string(bh::params::input_solut_file, dir_ + "/none.sol");
    EXPECT_EQ(run_store(store_of(2, {{1, 2}})), 101);
    EXPECT_TRUE(has(take(), "Solution file <" + dir_ + "/none.sol> does not exist."));

    // Without internal checking the file must exist, then the formula is solved.
    params().set_bool(cdst::params::check_internal, false);
    params().set_string(bh::params::input_solut_file, bad);
    EXPECT_EQ(run_store(store_of(2, {{1, 2}, {-1, -2}})), 10);
    // The same solution file gave 20 above. Now the formula itself is solved, so the answer is 10.
    EXPECT_TRUE(has(take(), "Number of variables = 2"));
}

TEST_F(CdstAlgorithm, PrefatoryValuesBecomePhases) {
    params().set_bool(cdst::params::prefatory_use, true);
    auto store = store_of(4, {{1, 2, 3, 4}});
    store->insert_prefatory_value(-1);
    store->insert_prefatory_value(-2);
    store->insert_prefatory_value(9);  // occurs in no clause
    EXPECT_EQ(run_store(store), 10);
    // The count covers the inserted values, 9 included, although no clause uses that variable.
    EXPECT_TRUE(has(take(), "Prefatory values (count = 3) were added to solver (as phases)."));
}

// Releasing the literals saves memory once the solver has taken them, but the store keeps its
// clause count, which can still be read after the run.
TEST_F(CdstAlgorithm, CleaningFlagReleasesTheLiterals) {
    auto store = store_of(2, {{1, 2}});
    store->set_cleaning_clauses(true);
    EXPECT_EQ(run_store(store), 10);
    EXPECT_TRUE(store->get_input_lits().empty());
    EXPECT_EQ(store->get_clause_count(), 1u);
}

TEST_F(CdstAlgorithm, PropagatorDataWithoutAPropagator) {
    params().set_bool(cdst::params::extern_propagator_use, true);
    auto store = store_of(2, {{1, 2}});
    // With the option on but no propagator data, the run must go on as a plain solve and not fail.
    store->set_propagator_data(nullptr);
    EXPECT_EQ(run_store(store), 10);

    // The constraint is enforced: with x1 or x2 and at most one of them,
    // and x1 forced by a clause, x2 must be false.
    auto constrained = store_of(2, {{1, 2}, {1}});
    // The bounds are the lower and the upper one. An infinite lower bound leaves just x1 + x2 <=
    // 1, as set_one gives a variable the coefficient 1.
    bh::lp::linear_expression e(bh::name_string("at_most_one"), bh::lp::ineq_type::less_equal, -bh::lp::lp_inf, 1.0);
    e.set_one(1);
    e.set_one(2);
    ASSERT_TRUE(constrained->get_propagator_data()->add_linear_expression(e));
    take();
    EXPECT_EQ(run_store(constrained), 10);
    // The clauses alone would also accept 1 and 2 both true, so -2 in the witness comes from the
    // constraint.
    EXPECT_EQ(algorithm_->get_witness_data()->get_witness(), (std::vector<int32_t>{1, -2}));
    EXPECT_TRUE(has(take(), "Loaded 1 constraints with 2 literals"));
}

TEST_F(CdstAlgorithm, PropagatorSetUpInTheRun) {
    params().set_bool(cdst::params::extern_propagator_use, true);
    // Empty propagator data: nothing to enforce, the lengths show their start values.
    EXPECT_EQ(run_store(store_of(2, {{1, 2}})), 10);
    auto lines = take();
    EXPECT_TRUE(has(lines, "Loaded 0 constraints with 0 literals"));
    // The minimum starts at the largest unsigned 64-bit number so that a first row would lower it.
    // With no rows it is printed unchanged.
    EXPECT_TRUE(has(lines, "Minimal constraint length 18446744073709551615; maximum constraint length 0"));

    // An objective row cannot be enforced: the run ends with an error.
    auto objective = store_of(2, {{1, 2}});
    bh::lp::linear_expression o(bh::name_string("cost"), bh::lp::ineq_type::objective, -bh::lp::lp_inf, 1.0);
    o.set_one(1);
    // Adding the row succeeds; it is turned down later, when the propagator is set up in the run.
    ASSERT_TRUE(objective->get_propagator_data()->add_linear_expression(o));
    EXPECT_EQ(run_store(objective), 101);
    lines = take();
    const auto unsupported = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.ends_with("Unsupported comparison type(3)!");
    });
    ASSERT_NE(unsupported, lines.end());
    // Searches just from the first message onwards, so the test also fixes the order: the cause
    // comes before the general failure.
    EXPECT_TRUE(has(std::vector<std::string>(unsupported, lines.end()), "Failed to initialize external propagator"));
    EXPECT_EQ(impl_->get_result_status(), bh::result_status::error);

    // Lazy mode and a frequency reach the propagator; the answers stay right.
    struct row {
        bool lazy;
        int frequency;
        const char* notice;
    };
    for (const row& r : std::vector<row>{{true, 1, "Propagator is working in lazy mode"},
                                         {false, 3, "Propagation frequency: 3"}}) {
        params().set_bool(cdst::params::propagat_lazy, r.lazy);
        params().set_int64(cdst::params::propagat_freq, r.frequency);
        // Exactly two of x1..x4 with x1 -> x2 and not x2 or not x3: x1 or x4 decides.
        auto store = store_of(4, {{-1, 2}, {-2, -3}});
        bh::lp::linear_expression two(bh::name_string("two"), bh::lp::ineq_type::equality, 2.0, 2.0);
        for (size_t v = 1; v <= 4; ++v) two.set_one(v);
        // The clauses and the row leave three models, with 1 and 2, 2 and 4, or 3 and 4 true. The
        // search may end in any of them, so the test counts true literals and does not compare a
        // fixed witness. The clauses alone would also accept all four false, which the count of 2
        // would catch.
        ASSERT_TRUE(store->get_propagator_data()->add_linear_expression(two));
        EXPECT_EQ(run_store(store), 10) << r.notice;
        EXPECT_TRUE(has(take(), r.notice));
        const auto w = algorithm_->get_witness_data()->get_witness();
        int trues = 0;
        for (const int32_t l : w) trues += l > 0;
        EXPECT_EQ(trues, 2) << r.notice;
    }
    // Puts both options back, because the last case below runs in the same application and is
    // meant for eager propagation at each step.
    params().set_bool(cdst::params::propagat_lazy, false);
    params().set_int64(cdst::params::propagat_freq, 1);

    // A constraint that never binds implies nothing: propagation is switched
    // off when the first model is accepted.
    clauses loose;
    // Makes ten clauses over separate triples, the first being (1 or 2 or not 3) and the last (28
    // or 29 or not 30). The row added below, a sum of at most 29 over 30 variables, excludes just
    // the assignment with all of them true.
    for (int v = 1; v <= 30; v += 3) loose.push_back({v, v + 1, -(v + 2)});
    auto low_yield = store_of(30, loose);
    bh::lp::linear_expression wide(bh::name_string("wide"), bh::lp::ineq_type::less_equal, -bh::lp::lp_inf, 29.0);
    for (size_t v = 1; v <= 30; ++v) wide.set_one(v);
    ASSERT_TRUE(low_yield->get_propagator_data()->add_linear_expression(wide));
    EXPECT_EQ(run_store(low_yield), 10);
    EXPECT_TRUE(has(take(), "Propagator was disabled"));
}

// Drives the phases by hand to hand the solver a list of cubes.
class CdstCubes : public CdstAlgorithm {
protected:
    // Cubes are lists of literals, each closed by a 0. The solver that receives them exists only
    // after init_memory and init, so the steps of a run are called one by one. A first_conflicts
    // of 0 or more sets a conflict limit, while the default -1 sets none. The checks use EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    int run_cubes(const clauses& formula, int vars, const std::vector<int32_t>& cubes, int first_conflicts = -1) {
        EXPECT_TRUE(impl_->init_memory());
        EXPECT_TRUE(impl_->init());
        if (first_conflicts >= 0) impl_->get_solver()->limit("conflicts", first_conflicts);
        impl_->set_cnf_storage(store_of(vars, formula));
        impl_->get_solver()->cubes() = cubes;
        impl_->get_solver()->set_has_cubes(true);
        return impl_->app_main();
    }
};

// The two kinds of percentage have different bases. Two of three cubes were solved, which gives
// 67%, while the satisfiable and unsatisfiable shares are taken of the two solved cubes, 50% each.
// The third cube is not tried.
TEST_F(CdstCubes, StopsAtTheFirstSatisfiableCube) {
    // (1 or 2) and (not 1 or 3): the cube -2 -3 fails, the cube 1 3 holds.
    EXPECT_EQ(run_cubes({{1, 2}, {-1, 3}}, 3, {-2, -3, 0, 1, 3, 0, -1, 0}), 10);
    const auto lines = take();
    EXPECT_TRUE(has(lines, "starting to solve <3> cubes"));
    EXPECT_EQ(count_containing(lines, "CUBE 1 UNSATISFIABLE in "), 1u);
    EXPECT_EQ(count_containing(lines, "CUBE 2 SATISFIABLE   in "), 1u);
    EXPECT_EQ(count_containing(lines, "cube 3 "), 0u);
    EXPECT_TRUE(has(lines, "2 cubes solved 67%"));
    EXPECT_TRUE(has(lines, "0 cubes inconclusive 0%"));
    EXPECT_TRUE(has(lines, "1 cubes unsatisfiable 50%"));
    EXPECT_TRUE(has(lines, "1 cubes satisfiable 50%"));
    EXPECT_TRUE(has(lines, "Number of variables = 3"));
    EXPECT_EQ(impl_->get_result_status(), bh::result_status::sat);
}

TEST_F(CdstCubes, AllCubesUnsatisfiable) {
    // Both cubes set 1 and 2 false, in a different order, and so break the one clause.
    EXPECT_EQ(run_cubes({{1, 2}}, 2, {-1, -2, 0, -2, -1, 0}), 20);
    const auto lines = take();
    EXPECT_TRUE(has(lines, "Failed to read incremental cubes. Result = 20 (UNSAT)"));
    EXPECT_TRUE(has(lines, "2 cubes unsatisfiable 100%"));
}

TEST_F(CdstCubes, AnInconclusiveCubeTurnsALaterUnsatIntoUnknown) {
    // Four pigeons in three holes: no answer without a conflict.
    clauses php;
    // Numbers pigeon p in hole h from 1 to 12: pigeon 0 in hole 0 is 1, pigeon 3 in hole 2 is 12.
    // That leaves 13 free for the cubes.
    auto var = [](int p, int h) { return p * 3 + h + 1; };
    for (int p = 0; p < 4; ++p) php.push_back({var(p, 0), var(p, 1), var(p, 2)});
    for (int h = 0; h < 3; ++h)
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) php.push_back({-var(p, h), -var(q, h)});
    // Holds under either value, so it brings variable 13 into the formula without restricting it.
    // A cube of 13 alone therefore adds nothing to the pigeon problem.
    php.push_back({13, -13});
    // The conflict limit of 0 stops the first cube but no longer holds for the second, which is
    // refuted. The total must still be 0: an open cube might have a model, so 20 would claim too
    // much.
    EXPECT_EQ(run_cubes(php, 13, {13, 0, 13, 0}, 0), 0);
    const auto lines = everything_logged();
    EXPECT_EQ(count_containing(lines, "cube 1 inconclusive  in "), 1u);
    EXPECT_EQ(count_containing(lines, "CUBE 2 UNSATISFIABLE in "), 1u);
    EXPECT_TRUE(has(lines, "1 cubes inconclusive 50%"));
    EXPECT_TRUE(has(lines, "Failed to read incremental cubes. Result = 0 (UNKNOWN)"));
}

TEST_F(CdstCubes, ReportingModeTitlesEachCube) {
    params().set_bool(cdst::params::report, true);
    // The first cube already succeeds, since -1 leaves 2 to satisfy the clause. The title counts
    // the cube being solved, so 1 of 2 shows as 50%.
    EXPECT_EQ(run_cubes({{1, 2}}, 2, {-1, 0, 1, 0}), 10);
    // The engine's progress lines flush the log to its file.
    const auto lines = everything_logged();
    EXPECT_TRUE(has(lines, "[SECTION = solving cube 1 / 2 50%] ------------------------------"));
    EXPECT_EQ(count_containing(lines, "CUBE 1 SATISFIABLE in "), 1u);
    EXPECT_FALSE(has(lines, "starting to solve <2> cubes"));
}

// With proof checking on, the online checker sees every clause of the run.
class CdstProofRuns : public CdstAlgorithm {
protected:
    // Draws until a clause has three different variables, so no clause repeats a variable or
    // contains both signs of one. This needs at least three variables, or the inner loop would not
    // end.
    static clauses random_3sat(std::mt19937& rng, int vars, int count) {
        clauses out;
        for (int i = 0; i < count; ++i) {
            std::vector<int> c;
            while (c.size() < 3) {
                const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(vars));
                bool seen = false;
                for (int l : c) seen = seen || l == v || l == -v;
                if (!seen) c.push_back(rng() & 1 ? v : -v);
            }
            out.push_back(c);
        }
        return out;
    }
    static bool satisfies(const clauses& cls, const std::vector<int32_t>& model) {
        for (const auto& c : cls) {
            bool sat = false;
            // The witness holds the literal of variable v at index v - 1, with its sign, so a
            // literal is true exactly when it equals the entry. For the model -1 2 3, the literal
            // -1 matches entry 0 and 1 does not.
            for (int l : c) sat = sat || model[static_cast<size_t>(std::abs(l) - 1)] == l;
            if (!sat) return false;
        }
        return true;
    }
    static bool brute_force_sat(const clauses& cls, int vars) {
        // Bit v - 1 of m is the value of variable v. The work doubles with each variable and the
        // shift needs vars below 32, so callers keep to small formulas.
        for (uint32_t m = 0; m < (1u << vars); ++m) {
            bool all = true;
            for (const auto& c : cls) {
                bool sat = false;
                for (int l : c) {
                    const bool b = (m >> (std::abs(l) - 1)) & 1;
                    sat = sat || (l > 0 ? b : !b);
                }
                // The assignment inside the condition is intended: all takes the state of the last
                // clause looked at, and the loop ends at the first clause that fails.
                if (!(all = sat)) break;
            }
            if (all) return true;
        }
        return false;
    }
};

TEST_F(CdstProofRuns, RandomFormulasCheckCleanly) {
    params().set_bool(cdst::params::check_internal, true);
    params().set_bool(cdst::params::check_proof, true);
    std::mt19937 rng(2024);
    int sat = 0, unsat = 0;
    uint64_t derived = 0, deleted = 0;
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        // Twelve rounds use 14 variables, twelve use 60 and the last six use 150. The clause count
        // is 4.26 per variable, cut to a whole number, so 14 variables get 59. The totals at the
        // end need both answers to occur, so a change of seed, sizes or ratio can make them fail.
        const int vars = round < 12 ? 14 : round < 24 ? 60 : 150;
        const auto formula = random_3sat(rng, vars, static_cast<int>(vars * 4.26));
        const int r = run_store(store_of(vars, formula));
        ASSERT_TRUE(r == 10 || r == 20) << r;
        // The checker belongs to the solver of this run, which the next run replaces. Its counts
        // are therefore added up here, and the pointer must not be kept beyond the round.
        const cdst::Checker* checker = impl_->get_solver()->get_internal()->checker.get();
        ASSERT_NE(checker, nullptr);
        derived += checker->stats().derived;
        deleted += checker->stats().deleted;
        if (r == 10) {
            ++sat;
            EXPECT_TRUE(satisfies(formula, algorithm_->get_witness_data()->get_witness()));
        } else {
            ++unsat;
            // A model can be checked at any size, but a missing model only by trying all
            // assignments, 16384 for 14 variables. For the larger formulas, an answer of 20 rests
            // on the checker's messages below.
            if (vars <= 16) {
                EXPECT_FALSE(brute_force_sat(formula, vars));
            }
        }
    }
    const auto lines = everything_logged();
    EXPECT_EQ(count_containing(lines, "Failed to check derived clause"), 0u);
    EXPECT_EQ(count_containing(lines, "Deleted clause not in proof"), 0u);
    // Expects one statistics block per round, so a run that went by without the checker would be
    // noticed.
    EXPECT_EQ(count_containing(lines, "[SECTION = checker statistics]"), static_cast<size_t>(rounds));
    EXPECT_GT(sat, 0);
    EXPECT_GT(unsat, 0);
    EXPECT_GT(derived, 0u);
    EXPECT_GT(deleted, 0u);
}

TEST_F(CdstProofRuns, CheckerStatisticsBlock) {
    params().set_bool(cdst::params::check_internal, true);
    params().set_bool(cdst::params::check_proof, true);
    EXPECT_EQ(run_store(store_of(2, {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}})), 20);
    const auto lines = take();
    ASSERT_TRUE(impl_->get_solver());
    const cdst::Checker* checker = impl_->get_solver()->get_internal()->checker.get();
    ASSERT_NE(checker, nullptr);
    const auto& s = checker->stats();
    // A run this small may leave a divisor at zero, for instance with no collections. The ratio is
    // then taken as 0.
    auto ratio = [](double a, double b) { return b != 0.0 ? a / b : 0.0; };
    auto line = []<typename... A>(bh::format_string<A...> format, const A&... args) {
        char buffer[200];
        bh::format_bounded(buffer, sizeof buffer, format, args...);
        return std::string(buffer);
    };
    const auto d = [](uint64_t v) { return static_cast<double>(v); };
    const auto n = [](uint64_t v) { return static_cast<long>(v); };
    // The counts depend on how the search went, so the expected text is built from the checker's
    // own numbers. What the test fixes is the wording, the column widths, the order of the lines
    // and which total each ratio is taken of.
    const std::vector<std::string> expected = {
        line("checks:          %15ld", n(s.checks)),
        line("assumptions:     %15ld   %10.2f    per check", n(s.assumptions), ratio(d(s.assumptions), d(s.checks))),
        line("propagations:    %15ld   %10.2f    per check", n(s.propagations),
             ratio(d(s.propagations), d(s.checks))),
        line("original:        %15ld   %10.2f %%  of all clauses", n(s.original), ratio(100.0 * d(s.original), d(s.added))),
        line("derived:         %15ld   %10.2f %%  of all clauses", n(s.derived), ratio(100.0 * d(s.derived), d(s.added))),
        line("deleted:         %15ld   %10.2f %%  of all clauses", n(s.deleted), ratio(100.0 * d(s.deleted), d(s.added))),
        line("insertions:      %15ld   %10.2f %%  of all clauses", n(s.insertions),
             ratio(100.0 * d(s.insertions), d(s.added))),
        line("collections:     %15ld   %10.2f    deleted per collection", n(s.collections),
             ratio(d(s.deleted), d(s.collections))),
        line("collisions:      %15ld   %10.2f    per search", n(s.collisions), ratio(d(s.collisions), d(s.searches))),
        line("searches:        %15ld", n(s.searches)),
        line("units:           %15ld", n(s.units)),
    };
    size_t at = 0;
    while (at < lines.size() && lines[at].find("[SECTION = checker statistics]") == std::string::npos) ++at;
    // Also fails when the title was not found, because at then equals the number of lines. This
    // keeps the loop below within range.
    ASSERT_LT(at + expected.size(), lines.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[at + 1 + i], expected[i]);
    // The one count known in advance: the formula has four clauses.
    EXPECT_EQ(s.original, 4u);
}

}  // namespace
namespace {

// Seeded random formulas and cubes against brute force, with cdst.check_frozen
// off and on: the solves between the cubes may eliminate variables of later
// cubes, which the cubes road restores (seeds 37, 41, 48, 70, 96 and 200
// answered 10 where every cube fails, with the check on).
class CdstCubesRandom : public CdstCubes, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// The order of the random draws is part of the test. Moving, adding or dropping a call of pick or
// rng changes the formula and cubes behind a seed, and the seeds listed below would no longer
// stand for the cases they were chosen for.
TEST_P(CdstCubesRandom, AnswerOfBruteForce) {
    const auto [seed, frozen] = GetParam();
    std::mt19937 rng(static_cast<unsigned>(seed));
    auto pick = [&](int n) { return 1 + static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // pick(k) returns 1 to k, so there are 5 to 12 variables and, below, from 3n to 5n - 1 clauses
    // of two or three literals. With n = 5 that is 15 to 24 clauses.
    const int n = 4 + pick(8);
    clauses f;
    const int m = n * 3 + pick(2 * n) - 1;
    for (int i = 0; i < m; ++i) {
        std::vector<int> c;
        const int k = 1 + pick(2);
        while (static_cast<int>(c.size()) < k) {
            const int v = pick(n);
            if (std::none_of(c.begin(), c.end(), [v](int l) { return l == v || l == -v; }))
                c.push_back(rng() & 1 ? v : -v);
        }
        f.push_back(c);
    }
    std::vector<int32_t> cubes;
    std::vector<std::vector<int>> each;
    // Makes one to six cubes of one to three literals. Unlike in the clauses, a variable may come
    // up twice in a cube, even with both signs; such a cube has no model, and the enumeration
    // below counts it as failing.
    for (int i = pick(6); i > 0; --i) {
        std::vector<int> c;
        for (int j = pick(3); j > 0; --j) {
            const int v = pick(n);
            c.push_back(rng() & 1 ? v : -v);
        }
        // Each cube is stored twice: flat with a closing 0 for the solver, and as a list of its
        // own for the enumeration.
        cubes.insert(cubes.end(), c.begin(), c.end());
        cubes.push_back(0);
        each.push_back(c);
    }
    auto holds = [&](const std::vector<int>& cube) {
        for (unsigned b = 0; b < (1u << n); ++b) {
            // A literal is true when the bit of its variable agrees with its sign: with b = 1,
            // variable 1 is true, so 1 and -2 hold.
            auto val = [b](int l) { return (((b >> (std::abs(l) - 1)) & 1u) != 0) == (l > 0); };
            if (std::all_of(cube.begin(), cube.end(), val) &&
                std::all_of(f.begin(), f.end(), [&](const std::vector<int>& c) { return std::any_of(c.begin(), c.end(), val); }))
                return true;
        }
        return false;
    };
    const int expected = std::any_of(each.begin(), each.end(), holds) ? 10 : 20;
    params().set_bool(cdst::params::check_frozen, frozen);
    // No conflict limit is passed, so an answer of 0 would also fail the test.
    EXPECT_EQ(run_cubes(f, n, cubes), expected);
}

// Twelve seeds, each with the check off and on, make 24 cases.
INSTANTIATE_TEST_SUITE_P(Seeds, CdstCubesRandom,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5, 37, 41, 48, 70, 96, 120, 200),
                                            ::testing::Bool()));

}  // namespace
